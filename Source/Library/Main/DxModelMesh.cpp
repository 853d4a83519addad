// Mesh drawing of models on both Direct3D back ends.
#include "DxModelMesh.h"

#include <cmath>
#include <cstring>

#include "DxGraphics.h"
#include "DxGraphicsDispatch.h"
#include "DxGraphicsSystem.h"
#include "DxMask.h"
#include "DxModelD3D11.h"
#include "DxModelD3D9.h"
#include "DxModelVertexBuffer.h"
#include "Windows/DxGraphicsD3D11.h"
#include "Windows/DxGraphicsD3D11Calls.h"
#include "Windows/DxGraphicsD3D11StateCache.h"
#include "Windows/DxGraphicsD3D9Calls.h"
#include "Windows/DxGraphicsD3D9Draw.h"
#include "Windows/DxGraphicsD3D9Shader.h"
#include "Windows/DxGraphicsD3D9StateCache.h"

namespace GameLib {

using namespace standin;

namespace {

// Draws the triangle lists of one model mesh through Direct3D 11 or Direct3D 9, as the selected
// API says. MV1_BeginModelDraw flushes earlier drawing and sets the state shared by the whole
// model, MV1_DrawMesh then sets up a mesh's material and textures and draws its main and outline
// passes, and MV1_EndModelDraw closes the sequence. On Direct3D 9 a list tries the shader route
// first and falls back to the fixed-function route, where vertices are skinned and lit on the
// processor. Matrices exist in a float or a double form, and the double form changes how world and
// view are split.
constexpr int kApiD3D9 = 1;
constexpr int kApiD3D11 = 2;

// Decides which form the frame and bone matrices are read in. FrameMatrix and BoneAsDouble pick or
// cast by it, so the records have to be kept in the form the mode names.
bool DoubleMode() { return GraphicsDrawState.modelMatrixDoublePrecision != 0; }

Matrix4x4F Identity4F() {
  Matrix4x4F m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// A plain byte copy with no transpose: it relies on Matrix4x4F having the same 16 floats in the
// same order as D3DMATRIX.
D3DMATRIX ToD3D(const Matrix4x4F& m) {
  D3DMATRIX out{};
  std::memcpy(&out, &m, sizeof out);
  return out;
}

// The pointer loses its type, so whoever reads it has to ask DoubleMode again, as BoneAsDouble
// does, and the mode must not change in between.
const void* FrameMatrix(const ModelFrameData& frame) {
  return DoubleMode() ? static_cast<const void*>(&frame.localToWorldD) : static_cast<const void*>(&frame.localToWorld);
}

// Found by pointer distance, so the list has to be an element of the base's own array and not a
// copy of one.
int ListIndex(const ModelBaseHandleData& base, const ModelTriangleList& list) {
  return static_cast<int>(&list - base.triangleLists);
}

// Own buffers run parallel to the base's lists: entry i replaces the vertices of list i for this
// model. Null means the list uses the shared buffer.
ModelOwnBuffer* OwnBuffer(const ModelHandleData& model, const ModelTriangleList& list) {
  if (model.ownBuffers == nullptr || model.base == nullptr) return nullptr;
  const int i = ListIndex(*model.base, list);
  return i >= 0 && i < model.base->triangleListCount ? &model.ownBuffers[i] : nullptr;
}

// The entry of a frame bone-list matrix among a copy's matrices; -1 when
// the bone list does not point into the model's bone records.
int BoneRecordIndex(const ModelHandleData& model, const void* record) {
  // The byte distance has to be a whole number of records: with 48-byte records, 144 gives entry
  // 3, while 100 gives -1. There is no upper limit here; GatherCopyMatrices tests the result
  // against the matrices per copy.
  if (model.boneRecords == nullptr || model.boneRecordSize <= 0 || record == nullptr) return -1;
  const std::ptrdiff_t bytes =
      static_cast<const std::uint8_t*>(record) - static_cast<const std::uint8_t*>(model.boneRecords);
  if (bytes < 0 || bytes % model.boneRecordSize != 0) return -1;
  return static_cast<int>(bytes / model.boneRecordSize);
}

// The matrices of `n` queued copies starting at copy `first`, one per bone
// of the list (one for a rigid list), in copy order; false when the copy
// block cannot give them.
bool GatherCopyMatrices(const ModelMeshData& mesh, const ModelTriangleList& list, int first, int n, Matrix3x4F* out) {
  const ModelFrameData& frame = *mesh.frame;
  const ModelHandleData& model = *frame.model;
  const ModelBaseHandleData& base = *model.base;
  const auto* block = static_cast<const Matrix3x4F*>(model.queuedCopyMatrices);
  const int per = base.matricesPerCopy;
  // Without a block or a count per copy there is no place to read from, so the caller stops
  // drawing.
  if (block == nullptr || per <= 0) return false;
  const bool rigid = list.kind == ModelTriangleList_Rigid;
  const int bones = rigid ? 1 : list.boneCount;
  // Within each copy the frame matrices begin at firstFrameMatrix, one per frame. With
  // firstFrameMatrix 6, the frame at index 2 reads entry 8.
  const int frameEntry = static_cast<int>(&frame - model.frames) + base.firstFrameMatrix;
  for (int c = 0; c < n; ++c) {
    // Copies lie one after another, `per` matrices each: with 10 per copy and first 2, the copy at
    // c = 1 starts at matrix 30.
    const Matrix3x4F* copy = block + static_cast<std::ptrdiff_t>(first + c) * per;
    for (int b = 0; b < bones; ++b) {
      int entry = frameEntry;
      if (!rigid) {
        const int listed = frame.baseFrame != nullptr ? frame.baseFrame->boneListCount : 0;
        const int slot = list.boneTable[b];
        // The list's bone table gives a slot in the frame's bone list, and the record found there
        // gives the entry. Each hop is range-checked, and a failed one becomes -1 for the test
        // below.
        entry =
            frame.boneList != nullptr && slot >= 0 && slot < listed ? BoneRecordIndex(model, frame.boneList[slot]) : -1;
      }
      // One missing matrix fails the whole batch, unlike ListMatrices, which puts an identity in
      // its place. `out` may be partly filled by then and must not be used.
      if (entry < 0 || entry >= per) return false;
      out[c * bones + b] = copy[entry];
    }
  }
  return true;
}

}  // namespace

// The hook is optional; when none is set, drawing counts as not going into a shadow map.
bool MV1_DrawingIntoShadowMap() {
  return MV1_MeshDraw.drawingIntoShadowMap != nullptr && MV1_MeshDraw.drawingIntoShadowMap() != 0;
}

bool MV1_ShadowMapFlag() {
  // With float matrices the answer is false even when a shadow map is set, because the flag only
  // matters for whether double matrices are taken into view space.
  if (!DoubleMode()) return false;
  for (int slot : GraphicsDrawState.shadowMapSlots)
    if (slot != 0) return true;
  return false;
}

void MV1_ResetMeshDrawForTests() { MV1_MeshDraw = ModelMeshDrawState{}; }

float MV1_OutlineWidth(const ModelFrameData& frame, const ModelMaterialData& material) {
  Vector3D position{};
  if (DoubleMode()) {
    // The translation sits in the fourth column of the 3x4 matrix, whereas the view below is read
    // down its first column to get the camera's sideways axis in world space.
    position = {frame.localToWorldD.m[0][3], frame.localToWorldD.m[1][3], frame.localToWorldD.m[2][3]};
  } else {
    position = {frame.localToWorld.m[0][3], frame.localToWorld.m[1][3], frame.localToWorld.m[2][3]};
  }
  // Moved by the width along the view's first axis: how many dots the
  // width spans on screen at the frame's position.
  const Matrix4x4D& view = GraphicsDrawState.view;
  const double width = material.outlineWidth;
  const Vector3D moved{position.x + view.m[0][0] * width, position.y + view.m[1][0] * width,
                       position.z + view.m[2][0] * width};
  const double d = std::fabs(ProjectWorldToScreen(moved).x - ProjectWorldToScreen(position).x);
  // A minimum that is practically zero is replaced by 1.125 dots, so an outline does not thin out
  // to nothing in the distance.
  const double least = material.outlineMinDots < 1e-7f ? 1.125 : material.outlineMinDots;
  // The width is scaled up until it spans the minimum: a width of 0.5 that covers 0.25 dots, with
  // the default 1.125, becomes 0.5 * 4.5 = 2.25. Below 1e-8 dots a fixed factor is used in place
  // of a division by almost zero.
  if (least > d) return static_cast<float>(width * (d < 1e-8 ? 1e7 : least / d));
  return material.outlineWidth;
}

namespace {

// Whether the outline pass of a mesh runs (its material and the model allow
// it); the widths are tested apart.
bool OutlineAllowed(const ModelMeshData& mesh) {
  const ModelHandleData& model = *mesh.frame->model;
  // The model has two separate switches for turning outlines off, one for the built-in shaders and
  // one for user shaders; only the one for the shaders now in use counts.
  const bool allowed = MV1_MeshDraw.userShaders == 0 ? model.outlineOffBuiltin == 0 : model.outlineOffUser == 0;
  const int type = mesh.material->base != nullptr ? mesh.material->base->type : 0;
  return allowed && (type == 1 || type == 2) && !MV1_DrawingIntoShadowMap();
}

// Either value is enough on its own; both have to be practically zero for the outline pass to be
// skipped.
bool OutlineHasWidth(const ModelMaterialData& material) {
  return material.outlineWidth > 1e-6f || material.outlineMinDots > 1e-6f;
}

// ---- Direct3D 11 -------------------------------------------------------------------------------------

void RestoreViewD3D11(bool shadowFlag) {
  // Needed only after draws whose matrices already carried the view. In the other cases the view
  // was left in place, so there is nothing to put back.
  if (DoubleMode() && !shadowFlag) Graphics_D3D11_StateCache_SetViewTransform(GraphicsDrawState.viewF);
}

void DrawIndexedD3D11(int indexCount, int startIndex, int baseVertex) {
  // State set through the cache has to reach the device before the draw, so callers set everything
  // first and call this last.
  Graphics_D3D11_StateCache_ApplyPending();
  D3D11Ctx_DrawIndexed(static_cast<UINT>(indexCount), static_cast<UINT>(startIndex), baseVertex);
  ++MV1_MeshDraw.drawCalls;
  ++GraphicsSystemFlags.frameDrawCalls;
}

void DrawQueuedCopiesD3D11(const ModelMeshData& mesh, const ModelTriangleList& list, int indexCount, int startIndex,
                           int baseVertex) {
  const ModelHandleData& model = *mesh.frame->model;
  // Copies are drawn in batches of at most `per`: 30 copies at 13 per draw go out as 13, 13 and 4.
  // `per` has to be at least 1 for the loop to advance, and `per` times the bones has to fit the
  // 54 matrices below.
  const int per = MV1_CopiesPerDraw(*model.base, list);
  const int bones = list.kind == ModelTriangleList_Rigid ? 1 : list.boneCount;
  float* constants = Graphics_D3D11_SharedConstants(kD3D11CbVertexExtra);
  if (constants == nullptr || bones <= 0) return;
  Matrix3x4F matrices[54];
  for (int done = 0; done < model.queuedCopyCount;) {
    const int n = per < model.queuedCopyCount - done ? per : model.queuedCopyCount - done;
    // A batch that cannot be gathered ends the drawing of the list; batches sent before it stay
    // drawn.
    if (!GatherCopyMatrices(mesh, list, done, n, matrices)) return;
    std::memcpy(constants, matrices, sizeof(Matrix3x4F) * static_cast<std::size_t>(n * bones));
    // The matrices were written to the processor's copy of the constants, so the buffer has to be
    // marked changed before the draw applies pending state. Otherwise the batch could be drawn
    // with the previous copies' matrices.
    D3D11ConstantBuffers.shared[kD3D11CbVertexExtra]->dirty = 1;
    // The draw covers n times the list's indices, so the index buffer has to hold the list
    // repeated once per copy, each repeat following the last.
    DrawIndexedD3D11(n * indexCount, startIndex, baseVertex);
    done += n;
  }
}

void DrawListD3D11(ModelMeshData& mesh, ModelTriangleList& list, bool outline, bool shadowFlag) {
  const ModelFrameData& frame = *mesh.frame;
  const ModelHandleData& model = *frame.model;
  const ModelBaseHandleData& base = *model.base;
  if (list.kind < 0 || list.kind > ModelTriangleList_Free) return;
  const bool queued = base.queuedCopies != 0;
  // A queued rigid list goes through the four-bone shader: several copies share one draw, so each
  // vertex has to pick its copy's matrix from the constants instead of using a single world
  // matrix.
  const int shaderKind = list.kind == ModelTriangleList_Rigid && queued ? ModelTriangleList_FourBone : list.kind;
  if (MV1_D3D11_ShaderSetup(mesh, shaderKind, outline ? 1 : 0) == 0) return;
  // A list whose buffers were never made (or failed) has nothing to draw.
  if (list.shared == nullptr || list.shared->d3d11.vertexBuffer == nullptr || list.shared->d3d11.indexBuffer == nullptr)
    return;
  ModelOwnBuffer* own = OwnBuffer(model, list);
  // Free lists pass over the own vertex buffer: their vertices are skinned into the shared one,
  // and the own record only supplies source positions.
  auto* ownBuffer =
      own != nullptr && list.kind != ModelTriangleList_Free ? static_cast<ID3D11Buffer*>(own->vertexBuffer) : nullptr;
  Graphics_D3D11_StateCache_SetIndexBuffer(list.shared->d3d11.indexBuffer, DXGI_FORMAT_R16_UINT);
  Graphics_D3D11_StateCache_SetVertexBuffer(ownBuffer != nullptr ? ownBuffer : list.shared->d3d11.vertexBuffer,
                                            static_cast<UINT>(list.shared->stride));
  const int indexCount = outline ? list.outlineIndexCount : list.indexCount;
  const int startIndex = outline ? list.outlineStartIndex : list.startIndex;
  // An own buffer holds just this list's vertices, starting at 0, while the shared buffer may hold
  // other lists before it, so only the shared one needs the offset.
  const int baseVertex = ownBuffer != nullptr ? 0 : list.baseVertex;
  switch (list.kind) {
    case ModelTriangleList_Rigid:
    case ModelTriangleList_FourBone:
    case ModelTriangleList_EightBone:
      // Copy matrices are used as they were queued, so neither the frame's matrices nor the view
      // are touched, and no view has to be restored.
      if (queued) {
        DrawQueuedCopiesD3D11(mesh, list, indexCount, startIndex, baseVertex);
        return;
      }
      if (list.kind == ModelTriangleList_Rigid)
        MV1_D3D11_SetFrameWorldMatrix(frame, shadowFlag);
      else
        MV1_D3D11_SetBoneMatrices(frame, list, shadowFlag);
      DrawIndexedD3D11(indexCount, startIndex, baseVertex);
      RestoreViewD3D11(shadowFlag);
      return;
    default: {
      // Skinned on the processor into the shared buffer: vertices are in
      // world space already.
      Graphics_D3D11_StateCache_SetWorldTransform(Identity4F());
      // Skinning runs once per mesh draw: the main pass sets the mark and the outline pass reuses
      // the vertices. On failure the mark stays 0 and this list is not drawn in this pass.
      if (list.freeSkinDone == 0) {
        const auto* positions = own != nullptr ? static_cast<const float*>(own->systemBuffer) : nullptr;
        if (MV1_D3D11_SkinFreeVertices(frame, list, positions, nullptr) < 0) return;
        list.freeSkinDone = 1;
      }
      DrawIndexedD3D11(indexCount, startIndex, list.baseVertex);
      return;
    }
  }
}

// A negative `which` draws every list and any other value only the list with that index; an index
// past the end matches none. A material set-up that gives 0 ends the call without an error.
int DrawMeshD3D11(ModelMeshData& mesh, int which) {
  const ModelHandleData& model = *mesh.frame->model;
  const ModelBaseMesh& baseMesh = *mesh.baseMesh;
  const bool shadowFlag = MV1_ShadowMapFlag();
  Graphics_D3D11_StateCache_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  if (MV1_D3D11_SetupMeshMaterial(mesh) == 0) return 0;
  MV1_D3D11_SetupMeshTextures(mesh);
  // The pose may have changed since the last draw, so skinned vertices from an earlier call must
  // not be taken as current.
  for (int i = 0; i < baseMesh.triangleListCount; ++i) baseMesh.triangleLists[i].freeSkinDone = 0;
  // Turning the main pass off does not end the call; the outline is still drawn if it is allowed.
  if (model.mainPassOff == 0)
    for (int i = 0; i < baseMesh.triangleListCount; ++i)
      if (which < 0 || which == i) DrawListD3D11(mesh, baseMesh.triangleLists[i], false, shadowFlag);
  if (!OutlineAllowed(mesh) || !OutlineHasWidth(*mesh.material)) return 0;
  MV1_D3D11_SetupOutlineMaterial(mesh, MV1_OutlineWidth(*mesh.frame, *mesh.material));
  // The outline binds the white no-texture view to slot 0 in place of what the mesh's texture
  // set-up bound there, so the surface texture does not tint the outline.
  ID3D11ShaderResourceView* white = MV1_D3D11_GetNoTextureView();
  Graphics_D3D11_StateCache_SetPSTextures(0, 1, &white);
  for (int i = 0; i < baseMesh.triangleListCount; ++i)
    if ((which < 0 || which == i) && baseMesh.triangleLists[i].outlineIndexCount > 0)
      DrawListD3D11(mesh, baseMesh.triangleLists[i], true, shadowFlag);
  return 0;
}

// ---- Direct3D 9 ----------------------------------------------------------------------------------------

constexpr DWORD kFixedFunctionFVF = 0xD2;
// Indexed by what MV1_D3D9_LitVertexSets returns, which therefore has to stay within 0 to 6. Each
// entry has to describe the same layout as the stride from MV1_D3D9_LitVertexStride.
constexpr DWORD kTexCoordFVF[7] = {0x000A0200, 0x002A0300, 0x00AA0400, 0x02AA0500, 0x0AAA0600, 0x2AAA0700, 0xAAAA0800};
// Matches the 16-byte outline vertex written in DrawOutlineFixedRouteD3D9: a 12-byte position
// followed by a 4-byte colour.
constexpr DWORD kOutlineFVF = 0x42;
// The first constant register of the bone matrices. Each takes three registers, so 54 of them fill
// 94 to 255, the end of a 256-register constant file; this is why bone counts are capped at 54.
constexpr int kBoneRegister = 94;

void RestoreViewD3D9(bool shadowFlag) {
  if (DoubleMode() && !shadowFlag) Graphics_D3D9_StateCache_SetViewTransform(ToD3D(GraphicsDrawState.viewF));
}

void WriteMatrixConstants(const Matrix3x4F* matrices, int count) {
  // One register per matrix row, so two matrices write six. The cast needs Matrix3x4F to be twelve
  // floats with no padding.
  MV1_D3D9_SeamWriteMatrixConst(kBoneRegister, reinterpret_cast<const float(*)[4]>(matrices), count * 3);
}

Matrix3x4F DeviceMatrixD3D9(const void* matrix, bool shadowFlag) {
  // The same rule as the other back end: a double matrix is taken into
  // view space first unless a shadow map is set.
  return MV1_D3D11_DeviceMatrix(matrix, shadowFlag);
}

// The matrices of one list drawn once (not queued): the frame's for a rigid
// list, the bones of its table for a skinned one.
int ListMatrices(const ModelFrameData& frame, const ModelTriangleList& list, bool shadowFlag, Matrix3x4F* out) {
  if (list.kind == ModelTriangleList_Rigid) {
    out[0] = DeviceMatrixD3D9(FrameMatrix(frame), shadowFlag);
    return 1;
  }
  // Capped at the size of the caller's array, which is also what the constant registers can hold.
  const int bones = list.boneCount < 0 ? 0 : list.boneCount > 54 ? 54 : list.boneCount;
  const int listed = frame.baseFrame != nullptr ? frame.baseFrame->boneListCount : 0;
  for (int b = 0; b < bones; ++b) {
    const int slot = list.boneTable[b];
    if (frame.boneList != nullptr && slot >= 0 && slot < listed && frame.boneList[slot] != nullptr) {
      out[b] = DeviceMatrixD3D9(frame.boneList[slot], shadowFlag);
    } else {
      // A bone that cannot be found gets the identity, so the bones after it keep their places and
      // the shader does not read a matrix left by an earlier list.
      out[b] = Matrix3x4F{};
      out[b].m[0][0] = out[b].m[1][1] = out[b].m[2][2] = 1.0f;
    }
  }
  return bones;
}

// Vertex-shader index and variant steps of a list's skinning.
int SkinStep(const ModelBaseHandleData& base, const ModelTriangleList& list) {
  if (list.kind == ModelTriangleList_FourBone || (list.kind == ModelTriangleList_Rigid && base.queuedCopies != 0))
    return 1;
  return list.kind == ModelTriangleList_EightBone ? 2 : 0;
}

// The model shaders a list asks for: the four selection values, and for
// each stage whether the values can name a shader at all (the lighting part
// names none for lights the shaders cannot combine).
struct ModelShaderChoice {
  // An index of -1 tells the selection to leave that stage alone, because a user shader is already
  // bound there.
  int vertexIndex, vertexVariant, pixelIndex, pixelVariant;
  // The outline pass fills in only the four values above and relies on these defaults.
  bool vertexNamed = true, pixelNamed = true;
};

// When models are to use the user's shaders, each user shader that is set
// (a handle above 0) is bound here in place of the model's own, and its
// index turns to -1 so the selection binds only the model shader still
// wanted.
// False when the list must take the fixed-function route: a user handle
// gives no shader, a stage left to the model has no nameable shader, or the
// selection fails.
bool SelectShadersD3D9(ModelShaderChoice c) {
  const bool user = MV1_MeshDraw.userShaders != 0;
  const D3D9DrawSeamsRecord& seams = D3D9DrawSeams;
  if (user && ShaderSelection.vertexShader > 0) {
    IDirect3DVertexShader9* shader =
        seams.userVertexShader != nullptr ? seams.userVertexShader(ShaderSelection.vertexShader) : nullptr;
    // Returning here can leave one stage bound and the other not. That is harmless to the fallback
    // because both fixed-function routes unbind the shaders before they draw.
    if (shader == nullptr || Graphics_D3D9_StateCache_SetVertexShader(shader, 0) != 0) return false;
    c.vertexIndex = -1;
  } else if (!c.vertexNamed) {
    return false;
  }
  if (user && ShaderSelection.pixelShader > 0) {
    IDirect3DPixelShader9* shader =
        seams.userPixelShader != nullptr ? seams.userPixelShader(ShaderSelection.pixelShader) : nullptr;
    if (shader == nullptr || Graphics_D3D9_StateCache_SetPixelShader(shader, 0) != 0) return false;
    c.pixelIndex = -1;
  } else if (!c.pixelNamed) {
    return false;
  }
  return Graphics_D3D9_Shader_ModelSelect(c.vertexIndex, c.vertexVariant, c.pixelIndex, c.pixelVariant) != 0;
}

// The shader route of one list: false when it must take the fixed-function
// route instead. The vertex declaration takes the tangent and skinning
// digits of the model's own vertex index, which describe the list's
// vertices whichever shader reads them: the normal map in the main pass
// (none in the outline's) and the list's skinning step.
bool DrawShaderRouteD3D9(const ModelMeshData& mesh, const ModelTriangleList& list, const ModelShaderChoice& choice,
                         int texCoords, bool outline, bool shadowFlag) {
  const ModelFrameData& frame = *mesh.frame;
  const ModelHandleData& model = *frame.model;
  const ModelBaseHandleData& base = *model.base;
  // Selection comes first, so a list that is refused has not yet changed buffers or the vertex
  // declaration.
  if (!SelectShadersD3D9(choice)) return false;
  const ModelBaseMaterial* material = mesh.material->base;
  const int tangent = !outline && material != nullptr && material->hasNormalMap != 0 ? 1 : 0;
  const int skinning = SkinStep(base, list);
  // The table has nine entries for each pair of skinning step and tangent digit. An eight-bone
  // list with a normal map in the main pass, which asks for 2 texture coordinates, takes (2 + 3) *
  // 9 + 2 = 47.
  Graphics_D3D9_StateCache_SetVertexDeclaration(D3D9VertexDeclarations.model[(skinning + 3 * tangent) * 9 + texCoords]);
  ModelOwnBuffer* own = OwnBuffer(model, list);
  auto* ownBuffer = own != nullptr ? static_cast<IDirect3DVertexBuffer9*>(own->vertexBuffer) : nullptr;
  Graphics_D3D9_StateCache_SetVertexBuffer(ownBuffer != nullptr ? ownBuffer : list.shared->d3d9.vertexBuffer,
                                           list.shared->stride);
  Graphics_D3D9_StateCache_SetIndexBuffer(list.shared->d3d9.indexBuffer);
  const int baseVertex = ownBuffer != nullptr ? 0 : list.baseVertex;
  const int indexCount = outline ? list.outlineIndexCount : list.indexCount;
  const int startIndex = outline ? list.outlineStartIndex : list.startIndex;
  Matrix3x4F matrices[54];
  if (base.queuedCopies != 0) {
    const int per = MV1_CopiesPerDraw(base, list);
    const int bones = list.kind == ModelTriangleList_Rigid ? 1 : list.boneCount;
    for (int done = 0; done < model.queuedCopyCount;) {
      const int n = per < model.queuedCopyCount - done ? per : model.queuedCopyCount - done;
      // Leaving the loop still reports the list as drawn. Earlier batches may already be on
      // screen, and the fixed-function route would draw the list once more over them.
      if (bones <= 0 || !GatherCopyMatrices(mesh, list, done, n, matrices)) break;
      WriteMatrixConstants(matrices, n * bones);
      // Vertex and triangle counts grow with the batch: 4 copies of a list with 120 vertices and
      // 300 indices give 480 vertices and 400 triangles.
      D3D9Dev_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, static_cast<UINT>(n * list.vertexCount),
                                   static_cast<UINT>(startIndex), static_cast<UINT>(n * (indexCount / 3)));
      ++MV1_MeshDraw.drawCalls;
      ++GraphicsSystemFlags.frameDrawCalls;
      done += n;
    }
    return true;
  }
  WriteMatrixConstants(matrices, ListMatrices(frame, list, shadowFlag, matrices));
  // These matrices already end in view space, so the view has to be the identity for this draw or
  // it would be applied twice. The real one is put back right after.
  if (DoubleMode() && !shadowFlag) Graphics_D3D9_StateCache_SetViewTransform(ToD3D(Identity4F()));
  D3D9Dev_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, static_cast<UINT>(list.vertexCount),
                               static_cast<UINT>(startIndex), static_cast<UINT>(indexCount / 3));
  ++MV1_MeshDraw.drawCalls;
  ++GraphicsSystemFlags.frameDrawCalls;
  RestoreViewD3D9(shadowFlag);
  return true;
}

// Direct3D 9 runs its fixed-function pipeline only while no shader is set. The declaration is
// dropped too, because the vertex format is given as an FVF code afterwards.
void UnbindShadersD3D9() {
  Graphics_D3D9_StateCache_SetVertexShader(nullptr, 0);
  Graphics_D3D9_StateCache_SetVertexDeclaration(nullptr);
  Graphics_D3D9_StateCache_SetPixelShader(nullptr, 0);
}

// The world transform of the fixed-function route: the frame's for a rigid
// list, the identity (loaded once) for vertices skinned here.
void LoadFixedWorldD3D9(ModelFrameData& frame, const ModelTriangleList& list) {
  if (list.kind == ModelTriangleList_Rigid) {
    // The converted matrix is kept on the frame until worldCacheValid is cleared.
    // DrawFixedRouteD3D9 also hands it to the toon lighting, so this function has to run before
    // that step.
    if (frame.worldCacheValid == 0) {
      ModelMatrix3x4ToMatrix4x4(&frame.worldCache, FrameMatrix(frame));
      frame.worldCacheValid = 1;
    }
    Matrix4x4D world{};
    MatrixFloatToDouble(&world, frame.worldCache);
    Graphics_SetWorldTransformDirect(world);
    // The flag spares repeated loads between skinned lists, so it has to fall whenever another
    // world is set. MV1_BeginModelDraw clears it as well, since it cannot know what was loaded
    // before.
    MV1_MeshDraw.identityWorldLoaded = 0;
  } else if (MV1_MeshDraw.identityWorldLoaded == 0) {
    Matrix4x4D identity{};
    SetIdentityMatrixDouble(&identity);
    Graphics_SetWorldTransformDirect(identity);
    MV1_MeshDraw.identityWorldLoaded = 1;
  }
}

// A bone matrix as doubles (12 values), whichever form it is kept in.
void BoneAsDouble(const void* record, double out[12]) {
  // The values go out row by row, so the translation ends up at 3, 7 and 11.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c)
      out[r * 4 + c] = DoubleMode() ? static_cast<const Matrix3x4D*>(record)->m[r][c]
                                    : static_cast<double>(static_cast<const Matrix3x4F*>(record)->m[r][c]);
}

bool AxisOutOfUnit(const double m[12]) {
  for (int c = 0; c < 3; ++c) {
    // This is the squared length of one column, the image of one axis; the translation is left
    // out. A scale of 1.01 gives 1.0201 and counts as scaled, while 1.0003 gives about 1.0006 and
    // passes as rounding.
    const double sq = m[c] * m[c] + m[4 + c] * m[4 + c] + m[8 + c] * m[8 + c];
    if (sq < 0.999 || sq > 1.001) return true;
  }
  return false;
}

// Positions and normals of the list's lit copy for the fixed-function
// route; true when any matrix used scales an axis (the toon lighting then
// renormalises normals).
bool FillLitPositionsD3D9(const ModelMeshData& mesh, ModelTriangleList& list) {
  // Writes into the copy that MV1_D3D9_BuildLitVertexCopy made, so that call has to succeed first.
  // Rigid vertices stay in the frame's space and the device applies the world; skinned ones are
  // written in world space, to be drawn with the identity world from LoadFixedWorldD3D9.
  const ModelFrameData& frame = *mesh.frame;
  const std::size_t stride = MV1_D3D9_LitVertexStride(list);
  auto* out = static_cast<std::uint8_t*>(list.litVertices);
  const bool shaped = mesh.baseMesh->hasShape != 0 && mesh.deformed != nullptr && list.meshVertexIndex != nullptr;
  const int listed = frame.baseFrame != nullptr ? frame.baseFrame->boneListCount : 0;
  bool scaled = false;
  if (list.kind == ModelTriangleList_Rigid) {
    double world[12];
    BoneAsDouble(FrameMatrix(frame), world);
    scaled = AxisOutOfUnit(world);
    // Rigid positions come from the copy made once, or from the shape.
    if (shaped)
      for (int v = 0; v < list.vertexCount; ++v)
        std::memcpy(out + stride * static_cast<std::size_t>(v), mesh.deformed[list.meshVertexIndex[v]], 12);
    return scaled;
  }
  // Every matrix the list may use counts, whether or not a vertex weighs
  // it: the whole frame bone list for a free list, the list's bone table
  // for four and eight bones.
  const bool free = list.kind == ModelTriangleList_Free;
  const int used = free ? listed : list.boneCount < 0 ? 0 : list.boneCount > 54 ? 54 : list.boneCount;
  // One scaled matrix settles the answer, so the search ends there.
  for (int b = 0; b < used && frame.boneList != nullptr && !scaled; ++b) {
    const int slot = free ? b : list.boneTable[b];
    if (slot < 0 || slot >= listed || frame.boneList[slot] == nullptr) continue;
    double m[12];
    BoneAsDouble(frame.boneList[slot], m);
    scaled = AxisOutOfUnit(m);
  }
  // The number of bone and weight pairs read per vertex: fixed by the kind for four and eight
  // bones, and the list's own count, held within 0 to 8, for a free list.
  const int pairs = list.kind == ModelTriangleList_FourBone    ? 4
                    : list.kind == ModelTriangleList_EightBone ? 8
                                                               : (list.weightsPerVertex < 0   ? 0
                                                                  : list.weightsPerVertex > 8 ? 8
                                                                                              : list.weightsPerVertex);
  for (int v = 0; v < list.vertexCount && list.vertices != nullptr; ++v) {
    const ModelSourceVertex& in = list.vertices[v];
    // The sum starts at zero and not at the identity, so pairs that are skipped add nothing; a
    // vertex with no usable pair ends at the origin.
    double blended[12]{};
    for (int j = 0; j < pairs; ++j) {
      const float weight = in.weights[j];
      if (weight == 0.0f) continue;
      // Four- and eight-bone indices go through the list's bone table;
      // free ones name the frame's bone list directly.
      const int slot = list.kind == ModelTriangleList_Free ? in.bones[j]
                       : in.bones[j] < 54                  ? list.boneTable[in.bones[j]]
                                                           : -1;
      if (frame.boneList == nullptr || slot < 0 || slot >= listed || frame.boneList[slot] == nullptr) continue;
      double m[12];
      BoneAsDouble(frame.boneList[slot], m);
      // A first weight of exactly 1 means a single bone decides the vertex, so its matrix is taken
      // unchanged and the other pairs are not read.
      const bool alone = j == 0 && weight == 1.0f;
      for (int k = 0; k < 12; ++k) blended[k] += m[k] * (alone ? 1.0 : weight);
      if (alone) break;
    }
    // Shape positions are stored per mesh vertex and list vertices refer to them by index. Normals
    // still come from the list's source vertex.
    const float* p = shaped ? mesh.deformed[list.meshVertexIndex[v]] : in.position;
    float position[3], normal[3];
    for (int r = 0; r < 3; ++r) {
      const double* row = blended + r * 4;
      // Only positions take the translation in row[3]. Two bones of weight 0.5 that shift x by 2
      // and 4 without turning blend to a shift of 3, so x = 1 lands at 4.
      position[r] = static_cast<float>(row[0] * p[0] + row[1] * p[1] + row[2] * p[2] + row[3]);
      normal[r] = static_cast<float>(row[0] * in.normal[0] + row[1] * in.normal[1] + row[2] * in.normal[2]);
    }
    std::memcpy(out + stride * static_cast<std::size_t>(v), position, 12);
    std::memcpy(out + stride * static_cast<std::size_t>(v) + 12, normal, 12);
  }
  return scaled;
}

// Carried from list to list within one mesh draw, so the texture set-up is repeated only when the
// route changes between fixed function and shaders.
struct D3D9MeshContext {
  ModelD3D9ShaderIndex index;
  ModelD3D9MaterialState state;
  int specularOn = 0;
  int applied = -1;  // the texture set-up last applied: 0 fixed function, 1 shaders
};

void DrawFixedRouteD3D9(ModelMeshData& mesh, ModelTriangleList& list, D3D9MeshContext& context) {
  ModelHandleData& model = *mesh.frame->model;
  if (context.applied != 0) {
    MV1_D3D9_SetupMeshTextures(model, context.state, mesh, false, context.specularOn != 0);
    context.applied = 0;
  }
  UnbindShadersD3D9();
  LoadFixedWorldD3D9(*mesh.frame, list);
  if (!MV1_D3D9_BuildLitVertexCopy(list)) return;
  // Positions and normals have to be written before the toon lighting, which works on them and
  // needs to know whether the normals may have lost unit length.
  const bool scaled = FillLitPositionsD3D9(mesh, list);
  const int type = mesh.material->base != nullptr ? mesh.material->base->type : 0;
  if (type == 1 || type == 2)
    MV1_D3D9_LightToonVertices(list, scaled, list.kind == ModelTriangleList_Rigid ? &mesh.frame->worldCache : nullptr,
                               type == 2 && mesh.material->sphereMapTexture >= 0);
  // DrawIndexedPrimitiveUP itself clears the device's index buffer and first vertex stream.
  // Clearing them through the cache beforehand keeps the cache in step, so the next list binds its
  // buffers again.
  Graphics_D3D9_StateCache_SetIndexBuffer(nullptr);
  Graphics_D3D9_StateCache_SetVertexBuffer(nullptr, 0);
  Graphics_D3D9_StateCache_SetFVF(kFixedFunctionFVF | kTexCoordFVF[MV1_D3D9_LitVertexSets(list)]);
  D3D9Dev_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(list.vertexCount),
                                 static_cast<UINT>(list.indexCount / 3), list.indices, D3DFMT_INDEX16, list.litVertices,
                                 static_cast<UINT>(MV1_D3D9_LitVertexStride(list)));
  ++MV1_MeshDraw.drawCalls;
  ++GraphicsSystemFlags.frameDrawCalls;
}

