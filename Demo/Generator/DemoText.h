// The demo game's text sources and what they are read into.
//
// Every source file is a list of statements, one a line: a keyword, then
// words, numbers and "quoted strings" (\" \\ and \n inside quotes). A line
// whose first character after its indent is '#' is a comment. Statements
// that own a block (a tileset, a common event, a map event and its pages)
// take the lines indented deeper than themselves; inside a command block
// each further two spaces of indent are one level of nesting, so a choice
// reads like the nested list the game keeps:
//
//   choice "Yes" "No"
//   case 1
//     message "Glad to hear it."
//   case 2
//     se Chime
//   end
//
// "Game.txt" holds the settings (title, tile size, whole or half-tile
// movement, start), the system database (sounds, character graphics,
// window images, transition masks, tilesets, the list of maps) and the
// common events; each
// map named there has "Maps/<name>.txt" with
// its size, tileset, music, a legend of characters to tiles, the rows of
// its three layers and its events. The reader reports the file and line of
// anything it does not understand and stops.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/EventWriter.h"

namespace demo {

class SourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Token {
  std::string text;
  bool quoted = false;
};

struct SourceLine {
  std::string file;
  int number = 0;
  int indent = 0;
  std::string raw;  // without its line break
  std::vector<Token> tokens;
  bool blank = false;  // empty or a comment
};

// Splits a whole file into lines and tokens.
std::vector<SourceLine> ReadSourceLines(const std::string& fileName, const std::string& text);

struct SoundEntry {
  std::string name;
  std::string file;
  std::int32_t volume = 100;
};

struct TilesetDef {
  std::string name;
  std::string baseImage;
  std::int32_t baseChips = 16;
  std::vector<std::string> autotileNames;
  std::vector<std::string> autotileImages;
  std::vector<std::int32_t> blockedChips;
  std::vector<std::string> blockedAutotiles;
};

struct CommonDef {
  std::int32_t number = 0;
  std::string name;
  std::uint8_t trigger = 0;
  std::int32_t conditionVariable = 2000000;
  std::int32_t conditionValue = 0;
  std::vector<testsupport::CommandSpec> commands;
};

struct MapDef {
  std::string name;
  std::string title;
  std::int32_t tileset = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bgm = -2;  // sound entry; -2 leaves the music as it is
  std::int32_t loop = 0;  // 1 the map repeats across, 2 down, 3 both ways
  std::vector<std::int32_t> cells;  // as the map file stores them
  struct Event {
    std::int32_t number = 0;
    std::string name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::vector<testsupport::PageSpec> pages;
  };
  std::vector<Event> events;
};

struct DemoGame {
  std::string title;
  std::int32_t tileSize = 16;
  bool wholeTileSteps = false;  // else characters step half tiles
  std::string startMap;
  std::int32_t startX = 0;
  std::int32_t startY = 0;
  std::vector<SoundEntry> sounds[3];  // BGM, BGS, SE
  std::vector<std::pair<std::string, std::string>> graphics;  // name, file
  std::string windowImages[3];  // pause cursor, choice frame, choice cursor
  std::vector<TilesetDef> tilesets;
  std::vector<std::string> mapNames;  // map id = index
  std::vector<CommonDef> commons;
  std::vector<MapDef> maps;
  std::vector<std::string> transitionMasks;  // entry = index

  std::int32_t MapId(const std::string& name) const;
};

// Reads "Game.txt".
void ReadGameSource(const std::vector<SourceLine>& lines, DemoGame& game);
// Reads one map's source into game.maps (in the order of game.mapNames).
void ReadMapSource(const std::vector<SourceLine>& lines, const std::string& name, DemoGame& game);

// The shape digit of one quarter of an autotile cell: 0 without the
// vertical and the horizontal neighbour, 1 with the vertical one only, 2
// with the horizontal one only, 3 with both but not the diagonal one, 4
// with all three.
std::int32_t QuarterShape(bool vertical, bool horizontal, bool diagonal);

}  // namespace demo
