// Platform image codec start and end.
// Minimal: no imaging component is available, so no factory is ever created.
#include "DxBaseImageWic.h"

#include "DxBaseImageLoad.h"

namespace GameLib {
namespace {

void* g_factory = nullptr;
int g_afterBuiltinLoaders = 0;

}  // namespace

int BaseImage_InitializeWic() {
  // A failed creation leaves the factory null; the switch is set either way.
  g_factory = nullptr;
  g_afterBuiltinLoaders = 1;
  return 0;
}

int BaseImage_TerminateWic() {
  g_factory = nullptr;
  return 0;
}

void* BaseImage_GetWicFactory() { return g_factory; }

int BaseImage_IsWicAfterBuiltinLoaders() { return g_afterBuiltinLoaders; }

// Without a factory the platform codecs cannot read anything.
int BaseImage_LoadWic(StreamData* stream, BASEIMAGE* image, int headerOnly) {
  (void)stream;
  (void)image;
  (void)headerOnly;
  return -1;
}

void BaseImage_ResetWicForTests() {
  g_factory = nullptr;
  g_afterBuiltinLoaders = 0;
}

}  // namespace GameLib
