// The mask screen on the Direct3D 9 record device: boxes filled under a
// mask (the fill lands on whatever the redirect bound) read back from the
// back buffer and compared with the software renderer's masked draws of
// the same mask; the apply quad's layout on power-of-two textures; the
// upload into the alpha byte, clipped to the draw area; the fill; growth
// keeping the mask and the drawing; release leaving nothing alive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsDispatch.h"
#include "DxHandle.h"
#include "DxMask.h"
#include "Library/D3D9Start/D3D9StartFixture.h"
#include "Library/DeviceMask/SoftwareMaskReference.h"
#include "RuDSyncLoad.h"
#include "Windows/DxGraphicsD3D9Calls.h"
#include "Windows/DxGraphicsDeviceMask.h"
#include "Windows/DxGraphicsFormatTables.h"
#include "Windows/DxGraphicsTextureSets.h"

namespace devicemasktest {
namespace {

using namespace GameLib;
using namespace standin;
namespace rec = standin::d3d9record;

class D3D9MaskTest : public d3d9starttest::D3D9StartFixture {
 protected:
  DeviceGraphicsBackend backend_;

  void SetUp() override {
    D3D9StartFixture::SetUp();
    ASyncLoad_ResetForTests();
    Handle_ResetForTests();
  }
  void TearDown() override {
    ReleaseMaskScreen();
    Mask_ResetForTests();
    Graphics_DeviceMask_ResetForTests();
    Graphics_InstallBackend(nullptr);
    GraphicsApiSelector = kGraphicsApiNone;
    Handle_ResetForTests();
    D3D9StartFixture::TearDown();  // checks that no record object is left alive
  }

  void StartDevice() {
    ScreenModeSettings.screenWidth = kWidth;
    ScreenModeSettings.screenHeight = kHeight;
    ScreenModeSettings.colorBits = 32;
    ASSERT_EQ(Start(), 0);
    GraphicsApiSelector = kGraphicsApiD3D9;
    Graphics_InstallBackend(&backend_);
    GraphicsDrawState.drawRegion = RECT{0, 0, kWidth, kHeight};
    GraphicsDrawState.targetWidth = kWidth;
    GraphicsDrawState.targetHeight = kHeight;
    ASSERT_EQ(Mask_Initialize(), 0);
    // The device as the start-up leaves it: every cached state issued.
    ASSERT_EQ(Graphics_D3D9_ReapplyAllStates(), 0);
    ASSERT_NE(D3D9Device.backBuffer, nullptr);
    ASSERT_EQ(D3D9Dev_ColorFillDirect(D3D9Device.backBuffer, nullptr, 0xFF000000u | kBackground), D3D_OK);
  }

  // One box under the mask, bracketed as the front end brackets a draw;
  // the fill goes to the render target the redirect bound.
  static void MaskedBox(const Box& b) {
    RECT r{b.x1, b.y1, b.x2, b.y2};
    ASSERT_EQ(Mask_BeginPrimitive(r), 0);
    ClipRect(&r, GraphicsDrawState.drawRegion);
    Graphics_D3D9_EndSceneIfOpen();
    ASSERT_EQ(D3D9Dev_ColorFillDirect(D3D9StateCache.renderTarget[0], &r, 0xFF000000u | b.color), D3D_OK);
    ASSERT_EQ(Mask_EndPrimitive(RECT{b.x1, b.y1, b.x2, b.y2}), 0);
  }

  static std::vector<std::uint32_t> Colors(IDirect3DSurface9* surface) {
    std::vector<std::uint32_t> out = rec::ReadPixels(surface);
    for (std::uint32_t& c : out) c &= 0xFFFFFF;
    return out;
  }

