// The input character buffer and the input method's state. The window
// procedure stocks typed characters and the codes of editing keys; the
// input method's messages bring its composition, clauses, attributes,
// cursor and candidate list, and its results go into the buffer as well.
#include "DxInputString.h"

#include <cstring>
#include <string>
#include <vector>

#include "DxChar.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "DxSystem.h"
#include "Windows/DxWinAPI.h"
#include "Windows/DxWindow.h"

namespace GameLib {

using namespace standin;

// Shared by the window messages, the text-services sink and the queries below. InitTextInput and
// TextInput_ResetForTests clear it bytewise with memset, so a field with a constructor cannot be
// added, and whatever an owning pointer refers to has to be released before the clear.
TextInputStateRecord TextInputState{};

namespace {

// One place of the ring always stays empty, so equal read and write positions can only mean an
// empty buffer; the ring therefore holds at most kRingLast units.
constexpr int kRingLast = kInputCharBufferPlaces - 1;
// In bytes: 512 UTF-16 units. ReadCompositionString may put its terminator at index 512, so a
// destination read with this limit needs 513 units.
constexpr DWORD kCompositionReadBytes = 1024;
constexpr DWORD kClauseReadBytes = 4096;
constexpr DWORD kAttributeReadBytes = 1024;
constexpr DWORD kLargestCandidateList = 1u << 24;
// The open-status notification lets other messages in for this long.
constexpr std::uint64_t kOpenStatusSettleMs = 2;
// ...but never for more passes than this, so a stopped clock cannot hold it.
constexpr int kOpenStatusMaxPasses = 64;

TextInputStateRecord& T() { return TextInputState; }

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

int NextRingPos(int pos) { return pos == kRingLast ? 0 : pos + 1; }

// The single release point for the candidate block, whether it came from the input method's
// messages or from text services; both allocate it with DXALLOC. Clearing the pointer makes
// repeated calls harmless.
void FreeCandidateList() {
  if (T().candidateList != nullptr) DXFREE(T().candidateList);
  T().candidateList = nullptr;
  T().candidateListSize = 0;
}

// A context obtained here has to be handed to ReleaseMainContext. Null means there is no window,
// no loaded function or no context.
HIMC MainContext() {
  if (WinAPIData.ImmGetContextFunc == nullptr || WindowState.mainWindow == nullptr) return nullptr;
  return WinAPIData.ImmGetContextFunc(WindowState.mainWindow);
}

// Accepts null, so callers can release without a test of their own.
void ReleaseMainContext(HIMC context) {
  if (context != nullptr && WinAPIData.ImmReleaseContextFunc != nullptr)
    WinAPIData.ImmReleaseContextFunc(WindowState.mainWindow, context);
}

// Reads a zero-ended string of the input method into `out` (capacity
// `units` + 1), at most `maxBytes` bytes.
void ReadCompositionString(HIMC context, DWORD part, char16_t* out, DWORD maxBytes) {
  LONG bytes = 0;
  if (WinAPIData.ImmGetCompositionStringWFunc != nullptr)
    bytes = WinAPIData.ImmGetCompositionStringWFunc(context, part, out, maxBytes);
  // The function reports errors as negative values; they become an empty string, as does a missing
  // function.
  if (bytes < 0) bytes = 0;
  // The returned byte count excludes a terminator, so one is added here: 6 bytes are 3 units, and
  // out[3] becomes 0.
  out[static_cast<std::size_t>(bytes) / 2] = 0;
}

void TakeCandidateListFromIme(HIMC context) {
  if (WinAPIData.ImmGetCandidateListWFunc == nullptr) return;
  // A null buffer asks only for the size needed. When that is 0 the list already held is kept;
  // from any other answer on, the old list is gone, even if the new one cannot be taken.
  const DWORD size = WinAPIData.ImmGetCandidateListWFunc(context, 0, nullptr, 0);
  if (size == 0) return;
  FreeCandidateList();
  // A list smaller than its header would be read past its end; one beyond
  // any real candidate list is not copied either.
  if (size < 24 || size > kLargestCandidateList) return;
  auto* copy = static_cast<std::uint8_t*>(DXALLOC(size));
  if (copy == nullptr) {
    // Without the copy there is just no candidate box; typing goes on.
    AddLogFormatUTF16(u"漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )\n",
                      static_cast<int>(size));
    return;
  }
  // The copy stays local until this second call has filled it, so the record never points at a
  // half-read list.
  if (WinAPIData.ImmGetCandidateListWFunc(context, 0, reinterpret_cast<LPCANDIDATELIST>(copy), size) == 0) {
    DXFREE(copy);
    AddLogFormatUTF16(u"漢字変換候補の取得に失敗しました  BufSize:%d\n", static_cast<int>(size));
    return;
  }
  // Ownership passes to the record here; FreeCandidateList releases the block later.
  T().candidateList = copy;
  T().candidateListSize = static_cast<std::int32_t>(size);
}

void HandleComposition(HWND window, LPARAM flags) {
  if (WinAPIData.ImmGetContextFunc == nullptr) return;
  const HIMC context = WinAPIData.ImmGetContextFunc(window);
  if (context == nullptr) return;
  // The flags tell which parts changed. The text has to be read before the cursor, because the
  // cursor position is counted over T().composition.
  if ((flags & GCS_COMPSTR) != 0) ReadCompositionString(context, GCS_COMPSTR, T().composition, kCompositionReadBytes);
  // Confirmed text goes into the character buffer like typed text. The composition is then read
  // again, since confirming may have removed all or part of it, and the candidates for it are
  // dropped.
  if ((flags & GCS_RESULTSTR) != 0) {
    // 2048 bytes are 1024 units, plus one for the terminator.
    char16_t result[1025];
    ReadCompositionString(context, GCS_RESULTSTR, result, 2048);
    // StockInputChar refuses units once the ring is full, so the rest of a long result is dropped.
    for (int i = 0; result[i] != 0; ++i) StockInputChar(result[i]);
    ReadCompositionString(context, GCS_COMPSTR, T().composition, kCompositionReadBytes);
    FreeCandidateList();
  }
  if ((flags & GCS_CURSORPOS) != 0 && WinAPIData.ImmGetCompositionStringWFunc != nullptr) {
    LONG units = WinAPIData.ImmGetCompositionStringWFunc(context, GCS_CURSORPOS, nullptr, 0);
    if (units < 0) units = 0;
    // The input method counts UTF-16 units, the record counts characters. With a surrogate pair
    // followed by one letter, a cursor at unit 3 becomes character 2.
    const int cursor = CountCharsBefore(T().composition, static_cast<int>(units));
    // A moved cursor makes the held candidates stale, so they go; an unchanged position keeps
    // them.
    if (cursor != T().compCursor) FreeCandidateList();
    T().compCursor = cursor;
  }
  if ((flags & GCS_COMPCLAUSE) != 0 && WinAPIData.ImmGetCompositionStringWFunc != nullptr) {
    const LONG bytes = WinAPIData.ImmGetCompositionStringWFunc(context, GCS_COMPCLAUSE, T().clauses, kClauseReadBytes);
    // Clause boundaries are 32-bit offsets into the composition, so 12 bytes give 3 entries, the
    // boundaries of two clauses. An error or an empty answer gives 0.
    T().clauseCount = bytes > 0 ? static_cast<std::int32_t>(bytes / 4) : 0;
  }
  if ((flags & GCS_COMPATTR) != 0 && WinAPIData.ImmGetCompositionStringWFunc != nullptr) {
    const LONG bytes =
        WinAPIData.ImmGetCompositionStringWFunc(context, GCS_COMPATTR, T().attributes, kAttributeReadBytes);
    // Attributes take one byte per composition unit, so the byte count is the entry count.
    T().attributeCount = bytes > 0 ? static_cast<std::int32_t>(bytes) : 0;
  }
  ReleaseMainContext(context);
}

LRESULT HandleNotify(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (wParam) {
    case IMN_CHANGECANDIDATE:
    case IMN_OPENCANDIDATE:
    case IMN_SETCANDIDATEPOS: {
      // With text services the UI element sink reads the list.
      if (T().threadManager != nullptr || WinAPIData.ImmGetContextFunc == nullptr) return 0;
      const HIMC context = WinAPIData.ImmGetContextFunc(window);
      if (context == nullptr) return 0;
      TakeCandidateListFromIme(context);
      ReleaseMainContext(context);
      return 0;
    }
    case IMN_CLOSECANDIDATE:
      FreeCandidateList();
      return 0;
    case IMN_SETOPENSTATUS: {
      // ProcessWindowMessages below can deliver this same notification again while it is being
      // handled. The flag turns the nested one away; otherwise the handler would re-enter itself
      // and pump messages inside the pump.
      if (T().inOpenStatus != 0) return 0;
      T().inOpenStatus = 1;
      WinAPI_DefWindowProc(window, message, wParam, lParam);
      // Let the input method's own follow-up messages arrive before asking.
      const std::uint64_t start = GetPerfCount();
      const std::uint64_t settle = MilliSecondsToPerfCount(kOpenStatusSettleMs);
      // Ends when the pump reports nonzero, when the settling time has passed, or at the pass
      // limit. Each exit still reaches the query and the reset of inOpenStatus below, without
      // which later notifications would be ignored.
      for (int pass = 0; pass < kOpenStatusMaxPasses; ++pass) {
        if (ProcessWindowMessages() != 0) break;
        if (GetPerfCount() - start >= settle) break;
      }
      HIMC context = nullptr;
      if (WinAPIData.ImmGetContextFunc != nullptr) context = WinAPIData.ImmGetContextFunc(window);
      // Counts as open only when a context exists and the query says so; a missing function or
      // context gives 0.
      T().imeOpen = context != nullptr && WinAPIData.ImmGetOpenStatusFunc != nullptr &&
                            WinAPIData.ImmGetOpenStatusFunc(context) != FALSE
                        ? 1
                        : 0;
      ReleaseMainContext(context);
      T().inOpenStatus = 0;
      return 0;
    }
    default:
      return WinAPI_DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace

// ---- Character buffer -------------------------------------------------------------------

int IsInputCharBufferFull() {
  const int read = T().readPos;
  const int write = T().writePos;
  // Full when one more step of the write position would land on the read position: read 5 with
  // write 4, or, across the wrap, read 0 with write kRingLast.
  return write + 1 == read || (read == 0 && write == kRingLast) ? 1 : 0;
}

int StockInputChar(char16_t unit) {
  // A full buffer keeps its older contents; the new unit is refused with -1.
  if (IsInputCharBufferFull() != 0) return -1;
  T().ring[T().writePos] = unit;
  T().writePos = NextRingPos(T().writePos);
  return 0;
}

int TakeInputChar(char16_t* units, int consume) {
  // Returns the number of units in the next character, 1 or 2, or 0 when none is complete. `units`
  // may be null, otherwise it needs room for two; no terminator is written.
  int pos = T().readPos;
  if (pos == T().writePos) return 0;
  const char16_t first = T().ring[pos];
  pos = NextRingPos(pos);
  int count = 1;
  char16_t second = 0;
  if (IsHighSurrogate(first)) {
    // The second half has not arrived yet: the character waits.
    if (pos == T().writePos) return 0;
    second = T().ring[pos];
    pos = NextRingPos(pos);
    count = 2;
  }
  if (units != nullptr) {
    units[0] = first;
    if (count == 2) units[1] = second;
  }
  // The read position moves only here, so a peek or a pair still waiting for its second half
  // leaves the buffer as it was.
  if (consume != 0) T().readPos = pos;
  return count;
}

int ClearInputCharBuffer() {
  // Window messages keep being handled while the buffer empties, so that
  // characters already on their way are discarded too.
  const bool pump = WindowState.mainWindow != nullptr;
  char16_t units[2];
  for (;;) {
    if (pump && ProcessWindowMessages() != 0) break;
    const int taken = TakeInputChar(units, 1);
    // Stops at an empty buffer, at a waiting first half or at a zero unit. Whatever is still
    // stored then is discarded by resetting both positions below.
    if (taken == 0 || units[0] == 0) break;
  }
  T().readPos = 0;
  T().writePos = 0;
  T().stagingBytes = 0;
  // An unfinished composition is discarded as well, but only while the input method is attached
  // and open. The local text is emptied and the input method is told to cancel its own.
  if (WindowState.mainWindow != nullptr && T().imeState == 1 && T().imeOpen == 1) {
    const HIMC context = MainContext();
    if (context != nullptr) {
      T().composition[0] = 0;
      if (WinAPIData.ImmNotifyIMEFunc != nullptr)
        WinAPIData.ImmNotifyIMEFunc(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
      ReleaseMainContext(context);
    }
  }
  return 0;
}

// ---- Input method state -------------------------------------------------------------------

int SetImeUseFlag(int flag) {
  T().imeUseFlag = flag;
  RefreshImeState(0);
  return 0;
}

void RefreshImeState(int force) {
  // The input method is wanted when either the program's flag or the handle side asks for it.
  const int wanted = T().imeUseFlag != 0 || T().imeWantedByHandle != 0 ? 1 : 0;
  // Nothing is done when the state already matches; `force` repeats the calls regardless.
  if (wanted == T().imeState && force == 0) return;
  const HWND window = WindowState.mainWindow;
  if (WinAPIData.WINNLSEnableIMEFunc != nullptr) WinAPIData.WINNLSEnableIMEFunc(window, wanted);
  T().imeState = wanted;
  if (WinAPIData.ImmAssociateContextFunc != nullptr) {
    if (wanted == 0) {
      // Detaching returns the context the window had, which is needed to attach it again later.
      // Detaching twice returns null the second time, and that must not overwrite the saved
      // context.
      const HIMC previous = WinAPIData.ImmAssociateContextFunc(window, nullptr);
      if (previous != nullptr) T().savedContext = previous;
    } else if (T().savedContext != nullptr) {
      WinAPIData.ImmAssociateContextFunc(window, T().savedContext);
    }
  }
  // With the input method off, no candidate list may remain to be shown.
  if (T().imeState == 0) FreeCandidateList();
}

int IsImeComposing() { return T().composing; }
int IsImeOpen() { return T().imeOpen; }
int GetImeUseFlag() { return T().imeUseFlag; }
int IsImeAssociatedAndOpen() { return T().imeState == 1 && T().imeOpen == 1 ? 1 : 0; }

int RestartImeRestore() {
  // Only arms the restore; RunImeRestore carries it out.
  T().restoreStep = 1;
  return 0;
}

// The input method loses its composition when the window is deactivated;
// this puts it back: cancel while keeping the text, close, open, and set it again.
void RunImeRestore() {
  if (T().restoreStep == 0) return;
  // Without the input method's functions the request is dropped instead of staying pending.
  if (WinAPIData.ImmGetContextFunc == nullptr) {
    T().restoreStep = 0;
    return;
  }
  // All steps, 1 to 4, run within one call. Each pass fetches and releases its own context, and
  // the step advances even when there is none, so the loop ends after at most four passes.
  while (T().restoreStep != 0) {
    const HIMC context = MainContext();
    switch (T().restoreStep) {
      case 1:
        T().composition[0] = 0;
        T().savedComposition[0] = 0;
        if (context != nullptr) {
          // The text has to be copied before the cancel below, which empties the input method's
          // composition.
          ReadCompositionString(context, GCS_COMPSTR, T().savedComposition, kCompositionReadBytes);
          if (WinAPIData.ImmNotifyIMEFunc != nullptr)
            WinAPIData.ImmNotifyIMEFunc(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
        }
        T().restoreStep = 2;
        break;
      case 2:
      case 3:
        // Step 2 closes the input method and step 3 opens it again; the increment below leads from
        // 3 to the final step.
        if (context != nullptr && WinAPIData.ImmSetOpenStatusFunc != nullptr)
          WinAPIData.ImmSetOpenStatusFunc(context, T().restoreStep == 2 ? FALSE : TRUE);
        ++T().restoreStep;
        break;
      default: {
        if (context != nullptr) {
          if (WinAPIData.ImmSetOpenStatusFunc != nullptr) WinAPIData.ImmSetOpenStatusFunc(context, TRUE);
          const auto units = std::char_traits<char16_t>::length(T().savedComposition);
          // The length is in bytes and includes the terminator: 3 units give (3 + 1) * 2 = 8. An
          // empty text passes 0.
          if (WinAPIData.ImmSetCompositionStringWFunc != nullptr)
            WinAPIData.ImmSetCompositionStringWFunc(context, SCS_SETSTR, T().savedComposition,
                                                    units > 0 ? static_cast<DWORD>((units + 1) * 2) : 0, nullptr, 0);
        }
        T().restoreStep = 0;
        break;
      }
    }
    ReleaseMainContext(context);
  }
}

LRESULT HandleImeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Any input-method message shows the cursor at once and restarts its blinking.
  RestartCursorBlink();
  switch (message) {
    case WM_IME_STARTCOMPOSITION:
      // Handled here, so the system opens no composition window of its own.
      T().compCursor = 0;
      T().composing = 1;
      return 0;
    case WM_IME_ENDCOMPOSITION:
      // Confirmed text is already in the character buffer through HandleComposition, so clearing
      // the composition here loses none of it.
      T().composition[0] = 0;
      T().composing = 0;
      return 0;
    case WM_IME_COMPOSITION:
      HandleComposition(window, lParam);
      return 0;
    case WM_IME_SETCONTEXT:
      // No part of the system's input-method windows is shown.
      return WinAPI_DefWindowProc(window, message, wParam, 0);
    case WM_IME_NOTIFY:
      return HandleNotify(window, message, wParam, lParam);
    case WM_IME_REQUEST:
      return HandleReconvertRequest(window, message, wParam, lParam);
    default:
      return 0;
  }
}

// ---- Text helpers ---------------------------------------------------------------------------

bool IsCursorKeyCode(char16_t unit) {
  switch (unit) {
    case kCodeDelete: case kCodeLeft: case kCodeRight: case kCodeUp: case kCodeDown:
    case kCodeHome: case kCodeEnd: case kCodePageUp: case kCodePageDown:
      return true;
    default:
      return false;
  }
}

int CountCharsBefore(const char16_t* text, int units) {
  // A surrogate pair counts as one character, and so does a pair cut by `units`: with units = 1 on
  // a pair, the first half alone gives 1. A terminator ends the count early.
  int chars = 0;
  for (int i = 0; i < units && text[i] != 0; ++i) {
    if (IsHighSurrogate(text[i]) && i + 1 < units && IsLowSurrogate(text[i + 1])) ++i;
    ++chars;
  }
  return chars;
}

int ClassifyTextUnit(const char16_t* text, int index) {
  if (index < 0) return -1;
  // Walks up to `index` from the start so that nothing past the terminator is read; an index on or
  // beyond the terminator gives -1.
  for (int i = 0; i <= index; ++i)
    if (text[i] == 0) return -1;
  // The text reaches at least one unit past `index` unless that unit ends it.
  return ClassifyTextUnitIn(text, text[index + 1] != 0 ? index + 2 : index + 1, index);
}

int ClassifyTextUnitIn(const char16_t* text, int length, int index) {
  // Gives 1 for the first half of a surrogate pair, 2 for the second, 0 for any other unit
  // including an unpaired half, and -1 outside the text. A pair followed by a letter gives 1, 2,
  // 0.
  if (index < 0 || index >= length) return -1;
  const char16_t unit = text[index];
  if (IsHighSurrogate(unit) && index + 1 < length && IsLowSurrogate(text[index + 1])) return 1;
  if (IsLowSurrogate(unit) && index > 0 && IsHighSurrogate(text[index - 1])) return 2;
  return 0;
}

void RestartCursorBlink() {
  T().blinkStart = static_cast<std::uint32_t>(GetMilliSecondCount());
  T().cursorVisible = 1;
}

// ---- Start and end --------------------------------------------------------------------------

// ---- Text services ----------------------------------------------------------------------

namespace {

void ReleaseTextServices() {
  // The order matters: the sink is withdrawn while the thread manager still exists, then the
  // manager is deactivated and released, and last the sink reference held here is given up.
  // Nulling both pointers makes a second call harmless.
  if (T().threadManager != nullptr) {
    if (T().uiElementSink != nullptr) {
      ITfSource* source = nullptr;
      if (T().threadManager->QueryInterface(IID_ITfSource, reinterpret_cast<void**>(&source)) == S_OK &&
          source != nullptr) {
        source->UnadviseSink(T().uiSinkCookie);
        source->Release();
      }
    }
    T().threadManager->Deactivate();
    T().threadManager->Release();
  }
  if (T().uiElementSink != nullptr) T().uiElementSink->Release();
  T().threadManager = nullptr;
  T().uiElementSink = nullptr;
  T().uiElementsBegun = 0;
}

// Activates the thread manager for UI elements and advises the sink; any
// failure leaves neither, and the input method's messages supply the list.
void SetUpTextServices() {
  ITfThreadMgrEx* manager = nullptr;
  if (WinAPIData.CoCreateInstanceFunc == nullptr ||
      WinAPIData.CoCreateInstanceFunc(CLSID_TF_ThreadMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ITfThreadMgrEx,
                                      reinterpret_cast<void**>(&manager)) != S_OK ||
      manager == nullptr)
    return;
  // Stored before the activation because the sink's callbacks reach their elements through this
  // pointer. It also makes HandleNotify leave the candidate list to the sink.
  T().threadManager = manager;
  TfClientId client = 0;
  bool ok = manager->ActivateEx(&client, TF_TMAE_UIELEMENTENABLEDONLY) == S_OK;
  if (ok) {
    T().uiElementSink = new DX_UIElementSink();
    ITfSource* source = nullptr;
    ok = manager->QueryInterface(IID_ITfSource, reinterpret_cast<void**>(&source)) == S_OK && source != nullptr;
    if (ok) {
      DWORD cookie = TF_INVALID_COOKIE;
      ok = source->AdviseSink(IID_ITfUIElementSink, T().uiElementSink, &cookie) == S_OK;
      // ReleaseTextServices needs the cookie to withdraw the sink.
      T().uiSinkCookie = cookie;
      source->Release();
    }
  }
  // With threadManager back at null, HandleNotify reads candidate lists from the input method
  // again.
  if (!ok) {
    if (T().uiElementSink != nullptr) T().uiElementSink->Release();
    T().uiElementSink = nullptr;
    manager->Release();
    T().threadManager = nullptr;
  }
}

// The element `id` of the thread manager, or null.
ITfUIElement* FindUIElement(DWORD id) {
  // The element returned carries a reference that the caller has to release.
  if (T().threadManager == nullptr) return nullptr;
  ITfUIElementMgr* elements = nullptr;
  if (T().threadManager->QueryInterface(IID_ITfUIElementMgr, reinterpret_cast<void**>(&elements)) != S_OK ||
      elements == nullptr)
    return nullptr;
  ITfUIElement* element = nullptr;
  if (elements->GetUIElement(id, &element) != S_OK) element = nullptr;
  elements->Release();
  return element;
}

ITfCandidateListUIElement* AsCandidateList(ITfUIElement* element) {
  // Null for elements that are not candidate lists. Otherwise the result holds its own reference,
  // to be released in addition to the element's.
  ITfCandidateListUIElement* list = nullptr;
  if (element->QueryInterface(IID_ITfCandidateListUIElement, reinterpret_cast<void**>(&list)) != S_OK) return nullptr;
  return list;
}

}  // namespace

HRESULT DX_UIElementSink::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_INVALIDARG;
  if (iid == IID_IUnknown || iid == IID_ITfUIElementSink) {
    *object = static_cast<ITfUIElementSink*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG DX_UIElementSink::AddRef() { return ++references_; }

ULONG DX_UIElementSink::Release() {
  // The count is copied first because the member no longer exists after the delete.
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT DX_UIElementSink::BeginUIElement(DWORD id, BOOL* show) {
  ITfUIElement* element = FindUIElement(id);
  if (element == nullptr) return E_INVALIDARG;
  if (show != nullptr) *show = FALSE;  // the library draws the list itself
  if (ITfCandidateListUIElement* list = AsCandidateList(element)) {
    // Only candidate lists are counted, which lets EndUIElement tell when the last one closes.
    ++T().uiElementsBegun;
    CopyCandidateListFromElement(list);
    list->Release();
  }
  element->Release();
  return S_OK;
}

HRESULT DX_UIElementSink::UpdateUIElement(DWORD id) {
  ITfUIElement* element = FindUIElement(id);
  if (element == nullptr) return E_INVALIDARG;
  if (ITfCandidateListUIElement* list = AsCandidateList(element)) {
    CopyCandidateListFromElement(list);
    list->Release();
  }
  element->Release();
  return S_OK;
}

HRESULT DX_UIElementSink::EndUIElement(DWORD id) {
  ITfUIElement* element = FindUIElement(id);
  if (element == nullptr) return E_INVALIDARG;
  if (ITfCandidateListUIElement* list = AsCandidateList(element)) {
    // With two lists begun, the first end goes from 2 to 1 and keeps the block, the second reaches
    // 0 and frees it. The count is set back to 0 so that an unmatched end cannot leave it
    // negative.
    if (--T().uiElementsBegun <= 0) {
      T().uiElementsBegun = 0;
      FreeCandidateList();
    }
    list->Release();
  }
  element->Release();
  return S_OK;
}

void CopyCandidateListFromElement(ITfCandidateListUIElement* element) {
  // Builds a block laid out like the CANDIDATELIST that TakeCandidateListFromIme stores, so a
  // reader can treat both sources alike. If the allocation fails, no list remains.
  FreeCandidateList();
  UINT selection = 0;
  UINT count = 0;
  // A list that is empty or cannot be queried becomes a header with count 0, not an error.
  if (element->GetSelection(&selection) != S_OK || element->GetCount(&count) != S_OK || count == 0) {
    count = 0;
    selection = 0;
  }
  // The header, the offset table, then each text with its terminator (one
  // unit for a text that cannot be read).
  std::vector<BSTR> texts(count, nullptr);
  // For two texts of 2 and 1 units: 24 + 8 for header and table, then 6 and 4 bytes, 42 in all.
  // Summing in 64 bits keeps the limit check below meaningful.
  std::uint64_t size = 24 + 4ull * count;
  for (UINT i = 0; i < count; ++i) {
    if (element->GetString(i, &texts[i]) != S_OK) texts[i] = nullptr;
    size += 2ull * ((texts[i] != nullptr ? std::char_traits<char16_t>::length(texts[i]) : 0) + 1);
  }
  // The size must fit the signed 32-bit candidateListSize; a larger one is handled like a failed
  // allocation.
  auto* block = size <= 0x7FFFFFFF ? static_cast<std::uint8_t*>(DXALLOC(size)) : nullptr;
  if (block == nullptr) {
    AddLogFormatUTF16(u"漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )",
                      static_cast<int>(size));
  } else {
    // The zero fill supplies the terminator of each text and the header fields not set below.
    std::memset(block, 0, size);
    const auto put32 = [block](std::size_t at, std::uint32_t v) { std::memcpy(block + at, &v, 4); };
    // Offsets 8 and 12 are the count and the selected index in the CANDIDATELIST header.
    put32(8, count);
    put32(12, selection);
    std::size_t at = 24 + 4 * static_cast<std::size_t>(count);
    for (UINT i = 0; i < count; ++i) {
      // Offsets are measured from the start of the block; in the example of 42 bytes they are 32
      // and 38.
      put32(24 + 4 * static_cast<std::size_t>(i), static_cast<std::uint32_t>(at));
      const std::size_t units = texts[i] != nullptr ? std::char_traits<char16_t>::length(texts[i]) : 0;
      if (units > 0) std::memcpy(block + at, texts[i], units * 2);
      at += (units + 1) * 2;
    }
    T().candidateList = block;
    T().candidateListSize = static_cast<std::int32_t>(size);
  }
  // GetString hands its strings to the caller, so they are freed whether or not the block could be
  // built.
  for (BSTR text : texts)
    if (text != nullptr) SysFreeString(text);
}

int InitTextInput() {
  AddLogTextUTF16(u"文字コードバッファの初期化を行います... ");
  // Text services, key table and candidate list are released before the memset, which would
  // otherwise wipe the only pointers to them.
  ReleaseTextServices();
  // These three survive a repeated start: the window keeps its input-method association, and
  // without the saved context a detached input method could not be attached again.
  const int imeState = T().imeState;
  const int useFlag = T().imeUseFlag;
  const HIMC saved = T().savedContext;
  KeyInput_ReleaseTable();
  FreeCandidateList();
  std::memset(&T(), 0, sizeof(TextInputStateRecord));
  T().imeState = imeState;
  T().imeUseFlag = useFlag;
  T().savedContext = saved;
  // While the input method is off, the window must have no context; the one it had is saved for
  // RefreshImeState to put back.
  if (T().imeState == 0 && WinAPIData.ImmAssociateContextFunc != nullptr && WindowState.mainWindow != nullptr) {
    const HIMC previous = WinAPIData.ImmAssociateContextFunc(WindowState.mainWindow, nullptr);
    if (previous != nullptr) T().savedContext = previous;
  }
  // Colours start unset: each is drawn in its default until the program sets it.
  T().activeHandle = -1;
  T().fontHandle = -1;
  T().cursorVisible = 1;
  // Below this version value the thread manager stays null and candidate lists come through
  // HandleNotify.
  if (WindowState.windowsVersion >= 265) SetUpTextServices();
  AddLogTextUTF16(u"完了しました\n");
  return 0;
}

int EndTextInput() {
  // Only text services and the candidate list are given up; the saved context and the input-method
  // flags stay for a later InitTextInput.
  ReleaseTextServices();
  FreeCandidateList();
  return 0;
}

void TextInput_ResetForTests() {
  // Same release order as InitTextInput, but here the input-method state, the use flag and the
  // saved context are cleared too.
  ReleaseTextServices();
  KeyInput_ReleaseTable();
  FreeCandidateList();
  std::memset(&T(), 0, sizeof(TextInputStateRecord));
  T().activeHandle = -1;
  T().fontHandle = -1;
  T().cursorVisible = 1;
}

}  // namespace GameLib
