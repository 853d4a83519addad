#include "DxMask.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "DxBaseFunc.h"
#include "DxBaseImage.h"
#include "DxChar.h"
#include "DxFile.h"
#include "DxGraphics.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsName.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "DxSystem.h"
#include "RuDSyncLoad.h"
#include "Windows/DxWindow.h"

namespace GameLib {

namespace {

bool Device() { return Graphics_IsDeviceDrawing() != 0; }

int RoundedPitch(int width) { return (width + 3) / 4 * 4; }

// The image the software renderer draws into when the mask is off: the
// draw-target graph's, or the screen's.
MEMIMG* RealSoftTarget() { return Graphics_CurrentSoftTarget(); }

void FreeBuffer() {
  if (MaskScreenState.buffer != nullptr) DXFREE(MaskScreenState.buffer);
  MaskScreenState.buffer = nullptr;
}

void ReleaseDrawImage() {
  if (MaskScreenState.drawImageMade != 0) MemImg_Release(&MaskScreenState.drawImage);
  std::memset(&MaskScreenState.drawImage, 0, sizeof MaskScreenState.drawImage);
  MaskScreenState.drawImageMade = 0;
}

// A pending bracket of the 3-D set-up is closed before anything else
// changes what the mask covers.
void ClosePendingApply() {
  if (MaskScreenState.applyPending == 0) return;
  if (MaskScreenState.enabled != 0) Mask_EndPrimitive(GraphicsDrawState.drawRegion);
  MaskScreenState.applyPending = 0;
}

int MaskHandle_Delete(HandleHeader* header) {
  auto* data = reinterpret_cast<MaskHandleData*>(header);
  if (data->image != nullptr) DXFREE(data->image);
  data->image = nullptr;
  data->imageMade = 0;
  return 0;
}

// Pitch rounded up to 4 and zeroed; 0 or -1.
int AllocMaskImage(MaskHandleData* data, int width, int height) {
  if (width <= 0 || height <= 0) return -1;
  const int pitch = RoundedPitch(width);
  const std::int64_t bytes = static_cast<std::int64_t>(pitch) * height;
  if (bytes > INT32_MAX) return -1;
  data->image = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(bytes)));
  if (data->image == nullptr) return -1;
  std::memset(data->image, 0, static_cast<std::size_t>(bytes));
  data->pitch = pitch;
  data->width = width;
  data->height = height;
  data->imageMade = 1;
  return 0;
}

// The blue byte of each pixel of a plain 24- or 32-bit RGB image becomes the
// mask value; other formats are brought to 24-bit RGB first.
int CopyFromBaseImage(MaskHandleData* data, const BASEIMAGE& image) {
  const ColorData& cd = image.ColorData;
  const bool plainRgb = cd.FormatCode == COLORDATA_FORMAT_PLAIN && cd.ChannelCount == 0 &&
                        (cd.ColorBits == 24 || cd.ColorBits == 32) && cd.RedMask == 0xFF0000u &&
                        cd.GreenMask == 0x00FF00u && cd.BlueMask == 0x0000FFu;
  BASEIMAGE converted{};
  const BASEIMAGE* use = &image;
  if (!plainRgb) {
    if (BaseImage_CreateRGB24(image.Width, image.Height, &converted) != 0) return -1;
    const standin::RECT all{0, 0, image.Width, image.Height};
    if (ConvertPixelFormatBlt(converted.Pixels, converted.Pitch, &converted.ColorData, image.Pixels, image.Pitch,
                              &cd, nullptr, 0, nullptr, 0, 0, &all, 0, 0, 0, 0, 0) < 0) {
      BaseImage_Free(&converted);
      return -1;
    }
    use = &converted;
  }
  const int bytes = use->ColorData.PixelBytes;
  for (int y = 0; y < data->height; ++y) {
    const auto* src = static_cast<const std::uint8_t*>(use->Pixels) + static_cast<std::ptrdiff_t>(y) * use->Pitch;
    std::uint8_t* dest = data->image + static_cast<std::ptrdiff_t>(y) * data->pitch;
    for (int x = 0; x < data->width; ++x) dest[x] = src[x * bytes];
  }
  if (use == &converted) BaseImage_Free(&converted);
  return 0;
}

