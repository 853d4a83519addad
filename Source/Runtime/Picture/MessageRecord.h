// What the latest message and choice commands showed, kept for the engine
// strings that read it back (25: the message, 40-49: the choices). The
// hand-over to the message and choice windows (pending texts, waiting
// interpreters, cancel value, options, close requests and the display wait
// taken with the message) is the run state's Game_MessageExchange.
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

// The record empty and the font cache's flush count 0. For tests.
void MessageRecord_ResetForTests();

}  // namespace GameRuntime
