// The host layer: the narrow C++ interface under the stand-in through which it
// reaches the machine's windows, input, message boxes and clipboard. Two
// implementations exist: the SDL2 host (with a display) and the headless host
// (without one, and in tests). Only files under Host/Sdl2/ include SDL headers.
//
// The stand-in owns every presented frame: Present() counts the frames of the
// program, writes the frames named by STANDIN_CAPTURE_FRAMES to PNG files in
// STANDIN_CAPTURE_DIR and, after STANDIN_EXIT_AFTER_FRAMES frames, makes the
// event pump report a quit request. This works the same with either host.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace standin::host {

// A window of the host. 0 is never a window.
using WindowId = std::uint32_t;
inline constexpr WindowId kNoWindow = 0;

// Largest width or height of a window or frame the host accepts; keeps a
// damaged size from demanding gigabytes.
inline constexpr std::int32_t kMaxSurfaceSide = 32768;

// The DPI of a display at 100 % scale, and the range of DPI settings a host
// takes (a quarter to ten times that); a value outside it is a damaged
// setting that would shrink the window to nothing or blow it up.
inline constexpr std::int32_t kUnscaledDpi = 96;
inline constexpr std::int32_t kLowestDpi = 24;
inline constexpr std::int32_t kHighestDpi = 960;

// A window position that lets the host centre the window on its display.
inline constexpr std::int32_t kCentered = INT32_MIN;

struct WindowDesc {
  std::u16string title;
  std::int32_t clientWidth = 640;
  std::int32_t clientHeight = 480;
  // Top-left corner of the client area on the virtual desktop.
  std::int32_t clientX = kCentered;
  std::int32_t clientY = kCentered;
  bool visible = false;
  bool resizable = false;
};

// A frame in X8R8G8B8: each pixel is a 32-bit value 0xXXRRGGBB in machine
// order; `pitch` is the distance in bytes between the starts of two rows and
// is at least width * 4. The host copies the pixels; the caller keeps them.
struct FrameView {
  const void* pixels = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t pitch = 0;
};

// Key codes of the host: USB HID keyboard usage ids (the values SDL uses for
// its scancodes), independent of the keyboard layout.
namespace key {
inline constexpr std::uint32_t A = 4;  // A..Z are 4..29
inline constexpr std::uint32_t Num1 = 30;  // 1..9 are 30..38, 0 is 39
inline constexpr std::uint32_t Num0 = 39;
inline constexpr std::uint32_t Enter = 40;
inline constexpr std::uint32_t KeypadEnter = 88;
inline constexpr std::uint32_t Escape = 41;
inline constexpr std::uint32_t Backspace = 42;
inline constexpr std::uint32_t Tab = 43;
inline constexpr std::uint32_t Space = 44;
inline constexpr std::uint32_t F1 = 58;  // F1..F12 are 58..69
inline constexpr std::uint32_t Right = 79;
inline constexpr std::uint32_t Left = 80;
inline constexpr std::uint32_t Down = 81;
inline constexpr std::uint32_t Up = 82;
inline constexpr std::uint32_t LeftControl = 224;
inline constexpr std::uint32_t LeftShift = 225;
inline constexpr std::uint32_t LeftAlt = 226;
inline constexpr std::uint32_t RightControl = 228;
inline constexpr std::uint32_t RightShift = 229;
inline constexpr std::uint32_t RightAlt = 230;
}  // namespace key

// Modifier bits of key events.
namespace modifier {
inline constexpr std::uint32_t Shift = 1;
inline constexpr std::uint32_t Control = 2;
inline constexpr std::uint32_t Alt = 4;
}  // namespace modifier

// Mouse buttons.
namespace button {
inline constexpr std::int32_t Left = 1;
inline constexpr std::int32_t Middle = 2;
inline constexpr std::int32_t Right = 3;
inline constexpr std::int32_t X1 = 4;
inline constexpr std::int32_t X2 = 5;
}  // namespace button

