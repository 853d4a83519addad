/*
 * Implements the parts of the host layer that do not depend on the backend, and picks the backend.
 * `CurrentHost` chooses a host on first use and gives it the capture settings from the
 * environment. From then on each frame goes through `Present`, which hands it to the backend's
 * `PresentFrame`, then counts it, perhaps writes it as a PNG and perhaps raises a pending quit.
 * `PollEvent` delivers that quit ahead of the backend's own events, so the two calls share state
 * under `frameMutex_`. The remaining functions turn MB_* flags into buttons and convert text
 * between UTF-16 and UTF-8.
 */
#include "Host/Api/Host.h"

#include <png.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>

#include "Host/Api/Termination.h"
#include "Host/Headless/HeadlessHost.h"
#include "Host/Sdl2/SdlHost.h"
#include "standin/user32.h"

namespace standin::host {

// ---- Message box layout -------------------------------------------------------

namespace {
// Button sets beyond those that user32.h names.
constexpr std::uint32_t kCancelTryContinue = 6;
constexpr int kIdTryAgain = 10;
constexpr int kIdContinue = 11;
}  // namespace

// The low four bits of `type` select the button set and bits 8 to 11 the default button. For
// example 0x104 is MB_YESNO with the second button as default: the switch assigns Yes and No, the
// index is 1, and `defaultAnswer` becomes IDNO.
MessageBoxLayout LayoutForMessageBox(std::uint32_t type) {
  MessageBoxLayout layout;
  // Fills the layout from left to right. `MessageBoxLayout` has room for three buttons, so no list
  // passed here may be longer.
  auto assign = [&layout](std::initializer_list<int> buttons, int escape) {
    layout.valid = true;
    layout.count = 0;
    for (int b : buttons) layout.buttons[layout.count++] = b;
    layout.escapeAnswer = escape;
  };
  switch (type & 0xFu) {
    case MB_OK: assign({IDOK}, IDOK); break;
    case MB_OKCANCEL: assign({IDOK, IDCANCEL}, IDCANCEL); break;
    // This set and MB_YESNO contain no Cancel, hence the escape answer 0: such a box cannot be
    // dismissed without choosing a button.
    case MB_ABORTRETRYIGNORE: assign({IDABORT, IDRETRY, IDIGNORE}, 0); break;
    case MB_YESNOCANCEL: assign({IDYES, IDNO, IDCANCEL}, IDCANCEL); break;
    case MB_YESNO: assign({IDYES, IDNO}, 0); break;
    case MB_RETRYCANCEL: assign({IDRETRY, IDCANCEL}, IDCANCEL); break;
    case kCancelTryContinue: assign({IDCANCEL, kIdTryAgain, kIdContinue}, IDCANCEL); break;
    // Leaves with `valid` false and `count` 0, before the default button is looked up.
    default: return layout;
  }
  const int index = static_cast<int>((type >> 8) & 0xFu);  // MB_DEFBUTTON1..4 are 0..3
  // An index of 3 always falls back to the first button, because no set above has a fourth.
  layout.defaultAnswer = layout.buttons[index < layout.count ? index : 0];
  return layout;
}

const char* MessageBoxButtonLabel(int answer) {
  switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    case kIdTryAgain: return "Try Again";
    case kIdContinue: return "Continue";
    default: return "";
  }
}

// ---- Text ------------------------------------------------------------------------

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which
      // the last branch below writes as F0 9F 98 80. The extra step of `i` skips the low half,
      // which would otherwise be read again as unpaired.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // Reached by a low surrogate without a high one before it, and by a high one that is
      // followed by something else or ends the text.
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Decodes one sequence per pass: the lead byte gives the number of continuation bytes and the
// smallest value that length may encode, then the result is checked and written as one or two
// UTF-16 units. `length` is at least 1, so the loop advances on bad input too.
std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::uint32_t c = 0xFFFD;
    std::size_t length = 1;
    // Stays -1 for a byte that cannot start a sequence: a stray continuation byte, C0 and C1
    // (which could only begin overlong forms), and F5 upwards.
    int extra = -1;
    std::uint32_t minimum = 0;
    if (b0 < 0x80) {
      c = b0;
      extra = 0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      c = b0 & 0x1Fu;
      extra = 1;
      minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      c = b0 & 0x0Fu;
      extra = 2;
      minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      c = b0 & 0x07u;
      extra = 3;
      minimum = 0x10000;
    }
    if (extra < 0) {
      c = 0xFFFD;
    } else if (extra > 0) {
      // A sequence cut short by a byte that is not a continuation byte yields
      // U+FFFD for the bytes read so far; the next byte starts afresh.
      int got = 0;
      // For E3 81 41 the loop stops at 41 with `got` 1, so two bytes become one U+FFFD and the 41
      // is decoded next as "A".
      while (got < extra && i + 1 + got < text.size() &&
             (static_cast<unsigned char>(text[i + 1 + got]) & 0xC0) == 0x80) {
        c = (c << 6) | (static_cast<unsigned char>(text[i + 1 + got]) & 0x3Fu);
        ++got;
      }
      length = 1 + static_cast<std::size_t>(got);
      // `minimum` rejects overlong forms: E0 80 80 decodes to 0, below 0x800. F4 90 80 80 would be
      // 0x110000, past the end of Unicode, and encoded surrogates are refused as well.
      if (got < extra || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    }
    if (c >= 0x10000) {
      // Splits the value into ten high and ten low bits: 0x1F600 leaves 0xF600, giving D83D and
      // DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += length;
  }
  return out;
}

