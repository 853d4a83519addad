// The bundled demo game across its saves and its returns to the title,
// headless, with the frame loop on the stepped clock.
//
// Round trip: saves taken with a message open, a choice open, the banner
// picture shown and the map held by command 177 are loaded into a fresh
// game and into the game that made them; what a save keeps comes back, the
// run state starts from its defaults, and both loads draw the same frame.
//
// Title return: the game played four times in one run of the program (in
// test play), from the start, again after an event's command 174 sends it
// back to the title, again after F12 does, and again after F12 does while
// an error report waits. Each pass gets the same keys and commands counted
// from its own first frame: a talk to the guide, its message, the choice
// and the banner picture sliding down; a screen capture and a text of two
// font sizes shown as pictures, a sound effect in the quiet and a
// background sound; then the test-play screens (the F8 overlay, the
// picture and variable lists, the debug window and the notice of the F11
// data reload). Its frames at the checkpoints are those of the first pass,
// the map capture taken each frame stays live, the town's music is audible
// all along, the chime rings alike and the background sound plays.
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
#include "Runtime/Data/DebugWindow.h"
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
    {8, "start"},
    {60, "greeting"},
    {170, "choice"},
    {215, "banner sliding"},
    {255, "banner down"},
    {268, "pictures"},
    {383, "before the overlay"},
    {386, "overlay"},
    {417, "data reload"},
};
constexpr std::uint64_t kPassEnd = 420;
constexpr int kPasses = 4;

struct Pass {
  std::map<std::string, Frame> frames;
  std::vector<float> audio;     // from the start checkpoint until the music stops
  std::vector<float> effect;    // the stretch around the sound effect
  std::vector<float> ambience;  // the background sound's stretch
  bool mapCaptureLive = false;
  std::size_t debugWindows = 0, windowsAfterDebug = 0;
  std::string debugText;  // what the debug window showed
};

// Runs event commands, strings and all, once as an event that is not
// parallel.
void RunCommandList(std::vector<EventCommand> list) {
  EventCommand end;
  end.args = {-1};
  list.push_back(end);
  Game_Interpreter interpreter;
  interpreter.StartOwnList(list, -1, -1);
  interpreter.Run();
}

EventCommand Command(std::vector<std::int32_t> args, std::vector<std::string> strings = {}) {
  EventCommand command;
  command.args = std::move(args);
  command.strings = std::move(strings);
  return command;
}

// Runs an event command list once, as an event that is not parallel.
void RunCommands(std::vector<std::vector<std::int32_t>> commands) {
  std::vector<EventCommand> list;
  for (std::vector<std::int32_t>& args : commands) list.push_back(Command(std::move(args)));
  RunCommandList(std::move(list));
}

