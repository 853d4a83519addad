/*
 * Draws mask images into the library's mask screen and keeps a log from which that screen can be
 * rebuilt. LoadMaskGraphic makes the screen on first use, fetches the image through the cache,
 * stamps it and logs the stamp in final pixels. ResetScreenMasks starts cache, screen and log
 * over, while ReloadScreenMasks makes a new screen and replays the log. They share one global
 * state.
 */
#include "Runtime/Picture/ScreenMask.h"

#include <algorithm>

#include "DxHandle.h"
#include "DxMask.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/RuntimeGlobals.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Picture/MessageWindowCommon.h"
#include "Runtime/Shell/ErrorReport.h"

namespace GameRuntime {

namespace {

Game_ScreenMask g_ScreenMask;

// The cached handle of `name`, loading (and on failure reporting) it the
// first time it is asked for.
std::int32_t CachedMask(const std::string& name) {
  const auto found = g_ScreenMask.cache.find(name);
  if (found != g_ScreenMask.cache.end()) return found->second;
  std::int32_t handle = -1;
  // A read: any name that stays inside the game folder loads.
  if (ResolvesInsideGameFolder(DataFolderText() + name))
    handle = GameLib::LoadMaskImageFile((FullDataFolderPath() + name).c_str());
  g_ScreenMask.cache.emplace(name, handle);
  if (handle == -1) {
    ShowErrorReport(true, LocalizeMessage(u"■LoadGraphic error:以下のファイルが見つかりません"), name,
                    LocalizeMessage(u"ファイル読み込みエラー\u3000※このままプレイを続行すると強制終了の恐れがあります"));
  }
  return handle;
}

void LogClear(std::int32_t fill) { g_ScreenMask.Set(-1, -1, -1, fill, std::string()); }

}  // namespace

void Game_ScreenMask::Set(std::int32_t operation, std::int32_t a, std::int32_t b, std::int32_t c,
                          const std::string& name) {
  if (recording <= 0) return;
  if (operation == 1) {
    log.push_back({a, b, c});
    logNames.push_back(name);
  } else if (operation == -1) {
    // A clear wipes out what came before it, so older entries go. Both vectors get one element per
    // entry, which keeps their indexes matched for the replay.
    log.clear();
    logNames.clear();
    log.push_back({kMaskClearMarker, -1, c});
    logNames.emplace_back();
  }
}

Game_ScreenMask& ScreenMask() { return g_ScreenMask; }

void LoadMaskGraphic(std::int32_t x, std::int32_t y, std::int32_t kind, std::int32_t centre,
                     const std::string& name) {
  if (g_ScreenMask.maskMode == 0) {
    GameLib::SetupMaskScreen();
    g_ScreenMask.maskMode = 1;
    LogClear(0);
  }
  const std::int32_t handle = CachedMask(name);
  const std::int32_t magnification = WindowMagnification();
  // 64-bit until the clamp: a far-off position must not wrap around.
  std::int64_t px = static_cast<std::int64_t>(x) * magnification;
  std::int64_t py = static_cast<std::int64_t>(y) * magnification;
  if (centre == 1) {
    int width = 0, height = 0;
    // The image size is not magnified: x 100 at magnification 2 with an image 65 wide gives 200 -
    // 32 = 168. If the size cannot be had, the stamp stays uncentred.
    if (GameLib::GetMaskImageSize(&width, &height, handle) == 0) {
      px -= width / 2;
      py -= height / 2;
    }
  }
  // A stamp logged at x -9999 would be replayed as a clear, so the limit stops one short of the
  // marker.
  px = std::max<std::int64_t>(px, kMaskLeftmostStamp);
  const auto sx = static_cast<std::int32_t>(std::min<std::int64_t>(px, INT32_MAX));
  const auto sy = static_cast<std::int32_t>(std::clamp<std::int64_t>(py, INT32_MIN, INT32_MAX));
  if (kind != 0 && kind != 1) return;
  GameLib::DrawMaskImage(sx, sy, handle, kind == 0 ? GameLib::DX_MASKTRANS_AND : GameLib::DX_MASKTRANS_OR);
  g_ScreenMask.Set(1, sx, sy, kind, name);
}

void ResetScreenMasks() {
  for (const auto& [name, handle] : g_ScreenMask.cache)
    if (handle != -1) GameLib::Handle_Delete(handle);
  g_ScreenMask.cache.clear();
  if (g_ScreenMask.maskMode == 1) {
    GameLib::ClearMaskScreen(0);
    LogClear(0);
  }
}

void ReloadScreenMasks() {
  // Logging stays off during the replay, since a change to the log would invalidate the entry
  // reference held in the loop.
  g_ScreenMask.recording = 0;
  // The handles are only forgotten here; DeleteAllMaskHandles below frees them.
  g_ScreenMask.cache.clear();
  GameLib::ReleaseMaskScreen();
  GameLib::DeleteAllMaskHandles();
  g_ScreenMask.maskMode = 0;
  GameLib::SetupMaskScreen();
  g_ScreenMask.maskMode = 1;
  for (std::size_t i = 0; i < g_ScreenMask.log.size(); ++i) {
    const std::array<std::int32_t, 3>& entry = g_ScreenMask.log[i];
    if (entry[0] == kMaskClearMarker) {
      GameLib::ClearMaskScreen(entry[2]);
    } else {
      // The cache was emptied above, so a file loads afresh at its first stamp in the log, and one
      // that is missing is reported again.
      const std::int32_t handle = CachedMask(g_ScreenMask.logNames[i]);
      GameLib::DrawMaskImage(entry[0], entry[1], handle,
                             entry[2] == 0 ? GameLib::DX_MASKTRANS_AND : GameLib::DX_MASKTRANS_OR);
    }
  }
  g_ScreenMask.recording = 1;
}

void ScreenMask_ResetForTests() { g_ScreenMask = Game_ScreenMask(); }

}  // namespace GameRuntime
