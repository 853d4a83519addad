/*
 * Swaps a headless host in for the length of one scope and puts the earlier one back. Scopes can
 * nest as long as they end in reverse order, since each remembers only its predecessor.
 */
#include "Support/HeadlessHost.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "Window/WindowManager.h"

namespace testsupport {
namespace {

// The process id separates programs running side by side, and the counter separates hosts within
// one program.
std::filesystem::path MakeLockFolder() {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("headless-locks-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace

ScopedHeadlessHost::ScopedHeadlessHost()
    : lockFolder_(MakeLockFolder()), previous_(standin::host::SetHostForTesting(&host_)) {
  standin::window::SetLockFolderForTesting(lockFolder_.string());
}

ScopedHeadlessHost::~ScopedHeadlessHost() {
  // The old host goes back first, while host_ still exists, so the global pointer never outlives
  // it.
  standin::host::SetHostForTesting(previous_);
  standin::window::SetLockFolderForTesting("");
  std::error_code ignored;
  std::filesystem::remove_all(lockFolder_, ignored);
}

standin::host::WindowId ScopedHeadlessHost::SingleWindow() const {
  const auto ids = host_.Windows();
  // EXPECT_EQ does not stop the test, so a value must still be returned.
  EXPECT_EQ(ids.size(), 1u) << "expected exactly one open window";
  return ids.size() == 1 ? ids.front() : standin::host::kNoWindow;
}

ScopedHeadlessHost::Host::Frame ScopedHeadlessHost::LastFrame(standin::host::WindowId id) const {
  return host_.LastFrame(id);
}

}  // namespace testsupport
