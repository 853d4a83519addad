// The Direct3D 11 back end's base 2-D shader functors live with the record
// device (the player installs them too when started on it); tests reach
// them under their old name.
#pragma once

#include "Graphics/D3D11BaseShaderFunctors.h"

namespace d3d11test {
using namespace standin::d3d11basefunctors;
}  // namespace d3d11test
