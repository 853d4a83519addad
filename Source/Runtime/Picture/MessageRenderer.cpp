/*
 * Lays out and draws a text with its control sequences, starting again from the first byte at each
 * call. RenderMessageText resets the box's pen and font state, then a MessageLayout walks the
 * working text and hands each character, line break or sequence to its own method. A pass with
 * draw flag 0 records line widths and heights in the box; a drawing pass reads them for alignment
 * and line gaps, so a new text has to be measured first. What must outlive a call, such as the
 * reveal count and the waits, is kept in the box as well.
 */
#include "Runtime/Picture/MessageRenderer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "DxChar.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/DataVersion.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/NumberConversion.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/FontCache.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Picture/MessageWindowCommon.h"
#include "Runtime/Picture/TextControlCodes.h"
#include "Runtime/Picture/TextGraphics.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/IniSettings.h"

namespace GameRuntime {

namespace {

// Engine values of the system state read here.
constexpr std::int32_t kBaseFontSizeValue = 8;
constexpr std::int32_t kPictureTextSpeedValue = 11;
constexpr std::int32_t kTextShadowValue = 21;
constexpr std::int32_t kRubyFontSizeValue = 23;
constexpr std::int32_t kFrameCounterValue = 28;

// Basic settings bytes read here.
constexpr std::size_t kSpacingRatioByte = 0;  // the tile size
constexpr std::size_t kLetterSpacingByte = 10;
constexpr std::size_t kMessageLineGapByte = 11;
constexpr std::size_t kChoiceLineGapByte = 12;
constexpr std::size_t kFilterModeByte = 18;

constexpr std::int32_t kColorTableType = 12;
constexpr std::int32_t kRubyColorIndex = 13;
// Zero and negative line spacings are real requests, so "not set" needs a value of its own.
constexpr std::int32_t kLineSpacingUnset = -1000000;
constexpr double kInstantReveal = 1000000.0;

// One character of `text` at `at` in the text code page (at least one
// byte, cut at the end of the text).
std::size_t CharAt(const std::string& text, std::size_t at) {
  const int bytes = GameLib::GetCharByteCount(FontCache().textCodePage, text.data() + at);
  // The minimum of 1 keeps loops that step by this length moving, even when the library gives no
  // length for a byte.
  return std::min<std::size_t>(bytes > 0 ? static_cast<std::size_t>(bytes) : 1u, text.size() - at);
}

std::size_t CountChars(const std::string& text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += CharAt(text, at)) ++count;
  return count;
}

// The argument of a whole sequence at `sequence`: moves, positions, the
// line start and size changes carry a bias of 5000, line spacing one of
// 1000, colour numbers of edges and shadows one of 1.
std::int32_t Argument(const char* sequence) {
  // Byte 1 of a sequence is its whole length and byte 2 its code; the digits come after these.
  const auto length = static_cast<std::uint8_t>(sequence[1]);
  const auto code = static_cast<std::uint8_t>(sequence[2]);
  auto digit = [sequence](int i) { return ControlSequenceDigit(sequence, i); };
  switch (code) {
    // Font sizes come in two forms. Two base-64 digits of 2 and 0 mean 128, while a shorter
    // sequence holds the size in one digit.
    case kCodeFontSize: return length >= 5 ? digit(0) * 64 + digit(1) : digit(0);
    // Digits 78 and 18 give 78 * 64 + 18 = 5010, which is position 10 once the bias is off.
    case 28: return digit(0) * 64 + digit(1) - 5000;  // never written; read as a horizontal position
    case kCodeMoveX:
    case kCodeMoveY:
    case kCodePositionX:
    case kCodePositionY:
    case kCodeLineStart:
    case kCodeFontSizeChange: return ReadControlSequenceValue(sequence) - 5000;
    case kCodeLineSpacing: return ReadControlSequenceValue(sequence) - 1000;
    default: return ReadControlSequenceValue(sequence);
  }
}

// The numbers of an image name's prefix: the decimal value right after
// `marker`, searched from `from`, read from at most `width` characters;
// `from` moves past the marker.
std::int32_t NumberAfter(const std::string& name, const char* marker, std::size_t& from,
                         std::size_t width = std::string::npos) {
  const std::size_t at = name.find(marker, from);
  // A missing marker gives 0 and leaves `from` where it was, so the next search starts from the
  // same place.
  if (at == std::string::npos) return 0;
  from = at + std::char_traits<char>::length(marker);
  return DecimalValue(std::string_view(name).substr(from, width));
}

// An animation's numbers have four characters each, which keeps the cell
// count (columns x rows) far inside 32 bits.
constexpr std::size_t kAnimationDigits = 4;
// The image size percents the escape writes; a sequence from stored text
// may carry more, which would wrap the image's size.
constexpr std::int32_t kMaxImagePercent = 999;

// One pass over a box's text. The object lives for a single call, so switches such as alignment,
// letter spacing and instant text start from their defaults in each pass, while pen, reveal and
// recorded lines belong to the box.
class MessageLayout {
 public:
  MessageLayout(Game_TextBox& box, bool draw, double angle, double scaleX, double scaleY)
      : box_(box), text_(box.workingText), draw_(draw), angle_(angle), scaleX_(scaleX), scaleY_(scaleY) {}

  void Run();

