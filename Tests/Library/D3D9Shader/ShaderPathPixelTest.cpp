// The two ways the Direct3D 9 back end draws a batched 2-D draw, a base
// pixel shader or a fixed-function stage program, must give the same
// pixels. Every blend mode is drawn both ways on the record device (the
// base shaders run as the functors of Support/D3D9BaseShaderFunctors) with
// and without an image, for each image-alpha case, with a white and a
// tinted vertex colour and with the factor-colour switch, and the frames
// are compared pixel by pixel.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Library/D3D9Start/D3D9StartFixture.h"
#include "Windows/DxGraphicsD3D9Draw.h"

namespace d3d9starttest {
namespace {

using namespace GameLib;
using namespace standin;

constexpr D3DCOLOR kDest = 0xFF102040u;
// The image's transparency, pixel-aligned, 2-D depth settings.
constexpr std::uint32_t kGraph = 0x8000u | 0x1u | 0x2u | 0x800u;
constexpr int kWidth = 8;
// A small back buffer keeps the many clears and read-backs cheap.
constexpr int kScreenWidth = 64, kScreenHeight = 32;

// Opaque, half, under the alpha-test reference of 16, transparent, and a
// few colours between.
const std::vector<std::uint32_t> kImage = {0xFFFF0000u, 0x8000FF00u, 0x0A0000FFu, 0x00FFFFFFu,
                                           0xFF336699u, 0xC0804020u, 0x40FFFF00u, 0xFF000000u};

class ShaderPathPixelTest : public D3D9StartFixture {
 protected:
  std::vector<IDirect3DTexture9*> textures_;

  void SetUp() override {
    GraphicsDrawState = GraphicsDrawStateRecord{};
    ShaderSelection = ShaderSelectionRecord{};
    D3D9StartFixture::SetUp();
    ScreenModeSettings.screenWidth = kScreenWidth;
    ScreenModeSettings.screenHeight = kScreenHeight;
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(GraphicsSystemFlags.shadersAvailable, 1);
    static IDirect3DBaseTexture9* white = nullptr;
    white = Texture(1, 1, {0xFFFFFFFFu});
    D3D9DrawSeams.whiteTexture = [] { return white; };
    Graphics_D3D9_ReapplyAllStates();
    GraphicsDrawState.tint = 0xFFFFFF;
    GraphicsDrawState.samplingMode = 0;
  }
  void TearDown() override {
    Graphics_D3D9_Batch_SetTexture(nullptr);
    for (IDirect3DTexture9* t : textures_) t->Release();
    D3D9StartFixture::TearDown();
    GraphicsDrawState = GraphicsDrawStateRecord{};
    ShaderSelection = ShaderSelectionRecord{};
    GraphicsSystemFlags.shadersAvailable = 0;
  }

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

  // Draws the image strip (or an untextured box of the same size) one way
  // and gives the pixels of a band around it.
  std::vector<std::uint32_t> DrawOneWay(bool shaders, std::uint32_t flags, D3DCOLOR colour) {
    D3D9DrawInputs.forceFixedFunction = shaders ? 0 : 1;
    D3D9Dev_Clear(0, nullptr, D3DCLEAR_TARGET, kDest, 1.0f, 0);
    // Switching the pipeline alone is enough for the preparation to take
    // the other path.
    Graphics_D3D9_PrepareDraw(flags);
    EXPECT_EQ(Graphics_D3D9_Batch_PutRect2D(0, 0, kWidth, 1, 0.0f, 0.0f, 1.0f, 1.0f, colour), 0);
    EXPECT_EQ(Graphics_D3D9_FlushVertices(0), 0);
    EXPECT_EQ(D3D9DrawSetting.shaderPath != 0, shaders);
    const auto& draws = rec::GetRecord().draws;
    EXPECT_FALSE(draws.empty());
    if (!draws.empty()) {
      EXPECT_EQ(draws.back().state.pixelShaderBound, shaders);
      if (shaders) {
        EXPECT_GT(draws.back().pixelsWritten, 0u) << "the shader did not run";
      }
    }
    const std::vector<std::uint32_t> all = rec::ReadPixels(D3D9Device.backBuffer);
    std::vector<std::uint32_t> band;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < kWidth + 1; ++x)
        band.push_back(all[static_cast<std::size_t>(y) * kScreenWidth + x] & 0xFFFFFFu);
    return band;
  }

