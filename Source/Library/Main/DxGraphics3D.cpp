// 3-D state kept beside the 2-D draw state: the four matrices and what is
// derived from them (products, frustum), the camera, lights, and the
// Shader, ShadowMap, VertexBuffer and IndexBuffer handles. Registration of
// every handle type of the front end and its test reset live here too.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "DxBaseImageLoad.h"
#include "DxFont.h"
#include "DxGraphics.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsDispatch.h"
#include "DxGraphicsFilter.h"
#include "DxLog.h"
#include "DxMask.h"
#include "DxMemory.h"
#include "DxModel.h"
#include "RuDSyncLoad.h"
#include "Windows/DxGraphicsD3D11.h"
#include "Windows/DxGraphicsD3D9.h"
#include "Windows/DxGraphicsDeviceMask.h"

namespace GameLib {

// Keeps matrices in double for the derived products and in float for the device. A setter first
// sends out what is batched, stores the matrix, rebuilds the products and frustum, then passes the
// float copy on if a device is drawing. Camera calls only change parameters and let
// Graphics_RebuildProjection make the matrix. Lights sit in a slot table and reach the device
// through Graphics_ApplyLightHandles. Shaders, shadow maps and buffers are handles whose terminate
// callbacks clear whatever still refers to them, so Graphics_RegisterHandleTypes has to run before
// one is created.
LightStateRecord LightState{};

namespace {

// The fog switch the back end's state cache holds; -1 with no device API.
// A draw set-up for flat shapes turns the device's fog off behind the draw
// state's back, so the cache, not the last value asked for, is compared.
int DeviceFogEnable() {
  switch (GraphicsApiSelector) {
    case kGraphicsApiD3D9:
      return D3D9StateCache.fogEnable;
    case kGraphicsApiD3D11:
      return D3D11StateCache.fogEnable;
    default:
      return -1;
  }
}

// Has to run before a matrix or depth setting changes: batched vertices and queued model draws
// were issued under the old values and would otherwise be drawn with the new ones.
void FlushPendingDraws() {
  Graphics_FlushVertices();
  if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
}

// Points are row vectors, so the left matrix acts first: Multiply(world, view) takes a point
// through world, then view. Swapping the arguments gives a different transform.
Matrix4x4D Multiply(const Matrix4x4D& a, const Matrix4x4D& b) {
  Matrix4x4D out;
  MultiplyMatrixDouble(&out, a, b);
  return out;
}

Matrix4x4F ToFloat(const Matrix4x4D& m) {
  Matrix4x4F out;
  MatrixDoubleToFloat(&out, m);
  return out;
}

void InvalidateAndUpdate() {
  // Without clearing the flag the update would return at once and leave the old products in place.
  GraphicsDrawState.combinedValid = 0;
  Graphics_UpdateCombinedMatrices();
}

// The plane through a, b and c, turned so that `inside` gives a value of at
// least 0.
PlaneD PlaneThrough(const Vector3D& a, const Vector3D& b, const Vector3D& c, const Vector3D& inside) {
  Vector3D ab;
  Vector3D ac;
  Vector3D normal;
  SubtractVectorDouble(&ab, b, a);
  SubtractVectorDouble(&ac, c, a);
  CrossProductDouble(&normal, ab, ac);
  PlaneD plane;
  BuildPlaneFromPointNormalDouble(&plane, a, normal);
  // The cross product's direction depends on the order of the three points, so the sign is settled
  // by testing the inside point rather than by relying on that order.
  if (plane.a * inside.x + plane.b * inside.y + plane.c * inside.z + plane.d < 0.0) {
    plane = PlaneD{-plane.a, -plane.b, -plane.c, -plane.d};
  }
  return plane;
}

}  // namespace

// ---- Matrices -----------------------------------------------------------------------------------

int Graphics_UpdateCombinedMatrices() {
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  // The flag covers all that is derived below, the frustum included. The frustum also depends on
  // the draw region, so a change of region shows up here only once the flag has been cleared.
  if (s.combinedValid != 0) return 0;
  s.worldView = Multiply(s.world, s.view);
  s.viewProjectionViewport = Multiply(Multiply(s.view, s.projection), s.userViewport);
  s.worldViewProjectionViewport = Multiply(s.world, s.viewProjectionViewport);
  s.worldViewProjectionViewportF = ToFloat(s.worldViewProjectionViewport);
  // For a view made of unit, perpendicular axes the transpose of the 3x3 part is its inverse. The
  // translation is left out, so this turns directions back to world space but does not move
  // points.
  SetIdentityMatrixDouble(&s.viewInverseRotation);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) s.viewInverseRotation.m[i][j] = s.view.m[j][i];
  }
  // Set before the frustum is built, so the early returns below still leave valid products. They
  // also leave the planes all zero, and TestBoxAgainstViewFrustum then gets 0 for each corner,
  // which is not below 0, and reports no box as outside.
  s.combinedValid = 1;

  std::memset(s.frustumCorners, 0, sizeof s.frustumCorners);
  std::memset(s.frustumPlanes, 0, sizeof s.frustumPlanes);
  const standin::RECT& r = s.drawRegion;
  if (s.drawRegionEmpty != 0 || r.left >= r.right || r.top >= r.bottom) return 0;
  // Screen points back into world space: through the inverse of view x
  // projection x viewport, then divided by w. The world matrix stays out,
  // as the boxes tested against the frustum are already in world space.
  Matrix4x4D inverse;
  // A view, projection or viewport that flattens space has no inverse; the planes then stay zero
  // and nothing is culled.
  if (InvertMatrixDouble(&inverse, s.viewProjectionViewport) < 0) return 0;
  const double xs[2] = {static_cast<double>(r.left), static_cast<double>(r.right)};
  const double ys[2] = {static_cast<double>(r.top), static_cast<double>(r.bottom)};
  for (int depth = 0; depth < 2; ++depth) {
    for (int corner = 0; corner < 4; ++corner) {
      Vector3D out;
      double w;
      // Bit 0 of the corner picks left or right, bit 1 top or bottom, and depth 0 or 1 the near or
      // far end. Corner 2 at depth 1 is therefore bottom-left far, stored at index 6.
      TransformVector4Double(&out, &w, Vector3D{xs[corner & 1], ys[corner >> 1], static_cast<double>(depth)}, 1.0,
                             inverse);
      if (w != 0.0) out = Vector3D{out.x / w, out.y / w, out.z / w};
      s.frustumCorners[depth * 4 + corner] = out;
    }
  }
  const Vector3D* c = s.frustumCorners;
  Vector3D centre{0, 0, 0};
  // The mean of the eight corners lies within the frustum, which gives PlaneThrough a point known
  // to be on the inner side of each plane.
  for (int i = 0; i < 8; ++i) centre = Vector3D{centre.x + c[i].x / 8, centre.y + c[i].y / 8, centre.z + c[i].z / 8};
  // Corners: 0-3 near, 4-7 far; each top-left, top-right, bottom-left,
  // bottom-right.
  s.frustumPlanes[0] = PlaneThrough(c[0], c[2], c[4], centre);  // left
  s.frustumPlanes[1] = PlaneThrough(c[1], c[5], c[3], centre);  // right
  s.frustumPlanes[2] = PlaneThrough(c[0], c[4], c[1], centre);  // top
  s.frustumPlanes[3] = PlaneThrough(c[2], c[3], c[6], centre);  // bottom
  s.frustumPlanes[4] = PlaneThrough(c[0], c[1], c[2], centre);  // near
  s.frustumPlanes[5] = PlaneThrough(c[4], c[6], c[5], centre);  // far
  return 0;
}

