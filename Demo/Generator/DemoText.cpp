/*
 * Turns the demo's text sources into the DemoGame that the generator writes out. ReadSourceLines
 * splits a text into lines with an indent and tokens, and ReadGameSource and ReadMapSource then
 * walk those lines by indentation, reading each statement through a Words cursor and compiling
 * command blocks with CompileCommands. Game.txt has to be read before the maps, because map files
 * and their commands look up its sounds, graphics, tilesets and map names. Names become positions
 * in the DemoGame lists, and the system database writes its rows in the same order, so the order
 * of declarations fixes the numbers stored in the game. Input that cannot be read ends in an
 * exception that mostly carries the file and line.
 */
#include "DemoText.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <functional>

namespace demo {

namespace {

// The message reads "file:line: what", so a source error can be found at once. Being noreturn, it
// lets lookups such as ComparisonCode and SoundId end in a failure without a return value.
[[noreturn]] void Fail(const SourceLine& line, const std::string& what) {
  throw SourceError(line.file + ":" + std::to_string(line.number) + ": " + what);
}

// Succeeds only when the whole text is one decimal number that fits 32 bits. "-3" passes, while
// "", "+3", "12a" and an overflowing number are refused, and value is then not to be relied on.
bool ParseInt(const std::string& text, std::int32_t& value) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// A cursor over one statement's tokens with checked reads.
class Words {
 public:
  // Starts at token 1 by default, because token 0 is the keyword that the caller has already
  // looked at.
  explicit Words(const SourceLine& line, std::size_t first = 1) : line_(line), at_(first) {}

  bool Done() const { return at_ >= line_.tokens.size(); }
  // Takes a quoted and a plain token alike; `what` only names the missing part in the error.
  std::string Word(const char* what) {
    if (Done()) Fail(line_, std::string("missing ") + what);
    return line_.tokens[at_++].text;
  }
  std::int32_t Int(const char* what) {
    const std::string text = Word(what);
    std::int32_t value = 0;
    if (!ParseInt(text, value)) Fail(line_, std::string("not a number for ") + what + ": " + text);
    return value;
  }
  // Uses up the line, so a following End always passes.
  std::vector<std::string> Rest() {
    std::vector<std::string> rest;
    while (!Done()) rest.push_back(line_.tokens[at_++].text);
    return rest;
  }
  // Called once a statement has taken what it knows, so that a surplus word is an error and not
  // silently dropped.
  void End() {
    if (!Done()) Fail(line_, "unexpected \"" + line_.tokens[at_].text + "\"");
  }
  // Reads "key value" pairs until the end; `take` handles each key.
  void Options(const std::function<void(const std::string&)>& take) {
    while (!Done()) take(Word("option"));
  }
  const SourceLine& Line() const { return line_; }

