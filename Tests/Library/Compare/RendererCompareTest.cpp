// One table of drawing calls, each drawn on the software renderer and on
// both Direct3D record devices, started the way the program starts them;
// the pixels of the row's area are held against the software renderer's
// channel by channel.
//
// A row is a name, the area it compares, the tolerance its call allows and
// a function that draws on a screen cleared to a background colour, with
// the pictures of the scene loaded on the renderer in use. The next call
// to compare is one more row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Core/PathResolver.h"
#include "DxBaseImage.h"
#include "DxFont.h"
#include "DxGraphics.h"
#include "DxGraphicsFilter.h"
#include "DxGraphicsSystem.h"
#include "DxHandle.h"
#include "DxInputString.h"
#include "DxMask.h"
#include "DxMovie.h"
#include "RendererCompare.h"
#include "Support/ImageFileWriter.h"

namespace comparetest {
namespace {

struct Row {
  const char* name;
  standin::RECT area;  // compared, right and bottom excluded
  int tolerance;       // per channel
  std::function<void(const Scene&)> draw;
  int flags = 0;
  // The software renderer refuses or leaves the row's call (said beside
  // the row): its picture must be the one this draws, what the call leaves
  // behind there.
  std::function<void(const Scene&)> onSoftware = nullptr;
};

// Flags of a row.
// The row draws the same under a mask screen that lets everything through.
constexpr int kOpenMask = 1;
// The software renderer's picture follows its own sampling or arithmetic
// (said beside the row): Direct3D 9 is held against Direct3D 11 instead.
constexpr int kDevicesOnly = 2;
// The three pictures part by rules of their own (said beside the row): the
// row is drawn on every renderer and checked under the open mask only.
constexpr int kDrawnOnly = 4;
// Only Direct3D 11 knows the row's call (said beside the row): the software
// renderer and Direct3D 9 leave the target as it was and are held against
// each other, Direct3D 11 is drawn only.
constexpr int kDirect3D11Apart = 32;
// The named device refuses the row's call (said beside the row) and the
// row then draws nothing: that device's picture must be the bare
// background, and the others are held against each other as usual.
constexpr int kRefusedOnD3D11 = 128;
constexpr int kRefusedOnD3D9 = 256;
// The row's filter is a device's alone (said beside the row): the software
// renderer leaves the filter's target as it was, so its picture must be
// the one of kNoFilter, the same draw without the filter.
constexpr int kLeftOnSoftware = 512;
// The renderers settle a pixel centre that lies exactly where a line's
// stepping or a shape's edge could take it either way each by a rule of its
// own (said beside the row): the pictures may part only by a pixel that
// stands one over in the other, never by a gap or a pixel more; the count
// of such pixels is the row's `tolerance`, and the colours agree exactly.
constexpr int kOwnPixelCentres = 1024;
// With kOwnPixelCentres: only Direct3D 9 parts (said beside the row), so
// Direct3D 11 is held to the software renderer exactly.
constexpr int kOnlyDirect3D9Parts = 2048;
constexpr const char* kNoFilter = "FilterNothing";


// ---- The rows ------------------------------------------------------------------------------------

// A blend mode and its parameter around a graph drawn at 1:1 and
// stretched, and a filled box.
std::function<void(const Scene&)> Blended(int mode, int param, bool alpha) {
  return [=](const Scene& s) {
    SetBlendModeAndParam(mode, param);
    DrawGraphAt(10, 12, alpha ? s.alphaPicture : s.picture, alpha ? 1 : 0);
    DrawGraphStretched(40, 8, 88, 40, alpha ? s.alphaPicture : s.picture, alpha ? 1 : 0);
    DrawRect(8, 44, 88, 60, 0xC08040, 1);
    SetBlendModeAndParam(0, 255);
  };
}

// The picture (or the alpha picture) filtered into a drawable graph by
// `filter`, then drawn at 1:1 beside the unfiltered one.
std::function<void(const Scene&)> Filtered(bool alpha, std::function<void(int source, int dest)> filter) {
  return [=](const Scene& s) {
    const int source = alpha ? s.alphaPicture : s.picture;
    const int dest = CreateDrawableGraph(16, 16, 0);
    FillGraphColor(dest, 0, 0, 0, 255);
    filter(source, dest);
    DrawGraphAt(10, 12, source, 0);
    DrawGraphAt(40, 12, dest, 0);
    DeleteGraphHandle(dest);
  };
}

// `filter` from the picture into the right half of a blue drawable graph,
// which is then drawn whole.
std::function<void(const Scene&)> IntoSubGraph(std::function<void(int source, int sub)> filter) {
  return [=](const Scene& s) {
    const int parent = CreateDrawableGraph(32, 16, 0);
    FillGraphColor(parent, 0, 0, 255, 255);
    const int sub = CreateSubGraph(16, 0, 16, 16, parent);
    filter(s.picture, sub);
    DrawGraphAt(40, 12, parent, 0);
    DeleteGraphHandle(sub);
    DeleteGraphHandle(parent);
  };
}

int Kind(GraphFilterType type) { return static_cast<int>(type); }

// The picture drawn twice into a 32 x 32 drawable graph, the graph
// filtered in place by `filter`, then drawn at 1:1.
std::function<void(const Scene&)> FilteredInPlace(std::function<void(int graph)> filter) {
  return [=](const Scene& s) {
    const int graph = CreateDrawableGraph(32, 32, 0);
    SelectDrawTarget(graph);
    DrawGraphAt(0, 0, s.picture, 0);
    DrawGraphAt(16, 8, s.picture, 0);
    SelectDrawTarget(DX_SCREEN_BACK);
    filter(graph);
    DrawGraphAt(40, 12, graph, 0);
    DeleteGraphHandle(graph);
  };
}

// The picture blended with the alpha picture by one graph blend kind (the
// four selectors after it are read by the channel mix only).
std::function<void(const Scene&)> GraphBlended(int kind) {
  return [kind](const Scene& s) {
    const int dest = CreateDrawableGraph(16, 16, 0);
    FillGraphColor(dest, 0, 0, 0, 255);
    ApplyGraphFilterCore(1, s.picture, s.alphaPicture, dest, 200, kind, 0, 0, 16, 16, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0,
                         3);
    DrawGraphAt(40, 12, dest, 0);
    DeleteGraphHandle(dest);
  };
}

// A 256 x 1 gradient from blue to red, for the gradient map.
int LoadGradient() {
  const testsupport::Bytes png =
      testsupport::BuildRgbPng(256, 1, [](int x, int) { return static_cast<std::uint32_t>(x << 16 | (255 - x)); });
  return CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
}

// The samples of a small movie frame: luma across and down, and one U, V
// pair for each 2 x 2 pixels. Frames of the right-alpha kinds are 32 wide:
// colour in the left half, the alpha's luma in the right.
int FrameLuma(int x, int y) { return x < 16 ? 16 + x * 13 + y * 2 : 255 - (x - 16) * 16; }
int FrameU(int x, int y) { return 40 + (x / 2 % 8) * 22 + y / 2; }
int FrameV(int x, int y) { return 220 - (y / 2) * 24 + x / 2 % 8; }

// One of the YUV-to-RGB kinds into a 16 x 16 graph with alpha, drawn with
// its transparency over the background. The kinds with a chroma graph take
// the frame as the movie hands it over: an NV12 frame split into its luma
// plane and its plane of U, V pairs, uploaded as the movie uploads them.
// The others take one 32-bit graph that holds the luma in blue, U in green
// and V in red.
std::function<void(const Scene&)> YuvConverted(GraphFilterType type) {
  return [type](const Scene&) {
    const bool rightAlpha =
        type == GraphFilterType::YuvToRgbRightAlpha || type == GraphFilterType::YuvToRgbUVRightAlpha;
    const bool chroma = type == GraphFilterType::YuvToRgbUV || type == GraphFilterType::YuvToRgbUVRightAlpha;
    const int width = rightAlpha ? 32 : 16;
    const int height = 16;
    int luma = -1;
    int uv = -1;
    if (chroma) {
      std::vector<std::uint8_t> frame(static_cast<std::size_t>(width * height * 3 / 2));
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          frame[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(FrameLuma(x, y));
        }
      }
      for (int y = 0; y < height; y += 2) {
        for (int x = 0; x < width; x += 2) {
          const std::size_t at = static_cast<std::size_t>(width * height + y / 2 * width + x);
          frame[at] = static_cast<std::uint8_t>(FrameU(x, y));
          frame[at + 1] = static_cast<std::uint8_t>(FrameV(x, y));
        }
      }
      std::vector<std::uint8_t> lumaPlane(static_cast<std::size_t>(width * height));
      std::vector<std::uint8_t> chromaPlane(static_cast<std::size_t>(width * height / 2));
      YuvConv_NV12ToPlanes(frame.data(), width, height, lumaPlane.data(), chromaPlane.data());
      const MoviePlanes planes{lumaPlane.data(),   width, width,     height,
                               chromaPlane.data(), width, width / 2, height / 2};
      EXPECT_EQ(Movie_UploadYuvGraphs(planes, &luma, &uv), 0);
    } else {
      const testsupport::Bytes png = testsupport::BuildRgbPng(width, height, [](int x, int y) {
        return static_cast<std::uint32_t>(FrameV(x, y) << 16 | FrameU(x, y) << 8 | FrameLuma(x, y));
      });
      luma = CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
    }
    // The software renderer draws into no graph with alpha: the
    // destination is a loaded one, opaque black.
    testsupport::PngSpec black;
    black.width = black.height = 16;
    black.colorType = 6;
    black.rows.assign(16, testsupport::Bytes(16 * 4, 0));
    for (testsupport::Bytes& line : black.rows) {
      for (std::size_t i = 3; i < line.size(); i += 4) line[i] = 255;
    }
    const testsupport::Bytes blackPng = testsupport::BuildPng(black);
    const int dest = CreateGraphFromMemoryImage(blackPng.data(), static_cast<int>(blackPng.size()));
    if (chroma) {
      ApplyGraphFilterRectBlt(luma, dest, 0, 0, 16, height, 0, 0, Kind(type), uv);
    } else {
      ApplyGraphFilterRectBlt(luma, dest, 0, 0, 16, height, 0, 0, Kind(type));
    }
    DrawGraphAt(40, 12, dest, 1);
    DeleteGraphHandle(dest);
    // The uploaded graphs point back at `luma` and `uv`: they go before
    // those do.
    if (uv >= 0) DeleteGraphHandle(uv);
    DeleteGraphHandle(luma);
  };
}

// A luma graph of 13 x 7 over a chroma graph of 6 x 3 pairs, and one of
// 14 x 6 over 3 x 6 (a quarter of the width, rounded down): the chroma
// graph does not divide the frame, and each pixel shows the pair under
// its centre. Drawn at (40, 12) and (40, 24).
void YuvUnevenChroma(const Scene&) {
  struct Frame {
    int width, height, uvWidth, uvHeight, y;
  };
  for (const Frame& f : {Frame{13, 7, 6, 3, 12}, Frame{14, 6, 3, 6, 24}}) {
    std::vector<std::uint8_t> luma(static_cast<std::size_t>(f.width * f.height));
    std::vector<std::uint8_t> chroma(static_cast<std::size_t>(f.uvWidth * 2 * f.uvHeight));
    for (int y = 0; y < f.height; ++y) {
      for (int x = 0; x < f.width; ++x)
        luma[static_cast<std::size_t>(y * f.width + x)] = static_cast<std::uint8_t>(FrameLuma(x, y));
    }
    for (int y = 0; y < f.uvHeight; ++y) {
      for (int x = 0; x < f.uvWidth; ++x) {
        const std::size_t at = static_cast<std::size_t>((y * f.uvWidth + x) * 2);
        chroma[at] = static_cast<std::uint8_t>(FrameU(x * 8, y * 2));
        chroma[at + 1] = static_cast<std::uint8_t>(FrameV(x * 2, y * 2));
      }
    }
    int lumaGraph = -1;
    int uvGraph = -1;
    const MoviePlanes planes{luma.data(),   f.width,       f.width,   f.height,
                             chroma.data(), f.uvWidth * 2, f.uvWidth, f.uvHeight};
    EXPECT_EQ(Movie_UploadYuvGraphs(planes, &lumaGraph, &uvGraph), 0);
    const int dest = CreateDrawableGraph(f.width, f.height, 0);
    EXPECT_EQ(ApplyGraphFilterBlt(lumaGraph, dest, Kind(GraphFilterType::YuvToRgbUV), uvGraph), 0);
    DrawGraphAt(40, f.y, dest, 0);
    DeleteGraphHandle(dest);
    DeleteGraphHandle(uvGraph);
    DeleteGraphHandle(lumaGraph);
  }
}

// What YuvConverted leaves where the filter does nothing: its opaque black
// destination.
void YuvLeft(const Scene&) { DrawRect(40, 12, 56, 28, 0x000000, 1); }

// A 16 x 16 drawable graph, with an alpha channel or without, filled in
// quarters of four colours and alphas.
int QuarteredDrawable(bool alpha) {
  const int graph = CreateDrawableGraph(16, 16, alpha ? 1 : 0);
  FillGraphColor(graph, 200, 40, 32, 255);
  FillGraphRect(graph, 8, 0, 8, 8, 40, 160, 220, 128);
  FillGraphRect(graph, 0, 8, 8, 8, 250, 250, 60, 64);
  FillGraphRect(graph, 8, 8, 8, 8, 10, 90, 30, 200);
  return graph;
}

enum class FilterSource { Loaded, Drawable, DrawableWithAlpha };

// `filter` from the picture or a quartered drawable graph into a drawable
// graph (with an alpha channel or without) of opaque black; the source is
// drawn with its alpha, the destination with it and opaque.
std::function<void(const Scene&)> WithAlpha(FilterSource from, bool destAlpha,
                                            std::function<void(int source, int dest)> filter) {
  return [=](const Scene& s) {
    const int source =
        from == FilterSource::Loaded ? s.picture : QuarteredDrawable(from == FilterSource::DrawableWithAlpha);
    const int dest = CreateDrawableGraph(16, 16, destAlpha ? 1 : 0);
    FillGraphColor(dest, 0, 0, 0, 255);
    filter(source, dest);
    DrawGraphAt(10, 12, source, 1);
    DrawGraphAt(40, 12, dest, 1);
    DrawGraphAt(64, 12, dest, 0);
    DeleteGraphHandle(dest);
    if (source != s.picture) DeleteGraphHandle(source);
  };
}

// What the software renderer shows of WithAlpha: it makes no drawable
// graph with an alpha channel, so only a source or a destination without
// one is drawn, the destination as it was made (the filter refuses the
// handle of the graph it did not make).
std::function<void(const Scene&)> WithAlphaRefused(FilterSource from, bool destAlpha) {
  return [=](const Scene& s) {
    if (from != FilterSource::DrawableWithAlpha) {
      const int source = from == FilterSource::Loaded ? s.picture : QuarteredDrawable(false);
      DrawGraphAt(10, 12, source, 1);
      if (source != s.picture) DeleteGraphHandle(source);
    }
    if (!destAlpha) {
      const int dest = CreateDrawableGraph(16, 16, 0);
      FillGraphColor(dest, 0, 0, 0, 255);
      DrawGraphAt(40, 12, dest, 1);
      DrawGraphAt(64, 12, dest, 0);
      DeleteGraphHandle(dest);
    }
  };
}

// Nothing drawn: what the software renderer shows of a row whose every
// graph it refuses.
void NothingDrawn(const Scene&) {}

// `filter` in place on a quartered drawable graph with an alpha channel,
// drawn with its alpha and opaque.
std::function<void(const Scene&)> InPlaceWithAlpha(std::function<void(int graph)> filter) {
  return [=](const Scene&) {
    const int graph = QuarteredDrawable(true);
    filter(graph);
    DrawGraphAt(40, 12, graph, 1);
    DrawGraphAt(64, 12, graph, 0);
    DeleteGraphHandle(graph);
  };
}

// The rows of the wide graphs: `draw` with the graph, its width and height.
using WideDraw = void (*)(int graph, int width, int height);
Row WideRow(const char* name, int Scene::*graph, int flags, WideDraw draw) {
  return {name, kWhole, 0,
          [graph, draw](const Scene& s) {
            int width = 0;
            int height = 0;
            GetGraphSize(s.*graph, &width, &height);
            draw(s.*graph, width, height);
          },
          flags};
}

// Ten pixels a band across, sixteen a row half down: the band and row
// borders lie on whole pixels, away from any pixel centre.
void Stretched(int graph, int, int) { DrawGraphStretched(8, 8, 88, 40, graph, 0); }
void OnQuad(int graph, int, int) { DrawGraphOnQuadF(8, 8, 88, 8, 88, 40, 8, 40, graph, 0); }
// Eight times the size about a point on column 48, mirrored across and
// down: the middle band border crosses that column, every corner lies tens
// of thousands of pixels off.
void Turned(int graph, int width, int height) {
  DrawGraphRotatedF(48, 20, 8.0, 0.0, graph, 0, 1, 0);
  DrawGraphRotatedXY(48, 52, width / 2, height / 2, 8.0, 8.0, 0.0, graph, 0, 0, 1);
}
// Tiles eight times the size: one tile centred on the screen's middle, the
// rows of tiles above and below it.
void TiledWide(int graph, int, int) { DrawGraphTiled(0, 0, kScreenW, kScreenH, 0, 0, 8.0, 0.0, graph, 0); }
// The last 80 columns, past the 8,191st (and the 65,536th), inverted into
// a drawable graph and drawn, then made grey in place and drawn again. A
// device filters a graph made of several textures through one work
// texture of the graph's size: past the device's largest texture it
// refuses the call with -1, and the row then draws nothing.
void FilteredWide(int graph, int width, int height) {
  const int dest = CreateDrawableGraph(80, height, 0);
  if (ApplyGraphFilterRectBlt(graph, dest, width - 80, 0, width, height, 0, 0, Kind(GraphFilterType::Invert)) == -1) {
    DeleteGraphHandle(dest);
    return;
  }
  DrawGraphStretched(8, 4, 88, 28, dest, 0);
  ApplyGraphFilter(dest, Kind(GraphFilterType::Mono), -60, 40);
  DrawGraphStretched(8, 36, 88, 60, dest, 0);
  DeleteGraphHandle(dest);
}

// A mask picture: its blue channel holds the mask, here a 24 x 16 checker
// of 4-pixel cells.
// The compared area covered with copies of a graph at 1:1.
void Tiled(int graph) {
  for (int y = 0; y < kScreenH; y += 16) {
    for (int x = 0; x < kScreenW; x += 16) DrawGraphAt(x, y, graph, 0);
  }
}

std::vector<Row> BuildRows() {
  return {
      // ---- Graphs
      {"DrawGraphPlain", kWhole, 0, [](const Scene& s) { DrawGraphAt(10, 12, s.picture, 0); }},
      {"DrawGraphAlphaTransparent", kWhole, kRounding, [](const Scene& s) { DrawGraphAt(10, 12, s.alphaPicture, 1); }},
      {"DrawGraphAlphaOpaque", kWhole, 0, [](const Scene& s) { DrawGraphAt(10, 12, s.alphaPicture, 0); }},
      {"DrawGraphClipped", kWhole, kRounding,
       [](const Scene& s) {
         DrawGraphAt(-5, -3, s.picture, 0);
         DrawGraphAt(88, 56, s.alphaPicture, 1);
       }},
      {"DrawGraphStretched", kWhole, 0, [](const Scene& s) { DrawGraphStretched(4, 4, 44, 28, s.picture, 0); }},
      {"DrawGraphShrunk", kWhole, 0, [](const Scene& s) { DrawGraphStretched(4, 4, 12, 12, s.picture, 0); }},
      {"DrawGraphFlipped", kWhole, kRounding,
       [](const Scene& s) {
         DrawGraphFlipped(4, 4, s.picture, 0, 1, 0);
         DrawGraphFlipped(24, 4, s.picture, 0, 0, 1);
         DrawGraphFlipped(44, 4, s.alphaPicture, 1, 1, 1);
       }},
      {"DrawGraphRotatedQuarter", kWhole, 0,
       [](const Scene& s) { DrawGraphRotatedF(40, 30, 1.0, 3.14159265358979 / 2, s.picture, 0); }},
      // A mirrored turn goes through the software four-corner draw, whose
      // texels land where the devices put them.
      {"DrawGraphRotatedTurned", kWhole, 0,
       [](const Scene& s) { DrawGraphRotatedF(40, 30, 2.0, 3.14159265358979, s.picture, 0, 1, 0); }},
      // Direct3D 9's corners lie half a pixel up and left of Direct3D 11's,
      // which its whole-coordinate pixel centres undo exactly; but the
      // device moves every corner to a grid of 1/16 pixel where Direct3D
      // 11 and the software renderer use 1/256. Ten pixel centres of this
      // slanted draw lie within 0.006 to 0.017 pixel of a texel border or
      // an edge, and there Direct3D 9 shows the neighbouring texel or the
      // background: 10 pixels that stand one over.
      {"DrawGraphRotatedSlanted", kWhole, 10, [](const Scene& s) { DrawGraphRotatedF(40, 30, 1.5, 0.5, s.picture, 0); },
       kOwnPixelCentres | kOnlyDirect3D9Parts},
      // A four-corner draw: the software blit, the Direct3D 11 grid of cells and
      // the Direct3D 9 quad each cover the edges their own way.
      {"DrawGraphOnQuad", kWhole, 0,
       [](const Scene& s) { DrawGraphOnQuadF(4, 4, 60, 10, 50, 50, 8, 40, s.picture, 0); }, kDrawnOnly},
      // A narrowed draw region cuts a mirrored draw (the software four-corner
      // draw) as well.
      {"DrawGraphRotatedInRegion", kWhole, 0,
       [](const Scene& s) {
         SetDrawRegion(30, 20, 60, 44);
         DrawGraphRotatedF(40, 30, 2.0, 0.0, s.picture, 0, 1, 0);
         SetDrawRegion(0, 0, kWindowW, kWindowH);
       }},
      {"DrawGraphRect", kWhole, kRounding,
       [](const Scene& s) {
         DrawGraphRect(10, 12, 4, 2, 8, 10, s.picture, 0);
         DrawGraphRect(30, 12, 4, 2, 8, 10, s.alphaPicture, 1, 1, 0);
       }},
      // Each renderer lays out the same grid of tiles, the texels of each
      // tile on the pixels a 1:1 draw puts them on.
      {"DrawGraphTiled", kWhole, 0, [](const Scene& s) { DrawGraphTiled(8, 8, 72, 56, 3, 5, 1.0, 0.0, s.picture, 0); }},
      // Four-corner draws whose corners lie on whole pixels at 1:1 and at
      // twice the size: every pixel centre lies inside one texel, and each
      // texel shows, the last column and row too.
      {"DrawGraphOnQuadOnWholePixels", kWhole, 0,
       [](const Scene& s) {
         DrawGraphOnQuadF(8, 8, 24, 8, 24, 24, 8, 24, s.picture, 0);
         DrawGraphOnQuadF(40, 8, 72, 8, 72, 40, 40, 40, s.picture, 0);
       }},
      // The same mirrored: the graph's left side on column 87, its right
      // side on column 72.
      {"DrawGraphOnQuadMirroredOnWholePixels", kWhole, 0,
       [](const Scene& s) { DrawGraphOnQuadF(88, 44, 72, 44, 72, 60, 88, 60, s.picture, 0); }},
      // A narrowed draw region cuts the tiles as it cuts every draw, with
      // the mask screen on or off.
      {"DrawGraphTiledInNarrowedRegion", kWhole, 0,
       [](const Scene& s) {
         SetDrawRegion(30, 10, 60, 50);
         DrawGraphTiled(10, 4, 80, 60, 3, 5, 2.0, 3.14159265358979 / 2, s.picture, 0);
         SetDrawRegion(0, 0, kWindowW, kWindowH);
       },
       kOpenMask},
      // Rectangles wholly off the screen and off a graph target show
      // nothing: no tile reaches the target.
      {"DrawGraphTiledOffTheTarget", kWhole, 0,
       [](const Scene& s) {
         DrawGraphTiled(-40, 0, -6, 64, 0, 0, 1.0, 0.0, s.picture, 0);
         DrawGraphTiled(8, 200, 90, 260, 0, 0, 2.0, 0.5, s.red, 0);
         const int graph = CreateDrawableGraph(24, 16, 0);
         FillGraphColor(graph, 0, 0, 255, 255);
         SelectDrawTarget(graph);
         DrawGraphTiled(30, 2, 4000, 12, 3, 5, 130.0, 0.0, s.picture, 0);
         SelectDrawTarget(DX_SCREEN_BACK);
         DrawGraphAt(40, 20, graph, 0);
         DeleteGraphHandle(graph);
       }},
      // A rectangle of odd width and height puts the grid's centre, and
      // every tile corner, on a half pixel: a tile covers the pixels whose
      // centres it holds, its left and top edges included.
      {"DrawGraphTiledOnHalfPixels", kWhole, 0,
       [](const Scene& s) { DrawGraphTiled(53, 17, 66, 30, 3, 5, 1.0, 0.0, s.picture, 0); }},
      {"BlendAlpha", kWhole, 0, Blended(1, 128, false)},
      {"BlendAlphaOfAlpha", kWhole, kRounding, Blended(1, 200, true)},
      {"BlendAdd", kWhole, kRounding, Blended(2, 200, false)},
      {"BlendAddOfAlpha", kWhole, kRounding, Blended(2, 128, true)},
      {"BlendSubtract", kWhole, kRounding, Blended(3, 100, false)},
      {"BlendMultiply", kWhole, kRounding, Blended(4, 255, false)},
      // Without blending the parameter plays no part.
      {"BlendNoneWithParameter", kWhole, 0, Blended(0, 128, false)},
      {"BlendNoneWithParameterOfAlpha", kWhole, kRounding, Blended(0, 100, true)},
      // Modes 5-9 every renderer blends by the devices' table; mode 8 keeps
      // the destination.
      {"BlendAddPass", kWhole, 0, Blended(5, 200, false)},
      {"BlendOff6", kWhole, 0, Blended(6, 128, false)},
      {"BlendOff7OfAlpha", kWhole, 0, Blended(7, 128, true)},
      {"BlendKeepDestination", kWhole, 0, Blended(8, 200, true)},
      {"BlendInvertDestination", kWhole, 0, Blended(9, 255, false)},
      {"BlendInvertedSource", kWhole, kRounding, Blended(10, 128, false)},
      {"BlendInvertedSourceOfAlpha", kWhole, kRounding, Blended(10, 200, true)},
      // The tint colours the inverted source.
      {"BlendInvertedSourceTinted", kWhole, kRounding,
       [](const Scene& s) {
         SetDrawTintRGB(255, 128, 64);
         Blended(10, 160, false)(s);
       }},
      {"BlendWeightedMultiply", kWhole, kRounding, Blended(11, 128, false)},
      {"BlendWeightedMultiplyOfAlpha", kWhole, kRounding, Blended(11, 255, true)},
      // After a blend-graph fade the weighted multiply still lightens toward
      // white.
      {"BlendWeightedMultiplyAfterFade", kWhole, kRounding,
       [](const Scene& s) {
         DrawGraphWithBlendGraph(20, 20, s.red, 0, s.ramp, 128, 64);
         Blended(11, 128, false)(s);
       }},
      // Modes 12-32, from the same table.
      {"Blend12AlphaTimesFour", kWhole, 0, Blended(12, 96, true)},
      {"Blend13AddTimesFour", kWhole, 0, Blended(13, 160, false)},
      {"Blend14Copy", kWhole, 0, Blended(14, 255, false)},
      {"Blend15PremultipliedRows", kWhole, 0, Blended(15, 96, true)},
      {"Blend16ReverseSubtract", kWhole, 0, Blended(16, 160, false)},
      {"Blend17PremultipliedAlpha", kWhole, 0, Blended(17, 255, false)},
      {"Blend18PremultipliedAdd", kWhole, 0, Blended(18, 96, true)},
      {"Blend19PremultipliedSubtract", kWhole, 0, Blended(19, 160, false)},
      {"Blend20PremultipliedInverted", kWhole, 0, Blended(20, 255, false)},
      {"Blend21PremultipliedAlphaTimesFour", kWhole, 0, Blended(21, 96, true)},
      {"Blend22PremultipliedAddTimesFour", kWhole, 0, Blended(22, 160, false)},
      {"Blend23Zero", kWhole, 0, Blended(23, 255, false)},
      {"Blend24OneInverseAlpha", kWhole, 0, Blended(24, 96, true)},
      {"Blend25AddKeepAlpha", kWhole, 0, Blended(25, 160, false)},
      {"Blend26DestinationColour", kWhole, 0, Blended(26, 255, false)},
      {"Blend27InverseSourceColour", kWhole, 0, Blended(27, 96, true)},
      {"Blend28AlphaOfOne", kWhole, 0, Blended(28, 160, false)},
      {"Blend29AddOfOne", kWhole, 0, Blended(29, 255, false)},
      {"Blend30DestinationColourOfInverseAlpha", kWhole, 0, Blended(30, 96, true)},
      {"Blend31OneInverseSourceColour", kWhole, 0, Blended(31, 160, false)},
      {"Blend32CallersFactors", kWhole, 0, Blended(32, 255, false)},
      // Mode -1 draws with the devices' own description, which no public
      // call fills: blending off.
      {"BlendOwnDescription", kWhole, 0, Blended(-1, 128, false)},
      {"BlendOwnDescriptionOfAlpha", kWhole, 0, Blended(-1, 96, true)},
      {"Tint", kWhole, kRounding,
       [](const Scene& s) {
         SetDrawTintRGB(255, 128, 64);
         DrawGraphAt(10, 12, s.picture, 0);
         DrawGraphAt(40, 12, s.alphaPicture, 1);
         DrawRect(60, 40, 90, 60, 0xFFFFFF, 1);
       }},
      // The fade a transition draws: the ramp's 32 steps of 8 against a
      // border of 128 and a range of 64.
      {"BlendGraphFade", kWhole, 0,
       [](const Scene& s) { DrawGraphWithBlendGraph(20, 20, s.red, 0, s.ramp, 128, 64); }},
      // A blend graph set for the draws that follow, at a cross-fade ratio
      // of 100: every renderer weighs the draw alike.
      {"BlendGraphCrossFade", kWhole, 0,
       [](const Scene& s) {
         SetBlendGraph(s.ramp, 0, 100);
         DrawGraphAt(20, 20, s.red, 0);
         SetBlendGraph(-1, 0, 0);
       }},
      {"SubGraphAsSource", kWhole, 0,
       [](const Scene& s) {
         const int sub = CreateSubGraph(4, 6, 8, 7, s.picture);
         DrawGraphAt(10, 12, sub, 0);
         DrawGraphStretched(30, 10, 62, 38, sub, 0);
         DeleteGraphHandle(sub);
       }},
      // Drawing into a sub-graph lands in its part of the parent, cut at its
      // edges.
      {"SubGraphAsTarget", kWhole, 0,
       [](const Scene& s) {
         const int parent = CreateDrawableGraph(32, 24, 0);
         const int sub = CreateSubGraph(12, 6, 16, 16, parent);
         FillGraphColor(parent, 0, 0, 255, 255);
         SelectDrawTarget(sub);
         DrawRect(2, 2, 10, 20, 0x00FF00, 1);
         DrawGraphAt(4, 4, s.picture, 0);
         SelectDrawTarget(DX_SCREEN_BACK);
         DrawGraphAt(40, 20, parent, 0);
         DeleteGraphHandle(sub);
         DeleteGraphHandle(parent);
       }},
      // The calls that reach a sub-graph outside the draw calls touch its
      // part of the parent only.
      {"FillSubGraph", kWhole, 0, IntoSubGraph([](int, int sub) {
         FillGraphColor(sub, 200, 100, 50, 255);
         FillGraphRect(sub, 4, 4, 6, 8, 10, 220, 30, 255);
       })},
      {"ClearSubGraphTarget", kWhole, 0, IntoSubGraph([](int source, int sub) {
         SelectDrawTarget(sub);
         ClearDrawTarget();
         DrawGraphAt(-4, -4, source, 0);
         const standin::RECT part{2, 3, 9, 12};
         ClearDrawTargetRect(&part);
         SelectDrawTarget(DX_SCREEN_BACK);
       }),
       kOpenMask},
      // A sub-graph at its parent's top-left corner is still only its part:
      // clearing it leaves the rest of the parent.
      {"ClearSubGraphAtParentsCorner", kWhole, 0,
       [](const Scene& s) {
         const int parent = CreateDrawableGraph(24, 16, 0);
         FillGraphColor(parent, 0, 0, 255, 255);
         const int sub = CreateSubGraph(0, 0, 10, 6, parent);
         SelectDrawTarget(sub);
         ClearDrawTarget();
         DrawGraphAt(-8, -8, s.picture, 0);
         const standin::RECT part{1, 1, 4, 5};
         ClearDrawTargetRect(&part);
         SelectDrawTarget(DX_SCREEN_BACK);
         DrawGraphAt(40, 12, parent, 0);
         DeleteGraphHandle(sub);
         DeleteGraphHandle(parent);
       },
       kOpenMask},
      // A clear comes after the draws before it and fills the whole target
      // or the whole rectangle, whatever the draw region.
      {"ClearAfterDraws", kWhole, 0,
       [](const Scene& s) {
         DrawRect(2, 2, 10, 10, 0xFFFF00, 1);
         DrawGraphAt(30, 20, s.picture, 0);
         ClearDrawTarget();
         DrawRect(20, 20, 30, 30, 0x00FF00, 1);
       },
       kOpenMask},
      {"ClearInNarrowedRegion", kWhole, 0,
       [](const Scene& s) {
         Tiled(s.picture);
         SetDrawRegion(24, 8, 86, 45);
         ClearDrawTarget();
         SetDrawRegion(0, 0, kWindowW, kWindowH);
         Tiled(s.picture);
         SetDrawRegion(8, 8, 12, 12);
         const standin::RECT part{2, 3, 30, 20};
         ClearDrawTargetRect(&part);
         const int parent = CreateDrawableGraph(32, 16, 0);
         FillGraphColor(parent, 0, 0, 255, 255);
         const int sub = CreateSubGraph(16, 0, 16, 16, parent);
         SelectDrawTarget(sub);
         SetDrawRegion(4, 4, 6, 6);
         ClearDrawTarget();
         SelectDrawTarget(DX_SCREEN_BACK);
         DrawGraphAt(50, 40, parent, 0);
         DeleteGraphHandle(sub);
         DeleteGraphHandle(parent);
       },
       kOpenMask},
      {"ClearRectOfScreen", kWhole, 0,
       [](const Scene& s) {
         Tiled(s.picture);
         const standin::RECT part{8, 6, 40, 30};
         ClearDrawTargetRect(&part);
       },
       kOpenMask},
      // The background colour carries no alpha of its own: a cleared graph
      // with an alpha channel is opaque where it was cleared, whole or in
      // part, and hides what lies beneath it when drawn. The software
      // renderer makes no drawable graph with alpha: the target stays the
      // screen, which the clears wipe. The devices are held against each
      // other.
      {"ClearGraphWithAlpha", kWhole, 0,
       [](const Scene& s) {
         Tiled(s.picture);
         const int graph = CreateDrawableGraph(24, 16, 1);
         FillGraphColor(graph, 200, 100, 50, 0);
         SelectDrawTarget(graph);
         ClearDrawTarget();
         SelectDrawTarget(DX_SCREEN_BACK);
         DrawGraphAt(8, 8, graph, 1);
         FillGraphColor(graph, 200, 100, 50, 0);
         SelectDrawTarget(graph);
         const standin::RECT part{4, 2, 14, 12};
         ClearDrawTargetRect(&part);
         SelectDrawTarget(DX_SCREEN_BACK);
         DrawGraphAt(48, 30, graph, 1);
         DeleteGraphHandle(graph);
       },
       kDevicesOnly, [](const Scene&) { ClearDrawTarget(); }},
      {"TextIntoSubGraph", kWhole, 0, IntoSubGraph([](int, int sub) {
         SelectDrawTarget(sub);
         DrawTextDefaultFont(1, 1, "Ab", 0xFFFFFF);
         SelectDrawTarget(DX_SCREEN_BACK);
       })},
      {"GraphBlendIntoSubGraph", kWhole, 0, IntoSubGraph([](int source, int sub) {
         ApplyGraphFilterCore(1, source, source, sub, 200, 2, 0, 0, 16, 16, 0, 0, 0, 0, 0, 0, 0, 0);
       })},
      {"MaskInSubGraphTarget", kWhole, 0,
       [](const Scene& s) {
         const int parent = CreateDrawableGraph(32, 16, 0);
         FillGraphColor(parent, 0, 0, 255, 255);
         const int sub = CreateSubGraph(16, 0, 16, 16, parent);
         SelectDrawTarget(sub);
         SetupMaskScreen();
         DrawMaskImage(-4, -2, s.mask, DX_MASKTRANS_COPY);
         DrawGraphAt(-2, 0, s.picture, 0);
         ReleaseMaskScreen();
         SelectDrawTarget(DX_SCREEN_BACK);
         DrawGraphAt(40, 12, parent, 0);
         DeleteGraphHandle(sub);
         DeleteGraphHandle(parent);
       }},
      // The mask applied within a draw region narrower than the screen.
      {"MaskImageInNarrowedRegion", kWhole, 0,
       [](const Scene& s) {
         SetDrawRegion(6, 4, 70, 50);
         SetupMaskScreen();
         DrawMaskImage(8, 8, s.mask, DX_MASKTRANS_COPY);
         DrawGraphStretched(0, 0, 48, 32, s.picture, 0);
         ReleaseMaskScreen();
       }},
      // A capture reads the sub-graph's part of its parent: the parent holds
      // the picture turned in its other half.
      {"CaptureFromSubGraphTarget", kWhole, 0,
       [](const Scene& s) {
         const int parent = CreateDrawableGraph(32, 16, 0);
         const int sub = CreateSubGraph(16, 0, 16, 16, parent);
         const int captured = CreateDrawableGraph(8, 8, 0);
         SelectDrawTarget(parent);
         DrawGraphFlipped(0, 0, s.picture, 0, 1, 1);
         DrawGraphAt(16, 0, s.picture, 0);
         SelectDrawTarget(sub);
         CaptureDrawTargetToGraph(2, 3, 10, 11, captured);
         SelectDrawTarget(DX_SCREEN_BACK);
         DrawGraphAt(40, 12, captured, 0);
         DeleteGraphHandle(captured);
         DeleteGraphHandle(sub);
         DeleteGraphHandle(parent);
       }},
      // A capture into a sub-graph lands in the sub-graph's part of its
      // parent, whatever the parent's other part held.
      {"CaptureIntoSubGraph", kWhole, 0,
       [](const Scene& s) {
         DrawGraphAt(0, 0, s.picture, 0);
         const int parent = CreateDrawableGraph(16, 16, 0);
         const int sub = CreateSubGraph(8, 0, 8, 8, parent);
         FillGraphColor(parent, 0, 0, 255, 255);
         CaptureDrawTargetToGraph(0, 0, 8, 8, sub);
         DrawGraphAt(40, 20, parent, 0);
         DeleteGraphHandle(sub);
         DeleteGraphHandle(parent);
       }},
      {"CaptureIntoGraph", kWhole, 0,
       [](const Scene& s) {
         DrawGraphAt(0, 0, s.picture, 0);
         const int graph = CreateDrawableGraph(16, 16, 0);
         CaptureDrawTargetToGraph(4, 4, 20, 20, graph);
         DrawGraphAt(40, 20, graph, 0);
         DeleteGraphHandle(graph);
       }},
      {"FillGraph", kWhole, 0,
       [](const Scene&) {
         const int graph = CreateDrawableGraph(16, 16, 0);
         FillGraphColor(graph, 200, 100, 50, 255);
         FillGraphRect(graph, 4, 4, 6, 8, 10, 220, 30, 255);
         DrawGraphAt(40, 20, graph, 0);
         DeleteGraphHandle(graph);
       }},

      // ---- Filters and graph blends
      // The picture and the black target, drawn as every filter row draws
      // them.
      {kNoFilter, kWhole, 0, Filtered(false, [](int, int) {})},
      {"FilterMono", kWhole, 0,
       Filtered(false, [](int a, int b) { ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Mono), -60, 40); })},
      // A filter into the draw target fills the whole destination, whatever
      // the draw region.
      {"FilterIntoNarrowedTarget", kWhole, 0,
       [](const Scene& s) {
         const int dest = CreateDrawableGraph(16, 16, 0);
         FillGraphColor(dest, 0, 0, 255, 255);
         SelectDrawTarget(dest);
         SetDrawRegion(5, 1, 9, 12);
         ApplyGraphFilterBlt(s.picture, dest, Kind(GraphFilterType::Mono), -60, 40);
         SelectDrawTarget(DX_SCREEN_BACK);
         DrawGraphAt(40, 12, dest, 0);
         DeleteGraphHandle(dest);
       }},
      {"FilterGauss", kWhole, 0,
       Filtered(false, [](int a, int b) { ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Gauss), 8, 100); })},
      // The values the game's screen filter passes, in place on a drawable
      // graph: hue kept in 0..360, saturation and brightness with a turned
      // hue, and the wide blur both capped and standing still.
      {"FilterHsbInPlaceHueUpTo360", kWhole, 0,
       FilteredInPlace([](int g) { ApplyGraphFilter(g, Kind(GraphFilterType::Hsb), 1, 330, 40, -30); })},
      {"FilterHsbInPlaceSaturationBrightness", kWhole, 0,
       FilteredInPlace([](int g) { ApplyGraphFilter(g, Kind(GraphFilterType::Hsb), 0, -160, -30, 40); })},
      {"FilterGaussInPlaceWideCapped", kWhole, 0,
       FilteredInPlace([](int g) { ApplyGraphFilter(g, Kind(GraphFilterType::Gauss), 16, 1600); })},
      {"FilterGaussInPlaceWideStill", kWhole, 0,
       FilteredInPlace([](int g) { ApplyGraphFilter(g, Kind(GraphFilterType::Gauss), 16, 2000); })},
      {"FilterDownScale", kWhole, 0,
       Filtered(false, [](int a, int b) { ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::DownScale), 2); })},
      {"FilterBrightClip", kWhole, 0,
       Filtered(false,
                [](int a, int b) {
                  ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::BrightClip), 2, 128, 1, 0xFF0000, 255);
                })},
      {"FilterBrightnessScale", kWhole, 0,
       Filtered(false,
                [](int a, int b) { ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::BrightnessScale), 50, 200); })},
      {"FilterHsb", kWhole, 0,
       Filtered(false, [](int a, int b) { ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Hsb), 0, 30, 0, 0); })},
      {"FilterInvert", kWhole, 0,
       Filtered(false, [](int a, int b) { ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Invert)); })},
      {"FilterLevel", kWhole, 0,
       Filtered(false,
                [](int a, int b) { ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Level), 20, 230, 150, 10, 240); })},
      {"FilterTwoColor", kWhole, 0,
       Filtered(false,
                [](int a, int b) {
                  ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::TwoColor), 128, 0x000080, 255, 0xFFFF00, 255);
                })},
      {"FilterGradientMap", kWhole, 0,
       Filtered(false,
                [](int a, int b) {
                  const int map = LoadGradient();
                  ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::GradientMap), map, 0);
                  DeleteGraphHandle(map);
                })},
      {"FilterReplacement", kWhole, 0,
       Filtered(false,
                [](int a, int b) {
                  const std::uint32_t c = PictureColor(3, 4);
                  ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Replacement), static_cast<int>(c >> 16),
                                      static_cast<int>(c >> 8 & 0xFF), static_cast<int>(c & 0xFF), 255, 0, 255, 0, 255);
                })},
      {"FilterPremultipliedAlpha", kWhole, 0,
       Filtered(true, [](int a, int b) { ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::PremultipliedAlpha)); })},
      {"FilterInterpolatedAlpha", kWhole, 0,
       Filtered(true, [](int a, int b) { ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::InterpolatedAlpha)); })},
      // The software renderer has no resampling filters: it leaves the graph.
      {"FilterBicubic", kWhole, 0,
       Filtered(false, [](int a, int b) { ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Bicubic), 16, 16); }),
       kDevicesOnly | kLeftOnSoftware},
      {"FilterLanczos3", kWhole, 0,
       Filtered(false, [](int a, int b) { ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Lanczos3), 16, 16); }),
       kDevicesOnly | kLeftOnSoftware},
      {"FilterInvertOfPremultiplied", kWhole, 0,
       Filtered(true, [](int a, int b) { ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Invert_PMA)); })},
      {"FilterHsbOfPremultiplied", kWhole, 0,
       Filtered(true, [](int a, int b) { ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Hsb_PMA), 0, 30, 0, 0); })},
      // The premultiplied forms read the alpha picture's colour as
      // premultiplied, and premultiply what they write by its alpha.
      {"FilterBrightClipOfPremultiplied", kWhole, 0,
       Filtered(true,
                [](int a, int b) {
                  ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::BrightClip_PMA), 5, 100, 1, 0xFF0000, 128);
                })},
      {"FilterBrightnessScaleOfPremultiplied", kWhole, 0,
       Filtered(true,
                [](int a, int b) { ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::BrightnessScale_PMA), 50, 200); })},
      {"FilterLevelOfPremultiplied", kWhole, 0,
       Filtered(
           true,
           [](int a, int b) { ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Level_PMA), 20, 230, 150, 10, 240); })},
      {"FilterTwoColorOfPremultiplied", kWhole, 0,
       Filtered(true,
                [](int a, int b) {
                  ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::TwoColor_PMA), 128, 0x000080, 128, 0xFFFF00, 255);
                })},
      {"FilterGradientMapOfPremultiplied", kWhole, 0,
       Filtered(true,
                [](int a, int b) {
                  const int map = LoadGradient();
                  ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::GradientMap_PMA), map, 1);
                  DeleteGraphHandle(map);
                })},
      // (12, 2) of the alpha picture is (200, 40, 32) at alpha 204: read as
      // premultiplied, (250, 50, 40).
      {"FilterReplacementOfPremultiplied", kWhole, 0,
       Filtered(true,
                [](int a, int b) {
                  ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Replacement_PMA), 250, 50, 40, 204, 0, 255, 0, 128);
                })},
      // The software renderer converts YUV only with a separate chroma
      // graph: without one it leaves the graph, opaque black.
      {"FilterYuvToRgb", kWhole, 0, YuvConverted(GraphFilterType::YuvToRgb), kDevicesOnly, YuvLeft},
      {"FilterYuvToRgbUV", kWhole, 0, YuvConverted(GraphFilterType::YuvToRgbUV)},
      {"FilterYuvToRgbUVUnevenChroma", kWhole, 0, YuvUnevenChroma},
      {"FilterYuvToRgbRightAlpha", kWhole, 0, YuvConverted(GraphFilterType::YuvToRgbRightAlpha), kDevicesOnly,
       YuvLeft},
      // The filter's bytes agree; the draw through the alpha they carry
      // mixes with the background in each renderer's own rounding.
      {"FilterYuvToRgbUVRightAlpha", kWhole, kRounding, YuvConverted(GraphFilterType::YuvToRgbUVRightAlpha)},
      // Ambient occlusion and the float colour scale are Direct3D 11's
      // alone: the software renderer and Direct3D 9 leave the graph. Over
      // the flat depth of a drawable graph nothing is occluded, and the
      // graph's colour comes through.
      {"FilterSSAO", kWhole, 0,
       Filtered(false,
                [](int a, int b) {
                  const int depth = CreateDrawableGraph(16, 16, 0);
                  FillGraphColor(depth, 200, 100, 50, 255);
                  ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::SSAO), depth, 16.0, 0.01, 1.0, 0.0, 0x000000, 1.0);
                  DeleteGraphHandle(depth);
                }),
       kDirect3D11Apart | kLeftOnSoftware},
      {"FilterFloatColorScale", kWhole, 0,
       Filtered(false,
                [](int a, int b) {
                  ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::FloatColorScale), 0.5, 1.0, 2.0, 1.0, 0.1, 0.0, -0.2,
                                      0.0);
                }),
       kDirect3D11Apart | kLeftOnSoftware},
      // Drawable graphs with an alpha channel as the source, the
      // destination or both, and filtered in place: the filter reads and
      // writes them as it does any graph, alpha and all. Only the devices
      // make such graphs (the software renderer refuses them, and its
      // filters then refuse the -1 handle: DrawableFilterTest checks that).
      {"FilterInvertIntoGraphWithAlpha", kWhole, 0,
       WithAlpha(FilterSource::Loaded, true,
                 [](int a, int b) { ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Invert)); }),
       kDevicesOnly, WithAlphaRefused(FilterSource::Loaded, true)},
      {"FilterMonoOfDrawableIntoGraphWithAlpha", kWhole, 0,
       WithAlpha(FilterSource::Drawable, true,
                 [](int a, int b) { ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Mono), -60, 40); }),
       kDevicesOnly, WithAlphaRefused(FilterSource::Drawable, true)},
      {"FilterLevelOfGraphWithAlpha", kWhole, 0,
       WithAlpha(FilterSource::DrawableWithAlpha, false,
                 [](int a, int b) { ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Level), 20, 230, 150, 10, 240); }),
       kDevicesOnly, WithAlphaRefused(FilterSource::DrawableWithAlpha, false)},
      {"FilterHsbOfGraphWithAlphaIntoGraphWithAlpha", kWhole, 0,
       WithAlpha(FilterSource::DrawableWithAlpha, true,
                 [](int a, int b) { ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Hsb), 0, 30, 0, 0); }),
       kDevicesOnly, WithAlphaRefused(FilterSource::DrawableWithAlpha, true)},
      {"FilterBrightClipOfGraphWithAlpha", kWhole, 0,
       WithAlpha(FilterSource::DrawableWithAlpha, true,
                 [](int a, int b) {
                   ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::BrightClip), 2, 128, 1, 0xFF0000, 255);
                 }),
       kDevicesOnly, WithAlphaRefused(FilterSource::DrawableWithAlpha, true)},
      {"FilterTwoColorOfGraphWithAlpha", kWhole, 0,
       WithAlpha(FilterSource::DrawableWithAlpha, true,
                 [](int a, int b) {
                   ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::TwoColor), 128, 0x000080, 255, 0xFFFF00, 255);
                 }),
       kDevicesOnly, WithAlphaRefused(FilterSource::DrawableWithAlpha, true)},
      // The top-left quarter's colour and alpha are replaced.
      {"FilterReplacementOfGraphWithAlpha", kWhole, 0,
       WithAlpha(FilterSource::DrawableWithAlpha, true,
                 [](int a, int b) {
                   ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Replacement), 200, 40, 32, 255, 0, 255, 0, 128);
                 }),
       kDevicesOnly, WithAlphaRefused(FilterSource::DrawableWithAlpha, true)},
      {"FilterInvertOfPremultipliedGraphWithAlpha", kWhole, 0,
       WithAlpha(FilterSource::DrawableWithAlpha, true,
                 [](int a, int b) { ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Invert_PMA)); }),
       kDevicesOnly, WithAlphaRefused(FilterSource::DrawableWithAlpha, true)},
      {"FilterInvertInPlaceOnGraphWithAlpha", kWhole, 0,
       InPlaceWithAlpha([](int graph) { ApplyGraphFilter(graph, Kind(GraphFilterType::Invert)); }), kDevicesOnly,
       NothingDrawn},
      {"FilterMonoInPlaceOnGraphWithAlpha", kWhole, 0,
       InPlaceWithAlpha([](int graph) { ApplyGraphFilter(graph, Kind(GraphFilterType::Mono), -60, 40); }),
       kDevicesOnly, NothingDrawn},
      // Filters into a sub-graph land in the sub-graph's part of its parent.
      {"FilterIntoSubGraph", kWhole, 0, IntoSubGraph([](int source, int sub) {
         ApplyGraphFilterBlt(source, sub, Kind(GraphFilterType::Mono), -60, 40);
       })},
      // The same through the copy that ends a filter of several passes.
      {"GaussIntoSubGraph", kWhole, 0, IntoSubGraph([](int source, int sub) {
         ApplyGraphFilterBlt(source, sub, Kind(GraphFilterType::Gauss), 8, 100);
       })},
      {"GraphBlendNormal", kWhole, 0, GraphBlended(0)},
      {"GraphBlendRGBAMix", kWhole, 0, GraphBlended(1)},
      {"GraphBlendMultiple", kWhole, 0, GraphBlended(2)},
      {"GraphBlendDifference", kWhole, 0, GraphBlended(3)},
      {"GraphBlendAdd", kWhole, 0, GraphBlended(4)},
      {"GraphBlendScreen", kWhole, 0, GraphBlended(5)},
      {"GraphBlendOverlay", kWhole, 0, GraphBlended(6)},
      {"GraphBlendDodge", kWhole, 0, GraphBlended(7)},
      {"GraphBlendBurn", kWhole, 0, GraphBlended(8)},
      {"GraphBlendDarken", kWhole, 0, GraphBlended(9)},
      {"GraphBlendLighten", kWhole, 0, GraphBlended(10)},
      {"GraphBlendSoftLight", kWhole, 0, GraphBlended(11)},
      {"GraphBlendHardLight", kWhole, 0, GraphBlended(12)},
      {"GraphBlendExclusion", kWhole, 0, GraphBlended(13)},
      {"GraphBlendNormalAlphaCh", kWhole, 0, GraphBlended(14)},
      {"GraphBlendAddAlphaCh", kWhole, 0, GraphBlended(15)},
      {"GraphBlendMultipleAOnly", kWhole, 0, GraphBlended(16)},
      {"GraphBlendNormalOfPremultiplied", kWhole, 0, GraphBlended(17)},
      {"GraphBlendRGBAMixOfPremultiplied", kWhole, 0, GraphBlended(18)},
      {"GraphBlendMultipleOfPremultiplied", kWhole, 0, GraphBlended(19)},
      {"GraphBlendDifferenceOfPremultiplied", kWhole, 0, GraphBlended(20)},
      {"GraphBlendAddOfPremultiplied", kWhole, 0, GraphBlended(21)},
      {"GraphBlendScreenOfPremultiplied", kWhole, 0, GraphBlended(22)},
      {"GraphBlendOverlayOfPremultiplied", kWhole, 0, GraphBlended(23)},
      {"GraphBlendDodgeOfPremultiplied", kWhole, 0, GraphBlended(24)},
      {"GraphBlendBurnOfPremultiplied", kWhole, 0, GraphBlended(25)},
      {"GraphBlendDarkenOfPremultiplied", kWhole, 0, GraphBlended(26)},
      {"GraphBlendLightenOfPremultiplied", kWhole, 0, GraphBlended(27)},
      {"GraphBlendSoftLightOfPremultiplied", kWhole, 0, GraphBlended(28)},
      {"GraphBlendHardLightOfPremultiplied", kWhole, 0, GraphBlended(29)},
      {"GraphBlendExclusionOfPremultiplied", kWhole, 0, GraphBlended(30)},
      {"GraphBlendNormalAlphaChOfPremultiplied", kWhole, 0, GraphBlended(31)},
      {"GraphBlendAddAlphaChOfPremultiplied", kWhole, 0, GraphBlended(32)},
      {"GraphBlendMultipleAOnlyOfPremultiplied", kWhole, 0, GraphBlended(33)},

      // ---- Graphs wider than 8,191 and 65,536 pixels
      WideRow("Wide8192Stretched", &Scene::wide, 0, Stretched),
      WideRow("Wide70000Stretched", &Scene::wider, 0, Stretched),
      WideRow("Wide8192OnQuad", &Scene::wide, 0, OnQuad),
      WideRow("Wide70000OnQuad", &Scene::wider, 0, OnQuad),
      WideRow("Wide8192Turned", &Scene::wide, 0, Turned),
      WideRow("Wide70000Turned", &Scene::wider, 0, Turned),
      WideRow("Wide8192Tiled", &Scene::wide, 0, TiledWide),
      WideRow("Wide70000Tiled", &Scene::wider, 0, TiledWide),
      // Direct3D 9 holds textures up to 4,096 pixels a side, Direct3D 11 up
      // to 16,384.
      WideRow("Wide8192Filtered", &Scene::wide, kRefusedOnD3D9, FilteredWide),
      WideRow("Wide70000Filtered", &Scene::wider, kRefusedOnD3D11 | kRefusedOnD3D9, FilteredWide),

      // ---- Masks
      {"MaskImageCopy", kWhole, 0,
       [](const Scene& s) {
         SetupMaskScreen();
         DrawMaskImage(8, 8, s.mask, DX_MASKTRANS_COPY);
         DrawGraphStretched(0, 0, 48, 32, s.picture, 0);
         DrawRect(50, 4, 90, 40, 0xFF8000, 1);
         ReleaseMaskScreen();
       }},

      {"MaskImageAndOr", kWhole, 0,
       [](const Scene& s) {
         SetupMaskScreen();
         ClearMaskScreen(1);
         DrawMaskImage(8, 8, s.mask, DX_MASKTRANS_AND);
         DrawMaskImage(40, 30, s.mask, DX_MASKTRANS_OR);
         DrawGraphStretched(0, 0, 96, 64, s.picture, 0);
         ReleaseMaskScreen();
       }},
      // Everything held back but the mask image's open cells.
      {"MaskFilledThenOpened", kWhole, kRounding,
       [](const Scene& s) {
         SetupMaskScreen();
         ClearMaskScreen(1);
         DrawMaskImage(20, 20, s.mask, DX_MASKTRANS_COPY);
         DrawGraphStretched(0, 0, 96, 64, s.alphaPicture, 1);
         DrawCircleShape(48, 32, 20, 0x80FF80, 1);
         ReleaseMaskScreen();
       }},
      // A mask set up once holds across a lost and restored device: the
      // restore makes the device's mask again from what the mask held.
      {"MaskHeldAcrossADeviceLoss", kWhole, 0,
       [](const Scene& s) {
         SetupMaskScreen();
         DrawMaskImage(10, 10, s.mask, DX_MASKTRANS_COPY);
         DrawMaskImage(50, 30, s.mask, DX_MASKTRANS_COPY);
         LoseAndRestoreDevice();
         EnableMaskScreen(0);
         DrawRect(0, 0, kScreenW, kScreenH, kBackground, 1);
         EnableMaskScreen(1);
         DrawRect(0, 0, kScreenW, kScreenH, 0xFF8000, 1);
         ReleaseMaskScreen();
       }},
      // A mask cleared while the target is a graph larger than the screen
      // holds back the whole graph, past the screen's size too.
      {"MaskClearedOnATargetLargerThanTheScreen", kWhole, 0,
       [](const Scene& s) {
         SetupMaskScreen();
         const int big = CreateDrawableGraph(200, 150, 0);
         SelectDrawTarget(big);
         FillGraphColor(big, 0, 0, 80, 255);
         ClearMaskScreen(1);
         DrawMaskImage(100, 100, s.mask, DX_MASKTRANS_COPY);
         DrawRect(0, 0, 200, 150, 0xFF8000, 1);
         SelectDrawTarget(DX_SCREEN_BACK);
         ReleaseMaskScreen();
         DrawGraphAt(-104, -86, big, 0);
         DeleteGraphHandle(big);
       }},
      // The player's screen transition: the old screen, captured into a
      // graph, drawn over the new one through the transition's mask graph
      // at a third of the way.
      {"ScreenTransitionWithMaskGraph", kWhole, 0,
       [](const Scene& s) {
         const int old = CreateDrawableGraph(kScreenW, kScreenH, 0);
         DrawGraphStretched(0, 0, kScreenW, kScreenH, s.picture, 0);
         CaptureDrawTargetToGraph(0, 0, kScreenW, kScreenH, old);
         DrawRect(0, 0, kScreenW, kScreenH, 0x306090, 1);
         SetDrawTintRGB(255, 255, 255);
         SetBlendModeAndParam(1, 255);
         DrawGraphWithBlendGraph(0, 0, old, 0, s.wipe, 255 - 10 * 255 / 30, 64);
         SetBlendModeAndParam(0, 255);
         DeleteGraphHandle(old);
       }},

      // ---- Text
      {"Text", kWhole, 0, [](const Scene&) { DrawTextDefaultFont(4, 4, "Ab1", 0xFFFFFF); }},
      {"TextWithEdge", kWhole, 0,
       [](const Scene&) {
         const int font = CreateFontHandleByName(nullptr, 16, 3, DX_FONTTYPE_EDGE, 1, 2, 0);
         DrawTextWithFont(4, 4, "Ab1", 0xFFFF00, font, 0x0000FF);
       }},
      {"TextScaled", kWhole, 0,
       [](const Scene&) { DrawTextScaledWithFont(4, 4, 2.0, 1.5, "Ab", 0xFFFFFF, GetDefaultFontHandle()); }},
      // In multiply mode the software renderer draws the text's work image
      // through its colour key, so only the glyphs' pixels multiply; the
      // devices' multiply blend lets transparent texels through, and the
      // whole glyph cell multiplies by the text colour.
      {"TextMultiplied", kWhole, kRounding,
       [](const Scene&) {
         SetBlendModeAndParam(4, 255);
         DrawTextDefaultFont(4, 4, "Ab1", 0xFF8040);
       },
       kDevicesOnly},
      {"TextVertical", kWhole, 0,
       [](const Scene&) { DrawTextWithFont(30, 2, "Ab", 0xFFFFFF, GetDefaultFontHandle(), 0, 1); }},
      {"KeyInputText", kWhole, 0,
       [](const Scene&) {
         const int handle = CreateKeyInput(100, 0, 0, 0, 0, 0);
         SetKeyInputTextWide(u"WiW", handle);
         DrawKeyInputText(4, 4, handle, 0);
         DrawKeyInputTextEx(4, 30, 1, 2.0, 1.0, handle, 0);
         ReleaseKeyInput(handle);
       }},

      // ---- Shapes
      {"FilledBox", kWhole, 0, [](const Scene&) { DrawRect(5, 6, 40, 30, 0xC08020, 1); }, kOpenMask},
      // Corners given the other way round make the same box.
      {"FilledBoxReversed", kWhole, 0,
       [](const Scene&) {
         DrawRect(40, 30, 5, 6, 0xC08020, 1);
         const int graph = CreateDrawableGraph(32, 24, 0);
         FillGraphColor(graph, 0, 0, 255, 255);
         SelectDrawTarget(graph);
         DrawRect(20, 12, 4, 2, 0x40C080, 1);
         SelectDrawTarget(DX_SCREEN_BACK);
         DrawGraphAt(50, 36, graph, 0);
         DeleteGraphHandle(graph);
       },
       kOpenMask},
      {"BoxOutline", kWhole, 0, [](const Scene&) { DrawRect(5, 6, 40, 30, 0xC08020, 0); }, kOpenMask},
      // A triangle's outline, drawn both ways round.
      {"TriangleOutline", kWhole, 0,
       [](const Scene&) {
         DrawTriangleShape(5, 5, 60, 12, 20, 50, 0xC08020, 0);
         DrawTriangleShape(90, 60, 70, 8, 40, 58, 0x40C0A0, 0);
       },
       kOpenMask},
      // The calls a game draws lists and images with: a list of vertices of
      // each primitive kind, untextured and textured, a list of rectangles
      // of one graph, an image of memory, and a quad at whole pixels. The
      // software renderer draws neither vertex lists nor rectangle lists
      // (the calls return 0 there): the devices are held to each other.
      {"VertexLists", kWhole, kRounding,
       [](const Scene& s) {
         const auto v = [](float x, float y, std::uint32_t c, float u, float w) {
           return Vertex2D{x, y, 0.0f, 1.0f, static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                           static_cast<std::uint8_t>(c >> 16), 255, u, w};
         };
         const Vertex2D triangles[6] = {v(4, 4, 0xFF8040, 0, 0),  v(40, 4, 0xFF8040, 1, 0),  v(4, 30, 0xFF8040, 0, 1),
                                        v(40, 4, 0x40FF80, 1, 0), v(40, 30, 0x40FF80, 1, 1), v(4, 30, 0x40FF80, 0, 1)};
         DrawVertexList2D(triangles, 6, 4, DX_NONE_GRAPH, 1);
         Vertex2D moved[6];
         for (int i = 0; i < 6; ++i) moved[i] = triangles[i], moved[i].x += 48, moved[i].red = moved[i].green = moved[i].blue = 255;
         DrawVertexList2D(moved, 6, 4, s.picture, 0);
         const Vertex2D strip[4] = {v(4, 40, 0x4080FF, 0, 0), v(30, 40, 0x4080FF, 1, 0), v(4, 60, 0x4080FF, 0, 1),
                                    v(30, 60, 0x4080FF, 1, 1)};
         DrawVertexList2D(strip, 4, 5, DX_NONE_GRAPH, 1);
         const Vertex2D fan[4] = {v(50, 40, 0xFFFF40, 0, 0), v(80, 40, 0xFFFF40, 1, 0), v(80, 62, 0xFFFF40, 1, 1),
                                  v(50, 62, 0xFFFF40, 0, 1)};
         DrawVertexList2D(fan, 4, 6, DX_NONE_GRAPH, 1);
         const Vertex2D points[4] = {v(86, 4, 0xFFFFFF, 0, 0), v(88, 6, 0xFF0000, 0, 0), v(86, 20, 0x00FF00, 0, 0),
                                     v(92, 30, 0x0000FF, 0, 0)};
         DrawVertexList2D(points, 4, 1, DX_NONE_GRAPH, 1);
         DrawVertexList2D(points, 4, 2, DX_NONE_GRAPH, 1);
         const Vertex2D path[3] = {v(84, 40, 0xFF40FF, 0, 0), v(94, 50, 0xFF40FF, 0, 0), v(84, 60, 0xFF40FF, 0, 0)};
         DrawVertexList2D(path, 3, 3, DX_NONE_GRAPH, 1);
       },
       kDevicesOnly, [](const Scene&) {}},
      {"RectangleList", kWhole, 0,
       [](const Scene& s) {
         const GraphVertex corners[8] = {{4, 4, 0, 0},     {20, 4, 1, 0},   {4, 20, 0, 1},   {20, 20, 1, 1},
                                         {30, 10, 0, 0},   {62, 10, 1, 0},  {30, 42, 0, 1},  {62, 42, 1, 1}};
         DrawGraphRectList(GraphRectList{2, corners, s.picture, 0});
       },
       kDevicesOnly, [](const Scene&) {}},
      {"BaseImage", kWhole, 0,
       [](const Scene&) {
         BASEIMAGE image{};
         BaseImage_CreateXRGB8(12, 9, &image);
         for (int y = 0; y < 9; ++y) {
           for (int x = 0; x < 12; ++x) BaseImage_SetPixel(&image, x, y, x * 20, y * 28, 128, 255);
         }
         DrawBaseImageAt(7, 5, &image);
         DrawBaseImageAt(-4, 50, &image);
         BaseImage_Free(&image);
       }},
      {"QuadAtWholePixels", kWhole, 0,
       [](const Scene& s) {
         DrawGraphQuadCore(10, 8, 42, 8, 42, 40, 10, 40, s.picture, 0, 1);
         DrawGraphQuadCore(50, 8, 66, 8, 66, 24, 50, 24, s.picture, 0, 0);
       }},
      {"FormattedText", kWhole, 0, [](const Scene&) { DrawFormattedText(4, 4, 0xFFFFFF, "%d-%s", 42, "Ab"); }},
      {"Lines", kWhole, 0,
       [](const Scene&) {
         DrawLineSegment(3, 4, 60, 40, 0xFFFFFF);
         DrawLineSegment(70, 60, 70, 5, 0xFF8000);
         DrawLineSegment(80, 10, 20, 10, 0x00FF80);
       },
       kOpenMask},
      // Lines through points midway between two pixel centres, along a row
      // and down a column, drawn either way: every renderer lights the
      // lower pixel of a column and the right one of a row.
      {"LinesThroughMidpoints", kWhole, 0,
       [](const Scene&) {
         DrawLineSegment(38, 6, 66, 33, 0x8080FF);
         DrawLineSegment(20, 6, 26, 30, 0xFFFFFF);
         DrawLineSegment(80, 50, 10, 40, 0xFF8000);
         DrawLineSegment(60, 60, 50, 20, 0x00FF80);
       },
       kOpenMask},
      // Every renderer fills the quadrangle at its exact corners. Direct3D
      // 9 snaps them to a sixteenth of a pixel: these lines hold no pixel
      // centre that near a side, where the grids could part.
      {"ThickLines", kWhole, 0,
       [](const Scene&) {
         DrawLineSegment(5, 5, 62, 43, 0xFFFFFF, 3);
         DrawLineSegment(10, 58, 90, 18, 0xFF8000, 4);
         DrawLineSegment(80, 4, 80, 40, 0x00FF80, 4);
       },
       kOpenMask},
      {"Circles", kWhole, 0,
       [](const Scene&) {
         DrawCircleShape(16, 16, 10, 0xFFFFFF, 0);
         DrawCircleShape(48, 16, 10, 0xFF8000, 1);
         DrawCircleShape(74, 40, 14, 0x00FF80, 0, 9);
       },
       kOpenMask},
      {"Ovals", kWhole, 0,
       [](const Scene&) {
         DrawEllipseShape(20, 14, 16, 8, 0xFFFFFF, 0);
         DrawEllipseShape(20, 44, 10, 16, 0xFF8000, 1);
         DrawEllipseShape(64, 32, 24, 14, 0x00FF80, 0, 5);
       },
       kOpenMask},
      // A tint scales a shape's colour as it scales a graph's, each channel
      // by its tint byte over 255, truncated: white under (215, 255, 255) is
      // D7FFFF and under (100, 200, 0) 64C800 on every renderer, in every
      // shape kind.
      {"TintedShapes", kWhole, 0,
       [](const Scene&) {
         SetDrawTintRGB(215, 255, 255);
         DrawRect(2, 2, 30, 20, 0xFFFFFF, 1);
         DrawRect(2, 24, 30, 40, 0xC08020, 0);
         DrawCircleShape(46, 12, 9, 0xFFFFFF, 1);
         DrawCircleShape(46, 36, 9, 0x40C0A0, 0, 4);
         DrawEllipseShape(76, 12, 14, 8, 0xC08020, 1);
         DrawEllipseShape(76, 36, 14, 9, 0xFFFFFF, 0, 3);
         SetDrawTintRGB(100, 200, 0);
         DrawRect(4, 46, 40, 60, 0xFFFFFF, 1);
         DrawEllipseShape(66, 54, 20, 6, 0x8040FF, 1);
       },
       kOpenMask},
      // A ring of thickness 0 (or less) has no pixels: every renderer
      // refuses the circle and the ellipse, filled or not, and draws
      // nothing; a line of thickness 0 is the thin line on every renderer.
      {"ShapesOfThicknessZero", kWhole, 0,
       [](const Scene&) {
         const char* on = IsHardwareRendering() != 0 ? "a device" : "software";
         EXPECT_EQ(DrawCircleShape(48, 32, 12, 0xFFFFFF, 0, 0), -1) << on;
         EXPECT_EQ(DrawCircleShape(48, 32, 12, 0xFFFFFF, 1, 0), -1) << on;
         EXPECT_EQ(DrawCircleShape(48, 32, 12, 0xFFFFFF, 0, -3), -1) << on;
         EXPECT_EQ(DrawEllipseShape(30, 24, 20, 9, 0xFFFFFF, 0, 0), -1) << on;
         EXPECT_EQ(DrawEllipseShape(30, 24, 20, 9, 0xFFFFFF, 1, 0), -1) << on;
         EXPECT_EQ(DrawLineSegment(10, 60, 80, 60, 0xFF8000, 0), 0) << on;
       },
       kOpenMask, [](const Scene&) { DrawLineSegment(10, 60, 80, 60, 0xFF8000); }},
      // The outline lights its sides' pixels and the fill the pixels its
      // edges hold, alike on every renderer.
      {"Triangles", kWhole, 0,
       [](const Scene&) {
         DrawTriangleShape(4, 4, 40, 10, 12, 50, 0xFFFFFF, 0);
         DrawTriangleShape(50, 4, 90, 30, 60, 60, 0xFF8000, 1);
       },
       kOpenMask},
      // Draws whose corners lie tens of thousands of pixels off the screen,
      // past the software renderer's 32-bit fixed-point range: what reaches
      // the screen is drawn alike. The plain red graph shows no sampling
      // rule; the edges that cross the screen lie on whole pixels.
      {"FarStretched", kWhole, 0,
       [](const Scene& s) {
         DrawGraphStretched(40, -40000, 40040, 20, s.red, 0);
         DrawGraphStretched(-40000, 60, 30, 44, s.picture, 0);
       },
       kOpenMask},
      {"FarTurned", kWhole, 0,
       [](const Scene& s) {
         DrawGraphRotatedF(16010.0f, 32.0f, 1000.0, 0.0, s.red, 0);
         DrawGraphRotatedF(-15930.0f, 32.0f, 1000.0, 0.0, s.picture, 0, 1, 0);
       },
       kOpenMask},
      // The picture turned about (90, 40) at 30,000 pixels a texel: texel
      // borders cross the screen at column 90 and row 40.
      {"FarTurnedTexelBorders", kWhole, 0,
       [](const Scene& s) { DrawGraphRotatedF(90.0f, 40.0f, 30000.0, 0.0, s.picture, 0); }},
      {"FarTurnedOverTheScreen", kWhole, 0,
       [](const Scene& s) { DrawGraphRotatedF(48.0f, 32.0f, 1000.0, 0.3, s.red, 0); }},
      {"FarTurnedAboutAPoint", kWhole, 0,
       [](const Scene& s) { DrawGraphRotatedXY(48, 32, 16, 8, 1000.0, 1000.0, 0.3, s.red, 0); }},
      {"FarQuad", kWhole, 0,
       [](const Scene& s) {
         DrawGraphOnQuadF(-20000, -20000, 20000, -20000, 20000, 20000, -20000, 20000, s.red, 0);
       }},
      // Quads millions of pixels across whose side crosses the screen: on
      // the first the graph's left side (u = 0), on the second its top
      // (v = 0). Along it the pixels take the graph's first column or row,
      // which lies within a fraction unit of the side.
      {"FarQuadAlongTheGraphsLeftSide", kWhole, 0,
       [](const Scene& s) {
         DrawGraphOnQuadF(-8, 9970, 11264409, -198002, 11293093, -16138273, 28676, -15930301, s.red, 0);
       }},
      {"FarQuadAlongTheGraphsTop", kWhole, 0,
       [](const Scene& s) { DrawGraphOnQuadF(11, -31940, -4, 7068596, 12873344, 7100527, 12873359, -9, s.red, 0); }},
      // The picture at 30,000 pixels a texel, its corners 240,000 pixels
      // off: texel borders cross the screen at column 90 and row 40.
      {"FarQuadTexelBorders", kWhole, 0,
       [](const Scene& s) {
         DrawGraphOnQuadF(-239910, -239960, 240090, -239960, 240090, 240040, -239910, 240040, s.picture, 0);
       }},
      {"FarShapes", kWhole, 0,
       [](const Scene&) {
         DrawLineSegment(0, 32, 96, 32, 0xFFFFFF, 40000);
         DrawLineSegment(-20000, 32, 20000, 32, 0xFF8000, 20);
         DrawTriangleShape(60, -20000, 60, 20000, 20000, 0, 0x00FF80, 1);
       },
       kOpenMask},
      // Filled triangles with corners tens of millions of pixels off. The
      // edges that cross the screen run along whole pixels (x 40 and
      // y 40); the slanted ones pass far from it.
      {"FarCornerTriangles", kWhole, 0,
       [](const Scene&) {
         DrawTriangleShape(-10, -10, 31390089, 40, -10, 200, 0x00FF80, 1);
         DrawTriangleShape(40, -10000000, 40, 10000000, 20000000, 30000000, 0xFF0000, 1);
         DrawTriangleShape(-30000000, 40, 30000000, 40, 0, 30000000, 0xFF8000, 1);
       },
       kOpenMask},
      // Outlines and lines with ends past 2^24 pixels: the part that
      // crosses the screen is drawn (the edge from (-9, -27625481) to
      // (14, 13837394) runs down column 6, the other down column 15; the
      // line runs across row 32).
      {"FarCornerOutlines", kWhole, 0,
       [](const Scene&) {
         DrawTriangleShape(14, 13837394, 15, -8207071, -9, -27625481, 0xFFFFFF, 0);
         DrawLineSegment(-20000000, 32, 20000000, 32, 0xFF8000);
       },
       kOpenMask},
  };
}

