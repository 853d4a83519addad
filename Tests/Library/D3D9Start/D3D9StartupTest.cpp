// The Direct3D 9 start-up on the record device: the choice of object and
// device with every fallback, the limits taken from the caps, the probed
// format tables, the read-method timing and the half-pixel check.
#include <string>
#include <vector>

#include "DxGraphicsDispatch.h"
#include "DxSystem.h"
#include "Library/D3D9Start/D3D9StartFixture.h"
#include "Windows/DxGraphicsFormatTables.h"

namespace d3d9starttest {
namespace {

using namespace GameLib;
using namespace standin;

using StartupTest = D3D9StartFixture;

// One row of the start-up table. The loop applies settings to the globals and configure to a copy
// of the default record options, starts, then compares the result, the journal, the log and the
// screen the start settled on.
struct StartCase {
  const char* name;
  void (*configure)(rec::Options&);
  void (*settings)();  // front-end settings before the start
  int result;
  // An empty list means the creations are not compared for this row, not that none are expected.
  std::vector<std::string> creations;  // the journal's object and device creations, in order
  // Each line is looked up on its own, so neither their order nor additional log lines matter.
  std::vector<std::string> logged;
  // Read back after failed starts too: a start that fails early keeps 640 x 480, while one that
  // runs out of attempts keeps the last size it tried.
  int screenWidth, screenHeight, colorBits;
};

void NoSettings() {}
// The count is in device-creation calls, not attempts. An attempt on a device with mixed
// processing makes two calls, 0x80 and then 0x20, so n = 4 uses up two whole attempts and the
// fifth call is the first to succeed.
void Fails(rec::Options& o, int n) { o.createDeviceResults.assign(static_cast<std::size_t>(n), E_FAIL); }

TEST_F(StartupTest, ConfigurationsPickTheirObjectDeviceAndRetries) {
  const std::vector<StartCase> cases = {
      {"extended object and device, mixed processing",
       [](rec::Options&) {},
       NoSettings,
       0,
       {"Direct3DCreate9Ex 32", "CreateDeviceEx 0x80"},
       {"IDirect3D9Ex オブジェクトを取得します.... 成功", "IDirect3DDevice9Ex オブジェクトを取得します.... ",
        "ハードウエア頂点演算を使用します"},
       640,
       480,
       32},
      {"no extended export: plain object",
       [](rec::Options& o) { o.withoutCreate9Ex = true; },
       NoSettings,
       0,
       {"Direct3DCreate9 32", "CreateDevice 0x80"},
       {"IDirect3D9 オブジェクトを取得します.... 成功", "IDirect3DDevice9 オブジェクトを取得します.... "},
       640,
       480,
       32},
      {"shader model 1 caps: software processing",
       [](rec::Options& o) {
         o.withoutCreate9Ex = true;
         // Vertex shader version 1.1 in the caps encoding. The start then skips mixed processing
         // and asks for software processing (0x20) straight away, so no refused 0x80 call precedes
         // it.
         o.caps.VertexShaderVersion = 0xFFFE0101u;
       },
       NoSettings,
       0,
       {"Direct3DCreate9 32", "CreateDevice 0x20"},
       {"ソフトウエア頂点演算を使用します"},
       640,
       480,
       32},
      {"mixed refused: software on the second call",
       [](rec::Options& o) {
         o.withoutCreate9Ex = true;
         // One refusal uses up only the 0x80 call. The 0x20 call belongs to the same attempt, so
         // the size stays 640 x 480.
         Fails(o, 1);
       },
       NoSettings,
       0,
       {"Direct3DCreate9 32", "CreateDevice 0x80", "CreateDevice 0x20"},
       {"ソフトウエア頂点演算を使用します"},
       640,
       480,
       32},
      {"extended device refused twice: retried with the plain object",
       [](rec::Options& o) { Fails(o, 2); },
       NoSettings,
       0,
       {"Direct3DCreate9Ex 32", "CreateDeviceEx 0x80", "CreateDeviceEx 0x20", "Direct3DCreate9 32",
        "CreateDevice 0x80"},
       {"Direct3DDevice9Ex の作成に失敗しました", "IDirect3D9 オブジェクトを取得します.... 成功"},
       640,
       480,
       32},
      {"full-screen 24-bit: refused, then 32-bit",
       [](rec::Options& o) { o.withoutCreate9Ex = true; },
       [] {
         WindowState.windowMode = 0;
         ScreenModeSettings.scalingModeInEffect = 2;
         // The depth is turned down before any device is asked for: the journal shows a single
         // CreateDevice, and the colour bits read back as 32.
         ScreenModeSettings.colorBits = 24;
       },
       0,
       {"Direct3DCreate9 32", "CreateDevice 0x80"},
       {"非対応のバックバッファービット深度が指定されました"},
       640,
       480,
       32},
      {"800 x 600 after two failed attempts",
       [](rec::Options& o) {
         o.withoutCreate9Ex = true;
         // Two attempts of two calls each are refused. The third attempt moves to 800 x 600 and
         // its first call, 0x80, succeeds.
         Fails(o, 4);
       },
       NoSettings,
       0,
       {"Direct3DCreate9 32", "CreateDevice 0x80", "CreateDevice 0x20", "CreateDevice 0x80", "CreateDevice 0x20",
        "CreateDevice 0x80"},
       {},
       800,
       600,
       32},
      {"1024 x 768 after three failed attempts",
       [](rec::Options& o) {
         o.withoutCreate9Ex = true;
         // Six refusals cover three attempts, the third of them at 800 x 600, so the seventh call
         // is the first of the fourth attempt, at 1024 x 768.
         Fails(o, 6);
       },
       NoSettings,
       0,
       {},
       {},
       1024,
       768,
       32},
      {"four failed attempts fail the start",
       [](rec::Options& o) {
         o.withoutCreate9Ex = true;
         // Eight refusals also use up the fourth attempt. No fifth follows, and the screen size
         // stays at that attempt's 1024 x 768 although the start fails.
         Fails(o, 8);
       },
       NoSettings,
       -1,
       {},
       {"Direct3DDevice9 の作成に失敗しました", "d3d9.dll の解放 1"},
       1024,
       768,
       32},
      {"no plain object",
       [](rec::Options& o) {
         o.withoutCreate9Ex = true;
         // With the extended export missing as well there is no object left to try, so the journal
         // ends before any CreateDevice.
         o.failCreate9 = true;
       },
       NoSettings,
       -1,
       {"Direct3DCreate9 32"},
       {"IDirect3D9 オブジェクトの取得に失敗しました"},
       640,
       480,
       32},
      {"no 16-bit alpha format",
       [](rec::Options& o) {
         // Both formats go, because one left in the list could still serve as the 16-bit alpha
         // format. With the default list the choice is A4R4G4B4, as row 8 of the format table
         // shows.
         std::erase_if(o.formats, [](const rec::FormatSupport& f) {
           return f.format == D3DFMT_A4R4G4B4 || f.format == D3DFMT_A8R8G8B8;
         });
       },
       NoSettings,
       -1,
       {},
       {"使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした"},
       640,
       480,
       32},
      {"no 16-bit format",
       [](rec::Options& o) {
         // R5G6B5 is the usual choice and X1R5G5B5 the other 16-bit candidate, so both have to be
         // missing for the search to fail.
         std::erase_if(o.formats, [](const rec::FormatSupport& f) {
           return f.format == D3DFMT_R5G6B5 || f.format == D3DFMT_X1R5G5B5;
         });
       },
       NoSettings,
       -1,
       {},
       {"使用できる 16bit カラーフォーマットが見つかりませんでした"},
       640,
       480,
       32},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The test framework has already run SetUp once and runs TearDown once more after the last
    // row. The fixture must therefore accept both being called twice in a row.
    SetUp();
    // Must come after SetUp and before Start, because the start reads these globals.
    c.settings();
    rec::Options options = rec::DefaultOptions();
    c.configure(options);
    EXPECT_EQ(Start(options), c.result);
    // The names match as prefixes, so Direct3DCreate9Ex and CreateDeviceEx are collected too and
    // the list shows the order across both kinds of object.
    if (!c.creations.empty()) EXPECT_EQ(Calls({"Direct3DCreate9", "CreateDevice"}), c.creations);
    for (const std::string& line : c.logged) EXPECT_TRUE(Logged(line)) << line;
    int width = 0, height = 0;
    GetMainScreenSize(&width, &height);
    EXPECT_EQ(width, c.screenWidth);
    EXPECT_EQ(height, c.screenHeight);
    EXPECT_EQ(GetScreenColorBits(), c.colorBits);
    EXPECT_EQ(GraphicsSystemFlags.deviceInUse, c.result == 0 ? 1 : 0);
    if (c.result == 0) {
      // The size reported by the front end and the size the device was created with have to agree,
      // also after a fallback to a larger one.
      EXPECT_EQ(rec::GetRecord().presentParameters.BackBufferWidth, static_cast<UINT>(c.screenWidth));
    } else {
      // A failed start leaves nothing behind.
      EXPECT_EQ(D3D9DeviceObjects.module, nullptr);
      EXPECT_EQ(D3D9DeviceObjects.direct3D, nullptr);
      EXPECT_EQ(rec::LiveObjects(), 0);
    }
    TearDown();
  }
}

TEST_F(StartupTest, MissingLibraryOrDirectDrawFailsTheStart) {
  // Called directly, with no record options registered beforehand, so the library cannot be
  // loaded.
  EXPECT_EQ(Graphics_D3D9_Start(), -1);
  EXPECT_TRUE(Logged("d3d9.dll の読み込みに失敗しました"));
  // Now the library loads but DirectDraw is missing. The start has to undo the load, which the
  // release line in the log and the null module show.
  rec::UnregisterDirectDraw();
  EXPECT_EQ(Start(), -1);
  EXPECT_EQ(D3D9DeviceObjects.module, nullptr);
  EXPECT_TRUE(Logged("d3d9.dll の解放 1"));
}

TEST_F(StartupTest, WindowDeviceTakesTheDisplayFormatAndLockableCopyBackBuffer) {
  ASSERT_EQ(Start(), 0);
  const D3DPRESENT_PARAMETERS& p = rec::GetRecord().presentParameters;
  EXPECT_EQ(p.Windowed, 1);
  // Copy and the lockable flag go with a device without multisampling; with multisampling the
  // start uses discard and no flag, since Direct3D 9 does not allow a lockable multisampled back
  // buffer.
  EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_COPY);
  EXPECT_EQ(p.Flags, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
  EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(p.PresentationInterval, D3DPRESENT_INTERVAL_ONE);
  // Three cleared frames shown, one more clear, the new depth buffer's
  // clear, and the latency of one frame.
  EXPECT_EQ(rec::GetRecord().presents, 3u);
  EXPECT_EQ(Calls({"Clear"}).size(), 5u);
  // This call exists only on the extended device interface, so it also shows that the default
  // start got an extended device.
  EXPECT_EQ(Calls({"SetMaximumFrameLatency"}), std::vector<std::string>{"SetMaximumFrameLatency 1"});
  EXPECT_NE(D3D9DeviceObjects.swapChain, nullptr);
  // Wrapped in a string so that the characters are compared and not the pointers.
  EXPECT_EQ(std::u16string(D3D9Device.apiName), u"DirectX 9");
  EXPECT_TRUE(Logged("Driver:standin.drv  Description:Stand-in record adapter"));
  EXPECT_TRUE(Logged("画面のフォーマットは D3DFMT_X8R8G8B8 です"));
}

TEST_F(StartupTest, CapsBecomeLimitsAndSwitches) {
  rec::Options options = rec::DefaultOptions();
  // The replacement applies to the limits only; the log line checked at the end still prints the
  // raw 0.
  options.caps.MaxTextureWidth = 0;  // read as 256
  options.caps.MaxTextureHeight = 2048;
  // More targets than the library handles: 12 is cut to 8.
  options.caps.NumSimultaneousRTs = 12;
  options.caps.PixelShaderVersion = 0xFFFF0200u;  // 2.0 pixel, 3.0 vertex
  // The only capability bit set, so the blend-operation bit is absent. Blend operations are then
  // off, only additive blending is reported, and subtraction is logged as emulated.
  options.caps.PrimitiveMiscCaps = D3DPMISCCAPS_TSSARGTEMP;
  options.caps.TextureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
  ASSERT_EQ(Start(options), 0);
  EXPECT_EQ(D3D9Device.maxTextureWidth, 256);
  EXPECT_EQ(D3D9Device.maxTextureHeight, 2048);
  // The single size limit comes out as 256 although the height alone would allow 2048.
  EXPECT_EQ(GraphicsSystemFlags.maxTextureSize, 256);
  EXPECT_EQ(GraphicsSystemFlags.maxRenderTargets, 8);
  EXPECT_EQ(GraphicsSystemFlags.textureSizeRule, 2);
  EXPECT_EQ(D3D9Device.vertexShader20, 1);
  EXPECT_EQ(D3D9Device.pixelShader20, 1);
  // The 3.0 pair only when both versions reach it.
  EXPECT_EQ(D3D9Device.vertexShader30, 0);
  EXPECT_EQ(D3D9Device.pixelShader30, 0);
  EXPECT_EQ(D3D9Device.tempRegister, 1);
  EXPECT_EQ(D3D9Device.blendOperations, 0);
  EXPECT_EQ(GraphicsSystemFlags.addBlendOnly, 1);
  EXPECT_TRUE(Logged("テクスチャステージテンポラリレジスタ：使用可"));
  EXPECT_TRUE(Logged("減算合成のハードウェア対応：エミュレート"));
  EXPECT_TRUE(Logged("ハードウェア頂点シェーダーバージョンコード：300"));
  EXPECT_TRUE(Logged("エミュレーション頂点シェーダーバージョンコード：エミュレーション無し"));
  EXPECT_TRUE(Logged("ピクセルシェーダーバージョンコード：200"));
  EXPECT_TRUE(Logged("最大テクスチャサイズ　幅:0 高さ:2048"));
}

// The shader model comes from the caps the record adapter reports.
TEST_F(StartupTest, ShaderModelFollowsTheCaps) {
  struct Case {
    DWORD vertex, pixel;
    int model;
  };
  // The weaker of the two versions decides: 300 needs both at 3.0, a mix of 3.0 and 2.0 gives 200,
  // and 1.1 for both gives 0.
  const Case cases[] = {{D3DVS_VERSION(3, 0), D3DPS_VERSION(3, 0), 300},
                        {D3DVS_VERSION(3, 0), D3DPS_VERSION(2, 0), 200},
                        {D3DVS_VERSION(2, 0), D3DPS_VERSION(3, 0), 200},
                        {D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 0), 200},
                        {D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 1), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.vertex << " " << c.pixel);
    rec::Options options = rec::DefaultOptions();
    options.caps.VertexShaderVersion = c.vertex;
    options.caps.PixelShaderVersion = c.pixel;
    ASSERT_EQ(Start(options), 0);
    // Graphics_StartBackEnd sets this selector when the front end starts the back end. Here the
    // back end is started without it, so the selector is set by hand before the front-end query.
    GraphicsApiSelector = kGraphicsApiD3D9;
    EXPECT_EQ(GetShaderModelVersion(), c.model);
    // Ends the device inside the loop so that the next row starts from none. The selector still
    // names Direct3D 9, so the 0 that follows comes from the missing device.
    Graphics_D3D9_End();
    EXPECT_EQ(GetShaderModelVersion(), 0);  // no device
  }
}

