// Builds a character's record of save data for tests, from the format
// description, in the layout of a given save version: items that version
// does not hold are left out.
//
// Layout: int32 id, half-tile x, half-tile y, lift; byte erased; int32
// graphic number; short string graphic file (int16 length counting the zero,
// the bytes, the zero); int16 opacity, blend mode, direction, pattern; bytes
// forced route and pass-through; two move routes (as the data files store
// them); int16 move type, speed, frequency, animation speed, route index,
// saved route index; bytes direction fix, draw on top, event running; int32
// count and the reserved int32 values. From 112 bytes walk and step
// animation; from 115 four int32 of the colour pulse; from 120 int32 step
// size; from 133 int32 opacity target, total, remaining; from 138 int16
// overlay count and as many short strings, int32 chip override, byte mask
// mode, int32 sub-tile offsets x and y; from 139 int32 walk in place; from
// 140 int32 of the stand pattern (low half) and page direction (high half);
// from 142 int32 frames since the last step; from 143 three int32 of the
// flash, seven of the shake and the opacity fade's start; from 144 int32
// drawn offset x and y (quarter pixels from the resting place), jump
// frames left, jump half, route wait, walk pattern counter, and the walk
// animation's collected time as the 64 bits of a double (low word first);
// from 145 int32 last step direction, a byte of moving flags (bit 0 this
// update, bit 1 the one before, bit 2 the one before that) and int32 pixel
// moves x and y of the last update, then x and y of the one before.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Support/EventWriter.h"

namespace testsupport {

struct CharacterRecordSpec {
  std::int32_t id = 0, halfX = 0, halfY = 0, lift = 0;
  std::uint8_t erased = 0;
  std::int32_t graphicNumber = -1;
  std::string graphicFile;
  std::int16_t opacity = 255, blendMode = 0, direction = 2, pattern = 1;
  std::uint8_t forcedRoute = 0, passThrough = 0;
  RouteSpec route, savedRoute;
  std::int16_t moveType = 0, moveSpeed = 3, moveFrequency = 6, animSpeed = 2, routeIndex = 0, savedRouteIndex = 0;
  std::uint8_t directionFix = 0, drawOnTop = 0, eventRunning = 0;
  std::vector<std::int32_t> reserved;
  std::optional<std::int32_t> reservedCount;                               // a stored count other than the real one
  std::uint8_t walkAnimation = 0, stepAnimation = 0;                       // 112
  std::int32_t pulse[4] = {};                                              // 115
  std::int32_t stepSize = 1;                                               // 120
  std::int32_t opacityTarget = 0, opacityTotal = 0, opacityRemaining = 0;  // 133
  std::vector<std::string> overlays;                                       // 138
  std::int32_t chipOverride = 0;
  std::uint8_t maskMode = 0;
  std::int32_t subOffsetX = 0, subOffsetY = 0;
  std::int32_t walkInPlace = 0;                      // 139
  std::int16_t standPattern = 1, pageDirection = 2;  // 140
  std::int32_t idleFrames = 0;                       // 142
  // 143: flash colour, duration, frames left; shake amplitudes x and y,
  // count, half period, timer, offsets x and y; the opacity fade's start.
  std::int32_t flash[3] = {0, 1, 0};
  std::int32_t shake[7] = {0, 0, 0, 1, 0, 0, 0};
  std::int32_t opacityStart = 0;
  // 144: the drawn place off the resting place, the jump, the route's
  // wait and the walk animation.
  std::int32_t drawnOffset[2] = {};
  std::int32_t jumpRemaining = 0, jumpHalf = 0, waitFrames = 0, animCounter = 0;
  double animAccumulator = 0.0;
  // 145: what the last updates left.
  std::int32_t lastStepDirection = 0;
  std::uint8_t movingFlags = 0;
  std::int32_t lastDelta[2] = {}, twoBackDelta[2] = {};
};

std::vector<std::uint8_t> WriteCharacterRecord(const CharacterRecordSpec& described, std::int32_t version);

}  // namespace testsupport
