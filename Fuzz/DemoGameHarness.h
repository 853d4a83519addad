// What the fuzz targets that play the bundled demo game share: the demo
// copied into the scratch folder and started headless in this process (with
// the library's archive probing off: the demo is a plain folder), the
// game's outer loop run from the current state with a call at each frame's
// start and one before the main interpreter, the runtime's consistency
// walk before every frame, and the moments an input may place at frames of
// its choosing: screen-mode changes, function keys, a lost device, the
// test-play data reload, the return to the title, a save taken wherever
// the game stands (inside a running event too) and a load of it. An input
// picks the renderer too: the software one, or the record Direct3D 11 or 9
// device, as the player's stand-in setting starts them. The moments that
// must leave no trace make an input run twice, with what stands in for
// them and with them, and the two runs are compared
// (EndToEnd/MomentComparison.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DxFile.h"
#include "DxGraphics.h"
#include "DxSound.h"
#include "DxSystem.h"
#include "EndToEnd/EndToEndSupport.h"
#include "EndToEnd/MomentComparison.h"
#include "FuzzSupport.h"
#include "Host/Api/Audio.h"
#include "Host/Api/Host.h"
#include "Host/Headless/HeadlessHost.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/FrameCounters.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/FunctionKeys.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/SaveCache.h"
#include "Runtime/Shell/SaveFile.h"
#include "Runtime/Shell/Scene.h"
#include "Graphics/RecordDeviceSetting.h"
#include "Support/RuntimeWalk.h"
#include "Support/WholeGameReset.h"
#include "Window/WindowManager.h"
#include "Windows/DxWindow.h"
#include "standin/d3d11record.h"
#include "standin/d3d9record.h"
#include "standin/module.h"

