// The screen and drawable graphs saved to every file type and read back
// through every read-back call, on the software renderer and both Direct3D
// record devices.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core/PathResolver.h"
#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "Library/Graphics/ColourCheck.h"
#include "Library/Graphics/ImageLoadTestUtil.h"
#include "Library/Window/EachRendererFixture.h"
#include "Support/GameFolderFixture.h"

namespace screen_save_agreement {
namespace {

using namespace GameLib;
using Bytes = std::vector<std::uint8_t>;

using windowtest::Hex;
using windowtest::WithinALevel;

Bytes ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t U32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                    static_cast<std::uint32_t>(b[at + 3]) << 24);
}

constexpr int kSide = 16;
// A blue square with an orange graph of alpha 0x40 blended over its
// middle: 4020BF, where the devices' alpha blend leaves 0xCF in the
// target's alpha.
constexpr std::uint32_t kBlended = 0x4020BF;

class ScreenSaveAgreementTest : public windowtest::EachRendererFixture {
 protected:
  testsupport::GameFolderFixture folder_;
  std::string Target(const std::string& name) { return standin::core::WideToUtf8(folder_.WindowsPath(name)); }
  Bytes Saved(const std::string& name) { return ReadHostFile(folder_.Path(name)); }

  // Draws the blue square and the blended graph into the current target.
  static void DrawScene() {
    std::vector<std::uint32_t> pixels(64, 0x40FF8000u);
    const BASEIMAGE image = windowtest::ImageOver(pixels.data(), 8, 8, true);
    const int graph = CreateGraphFromBaseImage(&image);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
    ASSERT_EQ(DrawRect(0, 0, kSide, kSide, static_cast<int>(MakeScreenColor(0, 0, 0xFF)), 1), 0);
    ASSERT_EQ(SetBlendModeAndParam(1, 255), 0);
    ASSERT_EQ(DrawGraphAt(4, 4, graph, 1), 0);
    ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
    ASSERT_EQ(DeleteGraphHandle(graph), 0);
  }

  // Checks a pixel read back from (5, 5): the blended colour, at full
  // alpha unless the source keeps an alpha of its own, where it is the
  // devices' 0xCF.
  static void ExpectBlended(std::uint32_t got, bool alpha, const std::string& what) {
    EXPECT_TRUE(WithinALevel(got & 0xFFFFFF, kBlended)) << what << ": " << Hex(got);
    EXPECT_EQ(got >> 24, alpha ? 0xCFu : 0xFFu) << what << ": " << Hex(got);
  }
};

