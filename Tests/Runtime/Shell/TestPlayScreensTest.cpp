// The test-play screens on the recording text graphics: the F7 picture
// list (its page, four lines and a thumbnail per picture, paging by keys,
// wheel and held keys, the ways to close it), the F9 variable list (its
// sections, columns and page turns) and the F8 overlay, each worked out by
// hand for a 640 x 480 screen.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "../Event/EventTestSupport.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/PictureSource.h"
#include "Runtime/Picture/TextGraphics.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/FunctionKeys.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/MessageLanguage.h"
#include "Runtime/Shell/SoundManager.h"
#include "Runtime/Shell/TestPlayScreens.h"
#include "Support/RecordingTextGraphics.h"
#include "Support/ScriptedInputDevices.h"

using namespace GameRuntime;
using namespace GameRuntime::keyindex;

namespace {

constexpr int kZ = 0x2C;  // confirm
constexpr int kX = 0x2D;  // cancel
constexpr int kLeftButton = 1, kRightButton = 2;

// One poll of a modal wait: the keys and buttons held and the wheel turned.
struct Poll {
  std::vector<int> keys;
  int buttons = 0;
  int wheel = 0;
};

// Hands each poll of a list's wait its input; once the script is used up
// the program is told to end, so a list never waits for ever.
class ScriptClock final : public Game_FrameClock {
 public:
  explicit ScriptClock(testsupport::ScriptedInputDevices& devices) : devices_(devices) {}
  std::int32_t Milliseconds() override { return 0; }
  std::uint64_t Microseconds() override { return 0; }
  void WaitMilliseconds(std::int32_t) override { ++waits; }
  std::int32_t PumpMessages() override {
    if (next_ >= script.size()) return 1;
    const Poll& poll = script[next_++];
    std::fill(std::begin(devices_.keys), std::end(devices_.keys), std::uint8_t{0});
    for (int key : poll.keys) devices_.keys[key] = 0x80;
    devices_.mouseButtons = poll.buttons;
    devices_.wheelNotches = poll.wheel;
    return 0;
  }
  // A new script from its first poll.
  void Play(std::vector<Poll> polls) {
    script = std::move(polls);
    next_ = 0;
    waits = 0;
  }
  std::vector<Poll> script;
  int waits = 0;

 private:
  testsupport::ScriptedInputDevices& devices_;
  std::size_t next_ = 0;
};

class TestPlayScreensTest : public VariablesTest {
 protected:
  void SetUp() override {
    VariablesTest::SetUp();
    LivePictures_ResetForTests();
    PictureImageCache_ResetForTests();
    GraphicCache_ResetForTests();
    GameInput_ResetForTests();
    TestPlayScreens_ResetForTests();
    RunState_ResetForTests();
    // The screens are checked in the catalogue's own language.
    MessageLanguage = MessageLanguage_Japanese;
    g_Shell.testPlay = 1;
    g_Shell.windowWidth = 640;
    g_Shell.windowHeight = 480;
    Game_SystemState& state = LiveSystemState();
    state.values[kEvMessageFontSize] = 18;
    RunState().mode = 1;
  }
  void TearDown() override {
    TestPlayScreens_ResetForTests();
    LivePictures_ResetForTests();
    PictureImageCache_ResetForTests();
    GraphicCache_ResetForTests();
    GameInput_ResetForTests();
    RunState_ResetForTests();
    MessageLanguage_Reset();
    VariablesTest::TearDown();
  }

  static Game_Picture& Add(std::int32_t number) {
    Game_Picture p;
    p.number = number;
    p.fileName = "pic" + std::to_string(number) + ".png";
    p.opacity = p.opacityStart = 255;
    LivePictures().pictures.push_back(p);
    return LivePictures().pictures.back();
  }
  static void AddPictures(int count) {
    for (int i = 1; i <= count; ++i) Add(i);
  }
  // The page counters the list drew, "<shown> / <count>".
  std::vector<std::string> Footers() const {
    std::vector<std::string> footers;
    for (const std::string& line : gfx_.Calls("Text")) {
      const std::size_t at = line.find("■■■■  ");
      if (at != std::string::npos) footers.push_back(line.substr(at + 14, line.find(" ■", at + 14) - at - 14));
    }
    return footers;
  }
  std::size_t Presents() const { return static_cast<std::size_t>(std::count(gfx_.journal.begin(), gfx_.journal.end(), "Present")); }
  bool HasCall(const std::string& line) const {
    for (const std::string& entry : gfx_.journal) {
      if (entry == line) return true;
    }
    return false;
  }

