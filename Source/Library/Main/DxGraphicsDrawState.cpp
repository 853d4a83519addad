// Setters of GraphicsDrawState, target selection, the clipped region with
// its viewport matrices, reset, save and restore; also FastSinCos.
//
// Each setter checks the stored value first and leaves at once on a repeat:
// the game re-sends its whole state each frame and pays nothing for that.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "DxBaseFunc.h"
#include "DxBaseImageLoad.h"
#include "DxGraphics.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsDispatch.h"
#include "DxMask.h"
#include "DxModel.h"
#include "Windows/DxWindow.h"

namespace GameLib {

namespace {

// Values outside a byte are held to its ends: 300 becomes 255 and -5 becomes 0. The blend, tint
// and alpha-test setters below store only values that went through here.
int Clamp255(int value) { return std::clamp(value, 0, 255); }

// A target that matches is never looked up as a handle: TargetSize answers it with the main
// screen's size and SelectDrawTarget skips its graph checks.
bool IsScreenValue(int target) {
  return target == DX_SCREEN_BACK || target == DX_SCREEN_FRONT || target == DX_SCREEN_RESERVED3 ||
         target == DX_SCREEN_RESERVED16;
}

// The size of a draw target at the mip level bound to slot 0; -1 for an
// invalid target. The reserved screen values count as the screen.
int TargetSize(int target, int* width, int* height) {
  if (IsScreenValue(target)) {
    GetMainScreenSize(width, height);
    return 0;
  }
  if (GetGraphSize(target, width, height) < 0) return -1;
  // Each mip level halves both sides, rounding down but not below 1: a 256 x 2 graph at level 3
  // counts as 32 x 1.
  const int mip = GraphicsDrawState.targetMip[0];
  if (mip > 0) {
    *width = std::max(1, *width >> mip);
    *height = std::max(1, *height >> mip);
  }
  return 0;
}

}  // namespace

int Graphics_FlushVertices() { return Graphics_Backend().FlushVertices(); }

// Empties both queues, gathered vertices first and then queued models. SetTextureAddressingUV,
// SetDrawRegion and SelectDrawTarget call it before they write the record, so that earlier draws
// go out under the state they were issued with.
int Graphics_FlushPendingDraw() {
  Graphics_FlushVertices();
  if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
  return 0;
}

// Any of the three pointers may be null when the caller does not want that channel.
int GetDrawColorOffset(int* red, int* green, int* blue) {
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  if (red != nullptr) *red = s.colorOffset[0];
  if (green != nullptr) *green = s.colorOffset[1];
  if (blue != nullptr) *blue = s.colorOffset[2];
  return 0;
}

// Gives the region as SetDrawRegion stored it, ordered and clamped to the target. The corners the
// caller asked for are kept apart, in requestedRegion.
int GetDrawRegion(standin::RECT* region) {
  if (region != nullptr) *region = GraphicsDrawState.drawRegion;
  return 0;
}

// The parameter comes back clamped: after a set with 300 this reports 255.
int GetBlendModeAndParam(int* mode, int* param) {
  if (mode != nullptr) *mode = GraphicsDrawState.blendMode;
  if (param != nullptr) *param = GraphicsDrawState.blendParam;
  return 0;
}

int IsHalfPixelOffsetFree() {
  return Graphics_IsDeviceDrawing() != 0 && GraphicsSystemFlags.halfPixelShift == 0 ? 1 : 0;
}

int Graphics_RefreshDepthTarget() { return Graphics_ApplyDepthTarget(); }

// Keeps the record, the software images and the backend in step. The record is written first
// because Backend_ApplyBlendState takes no arguments, so whatever it needs must already be stored.
// FilterPass_CommitImages switches the mode through here and puts the old one back the same way.
int SetBlendModeAndParam(int mode, int param) {
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  if (mode == s.blendMode && param == s.blendParam) return 0;
  WaitUntilActiveForDrawing();
  // A new parameter under the same mode does not mark the record dirty; it goes out through the
  // calls below alone.
  if (mode != s.blendMode) s.dirty = 1;
  s.blendMode = mode;
  s.blendParam = Clamp255(param);
  MemImg_SetBlendMode(s.blendMode, s.blendParam);
  Backend_ApplyBlendState();
  Graphics_RefreshDrawColor();
  return 0;
}

int SetDrawTintRGB(int red, int green, int blue) {
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  if (red == static_cast<int>(MemImg_TintRed(s.tint)) && green == static_cast<int>(MemImg_TintGreen(s.tint)) &&
      blue == static_cast<int>(MemImg_TintBlue(s.tint))) {
    return 0;
  }
  // Clamping comes before the shifts, so that no channel spills into its neighbour: (300, 128, -1)
  // packs to 0xFF8000.
  s.tint = (static_cast<std::uint32_t>(Clamp255(red)) << 16) | (static_cast<std::uint32_t>(Clamp255(green)) << 8) |
           static_cast<std::uint32_t>(Clamp255(blue));
  Backend_ApplyBlendState();
  Graphics_RefreshDrawColor();
  return 0;
}

// Offsets are stored as given, without clamping and with their sign, once as integers and once as
// fractions of 255: -51 is kept as -51 and as -0.2. The integers serve the repeat test and
// GetDrawColorOffset.
int SetDrawColorOffset(int red, int green, int blue) {
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  if (s.colorOffset[0] == red && s.colorOffset[1] == green && s.colorOffset[2] == blue) return 0;
  const int values[3] = {red, green, blue};
  for (int i = 0; i < 3; ++i) {
    s.colorOffset[i] = values[i];
    s.colorOffsetF[i] = static_cast<float>(values[i] / 255.0);
  }
  Graphics_SetDrawAddColor(red, green, blue);
  return 0;
}

int SetAlphaTestMode(int mode, int reference) {
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  if (mode == s.alphaTestMode && reference == s.alphaTestRef) return 0;
  WaitUntilActiveForDrawing();
  s.alphaTestMode = mode;
  // Unlike in SetBlendModeAndParam, a change of the reference alone marks the record dirty too.
  s.dirty = 1;
  s.alphaTestRef = Clamp255(reference);
  Backend_ApplyBlendState();
  Graphics_RefreshDrawColor();
  return 0;
}

int SetDrawFilterMode(int mode) {
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  if (mode == s.samplingMode) return 0;
  s.samplingMode = mode;
  s.dirty = 1;
  Graphics_SetSamplingMode(mode);
  return 0;
}

// A stage of -1 addresses all stages at once. Any other stage outside 0 to kSamplerStages - 1 is
// ignored and still returns 0.
int SetTextureAddressingUV(int u, int v, int stage) {
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  if (stage >= 0 && stage < kSamplerStages) {
    if (s.addressU[stage] == u && s.addressV[stage] == v) return 0;
  } else if (stage == -1) {
    bool same = true;
    // With -1 the call is a repeat only if every stage already has both modes; a single stage that
    // differs makes the loop below write them all.
    for (int i = 0; i < kSamplerStages; ++i) same = same && s.addressU[i] == u && s.addressV[i] == v;
    if (same) return 0;
  } else {
    return 0;
  }
  // Gathered vertices were issued under the old addressing, so they must leave before the record
  // changes.
  Graphics_FlushPendingDraw();
  // Both forms become one inclusive range: -1 gives 0 to kSamplerStages - 1, and stage 2 gives 2
  // to 2.
  const int first = stage == -1 ? 0 : stage;
  const int last = stage == -1 ? kSamplerStages - 1 : stage;
  for (int i = first; i <= last; ++i) {
    s.addressU[i] = u;
    s.addressV[i] = v;
  }
  s.dirty = 1;
  Graphics_SetTextureAddressModeUV(u, v, stage);
  return 0;
}

int Graphics_SetBlendGraph(int graph, int type, const int* params) {
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  GraphHandleData* blend = nullptr;
  // Zero and negative handles switch the blend graph off, recorded as -1. A positive handle that
  // does not resolve fails before the record is touched, so the previous blend graph stays noted.
  if (graph > 0) {
    blend = GetGraphHandleData(graph);
    if (blend == nullptr) return -1;
    s.blendGraph = graph;
  } else {
    s.blendGraph = -1;
  }
  WaitUntilActiveForDrawing();
  // One value is read for type 0 and two for type 1; otherwise both stay 0. A null params pointer
  // counts as zeros.
  int clamped[2] = {0, 0};
  if (blend != nullptr) {
    if (type == 0) {
      clamped[0] = Clamp255(params != nullptr ? params[0] : 0);
    } else if (type == 1) {
      clamped[0] = Clamp255(params != nullptr ? params[0] : 0);
      clamped[1] = Clamp255(params != nullptr ? params[1] : 0);
      // Only type 1 writes these two fields; the other types leave the last border values
      // standing.
      s.blendGraphBorderParam = clamped[0];
      s.blendGraphBorderRange = clamped[1];
    }
  }
  return Backend_SetBlendGraph(blend, type, clamped) < 0 ? -1 : 0;
}

int SetBlendGraph(int graph, int type, ...) {
  if (type > 2) return -1;
  int params[2] = {0, 0};
  va_list arguments;
  va_start(arguments, type);
  // Only as many arguments are read as the type calls for, since taking one the caller did not
  // pass is undefined behaviour.
  const int count = type == 0 ? 1 : type == 1 ? 2 : 0;
  for (int i = 0; i < count; ++i) params[i] = va_arg(arguments, int);
  va_end(arguments);
  return Graphics_SetBlendGraph(graph, type, params);
}

// Works on centre and size: a region from (100, 50) to (300, 150) gives the centre (200, 100) and
// the size 200 x 100. The region must not be empty, because a viewport of zero width or height has
// no inverse; SetDrawRegion returns before this call in that case.
void Graphics_BuildRegionViewport(const standin::RECT& region, Matrix4x4D* viewport, Matrix4x4D* inverse) {
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  double viewportHeight = region.bottom - region.top;
  const bool onScreen = s.drawTarget == DX_SCREEN_BACK || s.drawTarget == DX_SCREEN_FRONT;
  // The first flag flips the viewport on every target. The second does so only when drawing goes
  // to an intermediate surface: the mask screen while it is enabled, or a target other than the
  // back and front screens.
  if (GraphicsSystemFlags.viewportUpsideDown != 0 ||
      (GraphicsSystemFlags.renderTargetViewportUpsideDown != 0 && (MaskScreenState.enabled != 0 || !onScreen))) {
    viewportHeight = -viewportHeight;
  }
  BuildViewportMatrixDouble(viewport, region.left + (region.right - region.left) * 0.5,
                            region.top + (region.bottom - region.top) * 0.5, region.right - region.left,
                            viewportHeight);
  InvertMatrixDouble(inverse, *viewport);
}

int SetDrawRegion(int left, int top, int right, int bottom) {
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  Graphics_FlushPendingDraw();
  // A pending mask is finished with the region it was drawn under, so this has to come before
  // drawRegion is overwritten below.
  if (MaskScreenState.applyPending != 0) {
    if (MaskScreenState.enabled != 0) Mask_EndPrimitive(s.drawRegion);
    MaskScreenState.applyPending = 0;
  }
  // Kept exactly as asked, before ordering and clamping. Graphics_SaveDrawState saves this and not
  // the clipped result, so a restore can clip it anew against its own target.
  s.requestedRegion = standin::RECT{left, top, right, bottom};
  int width = 0;
  int height = 0;
  if (TargetSize(s.drawTarget, &width, &height) < 0) return -1;
  // Ordering comes before clamping. On a 640 x 480 target the request (700, 10, -20, 200) turns
  // into (-20, 10, 700, 200) and then into (0, 10, 640, 200).
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  left = std::clamp(left, 0, width);
  right = std::clamp(right, 0, width);
  top = std::clamp(top, 0, height);
  bottom = std::clamp(bottom, 0, height);
  s.drawRegion = standin::RECT{left, top, right, bottom};
  s.drawRegionF[0] = static_cast<float>(left);
  s.drawRegionF[1] = static_cast<float>(top);
  s.drawRegionF[2] = static_cast<float>(right);
  s.drawRegionF[3] = static_cast<float>(bottom);
  MemImg_SetDrawArea(&s.drawRegion);
  // An empty region is a success and only raises the flag. The viewport matrices and the device's
  // draw area keep their last values, though the software images have already been given the empty
  // area.
  if (left == right || top == bottom) {
    s.drawRegionEmpty = 1;
    return 0;
  }
  s.drawRegionEmpty = 0;

  Graphics_BuildRegionViewport(s.drawRegion, &s.regionViewport, &s.regionViewportInverse);
  MatrixDoubleToFloat(&s.regionViewportF, s.regionViewport);
  MatrixDoubleToFloat(&s.regionViewportInverseF, s.regionViewportInverse);
  // What these marks call applied was worked out for the old region, so they are cleared together
  // with the new matrices.
  s.mode2D = 0;
  s.projectionApplied = 0;
  s.state3DApplied = 0;
  // The frustum follows the region.
  s.combinedValid = 0;
  Graphics_UpdateCombinedMatrices();
  Graphics_ApplyDrawArea(s.drawRegion);
  return 0;
}

// The checks on the new target all come before the first change, so a bad handle leaves the old
// target, the mask and the gathered drawing as they were. From there on the switch either
// completes or is rolled back when the backend refuses it.
int SelectDrawTarget(int target) {
  if (GraphicsSetupState.setUp == 0) return -1;
  WaitUntilActiveForDrawing();
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  GraphHandleData* newGraph = nullptr;
  if (!IsScreenValue(target)) {
    if (HandleTypeOf(target) != HandleType_Graph) return -1;
    newGraph = GetGraphHandleData(target);
    if (newGraph == nullptr || newGraph->image == nullptr || newGraph->image->desc.drawable == 0) return -1;
  }
  const int old = s.drawTarget;
  // Leaving the front target flips the screen, also when the new target is the front again. This
  // comes before the flush and before the record changes.
  if (old == DX_SCREEN_FRONT) {
    Backend_RefreshTargetState(1);
    FlipScreenBase();
  }
  // What is gathered goes out to the old target while the draw state and
  // the mask still describe it (a device places a sub-graph's vertices by
  // them).
  Graphics_FlushPendingDraw();
  // The mask is off for the whole switch; the user's setting is remembered here and put back on
  // both ways out.
  const int userMask = MaskScreenState.userSwitch;
  EnableMaskScreen(0);
  int width = 0;
  int height = 0;
  const int oldSurface = s.targetSurface[0];
  const int oldMip = s.targetMip[0];
  // TargetSize scales by targetMip[0], so it must be zero before the call for the new target to
  // report its full size. The old surface and mip live on in the locals, for the change record and
  // for the rollback.
  s.targetSurface[0] = 0;
  s.targetMip[0] = 0;
  TargetSize(target, &width, &height);
  if (MaskScreenState.screenExists != 0) Mask_ResizeScreen(1, width, height);

  GraphHandleData* oldGraph = HandleTypeOf(old) == HandleType_Graph && old >= 0 ? GetGraphHandleData(old, 1) : nullptr;
  const int oldWidth = s.targetWidth;
  const int oldHeight = s.targetHeight;
  // The record names the new target before the shader selection and the backend run, so that
  // whatever they read from it describes the new one.
  s.drawTarget = target;
  s.renderTarget[0] = target;
  s.targetWidth = width;
  s.targetHeight = height;
  Graphics_RefreshShaderSelection();
  const DrawTargetChange change{target, oldSurface, oldMip, newGraph, oldGraph, nullptr, nullptr};
  if (Graphics_SetDrawTarget(change) < 0) {
    // Refused (the software renderer and an image with alpha): the previous
    // target stays in force.
    s.drawTarget = old;
    s.renderTarget[0] = old;
    s.targetSurface[0] = oldSurface;
    s.targetMip[0] = oldMip;
    s.targetWidth = oldWidth;
    s.targetHeight = oldHeight;
    EnableMaskScreen(userMask);
    return -1;
  }
  // The view is reset only after the backend has accepted the target, so a refusal has no view
  // changes to undo.
  Graphics_ResetViewForTarget();
  EnableMaskScreen(userMask);
  Backend_AfterDrawTargetChange(target);
  return 0;
}

int Graphics_ResetDrawState() {
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  // The model precision setting has to outlive the wipe of the whole record, so it is copied out
  // and put back.
  const std::int32_t modelSetting = s.modelMatrixDoublePrecision;
  const standin::RECT requested = s.requestedRegion;
  s = GraphicsDrawStateRecord{};
  s.modelMatrixDoublePrecision = modelSetting;
  s.requestedRegion = requested;
  GraphicsCamera = CameraRecord{};
  ShaderSelection = ShaderSelectionRecord{};

  for (int i = 0; i < kSamplerStages; ++i) s.addressU[i] = s.addressV[i] = s.addressW[i] = 3;
  s.blendGraph = -1;
  s.depth.function = 4;
  s.depth3D.function = 4;
  s.drawDepth2D = 0.2f;
  s.cullMode = 3;
  s.samplingMode = 0;
  s.maxAnisotropy = 1;
  s.blendMode = 0;
  s.alphaTestMode = -1;
  s.dirty = 1;
  GraphCreateSettings.alphaTest = 1;
  GraphCreateSettings.imageLoadSwitch = 1;
  GraphCreateSettings.furtherLoadSwitch = 0;
  // Images loaded from now on key the transparent colour when they are
  // converted to premultiplied alpha.
  BaseImage_SetDefaultUseTransColor(1);

  SetDrawTintRGB(255, 255, 255);
  // Sent directly because the record already holds mode 0, and SetBlendModeAndParam could take the
  // call for a repeat.
  MemImg_SetBlendMode(0, 0);
  // The device may still hold an offset from before the reset.
  Graphics_SetDrawAddColor(0, 0, 0);
  s.fogMode = 3;
  s.fogColor = 0xFFFFFFFFu;
  s.fogStart = 0.0f;
  s.fogEnd = 1500.0f;
  Graphics_FlushVertices();
  Graphics_SetFogMode(s.fogMode);
  Graphics_SetFogColor(s.fogColor);
  Graphics_SetFogStartEnd(s.fogStart, s.fogEnd);

  // Set before SelectDrawTarget, which reads userSwitch and hands it back to EnableMaskScreen when
  // it is done.
  MaskScreenState.userSwitch = 1;
  MaskScreenState.enabled = 0;

  // With the old target given as the back screen, SelectDrawTarget does not take its flip branch
  // during a reset.
  s.drawTarget = DX_SCREEN_BACK;
  SelectDrawTarget(DX_SCREEN_FRONT);
  int width = 0;
  int height = 0;
  // If the selection was refused, for instance before set-up, the target is still the back screen.
  // Both screens report the main screen's size, so the region covers it either way.
  TargetSize(s.drawTarget, &width, &height);
  SetDrawRegion(0, 0, width, height);

  // One default light; a reset at a screen-mode change replaces the old one.
  if (GetLightRecord(LightState.defaultLight) != nullptr) {
    const int oldDefault = LightState.defaultLight;
    // Cleared before the deletion, so that the field never names a deleted light.
    LightState.defaultLight = -1;
    DeleteLight(oldDefault);
  }
  LightState.defaultLight = CreateDirectionalLight(Vector3F{1.0f, -1.0f, 1.0f});

  // The region's viewport matrices stay as the region set them.
  Matrix4x4D identity;
  SetIdentityMatrixDouble(&identity);
  Matrix4x4F identityF;
  SetIdentityMatrix(&identityF);
  s.projection2D = s.world = s.view = s.projection = s.userViewport = identity;
  s.projection2DF = s.worldF = s.viewF = s.projectionF = s.userViewportF = identityF;
  s.projectionMatrixRecord = identity;
  s.deviceTransform = identity;
  s.worldApplied = s.viewApplied = s.projectionApplied = 0;
  s.projectionKind = 0;
  s.nearZ = 10.0;
  s.farZ = 10000.0;
  s.aspectFactor = 1.0;
  // This is pi / 3 at float precision, a field of view of 60 degrees.
  s.fov = 1.0471975803375244;
  s.orthoSize = 1.0;
  // SetDrawRegion already updated the combined matrices, but with the camera values from before
  // this block, so they are worked out once more.
  s.combinedValid = 0;
  Graphics_UpdateCombinedMatrices();

  const float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
  const float specular[4] = {0.8f, 0.8f, 0.8f, 0.0f};
  std::memcpy(s.materialDiffuse, diffuse, sizeof diffuse);
  std::memcpy(s.materialSpecular, specular, sizeof specular);
  std::memset(s.materialAmbient, 0, sizeof s.materialAmbient);
  std::memset(s.materialEmissive, 0, sizeof s.materialEmissive);
  s.materialPower = 20.0f;
  s.materialInUse = 1;
  s.materialChanged = 1;
  s.cameraViewportScale = 1.0f;
  s.dirty = 1;
  return 0;
}

// Saves the inputs of the setters more than their results: the requested region, the camera
// figures and the matrices. Graphics_RestoreDrawState can then replay them through the same
// setters. A null snapshot gives -1.
int Graphics_SaveDrawState(GraphicsDrawStateSnapshot* snapshot) {
  if (snapshot == nullptr) return -1;
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  GraphicsDrawStateSnapshot& out = *snapshot;
  out = GraphicsDrawStateSnapshot{};
  out.hardwareRendering = IsHardwareRendering();
  std::memcpy(out.backgroundColor, GraphicsScreenSettings.backgroundColor, sizeof out.backgroundColor);
  out.blendMode = s.blendMode;
  out.blendParam = s.blendParam;
  out.samplingMode = s.samplingMode;
  out.vsyncWait = GraphicsScreenSettings.vsyncWait;
  out.drawTarget = s.drawTarget;
  out.view = s.view;
  out.projection = s.projection;
  out.userViewport = s.userViewport;
  out.world = s.world;
  out.projectionKind = s.projectionKind;
  out.fov = s.fov;
  out.orthoSize = s.orthoSize;
  out.nearZ = s.nearZ;
  out.farZ = s.farZ;
  out.aspectFactor = s.aspectFactor;
  out.userProjection = s.projectionMatrixRecord;
  out.requestedRegion = s.requestedRegion;
  std::memcpy(out.addressU, s.addressU, sizeof out.addressU);
  std::memcpy(out.addressV, s.addressV, sizeof out.addressV);
  std::memcpy(out.addressW, s.addressW, sizeof out.addressW);
  out.maxAnisotropy = s.maxAnisotropy;
  out.triangleCulling = s.triangleCulling;
  return 0;
}

// The order matters. The target comes before the region, because SetDrawRegion clamps to the
// current target, and the matrices come after both, because SelectDrawTarget resets the view.
int Graphics_RestoreDrawState(const GraphicsDrawStateSnapshot& snapshot) {
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  std::memcpy(GraphicsScreenSettings.backgroundColor, snapshot.backgroundColor,
              sizeof GraphicsScreenSettings.backgroundColor);
  SetBlendModeAndParam(snapshot.blendMode, snapshot.blendParam);
  SetDrawFilterMode(snapshot.samplingMode);
  // Once the library is set up, the vsync setting is taken over only if it may change at run time;
  // the choice of renderer below is taken over only before set-up.
  if (GraphicsSetupState.setUp == 0 || GraphicsScreenSettings.vsyncChangeAllowedAtRunTime != 0) {
    GraphicsScreenSettings.vsyncWait = snapshot.vsyncWait;
  }
  if (GraphicsSetupState.setUp == 0)
    GraphicsSystemFlags.softwareOnlyRequested = snapshot.hardwareRendering == 0 ? 1 : 0;
  SelectDrawTarget(snapshot.drawTarget);
  const standin::RECT& r = snapshot.requestedRegion;
  SetDrawRegion(r.left, r.top, r.right, r.bottom);
  SetWorldMatrixD(snapshot.world);
  SetViewMatrixD(snapshot.view);
  // The kind tells which saved value rebuilds the projection: the field of view for 0, the
  // orthographic size for 1, the stored matrix for 2. Any other kind leaves the projection alone.
  switch (snapshot.projectionKind) {
    case 0:
      SetupCamera_PerspectiveD(snapshot.fov);
      break;
    case 1:
      SetupCamera_OrthoD(snapshot.orthoSize);
      break;
    case 2:
      SetProjectionMatrixD(snapshot.userProjection);
      break;
    default:
      break;
  }
  SetCameraNearFarD(snapshot.nearZ, snapshot.farZ);
  SetCameraDotAspectD(snapshot.aspectFactor);
  SetViewportMatrixD(snapshot.userViewport);
  for (int i = 0; i < kSamplerStages; ++i) SetTextureAddressingUV(snapshot.addressU[i], snapshot.addressV[i], i);
  // Culling is written straight into the record, so the comparison and the dirty mark that a
  // setter would bring are done here.
  if (s.triangleCulling != snapshot.triangleCulling) {
    s.triangleCulling = snapshot.triangleCulling;
    s.dirty = 1;
  }
  if (s.maxAnisotropy != snapshot.maxAnisotropy) {
    s.maxAnisotropy = snapshot.maxAnisotropy;
    Graphics_SetMaxAnisotropy(snapshot.maxAnisotropy);
  }
  return 0;
}

// Within 10 radians the scaled angle stays within about 104304, so the shifted sum lies between
// 2^23 and 2^24, where neighbouring floats are exactly 1 apart. Larger angles, and NaN, which
// fails both comparisons, go to SinCosFloat.
void FastSinCos(float angle, float* sine, float* cosine) {
  if (angle >= -10.0f && angle <= 10.0f) {
    // Adding 1.5 x 2^23 leaves the angle in steps of 2 pi / 65536, rounded,
    // in the low mantissa bits.
    const float shifted = angle * 10430.378f + 12582912.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    // Keeping 16 bits drops whole turns and wraps negative angles: pi / 2 gives 16384 and -pi / 2
    // gives 49152. The cosine is the sine a quarter turn further on, so for pi / 2 it is read from
    // entry 32768.
    const std::uint32_t index = bits & 0xFFFFu;
    *sine = SineTable[index];
    *cosine = SineTable[(index + 16384u) & 0xFFFFu];
    return;
  }
  SinCosFloat(angle, sine, cosine);
}

// Counts UTF-16 units and not characters, so a surrogate pair counts as two. Null gives 0.
int WideStringLength(const char16_t* text) {
  if (text == nullptr) return 0;
  int length = 0;
  while (text[length] != u'\0') ++length;
  return length;
}

}  // namespace GameLib