 private:
  // ---- helpers ----
  std::uint32_t Color(std::int32_t index) const {
    // Numbers outside the table give black; this includes -1, the value edge and shadow colours
    // start with.
    if (index >= 0 && static_cast<std::size_t>(index) < box_.colorTable.size())
      return box_.colorTable[static_cast<std::size_t>(index)];
    return CurrentTextGraphics().MakeColor(0, 0, 0);
  }
  // Text units to font pixels. At magnification 2 a size of 10 gives 20 pixels, or 10 with
  // half-size fonts, whose drawing scale is doubled instead.
  std::int32_t PixelSize(std::int32_t size) const { return size * u_ / 2; }
  std::int32_t Font(std::int32_t size) {
    FontCache().GetFont(box_.fontSlot, PixelSize(size), state_.values[kEvFontThickness], box_.edgeSize, antialias_);
    // The handle is read after GetFont because that call may have emptied the cache and made the
    // font anew.
    return FontCache().Handle(box_.fontSlot, PixelSize(size), box_.edgeSize, antialias_);
  }
  double AlignOffset() const {
    const auto line = static_cast<std::size_t>(box_.lineIndex);
    const std::int32_t width = line < box_.linePenWidths.size() ? box_.linePenWidths[line] : 0;
    return scaleX_ * alignment_ * (box_.widestPenLine - width) * 0.5;
  }
  std::int32_t LetterAdvance(std::size_t bytes) const {
    // Both parts are subtracted, so positive numbers draw characters closer together. The setting
    // counts by bytes, at most 2: with u_ = 2 and a setting of 4, a one-byte letter loses 2 pixels
    // and a three-byte one loses 4.
    return -u_ * letterSpacing_ / 2 -
           u_ * static_cast<std::int32_t>(std::min<std::size_t>(bytes, 2)) * spacingSetting_ / 4;
  }
  std::int32_t WholeGamePixels(std::int32_t devicePixels) const {
    // Rounds down: 1281 at magnification 2 becomes 1280.
    return devicePixels / magnification_ * magnification_;
  }
  bool RevealLimitReached() const {
    // Compares the bytes walked with the bytes revealed plus those that cost no time. A three-byte
    // character puts one byte into uncountedBytes, so it appears once `revealed` has grown by 2.
    return !instant_ && box_.position > TruncateTo<std::int64_t>(box_.revealed) + box_.uncountedBytes;
  }
  std::int32_t Halved(std::int32_t value) const { return halfSizeFonts_ ? value / 2 : value; }

  void RecordLine();
  void LineFeed();
  // Draws at (relX, relY) from the origin (screen pixels, scaled and
  // aligned already): the shadow first, then the text. False when the
  // text's own drawing failed.
  bool DrawGlyph(double relX, double relY, const std::string& text, std::int32_t font);
  void PlaceCharacter(const std::string& character);
  bool Ruby();
  void InlineImage(bool sharp, std::int32_t icon, bool isIcon);
  bool Control(std::size_t start);

  Game_TextBox& box_;
  const std::string& text_;
  // False for a measuring pass, which moves the pen in the same way but draws nothing and records
  // the lines.
  const bool draw_;
  const double angle_;
  const double scaleX_;
  const double scaleY_;

  const BasicSettings& settings_ = GameBasicSettings();
  const Game_SystemState& state_ = LiveSystemState();
  const std::int32_t version_ = settings_.CompatibilityVersion();
  const std::int32_t magnification_ = WindowMagnification();
  const bool halfSizeFonts_ = FontCache().textScalePercent == 200;
  // Device pixels per two text units, which is why conversions multiply by u_ and divide by 2. It
  // must agree with the pixelUnit that RenderMessageText puts in the box.
  const std::int32_t u_ = halfSizeFonts_ ? magnification_ : 2 * magnification_;
  const std::int32_t spacingSetting_ = settings_.ByteAt(kLetterSpacingByte);
  const std::int32_t tile_ = MapChipSize();
  // The screen in device pixels (the game screen times its doubling), as
  // the glyph positions are, rounded down to whole game pixels.
  const std::int32_t screenWidth_ = WholeGamePixels(DeviceScreenWidth());
  const std::int32_t screenHeight_ = WholeGamePixels(DeviceScreenHeight());