// The table, built once a program: every slice's name and every slice's
// test reads it, and building it is costly under the sanitizers.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = BuildRows();
  return rows;
}

// ---- Running a row -------------------------------------------------------------------------------

// The rows a slice of the table holds (a test of each kind for each slice).
constexpr std::size_t kRowsPerSlice = 16;

class RendererCompareTest : public RendererFixture, public ::testing::WithParamInterface<int> {
 protected:
  // The rows of this test's slice, and after them, where a row of the
  // slice is held to kNoFilter's picture and that row lies in another
  // slice, kNoFilter's row (drawn for its picture, checked in its own
  // slice).
  struct SliceRows {
    std::vector<Row> rows;
    std::size_t own = 0;  // the slice's own rows, rows[0, own)
  };
  SliceRows RowsOfSlice() const {
    const std::vector<Row>& all = Rows();
    SliceRows slice;
    slice.rows = RowsOf(all, GetParam(), kRowsPerSlice);
    slice.own = slice.rows.size();
    const auto named = [](const Row& r) { return std::string(r.name) == kNoFilter; };
    const bool heldToIt = std::any_of(slice.rows.begin(), slice.rows.end(),
                                      [](const Row& r) { return (r.flags & kLeftOnSoftware) != 0; });
    if (heldToIt && std::none_of(slice.rows.begin(), slice.rows.end(), named)) {
      const auto unfiltered = std::find_if(all.begin(), all.end(), named);
      if (unfiltered != all.end()) slice.rows.push_back(*unfiltered);
    }
    return slice;
  }

