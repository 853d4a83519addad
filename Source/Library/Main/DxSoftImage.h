// Soft images: CPU-side images behind handles of type 2 (SoftImage), which
// the library registers at start-up and removes at its end.
#pragma once

#include <cstdint>

namespace GameLib {

// Minimal: nothing creates a soft image yet, so the handle type is only
// marked registered and there is never one to delete.
inline std::int32_t SoftImageTypeRegistered = 0;
inline int SoftImage_RegisterHandleType() {
  SoftImageTypeRegistered = 1;
  return 0;
}
inline int SoftImage_UnregisterHandleType() {
  SoftImageTypeRegistered = 0;
  return 0;
}
inline int DeleteAllSoftImages() { return 0; }

}  // namespace GameLib
