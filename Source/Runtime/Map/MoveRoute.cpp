// The two route runners and the start of a forced route.
//
// One update of a route runs every setting step up to the next turn or move
// step, then that step, and stops; a move that cannot be made is tried again
// next update unless the route skips it. Arguments are literals (below
// 1,000,000) or variable ids; ids relative to the running character are
// bound to it first.
#include "Runtime/Map/MoveRoute.h"

#include <algorithm>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/GameRandom.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/Character.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/SoundManager.h"

namespace GameRuntime {

namespace {

// Engine value that lets forced routes go on while the character moves.
constexpr std::int32_t kEvRouteWhileMoving = 50;
// Data versions from which the stand-pattern steps also set the pattern.
constexpr std::int32_t kFirstPatternStep = 306;
// The system database type whose field 0 names character graphics.
constexpr std::int32_t kGraphicType = 8;

enum class StepGroup { kMove, kTurn, kSetting };

StepGroup GroupOf(std::uint8_t code) {
  if (code <= 7 || (code >= 16 && code <= 21) || code == 53 || code == 54) return StepGroup::kMove;
  if ((code >= 8 && code <= 15) || (code >= 22 && code <= 27)) return StepGroup::kTurn;
  return StepGroup::kSetting;
}

void ReportRouteError(const char16_t* message) {
  ShowErrorReport(true, LocalizeMessage(message), "", FormatErrorPosition());
}

// The relative self variable (1,100,000 + n) becomes the character's own.
std::int32_t BindSelf(std::int32_t v, std::int32_t id) {
  return v >= 1100000 && v <= 1199999 ? SelfVariableId(id, v % 10) : v;
}
// The relative event information (9,190,000 + n) becomes the character's.
std::int32_t BindInfo(std::int32_t v, std::int32_t id) {
  return v >= 9190000 && v <= 9199999 ? EventInfoId(id, v % 10) : v;
}

class RouteRunner {
 public:
  // `event` is the event whose page route runs, null for the route slot
  // runner of any character.
  RouteRunner(Game_Character& character, Game_Event* event) : c_(character), event_(event) {}

  void Run();

 private:
  void BindArguments(std::vector<std::int32_t>& args) const;
  std::int32_t Arg(std::size_t k) const { return k < args_.size() ? args_[k] : 0; }
  // The value of argument k, bound again: by the self-variable rule, and
  // with `info` by the information rule as well.
  std::int32_t Value(std::size_t k, bool info) const {
    std::int32_t v = BindSelf(Arg(k), c_.characterId);
    if (info) v = BindInfo(v, c_.characterId);
    return LiveVariables().GetIntValue(v);
  }
  std::int32_t Target() const { return BindInfo(BindSelf(Arg(0), c_.characterId), c_.characterId); }
  void Face(std::int32_t dir) {
    if (c_.directionFix) return;
    c_.direction = static_cast<std::int16_t>(dir);
    c_.idleFrames = 0;
  }
  std::int32_t DiagonalFacing(std::int32_t eightWay, std::int32_t away, std::int32_t sideways,
                              std::int32_t otherwise) const {
    if (c_.eightDirectionChips) return eightWay;
    return c_.direction == away ? sideways : otherwise;
  }
  void Move(std::uint8_t code);
  void Turn(std::uint8_t code);
  void Setting(std::uint8_t code);