namespace demogame {

namespace fs = std::filesystem;

inline constexpr std::uint32_t kKeyZ = standin::host::key::A + 25;  // confirm
inline constexpr std::uint32_t kKeyX = standin::host::key::A + 23;  // cancel and menu

// The renderer the game draws with: the software one, or a record device.
enum class Renderer : std::uint8_t { kSoftware, kD3D11, kD3D9 };

struct Harness {
  standin::host::HeadlessHost* host = nullptr;
  endtoend::SteppedFrameClock* clock = nullptr;
  GameRuntime::Game_Scene* scene = nullptr;
  fs::path root;
  Renderer renderer = Renderer::kSoftware;
  // Where PlayGame keeps what the game holds and shows at each frame's
  // input step (null: nowhere).
  std::vector<endtoend::GameView>* views = nullptr;
  // The first view whose frame a comparison looks at: the views before it
  // keep the game's lines alone. A frame is a copy of the whole screen
  // (the display's size in full screen), and copying every one took a
  // fifth of a game input's time.
  std::size_t framesFrom = 0;
  // Set for the runs the moments that must leave no trace are held
  // against: each plays what stands in for it in its place (for a save and
  // its load, what the load does by itself).
  bool standIns = false;
  // The frames compared after each such moment (by its index among the
  // input's moments), as the runs with the stand-ins found them: the run
  // with the moments compares at least as long, so that what a moment lost
  // from the queues is still compared until it would have come due.
  std::map<std::size_t, std::uint64_t> comparedAfter;
};

inline Harness& TheHarness() {
  static Harness harness;
  return harness;
}

// The sounds still playing go before the leak check at exit, as the
// player's own end deletes them; the rest of the game stays up (the static
// records that its end would touch may be gone by then).
inline void EndTheSounds() { GameLib::DeleteAllSoundHandles(); }

// Registers the record device of `renderer` as the stand-in setting does
// for the player, with Game.ini asking for the drawing it needs.
inline void ApplyRenderer(Renderer renderer) {
  Harness& h = TheHarness();
  const bool device = renderer != Renderer::kSoftware;
  std::ofstream(h.root / "Game.ini", std::ios::binary)
      << (device ? "[DEFAULT]\r\nSoftModeFlag=0\r\n" : "[DEFAULT]\r\nSoftModeFlag=1\r\n");
  if (device) setenv("STANDIN_GRAPHICS_DEVICE", renderer == Renderer::kD3D9 ? "record-d3d9" : "record-d3d11", 1);
  standin::ApplyRecordGraphicsDeviceSetting();
  unsetenv("STANDIN_GRAPHICS_DEVICE");
  h.renderer = renderer;
}

// Starts the copied demo the way the player does (the shared start-up,
// with the restore after a lost device registered) on `renderer`.
inline void StartTheGame(Renderer renderer) {
  Harness& h = TheHarness();
  ApplyRenderer(renderer);
  standin::host::SetAudioBackend(standin::host::AudioBackend::Headless);
  // The sound plays what the stepped clock's time holds, pulled at each
  // frame (PlayGame): the same input plays the same sound however fast
  // the machine draws, and two runs of it can be compared.
  standin::host::SetHeadlessAudioManualPacing(true);
  const fs::path kept = fs::current_path();
  if (GameRuntime::StartGame(nullptr, "") != 0) fuzzsupport::Fail("the demo game does not start");
  // The demo is a plain data folder. With archives on, every file open
  // first probes each folder of its upper-cased full path for an archive,
  // and each probe that misses lists the folder to match the name without
  // regard to case: the shared temp folder above the scratch changes all
  // the time, so its listing was never kept and made up most of an input's
  // time. The archive readers have fuzz targets of their own.
  GameLib::SetUseArchive(0);
  fs::current_path(kept);
  h.scene = new GameRuntime::Game_Scene();
}

// Copies the demo into the scratch folder and starts it headless on the
// software renderer, with saves written plain (so that they mutate well)
// and nobody at the game: error reports go to the terminal, message boxes
// take their default answer at once.
inline void StartDemoGame(const char* demoFolder) {
  Harness& h = TheHarness();
  h.root = fs::path(fuzzsupport::ScratchHostFolder()) / "game";
  fs::create_directories(h.root / "locks");
  fs::copy(fs::path(demoFolder) / "Folder" / "Data", h.root / "Data", fs::copy_options::recursive);
  standin::SetExecutablePathForTesting((h.root / "Game").string());
  standin::window::SetLockFolderForTesting((h.root / "locks").string());
  h.host = new standin::host::HeadlessHost();
  h.host->SetAttended(false);
  h.host->SetMessageBoxScript(
      [](const standin::host::HeadlessHost::MessageBoxRecord&) { return std::optional<int>(); });
  standin::host::SetHostForTesting(h.host);
  GameRuntime::SaveFile_SetSeedsForTests(std::vector<std::uint8_t>{0, 0, 0});
  std::atexit(EndTheSounds);
  StartTheGame(Renderer::kSoftware);
}

// Ends the running game as the program's end does and starts it again on
// `renderer`, when it runs on another one. The saves stay.
inline void UseRenderer(Renderer renderer) {
  Harness& h = TheHarness();
  if (h.renderer == renderer) return;
  delete h.scene;
  h.scene = nullptr;
  GameRuntime::ShutDownProgram();
  if (h.renderer == Renderer::kD3D11) standin::d3d11record::Unregister();
  if (h.renderer == Renderer::kD3D9) standin::d3d9record::Unregister();
  standin::d3d9record::UnregisterDirectDraw();
  testsupport::ResetWholeGame();
  standin::host::SetHostForTesting(h.host);
  StartTheGame(renderer);
}

// The renderer an input's two bits pick (2 the record Direct3D 11 device,
// 3 the Direct3D 9 one, else software). The record devices shade every
// pixel of the 640 x 480 screen on the processor, seconds a frame in a
// sanitized build: an input on them runs past the fuzz runs' time limit
// for one input, so they are chosen only where DEMO_GAME_RECORD_DEVICES=1
// asks for them (with a time limit to match); elsewhere every input draws
// in software.
inline Renderer RendererOf(std::uint8_t bits) {
  static const bool devices = [] {
    const char* setting = std::getenv("DEMO_GAME_RECORD_DEVICES");
    return setting != nullptr && std::string_view(setting) == "1";
  }();
  if (!devices) return Renderer::kSoftware;
  switch (bits & 3) {
    case 2: return Renderer::kD3D11;
    case 3: return Renderer::kD3D9;
    default: return Renderer::kSoftware;
  }
}

// Runs the game's outer loop from where it stands, calling `onFrame` at the
// start of each frame's input step with the frame's number (from 1) and
// `beforeInterpreters` just before the main interpreter runs. The state is
// walked before every frame's input step, that is after the frame before.
template <class OnFrame, class BeforeInterpreters>
void PlayGame(OnFrame onFrame, BeforeInterpreters beforeInterpreters) {
  Harness& h = TheHarness();
  // Every run starts at the same time on a clock of its own, and counts
  // the frames of each second (the measured rate, the frames drawn that
  // the title and engine value 32 show) from there, as a fresh program.
  GameRuntime::FrameCounters_ResetForTests();
  GameRuntime::FunctionKeys_ResetForTests();
  // The first frame's pacing reads the measured rate before this run has
  // counted any, and the wait balance and the drawn-frame mark the last
  // run's frames left: a run after a long one would pace its first frame
  // on the high-resolution path, one after a short one on the millisecond
  // path, and every later frame (and the sound pulled along the clock)
  // would come at other times. A fresh program has none of them.
  GameRuntime::LiveSystemState().values[GameRuntime::kEvMeasuredRate] = 0;
  GameRuntime::RunState().waitBalance = 0;
  GameRuntime::FrameTiming().drawn = 0;
  // The windows' cursor animations (the choice cursor's pulse, both
  // cursors' frame counters) run on from the program's start, and no load
  // sets them back: a run would start them where the run before it left
  // them, and two runs that show a choice alike would draw its cursor at
  // other brightnesses. Each run starts them as a fresh program does.
  GameRuntime::Game_ChoiceWindow& choice = h.scene->choiceWindow;
  choice.pulsePhase = choice.pulseValue = choice.cursorCounter = 0;
  h.scene->messageWindow.cursorCounter = 0;
  // A fresh program has no window open either. The game the last run
  // ended in may have left a message half written: the new game's run
  // state knows of no window, yet the message would go on coming out and
  // be drawn over the new game's first frames (a load closes it, so a
  // save and its load there would differ from its stand-in by it).
  choice.Reset();
  h.scene->messageWindow.Reset();
  // What the run shows (error reports, message boxes, sound requests) is
  // its own, from its start.
  endtoend::WatchWhatIsShown(*h.host);
  delete h.clock;
  h.clock = new endtoend::SteppedFrameClock();
  h.scene->clock = h.clock;
  endtoend::SteppedAudio audio(*h.clock);
  // A movie picture plays on the frames' clock too, so two runs show the
  // same movie frame at the same game frame.
  const endtoend::MoviesFollowTheClock movies(*h.clock);
  std::uint64_t frame = 0;
  h.scene->stepObserver = [&](const char* step) {
    const std::string_view name(step);
    if (name == "UpdateInput") {
      audio.Advance();
      testsupport::CheckRuntimeState(h.scene, ("before frame " + std::to_string(frame + 1)).c_str());
      if (h.views != nullptr) {
        // The frame alone, copied once: in full screen it is the display's
        // size, and copying the window's record and then its frame out of
        // it took a third of an input's time.
        const auto windows = h.host->Windows();
        const bool frameLookedAt = !windows.empty() && h.views->size() >= h.framesFrom;
        h.views->push_back(
            endtoend::ObserveGame(frameLookedAt ? h.host->LastFrame(windows.front()) : endtoend::Frame{}, h.host));
      }
      onFrame(++frame);
    } else if (name == "MainInterpreter") {
      beforeInterpreters(frame);
    }
  };
  const fs::path kept = fs::current_path();
  fs::current_path(h.root);
  GameRuntime::RunGameLoops(*h.scene);
  fs::current_path(kept);
  h.scene->stepObserver = nullptr;
}

// Ends the game's loops at the end of this frame, as the quit mode does.
inline void EndTheGame() { GameRuntime::RunState().mode = GameRuntime::kGameModeQuit; }

// Plays this frame's key changes into the game's window, when there is one.
inline void PlayKeys(const endtoend::KeyScript& keys, std::uint64_t frame) {
  Harness& h = TheHarness();
  const auto windows = h.host->Windows();
  if (!windows.empty()) keys.Play(*h.host, windows.front(), frame);
}

// Lets the keys of `presses` go up before the next input, and forgets the
// message boxes of this one.
inline void ReleaseKeys(const std::vector<endtoend::KeyPress>& presses) {
  Harness& h = TheHarness();
  const auto windows = h.host->Windows();
  if (!windows.empty()) {
    for (const endtoend::KeyPress& press : presses) {
      standin::host::Event up;
      up.type = standin::host::EventType::KeyUp;
      up.window = windows.front();
      up.key = press.key;
      h.host->InjectEvent(up);
    }
    GameLib::ProcessWindowMessages();
  }
  h.host->ClearMessageBoxLog();
}

// Runs the load command of an event that is not parallel on `slot`.
inline void LoadSlot(std::int32_t slot) { endtoend::RunOneCommand({220, 1, slot}); }

using endtoend::RunOneCommand;
inline void RunCommand(std::vector<std::int32_t> args) { RunOneCommand(std::move(args)); }

// The demo's workshop (map 2) and where a game placed there starts: just
// below the painter, so that Up and the confirm key talk to him.
inline constexpr std::int32_t kWorkshopMap = 2;
inline void TransferToTheWorkshop() { RunCommand({130, -1, 6, 5, kWorkshopMap}); }

// No event turns the screen filter on: it comes with a save that carries
// it. Here both sets stand at zero, so that no filter pass runs (each
// walks every pixel of the screen, which takes seconds an input in the
// sanitized build), yet every frame is drawn through the filter's work
// screen; a save's values (mutated by the save target) add the passes.
inline void TurnTheScreenFilterOn() {
  GameRuntime::Game_SystemState& state = GameRuntime::LiveSystemState();
  state.filterOn = 1;
  state.hueMode[0] = state.hueMode[1] = 0;
  state.filterTarget[0] = state.filterStart[0] = state.filterTarget[1] = state.filterStart[1] = {};
}

// ---- Moments ----------------------------------------------------------------------------------

enum MomentKind : std::uint8_t {
  // The game writes engine value 138, the screen mode (argument % 3: 0
  // window, 1 maximised window, 2 full screen; leaving full screen
  // reloads the graphics).
  kMomentScreenMode,
  // F11: out of full screen the switch to a window, which reloads the
  // graphics; in a window it maximises or restores; in test play it
  // reloads the game's data.
  kMomentF11,
  // Shift and F11: the window switch in test play too.
  kMomentShiftF11,
  // Test play from this frame to the input's end, and F11: the data reload.
  kMomentTestPlayReload,
  // F12: back to the title, and the game starts anew.
  kMomentTitle,
  // The library's rebuild after a lost device (graphs made again, the
  // game's restore routine run).
  kMomentDeviceLost,
  // The window loses the focus and gets it back (in full screen the
  // display mode is set again).
  kMomentFocus,
  // The save command of an event into the moments' slot, taken where the
  // game stands: inside a running event, a fade, a move or a transition.
  kMomentSave,
  // The load command of an event from the moments' slot (the input's own
  // start until a moment saved).
  kMomentLoad,
  // A key of the game's pressed for two frames (argument picks which).
  kMomentKey,
  // The game writes engine value 138 to another screen mode (argument % 3,
  // or the next one) and back at once.
  kMomentScreenModeAndBack,
  // The save command of an event and at once the load of that save.
  kMomentSaveAndLoad,
  kMomentKinds
};

// The moments that must leave no trace, as the comparison knows them.
inline std::optional<endtoend::Invisible> InvisibleKind(std::uint8_t kind) {
  switch (kind) {
    case kMomentScreenModeAndBack: return endtoend::Invisible::kScreenModeAndBack;
    case kMomentDeviceLost: return endtoend::Invisible::kDeviceRestore;
    case kMomentFocus: return endtoend::Invisible::kFocus;
    case kMomentSaveAndLoad: return endtoend::Invisible::kSaveAndLoad;
    default: return std::nullopt;
  }
}

struct Moment {
  std::uint64_t frame = 0;
  std::uint8_t kind = 0;
  std::uint8_t arg = 0;
};

inline constexpr std::size_t kMostMoments = 8;
inline constexpr std::int32_t kMomentSlot = 92;
inline constexpr std::uint32_t kKeyF11 = standin::host::key::F1 + 10;
inline constexpr std::uint32_t kKeyF12 = standin::host::key::F1 + 11;

// Reads a count (at most kMostMoments) and that many moments of three
// bytes each (frame, kind, argument) through `byte`; frames fall within
// 1 .. lastFrame - 1.
template <class NextByte>
std::vector<Moment> ReadMoments(NextByte byte, std::uint64_t lastFrame) {
  std::vector<Moment> moments;
  const std::size_t count = std::min<std::size_t>(byte(), kMostMoments);
  for (std::size_t i = 0; i < count; ++i) {
    Moment m;
    m.frame = 1 + byte() % (lastFrame - 1);
    m.kind = static_cast<std::uint8_t>(byte() % kMomentKinds);
    m.arg = byte();
    moments.push_back(m);
  }
  return moments;
}

// Appends the count and the moments as ReadMoments reads them back (for
// seeds; frames below lastFrame).
inline void WriteMoments(std::vector<std::uint8_t>& bytes, const std::vector<Moment>& moments) {
  bytes.push_back(static_cast<std::uint8_t>(moments.size()));
  for (const Moment& m : moments) bytes.insert(bytes.end(), {static_cast<std::uint8_t>(m.frame - 1), m.kind, m.arg});
}

// The frames compared after a moment that must leave no trace, from the
// first frame drawn after it, are endtoend::ComparedFramesFor what the
// moment found queued, at most kMostComparedFrames here: an input's run
// goes on for them, three times over, and an input in the sanitized build
// has 60 s.
inline constexpr std::uint64_t kMostComparedFrames = 48;
// How long a save and its load waits for the main interpreter to be idle,
// the windows closed and no picture showing a screen capture (a load drops
// it), at most (the parallel lists do not hold it back: the load starts
// them over, and so does its stand-in). A moment that does not come within
// this is named on the terminal and not compared; the run's summary counts
// the save-and-load moments compared.
inline constexpr std::uint64_t kLongestWait = 24;
// The frame of a seed's save and load: the one after the input's load
// (at frame 2), where the loaded game's events have not started yet.
inline constexpr std::uint64_t kFirstFrameWithoutEvents = 3;
// The latest frame an input's run of `lastFrame` frames can end at.
inline std::uint64_t LatestEnd(std::uint64_t lastFrame) {
  return lastFrame + kLongestWait + kMostComparedFrames;
}

// Plays the moments of an input into the running game: the keys go into
// the input's key script, the rest run from the two calls of PlayGame.
class MomentPlayer {
 public:
  MomentPlayer(std::vector<Moment> moments, std::int32_t startSlot)
      : moments_(std::move(moments)), startSlot_(startSlot) {}

