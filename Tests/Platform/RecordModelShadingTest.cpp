// The model shader bodies of both record devices drawn through their
// tokens with the constants the library's model code fills, on one table
// of hand-worked scenes: a normal map lit by a light that a shadow map
// hides on the left half, a toon gradation, a toon sphere map, and each
// special material kind. Every scene is a quad at depth 0.5 facing the
// eye (normal 0, 0, -1; tangent +x, binormal +y) under identity
// projection, view and world, with one light, a white
// material texture and no specular colour; pixels (0, 0) and (1, 0) of a
// 2 x 2 target are read.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "D3D11RecordFixture.h"
#include "D3D9RecordFixture.h"

namespace {

using namespace standin;

struct Scene {
  const char* what;
  int type;          // 3 directional; 2 a spot at (0, 0, -1), cone 60 degrees, falloff 0
  float shine[3];    // the direction the light shines along
  float light[3];    // its diffuse colour
  float ambient;     // its ambient colour (grey), already times the material's
  float material[3];
  bool normalMap, shadowMap;
  // Direct3D 11 model pack: plain vertex shader index, pixel group and index.
  UINT d3d11VS, d3d11Group, d3d11PS;
  // Direct3D 9 tables (group 1301 + table): the index pair, and the
  // per-pixel variant pair (table 0: none).
  UINT d3d9VSTable, d3d9VS, d3d9PSTable, d3d9PS;
  UINT variantPSTable, variantVS, variantPS;
  std::uint32_t left, right;  // 0xRRGGBB
};

// Normal map + shadow map: the map's texel (1, 0.502, 0.502) turns the
// normal to about +x, straight at the light from +x, which would miss the
// unmapped normal: lit, 0.6 x 1 + 0.2, 0.8 x 0.5 + 0.2, 0.8 x 0.25 + 0.2 =
// 204, 153, 102. The shadow map holds depth 0.2 on its left texel (the
// quad at 0.5 lies behind it: only the ambient 0.2 stays, 51) and 0.902
// on its right.
// Toon type 1: the light (0.5, 0.25, 0.25) gives the hue (1, 0.5, 0.5)
// that tints the material (0.8, 0.8, 0.4) to (0.8, 0.4, 0.2); its largest
// channel 0.5 reads the gradation's middle texels (1, 1, 0.4), which
// multiply: 204, 102, 20.
// Toon type 2: the light's colour 0.5 times the material (0.8, 0.4, 0.4)
// is (0.4, 0.2, 0.2); the sphere map read at the normal's centre (0.5,
// 0.5) adds (0.2, 0.2, 0.4): 153, 102, 153; N.L = 1 reads the white end of
// the gradation.
// Special kinds 3-8: the material (0.6, 0.4, 0.2) unlit, 153, 102, 51,
// where the light (1, 0.5, 0.25) would have given 153, 51, 13.
// A spot shining away from the quad leaves it dark even with a falloff of
// 0 (the cone factor 0 must not become 0^0 = 1).
const Scene kScenes[] = {
    {"normal map and shadow map", 3, {-1, 0, 0}, {1, 0.5f, 0.25f}, 0.2f, {0.6f, 0.8f, 0.8f}, true, true,
     19, 516, 42, 0, 1140, 3, 428, 9, 28, 3584, 0x333333u, 0xCC9966u},
    {"toon gradation", 3, {0, 0, 1}, {0.5f, 0.25f, 0.25f}, 0, {0.8f, 0.8f, 0.4f}, false, false,
     1, 516, 60, 0, 20, 4, 2088, 10, 0, 1400, 0xCC6614u, 0xCC6614u},
    {"toon sphere map", 3, {0, 0, 1}, {0.5f, 0.5f, 0.5f}, 0, {0.8f, 0.4f, 0.4f}, false, false,
     1, 516, 72, 0, 20, 4, 3528, 10, 0, 13496, 0x996699u, 0x996699u},
    {"special kind 3", 3, {0, 0, 1}, {1, 0.5f, 0.25f}, 0, {0.6f, 0.4f, 0.2f}, false, false, 0, 506, 0, 0, 0, 7, 3,
     0, 0, 0, 0x996633u, 0x996633u},
    {"special kind 4", 3, {0, 0, 1}, {1, 0.5f, 0.25f}, 0, {0.6f, 0.4f, 0.2f}, false, false, 0, 506, 2, 0, 0, 7, 4,
     0, 0, 0, 0x996633u, 0x996633u},
    {"special kind 5", 3, {0, 0, 1}, {1, 0.5f, 0.25f}, 0, {0.6f, 0.4f, 0.2f}, false, false, 0, 506, 4, 0, 0, 7, 5,
     0, 0, 0, 0x996633u, 0x996633u},
    {"special kind 6", 3, {0, 0, 1}, {1, 0.5f, 0.25f}, 0, {0.6f, 0.4f, 0.2f}, false, false, 0, 506, 6, 0, 0, 7, 6,
     0, 0, 0, 0x996633u, 0x996633u},
    {"special kind 7", 3, {0, 0, 1}, {1, 0.5f, 0.25f}, 0, {0.6f, 0.4f, 0.2f}, false, false, 0, 506, 8, 0, 0, 7, 7,
     0, 0, 0, 0x996633u, 0x996633u},
    {"special kind 8", 3, {0, 0, 1}, {1, 0.5f, 0.25f}, 0, {0.6f, 0.4f, 0.2f}, false, false, 0, 506, 10, 0, 0, 7, 8,
     0, 0, 0, 0x996633u, 0x996633u},
    {"spot turned away", 2, {0, 0, -1}, {1, 0.5f, 0.25f}, 0, {0.6f, 0.8f, 0.8f}, false, false, 1, 516, 40, 0, 8,
     3, 2, 9, 0, 14, 0, 0},
};

// Texture contents (A R G B), each a row of texels: the white material;
// the normal map; the gradation (black, the middle twice, white) and the
// sphere map (its middle twice between colours it must not read); the
// shadow map's depths in red.
const std::vector<std::uint32_t> kWhite = {0xFFFFFFFFu};
const std::vector<std::uint32_t> kNormalMap = {0xFFFF8080u};
const std::vector<std::uint32_t> kGradation = {0xFF000000u, 0xFFFFFF66u, 0xFFFFFF66u, 0xFFFFFFFFu};
const std::vector<std::uint32_t> kSphere = {0xFFFF0000u, 0xFF333366u, 0xFF333366u, 0xFF00FF00u};
const std::vector<std::uint32_t> kShadowDepths = {0xFF330000u, 0xFFE60000u};

// The quad's vertices: position, normal, tangent, binormal, texture
// coordinates 0 as float4, then the two colours.
struct Vertex {
  float position[3], normal[3], tangent[3], binormal[3];
  float uv[4];
  std::uint32_t diffuse, specular;
};
std::vector<Vertex> Quad() {
  const float corners[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}, {-1, -1}};
  std::vector<Vertex> v;
  for (const auto& c : corners)
    v.push_back(Vertex{{c[0], c[1], 0.5f},
                       {0, 0, -1},
                       {1, 0, 0},
                       {0, 1, 0},
                       {(c[0] + 1) / 2, (1 - c[1]) / 2, 1, 1},
                       0xFFFFFFFFu,
                       0});
  return v;
}

