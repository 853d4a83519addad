#include "Support/HeadlessHost.h"

#include <gtest/gtest.h>

namespace testsupport {

ScopedHeadlessHost::ScopedHeadlessHost() : previous_(standin::host::SetHostForTesting(&host_)) {}

ScopedHeadlessHost::~ScopedHeadlessHost() { standin::host::SetHostForTesting(previous_); }

standin::host::WindowId ScopedHeadlessHost::SingleWindow() const {
  const auto ids = host_.Windows();
  EXPECT_EQ(ids.size(), 1u) << "expected exactly one open window";
  return ids.size() == 1 ? ids.front() : standin::host::kNoWindow;
}

ScopedHeadlessHost::Host::Frame ScopedHeadlessHost::LastFrame(standin::host::WindowId id) const {
  const auto record = host_.Window(id);
  return record ? record->lastFrame : Host::Frame{};
}

}  // namespace testsupport
