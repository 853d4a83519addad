// Code 290 gives visual effects to four kinds of target: a run of picture
// numbers, a single figure on the map, the zoom of the whole map view, and
// the screen mask (which pictures, figures and map layers are cut by it).
// Only parameters are stored here; each target's own per-frame step and
// its drawing carry the effect out.
#include <algorithm>
#include <string>

#include "DxMask.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/MapEvent.h"
#include "Runtime/Map/Party.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/PictureEffect.h"
#include "Runtime/Picture/ScreenMask.h"
#include "Runtime/Picture/TextEscapes.h"

namespace GameRuntime {

namespace {

// Matched against the low four bits of argument 1; a value of 4 to 15 fits no case, and the
// command then does nothing.
enum EffectTarget : std::int32_t { kPictures = 0, kCharacter = 1, kMapView = 2, kScreenMask = 3 };

// Every picture number there is, for taking all pictures off the mask.
constexpr std::int32_t kLowestPicture = -2147483647;
constexpr std::int32_t kHighestPicture = 2147483646;
// Mask kinds of the picture effects are numbered from here.
constexpr std::int32_t kMaskEffectBase = 1000;

// Red, green and blue of -100 ... 100 as packed percentages (100 neutral).
std::int32_t PackedTint(std::int32_t red, std::int32_t green, std::int32_t blue) {
  // Each part is clamped and then shifted to 0 ... 200, so it fits its eight bits and cannot spill
  // into its neighbour: (-100, 0, 250) gives the parts 0, 100 and 200, packed as 25800.
  const auto part = [](std::int32_t v) { return std::clamp(v, -100, 100) + 100; };
  return part(red) << 16 | part(green) << 8 | part(blue);
}

// Sets the mask screen up on first need: only while maskMode is 0, which then becomes 1, so later
// fills go straight to the clear. The fill is recorded in the mask's state together with the
// clear, so that the two agree.
void FillMaskScreen(std::int32_t fill) {
  Game_ScreenMask& mask = ScreenMask();
  if (mask.maskMode == 0) {
    GameLib::SetupMaskScreen();
    mask.maskMode = 1;
    mask.Set(-1, -1, -1, 0, std::string());
  }
  GameLib::ClearMaskScreen(fill);
  mask.Set(-1, -1, -1, fill, std::string());
}

}  // namespace

bool Game_Interpreter::CommandPictureEffect() {
  const EventCommand& command = *currentCommand;
  const std::int32_t option = command.Arg(1);
  const std::int32_t target = option & 0xF;
  // The kind sits in the eight bits above the target: an option of 0x321 is target 1 with kind
  // 0x32, that is 50, a figure's new graphic file.
  const std::int32_t kind = (option >> 4) & 0xFF;
  // Arguments read through this go through GetIntValue; the few taken with command.Arg alone are
  // used as the literal number in the command.
  const auto value = [&](std::size_t index) { return GetIntValue(command.Arg(index)); };
  const auto string0 = [&](bool valuesOnly) {
    return ExpandTextEscapes({mapEventId, commonEventId, startMapId}, valuesOnly,
                             command.strings.empty() ? std::string() : command.strings[0]);
  };
  const auto orderedRange = [&](std::int32_t& low, std::int32_t& high) {
    low = value(3);
    high = value(4);
    // A range given backwards, such as 9 to 3, still covers 3 to 9; unswapped, the inclusive tests
    // below would match nothing.
    if (low > high) std::swap(low, high);
  };

  switch (target) {
    case kPictures: {
      std::int32_t low = 0, high = 0;
      orderedRange(low, high);
      ApplyPictureEffect(low, high, kind, value(5), value(6), value(7), value(2));
      WritePictureWatchLines(low, high, LocalizeMessage(u"Effect"), 0);
      break;
    }
    case kCharacter: {
      Game_Character* character = ResolveCharacter(command.Arg(3));
      if (character == nullptr) break;
      switch (kind) {
        case 0:
          character->flashColour = PackedTint(value(5), value(6), value(7));
          // The remaining time starts equal to the full duration, so a new flash replaces one
          // still running.
          character->flashDuration = character->flashRemaining = value(2);
          break;
        case 1: {
          character->shakeAmplitudeX = value(5);
          character->shakeAmplitudeY = value(6);
          character->shakeCount = value(7);
          const std::int32_t half = std::max(value(2), 1);
          character->shakeHalfPeriod = half;
          // The timer starts at two half periods, so 10 gives 20. The half is at least 1, and
          // above 1073741823 the doubling would overflow, so the timer stops at INT32_MAX instead.
          character->shakeTimer = half > INT32_MAX / 2 ? INT32_MAX : 2 * half;
          break;
        }
        case 2:
        case 3:
          character->pulseColour = PackedTint(value(5), value(6), value(7));
          character->pulsePeriod = value(2);
          character->pulseMode = kind - 2;
          character->pulseCounter = 0;
          break;
        case 4:
          // The new start is worked out from the old target, start and times, so this must come
          // before the lines that overwrite them.
          character->opacityStart = MotionValue(character->opacityTarget, character->opacityStart,
                                                 character->opacityRemaining, character->opacityTotal);
          character->opacityTarget = value(5);
          character->opacityRemaining = character->opacityTotal = value(2);
          break;
        case 5: character->chipOverride = value(5); break;
        case 6: character->keptSetting = value(5); break;
        case 7: character->MovePrecise(value(5), value(6)); break;
        case 8: character->walkInPlace = std::clamp(command.Arg(5), 0, 1); break;
        case 50: character->SetGraphicFile(string0(false)); break;
        case 51: character->SetOverlayChipFile(string0(false), value(5)); break;
        default: break;
      }
      break;
    }
    case kMapView: {
      if (kind != 0) break;
      Game_Map::Zoom& zoom = CurrentMap().zoom;
      const std::int32_t centreX = value(5);
      const std::int32_t centreY = value(6);
      // As with opacity, the running zoom's values are read before the new target and times
      // replace them.
      zoom.startPercent = MotionValue(zoom.targetPercent, zoom.startPercent, zoom.framesLeft, zoom.totalFrames);
      // From 100 percent the start and target centres are the same point, so only the percentage
      // changes; from any other zoom the centre travels as well.
      if (zoom.startPercent == 100) {
        zoom.startX = centreX;
        zoom.startY = centreY;
      } else {
        zoom.startX = MotionValue(zoom.targetX, zoom.startX, zoom.framesLeft, zoom.totalFrames);
        zoom.startY = MotionValue(zoom.targetY, zoom.startY, zoom.framesLeft, zoom.totalFrames);
      }
      zoom.targetX = centreX;
      zoom.targetY = centreY;
      // Keeps the target zoom above zero.
      zoom.targetPercent = std::max(value(7), 1);
      zoom.framesLeft = zoom.totalFrames = value(2);
      break;
    }
    case kScreenMask:
      switch (kind) {
        case 0:
          ApplyPictureEffect(kLowestPicture, kHighestPicture, kEffectMaskOff, value(5), value(6), value(7), value(2));
          ResetScreenMasks();
          break;
        case 1:
        case 2: {
          std::int32_t low = 0, high = 0;
          orderedRange(low, high);
          // Kinds 1 and 2 reach the pictures as effects 1001 and 1002, apart from the plain
          // picture kinds passed on unchanged above.
          ApplyPictureEffect(low, high, kMaskEffectBase + kind, value(5), value(6), value(7), value(2));
          break;
        }
        case 3:
        case 4: FillMaskScreen(kind - 3); break;
        case 5:
        case 6: LoadMaskGraphic(value(5), value(6), kind - 5, command.Arg(7), string0(true)); break;
        case 7:
        case 8: {
          std::int32_t low = 0, high = 0;
          orderedRange(low, high);
          const std::uint8_t masked = kind == 7 ? 1 : 0;
          // The range holds character ids here, both ends included; figures outside it keep their
          // mask mode.
          const auto inRange = [&](std::int32_t id) { return low <= id && id <= high; };
          Game_Player& party = GameParty();
          for (Game_Character& follower : party.followers) {
            if (inRange(follower.characterId)) follower.maskMode = masked;
          }
          if (inRange(kLeaderCharacterId)) party.maskMode = masked;
          Game_Map& map = CurrentMap();
          // Id -1 stands for the map event running this command, so a range of -1 to 5 includes it
          // whatever its own id. Without such an event mapEventId is itself -1 and there is
          // nothing to look up.
          if (inRange(-1) && mapEventId != -1) {
            if (Game_Event* running = map.FindEvent(mapEventId)) running->maskMode = masked;
          }
          for (Game_Event& event : map.events) {
            if (inRange(event.characterId)) event.maskMode = masked;
          }
          break;
        }
        case 9:
        case 10: LiveSystemState().maskSetting = kind == 9 ? 1 : 0; break;
        default: break;
      }
      break;
    default: break;
  }
  return true;
}

}  // namespace GameRuntime
