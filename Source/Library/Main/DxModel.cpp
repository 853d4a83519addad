// The model core: handle types, start and end, the queued draw with its
// frustum test and passes, semi-transparency, the draw-value walk and the
// delete callbacks.
#include "DxModel.h"

#include <new>

#include "DxGraphics.h"
#include "DxGraphicsSystem.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "DxModelMesh.h"
#include "DxModelVertexBuffer.h"
#include "DxMovie.h"

namespace GameLib {

// Holds the state shared by the model layer and runs a model from handle registration to deletion.
// Start-up registers the two handle types when a device draws, and shutdown flushes the held-back
// draw before deleting models, then bases. A queued model waits in the core state until a flush
// takes it out, refreshes changed frame and mesh values, sorts the visible meshes into lists and
// draws them. Effective scale, opacity and visibility flow from model to frames to meshes, so
// parents must be refreshed before children. The delete callbacks release what a record owns and
// need the model's base link intact until the end.
ModelCoreState MV1_Core{};

void MV1_ResetCoreState() {
  DXFREE(MV1_Core.workList);
  MV1_Core = ModelCoreState{};
}

namespace {

// The handle manager hands out zeroed blocks; give the record behind the
// header its default values.
template <typename Record>
void ConstructRecord(HandleHeader* data) {
  // Value-initialising the record overwrites the whole block, header included, so the header is
  // copied out first and put back afterwards. Without this the handle manager's own fields would
  // be lost.
  const HandleHeader header = *data;
  Record* record = new (reinterpret_cast<void*>(data)) Record{};
  record->header = header;
}

// The lookups below test this before asking the handle manager for data, so a model handle gives
// null while the types are unregistered, as under the software renderer.
bool TypeRegistered(int type) { return HandleManagerArray[type].Initialized != 0; }

}  // namespace

// The type held in the handle is checked before the cast, so a handle of another type gives null
// instead of a wrongly typed record.
ModelBaseHandleData* MV1_GetModelBase(int handle) {
  if (HandleTypeOf(handle) != HandleType_ModelBase || !TypeRegistered(HandleType_ModelBase)) return nullptr;
  return reinterpret_cast<ModelBaseHandleData*>(Handle_GetData(handle));
}

ModelHandleData* MV1_GetModel(int handle) {
  if (HandleTypeOf(handle) != HandleType_Model || !TypeRegistered(HandleType_Model)) return nullptr;
  return reinterpret_cast<ModelHandleData*>(Handle_GetData(handle));
}

// ---- Start and end ----------------------------------------------------------------------

int MV1_Startup() {
  // Set before the device test, so that a start under the software renderer is remembered and
  // MV1_FollowBackend can register the types later.
  MV1_Core.layerOn = 1;
  if (MV1_Core.started != 0) return 0;
  // Models draw only on a device: under the software renderer the types
  // stay unregistered and every model call that needs them fails.
  if (Graphics_IsDeviceDrawing() == 0) return 0;
  if (Handle_RegisterType(HandleType_ModelBase, static_cast<int>(sizeof(ModelBaseHandleData)), kModelMaxHandles,
                          &ConstructRecord<ModelBaseHandleData>, &MV1_OnDeleteModelBase, nullptr, "ModelBase") < 0)
    return 0;
  if (Handle_RegisterType(HandleType_Model, static_cast<int>(sizeof(ModelHandleData)), kModelMaxHandles,
                          &ConstructRecord<ModelHandleData>, &MV1_OnDeleteModel, nullptr, "Model") < 0) {
    // Both types exist or neither does: when the second registration fails the first is undone and
    // started stays 0.
    Handle_TerminateType(HandleType_ModelBase);
    return 0;
  }
  MV1_Core.defaultToon[0] = -1;
  MV1_Core.defaultToon[1] = -1;
  MV1_Core.noTextureWhite = -1;
  MV1_Core.started = 1;
  return 0;
}

namespace {

// Deletes every model and base and ends the handle types.
void EndHandleTypes() {
  // Flushed while the types and the work list still exist, because the draw needs both and the
  // queued model is about to be deleted.
  MV1_FlushQueuedDraw();
  if (MV1_Core.started == 0) return;
  // Models go before bases, since deleting a model reads its base's counts and unlinks the model
  // from the base's list.
  MV1_DeleteAllModels();
  MV1_DeleteAllModelBases();
  DXFREE(MV1_Core.workList);
  // Pointer and capacity are reset together; a stale capacity would make the next draw after a
  // restart skip allocating the list.
  MV1_Core.workList = nullptr;
  MV1_Core.workCapacity = 0;
  MV1_TerminateBackend();
  Handle_TerminateType(HandleType_Model);
  Handle_TerminateType(HandleType_ModelBase);
  MV1_Core.started = 0;
}

}  // namespace

int MV1_Shutdown() {
  EndHandleTypes();
  MV1_Core.layerOn = 0;
  return 0;
}

// Does nothing until the layer has been started. Both branches can be repeated, as MV1_Startup and
// EndHandleTypes each check started. Ending the types here leaves layerOn set, so a later switch
// back to a device registers them again.
int MV1_FollowBackend() {
  if (MV1_Core.layerOn == 0) return 0;
  if (Graphics_IsDeviceDrawing() != 0) return MV1_Startup();
  EndHandleTypes();
  return 0;
}

int MV1_DeleteAllModels() { return Handle_DeleteAll(HandleType_Model, nullptr); }
int MV1_DeleteAllModelBases() { return Handle_DeleteAll(HandleType_ModelBase, nullptr); }

// ---- Device loss --------------------------------------------------------------------------

int MV1_ReleaseAllVertexBuffers() {
  // The walks below take the tables unlocked: no load may add to them.
  Graphics_FinishQueuedLoads();
  // Batched vertices go out before the held-back model, and both before the buffers they may draw
  // from are released.
  Graphics_FlushVertices();
  MV1_FlushQueuedDraw();
  // Waiting for each handle's load keeps a buffer from being released while a load is still
  // filling its record.
  Handle_ForEach(HandleType_ModelBase, [](int handle) {
    Handle_WaitASyncLoad(handle);
    MV1_ReleaseBaseVertexBuffers(handle);
  });
  Handle_ForEach(HandleType_Model, [](int handle) {
    Handle_WaitASyncLoad(handle);
    MV1_ReleaseModelVertexBuffers(handle);
  });
  return 0;
}

int MV1_RecreateAllVertexBuffers(int asyncFlag) {
  if (!TypeRegistered(HandleType_ModelBase)) return -1;
  Graphics_FinishQueuedLoads();
  Graphics_FlushVertices();
  MV1_FlushQueuedDraw();
  Handle_ForEach(HandleType_ModelBase, [asyncFlag](int handle) { MV1_SetupBaseVertexBuffers(handle, asyncFlag); });
  return 0;
}

// ---- Change bits ------------------------------------------------------------------------

void MV1_ClearChangeBits(const ModelChangeTarget& target) {
  // A target with no mask or no word storage has nothing to track and is ignored; MV1_ChangeBitSet
  // reports such a target as unchanged.
  if (target.mask == nullptr || target.word == nullptr) return;
  const ModelChangeMask& mask = *target.mask;
  if (mask.words == nullptr) {
    // Only the masked bits fall: a word of 0111 with mask 0010 becomes 0101, so neighbours sharing
    // the word keep their state.
    target.word[0] &= ~mask.singleMask;
    return;
  }
  for (std::uint32_t i = 0; i < mask.wordCount; ++i) target.word[i] &= ~mask.words[i];
}

void MV1_SetChangeBits(const ModelChangeTarget& target) {
  if (target.mask == nullptr || target.word == nullptr) return;
  const ModelChangeMask& mask = *target.mask;
  if ((target.word[0] & mask.singleMask) != 0) return;
  if (mask.words == nullptr) {
    target.word[0] |= mask.singleMask;
    return;
  }
  for (std::uint32_t i = 0; i < mask.wordCount; ++i) target.word[i] |= mask.words[i];
}

// ---- Draw values --------------------------------------------------------------------------

namespace {

// Effective values of one node from its own values and its parent's
// effective ones (or the model's values for a root).
void CombineDrawValues(ModelDrawValues& node, bool parentVisible, bool parentScaleValid, const float (*parentScale)[4],
                       float parentOpacity) {
  // An own scale multiplies the parent's per component, and a node without one inherits it: own
  // 0.5 under parent 0.8 gives 0.4, no own scale gives 0.8.
  if (parentScaleValid) {
    for (int c = 0; c < 4; ++c)
      for (int e = 0; e < 4; ++e)
        node.effectiveScale[c][e] = node.scaleSet != 0 ? node.scale[c][e] * parentScale[c][e] : parentScale[c][e];
    node.effectiveScaleValid = 1;
  } else if (node.scaleSet != 0) {
    for (int c = 0; c < 4; ++c)
      for (int e = 0; e < 4; ++e) node.effectiveScale[c][e] = node.scale[c][e];
    node.effectiveScaleValid = 1;
  } else {
    // The effectiveScale array keeps its old numbers here, so readers must test
    // effectiveScaleValid before using it.
    node.effectiveScaleValid = 0;
  }
  // Opacity always multiplies down the tree: 0.5 under a parent at 0.5 gives 0.25. Visibility is a
  // plain AND, so one hidden ancestor hides everything below it.
  node.effectiveOpacity = node.opacity * parentOpacity;
  node.effectiveVisible = (node.visible != 0 && parentVisible) ? 1 : 0;
}

// Reads the frame's effective values, so the frame must be refreshed first. The cached
// transparency decision is dropped because it depends on the scale and opacity just recomputed.
void RefreshMesh(ModelMeshData& mesh) {
  const ModelDrawValues& frame = mesh.frame->values;
  CombineDrawValues(mesh.values, frame.effectiveVisible != 0, frame.effectiveScaleValid != 0, frame.effectiveScale,
                    frame.effectiveOpacity);
  mesh.semiDecided = 0;
}

// Takes the parent's effective values as they stand, so callers must go from parent to child. A
// frame without a parent starts from the model's own visibility, scale and opacity. Its meshes are
// refreshed in the same call.
void RefreshFrame(ModelFrameData& frame) {
  if (frame.parent != nullptr) {
    const ModelDrawValues& parent = frame.parent->values;
    CombineDrawValues(frame.values, parent.effectiveVisible != 0, parent.effectiveScaleValid != 0,
                      parent.effectiveScale, parent.effectiveOpacity);
  } else {
    const ModelHandleData& model = *frame.model;
    CombineDrawValues(frame.values, model.visible != 0, model.scaleSet != 0, model.scale, model.opacity);
  }
  frame.refresh = 0;
  const int meshCount = frame.baseFrame != nullptr ? frame.baseFrame->meshCount : 0;
  for (int i = 0; i < meshCount; ++i) RefreshMesh(frame.meshes[i]);
}

// The siblings flag says whether popping this entry also follows nextSibling. It is false only for
// the start of a walk over a single subtree, so that the neighbours of that top frame stay
// untouched.
struct PendingFrame {
  ModelFrameData* frame;
  bool siblings;
};

// Depth-first walk with a fixed stack; -1 when the tree would overrun it.
// Each step pops one entry and pushes at most two, so the depth needed is
// the tree's own property and the loader checks it up front.
int WalkFrames(ModelFrameData* start, bool siblings) {
  PendingFrame stack[kModelRefreshStackSize];
  int depth = 0;
  stack[depth++] = {start, siblings};
  while (depth > 0) {
    const PendingFrame entry = stack[--depth];
    // Refreshed before its children are pushed, which guarantees that each child finds its
    // parent's effective values up to date.
    RefreshFrame(*entry.frame);
    const int pushes =
        (entry.siblings && entry.frame->nextSibling != nullptr ? 1 : 0) + (entry.frame->firstChild != nullptr ? 1 : 0);
    // Tested before writing, counting both pushes. With 1023 entries left after the pop, one push
    // fills the stack to 1024, while two would need 1025 and end the walk with -1. Frames
    // refreshed so far keep their new values.
    if (depth + pushes > kModelRefreshStackSize) return -1;
    if (entry.siblings && entry.frame->nextSibling != nullptr) stack[depth++] = {entry.frame->nextSibling, true};
    // The child is pushed last and so popped first; the sibling waits below it until the child's
    // whole subtree is done.
    if (entry.frame->firstChild != nullptr) stack[depth++] = {entry.frame->firstChild, true};
  }
  return 0;
}

}  // namespace

int MV1_CheckFrameTreeDepth(const ModelHandleData* model) {
  const int need = MV1_FrameTreeStackNeed(model);
  // A negative need means the counting stack could not be allocated, which is logged apart from a
  // tree that is too deep, though both return -1.
  if (need < 0) {
    AddLogFormatUTF16(u"モデルのフレーム階層を調べるメモリの確保に失敗しました\n");
    return -1;
  }
  if (need <= kModelRefreshStackSize) return 0;
  AddLogFormatUTF16(u"モデルのフレーム階層が深すぎます( 必要な段数 %d 上限 %d )\n", need, kModelRefreshStackSize);
  return -1;
}

int MV1_FrameTreeStackNeed(const ModelHandleData* model) {
  if (model == nullptr || model->base == nullptr || model->base->frameCount == 0) return 0;
  // The same pushes as the walk, counting instead of refreshing.
  struct Entry {
    const ModelFrameData* frame;
    bool siblings;
  };
  const int frameCount = model->base->frameCount;
  // Every frame is pushed at most once, so frameCount entries always suffice.
  Entry* stack = static_cast<Entry*>(DXALLOC(sizeof(Entry) * static_cast<std::size_t>(frameCount + 1)));
  if (stack == nullptr) return -1;
  // The start entry alone already takes one place. A pure parent-child chain never needs more,
  // since each pop pushes one entry. If a root has children A and B and A has a child, popping A
  // leaves B and that child pending, so the need is 2.
  int depth = 0, most = 1;
  // Starts at frame 0 and follows siblings, as the whole-model refresh does, so further root
  // frames are counted when they are linked as siblings of frame 0.
  stack[depth++] = {&model->frames[0], true};
  while (depth > 0) {
    const Entry entry = stack[--depth];
    if (entry.siblings && entry.frame->nextSibling != nullptr && depth < frameCount)
      stack[depth++] = {entry.frame->nextSibling, true};
    if (entry.frame->firstChild != nullptr && depth < frameCount) stack[depth++] = {entry.frame->firstChild, true};
    if (depth > most) most = depth;
  }
  DXFREE(stack);
  return most;
}

int MV1_RefreshDrawValues(ModelFrameData* frame, ModelMeshData* mesh) {
  if (frame == nullptr && mesh == nullptr) return 0;
  // The mesh can be refreshed alone only while its frame is unchanged; otherwise the frame's
  // values would be stale, and the frame walk below covers the mesh too.
  if (frame == nullptr && !MV1_ChangeBitSet(mesh->frame->drawChange)) {
    // Only the mesh changed.
    RefreshMesh(*mesh);
    MV1_ClearChangeBits(mesh->drawChange);
    return 0;
  }
  if (frame == nullptr) frame = mesh->frame;
  ModelHandleData* model = frame->model;
  // Bit 0 of the first word marks the whole model as changed. All words are cleared, with the byte
  // count divided by 4 (12 bytes are 3 words), and every frame reachable from frame 0 is
  // refreshed.
  if (model->changeWords != nullptr && (model->changeWords[0] & 1u) != 0) {
    for (int i = 0; i < model->changeWordBytes / 4; ++i) model->changeWords[i] = 0;
    return WalkFrames(&model->frames[0], true);
  }
  // Climbs while the parent is flagged too, because a child worked out from a stale parent would
  // be wrong. For a chain A, B, C with A and B flagged, a request for C starts the walk at A. The
  // climb stops at the first unflagged parent.
  ModelFrameData* top = frame;
  while (top->parent != nullptr && MV1_ChangeBitSet(top->parent->drawChange)) top = top->parent;
  MV1_ClearChangeBits(top->drawChange);
  return WalkFrames(top, false);
}

// ---- Semi-transparency ----------------------------------------------------------------

int MV1_IsMeshDataSemiTransparent(ModelMeshData* mesh) {
  // A pending change is applied first, since the refresh renews the opacity and scale used below
  // and clears semiDecided.
  if (MV1_ChangeBitSet(mesh->drawChange)) MV1_RefreshDrawValues(nullptr, mesh);
  // The answer is kept until semiDecided is cleared, so whatever alters the blend, material or
  // texture inputs must clear it to have an effect.
  if (mesh->semiDecided != 0) return mesh->semiTransparent;
  const ModelMaterialData& material = *mesh->material;
  const ModelBaseMesh& baseMesh = *mesh->baseMesh;
  const ModelHandleData& model = *mesh->frame->model;
  // Opaque needs blend mode 1 with parameter 255. An override of -1 defers to the material; an
  // override parameter of 128 makes the mesh semi-transparent even if the material says 255.
  bool opaque = (mesh->blendModeOverride != -1 ? mesh->blendModeOverride : material.blendMode) == 1 &&
                (mesh->blendParamOverride != -1 ? mesh->blendParamOverride : material.blendParam) == 255;
  if (opaque) {
    // With vertex colours in use the vertices decide, and the material's diffuse alpha is not
    // consulted.
    if (baseMesh.vertexDiffuse != 0) {
      opaque = baseMesh.semiTransparentVertices == 0;
    } else {
      // Each factor must be exactly 1 on its own: a diffuse alpha of 0.5 with a scale of 2.0
      // multiplies to 1 but still counts as semi-transparent.
      opaque = material.diffuse[3] == 1.0f &&
               (mesh->values.effectiveScaleValid == 0 || mesh->values.effectiveScale[0][3] == 1.0f);
    }
  }
  if (opaque) opaque = mesh->values.effectiveOpacity == 1.0f;
  // Only the material's first texture is considered. A graph set by the user outranks the model's
  // own graph, which outranks the base's texture and its alpha variant.
  if (opaque && material.textureCount > 0 && material.firstTexture >= 0 && model.textures != nullptr) {
    const ModelTextureData& texture = model.textures[material.firstTexture];
    if (texture.hasUserGraph != 0 && texture.userGraph != -1) {
      opaque = texture.userSemiTransparent == 0;
    } else if (texture.hasOwnGraph != 0) {
      opaque = texture.ownSemiTransparent == 0;
    } else if (texture.base != nullptr) {
      opaque = (texture.base->hasAlphaVariant != 0 ? texture.base->alphaSemiTransparent
                                                   : texture.base->semiTransparent) == 0;
    }
  }
  mesh->semiTransparent = opaque ? 0 : 1;
  mesh->semiDecided = 1;
  return mesh->semiTransparent;
}

int MV1_IsMeshSemiTransparent(int modelHandle, int meshIndex) {
  ModelHandleData* model = MV1_GetModel(modelHandle);
  if (model == nullptr || model->base == nullptr) return -1;
  if (meshIndex < 0 || meshIndex >= model->base->meshCount) return -1;
  return MV1_IsMeshDataSemiTransparent(&model->meshes[meshIndex]);
}

// ---- Queued draw ----------------------------------------------------------------------------

int MV1_FlushQueuedDraw() {
  ModelHandleData* model = MV1_Core.queuedModel;
  if (model == nullptr) return 0;
  // Empty the queue first: the draw changes state, and each change flushes.
  MV1_Core.queuedModel = nullptr;
  // A replacement routine takes over the whole draw, including its result; the queue is already
  // empty by then.
  if (MV1_Core.drawQueuedModel != nullptr) return MV1_Core.drawQueuedModel(model);
  return MV1_DrawQueuedModel(model);
}

namespace {

// True when the frame's box lies wholly outside the view.
bool FrameCulled(const ModelFrameData& frame) {
  const ModelBaseFrame& base = *frame.baseFrame;
  Vector3F corners[8];
  const bool useDouble = GraphicsDrawState.modelMatrixDoublePrecision != 0;
  for (int i = 0; i < 8; ++i) {
    // The three low bits of i pick min or max for x, y and z: i = 5 (binary 101) gives max x, min
    // y, max z, so the loop reaches all eight corners.
    const double p[3] = {(i & 1) != 0 ? base.boxMax[0] : base.boxMin[0], (i & 2) != 0 ? base.boxMax[1] : base.boxMin[1],
                         (i & 4) != 0 ? base.boxMax[2] : base.boxMin[2]};
    float out[3];
    for (int r = 0; r < 3; ++r) {
      if (useDouble) {
        const double* row = frame.localToWorldD.m[r];
        // Sums in double and narrows only the result, so a large translation does not swallow the
        // small box offsets before they are added.
        out[r] = static_cast<float>(row[0] * p[0] + row[1] * p[1] + row[2] * p[2] + row[3]);
      } else {
        const float* row = frame.localToWorld.m[r];
        out[r] = row[0] * static_cast<float>(p[0]) + row[1] * static_cast<float>(p[1]) +
                 row[2] * static_cast<float>(p[2]) + row[3];
      }
    }
    corners[i] = {out[0], out[1], out[2]};
  }
  return TestBoxAgainstViewFrustum(corners) != 0;
}

// A pointer difference, valid only while the mesh's material lies inside the base's materials
// array.
int MaterialIndex(const ModelMeshData* mesh, const ModelBaseHandleData& base) {
  return static_cast<int>(mesh->baseMesh->material - base.materials);
}

}  // namespace

int MV1_DrawQueuedModel(ModelHandleData* model) {
  if (MV1_Core.started == 0) return -1;
  ModelBaseHandleData* base = model->base;
  if (base == nullptr) {
    // The copies are dropped even though nothing is drawn, so they do not carry over into a later
    // batch.
    model->queuedCopyCount = 0;
    return 0;
  }
  // A graph the user put on a texture may be fed by a movie: it shows the
  // frame of now, as it would when drawn as a graph.
  for (int i = 0; i < base->textureCount && model->textures != nullptr; ++i) {
    const ModelTextureData& texture = model->textures[i];
    if (texture.hasUserGraph == 0) continue;
    const GraphHandleData* graph = GetGraphHandleData(texture.userGraph);
    if (graph != nullptr && graph->image != nullptr && graph->image->movieHandle >= 0)
      UpdateMovieHandle(graph->image->movieHandle, 0);
  }
  if (base->meshCount > MV1_Core.workCapacity) {
    DXFREE(MV1_Core.workList);
    // Capacity is zeroed before the allocation, so after a failure no later draw takes the freed
    // list for usable space.
    MV1_Core.workCapacity = 0;
    MV1_Core.workList =
        static_cast<ModelMeshData**>(DXALLOC(sizeof(ModelMeshData*) * 3 * static_cast<std::size_t>(base->meshCount)));
    if (MV1_Core.workList == nullptr) return -1;
    MV1_Core.workCapacity = base->meshCount;
  }
  // The lists are spaced by capacity, not by this model's mesh count: a capacity of 10 puts them
  // at 0, 10 and 20. A mesh enters one list only, so none can run into the next.
  ModelMeshData** lists[3] = {MV1_Core.workList, MV1_Core.workList + MV1_Core.workCapacity,
                              MV1_Core.workList + 2 * MV1_Core.workCapacity};
  int counts[3] = {0, 0, 0};

  if (base->shapeCount != 0) MV1_RefreshShapeVerticesOf(*model);
  // Drawing meshes may change the colour offset; it is compared after the draw and set back only
  // if it differs.
  const std::int32_t savedOffset[3] = {GraphicsDrawState.colorOffset[0], GraphicsDrawState.colorOffset[1],
                                       GraphicsDrawState.colorOffset[2]};
  MV1_BeginModelDraw(model);
  // A shadow map sees the scene from the light, not through the camera's
  // view, so the camera's frustum says nothing about it.
  const bool skipCulling = base->queuedCopies != 0 || MV1_DrawingIntoShadowMap();
  for (int f = 0; f < base->frameCount; ++f) {
    ModelFrameData& frame = model->frames[f];
    // Has to come before the visibility test, which reads the effective value this refresh
    // produces.
    if (MV1_ChangeBitSet(frame.drawChange)) MV1_RefreshDrawValues(&frame, nullptr);
    if (frame.values.effectiveVisible == 0) continue;
    if (frame.baseFrame->meshCount == 0) continue;
    if (!skipCulling && frame.baseFrame->noCulling == 0 && FrameCulled(frame)) continue;
    for (int m = 0; m < frame.baseFrame->meshCount; ++m) {
      ModelMeshData* mesh = &frame.meshes[m];
      if (MV1_ChangeBitSet(mesh->drawChange)) MV1_RefreshDrawValues(nullptr, mesh);
      if (mesh->values.effectiveVisible == 0) continue;
      // In material order, opaque and semi-transparent meshes share list 0, so they go out with
      // the opaque pass and the other two lists stay empty.
      if (base->materialOrder != 0) {
        // Stable ascending order by material index.
        const int index = MaterialIndex(mesh, *base);
        int at = counts[0];
        // Insertion sort; the strict comparison leaves equal indices in their order of arrival, so
        // 2, 0, 2 becomes 0, 2, 2 with the two 2s unswapped.
        while (at > 0 && MaterialIndex(lists[0][at - 1], *base) > index) {
          lists[0][at] = lists[0][at - 1];
          --at;
        }
        lists[0][at] = mesh;
        ++counts[0];
      } else if (MV1_IsMeshDataSemiTransparent(mesh) == 0) {
        lists[0][counts[0]++] = mesh;
      } else {
        // Late meshes are kept apart so that they are drawn after all other semi-transparent ones,
        // whatever their place in the frame order.
        const int which = mesh->baseMesh->lateSemiTransparent != 0 ? 2 : 1;
        lists[which][counts[which]++] = mesh;
      }
    }
  }
  auto draw = [](ModelMeshData* mesh) {
    if (MV1_Core.drawMesh != nullptr)
      MV1_Core.drawMesh(mesh, -1);
    else
      MV1_DrawMesh(mesh, -1);
  };
  const int pass = MV1_Core.drawPass;
  // Pass 0 draws all three lists, opaque first so that semi-transparent meshes blend over them;
  // pass 2 draws list 0 alone and pass 1 the other two.
  if (pass == 0 || pass == 2)
    for (int i = 0; i < counts[0]; ++i) draw(lists[0][i]);
  if (pass == 0 || pass == 1) {
    for (int i = 0; i < counts[1]; ++i) draw(lists[1][i]);
    for (int i = 0; i < counts[2]; ++i) draw(lists[2][i]);
  }
  MV1_EndModelDraw();
  if (savedOffset[0] != GraphicsDrawState.colorOffset[0] || savedOffset[1] != GraphicsDrawState.colorOffset[1] ||
      savedOffset[2] != GraphicsDrawState.colorOffset[2])
    SetDrawColorOffset(savedOffset[0], savedOffset[1], savedOffset[2]);
  model->queuedCopyCount = 0;
  return 0;
}

// ---- Attachments and physics ------------------------------------------------------------

int MV1_ReleaseAttachSlot(int modelHandle, int slot) {
  ModelHandleData* model = MV1_GetModel(modelHandle);
  if (model == nullptr || slot < 0 || slot >= model->attachSlotCount) return -1;
  ModelAttachSlot& entry = model->attachSlots[slot];
  if (entry.inUse != 0) {
    for (int i = 0; i < entry.elementCount; ++i) {
      // Elements without a frame hold -1 and are skipped, as are indices outside the base's frame
      // range.
      const int frame = entry.frames != nullptr ? entry.frames[i] : -1;
      if (frame < 0 || model->base == nullptr || frame >= model->base->frameCount) continue;
      model->matrixUpdate = 0;
      // The animation no longer drives this frame, so its matrix is marked for recalculation.
      MV1_SetChangeBits(model->frames[frame].matrixChange);
    }
    DXFREE(entry.frames);
    entry.frames = nullptr;
    entry.elementCount = 0;
    entry.inUse = 0;
    // Shape rates may have come from this slot too, so frames that have shapes are flagged to be
    // deformed again.
    model->shapesChanged = 1;
    if (model->base != nullptr)
      for (int f = 0; f < model->base->frameCount; ++f)
        if (model->base->frames[f].shapeCount != 0) model->frames[f].shapeChanged = 1;
    // Counted down only for a slot that was in use, so releasing a free slot again does not upset
    // the count.
    --model->attachInUse;
  }
  model->matrixUpdate = 0;
  model->attachAfterByte = 0;
  return 0;
}

// ---- Derived caches and block chains ---------------------------------------------------------

namespace {

void FreeBlocks(ModelBlock* block) {
  while (block != nullptr) {
    // The link lives inside the block, so it must be read before the block is freed.
    ModelBlock* next = block->next;
    DXFREE(block);
    block = next;
  }
}

// What a mesh, a frame or the model itself owns of both kinds.
struct ModelOwnedParts {
  // Points at the first of the owner's four caches, while chain is the address of the owner's
  // pointer, which lets FreeChain null the field itself.
  ModelDerivedCache* caches = nullptr;
  ModelBlockChain** chain = nullptr;
};

// The parts the indices name (see MV1_ReleaseDerivedCache); false for an
// index out of range.
bool PartsOf(ModelHandleData& model, int frame, int mesh, ModelOwnedParts* out) {
  // A mesh index of 0 or above wins over any frame index; with both negative the parts are the
  // model's own.
  const ModelBaseHandleData* base = model.base;
  if (mesh >= 0) {
    if (base == nullptr || model.meshes == nullptr || mesh >= base->meshCount) return false;
    *out = {model.meshes[mesh].derivedCaches, &model.meshes[mesh].blockChain};
  } else if (frame >= 0) {
    if (base == nullptr || model.frames == nullptr || frame >= base->frameCount) return false;
    *out = {model.frames[frame].derivedCaches, &model.frames[frame].blockChain};
  } else {
    *out = {model.derivedCaches, &model.blockChain};
  }
  return true;
}

// Leaves the cache empty and marked invalid, so it can be released again or refilled.
void FreeCache(ModelDerivedCache& cache) {
  DXFREE(cache.data);
  cache.data = nullptr;
  cache.valid = 0;
}

void FreeChain(ModelBlockChain*& chain) {
  if (chain == nullptr) return;
  FreeBlocks(chain->first);
  DXFREE(chain);
  chain = nullptr;
}

// Every cache and chain of the model, its frames and its meshes.
void FreeAllParts(ModelHandleData& model) {
  const int frames = model.base != nullptr ? model.base->frameCount : 0;
  const int meshes = model.base != nullptr ? model.base->meshCount : 0;
  ModelOwnedParts parts;
  // One counter covers all owners: with 2 frames and 3 meshes, -1 is the model, 0 and 1 are
  // frames, and 2 to 4 are meshes 0 to 2. Without a base only the model's own parts are visited.
  for (int index = -1; index < frames + meshes; ++index) {
    const bool mesh = index >= frames;
    if (!PartsOf(model, mesh ? -1 : index, mesh ? index - frames : -1, &parts)) continue;
    for (int c = 0; c < 4; ++c) FreeCache(parts.caches[c]);
    FreeChain(*parts.chain);
  }
}

}  // namespace

int MV1_ReleaseDerivedCache(int modelHandle, int frame, int switchA, int switchB, int mesh) {
  ModelHandleData* model = MV1_GetModel(modelHandle);
  ModelOwnedParts parts;
  if (model == nullptr || !PartsOf(*model, frame, mesh, &parts)) return -1;
  // The switches form the index as two bits: A set and B clear gives 2, both set gives 3.
  FreeCache(parts.caches[(switchA != 0 ? 2 : 0) + (switchB != 0 ? 1 : 0)]);
  return 0;
}

int MV1_ReleaseBlockChain(int modelHandle, int frame, int mesh) {
  ModelHandleData* model = MV1_GetModel(modelHandle);
  ModelOwnedParts parts;
  if (model == nullptr || !PartsOf(*model, frame, mesh, &parts)) return -1;
  FreeChain(*parts.chain);
  return 0;
}

// ---- Delete callbacks -----------------------------------------------------------------------

namespace {

// Data without the flag belongs elsewhere and is only forgotten, not freed. Clearing both fields
// makes a second call harmless.
void FreeOwned(ModelOwnedBuffer& buffer) {
  if (buffer.owned != 0) DXFREE(buffer.data);
  buffer.data = nullptr;
  buffer.owned = 0;
}

}  // namespace

int MV1_OnDeleteModelBase(HandleHeader* data) {
  auto* base = reinterpret_cast<ModelBaseHandleData*>(data);
  --base->useCount;
  // Each delete gives up one use. At a count of 2 this returns 1 with everything intact; at 1 the
  // count reaches 0 and the release goes ahead.
  if (base->useCount > 0) return 1;
  MV1_ReleaseBaseVertexBuffers(base->header.Handle);
  MV1_ReleaseBaseBackendData();
  DXFREE(base->vertexData);
  base->vertexData = nullptr;
  for (int& counter : base->vertexDataCounters) counter = 0;
  for (int i = 0; i < base->textureCount && base->textures != nullptr; ++i) {
    ModelBaseTexture& texture = base->textures[i];
    for (auto& b : texture.pairA) FreeOwned(b);
    for (auto& b : texture.pairB) FreeOwned(b);
    for (auto& b : texture.pairC) FreeOwned(b);
    DXFREE(texture.ownedA);
    DXFREE(texture.ownedB);
    texture.ownedA = texture.ownedB = nullptr;
    // -1 means no graph was made. Both fields are reset afterwards so the handles are not deleted
    // twice.
    if (texture.graph != -1) Handle_Delete(texture.graph);
    if (texture.alphaGraph != -1) Handle_Delete(texture.alphaGraph);
    texture.graph = texture.alphaGraph = -1;
  }
  // Freed only when the array has an allocation of its own, and only after the loop above has
  // finished reading it.
  if (base->texturesAllocatedApart != 0) DXFREE(base->textures);
  for (int i = 0; i < base->shapeCount && base->shapes != nullptr; ++i) FreeOwned(base->shapes[i].buffer);
  for (int i = 0; i < base->frameCount && base->frames != nullptr; ++i) FreeOwned(base->frames[i].buffer);
  for (int i = 0; i < base->meshCount && base->meshes != nullptr; ++i) FreeOwned(base->meshes[i].vertices);
  for (int i = 0; i < base->triangleListCount && base->triangleLists != nullptr; ++i) {
    for (auto& b : base->triangleLists[i].buffers) FreeOwned(b);
    MV1_ReleaseTriangleListBuffers(&base->triangleLists[i]);
  }
  for (int i = 0; i < base->bufferEntryCount && base->bufferEntries != nullptr; ++i)
    for (auto& b : base->bufferEntries[i].buffers) FreeOwned(b);
  FreeBlocks(base->blockChain);
  base->blockChain = nullptr;
  // Comes after all the walks above, which still read the base's arrays.
  DXFREE(base->dataBlock);
  base->dataBlock = nullptr;
  return 0;
}

int MV1_OnDeleteModel(HandleHeader* data) {
  auto* model = reinterpret_cast<ModelHandleData*>(data);
  ModelBaseHandleData* base = model->base;
  if (base != nullptr) {
    // A queued draw of this model is dropped, not flushed; otherwise the next flush would use a
    // deleted record.
    if (MV1_Core.queuedModel == model) MV1_Core.queuedModel = nullptr;
    // These releases look the model up by handle and read its base, so they must run before the
    // base link is cut.
    for (int i = 0; i < model->attachSlotCount; ++i) MV1_ReleaseAttachSlot(model->header.Handle, i);
    MV1_ReleaseModelVertexBuffers(model->header.Handle);
    FreeAllParts(*model);
    if (base->rigidBodyCount != 0) MV1_ReleasePhysics(model);
    for (int i = 0; i < base->textureCount && model->textures != nullptr; ++i) {
      ModelTextureData& texture = model->textures[i];
      // Only the model's own graph and buffers are released; a graph the user set is left alone,
      // since it belongs to the user.
      if (texture.hasOwnGraph == 0) continue;
      for (void*& b : texture.buffers) {
        DXFREE(b);
        b = nullptr;
      }
      if (texture.ownGraph != -1) Handle_Delete(texture.ownGraph);
      texture.ownGraph = -1;
    }
    if (model->texturesAllocatedApart != 0) DXFREE(model->textures);
    model->textures = nullptr;
    // Unlinks the model from the base's doubly linked list. A missing neighbour means the model
    // was at that end, so the base's first or last pointer moves instead.
    if (model->previousModel != nullptr)
      model->previousModel->nextModel = model->nextModel;
    else
      base->firstModel = model->nextModel;
    if (model->nextModel != nullptr)
      model->nextModel->previousModel = model->previousModel;
    else
      base->lastModel = model->previousModel;
    --base->modelCount;
    // Cleared before the base handle is given up, because that delete may release the base itself;
    // nothing after this point may read it.
    model->base = nullptr;
    Handle_Delete(model->baseHandle);
  }
  DXFREE(model->dataBlock);
  model->dataBlock = nullptr;
  return 0;
}

}  // namespace GameLib
