// Game_Event: an event placed on the map the party is on. The map file's
// record (id, name, tile, pages) is copied into it. Of the pages, the last
// whose start conditions hold is shown: its graphic, speeds, options and
// route apply, the event walks by the page's move type, start requests ask
// the main interpreter for the page's commands, and a parallel page runs in
// the event's own interpreter.
//
// Start triggers of a page: 0 confirm key, 1 automatic, 2 parallel, 3 the
// leader touches it, 4 it touches the leader (or the leader stands in its
// reach). The reach is the page's option bytes 1 (columns) and 2 (rows).
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Data/EventData.h"
#include "Runtime/Data/MapData.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/Character.h"

namespace GameRuntime {

// Start trigger kinds of event pages.
enum EventTrigger : std::int32_t {
  kTriggerConfirm = 0,
  kTriggerAuto = 1,
  kTriggerParallel = 2,
  kTriggerLeaderTouch = 3,
  kTriggerEventTouch = 4,
};

// Character option bits of a route's option byte 4 (a page's settings).
enum CharacterOption : std::uint8_t {
  kOptionStepAnimation = 0x01,
  kOptionWalkAnimation = 0x02,
  kOptionDirectionFix = 0x04,
  kOptionPassThrough = 0x08,
  kOptionDrawOnTop = 0x10,
  kOptionTall = 0x20,
  kOptionHalfUp = 0x40,    // placed half a tile higher
  kOptionHalfLeft = 0x80,  // placed half a tile further left
};

class Game_Event : public Game_Character {
 public:
  Game_Event() = default;
  // The event of map `mapId` that the record describes, placed on the
  // record's tile (half a tile up or left when the page it would show asks
  // so), with its page chosen.
  Game_Event(std::int32_t mapId, const MapEventData& record);

  // Chooses the active page and takes its settings. With force 0 a new page
  // becomes the active one (copied, with its commands and trigger); a
  // non-zero force only applies the chosen page's settings.
  void RefreshPage(std::int32_t force) override;
  // An erase still fading counts as done: the record cannot hold the fade,
  // and an event saved without it would come back shown and startable.
  bool SavedErased() const override { return erased || eraseDuration != -1; }
  // After a load has read the event's record (of save version
  // `savedVersion`) and the variables: takes up the page they choose while
  // keeping the record's look, place and route; what the record did not
  // hold comes from that page.
  void ResumeAfterLoad(std::int32_t savedVersion);
  // One frame: the fading erase, the glide, the autonomous move, the start
  // triggers and the parallel page.
  void Update();
  // Start requests of automatic pages and of touch pages whose reach holds
  // the leader.
  void CheckAutoStart();
  // A touch page (trigger 4) whose event reaches cell (hx, hy) starts when
  // the leader stands there.
  void CheckEventTouchAt(std::int32_t hx, std::int32_t hy);
  // Raises the start request unless the page has no commands or a fading
  // erase runs. True when raised.
  bool RequestStart();

  // The event's own step moves: before the step, a blocked way or a page
  // with a reach tests the target cell for a touch start.
  void MoveDown(bool turn);
  void MoveLeft(bool turn);
  void MoveRight(bool turn);
  void MoveUp(bool turn);
  void MoveDownLeft(bool turn);
  void MoveDownRight(bool turn);
  void MoveUpLeft(bool turn);
  void MoveUpRight(bool turn);
  void MoveRandom();
  void MoveTowardPlayer();
  // One step in the facing direction, without turning.
  void MoveForward();
  // One update of the page's own route (move type 1).
  void RunMoveRoute();

  // The active page's reach in cells; 0 without a page.
  std::int32_t ReachX() const;
  std::int32_t ReachY() const;

  std::int32_t mapId = -1;
  // The interpreter of a parallel page: empty or one.
  std::vector<Game_Interpreter> interpreters;
  std::int32_t activePage = -1;   // -1 none
  std::int32_t appliedPage = -1;  // whose settings were applied last, -1 none
  EventPage page;                 // copy of the active page
  std::int32_t trigger = kTriggerConfirm;
  bool startRequest = false;
  MapEventData data;                   // copy of the map file's record
  std::vector<EventCommand> commands;  // copy of the active page's commands
  // The fading erase: frames left and in total (-1 when none runs), and the
  // opacity it fades from.
  std::int32_t eraseRemaining = -1;
  std::int32_t eraseDuration = -1;
  std::int32_t eraseOpacity = 0;

 protected:
  void BeforeStep(std::int32_t dir) override;

 private:
  // Whether the leader stands where a touch page of this event reaches.
  bool LeaderInReach() const;
  // Takes the active page's trigger and list, with the parallel interpreter
  // or start request its trigger asks for.
  void TakePageList();
  // Set while a step move counts as the event's own (touch test first).
  bool ownSteps_ = false;
};

// The variable id of self variable n (0-9) of map event `eventId`, and of
// its information field n. Ids too large for the range wrap around instead
// of overflowing.
std::int32_t SelfVariableId(std::int32_t eventId, std::int32_t n);
std::int32_t EventInfoId(std::int32_t eventId, std::int32_t n);

// Whether a page's four start conditions hold for event `eventId`.
bool CheckPageConditions(const PageCondition (&conditions)[4], std::int32_t eventId);

}  // namespace GameRuntime
