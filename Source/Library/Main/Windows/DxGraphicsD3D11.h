// The Direct3D 11 back end: what the rest of the library asks of it.
// Minimal form until the back end is built: no device exists.
#pragma once

namespace GameLib {

// True when a Direct3D 11 device exists.
inline bool Graphics_D3D11_HasDevice() { return false; }

}  // namespace GameLib

namespace GameLib {

// Enters (1) or leaves (0) the Direct3D 11 full-screen state as the window
// gains or loses activity.
inline int Graphics_D3D11_SetFullScreenState(int) { return 0; }

}  // namespace GameLib
