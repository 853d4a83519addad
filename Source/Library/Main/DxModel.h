// The model layer: the model core's state and the queued model draw that
// every graphics state change empties first.
//
// The model layer may delay drawing a model, collecting its placed copies so
// they go out as one batch. A delayed draw needs the device state of the moment
// it was queued, so every state setter and drawing call of the front end and
// the back ends calls MV1_FlushQueuedDraw before changing anything (after
// flushing its own vertex batch).
#pragma once

#include <cstdint>

namespace GameLib {

// One placed model.
// Minimal: only the members that the queued draw touches are present; the
// record grows here with the model core.
struct ModelHandleData {
  // The copies waiting for the batched draw (count and matrices); drawing
  // them resets the count to 0.
  std::int32_t queuedCopyCount = 0;
  void* queuedCopyMatrices = nullptr;
};

// The model core's global state block.
struct ModelCoreState {
  std::uint8_t started = 0;
  // Which meshes: 0 every one, 1 the semi-transparent ones, 2 the opaque ones.
  std::int32_t drawPass = 0;
  // The model whose draw is held back, or null.
  ModelHandleData* queuedModel = nullptr;
  // The routine the flush draws a queued model with; null means
  // MV1_DrawQueuedModel. Tests set it to watch the flush from inside a draw.
  int (*drawQueuedModel)(ModelHandleData* model) = nullptr;
};

extern ModelCoreState MV1_Core;

// Restores the state block to its start-up values (tests).
void MV1_ResetCoreState();

// Minimal: the model layer's start and end at library start-up and end mark
// the core started (no model handle types exist yet); 0.
int MV1_Startup();
int MV1_Shutdown();

// Frequent callers read this inline and only call the flush when it is set.
inline bool MV1_HasQueuedDraw() { return MV1_Core.queuedModel != nullptr; }

// Draws the queued model, if any, and gives the draw's result; 0 when the
// queue is empty. The queue is cleared before drawing, so the state changes
// the draw makes (which flush again) cannot draw the model twice.
int MV1_FlushQueuedDraw();

// Draws one model now: -1 when the model core is not started; otherwise 0,
// with the model's queued copies consumed.
int MV1_DrawQueuedModel(ModelHandleData* model);

}  // namespace GameLib