  // State of this call.
  std::int32_t d_ = 0;  // running line height, text units
  // Counts what was placed in the whole pass and is not reset at a line break; LineFeed needs it
  // for older data.
  std::int32_t placed_ = 0;
  std::int32_t letterSpacing_ = 0;
  std::int32_t lineSpacing_ = kLineSpacingUnset;
  std::int32_t lineStartX_ = 0;
  // 0 left, 1 centre, 2 right; AlignOffset multiplies by it.
  std::int32_t alignment_ = 0;
  bool instant_ = false;
  std::int32_t antialias_ = FontCache().antialias;
  std::int32_t shadow_ = state_.values[kTextShadowValue];
  std::int32_t imagePercent_ = 100;
};

void MessageLayout::RecordLine() {
  const auto line = static_cast<std::size_t>(box_.lineIndex);
  // The four lists grow together, as the code below indexes each of them by the same line.
  for (auto* lines : {&box_.lineWidths, &box_.lineTops, &box_.lineHeights, &box_.linePenWidths})
    if (lines->size() < line + 1) lines->resize(line + 1, 0);
  const std::int32_t width = 2 * box_.penX / u_;
  // Keeps the widest pen position of the line, so a move back to the left does not shrink it. Top
  // and height below are overwritten with the latest values.
  if (box_.lineWidths[line] < width) {
    box_.lineWidths[line] = width;
    box_.linePenWidths[line] = box_.penX;
    box_.widestLine = std::max(box_.widestLine, width);
    box_.widestPenLine = std::max(box_.widestPenLine, box_.penX);
  }
  box_.lineTops[line] = 2 * box_.penY / u_;
  box_.lineHeights[line] = d_;
}

void MessageLayout::LineFeed() {
  const bool choice = box_.choiceLayout != 0;
  box_.penX = lineStartX_;
  // Older data moves down only after something has been placed; with none, leading line breaks
  // leave the pen at the same height.
  if (DataVersionFollows(DataVersionRule::LineStartsAtFontSize, version_) || placed_ > 0) {
    // A line without any height still takes one line of the current font size. Choices are left
    // out, so an empty option stays at 0.
    if (d_ == 0 && !choice && DataVersionFollows(DataVersionRule::LineStartsAtFontSize, version_)) d_ = box_.fontSize;
    box_.penY += d_ * u_ / 2;
  }
  const auto line = static_cast<std::size_t>(box_.lineIndex);
  // The gap is added only below lines with a recorded height, so empty options do not push the
  // following ones down.
  if (line < box_.lineHeights.size() && box_.lineHeights[line] != 0) {
    // Gaps are meant for a tile size of 32 and shrink with smaller tiles: a gap of 10 with tiles
    // of 16 becomes 16 * 10 / 32 = 5 text units.
    const std::int32_t k = std::min<std::int32_t>(settings_.ByteAt(kSpacingRatioByte), 32);
    if (lineSpacing_ != kLineSpacingUnset) {
      // A spacing set by a sequence replaces the gap of the basic settings and stays in force for
      // the rest of the pass.
      box_.penY += (u_ * lineSpacing_ / 2) * k / 32;
    } else {
      const std::int32_t gap = settings_.ByteAt(choice ? kChoiceLineGapByte : kMessageLineGapByte);
      box_.penY += (k * gap / 32) * u_ / 2;
    }
  }
  ++box_.lineIndex;
  d_ = 0;
  if (!choice) {
    d_ = box_.fontSize;
    const auto next = static_cast<std::size_t>(box_.lineIndex);
    if (box_.lineHeights.size() < next + 1) box_.lineHeights.resize(next + 1, 0);
    // A height that is not 0 lets a line without characters get its gap at the next line break.
    if (!draw_) box_.lineHeights[next] = PixelSize(box_.fontSize);
  }
}

bool MessageLayout::DrawGlyph(double relX, double relY, const std::string& text, std::int32_t font) {
  TextGraphics& calls = CurrentTextGraphics();
  const double ox = box_.originX, oy = box_.originY;
  auto drawAt = [&](double x, double y, std::uint32_t color, std::uint32_t edge) {
    // Rotated and unscaled drawing cut the position to whole pixels; the scaled call takes
    // fractions.
    if (angle_ != 0.0)
      return calls.DrawTextRotated(TruncateTo<int>(x), TruncateTo<int>(y), scaleX_, scaleY_, angle_, text, color, font,
                                   edge);
    if (scaleX_ == 1.0 && scaleY_ == 1.0)
      return calls.DrawText(TruncateTo<int>(x), TruncateTo<int>(y), text, color, font, edge);
    return calls.DrawTextScaled(static_cast<float>(x), static_cast<float>(y), scaleX_, scaleY_, text, color, font,
                                edge);
  };
  double x = ox + relX, y = oy + relY;
  if (angle_ != 0.0) {
    // Turns the offset around the box's origin, so all glyphs of a text rotate as one block.
    x = ox + relX * std::cos(angle_) - relY * std::sin(angle_);
    y = oy + relX * std::sin(angle_) + relY * std::cos(angle_);
  }
  if (shadow_ > 0) {
    const std::uint32_t shade = Color(box_.shadowColorIndex);
    // The offset is added after the rotation, so the shadow falls to the lower right at any angle.
    // The edge takes the shadow's colour too.
    drawAt(x + shadow_, y + shadow_, shade, shade);
  }
  return drawAt(x, y, Color(box_.colorIndex), Color(box_.edgeColorIndex)) != -1;
}

void MessageLayout::PlaceCharacter(const std::string& character) {
  const std::int32_t size = box_.fontSize;
  const std::int32_t font = Font(size);
  // Must come before the position is worked out, since glyphs stand on the bottom of the line
  // height reached so far.
  d_ = std::max(d_, size);
  ++placed_;
  if (draw_) {
    const double align = AlignOffset();
    bool visible = true;
    // Skips glyphs that lie off the screen, with a margin of the glyph's size plus two tiles.
    // Rotated text is not tested, because these bounds hold for upright text only.
    if (angle_ == 0.0) {
      const double top = box_.originY + scaleY_ * (box_.penY - size + d_);
      const double left = box_.originX + align + scaleX_ * box_.penX;
      const double vertical = (TruncateTo<std::int32_t>(size * scaleY_) + 2 * tile_) * magnification_;
      const double horizontal = (TruncateTo<std::int32_t>(size * scaleX_) + 2 * tile_) * magnification_;
      visible = !(top >= screenHeight_ || top <= -vertical || left <= -horizontal || left >= screenWidth_);
    }
    if (visible) {
      if (SoftModeInForce() == 0 && !CurrentTextGraphics().FontHasTextureCache(font)) {
        ShowErrorReport(true,
                        FormatMessageUtf8(LocalizeMessage(u"次の文字がキャッシュできませんでした。サイズを小さくしてく"
                                                          u"ださい =>\u3000文字「%s」 フォントサイズ %d"),
                                          character.c_str(), size),
                        "", "");
        return;
      }
      const double relX = align + scaleX_ * box_.penX;
      // Lowers a small glyph to the common bottom: size 16 in a line height of 24 moves down by 8
      // text units.
      const double relY = scaleY_ * (box_.penY + (d_ - size) * u_ / 2);
      if (!DrawGlyph(relX, relY, character, font))
        ShowErrorReport(true, "Can't Draw Message.", box_.sourceText, character);
    }
  }
  const bool blank = character == " " || character == "\u3000";
  // The pen advances for skipped glyphs as well, so the characters after them keep their places.
  box_.penX += CurrentTextGraphics().MeasureText(character, font) + LetterAdvance(character.size()) +
               (box_.edgeSize != 0 && blank ? 2 : 0);
  if (!draw_) {
    RecordLine();
    // Every option has a height, 0 for the empty ones after the last
    // character, so that they read as disabled.
    if (box_.choiceLayout != 0) {
      const std::int32_t options = RunState().message.choiceCount;
      if (options > 0 && box_.lineHeights.size() < static_cast<std::size_t>(options))
        box_.lineHeights.resize(static_cast<std::size_t>(options), 0);
    }
  }
}

// The base characters up to ",", drawn as plain text, then the ruby
// characters up to "]" above them. False when the text ends inside the
// base or the reveal stops it.
bool MessageLayout::Ruby() {
  d_ = std::max(d_, box_.fontSize);
  if (!draw_) RecordLine();
  Font(box_.fontSize);
  const std::int32_t baseSize = box_.fontSize;
  const std::int32_t savedColor = box_.colorIndex;
  const bool newer = DataVersionFollows(DataVersionRule::RotatedTextAndRubyReveal, version_);
  // The reveal counter is lowered or raised differently by data version; in newer data these three
  // bytes cost no time on top of what Control has already taken off.
  if (newer) box_.uncountedBytes += 3;

  const std::int32_t baseStart = box_.penX;
  const std::int32_t baseStartPosition = box_.position;
  bool complete = false;
  while (static_cast<std::size_t>(box_.position) < text_.size()) {
    const auto at = static_cast<std::size_t>(box_.position);
    if (text_[at] == ',') {
      // Steps over the comma, so the ruby text starts at the new position.
      ++box_.position;
      complete = true;
      break;
    }
    const std::size_t n = CharAt(text_, at);
    std::string character = text_.substr(at, n);
    // A zero byte in the working text stands for a backslash.
    if (character[0] == '\0') character = "\\";
    box_.position += static_cast<std::int32_t>(n);
    box_.uncountedBytes += static_cast<std::int32_t>(n > 2 ? n - 2 : 0);
    // Newer data reveals the base one character at a time. The false ends the whole pass, so the
    // ruby appears only after its complete base.
    if (draw_ && newer && RevealLimitReached()) return false;
    const std::int32_t font = Font(baseSize);
    if (draw_) {
      const double relY = scaleY_ * (box_.penY + (d_ - baseSize) * u_ / 2);
      DrawGlyph(AlignOffset() + scaleX_ * box_.penX, relY, character, font);
    }
    // Tight spacing can make an advance negative; the limit of 0 keeps base characters from
    // running backwards.
    box_.penX += std::max(0, CurrentTextGraphics().MeasureText(character, font) + LetterAdvance(n));
  }
  if (!complete) return false;
  // The 1 takes the comma off, which leaves the bytes of the base characters.
  const std::int32_t baseBytes = box_.position - 1 - baseStartPosition;

  // The ruby: up to "]" or the end of the text.
  std::string ruby;
  const auto rubyStart = static_cast<std::size_t>(box_.position);
  std::size_t close = text_.find(']', rubyStart);
  // Without a closing bracket the rest of the text becomes the ruby.
  if (close == std::string::npos) close = text_.size();
  ruby = text_.substr(rubyStart, close - rubyStart);
  std::replace(ruby.begin(), ruby.end(), '\0', '\\');
  box_.position = static_cast<std::int32_t>(std::min(close + 1, text_.size()));

  const std::int32_t rubyPixels = PixelSize(box_.rubyFontSize);
  FontCache().GetFont(box_.fontSlot, rubyPixels, state_.values[kEvFontThickness], box_.edgeSize, antialias_);
  const std::int32_t rubyFont = FontCache().Handle(box_.fontSlot, rubyPixels, box_.edgeSize, antialias_);
  const std::int32_t rubyWidth = CurrentTextGraphics().MeasureText(ruby, rubyFont);
  const std::int32_t baseWidth = box_.penX - baseStart;
  if (draw_ && !ruby.empty()) {
    // DrawGlyph takes its colour from the box, so the ruby colour is set there for a moment and
    // the saved one is put back below.
    box_.colorIndex = kRubyColorIndex;
    const std::int32_t top = box_.penY + d_ - rubyPixels - baseSize;
    const double relY = scaleY_ * top;
    const double align = AlignOffset();
    if (rubyWidth <= baseWidth) {
      const std::size_t count = CountChars(ruby);
      std::size_t at = 0;
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t n = CharAt(ruby, at);
        const std::string character = ruby.substr(at, n);
        at += n;
        const std::int32_t width = CurrentTextGraphics().MeasureText(character, rubyFont);
        // Spreads a short ruby evenly over the base. Two characters 8 pixels wide over a base of
        // 40 get 20 each and sit 6 in from the left of their share, at 6 and 26.
        const double share = static_cast<double>(baseWidth) / static_cast<double>(count);
        const std::int32_t x = baseStart + TruncateTo<std::int32_t>(static_cast<double>(i) * share) +
                               TruncateTo<std::int32_t>((share - width) / 2);
        DrawGlyph(align + scaleX_ * x, relY, character, rubyFont);
      }
    } else {
      // A ruby wider than its base is centred on it and sticks out on both sides: a base from 100
      // to 140 with a ruby of 60 starts at 120 - 30 = 90.
      const std::int32_t x = (baseStart + box_.penX) / 2 - rubyWidth / 2;
      DrawGlyph(align + scaleX_ * x, relY, ruby, rubyFont);
    }
  }
  box_.fontSize = baseSize;
  box_.colorIndex = savedColor;
  ++placed_;
  if (!draw_) RecordLine();
  if (newer) {
    // All ruby bytes, bracket included, are free, so the ruby shows together with the end of its
    // base.
    box_.uncountedBytes += static_cast<std::int32_t>(box_.position) - static_cast<std::int32_t>(rubyStart);
  } else {
    // Older data shows base and ruby in one go, as the loop above has no reveal check for it; the
    // counters are moved to match.
    if (draw_) box_.revealed = std::max(box_.revealed, static_cast<double>(box_.position - baseBytes));
    box_.uncountedBytes -= baseBytes;
  }
  return true;
}