  // The key presses of a run: the input's `script`, moved on to start at
  // frame `from`, after those of the moments.
  std::vector<endtoend::KeyPress> Keys(const std::vector<endtoend::KeyPress>& script, std::uint64_t from) const {
    namespace key = standin::host::key;
    static const std::uint32_t kGameKeys[] = {kKeyZ,      kKeyX,      key::Up,     key::Down, key::Left,
                                              key::Right, key::Enter, key::Escape, key::Space};
    std::vector<endtoend::KeyPress> keys;
    for (const Moment& m : moments_) {
      switch (m.kind) {
        case kMomentF11:
        case kMomentTestPlayReload: keys.push_back({m.frame, kKeyF11, 2}); break;
        case kMomentShiftF11:
          keys.push_back({m.frame, key::LeftShift, 3});
          keys.push_back({m.frame, kKeyF11, 2});
          break;
        case kMomentTitle: keys.push_back({m.frame, kKeyF12, 2}); break;
        case kMomentKey: keys.push_back({m.frame, kGameKeys[m.arg % std::size(kGameKeys)], 2}); break;
        default: break;
      }
    }
    for (endtoend::KeyPress press : script) {
      press.frame += from;
      keys.push_back(press);
    }
    return keys;
  }

  // At a frame's start, before its input is read: the moments due, the
  // end of a run that ends at `lastFrame` (see RunEndsAt), then the keys.
  // What a rebuild or a focus change left is walked at once, between
  // frames as it happened.
  void AtFrameStart(std::uint64_t frame, std::uint64_t lastFrame, const endtoend::KeyScript& keys) {
    for (const Moment& m : moments_) {
      if (m.frame != frame) continue;
      if (m.kind == kMomentTestPlayReload) GameRuntime::g_Shell.testPlay = 1;
    }
    PlayInvisibleMoments(frame, false);
    if (RunEndsAt(frame, lastFrame)) EndTheGame();
    PlayKeys(keys, frame);
  }

