// The graphs the model drawing binds when a material names none: two toon
// gradations and the white and black "no texture" graphs. Each is made on
// first use; its slot in the core's state returns to -1 when the graph is
// deleted (with the other graphs), so the next request makes it again.
#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxModel.h"

namespace GameLib {

namespace {

// Fills a 32-bit image by its column: `grey(x)` for red, green and blue.
template <typename Grey>
void FillColumns(BASEIMAGE& image, Grey grey) {
  for (int y = 0; y < image.Height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.Pixels) +
                                                 static_cast<std::ptrdiff_t>(y) * image.Pitch);
    for (int x = 0; x < image.Width; ++x) {
      const std::uint32_t g = static_cast<std::uint32_t>(grey(x)) & 0xFFu;
      row[x] = 0xFF000000u | (g << 16) | (g << 8) | g;
    }
  }
}

// A texture graph of the image, with alpha, never a draw target; the slot
// is cleared again when the graph goes. -1 on failure.
int MakeModelGraph(const BASEIMAGE& image, std::int32_t* slot) {
  GraphLoadParams params;
  Graphics_InitGraphLoadParams(&params);
  Graphics_ReleaseGraphSetupParams(&params.setup);
  Graphics_InitTextureSetupParams(&params.setup, 32, 1, 0);
  params.optionD = 1;
  int graph = Handle_Add(HandleType_Graph, 0, -1);
  if (graph >= 0 &&
      Graphics_CreateGraphFromBaseImageCore(params.setup, 0, graph, &image, nullptr, params.optionD) < 0) {
    Handle_Delete(graph);
    graph = -1;
  }
  Graphics_ReleaseGraphSetupParams(&params.setup);
  if (graph < 0) return -1;
  *slot = graph;
  Handle_SetLostFlagPointer(graph, slot);
  MarkGraphAsModelTexture(graph, 1);
  return graph;
}

}  // namespace

int MV1_GetDefaultToonGraph(int kind) {
  if (kind != -1 && kind != -2) return -1;
  std::int32_t* slot = &MV1_Core.defaultToon[kind == -1 ? 0 : 1];
  if (*slot != -1) return *slot;
  BASEIMAGE image{};
  if (BaseImage_CreateXRGB8(256, 8, &image) < 0) return -1;
  if (kind == -2) {
    FillColumns(image, [](int x) { return x; });  // a ramp, column x at grey x
  } else {
    FillColumns(image, [](int x) { return (x / 64) * 0x55; });  // four equal bands
  }
  const int graph = MakeModelGraph(image, slot);
  BaseImage_Free(&image);
  return graph;
}

int MV1_CreateNoTextureGraphs() {
  int result = 0;
  const std::uint32_t greys[2] = {0xFF, 0x00};
  std::int32_t* slots[2] = {&MV1_Core.noTextureWhite, &MV1_Core.noTextureBlack};
  for (int i = 0; i < 2; ++i) {
    if (*slots[i] != -1) continue;
    BASEIMAGE image{};
    if (BaseImage_CreateXRGB8(8, 8, &image) < 0) return -1;
    const std::uint32_t grey = greys[i];
    FillColumns(image, [grey](int) { return static_cast<int>(grey); });
    result = MakeModelGraph(image, slots[i]);
    BaseImage_Free(&image);
  }
  return result;
}

int MV1_GetNoTextureGraph(bool white) {
  const std::int32_t& slot = white ? MV1_Core.noTextureWhite : MV1_Core.noTextureBlack;
  if (slot < 0) MV1_CreateNoTextureGraphs();
  return slot;
}

}  // namespace GameLib
