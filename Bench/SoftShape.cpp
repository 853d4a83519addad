// Software shapes beside pixman on the same pixels: the filled box in copy
// mode beside pixman_fill (32-bit and 16-bit, a full 640 x 480 screen and a
// 32 x 32 box), the filled box in alpha mode beside pixman's OVER of a
// half-transparent solid colour, and the tinted box, the filled circle,
// filled oval and a list of lines on their own.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <vector>

#include "DxMemImg.h"
#include "DxMemImgShape.h"

namespace {

using namespace GameLib;

constexpr std::int32_t kWidth = 640;
constexpr std::int32_t kHeight = 480;

// A plain image of the given format with the whole image as the draw area.
struct Screen {
  MEMIMG image{};
  // The reset comes before the settings so that nothing left by an earlier benchmark survives.
  // These settings are made without naming an image, so they are shared state: a benchmark that
  // wants a tint or a blend mode must set it after its Screen is built, or the constructor would
  // undo it. Nothing is restored at the end, as the next Screen starts over.
  explicit Screen(std::int32_t format) {
    MemImg_BuildTables();
    MemImg_ResetRenderState();
    MemImg_Setup(&image, kWidth, kHeight, -1, 0, format, 0, 0, 0, nullptr);
    const MemImgRect area{0, 0, kWidth, kHeight};
    MemImg_SetDrawArea(&area);
    MemImg_SetDrawBright(MEMIMG_NO_TINT);
    MemImg_SetBlendMode(MEMIMG_BLEND_COPY, 255);
  }
  ~Screen() { MemImg_Release(&image); }
  // pixman_fill takes a 32-bit pointer at every depth, so the 16-bit screens go through this cast
  // too.
  std::uint32_t* words() { return reinterpret_cast<std::uint32_t*>(image.pixels); }
  // The pitch is in bytes and pixman_fill counts its stride in 32-bit words whatever the depth: a
  // pitch of 1280 bytes gives 320.
  int strideWords() const { return image.shared->pitch / 4; }
};

// range(0): box side (0 = the whole screen).
MemImgRect BoxOf(const benchmark::State& state) {
  const auto side = static_cast<std::int32_t>(state.range(0));
  // Right and bottom are exclusive, so side 32 gives 100 to 132 and covers 32 x 32 pixels.
  return side == 0 ? MemImgRect{0, 0, kWidth, kHeight} : MemImgRect{100, 100, 100 + side, 100 + side};
}

// Call this after the timing loop, when the iteration count is final. A 32 x 32 box counts 1024
// items an iteration, the whole screen 307200.
void SetPixels(benchmark::State& state, const MemImgRect& box) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(box.right - box.left) *
                          (box.bottom - box.top));
}

void BM_FillBox32(benchmark::State& state) {
  Screen screen(MEMIMG_FORMAT_XRGB8888);
  const MemImgRect box = BoxOf(state);
  for (auto _ : state) {
    MemImg_FillBox(&screen.image, &box, 0x00336699);
    // Makes the compiler treat the pixels as read, so that the stores cannot be dropped or moved
    // out of the loop.
    benchmark::ClobberMemory();
  }
  SetPixels(state, box);
}

void BM_PixmanFill32(benchmark::State& state) {
  Screen screen(MEMIMG_FORMAT_XRGB8888);
  const MemImgRect box = BoxOf(state);
  for (auto _ : state) {
    pixman_fill(screen.words(), screen.strideWords(), 32, box.left, box.top, box.right - box.left,
                box.bottom - box.top, 0x00336699);
    benchmark::ClobberMemory();
  }
  SetPixels(state, box);
}

void BM_FillBox16(benchmark::State& state) {
  Screen screen(MEMIMG_FORMAT_RGB565);
  const MemImgRect box = BoxOf(state);
  for (auto _ : state) {
    MemImg_FillBox(&screen.image, &box, 0x3333);
    benchmark::ClobberMemory();
  }
  SetPixels(state, box);
}

void BM_PixmanFill16(benchmark::State& state) {
  Screen screen(MEMIMG_FORMAT_RGB565);
  const MemImgRect box = BoxOf(state);
  for (auto _ : state) {
    // At a depth of 16 the position and size are still in pixels; only the stride is in words.
    pixman_fill(screen.words(), screen.strideWords(), 16, box.left, box.top, box.right - box.left,
                box.bottom - box.top, 0x3333);
    benchmark::ClobberMemory();
  }
  SetPixels(state, box);
}

// A tinted box: the tint is worked into the colour once a call, so a box
// of one pixel shows that call's cost.
void BM_FillBox32Tinted(benchmark::State& state) {
  Screen screen(MEMIMG_FORMAT_XRGB8888);
  // Set after the Screen, whose constructor turns the tint off.
  MemImg_SetDrawBright(0x00D7FF64);
  // The side is taken as it is, without BoxOf's meaning for 0, because these runs go down to a
  // single pixel.
  const auto side = static_cast<std::int32_t>(state.range(0));
  const MemImgRect box{100, 100, 100 + side, 100 + side};
  for (auto _ : state) {
    MemImg_FillBox(&screen.image, &box, 0x00336699);
    benchmark::ClobberMemory();
  }
  SetPixels(state, box);
}

