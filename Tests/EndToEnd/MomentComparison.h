// Moments the player meets that must leave no trace: a screen-mode change
// and back, a restore after a lost device, the focus lost and back, a save
// followed at once by its load. A run with such a moment is held against
// the same run without it: from the first frame drawn after the moment,
// and until everything queued at the moment has come due
// (ComparedFramesFor), what the game holds (variables, interpreters and
// their waits, the reserved common event, the run state's buffers in use,
// pictures and their effects, the sound manager's music, ambience and
// effect queue and how loud and how fast each playing sound plays, the
// window's place and size) and the frame it presented are the same. The
// differences a moment may leave are listed in one place below; anything
// else is a fault.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsDispatch.h"
#include "DxGraphicsFilter.h"
#include "DxSound.h"
#include "DxSystem.h"
#include "Host/Headless/HeadlessHost.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/EventData.h"
#include "Runtime/Event/Precompiler.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/Party.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/TextGraphics.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GraphicsReload.h"
#include "Runtime/Shell/Parallax.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/Scene.h"
#include "Runtime/Shell/SoundManager.h"
#include "Runtime/Shell/SoundResume.h"
#include "Windows/DxWindow.h"
#include "standin/d3d9record.h"
#include "standin/user32.h"

namespace endtoend {

// ---- The moments ----------------------------------------------------------------------------

enum class Invisible : std::uint8_t { kScreenModeAndBack, kDeviceRestore, kFocus, kSaveAndLoad };

inline const char* InvisibleName(Invisible kind) {
  switch (kind) {
    case Invisible::kScreenModeAndBack: return "a screen-mode change and back";
    case Invisible::kDeviceRestore: return "a restore after a lost device";
    case Invisible::kFocus: return "the focus lost and back";
    case Invisible::kSaveAndLoad: return "a save and its load at once";
  }
  return "";
}

// The save slot of the save-and-load moment, apart from every other.
inline constexpr std::int32_t kSaveAndLoadSlot = 94;

// Runs one command of an event that is not parallel, as its list's only
// command.
inline void RunOneCommand(std::vector<std::int32_t> args) {
  GameRuntime::EventCommand command, end;
  command.args = std::move(args);
  end.args = {-1};
  GameRuntime::Game_Interpreter runner;
  runner.StartOwnList({command, end}, -1, -1);
  runner.Run();
}

// The screen mode as engine value 138 names it: 0 window, 1 maximised
// window, 2 full screen.
inline std::int32_t ScreenMode() {
  if (GameLib::GetWindowModeFlag() == 0) return 2;
  return GameLib::GetWindowMaximizedFlag() != 0 ? 1 : 0;
}

// Whether an event holds the game now: the main interpreter runs a list
// or a window is open. (The parallel lists do not count: a load starts
// them over, and so does what stands in for it.)
inline bool AnEventHoldsTheGame() {
  using namespace GameRuntime;
  return LiveSystemState().mainInterpreter.commandList != nullptr || RunState().windowOpen != 0;
}

// Whether a load now would drop what its rules let it drop, so that the
// run with the load differs from its stand-in by rule rather than by
// fault: a picture showing a screen capture (a load releases it).
inline bool ALoadWouldDropWhatItMay() {
  using namespace GameRuntime;
  for (const Game_Picture& picture : LivePictures().pictures)
    if (picture.number != -1 && picture.captureKind >= 1) return true;
  return false;
}

// Whether a save and its load can come now: no event holds the game, no
// picture holds what a load may drop, and no load taken earlier still
// waits for its rebuild at the next frame (no event runs before that
// rebuild, so no save command can come between them).
inline bool ASaveAndLoadCanComeNow() {
  return !AnEventHoldsTheGame() && !ALoadWouldDropWhatItMay() && GameRuntime::RunState().reloadPending == 0;
}

// What became of a moment played now.
enum class MomentResult : std::uint8_t {
  kPlayed,
  // Not now: a load ends the event that runs (no interpreter is part of a
  // save, and a message closes), so a save and its load leave no trace
  // only while the main interpreter is idle and no window is open, and
  // while no picture holds what a load may drop; nor can a save come
  // while an earlier load waits for its rebuild. The moment waits for
  // that (ASaveAndLoadCanComeNow).
  kDeferred,
  // The restore did not run the game's own reload.
  kMissedTheGame,
};

// What a load does by its own rule, done alone: the run a save and its
// load are held against plays this at the same point, so that both runs
// carry it and every other difference is the moment's trace (but for the
// few a stand-in cannot carry, among the allowances below: the slot
// number, the stopped effects).
// - The fade the game has prepared (its saved transition settings, read
//   anew) starts from the screen as it stands; an event reaching a
//   transition command waits for it.
// - The map's frame counter starts again from 0 (the save does not hold
//   it), and with it the animation of the map's tiles.
// - Every parallel list starts over: the map events' parallel pages take
//   their list anew, and the parallel common events get new runners.
// - The screen's images are read anew: the graphic cache is let go, the
//   sprites and the windows' images are made again (an image the game
//   cannot find is reported once more), and the panorama and the fog go
//   back to their start, to be chosen again at the next draw (a save holds
//   the layers' settings, the fog's parallax divisor among them, but not
//   how far they have drifted).
// - The music and the ambience start over from their beginning and fade
//   in over 20 frames, in place of any fade under way: a
//   save holds what plays, not where it stood.
// - The system and user databases are read anew from the game's files (a
//   save holds the variable database alone): what the commands wrote into
//   them is gone, the rows of the sounds given by file name among them.
//   The rings of those rows go on where they stood, so music given by name
//   takes its kind's first row again, and each effect still waiting to
//   start is asked for anew, one given by name taking the next row of its
//   ring; the effects already playing stop.
// - The system state is a fresh one but for what the save holds: the map
//   is shown again in place of a still of command 177; the text shadow
//   (engine value 21), the choice cursor's blending (22), the mouse
//   position last written (71, 72) and the clock settings (75, 83) go
//   back to their defaults; and the frame that takes the loaded game up
//   marks the keyboard input as cancelled (engine value 39).
inline void WhatTheLoadDoesByItself() {
  using namespace GameRuntime;
  Game_Map& map = CurrentMap();
  map.frameCounter = 0;
  for (Game_Event& event : map.events) {
    if (event.trigger != kTriggerParallel) continue;
    event.interpreters.clear();
    Game_Interpreter& fresh = event.interpreters.emplace_back();
    fresh.isMain = false;
    fresh.callDepth = 0;
    fresh.Reset();
    fresh.isParallel = 1;
  }
  map.runners = BuildParallelRunners();
  Game_SystemState& state = LiveSystemState();
  state.mapDisplay = 1;
  for (const std::int32_t n : {21, 22, 71, 72}) state.values[n] = 0;
  state.clockUtc = state.clockOffset = 0;
  state.textInputMarker = -1;
  RunState().SetTransitionMask(state.transitionNumber, state.transitionTime, state.transitionFlag != 0);
  StartPreparedTransition();
  Game_SoundManager& sound = SoundManager();
  // What the save keeps of the sound: the stops below empty the state's
  // record of it, which the loaded game reads back from the save.
  const std::int32_t music = state.bgmEntry, ambience = state.bgsEntry;
  const std::string musicFile = state.bgmFileName, ambienceFile = state.bgsFileName;
  std::int32_t musicPlay[3], ambiencePlay[3];
  std::copy(std::begin(state.bgmPlay), std::end(state.bgmPlay), musicPlay);
  std::copy(std::begin(state.bgsPlay), std::end(state.bgsPlay), ambiencePlay);
  state.waitingEffects = sound.WaitingEffects();
  sound.Play(0, -1, 0, 0, 0);
  sound.Play(1, -1, 0, 0, 0);
  sound.StopSoundEffects(-1);
  LoadDatabases(true);
  LinkDatabases();
  PrecompileCommonEvents();
  // The screen's images are read anew from the databases just read (the
  // panorama and the fog start over with their sprites, the windows'
  // cursors with their images; a missing image is reported again).
  if (Game_Scene* scene = SceneInPlay()) scene->ReadImagesAnew();
  state.bgmEntry = music;
  state.bgsEntry = ambience;
  state.bgmFileName = musicFile;
  state.bgsFileName = ambienceFile;
  std::copy(std::begin(musicPlay), std::end(musicPlay), state.bgmPlay);
  std::copy(std::begin(ambiencePlay), std::end(ambiencePlay), state.bgsPlay);
  // The music, the ambience and the waiting effects start as in the
  // loaded game: from nothing playing yet (so that even no music is a new
  // start, a stop that fades).
  ResumeSavedMusic();
}

// Plays the moment now: before the main interpreter for the screen mode
// (where an event's command would run), between frames for the rest (a
// save and its load there leaves no frame of the game cut short by the
// load's own stop of that frame). `arg` picks the mode passed through.
inline MomentResult PlayInvisible(Invisible kind, std::uint8_t arg, standin::host::HeadlessHost& host) {
  switch (kind) {
    case Invisible::kScreenModeAndBack: {
      const std::int32_t before = ScreenMode();
      std::int32_t other = arg % 3;
      if (other == before) other = (before + 1) % 3;
      RunOneCommand({121, 9'000'138, other, 0, 0});
      RunOneCommand({121, 9'000'138, before, 0, 0});
      return MomentResult::kPlayed;
    }
    case Invisible::kDeviceRestore: {
      // The library's own road after a lost device: its graphs are made
      // again and the game's restore runs through the registered call. A
      // Direct3D 9 device is lost for real: it goes lost while the window
      // loses the focus, the display comes back, and the focus coming back
      // finds the device asking to be reset.
      const std::int32_t reloads = GameRuntime::GraphicsReloadCount();
      const auto windows = host.Windows();
      if (GameLib::GraphicsApiSelector == GameLib::kGraphicsApiD3D9 && !windows.empty()) {
        const auto focus = [&](standin::host::EventType type) {
          standin::host::Event event;
          event.type = type;
          event.window = windows.front();
          host.InjectEvent(event);
          GameLib::ProcessWindowMessages();
        };
        standin::d3d9record::LoseDevices();
        focus(standin::host::EventType::FocusLost);
        standin::d3d9record::RestoreDevices();
        focus(standin::host::EventType::FocusGained);
      } else {
        GameLib::Graphics_AfterDeviceRebuild();
      }
      return GameRuntime::GraphicsReloadCount() != reloads ? MomentResult::kPlayed : MomentResult::kMissedTheGame;
    }
    case Invisible::kFocus: {
      const auto windows = host.Windows();
      if (windows.empty()) return MomentResult::kPlayed;
      for (const auto type : {standin::host::EventType::FocusLost, standin::host::EventType::FocusGained}) {
        standin::host::Event event;
        event.type = type;
        event.window = windows.front();
        host.InjectEvent(event);
      }
      GameLib::ProcessWindowMessages();
      return MomentResult::kPlayed;
    }
    case Invisible::kSaveAndLoad:
      if (!ASaveAndLoadCanComeNow()) return MomentResult::kDeferred;
      RunOneCommand({220, 0, kSaveAndLoadSlot});
      RunOneCommand({220, 1, kSaveAndLoadSlot});
      return MomentResult::kPlayed;
  }
  return MomentResult::kPlayed;
}

// What the run without the moment plays in its place, at the same point
// and on the same condition: what the load does by itself for a save and
// its load, nothing for the rest.
inline MomentResult PlayStandIn(Invisible kind) {
  if (kind != Invisible::kSaveAndLoad) return MomentResult::kPlayed;
  if (!ASaveAndLoadCanComeNow()) return MomentResult::kDeferred;
  WhatTheLoadDoesByItself();
  return MomentResult::kPlayed;
}

// Whether the moment runs where an event's command would (else between
// frames).
inline bool RunsBeforeInterpreters(Invisible kind) { return kind == Invisible::kScreenModeAndBack; }

// ---- What the game holds and shows ------------------------------------------------------------

using Frame = standin::host::HeadlessHost::Frame;

// The game as one frame's input step sees it: named lines of its state and
// the frame presented last.
struct GameView {
  std::map<std::string, std::string> lines;
  Frame frame;
  // The frame was held against the other run's frame of the same index as
  // it was presented and was the same to the bit: it is not kept (`frame`
  // is then empty), and the comparison passes it.
  bool frameMatched = false;
};

namespace view {

template <class T>
std::string Join(const T* values, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += (i == 0 ? "" : ",") + std::to_string(values[i]);
  return text;
}
template <class T>
std::string Join(const std::vector<T>& values) {
  return Join(values.data(), values.size());
}

// Long lists go in lines of 16 values, so that a difference names its place.
inline void AddChunks(std::map<std::string, std::string>& lines, const std::string& name,
                      const std::vector<std::int32_t>& values) {
  for (std::size_t at = 0; at < values.size(); at += 16)
    lines[name + "[" + std::to_string(at) + "..]"] = Join(values.data() + at, std::min<std::size_t>(16, values.size() - at));
}

// A sound by what it is, not by its number (a restore may renumber): the
// name or entry it was loaded for.
inline std::string SoundName(std::int32_t handle) {
  using GameRuntime::Game_SoundManager;
  if (handle == 0) return "none";
  if (handle == -1) return "stop";
  for (std::int32_t kind = 0; kind < 3; ++kind)
    for (const auto& [name, cached] : Game_SoundManager::NameCache(kind))
      if (cached == handle) return "\"" + name + "\"";
  const GameRuntime::Game_SoundManager& sound = GameRuntime::SoundManager();
  for (std::int32_t kind = 0; kind < 3; ++kind)
    for (const auto& [entry, cached] : sound.handleById[kind])
      if (cached == handle) return "entry " + std::to_string(kind) + "/" + std::to_string(entry);
  return "a copy";
}

// A fade of the music or the ambience: its frames left of its total while
// it runs; once it is over (-1 left) the total is only what the last fade
// left behind.
inline std::string Fade(std::int32_t left, std::int32_t total) {
  return left < 0 ? "over" : std::to_string(left) + "/" + std::to_string(total);
}

// Where the music or the ambience plays, in milliseconds: a load that
// started it over, or took it up elsewhere, shows here.
inline std::string Position(std::int32_t playing) {
  return playing == 0 ? "" : " at " + std::to_string(GameLib::GetSoundHandleCurrentTime(playing)) + " ms";
}

// The volume of the music or the ambience while a sound of it plays or
// fades. With neither, nothing hears it: the next sound to start sets
// its own volume and fades in from nothing. (A stop leaves it at 0, so a
// load that resumes no ambience leaves 0 where the map's play left its
// own.)
inline std::string Volume(std::int32_t playing, std::int32_t fading, std::int32_t volume) {
  return playing == 0 && fading == 0 ? "" : " volume " + std::to_string(volume);
}

// How a sound handle is heard while it plays: its level (1/100 dB over
// -10,000), its balance and its rate in Hz. A restore or a mode change
// that makes the sound again and forgets any of them is heard, not seen.
inline std::string Heard(std::int32_t handle) {
  if (handle <= 0 || GameLib::CheckSoundHandlePlaying(handle) != 1) return "";
  return " heard at " + std::to_string(GameLib::GetSoundHandleVolumeDb(0, handle)) + " pan " +
         std::to_string(GameLib::GetSoundHandlePan(handle)) + " rate " +
         std::to_string(GameLib::GetSoundHandleFrequency(handle));
}

inline void AddInterpreter(std::map<std::string, std::string>& lines, const std::string& name,
                           const GameRuntime::Game_Interpreter& in) {
  // An idle interpreter carries only its map event (a reserved common
  // event taken next keeps it) and its queued common events into its next
  // start; its line and common event are left from its last list and set
  // anew by the next one, and nothing reads them meanwhile.
  if (in.commandList == nullptr && in.children.empty()) {
    lines[name] = "idle map event " + std::to_string(in.mapEventId) + " queued " +
                  std::to_string(in.queuedCommonEvents.size());
    return;
  }
  lines[name] = "list " + std::to_string(in.commandList == nullptr ? -1 : static_cast<std::int64_t>(in.commandList->size())) +
                " line " + std::to_string(in.line) + " map event " + std::to_string(in.mapEventId) + " common " +
                std::to_string(in.commonEventId) + " wait " + std::to_string(in.waitFrames) + " message " +
                std::to_string(in.waitMessage) + " routes " + std::to_string(in.waitAllRoutes) + " key " +
                std::to_string(in.waitKeyInput) + " character " + std::to_string(in.waitCharacter) + " scroll " +
                std::to_string(in.waitScroll) + " input " + std::to_string(in.textInputHandle != 0) + " loops " +
                Join(in.loopCounters) + " queued " + std::to_string(in.queuedCommonEvents.size());
  for (std::size_t i = 0; i < in.children.size(); ++i)
    AddInterpreter(lines, name + "/" + std::to_string(i), in.children[i]);
}

// A figure's effects under way: its flash, its shake and its fade of
// opacity, as the pixels alone would show them.
inline std::string FigureEffects(const GameRuntime::Game_Character& c) {
  return " flash " + std::to_string(c.flashColour) + " " + std::to_string(c.flashRemaining) + "/" +
         std::to_string(c.flashDuration) + " shake " + std::to_string(c.shakeAmplitudeX) + "," +
         std::to_string(c.shakeAmplitudeY) + " count " + std::to_string(c.shakeCount) + " timer " +
         std::to_string(c.shakeTimer) + "/" + std::to_string(c.shakeHalfPeriod) + " at " +
         std::to_string(c.shakeOffsetX) + "," + std::to_string(c.shakeOffsetY) + " opacity " +
         std::to_string(c.opacity) + " fade " + std::to_string(c.opacityStart) + " to " +
         std::to_string(c.opacityTarget) + " " + std::to_string(c.opacityRemaining) + "/" +
         std::to_string(c.opacityTotal);
}

// The view's motions: its scroll under way, its shake on each axis (and
// the offsets it gives), its zoom, and the frame counter that animates
// the tiles.
inline std::string MapMotion(const GameRuntime::Game_Map& m) {
  std::string text = "frame " + std::to_string(m.frameCounter) + " scroll " + std::to_string(m.scrollX) + "," +
                     std::to_string(m.scrollY) + " towards " + std::to_string(m.scrollDirectionX) + "," +
                     std::to_string(m.scrollDirectionY) + " left " + std::to_string(m.remainingScrollX) + "," +
                     std::to_string(m.remainingScrollY) + " steps " + std::to_string(m.scrollStepX) + "," +
                     std::to_string(m.scrollStepY);
  for (const GameRuntime::Game_Map::ShakeAxis& axis : m.shake)
    text += " shake " + Join(axis.parameters, 2) + " left " + std::to_string(axis.remaining) + " sign " +
            std::to_string(axis.sign) + " at " + std::to_string(axis.offset);
  return text + " offsets " + std::to_string(m.shakeOffsetX) + "," + std::to_string(m.shakeOffsetY) + " zoom " +
         std::to_string(m.zoom.percent) + " about " + std::to_string(m.zoom.centerX) + "," +
         std::to_string(m.zoom.centerY) + " frames " + std::to_string(m.zoom.framesLeft);
}

// A panorama or fog layer: what it shows and where its image stands.
inline std::string Layer(const GameRuntime::Game_ParallaxLayer* layer) {
  if (layer == nullptr) return "none";
  return "shown " + std::to_string(layer->shownNumber) + " image " + std::to_string(layer->image != -1) + " " +
         std::to_string(layer->width) + "x" + std::to_string(layer->height) + " at " + std::to_string(layer->offsetX) +
         "," + std::to_string(layer->offsetY) + " moved " + std::to_string(layer->accumulatorX) + "," +
         std::to_string(layer->accumulatorY);
}

inline void AddPicture(std::map<std::string, std::string>& lines, const GameRuntime::Game_Picture& p) {
  const std::string name = "picture " + std::to_string(p.number);
  char place[160];
  std::snprintf(place, sizeof place, "at %.3f,%.3f zoom %.3f,%.3f pattern %d opacity %d blend %d angle %d frames %d",
                p.x, p.y, p.zoomX, p.zoomY, p.pattern, p.opacity, p.blendMode, p.angle, p.remainingFrames);
  lines[name] = "\"" + p.fileName + "\" " + place + " colour " + std::to_string(p.colorR) + "," +
                std::to_string(p.colorG) + "," + std::to_string(p.colorB) + " erasing " + std::to_string(p.erasing) +
                " erased " + std::to_string(p.erased) + " unloaded " + std::to_string(p.unloaded) + " cells " +
                std::to_string(p.cellGraphs.size()) + " mask " + std::to_string(p.maskMode) + " filters " +
                std::to_string(p.filterList.size()) + " queued " + std::to_string(p.queuedArgs.size());
  static_assert(sizeof(GameRuntime::PictureEffectState) % sizeof(std::int32_t) == 0);
  std::int32_t effects[sizeof(GameRuntime::PictureEffectState) / sizeof(std::int32_t)];
  std::memcpy(effects, &p.effects, sizeof effects);
  lines[name + " effects"] = Join(effects, std::size(effects)) + " active " + Join(p.effectActive, 3);
  // The motion under way: where each value starts (what shows is the
  // target and the start weighed by the frames left of the total).
  char motion[320];
  std::snprintf(motion, sizeof motion,
                "from %.3f,%.3f zoom %.3f,%.3f pattern %d opacity %d blend %d angle %d anchor %d colour %d,%d,%d "
                "total %d",
                p.xStart, p.yStart, p.zoomXStart, p.zoomYStart, p.patternStart, p.opacityStart, p.blendModeStart,
                p.angleStart, p.anchorStart, p.colorRStart, p.colorGStart, p.colorBStart, p.totalFrames);
  std::string corners;
  for (int i = 0; i < 4; ++i) {
    char corner[96];
    std::snprintf(corner, sizeof corner, " corner %.3f,%.3f from %.3f,%.3f", p.cornerX[i], p.cornerY[i],
                  p.cornerXStart[i], p.cornerYStart[i]);
    corners += corner;
  }
  lines[name + " motion"] = motion + (p.freeForm != 0 ? corners : std::string());
  // How far a string picture's text has come out (the pixels show only the
  // characters revealed whole).
  if (p.isString != 0) {
    char text[160];
    std::snprintf(text, sizeof text, "revealed %.3f speed %.3f frame wait %d key wait %d", p.textBox.revealed,
                  p.textBox.speed, p.textBox.frameWaitCounter, p.textBox.keyWait);
    lines[name + " text"] = text;
  }
  if (p.moviePlaying != -1 || p.moviePosition != -1)
    lines[name + " movie"] = "at " + std::to_string(p.moviePosition) + " playing " + std::to_string(p.moviePlaying) +
                             " loop " + std::to_string(p.movieLoop) + " volume " + std::to_string(p.movieVolume) +
                             " rate " + std::to_string(p.movieRate) + " restore " +
                             std::to_string(p.movieRestorePending);
}

// Steps of `step` (at least 1) that cover `left`: the map's scroll moves
// by its step each frame until nothing is left.
inline std::int64_t StepsLeft(std::int64_t left, std::int64_t step) {
  return left <= 0 ? 0 : (left + std::max<std::int64_t>(step, 1) - 1) / std::max<std::int64_t>(step, 1);
}

// Frames until a string picture's text has come out whole: its frame wait,
// then the units not yet revealed at speed / 30 a frame (a frame of the
// game reveals no less). Text held for a key waits on nothing the frames
// bring.
inline std::int64_t RevealFramesLeft(const GameRuntime::Game_Picture& p) {
  const GameRuntime::Game_TextBox& box = p.textBox;
  if (p.isString == 0 || box.keyWait != 0 || box.speed <= 0.0) return 0;
  const double units = static_cast<double>(box.workingText.size()) - box.uncountedBytes - box.revealed;
  if (units <= 0.0) return 0;
  return std::max<std::int64_t>(box.frameWaitCounter, 0) +
         static_cast<std::int64_t>(std::min(std::ceil(units * 30.0 / box.speed), 1.0e9));
}

// Frames until a playing movie picture reaches its end, at its rate on the
// game's frames (a looping one starts over there; a restore that lost its
// place shows by then).
inline std::int64_t MovieFramesLeft(const GameRuntime::Game_Picture& p) {
  if (p.isMovie == 0 || p.moviePlaying != 1 || p.movieRate <= 0) return 0;
  GameRuntime::TextGraphics& calls = GameRuntime::CurrentTextGraphics();
  const std::int64_t frameTime = std::max<std::int64_t>(calls.GetGraphMovieFrameTime(p.graph), 1);
  const std::int64_t lengthMs = frameTime * calls.GetGraphMovieTotalFrames(p.graph) / 1000;
  const std::int64_t leftMs = lengthMs - std::max(p.moviePosition, 0);
  if (leftMs <= 0) return 0;
  // A frame of the game plays framesPerUpdate 60ths of a second of the
  // movie at 100 percent: framesPerUpdate x rate / 6 milliseconds.
  const std::int64_t sixTimesMs = std::int64_t{std::max(GameRuntime::FrameTiming().framesPerUpdate, 1)} * p.movieRate;
  return (leftMs * 6 + sixTimesMs - 1) / sixTimesMs;
}

// A sample of a screen buffer's pixels (a 16 x 12 grid): what a still or
// a prepared transition will show.
inline std::string BufferSample(std::int32_t graph) {
  if (graph <= 0) return "none";
  // The graph's own pixels, read as a filter reads its source: a screen
  // buffer is an empty graph, which cannot be made the draw target.
  GameLib::BASEIMAGE pixels{};
  if (GameLib::FilterPass_ReadGraphRect(graph, &pixels, nullptr) != 0) return "unreadable";
  std::uint64_t hash = 1469598103934665603ull;
  for (std::int32_t gy = 0; gy < 12; ++gy)
    for (std::int32_t gx = 0; gx < 16; ++gx) {
      int red = 0, green = 0, blue = 0, alpha = 0;
      GameLib::BaseImage_GetPixel(&pixels, gx * pixels.Width / 16, gy * pixels.Height / 12, &red, &green, &blue,
                                  &alpha);
      const auto pixel = static_cast<std::uint32_t>((red << 16) | (green << 8) | blue);
      hash = (hash ^ pixel) * 1099511628211ull;
    }
  GameLib::BaseImage_Free(&pixels);
  char text[32];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace view

// What the player or game maker is shown besides the state: the sound
// requests the game's sound manager took so far (kind:entry/fade or
// delay/position/tag), once WatchWhatIsShown has hooked them.
inline std::vector<std::string>& SoundRequests() {
  static std::vector<std::string> requests;
  return requests;
}

// Starts a run's record of what is shown afresh: no error report, message
// box or sound request yet, and the sound requests noted from here on.
inline void WatchWhatIsShown(standin::host::HeadlessHost& host) {
  GameRuntime::ErrorReport_Reset();
  host.ClearMessageBoxLog();
  SoundRequests().clear();
  GameRuntime::SetSoundRequestObserver([](std::int32_t kind, std::int32_t entry, std::int32_t fadeOrDelay,
                                          std::int32_t position, std::int32_t tag) {
    SoundRequests().push_back(std::to_string(kind) + ":" + std::to_string(entry) + "/" + std::to_string(fadeOrDelay) +
                              "/" + std::to_string(position) + "/" + std::to_string(tag));
  });
}

// The error reports, the message boxes and the sound requests of the run
// so far, one line each.
inline void AddShownLines(std::map<std::string, std::string>& lines, const standin::host::HeadlessHost& host) {
  std::string reports;
  for (const GameRuntime::ErrorReportEntry& entry : GameRuntime::ErrorReport_Entries())
    reports += "[" + entry.lines[0] + "|" + entry.lines[1] + "|" + entry.lines[2] + "]";
  lines["error reports"] = reports;
  std::string boxes;
  for (const auto& box : host.MessageBoxLog()) {
    boxes += "[";
    for (const char16_t unit : box.caption) boxes += std::to_string(unit) + " ";
    boxes += "|";
    for (const char16_t unit : box.text) boxes += std::to_string(unit) + " ";
    boxes += "]";
  }
  lines["message boxes"] = boxes;
  std::string sounds;
  for (const std::string& request : SoundRequests()) sounds += request + " ";
  lines["sound requests"] = sounds;
  // The window as the player sees it on the desktop: after a mode change
  // and back it has the place and size, frame and all, it had before.
  const standin::HWND window = GameLib::GetMainWindowHandle();
  standin::RECT outer{}, client{};
  if (window != nullptr && standin::GetWindowRect(window, &outer) != 0 && standin::GetClientRect(window, &client) != 0)
    lines["window"] = std::to_string(outer.left) + "," + std::to_string(outer.top) + " " +
                      std::to_string(outer.right - outer.left) + "x" + std::to_string(outer.bottom - outer.top) +
                      " client " + std::to_string(client.right) + "x" + std::to_string(client.bottom);
}

// What the game holds now, with `frame` the frame presented last; with
// `shown`, what the run has shown so far too (AddShownLines).
inline GameView ObserveGame(Frame frame, const standin::host::HeadlessHost* shown = nullptr) {
  using namespace GameRuntime;
  GameView seen;
  seen.frame = std::move(frame);
  auto& lines = seen.lines;
  const Game_Variables& variables = LiveVariables();
  for (std::size_t s = 0; s < variables.variableSets.size(); ++s)
    view::AddChunks(lines, "variables " + std::to_string(s), variables.variableSets[s]);
  for (std::size_t i = 0; i < variables.stringVariables.size(); ++i)
    lines["string " + std::to_string(i)] = variables.stringVariables[i];
  for (std::size_t m = 0; m < variables.mapEventSelf.size(); ++m)
    for (std::size_t e = 0; e < variables.mapEventSelf[m].size(); ++e)
      view::AddChunks(lines, "self " + std::to_string(m) + "/" + std::to_string(e), variables.mapEventSelf[m][e]);
  for (std::size_t c = 0; c < variables.commonSelfInts.size(); ++c)
    view::AddChunks(lines, "common self " + std::to_string(c), variables.commonSelfInts[c]);
  const Game_SystemState& state = LiveSystemState();
  for (std::size_t i = 0; i < std::size(state.values); ++i)
    lines["engine value " + std::to_string(i)] = std::to_string(state.values[i]);

  view::AddInterpreter(lines, "main interpreter", state.mainInterpreter);
  const Game_Map& map = CurrentMap();
  lines["map"] = std::to_string(map.mapId);
  for (std::size_t i = 0; i < map.events.size(); ++i) {
    const Game_Event& event = map.events[i];
    lines["event " + std::to_string(i)] = "page " + std::to_string(event.activePage) + " at " +
                                         std::to_string(event.halfX) + "," + std::to_string(event.halfY) +
                                         " erase " + std::to_string(event.eraseRemaining) +
                                         view::FigureEffects(event);
    for (const Game_Interpreter& in : event.interpreters)
      view::AddInterpreter(lines, "event " + std::to_string(i) + " interpreter", in);
  }
  for (const ParallelCommonRunner& runner : map.runners)
    for (const Game_Interpreter& in : runner.interpreters)
      view::AddInterpreter(lines, "common " + std::to_string(runner.commonIndex) + " interpreter", in);
  const Game_Player& leader = GameParty();
  lines["party"] = std::to_string(leader.halfX) + "," + std::to_string(leader.halfY) + " facing " +
                   std::to_string(leader.direction) + view::FigureEffects(leader);
  for (std::size_t i = 0; i < leader.followers.size(); ++i)
    lines["follower " + std::to_string(i)] = view::FigureEffects(leader.followers[i]);
  lines["map motion"] = view::MapMotion(map);
  lines["panorama"] = view::Layer(PanoramaLayer()) + " settings " + std::to_string(state.values[66]) + " \"" +
                      state.panoramaFile + "\" pending " + std::to_string(state.panoramaReload);
  lines["fog"] = view::Layer(FogLayer()) + " settings " + std::to_string(state.values[61]) + " \"" + state.fogFile +
                 "\" pending " + std::to_string(state.fogReload) + " divisor " + std::to_string(state.fogExtra);

  const Game_RunState& run = RunState();
  lines["reserved common event"] = std::to_string(run.reservedCommonEvent);
  lines["run state"] = "mode " + std::to_string(run.mode) + " window " + std::to_string(run.windowOpen) +
                       " transfer " + std::to_string(run.transferPending) + " transition " +
                       std::to_string(run.transitionRunning) + " cross-fade " + std::to_string(run.crossFade) +
                       " count " + std::to_string(run.count) + "/" + std::to_string(run.total) + " waiting " +
                       std::to_string(run.waitForTransition);
  // The windows as they draw: the choice cursor's place, brightness and
  // animation frame, and the waiting cursor's frame, show only as pixels
  // once a window is fully in. A closed choice window's cursor place is
  // no one's to see or read (the next opening sets it anew): it is left
  // out, so that a run after another (or after a load) is not held to the
  // choice made before.
  if (const Game_Scene* scene = SceneInPlay()) {
    const Game_ChoiceWindow& choice = scene->choiceWindow;
    const bool shown = choice.open != 0 || choice.active != 0;
    lines["choice window"] = "active " + std::to_string(choice.active) + " chosen " +
                             (shown ? std::to_string(choice.chosen) : std::string("-")) +
                             " alpha " + std::to_string(choice.frameAlpha) + " pulse " +
                             std::to_string(choice.pulsePhase) + " cursor " + std::to_string(choice.cursorCounter);
    const Game_MessageWindow& message = scene->messageWindow;
    lines["message window"] = "open " + std::to_string(message.open) + " cursor " + std::to_string(message.cursorCounter);
  }
  // The buffers in use: the old screen a prepared transition will start
  // from or a running one fades away, the still that stands in for the
  // hidden map.
  lines["screen buffer A"] = run.capturePending != 0 || run.transitionRunning != 0
                                 ? view::BufferSample(run.screenBufferA)
                                 : "not in use";
  lines["screen buffer B"] = state.mapDisplay == 0 ? view::BufferSample(run.screenBufferB) : "not in use";
  lines["screen"] = "tone " + view::Join(state.toneCurrent, 3) + " flash " + std::to_string(state.flashCount) +
                    " transition " + std::to_string(state.transitionNumber) + "/" +
                    std::to_string(state.transitionTime);

  for (const Game_Picture& picture : LivePictures().pictures)
    if (picture.number != -1) view::AddPicture(lines, picture);

  const Game_SoundManager& sound = SoundManager();
  lines["music"] = "entry " + std::to_string(state.bgmEntry) + " \"" + state.bgmFileName + "\" plays " +
                   view::SoundName(sound.currentBgm) + view::Position(sound.currentBgm) +
                   view::Volume(sound.currentBgm, sound.fadingBgm, sound.bgmVolume) + view::Heard(sound.currentBgm) +
                   " fading " + view::SoundName(sound.fadingBgm) + view::Heard(sound.fadingBgm) + " fade " +
                   view::Fade(sound.bgmFadeLeft, sound.bgmFadeTotal);
  lines["ambience"] = "entry " + std::to_string(state.bgsEntry) + " \"" + state.bgsFileName + "\" plays " +
                      view::SoundName(sound.currentBgs) + view::Position(sound.currentBgs) +
                      view::Volume(sound.currentBgs, sound.fadingBgs, sound.bgsVolume) + view::Heard(sound.currentBgs) +
                      " fading " + view::SoundName(sound.fadingBgs) + view::Heard(sound.fadingBgs) + " fade " +
                      view::Fade(sound.bgsFadeLeft, sound.bgsFadeTotal);
  // The effects that wait to start (and the stop requests that wait their
  // turn) apart from those that play, each in queue order.
  std::size_t counts[2] = {};
  for (std::size_t i = 0; i < sound.seQueueHandle.size(); ++i) {
    const std::int32_t delay = i < sound.seQueueDelay.size() ? sound.seQueueDelay[i] : 0;
    const bool started = delay < 0;
    lines[(started ? "effect playing " : "effect waiting ") + std::to_string(counts[started]++)] =
        view::SoundName(sound.seQueueHandle[i]) + " delay " + std::to_string(delay) + " tag " +
        std::to_string(i < sound.seQueueTag.size() ? sound.seQueueTag[i] : 0) +
        (started ? view::Heard(sound.seQueueHandle[i]) : std::string());
  }
  if (shown != nullptr) AddShownLines(lines, *shown);
  return seen;
}

// ---- How long a moment's trace may take to show -----------------------------------------------

// What the game has queued or under way now, by the frames until it comes
// due: delayed picture commands and the pictures' motions and effects,
// sound effects and stop requests waiting their turn, the music's and
// the ambience's fades, the figures' route waits, jumps, flashes, fades
// and shakes, an event's erase, the main interpreter's wait, the screen's
// tone, flash, filter, shake, zoom and transition, the map's scroll under
// way, a string picture's text still coming out and a playing movie's
// run to its end (where a looping one starts over). (The parallel lists'
// waits are not among them: a load starts those lists over, and so does
// what stands in for it.) The longest of them (0 with nothing
// queued): a load that lost any of them shows only once it would have come
// due.
inline std::int64_t LongestWait() {
  using namespace GameRuntime;
  std::int64_t longest = 0;
  const auto wait = [&](std::int64_t frames) { longest = std::max(longest, frames); };
  for (const Game_Picture& p : LivePictures().pictures) {
    if (p.number == -1) continue;
    // Each delayed command counts its own delay down (its first value).
    for (const std::vector<std::int32_t>& args : p.queuedArgs)
      if (!args.empty()) wait(std::int64_t{args[0]} + 1);
    wait(p.remainingFrames);
    const PictureEffectState& e = p.effects;
    for (const std::int32_t left : {e.flashRemaining, e.pulseRemaining, e.toneRemaining, e.offsetRemaining,
                                    e.pointScaleRemaining, e.rotOffsetRemaining, e.zoomScaleRemaining,
                                    e.spinRemaining, e.opacityOffsetRemaining, e.shakeCount})
      wait(left);
    wait(view::RevealFramesLeft(p));
    wait(view::MovieFramesLeft(p));
  }
  const Game_SoundManager& sound = SoundManager();
  for (const std::int32_t delay : sound.seQueueDelay) wait(delay + 1);
  wait(sound.bgmFadeLeft);
  wait(sound.bgsFadeLeft);
  const auto figure = [&](const Game_Character& c) {
    for (const std::int32_t left : {c.waitFrames, c.jumpRemaining, c.flashRemaining, c.opacityRemaining, c.shakeCount})
      wait(left);
  };
  const auto interpreter = [&](const Game_Interpreter& in, auto& self) -> void {
    wait(in.waitFrames);
    for (const Game_Interpreter& child : in.children) self(child, self);
  };
  const Game_Map& map = CurrentMap();
  figure(GameParty());
  for (const Game_Character& follower : GameParty().followers) figure(follower);
  for (const Game_Event& event : map.events) {
    figure(event);
    wait(event.eraseRemaining);
  }
  const Game_SystemState& state = LiveSystemState();
  interpreter(state.mainInterpreter, interpreter);
  wait(state.toneRemaining);
  wait(state.flashCount);
  if (state.filterOn == 1)
    for (const ScreenFilterValues& set : state.filterTarget) wait(std::max(set.change, set.blurChange));
  for (const Game_Map::ShakeAxis& axis : map.shake) wait(axis.remaining);
  wait(view::StepsLeft(map.remainingScrollX, map.scrollStepX));
  wait(view::StepsLeft(map.remainingScrollY, map.scrollStepY));
  wait(map.zoom.framesLeft);
  const Game_RunState& run = RunState();
  if (run.transitionRunning != 0) wait(run.count + 1);
  return longest;
}

// The frames held against each other after a moment: at least
// kComparedFrames, and past that until everything queued at the
// moment has come due and shown for kComparedFrames more. A wait longer
// than kMostComparedFrames is compared for that many frames only (the one
// allowance of the length): an endless shake (100,000 frames) or a
// delayed command of a million frames never comes due, and every frame
// compared costs a whole frame of the game twice.
inline constexpr std::uint64_t kComparedFrames = 8;
inline constexpr std::uint64_t kMostComparedFrames = 160;
inline std::uint64_t ComparedFramesFor(std::int64_t longestWait, std::uint64_t most = kMostComparedFrames) {
  const std::uint64_t wait = static_cast<std::uint64_t>(std::max<std::int64_t>(longestWait, 0));
  return std::min(most, std::max(kComparedFrames, wait + kComparedFrames));
}

// ---- The comparison ---------------------------------------------------------------------------

// The differences a moment may leave, the only ones: for `frames` frames
// after the moment, the lines whose names begin with `line` ("frame" for
// the presented frame) may differ.
struct Allowance {
  Invisible kind;
  std::uint64_t frames;
  const char* line;
  const char* why;
};
inline const std::vector<Allowance>& MomentAllowances() {
  constexpr std::uint64_t kAlways = ~std::uint64_t{0};
  static const std::vector<Allowance> allowances = {
      // The frame rate the game measures (engine value 31) counts the time
      // the moment itself took.
      {Invisible::kScreenModeAndBack, kAlways, "engine value 31", "the measured frame rate"},
      {Invisible::kDeviceRestore, kAlways, "engine value 31", "the measured frame rate"},
      {Invisible::kFocus, kAlways, "engine value 31", "the measured frame rate"},
      {Invisible::kSaveAndLoad, kAlways, "engine value 31", "the measured frame rate"},
      // The play time in seconds (engine value 29) counts the wall clock,
      // which the moment itself takes time from.
      {Invisible::kScreenModeAndBack, kAlways, "engine value 29", "the play time"},
      {Invisible::kDeviceRestore, kAlways, "engine value 29", "the play time"},
      {Invisible::kFocus, kAlways, "engine value 29", "the play time"},
      {Invisible::kSaveAndLoad, kAlways, "engine value 29", "the play time"},
      // The slot last saved or loaded (engine value 25) is the moment's.
      {Invisible::kSaveAndLoad, kAlways, "engine value 25", "the slot of the save and the load"},
      // The load stops the effects that have started (those still waiting
      // start when they would have).
      {Invisible::kSaveAndLoad, kAlways, "effect playing", "the load stops the effects that play"},
  };
  return allowances;
}

inline bool Allowed(Invisible kind, std::uint64_t since, const std::string& line) {
  for (const Allowance& a : MomentAllowances())
    if (a.kind == kind && since < a.frames && line.compare(0, std::strlen(a.line), a.line) == 0 &&
        (line.size() == std::strlen(a.line) || line[std::strlen(a.line)] == ' '))
      return true;
  return false;
}

// A moment of a run: its kind and the frame it was played at.
struct PlayedMoment {
  Invisible kind;
  std::uint64_t frame;
};

// The differences between the run without the moments (`without`, by
// frame from 1) and with them, from the first frame drawn after each
// moment on: one line per difference, naming the moment, the frame and
// what differs. Empty when the moments left no trace but the allowed ones.
// (The view of frame n is taken as frame n starts and shows the frame
// drawn before it; a moment at frame n comes after that view, so frame
// n + 1's view is the first that shows what the moment left.)
inline std::vector<std::string> CompareRuns(const std::vector<PlayedMoment>& moments,
                                            std::span<const GameView> without, std::span<const GameView> with) {
  std::vector<std::string> found;
  if (moments.empty()) return found;
  std::uint64_t first = 0;
  for (const PlayedMoment& m : moments) first = std::max(first, m.frame);
  const std::size_t frames = std::min(without.size(), with.size());
  for (std::size_t f = first; f < frames && found.size() < 12; ++f) {
    const std::uint64_t frame = f + 1;
    // The latest moment before this frame speaks for the difference.
    const PlayedMoment* last = &moments.front();
    for (const PlayedMoment& m : moments)
      if (m.frame < frame && m.frame >= last->frame) last = &m;
    const std::uint64_t since = frame - last->frame;
    const auto allowed = [&](const std::string& line) {
      for (const PlayedMoment& m : moments)
        if (m.frame < frame && Allowed(m.kind, frame - m.frame - 1, line)) return true;
      return false;
    };
    const std::string where = std::string(InvisibleName(last->kind)) + " at frame " + std::to_string(last->frame) +
                              ", frame " + std::to_string(frame) + " (" + std::to_string(since) + " after it): ";
    const auto& a = without[f].lines;
    const auto& b = with[f].lines;
    for (const auto& [name, value] : a) {
      const auto other = b.find(name);
      const std::string seen = other == b.end() ? "(none)" : other->second;
      if (seen != value && !allowed(name)) found.push_back(where + name + ": without \"" + value + "\", with \"" + seen + "\"");
    }
    for (const auto& [name, value] : b)
      if (a.count(name) == 0 && !allowed(name)) found.push_back(where + name + ": without (none), with \"" + value + "\"");
    const Frame& x = without[f].frame;
    const Frame& y = with[f].frame;
    if (allowed("frame") || with[f].frameMatched) continue;
    if (x.width != y.width || x.height != y.height) {
      found.push_back(where + "the frame is " + std::to_string(y.width) + "x" + std::to_string(y.height) + ", not " +
                      std::to_string(x.width) + "x" + std::to_string(x.height));
      continue;
    }
    // Most frames are alike to the bit: one comparison of the whole frame
    // passes them (the pixel walk below was most of the comparison's time).
    if (x.pixels == y.pixels) continue;
    std::size_t differing = 0;
    std::map<std::uint32_t, std::size_t> colours;
    std::optional<std::pair<std::int32_t, std::int32_t>> first;
    for (std::size_t i = 0; i < x.pixels.size(); ++i) {
      if ((x.pixels[i] & 0xFFFFFFu) == (y.pixels[i] & 0xFFFFFFu)) continue;
      ++differing;
      ++colours[y.pixels[i] & 0xFFFFFFu];
      if (!first) first = std::make_pair(static_cast<std::int32_t>(i % x.width), static_cast<std::int32_t>(i / x.width));
    }
    if (differing == 0) continue;
    const auto commonest = std::max_element(colours.begin(), colours.end(),
                                            [](const auto& p, const auto& q) { return p.second < q.second; });
    char text[200];
    std::snprintf(text, sizeof text, "%zu pixels of the frame differ, first (%d,%d) 0x%06x without, 0x%06x with; "
                  "commonest colour with: 0x%06x", differing, first->first, first->second,
                  x.Pixel(first->first, first->second) & 0xFFFFFFu, y.Pixel(first->first, first->second) & 0xFFFFFFu,
                  commonest->first);
    found.push_back(where + text);
  }
  return found;
}

}  // namespace endtoend
