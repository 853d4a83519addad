// Shared vertex and index buffer records of model triangle lists: the slot
// of each format, how lists share records within the size limits, and the
// Direct3D 9 buffers made, filled and released on the record device.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DxGraphicsDispatch.h"
#include "DxGraphicsSystem.h"
#include "DxHandle.h"
#include "DxModel.h"
#include "DxModelVertexBuffer.h"
#include "Windows/DxGraphicsD3D9Calls.h"
#include "standin/d3d9record.h"
#include "standin/module.h"

namespace {

using namespace GameLib;
using namespace standin;

// Checks how triangle lists are sorted into vertex formats, packed into shared buffer records and
// written into Direct3D 9 buffers. The slot and layout tests need no device, as they work on plain
// structures and read back slots, offsets and counts. The device tests set up a base with one
// rigid and one four-bone list, then lock the resulting buffers and compare their bytes. Live
// object counts taken before and after the device is made show whether buffers are left over.
constexpr int kD3D9 = 1;
constexpr int kD3D11 = 2;

// The expected slots follow one sum: 18 for each format class (rigid 0, four-bone 1, eight-bone
// 2), plus 9 with tangents, plus the number of UV sets, where fewer than two count as two. An
// eight-bone list with tangents and two sets gives 36 + 9 + 2 = 47. A free list has no slot on
// Direct3D 9 and counts as rigid on Direct3D 11.
TEST(ModelBufferSlot, FormatClassTangentsAndUvSets) {
  ModelBaseHandleData base;
  ModelBaseMesh mesh;
  ModelTriangleList list;
  list.mesh = &mesh;
  struct Case {
    int kind, tangents, uvSets, queued, api, slot;
  };
  const Case cases[] = {
      {ModelTriangleList_Rigid, 0, 0, 0, kD3D9, 0},
      {ModelTriangleList_Rigid, 0, 1, 0, kD3D9, 2},  // one UV set counts as two
      {ModelTriangleList_Rigid, 1, 3, 0, kD3D9, 12},
      {ModelTriangleList_Rigid, 0, 2, 1, kD3D9, 20},  // queued copies: the four-bone class
      {ModelTriangleList_FourBone, 0, 8, 0, kD3D9, 26},
      {ModelTriangleList_EightBone, 1, 2, 0, kD3D9, 47},
      {ModelTriangleList_Free, 0, 2, 0, kD3D9, -1},
      {ModelTriangleList_Free, 1, 5, 0, kD3D11, 11},  // always two UV sets on Direct3D 11
      {ModelTriangleList_EightBone, 0, 0, 0, kD3D11, 38},
  };
  for (const Case& c : cases) {
    list.kind = c.kind;
    list.needsTangents = c.tangents;
    mesh.uvSetCount = c.uvSets;
    base.queuedCopies = c.queued;
    EXPECT_EQ(MV1_VertexBufferSlot(base, list, c.api), c.slot)
        << c.kind << " " << c.tangents << " " << c.uvSets << " " << c.queued << " " << c.api;
  }
  // Position and normal take 12 bytes each and the two colours 4 each, which makes 32. A UV set
  // adds 16, tangent and binormal together 24, and the bone data 20 (four index bytes and four
  // float weights).
  EXPECT_EQ(MV1_D3D9VertexStride(0), 32);       // position, normal, two colours
  EXPECT_EQ(MV1_D3D9VertexStride(2), 64);       // and two UV sets
  EXPECT_EQ(MV1_D3D9VertexStride(9 + 2), 88);   // tangent and binormal
  EXPECT_EQ(MV1_D3D9VertexStride(18 + 2), 84);  // four bone indices and weights
}

// Owns the mesh and the lists that the base points into, so neither vector may grow once the
// constructor is done.
struct LayoutFixture {
  ModelBaseHandleData base;
  std::vector<ModelBaseMesh> meshes;
  std::vector<ModelTriangleList> lists;
  // Lists of (vertices, indices), all rigid with two UV sets: one slot.
  explicit LayoutFixture(const std::vector<std::pair<int, int>>& sizes) {
    meshes.resize(1);
    meshes[0].uvSetCount = 2;
    lists.resize(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      lists[i].mesh = &meshes[0];
      lists[i].vertexCount = sizes[i].first;
      lists[i].indexCount = sizes[i].second;
    }
    base.triangleListCount = static_cast<int>(lists.size());
    base.triangleLists = lists.data();
  }
  // The records hang on the base and are freed here, while the lists that refer to them still
  // exist.
  ~LayoutFixture() { MV1_FreeBufferRecords(base); }
};

TEST(ModelBufferLayout, ListsShareRecordsBelowTheLimits) {
  {
    // The vertices split these two lists: 300,000 twice do not go into one record. The second list
    // then starts at offset zero of its own record.
    LayoutFixture f({{300000, 900}, {300000, 900}});
    ASSERT_EQ(MV1_LayoutBaseVertexBuffers(f.base, kD3D9), 0);
    EXPECT_EQ(f.base.slotRecordCount[2], 2);
    EXPECT_EQ(f.base.totalRecordCount, 2);
    EXPECT_NE(f.lists[0].shared, f.lists[1].shared);
    EXPECT_EQ(f.lists[1].baseVertex, 0);
    EXPECT_EQ(f.lists[1].startIndex, 0);
    // The records of a slot form a list linked both ways, and the current one is the last added.
    EXPECT_EQ(f.base.slotFirst[2]->next, f.base.slotCurrent[2]);
    EXPECT_EQ(f.base.slotCurrent[2]->previous, f.base.slotFirst[2]);
  }
  {
    // Small lists pack one after the other; the full-size one starts a record.
    LayoutFixture f({{10, 30}, {20, 60}, {4, kModelBufferIndexLimit}, {5, 6}});
    f.lists[1].outlineIndexCount = 12;
    ASSERT_EQ(MV1_LayoutBaseVertexBuffers(f.base, kD3D9), 0);
    EXPECT_EQ(f.lists[0].shared, f.lists[1].shared);
    EXPECT_EQ(f.lists[1].baseVertex, 10);
    EXPECT_EQ(f.lists[1].startIndex, 30);
    // The outline indices follow the list's own: 30 + 60 = 90. With the 12 outline indices the
    // record ends at 102.
    EXPECT_EQ(f.lists[1].outlineStartIndex, 90);
    EXPECT_NE(f.lists[2].shared, f.lists[1].shared);
    EXPECT_EQ(f.lists[2].startIndex, 0);
    EXPECT_NE(f.lists[3].shared, f.lists[2].shared);  // the big one is full
    EXPECT_EQ(f.lists[0].shared->indexCount, 102);
    EXPECT_EQ(f.base.slotRecordCount[2], 3);
  }
  {
    // Queued copies multiply the sizes; a record left without indices goes.
    LayoutFixture f({{3, 3}, {7, 0}});
    f.base.queuedCopies = 1;
    // Four copies of 3 vertices make 12, and the four-bone list adds its 7 once. The indices are 3
    // x 4 for the list and 3 x 4 for its outline, so the outline starts at 12 of 24. The four-bone
    // list has no indices, but its record stays because the first list has some.
    f.lists[0].copiesPerDraw = 4;
    f.lists[0].outlineIndexCount = 3;
    f.lists[1].kind = ModelTriangleList_FourBone;
    ASSERT_EQ(MV1_LayoutBaseVertexBuffers(f.base, kD3D9), 0);
    const int slot = 18 + 2;
    ASSERT_NE(f.lists[0].shared, nullptr);
    EXPECT_EQ(f.lists[0].shared->vertexCount, 12 + 7);
    EXPECT_EQ(f.lists[0].shared->indexCount, 24);
    EXPECT_EQ(f.lists[0].outlineStartIndex, 12);
    EXPECT_EQ(f.base.slotRecordCount[slot], 1);
    LayoutFixture g({{7, 0}});
    ASSERT_EQ(MV1_LayoutBaseVertexBuffers(g.base, kD3D9), 0);
    EXPECT_EQ(g.base.totalRecordCount, 0);
    EXPECT_EQ(g.lists[0].shared, nullptr);
  }
}

// ---- On the Direct3D 9 record device ------------------------------------------------------

class ModelD3D9Buffers : public ::testing::Test {
 protected:
  // The record module is registered before LoadLibraryW, which has to find it under the name
  // d3d9.dll. The device goes into the library's state before any buffer set-up, as the buffers
  // are made on it.
  void SetUp() override {
    MV1_ResetCoreState();
    Handle_ResetForTests();
    Graphics_ResetSystemStateForTests();
    ResetModuleRegistry();
    d3d9record::Register();
    liveBefore = d3d9record::LiveObjects();
    HMODULE module = LoadLibraryW(u"d3d9.dll");
    ASSERT_NE(module, nullptr);
    auto create = FromProc<PFN_DIRECT3D_CREATE9>(GetProcAddress(module, "Direct3DCreate9"));
    d3d = create(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 32;
    p.BackBufferHeight = 32;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_COPY;
    p.Windowed = 1;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device), D3D_OK);
    // Taken with the device made but no buffers yet, so a later return to this number means that
    // the buffers are gone.
    liveWithDevice = d3d9record::LiveObjects();
    D3D9DeviceObjects.device = device;
    GraphicsApiSelector = kD3D9;
    GraphicsSystemFlags.deviceInUse = 1;
    GraphicsSystemFlags.shadersAvailable = 1;
    ASSERT_EQ(MV1_Startup(), 0);