void DrawOutlineFixedRouteD3D9(ModelMeshData& mesh, ModelTriangleList& list, D3D9MeshContext& context, float width) {
  ModelHandleData& model = *mesh.frame->model;
  if (context.applied != 0) {
    MV1_D3D9_SetupOutlineTextures(model, context.state, mesh, false);
    context.applied = 0;
  }
  UnbindShadersD3D9();
  LoadFixedWorldD3D9(*mesh.frame, list);
  if (!MV1_D3D9_BuildLitVertexCopy(list) || !MV1_D3D9_BuildOutlinePositions(list)) return;
  const std::size_t stride = MV1_D3D9_LitVertexStride(list);
  const float* colour = mesh.material->outlineColor;
  // Packs the colour as opaque ARGB with fractions cut off: (0.5, 0, 1) becomes 0xFF7F00FF.
  // Components have to lie within 0 to 1, or one channel would spill into the next.
  const std::uint32_t argb = 0xFF000000u | static_cast<std::uint32_t>(colour[0] * 255.0f) << 16 |
                             static_cast<std::uint32_t>(colour[1] * 255.0f) << 8 |
                             static_cast<std::uint32_t>(colour[2] * 255.0f);
  auto* lit = static_cast<const std::uint8_t*>(list.litVertices);
  auto* out = static_cast<std::uint8_t*>(list.outlinePositions);
  for (int v = 0; v < list.vertexCount; ++v) {
    float p[3], n[3];
    std::memcpy(p, lit + stride * static_cast<std::size_t>(v), 12);
    std::memcpy(n, lit + stride * static_cast<std::size_t>(v) + 12, 12);
    // Each vertex moves outwards along its normal, so the shell stands off by `width` where the
    // normal has unit length.
    const float moved[3] = {p[0] + n[0] * width, p[1] + n[1] * width, p[2] + n[2] * width};
    std::memcpy(out + 16 * static_cast<std::size_t>(v), moved, 12);
    std::memcpy(out + 16 * static_cast<std::size_t>(v) + 12, &argb, 4);
  }
  Graphics_D3D9_StateCache_SetIndexBuffer(nullptr);
  Graphics_D3D9_StateCache_SetVertexBuffer(nullptr, 0);
  Graphics_D3D9_StateCache_SetFVF(kOutlineFVF);
  D3D9Dev_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(list.vertexCount),
                                 static_cast<UINT>(list.outlineIndexCount / 3), list.outlineIndices, D3DFMT_INDEX16,
                                 list.outlinePositions, 16);
  ++MV1_MeshDraw.drawCalls;
  ++GraphicsSystemFlags.frameDrawCalls;
}