  // Before the main interpreter, where an event's command would run.
  void BeforeInterpreters(std::uint64_t frame) {
    for (const Moment& m : moments_) {
      if (m.frame != frame) continue;
      if (m.kind == kMomentScreenMode) RunCommand({121, 9'000'138, m.arg % 3, 0, 0});
      if (m.kind == kMomentSave) {
        RunCommand({220, 0, kMomentSlot});
        saved_ = true;
      }
      if (m.kind == kMomentLoad) LoadSlot(saved_ ? kMomentSlot : startSlot_);
    }
    PlayInvisibleMoments(frame, true);
  }

  // The moments that must leave no trace as they were played: a save and
  // its load waits until it can come (see kLongestWait).
  const std::vector<endtoend::PlayedMoment>& Played() const { return played_; }

  // Whether the run ends at `frame`: from `lastFrame` on, once each moment
  // that must leave no trace came and was followed by the frames compared
  // after it. One still waiting to come holds the run for
  // at most kLongestWait frames past its own frame, and is then given up.
  bool RunEndsAt(std::uint64_t frame, std::uint64_t lastFrame) const {
    if (frame < lastFrame) return false;
    for (std::size_t i = 0; i < moments_.size(); ++i) {
      if (!InvisibleKind(moments_[i].kind)) continue;
      const auto at = playedAt_.find(i);
      const std::uint64_t until = at != playedAt_.end() ? at->second + compared_.at(i)
                                                        : moments_[i].frame + kLongestWait;
      if (frame < until) return false;
    }
    return true;
  }

