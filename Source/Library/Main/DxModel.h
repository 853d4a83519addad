// The model layer: the two model handle types (ModelBase holds what is loaded
// from a model file; each Model places a copy of it), their start and end
// with the library, the queued model draw that every graphics state change
// empties first, the draw-value refresh, the device-loss hooks and the
// handle callbacks that release what a deleted model owned.
//
// The model layer may delay drawing a model, collecting its placed copies so
// they go out as one batch. A delayed draw needs the device state of the moment
// it was queued, so every state setter and drawing call of the front end and
// the back ends calls MV1_FlushQueuedDraw before changing anything (after
// flushing its own vertex batch).
//
// The player loads no model file (the game never draws one): the records
// hold the fields that the core, the per-device drawing and the
// vertex-buffer set-up read, and tests fill them.
#pragma once

#include <cstdint>

#include "DxHandle.h"
#include "DxMath.h"

namespace GameLib {

struct ModelBaseHandleData;
struct ModelHandleData;
struct ModelBaseMesh;
struct ModelBaseMaterial;
struct ModelFrameData;
struct ModelMeshData;
struct ModelSharedBufferRecord;

inline constexpr int kModelMaxHandles = 32768;
// Pending frames the draw-value walk can hold; a tree that needs more is
// refused by MV1_CheckFrameTreeDepth when it is loaded.
inline constexpr int kModelRefreshStackSize = 1024;

// Change bits: with no word array the record covers one target word with
// its single mask; with an array it covers wordCount target words.
struct ModelChangeMask {
  std::uint32_t* words = nullptr;
  std::uint32_t wordCount = 0;
  std::uint32_t singleMask = 0;
};

// An owned buffer behind a flag: freed only while the flag is set.
struct ModelOwnedBuffer {
  std::int32_t owned = 0;
  void* data = nullptr;
};

// A block of the chains that model loading and animation code hang on
// bases, models, frames and meshes; what follows the link is theirs. Each
// block is one library allocation.
struct ModelBlock {
  ModelBlock* next = nullptr;
};
// The head record of such a chain, itself one allocation of its owner.
struct ModelBlockChain {
  ModelBlock* first = nullptr;
};
// Data worked out from a model's own and kept until it goes stale; a model,
// a frame and a mesh each have four, one per pair of switches (2 x first +
// second).
struct ModelDerivedCache {
  std::uint8_t valid = 0;
  void* data = nullptr;  // owned
};

struct ModelBaseFrame {
  float boxMin[3]{};
  float boxMax[3]{};
  std::int32_t noCulling = 0;
  std::int32_t meshCount = 0;
  ModelBaseMesh* meshes = nullptr;  // first of meshCount consecutive meshes
  ModelOwnedBuffer buffer;
  std::int32_t shapeCount = 0;
  // The frame's shapes (shapeCount consecutive entries of the base's shape
  // array) and the base positions and normals its mesh vertices index.
  struct ModelBaseShape* shapes = nullptr;
  const float (*positions)[3] = nullptr;
  const float (*normals)[3] = nullptr;
  // Entries in each bone list of this frame's models (ModelFrameData::boneList).
  std::int32_t boneListCount = 0;
};

struct ModelBaseMaterial {
  // 0 plain, 1 and 2 the toon kinds, 3-8 the special kinds.
  std::int32_t type = 0;
  std::int32_t hasNormalMap = 0;
  float outlineWidth = 0.0f;
};

struct ModelBaseTexture {
  ModelOwnedBuffer pairA[2];
  ModelOwnedBuffer pairB[2];
  void* ownedA = nullptr;
  ModelOwnedBuffer pairC[2];
  void* ownedB = nullptr;
  std::int32_t semiTransparent = 0;
  std::int32_t graph = -1;
  std::int32_t noImage = 0;
  std::int32_t hasAlphaVariant = 0;
  std::int32_t alphaGraph = -1;
  std::int32_t alphaSemiTransparent = 0;
};

// Kinds of triangle list: rigid, skinned by four or eight bones, free.
enum ModelTriangleListKind : std::int32_t {
  ModelTriangleList_Rigid = 0,
  ModelTriangleList_FourBone = 1,
  ModelTriangleList_EightBone = 2,
  ModelTriangleList_Free = 3,
};

// One vertex of a triangle list as the loader keeps it. Colours are
// D3DCOLOR words (blue in the low byte).
struct ModelSourceVertex {
  float position[3]{};
  float normal[3]{};
  float tangent[3]{};
  float binormal[3]{};
  std::uint32_t diffuse = 0xFFFFFFFFu;
  std::uint32_t specular = 0;
  float uv[8][2]{};
  // Skinned lists: bone indices into the list's bone table and weights.
  std::uint8_t bones[8]{};
  float weights[8]{};
};

struct ModelTriangleList {
  ModelBaseMesh* mesh = nullptr;
  std::int32_t kind = ModelTriangleList_Rigid;
  std::int32_t vertexCount = 0;
  std::int32_t indexCount = 0;
  std::int32_t outlineIndexCount = 0;
  std::int32_t copiesPerDraw = 1;
  std::int32_t needsTangents = 0;
  std::int32_t boneCount = 0;
  const ModelSourceVertex* vertices = nullptr;    // vertexCount entries
  const std::uint16_t* indices = nullptr;         // list-relative
  const std::uint16_t* outlineIndices = nullptr;  // list-relative
  ModelOwnedBuffer buffers[2];
  // Set by the vertex-buffer set-up.
  ModelSharedBufferRecord* shared = nullptr;
  std::int32_t baseVertex = 0;
  std::int32_t startIndex = 0;
  std::int32_t outlineStartIndex = 0;
  // The Direct3D 9 fixed-function copies, owned by the list.
  void* litVertices = nullptr;
  void* outlinePositions = nullptr;
  // Skinned lists: the frame bone-list entry of each bone index (four- and
  // eight-bone lists; free lists index the bone list directly). Free lists
  // use at most weightsPerVertex (bone, weight) pairs per vertex.
  std::int32_t boneTable[54]{};
  std::int32_t weightsPerVertex = 0;
  // Per list vertex, its entry in the mesh's vertex list (shape refresh).
  const std::int32_t* meshVertexIndex = nullptr;
  // Direct3D 11: the free-skinning result of this draw is in the buffer,
  // and the list's skinned vertex copy (owned by the list).
  std::uint8_t freeSkinDone = 0;
  void* freeSkinVertices = nullptr;
};

struct ModelBaseMesh {
  ModelBaseFrame* frame = nullptr;
  ModelBaseMaterial* material = nullptr;
  std::int32_t vertexDiffuse = 0;
  std::int32_t vertexSpecular = 0;
  std::int32_t semiTransparentVertices = 0;
  std::int32_t triangleListCount = 0;
  ModelTriangleList* triangleLists = nullptr;
  std::uint8_t cullMode = 0;
  std::uint8_t lateSemiTransparent = 0;
  std::int32_t uvSetCount = 0;
  std::int32_t hasShape = 0;
  ModelOwnedBuffer vertices;
  // The mesh's vertex list for the shape refresh: where each vertex takes
  // its position and normal in the frame's arrays.
  std::int32_t vertexCount = 0;
  const struct ModelMeshVertexRef* vertexRefs = nullptr;
};

struct ModelMeshVertexRef {
  std::int32_t positionIndex = 0;
  std::int32_t normalIndex = 0;
};

// One offset of a shape: the mesh vertex it moves and by how much.
struct ModelShapeDelta {
  std::int32_t vertex = 0;
  float position[3]{};
  float normal[3]{};
};

struct ModelShapeMeshEntry {
  ModelBaseMesh* mesh = nullptr;
  std::uint32_t deltaCount = 0;
  const ModelShapeDelta* deltas = nullptr;
};

struct ModelBaseShape {
  ModelOwnedBuffer buffer;
  std::int32_t meshEntryCount = 0;
  const ModelShapeMeshEntry* meshEntries = nullptr;
};

inline constexpr int kModelBufferSlotCount = 54;

// An entry of the base that owns two buffers, each behind its flag; freed
// with the base.
struct ModelBaseBufferEntry {
  ModelOwnedBuffer buffers[2];
};

struct ModelBaseHandleData {
  HandleHeader header;
  void* dataBlock = nullptr;
  std::int32_t modelCount = 0;
  ModelHandleData* firstModel = nullptr;
  ModelHandleData* lastModel = nullptr;
  std::int32_t queuedCopies = 0;
  std::int32_t materialOrder = 0;
  std::int32_t useCount = 0;
  std::int32_t frameCount = 0;
  ModelBaseFrame* frames = nullptr;
  std::int32_t materialCount = 0;
  ModelBaseMaterial* materials = nullptr;
  std::int32_t textureCount = 0;
  ModelBaseTexture* textures = nullptr;
  std::int32_t texturesAllocatedApart = 0;
  std::int32_t meshCount = 0;
  ModelBaseMesh* meshes = nullptr;
  std::int32_t shapeCount = 0;
  ModelBaseShape* shapes = nullptr;
  std::int32_t rigidBodyCount = 0;
  std::int32_t jointCount = 0;
  std::int32_t triangleListCount = 0;
  ModelTriangleList* triangleLists = nullptr;
  void* vertexData = nullptr;
  std::int32_t vertexDataCounters[9]{};
  // The vertex-buffer slots, one per vertex format.
  ModelSharedBufferRecord* slotFirst[kModelBufferSlotCount]{};
  ModelSharedBufferRecord* slotCurrent[kModelBufferSlotCount]{};
  std::int32_t slotRecordCount[kModelBufferSlotCount]{};
  std::int32_t totalRecordCount = 0;
  std::int32_t buffersSetUp = 0;
  std::int32_t buffersAsync = 0;
  // Queued copies: matrices each copy holds in the copy block, and where
  // frame 0's matrix sits among them.
  std::int32_t matricesPerCopy = 0;
  std::int32_t firstFrameMatrix = 0;
  std::int32_t bufferEntryCount = 0;
  ModelBaseBufferEntry* bufferEntries = nullptr;
  ModelBlock* blockChain = nullptr;  // owned blocks
};

// Change-word storage and a mask into it.
struct ModelChangeTarget {
  const ModelChangeMask* mask = nullptr;
  std::uint32_t* word = nullptr;
};

// Draw values kept by frames and meshes: own values and what follows from
// the parents.
struct ModelDrawValues {
  std::uint8_t visible = 1;
  std::uint8_t scaleSet = 0;
  float scale[4][4]{};  // diffuse, ambient, specular, emissive (RGBA)
  float opacity = 1.0f;
  std::uint8_t effectiveVisible = 1;
  std::uint8_t effectiveScaleValid = 0;
  float effectiveScale[4][4]{};
  float effectiveOpacity = 1.0f;
};

struct ModelFrameData {
  ModelHandleData* model = nullptr;
  ModelBaseFrame* baseFrame = nullptr;
  ModelFrameData* parent = nullptr;
  ModelFrameData* firstChild = nullptr;
  ModelFrameData* nextSibling = nullptr;
  ModelChangeTarget matrixChange;
  Matrix3x4F localToWorld{};
  Matrix3x4D localToWorldD{};
  ModelMeshData* meshes = nullptr;
  std::uint8_t shapeChanged = 0;
  ModelChangeTarget drawChange;
  ModelDrawValues values;
  std::uint8_t refresh = 0;
  // The texture-coordinate transform of the frame's meshes (row vectors);
  // identity while unset.
  std::uint8_t textureMatrixSet = 0;
  Matrix4x4F textureMatrix{};
  // The bone matrices the frame's skinned lists use: pointers to records
  // of the model's bone-matrix array, each starting with a Matrix3x4F (or
  // a Matrix3x4D in double mode); baseFrame->boneListCount entries.
  void* const* boneList = nullptr;
  // The world matrix as a 4x4 float matrix for fixed-function draws.
  std::uint8_t worldCacheValid = 0;
  Matrix4x4F worldCache{};
  // One per shape of the base frame.
  struct ModelShapeState* shapeStates = nullptr;
  ModelDerivedCache derivedCaches[4]{};
  ModelBlockChain* blockChain = nullptr;  // owned
};

// A shape's setting on one frame of a model: mode 0 takes the own rate
// plus the attached animations' rates, 1 the own rate alone; other modes
// leave the shape out.
struct ModelShapeState {
  std::int32_t mode = 0;
  float rate = 0.0f;
};

struct ModelMaterialData {
  ModelBaseMaterial* base = nullptr;
  float diffuse[4]{1, 1, 1, 1};
  float ambient[4]{};
  float specular[4]{};
  float emissive[4]{};
  float power = 0.0f;
  // Four values that go with the power into the device's material block,
  // where the model shaders read them.
  float extra[4]{};
  std::int32_t textureCount = 0;
  std::int32_t firstTexture = -1;
  std::int32_t secondTexture = -1;
  std::int32_t multiTextureBlend = 0;
  std::int32_t specularMap = 0;
  std::int32_t specularMapTexture = -1;
  std::int32_t diffuseGradTexture = -1;
  std::int32_t specularGradTexture = -1;
  std::int32_t sphereMapTexture = -1;
  std::int32_t normalMapTexture = -1;
  std::int32_t diffuseGradBlend = 0;
  std::int32_t specularGradBlend = 0;
  std::int32_t sphereMode = 0;
  float outlineWidth = 0.0f;
  float outlineMinDots = 0.0f;
  float outlineColor[4]{};
  std::int32_t alphaTest = 0;
  std::int32_t alphaTestMode = 0;
  std::int32_t alphaTestRef = 0;
  std::int32_t blendMode = 1;
  std::int32_t blendParam = 255;
  float colorOffset[3]{};
};

struct ModelMeshData {
  ModelFrameData* frame = nullptr;
  ModelBaseMesh* baseMesh = nullptr;
  ModelMaterialData* material = nullptr;
  ModelChangeTarget drawChange;
  ModelDrawValues values;
  std::uint8_t semiDecided = 0;
  std::uint8_t semiTransparent = 0;
  std::int32_t blendModeOverride = -1;
  std::int32_t blendParamOverride = -1;
  // Shape-deformed position and normal of each vertex of the base mesh's
  // vertex list (meshes with shapes).
  float (*deformed)[6] = nullptr;
  ModelDerivedCache derivedCaches[4]{};
  ModelBlockChain* blockChain = nullptr;  // owned
};

struct ModelTextureData {
  ModelBaseTexture* base = nullptr;
  void* buffers[6]{};
  std::int32_t ownSemiTransparent = 0;
  std::int32_t hasOwnGraph = 0;
  std::int32_t ownGraph = -1;
  std::int32_t hasUserGraph = 0;
  std::int32_t userGraph = -1;
  std::int32_t userSemiTransparent = 0;
  std::int32_t addressU = 0;
  std::int32_t addressV = 0;
  float scaleU = 1.0f;
  float scaleV = 1.0f;
  std::int32_t filterMode = 1;
};

struct ModelAttachSlot {
  std::int32_t inUse = 0;
  // Non-zero: the attached animation's shape rates are not applied.
  std::uint8_t noShapes = 0;
  std::int32_t elementCount = 0;
  std::int32_t* frames = nullptr;  // frame index per element, -1 for none; owned
};

// The model's own vertex buffer of one triangle list (shape-deformed lists).
struct ModelOwnBuffer {
  void* vertexBuffer = nullptr;
  void* systemBuffer = nullptr;
};

// An attachment slot's entry for one frame: its blend rate and the attached
// animation's shape rates (one per shape of the frame).
struct ModelAttachFrameEntry {
  std::uint8_t inUse = 0;
  float blendRate = 0.0f;
  const float* shapeRates = nullptr;
};

struct ModelPhysicsData;

struct ModelHandleData {
  HandleHeader header{};
  void* dataBlock = nullptr;
  ModelHandleData* nextModel = nullptr;
  ModelHandleData* previousModel = nullptr;
  std::int32_t baseHandle = -1;
  ModelBaseHandleData* base = nullptr;
  std::uint32_t* changeWords = nullptr;
  std::int32_t changeWordBytes = 0;
  std::uint8_t matrixUpdate = 0;
  ModelFrameData* frames = nullptr;
  // The copies waiting for the batched draw (count and matrices); drawing
  // them resets the count to 0.
  std::int32_t queuedCopyCount = 0;
  void* queuedCopyMatrices = nullptr;
  std::uint8_t shapesChanged = 0;
  ModelMeshData* meshes = nullptr;
  ModelMaterialData* materials = nullptr;
  ModelTextureData* textures = nullptr;
  std::int32_t texturesAllocatedApart = 0;
  ModelDerivedCache derivedCaches[4]{};
  ModelBlockChain* blockChain = nullptr;  // owned
  std::int32_t attachInUse = 0;
  std::int32_t attachSlotCount = 0;
  ModelAttachSlot* attachSlots = nullptr;
  std::uint8_t attachAfterByte = 0;
  ModelOwnBuffer* ownBuffers = nullptr;  // one per base triangle list
  std::uint8_t visible = 1;
  std::uint8_t scaleSet = 0;
  float scale[4][4]{};
  float opacity = 1.0f;
  std::uint8_t alphaMultiply = 0;
  // Mesh drawing settings of the model.
  std::int32_t mainPassOff = 0;
  std::int32_t outlineOffBuiltin = 0;
  std::int32_t outlineOffUser = 0;
  std::int32_t depthTest = 0;
  std::int32_t depthWrite = 0;
  std::int32_t depthFunc = 4;  // less-equal
  std::int32_t depthBias = 0;
  std::uint8_t wireFrame = 0;
  std::int32_t maxAnisotropy = 1;
  // Shapes: rates frozen (only the base positions come back) and the
  // per-frame entries of the attachment slots (frame x slot count).
  std::uint8_t ratesFrozen = 0;
  // The bone-matrix records the frames' bone lists point into (record b
  // at boneRecords + b * boneRecordSize): queued copies hold their bone
  // matrices in the same order.
  void* boneRecords = nullptr;
  std::int32_t boneRecordSize = 0;
  ModelAttachFrameEntry* attachFrameEntries = nullptr;
  // Physics world, bodies and joints (owned by the loader that makes them).
  ModelPhysicsData* physics = nullptr;
};

// The model core's global state block.
struct ModelCoreState {
  // The handle types are registered (a device draws).
  std::uint8_t started = 0;
  // The library started the layer. Started on the software renderer, it
  // holds no handle types; a later graphics restart on a device registers
  // them (MV1_FollowBackend).
  std::uint8_t layerOn = 0;
  // Which meshes: 0 every one, 1 the semi-transparent ones, 2 the opaque ones.
  std::int32_t drawPass = 0;
  // Three mesh lists for one model draw (opaque, semi-transparent, late).
  ModelMeshData** workList = nullptr;
  std::int32_t workCapacity = 0;
  // The model whose draw is held back, or null.
  ModelHandleData* queuedModel = nullptr;
  std::int32_t noTextureWhite = -1;
  std::int32_t noTextureBlack = -1;
  std::int32_t defaultToon[2]{-1, -1};  // kinds -1 and -2
  float savedColorOffset[3]{};
  // The routine the flush draws a queued model with; null means
  // MV1_DrawQueuedModel. Tests set it to watch the flush from inside a draw.
  int (*drawQueuedModel)(ModelHandleData* model) = nullptr;
  // The per-device mesh drawing; null draws with MV1_DrawMesh. Tests watch
  // the passes through it.
  int (*drawMesh)(ModelMeshData* mesh, int triangleList) = nullptr;
};

extern ModelCoreState MV1_Core;

// Restores the state block to its start-up values (tests). Handle types are
// the handle manager's to reset.
void MV1_ResetCoreState();

// Start-up: with a drawing device in use, registers the ModelBase and Model
// handle types and marks the core started; without one (software renderer)
// registers nothing. Always 0.
int MV1_Startup();
// Deletes every model and model base, frees the work list and ends both
// handle types. 0.
int MV1_Shutdown();
// After a graphics start, once the library has started the layer: the
// handle types are registered when a device draws and ended when the
// software renderer took over, as a library started there has them. 0.
int MV1_FollowBackend();

// Frequent callers read this inline and only call the flush when it is set.
inline bool MV1_HasQueuedDraw() { return MV1_Core.queuedModel != nullptr; }

// Draws the queued model, if any, and gives the draw's result; 0 when the
// queue is empty. The queue is cleared before drawing, so the state changes
// the draw makes (which flush again) cannot draw the model twice.
int MV1_FlushQueuedDraw();

// Draws one model now: -1 when the core is not started or the work list
// cannot be allocated; otherwise 0, with the model's queued copies consumed.
int MV1_DrawQueuedModel(ModelHandleData* model);

int MV1_DeleteAllModels();
int MV1_DeleteAllModelBases();
int MV1_ReleaseAllVertexBuffers();
// -1 when the ModelBase type is not registered.
int MV1_RecreateAllVertexBuffers(int asyncFlag);

// 1 semi-transparent, 0 opaque, -1 for a bad handle or mesh index.
int MV1_IsMeshSemiTransparent(int modelHandle, int meshIndex);
int MV1_IsMeshDataSemiTransparent(ModelMeshData* mesh);

// Refreshes effective draw values: from the frame when given, else for the
// mesh (and its frame when that changed too). -1 when a frame tree is deeper
// than the walk's stack allows (nothing past the limit is refreshed).
int MV1_RefreshDrawValues(ModelFrameData* frame, ModelMeshData* mesh);
// Pending-frame count the refresh walk would need for this model: the
// loader refuses a model whose tree exceeds kModelRefreshStackSize.
int MV1_FrameTreeStackNeed(const ModelHandleData* model);
// The load-time check of that need: 0 when the walk's stack holds the
// tree; otherwise -1 after a log line naming the need and the limit (the
// loader then refuses the model).
int MV1_CheckFrameTreeDepth(const ModelHandleData* model);

void MV1_ClearChangeBits(const ModelChangeTarget& target);
void MV1_SetChangeBits(const ModelChangeTarget& target);
inline bool MV1_ChangeBitSet(const ModelChangeTarget& target) {
  if (target.mask == nullptr || target.word == nullptr) return false;
  const std::uint32_t mask = target.mask->words != nullptr ? target.mask->words[0] : target.mask->singleMask;
  return (target.word[0] & mask) != 0;
}

// The default toon gradation graph of kind -1 (four grey bands) or -2 (a
// grey ramp), made on first use; -1 for other kinds or on failure.
int MV1_GetDefaultToonGraph(int kind);
// Makes the white and black no-texture graphs that are missing; the last
// creation's result.
int MV1_CreateNoTextureGraphs();
// The white (or black) no-texture graph, made first when it is missing; -1
// when it cannot be made. Both drawing back ends bind it.
int MV1_GetNoTextureGraph(bool white);

int MV1_ReleaseAttachSlot(int modelHandle, int slot);
// Free one derived cache, or the block-chain record with its blocks, of a
// mesh (mesh index 0 or above, counted over the whole model), else of a
// frame (frame index 0 or above), else of the model itself. The cache is
// the one of the two switches. 0, or -1 for a bad handle or an index out of
// range.
int MV1_ReleaseDerivedCache(int modelHandle, int frame, int switchA, int switchB, int mesh);
int MV1_ReleaseBlockChain(int modelHandle, int frame, int mesh);
int MV1_ReleasePhysics(ModelHandleData* model);

// The delete callbacks of the two handle types.
int MV1_OnDeleteModelBase(HandleHeader* data);
int MV1_OnDeleteModel(HandleHeader* data);

// Looks a handle of the type up; null when invalid.
ModelBaseHandleData* MV1_GetModelBase(int handle);
ModelHandleData* MV1_GetModel(int handle);

}  // namespace GameLib