  // What one renderer drew: the pixels (0xRRGGBB) of each row's area, and
  // those of the open-mask rows drawn again under a mask screen that holds
  // nothing back, in row order.
  struct Drawn {
    std::vector<Picture> plain;
    std::vector<Picture> masked;
    // What each row's call leaves behind where the software renderer
    // refuses or leaves it (empty for the other rows and renderers).
    std::vector<Picture> onSoftware;
  };

  // The slice's rows drawn on each renderer. Starting a renderer costs far
  // more than most rows, so each starts once for a slice in a shard, in
  // whichever of the slice's tests comes first, and the tests share the
  // pictures.
  const std::vector<Drawn>& DrawnOnce(const std::vector<Row>& rows) {
    static std::map<int, std::vector<Drawn>> slices;
    std::vector<Drawn>& drawn = slices[GetParam()];
    if (drawn.empty()) {
      for (Renderer renderer : {Renderer::Software, Renderer::D3D11, Renderer::D3D9}) {
        drawn.push_back(DrawRows(renderer, rows));
      }
    }
    return drawn;
  }

  // The rows drawn on `renderer` one after the other, each on a screen
  // cleared to the background, then the open-mask rows once more under the
  // open mask. COMPARE_DUMP=<row name> prints the row's pictures for a look.
  Drawn DrawRows(Renderer renderer, const std::vector<Row>& rows) {
    Drawn drawn;
    std::size_t openMaskRows = 0;
    for (const Row& row : rows) openMaskRows += (row.flags & kOpenMask) != 0 ? 1 : 0;
    if (StartRenderer(renderer)) {
      const Scene scene = Load();
      for (const bool masked : {false, true}) {
        for (const Row& row : rows) {
          if (masked && (row.flags & kOpenMask) == 0) continue;
          SetBlendModeAndParam(0, 255);
          SetDrawTintRGB(255, 255, 255);
          SelectDrawTarget(DX_SCREEN_BACK);
          SetDrawRegion(0, 0, kWindowW, kWindowH);
          DrawRect(0, 0, kScreenW, kScreenH, kBackground, 1);
          if (masked) EXPECT_EQ(SetupMaskScreen(), 0) << row.name;
          row.draw(scene);
          if (masked) EXPECT_EQ(ReleaseMaskScreen(), 0) << row.name;
          std::vector<Picture>& pictures = masked ? drawn.masked : drawn.plain;
          pictures.push_back(Read(row.area));
          if (const char* dump = getenv("COMPARE_DUMP"); dump != nullptr && std::string(dump) == row.name) {
            Print(renderer, row.area, pictures.back());
          }
        }
      }
      drawn.onSoftware.resize(rows.size());
      for (std::size_t i = 0; i < rows.size() && renderer == Renderer::Software; ++i) {
        if (!rows[i].onSoftware) continue;
        SetBlendModeAndParam(0, 255);
        SelectDrawTarget(DX_SCREEN_BACK);
        DrawRect(0, 0, kScreenW, kScreenH, kBackground, 1);
        rows[i].onSoftware(scene);
        drawn.onSoftware[i] = Read(rows[i].area);
      }
    }
    EndGraphics();
    drawn.plain.resize(rows.size());
    drawn.masked.resize(openMaskRows);
    return drawn;
  }

};

