// The scene: what the map screen draws and the game-mode table the main
// loop dispatches through.
//
// Minimal: the mode table and a frame loop that runs the main interpreter
// once a frame and presents the screen until the game mode leaves 1 or the
// program is to end; no frame pacing, sprites, map drawing or windows yet.
#pragma once

namespace GameRuntime {

class Game_Scene {
 public:
  Game_Scene();
  ~Game_Scene();

  // Mode 0: nothing to do.
  void IdleModeHandler();
  // Mode 1: the frame loop.
  void RunGameMode();
  void RunFrameLoop();
  void RunFrame();
  void ReloadWindowImages();

  using ModeHandler = void (Game_Scene::*)();
  ModeHandler modeTable[2];
};

}  // namespace GameRuntime
