/*
 * Lays out and paints a message box in software and turns input events into its answer. The
 * constructor wraps the text, sizes the box and places the buttons once; Handle then changes only
 * the focus and the dirty flag, and Frame repaints when that flag is set. Measuring and painting
 * read the same process-wide glyph cache, so a line takes the width it was wrapped to. Handle
 * returns 0 while no answer has been given, so a caller goes on feeding events and fetching frames
 * until another value comes back.
 */
#include "Host/Api/DrawnMessageBox.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace standin::host {

namespace {

// Sizes in pixels.
constexpr std::int32_t kTextPixels = 15;
constexpr std::int32_t kLineHeight = 20;
constexpr std::int32_t kMargin = 16;
constexpr std::int32_t kMaxTextWidth = 560;
constexpr std::int32_t kMinWidth = 280;
constexpr std::int32_t kButtonWidth = 88;
constexpr std::int32_t kButtonHeight = 26;
constexpr std::int32_t kButtonGap = 8;
// 26 + 2 * 12 = 50 pixels, which leaves 12 above and below the buttons.
constexpr std::int32_t kButtonBand = kButtonHeight + 2 * 12;

constexpr std::uint32_t kBackground = 0xFFFFFF;
constexpr std::uint32_t kButtonBandColour = 0xF0F0F0;
constexpr std::uint32_t kText = 0x000000;
constexpr std::uint32_t kButtonFace = 0xE1E1E1;
constexpr std::uint32_t kButtonBorder = 0xADADAD;
constexpr std::uint32_t kFocusBorder = 0x0078D7;

// Host key codes the box answers to (USB usage ids).
constexpr std::uint32_t kKeypadEnter = 88;

// The faces of the text, one FreeType library for the boxes alone. Each
// character is drawn in the face that fontconfig finds for it, so one
// line may mix a Latin face and a Japanese one.
class BoxFonts {
 public:
  static BoxFonts& Instance() {
    static BoxFonts fonts;
    return fonts;
  }

  struct Glyph {
    std::int32_t left = 0, top = 0, width = 0, rows = 0, advance = 0;
    std::vector<std::uint8_t> coverage;  // width * rows, 0-255
  };

  // The lock covers the whole lookup because the library, the faces and both maps are shared. The
  // reference outlives the lock safely: map nodes do not move, and no entry is changed or removed
  // once added.
  const Glyph& Get(char32_t code) {
    std::lock_guard lock(mutex_);
    auto found = glyphs_.find(code);
    if (found != glyphs_.end()) return found->second;
    Glyph glyph;
    if (FT_Face face = FaceFor(code)) {
      // Rendering leaves the bitmap in the face's single slot, which the next load overwrites, so
      // the coverage is copied out. A failed load is cached as an empty glyph with no advance.
      if (FT_Load_Char(face, code, FT_LOAD_RENDER) == 0) {
        const FT_GlyphSlot slot = face->glyph;
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.width = static_cast<std::int32_t>(slot->bitmap.width);
        glyph.rows = static_cast<std::int32_t>(slot->bitmap.rows);
        // The advance is in 26.6 fixed point: 576 becomes 9 pixels.
        glyph.advance = static_cast<std::int32_t>(slot->advance.x >> 6);
        glyph.coverage.resize(static_cast<std::size_t>(glyph.width * glyph.rows));
        for (std::int32_t y = 0; y < glyph.rows; ++y) {
          // The pitch is the distance between rows in bytes and may exceed the width, so rows are
          // copied one by one into a packed array.
          const unsigned char* row = slot->bitmap.buffer + static_cast<std::ptrdiff_t>(y) * slot->bitmap.pitch;
          std::copy(row, row + glyph.width, glyph.coverage.begin() + static_cast<std::ptrdiff_t>(y) * glyph.width);
        }
      }
    } else if (code != U' ') {
      glyph.advance = kTextPixels / 2;  // a character no face has: a gap
    }
    return glyphs_.emplace(code, std::move(glyph)).first->second;
  }

