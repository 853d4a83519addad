// The software back end and the choice of back end.
#include "DxGraphicsBackend.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "DxGraphicsDispatch.h"
#include "DxHandle.h"
#include "DxMovie.h"
#include "RuDSyncLoad.h"
#include "Windows/DxGraphicsD3D11.h"
#include "Windows/DxGraphicsD3D11Device.h"
#include "Windows/DxGraphicsD3D11Ops.h"
#include "Windows/DxGraphicsD3D11Screen.h"
#include "Windows/DxGraphicsD3D11StateCache.h"
#include "Windows/DxGraphicsD3D11Texture.h"
#include "Windows/DxGraphicsD3D9Draw.h"
#include "Windows/DxGraphicsD3D9Ops.h"
#include "Windows/DxGraphicsD3D9Texture.h"

namespace GameLib {

// Routes graphics work to one of two back ends: a software one that draws through the MemImg
// routines into the targets kept in SoftwareDrawTargets, and a device one that looks at
// GraphicsApiSelector on each call to reach Direct3D 9 or 11. The device class derives from the
// software one, and many of its methods fall back to the base method when neither API is selected.
// Callers get the current object from Graphics_Backend(); a successful software Startup installs
// the device one if an API was chosen, and the device Shutdown uninstalls itself.
// DeviceRestoreKeep holds draw state to be put back later, and Graphics_ReleaseHandleDeviceObjects
// walks the handle tables to drop what the device holds.
int SoftwareGraphicsBackend::ApplyBlendState() {
  MemImg_SetBlendMode(GraphicsDrawState.blendMode, GraphicsDrawState.blendParam);
  MemImg_SetDrawBright(GraphicsDrawState.tint);
  return 0;
}

namespace {

// The levels of a colour image as a blend image of one byte a pixel: each
// pixel's blue, the byte a blend graph loaded for the purpose keeps its
// level in and the one the device shaders weigh a colour blend graph by.
// Null when the copy cannot be made.
MEMIMG* BlendLevelsOf(const MEMIMG& image) {
  // There is one shared level image, so each call discards the last one. The returned pointer
  // holds good only until the next call here or the next SetBlendGraph, which releases the image
  // as well.
  MEMIMG& levels = SoftwareDrawTargets.blendLevels;
  MemImg_Release(&levels);
  const MEMIMG_SHARED* shared = image.shared;
  if (MemImg_Setup(&levels, image.width, image.height, -1, 0, MEMIMG_FORMAT_CHANNEL8, 0, 0, 0, nullptr) < 0) {
    return nullptr;
  }
  const int bytes = MemImg_BytesPerPixel(shared);
  for (int y = 0; y < image.height; ++y) {
    // Rows are stepped by pitch, not by width times pixel size, because the source and the
    // one-byte copy each have their own row length. The cast comes before the multiplication, so
    // the offset is worked out in pointer width rather than in int.
    const std::uint8_t* from = image.pixels + static_cast<std::ptrdiff_t>(y) * shared->pitch;
    std::uint8_t* to = levels.pixels + static_cast<std::ptrdiff_t>(y) * levels.shared->pitch;
    for (int x = 0; x < image.width; ++x, from += bytes) {
      // Cleared for each pixel because the copy fills only as many bytes as the source format has.
      // On a little-endian machine a two-byte pixel stored as 34 12 becomes 0x1234 with the upper
      // half zero. The format must not exceed four bytes, and memcpy also spares the loop any
      // alignment demand on the source.
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, from, static_cast<std::size_t>(bytes));
      int red = 0, green = 0, blue = 0, alpha = 0;
      ColorData_SplitPixel(shared->colorData, pixel, &red, &green, &blue, &alpha);
      to[x] = static_cast<std::uint8_t>(blue);
    }
  }
  return &levels;
}

}  // namespace

