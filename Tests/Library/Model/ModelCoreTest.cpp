// The model core: start and end with the library, handle lifetimes, the
// draw passes of a queued model and the draw-value walk.
#include <gtest/gtest.h>

#include "DxLog.h"
#include "Library/Core/LogTestUtil.h"

#include <vector>

#include "DxGraphics.h"
#include "DxGraphicsDispatch.h"
#include "DxGraphicsSystem.h"
#include "DxHandle.h"
#include "DxMemory.h"
#include "DxModel.h"
#include "DxModelMesh.h"
#include "DxModelVertexBuffer.h"

namespace {

using namespace GameLib;

// The model core, the handle managers and the graphics flags are process-wide, so each test starts
// from a reset of all three and leaves one behind. Tests that need models call StartOnDevice
// themselves; the fixture alone leaves the core unstarted.
class ModelCore : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  // Shutdown has to come before the reset, while the started flag and the handle managers still
  // lead to what must be deleted. It returns 0 on a core that is not running, so tests that shut
  // down themselves, or never started, can pass through here too.
  void TearDown() override {
    MV1_Shutdown();
    Reset();
  }
  static void Reset() {
    MV1_ResetCoreState();
    Handle_ResetForTests();
    Graphics_ResetSystemStateForTests();
  }
  // The device flag must be set before MV1_Startup, which reads it to decide whether to register
  // the two handle types. Without it start-up still returns 0 but leaves started at 0, so the
  // second check is the one that proves the core runs.
  static void StartOnDevice() {
    GraphicsSystemFlags.deviceInUse = 1;
    ASSERT_EQ(MV1_Startup(), 0);
    ASSERT_EQ(MV1_Core.started, 1);
  }
};

// Start-up without a device is a success that does nothing. Afterwards releasing buffers succeeds,
// as there are none, while recreating them and asking about a mesh return -1.
TEST_F(ModelCore, SoftwareRendererRegistersNothing) {
  EXPECT_EQ(MV1_Startup(), 0);
  EXPECT_EQ(MV1_Core.started, 0);
  EXPECT_EQ(HandleManagerArray[HandleType_ModelBase].Initialized, 0);
  EXPECT_EQ(HandleManagerArray[HandleType_Model].Initialized, 0);
  EXPECT_EQ(MV1_RecreateAllVertexBuffers(0), -1);
  EXPECT_EQ(MV1_ReleaseAllVertexBuffers(), 0);
  // This handle value has the right type but was never added, so the query has to reject it before
  // reading any model.
  EXPECT_EQ(MV1_IsMeshSemiTransparent(MakeHandleValue(HandleType_Model, 0, 0), 0), -1);
  EXPECT_EQ(MV1_Shutdown(), 0);
}

// A device drawing through the software path counts as no device.
TEST_F(ModelCore, SoftwareDrawingOnADeviceRegistersNothing) {
  GraphicsSystemFlags.deviceInUse = 1;
  GraphicsSystemFlags.softwareDrawing = 1;
  EXPECT_EQ(MV1_Startup(), 0);
  EXPECT_EQ(MV1_Core.started, 0);
}

TEST_F(ModelCore, StartAndEndOnADeviceWithNoModel) {
  StartOnDevice();
  EXPECT_NE(HandleManagerArray[HandleType_ModelBase].Initialized, 0);
  EXPECT_NE(HandleManagerArray[HandleType_Model].Initialized, 0);
  EXPECT_EQ(MV1_Core.defaultToon[0], -1);
  EXPECT_EQ(MV1_Core.defaultToon[1], -1);
  EXPECT_EQ(MV1_Core.noTextureWhite, -1);
  EXPECT_EQ(MV1_Startup(), 0);  // a second start changes nothing
  EXPECT_EQ(MV1_RecreateAllVertexBuffers(0), 0);
  EXPECT_EQ(MV1_ReleaseAllVertexBuffers(), 0);
  EXPECT_EQ(MV1_Shutdown(), 0);
  EXPECT_EQ(MV1_Core.started, 0);
  EXPECT_EQ(HandleManagerArray[HandleType_ModelBase].Initialized, 0);
  EXPECT_EQ(HandleManagerArray[HandleType_Model].Initialized, 0);
  // Ending twice is allowed, and the fixture's TearDown ends the core once more after this.
  EXPECT_EQ(MV1_Shutdown(), 0);
}

// ---- A small model built by hand ------------------------------------------------------------

