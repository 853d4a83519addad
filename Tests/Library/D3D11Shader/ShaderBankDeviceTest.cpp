// The shader code bank on the record device: the base shaders made at
// device start and what a failure says, release leaving no live objects,
// the lit 3-D set-up binding its pair, a missing entry failing the lazy
// creation, and the base 2-D shader tokens drawing hand-worked pixels
// through their functors, and the lit 3-D tokens lighting hand-worked
// pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "DxGraphicsSystem.h"
#include "Graphics/RecordLitShaders.h"
#include "Library/Core/LogTestUtil.h"
#include "ShaderPack.h"
#include "Support/D3D11BaseShaderFunctors.h"
#include "Support/D3D11DeviceStart.h"
#include "Windows/DxGraphicsD3D11.h"
#include "Windows/DxGraphicsD3D11Calls.h"
#include "Windows/DxGraphicsD3D11Device.h"
#include "Windows/DxGraphicsD3D11ShaderBank.h"
#include "standin/d3d11record.h"

namespace {

using namespace GameLib;
using namespace standin;
namespace rec = standin::d3d11record;

template <class T, int N>
int Made(T* (&objects)[N]) {
  int made = 0;
  for (T* object : objects) made += object != nullptr ? 1 : 0;
  return made;
}

int BaseShadersMade() {
  D3D11ShaderObjectsRecord& o = D3D11ShaderObjects;
  return Made(o.standardVS) + Made(o.untexturedPS) + Made(o.texturedPS) + Made(o.maskPS) + Made(o.inverseMaskPS) +
         Made(o.maskChannelPS) + Made(o.inverseMaskChannelPS) + Made(o.simpleCopyVS) + Made(o.simpleCopy8VS) +
         Made(o.simpleCopyPS);
}

bool Journal(const std::string& line) {
  for (const std::string& call : rec::GetRecord().calls) {
    if (call == line) return true;
  }
  return false;
}

class ShaderBankDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { Begin({}); }
  void TearDown() override { End(); }

  void Begin(const rec::Options& options) {
    log_ = std::make_unique<logtest::LogCapture>();
    Graphics_D3D11_Shader_ResetForTests();
    Graphics_D3D11_ResetForTests();
    Graphics_ResetSystemStateForTests();
    D3D11Calls_ResetForTests();
    rec::Register(options);
    ASSERT_EQ(testsupport::StartD3D11Device(), 0);
    startCreations_ = rec::GetRecord().creations;
    startLive_ = rec::LiveObjects();
  }
  void End() {
    Graphics_D3D11_Shader_ResetForTests();
    Graphics_D3D11_ResetForTests();
    rec::Unregister();
    log_.reset();
  }

  // Switches lighting on in the cache with light `index` of `type` enabled.
  static void LightOn(int index, int type) {
    D3D11StateCache.lightingEnabled = 1;
    D3D11StateCache.lightEnabled[index] = 1;
    D3D11StateCache.lights[index].type = type;
  }

  std::unique_ptr<logtest::LogCapture> log_;
  UINT startCreations_ = 0;
  long startLive_ = 0;
};

// Device start makes the 258 base shaders and nothing of the lazy packs;
// release (after lit shaders were made too) leaves no shader alive, and a
// second start-up after it makes them again.
TEST_F(ShaderBankDeviceTest, SetupMakesTheBaseShadersAndReleaseLeavesNoneAlive) {
  ASSERT_EQ(Graphics_D3D11_Shader_Setup(), 0);
  EXPECT_EQ(BaseShadersMade(), kShaderBankBaseCount);
  EXPECT_EQ(rec::LiveObjects(), startLive_ + kShaderBankBaseCount);
  EXPECT_EQ(GraphicsSystemFlags.shadersAvailable, 1);
  EXPECT_EQ(ShaderCodeBank.normal3DReady, 0);
  EXPECT_TRUE(log_->Contains("シェーダーコード関係の初期化.... 成功"));

  LightOn(0, 3);
  ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
  EXPECT_EQ(rec::LiveObjects(), startLive_ + kShaderBankBaseCount + 2);

  // A second start-up releases what exists before it makes the shaders.
  ASSERT_EQ(Graphics_D3D11_Shader_Setup(), 0);
  EXPECT_EQ(rec::LiveObjects(), startLive_ + kShaderBankBaseCount);

  EXPECT_EQ(Graphics_D3D11_Shader_Release(), 0);
  EXPECT_EQ(BaseShadersMade(), 0);
  EXPECT_EQ(rec::LiveObjects(), startLive_);
  EXPECT_EQ(D3D11LiveObjectCounts.count[kD3D11VertexShader], 0);
  EXPECT_EQ(D3D11LiveObjectCounts.count[kD3D11PixelShader], 0);
  ShaderCodeBank_ReleaseAll();
  Graphics_D3D11_End();
  EXPECT_EQ(rec::LiveObjects(), 0);
}

