/*
 * Brings up a Direct3D 11 device in the back end's global state, in two stages: first module,
 * device and context, then the buffers for drawing. Each stage needs the one before it, and a
 * failure after the module has loaded goes through Graphics_D3D11_End before the negative return.
 */
#include "Support/D3D11DeviceStart.h"

#include <iterator>

#include "DxGraphics.h"
#include "Windows/DxGraphicsD3D11.h"
#include "Windows/DxGraphicsD3D11StateCache.h"
#include "standin/module.h"

namespace testsupport {

int StartD3D11Device() {
  using namespace GameLib;
  using namespace standin;
  // An existing batch buffer counts as a finished start, so repeated calls create nothing. A
  // device without that buffer skips creation below and gets only its buffers.
  if (D3D11Batch.buffer != nullptr) return 0;
  if (D3D11Device.device == nullptr) {
    D3D11Device.module = LoadLibraryW(u"d3d11.dll");
    if (D3D11Device.module == nullptr) return -1;
    auto create = FromProc<PFN_D3D11_CREATE_DEVICE>(GetProcAddress(D3D11Device.module, "D3D11CreateDevice"));
    // Highest first, because D3D11CreateDevice tries the levels in array order and takes the first
    // that succeeds.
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
    // Feature levels 9_x take vertex colours with red and blue exchanged, as
    // the full start-up sets it.
    GraphicsSystemFlags.vertexColorOrder = level >= D3D_FEATURE_LEVEL_10_0 ? 1 : 0;
  }
  if (Graphics_D3D11_CreateCommonVertexBuffer() != 0 || Graphics_D3D11_ConstantBuffer_CreateAll() != 0) {
    Graphics_D3D11_End();
    return -1;
  }
  return 0;
}

}  // namespace testsupport
