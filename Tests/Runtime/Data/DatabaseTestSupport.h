// The fixture of the database tests: the runtime's data globals and the
// three databases back to their start-up state around each test, and
// in-memory types built directly on the records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DataTestSupport.h"
#include "Runtime/Data/Database.h"

using namespace GameRuntime;

class DatabaseTestBase : public RuntimeDataTest {
 protected:
  void SetUp() override {
    RuntimeDataTest::SetUp();
    Databases_ResetForTests();
  }
  void TearDown() override {
    Databases_ResetForTests();
    RuntimeDataTest::TearDown();
  }

  // Appends a type with the given codes and `rows` rows: int slots 0, 0 +
  // 10, ... by row and string slots "r<row>s<slot>", the given int defaults
  // and the data names "n<row>".
  static std::int32_t AddType(Game_Database& db, const std::vector<std::int32_t>& codes,
                              std::int32_t rows, const std::vector<std::int32_t>& defaults = {}) {
    DatabaseTypeData type;
    type.fieldCodes = codes;
    type.rows.clear();
    const std::int32_t ints = type.IntSlotCount();
    const std::int32_t strings = type.StringSlotCount();
    for (std::int32_t r = 0; r < rows; ++r) {
      DatabaseRow row;
      row.strings.clear();
      for (std::int32_t i = 0; i < ints; ++i) row.ints.push_back(r * 10 + i);
      for (std::int32_t s = 0; s < strings; ++s)
        row.strings.push_back("r" + std::to_string(r) + "s" + std::to_string(s));
      type.rows.push_back(row);
    }
    DatabaseTypeDef def;
    def.name = "type" + std::to_string(db.typeData.size());
    def.fieldNames.clear();
    for (std::size_t f = 0; f < codes.size(); ++f) def.fieldNames.push_back("f" + std::to_string(f));
    def.dataNames.clear();
    for (std::int32_t r = 0; r < rows; ++r) def.dataNames.push_back("n" + std::to_string(r));
    def.fieldDefaults = defaults;
    db.typeData.push_back(type);
    db.typeDefs.push_back(def);
    return static_cast<std::int32_t>(db.typeData.size()) - 1;
  }

  // Every cell of a database, to see that an operation changed nothing.
  static std::vector<std::string> Cells(const Game_Database& db) {
    std::vector<std::string> cells;
    for (const DatabaseTypeData& type : db.typeData) {
      cells.push_back("|codes" + std::to_string(type.fieldCodes.size()));
      for (const DatabaseRow& row : type.rows) {
        for (std::int32_t value : row.ints) cells.push_back(std::to_string(value));
        for (const std::string& text : row.strings) cells.push_back(text);
        cells.push_back("|");
      }
    }
    return cells;
  }
};