int LoadImageIntoHandle(int handle, const char16_t* fileName) {
  BASEIMAGE image{};
  if (Graphics_LoadSourceImages(fileName, nullptr, 0, nullptr, 0, &image, nullptr, 0, 0) < 0) return -1;
  // Block-compressed images are decoded to plain pixels first.
  if (image.ColorData.FormatCode != COLORDATA_FORMAT_PLAIN && BaseImage_DecodeBlockCompressed(&image, 1) != 0) {
    BaseImage_Free(&image);
    return -1;
  }
  // The record as it stands: a loading job runs while the handle still
  // counts its own load as pending.
  auto* data = reinterpret_cast<MaskHandleData*>(Handle_GetData(handle));
  int result = -1;
  if (data != nullptr && AllocMaskImage(data, image.Width, image.Height) == 0) {
    result = CopyFromBaseImage(data, image) == 0 ? handle : -1;
  }
  BaseImage_Free(&image);
  return result;
}

// Loads on a loader thread into a handle made on the caller's; the result
// goes to the handle, and a handle whose load failed goes again.
void Mask_LoadJob(ASyncLoadData* job) {
  const std::uint8_t* block = ASyncLoadData_Parameters(job);
  int offset = 0;
  const int handle = ASyncParam_GetInt(block, &offset);
  const char16_t* path = ASyncParam_GetString(block, &offset);
  const int result = LoadImageIntoHandle(handle, path);
  Handle_FinishASyncLoad(handle, result, result < 0);
}

constexpr int kFullPathUnits = 2048;

bool QueueLoadJob(int handle, const char16_t* fileName) {
  std::u16string fullPath(kFullPathUnits, u'\0');
  if (MakeFullPathW(fileName, fullPath.data(), fullPath.size() * sizeof(char16_t)) < 0) return false;
  ASyncLoadData* job = ASyncLoad_PackJob(Mask_LoadJob, [&](void* block, int* offset) {
    return ASyncParam_PutInt(block, offset, handle) == 0 && ASyncParam_PutString(block, offset, fullPath.c_str()) == 0;
  });
  return job != nullptr && Handle_QueueASyncLoad(HandleType_Mask, handle, job) == 0;
}

}  // namespace

MaskHandleData* Mask_GetHandleData(int mask) {
  return reinterpret_cast<MaskHandleData*>(Handle_GetLoadedData(mask, HandleType_Mask, PendingLoad::Finish));
}

int Mask_Initialize() {
  if (MaskScreenState.ready != 0) return -1;
  if (Handle_RegisterType(HandleType_Mask, static_cast<int>(sizeof(MaskHandleData)), kMaxMaskHandles, nullptr,
                          MaskHandle_Delete, nullptr, "Mask") != 0) {
    return -1;
  }
  MaskScreenState.ready = 1;
  return 0;
}

int Mask_Terminate() {
  if (MaskScreenState.ready == 0) return -1;
  ReleaseMaskScreen();
  DeleteAllMaskHandles();
  MaskScreenState.ready = 0;
  Handle_TerminateType(HandleType_Mask);
  return 0;
}

