/*
 * Runs the program's windows on SDL2: creates and changes them, stretches finished frames over
 * them, and turns SDL's queue into host events. Windows live in a map keyed by SDL's own window
 * ID, so the ID in an SDL event already is the host's window id. Calls on a window take the mutex,
 * look it up with Find and act on its SDL handles; an unknown id gives false. Message boxes go to
 * SDL first, then to a self-drawn window with its own event loop, then to the terminal.
 * CreateSdlHost sets hints and starts video before the host exists, and the host's destructor
 * shuts SDL down.
 */
#include "Host/Sdl2/SdlHost.h"

#include <SDL.h>

#include <cstring>
#include <map>
#include <mutex>

#include "Host/Api/DrawnMessageBox.h"
#include "Host/Sdl2/SdlPads.h"
#include "Host/Sdl2/XResources.h"
#include "standin/user32.h"

namespace standin::host {
namespace {

// One window's SDL handles, held as plain pointers: copying the struct copies no SDL object, and
// Release is what destroys them. The texture stays null until the first frame is presented, and
// the two sizes are those it was created with.
struct SdlWindow {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  std::int32_t textureWidth = 0;
  std::int32_t textureHeight = 0;
};

// Each KMOD mask covers the left and the right key, so either one sets the same host bit. Lock
// keys such as Caps Lock are left out.
std::uint32_t ModifiersOf(Uint16 mod) {
  std::uint32_t result = 0;
  if ((mod & KMOD_SHIFT) != 0) result |= modifier::Shift;
  if ((mod & KMOD_CTRL) != 0) result |= modifier::Control;
  if ((mod & KMOD_ALT) != 0) result |= modifier::Alt;
  return result;
}

// Returns 0 for a button the host has no name for; Translate then drops the event.
std::int32_t ButtonOf(Uint8 sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT: return button::Left;
    case SDL_BUTTON_MIDDLE: return button::Middle;
    case SDL_BUTTON_RIGHT: return button::Right;
    case SDL_BUTTON_X1: return button::X1;
    case SDL_BUTTON_X2: return button::X2;
    default: return 0;
  }
}

class SdlHost final : public Host {
 public:
  // `softwareOnly`: draw with SDL's software renderer alone (for the
  // offscreen and dummy drivers, which have no screen to accelerate and
  // would otherwise load a GL driver for nothing).
  // `desktopDpi`: the DPI every display reports (the desktop's scale).
  SdlHost(bool softwareOnly, std::int32_t desktopDpi)
      : softwareOnly_(softwareOnly), desktopDpi_(desktopDpi), pads_(std::make_unique<SdlPads>()) {}
  // Members are destroyed only after this body has run, which would be after SDL_Quit, so the pads
  // are released by hand here. Windows go next, while the video subsystem that owns them is still
  // up.
  ~SdlHost() override {
    pads_.reset();  // before SDL is shut down
    for (auto& entry : windows_) Release(entry.second);
    windows_.clear();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // Ends every SDL subsystem whatever its start count, so audio outputs opened through SDL have
    // to be closed before the host is destroyed.
    SDL_Quit();
  }

  const char* Name() const override { return "sdl2"; }