// A null graph clears the blend source and image. For type 0, params[0] is read even when the
// graph is null, so params must be valid there; type 1 with a graph needs two entries.
int SoftwareGraphicsBackend::SetBlendGraph(GraphHandleData* blendGraph, int type, const int* params) {
  if (blendGraph != nullptr && type == 1) MemImg_SetBlendGraphBorder(params[0], params[1]);
  // The old level copy goes first, whether or not the new graph needs one. blendImage may still
  // point at it for a moment and is set anew below, before this method reads it.
  MemImg_Release(&SoftwareDrawTargets.blendLevels);
  // Points into the graph's own record and is set for every type, so the graph has to stay alive
  // while it is the blend graph.
  SoftwareDrawTargets.blendSource = blendGraph != nullptr ? &blendGraph->softImage : nullptr;
  SoftwareDrawTargets.blendKind = type;
  SoftwareDrawTargets.blendRatio = type == 0 ? params[0] : 0;
  // Kinds 0 and 2 are drawn by merging the graph with the blend graph
  // first; only the border fade goes to the kernels as a blend image.
  const bool border = type != 0 && type != 2;
  // With type 1 and a graph, both blendSource and blendImage name it; with type 0 or 2 only
  // blendSource does, and blendImage stays null.
  SoftwareDrawTargets.blendImage = blendGraph != nullptr && border ? &blendGraph->softImage : nullptr;
  // A colour graph is read by its levels, taken now: the draws through it
  // follow at once (a transition sets its blend graph for each draw).
  const MEMIMG* image = SoftwareDrawTargets.blendImage;
  // An image of one byte a pixel already has the layout of a level image and is used in place;
  // wider pixels go through the copy. If the copy cannot be made, blendImage becomes null and the
  // method still returns 0.
  if (image != nullptr && image->shared != nullptr && MemImg_BytesPerPixel(image->shared) != 1) {
    SoftwareDrawTargets.blendImage = BlendLevelsOf(*image);
  }
  return 0;
}

// A change without a new graph means the screen image. The refusal comes before the assignment, so
// after -1 the former target is still in force.
int SoftwareGraphicsBackend::SetDrawTarget(const DrawTargetChange& change) {
  if (change.newGraph != nullptr) {
    // The software renderer cannot draw into an image that keeps its own
    // alpha channel.
    if (change.newGraph->softImage.shared != nullptr && change.newGraph->softImage.shared->hasAlpha != 0) return -1;
    // The target is a pointer to the image inside the graph's record, not a copy, so the record
    // must outlive its use as a target.
    SoftwareDrawTargets.target = &change.newGraph->softImage;
  } else {
    SoftwareDrawTargets.target = &SoftwareDrawTargets.screen;
  }
  return 0;
}

namespace {

SoftwareGraphicsBackend softwareBackend;
DeviceGraphicsBackend deviceBackend;
// Points at one of the back ends without owning it. Null stands for the software back end, which
// Graphics_Backend() then supplies.
GraphicsBackend* installedBackend = nullptr;

}  // namespace

// Takes copies of the state that PutBackTarget and PutBackRest later send out again. Those two
// read only the copies, so Save has to run before anything overwrites the draw state.
void DeviceRestoreKeep::Save() {
  const GraphicsDrawStateRecord& g = GraphicsDrawState;
  region = g.drawRegion;
  world = g.world;
  view = g.view;
  viewport = g.userViewport;
  projection = g.projection;
  std::copy(std::begin(g.renderTarget), std::end(g.renderTarget), targets);
  std::copy(std::begin(g.targetSurface), std::end(g.targetSurface), surfaces);
  std::copy(std::begin(g.targetMip), std::end(g.targetMip), mips);
  // Slot 0 comes from drawTarget, not from the renderTarget table. This must follow the array copy
  // above, which would otherwise write renderTarget[0] over it.
  targets[0] = g.drawTarget;
}

// Sets slot 0 alone, with the surface and mip saved for it. The region, the matrices and the slots
// from 1 up are left to PutBackRest.
void DeviceRestoreKeep::PutBackTarget() const { SetShaderRenderTarget(0, targets[0], surfaces[0], mips[0]); }

// Goes through the public setters rather than writing the draw state back. Of the further slots,
// only those with a saved target above 0 are set; an empty slot is passed over, not cleared.
void DeviceRestoreKeep::PutBackRest() const {
  // An empty or reversed region is not sent. A saved region of all zeros, for instance, fails 0 >
  // 0, and the region then in force stays.
  if (region.right > region.left && region.bottom > region.top)
    SetDrawRegion(region.left, region.top, region.right, region.bottom);
  SetWorldMatrixD(world);
  SetViewMatrixD(view);
  SetViewportMatrixD(viewport);
  SetProjectionMatrixD(projection);
  // The further targets a shader draws into.
  for (int slot = 1; slot < kRenderTargetSlots; ++slot)
    if (targets[slot] > 0) SetShaderRenderTarget(slot, targets[slot], surfaces[slot], mips[slot]);
}