// The default record adapter's formats, row by row.
TEST_F(StartupTest, FormatTablesTakeTheFirstUsableCandidate) {
  ASSERT_EQ(Start(), 0);
  const D3D9FormatTableRecord& t = D3D9FormatTable;
  EXPECT_EQ(t.screen, D3DFMT_X8R8G8B8);
  EXPECT_EQ(t.depth[0], D3DFMT_D16);
  EXPECT_EQ(t.depth[1], D3DFMT_D24X8);
  EXPECT_EQ(t.depth[2], D3DFMT_D32);
  const struct {
    // Index into the colour table, whose order other code relies on; a format moved to another row
    // fails here.
    int row;
    D3DFORMAT format;
  } rows[] = {
      {6, D3DFMT_R5G6B5},         {7, D3DFMT_X8R8G8B8},  {8, D3DFMT_A4R4G4B4},
      {9, D3DFMT_A8R8G8B8},       {10, D3DFMT_A1R5G5B5}, {11, D3DFMT_A8R8G8B8},
      {0, D3DFMT_X8R8G8B8},  // a 32-bit screen takes the 32-bit rows
      {3, D3DFMT_A8R8G8B8},       {5, D3DFMT_A8R8G8B8},  {12, D3DFMT_DXT1},
      {13, D3DFMT_A8R8G8B8},  // no DXT2: row 9's
      {15, D3DFMT_A8R8G8B8},      {16, D3DFMT_DXT5},     {17, D3DFMT_A8R8G8B8},
      {19, D3DFMT_UNKNOWN},       {24, D3DFMT_UNKNOWN},   // no 16-bit integer ABGR
      {25, D3DFMT_A16B16G16R16F}, {29, D3DFMT_G16R16F},   // no R16F
      {30, D3DFMT_R32F},          {35, D3DFMT_X1R5G5B5},  // the display is 32-bit: X1R5G5B5 first
      {37, D3DFMT_A8R8G8B8},      {41, D3DFMT_A8R8G8B8},  // L8 cannot be drawn into
      {49, D3DFMT_X8R8G8B8},      {50, D3DFMT_A8R8G8B8},
  };
  for (const auto& r : rows) EXPECT_EQ(t.color[r.row], r.format) << "row " << r.row;
  EXPECT_TRUE(Logged("16bit カラーフォーマットは D3DFMT_R5G6B5 です"));
  EXPECT_TRUE(Logged("ＤＸＴ２テクスチャフォーマットは使えません"));
  EXPECT_TRUE(Logged("ＤＸＴ５テクスチャフォーマットは D3DFMT_DXT5 です"));
  EXPECT_TRUE(Logged("使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした"));
  EXPECT_TRUE(Logged("描画用 16bit カラーフォーマットは D3DFMT_X1R5G5B5 です"));
  EXPECT_TRUE(Logged("A8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できます"));
}

