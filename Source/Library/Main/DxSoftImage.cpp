#include "DxSoftImage.h"

#include "DxGraphics.h"

namespace GameLib {

std::int32_t SoftImageTypeRegistered = 0;

namespace {

SoftImageHandleData* SoftImageDataOf(int handle) {
  if (SoftImageTypeRegistered == 0 || handle < 0 || HandleTypeOf(handle) != HandleType_SoftImage) return nullptr;
  return reinterpret_cast<SoftImageHandleData*>(Handle_GetData(handle));
}

}  // namespace

int SoftImage_OnDelete(HandleHeader* data) {
  BaseImage_Free(&reinterpret_cast<SoftImageHandleData*>(data)->Image);
  return 0;
}

int SoftImage_RegisterHandleType() {
  // The flag alone could outlive a reset of the handle tables; the type
  // record says whether the registration still stands.
  if (SoftImageTypeRegistered != 0 && HandleManagerArray[HandleType_SoftImage].Initialized != 0) return -1;
  if (Handle_RegisterType(HandleType_SoftImage, static_cast<int>(sizeof(SoftImageHandleData)), kSoftImageHandleMax,
                          nullptr, SoftImage_OnDelete, nullptr, "SoftImage") != 0) {
    return -1;
  }
  SoftImageTypeRegistered = 1;
  return 0;
}

int SoftImage_UnregisterHandleType() {
  if (SoftImageTypeRegistered == 0) return -1;
  SoftImageTypeRegistered = 0;
  Handle_TerminateType(HandleType_SoftImage);
  return 0;
}

// The handle layer allocates and validates; a failed image allocation
// deletes the new handle again so that none is left half made.
int CreateSoftImageXRGB8(int width, int height) {
  if (SoftImageTypeRegistered == 0 || width <= 0 || height <= 0) return -1;
  const int handle = Handle_Add(HandleType_SoftImage, 0, -1);
  if (handle == -1) return -1;
  SoftImageHandleData* data = SoftImageDataOf(handle);
  if (data == nullptr) return -1;
  if (BaseImage_CreateXRGB8(width, height, &data->Image) != 0) {
    Handle_Delete(handle);
    return -1;
  }
  return handle;
}

int CaptureScreenToSoftImage(int x1, int y1, int x2, int y2, int softImage) {
  SoftImageHandleData* data = SoftImageDataOf(softImage);
  if (data == nullptr) return -1;
  // The copy refuses an empty rectangle, a negative start and an image too
  // small for the rectangle before it touches the image.
  return CopyDrawTargetToBaseImage(x1, y1, x2, y2, &data->Image, 0, 0);
}

int DeleteSoftImageHandle(int softImage) {
  if (SoftImageDataOf(softImage) == nullptr) return -1;
  return Handle_Delete(softImage);
}

int DeleteAllSoftImages() { return Handle_DeleteAll(HandleType_SoftImage, nullptr); }

BASEIMAGE* SoftImage_GetBaseImage(int softImage) {
  SoftImageHandleData* data = SoftImageDataOf(softImage);
  return data != nullptr ? &data->Image : nullptr;
}

void SoftImage_ResetForTests() { SoftImageTypeRegistered = 0; }

}  // namespace GameLib
