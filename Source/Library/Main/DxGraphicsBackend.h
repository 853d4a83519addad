// The seam between the graphics front end and what draws: one interface,
// GraphicsBackend, reached through the forwarding functions below (named as
// the platform dispatch names the operation where it has a row for it).
//
// The software back end is installed by default: it has no device, keeps the
// software renderer's state (blend mode, tint, draw area, target and blend
// images) in step with the draw state, and refuses nothing the front end
// asks of a device because the front end never asks it. A Direct3D back end
// installs itself in its place and reports a device; tests install a
// recording double the same way.
#pragma once

#include <cstdint>

#include "DxGraphics.h"

namespace GameLib {

// What a draw-target switch hands the back end.
struct DrawTargetChange {
  std::int32_t target;
  std::int32_t oldSurface;
  std::int32_t oldMip;
  GraphHandleData* newGraph;  // null for a screen
  GraphHandleData* oldGraph;
  ShadowMapHandleData* newShadowMap;
  ShadowMapHandleData* oldShadowMap;
};

class GraphicsBackend {
 public:
  virtual ~GraphicsBackend() = default;

  // True when this back end draws on a device.
  virtual bool HasDevice() const = 0;

  // Draw state.
  virtual int ApplyBlendState() = 0;
  virtual int SetColorOffset(int red, int green, int blue) = 0;
  virtual int SetSamplingMode(int mode) = 0;
  virtual int SetMaxAnisotropy(int value) = 0;
  virtual int SetTextureAddressing(int u, int v, int stage) = 0;
  virtual int SetDrawArea(const standin::RECT& area) = 0;
  virtual int SetFogColor(std::uint32_t color) = 0;
  virtual int SetFogMode(int mode) = 0;
  virtual int SetFogStartEnd(float start, float end) = 0;
  virtual int SetFogEnable(int enable) = 0;
  virtual int SetBlendGraph(GraphHandleData* blendGraph, int type, const int* params) = 0;
  virtual int FlushVertices() = 0;

  // Targets.
  virtual int SetDrawTarget(const DrawTargetChange& change) = 0;
  virtual int AfterDrawTargetChange(int target) = 0;
  virtual int SetRenderTarget(int slot, int graph, int surface, int mip) = 0;
  virtual int RefreshTargetState(int flag) = 0;
  virtual int RefreshShaderSelection() = 0;
  virtual int ResetDepthGraph(int graph) = 0;
  virtual int RebindDepthTarget() = 0;

  // 3-D.
  virtual int ApplyProjection() = 0;
  virtual int SetWorldMatrix(const Matrix4x4F& m) = 0;
  virtual int SetViewMatrix(const Matrix4x4F& m) = 0;
  virtual int SetDeviceTransform(int kind, const Matrix4x4F& m, int index) = 0;
  virtual int SetLighting(int on) = 0;
  virtual int SetLight(int index, const LightRecord& light) = 0;
  virtual int EnableLight(int index, int on) = 0;
  virtual int AfterLightsChanged() = 0;

  // Device resources.
  virtual int CreateImageTextures(GraphImageOrig* image) = 0;
  virtual int ReleaseImageTextures(GraphImageOrig* image) = 0;
  virtual int AfterDeleteAllGraphs() = 0;
  virtual int CreateShader(ShaderHandleData* shader, int kind, const void* code, int size, int option) = 0;
  virtual int ReleaseShader(ShaderHandleData* shader) = 0;
  virtual int UploadVertexData(BufferHandleData* buffer, int start, const void* data, int count) = 0;
  virtual int UploadIndexData(BufferHandleData* buffer, int start, const void* data, int count) = 0;
  virtual int ReleaseBufferHandle(BufferHandleData* buffer) = 0;
  virtual int ReleaseShadowMap(ShadowMapHandleData* shadow) = 0;
  virtual int ReleaseConstantBuffer(ConstantBufferHandleData* buffer) = 0;
  // True when the device takes palette textures of 4 bits per pixel.
  virtual bool SupportsPalette4Textures() const = 0;

