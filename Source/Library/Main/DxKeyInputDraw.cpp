// How a key-input handle looks on screen. Its text starts at the first
// drawn position, selected characters sit on their own background, a bar
// marks the cursor; the active handle also shows the input method's
// composition (clause underlines, the clause being converted) and a
// candidate box paged here, since the system's own windows stay hidden.
// All of it is clipped to the current draw area and uses the key-input font.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "DxBaseFunc.h"
#include "DxBaseImage.h"
#include "DxFont.h"
#include "DxGraphics.h"
#include "DxInputString.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "Windows/DxWinAPI.h"
#include "Windows/DxWindow.h"

namespace GameLib {

using namespace standin;

namespace {

TextInputStateRecord& T() { return TextInputState; }

struct Rgb {
  int red, green, blue;
};

// Defaults, in the order of KeyInputColorSlot.
constexpr Rgb kDefaultColors[kKeyInputColorCount] = {
    {255, 255, 255},  // text
    {0, 0, 0},        // text edge
    {255, 255, 255},  // cursor
    {0, 0, 0},        // selected text
    {128, 128, 128},  // selected text edge
    {255, 255, 255},  // selection background
    {0, 0, 0},        // composition text
    {0, 0, 0},        // composition text edge (drawn only once set)
    {255, 255, 0},    // composition background
    {0, 255, 255},    // composition cursor
    {255, 255, 255},  // clause underline
    {0, 0, 0},        // converting-clause text
    {255, 0, 0},      // converting-clause background
    {255, 255, 255},  // candidate text
    {0, 0, 0},        // candidate text edge
    {255, 0, 0},      // selected candidate text
    {0, 0, 0},        // selected candidate text edge
    {255, 255, 0},    // candidate box frame
    {0, 0, 0},        // candidate box background
};

std::uint32_t Color(int slot) {
  const KeyInputColor& c = T().colors[slot];
  if (c.set != 0) return c.value;
  const Rgb& rgb = kDefaultColors[slot];
  return MakeScreenColor(rgb.red, rgb.green, rgb.blue);
}

std::uint32_t CompositionEdge() {
  return T().colors[kColorCompTextEdge].set != 0 ? T().colors[kColorCompTextEdge].value : Color(kColorCompBack);
}

// What every drawing call of one draw shares.
struct Pen {
  int font = -1;
  int scaled = 0;
  double scaleX = 1.0;
  double scaleY = 1.0;
  int height = 0;      // h
  int lineHeight = 0;  // h + 3 × (h / 10)
  RECT area{};

