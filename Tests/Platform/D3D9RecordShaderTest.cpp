// The Direct3D 9 record device's shaders, mip levels, stencil and point
// sizes, worked by hand; and a graph drawn at (10, 20) on both record
// devices covering the same pixels with the same colours.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "D3D11RecordFixture.h"
#include "D3D9RecordFixture.h"
#include "Graphics/D3D9Raster.h"
#include "standin/d3d9record.h"
#include "standin/module.h"

namespace {

using namespace standin;

constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr D3DCOLOR kBlack = 0xFF000000u;

// x y z rhw, 0xAARRGGBB, u v: the 28-byte 2-D vertex.
struct V {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
static_assert(sizeof(V) == 28);

// Two triangles over [x0, x1) x [y0, y1) with u, v running 0 to 1.
std::vector<V> Quad(float x0, float y0, float x1, float y1, D3DCOLOR color = 0xFFFFFFFFu, float z = 0.5f) {
  return {{x0, y0, z, 1, color, 0, 0}, {x1, y0, z, 1, color, 1, 0}, {x0, y1, z, 1, color, 0, 1},
          {x1, y0, z, 1, color, 1, 0}, {x1, y1, z, 1, color, 1, 1}, {x0, y1, z, 1, color, 0, 1}};
}

DWORD Bits(float f) {
  DWORD bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

class D3D9ShaderTest : public ::testing::Test {
 protected:
  static constexpr UINT kWidth = 64;
  static constexpr UINT kHeight = 48;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(d3d9test::MakeRecordDevice(kWidth, kHeight, true, &d3d_, &device_, &back_));
    ASSERT_EQ(device_->GetDepthStencilSurface(&depth_), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kBlack, 1.0f, 0),
              D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRS_LIGHTING, 0);
    device_->SetFVF(kFvf);
  }

  void TearDown() override {
    device_->SetVertexShader(nullptr);
    device_->SetPixelShader(nullptr);
    device_->SetTexture(0, nullptr);
    for (IUnknown* object : made_) object->Release();
    depth_->Release();
    back_->Release();
    device_->Release();
    d3d_->Release();
    d3d9record::Unregister();
    ResetModuleRegistry();
    EXPECT_EQ(d3d9record::LiveObjects(), 0);
  }

  void PixelShader(UINT group, UINT index) {
    const std::vector<DWORD> token = d3d9record::MakeShaderToken(1, group, index);
    IDirect3DPixelShader9* shader = nullptr;
    ASSERT_EQ(device_->CreatePixelShader(token.data(), &shader), D3D_OK);
    made_.push_back(shader);
    device_->SetPixelShader(shader);
  }

  void VertexShader(UINT group, UINT index) {
    const std::vector<DWORD> token = d3d9record::MakeShaderToken(0, group, index);
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(device_->CreateVertexShader(token.data(), &shader), D3D_OK);
    made_.push_back(shader);
    device_->SetVertexShader(shader);
  }

  // A managed A8R8G8B8 texture whose level i is filled with colours[i].
  IDirect3DTexture9* Texture(UINT width, UINT height, const std::vector<std::vector<D3DCOLOR>>& levels) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device_->CreateTexture(width, height, static_cast<UINT>(levels.size()), 0, D3DFMT_A8R8G8B8,
                                     D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    for (UINT i = 0; i < levels.size(); ++i) {
      D3DLOCKED_RECT locked{};
      EXPECT_EQ(texture->LockRect(i, &locked, nullptr, 0), D3D_OK);
      const UINT w = std::max(1u, width >> i), h = std::max(1u, height >> i);
      for (UINT y = 0; y < h; ++y)
        std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch, levels[i].data() + y * w, w * 4);
      texture->UnlockRect(i);
    }
    made_.push_back(texture);
    return texture;
  }

  HRESULT Draw(const std::vector<V>& vertices, D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST) {
    const UINT count = type == D3DPT_POINTLIST ? static_cast<UINT>(vertices.size())
                                               : static_cast<UINT>(vertices.size() / 3);
    return device_->DrawPrimitiveUP(type, count, vertices.data(), sizeof(V));
  }

