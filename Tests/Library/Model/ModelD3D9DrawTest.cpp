// Model set-up on the Direct3D 9 back end started on the record device: the
// render states, stages and constants a small model's mesh puts on the
// device (read back from a draw issued after the set-up), and the toon
// lighting on the processor against values worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "DxGraphicsDispatch.h"
#include "DxHandle.h"
#include "DxModel.h"
#include "DxModelD3D9.h"
#include "DxModelVertexBuffer.h"
#include "Library/D3D9Start/D3D9StartFixture.h"
#include "Windows/DxGraphicsD3D9Shader.h"

namespace {

using namespace GameLib;
using namespace standin;
namespace rec = standin::d3d9record;

// Graph handles the test gives its device textures.
enum : int { kWhite = 1, kBlack, kToonA, kToonB, kFirst, kSecond, kSphere, kVolume, kGraphs };

class ModelD3D9Draw : public d3d9starttest::D3D9StartFixture {
 protected:
  static inline ModelD3D9Draw* current = nullptr;
  IDirect3DTexture9* graphs_[kGraphs]{};

  ModelBaseHandleData base_;
  ModelBaseMaterial baseMaterial_;
  ModelBaseMesh baseMesh_;
  ModelBaseTexture baseTextures_[3];
  ModelTextureData textures_[3];
  ModelHandleData model_;
  ModelFrameData frame_;
  ModelMaterialData material_;
  ModelMeshData mesh_;

  void SetUp() override {
    D3D9StartFixture::SetUp();
    MV1_ResetCoreState();
    current = this;
    base_.textureCount = 3;
    base_.textures = baseTextures_;
    baseTextures_[0].graph = kFirst;
    baseTextures_[1].graph = kSecond;
    baseTextures_[2].graph = kSphere;
    for (int i = 0; i < 3; ++i) textures_[i].base = &baseTextures_[i];
    model_.base = &base_;
    model_.textures = textures_;
    frame_.model = &model_;
    material_.base = &baseMaterial_;
    material_.textureCount = 1;
    material_.firstTexture = 0;
    mesh_.frame = &frame_;
    mesh_.baseMesh = &baseMesh_;
    mesh_.material = &material_;
  }
  void TearDown() override {
    for (IDirect3DTexture9*& t : graphs_)
      if (t != nullptr) t->Release(), t = nullptr;
    MV1_D3D9_Seams = ModelD3D9SeamHooks{};
    MV1_ResetCoreState();
    current = nullptr;
    D3D9StartFixture::TearDown();
  }

  // Starts the back end and makes one small texture per graph handle.
  void Begin(bool tempRegister = true) {
    rec::Options options = rec::DefaultOptions();
    if (!tempRegister) options.caps.PrimitiveMiscCaps &= ~D3DPMISCCAPS_TSSARGTEMP;
    ASSERT_EQ(Start(options), 0);
    ASSERT_EQ(Graphics_D3D9_AfterStartup(), 0);
    for (int g = 1; g < kGraphs; ++g)
      ASSERT_EQ(D3D9Dev_CreateTextureDirect(4, 4, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &graphs_[g],
                                            nullptr),
                D3D_OK);
    MV1_Core.noTextureWhite = kWhite;
    MV1_Core.noTextureBlack = kBlack;
    MV1_Core.defaultToon[0] = kToonA;
    MV1_Core.defaultToon[1] = kToonB;
    MV1_D3D9_Seams.graphTexture = [](int g) -> IDirect3DBaseTexture9* {
      return g > 0 && g < kGraphs ? current->graphs_[g] : nullptr;
    };
    MV1_D3D9_Seams.maxLuminanceVolume = []() -> IDirect3DBaseTexture9* { return current->graphs_[kVolume]; };
  }

