// Start-up and shut-down of the graphics front end, the restore of graphs
// after the device was lost (through the program's restore function or the
// built-in reloader) and the library's two internal textures.
#include <cstring>

#include "DxBaseImage.h"
#include "DxFont.h"
#include "DxGraphics.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsDispatch.h"
#include "DxLive2DCubism4.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "DxModel.h"
#include "DxSystem.h"
#include "Windows/DxWindow.h"

namespace GameLib {

namespace {

int whiteTexture = 0;
int noiseTexture = 0;

constexpr float kNoiseValues[16] = {-0.5724406f, 0.1975985f,  0.5750929f,  -0.5183226f, -0.2671914f, 0.3733715f,
                                    0.570049f,   0.1687963f,  -0.4004638f, -0.7277528f, -0.8991244f, -0.2343576f,
                                    -0.2822068f, 0.2226072f,  0.4695217f,  0.7438251f};

// Undoes a start-up that failed before the initialised flag was set.
void AbandonStartup() {
  Backend_Shutdown();
  Graphics_ReleaseSoftwareScreens();
  Graphics_TerminateHandleTypes();
}

}  // namespace

int Graphics_Startup() {
  if (GraphicsSetupState.setUp != 0) return 0;
  if (ScreenModeSettings.screenWidth == 0 || ScreenModeSettings.screenHeight == 0) Graphics_SetMainScreenSize(640, 480);
  if (ScreenModeSettings.colorBits == 0) {
    ScreenModeSettings.colorBits = 16;
    MemImg_SetDefaultFormat(MEMIMG_FORMAT_RGB565);
  }
  if (Graphics_RegisterHandleTypes() < 0) return -1;
  if (Backend_Startup() < 0) {
    AbandonStartup();
    return -1;
  }
  GraphicsSystemFlags.deviceInUse = Graphics_Backend().HasDevice() ? 1 : 0;
  GraphicsSetupState.setUp = 1;
  GraphicsSetupState.hardwareMode = GraphicsSystemFlags.deviceInUse;
  // A restart may have landed on another back end than the Live2D layer's
  // shaders were opened for.
  Live2D_FollowBackend();
  if (GraphicsSystemFlags.deviceInUse == 0) {
    Graphics_CreateSoftwareScreens();
  } else {
    Backend_SetupDevice();
    if (GraphicsSystemFlags.softwareDrawing != 0) Graphics_CreateSoftwareScreens();
  }
  Graphics_ResetDrawState();
  MemImg_BuildTables();
  InitializeFontHandleType();
  Mask_Initialize();
  if (GraphicsSystemFlags.graphRestore == nullptr) SetGraphRestoreCallback(nullptr);
  if (Backend_StartupSecondStep() < 0) {
    Graphics_Shutdown();
    return -1;
  }
  // Models draw only on a device, and a restart may have landed on one or
  // left it.
  MV1_FollowBackend();
  // The first frames are flips like any other: nothing they run waits for
  // an inactive window.
  const int busyBefore = GraphicsWindowLink.startupOrFlipInProgress;
  GraphicsWindowLink.startupOrFlipInProgress = 1;
  for (int i = 0; i < 6; ++i) {
    ClearDrawTarget();
    Backend_Flip();
    GraphicsSystemFlags.previousFlipTime = GraphicsSystemFlags.lastFlipTime;
    GraphicsSystemFlags.lastFlipTime = GetPerfCount();
  }
  GraphicsWindowLink.startupOrFlipInProgress = busyBefore;
  return 0;
}

int Graphics_Shutdown() {
  // No load may make or write a handle while the tables are emptied.
  Graphics_FinishQueuedLoads();
  TerminateFontSystem();
  if (GraphicsSetupState.setUp == 0) return 0;
  GraphicsSystemFlags.shuttingDown = 1;
  Mask_Terminate();
  // Models go before their bases, and both before the graphs they draw with.
  MV1_DeleteAllModels();
  MV1_DeleteAllModelBases();
  Live2D_DeleteAllModels();
  DeleteAllGraphs();
  Handle_DeleteAll(HandleType_VertexBuffer, nullptr);
  Handle_DeleteAll(HandleType_IndexBuffer, nullptr);
  Handle_DeleteAll(HandleType_ShaderConstantBuffer, nullptr);
  Handle_DeleteAll(HandleType_Shader, nullptr);
  DeleteAllLights();
  if (GetLightRecord(LightState.defaultLight) != nullptr) {
    const int light = LightState.defaultLight;
    LightState.defaultLight = -1;
    DeleteLight(light);
  }
  LightState.defaultLight = -1;
  Graphics_ReleaseSoftwareScreens();
  SoftwareDrawTargets.target = nullptr;
  Backend_Shutdown();
  Graphics_FreeDrawScratch();
  if (GraphCreateSettings.dividedHandles != nullptr) DXFREE(GraphCreateSettings.dividedHandles);
  GraphCreateSettings.dividedHandles = nullptr;
  GraphCreateSettings.dividedHandleCount = 0;
  Graphics_FreeWorkBuffers();
  Graphics_TerminateHandleTypes();
  whiteTexture = noiseTexture = 0;
  GraphicsSystemFlags.shuttingDown = 0;
  GraphicsSetupState.setUp = 0;
  return 0;
}

// ---- Restore after a device loss ---------------------------------------------------------------

int Graphics_RestoreAfterDeviceLoss() {
  // A Direct3D 9 device is rebuilt by the platform's restore road. The
  // software renderer takes the same road: it has no device to lose, but in
  // exclusive full screen the desktop took its own display mode back when
  // the window went inactive, and the road sets the game's mode again.
  if (GraphicsSetupState.apiSelector == kGraphicsApiD3D9 || Graphics_IsDeviceDrawing() == 0)
    return Graphics_RestoreOrChangeSystem(0, 0, 0, 0, 0);
  // The other back ends rebuild in place, once the queued loads are done,
  // as on that road.
  Graphics_FinishQueuedLoads();
  Backend_RestoreOrChangeSetup();
  return 0;
}

int Graphics_AfterDeviceRebuild() {
  Graphics_DeleteInternalGraphs();
  // The mask buffers went with the old device; a mask screen in use is
  // made again at the target's size.
  if (MaskScreenState.screenExists != 0) Mask_RecreateScreen();
  Graphics_ReloadAllGraphs();
  return 0;
}

int Graphics_ReloadAllGraphs() {
  // The reload walks every graph: no loader may make or write one meanwhile.
  Graphics_FinishQueuedLoads();
  const int async = GetUseASyncLoad();
  SetUseASyncLoad(0);
  GraphRestoreFunction restore =
      GraphicsSystemFlags.graphRestore != nullptr ? GraphicsSystemFlags.graphRestore : Graphics_ReloadGraphsFromSources;
  restore();
  RecreateAllFontHandles();
  SetUseASyncLoad(async);
  return 0;
}

int SetGraphRestoreCallback(GraphRestoreFunction function) {
  GraphicsSystemFlags.graphRestore = function != nullptr ? function : Graphics_ReloadGraphsFromSources;
  return 0;
}

int HasGraphRestoreCallback() { return GraphicsSystemFlags.graphRestore != nullptr ? 1 : 0; }

namespace {

// The images one reload source gives, kept while the next graphs use the
// same source.
struct HeldImages {
  const GraphReloadSource* from = nullptr;
  bool loaded = false;
  int result = -1;  // -1 none, 0 with alpha image, 1 without
  BASEIMAGE image{};
  BASEIMAGE alpha{};