  // Makes the SDL window and its renderer outside the lock and enters them in the map only when
  // both exist. Any failure returns kNoWindow and leaves nothing behind.
  WindowId CreateWindow(const WindowDesc& desc) override {
    if (desc.clientWidth <= 0 || desc.clientHeight <= 0 || desc.clientWidth > kMaxSurfaceSide ||
        desc.clientHeight > kMaxSurfaceSide)
      return kNoWindow;
    Uint32 flags = desc.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (desc.resizable) flags |= SDL_WINDOW_RESIZABLE;
    SdlWindow w;
    const std::string title = Utf16ToUtf8(desc.title);
    // kCentered is a marker, not a coordinate, and is swapped for SDL's own marker; x and y are
    // checked separately, so one axis can be centred alone.
    const int x = desc.clientX == kCentered ? SDL_WINDOWPOS_CENTERED : desc.clientX;
    const int y = desc.clientY == kCentered ? SDL_WINDOWPOS_CENTERED : desc.clientY;
    w.window = SDL_CreateWindow(title.c_str(), x, y, desc.clientWidth, desc.clientHeight, flags);
    if (w.window == nullptr) return kNoWindow;
    if (!softwareOnly_) w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_ACCELERATED);
    // Reached when software drawing was asked for and also when no accelerated renderer could be
    // made, so a machine without a usable GPU driver still gets a window.
    if (w.renderer == nullptr) w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
    if (w.renderer == nullptr) {
      SDL_DestroyWindow(w.window);
      return kNoWindow;
    }
    // Using SDL's ID as the key is what lets Translate copy windowID straight into an event
    // without a lookup.
    const WindowId id = SDL_GetWindowID(w.window);
    std::lock_guard lock(mutex_);
    windows_[id] = w;
    return id;
  }

