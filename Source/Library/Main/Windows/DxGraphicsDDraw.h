// Vertical-blank pacing before presents, for the software renderer and the
// older device path. Only the blank wait of a DirectDraw object is used;
// nothing is drawn through it.
//
// The blocking wait keeps the processor busy, so the refresh period is
// measured once after the object is made; a wait then sleeps until about
// 3 ms before the expected blank and blocks only for the rest. Without a
// measured period the wait sleeps until 4 ms after the last blank. Without
// the object (no DirectDraw on the system) presents simply do not wait.
#pragma once

#include <cstdint>

#include "standin/ddraw.h"

namespace GameLib {

inline constexpr std::uint64_t kVSyncPeriodUnmeasured = ~std::uint64_t{0};

struct DirectDrawVSyncRecord {
  standin::IDirectDraw7* object = nullptr;
  // In performance-counter ticks.
  std::uint64_t period = kVSyncPeriodUnmeasured;
  std::int64_t lastBlank = 0;
};
inline DirectDrawVSyncRecord DirectDrawVSync{};

// Makes (again) the object through COM: 0, or -1 (logged) when it cannot be
// made or initialised.
int DDraw_CreateForVSync();
// Releases the object; 0.
int DDraw_Release();
// Measures the refresh period (up to 60 waits, 10 consecutive intervals
// within 1 ms of each other), then waits for one blank.
void DDraw_CalibrateVSyncWait();
// Waits for the next vertical blank; nothing without the object.
void DDraw_WaitVSync();
// True while the object exists.
bool DDraw_IsLoaded();

// Releases the object and forgets the period (tests).
void DDraw_ResetForTests();

}  // namespace GameLib
