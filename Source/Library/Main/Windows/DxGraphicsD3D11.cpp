// The Direct3D 11 back end's device, common vertex batch and state cache.
//
// The batch and draw preparation live in DxGraphicsD3D11Draw.cpp.
#include "DxGraphicsD3D11.h"

#include "DxGraphicsD3D11Calls.h"
#include "DxGraphicsD3D11Device.h"
#include "DxGraphicsD3D11Draw.h"
#include "DxGraphicsD3D11Graph.h"
#include "DxGraphicsD3D11Ops.h"
#include "DxGraphicsD3D11Screen.h"
#include "DxGraphicsD3D11ShaderBank.h"
#include "DxGraphicsD3D11SwapChain.h"
#include "DxGraphicsD3D11Texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "../DxGraphics.h"
#include "../DxModel.h"
#include "standin/module.h"

namespace GameLib {

using namespace standin;

// ---- Device ---------------------------------------------------------------------------------

int Graphics_D3D11_Start() {
  if (D3D11Batch.buffer != nullptr) return 0;
  // The full start-up (Graphics_D3D11_Startup) has made the device already;
  // a device-only start without adapter, swap chain or format table serves
  // the drawing tests.
  if (D3D11Device.device == nullptr) {
    D3D11Device.module = LoadLibraryW(u"d3d11.dll");
    if (D3D11Device.module == nullptr) return -1;
    auto create = FromProc<PFN_D3D11_CREATE_DEVICE>(GetProcAddress(D3D11Device.module, "D3D11CreateDevice"));
    static const D3D_FEATURE_LEVEL kLevels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,
                                                D3D_FEATURE_LEVEL_9_1};
    D3D_FEATURE_LEVEL level{};
    if (create == nullptr ||
        FAILED(create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, kLevels, static_cast<UINT>(std::size(kLevels)),
                      D3D11_SDK_VERSION, &D3D11Device.device, &level, &D3D11Device.context))) {
      Graphics_D3D11_End();
      return -1;
    }
    D3D11Device.featureLevel = level;
    // Feature levels 9_x take vertex colours with red and blue exchanged.
    GraphicsSystemFlags.vertexColorOrder = level >= D3D_FEATURE_LEVEL_10_0 ? 1 : 0;
  }

  if (Graphics_D3D11_CreateCommonVertexBuffer() != 0 || Graphics_D3D11_ConstantBuffer_CreateAll() != 0) {
    Graphics_D3D11_End();
    return -1;
  }
  return 0;
}

int Graphics_D3D11_End() {
  const bool hadDevice = D3D11Device.device != nullptr;
  // Every device object, the device, the factory and the expanded shader
  // packs; then both modules.
  Graphics_D3D11_TerminateBackEnd();
  D3D11_FreeLibrary();
  DXGI_FreeLibrary(1);
  if (hadDevice) D3D11_DumpLiveObjectCounts();
  D3D11Device = D3D11DeviceRecord{};
  D3D11Batch = D3D11BatchRecord{};
  return 0;
}

void Graphics_D3D11_ResetForTests() {
  Graphics_D3D11_End();
  Graphics_D3D11_Shader_ResetForTests();
  Graphics_D3D11_Texture_ResetForTests();
  D3D11Calls_ResetForTests();
  Graphics_D3D11_Device_ResetForTests();
  Graphics_D3D11_Screen_ResetForTests();
  Graphics_D3D11_Ops_ResetForTests();
  Graphics_D3D11_GraphDraw_ResetForTests();
}

}  // namespace GameLib
