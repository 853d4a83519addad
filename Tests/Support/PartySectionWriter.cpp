/*
 * Serialises the party description in stored order, using the character record writer for the
 * leader and the followers. Overridden counts change the stored number, not the elements that
 * follow.
 */
#include "Support/PartySectionWriter.h"

namespace testsupport {

std::vector<std::uint8_t> WritePartySection(const PartySectionSpec& s, std::int32_t version) {
  ByteWriter out;
  out.Bytes(WriteCharacterRecord(s.leader, version));
  out.I32(s.followerCount.value_or(static_cast<std::int32_t>(s.followers.size())));
  for (const CharacterRecordSpec& follower : s.followers) out.Bytes(WriteCharacterRecord(follower, version));
  out.U8(s.lockstep).U8(s.stepQueued);
  out.I32(s.stepQueueCount.value_or(static_cast<std::int32_t>(s.stepQueue.size())));
  for (std::int32_t dir : s.stepQueue) out.I32(dir);
  // Before 138 the section ends with the step queue, and the pixel history and its count are
  // ignored.
  if (version < 138) return out.Data();
  out.I32(s.pixelCount.value_or(static_cast<std::int32_t>(s.pixelHistory.size())));
  for (const auto& [x, y] : s.pixelHistory) out.I32(x).I32(y);
  return out.Data();
}

}  // namespace testsupport