  std::vector<std::uint32_t> Pixels() { return d3d9record::ReadPixels(back_); }
  std::uint32_t Pixel(int x, int y) { return Pixels()[static_cast<std::size_t>(y) * kWidth + x]; }
  // The pixels that are not black.
  std::set<std::pair<int, int>> Lit() {
    std::set<std::pair<int, int>> lit;
    const std::vector<std::uint32_t> px = Pixels();
    for (int y = 0; y < static_cast<int>(kHeight); ++y)
      for (int x = 0; x < static_cast<int>(kWidth); ++x)
        if (px[static_cast<std::size_t>(y) * kWidth + x] != kBlack) lit.insert({x, y});
    return lit;
  }

  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  IDirect3DSurface9* back_ = nullptr;
  IDirect3DSurface9* depth_ = nullptr;
  std::vector<IUnknown*> made_;
};

std::set<std::pair<int, int>> Box(int x0, int y0, int x1, int y1) {
  std::set<std::pair<int, int>> box;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) box.insert({x, y});
  return box;
}

TEST(D3D9ShaderTokenTest, TokensReadBackAndOtherCodeIsNoToken) {
  const std::vector<DWORD> token = d3d9record::MakeShaderToken(1, 7, 300, 2, 0);
  EXPECT_EQ(token, (std::vector<DWORD>{0xFFFF0200u, 0x0003FFFEu, 0x48534452u, 7, 300, 0x0000FFFFu}));
  UINT stage = 9, group = 0, index = 0;
  ASSERT_TRUE(d3d9record::ParseShaderToken(token.data(), &stage, &group, &index));
  EXPECT_EQ(std::vector<UINT>({stage, group, index}), std::vector<UINT>({1, 7, 300}));
  ASSERT_TRUE(d3d9record::ParseShaderToken(d3d9record::MakeShaderToken(0, 1, 2).data(), &stage, &group, &index));
  EXPECT_EQ(stage, 0u);
  // Short streams end at their end word and are never read past it.
  const DWORD bare[2] = {0xFFFF0200u, 0x0000FFFFu};
  EXPECT_FALSE(d3d9record::ParseShaderToken(bare, &stage, &group, &index));
  const DWORD wrongMagic[6] = {0xFFFE0300u, 0x0003FFFEu, 0x12345678u, 1, 2, 0x0000FFFFu};
  EXPECT_FALSE(d3d9record::ParseShaderToken(wrongMagic, &stage, &group, &index));
  const DWORD noVersion[1] = {0x0000FFFFu};
  EXPECT_FALSE(d3d9record::ParseShaderToken(noVersion, &stage, &group, &index));
}

// A token nobody bound leaves the draw undrawn and is noted once; the
// device's own base pixel shader (untextured, plain) draws without a test
// binding it.
TEST_F(D3D9ShaderTest, ATokenWithoutABodyIsNotedAndTheDevicesOwnBodiesDraw) {
  const std::vector<V> cover = {{-1, -1, 0, 1, 0xFFFF0000u, 0, 0},
                                {200, -1, 0, 1, 0xFFFF0000u, 0, 0},
                                {-1, 200, 0, 1, 0xFFFF0000u, 0, 0}};
  PixelShader(987, 6);
  ASSERT_EQ(Draw(cover), D3D_OK);
  ASSERT_EQ(Draw(cover), D3D_OK);
  EXPECT_TRUE(Lit().empty());
  const d3d9record::Record& record = d3d9record::GetRecord();
  EXPECT_EQ(record.drawCount, 2u);
  ASSERT_EQ(record.unboundTokens.size(), 1u);
  EXPECT_EQ(std::vector<UINT>({record.unboundTokens[0].stage, record.unboundTokens[0].group,
                               record.unboundTokens[0].index}),
            std::vector<UINT>({1, 987, 6}));
  PixelShader(1102, 0);
  ASSERT_EQ(Draw(cover), D3D_OK);
  EXPECT_EQ(Pixel(5, 5), 0xFFFF0000u);
  EXPECT_EQ(record.unboundTokens.size(), 1u);
}