void MessageLayout::InlineImage(bool sharp, std::int32_t icon, bool isIcon) {
  TextGraphics& calls = CurrentTextGraphics();
  std::int32_t graph = -1;
  std::int32_t width = 0, height = 0;
  bool temporary = false;
  if (isIcon) {
    const Game_FontCache& cache = FontCache();
    const auto n = static_cast<std::size_t>(icon);
    if (icon < 0 || icon >= kIconNumberLimit || n >= cache.iconHandles.size() || n >= cache.iconWidths.size() ||
        n >= cache.iconHeights.size())
      return;
    graph = cache.iconHandles[n];
    // An icon number without a picture takes no room in the line.
    if (graph < 1) return;
    width = cache.iconWidths[n];
    height = cache.iconHeights[n];
  } else {
    const auto start = static_cast<std::size_t>(box_.position);
    std::size_t close = text_.find(']', start);
    if (close == std::string::npos) close = text_.size();
    std::string name = text_.substr(start, close - start);
    // Moves past the bracket even if the image cannot be used later on, so that its name is not
    // printed as text.
    box_.position = static_cast<std::int32_t>(std::min(close + 1, text_.size()));
    std::replace(name.begin(), name.end(), '\0', '\\');
    name = RevertDisplayCodes(name);

    enum class Cut { None, Rect, Anime } cut = Cut::None;
    std::int32_t a = 0, b = 0, c = 0, e = 0, columns = 1, rows = 1, wait = 1;
    std::string plain = name;
    if (name.size() >= 14 && name.rfind("<CUT/X", 0) == 0) {
      std::size_t from = 0;
      a = NumberAfter(name, "<CUT/X", from);
      // Each search starts after the previous marker, so the order matters: "<CUT/X10-50/Y0-20>"
      // gives 10, 50, 0 and 20.
      b = NumberAfter(name, "-", from);
      c = NumberAfter(name, "/Y", from);
      e = NumberAfter(name, "-", from);
      cut = Cut::Rect;
    } else if (name.size() >= 14 && name.rfind("<ANIME/X", 0) == 0) {
      std::size_t from = 0;
      // The minimum of 1 for columns, rows and wait keeps the divisions and the remainder below
      // away from zero.
      columns = std::max(1, NumberAfter(name, "<ANIME/X", from, kAnimationDigits));
      rows = std::max(1, NumberAfter(name, "/Y", from, kAnimationDigits));
      wait = std::max(1, NumberAfter(name, "/", from, kAnimationDigits));
      cut = Cut::Anime;
    }
    if (cut != Cut::None) {
      const std::size_t end = name.find('>');
      // A prefix without ">" leaves an empty name, which loads nothing and is not found in the
      // cache, so the method returns.
      plain = end == std::string::npos ? std::string() : name.substr(end + 1);
    }
    LoadGraphic(plain, 1, 1, 0);
    const std::vector<std::int32_t>* entry = LiveGraphicCache().Find(plain);
    if (entry == nullptr || entry->empty() || (*entry)[0] < 1) return;
    graph = (*entry)[0];
    calls.GetGraphSize(graph, &width, &height);
    if (cut == Cut::Rect) {
      // The sizes are taken in 64 bits: numbers near the int32 limits
      // would wrap their difference.
      const std::int32_t x0 = std::clamp(a, 0, width), y0 = std::clamp(c, 0, height);
      const auto w = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{b} - a, 0, width - x0));
      const auto h = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{e} - c, 0, height - y0));
      // Measuring needs only the size, so the cut is made just for drawing. It gets its own
      // handle, while the cached full image stays as it is.
      if (draw_) {
        graph = calls.CreateSubGraph(x0, y0, w, h, graph);
        temporary = true;
      }
      width = w;
      height = h;
    } else if (cut == Cut::Anime) {
      const std::int32_t cellWidth = width / columns, cellHeight = height / rows;
      // Cells run row by row. With 4 columns, 2 rows and a wait of 10, counter 75 gives step 7,
      // which is column 3 of row 1.
      const std::int32_t frame = (state_.values[kFrameCounterValue] / wait) % (columns * rows);
      if (draw_) {
        graph = calls.CreateSubGraph(frame % columns * cellWidth, frame / columns * cellHeight, cellWidth, cellHeight,
                                     graph);
        temporary = true;
      }
      width = cellWidth;
      height = cellHeight;
    }
  }
  const std::int32_t w = width * imagePercent_ / 100;
  const std::int32_t h = height * imagePercent_ / 100;
  // A tall image raises the line height, and characters placed after it stand at its bottom.
  d_ = std::max(d_, h);
  if (draw_) {
    // The filter mode is a setting of the library and not of the image, so the mode from the basic
    // settings has to be put back after drawing.
    if (sharp) calls.SetDrawFilterMode(0);
    const double align = AlignOffset();
    const std::int32_t x = box_.penX, y = box_.penY;
    if (angle_ == 0.0) {
      const double left = box_.originX + TruncateTo<std::int32_t>(scaleX_ * x);
      const double top = box_.originY + TruncateTo<std::int32_t>(scaleY_ * (y + d_ - h));
      const bool hidden = left <= -(TruncateTo<std::int32_t>(w * scaleX_) + 2 * tile_) * magnification_ ||
                          left >= screenWidth_ || top >= screenHeight_ ||
                          top <= -(TruncateTo<std::int32_t>(h * scaleY_) + 2 * tile_) * magnification_;
      if (!hidden) {
        // Corners in unscaled device pixels. At magnification 2 u_ is 4, so a 16 x 16 image
        // becomes 32 wide and 16 + (4 - 2) * 16 / 2 = 32 high.
        std::int32_t l = x, t = y + d_ - h, r = x + w * u_ / 2, bottom = y + d_ + (u_ - 2) * h / 2;
        // Half-size fonts come with a doubled drawing scale. At magnification 2 the same image is
        // 16 x 16 here and reaches 32 when screenX and screenY apply that scale.
        if (halfSizeFonts_) {
          r = x + w * u_ / magnification_;
          t = y + (d_ - 2 * h / u_) * u_ / 2;
          bottom = y + d_ * u_ / 2;
        }
        auto screenX = [&](std::int32_t v) { return TruncateTo<int>(box_.originX + align + scaleX_ * v); };
        auto screenY = [&](std::int32_t v) { return TruncateTo<int>(box_.originY + scaleY_ * v); };
        calls.DrawGraphStretched(screenX(l), screenY(t), screenX(r), screenY(bottom), graph);
      }
    } else {
      const double relX = align + scaleX_ * x, relY = scaleY_ * (y + d_ - h);
      const double px = box_.originX + relX * std::cos(angle_) - relY * std::sin(angle_);
      const double py = box_.originY + relX * std::sin(angle_) + relY * std::cos(angle_);
      const double scale = magnification_ * imagePercent_ / 100.0;
      calls.DrawGraphRotated(TruncateTo<int>(px), TruncateTo<int>(py), scale * scaleX_, scale * scaleY_, angle_, graph);
    }
    if (sharp) calls.SetDrawFilterMode(settings_.ByteAt(kFilterModeByte));
  }
  // Deletes just the cut made in this call; handles taken from the caches belong to them and must
  // survive.
  if (temporary) calls.DeleteGraph(graph);
  const std::int32_t advanceWidth = halfSizeFonts_ ? w * 2 / magnification_ : w;
  // Advances by the drawn width. Letter spacing from a sequence applies to images too, but that of
  // the basic settings does not.
  box_.penX += u_ * advanceWidth / 2 - u_ * letterSpacing_ / 2;
  ++placed_;
  if (!draw_) RecordLine();
}

