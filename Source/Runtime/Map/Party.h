// The player's party: a leader that the keys move, and five followers
// behind it that replay its trail (a queue of step directions and a
// history of pixel moves). Map events start from the leader in three ways:
// the confirm key on what stands before it (or beyond a counter), a touch
// as it walks into them, and its standing inside an event's reach.
//
// Game_Player is the leader figure: it holds the followers, runs the
// per-frame input and movement steps and the trigger tests, and writes and
// reads the party's save section (PartyRecord.cpp). One global party; each
// save snapshot holds a copy.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Runtime/Map/Character.h"

namespace GameRuntime {

class SaveDataCursor;

// Which start triggers (0-4) a trigger test looks at.
using TriggerMask = std::array<bool, 5>;

inline constexpr std::int32_t kFollowerCount = 5;
// Entries of the leader's step queue after the followers gather.
inline constexpr std::size_t kStepQueueLength = 100;

class Game_Player : public Game_Character {
 public:
  // The leader: no graphic, slides along walls, the system state's extra
  // image number, an empty route and an empty trail; and five followers
  // (ids -3 to -7, walking through everything).
  Game_Player();

  std::vector<Game_Character> followers;

  // Member 0 is the leader, member k follower k - 1; null beyond the followers.
  Game_Character* Member(std::int32_t member);

  // The frame's party work: inputStep 1 runs the input step (key moves
  // before, the confirm key after the movement step), moveStep 1 the
  // movement step (glide, trail, view, own route, touch tests).
  void Update(std::int32_t inputStep, std::int32_t moveStep);
  // Every step of the leader: the direction goes to the followers' trail
  // (or to the lockstep direction).
  void PushStepDirection(std::int32_t dir);
  // Puts every follower on the leader and restarts the trail.
  void GatherFollowers();
  // Each follower takes its step or pixel move from the trail and glides.
  void UpdateFollowers();

  // Start requests of the events whose reach holds the leader, for the
  // enabled triggers; true when one was raised. Nothing while the main
  // interpreter runs.
  bool CheckTouchRange(const TriggerMask& enabled);
  // The confirm key: the first enabled event in front of the leader, or
  // else across a counter tile; true when one was found.
  bool CheckActionTrigger(const TriggerMask& enabled);
  // Touch pages (triggers 3 and 4) of every event that reaches cell
  // (hx, hy), where the leader is about to go (facing `dir`, 0 none).
  bool CheckTouchAt(std::int32_t hx, std::int32_t hy, std::int32_t dir);

  // The party's save section (measuring passes included); true. The
  // leader's own character record is Game_Character::WriteSave.
  bool WriteSave(SaveDataCursor& cursor) const;
  // Reads a section in the layout of the cursor's version. A section that
  // ends early, holds other than five followers or has a count too large
  // for the remaining bytes is damaged: false, and the cursor's short-data
  // flag is raised.
  bool ReadSave(SaveDataCursor& cursor);

  bool stepped = false;   // the leader changed cells during this update
  bool lockstep = false;  // followers copy each step at once instead of trailing
  std::int32_t lockstepDirection = 0;

 protected:
  void RecordLeaderStep(std::int32_t dir) override { PushStepDirection(dir); }

 private:
  // Whether the player's keys may act on the leader now.
  bool InputAllowed();
  void InputMove();
  void MovementStep(bool movingAtStart, std::int32_t startX, std::int32_t startY);
};

// The one party of the run: the leader with its followers.
Game_Player& GameParty();

// A figure on a looping map that stands at rest outside the map is moved
// onto the map by whole map widths (heights); with `scroll` the view moves
// with it.
void WrapIntoLoopingMap(Game_Character& character, bool scroll);

}  // namespace GameRuntime