  const void* G(int graph) const { return graphs_[graph]; }
  // Fills a graph's texture with one colour.
  void Fill(int graph, DWORD argb) {
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(D3D9Tex_LockRect(graphs_[graph], 0, &locked, nullptr, D3DLOCK_DISCARD, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &argb, 4);
    D3D9Tex_UnlockRect(graphs_[graph], 0, 0);
  }
  // The back buffer's colour at (6, 6), inside the drawn triangle.
  static std::uint32_t DrawnPixel() {
    const std::vector<std::uint32_t> pixels = rec::ReadPixels(D3D9Device.backBuffer);
    return pixels.size() > 6 * 640 + 6 ? pixels[6 * 640 + 6] : 0;
  }
  static IDirect3DBaseTexture9* Graph(int graph) { return current->graphs_[graph]; }

  // One pre-transformed triangle; the states it was drawn with.
  rec::DrawState Draw() {
    struct Vertex {
      float x, y, z, rhw;
      DWORD diffuse, specular;
      float uv[3][2];
    } v[3] = {{4, 4, 0, 1, 0xFFFFFFFFu, 0, {}}, {20, 4, 0, 1, 0xFFFFFFFFu, 0, {}}, {4, 20, 0, 1, 0xFFFFFFFFu, 0, {}}};
    Graphics_D3D9_StateCache_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX3);
    D3D9Dev_BeginScene();
    EXPECT_EQ(D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Vertex)), D3D_OK);
    D3D9Dev_EndScene();
    return rec::GetRecord().draws.back().state;
  }

  // What a set of the shader-constant manager holds: set 0 the state
  // cache's, set 2 the model's own.
  static const float* VertexConst(int reg, int set = 0) {
    return reinterpret_cast<const float*>(D3D9ShaderConstants.values[0][set] + reg * 16);
  }
  static const float* PixelConst(int reg, int set = 0) {
    return reinterpret_cast<const float*>(D3D9ShaderConstants.values[3][set] + reg * 16);
  }
};

struct StageWant {
  int texture;  // graph handle, 0 none
  DWORD colorOp, colorArg1, colorArg2, alphaOp;
  int texCoord;
  bool toTemp;
};

void ExpectStages(const rec::DrawState& state, const StageWant* want, int count, const ModelD3D9Draw& f,
                  const char* what) {
  for (int s = 0; s < count; ++s) {
    const StageWant& w = want[s];
    const DWORD* st = state.stageStates[s];
    EXPECT_EQ(st[D3DTSS_COLOROP], w.colorOp) << what << " stage " << s;
    if (w.colorOp == D3DTOP_DISABLE) break;
    EXPECT_EQ(st[D3DTSS_COLORARG1], w.colorArg1) << what << " stage " << s;
    EXPECT_EQ(st[D3DTSS_COLORARG2], w.colorArg2) << what << " stage " << s;
    EXPECT_EQ(st[D3DTSS_ALPHAOP], w.alphaOp) << what << " stage " << s;
    if (w.texture != 0)
      EXPECT_EQ(st[D3DTSS_TEXCOORDINDEX], static_cast<DWORD>(w.texCoord)) << what << " stage " << s;
    EXPECT_EQ(st[D3DTSS_RESULTARG], w.toTemp ? D3DTA_TEMP : D3DTA_CURRENT) << what << " stage " << s;
    (void)f;
  }
}

TEST_F(ModelD3D9Draw, MaterialSetUpPutsColoursCullSpecularAndBlendOnTheDevice) {
  Begin();
  material_.diffuse[0] = 0.5f;
  material_.specular[2] = 0.25f;
  material_.power = 8.0f;
  material_.blendMode = 2;
  material_.blendParam = 128;
  material_.alphaTestMode = 5;
  material_.alphaTestRef = 16;
  baseMesh_.cullMode = 1;
  baseMesh_.vertexDiffuse = 1;
  ModelD3D9ShaderIndex index;
  ModelD3D9MaterialState state;
  int specular = -1;
  ASSERT_EQ(MV1_D3D9_SetupMeshMaterial(index, state, mesh_, false, &specular), 1);
  EXPECT_EQ(specular, 1);
  EXPECT_EQ(index.pixelShader, 1);  // the specular weight
  EXPECT_EQ(D3D9StateCache.material.Diffuse.r, 0.5f);
  EXPECT_EQ(D3D9StateCache.material.Specular.b, 0.25f);
  EXPECT_EQ(D3D9StateCache.material.Power, 8.0f);
  EXPECT_EQ(VertexConst(11)[0], 0.5f);  // the material reaches the shader constants too
  MV1_D3D9_SetupMeshTextures(model_, state, mesh_, false, true);

  const rec::DrawState d = Draw();
  EXPECT_EQ(d.renderStates[D3DRS_CULLMODE], D3DCULL_CCW);
  EXPECT_EQ(d.renderStates[D3DRS_SPECULARENABLE], 1u);
  EXPECT_EQ(d.renderStates[D3DRS_DIFFUSEMATERIALSOURCE], 1u);  // the vertex colours
  EXPECT_EQ(d.renderStates[D3DRS_ALPHABLENDENABLE], 1u);
  EXPECT_EQ(d.renderStates[D3DRS_SRCBLEND], D3DBLEND_SRCALPHA);
  EXPECT_EQ(d.renderStates[D3DRS_DESTBLEND], D3DBLEND_ONE);
  EXPECT_EQ(d.renderStates[D3DRS_BLENDOP], D3DBLENDOP_ADD);
  EXPECT_EQ(d.renderStates[D3DRS_ALPHATESTENABLE], 1u);
  EXPECT_EQ(d.renderStates[D3DRS_ALPHAFUNC], 5u);
  EXPECT_EQ(d.renderStates[D3DRS_ALPHAREF], 16u);
  EXPECT_EQ(d.renderStates[D3DRS_TEXTUREFACTOR], 0x80FFFFFFu);
  EXPECT_EQ(d.renderStates[D3DRS_SEPARATEALPHABLENDENABLE], 0u);

  // Drawing into a shadow map: no culling and no blending.
  ASSERT_EQ(MV1_D3D9_SetupMeshMaterial(index, state, mesh_, true, nullptr), 1);
  MV1_D3D9_SetupMeshTextures(model_, state, mesh_, false, true);
  const rec::DrawState shadow = Draw();
  EXPECT_EQ(shadow.renderStates[D3DRS_CULLMODE], D3DCULL_NONE);
  EXPECT_EQ(shadow.renderStates[D3DRS_ALPHABLENDENABLE], 0u);

  // A mesh that cannot be seen changes nothing.
  material_.diffuse[3] = 0.0f;
  rec::Clear();
  EXPECT_EQ(MV1_D3D9_SetupMeshMaterial(index, state, mesh_, false, nullptr), 0);
  EXPECT_TRUE(rec::GetRecord().calls.empty());
}

