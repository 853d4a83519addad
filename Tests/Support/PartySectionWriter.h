// Builds the party's section of save data for tests, from the format
// description, in the layout of a given save version.
//
// Layout: the leader's character record; int32 follower count, then that
// many follower records; byte lockstep; byte step recorded; int32 count and
// that many int32 step directions (newest first); from version 138 int32
// count n and n pairs of int32 (x, y) pixel moves (newest first).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "Support/CharacterRecordWriter.h"

namespace testsupport {

struct PartySectionSpec {
  CharacterRecordSpec leader;
  std::vector<CharacterRecordSpec> followers = std::vector<CharacterRecordSpec>(5);
  std::uint8_t lockstep = 0, stepQueued = 0;
  std::vector<std::int32_t> stepQueue;
  std::vector<std::pair<std::int32_t, std::int32_t>> pixelHistory;
  // Stored counts other than the real ones.
  std::optional<std::int32_t> followerCount, stepQueueCount, pixelCount;
};

std::vector<std::uint8_t> WritePartySection(const PartySectionSpec& described, std::int32_t version);

}  // namespace testsupport
