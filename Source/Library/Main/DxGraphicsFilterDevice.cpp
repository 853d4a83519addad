// The device side of the graph filters: the begin, pass, end and finishing
// steps of a filter run and the device form of every kind.
//
// Minimal: the Direct3D back ends have no filter shaders yet, so whatever
// API is in use the steps keep to the rule of a run without a device (one
// pass, two for Gauss; the pass writes the operation's destination; nothing
// to finish), and the device forms of the kinds only record that they were
// reached. The back ends' filter work takes their place by the API in use.
#include "DxGraphicsFilter.h"

namespace GameLib {

namespace {

int Reached(const char* step) {
  ++FilterDeviceCalls.calls;
  FilterDeviceCalls.lastStep = step;
  return 0;
}

}  // namespace

int FilterDevice_Begin(FilterPassInfo* info, const FilterParams*) {
  const bool gauss = info->blendFlag == 0 && info->kind == static_cast<int>(GraphFilterType::Gauss);
  info->passCount = gauss ? 2 : 1;
  info->workGraph =
      gauss || info->sourceRect.left != info->destX || info->sourceRect.top != info->destY ? 1 : 0;
  return 0;
}

int FilterDevice_PassTarget(FilterPassInfo*, int*, int*) { return 0; }

int FilterDevice_EndState() { return 0; }

int FilterDevice_Finish(FilterPassInfo*, int, int, int, int) { return 0; }

int FilterDevice_Mono(FilterPassInfo*, float, float) { return Reached("Mono"); }
int FilterDevice_Gauss(FilterPassInfo*, int, float, const float*) { return Reached("Gauss"); }
int FilterDevice_DownScale(FilterPassInfo*, int) { return Reached("DownScale"); }
int FilterDevice_BrightClip(FilterPassInfo*, int, float, int, const float*, int) { return Reached("BrightClip"); }
int FilterDevice_BrightnessScale(FilterPassInfo*, int, int, int) { return Reached("BrightnessScale"); }
int FilterDevice_Hsb(FilterPassInfo*, int, float, float, float, int) { return Reached("Hsb"); }
int FilterDevice_Invert(FilterPassInfo*, int) { return Reached("Invert"); }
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