// One control sequence starting at `start` (its 0x01). False ends the pass.
bool MessageLayout::Control(std::size_t start) {
  const std::size_t length = ControlSequenceAt(text_, start);
  if (length == 0) return false;  // a cut-off sequence: nothing after it can be read
  const char* sequence = text_.data() + start;
  const auto code = static_cast<std::uint8_t>(sequence[2]);
  const std::int32_t argument = Argument(sequence);
  box_.position = static_cast<std::int32_t>(start + length);
  // Run has already asked the reveal to cover the sequence's first byte; from here its bytes cost
  // nothing. Icons are the exception, since their digits stay counted and the reveal rests on them
  // briefly.
  box_.uncountedBytes += 3;
  const bool digitsShown = code == kCodeIcon || code == kCodeSharpIcon;
  if (!digitsShown) box_.uncountedBytes += static_cast<std::int32_t>(length) - 3;
  const bool older = !DataVersionFollows(DataVersionRule::LineStartsAtFontSize, version_);

  switch (code) {
    case kCodeBackslash: PlaceCharacter("\\"); break;
    // Too large a number picks the last colour; with an empty table this gives -1, which Color
    // turns into black.
    case kCodeColor: box_.colorIndex = std::min(argument, static_cast<std::int32_t>(box_.colorTable.size()) - 1); break;
    case kCodeFontSize:
      box_.fontSize = ClampMessageFontSize(argument);
      d_ = std::max(d_, box_.fontSize);
      if (!draw_) RecordLine();
      break;
    // Sets the height outright and so can also lower it, whereas sizes and images only raise it.
    case kCodeLineHeight: d_ = argument; break;
    case kCodeEdgeOn: box_.edgeSize = 1; break;
    case kCodeEdgeOff: box_.edgeSize = 0; break;
    case kCodeLetterSpacing: letterSpacing_ = argument; break;
    case kCodeRuby: return Ruby();
    case kCodeInstantOff: instant_ = false; break;
    case kCodeInstantOn: instant_ = true; break;
    case kCodeSpeed: {
      std::int32_t value = argument;
      // 0 and 65535 both ask for the speed held in the system state.
      if (value == 0 || value == 65535) value = state_.values[kPictureTextSpeedValue];
      if (draw_) box_.speed = std::max(value, 1);
      ++placed_;
      break;
    }
    case kCodeFrameWait:
      // Each call walks the text from the start and meets the same sequence again; the stored
      // position lets the wait start only once. While the counter runs, Run stops right behind the
      // sequence.
      if (draw_ && box_.frameWaitPosition < box_.position) {
        box_.frameWaitCounter = 16;
        box_.frameWaitPosition = box_.position + 1;
      }
      break;
    case kCodeKeyWait:
      // Run stops at the first character behind this position as long as keyWait is set. As above,
      // the position keeps a wait that is over from starting again; choices do not wait for keys.
      if (draw_ && box_.choiceLayout == 0 && box_.keyWaitPosition < box_.position) {
        box_.keyWaitPosition = box_.position;
        box_.keyWait = 1;
      }
      break;
    case kCodeCloseAtEnd:
      if (draw_) box_.closeAtEnd = 1;
      break;
    // Texts can reach slots 0-3 only; slot 4 belongs to keyboard input.
    case kCodeFontSlot: box_.fontSlot = std::clamp(argument, 0, 3); break;
    case kCodeLineSpacing: lineSpacing_ = argument; break;
    case kCodeAlignLeft: alignment_ = 0; break;
    case kCodeAlignCenter: alignment_ = 1; break;
    case kCodeAlignRight: alignment_ = 2; break;
    case kCodeIcon:
    case kCodeSharpIcon: InlineImage(code == kCodeSharpIcon, argument, true); break;
    case kCodeImage:
    case kCodeSharpImage: InlineImage(code == kCodeSharpImage, 0, false); break;
    case kCodeMoveX:
    case kCodeMoveY:
    case 28:
    case kCodePositionX:
    case kCodePositionY: {
      // Half-size text is drawn at double scale, so a move of 10 is stored as 5 to cover 10 pixels
      // on the screen.
      const std::int32_t value = Halved(argument);
      if (code == kCodeMoveX) box_.penX += value;
      if (code == kCodeMoveY) box_.penY += value;
      if (code == kCodePositionX || code == 28) box_.penX = value;
      if (code == kCodePositionY) {
        box_.penY = value;
        if (DataVersionFollows(DataVersionRule::PositionResetsLineHeight, version_)) d_ = 0;
      }
      // In older data a bare move counts as something placed, so the next line break goes down.
      if (older) ++placed_;
      if (!draw_) RecordLine();
      break;
    }
    case kCodeAntialiasOn: antialias_ = 1; break;
    case kCodeAntialiasOff: antialias_ = 0; break;
    // An argument of 0 becomes -1, outside the colour table, and so means black.
    case kCodeEdgeColor: box_.edgeColorIndex = argument - 1; break;
    case kCodeShadowColor: box_.shadowColorIndex = argument - 1; break;
    // The font cache has entries for edge sizes 0 to 9.
    case kCodeEdgeWidth: box_.edgeSize = std::min(argument, 9); break;
    case kCodeImageSize: imagePercent_ = std::clamp(argument, 0, kMaxImagePercent); break;
    case kCodeLineStart: lineStartX_ = Halved(argument); break;
    case kCodeFontSizeChange:
      box_.fontSize = ClampMessageFontSize(box_.fontSize + argument);
      d_ = std::max(d_, box_.fontSize);
      break;
    // Asks for at least 1, so the shadow appears even where the system state has it switched off.
    case kCodeShadowOn: shadow_ = std::max(state_.values[kTextShadowValue], 1); break;
    case kCodeShadowOff: shadow_ = 0; break;
    default: break;
  }
  return true;
}

