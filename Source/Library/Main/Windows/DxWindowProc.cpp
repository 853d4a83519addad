// The main window's window procedure: activity, closing, geometry, typed
// characters and control keys for the text input, the wheel and touch for
// the input layer, painting and the mouse cursor.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "DxGraphics.h"
#include "DxGraphicsDispatch.h"
#include "DxInput.h"
#include "DxInputString.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "DxMovie.h"
#include "DxNetwork.h"
#include "DxSound.h"
#include "DxSystem.h"
#include "Windows/DxGraphicsD3D11.h"
#include "Windows/DxWinAPI.h"
#include "Windows/DxWindow.h"
#include "Windows/DxWindowFeatures.h"

namespace GameLib {

namespace {

using namespace standin;

constexpr UINT kMciNotify = 0x3B9;
constexpr LRESULT kHitMenu = 5;
// Characters typed again within this time are taken for a repeat that the
// system delivered twice (Windows 10 and later).
constexpr int kCharRepeatMs = 40;
// Compared with WindowState.windowsVersion. From this value on, the key handlers ask the input
// method first and drop quick repeats; below it, neither check runs.
constexpr int kWindows10 = 268;

bool IsHardwareRenderer() { return Graphics_IsDeviceDrawing() != 0; }

// ShowCursor moves a counter by one and returns the new value, and the cursor is drawn while the
// counter is zero or more. One call may therefore not be enough: from 1 the loop runs through 0 to
// -1. Its condition makes at least one call, so an already hidden cursor is counted down once
// more.
void HideCursorFully() {
  if (WinAPIData.ShowCursorFunc == nullptr) return;
  while (WinAPIData.ShowCursorFunc(FALSE) >= 0) {
  }
}

// Counterpart of HideCursorFully, which undoes however many hides came before: from -3 it takes
// three calls to reach 0.
void ShowCursorFully() {
  if (WinAPIData.ShowCursorFunc == nullptr) return;
  while (WinAPIData.ShowCursorFunc(TRUE) < 0) {
  }
}

// The cursor rule of mouse messages: hidden over the client area (or
// anywhere in full-screen mode) while the applied state is hidden.
void ApplyCursorRule() {
  // cursorApplied is the state SetMouseCursorVisible last put in force, not the caller's wish in
  // cursorVisible, so a shown menu keeps the cursor visible here too.
  if (WindowState.cursorApplied == 0 && (WindowState.windowMode == 0 || IsMouseInClientArea() == 1)) {
    if (WinAPIData.SetCursorFunc != nullptr) WinAPIData.SetCursorFunc(nullptr);
    HideCursorFully();
  } else {
    ShowCursorFully();
  }
}

// HandleWindowActivation pairs this with ResumeEverything. In exclusive full screen it pauses
// whatever runInBackground says; in the other modes runInBackground skips both calls.
void PauseEverything() {
  PauseMoviesForDeactivation();
  SetAllSoundHandlesPaused(1);
  SetAllSoftSoundPlayersPaused(1);
}

void ResumeEverything() {
  ResumeMoviesAfterActivation();
  SetAllSoundHandlesPaused(0);
  SetAllSoftSoundPlayersPaused(0);
}

// Control keys that the character buffer takes as codes of their own.
std::uint32_t ControlCodeOfKey(WPARAM key) {
  // These keys bring no WM_CHAR, so HandleKeyDown has to supply their codes. The codes lie below
  // 0x20 and so cannot be mistaken for printable characters. Zero means the key has no code and is
  // ignored.
  switch (key) {
    case VK_DELETE: return 0x10;
    case VK_LEFT: return 0x1D;
    case VK_RIGHT: return 0x1C;
    case VK_UP: return 0x1E;
    case VK_DOWN: return 0x1F;
    case VK_HOME: return 0x1A;
    case VK_END: return 0x19;
    case VK_PRIOR: return 0x17;
    case VK_NEXT: return 0x15;
    default: return 0;
  }
}

void HandleKeyDown(WPARAM key) {
  if (IsInputCharBufferFull() != 0) return;
  const bool recent = WindowState.windowsVersion >= kWindows10;
  // During a composition these keys belong to the input method, which moves its own caret with
  // them.
  if (recent && IsImeComposing() != 0) return;
  const std::uint32_t code = ControlCodeOfKey(key);
  if (code == 0) return;
  const int now = GetMilliSecondCount();
  // The time is kept for accepted keys, not for dropped ones, so a held key still gets through:
  // with the same code at 0, 30 and 60 ms, the one at 30 is dropped and the one at 60 is stored.
  // HandleChar shares the two fields, so another character in between lets the key pass at once.
  if (recent && code == WindowState.lastCharCode && MilliSecondsBetween(WindowState.lastCharTime, now) <= kCharRepeatMs)
    return;
  StockInputChar(static_cast<char16_t>(code));
  WindowState.lastCharTime = now;
  WindowState.lastCharCode = code;
}

// Control characters that HandleChar may store as typed. Of the codes ControlCodeOfKey gives out,
// 0x10 alone is in this list; a typed 0x1D, for example, is dropped and cannot pass for the left
// arrow.
bool IsStoredControlChar(std::uint32_t c) {
  switch (c) {
    case 0x01: case 0x03: case 0x08: case 0x09: case 0x0D: case 0x10: case 0x16: case 0x18: case 0x1B:
      return true;
    default:
      return false;
  }
}

void HandleChar(WPARAM wParam) {
  // The message carries one UTF-16 unit, so a character outside the basic plane arrives as two
  // messages and is stored as two units.
  const auto c = static_cast<std::uint32_t>(wParam & 0xFFFF);
  const int now = GetMilliSecondCount();
  if (WindowState.windowsVersion >= kWindows10) {
    if (IsImeComposing() != 0) return;
    if (c >= 0x20 && IsImeOpen() != 0) return;  // it comes through the input method
    if (c == WindowState.lastCharCode && MilliSecondsBetween(WindowState.lastCharTime, now) < kCharRepeatMs) return;
  }
  // Noted even if the character is then not stored, because the repeat check compares what was
  // typed, not what was kept.
  WindowState.lastCharTime = now;
  WindowState.lastCharCode = c;
  // Ctrl+Enter types a line feed; it is stored as a carriage return so that readers of the buffer
  // see one kind of line end.
  if (c == 0x0A) {
    StockInputChar(0x0D);
  } else if (c >= 0x20 || IsStoredControlChar(c)) {
    StockInputChar(static_cast<char16_t>(c));
  }
}

void AccumulateWheel(std::int32_t& accumulator, WPARAM wParam) {
  // The high word is signed: 0xFF88 has to become -120, not 65416, or turns towards the user would
  // count as large turns away.
  const int delta = static_cast<SHORT>(HIWORD(wParam));
  // A turn the other way starts the count afresh.
  if ((delta < 0 && accumulator > 0) || (delta > 0 && accumulator < 0)) {
    // With 240 gathered and a turn of -120, the result is -120 rather than 120, so the new
    // direction takes effect at once.
    accumulator = delta;
  } else {
    accumulator += delta;
  }
}

// Turns one WM_TOUCH message into a TouchInputRecord for the input layer. The contacts are read
// into a stack buffer, or into heap memory when there are more than kTouchPointMax. If that
// allocation or the read fails, nothing is stored, but the handle is still closed.
void HandleTouch(WPARAM wParam, LPARAM lParam) {
  if (WinAPIData.GetTouchInputInfoFunc == nullptr) return;
  HTOUCHINPUT handle = reinterpret_cast<HTOUCHINPUT>(lParam);
  const UINT count = LOWORD(wParam);
  TOUCHINPUT stackBuffer[kTouchPointMax];
  TOUCHINPUT* buffer = stackBuffer;
  void* heap = nullptr;
  if (count > kTouchPointMax) {
    heap = DXALLOC(static_cast<std::size_t>(count) * sizeof(TOUCHINPUT));
    buffer = static_cast<TOUCHINPUT*>(heap);
  }
  if (buffer != nullptr && count > 0 &&
      WinAPIData.GetTouchInputInfoFunc(handle, count, buffer, static_cast<int>(sizeof(TOUCHINPUT)))) {
    TouchInputRecord record{};
    // dwTime is in milliseconds; the record keeps microseconds. The product is formed in 64 bits,
    // since the factor 1000 would soon overflow 32.
    record.time = static_cast<std::uint64_t>(buffer[0].dwTime) * 1000;
    // The limit applies to the contacts taken, not to those looked at, so lifted ones in the list
    // do not use up places.
    for (UINT i = 0; i < count && record.pointCount < kTouchPointMax; ++i) {
      // A lifted finger is left out of the record. When the last finger leaves, a record with no
      // points is stored, and that is how the input layer learns of it.
      if ((buffer[i].dwFlags & TOUCHEVENTF_UP) != 0) continue;
      TouchPoint& point = record.points[record.pointCount++];
      point.device = 0;
      point.id = buffer[i].dwID;
      // Touch positions are in hundredths of a screen pixel, so 12345 is pixel 123. The conversion
      // relies on WindowState.clientRect being current.
      ScreenToDrawPoint(buffer[i].x / 100, buffer[i].y / 100, &point.x, &point.y);
    }
    StoreTouchInput(&record);
  }
  // The handle is closed in every case, so that none is left behind.
  if (WinAPIData.CloseTouchInputHandleFunc != nullptr) WinAPIData.CloseTouchInputHandleFunc(handle);
  if (heap != nullptr) DXFREE(heap);
}

void HandleDroppedFiles(WPARAM wParam) {
  HDROP drop = reinterpret_cast<HDROP>(wParam);
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT count = WinAPI_DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
  // Once 1000 names are waiting, the rest of the drop is discarded.
  for (UINT i = 0; i < count && GetDroppedFileCount() < 1000; ++i) {
    const UINT length = WinAPI_DragQueryFile(drop, i, nullptr, 0);
    // The queried length leaves out the terminator, hence the extra character here and in the size
    // passed to the second query.
    auto* name = static_cast<char16_t*>(DXALLOC((static_cast<std::size_t>(length) + 1) * sizeof(char16_t)));
    if (name == nullptr) break;
    WinAPI_DragQueryFile(drop, i, name, length + 1);
    name[length] = 0;
    AddDroppedFile(name);
    DXFREE(name);
  }
  // Releases the memory of the drop, so the handle must not be used after this. It is reached
  // after a failed allocation as well, because the loop is left by break.
  if (WinAPIData.DragFinishFunc != nullptr) WinAPIData.DragFinishFunc(drop);
}

void HandleDisplayChange(WPARAM bits) {
  // A change the library makes itself during a mode switch must not be taken for one made by the
  // user.
  if (IsWindowLikeMode() == 0 || WindowState.modeChangeInProgress != 0) return;
  int width = 0, height = 0, current = 0;
  GetMainScreenSizeAndBits(&width, &height, &current);
  // wParam is the new colour depth. A change of resolution alone leaves it equal and needs no
  // action here.
  if (static_cast<int>(bits) == current) return;
  // A depth of 24 or 8 ends the program even with a restore callback; at other depths the callback
  // decides.
  if (HasGraphRestoreCallback() == 0 || bits == 24 || bits == 8) {
    AddLogTextUTF16(
        u"復元関数が登録されていないためか画面が24ビットカラー、又は8ビットカラーに変更されたため終了します\n");
    // The closing flag is shared with HandleWindowActivation, so the two places together post one
    // WM_CLOSE.
    if (WindowState.closing == 0) {
      WindowState.closing = 1;
      WinAPI_PostMessage(WindowState.mainWindow, WM_CLOSE, 0, 0);
    }
  } else {
    ResumeMoviesAfterActivation();
  }
}

// A modal loop of the system counts as inactivity until its end (or the next
// WM_SETCURSOR); without `anyMode` only in the window-like modes.
void StartModalInactivity(bool anyMode = false) {
  // pendingReactivation allows one deactivation per loop: a right click on the frame followed by
  // WM_ENTERMENULOOP pauses once. The deactivation is handled directly, not queued, and as coming
  // from the library, so no inactive image is drawn.
  if ((anyMode || IsWindowLikeMode() != 0) && WindowState.pendingReactivation == 0) {
    WindowState.pendingReactivation = 1;
    HandleWindowActivation(0, 1);
  }
}

void EndModalInactivity() {
  // Several messages may report the end of one loop; the first clears the flag and reactivates,
  // the later ones do nothing. The reactivation may be queued, unlike the deactivation.
  if (WindowState.pendingReactivation != 0) {
    WindowState.pendingReactivation = 0;
    QueueOrHandleActivation(1, 1);
  }
}

}  // namespace

// ---- Window procedure ------------------------------------------------------------------------

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The hook sees a message before the library does. Its result counts only if it calls
  // SetMessageHookHandled with a nonzero flag during the call; the flag is cleared beforehand, so
  // an earlier answer does not carry over. Otherwise the result is dropped and the message is
  // processed as usual.
  if (WindowState.messageHook != nullptr) {
    WindowState.messageHookHandled = 0;
    const LRESULT result = WindowState.messageHook(window, message, wParam, lParam);
    if (WindowState.messageHookHandled != 0) return result;
  }
  switch (message) {
    case WM_CREATE:
      // Once the call succeeds, the system owns the region and it must not be deleted here. The
      // field stays set, and HandleWindowPaint tests it for null.
      if (WindowState.windowRegion != nullptr && WinAPIData.SetWindowRgnFunc != nullptr)
        WinAPIData.SetWindowRgnFunc(window, WindowState.windowRegion, FALSE);
      break;
    case WM_DESTROY:
      AddLogTextUTF16(u"ウインドウが破棄されようとしています\n");
      WindowState.destroyed = 1;
      if (WinAPIData.PostQuitMessageFunc != nullptr) WinAPIData.PostQuitMessageFunc(0);
      WindowState.quitRequested = 1;
      SetQuitFlag();
      AddLogTextUTF16(u"ソフトを終了する準備が整いました\n");
      break;
    case WM_MOVE:
      if (WinAPIData.GetWindowRectFunc != nullptr) WinAPIData.GetWindowRectFunc(window, &WindowState.windowRect);
      // During a mode change ApplyWindowStyle works out clientRect itself, and a move message in
      // between would overwrite it.
      if (IsWindowLikeMode() != 0 && WindowState.modeChangeInProgress == 0) HandleWindowMove(lParam);
      break;
    case WM_SIZE:
      HandleWindowSizeMessage(wParam, lParam);
      break;
    case WM_ACTIVATE:
      QueueOrHandleActivation(wParam, 0);
      break;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      // BeginPaint also marks the area as painted. It is called in exclusive full screen too,
      // where nothing is drawn, since an unpainted area would bring WM_PAINT again and again.
      HDC dc = WinAPIData.BeginPaintFunc != nullptr ? WinAPIData.BeginPaintFunc(window, &paint) : nullptr;
      if (dc != nullptr && IsWindowLikeMode() != 0) {
        WindowState.inPaint = 1;
        HandleWindowPaint(dc, &paint.rcPaint, 0);
        WindowState.inPaint = 0;
      }
      if (dc != nullptr && WinAPIData.EndPaintFunc != nullptr) WinAPIData.EndPaintFunc(window, &paint);
      break;
    }
    case WM_CLOSE:
      AddLogTextUTF16(u"ウインドウを閉じようとしています\n");
      // DestroyWindow sends WM_DESTROY before it returns, so the quit flags are already set when
      // closeState is looked at. Returning 0 keeps the default procedure from destroying the
      // window a second time.
      if (WinAPIData.DestroyWindowFunc != nullptr) WinAPIData.DestroyWindowFunc(WindowState.mainWindow);
      if (WindowState.closeState == 0) WindowState.closeState = 4;
      return 0;
    case WM_ACTIVATEAPP:
      // Activation is left to WM_ACTIVATE. If both messages report the same loss of focus, the
      // second has no effect, because HandleWindowActivation ignores an unchanged state.
      if (wParam == 0) QueueOrHandleActivation(0, 0);
      break;
    case WM_SETCURSOR:
      // Reactivate first: the menu auto-show works on the restored screen.
      EndModalInactivity();
      if (IsHardwareRenderer() && IsExclusiveFullScreen() != 0) HandleMenuSetCursor(static_cast<int>(lParam & 0xFFFF));
      ApplyCursorRule();
      break;
    case WM_DISPLAYCHANGE:
      HandleDisplayChange(wParam);
      break;
    case WM_NCHITTEST:
      // The high word is the mouse's screen y. As an unsigned WORD, a negative y such as -1
      // becomes 65535 and does not count as the top eight rows.
      if (IsHardwareRenderer() && IsExclusiveFullScreen() != 0 && static_cast<WORD>(HIWORD(lParam)) < 8)
        return kHitMenu;
      break;
    case WM_NCRBUTTONDOWN:
      StartModalInactivity();
      break;
    case WM_KEYDOWN:
      HandleKeyDown(wParam);
      break;
    case WM_CHAR:
      HandleChar(wParam);
      break;
    case WM_SYSCHAR:
      // Without a menu, Alt+letter neither opens the system menu nor beeps.
      if (WindowState.menuInUse == 0) return 0;
      break;
    case WM_COMMAND:
      HandleWindowCommand(wParam);
      break;
    case WM_SYSCOMMAND: {
      // The system uses the low four bits of wParam itself, so a plain comparison with SC_MOVE
      // could miss the command.
      const WPARAM command = wParam & 0xFFF0;
      // The move command is inactivity in every mode, exclusive full screen too.
      if (command == SC_MOVE) StartModalInactivity(true);
      // Returning here keeps the default procedure from switching the monitor off or starting the
      // screen saver.
      if (command == SC_MONITORPOWER || command == SC_SCREENSAVE) return 1;
      break;
    }
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
    case WM_IME_REQUEST:
      return HandleImeMessage(window, message, wParam, lParam);
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      ApplyCursorRule();
      break;
    case WM_MOUSEWHEEL:
      AccumulateWheel(WindowState.wheelVertical, wParam);
      break;
    case WM_MOUSEHWHEEL:
      AccumulateWheel(WindowState.wheelHorizontal, wParam);
      break;
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
      StartModalInactivity();
      break;
    case WM_EXITMENULOOP:
    case WM_EXITSIZEMOVE:
      EndModalInactivity();
      break;
    case WM_SIZING:
      // The handler corrects the drag rectangle in place, so the frame the user sees already has
      // the adjusted size.
      HandleWindowSizingMessage(wParam, reinterpret_cast<RECT*>(lParam));
      break;
    case WM_MOVING:
      if (WinAPIData.GetWindowRectFunc != nullptr) {
        WinAPIData.GetWindowRectFunc(window, &WindowState.windowRect);
        // Writing the window's present rectangle over the proposed one holds the window still in
        // exclusive full screen.
        if (IsExclusiveFullScreen() != 0 && lParam != 0)
          WinAPIData.GetWindowRectFunc(WindowState.mainWindow, reinterpret_cast<RECT*>(lParam));
      }
      break;
    case WM_DEVICECHANGE:
      if (wParam == DBT_DEVNODES_CHANGED) SetupJoypads();
      break;
    case WM_DROPFILES:
      HandleDroppedFiles(wParam);
      break;
    case WM_TOUCH:
      HandleTouch(wParam, lParam);
      break;
    case kMciNotify:
      ProcessMidiNotification();
      break;
    case kNetWorkSocketMessage:
      return NetWork_HandleSocketMessage(window, message, static_cast<SOCKET>(wParam),
                                         static_cast<std::uint32_t>(lParam));
    default:
      break;
  }
  // Cases that end in break still get the system's default handling; those that must prevent it
  // return above.
  return WinAPI_DefWindowProc(window, message, wParam, lParam);
}