// A 16-bit desktop: the window device takes R5G6B5, the screen becomes
// 16-bit, and the rows that follow the screen's depth take the 16-bit rows.
TEST_F(StartupTest, SixteenBitDesktopPicksTheSixteenBitRows) {
  rec::Options options = rec::DefaultOptions();
  // Only the desktop format changes; the adapter still supports the same formats, so differences
  // from the default table come from the screen depth alone.
  options.displayMode.Format = D3DFMT_R5G6B5;
  ASSERT_EQ(Start(options), 0);
  EXPECT_EQ(GetScreenColorBits(), 16);
  const D3D9FormatTableRecord& t = D3D9FormatTable;
  EXPECT_EQ(t.screen, D3DFMT_R5G6B5);
  // Rows 1, 2 and 4 are the 16-bit counterparts of rows 0, 3 and 5, which the 32-bit screen fills.
  EXPECT_EQ(t.color[1], D3DFMT_R5G6B5);
  EXPECT_EQ(t.color[2], D3DFMT_A4R4G4B4);
  EXPECT_EQ(t.color[4], D3DFMT_A1R5G5B5);
  // The order of preference turns round with the display: R5G6B5 wins here, X1R5G5B5 on a 32-bit
  // desktop.
  EXPECT_EQ(t.color[35], D3DFMT_R5G6B5);
  EXPECT_EQ(t.color[49], D3DFMT_R5G6B5);
  EXPECT_EQ(t.color[50], D3DFMT_A1R5G5B5);
  EXPECT_TRUE(Logged("画面のフォーマットは D3DFMT_R5G6B5 です"));
}

