// The bundled demo with a moment that must leave no trace, held against
// the same run without it (MomentComparison.h): a screen-mode change and
// back, a restore after a lost device (through the library's own road and
// the game's registered restore), the focus lost and back, and a save
// loaded at once. The moment comes in the middle of one of the workshop's
// events that keep state across frames: the musician's music and ambience
// by name and by row, the still, the prepared transition, and the endless
// shake with the reserved common event; on the software renderer and on
// the record devices; a save and its load in the town, by its animated
// river and under a drifting panorama and fog; and a save and its load in
// the workshop while picture commands, sound effects and a stop wait in
// their queues, a figure is in the air and another waits on its route,
// the screen's tone and flash and a banner's effects run, and the music
// and the ambience fade. From the first frame after the moment on, the
// game's state and the frame it presents are the same as without it, but for the
// differences the comparison allows. Every moment comes on the three
// renderers over each of the workshop's scenes that touch graphics, and
// the runs are compared until all the moment found queued has come due.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "EndToEndSupport.h"
#include "Host/Api/Audio.h"
#include "MomentComparison.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Event/SystemValues.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/MoveRoute.h"
#include "Support/GameFolderFixture.h"
#include "Support/HeadlessHost.h"
#include "Support/TheoraFileWriter.h"
#include "Support/WholeGameReset.h"
#include "Graphics/RecordDeviceSetting.h"
#include "standin/d3d11record.h"
#include "standin/d3d9record.h"

#ifdef PLAYER_DEMO_DIR