// One base with `frameCount` frames (frame 0 the root), each holding the
// meshes given; every mesh has its own material.
struct TestModel {
  // Both handles are -1 until Build has run, and the destructor then relies on the lookups finding
  // nothing for them.
  int baseHandle = -1;
  int modelHandle = -1;
  ModelBaseHandleData* base = nullptr;
  ModelHandleData* model = nullptr;
  // These vectors own the records. The base and the model hold plain pointers into them, so none
  // may be resized once Build has run.
  std::vector<ModelBaseFrame> baseFrames;
  std::vector<ModelBaseMesh> baseMeshes;
  std::vector<ModelBaseMaterial> baseMaterials;
  std::vector<ModelFrameData> frames;
  std::vector<ModelMeshData> meshes;
  std::vector<ModelMaterialData> materials;

  // Declaring the deleted copy constructor suppresses the implicit default one, so it is asked for
  // here.
  TestModel() = default;
  // A copy would hold records pointing into the source's vectors, and both destructors would
  // delete the same handles.
  TestModel(const TestModel&) = delete;
  TestModel& operator=(const TestModel&) = delete;
  // The records point into the vectors above: the handles go first.
  ~TestModel() {
    // Deleting the model also gives up its use of the base, so it goes first. Each delete of the
    // base takes one off useCount and the handle disappears only when none is left, hence the loop
    // below. The lookups skip handles that a test or a shutdown has already deleted.
    if (MV1_GetModel(modelHandle) != nullptr) Handle_Delete(modelHandle);
    while (MV1_GetModelBase(baseHandle) != nullptr) Handle_Delete(baseHandle);
  }

  // Sizes the vectors, adds the two handles and wires the records together by hand. Call it after
  // StartOnDevice, which registers the handle types. The frames come out unlinked: Chain or the
  // test itself sets parents and children. Build(2, {1, 2}) gives three meshes and three
  // materials, with mesh 0 in frame 0 and meshes 1 and 2 in frame 1.
  void Build(int frameCount, std::vector<int> meshesPerFrame) {
    int meshCount = 0;
    // The total is needed before any pointer is taken, because a later resize could move the
    // records.
    for (int n : meshesPerFrame) meshCount += n;
    baseFrames.resize(frameCount);
    baseMeshes.resize(meshCount);
    baseMaterials.resize(meshCount);
    frames.resize(frameCount);
    meshes.resize(meshCount);
    materials.resize(meshCount);
    baseHandle = Handle_Add(HandleType_ModelBase, 0, -1);
    modelHandle = Handle_Add(HandleType_Model, 0, -1);
    ASSERT_GE(baseHandle, 0);
    ASSERT_GE(modelHandle, 0);
    base = MV1_GetModelBase(baseHandle);
    model = MV1_GetModel(modelHandle);
    // One use stands for a single holder. Tests where the base must outlive one delete raise this
    // to 2.
    base->useCount = 1;
    base->frameCount = frameCount;
    base->frames = baseFrames.data();
    base->meshCount = meshCount;
    base->meshes = baseMeshes.data();
    base->materialCount = meshCount;
    base->materials = baseMaterials.data();
    base->modelCount = 1;
    // The base's list of models has one entry, so it is both first and last.
    base->firstModel = base->lastModel = model;
    model->base = base;
    model->baseHandle = baseHandle;
    model->frames = frames.data();
    model->meshes = meshes.data();
    model->materials = materials.data();
    // Runs on across the frames, so the meshes of a frame are one contiguous range starting where
    // the previous frame's ended.
    int mesh = 0;
    for (int f = 0; f < frameCount; ++f) {
      // Lets frames draw without a bounding box or a camera. The view test switches culling back
      // on.
      baseFrames[f].noCulling = 1;
      // Frames beyond the end of the list get no meshes, so an empty list builds bare frames.
      baseFrames[f].meshCount = f < static_cast<int>(meshesPerFrame.size()) ? meshesPerFrame[f] : 0;
      baseFrames[f].meshes = baseMeshes.data() + mesh;
      frames[f].model = model;
      frames[f].baseFrame = &baseFrames[f];
      frames[f].meshes = meshes.data() + mesh;
      for (int m = 0; m < baseFrames[f].meshCount; ++m, ++mesh) {
        baseMeshes[mesh].frame = &baseFrames[f];
        // Mesh and material share an index here, which lets DrawRecorder name a mesh by its
        // material's position.
        baseMeshes[mesh].material = &baseMaterials[mesh];
        materials[mesh].base = &baseMaterials[mesh];
        meshes[mesh].frame = &frames[f];
        meshes[mesh].baseMesh = &baseMeshes[mesh];
        meshes[mesh].material = &materials[mesh];
      }
    }
  }
  // Frames 1.. as a chain of children under frame 0.
  void Chain() {
    // With three frames this gives 0 -> 1 -> 2, so frame 2 has both others as ancestors. One frame
    // alone is left as it is.
    for (std::size_t f = 1; f < frames.size(); ++f) {
      frames[f].parent = &frames[f - 1];
      frames[f - 1].firstChild = &frames[f];
    }
  }
};

