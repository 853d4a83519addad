// Installs a fresh headless host for one test and reads back what the code
// under test did with it: windows, presented frames, message boxes.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "Host/Api/Host.h"
#include "Host/Headless/HeadlessHost.h"

namespace testsupport {

class ScopedHeadlessHost {
 public:
  using Host = standin::host::HeadlessHost;

  // Creates the host with no capture settings and installs it as the current
  // host. Window class locks go to a folder of this host alone, so that test
  // programs running side by side never see each other's windows as a
  // second copy of the program.
  ScopedHeadlessHost();
  // Restores the host that was installed before and the shared lock folder.
  ~ScopedHeadlessHost();
  ScopedHeadlessHost(const ScopedHeadlessHost&) = delete;
  ScopedHeadlessHost& operator=(const ScopedHeadlessHost&) = delete;

  Host& host() { return host_; }

  // Ids of the open windows, oldest first.
  std::vector<standin::host::WindowId> Windows() const { return host_.Windows(); }
  // The only open window; fails the test (and returns kNoWindow) unless exactly one is open.
  standin::host::WindowId SingleWindow() const;
  std::optional<Host::WindowRecord> Window(standin::host::WindowId id) const { return host_.Window(id); }
  // The last frame presented to the window (empty when none was).
  Host::Frame LastFrame(standin::host::WindowId id) const;
  // The same into `into`, reusing its memory (for a frame read every frame).
  void CopyLastFrame(standin::host::WindowId id, Host::Frame& into) const { host_.CopyLastFrame(id, into); }
  // Frames presented through the host, all windows together.
  std::uint64_t PresentedFrames() const { return host_.PresentedFrameCount(); }
  std::vector<Host::MessageBoxRecord> MessageBoxes() const { return host_.MessageBoxLog(); }

 private:
  std::filesystem::path lockFolder_;
  Host host_;
  standin::host::Host* previous_;
};

}  // namespace testsupport