  Game_Character& c_;
  Game_Event* event_;
  std::vector<std::int32_t> args_;
};

void RouteRunner::BindArguments(std::vector<std::int32_t>& args) const {
  const bool party = c_.isLeader || c_.isFollower;
  for (std::int32_t& v : args) {
    if (v >= 1100000 && v <= 1199999) {
      if (event_ == nullptr && party) {
        // The party has no self variables.
        ReportRouteError(u"[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。");
        v = 0;
      } else {
        v = BindSelf(v, c_.characterId);
      }
    }
    if (event_ == nullptr) v = BindInfo(v, c_.characterId);
    if (v >= 1600000 && v <= 1699999) {
      ReportRouteError(u"[動作指定]ではコモンセルフ変数を利用できません。");
      v = 0;
    }
  }
}

void RouteRunner::Run() {
  if (event_ != nullptr || LiveSystemState().values[kEvRouteWhileMoving] == 0) {
    if (c_.jumpRemaining >= 1 || c_.UpdateMovingFlag()) return;
  }
  for (;;) {
    const std::int32_t count = static_cast<std::int32_t>(c_.moveRoute.steps.size());
    if (c_.routeIndex > count || c_.waitFrames > 0) return;
    if (c_.routeIndex == count) {
      if ((c_.moveRoute.options[5] & kRouteRepeat) != 0) {
        c_.routeIndex = 0;
        return;
      }
      if (c_.forcedRoute) {
        // The page's route takes over again where it stood.
        c_.forcedRoute = false;
        c_.moveRoute = c_.savedRoute;
        c_.routeIndex = c_.savedRouteIndex;
        c_.savedRoute.steps.clear();
      }
      c_.idleFrames = 0;
      return;
    }

    const MoveRouteStep& step = c_.moveRoute.steps[static_cast<std::size_t>(c_.routeIndex)];
    const std::uint8_t code = step.code;
    args_ = step.args;
    BindArguments(args_);

    switch (GroupOf(code)) {
      case StepGroup::kSetting:
        Setting(code);
        ++c_.routeIndex;
        continue;
      case StepGroup::kTurn:
        Turn(code);
        ++c_.routeIndex;
        return;
      case StepGroup::kMove: {
        // A move counts as made when the figure's resting place changed,
        // which a blocked step that settles a pixel offset also does, or
        // when it began a jump.
        const std::int32_t restX = c_.RestX();
        const std::int32_t restY = c_.RestY();
        const std::int32_t jump = c_.jumpRemaining;
        Move(code);
        const bool started = c_.RestX() != restX || c_.RestY() != restY || c_.jumpRemaining > jump;
        if ((c_.moveRoute.options[5] & kRouteSkip) != 0) {
          ++c_.routeIndex;
        } else if (started) {
          ++c_.routeIndex;
          c_.moving = true;
        } else {
          c_.moving = false;
        }
        return;
      }
    }
  }
}

void RouteRunner::Move(std::uint8_t code) {
  if (event_ != nullptr) {
    // The page route walks with the event's own step moves.
    switch (code) {
      case 0: event_->MoveDown(true); return;
      case 1: event_->MoveLeft(true); return;
      case 2: event_->MoveRight(true); return;
      case 3: event_->MoveUp(true); return;
      case 4: event_->MoveDownLeft(true); return;
      case 5: event_->MoveDownRight(true); return;
      case 6: event_->MoveUpLeft(true); return;
      case 7: event_->MoveUpRight(true); return;
      case 16: event_->MoveRandom(); return;
      case 17: event_->MoveTowardPlayer(); return;
      case 19: event_->MoveForward(); return;
      default: break;
    }
  }
  switch (code) {
    case 0: c_.MoveDown(true); break;
    case 1: c_.MoveLeft(true); break;
    case 2: c_.MoveRight(true); break;
    case 3: c_.MoveUp(true); break;
    case 4: c_.MoveDownLeft(true); break;
    case 5: c_.MoveDownRight(true); break;
    case 6: c_.MoveUpLeft(true); break;
    case 7: c_.MoveUpRight(true); break;
    case 16: c_.MoveRandom(); break;
    case 17: c_.MoveTowardPlayer(); break;
    case 18: c_.MoveAwayFromPlayer(); break;
    case 19:
      if (c_.direction >= 1 && c_.direction <= 9 && c_.direction != 5) c_.MoveInDirection(c_.direction, false);
      break;
    case 20: c_.StepBackward(); break;
    case 21: c_.Jump(Value(0, true), Value(1, true)); break;
    case 53: c_.MoveTowardTarget(true, Value(0, true), 0); break;
    case 54: c_.MoveTowardTarget(false, Value(0, true), Value(1, true)); break;
    default: break;
  }
}

void RouteRunner::Turn(std::uint8_t code) {
  switch (code) {
    case 8: Face(2); break;
    case 9: Face(4); break;
    case 10: Face(6); break;
    case 11: Face(8); break;
    case 12: Face(DiagonalFacing(1, 6, 4, 2)); break;
    case 13: Face(DiagonalFacing(3, 4, 6, 2)); break;
    case 14: Face(DiagonalFacing(7, 6, 4, 8)); break;
    case 15: Face(DiagonalFacing(9, 4, 6, 8)); break;
    case 22: c_.TurnRight(); break;
    case 23: c_.TurnLeft(); break;
    case 24:
      if (GameRandom(kGameRandomDraw) % 2 == 0) {
        c_.TurnRight();
      } else {
        c_.TurnLeft();
      }
      break;
    case 25: {
      if (c_.directionFix) break;
      const std::int32_t ways = GameBasicSettings().ByteAt(BasicSettings::kMoveDirections);
      if (ways != 8 && ways != 4) break;
      switch (GameRandom(kGameRandomDraw) % static_cast<std::uint32_t>(ways)) {
        case 0: Face(8); break;
        case 1: Face(6); break;
        case 2: Face(4); break;
        case 3: Face(2); break;
        case 4: Turn(12); break;
        case 5: Turn(13); break;
        case 6: Turn(14); break;
        default: Turn(15); break;
      }
      break;
    }
    case 26: c_.FaceTowardPlayer(); break;
    case 27: c_.FaceAwayFromPlayer(); break;
    default: break;
  }
}

void RouteRunner::Setting(std::uint8_t code) {
  switch (code) {
    case 28:
      LiveVariables().SetIntValue(Target(), Value(1, false));
      CurrentMap().pageRefresh = 1;
      break;
    case 55: {
      const std::int32_t target = Target();
      LiveVariables().SetIntValue(target, LiveVariables().GetIntValue(target) + Value(1, false));
      CurrentMap().pageRefresh = 1;
      break;
    }
    // Speed, frequency and animation speed take the argument as it stands.
    case 29: c_.moveSpeed = static_cast<std::int16_t>(Arg(0)); break;
    case 30: c_.moveFrequency = static_cast<std::int16_t>(Arg(0)); break;
    case 31: c_.animSpeed = static_cast<std::int16_t>(Arg(0)); break;
    case 32: c_.stepAnimation = true; break;
    case 33: c_.stepAnimation = false; break;
    case 34: c_.walkAnimation = true; break;
    case 35: c_.walkAnimation = false; break;
    case 36: c_.directionFix = true; break;
    case 37: c_.directionFix = false; break;
    case 38: c_.passThrough = true; break;
    case 39: c_.passThrough = false; break;
    case 40: c_.drawOnTop = true; break;
    case 41: c_.drawOnTop = false; break;
    case 44: c_.SetGraphicFile(SystemDatabase.GetCellString(kGraphicType, Value(0, true), 0)); break;
    case 45: c_.opacity = static_cast<std::int16_t>(std::clamp(Value(0, true), 0, 255)); break;
    case 46: SoundManager().Play(kSoundSe, Value(0, true), 1, 0, -1); break;
    case 47: c_.waitFrames = Value(0, true); break;
    case 48: c_.stepSize = 1; break;
    case 49: c_.stepSize = 2; break;
    case 50:
    case 51:
    case 52:
    case 56:
    case 57: {
      const auto column = static_cast<std::int16_t>(code <= 52 ? code - 50 : code - 53);
      c_.standPattern = column;
      if (GameBasicSettings().CompatibilityVersion() >= kFirstPatternStep) c_.pattern = column;
      break;
    }
    case 58: c_.lift = Value(0, true); break;
    default: break;  // 42, 43 and codes above 58 do nothing
  }
}

}  // namespace

void Game_Character::RunMoveRoute() { RouteRunner(*this, nullptr).Run(); }

void Game_Event::RunMoveRoute() { RouteRunner(*this, this).Run(); }

void StartForcedRoute(Game_Character& character, const MoveRoute& route,
                      const std::function<std::int32_t(std::int32_t)>& readValue) {
  MoveRoute forced = route;
  if (readValue) {
    for (MoveRouteStep& step : forced.steps) {
      for (std::size_t k = 0; k < step.args.size(); ++k) {
        // The variable steps write their target later, bound then.
        if (k == 0 && (step.code == 28 || step.code == 55)) continue;
        step.args[k] = readValue(step.args[k]);
      }
    }
  }
  // A forced route that replaces a running one keeps the page route saved
  // behind the first.
  if (character.savedRoute.steps.empty()) {
    character.savedRoute = character.moveRoute;
    character.savedRouteIndex = character.routeIndex;
  }
  character.moveRoute = std::move(forced);
  character.routeIndex = 0;
  // A wait step still counting down belongs to the route just replaced; the
  // new route starts at once.
  character.waitFrames = 0;
  character.forcedRoute = true;
  character.RunMoveRoute();
}

}  // namespace GameRuntime