TEST_F(ModelD3D9Draw, FixedStagesOfPlainMaterials) {
  Begin();
  const DWORD T = D3DTA_TEXTURE, C = D3DTA_CURRENT, D = D3DTA_DIFFUSE, F = D3DTA_TFACTOR;
  const DWORD MOD = D3DTOP_MODULATE, SEL = D3DTOP_SELECTARG1, OFF = D3DTOP_DISABLE;
  struct Case {
    const char* what;
    int textures, multiBlend, blendMode, blendParam;
    StageWant stages[4];
  };
  const Case cases[] = {
      {"one texture, opaque", 1, 0, 1, 255, {{kFirst, MOD, T, D, MOD, 0, false}, {0, OFF, 0, 0, OFF, 0, false}}},
      {"no texture: the white graph",
       0,
       0,
       1,
       255,
       {{kWhite, MOD, T, D, MOD, 0, false}, {0, OFF, 0, 0, OFF, 0, false}}},
      {"second texture added, half opaque",
       2,
       1,
       1,
       128,
       {{kFirst, MOD, T, D, MOD, 0, false},
        {kSecond, D3DTOP_ADD, T, C, SEL, 1, false},
        {0, SEL, C, C, MOD, 0, false},
        {0, OFF, 0, 0, OFF, 0, false}}},
      {"second texture by its alpha",
       2,
       0,
       1,
       255,
       {{kFirst, MOD, T, D, MOD, 0, false},
        {kSecond, D3DTOP_BLENDTEXTUREALPHA, T, C, SEL, 1, false},
        {0, OFF, 0, 0, OFF, 0, false}}},
      {"second texture doubled", 2, 3, 1, 255, {{kFirst, MOD, T, D, MOD, 0, false}, {kSecond, D3DTOP_MODULATE2X, T, C, SEL, 1, false}}},
      {"multiply blend fades by the factor's alpha",
       1,
       0,
       11,
       64,
       {{kFirst, MOD, T, D, MOD, 0, false}, {0, D3DTOP_BLENDFACTORALPHA, C, F, SEL, 0, false}, {0, OFF, 0, 0, OFF, 0, false}}},
  };
  for (const Case& c : cases) {
    material_.textureCount = c.textures;
    material_.secondTexture = 1;
    material_.multiTextureBlend = c.multiBlend;
    material_.blendMode = c.blendMode;
    material_.blendParam = c.blendParam;
    ModelD3D9ShaderIndex index;
    ModelD3D9MaterialState state;
    ASSERT_EQ(MV1_D3D9_SetupMeshMaterial(index, state, mesh_, false, nullptr), 1) << c.what;
    MV1_D3D9_SetupMeshTextures(model_, state, mesh_, false, false);
    const rec::DrawState d = Draw();
    // Stages 0-3 take the frame's texture transform, identity here.
    EXPECT_EQ(D3D9StateCache.texTransformOn[3], 1) << c.what;
    EXPECT_EQ(D3D9StateCache.texTransform[0].m[0][0], 1.0f) << c.what;
    int count = 0;
    while (count < 4 && c.stages[count].colorOp != 0) ++count;
    ExpectStages(d, c.stages, count, *this, c.what);
    for (int s = 0; s < count; ++s)
      if (c.stages[s].texture != 0) EXPECT_EQ(d.textures[s], G(c.stages[s].texture)) << c.what << " stage " << s;
  }
}