int Mask_ResizeScreen(int make, int width, int height) {
  MaskScreenStateRecord& m = MaskScreenState;
  if (make == 0) return 0;
  std::uint8_t* oldBuffer = nullptr;
  int oldPitch = 0;
  int oldWidth = 0;
  int oldHeight = 0;
  MEMIMG oldImage{};
  bool oldImageKept = false;
  if (m.buffer != nullptr) {
    width = std::max(width, m.width);
    height = std::max(height, m.height);
    if (width != m.width || height != m.height) {
      oldBuffer = m.buffer;
      oldPitch = m.pitch;
      oldWidth = m.width;
      oldHeight = m.height;
      m.buffer = nullptr;
      if (m.drawImageMade != 0) {
        oldImage = m.drawImage;
        oldImageKept = true;
        std::memset(&m.drawImage, 0, sizeof m.drawImage);
        m.drawImageMade = 0;
      }
      Backend_MaskReleaseScreen();
    }
  }
  if (width <= 0 || height <= 0) return -1;
  if (m.buffer == nullptr) {
    const int pitch = RoundedPitch(width);
    const std::int64_t bytes = static_cast<std::int64_t>(pitch) * height;
    auto* buffer = bytes <= INT32_MAX ? static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(bytes))) : nullptr;
    if (buffer == nullptr) {
      // The old mask stays in force when the larger one cannot be had.
      if (oldBuffer != nullptr) {
        m.buffer = oldBuffer;
        if (oldImageKept) {
          m.drawImage = oldImage;
          m.drawImageMade = 1;
        }
        if (Device()) Backend_MaskCreateScreen(m.width, m.height);
      }
      return -1;
    }
    std::memset(buffer, 0, static_cast<std::size_t>(bytes));
    m.buffer = buffer;
    m.pitch = pitch;
  }
  m.width = width;
  m.height = height;
  int result = 0;
  if (Device()) {
    if (Backend_MaskCreateScreen(width, height) < 0) result = -1;
  } else if (m.drawImageMade == 0) {
    // The drawing surface takes the screen's format, so that its pixels go
    // back into the target as they are.
    const MEMIMG& screen = SoftwareDrawTargets.screen;
    const int format = MemImg_IsReady(&screen) ? screen.shared->format : -1;
    if (MemImg_CreatePlain(&m.drawImage, width, height, format) < 0) {
      AddLogTextUTF16(u"マスク用 MEMIMG の作成に失敗しました\n");
      result = -1;
    } else {
      m.drawImageMade = 1;
    }
  }
  if (oldBuffer != nullptr) {
    for (int y = 0; y < oldHeight; ++y) {
      std::memcpy(m.buffer + static_cast<std::ptrdiff_t>(y) * m.pitch,
                  oldBuffer + static_cast<std::ptrdiff_t>(y) * oldPitch, static_cast<std::size_t>(oldWidth));
    }
    DXFREE(oldBuffer);
    if (oldImageKept) {
      if (m.drawImageMade != 0) MemImg_CopyImage(&m.drawImage, &oldImage, nullptr, 0, 0);
      MemImg_Release(&oldImage);
    }
    if (Device() && result == 0 && Backend_MaskRestoreContents(oldWidth, oldHeight) < 0) result = -1;
  }
  return result;
}

int SetupMaskScreen() {
  if (MaskScreenState.ready == 0) return -1;
  WaitUntilActive();
  int width = 0;
  int height = 0;
  GetMainScreenSize(&width, &height);
  if (Mask_ResizeScreen(1, width, height) < 0) return -1;
  MaskScreenState.screenExists = 1;
  MaskScreenState.enabled = MaskScreenState.userSwitch;
  EnableMaskScreen(1);
  return 0;
}

int ReleaseMaskScreen() {
  MaskScreenStateRecord& m = MaskScreenState;
  if (m.ready == 0) return -1;
  if (m.userSwitch != 0) EnableMaskScreen(0);
  FreeBuffer();
  ReleaseDrawImage();
  Mask_ReleaseBackendTextures();
  m.screenExists = 0;
  m.enabled = 0;
  return 0;
}

int EnableMaskScreen(int flag) {
  MaskScreenStateRecord& m = MaskScreenState;
  if (m.ready == 0 || m.buffer == nullptr) return -1;
  ClosePendingApply();
  m.userSwitch = flag != 0 ? 1 : 0;
  m.enabled = m.userSwitch != 0 && m.screenExists != 0 ? 1 : 0;
  if (Device()) {
    Backend_MaskSwitchTarget();
  } else {
    SoftwareDrawTargets.target = m.enabled != 0 && m.drawImageMade != 0 ? &m.drawImage : RealSoftTarget();
  }
  // A back end whose render-target viewports run upside down needs the
  // viewport set again for the new state.
  if (GraphicsSystemFlags.renderTargetViewportUpsideDown != 0) {
    const standin::RECT r = GraphicsDrawState.requestedRegion;
    SetDrawRegion(r.left, r.top, r.right, r.bottom);
  }
  return 0;
}

