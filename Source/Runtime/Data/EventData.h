// The records of the game's event logic: move routes, event commands and
// map-event pages, read from the data files through the data cursor; move
// routes also travel in saves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GameRuntime {

class DataFileCursor;
class SaveDataCursor;

// One step of a move route; its text is raw bytes (no code-page conversion).
struct MoveRouteStep {
  std::uint8_t code = 0;
  std::vector<std::int32_t> args;
  std::string text;

  bool Read(DataFileCursor& cursor);
  bool ReadSave(SaveDataCursor& cursor);
};

struct MoveRoute {
  // Routes longer than this are refused.
  static constexpr std::int32_t kMaxSteps = 65536;

  // Interpreted by the characters; option 4 is a set of flag bits.
  std::uint8_t options[6] = {};
  std::vector<MoveRouteStep> steps;

  // The options come in the order 1, 2, 3, 0, 4, 5, then the int32 step
  // count and the steps. A count above kMaxSteps (or below 0) gives false
  // with the steps untouched and the position after the count; a damaged
  // file gives false too.
  bool Read(DataFileCursor& cursor);
  // The same from save data; false when the data ends early (the save
  // cursor's short-data flag is then set).
  bool ReadSave(SaveDataCursor& cursor);
  // Per step: code, argument count as one byte (modulo 256), the arguments,
  // then (text length + 1) modulo 256 as one byte and that many bytes of the
  // text with its zero. Returns true.
  bool WriteSave(SaveDataCursor& cursor) const;
};

// One line of an event's command list; args[0] is the command code.
struct EventCommand {
  std::vector<std::int32_t> args{0};
  std::int8_t indent = 0;
  std::vector<std::string> strings;       // UTF-8
  std::vector<std::string> extraStrings;  // left empty by reading
  std::vector<MoveRoute> route;           // at most one route
  std::vector<std::int32_t> operands;     // filled by the common-event precompiler
  std::vector<std::int32_t> extraValues;  // left empty by reading

  std::int32_t Code() const { return args.empty() ? 0 : args[0]; }
  // Argument `index` (0 is the code); 0 for one the command does not carry.
  std::int32_t Arg(std::size_t index) const { return index < args.size() ? args[index] : 0; }

  // Argument count and string count are signed bytes; a negative count
  // makes the file damaged and the result false. A route follows when the
  // signed route flag is 1 or more; the route's own result is not checked.
  bool Read(DataFileCursor& cursor);
};

// A start condition of a page: flag bit 0 = used, high nibble = comparison.
struct PageCondition {
  std::uint8_t flags = 0x20;
  std::int32_t left = 0;
  std::int32_t right = 0;
};

// One page of a map event.
struct EventPage {
  EventPage();

  std::int32_t graphicNumber = -1;
  std::string graphicFile;
  std::uint8_t direction = 2;
  std::uint8_t pattern = 1;
  std::uint8_t displayByte3 = 255;
  std::uint8_t displayByte4 = 0;
  std::uint8_t startTrigger = 0;
  PageCondition conditions[4];
  MoveRoute route;
  std::int32_t commandCount = 1;  // as the file gave it
  std::vector<EventCommand> commands;
  std::vector<std::uint8_t> options;  // at least 3 entries

  // The command list always ends with the end marker (code -1): the last
  // command read gets it, and a page with no commands (a count of 0 or
  // below) holds that marker alone. False when the file is damaged; the
  // list still ends with the marker then.
  bool Read(DataFileCursor& cursor);
};

}  // namespace GameRuntime
