// Moments that must leave no trace: a small game runs an event program
// frame by frame, once as it is and once with a change of screen mode (full
// screen and back) or a lost device and its restore placed at one frame,
// and what each frame presents and the state the program stands in must be
// the same in both runs. The programs stop where the moment hurts: a
// reserved common event waiting behind a message, a map hidden behind a
// still, a transition prepared but not started, a message fully shown, a
// mask transition that a load took over.
// Then a lost device while an error report waits inside a capture
// picture's show.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DxGraphics.h"
#include "DxSystem.h"
#include "EndToEnd/EndToEndSupport.h"
#include "EndToEnd/MomentComparison.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/PictureSource.h"
#include "Runtime/Picture/ScreenMask.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/FunctionKeys.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/GraphicsReload.h"
#include "Runtime/Shell/IniSettings.h"
#include "Runtime/Shell/MessageLanguage.h"
#include "Runtime/Shell/Scene.h"
#include "ShellTestSupport.h"
#include "Support/CommandListBuilder.h"
#include "Support/CommonEventWriter.h"
#include "Support/DatabaseWriter.h"
#include "Support/GameDatWriter.h"
#include "Support/GameFolderFixture.h"
#include "Support/HeadlessHost.h"
#include "Support/ImageFileWriter.h"
#include "Support/MapWriter.h"

using namespace GameRuntime;
using testsupport::CommandListBuilder;
using testsupport::CommandSpec;

