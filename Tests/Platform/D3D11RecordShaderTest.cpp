// The record device's programmable stages: vertex functors with their
// constants, clipping and the viewport worked by hand, perspective-correct
// attributes, mip levels picked from the quad's coordinate differences,
// and the stencil test with its operations.
#include <cmath>

#include "D3D11RecordFixture.h"

namespace {

using namespace standin;

class ShaderTest : public d3d11test::RecordDrawTest {
 protected:
  template <class V>
  void Draw(const std::vector<V>& vertices, D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST) {
    ID3D11Buffer* buffer =
        Buffer(vertices.data(), static_cast<UINT>(vertices.size() * sizeof(V)), D3D11_BIND_VERTEX_BUFFER);
    const UINT stride = sizeof(V), offset = 0;
    context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    context->IASetPrimitiveTopology(topology);
    context->Draw(static_cast<UINT>(vertices.size()), 0);
  }

  void VertexShader(UINT group, UINT index) {
    const std::vector<std::uint8_t> token = d3d11record::MakeShaderToken(0, group, index);
    ID3D11VertexShader* shader = nullptr;
    ASSERT_EQ(device->CreateVertexShader(token.data(), token.size(), nullptr, &shader), S_OK);
    context->VSSetShader(Keep(shader), nullptr, 0);
  }

  void PixelShader(UINT group, UINT index) {
    const std::vector<std::uint8_t> token = d3d11record::MakeShaderToken(1, group, index);
    ID3D11PixelShader* shader = nullptr;
    ASSERT_EQ(device->CreatePixelShader(token.data(), token.size(), nullptr, &shader), S_OK);
    context->PSSetShader(Keep(shader), nullptr, 0);
  }

  // Rows of the target as strings, '#' where red is set, '.' elsewhere.
  std::vector<std::string> Picture(UINT width, UINT height) {
    std::vector<std::string> rows;
    for (UINT y = 0; y < height; ++y) {
      std::string row;
      for (UINT x = 0; x < width; ++x) row += (d3d11record::ReadPixel(target_, 0, x, y) & 0xFF) != 0 ? '#' : '.';
      rows.push_back(row);
    }
    return rows;
  }
};

// Three floats, as a layout with POSITION float3 at 0 reads them.
struct Point3 {
  float x, y, z;
};

std::vector<Point3> Quad(float x0, float y0, float x1, float y1, float z0, float z1) {
  return {{x0, y0, z0}, {x1, y0, z1}, {x0, y1, z0}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z0}};
}

void BindPositionLayout(ID3D11Device* device, ID3D11DeviceContext* context, std::vector<IUnknown*>* keep) {
  D3D11_INPUT_ELEMENT_DESC element{};
  element.SemanticName = "POSITION";
  element.Format = static_cast<DXGI_FORMAT>(6);  // three 32-bit floats
  const std::vector<std::uint8_t> token = d3d11record::MakeShaderToken(0, 30, 0);
  ID3D11InputLayout* layout = nullptr;
  ASSERT_EQ(device->CreateInputLayout(&element, 1, token.data(), token.size(), &layout), S_OK);
  context->IASetInputLayout(layout);
  keep->push_back(layout);
}