TEST_F(ModelCore, ShutdownDeletesModelAndBaseAndFreesEverything) {
  // Taken before start-up, so whatever start-up allocates has to be given back as well.
  const int before = GetMemAllocCount();
  StartOnDevice();
  {
    TestModel t;
    t.Build(1, {1});
    t.base->useCount = 2;  // the model holds the base as well as its loader
    t.base->vertexData = DXALLOC(64);
    // Slots 2, 1 and 3 are used on the three levels, so a release that looked only at the first
    // slot would leave memory behind.
    t.model->derivedCaches[2].data = DXALLOC(32);
    t.frames[0].derivedCaches[1].data = DXALLOC(8);
    t.meshes[0].derivedCaches[3].data = DXALLOC(8);
    // Each chain is a header and two linked blocks, so the release has to follow next and then
    // free the header: nine allocations over the three owners. The last next must be null to end
    // the walk.
    for (ModelBlockChain** chain : {&t.model->blockChain, &t.frames[0].blockChain, &t.meshes[0].blockChain}) {
      *chain = static_cast<ModelBlockChain*>(DXALLOC(sizeof(ModelBlockChain)));
      (*chain)->first = static_cast<ModelBlock*>(DXALLOC(sizeof(ModelBlock) + 16));
      (*chain)->first->next = static_cast<ModelBlock*>(DXALLOC(sizeof(ModelBlock) + 16));
      (*chain)->first->next->next = nullptr;
    }
    // The base's chain has no header; the field points straight at the first block.
    t.base->blockChain = static_cast<ModelBlock*>(DXALLOC(sizeof(ModelBlock)));
    t.base->blockChain->next = nullptr;
    // Entries that own two buffers each; one left unowned stays the caller's.
    static char notOwned[4];
    // The array is a local and only its owned buffers belong to the base. The shutdown below
    // deletes the base while the array is still alive.
    ModelBaseBufferEntry entries[2];
    entries[0].buffers[0] = {1, DXALLOC(24)};
    entries[0].buffers[1] = {1, DXALLOC(24)};
    entries[1].buffers[0] = {1, DXALLOC(24)};
    entries[1].buffers[1] = {0, notOwned};
    t.base->bufferEntryCount = 2;
    t.base->bufferEntries = entries;
    // The delete reports success although the base stays: useCount goes from 2 to 1.
    ASSERT_EQ(Handle_Delete(t.baseHandle), 0);  // the loader lets go: kept for the model
    EXPECT_NE(MV1_GetModelBase(t.baseHandle), nullptr);
    EXPECT_EQ(t.base->useCount, 1);
    // The model holds the last use of the base, so both handles must be gone afterwards. From here
    // t.base and t.model may not be read.
    EXPECT_EQ(MV1_Shutdown(), 0);
    EXPECT_EQ(MV1_GetModel(t.modelHandle), nullptr);
    EXPECT_EQ(MV1_GetModelBase(t.baseHandle), nullptr);
  }
  EXPECT_EQ(GetMemAllocCount(), before) << "handles, caches, vertex data and tables all freed";
}

