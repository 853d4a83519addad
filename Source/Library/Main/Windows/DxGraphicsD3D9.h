// The Direct3D 9 back end: what the rest of the library asks of it.
//
// The device and its state mirror live in DxGraphicsD3D9Device.h and
// DxGraphicsD3D9StateCache.h. Minimal: the drawing bodies are not built, so
// they report the missing device; what the platform dispatch and the state
// defaults keep for this back end (the packed draw colour, the cached
// sampling mode and render states) lives in D3D9State.
#pragma once

#include <cstdint>

#include "DxGraphicsD3D9Calls.h"
#include "DxGraphicsD3D9Device.h"
#include "DxGraphicsD3D9Draw.h"
#include "DxGraphicsD3D9Graph.h"
#include "DxGraphicsD3D9Present.h"
#include "DxGraphicsD3D9StateCache.h"

namespace GameLib {

// The render states the start-up defaults set, in the order they are set.
inline constexpr int kD3D9DefaultRenderStates = 12;

struct D3D9StateRecord {
  std::uint32_t drawColor = 0xFFFFFFFFu;
  // 0 point, 1 linear, 2 anisotropic; 3 no valid mode (issued again on the
  // next draw).
  std::int32_t samplingMode = 0;
  std::int32_t fogEnable = 0;
  // D3DRS_* number and value of each default render state.
  std::uint32_t renderStates[kD3D9DefaultRenderStates][2]{};
  // Per sampler 0-15: address U, V, W.
  std::int32_t samplerAddress[16][3]{};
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
  Graphics_D3D9_GraphResetForTests();
  Graphics_D3D9_Texture_ResetForTests();
  D3D9Calls_ResetForTests();
}

}  // namespace GameLib
