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

#include "../DxGraphics.h"
#include "../DxModel.h"

namespace GameLib {

using namespace standin;

// ---- Device ---------------------------------------------------------------------------------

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
}

}  // namespace GameLib