TEST_F(ModelD3D9Draw, ToonGradationStagesWithAndWithoutTheTemporaryRegister) {
  const DWORD T = D3DTA_TEXTURE, C = D3DTA_CURRENT, D = D3DTA_DIFFUSE, S = D3DTA_SPECULAR, TMP = D3DTA_TEMP;
  const DWORD MOD = D3DTOP_MODULATE, SEL = D3DTOP_SELECTARG1, OFF = D3DTOP_DISABLE;
  for (const bool temp : {true, false}) {
    SCOPED_TRACE(temp ? "temporary register" : "no temporary register");
    if (!temp) {
      TearDown();
      SetUp();
    }
    Begin(temp);
    GraphicsSystemFlags.shadersAvailable = 0;  // the fixed-function road
    baseMaterial_.type = 1;
    material_.diffuseGradTexture = -1;
    material_.specularGradTexture = -2;
    material_.specularGradBlend = 1;
    ModelD3D9ShaderIndex index;
    ModelD3D9MaterialState state;
    ASSERT_EQ(MV1_D3D9_SetupMeshMaterial(index, state, mesh_, false, nullptr), 1);
    MV1_D3D9_SetupMeshTextures(model_, state, mesh_, false, false);
    const rec::DrawState d = Draw();
    // Without shaders the toon colours come from the lit vertices.
    EXPECT_EQ(d.renderStates[D3DRS_LIGHTING], 0u);
    EXPECT_EQ(d.renderStates[D3DRS_DIFFUSEMATERIALSOURCE], 1u);
    EXPECT_EQ(d.renderStates[D3DRS_SPECULARMATERIALSOURCE], 2u);
    if (temp) {
      const StageWant want[] = {{kFirst, MOD, T, D, MOD, 0, false},
                                {kToonA, D3DTOP_BLENDTEXTUREALPHA, T, C, SEL, 1, true},
                                {kToonB, MOD, T, S, SEL, 2, false},
                                {0, D3DTOP_ADD, C, TMP, SEL, 0, false},
                                {0, OFF, 0, 0, OFF, 0, false}};
      ExpectStages(d, want, 5, *this, "toon 1");
      EXPECT_EQ(d.textures[2], G(kToonB));
    } else {
      // The specular gradation adds straight onto the colour; blend type 1
      // without the register takes the default graph of the index.
      const StageWant want[] = {{kFirst, MOD, T, D, MOD, 0, false},
                                {kToonA, D3DTOP_BLENDTEXTUREALPHA, T, C, SEL, 1, false},
                                {kToonB, D3DTOP_ADD, T, C, SEL, 2, false},
                                {0, OFF, 0, 0, OFF, 0, false}};
      ExpectStages(d, want, 4, *this, "toon 1");
      EXPECT_EQ(d.textures[2], G(kToonB));
    }
    EXPECT_EQ(d.textures[1], G(kToonA));
  }
}

TEST_F(ModelD3D9Draw, SphereMapWithoutImageLeavesTheColourAlone) {
  Begin();
  baseMaterial_.type = 2;
  material_.sphereMapTexture = 2;
  baseTextures_[2].noImage = 1;
  material_.diffuseGradTexture = 1;  // a model texture as the gradation
  struct Case {
    int mode;
    DWORD op;
    int texture;
  };
  // Multiplying by white and adding black both keep the colour.
  for (const Case& c : {Case{2, D3DTOP_MODULATE, kWhite}, Case{1, D3DTOP_ADD, kBlack}}) {
    material_.sphereMode = c.mode;
    ModelD3D9ShaderIndex index;
    ModelD3D9MaterialState state;
    ASSERT_EQ(MV1_D3D9_SetupMeshMaterial(index, state, mesh_, false, nullptr), 1);
    MV1_D3D9_SetupMeshTextures(model_, state, mesh_, false, false);
    const rec::DrawState d = Draw();
    EXPECT_EQ(d.stageStates[1][D3DTSS_COLOROP], c.op) << c.mode;
    EXPECT_EQ(d.stageStates[1][D3DTSS_TEXCOORDINDEX], 2u) << c.mode;
    EXPECT_EQ(d.textures[1], G(c.texture)) << c.mode;
    EXPECT_EQ(d.textures[2], G(kSecond)) << "the gradation stage follows";
    EXPECT_EQ(d.stageStates[3][D3DTSS_COLOROP], D3DTOP_ADD) << "the vertex specular is added";
    EXPECT_EQ(d.stageStates[3][D3DTSS_COLORARG1], D3DTA_SPECULAR);
  }
}