void MessageLayout::Run() {
  while (static_cast<std::size_t>(box_.position) < text_.size()) {
    // Tested before the next character is read, so nothing behind the wait is consumed.
    if (box_.frameWaitCounter > 0 && box_.position >= box_.frameWaitPosition - 1) return;
    const auto start = static_cast<std::size_t>(box_.position);
    const std::size_t n = CharAt(text_, start);
    box_.position += static_cast<std::int32_t>(n);
    box_.uncountedBytes += static_cast<std::int32_t>(n > 2 ? n - 2 : 0);
    if (draw_) {
      if (instant_) {
        // Pulls the reveal along with instant text. Without this, normal text behind it would stay
        // hidden until the count had caught up.
        box_.revealed = std::max(box_.revealed, static_cast<double>(box_.position - box_.uncountedBytes));
      } else if (RevealLimitReached()) {
        return;
      }
    }
    // The position already includes the character just read, so the first one behind the key wait
    // ends the pass without being placed.
    if (box_.keyWait != 0 && box_.keyWaitPosition < box_.position) return;
    const char lead = text_[start];
    if (lead == kControlStart) {
      if (!Control(start)) return;
    } else if (lead == '\n') {
      LineFeed();
    } else if (lead != '\r') {
      PlaceCharacter(text_.substr(start, n));
    }
  }
}

