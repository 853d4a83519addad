// A count that the stand-in's threads raise and tests wait on: a test that
// wants something to have happened so many times waits for the count to
// reach a mark instead of sleeping and looking again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace standin::core {

class WaitableCount {
 public:
  void Add(std::uint64_t amount = 1) {
    {
      std::lock_guard hold(lock_);
      count_ += amount;
    }
    raised_.notify_all();
  }
  std::uint64_t Get() {
    std::lock_guard hold(lock_);
    return count_;
  }
  // Waits (at most `milliseconds` of real time) until the count reaches
  // `mark`; false when the time runs out first.
  bool WaitFor(std::uint64_t mark, std::int64_t milliseconds) {
    std::unique_lock hold(lock_);
    return raised_.wait_for(hold, std::chrono::milliseconds(milliseconds), [&] { return count_ >= mark; });
  }

 private:
  std::mutex lock_;
  std::condition_variable raised_;
  std::uint64_t count_ = 0;
};

}  // namespace standin::core