TEST_F(ModelD3D9Draw, SphereMapWithoutImageDrawsTheSamePixels) {
  Begin();
  GraphicsSystemFlags.shadersAvailable = 0;
  Fill(kWhite, 0xFFFFFFFFu);
  Fill(kBlack, 0xFF000000u);
  Fill(kFirst, 0xFF8040C0u);
  Fill(kSecond, 0x80FFFFFFu);  // the gradation: white, half alpha
  baseMaterial_.type = 2;
  baseTextures_[2].noImage = 1;
  material_.diffuseGradTexture = 1;
  material_.blendMode = 14;  // the colour replaces the target
  material_.alphaTestMode = 8;
  auto drawWith = [&](int sphereTexture, int sphereMode) {
    material_.sphereMapTexture = sphereTexture;
    material_.sphereMode = sphereMode;
    ModelD3D9ShaderIndex index;
    ModelD3D9MaterialState state;
    EXPECT_EQ(MV1_D3D9_SetupMeshMaterial(index, state, mesh_, false, nullptr), 1);
    MV1_D3D9_SetupMeshTextures(model_, state, mesh_, false, false);
    Draw();
    EXPECT_GT(rec::GetRecord().draws.back().pixelsWritten, 0u);
    return DrawnPixel();
  };
  const std::uint32_t plain = drawWith(-1, 0);
  EXPECT_NE(plain & 0x00FFFFFFu, 0u) << "the first texture shows";
  EXPECT_EQ(drawWith(2, 2), plain);
  EXPECT_EQ(drawWith(2, 1), plain);
  // A sphere texture with an image does change the colour.
  baseTextures_[2].noImage = 0;
  Fill(kSphere, 0xFF000000u);
  EXPECT_NE(drawWith(2, 2), plain);
}

TEST_F(ModelD3D9Draw, ShaderPathBindsTexturesAndWritesConstants) {
  Begin();
  baseMaterial_.type = 1;
  material_.textureCount = 2;
  material_.secondTexture = 1;
  material_.outlineColor[0] = 0.25f;
  material_.outlineColor[3] = 1.0f;
  material_.outlineWidth = 0.5f;
  textures_[0].scaleU = 2.0f;
  textures_[0].scaleV = 0.5f;
  frame_.textureMatrixSet = 1;
  frame_.textureMatrix = Matrix4x4F{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.25f, 0.75f, 0, 1}}};
  textures_[0].addressU = D3DTADDRESS_CLAMP;
  textures_[0].filterMode = 0;
  GraphicsDrawState.shadowMapCount = 2;
  GraphicsDrawState.shadowMapSlots[0] = 40;
  GraphicsDrawState.shadowMapSlots[1] = 41;
  MV1_D3D9_Seams.shadowMapTexture = [](int handle) -> IDirect3DBaseTexture9* {
    return handle == 41 ? Graph(kSphere) : nullptr;
  };
  // Sets 0 and 2 on, as the model draw switches them.
  ASSERT_EQ(Graphics_D3D9_ShaderConst_SetLayers(&D3D9ShaderConstants, 5), 0);
  ModelD3D9MaterialState state;
  MV1_D3D9_SetupMeshTextures(model_, state, mesh_, true, false);
  // Shadow maps sit past the eight stages the draw record holds.
  EXPECT_EQ(D3D9StateCache.stage[8].texture, nullptr);
  EXPECT_EQ(D3D9StateCache.stage[9].texture, graphs_[kSphere]);
  EXPECT_EQ(D3D9StateCache.addressU[9], static_cast<int>(D3DTADDRESS_CLAMP));
  const rec::DrawState d = Draw();
  EXPECT_EQ(d.textures[0], G(kFirst));
  EXPECT_EQ(d.textures[2], G(kWhite));  // no specular map: white for toon
  EXPECT_EQ(d.textures[3], G(kToonA));  // unset gradations take the default graphs
  EXPECT_EQ(d.textures[4], G(kToonA));
  EXPECT_EQ(d.textures[6], G(kVolume));
  EXPECT_EQ(d.textures[7], G(kSecond));
  EXPECT_EQ(d.samplerStates[0][D3DSAMP_ADDRESSU], D3DTADDRESS_CLAMP);
  EXPECT_EQ(d.samplerStates[0][D3DSAMP_ADDRESSV], D3DTADDRESS_WRAP);
  EXPECT_EQ(d.samplerStates[0][D3DSAMP_MINFILTER], D3DTEXF_POINT);
  EXPECT_EQ(d.samplerStates[6][D3DSAMP_ADDRESSU], D3DTADDRESS_CLAMP);
  EXPECT_EQ(d.samplerStates[6][D3DSAMP_MAGFILTER], D3DTEXF_LINEAR);
  // Texture transform rows: u scaled by 2, v by 0.5; the frame's offsets
  // stay as they are.
  EXPECT_EQ(VertexConst(88, 2)[0], 2.0f);
  EXPECT_EQ(VertexConst(88, 2)[1], 0.0f);
  EXPECT_EQ(VertexConst(88, 2)[3], 0.25f);
  EXPECT_EQ(VertexConst(89, 2)[1], 0.5f);
  EXPECT_EQ(VertexConst(89, 2)[3], 0.75f);
  // Outline colour and the reciprocal width for the pixel shader.
  EXPECT_EQ(PixelConst(6, 2)[0], 0.25f);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(PixelConst(7, 2)[i], 2.0f);
  const std::vector<float>& pixel = rec::GetRecord().floatConstants[1];
  ASSERT_GE(pixel.size(), 8u * 4);
  EXPECT_EQ(pixel[7 * 4 + 3], 2.0f) << "the constants reached the device";
}

