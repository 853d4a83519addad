// The runtime's path and name globals. The texts themselves live in the
// shell's start-up record (g_Shell), which sets them from the command line
// and the executable's place; the loaders of this subsystem read them here.
#pragma once

#include <string>

namespace GameRuntime {

// The executable's folder, UTF-8 with "/" separators and a trailing "/";
// empty until the shell's start-up sets it.
const std::string& GameFolderPath();
// The data folder relative to the game folder; "Data/" unless the command
// line names another.
const std::string& DataFolderText();
// Game folder followed by the data-folder text; the map and tileset loaders
// read under it.
const std::string& FullDataFolderPath();
// Extension of the game's data archives, ".velk" unless archive discovery
// replaces it.
const std::string& ArchiveExtension();

// The path and name globals back to their defaults, the basic settings to
// a fresh instance and the code-page index to 1. For tests.
void RuntimeGlobals_ResetForTests();

}  // namespace GameRuntime
