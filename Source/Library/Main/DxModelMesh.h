// Mesh drawing of models: the model-wide device state before and after a
// model's meshes, and one mesh drawn on the back end in use (its triangle
// lists in the main pass, then the toon outline), with the four skinning
// kinds, queued copies, the double-precision matrix mode and, on
// Direct3D 9, the fixed-function route that skins on the processor. Also
// the refresh of shape-deformed vertices into a model's own buffers.
#pragma once

#include <cstdint>

#include "DxModel.h"

namespace GameLib {

struct ModelMeshDrawState {
  // Set while the identity world transform is loaded for vertices skinned
  // on the processor.
  std::int32_t identityWorldLoaded = 0;
  // Use the user's shaders for models (the player never sets it).
  std::int32_t userShaders = 0;
  // Device draw calls made by the model drawing.
  std::uint64_t drawCalls = 0;
  // Whether the front end draws into a shadow map now; null: never. The
  // shadow-map operations connect it.
  int (*drawingIntoShadowMap)() = nullptr;
};
inline ModelMeshDrawState MV1_MeshDraw{};

bool MV1_DrawingIntoShadowMap();
// In double mode, whether a shadow map is set for drawing: matrices are
// then sent as they are, without the view product.
bool MV1_ShadowMapFlag();

int MV1_BeginModelDraw(ModelHandleData* model);
// Draws one mesh: every triangle list (index < 0) or only the given one.
int MV1_DrawMesh(ModelMeshData* mesh, int triangleList);
int MV1_EndModelDraw();

// The outline width in model units, widened so the outline is never
// thinner than the material's minimum in screen dots.
float MV1_OutlineWidth(const ModelFrameData& frame, const ModelMaterialData& material);

// Rewrites the shape-deformed vertices of a model into its own buffers
// when its shapes changed; 0, or -1 when the model layer is not started or
// the handle is bad.
int MV1_RefreshShapeVertices(int modelHandle);
int MV1_RefreshShapeVerticesOf(ModelHandleData& model);

void MV1_ResetMeshDrawForTests();

}  // namespace GameLib