// Stores the world or view matrix in both precisions; a device back end gets
// it at once, the software path when it next draws.
int StoreTransform(Matrix4x4D GraphicsDrawStateRecord::*exact, Matrix4x4F GraphicsDrawStateRecord::*single,
                   std::int32_t GraphicsDrawStateRecord::*applied, int (*send)(const Matrix4x4F&),
                   const Matrix4x4D& m) {
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  // Must come before the new matrix is stored, as the pending draws still need the old one.
  FlushPendingDraws();
  s.*exact = m;
  s.*single = ToFloat(m);
  // Cleared first and set again only after the matrix has been sent. If no device is drawing it
  // stays 0, which is what Graphics_Begin3DDraw checks to see whether the matrix is still owed.
  s.*applied = 0;
  InvalidateAndUpdate();
  if (Graphics_IsDeviceDrawing() != 0) {
    send(s.*single);
    s.*applied = 1;
  }
  return 0;
}

int SetWorldMatrixD(const Matrix4x4D& m) {
  return StoreTransform(&GraphicsDrawStateRecord::world, &GraphicsDrawStateRecord::worldF,
                        &GraphicsDrawStateRecord::worldApplied, Graphics_SetWorldMatrix, m);
}

// The float form only widens its input, so both stored precisions still come from one double
// matrix.
int SetWorldMatrix(const Matrix4x4F& m) {
  Matrix4x4D d;
  MatrixFloatToDouble(&d, m);
  return SetWorldMatrixD(d);
}

int SetViewMatrixD(const Matrix4x4D& m) {
  return StoreTransform(&GraphicsDrawStateRecord::view, &GraphicsDrawStateRecord::viewF,
                        &GraphicsDrawStateRecord::viewApplied, Graphics_SetViewMatrix, m);
}

int SetViewMatrix(const Matrix4x4F& m) {
  Matrix4x4D d;
  MatrixFloatToDouble(&d, m);
  return SetViewMatrixD(d);
}

int SetProjectionMatrixD(const Matrix4x4D& m) {
  // Kind 2 marks a matrix supplied by the caller. Graphics_RebuildProjection then passes it on
  // untouched, so later near, far or aspect changes are remembered but have no effect until a
  // perspective or ortho set-up changes the kind.
  GraphicsDrawState.projectionKind = 2;
  GraphicsDrawState.projectionMatrixRecord = m;
  return Graphics_RebuildProjection();
}

int SetViewportMatrixD(const Matrix4x4D& m) {
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  FlushPendingDraws();
  s.userViewport = m;
  s.userViewportF = ToFloat(m);
  InvalidateAndUpdate();
  if (Graphics_IsDeviceDrawing() != 0) {
    // The viewport matrix has no applied flag of its own; it shares projectionApplied, and leaving
    // 2-D mode here goes together with putting the 3-D projection in force.
    s.mode2D = 0;
    Graphics_ApplyProjection();
    s.projectionApplied = 1;
  }
  return 0;
}

// Leaves projectionKind and projectionMatrixRecord alone, so a matrix passed straight to this
// function lasts only until the next Graphics_RebuildProjection, which replaces it from the
// recorded parameters.
int Graphics_SetProjectionInternal(const Matrix4x4D& m) {
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  FlushPendingDraws();
  s.projection = m;
  s.projectionF = ToFloat(m);
  InvalidateAndUpdate();
  if (Graphics_IsDeviceDrawing() != 0) {
    s.mode2D = 0;
    Graphics_ApplyProjection();
    s.projectionApplied = 1;
  }
  return 0;
}

int Graphics_RebuildProjection() {
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  int width = s.targetWidth;
  int height = s.targetHeight;
  // With no target size recorded yet, the main screen's size stands in, so the aspect division has
  // something to work with.
  if (width <= 0 || height <= 0) GetMainScreenSize(&width, &height);
  // Height over width, not the other way round: a 640 by 480 target with factor 1.0 gives 0.75. A
  // caller's own matrix already holds its aspect, so the value is not used for kind 2.
  const double aspect = s.projectionKind == 2 ? 1.0 : static_cast<double>(height) / width * s.aspectFactor;
  if (s.projectionKind == 0) {
    BuildPerspectiveMatrixDouble(&s.projectionMatrixRecord, s.fov, s.nearZ, s.farZ, aspect);
  } else if (s.projectionKind == 1) {
    BuildOrthoMatrixDouble(&s.projectionMatrixRecord, s.orthoSize, s.nearZ, s.farZ, aspect);
  }
  return Graphics_SetProjectionInternal(s.projectionMatrixRecord);
}

int SetCameraNearFarD(double nearZ, double farZ) {
  // Both distances are stored before the one rebuild, so no projection is built from a new near
  // and an old far value.
  GraphicsDrawState.nearZ = nearZ;
  GraphicsDrawState.farZ = farZ;
  return Graphics_RebuildProjection();
}

int SetupCamera_PerspectiveD(double fov) {
  // The ortho size is left as it was, and SetupCamera_OrthoD likewise leaves the field of view, so
  // switching kinds does not lose the other kind's setting.
  GraphicsDrawState.projectionKind = 0;
  GraphicsDrawState.fov = fov;
  return Graphics_RebuildProjection();
}

int SetupCamera_OrthoD(double size) {
  GraphicsDrawState.projectionKind = 1;
  GraphicsDrawState.orthoSize = size;
  return Graphics_RebuildProjection();
}

int SetCameraDotAspectD(double aspectFactor) {
  GraphicsDrawState.aspectFactor = aspectFactor;
  return Graphics_RebuildProjection();
}

