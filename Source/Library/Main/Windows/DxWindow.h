// The main window: the one global window record `WindowState` that the
// whole library reads, the window's start-up and end, its window procedure
// (activation, closing, characters, wheel, touch, painting, the cursor), the
// window-access lock that serialises the library's entry points, the active
// wait, the system information and COM start-up, and the window's mode,
// style and zoom settings.
#pragma once

#include <cstdint>

#include "DxThread.h"
#include "standin/types.h"
#include "standin/user32.h"

namespace GameLib {

// ---- Window-access lock ----------------------------------------------------------------

inline constexpr int kWindowLockQueueSize = 4096;

struct WindowLockWaiter {
  std::uint32_t threadId;  // 0 when the place is free
  standin::HANDLE event;   // manual-reset; travels with the entry when the queue moves
};

struct WindowAccessLockRecord {
  std::int32_t depth;
  std::int32_t owned;
  std::uint32_t ownerThreadId;  // 0xFFFFFFFF after the last release
  WindowLockWaiter queue[kWindowLockQueueSize];
  std::int32_t queueLength;
  std::int32_t eventsCreated;
  CriticalSectionInfo guard;
};

// ---- Activation queue --------------------------------------------------------------------

inline constexpr int kActivationQueueSize = 512;

struct ActivationQueueRecord {
  std::int32_t count;
  std::int32_t readIndex;
  std::int32_t writeIndex;
  std::uint32_t entries[kActivationQueueSize];  // the wParam of each queued activation
};

// The window procedure's message hook: sees every message first.
using WindowMessageHook = standin::LRESULT (*)(standin::HWND window, standin::UINT message, standin::WPARAM wParam,
                                               standin::LPARAM lParam);

// What the message pump reads and writes besides the window's own fields.
inline constexpr int kPumpExtraWindowMax = 16;
using WindowModeChangeCallback = void (*)(void* parameter);

struct WindowPumpStateRecord {
  std::int32_t quit;          // 1 once WM_QUIT was seen: every pump pass returns -1
  std::int32_t closeRequest;  // set to 1 by the library end
  std::int32_t userWindow;    // the library draws into a window of the caller's (never here)
  // Window-mode toggle asked for by the window procedure, carried out by the
  // pump on the window thread.
  std::int32_t modeTogglePending;
  std::int32_t modeToggleAllowed;
  WindowModeChangeCallback modeChangeCallback;
  void* modeChangeParameter;
  // Cursor confinement.
  std::int32_t confineRequested;
  standin::RECT confineRect;
  std::int32_t confined;
  // Repaint while the window waits inactive.
  std::int32_t redrawRequested;
  std::int32_t lastRedrawTime;
  std::int32_t redrawOff;
  // When the current pump call started waiting.
  std::int32_t waitStartTime;
  std::int32_t waited;
  // Windows whose messages the pump dispatches as well.
  std::int32_t extraWindowCount;
  standin::HWND extraWindows[kPumpExtraWindowMax];
  standin::HACCEL accelerator;
};

inline constexpr int kSystemTextUnits = 256;
inline constexpr int kWindowTextBytes = 512;
inline constexpr int kWindowTextUnits = kWindowTextBytes / 2;

struct WindowStateRecord {
  // ---- System facts (kept across start-up) ----
  char16_t systemText[kSystemTextUnits];
  char16_t adapterText[kSystemTextUnits];  // kept here by the Direct3D back ends
  std::uint64_t freePhysicalMemory;
  std::uint64_t totalPhysicalMemory;
  std::int32_t windowsVersion;  // version code: 268 Windows 10, 269 Windows 11, ...
  std::int32_t directXVersion;

  // ---- Handles ----
  standin::HINSTANCE instance;
  standin::HWND mainWindow;
  std::int32_t processorCount;  // kept
  std::int32_t compositionOff;
  std::int32_t captionHeight;
  std::int32_t styleKind;  // 0 to 11, kept
  std::uint32_t mainThreadId;

