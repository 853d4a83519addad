#include "Graphics/RecordD3D9ModelShaders.h"

#include <algorithm>
#include <cmath>

#include "standin/d3d9record.h"

namespace standin::recordd3d9model {

namespace {

namespace rec = standin::d3d9record;

// The tables, in the order of their groups.
enum Table : UINT {
  kVS,
  kShadowVS,
  kSpecialVS,
  kPS,
  kToonPS,
  kShadowPS,
  kSpecialPS,
  kKindPS,
  kPixelLitVS,
  kPixelLitPS,
  kPixelLitToonPS,
  kTableCount
};
constexpr UINT kSizes[kTableCount] = {3840, 12, 12, 1600, 7680, 1, 1, 9, 48, 6720, 32256};

constexpr int kWorld = 94;
constexpr int kFogRegister = 10;
constexpr int kLights = 4;

float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Dot4(const float* a, const float p[4]) { return a[0] * p[0] + a[1] * p[1] + a[2] * p[2] + a[3] * p[3]; }
float Normalise(float v[3]) {
  const float length = std::sqrt(Dot3(v, v));
  if (length > 0)
    for (int i = 0; i < 3; ++i) v[i] /= length;
  return length;
}

// The vertex's world rows: register rows from c94, or the weighted sum of
// its bones' rows for each bone set the declaration holds.
void WorldRows(const rec::VertexInput& in, float rows[12]) {
  for (int r = 0; r < 3; ++r) std::copy(in.Float(kWorld + r), in.Float(kWorld + r) + 4, rows + r * 4);
  float sum[12] = {};
  bool any = false;
  for (BYTE set = 0; set < 2; ++set) {
    float index[4], weight[4];
    if (!in.Element(D3DDECLUSAGE_BLENDINDICES, set, index) || !in.Element(D3DDECLUSAGE_BLENDWEIGHT, set, weight))
      continue;
    for (int k = 0; k < 4; ++k) {
      if (weight[k] == 0) continue;
      const UINT first = kWorld + static_cast<UINT>(index[k]);
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) sum[r * 4 + c] += weight[k] * in.Float(first + static_cast<UINT>(r))[c];
      any = true;
    }
  }
  if (any) std::copy(sum, sum + 12, rows);
}

struct Placed {
  float view[4];
  float normal[3];
};

// Clip position, view-space position and normal, texture coordinates and
// the fog factor (in texture slot 7).
Placed Place(const rec::VertexInput& in, rec::VertexOutput& out, int fogMode) {
  float rows[12];
  WorldRows(in, rows);
  float p[4], n[4];
  in.Element(D3DDECLUSAGE_POSITION, 0, p);
  p[3] = 1;
  in.Element(D3DDECLUSAGE_NORMAL, 0, n);
  n[3] = 0;
  const float world[4] = {Dot4(rows, p), Dot4(rows + 4, p), Dot4(rows + 8, p), 1};
  const float worldNormal[4] = {Dot4(rows, n), Dot4(rows + 4, n), Dot4(rows + 8, n), 0};
  Placed placed{};
  for (UINT r = 0; r < 3; ++r) {
    placed.view[r] = Dot4(in.Float(6 + r), world);
    placed.normal[r] = Dot4(in.Float(6 + r), worldNormal);
  }
  placed.view[3] = 1;
  Normalise(placed.normal);
  for (UINT r = 0; r < 4; ++r) out.position[r] = Dot4(in.Float(2 + r), placed.view);
  for (BYTE set = 0; set < 2; ++set) {
    float uv[4];
    if (in.Element(D3DDECLUSAGE_TEXCOORD, set, uv)) out.tex[set][0] = uv[0], out.tex[set][1] = uv[1];
  }
  const float* f = in.Float(kFogRegister);
  const float depth = placed.view[2];
  float fog = 1;
  if (fogMode == 3) fog = f[0] + depth * f[1];
  if (fogMode == 1) fog = 1 / std::pow(f[3], depth * f[2]);
  if (fogMode == 2) fog = 1 / std::pow(f[3], (depth * f[2]) * (depth * f[2]));
  out.tex[7][0] = std::clamp(fog, 0.0f, 1.0f);
  out.tex[7][1] = 0;
  return placed;
}

// The material's colours, or the vertices' where c43 says so.
void Sources(const rec::VertexInput& in, float diffuse[4], float specular[4]) {
  float vertexDiffuse[4], vertexSpecular[4];
  if (!in.Element(D3DDECLUSAGE_COLOR, 0, vertexDiffuse)) std::fill(vertexDiffuse, vertexDiffuse + 4, 1.0f);
  if (!in.Element(D3DDECLUSAGE_COLOR, 1, vertexSpecular)) std::fill(vertexSpecular, vertexSpecular + 4, 0.0f);
  const float* switches = in.Float(43);
  for (int c = 0; c < 4; ++c) {
    diffuse[c] = switches[0] != 0 ? vertexDiffuse[c] : in.Float(11)[c];
    specular[c] = switches[1] != 0 ? vertexSpecular[c] : in.Float(12)[c];
  }
}

// Lights the vertex with the first four lights: Lambert and Blinn terms,
// distance attenuation within the range and the spot cone, plus each
// light's ambient colour and the ambient-emissive term.
void Light(const rec::VertexInput& in, const Placed& at, bool specularOn, rec::VertexOutput& out) {
  float diffuseBase[4], specularBase[4];
  Sources(in, diffuseBase, specularBase);
  float diffuse[3] = {}, specular[3] = {}, ambient[3] = {};
  const float power = in.Float(13)[0];
  for (int i = 0; i < kLights; ++i) {
    if (!in.Bool(static_cast<UINT>(4 + 3 * i))) continue;
    const UINT base = static_cast<UINT>(14 + 7 * i);
    const float* position = in.Float(base);
    const float* direction = in.Float(base + 1);
    const float* range = in.Float(base + 5);
    const float* cone = in.Float(base + 6);
    float toLight[3];
    float weight = 1;
    if (!in.Bool(static_cast<UINT>(5 + 3 * i))) {
      for (int c = 0; c < 3; ++c) toLight[c] = -direction[c];
      Normalise(toLight);
    } else {
      for (int c = 0; c < 3; ++c) toLight[c] = position[c] - at.view[c];
      const float distance = Normalise(toLight);
      if (distance * distance > range[0]) continue;
      const float denominator = range[2] + range[3] * distance + cone[0] * distance * distance;
      weight = denominator > 0 ? 1 / denominator : 0;
      if (in.Bool(static_cast<UINT>(6 + 3 * i))) {
        float axis[3] = {direction[0], direction[1], direction[2]};
        Normalise(axis);
        const float spot = std::clamp((-Dot3(axis, toLight) - cone[1]) * cone[2], 0.0f, 1.0f);
        weight *= range[1] == 1 ? spot : std::pow(spot, range[1]);
      }
    }
    for (int c = 0; c < 3; ++c) ambient[c] += in.Float(base + 4)[c] * weight;
    const float lambert = std::max(0.0f, Dot3(at.normal, toLight));
    if (lambert <= 0) continue;
    float eye[3] = {-at.view[0], -at.view[1], -at.view[2]};
    Normalise(eye);
    float half[3] = {toLight[0] + eye[0], toLight[1] + eye[1], toLight[2] + eye[2]};
    Normalise(half);
    const float highlight = std::pow(std::max(0.0f, Dot3(at.normal, half)), power);
    for (int c = 0; c < 3; ++c) {
      diffuse[c] += in.Float(base + 2)[c] * lambert * weight;
      specular[c] += in.Float(base + 3)[c] * highlight * weight;
    }
  }
  for (int c = 0; c < 3; ++c) {
    out.diffuse[c] = std::clamp(diffuseBase[c] * diffuse[c] + ambient[c] + in.Float(1)[c], 0.0f, 1.0f);
    out.specular[c] = specularOn ? std::clamp(specularBase[c] * specular[c], 0.0f, 1.0f) : 0.0f;
  }
  out.diffuse[3] = diffuseBase[3];
  out.specular[3] = 0;
}

rec::VertexFunctor VertexBody(bool lit, bool specular, int fog) {
  return [lit, specular, fog](const rec::VertexInput& in, rec::VertexOutput& out) {
    const Placed placed = Place(in, out, fog);
    if (lit) {
      Light(in, placed, specular, out);
      return;
    }
    float unused[4];
    Sources(in, out.diffuse, unused);
    std::fill(out.specular, out.specular + 4, 0.0f);
  };
}

// Texture 0 (with the second texture laid over it: 1 by its alpha, 2
// added, 3 or more multiplied) times the colour, plus the specular
// colour, fogged, its alpha scaled by the factor colour's.
rec::PixelFunctor PixelBody(int second) {
  return [second](const rec::PixelInput& in, float out[4]) {
    float texel[4];
    in.Sample(0, in.tex[0][0], in.tex[0][1], texel);
    if (second > 0) {
      float over[4];
      in.Sample(1, in.tex[1][0], in.tex[1][1], over);
      for (int c = 0; c < 3; ++c) {
        if (second == 1) texel[c] = texel[c] * (1 - over[3]) + over[c] * over[3];
        if (second == 2) texel[c] = std::min(texel[c] + over[c], 1.0f);
        if (second >= 3) texel[c] *= over[c];
      }
    }
    const float fog = in.tex[7][0];
    const float* fogColour = in.Float(8);
    for (int c = 0; c < 3; ++c) {
      const float lit = std::min(texel[c] * in.diffuse[c] + in.specular[c], 1.0f);
      out[c] = lit * fog + fogColour[c] * (1 - fog);
    }
    out[3] = texel[3] * in.diffuse[3] * in.Float(5)[3];
    return true;
  };
}

}  // namespace

