// National-language declarations of the stand-in: the system's language and
// locale queries, and the code-page constants beside the conversions that
// standin/kernel32.h declares.
#pragma once

#include "standin/types.h"

namespace standin {

using LCTYPE = DWORD;

// Locale identifiers.
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LANGID LANG_ID_ENGLISH_US = 0x0409;
inline constexpr LANGID LANG_ID_JAPANESE = 0x0411;

// Locale information types.
inline constexpr LCTYPE LOCALE_IDEFAULTCODEPAGE = 0x000B;      // OEM code page, as decimal text
inline constexpr LCTYPE LOCALE_SENGLANGUAGE = 0x1001;          // "Japanese" or "English"
inline constexpr LCTYPE LOCALE_IDEFAULTANSICODEPAGE = 0x1004;  // ANSI code page, as decimal text
inline constexpr LCTYPE LOCALE_NOUSEROVERRIDE = 0x80000000u;

// Code-page identifiers and conversion flags beside those of kernel32.h.
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;

// Copies the requested locale text (terminator included) into `data`. With
// `dataLength` 0 returns the length needed; too small a buffer gives 0 and
// ERROR_INSUFFICIENT_BUFFER; an unknown locale gives ERROR_INVALID_PARAMETER
// and an unknown type ERROR_INVALID_FLAGS.
int WINAPI GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int dataLength);
int WINAPI GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int dataLength);
LCID WINAPI GetSystemDefaultLCID();
LCID WINAPI GetUserDefaultLCID();
LANGID WINAPI GetSystemDefaultLangID();
LANGID WINAPI GetUserDefaultLangID();

// ---- Stand-in controls -------------------------------------------------------
// The system language is Japanese when the first set one of LC_ALL,
// LC_MESSAGES and LANG starts with "ja"; it decides the reported ANSI and OEM
// code page (932 for Japanese, else 1252) and the locale texts.
enum class SystemLanguage { FromEnvironment, English, Japanese };
// Fixes the system language for tests; FromEnvironment goes back to reading
// the environment.
void SetSystemLanguageForTests(SystemLanguage language);
bool IsSystemLanguageJapanese();

}  // namespace standin
