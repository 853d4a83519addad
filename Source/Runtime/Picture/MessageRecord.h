// The scene's message record, as far as the engine values and strings read
// it.
//
// Minimal: the last message text and the last choice texts; no message or
// choice windows yet.
#pragma once

#include <cstdint>
#include <string>

#include "Runtime/Picture/FontCache.h"

namespace GameRuntime {

struct Game_MessageRecord {
  std::string lastMessage;    // escapes expanded
  std::string choices[10];
  std::int32_t choiceCount = 0;
};

Game_MessageRecord& MessageRecord();

// The record empty and the flush count 0. For tests.
void MessageRecord_ResetForTests();

}  // namespace GameRuntime
