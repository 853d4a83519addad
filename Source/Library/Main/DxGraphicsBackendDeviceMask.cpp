// DeviceGraphicsBackend's mask operations: each goes to the body of the
// API in use; with no device API they have nothing to do.
#include "DxGraphicsBackend.h"
#include "DxGraphicsDispatch.h"
#include "Windows/DxGraphicsDeviceMask.h"

namespace GameLib {

namespace {

bool D3D9() { return GraphicsApiSelector == kGraphicsApiD3D9; }
bool D3D11() { return GraphicsApiSelector == kGraphicsApiD3D11; }

}  // namespace

// The front end is about to grow the mask: the device objects step aside
// until their contents are copied into the larger ones.
int DeviceGraphicsBackend::MaskReleaseScreen() {
  if (D3D9()) return Graphics_D3D9_Mask_KeepForResize();
  if (D3D11()) return Graphics_D3D11_Mask_KeepForResize();
  return 0;
}

int DeviceGraphicsBackend::MaskCreateScreen(int width, int height) {
  if (D3D9()) return Graphics_D3D9_Mask_CreateTextures(width, height);
  if (D3D11()) return Graphics_D3D11_Mask_CreateTextures(width, height);
  return 0;
}

int DeviceGraphicsBackend::MaskRestoreContents(int oldWidth, int oldHeight) {
  if (D3D9()) return Graphics_D3D9_Mask_CopyAfterResize(oldWidth, oldHeight);
  if (D3D11()) return Graphics_D3D11_Mask_CopyAfterResize(oldWidth, oldHeight);
  return 0;
}

int DeviceGraphicsBackend::MaskBegin(const standin::RECT& rect) {
  if (D3D9()) return Graphics_D3D9_Mask_Prepare(rect);
  if (D3D11()) return Graphics_D3D11_Mask_Prepare(rect);
  return 0;
}

int DeviceGraphicsBackend::MaskApply(const standin::RECT& rect) {
  if (D3D9()) return Graphics_D3D9_Mask_Apply(rect);
  if (D3D11()) return Graphics_D3D11_Mask_Apply(rect);
  return 0;
}

int DeviceGraphicsBackend::MaskFill(int flag) {
  if (D3D9()) return Graphics_D3D9_Mask_FillImage(flag);
  if (D3D11()) return Graphics_D3D11_Mask_FillImage(flag);
  return 0;
}

int DeviceGraphicsBackend::MaskSwitchTarget() {
  if (D3D9()) return Graphics_D3D9_Mask_Redirect();
  if (D3D11()) return Graphics_D3D11_Mask_Redirect();
  return 0;
}

int DeviceGraphicsBackend::MaskUpload(const standin::RECT& rect) {
  if (D3D9()) return Graphics_D3D9_Mask_UploadImage(rect);
  if (D3D11()) return Graphics_D3D11_Mask_UploadImage(rect);
  return 0;
}

int DeviceGraphicsBackend::MaskReleaseTextures() {
  if (D3D9()) return Graphics_D3D9_Mask_ReleaseTextures();
  if (D3D11()) return Graphics_D3D11_Mask_ReleaseTextures();
  return 0;
}

}  // namespace GameLib
