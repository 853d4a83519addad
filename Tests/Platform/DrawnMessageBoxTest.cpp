// The message box the host layer draws when a display cannot show its own:
// the layout of its text and buttons, the text drawn in the machine's
// faces (Japanese included), and the answers its keys, clicks and a close
// give; and the SDL host drawing it on SDL's offscreen driver, where SDL
// shows no box of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "Host/Api/DrawnMessageBox.h"
#include "Host/Sdl2/SdlHost.h"
#include "Support/Gate.h"
#include "standin/user32.h"

namespace {

using standin::host::DrawnMessageBox;
using standin::host::Event;
using standin::host::EventType;
using standin::host::MessageBoxRequest;
namespace key = standin::host::key;

MessageBoxRequest Request(std::u16string text, std::uint32_t type) {
  MessageBoxRequest request;
  request.caption = u"Caption";
  request.text = std::move(text);
  request.type = type;
  return request;
}

Event KeyDown(std::uint32_t code, std::uint32_t modifiers = 0) {
  Event event;
  event.type = EventType::KeyDown;
  event.key = code;
  event.modifiers = modifiers;
  return event;
}

// Pixels of the rectangle darker than the background's grey: drawn text.
int InkIn(DrawnMessageBox& box, const DrawnMessageBox::Rect& r) {
  const standin::host::FrameView frame = box.Frame();
  const auto* pixels = static_cast<const std::uint32_t*>(frame.pixels);
  int ink = 0;
  for (std::int32_t y = r.y; y < r.y + r.height; ++y)
    for (std::int32_t x = r.x; x < r.x + r.width; ++x)
      ink += (pixels[static_cast<std::size_t>(y * frame.width + x)] & 0xFF) < 0x80 ? 1 : 0;
  return ink;
}

// Lines break where the text breaks them (CR LF or LF); the box grows to
// its text and keeps its buttons in the band at the bottom, right-aligned.
TEST(DrawnMessageBox, LaysOutLinesAndButtons) {
  DrawnMessageBox box(Request(u"First line\r\n\r\nThird line\nFourth", standin::MB_YESNOCANCEL));
  ASSERT_TRUE(box.Valid());
  ASSERT_EQ(box.Lines().size(), 4u);
  EXPECT_EQ(box.Lines()[0], U"First line");
  EXPECT_TRUE(box.Lines()[1].empty());
  EXPECT_EQ(box.Lines()[3], U"Fourth");
  ASSERT_EQ(box.ButtonCount(), 3);
  for (int i = 0; i < 3; ++i) {
    const DrawnMessageBox::Rect r = box.ButtonRect(i);
    EXPECT_GT(r.y, box.TextRect().y + box.TextRect().height) << i;
    EXPECT_LE(r.x + r.width, box.Width()) << i;
    EXPECT_LE(r.y + r.height, box.Height()) << i;
    if (i > 0) EXPECT_GT(r.x, box.ButtonRect(i - 1).x + box.ButtonRect(i - 1).width) << i;
  }
  // A long line is wrapped at a blank to fit the box.
  std::u16string longLine;
  for (int i = 0; i < 60; ++i) longLine += u"word ";
  DrawnMessageBox wrapped(Request(longLine, standin::MB_OK));
  EXPECT_GT(wrapped.Lines().size(), 2u);
  EXPECT_LE(wrapped.Width(), 640);
  DrawnMessageBox invalid(Request(u"x", 0x0F));
  EXPECT_FALSE(invalid.Valid());
}

// The text and the button labels are drawn: Latin text and Japanese text
// (when a face with Japanese characters is installed) leave ink on the box.
TEST(DrawnMessageBox, DrawsTheTextAndTheLabels) {
  DrawnMessageBox latin(Request(u"Data folder missing", standin::MB_OK));
  EXPECT_GT(InkIn(latin, latin.TextRect()), 40);
  EXPECT_GT(InkIn(latin, latin.ButtonRect(0)), 10);
  DrawnMessageBox japanese(Request(u"ゲームデータのフォルダが見つかりませんでした", standin::MB_OK));
  if (std::system("fc-list :lang=ja | grep -q .") != 0) GTEST_SKIP() << "no Japanese face installed";
  EXPECT_GT(InkIn(japanese, japanese.TextRect()), 200);
}

// Enter takes the focused button (the default one at first), the arrows
// and Tab move the focus, Escape takes the escape answer where there is
// one, a click takes the button under it, and a close answers as Escape.
TEST(DrawnMessageBox, KeysClicksAndCloseAnswer) {
  struct Case {
    const char* name;
    std::uint32_t type;
    std::vector<Event> events;
    int answer;
  };
  Event close;
  close.type = EventType::WindowClose;
  const std::vector<Case> cases = {
      {"enter takes the default", standin::MB_OKCANCEL, {KeyDown(key::Enter)}, standin::IDOK},
      {"second default", standin::MB_YESNO | standin::MB_DEFBUTTON2, {KeyDown(key::Enter)}, standin::IDNO},
      {"right then enter", standin::MB_YESNOCANCEL, {KeyDown(key::Right), KeyDown(key::Space)}, standin::IDNO},
      {"left wraps around", standin::MB_YESNOCANCEL, {KeyDown(key::Left), KeyDown(88)}, standin::IDCANCEL},
      {"shift tab",
       standin::MB_OKCANCEL,
       {KeyDown(key::Tab), KeyDown(key::Tab, 1), KeyDown(key::Enter)},
       standin::IDOK},
      {"escape", standin::MB_OKCANCEL, {KeyDown(key::Escape)}, standin::IDCANCEL},
      {"escape does nothing on yes/no", standin::MB_YESNO, {KeyDown(key::Escape), KeyDown(key::Enter)}, standin::IDYES},
      {"close", standin::MB_OKCANCEL, {close}, standin::IDCANCEL},
      {"close without an escape answer", standin::MB_YESNO, {close}, standin::IDYES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawnMessageBox box(Request(u"Question", c.type));
    int answer = 0;
    for (const Event& event : c.events)
      if (answer == 0) answer = box.Handle(event);
    EXPECT_EQ(answer, c.answer);
  }
  DrawnMessageBox box(Request(u"Question", standin::MB_YESNOCANCEL));
  Event click;
  click.type = EventType::MouseButtonDown;
  click.button = standin::host::button::Left;
  click.x = box.ButtonRect(1).x + 5;
  click.y = box.ButtonRect(1).y + 5;
  EXPECT_EQ(box.Handle(click), standin::IDNO);
  click.x = 1;
  click.y = 1;
  EXPECT_EQ(box.Handle(click), 0);
}

// SDL's offscreen driver shows no message box of its own: the SDL host
// draws the box in a window and the window's keys answer it.
// Sets an environment variable (null: removes it) until the end of the
// scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) saved_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(DrawnMessageBox, TheSdlHostDrawsABoxSdlCannotShow) {
  // No X or Wayland display for SDL's own boxes to try.
  const ScopedEnvironment driver("SDL_VIDEODRIVER", "offscreen");
  const ScopedEnvironment x11("DISPLAY", nullptr);
  const ScopedEnvironment wayland("WAYLAND_DISPLAY", nullptr);
  std::string error;
  auto host = standin::host::CreateSdlHost(&error);
  ASSERT_TRUE(host) << error;

  // A player presses Right, then Enter, in the box's window once it shows.
  // SDL's windows may be looked at on the thread that runs the box only: an
  // event watch there names the box's window when it shows, and the player
  // only pushes events (which any thread may do).
  static std::atomic<Uint32> s_boxWindow;
  static testsupport::Gate s_shown;  // opened when the box shows, or when the box call has returned
  s_boxWindow = 0;
  s_shown.Close();
  auto watch = [](void*, SDL_Event* event) {
    if (event->type != SDL_WINDOWEVENT || event->window.event != SDL_WINDOWEVENT_SHOWN) return 0;
    SDL_Window* window = SDL_GetWindowFromID(event->window.windowID);
    if (window != nullptr && std::string(SDL_GetWindowTitle(window)) == "Drawn box") {
      s_boxWindow = event->window.windowID;
      s_shown.Open();
    }
    return 0;
  };
  SDL_AddEventWatch(watch, nullptr);
  std::atomic<bool> found{false};
  // The box is asked for only once the player waits: SDL may fork for its
  // own box, and a thread still starting then could leave a lock of the
  // allocator taken in the child.
  testsupport::Gate waiting;
  std::thread player([&] {
    waiting.Open();
    s_shown.Wait(std::chrono::seconds(30));
    if (const Uint32 id = s_boxWindow.load(); id != 0) {
      found = true;
      for (SDL_Scancode code : {SDL_SCANCODE_RIGHT, SDL_SCANCODE_RETURN}) {
        SDL_Event press{};
        press.type = SDL_KEYDOWN;
        press.key.windowID = id;
        press.key.keysym.scancode = code;
        SDL_PushEvent(&press);
      }
    }
  });
  ASSERT_TRUE(waiting.Wait());
  MessageBoxRequest request = Request(u"Go on?", standin::MB_YESNO);
  request.caption = u"Drawn box";
  const int answer = host->ShowMessageBox(request);
  s_shown.Open();
  player.join();
  SDL_DelEventWatch(watch, nullptr);
  EXPECT_TRUE(found);
  EXPECT_EQ(answer, standin::IDNO);
  host.reset();
}

}  // namespace
