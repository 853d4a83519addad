// Lookups of the message catalogue: a Japanese message key in, the text of
// the current message language out.
//
// Both lookups read `MessageLanguage` at every call and rebuild their own
// catalogue from the table when it has changed. An unknown key gives
// "<ERROR STRING>", whatever the language.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace GameRuntime {

// The UTF-8 text of `key`. The text is one of 30 result slots of the calling
// thread, reused in turn: it stays valid through that thread's next 29
// successful calls (misses don't count) and until the thread ends. The
// caller does not free it. Safe to call from any thread.
const char* LocalizeMessage(std::u16string_view key);

// The UTF-16 text of `key`, owned by the wide catalogue: it stays valid until
// that catalogue is rebuilt (a LocalizeMessageWide call after a language
// change). For the game thread.
const char16_t* LocalizeMessageWide(std::u16string_view key);

// The calling thread's last written result slot (0-29; 0 before its first
// successful LocalizeMessage call). For tests.
std::int32_t LocalizeMessage_RingPosition();

// Forgets both built catalogues and the calling thread's result slots, and
// goes back to the built-in table. For tests.
void MessageCatalog_Reset();

struct MessageCatalogEntry;
// Forgets both built catalogues and fills them from `rows` in place of the
// built-in table at their next calls (null restores the built-in table); the
// rows must outlive that use. For tests.
void MessageCatalog_UseTableForTests(const MessageCatalogEntry* rows, std::size_t count);

}  // namespace GameRuntime