// A null hook removes the current one.
int SetWindowMessageHook(WindowMessageHook hook) {
  WindowState.messageHook = hook;
  return 0;
}

int SetMessageHookHandled(int flag) {
  WindowState.messageHookHandled = flag;
  return 0;
}

int SetModelessDialog(HWND dialog) {
  WindowState.modelessDialog = dialog;
  return 0;
}

// ---- Activation ---------------------------------------------------------------------------------

int QueueOrHandleActivation(WPARAM wParam, int fromLibrary) {
  // While queueActivations is set, activations wait in a ring buffer for ReplayQueuedActivations.
  // During window creation, or with the ring full, they are handled at once. The fromLibrary
  // argument is not stored, so a replayed entry counts as a system message.
  ActivationQueueRecord& queue = WindowState.activationQueue;
  if (WindowState.queueActivations != 0 && WindowState.creatingWindow == 0 && queue.count < kActivationQueueSize) {
    queue.entries[queue.writeIndex] = static_cast<std::uint32_t>(wParam);
    ++queue.count;
    queue.writeIndex = (queue.writeIndex + 1) % kActivationQueueSize;
    return 0;
  }
  return HandleWindowActivation(wParam, fromLibrary);
}

int ReplayQueuedActivations() {
  ActivationQueueRecord& queue = WindowState.activationQueue;
  // An entry is taken out before it is handled, so a nested replay cannot run it twice, and
  // entries queued meanwhile are picked up by the same loop. Once closing is set, the remaining
  // entries stay unhandled.
  while (queue.count > 0 && WindowState.closing == 0) {
    const std::uint32_t wParam = queue.entries[queue.readIndex];
    queue.readIndex = (queue.readIndex + 1) % kActivationQueueSize;
    --queue.count;
    HandleWindowActivation(wParam, 0);
  }
  return 0;
}