// The screen, and graphs with and without an alpha channel, saved to every
// file type and read back by every call: a source without alpha gives a
// file without alpha and pixels of full alpha on every renderer (the
// Direct3D 11 screen is a texture with an alpha byte, which a blend
// writes, and so are the textures of images without alpha); one with
// alpha keeps it, in the files that hold alpha (PNG and DDS).
TEST_P(ScreenSaveAgreementTest, EverySaveAndReadBackKeepsAlphaOnlyWhereTheSourceHasIt) {
  struct Source {
    const char* name;
    int kind;  // -1 the screen, 0 and 1 a drawable graph without and with alpha, 2 and 3 an image's
  };
  const Source sources[] = {{"screen", -1}, {"graph", 0}, {"alpha graph", 1}, {"image", 2}, {"alpha image", 3}};
  for (const Source& source : sources) {
    if (source.kind == 1 && OnSoftware()) continue;  // no drawable graphs with alpha there
    const bool alpha = source.kind == 1 || source.kind == 3;
    const bool drawn = source.kind < 2;  // the scene drawn into the screen or the graph
    int graph = -1;
    if (source.kind == 0 || source.kind == 1) {
      graph = CreateDrawableGraph(kSide, kSide, source.kind);
      ASSERT_GT(graph, 0);
      ASSERT_EQ(SelectDrawTarget(graph), 0);
    } else if (source.kind >= 2) {
      // The scene's colours as an image of its own.
      std::vector<std::uint32_t> pixels(kSide * kSide, 0xCF000000u | kBlended);
      const BASEIMAGE image = windowtest::ImageOver(pixels.data(), kSide, kSide, alpha);
      graph = CreateGraphFromBaseImage(&image);
      ASSERT_GT(graph, 0);
    }
    if (drawn) ASSERT_NO_FATAL_FAILURE(DrawScene());
    const std::string what = source.name;

    // Saved as the draw target and as a graph, in each file type.
    struct Save {
      const char* file;
      int type;
      BaseImageLoader loader;
      bool holdsAlpha;
    };
    const Save saves[] = {{"s.png", DX_IMAGESAVETYPE_PNG, BaseImage_LoadPng, true},
                          {"s.bmp", DX_IMAGESAVETYPE_BMP, BaseImage_LoadBmp, false},
                          {"s.jpg", DX_IMAGESAVETYPE_JPEG, BaseImage_LoadJpeg, false},
                          {"s.dds", DX_IMAGESAVETYPE_DDS, BaseImage_LoadDds, true}};
    for (const Save& save : saves) {
      for (const bool asGraph : {false, true}) {
        if (asGraph ? graph < 0 : !drawn) continue;
        const std::string how = what + (asGraph ? " saved as a graph to " : " saved as the target to ") + save.file;
        ASSERT_EQ(asGraph ? SaveGraphToFile(graph, 0, 0, kSide, kSide, Target(save.file).c_str(), save.type, 100, 1, 6)
                          : SaveDrawScreenToFile(0, 0, kSide, kSide, Target(save.file).c_str(), save.type, 100, 1, 6),
                  0)
            << how;
        const Bytes bytes = Saved(save.file);
        imagetest::OwnedImage back;
        ASSERT_EQ(imagetest::RunLoader(save.loader, bytes, back), 0) << how;
        const bool kept = alpha && save.holdsAlpha;
        EXPECT_EQ(back.image.ColorData.AlphaWidth != 0, kept) << how;
        const std::uint32_t got = imagetest::ToArgb(back.image)[5 * kSide + 5];
        if (save.type == DX_IMAGESAVETYPE_JPEG) {
          EXPECT_EQ(got >> 24, 0xFFu) << how;  // its colours are near, not exact
          continue;
        }
        ExpectBlended(got, kept, how);
        if (save.type == DX_IMAGESAVETYPE_PNG) EXPECT_EQ(bytes[25], kept ? 6 : 2) << how << ": colour type";
        if (save.type == DX_IMAGESAVETYPE_DDS) {
          EXPECT_EQ(U32(bytes, 80), kept ? 0x41u : 0x40u) << how << ": pixel format flags";
          EXPECT_EQ(U32(bytes, 104) != 0, kept) << how << ": alpha mask";
        }
      }
    }
    if (!drawn) {
      ASSERT_EQ(DeleteGraphHandle(graph), 0);
      continue;
    }

    // Read back into an image with alpha, a pixel at a time, and copied
    // into a graph with alpha (on the devices) and one without.
    BASEIMAGE copy{};
    ASSERT_EQ(BaseImage_CreateARGB8(kSide, kSide, &copy), 0);
    ASSERT_EQ(CopyDrawTargetToBaseImage(0, 0, kSide, kSide, &copy, 0, 0), 0);
    ExpectBlended(BaseImage_GetPixelARGB(&copy, 5, 5), alpha, what + " copied to an image");
    BaseImage_Free(&copy);
    ExpectBlended(static_cast<std::uint32_t>(GetDrawTargetPixel(5, 5)), false, what + " read a pixel at a time");
    for (const int withAlpha : {0, 1}) {
      if (withAlpha == 1 && OnSoftware()) continue;
      const int into = CreateDrawableGraph(kSide, kSide, withAlpha);
      ASSERT_GT(into, 0);
      ASSERT_EQ(CaptureDrawTargetToGraph(0, 0, kSide, kSide, into), 0);
      BASEIMAGE locked{};
      ASSERT_EQ(Graphics_LockDrawTarget(standin::RECT{5, 5, 6, 6}, &locked, into, 0, 0, 1, 0), 0);
      const std::uint32_t got = BaseImage_GetPixelARGB(&locked, 0, 0);
      Graphics_UnlockDrawTarget();
      if (withAlpha == 1)
        ExpectBlended(got, alpha, what + " captured into a graph with alpha");
      else
        EXPECT_TRUE(WithinALevel(got & 0xFFFFFF, kBlended)) << what << " captured into a graph: " << Hex(got);
      ASSERT_EQ(DeleteGraphHandle(into), 0);
    }
    ASSERT_EQ(SelectDrawTarget(DX_SCREEN_BACK), 0);
    if (graph > 0) ASSERT_EQ(DeleteGraphHandle(graph), 0);
  }
}

