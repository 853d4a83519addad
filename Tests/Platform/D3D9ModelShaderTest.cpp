// The Direct3D 9 record device's own bodies for the model shader tables:
// a quad in the model vertex layout drawn through table tokens with the
// registers the library writes, unlit, lit by a directional light and
// moved by two bones, each pixel worked by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "standin/d3d9record.h"
#include "standin/module.h"

namespace {

using namespace standin;

constexpr UINT kModelVS = 1301, kModelPS = 1304;

// Position, bone indices (rows, three per bone) and weights, normal,
// two colours and one texture coordinate set, as the model declarations
// lay them out.
struct Vertex {
  float position[3];
  std::uint8_t bones[4];
  float weights[4];
  float normal[3];
  D3DCOLOR diffuse, specular;
  float uv[4];
};

class D3D9ModelShaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetModuleRegistry();
    d3d9record::Register();
    auto create = FromProc<PFN_DIRECT3D_CREATE9>(GetProcAddress(LoadLibraryW(u"d3d9.dll"), "Direct3DCreate9"));
    ASSERT_NE(create, nullptr);
    d3d_ = create(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = p.BackBufferHeight = 2;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_COPY;
    p.Windowed = 1;
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device_),
              D3D_OK);
    ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back_), D3D_OK);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRS_LIGHTING, 0);
    IDirect3DTexture9* white = nullptr;
    ASSERT_EQ(device_->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &white, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(white->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const std::uint32_t texel = 0xFFFFFFFFu;
    std::memcpy(locked.pBits, &texel, 4);
    white->UnlockRect(0);
    device_->SetTexture(0, white);
    made_.push_back(white);
    // Identity projection, view and world rows; material diffuse; an
    // opaque factor colour; no vertex colours.
    std::vector<float> identity(16, 0.0f);
    for (int i = 0; i < 4; ++i) identity[i * 5] = 1;
    device_->SetVertexShaderConstantF(2, identity.data(), 4);
    device_->SetVertexShaderConstantF(6, identity.data(), 4);
    device_->SetVertexShaderConstantF(94, identity.data(), 3);
    const float opaque[4] = {1, 1, 1, 1};
    device_->SetPixelShaderConstantF(5, opaque, 1);
  }
  void TearDown() override {
    device_->SetVertexShader(nullptr);
    device_->SetPixelShader(nullptr);
    device_->SetVertexDeclaration(nullptr);
    device_->SetTexture(0, nullptr);
    for (IUnknown* o : made_) o->Release();
    back_->Release();
    device_->Release();
    d3d_->Release();
    d3d9record::Unregister();
    ResetModuleRegistry();
    EXPECT_EQ(d3d9record::LiveObjects(), 0);
  }

  void Material(float r, float g, float b) {
    const float diffuse[4] = {r, g, b, 1};
    device_->SetVertexShaderConstantF(11, diffuse, 1);
  }

  // Draws the quad through the tokens; the back buffer's pixels (0, 0)
  // and (1, 0), without alpha.
  std::pair<std::uint32_t, std::uint32_t> Draw(UINT vsIndex, UINT psIndex, bool skinned) {
    std::vector<D3DVERTEXELEMENT9> elements = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}};
    if (skinned) {
      elements.push_back({0, 12, D3DDECLTYPE_UBYTE4, 0, D3DDECLUSAGE_BLENDINDICES, 0});
      elements.push_back({0, 16, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_BLENDWEIGHT, 0});
    }
    elements.push_back({0, 32, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0});
    elements.push_back({0, 44, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0});
    elements.push_back({0, 48, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 1});
    elements.push_back({0, 52, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 0});
    elements.push_back(D3DDECL_END);
    IDirect3DVertexDeclaration9* declaration = nullptr;
    EXPECT_EQ(device_->CreateVertexDeclaration(elements.data(), &declaration), D3D_OK);
    made_.push_back(declaration);
    const std::vector<DWORD> vs = d3d9record::MakeShaderToken(0, kModelVS, vsIndex);
    const std::vector<DWORD> ps = d3d9record::MakeShaderToken(1, kModelPS, psIndex);
    IDirect3DVertexShader9* vertex = nullptr;
    IDirect3DPixelShader9* pixel = nullptr;
    EXPECT_EQ(device_->CreateVertexShader(vs.data(), &vertex), D3D_OK);
    EXPECT_EQ(device_->CreatePixelShader(ps.data(), &pixel), D3D_OK);
    made_.push_back(vertex), made_.push_back(pixel);
    device_->SetVertexDeclaration(declaration);
    device_->SetVertexShader(vertex);
    device_->SetPixelShader(pixel);
    // The whole target at depth 0.5; vertex 0 follows bone 0 alone, the
    // others 0.75 bone 0 and 0.25 bone 1.
    const float corners[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}, {-1, -1}};
    Vertex v[6]{};
    for (int i = 0; i < 6; ++i) {
      v[i] = Vertex{{corners[i][0], corners[i][1], 0.5f},
                    {0, 3, 0, 0},
                    {i == 0 ? 1.0f : 0.75f, i == 0 ? 0.0f : 0.25f, 0, 0},
                    {0, 0, -1},
                    0xFF336699u,
                    0,
                    {0, 0, 1, 1}};
    }
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device_->BeginScene(), D3D_OK);
    EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(Vertex)), D3D_OK);
    device_->EndScene();
    const std::vector<std::uint32_t> pixels = d3d9record::ReadPixels(back_);
    return {pixels[0] & 0xFFFFFFu, pixels[1] & 0xFFFFFFu};
  }

  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  IDirect3DSurface9* back_ = nullptr;
  std::vector<IUnknown*> made_;
};

