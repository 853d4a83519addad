// A test run once on each renderer the program can start: the software
// renderer and both Direct3D record devices, each started on a fresh
// window layer the way the program starts it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Library/Window/WindowTestFixture.h"

namespace windowtest {

struct RendererParam {
  const char* name;    // as it stands in the test's name
  const char* device;  // STANDIN_GRAPHICS_DEVICE, or null for the software renderer
};

inline const RendererParam kEveryRenderer[] = {
    {"software", nullptr}, {"record_d3d11", "record-d3d11"}, {"record_d3d9", "record-d3d9"}};

// A 32-bit image record over `pixels` (w x h, rows packed), with or
// without alpha, for the image calls to read from or write into.
inline GameLib::BASEIMAGE ImageOver(std::uint32_t* pixels, int w, int h, bool alpha) {
  GameLib::BASEIMAGE image{};
  if (alpha)
    GameLib::ColorData_SetARGB8(&image.ColorData);
  else
    GameLib::ColorData_SetXRGB8(&image.ColorData);
  image.Width = w;
  image.Height = h;
  image.Pitch = w * 4;
  image.Pixels = pixels;
  return image;
}

inline std::string RendererParamName(const ::testing::TestParamInfo<RendererParam>& info) { return info.param.name; }

class EachRendererFixture : public WindowFixture, public ::testing::WithParamInterface<RendererParam> {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartGraphics(GetParam().device));
    ASSERT_EQ(GameLib::IsHardwareRendering() != 0, GetParam().device != nullptr);
  }
  void TearDown() override {
    EndGraphics();
    WindowFixture::TearDown();
  }
  static bool OnSoftware() { return GetParam().device == nullptr; }
};

// A test that compares renderers: `OnEveryRendererInTurn(run)` starts each
// renderer afresh in the order of kEveryRenderer, runs `run` on it and ends
// it again; a fatal failure stops the turn at once.
class EveryRendererInTurnFixture : public WindowFixture {
 protected:
  void OnEveryRendererInTurn(const std::function<void()>& run) {
    for (const RendererParam& renderer : kEveryRenderer) {
      SCOPED_TRACE(renderer.name);
      ResetAll();
      StartGraphics(renderer.device);
      if (!HasFatalFailure()) run();
      EndGraphics();
      if (HasFatalFailure()) return;
    }
  }
};

}  // namespace windowtest
