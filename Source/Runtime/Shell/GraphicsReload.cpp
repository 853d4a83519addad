/*
 * Drives a graphics reload through the callbacks in the shared list of handle owners, and
 * separately wipes the library's graphs and resets the numbers held for them. The wipe does not
 * walk that list, so a new graph holder must also be added to it by hand.
 */
#include "Runtime/Shell/GraphicsReload.h"

#include "DxGraphics.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/FontCache.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Picture/PictureSource.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/HandleOwners.h"
#include "Runtime/Shell/Scene.h"
#include "standin/kernel32.h"

namespace GameRuntime {

namespace {
std::int32_t g_ReloadCount = 0;
}  // namespace

void ReloadGameGraphics(std::int32_t flag) {
  ++g_ReloadCount;
  // Image names are relative to the program's folder.
  if (!g_Shell.exeFolder.empty()) standin::SetCurrentDirectoryW(Utf8ToWide(g_Shell.exeFolder.c_str()));
  const std::vector<HandleOwner>& owners = RuntimeHandleOwners();
  // A full pass of its own, because an early owner's reload could otherwise reuse a number that a
  // later owner still holds as stale. Flag 0 skips it, as graphs refilled in place keep their
  // numbers.
  if (flag == 1)
    for (const HandleOwner& owner : owners)
      if (owner.letGoOfLost != nullptr) owner.letGoOfLost();
  for (const HandleOwner& owner : owners)
    if (owner.reload != nullptr) owner.reload(flag);
}

void ReloadGraphicsResources() { ReloadGameGraphics(1); }

void DeleteAllGameGraphs() {
  // Goes first, while the cache's numbers still name its own graphs.
  ReleaseGraphicCache();
  GameLib::DeleteAllGraphs();
  ForgetPictureImages();
  Game_SystemState& state = LiveSystemState();
  state.captureGraph[0] = state.captureGraph[1] = -1;
  state.filterScreen = -1;
  RunState().ForgetGraphs();
  FontCache().iconHandles.clear();
  if (Game_Scene* scene = SceneInPlay()) {
    scene->messageWindow.cursorGraph = -1;
    Game_ChoiceWindow& choice = scene->choiceWindow;
    choice.frameCells.clear();
    // cursorImage shares the first of these cells, so both are reset together.
    choice.cursorCells.clear();
    choice.cursorImage = -1;
    choice.cursorLoaded = choice.frameLoaded = 0;
    scene->mapRenderer.listImages.clear();
  }
}

std::int32_t GraphicsReloadCount() { return g_ReloadCount; }
void GraphicsReload_ResetForTests() { g_ReloadCount = 0; }

}  // namespace GameRuntime
