// The vector width the software benchmarks run at: BENCH_VECTOR_BITS=128
// (or 256) in the environment caps the library's vector loops as a machine
// with only SSE2 (or AVX2) would run them, for every benchmark of the
// program; unset or 0, the machine's own width. Set when the program starts.
#pragma once

#include <cstdlib>

#include "DxMemImgBltVector.h"

namespace softbench {

// The cap asked for in the environment, 0 for none.
inline int EnvVectorBits() {
  const char* bits = std::getenv("BENCH_VECTOR_BITS");
  return bits != nullptr ? std::atoi(bits) : 0;
}

inline const int kVectorBitsAtStart = [] {
  const int bits = EnvVectorBits();
  GameLib::MemImg_SetVectorWidthLimit(bits);
  return bits;
}();

}  // namespace softbench
