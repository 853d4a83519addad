// Shared by the sound benchmarks: Ogg Vorbis and Opus files encoded at
// start-up from a generated two-tone stereo WAVE with oggenc and opusenc
// (Tools/install-deps installs them), and a plain memory cursor for
// vorbisfile's callbacks, so that the codecs' own read loops run on the
// same bytes as the library.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef OV_EXCLUDE_STATIC_CALLBACKS
#define OV_EXCLUDE_STATIC_CALLBACKS
#endif
#include <vorbis/vorbisfile.h>

#include "Support/WaveFileWriter.h"

namespace benchsound {

using Bytes = std::vector<std::uint8_t>;

struct OggFiles {
  Bytes vorbis;  // both empty when an encoder is missing
  Bytes opus;
};

// `seconds` of 44,100 Hz stereo, encoded in a temporary folder named after
// `tag` that is removed again.
inline OggFiles EncodeOggFiles(const std::string& tag, int seconds) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / (tag + "_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 44100 * seconds; ++i) {
    samples.push_back(static_cast<std::int16_t>(8000 * std::sin(i * 0.0627) + 2000 * std::sin(i * 0.31)));
    samples.push_back(static_cast<std::int16_t>(8000 * std::sin(i * 0.0412) + 2000 * std::sin(i * 0.57)));
  }
  const Bytes wave = testsupport::BuildRiffWave(
      {{"fmt ", testsupport::WaveFmtBody(1, 2, 44100, 16)}, {"data", testsupport::WavePcm16(samples)}});
  std::ofstream(dir / "in.wav", std::ios::binary).write(reinterpret_cast<const char*>(wave.data()), wave.size());
  const std::string in = (dir / "in.wav").string();
  OggFiles out;
  if (std::system(("oggenc -Q -o " + (dir / "a.ogg").string() + " " + in).c_str()) == 0 &&
      std::system(("opusenc --quiet " + in + " " + (dir / "a.opus").string()).c_str()) == 0) {
    auto read = [](const fs::path& p) {
      std::ifstream f(p, std::ios::binary);
      return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    };
    out.vorbis = read(dir / "a.ogg");
    out.opus = read(dir / "a.opus");
  }
  fs::remove_all(dir);
  return out;
}

// vorbisfile over a plain memory cursor.
struct Cursor {
  const Bytes* data;
  std::size_t at;
};
inline std::size_t CursorRead(void* buffer, std::size_t size, std::size_t count, void* source) {
  auto* c = static_cast<Cursor*>(source);
  const std::size_t n = std::min(size * count, c->data->size() - c->at);
  std::memcpy(buffer, c->data->data() + c->at, n);
  c->at += n;
  return size != 0 ? n / size : 0;
}
inline int CursorSeek(void* source, ogg_int64_t offset, int whence) {
  auto* c = static_cast<Cursor*>(source);
  const std::int64_t base = whence == 0   ? 0
                            : whence == 1 ? static_cast<std::int64_t>(c->at)
                                          : static_cast<std::int64_t>(c->data->size());
  c->at =
      static_cast<std::size_t>(std::clamp<std::int64_t>(base + offset, 0, static_cast<std::int64_t>(c->data->size())));
  return 0;
}
inline long CursorTell(void* source) { return static_cast<long>(static_cast<Cursor*>(source)->at); }  // NOLINT
inline const ov_callbacks kCursorCallbacks = {&CursorRead, &CursorSeek, nullptr, &CursorTell};

}  // namespace benchsound