  int Width(const char16_t* text, int units) const {
    const int w = scaled != 0 ? MeasureTextWidthScaledCore(scaleX, text, units, -1, font, 0)
                              : MeasureTextWidthCore(text, units, -1, font, 0);
    return std::max(w, 0);
  }
  void Text(int x, int y, const char16_t* text, int units, std::uint32_t color, std::uint32_t edge) const {
    if (scaled != 0) {
      DrawTextScaledWithFontCoreAt(x, y, scaleX, scaleY, text, units, color, font, edge, 0);
    } else {
      DrawTextWithFontCore(x, y, text, units, color, font, edge, 0);
    }
  }
};

bool MakePen(int scaled, double scaleX, double scaleY, Pen& pen) {
  pen.area = GraphicsDrawState.drawRegion;
  if (GraphicsDrawState.drawRegionEmpty != 0 || pen.area.right <= pen.area.left || pen.area.bottom <= pen.area.top)
    return false;
  pen.font = T().fontHandle == -1 ? GetDefaultFontHandle() : T().fontHandle;
  pen.scaled = scaled;
  pen.scaleX = scaled != 0 ? scaleX : 1.0;
  pen.scaleY = scaled != 0 ? scaleY : 1.0;
  const int size = std::max(GetFontHandleSize(pen.font), 0);
  pen.height = scaled != 0 ? SaturateDoubleToInt(size * scaleY) : size;
  pen.lineHeight = SaturateToInt32(std::int64_t{pen.height} + 3 * (pen.height / 10));
  return true;
}

// Brings a start point into the area: not left of or above it, and wrapped
// down a line for every width it lies past the right edge.
void StartInside(const Pen& pen, int& x, int& y) {
  x = std::max<int>(x, pen.area.left);
  y = std::max<int>(y, pen.area.top);
  // The lines it lies past are counted at once, in 64 bits: a point near
  // the end of the int range is millions of lines away, and an area of no
  // width has no line to wrap to.
  const std::int64_t width = std::int64_t{pen.area.right} - pen.area.left;
  if (x < pen.area.right || width <= 0) return;
  const std::int64_t lines = (std::int64_t{x} - pen.area.right) / width + 1;
  x = static_cast<int>(x - lines * width);
  y = SaturateToInt32(y + lines * pen.lineHeight);
}

// The layout walks positions inside the text, so the text reaches the unit
// after `pos` (or its terminator stands there).
int UnitsAt(const char16_t* text, int pos) { return ClassifyTextUnitIn(text, pos + 2, pos) == 1 ? 2 : 1; }

struct TextColors {
  std::uint32_t text, edge, selectedText, selectedEdge, selectionBack;
};

// Measures (and with `draw` draws) `units` units of text from (x, y): a
// line feed or a character that would cross the right edge starts the next
// line at x. Units in [selectFrom, selectTo) get the selection's colours.
// The end point is where the next character would go.
void LayoutKeyInputText(const Pen& pen, int x, int y, const char16_t* text, int units, const TextColors& colors,
                        int selectFrom, int selectTo, bool draw, int* endX, int* endY) {
  // The pen walks in 64 bits: text placed near the end of the int range
  // would wrap it, and what it hands on is held to the range.
  std::int64_t cx = x;
  std::int64_t cy = y;
  for (int pos = 0; pos < units && text[pos] != 0;) {
    const int n = std::min(UnitsAt(text, pos), units - pos);
    if (text[pos] == 0x0A) {
      cx = x;
      cy += pen.lineHeight;
      pos += n;
      continue;
    }
    const int w = pen.Width(text + pos, n);
    if (cx + w > pen.area.right && cx > x) {
      cx = x;
      cy += pen.lineHeight;
    }
    if (draw) {
      const bool selected = pos >= selectFrom && pos < selectTo;
      if (selected)
        DrawRect(SaturateToInt32(cx), SaturateToInt32(cy), SaturateToInt32(cx + w), SaturateToInt32(cy + pen.height),
                 static_cast<int>(colors.selectionBack), TRUE);
      pen.Text(SaturateToInt32(cx), SaturateToInt32(cy), text + pos, n, selected ? colors.selectedText : colors.text,
               selected ? colors.selectedEdge : colors.edge);
    }
    cx += w;
    pos += n;
  }
  if (endX != nullptr) *endX = SaturateToInt32(cx);
  if (endY != nullptr) *endY = SaturateToInt32(cy);
}

// Keeps the cursor inside the area: the first drawn position moves until
// the cursor's line is the last one that fits (the first, in an area of one line).
void UpdateFirstDrawn(const Pen& pen, int x, int y, KeyInputData& k) {
  const TextColors none{};
  int endY = 0;
  LayoutKeyInputText(pen, x, y, k.text, k.length, none, 0, 0, false, nullptr, &endY);
  // In 64 bits: a scaled line may be as tall as the int range.
  const std::int64_t lastTop = std::int64_t{pen.area.bottom} - pen.lineHeight;
  if (endY < lastTop) {
    k.firstDrawn = 0;
    return;
  }
  if (k.firstDrawn > k.cursor) {
    k.firstDrawn = k.cursor;
    return;
  }
  const bool oneLine = std::int64_t{pen.area.bottom} - pen.area.top < 2 * std::int64_t{pen.lineHeight};
  while (k.firstDrawn < k.cursor) {
    int cursorY = 0;
    LayoutKeyInputText(pen, x, y, k.text + k.firstDrawn, k.cursor - k.firstDrawn, none, 0, 0, false, nullptr,
                       &cursorY);
    if (oneLine ? cursorY <= y : cursorY <= lastTop) break;
    k.firstDrawn += UnitsAt(k.text, k.firstDrawn);
  }
}

// ---- Candidate list copy ------------------------------------------------------------------

std::uint32_t ReadU32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Candidate count of the copy (0 when its table would not fit).
int CandidateCount() {
  if (T().candidateList == nullptr || T().candidateListSize < 24) return 0;
  const std::uint32_t count = ReadU32(T().candidateList + 8);
  const std::uint64_t table = 24 + std::uint64_t{count} * 4;
  return table <= static_cast<std::uint64_t>(T().candidateListSize) ? static_cast<int>(count) : 0;
}

// Candidate i of the copy, or an empty text when its offset is out of range;
// a string without terminator ends with the copy.
const char16_t* Candidate(int index, int* units) {
  static const char16_t kEmpty[1] = {0};
  *units = 0;
  const std::uint32_t offset = ReadU32(T().candidateList + 24 + 4 * index);
  const auto size = static_cast<std::uint32_t>(T().candidateListSize);
  if (offset < 24 || offset >= size || (offset & 1) != 0) return kEmpty;
  const auto* text = reinterpret_cast<const char16_t*>(T().candidateList + offset);
  const int limit = static_cast<int>((size - offset) / 2);
  while (*units < limit && text[*units] != 0) ++*units;
  return text;
}

// "n:candidate" and "selection/count" as UTF-16.
void AppendNumber(char16_t* out, int& at, int value) {
  char16_t digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) out[at++] = digits[--n];
}

// Places of the composition's layout are kept in 64 bits: a start near the
// end of the int range or a scaled line as tall as the range steps past it.
// Each draw takes them held to the range.
struct CompChar {
  std::int64_t x, y;
  int width;
  int unit, units;
  int converting;
};

void DrawCandidateBox(const Pen& pen, std::int64_t cursorX, std::int64_t cursorY, int compStartY, int rows) {
  const int count = CandidateCount();
  if (count < 1) return;
  const int b = pen.height;
  const int m = b / 3;
  const int c = 2 * (b / 3);
  int n = rows;
  const std::int64_t areaHeight = std::int64_t{pen.area.bottom} - pen.area.top;
  if (b > 0 && areaHeight < (std::int64_t{n} + 1) * b + c)
    n = static_cast<int>(std::max<std::int64_t>(1, (areaHeight - c) / b - 1));
  n = std::max(n, 1);
  const int selection = std::clamp(static_cast<int>(ReadU32(T().candidateList + 12)), 0, count - 1);
  const int pageStart = selection - selection % n;
  const int shown = std::min(n, count - pageStart);

  // Rows "number:candidate" and the footer; candidates longer than a row
  // buffer are cut to it.
  constexpr int kRowUnits = 512;
  auto* rowsText = static_cast<char16_t*>(DXALLOC(sizeof(char16_t) * kRowUnits * static_cast<std::size_t>(shown + 1)));
  if (rowsText == nullptr) return;
  int rowUnits[64 + 1];
  const int drawn = std::min(shown, 64);
  bool anyText = false;
  int widest = 0;
  for (int i = 0; i < drawn; ++i) {
    char16_t* row = rowsText + i * kRowUnits;
    int at = 0;
    AppendNumber(row, at, i + 1);
    row[at++] = u':';
    int units = 0;
    const char16_t* candidate = Candidate(pageStart + i, &units);
    if (units > 0) anyText = true;
    units = std::min(units, kRowUnits - at - 1);
    std::memcpy(row + at, candidate, static_cast<std::size_t>(units) * 2);
    at += units;
    row[at] = 0;
    rowUnits[i] = at;
    widest = std::max(widest, pen.Width(row, at));
  }
  char16_t* footer = rowsText + drawn * kRowUnits;
  int footerUnits = 0;
  AppendNumber(footer, footerUnits, selection + 1);
  footer[footerUnits++] = u'/';
  AppendNumber(footer, footerUnits, count);
  footer[footerUnits] = 0;
  const int footerWidth = pen.Width(footer, footerUnits);
  widest = std::max(widest, footerWidth);

  if (anyText) {
    const std::int64_t boxWidth = std::int64_t{widest} + c;
    std::int64_t left = cursorX;
    std::int64_t top = cursorY + b + b / 2;
    // The box holds a whole page of rows, also when the last page is short.
    std::int64_t bottom = cursorY + b / 2 + (std::int64_t{n} + 2) * b + c;
    if (bottom > pen.area.bottom) {
      const std::int64_t height = bottom - top;
      if (std::int64_t{compStartY} - b / 2 - height >= pen.area.top) {
        bottom = std::int64_t{compStartY} - b / 2;
        top = bottom - height;
      } else {
        top -= bottom - pen.area.bottom;
        bottom = pen.area.bottom;
      }
    }
    if (left + boxWidth > pen.area.right) left -= left + boxWidth - pen.area.right;
    const std::int64_t right = left + boxWidth;
    const int boxLeft = SaturateToInt32(left), boxTop = SaturateToInt32(top);
    const int boxRight = SaturateToInt32(right), boxBottom = SaturateToInt32(bottom);
    DrawRect(boxLeft, boxTop, boxRight, boxBottom, static_cast<int>(Color(kColorCandidateBack)), TRUE);
    DrawRect(boxLeft, boxTop, boxRight, boxBottom, static_cast<int>(Color(kColorCandidateFrame)), FALSE);
    for (int i = 0; i < drawn; ++i) {
      const bool chosen = pageStart + i == selection;
      pen.Text(SaturateToInt32(left + m), SaturateToInt32(top + m + std::int64_t{i} * b), rowsText + i * kRowUnits,
               rowUnits[i], Color(chosen ? kColorSelectedCandidate : kColorCandidateText),
               Color(chosen ? kColorSelectedCandidateEdge : kColorCandidateTextEdge));
    }
    pen.Text(SaturateToInt32(left + m + widest - footerWidth), SaturateToInt32(top + m + std::int64_t{drawn} * b),
             footer, footerUnits, Color(kColorCandidateText), Color(kColorCandidateTextEdge));
  }
  DXFREE(rowsText);

  // The input method pages its own list the same way.
  if (WinAPIData.ImmGetContextFunc != nullptr && WindowState.mainWindow != nullptr) {
    const HIMC context = WinAPIData.ImmGetContextFunc(WindowState.mainWindow);
    if (context != nullptr) {
      if (WinAPIData.ImmNotifyIMEFunc != nullptr) {
        WinAPIData.ImmNotifyIMEFunc(context, NI_SETCANDIDATE_PAGESIZE, 0, static_cast<DWORD>(n));
        WinAPIData.ImmNotifyIMEFunc(context, NI_SETCANDIDATE_PAGESTART, 0, static_cast<DWORD>(pageStart));
      }
      if (WinAPIData.ImmReleaseContextFunc != nullptr)
        WinAPIData.ImmReleaseContextFunc(WindowState.mainWindow, context);
    }
  }
}

}  // namespace

