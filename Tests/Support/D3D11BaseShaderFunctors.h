// The Direct3D 11 back end's base shader functors live with the record
// device, which binds them itself; tests reach their token groups and
// constant offsets under their old name.
#pragma once

#include "Graphics/D3D11BaseShaderFunctors.h"

namespace d3d11test {
using namespace standin::d3d11basefunctors;
}  // namespace d3d11test