    // Both vectors get their final size before pointers into them are handed out.
    meshes.resize(2);
    meshes[0].uvSetCount = 1;
    meshes[1].uvSetCount = 2;
    lists.resize(2);
    lists[0].mesh = &meshes[0];
    lists[0].vertexCount = 3;
    lists[0].indexCount = 3;
    lists[0].outlineIndexCount = 3;
    lists[0].indices = triangle;
    // The position x and the u coordinate differ from vertex to vertex, so a read-back value tells
    // which source vertex it came from. The fourth vertex keeps its defaults.
    for (int v = 0; v < 3; ++v) {
      source[v].position[0] = static_cast<float>(v);
      source[v].position[2] = 5.0f;
      source[v].normal[1] = 1.0f;
      source[v].diffuse = 0x80102030u;
      source[v].specular = 0x01020304u;
      source[v].uv[0][0] = 0.25f * static_cast<float>(v);
      source[v].uv[0][1] = 0.5f;
      source[v].bones[0] = 1;
      source[v].weights[0] = 1.0f;
    }
    lists[0].vertices = source;
    lists[1].vertices = source;  // its first three of four vertices
    lists[1].boneCount = 2;
    lists[0].outlineIndices = outline;
    lists[1].mesh = &meshes[1];
    lists[1].kind = ModelTriangleList_FourBone;
    lists[1].vertexCount = 4;
    lists[1].indexCount = 6;
    lists[1].indices = quad;
    baseHandle = Handle_Add(HandleType_ModelBase, 0, -1);
    base = MV1_GetModelBase(baseHandle);
    ASSERT_NE(base, nullptr);
    base->useCount = 1;
    base->triangleListCount = 2;
    base->triangleLists = lists.data();
  }
  // The library lets its buffers go first, while the device still exists. The device is released
  // through the fixture's own pointer, so this also works after a test has cleared the library's
  // one.
  void TearDown() override {
    MV1_Shutdown();
    D3D9DeviceObjects.device = nullptr;
    if (device != nullptr) device->Release();
    if (d3d != nullptr) d3d->Release();
    EXPECT_EQ(d3d9record::LiveObjects(), liveBefore) << "every buffer released";
    d3d9record::Unregister();
    ResetModuleRegistry();
    MV1_ResetCoreState();
    Handle_ResetForTests();
    Graphics_ResetSystemStateForTests();
  }
  // The 16-bit indices held by a record's index buffer.
  static std::vector<std::uint16_t> Indices(const ModelSharedBufferRecord& record) {
    void* data = nullptr;
    // A non-fatal check, because the fatal ones cannot be used in a function that returns a value.
    EXPECT_EQ(record.d3d9.indexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    std::vector<std::uint16_t> out(static_cast<const std::uint16_t*>(data),
                                   static_cast<const std::uint16_t*>(data) + record.indexCount);
    record.d3d9.indexBuffer->Unlock();
    return out;
  }
  // The bytes of a record's vertex buffer.
  static std::vector<std::uint8_t> Vertices(const ModelSharedBufferRecord& record) {
    void* data = nullptr;
    EXPECT_EQ(record.d3d9.vertexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    std::vector<std::uint8_t> out(static_cast<const std::uint8_t*>(data),
                                  static_cast<const std::uint8_t*>(data) + record.vertexCount * record.stride);
    record.d3d9.vertexBuffer->Unlock();
    return out;
  }
  static float FloatAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    float f;
    // Copied byte by byte, since a byte array may not be read through a float pointer.
    std::memcpy(&f, bytes.data() + at, 4);
    return f;
  }
  static std::uint32_t WordAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t w;
    std::memcpy(&w, bytes.data() + at, 4);
    return w;
  }
  static D3DVERTEXBUFFER_DESC VertexDesc(const ModelSharedBufferRecord& record) {
    D3DVERTEXBUFFER_DESC desc{};
    record.d3d9.vertexBuffer->GetDesc(&desc);
    return desc;
  }

  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  std::int64_t liveBefore = 0;
  std::int64_t liveWithDevice = 0;
  int baseHandle = -1;
  ModelBaseHandleData* base = nullptr;
  std::vector<ModelBaseMesh> meshes;
  std::vector<ModelTriangleList> lists;
  ModelSourceVertex source[4];
  const std::uint16_t triangle[3] = {0, 1, 2};
  const std::uint16_t outline[3] = {2, 1, 0};
  const std::uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
};