int SetKeyInputColors(const std::int64_t colors[17]) {
  auto omitted = [&](int argument) { return colors[argument - 1] == -1; };
  auto value = [&](int argument) { return static_cast<std::uint32_t>(colors[argument - 1] & 0xFFFFFFFF); };
  // Sets a slot from an argument; an omitted one keeps it, or with `reset` goes back to the default.
  auto apply = [&](int slot, int argument, bool reset) {
    if (!omitted(argument)) {
      T().colors[slot] = KeyInputColor{value(argument), 1};
    } else if (reset) {
      T().colors[slot] = KeyInputColor{0, 0};
    }
  };
  apply(kColorText, 1, false);
  apply(kColorCandidateText, 1, false);
  apply(kColorCursor, 2, false);
  apply(kColorCompBack, 3, false);
  apply(kColorCompCursor, 4, false);
  apply(kColorClauseLine, 5, false);
  apply(kColorConvertingBack, 6, false);
  apply(kColorSelectedCandidate, 6, false);
  if (!omitted(7)) T().unusedColors[0] = value(7);
  apply(kColorTextEdge, 8, false);
  apply(kColorCandidateTextEdge, 8, false);
  apply(kColorSelectedCandidateEdge, 9, false);
  if (!omitted(10)) T().unusedColors[1] = value(10);
  if (!omitted(11)) {
    apply(kColorCandidateFrame, 11, false);
  } else if (!omitted(3)) {
    T().colors[kColorCandidateFrame] = KeyInputColor{value(3), 1};
  }
  apply(kColorCandidateBack, 12, true);
  apply(kColorSelectionBack, 13, true);
  apply(kColorSelectedText, 14, true);
  apply(kColorSelectedTextEdge, 15, true);
  apply(kColorCompText, 16, false);
  apply(kColorCompTextEdge, 17, false);
  return 0;
}

