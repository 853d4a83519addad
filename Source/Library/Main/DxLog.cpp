// The library log and the on-screen log.
#include "DxLog.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "DxBaseFunc.h"
#include "DxChar.h"
#include "DxFile.h"
#include "DxFont.h"
#include "DxGraphics.h"
#include "DxGraphicsD3D11.h"
#include "DxHandle.h"
#include "DxLogWin.h"
#include "DxMemory.h"
#include "DxPrint.h"
#include "DxSystem.h"
#include "DxThread.h"
#include "DxWinAPI.h"

namespace GameLib {
namespace {

// Text in the char, code page 932, UTF-16 or wide format meets in AddLogTextCore, which records
// the error code, sets the file up on the first entry, builds the line and hands it to
// LogWin_WriteEntry. The file side shares one LogFileState, with atomics for what is read outside
// the lock. TerminateLogFile marks the file as not set up, so a later entry starts it again. The
// on-screen log keeps a state of its own: DrawLogScreen starts it on demand, makes the font and
// draws the stored lines in runs of one colour.
constexpr int kStackUnits = 1024;
constexpr int kPathBuildBytes = 3072;
constexpr int kInitPathBytes = 2048;
constexpr int kMaxNesting = 3;

struct LogFileState {
  // Inverted sense: 1 stops the output, 0 lets entries through.
  std::atomic<int> OutputOff{0};
  // Set as the last step of the set-up, so a thread that reads 1 finds the path, the lock and the
  // start time in place.
  std::atomic<int> Initialized{0};
  int StartTime = 0;
  std::atomic<int> Indent{0};
  // 1 while the last entry left its line open; the next one then gets no stamp and no tabs.
  int Continuation = 0;
  // Empty until the first path is built, then kept, so that a later change of the current
  // directory does not move the log.
  char16_t Folder[kLogFolderBytes / 2] = {};
  char16_t FileName[kLogFileNameBytes / 2] = {};
  CriticalSectionInfo Lock{};
  std::atomic<int> LockCreated{0};
  int Utf8 = 0;
};

LogFileState& FileState() {
  // Never destroyed: entries may come while the process exits.
  static LogFileState* state = new LogFileState;
  return *state;
}

LogScreenStateRecord& ScreenState() {
  // Value-initialised, so the lines and colours start at zero; only the values that differ from
  // zero are set here. Log_ResetForTests repeats them and must be kept in step.
  static LogScreenStateRecord* state = [] {
    auto* s = new LogScreenStateRecord{};
    s->FontSize = 16;
    s->FontHandle = -1;
    s->FontNeedsCreating = 1;
    return s;
  }();
  return *state;
}

void CreateLock(LogFileState& state) {
  if (state.LockCreated.load() != 0) return;
  // A function table without the lock procedures (a test's) leaves the log
  // unlocked until a table with them is loaded.
  WinAPI_EnsureLoaded();
  if (WinAPIData.InitializeCriticalSectionFunc == nullptr) return;
  CritSect_Init(&state.Lock);
  state.LockCreated.store(1);
}

void DeleteLock(LogFileState& state) {
  // The exchange lets just one of several callers delete the lock, and clears the flag first, so
  // that entries starting afterwards do not ask for it.
  if (state.LockCreated.exchange(0) != 0) CritSect_Delete(&state.Lock);
}

std::size_t WideLength(const char16_t* text) {
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// Converts `text` from `format` to the wide format, then writes the entry.
int ConvertAndWrite(int errorCode, const void* text, CharCodeFormat format) {
  const CharCodeFormat wide = GetWideCharCodeFormat();
  // A null text is passed on as it is, because AddLogTextCore must still record the error code.
  if (text == nullptr || format == wide) return AddLogTextCore(errorCode, static_cast<const char16_t*>(text));
  const int length = Char_StrLength(format, text);
  char16_t stackBuffer[kStackUnits / 2];
  char16_t* buffer = stackBuffer;
  const std::uint64_t bytes = 2 * static_cast<std::uint64_t>(length) + 32;
  // The limit matches the stack buffer of 512 units. A length of 496 needs 2 * 496 + 32 = 1024
  // bytes, just its size; 497 needs 1026 and goes to the heap.
  if (length + 16 > 512) {
    if (bytes > 0xFFFFFFFFu) return -1;
    buffer = static_cast<char16_t*>(MemAlloc(static_cast<std::uint32_t>(bytes), __FILE__, __LINE__));
    if (buffer == nullptr) return -1;
  }
  Char_ConvertString(text, -1, format, buffer, static_cast<std::size_t>(bytes), wide);
  const int result = AddLogTextCore(errorCode, buffer);
  if (buffer != stackBuffer) MemFree(buffer);
  return result;
}

// Appends a line feed when it fits within `units` (terminator included).
void AppendLineFeed(char16_t* buffer, std::size_t units) {
  const std::size_t length = WideLength(buffer);
  // Room is needed for the line feed and a new terminator: with 1024 units, a text of 1022 still
  // gets its line feed, and one of 1023 is left as it is.
  if (length + 2 <= units) {
    buffer[length] = u'\n';
    buffer[length + 1] = 0;
  }
}

}  // namespace

// ---- Entry points -----------------------------------------------------------------------

int AddLogText(const char* text) { return ConvertAndWrite(0, text, GetCharCodeFormat()); }

int AddLogTextSJIS(const char* text) { return ConvertAndWrite(0, text, CharFormat_ShiftJis); }

int AddLogTextUTF16(const char16_t* text) { return ConvertAndWrite(0, text, CharFormat_Utf16LE); }

int AddLogTextW(const char16_t* text) { return AddLogTextCore(0, text); }

int AddLogTextUTF16WithErrorCode(int errorCode, const char16_t* text) {
  return ConvertAndWrite(errorCode, text, CharFormat_Utf16LE);
}

int AddLogTextAndFail(const char* text) {
  AddLogText(text);
  return -1;
}

int AddLogFormatSJIS(const char* format, ...) {
  char buffer[2048];
  va_list arguments;
  va_start(arguments, format);
  // One byte is kept for the line feed, so that a full entry still ends its
  // line; the same holds for the other formatted forms.
  Char_VFormat(CharFormat_ShiftJis, 0, CharFormat_ShiftJis, GetWideCharCodeFormat(), buffer, sizeof buffer - 1,
               format, arguments);
  va_end(arguments);
  const std::size_t length = std::strlen(buffer);
  if (length + 2 <= sizeof buffer) {
    buffer[length] = '\n';
    buffer[length + 1] = 0;
  }
  return AddLogTextSJIS(buffer);
}

namespace {

// Takes a va_list so that both UTF-16 forms share it; the callers start and end the list. The
// formatter is told of 1023 units, which leaves the last one for the line feed.
int FormatUtf16AndLog(int errorCode, const char16_t* format, va_list arguments) {
  char16_t buffer[1024];
  Char_VFormat(CharFormat_Utf16LE, 1, GetCharCodeFormat(), CharFormat_Utf16LE, buffer, 1023, format, arguments);
  AppendLineFeed(buffer, 1024);
  return AddLogTextUTF16WithErrorCode(errorCode, buffer);
}

}  // namespace

int AddLogFormatUTF16(const char16_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int result = FormatUtf16AndLog(0, format, arguments);
  va_end(arguments);
  return result;
}

int AddLogFormatUTF16WithErrorCode(int errorCode, const char16_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int result = FormatUtf16AndLog(errorCode, format, arguments);
  va_end(arguments);
  return result;
}

int AddLogFormatW(const char16_t* format, ...) {
  char16_t buffer[2048];
  va_list arguments;
  va_start(arguments, format);
  // Already in the wide format, so the result goes straight to AddLogTextCore without a
  // conversion.
  FormatWideStringV(buffer, 2047, format, arguments);
  va_end(arguments);
  AppendLineFeed(buffer, 2048);
  return AddLogTextCore(0, buffer);
}

// ---- The entry writer -----------------------------------------------------------------

int AddLogTextCore(int errorCode, const char16_t* text) {
  LogFileState& state = FileState();
  const int failed = errorCode != 0 ? -1 : 0;
  // Comes before the output check, so the error is recorded with the log off too.
  if (errorCode != 0) SetLastErrorRecord(errorCode, text);
  if (state.OutputOff.load() == 1) return failed;
  // Must run before the indent is read, since the set-up puts it back to 0: levels added before
  // the first entry do not show in it.
  if (state.Initialized.load() == 0 && InitializeLogFile() < 0) return -1;
  if (text == nullptr) text = u"";
  // An entry whose writing fails for want of memory logs that failure in
  // turn; past a few levels the inner entries are dropped.
  thread_local int depth = 0;
  // Counted per thread, so an entry nested in its own thread's allocations is limited without
  // holding back other threads.
  if (depth >= kMaxNesting) return failed;
  struct DepthGuard {
    int& value;
    explicit DepthGuard(int& v) : value(v) { ++value; }
    ~DepthGuard() { --value; }
  } depthGuard(depth);

  // Buffers come before the lock: an allocation may log, and the log lock
  // is never held while the memory lock is asked for.
  const int indent = state.Indent.load();
  const std::size_t length = WideLength(text);
  // Worst case: each character is a line feed that gains a carriage return, hence twice the
  // length. The 16 cover the stamp, at most 11 characters with its colon, and the terminator. With
  // no indent, 503 characters give 1022 units and stay on the stack; 504 give 1024 and go to the
  // heap.
  const std::uint64_t units = static_cast<std::uint64_t>(indent) + 2 * static_cast<std::uint64_t>(length) + 16;
  char16_t stackBuffer[kStackUnits];
  char16_t* buffer = stackBuffer;
  if (units > kStackUnits - 1) {
    buffer = units * 2 <= 0xFFFFFFFFu ? static_cast<char16_t*>(MemAlloc(static_cast<std::uint32_t>(units * 2),
                                                                         nullptr, -1))
                                      : nullptr;
    // Without a buffer the entry is dropped.
    if (buffer == nullptr) return failed;
  }
  const std::uint64_t utf8Bytes = units * 8 + 8;
  char* utf8 = nullptr;
  // For a smaller entry utf8 stays null, and LogWin_WriteEntry gets the null pointer along with
  // the size.
  if (utf8Bytes > kLogWinStackBytes) {
    utf8 = utf8Bytes <= 0xFFFFFFFFu ? static_cast<char*>(MemAlloc(static_cast<std::uint32_t>(utf8Bytes), nullptr, -1))
                                    : nullptr;
    if (utf8 == nullptr) {
      if (buffer != stackBuffer) MemFree(buffer);
      return -1;
    }
  }

  // Kept in a local, so that an entry which began without the lock does not release one created in
  // the meantime.
  const bool locked = state.LockCreated.load() != 0;
  if (locked) CritSect_Lock(&state.Lock, __FILE__, __LINE__);

  std::size_t at = 0;
  if (state.Continuation == 0) {
    const int elapsed = MilliSecondsBetween(state.StartTime, GetMilliSecondCount());
    // The limit of 64 units fits both buffers, as a heap buffer is made only for more than 1023.
    const int written = FormatWideString(buffer, 64, u"%d:", elapsed);
    at = written > 0 ? static_cast<std::size_t>(written) : 0;
    for (int i = 0; i < indent; ++i) buffer[at++] = u'\t';
  }
  // Bare line feeds get a carriage return in front of them, but once a line
  // feed is found that has one already, the rest is copied as it is.
  std::size_t i = 0;
  // "a\nb\n" becomes "a\r\nb\r\n". In "a\r\nb\n" the loop stops at the first line feed without
  // copying it; the second loop takes it from there, and the last line feed stays bare.
  for (; i < length; ++i) {
    if (text[i] == u'\n') {
      if (i > 0 && text[i - 1] == u'\r') break;
      buffer[at++] = u'\r';
    }
    buffer[at++] = text[i];
  }
  for (; i < length; ++i) buffer[at++] = text[i];
  buffer[at] = 0;
  // An empty text on an open line writes nothing and leaves it open; on a new line the stamp alone
  // is written, which opens it.
  state.Continuation = at > 0 && buffer[at - 1] == u'\n' ? 0 : 1;

  char16_t path[kPathBuildBytes / 2];
  GetLogFilePath(path, sizeof path);
  // Still under the lock, so that entries reach the file whole and in the order in which their
  // stamps were taken.
  LogWin_WriteEntry(path, buffer, utf8, static_cast<std::size_t>(utf8Bytes));

  if (locked) CritSect_Unlock(&state.Lock);
  // Freed only after the unlock, for the same lock order as the allocations above.
  if (buffer != stackBuffer) MemFree(buffer);
  if (utf8 != nullptr) MemFree(utf8);
  return failed;
}

// ---- File set-up ------------------------------------------------------------------------

int InitializeLogFile() {
  LogFileState& state = FileState();
  // With the output off this gives 0 without setting anything up.
  if (state.Initialized.load() != 0 || state.OutputOff.load() == 1) return 0;
  // Entries of several threads may each find the file not set up; one sets
  // it up, and the others must not start it anew after entries went in.
  static std::mutex* setUpMutex = new std::mutex;
  std::lock_guard<std::mutex> setUp(*setUpMutex);
  // Checked again, since another thread may have finished the set-up while this one waited.
  // Nothing from here to the final store may write a log entry: it would find the file not set up
  // and ask for this mutex again on the same thread, and a std::mutex is not recursive.
  if (state.Initialized.load() != 0) return 0;
  StrCopySafeW(state.FileName, sizeof state.FileName, u"Log.txt");
  char16_t path[kInitPathBytes / 2];
  GetLogFilePath(path, sizeof path);
  CreateLock(state);
  state.Utf8 = 1;
  LogWin_StartFile(path);
  state.Indent.store(0);
  state.Continuation = 0;
  state.StartTime = GetMilliSecondCount();
  state.Initialized.store(1);
  return 0;
}

int TerminateLogFile() {
  LogFileState& state = FileState();
  // The folder and file name are kept, so a later set-up starts the same file anew.
  DeleteLock(state);
  state.Initialized.store(0);
  return 0;
}

int IncreaseLogIndent() {
  FileState().Indent.fetch_add(1);
  return 0;
}

int DecreaseLogIndent() {
  std::atomic<int>& indent = FileState().Indent;
  int value = indent.load();
  // A failed exchange reloads the value and the test runs again, so the indent never drops below
  // 0. With the indent at 1 and two threads here, one stores 0 and the other sees 0 and stops.
  while (value > 0 && !indent.compare_exchange_weak(value, value - 1)) {
  }
  return 0;
}

int SetLogOutput(int flag) {
  FileState().OutputOff.store(flag == 0 ? 1 : 0);
  return 0;
}

int GetLogFilePath(char16_t* buffer, std::size_t bufferBytes) {
  if (buffer == nullptr || bufferBytes < 2) return -1;
  LogFileState& state = FileState();
  if (state.Folder[0] == 0) {
    // Through the installed stream table, whose current directory may be its
    // own rather than the process's. Read whole, so that a small caller's
    // buffer never cuts the folder that every later entry uses.
    FileStream_GetCurrentDir(state.Folder, sizeof state.Folder);
  }
  StrCopySafeW(buffer, bufferBytes, state.Folder);
  const std::size_t length = WideLength(buffer);
  // The separator is added only where it is lacking: a drive's root already ends in one, other
  // folders usually do not.
  if (length > 0 && buffer[length - 1] != u'\\' && buffer[length - 1] != u'/') {
    StrConcatSafeW(buffer, bufferBytes, u"\\");
  }
  StrConcatSafeW(buffer, bufferBytes, state.FileName[0] != 0 ? state.FileName : u"Log.txt");
  return 0;
}

int GetLogIndent() { return FileState().Indent.load(); }
int GetLogOutputOff() { return FileState().OutputOff.load(); }
int GetLogInitialized() { return FileState().Initialized.load(); }

// ---- On-screen log ----------------------------------------------------------------------

bool IsLogScreenDrawable() {
  const GraphicsSetupStateRecord& setup = GraphicsSetupState;
  // Both values must be set before the back end is asked for its device; a selector other than 1
  // or 2 counts as not drawable.
  if (setup.setUp == 0 || setup.hardwareMode == 0) return false;
  if (setup.apiSelector == 1) return Graphics_GetDirectDraw7() != nullptr;
  if (setup.apiSelector == 2) return Graphics_D3D11_HasDevice();
  return false;
}

int InitializeLogScreen() {
  if (!IsLogScreenDrawable()) return -1;
  LogScreenStateRecord& screen = ScreenState();
  // A screen already started keeps its lines and font; only a fresh start clears them.
  if (screen.Started != 0) return 0;
  screen.Started = 1;
  screen.Enabled = 0;
  screen.FontSize = 16;
  screen.FontHandle = -1;
  screen.FontNeedsCreating = 1;
  std::memset(screen.Lines, 0, sizeof screen.Lines);
  std::memset(screen.Colors, 0, sizeof screen.Colors);
  return 0;
}

int GetLogScreenEnabled() { return ScreenState().Enabled; }

int LogScreen_CreateFont() {
  LogScreenStateRecord& screen = ScreenState();
  if (screen.FontNeedsCreating == 0) return 0;
  FontCreateSettingsRecord settings;
  CaptureFontCreateSettings(&settings);
  // Cleared before the attempt, so a font that cannot be made is not tried again on each draw.
  screen.FontNeedsCreating = 0;
  screen.FontHandle = CreateFontHandleCore(&settings, nullptr, screen.FontSize, 4, DX_FONTTYPE_EDGE, -1, -1, 0, -1, 0);
  if (screen.FontHandle < 0) {
    // Later calls return 0 because the flag is clear, so DrawLogScreen checks the handle rather
    // than the result.
    screen.FontHandle = -2;
    return -1;
  }
  // A deleted font sets the flag, so the next draw makes it again.
  SetFontHandleLostFlag(screen.FontHandle, &screen.FontNeedsCreating);
  return 0;
}

int DrawLogScreen() {
  LogScreenStateRecord& screen = ScreenState();
  if (screen.Started == 0 && InitializeLogScreen() < 0) return -1;
  LogScreen_CreateFont();
  if (screen.FontHandle < 0) return -1;
  const int lineHeight = screen.FontSize;
  int width = 0;
  int height = 0;
  GetMainScreenSize(&width, &height);
  // Only whole lines count: a height of 1080 with 16-pixel lines gives 67, and the last 8 pixels
  // stay free. A height of 1600 would give 100, which is cut to the 80 lines stored.
  int lines = lineHeight > 0 ? height / lineHeight : 0;
  if (lines > kLogScreenLines) lines = kLogScreenLines;
  int y = 0;
  for (int line = 0; line < lines; ++line, y += lineHeight) {
    const char16_t* text = screen.Lines[line];
    const LogScreenColor* colors = screen.Colors[line];
    int x = 0;
    int start = 0;
    // The bound keeps the index inside Colors, which has one column fewer than Lines.
    while (start < kLogScreenLineChars && text[start] != 0) {
      // A run holds at least one character, so the loop always moves on. It grows while both
      // colours stay the same: three characters in red and two in blue take two draw calls.
      int end = start + 1;
      while (end < kLogScreenLineChars && text[end] != 0 && colors[end].Color == colors[start].Color &&
             colors[end].EdgeColor == colors[start].EdgeColor) {
        ++end;
      }
      DrawTextWithFontCore(x, y, text + start, end - start, colors[start].Color, screen.FontHandle,
                           colors[start].EdgeColor, 0);
      // The next run starts where this one ends, by its measured width in the same font.
      x += MeasureTextWidthCore(text + start, 0, end - start, screen.FontHandle, 0);
      start = end;
    }
  }
  return 0;
}

int TerminateLogScreen() {
  LogScreenStateRecord& screen = ScreenState();
  if (screen.Started == 0) return 0;
  // Skips both -1 and -2, which stand for no font.
  if (screen.FontHandle >= 0) Handle_Delete(screen.FontHandle);
  screen.FontHandle = -1;
  // Set after the delete, so that the next start makes a new font.
  screen.FontNeedsCreating = 1;
  screen.Started = 0;
  return 0;
}

const LogScreenStateRecord& GetLogScreenState() { return ScreenState(); }

void Log_ResetForTests() {
  LogFileState& state = FileState();
  // Goes first, while LockCreated still tells whether there is a lock to delete.
  DeleteLock(state);
  state.OutputOff.store(0);
  state.Initialized.store(0);
  state.StartTime = 0;
  state.Indent.store(0);
  state.Continuation = 0;
  // With the folder cleared, the next path asks for the current directory again.
  std::memset(state.Folder, 0, sizeof state.Folder);
  std::memset(state.FileName, 0, sizeof state.FileName);
  state.Utf8 = 0;
  LogScreenStateRecord& screen = ScreenState();
  std::memset(&screen, 0, sizeof screen);
  screen.FontSize = 16;
  screen.FontHandle = -1;
  screen.FontNeedsCreating = 1;
}

void Log_SetFolderForTests(const char16_t* folder) {
  // A folder set here stops GetLogFilePath from asking for the current directory.
  StrCopySafeW(FileState().Folder, sizeof FileState().Folder, folder != nullptr ? folder : u"");
}

}  // namespace GameLib