// The two lists differ in format (slots 2 and 20), so each gets a record of its own. The test then
// goes through the whole cycle: set up, set up again, release, recreate.
TEST_F(ModelD3D9Buffers, SetUpFillsIndicesOncePerBaseAndReleasesEverything) {
  ASSERT_EQ(MV1_SetupBaseVertexBuffers(baseHandle, 0), 0);
  ASSERT_NE(lists[0].shared, nullptr);
  ASSERT_NE(lists[1].shared, nullptr);
  EXPECT_EQ(base->totalRecordCount, 2);
  const ModelSharedBufferRecord& rigid = *lists[0].shared;
  EXPECT_EQ(rigid.stride, 64);
  EXPECT_EQ(VertexDesc(rigid).Size, 3u * 64u);
  EXPECT_EQ(VertexDesc(rigid).Pool, D3DPOOL_DEFAULT);
  // The list's three indices come first and its outline's three directly after them, in one
  // buffer.
  EXPECT_EQ(Indices(rigid), (std::vector<std::uint16_t>{0, 1, 2, 2, 1, 0}));
  EXPECT_EQ(Indices(*lists[1].shared), (std::vector<std::uint16_t>{0, 1, 2, 2, 1, 3}));
  EXPECT_EQ(rigid.systemVertices, nullptr);  // unlocked after the fill
  // Rigid layout: position, normal, diffuse, specular, then the one UV set
  // twice as u, v, 1, 1.
  const std::vector<std::uint8_t> v = Vertices(rigid);
  const std::size_t second = 64;
  EXPECT_EQ(FloatAt(v, second + 0), 1.0f);
  EXPECT_EQ(FloatAt(v, second + 8), 5.0f);
  EXPECT_EQ(FloatAt(v, second + 16), 1.0f);  // normal y
  EXPECT_EQ(WordAt(v, second + 24), 0x80102030u);
  EXPECT_EQ(WordAt(v, second + 28), 0x01020304u);
  const float uv[8] = {FloatAt(v, second + 32), FloatAt(v, second + 36), FloatAt(v, second + 40),
                       FloatAt(v, second + 44), FloatAt(v, second + 48), FloatAt(v, second + 52),
                       FloatAt(v, second + 56), FloatAt(v, second + 60)};
  EXPECT_EQ(std::vector<float>(uv, uv + 8), (std::vector<float>{0.25f, 0.5f, 1, 1, 0.25f, 0.5f, 1, 1}));

  IDirect3DVertexBuffer9* first = rigid.d3d9.vertexBuffer;
  EXPECT_EQ(MV1_SetupBaseVertexBuffers(baseHandle, 0), 0);  // already there
  EXPECT_EQ(lists[0].shared->d3d9.vertexBuffer, first);

  // The lists lose their records here, so the reference taken above must not be used after this
  // call.
  EXPECT_EQ(MV1_ReleaseAllVertexBuffers(), 0);
  EXPECT_EQ(base->buffersSetUp, 0);
  EXPECT_EQ(base->totalRecordCount, 0);
  EXPECT_EQ(lists[0].shared, nullptr);
  EXPECT_EQ(d3d9record::LiveObjects(), liveWithDevice) << "no buffer is left";
  EXPECT_EQ(MV1_RecreateAllVertexBuffers(0), 0);
  EXPECT_EQ(base->buffersSetUp, 1);
  EXPECT_EQ(Indices(*lists[0].shared), (std::vector<std::uint16_t>{0, 1, 2, 2, 1, 0}));
}

