// The bundled demo game across its saves and its returns to the title,
// headless, with the frame loop on the stepped clock.
//
// Round trip: saves taken with a message open, a choice open, the banner
// picture shown and the map held by command 177 are loaded into a fresh
// game and into the game that made them; what a save keeps comes back, the
// run state starts from its defaults, and both loads draw the same frame.
//
// Title return: the game played three times in one run of the program,
// from the start, again after an event's command 174 sends it back to the
// title, and again after F12 does. Each pass gets the same keys counted
// from its own first frame (a talk to the guide, its message, the choice
// and the banner picture sliding down), and its frames at the checkpoints
// are those of the first pass: the message window with its text, the
// choice, the picture, the map capture taken each frame, and the town's
// music audible all along.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "DxSoftImage.h"
#include "EndToEndSupport.h"
#include "Host/Api/Audio.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/Party.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/MessageWindow.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/SaveCache.h"
#include "Runtime/Shell/SaveFile.h"
#include "Runtime/Shell/Scene.h"
#include "Support/GameFolderFixture.h"
#include "Support/HeadlessHost.h"
#include "Support/WholeGameReset.h"

#ifdef PLAYER_DEMO_DIR

namespace {

namespace fs = std::filesystem;
namespace key = standin::host::key;
using namespace GameRuntime;
using endtoend::AudibleShare;
using endtoend::CountDifferent;
using endtoend::Frame;
using endtoend::Rgb;

constexpr std::uint32_t kKeyZ = key::A + 25;  // confirm

// Frames of each pass, counted from its first.
const std::vector<endtoend::KeyPress> kPassKeys = {
    {10, key::Down, 2}, {20, kKeyZ, 2}, {70, kKeyZ, 2}, {120, kKeyZ, 2}, {170, key::Down, 2}, {180, kKeyZ, 2},
};
const std::map<std::uint64_t, std::string> kCheckpoints = {
    {8, "start"}, {60, "greeting"}, {170, "choice"}, {215, "banner sliding"}, {255, "banner down"},
};
constexpr std::uint64_t kPassEnd = 262;
constexpr int kPasses = 3;

struct Pass {
  std::map<std::string, Frame> frames;
  std::vector<float> audio;  // from the start checkpoint to the pass's end
  bool mapCaptureLive = false;
};

// Runs an event command list once, as an event that is not parallel.
void RunCommands(std::vector<std::vector<std::int32_t>> commands) {
  std::vector<EventCommand> list;
  for (std::vector<std::int32_t>& args : commands) {
    EventCommand command;
    command.args = std::move(args);
    list.push_back(command);
  }
  EventCommand end;
  end.args = {-1};
  list.push_back(end);
  Game_Interpreter interpreter;
  interpreter.StartOwnList(list, -1, -1);
  interpreter.Run();
}

// Starts the demo game, runs its loops until the step observer closes the
// window, and ends the program.
void RunDemoLoops(endtoend::SteppedFrameClock& clock, const std::function<void(const char*)>& onStep) {
  if (StartUpGame(nullptr, "") == 0) {
    LoadDatabases(false);
    LinkDatabases();
    Game_Scene scene;
    scene.clock = &clock;
    scene.stepObserver = onStep;
    ErrorReport_SetClock(&clock);
    RunGameLoops(scene);
  }
  ErrorReport_SetClock(nullptr);
  ShutDownProgram();
  standin::host::SetAudioBackend(standin::host::AudioBackend::Automatic);
}

// The demo game in `folder`, played from its start until the step observer
// closes the window.
void PlayDemo(endtoend::SteppedFrameClock& clock, const std::function<void(const char*)>& onStep) {
  testsupport::ResetWholeGame();
  standin::host::SetAudioBackend(standin::host::AudioBackend::Headless);
  RunDemoLoops(clock, onStep);
  testsupport::ResetWholeGame();
}

void CloseWindow(testsupport::ScopedHeadlessHost& host, standin::host::WindowId window) {
  standin::host::Event close;
  close.type = standin::host::EventType::WindowClose;
  close.window = window;
  host.host().InjectEvent(close);
}

// What a save keeps, as far as these checks look.
struct Kept {
  std::int32_t mapId = 0, halfX = 0, halfY = 0, direction = 0;
  std::vector<std::int32_t> variables;  // normal variables 0-99
  std::vector<std::string> pictures;    // number, file, place and opacity
  std::string bgm;
  bool operator==(const Kept&) const = default;
};

Kept TakeKept() {
  Kept kept;
  const Game_Player& leader = GameParty();
  kept.mapId = CurrentMap().mapId;
  kept.halfX = leader.halfX;
  kept.halfY = leader.halfY;
  kept.direction = leader.direction;
  for (std::int32_t n = 0; n < 100; ++n) kept.variables.push_back(LiveVariables().GetIntValue(2000000 + n));
  for (const Game_Picture& picture : LivePictures().pictures) {
    if (picture.number < 0) continue;
    kept.pictures.push_back(std::to_string(picture.number) + " " + picture.fileName + " " + std::to_string(picture.x) +
                            "," + std::to_string(picture.y) + " " + std::to_string(picture.opacity));
  }
  kept.bgm = LiveSystemState().bgmFileName;
  return kept;
}

// The run state a load starts from.
struct RunDefaults {
  bool windowsIdle = false;
  std::int32_t mapDisplay = -1;
  std::int32_t textInput = -1;
};

RunDefaults TakeRunDefaults() { return {!MessageWindowsBusy(), LiveSystemState().mapDisplay, RunState().textInput}; }

// Rows of the screen, first and past the last.
struct Rows {
  std::int32_t top, bottom;
};
constexpr Rows kNowhere{0, 0};
// The choice cursor's bar on the guide's question. Its brightness pulses on
// a count of the choice window's own, which runs on through a return to the
// title, so each pass catches it at another step of the pulse.
constexpr Rows kCursorBar{182, 210};

std::size_t CountDifferentOutside(const Frame& a, const Frame& b, Rows left) {
  if (a.width != b.width || a.height != b.height) return std::max(a.pixels.size(), b.pixels.size());
  std::size_t differing = 0;
  for (std::int32_t y = 0; y < a.height; ++y) {
    if (y >= left.top && y < left.bottom) continue;
    for (std::int32_t x = 0; x < a.width; ++x)
      differing += (a.Pixel(x, y) & 0xFFFFFFu) != (b.Pixel(x, y) & 0xFFFFFFu) ? 1 : 0;
  }
  return differing;
}

// The saves are taken during one play with the pass keys; each is then
// loaded at frame 270 of that play and at frame 3 of a fresh game.
TEST(DemoGame, SavesComeBackWholeInAFreshGameAndInTheRunningOne) {
  testsupport::ScopedHeadlessHost host;
  testsupport::GameFolderFixture folder;
  folder.ActAsProgramFolder();
  fs::copy(fs::path(PLAYER_DEMO_DIR) / "Folder" / "Data", folder.DataFolder(), fs::copy_options::recursive);
  folder.WriteFile("Game.ini", "[DEFAULT]\r\nSoftModeFlag=1\r\n");
  struct Save {
    const char* what;
    std::uint64_t frame;  // of the first play, at its input step
    std::int32_t slot;
    bool busyWhenSaved;  // a message or choice window open
    Kept kept;
    Kept runningLoad, freshLoad;
    RunDefaults runningDefaults, freshDefaults;
    Frame runningFrame, freshFrame;
  };
  std::vector<Save> saves = {
      {"message open", 60, 61, true},
      {"choice open", 170, 62, true},
      {"picture shown", 255, 63, true},
      {"map held by command 177", 266, 64, true},
  };
  // Frames after a load are compared once the load's transition is over.
  constexpr std::uint64_t kLoadAt = 270, kSettled = 40;

  // The first play: saves at their frames, then each loaded in turn.
  {
    endtoend::SteppedFrameClock clock;
    const endtoend::KeyScript keys(kPassKeys, ~std::uint64_t{0});
    std::uint64_t frame = 0;
    PlayDemo(clock, [&](const char* step) {
      const auto windows = host.Windows();
      if (windows.empty()) return;
      const std::string_view name(step);
      const std::uint64_t lastLoad = kLoadAt + saves.size() * 2 * kSettled;
      if (name == "MainInterpreter") {
        if (frame == 264) RunCommands({{177}});
        if (frame >= kLoadAt && frame < lastLoad && (frame - kLoadAt) % (2 * kSettled) == 0)
          RunCommands({{220, 1, saves[(frame - kLoadAt) / (2 * kSettled)].slot}});
        return;
      }
      if (name != "UpdateInput") return;
      ++frame;
      for (Save& save : saves) {
        if (frame != save.frame) continue;
        save.kept = TakeKept();
        EXPECT_EQ(MessageWindowsBusy(), save.busyWhenSaved) << save.what;
        ASSERT_TRUE(SaveCache().SaveToSlot(save.slot, kEventSaveStem)) << save.what;
      }
      if (frame >= kLoadAt && frame < lastLoad) {
        Save& loaded = saves[(frame - kLoadAt) / (2 * kSettled)];
        if ((frame - kLoadAt) % (2 * kSettled) == kSettled - 1) {
          loaded.runningLoad = TakeKept();
          loaded.runningDefaults = TakeRunDefaults();
        } else if ((frame - kLoadAt) % (2 * kSettled) == kSettled) {
          loaded.runningFrame = host.LastFrame(windows.front());
        }
      }
      keys.Play(host.host(), windows.front(), frame);
      if (frame == lastLoad) CloseWindow(host, windows.front());
    });
  }
  // Each save loaded into a fresh game.
  for (Save& save : saves) {
    endtoend::SteppedFrameClock clock;
    std::uint64_t frame = 0;
    PlayDemo(clock, [&](const char* step) {
      const auto windows = host.Windows();
      if (windows.empty()) return;
      const std::string_view name(step);
      if (name == "MainInterpreter" && frame == 3) RunCommands({{220, 1, save.slot}});
      if (name != "UpdateInput") return;
      ++frame;
      if (frame == 3 + kSettled - 1) {
        save.freshLoad = TakeKept();
        save.freshDefaults = TakeRunDefaults();
      } else if (frame == 3 + kSettled) {
        save.freshFrame = host.LastFrame(windows.front());
        CloseWindow(host, windows.front());
      }
    });
  }
  EXPECT_TRUE(host.MessageBoxes().empty());

  for (const Save& save : saves) {
    SCOPED_TRACE(save.what);
    EXPECT_FALSE(save.kept.variables.empty());
    EXPECT_EQ(save.runningLoad, save.kept);
    EXPECT_EQ(save.freshLoad, save.kept);
    for (const RunDefaults& defaults : {save.runningDefaults, save.freshDefaults}) {
      EXPECT_TRUE(defaults.windowsIdle);
      EXPECT_EQ(defaults.mapDisplay, 1);
      EXPECT_EQ(defaults.textInput, 0);
    }
    EXPECT_EQ(CountDifferent(Rgb(save.runningFrame), Rgb(save.freshFrame)), 0u);
  }
  // The banner picture came back with its save.
  EXPECT_FALSE(saves[2].kept.pictures.empty());
}

TEST(DemoGame, EveryReturnToTheTitlePlaysTheGameAgainAsTheFirstTime) {
  testsupport::ScopedHeadlessHost host;
  testsupport::GameFolderFixture folder;
  folder.ActAsProgramFolder();
  fs::copy(fs::path(PLAYER_DEMO_DIR) / "Folder" / "Data", folder.DataFolder(), fs::copy_options::recursive);
  folder.WriteFile("Game.ini", "[DEFAULT]\r\nSoftModeFlag=1\r\n");
  testsupport::ResetWholeGame();
  standin::host::SetAudioBackend(standin::host::AudioBackend::Headless);
  standin::host::SetHeadlessAudioCapture(true);
  standin::host::SetHeadlessAudioManualPacing(true);

  endtoend::SteppedFrameClock clock;
  const std::uint64_t audioStartUs = clock.Microseconds();
  std::uint64_t audioFrames = 0;
  const endtoend::KeyScript keys(kPassKeys, ~std::uint64_t{0});
  std::vector<Pass> passes;
  int passSeen = 0;
  std::uint64_t frame = 0;
  const auto onStep = [&](const char* step) {
    const std::string_view name(step);
    const auto windows = host.Windows();
    if (windows.empty()) return;
    if (name == "MainInterpreter" && frame == kPassEnd && passes.size() == 1) {
      // The first pass ends by an event's command 174.
      EventCommand title, end;
      title.args = {174};
      end.args = {-1};
      Game_Interpreter interpreter;
      interpreter.StartOwnList({title, end}, -1, -1);
      interpreter.Run();
      return;
    }
    if (name != "UpdateInput") return;
    if (g_Shell.outerPasses != passSeen) {
      passSeen = g_Shell.outerPasses;
      passes.emplace_back();
      frame = 0;
    }
    ++frame;
    const std::uint64_t dueFrames = (clock.Microseconds() - audioStartUs) * 48'000u / 1'000'000u;
    if (dueFrames >= audioFrames + 256) {
      const std::uint64_t periods = (dueFrames - audioFrames) / 256;
      standin::host::AdvanceHeadlessAudio(static_cast<std::uint32_t>(periods * 256));
      audioFrames += periods * 256;
    }
    Pass& pass = passes.back();
    if (const auto it = kCheckpoints.find(frame); it != kCheckpoints.end()) {
      pass.frames[it->second] = host.LastFrame(windows.front());
      if (it->second == "start") standin::host::TakeHeadlessAudioCapture();
    }
    if (frame == kPassEnd - 2) {
      pass.audio = standin::host::TakeHeadlessAudioCapture();
      const Game_SystemState& state = LiveSystemState();
      pass.mapCaptureLive = state.captureGraph[0] != -1 && state.captureImage[0].handle != -1 &&
                            GameLib::SoftImage_GetBaseImage(state.captureImage[0].handle) != nullptr;
    }
    keys.Play(host.host(), windows.front(), frame);
    // The second pass ends by F12 (let go in the next one), the last by
    // closing the window.
    const bool f12Down = passes.size() == 2 && frame == kPassEnd - 2;
    if (f12Down || (passes.size() == 3 && frame == 1)) {
      standin::host::Event event;
      event.type = f12Down ? standin::host::EventType::KeyDown : standin::host::EventType::KeyUp;
      event.window = windows.front();
      event.key = key::F1 + 11;
      host.host().InjectEvent(event);
    }
    if (passes.size() == kPasses && frame == kPassEnd) {
      standin::host::Event close;
      close.type = standin::host::EventType::WindowClose;
      close.window = windows.front();
      host.host().InjectEvent(close);
    }
  };

  RunDemoLoops(clock, onStep);
  standin::host::ResetHeadlessAudioForTests();
  EXPECT_TRUE(host.MessageBoxes().empty());
  testsupport::ResetWholeGame();

  ASSERT_EQ(passes.size(), static_cast<std::size_t>(kPasses));
  for (int p = 0; p < kPasses; ++p) {
    SCOPED_TRACE(p == 0 ? "first pass" : p == 1 ? "after command 174" : "after F12");
    const Pass& pass = passes[static_cast<std::size_t>(p)];
    ASSERT_EQ(pass.frames.size(), kCheckpoints.size());
    EXPECT_TRUE(pass.mapCaptureLive);
    EXPECT_GE(AudibleShare(pass.audio), 0.9);
    if (p == 0) continue;
    for (const auto& [at, name] : kCheckpoints) {
      SCOPED_TRACE(name);
      EXPECT_EQ(CountDifferentOutside(pass.frames.at(name), passes[0].frames.at(name),
                                      name == "choice" ? kCursorBar : kNowhere),
                0u);
    }
  }
  // The checkpoints differ among themselves: the passes are not all blank.
  const auto& first = passes[0].frames;
  EXPECT_GT(CountDifferent(Rgb(first.at("start")), Rgb(first.at("greeting"))), 0u);
  EXPECT_GT(CountDifferent(Rgb(first.at("greeting")), Rgb(first.at("choice"))), 0u);
  EXPECT_GT(CountDifferent(Rgb(first.at("banner sliding")), Rgb(first.at("banner down"))), 0u);
}

}  // namespace

#endif  // PLAYER_DEMO_DIR