 private:
  // Plays the moments that must leave no trace due at `frame` (or waiting
  // since an earlier one) at this point of the frame. What one left
  // between frames is walked at once.
  void PlayInvisibleMoments(std::uint64_t frame, bool beforeInterpreters) {
    for (std::size_t i = 0; i < moments_.size(); ++i) {
      const Moment& m = moments_[i];
      const auto invisible = InvisibleKind(m.kind);
      if (!invisible || m.frame > frame || playedAt_.count(i) != 0 ||
          endtoend::RunsBeforeInterpreters(*invisible) != beforeInterpreters)
        continue;
      const endtoend::MomentResult result = TheHarness().standIns
                                                ? endtoend::PlayStandIn(*invisible)
                                                : endtoend::PlayInvisible(*invisible, m.arg, *TheHarness().host);
      if (result == endtoend::MomentResult::kMissedTheGame)
        fuzzsupport::Fail("the restore after a lost device did not reach the game's own");
      if (result == endtoend::MomentResult::kDeferred) continue;
      playedAt_[i] = frame;
      played_.push_back({*invisible, frame});
      Harness& h = TheHarness();
      std::uint64_t compared = endtoend::ComparedFramesFor(endtoend::LongestWait(), kMostComparedFrames);
      if (h.standIns) {
        h.comparedAfter[i] = compared;
      } else if (const auto found = h.comparedAfter.find(i); found != h.comparedAfter.end()) {
        compared = std::max(compared, found->second);
      }
      compared_[i] = compared;
      if (!beforeInterpreters)
        testsupport::CheckRuntimeState(TheHarness().scene, ("after a moment at frame " + std::to_string(frame)).c_str());
    }
  }

