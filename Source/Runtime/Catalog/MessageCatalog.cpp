#include "Runtime/Catalog/MessageCatalog.h"

#include <array>
#include <bit>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "DxChar.h"
#include "Runtime/Catalog/MessageCatalogEntries.h"
#include "Runtime/Shell/MessageLanguage.h"

namespace GameRuntime {

namespace {

constexpr char kErrorString[] = "<ERROR STRING>";
constexpr char16_t kErrorStringWide[] = u"<ERROR STRING>";
constexpr int kResultSlots = 30;

// A table that tests put in place of the built-in one; null for none.
const MessageCatalogEntry* testRows = nullptr;
std::size_t testRowCount = 0;

// One catalogue: every key of the table mapped to its text in the language
// it was last built for.
struct MessageCatalog {
  std::map<std::u16string, std::u16string, std::less<>> entries;
  std::int32_t builtLanguage = -1;

  // Rebuilds the entries when `language` differs from the built one.
  // Languages other than 0 and 1 leave the catalogue empty.
  void Follow(std::int32_t language) {
    if (language == builtLanguage) return;
    entries.clear();
    builtLanguage = language;
    if (language != MessageLanguage_Japanese && language != MessageLanguage_English) return;
    const MessageCatalogEntry* rows = testRows != nullptr ? testRows : MessageCatalogEntries;
    const std::size_t count = testRows != nullptr ? testRowCount : MessageCatalogEntryCount;
    for (std::size_t i = 0; i < count; ++i) {
      const MessageCatalogEntry& row = rows[i];
      const char16_t* text = language == MessageLanguage_Japanese ? row.key : row.english;
      // A later row of the same key replaces the text of an earlier one.
      entries.insert_or_assign(std::u16string(row.key), std::u16string(text));
    }
  }

  const std::u16string* Find(std::u16string_view key) const {
    auto found = entries.find(key);
    return found == entries.end() ? nullptr : &found->second;
  }
};

// Guards both catalogues: the language check, the rebuild and the lookup
// happen under it, so the download worker thread and the game thread can
// look messages up at the same time.
std::mutex& CatalogLock() {
  static std::mutex lock;
  return lock;
}

MessageCatalog& NarrowCatalog() {
  static MessageCatalog catalog;
  return catalog;
}

MessageCatalog& WideCatalog() {
  static MessageCatalog catalog;
  return catalog;
}

// The result slots of LocalizeMessage. Each thread has its own, so a text
// that one thread got is never overwritten by another thread's lookups
// before the first has copied it.
struct ResultRing {
  std::array<std::string, kResultSlots> slots;
  std::int32_t position = 0;
};

ResultRing& ThreadRing() {
  thread_local ResultRing ring;
  return ring;
}

// char16_t text in the host's byte order.
constexpr GameLib::CharCodeFormat kWideFormat =
    std::endian::native == std::endian::little ? GameLib::CharFormat_Utf16LE : GameLib::CharFormat_Utf16BE;

// Converts the stored text into UTF-8 in `slot`, reusing the slot's buffer
// when the text fits.
void StoreUtf8(std::string& slot, const std::u16string& text) {
  const int needed = GameLib::Char_ConvertString(text.c_str(), -1, kWideFormat, nullptr, 0,
                                                 GameLib::CharFormat_Utf8);
  if (needed <= 0) {
    slot.clear();
    return;
  }
  slot.resize(static_cast<std::size_t>(needed));
  const int written = GameLib::Char_ConvertString(text.c_str(), -1, kWideFormat, slot.data(),
                                                  slot.size(), GameLib::CharFormat_Utf8);
  // The conversion's size counts the terminator, which std::string keeps
  // itself.
  slot.resize(written > 0 ? static_cast<std::size_t>(written) - 1 : 0);
}

}  // namespace

const char* LocalizeMessage(std::u16string_view key) {
  std::lock_guard<std::mutex> guard(CatalogLock());
  MessageCatalog& catalog = NarrowCatalog();
  catalog.Follow(MessageLanguage.load());
  const std::u16string* text = catalog.Find(key);
  if (text == nullptr) return kErrorString;

  // The first result goes to slot 1, the 30th to slot 0, and so on.
  ResultRing& ring = ThreadRing();
  ring.position = (ring.position + 1) % kResultSlots;
  std::string& slot = ring.slots[static_cast<std::size_t>(ring.position)];
  StoreUtf8(slot, *text);
  return slot.c_str();
}

const char16_t* LocalizeMessageWide(std::u16string_view key) {
  std::lock_guard<std::mutex> guard(CatalogLock());
  MessageCatalog& catalog = WideCatalog();
  catalog.Follow(MessageLanguage.load());
  const std::u16string* text = catalog.Find(key);
  return text == nullptr ? kErrorStringWide : text->c_str();
}

std::int32_t LocalizeMessage_RingPosition() { return ThreadRing().position; }

void MessageCatalog_Reset() {
  std::lock_guard<std::mutex> guard(CatalogLock());
  NarrowCatalog() = MessageCatalog();
  WideCatalog() = MessageCatalog();
  ThreadRing() = ResultRing();
  testRows = nullptr;
  testRowCount = 0;
}

void MessageCatalog_UseTableForTests(const MessageCatalogEntry* rows, std::size_t count) {
  std::lock_guard<std::mutex> guard(CatalogLock());
  testRows = rows;
  testRowCount = rows != nullptr ? count : 0;
  NarrowCatalog() = MessageCatalog();
  WideCatalog() = MessageCatalog();
}

}  // namespace GameRuntime
