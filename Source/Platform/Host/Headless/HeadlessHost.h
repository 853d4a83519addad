// The headless host: used without a display and in tests. Windows are
// records with a client framebuffer, presented frames are counted and the
// last one is kept for reading back, events come only from InjectEvent,
// message boxes never block, and the clipboard is a string in memory. The
// host chosen for want of a display is unattended: the notices of the
// program's own modal screens go to the terminal.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "Host/Api/Host.h"

namespace standin::host {

class HeadlessHost final : public Host {
 public:
  // A presented frame, packed: pitch is width * 4.
  struct Frame {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t Pixel(std::int32_t x, std::int32_t y) const {
      return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
  };

  struct WindowRecord {
    WindowId id = kNoWindow;
    std::u16string title;
    std::int32_t clientWidth = 0;
    std::int32_t clientHeight = 0;
    std::int32_t clientX = 0;
    std::int32_t clientY = 0;
    bool visible = false;
    bool resizable = false;
    bool bordered = true;
    bool fullscreen = false;
    std::optional<ClientArea> mouseArea;  // where ConfineMouse keeps the pointer
    std::uint64_t presentedFrames = 0;
    Frame lastFrame;
  };

  struct MessageBoxRecord {
    WindowId owner = kNoWindow;
    std::u16string caption;
    std::u16string text;
    std::uint32_t type = 0;
    int answer = 0;
  };

  // Answers a message box; nothing means "the default button". The record's
  // answer is not yet filled in. Called without the host's lock held.
  using MessageBoxScript = std::function<std::optional<int>(const MessageBoxRecord&)>;

  HeadlessHost();
  ~HeadlessHost() override;

  const char* Name() const override { return "headless"; }

  WindowId CreateWindow(const WindowDesc& desc) override;
  bool DestroyWindow(WindowId window) override;
  bool SetWindowTitle(WindowId window, std::u16string_view title) override;
  bool ShowWindow(WindowId window, bool visible) override;
  bool ResizeWindow(WindowId window, std::int32_t clientWidth, std::int32_t clientHeight) override;
  bool GetClientSize(WindowId window, std::int32_t& width, std::int32_t& height) override;
  bool MoveWindow(WindowId window, std::int32_t clientX, std::int32_t clientY) override;
  void SetCursorVisible(bool visible) override;
  bool WarpMouse(WindowId window, std::int32_t x, std::int32_t y) override;
  bool ConfineMouse(WindowId window, const std::optional<ClientArea>& area) override;
  void SetScreenSaverAllowed(bool allowed) override;

  int ShowMessageBox(const MessageBoxRequest& request) override;
  // Unattended, each notice is also kept in the notice log.
  bool WriteUnattendedNotice(const MessageBoxRequest& notice) override;
  bool Attended() const override;

  bool SetClipboardText(std::u16string_view text) override;
  std::optional<std::u16string> GetClipboardText() override;

  std::vector<DisplayInfo> Displays() override;

  bool SetWindowFrame(WindowId window, bool bordered, bool resizable) override;
  bool SetWindowFullscreen(WindowId window, bool fullscreen) override;

  std::vector<PadInfo> Pads() override;
  bool ReadPad(std::uint32_t pad, PadReading& reading) override;
  bool RumblePad(std::uint32_t pad, std::uint16_t low, std::uint16_t high, std::uint32_t durationMs) override;

  // ---- For tests and the harness ----
  // A copy of a window's record; nothing for an unknown window.
  std::optional<WindowRecord> Window(WindowId window) const;
  // A copy of the frame a window presented last, alone (a full-screen
  // window's is the display's size, megabytes that a harness reading every
  // frame should copy once); an empty frame for an unknown window.
  Frame LastFrame(WindowId window) const;
  // The same into `into`, whose memory is used again: a harness that reads
  // a frame at every frame and keeps none of them touches no fresh memory.
  void CopyLastFrame(WindowId window, Frame& into) const;
  // Ids of the open windows, oldest first.
  std::vector<WindowId> Windows() const;
  // Queues an event for PollEvent. A Resized event also changes the window's
  // client size, as the user's resizing would.
  void InjectEvent(const Event& event);
  // Installs (or with an empty function removes) the message-box script.
  void SetMessageBoxScript(MessageBoxScript script);
  // Every message box asked for, oldest first.
  std::vector<MessageBoxRecord> MessageBoxLog() const;
  void ClearMessageBoxLog();
  // A host made for a missing display has nobody to answer the program;
  // one that a test drives (the default) has.
  void SetAttended(bool attended);
  // The notices written because nobody could answer them, oldest first.
  std::vector<MessageBoxRecord> NoticeLog() const;
  // Replaces the displays that Displays() reports (one 1920x1080 display at
  // 96 dpi with three modes by default).
  void SetDisplays(std::vector<DisplayInfo> displays);
  bool CursorVisible() const;
  // The window and client point of the last WarpMouse.
  struct MousePosition {
    WindowId window = kNoWindow;
    std::int32_t x = 0;
    std::int32_t y = 0;
  };
  MousePosition LastWarp() const;
  // While set, ConfineMouse refuses every call and changes nothing, as a
  // platform that cannot hold the pointer at that moment does.
  void SetMouseConfinementRefused(bool refused);
  bool ScreenSaverAllowed() const;

  // Scripted pads: what Pads() lists and ReadPad() reads. A pad whose read
  // fails stays listed but cannot be read, as one being unplugged.
  struct ScriptedPad {
    PadInfo info;
    PadReading reading;
    bool readFails = false;
  };
  void SetPads(std::vector<ScriptedPad> pads);
  // Changes a scripted pad's state; false for an unknown pad.
  bool SetPadReading(std::uint32_t pad, const PadReading& reading);
  bool SetPadReadFails(std::uint32_t pad, bool fails);
  struct RumbleRecord {
    std::uint32_t pad = 0;
    std::uint16_t low = 0;
    std::uint16_t high = 0;
    std::uint32_t durationMs = 0;
  };
  // Every successful RumblePad call, oldest first.
  std::vector<RumbleRecord> RumbleLog() const;
  void ClearRumbleLog();
  // Reads of pads so far (failed ones included).
  std::uint64_t PadReadCount() const;

 protected:
  bool PresentFrame(WindowId window, const FrameView& frame) override;
  bool PollHostEvent(Event& event) override;

 private:
  mutable std::mutex mutex_;
  WindowId nextWindow_ = 1;
  std::map<WindowId, WindowRecord> windows_;
  std::deque<Event> events_;
  MessageBoxScript script_;
  std::vector<MessageBoxRecord> messageBoxes_;
  std::vector<MessageBoxRecord> notices_;
  bool attended_ = true;
  std::optional<std::u16string> clipboard_;
  std::vector<DisplayInfo> displays_;
  bool cursorVisible_ = true;
  MousePosition lastWarp_;
  bool confinementRefused_ = false;
  bool screenSaverAllowed_ = true;
  std::vector<ScriptedPad> pads_;
  std::vector<RumbleRecord> rumbles_;
  std::uint64_t padReads_ = 0;
};

}  // namespace standin::host
