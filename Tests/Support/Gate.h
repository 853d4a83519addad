// A gate one thread opens and others wait at: a test's handler or job that
// must hold until the test lets it go, or a test that waits for a mark a
// worker sets.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testsupport {

class Gate {
 public:
  void Open() {
    {
      std::lock_guard hold(lock_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void Close() {
    std::lock_guard hold(lock_);
    open_ = false;
  }
  // True once the gate is open; false when `limit` (which only a hang
  // reaches) passes first.
  bool Wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock hold(lock_);
    return opened_.wait_for(hold, limit, [&] { return open_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
};

}  // namespace testsupport
