// A test that runs far longer than any test should is reported with the
// stacks of every thread of the program (taken by gdb, when the machine has
// it), so that a hang in a run nobody watches shows where each thread
// waits. The report changes nothing else: the test goes on, and the test
// driver's own time limit still ends it.
//
// TEST_HANG_REPORT_SECONDS sets the limit (400 s when unset; 0 turns the
// report off). It lies well past what the longest test takes on two cores
// shared with a busy machine, and before CTest's 600 s: gdb's own start
// costs seconds of processor time, which a report of a slow test that does
// not hang takes from the other tests beside it. Under ThreadSanitizer the report is off unless the variable
// asks for it: its watching thread would live through the tests that fork,
// and there a child forked beside another thread neither ends by a signal
// nor may start threads of its own.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Shared by the listener and the watching thread. Never freed: the thread
// outlives the test framework's objects at the program's end.
struct WatchState {
  std::mutex mutex;
  std::condition_variable changed;
  std::string running;  // empty between tests
  std::uint64_t serial = 0;
  Clock::time_point started;
};

#if defined(__SANITIZE_THREAD__)
constexpr int kDefaultLimitSeconds = 0;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kDefaultLimitSeconds = 0;
#else
constexpr int kDefaultLimitSeconds = 400;
#endif
#else
constexpr int kDefaultLimitSeconds = 400;
#endif

int LimitSeconds() {
  const char* text = std::getenv("TEST_HANG_REPORT_SECONDS");
  if (text == nullptr || *text == '\0') return kDefaultLimitSeconds;
  return std::atoi(text);
}

void PrintStacks(const std::string& test, int seconds) {
  std::fprintf(stderr, "\n*** %s has run for more than %d s; the stacks of every thread follow\n", test.c_str(),
               seconds);
  std::fflush(stderr);
  // Where the system lets only a parent trace its children, let gdb in.
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
  const std::string pid = std::to_string(getpid());
  const pid_t child = fork();
  if (child == 0) {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    execlp("gdb", "gdb", "-nx", "-batch", "-p", pid.c_str(), "-ex", "thread apply all bt", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) == 127)
    std::fprintf(stderr, "*** (no stacks: gdb could not be started)\n");
  std::fprintf(stderr, "*** end of the stacks of %s\n", test.c_str());
  std::fflush(stderr);
}

void Watch(WatchState* state, int seconds) {
  std::unique_lock lock(state->mutex);
  std::uint64_t reported = 0;
  for (;;) {
    if (state->running.empty() || state->serial == reported) {
      state->changed.wait(lock);
      continue;
    }
    const std::uint64_t serial = state->serial;
    if (state->changed.wait_until(lock, state->started + std::chrono::seconds(seconds)) != std::cv_status::timeout)
      continue;
    if (state->serial != serial || state->running.empty()) continue;
    reported = serial;
    const std::string test = state->running;
    lock.unlock();
    PrintStacks(test, seconds);
    lock.lock();
  }
}

class HangReporter final : public testing::EmptyTestEventListener {
 public:
  explicit HangReporter(WatchState* state) : state_(state) {}
  void OnTestStart(const testing::TestInfo& info) override {
    {
      std::lock_guard lock(state_->mutex);
      state_->running = std::string(info.test_suite_name()) + "." + info.name();
      state_->started = Clock::now();
      ++state_->serial;
    }
    state_->changed.notify_all();
  }
  void OnTestEnd(const testing::TestInfo&) override {
    {
      std::lock_guard lock(state_->mutex);
      state_->running.clear();
    }
    state_->changed.notify_all();
  }

 private:
  WatchState* state_;
};

WatchState* g_watchState = nullptr;

const bool g_hangReportInstalled = [] {
  const int seconds = LimitSeconds();
  if (seconds <= 0) return false;
  g_watchState = new WatchState;
  testing::UnitTest::GetInstance()->listeners().Append(new HangReporter(g_watchState));
  std::thread(Watch, g_watchState, seconds).detach();
  return true;
}();

}  // namespace