int HandleWindowActivation(WPARAM wParam, int fromLibrary) {
  // A nested handling (a message pumped while this one pauses the movies)
  // gives the flag back as it found it, so the outer handling keeps it.
  struct InActivation {
    // The member initialiser runs before the constructor body, so the old value is saved before
    // the flag is set. The destructor restores it on every return path.
    std::int32_t was = WindowState.inActivation;
    InActivation() { WindowState.inActivation = 1; }
    ~InActivation() { WindowState.inActivation = was; }
  } guard;
  const int requested = LOWORD(wParam) != 0 ? 1 : 0;
  // While the window is being made, only the state is noted; devices, sounds and movies are left
  // alone.
  if (WindowState.creatingWindow != 0) {
    WindowState.active = requested;
    return 0;
  }
  // A nonzero high word means the window is minimised. An activation such as 0x00010001 therefore
  // counts as inactive.
  const int state = HIWORD(wParam) == 0 ? requested : 0;
  if (state == WindowState.active) return 0;
  // Set before the work below, so that a nested message with the same state returns at once.
  WindowState.active = state;
  const bool exclusive = IsExclusiveFullScreen() != 0;
  const bool desktopFullScreen = WindowState.windowMode == 0 && GetEffectiveFullscreenScalingMode() == 0;
  // With these flags SetWindowPos changes the stacking order alone, and the zero position and size
  // are ignored.
  const UINT keepFlags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW | SWP_NOACTIVATE;
  if (state != 0) {
    if (IsImeAssociatedAndOpen() != 0) RestartImeRestore();
    if (IsWindowLikeMode() != 0) Graphics_CheckDeviceLost();
    // The device comes back before movies and sounds resume. With Direct3D 11 it is enough to
    // switch the full-screen state; otherwise the device objects released on deactivation are
    // restored.
    if (exclusive && LibraryRunState.initialized != 0) {
      if (Graphics_D3D11_HasDevice()) {
        Graphics_D3D11_SetFullScreenState(1);
      } else {
        Graphics_RestoreAfterDeviceLoss();
      }
      ResumeEverything();
    } else {
      // With runInBackground set nothing was paused on deactivation, so nothing is resumed.
      if (WindowState.runInBackground == 0) ResumeEverything();
      if (desktopFullScreen && WinAPIData.SetWindowPosFunc != nullptr)
        WinAPIData.SetWindowPosFunc(WindowState.mainWindow, HWND_TOPMOST, 0, 0, 0, 0, keepFlags);
    }
    ReacquireInputDevices();
  } else {
    if (exclusive) {
      if (Graphics_D3D11_HasDevice()) {
        Graphics_D3D11_SetFullScreenState(0);
      } else {
        Graphics_ReleaseDeviceObjects();
      }
      if (WindowState.windowsVersion >= 264 || GraphicsSystemFlags.softwareDrawing != 0) {
        // A null mode returns the display to the desktop's registered settings, so other programs
        // do not stay in the game's mode.
        if (WinAPIData.ChangeDisplaySettingsWFunc != nullptr) WinAPIData.ChangeDisplaySettingsWFunc(nullptr, 0);
        if (WinAPIData.ShowWindowFunc != nullptr) WinAPIData.ShowWindowFunc(WindowState.mainWindow, SW_MINIMIZE);
      }
      if (Graphics_GetDirectDraw7() != nullptr) {
        SetDesktopComposition(1);
        // Without a restore callback the program closes instead of waiting to come back. The early
        // return skips the pausing and the vibration refresh below.
        if (HasGraphRestoreCallback() == 0) {
          AddLogTextUTF16(u"復元関数が登録されていないため終了します\n");
          if (WindowState.closing == 0) {
            WindowState.closing = 1;
            WinAPI_PostMessage(WindowState.mainWindow, WM_CLOSE, 0, 0);
          }
          return -1;
        }
      }
      PauseEverything();
    } else {
      if (WindowState.runInBackground == 0) PauseEverything();
      ReacquireInputDevices();
    }
    // A full-screen window covering the desktop is topmost while active; it gives that up here so
    // that other windows can come in front, and takes it back on activation.
    if (desktopFullScreen && WinAPIData.SetWindowPosFunc != nullptr)
      WinAPIData.SetWindowPosFunc(WindowState.mainWindow, HWND_NOTOPMOST, 0, 0, 0, 0, keepFlags);
    // The inactive image is drawn for system messages, not for the library's own modal pauses, and
    // only if a device context can be had.
    if (fromLibrary == 0 && WinAPIData.GetDCFunc != nullptr) {
      if (HDC dc = WinAPIData.GetDCFunc(GetOutputWindowHandle())) {
        DrawInactiveWindowImage();
        if (WinAPIData.ReleaseDCFunc != nullptr) WinAPIData.ReleaseDCFunc(GetOutputWindowHandle(), dc);
      }
    }
  }
  RefreshPadVibration();
  return 0;
}