// Lists the pixels where `actual` leaves `expected` by more than the
// tolerance in a channel, at most a dozen.
::testing::AssertionResult Within(const Row& row, int tolerance, const std::vector<std::uint32_t>& expected,
                                  const std::vector<std::uint32_t>& actual) {
  return WithinArea(row.area, tolerance, expected, actual);
}

TEST_P(RendererCompareTest, DevicesDrawTheSoftwareRenderersPixels) {
  const SliceRows slice = RowsOfSlice();
  const std::vector<Row>& rows = slice.rows;
  const std::vector<Drawn>& drawn = DrawnOnce(rows);
  const std::vector<Picture>& software = drawn[0].plain;
  const std::vector<Picture>& d3d11 = drawn[1].plain;
  const std::vector<Picture>& d3d9 = drawn[2].plain;
  const auto named = [](const Row& r) { return std::string(r.name) == kNoFilter; };
  const std::vector<Row>& all = Rows();
  ASSERT_TRUE(std::any_of(all.begin(), all.end(), named));
  // The slice holds kNoFilter's row where one of its rows is held to it.
  const auto unfiltered = std::find_if(rows.begin(), rows.end(), named);
  const Picture* leftOnSoftware =
      unfiltered != rows.end() ? &software[static_cast<std::size_t>(unfiltered - rows.begin())] : nullptr;
  for (std::size_t i = 0; i < slice.own; ++i) {
    const Row& row = rows[i];
    if ((row.flags & kLeftOnSoftware) != 0) {
      SCOPED_TRACE(std::string(row.name) + " on software");
      ASSERT_NE(leftOnSoftware, nullptr);
      EXPECT_TRUE(Within(row, 0, *leftOnSoftware, software[i]));
    }
    if (row.onSoftware) {
      SCOPED_TRACE(std::string(row.name) + " on software, which refuses or leaves the call");
      EXPECT_TRUE(Within(row, 0, drawn[0].onSoftware[i], software[i]));
    }
    if ((row.flags & kDrawnOnly) != 0) continue;
    if ((row.flags & kOwnPixelCentres) != 0) {
      // Each device's pixels stand at most one over from the software
      // renderer's, and the most that part on either is the row's count.
      std::size_t most = 0;
      for (const auto& [name, picture] : {std::pair{"record-d3d11", &d3d11[i]}, std::pair{"record-d3d9", &d3d9[i]}}) {
        SCOPED_TRACE(std::string(row.name) + " on " + name + ", its own pixel centres");
        if ((row.flags & kOnlyDirect3D9Parts) != 0 && picture == &d3d11[i]) {
          EXPECT_TRUE(Within(row, 0, software[i], *picture));
          continue;
        }
        EXPECT_TRUE(WithinArea(row.area, 0, software[i], *picture, 1));
        std::size_t parted = 0;
        for (std::size_t p = 0; p < picture->size(); ++p) parted += (*picture)[p] != software[i][p] ? 1 : 0;
        most = std::max(most, parted);
      }
      EXPECT_EQ(most, static_cast<std::size_t>(row.tolerance)) << row.name;
      continue;
    }
    const bool devicesOnly = (row.flags & kDevicesOnly) != 0;
    const Picture background(software[i].size(), kBackground);
    if ((row.flags & kRefusedOnD3D11) != 0) {
      SCOPED_TRACE(std::string(row.name) + " on record-d3d11");
      EXPECT_TRUE(Within(row, 0, background, d3d11[i]));
    } else if (!devicesOnly && (row.flags & kDirect3D11Apart) == 0) {
      SCOPED_TRACE(std::string(row.name) + " on record-d3d11");
      EXPECT_TRUE(Within(row, row.tolerance, software[i], d3d11[i]));
    }
    SCOPED_TRACE(std::string(row.name) + " on record-d3d9");
    if ((row.flags & kRefusedOnD3D9) != 0) {
      EXPECT_TRUE(Within(row, 0, background, d3d9[i]));
    } else {
      EXPECT_TRUE(Within(row, row.tolerance, devicesOnly ? d3d11[i] : software[i], d3d9[i]));
    }
  }
}