  testsupport::RecordingTextGraphics gfx_;
  testsupport::ScriptedInputDevices devices_;
  ScriptClock clock_{devices_};
};

// Eleven entries fit a page of 480 pixels (lines of 10 pixels, four a
// picture); 25 pictures give pages 0, 1 and 2.
TEST_F(TestPlayScreensTest, PictureListPagesAndCloses) {
  struct Case {
    const char* name;
    std::vector<Poll> polls;
    std::vector<std::string> footers;  // one per page drawn
    std::int32_t page;                 // kept for the next F7
    bool closed;                       // closed rather than quit
  };
  const Poll none{};
  const Poll down{{kDown}};
  const Poll up{{kUp}};
  const Poll confirm{{kZ}};
  const Poll ctrl{{kLeftCtrl}};
  std::vector<Poll> held12(12, down), held13(13, down);
  held12.push_back(ctrl);
  held13.push_back(ctrl);
  const Case cases[] = {
      {"down then ctrl keeps the page", {down, none, ctrl}, {"11 / 25", "22 / 25"}, 1, true},
      {"down on the last page changes nothing",
       {down, none, down, none, down, none, ctrl},
       {"11 / 25", "22 / 25", "25 / 25"},
       2,
       true},
      {"confirm on the last page closes at page 0",
       {confirm, none, confirm, none, confirm},
       {"11 / 25", "22 / 25", "25 / 25"},
       0,
       true},
      {"a left click turns like confirm",
       {{{}, kLeftButton}, none, {{}, kRightButton}},
       {"11 / 25", "22 / 25"},
       1,
       true},
      {"wheel down and up", {none, none, {{}, 0, -1}, none, {{}, 0, 1}, {{kX}}}, {"11 / 25", "22 / 25", "11 / 25"}, 0,
       true},
      {"up on page 0 stays", {up, none, ctrl}, {"11 / 25", "11 / 25"}, 0, true},
      {"down held 12 polls turns once", held12, {"11 / 25", "22 / 25"}, 1, true},
      {"down held 13 polls turns twice", held13, {"11 / 25", "22 / 25", "25 / 25"}, 2, true},
      {"a quit leaves at once", {down}, {"11 / 25", "22 / 25"}, 1, false},
  };
  AddPictures(25);
  for (const Case& c : cases) {
    TestPlayScreens_ResetForTests();
    RunState().mode = 1;
    gfx_.Clear();
    clock_.Play(c.polls);
    ShowPictureDebugList(clock_);
    EXPECT_EQ(Footers(), c.footers) << c.name;
    EXPECT_EQ(PictureDebugListPage(), c.page) << c.name;
    EXPECT_EQ(Presents(), c.footers.size()) << c.name;
    // Closing deletes the background and gives back the message font size;
    // a quit leaves both.
    EXPECT_EQ(gfx_.Calls("DeleteGraph").size(), c.closed ? 1u : 0u) << c.name;
    EXPECT_EQ(RunState().mode, c.closed ? 1 : kGameModeQuit) << c.name;
    EXPECT_EQ(gfx_.defaultSize, c.closed ? 18 : 11) << c.name;
  }
}

// Paged through to the end, every picture is listed once, on every screen
// height and line height: a page never shows more entries than the next
// page skips.
TEST_F(TestPlayScreensTest, PictureListShowsEachPictureOnceAcrossThePages) {
  struct Case {
    std::int32_t width, height, tile;
  };
  const Case cases[] = {{640, 480, 32}, {640, 480, 16}, {320, 240, 16}, {960, 540, 32}, {800, 600, 16}};
  AddPictures(40);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " tile " << c.tile);
    TestPlayScreens_ResetForTests();
    RunState().mode = 1;
    g_Shell.windowWidth = c.width;
    g_Shell.windowHeight = c.height;
    GameBasicSettings().bytes[BasicSettings::kTileSize] = static_cast<std::int8_t>(c.tile);
    gfx_.Clear();
    std::vector<Poll> polls;
    for (int i = 0; i < 12; ++i) {
      polls.push_back(Poll{{kDown}});
      polls.push_back(Poll{});
    }
    polls.push_back(Poll{{kLeftCtrl}});
    clock_.Play(polls);
    ShowPictureDebugList(clock_);
    std::vector<int> listed;
    for (const std::string& line : gfx_.Calls("Text")) {
      const std::size_t at = line.find("■ID: ");
      if (at != std::string::npos) listed.push_back(std::stoi(line.substr(at + 7)));
    }
    std::vector<int> expected(40);
    for (int i = 0; i < 40; ++i) expected[i] = i + 1;
    EXPECT_EQ(listed, expected);
  }
  GameBasicSettings().bytes[BasicSettings::kTileSize] = 0;
}