namespace {

namespace fs = std::filesystem;
using endtoend::GameView;
using endtoend::Invisible;

const fs::path kDemo = PLAYER_DEMO_DIR;

// The town's and the workshop's map ids and the events that start there.
constexpr std::int32_t kTown = 0, kWorkshop = 2;
constexpr std::int32_t kBard = 2, kEffectSpot = 4;
constexpr std::int32_t kMusician = 8, kStillHand = 9, kFadeHand = 10, kShakeHand = 11;
// The game is taken into the workshop at frame 2, the event starts at
// frame 4 (its list in the test's own interpreter at frame 6), the moment
// comes at its frame (a save and its load once the main interpreter is
// idle), and the run ends once the frames compared after it have passed.
constexpr std::uint64_t kTransferFrame = 2, kEventFrame = 4, kOwnFrame = 6;

// How the event runs: started as a talk starts it, in the main
// interpreter; or its commands up to its first message in an interpreter
// of the test's own, as the fuzz target runs an input's list. A load ends
// the event that runs and closes a message, so a save and its load come
// only once the main interpreter is idle; a parallel list starts over, in
// the run it is held against too.
enum class RunsIn {
  kMain,
  kOwn,
  kLeaderEffects,
  kDriftingLayers,
  kQueuedPictures,
  kFigureMotions,
  kEffects,
  kFadingMusic,
  kWaitingSounds,
  kNothing,
  kMoviePicture,
  kCapturePictures,
  kScreenFilter,
  kUnsavedSettings,
  kHeldScreen,
};

// What kLeaderEffects runs at the frame an own list would start, one
// command at a time: command 290 on the leader (-2), a flash over 120
// frames and an endless shake of 3 and 2 pixels.
const std::vector<std::vector<std::int32_t>> kLeaderEffects = {
    {290, 1, 120, -2, 0, 80, -60, 40},
    {290, 1 | 1 << 4, 3, -2, 0, 3, 2, 100000},
};

// What kDriftingLayers sets at the frame an own list would start: a
// panorama drifting 1 pixel right and 2 down a frame, and over it a fog
// drifting 3 right and 1 down that follows the map's scroll at half its
// pace (engine strings 30 and 31: the file, speed X, speed Y, divisor).
const char* const kDriftingPanorama = "Picture/Wipe.png\n8\n16\n0";
const char* const kDriftingFog = "Picture/Wipe.png\n24\n8\n2";

// One command run on its own, with its file name and its move route.
struct OwnCommand {
  std::vector<std::int32_t> args;
  const char* file = nullptr;
  std::vector<GameRuntime::MoveRouteStep> route = {};
};

void RunOwnCommand(const OwnCommand& own) {
  GameRuntime::EventCommand command, end;
  command.args = own.args;
  if (own.file != nullptr) command.strings = {own.file};
  if (!own.route.empty()) {
    GameRuntime::MoveRoute route;
    route.options[5] = GameRuntime::kRouteRepeat;
    route.steps = own.route;
    command.route = {route};
  }
  end.args = {-1};
  GameRuntime::Game_Interpreter runner;
  runner.StartOwnList({command, end}, -1, -1);
  runner.Run();
}

// What kQueuedPictures runs at the frame an own list would start (picture
// command 150: show, move and erase with their delays last): a banner
// that moves after 30 frames (43), one shown only after 30 frames (44),
// one erased without a fade after 40 (45), and one sliding for 60 frames
// with its erase 100 frames ahead (46). A save at frame 12 finds each
// command still queued.
const char* const kBanner = "Picture/Banner.png";
const std::vector<OwnCommand> kQueuedPictures = {
    {{150, 0, 43, 0, 1, 1, 1, 255, 20, 20, 100, 0, 0, 0x646464}, kBanner},
    {{150, 1, 43, 10, 1, 1, 1, 255, 200, 140, 100, 0, 0, 0x646464, 30}},
    {{150, 0, 44, 0, 1, 1, 1, 255, 300, 20, 100, 0, 0, 0x646464, 30}, kBanner},
    {{150, 0, 45, 0, 1, 1, 1, 255, 20, 300, 100, 0, 0, 0x646464}, kBanner},
    {{150, 2, 45, 0, 40}},
    {{150, 0, 46, 0, 1, 1, 1, 255, 300, 300, 100, 0, 0, 0x646464}, kBanner},
    {{150, 1, 46, 60, 1, 1, 1, 255, 440, 160, 100, 0, 0, 0x646464}},
    {{150, 2, 46, 30, 100}},
};

// What kFigureMotions runs there (command 201 on a map event): the ghost
// jumps two tiles right and back over and over, the guard steps right and
// left with a wait of 20 frames after each step; a save at frame 12 finds
// the ghost in the air and the guard waiting.
const std::vector<OwnCommand> kFigureMotions = {
    {{201, 5}, nullptr, {{21, {2, 0}, ""}, {21, {-2, 0}, ""}}},
    {{201, 4}, nullptr, {{2, {}, ""}, {47, {20}, ""}, {1, {}, ""}, {47, {20}, ""}}},
};

// What kEffects runs there: the screen's tone fades to half over 60
// frames and a flash of 40 frames comes over it (command 151), a banner
// grows, spins, drifts, waves and blinks (command 290, kinds 12, 13, 2, 7
// and 5, over 60 frames or with a period of 20), and a string picture's
// text comes out a character a frame (engine value 11, the picture text
// speed, at 30).
const std::vector<OwnCommand> kEffects = {
    {{151, 0x323232, 60}},
    {{151, 1 << 24 | 0x64C864, 40}},
    {{150, 0, 49, 0, 1, 1, 1, 255, 100, 200, 100, 0, 0, 0x646464}, kBanner},
    {{290, 12 << 4, 60, 49, 49, 150, 130, 0}},
    {{290, 13 << 4, 60, 49, 49, 900, 0, 0}},
    {{290, 2 << 4, 60, 49, 49, 30, 10, 0}},
    {{290, 7 << 4, 20, 49, 49, 4, 0, 2}},
    {{290, 5 << 4, 20, 49, 49, 200, 0, 0}},
    {{121, 9000011, 30, 0, 0}},
    {{150, 2 << 4, 50, 0, 1, 1, 1, 255, 20, 400, 100, 0, 0, 0x646464}, "A line of text that comes out slowly"},
};

// What kFadingMusic runs there (command 140): the field's tune by name,
// fading in over 60 frames while the town's fades out, and the stream
// coming in over 60 frames as well; a save at frame 12 finds both fades
// under way.
const std::vector<OwnCommand> kFadingMusic = {
    {{140, 33554432, 60, 0, 0, 0, 0, 0}, "BGM/Field.ogg"},
    {{140, 33554448, 60, 0, 0, 0, 0, 0}, "BGS/Stream.ogg"},
};

// What kWaitingSounds runs there (command 140): the chime by its row
// after 30 frames, the chime by name as a copy tagged 7 after 40, and a
// stop of tag 7 after 50; a save at frame 12 finds all three waiting.
const std::vector<OwnCommand> kWaitingSounds = {
    {{140, 2 << 4, 30}},
    {{140, 33554464, 40, 0, 0, 0, 0, 7}, "SE/Chime.ogg"},
    {{140, 0xFFFF00 | 2 << 4, 50, 0, 0, 0, 0, 7}},
};

// What kUnsavedSettings runs there: engine values that no save holds,
// which a load sets back to their defaults: the text shadow (21), the
// choice cursor's blending (22) and the mouse position (71, 72).
const std::vector<OwnCommand> kUnsavedSettings = {
    {{121, 9000021, 2, 0, 0}},
    {{121, 9000022, 1, 0, 0}},
    {{121, 9000071, 40, 0, 0}},
    {{121, 9000072, 30, 0, 0}},
};

// What kMoviePicture runs there: a looping movie of 24 frames at 30 a
// second (kTurningMovie, written into the game's copy) shown as a picture,
// which plays from its show on the clock the frames step.
const char* const kTurningMovie = "Movie/Turning_loop.ogv";
const std::vector<OwnCommand> kMoviePicture = {
    {{150, 0, 50, 0, 1, 1, 1, 255, 240, 160, 200, 0, 0, 0x646464}, kTurningMovie},
};

// What kCapturePictures runs there: the screen and the map as pictures at
// a quarter of their size, each erased after 10 frames (a load drops a
// capture, so a save and its load waits until they are gone).
const std::vector<OwnCommand> kCapturePictures = {
    {{150, 0, 31, 0, 1, 1, 1, 255, 40, 240, 25, 0, 0, 0x646464}, "<SCREENSHOT>"},
    {{150, 0, 32, 0, 1, 1, 1, 255, 240, 240, 25, 0, 0, 0x646464}, "<MAP_SCREENSHOT>"},
    {{150, 2, 31, 0, 10}},
    {{150, 2, 32, 0, 10}},
};

// What kScreenFilter sets there (a save carries the screen filter; no
// command sets it): the whole screen darkens by 40 and turns its hue by 30
// over 60 updates, the map layer goes 30 less saturated at once.
void TurnTheScreenFilterOn() {
  GameRuntime::Game_SystemState& state = GameRuntime::LiveSystemState();
  state.filterOn = 1;
  state.hueMode[0] = state.hueMode[1] = 0;
  state.filterTarget[0] = {0, -30, 0, 0, 0, 0};
  state.filterStart[0] = {};
  state.filterTarget[1] = {30, 0, -40, 0, 60, 0};
  state.filterStart[1] = {0, 0, 0, 0, 60, 0};
}

// What kHeldScreen runs: a transition of mask entry 0 over 30 frames is
// chosen and the screen held for it at the frame an own list would start
// (commands 160 and 161), and the transition starts at kHeldScreenEnds
// (command 162); the window shows the held screen in between.
const std::vector<std::vector<std::int32_t>> kHoldTheScreen = {{160, 0, 0, 30}, {161}};
constexpr std::uint64_t kHeldScreenEnds = 30;

// Which of a moment's runs is played: the one with the moment, or the one
// it is held against, with what stands in for it there.
enum class Side { kWith, kWithout };

// How long a moment may wait to come (a save and its load waits for the
// events to let the game go) before the run gives up on it.
constexpr std::uint64_t kLongestWaitToCome = 90;

// The looping movie kMoviePicture shows.
std::string TurningMovie() {
  testsupport::TheoraMovieSpec movie;
  movie.Width = 64;
  movie.Height = 48;
  movie.Frames = 24;
  const std::vector<std::uint8_t> bytes = testsupport::BuildTheoraMovie(movie);
  return std::string(bytes.begin(), bytes.end());
}

// Frames a test kept and no longer needs, their memory to be used again
// by the next run that keeps frames: a frame is a megabyte, and on the
// test machine the first touch of fresh memory costs far more than the
// copy itself.
std::vector<endtoend::Frame>& SpareFrames() {
  static std::vector<endtoend::Frame> spare;
  return spare;
}
void GiveBackFrames(std::vector<GameView>& views) {
  for (GameView& view : views)
    if (view.frame.pixels.capacity() != 0) SpareFrames().push_back(std::move(view.frame));
}

// Plays the demo into the workshop, starts `event` and plays `moment` (or
// its stand-in) from its frame on, once it can come; `result` tells what
// became of it and `playedAt` the frame it came at. The run ends at
// `lastFrame`; given as 0, the run sets it where the moment came: once
// the frames compared after it have passed, that is until all the moment
// found queued has come due
// (endtoend::ComparedFramesFor). Returns the game's state and frame at
// every frame's input step. With `against` (the other run's views), each
// frame is held against the other run's frame of the same index as it is
// presented, and kept only where they differ (GameView::frameMatched).
// With `ends` (a run without a moment that a save and its load is not, and
// whose end is not set), the run notes in ends[1] where it would end for a
// moment played before the interpreters and in ends[0] for one played
// after, and plays to the later: its views up to either end are those of
// the run that ended there.
std::vector<GameView> PlayWorkshop(std::int32_t mapId, std::int32_t event, RunsIn runsIn, const char* device,
                                   std::uint64_t& lastFrame, Invisible moment, std::uint64_t momentFrame, Side side,
                                   endtoend::MomentResult& result, std::uint64_t& playedAt,
                                   const std::span<const GameView>* against = nullptr,
                                   std::array<std::uint64_t, 2>* ends = nullptr) {
  std::vector<GameView> views;
  endtoend::Frame seen;
  testsupport::ScopedHeadlessHost host;
  testsupport::GameFolderFixture folder;
  folder.ActAsProgramFolder();
  fs::copy(kDemo / "Folder" / "Data", folder.DataFolder(), fs::copy_options::recursive);
  if (runsIn == RunsIn::kMoviePicture) folder.WriteFile(std::string("Data/") + kTurningMovie, TurningMovie());
  const bool endSet = lastFrame != 0;
  if (!endSet) lastFrame = momentFrame + kLongestWaitToCome;
  folder.WriteFile("Game.ini", device != nullptr ? "[DEFAULT]\r\nSoftModeFlag=0\r\n" : "[DEFAULT]\r\nSoftModeFlag=1\r\n");
  testsupport::ResetWholeGame();
  // A record device is started as the player's stand-in setting starts it.
  if (device != nullptr) {
    setenv("STANDIN_GRAPHICS_DEVICE", device, 1);
    standin::ApplyRecordGraphicsDeviceSetting();
    unsetenv("STANDIN_GRAPHICS_DEVICE");
  }
  standin::host::SetAudioBackend(standin::host::AudioBackend::Headless);
  standin::host::SetHeadlessAudioManualPacing(true);
  endtoend::SteppedFrameClock clock;
  endtoend::SteppedAudio audio(clock);
  const endtoend::MoviesFollowTheClock movies(clock);
  endtoend::WatchWhatIsShown(host.host());
  std::uint64_t frame = 0;
  GameRuntime::Game_Interpreter own;
  std::vector<GameRuntime::EventCommand> ownList;
  result = endtoend::MomentResult::kDeferred;
  // A save and its load wait until no event runs.
  const auto Play = [&](bool beforeInterpreters) {
    // (The stand-in of such a moment does nothing: the end noted here is
    // the one its own step would note below.)
    if (ends != nullptr && frame >= momentFrame && (*ends)[beforeInterpreters] == 0) {
      (*ends)[beforeInterpreters] =
          frame + endtoend::ComparedFramesFor(endtoend::LongestWait());
      lastFrame = std::max((*ends)[0], (*ends)[1]);
    }
    if (frame < momentFrame || result != endtoend::MomentResult::kDeferred ||
        endtoend::RunsBeforeInterpreters(moment) != beforeInterpreters)
      return;
    result = side == Side::kWith ? endtoend::PlayInvisible(moment, 2, host.host()) : endtoend::PlayStandIn(moment);
    if (result != endtoend::MomentResult::kPlayed) return;
    playedAt = frame;
    if (!endSet && ends == nullptr)
      lastFrame = frame + endtoend::ComparedFramesFor(endtoend::LongestWait());
  };
  const auto onStep = [&](const char* step) {
    const std::string_view name(step);
    const auto windows = host.Windows();
    if (name == "UpdateInput") {
      audio.Advance();
      // The frames drawn before the moment are never compared (it comes at
      // its frame or later): they are not copied out of the host, each a
      // megabyte of fresh memory.
      const bool compared = frame >= momentFrame;
      endtoend::Frame kept;
      bool matched = false;
      if (!windows.empty() && compared) {
        const std::size_t index = views.size();
        if (against != nullptr && index < against->size()) {
          host.CopyLastFrame(windows.front(), seen);
          const endtoend::Frame& other = (*against)[index].frame;
          matched = seen.width == other.width && seen.height == other.height && seen.pixels == other.pixels;
          if (!matched) kept = seen;
        } else {
          if (!SpareFrames().empty()) {
            kept = std::move(SpareFrames().back());
            SpareFrames().pop_back();
          }
          host.CopyLastFrame(windows.front(), kept);
        }
      }
      views.push_back(endtoend::ObserveGame(std::move(kept), &host.host()));
      views.back().frameMatched = matched;
      ++frame;
      Play(false);
      if (frame == lastFrame && !windows.empty()) {
        standin::host::Event close;
        close.type = standin::host::EventType::WindowClose;
        close.window = windows.front();
        host.host().InjectEvent(close);
      }
    } else if (name == "MainInterpreter") {
      if (frame == kTransferFrame) endtoend::RunOneCommand({130, -1, 9, 8, mapId});
      // Command 211 with a map event's id starts it as a talk would.
      if (frame == kEventFrame && runsIn == RunsIn::kMain) endtoend::RunOneCommand({211, event, 0});
      if (frame == kEventFrame && runsIn == RunsIn::kOwn) {
        const std::vector<GameRuntime::EventCommand>& all = GameRuntime::CurrentMap().FindEvent(event)->commands;
        ownList.assign(all.begin(), std::find_if(all.begin(), all.end(), [](const GameRuntime::EventCommand& c) {
                         return c.Code() == 101;
                       }));
        GameRuntime::EventCommand end;
        end.args = {-1};
        ownList.push_back(end);
      }
      if (frame == kOwnFrame && runsIn == RunsIn::kOwn) own.StartOwnList(ownList, -1, -1);
      if (frame == kOwnFrame && runsIn == RunsIn::kLeaderEffects)
        for (const std::vector<std::int32_t>& command : kLeaderEffects) endtoend::RunOneCommand(command);
      if (frame == kOwnFrame && runsIn == RunsIn::kQueuedPictures)
        for (const OwnCommand& command : kQueuedPictures) RunOwnCommand(command);
      if (frame == kOwnFrame && runsIn == RunsIn::kFigureMotions)
        for (const OwnCommand& command : kFigureMotions) RunOwnCommand(command);
      if (frame == kOwnFrame && runsIn == RunsIn::kEffects)
        for (const OwnCommand& command : kEffects) RunOwnCommand(command);
      if (frame == kOwnFrame && runsIn == RunsIn::kFadingMusic)
        for (const OwnCommand& command : kFadingMusic) RunOwnCommand(command);
      if (frame == kOwnFrame && runsIn == RunsIn::kWaitingSounds)
        for (const OwnCommand& command : kWaitingSounds) RunOwnCommand(command);
      if (frame == kOwnFrame && runsIn == RunsIn::kMoviePicture)
        for (const OwnCommand& command : kMoviePicture) RunOwnCommand(command);
      if (frame == kOwnFrame && runsIn == RunsIn::kCapturePictures)
        for (const OwnCommand& command : kCapturePictures) RunOwnCommand(command);
      if (frame == kOwnFrame && runsIn == RunsIn::kScreenFilter) TurnTheScreenFilterOn();
      if (frame == kOwnFrame && runsIn == RunsIn::kUnsavedSettings)
        for (const OwnCommand& command : kUnsavedSettings) RunOwnCommand(command);
      if (frame == kOwnFrame && runsIn == RunsIn::kHeldScreen)
        for (const std::vector<std::int32_t>& command : kHoldTheScreen) endtoend::RunOneCommand(command);
      if (frame == kHeldScreenEnds && runsIn == RunsIn::kHeldScreen) endtoend::RunOneCommand({162});
      if (frame == kOwnFrame && runsIn == RunsIn::kDriftingLayers) {
        GameRuntime::SetSystemString(30, kDriftingPanorama);
        GameRuntime::SetSystemString(31, kDriftingFog);
      }
      Play(true);
      if (frame >= kOwnFrame && runsIn == RunsIn::kOwn) own.Run();
    }
  };
  endtoend::RunGame(clock, onStep);
  own.Reset();
  if (device != nullptr) {
    standin::d3d11record::Unregister();
    standin::d3d9record::Unregister();
    standin::d3d9record::UnregisterDirectDraw();
  }
  standin::host::SetAudioBackend(standin::host::AudioBackend::Automatic);
  standin::host::ResetHeadlessAudioForTests();
  testsupport::ResetWholeGame();
  return views;
}

struct Case {
  std::string name;
  std::int32_t event;
  RunsIn runsIn;
  Invisible moment;
  std::uint64_t frame;
  const char* device = nullptr;  // the record device, or software
  std::int32_t map = kWorkshop;
  // A save and its load comes at its frame: the main interpreter is idle
  // (the parallel lists that run do not hold it back).
  bool atOnce = false;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class DemoMoment : public ::testing::TestWithParam<Case> {};

// The run without a moment that a save and its load is not does nothing in
// the moment's place, so the cases of one scene, event, renderer and frame
// play the same run without their moments but for where it ends (which
// depends on the step the moment comes at). The last such run is kept, to
// its later end, for the next case of the same run (the cases of a scene
// follow each other, in one shard): the demo is played once less for each.
struct KeptRunWithout {
  std::int32_t map = -1;
  std::int32_t event = 0;
  RunsIn runsIn = RunsIn::kNothing;
  std::string device;
  std::uint64_t frame = 0;
  std::vector<GameView> views;
  endtoend::MomentResult result = endtoend::MomentResult::kDeferred;
  std::uint64_t playedAt = 0;
  // Where the run ends for a moment after the interpreters ([0]) or before
  // them ([1]), and the later, where it ended.
  std::array<std::uint64_t, 2> ends{};
  std::uint64_t endedAt = 0;

