// Map events: page choice, page settings, the per-frame update with its
// autonomous moves and start triggers, and the event's own step moves.
#include "Runtime/Map/MapEvent.h"

#include <algorithm>
#include <cstdlib>

#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/GameRandom.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/Scene.h"

namespace GameRuntime {

namespace {

// Data versions from which a page's facing is compared with the current
// facing (before: with the last page's) and its pattern with the current one.
constexpr std::int32_t kFirstCurrentFacing = 317;

bool MainInterpreterRunning() { return !LiveSystemState().mainInterpreter.IsIdle(); }

// Self variables of map events (1,000,000 + id x 10 + n) and the same
// relative to the running event (1,100,000 + n); event information
// (9,100,000 + id x 10 + n) and relative to the event (9,190,000 + n).
std::int32_t BindLeftOperand(std::int32_t v, std::int32_t id) {
  if (v >= 1000000 && v < 1200000) v = SelfVariableId(id, v % 10);
  if (v >= 9190000 && v < 9200000) v = EventInfoId(id, v % 10);
  return v;
}
std::int32_t BindRightOperand(std::int32_t v, std::int32_t id) {
  if (v >= 1100000 && v < 1200000) v = SelfVariableId(id, v % 10);
  if (v >= 9190000 && v < 9200000) v = EventInfoId(id, v % 10);
  return v;
}

// The page that would be active: the highest whose conditions hold, -1 none.
std::int32_t PassingPage(const std::vector<EventPage>& pages, std::int32_t id) {
  for (std::size_t i = pages.size(); i-- > 0;) {
    if (CheckPageConditions(pages[i].conditions, id)) return static_cast<std::int32_t>(i);
  }
  return -1;
}

std::int32_t FramesPerUpdate() { return std::max(1, FrameTiming().framesPerUpdate); }

// The half cells a step covers, from the basic settings.
std::int32_t SettingStepSize() { return GameBasicSettings().ByteAt(BasicSettings::kCharacterStep) == 1 ? 2 : 1; }

// Sets a flag for the lifetime of the guard and puts the old value back.
class FlagGuard {
 public:
  FlagGuard(bool& flag, bool value) : flag_(flag), old_(flag) { flag_ = value; }
  ~FlagGuard() { flag_ = old_; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  bool& flag_;
  bool old_;
};

}  // namespace

std::int32_t SelfVariableId(std::int32_t eventId, std::int32_t n) {
  return static_cast<std::int32_t>(1000000 + std::int64_t{eventId} * 10 + n);
}
std::int32_t EventInfoId(std::int32_t eventId, std::int32_t n) {
  return static_cast<std::int32_t>(9100000 + std::int64_t{eventId} * 10 + n);
}

bool CheckPageConditions(const PageCondition (&conditions)[4], std::int32_t eventId) {
  Game_Variables& variables = LiveVariables();
  for (const PageCondition& condition : conditions) {
    if ((condition.flags & 1) == 0) return true;
    const std::int32_t left = variables.GetIntValue(BindLeftOperand(condition.left, eventId));
    const std::int32_t right = variables.GetIntValue(BindRightOperand(condition.right, eventId));
    const std::int32_t comparison = condition.flags >> 4;
    // Comparison 6 tests bits against the operand as stored, not its value.
    const bool holds =
        comparison == 6 ? (left & right) == condition.right : comparison <= 5 && CompareInt(comparison, left, right);
    if (!holds) return false;
  }
  return true;
}

Game_Event::Game_Event(std::int32_t mapId, const MapEventData& record) : mapId(mapId), data(record) {
  characterId = record.number;
  erased = false;
  startRequest = false;
  passThrough = true;
  activePage = appliedPage = -1;
  trigger = kTriggerConfirm;
  eraseRemaining = eraseDuration = -1;
  PlaceAt(record.x, record.y, 0);
  if (!data.pages.empty()) {
    const std::int32_t chosen = std::max(0, PassingPage(data.pages, characterId));
    const std::uint8_t options = data.pages[static_cast<std::size_t>(chosen)].route.options[4];
    // Half a tile up or left of the cell placed above, which a place past
    // the map's end has already held to its last tile.
    if ((options & kOptionHalfUp) != 0) {
      halfY -= 1;
      preciseY = RestY();
    }
    if ((options & kOptionHalfLeft) != 0) {
      halfX -= 1;
      preciseX = RestX();
    }
  }
  RefreshPage(0);
}

std::int32_t Game_Event::ReachX() const { return activePage >= 0 && pageOptions.size() >= 3 ? pageOptions[1] : 0; }
std::int32_t Game_Event::ReachY() const { return activePage >= 0 && pageOptions.size() >= 3 ? pageOptions[2] : 0; }

bool Game_Event::RequestStart() {
  if (commands.empty() || eraseDuration != -1) return false;
  startRequest = true;
  return true;
}

void Game_Event::RefreshPage(std::int32_t force) {
  const std::int32_t chosen = erased ? -1 : PassingPage(data.pages, characterId);
  if (chosen == activePage && chosen == appliedPage) return;

  bool changed = false;
  if (force == 0 && chosen != activePage) {
    activePage = chosen;
    startRequest = false;
    if (chosen < 0) {
      appliedPage = -1;
      graphicNumber = -1;
      SetGraphicFile("");
      SetOverlayChipFile("", 0);
      passThrough = true;
      moveType = 0;
      trigger = kTriggerConfirm;
      commands.clear();
      interpreters.clear();
      return;
    }
    page = data.pages[static_cast<std::size_t>(chosen)];
    changed = true;
  }

  if (chosen != appliedPage) {
    appliedPage = chosen;
    if (chosen < 0) {
      graphicNumber = -1;
      SetGraphicFile("");
      SetOverlayChipFile("", 0);
      passThrough = true;
      moveType = 0;
    } else {
      const EventPage& p = data.pages[static_cast<std::size_t>(chosen)];
      const std::uint8_t* route = p.route.options;
      const std::uint8_t options = route[4];
      graphicNumber = p.graphicNumber;
      // The update that follows a load keeps the graphic the save held.
      if (AfterReloadUpdate == 0) SetGraphicFile(p.graphicFile);
      walkAnimation = (options & kOptionWalkAnimation) != 0;
      stepAnimation = (options & kOptionStepAnimation) != 0;
      opacity = p.displayByte3;
      blendMode = p.displayByte4;
      moveType = route[0];
      moveSpeed = route[2];
      moveFrequency = route[3];
      animSpeed = route[1];

      const bool current = GameBasicSettings().CompatibilityVersion() >= kFirstCurrentFacing;
      if ((current ? direction : pageDirection) != p.direction) {
        direction = pageDirection = p.direction;
        directionBeforeEvent = 0;
      }
      if ((current ? pattern : standPattern) != p.pattern) standPattern = pattern = p.pattern;

      if (forcedRoute) {
        // The forced route keeps running; the page's route waits behind it.
        savedRoute = p.route;
        savedRouteIndex = 0;
      } else {
        moveRoute = p.route;
        routeIndex = 0;
      }
      eraseRemaining = eraseDuration = -1;
      tall = (options & kOptionTall) != 0;
      directionFix = (options & kOptionDirectionFix) != 0;
      passThrough = (options & kOptionPassThrough) != 0;
      drawOnTop = (options & kOptionDrawOnTop) != 0;
      pageOptions = p.options;
      stepSize = SettingStepSize();
    }
  }

  if (changed) TakePageList();
}

void Game_Event::ResumeAfterLoad(std::int32_t savedVersion) {
  // No interpreter runs the event's list after a load, so a turned flag
  // from the save would leave the next start unturned and its end facing
  // the direction that was never recorded.
  eventRunning = false;
  // The set-up before the load chose pages under empty variables; the saved
  // fields hold the look and motion of the page the loaded variables choose,
  // so that page's list and trigger are taken without its settings (which
  // would start its route over, turn the event and reset its opacity).
  const std::int32_t chosen = erased ? -1 : PassingPage(data.pages, characterId);
  if (chosen < 0 || (chosen == activePage && chosen == appliedPage)) {
    RefreshPage(0);
    return;
  }
  activePage = appliedPage = chosen;
  startRequest = false;
  page = data.pages[static_cast<std::size_t>(chosen)];
  // The two settings no record holds.
  const std::uint8_t options = page.route.options[4];
  tall = (options & kOptionTall) != 0;
  pageOptions = page.options;
  // And those an older record does not hold: left alone they would be the
  // settings of the page chosen under empty variables.
  if (savedVersion < kFirstWithAnimationFlags) {
    walkAnimation = (options & kOptionWalkAnimation) != 0;
    stepAnimation = (options & kOptionStepAnimation) != 0;
  }
  if (savedVersion < kFirstWithStepSize) stepSize = SettingStepSize();
  if (savedVersion < kFirstWithStandPattern) {
    standPattern = page.pattern;
    pageDirection = page.direction;
  }
  TakePageList();
}

void Game_Event::TakePageList() {
  trigger = page.startTrigger;
  commands = page.commands;
  interpreters.clear();
  switch (trigger) {
    case kTriggerParallel: {
      Game_Interpreter& interpreter = interpreters.emplace_back();
      interpreter.isMain = false;
      interpreter.callDepth = 0;
      interpreter.Reset();
      interpreter.isParallel = 1;
      break;
    }
    case kTriggerEventTouch:
      if (!MainInterpreterRunning() && LeaderInReach()) RequestStart();
      break;
    case kTriggerAuto: RequestStart(); break;
    default: break;
  }
}

bool Game_Event::LeaderInReach() const {
  const Game_Character& leader = OtherCharacters::Leader();
  const std::int32_t rx = ReachX();
  const std::int32_t ry = ReachY();
  const std::int32_t t = leader.tall ? 1 : 0;
  const std::int32_t tEvent = tall ? 0 : t;
  return halfY - ry - t <= leader.halfY && leader.halfY - tEvent <= halfY + ry && halfX - rx - 1 <= leader.halfX &&
         leader.halfX <= halfX + rx + 1 && jumpRemaining < 1 && CanBeWalkedOnto();
}

void Game_Event::CheckAutoStart() {
  if (trigger == kTriggerEventTouch) {
    if (!MainInterpreterRunning() && LeaderInReach()) RequestStart();
  } else if (trigger == kTriggerAuto) {
    RequestStart();
  }
}

void Game_Event::CheckEventTouchAt(std::int32_t hx, std::int32_t hy) {
  if (MainInterpreterRunning() || CurrentMap().FindEvent(characterId) == nullptr) return;
  if (trigger != kTriggerEventTouch) return;
  const Game_Character& leader = OtherCharacters::Leader();
  const std::int32_t rx = ReachX();
  const std::int32_t ry = ReachY();
  const std::int32_t t = leader.tall ? 1 : 0;
  if (hy - ry - t <= leader.halfY && leader.halfY - t <= hy + ry && hx - rx - 1 <= leader.halfX &&
      leader.halfX <= hx + rx + 1 && jumpRemaining < 1 && !CanBeWalkedOnto()) {
    RequestStart();
  }
}

void Game_Event::BeforeStep(std::int32_t dir) {
  if (!ownSteps_) return;
  static constexpr std::int32_t kDx[10] = {0, -1, 0, 1, -1, 0, 1, -1, 0, 1};
  static constexpr std::int32_t kDy[10] = {0, 1, 1, 1, 0, 0, 0, -1, -1, -1};
  if (dir < 1 || dir > 9) return;
  if (!CanStep(halfX, halfY, dir) || ReachX() != 0 || ReachY() != 0) {
    CheckEventTouchAt(halfX + stepSize * kDx[dir], halfY + stepSize * kDy[dir]);
  }
}

void Game_Event::MoveDown(bool turn) {
  FlagGuard own(ownSteps_, true);
  Game_Character::MoveDown(turn);
}
void Game_Event::MoveLeft(bool turn) {
  FlagGuard own(ownSteps_, true);
  Game_Character::MoveLeft(turn);
}
void Game_Event::MoveRight(bool turn) {
  FlagGuard own(ownSteps_, true);
  Game_Character::MoveRight(turn);
}
void Game_Event::MoveUp(bool turn) {
  FlagGuard own(ownSteps_, true);
  Game_Character::MoveUp(turn);
}
void Game_Event::MoveDownLeft(bool turn) {
  FlagGuard own(ownSteps_, true);
  Game_Character::MoveDownLeft(turn);
}
void Game_Event::MoveDownRight(bool turn) {
  FlagGuard own(ownSteps_, true);
  Game_Character::MoveDownRight(turn);
}
void Game_Event::MoveUpLeft(bool turn) {
  FlagGuard own(ownSteps_, true);
  Game_Character::MoveUpLeft(turn);
}
void Game_Event::MoveUpRight(bool turn) {
  FlagGuard own(ownSteps_, true);
  Game_Character::MoveUpRight(turn);
}
void Game_Event::MoveRandom() {
  FlagGuard own(ownSteps_, true);
  Game_Character::MoveRandom();
}
void Game_Event::MoveTowardPlayer() {
  FlagGuard own(ownSteps_, true);
  Game_Character::MoveTowardPlayer();
}
void Game_Event::MoveForward() {
  if (direction < 1 || direction > 9 || direction == 5) return;
  FlagGuard own(ownSteps_, true);
  MoveInDirection(direction, false);
}

void Game_Event::Update() {
  const std::int32_t n = FramesPerUpdate();
  if (eraseDuration != -1 && !erased) {
    if (eraseRemaining <= 0) {
      erased = true;
      RefreshPage(0);
    }
    eraseRemaining -= n;
    const std::int64_t total = eraseDuration != 0 ? eraseDuration : 1;
    // Past its end the fade leaves the figure invisible, not negative.
    opacity = static_cast<std::int16_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(eraseOpacity) * eraseRemaining / total, 0, 255));
  }