// Installers added once run again on every Register, until cleared.
TEST(D3D9StandingFunctorTest, InstallersRunAgainOnEveryRegister) {
  static int runs = 0;
  runs = 0;
  auto install = +[] { ++runs; };
  d3d9record::AddStandingFunctors(install);
  d3d9record::AddStandingFunctors(install);
  EXPECT_EQ(runs, 1);
  d3d9record::Register();
  EXPECT_EQ(runs, 2);
  d3d9record::ClearStandingFunctors();
  d3d9record::Register();
  EXPECT_EQ(runs, 2);
  d3d9record::Unregister();
  ResetModuleRegistry();
}

// The vertex functor maps pixels to clip space with c0 = (2/W, -2/H, -1,
// 1), as a 2-D vertex shader does, and the viewport maps them back: the
// quad [10, 14) x [20, 23) covers the pixels whose whole-number centres
// lie in it. The pixel functor paints pixel register c2. An index of
// 65535 (the end word's value) survives inside the token's comment.
TEST_F(D3D9ShaderTest, ShaderDrawsRunTheirFunctorsWithTheirConstants) {
  d3d9record::RegisterVertexFunctor(20, 0xFFFF, [](const d3d9record::VertexInput& in, d3d9record::VertexOutput& out) {
    float p[4];
    in.Element(D3DDECLUSAGE_POSITION, 0, p);
    const float* c = in.Float(0);
    out.position[0] = p[0] * c[0] + c[2];
    out.position[1] = p[1] * c[1] + c[3];
    out.position[2] = p[2];
    out.position[3] = 1;
    in.Element(D3DDECLUSAGE_COLOR, 0, out.diffuse);
  });
  d3d9record::RegisterPixelFunctor(20, 1, [](const d3d9record::PixelInput& in, float out[4]) {
    const float* c = in.Float(2);
    for (int i = 0; i < 4; ++i) out[i] = c[i] * in.diffuse[i];
    return in.Bool(3);  // a false boolean register discards
  });
  const float vertexConstants[4] = {2.0f / kWidth, -2.0f / kHeight, -1, 1};
  ASSERT_EQ(device_->SetVertexShaderConstantF(0, vertexConstants, 1), D3D_OK);
  const float colour[4] = {1, 0.5f, 0, 1};
  ASSERT_EQ(device_->SetPixelShaderConstantF(2, colour, 1), D3D_OK);
  const BOOL on[1] = {TRUE};
  ASSERT_EQ(device_->SetPixelShaderConstantB(3, on, 1), D3D_OK);
  VertexShader(20, 0xFFFF);
  PixelShader(20, 1);
  ASSERT_EQ(Draw(Quad(10, 20, 14, 23)), D3D_OK);
  EXPECT_EQ(Lit(), Box(10, 20, 14, 23));
  EXPECT_EQ(Pixel(10, 20), 0xFFFF8000u);
  EXPECT_EQ(d3d9record::GetRecord().draws.back().pixelsWritten, 12u);

  const BOOL off[1] = {FALSE};
  ASSERT_EQ(device_->SetPixelShaderConstantB(3, off, 1), D3D_OK);
  ASSERT_EQ(Draw(Quad(30, 30, 32, 32)), D3D_OK);
  EXPECT_EQ(d3d9record::GetRecord().draws.back().pixelsWritten, 0u);

  // A token nobody bound cannot run: the draw is only recorded.
  ASSERT_EQ(device_->SetPixelShaderConstantB(3, on, 1), D3D_OK);
  PixelShader(21, 0);
  ASSERT_EQ(Draw(Quad(30, 30, 32, 32)), D3D_OK);
  EXPECT_EQ(d3d9record::GetRecord().draws.back().pixelsWritten, 0u);
  EXPECT_EQ(Lit(), Box(10, 20, 14, 23));

  // Register forgets the functors a test bound.
  d3d9record::Register();
  VertexShader(20, 0xFFFF);
  PixelShader(20, 1);
  ASSERT_EQ(Draw(Quad(30, 30, 32, 32)), D3D_OK);
  EXPECT_EQ(d3d9record::GetRecord().draws.back().pixelsWritten, 0u);
}

