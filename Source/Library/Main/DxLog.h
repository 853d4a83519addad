// The library log.
#pragma once

namespace GameLib {

// Writes one log entry of UTF-16 text; the library's main log call.
int AddLogTextUTF16(const char16_t* text);
// As AddLogTextUTF16; returns -1 when the error code is non-zero, else 0, so
// that a caller can log and fail in one step.
int AddLogTextUTF16WithErrorCode(int errorCode, const char16_t* text);
int IncreaseLogIndent();
int DecreaseLogIndent();
// Turns the log file on (non-zero) or off (0).
int SetLogOutput(int flag);

}  // namespace GameLib
