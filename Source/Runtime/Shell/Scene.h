// The scene: what the map screen shows and the frame loop that runs it.
// Each pass of the loop waits for its time slot, shows the frame drawn by
// the pass before, reads the input and runs one frame: first a transfer
// still owed and what a restart or a loaded save left to redo, then every
// game object's update in a fixed order, and the drawing of the whole
// screen back to front when the pacing lets this pass draw.
//
// Minimal: the sprites, the map renderer, the parallax layers and the draw
// order are not built yet; the frame marks where their updates and draws go
// (see `stepObserver`).
#pragma once

#include <cstdint>
#include <functional>

#include "Runtime/Picture/ChoiceWindow.h"
#include "Runtime/Picture/MessageWindow.h"
#include "Runtime/Shell/FrameTiming.h"

namespace GameRuntime {

// 1 only while the map updates during the reload after a load: the map's
// events then keep the graphics that the save gave them.
extern std::uint8_t AfterReloadUpdate;

class Game_Scene {
 public:
  Game_Scene();
  ~Game_Scene();
  Game_Scene(const Game_Scene&) = delete;
  Game_Scene& operator=(const Game_Scene&) = delete;

  // Mode 0: nothing to do.
  void IdleModeHandler();
  // Mode 1: the frame loop.
  void RunGameMode();
  // Runs frames until the game mode leaves 1 or the program is to end.
  void RunFrameLoop();
  // The loop's start: fresh pacing, the sprites rebuilt, the pad's hat
  // checked for being trusted.
  void BeginFrameLoop();
  // One pass of the loop; false when the loop ends.
  bool RunFramePass();
  // One frame: update, then drawing when the pacing chose this pass.
  void RunFrame();
  // Carries out the pending transfer of the party to a map position.
  void ProcessMapTransfer();
  // The images of the message and choice windows and the mask screen, at
  // the start of every outer pass.
  void ReloadWindowImages();
  // The sprites rebuilt for the current map.
  void ResetSprites();
  // The map with its layers, characters and pictures.
  void DrawMap();

  using ModeHandler = void (Game_Scene::*)();
  ModeHandler modeTable[2];

  Game_FrameTiming& frameTiming;
  // The pacing's clocks and waits: the library's unless replaced.
  Game_FrameClock* clock;
  // The map renderer's scroll in pixels, from the map's scroll each frame.
  std::int32_t rendererScrollX = 0;
  std::int32_t rendererScrollY = 0;

  // Minimal: the device keys of the game input that the frame loop reads,
  // until the game input state owns them: confirm, sub and cancel held on
  // the device (replays ignore them), and whether the pad's hat can be
  // trusted.
  struct DeviceKeys {
    bool confirm = false;
    bool sub = false;
    bool cancel = false;
    std::uint8_t hatTrusted = 1;
  } deviceKeys;

  // The scene's two windows: the choice window updates before and draws
  // after the message window.
  Game_MessageWindow messageWindow;
  Game_ChoiceWindow choiceWindow;

  // Called with the name of every step of the frame as it runs, when set;
  // lets debug tools and tests follow the frame's order.
  std::function<void(const char*)> stepObserver;

 private:
  void Step(const char* name);
  // The reload after a restart or a load.
  void RunReloadWork();
  void ResumeSounds();
  // The two orders of the update; false when the frame stops after the
  // interpreters.
  bool UpdateObjects();
  void RunParallelCommonEvents();
  void StepTransitionCounts();
  void DrawFrame();
  void DrawTail();
  void ResetWindows();
};

}  // namespace GameRuntime
