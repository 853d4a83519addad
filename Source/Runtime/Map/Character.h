// Game_Character: one figure on the current map (the party leader, a
// follower or a map event). It keeps the figure's cell on the half-tile
// grid, its drawn position in quarter pixels, facing, chip graphic and
// animation, its two move-route slots and its visual effects, and moves it
// one step, one pixel or one jump at a time.
//
// Units: a position (halfX, halfY) is the upper-left cell of the 2 x 2 block
// of half-tile cells the figure stands on; tile (tx, ty) is cell (2tx, 2ty).
// Precise positions count quarter pixels, so one cell is 2T of them with the
// chip size T. Sub-tile offsets count whole pixels. A figure whose precise
// position differs from its resting position (RestX/RestY) is moving; the
// per-update glide brings it back to rest.
//
// The leader's follower queue lives in the party code (Party.h), which
// overrides RecordLeaderStep; map events override BeforeStep for their touch
// test. Move routes run in MoveRoute.cpp. The characters a step can bump
// into are found through OtherCharacters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Data/EventData.h"

namespace GameRuntime {

class SaveDataCursor;
class Game_CharacterSprite;
class Game_Event;

// Character ids of the party: the leader is -2, follower n is -3 - n.
inline constexpr std::int32_t kLeaderCharacterId = -2;

// One step in a numpad direction (1-9 but 5) in half tiles: x to the
// right, y down; (0, 0) for any other value.
struct DirectionStep {
  std::int32_t x, y;
};
DirectionStep DirectionDelta(std::int32_t dir);

class Game_Character {
 public:
  Game_Character();
  virtual ~Game_Character() = default;
  Game_Character(const Game_Character&) = default;
  Game_Character& operator=(const Game_Character&) = default;

  // Makes the page whose conditions hold the active one; only map events
  // have pages.
  virtual void RefreshPage(std::int32_t /*force*/) {}
  // Whether the save record marks the character erased.
  virtual bool SavedErased() const { return erased; }

  // ---- Set-up and graphics ----
  // Tall figures, step size and the stand pattern from the basic settings.
  void ApplyChipSettings();
  // Sets the chip file, derives the chip kind from its name and asks every
  // sprite to reload its images.
  void SetGraphicFile(const std::string& name);
  // Overlay n (clamped to 1..5) takes `name`; an empty name clears it.
  void SetOverlayChipFile(const std::string& name, std::int32_t n);
  // Places the figure at rest on (x, y): unit 0 tiles, 1 half-tile cells. A
  // place outside the map is reported and clamped into it.
  void PlaceAt(std::int32_t x, std::int32_t y, std::int32_t unit);

  // Where the sprite anchors the chip (middle of its lower edge), in screen
  // pixels; `wrap` pulls a figure on a looping map back onto the screen.
  std::int32_t GetScreenX(bool wrap) const;
  std::int32_t GetScreenY(bool wrap) const;
  // The draw-order key: the screen y without jump arc or lift.
  std::int32_t GetBaseScreenY() const;

  // The precise position of the figure at rest on its cell.
  std::int32_t RestX() const;
  std::int32_t RestY() const;
  // Sets `moving` to whether the figure is away from its resting position.
  bool UpdateMovingFlag();
  bool HasGraphic() const { return !graphicFile.empty() || graphicNumber != -1; }

  // ---- Movement ----
  // May the figure go one step from (hx, hy) in `dir`? 0 tests standing.
  bool CanStep(std::int32_t hx, std::int32_t hy, std::int32_t dir) const;
  // Graphic-less or pass-through figures standing on a free cell can be
  // walked onto (touch triggers test this).
  bool CanBeWalkedOnto() const;

  void MoveDown(bool turn) { MoveStraight(2, turn); }
  void MoveLeft(bool turn) { MoveStraight(4, turn); }
  void MoveRight(bool turn) { MoveStraight(6, turn); }
  void MoveUp(bool turn) { MoveStraight(8, turn); }
  void MoveDownLeft(bool turn) { MoveDiagonal(1, turn); }
  void MoveDownRight(bool turn) { MoveDiagonal(3, turn); }
  void MoveUpLeft(bool turn) { MoveDiagonal(7, turn); }
  void MoveUpRight(bool turn) { MoveDiagonal(9, turn); }
  // Any of the eight step moves by keypad direction; others do nothing.
  void MoveInDirection(std::int32_t dir, bool turn);