enum class EventType : std::uint8_t {
  QuitRequest,      // the program is asked to end (signal, session end, exit-after-frames)
  WindowClose,      // the user closed `window`
  KeyDown,          // `key`, `modifiers`, `repeat`
  KeyUp,            // `key`, `modifiers`
  TextInput,        // `text`: typed or committed text
  TextEditing,      // `text`: the input method's composition (empty: it ended);
                    // `x`: cursor in characters, `y`: characters selected from it
  MouseMove,        // `x`, `y` in client coordinates
  MouseButtonDown,  // `button`, `x`, `y`
  MouseButtonUp,    // `button`, `x`, `y`
  MouseWheel,       // `wheelX`, `wheelY` in notches (positive: away from the user, right)
  FocusGained,
  FocusLost,
  Resized,          // the user resized `window`; `x`, `y` hold the new client size
  Moved,            // the user moved `window`; `x`, `y` hold the client area's new top-left corner
  Minimized,
  Maximized,        // `x`, `y` hold the new client size when known (0 otherwise)
  Restored,         // back from minimised or maximised
  TouchDown,        // `touchId`, `x`, `y` in client pixels
  TouchMove,
  TouchUp,
  PadsChanged,      // a pad was connected or disconnected
};

struct Event {
  EventType type = EventType::QuitRequest;
  WindowId window = kNoWindow;
  std::uint32_t key = 0;
  std::uint32_t modifiers = 0;
  bool repeat = false;
  std::int32_t button = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t wheelX = 0;
  std::int32_t wheelY = 0;
  std::uint32_t touchId = 0;
  std::u16string text;
};

// A message box as the stand-in asks for it: `type` holds the MB_* flags.
struct MessageBoxRequest {
  WindowId owner = kNoWindow;
  std::u16string text;
  std::u16string caption;
  std::uint32_t type = 0;
};

// The buttons of a message box, from left to right, as ID* answers, with the
// one that Enter chooses and the one that Escape or closing chooses (0 when
// the box cannot be dismissed that way).
struct MessageBoxLayout {
  bool valid = false;
  int buttons[3] = {0, 0, 0};
  int count = 0;
  int defaultAnswer = 0;
  int escapeAnswer = 0;
};
// The layout for the MB_* flags: the button set (MB_OK ... MB_CANCELTRYCONTINUE)
// and MB_DEFBUTTON1..4; a default button beyond the last one falls back to the
// first. An unknown button set gives an invalid layout.
MessageBoxLayout LayoutForMessageBox(std::uint32_t type);
// English label of an ID* answer ("OK", "Cancel", ...).
const char* MessageBoxButtonLabel(int answer);

// One mode a display can be set to.
struct DisplayMode {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bitsPerPixel = 32;
  std::int32_t refreshRate = 60;
  friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
};

// A physical display.
struct DisplayInfo {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bitsPerPixel = 32;  // a 24-bit X11 visual is reported as 32
  std::int32_t refreshRate = 60;
  // The desktop's effective DPI: its scale setting, 96 at 100 % (not the
  // screen's physical density); 0 when the host cannot tell.
  std::int32_t dpiX = 0;
  std::int32_t dpiY = 0;
  std::u16string name;              // the monitor's name as the host reports it
  std::vector<DisplayMode> modes;   // as the host lists them (duplicates possible)
};

// While a window timer's procedure runs on this thread, what it presents is
// a repaint of the picture the program last drew: the window shows it, but
// it is not counted as a frame (nor captured), so frame numbers follow the
// program's own frames however the timers happen to fall.
class ScopedTimerRepaint {
 public:
  ScopedTimerRepaint();
  ~ScopedTimerRepaint();
  ScopedTimerRepaint(const ScopedTimerRepaint&) = delete;
  ScopedTimerRepaint& operator=(const ScopedTimerRepaint&) = delete;
};

// What the stand-in does with presented frames.
struct CaptureSettings {
  std::set<std::uint64_t> captureFrames;  // frame numbers, the first presented frame is 1
  std::string captureDir;                 // where captured frames go ("" = current folder)
  std::uint64_t exitAfterFrames = 0;      // 0 = never
  // Reads STANDIN_CAPTURE_FRAMES, STANDIN_CAPTURE_DIR and STANDIN_EXIT_AFTER_FRAMES.
  // Numbers that do not parse are skipped with a note on standard error.
  static CaptureSettings FromEnvironment();
  // The file a captured frame is written to: <dir>/frame-<number, 6 digits>.png.
  std::string FramePath(std::uint64_t frame) const;
};

// ---- Pads ----
// A game pad or joystick of the host. A pad with `gamepad` set has the
// standard layout (two sticks, two triggers, face buttons, shoulders and a
// direction pad) and reports it in the fixed numbering below; any other
// joystick reports its own axes, buttons and first hat in device order.
struct PadInfo {
  std::uint32_t id = 0;  // the pad's for as long as it stays connected
  std::u16string name;
  bool gamepad = false;
  std::int32_t axes = 0;
  std::int32_t buttons = 0;
  std::int32_t hats = 0;
  bool rumble = false;
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
};