// The rigid list fills 3 x 2 = 6 vertices and (3 + 3) x 2 = 12 indices, which is where the
// four-bone list begins. The indices of the second copy are raised by the list's 3 vertices. Those
// of the four-bone list stay 0 to 3, as its start in the buffer is kept in baseVertex and not
// added to them.
TEST_F(ModelD3D9Buffers, QueuedCopiesReplicateIndicesPerCopy) {
  base->queuedCopies = 1;
  lists[0].copiesPerDraw = 2;
  ASSERT_EQ(MV1_SetupBaseVertexBuffers(baseHandle, 0), 0);
  // Both lists use the four-bone format: one record, the rigid list first.
  EXPECT_EQ(lists[0].shared, lists[1].shared);
  EXPECT_EQ(lists[1].baseVertex, 6);
  EXPECT_EQ(lists[1].startIndex, 12);
  EXPECT_EQ(Indices(*lists[0].shared),
            (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5, 2, 1, 0, 5, 4, 3, 0, 1, 2, 2, 1, 3}));
  // Four-bone layout (52 + 2 UV sets = 84 bytes): the rigid copies use bone
  // 0 of their own copy, weight 1; the skinned list keeps its bones x 3.
  const std::vector<std::uint8_t> v = Vertices(*lists[0].shared);
  ASSERT_EQ(lists[0].shared->stride, 84);
  const std::uint8_t bonesOfCopy0[4] = {v[12], v[13], v[14], v[15]};
  // The second copy starts at vertex 3, and the bone bytes lie 12 bytes into a vertex, after the
  // position. Copy 1 gets bone value 1 x 3 = 3.
  const std::uint8_t bonesOfCopy1[4] = {v[3 * 84 + 12], v[3 * 84 + 13], v[3 * 84 + 14], v[3 * 84 + 15]};
  EXPECT_EQ(std::vector<int>(bonesOfCopy0, bonesOfCopy0 + 4), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(std::vector<int>(bonesOfCopy1, bonesOfCopy1 + 4), (std::vector<int>{3, 3, 3, 3}));
  EXPECT_EQ(FloatAt(v, 16), 1.0f);
  EXPECT_EQ(FloatAt(v, 20), 0.0f);
  EXPECT_EQ(FloatAt(v, 3 * 84 + 0), 0.0f);  // the second copy starts again at vertex 0
  // The diffuse colour comes after position (12), bones (4), weights (16) and normal (12), so at
  // byte 44.
  EXPECT_EQ(WordAt(v, 44), 0x80102030u);
  EXPECT_EQ(v[6 * 84 + 12], 3);  // the skinned list's bone 1
  EXPECT_EQ(v[6 * 84 + 13], 0);
}

