// The Direct3D 11 output windows.
//
// A swap chain's back buffer can be resized only when nothing else holds
// it, so a resize or rebuild first takes the back buffer's view out of the
// state cache's render-target slot and puts the new view back afterwards:
// the caller sees the same target bound in the same slot before and after.
#include "DxGraphicsD3D11SwapChain.h"

#include <algorithm>

#include "../DxGraphics.h"
#include "../DxGraphicsSystem.h"
#include "../DxLog.h"
#include "DxDisplayWin.h"
#include "DxGraphicsD3D11.h"
#include "DxGraphicsD3D11Calls.h"
#include "DxGraphicsD3D11Device.h"
#include "DxWindow.h"
#include "standin/user32.h"

namespace GameLib {

using namespace standin;

namespace {

// Keeps a table of windows that Direct3D 11 presents to, giving an entry its swap chain first and
// then the back buffer with two views of it. Creation and rebuilding run both building steps;
// resizing keeps the chain and runs only the second. Teardown goes the other way, from views to
// textures to the chain. The table, the state cache's render-target slots and the device record's
// back-buffer view can hold the same view pointer, so a path that replaces a buffer has to bring
// them into step.
constexpr UINT kBufferUsage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;

// Checks the range only, 0 to 255; whether the entry is in use is a separate question for the
// caller.
bool ValidIndex(int index) { return index >= 0 && index < kD3D11OutputWindowCount; }

// Clears the caller's pointer through the reference, so a second release of the same field does
// nothing.
template <class T>
void Release(T*& object) {
  if (object != nullptr) D3DObject_Release(object);
  object = nullptr;
}

// Views go before the textures they look at, and every field ends up null, so the entry can be
// released again without harm.
void ReleaseExtras(D3D11OutputWindow& e) {
  if (e.multisampleRTV != nullptr) D3D11Dev_ReleaseRenderTargetView(e.multisampleRTV);
  if (e.multisampleSRV != nullptr) D3D11Dev_ReleaseShaderResourceView(e.multisampleSRV);
  if (e.multisampleTexture != nullptr) D3D11Dev_ReleaseTexture2DDirect(e.multisampleTexture);
  if (e.copyTexture != nullptr) D3D11Dev_ReleaseTexture2DDirect(e.copyTexture);
  e.multisampleRTV = nullptr;
  e.multisampleSRV = nullptr;
  e.multisampleTexture = nullptr;
  e.copyTexture = nullptr;
}

// The interfaces obtained through the swap chain are let go before the chain itself.
void ReleaseChain(D3D11OutputWindow& e) {
  Release(e.output1);
  Release(e.output);
  Release(e.swapChain);
}

// Works on a half-built entry too, because each step skips null pointers. The failure paths of
// creation and rebuild depend on that. `window`, `mainTarget` and `inUse` are left as they were.
void ReleaseEverything(int index) {
  D3D11OutputWindow& e = D3D11OutputWindows.entries[index];
  Graphics_D3D11_OutWin_ReleaseBackBuffer(index);
  ReleaseExtras(e);
  ReleaseChain(e);
}

// Takes the entry's back buffer out of whichever render-target slot holds
// it; the slot, or -1 when it was bound nowhere.
int UnbindBackBuffer(const D3D11OutputWindow& e) {
  // Without this test a missing view would compare equal to the first empty slot, and that slot
  // would be reported as the one to restore.
  if (e.backBufferRTV == nullptr) return -1;
  for (int slot = 0; slot < kD3D11RenderTargets; ++slot) {
    if (D3D11StateCache.renderTargetView[slot] != e.backBufferRTV) continue;
    Graphics_D3D11_StateCache_SetRenderTarget(nullptr, nullptr, slot);
    return slot;
  }
  return -1;
}

// Only a main entry publishes its view in the device record. A slot of -1, meaning the old view
// was bound nowhere, leaves the state cache untouched.
void RebindBackBuffer(int index, int slot) {
  D3D11OutputWindow& e = D3D11OutputWindows.entries[index];
  if (e.mainTarget != 0) D3D11Device.backBufferView = e.backBufferRTV;
  if (slot >= 0) Graphics_D3D11_StateCache_SetRenderTarget(e.backBuffer, e.backBufferRTV, slot);
}

RECT WindowRect(HWND window) {
  // Stays all zero when the call fails; the result goes into the log only.
  RECT r{0, 0, 0, 0};
  GetWindowRect(window, &r);
  return r;
}

}  // namespace

int Graphics_D3D11_OutWin_Create(HWND window, int mainTarget) {
  D3D11OutputWindowTableRecord& t = D3D11OutputWindows;
  // A window gets one entry at most: asking again returns the index it already has, and
  // `mainTarget` is then ignored.
  for (int i = 0; i < kD3D11OutputWindowCount; ++i) {
    if (t.entries[i].inUse != 0 && t.entries[i].window == window) return i;
  }
  if (t.count >= kD3D11OutputWindowCount) return -1;
  int index = 0;
  while (index < kD3D11OutputWindowCount && t.entries[index].inUse != 0) ++index;
  if (index == kD3D11OutputWindowCount) return -1;
  D3D11OutputWindow& e = t.entries[index];
  // The slot may hold leftovers of an earlier window, and the building steps below read fields
  // such as `mainTarget`, so it is cleared before they run.
  e = D3D11OutputWindow{};
  e.window = window;
  e.mainTarget = mainTarget;
  // The back buffer comes out of the swap chain, hence the order. If either step fails, whatever
  // was made is released and the slot is blank again.
  if (Graphics_D3D11_OutWin_CreateSwapChain(index) != 0 || Graphics_D3D11_OutWin_MakeBackBuffer(index) != 0) {
    ReleaseEverything(index);
    e = D3D11OutputWindow{};
    return -1;
  }
  // Set only after both steps succeeded, so a failed entry is never found by the window search and
  // never counted.
  e.inUse = 1;
  ++t.count;
  return index;
}

int Graphics_D3D11_OutWin_CreateSwapChain(int index) {
  if (!ValidIndex(index) || !Graphics_D3D11_HasDevice() || DXGI_HasFactory() == 0) return -1;
  D3D11OutputWindow& e = D3D11OutputWindows.entries[index];

  // Size, windowed flag and the line that says which.
  int width = 0, height = 0;
  BOOL windowed = TRUE;
  // Only the main window can take the display exclusively; its buffers then get the desktop's size
  // instead of the window's.
  if (e.mainTarget != 0 && IsExclusiveFullScreen() != 0) {
    Graphics_CollectDisplayInfo();
    GetDisplayDesktopState(&width, &height, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    windowed = FALSE;
    // Read again at release, where it decides whether the chain must leave full-screen first.
    e.exclusiveFullscreen = 1;
    D3D11StartupState.fullscreenState = 1;
    AddLogFormatUTF16(u"[フルスクリーンモード %dx%d]", width, height);
  } else if (e.mainTarget != 0) {
    GetMainScreenSize(&width, &height);
    e.exclusiveFullscreen = 0;
    D3D11StartupState.fullscreenState = 0;
    const RECT& r = WindowState.windowRect;
    AddLogFormatUTF16(u"[ウインドウモード %dx%d ( %d, %d )-( %d, %d )]", width, height, static_cast<int>(r.left),
                      static_cast<int>(r.top), static_cast<int>(r.right), static_cast<int>(r.bottom));
  } else {
    RECT client{0, 0, 0, 0};
    GetClientRect(e.window, &client);
    width = static_cast<int>(client.right - client.left);
    height = static_cast<int>(client.bottom - client.top);
    e.exclusiveFullscreen = 0;
    D3D11StartupState.fullscreenState = 0;
    const RECT r = WindowRect(e.window);
    AddLogFormatUTF16(u"[ウインドウモード %dx%d ( %d, %d )-( %d, %d ) Not Main Target]", width, height,
                      static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                      static_cast<int>(r.bottom));
  }

  // Multisampling as far as the device offers it; the setting learns the
  // result.
  UINT samples = static_cast<UINT>(std::max(1, D3D11StartupState.screenSampleCount));
  // A negative quality counts as 0, just as a sample count below 1 counts as 1, before either is
  // turned into an unsigned value.
  UINT quality = static_cast<UINT>(std::max(0, D3D11StartupState.screenSampleQuality));
  if (samples > 1 && D3D11Device.featureLevel >= D3D_FEATURE_LEVEL_10_0) {
    D3D11Dev_CheckMultiSampleDirect(DXGI_FORMAT_R8G8B8A8_UNORM, &samples, &quality, 0);
  } else {
    samples = 1;
    quality = 0;
  }
  // The next chain made from these settings starts from the reduced values, not from the ones
  // first asked for.
  D3D11StartupState.screenSampleCount = static_cast<int>(samples);
  D3D11StartupState.screenSampleQuality = static_cast<int>(quality);

  // A refresh rate of 0 means none was chosen, and 60 Hz is requested. The rate is passed as a
  // fraction, so that becomes 60/1.
  const UINT refresh = ScreenModeSettings.refreshRate == 0 ? 60u : static_cast<UINT>(ScreenModeSettings.refreshRate);
  HRESULT result = S_OK;
  const char16_t* resultLine = nullptr;
  // The newer factory call splits the description in two, one part for the buffers and one for
  // full-screen. Both branches ask for the same size, format, samples, usage and buffer count.
  if (DXGIObjects.factory2 != nullptr) {
    AddLogTextUTF16(u"IDXGISwapChain2 を作成します.... ");
    DXGI_SWAP_CHAIN_DESC1 desc{};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {samples, quality};
    desc.BufferUsage = kBufferUsage;
    desc.BufferCount = 2;
    desc.Scaling = DXGI_SCALING_STRETCH;
    // The discard model is one that permits a multisampled back buffer; the flip models do not.
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    DXGI_SWAP_CHAIN_FULLSCREEN_DESC full{};
    full.RefreshRate = {refresh, 1};
    full.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
    full.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
    full.Windowed = windowed;
    result = DXGIFac2_CreateSwapChainForHwnd(D3D11Device.device, e.window, &desc, &full, nullptr, &e.swapChain);
    resultLine = u"IDXGIFactory2->CreateSwapChainForHwnd の戻り値：0x%08x";
  } else {
    AddLogTextUTF16(u"IDXGISwapChain を作成します.... ");
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc = {static_cast<UINT>(width),
                       static_cast<UINT>(height),
                       {refresh, 1},
                       DXGI_FORMAT_R8G8B8A8_UNORM,
                       DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
                       DXGI_MODE_SCALING_UNSPECIFIED};
    desc.SampleDesc = {samples, quality};
    desc.BufferUsage = kBufferUsage;
    desc.BufferCount = 2;
    desc.OutputWindow = e.window;
    desc.Windowed = windowed;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    result = DXGIFac_CreateSwapChain(&desc, &e.swapChain);
    resultLine = u"IDXGIFactory->CreateSwapChain の戻り値：0x%08x";
  }

  if (e.swapChain != nullptr && SUCCEEDED(result)) {
    // Keeps DXGI from watching the window's messages and from switching modes on Alt+Enter.
    DXGIFac_MakeWindowAssociation(e.window, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER);
    AddLogTextUTF16(u"成功\n");
    AddLogFormatUTF16(resultLine, static_cast<unsigned>(result));
    // Reads the description back, so the entry records what the chain really has.
    DXGISwap_GetDesc(e.swapChain, &e.swapChainDesc);
    AddLogTextUTF16(u"IDXGIOutput を取得します.... ");
    result = DXGISwap_GetContainingOutput(e.swapChain, &e.output);
    if (SUCCEEDED(result) && e.output != nullptr) {
      void* one = nullptr;
      // The newer output interface is optional: without it `output1` stays null and creation still
      // succeeds.
      if (e.output->QueryInterface(IID_IDXGIOutput1, &one) == S_OK) e.output1 = static_cast<IUnknown*>(one);
      AddLogTextUTF16(u"成功\n");
      return 0;
    }
    // A success that brought no output would log a success code as the error, so it is given a
    // real failure code first.
    if (SUCCEEDED(result)) result = DXGI_ERROR_NOT_FOUND;
  } else if (SUCCEEDED(result)) {
    // A success without a swap chain is no success.
    result = E_FAIL;
  }
  AddLogFormatUTF16(u"失敗 エラーコード：0x%08x", static_cast<unsigned>(result));
  // Every failure ends here, including a chain whose output could not be found, so the caller gets
  // either a complete chain or none.
  Graphics_D3D11_OutWin_ReleaseBackBuffer(index);
  ReleaseChain(e);
  return -1;
}

int Graphics_D3D11_OutWin_MakeBackBuffer(int index) {
  if (!ValidIndex(index)) return -1;
  D3D11OutputWindow& e = D3D11OutputWindows.entries[index];
  if (e.swapChain == nullptr) return -1;
  // `GetBuffer` hands over a reference, which the entry then owns and must release before the
  // chain can be resized.
  if (DXGISwap_GetBuffer(e.swapChain, 0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&e.backBuffer)) != S_OK ||
      e.backBuffer == nullptr) {
    e.backBuffer = nullptr;
    AddLogTextUTF16(u"スワップチェインのバッファの ID3D11Texture2D の取得に失敗しました\n");
    return -1;
  }
  D3D11Tex2D_GetDesc(e.backBuffer, &e.backBufferDesc);
  // A null description views the whole buffer in its own format. A failure here or below leaves
  // the earlier objects in the entry, where `Graphics_D3D11_OutWin_ReleaseBackBuffer` will find
  // them.
  if (D3D11Dev_CreateShaderResourceViewDirect(e.backBuffer, nullptr, &e.backBufferSRV) != S_OK) {
    e.backBufferSRV = nullptr;
    AddLogTextUTF16(u"スワップチェインのバッファの ID3D11ShaderResourceView の作成に失敗しました\n");
    return -1;
  }
  if (D3D11Dev_CreateRenderTargetViewDirect(e.backBuffer, nullptr, &e.backBufferRTV) != S_OK) {
    e.backBufferRTV = nullptr;
    AddLogTextUTF16(u"スワップチェインのバッファの ID3D11RenderTargetView の作成に失敗しました\n");
    return -1;
  }
  return 0;
}

// Returns 0 even when there was nothing to release. The swap chain and the objects hung on the
// entry by others stay.
int Graphics_D3D11_OutWin_ReleaseBackBuffer(int index) {
  if (!ValidIndex(index)) return -1;
  D3D11OutputWindow& e = D3D11OutputWindows.entries[index];
  if (e.backBufferSRV != nullptr) D3D11Dev_ReleaseShaderResourceView(e.backBufferSRV);
  if (e.backBufferRTV != nullptr) D3D11Dev_ReleaseRenderTargetView(e.backBufferRTV);
  if (e.backBuffer != nullptr) D3D11Dev_ReleaseTexture2DDirect(e.backBuffer);
  // Compared before the field is cleared below, so the device record is emptied only if it still
  // names this entry's view.
  if (e.mainTarget != 0 && D3D11Device.backBufferView == e.backBufferRTV) D3D11Device.backBufferView = nullptr;
  e.backBufferSRV = nullptr;
  e.backBufferRTV = nullptr;
  e.backBuffer = nullptr;
  return 0;
}

int Graphics_D3D11_OutWin_ResizeBackBuffer(int index, int width, int height) {
  if (!ValidIndex(index) || width <= 0 || height <= 0) return -1;
  D3D11OutputWindow& e = D3D11OutputWindows.entries[index];
  if (e.swapChain == nullptr) return -1;
  // The slot has to be remembered before the release, since the search needs the old view's
  // pointer.
  const int boundSlot = UnbindBackBuffer(e);
  Graphics_D3D11_OutWin_ReleaseBackBuffer(index);
  // Fails while any reference to the old buffer is left. After a failure the chain remains, but
  // the entry has no back buffer and the slot stays empty.
  if (FAILED(DXGISwap_ResizeBuffers(e.swapChain, 2, static_cast<UINT>(width), static_cast<UINT>(height),
                                    DXGI_FORMAT_R8G8B8A8_UNORM, 0))) {
    AddLogTextUTF16(u"バックバッファのサイズ変更に失敗しました\n");
    return -1;
  }
  DXGISwap_GetDesc(e.swapChain, &e.swapChainDesc);
  if (Graphics_D3D11_OutWin_MakeBackBuffer(index) != 0) return -1;
  RebindBackBuffer(index, boundSlot);
  return 0;
}

int Graphics_D3D11_OutWin_Rebuild(int index) {
  if (!ValidIndex(index)) return -1;
  D3D11OutputWindow& e = D3D11OutputWindows.entries[index];
  const int boundSlot = UnbindBackBuffer(e);
  // A chain must be windowed before its last reference goes.
  if (e.swapChain != nullptr) DXGISwap_SetFullscreenState(e.swapChain, FALSE, nullptr);
  ReleaseEverything(index);
  if (Graphics_D3D11_OutWin_CreateSwapChain(index) != 0 || Graphics_D3D11_OutWin_MakeBackBuffer(index) != 0) {
    // The entry keeps its window and stays in use after a failure, so a later rebuild can try
    // again.
    ReleaseEverything(index);
    return -1;
  }
  RebindBackBuffer(index, boundSlot);
  return 0;
}

// Handles the first main entry it finds and stops there.
int Graphics_D3D11_OutWin_RebuildMain() {
  for (int i = 0; i < kD3D11OutputWindowCount; ++i) {
    const D3D11OutputWindow& e = D3D11OutputWindows.entries[i];
    if (e.inUse == 0 || e.mainTarget == 0) continue;
    if (Graphics_D3D11_OutWin_Rebuild(i) != 0) return -1;
    return Graphics_D3D11_ReissueStates();
  }
  return -1;
}

int Graphics_D3D11_OutWin_Release(HWND window, int index) {
  D3D11OutputWindowTableRecord& t = D3D11OutputWindows;
  // A given window overrides the index completely: if it is not in the table, the index passed in
  // is not used as a fallback.
  if (window != nullptr) {
    index = -1;
    for (int i = 0; i < kD3D11OutputWindowCount; ++i) {
      if (t.entries[i].inUse != 0 && t.entries[i].window == window) {
        index = i;
        break;
      }
    }
  }
  if (!ValidIndex(index) || t.entries[index].inUse == 0) return -1;
  // Done first, while the entry still has the view pointer to look for.
  UnbindBackBuffer(t.entries[index]);
  // DXGI does not let a swap chain go while it holds the display.
  D3D11OutputWindow& e = t.entries[index];
  if (e.swapChain != nullptr && e.exclusiveFullscreen != 0) DXGISwap_SetFullscreenState(e.swapChain, FALSE, nullptr);
  ReleaseEverything(index);
  // Blanks the slot, including `inUse`, so the next creation can take it.
  t.entries[index] = D3D11OutputWindow{};
  --t.count;
  return 0;
}

void Graphics_D3D11_OutWin_ReleaseAll() {
  for (int i = 0; i < kD3D11OutputWindowCount; ++i) {
    // A null window makes the call go by index.
    if (D3D11OutputWindows.entries[i].inUse != 0) Graphics_D3D11_OutWin_Release(nullptr, i);
  }
  D3D11OutputWindows.count = 0;
}

}  // namespace GameLib