namespace {

using GameFiles = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;

// A solid image of w x h pixels.
std::vector<std::uint8_t> SolidPng(std::uint32_t rgb, std::uint32_t w, std::uint32_t h) {
  testsupport::PngSpec image;
  image.width = w;
  image.height = h;
  image.colorType = 2;
  const testsupport::Bytes row = [&] {
    testsupport::Bytes bytes;
    for (std::uint32_t x = 0; x < w; ++x)
      bytes.insert(bytes.end(), {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                 static_cast<std::uint8_t>(rgb)});
    return bytes;
  }();
  image.rows.assign(h, row);
  const testsupport::Bytes png = testsupport::BuildPng(image);
  return {png.begin(), png.end()};
}

// A grey ramp of w x h pixels, black at the left edge and white at the
// right: a mask that wipes the screen from one side to the other.
std::vector<std::uint8_t> RampPng(int w, int h) {
  const testsupport::Bytes png = testsupport::BuildRgbPng(w, h, [w](int x, int) {
    const auto grey = static_cast<std::uint32_t>(x * 255 / (w - 1));
    return grey << 16 | grey << 8 | grey;
  });
  return {png.begin(), png.end()};
}

// Picture `number` showing `file` with its top-left corner at (x, y), at
// once, whole and opaque.
void ShowPicture(CommandListBuilder& list, std::int32_t number, const char* file, std::int32_t x, std::int32_t y) {
  list.Add(150, {0, number, 0, 1, 1, 1, 255, x, y, 100, 0, 0, 0x646464}, {file});
}
void ErasePicture(CommandListBuilder& list, std::int32_t number) { list.Add(150, {2, number, 0, 0}); }
// Ends a list without letting it run again: the auto-start event would.
void WaitForever(CommandListBuilder& list) { list.Add(180, {100000}); }

std::vector<CommandSpec> Ended(const CommandListBuilder& list) {
  std::vector<CommandSpec> commands = list.Specs();
  CommandSpec end;
  end.args = {-1};
  commands.push_back(end);
  return commands;
}

// A game of a 320 x 240 screen shown doubled, on one empty (black) map:
// common event 1 starts by itself and runs `program`; common event 2 runs
// `called` when something calls or reserves it. Four pictures: a red
// one, a blue one, a green banner and a red wall over the whole screen;
// transition mask 0 is a grey ramp from left to right.
GameFiles MomentGame(const CommandListBuilder& program, const CommandListBuilder& called) {
  testsupport::GameDatContent content;
  content.byteSettings = testsupport::DefaultGameDatBytes();
  content.byteSettings[0] = 16;  // tiles of 16: a screen of 20 x 15 tiles
  content.byteSettings[3] = 0;
  content.byteSettings[5] = 0;
  content.texts = std::vector<std::string>(13);
  content.texts[0] = "Moment<SOFT>Game";
  content.int16Settings = testsupport::DefaultGameDatInt16s(0);

  testsupport::CommonEventFileSpec commons;
  commons.events.resize(3);
  commons.events[1].number = 1;
  commons.events[1].trigger = 0x61;  // auto start; "all bits of 0" always holds
  commons.events[1].commands = Ended(program);
  commons.events[2].number = 2;
  commons.events[2].trigger = 0x60;  // called only
  commons.events[2].commands = Ended(called);

  const testsupport::DataFileOptions plain;
  const auto emptyDb = testsupport::DbContentsFile({}, 0xC1, plain);
  const auto emptyProject = testsupport::DbProjectFile({}, 0xC1);
  testsupport::DbTypeSpec maps;
  maps.codes = {2000, 1000, 1001, 1002};  // file name, BGM, BGS, loop
  maps.rows.push_back({{-2, -2, 0}, {"MapData/Start.mps"}});
  testsupport::DbDefSpec mapNames;
  mapNames.name = "maps";
  mapNames.fieldNames = {"file", "bgm", "bgs", "loop"};
  mapNames.dataNames = {"start"};
  testsupport::DbTypeSpec windowImages;
  windowImages.codes = {2000, 1000};  // file name, frames
  windowImages.rows.assign(3, {{1}, {""}});
  testsupport::DbTypeSpec masks;
  masks.codes = {2000};  // file name
  masks.rows.push_back({{}, {"Picture/Ramp.png"}});
  testsupport::DbTypeSpec inputColours;
  inputColours.codes = {1000, 1001, 1002};
  inputColours.rows.assign(13, {{255, 255, 255}, {}});
  std::vector<testsupport::DbTypeSpec> systemTypes(13);
  systemTypes[0] = maps;
  systemTypes[10] = windowImages;
  systemTypes[11] = masks;
  systemTypes[12] = inputColours;
  std::vector<testsupport::DbDefSpec> systemNames(13);
  systemNames[0] = mapNames;
  systemNames[10].fieldNames = {"file", "frames"};
  systemNames[10].dataNames = {"pause", "frame", "cursor"};
  systemNames[11].fieldNames = {"file"};
  systemNames[11].dataNames = {"ramp"};
  systemNames[12].fieldNames = {"red", "green", "blue"};
  systemNames[12].dataNames = std::vector<std::string>(13);
  // A save needs a variable database to be loaded.
  testsupport::DbTypeSpec counters;
  counters.codes = {1000};
  counters.rows.push_back({{0}, {}});
  testsupport::DbDefSpec counterNames;
  counterNames.name = "counters";
  counterNames.fieldNames = {"value"};
  counterNames.dataNames = {"first"};
  testsupport::MapSpec start;
  start.width = 20;
  start.height = 15;
  return {
      {"BasicData/Game.dat", testsupport::WriteGameDat(content)},
      {"BasicData/CommonEvent.dat", testsupport::MakeCommonEventDat(commons)},
      {"BasicData/DataBase.dat", emptyDb},
      {"BasicData/DataBase.project", emptyProject},
      {"BasicData/CDataBase.dat", testsupport::DbContentsFile({counters}, 0xC1, plain)},
      {"BasicData/CDataBase.project", testsupport::DbProjectFile({counterNames}, 0xC1)},
      {"BasicData/SysDataBase.dat", testsupport::DbContentsFile(systemTypes, 0xC1, plain)},
      {"BasicData/SysDataBase.project", testsupport::DbProjectFile(systemNames, 0xC1)},
      {"MapData/Start.mps", testsupport::MakeMapFile(start)},
      {"Picture/Red.png", SolidPng(0xE02020, 160, 120)},
      {"Picture/Blue.png", SolidPng(0x2040E0, 160, 120)},
      {"Picture/Banner.png", SolidPng(0x20C040, 100, 20)},
      {"Picture/Wall.png", SolidPng(0xE02020, 320, 240)},
      {"Picture/Ramp.png", RampPng(640, 480)},
  };
}

enum class Moment { kNone, kScreenMode, kLostDevice };

const char* MomentName(Moment moment) {
  switch (moment) {
    case Moment::kNone: return "none";
    case Moment::kScreenMode: return "screen mode";
    case Moment::kLostDevice: return "lost device";
  }
  return "";
}

// What one frame left: the frame the player sees (every fourth pixel of
// every fourth row) and the state the program stands in.
struct FrameRecord {
  std::vector<std::uint32_t> pixels;
  std::string state;
};

std::string StateLine(const Game_Scene& scene) {
  const Game_RunState& run = RunState();
  const Game_MessageWindow& message = scene.messageWindow;
  std::ostringstream line;
  line << "reserved " << run.reservedCommonEvent << " map " << int{LiveSystemState().mapDisplay} << " held "
       << int{run.capturePending} << " transition " << int{run.transitionRunning} << "/" << run.count << " message "
       << int{message.open} << "/" << message.revealed << "/" << message.openDelay << " pictures";
  for (const Game_Picture& picture : LivePictures().pictures) line << " " << picture.number << ":" << picture.fileName;
  return line.str();
}

class RestoreMomentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_.ActAsProgramFolder();
    Reset();
  }
  void TearDown() override { Reset(); }

  static void Reset() {
    ShutDownProgram();
    LivePictures_ResetForTests();
    PictureImageCache_ResetForTests();
    ScreenMask_ResetForTests();
    if (GameLib::LibraryRunState.initialized != 0) GameLib::TerminateLibrary();
    GameLib::LibraryStartup_ResetForTests();
    BasicSettings_ResetForTests();
    CommonEvents_ResetForTests();
    Databases_ResetForTests();
    FrameTiming_ResetForTests();
    FunctionKeys_ResetForTests();
    IniSettings_ResetForTests();
    SystemState_ResetForTests();
    MessageLanguage_Reset();
    MessageCatalog_Reset();
    ErrorReport_SetClock(nullptr);
  }

  void WriteGame(const GameFiles& files) {
    for (const auto& [relative, bytes] : files) {
      const std::filesystem::path file = program_.Root() / "MomentGame" / relative;
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
  }

  // Runs the game for `frames` frames with `moment` placed at the start of
  // frame `at`; the record of each frame from `recorded` on is taken at the
  // start of the next one, once the frame drawn has been presented. The
  // commands of commands_ run at their frame before the interpreters, as
  // an event's would.
  std::vector<FrameRecord> Play(Moment moment, std::uint64_t at, std::uint64_t frames, std::uint64_t recorded) {
    Reset();
    g_Shell = ShellGlobals{};
    std::vector<FrameRecord> records;
    endtoend::SteppedFrameClock clock;
    ErrorReport_SetClock(&clock);
    if (StartUpGame(nullptr, "-f MomentGame") != 0) {
      ADD_FAILURE() << "the game does not start";
      return records;
    }
    LoadDatabases(false);
    LinkDatabases();
    GameLib::SetGraphRestoreCallback(RestoreGraphicsNowOrLater);
    const standin::host::WindowId window = host_.SingleWindow();
    {
      Game_Scene scene;
      scene.clock = &clock;
      std::uint64_t frame = 0;
      testsupport::ScopedHeadlessHost::Host::Frame shown;
      scene.stepObserver = [&](const char* step) {
        if (std::string(step) == "MainInterpreter") {
          for (const auto& [when, args] : commands_)
            if (when == frame) endtoend::RunOneCommand(args);
          return;
        }
        if (std::string(step) != "UpdateInput") return;
        if (frame >= recorded) {
          host_.CopyLastFrame(window, shown);
          FrameRecord record;
          record.pixels.reserve(static_cast<std::size_t>((shown.width + 3) / 4) * ((shown.height + 3) / 4));
          for (std::int32_t y = 0; y < shown.height; y += 4)
            for (std::int32_t x = 0; x < shown.width; x += 4) record.pixels.push_back(shown.Pixel(x, y) & 0xFFFFFF);
          record.state = StateLine(scene);
          records.push_back(std::move(record));
        }
        if (++frame > frames) RunState().mode = kGameModeQuit;
        if (frame != at) return;
        if (moment == Moment::kScreenMode) {
          LiveVariables().SetIntValue(9000138, 2);
          LiveVariables().SetIntValue(9000138, 0);
        } else if (moment == Moment::kLostDevice) {
          GameLib::Graphics_AfterDeviceRebuild();
        }
      };
      RunGameLoops(scene);
    }
    Reset();
    return records;
  }

  // The same program with and without each moment at frame `at`: every
  // frame from `settled` on presents the same pixels and leaves the same
  // state. Returns the run without a moment, from frame `settled` on.
  std::vector<FrameRecord> ExpectNoTrace(std::uint64_t at, std::uint64_t frames, std::uint64_t settled) {
    const std::vector<FrameRecord> plain = Play(Moment::kNone, at, frames, settled);
    for (const Moment moment : {Moment::kScreenMode, Moment::kLostDevice}) {
      SCOPED_TRACE(MomentName(moment));
      const std::vector<FrameRecord> moved = Play(moment, at, frames, settled);
      EXPECT_EQ(moved.size(), plain.size());
      for (std::size_t i = 0; i < plain.size() && i < moved.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(settled + i));
        EXPECT_EQ(moved[i].state, plain[i].state);
        std::size_t differing = 0;
        for (std::size_t p = 0; p < plain[i].pixels.size() && p < moved[i].pixels.size(); ++p)
          differing += plain[i].pixels[p] != moved[i].pixels[p] ? 1 : 0;
        EXPECT_EQ(differing, 0u);
        if (differing != 0 || moved[i].state != plain[i].state) break;
      }
    }
    return plain;
  }

  testsupport::ScopedHeadlessHost host_;
  testsupport::GameFolderFixture program_;
  // Commands run by frame before the interpreters, in both runs.
  std::vector<std::pair<std::uint64_t, std::vector<std::int32_t>>> commands_;
};