TEST_P(RendererCompareTest, AMaskScreenThatHoldsNothingBackChangesNoShape) {
  const std::vector<Row>& all = Rows();
  ASSERT_TRUE(std::any_of(all.begin(), all.end(), [](const Row& r) { return (r.flags & kOpenMask) != 0; }));
  const SliceRows slice = RowsOfSlice();
  const std::vector<Row>& rows = slice.rows;
  const std::vector<Drawn>& drawn = DrawnOnce(rows);
  std::size_t masked = 0;
  for (std::size_t i = 0; i < slice.own; ++i) {
    if ((rows[i].flags & kOpenMask) == 0) continue;
    for (Renderer renderer : {Renderer::Software, Renderer::D3D11, Renderer::D3D9}) {
      const Drawn& pictures = drawn[static_cast<std::size_t>(renderer)];
      SCOPED_TRACE(std::string(rows[i].name) + " on " + RendererName(renderer));
      EXPECT_TRUE(Within(rows[i], 0, pictures.plain[i], pictures.masked[masked]));
    }
    ++masked;
  }
}

INSTANTIATE_TEST_SUITE_P(Slices, RendererCompareTest, ::testing::Range(0, SliceCount(Rows().size(), kRowsPerSlice)),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return SliceName(info.param, Rows().size(), kRowsPerSlice);
                         });

}  // namespace
}  // namespace comparetest