// ---- Geometry and painting -------------------------------------------------------------------------

int HandleWindowMove(LPARAM lParam) {
  RECT client{};
  if (WinAPIData.GetClientRectFunc == nullptr || !WinAPIData.GetClientRectFunc(WindowState.mainWindow, &client))
    return 0;
  // WM_MOVE packs the client area's screen position as two signed 16-bit values, negative on a
  // display left of or above the main one. 0xFFF0FF80 gives left -128 and top -16. The message has
  // no size, so right and bottom come from the present client rectangle.
  const auto packed = static_cast<std::int32_t>(static_cast<std::uint32_t>(lParam));
  WindowState.clientRect.left = static_cast<SHORT>(packed & 0xFFFF);
  WindowState.clientRect.top = packed >> 16;
  WindowState.clientRect.right = WindowState.clientRect.left + (client.right - client.left);
  WindowState.clientRect.bottom = WindowState.clientRect.top + (client.bottom - client.top);
  if (GetDrawTargetHandle() == -4) {
    // Switching the mask off and back sets it up again at the new place.
    const int enabled = IsMaskScreenEnabled();
    EnableMaskScreen(0);
    EnableMaskScreen(enabled);
  }
  return 0;
}

int HandleWindowPaint(HDC dc, const RECT* rect, int force) {
  if (rect == nullptr) return 0;
  // The inactive image replaces the normal painting altogether, even a forced one; a minimised
  // window draws nothing.
  if (WindowState.active == 0 && HasInactiveWindowImage() != 0 && WindowState.runInBackground == 0) {
    if (WindowState.minimized == 0) DrawInactiveWindowImage();
    return 0;
  }
  const bool started = LibraryRunState.initialized != 0;
  // Before the library has started there is no picture, so the area is filled with the background
  // colour or black. A window with a region is not filled unless forced.
  if (force != 0 || (!started && WindowState.windowRegion == nullptr)) {
    HBRUSH brush = nullptr;
    bool own = false;
    if (GraphicsWindowLink.backgroundColorSet != 0 && WinAPIData.CreateSolidBrushFunc != nullptr) {
      brush = WinAPIData.CreateSolidBrushFunc(RGB(GraphicsWindowLink.backgroundRed, GraphicsWindowLink.backgroundGreen,
                                                  GraphicsWindowLink.backgroundBlue));
      // Only a brush made here may be deleted; the stock brush belongs to the system.
      own = brush != nullptr;
    } else if (WinAPIData.GetStockObjectFunc != nullptr) {
      brush = static_cast<HBRUSH>(WinAPIData.GetStockObjectFunc(BLACK_BRUSH));
    }
    if (WinAPIData.FillRectFunc != nullptr) WinAPIData.FillRectFunc(dc, rect, brush);
    if (own && WinAPIData.DeleteObjectFunc != nullptr) WinAPIData.DeleteObjectFunc(brush);
  }
  if ((started || WindowState.windowRegion != nullptr) && GetDrawTargetHandle() == -2) {
    // Waiting for the vertical sync is switched off around the redraw so that painting does not
    // hold up the message loop; the old setting is put back below.
    const int vsync = GetVSyncWait();
    SetVSyncWait(0);
    RECT client{};
    if (WinAPIData.GetClientRectFunc != nullptr) WinAPIData.GetClientRectFunc(WindowState.mainWindow, &client);
    // A request for the whole client area is redrawn at once. Partial ones, which can come in
    // quick succession, are held to one redraw in more than 64 ms: with requests at 0, 30 and 70
    // ms, the first starts the clock, the second is skipped and the third redraws.
    if (std::memcmp(&client, rect, sizeof client) == 0) {
      Graphics_RedrawWindow();
    } else {
      const int now = GetMilliSecondCount();
      if (WindowState.partialPaint == 0) {
        WindowState.partialPaint = 1;
        WindowState.partialPaintTime = now;
      } else if (MilliSecondsBetween(WindowState.partialPaintTime, now) > 64) {
        Graphics_RedrawWindow();
        WindowState.partialPaintTime = now;
      }
    }
    SetVSyncWait(vsync);
  }
  return 0;
}

