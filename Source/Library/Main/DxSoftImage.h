// Soft images: CPU-side images behind handles of type 2 (SoftImage), which
// the library registers at start-up and removes at its end. A soft image
// keeps a copy of pixels independent of the graphics device, so that graphs
// made from it can be made again after the device is lost.
#pragma once

#include <cstdint>

#include "DxBaseImage.h"
#include "DxHandle.h"

namespace GameLib {

struct SoftImageHandleData {
  HandleHeader Header;
  BASEIMAGE Image;  // owns its pixels
};

inline constexpr int kSoftImageHandleMax = 8192;

// 1 while the handle type is registered.
extern std::int32_t SoftImageTypeRegistered;

// 0, or -1 when already registered.
int SoftImage_RegisterHandleType();
// Deletes every live soft image and ends the type; 0, or -1 when not registered.
int SoftImage_UnregisterHandleType();
// A new soft image of width x height X8R8G8B8 pixels; -1 when no handle or
// no memory is left (no handle stays behind).
int CreateSoftImageXRGB8(int width, int height);
// Copies (x1, y1)-(x2, y2) of the current draw target into the image at
// (0, 0), converting to its format. -1 for an invalid handle, an empty
// rectangle, a negative start, a rectangle larger than the image or a
// failed lock of the target.
int CaptureScreenToSoftImage(int x1, int y1, int x2, int y2, int softImage);
// 0, or -1 for an invalid handle.
int DeleteSoftImageHandle(int softImage);
// The result of deleting every soft image (-1 when the type is not set up).
int DeleteAllSoftImages();
// The image of a valid soft image, else null.
BASEIMAGE* SoftImage_GetBaseImage(int softImage);
// The delete callback of the type: frees the image. Returns 0.
int SoftImage_OnDelete(HandleHeader* data);

// Test support: forgets the registration (the handle tables are reset by
// Handle_ResetForTests).
void SoftImage_ResetForTests();

}  // namespace GameLib