  // ---- Rectangles on the screen ----
  standin::RECT windowRect;
  standin::RECT clientRect;

  // ---- Mode ----
  std::int32_t windowMode;          // kept; 1 window mode, 0 full-screen mode
  std::int32_t modeChangeInProgress;

  // ---- Closing ----
  std::int32_t quitRequested;
  std::int32_t closing;   // a close was asked for by the library
  std::int32_t destroyed;

  // ---- Painting ----
  std::int32_t partialPaint;
  std::int32_t partialPaintTime;
  std::int32_t inPaint;

  // ---- Activity ----
  std::int32_t active;
  std::int32_t minimized;
  std::int32_t closeState;  // 0 none, 4 the user closed the window

  // ---- Input ----
  std::int32_t cursorVisible;  // the setting: 1 shown
  std::int32_t cursorApplied;  // the state last applied
  std::int32_t wheelVertical;
  std::int32_t wheelHorizontal;
  std::int32_t queueActivations;  // set by the message pump for the time of its dispatch loop
  ActivationQueueRecord activationQueue;
  std::int32_t inActivation;
  std::int32_t lastCharTime;
  std::uint32_t lastCharCode;

  // ---- Timing ----
  std::int32_t perfCounterUsed;
  std::int64_t perfFrequency;
  std::uint32_t timerPeriod;  // minimum period of the multimedia timer

  // ---- Start-up state ----
  std::int32_t comStarted;  // kept
  std::int32_t creatingWindow;

  // ---- Settings made before start-up (kept) ----
  std::int32_t runInBackground;
  std::int32_t iconResourceId;  // 0 stands for 32512
  std::int32_t titleSet;
  char16_t title[kWindowTextUnits];
  char16_t className[kWindowTextUnits];

  // ---- Sizing ----
  std::int32_t resizable;
  std::int32_t zoomSet;        // kept
  // Kept; 1 until set, so that asking for 1 before start-up sets nothing
  // and the display's DPI still scales the window.
  double zoomX = 1.0;
  double zoomY = 1.0;
  std::int32_t zoomInProgress;
  std::int32_t noStretch;
  std::int32_t positionX;
  std::int32_t positionY;
  std::int32_t positionSet;
  std::int32_t frameLeft;
  std::int32_t frameRight;
  std::int32_t frameTop;
  std::int32_t frameBottom;
  std::int32_t shownOnce;
  std::int32_t maximized;
  standin::RECT maximizedClientRect;
  standin::RECT maximizedWindowRect;
  standin::RECT lastMaximizedRect;

  // ---- Window procedure ----
  std::int32_t pendingReactivation;
  WindowMessageHook messageHook;  // kept
  std::int32_t messageHookHandled;
  standin::HWND modelessDialog;
  WindowAccessLockRecord accessLock;  // kept

  // ---- Menu, toolbar, region, layered window, inactive image, dropped files ----
  standin::HMENU menu;
  std::int32_t menuInUse;
  std::int32_t menuShown;
  std::int32_t menuForcedShow;
  std::int32_t menuAutoShowCount;
  standin::HWND toolbarWindow;
  standin::HRGN windowRegion;
  std::int32_t layeredWindow;        // either layered-window switch
  standin::HBITMAP layeredDib;
  std::int32_t inactiveImageGraph;   // graph shown while inactive; 0 none
  std::int32_t inactiveImageRepaint;  // 1 while that picture is being shown
  std::int32_t droppedFileCount;