int Graphics_ReleaseHandleDeviceObjects() {
  // The release road has let the queued loads finish; the tables are walked
  // under their locks.
  Handle_ForEachLocked(HandleType_Graph, [](int handle) {
    auto* graph = reinterpret_cast<GraphHandleData*>(Handle_GetData(handle));
    // A handle may have no data or a graph no image; either is skipped, so the code below can read
    // the image freely.
    if (graph == nullptr || graph->image == nullptr) return;
    // Several graphs may share one image; a second release finds nothing.
    if (graph->image->desc.deviceImage != 0) Graphics_ReleaseImageTextures(graph->image);
    // Stands apart from the texture test, so a movie's frame surface is invalidated even when the
    // image has no device textures. A negative handle means that no movie is attached.
    if (graph->image->movieHandle >= 0) InvalidateMovieFrameSurface(graph->image->movieHandle);
  });
  // The releases below go through whichever back end is installed now. The device back end must
  // therefore still be installed when this runs, or the calls would land on the software methods
  // instead.
  GraphicsBackend& backend = Graphics_Backend();
  Handle_ForEachLocked(HandleType_ShadowMap, [&](int handle) {
    if (auto* shadow = reinterpret_cast<ShadowMapHandleData*>(Handle_GetData(handle))) backend.ReleaseShadowMap(shadow);
  });
  // Vertex and index buffers share one record type and one release method, so a single loop serves
  // both tables.
  for (const int type : {HandleType_VertexBuffer, HandleType_IndexBuffer}) {
    Handle_ForEachLocked(type, [&](int handle) {
      if (auto* buffer = reinterpret_cast<BufferHandleData*>(Handle_GetData(handle)))
        backend.ReleaseBufferHandle(buffer);
    });
  }
  Handle_ForEachLocked(HandleType_Shader, [&](int handle) {
    if (auto* shader = reinterpret_cast<ShaderHandleData*>(Handle_GetData(handle))) backend.ReleaseShader(shader);
  });
  return 0;
}

// The selector is read only once the start has succeeded. If no API is chosen, the software back
// end stays in place and the result is still 0; otherwise every later Graphics_Backend() call
// reaches the device object.
int SoftwareGraphicsBackend::Startup() {
  if (Graphics_StartBackEnd() < 0) return -1;
  if (GraphicsApiSelector != kGraphicsApiNone) Graphics_InstallBackend(&deviceBackend);
  return 0;
}

int SoftwareGraphicsBackend::Shutdown() { return Graphics_TerminateBackEnd(); }

int SoftwareGraphicsBackend::AfterDrawTargetChange(int target) { return Graphics_AfterDrawTargetSet(target); }

int DeviceGraphicsBackend::SetupDevice() { return Graphics_ResetDeviceStates(); }

int DeviceGraphicsBackend::StartupSecondStep() { return Graphics_AfterStartBackEnd(); }

// The blend mode, parameter, tint and alpha test are read again by the next
// draw's preparation, which draws what the batch gathered under the old
// state first; the packed draw colour follows the tint and parameter now.
int DeviceGraphicsBackend::ApplyBlendState() {
  // Only the record of the API in use is marked. With neither selected, the packed draw colour is
  // all that is refreshed.
  if (GraphicsApiSelector == kGraphicsApiD3D11) D3D11Batch.drawSettingsChanged = 1;
  if (GraphicsApiSelector == kGraphicsApiD3D9) D3D9DrawInputs.drawSettingsChanged = 1;
  return Graphics_RefreshDrawColor();
}

// The software record is brought up to date first, so SoftwareDrawTargets names the same blend
// graph as the device. That step returns 0 in every case, which is why only the device call's
// result is passed on.
int DeviceGraphicsBackend::SetBlendGraph(GraphHandleData* blendGraph, int type, const int* params) {
  SoftwareGraphicsBackend::SetBlendGraph(blendGraph, type, params);
  return Graphics_SetBlendGraph(blendGraph, type, params);
}

int DeviceGraphicsBackend::FlushVertices() { return Graphics_FlushVertices(0); }