TEST_F(ModelD3D9Draw, OutlineMaterialAndStages) {
  Begin();
  material_.outlineColor[0] = 1.0f;
  material_.outlineColor[1] = 0.5f;
  material_.outlineColor[3] = 0.0f;
  material_.blendMode = 2;
  material_.specular[0] = 1.0f;
  ModelD3D9MaterialState state;
  EXPECT_EQ(MV1_D3D9_SetupOutlineMaterial(state, mesh_, 0.75f), 0);
  MV1_D3D9_SetupOutlineTextures(model_, state, mesh_, false);
  const rec::DrawState d = Draw();
  EXPECT_EQ(D3D9StateCache.material.Diffuse.g, 0.5f);
  EXPECT_EQ(D3D9StateCache.material.Diffuse.a, 1.0f);
  EXPECT_EQ(D3D9StateCache.material.Specular.r, 0.0f);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(VertexConst(42, 2)[i], 0.75f);
  EXPECT_EQ(d.renderStates[D3DRS_CULLMODE], D3DCULL_CW);  // front faces
  EXPECT_EQ(d.renderStates[D3DRS_LIGHTING], 0u);
  EXPECT_EQ(d.renderStates[D3DRS_SPECULARENABLE], 0u);
  EXPECT_EQ(d.renderStates[D3DRS_SRCBLEND], D3DBLEND_SRCALPHA);
  EXPECT_EQ(d.renderStates[D3DRS_DESTBLEND], D3DBLEND_ONE);
  EXPECT_EQ(d.textures[0], G(kWhite));
  EXPECT_EQ(d.stageStates[0][D3DTSS_COLOROP], D3DTOP_MODULATE);
  EXPECT_EQ(d.stageStates[1][D3DTSS_COLOROP], D3DTOP_DISABLE);
}

// One vertex lit on the processor; the lit copy's colours and coordinates.
struct LitVertex {
  std::uint32_t diffuse, specular;
  float set1[2], set2[2];
};

LitVertex ReadLit(const ModelTriangleList& list) {
  const auto* at = static_cast<const std::uint8_t*>(list.litVertices);
  LitVertex out{};
  std::memcpy(&out.diffuse, at + 24, 4);
  std::memcpy(&out.specular, at + 28, 4);
  std::memcpy(out.set1, at + 48, 8);
  std::memcpy(out.set2, at + 64, 8);
  return out;
}

