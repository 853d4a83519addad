#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/RuntimeGlobals.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Shell/Downloader.h"
#include "standin/kernel32.h"

namespace GameRuntime {

void RemoveDownloadFolder() {
  const std::string& game = GameFolderPath();
  if (game.empty()) return;
  // Wide paths: the game folder's name may hold any character.
  const std::u16string folder = Utf8ToWide(game.c_str());
  const std::u16string source = folder + Utf8ToWide(kDownloadFolderName);
  const standin::DWORD attributes = standin::GetFileAttributesW(source.c_str());
  if (attributes == standin::INVALID_FILE_ATTRIBUTES || (attributes & standin::FILE_ATTRIBUTE_DIRECTORY) == 0) return;
  MoveFolderContents(source.c_str(), folder.substr(0, folder.size() - 1).c_str());
  // Only an emptied folder goes: what could not be moved is kept for the
  // next start.
  standin::RemoveDirectoryW(source.c_str());
}

}  // namespace GameRuntime