TEST_F(StartupTest, ReadMethodMeasuresAtTheLargestFittingEdgeAndSkipsWithMultisampling) {
  // The measuring square must fit both sides: 128 fits into 150, the next power of two, 256, does
  // not. In the expected call 22 is X8R8G8B8 and pool 2 is system memory.
  ScreenModeSettings.screenWidth = 200;
  ScreenModeSettings.screenHeight = 150;
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(Calls({"CreateOffscreenPlainSurface"}).front(), "CreateOffscreenPlainSurface 128x128 22 pool 2");
  // Three passes of two system-memory surfaces each.
  EXPECT_EQ(Calls({"CreateOffscreenPlainSurface"}).size(), 6u);
  // The fake clock stands still: both ways take 0 ns and the lock is not preferred.
  EXPECT_TRUE(Logged("バックバッファロック転送の時間:0nsec  一時的な描画可能バッファを使用した転送の時間:0nsec"));
  EXPECT_TRUE(Logged("バックバッファロックを使用しません"));
  EXPECT_EQ(D3D9Device.useBackBufferLock, 0);
  // The second half needs a device that has not been started, so the fixture is cycled by hand.
  TearDown();

  SetUp();
  rec::Options options = rec::DefaultOptions();
  // The adapter offers up to 4 samples with 2 quality levels. The request for 8 samples at quality
  // 5 is therefore cut to 4 samples and quality 1, as levels count from 0.
  options.maxMultiSample = 4;
  options.multiSampleQualities = 2;
  // Marks this as a later start. Without a previous shader model the multisampling request is
  // dropped, as FirstStartClearsMultisampling shows.
  D3D9Device.previousShaderModel = 300;
  D3D9Device.multiSampleCount = 8;
  D3D9Device.multiSampleQuality = 5;
  ASSERT_EQ(Start(options), 0);
  const D3DPRESENT_PARAMETERS& p = rec::GetRecord().presentParameters;
  EXPECT_EQ(p.MultiSampleType, 4u);
  EXPECT_EQ(p.MultiSampleQuality, 1u);
  EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_DISCARD);
  EXPECT_EQ(p.Flags, 0u);
  EXPECT_TRUE(Logged("フルシーンアンチエイリアスを使用する場合はバックバッファはロックできません"));
  EXPECT_TRUE(Calls({"CreateOffscreenPlainSurface"}).empty());
}

