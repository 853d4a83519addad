// Reaching the pixels of a draw target outside the draw calls: copies between
// graphs and from the screen, copies into CPU-side images, single pixels,
// clearing, and the lock that maps a rectangle of a target for the CPU. A
// device back end does the work for device targets; in software the graph's
// MEMIMG or the software screen is used directly.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsBackend.h"
#include "DxMask.h"

namespace GameLib {

namespace {

// Set while a draw-target lock is held.
std::int32_t drawTargetLocked = 0;

bool Device() { return Graphics_IsDeviceDrawing() != 0; }

bool IsGraphValue(int value) { return value >= 0 && HandleTypeOf(value) == HandleType_Graph; }

// The MEMIMG of a graph or, for any screen value, the software screen.
MEMIMG* SoftImageOf(int target) {
  if (IsGraphValue(target)) {
    GraphHandleData* graph = GetGraphHandleData(target, 1);
    if (graph == nullptr || graph->image == nullptr || graph->image->desc.deviceImage != 0) return nullptr;
    return MemImg_IsReady(&graph->softImage) ? &graph->softImage : nullptr;
  }
  MEMIMG* screen = &SoftwareDrawTargets.screen;
  return MemImg_IsReady(screen) ? screen : nullptr;
}

// A non-empty rectangle that lies wholly inside a target of that size.
bool InsideTarget(const standin::RECT& r, int width, int height) {
  return r.left >= 0 && r.left < r.right && r.right <= width && r.top >= 0 && r.top < r.bottom && r.bottom <= height;
}

// Whether a rectangle of the graph (graph coordinates) lies wholly on
// texture piece `piece` of its device image.
bool OnTexturePiece(const standin::RECT& r, const GraphHandleData* graph, int piece) {
  if (graph == nullptr || graph->image == nullptr || graph->image->desc.deviceImage == 0 || piece < 0 ||
      piece >= graph->image->pieceCount || graph->image->pieces == nullptr) {
    return false;
  }
  const GraphTexturePiece& p = graph->image->pieces[piece];
  const int left = p.x - graph->useX;
  const int top = p.y - graph->useY;
  return r.left >= left && r.top >= top && r.right <= left + p.width && r.bottom <= top + p.height;
}

}  // namespace

MEMIMG* Graphics_CurrentSoftTarget() { return SoftImageOf(GraphicsDrawState.drawTarget); }

int Graphics_MipLevelSize(int width, int height, int level, int* outWidth, int* outHeight) {
  for (int i = 0; i < level; ++i) {
    width = std::max(1, width / 2);
    height = std::max(1, height / 2);
  }
  if (outWidth != nullptr) *outWidth = std::max(1, width);
  if (outHeight != nullptr) *outHeight = std::max(1, height);
  return 0;
}

int Graphics_LockDrawTarget(const standin::RECT& rect, BASEIMAGE* image, int graph, int surface, int mip, int readOnly,
                            int piece) {
  if (image == nullptr) return -1;
  if (graph == -1) {
    graph = GraphicsDrawState.drawTarget;
    surface = GraphicsDrawState.targetSurface[0];
    mip = GraphicsDrawState.targetMip[0];
  } else {
    if (surface == -1) surface = 0;
    if (mip == -1) mip = 0;
  }
  GraphHandleData* data = nullptr;
  int width = 0;
  int height = 0;
  if (IsGraphValue(graph)) {
    data = GetGraphHandleData(graph);
    if (data == nullptr || data->image == nullptr) return -1;
    Graphics_MipLevelSize(data->width, data->height, mip, &width, &height);
  } else {
    width = GraphicsDrawState.targetWidth;
    height = GraphicsDrawState.targetHeight;
  }
  if (!InsideTarget(rect, width, height)) return -1;
  const bool severalPieces = data != nullptr && data->image->desc.deviceImage != 0 && data->image->pieceCount > 1;
  if ((piece != 0 || severalPieces) && !OnTexturePiece(rect, data, piece)) return -1;
  if (Device()) {
    if (Backend_LockDrawTarget(rect, image, graph, data, surface, mip, readOnly, piece) < 0) return -1;
  } else {
    // Software images hold one surface and one level.
    if (surface != 0 || mip != 0) return -1;
    MEMIMG* target = SoftImageOf(graph);
    if (target == nullptr || target->shared->colorData == nullptr) return -1;
    std::memset(image, 0, sizeof *image);
    image->ColorData = *target->shared->colorData;
    image->Width = rect.right - rect.left;
    image->Height = rect.bottom - rect.top;
    image->Pitch = target->shared->pitch;
    image->Pixels = MemImg_PixelAddress(target, rect.left, rect.top);
  }
  drawTargetLocked = 1;
  return 0;
}

int Graphics_LockForReading(const standin::RECT& rect, BASEIMAGE* image, int graph, int surface, int mip,
                            int piece) {
  if (Graphics_LockDrawTarget(rect, image, graph, surface, mip, 1, piece) < 0) return -1;
  // A device keeps the screen, and the image of a graph made without an
  // alpha channel, in a texture with an alpha byte beside the colour; what
  // a blend left in it is no alpha of the picture. Read out, such a source
  // is described by its colour masks alone, as the software renderer and
  // the Direct3D 9 screen describe it.
  const int source = graph == -1 ? GraphicsDrawState.drawTarget : graph;
  const GraphHandleData* data = IsGraphValue(source) ? GetGraphHandleData(source) : nullptr;
  const bool hasAlpha = data != nullptr && data->image != nullptr && data->image->desc.alphaChannel != 0;
  ColorData& c = image->ColorData;
  if (!hasAlpha && c.AlphaWidth != 0 && c.FormatCode == 0 && c.ChannelCount == 0 && c.ColorBits > 8) {
    ColorData_SetFromMasks(&c, c.ColorBits, c.RedMask, c.GreenMask, c.BlueMask, 0, 0, 0, 0);
  }
  return 0;
}

int Graphics_UnlockDrawTarget() {
  if (drawTargetLocked != 0 && Device()) Backend_UnlockDrawTarget();
  drawTargetLocked = 0;
  return 0;
}

int Graphics_IsDrawTargetLocked() { return drawTargetLocked; }

namespace {

// The mip levels a graph's image holds (a software graph has only its first).
int GraphLevelCount(const GraphHandleData& graph) {
  return graph.image->desc.deviceImage != 0 ? std::max(1, static_cast<int>(graph.image->mipLevels)) : 1;
}

}  // namespace

int Graphics_CopyGraphRect(int source, int surface, int mip, int x1, int y1, int x2, int y2, int destX, int destY,
                           int destGraph) {
  GraphHandleData* dest = GetGraphHandleData(destGraph);
  if (dest == nullptr || dest->image == nullptr) return -1;
  GraphHandleData* src = IsGraphValue(source) ? GetGraphHandleData(source) : nullptr;
  if (IsGraphValue(source) && (src == nullptr || src->image == nullptr)) return -1;
  int sourceWidth = GraphicsDrawState.targetWidth;
  int sourceHeight = GraphicsDrawState.targetHeight;
  if (src != nullptr) {
    // A graph is read at one of its own levels, within that level's size.
    if (mip < 0 || mip >= GraphLevelCount(*src)) return -1;
    Graphics_MipLevelSize(src->width, src->height, mip, &sourceWidth, &sourceHeight);
  }
  if (x1 < 0 || x1 >= x2 || y1 < 0 || y1 >= y2 || x2 > sourceWidth || y2 > sourceHeight) return -1;
  // In 64 bits: a destination near INT_MAX must not wrap past the check.
  if (destX < 0 || destY < 0 || static_cast<std::int64_t>(destX) + (x2 - x1) > dest->width ||
      static_cast<std::int64_t>(destY) + (y2 - y1) > dest->height)
    return -1;
  if (dest->image->desc.deviceImage != 0) {
    return Graphics_CopyGraphRectDevice(dest, src, src != nullptr ? source : GraphicsDrawState.drawTarget, surface, mip,
                                        sourceWidth, sourceHeight, x1, y1, x2, y2, destX, destY) < 0
               ? -1
               : 0;
  }
  const MEMIMG* from = src != nullptr ? SoftImageOf(source) : SoftImageOf(DX_SCREEN_BACK);
  if (from == nullptr || !MemImg_IsReady(&dest->softImage)) return -1;
  const MemImgRect rect{x1, y1, x2, y2};
  return MemImg_CopyImage(&dest->softImage, from, &rect, destX, destY) < 0 ? -1 : 0;
}

void Graphics_DrawTargetOrigin(int* x, int* y) {
  *x = 0;
  *y = 0;
  if (MaskScreenState.enabled == 0) Graphics_TargetGraphOrigin(x, y);
}

void Graphics_TargetGraphOrigin(int* x, int* y) {
  *x = 0;
  *y = 0;
  const int target = GraphicsDrawState.drawTarget;
  if (!IsGraphValue(target)) return;
  const GraphHandleData* graph = GetGraphHandleData(target, 1);
  if (graph == nullptr || graph->image == nullptr || graph->image->pieceCount <= 0 || graph->image->pieces == nullptr) {
    return;
  }
  // At a mip level the sub-graph's place shrinks with the level.
  const int mip = std::max(0, GraphicsDrawState.targetMip[0]);
  *x = (graph->useX - graph->image->pieces[0].x) >> mip;
  *y = (graph->useY - graph->image->pieces[0].y) >> mip;
}

int CaptureDrawTargetToGraph(int x1, int y1, int x2, int y2, int graph) {
  const GraphHandleData* data = GetGraphHandleData(graph);
  if (data == nullptr || data->width != static_cast<std::int64_t>(x2) - x1 ||
      data->height != static_cast<std::int64_t>(y2) - y1)
    return -1;
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  // Direct3D 9 draws into a graph's first level whatever level its render
  // target names; the capture reads where the drawing went.
  int mip = s.targetMip[0];
  const GraphHandleData* target = IsGraphValue(s.drawTarget) ? GetGraphHandleData(s.drawTarget) : nullptr;
  if (target != nullptr && target->image != nullptr && mip >= GraphLevelCount(*target)) mip = 0;
  return Graphics_CopyGraphRect(s.drawTarget, s.targetSurface[0], mip, x1, y1, x2, y2, 0, 0, graph);
}

int CopyDrawTargetToBaseImage(int x1, int y1, int x2, int y2, BASEIMAGE* image, int destX, int destY) {
  if (image == nullptr || image->Pixels == nullptr) return -1;
  if (x1 < 0 || y1 < 0 || x1 >= x2 || y1 >= y2 || destX < 0 || destY < 0) return -1;
  // In 64 bits, so that a far destination or a wide rectangle cannot wrap
  // the sums past the image's size.
  if (image->Width < static_cast<std::int64_t>(x2) - x1 + destX ||
      image->Height < static_cast<std::int64_t>(y2) - y1 + destY)
    return -1;
  BASEIMAGE locked{};
  if (Graphics_LockForReading(standin::RECT{x1, y1, x2, y2}, &locked, -1, 0, 0, 0) < 0) return -1;
  const standin::RECT all{0, 0, x2 - x1, y2 - y1};
  const int result = ConvertScreenPixelsBlt(image->Pixels, image->Pitch, &image->ColorData, locked.Pixels,
                                            locked.Pitch, &locked.ColorData, destX, destY, &all);
  Graphics_UnlockDrawTarget();
  return result < 0 ? -1 : 0;
}

int GetDrawTargetPixel(int x, int y) {
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  if (x < 0 || y < 0 || x >= s.targetWidth || y >= s.targetHeight) return -1;
  if (Device()) return Graphics_GetPixel(x, y);
  const MEMIMG* target = Graphics_CurrentSoftTarget();
  if (target == nullptr || x >= target->width || y >= target->height) return -1;
  const std::uint8_t* p = MemImg_PixelAddress(target, x, y);
  std::uint32_t raw = 0;
  switch (GetScreenColorBits()) {
    case 16: raw = MemImg_Load16(p); break;
    case 32: raw = MemImg_Load32(p); break;
    default: return -1;
  }
  // The answer is a screen colour value, as the devices give it and as
  // MakeScreenColor makes it: the fourth byte of a 32-bit target (zero, or
  // the alpha of a graph drawn without blending) is not part of the colour.
  int red = 0, green = 0, blue = 0;
  ColorData_SplitPixel(target->shared->colorData, raw, &red, &green, &blue, nullptr);
  return static_cast<int>(MakeScreenColor(red, green, blue));
}

int ClearDrawTargetRect(const standin::RECT* rect) {
  Mask_EndOpenBracket();
  // A rectangle that starts left of or above the target means all of it.
  if (rect != nullptr && (rect->left < 0 || rect->top < 0)) rect = nullptr;
  if (Device()) {
    Graphics_ClearDrawTarget(rect);
    return 0;
  }
  MEMIMG* target = Graphics_CurrentSoftTarget();
  if (target == nullptr) return 0;
  const std::int32_t* bg = GraphicsScreenSettings.backgroundColor;
  MemImg_FillRaw(target, rect, Graphics_PackSoftPixel(*target, bg[0] & 0xFF, bg[1] & 0xFF, bg[2] & 0xFF, 255));
  return 0;
}

int ClearDrawTarget() { return ClearDrawTargetRect(nullptr); }

void Graphics_ResetTargetAccessForTests() { drawTargetLocked = 0; }

}  // namespace GameLib
