// Writes common events for tests: single records with any number of their
// four extension blocks, "BasicData/CommonEvent.dat" bodies and exported
// ".common" files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Support/DataFileWriter.h"
#include "Support/EventWriter.h"

namespace testsupport {

struct CommonEventSpec {
  std::uint8_t startMarker = 0x01;
  std::int32_t number = 0;
  std::uint8_t trigger = 0x20;
  std::int32_t conditionVariable = 2000000;
  std::int32_t conditionValue = 0;
  std::uint8_t option1 = 0;
  std::uint8_t option2 = 0;
  std::string name;  // stored bytes
  std::vector<CommandSpec> commands{CommandSpec{}};
  std::vector<std::uint8_t> dataBytes;
  std::string note;  // written when there is at least one data byte

  // How many extension blocks follow (0 to 4); the version markers follow
  // from it: 0x8E alone, or 0x8F, 0x90, 0x91, 0x92 before the blocks and
  // the marker that ends the record after the last one.
  int blocks = 0;
  std::vector<std::string> extStrings;
  std::vector<std::uint8_t> extBytes;
  std::vector<std::vector<std::string>> extStringLists;
  std::vector<std::vector<std::int32_t>> extIntLists;
  std::vector<std::int32_t> extValues;
  std::int32_t ext2Value = 0;
  std::vector<std::string> ext2Strings;  // padded with empty strings to 100
  std::string ext3Text;
  std::string ext4Text;
  std::int32_t returnSlot = -1;

  // Stored values other than the real ones: the version markers by place
  // (0-4) and the command count.
  std::array<std::optional<std::uint8_t>, 5> markers;
  std::optional<std::int32_t> commandCount;
};

void WriteCommonEvent(ByteWriter& out, const CommonEventSpec& event);

struct CommonEventFileSpec {
  std::uint8_t formatByte = 0x90;
  std::vector<CommonEventSpec> events;
  std::uint8_t trailer = 0x90;
  std::optional<std::int32_t> count;  // a stored count other than the real one
};

// The body of "BasicData/CommonEvent.dat" from offset 10, ending with the
// trailer; MakeCommonEventDat adds the header (the layout is forced).
std::vector<std::uint8_t> WriteCommonEventBody(const CommonEventFileSpec& file);
std::vector<std::uint8_t> MakeCommonEventDat(const CommonEventFileSpec& file, DataFileOptions options = {});

// A ".common" file: the magic of UTF-8 or code-page strings, the count and
// the records.
std::vector<std::uint8_t> MakeCommonFile(const std::vector<CommonEventSpec>& events, bool utf8,
                                         std::optional<std::int32_t> count = std::nullopt);

}  // namespace testsupport