// The shown frame's pixel at (x, y) of the sampled grid.
std::uint32_t SampleAt(const FrameRecord& record, std::int32_t x, std::int32_t y) {
  return record.pixels.at(static_cast<std::size_t>(y / 4 * 160 + x / 4));
}

// Command 211 reserves common event 2 behind a message that closes by
// itself some frames later; the moment comes while the message is up. The
// reservation stays, so the banner of the reserved event shows when the
// message is gone, as it does without the moment.
TEST_F(RestoreMomentTest, AReservedCommonEventSurvivesTheMoment) {
  CommandListBuilder program;
  program.Add(211, {500002});
  program.Add(101, {}, {"Wait\\.\\.\\.\\.\\^"});
  CommandListBuilder called;
  ShowPicture(called, 5, "Picture/Banner.png", 10, 10);
  WaitForever(called);
  WriteGame(MomentGame(program, called));
  const std::vector<FrameRecord> plain = ExpectNoTrace(30, 110, 30);
  ASSERT_EQ(plain.size(), 81u);
  EXPECT_NE(plain[0].state.find("reserved 2 "), std::string::npos) << plain[0].state;
  EXPECT_NE(plain.back().state.find("5:Picture/Banner.png"), std::string::npos) << plain.back().state;
  EXPECT_EQ(SampleAt(plain.back(), 40, 24), 0x20C040u);
}

