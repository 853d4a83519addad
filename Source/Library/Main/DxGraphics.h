// The graphics front end's global draw settings.
//
// Only the fields that the finished subsystems read are present so far; the
// record grows here, field by field, as the front end is built.
#pragma once

#include <cstdint>

namespace GameLib {

struct GraphicsDrawStateRecord {
  // Non-zero: the model layer keeps its frame and bone matrices as
  // Matrix3x4D instead of Matrix3x4F. Off unless set; a reset of the draw
  // state keeps it.
  std::int32_t modelMatrixDoublePrecision = 0;
};

// The one draw-state record of the library.
inline GraphicsDrawStateRecord GraphicsDrawState{};

}  // namespace GameLib
