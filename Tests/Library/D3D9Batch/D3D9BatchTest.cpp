// Direct3D 9 draw preparation and vertex batch on the record device: the
// stage-program path drawing hand-worked pixels, the choice between a base
// shader and a stage program, where the batch is flushed, and the
// half-pixel shift of 2-D corners.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Library/D3D9Start/D3D9StartFixture.h"

namespace d3d9starttest {
namespace {

using namespace GameLib;
using namespace standin;

constexpr std::uint32_t kDest = 0xFF102040u;  // what the back buffer is cleared to

// A draw with the image's transparency, pixel-aligned, 2-D depth settings.
constexpr std::uint32_t kGraph = 0x8000u | 0x1u | 0x2u | 0x800u;

class D3D9BatchTest : public D3D9StartFixture {
 protected:
  std::vector<IDirect3DTexture9*> textures_;
  std::vector<IDirect3DPixelShader9*> shaders_;

  void SetUp() override {
    GraphicsDrawState = GraphicsDrawStateRecord{};
    ShaderSelection = ShaderSelectionRecord{};
    D3D9StartFixture::SetUp();
    ASSERT_EQ(Start(), 0);
    // The base shaders' tokens run no pixels on the record device, so the
    // pixel checks draw through the stage programs; the shader-path cases
    // hand in shaders of their own.
    D3D9DrawSeams.untexturedPixelShader = nullptr;
    D3D9DrawSeams.texturedPixelShader = nullptr;
    // As after the whole graphics start-up: the device holds what the
    // mirror says.
    Graphics_D3D9_ReapplyAllStates();
    GraphicsDrawState.tint = 0xFFFFFF;
    GraphicsDrawState.samplingMode = 0;
    Clear();
    rec::Clear();
  }
  void TearDown() override {
    Graphics_D3D9_Batch_SetTexture(nullptr);
    Graphics_D3D9_Batch_SetBlendTexture(nullptr, 0, 0);
    for (IDirect3DTexture9* t : textures_) t->Release();
    for (IDirect3DPixelShader9* s : shaders_) s->Release();
    D3D9StartFixture::TearDown();
    GraphicsDrawState = GraphicsDrawStateRecord{};
    ShaderSelection = ShaderSelectionRecord{};
    GraphicsSystemFlags.shadersAvailable = 0;
  }

  static void Clear() { D3D9Dev_Clear(0, nullptr, D3DCLEAR_TARGET, kDest, 1.0f, 0); }

  // A dynamic A8R8G8B8 texture of `w` x `h` texels given row after row.
  IDirect3DTexture9* Texture(int w, int h, const std::vector<std::uint32_t>& texels) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(D3D9Dev_CreateTexture(w, h, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr, 0),
              D3D_OK);
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < h; ++y)
      std::memcpy(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch, &texels[static_cast<std::size_t>(y) * w],
                  static_cast<std::size_t>(w) * 4);
    t->UnlockRect(0);
    textures_.push_back(t);
    return t;
  }

  IDirect3DPixelShader9* PixelShader(UINT index) {
    const std::vector<DWORD> token = rec::MakeShaderToken(1, 77, index, 2, 0);
    IDirect3DPixelShader9* s = nullptr;
    EXPECT_EQ(D3D9Dev_CreatePixelShader(token.data(), &s, 0), D3D_OK);
    shaders_.push_back(s);
    return s;
  }

  // Prepares with `flags`, draws the rectangle and flushes.
  static void Draw(std::uint32_t flags, float x1, float y1, float x2, float y2, D3DCOLOR colour = 0xFFFFFFFFu) {
    Graphics_D3D9_PrepareDraw(flags);
    ASSERT_EQ(Graphics_D3D9_Batch_PutRect2D(x1, y1, x2, y2, 0.0f, 0.0f, 1.0f, 1.0f, colour), 0);
    ASSERT_EQ(Graphics_D3D9_FlushVertices(0), 0);
  }

  static std::vector<std::uint32_t> Screen() { return rec::ReadPixels(D3D9Device.backBuffer); }
  static std::uint32_t At(const std::vector<std::uint32_t>& px, int x, int y) {
    return px[static_cast<std::size_t>(y) * 640 + x] & 0xFFFFFFu;
  }
};

// Colours match when every channel is within `tolerance`.
::testing::AssertionResult Near(std::uint32_t got, std::uint32_t want, int tolerance = 0) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int g = static_cast<int>((got >> shift) & 0xFF), w = static_cast<int>((want >> shift) & 0xFF);
    if (std::abs(g - w) > tolerance) return ::testing::AssertionFailure() << std::hex << got << " != " << want;
  }
  return ::testing::AssertionSuccess();
}