// Command 177 holds the screen (the red picture on the black map) in place
// of the map; the picture goes, and for 60 frames the still stands in.
// After the moment the still shows what it held, not an empty screen.
TEST_F(RestoreMomentTest, AStillInPlaceOfTheMapKeepsWhatItHeld) {
  CommandListBuilder program;
  ShowPicture(program, 1, "Picture/Red.png", 0, 0);
  program.Add(180, {2});
  program.Add(177);
  ErasePicture(program, 1);
  program.Add(180, {60});
  program.Add(178);
  WaitForever(program);
  WriteGame(MomentGame(program, {}));
  const std::vector<FrameRecord> plain = ExpectNoTrace(30, 80, 30);
  ASSERT_EQ(plain.size(), 51u);
  EXPECT_NE(plain[10].state.find("map 0 "), std::string::npos) << plain[10].state;
  EXPECT_EQ(SampleAt(plain[10], 100, 100), 0xE02020u);
  // Once the map is back the picture is gone: the map is black.
  EXPECT_EQ(SampleAt(plain.back(), 100, 100), 0u);
}

// A cross-fade of 60 frames prepared by 160 and 161 (the red picture on
// screen is its old screen), then the blue picture and 162: the moment
// between 161 and 162 neither blanks the held screen nor takes the old
// screen away, so the cross-fade runs from red to blue as it does without.
TEST_F(RestoreMomentTest, APreparedTransitionKeepsTheScreenItCaptured) {
  CommandListBuilder program;
  program.Add(160, {-1, 60});
  ShowPicture(program, 1, "Picture/Red.png", 0, 0);
  program.Add(180, {2});
  program.Add(161);
  ShowPicture(program, 2, "Picture/Blue.png", 0, 0);
  program.Add(180, {30});
  program.Add(162);
  WaitForever(program);
  WriteGame(MomentGame(program, {}));
  const std::vector<FrameRecord> plain = ExpectNoTrace(20, 110, 20);
  ASSERT_EQ(plain.size(), 91u);
  // Held while the transition waits: the red screen of 161 stays up.
  EXPECT_NE(plain[5].state.find("held 1 "), std::string::npos) << plain[5].state;
  EXPECT_EQ(SampleAt(plain[5], 100, 100), 0xE02020u);
  // Halfway through the fade both colours are in the pixel; at its end only
  // the blue.
  bool blended = false;
  for (const FrameRecord& record : plain) {
    const std::uint32_t p = SampleAt(record, 100, 100);
    if ((p >> 16) > 0x40 && (p & 0xFF) > 0x40) blended = true;
  }
  EXPECT_TRUE(blended);
  EXPECT_EQ(SampleAt(plain.back(), 100, 100), 0x2040E0u);
}

