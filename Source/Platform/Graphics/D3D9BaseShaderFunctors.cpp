/*
 * Binds a function to the shader tokens of groups 1101 to 1106, so that the record device can
 * compute in C++ what those shaders draw. One pass registers the mask shaders, the vertex shader,
 * then the untextured and textured pixel shaders. Loops walk the token indices and decode them
 * into variant numbers, which the lambdas capture by value because they run after the loops have
 * ended. The pixel functors fetch their samples and the factor colour at call time and leave the
 * arithmetic of kinds and blend tables to the recordbase helpers.
 */
#include "Graphics/D3D9BaseShaderFunctors.h"

#include <algorithm>

#include "Graphics/RecordBaseShaderKinds.h"
#include "standin/d3d9record.h"

namespace standin::d3d9basefunctors {

namespace {

using recordbase::ApplyBlendTable;
using recordbase::ApplyKind;
using recordbase::TintAndApplyKind;
namespace rec = standin::d3d9record;

// The factor colour as r g b a.
void FactorColour(const rec::PixelInput& in, float out[4]) {
  const float* c = in.Float(kFactorColourRegister);
  out[0] = c[2];
  out[1] = c[1];
  out[2] = c[0];
  out[3] = c[3];
}

}  // namespace

void RegisterBaseShaderFunctors() {
  rec::RegisterPixelFunctor(kGroupMaskPS, 0, [](const rec::PixelInput& in, float out[4]) {
    float mask[4];
    in.Sample(0, in.tex[0][0], in.tex[0][1], out);
    in.Sample(1, in.tex[1][0], in.tex[1][1], mask);
    out[3] = mask[3];
    return true;
  });
  // Token order is a, r, g, b while samples are stored r, g, b, a: index 0 reads mask[3], index 1
  // reads mask[0].
  constexpr int kChannelOf[4] = {3, 0, 1, 2};  // a, r, g, b
  for (UINT c = 0; c < 4; ++c) {
    for (UINT group : {kGroupMaskChannelPS, kGroupReverseMaskChannelPS}) {
      const int channel = kChannelOf[c];
      const bool reverse = group == kGroupReverseMaskChannelPS;
      rec::RegisterPixelFunctor(group, c, [channel, reverse](const rec::PixelInput& in, float out[4]) {
        float mask[4];
        in.Sample(0, in.tex[0][0], in.tex[0][1], out);
        in.Sample(1, in.tex[1][0], in.tex[1][1], mask);
        // A mask channel of 0.25 gives alpha 0.75 in the plain group and 0.25 in the reversed one.
        out[3] = reverse ? mask[channel] : 1.0f - mask[channel];
        return true;
      });
    }
  }
  rec::RegisterVertexFunctor(kGroupBaseVS, 0, [](const rec::VertexInput& in, rec::VertexOutput& out) {
    in.Element(D3DDECLUSAGE_POSITION, 0, out.position);
    out.screenSpace = true;
    in.Element(D3DDECLUSAGE_COLOR, 0, out.diffuse);
    float specular[4];
    // The local array is uninitialised, so it is copied only when Element reports success;
    // otherwise out.specular keeps what it held.
    if (in.Element(D3DDECLUSAGE_COLOR, 1, specular)) std::copy(specular, specular + 4, out.specular);
    for (int set = 0; set < 2; ++set) {
      float uv[4];
      if (!in.Element(D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(set), uv)) continue;
      out.tex[set][0] = uv[0];
      out.tex[set][1] = uv[1];
    }
  });

  for (int k = 0; k < 7; ++k) {
    for (int a = 0; a < 2; ++a) {
      // The body does not depend on a, so both tokens of a kind get the same function: kind 3
      // takes tokens 6 and 7.
      rec::RegisterPixelFunctor(kGroupUntexturedPS, static_cast<UINT>(k * 2 + a),
                                [k](const rec::PixelInput& in, float out[4]) {
                                  float factor[4];
                                  FactorColour(in, factor);
                                  // ApplyKind receives no vertex colour of its own, so out must
                                  // hold it beforehand.
                                  std::copy(in.diffuse, in.diffuse + 4, out);
                                  ApplyKind(k, factor, out);
                                  return true;
                                });
    }
  }

  for (int table = 0; table < 4; ++table) {
    for (int index = 0; index < 56; ++index) {
      // Undoes 8K + 4M + 2D + A: index 45 gives k 5, m 1, d 0, and its A of 1 is dropped, so 44
      // and 45 behave alike. In table 2 that index is token 157.
      const int k = index / 8, m = index / 4 % 2, d = index / 2 % 2;
      rec::RegisterPixelFunctor(kGroupTexturedPS, static_cast<UINT>(table * 56 + index),
                                [table, k, m, d](const rec::PixelInput& in, float out[4]) {
                                  float factor[4];
                                  FactorColour(in, factor);
                                  float image[4];
                                  const int sampler = table == 0 ? 0 : 1;
                                  in.Sample(static_cast<UINT>(sampler), in.tex[sampler][0], in.tex[sampler][1], image);
                                  // Both replacements come before the blend table, which therefore
                                  // works on the factor's rgb and on an alpha of 1 where the
                                  // variant asks for them. Three floats are copied, so the image's
                                  // alpha survives this step.
                                  if (m != 0) std::copy(factor, factor + 3, image);
                                  if (d != 0) image[3] = 1.0f;
                                  if (table != 0) {
                                    float blend[4];
                                    in.Sample(0, in.tex[0][0], in.tex[0][1], blend);
                                    ApplyBlendTable(table, blend, factor, image);
                                  }
                                  TintAndApplyKind(k, factor, image, in.diffuse, out);
                                  return true;
                                });
    }
  }
}

}  // namespace standin::d3d9basefunctors
