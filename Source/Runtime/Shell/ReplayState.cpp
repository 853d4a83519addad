/*
 * Keeps the replay flags and the single replay object, built on demand, as state shared by the
 * whole program.
 */
#include "Runtime/Shell/ReplayState.h"

#include <memory>

#include "Runtime/Data/InputReplay.h"

namespace GameRuntime {

std::int32_t ReplayPlayingFlag = 0;
std::int32_t ReplayEndedFlag = 0;

namespace {

std::unique_ptr<Game_InputReplay>& Instance() {
  static std::unique_ptr<Game_InputReplay> instance;
  return instance;
}

}  // namespace

Game_InputReplay& GlobalInputReplay() {
  if (!Instance()) Instance() = std::make_unique<Game_InputReplay>();
  return *Instance();
}

void ReplayState_ResetForTests() {
  ReplayPlayingFlag = 0;
  ReplayEndedFlag = 0;
  // The old object is destroyed here, so references taken earlier from GlobalInputReplay dangle.
  Instance() = std::make_unique<Game_InputReplay>();
}

}  // namespace GameRuntime
