// Typical log-line formats through the library's print engine beside glibc's
// snprintf on the same arguments. Compare each pair's times as a ratio.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "DxPrint.h"

namespace {

using namespace GameLib;

constexpr CharCodeFormat kUtf8 = CharFormat_Utf8;
constexpr CharCodeFormat kWide = CharFormat_Utf16LE;

// A log line with text, integers and a hex handle.
void BM_Engine_LogLine(benchmark::State& state) {
  char buffer[256];
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Char_Format(kUtf8, 0, kUtf8, kWide, buffer, sizeof buffer,
                                         "%s: handle %08x size %d x %d (%u bytes)", "LoadGraph", 0x40001234 + i,
                                         640, 480, 1228800u));
    ++i;
  }
}
BENCHMARK(BM_Engine_LogLine);

void BM_Glibc_LogLine(benchmark::State& state) {
  char buffer[256];
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%s: handle %08x size %d x %d (%u bytes)",
                                           "LoadGraph", 0x40001234 + i, 640, 480, 1228800u));
    ++i;
  }
}
BENCHMARK(BM_Glibc_LogLine);

// Timing lines with fixed-point floats.
void BM_Engine_Floats(benchmark::State& state) {
  char buffer[256];
  double t = 16.6667;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        Char_Format(kUtf8, 0, kUtf8, kWide, buffer, sizeof buffer, "frame %.3f ms  fps %.2f  load %5.1f%%", t,
                    1000.0 / t, t * 3.0));
    t += 0.001;
  }
}
BENCHMARK(BM_Engine_Floats);

void BM_Glibc_Floats(benchmark::State& state) {
  char buffer[256];
  double t = 16.6667;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        std::snprintf(buffer, sizeof buffer, "frame %.3f ms  fps %.2f  load %5.1f%%", t, 1000.0 / t, t * 3.0));
    t += 0.001;
  }
}
BENCHMARK(BM_Glibc_Floats);

// General and exponent forms of small and large values.
void BM_Engine_General(benchmark::State& state) {
  char buffer[256];
  double v = 1.0e-7;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Char_Format(kUtf8, 0, kUtf8, kWide, buffer, sizeof buffer, "%g %e %g", v, v * 1e12, 0.5));
    v *= 1.0001;
  }
}
BENCHMARK(BM_Engine_General);

void BM_Glibc_General(benchmark::State& state) {
  char buffer[256];
  double v = 1.0e-7;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%g %e %g", v, v * 1e12, 0.5));
    v *= 1.0001;
  }
}
BENCHMARK(BM_Glibc_General);

// A wide message with a UTF-8 file name converted on the way.
void BM_Engine_WideWithNarrowArgument(benchmark::State& state) {
  char16_t buffer[256];
  for (auto _ : state) {
    benchmark::DoNotOptimize(Char_Format(kWide, 1, kUtf8, kWide, buffer, 256, u"file %S not found (%d)",
                                         "Data/Picture/\xE7\x94\xBB\xE5\x83\x8F.png", -1));
  }
}
BENCHMARK(BM_Engine_WideWithNarrowArgument);

// glibc has no char16_t printf: its peer is the narrow line with the same text.
void BM_Glibc_NarrowFileMessage(benchmark::State& state) {
  char buffer[256];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        std::snprintf(buffer, sizeof buffer, "file %s not found (%d)", "Data/Picture/\xE7\x94\xBB\xE5\x83\x8F.png", -1));
  }
}
BENCHMARK(BM_Glibc_NarrowFileMessage);

}  // namespace