  // Both ways; a message naming every pixel that differs by more than the
  // rounding of eight-bit stages.
  std::string Compare(std::uint32_t flags, D3DCOLOR colour) {
    const std::vector<std::uint32_t> fixed = DrawOneWay(false, flags, colour);
    const std::vector<std::uint32_t> shader = DrawOneWay(true, flags, colour);
    std::ostringstream out;
    for (std::size_t i = 0; i < fixed.size(); ++i) {
      for (int shift = 0; shift < 24; shift += 8) {
        const int f = static_cast<int>((fixed[i] >> shift) & 0xFF), s = static_cast<int>((shader[i] >> shift) & 0xFF);
        if (std::abs(f - s) > 2) {
          out << " pixel " << i << ": stages " << std::hex << fixed[i] << " shader " << shader[i] << std::dec;
          break;
        }
      }
    }
    return out.str();
  }
};

TEST_F(ShaderPathPixelTest, EveryBlendModeDrawsTheSameBothWays) {
  IDirect3DTexture9* image = Texture(kWidth, 1, kImage);
  // Mode 32's own factors: source colour, inverse source colour, add.
  const std::int32_t user[7] = {1, 2, 3, 0, 1, 0, 0};
  std::copy(user, user + 7, GraphicsDrawState.userBlend);

  struct Look {
    const char* what;
    std::uint32_t tint;
    D3DCOLOR colour;
    int factorSwitch;
  };
  const Look looks[] = {
      {"white", 0xFFFFFF, 0xFFFFFFFFu, 0},
      {"tinted, three-quarter alpha", 0x80C0FF, 0xC080C0FFu, 0},
      {"factor colour in place of the image's", 0xFFFFFF, 0xFFFFFFFFu, 1},
  };
  struct AlphaCase {
    const char* what;
    std::uint32_t flags;
  };
  const AlphaCase alphaCases[] = {
      {"image alpha unused", kGraph},
      {"image alpha blended", kGraph | 0x10000u},
      {"image alpha tested", kGraph | 0x20000u},
  };

  for (int mode = 0; mode <= 32; ++mode) {
    GraphicsDrawState.blendMode = mode;
    for (const Look& look : looks) {
      GraphicsDrawState.tint = look.tint;
      GraphicsDrawState.shaderVariant = look.factorSwitch;
      Graphics_D3D9_Batch_SetTexture(image);
      for (const AlphaCase& a : alphaCases) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << look.what << ", " << a.what);
        EXPECT_EQ(Compare(a.flags, look.colour), "");
      }
      if (look.factorSwitch != 0) continue;
      // Untextured: the vertex colour through the untextured shaders.
      Graphics_D3D9_Batch_SetTexture(nullptr);
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", untextured, " << look.what);
      EXPECT_EQ(Compare(0x800u, look.colour == 0xFFFFFFFFu ? 0xFF336699u : 0x80336699u), "");
    }
  }
}

// The shader path on its own, worked by hand: an opaque red texel and a
// half-transparent green one in blend mode 0 with the image's alpha, and
// the inverted colour of mode 10, over r g b = 0x10 0x20 0x40.
TEST_F(ShaderPathPixelTest, ShaderPathPixelsByHand) {
  IDirect3DTexture9* image = Texture(2, 1, {0xFFFF0000u, 0x8000FF00u});
  Graphics_D3D9_Batch_SetTexture(image);
  D3D9DrawInputs.forceFixedFunction = 0;
  struct Case {
    int mode;
    std::uint32_t red, green;
  };
  const Case cases[] = {
      // Alpha: green 255 x 128/255 + 0x20 x 127/255 = 128 + 16.
      {0, 0xFF0000u, 0x088F20u},
      // Inverted colour, alpha-blended: (0, 255, 255) for red, (255, 0,
      // 255) at half for green: 128 + 8, 16, 128 + 32.
      {10, 0x00FFFFu, 0x8810A0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    GraphicsDrawState.blendMode = c.mode;
    D3D9Dev_Clear(0, nullptr, D3DCLEAR_TARGET, kDest, 1.0f, 0);
    Graphics_D3D9_PrepareDraw(kGraph | 0x10000u);
    ASSERT_EQ(Graphics_D3D9_Batch_PutRect2D(0, 0, 2, 1, 0.0f, 0.0f, 1.0f, 1.0f, 0xFFFFFFFFu), 0);
    ASSERT_EQ(Graphics_D3D9_FlushVertices(0), 0);
    ASSERT_TRUE(D3D9DrawSetting.shaderPath);
    const auto px = rec::ReadPixels(D3D9Device.backBuffer);
    for (int x = 0; x < 2; ++x) {
      const std::uint32_t want = x == 0 ? c.red : c.green, got = px[static_cast<std::size_t>(x)] & 0xFFFFFFu;
      for (int shift = 0; shift < 24; shift += 8)
        EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((want >> shift) & 0xFF), 2)
            << std::hex << got << " " << want;
    }
  }
}

}  // namespace
}  // namespace d3d9starttest