 private:
  BoxFonts() { ready_ = FT_Init_FreeType(&library_) == 0 && FcInit() == FcTrue; }

  FT_Face FaceFor(char32_t code) {
    if (!ready_) return nullptr;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (pattern == nullptr) return nullptr;
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, code);
    // The character set is a preference in the match, not a condition: fontconfig returns its
    // nearest font even when that font lacks the character.
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    // Both substitutions must come before FcFontMatch, which expects a pattern already completed
    // by them.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FT_Face face = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      // The file name belongs to the match, so the face is opened before the match is destroyed.
      face = Open(reinterpret_cast<const char*>(file), index);
    }
    if (match != nullptr) FcPatternDestroy(match);
    FcCharSetDestroy(wanted);
    FcPatternDestroy(pattern);
    // Turns away a nearest match without the character, so that Get leaves a gap instead of
    // drawing the font's missing-glyph box.
    if (face != nullptr && FT_Get_Char_Index(face, code) == 0) return nullptr;
    return face;
  }

  // Faces are kept by file and index, so characters that share a font share one face. A failure is
  // kept as null, and the same file is not tried again.
  FT_Face Open(const std::string& file, int index) {
    const auto key = std::make_pair(file, index);
    auto found = faces_.find(key);
    if (found != faces_.end()) return found->second;
    FT_Face face = nullptr;
    if (FT_New_Face(library_, file.c_str(), index, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, kTextPixels) != 0) {
      // The face is non-null here when it opened but refused the pixel size.
      if (face != nullptr) FT_Done_Face(face);
      face = nullptr;
    }
    faces_.emplace(key, face);
    return face;
  }

  std::mutex mutex_;
  bool ready_ = false;
  FT_Library library_ = nullptr;
  std::map<std::pair<std::string, int>, FT_Face> faces_;
  std::map<char32_t, Glyph> glyphs_;
};

std::u32string ToUtf32(std::u16string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner becomes the replacement character, so no surrogate reaches
      // the font lookup.
      c = 0xFFFD;
    }
    out.push_back(c);
  }
  return out;
}

std::int32_t Advance(char32_t c) { return BoxFonts::Instance().Get(c).advance; }

std::int32_t WidthOf(std::u32string_view line) {
  std::int32_t width = 0;
  for (char32_t c : line) width += Advance(c);
  return width;
}

// The text's lines (CR LF, CR or LF end a line), each cut to fit the
// widest text: after the last blank that fits, or else between characters.
std::vector<std::u32string> WrapLines(std::u16string_view text) {
  std::vector<std::u32string> lines;
  std::u32string current;
  const std::u32string all = ToUtf32(text);
  const auto flush = [&] {
    std::u32string rest = current;
    while (WidthOf(rest) > kMaxTextWidth) {
      // Counts the leading characters that fit within the limit.
      std::size_t fits = 0;
      std::int32_t width = 0;
      while (fits < rest.size() && width + Advance(rest[fits]) <= kMaxTextWidth) width += Advance(rest[fits++]);
      // The search starts at the first character that does not fit, so a blank just there still
      // ends the line and a word that fits exactly stays whole.
      std::size_t cut = rest.rfind(U' ', fits);
      // A cut at 0 would add an empty line. Taking at least one character shortens the rest on
      // each turn, so the loop ends even if one glyph is wider than the limit.
      if (cut == std::u32string::npos || cut == 0) cut = std::max<std::size_t>(fits, 1);
      lines.push_back(rest.substr(0, cut));
      rest = rest.substr(cut);
      while (!rest.empty() && rest.front() == U' ') rest.erase(rest.begin());
    }
    // Pushed even when empty: a blank line in the text keeps its row, and an empty text still
    // gives one line.
    lines.push_back(rest);
    current.clear();
  };
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == U'\r' || all[i] == U'\n') {
      // Steps over the LF of a CR LF pair, so "a\r\nb" gives two lines and not three.
      if (all[i] == U'\r' && i + 1 < all.size() && all[i + 1] == U'\n') ++i;
      flush();
    } else {
      current.push_back(all[i] == U'\t' ? U' ' : all[i]);
    }
  }
  flush();
  return lines;
}

