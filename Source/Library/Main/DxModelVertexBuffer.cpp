// Shared vertex and index buffer records of model triangle lists, and the
// model's own buffers of shape-deformed lists.
#include "DxModelVertexBuffer.h"

#include <cstring>
#include <new>

#include "DxGraphicsDispatch.h"
#include "DxGraphicsSystem.h"
#include "DxMemory.h"
#include "DxModel.h"
#include "DxModelD3D11.h"
#include "Windows/DxGraphicsD3D11.h"
#include "Windows/DxGraphicsD3D11Calls.h"
#include "Windows/DxGraphicsD3D9Calls.h"

namespace GameLib {

using namespace standin;

namespace {

// Packs the triangle lists of a model base into shared vertex and index buffers.
// MV1_SetupBaseVertexBuffers drives it: the layout step gives a list a slot by vertex format and a
// place in one of that slot's records, the create step makes the device buffers, and the fill step
// writes the lists before the buffers are unlocked or uploaded. A list's shared pointer links
// these steps, and null means the list has no shared buffer. Lists deformed by shapes also get a
// buffer per model, which is flagged for the shape refresh to fill.
constexpr int kApiD3D9 = 1;
constexpr int kApiD3D11 = 2;

ModelSharedBufferRecord* NewRecord(ModelBaseHandleData& base, int slot) {
  void* memory = DXCALLOC(sizeof(ModelSharedBufferRecord));
  if (memory == nullptr) return nullptr;
  auto* record = new (memory) ModelSharedBufferRecord{};
  ++base.totalRecordCount;
  ++base.slotRecordCount[slot];
  return record;
}

// What systemVertices and systemIndices point at depends on the back end. On Direct3D 11 they are
// allocated memory and are freed; on Direct3D 9 they are addresses inside a locked buffer, so they
// are not freed and, while not null, mean that the buffer must be unlocked before its release.
void ReleaseDeviceBuffers(ModelSharedBufferRecord& record) {
  if (record.d3d11.vertexBuffer != nullptr || record.d3d11.indexBuffer != nullptr) {
    // Direct3D 11 fills plain memory, not locked buffers.
    if (record.d3d11.vertexBuffer != nullptr) D3D11Dev_ReleaseBuffer(record.d3d11.vertexBuffer, 0);
    if (record.d3d11.indexBuffer != nullptr) D3D11Dev_ReleaseBuffer(record.d3d11.indexBuffer, 0);
    record.d3d11 = {};
    DXFREE(record.systemVertices);
    DXFREE(record.systemIndices);
    record.systemVertices = record.systemIndices = nullptr;
  }
  if (record.d3d9.vertexBuffer != nullptr) {
    if (record.systemVertices != nullptr) D3D9Buffer_UnlockDirect(record.d3d9.vertexBuffer);
    D3D9_ReleaseObject(record.d3d9.vertexBuffer, 0);
  }
  if (record.d3d9.indexBuffer != nullptr) {
    if (record.systemIndices != nullptr) D3D9Buffer_UnlockDirect(record.d3d9.indexBuffer);
    D3D9_ReleaseObject(record.d3d9.indexBuffer, 0);
  }
  record.d3d9 = {};
  record.systemVertices = record.systemIndices = nullptr;
}

// Sizes one list takes in its record, copies included.
void ListSizes(const ModelBaseHandleData& base, const ModelTriangleList& list, std::int64_t* vertices,
               std::int64_t* indices) {
  // The sums are 64-bit so that the layout can test them against the record limits before
  // narrowing. 100 vertices, 300 indices and 60 outline indices with 4 copies take 400 vertices
  // and 1440 indices.
  const std::int64_t copies = MV1_CopiesPerDraw(base, list);
  *vertices = static_cast<std::int64_t>(list.vertexCount) * copies;
  *indices = (static_cast<std::int64_t>(list.indexCount) + list.outlineIndexCount) * copies;
}

// Writes the list's index and outline index lists at their places, with the
// copies of a queued-copies base following each other.
void FillIndices(const ModelBaseHandleData& base, const ModelTriangleList& list) {
  auto* out = static_cast<std::uint16_t*>(list.shared->systemIndices);
  if (out == nullptr) return;
  const int copies = MV1_CopiesPerDraw(base, list);
  for (int k = 0; k < copies; ++k) {
    // Indices count from the list's own first vertex; baseVertex is not added to them. With 100
    // vertices, index 5 of copy 2 becomes 205.
    const std::uint32_t offset = static_cast<std::uint32_t>(k) * static_cast<std::uint32_t>(list.vertexCount);
    std::uint16_t* main = out + list.startIndex + static_cast<std::ptrdiff_t>(k) * list.indexCount;
    for (int i = 0; i < list.indexCount && list.indices != nullptr; ++i)
      main[i] = static_cast<std::uint16_t>(list.indices[i] + offset);
    std::uint16_t* outline = out + list.outlineStartIndex + static_cast<std::ptrdiff_t>(k) * list.outlineIndexCount;
    for (int i = 0; i < list.outlineIndexCount && list.outlineIndices != nullptr; ++i)
      outline[i] = static_cast<std::uint16_t>(list.outlineIndices[i] + offset);
  }
}

void PutFloats(std::uint8_t* at, const float* values, int count) { std::memcpy(at, values, sizeof(float) * count); }

void FillVertices(const ModelBaseHandleData& base, const ModelTriangleList& list, int slot) {
  auto* out = static_cast<std::uint8_t*>(list.shared->systemVertices);
  if (out == nullptr) return;
  out += static_cast<std::ptrdiff_t>(list.baseVertex) * list.shared->stride;
  MV1_D3D9_WriteListVertices(list, slot, list.shared->stride, out, MV1_CopiesPerDraw(base, list), nullptr);
}

}  // namespace

void MV1_D3D9_WriteListVertices(const ModelTriangleList& list, int slot, int stride, std::uint8_t* out, int copies,
                                const float (*deformed)[6]) {
  if (out == nullptr || list.vertices == nullptr) return;
  // This undoes the sum made in MV1_VertexBufferSlot. Slot 29 is 1 * 18 + 1 * 9 + 2: four bones,
  // tangents, two UV sets. The fields written below have to add up to MV1_D3D9VertexStride, since
  // vertices are placed by that stride.
  const int formatClass = slot / 18;
  const bool tangents = (slot / 9) % 2 != 0;
  const int uvFormat = slot % 9;
  const int bonesPerVertex = formatClass == 2 ? 8 : 4;
  const bool rigidSource = list.kind == ModelTriangleList_Rigid;
  const int boneCount = rigidSource ? 1 : list.boneCount;
  const int uvSets = list.mesh != nullptr ? list.mesh->uvSetCount : 0;
  // Only positions are replaced by deformed ones; the normal, tangent and binormal are the source
  // vertex's. Without meshVertexIndex there is no way from a list vertex to its mesh vertex, so
  // the source positions are used.
  const bool shaped = deformed != nullptr && list.meshVertexIndex != nullptr;
  for (int k = 0; k < copies; ++k) {
    for (int v = 0; v < list.vertexCount; ++v) {
      const ModelSourceVertex& in = list.vertices[v];
      std::uint8_t* at = out + (static_cast<std::ptrdiff_t>(k) * list.vertexCount + v) * stride;
      PutFloats(at, shaped ? deformed[list.meshVertexIndex[v]] : in.position, 3);
      at += 12;
      if (formatClass != 0) {
        // Each bone index names the first of its matrix's three registers.
        for (int b = 0; b < bonesPerVertex; ++b) {
          const int bone = rigidSource ? 0 : in.bones[b];
          // Copy k uses its own run of boneCount matrices: with 10 bones, bone 4 of copy 2 is
          // matrix 24 and register 72. With several copies the 54-matrix limit in
          // MV1_CopiesPerDraw caps the value at 53 * 3 = 159, which fits a byte.
          at[b] = static_cast<std::uint8_t>((bone + k * boneCount) * 3);
        }
        at += bonesPerVertex;
        float weights[8] = {1.0f};
        if (!rigidSource)
          for (int b = 0; b < bonesPerVertex; ++b) weights[b] = in.weights[b];
        PutFloats(at, weights, bonesPerVertex);
        at += 4 * bonesPerVertex;
      }
      if (tangents) {
        PutFloats(at, in.tangent, 3);
        PutFloats(at + 12, in.binormal, 3);
        at += 24;
      }
      PutFloats(at, in.normal, 3);
      std::memcpy(at + 12, &in.diffuse, 4);
      std::memcpy(at + 16, &in.specular, 4);
      at += 20;
      for (int set = 0; set < uvFormat; ++set) {
        // A mesh with one set repeats it; sets it lacks are zero.
        const int from = uvSets == 1 ? 0 : set;
        const float uv[4] = {from < uvSets ? in.uv[from][0] : 0.0f, from < uvSets ? in.uv[from][1] : 0.0f, 1.0f, 1.0f};
        PutFloats(at, uv, 4);
        at += 16;
      }
    }
  }
}

// The layout, the index fill and the vertex fill each ask this function for the number, so they
// agree on the room a list takes. The fields it reads must not change between those steps.
int MV1_CopiesPerDraw(const ModelBaseHandleData& base, const ModelTriangleList& list) {
  if (base.queuedCopies == 0) return 1;
  int copies = list.copiesPerDraw > 1 ? list.copiesPerDraw : 1;
  // Each copy takes the list's bone matrices (one for a rigid list) from
  // the 54 matrix slots of the constants...
  const int bones = list.kind == ModelTriangleList_Rigid || list.boneCount < 1 ? 1 : list.boneCount;
  // For example, 16 copies wanted with 10 bones come down to 54 / 10 = 5; with 20000 vertices
  // those 5 would need 100000 index values, so 65536 / 20000 = 3 remain.
  if (copies * bones > 54) copies = 54 / bones;
  // ...and copy k's indices are moved on by k whole lists: all of them must
  // stay 16-bit.
  if (list.vertexCount > 0 && static_cast<std::int64_t>(copies) * list.vertexCount > 65536)
    copies = 65536 / list.vertexCount;
  // A list with more than 54 bones or 65536 vertices can bring a division above to 0; the answer
  // is then still one copy.
  return copies > 1 ? copies : 1;
}

// Lists can share a buffer only if their vertices have the same layout, so the slot encodes it: 18
// slots for each bone class, split into 9 without and 9 with tangents, one per UV count. The
// highest is 2 * 18 + 9 + 8 = 53.
int MV1_VertexBufferSlot(const ModelBaseHandleData& base, const ModelTriangleList& list, int api) {
  int formatClass;
  switch (list.kind) {
    // Queued copies need a bone index in the vertex to pick the copy's matrix, so a rigid list
    // then takes the four-bone layout.
    case ModelTriangleList_Rigid: formatClass = base.queuedCopies != 0 ? 1 : 0; break;
    case ModelTriangleList_FourBone: formatClass = 1; break;
    case ModelTriangleList_EightBone: formatClass = 2; break;
    default:
      // Free lists have no shared buffer on Direct3D 9; the layout step passes over a negative
      // slot.
      if (api == kApiD3D9) return -1;
      formatClass = 0;
      break;
  }
  // Direct3D 11 keeps this fixed value, as its vertex size is asked for by tangents and kind
  // alone.
  int uvFormat = 2;
  if (api == kApiD3D9) {
    uvFormat = list.mesh != nullptr ? list.mesh->uvSetCount : 0;
    // A single set is stored twice, so meshes with one and with two sets share a slot.
    if (uvFormat == 1) uvFormat = 2;
    if (uvFormat < 0) uvFormat = 0;
    if (uvFormat > 8) uvFormat = 8;
  }
  return formatClass * 18 + (list.needsTangents != 0 ? 1 : 0) * 9 + uvFormat;
}

int MV1_D3D9VertexStride(int slot) {
  const int formatClass = slot / 18;
  const int tangents = (slot / 9) % 2;
  const int uvFormat = slot % 9;
  // Position, the bone indices and weights of the class, normal and two
  // colours; tangent and binormal; then each UV set as four floats.
  static constexpr int kBase[3] = {32, 52, 72};
  // The base sizes are 32 bytes for position, normal and colours, plus 4 + 16 for four bones or 8
  // + 32 for eight. Slot 29 gives 52 + 24 + 32 = 108.
  return kBase[formatClass] + tangents * 24 + uvFormat * 16;
}

// The next pointer is read before its record is freed. The triangle lists' shared pointers are not
// touched here; ClearListLinks resets them.
void MV1_FreeBufferRecords(ModelBaseHandleData& base) {
  for (int slot = 0; slot < kModelBufferSlotCount; ++slot) {
    ModelSharedBufferRecord* record = base.slotFirst[slot];
    while (record != nullptr) {
      ModelSharedBufferRecord* next = record->next;
      ReleaseDeviceBuffers(*record);
      DXFREE(record);
      record = next;
    }
    base.slotFirst[slot] = base.slotCurrent[slot] = nullptr;
    base.slotRecordCount[slot] = 0;
  }
  base.totalRecordCount = 0;
}

// Appends each list to its slot's current record and opens a new record when a limit would be
// reached. The chains are reset without being freed, so records of an earlier setup must be
// released first. Only places are worked out here; no device buffer is made.
int MV1_LayoutBaseVertexBuffers(ModelBaseHandleData& base, int api) {
  for (int slot = 0; slot < kModelBufferSlotCount; ++slot) {
    base.slotFirst[slot] = base.slotCurrent[slot] = nullptr;
    base.slotRecordCount[slot] = 0;
  }
  base.totalRecordCount = 0;
  for (int i = 0; i < base.triangleListCount; ++i) {
    ModelTriangleList& list = base.triangleLists[i];
    const int slot = MV1_VertexBufferSlot(base, list, api);
    if (slot < 0) continue;
    std::int64_t vertices = 0, indices = 0;
    ListSizes(base, list, &vertices, &indices);
    ModelSharedBufferRecord* current = base.slotCurrent[slot];
    if (current == nullptr) {
      current = NewRecord(base, slot);
      if (current == nullptr) {
        MV1_FreeBufferRecords(base);
        return -1;
      }
      base.slotFirst[slot] = base.slotCurrent[slot] = current;
    }
    // A list too big for the limits still gets a fresh record. If the current one was empty, it
    // stays behind with no indices, which is one case the clean-up at the end removes.
    if (current->indexCount + indices >= kModelBufferIndexLimit ||
        current->vertexCount + vertices >= kModelBufferVertexLimit) {
      ModelSharedBufferRecord* fresh = NewRecord(base, slot);
      if (fresh == nullptr) {
        MV1_FreeBufferRecords(base);
        return -1;
      }
      current->next = fresh;
      fresh->previous = current;
      base.slotCurrent[slot] = current = fresh;
    }
    const int copies = MV1_CopiesPerDraw(base, list);
    list.shared = current;
    list.baseVertex = current->vertexCount;
    list.startIndex = current->indexCount;
    // The main indices of all copies come first, then the outline indices of all copies, as
    // FillIndices writes them. Start 1000 with 300 indices and 4 copies puts the outline at 2200.
    list.outlineStartIndex = list.startIndex + list.indexCount * copies;
    current->vertexCount += static_cast<std::int32_t>(vertices);
    current->indexCount += static_cast<std::int32_t>(indices);
  }
  // Records that ended up with no indices are dropped.
  for (int slot = 0; slot < kModelBufferSlotCount; ++slot) {
    ModelSharedBufferRecord* record = base.slotFirst[slot];
    while (record != nullptr) {
      ModelSharedBufferRecord* next = record->next;
      // A device index buffer cannot have zero bytes, so such a record must go before the create
      // step. Its lists lose their link and are then passed over by the fill step.
      if (record->indexCount == 0) {
        if (record->previous != nullptr)
          record->previous->next = record->next;
        else
          base.slotFirst[slot] = record->next;
        if (record->next != nullptr)
          record->next->previous = record->previous;
        else
          base.slotCurrent[slot] = record->previous;
        for (int i = 0; i < base.triangleListCount; ++i)
          if (base.triangleLists[i].shared == record) base.triangleLists[i].shared = nullptr;
        DXFREE(record);
        --base.totalRecordCount;
        --base.slotRecordCount[slot];
      }
      record = next;
    }
  }
  return 0;
}

namespace {

int CreateD3D9Buffers(ModelBaseHandleData& base) {
  const int fromLoader = base.buffersAsync != 0 ? 1 : 0;
  for (int slot = 0; slot < kModelBufferSlotCount; ++slot) {
    // Skinned formats need vertex shaders.
    if (slot >= 18 && GraphicsSystemFlags.shadersAvailable == 0) {
      // Slots from 18 up are the two bone classes. Their records have no device buffers yet, so
      // freeing the memory is enough, and their lists are left without a shared buffer.
      if (base.slotFirst[slot] != nullptr) {
        for (ModelSharedBufferRecord* r = base.slotFirst[slot]; r != nullptr;) {
          ModelSharedBufferRecord* next = r->next;
          for (int i = 0; i < base.triangleListCount; ++i)
            if (base.triangleLists[i].shared == r) base.triangleLists[i].shared = nullptr;
          DXFREE(r);
          --base.totalRecordCount;
          r = next;
        }
        base.slotFirst[slot] = base.slotCurrent[slot] = nullptr;
        base.slotRecordCount[slot] = 0;
      }
      continue;
    }
    for (ModelSharedBufferRecord* r = base.slotFirst[slot]; r != nullptr; r = r->next) {
      r->stride = MV1_D3D9VertexStride(slot);
      const std::uint64_t vertexBytes =
          static_cast<std::uint64_t>(r->vertexCount) * static_cast<std::uint64_t>(r->stride);
      const std::uint64_t indexBytes = static_cast<std::uint64_t>(r->indexCount) * 2u;
      if (D3D9DeviceObjects.device == nullptr) return -1;
      if (vertexBytes > 0xFFFFFFFFu || indexBytes > 0xFFFFFFFFu) return -1;
      if (D3D9Dev_CreateVertexBuffer(static_cast<UINT>(vertexBytes), D3DUSAGE_WRITEONLY, r->d3d9.fvf, D3DPOOL_DEFAULT,
                                     &r->d3d9.vertexBuffer, fromLoader) < 0)
        return -1;
      // The lock stays open after this function: the fill step writes through the address, and
      // MV1_SetupBaseVertexBuffers unlocks afterwards. On failure the pointer is set to null so
      // that the release does not unlock a buffer that was not locked.
      if (D3D9Buffer_Lock(r->d3d9.vertexBuffer, 0, 0, &r->systemVertices, 0, fromLoader) < 0) {
        r->systemVertices = nullptr;
        return -1;
      }
      if (D3D9Dev_CreateIndexBuffer(static_cast<UINT>(indexBytes), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                    &r->d3d9.indexBuffer, fromLoader) < 0)
        return -1;
      if (D3D9Buffer_Lock(r->d3d9.indexBuffer, 0, 0, &r->systemIndices, 0, fromLoader) < 0) {
        r->systemIndices = nullptr;
        return -1;
      }
    }
  }
  return 0;
}

// Direct3D 11: a device buffer and a plain system copy of the same size
// per record, filled and uploaded afterwards.
int CreateD3D11Buffers(ModelBaseHandleData& base) {
  const int fromLoader = base.buffersAsync != 0 ? 1 : 0;
  for (int slot = 0; slot < kModelBufferSlotCount; ++slot) {
    for (ModelSharedBufferRecord* r = base.slotFirst[slot]; r != nullptr; r = r->next) {
      static constexpr int kKindOfClass[3] = {ModelTriangleList_Rigid, ModelTriangleList_FourBone,
                                              ModelTriangleList_EightBone};
      // The slot's class is turned back into a list kind to ask for the size. Class 0 also holds
      // free lists, which therefore get the rigid vertex size.
      r->stride = MV1_D3D11_GetVertexSize((slot / 9) % 2, kKindOfClass[slot / 18]);
      const std::uint64_t vertexBytes =
          static_cast<std::uint64_t>(r->vertexCount) * static_cast<std::uint64_t>(r->stride);
      const std::uint64_t indexBytes = static_cast<std::uint64_t>(r->indexCount) * 2u;
      if (vertexBytes == 0 || vertexBytes > 0x7FFFFFFFu || indexBytes > 0x7FFFFFFFu) return -1;
      D3D11_BUFFER_DESC desc{};
      desc.ByteWidth = static_cast<UINT>(vertexBytes);
      desc.Usage = D3D11_USAGE_DEFAULT;
      desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
      if (FAILED(D3D11Dev_CreateBuffer(&desc, nullptr, &r->d3d11.vertexBuffer, fromLoader))) {
        r->d3d11.vertexBuffer = nullptr;
        return -1;
      }
      r->systemVertices = DXCALLOC(vertexBytes);
      if (r->systemVertices == nullptr) return -1;
      desc.ByteWidth = static_cast<UINT>(indexBytes);
      desc.BindFlags = D3D11_BIND_INDEX_BUFFER;
      if (FAILED(D3D11Dev_CreateBuffer(&desc, nullptr, &r->d3d11.indexBuffer, fromLoader))) {
        r->d3d11.indexBuffer = nullptr;
        return -1;
      }
      r->systemIndices = DXCALLOC(indexBytes);
      if (r->systemIndices == nullptr) return -1;
    }
  }
  return 0;
}

void UploadD3D11Buffers(ModelBaseHandleData& base, int asyncFlag) {
  for (int slot = 0; slot < kModelBufferSlotCount; ++slot)
    for (ModelSharedBufferRecord* r = base.slotFirst[slot]; r != nullptr; r = r->next) {
      D3D11_BOX box{};
      box.right = static_cast<UINT>(r->vertexCount) * static_cast<UINT>(r->stride);
      box.bottom = box.back = 1;
      D3D11Ctx_UpdateSubresource(r->d3d11.vertexBuffer, 0, &box, r->systemVertices, 0, 0, asyncFlag != 0 ? 1 : 0);
      box.right = static_cast<UINT>(r->indexCount) * 2u;
      D3D11Ctx_UpdateSubresource(r->d3d11.indexBuffer, 0, &box, r->systemIndices, 0, 0, asyncFlag != 0 ? 1 : 0);
      DXFREE(r->systemVertices);
      DXFREE(r->systemIndices);
      r->systemVertices = r->systemIndices = nullptr;
    }
}

void ClearListLinks(ModelBaseHandleData& base) {
  for (int i = 0; i < base.triangleListCount; ++i) {
    base.triangleLists[i].shared = nullptr;
    base.triangleLists[i].baseVertex = 0;
    base.triangleLists[i].startIndex = 0;
  }
}

}  // namespace

int MV1_SetupBaseVertexBuffers(int baseHandle, int asyncFlag) {
  if (GraphicsApiSelector != kApiD3D9 && GraphicsApiSelector != kApiD3D11) return 0;
  ModelBaseHandleData* base = MV1_GetModelBase(baseHandle);
  if (base == nullptr) return -1;
  if (base->buffersSetUp != 0) return 0;
  // Stored before the create step, which reads it for its device calls.
  base->buffersAsync = asyncFlag;
  if (GraphicsApiSelector == kApiD3D11) {
    if (D3D11Device.device == nullptr || MV1_LayoutBaseVertexBuffers(*base, kApiD3D11) < 0) return -1;
    // A create step that fails midway leaves some records with buffers and some without. The
    // release handles both, and the links are cleared so that no list points at a freed record.
    if (CreateD3D11Buffers(*base) < 0) {
      MV1_FreeBufferRecords(*base);
      ClearListLinks(*base);
      return -1;
    }
    MV1_D3D11_FillVertexBuffers(*base);
    for (int i = 0; i < base->triangleListCount; ++i)
      if (base->triangleLists[i].shared != nullptr) FillIndices(*base, base->triangleLists[i]);
    UploadD3D11Buffers(*base, asyncFlag);
    base->buffersSetUp = 1;
    // Models that already exist get their shape buffers now, because those take their size from
    // the shared record's stride. Models with a non-zero load state are left out, and a failure
    // for one model does not fail the base.
    for (ModelHandleData* model = base->firstModel; model != nullptr; model = model->nextModel)
      if (Handle_GetASyncLoadState(model->header.Handle) == 0)
        MV1_SetupModelShapeBuffers(model->header.Handle, asyncFlag);
    return 0;
  }
  if (MV1_LayoutBaseVertexBuffers(*base, kApiD3D9) < 0) return -1;
  if (CreateD3D9Buffers(*base) < 0) {
    MV1_FreeBufferRecords(*base);
    ClearListLinks(*base);
    return -1;
  }
  for (int i = 0; i < base->triangleListCount; ++i)
    if (base->triangleLists[i].shared != nullptr) {
      FillVertices(*base, base->triangleLists[i], MV1_VertexBufferSlot(*base, base->triangleLists[i], kApiD3D9));
      FillIndices(*base, base->triangleLists[i]);
    }
  // Several lists can share a record, so unlocking waits until the last list is written. The null
  // pointers then tell ReleaseDeviceBuffers that nothing is locked any more.
  for (int slot = 0; slot < kModelBufferSlotCount; ++slot)
    for (ModelSharedBufferRecord* r = base->slotFirst[slot]; r != nullptr; r = r->next) {
      D3D9Buffer_Unlock(r->d3d9.vertexBuffer, asyncFlag != 0 ? 1 : 0);
      D3D9Buffer_Unlock(r->d3d9.indexBuffer, asyncFlag != 0 ? 1 : 0);
      r->systemVertices = r->systemIndices = nullptr;
    }
  base->buffersSetUp = 1;
  for (ModelHandleData* model = base->firstModel; model != nullptr; model = model->nextModel)
    if (Handle_GetASyncLoadState(model->header.Handle) == 0)
      MV1_SetupModelShapeBuffers(model->header.Handle, asyncFlag);
  return 0;
}

namespace {

// Direct3D 11: free lists get a plain array of deformed positions (the
// skinning reads it), other lists a vertex buffer of their own.
int SetupD3D11ShapeBuffers(ModelHandleData& model, int asyncFlag) {
  ModelBaseHandleData& base = *model.base;
  // ownBuffers runs parallel to base.triangleLists. Buffers already present are kept, so a
  // repeated call adds what is missing and flags only the frames it added to.
  for (int i = 0; i < base.triangleListCount; ++i) {
    ModelTriangleList& list = base.triangleLists[i];
    if (list.mesh == nullptr || list.mesh->hasShape == 0 || list.mesh->frame == nullptr ||
        list.mesh->frame->shapeCount == 0 || list.vertexCount <= 0)
      continue;
    ModelOwnBuffer& own = model.ownBuffers[i];
    if (list.kind == ModelTriangleList_Free) {
      if (own.systemBuffer != nullptr) continue;
      own.systemBuffer = DXCALLOC(static_cast<std::size_t>(list.vertexCount) * 12u);
      if (own.systemBuffer == nullptr) return -1;
    } else {
      if (own.vertexBuffer != nullptr || list.shared == nullptr) continue;
      if (D3D11Device.device == nullptr) return -1;
      D3D11_BUFFER_DESC desc{};
      desc.ByteWidth = static_cast<UINT>(list.shared->stride) * static_cast<UINT>(list.vertexCount);
      desc.Usage = D3D11_USAGE_DEFAULT;
      desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
      ID3D11Buffer* buffer = nullptr;
      if (FAILED(D3D11Dev_CreateBuffer(&desc, nullptr, &buffer, asyncFlag != 0 ? 1 : 0))) return -1;
      own.vertexBuffer = buffer;
    }
    // A new buffer does not hold the deformed vertices yet. Both flags are needed:
    // MV1_RefreshShapeVerticesOf returns at once when the model's is clear and skips frames whose
    // own is clear.
    model.shapesChanged = 1;
    const int frameIndex = static_cast<int>(list.mesh->frame - base.frames);
    if (frameIndex >= 0 && frameIndex < base.frameCount) model.frames[frameIndex].shapeChanged = 1;
  }
  return 0;
}

}  // namespace

int MV1_SetupModelShapeBuffers(int modelHandle, int asyncFlag) {
  if (GraphicsApiSelector != kApiD3D9 && GraphicsApiSelector != kApiD3D11) return 0;
  ModelHandleData* model = MV1_GetModel(modelHandle);
  if (model == nullptr || model->base == nullptr) return -1;
  if (model->ownBuffers == nullptr) return 0;
  if (GraphicsApiSelector == kApiD3D11) return SetupD3D11ShapeBuffers(*model, asyncFlag);
  const bool rigidOk = Graphics_IsDeviceDrawing() != 0;
  if (!rigidOk && GraphicsSystemFlags.shadersAvailable == 0) return 0;
  ModelBaseHandleData& base = *model->base;
  for (int i = 0; i < base.triangleListCount; ++i) {
    ModelTriangleList& list = base.triangleLists[i];
    if (list.mesh == nullptr || list.mesh->hasShape == 0 || list.mesh->frame == nullptr ||
        list.mesh->frame->shapeCount == 0)
      continue;
    // A rigid list depends on device drawing, the other kinds on shaders. Free lists drop out
    // below, as they have no shared buffer on Direct3D 9.
    const bool wanted = list.kind == ModelTriangleList_Rigid ? rigidOk : GraphicsSystemFlags.shadersAvailable != 0;
    ModelOwnBuffer& own = model->ownBuffers[i];
    if (!wanted || own.vertexBuffer != nullptr || list.shared == nullptr) continue;
    if (D3D9DeviceObjects.device == nullptr) return -1;
    IDirect3DVertexBuffer9* buffer = nullptr;
    const UINT length = static_cast<UINT>(list.shared->stride) * static_cast<UINT>(list.vertexCount);
    // Dynamic usage is what permits the discarding lock in the shape refresh.
    if (D3D9Dev_CreateVertexBuffer(length, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, list.shared->d3d9.fvf,
                                   D3DPOOL_DEFAULT, &buffer, asyncFlag != 0 ? 1 : 0) < 0)
      return -1;
    own.vertexBuffer = buffer;
    model->shapesChanged = 1;
    const int frameIndex = static_cast<int>(list.mesh->frame - base.frames);
    if (frameIndex >= 0 && frameIndex < base.frameCount) model->frames[frameIndex].shapeChanged = 1;
  }
  return 0;
}

// The models' own buffers go too, since they were sized by the shared records. buffersSetUp
// returns to 0 so that a later setup builds everything anew.
int MV1_ReleaseBaseVertexBuffers(int baseHandle) {
  ModelBaseHandleData* base = MV1_GetModelBase(baseHandle);
  if (base == nullptr) return -1;
  if (base->buffersSetUp == 0) return 0;
  MV1_FreeBufferRecords(*base);
  ClearListLinks(*base);
  base->buffersSetUp = 0;
  for (ModelHandleData* model = base->firstModel; model != nullptr; model = model->nextModel)
    if (Handle_GetASyncLoadState(model->header.Handle) == 0) MV1_ReleaseModelVertexBuffers(model->header.Handle);
  return 0;
}

// own.vertexBuffer is untyped and the selected back end decides how it is released, so this must
// run while the back end that made it is still selected. The ownBuffers array itself stays for the
// next setup.
int MV1_ReleaseModelVertexBuffers(int modelHandle) {
  ModelHandleData* model = MV1_GetModel(modelHandle);
  if (model == nullptr) return -1;
  if (model->base == nullptr || model->ownBuffers == nullptr) return 0;
  for (int i = 0; i < model->base->triangleListCount; ++i) {
    ModelOwnBuffer& own = model->ownBuffers[i];
    if (own.vertexBuffer != nullptr) {
      if (GraphicsApiSelector == kApiD3D11)
        D3D11Dev_ReleaseBufferDirect(static_cast<ID3D11Buffer*>(own.vertexBuffer));
      else
        D3D9_ReleaseObject(static_cast<IDirect3DVertexBuffer9*>(own.vertexBuffer), 0);
    }
    own.vertexBuffer = nullptr;
    DXFREE(own.systemBuffer);
    own.systemBuffer = nullptr;
  }
  return 0;
}

int MV1_ReleaseTriangleListBuffers(ModelTriangleList* list) {
  DXFREE(list->litVertices);
  DXFREE(list->outlinePositions);
  DXFREE(list->freeSkinVertices);
  list->litVertices = list->outlinePositions = list->freeSkinVertices = nullptr;
  return 0;
}

int MV1_ReleaseBaseBackendData() { return 0; }

// The work buffer is common to the models, so it is released here and not with a single model or
// base.
int MV1_TerminateBackend() {
  MV1_D3D11_ReleaseCommonBuffer();
  return 0;
}

}  // namespace GameLib