// A camera at the origin looking down +z: the row-vector matrix in vertex
// constant buffer 0 maps (x, y, z) to (x, y, z - 1, z), so w is the depth
// and a point at z = 2 lands at half its x and y in the viewport.
TEST_F(ShaderTest, VertexFunctorsProjectThroughTheirConstantsAndTheViewport) {
  d3d11record::RegisterVertexFunctor(30, 0, [](const d3d11record::VertexInput& in, d3d11record::VertexOutput& out) {
    float p[4];
    in.Element("POSITION", 0, p);
    const float* m = d3d11record::ConstantFloats(in.Constants(0));
    if (m == nullptr) return;
    for (int c = 0; c < 4; ++c) out.position[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
    out.color[0] = 1;
  });
  const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, -1, 0};
  ID3D11Buffer* constants = Buffer(matrix, sizeof(matrix), D3D11_BIND_CONSTANT_BUFFER);
  context->VSSetConstantBuffers(0, 1, &constants);
  std::vector<IUnknown*> layouts;
  BindPositionLayout(device, context, &layouts);
  for (IUnknown* l : layouts) Keep(l);
  VertexShader(30, 0);

  // A 16 x 8 target with the viewport on its right half: NDC x = +-0.5
  // is pixel 8 + (1 -+ 0.5) * 4, so columns 10-13; rows 2-5.
  Target(16, 8);
  const D3D11_VIEWPORT right{8, 0, 8, 8, 0, 1};
  context->RSSetViewports(1, &right);
  Draw(Quad(-1, -1, 1, 1, 2, 2));
  const std::vector<std::string> projected = {
      "................", "................", "..........####..", "..........####..",
      "..........####..", "..........####..", "................", "................",
  };
  EXPECT_EQ(Picture(16, 8), projected);

  // Without the divide by w the same quad would fill the viewport; with a
  // quad far wider than the viewport nothing lands outside it.
  Target(16, 8);
  context->RSSetViewports(1, &right);
  Draw(Quad(-20, -20, 20, 20, 2, 2));
  const std::vector<std::string> clipped(8, "........########");
  EXPECT_EQ(Picture(16, 8), clipped);

  // No viewport: nothing maps clip space to pixels, nothing is drawn.
  Target(16, 8);
  context->RSSetViewports(0, nullptr);
  Draw(Quad(-1, -1, 1, 1, 2, 2));
  EXPECT_EQ(Picture(16, 8), std::vector<std::string>(8, "................"));

  // A token without a functor draws nothing.
  Target(16, 8);
  VertexShader(31, 0);
  Draw(Quad(1, 1, 3, 2, 0.5f, 0.5f));
  EXPECT_EQ(Picture(16, 8), std::vector<std::string>(8, "................"));
}

// Screen-space vertices are target pixels; placed from the viewport's
// corner they move with it. Either way they are cut at its edges.
TEST_F(ShaderTest, ScreenSpaceVerticesFollowTheViewportOnlyWhenPlacedFromIt) {
  std::vector<IUnknown*> layouts;
  BindPositionLayout(device, context, &layouts);
  for (IUnknown* l : layouts) Keep(l);
  const D3D11_VIEWPORT part{8, 2, 6, 4, 0, 1};
  struct Case {
    bool relative;
    std::vector<Point3> quad;
    std::vector<std::string> picture;
  };
  const Case cases[] = {
      {false,
       Quad(1, 1, 4, 3, 0.5f, 0.5f),
       {"................", "................", "................", "................", "................",
        "................", "................", "................"}},
      {false,
       Quad(6, 1, 10, 4, 0.5f, 0.5f),
       {"................", "................", "........##......", "........##......", "................",
        "................", "................", "................"}},
      {true,
       Quad(1, 1, 4, 3, 0.5f, 0.5f),
       {"................", "................", "................", ".........###....", ".........###....",
        "................", "................", "................"}},
      {true,
       Quad(-4, -4, 20, 20, 0.5f, 0.5f),
       {"................", "................", "........######..", "........######..", "........######..",
        "........######..", "................", "................"}},
  };
  for (const Case& c : cases) {
    d3d11record::RegisterVertexFunctor(
        32, 0, [relative = c.relative](const d3d11record::VertexInput& in, d3d11record::VertexOutput& out) {
          in.Element("POSITION", 0, out.position);
          out.position[3] = 1;
          out.screenSpace = true;
          out.viewportRelative = relative;
          out.color[0] = 1;
        });
    VertexShader(32, 0);
    Target(16, 8);
    context->RSSetViewports(1, &part);
    Draw(c.quad);
    EXPECT_EQ(Picture(16, 8), c.picture) << "relative " << c.relative;
  }
}

