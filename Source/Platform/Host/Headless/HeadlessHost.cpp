/*
 * Keeps windows, events, message boxes, the clipboard and displays as plain data in memory, with
 * one mutex over all of it. Calls that name a window look up its record in a map and fail when the
 * id is unknown. Events go through a queue that InjectEvent fills and PollHostEvent empties.
 * Readers hand out copies, so a caller holds nothing that a later call could change. The mutex is
 * not recursive: code that holds it must not call another locking method of the host.
 */
#include "Host/Headless/HeadlessHost.h"

#include <cstring>

namespace standin::host {

namespace {
// Both sides must lie in 1..kMaxSurfaceSide: 0 x 480 is refused, a side equal to the limit passes.
bool SizeInRange(std::int32_t width, std::int32_t height) {
  return width > 0 && height > 0 && width <= kMaxSurfaceSide && height <= kMaxSurfaceSide;
}
}  // namespace

// Takes no lock, since no other thread can know the object while it is being built.
HeadlessHost::HeadlessHost() {
  DisplayInfo display;
  display.width = 1920;
  display.height = 1080;
  display.dpiX = 96;
  display.dpiY = 96;
  display.name = u"Headless";
  display.modes = {{1920, 1080, 32, 60}, {1280, 720, 32, 60}, {640, 480, 32, 60}};
  displays_.push_back(display);
}

HeadlessHost::~HeadlessHost() = default;

WindowId HeadlessHost::CreateWindow(const WindowDesc& desc) {
  // Tested before an id is taken, so a refused size uses up none.
  if (!SizeInRange(desc.clientWidth, desc.clientHeight)) return kNoWindow;
  std::lock_guard lock(mutex_);
  WindowRecord record;
  // Ids count up and are not given out again after DestroyWindow, so a stale id finds no window
  // rather than a newer one.
  record.id = nextWindow_++;
  record.title = desc.title;
  record.clientWidth = desc.clientWidth;
  record.clientHeight = desc.clientHeight;
  // Each axis is tested by itself: kCentered for x with 50 for y puts the client area at (0, 50).
  record.clientX = desc.clientX == kCentered ? 0 : desc.clientX;
  record.clientY = desc.clientY == kCentered ? 0 : desc.clientY;
  record.visible = desc.visible;
  record.resizable = desc.resizable;
  const WindowId id = record.id;
  windows_.emplace(id, std::move(record));
  return id;
}

bool HeadlessHost::DestroyWindow(WindowId window) {
  std::lock_guard lock(mutex_);
  // The window's last frame goes with its record, but events already queued for it stay in
  // events_.
  return windows_.erase(window) != 0;
}

bool HeadlessHost::SetWindowTitle(WindowId window, std::u16string_view title) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return false;
  it->second.title = title;
  return true;
}

bool HeadlessHost::ShowWindow(WindowId window, bool visible) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return false;
  it->second.visible = visible;
  return true;
}

bool HeadlessHost::ResizeWindow(WindowId window, std::int32_t clientWidth, std::int32_t clientHeight) {
  // A refused size leaves the old one in place. A successful call queues no Resized event.
  if (!SizeInRange(clientWidth, clientHeight)) return false;
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return false;
  it->second.clientWidth = clientWidth;
  it->second.clientHeight = clientHeight;
  return true;
}

bool HeadlessHost::GetClientSize(WindowId window, std::int32_t& width, std::int32_t& height) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return false;
  width = it->second.clientWidth;
  height = it->second.clientHeight;
  return true;
}

bool HeadlessHost::MoveWindow(WindowId window, std::int32_t clientX, std::int32_t clientY) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return false;
  it->second.clientX = clientX;
  it->second.clientY = clientY;
  return true;
}

void HeadlessHost::SetCursorVisible(bool visible) {
  std::lock_guard lock(mutex_);
  cursorVisible_ = visible;
}

void HeadlessHost::SetScreenSaverAllowed(bool allowed) {
  std::lock_guard lock(mutex_);
  screenSaverAllowed_ = allowed;
}

