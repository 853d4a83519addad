// Menus, toolbar, window region, layered window and dropped files of the
// main window. Minimal form until those features are built: no menu or
// toolbar is ever shown; dropped file names are kept.
#include <string>
#include <vector>

#include "Windows/DxWinAPI.h"
#include "Windows/DxWindow.h"

namespace GameLib {

namespace {
constexpr int kDroppedFileMax = 1000;
std::vector<std::u16string> g_droppedFiles;
}  // namespace

int IsMenuShown() { return 0; }
int MeasureToolbarHeight() { return 0; }
int CollectMenuItems(standin::HMENU) { return 0; }
int DrawInactiveWindowImage() { return 0; }

int ApplyDragFileAccept() {
  if (WindowState.mainWindow != nullptr && WinAPIData.DragAcceptFilesFunc != nullptr)
    WinAPIData.DragAcceptFilesFunc(WindowState.mainWindow, standin::FALSE);
  return 0;
}

int AddDroppedFile(const char16_t* name) {
  if (name == nullptr || static_cast<int>(g_droppedFiles.size()) >= kDroppedFileMax) return -1;
  g_droppedFiles.emplace_back(name);
  WindowState.droppedFileCount = static_cast<std::int32_t>(g_droppedFiles.size());
  return 0;
}

int GetDroppedFileCount() { return static_cast<int>(g_droppedFiles.size()); }

int ClearDroppedFiles() {
  g_droppedFiles.clear();
  WindowState.droppedFileCount = 0;
  return 0;
}

}  // namespace GameLib
