// Loading a database of 100 types x 10,000 rows from its files beside
// reading the same contents file whole (the file layer's share of the
// load), and exporting and importing a type as comma-separated text beside
// one memchr pass over the same text (the least a line parser must do).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/PathResolver.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Shell/GameMain.h"
#include "Support/DatabaseWriter.h"

using namespace GameRuntime;

namespace {

constexpr std::int32_t kTypes = 100;
constexpr std::int32_t kRows = 10000;

// A temporary data folder holding BasicData/DataBase.dat and .project: per
// row two ints and two short texts.
class LargeDatabaseFiles {
 public:
  LargeDatabaseFiles() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dbbench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    std::filesystem::create_directories(root_ / "BasicData");
    testsupport::ByteWriter body;
    body.U8(0xC2).I32(kTypes);
    std::vector<testsupport::DbDefSpec> defs;
    for (std::int32_t t = 0; t < kTypes; ++t) {
      // A type starts with its field count, four field codes and the row count. The 4 has to agree
      // with the four values written per row and with the names and defaults in def.
      body.I32(4).I32(1000).I32(2000).I32(1001).I32(2001).I32(kRows);
      for (std::int32_t r = 0; r < kRows; ++r)
        body.I32(r).I32(t).String("name " + std::to_string(r)).String("text, \"quoted\"");
      testsupport::DbDefSpec def;
      def.name = "Type" + std::to_string(t);
      def.fieldNames = {"a", "b", "c", "d"};
      def.fieldDefaults = {0, 0, 0, 0};
      defs.push_back(def);
    }
    body.U8(0xC2);
    // Kept as a member after writing, so that ContentsSize can give the byte count for the rates
    // without asking the file system.
    contents_ = testsupport::MakeDataFile(body.Data(), testsupport::DataFileOptions{});
    Write("BasicData/DataBase.dat", contents_);
    Write("BasicData/DataBase.project", testsupport::DbProjectFile(defs, 0xC2));
    // The trailing slash belongs to the name: BM_ReadContentsWholePeer appends the relative path
    // straight to it.
    dataFolder_ = ToUtf8(standin::core::HostPathToWindows(root_.string())) + "/";
  }
  ~LargeDatabaseFiles() {
    std::error_code error;
    // The error_code overload reports a failed removal without throwing a filesystem error, which
    // would end the program if it left a destructor.
    std::filesystem::remove_all(root_, error);
  }

  const std::string& DataFolder() const { return dataFolder_; }
  std::size_t ContentsSize() const { return contents_.size(); }

 private:
  static std::string ToUtf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += static_cast<char>(c);  // the temp path is ASCII
    return out;
  }
  void Write(const char* name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(root_ / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path root_;
  std::vector<std::uint8_t> contents_;
  std::string dataFolder_;
};

// Built on first use, so the million rows are written once, and only if a benchmark here needs
// them. The folder stays until the program ends.
LargeDatabaseFiles& Files() {
  static LargeDatabaseFiles files;
  return files;
}

void BM_LoadLargeDatabase(benchmark::State& state) {
  // Load is given only a base name, so the folder is set through this global. Calling Files here
  // also puts the building of the files before the timed loop.
  g_Shell.dataFolderName = Files().DataFolder();
  for (auto _ : state) {
    // A new object each round keeps one load from building on the last; its destruction is part of
    // the measured time.
    Game_Database db(DatabaseKind_User);
    const std::int32_t result = db.Load(kUserDatabaseBase);
    benchmark::DoNotOptimize(result);
    if (result != 1 || db.TypeCount() != kTypes) state.SkipWithError("the database did not load");
  }
  // Counts the contents file alone, not the project file, so the rate has the same base as the
  // whole-file read.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(Files().ContentsSize()));
}

void BM_ReadContentsWholePeer(benchmark::State& state) {
  const std::string path = Files().DataFolder() + "BasicData/DataBase.dat";
  std::vector<std::uint8_t> bytes;
  for (auto _ : state) {
    if (!ReadDataFileWhole(path, bytes)) state.SkipWithError("the file could not be read");
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(Files().ContentsSize()));
}

Game_Database& LoadedDatabase() {
  // Loaded once and shared by the CSV benchmarks, so none of them times the load. The initialiser
  // calls Files first, so the folder exists before Load runs.
  static Game_Database db = [] {
    g_Shell.dataFolderName = Files().DataFolder();
    Game_Database loaded(DatabaseKind_User);
    loaded.Load(kUserDatabaseBase);
    return loaded;
  }();
  return db;
}

void BM_CsvExport(benchmark::State& state) {
  Game_Database& db = LoadedDatabase();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = FormatDatabaseCsv(db, 7, 0, kRows);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

void BM_CsvImport(benchmark::State& state) {
  Game_Database& db = LoadedDatabase();
  const std::string text = FormatDatabaseCsv(db, 7, 0, kRows);
  for (auto _ : state) {
    // The text comes from type 7 and goes into type 8, so the rows that the export and the line
    // scan format stay as loaded, whichever benchmark runs first.
    const std::int32_t rows = ParseDatabaseCsv(db, text, 8, 0, kRows, true);
    if (rows != kRows) state.SkipWithError("the rows did not read back");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_CsvLineScanPeer(benchmark::State& state) {
  const std::string text = FormatDatabaseCsv(LoadedDatabase(), 7, 0, kRows);
  for (auto _ : state) {
    std::size_t lines = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    // Each search starts just past the newline found before. In a text of 4 bytes with newlines at
    // 1 and 3, p moves to 2 and then to 4, where the length left is 0 and memchr returns null, so
    // lines ends at 2.
    while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
      ++lines;
      ++p;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

BENCHMARK(BM_LoadLargeDatabase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadContentsWholePeer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvExport)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CsvImport)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CsvLineScanPeer)->Unit(benchmark::kMicrosecond);

}  // namespace