TEST_F(ModelCore, CachesAndChainsAreReleasedOneAtATimeByWhereTheyHang) {
  StartOnDevice();
  TestModel t;
  t.Build(2, {1, 2});  // meshes 0 (frame 0), 1 and 2 (frame 1)
  // Taken after Build, so only the caches and the chain added below are counted.
  const int before = GetMemAllocCount();
  auto cache = [](ModelDerivedCache& c) {
    c.data = DXALLOC(4);
    c.valid = 1;
  };
  cache(t.model->derivedCaches[1]);
  cache(t.frames[1].derivedCaches[2]);
  cache(t.meshes[2].derivedCaches[3]);
  t.frames[1].blockChain = static_cast<ModelBlockChain*>(DXALLOC(sizeof(ModelBlockChain)));
  t.frames[1].blockChain->first = static_cast<ModelBlock*>(DXALLOC(sizeof(ModelBlock)));
  t.frames[1].blockChain->first->next = nullptr;

  // The two switches pick the cache slot as 2 * a + b: (0, 1) is slot 1, (1, 0) is slot 2 and (1,
  // 1) is slot 3. A frame and mesh of -1 mean the model itself.
  struct Case {
    int frame, a, b, mesh, result;
    ModelDerivedCache* freed;
  } const cases[] = {
      {-1, 0, 1, -1, 0, &t.model->derivedCaches[1]},    // the model's own, switches (0, 1)
      {1, 1, 0, -1, 0, &t.frames[1].derivedCaches[2]},  // frame 1's, switches (1, 0)
      {0, 1, 1, 2, 0, &t.meshes[2].derivedCaches[3]},   // a mesh wins over the frame index
      {2, 0, 0, -1, -1, nullptr},                       // frames 0-1 only
      {-1, 0, 0, 3, -1, nullptr},                       // meshes 0-2 only
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MV1_ReleaseDerivedCache(t.modelHandle, c.frame, c.a, c.b, c.mesh), c.result) << c.frame << c.mesh;
    if (c.freed != nullptr) {
      EXPECT_EQ(c.freed->data, nullptr);
      EXPECT_EQ(c.freed->valid, 0);
    }
  }
  // No model was added at this index, so the handle itself is refused.
  EXPECT_EQ(MV1_ReleaseDerivedCache(MakeHandleValue(HandleType_Model, 5, 0), -1, 0, 0, -1), -1);
  EXPECT_EQ(MV1_ReleaseBlockChain(t.modelHandle, 2, -1), -1);
  EXPECT_EQ(MV1_ReleaseBlockChain(t.modelHandle, -1, -1), 0);  // none there: nothing to do
  // Frees the header and its one block. With the three caches released above, that returns the
  // count to its start.
  EXPECT_EQ(MV1_ReleaseBlockChain(t.modelHandle, 1, -1), 0);
  EXPECT_EQ(t.frames[1].blockChain, nullptr);
  EXPECT_EQ(GetMemAllocCount(), before);
}

TEST_F(ModelCore, DeletingTheModelUnlinksItAndReleasesTheBase) {
  StartOnDevice();
  TestModel t;
  t.Build(1, {1});
  // With two uses the base survives the model's delete, so its list and count can still be read
  // below.
  t.base->useCount = 2;
  ASSERT_EQ(Handle_Delete(t.modelHandle), 0);
  EXPECT_EQ(MV1_GetModel(t.modelHandle), nullptr);
  ASSERT_NE(MV1_GetModelBase(t.baseHandle), nullptr);
  EXPECT_EQ(t.base->modelCount, 0);
  EXPECT_EQ(t.base->firstModel, nullptr);
  EXPECT_EQ(t.base->lastModel, nullptr);
  EXPECT_EQ(t.base->useCount, 1);
}

// ---- Passes and semi-transparency --------------------------------------------------------

std::vector<int>* drawnOrder;
// Takes the place of the mesh draw and notes what would be drawn. It records the position of the
// mesh's base material, not the mesh number; the two differ once a test repoints materials. The
// hook is a plain function pointer that cannot capture, so the target vector is reached through
// the global above. A list of -1 means every list of the mesh.
int DrawRecorder(ModelMeshData* mesh, int list) {
  EXPECT_EQ(list, -1);
  drawnOrder->push_back(static_cast<int>(mesh->baseMesh->material - mesh->frame->model->base->materials));
  return 0;
}

// A started core with one frame of five meshes that reach the semi-transparent passes by different
// routes. The base TearDown shuts the core down before the member t is destroyed, so t's
// destructor finds its handles already gone.
class ModelPasses : public ModelCore {
 protected:
  void SetUp() override {
    // The base SetUp resets the core, so it has to run before the start.
    ModelCore::SetUp();
    StartOnDevice();
    // Materials 0-4: opaque, blend parameter 254, opacity 0.999 (late),
    // opaque, additive blend.
    t.Build(1, {5});
    // The values sit just under full: 254 of 255 here and 0.999 of 1 below, so the smallest loss
    // of opacity must already count.
    t.materials[1].blendParam = 254;
    t.meshes[2].values.effectiveOpacity = 0.999f;
    t.baseMeshes[2].lateSemiTransparent = 1;
    t.materials[4].blendMode = 2;
    drawnOrder = &drawn;
    MV1_Core.drawMesh = &DrawRecorder;
  }
  // Draws through the queue, as a state change would, and returns the order recorded. Pass 0 draws
  // everything, 1 only the semi-transparent meshes and 2 only the opaque ones. The copy count is
  // set to 2 to see that the draw consumes it.
  std::vector<int> Draw(int pass) {
    drawn.clear();
    MV1_Core.drawPass = pass;
    t.model->queuedCopyCount = 2;
    MV1_Core.queuedModel = t.model;
    EXPECT_EQ(MV1_FlushQueuedDraw(), 0);
    EXPECT_EQ(t.model->queuedCopyCount, 0);
    return drawn;
  }
  TestModel t;
  std::vector<int> drawn;
};

