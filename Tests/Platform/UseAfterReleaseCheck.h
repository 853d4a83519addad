// Expects a one-byte write at `released` to be reported by AddressSanitizer
// as a use of released memory, in a child process; without the sanitizer
// (nothing guards the memory then) it checks nothing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace platformtest {

inline void ExpectWriteReportedAfterRelease([[maybe_unused]] void* released) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  // The child's report is matched by its first line: it skips symbolising
  // its stack, which against the sanitized libraries takes seconds.
  const char* asanOptions = std::getenv("ASAN_OPTIONS");
  const std::string savedOptions = asanOptions != nullptr ? asanOptions : "";
  setenv("ASAN_OPTIONS", (savedOptions.empty() ? "symbolize=0" : savedOptions + ":symbolize=0").c_str(), 1);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(*static_cast<volatile unsigned char*>(released) = 1,
               "AddressSanitizer: (heap-use-after-free|use-after-poison)");
  if (asanOptions != nullptr) {
    setenv("ASAN_OPTIONS", savedOptions.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
#endif
#endif
}

}  // namespace platformtest