  void MoveRandom();
  void MoveTowardPlayer();
  void MoveAwayFromPlayer();
  // characterMode: a names a character (-2 leader, -3 - n follower n, an
  // event id); otherwise (a, b) is a tile.
  void MoveTowardTarget(bool characterMode, std::int32_t a, std::int32_t b);
  void StepBackward();
  // Jumps by (dx, dy) steps; (0, 0) jumps in place.
  void Jump(std::int32_t dx, std::int32_t dy);

  void TurnRight();
  void TurnLeft();
  void FaceTowardPlayer();
  void FaceAwayFromPlayer();
  void FaceVector(std::int32_t dx, std::int32_t dy);

  // Moves by whole pixels, stopping at what blocks the way.
  void MovePrecise(std::int32_t dxPixels, std::int32_t dyPixels);
  // Scrolls the view after the leader moved by (movedX, movedY) quarter
  // pixels, when it passed the view's centre lines.
  void FollowWithView(std::int32_t movedX, std::int32_t movedY);
  // One game update: jump or glide, animation, effects and timers.
  void UpdateMovement();

  // ---- Move routes (MoveRoute.cpp) ----
  // One update of the route in the route slot: a forced route, or the
  // leader's own route.
  void RunMoveRoute();

  // ---- Save record ----
  // Writes the record in the newest layout; true.
  bool WriteSave(SaveDataCursor& cursor) const;
  // Reads the record of the cursor's save version; false (short-data flag
  // set) at the first item past the data's end, or at an overlay name that
  // is too long. Items read before stay set, and so do the items the
  // version does not hold.
  bool ReadSave(SaveDataCursor& cursor);
  // Save versions that added items to the record.
  static constexpr std::int32_t kFirstWithAnimationFlags = 112;
  static constexpr std::int32_t kFirstWithPulse = 115;
  static constexpr std::int32_t kFirstWithStepSize = 120;
  static constexpr std::int32_t kFirstWithOpacityTween = 133;
  static constexpr std::int32_t kFirstWithOverlays = 138;
  static constexpr std::int32_t kFirstWithWalkInPlace = 139;
  static constexpr std::int32_t kFirstWithStandPattern = 140;
  static constexpr std::int32_t kFirstWithIdleFrames = 142;
  static constexpr std::int32_t kFirstWithFlashAndShake = 143;
  static constexpr std::int32_t kFirstWithMotion = 144;
  static constexpr std::int32_t kFirstWithLastSteps = 145;