// A frame far to the side of the camera is left out, unless the draw goes
// into a shadow map, which looks from the light instead.
TEST_F(ModelPasses, FramesOutsideTheViewAreLeftOutExceptInAShadowMap) {
  Graphics_ConnectDeviceModules();
  // A 640 x 480 target seen by a camera at z = -10 looking at the origin.
  GraphicsDrawStateRecord& ds = GraphicsDrawState;
  ds.targetWidth = 640;
  ds.targetHeight = 480;
  ds.drawRegion = standin::RECT{0, 0, 640, 480};
  ds.aspectFactor = 1.0;
  ds.cameraViewportScale = 1.0f;
  Matrix4x4D identity;
  SetIdentityMatrixDouble(&identity);
  ASSERT_EQ(SetWorldMatrixD(identity), 0);
  ASSERT_EQ(SetCameraNearFarD(1.0, 1000.0), 0);
  ASSERT_EQ(SetupCamera_PerspectiveD(1.0), 0);
  ASSERT_EQ(SetCameraPositionTargetUpD(Vector3D{0, 0, -10}, Vector3D{0, 0, 0}, Vector3D{0, 1, 0}), 0);
  ASSERT_EQ(SetCameraScreenCenterD(320.0, 240.0), 0);
  // Build had switched culling off. The box reaches one unit each way from the frame's origin.
  t.baseFrames[0].noCulling = 0;
  for (int i = 0; i < 3; ++i) {
    t.baseFrames[0].boxMin[i] = -1.0f;
    t.baseFrames[0].boxMax[i] = 1.0f;
  }
  t.frames[0].localToWorld.m[0][0] = t.frames[0].localToWorld.m[1][1] = t.frames[0].localToWorld.m[2][2] = 1.0f;
  EXPECT_EQ(Draw(0).size(), 5u) << "at the origin the frame is in view";
  // Column 3 holds the translation: the box now spans 999 to 1001 on x, about ten units in front
  // of the camera and far off to the side.
  t.frames[0].localToWorld.m[0][3] = 1000.0f;
  EXPECT_TRUE(Draw(0).empty());
  const int saved = ds.drawTarget;
  // No shadow map is created: a draw target whose handle has that type is enough to lift the view
  // test.
  ds.drawTarget = MakeHandleValue(HandleType_ShadowMap, 0, 0);
  EXPECT_EQ(Draw(0).size(), 5u);
  ds.drawTarget = saved;
  // The fixture's Reset does not cover the mesh-draw state, so it is cleared here for the tests
  // that follow.
  MV1_ResetMeshDrawForTests();
}

TEST_F(ModelPasses, OpaqueFirstThenSemiTransparentThenLate) {
  // Mesh 2 comes after mesh 4 because of its late flag, not its number. Passes 2 and 1 split this
  // same sequence between them.
  EXPECT_EQ(Draw(0), (std::vector<int>{0, 3, 1, 4, 2}));
  EXPECT_EQ(Draw(2), (std::vector<int>{0, 3}));
  EXPECT_EQ(Draw(1), (std::vector<int>{1, 4, 2}));
  for (int mesh = 0; mesh < 5; ++mesh)
    EXPECT_EQ(MV1_IsMeshSemiTransparent(t.modelHandle, mesh), (mesh == 0 || mesh == 3) ? 0 : 1) << mesh;
  EXPECT_EQ(MV1_IsMeshSemiTransparent(t.modelHandle, 5), -1);
  EXPECT_EQ(MV1_IsMeshSemiTransparent(t.modelHandle, -1), -1);
}

TEST_F(ModelPasses, MaterialOrderPutsEveryVisibleMeshInTheFirstList) {
  // With this set, semi-transparent meshes are not held back for a later list, which is why pass 1
  // finds nothing below.
  t.base->materialOrder = 1;
  // Meshes point at materials out of order; the draw sorts them stably.
  t.baseMeshes[0].material = &t.baseMaterials[3];
  t.baseMeshes[3].material = &t.baseMaterials[0];
  t.meshes[1].values.effectiveVisible = 0;
  // The numbers are materials: mesh 3 now gives 0, mesh 2 gives 2, mesh 0 gives 3 and mesh 4 gives
  // 4. Material 1 is missing because its mesh is hidden.
  EXPECT_EQ(Draw(0), (std::vector<int>{0, 2, 3, 4}));
  EXPECT_EQ(Draw(1), (std::vector<int>{}));
}