// A vertex functor reads declaration elements by their type: the bytes
// 10 20 30 40 are a 0xAARRGGBB word as D3DCOLOR but r g b a as UBYTE4N.
// The functor paints element TEXCOORD0 (times `scale`) at pixel (3, 3).
TEST_F(D3D9ShaderTest, DeclarationElementsDecodeByTheirType) {
  static float scale = 1;
  d3d9record::RegisterVertexFunctor(20, 5, [](const d3d9record::VertexInput& in, d3d9record::VertexOutput& out) {
    in.Element(D3DDECLUSAGE_POSITIONT, 0, out.position);
    out.screenSpace = true;
    float value[4];
    EXPECT_TRUE(in.Element(D3DDECLUSAGE_TEXCOORD, 0, value));
    for (int i = 0; i < 3; ++i) out.diffuse[i] = value[i] * scale;
    EXPECT_FALSE(in.Element(D3DDECLUSAGE_TANGENT, 0, value));
  });
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  VertexShader(20, 5);
  struct Case {
    BYTE type;
    std::uint8_t bytes[8];
    float scale;
    D3DCOLOR pixel;
  };
  const float quarter = 0.25f, half = 0.5f;
  std::uint8_t floats[8];
  std::memcpy(floats, &quarter, 4);
  std::memcpy(floats + 4, &half, 4);
  const Case cases[] = {
      {D3DDECLTYPE_D3DCOLOR, {0x10, 0x20, 0x30, 0x40}, 1, 0xFF302010u},
      {D3DDECLTYPE_UBYTE4N, {0x10, 0x20, 0x30, 0x40}, 1, 0xFF102030u},
      {D3DDECLTYPE_UBYTE4, {0x10, 0x20, 0x30, 0x40}, 1.0f / 255, 0xFF102030u},
      {D3DDECLTYPE_SHORT2, {25, 0, 50, 0}, 0.01f, 0xFF408000u},  // the missing blue reads 0
      {D3DDECLTYPE_FLOAT2, {floats[0], floats[1], floats[2], floats[3], floats[4], floats[5], floats[6], floats[7]},
       1, 0xFF408000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    scale = c.scale;
    const D3DVERTEXELEMENT9 elements[3] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                                           {0, 16, c.type, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                           D3DDECL_END};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    made_.push_back(declaration);
    device_->SetVertexDeclaration(declaration);
    struct Vertex {
      float x, y, z, rhw;
      std::uint8_t bytes[8];
    };
    Vertex point{3, 3, 0.5f, 1, {}};
    std::memcpy(point.bytes, c.bytes, 8);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof(Vertex)), D3D_OK);
    EXPECT_EQ(Pixel(3, 3), c.pixel);
  }
  device_->SetVertexDeclaration(nullptr);
}

