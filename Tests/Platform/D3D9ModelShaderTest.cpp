// The Direct3D 9 record device's own bodies for the model shader tables:
// a quad in the model vertex layout drawn through table tokens with the
// registers the library writes, unlit, lit by a directional light and
// moved by two bones, each pixel worked by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "D3D9RecordFixture.h"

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

class D3D9ModelShaderTest : public d3d9test::RecordDrawTest {
 protected:
  void SetUp() override {
    RecordDrawTest::SetUp();
    device_->SetTexture(0, Texture({0xFFFFFFFFu}));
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
    Bind(elements.data(), kModelVS, vsIndex, kModelPS, psIndex);
    // The whole target at depth 0.5; vertex 0 follows bone 0 alone, the
    // others 0.75 bone 0 and 0.25 bone 1.
    const float corners[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}, {-1, -1}};
    std::vector<Vertex> v(6);
    for (int i = 0; i < 6; ++i) {
      v[i] = Vertex{{corners[i][0], corners[i][1], 0.5f},
                    {0, 3, 0, 0},
                    {i == 0 ? 1.0f : 0.75f, i == 0 ? 0.0f : 0.25f, 0, 0},
                    {0, 0, -1},
                    0xFF336699u,
                    0,
                    {0, 0, 1, 1}};
    }
    return DrawList(v, 0);
  }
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