 private:
  // Held by reference: the line must outlive the cursor, which holds here because the cursors are
  // locals over a vector that is not changed meanwhile.
  const SourceLine& line_;
  std::size_t at_;
};

// The lines of the block owned by the statement at `index`: the following
// lines indented deeper. Returns the index after the block.
std::size_t BlockEnd(const std::vector<SourceLine>& lines, std::size_t index) {
  // Blank and comment lines count as inside whatever their indent, and those at the tail are then
  // given back. With a statement at 4, deeper lines at 5 and 6, a blank at 7 and a statement at 8,
  // the scan stops at 8 and the result is 7.
  std::size_t end = index + 1;
  while (end < lines.size() && (lines[end].blank || lines[end].indent > lines[index].indent)) ++end;
  while (end > index + 1 && lines[end - 1].blank) --end;
  return end;
}

// Blank lines carry no tokens, so callers skip them this way before reading tokens[0]. Returns
// lines.size() when nothing is left.
std::size_t NextStatement(const std::vector<SourceLine>& lines, std::size_t index) {
  while (index < lines.size() && lines[index].blank) ++index;
  return index;
}

// The position doubles as the stored number; with duplicate names the first one wins, and -1 means
// not found.
std::int32_t FindNamed(const std::vector<std::string>& names, const std::string& name) {
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : static_cast<std::int32_t>(it - names.begin());
}

// The comparisons of conditions, by their code.
std::int32_t ComparisonCode(const std::string& op, const SourceLine& line) {
  // The order is the code itself: ">" is 0, "=" is 2 and "&" is 6. Callers shift it into the high
  // nibble of a condition byte, so reordering this list changes every compiled condition.
  const char* ops[] = {">", ">=", "=", "<=", "<", "!=", "&"};
  for (int k = 0; k < 7; ++k)
    if (op == ops[k]) return k;
  Fail(line, "comparisons are > >= = <= < != &");
}

// The result is the sound's row in its kind's table, since the system database writes these lists
// in order. "stop" is tested first and so cannot serve as the name of a sound.
std::int32_t SoundId(const DemoGame& game, int kind, const std::string& name, const SourceLine& line) {
  if (name == "stop") return 65535;
  for (std::size_t i = 0; i < game.sounds[kind].size(); ++i)
    if (game.sounds[kind][i].name == name) return static_cast<std::int32_t>(i);
  Fail(line, "no such sound: " + name);
}

// Negative numbers are refused as text, since -2 and -1 are kept for the two words; any other
// number is taken as it stands without checking that such an event exists.
std::int32_t CharacterCode(const std::string& who, const SourceLine& line) {
  if (who == "player") return -2;
  if (who == "this") return -1;
  std::int32_t id = 0;
  if (ParseInt(who, id) && id >= 0) return id;
  Fail(line, "no such character: " + who);
}

// The first of args is the command's code and the rest are its arguments. The route stays unset;
// only the graphic command adds one.
testsupport::CommandSpec Command(std::int8_t indent, std::vector<std::int32_t> args,
                                 std::vector<std::string> strings = {}) {
  testsupport::CommandSpec command;
  command.args = std::move(args);
  command.indent = indent;
  command.strings = std::move(strings);
  return command;
}

// Picture command: option word, number, then the show and move fields in
// their places (frames, split across and down, pattern, opacity, x, y,
// zoom, angle, name variable, colour of 100% each).
testsupport::CommandSpec PictureCommand(std::int8_t indent, std::int32_t action, std::int32_t number,
                                        std::int32_t frames, std::int32_t x, std::int32_t y, std::string file,
                                        std::int32_t splitX = 1, std::int32_t splitY = 1) {
  // A move passes an empty file and so gets no string at all, not an empty one. Showing picture 5
  // at 10, 20 gives the arguments 150, 0, 5, 0, 1, 1, 1, 255, 10, 20, 100, 0, 0, 0x646464.
  std::vector<std::string> strings;
  if (!file.empty()) strings.push_back(std::move(file));
  return Command(indent, {150, action, number, frames, splitX, splitY, 1, 255, x, y, 100, 0, 0, 0x646464},
                 std::move(strings));
}

// A window picture (show source 3) takes its size where an image takes
// its split counts.
constexpr std::int32_t kShowWindow = 3 << 4;

// Compiles the command block [begin, end) whose outermost lines are
// indented by `base`.
void CompileCommands(const std::vector<SourceLine>& lines, std::size_t begin, std::size_t end, int base,
                     const DemoGame& game, std::vector<testsupport::CommandSpec>& out) {
  for (std::size_t i = begin; i < end; ++i) {
    const SourceLine& line = lines[i];
    if (line.blank) continue;
    // The remainder test comes after the lower bound, so the division below is exact and never
    // negative: with base 4, a line indented by 8 is at level 2.
    if (line.indent < base || (line.indent - base) % 2 != 0) Fail(line, "commands are indented by two spaces a level");
    const auto indent = static_cast<std::int8_t>((line.indent - base) / 2);
    Words words(line);
    const std::string& keyword = line.tokens[0].text;
    if (keyword == "message") {
      out.push_back(Command(indent, {101}, {words.Word("text")}));
    } else if (keyword == "choice") {
      std::vector<std::string> options = words.Rest();
      // The count shares its number with the cancel setting, and ten still fits below bit 4: three
      // options give 3 | 16 = 19.
      if (options.empty() || options.size() > 10) Fail(line, "a choice has 1 to 10 options");
      // Cancel is not allowed: the setting 1 stands for none.
      out.push_back(Command(indent, {102, static_cast<std::int32_t>(options.size()) | (1 << 4)}, options));
    } else if (keyword == "case") {
      // The choice hands back the option's index plus 2.
      out.push_back(Command(indent, {401, words.Int("option") + 1}));
    } else if (keyword == "end") {
      // Going back to a smaller indent closes nothing by itself, so the source has to write this
      // line to end its cases.
      out.push_back(Command(indent, {499}));
    } else if (keyword == "bgm" || keyword == "bgs" || keyword == "se") {
      // The kind picks the list to search and also goes into the command, from bit 4 up, with the
      // sound's row from bit 8 up. Sound effect 3 gives 2 << 4 | 3 << 8 = 800. The time may be
      // left out and is then 0.
      const int kind = keyword == "bgm" ? 0 : keyword == "bgs" ? 1 : 2;
      const std::int32_t id = SoundId(game, kind, words.Word("sound"), line);
      const std::int32_t time = words.Done() ? 0 : words.Int("frames");
      out.push_back(Command(indent, {140, (kind << 4) | (id << 8), time}));
    } else if (keyword == "set") {
      const std::int32_t variable = words.Int("variable");
      out.push_back(Command(indent, {121, variable, words.Int("value"), 0, 0}));
    } else if (keyword == "wait") {
      out.push_back(Command(indent, {180, words.Int("frames")}));
    } else if (keyword == "graphic") {
      // A move route of one step that takes a graphic of the system
      // database's character list.
      const std::int32_t who = CharacterCode(words.Word("character"), line);
      // The row is the graphic's place in Game.txt, which is also its row in the system database's
      // graphics table.
      std::vector<std::string> names;
      for (const auto& entry : game.graphics) names.push_back(entry.first);
      const std::string name = words.Word("graphic");
      const std::int32_t row = FindNamed(names, name);
      if (row < 0) Fail(line, "no such graphic: " + name);
      testsupport::CommandSpec command = Command(indent, {201, who});
      // The route has to exist before a step can be added to it.
      command.route = testsupport::RouteSpec{};
      command.route->steps.push_back({44, {row}, {}});
      out.push_back(command);
    } else if (keyword == "picture") {
      const std::string action = words.Word("show, window, move or erase");
      const std::int32_t number = words.Int("picture number");
      if (action == "window") {
        // picture window <number> "<window image>" x y width height
        const std::string file = words.Word("window image file");
        // Each number is read into a local first, because C++ does not fix the order in which
        // function arguments are evaluated, and reads made inside the call could swap x and y.
        const std::int32_t x = words.Int("x");
        const std::int32_t y = words.Int("y");
        const std::int32_t width = words.Int("width");
        const std::int32_t height = words.Int("height");
        if (width <= 0 || height <= 0) Fail(line, "a window picture needs a size");
        out.push_back(PictureCommand(indent, kShowWindow, number, 0, x, y, file, width, height));
      } else if (action == "show") {
        const std::string file = words.Word("image file");
        const std::int32_t x = words.Int("x");
        out.push_back(PictureCommand(indent, 0, number, 0, x, words.Int("y"), file));
      } else if (action == "move") {
        // The source gives x, y and then the frames, while PictureCommand takes the frames first,
        // so the position is read ahead of the call.
        const std::int32_t x = words.Int("x");
        const std::int32_t y = words.Int("y");
        out.push_back(PictureCommand(indent, 1, number, words.Int("frames"), x, y, ""));
      } else if (action == "erase") {
        out.push_back(Command(indent, {150, 2, number, 0, 0}));
      } else {
        Fail(line, "picture show, window, move or erase");
      }
    } else if (keyword == "transfer") {
      const std::string map = words.Word("map");
      // Looked up among the names declared in Game.txt, not among the maps read so far, so a map
      // may lead to one whose own file comes later.
      const std::int32_t mapId = game.MapId(map);
      if (mapId < 0) Fail(line, "no such map: " + map);
      const std::int32_t x = words.Int("x");
      out.push_back(Command(indent, {130, -1, x, words.Int("y"), mapId}));
    } else if (keyword == "save" || keyword == "load") {
      out.push_back(Command(indent, {220, keyword == "save" ? 0 : 1, words.Int("slot")}));
    } else if (keyword == "command") {
      // Any other command: its code and arguments as the game stores them,
      // quoted words as its strings.
      std::vector<std::int32_t> args;
      std::vector<std::string> strings;
      // Walks the tokens directly, not through the cursor. Quoting alone decides the list: "12" in
      // quotes is a string and a bare 12 an argument, so numbers and strings may be mixed freely
      // and only the order within each list counts.
      for (std::size_t t = 1; t < line.tokens.size(); ++t) {
        std::int32_t value = 0;
        if (line.tokens[t].quoted) {
          strings.push_back(line.tokens[t].text);
        } else if (ParseInt(line.tokens[t].text, value)) {
          args.push_back(value);
        } else {
          Fail(line, "not a number: " + line.tokens[t].text);
        }
      }
      if (args.empty()) Fail(line, "missing command code");
      out.push_back(Command(indent, args, strings));
      // Leaves before the check for surplus words: the cursor has not moved in this branch, so End
      // would refuse the very arguments just taken.
      continue;
    } else {
      Fail(line, "unknown command: " + keyword);
    }
    words.End();
  }
  // Closes the list at the outermost level, so even an empty block compiles to this one command.
  out.push_back(Command(0, {-1}));
}

}  // namespace

// Keeps blank lines and comments in the result, so that positions stay in step with the text and a
// map layer can take its rows raw. Layer rows are split into tokens like other lines, so a quote
// mark that starts a word in a row must be closed there too.
std::vector<SourceLine> ReadSourceLines(const std::string& fileName, const std::string& text) {
  std::vector<SourceLine> lines;
  std::size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    std::size_t stop = text.find('\n', start);
    // A last line without a newline still counts; a newline at the very end adds no empty line
    // after it.
    if (stop == std::string::npos) stop = text.size();
    SourceLine line;
    line.file = fileName;
    line.number = ++number;
    line.raw = text.substr(start, stop - start);
    // Drops the carriage return of Windows line ends, which would otherwise stick to the last word
    // and make a map row one character too wide.
    if (!line.raw.empty() && line.raw.back() == '\r') line.raw.pop_back();
    start = stop + 1;

    std::size_t at = 0;
    while (at < line.raw.size() && line.raw[at] == ' ') ++at;
    if (at < line.raw.size() && line.raw[at] == '\t') Fail(line, "indent with spaces, not tabs");
    line.indent = static_cast<int>(at);
    // '#' starts a comment only as the first character after the indent; further along it is
    // ordinary text. A line that is not blank gets at least one token, which is why tokens[0] can
    // be read without a check.
    line.blank = at == line.raw.size() || line.raw[at] == '#';
    while (!line.blank && at < line.raw.size()) {
      if (line.raw[at] == ' ') {
        ++at;
        continue;
      }
      Token token;
      if (line.raw[at] == '"') {
        token.quoted = true;
        ++at;
        bool closed = false;
        while (at < line.raw.size()) {
          const char c = line.raw[at++];
          if (c == '"') {
            closed = true;
            break;
          }
          if (c == '\\' && at < line.raw.size()) {
            const char e = line.raw[at++];
            token.text += e == 'n' ? '\n' : e;
          } else {
            token.text += c;
          }
        }
        if (!closed) Fail(line, "unclosed quote");
      } else {
        while (at < line.raw.size() && line.raw[at] != ' ') token.text += line.raw[at++];
      }
      line.tokens.push_back(std::move(token));
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// The number is also the map's row in the system database, which holds only while the map files
// are read in the order of mapNames, since ReadMapSource appends.
std::int32_t DemoGame::MapId(const std::string& name) const { return FindNamed(mapNames, name); }

// Shape digit of one quarter of an autotile cell, from whether the neighbours above or below,
// beside and across its corner match. The diagonal matters only when both others match: 3 is an
// inner corner, 4 a fully surrounded quarter.
std::int32_t QuarterShape(bool vertical, bool horizontal, bool diagonal) {
  if (!vertical && !horizontal) return 0;
  if (!horizontal) return 1;
  if (!vertical) return 2;
  return diagonal ? 4 : 3;
}

// Fills the lists that ReadMapSource relies on, and appends to them, so it is meant for a fresh
// DemoGame.
void ReadGameSource(const std::vector<SourceLine>& lines, DemoGame& game) {
  // Common events may name anything the file declares, so they are
  // compiled after every declaration has been read.
  std::vector<std::size_t> commons;
  for (std::size_t i = NextStatement(lines, 0); i < lines.size(); i = NextStatement(lines, BlockEnd(lines, i))) {
    const SourceLine& line = lines[i];
    // Can only fail on the first statement: a deeper line after a statement at the left edge
    // belongs to that statement's block and is stepped over.
    if (line.indent != 0) Fail(line, "statements of Game.txt start at the left edge");
    Words words(line);
    const std::string& keyword = line.tokens[0].text;
    const std::size_t blockEnd = BlockEnd(lines, i);
    if (keyword == "title") {
      game.title = words.Word("title");
    } else if (keyword == "tile-size") {
      game.tileSize = words.Int("tile size");
    } else if (keyword == "movement") {
      const std::string steps = words.Word("whole-tiles or half-tiles");
      if (steps != "whole-tiles" && steps != "half-tiles") Fail(line, "movement is whole-tiles or half-tiles");
      game.wholeTileSteps = steps == "whole-tiles";
    } else if (keyword == "start") {
      game.startMap = words.Word("map");
      game.startX = words.Int("x");
      game.startY = words.Int("y");
    } else if (keyword == "sound") {
      const std::string kind = words.Word("bgm, bgs or se");
      // The same numbering as in SoundId's callers and in the system database's sound tables.
      const int k = kind == "bgm" ? 0 : kind == "bgs" ? 1 : kind == "se" ? 2 : -1;
      if (k < 0) Fail(line, "sound kinds are bgm, bgs and se");
      SoundEntry entry;
      entry.name = words.Word("name");
      entry.file = words.Word("file");
      // The callback is handed the key and reads the value itself from the same cursor, so each
      // key has to take exactly its own words. The entry is stored only afterwards, with its
      // volume in place.
      words.Options([&](const std::string& key) {
        if (key != "volume") Fail(line, "unknown sound option: " + key);
        entry.volume = words.Int("volume");
      });
      game.sounds[k].push_back(entry);
    } else if (keyword == "graphic") {
      const std::string name = words.Word("name");
      game.graphics.emplace_back(name, words.Word("file"));
    } else if (keyword == "window") {
      const std::string part = words.Word("pause, frame or cursor");
      // The positions follow the rows that the generator names pause, frame and cursor. A second
      // statement for the same part replaces the first.
      const int k = part == "pause" ? 0 : part == "frame" ? 1 : part == "cursor" ? 2 : -1;
      if (k < 0) Fail(line, "window images are pause, frame and cursor");
      game.windowImages[k] = words.Word("file");
    } else if (keyword == "map") {
      game.mapNames.push_back(words.Word("name"));
    } else if (keyword == "mask") {
      game.transitionMasks.push_back(words.Word("mask image"));
    } else if (keyword == "tileset") {
      TilesetDef tileset;
      tileset.name = words.Word("name");
      words.End();
      for (std::size_t j = i + 1; j < blockEnd; ++j) {
        if (lines[j].blank) continue;
        Words inner(lines[j]);
        const std::string& what = lines[j].tokens[0].text;
        if (what == "base") {
          tileset.baseImage = inner.Word("image");
          tileset.baseChips = inner.Int("chip count");
        } else if (what == "autotile") {
          // Name and image are added together, so one slot number fits both lists; the map legend
          // and the blocking flags find an autotile by its name's position.
          tileset.autotileNames.push_back(inner.Word("name"));
          tileset.autotileImages.push_back(inner.Word("image"));
        } else if (what == "block") {
          for (const std::string& item : inner.Rest()) {
            std::int32_t chip = 0;
            // A word that parses as a number is a base chip and anything else an autotile name, so
            // an autotile to be blocked needs a name that is not a number.
            if (ParseInt(item, chip)) {
              tileset.blockedChips.push_back(chip);
            } else {
              tileset.blockedAutotiles.push_back(item);
            }
          }
        } else {
          Fail(lines[j], "unknown tileset line: " + what);
        }
        inner.End();
      }
      game.tilesets.push_back(tileset);
      // Skips the checks below the chain: a tileset has had its own line checked already, and it
      // is allowed a block.
      continue;
    } else if (keyword == "common") {
      commons.push_back(i);
      continue;
    } else {
      Fail(line, "unknown statement: " + keyword);
    }
    words.End();
    // BlockEnd gives trailing blank lines back, so a comment below a statement is no block; a
    // block that does exist means line i + 1 exists to be reported.
    if (blockEnd != i + 1) Fail(lines[i + 1], "this statement owns no block");
  }
  // Checked after the loop, so the start statement may stand before the map it names.
  if (game.MapId(game.startMap) < 0) throw SourceError("Game.txt: the start map is not declared");

  for (std::size_t i : commons) {
    const SourceLine& line = lines[i];
    Words words(line);
    CommonDef common;
    common.number = words.Int("number");
    common.name = words.Word("name");
    const std::string trigger = words.Done() ? "called" : words.Word("trigger");
    // Low nibble 1: the event runs again each time the game's main event
    // runner has nothing to do, so long as its condition is true; 0: it runs
    // when called. High nibble: how the variable is compared with the
    // value; 6 (all bits of 0 set) is always true.
    std::int32_t compare = 6;
    // The condition is optional: a bare "auto" keeps comparison 6 and is always true.
    if (trigger == "auto" && !words.Done()) {
      if (words.Word("when") != "when") Fail(line, "auto when <variable> <comparison> <value>");
      common.conditionVariable = words.Int("variable");
      compare = ComparisonCode(words.Word("comparison"), line);
      common.conditionValue = words.Int("value");
    }
    if (trigger == "auto") {
      // "auto when 5 >= 3" gives 1 << 4 | 1 = 0x11, and a bare "auto" gives 6 << 4 | 1 = 0x61.
      common.trigger = static_cast<std::uint8_t>(compare << 4 | 1);
    } else if (trigger == "called") {
      common.trigger = 0x60;
    } else {
      Fail(line, "common event triggers are auto and called");
    }
    words.End();
    CompileCommands(lines, i + 1, BlockEnd(lines, i), line.indent + 2, game, common.commands);
    game.commons.push_back(std::move(common));
  }
}

// Appends one map. The statements depend on order: the map line sets the size and tileset, legends
// look up autotiles in that tileset, and layer rows are checked against the legends read so far.
// The cells are worked out only at the end.
void ReadMapSource(const std::vector<SourceLine>& lines, const std::string& name, DemoGame& game) {
  MapDef map;
  map.name = name;
  // An entry with both at -1 is the legend kind none: a character that may stand in a row and
  // draws nothing.
  struct LegendEntry {
    std::int32_t chip = -1;      // a base chip
    std::int32_t autotile = -1;  // an autotile slot
  };
  std::map<char, LegendEntry> legend;
  std::vector<std::vector<std::string>> layers(3);
  const TilesetDef* tileset = nullptr;

  // Each branch moves i on by itself, unlike in ReadGameSource, because layer rows are raw text
  // that does not follow the rules of blocks and blank lines.
  for (std::size_t i = NextStatement(lines, 0); i < lines.size(); i = NextStatement(lines, i)) {
    const SourceLine& line = lines[i];
    Words words(line);
    const std::string& keyword = line.tokens[0].text;
    if (keyword == "map") {
      map.title = words.Word("title");
      words.Options([&](const std::string& key) {
        if (key == "tileset") {
          const std::string wanted = words.Word("tileset");
          for (std::size_t t = 0; t < game.tilesets.size(); ++t)
            if (game.tilesets[t].name == wanted) map.tileset = static_cast<std::int32_t>(t);
          // With no match the tileset number is left as it was, so the name is compared once more
          // to notice that. The test for an empty list comes first because the index would have
          // nothing to refer to.
          if (game.tilesets.empty() || game.tilesets[static_cast<std::size_t>(map.tileset)].name != wanted)
            Fail(line, "no such tileset: " + wanted);
        } else if (key == "size") {
          map.width = words.Int("width");
          map.height = words.Int("height");
        } else if (key == "bgm") {
          map.bgm = SoundId(game, 0, words.Word("sound"), line);
        } else if (key == "loop") {
          const std::string way = words.Word("across, down or both");
          // Across is 1, down is 2 and both is their sum; 0 stands for an unknown word here, as a
          // map that does not loop leaves the option out.
          map.loop = way == "across" ? 1 : way == "down" ? 2 : way == "both" ? 3 : 0;
          if (map.loop == 0) Fail(line, "a map loops across, down or both");
        } else {
          Fail(line, "unknown map option: " + key);
        }
      });
      if (map.width <= 0 || map.height <= 0) Fail(line, "a map needs a size");
      // Points into game.tilesets, which must not grow while the map is read. With no tilesets at
      // all, at() throws.
      tileset = &game.tilesets.at(static_cast<std::size_t>(map.tileset));
      ++i;
    } else if (keyword == "legend") {
      const std::string symbol = words.Word("character");
      // One byte, since rows are compared byte by byte: an accented letter in UTF-8 is two bytes
      // and is refused.
      if (symbol.size() != 1) Fail(line, "a legend names one character");
      const std::string kind = words.Word("chip, autotile or none");
      LegendEntry entry;
      if (kind == "chip") {
        entry.chip = words.Int("chip");
      } else if (kind == "autotile") {
        if (tileset == nullptr) Fail(line, "the map statement comes first");
        entry.autotile = FindNamed(tileset->autotileNames, words.Word("autotile"));
        if (entry.autotile < 0) Fail(line, "no such autotile");
      } else if (kind != "none") {
        Fail(line, "legend entries are chip, autotile or none");
      }
      words.End();
      // A later legend for the same character replaces the earlier one, also for rows already
      // read, because cells are looked up after the last line.
      legend[symbol[0]] = entry;
      ++i;
    } else if (keyword == "layer") {
      const std::int32_t layer = words.Int("layer");
      words.End();
      if (layer < 0 || layer > 2 || map.height <= 0) Fail(line, "layers 0 to 2 follow the map statement");
      // The rows are taken as they stand, '#' included.
      for (std::int32_t y = 0; y < map.height; ++y) {
        // The first row stands directly below the layer statement; a blank line or comment in
        // between would be taken as a row.
        const std::size_t at = i + 1 + static_cast<std::size_t>(y);
        if (at >= lines.size()) Fail(line, "the layer has fewer rows than the map");
        // Takes off as many characters as the layer statement is indented by. The minimum matters
        // for shorter lines, where substr would throw, and leaves an empty row for the width check
        // to refuse.
        const std::string row = lines[at].raw.substr(std::min<std::size_t>(lines[at].raw.size(), line.indent));
        if (row.size() != static_cast<std::size_t>(map.width)) Fail(lines[at], "a row is as wide as the map");
        for (char c : row)
          if (legend.count(c) == 0) Fail(lines[at], std::string("no legend for '") + c + "'");
        layers[static_cast<std::size_t>(layer)].push_back(row);
      }
      // Steps over the statement and its rows: a layer at index 10 of a map 3 high continues at
      // 14.
      i += 1 + static_cast<std::size_t>(map.height);
    } else if (keyword == "event") {
      MapDef::Event event;
      event.number = words.Int("number");
      event.name = words.Word("name");
      event.x = words.Int("x");
      event.y = words.Int("y");
      words.End();
      const std::size_t end = BlockEnd(lines, i);
      for (std::size_t j = NextStatement(lines, i + 1); j < end;) {
        const SourceLine& pageLine = lines[j];
        if (pageLine.tokens[0].text != "page") Fail(pageLine, "an event holds pages");
        testsupport::PageSpec page;
        Words pageWords(pageLine);
        pageWords.Options([&](const std::string& key) {
          if (key == "graphic") {
            page.graphicFile = pageWords.Word("graphic file");
          } else if (key == "trigger") {
            const std::string trigger = pageWords.Word("trigger");
            if (trigger == "confirm") {
              page.startTrigger = 0;
            } else if (trigger == "auto") {
              page.startTrigger = 1;
            } else if (trigger == "parallel") {
              page.startTrigger = 2;
            } else if (trigger == "touch") {
              page.startTrigger = 3;
            } else {
              Fail(pageLine, "page triggers are confirm, auto, parallel and touch");
            }
          } else if (key == "facing") {
            const std::string facing = pageWords.Word("facing");
            page.display[0] = facing == "down" ? 2 : facing == "left" ? 4 : facing == "right" ? 6 : 8;
          } else if (key == "when") {
            // when <variable> <comparison> <value>: the page is chosen only
            // while the comparison holds (up to four of them, all must).
            std::size_t slot = 0;
            while (slot < 4 && (page.conditions[slot].flags & 1) != 0) ++slot;
            // Bit 0 of the flags marks a condition as used, so each "when" takes the first free
            // place and a fifth finds none.
            if (slot == 4) Fail(pageLine, "a page has at most four conditions");
            const std::int32_t variable = pageWords.Int("variable");
            const std::int32_t compare = ComparisonCode(pageWords.Word("comparison"), pageLine);
            // A second "when 7 = 1" fills place 1 with the flags 2 << 4 | 1 = 0x21, variable 7 and
            // value 1.
            page.conditions[slot] = {static_cast<std::uint8_t>(compare << 4 | 1), variable, pageWords.Int("value")};
          } else if (key == "patrol") {
            // patrol <step>...: the figure walks these steps over and over,
            // at the usual speed, with a short rest between steps. The steps
            // are the rest of the line: down, left, right and up, "jump dx
            // dy" (in tiles) and "wait frames".
            const std::map<std::string, std::uint8_t> steps = {{"down", 0}, {"left", 1}, {"right", 2}, {"up", 3}};
            page.route.options[0] = 1;            // its own route
            page.route.options[1] = 3;            // animation speed
            page.route.options[2] = 3;            // move speed
            page.route.options[3] = 1;            // move frequency
            page.route.options[4] = 0x02;         // walk animation
            page.route.options[5] = 0x01 | 0x02;  // repeat, skip blocked steps
            // Hides the outer name and takes everything left on the line, so other page options
            // have to come before patrol; written after it, they would be refused as unknown
            // steps.
            const std::vector<std::string> words = pageWords.Rest();
            const auto number = [&](std::size_t at) {
              std::int32_t value = 0;
              // The word before is always there for the message: the first number follows its step
              // word, and the second is read only after the first has been found.
              if (at >= words.size() || !ParseInt(words[at], value)) Fail(pageLine, "a number after " + words[at - 1]);
              return value;
            };
            for (std::size_t at = 0; at < words.size(); ++at) {
              if (words[at] == "jump") {
                // Braces evaluate from left to right, so dx is read before dy: "jump 2 -1" gives
                // step 21 with 2 and -1. Both numbers are then skipped, or they would be read as
                // steps.
                page.route.steps.push_back({21, {number(at + 1), number(at + 2)}, {}});
                at += 2;
              } else if (words[at] == "wait") {
                page.route.steps.push_back({47, {number(at + 1)}, {}});
                at += 1;
              } else {
                const auto code = steps.find(words[at]);
                if (code == steps.end()) Fail(pageLine, "patrol steps are down, left, right, up, jump and wait");
                page.route.steps.push_back({code->second, {}, {}});
              }
            }
            if (page.route.steps.empty()) Fail(pageLine, "a patrol needs steps");
          } else {
            Fail(pageLine, "unknown page option: " + key);
          }
        });
        const std::size_t pageEnd = BlockEnd(lines, j);
        // Can be compiled at once, unlike common events, because everything a command may name
        // comes from Game.txt, which is complete by now.
        CompileCommands(lines, j + 1, pageEnd, pageLine.indent + 2, game, page.commands);
        event.pages.push_back(std::move(page));
        j = NextStatement(lines, pageEnd);
      }
      if (event.pages.empty()) Fail(line, "an event needs a page");
      map.events.push_back(std::move(event));
      i = end;
    } else {
      Fail(line, "unknown statement: " + keyword);
    }
  }
  // Without a map statement there is no size to lay out cells with; the whole file is at fault, so
  // the message names no line.
  if (tileset == nullptr) throw SourceError(name + ": no map statement");

  // Cells by layer, then column, then row. Autotile cells take their shape
  // digits from their neighbours of the same autotile; the map's edge
  // counts as a neighbour, so water runs on past it.
  map.cells.reserve(static_cast<std::size_t>(3 * map.width * map.height));
  for (std::size_t layer = 0; layer < 3; ++layer) {
    const std::vector<std::string>& rows = layers[layer];
    // Null for a place outside the map and for a layer that was never given. The lookup adds
    // nothing to the legend, since each character of a row was checked when the row was read.
    const auto entryAt = [&](std::int32_t x, std::int32_t y) -> const LegendEntry* {
      if (rows.empty() || x < 0 || y < 0 || x >= map.width || y >= map.height) return nullptr;
      return &legend[rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]];
    };
    // Columns are the outer loop, so a cell's place is layer * width * height + x * height + y: on
    // a map of 20 by 15, layer 1 at 3, 4 is 300 + 45 + 4 = 349.
    for (std::int32_t x = 0; x < map.width; ++x) {
      for (std::int32_t y = 0; y < map.height; ++y) {
        const LegendEntry* entry = entryAt(x, y);
        if (entry == nullptr || (entry->chip < 0 && entry->autotile < 0)) {
          map.cells.push_back(100000);  // nothing drawn
          continue;
        }
        if (entry->chip >= 0) {
          map.cells.push_back(entry->chip);
          continue;
        }
        const auto same = [&](std::int32_t dx, std::int32_t dy) {
          const std::int32_t nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= map.width || ny >= map.height) return true;
          // Chips and empty entries hold -1 here and so never match an autotile. The pointer
          // cannot be null: the place is inside the map, and the layer has rows because the
          // current cell came from it.
          return entryAt(nx, ny)->autotile == entry->autotile;
        };
        std::int32_t digits = 0;
        // Corners run top left, top right, bottom left, bottom right, one decimal digit each. With
        // matching cells only to the left and right every corner is 2, giving 2222; at the right
        // end of such a strip the right corners are 0, giving 2020.
        for (const auto& [dx, dy] : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{-1, 1}, std::pair{1, 1}})
          digits = digits * 10 + QuarterShape(same(0, dy), same(dx, 0), same(dx, dy));
        // The first autotile starts at 200000, just above the empty cell's 100000, so slot 1 with
        // the digits 2222 becomes 302222. This matches the tileset flags, where entry 0 is the
        // empty cell and a slot's entry is slot + 1.
        map.cells.push_back((entry->autotile + 2) * 100000 + digits);
      }
    }
  }
  game.maps.push_back(std::move(map));
}

}  // namespace demo
