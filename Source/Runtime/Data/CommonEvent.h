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
  std::string note;  // read when there is at least one data byte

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
  // The self-variable slot whose value a call returns; -1 = none.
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
// Grows the list with new records or removes records from its end, then
// numbers every record with its index.
void ResizeCommonEvents(std::int32_t count);
// Releases the whole list (program end).
void DestroyCommonEventList();
// The list back to one default record. For tests.
void CommonEvents_ResetForTests();

// Reads "BasicData/CommonEvent.dat" under the data-folder text. 1 when it
// was read, 0 otherwise: a missing file and a damaged one show their
// message boxes, a wrong format or trailer byte gives 0 silently, and a
// failed check byte renames the file and ends the program.
int LoadCommonEvents();
// The same from the file's bytes (unscrambled in place); `path` names the
// file in messages and is what a failed check renames.
int LoadCommonEventsFromBytes(std::vector<std::uint8_t>& file, const std::string& path);

// Reads the records of a ".common" file into list positions index,
// index + 1, ...; the list grows to at least index + their count. Returns
// the number of records read, or -1 when the file is missing, has another
// magic or is damaged (the list then keeps its old length).
int LoadCommonEventFile(const std::string& path, std::int32_t index);
int LoadCommonEventFileFromBytes(const std::vector<std::uint8_t>& file, std::int32_t index);
