// Database CSV import over any bytes, as the CSV command drives it: a
// counting pass, the type grown to hold the rows counted, then the writing
// pass. Both passes count the same rows, and the writing pass stays inside
// the rows the type has. The first input byte gives the first row and the
// most rows to read.
#include <string>

#include "FuzzSupport.h"
#include "Runtime/Data/Database.h"

using namespace GameRuntime;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzzsupport::QuietMessageBoxes();
  Databases_ResetForTests();
  const std::int32_t first = data[0] & 0x03;
  const std::int32_t maxRows = 1 + (data[0] >> 2);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  // Two int fields and two string fields, interleaved, and a field of
  // another kind; two rows to start with.
  Game_Database db(DatabaseKind_User);
  DatabaseTypeData type;
  type.fieldCodes = {1000, 2000, 1001, 2001, 3000};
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
  return 0;
}