// The list opens where it was left, or on the last page when pictures
// were erased meanwhile; an empty list shows 0 of 0 and a bar for one.
TEST_F(TestPlayScreensTest, PictureListKeptPageAndEmptyList) {
  AddPictures(25);
  clock_.Play({{{kDown}}, {}, {{kDown}}, {}, {{kLeftCtrl}}});
  ShowPictureDebugList(clock_);
  ASSERT_EQ(PictureDebugListPage(), 2);
  LivePictures().pictures.resize(12);
  gfx_.Clear();
  clock_.Play({{{kLeftCtrl}}});
  ShowPictureDebugList(clock_);
  EXPECT_EQ(Footers(), std::vector<std::string>{"12 / 12"});
  EXPECT_EQ(PictureDebugListPage(), 1);

  LivePictures().pictures.clear();
  gfx_.Clear();
  clock_.Play({{{kLeftCtrl}}});
  ShowPictureDebugList(clock_);
  EXPECT_EQ(Footers(), std::vector<std::string>{"0 / 0"});
  EXPECT_TRUE(HasCall("Text 0 20 ■■■■  0 / 0 ■■■■ ffff6f -2 000000"));
  EXPECT_TRUE(HasCall("Box 620 5 636 475 e1e1ff 0"));
  EXPECT_TRUE(HasCall("Box 620 5 636 5 7d7dff 1"));
  EXPECT_EQ(PictureDebugListPage(), 0);

  // Outside test play F7 shows nothing.
  g_Shell.testPlay = 0;
  gfx_.Clear();
  ShowPictureDebugList(clock_);
  EXPECT_TRUE(gfx_.journal.empty());
}

