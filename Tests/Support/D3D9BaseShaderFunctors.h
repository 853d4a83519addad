// The Direct3D 9 back end's base shader functors live with the record
// device, which binds them itself; tests reach their token groups under
// their old name.
#pragma once

#include "Graphics/D3D9BaseShaderFunctors.h"

namespace d3d9test {
using namespace standin::d3d9basefunctors;
}  // namespace d3d9test
