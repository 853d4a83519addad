// The player's start-up settings in "Game.ini" beside the executable.
//
// The file is plain text under "[DEFAULT]", one "Key=value" per line. The
// reader is deliberately loose in the way players' existing files rely on:
// blanks anywhere are ignored, the first "Key=" in the text wins (even in
// the middle of another line), and most numbers are read from a fixed
// number of characters, which is what lets a comment follow a value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace GameRuntime {

// All fourteen settings in file order, with the values a missing key gives.
struct Game_IniSettings {
  std::int32_t start = 0;  // 1 while a start-up is under way
  std::int32_t softModeFlag = 0;
  std::int32_t windowModeFlag = 1;
  std::int32_t seAndBgm = 3;  // 0 none, 1 effects, 2 music, 3 both
  std::int32_t frameSkip = 0;
  std::string proxy;
  std::string proxyPort;
  std::int32_t screenShotFlag = 1;
  std::int32_t f12Reset = 1;
  std::int32_t displayNumber = 0;
  std::int32_t oldDirectXUse = 0;
  std::int32_t clipBoardUse = 1;
  std::int32_t mainTextToClipBoard = 0;
  std::int32_t selectedTextToClipBoardF2 = 0;
};

Game_IniSettings& IniSettings();
// The defaults again (and no software mode in force). For tests.
void IniSettings_ResetForTests();

// 1 while the game draws as in software mode: Game.ini's SoftModeFlag asks
// for it, or the library started without a drawing device and draws every
// glyph in software. The draw code reads this value; the settings keep the
// player's own SoftModeFlag, which is what Game.ini is written with.
std::int32_t& SoftModeInForce();

// The settings that `text` (a file's whole content) gives.
Game_IniSettings ParseGameIni(std::string_view text);

// The file's exact content for the current settings with the given `start`
// and `frameSkip`, CR LF line ends included (the section line ends in
// CR CR LF).
std::string GameIniText(std::int32_t start, std::int32_t frameSkip);

// Reads "Game.ini" of the executable's folder (plain file or archive) into
// the settings and hands five of them back. A missing file gives the
// defaults. `path` names another file, for tests.
void LoadGameIni(std::int32_t* start, std::int32_t* softModeFlag, std::int32_t* windowModeFlag, std::int32_t* seAndBgm,
                 std::int32_t* frameSkip);
void LoadGameIniFrom(const std::string& path, std::int32_t* start, std::int32_t* softModeFlag,
                     std::int32_t* windowModeFlag, std::int32_t* seAndBgm, std::int32_t* frameSkip);

// Writes the whole file through a temporary file renamed over the old one.
// On failure the old file stays, a message box tells the player and the
// result is false. `path` (a stand-in path) names another file, for tests.
bool SaveGameIni(std::int32_t start, std::int32_t frameSkip);
bool SaveGameIniTo(const std::u16string& path, std::int32_t start, std::int32_t frameSkip);

}  // namespace GameRuntime
