// The Direct3D 9 back end: what the rest of the library asks of it.
//
// The device and its state mirror live in DxGraphicsD3D9Device.h and
// DxGraphicsD3D9StateCache.h; D3D9State keeps the packed draw colour that
// the platform dispatch computes for the drawing bodies.
#pragma once

#include <cstdint>

#include "DxGraphicsD3D9Calls.h"
#include "DxGraphicsD3D9Device.h"
#include "DxGraphicsD3D9Draw.h"
#include "DxGraphicsD3D9Graph.h"
#include "DxGraphicsD3D9Present.h"
#include "DxGraphicsD3D9StateCache.h"

namespace GameLib {

struct D3D9StateRecord {
  std::uint32_t drawColor = 0xFFFFFFFFu;
};
inline D3D9StateRecord D3D9State{};

// True when the Direct3D 9 device exists.
inline bool D3D9_HasDevice() { return D3D9DeviceObjects.device != nullptr; }

}  // namespace GameLib

namespace GameLib {

// The record back to program start (tests).
inline void Graphics_D3D9_ResetForTests() {
  D3D9State = D3D9StateRecord{};
  Graphics_D3D9_PresentResetForTests();
  Graphics_D3D9_DeviceResetForTests();
  Graphics_D3D9_StateCacheResetForTests();
  Graphics_D3D9_DrawResetForTests();
  Graphics_D3D9_Texture_ResetForTests();
  D3D9Calls_ResetForTests();
}

}  // namespace GameLib
