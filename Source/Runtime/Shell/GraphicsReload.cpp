#include "Runtime/Shell/GraphicsReload.h"

namespace GameRuntime {

namespace {
std::int32_t g_ReloadCount = 0;
}  // namespace

void ReloadGraphicsResources() { ++g_ReloadCount; }
std::int32_t GraphicsReloadCount() { return g_ReloadCount; }
void GraphicsReload_ResetForTests() { g_ReloadCount = 0; }

}  // namespace GameRuntime
