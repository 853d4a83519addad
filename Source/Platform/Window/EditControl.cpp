// The system's edit class ("EDIT"): the multi-line read-only text box that
// shows a log and lets its reader scroll through it, select part of it with
// the mouse and copy that with Ctrl+C. Typing into it is not provided.
//
// The control keeps its text in its window record (so GetWindowText reads
// it) and lays it out in lines broken only at line ends (CR LF, LF or a lone
// CR): with horizontal scrolling nothing wraps. It draws itself into its
// top-level window's framebuffer with the stand-in's GDI: its edge, the
// lines, the selection and both scroll bars, all inside its own rectangle
// (the control has no separate frame). Scroll bars are always shown and
// drawn without a thumb while everything fits. The vertical position counts
// lines, the horizontal one pixels; EM_LINESCROLL moves the latter by whole
// average character widths.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Window/WindowManager.h"
#include "standin/gdi32.h"
#include "standin/kernel32.h"
#include "standin/user32.h"

namespace standin {
namespace window {
namespace {

// A window procedure keeps one EditState per window from WM_NCCREATE to WM_NCDESTROY and turns
// messages into changes of scroll position, selection or text. The lines in that state are a cache
// of the window's text: Sync compares the two before a message is handled and lays the text out
// again when they differ. Scrolling by key, wheel, mouse or message ends in ScrollTo, and
// selecting in Select; both clamp what they are given and repaint. UpdateScrollBars writes the
// state into the window's scroll info, and painting, hit testing and thumb dragging read their bar
// geometry back from there.
constexpr int kScrollBar = 17;  // the width of a vertical bar, the height of a horizontal one
// Also the shortest track that gets a thumb: PartsOf disables a bar whose track is shorter, so a
// thumb is never longer than its track.
constexpr int kMinThumb = 8;    // the shortest thumb
constexpr int kLeftMargin = 2;  // between the edge and the text
// The horizontal wheel uses the same number, counted in average character widths.
constexpr int kWheelLines = 3;  // lines per notch of the wheel
constexpr COLORREF kWindowColor = RGB(255, 255, 255);
constexpr COLORREF kTextColor = RGB(0, 0, 0);
constexpr COLORREF kHighlightColor = RGB(0, 120, 215);
constexpr COLORREF kHighlightTextColor = RGB(255, 255, 255);
constexpr COLORREF kShadowColor = RGB(160, 160, 160);
constexpr COLORREF kTrackColor = RGB(240, 240, 240);
constexpr COLORREF kThumbColor = RGB(205, 205, 205);
constexpr COLORREF kArrowColor = RGB(96, 96, 96);
constexpr COLORREF kDisabledArrowColor = RGB(191, 191, 191);

// Counts are in UTF-16 units of EditState::text and leave out the line end. A 7 pixel letter
// followed by a 12 pixel surrogate pair has the edges 0, 7, 7, 19: the repeated value marks the
// inside of the pair, where neither a selection nor a click may land.
struct Line {
  std::size_t start = 0;
  std::size_t length = 0;
  std::vector<int> edges;  // x of each unit boundary from the line's start, length + 1 entries
};

// anchor and caret are offsets in UTF-16 units, kept within the text by Layout and Select. The
// anchor stays where a selection began while the caret moves, so either can be the greater one;
// code that needs a range takes their minimum and maximum.
struct EditState {
  std::u16string text;  // what the lines were laid out from
  std::vector<Line> lines;
  // The widest line in pixels; it sets the horizontal scroll range.
  int maxWidth = 0;
  // The handle given by WM_SETFONT, which is not deleted here. Null makes FontOf choose the stock
  // font.
  HGDIOBJ font = nullptr;
  // Used as a divisor, so Layout keeps it at 1 or more. This default stays in force when the
  // font's metrics can't be read.
  int lineHeight = 16;
  int averageWidth = 6;
  int top = 0;      // the first line shown
  int xOffset = 0;  // pixels scrolled to the left
  std::size_t anchor = 0;
  std::size_t caret = 0;
  // Cleared by WM_SETREDRAW to hold back the repaints that Redraw would cause; a WM_PAINT that
  // arrives anyway is still carried out.
  bool redraw = true;
  bool selecting = false;
  int dragBar = -1;   // SB_HORZ or SB_VERT while its thumb is dragged
  int dragGrip = 0;   // where the thumb was taken, from its start
  int wheelRest = 0;  // wheel delta short of a notch
};

// Guards the map itself, not the states in it, which are used after the lock is released. That
// relies on std::map leaving its elements in place while others are added or erased.
std::mutex g_editMutex;
std::map<HWND, EditState> g_edits;

// The pointer stays good until WM_NCDESTROY or ResetEditControls erases the entry. Null means the
// window has no state.
EditState* StateOf(HWND window) {
  std::lock_guard lock(g_editMutex);
  auto it = g_edits.find(window);
  return it == g_edits.end() ? nullptr : &it->second;
}

// ---- Geometry -------------------------------------------------------------------------------

struct Geometry {
  RECT inner{};  // inside the edge
  RECT text{};   // where lines are shown
  bool hasH = false;
  bool hasV = false;
  RECT hBar{};
  RECT vBar{};
};

// Worked out anew from the client size and styles at each call, so nothing has to be refreshed
// after a resize. A 200 by 100 client area with a client edge and both bars gives inner (2, 2,
// 198, 98), a vertical bar (181, 2, 198, 81), a horizontal bar (2, 81, 181, 98) and text (4, 2,
// 181, 81). The corner between the bars belongs to neither.
Geometry GeometryOf(HWND window) {
  Geometry g;
  RECT client{};
  GetClientRect(window, &client);
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  const LONG exStyle = GetWindowLongW(window, GWL_EXSTYLE);
  const int edge = (exStyle & WS_EX_CLIENTEDGE) != 0                                 ? 2
                   : ((exStyle & WS_EX_STATICEDGE) != 0 || (style & WS_BORDER) != 0) ? 1
                                                                                     : 0;
  // The maximum keeps the rectangle from turning inside out when the window is smaller than its
  // edges.
  g.inner = RECT{edge, edge, std::max<LONG>(edge, client.right - edge), std::max<LONG>(edge, client.bottom - edge)};
  g.hasV = (style & WS_VSCROLL) != 0;
  g.hasH = (style & WS_HSCROLL) != 0;
  const LONG right = g.hasV ? std::max(g.inner.left, g.inner.right - kScrollBar) : g.inner.right;
  const LONG bottom = g.hasH ? std::max(g.inner.top, g.inner.bottom - kScrollBar) : g.inner.bottom;
  g.vBar = RECT{right, g.inner.top, g.inner.right, bottom};
  g.hBar = RECT{g.inner.left, bottom, right, g.inner.bottom};
  // In a very narrow box the left margin gives way, so that left never passes right.
  g.text = RECT{std::min(right, g.inner.left + kLeftMargin), g.inner.top, right, bottom};
  return g;
}

// Counts whole lines, so a line cut off at the bottom is left out: 79 pixels at a height of 16
// give 4. The minimum of 1 keeps the scroll page from becoming 0.
int VisibleLines(const EditState& e, const Geometry& g) {
  return std::max(1, static_cast<int>(g.text.bottom - g.text.top) / e.lineHeight);
}
// The greatest top that still fills the box: 10 lines with 4 visible give 6.
int MaxTop(const EditState& e, const Geometry& g) {
  return std::max(0, static_cast<int>(e.lines.size()) - VisibleLines(e, g));
}
// The extra pixel leaves room for the position after the last character of the widest line. It
// matches the offset ScrollCaretIntoView asks for and the range UpdateScrollBars sets, so the
// three have to change together.
int MaxX(const EditState& e, const Geometry& g) {
  return std::max(0, e.maxWidth + 1 - static_cast<int>(g.text.right - g.text.left));
}

// ---- Layout -----------------------------------------------------------------------------------

std::u16string TextOf(HWND window) {
  // One unit more than the length makes room for the terminator; the resize then cuts the string
  // to what was really copied.
  std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

HGDIOBJ FontOf(const EditState& e) { return e.font != nullptr ? e.font : GetStockObject(DEFAULT_GUI_FONT); }

// Replaces the cached lines and their measurements. There is at least one line afterwards, even
// for empty text, and PositionAt and ScrollCaretIntoView index the lines on the strength of that.
// Scroll bars and repainting are left to the caller.
void Layout(EditState& e, const std::u16string& text) {
  e.text = text;
  e.lines.clear();
  e.maxWidth = 0;
  // Text is measured in a memory DC, so a layout can be made outside painting.
  const HDC dc = CreateCompatibleDC(nullptr);
  const HGDIOBJ previous = SelectObject(dc, FontOf(e));
  TEXTMETRICW metrics{};
  if (GetTextMetricsW(dc, &metrics)) {
    e.lineHeight = std::max<int>(1, metrics.tmHeight);
    e.averageWidth = std::max<int>(1, metrics.tmAveCharWidth);
  }
  std::size_t start = 0;
  // The loop ends after the line that reaches the end of the text, so a final line end is followed
  // by an empty line: "a" CR LF gives a line at 0 of length 1 and a line at 3 of length 0.
  while (true) {
    std::size_t end = start;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
    Line line;
    line.start = start;
    line.length = end - start;
    line.edges.assign(line.length + 1, 0);
    int x = 0;
    for (std::size_t i = 0; i < line.length;) {
      // The two halves of a surrogate pair are measured together, as one character. A half without
      // its partner is measured alone.
      const bool pair =
          (text[start + i] & 0xFC00) == 0xD800 && i + 1 < line.length && (text[start + i + 1] & 0xFC00) == 0xDC00;
      const int units = pair ? 2 : 1;
      SIZE size{};
      GetTextExtentPoint32W(dc, text.c_str() + start + i, units, &size);
      line.edges[i + 1] = x;  // inside a pair: where the pair starts
      x += size.cx;
      line.edges[i + static_cast<std::size_t>(units)] = x;
      i += static_cast<std::size_t>(units);
    }
    e.maxWidth = std::max(e.maxWidth, x);
    e.lines.push_back(std::move(line));
    if (end >= text.size()) break;
    // CR LF is skipped as one line end, a lone CR or LF as one unit. LF followed by CR therefore
    // counts as two ends.
    start = end + (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1);
  }
  // The former font goes back first, so that the control's font is not still selected in the DC
  // being deleted.
  SelectObject(dc, previous);
  DeleteDC(dc);
  // The new text may be shorter than the old one; without the cap a selection could point past its
  // end.
  e.anchor = std::min(e.anchor, text.size());
  e.caret = std::min(e.caret, text.size());
}

// The layout follows text set without WM_SETTEXT (SetWindowText).
void Sync(HWND window, EditState& e) {
  std::u16string text = TextOf(window);
  // A fresh state has empty text, which equals that of an empty window, so the comparison alone
  // would leave it without lines. The second test makes the one empty line that other code counts
  // on.
  if (text != e.text || e.lines.empty()) Layout(e, text);
}

// nMax is inclusive, so 10 lines are the range 0 to 9; with a page of 4 the position can go from 0
// to 6, the same limit as MaxTop. FALSE leaves the drawing of the bars to Paint, so a caller that
// wants the change seen has to call Redraw as well.
void UpdateScrollBars(HWND window, const EditState& e) {
  const Geometry g = GeometryOf(window);
  SCROLLINFO v{sizeof(SCROLLINFO),
               SIF_ALL,
               0,
               std::max(0, static_cast<int>(e.lines.size()) - 1),
               static_cast<UINT>(VisibleLines(e, g)),
               e.top,
               e.top};
  SetScrollInfo(window, SB_VERT, &v, FALSE);
  SCROLLINFO h{
      sizeof(SCROLLINFO), SIF_ALL,  0, e.maxWidth, static_cast<UINT>(std::max<LONG>(1, g.text.right - g.text.left)),
      e.xOffset,          e.xOffset};
  SetScrollInfo(window, SB_HORZ, &h, FALSE);
}

// UpdateWindow has the paint done before this returns instead of when the queue runs empty. No
// erasing is asked for because Paint fills the whole client area itself.
void Redraw(HWND window, const EditState& e) {
  if (!e.redraw) return;
  InvalidateRect(window, nullptr, FALSE);
  UpdateWindow(window);
}

// Callers may pass positions out of range, such as top - 1 at the first line, since both are
// clamped here.
void ScrollTo(HWND window, EditState& e, int top, int x) {
  const Geometry g = GeometryOf(window);
  top = std::clamp(top, 0, MaxTop(e, g));
  x = std::clamp(x, 0, MaxX(e, g));
  // Scrolling against a limit ends here, without a repaint.
  if (top == e.top && x == e.xOffset) return;
  e.top = top;
  e.xOffset = x;
  // The scroll info has to be written before the repaint, because PaintBar places the thumb from
  // it.
  UpdateScrollBars(window, e);
  Redraw(window, e);
}

// The line that holds text position `at`.
int LineOf(const EditState& e, std::size_t at) {
  // The last line that starts at or before the position wins. The first line starts at 0, so there
  // is a match for each position, and one between CR and LF belongs to the line before them.
  int line = 0;
  for (std::size_t i = 0; i < e.lines.size(); ++i)
    if (e.lines[i].start <= at) line = static_cast<int>(i);
  return line;
}

// The text position nearest a point of the client area.
std::size_t PositionAt(const EditState& e, const Geometry& g, int x, int y) {
  // A point above the text is row -1, so dragging up reaches the line before the first one shown.
  // Division alone would round a small negative distance to row 0.
  const int row = y < g.text.top ? -1 : (y - static_cast<int>(g.text.top)) / e.lineHeight;
  // Points above the first line or below the last one count as being on that line.
  const int index = std::clamp(e.top + row, 0, static_cast<int>(e.lines.size()) - 1);
  const Line& line = e.lines[static_cast<std::size_t>(index)];
  const int inLine = x - static_cast<int>(g.text.left) + e.xOffset;
  std::size_t best = 0;
  for (std::size_t i = 0; i <= line.length; ++i) {
    if (i > 0 && line.edges[i] == line.edges[i - 1]) continue;  // inside a pair
    // Only a strictly nearer boundary replaces the best one, so a tie goes to the left. Between
    // the edges 7 and 19, an x of 13 picks 7 and an x of 14 picks 19.
    if (std::abs(line.edges[i] - inLine) < std::abs(line.edges[best] - inLine)) best = i;
  }
  return line.start + best;
}

// Moves the view no further than needed, and not at all when the caret is already visible. It
// needs a layout of the current text.
void ScrollCaretIntoView(HWND window, EditState& e) {
  const Geometry g = GeometryOf(window);
  const int line = LineOf(e, e.caret);
  int top = e.top;
  if (line < top) top = line;
  if (line >= top + VisibleLines(e, g)) top = line - VisibleLines(e, g) + 1;
  const Line& l = e.lines[static_cast<std::size_t>(line)];
  // A caret between CR and LF lies beyond the line's length and is treated as being at its end.
  const int x = l.edges[std::min(e.caret - l.start, l.length)];
  int offset = e.xOffset;
  const int width = static_cast<int>(g.text.right - g.text.left);
  if (x < offset) offset = x;
  if (x >= offset + width) offset = x - width + 1;
  ScrollTo(window, e, top, offset);
}

// ---- Scroll bars ------------------------------------------------------------------------------

struct BarParts {
  RECT whole{};
  RECT first{};  // the arrow at the top or left
  RECT last{};   // the arrow at the bottom or right
  RECT thumb{};  // empty when everything fits
  bool enabled = false;
  int trackStart = 0;
  int trackLength = 0;
  int thumbLength = 0;
};

// Painting, hit testing and dragging share these rectangles, so what is drawn and what reacts to
// the mouse agree. Range, page and position come from the scroll info, not from the EditState.
BarParts PartsOf(HWND window, int bar) {
  const Geometry g = GeometryOf(window);
  BarParts p;
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(window, bar, &info);
  const bool vertical = bar == SB_VERT;
  p.whole = vertical ? g.vBar : g.hBar;
  const int length = vertical ? p.whole.bottom - p.whole.top : p.whole.right - p.whole.left;
  // In a bar too short for two full arrows each gets half: 20 pixels give two arrows of 10 and no
  // track.
  const int arrow = std::min(kScrollBar, length / 2);
  const int start = vertical ? p.whole.top : p.whole.left;
  p.trackStart = start + arrow;
  p.trackLength = std::max(0, length - 2 * arrow);
  if (vertical) {
    p.first = RECT{p.whole.left, p.whole.top, p.whole.right, p.whole.top + arrow};
    p.last = RECT{p.whole.left, p.whole.bottom - arrow, p.whole.right, p.whole.bottom};
  } else {
    p.first = RECT{p.whole.left, p.whole.top, p.whole.left + arrow, p.whole.bottom};
    p.last = RECT{p.whole.right - arrow, p.whole.top, p.whole.right, p.whole.bottom};
  }
  const int range = info.nMax - info.nMin + 1;
  const int page = static_cast<int>(info.nPage);
  // A range no larger than the page means that everything fits. Such a bar returns without a
  // thumb, and PressBar ignores clicks on it.
  p.enabled = page > 0 && range > page && p.trackLength >= kMinThumb;
  if (!p.enabled) return p;
  // The thumb's share of the track is the page's share of the range. A track of 45 pixels with a
  // range of 10 and a page of 4 gives 18, which leaves 27 to travel.
  p.thumbLength = std::max(kMinThumb, static_cast<int>(static_cast<std::int64_t>(p.trackLength) * page / range));
  const int travel = p.trackLength - p.thumbLength;
  const int positions = range - page;
  // Spreads the positions over the travel. With a track starting at 19, a travel of 27 and 6
  // positions, position 3 puts the thumb at 19 + 13 = 32. The product is taken in 64 bits so that
  // long texts don't overflow it.
  const int at = p.trackStart +
                 static_cast<int>(static_cast<std::int64_t>(travel) * (info.nPos - info.nMin) / std::max(1, positions));
  p.thumb = vertical ? RECT{p.whole.left, at, p.whole.right, at + p.thumbLength}
                     : RECT{at, p.whole.top, at + p.thumbLength, p.whole.bottom};
  return p;
}

bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The position a thumb dragged to `thumbStart` stands for.
int PositionForThumb(HWND window, int bar, int thumbStart) {
  const BarParts p = PartsOf(window, bar);
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(window, bar, &info);
  // At least 1, since it divides below and a thumb that fills its track has no travel.
  const int travel = std::max(1, p.trackLength - p.thumbLength);
  const int positions = info.nMax - info.nMin + 1 - static_cast<int>(info.nPage);
  const int moved = std::clamp(thumbStart - p.trackStart, 0, travel);
  // The inverse of the placing in PartsOf, rounded to the nearest position. A thumb at 32 has
  // moved 13 of 27 pixels: (13 * 6 + 13) / 27 is 3, the position it was drawn for, where plain
  // division would give 2.
  return info.nMin + static_cast<int>((static_cast<std::int64_t>(moved) * positions + travel / 2) / travel);
}

// ---- Painting -----------------------------------------------------------------------------------

void Fill(HDC dc, const RECT& r, COLORREF color) {
  // Bars, margins and edges can shrink to nothing in a small window; these are skipped before a
  // brush is made.
  if (r.right <= r.left || r.bottom <= r.top) return;
  const HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// A small triangle pointing up (0), down (1), left (2) or right (3).
void Arrow(HDC dc, const RECT& r, int direction, COLORREF color) {
  const int cx = (r.left + r.right) / 2;
  const int cy = (r.top + r.bottom) / 2;
  for (int i = 0; i < 4; ++i) {
    // step is half the width of slice i. Pointing up or left the slices are 1, 3, 5 and 7 pixels
    // wide, pointing down or right the reverse.
    const int step = direction == 0 || direction == 2 ? i : 3 - i;
    if (direction < 2) {
      Fill(dc, RECT{cx - step, cy - 2 + i, cx + step + 1, cy - 1 + i}, color);
    } else {
      Fill(dc, RECT{cx - 2 + i, cy - step, cx - 1 + i, cy + step + 1}, color);
    }
  }
}

void PaintBar(HDC dc, HWND window, int bar) {
  const BarParts p = PartsOf(window, bar);
  Fill(dc, p.whole, kTrackColor);
  const COLORREF arrow = p.enabled ? kArrowColor : kDisabledArrowColor;
  Arrow(dc, p.first, bar == SB_VERT ? 0 : 2, arrow);
  Arrow(dc, p.last, bar == SB_VERT ? 1 : 3, arrow);
  if (p.enabled) {
    // The drawn thumb is narrowed across the bar but not along it, so its ends stay where PressBar
    // tests for them.
    RECT thumb = p.thumb;
    if (bar == SB_VERT) {
      thumb.left += 2;
      thumb.right -= 2;
    } else {
      thumb.top += 2;
      thumb.bottom -= 2;
    }
    Fill(dc, thumb, kThumbColor);
  }
}

// Draws back to front: background, lines, selection, then whatever has to cover text that sticks
// out. Lines are not clipped, so the margin, bars and edge must be drawn after them.
void Paint(HWND window, EditState& e) {
  // The window procedure skips its own Sync for WM_PAINT, so the layout is brought up to date
  // here.
  Sync(window, e);
  PAINTSTRUCT paint{};
  const HDC dc = BeginPaint(window, &paint);
  if (dc == nullptr) return;
  const Geometry g = GeometryOf(window);
  const HGDIOBJ previousFont = SelectObject(dc, FontOf(e));
  // Without this the text would be drawn on boxes of the background colour and spoil the highlight
  // under selected text.
  SetBkMode(dc, TRANSPARENT);
  RECT client{};
  GetClientRect(window, &client);
  Fill(dc, client, kWindowColor);
  const std::size_t selStart = std::min(e.anchor, e.caret);
  const std::size_t selEnd = std::max(e.anchor, e.caret);
  const int left = static_cast<int>(g.text.left) - e.xOffset;
  // Rounded up, unlike VisibleLines, so that a line cut off at the bottom is drawn too: 79 pixels
  // at a height of 16 give 5 rows.
  const int rows = (static_cast<int>(g.text.bottom - g.text.top) + e.lineHeight - 1) / e.lineHeight;
  for (int row = 0; row < rows; ++row) {
    const std::size_t index = static_cast<std::size_t>(e.top + row);
    if (index >= e.lines.size()) break;
    const Line& line = e.lines[index];
    const int y = static_cast<int>(g.text.top) + row * e.lineHeight;
    const WCHAR* text = e.text.c_str() + line.start;
    SetTextColor(dc, kTextColor);
    TextOutW(dc, left, y, text, static_cast<int>(line.length));
    // The selection is cut to this line. For a line from 10 to 15 and a selection from 12 to 30, a
    // is 2 and b is 5; a line outside the selection gets equal values and no highlight.
    const std::size_t a = std::clamp(selStart, line.start, line.start + line.length) - line.start;
    const std::size_t b = std::clamp(selEnd, line.start, line.start + line.length) - line.start;
    if (b > a) {
      // The highlight covers the text drawn above, so the selected part is drawn again in its own
      // colour, starting at its measured edge.
      Fill(dc, RECT{left + line.edges[a], y, left + line.edges[b], y + e.lineHeight}, kHighlightColor);
      SetTextColor(dc, kHighlightTextColor);
      TextOutW(dc, left + line.edges[a], y, text + a, static_cast<int>(b - a));
    }
  }
  // Text scrolled out of the box is covered by the margin, the edge and the bars.
  Fill(dc, RECT{g.inner.left, g.inner.top, g.text.left, g.text.bottom}, kWindowColor);
  if (g.hasV) PaintBar(dc, window, SB_VERT);
  if (g.hasH) PaintBar(dc, window, SB_HORZ);
  if (g.hasV && g.hasH) Fill(dc, RECT{g.vBar.left, g.hBar.top, g.vBar.right, g.hBar.bottom}, kTrackColor);
  if (g.inner.left > 0) {
    Fill(dc, RECT{0, 0, client.right, g.inner.top}, kShadowColor);
    Fill(dc, RECT{0, 0, g.inner.left, client.bottom}, kShadowColor);
    Fill(dc, RECT{0, g.inner.bottom, client.right, client.bottom}, kShadowColor);
    Fill(dc, RECT{g.inner.right, 0, client.right, client.bottom}, kShadowColor);
  }
  SelectObject(dc, previousFont);
  EndPaint(window, &paint);
}

// ---- Requests -----------------------------------------------------------------------------------

void Scroll(HWND window, EditState& e, int bar, WORD request, int thumb) {
  const Geometry g = GeometryOf(window);
  if (bar == SB_VERT) {
    // One line less than the box shows, so a line of the previous page stays in view as a guide.
    const int page = std::max(1, VisibleLines(e, g) - 1);
    int top = e.top;
    switch (request) {
      case SB_LINEUP: --top; break;
      case SB_LINEDOWN: ++top; break;
      case SB_PAGEUP: top -= page; break;
      case SB_PAGEDOWN: top += page; break;
      case SB_THUMBPOSITION:
      case SB_THUMBTRACK: top = thumb; break;
      case SB_TOP: top = 0; break;
      case SB_BOTTOM: top = MaxTop(e, g); break;
      // SB_ENDSCROLL ends up here and changes nothing.
      default: return;
    }
    ScrollTo(window, e, top, e.xOffset);
  } else {
    const int page = std::max(1, static_cast<int>(g.text.right - g.text.left));
    int x = e.xOffset;
    // The horizontal request codes have the same values as the vertical ones (SB_LINELEFT is
    // SB_LINEUP, SB_LEFT is SB_TOP), so PressBar and the keyboard code can use the vertical names
    // for both bars.
    switch (request) {
      case SB_LINELEFT: x -= e.averageWidth; break;
      case SB_LINERIGHT: x += e.averageWidth; break;
      case SB_PAGELEFT: x -= page; break;
      case SB_PAGERIGHT: x += page; break;
      case SB_THUMBPOSITION:
      case SB_THUMBTRACK: x = thumb; break;
      case SB_LEFT: x = 0; break;
      case SB_RIGHT: x = MaxX(e, g); break;
      default: return;
    }
    ScrollTo(window, e, e.top, x);
  }
}

// A press on a scroll bar: its arrows scroll by a line, the track beside
// the thumb by a page, and the thumb is taken to be dragged.
void PressBar(HWND window, EditState& e, int bar, int x, int y) {
  const BarParts p = PartsOf(window, bar);
  const UINT message = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
  if (!p.enabled) return;
  const int along = bar == SB_VERT ? y : x;
  const int thumbStart = bar == SB_VERT ? p.thumb.top : p.thumb.left;
  WORD request = SB_ENDSCROLL;
  if (Inside(p.first, x, y)) {
    request = SB_LINEUP;
  } else if (Inside(p.last, x, y)) {
    request = SB_LINEDOWN;
  } else if (along < thumbStart) {
    request = SB_PAGEUP;
  } else if (along >= thumbStart + p.thumbLength) {
    request = SB_PAGEDOWN;
  } else {
    // Taking the thumb scrolls nothing yet. The grip keeps the thumb from jumping so that its
    // start sits under the pointer, and the capture keeps the moves coming when the pointer leaves
    // the window.
    e.dragBar = bar;
    e.dragGrip = along - thumbStart;
    SetCapture(window);
    return;
  }
  // Scrolling goes through the window's own messages, the same path as requests from outside.
  SendMessageW(window, message, MAKEWPARAM(request, 0), 0);
  SendMessageW(window, message, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
}

void Copy(HWND window, const EditState& e) {
  const std::size_t start = std::min(e.anchor, e.caret);
  const std::size_t end = std::max(e.anchor, e.caret);
  // With nothing selected the clipboard keeps what it has.
  if (end <= start || !OpenClipboard(window)) return;
  EmptyClipboard();
  // One unit more than the selection, for the terminator that CF_UNICODETEXT calls for.
  const std::size_t bytes = (end - start + 1) * sizeof(char16_t);
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (void* memory = block != nullptr ? GlobalLock(block) : nullptr) {
    std::memcpy(memory, e.text.c_str() + start, bytes - sizeof(char16_t));
    std::memset(static_cast<char*>(memory) + bytes - sizeof(char16_t), 0, sizeof(char16_t));
    GlobalUnlock(block);
    // Once the clipboard accepts the block it owns it, so the block is freed here only when it was
    // refused.
    if (SetClipboardData(CF_UNICODETEXT, block) == nullptr) GlobalFree(block);
  }
  CloseClipboard();
}

// Positions past the end are capped, so callers may pass numbers from a message. The view does not
// scroll to the new caret.
void Select(HWND window, EditState& e, std::size_t anchor, std::size_t caret) {
  e.anchor = std::min(anchor, e.text.size());
  e.caret = std::min(caret, e.text.size());
  Redraw(window, e);
}

}  // namespace

LRESULT CALLBACK EditWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    std::lock_guard lock(g_editMutex);
    g_edits[window] = EditState{};
    return TRUE;
  }
  EditState* state = StateOf(window);
  // Messages before WM_NCCREATE or after WM_NCDESTROY find no state and get the default handling.
  if (state == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  EditState& e = *state;
  // Handlers below may index the lines because of this. Paint does its own Sync, and a window
  // being destroyed needs no layout.
  if (message != WM_NCDESTROY && message != WM_PAINT) Sync(window, e);
  switch (message) {
    case WM_NCDESTROY: {
      std::lock_guard lock(g_editMutex);
      // This ends the life of e, so nothing may use it afterwards.
      g_edits.erase(window);
      return 0;
    }
    case WM_CREATE:
    case WM_SIZE: UpdateScrollBars(window, e); return 0;
    case WM_PAINT: Paint(window, e); return 0;
    case WM_SETTEXT: {
      SetWindowTextW(window, lParam != 0 ? reinterpret_cast<LPCWSTR>(lParam) : u"");
      // New text is shown from its start with nothing selected.
      e.anchor = e.caret = 0;
      e.top = e.xOffset = 0;
      Layout(e, TextOf(window));
      UpdateScrollBars(window, e);
      Redraw(window, e);
      return TRUE;
    }
    case WM_GETTEXT: return GetWindowTextW(window, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH: return GetWindowTextLengthW(window);
    case WM_SETFONT:
      e.font = reinterpret_cast<HGDIOBJ>(wParam);
      // Another font changes widths and line height, so the text is measured again even though it
      // is the same.
      Layout(e, TextOf(window));
      UpdateScrollBars(window, e);
      if (lParam != 0) Redraw(window, e);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(e.font);
    case WM_SETREDRAW:
      e.redraw = wParam != 0;
      // Whatever changed while redrawing was off was not painted, so the whole window is marked
      // for the next paint.
      if (e.redraw) InvalidateRect(window, nullptr, TRUE);
      return 0;
    case EM_LINESCROLL: {
      // wParam is unsigned; the signed cast lets a negative count scroll back. At an offset of 30
      // with 6 pixel characters, -3 leads to 12.
      const auto characters = static_cast<int>(static_cast<INT_PTR>(wParam));
      const auto lines = static_cast<int>(lParam);
      const std::int64_t x =
          static_cast<std::int64_t>(e.xOffset) + static_cast<std::int64_t>(characters) * e.averageWidth;
      const std::int64_t top = static_cast<std::int64_t>(e.top) + lines;
      // The sums are made in 64 bits and cut to the range of an int before the casts; ScrollTo
      // then applies the real limits.
      ScrollTo(window, e, static_cast<int>(std::clamp<std::int64_t>(top, 0, 0x7FFFFFFF)),
               static_cast<int>(std::clamp<std::int64_t>(x, 0, 0x7FFFFFFF)));
      return TRUE;
    }
    case EM_GETLINECOUNT: return static_cast<LRESULT>(e.lines.size());
    case EM_GETFIRSTVISIBLELINE: return e.top;
    case EM_GETSEL: {
      const auto start = static_cast<DWORD>(std::min(e.anchor, e.caret));
      const auto end = static_cast<DWORD>(std::max(e.anchor, e.caret));
      if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = start;
      if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = end;
      // The return value has 16 bits for each end, so larger positions show as 0xFFFF there. The
      // pointers receive them in full.
      return static_cast<LRESULT>(MAKELONG(std::min<DWORD>(start, 0xFFFF), std::min<DWORD>(end, 0xFFFF)));
    }
    case EM_SETSEL: {
      // A start of -1 takes the selection away; an end of -1 is the text's end.
      const auto start = static_cast<INT_PTR>(wParam);
      const auto end = static_cast<INT_PTR>(lParam);
      const std::size_t size = e.text.size();
      if (start < 0) {
        Select(window, e, e.caret, e.caret);
      } else {
        Select(window, e, static_cast<std::size_t>(start), end < 0 ? size : static_cast<std::size_t>(end));
      }
      return 0;
    }
    case EM_REPLACESEL: {
      // With an empty selection start and end are equal, and the text is inserted at the caret
      // without replacing anything.
      const std::size_t start = std::min(e.anchor, e.caret);
      const std::size_t end = std::max(e.anchor, e.caret);
      const std::u16string inserted = lParam != 0 ? reinterpret_cast<LPCWSTR>(lParam) : u"";
      std::u16string text = e.text;
      text.replace(start, end - start, inserted);
      // The window's record and the layout get the same text, so the next Sync finds nothing to
      // do.
      SetWindowTextW(window, text.c_str());
      e.anchor = e.caret = start + inserted.size();
      Layout(e, text);
      UpdateScrollBars(window, e);
      // Needs the new layout and scroll range from the two calls above. It repaints only when the
      // view moves, so Redraw follows for a change that stays in view.
      ScrollCaretIntoView(window, e);
      Redraw(window, e);
      return 0;
    }
    case WM_COPY: Copy(window, e); return 0;
    // Other characters are swallowed here, which is what keeps typing from changing the text.
    case WM_CHAR:
      if (wParam == 0x03) SendMessageW(window, WM_COPY, 0, 0);  // Ctrl+C
      if (wParam == 0x01) Select(window, e, 0, e.text.size());  // Ctrl+A
      return 0;
    case WM_KEYDOWN: {
      const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
      switch (static_cast<int>(wParam)) {
        case VK_UP: Scroll(window, e, SB_VERT, SB_LINEUP, 0); break;
        case VK_DOWN: Scroll(window, e, SB_VERT, SB_LINEDOWN, 0); break;
        case VK_PRIOR: Scroll(window, e, SB_VERT, SB_PAGEUP, 0); break;
        case VK_NEXT: Scroll(window, e, SB_VERT, SB_PAGEDOWN, 0); break;
        case VK_LEFT: Scroll(window, e, SB_HORZ, SB_LINELEFT, 0); break;
        case VK_RIGHT: Scroll(window, e, SB_HORZ, SB_LINERIGHT, 0); break;
        case VK_HOME: Scroll(window, e, control ? SB_VERT : SB_HORZ, SB_TOP, 0); break;
        case VK_END: Scroll(window, e, control ? SB_VERT : SB_HORZ, SB_BOTTOM, 0); break;
        default: break;
      }
      return 0;
    }
    case WM_VSCROLL:
    case WM_HSCROLL:
      Scroll(window, e, message == WM_VSCROLL ? SB_VERT : SB_HORZ, LOWORD(wParam), static_cast<SHORT>(HIWORD(wParam)));
      return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      // Fine-grained wheels send parts of a notch, which add up here. With WHEEL_DELTA at 120,
      // three deltas of 50 make one notch and leave 30. Division rounds towards zero, so the rest
      // keeps its sign when turning the other way.
      e.wheelRest += GET_WHEEL_DELTA_WPARAM(wParam);
      const int notches = e.wheelRest / WHEEL_DELTA;
      e.wheelRest -= notches * WHEEL_DELTA;
      if (message == WM_MOUSEWHEEL) {
        ScrollTo(window, e, e.top - notches * kWheelLines, e.xOffset);
      } else {
        ScrollTo(window, e, e.top, e.xOffset + notches * kWheelLines * e.averageWidth);
      }
      return 0;
    }
    case WM_LBUTTONDOWN: {
      const int x = GET_X_LPARAM(lParam);
      const int y = GET_Y_LPARAM(lParam);
      if (GetFocus() != window) SetFocus(window);
      const Geometry g = GeometryOf(window);
      // The bars lie inside the inner rectangle, so they have to be tested before the text.
      if (g.hasV && Inside(g.vBar, x, y)) {
        PressBar(window, e, SB_VERT, x, y);
      } else if (g.hasH && Inside(g.hBar, x, y)) {
        PressBar(window, e, SB_HORZ, x, y);
      } else if (Inside(g.inner, x, y)) {
        const std::size_t at = PositionAt(e, g, x, y);
        e.selecting = true;
        SetCapture(window);
        // With Shift the old anchor stays and the selection is extended to the click.
        Select(window, e, (wParam & MK_SHIFT) != 0 ? e.anchor : at, at);
      }
      return 0;
    }
    case WM_MOUSEMOVE: {
      const int x = GET_X_LPARAM(lParam);
      const int y = GET_Y_LPARAM(lParam);
      if (e.dragBar >= 0) {
        const int along = e.dragBar == SB_VERT ? y : x;
        // Subtracting the grip turns the pointer's place into the start of the thumb.
        const int position = PositionForThumb(window, e.dragBar, along - e.dragGrip);
        SendMessageW(window, e.dragBar == SB_VERT ? WM_VSCROLL : WM_HSCROLL,
                     MAKEWPARAM(SB_THUMBTRACK, static_cast<WORD>(position)), 0);
      } else if (e.selecting) {
        // Dragging past the box scrolls it towards the pointer.
        const Geometry g = GeometryOf(window);
        if (y < g.text.top) ScrollTo(window, e, e.top - 1, e.xOffset);
        if (y >= g.text.bottom) ScrollTo(window, e, e.top + 1, e.xOffset);
        if (x < g.text.left) ScrollTo(window, e, e.top, e.xOffset - e.averageWidth);
        if (x >= g.text.right) ScrollTo(window, e, e.top, e.xOffset + e.averageWidth);
        Select(window, e, e.anchor, PositionAt(e, g, x, y));
      }
      return 0;
    }
    case WM_LBUTTONUP:
      if (e.dragBar >= 0) {
        const UINT scroll = e.dragBar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
        const int position = e.dragBar == SB_VERT ? e.top : e.xOffset;
        // The drag is over before the closing messages go out, so a mouse move handled during them
        // doesn't continue it. The position was already reached by tracking and is only reported
        // again.
        e.dragBar = -1;
        SendMessageW(window, scroll, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(position)), 0);
        SendMessageW(window, scroll, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
      }
      e.selecting = false;
      if (GetCapture() == window) ReleaseCapture();
      return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

// A window that still exists afterwards has no state, so its messages go to DefWindowProcW.
void ResetEditControls() {
  std::lock_guard lock(g_editMutex);
  g_edits.clear();
}

}  // namespace window
}  // namespace standin