  void Free() {
    if (loaded) {
      BaseImage_Free(&image);
      if (result == 0) BaseImage_Free(&alpha);
    }
    *this = HeldImages{};
  }
};

bool SameSource(const GraphReloadSource* a, const GraphReloadSource* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr || a->reverse != b->reverse || a->optionD != b->optionD) return false;
  if (a->fileName != nullptr && b->fileName != nullptr) return WideStringLength(a->fileName) == WideStringLength(b->fileName) &&
                                                                std::memcmp(a->fileName, b->fileName,
                                                                            static_cast<std::size_t>(WideStringLength(a->fileName)) *
                                                                                sizeof(char16_t)) == 0;
  return false;
}

// Loads the images of a file or memory source; false logs and skips.
bool LoadSourceImages(const GraphReloadSource* source, HeldImages* held) {
  // A file source always looks for its alpha companion image.
  const bool alphaWanted = source->fileName != nullptr || source->alphaMemImage != nullptr;
  const int result = Graphics_LoadSourceImages(source->fileName, source->memImage, source->memSize,
                                               source->alphaMemImage, source->alphaMemSize, &held->image,
                                               alphaWanted ? &held->alpha : nullptr, source->reverse, source->optionD);
  if (result < 0) {
    if (source->fileName != nullptr) {
      AddLogFormatUTF16(u"Image File Load Error : %s", source->fileName);
    } else {
      AddLogTextUTF16(u"メモリからの画像データのローができませんでした");
    }
    return false;
  }
  held->result = alphaWanted ? result : 1;
  held->loaded = true;
  held->from = source;
  return true;
}

template <class Visit>
void ForEachGraph(Visit visit) {
  HandleManager& manager = HandleManagerArray[HandleType_Graph];
  if (manager.Initialized == 0 || manager.Table == nullptr || manager.Num == 0) return;
  for (int index = manager.AreaMin; index <= manager.AreaMax; ++index) {
    HandleHeader* header = manager.Table[index];
    if (header != nullptr) visit(reinterpret_cast<GraphHandleData*>(header));
  }
}

}  // namespace