  UpdateMovement();

  const Game_SystemState& state = LiveSystemState();
  if ((state.eventMovement != 0 || !MainInterpreterRunning()) && idleFrames > 20 * moveFrequency * moveFrequency) {
    switch (moveType) {
      case 1: RunMoveRoute(); break;
      case 2: {
        const std::uint32_t r = GameRandom(kGameRandomDraw) % 6;
        if (r <= 3) {
          MoveRandom();
        } else if (r == 4) {
          MoveForward();
        } else {
          idleFrames = 0;
        }
        break;
      }
      case 3: {
        std::int32_t dx = 0;
        std::int32_t dy = 0;
        DistanceToLeader(*this, dx, dy);
        if (std::abs(dx) + std::abs(dy) >= 20) {
          MoveRandom();
          break;
        }
        const std::uint32_t r = GameRandom(kGameRandomDraw) % 6;
        if (r <= 3) {
          MoveTowardPlayer();
        } else if (r == 4) {
          MoveRandom();
        } else {
          MoveForward();
        }
        break;
      }
      default: break;
    }
  }

  if (pixelRequestX != 0 && pixelRequestY != 0) {
    const std::int32_t rx = subOffsetX >= 1 ? 1 : 0;
    const std::int32_t ry = subOffsetY >= 1 ? 1 : 0;
    CheckEventTouchAt(pixelRequestX >= 1 ? halfX + 1 : halfX + rx - 1, pixelRequestY >= 1 ? halfY + 1 : halfY + ry - 1);
  }