static_assert(sizeof(Vertex) == 68);

// Unlit (light combination 0): the material's 0.6, 0.4, 0.2, or with the
// vertex-colour switch the vertices' 0x336699. Lit (vertex combination
// 1, pixel class combination 4: one directional light) by one
// directional light of (1, 0.5, 0.25) straight at the quad (switched on
// in the vertex registers, its colours in the pixel registers as the
// state cache writes both): the material (0.6, 0.8, 0.8) times the light,
// 153, 102, 51 again.
TEST_F(D3D9ModelShaderTest, UnlitAndLitQuadsGiveHandWorkedColours) {
  Material(0.6f, 0.4f, 0.2f);
  EXPECT_EQ(Draw(0, 0, false).first, 0x996633u);
  const float vertexColours[4] = {1, 0, 0, 0};
  device_->SetVertexShaderConstantF(43, vertexColours, 1);
  EXPECT_EQ(Draw(0, 0, false).first, 0x336699u);

  const float none[4] = {0, 0, 0, 0};
  device_->SetVertexShaderConstantF(43, none, 1);
  Material(0.6f, 0.8f, 0.8f);
  const float light[7][4] = {{0, 0, 0, 1}, {0, 0, 1, 0}, {1, 0.5f, 0.25f, 1}, {}, {}, {100, 1, 1, 0}, {0, 0, 1, 0}};
  device_->SetVertexShaderConstantF(14, &light[0][0], 7);
  device_->SetPixelShaderConstantF(32, &light[0][0], 7);
  const BOOL on[3] = {TRUE, FALSE, FALSE};
  device_->SetVertexShaderConstantB(4, on, 3);
  const auto lit = Draw(2, 8, false);
  EXPECT_EQ(lit.first, 0x996633u);
  EXPECT_EQ(lit.second, 0x996633u);
  EXPECT_TRUE(d3d9record::GetRecord().unboundTokens.empty());
}

// Both bones move the quad one clip unit to the left: the left column is
// drawn, the right one stays clear.
TEST_F(D3D9ModelShaderTest, BonesMoveASkinnedQuad) {
  Material(0.6f, 0.4f, 0.2f);
  const float left[3][4] = {{1, 0, 0, -1}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  device_->SetVertexShaderConstantF(94, &left[0][0], 3);
  device_->SetVertexShaderConstantF(97, &left[0][0], 3);
  const auto pixels = Draw(320, 0, true);
  EXPECT_EQ(pixels.first, 0x996633u);
  EXPECT_EQ(pixels.second, 0u);
}

}  // namespace