int DeviceGraphicsBackend::CreateImageTextures(GraphImageOrig* image) {
  if (GraphicsApiSelector == kGraphicsApiD3D9) {
    return Graphics_D3D9_OrigTexture_Create(image, ASyncLoad_IsOffMainThread());
  }
  // Without a device API no texture can be made, so this is a failure. ReleaseImageTextures
  // answers 0 in the same case, since there is nothing to let go.
  if (GraphicsApiSelector != kGraphicsApiD3D11) return -1;
  return Graphics_D3D11_OrigTexture_Create(image, ASyncLoad_IsOffMainThread());
}

int DeviceGraphicsBackend::ReleaseImageTextures(GraphImageOrig* image) {
  if (GraphicsApiSelector == kGraphicsApiD3D9) return Graphics_D3D9_OrigTexture_Release(image);
  if (GraphicsApiSelector != kGraphicsApiD3D11) return 0;
  return Graphics_D3D11_OrigTexture_Release(image);
}

// The graph is handed on by its handle number, so it must not be null. A null graph under Direct3D
// 9 misses the first test, then meets the second, where the selector is not Direct3D 11, and so
// gives -1 just as it does under Direct3D 11.
int DeviceGraphicsBackend::TransferImage(GraphHandleData* graph, const standin::RECT& source, int destX, int destY,
                                         const BASEIMAGE* image, const BASEIMAGE* alphaImage, int transferSwitch,
                                         int wholeImage) {
  if (GraphicsApiSelector == kGraphicsApiD3D9 && graph != nullptr) {
    return Graphics_D3D9_TransferImageToGraph(source, destX, destY, graph->header.Handle, image, alphaImage,
                                              transferSwitch, wholeImage, ASyncLoad_IsOffMainThread());
  }
  if (GraphicsApiSelector != kGraphicsApiD3D11 || graph == nullptr) return -1;
  return Graphics_D3D11_TransferImageToGraph(source, destX, destY, graph->header.Handle, image, alphaImage,
                                             transferSwitch, wholeImage, ASyncLoad_IsOffMainThread());
}

int DeviceGraphicsBackend::QueryTransferConversion(const GraphImageOrig* target, const BASEIMAGE* image,
                                                   const BASEIMAGE* alphaImage, int* convertImage, int* convertAlpha) {
  *convertImage = 0;
  *convertAlpha = 0;
  // Both outputs are already zero at this point, so a caller without a colour image gets 0 and
  // reads "no conversion" for each.
  if (image == nullptr) return 0;
  // A missing alpha image is passed as format code -1 rather than as a pointer, because the query
  // takes only codes.
  return Graphics_QueryCompressedTransfer(target, image->ColorData.FormatCode, convertImage,
                                          alphaImage != nullptr ? alphaImage->ColorData.FormatCode : -1, convertAlpha);
}

int DeviceGraphicsBackend::Shutdown() {
  const int result = Graphics_TerminateBackEnd();
  // Comes after the termination, so a call to Graphics_Backend() made during it still finds this
  // object. The address test leaves another installed back end alone, and installing null brings
  // back the software one. The termination result is returned even if it failed.
  if (&Graphics_Backend() == this) Graphics_InstallBackend(nullptr);
  return result;
}

int DeviceGraphicsBackend::RestoreOrChangeSetup() {
  // Direct3D 9 also takes this exit: 0 is returned and nothing is done here.
  if (GraphicsApiSelector != kGraphicsApiD3D11) return 0;
  return Graphics_D3D11_RestoreOrChangeMode();
}

int DeviceGraphicsBackend::DrawFillBox(int x1, int y1, int x2, int y2, std::uint32_t color) {
  return Graphics_DrawFillBox(x1, y1, x2, y2, color);
}

// ---- Direct3D 11 bodies ------------------------------------------------------------------------