int Mask_ClearedRows() {
  // The buffer can be taller than the target after a larger target was
  // selected; the fill covers the rows the current target shows, and never
  // more than the buffer holds.
  const MaskScreenStateRecord& m = MaskScreenState;
  return std::min(GraphicsDrawState.targetHeight > 0 ? GraphicsDrawState.targetHeight : m.height, m.height);
}

int ClearMaskScreen(int flag) {
  MaskScreenStateRecord& m = MaskScreenState;
  if (m.ready == 0 || m.buffer == nullptr) return -1;
  WaitUntilActive();
  const int rows = Mask_ClearedRows();
  std::memset(m.buffer, flag != 0 ? 0xFF : 0, static_cast<std::size_t>(rows) * static_cast<std::size_t>(m.pitch));
  if (Device()) Backend_MaskFill(flag);
  return 0;
}

int Mask_RecreateScreen() {
  if (MaskScreenState.ready == 0) return -1;
  if (Mask_ResizeScreen(MaskScreenState.screenExists, GraphicsDrawState.targetWidth, GraphicsDrawState.targetHeight) <
      0) {
    return -1;
  }
  if (MaskScreenState.userSwitch != 0) EnableMaskScreen(1);
  return 0;
}

int Mask_ReleaseBuffers() {
  // The mask buffer is the library's own memory, not the device's: it keeps
  // what was drawn into it across the reset, and the restore makes the
  // device's textures from it again, so a mask set once still holds after
  // the device comes back. The drawing surface and the textures go.
  ReleaseDrawImage();
  Mask_ReleaseBackendTextures();
  return 0;
}

int Mask_BeginPrimitive(const standin::RECT& rect) {
  MaskScreenStateRecord& m = MaskScreenState;
  if (m.applyPending != 0) {
    if (m.enabled != 0) Mask_EndPrimitive(GraphicsDrawState.drawRegion);
    m.applyPending = 0;
  }
  if (m.nesting++ != 0) return 0;
  standin::RECT r = rect;
  ClipRect(&r, GraphicsDrawState.drawRegion);
  if (Device()) {
    Backend_MaskBegin(r);
  } else if (m.enabled != 0 && m.drawImageMade != 0 && r.left < r.right && r.top < r.bottom) {
    // The draw starts from what the target already shows.
    if (MEMIMG* target = RealSoftTarget()) MemImg_CopyImage(&m.drawImage, target, &r, r.left, r.top);
  }
  return 0;
}

int Mask_EndOpenBracket() {
  if (MaskScreenState.enabled != 0) Mask_EndPrimitive(GraphicsDrawState.drawRegion);
  MaskScreenState.applyPending = 0;
  return 0;
}

int Mask_EndPrimitive(const standin::RECT& rect) {
  MaskScreenStateRecord& m = MaskScreenState;
  if (m.nesting <= 0) {
    m.nesting = 0;
    return 0;
  }
  if (--m.nesting != 0) return 0;
  standin::RECT r = rect;
  ClipRect(&r, GraphicsDrawState.drawRegion);
  if (r.left >= r.right || r.top >= r.bottom) return 0;
  if (Device()) {
    Backend_MaskApply(r);
    return 0;
  }
  if (m.enabled == 0 || m.drawImageMade == 0 || m.buffer == nullptr) return 0;
  MEMIMG* target = RealSoftTarget();
  if (target == nullptr) return 0;
  // The rectangle stays inside the target, the drawing image and the mask.
  ClipRect(&r, standin::RECT{0, 0, std::min({target->width, m.drawImage.width, m.width}),
                             std::min({target->height, m.drawImage.height, m.height})});
  const int bytes = MemImg_BytesPerPixel(target->shared);
  if ((bytes != 2 && bytes != 4) || bytes != MemImg_BytesPerPixel(m.drawImage.shared)) return 0;
  for (int y = r.top; y < r.bottom; ++y) {
    const std::uint8_t* maskRow = m.buffer + static_cast<std::ptrdiff_t>(y) * m.pitch;
    for (int x = r.left; x < r.right; ++x) {
      if (maskRow[x] != 0) continue;
      std::memcpy(MemImg_PixelAddress(target, x, y), MemImg_PixelAddress(&m.drawImage, x, y),
                  static_cast<std::size_t>(bytes));
    }
  }
  return 0;
}