inline constexpr int kPadAxes = 6;
inline constexpr int kPadButtons = 32;

// Axes of a gamepad: sticks from -32768 to 32767 with y growing downward,
// triggers from 0 to 32767.
namespace padaxis {
inline constexpr int LeftX = 0;
inline constexpr int LeftY = 1;
inline constexpr int RightX = 2;
inline constexpr int RightY = 3;
inline constexpr int TriggerLeft = 4;
inline constexpr int TriggerRight = 5;
}  // namespace padaxis

// Button bits of a gamepad.
namespace padbutton {
inline constexpr std::uint32_t A = 1u << 0;
inline constexpr std::uint32_t B = 1u << 1;
inline constexpr std::uint32_t X = 1u << 2;
inline constexpr std::uint32_t Y = 1u << 3;
inline constexpr std::uint32_t Back = 1u << 4;
inline constexpr std::uint32_t Guide = 1u << 5;
inline constexpr std::uint32_t Start = 1u << 6;
inline constexpr std::uint32_t LeftStick = 1u << 7;
inline constexpr std::uint32_t RightStick = 1u << 8;
inline constexpr std::uint32_t LeftShoulder = 1u << 9;
inline constexpr std::uint32_t RightShoulder = 1u << 10;
inline constexpr std::uint32_t DpadUp = 1u << 11;
inline constexpr std::uint32_t DpadDown = 1u << 12;
inline constexpr std::uint32_t DpadLeft = 1u << 13;
inline constexpr std::uint32_t DpadRight = 1u << 14;
}  // namespace padbutton

// Bits of a joystick's hat.
namespace padhat {
inline constexpr std::uint8_t Up = 1;
inline constexpr std::uint8_t Right = 2;
inline constexpr std::uint8_t Down = 4;
inline constexpr std::uint8_t Left = 8;
}  // namespace padhat

struct PadReading {
  std::int16_t axes[kPadAxes] = {};
  std::uint32_t buttons = 0;  // bit i: button i
  std::uint8_t hat = 0;       // the first hat, padhat bits
};

// A rectangle of a window's client area: its top-left corner and size.
struct ClientArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const ClientArea&) const = default;
};

class Host {
 public:
  virtual ~Host() = default;

  // "headless" or "sdl2".
  virtual const char* Name() const = 0;

  // ---- Windows ----
  // Creates a window; kNoWindow when the size is out of range or the host fails.
  virtual WindowId CreateWindow(const WindowDesc& desc) = 0;
  virtual bool DestroyWindow(WindowId window) = 0;
  virtual bool SetWindowTitle(WindowId window, std::u16string_view title) = 0;
  virtual bool ShowWindow(WindowId window, bool visible) = 0;
  // Changes the client size; no Resized event follows (that one reports the user's resizing).
  virtual bool ResizeWindow(WindowId window, std::int32_t clientWidth, std::int32_t clientHeight) = 0;
  // The current client size; false for an unknown window.
  virtual bool GetClientSize(WindowId window, std::int32_t& width, std::int32_t& height) = 0;
  // Moves the client area's top-left corner on the virtual desktop.
  virtual bool MoveWindow(WindowId window, std::int32_t clientX, std::int32_t clientY) = 0;

  // ---- Cursor and screen saver ----
  // Shows or hides the mouse cursor over the program's windows.
  virtual void SetCursorVisible(bool visible) = 0;
  // Moves the mouse pointer to a point of a window's client area.
  virtual bool WarpMouse(WindowId window, std::int32_t x, std::int32_t y) = 0;
  // Keeps the mouse pointer inside a rectangle of a window's client area
  // while that window has the input focus; no rectangle (nullopt) lets it go
  // again. False when the pointer's confinement stays as it was: an unknown
  // window, an empty rectangle, or a platform that refused the change.
  virtual bool ConfineMouse(WindowId window, const std::optional<ClientArea>& area) = 0;
  // Allows or forbids the screen saver while the program runs.
  virtual void SetScreenSaverAllowed(bool allowed) = 0;

  // ---- Frames ----
  // Shows a frame in the window's client area (scaled to fit). Counts the
  // frame and applies the capture settings. False for an unknown window or a
  // frame whose size, pitch or pixels are not usable; such a frame is not counted.
  bool Present(WindowId window, const FrameView& frame);
  // Frames presented so far through this host.
  std::uint64_t PresentedFrameCount() const;
  void SetCaptureSettings(CaptureSettings settings);
  CaptureSettings GetCaptureSettings() const;