void RegisterD3D9ModelShaders() {
  const auto vertex = [](Table table, std::function<rec::VertexFunctor(UINT)> make) {
    rec::RegisterVertexFunctorGroup(kFirstGroup + table, [table, make](UINT index) {
      return index < kSizes[table] ? make(index) : rec::VertexFunctor{};
    });
  };
  const auto pixel = [](Table table, std::function<rec::PixelFunctor(UINT)> make) {
    rec::RegisterPixelFunctorGroup(kFirstGroup + table, [table, make](UINT index) {
      return index < kSizes[table] ? make(index) : rec::PixelFunctor{};
    });
  };
  // Lit per vertex: specular at digit 0, the light combination at 1 (0:
  // no light), fog at 2.
  vertex(kVS, [](UINT e) { return VertexBody(e / 2 % 20 != 0, e % 2 != 0, static_cast<int>(e / 40 % 4)); });
  vertex(kPixelLitVS, [](UINT e) { return VertexBody(true, true, static_cast<int>(e % 4)); });
  vertex(kSpecialVS, [](UINT) { return VertexBody(false, false, 0); });
  // Into a shadow map: the depth z / w.
  vertex(kShadowVS, [](UINT) {
    return rec::VertexFunctor([](const rec::VertexInput& in, rec::VertexOutput& out) {
      Place(in, out, 0);
      out.tex[7][0] = out.position[2];
      out.tex[7][1] = out.position[3];
    });
  });
  pixel(kShadowPS, [](UINT) {
    return rec::PixelFunctor([](const rec::PixelInput& in, float out[4]) {
      const float depth = in.tex[7][1] != 0 ? in.tex[7][0] / in.tex[7][1] : 1;
      out[0] = out[1] = out[2] = depth;
      out[3] = 1;
      return true;
    });
  });
  pixel(kPS, [](UINT e) { return PixelBody(static_cast<int>(e / 80 % 5)); });
  pixel(kPixelLitPS, [](UINT e) { return PixelBody(static_cast<int>(e / 672 % 5)); });
  for (Table plain : {kToonPS, kPixelLitToonPS, kSpecialPS, kKindPS}) pixel(plain, [](UINT) { return PixelBody(0); });
}

}  // namespace standin::recordd3d9model
