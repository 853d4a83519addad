// Database CSV import over any bytes, as the CSV command drives it: a
// counting pass, the type grown to hold the rows counted, then the writing
// pass. Both passes count the same rows, and the writing pass stays inside
// the rows the type has. What the import made is then exported and the
// export imported into a fresh type: it gives back every cell (texts with
// control runs, quotes, commas and line breaks, a field without a slot
// between the others) when every control run lies whole inside its text, as
// the runtime makes them (a run cut short by the input's end, or one whose
// length byte runs past the text, takes what follows it in the export), and
// its line breaks are CR LF. The first input byte gives the first row and the
// most rows to read.
#include <string>

#include "FuzzSupport.h"
#include "Runtime/Data/Database.h"

using namespace GameRuntime;

namespace {

// Whether every control run of `text` (0x01, a length byte L of 2 to 15, L
// - 1 further bytes) lies whole inside it, and every line break outside
// the runs is CR LF: a lone LF comes back as CR LF and a lone CR is
// dropped, as the import takes line breaks.
bool ReadsBackWhole(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\r') {
      if (i + 1 >= text.size() || text[i + 1] != '\n') return false;
      i += 2;
      continue;
    }
    if (text[i] == '\n') return false;
    if (text[i] != '\x01') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) return false;
    const std::size_t length = static_cast<std::uint8_t>(text[i + 1]);
    if (length < 2 || length > 15 || i + length + 1 > text.size()) return false;
    i += length + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzzsupport::QuietMessageBoxes();
  Databases_ResetForTests();
  const std::int32_t first = data[0] & 0x03;
  const std::int32_t maxRows = 1 + (data[0] >> 2);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  // Two int fields and two string fields, interleaved, and a field of
  // another kind among them; two rows to start with.
  Game_Database db(DatabaseKind_User);
  DatabaseTypeData type;
  type.fieldCodes = {1000, 2000, 3000, 1001, 2001};
  type.rows.assign(2, DatabaseRow());
  for (DatabaseRow& row : type.rows) {
    row.ints.assign(static_cast<std::size_t>(type.IntSlotCount()), 5);
    row.strings.assign(static_cast<std::size_t>(type.StringSlotCount()), "cell");
  }
  db.typeData.push_back(type);
  db.typeDefs.emplace_back();

  const std::int32_t counted = ParseDatabaseCsv(db, text, 0, first, maxRows, false);
  fuzzsupport::Check(counted >= 0 && counted <= maxRows, "the count stays within the rows asked for");
  const std::int32_t rows = static_cast<std::int32_t>(db.typeData[0].rows.size());
  if (first + counted > rows) db.EnsureDataCount(0, first + counted);
  const std::size_t grown = db.typeData[0].rows.size();
  const std::int32_t written = ParseDatabaseCsv(db, text, 0, first, maxRows, true);
  fuzzsupport::Check(written == counted, "both passes see the same rows");
  fuzzsupport::Check(db.typeData[0].rows.size() == grown, "the writing pass adds no rows");

  for (const DatabaseRow& row : db.typeData[0].rows)
    for (const std::string& text : row.strings)
      if (!ReadsBackWhole(text)) return 0;
  const std::int32_t all = static_cast<std::int32_t>(grown);
  Game_Database copy(DatabaseKind_User);
  copy.typeData.push_back(type);
  copy.typeDefs.emplace_back();
  copy.EnsureDataCount(0, all);
  const std::string exported = FormatDatabaseCsv(db, 0, 0, all);
  fuzzsupport::Check(ParseDatabaseCsv(copy, exported, 0, 0, all, true) == all, "the export holds every row");
  for (std::int32_t r = 0; r < all; ++r) {
    const DatabaseRow& a = db.typeData[0].rows[static_cast<std::size_t>(r)];
    const DatabaseRow& b = copy.typeData[0].rows[static_cast<std::size_t>(r)];
    fuzzsupport::Check(a.ints == b.ints && a.strings == b.strings, "the export reads back the same cells");
  }
  return 0;
}