TEST_F(ModelD3D9Buffers, WithoutShadersSkinnedListsGetNoBuffers) {
  // Cleared after the start-up but before the buffers are set up, which is when the flag decides
  // whether the four-bone list takes part.
  GraphicsSystemFlags.shadersAvailable = 0;
  ASSERT_EQ(MV1_SetupBaseVertexBuffers(baseHandle, 0), 0);
  EXPECT_NE(lists[0].shared, nullptr);
  EXPECT_EQ(lists[1].shared, nullptr);
  EXPECT_EQ(base->totalRecordCount, 1);
}

// Without a device the set-up fails as a whole: the base is not marked as set up, and no list
// keeps a record that has no buffers behind it. A handle that is not valid gives -1 as well, for
// set-up and for release.
TEST_F(ModelD3D9Buffers, AFailedCreationLeavesNoRecords) {
  D3D9DeviceObjects.device = nullptr;
  EXPECT_EQ(MV1_SetupBaseVertexBuffers(baseHandle, 0), -1);
  EXPECT_EQ(base->buffersSetUp, 0);
  EXPECT_EQ(base->totalRecordCount, 0);
  EXPECT_EQ(lists[0].shared, nullptr);
  EXPECT_EQ(lists[1].shared, nullptr);
  EXPECT_EQ(MV1_SetupBaseVertexBuffers(-1, 0), -1);
  EXPECT_EQ(MV1_ReleaseBaseVertexBuffers(-1), -1);
}

