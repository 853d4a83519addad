#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Shell/Downloader.h"
#include "Runtime/Shell/GameMain.h"
#include "standin/kernel32.h"

namespace GameRuntime {

void RemoveDownloadFolder() {
  if (g_Shell.basePath.empty()) return;
  // Wide paths: the data folder's name may hold any character.
  const std::u16string folder = Utf8ToWide((g_Shell.basePath + kDownloadFolderName).c_str());
  const standin::DWORD attributes = standin::GetFileAttributesW(folder.c_str());
  if (attributes == standin::INVALID_FILE_ATTRIBUTES || (attributes & standin::FILE_ATTRIBUTE_DIRECTORY) == 0) return;
  // A folder left by an earlier run goes with everything in it; what cannot
  // be deleted keeps it for the next start. A link in its place goes as a
  // link: what it leads to is not the game's.
  if ((attributes & standin::FILE_ATTRIBUTE_REPARSE_POINT) == 0) DeleteDirectoryTree(folder.c_str());
  standin::RemoveDirectoryW(folder.c_str());
}

}  // namespace GameRuntime
