// The model core's state block and the queued model draw.
#include "DxModel.h"

namespace GameLib {

ModelCoreState MV1_Core{};

void MV1_ResetCoreState() { MV1_Core = ModelCoreState{}; }

int MV1_Startup() {
  MV1_Core.started = 1;
  return 0;
}

int MV1_Shutdown() {
  MV1_FlushQueuedDraw();
  MV1_Core.started = 0;
  return 0;
}

int MV1_FlushQueuedDraw() {
  ModelHandleData* model = MV1_Core.queuedModel;
  if (model == nullptr) return 0;
  // Empty the queue first: the draw changes state, and each change flushes.
  MV1_Core.queuedModel = nullptr;
  if (MV1_Core.drawQueuedModel != nullptr) return MV1_Core.drawQueuedModel(model);
  return MV1_DrawQueuedModel(model);
}

int MV1_DrawQueuedModel(ModelHandleData* model) {
  if (MV1_Core.started == 0) return -1;
  // No frame or mesh data exists in the model records yet, so there is
  // nothing to hand to the mesh drawing; the queued copies are consumed.
  model->queuedCopyCount = 0;
  return 0;
}

}  // namespace GameLib
