// Listings of one folder of 2,000 names, loose through the stand-in's folder
// search and packed through the archive's listing, each with a pattern that
// takes every name and one that takes a quarter of them. Both run every
// name through the same wildcard matcher, so the pair shows what matching
// costs beside the rest of a listing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DxArchive_.h"
#include "Support/DxArchiveWriter.h"
#include "standin/kernel32.h"

namespace {

constexpr int kNames = 2000;
const char* const kExtensions[] = {".png", ".dat", ".ogg", ".txt"};

std::string NameOf(int i) { return "entry_" + std::to_string(i) + kExtensions[i % 4]; }

const char* const kPatterns[] = {"*.*", "ENTRY_*1?.PNG"};

class LooseFolder {
 public:
  LooseFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "filefind-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    for (int i = 0; i < kNames; ++i) {
      std::FILE* file = std::fopen((root_ / NameOf(i)).c_str(), "wb");
      if (file == nullptr) std::abort();
      std::fclose(file);
    }
  }
  ~LooseFolder() {
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  std::u16string Pattern(const char* pattern) const {
    const std::string path = "Z:" + root_.string() + "/" + pattern;
    return std::u16string(path.begin(), path.end());
  }

 private:
  std::filesystem::path root_;
};

void BM_FolderListing(benchmark::State& state) {
  static const LooseFolder folder;
  const std::u16string pattern = folder.Pattern(kPatterns[state.range(0)]);
  std::int64_t listed = 0;
  for (auto _ : state) {
    standin::WIN32_FIND_DATAW data;
    const standin::HANDLE find = standin::FindFirstFileW(pattern.c_str(), &data);
    if (find == standin::INVALID_HANDLE_VALUE) {
      state.SkipWithError("nothing listed");
      break;
    }
    do ++listed;
    while (standin::FindNextFileW(find, &data));
    standin::FindClose(find);
  }
  state.SetItemsProcessed(listed);
}
BENCHMARK(BM_FolderListing)->Arg(0)->Arg(1);

void BM_ArchiveListing(benchmark::State& state) {
  static testsupport::Bytes image = [] {
    testsupport::ArchiveBuilder builder;
    for (int i = 0; i < kNames; ++i) builder.AddFile(NameOf(i), "");
    return builder.Build().bytes;
  }();
  GameLib::ArchiveRecord record;
  GameLib::Archive_InitRecord(&record);
  if (GameLib::Archive_OpenFromMemory(&record, image.data(), image.size(), 1, 0, nullptr, nullptr) != 0) {
    state.SkipWithError("archive not opened");
    return;
  }
  const char* pattern = kPatterns[state.range(0)];
  std::int64_t listed = 0;
  for (auto _ : state) {
    GameLib::FileInfoW info;
    GameLib::ArchiveFindRecord* find = GameLib::Archive_FindFirst(&record, pattern, &info);
    if (find == nullptr) {
      state.SkipWithError("nothing listed");
      break;
    }
    do ++listed;
    while (GameLib::Archive_FindNextEntry(find, &info) == 0);
    GameLib::Archive_FindClose(find);
  }
  GameLib::Archive_Close(&record);
  state.SetItemsProcessed(listed);
}
BENCHMARK(BM_ArchiveListing)->Arg(0)->Arg(1);

}  // namespace