  // ---- Fields ----
  std::string graphicFile;
  std::int32_t characterId = kLeaderCharacterId;
  std::int32_t halfX = 0, halfY = 0;
  std::int32_t preciseX = 0, preciseY = 0;
  std::int32_t graphicNumber = -1;  // -1: the event shows no graphic
  std::int16_t opacity = 255;
  std::int16_t blendMode = 0;
  std::int16_t direction = 2;
  std::int16_t pattern = 1;
  std::int16_t standPattern = 1;
  std::int16_t pageDirection = 2;
  std::int16_t chipKind = 0;  // 0 ordinary, 1 "T", 2 "TX", -1 single picture
  bool forcedRoute = false;   // a commanded route runs; the page's waits
  bool passThrough = false;
  bool isLeader = false;
  bool eightDirectionChips = false;
  std::int16_t moveType = 0;  // autonomous: 0 still, 1 page route, 2 wander, 3 toward the leader
  std::int16_t moveSpeed = 3;
  std::int16_t animSpeed = 2;
  std::int16_t moveFrequency = 6;
  std::int16_t animCounter = 0;
  std::int16_t patternBase = 1;
  std::int32_t idleFrames = 0;
  std::int32_t jumpRemaining = 0;
  std::int32_t jumpHalf = 0;
  std::int32_t waitFrames = 0;
  std::int32_t directionBeforeEvent = 0;
  MoveRoute moveRoute;
  MoveRoute savedRoute;
  std::int16_t routeIndex = 0, savedRouteIndex = 0;
  // The leader and its followers have no page to set it: they step through
  // their patterns while they walk, as an event page does by default.
  bool walkAnimation = true;
  bool stepAnimation = false;
  bool directionFix = false;
  bool drawOnTop = false;
  bool eventRunning = false;
  std::int32_t stepSize = 1;
  bool tall = false;
  bool slideOnBlock = false;
  bool slideOnApproach = false;
  std::int16_t appliedOption = -1;
  bool erased = false;
  bool isFollower = false;
  bool stepQueued = false;
  bool moving = false, movingBefore = false;
  std::int32_t lift = 0;
  std::vector<std::int32_t> reservedList;
  std::int32_t chipWidth = 0, chipHeight = 0;
  std::int32_t flashColour = 0, flashDuration = 1, flashRemaining = 0;
  std::int32_t shakeAmplitudeX = 0, shakeAmplitudeY = 0, shakeCount = 0, shakeHalfPeriod = 1, shakeTimer = 0;
  std::int32_t shakeOffsetX = 0, shakeOffsetY = 0;
  std::int32_t pulseColour = 0, pulsePeriod = 0, pulseCounter = 0, pulseMode = 0;
  std::int32_t lastStepDirection = 0;
  bool movingTwoBefore = false;
  // [0] extra image number (255 none), [1] and [2] trigger reach.
  std::vector<std::uint8_t> pageOptions{0};
  std::vector<std::int32_t> stepQueue;  // leader: recent step directions, newest first
  std::int32_t opacityTarget = 0, opacityStart = 0, opacityRemaining = 0, opacityTotal = 0;
  std::vector<std::string> overlayFiles;  // overlay n is entry n - 1
  std::int32_t chipOverride = 0;
  std::int32_t walkInPlace = 0;
  // A value the effect command keeps for the game (its kind 6); nothing in
  // the player reads it and the save does not hold it.
  std::int32_t keptSetting = 0;
  std::int32_t overlaysChanged = 0;
  std::uint8_t maskMode = 0;
  Game_CharacterSprite* sprite = nullptr;  // rebound by the scene after a copy
  std::int32_t subOffsetX = 0, subOffsetY = 0;
  std::int32_t preciseActive = 0;
  std::int32_t crossedCell = 0;
  std::int32_t pixelRequestX = 0, pixelRequestY = 0;
  std::int32_t pixelDeltaX = 0, pixelDeltaY = 0;
  std::int32_t lastDeltaX = 0, twoBackDeltaX = 0, lastDeltaY = 0, twoBackDeltaY = 0;
  std::vector<std::int32_t> pixelHistoryX, pixelHistoryY;
  bool pixelHistoryPushed = false;
  double animAccumulator = 0.0;

 protected:
  // The leader hands each step to its followers; by default the direction
  // goes to the front of the step queue.
  virtual void RecordLeaderStep(std::int32_t dir);
  // Called at the start of every step move in `dir`; nothing here.
  virtual void BeforeStep(std::int32_t /*dir*/) {}

 private:
  void MoveStraight(std::int32_t dir, bool turn);
  void MoveDiagonal(std::int32_t dir, bool turn);
  // One pass of CanStep: the map and the characters at the target.
  bool CanStepOnce(std::int32_t hx, std::int32_t hy, std::int32_t dir) const;
  // Clears a sub-tile offset when a further step in `dir` would fail.
  void CheckOffsetX();
  void CheckOffsetY();
  // Facing of a diagonal move for this chip sheet.
  std::int32_t DiagonalFacing(std::int32_t dir) const;
  void TakeStep(std::int32_t dir);
  void Glide();
  void Animate();
};

// The other characters on the map that a step may collide with: the map's
// events and the party leader. Followers are not obstacles.
struct OtherCharacters {
  static const std::vector<Game_Event>& Events();
  static const Game_Character& Leader();
  // Follower n (0-4) or null.
  static const Game_Character* Follower(std::int32_t n);
};

// The way from a character to the leader: own cell minus the leader's on
// each axis, the shorter way round on a looping axis.
void DistanceToLeader(const Game_Character& self, std::int32_t& dx, std::int32_t& dy);

// May the leader stand on cell (hx, hy) as far as map events are concerned?
bool IsCellFreeOfEvents(std::int32_t hx, std::int32_t hy);

// Quarter pixels per frame of speed index 0-6 for the party or others.
std::int32_t CharacterSpeed(bool party, std::int32_t index);
// The animation threshold of speed index 1-6 (rescaled once for
// five-pattern chips at the first update of the run).
std::int32_t AnimationThreshold(std::int32_t index);

// The animation thresholds back to their start. For tests.
void Character_ResetForTests();

}  // namespace GameRuntime
