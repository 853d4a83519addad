// The Live2D layer, which the library starts and ends with itself.
#pragma once

#include <cstdint>

namespace GameLib {

// Minimal: the Cubism core library is never loaded here (its absence is a
// supported case), so start and end only track that the layer runs; the
// start's result is not checked by the library.
inline std::int32_t Live2DStarted = 0;
inline int Live2D_Startup() {
  Live2DStarted = 1;
  return 0;
}
inline int Live2D_Shutdown() {
  Live2DStarted = 0;
  return 0;
}

}  // namespace GameLib