// Free lists are refused because on this back end they are skinned on the processor. The tests on
// the shared buffers also let DrawShaderRouteD3D9 use list.shared without checking it.
bool ShaderRouteOpen(const ModelTriangleList& list) {
  return GraphicsSystemFlags.shadersAvailable != 0 && list.kind != ModelTriangleList_Free && list.shared != nullptr &&
         list.shared->d3d9.vertexBuffer != nullptr && list.shared->d3d9.indexBuffer != nullptr;
}

int DrawMeshD3D9(ModelMeshData& mesh, int which) {
  ModelHandleData& model = *mesh.frame->model;
  const ModelBaseHandleData& base = *model.base;
  const ModelBaseMesh& baseMesh = *mesh.baseMesh;
  const bool shadowFlag = MV1_ShadowMapFlag();
  const bool intoShadowMap = MV1_DrawingIntoShadowMap();
  D3D9MeshContext context;
  // The material set-up works on a copy of the shared index record, so what one mesh changes does
  // not carry over to the next.
  context.index = {D3D9ModelShaderIndex.vertexIndex, D3D9ModelShaderIndex.pixelIndex,
                   D3D9ModelShaderIndex.vertexVariant, D3D9ModelShaderIndex.pixelVariant};
  if (MV1_D3D9_SetupMeshMaterial(context.index, context.state, mesh, intoShadowMap, &context.specularOn) == 0) return 0;
  if (model.mainPassOff == 0) {
    for (int i = 0; i < baseMesh.triangleListCount; ++i) {
      if (which >= 0 && which != i) continue;
      ModelTriangleList& list = baseMesh.triangleLists[i];
      if (list.kind < 0 || list.kind > ModelTriangleList_Free) continue;
      bool drawn = false;
      if (ShaderRouteOpen(list)) {
        if (context.applied != 1) {
          MV1_D3D9_SetupMeshTextures(model, context.state, mesh, true, context.specularOn != 0);
          context.applied = 1;
        }
        const int step = SkinStep(base, list);
        // The skinning step moves the choice to a shader of the same material built for that
        // skinning: an eight-bone list, step 2, adds 640 to the index and 16 to the variant.
        ModelShaderChoice choice{context.index.vertexShader + step * 320, context.index.vertexVariant + step * 8,
                                 context.index.pixelShader, context.index.pixelVariant};
        // The sign is tested on the shared record because the sums above would hide it: -1 plus
        // 320 is 319, which looks like a valid index.
        choice.vertexNamed = D3D9ModelShaderIndex.vertexIndex >= 0;
        choice.pixelNamed = D3D9ModelShaderIndex.pixelIndex >= 0;
        drawn = DrawShaderRouteD3D9(mesh, list, choice, 2, false, shadowFlag);
      }
      if (!drawn) DrawFixedRouteD3D9(mesh, list, context);
    }
  }
  if (!OutlineAllowed(mesh)) return 0;
  if (OutlineHasWidth(*mesh.material)) {
    const float width = MV1_OutlineWidth(*mesh.frame, *mesh.material);
    const int fog = GraphicsDrawState.fogEnable != 0 ? GraphicsDrawState.fogMode : 0;
    // Picks the outline shader by fog mode: no fog gives 192 * 40 = 7680 and mode 3 gives 7800, to
    // which an eight-bone list adds 640.
    const int outlineIndex = (192 + fog) * 40;
    MV1_D3D9_SetupOutlineMaterial(context.state, mesh, width);
    // The outline uses another texture set-up, so whatever the main pass applied is forgotten and
    // the first outline list sets its own.
    context.applied = -1;
    for (int i = 0; i < baseMesh.triangleListCount; ++i) {
      if (which >= 0 && which != i) continue;
      ModelTriangleList& list = baseMesh.triangleLists[i];
      if (list.kind < 0 || list.kind > ModelTriangleList_Free || list.outlineIndexCount <= 0) continue;
      bool drawn = false;
      if (ShaderRouteOpen(list)) {
        if (context.applied != 1) {
          MV1_D3D9_SetupOutlineTextures(model, context.state, mesh, true);
          context.applied = 1;
        }
        drawn =
            DrawShaderRouteD3D9(mesh, list, {outlineIndex + SkinStep(base, list) * 320, 0, 0, 0}, 1, true, shadowFlag);
      }
      if (!drawn) DrawOutlineFixedRouteD3D9(mesh, list, context, width);
    }
  }
  // Lighting follows the light state again after the outline step, also when the outline had no
  // width to draw.
  Graphics_D3D9_StateCache_SetLighting(LightState.lightingOff == 0 ? 1 : 0);
  return 0;
}

