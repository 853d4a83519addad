// Key-input handles: editable texts that take the characters and editing
// codes of the input character buffer. One handle at a time is active;
// the message pump feeds it once per pass.
#include <algorithm>
#include <climits>
#include <cstring>

#include "DxChar.h"
#include "DxInput.h"
#include "DxInputString.h"
#include "DxMemory.h"
#include "DxSystem.h"
#include "Windows/DxWinAPI.h"
#include "Windows/DxWindow.h"

namespace GameLib {

using namespace standin;

namespace {

constexpr int kIndexMask = 0x3FFFF;
constexpr int kCheckShift = 18;
constexpr int kCheckMask = 0xFF;
constexpr int kTypeShift = 26;
constexpr int kTypeMask = 0x1F;
constexpr int kLastCheck = 254;
// The text and work buffers take (maximum + 1) × 4 bytes in one block.
constexpr int kLargestMaximum = INT_MAX / 4 - 1;

TextInputStateRecord& T() { return TextInputState; }

bool IsLineFeed(char16_t unit) { return unit == 0x0A; }

int MakeHandle(int index, int check) {
  return index | (check << kCheckShift) | (kKeyInputHandleType << kTypeShift);
}

bool HasSelection(const KeyInputData& k) {
  return k.selectAnchor >= 0 && k.selectEnd >= 0 && k.selectAnchor != k.selectEnd;
}

void ClearSelection(KeyInputData& k) {
  k.selectAnchor = -1;
  k.selectEnd = -1;
}

// Units of the character at `pos` and of the one before it.
int UnitsAt(const KeyInputData& k, int pos) { return ClassifyTextUnitIn(k.text, k.length, pos) == 1 ? 2 : 1; }
int UnitsBefore(const KeyInputData& k, int pos) {
  return pos >= 2 && ClassifyTextUnitIn(k.text, k.length, pos - 1) == 2 ? 2 : 1;
}

int LineStart(const KeyInputData& k, int pos) {
  while (pos > 0 && !IsLineFeed(k.text[pos - 1])) --pos;
  return pos;
}

int LineEnd(const KeyInputData& k, int pos) {
  while (pos < k.length && !IsLineFeed(k.text[pos])) ++pos;
  return pos;
}

// Moves from `pos` forward by `chars` characters, not past a line feed or the end.
int ForwardInLine(const KeyInputData& k, int pos, int chars) {
  for (int i = 0; i < chars && pos < k.length && !IsLineFeed(k.text[pos]); ++i) pos += UnitsAt(k, pos);
  return pos;
}

void RemoveUnits(KeyInputData& k, int at, int count) {
  std::memmove(k.text + at, k.text + at + count, static_cast<std::size_t>(k.length - at - count) * 2);
  k.length -= count;
  k.text[k.length] = 0;
}

// The size of a character in code units of the char-string format; 0 for
// a character the format cannot hold.
int HeldUnits(const char16_t* units, int count) {
  char16_t one[3] = {units[0], count == 2 ? units[1] : char16_t{0}, 0};
  const CharCodeFormat format = GetCharCodeFormat();
  const int unitSize = std::max(1, Char_GetUnitSize(format));
  std::uint8_t converted[32];
  const int bytes = Char_ConvertString(one, count, CharFormat_Utf16LE, converted, sizeof converted, format);
  return bytes > unitSize ? (bytes - unitSize) / unitSize : 0;
}

// The same with a character the format cannot hold (set as wide text, or
// typed before the format changed) counted as one unit, so the limits
// still bound the text.
int FormatUnits(const char16_t* units, int count) { return std::max(HeldUnits(units, count), 1); }

int TextFormatUnits(const KeyInputData& k) {
  int total = 0;
  for (int pos = 0; pos < k.length;) {
    const int n = UnitsAt(k, pos);
    total += FormatUnits(k.text + pos, n);
    pos += n;
  }
  return total;
}

// Moves the cursor; Shift extends the selection from where it was, else it ends.
void MoveCursor(KeyInputData& k, int to, bool shift) {
  const int from = k.cursor;
  k.cursor = to;
  if (shift) {
    if (k.selectAnchor < 0) k.selectAnchor = from;
    k.selectEnd = to;
  } else {
    ClearSelection(k);
  }
}

void DeleteSelection(KeyInputData& k) {
  if (k.selectAnchor < 0 || k.selectEnd < 0) return;
  const int low = std::clamp(std::min(k.selectAnchor, k.selectEnd), 0, k.length);
  const int high = std::clamp(std::max(k.selectAnchor, k.selectEnd), 0, k.length);
  RemoveUnits(k, low, high - low);
  k.cursor = low;
  ClearSelection(k);
  k.firstDrawn = std::min(k.firstDrawn, k.length);
}

void CopySelection(KeyInputData& k) {
  if (!HasSelection(k)) return;
  const int low = std::min(k.selectAnchor, k.selectEnd);
  const int high = std::max(k.selectAnchor, k.selectEnd);
  std::memcpy(k.work, k.text + low, static_cast<std::size_t>(high - low) * 2);
  k.work[high - low] = 0;
  SetClipboardText(k.work);
}

// Room left in the input character buffer.
int FreePlaces() {
  const int used = (T().writePos - T().readPos + kInputCharBufferPlaces) % kInputCharBufferPlaces;
  return kInputCharBufferPlaces - 1 - used;
}

// The clipboard's text goes back into the buffer to be typed. Line breaks
// count only where the handle takes them (a CR LF pair is one break), and
// other control units are left out: they would act as editing commands.
void PasteClipboard(const KeyInputData& k) {
  const int bytes = GetClipboardText(nullptr);
  if (bytes <= 0) return;
  const std::size_t room = static_cast<std::size_t>(bytes) + 2;
  auto* text = static_cast<char16_t*>(DXALLOC(room));
  if (text == nullptr) return;
  std::memset(text, 0, room);
  // The clipboard may have changed since its size was taken: the copy is
  // held to the room measured then.
  if (GetClipboardText(text, room) == 0) {
    const int units = bytes / 2;
    for (int i = 0; i < units && text[i] != 0; ++i) {
      const char16_t unit = text[i];
      if (unit == 0x0D || unit == 0x0A) {
        if (k.lineBreaks == 0) continue;
        if (unit == 0x0D && i + 1 < units && text[i + 1] == 0x0A) ++i;
        StockInputChar(kCodeEnter);
        continue;
      }
      if (unit < 0x20) continue;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF && FreePlaces() >= 2) {
          StockInputChar(unit);
          StockInputChar(text[i + 1]);
        }
        ++i;
        continue;
      }
      if (unit >= 0xDC00 && unit <= 0xDFFF) continue;
      StockInputChar(unit);
    }
  }
  DXFREE(text);
}

