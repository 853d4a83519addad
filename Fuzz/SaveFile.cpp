// Whole save files: whatever the bytes, reading never passes the data and
// never demands more memory than the file could describe, and a save that
// reads writes back. The first input byte chooses whether the header's
// seeds are cleared (so that damage reaches the sections past the check).
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "FuzzSupport.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/SaveCache.h"
#include "Support/DatabaseWriter.h"

using namespace GameRuntime;

namespace {

std::string g_folder;

void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
}

}  // namespace

// A save's variable database section is read against the game's own
// definition file, so the game folder is a temporary one that holds it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/fuzz_savefile_XXXXXX";
  if (mkdtemp(folder) == nullptr) return 0;
  g_folder = folder;
  std::atexit(RemoveFolder);
  std::filesystem::create_directories(g_folder + "/Data/BasicData");
  testsupport::DbDefSpec type;
  type.name = "Type";
  type.fieldNames = {"value"};
  type.dataNames = {"row"};
  const std::vector<std::uint8_t> project = testsupport::DbProjectFile({type}, 0xC1);
  std::ofstream(g_folder + "/Data/BasicData/CDataBase.project", std::ios::binary)
      .write(reinterpret_cast<const char*>(project.data()), static_cast<std::streamsize>(project.size()));
  g_Shell.exeFolder = g_folder + "/";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  GameBasicSettings().texts[BasicSettings::kGameTitle] = "Fuzz";
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  if ((data[0] & 1) != 0 && bytes.size() > 9) bytes[0] = bytes[3] = bytes[9] = 0;
  Game_SaveSnapshot snapshot;
  SaveReadInfo info;
  // Data files are named relative to the current folder while the save is
  // read; the fuzzer's own corpus paths need the old one afterwards.
  const std::filesystem::path kept = std::filesystem::current_path();
  std::filesystem::current_path(g_folder);
  const SaveReadResult result = ReadSaveBytes(bytes, snapshot, info);
  std::filesystem::current_path(kept);
  if (result == SaveReadResult::kRead) {
    std::vector<std::uint8_t> written;
    // A read save holds no more pictures than its count could say.
    fuzzsupport::Check(snapshot.BuildBody(written), "a read save fits a save");
    fuzzsupport::Check(written.size() > 20 && written[20] == 0x19, "a read save writes back");
  }
  return 0;
}