// ---- Direct3D 11 ------------------------------------------------------------------------

using RecordModelShadingD3D11 = d3d11test::RecordDrawTest;

// The common block: light 0 (type at float 0, position 4, range squared
// 7, direction 8, falloff 11, diffuse 12, cos(phi / 2) 15, spot scale 19,
// ambient 20, attenuation 24), material diffuse at 168, power 180.
std::vector<float> CommonBlock(const Scene& s) {
  std::vector<float> f(192, 0.0f);
  std::memcpy(&f[0], &s.type, 4);
  f[6] = -1;
  f[7] = 100;
  for (int c = 0; c < 3; ++c) {
    f[8 + c] = s.shine[c];
    f[12 + c] = s.light[c];
    f[20 + c] = s.ambient;
    f[168 + c] = s.material[c];
  }
  f[15] = 0.5f;
  f[19] = 2;
  f[24] = 1;
  f[171] = 1;
  f[180] = 1;
  return f;
}

TEST_F(RecordModelShadingD3D11, ScenesGiveHandWorkedPixels) {
  ID3D11Texture2D* target = Target(2, 2, DXGI_FORMAT_B8G8R8A8_UNORM);

  // Vertex slot 1: identity projection (float 16), view (32) and world
  // (44); the sources are the material's, specular off. Slot 2: shadow
  // map 0 sees the world as it is, maps 1 and 2 nothing (w -1).
  std::vector<float> transforms(64, 0.0f);
  for (int i = 0; i < 4; ++i) transforms[16 + i * 5] = 1;
  for (int i = 0; i < 3; ++i) transforms[32 + i * 5] = transforms[44 + i * 5] = 1;
  std::vector<float> shadowMatrices(72, 0.0f);
  for (int i = 0; i < 4; ++i) shadowMatrices[i * 5] = 1;
  shadowMatrices[16 + 15] = shadowMatrices[32 + 15] = -1;
  // Pixel slot 1: an opaque factor colour; slot 2: every map's bias 0,
  // every light switched on for it.
  std::vector<float> pixelBase(20, 0.0f);
  std::fill(pixelBase.begin(), pixelBase.begin() + 4, 1.0f);
  std::vector<float> shadowParams(24, 0.0f);
  for (int m = 0; m < 3; ++m) std::fill(shadowParams.begin() + m * 8 + 2, shadowParams.begin() + m * 8 + 5, 1.0f);
  ID3D11Buffer* vsBuffers[3] = {nullptr, Buffer(transforms.data(), 256, D3D11_BIND_CONSTANT_BUFFER),
                                Buffer(shadowMatrices.data(), 288, D3D11_BIND_CONSTANT_BUFFER)};
  ID3D11Buffer* psBuffers[3] = {nullptr, Buffer(pixelBase.data(), 80, D3D11_BIND_CONSTANT_BUFFER),
                                Buffer(shadowParams.data(), 96, D3D11_BIND_CONSTANT_BUFFER)};

  ID3D11ShaderResourceView* views[11] = {};
  views[0] = View(kWhite);
  views[3] = View(kGradation);
  views[5] = View(kSphere);
  ID3D11ShaderResourceView* normalMap = View(kNormalMap);
  ID3D11ShaderResourceView* shadowMap = View(kShadowDepths);

  const std::vector<Vertex> quad = Quad();
  ID3D11Buffer* vertices =
      Buffer(quad.data(), static_cast<UINT>(quad.size() * sizeof(Vertex)), D3D11_BIND_VERTEX_BUFFER);
  // Three 32-bit floats, a format the stand-in header does not name.
  constexpr DXGI_FORMAT kFloat3 = static_cast<DXGI_FORMAT>(6);
  const D3D11_INPUT_ELEMENT_DESC elements[] = {
      {"POSITION", 0, kFloat3, 0, 0, 0, 0},
      {"NORMAL", 0, kFloat3, 0, 12, 0, 0},
      {"TANGENT", 0, kFloat3, 0, 24, 0, 0},
      {"BINORMAL", 0, kFloat3, 0, 36, 0, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 48, 0, 0},
      {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 64, 0, 0},
      {"COLOR", 1, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 68, 0, 0},
  };
  for (const Scene& s : kScenes) {
    SCOPED_TRACE(s.what);
    const std::vector<float> common = CommonBlock(s);
    vsBuffers[0] = psBuffers[0] = Buffer(common.data(), 768, D3D11_BIND_CONSTANT_BUFFER);
    views[1] = s.normalMap ? normalMap : nullptr;
    views[8] = s.shadowMap ? shadowMap : nullptr;
    const std::vector<std::uint8_t> vs = d3d11record::MakeShaderToken(0, 503, s.d3d11VS);
    const std::vector<std::uint8_t> ps = d3d11record::MakeShaderToken(1, s.d3d11Group, s.d3d11PS);
    ID3D11VertexShader* vertex = nullptr;
    ID3D11PixelShader* pixel = nullptr;
    ID3D11InputLayout* layout = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vs.data(), vs.size(), nullptr, &vertex), S_OK);
    ASSERT_EQ(device->CreatePixelShader(ps.data(), ps.size(), nullptr, &pixel), S_OK);
    ASSERT_EQ(device->CreateInputLayout(elements, 7, vs.data(), vs.size(), &layout), S_OK);
    Keep(vertex), Keep(pixel), Keep(layout);
    // Blue stays where nothing is drawn.
    const float clear[4] = {0, 0, 1, 1};
    context->ClearRenderTargetView(targetView_, clear);
    context->VSSetShader(vertex, nullptr, 0);
    context->PSSetShader(pixel, nullptr, 0);
    context->VSSetConstantBuffers(0, 3, vsBuffers);
    context->PSSetConstantBuffers(0, 3, psBuffers);
    context->PSSetShaderResources(0, 11, views);
    context->IASetInputLayout(layout);
    const UINT stride = sizeof(Vertex), offset = 0;
    context->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->Draw(static_cast<UINT>(quad.size()), 0);
    EXPECT_EQ(d3d11record::ReadPixel(target, 0, 0, 0), 0xFF000000u | s.left);
    EXPECT_EQ(d3d11record::ReadPixel(target, 0, 1, 0), 0xFF000000u | s.right);
  }
  EXPECT_TRUE(d3d11record::GetRecord().unboundTokens.empty());
}

