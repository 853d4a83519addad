// With TEST_CPU_TIMES=1 a test program prints, after each test, the
// processor time the test took: user and system time of the whole process
// (every thread of it) from the test's start to its end, the program's own
// start and end left out. On a machine shared with other work a test's
// wall time grows with the load and its processor time does not: these are
// the figures Tests/Build/TestCosts.txt deals the shards by.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

double ProcessSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

class CpuTimePrinter final : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override { started_ = ProcessSeconds(); }
  void OnTestEnd(const testing::TestInfo& info) override {
    std::printf("[ CPU      ] %s.%s %.2f s\n", info.test_suite_name(), info.name(), ProcessSeconds() - started_);
    std::fflush(stdout);
  }

 private:
  double started_ = 0;
};

const bool g_cpuTimesInstalled = [] {
  const char* text = std::getenv("TEST_CPU_TIMES");
  if (text == nullptr || std::string_view(text) != "1") return false;
  testing::UnitTest::GetInstance()->listeners().Append(new CpuTimePrinter);
  return true;
}();

}  // namespace