TEST_F(ModelD3D9Draw, ToonLightingOnTheProcessorByHand) {
  Begin();
  GraphicsDrawState.view = Matrix4x4D{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  ModelSourceVertex vertex;
  ModelTriangleList list;
  list.mesh = &baseMesh_;
  list.vertexCount = 1;
  list.vertices = &vertex;
  baseMesh_.material = &baseMaterial_;
  baseMesh_.uvSetCount = 1;

  // Type 1: a directional light straight onto the normal. Material diffuse
  // (1, 0.5, 0.25) is bytes (255, 127.5, 63.75); the lit colour (0.5, 0.25,
  // 0.5) splits into hue (1, 0.5, 1) and gradation coordinate 0.5:
  // red 255, green 63.75 -> 63, blue 63.75 -> 63.
  // The eye (the origin), the vertex at z = 2 and the light all line up,
  // so the half-way vector is the normal: the specular colour (0.5, 0.5,
  // 0.25) splits into (1, 1, 0.5) over white bytes and coordinate 0.5.
  baseMaterial_.type = 1;
  vertex.position[2] = 2.0f;
  vertex.normal[2] = -1.0f;
  D3DMATERIAL9 m{};
  m.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
  m.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
  m.Power = 4.0f;
  ASSERT_EQ(Graphics_D3D9_StateCache_SetMaterialParam(m, nullptr), 0);
  D3DLIGHT9 sun{};
  sun.Type = D3DLIGHT_DIRECTIONAL;
  sun.Direction = {0, 0, 1};
  sun.Diffuse = {0.5f, 0.25f, 0.5f, 1.0f};
  sun.Specular = {0.5f, 0.5f, 0.25f, 1.0f};
  ASSERT_EQ(Graphics_D3D9_StateCache_SetLight(0, sun), 0);
  ASSERT_EQ(Graphics_D3D9_StateCache_SetLightEnable(0, 1), 0);
  ASSERT_TRUE(MV1_D3D9_BuildLitVertexCopy(list));
  MV1_D3D9_LightToonVertices(list, true, nullptr, false);
  LitVertex lit = ReadLit(list);
  EXPECT_EQ(lit.diffuse, 0xFFFF3F3Fu);
  EXPECT_EQ(lit.set1[0], 0.5f);
  EXPECT_EQ(lit.set1[1], 0.5f);
  EXPECT_EQ(lit.specular, 0xFFFFFF7Fu);
  EXPECT_EQ(lit.set2[0], 0.5f);
  MV1_ReleaseTriangleListBuffers(&list);
  m.Specular = {0, 0, 0, 0};

  // Type 2: a spot light at the origin looking along +z, the vertex at
  // distance 1 where the cone's cosine is 0.7. Spot factor (0.7 - 0.6) /
  // (0.8 - 0.6) = 0.5, attenuation 1 / (1 + 1 x 1^2) = 0.5: weight 0.25.
  // The colour takes the light without N.L: 255 x 0.25 = 63.75 -> 63; the
  // scalar takes N.L = 0.7 (normal -z): 0.175.
  baseMaterial_.type = 2;
  ASSERT_EQ(Graphics_D3D9_StateCache_SetLightEnable(0, 0), 0);
  m.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  ASSERT_EQ(Graphics_D3D9_StateCache_SetMaterialParam(m, nullptr), 0);
  D3DLIGHT9 spot{};
  spot.Type = D3DLIGHT_SPOT;
  spot.Direction = {0, 0, 1};
  spot.Diffuse = {1, 1, 1, 1};
  spot.Range = 10.0f;
  spot.Attenuation0 = 1.0f;
  spot.Attenuation2 = 1.0f;
  spot.Theta = 2.0f * std::acos(0.8f);
  spot.Phi = 2.0f * std::acos(0.6f);
  ASSERT_EQ(Graphics_D3D9_StateCache_SetLight(1, spot), 0);
  ASSERT_EQ(Graphics_D3D9_StateCache_SetLightEnable(1, 1), 0);
  vertex.position[0] = std::sqrt(0.51f);
  vertex.position[2] = 0.7f;
  vertex.specular = 0;
  ASSERT_TRUE(MV1_D3D9_BuildLitVertexCopy(list));
  MV1_D3D9_LightToonVertices(list, true, nullptr, true);
  lit = ReadLit(list);
  EXPECT_EQ(lit.diffuse, 0xFF3F3F3Fu);
  // Cone, attenuation and N.L are each rounded in single precision: the
  // scalar comes within gtest's four units in the last place of 0.175
  // (three measured).
  EXPECT_FLOAT_EQ(lit.set1[0], 0.175f);
  // Sphere coordinates of normal (0, 0, -1) under the identity view.
  EXPECT_EQ(lit.set2[0], 0.5f);
  EXPECT_EQ(lit.set2[1], 0.5f);

  // A world matrix moving the vertex out of the cone leaves it unlit.
  Matrix4x4F away{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 0, 0, 1}}};
  MV1_D3D9_LightToonVertices(list, true, &away, false);
  lit = ReadLit(list);
  EXPECT_EQ(lit.diffuse & 0x00FFFFFFu, 0u);
  EXPECT_EQ(lit.diffuse >> 24, 0xFFu) << "alpha stays";
  MV1_ReleaseTriangleListBuffers(&list);
}