  // ---- Message pump ----
  WindowPumpStateRecord pump;
};

// The one window record.
extern WindowStateRecord WindowState;

// ---- Main window (start-up, end, settings) -------------------------------------------------

int InitMainWindow();
int EndMainWindow();
// Title in the current character-code format.
int SetWindowCaption(const char* text);
standin::HWND GetMainWindowHandle();
standin::HWND GetOutputWindowHandle();
int IsWindowedMode();
int GetWindowActiveFlag();
int GetRunInBackground();
int GetMouseCursorVisible();
int IsWindowClosing();
int GetWindowScreenPosition(int* x, int* y);
// 1 in window mode, and in full-screen mode shown as a desktop-size window
// (no display-mode change).
int IsWindowLikeMode();
// 1 once the user has closed the window.
int TakeCloseRequest(int flag);
int SetRunInBackground(int flag);
int SetWindowIconResource(int id);
int ForceForegroundWindow(standin::HWND window, int topmost);
// The main window's class name, for the library end.
const char16_t* GetMainWindowClassName();

// ---- Window procedure ------------------------------------------------------------------------

standin::LRESULT CALLBACK MainWindowProc(standin::HWND window, standin::UINT message, standin::WPARAM wParam,
                                         standin::LPARAM lParam);
int SetWindowMessageHook(WindowMessageHook hook);
int SetMessageHookHandled(int flag);
int SetModelessDialog(standin::HWND dialog);
int QueueOrHandleActivation(standin::WPARAM wParam, int fromLibrary);
// The pump's replay of the queued activations, oldest first.
int ReplayQueuedActivations();
int HandleWindowActivation(standin::WPARAM wParam, int fromLibrary);
int HandleWindowMove(standin::LPARAM lParam);
int HandleWindowPaint(standin::HDC dc, const standin::RECT* rect, int force);
int SetMouseCursorVisible(int flag);
int IsMouseInClientArea();
int RefreshFullScreenCursor();
int ScreenToDrawPoint(int x, int y, int* outX, int* outY);
// One rule for every road between the drawing and a picture that shows it
// scaled (a zoomed or maximised window, a scaled full screen): a picture
// pixel stands for the drawing point under its centre, and a drawing point
// goes to the first picture pixel whose centre lies over it. `offset` counts
// picture pixels from the picture's edge, `length` is the picture's size in
// pixels and `points` the drawing's; both work in exact integers, so the way
// back from PointToPicturePixel always gives the point again while the
// picture is at least as large as the drawing (smaller, a point no pixel
// shows goes to the pixel under its centre, which shows a neighbour).
int PicturePixelToPoint(int offset, int length, int points);
int PointToPicturePixel(int point, int length, int points);
// Where the drawing is shown inside the client area in window mode (client
// coordinates): the flip's own picture rectangle, or before any flip the
// window's picture layout.
standin::RECT DrawAreaInClient();

// ---- Window-access lock and active wait --------------------------------------------------------

int LockWindowAccess();
int UnlockWindowAccess();
int NeedsActiveWait();
int WaitUntilActive();
// Drawing and draw-state setters wait for the window through this: they
// skip the wait outright while the window is active or in the middle of
// handling an activation.
int WaitUntilActiveForDrawing();
// Whether WaitUntilActiveForDrawing may handle window messages (and so run
// code that frees graphs) before it returns; false: it returns at once.
bool DrawingWaitMayPump();
// Closes the lock's events and deletes its guard. The library keeps the lock
// for the life of the process; only test resets tear it down.
int DestroyWindowAccessLock();
// Threads waiting for the lock. For tests.
int GetWindowAccessQueueLength();

// ---- System information and COM ------------------------------------------------------------------

int LogSystemInformation();
int StartComLibrary();
int EndComLibrary();
// The version code of the running system.
int GetWindowsVersionCode();

// ---- Window mode, styles, size and zoom ---------------------------------------------------------

struct WindowStyleEntry {
  int showCommand;
  std::uint32_t style;
  std::uint32_t exStyle;
};
inline constexpr int kWindowStyleKinds = 12;
extern const WindowStyleEntry kWindowStyleTable[kWindowStyleKinds];
// Whether the current style kind gives the window a caption bar.
bool WindowStyleHasCaption();

// The outer rectangle of a window with the given client size and styles
// (origin at the client's top left); the frame's sizes on each side and the
// caption height are kept in the window record.
standin::RECT MeasureWindowFrame(int clientWidth, int clientHeight, std::uint32_t style, std::uint32_t exStyle);

int SetWindowModeFlag(int flag);
int ChangeWindowMode(int flag);
// 1 window mode, 0 full screen.
int GetWindowModeFlag();
int SetWindowZoomRate(double zoomX, double zoomY);
double GetWindowZoomRate(double* zoomX, double* zoomY);
// One rate for both directions.
inline int SetWindowZoomRate(double rate) { return SetWindowZoomRate(rate, rate); }
inline double GetWindowZoomRate() { return GetWindowZoomRate(nullptr, nullptr); }
// A length of the screen at a zoom rate, in whole pixels: the product is
// taken one step up in its last place before it is truncated, since a rate
// that is a quotient of two lengths (a maximised window's) can give a
// product a hair below the whole number it stands for.
int Window_ZoomedLength(int length, double zoom);
// Where a window-mode flip shows the screen in a window's client area
// (client coordinates), on every renderer: the screen scaled by the zoom,
// centred in the part of the client area below the toolbar when that part
// is larger, otherwise at its top-left.
standin::RECT Window_PictureLayout(int screenWidth, int screenHeight, double zoomX, double zoomY,
                                   const standin::RECT& client, int toolbarHeight);
// The layout of the main screen at the window's zoom rates in a client
// area of the given size, below the main window's toolbar.
standin::RECT Window_PictureInClientArea(const standin::RECT& client);
// The size of the picture a window shows of the screen before its zoom: the
// screen's, or 640 x 480 for the 320 x 240 screen of the small-screen
// emulation. Every renderer lays its window picture out from it.
void Window_ShownScreenSize(int* width, int* height);
// One of the twelve window styles (0 to 11); -1 for another value.
int SelectWindowStyle(int style);
int GetWindowStyle();
// Maximises (non-zero) or restores the main window; 0.
int SetWindowMaximizedFlag(int flag);
int GetWindowMaximizedFlag();
// The mouse cursor in window client pixels.
int MoveMouseCursor(int x, int y);
int GetMouseCursorPoint(int* x, int* y);
int GetWindowBaseSize(int* width, int* height);
int ApplyWindowStyle(int centre);
int ApplyWindowSize();
int SetDesktopComposition(int enable);
// WM_SIZE and WM_SIZING of the window procedure.
int HandleWindowSizeMessage(standin::WPARAM wParam, standin::LPARAM lParam);
int HandleWindowSizingMessage(standin::WPARAM edge, standin::RECT* proposed);
// The client size a drag of `edge` leads to: the proposed client size within
// `limit` (the display less the frame); unless the drawing is not stretched,
// the screen's aspect ratio is kept and the new zoom rate is written out.
standin::SIZE SizeClientForDrag(standin::WPARAM edge, standin::SIZE proposed, standin::SIZE limit, standin::SIZE screen,
                                int toolbarHeight, double* zoomX, double* zoomY);
// Lets the user resize the window; stretch 1 scales the drawing with it,
// otherwise the client area grows or shrinks around the drawing.
int SetWindowResizable(int resizable, int stretch);
// The window's top-left corner on the screen.
int SetWindowPosition(int x, int y);
// ---- Menus, toolbar, inactive-window image, dropped files (DxWindowMenu.cpp) ------------------

int IsMenuShown();
int MeasureToolbarHeight();
int CollectMenuItems(standin::HMENU menu);
// Empties the item table first: what an earlier listing found may have moved.
int RecollectMenuItems(standin::HMENU menu);
int ApplyDragFileAccept();
int DrawInactiveWindowImage();
int ClearDroppedFiles();
// Keeps a dropped file's name (UTF-16); -1 when the list is full or memory is short.
int AddDroppedFile(const char16_t* name);
int GetDroppedFileCount();

// Clears the record, the lock included, and the module state of the window
// files. For tests.
void Window_ResetForTests();

}  // namespace GameLib
