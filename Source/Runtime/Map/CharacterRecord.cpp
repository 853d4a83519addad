// A character's record in save data. The writer always produces the newest
// layout; the reader takes each item only from the save version that first
// held it, so older saves leave later fields as they were.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "Runtime/Map/Character.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Shell/SaveDataCursor.h"

namespace GameRuntime {

namespace {

// An overlay file name holds at most this many bytes of text.
constexpr std::size_t kMaxOverlayName = 255;

bool GetBool(SaveDataCursor& cursor, bool& value) {
  std::uint8_t byte = 0;
  if (!cursor.GetByte(byte)) return false;
  value = byte != 0;
  return true;
}

}  // namespace

bool Game_Character::WriteSave(SaveDataCursor& cursor) const {
  cursor.PutInt32(characterId);
  cursor.PutInt32(halfX);
  cursor.PutInt32(halfY);
  cursor.PutInt32(lift);
  cursor.PutByte(SavedErased() ? 1 : 0);
  cursor.PutInt32(graphicNumber);
  cursor.PutShortString(graphicFile);
  cursor.PutInt16(opacity);
  cursor.PutInt16(blendMode);
  cursor.PutInt16(direction);
  cursor.PutInt16(pattern);
  cursor.PutByte(forcedRoute ? 1 : 0);
  cursor.PutByte(passThrough ? 1 : 0);
  moveRoute.WriteSave(cursor);
  savedRoute.WriteSave(cursor);
  for (std::int16_t value : {moveType, moveSpeed, moveFrequency, animSpeed, routeIndex, savedRouteIndex})
    cursor.PutInt16(value);
  cursor.PutByte(directionFix ? 1 : 0);
  cursor.PutByte(drawOnTop ? 1 : 0);
  cursor.PutByte(eventRunning ? 1 : 0);
  cursor.PutInt32(static_cast<std::int32_t>(reservedList.size()));
  for (std::int32_t value : reservedList) cursor.PutInt32(value);
  cursor.PutByte(walkAnimation ? 1 : 0);
  cursor.PutByte(stepAnimation ? 1 : 0);
  for (std::int32_t value : {pulseColour, pulsePeriod, pulseCounter, pulseMode}) cursor.PutInt32(value);
  cursor.PutInt32(stepSize);
  for (std::int32_t value : {opacityTarget, opacityTotal, opacityRemaining}) cursor.PutInt32(value);
  cursor.PutInt16(static_cast<std::int16_t>(overlayFiles.size()));
  for (const std::string& name : overlayFiles) cursor.PutShortString(SaveDataCursor::CutAtCharacter(name, kMaxOverlayName));
  cursor.PutInt32(chipOverride);
  cursor.PutByte(maskMode);
  cursor.PutInt32(subOffsetX);
  cursor.PutInt32(subOffsetY);
  cursor.PutInt32(walkInPlace);
  cursor.PutInt32(static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(standPattern)) |
                                            (static_cast<std::uint32_t>(static_cast<std::uint16_t>(pageDirection)) << 16)));
  cursor.PutInt32(idleFrames);
  for (std::int32_t value : {flashColour, flashDuration, flashRemaining, shakeAmplitudeX, shakeAmplitudeY, shakeCount,
                             shakeHalfPeriod, shakeTimer, shakeOffsetX, shakeOffsetY, opacityStart})
    cursor.PutInt32(value);
  // The drawn place as quarter pixels from the resting place; a figure so
  // far off that the difference leaves the int32 range stands on its cell.
  const std::int64_t offX = std::int64_t{preciseX} - RestX(), offY = std::int64_t{preciseY} - RestY();
  const bool fits = offX == static_cast<std::int32_t>(offX) && offY == static_cast<std::int32_t>(offY);
  cursor.PutInt32(fits ? static_cast<std::int32_t>(offX) : 0);
  cursor.PutInt32(fits ? static_cast<std::int32_t>(offY) : 0);
  for (std::int32_t value : {jumpRemaining, jumpHalf, waitFrames, std::int32_t{animCounter}}) cursor.PutInt32(value);
  cursor.PutExactDouble(animAccumulator);
  cursor.PutInt32(lastStepDirection);
  cursor.PutByte(static_cast<std::uint8_t>((moving ? 1 : 0) | (movingBefore ? 2 : 0) | (movingTwoBefore ? 4 : 0)));
  for (std::int32_t value : {lastDeltaX, lastDeltaY, twoBackDeltaX, twoBackDeltaY}) cursor.PutInt32(value);
  return true;
}