// Orthographic (w = 1) quads over the whole 8 x 8 viewport whose depth runs
// with x: the near plane keeps z >= 0, the far plane z <= 1 while depth
// clipping is on.
TEST_F(ShaderTest, PrimitivesAreClippedAtTheNearAndFarPlanes) {
  d3d11record::RegisterVertexFunctor(30, 0, [](const d3d11record::VertexInput& in, d3d11record::VertexOutput& out) {
    float p[4];
    in.Element("POSITION", 0, p);
    out.position[0] = p[0];
    out.position[1] = p[1];
    out.position[2] = p[2];
    out.position[3] = 1;
    out.color[0] = 1;
  });
  std::vector<IUnknown*> layouts;
  BindPositionLayout(device, context, &layouts);
  for (IUnknown* l : layouts) Keep(l);
  struct Case {
    float zLeft, zRight;
    bool depthClip;
    const char* row;
  };
  // Pixel column c has its centre at NDC x = (c + 0.5) / 4 - 1.
  const Case cases[] = {
      {-1, 1, true, "....####"},   // z = x: z >= 0 from column 4
      {-2, 2, true, "....##.."},   // z = 2x: 0 <= z <= 1 for x in [0, 0.5]
      {-2, 2, false, "....####"},  // far plane off
      {-1, -0.5f, true, "........"},
      {0, 1, true, "########"},  // on the planes themselves
  };
  for (const Case& c : cases) {
    Target(8, 8);
    Rasterizer(c.depthClip);
    VertexShader(30, 0);
    Draw(Quad(-1, -1, 1, 1, c.zLeft, c.zRight));
    EXPECT_EQ(Picture(8, 8)[3], c.row) << c.zLeft << " " << c.zRight << " " << c.depthClip;
  }
}

// A quad whose left edge lies at depth 1 and right edge at depth 3, with u
// running 0 to 1 across it and written to red. Column 2's centre is NDC
// x = -0.375; on the edge x = -1 + 2t, z = 1 + 2t, x / z = -0.375 gives
// t = 0.625 / 2.75 = 0.22727, so red = 58 (linear screen weights would
// give 2.5 / 5.333 = 0.469, red 120).
TEST_F(ShaderTest, AttributesFollowThePerspective) {
  d3d11record::RegisterVertexFunctor(30, 0, [](const d3d11record::VertexInput& in, d3d11record::VertexOutput& out) {
    float p[4];
    in.Element("POSITION", 0, p);
    out.position[0] = p[0];
    out.position[1] = p[1];
    out.position[2] = 0.5f * p[2];
    out.position[3] = p[2];
    out.color[0] = p[0] < 0 ? 0.0f : 1.0f;
    out.color[3] = 1;
  });
  std::vector<IUnknown*> layouts;
  BindPositionLayout(device, context, &layouts);
  for (IUnknown* l : layouts) Keep(l);
  Target(8, 8);
  VertexShader(30, 0);
  Draw(Quad(-1, -1, 1, 1, 1, 3));
  EXPECT_EQ(d3d11record::ReadPixel(target_, 0, 2, 4) & 0xFF, 58u);
  // The depth is screen-linear: z / w = 0.5 everywhere.
}

// The input layout decides how a vertex's bytes read: the colour word
// 10 20 30 40 is r g b a as R8G8B8A8 and b g r a as B8G8R8A8, and an
// appended element starts where the one before it ends.
TEST_F(ShaderTest, InputLayoutsDecodeEachElementByItsFormat) {
  struct Vertex {
    float x, y, z, w;
    std::uint8_t color[4];
    float rgba[4];
  };
  const std::vector<Vertex> point = {{0.5f, 0.5f, 0, 1, {0x10, 0x20, 0x30, 0x40}, {0.25f, 0.5f, 0.75f, 1}}};
  struct Case {
    DXGI_FORMAT format;
    UINT offset;
    std::uint32_t pixel;  // R8G8B8A8 bytes as a little-endian word
  };
  const Case cases[] = {
      {DXGI_FORMAT_R8G8B8A8_UNORM, 16, 0x40302010u},
      {DXGI_FORMAT_B8G8R8A8_UNORM, 16, 0x40102030u},
      {DXGI_FORMAT_B8G8R8A8_UNORM, 0xFFFFFFFFu, 0x40102030u},  // appended after the float4
      {DXGI_FORMAT_R32G32B32A32_FLOAT, 20, 0xFFBF8040u},
  };
  for (const Case& c : cases) {
    const D3D11_INPUT_ELEMENT_DESC elements[2] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, 0, 0},
        {"COLOR", 0, c.format, 0, c.offset, 0, 0},
    };
    const std::vector<std::uint8_t> token = d3d11record::MakeShaderToken(0, 30, 0);
    ID3D11InputLayout* layout = nullptr;
    ASSERT_EQ(device->CreateInputLayout(elements, 2, token.data(), token.size(), &layout), S_OK);
    context->IASetInputLayout(Keep(layout));
    Target(1, 1);
    Draw(point, D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    EXPECT_EQ(d3d11record::ReadPixel(target_, 0, 0, 0), c.pixel) << c.format << " " << c.offset;
  }
}

