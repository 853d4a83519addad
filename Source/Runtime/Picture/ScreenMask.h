// Transition masks of the Effect command. The library owns the mask
// screen (a byte per screen pixel). Here we note that it was made, keep
// the loaded mask images by file name, and record the clears and stamps
// since the latest clear; replaying that record gives back the identical
// mask when the device had to be rebuilt or the data was loaded again.
//
// Mask files are named relative to the data folder; a name whose path
// would leave the game folder is treated as a missing file. Game thread
// only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace GameRuntime {

// The x a logged clear carries; stamps are never logged further left.
inline constexpr std::int32_t kMaskClearMarker = -9999;
inline constexpr std::int32_t kMaskLeftmostStamp = -9998;

class Game_ScreenMask {
 public:
  // Operation 1 logs a stamp (a, b) = screen position, c = combine kind,
  // with the mask file's name. Operation -1 empties the log and logs a
  // clear with fill c (0 clear, 1 fill with 0xFF). Nothing is logged while
  // the log is being replayed, nor for other operations.
  void Set(std::int32_t operation, std::int32_t a, std::int32_t b, std::int32_t c, const std::string& name);

  std::int32_t maskMode = 0;  // 1 once the mask screen exists
  // Mask handles by file name; a file that failed stays with -1 so that it
  // is reported once.
  std::map<std::string, std::int32_t> cache;
  // Clears are (kMaskClearMarker, -1, fill) with an empty name; stamps are
  // (x, y, kind) in screen pixels with the file name.
  std::vector<std::array<std::int32_t, 3>> log;
  std::vector<std::string> logNames;
  std::int32_t recording = 1;
};

Game_ScreenMask& ScreenMask();

// Stamps the mask image `name` into the mask screen at game position
// (x, y), centred on it when `centre` is 1, ANDed (kind 0) or ORed (kind 1)
// in, and logs it. Makes the mask screen first when there is none.
void LoadMaskGraphic(std::int32_t x, std::int32_t y, std::int32_t kind, std::int32_t centre,
                     const std::string& name);
// Frees the cached mask images. A mask screen that exists is zeroed and
// its record starts over with a single clear.
void ResetScreenMasks();
// Makes the mask screen anew and draws the log into it again; the log
// itself is unchanged.
void ReloadScreenMasks();

// The start-up state without touching the library. For tests.
void ScreenMask_ResetForTests();

}  // namespace GameRuntime
