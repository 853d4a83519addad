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

int Reached(const char* step) {
  ++FilterDeviceCalls.calls;
  FilterDeviceCalls.lastStep = step;
  return 0;
}

// The run whose steps are in progress; runs do not nest.
FilterPassInfo* CurrentRun = nullptr;

constexpr int kApiD3D9 = 1;
constexpr int kApiD3D11 = 2;

}  // namespace

int FilterDevice_Begin(FilterPassInfo* info, const FilterParams* params) {
  CurrentRun = info;
  return Graphics_HardwareFilter_Begin(info, params);
}

int FilterDevice_PassTarget(FilterPassInfo* info, int* passSource, int* passDest) {
  return Graphics_HardwareFilter_PreparePass(info, passSource, passDest);
}

int FilterDevice_EndState() {
  const int result = CurrentRun != nullptr ? Graphics_HardwareFilter_End(CurrentRun) : 0;
  return result;
}

int FilterDevice_Finish(FilterPassInfo* info, int source, int dest, int lastDest, int lastResult) {
  CurrentRun = nullptr;
  return Graphics_HardwareFilter_Finish(info, source, dest, lastDest, lastResult);
}

int FilterDevice_Mono(FilterPassInfo* info, float cb, float cr) {
  Reached("Mono");
  if (GraphicsApiSelector == kApiD3D11) return Graphics_D3D11_Filter_Mono(info, cb, cr);
  if (GraphicsApiSelector == kApiD3D9) return Graphics_D3D9_Filter_Mono(info, cb, cr);
  return 0;
}
int FilterDevice_Gauss(FilterPassInfo*, int, float, const float*) { return Reached("Gauss"); }
int FilterDevice_DownScale(FilterPassInfo*, int) { return Reached("DownScale"); }
int FilterDevice_BrightClip(FilterPassInfo*, int, float, int, const float*, int) { return Reached("BrightClip"); }
int FilterDevice_BrightnessScale(FilterPassInfo*, int, int, int) { return Reached("BrightnessScale"); }
int FilterDevice_Hsb(FilterPassInfo*, int, float, float, float, int) { return Reached("Hsb"); }
int FilterDevice_Invert(FilterPassInfo* info, int premultiplied) {
  Reached("Invert");
  if (GraphicsApiSelector == kApiD3D11) return Graphics_D3D11_Filter_Invert(info, premultiplied);
  if (GraphicsApiSelector == kApiD3D9) return Graphics_D3D9_Filter_Invert(info, premultiplied);
  return 0;
}
int FilterDevice_Level(FilterPassInfo*, float, float, float, float, float, int) { return Reached("Level"); }
int FilterDevice_TwoColor(FilterPassInfo*, float, const float*, const float*, int) { return Reached("TwoColor"); }
int FilterDevice_GradientMap(FilterPassInfo*, int, int, int) { return Reached("GradientMap"); }
int FilterDevice_Replacement(FilterPassInfo*, std::uint32_t, std::uint32_t, int) { return Reached("Replacement"); }
int FilterDevice_PremultipliedAlpha(FilterPassInfo*) { return Reached("PremultipliedAlpha"); }
int FilterDevice_InterpolatedAlpha(FilterPassInfo*) { return Reached("InterpolatedAlpha"); }
int FilterDevice_YuvToRgb(FilterPassInfo*, int) { return Reached("YuvToRgb"); }
int FilterDevice_Bicubic(FilterPassInfo*, int, int) { return Reached("Bicubic"); }
int FilterDevice_Lanczos3(FilterPassInfo*, int, int) { return Reached("Lanczos3"); }
int FilterDevice_SSAO(FilterPassInfo*, int, float, float, float, float, int, float, int) {
  // Direct3D 9 has no SSAO; it does nothing there either.
  return Reached("SSAO");
}
int FilterDevice_FloatColorScale(FilterPassInfo*, const float*) { return Reached("FloatColorScale"); }
int FilterDevice_Blend(FilterPassInfo*, int) { return Reached("Blend"); }
int FilterDevice_RGBAMix(FilterPassInfo*, int, int, int, int, int) { return Reached("RGBAMix"); }

}  // namespace GameLib
