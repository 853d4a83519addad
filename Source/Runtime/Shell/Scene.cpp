#include "Runtime/Shell/Scene.h"

#include "DxGraphics.h"
#include "DxSystem.h"
#include "Runtime/Map/SystemState.h"

namespace GameRuntime {

Game_Scene::Game_Scene() : modeTable{&Game_Scene::IdleModeHandler, &Game_Scene::RunGameMode} {}

Game_Scene::~Game_Scene() = default;

void Game_Scene::IdleModeHandler() {}

void Game_Scene::RunGameMode() { RunFrameLoop(); }

void Game_Scene::RunFrameLoop() {
  // Minimal: no pacing; one frame per pass until the mode changes or the
  // window is closed.
  while (RunState().mode == kGameModeRunning) {
    RunFrame();
    if (RunState().mode != kGameModeRunning) break;
    GameLib::PresentFrame();
    if (GameLib::ProcessWindowMessages() != 0) break;
  }
}

void Game_Scene::RunFrame() {
  // Minimal: the main interpreter's frame only.
  LiveSystemState().mainInterpreter.Run();
}

void Game_Scene::ReloadWindowImages() {}

}  // namespace GameRuntime