// An 8 x 8 texture with four mips, each a flat colour whose red says its
// level (0, 85, 170, 255) and whose green says whether it is level 1 or
// 2 (for the linear mip filter case). A quad N pixels wide with u and v
// running 0 to 1 changes u by 1/N a pixel: 8/N texels of level 0, so
// lod = log2(8 / N).
class MipTest : public ShaderTest {
 protected:
  void SetUp() override {
    ShaderTest::SetUp();
    texture_ = Keep(Texture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0, 4));
    for (UINT level = 0; level < 4; ++level) {
      const UINT size = 8 >> level;
      const std::uint32_t colour = 0xFF000000u | (level == 2 ? 0xFF00u : 0u) | (level * 85u);
      std::vector<std::uint32_t> texels(size * size, colour);
      context->UpdateSubresource(texture_, level, nullptr, texels.data(), size * 4, 0);
    }
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(texture_, nullptr, &view), S_OK);
    context->PSSetShaderResources(0, 1, &view);
    Keep(view);
  }

  void Sampler(UINT filter, float bias = 0, float minLod = 0, float maxLod = 1000) {
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = filter;
    desc.AddressU = desc.AddressV = desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.MipLODBias = bias;
    desc.MinLOD = minLod;
    desc.MaxLOD = maxLod;
    ID3D11SamplerState* sampler = nullptr;
    ASSERT_EQ(device->CreateSamplerState(&desc, &sampler), S_OK);
    context->PSSetSamplers(0, 1, &sampler);
    sampler->Release();
  }

  // A pre-transformed square of `size` pixels at the origin.
  void Square(float size) {
    struct V {
      float x, y, z, rhw;
      std::uint32_t color;
      float u, v;
    };
    const std::vector<V> quad = {{0, 0, 0, 1, ~0u, 0, 0},       {size, 0, 0, 1, ~0u, 1, 0},
                                 {0, size, 0, 1, ~0u, 0, 1},    {size, 0, 0, 1, ~0u, 1, 0},
                                 {size, size, 0, 1, ~0u, 1, 1}, {0, size, 0, 1, ~0u, 0, 1}};
    Draw(quad);
  }

  ID3D11Texture2D* texture_ = nullptr;
};

TEST_F(MipTest, MinifiedQuadsSampleTheLevelTheirDerivativesGive) {
  d3d11record::RegisterPixelFunctor(30, 30, [](const d3d11record::PixelInput& in, float out[4]) {
    in.Sample(0, in.uv[0][0] * 2, in.uv[0][1] * 2, out);  // coordinates twice as fast: one level up
    return true;
  });
  struct Case {
    float size;
    UINT shader;  // 1: the built-in textured functor, 30: the doubling one above
    UINT filter;
    float bias, minLod, maxLod;
    std::uint32_t pixel;  // at (0, 0), 0xAABBGGRR
  };
  const UINT point = D3D11_FILTER_MIN_MAG_MIP_POINT, linear = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  const Case cases[] = {
      {8, 1, point, 0, 0, 1000, 0xFF000000u},  // lod 0
      {4, 1, point, 0, 0, 1000, 0xFF000055u},  // lod 1
      {2, 1, point, 0, 0, 1000, 0xFF00FFAAu},  // lod 2
      // One pixel: its helper neighbours lie past the quad's edge, u moves
      // a whole texture a pixel, lod 3.
      {1, 1, point, 0, 0, 1000, 0xFF0000FFu},
      {16, 1, point, 0, 0, 1000, 0xFF000000u},  // magnified: level 0
      {2, 1, point, -1, 0, 1000, 0xFF000055u},  // bias
      {2, 1, point, 0, 0, 1, 0xFF000055u},      // most detailed allowed level 1
      {8, 1, point, 0, 2, 1000, 0xFF00FFAAu},   // least detailed allowed level 2
      {4, 30, point, 0, 0, 1000, 0xFF00FFAAu},  // derivatives of the functor's own coordinates
      // 3 pixels: lod log2(8/3) = 1.415, between level 1 (red 85, green 0)
      // and level 2 (red 170, green 255) by 0.415: red 120, green 106.
      {3, 1, linear, 0, 0, 1000, 0xFF006A78u},
  };
  for (const Case& c : cases) {
    Target(16, 16);
    Sampler(c.filter, c.bias, c.minLod, c.maxLod);
    PixelShader(c.shader == 1 ? 0 : 30, c.shader);
    Square(c.size);
    EXPECT_EQ(d3d11record::ReadPixel(target_, 0, 0, 0), c.pixel) << c.size << " " << c.shader << " " << c.bias;
  }
}