// Runs once for a new source text and clears what the previous one left: recorded lines, reveal
// count and waits. Later calls must not repeat it, or the reveal would start over.
void Prepare(Game_TextBox& box) {
  box.previousSourceText = box.sourceText;
  box.lineWidths.clear();
  box.lineTops.clear();
  box.lineHeights.clear();
  box.widestLine = 0;
  box.widestPenLine = 0;
  // A count far beyond the usual text length, so the reveal check lets everything through.
  box.revealed = box.instant != 0 ? kInstantReveal : 0.0;
  box.previousRevealed = 0.0;
  box.workingText = box.sourceText;
  box.frameWaitPosition = 0;
  box.keyWaitPosition = 0;
  box.frameWaitCounter = 0;
  box.uncountedBytes = 0;
  box.keyWait = 0;
  box.closeAtEnd = 0;
  // A speed sequence early in the text keeps the start from racing past it.
  const std::size_t speedAt = box.workingText.find(std::string{kControlStart, '\x06', static_cast<char>(kCodeSpeed)});
  if (speedAt != std::string::npos) {
    const std::int32_t frames = std::max(FrameTiming().framesPerUpdate, 1);
    // With the sequence at byte 4 and 2 frames per update the cap is 5 * 30 / 2 = 75. A faster
    // speed is lowered to it, a slower one is kept, and the result is at least 1.
    const double cap = static_cast<double>(speedAt + 1) * 30.0 / frames;
    box.speed = std::max(1.0, std::min(box.speed, cap));
  }
  box.rubyFontSize = LiveSystemState().values[kRubyFontSizeValue];
}

