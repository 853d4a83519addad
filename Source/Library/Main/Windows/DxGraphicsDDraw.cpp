#include "DxGraphicsDDraw.h"

#include "standin/module.h"

namespace GameLib {

namespace {

standin::HMODULE ddrawModule = nullptr;

}  // namespace

int DDraw_CreateForVSync() {
  if (ddrawModule != nullptr) return 0;
  ddrawModule = standin::LoadLibraryW(u"ddraw.dll");
  if (ddrawModule == nullptr) return 0;
  if (standin::GetProcAddress(ddrawModule, "DirectDrawCreateEx") == nullptr) {
    DDraw_Release();
    return -1;
  }
  return 0;
}

int DDraw_Release() {
  if (ddrawModule != nullptr) standin::FreeLibrary(ddrawModule);
  ddrawModule = nullptr;
  return 0;
}

int DDraw_CalibrateVSyncWait() { return 0; }

int DDraw_WaitVSync() { return 0; }

bool DDraw_IsLoaded() { return ddrawModule != nullptr; }

}  // namespace GameLib
