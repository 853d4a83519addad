// Common events: the game's shared command lists, called by other events,
// started with the game or run in parallel while a condition holds. All of
// them come from "BasicData/CommonEvent.dat"; single ones can also be
// loaded from exported ".common" files, which are appended to the list.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Data/EventData.h"

namespace GameRuntime {

class DataFileCursor;

// Low nibble of a common event's trigger byte; any other value: the event
// runs only when called.
enum CommonEventTrigger : std::uint8_t {
  kCommonEventAutoStart = 1,        // queued when the main interpreter starts
  kCommonEventParallelWhile = 2,    // parallel while its condition holds
  kCommonEventParallelAlways = 3,   // always parallel
};

struct CommonEvent {
  CommonEvent();

  std::int32_t number = 0;  // the record's index in the list
  std::string name;
  std::u16string wideName;  // not read from files
  // Low nibble: CommonEventTrigger. High nibble: the comparison of the
  // condition, coded as for page conditions.
  std::uint8_t trigger = 0x20;
  std::int32_t conditionVariable = 2000000;  // a VariableId
  std::int32_t conditionValue = 0;
  std::uint8_t option1 = 0;
  std::uint8_t option2 = 0;
  std::vector<EventCommand> commands;  // ends with the end marker once read
  std::vector<std::uint8_t> dataBytes{0};
  std::string note;  // stored only after one or more data bytes

  // First extension block.
  std::vector<std::string> extStrings;                   // at least 11
  std::vector<std::uint8_t> extBytes;                    // 10 until read
  std::vector<std::vector<std::string>> extStringLists;  // at least 10
  std::vector<std::vector<std::int32_t>> extIntLists;    // at least 10
  std::vector<std::int32_t> extValues;                   // at least 5
  // Second extension block.
  std::int32_t ext2Value = 0;
  std::array<std::string, 100> ext2Strings;
  // Third and fourth extension blocks.
  std::string ext3Text;
  std::string ext4Text;
  // Self-variable slot handed back to the event's caller; -1: nothing.
  std::int32_t returnSlot = -1;

  std::uint8_t TriggerKind() const { return trigger & 0x0F; }

  // Reads one record. The fields of the first extension block are reset
  // first; those of the later blocks keep what the record held when the
  // data stops before them. False when the record is damaged: a zero start
  // or version marker, a command count below 1, or a count or length that
  // cannot fit in what remains. The command list always ends with the end
  // marker (code -1), also after a failure.
  bool Read(DataFileCursor& cursor);
};

// The global list; a record's index is its common-event number. Starts with
// one default record numbered 0.
std::vector<CommonEvent>& CommonEventList();
// Sets the list's length (default records added at the end, or records
// dropped from it) and renumbers all records by position.
void ResizeCommonEvents(std::int32_t count);
// Releases the whole list (program end).
void DestroyCommonEventList();
// The list back to one default record. For tests.
void CommonEvents_ResetForTests();

// Loads "BasicData/CommonEvent.dat" below the data-folder text: 1 on
// success, else 0. Missing and damaged files show a message box each; an
// unknown format or trailer byte fails silently. A failed check byte, or
// data past the end of a file that carries one, renames it to ".broken"
// and exits with code 1.
int LoadCommonEvents();
// The same from the file's bytes (unscrambled in place); `path` names the
// file in messages and is what a failed check renames.
int LoadCommonEventsFromBytes(std::vector<std::uint8_t>& file, const std::string& path);

// Loads a ".common" file into the list from position `index` on, making the
// list long enough for all of its records, which are taken as far as they
// read. Returns how many it held, or -1 for a missing file, a foreign magic,
// a negative index or a count the file cannot hold (the list is then left
// as it was).
int LoadCommonEventFile(const std::string& path, std::int32_t index);
int LoadCommonEventFileFromBytes(const std::vector<std::uint8_t>& file, std::int32_t index);

}  // namespace GameRuntime
