// The Direct3D 9 back end started on the record device, drawing untextured
// shapes additively: colour 1 adds one to the blue channel of a black back
// buffer per blend, so the read-back counts how often each pixel was drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DxGraphicsDispatch.h"
#include "DxMemImgShape.h"
#include "Library/D3D9Start/D3D9StartFixture.h"
#include "Support/SoftRenderImages.h"
#include "Windows/DxGraphicsD3D9Ops.h"

namespace d3d9opstest {

namespace rec = standin::d3d9record;

// Counts per pixel of a square of `size` pixels, one character each: '.'
// for 0, '1'-'9'.
struct CountMap {
  int size = 0;
  std::vector<int> counts;
  int At(int x, int y) const { return counts[static_cast<std::size_t>(y) * size + x]; }
  int Total() const {
    int n = 0;
    for (int c : counts) n += c;
    return n;
  }
  std::string Text() const {
    std::string out;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) out += At(x, y) == 0 ? '.' : static_cast<char>('0' + std::min(At(x, y), 9));
      out += '\n';
    }
    return out;
  }
};

class D3D9OpsFixture : public d3d9starttest::D3D9StartFixture {
 protected:
  static constexpr int kSize = 64;
  // The screen the device is started with.
  int screenWidth_ = 640, screenHeight_ = 480;

  void SetUp() override {
    using namespace GameLib;
    GraphicsDrawState = GraphicsDrawStateRecord{};
    D3D9StartFixture::SetUp();
    ScreenModeSettings.screenWidth = screenWidth_;
    ScreenModeSettings.screenHeight = screenHeight_;
    Graphics_D3D9_Ops_ResetForTests();
    ASSERT_EQ(Start(), 0);
    // The base shaders' tokens draw no pixels on the record device: the
    // stage programs draw instead.
    D3D9DrawSeams.untexturedPixelShader = nullptr;
    D3D9DrawSeams.texturedPixelShader = nullptr;
    Graphics_D3D9_ReapplyAllStates();
    GraphicsSystemFlags.vertexColorOrder = 1;
    // Shape colours are device colours (0x00RRGGBB).
    GraphicsSystemFlags.deviceInUse = 1;
    SetArea(standin::RECT{0, 0, kSize, kSize});
    SetCountingBlend();
    ClearScreen();
    rec::Clear();
  }
  void TearDown() override {
    using namespace GameLib;
    Graphics_D3D9_UnlockDrawTarget();
    Graphics_D3D9_Ops_ResetForTests();
    D3D9StartFixture::TearDown();
    GraphicsDrawState = GraphicsDrawStateRecord{};
  }

  static void SetArea(const standin::RECT& area) { GameLib::GraphicsDrawState.drawRegion = area; }
  // Add mode at full strength, no tint.
  static void SetCountingBlend() {
    using namespace GameLib;
    GraphicsDrawState.tint = 0xFFFFFF;
    GraphicsDrawState.blendMode = 2;
    GraphicsDrawState.blendParam = 255;
    GraphicsDrawState.dirty = 1;
    D3D9State.drawColor = Graphics_PackDrawColor(GraphicsDrawState.tint, 2, 255, 1);
  }
  static void ClearScreen(std::uint32_t colour = 0xFF000000u) {
    GameLib::D3D9Dev_Clear(0, nullptr, standin::D3DCLEAR_TARGET, colour, 1.0f, 0);
  }

  // How often each pixel of the top-left square of the back buffer was
  // drawn (after drawing the batch).
  CountMap DeviceCounts() const {
    GameLib::Graphics_D3D9_FlushVertices(0);
    const std::vector<std::uint32_t> px = rec::ReadPixels(GameLib::D3D9Device.backBuffer);
    CountMap map{kSize, std::vector<int>(kSize * kSize)};
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        map.counts[static_cast<std::size_t>(y) * kSize + x] =
            static_cast<int>(px[static_cast<std::size_t>(y) * screenWidth_ + x] & 0xFF);
    return map;
  }

  // The same for the software renderer drawing into an image of the square,
  // with the draw area in force. `draw` gets the image and the colour 1.
  static CountMap SoftwareCounts(const std::function<void(GameLib::MEMIMG*)>& draw) {
    using namespace GameLib;
    MemImg_BuildTables();
    MemImg_ResetRenderState();
    MemImg_ResetShapeState();
    MemImg_SetDrawBright(MEMIMG_NO_TINT);
    MemImg_SetBlendMode(MEMIMG_BLEND_ADD, 255);
    const MemImgRect area{GraphicsDrawState.drawRegion.left, GraphicsDrawState.drawRegion.top,
                          GraphicsDrawState.drawRegion.right, GraphicsDrawState.drawRegion.bottom};
    MemImg_SetDrawArea(&area);
    testsupport::SoftImage image(kSize, kSize, testsupport::SoftImageLayout{MEMIMG_FORMAT_XRGB8888, 0, 0, 0});
    MEMIMG* savedTarget = SoftwareDrawTargets.target;
    SoftwareDrawTargets.target = image.get();
    draw(image.get());
    SoftwareDrawTargets.target = savedTarget;
    CountMap map{kSize, std::vector<int>(kSize * kSize)};
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        map.counts[static_cast<std::size_t>(y) * kSize + x] =
            static_cast<int>(testsupport::ReadSoftPixel(*image, x, y) & 0xFF);
    MemImg_ResetRenderState();
    MemImg_ResetShapeState();
    return map;
  }
};

}  // namespace d3d9opstest