// The Nth shader the start-up makes fails: the log line of the start-up
// step names its group and its number in the group, shaders are switched off, and what was made stays
// until the release.
TEST_F(ShaderBankDeviceTest, SetupFailureNamesTheShaderThatCouldNotBeMade) {
  struct Case {
    UINT shader;  // 1-based, in creation order
    const char* message;
  };
  const Case cases[] = {
      {1, "初期化.... 標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.0 の作成に失敗しました"},
      {8, "初期化.... 固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャなし ) No.0 の作成に失敗しました"},
      {245, "初期化.... 固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.223 の作成に失敗しました"},
      {246, "初期化.... マスク処理用のピクセルシェーダーオブジェクト No.0 の作成に失敗しました"},
      {250, "初期化.... マスク処理用のピクセルシェーダーオブジェクト No.4 の作成に失敗しました"},
      {251, "初期化.... 反転効果マスク処理用のピクセルシェーダーオブジェクト No.0 の作成に失敗しました"},
      {255, "初期化.... 反転効果マスク処理用のピクセルシェーダーオブジェクト No.4 の作成に失敗しました"},
      {256, "初期化.... 単純転送用の頂点シェーダーオブジェクト No.0 の作成に失敗しました"},
      {257, "初期化.... テクスチャ座標8個の単純転送用の頂点シェーダーオブジェクト No.0 の作成に失敗しました"},
      {258, "初期化.... 単純転送用のピクセルシェーダーオブジェクト No.0 の作成に失敗しました"},
  };
  const UINT startCreations = startCreations_;
  for (const Case& c : cases) {
    End();
    rec::Options options;
    options.failCreationAt = startCreations + c.shader;
    Begin(options);
    ASSERT_EQ(startCreations_, startCreations);
    EXPECT_EQ(Graphics_D3D11_Shader_Setup(), -1) << c.shader;
    EXPECT_EQ(GraphicsSystemFlags.shadersAvailable, 0) << c.shader;
    EXPECT_EQ(BaseShadersMade(), static_cast<int>(c.shader) - 1);
    EXPECT_TRUE(log_->Contains(c.message)) << c.shader << "\n" << log_->Bytes();
    EXPECT_FALSE(log_->Contains("初期化.... 成功")) << c.shader;
    Graphics_D3D11_Shader_Release();
    EXPECT_EQ(rec::LiveObjects(), startLive_) << c.shader;
  }
}

TEST_F(ShaderBankDeviceTest, SetupWithADamagedPackSwitchesShadersOff) {
  char damaged[] = "AAAAAA";
  ShaderPackTextState state{};
  ShaderPackSources.base = ShaderPackText{damaged, &state};
  EXPECT_EQ(Graphics_D3D11_Shader_Setup(), -1);
  EXPECT_EQ(GraphicsSystemFlags.shadersAvailable, 0);
  EXPECT_TRUE(log_->Contains("シェーダーコード関係の初期化.... シェーダーコードを展開するメモリ領域の確保に失敗しました"));
  EXPECT_EQ(rec::LiveObjects(), startLive_);
}

