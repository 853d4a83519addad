// Builds the pictures' save section for tests, from the format
// description, in the layout of a given save version: groups that version
// does not hold are left out.
//
// Section: int16 count, then the records. Record: int32 number; uint8
// erasing, erased; int16 anchor; uint8 string flag, window flag; int16 L
// (text bytes + 1); the text and a zero byte; int32 x, y, split x, split y,
// pattern, opacity, blend mode, remaining frames, total frames, zoom x,
// zoom y, angle, three colour offsets and their three starts. From 105 the
// int32 groups tone (colour, start, remaining, frames), offset (x, y,
// x start, y start, remaining, frames) and point scale (x, x start, y,
// y start, remaining, frames, rate, rate start); from 107 a map-link byte;
// from 114 bytes tiled and free-form, then int32 corner x 0-3 and corner
// y 0-3; from 115 int32 blink (colour, period, phase, mode), from 116 wave
// (x, y, phase, period, hold), from 117 animation (first, last, counter,
// interval, mode, pattern), then from 115 the shown place and the moved
// place (map event, common event, line each); from 118 int32 shape kind,
// parameter, filled; from 129 int32 rotated offset (x, x start, y,
// y start, frames, remaining), zoom scale (the same order), spin (angle,
// start, frames, remaining), nearest filter, opacity offset (offset,
// start, frames, remaining); from 135 int32 movie position, playing,
// loop, volume, rate; from 137 an int32 filter count, each filter as an
// int32 element count and its elements, then int32 mask mode, capture
// kind, cut flag, cut x, cut width, cut y, cut height; from 141 int32
// flash (colour, frames, remaining), pulse (colour, frames, remaining) and
// shake (x, y, count, period, phase); from 143 the start values of a move
// (x, y, zoom x, zoom y, then each corner's x and y, as doubles in two
// int32, low word first; int32 pattern, opacity, blend, angle, anchor);
// from 144 the delayed commands (an int32 count; each an int32 value count
// and the values, an int32 text count and the texts, each an int32 length
// counting its zero, the bytes and the zero), then a string picture's
// reveal (three doubles as the starts are written, three int32, two
// bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct PictureRecordSpec {
  std::int32_t number = 0;
  std::uint8_t erasing = 0, erased = 0;
  std::int16_t anchor = 0;
  std::uint8_t isString = 0, isWindow = 0;
  std::string text;                          // bytes as stored
  std::optional<std::int16_t> storedLength;  // a length field other than text + 1
  std::int32_t x = 0, y = 0, splitX = 1, splitY = 1, pattern = 1, opacity = 255, blendMode = 0;
  std::int32_t remainingFrames = -1, totalFrames = 0, zoomX = 100, zoomY = 100, angle = 0;
  std::int32_t colors[6] = {};                                         // r, g, b, then their starts
  std::int32_t tone[4] = {0x646464, 0x646464, 0, 0};                   // 105
  std::int32_t offset[6] = {};                                         // 105
  std::int32_t pointScale[8] = {0, 0, 0, 0, 0, 0, 100, 100};           // 105
  std::uint8_t mapLinked = 0;                                          // 107
  std::uint8_t windowTiled = 0, freeForm = 0;                          // 114
  std::int32_t cornerX[4] = {}, cornerY[4] = {};                       // 114
  std::int32_t blink[4] = {};                                          // 115
  std::int32_t wave[5] = {};                                           // 116
  std::int32_t animation[6] = {};                                      // 117
  std::int32_t shown[3] = {-1, -1, -1}, moved[3] = {-1, -1, -1};       // 115
  std::int32_t shape[3] = {-1, -1, 1};                                 // 118
  std::int32_t rotatedOffset[6] = {};                                  // 129
  std::int32_t zoomScale[6] = {100, 100, 100, 100, 0, 0};              // 129
  std::int32_t spin[4] = {};                                           // 129
  std::int32_t nearestFilter = 0;                                      // 129
  std::int32_t opacityOffset[4] = {};                                  // 129
  std::int32_t movie[5] = {-1, -1, 0, 100, 100};                       // 135
  std::vector<std::vector<std::int32_t>> filters;                      // 137
  std::optional<std::int32_t> storedFilterCount;                       // a count other than the real one
  std::int32_t tail[7] = {};  // 137: mask mode, capture kind, cut flag, cut x, cut width, cut y, cut height
  std::int32_t flash[3] = {}, pulse[3] = {};  // 141
  std::int32_t shake[5] = {};                 // 141
  // 143: x, y, zoom x and zoom y starts, then corner x and y starts of
  // corners 0 to 3, each as the 64 bits of a double; pattern, opacity,
  // blend, angle and anchor starts.
  double exactStarts[12] = {0, 0, 100, 100};
  std::int32_t starts[5] = {1, 0, 0, 0, 0};
  // 144: the delayed commands.
  struct Queued {
    std::vector<std::int32_t> values;  // delay, kind, the command's values
    std::vector<std::string> texts;
  };
  std::vector<Queued> queue;
  // 144: a string picture's reveal: revealed, previous revealed and speed
  // as doubles (two int32, low word first); frame-wait position, frame-wait
  // counter, key-wait position as int32; key wait and close-at-end bytes.
  double reveal[3] = {0, 0, 240};
  std::int32_t revealWaits[3] = {};
  std::uint8_t keyWait = 0, closeAtEnd = 0;
};

std::vector<std::uint8_t> WritePictureRecord(const PictureRecordSpec& described, std::int32_t version);
// The count (the number of records unless `storedCount` says otherwise),
// then the records.
std::vector<std::uint8_t> WritePictureSection(const std::vector<PictureRecordSpec>& records, std::int32_t version,
                                              std::optional<std::int16_t> storedCount = std::nullopt);

}  // namespace testsupport