  // The mask image texture's level 0 as raw bytes, row by row.
  static std::vector<std::uint8_t> ImageBytes(int* pitch) {
    D3DLOCKED_RECT locked{};
    std::vector<std::uint8_t> out;
    if (D3D9Tex_LockRect(D3D9Mask.imageTexture, 0, &locked, nullptr, D3DLOCK_READONLY, 0) != D3D_OK) return out;
    *pitch = locked.Pitch;
    const auto* bytes = static_cast<const std::uint8_t*>(locked.pBits);
    out.assign(bytes, bytes + static_cast<std::size_t>(locked.Pitch) * D3D9Mask.textureHeight);
    D3D9Tex_UnlockRect(D3D9Mask.imageTexture, 0, 0);
    return out;
  }
  static IDirect3DSurface9* ImageSurface() {
    IDirect3DSurface9* surface = nullptr;
    D3D9Tex_GetSurfaceLevelDirect(D3D9Mask.imageTexture, 0, &surface);
    return surface;
  }
};

TEST_F(D3D9MaskTest, MaskedBoxesMatchTheSoftwareRenderersMaskedDraws) {
  struct Case {
    const char* name;
    MaskPattern pattern;
    bool reverse;
  };
  const Case cases[] = {
      {"open", OpenMask, false},          {"closed", ClosedMask, false},   {"checker", CheckerMask, false},
      {"stripes", StripeMask, false},     {"open reversed", OpenMask, true}, {"checker reversed", CheckerMask, true},
      {"stripes reversed", StripeMask, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint32_t> software = SoftwareMaskedBoxes(c.pattern, c.reverse, CaseBoxes());
    ASSERT_EQ(software.size(), static_cast<std::size_t>(kWidth * kHeight));
    StartDevice();
    if (HasFatalFailure()) return;
    ASSERT_EQ(SetupMaskScreen(), 0);
    EXPECT_EQ(D3D9StateCache.renderTarget[0], D3D9Mask.screenSurface);
    DeviceMaskSettings.reverse = c.reverse ? 1 : 0;
    FillMaskBuffer(c.pattern, false);
    Backend_MaskUpload(RECT{0, 0, kWidth, kHeight});
    for (const Box& b : CaseBoxes()) MaskedBox(b);
    EXPECT_TRUE(SameScreens(Colors(D3D9Device.backBuffer), software));
    TearDown();
    SetUp();
  }
}

// 640 x 480 takes 1024 x 512 textures: the apply quad reads both at the
// pixel over those sizes, as a strip of two triangles moved by half a pixel,
// and drawing goes back to the mask screen afterwards.
TEST_F(D3D9MaskTest, TheApplyQuadAddressesThePowerOfTwoTextures) {
  StartDevice();
  ASSERT_EQ(SetupMaskScreen(), 0);
  EXPECT_EQ(D3D9Mask.textureWidth, 1024);
  EXPECT_EQ(D3D9Mask.textureHeight, 512);
  D3DSURFACE_DESC desc{};
  D3D9Surface_GetDesc(D3D9Mask.screenSurface, &desc);
  EXPECT_EQ(desc.Width, 1024u);
  EXPECT_EQ(desc.Height, 512u);
  rec::Clear();
  ASSERT_EQ(Mask_BeginPrimitive(RECT{100, 50, 300, 200}), 0);
  ASSERT_EQ(Mask_EndPrimitive(RECT{100, 50, 300, 200}), 0);
  ASSERT_EQ(rec::GetRecord().draws.size(), 1u);
  const rec::RecordedDraw& d = rec::GetRecord().draws[0];
  EXPECT_EQ(d.type, D3DPT_TRIANGLESTRIP);
  EXPECT_EQ(d.primitiveCount, 2u);
  EXPECT_EQ(d.stride, 40u);
  EXPECT_EQ(d.state.fvf, 0x2C4u);
  EXPECT_EQ(d.state.renderStates[D3DRS_ALPHATESTENABLE], 1u);
  EXPECT_EQ(d.state.renderStates[D3DRS_ALPHAFUNC], D3DCMP_EQUAL);
  EXPECT_EQ(d.state.renderStates[D3DRS_ALPHABLENDENABLE], 0u);
  EXPECT_EQ(d.state.renderStates[D3DRS_ZENABLE], 0u);
  ASSERT_EQ(d.vertices.size(), 160u);
  const float expected[4][6] = {{99.5f, 49.5f, 100 / 1024.0f, 50 / 512.0f},
                                {299.5f, 49.5f, 300 / 1024.0f, 50 / 512.0f},
                                {99.5f, 199.5f, 100 / 1024.0f, 200 / 512.0f},
                                {299.5f, 199.5f, 300 / 1024.0f, 200 / 512.0f}};
  for (int i = 0; i < 4; ++i) {
    float v[10];
    std::memcpy(v, d.vertices.data() + i * 40, 40);
    EXPECT_EQ(v[0], expected[i][0]) << i;
    EXPECT_EQ(v[1], expected[i][1]) << i;
    EXPECT_EQ(v[3], 1.0f) << i;
    EXPECT_EQ(v[6], expected[i][2]) << i;
    EXPECT_EQ(v[7], expected[i][3]) << i;
    EXPECT_EQ(v[8], expected[i][2]) << i;  // the mask image has the same size
    EXPECT_EQ(v[9], expected[i][3]) << i;
  }
  EXPECT_EQ(D3D9StateCache.renderTarget[0], D3D9Mask.screenSurface);
}

// Each mask byte goes into the alpha byte of its texel (the last of four,
// the second of two), inside the draw area only; the other bytes stay.
TEST_F(D3D9MaskTest, UploadsWriteTheAlphaByteInsideTheDrawArea) {
  struct Case {
    D3DFORMAT format;
    int bytes;
    RECT rect, area;
    RECT expected;  // empty: nothing changes
  };
  const RECT all{0, 0, kWidth, kHeight};
  const Case cases[] = {
      {D3DFMT_A8R8G8B8, 4, {10, 20, 30, 25}, all, {10, 20, 30, 25}},
      {D3DFMT_A8R8G8B8, 4, {0, 0, 100, 100}, {40, 50, 60, 70}, {40, 50, 60, 70}},
      {D3DFMT_A8R8G8B8, 4, {600, 470, 800, 600}, all, {600, 470, kWidth, kHeight}},
      {D3DFMT_A8R8G8B8, 4, {0, 0, 30, 30}, {100, 100, 200, 200}, {0, 0, 0, 0}},  // outside the draw area
      {D3DFMT_A8R8G8B8, 4, {5, 5, 5, 9}, all, {0, 0, 0, 0}},                      // empty
      {D3DFMT_A4R4G4B4, 2, {3, 4, 9, 7}, all, {3, 4, 9, 7}},
      {D3DFMT_A1R5G5B5, 2, {3, 4, 9, 7}, all, {3, 4, 9, 7}},
  };
  StartDevice();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.format << " " << c.rect.left << "," << c.rect.top << "," << c.rect.right
                                      << "," << c.rect.bottom);
    D3D9FormatTable.color[50] = c.format;
    ASSERT_EQ(SetupMaskScreen(), 0);
    FillMaskBuffer([](int x, int y) { return static_cast<std::uint8_t>(1 + (x * 7 + y) % 250); }, false);
    GraphicsDrawState.drawRegion = c.area;
    EXPECT_EQ(Graphics_D3D9_Mask_UploadImage(c.rect), 0);
    GraphicsDrawState.drawRegion = all;
    int pitch = 0;
    const std::vector<std::uint8_t> bytes = ImageBytes(&pitch);
    ASSERT_FALSE(bytes.empty());
    for (int y = 0; y < D3D9Mask.textureHeight; ++y) {
      for (int x = 0; x < D3D9Mask.textureWidth; ++x) {
        const bool in = x >= c.expected.left && x < c.expected.right && y >= c.expected.top && y < c.expected.bottom;
        const std::uint8_t* texel = bytes.data() + static_cast<std::size_t>(y) * pitch + x * c.bytes;
        for (int b = 0; b < c.bytes; ++b) {
          const int want = in && b == c.bytes - 1 ? 1 + (x * 7 + y) % 250 : 0;
          ASSERT_EQ(texel[b], want) << x << "," << y << " byte " << b;
        }
      }
    }
    ASSERT_EQ(ReleaseMaskScreen(), 0);
  }
}

// The fill covers the main screen's texels of the power-of-two texture
// and nothing past them.
TEST_F(D3D9MaskTest, FillingTheMaskCoversTheScreensTexels) {
  StartDevice();
  ASSERT_EQ(SetupMaskScreen(), 0);
  for (int value : {1, 0}) {
    ASSERT_EQ(ClearMaskScreen(value), 0);
    IDirect3DSurface9* surface = ImageSurface();
    const std::vector<std::uint32_t> texels = rec::ReadPixels(surface);
    D3D9_ReleaseObject(surface, 0);
    ASSERT_EQ(texels.size(), 1024u * 512u);
    for (int y = 0; y < 512; ++y) {
      for (int x = 0; x < 1024; ++x) {
        const bool screen = x < kWidth && y < kHeight;
        ASSERT_EQ(texels[static_cast<std::size_t>(y) * 1024 + x], screen && value != 0 ? 0xFFFFFFFFu : 0u)
            << value << " at " << x << "," << y;
      }
    }
  }
}

// A growth keeps the mask values and the mask screen's drawing of the old
// area and moves the target binding to the new mask screen.
TEST_F(D3D9MaskTest, GrowingKeepsTheMaskAndTheDrawing) {
  StartDevice();
  ASSERT_EQ(Mask_ResizeScreen(1, 300, 200), 0);
  MaskScreenState.screenExists = 1;
  ASSERT_EQ(EnableMaskScreen(1), 0);
  EXPECT_EQ(D3D9Mask.textureWidth, 512);
  FillMaskBuffer(CheckerMask, false);
  Backend_MaskUpload(RECT{0, 0, 300, 200});
  ASSERT_EQ(D3D9Dev_ColorFillDirect(D3D9Mask.screenSurface, nullptr, 0xFFFF0000u), D3D_OK);
  IDirect3DSurface9* old = D3D9Mask.screenSurface;

  ASSERT_EQ(Mask_ResizeScreen(1, kWidth, kHeight), 0);
  EXPECT_NE(D3D9Mask.screenSurface, old);
  EXPECT_EQ(D3D9StateCache.renderTarget[0], D3D9Mask.screenSurface);
  EXPECT_EQ(D3D9Mask.textureWidth, 1024);
  const std::vector<std::uint32_t> screen = rec::ReadPixels(D3D9Mask.screenSurface);
  IDirect3DSurface9* surface = ImageSurface();
  const std::vector<std::uint32_t> mask = rec::ReadPixels(surface);
  D3D9_ReleaseObject(surface, 0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool kept = x < 300 && y < 200;
      const std::size_t i = static_cast<std::size_t>(y) * 1024 + x;
      ASSERT_EQ(mask[i] >> 24, kept ? CheckerMask(x, y) : 0u) << x << "," << y;
      ASSERT_EQ(screen[i] & 0xFFFFFF, kept ? 0xFF0000u : 0u) << x << "," << y;
    }
  }
}

