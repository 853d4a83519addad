// Device-side graph filtering for both Direct3D back ends: the run frame
// (steps chosen by API) and what the filter passes share.
//
// A run is driven by the front end (DxGraphicsFilter.cpp): begin, then for
// each pass a preparation that picks the pass's source and target, the
// kind's body, then end and finish. Each step looks at which API is in use
// and hands over to its Direct3D 9 or 11 form; when neither is, only the
// pass count and the in-place flag are set (a software run needs no more).
//
// A pass never reads and writes the same texture, so passes that would are
// sent through work textures: drawable graphs of power-of-two sizes kept
// for the life of the graphics system in a cache keyed by float kind,
// channel bits (Direct3D 9), size class and one of two slots. Their handles
// are registered with lost-flag pointers, so deleting every graph at a
// device loss empties the cache and the next run makes them again.
//
// Filter pixel shaders are front-end Shader handles made on first use from
// the back end's filter archive by file name; FilterShaderHandles (the
// front end's table) holds them, each entry registered with a lost-flag
// pointer as well.
#pragma once

#include <cstdint>

#include "../DxBaseFunc.h"
#include "../DxGraphicsFilter.h"
#include "DxGraphicsD3D11ShaderBank.h"
#include "standin/d3d11.h"
#include "standin/d3d9.h"

