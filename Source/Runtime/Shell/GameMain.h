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
  std::string exeFolder;                 // UTF-8, "/" separators, ends in "/"
  std::string dataFolderName = "Data/";  // always ends in "/"
  std::string basePath;                  // exeFolder + dataFolderName
  std::string archiveExtension = ".velk";
  // The archive key from the key/list file, or the one built for the
  // archives' key kind; wiped once the archive reader has it.
  std::string archiveKey;
  int archiveProbe = 0;    // the probe result of the data source
  int tileSize = 32;
  int windowWidth = 0;  // client size: the game screen times its doubling
  int windowHeight = 0;
  int desktopBits = 32;       // the screen's colour depth at start-up
  int colorBits = 32;         // the game screen's: 16 on a 16-bit desktop, else 32
  std::string clipboardText;  // the clipboard's text at start-up, UTF-8
  int midiAvailable = 0;      // 1 once Game.dat is loaded, 0 without a MIDI player
  // Font files added for the process at start-up, as they were added
  // (relative to the executable folder); removed again at the end.
  std::vector<std::u16string> privateFonts;
  // Archives held in memory from start-up to the end (UTF-8 paths).
  std::vector<std::string> preloadedArchives;
  standin::HWND mainWindow = nullptr;
  int screenFilter = 0;  // the game's screen-filter choice, for the draw code
  int outerPasses = 0;   // passes of the outer loop since the start
  // Game.ini was read by this start: only then does the end write it, so
  // that a start stopped before cannot replace the player's settings.
  bool gameIniRead = false;
};
extern ShellGlobals g_Shell;

// Bit 0: a test play with the marker file "Game_PosErrorStop.txt" beside the
// program. Set again by every start.
extern std::int32_t ShellDebugFlags;

// Splits a command line into words at white space. Only the first 50 words
// are kept, each cut to 255 bytes.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// The one-time start-up up to the databases: the data source, the window,
// Game.ini, the library, fonts, archives in memory, the MIDI player and the
// clipboard's text. 0, or -1 when the start is stopped.
int StartUpGame(standin::HINSTANCE instance, const char* commandLine);

// How the outer loop ended. Either way the program ends next (WinMain runs
// ExitProgram after GameMain).
enum class GameLoopEnd {
  Returned,  // the game quit, or the window was closed
  ExitNow,   // a close request, or the common events could not be read
};

class Game_Scene;
// The restartable outer loop with the inner loop that dispatches the game
// mode; returns when the game ends.
GameLoopEnd RunGameLoops(Game_Scene& scene);

// The start-up, the databases, and the library's restore after a lost
// device, which brings the game's graphics back: all that the program does
// before its first scene. 0, or -1 when the start is stopped.
int StartGame(standin::HINSTANCE instance, const char* commandLine);

// StartGame, the scene, then the outer loop. Returns -1 when the start is
// stopped, else 0 once the game has ended.
int GameMain(standin::HINSTANCE instance, const char* commandLine);

// The end of a run, whether the start finished or not: closes the debug
// window, stops a download,
// releases the archives held in memory, the graphs, soft images, fonts and
// sounds, empties the MIDI song list, writes Game.ini with Start 0 and the
// frame skip in force (once the start has read it), removes the private
// fonts and ends the library.
void ShutDownProgram();

// Ends the program with exit code 0 after ShutDownProgram.
[[noreturn]] void ExitProgram();

}  // namespace GameRuntime