  // Start and end of the device, its rebuild after a loss, presenting.
  virtual int Startup() = 0;
  virtual int SetupDevice() = 0;
  virtual int StartupSecondStep() = 0;
  virtual int Shutdown() = 0;
  // Rebuilds the device for the current mode; a back end that had a device
  // runs Graphics_AfterDeviceRebuild once it is back.
  virtual int RestoreOrChangeSetup() = 0;
  virtual int Flip() = 0;

  // 2-D drawing of graphs whose images live on the device. Every call gets
  // the int and the float coordinates and whether the caller used ints.
  virtual int DrawGraph(int x, int y, float xf, float yf, GraphHandleData* graph, GraphHandleData* blendGraph,
                        int trans, int integerCoordinates) = 0;
  virtual int DrawStretched(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                            GraphHandleData* graph, GraphHandleData* blendGraph, int trans,
                            int integerCoordinates) = 0;
  // Eight values: x, y of the upper-left, upper-right, lower-left and
  // lower-right corner.
  virtual int DrawQuad(const float corners[8], GraphHandleData* graph, GraphHandleData* blendGraph, int trans,
                       int integerCoordinates) = 0;
  virtual int DrawRotated(int x, int y, float xf, float yf, double scale, double angle, GraphHandleData* graph,
                          GraphHandleData* blendGraph, int trans, int turnX, int turnY, int integerCoordinates) = 0;
  virtual int DrawRotatedFast(int x, int y, float xf, float yf, float scale, float angle, GraphHandleData* graph,
                              GraphHandleData* blendGraph, int trans, int turnX, int turnY,
                              int integerCoordinates) = 0;
  // graph null: untextured.
  virtual int DrawVertexList2D(const Vertex2D* vertices, int count, int primitiveType, GraphHandleData* graph,
                               int trans) = 0;
  virtual int DrawRectList(const GraphRectList& list, GraphHandleData* graph, GraphHandleData* blendGraph) = 0;
  virtual int DrawFillBox(int x1, int y1, int x2, int y2, std::uint32_t color) = 0;
  // Writes the rectangle of the image to (destX, destY) of the graph, or of
  // its whole image with `wholeImage`, into the texture pieces.
  virtual int TransferImage(GraphHandleData* graph, const standin::RECT& source, int destX, int destY,
                            const BASEIMAGE* image, const BASEIMAGE* alphaImage, int transferSwitch,
                            int wholeImage) = 0;
  // Fills the graph's textures; 2 when the device cannot.
  virtual int FillGraph(GraphHandleData* graph, int red, int green, int blue, int alpha) = 0;
  // Which of the images a transfer into the graph's textures must first
  // bring to a standard format (*convertImage, *convertAlpha: 0 or 1).
  virtual int QueryTransferConversion(const GraphImageOrig* target, const BASEIMAGE* image,
                                      const BASEIMAGE* alphaImage, int* convertImage, int* convertAlpha) = 0;

  // Draw-target access. The defaults are what a back end without device
  // targets answers: every request is refused.
  //
  // Copies (x1, y1)-(x2, y2) of the source (a graph, or the draw screen when
  // `source` is null) to (destX, destY) of the destination graph.
  virtual int CopyGraphRect(GraphHandleData* /*dest*/, GraphHandleData* /*source*/, int /*sourceHandle*/,
                            int /*surface*/, int /*mip*/, int /*sourceWidth*/, int /*sourceHeight*/, int /*x1*/,
                            int /*y1*/, int /*x2*/, int /*y2*/, int /*destX*/, int /*destY*/) {
    return -1;
  }
  // The raw colour value at (x, y) of the draw target.
  virtual int GetDrawTargetPixel(int /*x*/, int /*y*/) { return -1; }
  // Fills the rectangle (null: all) of the draw target with the background colour.
  virtual int ClearDrawTarget(const standin::RECT* /*rect*/) { return -1; }
  // Maps the rectangle of a target (graph null: a screen; else on the
  // graph's texture piece `piece`) for CPU access and describes it in
  // `image` (pixels at the rectangle's first pixel, the target's pitch); the
  // mapping lasts until UnlockDrawTarget.
  virtual int LockDrawTarget(const standin::RECT& /*rect*/, BASEIMAGE* /*image*/, int /*handle*/,
                             GraphHandleData* /*graph*/, int /*surface*/, int /*mip*/, int /*readOnly*/,
                             int /*piece*/) {
    return -1;
  }
  virtual int UnlockDrawTarget() { return 0; }

