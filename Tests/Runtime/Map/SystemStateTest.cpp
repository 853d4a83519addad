// The system state: its defaults, the save section of every version read
// against a writer built from the format description, the write of the
// newest layout, cut sections, and the capture images that only the live
// state owns.
#include <functional>

#include "../Event/EventTestSupport.h"
#include "DxHandle.h"
#include "DxSoftImage.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Picture/TextControlCodes.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/MessageLanguage.h"
#include "Runtime/Shell/SaveDataCursor.h"
#include "Support/SystemStateSectionWriter.h"

using namespace GameRuntime;
using testsupport::SystemStateSection;
using testsupport::WriteSystemStateSection;

namespace {

class SystemStateTest : public VariablesTest {
 protected:
  void TearDown() override {
    MessageLanguage_Reset();
    VariablesTest::TearDown();
  }

  static bool Read(Game_SystemState& state, const std::vector<std::uint8_t>& bytes, std::int32_t version,
                   SaveDataCursor* cursorOut = nullptr) {
    SaveDataCursor cursor;
    cursor.formatVersion = version;
    cursor.BeginRead(bytes);
    const bool ok = state.ReadSave(cursor);
    if (cursorOut != nullptr) *cursorOut = cursor;
    return ok;
  }

  static std::vector<std::uint8_t> Write(const Game_SystemState& state) {
    SaveDataCursor cursor;
    cursor.BeginWrite(true);
    state.WriteSave(cursor);
    const std::int32_t measured = cursor.Position();
    cursor.BeginWrite(false);
    state.WriteSave(cursor);
    EXPECT_EQ(cursor.Position(), measured);
    return cursor.Bytes();
  }

  // A section whose every item differs from the record's defaults.
  static SystemStateSection Distinct() {
    SystemStateSection s;
    s.headA = 7, s.headB = 8, s.playSeconds = 3600, s.headValue = 99, s.bgm = 4, s.bgs = 5;
    s.drawFactor = 0.5f, s.frameSkip = 1;
    for (int i = 0; i < 9; ++i) s.window[i] = 100 + i;
    s.toneCurrent[0] = -40, s.toneTarget[1] = 20, s.toneStart[2] = 30, s.toneRemaining = 9, s.toneTotal = 12;
    s.flash[0] = 255, s.flashCount = 10, s.flashDuration = 20, s.fontSize = 18;
    s.panorama[0] = 3, s.fog[0] = 6, s.fog[4] = 128, s.runDuringEvents = 1, s.leaderImage = 11;
    s.keyRepeat[0] = 20, s.keyRepeat[1] = 4, s.sizes[0] = 111, s.sizes[3] = 444;
    s.values9_11_10[0] = 60, s.value14 = 0xFE, s.oldValue = 0x55, s.viewHold = 77;
    s.textRenderer = 3, s.value73 = 4, s.transitionMask = 2, s.transitionFrames = 40, s.transitionWait = 1;
    s.partyStrings = {"one", "two"};
    s.followerImages = {1, 2, 3};
    s.choiceDraw = 5, s.panoramaExtra = 6, s.fogExtra = 7, s.value59 = 8, s.value60 = 9;
    s.keys[0] = 150, s.keys[1] = 128, s.followerSpacing = 4;
    s.messageTexts[0] = "pre", s.messageTexts[1] = "post", s.frameCounter = 12345;
    s.volumes[0] = 50, s.volumes[1] = 60, s.volumes[2] = 70;
    s.bgmName = "BGM/a.ogg", s.bgmPlay[2] = 80, s.bgsName = "BGS/b.ogg", s.bgsPlay[0] = 90;
    s.panoramaName = "Pan.png", s.fogName = "Fog.png", s.mouseVisible = 0, s.followersShown = 0;
    s.further[0] = "f1", s.further[2] = "f3", s.value49 = 49, s.value42 = 2, s.value50 = 50;
    s.lineSpacing = 7, s.tileImageMode = 1, s.value123 = 1, s.value125 = 3, s.floatDrawing = 1;
    s.tileLayersOut = 1, s.diagonal[0] = 70, s.diagonal[1] = 80, s.viewOffset[0] = -3, s.viewOffset[1] = 4;
    s.hat = 0, s.stick = 0, s.raisedView = 1, s.filterOn = 0, s.hue[0] = 1, s.hue[1] = 2;
    for (int i = 0; i < 24; ++i) s.filters[i] = i + 1;
    s.mask = 1, s.value26_27[0] = 9, s.value26_27[1] = 10, s.language = -1, s.lastString = "last";
    s.fontFaces = {"A", "B", "C"};
    s.panoramaReload = 1, s.fogReload = 1;
    s.waitingEffects = {{"SE/a.ogg", 3, 80, 120, 25, 7}, {"", -1, 0, 0, 40, 7}};
    return s;
  }
};

// The writer against bytes worked out by hand from the layout.
TEST_F(SystemStateTest, SectionWriterMatchesHandBytes) {
  SystemStateSection s;
  s.playSeconds = 0x01020304;
  s.oldValue = 0x7F;
  s.viewHold = 5;
  const auto v96 = WriteSystemStateSection(s, 96);
  ASSERT_EQ(v96.size(), 170u);  // 162 fixed bytes, the old int32, the view hold
  EXPECT_EQ(std::vector<std::uint8_t>(v96.begin() + 2, v96.begin() + 6), (std::vector<std::uint8_t>{4, 3, 2, 1}));
  EXPECT_EQ(std::vector<std::uint8_t>(v96.begin() + 18, v96.begin() + 22),
            (std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3F}));  // 1.0f
  EXPECT_EQ(std::vector<std::uint8_t>(v96.begin() + 162, v96.end()),
            (std::vector<std::uint8_t>{0x7F, 0, 0, 0, 5, 0, 0, 0}));
  EXPECT_EQ(WriteSystemStateSection(s, 97).size(), 166u);