namespace GameLib {

// ---- Blend passes ----------------------------------------------------------------------------

// The blend graph's rectangle a blend pass reads where the caller placed it
// (further[0] set): from the blend point, as large as the source rectangle
// or to the far corner given, moved by `originX`, `originY` (the graph's
// place on its texture). Each edge is held to the int range: the clip may
// have pushed the blend point to the range's end, past which the far edge
// would wrap round to the other side of the graph.
inline standin::RECT DeviceFilter_PlacedBlendRect(const FilterPassInfo& info, int originX, int originY) {
  const standin::RECT& s = info.sourceRect;
  const std::int64_t x = info.blendX, y = info.blendY;
  const std::int64_t farX = info.further[3] != 0 ? info.further[1] : x + (s.right - s.left);
  const std::int64_t farY = info.further[3] != 0 ? info.further[2] : y + (s.bottom - s.top);
  return standin::RECT{SaturateToInt32(x + originX), SaturateToInt32(y + originY), SaturateToInt32(farX + originX),
                       SaturateToInt32(farY + originY)};
}

// ---- Work textures -------------------------------------------------------------------------

inline constexpr int kFilterSizeClasses = 18;  // 1 to 131072 pixels
inline constexpr int kFilterWorkD3D9Count = 2 * 2 * kFilterSizeClasses * kFilterSizeClasses * 2;
inline constexpr int kFilterWorkD3D11Count = 2 * kFilterSizeClasses * kFilterSizeClasses * 2;
struct FilterWorkTextureCacheRecord {
  // [float][float32][width class][height class][slot]
  std::int32_t d3d9[kFilterWorkD3D9Count];
  // [float][width class][height class][slot]
  std::int32_t d3d11[kFilterWorkD3D11Count];
};
inline FilterWorkTextureCacheRecord FilterWorkTextures{};

// The smallest c with 2^c >= size (0 for 1 or less); kFilterSizeClasses
// when no class holds it.
int Graphics_Filter_SizeClass(int size);

// A work texture of at least width x height pixels; its graph handle, or
// -1 (logged) when it cannot be made or the size is out of range.
int Graphics_D3D9_Filter_GetWorkTexture(int floatKind, int channelBits, int width, int height, int slot);
int Graphics_D3D11_Filter_GetWorkTexture(int floatKind, int width, int height, int slot);

// ---- Saved draw settings (Direct3D 9) -------------------------------------------------------------

struct FilterSavedDrawParamsRecord {
  standin::IDirect3DSurface9* renderTargets[8];
  standin::IDirect3DSurface9* depthStencil;  // a reference is held while kept
  std::int32_t blendMode, blendParam;
  std::int32_t alphaTestMode, alphaTestRef;
  std::int32_t depthTest;
  std::int32_t samplingMode;
  std::int32_t fogEnable;
  std::int32_t lightingOff;
};
inline FilterSavedDrawParamsRecord FilterSavedDrawParams{};

// Puts the front end's draw settings aside and sets the ones a filter pass
// draws with (no depth, replacing colour and alpha unless `blendMode` is
// not 0, bilinear sampling, no alpha test, fog or lighting); the extra
// render targets and the depth-stencil surface are unbound.
int Graphics_D3D9_Filter_SaveDrawParams(FilterPassInfo* info, int blendMode);
// Puts everything back in the reverse order.
int Graphics_D3D9_Filter_RestoreDrawParams(FilterPassInfo* info);

// ---- Run steps by API ---------------------------------------------------------------------------

// Sets the pass count and the in-place flag (info->workGraph).
int Graphics_HardwareFilter_Begin(FilterPassInfo* info, const FilterParams* params);
// Its part for each device: the passes a run of the kind takes. Direct3D 9
// also brings a gradient graph that is being drawn into up to date first.
int Graphics_D3D11_Filter_Begin(FilterPassInfo* info);
int Graphics_D3D9_Filter_Begin(FilterPassInfo* info, const FilterParams* params);
// Picks the pass's target (*passDest) and, for the first pass of a graph
// made of several pieces, a gathered copy of the source (*passSource).
// 0, or -1 (the run stops) for a bad handle or a work texture that cannot
// be made.
int Graphics_HardwareFilter_PreparePass(FilterPassInfo* info, int* passSource, int* passDest);
int Graphics_HardwareFilter_End(FilterPassInfo* info);
// Copies the last pass's output into the run's destination when it went
// elsewhere. `source` and `dest` are the run's own.
int Graphics_HardwareFilter_Finish(FilterPassInfo* info, int source, int dest, int lastOutput, int result);

// ---- Filter shaders ---------------------------------------------------------------------------------

// Positions of the groups in FilterShaderHandles (shared by both APIs; only
// one is active at a time).
enum FilterShaderGroup : int {
  kFsGauss = 0,             // 3: 8, 16, 32 pixels
  kFsBrightClip = 3,        // 8
  kFsBrightnessScale = 11,  // 2
  kFsDownScale = 13,        // 3: x2, x4, x8
  kFsHsb = 16,              // 6
  kFsMono = 22,             // 1
  kFsInvert = 23,           // 2
  kFsLevel = 25,            // 2
  kFsTwoColor = 27,         // 2
  kFsGradientMap = 29,      // 4
  kFsReplacement = 33,      // 2
  kFsPremultipliedAlpha = 35,
  kFsInterpolatedAlpha = 36,
  kFsYuvToRgb = 37,  // 4
  kFsBicubic = 41,
  kFsLanczos3 = 42,
  kFsSsao = 43,  // 3
  kFsFloatColorScale = 46,
  kFsBlend = 47,         // 34
  kFsRgbaMixBase = 81,   // 2
  kFsRgbaMixNamed = 83,  // 40
  kFsRgbaMixBank = 123,  // 512
  kFsCount = 635
};
static_assert(kFsCount <= kFilterLevelGammaGraphEntry);

// The archive file of a table entry for the API (1 Direct3D 9, 2 Direct3D
// 11); null for an entry without one (the channel-mix groups are named by
// their bodies).
const char* Graphics_Filter_ShaderName(int api, int entry);

// The Shader handle of a table entry, made from the archive on first use;
// -1 (logged with the file's name) when the pack is not ready or has no
// such file.
int Graphics_Filter_GetShader(int api, int entry);
// Makes a pixel-shader handle from the API's filter archive; -1 when the
// archive is not open or has no such file.
int Graphics_D3D9_Filter_CreateShader(const char* name, int kind);
int Graphics_D3D11_Filter_CreateShader(const char* name, int kind);

// ---- Drawing one pass -----------------------------------------------------------------------------------

// Direct3D 11: the pass source drawn through `pixelShader` (a Shader
// handle) into the pass target. `extraGraph` (or -1) is the second texture
// (through its depth view when `extraDepth`), `thirdGraph` (or -1) the third
// (with repeat addressing when `thirdWrap`); `quad` replaces the rectangle
// (see Graphics_D3D11_SimpleCopy). 0, or -1 for a bad handle.
int Graphics_D3D11_Filter_DrawRect(int pixelShader, FilterPassInfo* info, int bilinear, int divisor, int extraGraph,
                                   int extraDepth, const float* quad, int thirdGraph, int thirdWrap);
// Direct3D 9: one quad into the pass target through the selected pixel
// shader; `vertices` (or null) are four caller vertices of 84 bytes.
int Graphics_D3D9_Filter_DrawRect(FilterPassInfo* info, int divisor, const void* vertices);

// The user shader binding a Direct3D 9 filter draw overwrites.
struct FilterShaderBinding {
  std::int32_t vertexShader;
  std::int32_t pixelShader;
  std::int32_t textures[8];
  std::int32_t textureCount;
};
void Graphics_D3D9_Filter_SaveShaderBinding(FilterShaderBinding* binding, int textureCount);
void Graphics_D3D9_Filter_RestoreShaderBinding(const FilterShaderBinding* binding);
// Selects constant layers 0 and 1 and writes `count` float4 registers from
// c0 into layer 1 of the pixel constants; the release withdraws them.
int Graphics_D3D9_Filter_WriteConstants(const float* values, int count);
int Graphics_D3D9_Filter_ReleaseConstants(int count);
// Writes the filter constant buffer's CPU copy (from byte 0), uploads it
// and binds it to pixel slot 3. -1 without the buffer.
int Graphics_D3D11_Filter_WriteConstants(const float* values, int count);

// ---- Bodies of the kinds served here ----------------------------------------------------------------

// Arguments as the front end's device steps receive them (DxGraphicsFilter.h).
int Graphics_D3D11_Filter_Mono(FilterPassInfo* info, float cb, float cr);
int Graphics_D3D9_Filter_Mono(FilterPassInfo* info, float cb, float cr);
int Graphics_D3D11_Filter_Invert(FilterPassInfo* info, int premultiplied);
int Graphics_D3D9_Filter_Invert(FilterPassInfo* info, int premultiplied);
int Graphics_D3D11_Filter_BrightClip(FilterPassInfo* info, int compare, float clip, int fill, const float* color,
                                     int premultiplied);
int Graphics_D3D9_Filter_BrightClip(FilterPassInfo* info, int compare, float clip, int fill, const float* color,
                                    int premultiplied);
int Graphics_D3D11_Filter_BrightnessScale(FilterPassInfo* info, int low, int high, int premultiplied);
int Graphics_D3D9_Filter_BrightnessScale(FilterPassInfo* info, int low, int high, int premultiplied);
int Graphics_D3D11_Filter_Hsb(FilterPassInfo* info, int hueLock, float hue, float saturation, float brightness,
                              int premultiplied);
int Graphics_D3D9_Filter_Hsb(FilterPassInfo* info, int hueLock, float hue, float saturation, float brightness,
                             int premultiplied);
// The gamma table is the front end's graph (FilterShaderHandles entry
// kFilterLevelGammaGraphEntry), made before the run.
int Graphics_D3D11_Filter_Level(FilterPassInfo* info, float low, float high, float gamma, float outLow, float outHigh,
                                int premultiplied);
int Graphics_D3D9_Filter_Level(FilterPassInfo* info, float low, float high, float gamma, float outLow, float outHigh,
                               int premultiplied);
int Graphics_D3D11_Filter_TwoColor(FilterPassInfo* info, float threshold, const float* low, const float* high,
                                   int premultiplied);
int Graphics_D3D9_Filter_TwoColor(FilterPassInfo* info, float threshold, const float* low, const float* high,
                                  int premultiplied);
int Graphics_D3D11_Filter_GradientMap(FilterPassInfo* info, int gradient, int reverse, int premultiplied);
int Graphics_D3D9_Filter_GradientMap(FilterPassInfo* info, int gradient, int reverse, int premultiplied);
int Graphics_D3D11_Filter_Replacement(FilterPassInfo* info, std::uint32_t target, std::uint32_t replacement,
                                      int premultiplied);
int Graphics_D3D9_Filter_Replacement(FilterPassInfo* info, std::uint32_t target, std::uint32_t replacement,
                                     int premultiplied);
int Graphics_D3D11_Filter_PremultipliedAlpha(FilterPassInfo* info);
int Graphics_D3D9_Filter_PremultipliedAlpha(FilterPassInfo* info);
int Graphics_D3D11_Filter_InterpolatedAlpha(FilterPassInfo* info);
int Graphics_D3D9_Filter_InterpolatedAlpha(FilterPassInfo* info);
int Graphics_D3D11_Filter_FloatColorScale(FilterPassInfo* info, const float* values);
int Graphics_D3D11_Filter_DownScale(FilterPassInfo* info, int factor);
int Graphics_D3D9_Filter_DownScale(FilterPassInfo* info, int factor);
// Kind and ratio come from the run record.
int Graphics_D3D11_Filter_Blend(FilterPassInfo* info);
int Graphics_D3D9_Filter_Blend(FilterPassInfo* info);

// The two-pass Gaussian: `width` 8, 16 or 32; of the sixteen `weights`
// only width / 2 are read. Pass 0 blurs across, pass 1 down. Between them
// the texture rows under the image get a copy of its bottom row, since the
// vertical taps clamp at the texture's edge, not the image's.
int Graphics_D3D11_Filter_Gauss(FilterPassInfo* info, int width, const float* weights);
int Graphics_D3D9_Filter_Gauss(FilterPassInfo* info, int width, const float* weights);
// Resampling of the whole source texture onto (0, 0)-(width, height) of the
// pass target.
int Graphics_D3D11_Filter_Bicubic(FilterPassInfo* info, int width, int height);
int Graphics_D3D9_Filter_Bicubic(FilterPassInfo* info, int width, int height);
int Graphics_D3D11_Filter_Lanczos3(FilterPassInfo* info, int width, int height);
int Graphics_D3D9_Filter_Lanczos3(FilterPassInfo* info, int width, int height);
// YUV to RGB of the run's kind; `uvGraph` the separate chroma graph or -1.
int Graphics_D3D11_Filter_YuvToRgb(FilterPassInfo* info, int uvGraph);
int Graphics_D3D9_Filter_YuvToRgb(FilterPassInfo* info, int uvGraph);
// The channel mix: each output channel from a selector (0-3 source red,
// green, blue, alpha; 4-7 the blend graph's; 8-15 only the general shader).
int Graphics_D3D11_Filter_RgbaMix(FilterPassInfo* info, int r, int g, int b, int a, int premultiplied);
int Graphics_D3D9_Filter_RgbaMix(FilterPassInfo* info, int r, int g, int b, int a, int premultiplied);
// Ambient occlusion (Direct3D 11 only): pass 0 occlusion, 1 its blur, 2
// the mix with the colour graph.
int Graphics_D3D11_Filter_Ssao(FilterPassInfo* info, int depthGraph, float p1, float p2, float p3, float p4,
                               std::uint32_t color, float ratio, int colorGraph);

// The Gaussian's shader variant for a width (0, 1, 2), or -1.
int Graphics_Filter_GaussVariant(int width);
// The Gaussian's sixteen tap distances in texels: 0, then 2j - 0.5, each
// bilinear read landing between two texels.
void Graphics_Filter_GaussTapOffsets(float out[16]);
// The eight coordinate pairs of each of the four resampling corners in strip
// order ((0, 0), (1, 0), (0, 1), (1, 1) of the texture), as u, v pairs:
// out[corner * 16 + pair * 2]. `lanczos` picks the Lanczos-3 layout.
void Graphics_Filter_ResampleCoords(int lanczos, int textureWidth, int textureHeight, float out[64]);

// The YUV conversion's shader entry and its four constant registers: c[0..3]
// the chroma graph's scale against the luma graph's and the half widths
// that find the alpha half of a side-by-side frame, c[4..6] the sample lanes
// (0 red to 3 alpha, plus one half) that hold luma, U and V, c[8..13] the
// factors of the frame's range (YuvFactors: luma offset, luma, red from V,
// green from U, green from V, blue from U). 0, or -1 when a graph's size
// cannot be read.
int Graphics_Filter_YuvConstants(const FilterPassInfo* info, int uvGraph, float c[16], int* registers, int* entry);

// Which shader a channel mix uses and on which graphs.
struct RgbaMixChoice {
  int group = 0;       // kFsRgbaMixBase, kFsRgbaMixNamed or kFsRgbaMixBank
  int index = 0;       // within the group
  int swapped = 0;     // source and blend graph exchanged for the draw
  int select[4] = {};  // selectors after the adjustments
  char name[40] = {};  // archive file (general and named variants)
};
RgbaMixChoice Graphics_Filter_ChooseRgbaMix(int r, int g, int b, int a, int premultiplied);
// The shader handle of a channel-mix choice, made on first use (from the
// API's bank entry `bankCode` for the bank group, else by name through
// `create`) and cached with its lost flag; -1 (logged) when it cannot be made.
int Graphics_Filter_RgbaMixShader(const RgbaMixChoice& choice, const ShaderCodeEntry& bankCode,
                                  int (*create)(const char* name, int kind));

// The ambient-occlusion sample kernel: 64 vectors (x, y, z, 1) in the +z
// half space, vector i of length 0.1 + 0.9 (i / 64)^2; 256 floats.
const float* Graphics_Filter_SsaoKernel();

// 0xAARRGGBB as red, green, blue, alpha in 0..1.
void Graphics_Filter_UnpackColor(std::uint32_t argb, float out[4]);

// The size of the pass source's texture; false when it cannot be read or
// is empty.
bool Graphics_Filter_SourceTextureSize(const FilterPassInfo* info, int* width, int* height);
// Exchanges the pass source and the blend graph (a channel mix that reads
// its sides the other way round).
void Graphics_Filter_SwapSides(FilterPassInfo* info);
// The down-scale pass of a factor (2, 4 or 8): its taps in texture
// coordinates of the pass source, `perRegister` (1 or 2) to a four-float
// register as x, y pairs, and its shader entry. The register count, or -1
// for another factor or an unreadable source.
int Graphics_Filter_DownScaleConstants(const FilterPassInfo* info, int factor, int perRegister, float c[64],
                                       int* entry);

// The pixel-shader constants of the colour filters, the same on both back
// ends. Each fills `c` and returns how many four-float registers it holds;
// the luma weights are those of Rec. 601 (0.299, 0.587, 0.114).
// Mono: the weights, then the colour offsets of the chroma pair (cb, cr).
int Graphics_Filter_MonoConstants(float cb, float cr, float c[8]);
// Bright clip: the clip level in all four, the weights, the fill colour
// (zeros without fill).
int Graphics_Filter_BrightClipConstants(float clip, int fill, const float* color, float c[12]);
// The bright-clip shader variant: fill, the compare kind (5 clips above)
// and the premultiplied form.
int Graphics_Filter_BrightClipVariant(int compare, int fill, int premultiplied);
// Brightness scale: low / 255 and 255 / (high - low) (255 when they match).
int Graphics_Filter_BrightnessScaleConstants(int low, int high, float c[4]);
// HSB: hue, saturation (a raise times five), brightness, then halves and ones.
int Graphics_Filter_HsbConstants(float hue, float saturation, float brightness, float c[12]);
// Level: low, 1 / (high - low) (0 when they match), the output range;
// then the input range's low end and width and the output range's, in
// whole levels.
int Graphics_Filter_LevelConstants(float low, float high, float outLow, float outHigh, float c[8]);
// Two colours: the weights with threshold / 255, the low and the high colour.
int Graphics_Filter_TwoColorConstants(float threshold, const float* low, const float* high, float c[12]);
// Gradient map: the weights, then the gradient graph's width and its
// texture's width.
int Graphics_Filter_GradientMapConstants(int gradient, float c[8]);
// Replacement: the colour to replace and its replacement (0xAARRGGBB each).
int Graphics_Filter_ReplacementConstants(std::uint32_t target, std::uint32_t replacement, float c[8]);
// The down-scale taps of a factor (2, 4 or 8) in source texels, as x, y
// pairs into `out` (room for 16 pairs); their count, or 0 for another factor.
int Graphics_Filter_DownScaleTaps(int factor, float* out);

// ---- Seams -----------------------------------------------------------------------------------------

// Operations owned elsewhere; each default keeps the smallest behaviour.
struct DeviceFilterSeamsRecord {
  // The device object behind a Direct3D 11 pixel-shader handle (default:
  // the pointer at the start of the handle's back-end data).
  standin::ID3D11PixelShader* (*d3d11PixelShader)(int handle) = nullptr;
  // The device object behind a Direct3D 9 pixel-shader handle (default: the
  // same convention).
  standin::IDirect3DPixelShader9* (*d3d9PixelShader)(int handle) = nullptr;
  // Direct3D 9: draws the texels (u0, v0)-(u1, v1) of one piece's texture
  // (texel units; equal coordinates read one texel's centre) over the
  // rectangle (x0, y0)-(x1, y1) of the bound render target, already moved
  // by the half pixel (the gathering of a source); null refuses, and the
  // pass fails.
  int (*d3d9DrawGraphPiece)(int graph, int piece, float u0, float v0, float u1, float v1, float x0, float y0,
                            float x1, float y1) = nullptr;
  // Direct3D 9: opens the scene when none is open (default: BeginScene
  // through the state cache's flag).
  int (*d3d9BeginScene)() = nullptr;
  // Direct3D 9: copies a drawable graph's render surface into its texture
  // (default: nothing, the surface is the texture's own level 0).
  int (*d3d9CopyRenderSurfaceToTexture)(int graph) = nullptr;
};
inline DeviceFilterSeamsRecord DeviceFilterSeams{};

// The run in progress: its own source and destination, kept from Begin for
// the pass preparations (the front end's record holds the pass's own).
struct DeviceFilterRunRecord {
  std::int32_t source = -1, dest = -1;
};
inline DeviceFilterRunRecord DeviceFilterRun{};

// What the frame did, for tests: the pass source and target chosen by each
// preparation, and work textures made.
struct DeviceFilterTraceRecord {
  std::int32_t workTexturesMade = 0;
  std::int32_t shadersMade = 0;
  std::int32_t draws = 0;
  // The last run's passes as prepared (up to eight) and whether Finish
  // copied its result.
  std::int32_t passes = 0;
  std::int32_t passSource[8]{}, passDest[8]{};
  std::int32_t finishCopies = 0;
};
inline DeviceFilterTraceRecord DeviceFilterTrace{};

// The caches, the saved settings, the run, the seams and the trace back to program
// start (tests); deletes nothing.
void Graphics_DeviceFilter_ResetForTests();

}  // namespace GameLib