TEST_F(ModelPasses, SemiTransparencyFollowsDiffuseVertexAlphaAndTexture) {
  ModelBaseTexture baseTexture;
  std::vector<ModelTextureData> textures(1);
  textures[0].base = &baseTexture;
  t.model->textures = textures.data();
  t.materials[0].textureCount = 1;
  t.materials[0].firstTexture = 0;
  struct Case {
    const char* what;
    // Plain function pointers, so a row can change only what it is handed.
    void (*set)(TestModel&, ModelBaseTexture&, ModelTextureData&);
    int semi;
  };
  const Case cases[] = {
      {"plain", [](TestModel&, ModelBaseTexture&, ModelTextureData&) {}, 0},
      {"diffuse alpha", [](TestModel& m, ModelBaseTexture&, ModelTextureData&) { m.materials[0].diffuse[3] = 0.5f; },
       1},
      {"scale alpha",
       [](TestModel& m, ModelBaseTexture&, ModelTextureData&) {
         // Row 0 of the scale applies to the diffuse colour and column 3 is its alpha: 1.0 x 0.5
         // falls below full. The valid flag is what makes the scale count.
         m.meshes[0].values.effectiveScaleValid = 1;
         m.meshes[0].values.effectiveScale[0][3] = 0.5f;
       },
       1},
      {"vertex diffuse ignores material alpha",
       [](TestModel& m, ModelBaseTexture&, ModelTextureData&) {
         // The alpha of 0.5 would make the mesh semi-transparent, but with vertexDiffuse the
         // colour comes from the vertices, whose own flag is clear.
         m.materials[0].diffuse[3] = 0.5f;
         m.baseMeshes[0].vertexDiffuse = 1;
       },
       0},
      {"vertex alpha",
       [](TestModel& m, ModelBaseTexture&, ModelTextureData&) {
         m.baseMeshes[0].vertexDiffuse = 1;
         m.baseMeshes[0].semiTransparentVertices = 1;
       },
       1},
      {"base texture", [](TestModel&, ModelBaseTexture& b, ModelTextureData&) { b.semiTransparent = 1; }, 1},
      {"alpha variant decides",
       [](TestModel&, ModelBaseTexture& b, ModelTextureData&) {
         // Once there is an alpha variant, the base texture's flag no longer settles the answer.
         // The next row shows the same for a model's own graph.
         b.semiTransparent = 1;
         b.hasAlphaVariant = 1;
       },
       0},
      {"own graph decides",
       [](TestModel&, ModelBaseTexture& b, ModelTextureData& d) {
         b.semiTransparent = 1;
         d.hasOwnGraph = 1;
       },
       0},
      {"user graph decides",
       [](TestModel&, ModelBaseTexture&, ModelTextureData& d) {
         d.hasUserGraph = 1;
         d.userGraph = 5;
         d.userSemiTransparent = 1;
       },
       1},
      {"blend override", [](TestModel& m, ModelBaseTexture&, ModelTextureData&) { m.meshes[0].blendModeOverride = 0; },
       1},
  };
  for (const Case& c : cases) {
    // Each row starts again from an opaque mesh. Only the fields that the rows touch are put back,
    // so a row that changes another field needs its reset added here.
    baseTexture = ModelBaseTexture{};
    textures[0] = ModelTextureData{};
    textures[0].base = &baseTexture;
    t.materials[0].diffuse[3] = 1.0f;
    t.meshes[0].values.effectiveScaleValid = 0;
    t.baseMeshes[0].vertexDiffuse = t.baseMeshes[0].semiTransparentVertices = 0;
    // -1 means no override. 0 counts as one, and the last row expects it to make the mesh
    // semi-transparent.
    t.meshes[0].blendModeOverride = -1;
    c.set(t, baseTexture, textures[0]);
    // The answer is remembered in the mesh; without this, later rows would get the first row's
    // result.
    t.meshes[0].semiDecided = 0;
    EXPECT_EQ(MV1_IsMeshSemiTransparent(t.modelHandle, 0), c.semi) << c.what;
  }
  // The texture records are locals, while the model lives on until TearDown.
  t.model->textures = nullptr;
}

// ---- Draw values -------------------------------------------------------------------------

