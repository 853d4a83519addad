// The party's section of save data: the leader's record, the five
// followers' records, the lockstep and step flags, the step queue and the
// pixel history (the latter from save version 138 on).
#include <algorithm>
#include <cstddef>

#include "Runtime/Map/Party.h"
#include "Runtime/Shell/SaveDataCursor.h"

namespace GameRuntime {

namespace {

constexpr std::int32_t kFirstWithPixelHistory = 138;

// A stored count is damage when negative or when its items cannot fit in
// what remains.
bool CountFits(SaveDataCursor& cursor, std::int32_t count, std::size_t itemBytes) {
  if (count < 0 || static_cast<std::size_t>(count) > cursor.Remaining() / itemBytes) {
    cursor.SetShortData();
    return false;
  }
  return true;
}

}  // namespace

bool Game_Player::WriteSave(SaveDataCursor& cursor) const {
  Game_Character::WriteSave(cursor);
  // Always five records, whatever the list holds.
  cursor.PutInt32(kFollowerCount);
  const Game_Character spare;
  for (std::size_t n = 0; n < static_cast<std::size_t>(kFollowerCount); ++n)
    (n < followers.size() ? followers[n] : spare).WriteSave(cursor);
  cursor.PutByte(lockstep ? 1 : 0);
  cursor.PutByte(stepQueued ? 1 : 0);
  cursor.PutInt32(static_cast<std::int32_t>(stepQueue.size()));
  for (std::int32_t dir : stepQueue) cursor.PutInt32(dir);
  const std::size_t pairs = std::min(pixelHistoryX.size(), pixelHistoryY.size());
  cursor.PutInt32(static_cast<std::int32_t>(pairs));
  for (std::size_t i = 0; i < pairs; ++i) {
    cursor.PutInt32(pixelHistoryX[i]);
    cursor.PutInt32(pixelHistoryY[i]);
  }
  return true;
}

bool Game_Player::ReadSave(SaveDataCursor& cursor) {
  if (!Game_Character::ReadSave(cursor)) return false;
  std::int32_t count = 0;
  if (!cursor.GetInt32(count)) return false;
  // The party always has five followers; another count is damage, not a
  // reason to change the party's size.
  if (count != kFollowerCount) {
    cursor.SetShortData();
    return false;
  }
  followers.resize(kFollowerCount);
  for (Game_Character& follower : followers)
    if (!follower.ReadSave(cursor)) return false;

  std::uint8_t lockstepByte = 0;
  std::uint8_t stepQueuedByte = 0;
  if (!cursor.GetByte(lockstepByte) || !cursor.GetByte(stepQueuedByte)) return false;
  lockstep = lockstepByte != 0;
  stepQueued = stepQueuedByte != 0;

  if (!cursor.GetInt32(count) || !CountFits(cursor, count, 4)) return false;
  stepQueue.assign(static_cast<std::size_t>(count), 0);
  for (std::int32_t& dir : stepQueue)
    if (!cursor.GetInt32(dir)) return false;

  if (cursor.formatVersion < kFirstWithPixelHistory) return true;
  if (!cursor.GetInt32(count) || !CountFits(cursor, count, 8)) return false;
  pixelHistoryX.assign(static_cast<std::size_t>(count), 0);
  pixelHistoryY.assign(static_cast<std::size_t>(count), 0);
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i)
    if (!cursor.GetInt32(pixelHistoryX[i]) || !cursor.GetInt32(pixelHistoryY[i])) return false;
  return true;
}

}  // namespace GameRuntime
