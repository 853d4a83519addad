// The Direct3D 11 back end: what the rest of the library asks of it.
// Minimal form until the back end is built: no device exists.
#pragma once

namespace GameLib {

// True when a Direct3D 11 device exists.
inline bool Graphics_D3D11_HasDevice() { return false; }

}  // namespace GameLib

namespace GameLib {

// Direct3D 11 full-screen state on (activation) or off (deactivation).
inline int Graphics_D3D11_SetFullScreenState(int) { return 0; }

}  // namespace GameLib