// Set-up, a masked draw, growth, an unfinished growth and release with the
// mask on: nothing the mask made is left alive, and drawing goes back to
// the back buffer.
TEST_F(D3D9MaskTest, ReleaseLeavesNothingAlive) {
  StartDevice();
  const std::int64_t live = rec::LiveObjects();
  ASSERT_EQ(Mask_ResizeScreen(1, 300, 200), 0);
  MaskScreenState.screenExists = 1;
  ASSERT_EQ(EnableMaskScreen(1), 0);
  MaskedBox(Box{1, 1, 20, 20, 0xFFFFFF});
  ASSERT_EQ(Mask_ResizeScreen(1, kWidth, kHeight), 0);
  MaskedBox(Box{1, 1, 20, 20, 0xFFFFFF});
  Backend_MaskReleaseScreen();
  ASSERT_NE(D3D9Mask.oldScreenTexture, nullptr);
  ASSERT_EQ(ReleaseMaskScreen(), 0);
  EXPECT_EQ(D3D9StateCache.renderTarget[0], D3D9Device.backBuffer);
  EXPECT_EQ(D3D9StateCache.stage[0].texture, nullptr);
  EXPECT_EQ(D3D9StateCache.stage[1].texture, nullptr);
  EXPECT_EQ(rec::LiveObjects(), live);
  EXPECT_EQ(D3D9Mask.screenTexture, nullptr);
  EXPECT_EQ(D3D9Mask.imageTexture, nullptr);
}

