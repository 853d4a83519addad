// The library log: Log.txt in the current directory at the first log use,
// rewritten from scratch at each set-up, in UTF-8 led by a byte-order mark. One entry is
// the milliseconds since set-up and ":", one tab per indent level, then the
// text with every lone line feed written as CR LF. An entry that does not end
// in a line feed leaves its line open, and the next entry continues it with
// no stamp and no tabs. Each entry is also sent to the debugger output, and
// the file is opened, appended and closed per entry, so it is complete even
// if the program dies. The log is off unless the game turns it on; then every
// call returns at once.
//
// Calls that take an error code store it as the library's last error even
// with the log off, and give -1 for a code other than 0: a caller can log and
// fail with one statement.
//
// The on-screen log (text drawn over each flipped frame) exists but is never
// switched on, and nothing adds lines to it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace GameLib {

inline constexpr int kLogFolderBytes = 3072;
inline constexpr int kLogFileNameBytes = 512;

// Text in the current char-string format.
int AddLogText(const char* text);
// Text in code page 932.
int AddLogTextSJIS(const char* text);
// UTF-16 text; the library's main log call.
int AddLogTextUTF16(const char16_t* text);
// Text in the internal wide format.
int AddLogTextW(const char16_t* text);
int AddLogTextUTF16WithErrorCode(int errorCode, const char16_t* text);
// AddLogText, then -1.
int AddLogTextAndFail(const char* text);
// printf-style formats (the library's print engine); a line feed is appended.
int AddLogFormatSJIS(const char* format, ...);
int AddLogFormatUTF16(const char16_t* format, ...);
int AddLogFormatW(const char16_t* format, ...);
int AddLogFormatUTF16WithErrorCode(int errorCode, const char16_t* format, ...);
// The entry writer. Returns -1 when the code is not 0 or the file could not
// be prepared.
int AddLogTextCore(int errorCode, const char16_t* text);

int InitializeLogFile();
int TerminateLogFile();
int IncreaseLogIndent();
int DecreaseLogIndent();
// 0 turns the log off, any other value on.
int SetLogOutput(int flag);
// Writes the full path of the log file (the folder fixed at the first use).
int GetLogFilePath(char16_t* buffer, std::size_t bufferBytes);

// State read by tests.
int GetLogIndent();
int GetLogOutputOff();
int GetLogInitialized();

// ---- On-screen log ---------------------------------------------------------------------

inline constexpr int kLogScreenLines = 80;
inline constexpr int kLogScreenLineChars = 255;

struct LogScreenColor {
  std::uint32_t Color;
  std::uint32_t EdgeColor;
};

struct LogScreenStateRecord {
  std::int32_t Started;
  std::int32_t Enabled;
  std::int32_t FontSize;
  std::int32_t FontHandle;        // -1 none, -2 creation failed
  std::int32_t FontNeedsCreating;
  char16_t Lines[kLogScreenLines][kLogScreenLineChars + 1];
  LogScreenColor Colors[kLogScreenLines][kLogScreenLineChars];
};

// Whether the graphics system is running with a device of its current back end.
bool IsLogScreenDrawable();
int InitializeLogScreen();
int GetLogScreenEnabled();
int LogScreen_CreateFont();
int DrawLogScreen();
int TerminateLogScreen();
const LogScreenStateRecord& GetLogScreenState();

// Clears every value of the log and the on-screen log (the lock included).
// For tests.
void Log_ResetForTests();
// Fixes the log folder (as the first log use would). For tests.
void Log_SetFolderForTests(const char16_t* folder);

}  // namespace GameLib