  s.messageTexts[0] = "ab";
  const auto v103 = WriteSystemStateSection(s, 103);
  // 183 fixed, two empty counts, five int32, six key int32, the spacing.
  ASSERT_EQ(v103.size(), 183u + 8 + 20 + 24 + 2 + 5 + 3);
  EXPECT_EQ(std::vector<std::uint8_t>(v103.begin() + 237, v103.end()),
            (std::vector<std::uint8_t>{3, 0, 'a', 'b', 0, 1, 0, 0}));
}

// Every version reads exactly its own section; items of later versions keep
// the record's values (or take the stated ones).
TEST_F(SystemStateTest, SectionsOfEveryVersionRead) {
  struct Probe {
    std::int32_t since;
    std::function<std::int32_t(const Game_SystemState&)> get;
    std::int32_t saved;
  };
  const Probe probes[] = {
      {0, [](const Game_SystemState& s) { return s.values[29]; }, 3600},
      {0, [](const Game_SystemState& s) { return s.bgmEntry; }, 4},
      {0, [](const Game_SystemState& s) { return s.values[7]; }, 108},
      {0, [](const Game_SystemState& s) { return s.toneCurrent[0]; }, -40},
      {0, [](const Game_SystemState& s) { return s.values[65]; }, 128},
      {0, [](const Game_SystemState& s) { return s.values[41]; }, 444},
      {0, [](const Game_SystemState& s) { return s.values[14]; }, -2},
      {0, [](const Game_SystemState& s) { return s.viewHold; }, 77},
      {98, [](const Game_SystemState& s) { return s.values[73]; }, 4},
      {100, [](const Game_SystemState& s) { return s.transitionTime; }, 40},
      {100, [](const Game_SystemState& s) { return s.followerImageNumbers[2]; }, 3},
      {100, [](const Game_SystemState& s) { return s.values[60]; }, 9},
      {101, [](const Game_SystemState& s) { return s.keyboardKeys[0]; }, 150},
      {101, [](const Game_SystemState& s) { return s.padButtons[0]; }, 128},
      {102, [](const Game_SystemState& s) { return s.values[37]; }, 4},
      {103, [](const Game_SystemState& s) { return s.messageTexts[1] == "post" ? 1 : 0; }, 1},
      {104, [](const Game_SystemState& s) { return s.values[28]; }, 12345},
      {106, [](const Game_SystemState& s) { return s.values[102]; }, 70},
      {108, [](const Game_SystemState& s) { return s.bgsPlay[0]; }, 90},
      {109, [](const Game_SystemState& s) { return s.values[74]; }, 0},
      {110, [](const Game_SystemState& s) { return s.followersShown; }, 0},
      {119, [](const Game_SystemState& s) { return s.furtherStrings[2] == "f3" ? 1 : 0; }, 1},
      {121, [](const Game_SystemState& s) { return s.values[49]; }, 49},
      {122, [](const Game_SystemState& s) { return s.values[42]; }, 2},
      {124, [](const Game_SystemState& s) { return s.values[50]; }, 50},
      {126, [](const Game_SystemState& s) { return s.values[23]; }, 7},
      {128, [](const Game_SystemState& s) { return s.values[121]; }, 1},
      {129, [](const Game_SystemState& s) { return s.values[125]; }, 3},
      {130, [](const Game_SystemState& s) { return s.values[122]; }, 1},
      {131, [](const Game_SystemState& s) { return s.values[127]; }, 1},
      {132, [](const Game_SystemState& s) { return s.values[131]; }, -3},
      {134, [](const Game_SystemState& s) { return s.values[134]; }, 0},
      {136, [](const Game_SystemState& s) { return s.values[135]; }, 0},
      {137, [](const Game_SystemState& s) { return s.filterStart[1].blurChange; }, 24},
      {138, [](const Game_SystemState& s) { return s.maskSetting; }, 1},
      {138, [](const Game_SystemState& s) { return s.fontFaces[2] == "C" ? 1 : 0; }, 1},
      {143, [](const Game_SystemState& s) { return s.panoramaReload ? 1 : 0; }, 1},
      {143, [](const Game_SystemState& s) { return s.fogReload ? 1 : 0; }, 1},
      {144, [](const Game_SystemState& s) { return static_cast<std::int32_t>(s.waitingEffects.size()); }, 2},
      {144, [](const Game_SystemState& s) { return s.waitingEffects.empty() ? 0 : s.waitingEffects[0].delay; }, 25},
      {144, [](const Game_SystemState& s) { return s.waitingEffects.size() < 2 ? 0 : s.waitingEffects[1].tag; }, 7},
  };
  const SystemStateSection section = Distinct();
  for (std::int32_t version : {96, 97, 98, 100, 101, 102, 103, 104, 106, 108, 109, 110, 119, 121, 122, 124, 126,
                               128, 129, 130, 131, 132, 134, 136, 137, 138, 140, 143, 144}) {
    SCOPED_TRACE(version);
    const auto bytes = WriteSystemStateSection(section, version);
    const Game_SystemState fresh;
    Game_SystemState state;
    // Values that older saves set rather than keep.
    state.values[49] = state.values[50] = 9;
    SaveDataCursor cursor;
    ASSERT_TRUE(Read(state, bytes, version, &cursor));
    EXPECT_EQ(static_cast<std::size_t>(cursor.Position()), bytes.size());
    EXPECT_FALSE(cursor.ShortData());
    for (const Probe& p : probes) {
      if (version >= p.since) {
        EXPECT_EQ(p.get(state), p.saved) << "since " << p.since;
      } else if (p.since == 121 || p.since == 124) {
        EXPECT_EQ(p.get(state), 0) << "since " << p.since;
      } else {
        EXPECT_EQ(p.get(state), p.get(fresh)) << "since " << p.since;
      }
    }
    // The draw factor and frame skip of a save are never taken.
    EXPECT_EQ(state.speedFactor, fresh.speedFactor);
    EXPECT_EQ(state.values[33], fresh.values[33]);
  }
}