// A mask graph's alpha decides on this device through the stages: alpha 0
// lets the drawing through and 255 keeps what was there (the other way
// round when reversed), whatever the mask image holds.
TEST_F(D3D9MaskTest, AMaskGraphsAlphaDecides) {
  StartDevice();
  GraphicsSystemFlags.maxTextureSize = 1024;
  ASSERT_EQ(Graphics_RegisterHandleTypes(), 0);
  GraphSetupParams p;
  Graphics_InitGraphSetupParams(&p);
  p.alphaChannel = 1;
  const int graph = Handle_Add(HandleType_Graph, 0, -1);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(Graphics_SetupGraphHandle(p, graph, 64, 64, 1, 0, 0, 0, -1), 0);
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_CreateARGB8(64, 64, &image), 0);
  for (int y = 0; y < 64; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.Pixels) + y * image.Pitch);
    for (int x = 0; x < 64; ++x) row[x] = x % 2 != 0 ? 0xFF123456u : 0x00654321u;
  }
  const int sent =
      Graphics_TransferImageToTexture(GetGraphHandleData(graph), RECT{0, 0, 64, 64}, 0, 0, &image, nullptr, 0, 1);
  BaseImage_Free(&image);
  ASSERT_EQ(sent, 0);

  ASSERT_EQ(SetupMaskScreen(), 0);
  ASSERT_EQ(ClearMaskScreen(1), 0);
  for (bool reverse : {false, true}) {
    SCOPED_TRACE(reverse);
    ASSERT_EQ(D3D9Dev_ColorFillDirect(D3D9Device.backBuffer, nullptr, 0xFF000000u | kBackground), D3D_OK);
    DeviceMaskSettings = DeviceMaskSettingsRecord{reverse ? 1 : 0, graph, 0};
    MaskedBox(Box{0, 0, 64, 64, 0xC08010});
    const std::vector<std::uint32_t> screen = Colors(D3D9Device.backBuffer);
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        const bool through = (x % 2 == 0) != reverse;
        ASSERT_EQ(screen[static_cast<std::size_t>(y) * kWidth + x], through ? 0xC08010u : kBackground)
            << x << "," << y;
      }
    }
  }
  ASSERT_EQ(ReleaseMaskScreen(), 0);
  ASSERT_EQ(DeleteGraphHandle(graph), 0);
  Graphics_TerminateHandleTypes();
}

// A missing format fails the creation with its log line.
TEST_F(D3D9MaskTest, AMissingFormatFailsTheCreation) {
  StartDevice();
  D3D9FormatTable.color[50] = D3DFMT_UNKNOWN;
  EXPECT_EQ(SetupMaskScreen(), -1);
  EXPECT_TRUE(Logged("マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした"));
  EXPECT_EQ(D3D9Mask.imageTexture, nullptr);
}

}  // namespace
}  // namespace devicemasktest
