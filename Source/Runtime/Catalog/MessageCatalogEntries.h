// The fixed table of message rows from which both message catalogues are
// filled: each row is a Japanese key, exactly as the callers write it, and
// its English text.
#pragma once

#include <cstddef>

namespace GameRuntime {

struct MessageCatalogEntry {
  const char16_t* key;      // the message as the callers pass it (Japanese)
  const char16_t* english;  // its text in message language 1
};

// Rows in table order. A key may stand in several rows; the catalogues are
// filled in table order, so a key ends up with the text of its last row.
extern const MessageCatalogEntry MessageCatalogEntries[];
extern const std::size_t MessageCatalogEntryCount;

}  // namespace GameRuntime
