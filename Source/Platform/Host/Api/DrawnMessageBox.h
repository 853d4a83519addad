// A message box that the host layer draws itself, for a display whose own
// boxes cannot be shown: SDL's X11 box needs X core fonts, which many
// desktops no longer install, and without them a player who started the
// game from an icon would see nothing. The box is laid out and drawn into
// a frame here, with the text in the machine's fonts (FreeType, faces
// found by fontconfig for each character, so Japanese text shows too), and
// answered from host events; a host puts the frame in a window of its own
// and feeds the window's events back.
//
// Keys: Enter, Space and keypad Enter choose the focused button (at first
// the default one); Escape chooses the escape answer when the box has one;
// the arrow keys and Tab move the focus. A click chooses a button. Closing
// the window answers as Escape does, or with the default button when there
// is no escape answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Host/Api/Host.h"

namespace standin::host {

class DrawnMessageBox {
 public:
  struct Rect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    bool Contains(std::int32_t px, std::int32_t py) const {
      return px >= x && py >= y && px < x + width && py < y + height;
    }
  };

  // Lays the box out for the request. An invalid MB_* button set gives a
  // box that is not Valid().
  explicit DrawnMessageBox(const MessageBoxRequest& request);

  bool Valid() const { return layout_.valid; }
  const std::u16string& Caption() const { return caption_; }
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }

  // The box as it looks now (redrawn when the focus changed).
  FrameView Frame();
  // Takes one event of the box's window; the ID* answer once the box is
  // answered, else 0.
  int Handle(const Event& event);

  int FocusedAnswer() const { return layout_.buttons[focus_]; }
  int ButtonCount() const { return layout_.count; }
  Rect ButtonRect(int index) const { return buttons_[static_cast<std::size_t>(index)]; }
  // Where the lines of text are drawn.
  Rect TextRect() const { return textRect_; }
  // Lines after wrapping, for tests.
  const std::vector<std::u32string>& Lines() const { return lines_; }

 private:
  void Draw();
  int CloseAnswer() const;

  std::u16string caption_;
  MessageBoxLayout layout_;
  std::vector<std::u32string> lines_;
  std::vector<Rect> buttons_;
  Rect textRect_;
  std::int32_t width_ = 0, height_ = 0;
  int focus_ = 0;
  bool dirty_ = true;
  std::vector<std::uint32_t> pixels_;
};

}  // namespace standin::host
