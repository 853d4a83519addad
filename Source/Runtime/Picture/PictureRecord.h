// The pictures' section of a save.
//
// The section is an int16 count and then one record per picture, in list
// order. A record holds the picture's identity, its text or file name, its
// targets, start values and running counters, its effects and its
// delayed commands; it holds no graphs. The writer always writes the newest
// layout; the reader takes each group of fields only from the save version
// that first held it, and a loaded picture takes the rest from a new
// record. Record layout, little-endian, one field after the other:
//
//   int32 number; uint8 erasing, erased; int16 anchor; uint8 isString,
//   isWindow; int16 L; L bytes: the text (string pictures) or file name and
//   a zero byte; int32 x, y (truncated), splitX, splitY, pattern, opacity,
//   blendMode, remainingFrames, totalFrames, zoomX, zoomY (truncated),
//   angle, colorR, colorG, colorB and their three starts.
//   From 105: int32 toneColor, toneColorStart, toneRemaining, toneFrames;
//     offsetX, offsetY, offsetXStart, offsetYStart, offsetRemaining,
//     offsetFrames; pointScaleX, pointScaleXStart, pointScaleY,
//     pointScaleYStart, pointScaleRemaining, pointScaleFrames,
//     pointScaleRate, pointScaleRateStart.
//   From 107: uint8 mapLinked.
//   From 114: uint8 windowTiled, freeForm; int32 cornerX[4], cornerY[4]
//     (truncated).
//   From 115: int32 blinkColor, blinkPeriod, blinkPhase, blinkMode;
//     from 116 waveX, waveY, wavePhase, wavePeriod, waveHold; from 117
//     animFirst, animLast, animCounter, animInterval, animMode,
//     animPattern; then (115 on) shownMapEvent, shownCommonEvent,
//     shownLine, movedMapEvent, movedCommonEvent, movedLine.
//   From 118: int32 shapeKind, shapeParam, shapeFilled.
//   From 125: string-picture texts hold the newer control sequences.
//   From 129: int32 rotOffsetX, rotOffsetXStart, rotOffsetY,
//     rotOffsetYStart, rotOffsetFrames, rotOffsetRemaining; zoomScaleX,
//     zoomScaleXStart, zoomScaleY, zoomScaleYStart, zoomScaleFrames,
//     zoomScaleRemaining; spinAngle, spinAngleStart, spinFrames,
//     spinRemaining; nearestFilter; opacityOffset, opacityOffsetStart,
//     opacityOffsetFrames, opacityOffsetRemaining.
//   From 135: int32 moviePosition, moviePlaying, movieLoop, movieVolume,
//     movieRate.
//   From 137: int32 F, then F filter entries (int32 n, n int32 values);
//     int32 maskMode, captureKind, cutActive, cutX, cutWidth, cutY,
//     cutHeight.
//   From 141: int32 flashColor, flashFrames, flashRemaining; pulseColor,
//     pulseFrames, pulseRemaining; shakeX, shakeY, shakeCount, shakePeriod,
//     shakePhase. Older saves load these effects as stopped.
//   From 143: the start values of a running move: xStart, yStart,
//     zoomXStart, zoomYStart, then cornerXStart and cornerYStart of each
//     corner in turn, each as the 64 bits of its double (low int32 first);
//     int32 patternStart, opacityStart, blendModeStart, angleStart,
//     anchorStart. Older saves take the targets as the starts.
//   From 144: the delayed commands: int32 E, then E entries, each an
//     int32 n and n int32 values (delay, command kind, the command's
//     values), then an int32 t and t long strings (the show's name or
//     text, the watch line); then the reveal of a string picture's text:
//     revealed, previousRevealed and speed as doubles (as the starts are
//     stored), int32 frameWaitPosition, frameWaitCounter, keyWaitPosition,
//     uint8 keyWait, closeAtEnd. Older saves load with the queue empty
//     and a string picture's text coming out from its start.
#pragma once

#include <cstdint>

namespace GameRuntime {

// Save versions that added groups to the picture record.
inline constexpr std::int32_t kPictureSaveWithEffects = 105;
inline constexpr std::int32_t kPictureSaveWithMapLink = 107;
inline constexpr std::int32_t kPictureSaveWithCorners = 114;
inline constexpr std::int32_t kPictureSaveWithBlink = 115;
inline constexpr std::int32_t kPictureSaveWithWave = 116;
inline constexpr std::int32_t kPictureSaveWithAnimation = 117;
inline constexpr std::int32_t kPictureSaveWithShape = 118;
inline constexpr std::int32_t kPictureSaveWithTransforms = 129;
inline constexpr std::int32_t kPictureSaveWithMovie = 135;
inline constexpr std::int32_t kPictureSaveWithFilters = 137;
inline constexpr std::int32_t kPictureSaveWithFlashAndShake = 141;
inline constexpr std::int32_t kPictureSaveWithStarts = 143;
inline constexpr std::int32_t kPictureSaveWithQueue = 144;

// The most pictures the int16 count of the section can hold.
inline constexpr std::int32_t kMostSavedPictures = 32767;

}  // namespace GameRuntime