// One page with a plain, a free-form, a string and a window picture.
TEST_F(TestPlayScreensTest, PictureListEntries) {
  Game_Picture& plain = Add(1);
  plain.x = plain.xStart = 100;
  plain.y = plain.yStart = 80;
  plain.cellWidth = 40;
  plain.cellHeight = 20;
  plain.drawnLeft = 140;  // the box is ordered before it is scaled
  plain.drawnRight = 100;
  plain.drawnTop = 80;
  plain.drawnBottom = 100;
  plain.shownMapId = 3;
  plain.shownMapEvent = 5;
  plain.shownLine = 7;
  plain.movedCommonEvent = 12;
  plain.movedLine = 2;
  plain.anchor = 9;  // no name

  Game_Picture& warp = Add(2);
  warp.freeForm = 1;
  warp.fileName = "warp.png";
  const double targetX[4] = {10, 90, 10, 90}, targetY[4] = {10, 10, 50, 50};
  const double startX[4] = {30, 70, 30, 70}, startY[4] = {30, 30, 30, 30};
  for (int k = 0; k < 4; ++k) {
    warp.cornerX[k] = targetX[k];
    warp.cornerXStart[k] = startX[k];
    warp.cornerY[k] = targetY[k];
    warp.cornerYStart[k] = startY[k];
  }
  warp.remainingFrames = 1;
  warp.totalFrames = 2;
  warp.queuedArgs = {{5, 1}, {0, 1}};

  Game_Picture& text = Add(3);
  text.isString = 1;
  text.anchor = 1;
  text.textBox.sourceText = std::string(148, 'a') + "\nbcdef";

  Game_Picture& window = Add(4);
  window.isWindow = 1;
  window.fileName = "skin.png";
  window.anchor = 6;
  window.splitX = 100;
  window.splitY = 50;

  clock_.Play({{{kLeftCtrl}}});
  ShowPictureDebugList(clock_);

  const std::string white = " ffffff -2 000000", grey = " dcdcdc -2 000000";
  const std::vector<std::string> expected = {
      "Text 0 0 ■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセル･Ctrlで抜ける） ffff6f -2 000000",
      "Text 0 20 ■ID: 1 / X:100 Y:80 [] サイズ=X:40 Y:20 / ファイル:pic1.png" + white,
      "Text 0 30 　不透明度:255 / 角度:0 / 拡大率 横100％ 縦100％ /動作フレーム:残0(ディレイ:0)" + grey,
      "Text 0 40 　最後に[表示]したEv 【 Map3 Ev5 / 7行 】 /  最後に[移動]したEv 【 コモン12 / 2行 】" + grey,
      "Text 0 60 ■ID: 2 / 左上[20,20] 右上[80,20] 左下[20,40] 右下[80,40] / 自由変形:warp.png" + white,
      "Text 0 70 　不透明度:255 / 角度:0 / 拡大率 横100％ 縦100％ /動作フレーム:残1(ディレイ:5)" + grey,
      "Text 0 80 　最後に[表示]したEv 【】 /  最後に[移動]したEv 【】" + grey,
      "Text 0 100 ■ID: 3 / X:0 Y:0 [中心] サイズ=X:0 Y:0 / 文字列:" + std::string(148, 'a') + "\\nb" + white,
      "Text 0 110 　不透明度:255 / 角度:0 / 拡大率 横100％ 縦100％ /動作フレーム:残0(ディレイ:0)" + grey,
      "Text 0 120 　最後に[表示]したEv 【】 /  最後に[移動]したEv 【】" + grey,
      "Text 0 140 ■ID: 4 / X:0 Y:0 [中央下] サイズ=X:100 Y:50 / ウィンドウ:skin.png" + white,
      "Text 0 150 　不透明度:255 / 角度:0 / 拡大率 横100％ 縦100％ /動作フレーム:残0(ディレイ:0)" + grey,
      "Text 0 160 　最後に[表示]したEv 【】 /  最後に[移動]したEv 【】" + grey,
      "Text 0 180 ■■■■  4 / 4 ■■■■ ffff6f -2 000000",
  };
  EXPECT_EQ(gfx_.Calls("Text"), expected);

  // The thumbnail of the plain picture at a sixteenth (480 / 30): its box
  // 100-140 x 80-100 becomes 506-509 x 25-27 beside an outline of the
  // screen's shape.
  for (const char* line : {"Box 499 19 541 51 9b9b9b 0", "Box 506 25 509 27 cd6969 1", "Box 506 25 509 27 ff6969 0",
                           "Line 0 54 610 54 7f7fff 1"}) {
    EXPECT_TRUE(HasCall(line)) << line;
  }
  // The free-form picture's corners, halfway through their move.
  const std::vector<std::string> shapes = {"Triangle 551 61 555 61 551 62 693737 1",
                                           "Triangle 555 62 555 61 551 62 693737 1"};
  EXPECT_EQ(gfx_.Calls("Triangle"), shapes);
  for (const char* line : {"Box 549 59 591 91 9b9b9b 0", "Line 551 61 555 61 ff6969 1", "Line 555 61 555 62 ff6969 1",
                           "Line 555 62 551 62 ff6969 1", "Line 551 62 551 61 ff6969 1"}) {
    EXPECT_TRUE(HasCall(line)) << line;
  }
  // The page starts from the captured screen, darkened, and the bar covers
  // all four pictures.
  const std::vector<std::string> start(gfx_.journal.begin(), gfx_.journal.begin() + 5);
  EXPECT_EQ(start, (std::vector<std::string>{"Capture 640 480 -> 100", "Tint 255 255 255", "Graph 0 0 100",
                                             "Blend 1 190", "Box 0 0 640 480 000000 1"}));
  EXPECT_TRUE(HasCall("Box 620 5 636 475 7d7dff 1"));
  EXPECT_EQ(gfx_.defaultFace, "Meiryo");
  EXPECT_EQ(gfx_.defaultType, 2);
  EXPECT_EQ(gfx_.defaultThickness, 5);
}