int Graphics_Begin3DDraw(int keepWorld) {
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  // One flag sums up the separate ones below, so a run of 3-D draws with nothing changed in
  // between costs a single test.
  if (Graphics_IsDeviceDrawing() == 0 || s.state3DApplied != 0) return 0;
  // With keepWorld set, the world matrix now on the device is left in place, for instance one put
  // there by Graphics_SetWorldTransformDirect, even though it differs from the recorded one.
  if (keepWorld == 0 && s.worldApplied == 0) {
    Graphics_SetWorldMatrix(s.worldF);
    s.worldApplied = 1;
  }
  if (s.viewApplied == 0) {
    Graphics_SetViewMatrix(s.viewF);
    s.viewApplied = 1;
  }
  if (s.projectionApplied == 0) {
    // Vertices batched so far were meant for the projection in force, so they go out before it is
    // replaced.
    Graphics_FlushVertices();
    s.mode2D = 0;
    Graphics_ApplyProjection();
    s.projectionApplied = 1;
  }
  if (s.deviceTransformApplied == 0) {
    Graphics_SetTransform(s.deviceTransformKind, ToFloat(s.deviceTransform), 0);
    s.deviceTransformApplied = 1;
  }
  // Copies worldApplied rather than storing 1: if the world matrix was skipped because of
  // keepWorld, the state stays incomplete and the next call without keepWorld still sends it.
  s.state3DApplied = s.worldApplied;
  return 0;
}

int Graphics_SetDeviceTransform(int kind, const Matrix4x4D& m, int index) {
  Graphics_SetTransform(kind, ToFloat(m), index);
  // The matrix goes to the device without being recorded. Clearing both flags makes the next
  // Graphics_Begin3DDraw put the recorded transform back.
  GraphicsDrawState.deviceTransformApplied = 0;
  GraphicsDrawState.state3DApplied = 0;
  return 0;
}

int Graphics_SetWorldTransformDirect(const Matrix4x4D& m) {
  Graphics_SetWorldMatrix(ToFloat(m));
  // The recorded world matrix is unchanged, so the combined products and ProjectWorldToScreen do
  // not see this one. The cleared flags have the recorded matrix sent again at the next set-up
  // that does not keep the world.
  GraphicsDrawState.worldApplied = 0;
  GraphicsDrawState.state3DApplied = 0;
  return 0;
}

// ---- Camera ------------------------------------------------------------------------------------

int SetCameraPositionTargetUpD(const Vector3D& position, const Vector3D& target, const Vector3D& up) {
  Vector3D forward;
  Vector3D side;
  Vector3D trueUp;
  SubtractVectorDouble(&forward, target, position);
  // Two cross products square the given up vector against the viewing direction. Looking along
  // (0,0,1) with up (0,1,0), side is (-1,0,0) and trueUp comes back as (0,1,0). Up must not be
  // parallel to the viewing line, and target must differ from position, or both products vanish.
  CrossProductDouble(&side, forward, up);
  CrossProductDouble(&trueUp, side, forward);
  NormalizeVectorDouble(&trueUp, trueUp);
  Matrix4x4D view;
  BuildLookAtMatrixDouble(&view, position, target, trueUp);
  // The view has to be stored before the angles are updated, because Camera_UpdateAnglesFromView
  // reads it from the draw state, not from the camera record.
  SetViewMatrixD(view);
  CameraRecord& camera = GraphicsCamera;
  camera.mode = 1;
  camera.position = position;
  camera.target = target;
  camera.up = trueUp;
  camera.lookAtView = view;
  return Camera_UpdateAnglesFromView();
}

int SetCameraPositionTargetUp(const Vector3F& position, const Vector3F& target, const Vector3F& up) {
  return SetCameraPositionTargetUpD(Vector3D{position.x, position.y, position.z},
                                    Vector3D{target.x, target.y, target.z}, Vector3D{up.x, up.y, up.z});
}

int SetCameraScreenCenterD(double x, double y) {
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  GraphicsCamera.screenCenterX = x;
  GraphicsCamera.screenCenterY = y;
  Matrix4x4D viewport;
  // The centre moves without changing the size: width and height come from the target and the
  // viewport scale, not from x and y. The values are not clamped, so the centre may lie outside
  // the target.
  BuildViewportMatrixDouble(&viewport, x, y, s.targetWidth * static_cast<double>(s.cameraViewportScale),
                            s.targetHeight * static_cast<double>(s.cameraViewportScale));
  return SetViewportMatrixD(viewport);
}

int Camera_UpdateAnglesFromView() {
  const Matrix4x4D& v = GraphicsDrawState.view;
  CameraRecord& camera = GraphicsCamera;
  // Column 2 of the view matrix is the viewing direction in the world,
  // column 0 the camera's right.
  const double dx = v.m[0][2], dy = v.m[1][2], dz = v.m[2][2];
  constexpr double kHalfPi = 1.5707963267948966;
  // Looking straight up or down, the direction has no heading, and atan2 of two near-zero values
  // would give noise. The heading is fixed at 0 and the whole turn about the vertical goes into
  // the twist.
  if (std::fabs(dx) < 1e-8 && std::fabs(dz) < 1e-8) {
    camera.hAngle = 0.0;
    camera.vAngle = dy > 0.0 ? kHalfPi : -kHalfPi;
    camera.tAngle = std::atan2(-v.m[2][0], v.m[0][0]);
    return 0;
  }
  // Heading 0 looks along +z and grows towards +x: direction (1,0,0) gives a quarter turn. The
  // elevation is measured from the horizontal plane, so (0,1,1) scaled to unit length gives 45
  // degrees.
  camera.hAngle = std::atan2(dx, dz);
  camera.vAngle = std::atan2(dy, std::sqrt(dx * dx + dz * dz));
  // Undo the turn about y; what is left of the right vector's rise is the
  // twist about the viewing direction.
  const double c = std::cos(camera.hAngle), s = std::sin(camera.hAngle);
  const double rightX = v.m[0][0] * c - v.m[2][0] * s;
  // With twist t and elevation v the right vector rises by sin t times cos v, while rightX is cos
  // t. Multiplying rightX by cos v gives both arguments the same factor, which is above 0 in this
  // branch, so atan2 returns t itself.
  camera.tAngle = std::atan2(v.m[1][0], rightX * std::cos(camera.vAngle));
  return 0;
}