namespace {

// Both tests read the selector afresh, so a changed selector takes effect on the next call without
// a new install. At most one of them can be true; when both are false, the methods below that use
// them take the software path.
bool OnD3D11() { return GraphicsApiSelector == kGraphicsApiD3D11; }
bool OnD3D9() { return GraphicsApiSelector == kGraphicsApiD3D9; }

D3D11Light ToD3D11Light(const LightRecord& l) {
  // Value initialisation zeroes the record, so a member that is not copied below would hold zero
  // rather than leftover stack bytes.
  D3D11Light out{};
  out.type = l.type;
  for (int i = 0; i < 4; ++i) {
    out.diffuse[i] = l.diffuse[i];
    out.specular[i] = l.specular[i];
    out.ambient[i] = l.ambient[i];
  }
  out.position[0] = l.position.x;
  out.position[1] = l.position.y;
  out.position[2] = l.position.z;
  out.direction[0] = l.direction.x;
  out.direction[1] = l.direction.y;
  out.direction[2] = l.direction.z;
  out.range = l.range;
  out.falloff = l.falloff;
  out.attenuation0 = l.attenuation[0];
  out.attenuation1 = l.attenuation[1];
  out.attenuation2 = l.attenuation[2];
  out.theta = l.theta;
  out.phi = l.phi;
  return out;
}

// The device copy of a buffer is made from the CPU copy the first time it
// is needed; the CPU copy already holds what an upload brings.
int UploadBuffer(BufferHandleData* buffer, int index, int start, const void* data, int count) {
  // The callers pass index 0 for vertex data and 1 for index data. On the first upload start, data
  // and count go unused: an upload of 4 elements at 10 creates the device buffer from the CPU
  // copy, and only a second such upload sends just that range. The CPU copy must therefore be
  // written before this is called.
  if (buffer == nullptr) return -1;
  if (buffer->backendBuffer == nullptr) return Graphics_D3D11_Buffer_Create(buffer, index);
  return Graphics_D3D11_Buffer_UpdateRange(buffer, start, data, count);
}

}  // namespace

int DeviceGraphicsBackend::SetColorOffset(int red, int green, int blue) {
  if (OnD3D9()) return Graphics_D3D9_SetColorOffset(red, green, blue);
  if (!OnD3D11()) return SoftwareGraphicsBackend::SetColorOffset(red, green, blue);
  return Graphics_D3D11_SetDrawAddColor(red, green, blue);
}

int DeviceGraphicsBackend::SetSamplingMode(int mode) {
  if (OnD3D9()) return Graphics_D3D9_SetSamplingMode(mode);
  if (!OnD3D11()) return SoftwareGraphicsBackend::SetSamplingMode(mode);
  Graphics_D3D11_StateCache_SetDrawMode(mode);
  return 0;
}

int DeviceGraphicsBackend::SetTextureAddressing(int u, int v, int stage) {
  if (OnD3D9()) return Graphics_D3D9_SetTextureAddressing(u, v, stage);
  if (!OnD3D11()) return SoftwareGraphicsBackend::SetTextureAddressing(u, v, stage);
  Graphics_D3D11_StateCache_SetTextureAddressU(u, stage);
  Graphics_D3D11_StateCache_SetTextureAddressV(v, stage);
  return 0;
}

int DeviceGraphicsBackend::SetDrawArea(const standin::RECT& area) {
  if (OnD3D9()) return Graphics_D3D9_SetDrawArea(area);
  if (!OnD3D11()) return SoftwareGraphicsBackend::SetDrawArea(area);
  // The body reads the draw area from the draw state, which holds `area`.
  return Graphics_D3D11_SetDrawArea();
}

int DeviceGraphicsBackend::SetFogColor(std::uint32_t color) {
  if (OnD3D9()) return Graphics_D3D9_SetFogColor(color);
  if (!OnD3D11()) return SoftwareGraphicsBackend::SetFogColor(color);
  Graphics_D3D11_StateCache_SetFogColor(color);
  return 0;
}

int DeviceGraphicsBackend::SetFogMode(int mode) {
  if (OnD3D9()) return Graphics_D3D9_SetFogMode(mode);
  if (!OnD3D11()) return SoftwareGraphicsBackend::SetFogMode(mode);
  return Graphics_D3D11_SetFogVertexMode(mode);
}

int DeviceGraphicsBackend::SetFogStartEnd(float start, float end) {
  if (OnD3D9()) return Graphics_D3D9_SetFogStartEnd(start, end);
  if (!OnD3D11()) return SoftwareGraphicsBackend::SetFogStartEnd(start, end);
  Graphics_D3D11_StateCache_SetFogStartEnd(start, end);
  return 0;
}

int DeviceGraphicsBackend::SetFogEnable(int enable) {
  if (OnD3D9()) return Graphics_D3D9_SetFogEnable(enable);
  if (!OnD3D11()) return SoftwareGraphicsBackend::SetFogEnable(enable);
  return Graphics_D3D11_SetFogEnable(enable);
}