// Writing the newest layout and reading it back keeps every saved field:
// the bytes written again match but for the draw factor and frame skip.
TEST_F(SystemStateTest, WriteThenReadKeepsEverySavedField) {
  Game_SystemState source;
  ASSERT_TRUE(Read(source, WriteSystemStateSection(Distinct(), kCurrentSaveVersion), kCurrentSaveVersion));
  source.speedFactor = 0.25f;
  source.values[33] = 2;
  const auto first = Write(source);
  SystemStateSection expected = Distinct();
  expected.drawFactor = 0.25f, expected.frameSkip = 2;
  expected.bgm = expected.bgs = -3;  // no system database: every row is a named one
  // The loaded vectors keep the record's five entries.
  expected.followerImages = {1, 2, 3, -1, -1};
  expected.fontFaces = {"A", "B", "C", "", ""};
  EXPECT_EQ(first, WriteSystemStateSection(expected, kCurrentSaveVersion));

  Game_SystemState copy;
  ASSERT_TRUE(Read(copy, first, kCurrentSaveVersion));
  auto second = Write(copy);
  ASSERT_EQ(second.size(), first.size());
  for (std::size_t i = 18; i < 26; ++i) second[i] = first[i];
  EXPECT_EQ(second, first);
}

// The 16-bit length of a short string leaves room for 32,766 bytes of text;
// longer texts lose their end, never half a character.
TEST_F(SystemStateTest, LongShortStringsAreCutAtACharacter) {
  struct Case {
    std::string text;
    std::size_t kept;
  };
  const Case cases[] = {
      {std::string(32766, 'a'), 32766},
      {std::string(40000, 'a'), 32766},
      {std::string(32765, 'a') + "\xE3\x81\x82", 32765},
  };
  for (const Case& c : cases) {
    Game_SystemState state;
    state.messageTexts[0] = c.text;
    Game_SystemState back;
    ASSERT_TRUE(Read(back, Write(state), 140));
    EXPECT_EQ(back.messageTexts[0], c.text.substr(0, c.kept)) << c.text.size();
  }
}