int Graphics_ResetViewForTarget() {
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  // The region is set first, so the matrix setters that follow rebuild the frustum from the new
  // target's full area.
  SetDrawRegion(0, 0, s.targetWidth, s.targetHeight);
  const double w = s.targetWidth;
  const double h = s.targetHeight;
  s.aspectFactor = 1.0;
  Matrix4x4D identity;
  SetIdentityMatrixDouble(&identity);
  SetWorldMatrixD(identity);
  SetCameraScreenCenterD(w * 0.5, h * 0.5);
  // The distance at which the target fills a 60-degree view: half its
  // height over tan(30 degrees).
  const double d = (s.targetHeight / 2) / 0.57735026;
  // The camera looks straight along +z at the middle of the target, which makes the plane z = 0
  // the one that fills the view exactly.
  SetCameraPositionTargetUpD(Vector3D{w * 0.5, h * 0.5, -d}, Vector3D{w * 0.5, h * 0.5, -d + 1.0},
                             Vector3D{0.0, 1.0, 0.0});
  // The fields are set directly and followed by one rebuild, where the separate camera setters
  // would rebuild the projection each time. For 480 rows near is about 41.6 and far about 20415.7.
  s.projectionKind = 0;
  s.fov = 1.0471975803375244;
  s.nearZ = d * 0.1;
  s.farZ = d + 20000.0;
  return Graphics_RebuildProjection();
}

Vector3D ProjectWorldToScreen(const Vector3D& point) {
  Graphics_UpdateCombinedMatrices();
  Vector3D out;
  double w;
  // The world matrix is included here but left out of ConvertScreenToWorldPos, so the two undo
  // each other only while the world matrix is the identity. If w is 0 the point comes back
  // undivided.
  TransformVector4Double(&out, &w, point, 1.0, GraphicsDrawState.worldViewProjectionViewport);
  if (w != 0.0) out = Vector3D{out.x / w, out.y / w, out.z / w};
  return out;
}

int TestBoxAgainstViewFrustum(const Vector3F corners[8]) {
  Graphics_UpdateCombinedMatrices();
  for (const PlaneD& p : GraphicsDrawState.frustumPlanes) {
    // A box counts as outside only if all eight corners lie beyond the same plane. One that passes
    // beyond a frustum edge, with corners spread over two planes, can therefore give 0 without
    // being visible: the test may keep too much, but does not drop a box that reaches into view.
    bool allOutside = true;
    for (int i = 0; i < 8 && allOutside; ++i) {
      const double value = p.a * corners[i].x + p.b * corners[i].y + p.c * corners[i].z + p.d;
      allOutside = value < 0.0;
    }
    if (allOutside) return 1;
  }
  return 0;
}

// ---- Other switches ------------------------------------------------------------------------------

int SetDepthTestFlag(int flag) {
  FlushPendingDraws();
  GraphicsDrawState.depth3D.test = flag;
  GraphicsDrawState.dirty = 1;
  return 0;
}

int EnableFog(int flag) {
  // Reduced to 0 or 1 so that the comparison below, and the later one with the device cache,
  // treats any nonzero flag alike.
  const int enable = flag != 0 ? 1 : 0;
  if (enable == GraphicsDrawState.fogEnable) return 0;
  // What was batched under the old setting is drawn under it.
  Graphics_FlushPendingDraw();
  GraphicsDrawState.fogEnable = enable;
  GraphicsDrawState.dirty = 1;
  return Graphics_ApplyFogEnable();
}

