// Graph filters and graph blends: the public entry points, the dispatcher
// that checks handles, reads each kind's variable parameters, clips the
// rectangles and runs the passes, the CPU bodies of every kind, the YUV
// frame converters, and the table of the filters' device shader handles.
//
// Every body first asks whether the device runs shaders; if so it hands its
// values to the device step of its kind (DxGraphicsFilterDevice.cpp) and
// succeeds, otherwise it works on 32-bit A8R8G8B8 CPU images (bytes blue,
// green, red, alpha) read from the graphs and writes its result back.
#pragma once

#include <cstdint>

#include "DxBaseImage.h"
#include "standin/types.h"

namespace GameLib {

struct GraphHandleData;
struct MEMIMG;

// ---- Shader handle table ---------------------------------------------------------------

inline constexpr int kFilterShaderHandleCount = 638;
inline std::int32_t FilterShaderHandles[kFilterShaderHandleCount] = {};
// The entries that hold the Level filter's device gamma table: the graph
// handle, and the bits of the float gamma it was filled for.
inline constexpr int kFilterLevelGammaGraphEntry = 636;
inline constexpr int kFilterLevelGammaValueEntry = 637;

// Every entry of the table back to -1 (not created).
inline void FilterShaders_Reset() {
  for (std::int32_t& handle : FilterShaderHandles) handle = -1;
}

// ---- Kinds ----------------------------------------------------------------------------------

// Filter kinds; 21 to 28 are 3 to 10 run on premultiplied-alpha images.
enum class GraphFilterType : std::int32_t {
  Mono = 0,
  Gauss = 1,
  DownScale = 2,
  BrightClip = 3,
  BrightnessScale = 4,
  Hsb = 5,
  Invert = 6,
  Level = 7,
  TwoColor = 8,
  GradientMap = 9,
  Replacement = 10,
  PremultipliedAlpha = 11,
  InterpolatedAlpha = 12,
  YuvToRgb = 13,
  YuvToRgbUV = 14,
  YuvToRgbRightAlpha = 15,
  YuvToRgbUVRightAlpha = 16,
  Bicubic = 17,
  Lanczos3 = 18,
  SSAO = 19,
  FloatColorScale = 20,
  BrightClip_PMA = 21,
  BrightnessScale_PMA = 22,
  Hsb_PMA = 23,
  Invert_PMA = 24,
  Level_PMA = 25,
  TwoColor_PMA = 26,
  GradientMap_PMA = 27,
  Replacement_PMA = 28,
};
inline constexpr int kGraphFilterKindCount = 29;
inline constexpr int kPremultipliedFilterOffset = 18;

// Blend kinds; 17 to 33 are 0 to 16 run on premultiplied-alpha images.
enum class GraphBlendType : std::int32_t {
  Normal = 0,
  RGBAMix = 1,
  Multiple = 2,
  Difference = 3,
  Add = 4,
  Screen = 5,
  Overlay = 6,
  Dodge = 7,
  Burn = 8,
  Darken = 9,
  Lighten = 10,
  SoftLight = 11,
  HardLight = 12,
  Exclusion = 13,
  Normal_AlphaCh = 14,
  Add_AlphaCh = 15,
  Multiple_AOnly = 16,
};
inline constexpr int kGraphBlendKindCount = 34;
inline constexpr int kPremultipliedBlendOffset = 17;

// ---- Records ----------------------------------------------------------------------------------

// What the dispatcher made of the variable parameters; all zero before
// they are read.
struct FilterParams {
  std::int32_t gaussWidth;
  float gaussStrength;
  std::int32_t downScaleDivisor;
  std::int32_t brightClipCompare;
  float brightClipValue;
  std::int32_t brightClipFill;
  float brightClipColor[4];  // red, green, blue, alpha in 0..1
  std::int32_t brightnessMin, brightnessMax;
  std::int32_t hsbHueKind;
  float hsbHue, hsbSaturation, hsbBrightness;
  float monoCb, monoCr;
  float levelMin, levelMax, levelGamma, levelOutMin, levelOutMax;
  float twoColorThreshold;
  float twoColorLow[4], twoColorHigh[4];
  std::int32_t gradientGraph, gradientReverse;
  std::int32_t uvGraph;
  std::int32_t bicubic[2];
  std::int32_t lanczos3[2];
  std::uint32_t replaceTarget;  // A << 24 | R << 16 | G << 8 | B
  std::uint32_t replaceWith;
  std::int32_t ssaoGraph;
  float ssaoValues[4];
  std::int32_t ssaoColor;
  float ssaoLast;
  std::int32_t ssaoGraph2;
  float floatColorScale[8];
  std::int32_t rgbaMix[4];  // source channel of output red, green, blue, alpha
  std::int32_t premultiplied;
};

// The record every filter and blend body receives.
struct FilterPassInfo {
  std::int32_t backendSwitch;
  std::int32_t backendValue;
  std::int32_t blendFlag;  // 0 filter, 1 blend
  std::int32_t kind;
  std::int32_t passSource;
  std::int32_t blendGraph;  // -1 for filters
  std::int32_t passDest;    // -2 the back screen
  std::int32_t inPlaceDownScale;
  float blendRatio;  // 0..1
  std::int32_t passIndex;
  standin::RECT sourceRect;  // right and bottom exclusive
  std::int32_t downScaleDivisor;
  std::int32_t blendX, blendY;
  std::int32_t further[4];
  std::int32_t destX, destY;
  std::int32_t passCount;
  std::int32_t workGraph;
  std::int32_t outWidth, outHeight;
  BASEIMAGE sourceImage;  // each present when its Pixels is not null
  BASEIMAGE blendImage;
  BASEIMAGE destImage;
  GraphHandleData* sourceGraph;
  GraphHandleData* destGraph;
  GraphHandleData* blendGraphData;
  GraphHandleData* drawTargetGraph;
};

// The sample range of the YUV kinds' frames: the first further value, 1
// for full range. Movie frames set it from their stream; every public
// entry passes 0, studio range.
inline YuvRange FilterPass_YuvRange(const FilterPassInfo& info) {
  return info.further[0] == 1 ? YuvRange::Full : YuvRange::Studio;
}

// ---- Public operations ----------------------------------------------------------------------

// Filters the whole graph in place.
int ApplyGraphFilter(int graph, int kind, ...);
// Writes the filtered source graph, all of it, to the top-left corner of
// the destination.
int ApplyGraphFilterBlt(int source, int dest, int kind, ...);
// Filters the source rectangle into the destination at (destX, destY).
int ApplyGraphFilterRectBlt(int source, int dest, int left, int top, int right, int bottom, int destX, int destY,
                            int kind, ...);
// The common core; with blendFlag 1 `kind` is a blend kind and the blend
// graph is blended into the source with a ratio of 0 to 255.
int ApplyGraphFilterCore(int blendFlag, int source, int blendGraph, int dest, int blendRatio, int kind, int left,
                         int top, int right, int bottom, int blendX, int blendY, int further0, int further1,
                         int further2, int further3, int destX, int destY, ...);

// ---- Support of the CPU bodies ----------------------------------------------------------------

// Reads the source (and for blends the blend) image over `rect` (null: the
// source rectangle) and prepares the destination image: new and empty with
// `newDest`, else the destination's pixels at the destination position.
// width and height, when both are 0 or more, give the output size. 0 or -1
// (nothing left allocated).
int FilterPass_SetupImages(FilterPassInfo* info, int newDest, int width, int height, const standin::RECT* rect);
// Frees the source and blend images and writes the destination image (when
// present) to the pass destination at the destination position. 0.
int FilterPass_CommitImages(FilterPassInfo* info);
// Reads a rectangle (null: everything) out of a graph, or out of the back
// screen for -2, into a freshly made 32-bit image with alpha; 0, or -1 when
// the handle is bad, the rectangle reaches outside, or memory runs out.
int FilterPass_ReadGraphRect(int graph, BASEIMAGE* image, const standin::RECT* rect);
// Frees whichever of the three images exist.
void FilterPass_FreeImages(FilterPassInfo* info);
// A down-scale in place (a first pass whose source and destination are the
// same graph) leaves the rest of its source rectangle transparent black:
// clears that rectangle to 0, 0, 0, 0 before the reduced image is written.
void FilterPass_ClearInPlaceSource(const FilterPassInfo& info);

// Where a blend pass may work on the graphs' own pixels: the first source,
// blend and destination pixel of the pass and each one's pitch, the
// destination graph's whole image and the source graph's image.
struct FilterDirectRows {
  const std::uint8_t* source;
  const std::uint8_t* blend;
  std::uint8_t* dest;
  std::int32_t sourcePitch, blendPitch, destPitch;
  MEMIMG* destImage;
  const MEMIMG* sourceImage;
};
// Fills `rows` and sets the output size when the pass's source, blend and
// destination are software graphs of 32-bit pixels with alpha (the CPU
// images' own layout, so the copies would hold the same bytes) and no
// destination pixel is read as another position's source; false otherwise,
// and with the vector loops off (see MemImg_SetVectorLoops).
bool FilterPass_DirectRows(FilterPassInfo* info, FilterDirectRows* rows);

// ---- Bodies -------------------------------------------------------------------------------------

int FilterPass_Mono(FilterPassInfo* info, float cb, float cr);
int FilterPass_Gauss(FilterPassInfo* info, int pixelWidth, float strength);
int FilterPass_DownScale(FilterPassInfo* info, int divisor);
// `color` is red, green, blue, alpha in 0..1 (null: none given).
int FilterPass_BrightClip(FilterPassInfo* info, int compare, float clipValue, int fill, const float* color,
                          int premultiplied);
int FilterPass_BrightnessScale(FilterPassInfo* info, int minimum, int maximum, int premultiplied);
int FilterPass_Hsb(FilterPassInfo* info, int hueKind, float hue, float saturation, float brightness,
                   int premultiplied);
int FilterPass_Invert(FilterPassInfo* info, int premultiplied);
int FilterPass_Level(FilterPassInfo* info, float minimum, float maximum, float gamma, float outMinimum,
                     float outMaximum, int premultiplied);
int FilterPass_TwoColor(FilterPassInfo* info, float threshold, const float* low, const float* high, int premultiplied);
int FilterPass_GradientMap(FilterPassInfo* info, int gradientGraph, int reverse, int premultiplied);
int FilterPass_Replacement(FilterPassInfo* info, std::uint32_t target, std::uint32_t replacement, int premultiplied);
int FilterPass_PremultipliedAlpha(FilterPassInfo* info);
int FilterPass_InterpolatedAlpha(FilterPassInfo* info);
int FilterPass_YuvToRgb(FilterPassInfo* info, int uvGraph);
int FilterPass_Bicubic(FilterPassInfo* info, int first, int second);
int FilterPass_Lanczos3(FilterPassInfo* info, int first, int second);
int FilterPass_SSAO(FilterPassInfo* info, int graph, float v0, float v1, float v2, float v3, int color, float v4,
                    int graph2);
int FilterPass_FloatColorScale(FilterPassInfo* info, const float* values);
int BlendPass_Basic(FilterPassInfo* info, int premultiplied);
int BlendPass_RGBAMix(FilterPassInfo* info, int selectR, int selectG, int selectB, int selectA, int premultiplied);

// ---- Gauss kernel -------------------------------------------------------------------------------

// The kernel cache shared by the device and CPU paths.
struct GaussKernelCache {
  std::int32_t width = 0;  // 8, 16 or 32; 0 before the first build
  float strength = -10000000.0f;
  float weights[16] = {};
  std::int32_t builds = 0;  // how often it was built (tests)
};
inline GaussKernelCache FilterGaussKernel{};

// 8, 16 or 32 for a pixel-width parameter.
int Filter_GaussKernelWidth(int pixelWidth);
// Brings the cache up to date for the width and strength.
void Filter_BuildGaussKernel(int kernelWidth, float strength);

// ---- Level gamma table -------------------------------------------------------------------------

// The CPU gamma table of the Level filter, rebuilt when the gamma changes.
struct LevelGammaTable {
  float gamma = -10000000.0f;
  std::int32_t entries[256] = {};
};
inline LevelGammaTable FilterLevelGamma{};

// The device gamma table: a 256 x 1 graph (made on first use, its handle
// entry cleared when it is deleted) whose texel i holds the table's entry
// i in all four bytes, refilled when the gamma moves by more than 0.0001.
// The graph's handle, or -1 when it cannot be made.
int Filter_UpdateLevelGammaGraph(float gamma);

// ---- YUV frames -----------------------------------------------------------------------------------

// Each converter takes a frame of width x height pixels and returns 0. The
// XRGB32 forms write blue, green, red, 255 into `dest` (at least width x
// height, 32 bits per pixel), converting from the frame's sample range;
// the plane forms write a luma plane and a chroma plane of U, V pairs.
int YuvConv_YV12ToXRGB32(const std::uint8_t* frame, int width, int height, BASEIMAGE* dest,
                         YuvRange range = YuvRange::Studio);
int YuvConv_NV12ToXRGB32(const std::uint8_t* frame, int width, int height, BASEIMAGE* dest,
                         YuvRange range = YuvRange::Studio);
int YuvConv_YUY2ToXRGB32(const std::uint8_t* frame, int width, int height, BASEIMAGE* dest,
                         YuvRange range = YuvRange::Studio);
int YuvConv_UYVYToXRGB32(const std::uint8_t* frame, int width, int height, BASEIMAGE* dest,
                         YuvRange range = YuvRange::Studio);
int YuvConv_YVYUToXRGB32(const std::uint8_t* frame, int width, int height, BASEIMAGE* dest,
                         YuvRange range = YuvRange::Studio);
int YuvConv_NV11ToXRGB32(const std::uint8_t* frame, int width, int height, BASEIMAGE* dest,
                         YuvRange range = YuvRange::Studio);
int YuvConv_YV12ToPlanes(const std::uint8_t* frame, int width, int height, std::uint8_t* luma, std::uint8_t* chroma);
int YuvConv_NV12ToPlanes(const std::uint8_t* frame, int width, int height, std::uint8_t* luma, std::uint8_t* chroma);
int YuvConv_YUY2ToPlanes(const std::uint8_t* frame, int width, int height, std::uint8_t* luma, std::uint8_t* chroma);
int YuvConv_UYVYToPlanes(const std::uint8_t* frame, int width, int height, std::uint8_t* luma, std::uint8_t* chroma);
int YuvConv_YVYUToPlanes(const std::uint8_t* frame, int width, int height, std::uint8_t* luma, std::uint8_t* chroma);
int YuvConv_NV11ToPlanes(const std::uint8_t* frame, int width, int height, std::uint8_t* luma, std::uint8_t* chroma);

// One pixel of BT.601 YCbCr of the range as blue, green, red.
void Yuv_ToBgr(int y, int u, int v, std::uint8_t* bgr, YuvRange range = YuvRange::Studio);

// ---- Device steps ---------------------------------------------------------------------------------

// The back end's part of a filter run. Without a device: the pass count
// (2 for Gauss, else 1) and the work-graph flag are set, the pass
// destination is the operation's, and the end and finishing steps do
// nothing.
int FilterDevice_Begin(FilterPassInfo* info, const FilterParams* params);
int FilterDevice_PassTarget(FilterPassInfo* info, int* passSource, int* passDest);
int FilterDevice_EndState();
int FilterDevice_Finish(FilterPassInfo* info, int source, int dest, int lastDest, int lastResult);

// The device forms of the kinds; each returns 0 without a device.
int FilterDevice_Mono(FilterPassInfo* info, float cb, float cr);
int FilterDevice_Gauss(FilterPassInfo* info, int kernelWidth, float strength, const float* weights);
int FilterDevice_DownScale(FilterPassInfo* info, int divisor);
int FilterDevice_BrightClip(FilterPassInfo* info, int compare, float clip, int fill, const float* color,
                            int premultiplied);
int FilterDevice_BrightnessScale(FilterPassInfo* info, int lo, int hi, int premultiplied);
int FilterDevice_Hsb(FilterPassInfo* info, int hueKind, float hue, float saturation, float brightness,
                     int premultiplied);
int FilterDevice_Invert(FilterPassInfo* info, int premultiplied);
int FilterDevice_Level(FilterPassInfo* info, float lo, float hi, float gamma, float outLo, float outHi,
                       int premultiplied);
int FilterDevice_TwoColor(FilterPassInfo* info, float threshold, const float* low, const float* high,
                          int premultiplied);
int FilterDevice_GradientMap(FilterPassInfo* info, int gradientGraph, int reverse, int premultiplied);
int FilterDevice_Replacement(FilterPassInfo* info, std::uint32_t target, std::uint32_t replacement,
                             int premultiplied);
int FilterDevice_PremultipliedAlpha(FilterPassInfo* info);
int FilterDevice_InterpolatedAlpha(FilterPassInfo* info);
int FilterDevice_YuvToRgb(FilterPassInfo* info, int uvGraph);
int FilterDevice_Bicubic(FilterPassInfo* info, int first, int second);
int FilterDevice_Lanczos3(FilterPassInfo* info, int first, int second);
int FilterDevice_SSAO(FilterPassInfo* info, int graph, float v0, float v1, float v2, float v3, int color, float v4,
                      int graph2);
int FilterDevice_FloatColorScale(FilterPassInfo* info, const float* values);
int FilterDevice_Blend(FilterPassInfo* info, int premultiplied);
int FilterDevice_RGBAMix(FilterPassInfo* info, int selectR, int selectG, int selectB, int selectA, int premultiplied);

// Calls of the device steps, by name, for tests.
struct FilterDeviceCallLog {
  std::int32_t calls = 0;
  const char* lastStep = nullptr;
};
inline FilterDeviceCallLog FilterDeviceCalls{};

// The caches of the filters (Gauss kernel, Level gamma table) and the call
// log back to program start (tests).
void Filter_ResetForTests();

}  // namespace GameLib