void BM_FillBox16Tinted(benchmark::State& state) {
  Screen screen(MEMIMG_FORMAT_RGB565);
  MemImg_SetDrawBright(0x00D7FF64);
  const auto side = static_cast<std::int32_t>(state.range(0));
  const MemImgRect box{100, 100, 100 + side, 100 + side};
  for (auto _ : state) {
    MemImg_FillBox(&screen.image, &box, 0x3333);
    benchmark::ClobberMemory();
  }
  SetPixels(state, box);
}

void BM_FillBox32Alpha(benchmark::State& state) {
  Screen screen(MEMIMG_FORMAT_XRGB8888);
  // Replaces the copy mode that the Screen's constructor has just set.
  MemImg_SetBlendMode(MEMIMG_BLEND_ALPHA, 128);
  const MemImgRect box = BoxOf(state);
  for (auto _ : state) {
    MemImg_FillBox(&screen.image, &box, 0x00336699);
    benchmark::ClobberMemory();
  }
  SetPixels(state, box);
}

void BM_PixmanOverSolid32(benchmark::State& state) {
  Screen screen(MEMIMG_FORMAT_XRGB8888);
  const MemImgRect box = BoxOf(state);
  // Here pixman wants the stride in bytes, so the pitch goes in undivided. The image only borrows
  // the screen's pixels, which must outlive it.
  pixman_image_t* dest = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, screen.words(),
                                                  screen.image.shared->pitch);
  // Premultiplied half-transparent colour.
  const pixman_color_t colour{0x3333 / 2, 0x6666 / 2, 0x9999 / 2, 0x8080};
  // Channels are 16 bits wide: 0x33 widens to 0x3333 and is halved to 0x1999, and alpha 128 widens
  // to 0x8080, the same strength as the parameter in BM_FillBox32Alpha.
  pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, solid, nullptr, dest, 0, 0, 0, 0, box.left, box.top,
                             box.right - box.left, box.bottom - box.top);
    benchmark::ClobberMemory();
  }
  // Both references are dropped before the Screen's destructor releases the pixels.
  pixman_image_unref(solid);
  pixman_image_unref(dest);
  SetPixels(state, box);
}

// No item count is set here or for the oval, so these two report time alone.
void BM_FilledCircle32(benchmark::State& state) {
  Screen screen(MEMIMG_FORMAT_XRGB8888);
  for (auto _ : state) {
    MemImg_DrawCircle(&screen.image, 320, 240, 200, 0x00336699, 1, 0, 0);
    benchmark::ClobberMemory();
  }
}

void BM_FilledOval32(benchmark::State& state) {
  Screen screen(MEMIMG_FORMAT_XRGB8888);
  for (auto _ : state) {
    MemImg_DrawOval(&screen.image, 320, 240, 300, 150, 0x00336699, 1, 0, 0);
    benchmark::ClobberMemory();
  }
}

void BM_LineList32(benchmark::State& state) {
  Screen screen(MEMIMG_FORMAT_XRGB8888);
  std::vector<MemImgLine> lines;
  for (std::int32_t i = 0; i < 64; ++i) {
    lines.push_back(MemImgLine{-20, i * 8, kWidth + 20, kHeight - i * 8, 0x00336699, 255});
  }
  for (auto _ : state) {
    MemImg_DrawLineList(&screen.image, lines.data(), static_cast<std::int32_t>(lines.size()));
    benchmark::ClobberMemory();
  }
  // The items here are lines, 64 an iteration, not pixels, so this rate does not compare with
  // those of the boxes.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}

}  // namespace

BENCHMARK(BM_FillBox32)->Arg(0)->Arg(32);
BENCHMARK(BM_PixmanFill32)->Arg(0)->Arg(32);
BENCHMARK(BM_FillBox16)->Arg(0)->Arg(32);
BENCHMARK(BM_PixmanFill16)->Arg(0)->Arg(32);
// Side 1 leaves almost nothing to fill, so its time is mostly the fixed cost of a call; side 32
// shows that cost spread over 1024 pixels.
BENCHMARK(BM_FillBox32Tinted)->Arg(1)->Arg(32);
BENCHMARK(BM_FillBox16Tinted)->Arg(1)->Arg(32);
BENCHMARK(BM_FillBox32Alpha)->Arg(0)->Arg(32);
BENCHMARK(BM_PixmanOverSolid32)->Arg(0)->Arg(32);
BENCHMARK(BM_FilledCircle32);
BENCHMARK(BM_FilledOval32);
BENCHMARK(BM_LineList32);