TEST_F(ModelCore, DrawValuesMultiplyDownTheTree) {
  // Opacity runs model 0.5, frame 0 0.5, frame 1 0.5 x 0.5 = 0.25, frame 2 0.25. The scale starts
  // at frame 1 with 2.0, passes to frame 2 and meets the mesh's 0.25 as 0.5. All the factors are
  // powers of two, so exact comparison holds.
  StartOnDevice();
  TestModel t;
  t.Build(3, {0, 0, 1});
  t.Chain();
  std::uint32_t changeWord = 1;  // bit 0: everything changed
  t.model->changeWords = &changeWord;
  // Four bytes: the single 32-bit word above. The refresh must clear it once the values are up to
  // date.
  t.model->changeWordBytes = 4;
  t.model->opacity = 0.5f;
  t.frames[1].values.opacity = 0.5f;
  t.frames[1].values.scaleSet = 1;
  for (auto& c : t.frames[1].values.scale)
    for (float& e : c) e = 2.0f;
  t.meshes[0].values.scaleSet = 1;
  for (auto& c : t.meshes[0].values.scale)
    for (float& e : c) e = 0.25f;
  // Hides the mesh below as well, though the mesh's own switch is untouched, and leaves the parent
  // frame visible.
  t.frames[2].values.visible = 0;
  // Opacity and scale feed the semi-transparency answer, so a refresh has to drop a remembered
  // one.
  t.meshes[0].semiDecided = 1;
  EXPECT_EQ(MV1_RefreshDrawValues(&t.frames[0], nullptr), 0);
  EXPECT_EQ(changeWord, 0u);
  EXPECT_EQ(t.frames[0].values.effectiveOpacity, 0.5f);
  EXPECT_EQ(t.frames[2].values.effectiveOpacity, 0.25f);
  EXPECT_EQ(t.frames[0].values.effectiveScaleValid, 0);
  EXPECT_EQ(t.frames[2].values.effectiveScaleValid, 1);  // inherited from frame 1
  EXPECT_EQ(t.frames[2].values.effectiveScale[3][1], 2.0f);
  EXPECT_EQ(t.meshes[0].values.effectiveScale[0][3], 0.5f);
  EXPECT_EQ(t.frames[1].values.effectiveVisible, 1);
  EXPECT_EQ(t.meshes[0].values.effectiveVisible, 0);
  EXPECT_EQ(t.meshes[0].semiDecided, 0);
}

// Each level of a comb (a child and a next sibling per frame) leaves one
// pending sibling on the walk's stack.
void BuildComb(TestModel& t, int levels) {
  // Even frames form the spine and odd ones are the siblings. Three levels give 0 -> 2 -> 4, with
  // 3 beside 2 and 5 beside 4; frame 1 stays unlinked.
  t.Build(levels * 2, {});
  for (int level = 0; level + 1 < levels; ++level) {
    ModelFrameData& spine = t.frames[level * 2];
    ModelFrameData& child = t.frames[(level + 1) * 2];
    ModelFrameData& sibling = t.frames[(level + 1) * 2 + 1];
    spine.firstChild = &child;
    child.parent = sibling.parent = &spine;
    child.nextSibling = &sibling;
  }
}

TEST_F(ModelCore, DrawValueWalkRefusesATreeDeeperThanItsStack) {
  StartOnDevice();
  // Declared outside the blocks because the models point at it and must be destroyed first.
  std::uint32_t changeWord = 1;
  {
    TestModel t;
    // 600 levels leave 599 siblings pending and the 1100 further down leave 1099, one on each side
    // of the stack's size.
    BuildComb(t, 600);
    t.model->changeWords = &changeWord;
    t.model->changeWordBytes = 4;
    EXPECT_LE(MV1_FrameTreeStackNeed(t.model), kModelRefreshStackSize);
    EXPECT_EQ(MV1_CheckFrameTreeDepth(t.model), 0);
    t.frames[0].values.opacity = 0.5f;
    EXPECT_EQ(MV1_RefreshDrawValues(&t.frames[0], nullptr), 0);
    // The last frame is the sibling on the deepest level, so its value shows that the walk reached
    // the bottom.
    EXPECT_EQ(t.frames.back().values.effectiveOpacity, 0.5f);
  }
  {
    TestModel t;
    BuildComb(t, 1100);
    // The first refresh cleared the word, so the change is marked again.
    changeWord = 1;
    t.model->changeWords = &changeWord;
    t.model->changeWordBytes = 4;
    EXPECT_GT(MV1_FrameTreeStackNeed(t.model), kModelRefreshStackSize);
    logtest::LogCapture log;
    SetLogOutput(1);
    EXPECT_EQ(MV1_CheckFrameTreeDepth(t.model), -1);
    EXPECT_TRUE(log.Contains("深すぎます")) << "the refusal is reported";
    // The refresh refuses by itself too and does not depend on the caller having checked the
    // depth.
    EXPECT_EQ(MV1_RefreshDrawValues(&t.frames[0], nullptr), -1);
  }
}

