// The graph blends: every kind on one pair of pixels worked by hand, the
// edge cases of the ratio and of transparent pixels, the channel mixer, and
// the kinds pixman also has against pixman's PDF operators.
#include <pixman.h>

#include <algorithm>
#include <cstdlib>

#include "DxMemImg.h"
#include "DxMemImgBltVector.h"
#include "FilterFixture.h"
#include "Support/TestLcg.h"
#include "Support/VectorWidths.h"

namespace filtertest {
namespace {

using namespace GameLib;

constexpr int Kind(GraphBlendType type) { return static_cast<int>(type); }

class GraphBlendTest : public FilterTest {
 protected:
  // Blends `blend` into `source` (both w x height) and returns the result.
  // Bits 0, 1 and 2 of `wider` make the source, the blend and the
  // destination graph four pixels wider than the pass, which leaves room
  // between its rows.
  Pixels BlendRows(const Pixels& source, const Pixels& blend, int height, int kind, int ratio, int wider = 0,
                   int s0 = 0, int s1 = 0, int s2 = 0, int s3 = 0) {
    const int width = static_cast<int>(source.size()) / height;
    auto graph = [&](const Pixels& pixels, int which) {
      const int graphWidth = (wider >> which & 1) != 0 ? width + 4 : width;
      Pixels padded(static_cast<std::size_t>(graphWidth) * height, Argb(1, 1, 1, 1));
      for (int y = 0; y < height && !pixels.empty(); ++y) {
        std::copy_n(pixels.begin() + y * width, width, padded.begin() + y * graphWidth);
      }
      return MakeGraph(graphWidth, height, padded);
    };
    const int dest = graph({}, 2);
    EXPECT_EQ(ApplyGraphFilterCore(1, graph(source, 0), graph(blend, 1), dest, ratio, kind, 0, 0, width, height, 0, 0,
                                   0, 0, 0, 0, 0, 0, s0, s1, s2, s3),
              0);
    return Read(dest);
  }
  Pixels Blend(const Pixels& source, const Pixels& blend, int kind, int ratio, int s0 = 0, int s1 = 0, int s2 = 0,
               int s3 = 0) {
    return BlendRows(source, blend, 1, kind, ratio, 0, s0, s1, s2, s3);
  }
};

std::uint32_t Grey(int v, int a = 255) { return Argb(a, v, v, v); }

TEST_F(GraphBlendTest, EveryColourKindOnOnePair) {
  // Source 100, blend 200, both opaque, ratio 255: each channel is
  // (100 * 65536 + (F - 100) * 65280) >> 16 for the kind's F.
  struct Case {
    GraphBlendType kind;
    int f, out;
  };
  const Case cases[] = {
      {GraphBlendType::Normal, 200, 199},     {GraphBlendType::Multiple, 78, 78},
      {GraphBlendType::Difference, 0, 0},     {GraphBlendType::Add, 255, 254},
      {GraphBlendType::Screen, 222, 221},     {GraphBlendType::Overlay, 156, 155},
      {GraphBlendType::Dodge, 255, 254},      {GraphBlendType::Burn, 58, 58},
      {GraphBlendType::Darken, 100, 100},     {GraphBlendType::Lighten, 200, 199},
      {GraphBlendType::SoftLight, 140, 139},  {GraphBlendType::HardLight, 188, 187},
      {GraphBlendType::Exclusion, 143, 142},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Blend({Grey(100)}, {Grey(200)}, Kind(c.kind), 255), Pixels{Grey(c.out)})
        << static_cast<int>(c.kind) << " with F " << c.f;
  }
}

// Every straight and premultiplied kind with the vector loops on and off on
// random images of 1 to 3 rows of 1 to 40 pixels, at ratios at and beyond
// the ends of the range: the results must be the same to the bit. Rows of a
// multiple of four pixels follow each other without padding and go to the
// loops as one long row, unless some of the three graphs are wider than
// the pass.
TEST_F(GraphBlendTest, VectorLoopsMatchScalarOnRandomRows) {
  testsupport::TestLcg<testsupport::LcgOutput::Mix16> lcg{31};
  const int ratios[] = {0, 1, 128, 254, 255, 256, 300, -5};
  auto pixel = [&] {
    // Alpha 0 and 255 come often, as do black and white channels.
    std::uint32_t p = static_cast<std::uint32_t>(lcg.Next()) << 16 | static_cast<std::uint32_t>(lcg.Next());
    const int pick = lcg.Next() % 4;
    if (pick == 0) p &= 0x00FFFFFFu;
    if (pick == 1) p |= 0xFF000000u;
    if (pick == 2) p = (lcg.Next() % 2 == 0 ? 0xFFFFFFFFu : 0xFF000000u) ^ (p & 0x00010101u);
    return p;
  };
  for (int round = 0; round < 40; ++round) {
    // Even rounds: two or three rows of a multiple of four pixels, with
    // each layout of wider graphs in turn.
    const bool packed = round % 2 == 0;
    const auto next = [&](int below) { return static_cast<int>(lcg.Next() % below); };
    const int width = packed ? 4 * (1 + next(10)) : 1 + next(40);
    const int height = packed ? 2 + next(2) : 1 + next(3);
    const int wider = packed ? round / 2 % 8 : next(8);
    Pixels source(width * height), blend(width * height);
    for (int i = 0; i < width * height; ++i) source[i] = pixel(), blend[i] = pixel();
    const int ratio = round < 8 ? ratios[round] : static_cast<int>(lcg.Next() % 256);
    for (const int kind : {Kind(GraphBlendType::Normal), Kind(GraphBlendType::Add),
                           Kind(GraphBlendType::Normal) + kPremultipliedBlendOffset,
                           Kind(GraphBlendType::Add) + kPremultipliedBlendOffset}) {
      MemImg_SetVectorLoops(false);
      const Pixels scalar = BlendRows(source, blend, height, kind, ratio, wider);
      MemImg_SetVectorLoops(true);
      testsupport::ForEachVectorWidth([&](int) {
        EXPECT_EQ(BlendRows(source, blend, height, kind, ratio, wider), scalar)
            << "kind " << kind << " ratio " << ratio << " width " << width << " height " << height << " wider "
            << wider;
      });
    }
  }
}

// What a blend leaves in a graph's software image: its pixels, and the
// run table and premultiplied copy with their flags.
struct ImageState {
  Pixels pixels;
  std::vector<std::uint8_t> runTable, premultiplied;
  int runTableValid, premultipliedValid;
  bool operator==(const ImageState&) const = default;
};

// Blends into a separate graph, into the source or the blend graph at the
// same place (read and written in place), into positions that overlap what
// the pass reads (copied first), and into sub-graphs placed inside another
// graph or inside the source, with the vector loops on and off: every byte
// of the destination's image must agree. The sources also come with a part
// rewritten with other alpha, as the corner of a larger graph and as a
// sub-graph inside one.
TEST_F(GraphBlendTest, InPlacePassesMatchCopyingPasses) {
  // Rows of 37 pixels have room after them; rows of 36 follow each other,
  // and the blend loops may take them as one.
  for (const int kW : {37, 36}) {
    constexpr int kH = 9;
    enum Into { Separate, Source, Blend, SubOfOther, SubOfSource };
    enum From { Fresh, Stale, CornerOfLarger, SubGraph };
    struct Case {
      Into into;
      int left, top, right, bottom, destX, destY;
      From from = Fresh;
    };
    const Case cases[] = {
        {Separate, 0, 0, kW, kH, 0, 0},
        {Separate, 3, 2, 30, 8, 5, 1},
        {Source, 0, 0, kW, kH, 0, 0},
        {Blend, 0, 0, kW, kH, 0, 0},
        {Source, 4, 1, 20, 7, 4, 1},
        {Source, 0, 0, 30, kH, 3, 0},
        {Blend, 2, 2, kW, kH, 0, 1},
        {SubOfOther, 0, 0, kW, kH, 0, 0},
        {SubOfOther, 1, 1, 9, 4, 3, 1},
        {SubOfSource, 0, 0, kW, kH, 0, 0},
        {Separate, 0, 0, kW, kH, 0, 0, Stale},
        {Source, 0, 0, kW, kH, 0, 0, Stale},
        {Separate, 0, 0, kW, kH, 0, 0, CornerOfLarger},
        {Separate, 0, 0, kW, kH - 2, 0, 0, CornerOfLarger},
        {Separate, 0, 0, kW, kH, 0, 0, SubGraph},
    };
    auto state = [&](int graph) {
      const MEMIMG* soft = &GetGraphHandleData(graph)->softImage;
      const MEMIMG_SHARED* shared = soft->shared;
      const std::uint8_t* table = shared->runTable;
      const std::uint8_t* copy = MemImg_PremultipliedPixels(soft);
      // The codes of a valid table, up to the last row's end; the rest of the
      // buffer was never written.
      std::size_t tableBytes = 0;
      for (int rows = 0; table != nullptr && shared->runTableValid != 0 && rows < shared->height; ++tableBytes) {
        if (table[tableBytes] == MEMIMG_RUN_END) ++rows;
      }
      // The premultiplied pixels of a valid copy, without the rows' padding.
      std::vector<std::uint8_t> premultiplied;
      for (int y = 0; copy != nullptr && y < shared->height; ++y) {
        const std::uint8_t* row = copy + static_cast<std::ptrdiff_t>(y) * shared->pitch;
        premultiplied.insert(premultiplied.end(), row, row + shared->width * 4);
      }
      return ImageState{Read(graph), std::vector<std::uint8_t>(table, table + tableBytes), premultiplied,
                        shared->runTableValid, shared->premultipliedValid};
    };
    testsupport::TestLcg<testsupport::LcgOutput::Mix16> lcg{77};
    for (const Case& c : cases) {
      Pixels source(kW * kH), blend(kW * kH), dest(kW * kH);
      for (std::size_t i = 0; i < source.size(); ++i) {
        // Some opaque and some clear pixels, so that the run table has runs of all three classes.
        const std::uint32_t alpha = i % 7 == 0 ? 0xFF000000u : (i % 11 == 0 ? 0u : lcg.Next() << 24);
        source[i] = ((lcg.Next() << 16 | lcg.Next()) & 0x00FFFFFFu) | alpha;
        blend[i] = lcg.Next() << 16 | lcg.Next();
        dest[i] = lcg.Next() << 16 | lcg.Next();
      }
      const int ratio = static_cast<int>(lcg.Next() % 256);
      for (const int kind : {Kind(GraphBlendType::Normal), Kind(GraphBlendType::Add), Kind(GraphBlendType::Screen),
                             Kind(GraphBlendType::Normal) + kPremultipliedBlendOffset, Kind(GraphBlendType::RGBAMix)}) {
        auto run = [&](bool vector) {
          MemImg_SetVectorLoops(vector);
          int src = MakeGraph(kW, kH, source);
          const int bl = MakeGraph(kW, kH, blend);
          if (c.from == Stale) {
            // Alpha from the blend graph into a part of the source, in place.
            EXPECT_EQ(ApplyGraphFilterCore(1, src, bl, src, 255, Kind(GraphBlendType::RGBAMix), 2, 1, 30, 8, 0, 0, 0, 0,
                                           0, 0, 2, 1, 0, 1, 2, 7),
                      0);
          } else if (c.from != Fresh) {
            // The same pixels at the corner of a larger graph, or one pixel in
            // from it as a sub-graph.
            const int in = c.from == SubGraph ? 1 : 0;
            Pixels larger((kW + 2) * (kH + 2), Argb(255, 9, 9, 9));
            for (int y = 0; y < kH; ++y) {
              std::copy_n(source.begin() + y * kW, kW, larger.begin() + (y + in) * (kW + 2) + in);
            }
            src = MakeGraph(kW + 2, kH + 2, larger);
            if (c.from == SubGraph) src = CreateSubGraph(1, 1, kW, kH, src);
          }
          // The image that receives the pixels, and the graph they go to.
          const int image =
              c.into == Source || c.into == SubOfSource ? src : (c.into == Blend ? bl : MakeGraph(kW, kH, dest));
          const int out = c.into == SubOfOther || c.into == SubOfSource ? CreateSubGraph(5, 2, 20, 6, image) : image;
          EXPECT_EQ(ApplyGraphFilterCore(1, src, bl, out, ratio, kind, c.left, c.top, c.right, c.bottom, 0, 0, 0, 0, 0,
                                         0, c.destX, c.destY, 6, 1, 0, 3),
                    0);
          const ImageState result = state(image);
          MemImg_SetVectorLoops(true);
          return result;
        };
        const ImageState scalar = run(false);
        testsupport::ForEachVectorWidth([&](int) {
          EXPECT_EQ(run(true), scalar) << "width " << kW << " case " << (&c - cases) << " kind " << kind;
        });
      }
    }
  }
}

TEST_F(GraphBlendTest, AlphaChannelKinds) {
  // Source 100 at alpha 128, blend 200 opaque, ratio 255 (blend weight 255).
  const Pixels source = {Grey(100, 128)};
  const Pixels blend = {Grey(200)};
  // D = 128 + 255 * 256 = 65408: alpha 255, colour 13068800 / 65408.
  EXPECT_EQ(Blend(source, blend, Kind(GraphBlendType::Normal_AlphaCh), 255), Pixels{Grey(199)});
  // Alpha 255, colour (200 * 255 + 100 * 128) / 255.
  EXPECT_EQ(Blend(source, blend, Kind(GraphBlendType::Add_AlphaCh), 255), Pixels{Grey(250)});
  // Colour kept; alpha (128 * 65536 - 65280) >> 16.
  EXPECT_EQ(Blend(source, blend, Kind(GraphBlendType::Multiple_AOnly), 255), Pixels{Grey(100, 127)});
  // Two fully transparent pixels give transparent black.
  EXPECT_EQ(Blend({Argb(0, 9, 9, 9)}, {Argb(0, 7, 7, 7)}, Kind(GraphBlendType::Normal_AlphaCh), 255),
            Pixels{Argb(0, 0, 0, 0)});
  EXPECT_EQ(Blend({Argb(0, 9, 9, 9)}, {Argb(0, 7, 7, 7)}, Kind(GraphBlendType::Add_AlphaCh), 255),
            Pixels{Argb(0, 0, 0, 0)});
}

TEST_F(GraphBlendTest, RatioAndEdgeValues) {
  // Ratio 255 with an opaque blend pixel reaches 65280 / 65536 of the way.
  EXPECT_EQ(Blend({Grey(0)}, {Grey(255)}, Kind(GraphBlendType::Normal), 255), Pixels{Grey(254)});
  // Ratio 0 copies the source; so does a transparent blend pixel.
  EXPECT_EQ(Blend({Argb(200, 1, 2, 3)}, {Grey(255)}, Kind(GraphBlendType::Normal), 0), Pixels{Argb(200, 1, 2, 3)});
  EXPECT_EQ(Blend({Argb(200, 1, 2, 3)}, {Grey(255, 0)}, Kind(GraphBlendType::Normal), 255),
            Pixels{Argb(200, 1, 2, 3)});
  // A ratio beyond 255 is held at 255.
  EXPECT_EQ(Blend({Grey(0)}, {Grey(255)}, Kind(GraphBlendType::Normal), 1000), Pixels{Grey(254)});
  // Dodge with blend 255 aims at 255; Burn of 0 with 0 stays 0.
  EXPECT_EQ(Blend({Grey(10)}, {Grey(255)}, Kind(GraphBlendType::Dodge), 255), Pixels{Grey(254)});
  EXPECT_EQ(Blend({Grey(0)}, {Grey(0)}, Kind(GraphBlendType::Burn), 255), Pixels{Grey(0)});
}

TEST_F(GraphBlendTest, PremultipliedKindsWorkOnStraightValues) {
  // Blend 64 at alpha 128 is straight 127; weight 256 * 128:
  // (100 * 65536 + 27 * 32768) >> 16 = 113, premultiplied by 255.
  EXPECT_EQ(Blend({Grey(100)}, {Grey(64, 128)}, Kind(GraphBlendType::Normal) + kPremultipliedBlendOffset, 255),
            Pixels{Grey(113)});
  // Source 50 at alpha 128 (straight 99) toward white: 99 + 156 * 255 / 256
  // = 254, premultiplied by the source alpha 128 to 127.
  EXPECT_EQ(Blend({Grey(50, 128)}, {Grey(255)}, Kind(GraphBlendType::Normal) + kPremultipliedBlendOffset, 255),
            Pixels{Grey(127, 128)});
}

TEST_F(GraphBlendTest, RgbaMixPicksChannels) {
  const Pixels source = {Argb(40, 10, 20, 30)};
  const Pixels blend = {Argb(80, 50, 60, 70)};
  // Colour of the blend graph, alpha of the source.
  EXPECT_EQ(Blend(source, blend, Kind(GraphBlendType::RGBAMix), 255, 4, 5, 6, 3), Pixels{Argb(40, 50, 60, 70)});
  // Channels crossed over, and a selector outside 0..7 writes 0.
  EXPECT_EQ(Blend(source, blend, Kind(GraphBlendType::RGBAMix), 255, 2, 7, 0, 9), Pixels{Argb(0, 30, 80, 10)});
  EXPECT_EQ(Blend(source, blend, Kind(GraphBlendType::RGBAMix) + kPremultipliedBlendOffset, 255, 4, 5, 6, 3),
            Pixels{Argb(40, 50, 60, 70)});
}

// The same opaque pixels through pixman's separable PDF operator: the
// source here is pixman's destination and the blend graph its source.
std::uint32_t PixmanBlend(std::uint32_t source, std::uint32_t blend, pixman_op_t op) {
  std::uint32_t dst = source;
  std::uint32_t src = blend;
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1, 1, &dst, 4);
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1, 1, &src, 4);
  pixman_image_composite32(op, s, nullptr, d, 0, 0, 0, 0, 0, 0, 1, 1);
  pixman_image_unref(s);
  pixman_image_unref(d);
  return dst;
}

