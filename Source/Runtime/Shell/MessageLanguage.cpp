#include "Runtime/Shell/MessageLanguage.h"

#include <cstdlib>
#include <cstring>

std::atomic<std::int32_t> MessageLanguage{MessageLanguage_English};

bool MessageLanguage_SystemIsJapanese() {
  // The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty
  // names the locale, as the C library resolves message locales.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') {
      return std::strncmp(value, "ja", 2) == 0;
    }
  }
  return false;
}

void MessageLanguage_SetFromSystem() {
  MessageLanguage = MessageLanguage_English;
  if (MessageLanguage_SystemIsJapanese()) {
    MessageLanguage = MessageLanguage_Japanese;
  }
}

void MessageLanguage_Reset() { MessageLanguage = MessageLanguage_English; }
