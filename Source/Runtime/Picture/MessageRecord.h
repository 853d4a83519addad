// The scene's message record and the font cache, as far as the engine
// values and strings read them.
//
// Minimal: the last message text, the last choice texts and a count of
// font-cache flushes; no message or choice windows and no fonts yet.
#pragma once

#include <cstdint>
#include <string>

namespace GameRuntime {

struct Game_MessageRecord {
  std::string lastMessage;    // escapes expanded
  std::string choices[10];
  std::int32_t choiceCount = 0;
};

Game_MessageRecord& MessageRecord();

struct Game_FontCache {
  // Drops the cached fonts.
  static void Flush();
  static std::int32_t flushCount;
};

// The record empty and the flush count 0. For tests.
void MessageRecord_ResetForTests();

}  // namespace GameRuntime