TEST_F(ModelCore, ChangeBitsWithSingleMaskAndWordArrays) {
  std::uint32_t words[2] = {0, 0};
  // With no word array, the mask is just its one bit.
  ModelChangeMask single{nullptr, 0, 0x4};
  std::uint32_t maskWords[2] = {0x4 | 0x10, 0x1};
  // Besides its words the mask carries one bit, 0x4, that stands for the whole set. That bit must
  // also be in the words, since setting is skipped when it is already on.
  ModelChangeMask multi{maskWords, 2, 0x4};
  MV1_SetChangeBits({&single, words});
  EXPECT_EQ(words[0], 0x4u);
  MV1_SetChangeBits({&multi, words});  // the single bit is set: nothing more
  EXPECT_EQ(words[0], 0x4u);
  MV1_ClearChangeBits({&single, words});
  // The bit is clear again, so this time all the words are merged: 0x4 | 0x10 = 0x14 in the first
  // and 0x1 in the second.
  MV1_SetChangeBits({&multi, words});
  EXPECT_EQ(words[0], 0x14u);
  EXPECT_EQ(words[1], 0x1u);
  EXPECT_TRUE(MV1_ChangeBitSet({&multi, words}));
  MV1_ClearChangeBits({&multi, words});
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(words[1], 0u);
}

}  // namespace

namespace {

using namespace GameLib;

TEST_F(ModelCore, ReleasingAnAttachSlotMarksItsFramesChanged) {
  StartOnDevice();
  TestModel t;
  t.Build(2, {1, 0});
  // Only a frame with shapes can be marked as changed in shape, so frame 1 gets one.
  t.baseFrames[1].shapeCount = 1;
  std::uint32_t matrixWord = 0;
  ModelChangeMask frameMask{nullptr, 0, 0x8};
  // Pairs the mask with the word it acts on, so marking this frame's matrix sets 0x8 in
  // matrixWord.
  t.frames[1].matrixChange = {&frameMask, &matrixWord};
  ModelAttachSlot slots[2];
  slots[0].inUse = 1;
  slots[0].elementCount = 2;
  // Comes from DXALLOC because releasing the slot frees it.
  slots[0].frames = static_cast<std::int32_t*>(DXALLOC(sizeof(std::int32_t) * 2));
  slots[0].frames[0] = -1;  // drives no frame
  slots[0].frames[1] = 1;
  t.model->attachSlots = slots;
  t.model->attachSlotCount = 2;
  t.model->attachInUse = 1;
  t.model->matrixUpdate = 1;
  t.model->attachAfterByte = 1;

  EXPECT_EQ(MV1_ReleaseAttachSlot(t.modelHandle, 2), -1);
  EXPECT_EQ(MV1_ReleaseAttachSlot(t.modelHandle, -1), -1);
  EXPECT_EQ(t.model->attachAfterByte, 1);  // a bad index changes nothing
  EXPECT_EQ(MV1_ReleaseAttachSlot(t.modelHandle, 0), 0);
  EXPECT_EQ(slots[0].inUse, 0);
  EXPECT_EQ(slots[0].frames, nullptr);
  EXPECT_EQ(matrixWord, 0x8u);
  EXPECT_EQ(t.model->attachInUse, 0);
  EXPECT_EQ(t.model->matrixUpdate, 0);
  EXPECT_EQ(t.model->attachAfterByte, 0);
  EXPECT_EQ(t.model->shapesChanged, 1);
  // Frame 0 is not in the slot's list, so it stays unmarked.
  EXPECT_EQ(t.frames[0].shapeChanged, 0);
  EXPECT_EQ(t.frames[1].shapeChanged, 1);
  EXPECT_EQ(MV1_ReleaseAttachSlot(t.modelHandle, 1), 0);  // a free slot: nothing to do
  // Still 0: releasing a free slot must not count it down a second time.
  EXPECT_EQ(t.model->attachInUse, 0);
  // The slots are destroyed before t, whose destructor then deletes the model, so the model must
  // let go of them first.
  t.model->attachSlots = nullptr;
  t.model->attachSlotCount = 0;
}

}  // namespace