// A mesh without UV sets still gets room for the two sets the toon
// lighting writes: each entry is as long as a one-set mesh's, and lighting
// the last vertex writes nothing past the copy.
TEST_F(ModelD3D9Draw, ToonLightingOfAMeshWithoutUvSetsStaysInsideTheCopy) {
  Begin();
  GraphicsDrawState.view = Matrix4x4D{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  ModelSourceVertex vertices[2];
  for (ModelSourceVertex& v : vertices) {
    v.position[2] = 2.0f;
    v.normal[2] = -1.0f;
  }
  vertices[1].position[0] = 0.5f;
  ModelTriangleList list;
  list.mesh = &baseMesh_;
  list.vertexCount = 2;
  list.vertices = vertices;
  baseMesh_.material = &baseMaterial_;
  baseMesh_.uvSetCount = 0;
  baseMaterial_.type = 1;
  D3DMATERIAL9 m{};
  m.Diffuse = {1, 1, 1, 1};
  m.Specular = {1, 1, 1, 1};
  m.Power = 0.0f;  // the highlight is full wherever the light falls
  ASSERT_EQ(Graphics_D3D9_StateCache_SetMaterialParam(m, nullptr), 0);
  D3DLIGHT9 sun{};
  sun.Type = D3DLIGHT_DIRECTIONAL;
  sun.Direction = {0, 0, 1};
  sun.Diffuse = {0.5f, 0.5f, 0.5f, 1};
  sun.Specular = {0.25f, 0.25f, 0.25f, 1};
  ASSERT_EQ(Graphics_D3D9_StateCache_SetLight(0, sun), 0);
  ASSERT_EQ(Graphics_D3D9_StateCache_SetLightEnable(0, 1), 0);
  ASSERT_TRUE(MV1_D3D9_BuildLitVertexCopy(list));
  ASSERT_EQ(MV1_D3D9_LitVertexStride(list), 80);
  MV1_D3D9_LightToonVertices(list, true, nullptr, false);
  const auto* bytes = static_cast<const std::uint8_t*>(list.litVertices);
  for (int v = 0; v < 2; ++v) {
    float position[3], set2[2];
    std::memcpy(position, bytes + 80 * v, 12);
    std::memcpy(set2, bytes + 80 * v + 64, 8);
    EXPECT_EQ(position[0], vertices[v].position[0]) << v;
    EXPECT_EQ(set2[0], 0.25f) << v;
  }
  MV1_ReleaseTriangleListBuffers(&list);
}

TEST_F(ModelD3D9Draw, ModelBuffersOnTheStartedDeviceAreGoneAfterShutDown) {
  Begin();
  Handle_ResetForTests();
  GraphicsApiSelector = 1;
  GraphicsSystemFlags.deviceInUse = 1;
  ASSERT_EQ(MV1_Startup(), 0);
  ModelSourceVertex vertices[3];
  const std::uint16_t triangle[3] = {0, 1, 2};
  ModelTriangleList list;
  baseMesh_.uvSetCount = 1;
  list.mesh = &baseMesh_;
  list.vertexCount = 3;
  list.indexCount = 3;
  list.vertices = vertices;
  list.indices = triangle;
  const int handle = Handle_Add(HandleType_ModelBase, 0, -1);
  ModelBaseHandleData* base = MV1_GetModelBase(handle);
  ASSERT_NE(base, nullptr);
  base->useCount = 1;
  base->triangleListCount = 1;
  base->triangleLists = &list;
  const std::int64_t before = rec::LiveObjects();
  ASSERT_EQ(MV1_SetupBaseVertexBuffers(handle, 0), 0);
  EXPECT_EQ(rec::LiveObjects(), before + 2) << "one vertex and one index buffer";
  EXPECT_EQ(MV1_Shutdown(), 0);
  EXPECT_EQ(rec::LiveObjects(), before);
  Handle_ResetForTests();
}

}  // namespace
