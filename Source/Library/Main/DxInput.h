// The input front end: the record of every input device and the queries the
// game makes once per frame. Minimal form until the input system is built:
// the touch input record is complete; the keyboard, pads and their
// vibration do nothing yet.
#pragma once

#include <cstdint>

namespace GameLib {

inline constexpr int kTouchPointMax = 16;

struct TouchPoint {
  std::int32_t device;
  std::uint32_t id;
  std::int32_t x;  // drawing-area coordinates
  std::int32_t y;
  std::int32_t reserved;
};

struct TouchInputRecord {
  std::uint64_t time;  // microseconds
  std::int32_t unused;
  std::int32_t pointCount;
  TouchPoint points[kTouchPointMax];
};

// Replaces the current touch input; 0.
int StoreTouchInput(const TouchInputRecord* record);
int GetTouchPointCount();
// -1 when index >= the point count; null outputs are skipped.
int GetTouchPoint(int index, int* x, int* y, int* id, int* device, int* reserved);
const TouchInputRecord& GetCurrentTouchInput();

// The cursor position in drawing-area coordinates; 0.
int GetMouseClientPosition(int* x, int* y);

// Minimal: the input system's start and end only mark it started; the
// devices are set up here once the input system is built.
int InitInputSystem();
int EndInputSystem();
int GetInputSystemStarted();

int RefreshKeyboardState(int processMessages);
int UpdatePadVibration();
int RefreshPadVibration();
int ReacquireInputDevices();
int SetupJoypads();

void Input_ResetForTests();

}  // namespace GameLib
