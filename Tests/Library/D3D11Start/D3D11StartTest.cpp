// The Direct3D 11 start-up on the record device: module, factory, adapter
// and feature-level faults as one table with the choices and log lines
// each gives; the adapter choice by the window's rectangle; limits by
// feature level; the probed format table; the colour descriptions; and a
// whole start and end that leaves no record object alive.
#include <string>
#include <vector>

#include "D3D11StartFixture.h"
#include "DxGraphicsBackend.h"
#include "Library/Core/LogTestUtil.h"
#include "Windows/DxGraphicsD3D11ShaderBank.h"
#include "Windows/DxGraphicsD3D11StateCache.h"

namespace {

using namespace d3d11start;

// ---- Start-up by configuration ---------------------------------------------------------

struct StartCase {
  // Goes to SCOPED_TRACE, so a failed check inside the shared loop tells which row it came from.
  const char* name;
  // A plain function pointer, so the lambdas in the table must not capture anything. It edits a
  // fresh Options before that is registered.
  void (*configure)(rec::Options&);
  // Kept apart from `configure` because it does not change an option: it registers another
  // dxgi.dll over the record one, which can only be done after Prepare.
  bool plainFactoryOnly;
  RECT window;
  // 0 or -1. Rows with -1 fill adapter, factoryKind and factory6 with placeholders that are not
  // read, since the loop moves on before those checks.
  int result;
  int adapter;         // chosen index (successful starts)
  int factoryKind;     // 2, 1 or 0: which creator made the factory
  bool factory6;
  // Each entry is looked up by itself, so the order in which the lines were written is not
  // checked.
  std::vector<const char*> logged;
  std::vector<const char*> notLogged;
};

TEST_F(D3D11StartTest, StartUpFollowsTheConfiguration) {
  const auto none = [](rec::Options&) {};
  // The default window spans x 100 to 740 and so lies on Small's output. In the row that uses this
  // with factory 6, the listing puts Big (1024 MB) first and Small second, which is why that row
  // expects index 1 and still names Small as the device.
  const auto twoAdapters = [](rec::Options& o) {
    o.adapters = {Adapter(u"Small", 256, {RECT{0, 0, 1920, 1080}}), Adapter(u"Big", 1024, {RECT{1920, 0, 3840, 1080}})};
  };
  const StartCase cases[] = {
      {"plain record device", none, false, kWindow, 0, 0, 2, true,
       {"d3d11.dll の読み込み.... 成功", "dxgi.dll の読み込み.... 成功", "IDXGIFactory2 を作成します.... 成功",
        "API CreateDXGIFactory6 のアドレスを取得します.... 成功", "IDXGIAdapter を列挙",
        "\tAdapter No.0 Desc:Record Adapter  VRAM:256MB", "\t\tOutput Device No.0 Name:\\\\.\\DISPLAY1 ( 0, 0 )-( 1920, 1080 )",
        "IDXGIAdapter を取得します.... 成功", "IDXGIAdapter1 を取得します.... 成功",
        "IDXGIAdapter2 を取得します.... 失敗", "Direct3D 11 FeatureLevel 11_0 以上を対象とします",
        "ID3D11Device オブジェクトを取得します.... 成功", "IDXGIDevice1 を取得します.... 成功",
        "IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました", "[ウインドウモード 64x48 ( 100, 100 )-( 740, 580 )]",
        "IDXGISwapChain2 を作成します.... 成功", "IDXGIFactory2->CreateSwapChainForHwnd の戻り値：0x00000000",
        "IDXGIOutput を取得します.... 成功", "Graphics Device:Record Adapter",
        "使用する機能レベル:D3D_FEATURE_LEVEL_11_0", "同時にレンダリングできるバッファの数:8",
        "最大テクスチャサイズ　幅:16384 高さ:16384", "標準描画用の頂点バッファの作成.... 成功"},
       {"IDXGIFactory1 を作成します"}},
      {"no d3d11 module", [](rec::Options& o) { o.registerD3D11 = false; }, false, kWindow, -1, 0, -1, false,
       {"d3d11.dll の読み込み.... 失敗"}, {"dxgi.dll の読み込み"}},
      {"no device export", [](rec::Options& o) { o.exportCreateDevice = false; }, false, kWindow, -1, 0, -1, false,
       {"API D3D11CreateDevice のアドレスを取得します.... 失敗", "d3d11.dll の解放 1", "dxgi.dll の解放 1"},
       {"ID3D11Device オブジェクトを取得します"}},
      {"no dxgi module", [](rec::Options& o) { o.registerDxgi = false; }, false, kWindow, -1, 0, -1, false,
       {"dxgi.dll の読み込み.... 失敗", "d3d11.dll の解放 1"}, {"IDXGIAdapter を列挙"}},
      {"no factory-2 export", [](rec::Options& o) { o.exportCreateFactory2 = false; }, false, kWindow, 0, 0, 1, true,
       {"API CreateDXGIFactory2 のアドレスを取得します.... 失敗", "IDXGIFactory1 を作成します.... 成功",
        "IDXGISwapChain を作成します.... 成功", "IDXGIFactory->CreateSwapChain の戻り値：0x00000000"},
       {"IDXGISwapChain2"}},
      {"factory 2 and 6 not offered",
       [](rec::Options& o) {
         // The creator's export stays in place here, so the log shows the creation of factory 2
         // failing, not the lookup of its address as in the row without the export.
         o.offerFactory2 = false;
         o.offerFactory6 = false;
       },
       false, kWindow, 0, 0, 1, false,
       {"IDXGIFactory2 を作成します.... 失敗", "IDXGIFactory1 を作成します.... 成功",
        "API CreateDXGIFactory6 のアドレスを取得します.... 失敗"},
       {}},
      {"first factory creation fails", [](rec::Options& o) { o.failCreationAt = 1; }, false, kWindow, 0, 0, 1, true,
       {"IDXGIFactory2 を作成します.... 失敗", "IDXGIFactory1 を作成します.... 成功"}, {}},
      {"plain factory only", none, true, kWindow, 0, 0, 0, true,
       {"API CreateDXGIFactory2 のアドレスを取得します.... 失敗", "API CreateDXGIFactory1 のアドレスを取得します.... 失敗",
        "IDXGIFactory を作成します.... 成功"},
       {}},
      {"factory 6 lists by video memory", twoAdapters, false, kWindow, 0, 1, 2, true,
       {"\tAdapter No.0 Desc:Big  VRAM:1024MB", "\tAdapter No.1 Desc:Small  VRAM:256MB", "Graphics Device:Small"}, {}},
      {"window on the second adapter's output",
       [](rec::Options& o) {
         // The window of this row spans x 2000 to 2640, inside Big's output of 1920 to 3840, so
         // the start must leave the first adapter and take the second.
         o.adapters = {Adapter(u"Small", 256, {RECT{0, 0, 1920, 1080}}),
                       Adapter(u"Big", 1024, {RECT{1920, 0, 3840, 1080}})};
         // Without factory 6 the adapters keep the order given above, so Small is No.0 and Big is
         // index 1. With it, Big would be listed first and the expected index would change.
         o.offerFactory6 = false;
       },
       false, RECT{2000, 100, 2640, 580}, 0, 1, 2, false, {"\tAdapter No.0 Desc:Small", "Graphics Device:Big"}, {}},
      {"no adapter", [](rec::Options& o) { o.adapters.clear(); }, false, kWindow, -1, 0, -1, false,
       {"IDXGIAdapter を列挙", "IDXGIAdapter を取得します.... 失敗"}, {"ID3D11Device オブジェクトを取得します"}},
      {"feature level capped at 10_1", [](rec::Options& o) { o.featureLevel = D3D_FEATURE_LEVEL_10_1; }, false,
       kWindow, -1, 0, -1, false, {"ID3D11Device オブジェクトを取得します.... 失敗", "d3d11.dll の解放 1"},
       {"IDXGIDevice1 を取得します"}},
      {"feature level 11_1", [](rec::Options& o) { o.featureLevel = D3D_FEATURE_LEVEL_11_1; }, false, kWindow, 0, 0,
       2, true, {"使用する機能レベル:D3D_FEATURE_LEVEL_11_1"}, {}},
      {"swap chain refused", [](rec::Options& o) { o.failCreationAt = 3; }, false, kWindow, -1, 0, -1, false,
       {"IDXGISwapChain2 を作成します.... 失敗 エラーコード：0x8007000e"}, {"Graphics Device:"}},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole test, so each row has to go back to program start by itself.
    // An adapter list left by an earlier row would otherwise be used again, as
    // AdapterListIsBuiltOncePerRun shows.
    Reset();
    logtest::LogCapture log;
    rec::Options options;
    // Has to come before Prepare, which hands the options to the record device.
    c.configure(options);
    Prepare(options, c.window);
    // Has to come after Prepare: it loads the dxgi.dll registered at that moment to borrow its
    // CreateDXGIFactory, then registers a module that exports nothing else.
    if (c.plainFactoryOnly) RegisterPlainFactoryOnly();

    ASSERT_EQ(Graphics_D3D11_Startup(), c.result);
    for (const char* line : c.logged) EXPECT_TRUE(log.Contains(line)) << line;
    for (const char* line : c.notLogged) EXPECT_FALSE(log.Contains(line)) << line;
    // A failed start has to clean up after itself. Nothing here calls Graphics_D3D11_End, yet
    // modules, factory and counters must all be back at nothing, even when the failure comes as
    // late as the swap chain.
    if (c.result != 0) {
      EXPECT_FALSE(Graphics_D3D11_HasDevice());
      EXPECT_EQ(GraphicsSystemFlags.deviceInUse, 0);
      ExpectNothingAlive();
      continue;
    }
    EXPECT_EQ(GraphicsSystemFlags.deviceInUse, 1);
    EXPECT_EQ(DXGIAdapterInfo.chosen, c.adapter);
    // Together with the next check this tells the three kinds apart: 2 means only factory2 is set,
    // 1 means only factory1, and 0 means neither, so the factory came from the plain creator.
    EXPECT_EQ(DXGIObjects.factory2 != nullptr, c.factoryKind == 2);
    EXPECT_EQ(DXGIObjects.factory1 != nullptr, c.factoryKind == 1);
    // Independent of the creator used: the row without the factory-2 export has kind 1 and still
    // expects factory6.
    EXPECT_EQ(DXGIObjects.factory6 != nullptr, c.factory6);
    EXPECT_NE(DXGIObjects.dxgiDevice1, nullptr);
    EXPECT_NE(Main().swapChain, nullptr);
    // The end must come before the check, which wants every object counter at zero and the module
    // pointers cleared.
    Graphics_D3D11_End();
    ExpectNothingAlive();
  }
}

// The adapter list is made once per run: a second start reuses it even
// when the system now shows other adapters.
TEST_F(D3D11StartTest, AdapterListIsBuiltOncePerRun) {
  Prepare(rec::Options{});
  ASSERT_EQ(Graphics_D3D11_Startup(), 0);
  // Ends the device but does not call Reset, so what the program keeps from one start to the next
  // is still there for the second start.
  Graphics_D3D11_End();
  logtest::LogCapture log;
  rec::Options two;
  two.adapters = {Adapter(u"A", 64, {RECT{0, 0, 800, 600}}), Adapter(u"B", 64, {RECT{800, 0, 1600, 600}})};
  // Registers the new layout directly, not through Prepare, which would make a second window and
  // overwrite the only handle to the first.
  rec::Register(two);
  ASSERT_EQ(Graphics_D3D11_Startup(), 0);
  // One adapter from the first start, not the two registered since. The missing log line below
  // shows that no new listing took place. TearDown ends this second start.
  EXPECT_EQ(DXGIAdapterInfo.count, 1);
  EXPECT_FALSE(log.Contains("IDXGIAdapter を列挙"));
}

// Listing before any factory exists makes one for the listing alone and
// lets go of it and of dxgi.dll again.
TEST_F(D3D11StartTest, AdapterListingWithoutAFactory) {
  // A has two outputs side by side and B has none, so the checks cover both the order of outputs
  // and an adapter that has nothing attached.
  rec::Options two;
  two.adapters = {Adapter(u"A", 64, {RECT{0, 0, 800, 600}, RECT{800, 0, 1600, 600}}), Adapter(u"B", 64, {})};
  Prepare(two);
  logtest::LogCapture log;
  // Called without a start before it, so DXGIObjects holds no factory at this point.
  ASSERT_EQ(DXGI_EnumAdapters(), 0);
  EXPECT_EQ(DXGIAdapterInfo.count, 2);
  EXPECT_EQ(DXGIAdapterInfo.enumerated, 1);
  EXPECT_EQ(DXGIAdapterInfo.adapters[0].outputCount, 2);
  EXPECT_EQ(DXGIAdapterInfo.adapters[0].outputs[1].DesktopCoordinates.left, 800);
  // An adapter without outputs stays in the list and keeps its index.
  EXPECT_EQ(DXGIAdapterInfo.adapters[1].outputCount, 0);
  EXPECT_EQ(std::u16string(DXGIAdapterInfo.adapters[1].desc.Description), u"B");
  EXPECT_TRUE(log.Contains("\t\tOutput Device No.1 Name:\\\\.\\DISPLAY2 ( 800, 0 )-( 1600, 600 )"));
  EXPECT_TRUE(log.Contains("dxgi.dll の解放 1"));
  EXPECT_EQ(DXGIObjects.factory, nullptr);
  EXPECT_EQ(DXGIObjects.module, nullptr);
  // Without dxgi.dll nothing can be listed.
  DXGIAdapterInfo = DXGIAdapterInfoRecord{};
  // The record was cleared just above because `enumerated` was still 1 from the first listing, and
  // the last check could not have told a failed listing from that.
  UnregisterModule(u"dxgi.dll");
  EXPECT_EQ(DXGI_EnumAdapters(), -1);
  EXPECT_EQ(DXGIAdapterInfo.enumerated, 0);
}

// ---- Adapter choice ---------------------------------------------------------------------

TEST_F(D3D11StartTest, AdapterChoiceByTheWindowRectangle) {
  // Adapter 0: one output left; adapter 1: a detached output, then one on
  // the right; adapter 2: one output below.
  DXGIAdapterInfo.count = 3;
  // Fills only the two fields this test varies and leaves the rest zero. The adapter list is
  // written by hand, so neither a device nor a window is needed.
  auto output = [](RECT r, BOOL attached) {
    DXGI_OUTPUT_DESC d{};
    d.DesktopCoordinates = r;
    d.AttachedToDesktop = attached;
    return d;
  };
  DXGIAdapterInfo.adapters[0].outputCount = 1;
  DXGIAdapterInfo.adapters[0].outputs[0] = output(RECT{0, 0, 1000, 1000}, TRUE);
  DXGIAdapterInfo.adapters[1].outputCount = 2;
  // The attached output sits at index 0 and the detached one at index 1, so adapter 1's last
  // attached output is not its last output.
  DXGIAdapterInfo.adapters[1].outputs[0] = output(RECT{1000, 0, 2000, 1000}, TRUE);
  DXGIAdapterInfo.adapters[1].outputs[1] = output(RECT{5000, 0, 6000, 1000}, FALSE);
  DXGIAdapterInfo.adapters[2].outputCount = 1;
  DXGIAdapterInfo.adapters[2].outputs[0] = output(RECT{0, 1000, 1000, 2000}, TRUE);

  struct Case {
    const char* name;
    RECT window;
    // The choice before the call. It is what comes back when no output contains or overlaps the
    // window, and it gives no advantage in a tie: with equal overlaps and current 2, adapter 0 is
    // chosen.
    int current;
    int chosen;
  } const cases[] = {
      {"inside the current adapter's output", RECT{100, 100, 200, 200}, 0, 0},
      {"inside a later adapter's output", RECT{1100, 100, 1200, 200}, 0, 1},
      {"touching the output's edges counts as inside", RECT{1000, 0, 2000, 1000}, 2, 1},
      {"larger overlap wins", RECT{900, 100, 1300, 200}, 0, 1},
      {"larger overlap below", RECT{100, 900, 200, 1300}, 1, 2},
      {"equal overlaps keep the earlier adapter", RECT{800, 100, 1200, 200}, 2, 0},
      // Containment looks at every output, detached or not.
      {"inside a detached output", RECT{5500, 100, 5600, 200}, 2, 1},
      // The overlap pass looks only at an adapter's last attached output:
      // adapter 1's detached output at 5000 is not looked at.
      {"overlap with a detached output ignored", RECT{4900, 100, 5100, 200}, 2, 2},
      {"no overlap keeps the current choice", RECT{9000, 9000, 9100, 9100}, 1, 1},
  };
  // Worked overlaps: x 900 to 1300 covers 100 units of adapter 0 and 300 of adapter 1, so 1 wins.
  // X 800 to 1200 covers 200 of each, so the earlier one stays. Y 900 to 1300 covers 100 of
  // adapter 0 and 300 of adapter 2, so 2 wins.
  for (const Case& c : cases) EXPECT_EQ(DXGI_ChooseAdapterForRect(c.window, c.current), c.chosen) << c.name;
}

// ---- Limits --------------------------------------------------------------------------------

TEST_F(D3D11StartTest, LimitsByFeatureLevel) {
  struct Case {
    D3D_FEATURE_LEVEL level;
    // `side` is expected for both width and height, and `colorOrder` also for beyondLevel9: both
    // flags are 0 on the 9_x levels and 1 from 10_0 on.
    int side, targets, primitives, colorOrder;
  } const cases[] = {
      {D3D_FEATURE_LEVEL_9_1, 2048, 1, 0xFFFF, 0},         {D3D_FEATURE_LEVEL_9_2, 2048, 1, 0xFFFFF, 0},
      {D3D_FEATURE_LEVEL_9_3, 4096, 4, 0xFFFFF, 0},        {D3D_FEATURE_LEVEL_10_0, 8192, 8, 0x7FFFFFFF, 1},
      {D3D_FEATURE_LEVEL_10_1, 8192, 8, 0x7FFFFFFF, 1},    {D3D_FEATURE_LEVEL_11_0, 16384, 8, 0x7FFFFFFF, 1},
      {D3D_FEATURE_LEVEL_11_1, 16384, 8, 0x7FFFFFFF, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    // Needs only the level, no device. Nothing is reset between rows, so each call must overwrite
    // the limits of the row before. The 11_1 row has to stay last, because the unknown level after
    // the loop is checked against its 16384 and its colour order of 1.
    Graphics_D3D11_ApplyFeatureLevelLimits(c.level);
    const D3D11StartupStateRecord& s = D3D11StartupState;
    EXPECT_EQ(s.maxTextureWidth, c.side);
    EXPECT_EQ(s.maxTextureHeight, c.side);
    EXPECT_EQ(GraphicsSystemFlags.maxTextureSize, c.side);
    EXPECT_EQ(s.maxRenderTargets, c.targets);
    EXPECT_EQ(GraphicsSystemFlags.maxRenderTargets, c.targets);
    EXPECT_EQ(s.maxPrimitiveCount, c.primitives);
    // The same for every level, even where the primitive count rises to 0x7FFFFFFF.
    EXPECT_EQ(s.maxVertexIndex, 0xFFFF);
    EXPECT_EQ(GraphicsSystemFlags.vertexColorOrder, c.colorOrder);
    EXPECT_EQ(s.beyondLevel9, c.colorOrder);
  }
  // A level the table does not know keeps the limits it had.
  Graphics_D3D11_ApplyFeatureLevelLimits(static_cast<D3D_FEATURE_LEVEL>(0xC000));
  EXPECT_EQ(D3D11StartupState.maxTextureWidth, 16384);
  EXPECT_EQ(GraphicsSystemFlags.vertexColorOrder, 1);
}

// ---- Formats --------------------------------------------------------------------------------

struct FormatCase {
  const char* name;
  // Formats the record device is told not to support. An empty list leaves its own set as it is.
  std::vector<DXGI_FORMAT> refused;
  // Pairs of an index into D3D11FormatTable.color and the format expected there. Rows not listed
  // are not checked for that case.
  std::vector<std::pair<int, DXGI_FORMAT>> rows;
  // Expected for depth[1] and depth[2]. A refused depth format gives way to another: without D24
  // the 24-bit row becomes D16, and without D32 the 32-bit row becomes D24.
  DXGI_FORMAT depth24, depth32;  // depth-stencil-view formats
  std::vector<const char*> logged;
};

TEST_F(D3D11StartTest, FormatTableFromTheDevicesSupport) {
  const FormatCase cases[] = {
      {"every format the record device knows",
       {},
       {{0, DXGI_FORMAT_R8G8B8A8_UNORM},      {5, DXGI_FORMAT_R8G8B8A8_UNORM},      {6, DXGI_FORMAT_B5G6R5_UNORM},
        {7, DXGI_FORMAT_B8G8R8X8_UNORM},      {8, DXGI_FORMAT_B4G4R4A4_UNORM},      {9, DXGI_FORMAT_R8G8B8A8_UNORM},
        {10, DXGI_FORMAT_B5G5R5A1_UNORM},     {12, DXGI_FORMAT_BC1_UNORM},          {13, DXGI_FORMAT_R8G8B8A8_UNORM},
        {14, DXGI_FORMAT_BC2_UNORM},          {16, DXGI_FORMAT_BC3_UNORM},          {17, DXGI_FORMAT_R8G8B8A8_UNORM},
        {19, DXGI_FORMAT_UNKNOWN},            {23, DXGI_FORMAT_UNKNOWN},            {24, DXGI_FORMAT_R16G16B16A16_UNORM},
        {27, DXGI_FORMAT_R8_UNORM},           {29, DXGI_FORMAT_R16_FLOAT},          {34, DXGI_FORMAT_R32G32_FLOAT},
        {35, DXGI_FORMAT_B5G6R5_UNORM},       {36, DXGI_FORMAT_B8G8R8X8_UNORM},     {37, DXGI_FORMAT_R8G8B8A8_UNORM},
        // Row 49 follows the screen, whose R8G8B8A8 makes it 32-bit.
        {41, DXGI_FORMAT_R8_UNORM},           {49, DXGI_FORMAT_B8G8R8X8_UNORM},     {50, DXGI_FORMAT_R8_UNORM}},
       DXGI_FORMAT_D24_UNORM_S8_UINT,
       DXGI_FORMAT_D32_FLOAT,
       {"画面のフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です", "16bit カラーフォーマットは DXGI_FORMAT_B5G6R5_UNORM です",
        "ＤＸＴ１テクスチャフォーマットは DXGI_FORMAT_BC1_UNORM です", "ＤＸＴ２テクスチャフォーマットは使えません",
        "BC7_UNORM テクスチャフォーマットは使えません",
        "描画用１チャンネル整数 8 ビット型カラーフォーマットは DXGI_FORMAT_R8_UNORM です",
        "24bit Zバッファフォーマットは DXGI_FORMAT_D24_UNORM_S8_UINT です"}},
      {"16-bit and 24-bit depth formats refused",
       {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B5G5R5A1_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_BC1_UNORM,
        DXGI_FORMAT_D24_UNORM_S8_UINT},
       {{6, DXGI_FORMAT_R8G8B8A8_UNORM},
        {7, DXGI_FORMAT_R8G8B8A8_UNORM},
        {10, DXGI_FORMAT_R8G8B8A8_UNORM},
        {12, DXGI_FORMAT_R8G8B8A8_UNORM},
        {35, DXGI_FORMAT_R8G8B8A8_UNORM},
        {36, DXGI_FORMAT_R8G8B8A8_UNORM}},
       DXGI_FORMAT_D16_UNORM,
       DXGI_FORMAT_D32_FLOAT,
       {"32bit カラーフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です", "ＤＸＴ１テクスチャフォーマットは使えません",
        "24bit Zバッファフォーマットは DXGI_FORMAT_D16_UNORM です"}},
      {"wide formats refused",
       {DXGI_FORMAT_R16G16B16A16_UNORM, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT,
        DXGI_FORMAT_D32_FLOAT},
       {{24, DXGI_FORMAT_UNKNOWN},
        {25, DXGI_FORMAT_UNKNOWN},
        {26, DXGI_FORMAT_UNKNOWN},
        {28, DXGI_FORMAT_R16_UNORM},
        {38, DXGI_FORMAT_UNKNOWN}},
       DXGI_FORMAT_D24_UNORM_S8_UINT,
       DXGI_FORMAT_D24_UNORM_S8_UINT,
       {"使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした",
        "使用できるABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした",
        "使用できる描画用 ABGR 整数 16 ビット型カラーフォーマットがありませんでした"}},
      {"one-channel formats refused",
       {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R16_FLOAT},
       {{27, DXGI_FORMAT_R8G8_UNORM},
        {29, DXGI_FORMAT_R16G16_FLOAT},
        {41, DXGI_FORMAT_R8G8_UNORM},
        {43, DXGI_FORMAT_R16G16_FLOAT},
        {50, DXGI_FORMAT_R8_UNORM}},
       DXGI_FORMAT_D24_UNORM_S8_UINT,
       DXGI_FORMAT_D32_FLOAT,
       {"１チャンネル整数 8 ビット型カラーフォーマットは DXGI_FORMAT_R8G8_UNORM です"}},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    logtest::LogCapture log;
    rec::Options options;
    // Has to be set before Prepare, since the table is filled from the device's answers during the
    // start.
    options.refusedFormats = c.refused;
    Prepare(options);
    ASSERT_EQ(Graphics_D3D11_Startup(), 0);
    // Refused colour formats either fall back to another one, as R8 does to R8G8 in row 27, or
    // leave the row UNKNOWN, as in row 24. Row 50 is the exception here: it stays R8 even when R8
    // is refused.
    for (const auto& [row, format] : c.rows) EXPECT_EQ(D3D11FormatTable.color[row], format) << "row " << row;
    // None of the cases refuses R8G8B8A8, so the screen format is the same in all of them.
    EXPECT_EQ(D3D11FormatTable.screen, DXGI_FORMAT_R8G8B8A8_UNORM);
    // The 16-bit row is typeless too, so that shaders can read it.
    EXPECT_EQ(D3D11FormatTable.depth[0].texture, DXGI_FORMAT_R16_TYPELESS);
    // A depth row names one piece of memory three ways: a typeless format for the texture, a
    // colour format for reading it in a shader, and a depth format for writing it.
    EXPECT_EQ(D3D11FormatTable.depth[0].view, DXGI_FORMAT_R16_UNORM);
    EXPECT_EQ(D3D11FormatTable.depth[0].depthView, DXGI_FORMAT_D16_UNORM);
    EXPECT_EQ(D3D11FormatTable.depth[1].depthView, c.depth24);
    EXPECT_EQ(D3D11FormatTable.depth[2].depthView, c.depth32);
    for (const char* line : c.logged) EXPECT_TRUE(log.Contains(line)) << line;
  }
  // The 24-bit row's three formats, and the 32-bit row's; on a 32-bit
  // screen the screen-depth row takes the drawable 32-bit format.
  Reset();
  Prepare(rec::Options{});
  // Set between Prepare and the start, because Prepare fills in only the width and height of the
  // screen settings.
  ScreenModeSettings.colorBits = 32;
  ASSERT_EQ(Graphics_D3D11_Startup(), 0);
  EXPECT_EQ(D3D11FormatTable.color[49], DXGI_FORMAT_B8G8R8X8_UNORM);
  EXPECT_EQ(D3D11FormatTable.depth[1].texture, DXGI_FORMAT_R24G8_TYPELESS);
  // The shader view reads the 24 depth bits as a number and leaves out the 8 stencil bits that
  // share the texel.
  EXPECT_EQ(D3D11FormatTable.depth[1].view, DXGI_FORMAT_R24_UNORM_X8_TYPELESS);
  EXPECT_EQ(D3D11FormatTable.depth[2].texture, DXGI_FORMAT_R32_TYPELESS);
  EXPECT_EQ(D3D11FormatTable.depth[2].view, DXGI_FORMAT_R32_FLOAT);
}

TEST_F(D3D11StartTest, ColorDataOfFormats) {
  const ColorData* r5g6b5 = Graphics_D3D11_GetColorDataOfFormat(DXGI_FORMAT_B5G6R5_UNORM);
  ASSERT_NE(r5g6b5, nullptr);
  EXPECT_EQ(r5g6b5->PixelBytes, 2);
  // Red takes the top 5 bits, green the middle 6 and blue the low 5. Together the masks fill
  // 0xFFFF, which leaves no bit for alpha.
  EXPECT_EQ(r5g6b5->RedMask, 0xF800u);
  EXPECT_EQ(r5g6b5->GreenMask, 0x07E0u);
  EXPECT_EQ(r5g6b5->BlueMask, 0x001Fu);
  EXPECT_EQ(r5g6b5->AlphaMask, 0u);

  const ColorData* rgba = Graphics_D3D11_GetColorDataOfFormat(DXGI_FORMAT_R8G8B8A8_UNORM);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(rgba->PixelBytes, 4);
  // The format names its channels in byte order, so in a little-endian 32-bit value red is the
  // lowest byte and alpha the highest.
  EXPECT_EQ(rgba->RedMask, 0x000000FFu);
  EXPECT_EQ(rgba->BlueMask, 0x00FF0000u);
  EXPECT_EQ(rgba->AlphaMask, 0xFF000000u);

  const ColorData* a4 = Graphics_D3D11_GetColorDataOfFormat(DXGI_FORMAT_B4G4R4A4_UNORM);
  ASSERT_NE(a4, nullptr);
  EXPECT_EQ(a4->AlphaMask, 0xF000u);
  // The width is a count of bits: mask 0xF000 has four set.
  EXPECT_EQ(a4->AlphaWidth, 4);

  struct Channels {
    DXGI_FORMAT format;
    // `bytes` follows from the two counts, channels times bits over 8: four channels of 16 bits
    // take 8 bytes, two of 16 bits take 4.
    int count, bits, isFloat, bytes;
  } const channels[] = {
      {DXGI_FORMAT_R16G16B16A16_FLOAT, 4, 16, 1, 8}, {DXGI_FORMAT_R32G32B32A32_FLOAT, 4, 32, 1, 16},
      {DXGI_FORMAT_R8_UNORM, 1, 8, 0, 1},            {DXGI_FORMAT_R16G16_UNORM, 2, 16, 0, 4},
      {DXGI_FORMAT_R32G32_FLOAT, 2, 32, 1, 8},
  };
  for (const Channels& c : channels) {
    const ColorData* d = Graphics_D3D11_GetColorDataOfFormat(c.format);
    ASSERT_NE(d, nullptr) << c.format;
    EXPECT_EQ(d->ChannelCount, c.count) << c.format;
    EXPECT_EQ(d->ChannelBits, c.bits) << c.format;
    EXPECT_EQ(d->FloatFlag, c.isFloat) << c.format;
    EXPECT_EQ(d->PixelBytes, c.bytes) << c.format;
  }
  // Block-compressed and depth formats have no colour description, so a caller has to test for
  // null before it reads the masks.
  EXPECT_EQ(Graphics_D3D11_GetColorDataOfFormat(DXGI_FORMAT_BC1_UNORM), nullptr);
  EXPECT_EQ(Graphics_D3D11_GetColorDataOfFormat(DXGI_FORMAT_D16_UNORM), nullptr);
}

// ---- Start and end --------------------------------------------------------------------------

TEST_F(D3D11StartTest, WholeStartAndEndLeaveNothingAlive) {
  Prepare(rec::Options{});
  logtest::LogCapture log;
  ASSERT_EQ(Graphics_D3D11_Startup(), 0);
  // Run here so that whatever this later step makes is also covered by the check that nothing
  // stays alive.
  ASSERT_EQ(Graphics_D3D11_AfterStartup(), 0);
  EXPECT_EQ(std::u16string(D3D11StartupState.apiName), u"DirectX 11");
  ASSERT_EQ(Graphics_D3D11_End(), 0);
  ExpectNothingAlive();
  EXPECT_TRUE(log.Contains("d3d11.dll の解放 1"));
  EXPECT_TRUE(log.Contains("dxgi.dll の解放 1"));
  EXPECT_TRUE(log.Contains("Direct3D11 のオブジェクト合計数 : 0"));
  EXPECT_EQ(D3D11OutputWindows.count, 0);
}

// The front end's choice: a device below 11_0 leaves Direct3D 11 and the
// software renderer takes over.
TEST_F(D3D11StartTest, BackEndChoiceFallsBackBelowLevel11) {
  // The same cap makes Graphics_D3D11_Startup return -1 in the table above. Through the front end
  // the start still returns 0, and only the selector and the missing device show that another
  // renderer runs.
  rec::Options capped;
  capped.featureLevel = D3D_FEATURE_LEVEL_10_1;
  Prepare(capped);
  ASSERT_EQ(Graphics_StartBackEnd(), 0);
  EXPECT_EQ(GraphicsApiSelector, kGraphicsApiNone);
  EXPECT_FALSE(Graphics_D3D11_HasDevice());
  Graphics_TerminateBackEnd();

  // The second half starts afresh with an uncapped device, to show that the fallback comes from
  // the feature level and not from the front end's start itself.
  Reset();
  Prepare(rec::Options{});
  ASSERT_EQ(Graphics_StartBackEnd(), 0);
  EXPECT_EQ(GraphicsApiSelector, kGraphicsApiD3D11);
  EXPECT_EQ(Graphics_AfterStartBackEnd(), 0);
  Graphics_TerminateBackEnd();
}

}  // namespace

namespace {

// The front end's start steps on the device bind the library's own
// depth-stencil state (no depth test) before anything is drawn; the
// device's default would test "less" with writes and hide every image
// drawn over another at the same depth.
TEST_F(D3D11StartTest, FrontEndStartStepsBindTheLibrarysDepthState) {
  Prepare(rec::Options{});
  ASSERT_EQ(Backend_Startup(), 0);
  ASSERT_TRUE(Graphics_D3D11_HasDevice());
  ASSERT_TRUE(Graphics_Backend().HasDevice());
  EXPECT_EQ(Backend_SetupDevice(), 0);
  EXPECT_EQ(Backend_StartupSecondStep(), 0);
  const rec::BoundState& bound = rec::GetRecord().current;
  // Checked before the fields: a description that was never filled in would be all zero and would
  // pass both checks below, as depth off and a zero write mask are zero too.
  EXPECT_TRUE(bound.depthStencilBound);
  EXPECT_EQ(bound.depthStencil.DepthEnable, 0);
  EXPECT_EQ(bound.depthStencil.DepthWriteMask, D3D11_DEPTH_WRITE_MASK_ZERO);
  Backend_Shutdown();
}

// The lit 3-D choice learns the device's feature level from the start-up:
// above the 9_x levels two lights are lit per pixel, as four always are.
TEST_F(D3D11StartTest, LitDrawsAreLitPerPixelAboveLevel9) {
  Prepare(rec::Options{});
  ASSERT_EQ(Backend_Startup(), 0);
  ASSERT_TRUE(Graphics_D3D11_HasDevice());
  D3D11Light light{};
  light.type = 3;
  light.direction[2] = 1.0f;
  ASSERT_EQ(Graphics_D3D11_StateCache_SetLighting(1), 0);
  // The number of lights matters. Two is the count whose treatment depends on the feature level,
  // so with four this test could not show that the level had reached the shader choice.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Graphics_D3D11_StateCache_SetLight(i, light), 0);
    ASSERT_EQ(Graphics_D3D11_StateCache_SetLightEnable(i, 1), 0);
  }
  // Drops the calls made by the start and the light set-up, so that the first call on record below
  // comes from the shader set-up.
  rec::Clear();
  // Expected to return 1, unlike the calls above, which report success with 0.
  ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
  // Stops the test here if nothing was recorded, because front() on an empty vector is undefined.
  ASSERT_FALSE(rec::GetRecord().calls.empty());
  // The per-pixel vertex shaders are group 401 of the lit pack.
  EXPECT_EQ(rec::GetRecord().calls.front().rfind("VSSetShader 401 ", 0), 0u) << rec::GetRecord().calls.front();
  Backend_Shutdown();
}

}  // namespace
