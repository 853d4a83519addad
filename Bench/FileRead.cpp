// Reading files through the library's file layer beside stdio on the same
// files: whole-file loads as the game's loaders do them (size by path, open,
// one read, close) beside fopen/fread/fclose, and sequential 64-byte reads
// through a plain stream beside buffered fread. The library's paths go
// through the stand-in's case-insensitive resolver; compare each pair as a
// ratio. The library's loads run with a cold and with a warm heap.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/PathResolver.h"
#include "DxChar.h"
#include "DxFile.h"
#include "DxMemory.h"

namespace {

// One file of each benchmarked size in a temporary folder, removed at exit.
class Files {
 public:
  Files() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fileread-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    GameLib::SetCharCodeFormat(GameLib::CharFormat_Utf8);
    GameLib::SetUseArchive(0);
  }
  ~Files() {
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  // The host path of a file of `size` bytes, written on first use.
  std::string HostPath(std::size_t size) {
    const std::string path = (root_ / ("Data" + std::to_string(size) + ".bin")).string();
    if (!std::filesystem::exists(path)) {
      std::vector<char> bytes(size);
      for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31);
      std::FILE* file = std::fopen(path.c_str(), "wb");
      std::fwrite(bytes.data(), 1, size, file);
      std::fclose(file);
    }
    return path;
  }
  // The same file as the game names it: Windows form, other letter case.
  std::string GamePath(std::size_t size) {
    std::u16string wide = standin::core::HostPathToWindows(HostPath(size));
    const std::size_t name = wide.rfind(u'\\');
    wide.replace(name + 1, 4, u"DATA");
    return standin::core::WideToUtf8(wide);
  }

 private:
  std::filesystem::path root_;
};

Files& TheFiles() {
  static Files files;
  return files;
}

// The same with a block held in the library heap throughout, as in a
// running program: the heap's area is mapped already, whatever the heap
// keeps or returns when it empties.
void BM_LoadWholeFile_LibraryWarmHeap(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string path = TheFiles().GamePath(size);
  std::vector<char> buffer(size);
  void* resident = GameLib::MemAlloc(16, __FILE__, __LINE__);
  for (auto _ : state) {
    const std::int64_t length = GameLib::GetFileSizeByPath(path.c_str());
    const int handle = GameLib::OpenFileReadHandle(path.c_str(), 0);
    benchmark::DoNotOptimize(GameLib::ReadFileHandle(buffer.data(), length, handle));
    GameLib::CloseFileReadHandle(handle);
  }
  GameLib::MemFree(resident);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_LoadWholeFile_Library(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string path = TheFiles().GamePath(size);
  std::vector<char> buffer(size);
  for (auto _ : state) {
    const std::int64_t length = GameLib::GetFileSizeByPath(path.c_str());
    const int handle = GameLib::OpenFileReadHandle(path.c_str(), 0);
    benchmark::DoNotOptimize(GameLib::ReadFileHandle(buffer.data(), length, handle));
    GameLib::CloseFileReadHandle(handle);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_LoadWholeFile_Stdio(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string path = TheFiles().HostPath(size);
  std::vector<char> buffer(size);
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::fseek(file, 0, SEEK_END);
    const long length = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    benchmark::DoNotOptimize(std::fread(buffer.data(), 1, static_cast<std::size_t>(length), file));
    std::fclose(file);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

constexpr std::size_t kSmallReadFile = 1 << 20;

void BM_SmallReads_Library(benchmark::State& state) {
  const std::u16string path = standin::core::Utf8ToWide(TheFiles().GamePath(kSmallReadFile));
  const GameLib::StreamDataFunctions* f = GameLib::GetFileStreamFunctions();
  char piece[64];
  for (auto _ : state) {
    GameLib::FileStreamHandle stream = GameLib::FileStream_Open(path.c_str(), 0, 1, 0);
    while (f->Read(piece, 1, sizeof(piece), stream) == sizeof(piece)) benchmark::DoNotOptimize(piece);
    f->Close(stream);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSmallReadFile));
}

void BM_SmallReads_Stdio(benchmark::State& state) {
  const std::string path = TheFiles().HostPath(kSmallReadFile);
  char piece[64];
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    while (std::fread(piece, 1, sizeof(piece), file) == sizeof(piece)) benchmark::DoNotOptimize(piece);
    std::fclose(file);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSmallReadFile));
}

BENCHMARK(BM_LoadWholeFile_Library)->Arg(4 << 10)->Arg(256 << 10)->Arg(4 << 20);
BENCHMARK(BM_LoadWholeFile_LibraryWarmHeap)->Arg(4 << 10)->Arg(256 << 10)->Arg(4 << 20);
BENCHMARK(BM_LoadWholeFile_Stdio)->Arg(4 << 10)->Arg(256 << 10)->Arg(4 << 20);
BENCHMARK(BM_SmallReads_Library);
BENCHMARK(BM_SmallReads_Stdio);

}  // namespace