// The target is bound first and the alpha mode refreshed after it, so that the refresh sees the
// new target. If the binding fails, the refresh is skipped and -1 is returned.
int DeviceGraphicsBackend::SetDrawTarget(const DrawTargetChange& change) {
  if (OnD3D9()) {
    if (Graphics_D3D9_SetDrawTarget(change) < 0) return -1;
    return Graphics_D3D9_RefreshAlphaTargetMode();
  }
  if (!OnD3D11()) return SoftwareGraphicsBackend::SetDrawTarget(change);
  if (Graphics_D3D11_SetDrawTarget(change) < 0) return -1;
  return Graphics_D3D11_RefreshAlphaTargetMode();
}

int DeviceGraphicsBackend::SetRenderTarget(int slot, int graph, int surface, int mip) {
  if (OnD3D9()) return Graphics_D3D9_SetRenderTarget(slot, graph, surface, mip);
  if (!OnD3D11()) return SoftwareGraphicsBackend::SetRenderTarget(slot, graph, surface, mip);
  if (Graphics_D3D11_SetShaderRenderTarget(slot, graph, surface, mip) < 0) return -1;
  return Graphics_D3D11_RefreshAlphaTargetMode();
}

// Neither device path uses the graph number. Direct3D 9 refreshes its depth stencil, while
// Direct3D 11 changes nothing here and only reports whether there is a device.
int DeviceGraphicsBackend::ResetDepthGraph(int graph) {
  if (OnD3D9()) return Graphics_D3D9_RefreshDepthStencil();
  if (!OnD3D11()) return SoftwareGraphicsBackend::ResetDepthGraph(graph);
  return Graphics_D3D11_HasDevice() ? 0 : -1;
}

int DeviceGraphicsBackend::RebindDepthTarget() {
  if (OnD3D9()) return Graphics_D3D9_RefreshDepthStencil();
  if (!OnD3D11()) return SoftwareGraphicsBackend::RebindDepthTarget();
  return Graphics_D3D11_BindDepthStencilForTarget(nullptr);
}

int DeviceGraphicsBackend::ApplyProjection() {
  if (OnD3D9()) return Graphics_D3D9_RefreshProjection();
  if (!OnD3D11()) return SoftwareGraphicsBackend::ApplyProjection();
  return Graphics_D3D11_RefreshProjection();
}

int DeviceGraphicsBackend::SetWorldMatrix(const Matrix4x4F& m) {
  if (OnD3D9()) return Graphics_D3D9_SetWorldMatrix(m);
  if (!OnD3D11()) return SoftwareGraphicsBackend::SetWorldMatrix(m);
  // The matrix setters write the constants at once: what was gathered under
  // the old matrix is drawn first.
  Graphics_FlushVertices(0);
  return Graphics_D3D11_StateCache_SetWorldTransform(m);
}

int DeviceGraphicsBackend::SetViewMatrix(const Matrix4x4F& m) {
  if (OnD3D9()) return Graphics_D3D9_SetViewMatrix(m);
  if (!OnD3D11()) return SoftwareGraphicsBackend::SetViewMatrix(m);
  // As with the world matrix, gathered vertices must go out under the view they were given for.
  // The Direct3D 9 path has returned by now, so its own setter is left to deal with its batch.
  Graphics_FlushVertices(0);
  return Graphics_D3D11_StateCache_SetViewTransform(m);
}

int DeviceGraphicsBackend::SetLighting(int on) {
  if (OnD3D9()) return Graphics_D3D9_SetLighting(on);
  if (!OnD3D11()) return SoftwareGraphicsBackend::SetLighting(on);
  return Graphics_D3D11_StateCache_SetLighting(on);
}

int DeviceGraphicsBackend::SetLight(int index, const LightRecord& light) {
  if (OnD3D9()) return Graphics_D3D9_SetLight(index, light);
  if (!OnD3D11()) return SoftwareGraphicsBackend::SetLight(index, light);
  // The state cache takes its own light layout, so the record is converted here; the Direct3D 9
  // call takes the LightRecord as it is.
  return Graphics_D3D11_StateCache_SetLight(index, ToD3D11Light(light));
}

int DeviceGraphicsBackend::EnableLight(int index, int on) {
  if (OnD3D9()) return Graphics_D3D9_EnableLight(index, on);
  if (!OnD3D11()) return SoftwareGraphicsBackend::EnableLight(index, on);
  return Graphics_D3D11_StateCache_SetLightEnable(index, on);
}