// Starts the demo game with `commandLine`, runs its loops until the step
// observer closes the window, and ends the program.
void RunDemoLoops(Game_FrameClock& clock, const std::function<void(const char*)>& onStep,
                  const char* commandLine = "") {
  if (StartUpGame(nullptr, commandLine) == 0) {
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
// title, so each pass catches it at another step of the pulse: the window
// belongs to the scene, which lives as long as the program, and the return
// closes the window without touching its pulse or its cursor animation.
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

// A key change that the game sees at its next read of the keyboard: the
// real clock is let run into the next millisecond (see KeyScript).
void ChangeKey(testsupport::ScopedHeadlessHost& host, standin::host::WindowId window, std::uint32_t code, bool down) {
  standin::host::Event event;
  event.type = down ? standin::host::EventType::KeyDown : standin::host::EventType::KeyUp;
  event.window = window;
  event.key = code;
  host.host().InjectEvent(event);
  const auto injectedAt = standin::timeGetTime();
  while (standin::timeGetTime() == injectedAt) standin::Sleep(0);
}

// The stepped clock that also reports every pass over the window messages,
// those of a modal screen's wait included, while the frame loop stands
// still.
class PumpWatchingClock final : public Game_FrameClock {
 public:
  std::int32_t Milliseconds() override { return stepped_.Milliseconds(); }
  std::uint64_t Microseconds() override { return stepped_.Microseconds(); }
  void WaitMilliseconds(std::int32_t milliseconds) override { stepped_.WaitMilliseconds(milliseconds); }
  std::int32_t PumpMessages() override {
    if (onPump) onPump();
    return stepped_.PumpMessages();
  }
  std::function<void()> onPump;

 private:
  endtoend::SteppedFrameClock stepped_;
};

// Works a modal screen through its message passes: whenever the screen has
// shown a new frame, the frame is kept and `key` goes down, to come up two
// passes later (the error report passes over the messages twice before each
// look at the keys). A screen that turns its pages by that key thus shows
// each page once and closes after the last.
class ModalScreenDriver {
 public:
  ModalScreenDriver(testsupport::ScopedHeadlessHost& host) : host_(host) {}
  // From now on, until Disarm.
  void Arm(standin::host::WindowId window, std::uint32_t key) {
    window_ = window;
    key_ = key;
    seenPresents_ = host_.PresentedFrames();
    armed_ = true;
  }
  void OnPump() {
    if (!armed_) return;
    if (down_) {
      if (++passesDown_ < 2) return;
      ChangeKey(host_, window_, key_, false);
      down_ = false;
    } else if (host_.PresentedFrames() != seenPresents_) {
      seenPresents_ = host_.PresentedFrames();
      pages_.push_back(host_.LastFrame(window_));
      ChangeKey(host_, window_, key_, true);
      down_ = true;
      passesDown_ = 0;
    }
  }
  // The pages shown since Arm; the key is up again.
  std::vector<Frame> Disarm() {
    if (down_) ChangeKey(host_, window_, key_, false);
    down_ = armed_ = false;
    return std::exchange(pages_, {});
  }

 private:
  testsupport::ScopedHeadlessHost& host_;
  standin::host::WindowId window_ = 0;
  std::uint32_t key_ = 0;
  std::uint64_t seenPresents_ = 0;
  int passesDown_ = 0;
  bool armed_ = false, down_ = false;
  std::vector<Frame> pages_;
};

// The first sample of a capture above 1/1000 of full scale; the size when
// none is.
std::size_t SoundOnset(const std::vector<float>& samples) {
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (std::abs(samples[i]) > 0.001f) return i;
  return samples.size();
}

float Peak(const std::vector<float>& samples) {
  float peak = 0.0f;
  for (float sample : samples) peak = std::max(peak, std::abs(sample));
  return peak;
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

  // After the banner: the music stops, a capture of the screen and a line
  // of text are shown as pictures, the chime rings in the quiet, a
  // background sound starts; then the test-play screens: the F8 overlay,
  // the picture list (closed by Ctrl), the variable list (paged by Z), the
  // debug window with a line of an event's comment, and the data reload.
  constexpr std::uint64_t kMusicStop = 262;
  constexpr std::uint64_t kEffectFrom = 270, kEffectAt = 276, kEffectTo = 330;
  constexpr std::uint64_t kAmbienceAt = 332, kAmbienceFrom = 336, kAmbienceTo = 380;
  constexpr std::uint64_t kOverlayAt = 384, kPictureListAt = 395, kVariableListAt = 405, kDebugWindowAt = 410,
                          kDataReloadAt = 416;
  std::vector<endtoend::KeyPress> passKeys = kPassKeys;
  passKeys.push_back({kOverlayAt, key::F1 + 7, 4});
  passKeys.push_back({kPictureListAt, key::F1 + 6, 1});
  passKeys.push_back({kVariableListAt, key::F1 + 8, 1});
  passKeys.push_back({kDebugWindowAt, key::F1 + 2, 1});
  passKeys.push_back({kDebugWindowAt + 4, key::F1 + 2, 1});
  passKeys.push_back({kDataReloadAt, key::F1 + 10, 1});
  const std::vector<EventCommand> musicStop = {
      Command({140, 1 << 24, 0, -1}),  // the BGM named by a value: none
      Command({150, 0, 10, 0, 1, 1, 1, 255, 160, 0, 50, 0, 0, 0x646464}, {"<SCREENSHOT>"}),
      Command({150, 2 << 4, 11, 0, 1, 1, 1, 255, 8, 8, 100, 0, 0, 0x646464}, {"Once more from the \\f[20]title"}),
  };
  const std::vector<EventCommand> chime = {Command({140, 2 << 4, 0})};
  const std::vector<EventCommand> ambience = {
      Command({140, (2 << 24) | (1 << 4), 0, 0, 0, 0, 0, 0}, {"BGM/Field.ogg"})};

  PumpWatchingClock clock;
  ModalScreenDriver screens(host);
  // A modal wait that the script fails to end ends with the window.
  int pumpsInFrame = 0;
  clock.onPump = [&] {
    screens.OnPump();
    if (++pumpsInFrame == 10'000 && !host.Windows().empty()) CloseWindow(host, host.Windows().front());
  };
  const std::uint64_t audioStartUs = clock.Microseconds();
  std::uint64_t audioFrames = 0;
  const endtoend::KeyScript keys(passKeys, ~std::uint64_t{0});
  std::vector<Pass> passes;
  int passSeen = 0;
  std::uint64_t frame = 0;
  const auto onStep = [&](const char* step) {
    const std::string_view name(step);
    const auto windows = host.Windows();
    if (windows.empty()) return;
    if (name == "MainInterpreter") {
      // The first pass ends by an event's command 174.
      if (frame == kPassEnd && passes.size() == 1) RunCommands({{174}});
      // The third by F12 while an error report waits (command 141 always
      // reports one).
      if (frame == kPassEnd && passes.size() == 3) {
        screens.Arm(windows.front(), key::F1 + 11);
        RunCommands({{141}});
      }
      if (frame == kMusicStop) RunCommandList(musicStop);
      if (frame == kEffectAt) RunCommandList(chime);
      if (frame == kAmbienceAt) RunCommandList(ambience);
      if (frame == kDebugWindowAt + 1) RunCommandList({Command({106}, {"A line for the debug window"})});
      return;
    }
    if (name == "HandleFunctionKeys") {
      if (frame == kPictureListAt) screens.Arm(windows.front(), key::LeftControl);
      if (frame == kVariableListAt) screens.Arm(windows.front(), kKeyZ);
      return;
    }
    if (name != "UpdateInput") return;
    pumpsInFrame = 0;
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
    if (frame == kMusicStop - 2) {
      pass.audio = standin::host::TakeHeadlessAudioCapture();
      const Game_SystemState& state = LiveSystemState();
      pass.mapCaptureLive = state.captureGraph[0] != -1 && state.captureImage[0].handle != -1 &&
                            GameLib::SoftImage_GetBaseImage(state.captureImage[0].handle) != nullptr;
    }
    if (frame == kEffectFrom || frame == kAmbienceFrom) standin::host::TakeHeadlessAudioCapture();
    if (frame == kEffectTo) pass.effect = standin::host::TakeHeadlessAudioCapture();
    if (frame == kAmbienceTo) pass.ambience = standin::host::TakeHeadlessAudioCapture();
    if (frame == 1 && passes.size() == 4) screens.Disarm();
    if (frame == kPictureListAt + 1 || frame == kVariableListAt + 1) {
      const std::vector<Frame> pages = screens.Disarm();
      for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::string list = frame == kPictureListAt + 1 ? "picture list" : "variable list";
        pass.frames[list + " page " + std::to_string(i + 1)] = pages[i];
      }
    }
    if (frame == kDebugWindowAt + 3) {
      pass.debugWindows = host.Windows().size();
      pass.debugText = DebugWindow().shownText;
      if (pass.debugWindows == 2) pass.frames["debug window"] = host.LastFrame(host.Windows().back());
    }
    if (frame == kDebugWindowAt + 6) pass.windowsAfterDebug = host.Windows().size();
    keys.Play(host.host(), windows.front(), frame);
    // The second pass ends by F12 (let go in the next one), the last by
    // closing the window.
    const bool f12Down = passes.size() == 2 && frame == kPassEnd - 2;
    if (f12Down || (passes.size() == 3 && frame == 1)) ChangeKey(host, windows.front(), key::F1 + 11, f12Down);
    if (passes.size() == kPasses && frame == kPassEnd) CloseWindow(host, windows.front());
  };

  RunDemoLoops(clock, onStep, "Test_Of_Main");
  standin::host::ResetHeadlessAudioForTests();
  EXPECT_TRUE(host.MessageBoxes().empty());
  testsupport::ResetWholeGame();

  ASSERT_EQ(passes.size(), static_cast<std::size_t>(kPasses));
  const Pass& firstPass = passes[0];
  const auto& first = firstPass.frames;
  for (const char* screen : {"overlay", "picture list page 1", "variable list page 1", "debug window"})
    ASSERT_TRUE(first.count(screen)) << screen;
  EXPECT_NE(firstPass.debugText.find("A line for the debug window"), std::string::npos);
  for (int p = 0; p < kPasses; ++p) {
    static const char* const kAfter[kPasses] = {"first pass", "after command 174", "after F12",
                                                "after F12 in an error report"};
    SCOPED_TRACE(kAfter[p]);
    const Pass& pass = passes[static_cast<std::size_t>(p)];
    EXPECT_TRUE(pass.mapCaptureLive);
    EXPECT_GE(AudibleShare(pass.audio), 0.9);
    EXPECT_GE(AudibleShare(pass.ambience), 0.9);
    // The chime rings after a quiet stretch of at least 40 ms: the music
    // has stopped and nothing else sounds.
    EXPECT_GT(Peak(pass.effect), 0.1f);
    EXPECT_GE(SoundOnset(pass.effect), 3'840u);
    EXPECT_EQ(pass.debugWindows, 2u);
    EXPECT_EQ(pass.windowsAfterDebug, 1u);
    if (p == 0) continue;
    // The decoded sound reaches the sink a game frame late here and there,
    // in any pass: the chime is compared by where it starts, give or take
    // three frames, and by how loud it is.
    EXPECT_NEAR(static_cast<double>(SoundOnset(pass.effect)), static_cast<double>(SoundOnset(firstPass.effect)),
                4'800.0);
    EXPECT_NEAR(Peak(pass.effect), Peak(firstPass.effect), 0.02f);
    EXPECT_EQ(pass.debugText, firstPass.debugText);
    std::vector<std::string> names, firstNames;
    for (const auto& [name, shown] : pass.frames) names.push_back(name);
    for (const auto& [name, shown] : first) firstNames.push_back(name);
    EXPECT_EQ(names, firstNames);
    for (const auto& [name, shown] : pass.frames) {
      if (!first.count(name)) continue;
      SCOPED_TRACE(name);
      EXPECT_EQ(CountDifferentOutside(shown, first.at(name), name == "choice" ? kCursorBar : kNowhere), 0u);
    }
  }
  // The checkpoints differ among themselves: the passes are not all blank,
  // and the screens of test play opened.
  EXPECT_GT(CountDifferent(Rgb(first.at("start")), Rgb(first.at("greeting"))), 0u);
  EXPECT_GT(CountDifferent(Rgb(first.at("greeting")), Rgb(first.at("choice"))), 0u);
  EXPECT_GT(CountDifferent(Rgb(first.at("banner sliding")), Rgb(first.at("banner down"))), 0u);
  EXPECT_GT(CountDifferent(Rgb(first.at("banner down")), Rgb(first.at("pictures"))), 0u);
  for (const char* screen : {"overlay", "picture list page 1", "variable list page 1", "data reload"})
    EXPECT_GT(CountDifferent(Rgb(first.at("before the overlay")), Rgb(first.at(screen))), 0u) << screen;
}

}  // namespace

#endif  // PLAYER_DEMO_DIR