  bool Serves(const Case& c) const {
    return !views.empty() && map == c.map && event == c.event && runsIn == c.runsIn && frame == c.frame &&
           device == (c.device != nullptr ? c.device : "");
  }
};
KeptRunWithout& KeptWithout() {
  static KeptRunWithout kept;
  return kept;
}

// Plays the case without its moment and with it, and holds the two runs
// against each other from the first frame after the moment until all it
// found queued has come due.
void ExpectNoTrace(const Case& c) {
  endtoend::MomentResult standIn, result;
  std::uint64_t standInAt = 0, playedAt = 0, last = 0;
  std::vector<GameView> ownWithout, with;
  std::span<const GameView> without;
  // However the test ends, the next one uses the frames' memory again.
  struct GiveBackAtTheEnd {
    std::vector<GameView>& a;
    std::vector<GameView>& b;
    ~GiveBackAtTheEnd() {
      GiveBackFrames(a);
      GiveBackFrames(b);
    }
  } giveBack{ownWithout, with};
  KeptRunWithout& kept = KeptWithout();
  if (c.moment == Invisible::kSaveAndLoad || !kept.Serves(c)) {
    GiveBackFrames(kept.views);
    kept = KeptRunWithout{};
  }
  if (c.moment == Invisible::kSaveAndLoad) {
    ownWithout = PlayWorkshop(c.map, c.event, c.runsIn, c.device, last, c.moment, c.frame, Side::kWithout, standIn,
                              standInAt);
    without = ownWithout;
  } else {
    if (!kept.Serves(c)) {
      kept.map = c.map;
      kept.event = c.event;
      kept.runsIn = c.runsIn;
      kept.device = c.device != nullptr ? c.device : "";
      kept.frame = c.frame;
      kept.views = PlayWorkshop(c.map, c.event, c.runsIn, c.device, kept.endedAt, c.moment, c.frame, Side::kWithout,
                                kept.result, kept.playedAt, nullptr, &kept.ends);
    }
    standIn = kept.result;
    standInAt = kept.playedAt;
    last = kept.ends[endtoend::RunsBeforeInterpreters(c.moment) ? 1 : 0];
    // The views of the run that had ended at `last`: as many fewer as it
    // ended frames earlier.
    ASSERT_GE(kept.views.size() + last, kept.endedAt);
    ASSERT_LE(last, kept.endedAt);
    without = std::span<const GameView>(kept.views.data(), kept.views.size() + last - kept.endedAt);
  }
  with = PlayWorkshop(c.map, c.event, c.runsIn, c.device, last, c.moment, c.frame, Side::kWith, result, playedAt,
                      &without);
  ASSERT_EQ(without.size(), with.size());
  // The moment came (a save and its load once no event ran), at the frame
  // its stand-in came in the other run, and the lost device's reached the
  // game's own restore.
  ASSERT_EQ(result, endtoend::MomentResult::kPlayed);
  ASSERT_EQ(standIn, endtoend::MomentResult::kPlayed);
  ASSERT_EQ(playedAt, standInAt);
  if (c.atOnce) EXPECT_EQ(playedAt, c.frame);
  const std::vector<std::string> found = endtoend::CompareRuns({{c.moment, playedAt}}, without, with);
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

TEST_P(DemoMoment, LeavesNoTrace) { ExpectNoTrace(GetParam()); }

// clang-format off
const Case kCases[] = {
    {"MusicByNameAcrossAScreenModeChange", kMusician, RunsIn::kMain, Invisible::kScreenModeAndBack, 12},
    {"MusicByNameInAListOfItsOwnAcrossAScreenModeChange", kMusician, RunsIn::kOwn, Invisible::kScreenModeAndBack, 12},
    {"StillAcrossAScreenModeChange", kStillHand, RunsIn::kMain, Invisible::kScreenModeAndBack, 10},
    {"StillAcrossADeviceRestore", kStillHand, RunsIn::kMain, Invisible::kDeviceRestore, 10},
    {"PreparedTransitionAcrossAScreenModeChange", kFadeHand, RunsIn::kMain, Invisible::kScreenModeAndBack, 9},
    {"PreparedTransitionAcrossTheFocus", kFadeHand, RunsIn::kMain, Invisible::kFocus, 9},
    {"ReservedCommonEventAcrossAScreenModeChange", kShakeHand, RunsIn::kMain, Invisible::kScreenModeAndBack, 10},
    {"ReservedCommonEventAcrossADeviceRestore", kShakeHand, RunsIn::kMain, Invisible::kDeviceRestore, 10},
    // A save and its load with the page's commands in a list of the
    // test's own: started as a talk, the page opens a message that waits
    // for a key nobody presses, and no save and load comes while it is up.
    // In the workshop the lamp's parallel list runs all the time; in the
    // town the river's tiles are animated by the map's frame counter.
    {"MusicByNameAcrossASaveAndLoad", kMusician, RunsIn::kOwn, Invisible::kSaveAndLoad, 12, nullptr, kWorkshop, true},
    {"RiverTownAcrossASaveAndLoad", kBard, RunsIn::kOwn, Invisible::kSaveAndLoad, 30, nullptr, kTown, true},
    {"LeaderFlashAndEndlessShakeAcrossASaveAndLoad", -1, RunsIn::kLeaderEffects, Invisible::kSaveAndLoad, 10, nullptr,
     kWorkshop, true},
    {"EndlessShakeAcrossASaveAndLoad", kShakeHand, RunsIn::kOwn, Invisible::kSaveAndLoad, 10},
    // The save holds the layers' settings but not how far they drifted:
    // the load starts their drift over, and the fog keeps its divisor.
    // At the game's first frame the leader has not arrived on the map yet:
    // the save holds no map, and after the load the arrival runs as it
    // would have, its update of the map and its events too.
    {"BeforeTheFirstArrivalAcrossASaveAndLoad", kBard, RunsIn::kOwn, Invisible::kSaveAndLoad, 1, nullptr, kTown, true},
    {"DriftingPanoramaAndFogInTownAcrossASaveAndLoad", -1, RunsIn::kDriftingLayers, Invisible::kSaveAndLoad, 12,
     nullptr, kTown, true},
    // Delayed picture commands still queued at the save run when they
    // would have; a figure in the air lands where and when it would have,
    // and a route's wait goes on from where it stood.
    {"QueuedPictureCommandsAcrossASaveAndLoad", -1, RunsIn::kQueuedPictures, Invisible::kSaveAndLoad, 12, nullptr,
     kWorkshop, true},
    {"JumpAndRouteWaitAcrossASaveAndLoad", -1, RunsIn::kFigureMotions, Invisible::kSaveAndLoad, 12, nullptr,
     kWorkshop, true},
    {"ScreenAndPictureEffectsAcrossASaveAndLoad", -1, RunsIn::kEffects, Invisible::kSaveAndLoad, 12, nullptr,
     kWorkshop, true},
    // The music and the ambience start over and come in over the load's
    // own 20 frames, the fades under way at the save given up.
    {"FadingMusicAcrossASaveAndLoad", -1, RunsIn::kFadingMusic, Invisible::kSaveAndLoad, 12, nullptr, kWorkshop,
     true},
    // Sound effects still waiting to start at the save start when they
    // would have, and a stop request waiting its turn stops them.
    {"WaitingSoundEffectsAcrossASaveAndLoad", -1, RunsIn::kWaitingSounds, Invisible::kSaveAndLoad, 12, nullptr,
     kWorkshop, true},
    // Settings that no save holds go back to their defaults.
    {"UnsavedSettingsAcrossASaveAndLoad", -1, RunsIn::kUnsavedSettings, Invisible::kSaveAndLoad, 12, nullptr,
     kWorkshop, true},
    // The moments on the record devices (slow: every pixel is shaded on
    // the processor).
    {"StillAcrossADeviceRestoreOnDirect3D11", kStillHand, RunsIn::kMain, Invisible::kDeviceRestore, 10, "record-d3d11"},
    {"StillAcrossAScreenModeChangeOnDirect3D11", kStillHand, RunsIn::kMain, Invisible::kScreenModeAndBack, 10,
     "record-d3d11"},
    {"StillAcrossADeviceRestoreOnDirect3D9", kStillHand, RunsIn::kMain, Invisible::kDeviceRestore, 10, "record-d3d9"},
    {"StillAcrossAScreenModeChangeOnDirect3D9", kStillHand, RunsIn::kMain, Invisible::kScreenModeAndBack, 10,
     "record-d3d9"},
    // The town's effect spot shows a one-frame movie that has run out by
    // the time the device is lost and stands still on its frame.
    {"StoppedMovieInTownAcrossADeviceRestoreOnDirect3D9", kEffectSpot, RunsIn::kMain, Invisible::kDeviceRestore, 14,
     "record-d3d9", kTown},
    // The screen held for a transition is shown again at once after the
    // device came back, and stays until the transition starts.
    {"HeldScreenInTownAcrossADeviceRestore", -1, RunsIn::kHeldScreen, Invisible::kDeviceRestore, 12, nullptr, kTown},
    {"HeldScreenInTownAcrossADeviceRestoreOnDirect3D11", -1, RunsIn::kHeldScreen, Invisible::kDeviceRestore, 12,
     "record-d3d11", kTown},
    {"HeldScreenInTownAcrossADeviceRestoreOnDirect3D9", -1, RunsIn::kHeldScreen, Invisible::kDeviceRestore, 12,
     "record-d3d9", kTown},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Workshop, DemoMoment, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Every moment on every renderer over the workshop's scenes that touch
// graphics: the lamp's mask wipe alone (it runs under all the others), the
// still that hides the map, the transition prepared ahead, pictures of
// the screen and the map, the screen filter under way, pictures under
// effects, and a movie as a picture.
struct GraphicScene {
  const char* name;
  std::int32_t event;
  RunsIn runsIn;
  std::uint64_t frame;
  // A save and its load comes at its frame (no capture holds it back).
  bool loadAtOnce;
};
const GraphicScene kGraphicScenes[] = {
    {"LampWipe", -1, RunsIn::kNothing, 12, true},
    {"Still", kStillHand, RunsIn::kOwn, 10, true},
    {"PreparedTransition", kFadeHand, RunsIn::kOwn, 9, true},
    {"CapturePictures", -1, RunsIn::kCapturePictures, 12, false},
    {"ScreenFilter", -1, RunsIn::kScreenFilter, 12, true},
    {"PictureEffects", -1, RunsIn::kEffects, 12, true},
    {"MoviePicture", -1, RunsIn::kMoviePicture, 12, true},
};

// The record devices shade every pixel on the processor: a case there
// takes 35-60 s of a processor in the dev build even with their pixel
// loops built without the sanitizers, and the 56 device cases together
// would add some 40 processor-minutes to the test command. By default the
// devices run a save and its load over the lamp's running wipe (buffer A)
// and over the still (buffer B); every scene across every moment runs on
// them only with DEMO_MOMENT_EVERY_RENDERER=1. The screen filter walks
// every pixel of the screen in each of its passes, minutes a case in the
// sanitized build on any renderer: it runs with that setting only.
bool ByDefault(const GraphicScene& scene, Invisible moment, const char* device) {
  if (scene.runsIn == RunsIn::kScreenFilter) return false;
  return device == nullptr ||
         (moment == Invisible::kSaveAndLoad && (scene.runsIn == RunsIn::kNothing || scene.event == kStillHand));
}

std::vector<Case> GraphicSceneCases() {
  const char* every = std::getenv("DEMO_MOMENT_EVERY_RENDERER");
  const bool everyRenderer = every != nullptr && std::string_view(every) == "1";
  const std::pair<Invisible, const char*> moments[] = {{Invisible::kScreenModeAndBack, "ScreenModeChange"},
                                                       {Invisible::kDeviceRestore, "DeviceRestore"},
                                                       {Invisible::kFocus, "Focus"},
                                                       {Invisible::kSaveAndLoad, "SaveAndLoad"}};
  const std::pair<const char*, const char*> renderers[] = {
      {nullptr, "Software"}, {"record-d3d11", "Direct3D11"}, {"record-d3d9", "Direct3D9"}};
  std::vector<Case> cases;
  for (const GraphicScene& scene : kGraphicScenes)
    for (const auto& [moment, momentName] : moments)
      for (const auto& [device, deviceName] : renderers)
        if (everyRenderer || ByDefault(scene, moment, device))
          cases.push_back({std::string(scene.name) + "Across" + momentName + "On" + deviceName, scene.event,
                           scene.runsIn, moment, scene.frame, device, kWorkshop,
                           moment == Invisible::kSaveAndLoad && scene.loadAtOnce});
  return cases;
}

class GraphicSceneMoment : public ::testing::TestWithParam<Case> {};
TEST_P(GraphicSceneMoment, LeavesNoTrace) { ExpectNoTrace(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Workshop, GraphicSceneMoment, ::testing::ValuesIn(GraphicSceneCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// The comparison itself, by hand: a line and a pixel that differ are each
// found, named by the moment and the frame, from the first frame drawn
// after the moment on (the view taken as the moment's frame starts shows
// the frame before it); the same views are not; an allowed line within
// its frames is not.
TEST(MomentComparison, FindsWhatDiffersFromTheFirstFrameAfterTheMoment) {
  GameView a;
  a.lines["reserved common event"] = "2";
  a.lines["effect playing 0"] = "\"SE/Chime.ogg\" delay -1 tag 0";
  a.lines["effect waiting 0"] = "\"SE/Door.ogg\" delay 9 tag 0";
  a.frame.width = 2;
  a.frame.height = 1;
  a.frame.pixels = {0x102030, 0x405060};
  GameView b = a;
  b.lines["reserved common event"] = "-1";
  b.frame.pixels[1] = 0x000000;
  const std::vector<GameView> without(8, a);
  std::vector<GameView> with(8, a);
  // A moment at frame 3 comes after the view of frame 3 (index 2); the
  // view of frame 4 (index 3) shows the first frame drawn after it.
  with[2] = b;
  with[3] = b;
  const auto found = endtoend::CompareRuns({{Invisible::kScreenModeAndBack, 3}}, without, with);
  ASSERT_EQ(found.size(), 2u) << ::testing::PrintToString(found);
  EXPECT_EQ(found[0],
            "a screen-mode change and back at frame 3, frame 4 (1 after it): reserved common event: without "
            "\"2\", with \"-1\"");
  EXPECT_EQ(found[1],
            "a screen-mode change and back at frame 3, frame 4 (1 after it): 1 pixels of the frame differ, "
            "first (1,0) 0x405060 without, 0x000000 with; commonest colour with: 0x000000");
  EXPECT_TRUE(endtoend::CompareRuns({{Invisible::kFocus, 3}}, without, without).empty());
  // The load stops the effects that play: those may differ after a save
  // and load; the effects still waiting may not.
  std::vector<GameView> stopped(8, a);
  stopped[3].lines.erase("effect playing 0");
  EXPECT_TRUE(endtoend::CompareRuns({{Invisible::kSaveAndLoad, 3}}, without, stopped).empty());
  EXPECT_EQ(endtoend::CompareRuns({{Invisible::kFocus, 3}}, without, stopped).size(), 1u);
  std::vector<GameView> dropped(8, a);
  dropped[3].lines.erase("effect waiting 0");
  EXPECT_EQ(endtoend::CompareRuns({{Invisible::kSaveAndLoad, 3}}, without, dropped).size(), 1u);
}

// After a moment the runs are compared until the longest wait found
// queued has come due and shown for kComparedFrames more; a wait past
// kMostComparedFrames is compared for that many frames, no more.
TEST(MomentComparison, ComparesUntilTheLongestWaitHasComeDue) {
  using endtoend::ComparedFramesFor;
  using endtoend::kComparedFrames;
  using endtoend::kMostComparedFrames;
  EXPECT_EQ(ComparedFramesFor(-1), kComparedFrames);
  EXPECT_EQ(ComparedFramesFor(0), kComparedFrames);
  EXPECT_EQ(ComparedFramesFor(40), 40 + kComparedFrames);
  const auto longest = static_cast<std::int64_t>(kMostComparedFrames - kComparedFrames);
  EXPECT_EQ(ComparedFramesFor(longest), kMostComparedFrames);
  EXPECT_EQ(ComparedFramesFor(longest + 1), kMostComparedFrames);
  EXPECT_EQ(ComparedFramesFor(100'000), kMostComparedFrames);
}

// A movie still playing counts in the longest wait: in the town (where
// nothing else waits), the run without a moment ends where a moment at
// frame 12 would have its frames compared until the looping movie (24
// frames at 30 a second, shown at frame 6) reaches its end, and
// kComparedFrames more.
TEST(MomentComparison, ComparesUntilAPlayingMovieReachesItsEnd) {
  endtoend::MomentResult result;
  std::uint64_t playedAt = 0, last = 0;
  std::array<std::uint64_t, 2> ends{};
  std::vector<GameView> views = PlayWorkshop(kTown, -1, RunsIn::kMoviePicture, nullptr, last, Invisible::kFocus, 12,
                                             Side::kWithout, result, playedAt, nullptr, &ends);
  GiveBackFrames(views);
  // The movie's 800 ms are 48 frames of the game; some 5 of them have
  // played by frame 12.
  const std::int64_t waited = static_cast<std::int64_t>(ends[0]) - 12 - endtoend::kComparedFrames;
  EXPECT_GE(waited, 40);
  EXPECT_LE(waited, 46);
}

}  // namespace

#endif  // PLAYER_DEMO_DIR