int DeviceGraphicsBackend::CreateShader(ShaderHandleData* shader, int kind, const void* code, int size, int option) {
  if (OnD3D9()) return Graphics_D3D9_CreateShader(shader, kind, code, size, ASyncLoad_IsOffMainThread());
  if (!OnD3D11()) return SoftwareGraphicsBackend::CreateShader(shader, kind, code, size, option);
  // The handle number is read out of the record below, so null has to be turned away first. The
  // option argument matters only to the software path; neither device call receives it.
  if (shader == nullptr) return -1;
  // The front end keeps its caller's buffer: nothing is freed here.
  return Graphics_D3D11_CreateShader(shader->header.Handle, kind, code, size, 0, ASyncLoad_IsOffMainThread());
}

int DeviceGraphicsBackend::ReleaseShader(ShaderHandleData* shader) {
  if (OnD3D9()) return Graphics_D3D9_ReleaseShader(shader);
  if (!OnD3D11()) return SoftwareGraphicsBackend::ReleaseShader(shader);
  return Graphics_D3D11_ReleaseShader(shader);
}

int DeviceGraphicsBackend::UploadVertexData(BufferHandleData* buffer, int start, const void* data, int count) {
  if (OnD3D9()) return Graphics_D3D9_VertexBuffer_Upload(buffer, start, data, count);
  if (!OnD3D11()) return SoftwareGraphicsBackend::UploadVertexData(buffer, start, data, count);
  return UploadBuffer(buffer, 0, start, data, count);
}

int DeviceGraphicsBackend::UploadIndexData(BufferHandleData* buffer, int start, const void* data, int count) {
  if (OnD3D9()) return Graphics_D3D9_IndexBuffer_Upload(buffer, start, data, count);
  if (!OnD3D11()) return SoftwareGraphicsBackend::UploadIndexData(buffer, start, data, count);
  return UploadBuffer(buffer, 1, start, data, count);
}

int DeviceGraphicsBackend::ReleaseBufferHandle(BufferHandleData* buffer) {
  if (OnD3D9()) return Graphics_D3D9_Buffer_Release(buffer);
  if (!OnD3D11()) return SoftwareGraphicsBackend::ReleaseBufferHandle(buffer);
  return Graphics_D3D11_Buffer_Release(buffer);
}

int DeviceGraphicsBackend::ReleaseShadowMap(ShadowMapHandleData* shadow) {
  if (OnD3D9()) return Graphics_D3D9_ReleaseShadowMap(shadow);
  if (!OnD3D11()) return SoftwareGraphicsBackend::ReleaseShadowMap(shadow);
  return Graphics_D3D11_ReleaseShadowMap(shadow);
}

int DeviceGraphicsBackend::ReleaseConstantBuffer(ConstantBufferHandleData* buffer) {
  if (OnD3D9()) return Graphics_D3D9_ReleaseConstantBuffer(buffer);
  if (!OnD3D11()) return SoftwareGraphicsBackend::ReleaseConstantBuffer(buffer);
  return Graphics_D3D11_ReleaseConstantBufferHandle(buffer);
}

int DeviceGraphicsBackend::GetDrawTargetPixel(int x, int y) {
  if (OnD3D9()) return Graphics_D3D9_GetPixel(x, y);
  if (!OnD3D11()) return SoftwareGraphicsBackend::GetDrawTargetPixel(x, y);
  return Graphics_D3D11_GetPixel(x, y);
}

// One routine serves both device APIs and is not given the handle number. Its argument order
// differs from this method's: readOnly comes before surface and mip there, and as all three are
// ints the compiler would not catch a swap.
int DeviceGraphicsBackend::LockDrawTarget(const standin::RECT& rect, BASEIMAGE* image, int handle,
                                          GraphHandleData* graph, int surface, int mip, int readOnly, int piece) {
  if (!OnD3D9() && !OnD3D11()) {
    return SoftwareGraphicsBackend::LockDrawTarget(rect, image, handle, graph, surface, mip, readOnly, piece);
  }
  return Graphics_LockDrawTargetDevice(rect, image, graph, readOnly, surface, mip, piece);
}

int DeviceGraphicsBackend::UnlockDrawTarget() {
  // Uses the same test as LockDrawTarget, so a lock and its unlock take the same path as long as
  // the selector does not change between them.
  if (!OnD3D9() && !OnD3D11()) return SoftwareGraphicsBackend::UnlockDrawTarget();
  return Graphics_UnlockDrawTargetDevice();
}