void WriteMessageBoxToTerminal(const MessageBoxRequest& request) {
  const std::string line = Utf16ToUtf8(request.caption) + ": " + Utf16ToUtf8(request.text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

bool Host::WriteUnattendedNotice(const MessageBoxRequest& notice) {
  if (Attended()) return false;
  WriteMessageBoxToTerminal(notice);
  return true;
}

// ---- Capture settings -------------------------------------------------------

namespace {

// Accepts a decimal number with blanks around it and nothing else: "12x", "-1" and a number too
// large for 64 bits all fail. After a failure `value` may still have been changed ("12x" leaves
// 12), so callers must look at the result first.
bool ParseCount(std::string_view text, std::uint64_t& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return false;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

}  // namespace

CaptureSettings CaptureSettings::FromEnvironment() {
  CaptureSettings settings;
  if (const char* frames = std::getenv("STANDIN_CAPTURE_FRAMES")) {
    std::string_view rest = frames;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      // Without a further comma `comma` is npos and `substr` takes the whole rest. For "10, 20,,x"
      // the items 10 and 20 are stored, the empty one is passed over silently and "x" is reported.
      const std::string_view item = rest.substr(0, comma);
      std::uint64_t value = 0;
      // Frame numbers start at 1, so 0 could never match and is reported like an unreadable item.
      if (ParseCount(item, value) && value > 0) {
        settings.captureFrames.insert(value);
      } else if (!item.empty()) {
        // The item is a view into the longer list and does not end in a null character, so its
        // length must be given.
        std::fprintf(stderr, "STANDIN_CAPTURE_FRAMES: ignoring \"%.*s\"\n", static_cast<int>(item.size()),
                     item.data());
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if (const char* dir = std::getenv("STANDIN_CAPTURE_DIR")) settings.captureDir = dir;
  if (const char* exitAfter = std::getenv("STANDIN_EXIT_AFTER_FRAMES"); exitAfter && *exitAfter) {
    std::uint64_t value = 0;
    if (ParseCount(exitAfter, value)) {
      settings.exitAfterFrames = value;
    } else {
      std::fprintf(stderr, "STANDIN_EXIT_AFTER_FRAMES: ignoring \"%s\"\n", exitAfter);
    }
  }
  return settings;
}

std::string CaptureSettings::FramePath(std::uint64_t frame) const {
  char name[48];
  // Frame 7 gives "frame-000007.png". Six digits are a minimum: even a 20-digit number needs only
  // 31 bytes with the terminator, so the buffer suffices.
  std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(frame));
  if (captureDir.empty()) return name;
  return (std::filesystem::path(captureDir) / name).string();
}

// ---- Frames -------------------------------------------------------------------

bool IsUsableFrame(const FrameView& frame) {
  // Dividing the pitch rounds down, so a width of 640 needs a pitch of at least 2560; 2559 gives
  // 639 and is refused. A negative pitch fails too, as the width is positive.
  return frame.pixels != nullptr && frame.width > 0 && frame.height > 0 && frame.width <= kMaxSurfaceSide &&
         frame.height <= kMaxSurfaceSide && frame.pitch / 4 >= frame.width;
}

namespace {

struct PngWriteState {
  std::FILE* file = nullptr;
  std::string error;
};

// libpng requires that an error handler does not return. The message is stored first, then the
// jump lands at the `setjmp` in `EncodePng`, which frees the libpng structures.
void PngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
  state->error = message != nullptr ? message : "libpng error";
  png_longjmp(png, 1);
}

// Replaces libpng's default handler, which would print warnings to standard error.
void PngWarning(png_structp, png_const_charp) {}

// Kept apart from WriteFramePng so that no object with a destructor lives in
// the frame that libpng may leave by longjmp.
bool EncodePng(PngWriteState& state, const FrameView& frame, png_bytep row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
  if (png == nullptr) {
    state.error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    state.error = "out of memory";
    return false;
  }
  // Returns 0 when first called and nonzero when `PngError` jumps back here, so this branch is the
  // cleanup for an error in any of the libpng calls below.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, state.file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width), static_cast<png_uint_32>(frame.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const auto* base = static_cast<const unsigned char*>(frame.pixels);
  for (std::int32_t y = 0; y < frame.height; ++y) {
    const unsigned char* source = base + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.pitch);
    for (std::int32_t x = 0; x < frame.width; ++x) {
      std::uint32_t pixel;
      // Copying the bytes puts no alignment demand on the caller's pixel memory. A pixel
      // 0x00112233 then becomes the bytes 11 22 33.
      std::memcpy(&pixel, source + static_cast<std::size_t>(x) * 4, 4);
      row[x * 3 + 0] = static_cast<png_byte>((pixel >> 16) & 0xFF);
      row[x * 3 + 1] = static_cast<png_byte>((pixel >> 8) & 0xFF);
      row[x * 3 + 2] = static_cast<png_byte>(pixel & 0xFF);
    }
    png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WriteFramePng(const std::string& path, const FrameView& frame, std::string* error) {
  auto fail = [error](std::string reason) {
    if (error != nullptr) *error = std::move(reason);
    return false;
  };
  if (!IsUsableFrame(frame)) return fail("unusable frame");
  const std::string temporary = path + ".tmp";
  PngWriteState state;
  state.file = std::fopen(temporary.c_str(), "wb");
  if (state.file == nullptr) return fail(temporary + ": " + std::strerror(errno));
  // Owned here and only lent to `EncodePng`, so the buffer is still released after a libpng error.
  std::vector<png_byte> row(static_cast<std::size_t>(frame.width) * 3);
  bool ok = EncodePng(state, frame, row.data());
  // Forces buffered data out so that a full disk, for instance, shows up before the rename. An
  // error already recorded by libpng is kept.
  if (std::fflush(state.file) != 0 || std::ferror(state.file)) {
    if (ok) state.error = std::strerror(errno);
    ok = false;
  }
  // `fclose` stands first in the condition so that the file is closed even when encoding has
  // failed.
  if (std::fclose(state.file) != 0 && ok) {
    state.error = std::strerror(errno);
    ok = false;
  }
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
    state.error = std::strerror(errno);
    ok = false;
  }
  if (!ok) {
    std::remove(temporary.c_str());
    return fail(path + ": " + state.error);
  }
  return true;
}

namespace {
// A depth rather than a flag, so that when scopes nest, the end of the inner one does not make the
// outer one's frames count.
thread_local int t_timerRepaintDepth = 0;
}  // namespace

ScopedTimerRepaint::ScopedTimerRepaint() { ++t_timerRepaintDepth; }
ScopedTimerRepaint::~ScopedTimerRepaint() { --t_timerRepaintDepth; }

// The backend shows the frame first, so a frame it refuses uses up no number. Timer repaints
// return before the lock and touch neither the count nor the captures.
bool Host::Present(WindowId window, const FrameView& frame) {
  if (!IsUsableFrame(frame)) return false;
  if (!PresentFrame(window, frame)) return false;
  if (t_timerRepaintDepth > 0) return true;
  // Held while the PNG is written too, so captures by several threads do not overlap; `PollEvent`
  // and the counter wait for that long.
  std::lock_guard lock(frameMutex_);
  const std::uint64_t number = ++presentedFrames_;
  if (capture_.captureFrames.count(number) != 0) {
    std::error_code ignored;
    // The result can be ignored: if the folder is missing, opening the file in `WriteFramePng`
    // fails and is reported below.
    if (!capture_.captureDir.empty()) std::filesystem::create_directories(capture_.captureDir, ignored);
    std::string error;
    if (!WriteFramePng(capture_.FramePath(number), frame, &error)) {
      std::fprintf(stderr, "frame capture failed: %s\n", error.c_str());
    }
  }
  // Compares with >= so that a limit installed after its frame has passed still takes effect at
  // the next counted frame. With a limit of 3, frame 3 requests the quit and frame 4 does not
  // repeat it.
  if (capture_.exitAfterFrames != 0 && number >= capture_.exitAfterFrames && !exitReported_) {
    exitReported_ = true;
    quitPending_ = true;
  }
  return true;
}

std::uint64_t Host::PresentedFrameCount() const {
  std::lock_guard lock(frameMutex_);
  return presentedFrames_;
}

void Host::SetCaptureSettings(CaptureSettings settings) {
  std::lock_guard lock(frameMutex_);
  capture_ = std::move(settings);
  // Lets the new limit raise its own quit request. The frame count runs on, and a quit already
  // pending stays pending.
  exitReported_ = false;
}

CaptureSettings Host::GetCaptureSettings() const {
  std::lock_guard lock(frameMutex_);
  return capture_;
}

bool Host::PollEvent(Event& event) {
  // Termination requests come first, then the frame limit, then the backend's events, so a full
  // event queue cannot delay a quit.
  if (TakeTerminationRequest()) {
    event = Event{};
    event.type = EventType::QuitRequest;
    return true;
  }
  {
    // The lock ends with this block, before `PollHostEvent`, so the backend does not poll with
    // `frameMutex_` held.
    std::lock_guard lock(frameMutex_);
    if (quitPending_) {
      quitPending_ = false;
      // Clears what the caller's event held from an earlier poll, such as its window or text.
      event = Event{};
      event.type = EventType::QuitRequest;
      return true;
    }
  }
  return PollHostEvent(event);
}

// ---- Host selection ---------------------------------------------------------------

namespace {

// Guards both pointers below. The test host is only borrowed, while the chosen host is owned.
std::mutex g_hostMutex;
Host* g_testHost = nullptr;
std::unique_ptr<Host> g_chosenHost;

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// STANDIN_DPI=N: the headless displays report N dots per inch, as on a
// desktop scaled to N / 96 (they report 96 otherwise).
void ApplyDpiFromEnvironment(HeadlessHost& host) {
  const char* text = std::getenv("STANDIN_DPI");
  if (text == nullptr || *text == '\0') return;
  std::uint64_t dpi = 0;
  // 144 is accepted and stands for 150 % scale; 0 lies below the lowest DPI and is refused with a
  // note.
  if (!ParseCount(text, dpi) || dpi < kLowestDpi || dpi > kHighestDpi) {
    std::fprintf(stderr, "STANDIN_DPI: ignoring \"%s\" (a DPI from %d to %d)\n", text, kLowestDpi, kHighestDpi);
    return;
  }
  std::vector<DisplayInfo> displays = host.Displays();
  for (DisplayInfo& display : displays) display.dpiX = display.dpiY = static_cast<std::int32_t>(dpi);
  host.SetDisplays(std::move(displays));
}

// An unknown STANDIN_HOST value is reported and the choice then follows the display variables.
// Forcing "sdl" only forces the attempt: if SDL cannot start, the headless host is used all the
// same, so the result is never null.
std::unique_ptr<Host> ChooseHost() {
  const char* forced = std::getenv("STANDIN_HOST");
  const std::string_view choice = forced != nullptr ? forced : "";
  bool trySdl = EnvironmentSet("DISPLAY") || EnvironmentSet("WAYLAND_DISPLAY");
  if (choice == "headless") {
    trySdl = false;
  } else if (choice == "sdl") {
    trySdl = true;
  } else if (!choice.empty()) {
    std::fprintf(stderr, "STANDIN_HOST: unknown host \"%s\" (headless or sdl)\n", forced);
  }
  if (trySdl) {
    std::string error;
    if (auto sdl = CreateSdlHost(&error)) return sdl;
    std::fprintf(stderr, "SDL host unavailable (%s); running headless\n", error.c_str());
  }
  // Nobody sits at this headless host: what the program would wait on a
  // key for goes to the terminal instead.
  auto headless = std::make_unique<HeadlessHost>();
  headless->SetAttended(false);
  ApplyDpiFromEnvironment(*headless);
  return headless;
}

}  // namespace

Host& CurrentHost() {
  // Held throughout the choice, so two threads arriving together cannot each create a host. The
  // returned reference to a chosen host is valid only until `ShutdownHost`.
  std::lock_guard lock(g_hostMutex);
  if (g_testHost != nullptr) return *g_testHost;
  if (!g_chosenHost) {
    g_chosenHost = ChooseHost();
    // Only a chosen host reads the environment; one installed by a test keeps the settings it was
    // given.
    g_chosenHost->SetCaptureSettings(CaptureSettings::FromEnvironment());
  }
  return *g_chosenHost;
}

Host* SetHostForTesting(Host* host) {
  std::lock_guard lock(g_hostMutex);
  Host* previous = g_testHost;
  g_testHost = host;
  return previous;
}

void ShutdownHost() {
  // Declared outside the locked block so that the host is destroyed after the mutex is released; a
  // destructor that reached `CurrentHost` under the lock would deadlock. An installed test host is
  // left alone, and with no chosen host nothing happens.
  std::unique_ptr<Host> host;
  {
    std::lock_guard lock(g_hostMutex);
    host = std::move(g_chosenHost);
  }
}

}  // namespace standin::host