void EndHandle(KeyInputData& k, bool cancelled) {
  k.ended = 1;
  if (cancelled) k.cancelled = 1;
  T().activeHandle = -1;
}

void Insert(KeyInputData& k, const char16_t* units, int count) {
  DeleteSelection(k);
  const char16_t c = units[0];
  if (k.numbersOnly != 0) {
    const bool digit = count == 1 && c >= u'0' && c <= u'9';
    const bool minus = count == 1 && c == u'-' && k.cursor == 0;
    const bool point = count == 1 && c == u'.' && std::find(k.text, k.text + k.length, u'.') == k.text + k.length;
    if (!digit && !minus && !point) return;
  }
  // A character the text format cannot hold is not typed: the text copied
  // out in that format would leave it out of what the field shows.
  const int size = HeldUnits(units, count);
  if (size == 0) return;
  if (k.singleByteOnly != 0 && size != 1) return;
  if (k.doubleByteOnly != 0 && size == 1) return;
  int total = TextFormatUnits(k);
  // The last characters give way; the length check keeps the text inside
  // its buffer whatever the format's sizes are.
  while (total + size > k.maxLength || k.cursor + count > k.maxLength || k.length + count > k.maxLength) {
    if (k.length == 0) return;
    const int last = UnitsBefore(k, k.length);
    total -= FormatUnits(k.text + k.length - last, last);
    const bool atEnd = k.cursor == k.length;
    RemoveUnits(k, k.length - last, last);
    if (atEnd || k.cursor > k.length) k.cursor = k.length;
    k.firstDrawn = std::min(k.firstDrawn, k.length);
  }
  std::memmove(k.text + k.cursor + count, k.text + k.cursor, static_cast<std::size_t>(k.length - k.cursor) * 2);
  std::memcpy(k.text + k.cursor, units, static_cast<std::size_t>(count) * 2);
  k.cursor += count;
  k.length += count;
  k.text[k.length] = 0;
}

