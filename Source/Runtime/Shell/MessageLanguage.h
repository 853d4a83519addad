// The language of the runtime's own messages, read by the message catalogue
// at every lookup.
#pragma once

#include <atomic>
#include <cstdint>

namespace GameRuntime {

// Message language values.
inline constexpr std::int32_t MessageLanguage_Japanese = 0;
inline constexpr std::int32_t MessageLanguage_English = 1;

// The current message language: 0 Japanese, 1 English; other values leave
// every catalogue lookup without a text. It is atomic because the download
// worker thread reads it through the catalogue while the game thread may
// set it.
extern std::atomic<std::int32_t> MessageLanguage;

// True when the system's language is Japanese: the system locale's English
// language name is "Japanese".
bool MessageLanguage_SystemIsJapanese();

// The start-up decision, made before the first message is looked up:
// English, then Japanese when the system's language is Japanese.
void MessageLanguage_SetFromSystem();

// Back to the initial value (English). For tests.
void MessageLanguage_Reset();

}  // namespace GameRuntime