int DrawKeyInputText(int x, int y, int handle, int drawCandidates) {
  return DrawKeyInputTextEx(x, y, 0, 1.0, 1.0, handle, drawCandidates);
}

int DrawKeyInputTextEx(int x, int y, int scaled, double scaleX, double scaleY, int handle, int drawCandidates) {
  KeyInputData* k = GetKeyInputData(handle);
  if (k == nullptr || k->ended != 0) return -1;
  Pen pen;
  if (!MakePen(scaled, scaleX, scaleY, pen)) return -1;
  T().cursorVisible = 1;
  StartInside(pen, x, y);
  UpdateFirstDrawn(pen, x, y, *k);

  const TextColors colors{Color(kColorText), Color(kColorTextEdge), Color(kColorSelectedText),
                          Color(kColorSelectedTextEdge), Color(kColorSelectionBack)};
  const bool active = handle == T().activeHandle;
  int cursorX = 0;
  int cursorY = 0;
  LayoutKeyInputText(pen, x, y, k->text + k->firstDrawn, k->cursor - k->firstDrawn, colors, 0, 0, false, &cursorX,
                     &cursorY);
  if (active)
    DrawRect(cursorX, cursorY, SaturateToInt32(std::int64_t{cursorX} + 2), SaturateToInt32(std::int64_t{cursorY} + pen.height),
             static_cast<int>(Color(kColorCursor)), TRUE);

  int selectFrom = 0;
  int selectTo = 0;
  if (k->selectAnchor >= 0 && k->selectEnd >= 0) {
    selectFrom = std::min(k->selectAnchor, k->selectEnd) - k->firstDrawn;
    selectTo = std::max(k->selectAnchor, k->selectEnd) - k->firstDrawn;
  }
  LayoutKeyInputText(pen, x, y, k->text + k->firstDrawn, k->length - k->firstDrawn, colors, selectFrom, selectTo,
                     true, nullptr, nullptr);

  if (active) DrawImeComposition(cursorX, cursorY, scaled, scaleX, scaleY, 5, drawCandidates);
  return 0;
}