// ---- Direct3D 9 -------------------------------------------------------------------------

class RecordModelShadingD3D9 : public d3d9test::RecordDrawTest {
 protected:
  void SetUp() override {
    RecordDrawTest::SetUp();
    for (DWORD s = 0; s < 11; ++s) {
      device_->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
      device_->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
  }

  // The registers the state cache writes for the scene: vertex c2-c9
  // projection and view, c94 world, c11 material diffuse, c44-c55 the
  // shadow matrices, light 0 on (b4, b5 and b6 for a spot); pixel c1
  // ambient-emissive 0, c4.x power, c5 factor colour, c18-c21 the maps'
  // bias and light switches, c32-c38 light 0.
  void Registers(const Scene& s) {
    std::vector<float> identity(16, 0.0f);
    for (int i = 0; i < 4; ++i) identity[i * 5] = 1;
    device_->SetVertexShaderConstantF(2, identity.data(), 4);
    device_->SetVertexShaderConstantF(6, identity.data(), 4);
    device_->SetVertexShaderConstantF(94, identity.data(), 3);
    device_->SetVertexShaderConstantF(44, identity.data(), 4);
    float outside[8][4] = {};
    outside[3][3] = outside[7][3] = -1;
    device_->SetVertexShaderConstantF(48, &outside[0][0], 8);
    const float material[4] = {s.material[0], s.material[1], s.material[2], 1};
    device_->SetVertexShaderConstantF(11, material, 1);
    const BOOL light[3] = {TRUE, s.type == 2, s.type == 2};
    device_->SetVertexShaderConstantB(4, light, 3);
    const float power[4] = {1, 0, 0, 0}, opaque[4] = {1, 1, 1, 1};
    device_->SetPixelShaderConstantF(4, power, 1);
    device_->SetPixelShaderConstantF(5, opaque, 1);
    float shadow[16] = {};
    for (int m = 0; m < 3; ++m) std::fill(shadow + m * 5 + 2, shadow + m * 5 + 5, 1.0f);
    device_->SetPixelShaderConstantF(18, shadow, 4);
    const float rows[7][4] = {{0, 0, -1, 1},
                              {s.shine[0], s.shine[1], s.shine[2], 0},
                              {s.light[0], s.light[1], s.light[2], 1},
                              {},
                              {s.ambient, s.ambient, s.ambient, 1},
                              {100, 0, 1, 0},
                              {0, 0.5f, 2, 0}};
    device_->SetPixelShaderConstantF(32, &rows[0][0], 7);
  }

  // Draws the quad through the tokens; blue stays where nothing is drawn.
  std::pair<std::uint32_t, std::uint32_t> Draw(UINT vsGroup, UINT vsIndex, UINT psGroup, UINT psIndex) {
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
        {0, 24, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TANGENT, 0},
        {0, 36, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_BINORMAL, 0},
        {0, 48, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 64, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
        {0, 68, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 1},
        D3DDECL_END,
    };
    Bind(elements, vsGroup, vsIndex, psGroup, psIndex);
    return DrawList(Quad(), 0xFF0000FFu);
  }
};

// Both the index pair (lit by the lights the vertex registers switch on)
// and, where the scene has one, the per-pixel variant pair (lit by the
// six-light combination: 28 is one directional light, 7 one spot).
TEST_F(RecordModelShadingD3D9, ScenesGiveHandWorkedPixels) {
  device_->SetTexture(0, Texture(kWhite));
  device_->SetTexture(3, Texture(kGradation));
  device_->SetTexture(5, Texture(kSphere));
  IDirect3DTexture9* normalMap = Texture(kNormalMap);
  IDirect3DTexture9* shadowMap = Texture(kShadowDepths);
  constexpr UINT kFirst = 1301, kPixelLitVS = 8;
  for (const Scene& s : kScenes) {
    SCOPED_TRACE(s.what);
    Registers(s);
    device_->SetTexture(1, s.normalMap ? normalMap : nullptr);
    device_->SetTexture(8, s.shadowMap ? shadowMap : nullptr);
    const auto byIndex = Draw(kFirst + s.d3d9VSTable, s.d3d9VS, kFirst + s.d3d9PSTable, s.d3d9PS);
    EXPECT_EQ(byIndex.first, s.left);
    EXPECT_EQ(byIndex.second, s.right);
    if (s.variantPSTable == 0) continue;
    const auto perPixel = Draw(kFirst + kPixelLitVS, s.variantVS, kFirst + s.variantPSTable, s.variantPS);
    EXPECT_EQ(perPixel.first, s.left);
    EXPECT_EQ(perPixel.second, s.right);
  }
  EXPECT_TRUE(d3d9record::GetRecord().unboundTokens.empty());
}

}  // namespace
