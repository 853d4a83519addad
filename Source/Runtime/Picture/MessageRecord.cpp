#include "Runtime/Picture/MessageRecord.h"

namespace GameRuntime {

namespace {
Game_MessageRecord g_MessageRecord;
}  // namespace

std::int32_t Game_FontCache::flushCount = 0;

void Game_FontCache::Flush() { ++flushCount; }

Game_MessageRecord& MessageRecord() { return g_MessageRecord; }

void MessageRecord_ResetForTests() {
  g_MessageRecord = Game_MessageRecord();
  Game_FontCache::flushCount = 0;
}

}  // namespace GameRuntime
