// The system language and the locale queries of the stand-in.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "standin/kernel32.h"
#include "standin/winnls.h"

namespace standin {

namespace {

std::atomic<SystemLanguage> g_language{SystemLanguage::FromEnvironment};

bool EnvironmentSaysJapanese() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != 0) return std::strncmp(value, "ja", 2) == 0;
  }
  return false;
}

// The locale text of `type`, or false for an unknown type.
bool LocaleText(LCTYPE type, std::string& text) {
  const bool japanese = IsSystemLanguageJapanese();
  switch (type & ~(LOCALE_NOUSEROVERRIDE)) {
    case LOCALE_SENGLANGUAGE:
      text = japanese ? "Japanese" : "English";
      return true;
    case LOCALE_IDEFAULTCODEPAGE:
      text = std::to_string(GetOEMCP());
      return true;
    case LOCALE_IDEFAULTANSICODEPAGE:
      text = std::to_string(GetACP());
      return true;
    default:
      return false;
  }
}

bool KnownLocale(LCID locale) {
  return locale == LOCALE_SYSTEM_DEFAULT || locale == LOCALE_USER_DEFAULT || locale == GetSystemDefaultLCID();
}

// Shared body of the A and W forms: the text is ASCII, so one unit per byte.
template <typename Unit>
int CopyLocaleText(LCID locale, LCTYPE type, Unit* data, int dataLength) {
  if (dataLength < 0 || (data == nullptr && dataLength != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!KnownLocale(locale)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string text;
  if (!LocaleText(type, text)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  const int needed = static_cast<int>(text.size()) + 1;
  if (dataLength == 0) return needed;
  if (dataLength < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (int i = 0; i < needed; ++i) data[i] = static_cast<Unit>(static_cast<unsigned char>(text.c_str()[i]));
  return needed;
}

}  // namespace

void SetSystemLanguageForTests(SystemLanguage language) { g_language.store(language); }

bool IsSystemLanguageJapanese() {
  switch (g_language.load()) {
    case SystemLanguage::Japanese: return true;
    case SystemLanguage::English: return false;
    default: return EnvironmentSaysJapanese();
  }
}

int WINAPI GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int dataLength) {
  return CopyLocaleText(locale, type, data, dataLength);
}

int WINAPI GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int dataLength) {
  return CopyLocaleText(locale, type, data, dataLength);
}

LCID WINAPI GetSystemDefaultLCID() { return IsSystemLanguageJapanese() ? LANG_ID_JAPANESE : LANG_ID_ENGLISH_US; }
LCID WINAPI GetUserDefaultLCID() { return GetSystemDefaultLCID(); }
LANGID WINAPI GetSystemDefaultLangID() { return static_cast<LANGID>(GetSystemDefaultLCID()); }
LANGID WINAPI GetUserDefaultLangID() { return GetSystemDefaultLangID(); }

}  // namespace standin