// An 8 x 8 texture with four flat levels: red 0, 85, 170, 255 by level,
// green 255 on level 2 only. A quad of N pixels (shifted by -0.5 so that
// it covers pixels 0 to N-1) moves u by 1/N a pixel: lod = log2(8 / N).
TEST_F(D3D9ShaderTest, MinifiedTexturesSampleTheLevelOfTheirDerivatives) {
  std::vector<std::vector<D3DCOLOR>> levels;
  for (UINT i = 0; i < 4; ++i) {
    const UINT size = 8 >> i;
    levels.emplace_back(size * size, 0xFF000000u | (i * 85u) << 16 | (i == 2 ? 0xFF00u : 0u));
  }
  IDirect3DTexture9* texture = Texture(8, 8, levels);
  device_->SetTexture(0, texture);
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d3d9record::RegisterPixelFunctor(20, 2, [](const d3d9record::PixelInput& in, float out[4]) {
    in.Sample(0, in.tex[0][0] * 2, in.tex[0][1] * 2, out);  // twice as fast: one level up
    return true;
  });
  struct Case {
    float size;
    bool functor;
    DWORD minFilter, mipFilter;
    float bias;
    DWORD maxMipLevel;
    D3DCOLOR pixel;  // at (0, 0)
  };
  const DWORD point = D3DTEXF_POINT, linear = D3DTEXF_LINEAR, none = D3DTEXF_NONE;
  const Case cases[] = {
      {8, false, point, point, 0, 0, 0xFF000000u},
      {4, false, point, point, 0, 0, 0xFF550000u},
      {2, false, point, point, 0, 0, 0xFFAAFF00u},
      {1, false, point, point, 0, 0, 0xFFFF0000u},   // the neighbours lie past the quad's edge
      {2, false, point, none, 0, 0, 0xFF000000u},    // no mip filter: the first level
      {8, false, point, point, 0, 2, 0xFFAAFF00u},   // most detailed level allowed: 2
      {4, false, point, point, 1, 0, 0xFFAAFF00u},   // bias
      {3, false, point, linear, 0, 0, 0xFF786A00u},  // lod 1.415: 0.415 of the way to level 2
      {4, true, point, point, 0, 0, 0xFFAAFF00u},    // the functor's own coordinates
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, c.minFilter);
    device_->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mipFilter);
    device_->SetSamplerState(0, d3d9raster::state::kMipLodBias, Bits(c.bias));
    device_->SetSamplerState(0, d3d9raster::state::kMaxMipLevel, c.maxMipLevel);
    if (c.functor) {
      PixelShader(20, 2);
    } else {
      device_->SetPixelShader(nullptr);
    }
    ASSERT_EQ(Draw(Quad(-0.5f, -0.5f, c.size - 0.5f, c.size - 0.5f)), D3D_OK);
    EXPECT_EQ(Pixel(0, 0), c.pixel);
  }
}