// Blends each of the three colour channels by coverage, 0 keeping `under` and 255 giving `over`;
// the 127 rounds to nearest. Black over white at coverage 128 gives (255 * 127 + 127) / 255 = 127.
std::uint32_t Mix(std::uint32_t under, std::uint32_t over, std::uint32_t coverage) {
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const std::uint32_t a = (under >> shift) & 0xFF, b = (over >> shift) & 0xFF;
    out |= ((a * (255 - coverage) + b * coverage + 127) / 255) << shift;
  }
  return out;
}

}  // namespace

DrawnMessageBox::DrawnMessageBox(const MessageBoxRequest& request)
    : caption_(request.caption), layout_(LayoutForMessageBox(request.type)) {
  // An invalid layout leaves the box without lines or buttons, and Handle then answers 0 to every
  // event.
  if (!layout_.valid) return;
  lines_ = WrapLines(request.text);
  std::int32_t textWidth = 0;
  for (const std::u32string& line : lines_) textWidth = std::max(textWidth, WidthOf(line));
  // Three buttons take 3 * 88 + 2 * 8 = 280 pixels; with the margins that is 312, which outweighs
  // the minimum width.
  const std::int32_t buttonsWidth = layout_.count * kButtonWidth + (layout_.count - 1) * kButtonGap;
  width_ = std::max({kMinWidth, textWidth + 2 * kMargin, buttonsWidth + 2 * kMargin});
  const std::int32_t textHeight = static_cast<std::int32_t>(lines_.size()) * kLineHeight;
  textRect_ = Rect{kMargin, kMargin, textWidth, textHeight};
  // One line of text gives 16 + 20 + 16 + 50 = 102 pixels, and the buttons then start at y = 64.
  height_ = kMargin + textHeight + kMargin + kButtonBand;
  // Buttons right-aligned in the band at the bottom, left to right.
  std::int32_t x = width_ - kMargin - buttonsWidth;
  const std::int32_t y = height_ - kButtonBand + (kButtonBand - kButtonHeight) / 2;
  for (int i = 0; i < layout_.count; ++i) {
    buttons_.push_back(Rect{x, y, kButtonWidth, kButtonHeight});
    x += kButtonWidth + kButtonGap;
    // The focus starts on the default answer's button.
    if (layout_.buttons[i] == layout_.defaultAnswer) focus_ = i;
  }
}

// The view points into the box's own pixel buffer, so it must not be used after the box is gone,
// and a later repaint changes what it shows. The pitch is in bytes, four to a pixel.
FrameView DrawnMessageBox::Frame() {
  if (dirty_) Draw();
  FrameView view;
  view.pixels = pixels_.data();
  view.width = width_;
  view.height = height_;
  view.pitch = width_ * 4;
  return view;
}

