// How a character moves on the half-tile grid: the passability of one step,
// the eight step moves with their sliding rule, the moves derived from them,
// jumps, turns, pixel moves and the per-update glide and animation.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/GameRandom.h"
#include "Runtime/Data/NumberConversion.h"
#include "Runtime/Map/Character.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/FrameTiming.h"

namespace GameRuntime {

namespace {

constexpr std::size_t kLoopedAnimation = 34;  // byte setting: patterns cycle instead of swinging
constexpr std::int32_t kEndlessShake = 100000;
constexpr std::int32_t kEvDiagonalPercentX = 129;
constexpr std::int32_t kEvDiagonalPercentY = 130;
// Data versions from which fleeing and facing away use eight directions.
constexpr std::int32_t kFirstEightWayFlee = 220;

constexpr std::int32_t kBaseThresholds[7] = {0, 6, 10, 16, 24, 60, 84};
std::int32_t g_Thresholds[7] = {0, 6, 10, 16, 24, 60, 84};
bool g_ThresholdsChecked = false;


std::int32_t FramesPerUpdate() { return std::max(1, FrameTiming().framesPerUpdate); }
std::int32_t MoveDirections() { return GameBasicSettings().ByteAt(BasicSettings::kMoveDirections); }
std::int32_t DataVersion() { return GameBasicSettings().CompatibilityVersion(); }

// The signed distance along a looping axis: the shortest of d, d - span
// and d + span, earlier ones winning ties. Worked out in 64 bits (a target
// tile doubled may lie far outside the int range) and held to
// -INT32_MAX..INT32_MAX: only its sign and size against the other axis's
// count.
std::int32_t LoopDistance(std::int64_t d, bool loop, std::int64_t span) {
  std::int64_t best = d;
  if (loop) {
    for (std::int64_t candidate : {d - span, d + span}) {
      if (std::llabs(candidate) < std::llabs(best)) best = candidate;
    }
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(best, -INT32_MAX, INT32_MAX));
}

// Whether two figures share a column: the other one's column lies within
// one cell of `tx` on either side (each figure is two cells wide).
bool ColumnMatches(std::int32_t otherX, std::int32_t tx, std::int32_t span) {
  const std::int32_t column = (otherX + span) % span;
  return column == (tx - 1 + span) % span || column == tx || column == (tx + 1) % span;
}

}  // namespace

// ---- Tables ----

std::int32_t CharacterSpeed(bool party, std::int32_t index) {
  index = std::clamp(index, 0, 6);
  return GameBasicSettings().Int16At(static_cast<std::size_t>(index * 2 + (party ? 1 : 2)));
}

std::int32_t AnimationThreshold(std::int32_t index) { return g_Thresholds[std::clamp(index, 1, 6)]; }

void Character_ResetForTests() {
  std::copy(std::begin(kBaseThresholds), std::end(kBaseThresholds), std::begin(g_Thresholds));
  g_ThresholdsChecked = false;
}

// ---- Other characters ----

const std::vector<Game_Event>& OtherCharacters::Events() { return CurrentMap().events; }
const Game_Character& OtherCharacters::Leader() { return GameParty(); }
const Game_Character* OtherCharacters::Follower(std::int32_t n) {
  std::vector<Game_Character>& followers = GameParty().followers;
  return n >= 0 && static_cast<std::size_t>(n) < followers.size() ? &followers[static_cast<std::size_t>(n)] : nullptr;
}

bool IsCellFreeOfEvents(std::int32_t hx, std::int32_t hy) {
  const Game_Map& map = CurrentMap();
  const std::int32_t spanX = 2 * map.width;
  const std::int32_t spanY = 2 * map.height;
  if (spanX <= 0 || spanY <= 0) return true;
  const Game_Character& leader = OtherCharacters::Leader();
  for (const Game_Event& event : OtherCharacters::Events()) {
    if (event.characterId == leader.characterId) continue;
    const std::int32_t column = (event.halfX + spanX) % spanX;
    const std::int32_t row = (event.halfY + spanY) % spanY;
    const bool covers = (column == (hx - 1 + spanX) % spanX || column == hx) &&
                        (row == hy % spanY || (event.tall && row == hy - 1));
    if (!covers || event.passThrough) continue;
    if (!leader.isLeader || event.HasGraphic()) return false;
  }
  return true;
}

// ---- Passability ----

bool Game_Character::CanStep(std::int32_t hx, std::int32_t hy, std::int32_t dir) const {
  if (!CanStepOnce(hx, hy, dir)) return false;
  // A tall figure stepping half tiles also sweeps the half row above.
  if (stepSize == 1 && tall) return CanStepOnce(hx, hy - 1, dir);
  return true;
}

bool Game_Character::CanStepOnce(std::int32_t hx, std::int32_t hy, std::int32_t dir) const {
  const Game_Map& map = CurrentMap();
  const std::int32_t spanX = 2 * map.width;
  const std::int32_t spanY = 2 * map.height;
  if (spanX <= 0 || spanY <= 0) return false;
  const DirectionStep delta = DirectionDelta(dir);
  std::int32_t tx = hx + stepSize * delta.x;
  std::int32_t ty = hy + stepSize * delta.y;
  if (!map.loopX) {
    if (tx < 0 || tx > spanX - 2) return false;
  } else {
    tx = ((tx % spanX) + spanX) % spanX;
  }
  if (!map.loopY) {
    if (ty < (tall ? -1 : 0) || ty > spanY - 2) return false;
  } else {
    ty = ((ty % spanY) + spanY) % spanY;
  }
  if (passThrough) return true;
  if (!map.IsPassable(hx, hy, dir, stepSize, tall) || !map.IsPassable(tx, ty, 10 - dir, stepSize, tall)) return false;

  const bool party = isLeader || isFollower;
  for (const Game_Event& event : OtherCharacters::Events()) {
    if (event.characterId == characterId) continue;
    if (!ColumnMatches(event.halfX, tx, spanX)) continue;
    // The row above the map (-1) never meets a row of the map.
    const std::int32_t row = (event.halfY + spanY) % spanY;
    const bool rowMatches = event.tall ? (row == ty % spanY || row == (ty + 1) % spanY) : row == ty % spanY;
    if (!rowMatches || event.passThrough) continue;
    // The party walks through events that show nothing.
    if (!party || event.HasGraphic()) return false;
  }

  if (!isLeader) {
    const Game_Character& leader = OtherCharacters::Leader();
    const std::int32_t row = (leader.halfY + spanY) % spanY;
    const bool rowMatches = row == ty || (leader.tall && (leader.halfY - 1 + spanY) % spanY == ty);
    // Only a figure with a graphic bumps into the leader.
    if (ColumnMatches(leader.halfX, tx, spanX) && rowMatches && !leader.passThrough && HasGraphic()) return false;
  }
  return true;
}

bool Game_Character::CanBeWalkedOnto() const {
  if (HasGraphic() && !passThrough) return false;
  const std::int32_t mode = GameBasicSettings().ByteAt(BasicSettings::kCharacterStep) + 1;
  return CurrentMap().IsPassable(halfX, halfY, 0, mode, false);
}

// ---- Step moves ----

void Game_Character::RecordLeaderStep(std::int32_t dir) {
  stepQueue.insert(stepQueue.begin(), dir);
  stepQueued = true;
}

void Game_Character::CheckOffsetX() {
  if (subOffsetX >= 1 && !CanStep(halfX, halfY, 6)) subOffsetX = 0;
}

void Game_Character::CheckOffsetY() {
  if (subOffsetY >= 1 && !CanStep(halfX, halfY, 2)) subOffsetY = 0;
}

void Game_Character::TakeStep(std::int32_t dir) {
  const DirectionStep delta = DirectionDelta(dir);
  halfX += stepSize * delta.x;
  halfY += stepSize * delta.y;
  idleFrames = 0;
  if (isLeader) RecordLeaderStep(dir);
  lastStepDirection = dir;
}

void Game_Character::MoveStraight(std::int32_t dir, bool turn) {
  BeforeStep(dir);
  if (turn && !directionFix) {
    direction = static_cast<std::int16_t>(dir);
    idleFrames = 0;
  }
  if (!CanStep(halfX, halfY, dir)) {
    // Blocked towards the cell's base: the figure settles onto it.
    if (dir == 4) subOffsetX = 0;
    if (dir == 8) subOffsetY = 0;
    return;
  }
  if (!directionFix) direction = static_cast<std::int16_t>(dir);
  TakeStep(dir);
  if (dir == 2) CheckOffsetY();
  if (dir == 6) CheckOffsetX();
}

std::int32_t Game_Character::DiagonalFacing(std::int32_t dir) const {
  if (eightDirectionChips) return dir;
  const std::int32_t vertical = dir <= 3 ? 2 : 8;
  const std::int32_t horizontal = (dir == 1 || dir == 7) ? 4 : 6;
  return direction == 10 - horizontal ? horizontal : vertical;
}

void Game_Character::MoveDiagonal(std::int32_t dir, bool turn) {
  BeforeStep(dir);
  const std::int32_t vertical = dir <= 3 ? 2 : 8;
  const std::int32_t horizontal = (dir == 1 || dir == 7) ? 4 : 6;
  const std::int32_t dv = vertical == 2 ? 1 : -1;
  const std::int32_t dh = horizontal == 6 ? 1 : -1;
  const auto facing = static_cast<std::int16_t>(DiagonalFacing(dir));
  if (turn && !directionFix) {
    direction = facing;
    idleFrames = 0;
  }
  const std::int32_t s = stepSize;
  if (CanStep(halfX, halfY, vertical) && CanStep(halfX, halfY + s * dv, horizontal) &&
      CanStep(halfX, halfY, horizontal) && CanStep(halfX + s * dh, halfY, vertical)) {
    if (!directionFix) direction = facing;
    TakeStep(dir);
    if (dir == 3 || dir == 9) CheckOffsetX();
    if (dir == 1 || dir == 3) CheckOffsetY();
    return;
  }
  if (!slideOnBlock && !slideOnApproach) return;
  // Slide along one axis: the vertical part first unless the last step was
  // already vertical.
  const std::int32_t order[3] = {vertical, horizontal, vertical};
  for (std::int32_t i = lastStepDirection == vertical ? 1 : 0; i < 3; ++i) {
    const std::int32_t part = order[i];
    if (!CanStep(halfX, halfY, part)) continue;
    if (!directionFix) direction = facing;
    TakeStep(part);
    if (part == vertical) {
      if (dir != 3) subOffsetX = 0;
      if (dir == 1 || dir == 3) CheckOffsetY();
    } else {
      if (dir != 3) subOffsetY = 0;
      if (dir == 3 || dir == 9) CheckOffsetX();
    }
    return;
  }
}

void Game_Character::MoveInDirection(std::int32_t dir, bool turn) {
  if (dir == 2 || dir == 4 || dir == 6 || dir == 8) MoveStraight(dir, turn);
  if (dir == 1 || dir == 3 || dir == 7 || dir == 9) MoveDiagonal(dir, turn);
}

// ---- Derived moves ----

void Game_Character::MoveRandom() {
  static constexpr std::int32_t kDirections[8] = {2, 4, 6, 8, 1, 3, 7, 9};
  const std::int32_t ways = MoveDirections();
  if (ways != 8 && ways != 4) return;
  const std::uint32_t r = GameRandom(kGameRandomDraw) % static_cast<std::uint32_t>(ways);
  MoveInDirection(kDirections[r], false);
}

namespace {

// dx, dy from a character to a target cell, shortest way on looping axes.
struct Distance {
  std::int32_t x, y;
};
Distance DistanceTo(const Game_Character& self, std::int64_t tx, std::int64_t ty) {
  const Game_Map& map = CurrentMap();
  return {LoopDistance(self.halfX - tx, map.loopX, 2 * std::int64_t{map.width}),
          LoopDistance(self.halfY - ty, map.loopY, 2 * std::int64_t{map.height})};
}

// Steps toward a target at distance (dx, dy) = own position - target.
void Approach(Game_Character& self, std::int32_t dx, std::int32_t dy) {
  if (dx == 0 && dy == 0) return;
  const std::int32_t ways = MoveDirections();
  const std::int32_t horizontal = dx <= 0 ? 6 : 4;
  const std::int32_t vertical = dy <= 0 ? 2 : 8;
  if (ways == 8) {
    self.slideOnApproach = true;
    if (dx != 0 && dy != 0) {
      self.MoveInDirection(horizontal == 6 ? (vertical == 2 ? 3 : 9) : (vertical == 2 ? 1 : 7), true);
    } else {
      self.MoveInDirection(dx != 0 ? horizontal : vertical, true);
    }
    return;
  }
  if (ways != 4) return;
  std::int32_t ax = std::abs(dx);
  std::int32_t ay = std::abs(dy);
  if (ax == ay) {
    const std::uint32_t r = GameRandom(kGameRandomDraw);
    ax += 1 - static_cast<std::int32_t>(r % 2);
    ay += static_cast<std::int32_t>(r % 2);
  }
  if (ax < ay) {
    self.MoveInDirection(vertical, true);
    if (!self.UpdateMovingFlag() && dx != 0) self.MoveInDirection(horizontal, true);
  } else {
    self.MoveInDirection(horizontal, true);
    if (!self.UpdateMovingFlag() && dy != 0) self.MoveInDirection(vertical, true);
  }
}

}  // namespace

void DistanceToLeader(const Game_Character& self, std::int32_t& dx, std::int32_t& dy) {
  const Game_Character& leader = OtherCharacters::Leader();
  const Distance d = DistanceTo(self, leader.halfX, leader.halfY);
  dx = d.x;
  dy = d.y;
}

void Game_Character::MoveTowardPlayer() {
  const Game_Character& leader = OtherCharacters::Leader();
  const Distance d = DistanceTo(*this, leader.halfX, leader.halfY);
  Approach(*this, d.x, d.y);
}

void Game_Character::MoveTowardTarget(bool characterMode, std::int32_t a, std::int32_t b) {
  if (!characterMode) {
    const Distance d = DistanceTo(*this, 2 * std::int64_t{a}, 2 * std::int64_t{b});
    Approach(*this, d.x, d.y);
    return;
  }
  if (OtherCharacters::Events().empty()) return;
  const Game_Character* target = nullptr;
  if (a == kLeaderCharacterId) {
    target = &OtherCharacters::Leader();
  } else if (a <= -3) {
    target = OtherCharacters::Follower(-3 - a);
  } else if (a >= 0) {
    target = CurrentMap().FindEvent(a);
  }
  if (target == nullptr) return;
  // A target more than a quarter tile into its cell counts as standing on
  // the next cell, on each axis by its own offset.
  const std::int32_t quarter = MapChipSize() / 4;
  const std::int32_t tx = target->halfX + (target->subOffsetX >= quarter ? 1 : 0);
  const std::int32_t ty = target->halfY + (target->subOffsetY >= quarter ? 1 : 0);
  const Distance d = DistanceTo(*this, tx, ty);
  Approach(*this, d.x, d.y);
}

void Game_Character::MoveAwayFromPlayer() {
  const Game_Character& leader = OtherCharacters::Leader();
  const Distance d = DistanceTo(*this, leader.halfX, leader.halfY);
  if (d.x == 0 && d.y == 0) return;
  std::int32_t ax = std::abs(d.x);
  std::int32_t ay = std::abs(d.y);
  const std::int32_t horizontal = d.x <= 0 ? 4 : 6;
  const std::int32_t vertical = d.y <= 0 ? 8 : 2;
  if (MoveDirections() == 8 && DataVersion() >= kFirstEightWayFlee) {
    slideOnApproach = true;
    if (d.x != 0 && d.y != 0 && ax <= 3 * ay && ay <= 3 * ax) {
      MoveInDirection(horizontal == 4 ? (vertical == 8 ? 7 : 1) : (vertical == 8 ? 9 : 3), true);
    } else if (d.x != 0 && d.y != 0) {
      MoveInDirection(ay >= ax ? vertical : horizontal, true);
    } else {
      MoveInDirection(d.x != 0 ? horizontal : vertical, true);
    }
    return;
  }
  if (ax == ay) {
    if (GameRandom(kGameRandomDraw) % 2 == 1) {
      ++ay;
    } else {
      ++ax;
    }
  }
  if (ay >= ax) {
    MoveInDirection(vertical, true);
    if (!UpdateMovingFlag() && d.x != 0) MoveInDirection(horizontal, true);
  } else {
    MoveInDirection(horizontal, true);
    if (!UpdateMovingFlag() && d.y != 0) MoveInDirection(vertical, true);
  }
}

void Game_Character::StepBackward() {
  const std::int32_t back = direction >= 1 && direction <= 9 && direction != 5 ? 10 - direction : 0;
  if (back == 0) return;
  const bool fixed = directionFix;
  directionFix = true;
  MoveInDirection(back, false);
  directionFix = fixed;
}

void Game_Character::Jump(std::int32_t dx, std::int32_t dy) {
  const std::int32_t a = dx * stepSize;
  const std::int32_t b = dy * stepSize;
  const bool moves = a != 0 || b != 0;
  if (moves && !directionFix) {
    idleFrames = 0;
    direction = static_cast<std::int16_t>(std::abs(b) >= std::abs(a) ? (b < 0 ? 8 : 2) : (a < 0 ? 4 : 6));
  }
  if (moves && !CanStep(halfX + a, halfY + b, 0)) return;
  if (walkAnimation || stepAnimation) pattern = standPattern;
  animAccumulator = 0.0;
  directionBeforeEvent = 0;
  halfX += a;
  halfY += b;
  // Jump arguments from variables can make the length pass the 32-bit
  // range; it is clamped, and the half so that twice it still fits.
  const auto length = TruncateTo<std::int32_t>(std::sqrt(static_cast<double>(a) * a + static_cast<double>(b) * b));
  jumpHalf = static_cast<std::int32_t>(
      std::clamp<std::int64_t>((static_cast<std::int64_t>(length) - moveSpeed + 15) / 2, INT32_MIN / 2, INT32_MAX / 2));
  jumpRemaining = 2 * jumpHalf;
  idleFrames = 0;
}

// ---- Turning ----

namespace {

std::int32_t Turned(std::int32_t from, bool right, bool eightWay) {
  static constexpr std::int32_t kFrom[8] = {1, 2, 3, 4, 6, 7, 8, 9};
  static constexpr std::int32_t kRight8[8] = {4, 1, 2, 7, 3, 8, 9, 6};
  static constexpr std::int32_t kLeft8[8] = {2, 3, 6, 1, 9, 4, 7, 8};
  static constexpr std::int32_t kRight4[8] = {0, 4, 0, 8, 2, 0, 6, 0};
  static constexpr std::int32_t kLeft4[8] = {0, 6, 0, 2, 8, 0, 4, 0};
  for (std::size_t i = 0; i < 8; ++i) {
    if (kFrom[i] != from) continue;
    const std::int32_t* table = eightWay ? (right ? kRight8 : kLeft8) : (right ? kRight4 : kLeft4);
    return table[i];
  }
  return 0;
}

// Distances to the leader as the facing operations take them: the leader
// counts as one cell further on each axis where its offset passes a quarter
// tile; a looping axis may take the way round instead.
Distance FacingDistance(const Game_Character& self) {
  const Game_Map& map = CurrentMap();
  const Game_Character& leader = OtherCharacters::Leader();
  const std::int32_t quarter = MapChipSize() / 4;
  auto axis = [](std::int32_t own, std::int32_t other, std::int32_t round, bool loop, std::int32_t span) {
    const std::int32_t raw = own - other;
    if (loop) {
      if (std::abs(raw + span) < std::abs(raw)) return raw + span;
      if (std::abs(raw - span) < std::abs(raw)) return raw - span;
    }
    return raw - round;
  };
  return {axis(self.halfX, leader.halfX, leader.subOffsetX >= quarter ? 1 : 0, map.loopX, 2 * map.width),
          axis(self.halfY, leader.halfY, leader.subOffsetY >= quarter ? 1 : 0, map.loopY, 2 * map.height)};
}

// Both distances non-zero and neither more than three times the other.
bool Diagonalish(std::int32_t ax, std::int32_t ay) { return ax != 0 && ay != 0 && ax <= 3 * ay && ay <= 3 * ax; }

}  // namespace

void Game_Character::TurnRight() {
  if (directionFix) return;
  const std::int32_t to = Turned(direction, true, eightDirectionChips);
  if (to == 0) return;
  direction = static_cast<std::int16_t>(to);
  idleFrames = 0;
}

void Game_Character::TurnLeft() {
  if (directionFix) return;
  const std::int32_t to = Turned(direction, false, eightDirectionChips);
  if (to == 0) return;
  direction = static_cast<std::int16_t>(to);
  idleFrames = 0;
}

void Game_Character::FaceTowardPlayer() {
  const Distance d = FacingDistance(*this);
  if ((d.x == 0 && d.y == 0) || directionFix) return;
  const std::int32_t ax = std::abs(d.x);
  const std::int32_t ay = std::abs(d.y);
  std::int32_t to = 0;
  if (Diagonalish(ax, ay)) {
    const bool right = d.x <= 0;
    const bool down = d.y <= 0;
    if (eightDirectionChips) {
      to = right ? (down ? 3 : 9) : (down ? 1 : 7);
    } else if (right) {
      to = direction == 4 ? 6 : (down ? 2 : 8);
    } else {
      to = direction == 6 ? 4 : (down ? 2 : 8);
    }
  } else if (ay < ax) {
    to = d.x <= 0 ? 6 : 4;
  } else {
    to = d.y > 0 ? 8 : 2;
  }
  direction = static_cast<std::int16_t>(to);
  idleFrames = 0;
}

void Game_Character::FaceAwayFromPlayer() {
  const Distance d = FacingDistance(*this);
  if ((d.x == 0 && d.y == 0) || directionFix) return;
  const std::int32_t ax = std::abs(d.x);
  const std::int32_t ay = std::abs(d.y);
  std::int32_t to = 0;
  const bool eightWay = MoveDirections() == 8 && DataVersion() >= kFirstEightWayFlee;
  if (eightWay && Diagonalish(ax, ay)) {
    const bool left = d.x <= 0;
    const bool up = d.y <= 0;
    if (eightDirectionChips) {
      to = left ? (up ? 7 : 1) : (up ? 9 : 3);
    } else if (left) {
      to = direction == 6 ? 4 : (up ? 8 : 2);
    } else {
      to = direction == 4 ? 6 : (up ? 8 : 2);
    }
  } else if (ay >= ax) {
    to = d.y <= 0 ? 8 : 2;
  } else {
    to = d.x <= 0 ? 4 : 6;
  }
  direction = static_cast<std::int16_t>(to);
  idleFrames = 0;
}

void Game_Character::FaceVector(std::int32_t dx, std::int32_t dy) {
  if (!eightDirectionChips || directionFix) return;
  // Tenths of a degree clockwise from up; the divisor is the ten-digit
  // value of pi so that octant borders fall where the game expects them.
  // The vertical part is negated as an integer: a zero vector then reads
  // atan2(0, +0) and faces up, where -0.0 would turn it down.
  const double up = static_cast<double>(-static_cast<std::int64_t>(dy));
  const double degrees = std::atan2(static_cast<double>(dx), up) / 3.1415926535 * 1800 + 3600;
  const std::int32_t a = TruncateTo<std::int32_t>(degrees) % 3600;
  static constexpr std::int16_t kOctants[9] = {8, 9, 6, 3, 2, 1, 4, 7, 8};
  direction = kOctants[(a + 225) / 450];
  idleFrames = 0;
}

// ---- Pixel moves ----

void Game_Character::MovePrecise(std::int32_t dxPixels, std::int32_t dyPixels) {
  pixelRequestX += dxPixels;
  pixelRequestY += dyPixels;
  const std::int32_t oldX = preciseX;
  const std::int32_t oldY = preciseY;
  const std::int32_t savedStep = stepSize;
  stepSize = 1;
  const std::int32_t half = MapChipSize() / 2;  // pixels of one cell

  std::int32_t dx = dxPixels;
  if (dx > 0) {
    // A crossing takes a whole cell and keeps the offset; a following pass
    // with a negative remainder takes back what overshot.
    for (;;) {
      if (!CanStep(halfX, halfY, 6) || (subOffsetY > 0 && !CanStep(halfX + 1, halfY, 2))) {
        preciseX -= 4 * subOffsetX;
        subOffsetX = 0;
        break;
      }
      if (dx + subOffsetX < half) {
        subOffsetX += dx;
        preciseX += 4 * dx;
        break;
      }
      ++halfX;
      crossedCell = 1;
      preciseX += 4 * half;
      if (dx == half) break;
      dx -= half;
    }
  } else if (dx < 0) {
    while (dx != 0) {
      if (!CanStep(halfX, halfY, 4) || (subOffsetY > 0 && !CanStep(halfX - 1, halfY, 2))) {
        const std::int32_t m = std::max(dx, -subOffsetX);
        preciseX += 4 * m;
        subOffsetX += m;
        break;
      }
      if (dx + subOffsetX >= 0) {
        subOffsetX += dx;
        preciseX += 4 * dx;
        break;
      }
      --halfX;
      crossedCell = 1;
      preciseX -= 4 * half;
      dx += half;
    }
  }

  std::int32_t dy = dyPixels;
  if (dy > 0) {
    for (;;) {
      if (!CanStep(halfX, halfY, 2) || (subOffsetX > 0 && !CanStep(halfX, halfY + 1, 6))) {
        preciseY -= 4 * subOffsetY;
        subOffsetY = 0;
        break;
      }
      if (dy + subOffsetY < half) {
        subOffsetY += dy;
        preciseY += 4 * dy;
        break;
      }
      ++halfY;
      crossedCell = 1;
      preciseY += 4 * half;
      if (dy == half) break;
      dy -= half;
    }
  } else if (dy < 0) {
    while (dy != 0) {
      if (!CanStep(halfX, halfY, 8)) {
        const std::int32_t m = std::max(dy, -subOffsetY);
        preciseY += 4 * m;
        subOffsetY += m;
        break;
      }
      if (subOffsetX > 0 && !CanStep(halfX, halfY - 1, 6)) {
        // The row above is closed beside the figure: only the offset goes.
        const std::int32_t m = std::min(subOffsetY, -dy);
        preciseY -= 4 * m;
        subOffsetY -= m;
        break;
      }
      if (dy + subOffsetY >= 0) {
        subOffsetY += dy;
        preciseY += 4 * dy;
        break;
      }
      --halfY;
      crossedCell = 1;
      preciseY -= 4 * half;
      dy += half;
    }
  }

  stepSize = savedStep;
  if (dxPixels != 0 || dyPixels != 0) preciseActive = 1;
  pixelDeltaX += (preciseX - oldX) / 4;
  pixelDeltaY += (preciseY - oldY) / 4;
  if (isLeader && LiveSystemState().viewHold == 0) FollowWithView(preciseX - oldX, preciseY - oldY);
}

void Game_Character::FollowWithView(std::int32_t movedX, std::int32_t movedY) {
  Game_Map& map = CurrentMap();
  const Game_SystemState& state = LiveSystemState();
  const std::int64_t tile = MapChipSize();
  const std::int64_t spanX = tile * map.width;
  const std::int64_t spanY = tile * map.height;
  const std::int64_t screenW = MapViewWidth();
  const std::int64_t screenH = MapViewHeight();
  // Where the leader is drawn, in pixels from the view's edge: a looping
  // axis brings it onto the map by whole widths, however many a scroll
  // to the right left on the position.
  std::int64_t sx = preciseX / 4 - ScrollPixel(map.scrollX);
  if (map.loopX) sx = IntoSpan(sx, spanX);
  std::int64_t sy = preciseY / 4 - ScrollPixel(map.scrollY);
  if (map.loopY) sy = IntoSpan(sy, spanY);
  sx *= 4;
  sy *= 4;
  const std::int64_t lineX = (screenW + state.values[kEvViewOffsetX] * 2 - tile) * 2;
  const std::int64_t lineY = (screenH + state.values[kEvViewOffsetY] * 2 - tile) * 2;
  // Forward on an axis: clamped to the last view position unless the axis
  // loops. Backward: wrapped on a looping axis, else not below 0.
  auto forward = [](std::int32_t& scroll, std::int64_t moved, bool loop, std::int64_t span, std::int64_t screen) {
    std::int64_t value = scroll + moved;
    if (!loop) value = std::max<std::int64_t>(0, std::min(value, (span - screen) * 4));
    scroll = static_cast<std::int32_t>(value);
  };
  auto backward = [](std::int32_t& scroll, std::int64_t moved, bool loop, std::int64_t span) {
    std::int64_t value = scroll + moved;
    if (loop && span > 0) {
      value = ((value % (span * 4)) + span * 4) % (span * 4);
    } else {
      value = std::max<std::int64_t>(0, value);
    }
    scroll = static_cast<std::int32_t>(value);
  };
  if (movedY > 0 && sy > lineY) forward(map.scrollY, movedY, map.loopY, spanY, screenH);
  if (movedX < 0 && sx < lineX) backward(map.scrollX, movedX, map.loopX, spanX);
  if (movedX > 0 && sx > lineX) forward(map.scrollX, movedX, map.loopX, spanX, screenW);
  if (movedY < 0 && sy < lineY) backward(map.scrollY, movedY, map.loopY, spanY);
}

// ---- The update ----

void Game_Character::Glide() {
  const std::int32_t n = FramesPerUpdate();
  const std::int64_t e = static_cast<std::int64_t>(CharacterSpeed(isLeader || isFollower, moveSpeed)) * n;
  const Game_SystemState& state = LiveSystemState();
  // Off the straight line each axis moves at its diagonal percentage.
  const std::int64_t slantX = std::max<std::int64_t>(1, e * state.values[kEvDiagonalPercentX] / 100);
  const std::int64_t slantY = std::max<std::int64_t>(1, e * state.values[kEvDiagonalPercentY] / 100);
  const std::int64_t restX = RestX();
  const std::int64_t restY = RestY();
  std::int64_t x = preciseX;
  std::int64_t y = preciseY;
  if (y < restY) y = std::min(y + (x == restX ? e : slantY), restY);
  if (x > restX) x = std::max(x - (y == restY ? e : slantX), restX);
  if (x < restX) x = std::min(x + (y == restY ? e : slantX), restX);
  if (y > restY) y = std::max(y - (x == restX ? e : slantY), restY);
  preciseX = static_cast<std::int32_t>(x);
  preciseY = static_cast<std::int32_t>(y);
  if (2LL * halfX * MapChipSize() < x - 4LL * subOffsetX && y == restY) slideOnApproach = false;
  if (x == restX && y == restY) idleFrames += n;
  if (walkAnimation) {
    animAccumulator += n;
  } else if (stepAnimation) {
    animAccumulator += 0.75 * n;
  }
}

void Game_Character::Animate() {
  const std::int32_t n = FramesPerUpdate();
  if (animAccumulator <= AnimationThreshold(animSpeed)) return;
  animAccumulator = 0.0;
  if (!stepAnimation && idleFrames > n && walkInPlace == 0) {
    pattern = standPattern;
    animCounter = 0;
    return;
  }
  const BasicSettings& settings = GameBasicSettings();
  const std::int32_t patterns = settings.ByteAt(BasicSettings::kChipPatterns) == 5 ? 5 : 3;
  std::int32_t counter = animCounter;
  std::int32_t next = pattern;
  if (settings.ByteAt(kLoopedAnimation) != 0) {
    counter = (counter + 1) % patterns;
    next = (patternBase + counter) % patterns;
  } else if (patterns == 3) {
    // Swing 0, 1, 2, 1 steps around the base: base, +1, base, -1.
    counter = (counter + 1) % 4;
    next = counter < 2 ? patternBase + counter : patternBase - counter + 2;
  } else {
    counter = (counter + 1) % 8;
    next = counter < 5 ? patternBase - std::abs(2 - counter) + 2 : patternBase + std::abs(6 - counter) - 2;
  }
  animCounter = static_cast<std::int16_t>(counter);
  pattern = static_cast<std::int16_t>(next);
}

void Game_Character::UpdateMovement() {
  const std::int32_t n = FramesPerUpdate();
  if (!g_ThresholdsChecked) {
    g_ThresholdsChecked = true;
    // Five-pattern chips have more frames per cycle, so they switch sooner.
    if (GameBasicSettings().ByteAt(BasicSettings::kChipPatterns) == 5) {
      for (std::size_t i = 1; i <= 4; ++i) g_Thresholds[i] /= 2;
      g_Thresholds[5] = g_Thresholds[5] * 2 / 3;
      g_Thresholds[6] = g_Thresholds[6] * 3 / 4;
    }
  }

  if (jumpRemaining > 0) {
    const std::int64_t r = std::max(0, jumpRemaining - n);
    jumpRemaining = static_cast<std::int32_t>(r);
    preciseX = static_cast<std::int32_t>((preciseX * r + RestX()) / (r + 1));
    preciseY = static_cast<std::int32_t>((preciseY * r + RestY()) / (r + 1));
  } else if (UpdateMovingFlag() || preciseActive != 0) {
    Glide();
  } else {
    if (walkInPlace == 1 && walkAnimation) {
      animAccumulator += n;
    } else if (stepAnimation) {
      animAccumulator += 0.75 * n;
    } else if (pattern != standPattern) {
      animAccumulator += n;
    }
    idleFrames += n;
  }

  if (flashRemaining > 0) --flashRemaining;
  if (pulsePeriod > 0) {
    // A pulse that swings both ways has a cycle of two periods, held to the
    // int range as the counter is; a save may carry a counter at its end.
    const std::int64_t cycle =
        pulseMode == 0 ? std::min<std::int64_t>(2 * std::int64_t{pulsePeriod}, INT32_MAX) : pulsePeriod;
    pulseCounter = static_cast<std::int32_t>((std::int64_t{pulseCounter} + 1) % cycle);
  }

  if (shakeCount >= 1) {
    const std::int64_t sign = shakeCount % 2 == 1 ? 1 : -1;
    const std::int64_t p = std::max(1, shakeHalfPeriod);
    const std::int64_t t = shakeTimer;
    // The offsets are turned in 64 bits and held to the int range: the
    // lowest amplitude has no positive counterpart.
    const auto offset = [&](std::int64_t amplitude) {
      const std::int64_t along = t < p ? amplitude * t / p : amplitude - amplitude * (t - p) / p;
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(along * sign, INT32_MIN, INT32_MAX));
    };
    shakeOffsetX = offset(shakeAmplitudeX);
    shakeOffsetY = offset(shakeAmplitudeY);
    if (--shakeTimer <= 0) {
      // An endless shake stays above its start: an even count steps up one
      // and an odd one down one, in place of running out.
      if (shakeCount >= kEndlessShake && shakeCount % 2 == 0) {
        ++shakeCount;
      } else {
        --shakeCount;
      }
      // A half period from a save may be past half the int range.
      shakeTimer = static_cast<std::int32_t>(std::min<std::int64_t>(2 * p, INT32_MAX));
    }
  } else if (shakeCount == 0) {
    shakeOffsetX = 0;
    shakeOffsetY = 0;
  }

  if (opacityRemaining > 0) --opacityRemaining;
  Animate();

  if (waitFrames > 0) {
    waitFrames -= n;
  } else if (!isLeader && forcedRoute) {
    RunMoveRoute();
  }

  movingTwoBefore = movingBefore;
  movingBefore = moving;
  twoBackDeltaX = lastDeltaX;
  lastDeltaX = pixelDeltaX;
  twoBackDeltaY = lastDeltaY;
  lastDeltaY = pixelDeltaY;
}

DirectionStep DirectionDelta(std::int32_t dir) {
  switch (dir) {
    case 1: return {-1, 1};
    case 2: return {0, 1};
    case 3: return {1, 1};
    case 4: return {-1, 0};
    case 6: return {1, 0};
    case 7: return {-1, -1};
    case 8: return {0, -1};
    case 9: return {1, -1};
    default: return {0, 0};
  }
}

}  // namespace GameRuntime
