// The clipboard: Unicode text only, kept by the host (SDL's clipboard, or a
// string in memory on the headless host). The calls keep the Windows
// protocol: one thread holds the clipboard open at a time; data is set and
// read only while it is open; a block given to SetClipboardData belongs to
// the clipboard from then on, and the block GetClipboardData returns is the
// clipboard's, valid until the clipboard changes.
#include <mutex>
#include <optional>
#include <string>

#include "Host/Api/Host.h"
#include "Window/WindowManager.h"
#include "standin/kernel32.h"
#include "standin/user32.h"

namespace standin {

namespace {

struct ClipboardState {
  std::mutex mutex;
  bool open = false;
  DWORD ownerThread = 0;
  HGLOBAL setBlock = nullptr;   // the last block given to SetClipboardData
  HGLOBAL readBlock = nullptr;  // the last block handed out by GetClipboardData
  // Empty Unicode text was set and nothing has replaced it. A host keeps no
  // difference between an empty text and none (SDL's clipboard reports no
  // text for ""), so this side remembers it: the text is there, 0 units long.
  bool emptyTextHeld = false;
};

ClipboardState& S() {
  static ClipboardState state;
  return state;
}

// Caller holds the mutex.
bool OpenByThisThread(const ClipboardState& state) { return state.open && state.ownerThread == GetCurrentThreadId(); }

void Release(HGLOBAL& block) {
  if (block != nullptr) GlobalFree(block);
  block = nullptr;
}

// Caller holds the mutex. The clipboard's Unicode text: the host's, or the
// empty text this program set while the host shows none.
std::optional<std::u16string> HeldText(const ClipboardState& state) {
  std::optional<std::u16string> text = host::CurrentHost().GetClipboardText();
  if (text.has_value() && !text->empty()) return text;
  if (state.emptyTextHeld) return std::u16string();
  return std::nullopt;
}

// The UTF-16 text of a block: up to its first zero unit or its end.
std::u16string BlockText(HGLOBAL block) {
  const SIZE_T bytes = GlobalSize(block);
  const auto* units = static_cast<const char16_t*>(GlobalLock(block));
  std::u16string text;
  if (units == nullptr) return text;
  const SIZE_T count = bytes / sizeof(char16_t);
  for (SIZE_T i = 0; i < count && units[i] != 0; ++i) text.push_back(units[i]);
  GlobalUnlock(block);
  return text;
}

}  // namespace

BOOL WINAPI OpenClipboard(HWND) {
  ClipboardState& state = S();
  std::lock_guard lock(state.mutex);
  if (state.open && state.ownerThread != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  state.open = true;
  state.ownerThread = GetCurrentThreadId();
  return TRUE;
}

BOOL WINAPI CloseClipboard() {
  ClipboardState& state = S();
  std::lock_guard lock(state.mutex);
  if (!OpenByThisThread(state)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return FALSE;
  }
  state.open = false;
  state.ownerThread = 0;
  return TRUE;
}

BOOL WINAPI EmptyClipboard() {
  ClipboardState& state = S();
  std::lock_guard lock(state.mutex);
  if (!OpenByThisThread(state)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return FALSE;
  }
  Release(state.setBlock);
  Release(state.readBlock);
  state.emptyTextHeld = false;
  host::CurrentHost().SetClipboardText(u"");
  return TRUE;
}

HANDLE WINAPI SetClipboardData(UINT format, HANDLE memory) {
  ClipboardState& state = S();
  std::lock_guard lock(state.mutex);
  if (!OpenByThisThread(state)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  if (format != CF_UNICODETEXT || memory == nullptr || GlobalSize(memory) == 0) {
    SetLastError(format != CF_UNICODETEXT ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const std::u16string text = BlockText(memory);
  if (!host::CurrentHost().SetClipboardText(text)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  Release(state.setBlock);
  Release(state.readBlock);
  state.setBlock = memory;
  state.emptyTextHeld = text.empty();
  return memory;
}

HANDLE WINAPI GetClipboardData(UINT format) {
  ClipboardState& state = S();
  std::lock_guard lock(state.mutex);
  if (!OpenByThisThread(state)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  const std::optional<std::u16string> text = format == CF_UNICODETEXT ? HeldText(state) : std::nullopt;
  if (!text.has_value()) {
    SetLastError(ERROR_SUCCESS);
    return nullptr;
  }
  const SIZE_T bytes = (text->size() + 1) * sizeof(char16_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (block == nullptr) return nullptr;
  auto* units = static_cast<char16_t*>(GlobalLock(block));
  text->copy(units, text->size());
  units[text->size()] = 0;
  GlobalUnlock(block);
  Release(state.readBlock);
  state.readBlock = block;
  return block;
}

BOOL WINAPI IsClipboardFormatAvailable(UINT format) {
  if (format != CF_UNICODETEXT) return FALSE;
  ClipboardState& state = S();
  std::lock_guard lock(state.mutex);
  return HeldText(state).has_value() ? TRUE : FALSE;
}

namespace window {

void ResetClipboardState() {
  ClipboardState& state = S();
  std::lock_guard lock(state.mutex);
  state.open = false;
  state.ownerThread = 0;
  Release(state.setBlock);
  Release(state.readBlock);
  state.emptyTextHeld = false;
}

}  // namespace window

}  // namespace standin