void Apply(KeyInputData& k, const char16_t* units, int count) {
  const bool shift = IsKeyDown(0x2A) != 0 || IsKeyDown(0x36) != 0;
  const bool ctrl = IsKeyDown(0x1D) != 0 || IsKeyDown(0x9D) != 0;
  const char16_t c = count == 1 ? units[0] : char16_t{0};
  switch (c) {
    case kCodeCtrlC:
      CopySelection(k);
      return;
    case kCodeBackspace:
      if (HasSelection(k)) {
        DeleteSelection(k);
      } else if (k.cursor > 0) {
        const int n = UnitsBefore(k, k.cursor);
        const bool lineFeed = IsLineFeed(k.text[k.cursor - 1]);
        RemoveUnits(k, k.cursor - n, n);
        k.cursor -= n;
        ClearSelection(k);
        k.firstDrawn = std::min(k.firstDrawn, k.length);
        if (lineFeed && k.firstDrawn >= k.cursor && k.firstDrawn > 0) k.firstDrawn = LineStart(k, k.firstDrawn);
      }
      return;
    case kCodeTab:
      return;
    case kCodeEnter:
      if (k.lineBreaks != 0) {
        const char16_t lineFeed = 0x0A;
        Insert(k, &lineFeed, 1);
      } else {
        EndHandle(k, false);
      }
      return;
    case kCodeDelete:
      if (!HasSelection(k)) {
        ClearSelection(k);
        if (k.cursor < k.length) RemoveUnits(k, k.cursor, UnitsAt(k, k.cursor));
        k.firstDrawn = std::min(k.firstDrawn, k.length);
      } else {
        if (shift) CopySelection(k);
        DeleteSelection(k);
      }
      return;
    case kCodeCtrlV:
      PasteClipboard(k);
      return;
    case kCodeCtrlX:
      if (HasSelection(k)) {
        CopySelection(k);
        DeleteSelection(k);
      }
      return;
    case kCodeEnd:
      MoveCursor(k, ctrl ? k.length : LineEnd(k, k.cursor), shift);
      return;
    case kCodeHome:
      MoveCursor(k, ctrl ? 0 : LineStart(k, k.cursor), shift);
      return;
    case kCodeEscape:
      if (k.cancelAllowed != 0) EndHandle(k, true);
      return;
    case kCodeRight:
      if (k.cursor < k.length) MoveCursor(k, k.cursor + UnitsAt(k, k.cursor), shift);
      return;
    case kCodeLeft:
      if (k.cursor > 0) {
        const int to = k.cursor - UnitsBefore(k, k.cursor);
        MoveCursor(k, to, shift);
        if (IsLineFeed(k.text[to]) && k.firstDrawn >= to) k.firstDrawn = LineStart(k, to);
      }
      return;
    case kCodeUp: {
      const int start = LineStart(k, k.cursor);
      if (start == 0) return;
      const int chars = CountCharsBefore(k.text + start, k.cursor - start);
      const int previous = LineStart(k, start - 1);
      MoveCursor(k, ForwardInLine(k, previous, chars), shift);
      if (k.firstDrawn > previous) k.firstDrawn = previous;
      return;
    }
    case kCodeDown: {
      const int start = LineStart(k, k.cursor);
      const int end = LineEnd(k, k.cursor);
      if (end >= k.length) return;
      const int chars = CountCharsBefore(k.text + start, k.cursor - start);
      MoveCursor(k, ForwardInLine(k, end + 1, chars), shift);
      return;
    }
    default:
      // Page Up, Page Down and Ctrl+A have no editing meaning; as control
      // units they would only put invisible characters into the text.
      if (c != 0 && c < 0x20) return;
      Insert(k, units, count);
      return;
  }
}

void ReleaseRecord(KeyInputData& k) {
  if (k.text != nullptr) DXFREE(k.text);
  std::memset(&k, 0, sizeof k);
}

bool AnyInUse() {
  for (const KeyInputData& k : T().table)
    if (k.inUse != 0) return true;
  return false;
}

}  // namespace

KeyInputData* GetKeyInputData(int handle) {
  if (handle < 0) return nullptr;
  if (((handle >> kTypeShift) & kTypeMask) != kKeyInputHandleType) return nullptr;
  const int index = handle & kIndexMask;
  if (index >= kKeyInputMax) return nullptr;
  KeyInputData& k = T().table[index];
  if (k.inUse == 0 || k.check != ((handle >> kCheckShift) & kCheckMask)) return nullptr;
  return &k;
}

int GetActiveKeyInput() { return T().activeHandle; }

