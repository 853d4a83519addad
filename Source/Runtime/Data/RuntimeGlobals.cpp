/*
 * Hands out read-only references to path and name texts kept in g_Shell, so a change to that
 * record shows at once through a reference already held.
 */
#include "Runtime/Data/RuntimeGlobals.h"

#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Shell/GameMain.h"

namespace GameRuntime {

const std::string& GameFolderPath() { return g_Shell.exeFolder; }

const std::string& DataFolderText() { return g_Shell.dataFolderName; }

const std::string& FullDataFolderPath() { return g_Shell.basePath; }

const std::string& ArchiveExtension() { return g_Shell.archiveExtension; }

void RuntimeGlobals_ResetForTests() {
  // A freshly built record supplies the defaults; other g_Shell fields stay untouched.
  const ShellGlobals defaults;
  g_Shell.exeFolder = defaults.exeFolder;
  g_Shell.dataFolderName = defaults.dataFolderName;
  g_Shell.basePath = defaults.basePath;
  g_Shell.archiveExtension = defaults.archiveExtension;
  BasicSettings_ResetForTests();
}

}  // namespace GameRuntime
