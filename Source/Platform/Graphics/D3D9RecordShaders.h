// The functor tables of the Direct3D 9 record device's shader tokens.
// Only the record device's own files include this.
#pragma once

#include "standin/d3d9record.h"

namespace standin::d3d9record::detail {

// The functor bound to a token's (group, index), or null.
const VertexFunctor* FindVertexFunctor(UINT group, UINT index);
const PixelFunctor* FindPixelFunctor(UINT group, UINT index);
// Forgets every functor, then runs the standing installers (Register).
void ResetFunctors();

}  // namespace standin::d3d9record::detail
