// The Direct3D 9 back end's frame end on the record device: the window
// layout of the picture and its borders, the batch flush, the sub back
// buffer and its copy, and the rebuild after a lost device or a mode
// change.
#include <atomic>
#include <cstring>
#include <limits>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "DxGraphicsDispatch.h"
#include "DxInput.h"
#include "DxMask.h"
#include "DxMemImg.h"
#include "DxSystem.h"
#include "DxThread.h"
#include "Library/D3D9Start/D3D9StartFixture.h"
#include "RuDSyncLoad.h"
#include "Support/HeadlessHost.h"
#include "Window/WindowManager.h"
#include "Windows/DxGraphicsD3D9Ops.h"
#include "Windows/DxGraphicsD3D9Present.h"
#include "Windows/DxGraphicsD3D9Texture.h"
#include "Windows/DxWindow.h"
#include "standin/user32.h"
#include "Support/LoaderThreads.h"

namespace d3d9presenttest {
namespace {

using namespace GameLib;
using namespace standin;
namespace rec = standin::d3d9record;

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::string Show(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

// ---- Layout, worked by hand -------------------------------------------------------------------

TEST(D3D9PresentLayout, TheWindowsPictureIsScaledCentredAndKeptBelowTheToolbar) {
  struct Case {
    const char* name;
    int w, h;
    double zx, zy;
    RECT client;
    int toolbar;
    RECT dest;
  };
  const Case cases[] = {
      {"client fits exactly", 640, 480, 1.0, 1.0, {0, 0, 640, 480}, 0, {0, 0, 640, 480}},
      {"larger client: centred", 640, 480, 1.0, 1.0, {0, 0, 800, 600}, 0, {80, 60, 720, 540}},
      // The area below a 20-pixel toolbar is 800 x 500: 80 left, 10 + 20 down.
      {"zoom 2 under a toolbar", 320, 240, 2.0, 2.0, {0, 0, 800, 520}, 20, {80, 30, 720, 510}},
      {"zoom 1.25, unequal margins", 640, 480, 1.25, 1.25, {0, 0, 1000, 700}, 0, {100, 50, 900, 650}},
      {"picture larger than the client: top-left", 640, 480, 1.5, 1.5, {0, 0, 800, 600}, 0, {0, 0, 960, 720}},
      {"odd margin rounds down", 640, 480, 1.0, 1.0, {0, 0, 641, 483}, 0, {0, 1, 640, 481}},
  };
  for (const Case& c : cases) {
    const RECT got = Window_PictureLayout(c.w, c.h, c.zx, c.zy, c.client, c.toolbar);
    EXPECT_TRUE(SameRect(got, c.dest)) << c.name << ": " << Show(got);
  }
}

TEST(D3D9PresentLayout, BorderStripsCoverExactlyWhatThePictureLeaves) {
  struct Case {
    const char* name;
    RECT client, dest;
    std::vector<RECT> strips;
  };
  const std::vector<Case> cases = {
      {"all four sides",
       {0, 0, 800, 600},
       {80, 60, 720, 540},
       {{0, 0, 800, 60}, {0, 540, 800, 600}, {0, 60, 80, 540}, {720, 60, 800, 540}}},
      {"picture fills the client", {0, 0, 640, 480}, {0, 0, 640, 480}, {}},
      {"letterbox: top and bottom only", {0, 0, 800, 600}, {0, 30, 800, 570}, {{0, 0, 800, 30}, {0, 570, 800, 600}}},
      {"picture larger than the client", {0, 0, 800, 600}, {0, 0, 960, 720}, {}},
      {"picture off to the right", {0, 0, 800, 600}, {700, 0, 1340, 600}, {{0, 0, 700, 600}}},
  };
  for (const Case& c : cases) {
    RECT out[4];
    const int n = Graphics_D3D9_BorderStrips(c.client, c.dest, out);
    ASSERT_EQ(n, static_cast<int>(c.strips.size())) << c.name;
    for (int i = 0; i < n; ++i) EXPECT_TRUE(SameRect(out[i], c.strips[i])) << c.name << " strip " << i << Show(out[i]);
  }
}

TEST(D3D9PresentLayout, PrimitiveCountsByKind) {
  struct Case {
    int kind, vertices, primitives;
  };
  const Case cases[] = {
      {1, 5, 5},  // points
      {2, 5, 2},  // line list: the odd vertex is dropped
      {3, 5, 4},  // line strip
      {4, 7, 2},  // triangle list
      {5, 2, 0},  // a strip of two vertices draws nothing
      {5, 6, 4},  // triangle strip
      {6, 5, 3},  // fan
      {6, 1, 0},  // too few: never negative
      {7, 9, 0},  // unknown kind
      {0, 3, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Graphics_D3D9_PrimitiveCount(c.kind, c.vertices), c.primitives) << c.kind << " " << c.vertices;
}

// ---- On the record device -----------------------------------------------------------------------

// The back end started for a 640 x 480 screen in an 800 x 600 window.
class PresentTest : public d3d9starttest::D3D9StartFixture {
 protected:
  testsupport::ScopedHeadlessHost host_;
  HWND window_ = nullptr;

  void SetUp() override {
    D3D9StartFixture::SetUp();
    window::ResetWindowState();
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = DefWindowProcW;
    cls.lpszClassName = u"D3D9PresentTest";
    RegisterClassExW(&cls);
    window_ = CreateWindowExW(0, u"D3D9PresentTest", u"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    WindowState.mainWindow = window_;
    WindowState.minimized = 0;
    WindowState.zoomX = WindowState.zoomY = 1.0;
    GraphicsApiSelector = kGraphicsApiD3D9;
    ASSERT_EQ(Start(), 0);
  }
  void TearDown() override {
    D3D9StartFixture::TearDown();
    GraphicsApiSelector = kGraphicsApiNone;
    GraphicsDrawState = GraphicsDrawStateRecord{};
    WindowState.zoomX = WindowState.zoomY = 0.0;
    WindowState.minimized = 0;
    WindowState.maximized = 0;
    WindowState.noStretch = 0;
    WindowState.runInBackground = 0;
    WindowState.layeredWindow = 0;
    WindowState.mainWindow = nullptr;
    if (window_ != nullptr) DestroyWindow(window_);
    window::ResetWindowState();
  }

  rec::RecordedDraw* LastDraw() {
    auto& draws = rec::GetRecord().draws;
    return draws.empty() ? nullptr : &draws.back();
  }
  // The last frame the window showed, at (x, y), as 0x00RRGGBB.
  std::uint32_t FramePixel(int x, int y) {
    const auto frame = host_.LastFrame(window::GetWindowInfo(window_)->hostWindow);
    return frame.Pixel(x, y);
  }

  // Two triangles (a strip of four pre-transformed vertices) covering the
  // rectangle, gathered in the batch.
  struct Vertex {
    float x, y, z, rhw;
    DWORD colour;
  };
  Vertex quad_[4]{};
  void BatchQuad(float l, float t, float r, float b, DWORD colour) {
    quad_[0] = {l, t, 0, 1, colour};
    quad_[1] = {r, t, 0, 1, colour};
    quad_[2] = {l, b, 0, 1, colour};
    quad_[3] = {r, b, 0, 1, colour};
    // Untextured 2-D vertices, the batch's first layout.
    D3D9VertexBatch.textureKind = 0;
    std::uint8_t* out = Graphics_D3D9_Batch_Reserve(0, D3DPT_TRIANGLESTRIP, 4);
    ASSERT_NE(out, nullptr);
    std::memcpy(out, quad_, sizeof quad_);
    Graphics_D3D9_Batch_Advance(4);
    // Untextured: the first stage passes the vertex colour, as the draw
    // set-up would for a shape.
    D3D9Dev_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    D3D9Dev_SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  }
};

TEST_F(PresentTest, WindowPresentCentresTheFrameAndPaintsBordersThreeTimes) {
  // Green screen drawn through the batch.
  BatchQuad(0, 0, 640, 480, 0xFF00FF00u);
  ASSERT_EQ(Graphics_D3D9_FlushVertices(0), 0);
  ASSERT_EQ(D3D9StateCache.inScene, 1);
  ASSERT_NE(LastDraw(), nullptr);
  EXPECT_GT(LastDraw()->pixelsWritten, 0u);
  EXPECT_EQ(rec::ReadPixels(D3D9Device.backBuffer)[0] & 0xFFFFFFu, 0x00FF00u);
  rec::Clear();
  const std::uint64_t presents = rec::GetRecord().presents;
  Graphics_D3D9_MarkBorderDirty();
  ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
  EXPECT_EQ(Calls({"EndScene", "Present"}), (std::vector<std::string>{"EndScene", "Present"}))
      << "the open scene is closed before the present";
  EXPECT_TRUE(SameRect(D3D9Present.lastSource, RECT{0, 0, 640, 480}));
  EXPECT_TRUE(SameRect(D3D9Present.lastDest, RECT{80, 60, 720, 540})) << Show(D3D9Present.lastDest);
  EXPECT_EQ(FramePixel(80, 60), 0x0000FF00u);
  EXPECT_EQ(FramePixel(719, 539), 0x0000FF00u);
  EXPECT_EQ(D3D9Present.borderStripsFilled, 4u);

  // The next two presents paint again, the fourth leaves the borders alone.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
  EXPECT_EQ(D3D9Present.borderStripsFilled, 12u);
  EXPECT_EQ(D3D9Present.borderCountdown, 0);
  EXPECT_EQ(rec::GetRecord().presents, presents + 4);
}

TEST_F(PresentTest, MinimisedOrLostFramesAreNotShown) {
  WindowState.minimized = 1;
  rec::Clear();
  EXPECT_EQ(Graphics_D3D9_PresentFrame(), 0);
  EXPECT_TRUE(Calls({"Present"}).empty());

  // Running in the background with vertical sync: the frame still waits
  // for a blank.
  WindowState.runInBackground = 1;
  const std::uint64_t waits = rec::DirectDrawWaits();
  EXPECT_EQ(Graphics_D3D9_PresentFrame(), 0);
  EXPECT_GT(rec::DirectDrawWaits(), waits);
  WindowState.runInBackground = 0;
  WindowState.minimized = 0;

  rec::LoseDevices();
  EXPECT_EQ(Graphics_D3D9_PresentFrame(), -1);
  rec::RestoreDevices();
}

TEST_F(PresentTest, EmulatedQuarterScreenShowsItsCornerDoubled) {
  // The emulation draws on a 320 x 240 screen, which the window shows at its
  // 640 x 480 base size.
  ScreenModeSettings.emulate320x240 = 1;
  ScreenModeSettings.screenWidth = 320;
  ScreenModeSettings.screenHeight = 240;
  ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
  EXPECT_TRUE(SameRect(D3D9Present.lastSource, RECT{0, 0, 320, 240}));
  // Centred in the 800 x 600 client area, as every window picture is.
  EXPECT_TRUE(SameRect(D3D9Present.lastDest, RECT{80, 60, 720, 540})) << Show(D3D9Present.lastDest);
}

TEST_F(PresentTest, SubBackBufferBecomesTheTargetAndIsShown) {
  ASSERT_EQ(Graphics_D3D9_SetupSubBackBuffer(), 0);
  ASSERT_NE(D3D9Present.subTexture, nullptr);
  ASSERT_NE(D3D9Present.subSurface, nullptr);
  EXPECT_EQ(D3D9Present.subWidth, 640);
  EXPECT_EQ(D3D9Present.subHeight, 480);
  EXPECT_EQ(D3D9StateCache.renderTarget[0], D3D9Present.subSurface);
  EXPECT_EQ(Graphics_D3D9_SetupSubBackBuffer(), 0) << "a second set-up keeps the first";

  // Drawing lands in the sub back buffer; the present brings it over.
  BatchQuad(0, 0, 640, 480, 0xFFFF0000u);
  ASSERT_EQ(Graphics_D3D9_FlushVertices(0), 0);
  ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
  EXPECT_EQ(FramePixel(400, 300), 0x00FF0000u);

  // A screen clip that leaves nothing loses the frame.
  D3D9Present.screenClipSet = 1;
  D3D9Present.screenClip = RECT{700, 0, 800, 100};
  EXPECT_EQ(Graphics_D3D9_PresentFrame(), -1);
}

TEST_F(PresentTest, PowerOfTwoDevicesGetARoundedSubBackBuffer) {
  D3D9Device.powerOfTwoOnly = 1;
  ASSERT_EQ(Graphics_D3D9_SetupSubBackBuffer(), 0);
  EXPECT_EQ(D3D9Present.subWidth, 1024);
  EXPECT_EQ(D3D9Present.subHeight, 512);
}

TEST_F(PresentTest, TexturedCopyFillsTheFlipRectangleWithTheScalingFilter) {
  // Culling clockwise triangles must not hide the quad.
  ASSERT_EQ(Graphics_D3D9_StateCache_SetCull(2), 0);
  ASSERT_EQ(Graphics_D3D9_SetupSubBackBuffer(), 0);
  ASSERT_EQ(D3D9Dev_ColorFillDirect(D3D9Present.subSurface, nullptr, 0xFFFF0000u), D3D_OK);
  ScreenModeSettings.destLeft = 100;
  ScreenModeSettings.destTop = 50;
  ScreenModeSettings.destRight = 420;
  ScreenModeSettings.destBottom = 290;
  struct Case {
    int scaleFilter;
    DWORD filter;
  };
  ScreenModeSettings.scalingModeInEffect = 3;
  for (const Case& c : {Case{1, D3DTEXF_POINT}, Case{0, D3DTEXF_LINEAR}}) {
    ScreenModeSettings.scaleFilter = c.scaleFilter;
    ASSERT_EQ(D3D9Dev_ColorFillDirect(D3D9Device.backBuffer, nullptr, 0), D3D_OK);
    ASSERT_EQ(Graphics_D3D9_CopySubBackBufferToBackBuffer(RECT{0, 0, 640, 480}), 0);
    ASSERT_NE(LastDraw(), nullptr);
    EXPECT_EQ(LastDraw()->state.samplerStates[0][D3DSAMP_MAGFILTER], c.filter) << c.scaleFilter;
    EXPECT_EQ(LastDraw()->state.samplerStates[0][D3DSAMP_MINFILTER], c.filter) << c.scaleFilter;
    EXPECT_EQ(LastDraw()->state.fvf, 0x144u);
    const std::vector<std::uint32_t> pixels = rec::ReadPixels(D3D9Device.backBuffer);
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * 640 + x] & 0xFFFFFFu; };
    EXPECT_EQ(at(100, 50), 0xFF0000u);
    EXPECT_EQ(at(419, 289), 0xFF0000u);
    EXPECT_EQ(at(99, 50), 0u);
    EXPECT_EQ(at(420, 289), 0u);
    EXPECT_EQ(at(100, 290), 0u);
  }
  // The copy hands the target, cull and first stages back as the mirror
  // knows them.
  EXPECT_EQ(D3D9StateCache.renderTarget[0], D3D9Present.subSurface);
  EXPECT_EQ(D3D9StateCache.inScene, 0);
  EXPECT_EQ(D3D9StateCache.cullMode, 2);
  ASSERT_EQ(D3D9Dev_BeginScene(), D3D_OK);
  const Vertex point{1, 1, 0, 1, 0xFFFFFFFFu};
  D3D9Dev_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  ASSERT_EQ(D3D9Dev_DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof point), D3D_OK);
  D3D9Dev_EndScene();
  EXPECT_EQ(LastDraw()->state.stageStates[0][D3DTSS_COLOROP], D3DTOP_MODULATE);
  EXPECT_EQ(LastDraw()->state.stageStates[0][D3DTSS_ALPHAOP], D3DTOP_SELECTARG1);
  EXPECT_EQ(LastDraw()->state.renderStates[D3DRS_CULLMODE], 2u);
}

TEST_F(PresentTest, FullScreenScalingModesPickStretchOrTexturedCopy) {
  Graphics_D3D9_End();
  WindowState.windowMode = 0;
  ScreenModeSettings.chosenMode = ScreenDisplayMode{640, 480, 32, 60};
  ScreenModeSettings.destLeft = 0;
  ScreenModeSettings.destTop = 0;
  ScreenModeSettings.destRight = 640;
  ScreenModeSettings.destBottom = 480;
  struct Case {
    int scalingMode;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {2, {"StretchRect 0", "Present"}},
      {1, {"DrawPrimitiveUP 5 2", "Present"}},
      {3, {"DrawPrimitiveUP 5 2", "Present"}},
  };
  for (const Case& c : cases) {
    ScreenModeSettings.scalingModeAsked = ScreenModeSettings.scalingModeInEffect = c.scalingMode;
    ASSERT_EQ(Start(), 0) << c.scalingMode;
    ASSERT_EQ(Graphics_D3D9_SetupSubBackBuffer(), 0);
    rec::Clear();
    EXPECT_EQ(Graphics_D3D9_PresentFrame(), 0) << c.scalingMode;
    EXPECT_EQ(Calls({"StretchRect", "DrawPrimitiveUP", "Present"}), c.calls) << c.scalingMode;
    Graphics_D3D9_End();
  }
  WindowState.windowMode = 1;
  ScreenModeSettings.scalingModeAsked = ScreenModeSettings.scalingModeInEffect = 0;
  ASSERT_EQ(Start(), 0);
}

TEST_F(PresentTest, FullScreenPresentFillsThePictureRectangleOnTheFirstFrame) {
  // The scaled rectangle starts empty. Mode 2 (a display mode of the
  // screen's own size) shows the picture one to one at the top-left; mode 3
  // works the rectangle out for the frame, here the whole 640 x 480 mode.
  Graphics_D3D9_End();
  WindowState.windowMode = 0;
  ScreenModeSettings.chosenMode = ScreenDisplayMode{640, 480, 32, 60};
  for (const int mode : {2, 3}) {
    SCOPED_TRACE(mode);
    ScreenModeSettings.destLeft = ScreenModeSettings.destTop = 0;
    ScreenModeSettings.destRight = ScreenModeSettings.destBottom = 0;
    ScreenModeSettings.scalingModeAsked = ScreenModeSettings.scalingModeInEffect = mode;
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(Graphics_D3D9_SetupSubBackBuffer(), 0);
    ASSERT_EQ(D3D9Dev_ColorFillDirect(D3D9Present.subSurface, nullptr, 0xFFFF0000u), D3D_OK);
    ASSERT_EQ(D3D9Dev_ColorFillDirect(D3D9Device.backBuffer, nullptr, 0), D3D_OK);
    EXPECT_EQ(Graphics_D3D9_PresentFrame(), 0);
    const std::vector<std::uint32_t> pixels = rec::ReadPixels(D3D9Device.backBuffer);
    ASSERT_EQ(pixels.size(), 640u * 480u);
    EXPECT_EQ(pixels[0] & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(pixels[479 * 640 + 639] & 0xFFFFFFu, 0xFF0000u);
    Graphics_D3D9_End();
  }
  WindowState.windowMode = 1;
  ScreenModeSettings.scalingModeAsked = ScreenModeSettings.scalingModeInEffect = 0;
  ASSERT_EQ(Start(), 0);
}

TEST_F(PresentTest, CursorInAMaximisedUnstretchedWindowGoesWhereThePictureIs) {
  // Maximised without stretching, the 640 x 480 picture is shown at zoom 1
  // centred in the 800 x 600 client area: drawing point (10, 20) is at
  // client (90, 80), and the cursor put there reads back as (10, 20).
  WindowState.windowMode = 1;
  WindowState.maximized = 1;
  WindowState.noStretch = 1;
  WindowState.maximizedClientRect = RECT{0, 0, 800, 600};
  ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
  EXPECT_TRUE(SameRect(D3D9Present.lastDest, RECT{80, 60, 720, 540})) << Show(D3D9Present.lastDest);
  ASSERT_EQ(MoveMouseCursor(10, 20), 0);
  POINT point{};
  ASSERT_TRUE(GetCursorPos(&point));
  EXPECT_EQ(point.x, WindowState.clientRect.left + 90);
  EXPECT_EQ(point.y, WindowState.clientRect.top + 80);
  int x = 0, y = 0;
  GetMouseClientPosition(&x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
}

TEST_F(PresentTest, SoftwareScreenIsUploadedThroughThePool) {
  D3D9Present.softwareScreen = 1;
  D3D9Present.softwareScreenKind = 4;
  ASSERT_EQ(Graphics_D3D9_SetupSubBackBuffer(), 0);
  EXPECT_EQ(D3D9Present.subFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(D3D9StateCache.renderTarget[0], nullptr) << "the device is not drawn on in this mode";
  MEMIMG& screen = SoftwareDrawTargets.screen;
  ASSERT_GE(MemImg_CreatePlain(&screen, 640, 480, MEMIMG_FORMAT_XRGB8888), 0);
  for (int y = 0; y < 480; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(screen.shared->pixelBuffer + static_cast<std::ptrdiff_t>(y) *
                                                                                  screen.shared->pitch);
    for (int x = 0; x < 640; ++x) row[x] = x < 320 ? 0x0000FFu : 0xFFFF00u;
  }
  for (int frame = 0; frame < 2; ++frame) ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
  EXPECT_EQ(FramePixel(80 + 10, 60 + 10), 0x000000FFu);
  EXPECT_EQ(FramePixel(80 + 630, 60 + 470), 0x00FFFF00u);
  EXPECT_EQ(D3D9TextureState.surfaceCount, 1) << "the second frame reuses the staging surface";
  EXPECT_EQ(D3D9TextureState.surfaces[0].inUse, 0);
  MemImg_Release(&screen);
}

std::atomic<int> g_givenBack{0};
// Starts the loading threads (`threads` of them) and queues one job that
// runs `function` on one of them.
void QueueLoaderJob(int threads, void (*function)(ASyncLoadData*)) {
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  ASSERT_EQ(ASyncLoad_SetupThreads(threads), 0);
  ASyncLoadData* job = ASyncLoad_AllocData(0);
  ASSERT_NE(job, nullptr);
  job->Function = function;
  ASSERT_EQ(ASyncLoad_QueueData(job), 0);
}

// Marks the give-back before making it: the upload can only end after the
// surface comes free, so the main thread, once it returns, always sees the
// mark (set afterwards, it raced the main thread's check).
void GiveBackJob(ASyncLoadData*) {
  g_givenBack = 1;
  Graphics_D3D9_TexPoolSurface_EndUse(0, 1);
}

// With every staging surface of the screen's size held elsewhere, the
// upload waits, serving the main-thread queue, until a loading thread gives
// one back; then the frame is shown.
TEST_F(PresentTest, SoftwareScreenUploadWaitsForAStagingSurfaceToComeFree) {
  D3D9Present.softwareScreen = 1;
  D3D9Present.softwareScreenKind = 4;
  ASSERT_EQ(Graphics_D3D9_SetupSubBackBuffer(), 0);
  MEMIMG& screen = SoftwareDrawTargets.screen;
  ASSERT_GE(MemImg_CreatePlain(&screen, 640, 480, MEMIMG_FORMAT_XRGB8888), 0);
  std::vector<int> held;
  for (int index; (index = Graphics_D3D9_SysMemSurfacePool_Acquire(640, 480, D3D9Present.subFormat, 0)) >= 0;)
    held.push_back(index);
  ASSERT_FALSE(held.empty());
  ASSERT_EQ(held.front(), 0);
  // The wait ends when the loading thread gives the surface back, however
  // long the thread takes to be scheduled: on the test's clock each try's
  // pause passes at once, and a bound of a million tries ran out on a busy
  // two-core machine before the thread ran. A fault that never gives it
  // back runs into the test's timeout.
  D3D9Lock.poolAttempts = std::numeric_limits<std::int32_t>::max();
  g_givenBack = 0;
  ASSERT_NO_FATAL_FAILURE(QueueLoaderJob(1, &GiveBackJob));
  EXPECT_EQ(Graphics_D3D9_PresentFrame(), 0);
  EXPECT_EQ(g_givenBack.load(), 1);
  ASyncLoad_ResetForTests();
  D3D9Lock.poolAttempts = D3D9LockRecord{}.poolAttempts;
  EXPECT_FALSE(Calls({"UpdateSurface"}).empty());
  for (const int index : held) Graphics_D3D9_TexPoolSurface_EndUse(index, 0);
  MemImg_Release(&screen);
}

TEST_F(PresentTest, MultisampledSubBackBufferIsStretchedWithTheDevicesFilter) {
  struct Case {
    int scaleFilter;
    bool linearCaps;
    const char* stretch;
  };
  const Case cases[] = {
      {1, true, "StretchRect 1"},   // point sampling asked for
      {0, true, "StretchRect 2"},   // linear when the device can
      {0, false, "StretchRect 1"},  // else point
  };
  for (const Case& c : cases) {
    Graphics_D3D9_End();
    rec::Options options = rec::DefaultOptions();
    options.maxMultiSample = 4;
    if (!c.linearCaps) options.caps.StretchRectFilterCaps &= ~D3DPTFILTERCAPS_MAGFLINEAR;
    ASSERT_EQ(Start(options), 0);
    D3D9Device.multiSampleCount = 2;
    ScreenModeSettings.destRight = 640;
    ScreenModeSettings.destBottom = 480;
    rec::Clear();
    ASSERT_EQ(Graphics_D3D9_SetupSubBackBuffer(), 0);
    EXPECT_EQ(D3D9Present.subTexture, nullptr);
    EXPECT_EQ(Calls({"CreateRenderTarget", "CreateTexture"}),
              (std::vector<std::string>{"CreateRenderTarget 640x480 " + std::to_string(D3DFMT_X8R8G8B8)}));
    ScreenModeSettings.scalingModeInEffect = 3;
    ScreenModeSettings.scaleFilter = c.scaleFilter;
    rec::Clear();
    ASSERT_EQ(Graphics_D3D9_CopySubBackBufferToBackBuffer(RECT{0, 0, 640, 480}), 0);
    EXPECT_EQ(Calls({"StretchRect"}), (std::vector<std::string>{c.stretch})) << c.scaleFilter << c.linearCaps;
  }
  ScreenModeSettings.scalingModeInEffect = 0;
  ScreenModeSettings.scaleFilter = 0;
}

TEST_F(PresentTest, DialogBoxModeClosesTheSceneFirst) {
  BatchQuad(0, 0, 4, 4, 0xFFFFFFFFu);
  ASSERT_EQ(Graphics_D3D9_FlushVertices(0), 0);
  rec::Clear();
  EXPECT_EQ(Graphics_D3D9_SetDialogBoxMode(1), 0);
  EXPECT_EQ(Calls({"EndScene", "SetDialogBoxMode"}), (std::vector<std::string>{"EndScene", "SetDialogBoxMode 1"}));
  Graphics_D3D9_End();
  EXPECT_EQ(Graphics_D3D9_SetDialogBoxMode(1), 0) << "nothing to do without a device";
  EXPECT_EQ(Graphics_D3D9_StartFlipTimer(0), 0);
}

TEST_F(PresentTest, LayeredWindowIsHandedTheScreenInsteadOfAPresent) {
  WindowState.layeredWindow = 1;
  GraphicsDrawState.drawTarget = 5;
  rec::Clear();
  const std::uint64_t waits = rec::DirectDrawWaits();
  // The back end cannot lock its screen for reading yet, so the frame is
  // lost; it is never presented the ordinary way.
  EXPECT_EQ(Graphics_D3D9_PresentFrame(), -1);
  EXPECT_TRUE(Calls({"Present"}).empty());
  EXPECT_GT(rec::DirectDrawWaits(), waits) << "the hand-over waits for the blank";
  EXPECT_EQ(GraphicsDrawState.drawTarget, 5) << "the draw target is put back";
  WindowState.layeredWindow = 0;
}

std::atomic<int> g_loaderFlush{1}, g_loaderEndUse{1}, g_loaderDone{0};
void LoaderFlushJob(ASyncLoadData*) {
  g_loaderFlush = Graphics_D3D9_FlushVertices(1);
  g_loaderEndUse = Graphics_D3D9_TexPoolSurface_EndUse(0, 1);
  g_loaderDone = 1;
}

TEST_F(PresentTest, LoaderThreadFlushAndGiveBackRunOnTheMainThread) {
  ASSERT_EQ(Graphics_D3D9_SysMemSurfacePool_Acquire(4, 4, D3DFMT_X8R8G8B8, 0), 0);
  const auto& entry = D3D9TextureState.surfaces[0];
  ASSERT_EQ(entry.inUse, 1);
  BatchQuad(0, 0, 4, 4, 0xFFFFFFFFu);
  rec::Clear();
  g_loaderDone = 0;
  ASSERT_NO_FATAL_FAILURE(QueueLoaderJob(2, &LoaderFlushJob));
  testsupport::ServeLoadersUntil([&] { return g_loaderDone.load() != 0; });
  ASyncLoad_ResetForTests();
  ASSERT_EQ(g_loaderDone.load(), 1);
  EXPECT_EQ(g_loaderFlush.load(), 0);
  EXPECT_EQ(g_loaderEndUse.load(), 0);
  EXPECT_EQ(Calls({"DrawPrimitiveUP"}), (std::vector<std::string>{"DrawPrimitiveUP 5 2"}));
  EXPECT_EQ(entry.inUse, 0);
}

// ---- Rebuild ---------------------------------------------------------------------------------------

int g_reloads = 0;
std::vector<std::string> g_order;
void CountReload() {
  ++g_reloads;
  g_order.push_back("reload");
}
void Before(void* data) { g_order.push_back(std::string("before ") + static_cast<const char*>(data)); }
void After(void* data) { g_order.push_back(std::string("after ") + static_cast<const char*>(data)); }

TEST_F(PresentTest, LossInMidFrameRebuildsTheBackEndAndReissuesStates) {
  g_reloads = 0;
  g_order.clear();
  GraphicsSystemFlags.graphRestore = &CountReload;
  static const char kData[] = "x";
  D3D9Present.beforeRestore = &Before;
  D3D9Present.beforeRestoreData = const_cast<char*>(kData);
  D3D9Present.afterRestore = &After;
  D3D9Present.afterRestoreData = const_cast<char*>(kData);
  ASSERT_EQ(Graphics_D3D9_StateCache_SetCull(2), 0);
  ASSERT_EQ(Graphics_D3D9_StateCache_SetFogColor(0x123456), 0);
  GraphicsDrawState.drawTarget = DX_SCREEN_BACK;
  ASSERT_EQ(SetDrawRegion(10, 20, 300, 200), 0);

  // The frame is half drawn when the display goes away.
  BatchQuad(0, 0, 8, 8, 0xFFFFFFFFu);
  ASSERT_EQ(Graphics_D3D9_FlushVertices(0), 0);
  rec::LoseDevices();
  EXPECT_EQ(Graphics_D3D9_PresentFrame(), -1);
  EXPECT_EQ(Graphics_CheckDeviceLost(), 1);
  EXPECT_EQ(D3D9Present.restores, 0u) << "no rebuild while the display is away";

  rec::RestoreDevices();
  rec::Clear();
  EXPECT_EQ(Graphics_CheckDeviceLost(), 1);
  EXPECT_EQ(D3D9Present.restores, 1u);
  ASSERT_TRUE(D3D9_HasDevice());
  EXPECT_EQ(D3D9DeviceObjects.device->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(Calls({"CreateDeviceEx"}).size(), 1u);
  // The new device hears the cached cull (CW) and fog colour again.
  EXPECT_FALSE(Calls({"SetRenderState 22 2"}).empty());
  EXPECT_FALSE(Calls({"SetRenderState 34 1193046"}).empty());
  EXPECT_EQ(g_reloads, 1);
  EXPECT_EQ(g_order, (std::vector<std::string>{"before x", "reload", "after x"}));
  const RECT region = GraphicsDrawState.drawRegion;
  EXPECT_TRUE(SameRect(region, RECT{10, 20, 300, 200})) << "the draw area survives: " << Show(region);
  EXPECT_EQ(D3D9StateCache.viewport.X, 10u);
  EXPECT_EQ(D3D9StateCache.viewport.Width, 290u);
  EXPECT_EQ(Graphics_CheckDeviceLost(), 0);
  EXPECT_EQ(Graphics_D3D9_PresentFrame(), 0);
}

// The front end keeps the added colour and skips setting it again when it
// is unchanged, so the rebuilt device must get it from the back end's store
// of shader constants.
TEST_F(PresentTest, ALostDeviceComesBackWithTheAddedColourTheFrontEndKeeps) {
  GraphicsDrawState.drawTarget = DX_SCREEN_BACK;
  ASSERT_EQ(Graphics_D3D9_SetColorOffset(200, 100, 50), 0);
  rec::LoseDevices();
  EXPECT_EQ(Graphics_D3D9_PresentFrame(), -1);
  rec::RestoreDevices();
  EXPECT_EQ(Graphics_CheckDeviceLost(), 1);
  ASSERT_EQ(D3D9Present.restores, 1u);
  const std::vector<float>& pixel = rec::GetRecord().floatConstants[1];
  ASSERT_GE(pixel.size(), 23u * 4);
  EXPECT_FLOAT_EQ(pixel[22 * 4 + 1], 200 / 255.0f);
  EXPECT_FLOAT_EQ(pixel[22 * 4 + 2], 100 / 255.0f);
  EXPECT_FLOAT_EQ(pixel[22 * 4 + 3], 50 / 255.0f);
}

TEST_F(PresentTest, ModeChangeRebuildsAtTheNewSizeWithoutReloading) {
  g_reloads = 0;
  GraphicsSystemFlags.graphRestore = &CountReload;
  ASSERT_EQ(Graphics_D3D9_SetupSubBackBuffer(), 0);
  ASSERT_EQ(Graphics_RestoreOrChangeSystem(1, 800, 600, 32, 0), 0);
  ASSERT_TRUE(D3D9_HasDevice());
  EXPECT_EQ(rec::GetRecord().presentParameters.BackBufferWidth, 800u);
  EXPECT_EQ(rec::GetRecord().presentParameters.BackBufferHeight, 600u);
  // The old sub back buffer went with its device; frames are drawn into a
  // new one of the new size from the first on.
  ASSERT_NE(D3D9Present.subSurface, nullptr);
  EXPECT_EQ(D3D9Present.subWidth, 800);
  EXPECT_EQ(D3D9Present.subHeight, 600);
  EXPECT_EQ(g_reloads, 0);
}

// A window's frames are drawn into the sub back buffer and shown from it.
// The rebuild after a lost device makes it again at once and draws there:
// the first frame after it shows what was drawn, not an empty buffer made
// at its flip.
TEST_F(PresentTest, TheFirstFrameDrawnAfterALostDeviceIsShown) {
  WindowState.windowMode = 1;
  GraphicsDrawState.drawTarget = DX_SCREEN_BACK;
  // The start-up's flips make the sub back buffer.
  ASSERT_EQ(Graphics_D3D9_ScreenFlip(), 0);
  BatchQuad(0, 0, 640, 480, 0xFFFF0000u);
  ASSERT_EQ(Graphics_D3D9_FlushVertices(0), 0);
  ASSERT_EQ(Graphics_D3D9_ScreenFlip(), 0);
  ASSERT_EQ(FramePixel(400, 300), 0x00FF0000u);
  rec::LoseDevices();
  rec::RestoreDevices();
  EXPECT_EQ(Graphics_CheckDeviceLost(), 1);
  ASSERT_EQ(D3D9Present.restores, 1u);
  ASSERT_NE(D3D9Present.subSurface, nullptr);
  EXPECT_EQ(D3D9StateCache.renderTarget[0], D3D9Present.subSurface);
  BatchQuad(0, 0, 640, 480, 0xFF0000FFu);
  ASSERT_EQ(Graphics_D3D9_FlushVertices(0), 0);
  ASSERT_EQ(Graphics_D3D9_ScreenFlip(), 0);
  EXPECT_EQ(FramePixel(400, 300), 0x000000FFu);
}

TEST_F(PresentTest, DeviceReleasedOnDeactivationComesBackOnRestore) {
  ASSERT_EQ(Graphics_ReleaseDeviceObjects(), 0);
  EXPECT_FALSE(D3D9_HasDevice());
  EXPECT_EQ(rec::LiveObjects(), 0);
  ASSERT_EQ(Graphics_RestoreAfterDeviceLoss(), 0);
  ASSERT_TRUE(D3D9_HasDevice());
  EXPECT_EQ(GraphicsSystemFlags.deviceInUse, 1);
  EXPECT_EQ(Graphics_D3D9_PresentFrame(), 0);
}

// The rebuild itself gives 0 and adds no line of its own; the calls after
// it refuse for want of a device.
TEST_F(PresentTest, FailedRebuildLeavesNoDeviceForTheCallsAfterIt) {
  rec::Options options = rec::DefaultOptions();
  options.createDeviceResults.assign(64, E_FAIL);
  rec::Register(options);
  EXPECT_EQ(Graphics_D3D9_RestoreOrChangeMode(0, 0, 0, 0, 0), 0);
  EXPECT_FALSE(Logged("Direct3D9 の再作成に失敗しました"));
  EXPECT_FALSE(D3D9_HasDevice());
  EXPECT_EQ(Graphics_D3D9_PresentFrame(), -1);
  EXPECT_EQ(Graphics_D3D9_FlushVertices(0), -1);
  EXPECT_EQ(Graphics_D3D9_ReissueStates(), -1);
}

}  // namespace
}  // namespace d3d9presenttest
