// Graph draws on Direct3D 11 (the record device) beside the floor of what
// they do: a copy of one quad's vertices into a 64 KiB buffer. The ratio is
// the cost of the draw preparation check, the piece walk and the vertex
// set-up per quad. Nothing is rasterised: no render target is bound, so a
// full batch costs its flush and the record device's copy of the draw; the
// record is cleared now and then so that its journal does not grow.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsDispatch.h"
#include "DxHandle.h"
#include "RuDSyncLoad.h"
#include "Support/D3D11DeviceStart.h"
#include "Windows/DxGraphicsD3D11.h"
#include "Windows/DxGraphicsD3D11Draw.h"
#include "Windows/DxGraphicsD3D11Graph.h"
#include "Windows/DxGraphicsD3D11ShaderBank.h"
#include "Windows/DxGraphicsFormatTables.h"
#include "standin/d3d11record.h"

namespace {

using namespace GameLib;
namespace rec = standin::d3d11record;

class DeviceSetup {
 public:
  DeviceSetup() {
    ASyncLoad_ResetForTests();
    Handle_ResetForTests();
    Graphics_ResetForTests();
    Graphics_D3D11_Shader_ResetForTests();
    rec::Register({});
    testsupport::StartD3D11Device();
    Graphics_D3D11_Shader_Setup();
    Graphics_D3D11_InputLayout_Batch_Create();
    for (standin::DXGI_FORMAT& f : D3D11FormatTable.color) f = standin::DXGI_FORMAT_R8G8B8A8_UNORM;
    ScreenModeSettings.screenWidth = 640;
    ScreenModeSettings.screenHeight = 480;
    ScreenModeSettings.colorBits = 32;
    GraphicsSystemFlags.vertexColorOrder = 1;
    Graphics_RegisterHandleTypes();
    GraphicsSetupState.setUp = 1;
    GraphicsApiSelector = kGraphicsApiD3D11;
    Graphics_InstallBackend(&backend_);
    Graphics_ResetDeviceStates();
    GraphicsDrawState.drawRegion = standin::RECT{0, 0, 640, 480};
    GraphicsDrawState.drawRegionF[2] = 640;
    GraphicsDrawState.drawRegionF[3] = 480;
    GraphicsSystemFlags.maxTextureSize = 256;
    single = MakeGraph();
    GraphicsSystemFlags.maxTextureSize = 16;
    pieces = MakeGraph();  // 2 x 2 pieces
  }
  ~DeviceSetup() {
    Graphics_D3D11_Batch_SetTexture(nullptr, nullptr);
    Graphics_ResetForTests();
    Graphics_D3D11_Shader_ResetForTests();
    Handle_ResetForTests();
    rec::Unregister();
  }
  DeviceSetup(const DeviceSetup&) = delete;
  DeviceSetup& operator=(const DeviceSetup&) = delete;

  GraphHandleData* single = nullptr;
  GraphHandleData* pieces = nullptr;

 private:
  static GraphHandleData* MakeGraph() {
    BASEIMAGE image{};
    BaseImage_CreateARGB8(32, 32, &image);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) BaseImage_SetPixel(&image, x, y, x * 8, y * 8, 100, 255);
    const int graph = CreateGraphFromBaseImage(&image, nullptr);
    BaseImage_Free(&image);
    return GetGraphHandleData(graph);
  }
  DeviceGraphicsBackend backend_;
};

void BM_D3D11DrawGraphAt(benchmark::State& state) {
  DeviceSetup setup;
  int i = 0;
  for (auto _ : state) {
    if ((i & 1023) == 0) rec::Clear();
    const int x = (i * 7) % 600, y = (i * 3) % 440;
    benchmark::DoNotOptimize(Graphics_D3D11_DrawGraphAt(x, y, static_cast<float>(x), static_cast<float>(y),
                                                        setup.single, nullptr, 1, 1));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_D3D11DrawGraphAt);

void BM_D3D11DrawGraphRotated(benchmark::State& state) {
  DeviceSetup setup;
  int i = 0;
  for (auto _ : state) {
    if ((i & 1023) == 0) rec::Clear();
    const int x = 20 + (i * 7) % 600, y = 20 + (i * 3) % 440;
    benchmark::DoNotOptimize(Graphics_D3D11_DrawGraphRotated(x, y, static_cast<float>(x), static_cast<float>(y), 1.5,
                                                             0.001 * i, setup.single, nullptr, 1, 0, 0, 0));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_D3D11DrawGraphRotated);

// Four pieces: four quads and four texture switches (each a flush) per draw.
void BM_D3D11DrawGraphAtFourPieces(benchmark::State& state) {
  DeviceSetup setup;
  int i = 0;
  for (auto _ : state) {
    if ((i & 1023) == 0) rec::Clear();
    const int x = (i * 7) % 600, y = (i * 3) % 440;
    benchmark::DoNotOptimize(Graphics_D3D11_DrawGraphAt(x, y, static_cast<float>(x), static_cast<float>(y),
                                                        setup.pieces, nullptr, 1, 1));
    ++i;
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_D3D11DrawGraphAtFourPieces);

// The floor: six 28-byte vertices copied into a 64 KiB buffer.
void BM_QuadVertexCopy(benchmark::State& state) {
  std::vector<std::uint8_t> buffer(65536);
  std::uint8_t quad[168];
  std::memset(quad, 0x3C, sizeof(quad));
  std::size_t at = 0;
  for (auto _ : state) {
    if (at + sizeof(quad) > buffer.size()) at = 0;
    quad[0] = static_cast<std::uint8_t>(at);
    std::memcpy(buffer.data() + at, quad, sizeof(quad));
    benchmark::ClobberMemory();
    at += sizeof(quad);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuadVertexCopy);

}  // namespace
