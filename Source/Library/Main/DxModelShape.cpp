// Shape refresh: a changed frame's meshes go back to their undeformed
// positions, take each shape's offsets scaled by its rate, and their lists
// are written again into the buffers the model owns.
#include <cstring>

#include "DxGraphicsDispatch.h"
#include "DxGraphicsSystem.h"
#include "DxModelD3D11.h"
#include "DxModelMesh.h"
#include "DxModelVertexBuffer.h"
#include "Windows/DxGraphicsD3D11Calls.h"
#include "Windows/DxGraphicsD3D9Calls.h"

namespace GameLib {

using namespace standin;

namespace {

// Turns a model's shape rates into vertex data. MV1_RefreshShapeVerticesOf works from two flags,
// one on the model and one on each frame: it puts the meshes of changed frames back to their base
// vertices, adds the scaled offsets in mesh.deformed and rewrites the buffers in model.ownBuffers.
// Those buffers come from MV1_SetupModelShapeBuffers, and a list without one is passed over.
// mesh.deformed holds six floats per vertex, the position and then the normal.
constexpr int kApiD3D9 = 1;
constexpr int kApiD3D11 = 2;

int FrameIndex(const ModelBaseHandleData& base, const ModelBaseFrame* frame) {
  const int i = static_cast<int>(frame - base.frames);
  return frame != nullptr && i >= 0 && i < base.frameCount ? i : -1;
}

// The effective rate of shape `s` of frame `f`; negative leaves it out.
float ShapeRate(const ModelHandleData& model, int f, int s) {
  const ModelShapeState& state = model.frames[f].shapeStates[s];
  float rate = state.rate;
  if (state.mode == 1) return rate;
  if (state.mode != 0) return -1.0f;
  // Only mode 0 gets here and adds the attached slots to the shape's own rate. An own rate of 0.2
  // and one slot with shape rate 0.5 blended at 0.6 give 0.2 + 0.3 = 0.5.
  for (int k = 0; k < model.attachSlotCount && model.attachFrameEntries != nullptr; ++k) {
    const ModelAttachSlot& slot = model.attachSlots[k];
    if (slot.inUse == 0 || slot.noShapes != 0) continue;
    // The table holds one row of attachSlotCount entries per frame: with 3 slots, frame 2 and slot
    // 1 is entry 2 * 3 + 1 = 7.
    const ModelAttachFrameEntry& entry =
        model.attachFrameEntries[static_cast<std::ptrdiff_t>(f) * model.attachSlotCount + k];
    if (entry.inUse != 0 && entry.shapeRates != nullptr) rate += entry.shapeRates[s] * entry.blendRate;
  }
  return rate;
}

// Shape offsets are added onto whatever mesh.deformed holds, so without this reset each refresh
// would pile them on top of the last result. A frame without normals gets zero normals.
void RestoreBasePositions(const ModelBaseMesh& baseMesh, ModelMeshData& mesh) {
  const ModelBaseFrame* frame = baseMesh.frame;
  if (mesh.deformed == nullptr || baseMesh.vertexRefs == nullptr || frame->positions == nullptr) return;
  for (int v = 0; v < baseMesh.vertexCount; ++v) {
    const ModelMeshVertexRef& ref = baseMesh.vertexRefs[v];
    std::memcpy(mesh.deformed[v], frame->positions[ref.positionIndex], 12);
    if (frame->normals != nullptr)
      std::memcpy(mesh.deformed[v] + 3, frame->normals[ref.normalIndex], 12);
    else
      mesh.deformed[v][3] = mesh.deformed[v][4] = mesh.deformed[v][5] = 0.0f;
  }
}

void ApplyShapes(ModelHandleData& model, int f) {
  const ModelBaseHandleData& base = *model.base;
  const ModelBaseFrame& frame = base.frames[f];
  if (frame.shapes == nullptr || model.frames[f].shapeStates == nullptr) return;
  for (int s = 0; s < frame.shapeCount; ++s) {
    const float rate = ShapeRate(model, f, s);
    // This drops the -1 of an excluded shape as well as rates too small to matter.
    if (rate < 1e-7f) continue;
    const ModelBaseShape& shape = frame.shapes[s];
    for (int e = 0; e < shape.meshEntryCount && shape.meshEntries != nullptr; ++e) {
      const ModelShapeMeshEntry& entry = shape.meshEntries[e];
      const int m = static_cast<int>(entry.mesh - base.meshes);
      if (entry.mesh == nullptr || m < 0 || m >= base.meshCount) continue;
      ModelMeshData& mesh = model.meshes[m];
      if (mesh.deformed == nullptr) continue;
      for (std::uint32_t d = 0; d < entry.deltaCount; ++d) {
        const ModelShapeDelta& delta = entry.deltas[d];
        // Offsets naming a vertex the mesh does not have are dropped.
        if (delta.vertex < 0 || delta.vertex >= entry.mesh->vertexCount) continue;
        // Several shapes can move the same vertex, and their offsets add up: rate 0.5 and an
        // offset of 2 move it by 1. The normal is not brought back to unit length here.
        float* out = mesh.deformed[delta.vertex];
        for (int i = 0; i < 3; ++i) {
          out[i] += rate * delta.position[i];
          out[3 + i] += rate * delta.normal[i];
        }
      }
    }
  }
}

void RewriteListD3D11(const ModelBaseHandleData& base, const ModelMeshData& mesh, const ModelTriangleList& list,
                      ModelOwnBuffer& own) {
  if (list.meshVertexIndex == nullptr || mesh.deformed == nullptr || list.vertices == nullptr) return;
  if (list.kind == ModelTriangleList_Free) {
    // The free skinning reads these positions on the next draw.
    auto* positions = static_cast<float*>(own.systemBuffer);
    if (positions == nullptr) return;
    for (int v = 0; v < list.vertexCount; ++v)
      std::memcpy(positions + v * 3, mesh.deformed[list.meshVertexIndex[v]], 12);
    return;
  }
  auto* buffer = static_cast<ID3D11Buffer*>(own.vertexBuffer);
  if (buffer == nullptr || list.shared == nullptr) return;
  const int stride = list.shared->stride;
  // The vertices are put together in the common work buffer first; if that cannot be had, the
  // list's old vertices stay on the device.
  if (MV1_D3D11_SetupCommonBuffer(std::int64_t{list.vertexCount} * stride) < 0) return;
  auto* cursor = static_cast<std::uint8_t*>(MV1_D3D11_Work.data);
  // With queued copies a rigid list lies in the four-bone slot class (see MV1_VertexBufferSlot)
  // and has that class's stride, so the writer is given -1 in place of the rigid kind.
  const bool rigidCopy = list.kind == ModelTriangleList_Rigid && base.queuedCopies != 0;
  const bool skinned = list.kind == ModelTriangleList_FourBone || list.kind == ModelTriangleList_EightBone;
  const int uvSets = list.mesh != nullptr ? list.mesh->uvSetCount : 0;
  for (int v = 0; v < list.vertexCount; ++v) {
    const float* d = mesh.deformed[list.meshVertexIndex[v]];
    // Rigid vertices keep the base normal; skinned ones take the deformed one.
    MV1_D3D11_WriteSourceVertex(&cursor, list.vertices[v], rigidCopy ? -1 : list.kind, list.needsTangents, uvSets, 0, d,
                                skinned ? d + 3 : nullptr);
  }
  D3D11_BOX box{};
  // For a buffer the box counts bytes from left to right, and bottom and back must be 1 or the box
  // is empty and nothing is copied. 100 vertices of 48 bytes give 4800.
  box.right = static_cast<UINT>(list.vertexCount) * static_cast<UINT>(stride);
  box.bottom = box.back = 1;
  D3D11Ctx_UpdateSubresource(buffer, 0, &box, MV1_D3D11_Work.data, 0, 0, 0);
}

void RewriteListD3D9(const ModelBaseHandleData& base, const ModelMeshData& mesh, const ModelTriangleList& list,
                     ModelOwnBuffer& own) {
  auto* buffer = static_cast<IDirect3DVertexBuffer9*>(own.vertexBuffer);
  if (buffer == nullptr || list.shared == nullptr || mesh.deformed == nullptr) return;
  void* data = nullptr;
  // Discarding drops the buffer's old content, so the whole list has to be written. It goes in as
  // one copy from offset 0, because the own buffer holds this list alone.
  if (D3D9Buffer_Lock(buffer, 0, 0, &data, D3DLOCK_DISCARD, 0) < 0 || data == nullptr) return;
  MV1_D3D9_WriteListVertices(list, MV1_VertexBufferSlot(base, list, kApiD3D9), list.shared->stride,
                             static_cast<std::uint8_t*>(data), 1, mesh.deformed);
  D3D9Buffer_Unlock(buffer, 0);
}

}  // namespace

int MV1_RefreshShapeVerticesOf(ModelHandleData& model) {
  if (model.shapesChanged == 0 || model.base == nullptr) return 0;
  model.shapesChanged = 0;
  const int api = GraphicsApiSelector;
  if (api != kApiD3D9 && api != kApiD3D11) return 0;
  const ModelBaseHandleData& base = *model.base;
  const bool rigidTakesPart = api == kApiD3D11 || Graphics_IsDeviceDrawing() != 0;
  const bool skinnedTakePart = api == kApiD3D11 || GraphicsSystemFlags.shadersAvailable != 0;

  // The restores all run before the first shape is applied: a frame's shapes name meshes by
  // pointer into the whole base, and a later restore could wipe out offsets already added. This
  // loop also reads shapeChanged, which the next one clears.
  for (int m = 0; m < base.meshCount; ++m) {
    const ModelBaseMesh& baseMesh = base.meshes[m];
    const int f = FrameIndex(base, baseMesh.frame);
    if (baseMesh.hasShape != 0 && f >= 0 && model.frames[f].shapeChanged != 0)
      RestoreBasePositions(baseMesh, model.meshes[m]);
  }
  for (int f = 0; f < base.frameCount; ++f) {
    const ModelBaseFrame& frame = base.frames[f];
    if (frame.shapeCount == 0 || model.frames[f].shapeChanged == 0) continue;
    model.frames[f].shapeChanged = 0;
    if (model.ratesFrozen == 0) ApplyShapes(model, f);
    for (int m = 0; m < frame.meshCount && frame.meshes != nullptr; ++m) {
      const ModelBaseMesh& baseMesh = frame.meshes[m];
      if (baseMesh.hasShape == 0) continue;
      // frame.meshes points into base.meshes, so the pointer difference is the index of the
      // model's own mesh. ownBuffers is matched to base.triangleLists in the same way.
      const ModelMeshData& mesh = model.meshes[&baseMesh - base.meshes];
      for (int i = 0; i < baseMesh.triangleListCount; ++i) {
        const ModelTriangleList& list = baseMesh.triangleLists[i];
        if (model.ownBuffers == nullptr) break;
        ModelOwnBuffer& own = model.ownBuffers[&list - base.triangleLists];
        if (api == kApiD3D11) {
          RewriteListD3D11(base, mesh, list, own);
        } else if (list.kind != ModelTriangleList_Free &&
                   (list.kind == ModelTriangleList_Rigid ? rigidTakesPart : skinnedTakePart)) {
          RewriteListD3D9(base, mesh, list, own);
        }
      }
    }
  }
  return 0;
}

int MV1_RefreshShapeVertices(int modelHandle) {
  if (MV1_Core.started == 0) return -1;
  ModelHandleData* model = MV1_GetModel(modelHandle);
  if (model == nullptr) return -1;
  return MV1_RefreshShapeVerticesOf(*model);
}

}  // namespace GameLib
