// The software back end and the choice of back end.
#include "DxGraphicsBackend.h"

#include "DxGraphicsDispatch.h"
#include "RuDSyncLoad.h"
#include "Windows/DxGraphicsD3D11Screen.h"
#include "Windows/DxGraphicsD3D11Texture.h"
#include "Windows/DxGraphicsD3D9Texture.h"

namespace GameLib {

int SoftwareGraphicsBackend::ApplyBlendState() {
  MemImg_SetBlendMode(GraphicsDrawState.blendMode, GraphicsDrawState.blendParam);
  MemImg_SetDrawBright(GraphicsDrawState.tint);
  return 0;
}

int SoftwareGraphicsBackend::SetBlendGraph(GraphHandleData* blendGraph, int type, const int* params) {
  if (blendGraph != nullptr && type == 1) MemImg_SetBlendGraphBorder(params[0], params[1]);
  SoftwareDrawTargets.blendImage = blendGraph != nullptr ? &blendGraph->softImage : nullptr;
  return 0;
}

int SoftwareGraphicsBackend::SetDrawTarget(const DrawTargetChange& change) {
  if (change.newGraph != nullptr) {
    // The software renderer cannot draw into an image that keeps its own
    // alpha channel.
    if (change.newGraph->softImage.shared != nullptr && change.newGraph->softImage.shared->hasAlpha != 0) return -1;
    SoftwareDrawTargets.target = &change.newGraph->softImage;
  } else {
    SoftwareDrawTargets.target = &SoftwareDrawTargets.screen;
  }
  return 0;
}

namespace {

SoftwareGraphicsBackend softwareBackend;
DeviceGraphicsBackend deviceBackend;
GraphicsBackend* installedBackend = nullptr;

}  // namespace

int SoftwareGraphicsBackend::Startup() {
  if (Graphics_StartBackEnd() < 0) return -1;
  if (GraphicsApiSelector != kGraphicsApiNone) Graphics_InstallBackend(&deviceBackend);
  return 0;
}

int SoftwareGraphicsBackend::Shutdown() { return Graphics_TerminateBackEnd(); }

int SoftwareGraphicsBackend::AfterDrawTargetChange(int target) { return Graphics_AfterDrawTargetSet(target); }

int DeviceGraphicsBackend::ApplyBlendState() { return Graphics_RefreshDrawColor(); }

int DeviceGraphicsBackend::FlushVertices() { return Graphics_FlushVertices(0); }

int DeviceGraphicsBackend::CreateImageTextures(GraphImageOrig* image) {
  if (GraphicsApiSelector == kGraphicsApiD3D9) {
    return Graphics_D3D9_OrigTexture_Create(image, ASyncLoad_IsMainThread() ? 0 : 1);
  }
  if (GraphicsApiSelector != kGraphicsApiD3D11) return -1;
  return Graphics_D3D11_OrigTexture_Create(image, ASyncLoad_IsMainThread() ? 0 : 1);
}

int DeviceGraphicsBackend::ReleaseImageTextures(GraphImageOrig* image) {
  if (GraphicsApiSelector == kGraphicsApiD3D9) return Graphics_D3D9_OrigTexture_Release(image);
  if (GraphicsApiSelector != kGraphicsApiD3D11) return 0;
  return Graphics_D3D11_OrigTexture_Release(image);
}

int DeviceGraphicsBackend::TransferImage(GraphHandleData* graph, const standin::RECT& source, int destX, int destY,
                                         const BASEIMAGE* image, const BASEIMAGE* alphaImage, int transferSwitch,
                                         int wholeImage) {
  if (GraphicsApiSelector == kGraphicsApiD3D9 && graph != nullptr) {
    return Graphics_D3D9_TransferImageToGraph(source, destX, destY, graph->header.Handle, image, alphaImage,
                                              transferSwitch, wholeImage, ASyncLoad_IsMainThread() ? 0 : 1);
  }
  if (GraphicsApiSelector != kGraphicsApiD3D11 || graph == nullptr) return -1;
  return Graphics_D3D11_TransferImageToGraph(source, destX, destY, graph->header.Handle, image, alphaImage,
                                             transferSwitch, wholeImage, ASyncLoad_IsMainThread() ? 0 : 1);
}

int DeviceGraphicsBackend::QueryTransferConversion(const GraphImageOrig* target, const BASEIMAGE* image,
                                                   const BASEIMAGE* alphaImage, int* convertImage, int* convertAlpha) {
  *convertImage = 0;
  *convertAlpha = 0;
  if (image == nullptr) return 0;
  if (GraphicsApiSelector == kGraphicsApiD3D9) {
    return Graphics_D3D9_ImageNeedsConversion(target, image->ColorData.FormatCode, convertImage,
                                              alphaImage != nullptr ? alphaImage->ColorData.FormatCode : -1,
                                              convertAlpha);
  }
  return Graphics_QueryCompressedTransfer(target, image->ColorData.FormatCode, convertImage,
                                          alphaImage != nullptr ? alphaImage->ColorData.FormatCode : -1, convertAlpha);
}

int DeviceGraphicsBackend::Shutdown() {
  const int result = Graphics_TerminateBackEnd();
  if (&Graphics_Backend() == this) Graphics_InstallBackend(nullptr);
  return result;
}

int DeviceGraphicsBackend::DrawFillBox(int x1, int y1, int x2, int y2, std::uint32_t color) {
  return Graphics_DrawFillBox(x1, y1, x2, y2, color);
}

int DeviceGraphicsBackend::Flip() {
  if (GraphicsApiSelector != kGraphicsApiD3D11) return SoftwareGraphicsBackend::Flip();
  if (Graphics_D3D11_ScreenFlip() != 0) return -1;
  // The flip set the context directly; the blend state goes out again.
  ApplyBlendState();
  return 0;
}

GraphicsBackend& Graphics_Backend() {
  return installedBackend != nullptr ? *installedBackend : static_cast<GraphicsBackend&>(softwareBackend);
}

void Graphics_InstallBackend(GraphicsBackend* backend) {
  installedBackend = backend;
  GraphicsSystemFlags.deviceInUse = Graphics_Backend().HasDevice() ? 1 : 0;
}

}  // namespace GameLib