TEST_F(StartupTest, FirstStartClearsMultisampling) {
  rec::Options options = rec::DefaultOptions();
  options.maxMultiSample = 4;
  // A count the adapter supports, so the 0 in the present parameters comes from this being the
  // first start and not from the limit.
  D3D9Device.multiSampleCount = 4;
  ASSERT_EQ(Start(options), 0);
  EXPECT_EQ(rec::GetRecord().presentParameters.MultiSampleType, 0u);
}

TEST_F(StartupTest, ExtendedDeviceSettingIsRefusedOnceStarted) {
  // Refusing the extended device also forbids Direct3D 11, and the next start goes to the plain
  // object although the adapter exports the extended one.
  EXPECT_EQ(Graphics_D3D9_SetUseExtendedDevice(0), 0);
  EXPECT_EQ(D3D9DeviceObjects.forbidExtended, 1);
  EXPECT_EQ(GraphicsBackendChoice.direct3D11Forbidden, 1);
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(Calls({"Direct3DCreate9"}), std::vector<std::string>{"Direct3DCreate9 32"});
  // The setter is refused by this flag, not by the existence of a device, and the test sets it by
  // hand around the call.
  LibraryRunState.initialized = 1;
  EXPECT_EQ(Graphics_D3D9_SetUseExtendedDevice(1), -1);
  LibraryRunState.initialized = 0;
  GraphicsBackendChoice = GraphicsBackendChoiceRecord{};
}

