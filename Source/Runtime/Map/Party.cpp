// The leader's input and movement steps, the followers' trail and the
// leader's start triggers.
#include "Runtime/Map/Party.h"

#include <algorithm>

#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/GameInput.h"

namespace GameRuntime {

namespace {

bool MainInterpreterRunning() { return !LiveSystemState().mainInterpreter.IsIdle(); }

// The low byte of an extra image number as the option byte keeps it.
std::uint8_t LowByte(std::int32_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

// The image number lives in byte 0 of the page options. A character that was never given options
// has an empty list, so one byte is made first; without it the write would fall outside the list.
void SetImageOption(Game_Character& character, std::uint8_t value) {
  if (character.pageOptions.empty()) character.pageOptions.resize(1);
  character.pageOptions[0] = value;
}

// Both ends count as inside, so a range whose two ends are equal matches exactly one half cell.
bool InRange(std::int32_t low, std::int32_t value, std::int32_t high) { return low <= value && value <= high; }

bool IsJumping(const Game_Character& character) { return character.jumpRemaining >= 1; }

// The followers' spacing, in steps of the trail. A spacing below 1 would
// put every follower on the leader's heels and empty the pixel trail each
// frame before any follower reads it; it counts as 1 for step and pixel
// moves alike.
std::int32_t FollowerSpacing() {
  // The cast keeps the low 16 bits as a signed number before the floor applies, so a value of
  // 40000 reads as -25536 and counts as 1.
  return std::max<std::int32_t>(1, static_cast<std::int16_t>(LiveSystemState().values[kEvFollowerSpacing]));
}

}  // namespace

// ---- The leader ----

Game_Player::Game_Player() {
  ApplyChipSettings();
  graphicFile.clear();
  isLeader = true;
  slideOnBlock = true;
  SetImageOption(*this, LowByte(LiveSystemState().leaderImageNumber));
  appliedOption = -1;
  stepQueued = false;
  moveRoute.steps.clear();
  characterId = kLeaderCharacterId;
  followers.resize(kFollowerCount);
  for (std::int32_t n = 0; n < kFollowerCount; ++n) {
    Game_Character& follower = followers[static_cast<std::size_t>(n)];
    follower.passThrough = true;
    follower.isFollower = true;
    // Ids run downward from -3: the first follower is -3, the second -4.
    follower.characterId = -3 - n;
  }
}

// The newest step goes to the front, so index k holds the step taken k steps ago. Nothing is
// trimmed here; UpdateFollowers replays the step, drops the oldest entry and clears `stepQueued`.
// In lockstep only the latest direction is kept, since the followers then copy it directly.
void Game_Player::PushStepDirection(std::int32_t dir) {
  if (lockstep) {
    lockstepDirection = dir;
  } else {
    stepQueue.insert(stepQueue.begin(), dir);
  }
  stepQueued = true;
}

// Asks every event that overlaps the leader's own place and whose trigger is enabled to start, and
// does not stop at the first one. The mask is indexed by trigger number 0 to 4. The result tells
// whether at least one event accepted.
bool Game_Player::CheckTouchRange(const TriggerMask& enabled) {
  if (MainInterpreterRunning()) return false;
  const std::int32_t t = tall ? 1 : 0;
  bool started = false;
  for (Game_Event& event : CurrentMap().events) {
    if (event.trigger < 0 || event.trigger > 4 || !enabled[static_cast<std::size_t>(event.trigger)]) continue;
    const std::int32_t rx = event.ReachX();
    const std::int32_t ry = event.ReachY();
    const std::int32_t below = event.tall ? 1 : 0;
    // A tall leader also covers the half cell above, a tall event the one above itself. With halfY
    // 10, no reach and only the leader tall, event rows 9 and 10 match; with only the event tall,
    // rows 10 and 11.
    if (!InRange(halfY - ry - t, event.halfY, halfY + ry + below)) continue;
    // Event touch also counts one half cell to either side: at halfX 10 without reach, columns 9
    // to 11 match, while the other triggers need column 10 itself.
    const std::int32_t wide = event.trigger == kTriggerEventTouch ? 1 : 0;
    if (!InRange(halfX - rx - wide, event.halfX, halfX + rx + wide)) continue;
    if (IsJumping(event)) continue;
    if (event.RequestStart()) started = true;
  }
  return started;
}

// Looks for one event in front of the leader, first on the cell one step ahead and then, if
// nothing stood there and a counter is near, one whole tile further on. At most one event is asked
// to start.
bool Game_Player::CheckActionTrigger(const TriggerMask& enabled) {
  if (MainInterpreterRunning()) return false;
  const Game_Map& map = CurrentMap();
  const std::int32_t facing = direction;
  const std::int32_t s = stepSize;
  std::int32_t c = halfX + s * DirectionDelta(facing).x;
  std::int32_t dv = 0;
  if (facing >= 1 && facing <= 3) dv = s;
  // Upward, a tall leader looks two half cells ahead whatever the step size.
  if (facing >= 7 && facing <= 9) dv = tall ? -2 : -s;
  std::int32_t d = halfY + dv;
  // With a pixel offset the leader reaches past its half cell to the right, so the cell ahead on
  // the left is one nearer: at halfX 10 with step size 1, facing 4 gives 9, and 10 with an offset.
  // The next line does the same for rows.
  if ((facing == 1 || facing == 4 || facing == 7) && subOffsetX >= 1) ++c;
  if (facing >= 7 && facing <= 9 && subOffsetY > 0) ++d;
  const std::int32_t spanX = 2 * map.width;
  const std::int32_t spanY = 2 * map.height;
  if (map.loopX) {
    if (c >= spanX - 1) c = c + 1 - spanX;
    if (c < 0) c += spanX;
  }
  if (map.loopY) {
    if (d >= spanY - 1) d = d + 1 - spanY;
    if (d < 0) d += spanY;
  }

  const bool sideways = facing == 4 || facing == 6;
  const std::int32_t u = (facing >= 4 && facing <= 6 && tall) ? 1 : 0;
  // An offset across the facing direction makes the leader straddle two half cells, so the search
  // grows by one half cell downward here and to the right in the next line.
  const std::int32_t e = sideways && subOffsetY > 0 ? 1 : 0;
  const std::int32_t f = (facing == 2 || facing == 8) && subOffsetX > 0 ? 1 : 0;
  // The first enabled event that stands (with its reach) on the cell and
  // cannot be walked onto starts.
  auto firstAt = [&](std::int32_t cx, std::int32_t cy, std::int32_t up, std::int32_t down, std::int32_t right) {
    for (Game_Event& event : CurrentMap().events) {
      if (event.trigger < 0 || event.trigger > 4 || !enabled[static_cast<std::size_t>(event.trigger)]) continue;
      const std::int32_t rx = event.ReachX();
      const std::int32_t ry = event.ReachY();
      const std::int32_t below = event.tall ? 1 : 0;
      if (!InRange(cy - ry - up, event.halfY, cy + ry + below + down)) continue;
      if (!InRange(cx - rx - 1, event.halfX, cx + rx + 1 + right)) continue;
      if (IsJumping(event) || event.CanBeWalkedOnto()) continue;
      // The answer is not looked at: an event that matches ends the search even if it refuses to
      // start, and the counter is then not tried either.
      event.RequestStart();
      return true;
    }
    return false;
  };
  if (firstAt(c, d, u, e, f)) return true;

  if (!map.IsCounterNear(c, d)) return false;
  // Two half cells make one tile. Facing 6 from halfX 10 with step size 2, the near cell is 12 and
  // the cell behind the counter 14.
  if (facing == 3 || facing == 6 || facing == 9) c += 2;
  if (facing == 1 || facing == 4 || facing == 7) c -= 2;
  std::int32_t w = d;
  if (facing >= 1 && facing <= 3) w = d + 2;
  if (facing >= 7 && facing <= 9) w = d - 2;
  return firstAt(c, w, 0, 0, 0);
}

// Tests the cell the leader is about to enter, for the two touch triggers only. Events that can be
// walked onto are passed over here and left to CheckTouchRange, which has no such test. `dir` only
// widens the range for a pixel offset; 0 leaves it as it is.
bool Game_Player::CheckTouchAt(std::int32_t hx, std::int32_t hy, std::int32_t dir) {
  if (MainInterpreterRunning()) return false;
  const std::int32_t t = tall ? 1 : 0;
  const std::int32_t down = (dir == 4 || dir == 6) && subOffsetY > 0 ? 1 : 0;
  const std::int32_t right = (dir == 2 || dir == 8) && subOffsetX > 0 ? 1 : 0;
  bool started = false;
  for (Game_Event& event : CurrentMap().events) {
    if (event.trigger != kTriggerLeaderTouch && event.trigger != kTriggerEventTouch) continue;
    const std::int32_t rx = event.ReachX();
    const std::int32_t ry = event.ReachY();
    const std::int32_t below = event.tall ? 1 : 0;
    if (!InRange(hy - ry - t, event.halfY, hy + ry + below + down)) continue;
    if (!InRange(hx - rx - 1, event.halfX, hx + rx + 1 + right)) continue;
    if (IsJumping(event) || event.CanBeWalkedOnto()) continue;
    if (event.RequestStart()) started = true;
  }
  return started;
}

// ---- The followers and the frame's steps ----

Game_Character* Game_Player::Member(std::int32_t member) {
  // Member 0 is the leader and 1 the first follower; a number outside the party gives null, which
  // the caller must check. The pointer leads into `followers` and holds only while that list is
  // not resized.
  if (member == 0) return this;
  if (member < 0 || static_cast<std::size_t>(member) > followers.size()) return nullptr;
  return &followers[static_cast<std::size_t>(member) - 1];
}

void Game_Player::GatherFollowers() {
  for (Game_Character& follower : followers) {
    follower.halfX = halfX;
    follower.halfY = halfY;
    follower.preciseX = preciseX;
    follower.preciseY = preciseY;
    follower.subOffsetX = subOffsetX;
    follower.subOffsetY = subOffsetY;
  }
  // Direction 0 means no step, so the followers stay put until the leader's new steps reach their
  // index. With spacing 1 the first follower reads index 1 and makes the leader's first step when
  // the leader takes the second.
  stepQueue.assign(kStepQueueLength, 0);
  pixelHistoryX.clear();
  pixelHistoryY.clear();
}

bool Game_Player::InputAllowed() {
  if (UpdateMovingFlag() || MainInterpreterRunning() || forcedRoute) return false;
  const Game_RunState& run = RunState();
  if (run.windowOpen != 0) return false;
  const std::uint8_t* waits = run.interpreterFlags;
  // Flag 0 holds the leader only together with flag 1 or flag 2; alone it still lets input
  // through.
  return waits[0] == 0 || (waits[1] == 0 && waits[2] == 0);
}

void Game_Player::InputMove() {
  const Game_InputState& input = InputState();
  const std::int32_t ways = GameBasicSettings().ByteAt(BasicSettings::kMoveDirections);
  std::int32_t wanted = 0;
  if (ways == 8) {
    wanted = input.dir8;
  } else if (ways == 4) {
    wanted = input.dir4;
  } else {
    return;
  }
  auto enabled = [&input](std::int32_t dir) {
    switch (dir) {
      case 2: return input.playerDownEnabled != 0;
      case 4: return input.playerLeftEnabled != 0;
      case 6: return input.playerRightEnabled != 0;
      case 8: return input.playerUpEnabled != 0;
      default: return false;
    }
  };
  // A touch test at the cell one step ahead, then the step.
  auto step = [this](std::int32_t dir) {
    const DirectionStep delta = DirectionDelta(dir);
    // The test comes before the step because the step may change halfX and halfY, from which the
    // cell ahead is worked out.
    CheckTouchAt(halfX + stepSize * delta.x, halfY + stepSize * delta.y, 0);
    MoveInDirection(dir, !directionFix);
  };
  // A diagonal needs both of its directions enabled; with one disabled the leader slides along the
  // other. Wanted 7 with up disabled becomes a step to 4.
  if (wanted == 1 || wanted == 3 || wanted == 7 || wanted == 9) {
    const std::int32_t vertical = wanted <= 3 ? 2 : 8;
    const std::int32_t horizontal = (wanted == 1 || wanted == 7) ? 4 : 6;
    const bool v = enabled(vertical);
    const bool h = enabled(horizontal);
    if (v && h) {
      step(wanted);
    } else if (h) {
      step(horizontal);
    } else if (v) {
      step(vertical);
    }
  } else if (enabled(wanted)) {
    step(wanted);
  }
}

void WrapIntoLoopingMap(Game_Character& character, bool scroll) {
  Game_Map& map = CurrentMap();
  const std::int32_t tile = MapChipSize();
  auto wrap = [&](bool loop, std::int32_t& half, std::int32_t& precise, std::int32_t& scrollValue, std::int32_t size) {
    const std::int32_t span = 2 * size;
    if (!loop || span <= 0 || (half >= 0 && half < span)) return;
    // Wrapping waits until the drawn position has reached the half cell; earlier, the rest of the
    // glide would be lost.
    if (precise != QuarterOfHalfTile(half, tile)) return;  // still gliding
    if (scroll) {
      WrapOntoLoopingSpan(half, precise, &scrollValue, size, tile);
    } else {
      // Adding the span makes a negative remainder positive: on a map 20 tiles wide, -1 becomes
      // 39. The drawn position follows at `tile * 2` units for each half cell, so 39 with 16-pixel
      // tiles gives 1248.
      half = static_cast<std::int32_t>((half % span + span) % span);
      precise = half * tile * 2;
    }
  };
  wrap(map.loopX, character.halfX, character.preciseX, map.scrollX, map.width);
  wrap(map.loopY, character.halfY, character.preciseY, map.scrollY, map.height);
}

void Game_Player::MovementStep(bool movingAtStart, std::int32_t startX, std::int32_t startY) {
  const Game_SystemState& state = LiveSystemState();
  if (state.leaderImageNumber != appliedOption) SetImageOption(*this, LowByte(state.leaderImageNumber));

  const std::int32_t beforeX = preciseX;
  const std::int32_t beforeY = preciseY;
  // `stepped` stays set over the updates of a glide until the touch test below uses it, so an
  // arrival is noticed even when the step began several updates earlier.
  if (halfX != startX || halfY != startY) stepped = true;
  UpdateMovement();

  if (pixelDeltaX != 0 || pixelDeltaY != 0) {
    pixelHistoryX.insert(pixelHistoryX.begin(), pixelDeltaX);
    pixelHistoryY.insert(pixelHistoryY.begin(), pixelDeltaY);
    pixelHistoryPushed = true;
  } else {
    pixelHistoryPushed = false;
  }

  // Both trails must hold this update's movement by now, as the followers read them and the call
  // clears the two flags.
  UpdateFollowers();

  // The view moves by the distance covered and must do so before the wrap, which can change the
  // drawn position by a whole map width.
  if (state.viewHold == 0) FollowWithView(preciseX - beforeX, preciseY - beforeY);
  WrapIntoLoopingMap(*this, state.viewHold == 0);

  // The leader's own route waits for a rest that grows with the square of the frequency value: 3
  // needs more than 180 idle frames. A forced route, below, needs neither the rest nor an idle
  // interpreter.
  if ((state.eventMovement != 0 || !MainInterpreterRunning()) &&
      idleFrames > 20 * moveFrequency * moveFrequency && moveType == 1) {
    RunMoveRoute();
  }
  if (forcedRoute) RunMoveRoute();

  const std::int32_t dx = pixelRequestX;
  const std::int32_t dy = pixelRequestY;
  if (dx != 0 || dy != 0) {
    const std::int32_t x = halfX;
    const std::int32_t y = halfY;
    const std::int32_t rx = subOffsetX >= 1 ? 1 : 0;
    const std::int32_t ry = subOffsetY >= 1 ? 1 : 0;
    // To the left, an offset means the half cell itself is still to be entered: from x 10 the
    // target is 9 without an offset and 10 with one.
    const std::int32_t tx = dx >= 1 ? x + 1 : (dx <= -1 ? x + rx - 1 : x);
    const std::int32_t ty = dy >= 1 ? y + 1 : (dy <= -1 ? y + ry - 1 : y);
    static constexpr std::int32_t kDirections[3][3] = {{7, 8, 9}, {4, 5, 6}, {1, 2, 3}};
    const std::int32_t dir = kDirections[dy >= 1 ? 2 : (dy <= -1 ? 0 : 1)][dx >= 1 ? 2 : (dx <= -1 ? 0 : 1)];
    CheckTouchAt(tx, ty, dir);
    FaceVector(dx, dy);
  }

  if (!UpdateMovingFlag() || crossedCell != 0) {
    // Trigger 3 is tested only on arrival or when a cell was crossed, so an event under a resting
    // leader is not started again each update. Trigger 4 is tested at rest too.
    if (movingAtStart || stepped || crossedCell != 0) {
      stepped = false;
      CheckTouchRange({false, false, false, true, true});
    } else {
      CheckTouchRange({false, false, false, false, true});
    }
  }

  // These values last for one update and are cleared last, because the steps above still read
  // them.
  preciseActive = 0;
  crossedCell = 0;
  pixelRequestX = pixelRequestY = 0;
  pixelDeltaX = pixelDeltaY = 0;
}

// The start position is taken before input, so that MovementStep sees a step begun by this very
// input.
void Game_Player::Update(std::int32_t inputStep, std::int32_t moveStep) {
  const bool movingAtStart = UpdateMovingFlag();
  const std::int32_t startX = halfX;
  const std::int32_t startY = halfY;
  if (inputStep == 1 && InputAllowed()) InputMove();
  if (moveStep == 1) MovementStep(movingAtStart, startX, startY);
  // Asked again, since the movement may have left the leader gliding or an event running, and the
  // confirm key must then do nothing.
  if (inputStep == 1 && InputAllowed()) {
    const Game_InputState& input = InputState();
    if (input.playerConfirmEnabled != 0 && input.confirmPressed != 0) {
      const TriggerMask confirmOnly{true, false, false, false, false};
      CheckTouchRange(confirmOnly);
      CheckActionTrigger(confirmOnly);
    }
  }
}

void Game_Player::UpdateFollowers() {
  const Game_SystemState& state = LiveSystemState();
  const bool shown = state.followersShown != 0;
  const std::int32_t spacing = FollowerSpacing();
  for (std::size_t n = 0; n < followers.size(); ++n) {
    Game_Character& follower = followers[n];
    const std::int32_t i = static_cast<std::int32_t>(n) + 1;
    if (shown) follower.moveSpeed = moveSpeed;

    const std::int32_t image = n < state.followerImageNumbers.size() ? state.followerImageNumbers[n] : -1;
    if (image == -1) {
      SetImageOption(follower, LowByte(state.leaderImageNumber));
    } else {
      // Below -1 gives 255; other numbers keep their low byte, so 300 becomes 44.
      SetImageOption(follower, image < -1 ? 255 : LowByte(image));
    }

    if (shown && stepQueued) {
      std::int32_t dir = 0;
      if (lockstep) {
        dir = lockstepDirection;
      } else {
        // With spacing 2 the third follower reads index 6, the step the leader took six steps ago.
        const std::size_t index = static_cast<std::size_t>(i) * static_cast<std::size_t>(spacing);
        if (index < stepQueue.size()) dir = stepQueue[index];
      }
      if (dir >= 1 && dir <= 9 && dir != 5) follower.MoveInDirection(dir, true);
    }

    if (shown && pixelHistoryPushed) {
      std::int32_t dx = 0;
      std::int32_t dy = 0;
      const std::size_t size = std::min(pixelHistoryX.size(), pixelHistoryY.size());
      if (lockstep) {
        if (size >= 2) {
          dx = pixelHistoryX[0];
          dy = pixelHistoryY[0];
        }
      } else {
        // The pixel trail uses three entries for each unit of spacing: with spacing 1 the second
        // follower reads index 6. Until the trail is that long, the follower gets no pixel
        // movement.
        const std::size_t index = static_cast<std::size_t>(i) * static_cast<std::size_t>(spacing * 3);
        if (index < size) {
          dx = pixelHistoryX[index];
          dy = pixelHistoryY[index];
        }
      }
      follower.MovePrecise(dx, dy);
      follower.FaceVector(dx, dy);
    }

    follower.UpdateMovement();
    WrapIntoLoopingMap(follower, false);
  }

  // A trail never gathered stays empty. A gathered one is kept as long as
  // the last follower reads back: a gathering gives 100 steps, and a
  // spacing wider than a fifth of that lets the trail grow by the steps
  // taken until it reaches the last follower's.
  const std::size_t trail = std::max(kStepQueueLength, followers.size() * static_cast<std::size_t>(spacing));
  if (stepQueued && !lockstep && (stepQueue.size() == 1 || stepQueue.size() > trail)) stepQueue.pop_back();
  if (pixelHistoryPushed && !lockstep &&
      pixelHistoryX.size() > static_cast<std::size_t>(spacing * 18)) {
    pixelHistoryX.pop_back();
    if (!pixelHistoryY.empty()) pixelHistoryY.pop_back();
  }
  // Cleared so that one step of the leader is replayed once, not again in the next update.
  stepQueued = false;
  pixelHistoryPushed = false;
}

// Made at first use: characters read the basic settings when they are built.
Game_Player& GameParty() {
  static Game_Player party;
  return party;
}

}  // namespace GameRuntime