// ---- Cursor ---------------------------------------------------------------------------------------

int SetMouseCursorVisible(int flag) {
  // The value -1 keeps the stored wish and applies it again even if nothing changed, which brings
  // the cursor counter back in line.
  if (flag != -1) WindowState.cursorVisible = flag;
  // Only the value 1 asks for a visible cursor, but a shown menu needs one whatever the wish.
  const int shown = WindowState.cursorVisible == 1 || IsMenuShown() == 1 ? 1 : 0;
  if (flag != -1 && shown == WindowState.cursorApplied) return 0;
  // A cursor to be hidden stays visible while it is outside the client area of a window;
  // ApplyCursorRule hides it when a mouse message finds it inside.
  if (shown == 0 && (IsExclusiveFullScreen() != 0 || IsMouseInClientArea() == 1)) {
    HideCursorFully();
  } else {
    ShowCursorFully();
  }
  // The message is posted, not sent, so ApplyCursorRule runs after cursorApplied has its new value
  // below.
  if (WindowState.mainWindow != nullptr)
    WinAPI_PostMessage(WindowState.mainWindow, WM_SETCURSOR, reinterpret_cast<WPARAM>(WindowState.mainWindow), 0);
  WindowState.cursorApplied = shown;
  return 0;
}

int IsMouseInClientArea() {
  POINT point{};
  if (WinAPIData.GetCursorPosFunc == nullptr || !WinAPIData.GetCursorPosFunc(&point)) return 0;
  const RECT& c = WindowState.clientRect;
  // The toolbar strip at the top does not count as client area, so the cursor stays visible over
  // it. Right and bottom edges are exclusive.
  const int top = c.top + MeasureToolbarHeight();
  return point.x >= c.left && point.x < c.right && point.y >= top && point.y < c.bottom ? 1 : 0;
}

