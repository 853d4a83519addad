// Reloading the game's graphics resources after the screen mode changes.
//
// Minimal: counts the requests; the reload of images, fonts and the map
// layers comes with the game shell's scene.
#pragma once

#include <cstdint>

namespace GameRuntime {

void ReloadGraphicsResources();
std::int32_t GraphicsReloadCount();
// The count back to 0. For tests.
void GraphicsReload_ResetForTests();

}  // namespace GameRuntime