// A 2 x 2 image: opaque red, half-transparent green, transparent blue,
// opaque white; drawn 1:1 at the origin with point sampling.
TEST_F(D3D9BatchTest, StageProgramsDrawTheHandWorkedPixels) {
  IDirect3DTexture9* image = Texture(2, 2, {0xFFFF0000u, 0x8000FF00u, 0x000000FFu, 0xFFFFFFFFu});
  struct Case {
    const char* what;
    int mode;
    std::uint32_t flags;
    std::uint32_t red, green, blue, white;
  };
  // Destination r g b = 0x10 0x20 0x40. Green's alpha is 128/255; the
  // device rounds each mix to the nearest level (green 0x20 + 0xDF x
  // 128/255 = 143.9 gives 0x90).
  const Case cases[] = {
      // Alpha channel in mode 0: alpha row, transparent texels fail the test.
      {"alpha blend", 0, kGraph | 0x10000u, 0xFF0000u, 0x089020u, 0x102040u, 0xFFFFFFu},
      // Only the alpha-test flag: no blending, alpha above 16 passes whole.
      {"alpha test", 0, kGraph | 0x20000u, 0xFF0000u, 0x00FF00u, 0x102040u, 0xFFFFFFu},
      // Add: destination + source x alpha.
      {"add", 2, kGraph | 0x10000u, 0xFF2040u, 0x10A040u, 0x102040u, 0xFFFFFFu},
      // Multiply: the alpha moves the multiplier toward white, so the
      // transparent texel leaves the destination as it was.
      {"multiply", 4, kGraph | 0x10000u, 0x100000u, 0x082020u, 0x102040u, 0x102040u},
      // No image-alpha flags: the image is copied as it is.
      {"opaque copy", 0, kGraph, 0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    GraphicsDrawState.blendMode = c.mode;
    Graphics_D3D9_Batch_SetTexture(image);
    Draw(c.flags, 0, 0, 2, 2);
    EXPECT_FALSE(D3D9DrawSetting.shaderPath);
    const auto px = Screen();
    EXPECT_TRUE(Near(At(px, 0, 0), c.red));
    EXPECT_TRUE(Near(At(px, 1, 0), c.green));
    EXPECT_TRUE(Near(At(px, 0, 1), c.blue));
    EXPECT_TRUE(Near(At(px, 1, 1), c.white));
    EXPECT_EQ(At(px, 2, 0), 0x102040u) << "drawn outside the rectangle";
  }
}

// Under a white tint an image is drawn as it is, unless the font code marks
// a text draw: then the stage program multiplies by the vertex colour.
TEST_F(D3D9BatchTest, TextDrawingMultipliesByTheVertexColourUnderAWhiteTint) {
  IDirect3DTexture9* image = Texture(1, 1, {0xFFFFFFFFu});
  GraphicsDrawState.blendMode = 0;
  for (const int text : {0, 1, 0}) {
    SCOPED_TRACE(text);
    GraphicsDrawState.textDrawing = text;
    Graphics_D3D9_Batch_SetTexture(image);
    Draw(kGraph, 1, 1, 2, 2, 0xFF336699u);
    EXPECT_EQ(At(Screen(), 1, 1), text != 0 ? 0x336699u : 0xFFFFFFu);
  }
  GraphicsDrawState.textDrawing = 0;
}

TEST_F(D3D9BatchTest, UntexturedDrawTakesTheVertexColour) {
  GraphicsDrawState.blendMode = 0;
  Graphics_D3D9_Batch_SetTexture(nullptr);
  Draw(0x800u, 1, 1, 3, 2, 0xFF336699u);
  const auto px = Screen();
  EXPECT_EQ(At(px, 1, 1), 0x336699u);
  EXPECT_EQ(At(px, 2, 1), 0x336699u);
  EXPECT_EQ(At(px, 0, 1), 0x102040u);
  EXPECT_EQ(At(px, 1, 2), 0x102040u);
  ASSERT_FALSE(rec::GetRecord().draws.empty());
  EXPECT_EQ(rec::GetRecord().draws.back().state.fvf, 0x44u);
  EXPECT_EQ(rec::GetRecord().draws.back().stride, 20u);
}

// Untextured draws take one stage program per shader kind of the row; the
// kinds that scale by four read the white texture.
TEST_F(D3D9BatchTest, UntexturedKindsDrawTheirColour) {
  static IDirect3DBaseTexture9* white = nullptr;
  white = Texture(1, 1, {0xFFFFFFFFu});
  D3D9DrawSeams.whiteTexture = [] { return white; };
  Graphics_D3D9_Batch_SetTexture(nullptr);
  struct Case {
    const char* what;
    int mode;
    D3DCOLOR vertex;
    std::uint32_t want;
  };
  // Destination r g b = 0x10 0x20 0x40.
  const Case cases[] = {
      // Mode 10 (kind 2): the complement of the vertex colour, alpha-blended.
      {"inverted", 10, 0xFF804020u, 0x7FBFDFu},
      // Mode 12 (kind 3): colour x 4 through the white texture.
      {"times four", 12, 0xFF201008u, 0x804020u},
      // Mode 17 (kind 4): colour x alpha, then one / inverse source alpha:
      // 128 + 16 x 127/255, 64 + 32 x 127/255, 32 + 64 x 127/255.
      {"premultiplied", 17, 0x80FF8040u, 0x885040u},
      // Mode 2 (kind 0): plain add.
      {"add", 2, 0xFF102030u, 0x204070u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    GraphicsDrawState.blendMode = c.mode;
    Draw(0x800u, 0, 0, 1, 1, c.vertex);
    EXPECT_TRUE(Near(At(Screen(), 0, 0), c.want));
    EXPECT_EQ(D3D9VertexBatch.textureKind, 0);
  }

  // Subtraction on a device that can only add: a white box in mode 3
  // inverts the destination, the first pass of the front end's emulation.
  D3D9Device.blendOperations = 0;
  Clear();
  GraphicsDrawState.blendMode = 3;
  Draw(0x800u, 0, 0, 1, 1, 0xFFFFFFFFu);
  EXPECT_EQ(D3D9DrawSetting.row, 3);
  EXPECT_TRUE(Near(At(Screen(), 0, 0), 0xEFDFBFu));
}

// Blend-graph draws: opaque red image over a blend texture whose alpha
// falls from left to right.
TEST_F(D3D9BatchTest, BlendGraphKindsDrawTheirArithmetic) {
  IDirect3DTexture9* image = Texture(4, 1, {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u});
  IDirect3DTexture9* blend = Texture(4, 1, {0xFF0000FFu, 0x800000FFu, 0x200000FFu, 0x000000FFu});
  GraphicsDrawState.blendMode = 0;
  Graphics_D3D9_Batch_SetTexture(image);
  Graphics_D3D9_Batch_SetBlendTexture(blend, 4, 1);

  // Cross-fade at ratio 128: the stage weighs the blend texture by the
  // ratio, blend texture x 128/255 + image x 127/255, whatever the blend
  // texture's alpha.
  const int ratio[1] = {128};
  Graphics_D3D9_Batch_SetBlendGraphMode(0, ratio);
  Draw(kGraph, 0, 0, 4, 1);
  auto px = Screen();
  EXPECT_TRUE(Near(At(px, 0, 0), 0x7F0080u));
  EXPECT_TRUE(Near(At(px, 3, 0), 0x7F0080u));
  EXPECT_EQ(D3D9VertexBatch.textureKind, 2);
  EXPECT_EQ(rec::GetRecord().draws.back().stride, 40u);
  EXPECT_FALSE(rec::GetRecord().draws.back().state.pixelShaderBound);

  // Border, range 1: alpha test "greater or equal" against the parameter
  // (0x20 = 32 passes, 0 does not), no blending.
  Clear();
  const int hard[2] = {32, 1};
  Graphics_D3D9_Batch_SetBlendGraphMode(1, hard);
  Draw(kGraph, 0, 0, 4, 1);
  px = Screen();
  EXPECT_EQ(At(px, 0, 0), 0xFF0000u);
  EXPECT_EQ(At(px, 1, 0), 0xFF0000u);
  EXPECT_EQ(At(px, 2, 0), 0xFF0000u);
  EXPECT_EQ(At(px, 3, 0), 0x102040u);

  // Border, parameter 64, range 64: T = 64 x 1280 / 255 = 321, O = 959 <
  // 1024, so the offset is -(255 - 959 x 255 / 1024) = -17 and the
  // multiplier 4, two stages that double the fade: alpha = (b - 17) x 4.
  // b = 255 and 128 saturate, b = 32 gives 60, b = 0 gives 0.
  Clear();
  const int soft[2] = {64, 64};
  Graphics_D3D9_Batch_SetBlendGraphMode(1, soft);
  Draw(kGraph, 0, 0, 4, 1);
  const auto& state = rec::GetRecord().draws.back().state;
  EXPECT_EQ(state.renderStates[D3DRS_TEXTUREFACTOR], 0x11FFFFFFu);
  EXPECT_EQ(state.stageStates[0][D3DTSS_ALPHAOP], D3DTOP_SUBTRACT);
  EXPECT_EQ(state.stageStates[1][D3DTSS_ALPHAOP], D3DTOP_ADD);
  EXPECT_EQ(state.stageStates[2][D3DTSS_ALPHAOP], D3DTOP_ADD);
  px = Screen();
  EXPECT_TRUE(Near(At(px, 0, 0), 0xFF0000u));
  EXPECT_TRUE(Near(At(px, 1, 0), 0xFF0000u));
  // 60/255 of red over the destination: 255 x 60/255 + 16 x 195/255 = 72.
  EXPECT_TRUE(Near(At(px, 2, 0), 0x481831u));
  EXPECT_TRUE(Near(At(px, 3, 0), 0x102040u));

  // Parameter 255 hides everything: the batch is emptied without a draw.
  rec::Clear();
  const int hidden[2] = {255, 64};
  Graphics_D3D9_Batch_SetBlendGraphMode(1, hidden);
  Draw(kGraph, 0, 0, 4, 1);
  for (const std::string& call : rec::GetRecord().calls) EXPECT_EQ(call.rfind("DrawPrimitiveUP", 0), std::string::npos);
  EXPECT_EQ(D3D9VertexBatch.count, 0);
}

// The border offset and multiplier for each range band, worked by hand
// from the integer arithmetic: the multiplier is that many stages adding
// the fade to itself, ahead of the image's stage.
TEST_F(D3D9BatchTest, BorderFactorPerRangeBand) {
  IDirect3DTexture9* image = Texture(1, 1, {0xFFFFFFFFu});
  IDirect3DTexture9* blend = Texture(1, 1, {0xFFFFFFFFu});
  Graphics_D3D9_Batch_SetTexture(image);
  Graphics_D3D9_Batch_SetBlendTexture(blend, 1, 1);
  struct Case {
    int param, range;
    DWORD factorAlpha, firstOp;
    int doublings;
  };
  const Case cases[] = {
      // R > 128: T = 128 x 512 / 255 = 257, O = 255 < 256: -(255 - 254).
      {128, 200, 1, D3DTOP_SUBTRACT, 0},
      // R > 128, P = 0: O = 512 >= 256: (256 x 255 / 256) = 255 added.
      {0, 200, 255, D3DTOP_ADD, 0},
      // 64 < R <= 128, P = 10: T = 30, O = 738 >= 512: 226 x 128 / 256 = 113.
      {10, 100, 113, D3DTOP_ADD, 1},
      // R <= 64, P = 200: T = 1003, O = 277: -(255 - 68) = -187.
      {200, 2, 187, D3DTOP_SUBTRACT, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.param << " " << c.range);
    const int p[2] = {c.param, c.range};
    Graphics_D3D9_Batch_SetBlendGraphMode(1, p);
    Draw(kGraph, 0, 0, 1, 1);
    const auto& s = rec::GetRecord().draws.back().state;
    EXPECT_EQ(s.renderStates[D3DRS_TEXTUREFACTOR], (c.factorAlpha << 24) | 0xFFFFFFu);
    EXPECT_EQ(s.stageStates[0][D3DTSS_ALPHAOP], c.firstOp);
    for (int st = 1; st <= 3; ++st) {
      const bool doubling = s.stageStates[st][D3DTSS_ALPHAOP] == D3DTOP_ADD &&
                            s.stageStates[st][D3DTSS_ALPHAARG1] == D3DTA_TEMP &&
                            s.stageStates[st][D3DTSS_ALPHAARG2] == D3DTA_TEMP;
      EXPECT_EQ(doubling, st <= c.doublings) << st;
    }
    EXPECT_EQ(s.renderStates[D3DRS_ALPHABLENDENABLE], 1u);
    EXPECT_EQ(s.renderStates[D3DRS_ALPHATESTENABLE], 0u);
  }
}

// With shaders on the device the set-up asks for a base shader by index;
// a null answer, a blend texture, or a 2-D depth draw with specular take
// the stage programs.
TEST_F(D3D9BatchTest, ShaderOrStageProgramChoice) {
  static std::vector<int> asked;
  static IDirect3DPixelShader9* shader = nullptr;
  asked.clear();
  shader = PixelShader(5);
  GraphicsSystemFlags.shadersAvailable = 1;
  D3D9DrawSeams.texturedPixelShader = [](int index) {
    asked.push_back(index);
    return shader;
  };
  IDirect3DTexture9* image = Texture(1, 1, {0xFFFFFFFFu});
  GraphicsDrawState.blendMode = 0;
  Graphics_D3D9_Batch_SetTexture(image);

  // Alpha blended (h = 1): kind 0, M 0, no plain variant: index 0.
  Draw(kGraph | 0x10000u, 0, 0, 1, 1);
  EXPECT_TRUE(D3D9DrawSetting.shaderPath);
  EXPECT_TRUE(rec::GetRecord().draws.back().state.pixelShaderBound);
  // Opaque (h = 0): the plain variant, index 2; mode 12 is kind 3: 26.
  Draw(kGraph, 0, 0, 1, 1);
  GraphicsDrawState.blendMode = 12;
  Draw(kGraph, 0, 0, 1, 1);
  EXPECT_EQ(asked, (std::vector<int>{0, 2, 26}));

  // Everything issued again (as after a device reset) unbinds the shader;
  // the next draw binds it again.
  Graphics_D3D9_ReapplyAllStates();
  EXPECT_EQ(D3D9StateCache.pixelShader, nullptr);
  Draw(kGraph, 0, 0, 1, 1);
  EXPECT_TRUE(rec::GetRecord().draws.back().state.pixelShaderBound);

  // 2-D depth settings with specular: the stage program, shader unbound.
  GraphicsDrawState.blendMode = 0;
  Draw(kGraph | 0x400u, 0, 0, 1, 1);
  EXPECT_FALSE(D3D9DrawSetting.shaderPath);
  EXPECT_FALSE(rec::GetRecord().draws.back().state.pixelShaderBound);

  // A blend texture never binds a pixel shader.
  IDirect3DTexture9* blend = Texture(1, 1, {0xFFFFFFFFu});
  Graphics_D3D9_Batch_SetBlendTexture(blend, 1, 1);
  const std::size_t before = asked.size();
  Draw(kGraph, 0, 0, 1, 1);
  EXPECT_EQ(asked.size(), before);
  EXPECT_FALSE(rec::GetRecord().draws.back().state.pixelShaderBound);
  D3D9DrawSeams.texturedPixelShader = nullptr;
}

// The batch is drawn before a state change reaches the device and when the
// next rectangle would not fit; an empty batch draws nothing.
TEST_F(D3D9BatchTest, FlushPoints) {
  Graphics_D3D9_Batch_SetTexture(nullptr);
  Graphics_D3D9_PrepareDraw(0x800u);
  rec::Clear();
  auto draws = [] { return Calls({"DrawPrimitiveUP", "SetRenderState 22"}); };

  // A state change: the gathered rectangle first.
  Graphics_D3D9_Batch_PutRect2D(0, 0, 1, 1, 0, 0, 0, 0, 0xFFFFFFFFu);
  Graphics_D3D9_Batch_PutRect2D(2, 0, 3, 1, 0, 0, 0, 0, 0xFFFFFFFFu);
  Graphics_D3D9_StateCache_SetCull(1);
  EXPECT_EQ(draws(), (std::vector<std::string>{"DrawPrimitiveUP 4 4", "SetRenderState 22 3"}));

  // A texture change flushes in the batch setter.
  rec::Clear();
  Graphics_D3D9_Batch_PutRect2D(0, 0, 1, 1, 0, 0, 0, 0, 0xFFFFFFFFu);
  IDirect3DTexture9* image = Texture(1, 1, {0xFFFFFFFFu});
  Graphics_D3D9_Batch_SetTexture(image);
  EXPECT_EQ(rec::GetRecord().draws.size(), 1u);
  EXPECT_EQ(D3D9VertexBatch.count, 0);

  // Untextured capacity 3276: 545 rectangles (3270 vertices) fit; the next
  // one would reach the capacity and draws them first.
  Graphics_D3D9_Batch_SetTexture(nullptr);
  Graphics_D3D9_PrepareDraw(0x800u);
  rec::Clear();
  for (int i = 0; i < 546; ++i) Graphics_D3D9_Batch_PutRect2D(0, 0, 1, 1, 0, 0, 0, 0, 0xFFFFFFFFu);
  EXPECT_EQ(draws(), (std::vector<std::string>{"DrawPrimitiveUP 4 1090"}));
  Graphics_D3D9_FlushVertices(0);
  EXPECT_EQ(draws(), (std::vector<std::string>{"DrawPrimitiveUP 4 1090", "DrawPrimitiveUP 4 2"}));

  // Nothing gathered, or a strip too short for a triangle: no draw call.
  rec::Clear();
  Graphics_D3D9_FlushVertices(0);
  std::uint8_t* p = Graphics_D3D9_Batch_Reserve(0, D3DPT_TRIANGLESTRIP, 2);
  ASSERT_NE(p, nullptr);
  Graphics_D3D9_Batch_Advance(2);
  Graphics_D3D9_FlushVertices(0);
  EXPECT_TRUE(Calls({"DrawPrimitiveUP"}).empty());
  EXPECT_EQ(D3D9VertexBatch.count, 0);
}

// The preparation's render and sampler states, as the next draw sees them.
TEST_F(D3D9BatchTest, PreparationStates) {
  Graphics_D3D9_Batch_SetTexture(nullptr);
  GraphicsDrawState.cullMode = 1;
  // Samplers 0 and 5 wrap; without the address flag only 0-3 are clamped.
  Graphics_D3D9_StateCache_SetTextureAddress(1, 0);
  Graphics_D3D9_StateCache_SetTextureAddress(1, 5);
  Graphics_D3D9_StateCache_SetDepthWrite(1);
  struct Case {
    const char* what;
    std::uint32_t flags;
    DWORD shade, cull, address0, address5, zWrite;
  };
  const Case cases[] = {
      {"flat, no cull, clamp 0-3, 2-D keeps the depth write", 0x800u, D3DSHADE_FLAT, 1, 3, 1, 1},
      {"Gouraud, the draw state's cull", 0x800u | 0x8u | 0x4000u, D3DSHADE_GOURAUD, 3, 3, 1, 1},
      {"3-D settings with depth off switch the write off", 0x0u, D3DSHADE_FLAT, 1, 3, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Draw(c.flags, 0, 0, 1, 1);
    const auto& st = rec::GetRecord().draws.back().state;
    EXPECT_EQ(st.renderStates[D3DRS_SHADEMODE], c.shade);
    EXPECT_EQ(st.renderStates[D3DRS_CULLMODE], c.cull);
    EXPECT_EQ(st.samplerStates[0][D3DSAMP_ADDRESSU], c.address0);
    EXPECT_EQ(st.samplerStates[5][D3DSAMP_ADDRESSU], c.address5);
    EXPECT_EQ(st.renderStates[D3DRS_ZWRITEENABLE], c.zWrite);
    EXPECT_EQ(st.renderStates[D3DRS_ZENABLE], 0u);
    EXPECT_EQ(D3D9StateCache.lastPrepareFlags, static_cast<std::int32_t>(c.flags));
  }
  // Changes made while preparing ask for one more pass; after it the same
  // flags need nothing until a setting changes.
  Graphics_D3D9_PrepareDraw(0x0u);
  EXPECT_FALSE(Graphics_D3D9_NeedsPrepare(0x0u));
  EXPECT_TRUE(Graphics_D3D9_NeedsPrepare(0x800u));
  GraphicsDrawState.dirty = 1;
  EXPECT_TRUE(Graphics_D3D9_NeedsPrepare(0x0u));
}

// An explicit alpha test, the kept destination alpha and the factor-colour
// switch all reach the draw; a texture change alone re-binds the texture
// without touching the stage operations.
TEST_F(D3D9BatchTest, ExplicitTestKeptAlphaFactorSwitchAndTextureOnlyChange) {
  IDirect3DTexture9* a = Texture(1, 1, {0xFFFFFFFFu});
  IDirect3DTexture9* b = Texture(1, 1, {0xFF000000u});
  GraphicsDrawState.blendMode = 1;
  GraphicsDrawState.alphaTestMode = static_cast<int>(D3DCMP_GREATEREQUAL);
  GraphicsDrawState.alphaTestRef = 100;
  GraphicsDrawState.keepDestAlpha = 1;
  GraphicsDrawState.shaderVariant = 1;
  Graphics_D3D9_Batch_SetTexture(a);
  Draw(kGraph, 0, 0, 1, 1);
  const auto& st = rec::GetRecord().draws.back().state;
  EXPECT_EQ(st.renderStates[D3DRS_ALPHATESTENABLE], 1u);
  EXPECT_EQ(st.renderStates[D3DRS_ALPHAFUNC], D3DCMP_GREATEREQUAL);
  EXPECT_EQ(st.renderStates[D3DRS_ALPHAREF], 100u);
  EXPECT_EQ(st.renderStates[D3DRS_SEPARATEALPHABLENDENABLE], 1u);
  EXPECT_EQ(st.renderStates[D3DRS_SRCBLENDALPHA], 1u);   // zero
  EXPECT_EQ(st.renderStates[D3DRS_DESTBLENDALPHA], 2u);  // one
  EXPECT_EQ(st.renderStates[D3DRS_SRCBLEND], 5u);        // the alpha row's colour factors stay
  EXPECT_EQ(st.stageStates[0][D3DTSS_COLORARG1], D3DTA_TFACTOR);

  rec::Clear();
  Graphics_D3D9_Batch_SetTexture(b);
  Draw(kGraph, 0, 0, 1, 1);
  EXPECT_EQ(Calls({"SetTexture 0"}), (std::vector<std::string>{"SetTexture 0"}));
  EXPECT_TRUE(Calls({"SetTextureStageState", "SetRenderState 15", "SetRenderState 27"}).empty());
  EXPECT_EQ(rec::GetRecord().draws.back().state.textures[0], static_cast<const void*>(b));
  // Nothing pending at all: the set-up refuses.
  EXPECT_EQ(Graphics_D3D9_Batch_ApplyBlendSetup(0), -1);
}

// A draw with the user's shaders: the batch's texture is drawn and dropped,
// the user's textures go to their stages (the count one past the last),
// the alpha test defaults to "greater than 0", and the vertex side is the
// fixed format of the dimension or the user's declaration and shader.
TEST_F(D3D9BatchTest, PrepareForUserShaders) {
  static IDirect3DBaseTexture9* textures[2] = {};
  static std::vector<int> layers;
  static IDirect3DPixelShader9* userPs = nullptr;
  layers.clear();
  textures[0] = Texture(1, 1, {0xFFFFFFFFu});
  textures[1] = Texture(1, 1, {0xFF000000u});
  userPs = PixelShader(9);
  D3D9DrawSeams.setConstantLayers = [](int mask) {
    layers.push_back(mask);
    return 0;
  };
  D3D9DrawSeams.handleTexture = [](int handle) {
    return handle == 5 ? textures[0] : handle == 7 ? textures[1] : nullptr;
  };
  D3D9DrawSeams.userPixelShader = [](int handle) { return handle == 3 ? userPs : nullptr; };
  ShaderSelection = ShaderSelectionRecord{};
  ShaderSelection.textures[0] = 5;
  ShaderSelection.textures[2] = 7;
  ShaderSelection.pixelShader = 3;

  // A textured rectangle is waiting: drawn first, then the texture is gone.
  Graphics_D3D9_Batch_SetTexture(textures[1]);
  Graphics_D3D9_PrepareDraw(kGraph);
  Graphics_D3D9_Batch_PutRect2D(0, 0, 1, 1, 0, 0, 1, 1, 0xFFFFFFFFu);
  rec::Clear();
  EXPECT_EQ(Graphics_D3D9_PrepareDrawForShader(0, -1, 1, 1), 0);
  EXPECT_EQ(Calls({"DrawPrimitiveUP"}), (std::vector<std::string>{"DrawPrimitiveUP 4 2"}));
  EXPECT_EQ(D3D9DrawSetting.texture, nullptr);
  EXPECT_EQ(layers, (std::vector<int>{3}));
  const D3D9StateCacheRecord& c = D3D9StateCache;
  EXPECT_EQ(c.stage[0].texture, textures[0]);
  EXPECT_EQ(c.stage[1].texture, nullptr);
  EXPECT_EQ(c.stage[2].texture, textures[1]);
  EXPECT_EQ(c.blend.stageCount, 3);
  EXPECT_EQ(c.blend.alphaTestEnable, 1);
  EXPECT_EQ(c.blend.alphaFunc, static_cast<int>(D3DCMP_GREATER));
  EXPECT_EQ(c.blend.alphaRef, 0);
  EXPECT_EQ(c.fvf, 0x2C4u);
  EXPECT_EQ(c.pixelShader, userPs);
  EXPECT_EQ(c.pixelShaderFromBatch, 0);
  EXPECT_EQ(c.blendSetupPending, 1);

  // 3-D without a declaration: the lit format; the other constant layers.
  EXPECT_EQ(Graphics_D3D9_PrepareDrawForShader(0, -1, 0, 0), 0);
  EXPECT_EQ(D3D9StateCache.fvf, 0x2D2u);
  EXPECT_EQ(layers, (std::vector<int>{3, 9}));

  // The next ordinary draw makes the batch's own set-up again.
  Graphics_D3D9_Batch_SetTexture(textures[0]);
  Draw(kGraph, 0, 0, 1, 1);
  EXPECT_EQ(D3D9StateCache.pixelShader, nullptr);
  EXPECT_EQ(rec::GetRecord().draws.back().state.fvf, 0x144u);
}

// Shadow maps of the draw state: stage 8 + slot, linear and clamped, and
// the stage count grows over them; the draw mode is left as it was.
TEST_F(D3D9BatchTest, ShadowMapsJoinTheSetUp) {
  static IDirect3DBaseTexture9* shadow = nullptr;
  shadow = Texture(1, 1, {0xFFFFFFFFu});
  D3D9DrawSeams.handleTexture = [](int handle) { return handle == 11 ? shadow : nullptr; };
  GraphicsDrawState.shadowMapSlots[1] = 11;
  GraphicsDrawState.shadowMapSlots[2] = 12;  // no texture behind it
  Graphics_D3D9_Batch_SetTexture(nullptr);
  Draw(0x800u, 0, 0, 1, 1);
  EXPECT_EQ(D3D9StateCache.stage[9].texture, shadow);
  EXPECT_EQ(D3D9StateCache.stage[10].texture, nullptr);
  EXPECT_EQ(D3D9StateCache.blend.stageCount, 10);
  EXPECT_EQ(Calls({"SetSamplerState 9 5", "SetSamplerState 9 6", "SetSamplerState 9 7"}),
            (std::vector<std::string>{"SetSamplerState 9 5 2", "SetSamplerState 9 6 2", "SetSamplerState 9 7 2"}));
  EXPECT_EQ(D3D9StateCache.addressU[9], 3);
  EXPECT_EQ(D3D9StateCache.drawMode, 0);
  EXPECT_EQ(D3D9StateCache.magFilter[0], static_cast<int>(D3DTEXF_POINT));
  GraphicsDrawState.shadowMapSlots[1] = 0;
  GraphicsDrawState.shadowMapSlots[2] = 0;
}

TEST_F(D3D9BatchTest, WithoutDeviceEverythingRefuses) {
  Graphics_D3D9_End();
  EXPECT_EQ(Graphics_D3D9_FlushVertices(0), -1);
  EXPECT_EQ(Graphics_D3D9_Batch_SetBlendSwitch(1), -1);
  EXPECT_EQ(Graphics_D3D9_Batch_SetAlphaTest(5, 3), -1);
  EXPECT_EQ(D3D9DrawSetting.alphaTestMode, -1);
  EXPECT_EQ(Graphics_D3D9_Batch_ApplyBlendSetup(0), -1);
  EXPECT_EQ(Graphics_D3D9_PrepareDraw(0), -1);
  EXPECT_EQ(Graphics_D3D9_PrepareDrawForShader(0, -1, 1, 1), -1);
  EXPECT_EQ(Graphics_D3D9_Batch_PutRect2D(0, 0, 1, 1, 0, 0, 0, 0, 0), -1);
}

// 2-D corners move by -0.5: a rectangle from (2.4, 1.6) to (5.4, 4.6)
// covers pixel centres 2-4 in both directions (unshifted it would cover
// x 3-5), and a linear-filtered 1:1 image lands texel on pixel exactly.
TEST_F(D3D9BatchTest, HalfPixelShiftCoversExactlyTheExpectedPixels) {
  Graphics_D3D9_Batch_SetTexture(nullptr);
  Draw(0x800u, 2.4f, 1.6f, 5.4f, 4.6f, 0xFFFFFFFFu);
  auto px = Screen();
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) {
      const bool inside = x >= 2 && x <= 4 && y >= 2 && y <= 4;
      EXPECT_EQ(At(px, x, y), inside ? 0xFFFFFFu : 0x102040u) << x << "," << y;
    }
  // Every 2-D vertex carries rhw 1.0.
  const auto& v = rec::GetRecord().draws.back().vertices;
  for (std::size_t i = 0; i + 20 <= v.size(); i += 20) {
    float rhw;
    std::memcpy(&rhw, &v[i + 12], 4);
    EXPECT_EQ(rhw, 1.0f);
  }

  Clear();
  const std::vector<std::uint32_t> texels = {0xFF000000u, 0xFF808080u, 0xFFFFFFFFu, 0xFF204060u,
                                             0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF123456u};
  IDirect3DTexture9* image = Texture(4, 2, texels);
  GraphicsDrawState.samplingMode = 1;
  Graphics_D3D9_Batch_SetTexture(image);
  Draw(kGraph, 10, 10, 14, 12);
  px = Screen();
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_TRUE(Near(At(px, 10 + x, 10 + y), texels[y * 4 + x] & 0xFFFFFFu)) << x;
}

}  // namespace
}  // namespace d3d9starttest