  // ---- Events ----
  // Takes the next pending event; false when none is waiting. Never blocks.
  bool PollEvent(Event& event);

  // ---- Message boxes ----
  // Shows a modal message box and returns the ID* answer, or 0 when the
  // request's type is invalid.
  virtual int ShowMessageBox(const MessageBoxRequest& request) = 0;
  // A notice of a modal screen that the program draws itself and waits on:
  // when no player can answer it (Attended() false) it is written to the
  // terminal and the result is true, so the program need not wait; else
  // nothing happens and the result is false.
  virtual bool WriteUnattendedNotice(const MessageBoxRequest& notice);
  // Whether a player can answer the program: false only for a headless host
  // that stands in for a missing display.
  virtual bool Attended() const { return true; }

  // ---- Clipboard ----
  virtual bool SetClipboardText(std::u16string_view text) = 0;
  // The clipboard's text; nothing when it holds none.
  virtual std::optional<std::u16string> GetClipboardText() = 0;

  // ---- Displays ----
  virtual std::vector<DisplayInfo> Displays() = 0;

  // ---- Window frame ----
  // Gives the window a frame (title bar and border) or none, and lets the
  // user resize it or not.
  virtual bool SetWindowFrame(WindowId window, bool bordered, bool resizable) = 0;
  // Puts the window over its whole display (the frame is scaled to fit) or
  // back into its own rectangle.
  virtual bool SetWindowFullscreen(WindowId window, bool fullscreen) = 0;

  // ---- Pads ----
  // The connected pads, in the order they were connected.
  virtual std::vector<PadInfo> Pads() = 0;
  // Reads a pad's current state; false when it is no longer connected or
  // cannot be read.
  virtual bool ReadPad(std::uint32_t pad, PadReading& reading) = 0;
  // Runs the pad's low- and high-frequency motors at the given strengths
  // (0 stops them) for at most `durationMs`; false when the pad has no motors.
  virtual bool RumblePad(std::uint32_t pad, std::uint16_t low, std::uint16_t high, std::uint32_t durationMs) = 0;

 protected:
  // The host's part of Present: the frame is already checked.
  virtual bool PresentFrame(WindowId window, const FrameView& frame) = 0;
  // The host's part of PollEvent.
  virtual bool PollHostEvent(Event& event) = 0;

 private:
  mutable std::mutex frameMutex_;
  std::uint64_t presentedFrames_ = 0;
  bool quitPending_ = false;
  bool exitReported_ = false;  // the exit-after-frames quit request is made once
  CaptureSettings capture_;
};

// True when a frame has pixels, a size within range and a pitch of at least width * 4.
bool IsUsableFrame(const FrameView& frame);

// Writes a frame as an 8-bit RGB PNG (the X byte is dropped). The file is
// written beside the target under a temporary name and renamed over it when
// complete, so a failed write leaves no partial file. On failure `error`
// receives the reason.
bool WriteFramePng(const std::string& path, const FrameView& frame, std::string* error = nullptr);

// The host in use: one installed by a test, else the one chosen at first use.
// STANDIN_HOST=headless or =sdl forces the choice; otherwise the SDL2 host is
// taken when DISPLAY or WAYLAND_DISPLAY is set and SDL's video starts, and
// the headless host in every other case. The chosen host takes its capture
// settings from the environment.
Host& CurrentHost();
// Installs a host for tests (null removes it) and returns the one installed
// before. The caller keeps ownership.
Host* SetHostForTesting(Host* host);
// Destroys the host chosen by CurrentHost (a later call chooses again).
void ShutdownHost();

// Installs a host for the lifetime of the object and restores the previous one.
class ScopedHostForTesting {
 public:
  explicit ScopedHostForTesting(Host& host) : previous_(SetHostForTesting(&host)) {}
  ~ScopedHostForTesting() { SetHostForTesting(previous_); }
  ScopedHostForTesting(const ScopedHostForTesting&) = delete;
  ScopedHostForTesting& operator=(const ScopedHostForTesting&) = delete;

 private:
  Host* previous_;
};

// UTF-16 and UTF-8 conversion for the host's text; an unpaired surrogate or
// an invalid UTF-8 sequence becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// Writes "caption: text" and a line end to standard error in UTF-8: what a
// message box shows when no dialog can be opened.
void WriteMessageBoxToTerminal(const MessageBoxRequest& request);

}  // namespace standin::host