bool Game_Character::ReadSave(SaveDataCursor& cursor) {
  const std::int32_t version = cursor.formatVersion;
  const std::int32_t tile = MapChipSize();
  if (!cursor.GetInt32(characterId) || !cursor.GetInt32(halfX) || !cursor.GetInt32(halfY)) return false;
  // The figure first stands on its cell (saves from 144 on then give the
  // place it is drawn at). A cell whose quarter pixels leave the int32
  // range lies on no map, so the record is damaged.
  const std::int64_t quarterX = std::int64_t{halfX} * tile * 2, quarterY = std::int64_t{halfY} * tile * 2;
  if (quarterX != static_cast<std::int32_t>(quarterX) || quarterY != static_cast<std::int32_t>(quarterY)) {
    cursor.SetShortData();
    return false;
  }
  preciseX = static_cast<std::int32_t>(quarterX);
  preciseY = static_cast<std::int32_t>(quarterY);
  if (!cursor.GetInt32(lift) || !GetBool(cursor, erased) || !cursor.GetInt32(graphicNumber)) return false;
  std::string name;
  if (!cursor.GetShortString(name)) return false;
  SetGraphicFile(name);
  if (!cursor.GetInt16(opacity) || !cursor.GetInt16(blendMode) || !cursor.GetInt16(direction) ||
      !cursor.GetInt16(pattern) || !GetBool(cursor, forcedRoute) || !GetBool(cursor, passThrough))
    return false;
  if (!moveRoute.ReadSave(cursor) || !savedRoute.ReadSave(cursor)) return false;
  for (std::int16_t* value : {&moveType, &moveSpeed, &moveFrequency, &animSpeed, &routeIndex, &savedRouteIndex}) {
    if (!cursor.GetInt16(*value)) return false;
  }
  // A route position counts steps from the first; one below 0 names no
  // step, so the record is damaged.
  if (routeIndex < 0 || savedRouteIndex < 0) {
    cursor.SetShortData();
    return false;
  }
  if (!GetBool(cursor, directionFix) || !GetBool(cursor, drawOnTop) || !GetBool(cursor, eventRunning)) return false;
  std::int32_t count = 0;
  if (!cursor.GetInt32(count)) return false;
  // The count must fit in what remains before anything is sized by it.
  if (count < 0 || static_cast<std::size_t>(count) > cursor.Remaining() / 4) {
    cursor.SetShortData();
    return false;
  }
  reservedList.assign(static_cast<std::size_t>(count), 0);
  for (std::int32_t& value : reservedList) {
    if (!cursor.GetInt32(value)) return false;
  }

  if (version >= kFirstWithAnimationFlags) {
    if (!GetBool(cursor, walkAnimation) || !GetBool(cursor, stepAnimation)) return false;
  }
  if (version >= kFirstWithPulse) {
    for (std::int32_t* value : {&pulseColour, &pulsePeriod, &pulseCounter, &pulseMode}) {
      if (!cursor.GetInt32(*value)) return false;
    }
  }
  if (version >= kFirstWithStepSize && !cursor.GetInt32(stepSize)) return false;
  if (version >= kFirstWithOpacityTween) {
    for (std::int32_t* value : {&opacityTarget, &opacityTotal, &opacityRemaining}) {
      if (!cursor.GetInt32(*value)) return false;
    }
  }
  if (version >= kFirstWithOverlays) {
    std::int16_t overlays = 0;
    if (!cursor.GetInt16(overlays)) return false;
    if (overlays < 0) {
      cursor.SetShortData();
      return false;
    }
    // The saved overlays replace the ones the figure had.
    overlayFiles.clear();
    for (std::int32_t i = 0; i < overlays; ++i) {
      std::string overlay;
      if (!cursor.GetShortString(overlay)) return false;
      // A name past the limit never comes from an intact save.
      if (overlay.size() > kMaxOverlayName) {
        cursor.SetShortData();
        return false;
      }
      SetOverlayChipFile(overlay, i + 1);
    }
    if (!cursor.GetInt32(chipOverride) || !cursor.GetByte(maskMode) || !cursor.GetInt32(subOffsetX) ||
        !cursor.GetInt32(subOffsetY))
      return false;
    // The offsets move the figure off its cell; the same range holds.
    const std::int64_t offsetX = preciseX + std::int64_t{subOffsetX} * 4;
    const std::int64_t offsetY = preciseY + std::int64_t{subOffsetY} * 4;
    if (offsetX != static_cast<std::int32_t>(offsetX) || offsetY != static_cast<std::int32_t>(offsetY)) {
      cursor.SetShortData();
      return false;
    }
    preciseX = static_cast<std::int32_t>(offsetX);
    preciseY = static_cast<std::int32_t>(offsetY);
  }
  if (version >= kFirstWithWalkInPlace && !cursor.GetInt32(walkInPlace)) return false;
  if (version >= kFirstWithStandPattern) {
    std::int32_t packed = 0;
    if (!cursor.GetInt32(packed)) return false;
    standPattern = static_cast<std::int16_t>(packed & 0xFFFF);
    pageDirection = static_cast<std::int16_t>((static_cast<std::uint32_t>(packed) >> 16) & 0xFFFF);
  }
  // The frames since the last step time the next step of a wandering or
  // patrolling figure: a loaded figure steps when it would have.
  if (version >= kFirstWithIdleFrames && !cursor.GetInt32(idleFrames)) return false;
  // A flash, a shake (an endless one above all) and a fade of opacity go on
  // after a load from where they stood; older saves load them stopped.
  if (version >= kFirstWithFlashAndShake) {
    for (std::int32_t* value : {&flashColour, &flashDuration, &flashRemaining, &shakeAmplitudeX, &shakeAmplitudeY,
                                &shakeCount, &shakeHalfPeriod, &shakeTimer, &shakeOffsetX, &shakeOffsetY,
                                &opacityStart}) {
      if (!cursor.GetInt32(*value)) return false;
    }
  }
  // Where the figure is drawn (a step or a jump under way goes on from
  // there), its jump, the wait of its route and its walk animation; older
  // saves stand the figure on its cell with these at rest.
  if (version >= kFirstWithMotion) {
    std::int32_t offX = 0, offY = 0, counter = 0;
    if (!cursor.GetInt32(offX) || !cursor.GetInt32(offY) || !cursor.GetInt32(jumpRemaining) ||
        !cursor.GetInt32(jumpHalf) || !cursor.GetInt32(waitFrames) || !cursor.GetInt32(counter) ||
        !cursor.GetExactDouble(animAccumulator))
      return false;
    // A jump's frames left stay within twice its half (or sit at twice a
    // half below 0, a jump too short to leave the ground): its height is
    // then a square that fits in 64 bits. Anything else is damage.
    // The drawn place too stays in the int32 range.
    const std::int64_t fromTop = std::int64_t{jumpRemaining} - jumpHalf;
    const std::int64_t drawnX = std::int64_t{preciseX} + offX, drawnY = std::int64_t{preciseY} + offY;
    if (jumpHalf < INT32_MIN / 2 || jumpHalf > INT32_MAX / 2 || std::abs(fromTop) > std::abs(std::int64_t{jumpHalf}) ||
        counter != static_cast<std::int16_t>(counter) || drawnX != static_cast<std::int32_t>(drawnX) ||
        drawnY != static_cast<std::int32_t>(drawnY)) {
      cursor.SetShortData();
      return false;
    }
    preciseX = static_cast<std::int32_t>(drawnX);
    preciseY = static_cast<std::int32_t>(drawnY);
    animCounter = static_cast<std::int16_t>(counter);
  }
  // What the last updates left: the last step's direction (a blocked
  // diagonal slides along the other axis first after a vertical step), the
  // moving flags of this update and the two before it (the walking cell
  // shows for two updates after a stop) and the pixel moves of the last
  // two updates; older saves load them at rest.
  if (version >= kFirstWithLastSteps) {
    std::uint8_t flags = 0;
    if (!cursor.GetInt32(lastStepDirection) || !cursor.GetByte(flags)) return false;
    moving = (flags & 1) != 0;
    movingBefore = (flags & 2) != 0;
    movingTwoBefore = (flags & 4) != 0;
    for (std::int32_t* value : {&lastDeltaX, &lastDeltaY, &twoBackDeltaX, &twoBackDeltaY}) {
      if (!cursor.GetInt32(*value)) return false;
    }
  }
  return true;
}

}  // namespace GameRuntime