// One pixel at depth 0.5 over a D24S8 buffer whose stencil starts at
// `stored` and depth at `clearDepth` (the default "less or equal" test).
TEST_F(D3D9ShaderTest, StencilRenderStatesTestAndUpdateTheStencil) {
  namespace rs = d3d9raster::state;
  constexpr DWORD kKeep = 1, kZero = 2, kReplace = 3, kIncrSat = 4, kInvert = 6, kDecr = 8;
  struct Case {
    const char* name;
    std::uint8_t stored;
    DWORD func, reference, readMask, writeMask, fail, depthFail, pass;
    float clearDepth;
    bool counterClockwise, twoSided;
    std::uint8_t expectStored;
    bool expectDrawn;
  };
  const Case cases[] = {
      {"replace", 0, D3DCMP_ALWAYS, 5, 0xFF, 0xFF, kKeep, kKeep, kReplace, 1, false, false, 5, true},
      {"equal fails", 2, D3DCMP_EQUAL, 3, 0xFF, 0xFF, kZero, kKeep, kKeep, 1, false, false, 0, false},
      {"reference below stored", 4, D3DCMP_LESS, 3, 0xFF, 0xFF, kKeep, kKeep, kInvert, 1, false, false, 0xFB, true},
      {"read mask", 0x03, D3DCMP_EQUAL, 0x13, 0x0F, 0xFF, kKeep, kKeep, kZero, 1, false, false, 0, true},
      {"write mask", 0x30, D3DCMP_ALWAYS, 0xFF, 0xFF, 0x0F, kKeep, kKeep, kReplace, 1, false, false, 0x3F, true},
      {"depth fails", 1, D3DCMP_ALWAYS, 0, 0xFF, 0xFF, kZero, kIncrSat, kZero, 0, false, false, 2, false},
      {"wrapping decrement", 0, D3DCMP_ALWAYS, 0, 0xFF, 0xFF, kKeep, kKeep, kDecr, 1, false, false, 255, true},
      // Counter-clockwise triangles take the CCW states (always, keep) in
      // two-sided mode only.
      {"two-sided", 7, D3DCMP_EQUAL, 3, 0xFF, 0xFF, kZero, kZero, kZero, 1, true, true, 7, true},
      {"one-sided", 7, D3DCMP_EQUAL, 3, 0xFF, 0xFF, kZero, kZero, kZero, 1, true, false, 0, false},
  };
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device_->SetRenderState(D3DRS_ZENABLE, 1);
  device_->SetRenderState(D3DRS_STENCILENABLE, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kBlack, c.clearDepth, c.stored);
    device_->SetRenderState(rs::kStencilFunc, c.func);
    device_->SetRenderState(rs::kStencilRef, c.reference);
    device_->SetRenderState(rs::kStencilMask, c.readMask);
    device_->SetRenderState(rs::kStencilWriteMask, c.writeMask);
    device_->SetRenderState(rs::kStencilFail, c.fail);
    device_->SetRenderState(rs::kStencilDepthFail, c.depthFail);
    device_->SetRenderState(rs::kStencilPass, c.pass);
    device_->SetRenderState(rs::kTwoSidedStencil, c.twoSided);
    // Pixel (5, 5) alone: a triangle about its centre.
    std::vector<V> triangle = {{4, 4, 0.5f, 1, 0xFFFF0000u, 0, 0},
                               {7, 4, 0.5f, 1, 0xFFFF0000u, 0, 0},
                               {4, 7, 0.5f, 1, 0xFFFF0000u, 0, 0}};
    if (c.counterClockwise) std::swap(triangle[1], triangle[2]);
    ASSERT_EQ(Draw(triangle), D3D_OK);
    EXPECT_EQ(d3d9record::ReadStencil(depth_)[5 * kWidth + 5], c.expectStored);
    EXPECT_EQ(Pixel(5, 5) != kBlack, c.expectDrawn);
  }
}

// A point of size 3 at (10, 10) lights the pixels with whole-number
// centres in [8.5, 11.5) on both axes; a vertex functor's size wins.
TEST_F(D3D9ShaderTest, PointsTakeTheirSize) {
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device_->SetRenderState(d3d9raster::state::kPointSize, Bits(3.0f));
  ASSERT_EQ(Draw({{10, 10, 0.5f, 1, 0xFFFFFFFFu, 0, 0}}, D3DPT_POINTLIST), D3D_OK);
  EXPECT_EQ(Lit(), Box(9, 9, 12, 12));

  device_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
  d3d9record::RegisterVertexFunctor(20, 3, [](const d3d9record::VertexInput& in, d3d9record::VertexOutput& out) {
    in.Element(D3DDECLUSAGE_POSITIONT, 0, out.position);
    out.screenSpace = true;
    out.pointSize = 2;
  });
  VertexShader(20, 3);
  ASSERT_EQ(Draw({{10, 10, 0.5f, 1, 0xFFFFFFFFu, 0, 0}}, D3DPT_POINTLIST), D3D_OK);
  EXPECT_EQ(Lit(), Box(9, 9, 11, 11));  // centres in [9, 11)
}