int RefreshFullScreenCursor() {
  if (IsExclusiveFullScreen() == 0) return 0;
  int x = 0;
  int y = 0;
  GetMouseClientPosition(&x, &y);
  if (IsHardwareRenderer()) {
    // The device shows the bar through its dialog-box mode; the menu only
    // has to be on the window.
    AttachMenuToWindow();
    if (y > 60) SetMouseCursorVisible(WindowState.cursorVisible);
  } else {
    // The software picture leaves room for the bar near the top edge.
    WindowState.menuAutoShowCount = y < 60 ? 1 : 0;
    SetUseGDI(Graphics_GetUseGDIFlag());
    SetMouseCursorVisible(WindowState.cursorVisible);
    SetMenuVisible(GetMenuFeatureState().hidden != 0 ? 0 : 1);
  }
  return 0;
}

// The result is relative to the client area's corner, not to the screen; ScreenToDrawPoint
// therefore takes off clientRect first and this rectangle's corner second.
RECT DrawAreaInClient() {
  // The renderer's own layout, so that the cursor goes where its flip
  // shows each point of the drawing.
  RECT picture{};
  if (Graphics_GetWindowPictureRect(&picture) == 0) return picture;
  // Before a renderer shows anything: the window's picture layout in the
  // client area the window layer captured.
  const RECT& c = WindowState.maximized != 0 ? WindowState.maximizedClientRect : WindowState.clientRect;
  return Window_PictureInClientArea(RECT{0, 0, c.right - c.left, c.bottom - c.top});
}