// ---- Half-pixel check --------------------------------------------------------------------------

// The probe on a device whose pixel centres sit at half coordinates (as on
// later interfaces): with the circle's row 16 spanning x 6 to 26 inclusive,
// the pixel at x is covered when 6 + offset <= x + 0.5 < 27 + offset. Worked
// by hand: offset -0.5 covers 5 (fail), offset -0.1 covers 6..26 (pass).
int HalfCentreProbe(std::uint32_t* left, std::uint32_t* right) {
  // The offset is read at each call, so the chooser has to store its candidate in the device
  // record before it runs the probe.
  const float o = D3D9Device.drawOffsetX;
  // The left edge is inclusive and the right one exclusive. At offset -0.5 pixel 5 gives 5.5 <=
  // 5.5 and is covered, while pixel 26 gives 26.5 < 26.5 and is lost; at -0.1 the bounds are 5.9
  // and 26.9, so both come out right.
  auto covered = [o](int x) { return 6 + o <= x + 0.5f && x + 0.5f < 27 + o; };
  *left = covered(5) ? 0xFFFFFFu : 0;
  *right = covered(26) ? 0xFFFFFFu : 0;
  return 0;
}
// Reports failure and leaves both outputs unwritten, so the chooser must go by the result and
// settle on offset 0.
int BrokenProbe(std::uint32_t*, std::uint32_t*) { return -1; }