int CreateKeyInput(int maxLength, int cancelAllowed, int singleByteOnly, int numbersOnly, int doubleByteOnly,
                   int lineBreaks) {
  if (maxLength <= 0 || maxLength > kLargestMaximum) return -1;
  int index = 0;
  while (index < kKeyInputMax && T().table[index].inUse != 0) ++index;
  if (index == kKeyInputMax) return -1;
  auto* buffer = static_cast<char16_t*>(DXALLOC(static_cast<std::size_t>(maxLength + 1) * 4));
  if (buffer == nullptr) return -1;
  KeyInputData& k = T().table[index];
  std::memset(&k, 0, sizeof k);
  k.inUse = 1;
  k.check = T().nextCheck;
  T().nextCheck = T().nextCheck >= kLastCheck ? 0 : T().nextCheck + 1;
  k.maxLength = maxLength;
  k.text = buffer;
  k.work = buffer + maxLength + 1;
  k.text[0] = 0;
  k.bufferBytes = (maxLength + 1) * 2;
  ClearSelection(k);
  k.cancelAllowed = cancelAllowed;
  k.singleByteOnly = singleByteOnly;
  k.numbersOnly = numbersOnly;
  k.doubleByteOnly = doubleByteOnly;
  k.lineBreaks = lineBreaks;
  if (singleByteOnly == 0) {
    T().imeWantedByHandle = 1;
    RefreshImeState(0);
  }
  ClearInputCharBuffer();
  return MakeHandle(index, k.check);
}

int ReleaseKeyInput(int handle) {
  KeyInputData* k = GetKeyInputData(handle);
  if (k == nullptr) return -1;
  ReleaseRecord(*k);
  if (T().activeHandle == handle) T().activeHandle = -1;
  if (!AnyInUse()) {
    T().imeWantedByHandle = 0;
    RefreshImeState(0);
  }
  return 0;
}

void KeyInput_ReleaseTable() {
  for (KeyInputData& k : T().table)
    if (k.inUse != 0) ReleaseRecord(k);
  T().activeHandle = -1;
}

int ReleaseAllKeyInputs() {
  KeyInput_ReleaseTable();
  T().imeWantedByHandle = 0;
  RefreshImeState(0);
  return 0;
}

int ActivateKeyInput(int handle) {
  KeyInputData* k = nullptr;
  // 0 names no record: like a negative value it means no handle.
  if (handle > 0) {
    k = GetKeyInputData(handle);
    if (k == nullptr) return -1;
  }
  RestartCursorBlink();
  if (k != nullptr && handle == T().activeHandle && k->ended == 0) return 0;
  if (T().activeHandle != -1) {
    KeyInputData* previous = GetKeyInputData(T().activeHandle);
    if (previous == nullptr) return -1;
    ClearSelection(*previous);
  }
  if (k == nullptr) {
    T().activeHandle = -1;
    T().imeWantedByHandle = 0;
  } else {
    ClearInputCharBuffer();
    T().activeHandle = handle;
    k->ended = 0;
    k->cancelled = 0;
    T().imeWantedByHandle = k->singleByteOnly == 0 ? 1 : 0;
  }
  RefreshImeState(0);
  return 0;
}

int GetKeyInputStatus(int handle) {
  const KeyInputData* k = GetKeyInputData(handle);
  if (k == nullptr) return -1;
  if (k->cancelled != 0) return 2;
  return k->ended != 0 ? 1 : 0;
}

int CopyKeyInputText(char* buffer, int handle) {
  const KeyInputData* k = GetKeyInputData(handle);
  if (k == nullptr || buffer == nullptr) return -1;
  const CharCodeFormat format = GetCharCodeFormat();
  const int needed = Char_ConvertString(k->text, -1, CharFormat_Utf16LE, nullptr, 0, format);
  if (needed <= 0) return -1;
  Char_ConvertString(k->text, -1, CharFormat_Utf16LE, buffer, static_cast<std::size_t>(needed), format);
  return 0;
}

int SetKeyInputText(int handle, const char* text) {
  if (text == nullptr) return -1;
  const CharCodeFormat format = GetCharCodeFormat();
  const int needed = Char_ConvertString(text, -1, format, nullptr, 0, CharFormat_Utf16LE);
  if (needed <= 0) return -1;
  char16_t local[256];
  char16_t* wide = local;
  if (static_cast<std::size_t>(needed) > sizeof local) {
    wide = static_cast<char16_t*>(DXALLOC(static_cast<std::size_t>(needed) + 2));
    if (wide == nullptr) return -1;
  }
  Char_ConvertString(text, -1, format, wide, static_cast<std::size_t>(needed), CharFormat_Utf16LE);
  const int result = SetKeyInputTextWide(wide, handle);
  if (wide != local) DXFREE(wide);
  return result;
}