// Marks the 2-D draw preparation stale: the model changed samplers, blend
// and shaders behind its back.
void InvalidateTwoDimensionalPreparation(int api) {
  if (api == kApiD3D11) {
    // No real draw mode is meant to match -1, so the next 2-D draw prepares its state in full
    // instead of trusting what was remembered.
    D3D11StateCache.drawMode = -1;
    D3D11StateCache.drawStateChanged = 1;
    D3D11Batch.texture = nullptr;
    D3D11Batch.blendTexture = nullptr;
    D3D11Batch.drawSettingsChanged = 1;
    D3D11Batch.textureChanged = 1;
    D3D11Batch.blendSetupPending = 1;
  } else {
    D3D9DrawSetting.texture = nullptr;
    D3D9DrawSetting.blendTexture = nullptr;
    D3D9DrawSetting.setupMade = 0;
    D3D9DrawInputs.drawSettingsChanged = 1;
  }
}

void ModelWideDepthAndFill(const ModelHandleData& model, int api) {
  if (api == kApiD3D11) {
    Graphics_D3D11_StateCache_SetDepthEnable(model.depthTest);
    Graphics_D3D11_StateCache_SetDepthWrite(model.depthWrite);
    Graphics_D3D11_StateCache_SetDepthFunc(model.depthFunc);
    Graphics_D3D11_StateCache_SetDepthBias(model.depthBias);
    Graphics_ApplyFogEnable();
    for (int slot = 0; slot < 3; ++slot) Graphics_D3D11_StateCache_SetAnisotropy(model.maxAnisotropy, slot);
    // Both APIs number solid fill 3 and wireframe 2, which is why the same values serve the two
    // branches.
    Graphics_D3D11_StateCache_SetFillMode(model.wireFrame == 0 ? 3 : 2);
  } else {
    Graphics_D3D9_StateCache_SetDepthEnable(model.depthTest);
    Graphics_D3D9_StateCache_SetDepthWrite(model.depthWrite);
    Graphics_D3D9_StateCache_SetDepthFunc(model.depthFunc);
    Graphics_D3D9_StateCache_SetDepthBias(model.depthBias);
    Graphics_D3D9_StateCache_SetShadeMode(D3DSHADE_GOURAUD);
    Graphics_ApplyFogEnable();
    for (int slot = 0; slot < 3; ++slot) Graphics_D3D9_StateCache_SetAnisotropy(model.maxAnisotropy, slot);
    Graphics_D3D9_StateCache_SetFillMode(model.wireFrame == 0 ? 3 : 2);
  }
}

}  // namespace

