#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/RuntimeGlobals.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Shell/Downloader.h"
#include "standin/kernel32.h"

namespace GameRuntime {

void RemoveDownloadFolder() {
  const std::string& game = GameFolderPath();
  if (game.empty()) return;
  // The folder calls take the game's code page.
  const std::string folder = Utf8ToCodePage(game.c_str(), CurrentCodePageLocale());
  const std::string source = folder + kDownloadFolderName;
  const standin::DWORD attributes = standin::GetFileAttributesA(source.c_str());
  if (attributes == standin::INVALID_FILE_ATTRIBUTES || (attributes & standin::FILE_ATTRIBUTE_DIRECTORY) == 0) return;
  MoveFolderContents(source.c_str(), folder.substr(0, folder.size() - 1).c_str());
  // Only an emptied folder goes: what could not be moved is kept for the
  // next start.
  standin::RemoveDirectoryA(source.c_str());
}

}  // namespace GameRuntime