  bool DestroyWindow(WindowId window) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return false;
    // Release has to come before erase, since erasing the entry would only drop the pointers and
    // leak the SDL objects.
    Release(it->second);
    windows_.erase(it);
    return true;
  }

  bool SetWindowTitle(WindowId window, std::u16string_view title) override {
    std::lock_guard lock(mutex_);
    SdlWindow* w = Find(window);
    if (w == nullptr) return false;
    SDL_SetWindowTitle(w->window, Utf16ToUtf8(title).c_str());
    return true;
  }

  bool ShowWindow(WindowId window, bool visible) override {
    std::lock_guard lock(mutex_);
    SdlWindow* w = Find(window);
    if (w == nullptr) return false;
    if (visible) {
      SDL_ShowWindow(w->window);
    } else {
      SDL_HideWindow(w->window);
    }
    return true;
  }

  bool ResizeWindow(WindowId window, std::int32_t clientWidth, std::int32_t clientHeight) override {
    // The same limits as CreateWindow: both sides at least 1 and at most kMaxSurfaceSide.
    if (clientWidth <= 0 || clientHeight <= 0 || clientWidth > kMaxSurfaceSide || clientHeight > kMaxSurfaceSide)
      return false;
    std::lock_guard lock(mutex_);
    SdlWindow* w = Find(window);
    if (w == nullptr) return false;
    SDL_SetWindowSize(w->window, clientWidth, clientHeight);
    return true;
  }

  // Asks SDL each time instead of keeping a size, so a resize made by the user is seen too. The
  // outputs are written only when the window exists.
  bool GetClientSize(WindowId window, std::int32_t& width, std::int32_t& height) override {
    std::lock_guard lock(mutex_);
    SdlWindow* w = Find(window);
    if (w == nullptr) return false;
    int cw = 0;
    int ch = 0;
    SDL_GetWindowSize(w->window, &cw, &ch);
    width = cw;
    height = ch;
    return true;
  }

  bool MoveWindow(WindowId window, std::int32_t clientX, std::int32_t clientY) override {
    std::lock_guard lock(mutex_);
    SdlWindow* w = Find(window);
    if (w == nullptr) return false;
    SDL_SetWindowPosition(w->window, clientX, clientY);
    return true;
  }

  void SetCursorVisible(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

  bool WarpMouse(WindowId window, std::int32_t x, std::int32_t y) override {
    std::lock_guard lock(mutex_);
    SdlWindow* w = Find(window);
    if (w == nullptr) return false;
    SDL_WarpMouseInWindow(w->window, x, y);
    return true;
  }

  // SDL keeps the pointer in the rectangle only while the window has the
  // focus, and takes the confinement up again when the focus comes back.
  // Before SDL 2.0.18 there is no rectangle: the pointer is held in the
  // whole window.
  bool ConfineMouse(WindowId window, const std::optional<ClientArea>& area) override {
    // No area at all means release the pointer; an area that is present but empty is refused, so
    // the two can't be confused.
    if (area && (area->width <= 0 || area->height <= 0)) return false;
    std::lock_guard lock(mutex_);
    SdlWindow* w = Find(window);
    if (w == nullptr) return false;
#if SDL_VERSION_ATLEAST(2, 0, 18)
    if (area) {
      const SDL_Rect rect{area->x, area->y, area->width, area->height};
      return SDL_SetWindowMouseRect(w->window, &rect) == 0;
    }
    return SDL_SetWindowMouseRect(w->window, nullptr) == 0;
#else
    // Only whether an area was given matters on this path; its position and size are not used.
    SDL_SetWindowGrab(w->window, area ? SDL_TRUE : SDL_FALSE);
    return true;
#endif
  }

  void SetScreenSaverAllowed(bool allowed) override {
    if (allowed) {
      SDL_EnableScreenSaver();
    } else {
      SDL_DisableScreenSaver();
    }
  }

  // Returns the id of the chosen button, or 0 when the request's type has no valid layout. Blocks
  // until the box is answered.
  int ShowMessageBox(const MessageBoxRequest& request) override {
    const MessageBoxLayout layout = LayoutForMessageBox(request.type);
    if (!layout.valid) return 0;
    // layout.count must not exceed three, the size of this array.
    SDL_MessageBoxButtonData buttons[3];
    for (int i = 0; i < layout.count; ++i) {
      const int answer = layout.buttons[i];
      buttons[i].flags = 0;
      // One button can be both the Return and the Escape choice, as a lone button may be, so the
      // flags are added separately.
      if (answer == layout.defaultAnswer) buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
      if (answer == layout.escapeAnswer) buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
      // The button's id is the answer itself, so SDL's result needs no mapping back.
      buttons[i].buttonid = answer;
      buttons[i].text = MessageBoxButtonLabel(answer);
    }
    // The converted strings are named locals because data.title and data.message only point into
    // them; they must outlive the SDL_ShowMessageBox call.
    const std::string text = Utf16ToUtf8(request.text);
    const std::string caption = Utf16ToUtf8(request.caption);
    SDL_MessageBoxData data{};
    // The mask keeps the icon bits of the type: MB_YESNO with MB_ICONEXCLAMATION is 0x34, and 0x34
    // & 0xF0 is 0x30, a warning. No icon, or any other, shows as information.
    switch (request.type & 0xF0u) {
      case MB_ICONHAND: data.flags = SDL_MESSAGEBOX_ERROR; break;
      case MB_ICONEXCLAMATION: data.flags = SDL_MESSAGEBOX_WARNING; break;
      default: data.flags = SDL_MESSAGEBOX_INFORMATION; break;
    }
    data.flags |= SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    {
      // The lock covers the lookup alone. Held across the box, it would block every other call
      // that needs the mutex until the user answered.
      std::lock_guard lock(mutex_);
      SdlWindow* owner = Find(request.owner);
      data.window = owner != nullptr ? owner->window : nullptr;
    }
    data.title = caption.c_str();
    data.message = text.c_str();
    data.numbuttons = layout.count;
    data.buttons = buttons;
    data.colorScheme = nullptr;
    int chosen = -1;
    if (SDL_ShowMessageBox(&data, &chosen) != 0) {
      // SDL's box needs what the desktop may lack (X core fonts): the
      // host draws the box itself, and only when it cannot even open a
      // window does the text go to the terminal alone.
      const int drawn = ShowDrawnBox(request);
      // Both 0 (the box was not valid) and -1 (no window) fall through to the terminal, where
      // nobody can press a button, so the default answer is returned.
      if (drawn > 0) return drawn;
      WriteMessageBoxToTerminal(request);
      return layout.defaultAnswer;
    }
    // SDL reports -1 when the box was closed without a button. That counts as Escape if the layout
    // has an escape answer, otherwise as the default.
    if (chosen < 0) return layout.escapeAnswer != 0 ? layout.escapeAnswer : layout.defaultAnswer;
    return chosen;
  }

  bool SetClipboardText(std::u16string_view text) override {
    return SDL_SetClipboardText(Utf16ToUtf8(text).c_str()) == 0;
  }

  std::optional<std::u16string> GetClipboardText() override {
    // SDL answers false for an empty clipboard text as well, so "empty" and "no text" both come
    // back as nullopt.
    if (SDL_HasClipboardText() != SDL_TRUE) return std::nullopt;
    char* text = SDL_GetClipboardText();
    if (text == nullptr) return std::nullopt;
    std::u16string result = Utf8ToUtf16(text);
    // SDL allocated the string and hands it over, so it must be freed with SDL's own function,
    // after the conversion has copied it.
    SDL_free(text);
    return result;
  }

  std::vector<DisplayInfo> Displays() override {
    std::vector<DisplayInfo> displays;
    // Negative on failure, in which case the loop doesn't run and the list is empty.
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
      SDL_Rect bounds;
      // A display whose bounds can't be read is left out, so an index in the result need not equal
      // SDL's display index.
      if (SDL_GetDisplayBounds(i, &bounds) != 0) continue;
      DisplayInfo info;
      info.x = bounds.x;
      info.y = bounds.y;
      info.width = bounds.w;
      info.height = bounds.h;
      SDL_DisplayMode mode;
      if (SDL_GetDesktopDisplayMode(i, &mode) == 0) {
        const int bits = static_cast<int>(SDL_BITSPERPIXEL(mode.format));
        // SDL counts only the bits that carry colour: a 32-bit XRGB format reports 24. Both 24 and
        // an unknown 0 become 32, while 16 stays 16.
        info.bitsPerPixel = bits == 24 || bits == 0 ? 32 : bits;
        if (mode.refresh_rate > 0) info.refreshRate = mode.refresh_rate;
      }
      info.dpiX = desktopDpi_;
      info.dpiY = desktopDpi_;
      if (const char* name = SDL_GetDisplayName(i)) info.name = Utf8ToUtf16(name);
      const int modeCount = SDL_GetNumDisplayModes(i);
      for (int m = 0; m < modeCount; ++m) {
        SDL_DisplayMode listed;
        if (SDL_GetDisplayMode(i, m, &listed) != 0) continue;
        const int bits = static_cast<int>(SDL_BITSPERPIXEL(listed.format));
        // A mode with no refresh rate of its own (0) takes the display's, which was settled above;
        // this is why the desktop mode is read first.
        info.modes.push_back(DisplayMode{listed.w, listed.h, bits == 24 || bits == 0 ? 32 : bits,
                                         listed.refresh_rate > 0 ? listed.refresh_rate : info.refreshRate});
      }
      displays.push_back(info);
    }
    return displays;
  }

  bool SetWindowFrame(WindowId window, bool bordered, bool resizable) override {
    std::lock_guard lock(mutex_);
    SdlWindow* w = Find(window);
    if (w == nullptr) return false;
    SDL_SetWindowBordered(w->window, bordered ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(w->window, resizable ? SDL_TRUE : SDL_FALSE);
    return true;
  }

  bool SetWindowFullscreen(WindowId window, bool fullscreen) override {
    std::lock_guard lock(mutex_);
    SdlWindow* w = Find(window);
    if (w == nullptr) return false;
    // The desktop's own mode: the frame is scaled into it, so no real mode
    // change is needed for any screen size.
    return SDL_SetWindowFullscreen(w->window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
  }

  // The pad calls go straight to SdlPads and don't take mutex_, which guards the windows.
  std::vector<PadInfo> Pads() override { return pads_->List(); }
  bool ReadPad(std::uint32_t pad, PadReading& reading) override { return pads_->Read(pad, reading); }
  bool RumblePad(std::uint32_t pad, std::uint16_t low, std::uint16_t high, std::uint32_t durationMs) override {
    return pads_->Rumble(pad, low, high, durationMs);
  }

 protected:
  // Uploads the frame into the window's texture and shows it. The texture is kept between calls
  // and made anew only when the frame's size changes, for example from 640x480 to 800x600; a
  // window resize alone leaves it in place.
  bool PresentFrame(WindowId window, const FrameView& frame) override {
    std::lock_guard lock(mutex_);
    SdlWindow* w = Find(window);
    if (w == nullptr) return false;
    if (w->texture == nullptr || w->textureWidth != frame.width || w->textureHeight != frame.height) {
      if (w->texture != nullptr) SDL_DestroyTexture(w->texture);
      w->texture = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     frame.width, frame.height);
      w->textureWidth = frame.width;
      w->textureHeight = frame.height;
      // The pointer is null after a failed creation, so the next frame tries again even though the
      // sizes already match.
      if (w->texture == nullptr) return false;
      // The X byte of the frame is not an alpha value.
      SDL_SetTextureBlendMode(w->texture, SDL_BLENDMODE_NONE);
    }
    if (SDL_UpdateTexture(w->texture, nullptr, frame.pixels, frame.pitch) != 0) return false;
    SDL_SetRenderDrawColor(w->renderer, 0, 0, 0, 255);
    SDL_RenderClear(w->renderer);
    // With both rectangles null the whole texture is stretched over the whole window, whatever the
    // two sizes are.
    SDL_RenderCopy(w->renderer, w->texture, nullptr, nullptr);
    SDL_RenderPresent(w->renderer);
    return true;
  }

  bool PollHostEvent(Event& event) override {
    SDL_Event e;
    // Events without a host counterpart are skipped here, so false means SDL's queue is empty, not
    // that the next event was unknown.
    while (SDL_PollEvent(&e) != 0) {
      if (Translate(e, event)) return true;
    }
    return false;
  }

 private:
  // The box drawn by the host layer in a window of its own, answered from
  // that window's events; the program's other windows wait. -1 when no
  // window can be made for it.
  int ShowDrawnBox(const MessageBoxRequest& request) {
    DrawnMessageBox box(request);
    if (!box.Valid()) return 0;
    const std::string title = Utf16ToUtf8(box.Caption());
    // This window is never entered in windows_, so no WindowId call can reach it and the mutex
    // isn't needed while the box is open.
    SdlWindow w;
    w.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, box.Width(),
                                box.Height(), SDL_WINDOW_SHOWN);
    if (w.window != nullptr && !softwareOnly_) w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_ACCELERATED);
    if (w.window != nullptr && w.renderer == nullptr)
      w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
    if (w.renderer != nullptr)
      w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, box.Width(),
                                    box.Height());
    // One test covers every failure above, because each step runs only if the one before it
    // worked. Release copes with the handles that were made.
    if (w.texture == nullptr) {
      Release(w);
      return -1;
    }
    SDL_SetTextureBlendMode(w.texture, SDL_BLENDMODE_NONE);
    const WindowId id = SDL_GetWindowID(w.window);
    SDL_RaiseWindow(w.window);
    int answer = 0;
    // 0 means the box is still open; Handle returns the answer once an event settles it.
    while (answer == 0) {
      const FrameView frame = box.Frame();
      SDL_UpdateTexture(w.texture, nullptr, frame.pixels, frame.pitch);
      SDL_RenderClear(w.renderer);
      SDL_RenderCopy(w.renderer, w.texture, nullptr, nullptr);
      SDL_RenderPresent(w.renderer);
      // Woken now and then to draw the box again after the window was
      // uncovered, which SDL reports as no event of its own here.
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, 250) == 0) continue;
      Event event;
      if (!Translate(e, event)) continue;
      // A quit request carries no window id, so it is let through to the box; anything else must
      // belong to the box's own window.
      if (event.type != EventType::QuitRequest && event.window != id) continue;
      answer = box.Handle(event);
    }
    Release(w);
    return answer;
  }

  // Texture, renderer, window: the reverse of their creation, since destroying a renderer also
  // frees its textures and would leave the texture pointer dangling. The handles are cleared at
  // the end, so releasing the same struct again does nothing.
  static void Release(SdlWindow& w) {
    if (w.texture != nullptr) SDL_DestroyTexture(w.texture);
    if (w.renderer != nullptr) SDL_DestroyRenderer(w.renderer);
    if (w.window != nullptr) SDL_DestroyWindow(w.window);
    w = SdlWindow{};
  }

  // The caller must hold mutex_ and go on holding it while using the pointer, because
  // DestroyWindow erases the entry. Adding other windows doesn't move it, as map entries stay in
  // place.
  SdlWindow* Find(WindowId window) {
    auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : &it->second;
  }

  // Fills in a host event from an SDL one, or returns false when the host has no use for it. It
  // touches no host state, so PollHostEvent and the drawn box's loop can both call it without the
  // lock.
  static bool Translate(const SDL_Event& e, Event& event) {
    // Clears what an earlier, rejected event may have left, since callers pass the same object
    // again.
    event = Event{};
    switch (e.type) {
      case SDL_QUIT:
        event.type = EventType::QuitRequest;
        return true;
      case SDL_WINDOWEVENT:
        event.window = e.window.windowID;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE: event.type = EventType::WindowClose; return true;
          case SDL_WINDOWEVENT_FOCUS_GAINED: event.type = EventType::FocusGained; return true;
          case SDL_WINDOWEVENT_FOCUS_LOST: event.type = EventType::FocusLost; return true;
          case SDL_WINDOWEVENT_RESIZED:
            event.type = EventType::Resized;
            // For Resized, x and y carry the new width and height; for Moved below, the new
            // position.
            event.x = e.window.data1;
            event.y = e.window.data2;
            return true;
          case SDL_WINDOWEVENT_MOVED:
            event.type = EventType::Moved;
            event.x = e.window.data1;
            event.y = e.window.data2;
            return true;
          case SDL_WINDOWEVENT_MINIMIZED: event.type = EventType::Minimized; return true;
          case SDL_WINDOWEVENT_MAXIMIZED: event.type = EventType::Maximized; return true;
          case SDL_WINDOWEVENT_RESTORED: event.type = EventType::Restored; return true;
          default: return false;
        }
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        event.type = e.type == SDL_KEYDOWN ? EventType::KeyDown : EventType::KeyUp;
        event.window = e.key.windowID;
        // The scancode names the key's place on the keyboard, not the character; characters arrive
        // separately as TextInput.
        event.key = static_cast<std::uint32_t>(e.key.keysym.scancode);
        event.modifiers = ModifiersOf(e.key.keysym.mod);
        event.repeat = e.key.repeat != 0;
        return true;
      case SDL_TEXTINPUT:
        event.type = EventType::TextInput;
        event.window = e.text.windowID;
        event.text = Utf8ToUtf16(e.text.text);
        return true;
      case SDL_TEXTEDITING:
        event.type = EventType::TextEditing;
        event.window = e.edit.windowID;
        event.text = Utf8ToUtf16(e.edit.text);
        // For a composition, x and y carry the start and length of the edited part, not a
        // position.
        event.x = e.edit.start;
        event.y = e.edit.length;
        return true;
      case SDL_TEXTEDITING_EXT:
        // A composition too long for the plain event's 32 bytes.
        event.type = EventType::TextEditing;
        event.window = e.editExt.windowID;
        event.text = e.editExt.text != nullptr ? Utf8ToUtf16(e.editExt.text) : std::u16string();
        event.x = e.editExt.start;
        event.y = e.editExt.length;
        // SDL hands this string to whoever takes the event off the queue, unlike the plain event's
        // inline buffer, so it is freed once copied. Every extended event has to pass through here
        // or its text leaks.
        SDL_free(e.editExt.text);
        return true;
      case SDL_MOUSEMOTION:
        event.type = EventType::MouseMove;
        event.window = e.motion.windowID;
        event.x = e.motion.x;
        event.y = e.motion.y;
        return true;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        event.button = ButtonOf(e.button.button);
        if (event.button == 0) return false;
        event.type = e.type == SDL_MOUSEBUTTONDOWN ? EventType::MouseButtonDown : EventType::MouseButtonUp;
        event.window = e.button.windowID;
        event.x = e.button.x;
        event.y = e.button.y;
        return true;
      case SDL_MOUSEWHEEL: {
        event.type = EventType::MouseWheel;
        event.window = e.wheel.windowID;
        // With "natural" scrolling SDL reports flipped values; multiplying by -1 undoes it, so a
        // flipped y of -1 becomes 1.
        const int sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
        event.wheelX = e.wheel.x * sign;
        event.wheelY = e.wheel.y * sign;
        return true;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        SDL_Window* target = SDL_GetWindowFromID(e.tfinger.windowID);
        // The position below is scaled by the window's size, so a touch that belongs to no window
        // can't be placed and is dropped.
        if (target == nullptr) return false;
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(target, &width, &height);
        event.type = e.type == SDL_FINGERDOWN ? EventType::TouchDown
                     : e.type == SDL_FINGERUP ? EventType::TouchUp
                                              : EventType::TouchMove;
        event.window = e.tfinger.windowID;
        // SDL's finger ids are 64 bits wide; the low 32 are kept.
        event.touchId = static_cast<std::uint32_t>(e.tfinger.fingerId);
        // SDL gives touch positions as fractions of the window: 0.25 across a window 800 wide
        // becomes 200.
        event.x = static_cast<std::int32_t>(e.tfinger.x * static_cast<float>(width));
        event.y = static_cast<std::int32_t>(e.tfinger.y * static_cast<float>(height));
        return true;
      }
      case SDL_JOYDEVICEADDED:
      // Says only that something changed; the caller lists the pads again, and that listing opens
      // or closes the devices.
      case SDL_JOYDEVICEREMOVED: event.type = EventType::PadsChanged; return true;
      default:
        return false;
    }
  }

  const bool softwareOnly_;
  const std::int32_t desktopDpi_;
  std::unique_ptr<SdlPads> pads_;
  // Guards windows_ and the SDL handles reached through it.
  std::mutex mutex_;
  std::map<WindowId, SdlWindow> windows_;
};

}  // namespace