bool HeadlessHost::WarpMouse(WindowId window, std::int32_t x, std::int32_t y) {
  std::lock_guard lock(mutex_);
  // Only the window has to exist; the point is not compared with its client size or mouseArea. A
  // failed call keeps the earlier lastWarp_.
  if (windows_.count(window) == 0) return false;
  lastWarp_ = MousePosition{window, x, y};
  return true;
}

bool HeadlessHost::ConfineMouse(WindowId window, const std::optional<ClientArea>& area) {
  // An area without extent is refused, while an absent area passes and lifts the confinement
  // below.
  if (area && (area->width <= 0 || area->height <= 0)) return false;
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  // While refusal is set, lifting fails too, and the earlier area stays.
  if (it == windows_.end() || confinementRefused_) return false;
  it->second.mouseArea = area;
  return true;
}

void HeadlessHost::SetMouseConfinementRefused(bool refused) {
  std::lock_guard lock(mutex_);
  confinementRefused_ = refused;
}

HeadlessHost::MousePosition HeadlessHost::LastWarp() const {
  std::lock_guard lock(mutex_);
  return lastWarp_;
}

bool HeadlessHost::CursorVisible() const {
  std::lock_guard lock(mutex_);
  return cursorVisible_;
}

bool HeadlessHost::ScreenSaverAllowed() const {
  std::lock_guard lock(mutex_);
  return screenSaverAllowed_;
}

bool HeadlessHost::PresentFrame(WindowId window, const FrameView& frame) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return false;
  Frame& kept = it->second.lastFrame;
  kept.width = frame.width;
  kept.height = frame.height;
  kept.pixels.resize(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height));
  const auto* source = static_cast<const unsigned char*>(frame.pixels);
  const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * 4;
  for (std::int32_t y = 0; y < frame.height; ++y) {
    // The target offset counts pixels and the source offset counts bytes. With width 640 and pitch
    // 2624, row 2 goes from byte 5248 to pixel 1280; 2560 bytes are copied and the 64 bytes of
    // padding are left behind.
    std::memcpy(kept.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width),
                source + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.pitch), rowBytes);
  }
  // Counted under the same lock as the copy, so a record from Window() has a count that matches
  // its frame.
  ++it->second.presentedFrames;
  return true;
}

bool HeadlessHost::PollHostEvent(Event& event) {
  std::lock_guard lock(mutex_);
  if (events_.empty()) return false;
  event = std::move(events_.front());
  events_.pop_front();
  return true;
}

void HeadlessHost::InjectEvent(const Event& event) {
  std::lock_guard lock(mutex_);
  // The size changes at injection, so GetClientSize reports it before the event is polled. An
  // event with a size out of range, or for an unknown window, changes no record but is still
  // queued.
  if (event.type == EventType::Resized && SizeInRange(event.x, event.y)) {
    auto it = windows_.find(event.window);
    if (it != windows_.end()) {
      it->second.clientWidth = event.x;
      it->second.clientHeight = event.y;
    }
  }
  if (event.type == EventType::Moved) {
    auto it = windows_.find(event.window);
    if (it != windows_.end()) {
      it->second.clientX = event.x;
      it->second.clientY = event.y;
    }
  }
  events_.push_back(event);
}

int HeadlessHost::ShowMessageBox(const MessageBoxRequest& request) {
  const MessageBoxLayout layout = LayoutForMessageBox(request.type);
  MessageBoxRecord record;
  record.owner = request.owner;
  record.caption = request.caption;
  record.text = request.text;
  record.type = request.type;
  MessageBoxScript script;
  {
    std::lock_guard lock(mutex_);
    // The script is copied so that it can run with the lock free: it may call the host, or even
    // replace itself, without a deadlock.
    script = script_;
  }
  // For an invalid layout neither the script nor the terminal is used; the box is still logged,
  // with answer 0.
  if (layout.valid) {
    std::optional<int> answer;
    if (script) {
      answer = script(record);
    } else {
      WriteMessageBoxToTerminal(request);
    }
    // Without a script, or when the script returns nothing, the layout's default answer counts.
    record.answer = answer.value_or(layout.defaultAnswer);
  }
  std::lock_guard lock(mutex_);
  // Logged only once answered, so a script does not find its own box in the log, and a box it
  // opens itself is logged before the outer one.
  messageBoxes_.push_back(record);
  return record.answer;
}

