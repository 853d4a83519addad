// Mask screens: what the draw state asks of them so far. Minimal form until
// the mask module is built: no mask screen exists, so switching the mask
// only records the switch, and there is never a pending apply.
#pragma once

#include <cstdint>

#include "standin/types.h"

namespace GameLib {

struct MaskScreenStateRecord {
  std::int32_t userSwitch = 0;    // the caller's wish
  std::int32_t enabled = 0;       // the mask is in force
  std::int32_t screenExists = 0;  // a mask screen has been made
  std::int32_t applyPending = 0;  // drawing under the mask waits to be applied
};

inline MaskScreenStateRecord MaskScreenState{};

// Switches drawing under the mask on or off; 0.
inline int EnableMaskScreen(int flag) {
  MaskScreenState.userSwitch = flag != 0 ? 1 : 0;
  MaskScreenState.enabled = flag != 0 && MaskScreenState.screenExists != 0 ? 1 : 0;
  return 0;
}

// Minimal: prepares drawing under the mask inside `region`; without a mask
// screen there is nothing to prepare. 0.
inline int Mask_BeginPrimitive(const standin::RECT&) { return 0; }

// Applies the drawing done under the mask inside `region`; 0.
inline int Mask_EndPrimitive(const standin::RECT&) {
  MaskScreenState.applyPending = 0;
  return 0;
}

// Releases the device buffers of the mask screen before a device reset;
// without a mask screen there are none. 0.
inline int Mask_ReleaseBuffers() { return 0; }

// Makes the mask screen again at a new target size; 0.
inline int Mask_RecreateScreen(int, int) { return 0; }

}  // namespace GameLib