// A message fully shown waits for the player; the moment leaves it as it
// stands, the text neither typed again nor the window shut.
TEST_F(RestoreMomentTest, AMessageFullyShownStaysAsItWas) {
  CommandListBuilder program;
  program.Add(101, {}, {"Hello there"});
  WaitForever(program);
  WriteGame(MomentGame(program, {}));
  const std::vector<FrameRecord> plain = ExpectNoTrace(30, 45, 30);
  ASSERT_EQ(plain.size(), 16u);
  EXPECT_NE(plain[0].state.find("message 1/"), std::string::npos) << plain[0].state;
}

// A mask transition of 60 frames wipes from the black map to the red
// wall; the mask is chosen again while it runs, so the transition no
// longer draws through the loaded mask but through one of its own. A load
// (saved at frame 10) at frame 20 makes the graphs and the screen buffers
// anew: the transition goes on from an empty old screen, still through
// the ramp, so the red comes up from one side. The moment at frame 25
// leaves that fade-in as it stands.
TEST_F(RestoreMomentTest, ATransitionALoadTookOverGoesOnThroughItsMask) {
  CommandListBuilder program;
  program.Add(160, {0, 60});
  program.Add(161);
  ShowPicture(program, 1, "Picture/Wall.png", 0, 0);
  program.Add(162);
  program.Add(160, {0, 60});
  WaitForever(program);
  WriteGame(MomentGame(program, {}));
  commands_ = {{10, {220, 0, 1}}, {20, {220, 1, 1}}};
  const std::vector<FrameRecord> plain = ExpectNoTrace(25, 80, 28);
  ASSERT_EQ(plain.size(), 53u);
  // Halfway through, the wipe shows the red on one side of the screen and
  // still the old screen, opaque black, on the other.
  const FrameRecord& half = plain[6];
  EXPECT_NE(half.state.find("transition 1/"), std::string::npos) << half.state;
  // (The mask's soft edge may leave a trace of red in the black.)
  const std::uint32_t edges[2] = {SampleAt(half, 8, 200), SampleAt(half, 632, 200)};
  const auto black = [](std::uint32_t p) { return (p & 0xF0F0F0u) == 0; };
  EXPECT_TRUE((black(edges[0]) && edges[1] == 0xE02020u) || (edges[0] == 0xE02020u && black(edges[1])))
      << std::hex << edges[0] << " " << edges[1];
  EXPECT_EQ(SampleAt(plain.back(), 8, 200), 0xE02020u);
  EXPECT_EQ(SampleAt(plain.back(), 632, 200), 0xE02020u);
}

}  // namespace