void Graphics_ReloadGraphsFromSources() {
  AddLogTextUTF16(u"グラフィックを復帰します\n");
  ForEachGraph([](GraphHandleData* graph) {
    if (graph->image != nullptr) graph->image->reloaded = 0;
  });
  HeldImages fileImages;
  HeldImages memoryImages;
  ForEachGraph([&](GraphHandleData* graph) {
    const GraphReloadSource* source = graph->reloadSource;
    if (source == nullptr || graph->image == nullptr || graph->image->reloaded != 0) return;
    const BASEIMAGE* image = source->image;
    const BASEIMAGE* alpha = source->alphaImage;
    if (image == nullptr) {
      HeldImages& held = source->fileName != nullptr ? fileImages : memoryImages;
      if (!held.loaded || !SameSource(held.from, source)) {
        held.Free();
        if (!LoadSourceImages(source, &held)) return;
      }
      image = &held.image;
      alpha = held.result == 0 ? &held.alpha : nullptr;
    }
    const int transferSwitch = source->optionD == 0 ? 1 : 0;
    const int formatIndex = graph->image->formatIndex;
    if (graph->image->desc.deviceImage != 0 && formatIndex >= 12 && formatIndex <= 18) {
      // Block-compressed textures take the whole image at once.
      const standin::RECT whole{0, 0, image->Width, image->Height};
      Graphics_TransferBaseImage(whole, 0, 0, graph->header.Handle, image, alpha, transferSwitch, 1);
      graph->image->reloaded = 1;
    } else {
      Graphics_TransferBaseImageAt(image, alpha, graph->sourceX, graph->sourceY, graph->header.Handle,
                                   transferSwitch);
    }
  });
  fileImages.Free();
  memoryImages.Free();
  AddLogTextUTF16(u"グラフィックの復帰が完了しました\n");
}

int Graphics_DeleteInternalGraphs() {
  Graphics_FinishQueuedLoads();
  Handle_DeleteAll(HandleType_Graph, [](HandleHeader* header) {
    const auto* graph = reinterpret_cast<const GraphHandleData*>(header);
    return graph->image != nullptr && graph->libraryInternal != 0 ? 0 : 1;
  });
  return 0;
}

int CreatePixelShaderFromMemory(const void* code, int size) {
  return CreateShaderHandleFromMemory(1, code, size, 0, GetUseASyncLoad());
}

// ---- Internal textures ------------------------------------------------------------------------------

namespace {

int MakeInternalTexture(int* variable, BASEIMAGE* image, const GraphSetupParams& setup) {
  GraphLoadRequest request{};
  Graphics_InitGraphLoadParams(&request.params);
  Graphics_ReleaseGraphSetupParams(&request.params.setup);
  request.params.setup = setup;
  request.image = image;
  // Made on the spot, never as a loading job: the image is freed below.
  // Like every graph creation it waits while the window is inactive.
  WaitUntilActive();
  int graph = Handle_Add(HandleType_Graph, 0, -1);
  request.handle = graph;
  if (graph >= 0 && Graphics_LoadGraphCore(&request) < 0) {
    Handle_Delete(graph);
    graph = -1;
  }
  if (graph >= 0) {
    // No reload source: a rebuild deletes internal textures and makes them
    // again on their next use.
    Graphics_SetReloadSource(graph, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0,
                             -1);
    GraphHandleData* data = GetGraphHandleData(graph);
    data->libraryInternal = 1;
    Handle_SetLostFlagPointer(graph, variable);
  } else {
    graph = -1;
  }
  *variable = graph;
  BaseImage_Free(image);
  return graph;
}

}  // namespace

int Graphics_GetWhiteTextureGraph() {
  if (whiteTexture > 0) return whiteTexture;
  BASEIMAGE image{};
  if (BaseImage_CreateARGB8(8, 8, &image) < 0) return -1;
  std::memset(image.Pixels, 255, static_cast<std::size_t>(image.Pitch) * 8);
  GraphSetupParams setup;
  Graphics_InitTextureSetupParams(&setup, 16, 1, 0);
  return MakeInternalTexture(&whiteTexture, &image, setup);
}

int Graphics_GetNoiseTextureGraph() {
  if (noiseTexture > 0) return noiseTexture;
  BASEIMAGE image{};
  if (BaseImage_CreateARGBF32(4, 4, &image) < 0) return -1;
  for (int n = 0; n < 16; ++n) {
    const float pixel[4] = {kNoiseValues[n], kNoiseValues[n], kNoiseValues[n], 1.0f};
    std::memcpy(static_cast<std::uint8_t*>(image.Pixels) + (n / 4) * image.Pitch + (n % 4) * 16, pixel, 16);
  }
  GraphSetupParams setup;
  Graphics_InitTextureSetupParams(&setup, 32, 0, 0);
  setup.floatChannels = 1;
  setup.channelCount = 4;
  setup.channelBits = 32;
  return MakeInternalTexture(&noiseTexture, &image, setup);
}

void Graphics_ResetStartupForTests() {
  whiteTexture = 0;
  noiseTexture = 0;
}

}  // namespace GameLib