int LoadMaskImageFile(const char* fileName) {
  if (MaskScreenState.ready == 0 || fileName == nullptr) return -1;
  const ConvertedName name(fileName, GetCharCodeFormat(), CharFormat_Utf16LE);
  return name.wide() != nullptr ? Mask_LoadFromFileW(name.wide(), GetUseASyncLoad()) : -1;
}

// With `async` the load runs as a loading job and the handle comes back at
// once; every operation on it waits for the job first.
int Mask_LoadFromFileW(const char16_t* fileName, int async) {
  if (MaskScreenState.ready == 0 || fileName == nullptr) return -1;
  WaitUntilActive();
  const int handle = Handle_Add(HandleType_Mask, 0, -1);
  if (handle == -1) return -1;
  if (async != 0 ? QueueLoadJob(handle, fileName) : LoadImageIntoHandle(handle, fileName) >= 0) return handle;
  Handle_Delete(handle);
  return -1;
}

int DrawMaskImage(int x, int y, int mask, int type) {
  MaskScreenStateRecord& m = MaskScreenState;
  if (m.ready == 0) return -1;
  const MaskHandleData* data = Mask_GetHandleData(mask);
  if (data == nullptr || data->imageMade == 0) return -1;
  if (m.buffer == nullptr) return 0;
  // The far edges held to the int range: past its end they would wrap round
  // to its start. Clipped, the rectangle lies within the image's size of the
  // place, so the offsets into the image below fit an int.
  standin::RECT r{x, y, SaturateToInt32(std::int64_t{x} + data->width),
                  SaturateToInt32(std::int64_t{y} + data->height)};
  ClipRect(&r, GraphicsDrawState.drawRegion);
  // The region can lie beyond a buffer made for a smaller target.
  ClipRect(&r, standin::RECT{0, 0, m.width, m.height});
  if (r.left >= r.right || r.top >= r.bottom) return 0;
  const int width = r.right - r.left;
  for (int row = r.top; row < r.bottom; ++row) {
    const std::uint8_t* src =
        data->image + static_cast<std::ptrdiff_t>(row - y) * data->pitch + (r.left - x);
    std::uint8_t* dest = m.buffer + static_cast<std::ptrdiff_t>(row) * m.pitch + r.left;
    switch (type) {
      case DX_MASKTRANS_AND:
        for (int i = 0; i < width; ++i) dest[i] &= src[i];
        break;
      case DX_MASKTRANS_OR:
        for (int i = 0; i < width; ++i) dest[i] |= src[i];
        break;
      case DX_MASKTRANS_COPY: std::memcpy(dest, src, static_cast<std::size_t>(width)); break;
      default: break;
    }
  }
  if (Device()) Backend_MaskUpload(r);
  return 0;
}

int GetMaskImageSize(int* width, int* height, int mask) {
  if (MaskScreenState.ready == 0) return -1;
  const MaskHandleData* data = Mask_GetHandleData(mask);
  if (data == nullptr) return -1;
  if (width != nullptr) *width = data->width;
  if (height != nullptr) *height = data->height;
  return 0;
}

int DeleteMaskHandle(int mask) { return Handle_Delete(mask); }

int DeleteAllMaskHandles() { return Handle_DeleteAll(HandleType_Mask, nullptr); }

void Mask_ResetForTests() {
  FreeBuffer();
  ReleaseDrawImage();
  if (MaskScreenState.ready != 0) Handle_TerminateType(HandleType_Mask);
  MaskScreenState = MaskScreenStateRecord{};
}

}  // namespace GameLib