namespace {

// floor(numerator / denominator) and its ceiling, for a positive denominator.
std::int64_t FloorDivide(std::int64_t numerator, std::int64_t denominator) {
  // Integer division cuts toward zero, which is too high for negative quotients: -7 / 2 gives -3,
  // and since -3 * 2 is greater than -7, the result is lowered to -4.
  const std::int64_t quotient = numerator / denominator;
  return quotient * denominator > numerator ? quotient - 1 : quotient;
}
std::int64_t CeilDivide(std::int64_t numerator, std::int64_t denominator) {
  // Uses ceil(x) = -floor(-x): for 7 / 2, the floor of -3.5 is -4, which gives 4.
  return -FloorDivide(-numerator, denominator);
}

int ClampToInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

int PicturePixelToPoint(int offset, int length, int points) {
  // The pixel's centre, offset + 1/2, at the drawing's scale. Cut toward
  // zero, as a pixel just outside the picture's left or top edge has
  // always read as the edge's point.
  if (length <= 0) return offset;
  // For a 640-point drawing shown 1280 pixels wide, pixel 3 gives 7 * 640 / 2560 = 1, and pixel 2
  // gives 1 as well. Doubling both sides keeps the half pixel in whole numbers, and 64 bits keep
  // the product from overflowing.
  return ClampToInt((2 * static_cast<std::int64_t>(offset) + 1) * points / (2 * std::int64_t{length}));
}

// Inverse of PicturePixelToPoint, for placing the cursor over a drawing point. At 1280 pixels for
// 640 points, point 1 gives (2560 - 640) / 1280 = 1.5, rounded up to pixel 2, which reads back as
// point 1.
int PointToPicturePixel(int point, int length, int points) {
  if (points <= 0) return point;
  // The first pixel whose centre lies over the point: at whole zooms the
  // first of the point's pixels, as a cut of point x zoom gives.
  const std::int64_t first =
      CeilDivide(2 * static_cast<std::int64_t>(point) * length - points, 2 * std::int64_t{points});
  // The range is tested before the cast, and the candidate is then converted back to prove that it
  // shows the point. At 320 pixels for 640 points, point 0 gives pixel 0, which reads back as
  // point 1, so the fallback below decides.
  if (first >= INT32_MIN && first <= INT32_MAX && PicturePixelToPoint(static_cast<int>(first), length, points) == point)
    return static_cast<int>(first);
  // A picture smaller than the drawing shows no pixel of some points: the
  // pixel under the point's centre, which shows a neighbour.
  return ClampToInt(FloorDivide((2 * static_cast<std::int64_t>(point) + 1) * length, 2 * std::int64_t{points}));
}

int ScreenToDrawPoint(int x, int y, int* outX, int* outY) {
  int resultX = x;
  int resultY = y;
  if (WindowState.windowMode != 0) {
    const RECT picture = DrawAreaInClient();
    int screenWidth = 0;
    int screenHeight = 0;
    // This is the drawing's real size, not the one from Window_ShownScreenSize. With an emulated
    // 320-wide screen in a 640-pixel picture, pixel 639 becomes 1279 * 320 / 1280 = 319.
    GetMainScreenSize(&screenWidth, &screenHeight);
    // The drawing point the window pixel shows, as the flip samples a
    // zoomed picture.
    resultX = PicturePixelToPoint(x - WindowState.clientRect.left - picture.left,
                                  static_cast<int>(picture.right - picture.left), screenWidth);
    resultY = PicturePixelToPoint(y - WindowState.clientRect.top - picture.top,
                                  static_cast<int>(picture.bottom - picture.top), screenHeight);
  } else if (ConvertWindowToScreenPos(x - WindowState.clientRect.left, y - WindowState.clientRect.top, &resultX,
                                      &resultY) < 0) {
    // The conversion takes a place in the full-screen window, which covers
    // its display wherever that display lies on the desktop.
    resultX = x;
    // The failed conversion may have written to the results, so both are set back to the screen
    // position given.
    resultY = y;
  }
  if (outX != nullptr) *outX = resultX;
  if (outY != nullptr) *outY = resultY;
  return 0;
}

}  // namespace GameLib
