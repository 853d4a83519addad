// The device side of the graph filters: the begin, pass, end and finishing
// steps of a filter run and the device form of every kind.
//
// The run steps go to the device filter frame, which picks the back end by
// the API in use. Kinds with a device body call it by API; the others only
// record that they were reached.
#include "DxGraphicsDispatch.h"
#include "DxGraphicsFilter.h"
#include "Windows/DxGraphicsDeviceFilter.h"

namespace GameLib {

namespace {

// Notes the step before any API is looked at, so the count rises and the name changes even when
// the caller then has no device body to run. The 0 it returns is not used by the kinds below; each
// picks its own result afterwards.
int Reached(const char* step) {
  ++FilterDeviceCalls.calls;
  FilterDeviceCalls.lastStep = step;
  return 0;
}

// The run whose steps are in progress; runs do not nest.
FilterPassInfo* CurrentRun = nullptr;

// The values GraphicsApiSelector is compared with. With any other value a kind makes its note,
// calls no device body and returns 0.
constexpr int kApiD3D9 = 1;
constexpr int kApiD3D11 = 2;

}  // namespace

int FilterDevice_Begin(FilterPassInfo* info, const FilterParams* params) {
  // Stored before the back end is called and whatever that call returns, because
  // FilterDevice_EndState takes no argument and can find the run only here. The pointer is
  // borrowed, so info must outlive the run until FilterDevice_Finish clears it. A second begin
  // before that would replace the first run.
  CurrentRun = info;
  return Graphics_HardwareFilter_Begin(info, params);
}

// Works from the info it is given and not from CurrentRun. Like the other run steps it makes no
// note in FilterDeviceCalls, which counts only the kinds.
int FilterDevice_PassTarget(FilterPassInfo* info, int* passSource, int* passDest) {
  return Graphics_HardwareFilter_PreparePass(info, passSource, passDest);
}

int FilterDevice_EndState() {
  // Outside a run the pointer is null, and the step gives 0 without reaching the back end. The
  // pointer stays set afterwards, so the step can be repeated within one run.
  const int result = CurrentRun != nullptr ? Graphics_HardwareFilter_End(CurrentRun) : 0;
  return result;
}

int FilterDevice_Finish(FilterPassInfo* info, int source, int dest, int lastDest, int lastResult) {
  // From here on FilterDevice_EndState does nothing until the next begin. The finishing call does
  // not need the pointer, as it gets info directly.
  CurrentRun = nullptr;
  return Graphics_HardwareFilter_Finish(info, source, dest, lastDest, lastResult);
}

// Each kind with device bodies: the one of the API in use, else only the
// note that it was reached.
#define FILTER_DEVICE_BY_API(name, d3d11Call, d3d9Call)   \
  Reached(name);                                          \
  if (GraphicsApiSelector == kApiD3D11) return d3d11Call; \
  if (GraphicsApiSelector == kApiD3D9) return d3d9Call;   \
  return 0

// The macro is the whole body, returns included, so nothing placed after it would run. With the
// selector at 2 the note is made and the Direct3D 11 result returned; at 1 the Direct3D 9 result;
// at 0 the final return gives 0. Only the chosen call's arguments are evaluated.
int FilterDevice_Mono(FilterPassInfo* info, float cb, float cr) {
  FILTER_DEVICE_BY_API("Mono", Graphics_D3D11_Filter_Mono(info, cb, cr), Graphics_D3D9_Filter_Mono(info, cb, cr));
}
// The unnamed float is accepted but goes to neither back end: both work from the width and the
// weights alone.
int FilterDevice_Gauss(FilterPassInfo* info, int width, float, const float* weights) {
  FILTER_DEVICE_BY_API("Gauss", Graphics_D3D11_Filter_Gauss(info, width, weights),
                       Graphics_D3D9_Filter_Gauss(info, width, weights));
}
int FilterDevice_DownScale(FilterPassInfo* info, int divisor) {
  FILTER_DEVICE_BY_API("DownScale", Graphics_D3D11_Filter_DownScale(info, divisor),
                       Graphics_D3D9_Filter_DownScale(info, divisor));
}
int FilterDevice_BrightClip(FilterPassInfo* info, int compare, float clip, int fill, const float* color,
                            int premultiplied) {
  FILTER_DEVICE_BY_API("BrightClip", Graphics_D3D11_Filter_BrightClip(info, compare, clip, fill, color, premultiplied),
                       Graphics_D3D9_Filter_BrightClip(info, compare, clip, fill, color, premultiplied));
}
int FilterDevice_BrightnessScale(FilterPassInfo* info, int lo, int hi, int premultiplied) {
  FILTER_DEVICE_BY_API("BrightnessScale", Graphics_D3D11_Filter_BrightnessScale(info, lo, hi, premultiplied),
                       Graphics_D3D9_Filter_BrightnessScale(info, lo, hi, premultiplied));
}
int FilterDevice_Hsb(FilterPassInfo* info, int hueKind, float hue, float saturation, float brightness,
                     int premultiplied) {
  FILTER_DEVICE_BY_API("Hsb", Graphics_D3D11_Filter_Hsb(info, hueKind, hue, saturation, brightness, premultiplied),
                       Graphics_D3D9_Filter_Hsb(info, hueKind, hue, saturation, brightness, premultiplied));
}
int FilterDevice_Invert(FilterPassInfo* info, int premultiplied) {
  FILTER_DEVICE_BY_API("Invert", Graphics_D3D11_Filter_Invert(info, premultiplied),
                       Graphics_D3D9_Filter_Invert(info, premultiplied));
}
// Five floats in a row, so a swapped pair would still compile. Both calls must keep the order
// input range, gamma, output range.
int FilterDevice_Level(FilterPassInfo* info, float lo, float hi, float gamma, float outLo, float outHi,
                       int premultiplied) {
  FILTER_DEVICE_BY_API("Level", Graphics_D3D11_Filter_Level(info, lo, hi, gamma, outLo, outHi, premultiplied),
                       Graphics_D3D9_Filter_Level(info, lo, hi, gamma, outLo, outHi, premultiplied));
}
int FilterDevice_TwoColor(FilterPassInfo* info, float threshold, const float* low, const float* high,
                          int premultiplied) {
  FILTER_DEVICE_BY_API("TwoColor", Graphics_D3D11_Filter_TwoColor(info, threshold, low, high, premultiplied),
                       Graphics_D3D9_Filter_TwoColor(info, threshold, low, high, premultiplied));
}
int FilterDevice_GradientMap(FilterPassInfo* info, int gradientGraph, int reverse, int premultiplied) {
  FILTER_DEVICE_BY_API("GradientMap", Graphics_D3D11_Filter_GradientMap(info, gradientGraph, reverse, premultiplied),
                       Graphics_D3D9_Filter_GradientMap(info, gradientGraph, reverse, premultiplied));
}
// The colour to look for comes before the one that takes its place; both have the same type, so
// the compiler cannot catch an exchange.
int FilterDevice_Replacement(FilterPassInfo* info, std::uint32_t target, std::uint32_t replacement, int premultiplied) {
  FILTER_DEVICE_BY_API("Replacement", Graphics_D3D11_Filter_Replacement(info, target, replacement, premultiplied),
                       Graphics_D3D9_Filter_Replacement(info, target, replacement, premultiplied));
}
int FilterDevice_PremultipliedAlpha(FilterPassInfo* info) {
  FILTER_DEVICE_BY_API("PremultipliedAlpha", Graphics_D3D11_Filter_PremultipliedAlpha(info),
                       Graphics_D3D9_Filter_PremultipliedAlpha(info));
}
int FilterDevice_InterpolatedAlpha(FilterPassInfo* info) {
  FILTER_DEVICE_BY_API("InterpolatedAlpha", Graphics_D3D11_Filter_InterpolatedAlpha(info),
                       Graphics_D3D9_Filter_InterpolatedAlpha(info));
}
int FilterDevice_YuvToRgb(FilterPassInfo* info, int uvGraph) {
  FILTER_DEVICE_BY_API("YuvToRgb", Graphics_D3D11_Filter_YuvToRgb(info, uvGraph),
                       Graphics_D3D9_Filter_YuvToRgb(info, uvGraph));
}
int FilterDevice_Bicubic(FilterPassInfo* info, int width, int height) {
  FILTER_DEVICE_BY_API("Bicubic", Graphics_D3D11_Filter_Bicubic(info, width, height),
                       Graphics_D3D9_Filter_Bicubic(info, width, height));
}
int FilterDevice_Lanczos3(FilterPassInfo* info, int width, int height) {
  FILTER_DEVICE_BY_API("Lanczos3", Graphics_D3D11_Filter_Lanczos3(info, width, height),
                       Graphics_D3D9_Filter_Lanczos3(info, width, height));
}
// The colour arrives as a signed int and is cast to the unsigned type with its bits kept, so -1
// becomes 0xFFFFFFFF.
int FilterDevice_SSAO(FilterPassInfo* info, int depthGraph, float p1, float p2, float p3, float p4, int color,
                      float ratio, int colorGraph) {
  // Direct3D 9 has no ambient occlusion: the destination stays as it was.
  FILTER_DEVICE_BY_API("SSAO",
                       Graphics_D3D11_Filter_Ssao(info, depthGraph, p1, p2, p3, p4, static_cast<std::uint32_t>(color),
                                                  ratio, colorGraph),
                       0);
}
int FilterDevice_FloatColorScale(FilterPassInfo* info, const float* values) {
  // Direct3D 9 has no float colour scale: the destination stays as it was.
  FILTER_DEVICE_BY_API("FloatColorScale", Graphics_D3D11_Filter_FloatColorScale(info, values), 0);
}
// The unnamed int has no effect here: the same call is made whatever its value.
int FilterDevice_Blend(FilterPassInfo* info, int) {
  FILTER_DEVICE_BY_API("Blend", Graphics_D3D11_Filter_Blend(info), Graphics_D3D9_Filter_Blend(info));
}

#undef FILTER_DEVICE_BY_API
// Written out by hand in the order the macro uses: note, Direct3D 11, Direct3D 9, then 0. The
// macro is already undefined at this point, so a change to its steps has to be repeated here.
int FilterDevice_RGBAMix(FilterPassInfo* info, int r, int g, int b, int a, int premultiplied) {
  Reached("RGBAMix");
  if (GraphicsApiSelector == kApiD3D11) return Graphics_D3D11_Filter_RgbaMix(info, r, g, b, a, premultiplied);
  if (GraphicsApiSelector == kApiD3D9) return Graphics_D3D9_Filter_RgbaMix(info, r, g, b, a, premultiplied);
  return 0;
}

}  // namespace GameLib