// The first mesh has a shape and its frame counts one, so the model gets a buffer of its own for
// that list, next to the shared record. The own buffers are matched to the triangle lists by
// index, hence two entries.
TEST_F(ModelD3D9Buffers, ShapeMeshesGetTheModelsOwnBuffers) {
  ModelBaseFrame frame;
  frame.shapeCount = 1;
  std::vector<ModelFrameData> frames(1);
  meshes[0].frame = &frame;
  meshes[0].hasShape = 1;
  base->frameCount = 1;
  base->frames = &frame;
  const int modelHandle = Handle_Add(HandleType_Model, 0, -1);
  ModelHandleData* model = MV1_GetModel(modelHandle);
  ASSERT_NE(model, nullptr);
  std::vector<ModelOwnBuffer> own(2);
  model->base = base;
  model->baseHandle = baseHandle;
  model->frames = frames.data();
  model->ownBuffers = own.data();
  base->firstModel = base->lastModel = model;
  base->modelCount = 1;
  // One use for the test and one for the model, so the base outlives the model's deletion and can
  // be checked after it.
  base->useCount = 2;
  ASSERT_EQ(MV1_SetupBaseVertexBuffers(baseHandle, 0), 0);
  EXPECT_NE(own[0].vertexBuffer, nullptr);
  EXPECT_EQ(own[1].vertexBuffer, nullptr);  // no shape on that mesh
  // Both marks are raised by the set-up itself, as no shape was changed by the test.
  EXPECT_EQ(model->shapesChanged, 1);
  EXPECT_EQ(frames[0].shapeChanged, 1);
  D3DVERTEXBUFFER_DESC desc{};
  static_cast<IDirect3DVertexBuffer9*>(own[0].vertexBuffer)->GetDesc(&desc);
  // The buffer is dynamic, unlike a fixed one, but has the rigid format of the shared record: 3
  // vertices of 64 bytes.
  EXPECT_EQ(desc.Usage, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC);
  EXPECT_EQ(desc.Size, 3u * 64u);
  // Deleting the model lets its own buffers go; the shared ones stay.
  ASSERT_EQ(Handle_Delete(modelHandle), 0);
  EXPECT_EQ(own[0].vertexBuffer, nullptr);
  EXPECT_EQ(base->buffersSetUp, 1);
  EXPECT_NE(lists[0].shared, nullptr);
  base->frameCount = 0;  // the frame above goes out of scope before the base
  base->frames = nullptr;
}

}  // namespace