int DrawImeComposition(int x, int y, int scaled, double scaleX, double scaleY, int candidateRows, int drawCandidates) {
  if (T().imeState == 0 || T().imeOpen == 0) return -1;
  const char16_t* text = T().composition;
  if (text[0] == 0) return 0;
  Pen pen;
  if (!MakePen(scaled, scaleX, scaleY, pen)) return 0;
  StartInside(pen, x, y);

  int units = 0;
  while (units < 1024 && text[units] != 0) ++units;
  const std::size_t bytes = sizeof(CompChar) * static_cast<std::size_t>(units);
  auto* chars = static_cast<CompChar*>(DXALLOC(bytes));
  if (chars == nullptr) {
    AddLogFormatUTF16(u"IME文字列描画情報を格納するメモリ領域の確保に失敗しました( 確保しようとしたサイズ %d バイト )\n",
                      static_cast<int>(bytes));
    return -1;
  }

  // 1. Layout: wrapped lines start at the area's left edge.
  int count = 0;
  std::int64_t cx = x;
  std::int64_t cy = y;
  for (int pos = 0; pos < units;) {
    const int n = std::min(UnitsAt(text, pos), units - pos);
    if (text[pos] == 0x0A) {
      cx = pen.area.left;
      cy += pen.lineHeight;
      pos += n;
      continue;
    }
    const int w = pen.Width(text + pos, n);
    if (cx + w > pen.area.right && cx > pen.area.left) {
      cx = pen.area.left;
      cy += pen.lineHeight;
    }
    const int converting = pos < T().attributeCount && T().attributes[pos] == ATTR_TARGET_CONVERTED ? 1 : 0;
    chars[count++] = CompChar{cx, cy, w, pos, n, converting};
    cx += w;
    pos += n;
  }

  // 2. Backgrounds, then the characters over them.
  for (int i = 0; i < count; ++i) {
    const CompChar& ch = chars[i];
    DrawRect(SaturateToInt32(ch.x), SaturateToInt32(ch.y), SaturateToInt32(ch.x + ch.width),
             SaturateToInt32(ch.y + pen.height),
             static_cast<int>(Color(ch.converting != 0 ? kColorConvertingBack : kColorCompBack)), TRUE);
  }
  for (int i = 0; i < count; ++i) {
    const CompChar& ch = chars[i];
    if (ch.converting != 0) {
      pen.Text(SaturateToInt32(ch.x), SaturateToInt32(ch.y), text + ch.unit, ch.units, Color(kColorConvertingText),
               Color(kColorConvertingBack));
    } else {
      pen.Text(SaturateToInt32(ch.x), SaturateToInt32(ch.y), text + ch.unit, ch.units, Color(kColorCompText),
               CompositionEdge());
    }
  }

  // 3. The composition cursor.
  std::int64_t cursorX = cx;
  std::int64_t cursorY = cy;
  if (count > 0) {
    if (T().compCursor < count) {
      cursorX = chars[std::max(T().compCursor, 0)].x;
      cursorY = chars[std::max(T().compCursor, 0)].y;
    } else {
      cursorX = chars[count - 1].x + chars[count - 1].width;
      cursorY = chars[count - 1].y;
    }
  }
  if (T().candidateList != nullptr && T().cursorVisible != 0)
    DrawRect(SaturateToInt32(cursorX), SaturateToInt32(cursorY), SaturateToInt32(cursorX + 2),
             SaturateToInt32(cursorY + pen.height), static_cast<int>(Color(kColorCompCursor)), TRUE);

  // 4. Clause underlines, inset by u at both ends so that neighbours stay apart.
  const int size = std::max(GetFontHandleSize(pen.font), 0);
  const int fontWidth = scaled != 0 ? SaturateDoubleToInt(size * scaleX) : size;
  const int u = std::max(1, fontWidth / 20);
  const int tenth = pen.height / 10;
  for (int clause = 1; clause < T().clauseCount; ++clause) {
    const int from = static_cast<int>(std::min<std::uint32_t>(T().clauses[clause - 1], static_cast<std::uint32_t>(units)));
    const int to = static_cast<int>(std::min<std::uint32_t>(T().clauses[clause], static_cast<std::uint32_t>(units)));
    if (to <= from) continue;
    std::int64_t width = 0;
    for (int i = 0; i < count; ++i)
      if (chars[i].unit >= from && chars[i].unit < to) width += chars[i].width;
    if (width <= 4 * u) continue;
    const int a = from < T().attributeCount && T().attributes[from] == ATTR_TARGET_CONVERTED ? 1 : 0;
    // One bar per line the clause covers.
    for (int i = 0; i < count;) {
      if (chars[i].unit < from || chars[i].unit >= to) {
        ++i;
        continue;
      }
      const std::int64_t lineY = chars[i].y;
      const std::int64_t left = chars[i].x;
      std::int64_t right = left;
      while (i < count && chars[i].unit < to && chars[i].y == lineY) {
        right = chars[i].x + chars[i].width;
        ++i;
      }
      DrawRect(SaturateToInt32(left + u), SaturateToInt32(lineY + pen.height + tenth), SaturateToInt32(right - u),
               SaturateToInt32(lineY + pen.height + (2 + a) * std::int64_t{tenth}),
               static_cast<int>(Color(kColorClauseLine)), TRUE);
    }
  }

  // 5 to 7. The candidate box and the paging.
  if (drawCandidates != 0 && T().candidateList != nullptr) DrawCandidateBox(pen, cursorX, cursorY, y, candidateRows);

  DXFREE(chars);
  return 0;
}

}  // namespace GameLib