void DrawnMessageBox::Draw() {
  dirty_ = false;
  pixels_.assign(static_cast<std::size_t>(width_ * height_), kBackground);
  const auto fill = [this](const Rect& r, std::uint32_t colour) {
    // Clipped to the box, so a rectangle that reaches outside it writes nothing out of bounds.
    for (std::int32_t y = std::max(0, r.y); y < std::min(height_, r.y + r.height); ++y)
      for (std::int32_t x = std::max(0, r.x); x < std::min(width_, r.x + r.width); ++x)
        pixels_[static_cast<std::size_t>(y * width_ + x)] = colour;
  };
  // Draws a line of text with its baseline at `baseline`.
  const auto text = [this](std::u32string_view line, std::int32_t x, std::int32_t baseline, std::uint32_t colour) {
    for (char32_t c : line) {
      const BoxFonts::Glyph& glyph = BoxFonts::Instance().Get(c);
      for (std::int32_t gy = 0; gy < glyph.rows; ++gy) {
        // A glyph's top counts up from the baseline: with the baseline at 16 and a top of 11, the
        // first row lands at y = 5.
        const std::int32_t y = baseline - glyph.top + gy;
        if (y < 0 || y >= height_) continue;
        for (std::int32_t gx = 0; gx < glyph.width; ++gx) {
          const std::int32_t px = x + glyph.left + gx;
          const std::uint32_t coverage = glyph.coverage[static_cast<std::size_t>(gy * glyph.width + gx)];
          if (px < 0 || px >= width_ || coverage == 0) continue;
          std::uint32_t& pixel = pixels_[static_cast<std::size_t>(y * width_ + px)];
          pixel = Mix(pixel, colour, coverage);
        }
      }
      x += glyph.advance;
    }
  };
  // The baseline sits four fifths down the line.
  const std::int32_t ascent = kLineHeight * 4 / 5;
  for (std::size_t i = 0; i < lines_.size(); ++i)
    text(lines_[i], textRect_.x, textRect_.y + static_cast<std::int32_t>(i) * kLineHeight + ascent, kText);

  // Painted after the text, so the band covers any glyph pixels that reach into it; the buttons
  // then go on top.
  fill(Rect{0, height_ - kButtonBand, width_, kButtonBand}, kButtonBandColour);
  for (int i = 0; i < layout_.count; ++i) {
    const Rect& r = buttons_[static_cast<std::size_t>(i)];
    const std::int32_t border = i == focus_ ? 2 : 1;
    fill(r, i == focus_ ? kFocusBorder : kButtonBorder);
    // The whole button was filled in the border colour; the inset face leaves a rim of one pixel,
    // or two on the focused button.
    fill(Rect{r.x + border, r.y + border, r.width - 2 * border, r.height - 2 * border}, kButtonFace);
    const std::u32string label = ToUtf32(Utf8ToUtf16(MessageBoxButtonLabel(layout_.buttons[i])));
    const std::int32_t labelX = r.x + (r.width - WidthOf(label)) / 2;
    // Centres a text line in the button: (26 - 20) / 2 + 16 puts the baseline 19 pixels below its
    // top.
    text(label, labelX, r.y + (r.height - kLineHeight) / 2 + ascent, kText);
  }
}

// A box without an escape answer still has to close with something, so it gives its default. The
// Escape key differs: there the 0 is returned as it is and the box stays open.
int DrawnMessageBox::CloseAnswer() const {
  return layout_.escapeAnswer != 0 ? layout_.escapeAnswer : layout_.defaultAnswer;
}

int DrawnMessageBox::Handle(const Event& event) {
  if (!layout_.valid) return 0;
  const auto moveFocus = [this](int step) {
    // Adding the count keeps the remainder from going negative: from button 0 of 3, a step of -1
    // gives (0 - 1 + 3) % 3 = 2.
    focus_ = (focus_ + step + layout_.count) % layout_.count;
    dirty_ = true;
  };
  switch (event.type) {
    case EventType::QuitRequest:
    case EventType::WindowClose: return CloseAnswer();
    case EventType::KeyDown:
      switch (event.key) {
        case key::Enter:
        case key::Space:
        case kKeypadEnter: return FocusedAnswer();
        case key::Escape: return layout_.escapeAnswer;
        case key::Left:
        case key::Up: moveFocus(-1); return 0;
        case key::Right:
        case key::Down: moveFocus(1); return 0;
        case key::Tab: moveFocus((event.modifiers & modifier::Shift) != 0 ? -1 : 1); return 0;
        default: return 0;
      }
    // The press itself answers, without waiting for the release or moving the focus; a press
    // outside the buttons is ignored.
    case EventType::MouseButtonDown:
      if (event.button != button::Left) return 0;
      for (int i = 0; i < layout_.count; ++i)
        if (buttons_[static_cast<std::size_t>(i)].Contains(event.x, event.y)) return layout_.buttons[i];
      return 0;
    case EventType::FocusGained:
    case EventType::Restored: dirty_ = true; return 0;
    default: return 0;
  }
}

}  // namespace standin::host