// A 1 x 1 target with a D24S8 depth buffer whose stencil starts at
// `stored`; one pixel is drawn at depth 0.5 with the given state.
class StencilTest : public ShaderTest {};

TEST_F(StencilTest, TestsAndOperationsFollowTheFaceTheMasksAndTheDepthTest) {
  constexpr UINT kKeep = 1, kZero = 2, kReplace = 3, kIncrSat = 4, kDecrSat = 5, kInvert = 6, kIncr = 7, kDecr = 8;
  struct Case {
    const char* name;
    std::uint8_t stored;
    UINT func;
    UINT reference;
    BYTE readMask, writeMask;
    UINT failOp, depthFailOp, passOp;
    float clearDepth;  // the draw's depth 0.5 passes "less" against 1, fails against 0
    bool back;         // drawn counter-clockwise: the back face's state (keep, always) applies
    std::uint8_t expectStored;
    bool expectDrawn;
  };
  const UINT kAlways = D3D11_COMPARISON_ALWAYS, kEqual = D3D11_COMPARISON_EQUAL, kLess = D3D11_COMPARISON_LESS;
  const Case cases[] = {
      {"replace", 0, kAlways, 5, 0xFF, 0xFF, kKeep, kKeep, kReplace, 1, false, 5, true},
      {"equal passes", 3, kEqual, 3, 0xFF, 0xFF, kZero, kZero, kIncrSat, 1, false, 4, true},
      {"equal fails", 2, kEqual, 3, 0xFF, 0xFF, kZero, kKeep, kKeep, 1, false, 0, false},
      {"ref less than stored", 4, kLess, 3, 0xFF, 0xFF, kKeep, kKeep, kInvert, 1, false, 0xFB, true},
      {"saturating increment", 255, kAlways, 0, 0xFF, 0xFF, kKeep, kKeep, kIncrSat, 1, false, 255, true},
      {"wrapping increment", 255, kAlways, 0, 0xFF, 0xFF, kKeep, kKeep, kIncr, 1, false, 0, true},
      {"saturating decrement", 0, kAlways, 0, 0xFF, 0xFF, kKeep, kKeep, kDecrSat, 1, false, 0, true},
      {"wrapping decrement", 0, kAlways, 0, 0xFF, 0xFF, kKeep, kKeep, kDecr, 1, false, 255, true},
      {"read mask", 0x03, kEqual, 0x13, 0x0F, 0xFF, kKeep, kKeep, kZero, 1, false, 0, true},
      {"write mask", 0x30, kAlways, 0xFF, 0xFF, 0x0F, kKeep, kKeep, kReplace, 1, false, 0x3F, true},
      {"depth fails", 1, kAlways, 0, 0xFF, 0xFF, kZero, kIncrSat, kZero, 0, false, 2, false},
      {"back face", 7, kEqual, 3, 0xFF, 0xFF, kZero, kZero, kZero, 1, true, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ID3D11Texture2D* depth = Keep(Texture(1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL));
    ID3D11DepthStencilView* depthView = nullptr;
    ASSERT_EQ(device->CreateDepthStencilView(depth, nullptr, &depthView), S_OK);
    depthView_ = Keep(depthView);
    Target(1, 1);
    context->ClearDepthStencilView(depthView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, c.clearDepth, c.stored);
    D3D11_DEPTH_STENCIL_DESC desc{};
    desc.DepthEnable = TRUE;
    desc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    desc.DepthFunc = D3D11_COMPARISON_LESS;
    desc.StencilEnable = TRUE;
    desc.StencilReadMask = c.readMask;
    desc.StencilWriteMask = c.writeMask;
    desc.FrontFace = {c.failOp, c.depthFailOp, c.passOp, c.func};
    desc.BackFace = {kKeep, kKeep, kKeep, kAlways};
    ID3D11DepthStencilState* state = nullptr;
    ASSERT_EQ(device->CreateDepthStencilState(&desc, &state), S_OK);
    context->OMSetDepthStencilState(state, c.reference);
    state->Release();
    struct V {
      float x, y, z, rhw;
      std::uint32_t color;
    };
    const std::uint32_t red = 0xFFFF0000u;
    std::vector<V> triangle = {{-1, -1, 0.5f, 1, red}, {3, -1, 0.5f, 1, red}, {-1, 3, 0.5f, 1, red}};
    if (c.back) std::swap(triangle[1], triangle[2]);
    Draw(triangle);
    const std::vector<std::uint8_t> bytes = d3d11record::ReadSubresource(depth, 0);
    ASSERT_EQ(bytes.size(), 4u);
    EXPECT_EQ(bytes[3], c.expectStored);
    EXPECT_EQ(d3d11record::ReadPixel(target_, 0, 0, 0) != 0, c.expectDrawn);
    context->OMSetRenderTargets(0, nullptr, nullptr);
    depthView_ = nullptr;
  }
}

// A token nobody bound is an error, not a colour fill: the draw is
// recorded but leaves the target alone, and each token is noted once, in
// the order met; a bound token on the same target draws.
TEST_F(ShaderTest, ATokenWithoutABodyIsNotedAndNotDrawn) {
  Target(4, 4);
  struct V {
    float x, y, z, rhw;
    std::uint32_t color;
  };
  const std::vector<V> cover = {{-1, -1, 0, 1, 0xFFFF0000u}, {9, -1, 0, 1, 0xFFFF0000u}, {-1, 9, 0, 1, 0xFFFF0000u}};
  PixelShader(987, 6);
  Draw(cover);
  Draw(cover);
  VertexShader(988, 1);
  Draw(cover);
  EXPECT_EQ(Picture(4, 4), std::vector<std::string>(4, "...."));
  const d3d11record::Record& record = d3d11record::GetRecord();
  EXPECT_EQ(record.drawCount, 3u);
  EXPECT_EQ(record.draws.size(), 3u);
  ASSERT_EQ(record.unboundTokens.size(), 2u);
  EXPECT_EQ(std::vector<UINT>({record.unboundTokens[0].stage, record.unboundTokens[0].group,
                               record.unboundTokens[0].index}),
            std::vector<UINT>({1, 987, 6}));
  EXPECT_EQ(std::vector<UINT>({record.unboundTokens[1].stage, record.unboundTokens[1].group,
                               record.unboundTokens[1].index}),
            std::vector<UINT>({0, 988, 1}));
  // The device's own bodies are there without a test binding them: the
  // base pack's untextured plain shader draws the vertex colour.
  context->VSSetShader(nullptr, nullptr, 0);
  PixelShader(102, 0);
  Draw(cover);
  EXPECT_EQ(Picture(4, 4), std::vector<std::string>(4, "####"));
  EXPECT_EQ(record.unboundTokens.size(), 2u);
}

// Installers added once survive Register; functors a test binds do not.
TEST(StandingFunctorTest, InstallersRunAgainOnEveryRegister) {
  static int runs = 0;
  runs = 0;
  auto install = +[] {
    ++runs;
    d3d11record::RegisterPixelFunctor(40, 0, [](const d3d11record::PixelInput&, float*) { return false; });
  };
  d3d11record::AddStandingFunctors(install);
  d3d11record::AddStandingFunctors(install);
  EXPECT_EQ(runs, 1);
  d3d11record::Register();
  EXPECT_EQ(runs, 2);
  d3d11record::ClearStandingFunctors();
  d3d11record::Register();
  EXPECT_EQ(runs, 2);
  d3d11record::Unregister();
  ResetModuleRegistry();
}

}  // namespace