// The lit set-up binds its pair once; the same state binds nothing again
// unless the cache is forced, and the release unbinds both shaders.
TEST_F(ShaderBankDeviceTest, LitSetupBindsThePairItChose) {
  ASSERT_EQ(Graphics_D3D11_Shader_Setup(), 0);
  LightOn(0, 3);
  LightOn(1, 1);
  D3D11Batch.blendMode = 17;  // kind 4
  D3D11Batch.alphaTestVariant = 1;
  rec::Clear();
  ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
  // Per-vertex: vertex shader number 11 of its group, pixel shader
  // ((5 x 7) + 4) x 2 + 1 = 79 of its group.
  EXPECT_EQ(rec::GetRecord().calls, (std::vector<std::string>{"VSSetShader 405 11", "PSSetShader 408 79"}));
  EXPECT_EQ(D3D11ShaderBinding.drawStateChanged, 1);
  EXPECT_EQ(D3D11ShaderBinding.pixelShaderFromBatch, 0);
  // No image alpha and no depth test: the plain variant.
  EXPECT_EQ(Graphics_D3D11_Shader_GetPSFlagD(), 1);

  rec::Clear();
  ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
  EXPECT_TRUE(rec::GetRecord().calls.empty());
  D3D11StateCache.forceReissue = 1;
  ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
  EXPECT_EQ(rec::GetRecord().calls.size(), 2u);
  D3D11StateCache.forceReissue = 0;

  // The start-up's limits of a device above the 9_x levels: lit per pixel.
  Graphics_D3D11_ApplyFeatureLevelLimits(D3D_FEATURE_LEVEL_11_0);
  D3D11StateCache.depthStencilDesc.DepthEnable = 1;
  rec::Clear();
  ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
  EXPECT_EQ(rec::GetRecord().calls,
            (std::vector<std::string>{"VSSetShader 401 0", "PSSetShader 402 " + std::to_string((29 * 7 + 4) * 2 + 1)}));
  EXPECT_EQ(Graphics_D3D11_Shader_GetPSFlagD(), 0);

  rec::Clear();
  EXPECT_EQ(Graphics_D3D11_Shader_Release(), 0);
  EXPECT_TRUE(Journal("VSSetShader null"));
  EXPECT_TRUE(Journal("PSSetShader null"));
}

// An entry of size 0 has no code: choosing it fails the lazy creation
// with the message of its stage, and nothing is bound.
TEST_F(ShaderBankDeviceTest, EntryWithoutCodeFailsTheLitSetup) {
  std::vector<shaderpack::Pack> packs;
  std::string error;
  // The lit pack without the unlit pixel shaders (positions 2528-2541).
  ASSERT_TRUE(shaderpack::ParseList("pack n table 2822\n"
                                    "range 0 8 vertex 401 0\n"
                                    "range 8 2352 pixel 402 0\n"
                                    "range 2360 166 vertex 403 0\n"
                                    "range 2526 2 pixel 406 0\n"
                                    "range 2542 280 pixel 408 0\n",
                                    &packs, &error))
      << error;
  const std::string encoded = shaderpack::EmbeddedText(packs[0]);
  std::vector<char> text(encoded.begin(), encoded.end());
  text.push_back('\0');
  ShaderPackTextState state{};
  ShaderPackSources.normal3D = ShaderPackText{text.data(), &state};

  LightOn(0, 1);
  rec::Clear();
  EXPECT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);  // lit shaders exist

  D3D11StateCache.lightingEnabled = 0;
  rec::Clear();
  EXPECT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 0);
  EXPECT_TRUE(log_->Contains("Graphics_D3D11_Shader_Normal3DDraw_Setup でピクセルシェーダーの作成に失敗しました"));
  EXPECT_TRUE(rec::GetRecord().calls.empty());
  EXPECT_EQ(D3D11ShaderObjects.unlitVS[0] != nullptr, true);  // the vertex shader was made first
}

// ---- Pixels of the base 2-D shaders -------------------------------------------------------

// Colours as 0xAARRGGBB.
struct Pixels {
  UINT table;  // 0 plain texture, 1-3 blend-graph kinds 0-2; 9 untextured; 10 simple copy
  UINT kind, m, d, a;
  std::uint32_t vertexColor, image, blend;
  float factor[4];
  float alphaRef;
  std::int32_t alphaCompare;
  std::uint32_t expected;  // 0: discarded (the target stays cleared)
  const char* what;
};