// The check on the record device itself, started through the front end,
// is in D3D9LibraryStartTest.cpp.
TEST_F(StartupTest, HalfPixelCheckFallsBackOnOtherCentres) {
  EXPECT_EQ(Graphics_D3D9_ChoosePixelOffset(&HalfCentreProbe), -0.1f);
  EXPECT_EQ(Graphics_D3D9_ChoosePixelOffset(&BrokenProbe), 0.0f);
}

TEST_F(StartupTest, EndReleasesEverythingAndAllowsAnotherStart) {
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(Graphics_D3D9_End(), 0);
  EXPECT_EQ(rec::LiveObjects(), 0);
  EXPECT_EQ(D3D9DeviceObjects.device, nullptr);
  EXPECT_EQ(GraphicsSystemFlags.deviceInUse, 0);
  EXPECT_FALSE(DDraw_IsLoaded());
  // Starts the back end directly: the record options registered by the first start are still in
  // place, so ending must not have removed what a second start needs.
  ASSERT_EQ(Graphics_D3D9_Start(), 0);
  EXPECT_NE(D3D9DeviceObjects.device, nullptr);
}

}  // namespace
}  // namespace d3d9starttest

namespace d3d9starttest {
namespace {

using namespace GameLib;

// The front end's choice: with Direct3D 11 forbidden the Direct3D 9 back end
// is started, its after-start step runs, and the back end's end releases it.
TEST_F(StartupTest, BackEndChoiceStartsAndEndsTheDirect3D9BackEnd) {
  // The front end starts the back end itself here, so the record device has to be registered
  // first.
  rec::Register(rec::DefaultOptions());
  GraphicsBackendChoice.direct3D11Forbidden = 1;
  ASSERT_EQ(Graphics_StartBackEnd(), 0);
  EXPECT_EQ(GraphicsApiSelector, kGraphicsApiD3D9);
  ASSERT_EQ(Graphics_AfterStartBackEnd(), 0);
  EXPECT_EQ(Graphics_TerminateBackEnd(), 0);
  EXPECT_EQ(GraphicsApiSelector, kGraphicsApiNone);
  EXPECT_EQ(rec::LiveObjects(), 0);
  // The choice is a global, so it is put back for the tests that follow.
  GraphicsBackendChoice = GraphicsBackendChoiceRecord{};
}

}  // namespace
}  // namespace d3d9starttest