// Rectangles of odd sizes away from the corner (the far corner's pixel,
// a row without its ends) of the screen and of an odd-sized graph, saved
// to each file type that keeps pixels exactly: every pixel is the one the
// rectangle covers, on every renderer.
TEST_P(ScreenSaveAgreementTest, RectanglesAwayFromTheCornerSaveTheirOwnPixels) {
  constexpr int w = 37, h = 23;
  std::vector<std::uint32_t> pixels(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels[y * w + x] = 0xFF000000u | (x * 7) << 16 | (y * 11) << 8 | ((x + y) * 5 & 0xFF);
  const BASEIMAGE image = windowtest::ImageOver(pixels.data(), w, h, false);
  const int graph = CreateGraphFromBaseImage(&image);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
  struct Save {
    const char* file;
    int type;
    BaseImageLoader loader;
  };
  const Save saves[] = {{"s.png", DX_IMAGESAVETYPE_PNG, BaseImage_LoadPng},
                        {"s.bmp", DX_IMAGESAVETYPE_BMP, BaseImage_LoadBmp},
                        {"s.dds", DX_IMAGESAVETYPE_DDS, BaseImage_LoadDds}};
  const int rects[][4] = {{3, 2, 20, 13}, {0, 0, w, h}, {36, 22, 37, 23}, {1, 0, 36, 1}};
  for (const auto& r : rects) {
    for (const Save& save : saves) {
      for (const bool asGraph : {false, true}) {
        const std::string how = std::string(asGraph ? "graph " : "screen ") + save.file + " " + std::to_string(r[0]) +
                                "," + std::to_string(r[1]) + "," + std::to_string(r[2]) + "," + std::to_string(r[3]);
        ASSERT_EQ(asGraph ? SaveGraphToFile(graph, r[0], r[1], r[2], r[3], Target(save.file).c_str(), save.type, 100, 1, 6)
                          : SaveDrawScreenToFile(r[0], r[1], r[2], r[3], Target(save.file).c_str(), save.type, 100, 1, 6),
                  0)
            << how;
        imagetest::OwnedImage back;
        ASSERT_EQ(imagetest::RunLoader(save.loader, Saved(save.file), back), 0) << how;
        ASSERT_EQ(back.image.Width, r[2] - r[0]) << how;
        ASSERT_EQ(back.image.Height, r[3] - r[1]) << how;
        const std::vector<std::uint32_t> got = imagetest::ToArgb(back.image);
        int wrong = 0;
        for (int y = 0; y < back.image.Height && wrong < 3; ++y)
          for (int x = 0; x < back.image.Width && wrong < 3; ++x) {
            const std::uint32_t want = pixels[(y + r[1]) * w + x + r[0]] & 0xFFFFFF;
            if ((got[y * back.image.Width + x] & 0xFFFFFF) != want) {
              ++wrong;
              ADD_FAILURE() << how << " at " << x << "," << y << ": " << Hex(got[y * back.image.Width + x]) << " want "
                            << Hex(want);
            }
          }
      }
    }
  }
  ASSERT_EQ(DeleteGraphHandle(graph), 0);
}

INSTANTIATE_TEST_SUITE_P(EachRenderer, ScreenSaveAgreementTest, ::testing::ValuesIn(windowtest::kEveryRenderer),
                         windowtest::RendererParamName);

}  // namespace
}  // namespace screen_save_agreement
