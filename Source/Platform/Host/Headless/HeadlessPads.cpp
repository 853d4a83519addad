// The headless host's window frame switches and its scripted pads: tests
// list the pads, set what each reads (or make its reads fail), and read back
// every rumble the code under test asked for.
#include "Host/Headless/HeadlessHost.h"

namespace standin::host {

// Only the window's record changes, under the lock; an unknown id changes nothing and returns
// false.
bool HeadlessHost::SetWindowFrame(WindowId window, bool bordered, bool resizable) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return false;
  it->second.bordered = bordered;
  it->second.resizable = resizable;
  return true;
}

bool HeadlessHost::SetWindowFullscreen(WindowId window, bool fullscreen) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return false;
  it->second.fullscreen = fullscreen;
  return true;
}

std::vector<PadInfo> HeadlessHost::Pads() {
  std::lock_guard lock(mutex_);
  std::vector<PadInfo> result;
  for (const ScriptedPad& pad : pads_) result.push_back(pad.info);
  return result;
}

// Finds the pad by id and copies out its scripted reading. On a false return, `reading` keeps
// whatever the caller had in it.
bool HeadlessHost::ReadPad(std::uint32_t pad, PadReading& reading) {
  std::lock_guard lock(mutex_);
  // Counted before the lookup, so reads of unknown ids and reads scripted to fail are included in
  // PadReadCount.
  ++padReads_;
  for (const ScriptedPad& p : pads_) {
    if (p.info.id != pad) continue;
    if (p.readFails) return false;
    reading = p.reading;
    return true;
  }
  return false;
}

bool HeadlessHost::RumblePad(std::uint32_t pad, std::uint16_t low, std::uint16_t high, std::uint32_t durationMs) {
  std::lock_guard lock(mutex_);
  for (const ScriptedPad& p : pads_) {
    if (p.info.id != pad) continue;
    // A pad scripted to fail its reads refuses rumble as well, and a refused request leaves no
    // record in the log.
    if (!p.info.rumble || p.readFails) return false;
    rumbles_.push_back(RumbleRecord{pad, low, high, durationMs});
    return true;
  }
  return false;
}

// Replaces the whole list; the rumble log and the read count carry on across the change.
void HeadlessHost::SetPads(std::vector<ScriptedPad> pads) {
  std::lock_guard lock(mutex_);
  pads_ = std::move(pads);
}

bool HeadlessHost::SetPadReading(std::uint32_t pad, const PadReading& reading) {
  std::lock_guard lock(mutex_);
  // The first pad with the id is the one changed, the same one ReadPad would pick if ids were
  // repeated.
  for (ScriptedPad& p : pads_) {
    if (p.info.id != pad) continue;
    p.reading = reading;
    return true;
  }
  return false;
}

bool HeadlessHost::SetPadReadFails(std::uint32_t pad, bool fails) {
  std::lock_guard lock(mutex_);
  for (ScriptedPad& p : pads_) {
    if (p.info.id != pad) continue;
    p.readFails = fails;
    return true;
  }
  return false;
}

std::vector<HeadlessHost::RumbleRecord> HeadlessHost::RumbleLog() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can inspect it without the lock while further rumbles are
  // logged.
  return rumbles_;
}

void HeadlessHost::ClearRumbleLog() {
  std::lock_guard lock(mutex_);
  rumbles_.clear();
}

std::uint64_t HeadlessHost::PadReadCount() const {
  std::lock_guard lock(mutex_);
  return padReads_;
}

}  // namespace standin::host
