// A sound converter over a memory image of a file, for the converter tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DxFile.h"
#include "DxMemory.h"
#include "DxSoundConvert.h"

namespace soundtest {

// A converter over a memory image of the file; the image is kept for the
// converter's lifetime.
class Converter {
 public:
  explicit Converter(std::vector<std::uint8_t> file, int disableBits = 0, int oggBytesPerSample = 2, int variant = 0)
      : file_(std::move(file)) {
    stream_ = GameLib::MemStream_Open(file_.data(), static_cast<std::uint32_t>(file_.size()));
    result_ = GameLib::SoundConvert_Setup(&state_, GameLib::GetMemStreamFunctions(), stream_, disableBits,
                                          oggBytesPerSample, variant);
  }
  ~Converter() {
    if (state_.SetupDone != 0) GameLib::SoundConvert_Terminate(&state_);
    GameLib::MemStream_Close(stream_);
  }
  int Result() const { return result_; }
  GameLib::SoundConvertState& State() { return state_; }
  std::vector<std::uint8_t> Pull(std::uint32_t bytes) {
    std::vector<std::uint8_t> out(bytes);
    out.resize(GameLib::SoundConvert_Run(&state_, out.data(), bytes));
    return out;
  }
  // The whole sound through the one-block conversion.
  std::vector<std::uint8_t> All() {
    standin::WAVEFORMATEX format{};
    void* buffer = nullptr;
    std::uint64_t bytes = 0;
    if (GameLib::SoundConvert_ConvertAll(&state_, &format, &buffer, &bytes) != 0) return {};
    std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + bytes);
    GameLib::MemFree(buffer);
    return out;
  }

 private:
  std::vector<std::uint8_t> file_;
  GameLib::MemStream* stream_ = nullptr;
  GameLib::SoundConvertState state_{};
  int result_ = -1;
};

// ---- Files and the reference tools -------------------------------------------------------------

inline std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool HasTool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A command's standard output.
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The largest difference between two runs of 16-bit little-endian samples,
// from byte `atA` of `a` and byte `atB` of `b`, over the length they share.
inline int MaxDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::size_t atA = 0,
                         std::size_t atB = 0) {
  int worst = 0;
  for (std::size_t i = 0; atA + i + 1 < a.size() && atB + i + 1 < b.size(); i += 2) {
    const int x = static_cast<std::int16_t>(a[atA + i] | a[atA + i + 1] << 8);
    const int y = static_cast<std::int16_t>(b[atB + i] | b[atB + i + 1] << 8);
    worst = std::max(worst, std::abs(x - y));
  }
  return worst;
}

}  // namespace soundtest
