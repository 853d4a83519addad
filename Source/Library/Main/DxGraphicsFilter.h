// Graph filters: the shared table of the filters' device shader handles.
//
// Minimal: only the handle table and its reset exist; the filters that fill
// it are not built, so every entry stays -1 (made again on first use).
#pragma once

#include <cstdint>

namespace GameLib {

inline constexpr int kFilterShaderHandleCount = 128;
inline std::int32_t FilterShaderHandles[kFilterShaderHandleCount] = {};

// Every entry of the table back to -1.
inline void FilterShaders_Reset() {
  for (std::int32_t& handle : FilterShaderHandles) handle = -1;
}

}  // namespace GameLib
