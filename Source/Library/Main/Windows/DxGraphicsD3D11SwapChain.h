// Windows the Direct3D 11 back end presents to. Each table entry owns a
// swap chain, the output showing it, its back buffer and a render-target
// and a shader-resource view of that buffer. The device set-up makes the
// entry of the main window; restores and mode changes make it anew.
#pragma once

#include <cstdint>

#include "standin/d3d11.h"
#include "standin/dxgi.h"

namespace GameLib {

inline constexpr int kD3D11OutputWindowCount = 256;

struct D3D11OutputWindow {
  std::int32_t inUse;
  standin::HWND window;
  // Set for the main window: its buffers take the screen mode's size.
  std::int32_t mainTarget;
  std::int32_t exclusiveFullscreen;
  standin::IDXGISwapChain* swapChain;
  standin::DXGI_SWAP_CHAIN_DESC swapChainDesc;
  standin::IDXGIOutput* output;
  standin::IUnknown* output1;
  standin::ID3D11Texture2D* backBuffer;
  standin::D3D11_TEXTURE2D_DESC backBufferDesc;
  standin::ID3D11ShaderResourceView* backBufferSRV;
  standin::ID3D11RenderTargetView* backBufferRTV;
  // Objects other modules hang on the entry (sub back buffer, flip); the
  // entry's release lets go of them too.
  standin::ID3D11Texture2D* multisampleTexture;
  standin::ID3D11ShaderResourceView* multisampleSRV;
  standin::ID3D11RenderTargetView* multisampleRTV;
  standin::ID3D11Texture2D* copyTexture;
};

struct D3D11OutputWindowTableRecord {
  std::int32_t count = 0;
  D3D11OutputWindow entries[kD3D11OutputWindowCount]{};
};
inline D3D11OutputWindowTableRecord D3D11OutputWindows{};

// Index of the window's entry (an existing one is returned as it is), or -1
// when the table is full or the swap chain cannot be made.
int Graphics_D3D11_OutWin_Create(standin::HWND window, int mainTarget);
int Graphics_D3D11_OutWin_CreateSwapChain(int index);
int Graphics_D3D11_OutWin_MakeBackBuffer(int index);
int Graphics_D3D11_OutWin_ReleaseBackBuffer(int index);
// -1 for a zero side (the swap chain is left alone) or a failed resize.
int Graphics_D3D11_OutWin_ResizeBackBuffer(int index, int width, int height);
// Swap chain and back buffer made anew (after leaving full-screen).
int Graphics_D3D11_OutWin_Rebuild(int index);
// The restore and mode-change step: the main window's entry made anew,
// then every cached state issued again; -1 without a main entry or when the
// rebuild fails.
int Graphics_D3D11_OutWin_RebuildMain();
// By window when `window` is set, else by index; -1 when no such entry is
// in use.
int Graphics_D3D11_OutWin_Release(standin::HWND window, int index);
// Every entry released (the back end's end).
void Graphics_D3D11_OutWin_ReleaseAll();

}  // namespace GameLib
