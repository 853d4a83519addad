// The program's entry and its one-time start-up.
#pragma once

#include <string>
#include <vector>

#include "standin/entry.h"
#include "standin/types.h"

namespace GameRuntime {

// Shell state set at start-up and kept for the whole run.
struct ShellGlobals {
  standin::HINSTANCE instance = nullptr;
  std::string commandLine;
  int testPlay = 0;
  std::string exeFolder;                // UTF-8, "/" separators, ends in "/"
  std::string dataFolderName = "Data/"; // always ends in "/"
  std::string basePath;                 // exeFolder + dataFolderName
  std::string archiveExtension = ".velk";
  std::string archiveKey;  // from the key/list file; empty when none
  int archiveProbe = 0;    // the probe result of the data source
  int tileSize = 32;
  int windowWidth = 0;  // client size: the game screen times its doubling
  int windowHeight = 0;
  int colorBits = 32;
  std::string clipboardText;  // the clipboard's text at start-up, UTF-8
  int midiAvailable = 0;  // 1 once Game.dat is loaded, 0 without a MIDI player
};
extern ShellGlobals g_Shell;

// Bit 0: a test play with the marker file "Game_PosErrorStop.txt" beside the
// program. Set again by every start.
extern std::int32_t ShellDebugFlags;

// Splits a command line into words at white space. Only the first 50 words
// are kept, each cut to 255 bytes.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Runs the start-up and then the outer loop. Returns -1 when the start is
// stopped.
int GameMain(standin::HINSTANCE instance, const char* commandLine);

// The end of a run, whether the start finished or not: stops a download,
// writes Game.ini with Start 0 and the frame skip in force, and ends the
// library.
void ShutDownProgram();

// Ends the program with exit code 0 after ShutDownProgram.
[[noreturn]] void ExitProgram();

}  // namespace GameRuntime