void RebuildColorTable(Game_TextBox& box) {
  // Colour numbers are the row numbers of the table, so every row is added in order, and negative
  // parts count as 0.
  box.colorTable.clear();
  const std::int32_t count = SystemDatabase.GetDataCount(kColorTableType);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t red = std::max(0, SystemDatabase.GetCellInt(kColorTableType, i, 0));
    const std::int32_t green = std::max(0, SystemDatabase.GetCellInt(kColorTableType, i, 1));
    const std::int32_t blue = std::max(0, SystemDatabase.GetCellInt(kColorTableType, i, 2));
    box.colorTable.push_back(CurrentTextGraphics().MakeColor(red, green, blue));
  }
}

}  // namespace

// Brings a font size into the permitted range and moves certain sizes to a neighbour. The limits
// depend on the window magnification and the data version, so a stored size should pass through
// here before use.
std::int32_t ClampMessageFontSize(std::int32_t n) {
  const std::int32_t m = WindowMagnification();
  const bool older = !DataVersionFollows(DataVersionRule::PositionResetsLineHeight);
  if (m >= 2) {
    if (older) n = std::min(n, 80);
    n = std::max(n, 2);
    switch (n) {
      case 4: n = 3; break;
      case 5: n = 6; break;
      case 9: n = 8; break;
      case 11: n = 10; break;
      case 13: n = 12; break;
      default: break;
    }
    // Keeps the magnified size within 128 pixels: at magnification 2 the largest size is 64.
    return std::min(n, 128 / m);
  }
  std::int32_t lowest = 4;
  if (older) {
    n = std::min(n, 128);
    // At magnification 1 a size of 5 becomes 7 in older data, while newer data keeps it.
    lowest = 7;
  }
  n = std::max(n, lowest);
  // Works on the limited value; 10 and 11, for example, both end up as 9.
  switch (n) {
    case 8: n = 7; break;
    case 10:
    case 11: n = 9; break;
    case 13: n = 12; break;
    case 18: n = 17; break;
    case 22: n = 21; break;
    case 26: n = 25; break;
    default: break;
  }
  return std::min(n, 128);
}

void RenderMessageText(Game_TextBox& box, std::int32_t drawFlag, double angle, double scaleX, double scaleY) {
  if (box.sourceText.empty()) return;
  // The reveal goes on from call to call for as long as the source text stays the same.
  if (box.sourceText != box.previousSourceText || box.workingText.empty()) Prepare(box);
  // Older data draws its text upright whatever angle the caller gives.
  if (!DataVersionFollows(DataVersionRule::RotatedTextAndRubyReveal)) angle = 0.0;
  if (FontCache().textScalePercent == 200) {
    // Makes up for fonts made at half size.
    scaleX *= 2.0;
    scaleY *= 2.0;
  }
  // Must come before the layout runs, which looks up its colours in this table.
  if (box.colorTableDirty != 0) {
    box.colorTableDirty = 0;
    RebuildColorTable(box);
  }
  const std::int32_t m = WindowMagnification();
  box.pixelUnit = FontCache().textScalePercent == 200 ? m : 2 * m;
  // The walk starts over in each call, so everything a sequence may have changed in the box goes
  // back to its start value. Reveal count, speed and waits are left alone, since they carry on
  // between calls.
  box.position = 0;
  box.fontSize = ClampMessageFontSize(LiveSystemState().values[kBaseFontSizeValue]);
  box.colorIndex = 0;
  box.fontSlot = 0;
  box.edgeSize = 0;
  box.edgeColorIndex = -1;
  box.shadowColorIndex = -1;
  FontCache().GetFont(0, box.fontSize * box.pixelUnit / 2, LiveSystemState().values[kEvFontThickness], 0, -1);
  box.penX = 0;
  box.penY = 0;
  box.lineIndex = 0;
  box.uncountedBytes = 0;
  MessageLayout(box, drawFlag != 0, angle, scaleX, scaleY).Run();
}

void MeasureTextBox(Game_TextBox& box, std::int32_t* width, std::int32_t* height) {
  // Angle and scale do not matter here, as they affect drawing only.
  RenderMessageText(box, 0, 0.0, 1.0, 1.0);
  std::int32_t bottom = 0;
  for (std::size_t i = 0; i < box.lineTops.size() && i < box.lineHeights.size(); ++i)
    bottom = std::max(bottom, box.lineTops[i] + box.lineHeights[i]);
  if (width != nullptr) *width = box.widestLine;
  if (height != nullptr) *height = bottom;
}

}  // namespace GameRuntime