// The last ten rows of the sound types name sounds started by file; they
// are saved as -3, and a missing type counts as -1 rows.
TEST_F(SystemStateTest, NamedSoundRowsAreSavedAsMinusThree) {
  while (SystemDatabase.TypeCount() < 2) AddType(SystemDatabase, {1000}, 0);
  AddType(SystemDatabase, {1000}, 30);  // type 2: BGS
  struct Case {
    std::int32_t bgm, bgs, savedBgm, savedBgs;
  };
  const Case cases[] = {
      {0, 19, -3, 19}, {-1, 20, -3, -3}, {5, -1, -3, -1},
  };
  for (const Case& c : cases) {
    Game_SystemState state;
    state.bgmEntry = c.bgm;
    state.bgsEntry = c.bgs;
    const auto bytes = Write(state);
    Game_SystemState back;
    ASSERT_TRUE(Read(back, bytes, 140));
    EXPECT_EQ(back.bgmEntry, c.savedBgm) << c.bgm;
    EXPECT_EQ(back.bgsEntry, c.savedBgs) << c.bgs;
  }
}

TEST_F(SystemStateTest, VectorsNeverShrinkAndLanguageIsClamped) {
  Game_SystemState state;
  state.fontFaces = {"1", "2", "3", "4", "5"};
  state.followerImageNumbers = {9, 9, 9, 9, 9};
  SystemStateSection section = Distinct();
  section.language = 7;
  ASSERT_TRUE(Read(state, WriteSystemStateSection(section, 140), 140));
  EXPECT_EQ(state.fontFaces, (std::vector<std::string>{"A", "B", "C", "4", "5"}));
  EXPECT_EQ(state.followerImageNumbers, (std::vector<std::int32_t>{1, 2, 3, 9, 9}));
  EXPECT_EQ(MessageLanguage.load(), 1);

  MessageLanguage = 0;
  section.language = -1;
  section.fontFaces = {"A", "B", "C", "D", "E", "F"};
  ASSERT_TRUE(Read(state, WriteSystemStateSection(section, 140), 140));
  EXPECT_EQ(MessageLanguage.load(), 0);
  EXPECT_EQ(state.fontFaces.size(), 6u);
}

