// The program's entry point as the platform calls it. main() (Entry/Main.cpp)
// turns the process arguments into a Windows-style command line and calls
// WinMain, which the game shell defines.
#pragma once

#include "standin/types.h"

// `commandLine` holds the arguments after the program name, without the
// program name itself, as one line; `showCommand` is SW_SHOWNORMAL.
int WINAPI WinMain(standin::HINSTANCE instance, standin::HINSTANCE previous, standin::LPSTR commandLine,
                   int showCommand);
