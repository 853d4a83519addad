/*
 * Turns stored event pages into objects, and moves routes both into and out of save data.
 * EventPage::Read drives the data-file side: it reads the page's own route, then its commands,
 * each of which may carry a further route made of steps. A single cursor is handed down through
 * these calls, so the order of the reads is the file layout and can't be rearranged. Data-file
 * reads return plain values and damage is asked of the cursor after a group of them, while save
 * reads report failure one by one. Counts are checked against the remaining data before the lists
 * of arguments, steps, strings or commands are sized.
 */
#include "Runtime/Data/EventData.h"

#include <cstring>

#include "Runtime/Data/DataFile.h"
#include "Runtime/Shell/SaveDataCursor.h"

namespace GameRuntime {

namespace {

// File order of the six route options.
constexpr int kOptionOrder[6] = {1, 2, 3, 0, 4, 5};
// Smallest stored step: code, argument count and text length bytes.
constexpr std::size_t kMinStepBytes = 3;
// Smallest stored command: argument count, indent, string count, route flag.
constexpr std::size_t kMinCommandBytes = 4;

// Cuts at the first zero, so the bytes 'a', 'b', 0, 'c' give "ab"; with no zero the whole buffer
// is the text.
std::string TextUpToZero(const std::vector<char>& bytes) {
  if (bytes.empty()) return {};
  const std::size_t length = ::strnlen(bytes.data(), bytes.size());
  return std::string(bytes.data(), length);
}

}  // namespace

bool MoveRouteStep::Read(DataFileCursor& cursor) {
  code = cursor.ReadByte();
  const std::uint8_t argCount = cursor.ReadByte();
  if (!cursor.CountFits(argCount, 4)) return false;
  args.resize(argCount);
  for (std::int32_t& arg : args) arg = cursor.ReadInt32();
  const std::uint8_t textLength = cursor.ReadByte();
  std::vector<char> bytes(textLength);
  if (!cursor.ReadBytes(bytes.data(), bytes.size())) return false;
  text = TextUpToZero(bytes);
  return !cursor.Damaged();
}

// Same layout as Read, but a count too large for the remaining bytes is flagged on the cursor as
// short data: 3 arguments need 12 bytes.
bool MoveRouteStep::ReadSave(SaveDataCursor& cursor) {
  std::uint8_t argCount = 0;
  if (!cursor.ReadUInt8(code) || !cursor.ReadUInt8(argCount)) return false;
  if (static_cast<std::size_t>(argCount) * 4 > cursor.Remaining()) {
    cursor.SetShortData();
    return false;
  }
  args.resize(argCount);
  for (std::int32_t& arg : args)
    if (!cursor.ReadInt32(arg)) return false;
  std::uint8_t textLength = 0;
  if (!cursor.ReadUInt8(textLength)) return false;
  std::vector<char> bytes(textLength);
  if (!cursor.ReadBytes(bytes.data(), bytes.size())) return false;
  text = TextUpToZero(bytes);
  return true;
}

bool MoveRoute::Read(DataFileCursor& cursor) {
  // The first stored byte lands in options[1] and the fourth in options[0].
  for (int index : kOptionOrder) options[index] = cursor.ReadByte();
  const std::int32_t count = cursor.ReadInt32();
  if (cursor.Damaged()) return false;
  if (count < 0 || count > kMaxSteps) return false;
  if (!cursor.CountFits(count, kMinStepBytes)) return false;
  steps.resize(static_cast<std::size_t>(count));
  for (MoveRouteStep& step : steps)
    if (!step.Read(cursor)) return false;
  return true;
}

bool MoveRoute::ReadSave(SaveDataCursor& cursor) {
  std::uint8_t read[6] = {};
  for (int i = 0; i < 6; ++i)
    if (!cursor.ReadUInt8(read[i])) return false;
  // Assigned only once all six bytes are in, so short data leaves the options as they were.
  for (int i = 0; i < 6; ++i) options[kOptionOrder[i]] = read[i];
  std::int32_t count = 0;
  if (!cursor.ReadInt32(count)) return false;
  // Must come before the cast below, where a negative count would turn into a huge size.
  if (count < 0 || count > kMaxSteps) return false;
  if (static_cast<std::size_t>(count) * kMinStepBytes > cursor.Remaining()) {
    cursor.SetShortData();
    return false;
  }
  steps.resize(static_cast<std::size_t>(count));
  for (MoveRouteStep& step : steps)
    if (!step.ReadSave(cursor)) return false;
  return true;
}

// Mirrors ReadSave field by field; a change to one needs the same change in the other.
bool MoveRoute::WriteSave(SaveDataCursor& cursor) const {
  for (int index : kOptionOrder) cursor.WriteInt8(static_cast<std::int8_t>(options[index]));
  cursor.WriteInt32(static_cast<std::int32_t>(steps.size()));
  for (const MoveRouteStep& step : steps) {
    cursor.WriteInt8(static_cast<std::int8_t>(step.code));
    const auto argCount = static_cast<std::uint8_t>(step.args.size());
    cursor.WriteInt8(static_cast<std::int8_t>(argCount));
    // Bounded by the stored byte, not by args.size(), so the count and the values that follow it
    // agree.
    for (std::size_t i = 0; i < argCount; ++i) cursor.WriteInt32(step.args[i]);
    // The length byte counts the zero; a text of 255 bytes or more wraps.
    const auto textLength = static_cast<std::uint8_t>(step.text.size() + 1);
    cursor.WriteInt8(static_cast<std::int8_t>(textLength));
    const std::size_t stored = std::min<std::size_t>(textLength, step.text.size() + 1);
    // With a 300-byte text the length byte is 301 - 256 = 45, and 45 bytes follow without a zero;
    // the reader then takes all 45.
    cursor.WriteBytes(step.text.c_str(), stored);
  }
  return true;
}

bool EventCommand::Read(DataFileCursor& cursor) {
  // The count is a signed byte: 128 to 255 come out negative and mark the data as damaged.
  const auto argCount = static_cast<std::int8_t>(cursor.ReadByte());
  if (argCount < 0) cursor.MarkDamaged();
  if (cursor.Damaged() || !cursor.CountFits(argCount, 4)) return false;
  args.resize(static_cast<std::size_t>(argCount));
  for (std::int32_t& arg : args) arg = cursor.ReadInt32();
  indent = static_cast<std::int8_t>(cursor.ReadByte());
  const auto stringCount = static_cast<std::int8_t>(cursor.ReadByte());
  if (stringCount < 0) cursor.MarkDamaged();
  if (cursor.Damaged() || !cursor.CountFits(stringCount, 4)) return false;
  strings.resize(static_cast<std::size_t>(stringCount));
  for (std::string& text : strings) text = cursor.ReadString();
  const auto routeFlag = static_cast<std::int8_t>(cursor.ReadByte());
  if (routeFlag >= 1) {
    route.assign(1, MoveRoute{});
    route[0].Read(cursor);
  }
  return !cursor.Damaged();
}

EventPage::EventPage() : commands(1), options(3, 0) {
  // In memory order, not file order; stored, these would be 3, 3, 3, 0, 3, 2.
  const std::uint8_t defaults[6] = {0, 3, 3, 3, 3, 2};
  std::memcpy(route.options, defaults, sizeof defaults);
}

bool EventPage::Read(DataFileCursor& cursor) {
  // Until the commands are read the list is the end marker alone.
  commands.assign(1, EventCommand{});
  // Relies on a new EventCommand having at least one argument.
  commands[0].args[0] = -1;
  cursor.SkipBytes(1);
  graphicNumber = cursor.ReadInt32();
  graphicFile = cursor.ReadString();
  direction = cursor.ReadByte();
  pattern = cursor.ReadByte();
  displayByte3 = cursor.ReadByte();
  displayByte4 = cursor.ReadByte();
  startTrigger = cursor.ReadByte();
  // Conditions are stored by column: every flag byte, then every left value, then every right
  // value.
  for (PageCondition& condition : conditions) condition.flags = cursor.ReadByte();
  for (PageCondition& condition : conditions) condition.left = cursor.ReadInt32();
  for (PageCondition& condition : conditions) condition.right = cursor.ReadInt32();
  route.Read(cursor);
  if (cursor.Damaged()) return false;

  // Keeps the count as stored, even when negative; the list itself then holds just the end marker.
  commandCount = cursor.ReadInt32();
  const std::int32_t toRead = commandCount > 0 ? commandCount : 0;
  if (!cursor.CountFits(toRead, kMinCommandBytes)) return false;
  // Cleared only after the size check, so a count that doesn't fit leaves the lone end marker in
  // place.
  commands.clear();
  commands.reserve(static_cast<std::size_t>(toRead));
  bool readAll = true;
  for (std::int32_t i = 0; i < toRead && readAll; ++i) {
    commands.emplace_back();
    // A command that fails to read stays as the last entry and becomes the end marker below.
    readAll = commands.back().Read(cursor);
  }
  // The list ends with the end marker even when the file is damaged, so no
  // one can run past it.
  if (commands.empty()) commands.emplace_back();
  if (commands.back().args.empty()) commands.back().args.resize(1);
  // Overwrites whatever the last command held: of 3 stored commands, the third becomes the marker.
  commands.back().args[0] = -1;
  if (!readAll) return false;

  const std::int32_t optionCount = cursor.ReadInt32();
  const std::int32_t optionsToRead = optionCount > 0 ? optionCount : 0;
  if (!cursor.CountFits(optionsToRead, 1)) return false;
  // Grows but never shrinks, so the three entries made by the constructor remain when fewer are
  // stored.
  if (static_cast<std::size_t>(optionsToRead) > options.size())
    options.resize(static_cast<std::size_t>(optionsToRead), 0);
  for (std::int32_t i = 0; i < optionsToRead; ++i) options[static_cast<std::size_t>(i)] = cursor.ReadByte();
  cursor.SkipBytes(1);
  return !cursor.Damaged();
}

}  // namespace GameRuntime