// The graph of a 4 x 3 image drawn at (10, 20), once at its size and once
// doubled: the Direct3D 11 quad has its corners on pixel edges, the
// Direct3D 9 one is moved by -0.5 (its pixel centres are whole numbers),
// and both sample the image with point filtering through a pixel functor.
TEST_F(D3D9ShaderTest, AGraphAtTenTwentyCoversTheSamePixelsOnBothDevices) {
  std::vector<D3DCOLOR> image(12);
  for (UINT i = 0; i < 12; ++i) image[i] = 0xFF000000u | (i * 20u + 10u) << 16 | (200u - i * 10u) << 8 | i * 7u;
  IDirect3DTexture9* texture = Texture(4, 3, {image});
  device_->SetTexture(0, texture);
  device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  d3d9record::RegisterPixelFunctor(20, 4, [](const d3d9record::PixelInput& in, float out[4]) {
    float texel[4];
    in.Sample(0, in.tex[0][0], in.tex[0][1], texel);
    for (int i = 0; i < 4; ++i) out[i] = texel[i] * in.diffuse[i];
    return true;
  });
  PixelShader(20, 4);

  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    const float w = 4 * scale, h = 3 * scale;
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    ASSERT_EQ(Draw(Quad(10 - 0.5f, 20 - 0.5f, 10 + w - 0.5f, 20 + h - 0.5f)), D3D_OK);
    const std::vector<std::uint32_t> nine = Pixels();
    EXPECT_EQ(Lit(), Box(10, 20, 10 + static_cast<int>(w), 20 + static_cast<int>(h)));

    // The same on the Direct3D 11 record device: a B8G8R8A8 target and
    // texture hold 0xAARRGGBB words, as the Direct3D 9 ones do.
    d3d11record::Register();
    auto create = d3d11test::FindCreateDevice();
    ASSERT_NE(create, nullptr);
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    ASSERT_EQ(create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device, nullptr,
                     &context),
              S_OK);
    D3D11_TEXTURE2D_DESC desc{kWidth, kHeight, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_RENDER_TARGET, 0, 0};
    ID3D11Texture2D* target = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &target), S_OK);
    desc.Width = 4;
    desc.Height = 3;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    const D3D11_SUBRESOURCE_DATA pixels{image.data(), 16, 0};
    ID3D11Texture2D* source = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, &pixels, &source), S_OK);
    ID3D11RenderTargetView* targetView = nullptr;
    ID3D11ShaderResourceView* sourceView = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(target, nullptr, &targetView), S_OK);
    ASSERT_EQ(device->CreateShaderResourceView(source, nullptr, &sourceView), S_OK);
    const float black[4] = {0, 0, 0, 1};
    context->ClearRenderTargetView(targetView, black);
    context->OMSetRenderTargets(1, &targetView, nullptr);
    context->PSSetShaderResources(0, 1, &sourceView);
    ID3D11SamplerState* samplerState = d3d11test::MakePointClampSampler(device);
    ASSERT_NE(samplerState, nullptr);
    context->PSSetSamplers(0, 1, &samplerState);
    const std::vector<std::uint8_t> token = d3d11record::MakeShaderToken(1, 0, 1);  // vertex colour x texture 0
    ID3D11PixelShader* shader = nullptr;
    ASSERT_EQ(device->CreatePixelShader(token.data(), token.size(), nullptr, &shader), S_OK);
    context->PSSetShader(shader, nullptr, 0);
    const std::vector<V> quad = Quad(10, 20, 10 + w, 20 + h);
    const D3D11_BUFFER_DESC bufferDesc{static_cast<UINT>(quad.size() * sizeof(V)), D3D11_USAGE_DEFAULT,
                                       D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA vertices{quad.data(), 0, 0};
    ID3D11Buffer* buffer = nullptr;
    ASSERT_EQ(device->CreateBuffer(&bufferDesc, &vertices, &buffer), S_OK);
    const UINT stride = sizeof(V), offset = 0;
    context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->Draw(static_cast<UINT>(quad.size()), 0);
    for (int y = 0; y < static_cast<int>(kHeight); ++y)
      for (int x = 0; x < static_cast<int>(kWidth); ++x)
        ASSERT_EQ(d3d11record::ReadPixel(target, 0, x, y), nine[static_cast<std::size_t>(y) * kWidth + x])
            << x << ", " << y;
    context->ClearState();
    for (IUnknown* object : std::initializer_list<IUnknown*>{buffer, shader, samplerState, sourceView, targetView,
                                                             source, target, context, device})
      object->Release();
    d3d11record::Unregister();
  }
}

}  // namespace