Vector3D ConvertScreenToWorldPos(const Vector3D& screen) {
  Graphics_UpdateCombinedMatrices();
  Matrix4x4D inverse{};
  // (-1, -1, -1) is the failure result, both for a matrix without an inverse and for a point whose
  // w comes out as 0.
  if (InvertMatrixDouble(&inverse, GraphicsDrawState.viewProjectionViewport) < 0) return Vector3D{-1, -1, -1};
  const double in[4] = {screen.x, screen.y, screen.z, 1.0};
  double out[4] = {};
  // Written out as row vector times matrix to keep w in out[3]. As in the frustum code, screen z 0
  // is the near end of the depth range and 1 the far end.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out[c] += in[r] * inverse.m[r][c];
  if (out[3] == 0.0) return Vector3D{-1, -1, -1};
  return Vector3D{out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

int Graphics_ApplyFogEnable() {
  // Skips the device call when the cache already holds the wanted value. The -1 returned without a
  // device API equals neither 0 nor 1.
  if (Graphics_IsDeviceDrawing() == 0 || DeviceFogEnable() == GraphicsDrawState.fogEnable) return 0;
  return Graphics_SetFogEnable(GraphicsDrawState.fogEnable);
}

int MarkGraphAsModelTexture(int graph, int flag) {
  GraphHandleData* data = GetGraphHandleData(graph);
  if (data == nullptr) return -1;
  data->modelTexture = flag != 0 ? 1 : 0;
  return 0;
}

// ---- Lights --------------------------------------------------------------------------------------

LightRecord* GetLightRecord(int handle) {
  if (handle < 0 || HandleTypeOf(handle) != HandleType_Light) return nullptr;
  const int index = HandleIndexOf(handle);
  if (index >= kMaxLights) return nullptr;
  LightRecord* light = LightState.lights[index];
  // Comparing the whole handle, check value included, refuses an old handle whose slot has since
  // been given to another light.
  return light != nullptr && light->handle == handle ? light : nullptr;
}

int CreateLightHandle() {
  LightStateRecord& st = LightState;
  int slot = -1;
  // usedBound is one past the highest slot in use, so the slot at that index is free. Gaps left by
  // deleted lights are searched for only once the bound has reached the maximum.
  if (st.usedBound < kMaxLights) {
    slot = st.usedBound;
  } else {
    for (int i = 0; i < kMaxLights; ++i) {
      if (st.lights[i] == nullptr) {
        slot = i;
        break;
      }
    }
  }
  // Every slot taken: refused.
  if (slot < 0) return -1;
  auto* light = static_cast<LightRecord*>(DXCALLOC(sizeof(LightRecord)));
  if (light == nullptr) {
    AddLogTextUTF16(u"ライト用のメモリの確保に失敗しました");
    return -1;
  }
  light->checkValue = st.nextCheck;
  // Runs from 0 to 254 and then starts again, so a slot that is freed and soon reused yields a
  // different handle value.
  st.nextCheck = st.nextCheck >= 254 ? 0 : st.nextCheck + 1;
  light->handle = MakeHandleValue(HandleType_Light, light->checkValue, slot);
  // The type is not set here. Graphics_ApplyLightHandles picks out types 3, 2 and 1 only, so the
  // caller has to give the light one of these before it can reach the device.
  for (int i = 0; i < 4; ++i) {
    light->diffuse[i] = 1.0f;
    light->specular[i] = 1.0f;
    light->ambient[i] = 0.33f;
  }
  light->range = 2000.0f;
  light->falloff = 1.0f;
  light->attenuation[0] = 0.1f;
  light->theta = 2.0f;
  light->phi = 2.0f;
  // No device index equals -1, so the first Graphics_ApplyLightHandles that picks this light sends
  // it in full.
  light->deviceIndex = -1;
  light->enabled = 1;
  light->changed = 1;
  st.lights[slot] = light;
  ++st.count;
  st.usedBound = std::max(st.usedBound, slot + 1);
  st.lightsChanged = 1;
  return light->handle;
}

int CreateDirectionalLight(const Vector3F& direction) {
  const int handle = CreateLightHandle();
  if (handle < 0) return -1;
  LightRecord* light = GetLightRecord(handle);
  light->type = 3;
  light->direction = NormalizeVector(direction);
  return handle;
}

int DeleteLight(int handle) {
  LightRecord* light = GetLightRecord(handle);
  if (light == nullptr) return -1;
  LightStateRecord& st = LightState;
  // The slot is emptied before the record is freed, so the table does not point at released
  // memory, and the trimming of the bound can see the gap.
  st.lights[HandleIndexOf(handle)] = nullptr;
  DXFREE(light);
  // The bound then drops past all empty slots at the end: with lights in 0, 1 and 4, deleting the
  // one in 4 takes it from 5 to 2.
  --st.count;
  while (st.usedBound > 0 && st.lights[st.usedBound - 1] == nullptr) --st.usedBound;
  if (st.defaultLight == handle) st.defaultLight = -1;
  st.lightsChanged = 1;
  GraphicsDrawState.dirty = 1;
  return 0;
}

int DeleteAllLights() {
  // Walks the full table and not up to usedBound, because DeleteLight lowers that bound while the
  // loop runs.
  for (int i = 0; i < kMaxLights; ++i) {
    const LightRecord* light = LightState.lights[i];
    if (light != nullptr && light->handle != LightState.defaultLight) DeleteLight(light->handle);
  }
  return 0;
}

int EnableLighting(int flag) {
  // Stored inverted, as "off", and copied to ShaderSelection; the two have to change together.
  LightState.lightingOff = flag != 0 ? 0 : 1;
  ShaderSelection.lightingOff = LightState.lightingOff;
  Graphics_SetLighting(flag != 0 ? 1 : 0);
  LightState.lightsChanged = 1;
  GraphicsDrawState.dirty = 1;
  return 0;
}

int Graphics_ApplyLightHandles() {
  LightStateRecord& st = LightState;
  // The overall switch goes out on each call, while the list of lights is sent only if something
  // changed or a resend is forced.
  Graphics_SetLighting(st.lightingOff == 0 ? 1 : 0);
  if (st.lightsChanged == 0 && st.forceResend == 0) return 0;
  int next = 0;
  // Directional lights take the lowest device indices, then spots, then
  // points.
  for (int type : {3, 2, 1}) {
    for (int i = 0; i < st.usedBound; ++i) {
      LightRecord* light = st.lights[i];
      if (light == nullptr || light->enabled == 0 || light->type != type) continue;
      const int index = next++;
      // The lookup table records the first 256 device indices only, while the count goes on beyond
      // them.
      if (index < 256) st.enabledByDeviceIndex[index] = light->handle;
      // Indices are handed out without gaps, so deleting or disabling one light can shift those
      // after it. A light is sent again if its index moved, if it was changed, or if all are to be
      // resent.
      if (light->deviceIndex != index || light->changed != 0 || st.forceResend != 0) {
        light->deviceIndex = index;
        light->changed = 0;
        Graphics_SetLightState(index, *light);
        Graphics_SetLightEnable(index, 1);
      }
    }
  }
  // Turns off indices the previous pass used and this one does not. If the highest was 4 and three
  // lights remain, 3 and 4 are switched off.
  for (int i = next; i <= st.highestDeviceIndex; ++i) Graphics_SetLightEnable(i, 0);
  st.deviceLightCount = next;
  // Becomes -1 with no lights, so the switch-off loop of the next pass has nothing to do unless
  // lights were added.
  st.highestDeviceIndex = next - 1;
  st.lightsChanged = 0;
  st.forceResend = 0;
  GraphicsDrawState.dirty = 1;
  Graphics_SetLighting(st.lightingOff == 0 ? 1 : 0);
  Backend_AfterLightsChanged();
  return 0;
}

// ---- Shaders and render targets ------------------------------------------------------------------

namespace {

void ShaderHandleInit(HandleHeader* header) {
  auto* shader = reinterpret_cast<ShaderHandleData*>(header);
  // Points into the record itself, so terminating the shader frees no separate block for it, and a
  // byte copy of the record would still point at the first one's storage.
  shader->backendData = shader->backendStorage;
}

int ShaderHandleTerminate(HandleHeader* header) {
  auto* shader = reinterpret_cast<ShaderHandleData*>(header);
  const int handle = header->Handle;
  ShaderSelectionRecord& sel = ShaderSelection;
  // A deleted handle must not stay selected; 0 stands for no shader.
  if (sel.vertexShader == handle) sel.vertexShader = 0;
  if (sel.pixelShader == handle) sel.pixelShader = 0;
  if (sel.thirdShader == handle) sel.thirdShader = 0;
  if (shader->code != nullptr) DXFREE(shader->code);
  shader->code = nullptr;
  Graphics_ReleaseShader(shader);
  return 0;
}

template <typename T>
T* TypedData(int handle, int type) {
  // States no rule for a load still under way, unlike WaitedData. ShaderHandleLoadJob relies on
  // this, since it asks for the very handle it is loading and cannot wait for itself to finish.
  if (handle < 0 || HandleTypeOf(handle) != type) return nullptr;
  return reinterpret_cast<T*>(Handle_GetData(handle));
}

template <typename T>
T* WaitedData(int handle, int type, int noWait) {
  return reinterpret_cast<T*>(
      Handle_GetLoadedData(handle, type, noWait != 0 ? PendingLoad::Ignore : PendingLoad::Finish));
}

}  // namespace

ShaderHandleData* GetShaderHandleData(int handle, int noWait) {
  return WaitedData<ShaderHandleData>(handle, HandleType_Shader, noWait);
}

ShadowMapHandleData* GetShadowMapHandleData(int handle, int noWait) {
  return WaitedData<ShadowMapHandleData>(handle, HandleType_ShadowMap, noWait);
}

namespace {

void ShaderHandleLoadJob(ASyncLoadData* job) {
  const std::uint8_t* block = ASyncLoadData_Parameters(job);
  int offset = 0;
  // The parameters are read back in the order CreateShaderHandleFromMemory wrote them: handle,
  // then option.
  const int handle = ASyncParam_GetInt(block, &offset);
  const int option = ASyncParam_GetInt(block, &offset);
  int result = -1;
  if (auto* shader = TypedData<ShaderHandleData>(handle, HandleType_Shader); shader != nullptr) {
    result = Graphics_CreateShader(shader, shader->kind, shader->code, shader->codeSize, option) < 0 ? -1 : 0;
  }
  // Reported even when the record was not found or creation failed, so the load is closed in
  // either case; the last argument marks a failure.
  Handle_FinishASyncLoad(handle, result, result < 0);
}

}  // namespace

int CreateShaderHandleFromMemory(int kind, const void* code, int size, int option, int async, int fromLoadThread) {
  if (!Graphics_Backend().HasDevice() || GraphicsSystemFlags.shadersAvailable == 0 || GraphicsSetupState.setUp == 0) {
    return -1;
  }
  if ((kind != 0 && kind != 1) || code == nullptr || size <= 0) return -1;
  const int handle = Handle_Add(HandleType_Shader, 0, -1);
  if (handle < 0) return -1;
  ShaderHandleData* shader = GetShaderHandleData(handle);
  shader->kind = kind;
  // The code is copied because a queued job reads it after this function has returned, when the
  // caller's buffer may be gone. The copy stays until ShaderHandleTerminate frees it.
  shader->code = DXALLOC(static_cast<std::uint32_t>(size));
  if (shader->code == nullptr) {
    Handle_Delete(handle);
    return -1;
  }
  std::memcpy(shader->code, code, static_cast<std::size_t>(size));
  shader->codeSize = size;
  // A caller already on the load thread creates the shader directly instead of queueing another
  // job.
  if (async != 0 && fromLoadThread == 0) {
    int offset = 0;
    // Eight bytes hold the two 4-byte integers written below.
    ASyncLoadData* job = ASyncLoad_AllocData(8);
    if (job == nullptr) {
      Handle_Delete(handle);
      return -1;
    }
    job->Function = ShaderHandleLoadJob;
    ASyncParam_PutInt(ASyncLoadData_Parameters(job), &offset, handle);
    ASyncParam_PutInt(ASyncLoadData_Parameters(job), &offset, option);
    if (Graphics_QueueHandleJob(HandleType_Shader, handle, job) < 0) {
      // Deleting the handle also frees the code copy, through the terminate callback, so no
      // failure path here frees it separately.
      Handle_Delete(handle);
      return -1;
    }
    return handle;
  }
  if (Graphics_CreateShader(shader, kind, code, size, option) < 0) {
    Handle_Delete(handle);
    return -1;
  }
  return handle;
}

int SelectVertexShader(int handle) {
  if (handle <= 0) {
    ShaderSelection.vertexShader = 0;
    return 0;
  }
  const ShaderHandleData* shader = GetShaderHandleData(handle);
  // Kind 0 is a vertex shader and kind 1 a pixel shader. A handle of the wrong kind is refused and
  // the current selection stays.
  if (shader == nullptr || shader->kind != 0) return -1;
  ShaderSelection.vertexShader = handle;
  return 0;
}

int SelectPixelShader(int handle) {
  if (handle <= 0) {
    ShaderSelection.pixelShader = 0;
    return 0;
  }
  const ShaderHandleData* shader = GetShaderHandleData(handle);
  if (shader == nullptr || shader->kind != 1) return -1;
  ShaderSelection.pixelShader = handle;
  return 0;
}

int SetShaderTexture(int stage, int handle) {
  if (stage < 0 || stage >= kSamplerStages) return -1;
  // The caller clears a stage with -1, while the table marks an empty stage with 0.
  if (handle == -1) {
    ShaderSelection.textures[stage] = 0;
    return 0;
  }
  // Either kind of handle can be bound as a texture. ShadowMapHandleTerminate takes a deleted
  // shadow map out of these stages again.
  if (GetGraphHandleData(handle) == nullptr && GetShadowMapHandleData(handle) == nullptr) return -1;
  ShaderSelection.textures[stage] = handle;
  return 0;
}

int SetShaderRenderTarget(int slot, int graph, int surface, int mip) {
  if (slot < 0 || slot >= Graphics_MaxRenderTargets() || slot >= kRenderTargetSlots) return -1;
  // The plain case, the first slot with the graph's top level and first surface, is left to the
  // ordinary target switch.
  if (slot == 0 && surface == 0 && mip == 0) return SelectDrawTarget(graph);
  if (Graphics_IsDeviceDrawing() == 0) return -1;
  const GraphHandleData* data = nullptr;
  if (graph != -1) {
    data = GetGraphHandleData(graph);
    if (data == nullptr || data->image == nullptr || data->image->desc.drawable == 0) return -1;
  } else if (slot == 0) {
    // Graph -1 empties a slot, but slot 0 has to keep a target. This also means data is not null
    // where slot 0 reads its size below.
    return -1;
  }
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  // The draw state is overwritten before the device is asked, so the old values are kept to undo
  // it if the device refuses.
  const int oldGraph = s.renderTarget[slot], oldSurface = s.targetSurface[slot], oldMip = s.targetMip[slot];
  const int oldTarget = s.drawTarget, oldWidth = s.targetWidth, oldHeight = s.targetHeight;
  s.renderTarget[slot] = graph;
  s.targetSurface[slot] = surface;
  s.targetMip[slot] = mip;
  if (slot == 0) {
    s.drawTarget = graph;
    // Each level halves the size, never below 1: a width of 256 at level 3 gives 32, and a width
    // of 4 gives 1 rather than 0.
    s.targetWidth = std::max(1, data->width >> std::max(0, mip));
    s.targetHeight = std::max(1, data->height >> std::max(0, mip));
  }
  Graphics_RefreshShaderSelection();
  if (Graphics_SetRenderTarget(slot, graph, surface, mip) < 0) {
    // Refused (a level or face the graph lacks): what was in force stays.
    s.renderTarget[slot] = oldGraph;
    s.targetSurface[slot] = oldSurface;
    s.targetMip[slot] = oldMip;
    s.drawTarget = oldTarget;
    s.targetWidth = oldWidth;
    s.targetHeight = oldHeight;
    Graphics_RefreshShaderSelection();
    return -1;
  }
  // The region, camera and projection of the old target need not fit the new size, so they return
  // to defaults. Other slots leave the view alone.
  if (slot == 0) Graphics_ResetViewForTarget();
  return 0;
}

// ---- Buffers -------------------------------------------------------------------------------------

namespace {

int BufferHandleTerminate(HandleHeader* header) {
  auto* buffer = reinterpret_cast<BufferHandleData*>(header);
  // Serves vertex and index buffers alike. The data pointer is still null if the allocation in
  // Graphics_CreateBufferHandle failed, hence the test.
  Graphics_ReleaseBufferObject(buffer);
  if (buffer->data != nullptr) DXFREE(buffer->data);
  buffer->data = nullptr;
  return 0;
}

void ConstantBufferHandleInit(HandleHeader* header) {
  auto* buffer = reinterpret_cast<ConstantBufferHandleData*>(header);
  // The data lives inside the record, so terminating releases the device object but has no memory
  // block to free.
  buffer->data = buffer->storage;
}

int ConstantBufferHandleTerminate(HandleHeader* header) {
  Graphics_ReleaseConstantBuffer(reinterpret_cast<ConstantBufferHandleData*>(header));
  return 0;
}

int SetBufferData(int type, int start, const void* data, int count, int handle) {
  BufferHandleData* buffer = TypedData<BufferHandleData>(handle, type);
  if (buffer == nullptr || start < 0 || count < 0 || data == nullptr) return -1;
  // Added in 64 bits, since two large int values could overflow. For 15 elements, start 10 with
  // count 5 just fits and count 6 is refused.
  if (static_cast<std::int64_t>(start) + count > buffer->count) return -1;
  std::memcpy(buffer->data + static_cast<std::size_t>(start) * buffer->elementSize, data,
              static_cast<std::size_t>(count) * buffer->elementSize);
  // The memory copy is already updated at this point, so if the device update fails the result is
  // -1 but the new data stays in memory.
  const int result = type == HandleType_VertexBuffer ? Graphics_UpdateVertexBuffer(buffer, start, data, count)
                                                     : Graphics_UpdateIndexBuffer(buffer, start, data, count);
  return result < 0 ? -1 : 0;
}

}  // namespace

int Graphics_CreateBufferHandle(int type, int count, int elementSize) {
  if (type != HandleType_VertexBuffer && type != HandleType_IndexBuffer) return -1;
  // The product is formed in 64 bits before being held against the limit of 1 GiB, so a large
  // count cannot wrap round and pass.
  if (count <= 0 || elementSize <= 0 || static_cast<std::int64_t>(count) * elementSize > 0x40000000) return -1;
  const int handle = Handle_Add(type, 0, -1);
  if (handle < 0) return -1;
  BufferHandleData* buffer = TypedData<BufferHandleData>(handle, type);
  buffer->data = static_cast<std::uint8_t*>(DXCALLOC(static_cast<std::size_t>(count) * elementSize));
  if (buffer->data == nullptr) {
    Handle_Delete(handle);
    return -1;
  }
  // Recorded only once the memory exists, so the bounds test in SetBufferData has a count that
  // matches the block. No device object is made here.
  buffer->count = count;
  buffer->elementSize = elementSize;
  return handle;
}

int SetVertexBufferData(int start, const void* data, int count, int handle) {
  return SetBufferData(HandleType_VertexBuffer, start, data, count, handle);
}

int SetIndexBufferData(int start, const void* data, int count, int handle) {
  return SetBufferData(HandleType_IndexBuffer, start, data, count, handle);
}

// ---- Shadow maps ---------------------------------------------------------------------------------

namespace {

void SetLightDirection(ShadowMapHandleData* shadow, const Vector3D& direction) {
  Vector3D z;
  NormalizeVectorDouble(&z, direction);
  Vector3D x;
  CrossProductDouble(&x, Vector3D{0.0, 1.0, 0.0}, z);
  // A vertical light is parallel to (0,1,0) and the product vanishes, so z serves as the helper
  // axis instead. For the default direction (0,-1,0) this gives x = (1,0,0) and then y = (0,0,1).
  if (x.x * x.x + x.y * x.y + x.z * x.z <= 1e-7) CrossProductDouble(&x, Vector3D{0.0, 0.0, 1.0}, z);
  NormalizeVectorDouble(&x, x);
  Vector3D y;
  CrossProductDouble(&y, z, x);
  shadow->lightDirection = z;
  Matrix4x4D& r = shadow->lightRotation;
  SetIdentityMatrixDouble(&r);
  const Vector3D axes[3] = {x, y, z};
  // The axes go into the columns, so a row vector times this matrix yields its dot product with
  // each axis, that is, its coordinates as seen from the light.
  for (int column = 0; column < 3; ++column) {
    r.m[0][column] = axes[column].x;
    r.m[1][column] = axes[column].y;
    r.m[2][column] = axes[column].z;
  }
  // The area is given in world space, so a new direction changes its extent in light space and the
  // projection has to be fitted again.
  if (shadow->areaSet != 0) ShadowMap_SetupProjection(shadow);
}

void ShadowMapHandleInit(HandleHeader* header) {
  auto* shadow = reinterpret_cast<ShadowMapHandleData*>(header);
  shadow->textures[0] = shadow->textures[1] = -1;
  shadow->adjustDepth = 0.002;
  shadow->secondBias = 0.0007;
  // Gives the light rotation a usable value from the start, so a draw area can be set before any
  // direction has been.
  SetLightDirection(shadow, Vector3D{0.0, -1.0, 0.0});
}

int ShadowMapHandleTerminate(HandleHeader* header) {
  auto* shadow = reinterpret_cast<ShadowMapHandleData*>(header);
  const int handle = header->Handle;
  GraphicsDrawStateRecord& s = GraphicsDrawState;
  bool unbound = false;
  // Removes the handle from the light slots as well as the shader stages, so neither goes on
  // naming a deleted map.
  for (std::int32_t& slot : s.shadowMapSlots) {
    if (slot == handle) {
      slot = 0;
      unbound = true;
    }
  }
  for (std::int32_t& texture : ShaderSelection.textures) {
    if (texture == handle) texture = 0;
  }
  // Only a map that sat in a shadow slot affects the lighting and the shader choice, so only then
  // are both brought up to date.
  if (unbound) {
    LightState.lightsChanged = 1;
    Graphics_RefreshShaderSelection();
  }
  Graphics_ReleaseShadowMap(shadow);
  shadow->lost = 1;
  return 0;
}

}  // namespace

int Graphics_CreateShadowMapHandle(int width, int height) {
  if (width <= 0 || height <= 0) return -1;
  const int handle = Handle_Add(HandleType_ShadowMap, 0, -1);
  if (handle < 0) return -1;
  ShadowMapHandleData* shadow = GetShadowMapHandleData(handle);
  // Only the size is recorded here; the handle's two textures are still -1.
  shadow->width = width;
  shadow->height = height;
  return handle;
}

int SetShadowMapLightDirection(int handle, const Vector3D& direction) {
  ShadowMapHandleData* shadow = GetShadowMapHandleData(handle);
  if (shadow == nullptr) return -1;
  SetLightDirection(shadow, direction);
  return 0;
}

int SetShadowMapDrawArea(int handle, const Vector3D& minimum, const Vector3D& maximum) {
  ShadowMapHandleData* shadow = GetShadowMapHandleData(handle);
  if (shadow == nullptr) return -1;
  shadow->areaMin = minimum;
  shadow->areaMax = maximum;
  // Lets a later change of light direction refit the projection. It is set even if the fit below
  // fails, so a direction that gives the box some depth can still succeed.
  shadow->areaSet = 1;
  return ShadowMap_SetupProjection(shadow);
}

int ShadowMap_SetupProjection(ShadowMapHandleData* shadow) {
  // Start values beyond the expected coordinates, so that the first corner replaces them;
  // light-space coordinates are taken to lie within 1e8 of the origin.
  Vector3D low{1e8, 1e8, 1e8};
  Vector3D high{-1e8, -1e8, -1e8};
  for (int i = 0; i < 8; ++i) {
    // The bits of i choose minimum or maximum per axis: i = 5 takes the maximum x, minimum y and
    // maximum z. As all eight combinations are tried, swapped minimum and maximum give the same
    // result.
    const Vector3D corner{(i & 1) != 0 ? shadow->areaMax.x : shadow->areaMin.x,
                          (i & 2) != 0 ? shadow->areaMax.y : shadow->areaMin.y,
                          (i & 4) != 0 ? shadow->areaMax.z : shadow->areaMin.z};
    Vector3D p;
    double w;
    TransformVector4Double(&p, &w, corner, 1.0, shadow->lightRotation);
    low = Vector3D{std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = Vector3D{std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
  const double width = high.x - low.x;
  const double height = high.y - low.y;
  const double depth = high.z - low.z;
  // A flat box has no volume to map the depth range onto.
  if (width <= 0.0 || height <= 0.0 || depth <= 0.0) return -1;
  Matrix4x4D translation;
  SetIdentityMatrixDouble(&translation);
  // Centres x and y on the origin and moves the nearest point to depth 0. An x range of -10 to 30
  // is shifted by -10 to run from -20 to 20.
  translation.m[3][0] = -(low.x + high.x) * 0.5;
  translation.m[3][1] = -(low.y + high.y) * 0.5;
  translation.m[3][2] = -low.z;
  shadow->lightView = Multiply(shadow->lightRotation, translation);
  SetIdentityMatrixDouble(&shadow->lightProjection);
  // Scales x and y to -1 to 1 and depth to 0 to 1: the range -20 to 20 is multiplied by 2/40, and
  // a depth of 20 by 1/20.
  shadow->lightProjection.m[0][0] = 2.0 / width;
  shadow->lightProjection.m[1][1] = 2.0 / height;
  shadow->lightProjection.m[2][2] = 1.0 / depth;
  shadow->lightViewProjection = Multiply(shadow->lightView, shadow->lightProjection);
  return 0;
}

// ---- Handle types and reset ------------------------------------------------------------------------

int Graphics_RegisterHandleTypes() {
  if (Graphics_RegisterGraphHandleType() < 0) return -1;
  if (Handle_RegisterType(HandleType_Shader, sizeof(ShaderHandleData), kMaxShaderHandles, ShaderHandleInit,
                          ShaderHandleTerminate, nullptr, "Shader") < 0 ||
      Handle_RegisterType(HandleType_ShadowMap, sizeof(ShadowMapHandleData), 8192, ShadowMapHandleInit,
                          ShadowMapHandleTerminate, nullptr, "ShadowMap") < 0 ||
      Handle_RegisterType(HandleType_VertexBuffer, sizeof(BufferHandleData), 16384, nullptr, BufferHandleTerminate,
                          nullptr, "VertexBuffer") < 0 ||
      Handle_RegisterType(HandleType_IndexBuffer, sizeof(BufferHandleData), 16384, nullptr, BufferHandleTerminate,
                          nullptr, "IndexBuffer") < 0 ||
      Handle_RegisterType(HandleType_ShaderConstantBuffer, sizeof(ConstantBufferHandleData), 32768,
                          ConstantBufferHandleInit, ConstantBufferHandleTerminate, nullptr,
                          "ShaderConstantBuffer") < 0) {
    // Undoes a partial registration; types that were not reached are skipped there by their
    // Initialized flag.
    Graphics_TerminateHandleTypes();
    return -1;
  }
  return 0;
}

int Graphics_TerminateHandleTypes() {
  // Raised only while the handle types are being torn down, so code run by the terminate callbacks
  // can tell a shut-down from a single deletion.
  GraphicsSystemFlags.shuttingDown = 1;
  for (int type :
       {HandleType_Graph, HandleType_ShadowMap, HandleType_Shader, HandleType_VertexBuffer, HandleType_IndexBuffer,
        HandleType_ShaderConstantBuffer}) {
    if (HandleManagerArray[type].Initialized != 0) Handle_TerminateType(type);
  }
  GraphicsSystemFlags.shuttingDown = 0;
  // Lights are not in the handle manager's tables, so their records are freed here by hand. The
  // default light goes too, unlike in DeleteAllLights.
  for (int i = 0; i < kMaxLights; ++i) {
    if (LightState.lights[i] != nullptr) DXFREE(LightState.lights[i]);
    LightState.lights[i] = nullptr;
  }
  LightState.count = 0;
  LightState.usedBound = 0;
  LightState.defaultLight = -1;
  Graphics_FreeWorkBuffers();
  return 0;
}

void Graphics_ResetForTests() {
  // The start-up brings the font system up with the graphics, so it goes
  // here too, first, as on a shut-down. Left marked started, it would
  // refuse the next start-up, and that start would make no font at all
  // once the handle tables were reset. A system never started keeps the
  // default font settings a test made before its start.
  if (DefaultFontState.started != 0) Font_ResetForTests();
  // Runs while the back end and the state records are still in place, because the terminate
  // callbacks release device objects and clear entries in the draw state and shader selection.
  Graphics_TerminateHandleTypes();
  Graphics_ReleaseSoftwareScreens();
  Graphics_FreeDrawScratch();
  Graphics_ResetStartupForTests();
  Graphics_InstallBackend(nullptr);
  Graphics_ResetSystemStateForTests();
  GraphicsDrawState = GraphicsDrawStateRecord{};
  GraphicsCamera = CameraRecord{};
  ShaderSelection = ShaderSelectionRecord{};
  GraphCreateSettings = GraphCreateSettingsRecord{};
  BaseImage_ResetLoadDefaultsForTests();
  GraphicsScreenSettings = GraphicsScreenSettingsRecord{};
  GraphicsSetupState = GraphicsSetupStateRecord{};
  SoftwareDrawTargets = SoftwareDrawTargetsRecord{};
  Mask_ResetForTests();
  Graphics_DeviceMask_ResetForTests();
  Graphics_ResetTargetAccessForTests();
  // Overwrites the slot table, pointers included. That loses nothing, as
  // Graphics_TerminateHandleTypes has already freed the records.
  LightState = LightStateRecord{};
  MemImg_ResetRenderState();
  Graphics_D3D11_ResetForTests();
  Graphics_D3D9_ResetForTests();
  FilterShaders_Reset();
  GraphicsUseGdiFlag = 0;
  GraphicsBackendChoice = GraphicsBackendChoiceRecord{};
}

}  // namespace GameLib
