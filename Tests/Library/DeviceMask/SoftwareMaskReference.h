// What the software renderer shows for a masked draw: the graphics started
// on a 640 x 480, 32-bit software screen, the screen filled with a
// background, the mask screen set up with a pattern, then boxes filled
// under the mask. The device tests compare their read-back with it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DxGraphics.h"
#include "DxMask.h"
#include "Support/SoftRenderImages.h"

namespace devicemasktest {

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 480;
inline constexpr std::uint32_t kBackground = 0x203040;

// A mask value per pixel.
using MaskPattern = std::uint8_t (*)(int x, int y);

inline std::uint8_t OpenMask(int, int) { return 0; }
inline std::uint8_t ClosedMask(int, int) { return 0xFF; }
inline std::uint8_t CheckerMask(int x, int y) { return ((x / 4 + y / 4) % 2) != 0 ? 0xFF : 0; }
// Values other than 0 and 0xFF count as closed too.
inline std::uint8_t StripeMask(int x, int) { return static_cast<std::uint8_t>(x % 3 == 0 ? 0 : x % 3 * 40); }

struct Box {
  int x1, y1, x2, y2;
  std::uint32_t color;  // 0x00RRGGBB
};

// Writes the pattern (or its opposite: 0 where it is not 0 and 0xFF where
// it is) into the front end's mask buffer.
inline void FillMaskBuffer(MaskPattern pattern, bool opposite) {
  GameLib::MaskScreenStateRecord& m = GameLib::MaskScreenState;
  for (int y = 0; y < m.height; ++y) {
    for (int x = 0; x < m.width; ++x) {
      const std::uint8_t v = pattern(x, y);
      m.buffer[static_cast<std::ptrdiff_t>(y) * m.pitch + x] = opposite ? (v != 0 ? 0 : 0xFF) : v;
    }
  }
}

// The screen's colours (0xRRGGBB) after the masked boxes; empty when the
// software graphics cannot start. Leaves the graphics reset.
inline std::vector<std::uint32_t> SoftwareMaskedBoxes(MaskPattern pattern, bool opposite,
                                                      const std::vector<Box>& boxes) {
  using namespace GameLib;
  Graphics_ResetForTests();
  ScreenModeSettings.screenWidth = kWidth;
  ScreenModeSettings.screenHeight = kHeight;
  ScreenModeSettings.colorBits = 32;
  std::vector<std::uint32_t> out;
  if (Graphics_Startup() == 0 && IsHardwareRendering() == 0) {
    DrawRect(0, 0, kWidth, kHeight, static_cast<int>(kBackground), 1);
    if (SetupMaskScreen() == 0) {
      FillMaskBuffer(pattern, opposite);
      for (const Box& b : boxes) DrawRect(b.x1, b.y1, b.x2, b.y2, static_cast<int>(b.color), 1);
      out = testsupport::ReadSoftPixels(SoftwareDrawTargets.screen);
      for (std::uint32_t& c : out) c &= 0xFFFFFF;
    }
  }
  Graphics_ResetForTests();
  return out;
}

// The boxes every masked-draw case draws: overlapping, one reaching past
// the screen's edge.
inline std::vector<Box> CaseBoxes() {
  return {{10, 12, 90, 70, 0xC08010}, {50, 40, 130, 101, 0x10E0A0}, {600, 450, 700, 520, 0x405060}};
}

// The first differing pixels of two screens.
inline ::testing::AssertionResult SameScreens(const std::vector<std::uint32_t>& device,
                                              const std::vector<std::uint32_t>& software) {
  if (device.size() != software.size()) {
    return ::testing::AssertionFailure() << "sizes " << device.size() << " and " << software.size();
  }
  int shown = 0;
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  for (std::size_t i = 0; i < device.size(); ++i) {
    if (device[i] == software[i]) continue;
    if (shown++ < 8) {
      failure << " (" << i % kWidth << "," << i / kWidth << ") device " << std::hex << device[i] << " software "
              << software[i] << std::dec;
    }
  }
  if (shown == 0) return ::testing::AssertionSuccess();
  return failure << " ... " << shown << " pixels differ";
}

}  // namespace devicemasktest