// With Shift held at F7 only the pictures under the mouse are listed, where
// the mouse stood at F7 even when it moves while the list is open.
TEST_F(TestPlayScreensTest, PictureListUnderTheCursor) {
  gfx_.graphs[7] = {40, 20};
  for (const auto& [number, x, y] : {std::tuple{1, 100, 80}, std::tuple{2, 300, 80}, std::tuple{3, 110, 90}}) {
    Game_Picture& p = Add(number);
    p.unloaded = 0;
    p.graph = 7;
    p.cellGraphs = {7};
    p.x = p.xStart = x;
    p.y = p.yStart = y;
    p.cellWidth = p.cellWidthStart = 40;
    p.cellHeight = p.cellHeightStart = 20;
    p.totalFrames = 1;
  }
  InputState().mouseX = 115;
  InputState().mouseY = 95;
  InputState().shift = 1;
  devices_.mouseX = 500;  // where the wait's input updates put it
  devices_.mouseY = 400;
  clock_.Play({{}, {{kLeftCtrl}}});
  ShowPictureDebugList(clock_);
  std::vector<std::string> ids;
  for (const std::string& line : gfx_.Calls("Text")) {
    if (line.find("■ID: ") != std::string::npos) ids.push_back(line.substr(line.find("■ID: ") + 7, 1));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(Footers(), std::vector<std::string>{"2 / 2"});
}

// F7 and F9 open the lists in test play only.
TEST_F(TestPlayScreensTest, FunctionKeysOpenTheScreens) {
  struct Case {
    int testPlay;
    int key;
    bool shown;
  };
  const Case cases[] = {
      {1, fkey::kF7Pressed, true},
      {1, fkey::kF9Pressed, true},
      {0, fkey::kF7Pressed, false},
      {0, fkey::kF9Pressed, false},
  };
  for (const Case& c : cases) {
    g_Shell.testPlay = c.testPlay;
    gfx_.Clear();
    GameInput_ResetForTests();
    InputState().functionKeys[c.key] = 1;
    clock_.Play({{{kLeftCtrl}}, {{kZ}}});
    HandleFunctionKeys(clock_);
    EXPECT_EQ(gfx_.Calls("Capture").size(), c.shown ? 1u : 0u) << c.testPlay << " " << c.key;
  }
}

// The title status draws the overlay while F8 is held in test play.
TEST_F(TestPlayScreensTest, TitleStatusDrawsTheOverlayWhileF8IsHeld) {
  for (const auto& [testPlay, held, drawn] : {std::tuple{1, 1, true}, std::tuple{1, 0, false}, std::tuple{0, 1, false}}) {
    g_Shell.testPlay = testPlay;
    InputState().functionKeys[fkey::kF8Held] = static_cast<std::uint8_t>(held);
    gfx_.Clear();
    UpdateWindowTitleStatus(clock_);
    EXPECT_EQ(HasCall("Blend 1 180"), drawn) << testPlay << " " << held;
  }
  FunctionKeys_ResetForTests();
}

// The system database of the variable list: types 0 to 14, of which type
// 14 names the 95 normal variables, 4 the two string variables, 6 two
// engine values; type 5 has no rows.
class VariableListTest : public TestPlayScreensTest {
 protected:
  void SetUp() override {
    TestPlayScreensTest::SetUp();
    SystemDatabase.typeData.clear();
    SystemDatabase.typeDefs.clear();
    for (std::int32_t type = 0; type <= 14; ++type) {
      const std::int32_t rows = type == 14 ? 95 : type == 4 || type == 6 ? 2 : 0;
      AddType(SystemDatabase, {kIntSlotBase}, rows);
    }
    Game_Variables& vars = LiveVariables();
    vars.variableSets = {std::vector<std::int32_t>(95)};
    for (std::int32_t r = 0; r < 95; ++r) vars.variableSets[0][r] = r * 3;
    vars.stringVariables = {std::string(40, 's'), "two"};
    LiveSystemState().values[0] = 7;
    LiveSystemState().values[1] = -3;
    Game_Interpreter& main = LiveSystemState().mainInterpreter;
    main.mapEventId = 3;
    main.commonEventId = -1;
    main.line = 12;
  }
  // The text drawn at (x, y) on page `page` (0 the first shown page).
  std::string TextAt(int x, int y, int page = 0) const {
    const std::string head = "Text " + std::to_string(x) + " " + std::to_string(y) + " ";
    int presents = 0;
    for (const std::string& line : gfx_.journal) {
      if (line == "Present") ++presents;
      if (presents != page || line.rfind(head, 0) != 0) continue;
      // Colour, font and edge colour follow the text.
      std::size_t end = line.size();
      for (int i = 0; i < 3; ++i) end = line.rfind(' ', end - 1);
      return line.substr(head.size(), end - head.size());
    }
    return "<none>";
  }
};

// Two columns of 320 pixels fill a 640-pixel page: 44 rows below the
// header, 46 in the second column; the 91st row starts the next page.
TEST_F(VariableListTest, ColumnsPagesAndSections) {
  clock_.Play({{{kZ}}, {}, {{kZ}}});
  ShowVariableDebugList(clock_, true);
  EXPECT_EQ(TextAt(0, 0), "Ev3 CommonEv-1 12行");
  EXPECT_EQ(TextAt(0, 10), "■通常変数-----");
  EXPECT_EQ(TextAt(0, 20), "■V0-00:    0(n0)");
  EXPECT_EQ(TextAt(0, 450), "■V0-43:  129(n43)");
  EXPECT_EQ(TextAt(320, 0), "■V0-44:  132(n44)");
  EXPECT_EQ(TextAt(320, 450), "■V0-89:  267(n89)");
  // The first page's bar covers 90 of the 99 rows.
  EXPECT_TRUE(HasCall("Box 5 470 635 480 e1e1ff 0"));
  EXPECT_TRUE(HasCall("Box 5 470 577 480 7d7dff 1"));
  EXPECT_TRUE(HasCall("Box 577 470 635 480 7d7dff 1"));
  // The next page starts at the top left over the background again.
  EXPECT_TRUE(HasCall("Graph 0 0 100"));
  EXPECT_EQ(TextAt(0, 40, 1), "■V0-94:  282(n94)");
  EXPECT_EQ(TextAt(0, 50, 1), "■文字列変数---");
  EXPECT_EQ(TextAt(0, 60, 1), "●S00:" + std::string(32, 's') + "(n0)");
  EXPECT_EQ(TextAt(0, 70, 1), "●S01:two(n1)");
  EXPECT_EQ(TextAt(0, 80, 1), "■ｼｽﾃﾑ変数-----");
  EXPECT_EQ(TextAt(0, 90, 1), "★Sys00:    7(n0)");
  EXPECT_EQ(TextAt(0, 100, 1), "★Sys01:   -3(n1)");
  EXPECT_EQ(TextAt(0, 110, 1), "■ｼｽﾃﾑ文字列(読み取り専用)---");
  EXPECT_EQ(Presents(), 2u);
  EXPECT_EQ(gfx_.Calls("DeleteGraph").size(), 1u);
  EXPECT_EQ(gfx_.defaultSize, 18);
  EXPECT_EQ(VariableDebugListShift(), 0);
}

// A held confirm key turns the first page at its press and the last one
// after 31 polls; one poll fewer and the quit finds the list still open.
TEST_F(VariableListTest, HeldConfirmTurnsAfterThirtyOnePolls) {
  for (int polls : {31, 32}) {
    RunState().mode = 1;
    gfx_.Clear();
    clock_.Play(std::vector<Poll>(static_cast<std::size_t>(polls), Poll{{kZ}}));
    ShowVariableDebugList(clock_, true);
    EXPECT_EQ(RunState().mode, polls == 32 ? 1 : kGameModeQuit) << polls;
    EXPECT_EQ(gfx_.Calls("DeleteGraph").size(), polls == 32 ? 1u : 0u) << polls;
  }
}

// The overlay of counts, running events and loaded files.
TEST_F(TestPlayScreensTest, OverlayWhileF8IsHeld) {
  AddPictures(12);
  LivePictureImageCache().entries.resize(2);
  LivePictureImageCache().entries[0].name = "a.png";
  LivePictureImageCache().entries[1].name = "b.png";
  LiveGraphicCache().nameToEntry = {{"z.png", 0}, {"A.png", 1}};
  gfx_.otherHandles = 9;
  CurrentMap().mapId = 4;

  SystemDatabase.typeData.clear();
  SystemDatabase.typeDefs.clear();
  AddType(SystemDatabase, {kIntSlotBase}, 0);
  AddType(SystemDatabase, {kStringSlotBase}, 2);  // BGM
  AddType(SystemDatabase, {kStringSlotBase}, 0);
  AddType(SystemDatabase, {kStringSlotBase}, 0);
  SoundManager().handleById[0][1] = 55;
  SoundSlots().firstNamedSlot[0] = 2;
  Game_SoundManager::bgmNameCache = {{"Data/BGM/b.ogg", 1}};
  Game_SoundManager::seNameCache = {{"Data/SE/a.wav", 2}};

  ParallelCommonRunner running, idle;
  running.commonIndex = 7;
  running.interpreters.resize(1);
  running.interpreters[0].line = 8;
  idle.commonIndex = 9;
  CurrentMap().runners = {running, idle};

  // Map event 1 has called common events 1 to 4, each the next.
  static const std::vector<EventCommand> commands(1);
  Game_Interpreter& main = LiveSystemState().mainInterpreter;
  main.commandList = &commands;
  main.mapEventId = 1;
  main.line = 2;
  Game_Interpreter* level = &main;
  for (int common = 1; common <= 4; ++common) {
    level->children.resize(1);
    level = &level->children[0];
    level->commonEventId = common;
    level->line = common + 2;
  }

  DrawDebugOverlay();
  const std::string white = " ffffff -2 000000", red = " ff7878 -2 000000";
  for (const std::string& line : std::vector<std::string>{
           "Text 0 0 [デバッグデータ]　　[ピクチャ 12(画像数2)] ｽﾌﾟﾗｲﾄ数 9 / [音声数 1]/ 現在マップ 4" + white,
           "Text 0 22 [実行中並列コモン]" + red,
           "Text 120 22 7(8)," + white,
           "Text 0 37 [実行中イベント]" + red,
           "Text 120 37 <Ev1 1行> -> < ｺﾓﾝ1 2行> -> < ｺﾓﾝ2 3行> -> < ｺﾓﾝ3 4行> -> " + white,
           "Text 10 49 < ｺﾓﾝ4 6行>" + white,
           "Text 0 71 [読込ピクチャ]" + red,
           "Text 0 83 a.png" + white,
           "Text 0 95 b.png" + white,
           "Text 0 119 [読込サウンド]" + red,
           "Text 0 131 r1s0" + white,
           "Text 0 143 Data/BGM/b.ogg" + white,
           "Text 0 155 Data/SE/a.wav" + white,
           "Text 320 62 [読込スプライト]" + red,
           "Text 320 76 A.png" + white,
           "Text 320 88 z.png" + white,
           "Box 0 300 640 480 000000 1",
           "Text 0 322 1," + white,
           "Text 600 322 11," + white,
           "Text 0 334 12," + white,
       }) {
    EXPECT_TRUE(HasCall(line)) << line;
  }
  EXPECT_EQ(gfx_.Calls("Text").size(), 16u + 12u);
  EXPECT_EQ(gfx_.journal.front(), "Tint 255 255 255");
  EXPECT_EQ(gfx_.defaultSize, 11);
  Game_SoundManager::bgmNameCache.clear();
  Game_SoundManager::seNameCache.clear();

  // Only test play has it.
  g_Shell.testPlay = 0;
  gfx_.Clear();
  DrawDebugOverlay();
  EXPECT_TRUE(gfx_.journal.empty());
}

}  // namespace
