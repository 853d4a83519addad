// A count of a library thread's steps that tests can wait on: the thread
// raises it after each step it wants told, and a test waits until the count
// passes a mark instead of sleeping and looking again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace GameLib {

class StepCount {
 public:
  void Raise() {
    {
      std::lock_guard hold(lock_);
      ++count_;
    }
    raised_.notify_all();
  }
  std::uint64_t Get() {
    std::lock_guard hold(lock_);
    return count_;
  }
  // Waits (at most `milliseconds`) until `done(count)` holds; false when the
  // time runs out first.
  template <typename Done>
  bool WaitFor(int milliseconds, Done done) {
    std::unique_lock hold(lock_);
    return raised_.wait_for(hold, std::chrono::milliseconds(milliseconds), [&] { return done(count_); });
  }

 private:
  std::mutex lock_;
  std::condition_variable raised_;
  std::uint64_t count_ = 0;
};

}  // namespace GameLib
