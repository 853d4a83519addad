// The program's entry and its one-time start-up.
#pragma once

#include <string>
#include <vector>

#include "standin/entry.h"
#include "standin/types.h"

// Shell state set at start-up and kept for the whole run.
struct ShellGlobals {
  standin::HINSTANCE instance = nullptr;
  std::string commandLine;
  int testPlay = 0;
  std::string exeFolder;                // UTF-8, "/" separators, ends in "/"
  std::string dataFolderName = "Data/"; // always ends in "/"
  std::string basePath;                 // exeFolder + dataFolderName
  std::string archiveExtension = ".velk";
};
extern ShellGlobals g_Shell;

// Splits a command line at white space into at most 50 words of at most 255
// bytes each (longer words are cut, further words dropped).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Runs the start-up and then the outer loop. Returns -1 when the start is
// stopped.
int GameMain(standin::HINSTANCE instance, const char* commandLine);

// Ends the program with exit code 0.
[[noreturn]] void ExitProgram();
