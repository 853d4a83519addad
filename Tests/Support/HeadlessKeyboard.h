// The library's main window on a headless host with the input system and
// keyboard text input started, for tests that type: text and keys go in as
// host events and come out of the library's message pump as a player's
// would. Starting and ending are explicit so that fixtures can order them
// around their own set-up.
#pragma once

#include <cstdint>
#include <string>

#include "Host/Api/Host.h"
#include "Support/FakeClock.h"
#include "Support/HeadlessHost.h"

namespace testsupport {

class HeadlessKeyboard {
 public:
  // Window locks go to `lockFolder` (a folder of the test's own).
  void Start(const std::string& lockFolder);
  void Stop();
  // Every global of the window and input layers back to its start.
  static void ResetWindowLayer();

  // One pass of the message pump, a little later than the last: far enough
  // apart that a key pressed twice is not taken for a repeat.
  void Pump();
  void Inject(standin::host::EventType type, std::uint32_t key = 0, std::u16string text = {}, int x = 0, int y = 0);
  void Type(const std::u16string& text);
  void Press(std::uint32_t usage);
  void Release(std::uint32_t usage);
  void Tap(std::uint32_t usage);

  FakeClock& clock() { return clock_; }
  ScopedHeadlessHost& host() { return host_; }
  standin::host::WindowId window() const { return window_; }

 private:
  FakeClock clock_;
  ScopedHeadlessHost host_;
  standin::host::WindowId window_ = standin::host::kNoWindow;
};

}  // namespace testsupport