  Game_Map& map = CurrentMap();
  const std::int32_t tile = MapChipSize();
  // A figure off a looping map that has reached its cell (or glides
  // further out) comes back in by whole spans.
  const auto wrap = [&](bool loop, std::int32_t& half, std::int32_t& precise, std::int32_t tiles) {
    const std::int32_t span = 2 * tiles;
    if (!loop || tiles <= 0) return;
    const std::int64_t quarter = QuarterOfHalfTile(half, tile);
    if ((half < 0 && precise >= quarter) || (half >= span && precise <= quarter))
      WrapOntoLoopingSpan(half, precise, nullptr, tiles, tile);
  };
  wrap(map.loopX, halfX, preciseX, map.width);
  wrap(map.loopY, halfY, preciseY, map.height);

  CheckAutoStart();

  if (!interpreters.empty() && eraseDuration == -1) {
    Game_Interpreter& interpreter = interpreters.front();
    // A parallel page that ran to its end starts over from its first line.
    if (interpreter.IsIdle()) interpreter.StartOwnList(commands, characterId, -1);
    interpreter.Run();
    if (StateReplacedFlag) return;
  }

  preciseActive = 0;
  crossedCell = 0;
  pixelRequestX = pixelRequestY = 0;
  pixelDeltaX = pixelDeltaY = 0;
}

}  // namespace GameRuntime