// A cut section ends the read where its data runs out: the short-data flag
// is set, the read fails and the items read so far keep their new values.
TEST_F(SystemStateTest, CutSectionsFailAtTheFirstMissingItem) {
  const auto whole = WriteSystemStateSection(Distinct(), 140);
  for (std::size_t cut : {std::size_t{0}, std::size_t{5}, std::size_t{100}, std::size_t{185}, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    Game_SystemState state;
    SaveDataCursor cursor;
    EXPECT_FALSE(Read(state, std::vector<std::uint8_t>(whole.begin(), whole.begin() + cut), 140, &cursor));
    EXPECT_TRUE(cursor.ShortData());
    EXPECT_EQ(state.values[29], cut >= 6 ? 3600 : 0);
  }
  // Counts and lengths that cannot fit, and negative ones, are damage too.
  SystemStateSection section = Distinct();
  section.partyStrings.clear();
  auto bytes = WriteSystemStateSection(section, 140);
  for (std::int32_t count : {-1, 0x7FFFFFFF}) {
    bytes[183] = static_cast<std::uint8_t>(count);
    bytes[184] = static_cast<std::uint8_t>(count >> 8);
    bytes[185] = static_cast<std::uint8_t>(count >> 16);
    bytes[186] = static_cast<std::uint8_t>(count >> 24);
    Game_SystemState state;
    SaveDataCursor cursor;
    EXPECT_FALSE(Read(state, bytes, 140, &cursor)) << count;
    EXPECT_TRUE(cursor.ShortData());
  }
}

// Texts of old saves are in the game's code page and, before version 125,
// carry the older control codes; only the file names and the further
// strings are brought up to date.
TEST_F(SystemStateTest, OldTextsAreConvertedAndUpgraded) {
  SystemStateSection section = Distinct();
  section.panoramaName = std::string("\x82\xA0", 2);  // "あ" in code page 932
  section.messageTexts[0] = "\x01" "Z";
  section.further[0] = "\x01" "Z";
  g_CodePageIndex = 1;  // the Japanese code page
  Game_SystemState state;
  SaveDataCursor cursor;
  cursor.formatVersion = 124;
  cursor.textIsUtf8 = false;
  cursor.BeginRead(WriteSystemStateSection(section, 124));
  ASSERT_TRUE(state.ReadSave(cursor));
  EXPECT_EQ(state.panoramaFile, "\xE3\x81\x82");
  EXPECT_EQ(state.messageTexts[0], "\x01" "Z");
  EXPECT_EQ(state.furtherStrings[0], UpgradeControlCodes("\x01" "Z"));
}

// Frame skip: the record's own copy takes the setting as it stands; the
// live state takes it clamped with its draw factor, and so does Game.ini.
TEST_F(SystemStateTest, ResetDefaultsClampTheFrameSkipOfTheLiveState) {
  struct Case {
    std::int32_t setting, copy, clamped;
    float factor;
  };
  const Case cases[] = {{0, 0, 0, 1.0f}, {1, 1, 1, 0.5f}, {7, 7, 2, 0.25f}, {-3, -3, 0, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    IniSettings().frameSkip = c.setting;
    Game_SystemState other;
    EXPECT_EQ(other.values[33], c.copy);
    EXPECT_EQ(other.speedFactor, 1.0f);
    EXPECT_EQ(LiveSystemState().values[33], c.clamped);
    EXPECT_EQ(LiveSystemState().speedFactor, c.factor);
    EXPECT_EQ(IniSettings().frameSkip, c.clamped);
  }
}

TEST_F(SystemStateTest, DefaultsFollowTheScreenAndTheDataVersion) {
  // The screen is the window's width over the magnification, whatever
  // width Game.dat gives before the window is snapped.
  struct Case {
    int windowWidth, scale;
    std::int16_t version;
    std::int32_t fontSize, lineSpacing, margin;
  };
  const Case cases[] = {
      {640, 2, 231, 12, 5, 7},
      {640, 1, 231, 22, 10, 14},
      {799, 1, 229, 22, 10, -999},
      {800, 1, 300, 28, 10, 14},
  };
  const int keptWidth = g_Shell.windowWidth;
  GameBasicSettings().int16s[BasicSettings::kScreenWidth] = 630;
  for (const Case& c : cases) {
    g_Shell.windowWidth = c.windowWidth;
    PixelScale = c.scale;
    GameBasicSettings().int16s[BasicSettings::kCompatibilityVersion] = c.version;
    const Game_SystemState state;
    EXPECT_EQ(state.values[8], c.fontSize) << c.windowWidth << " " << c.scale;
    EXPECT_EQ(state.values[23], c.lineSpacing) << c.windowWidth << " " << c.scale;
    EXPECT_EQ(state.values[26], c.margin) << c.version;
  }
  g_Shell.windowWidth = keptWidth;
  PixelScale = 1;
  const Game_SystemState state;
  EXPECT_EQ(state.values[1], -1);
  EXPECT_EQ(state.values[37], 2);
  EXPECT_EQ(state.values[65], 255);
  EXPECT_EQ(state.padButtons[2], 64);
  EXPECT_EQ(state.transitionTime, 20);
  EXPECT_EQ(state.followerImageNumbers, std::vector<std::int32_t>(5, -1));
}

// Capture images belong to the live state: a copy (a save snapshot) holds
// none, destroying it leaves the live capture alive, and assigning a
// snapshot to the live state keeps the live state's own capture.
TEST_F(SystemStateTest, CopiesNeverOwnTheLiveCaptures) {
  GameLib::Handle_ResetForTests();
  GameLib::SoftImage_ResetForTests();
  ASSERT_EQ(GameLib::SoftImage_RegisterHandleType(), 0);
  const int capture = GameLib::CreateSoftImageXRGB8(8, 8);
  ASSERT_NE(capture, -1);
  Game_SystemState& live = LiveSystemState();
  live.captureImage[1].handle = capture;
  live.captureGraph[1] = 77;
  {
    Game_SystemState snapshot = live;
    EXPECT_EQ(snapshot.captureImage[1].handle, -1);
    EXPECT_EQ(snapshot.captureGraph[1], 77);
    snapshot.values[29] = 42;
    live = snapshot;
  }
  EXPECT_EQ(live.values[29], 42);
  EXPECT_EQ(live.captureImage[1].handle, capture);
  EXPECT_NE(GameLib::SoftImage_GetBaseImage(capture), nullptr);

  // The live state's own end deletes its captures.
  SystemState_ResetForTests();
  EXPECT_EQ(GameLib::SoftImage_GetBaseImage(capture), nullptr);
  ResetLiveVariables();
  GameLib::Handle_ResetForTests();
  GameLib::SoftImage_ResetForTests();
}

}  // namespace
