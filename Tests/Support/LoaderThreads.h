// Serving the loader threads' requests from a test's main thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "RuDSyncLoad.h"

namespace testsupport {

// Serves the loader threads' requests on the main thread, as the game's
// loop does, until `done` holds. Between rounds it blocks until a loader
// starts a job, asks the main thread for something, goes to sleep or ends
// a job: `done` must be one of those or follow from one (a flag a job sets
// before its end or a request). False when `limit` passes first, which
// only a hang takes.
template <typename Done>
bool ServeLoadersUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // Read before the round, so that a change during it ends the wait at once.
    const std::uint64_t seen = GameLib::ASyncLoad_GetChangeCount();
    GameLib::ASyncLoad_ProcessMainThreadRequests();
    if (done()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    GameLib::ASyncLoad_WaitForChange(seen, static_cast<int>(std::max<std::int64_t>(left.count(), 1)));
  }
}

}  // namespace testsupport
