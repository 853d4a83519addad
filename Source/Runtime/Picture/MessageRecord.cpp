/*
 * Holds the one record of the latest message and choices, and resets it for tests.
 */
#include "Runtime/Picture/MessageRecord.h"

namespace GameRuntime {

namespace {
Game_MessageRecord g_MessageRecord;
}  // namespace

Game_MessageRecord& MessageRecord() { return g_MessageRecord; }

void MessageRecord_ResetForTests() {
  g_MessageRecord = Game_MessageRecord();
  Game_FontCache::flushCount = 0;
}

}  // namespace GameRuntime