  // The device copy of the mask screen. Without a device there is none, so
  // the defaults have nothing to do.
  virtual int MaskReleaseScreen() { return 0; }
  virtual int MaskCreateScreen(int /*width*/, int /*height*/) { return 0; }
  // Loads the kept CPU mask into device objects made anew after a growth.
  virtual int MaskRestoreContents(int /*oldWidth*/, int /*oldHeight*/) { return 0; }
  // Begin: the draws that follow, inside the rectangle, land on a work
  // surface. Apply: of those, the pixels under a 0 mask are copied to the
  // target.
  virtual int MaskBegin(const standin::RECT& /*rect*/) { return 0; }
  virtual int MaskApply(const standin::RECT& /*rect*/) { return 0; }
  virtual int MaskFill(int /*flag*/) { return 0; }
  virtual int MaskSwitchTarget() { return 0; }
  virtual int MaskUpload(const standin::RECT& /*rect*/) { return 0; }
  virtual int MaskReleaseTextures() { return 0; }
};

// The back end without a device: state goes to the software renderer.
class SoftwareGraphicsBackend : public GraphicsBackend {
 public:
  bool HasDevice() const override { return false; }
  int ApplyBlendState() override;
  int SetColorOffset(int, int, int) override { return 0; }
  int SetSamplingMode(int) override { return 0; }
  int SetMaxAnisotropy(int) override { return 0; }
  int SetTextureAddressing(int, int, int) override { return 0; }
  // The front end hands every region to the software renderer itself.
  int SetDrawArea(const standin::RECT&) override { return 0; }
  int SetFogColor(std::uint32_t) override { return 0; }
  int SetFogMode(int) override { return 0; }
  int SetFogStartEnd(float, float) override { return 0; }
  int SetFogEnable(int) override { return 0; }
  int SetBlendGraph(GraphHandleData* blendGraph, int type, const int* params) override;
  int FlushVertices() override { return 0; }
  int SetDrawTarget(const DrawTargetChange& change) override;
  // The platform step after a selection (the front screen's repaint timer).
  int AfterDrawTargetChange(int target) override;
  int SetRenderTarget(int, int, int, int) override { return -1; }
  int RefreshTargetState(int) override { return 0; }
  int RefreshShaderSelection() override { return 0; }
  int ResetDepthGraph(int) override { return 0; }
  int RebindDepthTarget() override { return 0; }
  int ApplyProjection() override { return 0; }
  int SetWorldMatrix(const Matrix4x4F&) override { return 0; }
  int SetViewMatrix(const Matrix4x4F&) override { return 0; }
  int SetDeviceTransform(int, const Matrix4x4F&, int) override { return 0; }
  int SetLighting(int) override { return 0; }
  int SetLight(int, const LightRecord&) override { return 0; }
  int EnableLight(int, int) override { return 0; }
  int AfterLightsChanged() override { return 0; }
  int CreateImageTextures(GraphImageOrig*) override { return -1; }
  int ReleaseImageTextures(GraphImageOrig*) override { return 0; }
  int AfterDeleteAllGraphs() override { return 0; }
  int CreateShader(ShaderHandleData*, int, const void*, int, int) override { return -1; }
  int ReleaseShader(ShaderHandleData*) override { return 0; }
  int UploadVertexData(BufferHandleData*, int, const void*, int) override { return 0; }
  int UploadIndexData(BufferHandleData*, int, const void*, int) override { return 0; }
  int ReleaseBufferHandle(BufferHandleData*) override { return 0; }
  int ReleaseShadowMap(ShadowMapHandleData*) override { return 0; }
  int ReleaseConstantBuffer(ConstantBufferHandleData*) override { return 0; }
  bool SupportsPalette4Textures() const override { return false; }
  // Chooses the back end (Graphics_StartBackEnd); when a Direct3D device
  // starts, the device back end below takes this one's place.
  int Startup() override;
  int SetupDevice() override { return 0; }
  int StartupSecondStep() override { return 0; }
  // Ends the back end in use (Graphics_TerminateBackEnd).
  int Shutdown() override;
  // Software images are never lost: nothing to rebuild.
  int RestoreOrChangeSetup() override { return 0; }
  // Shows the software screen in the main window.
  int Flip() override;
  // No graph lives on a device here, so the front end never draws through
  // these; they refuse.
  int DrawGraph(int, int, float, float, GraphHandleData*, GraphHandleData*, int, int) override { return -1; }
  int DrawStretched(int, int, int, int, float, float, float, float, GraphHandleData*, GraphHandleData*, int,
                    int) override {
    return -1;
  }
  int DrawQuad(const float*, GraphHandleData*, GraphHandleData*, int, int) override { return -1; }
  int DrawRotated(int, int, float, float, double, double, GraphHandleData*, GraphHandleData*, int, int, int,
                  int) override {
    return -1;
  }
  int DrawRotatedFast(int, int, float, float, float, float, GraphHandleData*, GraphHandleData*, int, int, int,
                      int) override {
    return -1;
  }
  int DrawVertexList2D(const Vertex2D*, int, int, GraphHandleData*, int) override { return -1; }
  int DrawRectList(const GraphRectList&, GraphHandleData*, GraphHandleData*) override { return -1; }
  int DrawFillBox(int, int, int, int, std::uint32_t) override { return -1; }
  int TransferImage(GraphHandleData*, const standin::RECT&, int, int, const BASEIMAGE*, const BASEIMAGE*, int,
                    int) override {
    return -1;
  }
  int FillGraph(GraphHandleData*, int, int, int, int) override { return 2; }
  int QueryTransferConversion(const GraphImageOrig*, const BASEIMAGE*, const BASEIMAGE*, int* convertImage,
                              int* convertAlpha) override {
    *convertImage = 0;
    *convertAlpha = 0;
    return 0;
  }
};

// The back end while a Direct3D API draws: the state, shape, texture and
// flip calls go to the platform dispatch of that API; what no API takes
// keeps the software back end's bookkeeping.
class DeviceGraphicsBackend : public SoftwareGraphicsBackend {
 public:
  bool HasDevice() const override { return true; }
  int ApplyBlendState() override;
  // The blend graph's texture and its fade parameters go to the API's
  // batch; the software side keeps its record too.
  int SetBlendGraph(GraphHandleData* blendGraph, int type, const int* params) override;
  int FlushVertices() override;
  int CreateImageTextures(GraphImageOrig* image) override;
  int ReleaseImageTextures(GraphImageOrig* image) override;
  int TransferImage(GraphHandleData* graph, const standin::RECT& source, int destX, int destY, const BASEIMAGE* image,
                    const BASEIMAGE* alphaImage, int transferSwitch, int wholeImage) override;
  // Block-compressed images are decoded first unless the texture keeps
  // their own format.
  int QueryTransferConversion(const GraphImageOrig* target, const BASEIMAGE* image, const BASEIMAGE* alphaImage,
                              int* convertImage, int* convertAlpha) override;
  int Startup() override { return 0; }
  // The device starts with no state of the library's bound: without these
  // two steps the device's own defaults (a "less" depth test among them)
  // would rule every draw until some state happened to change.
  int SetupDevice() override;
  int StartupSecondStep() override;
  // Ends the device and puts the software back end back in place.
  int Shutdown() override;
  // Direct3D 11 rebuilds its screen and the objects on handles in place.
  int RestoreOrChangeSetup() override;
  int DrawFillBox(int x1, int y1, int x2, int y2, std::uint32_t color) override;
  // Clears a drawable graph's textures on the device of the API in use.
  int FillGraph(GraphHandleData* graph, int red, int green, int blue, int alpha) override;
  // The mask screen on the device of the API in use
  // (DxGraphicsBackendDeviceMask.cpp).
  int MaskReleaseScreen() override;
  int MaskCreateScreen(int width, int height) override;
  int MaskRestoreContents(int oldWidth, int oldHeight) override;
  int MaskBegin(const standin::RECT& rect) override;
  int MaskApply(const standin::RECT& rect) override;
  int MaskFill(int flag) override;
  int MaskSwitchTarget() override;
  int MaskUpload(const standin::RECT& rect) override;
  int MaskReleaseTextures() override;
  // Graph draws (DxGraphicsBackendDeviceDraw.cpp).
  int DrawGraph(int x, int y, float xf, float yf, GraphHandleData* graph, GraphHandleData* blendGraph, int trans,
                int integerCoordinates) override;
  int DrawStretched(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                    GraphHandleData* graph, GraphHandleData* blendGraph, int trans, int integerCoordinates) override;
  int DrawQuad(const float corners[8], GraphHandleData* graph, GraphHandleData* blendGraph, int trans,
               int integerCoordinates) override;
  int DrawRotated(int x, int y, float xf, float yf, double scale, double angle, GraphHandleData* graph,
                  GraphHandleData* blendGraph, int trans, int turnX, int turnY, int integerCoordinates) override;
  int DrawRotatedFast(int x, int y, float xf, float yf, float scale, float angle, GraphHandleData* graph,
                      GraphHandleData* blendGraph, int trans, int turnX, int turnY, int integerCoordinates) override;
  int DrawVertexList2D(const Vertex2D* vertices, int count, int primitiveType, GraphHandleData* graph,
                       int trans) override;
  int DrawRectList(const GraphRectList& list, GraphHandleData* graph, GraphHandleData* blendGraph) override;