int SetKeyInputTextWide(const char16_t* text, int handle) {
  KeyInputData* k = GetKeyInputData(handle);
  if (k == nullptr || text == nullptr) return -1;
  int count = 0;
  while (count < k->maxLength && text[count] != 0) ++count;
  // A pair cut in half by the limit is left out whole.
  if (count > 0 && text[count - 1] >= 0xD800 && text[count - 1] <= 0xDBFF) --count;
  std::memcpy(k->text, text, static_cast<std::size_t>(count) * 2);
  k->text[count] = 0;
  k->length = count;
  k->cursor = count;
  ClearSelection(*k);
  k->firstDrawn = std::min(k->firstDrawn, count);
  RestartCursorBlink();
  return 0;
}

int ProcessKeyInputChars() {
  RunImeRestore();
  if (T().activeHandle == -1) return 0;
  KeyInputData* k = GetKeyInputData(T().activeHandle);
  if (k == nullptr) return -1;
  if (k->ended != 0) return 0;
  char16_t units[2];
  while (k->ended == 0) {
    const int count = TakeInputChar(units, 1);
    if (count == 0) break;
    RestartCursorBlink();
    Apply(*k, units, count);
  }
  return 0;
}

// The input method asks for text to convert again: the active handle's
// selection, or its whole text. What it takes leaves the text; the
// converted form comes back later as a result string.
LRESULT HandleReconvertRequest(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  KeyInputData* k = GetKeyInputData(T().activeHandle);
  if (k == nullptr || wParam != IMR_RECONVERTSTRING) {
    WinAPI_DefWindowProc(window, message, wParam, lParam);
    return 0;
  }
  const bool selected = HasSelection(*k);
  const int from = selected ? std::min(k->selectAnchor, k->selectEnd) : 0;
  const int units = selected ? std::max(k->selectAnchor, k->selectEnd) - from : k->length;
  const DWORD needed = static_cast<DWORD>(units) * 2 + 34;
  if (lParam == 0) return static_cast<LRESULT>(needed);
  if (WinAPIData.ImmGetContextFunc == nullptr || WinAPIData.ImmSetCompositionStringWFunc == nullptr) return 0;
  const HIMC context = WinAPIData.ImmGetContextFunc(window);
  if (context == nullptr) return 0;
  auto* request = reinterpret_cast<RECONVERTSTRING*>(lParam);
  // The caller's record must hold the string we put after its header.
  if (request->dwSize < needed) {
    if (WinAPIData.ImmReleaseContextFunc != nullptr) WinAPIData.ImmReleaseContextFunc(window, context);
    return 0;
  }
  auto* text = reinterpret_cast<char16_t*>(reinterpret_cast<std::uint8_t*>(request) + sizeof(RECONVERTSTRING));
  std::memcpy(text, k->text + from, static_cast<std::size_t>(units) * 2);
  text[units] = 0;
  request->dwStrLen = static_cast<DWORD>(units);
  request->dwStrOffset = sizeof(RECONVERTSTRING);
  request->dwTargetStrLen = 0;
  request->dwTargetStrOffset = 0;
  request->dwCompStrOffset = selected ? 0 : static_cast<DWORD>(k->cursor) * 2;
  request->dwCompStrLen = selected ? static_cast<DWORD>(units) : static_cast<DWORD>(k->length);
  WinAPIData.ImmSetCompositionStringWFunc(context, SCS_QUERYRECONVERTSTRING, request, request->dwSize, nullptr, 0);
  if (WinAPIData.ImmSetCompositionStringWFunc(context, SCS_SETRECONVERTSTRING, request, request->dwSize, nullptr,
                                              0) != FALSE) {
    if (!selected) {
      // The part the input method chose, kept inside the text.
      const int start = std::min(static_cast<int>(request->dwCompStrOffset / 2), k->length);
      const int length = std::min(static_cast<int>(std::min<DWORD>(request->dwCompStrLen, INT_MAX)), k->length - start);
      k->selectAnchor = start;
      k->selectEnd = start + length;
      k->cursor = start;
    }
    DeleteSelection(*k);
  }
  if (WinAPIData.ImmReleaseContextFunc != nullptr) WinAPIData.ImmReleaseContextFunc(window, context);
  return 0;
}

}  // namespace GameLib
