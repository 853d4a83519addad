/*
 * Turns one character description into save bytes by appending its fields to a single buffer in
 * stored order. The fields common to all versions come first; after them each version check either
 * returns what has been collected or lets the next group follow. A newer layout is therefore an
 * older one with more at its end, and the checks have to stay in rising order. Values go out as
 * given, with no range checks.
 */
#include "Support/CharacterRecordWriter.h"

#include <cstring>

namespace testsupport {

namespace {

// "abc" is stored as the length 4, three bytes and a zero; an empty text as the length 1 and the
// zero. The length is an int16, so a text may have at most 32766 bytes.
void ShortString(ByteWriter& out, const std::string& text) {
  out.I16(static_cast<std::int16_t>(text.size() + 1)).Bytes(text).U8(0);
}

}  // namespace

std::vector<std::uint8_t> WriteCharacterRecord(const CharacterRecordSpec& s, std::int32_t version) {
  ByteWriter out;
  out.I32(s.id).I32(s.halfX).I32(s.halfY).I32(s.lift).U8(s.erased).I32(s.graphicNumber);
  ShortString(out, s.graphicFile);
  out.I16(s.opacity).I16(s.blendMode).I16(s.direction).I16(s.pattern).U8(s.forcedRoute).U8(s.passThrough);
  WriteRoute(out, s.route);
  WriteRoute(out, s.savedRoute);
  out.I16(s.moveType).I16(s.moveSpeed).I16(s.moveFrequency).I16(s.animSpeed).I16(s.routeIndex).I16(s.savedRouteIndex);
  out.U8(s.directionFix).U8(s.drawOnTop).U8(s.eventRunning);
  // An override changes only the number: the values that follow are still all those in the vector.
  out.I32(s.reservedCount.value_or(static_cast<std::int32_t>(s.reserved.size())));
  for (std::int32_t value : s.reserved) out.I32(value);
  if (version < 112) return out.Data();
  out.U8(s.walkAnimation).U8(s.stepAnimation);
  if (version < 115) return out.Data();
  for (std::int32_t value : s.pulse) out.I32(value);
  if (version < 120) return out.Data();
  out.I32(s.stepSize);
  if (version < 133) return out.Data();
  out.I32(s.opacityTarget).I32(s.opacityTotal).I32(s.opacityRemaining);
  if (version < 138) return out.Data();
  out.I16(static_cast<std::int16_t>(s.overlays.size()));
  for (const std::string& name : s.overlays) ShortString(out, name);
  out.I32(s.chipOverride).U8(s.maskMode).I32(s.subOffsetX).I32(s.subOffsetY);
  if (version < 139) return out.Data();
  out.I32(s.walkInPlace);
  if (version < 140) return out.Data();
  // Going through uint16 keeps a negative stand pattern from spreading its sign into the upper
  // half. Pattern 1 and direction 2 give 0x00020001.
  out.I32(static_cast<std::int32_t>(static_cast<std::uint16_t>(s.standPattern) |
                                    (static_cast<std::uint32_t>(static_cast<std::uint16_t>(s.pageDirection)) << 16)));
  if (version < 142) return out.Data();
  out.I32(s.idleFrames);
  if (version < 143) return out.Data();
  for (std::int32_t value : s.flash) out.I32(value);
  for (std::int32_t value : s.shake) out.I32(value);
  out.I32(s.opacityStart);
  if (version < 144) return out.Data();
  for (std::int32_t value : s.drawnOffset) out.I32(value);
  out.I32(s.jumpRemaining).I32(s.jumpHalf).I32(s.waitFrames).I32(s.animCounter);
  std::uint64_t bits = 0;
  // Copies the double's bit pattern, not its rounded value: 1.0 gives a low word of 0 and a high
  // word of 0x3FF00000.
  std::memcpy(&bits, &s.animAccumulator, sizeof bits);
  out.I32(static_cast<std::int32_t>(bits & 0xFFFFFFFFu)).I32(static_cast<std::int32_t>(bits >> 32));
  if (version < 145) return out.Data();
  out.I32(s.lastStepDirection).U8(s.movingFlags);
  out.I32(s.lastDelta[0]).I32(s.lastDelta[1]).I32(s.twoBackDelta[0]).I32(s.twoBackDelta[1]);
  return out.Data();
}

}  // namespace testsupport