int MV1_BeginModelDraw(ModelHandleData* model) {
  const int api = GraphicsApiSelector;
  // An API with no model drawing and a null model both return 0, just as a normal start does, so
  // the result does not tell them apart.
  if ((api != kApiD3D9 && api != kApiD3D11) || model == nullptr) return 0;
  if (api == kApiD3D9) {
    const bool user = MV1_MeshDraw.userShaders != 0 && GraphicsSystemFlags.shadersAvailable != 0;
    Graphics_D3D9_ShaderConst_SetLayers(&D3D9ShaderConstants, user ? 13u : 5u);
    // The mask covers the draw region for the whole model; the front end
    // closes the bracket later.
    if (MaskScreenState.enabled != 0 && MaskScreenState.applyPending == 0) {
      // The pending flag marks the bracket as open, so beginning further models before it is
      // closed does not open it again.
      Mask_BeginPrimitive(GraphicsDrawState.drawRegion);
      MaskScreenState.applyPending = 1;
    }
  }
  // Vertices and model draws still waiting were meant for the old state, so they have to go out
  // before anything below changes it.
  Graphics_FlushVertices();
  if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
  Graphics_ApplyLightHandles();
  MV1_MeshDraw.identityWorldLoaded = 0;
  // A scene is opened only if none is open, and it is recorded only on success, so after a failure
  // the next model tries again.
  if (api == kApiD3D9 && D3D9StateCache.inScene == 0 && D3D9Dev_BeginScene() == D3D_OK) D3D9StateCache.inScene = 1;
  ModelWideDepthAndFill(*model, api);
  if (GraphicsDrawState.state3DApplied == 0) Graphics_Begin3DDraw(0);
  // Marked as not loaded, so the front end's next draw puts its own
  // matrices and 3-D state back.
  GraphicsDrawState.state3DApplied = 0;
  GraphicsDrawState.worldApplied = 0;
  InvalidateTwoDimensionalPreparation(api);
  if (api == kApiD3D11) {
    Graphics_D3D11_StateCache_SetMulAlphaColor(model->alphaMultiply);
  } else {
    const float values[4] = {model->alphaMultiply != 0 ? 1.0f : 0.0f, GraphicsDrawState.colorOffsetF[0],
                             GraphicsDrawState.colorOffsetF[1], GraphicsDrawState.colorOffsetF[2]};
    Graphics_D3D9_ShaderConst_Write(&D3D9ShaderConstants, 3, 0, 22, values, 1, 1);
  }
  return 0;
}

// Returns -1 when a part the drawing needs is missing. A 0 does not prove that anything was drawn:
// it also comes back without a device or with another API. The material's base may be null, and
// the code that reads it tests for that.
int MV1_DrawMesh(ModelMeshData* mesh, int triangleList) {
  if (mesh == nullptr || mesh->frame == nullptr || mesh->frame->model == nullptr ||
      mesh->frame->model->base == nullptr || mesh->baseMesh == nullptr || mesh->material == nullptr)
    return -1;
  if (Graphics_HasDevice() == 0) return 0;
  switch (GraphicsApiSelector) {
    case kApiD3D11: return DrawMeshD3D11(*mesh, triangleList);
    case kApiD3D9: return DrawMeshD3D9(*mesh, triangleList);
    default: return 0;
  }
}

int MV1_EndModelDraw() {
  // Mesh draws leave a frame's world or the identity in the Direct3D 11 cache, so the library's
  // own world transform is put back. Direct3D 9 needs nothing here, since MV1_BeginModelDraw
  // marked the world as not applied.
  if (GraphicsApiSelector == kApiD3D11) Graphics_D3D11_StateCache_SetWorldTransform(GraphicsDrawState.worldF);
  return 0;
}

}  // namespace GameLib