std::unique_ptr<Host> CreateSdlHost(std::string* error) {
  // Long compositions arrive whole (SDL_TEXTEDITING_EXT) instead of cut at 32 bytes.
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  // Termination signals are the stand-in's (Host/Api/Termination.h): they
  // end the program even while a message box is open.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The hints above are set before this call so that they are already in force when SDL starts its
  // video and event handling.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error != nullptr) *error = SDL_GetError();
    // No host exists yet whose destructor could do it, so SDL is shut down here.
    SDL_Quit();
    return nullptr;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  // Decided from the driver SDL actually started, not from what was asked for, and fixed for the
  // life of the host.
  const bool softwareOnly = driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
  if (softwareOnly) {
    // SDL's software renderer draws through the window's surface, which SDL may itself back with
    // an accelerated texture; this keeps a GL driver from being loaded that way.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  } else {
    // Clears the "0" an earlier host in the same process may have set for a driver without a
    // screen.
    SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);  // hints outlive SDL_Quit
  }
  // The desktop's scale is the user's setting, not the screen's physical
  // density: X desktops hand it to their clients as a resource (read once;
  // the window keeps its size when the setting changes). The offscreen and
  // dummy drivers have no desktop.
  const std::int32_t desktopDpi = softwareOnly ? kUnscaledDpi : ReadXDesktopDpi();
  // From here on the host owns the video start, and its destructor ends it.
  return std::make_unique<SdlHost>(softwareOnly, desktopDpi);
}

}  // namespace standin::host