bool HeadlessHost::WriteUnattendedNotice(const MessageBoxRequest& notice) {
  // Called before the lock is taken, so a base that asks Attended() can do so. A notice it does
  // not write is not logged.
  if (!Host::WriteUnattendedNotice(notice)) return false;
  MessageBoxRecord record;
  record.caption = notice.caption;
  record.text = notice.text;
  record.type = notice.type;
  std::lock_guard lock(mutex_);
  notices_.push_back(record);
  return true;
}

bool HeadlessHost::Attended() const {
  std::lock_guard lock(mutex_);
  return attended_;
}

void HeadlessHost::SetAttended(bool attended) {
  std::lock_guard lock(mutex_);
  attended_ = attended;
}

std::vector<HeadlessHost::MessageBoxRecord> HeadlessHost::NoticeLog() const {
  std::lock_guard lock(mutex_);
  return notices_;
}

void HeadlessHost::SetMessageBoxScript(MessageBoxScript script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

std::vector<HeadlessHost::MessageBoxRecord> HeadlessHost::MessageBoxLog() const {
  std::lock_guard lock(mutex_);
  return messageBoxes_;
}

void HeadlessHost::ClearMessageBoxLog() {
  std::lock_guard lock(mutex_);
  messageBoxes_.clear();
}

bool HeadlessHost::SetClipboardText(std::u16string_view text) {
  std::lock_guard lock(mutex_);
  clipboard_ = std::u16string(text);
  return true;
}

std::optional<std::u16string> HeadlessHost::GetClipboardText() {
  std::lock_guard lock(mutex_);
  // Nothing until the first SetClipboardText; after setting an empty text, an empty string.
  return clipboard_;
}

std::vector<DisplayInfo> HeadlessHost::Displays() {
  std::lock_guard lock(mutex_);
  return displays_;
}

void HeadlessHost::SetDisplays(std::vector<DisplayInfo> displays) {
  std::lock_guard lock(mutex_);
  displays_ = std::move(displays);
}

std::optional<HeadlessHost::WindowRecord> HeadlessHost::Window(WindowId window) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

HeadlessHost::Frame HeadlessHost::LastFrame(WindowId window) const {
  Frame copy;
  // The locking is left to CopyLastFrame; taking mutex_ here as well would deadlock.
  CopyLastFrame(window, copy);
  return copy;
}

void HeadlessHost::CopyLastFrame(WindowId window, Frame& into) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) {
    into.width = into.height = 0;
    // Clearing keeps the vector's capacity for the caller's next frame.
    into.pixels.clear();
    return;
  }
  // The pixels go over with memcpy, not the vector's assignment: under the
  // address checker that is a memmove, which its run-time library does a
  // byte at a time (some 15 ms for a 640 x 480 frame on the test machine).
  const Frame& kept = it->second.lastFrame;
  into.width = kept.width;
  into.height = kept.height;
  into.pixels.resize(kept.pixels.size());
  // A window that has presented nothing has no pixels, and memcpy must not be given the null
  // pointers that empty vectors may return.
  if (!kept.pixels.empty())
    std::memcpy(into.pixels.data(), kept.pixels.data(), kept.pixels.size() * sizeof(std::uint32_t));
}

std::vector<WindowId> HeadlessHost::Windows() const {
  std::lock_guard lock(mutex_);
  std::vector<WindowId> ids;
  // The map is sorted by id and ids only grow, which gives the order of creation.
  for (const auto& entry : windows_) ids.push_back(entry.first);
  return ids;
}

}  // namespace standin::host
