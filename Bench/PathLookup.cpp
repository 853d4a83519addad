// Case-insensitive path look-ups in a large folder, beside a plain lstat of
// the exact name. The archive layer asks for "<folder>.RUD" beside every
// folder of a path it opens, so a name that is not there is looked up in
// each parent folder on every open; a parent such as a shared temporary
// folder holds thousands of entries and changes all the time. The folder is
// either settled (last changed an hour ago, its listing kept) or busy (its
// modification time ahead of the clock, so it never settles).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Core/PathResolver.h"

namespace {

class Folder {
 public:
  Folder(int entries, bool busy) {
    std::string pattern = (std::filesystem::temp_directory_path() / "pathlookup-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    for (int i = 0; i < entries; ++i) {
      std::FILE* file = std::fopen((root_ / ("entry-" + std::to_string(i) + ".tmp")).c_str(), "wb");
      if (file == nullptr) std::abort();
      std::fclose(file);
    }
    timespec times[2]{};
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[1] = times[0];
    times[1].tv_sec += busy ? 24 * 3600 : -3600;
    if (utimensat(AT_FDCWD, root_.c_str(), times, 0) != 0) std::abort();
    standin::core::ResetDirectoryCache();
  }
  ~Folder() {
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  std::u16string Windows(const char* name) const {
    return standin::core::HostPathToWindows(root_.string()) + u"\\" + standin::core::Utf8ToWide(name);
  }
  std::string Host(const char* name) const { return (root_ / name).string(); }

 private:
  std::filesystem::path root_;
};

// A name that is not there (an archive beside a folder that has none).
void BM_MissingName(benchmark::State& state) {
  const Folder folder(static_cast<int>(state.range(0)), state.range(1) != 0);
  const std::u16string path = folder.Windows("PATHLOOKUP-FOLDER.RUD");
  for (auto _ : state) benchmark::DoNotOptimize(standin::core::ResolveHostPath(path, false));
}

void BM_ExactLstat(benchmark::State& state) {
  const Folder folder(static_cast<int>(state.range(0)), state.range(1) != 0);
  const std::string path = folder.Host("entry-7.tmp");
  struct stat st {};
  for (auto _ : state) benchmark::DoNotOptimize(lstat(path.c_str(), &st));
}

// Entries in the folder; settled (0) or busy (1).
void Sizes(benchmark::internal::Benchmark* b) {
  for (int entries : {100, 3000})
    for (int busy : {0, 1}) b->Args({entries, busy});
}

BENCHMARK(BM_MissingName)->Apply(Sizes);
BENCHMARK(BM_ExactLstat)->Apply(Sizes);

}  // namespace
