/*
 * Holds the message language and chooses it at start-up from the system locale's name, with
 * English as the fallback.
 */
#include "Runtime/Shell/MessageLanguage.h"

#include <cstring>

#include "standin/winnls.h"

namespace GameRuntime {

std::atomic<std::int32_t> MessageLanguage{MessageLanguage_English};

bool MessageLanguage_SystemIsJapanese() {
  char name[64] = {};
  const int length = standin::GetLocaleInfoA(standin::LOCALE_SYSTEM_DEFAULT, standin::LOCALE_SENGLANGUAGE,
                                             name, static_cast<int>(sizeof name));
  // A failed query returns 0, which counts as not Japanese and so leaves English in place.
  return length > 0 && std::strcmp(name, "Japanese") == 0;
}

void MessageLanguage_SetFromSystem() {
  MessageLanguage = MessageLanguage_English;
  if (MessageLanguage_SystemIsJapanese()) {
    MessageLanguage = MessageLanguage_Japanese;
  }
}

void MessageLanguage_Reset() { MessageLanguage = MessageLanguage_English; }

}  // namespace GameRuntime