class ShaderPixelsTest : public ShaderBankDeviceTest {
 protected:
  ID3D11Texture2D* Texture(UINT size, UINT bind, std::uint32_t color) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = desc.Height = size;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bind;
    std::vector<std::uint32_t> texels(size * size, color);
    const D3D11_SUBRESOURCE_DATA data{texels.data(), size * 4, 0};
    ID3D11Texture2D* texture = nullptr;
    EXPECT_EQ(D3D11Device.device->CreateTexture2D(&desc, &data, &texture), S_OK);
    return texture;
  }
  ID3D11ShaderResourceView* View(ID3D11Texture2D* texture) {
    ID3D11ShaderResourceView* view = nullptr;
    EXPECT_EQ(D3D11Device.device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    return view;
  }

  // Draws two triangles over a 2 x 2 target and reads pixel (1, 1).
  std::uint32_t Draw(const Pixels& c) {
    ID3D11DeviceContext* context = D3D11Device.context;
    ID3D11Texture2D* target = Texture(2, D3D11_BIND_RENDER_TARGET, 0);
    ID3D11RenderTargetView* targetView = nullptr;
    EXPECT_EQ(D3D11Device.device->CreateRenderTargetView(target, nullptr, &targetView), S_OK);
    const float clear[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(targetView, clear);
    context->OMSetRenderTargets(1, &targetView, nullptr);

    ID3D11Texture2D* image = Texture(1, D3D11_BIND_SHADER_RESOURCE, c.image);
    ID3D11Texture2D* blend = Texture(1, D3D11_BIND_SHADER_RESOURCE, c.blend);
    ID3D11ShaderResourceView* views[2] = {View(image), View(blend)};
    context->PSSetShaderResources(0, 2, views);

    std::uint8_t constants[d3d11test::kPixelBaseBytes] = {};
    std::memcpy(constants + d3d11test::kPixelBaseFactorColor, c.factor, 16);
    std::memcpy(constants + d3d11test::kPixelBaseAlphaTestRef, &c.alphaRef, 4);
    std::memcpy(constants + d3d11test::kPixelBaseAlphaTestCompare, &c.alphaCompare, 4);
    const float ignore[4] = {0, 1, 0, 0};
    std::memcpy(constants + d3d11test::kPixelBaseIgnoreTextureColor, ignore, 16);
    const D3D11_BUFFER_DESC cbDesc{sizeof(constants), D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA cbData{constants, 0, 0};
    ID3D11Buffer* cb = nullptr;
    EXPECT_EQ(D3D11Device.device->CreateBuffer(&cbDesc, &cbData, &cb), S_OK);
    context->PSSetConstantBuffers(d3d11test::kPixelBaseSlot, 1, &cb);

    // The vertex type of the table: untextured 0, textured 1, blend 2.
    const int type = c.table == 9 ? 0 : (c.table == 0 || c.table == 10) ? 1 : 2;
    const UINT stride = static_cast<UINT>(kCommonVertexSize[type]);
    std::vector<std::uint8_t> vertices;
    const float corners[6][2] = {{0, 0}, {2, 0}, {0, 2}, {2, 0}, {2, 2}, {0, 2}};
    for (const auto& p : corners) {
      std::vector<std::uint8_t> v(stride, 0);
      const float position[4] = {p[0], p[1], 0, 1};
      std::memcpy(v.data(), position, 16);
      std::memcpy(v.data() + 16, &c.vertexColor, 4);
      const float uv[4] = {p[0] / 2, p[1] / 2, p[0] / 2, p[1] / 2};
      if (type == 1) std::memcpy(v.data() + 20, uv, 8);
      if (type == 2) std::memcpy(v.data() + 24, uv, 16);
      vertices.insert(vertices.end(), v.begin(), v.end());
    }
    const D3D11_BUFFER_DESC vbDesc{static_cast<UINT>(vertices.size()), D3D11_USAGE_DEFAULT,
                                   D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA vbData{vertices.data(), 0, 0};
    ID3D11Buffer* vb = nullptr;
    EXPECT_EQ(D3D11Device.device->CreateBuffer(&vbDesc, &vbData, &vb), S_OK);
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);

    const D3D11ShaderObjectsRecord& o = D3D11ShaderObjects;
    const int textureKind = c.table == 9 ? 0 : c.table == 0 ? 1 : 2;
    ID3D11PixelShader* shader =
        c.table == 10 ? o.simpleCopyPS[0]
                      : Graphics_D3D11_Shader_Get2DPixelShader(textureKind, static_cast<int>(c.table) - 1,
                                                               static_cast<int>(c.kind), static_cast<int>(c.m),
                                                               static_cast<int>(c.d), static_cast<int>(c.a));
    EXPECT_NE(shader, nullptr) << c.what;
    // The copy's own vertex shader takes clip-space corners; these
    // pixel-position vertices go through the standard one in every case.
    context->VSSetShader(o.standardVS[type], nullptr, 0);
    context->PSSetShader(shader, nullptr, 0);
    context->Draw(6, 0);
    const std::uint32_t pixel = rec::ReadPixel(target, 0, 1, 1);

    context->ClearState();
    vb->Release();
    cb->Release();
    views[0]->Release();
    views[1]->Release();
    image->Release();
    blend->Release();
    targetView->Release();
    target->Release();
    return pixel;
  }
};

// Image texel 0x669933FF: alpha 0.4, red 0.6, green 0.2, blue 1.0.
TEST_F(ShaderPixelsTest, BaseShadersDrawHandWorkedPixels) {
  ASSERT_EQ(Graphics_D3D11_Shader_Setup(), 0);
  const std::uint32_t white = 0xFFFFFFFFu, image = 0x669933FFu;
  const float none = -1.0f / 255;
  const Pixels cases[] = {
      {0, 0, 0, 0, 0, white, image, 0, {1, 1, 1, 1}, none, 8, 0x669933FFu, "plain"},
      {0, 0, 0, 0, 0, 0x80FFFFFFu, image, 0, {1, 1, 1, 1}, none, 8, 0x339933FFu, "vertex alpha 0.5 x 0.4"},
      {0, 0, 0, 1, 0, white, image, 0, {1, 1, 1, 1}, none, 8, 0xFF9933FFu, "D: texture alpha ignored"},
      {0, 0, 1, 0, 0, white, image, 0, {1, 1, 1, 1}, none, 8, 0x6600FF00u, "M: colour from the constants"},
      // 0.6 x 0.4 + 0.6 = 0.84 (214), 0.2 x 0.4 + 0.6 = 0.68 (173).
      {0, 1, 0, 0, 0, white, image, 0, {1, 1, 1, 1}, none, 8, 0x66D6ADFFu, "kind 1 towards white"},
      // The factor colour starts zeroed and holds blend-graph weights: kind 1
      // moves toward white whatever it holds.
      {0, 1, 0, 0, 0, white, image, 0, {0, 0, 0, 0}, none, 8, 0x66D6ADFFu, "kind 1 towards white, factor 0"},
      {0, 2, 0, 0, 0, white, image, 0, {1, 1, 1, 1}, none, 8, 0x6666CC00u, "kind 2 inverted"},
      // Red and blue tinted by 0.5 after the inversion: 0.4 x 0.5 (51), 0.8
      // (204), 0.
      {0, 2, 0, 0, 0, 0xFF80FF80u, image, 0, {1, 1, 1, 1}, none, 8, 0x6633CC00u, "kind 2 inverted, then tinted"},
      {0, 3, 0, 0, 0, white, image, 0, {1, 1, 1, 1}, none, 8, 0x66FFCCFFu, "kind 3 x 4"},
      // 0.24 (61), 0.08 (20), 0.4 (102).
      {0, 4, 0, 0, 0, white, image, 0, {1, 1, 1, 1}, none, 8, 0x663D1466u, "kind 4 premultiplied"},
      {0, 0, 0, 0, 0, white, image, 0, {1, 1, 1, 1}, 0.5f, 8, 0, "A 0: alpha 0.4 not greater than 0.5"},
      {0, 0, 0, 0, 1, white, image, 0, {1, 1, 1, 1}, 0.5f, 2, 0x669933FFu, "A 1: less than 0.5 passes"},
      {0, 0, 0, 0, 1, white, image, 0, {1, 1, 1, 1}, 0.3f, 2, 0, "A 1: less than 0.3 fails"},
      // Vertex colour 0x9933_66CC: alpha 0.6, red 0.2, green 0.4, blue 0.8.
      // Kind 5: (1 - c) x 0.6 = 0.48 (122), 0.36 (92), 0.12 (31).
      {9, 5, 0, 0, 0, 0x993366CCu, 0, 0, {1, 1, 1, 1}, none, 8, 0x997A5C1Fu, "untextured kind 5"},
      // Kind 6: min(4c, 1) x 0.6 = 0.48 (122), 0.6 (153), 0.6 (153).
      {9, 6, 0, 0, 0, 0x993366CCu, 0, 0, {1, 1, 1, 1}, none, 8, 0x997A9999u, "untextured kind 6"},
      // Blend graphs: red image, blue blend texture.
      // Ratio 0.25: 0.75 red (191), 0.25 blue (64).
      {1, 0, 0, 0, 0, white, 0xFFFF0000u, 0xFF0000FFu, {1, 1, 1, 0.25f}, none, 8, 0xFFBF0040u, "ratio"},
      // Border: the blend texture's blue 0.6 becomes the alpha.
      {2, 0, 0, 0, 1, white, 0xFFFF0000u, 0xFF000099u, {0, 0, 1, 0}, 0.4f, 7, 0x99FF0000u, "border passes"},
      {2, 0, 0, 0, 1, white, 0xFFFF0000u, 0xFF000099u, {0, 0, 1, 0}, 0.8f, 7, 0, "border fails"},
      {3, 0, 0, 0, 0, white, 0xFFFF0000u, 0x80000000u, {1, 1, 1, 1}, none, 8, 0x80FF0000u, "plain blend alpha"},
      {10, 0, 0, 0, 0, 0x80000000u, image, 0, {1, 1, 1, 1}, none, 8, 0x669933FFu, "simple copy"},
  };
  for (const Pixels& c : cases) EXPECT_EQ(Draw(c), c.expected) << c.what;
  EXPECT_EQ(Graphics_D3D11_Shader_Get2DPixelShader(2, 3, 0, 0, 0, 0), nullptr);  // no blend-graph kind 3
  EXPECT_EQ(Graphics_D3D11_Shader_Get2DPixelShader(1, 0, 7, 0, 0, 0), nullptr);
  EXPECT_EQ(Graphics_D3D11_Shader_Get2DPixelShader(3, 0, 0, 0, 0, 0), nullptr);
}

// ---- Pixels of the lit 3-D shaders --------------------------------------------------------

// A triangle over the whole 2 x 2 target, drawn with the lit pack's tokens
// chosen by index. The transforms are identities, so view space is clip
// space: pixel (0, 0) sits at (-0.5, 0.5, 0.5), pixel (1, 1) at (0.5, -0.5,
// 0.5), and the normal (0, 0, -1) faces the eye.
class LitPixelsTest : public ShaderPixelsTest {
 protected:
  struct Light {
    std::int32_t type;
    float position[3], direction[3], diffuse[3], attenuation0;
  };

  ID3D11Buffer* Constants(const std::vector<float>& floats) {
    const D3D11_BUFFER_DESC desc{
        static_cast<UINT>(floats.size() * 4), D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA data{floats.data(), 0, 0};
    ID3D11Buffer* buffer = nullptr;
    EXPECT_EQ(D3D11Device.device->CreateBuffer(&desc, &data, &buffer), S_OK);
    return buffer;
  }

  // Draws with vertex token (group vs, index vsIndex) and pixel token (ps,
  // psIndex); `shadowMap` (2 x 1 texels, red as depth) goes to slot 8 when
  // given. Returns pixels (0, 0) and (1, 1).
  std::pair<std::uint32_t, std::uint32_t> DrawLit(UINT vs, UINT vsIndex, UINT ps, UINT psIndex,
                                                  const std::vector<Light>& lights,
                                                  const std::uint32_t* shadowMap = nullptr) {
    ID3D11Device* device = D3D11Device.device;
    ID3D11DeviceContext* context = D3D11Device.context;
    ID3D11Texture2D* target = Texture(2, D3D11_BIND_RENDER_TARGET, 0);
    ID3D11RenderTargetView* targetView = nullptr;
    EXPECT_EQ(device->CreateRenderTargetView(target, nullptr, &targetView), S_OK);
    context->OMSetRenderTargets(1, &targetView, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, 2, 2, 0, 1};
    context->RSSetViewports(1, &viewport);

    // Common constants: the lights, ambient-emissive 0.2, no fog.
    std::vector<float> common(192, 0.0f);
    for (std::size_t i = 0; i < lights.size(); ++i) {
      float* b = common.data() + i * 28;
      std::memcpy(b, &lights[i].type, 4);
      std::copy(lights[i].position, lights[i].position + 3, b + 4);
      b[7] = 100.0f;
      std::copy(lights[i].direction, lights[i].direction + 3, b + 8);
      b[11] = 1.0f;
      std::copy(lights[i].diffuse, lights[i].diffuse + 3, b + 12);
      b[24] = lights[i].attenuation0;
    }
    for (int c = 0; c < 4; ++c) common[176 + c] = 0.2f;
    common[180] = 1.0f;
    // Transforms: identity projection, view and world rows; the diffuse
    // colour comes from the vertex, no specular.
    std::vector<float> transforms(64, 0.0f);
    for (int r = 0; r < 4; ++r) transforms[16 + r * 4 + r] = 1.0f;
    for (int r = 0; r < 3; ++r) transforms[32 + r * 4 + r] = transforms[44 + r * 4 + r] = 1.0f;
    transforms[60] = 1.0f;
    // Shadow map 0 sees world space as it is; maps 1 and 2 see nothing.
    std::vector<float> shadowMatrices(72, 0.0f);
    for (int r = 0; r < 4; ++r) shadowMatrices[r * 4 + r] = 1.0f;
    std::vector<float> shadowParams(24, 0.0f);
    shadowParams[2] = 1.0f;  // map 0 shades light 0
    std::vector<float> pixelBase(20, 0.0f);
    for (int c = 0; c < 4; ++c) pixelBase[c] = 1.0f;
    pixelBase[5] = -1.0f;
    const std::int32_t always = 8;
    std::memcpy(&pixelBase[8], &always, 4);

    ID3D11Buffer* buffers[5] = {Constants(common), Constants(transforms), Constants(shadowMatrices),
                                Constants(pixelBase), Constants(shadowParams)};
    ID3D11Buffer* vsBuffers[3] = {buffers[0], buffers[1], buffers[2]};
    ID3D11Buffer* psBuffers[3] = {buffers[0], buffers[3], buffers[4]};
    context->VSSetConstantBuffers(0, 3, vsBuffers);
    context->PSSetConstantBuffers(0, 3, psBuffers);

    ID3D11Texture2D* white = Texture(1, D3D11_BIND_SHADER_RESOURCE, 0xFFFFFFFFu);
    ID3D11ShaderResourceView* whiteView = View(white);
    context->PSSetShaderResources(0, 1, &whiteView);
    ID3D11Texture2D* shadow = nullptr;
    ID3D11ShaderResourceView* shadowView = nullptr;
    if (shadowMap != nullptr) {
      D3D11_TEXTURE2D_DESC desc{};
      desc.Width = 2;
      desc.Height = desc.MipLevels = desc.ArraySize = 1;
      desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
      desc.SampleDesc = {1, 0};
      desc.Usage = D3D11_USAGE_DEFAULT;
      desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
      const D3D11_SUBRESOURCE_DATA data{shadowMap, 8, 0};
      EXPECT_EQ(device->CreateTexture2D(&desc, &data, &shadow), S_OK);
      shadowView = View(shadow);
      context->PSSetShaderResources(8, 1, &shadowView);
    }

    const D3D11_INPUT_ELEMENT_DESC elements[3] = {{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, 0, 0},
                                                  {"NORMAL", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, 0, 0},
                                                  {"COLOR", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 32, 0, 0}};
    const std::vector<std::uint8_t> vsCode = rec::MakeShaderToken(0, vs, vsIndex);
    const std::vector<std::uint8_t> psCode = rec::MakeShaderToken(1, ps, psIndex);
    ID3D11InputLayout* layout = nullptr;
    EXPECT_EQ(device->CreateInputLayout(elements, 3, vsCode.data(), vsCode.size(), &layout), S_OK);
    ID3D11VertexShader* vertexShader = nullptr;
    ID3D11PixelShader* pixelShader = nullptr;
    EXPECT_EQ(device->CreateVertexShader(vsCode.data(), vsCode.size(), nullptr, &vertexShader), S_OK);
    EXPECT_EQ(device->CreatePixelShader(psCode.data(), psCode.size(), nullptr, &pixelShader), S_OK);
    struct Vertex {
      float position[4], normal[4];
      std::uint32_t colour;
    };
    const Vertex vertices[3] = {{{-1, -1, 0.5f, 1}, {0, 0, -1, 0}, 0xFFFFFFFFu},
                                {{-1, 3, 0.5f, 1}, {0, 0, -1, 0}, 0xFFFFFFFFu},
                                {{3, -1, 0.5f, 1}, {0, 0, -1, 0}, 0xFFFFFFFFu}};
    const D3D11_BUFFER_DESC vbDesc{sizeof vertices, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA vbData{vertices, 0, 0};
    ID3D11Buffer* vb = nullptr;
    EXPECT_EQ(device->CreateBuffer(&vbDesc, &vbData, &vb), S_OK);
    const UINT stride = sizeof(Vertex), offset = 0;
    context->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    context->IASetInputLayout(layout);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(vertexShader, nullptr, 0);
    context->PSSetShader(pixelShader, nullptr, 0);
    context->Draw(3, 0);
    const std::pair<std::uint32_t, std::uint32_t> pixels{rec::ReadPixel(target, 0, 0, 0),
                                                         rec::ReadPixel(target, 0, 1, 1)};
    context->ClearState();
    for (ID3D11Buffer* b : buffers) b->Release();
    for (IUnknown* o :
         std::initializer_list<IUnknown*>{vb, layout, vertexShader, pixelShader, whiteView, white, targetView, target})
      o->Release();
    if (shadow != nullptr) shadowView->Release(), shadow->Release();
    return pixels;
  }
};

// A directional light of (0.4, 0.2, 0) straight at the surface and a point
// light of 0.4 with attenuation 1 / 2 one unit in front of pixel (1, 1),
// over the ambient-emissive 0.2. Pixel (1, 1): 0.2 + 0.4 + 0.2 = 0.8 (204),
// 0.2 + 0.2 + 0.2 = 0.6 (153), 0.2 + 0.2 = 0.4 (102). Pixel (0, 0) is sqrt 3
// from the point light at an angle whose cosine is 1 / sqrt 3: it adds
// 0.4 / sqrt 3 / 2 = 0.1155, giving 182, 131 and 80. Lit per pixel and per
// vertex (here every vertex faces the lights the same way at pixel (1, 1)'s
// light, so only the per-pixel result is held at both pixels).
TEST_F(LitPixelsTest, DirectionalAndPointLightsGiveHandWorkedColours) {
  const std::vector<Light> lights = {{3, {0, 0, 0}, {0, 0, 1}, {0.4f, 0.2f, 0.0f}, 1.0f},
                                     {1, {0.5f, -0.5f, -0.5f}, {0, 0, 1}, {0.4f, 0.4f, 0.4f}, 2.0f}};
  const auto perPixel = DrawLit(recordlit::kGroupPixelLitVS, 0, recordlit::kGroupPixelLitPS, 0, lights);
  EXPECT_EQ(perPixel.first, 0xFFB68350u);
  EXPECT_EQ(perPixel.second, 0xFFCC9966u);
  // Directional light alone lit per vertex: the same colour everywhere.
  const auto perVertex = DrawLit(recordlit::kGroupVertexLitVS, 0, recordlit::kGroupVertexLitPS, 0, {lights[0]});
  EXPECT_EQ(perVertex.first, 0xFF996633u);
  EXPECT_EQ(perVertex.second, 0xFF996633u);
  // Unlit: the vertex's white.
  EXPECT_EQ(DrawLit(recordlit::kGroupUnlitVS, 0, recordlit::kGroupUnlitPS, 0, lights).second, 0xFFFFFFFFu);
}

// Shadow map 0 holds depth 0 on its left half and 1 on its right: pixel
// (0, 0) at depth 0.5 lies behind the left half and keeps only the ambient
// 0.2 (51); pixel (1, 1) is lit, 0.6, 0.4, 0.2. Per pixel and per vertex.
TEST_F(LitPixelsTest, AShadowMapLeavesOnlyTheAmbientTerm) {
  const std::vector<Light> lights = {{3, {0, 0, 0}, {0, 0, 1}, {0.4f, 0.2f, 0.0f}, 1.0f}};
  const std::uint32_t map[2] = {0xFF000000u, 0xFFFF0000u};
  const UINT shadowPS = (84 * 7) * 2;
  const auto perPixel = DrawLit(recordlit::kGroupPixelLitVS, 4, recordlit::kGroupPixelLitPS, shadowPS, lights, map);
  EXPECT_EQ(perPixel.first, 0xFF333333u);
  EXPECT_EQ(perPixel.second, 0xFF996633u);
  const auto perVertex = DrawLit(recordlit::kGroupVertexLitVS, 80, recordlit::kGroupVertexLitPS, 10 * 14, lights, map);
  EXPECT_EQ(perVertex.first, 0xFF333333u);
  EXPECT_EQ(perVertex.second, 0xFF996633u);
}

}  // namespace
