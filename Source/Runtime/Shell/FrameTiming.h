// Frame timing and the shell's small run-wide values that the engine values
// read.
//
// The frame loop keeps the game at 60 / N frames per second. While it
// measures 54 frames per second or more it holds every frame start 16,651
// µs after the one before (a timer wait, then a spin on the microsecond
// clock); below that it paces in milliseconds. Every wait sleeps until
// shortly before its end and spins only the last part, so the pacing
// costs little processor time: a pass behind time skips its
// drawing, but never two in a row (the second one draws and starts the
// lateness over), and after a frame that was drawn in time (or that frame
// skip alone left undrawn) the loop sleeps so that three passes together
// take three budgets. Frame skip lets only
// every second or fourth pass draw. A run that nobody watches draws every
// pass.
#pragma once

#include <cstdint>

namespace GameRuntime {

// The clocks and the waits of the pacing, so that a test can run them on a
// clock of its own.
class Game_FrameClock {
 public:
  virtual ~Game_FrameClock() = default;
  virtual std::int32_t Milliseconds() = 0;
  virtual std::uint64_t Microseconds() = 0;
  virtual void WaitMilliseconds(std::int32_t milliseconds) = 0;
  // One pass of the window messages: non-zero once the program is to end.
  virtual std::int32_t PumpMessages() = 0;
  // Sleeps for about `microseconds` without spinning, answering the window
  // messages meanwhile; it may end a little early, never much late, and
  // ends at once when the program is to end. By default a wait of the
  // whole milliseconds.
  virtual void SleepMicroseconds(std::uint64_t microseconds) {
    WaitMilliseconds(static_cast<std::int32_t>(microseconds / 1000));
  }
};

// The library's clocks, wait and message pump.
Game_FrameClock& LibraryFrameClock();

// The frame start the high-resolution path holds to, in µs.
inline constexpr std::uint64_t kHighResolutionFrameUs = 16651;
// From this measured rate on the high-resolution path paces.
inline constexpr std::int32_t kHighResolutionRate = 54;

struct Game_FrameTiming {
  std::int32_t framesPerUpdate = 1;  // 60 Hz frames per game frame
  std::uint32_t frameStartMs = 0;    // tick count when the current frame began
  std::uint32_t markMs = 0;          // start of the running play-time second
  std::uint8_t frameStop = 0;

  // Pacing, fresh for every run of the frame loop.
  std::uint8_t drawFlag = 0;         // this pass's frame is to be drawn
  float drawAccumulator = 0.0f;      // draw factors since the last drawn frame
  std::int32_t lastStartMs = 0;      // the previous pass's frame start
  std::uint64_t lastStartUs = 0;
  std::int32_t budget = 17;          // ms of the frame slot in force
  std::int32_t normalBudget = 17;
  std::int32_t cap = 50;             // three budgets
  std::int32_t durations[3] = {17, 17, 17};  // last three passes, newest first
  std::int32_t lateness = 0;
  std::int32_t lateCount = 0;
  std::uint8_t drawn = 0;            // the previous pass drew a frame, not yet shown
  // The previous pass was on time and left undrawn by frame skip alone:
  // the pass after it waits as after a drawn one.
  std::uint8_t leftToFrameSkip = 0;
  // Nobody watches the run (a headless host without a display): every
  // pass draws, behind time or not, so that the same input gives the same
  // frames whatever the machine's load.
  bool drawEveryPass = false;

  // 16.6 ms and three times that for N frames per update, rounded.
  static std::int32_t NormalBudgetFor(std::int32_t framesPerUpdate);
  static std::int32_t CapFor(std::int32_t framesPerUpdate);

  // The start of a frame-loop run: an empty accumulator, the budgets of N,
  // the durations at the budget, no lateness, and the clock read; whether
  // anybody watches is asked of the host.
  void BeginPacing(Game_FrameClock& clock);
  // Adds the draw factor, waits for this pass's slot by the measured rate
  // and decides the draw flag; then takes the new frame start. The wait
  // balance (never positive) shortens the next high-resolution wait.
  void PaceFrame(Game_FrameClock& clock, float drawFactor, std::int32_t measuredRate, std::int32_t& waitBalance);
  // The next pass's budget: while a replay plays, holding confirm runs
  // frames every 5 ms, confirm and sub every 1 ms. Such a fast pace always
  // takes the millisecond path, and its drawn frames wait for three of its
  // own budgets.
  void ChooseBudget(bool replayPlaying, bool confirmHeld, bool subHeld);

 private:
  void PushDuration(std::int32_t duration);
};

Game_FrameTiming& FrameTiming();

// 2 when a 320 x 240 game screen is drawn doubled, else 1.
extern std::int32_t PixelScale;
// 0-2: how the game was last sent back to the title.
extern std::int32_t RestartKind;

// The timing record and the values back to their start-up state. For tests.
void FrameTiming_ResetForTests();

}  // namespace GameRuntime