TEST_F(GraphBlendTest, KindsPixmanAlsoHasAgreeWithIt) {
  // Every formula here divides by 256 where pixman divides by 255, and the
  // final mix reaches 255/256 of the way: together at most 2 steps apart,
  // each kind's measured worst its allowance. The mix rounds down, so it
  // lands exactly where it moves a channel down: darken never moves one up.
  struct Case {
    GraphBlendType kind;
    pixman_op_t op;
    int tolerance;
  };
  const Case cases[] = {
      {GraphBlendType::Normal, PIXMAN_OP_SRC, 1},          {GraphBlendType::Add, PIXMAN_OP_ADD, 1},
      {GraphBlendType::Multiple, PIXMAN_OP_MULTIPLY, 2},   {GraphBlendType::Screen, PIXMAN_OP_SCREEN, 1},
      {GraphBlendType::Darken, PIXMAN_OP_DARKEN, 0},       {GraphBlendType::Lighten, PIXMAN_OP_LIGHTEN, 1},
      {GraphBlendType::Overlay, PIXMAN_OP_OVERLAY, 2},     {GraphBlendType::HardLight, PIXMAN_OP_HARD_LIGHT, 2},
  };
  testsupport::TestLcg<testsupport::LcgOutput::Mix16> lcg{5};
  Pixels source(64);
  Pixels blend(64);
  for (std::size_t i = 0; i < source.size(); ++i) {
    source[i] = lcg.Next() | 0xFF000000u;
    blend[i] = lcg.Next() | 0xFF000000u;
  }
  for (const Case& c : cases) {
    const Pixels got = Blend(source, blend, Kind(c.kind), 255);
    int worst = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
      const std::uint32_t want = PixmanBlend(source[i], blend[i], c.op);
      for (int shift = 0; shift < 32; shift += 8) {
        worst = std::max(worst, std::abs(static_cast<int>((got[i] >> shift) & 0xFF) -
                                         static_cast<int>((want >> shift) & 0xFF)));
      }
    }
    EXPECT_LE(worst, c.tolerance) << static_cast<int>(c.kind);
  }
}

}  // namespace
}  // namespace filtertest