int DeviceGraphicsBackend::FillGraph(GraphHandleData* graph, int red, int green, int blue, int alpha) {
  if (OnD3D9()) return Graphics_D3D9_FillGraph(graph, red, green, blue, alpha, ASyncLoad_IsOffMainThread());
  if (OnD3D11()) return Graphics_D3D11_FillGraph(graph, red, green, blue, alpha, ASyncLoad_IsOffMainThread());
  return SoftwareGraphicsBackend::FillGraph(graph, red, green, blue, alpha);
}

int DeviceGraphicsBackend::ClearDrawTarget(const standin::RECT* rect) {
  if (OnD3D9()) return Graphics_D3D9_ClearDrawTargets(rect);
  // The Direct3D 11 work is reached through a function pointer. While that pointer is null the
  // call goes to the software method, even though a device API is selected.
  if (!OnD3D11() || D3D11OpsHooks.clearDrawTarget == nullptr) return SoftwareGraphicsBackend::ClearDrawTarget(rect);
  return D3D11OpsHooks.clearDrawTarget(rect);
}

int DeviceGraphicsBackend::CopyGraphRect(GraphHandleData* dest, GraphHandleData* source, int sourceHandle,
                                         int surface, int mip, int sourceWidth, int sourceHeight, int x1, int y1,
                                         int x2, int y2, int destX, int destY) {
  // The mip moves to the end of the argument list here, after the destination point, whereas the
  // Direct3D 11 hook keeps it next to the surface. Neither device call takes the source width and
  // height.
  if (OnD3D9()) return Graphics_D3D9_CopyToGraph(dest, source, surface, x1, y1, x2, y2, destX, destY, mip);
  if (!OnD3D11() || D3D11OpsHooks.copyGraphRect == nullptr) {
    return SoftwareGraphicsBackend::CopyGraphRect(dest, source, sourceHandle, surface, mip, sourceWidth, sourceHeight,
                                                  x1, y1, x2, y2, destX, destY);
  }
  return D3D11OpsHooks.copyGraphRect(dest, source, sourceHandle, surface, mip, x1, y1, x2, y2, destX, destY);
}

// The flag reaches only the software method; both device paths refresh without it.
int DeviceGraphicsBackend::RefreshTargetState(int flag) {
  if (OnD3D9()) return Graphics_D3D9_RefreshSubBackBuffer();
  if (!OnD3D11() || D3D11OpsHooks.refreshScreenSurface == nullptr) {
    return SoftwareGraphicsBackend::RefreshTargetState(flag);
  }
  return D3D11OpsHooks.refreshScreenSurface();
}

int DeviceGraphicsBackend::AfterDrawTargetChange(int target) {
  if (OnD3D9()) return Graphics_D3D9_SetDrawScreenPost(target);
  // Direct3D 11 comes this way too: the inherited method calls Graphics_AfterDrawTargetSet, which
  // is not limited to software drawing.
  return SoftwareGraphicsBackend::AfterDrawTargetChange(target);
}

int DeviceGraphicsBackend::Flip() {
  if (OnD3D9()) {
    // Any non-zero result counts as failure here, not just a negative one. The draw counter and
    // the blend state are then left as they were.
    if (Graphics_D3D9_ScreenFlip() != 0) return -1;
    GraphicsSystemFlags.frameDrawCalls = 0;
    ApplyBlendState();
    return 0;
  }
  if (!OnD3D11()) return SoftwareGraphicsBackend::Flip();
  if (Graphics_D3D11_ScreenFlip() != 0) return -1;
  // The counter covers one frame's draws.
  GraphicsSystemFlags.frameDrawCalls = 0;
  // The flip set the context directly; the blend state goes out again.
  ApplyBlendState();
  return 0;
}

// Never yields a null object: with nothing installed the software back end answers, so callers
// need no check of their own.
GraphicsBackend& Graphics_Backend() {
  return installedBackend != nullptr ? *installedBackend : static_cast<GraphicsBackend&>(softwareBackend);
}

void Graphics_InstallBackend(GraphicsBackend* backend) {
  installedBackend = backend;
  // The pointer is stored first because Graphics_Backend() reads it. After an install of null, it
  // is therefore the software back end that is asked for HasDevice(), and deviceInUse matches the
  // object that will serve the next call.
  GraphicsSystemFlags.deviceInUse = Graphics_Backend().HasDevice() ? 1 : 0;
}

}  // namespace GameLib