  // On Direct3D 11 these reach that back end's bodies; other APIs keep the
  // software back end's behaviour.
  int SetColorOffset(int red, int green, int blue) override;
  int SetSamplingMode(int mode) override;
  int SetTextureAddressing(int u, int v, int stage) override;
  int SetDrawArea(const standin::RECT& area) override;
  int SetFogColor(std::uint32_t color) override;
  int SetFogMode(int mode) override;
  int SetFogStartEnd(float start, float end) override;
  int SetFogEnable(int enable) override;
  int SetDrawTarget(const DrawTargetChange& change) override;
  int SetRenderTarget(int slot, int graph, int surface, int mip) override;
  int ResetDepthGraph(int graph) override;
  int RebindDepthTarget() override;
  int ApplyProjection() override;
  int SetWorldMatrix(const Matrix4x4F& m) override;
  int SetViewMatrix(const Matrix4x4F& m) override;
  int SetLighting(int on) override;
  int SetLight(int index, const LightRecord& light) override;
  int EnableLight(int index, int on) override;
  int CreateShader(ShaderHandleData* shader, int kind, const void* code, int size, int option) override;
  int ReleaseShader(ShaderHandleData* shader) override;
  int UploadVertexData(BufferHandleData* buffer, int start, const void* data, int count) override;
  int UploadIndexData(BufferHandleData* buffer, int start, const void* data, int count) override;
  int ReleaseBufferHandle(BufferHandleData* buffer) override;
  int ReleaseShadowMap(ShadowMapHandleData* shadow) override;
  int ReleaseConstantBuffer(ConstantBufferHandleData* buffer) override;
  int GetDrawTargetPixel(int x, int y) override;
  int LockDrawTarget(const standin::RECT& rect, BASEIMAGE* image, int handle, GraphHandleData* graph, int surface,
                     int mip, int readOnly, int piece) override;
  int UnlockDrawTarget() override;
  int ClearDrawTarget(const standin::RECT* rect) override;
  int CopyGraphRect(GraphHandleData* dest, GraphHandleData* source, int sourceHandle, int surface, int mip,
                    int sourceWidth, int sourceHeight, int x1, int y1, int x2, int y2, int destX, int destY) override;
  int RefreshTargetState(int flag) override;
  // Each device shows the frame itself.
  int Flip() override;
  int AfterDrawTargetChange(int target) override;
};

// What a device rebuild must put back of the draw state: the draw target
// with the further render targets, the draw area and the matrices. Save
// before the old objects go; the target goes back before the graphs are
// reloaded, the rest once the states are issued again.
struct DeviceRestoreKeep {
  standin::RECT region{};
  Matrix4x4D world{}, view{}, viewport{}, projection{};
  std::int32_t targets[kRenderTargetSlots]{}, surfaces[kRenderTargetSlots]{}, mips[kRenderTargetSlots]{};
  void Save();
  void PutBackTarget() const;
  void PutBackRest() const;
};

// Before a device goes: the device objects that hang on handles are
// released (the textures of every graph's image, with a movie behind a
// graph told that its frame surface is lost; shadow maps; vertex and index
// buffers; shader objects). The handles and their CPU data stay, so the
// objects can be made again on the next device. 0.
int Graphics_ReleaseHandleDeviceObjects();

// The back end in use (never null); the software one unless another was
// installed.
GraphicsBackend& Graphics_Backend();
// Installs a back end (null: the software one again). The caller keeps the
// object alive while it is installed. Sets GraphicsSystemFlags.deviceInUse
// from HasDevice().
void Graphics_InstallBackend(GraphicsBackend* backend);

// The front end's calls, forwarded to the back end in use.
inline int Backend_ApplyBlendState() { return Graphics_Backend().ApplyBlendState(); }
inline int Graphics_SetDrawAddColor(int r, int g, int b) { return Graphics_Backend().SetColorOffset(r, g, b); }
inline int Graphics_SetSamplingMode(int mode) { return Graphics_Backend().SetSamplingMode(mode); }
inline int Graphics_SetTextureAddressModeUV(int u, int v, int stage) {
  return Graphics_Backend().SetTextureAddressing(u, v, stage);
}
inline int Graphics_ApplyDrawArea(const standin::RECT& area) { return Graphics_Backend().SetDrawArea(area); }
inline int Backend_SetBlendGraph(GraphHandleData* graph, int type, const int* params) {
  return Graphics_Backend().SetBlendGraph(graph, type, params);
}
inline int Graphics_SetDrawTarget(const DrawTargetChange& change) { return Graphics_Backend().SetDrawTarget(change); }
inline int Backend_AfterDrawTargetChange(int target) { return Graphics_Backend().AfterDrawTargetChange(target); }
inline int Graphics_SetFogColor(std::uint32_t color) { return Graphics_Backend().SetFogColor(color); }
inline int Graphics_SetFogMode(int mode) { return Graphics_Backend().SetFogMode(mode); }
inline int Graphics_SetFogStartEnd(float start, float end) { return Graphics_Backend().SetFogStartEnd(start, end); }
inline int Graphics_SetFogEnable(int enable) { return Graphics_Backend().SetFogEnable(enable); }
inline int Graphics_DrawGraph(int x, int y, float xf, float yf, GraphHandleData* graph, GraphHandleData* blendGraph,
                              int trans, int integerCoordinates) {
  return Graphics_Backend().DrawGraph(x, y, xf, yf, graph, blendGraph, trans, integerCoordinates);
}
inline int Graphics_DrawGraphStretched(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                                       GraphHandleData* graph, GraphHandleData* blendGraph, int trans,
                                       int integerCoordinates) {
  return Graphics_Backend().DrawStretched(x1, y1, x2, y2, x1f, y1f, x2f, y2f, graph, blendGraph, trans,
                                          integerCoordinates);
}
inline int Graphics_DrawGraphRotated(int x, int y, float xf, float yf, double scale, double angle,
                                     GraphHandleData* graph, GraphHandleData* blendGraph, int trans, int turnX,
                                     int turnY, int integerCoordinates) {
  return Graphics_Backend().DrawRotated(x, y, xf, yf, scale, angle, graph, blendGraph, trans, turnX, turnY,
                                        integerCoordinates);
}
inline int Graphics_DrawGraphRotatedFast(int x, int y, float xf, float yf, float scale, float angle,
                                         GraphHandleData* graph, GraphHandleData* blendGraph, int trans, int turnX,
                                         int turnY, int integerCoordinates) {
  return Graphics_Backend().DrawRotatedFast(x, y, xf, yf, scale, angle, graph, blendGraph, trans, turnX, turnY,
                                            integerCoordinates);
}
inline int Graphics_CreateShader(ShaderHandleData* shader, int kind, const void* code, int size, int option) {
  return Graphics_Backend().CreateShader(shader, kind, code, size, option);
}
inline int Graphics_ReleaseShader(ShaderHandleData* shader) { return Graphics_Backend().ReleaseShader(shader); }
inline int Graphics_UpdateVertexBuffer(BufferHandleData* buffer, int start, const void* data, int count) {
  return Graphics_Backend().UploadVertexData(buffer, start, data, count);
}
inline int Graphics_UpdateIndexBuffer(BufferHandleData* buffer, int start, const void* data, int count) {
  return Graphics_Backend().UploadIndexData(buffer, start, data, count);
}
inline int Graphics_ReleaseBufferObject(BufferHandleData* buffer) {
  return Graphics_Backend().ReleaseBufferHandle(buffer);
}
// A graph mapped onto a free quadrilateral (corners in the order DrawQuad
// takes them).
inline int Graphics_DrawGraphFourCorners(const float corners[8], GraphHandleData* graph, GraphHandleData* blendGraph,
                                         int trans, int integerCoordinates) {
  return Graphics_Backend().DrawQuad(corners, graph, blendGraph, trans, integerCoordinates);
}
inline int Graphics_SetRenderTarget(int slot, int graph, int surface, int mip) {
  return Graphics_Backend().SetRenderTarget(slot, graph, surface, mip);
}
inline int Backend_RefreshTargetState(int flag) { return Graphics_Backend().RefreshTargetState(flag); }
inline int Backend_ResetDepthGraph(int graph) { return Graphics_Backend().ResetDepthGraph(graph); }
inline int Graphics_ApplyDepthTarget() { return Graphics_Backend().RebindDepthTarget(); }
inline int Graphics_ApplyProjection() { return Graphics_Backend().ApplyProjection(); }
inline int Graphics_SetWorldMatrix(const Matrix4x4F& m) { return Graphics_Backend().SetWorldMatrix(m); }
inline int Graphics_SetViewMatrix(const Matrix4x4F& m) { return Graphics_Backend().SetViewMatrix(m); }
inline int Graphics_SetTransform(int kind, const Matrix4x4F& m, int index) {
  return Graphics_Backend().SetDeviceTransform(kind, m, index);
}
inline int Graphics_SetLighting(int on) { return Graphics_Backend().SetLighting(on); }
inline int Graphics_SetLightState(int index, const LightRecord& light) {
  return Graphics_Backend().SetLight(index, light);
}
inline int Graphics_SetLightEnable(int index, int on) { return Graphics_Backend().EnableLight(index, on); }
inline int Backend_AfterLightsChanged() { return Graphics_Backend().AfterLightsChanged(); }
inline int Graphics_CreateImageTextures(GraphImageOrig* image) { return Graphics_Backend().CreateImageTextures(image); }
inline int Graphics_ReleaseImageTextures(GraphImageOrig* image) {
  return Graphics_Backend().ReleaseImageTextures(image);
}
inline int Graphics_ReleaseShadowMap(ShadowMapHandleData* shadow) {
  return Graphics_Backend().ReleaseShadowMap(shadow);
}
inline int Graphics_ReleaseConstantBuffer(ConstantBufferHandleData* buffer) {
  return Graphics_Backend().ReleaseConstantBuffer(buffer);
}
inline int Backend_Startup() { return Graphics_Backend().Startup(); }
inline int Backend_SetupDevice() { return Graphics_Backend().SetupDevice(); }
inline int Backend_StartupSecondStep() { return Graphics_Backend().StartupSecondStep(); }
inline int Backend_Shutdown() { return Graphics_Backend().Shutdown(); }
inline int Backend_RestoreOrChangeSetup() { return Graphics_Backend().RestoreOrChangeSetup(); }
inline int Backend_Flip() { return Graphics_Backend().Flip(); }
inline int Graphics_TransferImageToTexture(GraphHandleData* graph, const standin::RECT& source, int destX, int destY,
                                           const BASEIMAGE* image, const BASEIMAGE* alphaImage, int transferSwitch,
                                           int wholeImage) {
  return Graphics_Backend().TransferImage(graph, source, destX, destY, image, alphaImage, transferSwitch, wholeImage);
}
inline int Graphics_FillGraph(GraphHandleData* graph, int red, int green, int blue, int alpha) {
  return Graphics_Backend().FillGraph(graph, red, green, blue, alpha);
}
inline int Backend_QueryTransferConversion(const GraphImageOrig* target, const BASEIMAGE* image,
                                           const BASEIMAGE* alphaImage, int* convertImage, int* convertAlpha) {
  return Graphics_Backend().QueryTransferConversion(target, image, alphaImage, convertImage, convertAlpha);
}
inline int Backend_DrawFillBox(int x1, int y1, int x2, int y2, std::uint32_t color) {
  return Graphics_Backend().DrawFillBox(x1, y1, x2, y2, color);
}
inline int Graphics_CopyGraphRectDevice(GraphHandleData* dest, GraphHandleData* source, int sourceHandle, int surface,
                                        int mip, int sourceWidth, int sourceHeight, int x1, int y1, int x2, int y2,
                                        int destX, int destY) {
  return Graphics_Backend().CopyGraphRect(dest, source, sourceHandle, surface, mip, sourceWidth, sourceHeight, x1, y1,
                                          x2, y2, destX, destY);
}
inline int Graphics_GetPixel(int x, int y) { return Graphics_Backend().GetDrawTargetPixel(x, y); }
inline int Graphics_ClearDrawTarget(const standin::RECT* rect) { return Graphics_Backend().ClearDrawTarget(rect); }
inline int Backend_LockDrawTarget(const standin::RECT& rect, BASEIMAGE* image, int handle, GraphHandleData* graph,
                                  int surface, int mip, int readOnly, int piece) {
  return Graphics_Backend().LockDrawTarget(rect, image, handle, graph, surface, mip, readOnly, piece);
}
inline int Backend_UnlockDrawTarget() { return Graphics_Backend().UnlockDrawTarget(); }
inline int Backend_MaskReleaseScreen() { return Graphics_Backend().MaskReleaseScreen(); }
inline int Backend_MaskCreateScreen(int width, int height) { return Graphics_Backend().MaskCreateScreen(width, height); }
inline int Backend_MaskRestoreContents(int oldWidth, int oldHeight) {
  return Graphics_Backend().MaskRestoreContents(oldWidth, oldHeight);
}
inline int Backend_MaskBegin(const standin::RECT& rect) { return Graphics_Backend().MaskBegin(rect); }
inline int Backend_MaskApply(const standin::RECT& rect) { return Graphics_Backend().MaskApply(rect); }
inline int Backend_MaskFill(int flag) { return Graphics_Backend().MaskFill(flag); }
inline int Backend_MaskSwitchTarget() { return Graphics_Backend().MaskSwitchTarget(); }
inline int Backend_MaskUpload(const standin::RECT& rect) { return Graphics_Backend().MaskUpload(rect); }
inline int Mask_ReleaseBackendTextures() { return Graphics_Backend().MaskReleaseTextures(); }

}  // namespace GameLib
