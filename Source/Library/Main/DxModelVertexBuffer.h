// Device vertex and index buffers of model triangle lists. The lists of one
// ModelBase share buffer pairs, one chain of pairs per vertex format (54
// slots); a model deformed by shapes owns vertex buffers of its own.
#pragma once

#include <cstdint>

#include "standin/d3d11.h"
#include "standin/d3d9.h"

namespace GameLib {

struct ModelBaseHandleData;
struct ModelTriangleList;

// One device vertex buffer and one index buffer that consecutive triangle
// lists of one format fill one after another.
struct ModelSharedBufferRecord {
  std::int32_t vertexCount = 0;
  std::int32_t indexCount = 0;
  void* systemVertices = nullptr;  // the locked device buffer while filling
  void* systemIndices = nullptr;
  std::int32_t stride = 0;
  struct D3D9Pair {
    standin::DWORD fvf = 0;
    standin::IDirect3DVertexBuffer9* vertexBuffer = nullptr;
    standin::IDirect3DIndexBuffer9* indexBuffer = nullptr;
  } d3d9;
  struct D3D11Pair {
    standin::ID3D11Buffer* vertexBuffer = nullptr;
    standin::ID3D11Buffer* indexBuffer = nullptr;
  } d3d11;
  ModelSharedBufferRecord* next = nullptr;
  ModelSharedBufferRecord* previous = nullptr;
};

// A buffer pair holds fewer indices and fewer vertices than these.
inline constexpr std::int32_t kModelBufferIndexLimit = 0xC0000;
inline constexpr std::int32_t kModelBufferVertexLimit = 0x60000;

// Queued copies one draw of the list covers (1 without the base's
// queued-copies switch): the list's own count, lowered so that the copies'
// bone matrices fit the 54 matrix slots of the constants and the copies'
// 16-bit indices stay below 65,536; at least 1.
int MV1_CopiesPerDraw(const ModelBaseHandleData& base, const ModelTriangleList& list);

// Writes `copies` copies of the list's vertices in the Direct3D 9 layout of
// `slot` at `out`; `deformed` (may be null) gives shape-deformed positions
// by mesh vertex.
void MV1_D3D9_WriteListVertices(const ModelTriangleList& list, int slot, int stride, std::uint8_t* out, int copies,
                                const float (*deformed)[6]);

// The slot of a list: format class x 18 + tangent flag x 9 + UV format; -1
// for a list that gets no shared buffer on the device in use.
int MV1_VertexBufferSlot(const ModelBaseHandleData& base, const ModelTriangleList& list, int api);
// Bytes per vertex of a Direct3D 9 model format.
int MV1_D3D9VertexStride(int slot);

// Lays the lists of the base out over shared records (no device work):
// records, base vertices and start indices. 0, or -1 when out of memory
// (every record freed).
int MV1_LayoutBaseVertexBuffers(ModelBaseHandleData& base, int api);
// Frees every record of the base's slots without touching device buffers.
void MV1_FreeBufferRecords(ModelBaseHandleData& base);

int MV1_SetupBaseVertexBuffers(int baseHandle, int asyncFlag);
int MV1_SetupModelShapeBuffers(int modelHandle, int asyncFlag);
int MV1_ReleaseBaseVertexBuffers(int baseHandle);
int MV1_ReleaseModelVertexBuffers(int modelHandle);
int MV1_ReleaseTriangleListBuffers(ModelTriangleList* list);
int MV1_ReleaseBaseBackendData();
int MV1_TerminateBackend();

}  // namespace GameLib