  std::vector<Moment> moments_;
  std::int32_t startSlot_;
  bool saved_ = false;
  // The frame each moment that must leave no trace came at, and the
  // frames compared after it, by its index.
  std::map<std::size_t, std::uint64_t> playedAt_;
  std::map<std::size_t, std::uint64_t> compared_;
  std::vector<endtoend::PlayedMoment> played_;
};

// The save-and-load moments of a fuzz run: how many its inputs asked for,
// and how many of them came and were held against their stand-ins. The
// count goes to the terminal when the run ends.
struct SaveAndLoadTally {
  std::uint64_t asked = 0, compared = 0;
};
inline SaveAndLoadTally& SaveAndLoadCounts() {
  static SaveAndLoadTally tally;
  static const bool reported = [] {
    std::atexit([] {
      const SaveAndLoadTally& t = SaveAndLoadCounts();
      if (t.asked != 0)
        std::fprintf(stderr, "save-and-load moments compared: %llu of %llu\n",
                     static_cast<unsigned long long>(t.compared), static_cast<unsigned long long>(t.asked));
    });
    return true;
  }();
  (void)reported;
  return tally;
}

// How many of the moments must leave no trace.
inline std::size_t InvisibleCount(const std::vector<Moment>& moments) {
  return static_cast<std::size_t>(
      std::count_if(moments.begin(), moments.end(), [](const Moment& m) { return InvisibleKind(m.kind).has_value(); }));
}

// Plays an input through `play(moments)` (which runs the game from its
// start to its end and hands back the moments that must leave no trace as
// they were played); when its moments hold some, plays it with what stands
// in for them first and holds the two runs against each other: a
// difference ends the program with each one on the terminal. The
// stand-ins come at the same frames as the moments, or the two runs
// parted before them. The two runs must start alike, yet a run's first
// frame still shows what the run before it left (it is drawn before the
// input's own load takes effect, and a transition the loaded game prepares
// captures it). So when the runs are to be held against each other, a run
// with the stand-ins goes first, unobserved: each compared run then
// follows one that ended alike. A moment that never came (a save and its
// load that could not come in time) is named on the terminal, not
// compared.
template <class Play>
void PlayAndCompare(const std::vector<Moment>& moments, Play play) {
  const std::size_t due = InvisibleCount(moments);
  if (due == 0) {
    play(moments);
    return;
  }
  Harness& h = TheHarness();
  std::vector<endtoend::GameView> without, with;
  h.comparedAfter.clear();
  h.standIns = true;
  play(moments);
  // CompareRuns looks at no frame drawn before the last moment that came,
  // which comes no earlier than the moment asked for first: the frames
  // before that one are not kept.
  std::uint64_t firstCompared = ~std::uint64_t{0};
  for (const Moment& m : moments)
    if (InvisibleKind(m.kind)) firstCompared = std::min(firstCompared, m.frame);
  h.framesFrom = static_cast<std::size_t>(firstCompared);
  h.views = &without;
  const std::vector<endtoend::PlayedMoment> standIns = play(moments);
  h.standIns = false;
  h.views = &with;
  const std::vector<endtoend::PlayedMoment> played = play(moments);
  h.views = nullptr;
  h.framesFrom = 0;
  std::vector<std::string> found;
  if (played.size() < due)
    std::fprintf(stderr, "moments not compared: %zu of %zu never came (an event held the game, or a picture "
                         "showed a screen capture, which a load drops)\n",
                 due - played.size(), due);
  for (std::size_t i = 0; i < std::max(played.size(), standIns.size()); ++i) {
    const auto at = [](const std::vector<endtoend::PlayedMoment>& list, std::size_t k) {
      return k < list.size() ? std::string(endtoend::InvisibleName(list[k].kind)) + " at frame " +
                                   std::to_string(list[k].frame)
                             : std::string("none");
    };
    if (at(played, i) != at(standIns, i))
      found.push_back("moment " + std::to_string(i) + " came as " + at(played, i) + ", its stand-in as " +
                      at(standIns, i));
  }
  if (found.empty()) found = endtoend::CompareRuns(played, without, with);
  SaveAndLoadTally& tally = SaveAndLoadCounts();
  tally.asked += static_cast<std::uint64_t>(std::count_if(moments.begin(), moments.end(), [](const Moment& m) {
    return m.kind == kMomentSaveAndLoad;
  }));
  tally.compared += static_cast<std::uint64_t>(std::count_if(played.begin(), played.end(), [](const auto& m) {
    return m.kind == endtoend::Invisible::kSaveAndLoad;
  }));
  if (found.empty()) return;
  for (const std::string& line : found) std::fprintf(stderr, "moment left a trace: %s\n", line.c_str());
  std::fflush(stderr);
  std::abort();
}

// Puts back what moments leave beyond the saved game, so that every input
// starts alike: no test play, a plain window at its own size, and none of
// the saves the game's events or the moments wrote (the start saves in
// `keep` stay).
inline void ResetBetweenInputs(const std::vector<std::int32_t>& keep) {
  GameRuntime::g_Shell.testPlay = 0;
  if (GameLib::GetWindowModeFlag() == 0 || GameLib::GetWindowMaximizedFlag() != 0) {
    const fs::path kept = fs::current_path();
    fs::current_path(TheHarness().root);
    RunCommand({121, 9'000'138, 0, 0, 0});
    fs::current_path(kept);
  }
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(TheHarness().root / "Save", error)) {
    bool kept = false;
    for (const std::int32_t slot : keep)
      kept = kept || entry.path().filename() ==
                         fs::path(*GameRuntime::SaveSlotFileName(slot, GameRuntime::kEventSaveStem)).filename();
    if (!kept) fs::remove(entry.path(), error);
  }
  GameRuntime::SaveCache_Reset();
}

}  // namespace demogame
