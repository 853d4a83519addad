// Graphs on the Direct3D 9 record device: the pixels a graph covers at a
// position, stretched, rotated and on a free quadrangle, worked by hand and
// set against the Direct3D 11 record device and the software renderer;
// clipping, pieces, and the cases that refuse.
#include <cmath>
#include <numbers>

#include "D3D9GraphFixture.h"
#include "DxMemImgBlt.h"
#include "Platform/D3D11RecordFixture.h"
#include "Support/SoftRenderImages.h"

namespace d3d9graphtest {
namespace {

// The image drawn on the Direct3D 11 record device as one quad from (x0,
// y0) to (x1, y1) with point sampling: the 64 x 48 pixels of the target.
std::vector<std::uint32_t> Direct3D11Quad(int w, int h, float x0, float y0, float x1, float y1) {
  struct V {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
  };
  constexpr UINT kW = 64, kH = 48;
  std::vector<std::uint32_t> image;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.push_back(Pattern(x, y));
  d3d11record::Register();
  auto create = d3d11test::FindCreateDevice();
  EXPECT_NE(create, nullptr);
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  EXPECT_EQ(
      create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device, nullptr, &context),
      S_OK);
  D3D11_TEXTURE2D_DESC desc{
      kW, kH, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0};
  ID3D11Texture2D* target = nullptr;
  device->CreateTexture2D(&desc, nullptr, &target);
  desc.Width = static_cast<UINT>(w);
  desc.Height = static_cast<UINT>(h);
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  const D3D11_SUBRESOURCE_DATA pixels{image.data(), static_cast<UINT>(w * 4), 0};
  ID3D11Texture2D* source = nullptr;
  device->CreateTexture2D(&desc, &pixels, &source);
  ID3D11RenderTargetView* targetView = nullptr;
  ID3D11ShaderResourceView* sourceView = nullptr;
  device->CreateRenderTargetView(target, nullptr, &targetView);
  device->CreateShaderResourceView(source, nullptr, &sourceView);
  const float clear[4] = {0x10 / 255.0f, 0x20 / 255.0f, 0x40 / 255.0f, 1};
  context->ClearRenderTargetView(targetView, clear);
  context->OMSetRenderTargets(1, &targetView, nullptr);
  context->PSSetShaderResources(0, 1, &sourceView);
  D3D11_SAMPLER_DESC sampler{};
  sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  sampler.MaxLOD = 1000;
  ID3D11SamplerState* samplerState = nullptr;
  device->CreateSamplerState(&sampler, &samplerState);
  context->PSSetSamplers(0, 1, &samplerState);
  const std::vector<std::uint8_t> token = d3d11record::MakeShaderToken(1, 0, 1);  // vertex colour x texture 0
  ID3D11PixelShader* shader = nullptr;
  device->CreatePixelShader(token.data(), token.size(), nullptr, &shader);
  context->PSSetShader(shader, nullptr, 0);
  const D3DCOLOR white = 0xFFFFFFFFu;
  const V quad[6] = {{x0, y0, 0.5f, 1, white, 0, 0}, {x1, y0, 0.5f, 1, white, 1, 0}, {x0, y1, 0.5f, 1, white, 0, 1},
                     {x1, y0, 0.5f, 1, white, 1, 0}, {x1, y1, 0.5f, 1, white, 1, 1}, {x0, y1, 0.5f, 1, white, 0, 1}};
  const D3D11_BUFFER_DESC bufferDesc{sizeof(quad), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  const D3D11_SUBRESOURCE_DATA vertices{quad, 0, 0};
  ID3D11Buffer* buffer = nullptr;
  device->CreateBuffer(&bufferDesc, &vertices, &buffer);
  const UINT stride = sizeof(V), offset = 0;
  context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  context->Draw(6, 0);
  std::vector<std::uint32_t> out;
  for (UINT y = 0; y < kH; ++y)
    for (UINT x = 0; x < kW; ++x) out.push_back(d3d11record::ReadPixel(target, 0, x, y) & 0xFFFFFFu);
  context->ClearState();
  for (IUnknown* object : std::initializer_list<IUnknown*>{buffer, shader, samplerState, sourceView, targetView, source,
                                                           target, context, device})
    if (object != nullptr) object->Release();
  d3d11record::Unregister();
  return out;
}

// The same image drawn by the software renderer at (x, y) on a 64 x 48
// image cleared to the back buffer's colour.
std::vector<std::uint32_t> SoftwareDraw(int w, int h, int x, int y) {
  std::vector<std::uint32_t> image;
  for (int gy = 0; gy < h; ++gy)
    for (int gx = 0; gx < w; ++gx) image.push_back(Pattern(gx, gy) & 0xFFFFFFu);
  const testsupport::SoftImageLayout layout{};
  testsupport::SoftImage source(w, h, layout, image);
  testsupport::SoftImage screen(64, 48, layout, std::vector<std::uint32_t>(64 * 48, kDest));
  const MemImgRect area{0, 0, 64, 48};
  MemImg_SetDrawArea(&area);
  MemImg_SetBlendMode(MEMIMG_BLEND_COPY, 255);
  MemImg_SetDrawBright(0xFFFFFF);
  MemImg_DrawImage(screen.get(), source.get(), x, y, 0, nullptr);
  std::vector<std::uint32_t> out = testsupport::ReadSoftPixels(*screen);
  for (std::uint32_t& p : out) p &= 0xFFFFFFu;
  MemImg_ResetRenderState();
  return out;
}

TEST_F(D3D9GraphTest, AGraphAtTenTwentyCoversTheSamePixelsAsOnDirect3D11AndInSoftware) {
  GraphHandleData* graph = Graph(4, 3);
  ASSERT_EQ(Graphics_D3D9_DrawGraphAt(10, 20, 10.0f, 20.0f, graph, nullptr, 0, 1), 0);
  const std::vector<std::uint32_t> nine = Screen();
  EXPECT_TRUE(ScreenIs(nine, Placed(10, 20, 4, 3)));
  // Flat shading: the batch colour sits in the first vertex of each
  // triangle.
  ASSERT_FALSE(rec::GetRecord().draws.empty());
  EXPECT_EQ(rec::GetRecord().draws.back().state.renderStates[D3DRS_SHADEMODE], static_cast<DWORD>(D3DSHADE_FLAT));

  const std::vector<std::uint32_t> eleven = Direct3D11Quad(4, 3, 10, 20, 14, 23);
  const std::vector<std::uint32_t> soft = SoftwareDraw(4, 3, 10, 20);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      ASSERT_EQ(At(nine, x, y), eleven[static_cast<std::size_t>(y) * 64 + x]) << "Direct3D 11 at " << x << ", " << y;
      ASSERT_EQ(At(nine, x, y), soft[static_cast<std::size_t>(y) * 64 + x]) << "software at " << x << ", " << y;
    }
}

// Three pieces of 3, 2 and 4 pixels: the batch switches texture between
// them, each switch draws what was gathered, and the pieces meet.
TEST_F(D3D9GraphTest, PiecesMeetWithoutGapsAtAPositionAndOnAQuadrangle) {
  GraphHandleData* graph = Graph(9, 3, {3, 2, 4});
  ASSERT_EQ(Graphics_D3D9_DrawGraphAt(10, 20, 10.0f, 20.0f, graph, nullptr, 0, 1), 0);
  EXPECT_TRUE(ScreenIs(Screen(), Placed(10, 20, 9, 3)));
  EXPECT_EQ(Calls({"DrawPrimitiveUP"}).size(), 3u);

  // On a free quadrangle twice the size, each piece is placed inside it.
  // Its corners move half a pixel up and left, so that its edges run
  // between pixel centres.
  Clear();
  const float corners[8] = {10, 20, 28, 20, 10, 26, 28, 26};
  ASSERT_EQ(Graphics_D3D9_DrawGraphOnQuadF(corners, graph, nullptr, 0, 0), 0);
  EXPECT_TRUE(ScreenIs(Screen(), Placed(10, 20, 9, 3, 2)));
}

// Flat shading reads the first vertex of each triangle only; that is where
// the batch colour must be for every member that writes it once.
TEST_F(D3D9GraphTest, TheTintReachesBothTrianglesOfEveryQuad) {
  GraphHandleData* graph = Graph(4, 3, {2, 2});
  GraphicsDrawState.tint = 0x808080;
  D3D9State.drawColor = 0xFF808080u;
  const float quad[8] = {10, 20, 14, 20, 10, 23, 14, 23};
  const std::function<int()> draws[] = {
      [&] { return Graphics_D3D9_DrawGraphAt(10, 20, 10.0f, 20.0f, graph, nullptr, 0, 1); },
      [&] { return Graphics_D3D9_DrawGraphStretched(10, 20, 14, 23, 10, 20, 14, 23, graph, nullptr, 0, 1); },
      // Width even, height odd: the even side centred on the pixel edge,
      // the odd one on the pixel's middle.
      [&] { return Graphics_D3D9_DrawGraphRotated(12, 21, 12.0f, 21.0f, 1.0, 0.0, graph, nullptr, 0, 0, 0, 0); },
      [&] { return Graphics_D3D9_DrawGraphRotatedFast(12, 21, 12.0f, 21.5f, 1.0f, 0.0f, graph, nullptr, 0, 0, 0, 0); },
      [&] { return Graphics_D3D9_DrawGraphOnQuadF(quad, graph, nullptr, 0, 0); },
  };
  for (std::size_t i = 0; i < std::size(draws); ++i) {
    SCOPED_TRACE(i);
    Clear();
    ASSERT_EQ(draws[i](), 0);
    const auto px = Screen();
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        const std::uint32_t want = Pattern(x, y), got = At(px, 10 + x, 20 + y);
        for (int shift = 0; shift < 24; shift += 8)
          EXPECT_EQ(static_cast<int>((got >> shift) & 0xFF), static_cast<int>(((want >> shift) & 0xFF) * 128 / 255))
              << x << ", " << y;
      }
  }
}

// A draw area of (12, 22)-(640, 480) cuts a 4 x 3 graph drawn at (10, 20):
// the texels left visible keep their places. Stretched draws clamp to the
// area moved by -0.5 and leave the same pixels; stretched twice over with a
// blend graph shown alone, the blend image's texels keep theirs too.
TEST_F(D3D9GraphTest, ClippingCutsAtTheAreaAndKeepsTexelsInPlace) {
  GraphHandleData* graph = Graph(4, 3);
  const auto blendPattern = [](int x, int y) { return Pattern(3 - x, 2 - y); };
  GraphHandleData* blend = Graph(4, 3, {}, 2, blendPattern);
  const auto cut = [](std::function<std::uint32_t(int, int)> picture) {
    return [picture](int x, int y) { return x >= 12 && y >= 22 ? picture(x, y) : kDest; };
  };
  const auto blendPlaced = [&](int x, int y) {
    return x >= 10 && x < 18 && y >= 20 && y < 26 ? blendPattern((x - 10) / 2, (y - 20) / 2) : kDest;
  };
  struct Case {
    const char* what;
    std::function<int()> draw;
    std::function<std::uint32_t(int, int)> whole;
    GraphHandleData* blendGraph;
  };
  const Case cases[] = {
      {"at a position", [&] { return Graphics_D3D9_DrawGraphAt(10, 20, 10.0f, 20.0f, graph, nullptr, 0, 1); },
       Placed(10, 20, 4, 3), nullptr},
      {"stretched",
       [&] { return Graphics_D3D9_DrawGraphStretched(10, 20, 14, 23, 10, 20, 14, 23, graph, nullptr, 0, 1); },
       Placed(10, 20, 4, 3), nullptr},
      {"stretched twice with a blend graph",
       [&] { return Graphics_D3D9_DrawGraphStretched(10, 20, 18, 26, 10, 20, 18, 26, graph, blend, 0, 1); },
       blendPlaced, blend},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.blendGraph != nullptr) UseBlendGraph(c.blendGraph, 255);
    Clear();
    SetArea(12, 22, kScreenW, kScreenH);
    ASSERT_EQ(c.draw(), 0);
    EXPECT_TRUE(ScreenIs(Screen(), cut(c.whole)));
    // With the transform on the device nothing is cut on the CPU.
    Clear();
    GraphicsDrawState.transform2DOnDevice = 1;
    ASSERT_EQ(c.draw(), 0);
    EXPECT_TRUE(ScreenIs(Screen(), c.whole));
    GraphicsDrawState.transform2DOnDevice = 0;
  }
  Graphics_D3D9_FlushVertices(0);
  Graphics_D3D9_Batch_SetBlendTexture(nullptr, 0, 0);
  GraphicsDrawState.blendGraph = 0;
  // Half off the left edge of the screen.
  SetArea(0, 0, kScreenW, kScreenH);
  Clear();
  ASSERT_EQ(Graphics_D3D9_DrawGraphAt(-2, 5, -2.0f, 5.0f, graph, nullptr, 0, 1), 0);
  EXPECT_TRUE(
      ScreenIs(Screen(), [](int x, int y) { return x < 2 && y >= 5 && y < 8 ? Pattern(x + 2, y - 5) : kDest; }));
}

TEST_F(D3D9GraphTest, StretchedScalesMirrorsAndRefusesAnEmptyRectangle) {
  GraphHandleData* graph = Graph(4, 3);
  ASSERT_EQ(Graphics_D3D9_DrawGraphStretched(10, 20, 18, 26, 10, 20, 18, 26, graph, nullptr, 0, 1), 0);
  EXPECT_TRUE(ScreenIs(Screen(), Placed(10, 20, 4, 3, 2)));
  Clear();
  // Right edge first: turned left to right.
  ASSERT_EQ(Graphics_D3D9_DrawGraphStretched(14, 20, 10, 23, 14, 20, 10, 23, graph, nullptr, 0, 1), 0);
  EXPECT_TRUE(ScreenIs(Screen(), Placed(10, 20, 4, 3, 1, true)));
  Clear();
  rec::Clear();
  EXPECT_EQ(Graphics_D3D9_DrawGraphStretched(10, 20, 10, 26, 10, 20, 10, 26, graph, nullptr, 0, 1), -1);
  EXPECT_EQ(Graphics_D3D9_DrawGraphStretched(10, 20, 18, 20, 10, 20, 18, 20, graph, nullptr, 0, 1), -1);
  EXPECT_TRUE(ScreenIs(Screen(), [](int, int) { return kDest; }));
}

// Point sampling at scale 1: where each image size lands around (20, 20),
// worked from the device's pixel centres on whole coordinates.
TEST_F(D3D9GraphTest, RotatedPlacesEachImageSizeOnWholePixels) {
  struct Case {
    const char* what;
    int w, h;
    float x, y;
    double scale, angle;
    int turnX;
    std::function<std::uint32_t(int, int)> want;
  };
  const double quarter = std::numbers::pi / 2;
  const Case cases[] = {
      // Even sizes: x - W/2 .. x + W/2 - 1.
      {"4 x 2", 4, 2, 20, 20, 1.0, 0.0, 0, Placed(18, 19, 4, 2)},
      // Odd sizes sit centred on the position's pixel.
      {"3 x 3", 3, 3, 20, 20, 1.0, 0.0, 0, Placed(19, 19, 3, 3)},
      // One odd, one even: the odd side on the pixel's middle, the even one
      // on its edge, as on Direct3D 11 and the software renderer.
      {"3 x 2", 3, 2, 20, 20, 1.0, 0.0, 0, Placed(19, 19, 3, 2)},
      // Scale 2 about the middle of the image.
      {"4 x 2 doubled", 4, 2, 20, 20, 2.0, 0.0, 0, Placed(16, 18, 4, 2, 2)},
      // Only a turn flag of 1 turns.
      {"turned", 4, 2, 20, 20, 1.0, 0.0, 1, Placed(18, 19, 4, 2, 1, true)},
      {"flag 2 does not turn", 4, 2, 20, 20, 1.0, 0.0, 2, Placed(18, 19, 4, 2)},
      // A quarter turn clockwise: column gx lands on row 18 + gx, row gy on
      // column 20 - gy.
      {"quarter turn", 4, 2, 20, 20, 1.0, quarter, 0,
       [](int x, int y) { return x >= 19 && x <= 20 && y >= 18 && y <= 21 ? Pattern(y - 18, 20 - x) : kDest; }},
      // At a fractional position the turned edges land on whole numbers and
      // are moved back half a pixel: the same pixels and texels.
      {"quarter turn, fractional position", 4, 2, 20.3f, 20.0f, 1.0, quarter, 0,
       [](int x, int y) { return x >= 19 && x <= 20 && y >= 18 && y <= 21 ? Pattern(y - 18, 20 - x) : kDest; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    GraphHandleData* graph = Graph(c.w, c.h);
    ASSERT_EQ(Graphics_D3D9_DrawGraphRotated(static_cast<int>(c.x), static_cast<int>(c.y), c.x, c.y, c.scale, c.angle,
                                             graph, nullptr, 0, c.turnX, 0, 0),
              0);
    EXPECT_TRUE(ScreenIs(Screen(), c.want));
  }
  // Bilinear sampling turns about the exact position and the image's
  // middle: a 3 x 3 image at (20, 20) covers (18, 18)-(20, 20), each pixel
  // centre on a texel corner, so a pixel is the mean of the texels around
  // that corner (the edge texel repeated outside the image).
  Clear();
  GraphicsDrawState.samplingMode = 1;
  ASSERT_EQ(Graphics_D3D9_DrawGraphRotated(20, 20, 20, 20, 1.0, 0.0, Graph(3, 3), nullptr, 0, 0, 0, 0), 0);
  EXPECT_TRUE(ScreenIs(Screen(), [](int x, int y) {
    if (x < 18 || x > 20 || y < 18 || y > 20) return kDest;
    const auto mean = [](int i) { return i == 0 ? 0x08u : 16u * i; };  // of 8 + 16 (i - 1) and 8 + 16 i
    return mean(x - 18) << 16 | mean(y - 18) << 8 | 0x80u;
  }));
  GraphicsDrawState.samplingMode = 0;

  GraphHandleData* graph = Graph(4, 2);
  EXPECT_EQ(Graphics_D3D9_DrawGraphRotated(20, 20, 20, 20, 0.0, 0.0, graph, nullptr, 0, 0, 0, 0), -1);
  EXPECT_EQ(Graphics_D3D9_DrawGraphRotatedFast(20, 20, 20, 20, 0.0f, 0.0f, graph, nullptr, 0, 0, 0, 0), -1);
}

TEST_F(D3D9GraphTest, FastRotatedTurnsAboutTheExactPosition) {
  GraphHandleData* graph = Graph(4, 2);
  ASSERT_EQ(Graphics_D3D9_DrawGraphRotatedFast(20, 20, 20.0f, 20.0f, 2.0f, 0.0f, graph, nullptr, 0, 0, 1, 0), 0);
  // Doubled about (20, 20) and turned upside down.
  EXPECT_TRUE(ScreenIs(Screen(), [](int x, int y) {
    if (x < 16 || x > 23 || y < 18 || y > 21) return kDest;
    return Pattern((x - 16) / 2, 1 - (y - 18) / 2);
  }));
}

// Free quadrangles move the caller's corners half a pixel up and left, as a
// graph at a position does: a rectangle on (10, 20)-(14, 23) shows what a
// graph at (10, 20) does. A trapezoid is an 8 x 8 grid drawn at once as
// indexed strips.
TEST_F(D3D9GraphTest, FreeQuadrangleIsOneQuadOrAGrid) {
  GraphHandleData* graph = Graph(4, 3);
  const float rectangle[8] = {10, 20, 14, 20, 10, 23, 14, 23};
  ASSERT_EQ(Graphics_D3D9_DrawGraphOnQuadF(rectangle, graph, nullptr, 0, 0), 0);
  EXPECT_TRUE(ScreenIs(Screen(), Placed(10, 20, 4, 3)));
  EXPECT_TRUE(Calls({"DrawIndexedPrimitiveUP"}).empty());

  // An affine quadrangle that is a rectangle is a stretched draw; without
  // a blend graph any other goes to the float form.
  Clear();
  const int whole[8] = {10, 20, 18, 20, 10, 26, 18, 26};
  ASSERT_EQ(Graphics_D3D9_DrawGraphOnQuadAffine(whole, graph, nullptr, 0, 0), 0);
  EXPECT_TRUE(ScreenIs(Screen(), Placed(10, 20, 4, 3, 2)));

  // A single-colour image on a trapezoid: the pixels whose squares' lower
  // right corners lie inside it (well clear of its edges) are covered, none
  // outside.
  Clear();
  rec::Clear();
  GraphHandleData* plain = Graph(4, 4, {}, 2, [](int, int) { return 0xFFC0C0C0u; });
  const float trapezoid[8] = {20, 10, 30, 10, 10, 30, 40, 30};
  ASSERT_EQ(Graphics_D3D9_DrawGraphOnQuadF(trapezoid, plain, nullptr, 0, 0), 0);
  const std::vector<std::string> indexed = Calls({"DrawIndexedPrimitiveUP"});
  ASSERT_EQ(indexed.size(), 1u);
  // Seven row pairs of 16 indices joined by two repeats each: 124 indices.
  EXPECT_EQ(indexed[0], "DrawIndexedPrimitiveUP 5 122");
  const auto px = Screen();
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) {
      const float fx = x + 0.5f, fy = y + 0.5f, t = (fy - 10) / 20;
      const float left = 20 - 10 * t, right = 30 + 10 * t;
      const bool in = fy > 10.05f && fy < 29.95f && fx > left + 0.05f && fx < right - 0.05f;
      const bool out = fy < 9.95f || fy > 30.05f || fx < left - 0.05f || fx > right + 0.05f;
      if (in) {
        EXPECT_EQ(At(px, x, y), 0xC0C0C0u) << x << ", " << y;
      } else if (out) {
        EXPECT_EQ(At(px, x, y), kDest) << x << ", " << y;
      }
    }
}

// A grid too big for one run of 1000 indices: 20 x 40 vertices need 39 row
// pairs of 42 indices (the first 40); 23 pairs fill the first run, 16 the
// second, and the cells meet across the break.
TEST_F(D3D9GraphTest, GridStripsSplitIntoRunsWithoutGaps) {
  GraphHandleData* plain = Graph(2, 2, {}, 2, [](int, int) { return 0xFFC0C0C0u; });
  ASSERT_EQ(Graphics_D3D9_DrawGraphAt(300, 300, 300.0f, 300.0f, plain, nullptr, 0, 1), 0);
  std::vector<Vertex2D> grid;
  for (int j = 0; j < 40; ++j)
    for (int i = 0; i < 20; ++i)
      grid.push_back(Vertex2D{99.5f + i, 99.5f + j, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0.1f, 0.1f});
  rec::Clear();
  ASSERT_EQ(Graphics_D3D9_DrawVertexGridStrips(grid.data(), 20, 40), 0);
  EXPECT_EQ(Calls({"DrawIndexedPrimitiveUP"}),
            (std::vector<std::string>{"DrawIndexedPrimitiveUP 5 962", "DrawIndexedPrimitiveUP 5 668"}));
  EXPECT_TRUE(ScreenIs(Screen(), [](int x, int y) {
    const bool grid = x >= 100 && x < 119 && y >= 100 && y < 139;
    const bool graph = x >= 300 && x < 302 && y >= 300 && y < 302;
    return grid || graph ? 0xC0C0C0u : kDest;
  }));
  EXPECT_EQ(Graphics_D3D9_DrawVertexGridStrips(grid.data(), 1, 40), -1);
  EXPECT_EQ(Calls({"DrawIndexedPrimitiveUP"}).size(), 2u);
}

// Blend-graph draws switch both textures per piece: at ratio 0 each
// piece shows its own texels whatever the blend texture holds.
TEST_F(D3D9GraphTest, BlendGraphDrawsBindEachPiecesTexture) {
  GraphHandleData* graph = Graph(6, 2, {3, 3});
  GraphHandleData* blend = Graph(6, 2, {}, 2, [](int, int) { return 0xFF0000FFu; });
  UseBlendGraph(blend, 0);
  ASSERT_EQ(Graphics_D3D9_DrawGraphAt(10, 20, 10.0f, 20.0f, graph, blend, 0, 1), 0);
  EXPECT_EQ(D3D9VertexBatch.textureKind, 2);
  EXPECT_TRUE(ScreenIs(Screen(), Placed(10, 20, 6, 2)));
}

// With a blend graph a free quadrangle takes whole corners and maps the
// image by two affine maps anchored half a pixel up and left of the
// top-left and bottom-right corners. Sheared by 2/3 pixel a row, row r of
// the image lands on row 20 + r from column 10 + r.
TEST_F(D3D9GraphTest, BlendGraphQuadrangleMapsTheImageAffinely) {
  GraphHandleData* graph = Graph(4, 3);
  GraphHandleData* blend = Graph(4, 3, {}, 2, [](int, int) { return 0xFF0000FFu; });
  UseBlendGraph(blend, 0);
  const float corners[8] = {10.7f, 20.2f, 14.9f, 20, 12, 23, 16, 23};
  ASSERT_EQ(Graphics_D3D9_DrawGraphOnQuadF(corners, graph, blend, 0, 0), 0);
  EXPECT_EQ(D3D9VertexBatch.textureKind, 2);
  EXPECT_TRUE(ScreenIs(Screen(), [](int x, int y) {
    const int r = y - 20;
    return r >= 0 && r < 3 && x >= 10 + r && x <= 13 + r ? Pattern(x - 10 - r, r) : kDest;
  }));
}

// The untextured quadrangle is drawn at once; filled, the strip's middle
// corners follow the winding so both windings fill the same square.
TEST_F(D3D9GraphTest, ColourQuadrangleFillsEitherWindingAndOutlines) {
  D3D9State.drawColor = 0xFF808080u;
  const float clockwise[8] = {10, 10, 20, 10, 20, 20, 10, 20};
  const float counter[8] = {10, 10, 10, 20, 20, 20, 20, 10};
  const auto square = [](int x, int y) { return x >= 10 && x < 20 && y >= 10 && y < 20 ? 0x402010u : kDest; };
  for (const float* corners : {clockwise, counter}) {
    Clear();
    // Red, green, blue of the colour scale the batch colour's: 0x80 x
    // 0x80 / 255 = 0x40, 0x80 x 0x40 / 255 = 0x20, 0x80 x 0x20 / 255 = 0x10.
    ASSERT_EQ(Graphics_D3D9_DrawColorQuadrangle(corners, 0x804020u, 1), 0);
    EXPECT_TRUE(ScreenIs(Screen(), square));
  }
  rec::Clear();
  ASSERT_EQ(Graphics_D3D9_DrawColorQuadrangle(clockwise, 0xFFFFFFu, 0), 0);
  EXPECT_EQ(Calls({"DrawPrimitiveUP"}), (std::vector<std::string>{"DrawPrimitiveUP 3 4"}));
}

// A draw after the scene was closed (a read-back or a target change) opens
// a new one and forgets the last preparation, so it prepares inside it;
// later draws of the frame share the scene.
TEST_F(D3D9GraphTest, DrawsOpenTheSceneOnceAndPrepareInIt) {
  GraphHandleData* graph = Graph(4, 3);
  ASSERT_EQ(Graphics_D3D9_DrawGraphAt(10, 20, 10.0f, 20.0f, graph, nullptr, 0, 1), 0);
  Graphics_D3D9_FlushVertices(0);
  Graphics_D3D9_EndSceneIfOpen();
  rec::Clear();
  Graphics_D3D9_Graph_BeginScene();
  EXPECT_EQ(D3D9StateCache.inScene, 1);
  EXPECT_EQ(D3D9StateCache.lastPrepareFlags, 0);
  EXPECT_TRUE(Graphics_D3D9_NeedsPrepare(0x8002u));
  ASSERT_EQ(Graphics_D3D9_DrawGraphAt(10, 20, 10.0f, 20.0f, graph, nullptr, 0, 1), 0);
  ASSERT_EQ(Graphics_D3D9_DrawBoxFrame(30, 30, 40, 40, 0xFFFFFF), 0);
  Graphics_D3D9_FlushVertices(0);
  EXPECT_EQ(Calls({"BeginScene", "DrawPrimitiveUP"}),
            (std::vector<std::string>{"BeginScene", "DrawPrimitiveUP 4 2", "DrawPrimitiveUP 4 8"}));
}

// The user blend values, the fill mode and the texture-coordinate
// transform the front end keeps in its draw state reach the device with the
// next draw, and the draw counts into the frame's draw calls.
TEST_F(D3D9GraphTest, TheFrontEndsBlendFillAndTextureTransformReachTheDevice) {
  GraphHandleData* graph = Graph(4, 3);
  GraphicsDrawStateRecord& ds = GraphicsDrawState;
  ASSERT_EQ(SetBlendModeAndParam(32, 255), 0);
  // No public call sets the fields below: the draw state is written as the
  // front end's own code would.
  // On; source colour and inverse source colour, added; alpha one, zero.
  const std::int32_t user[7] = {1, 2, 3, 0, 1, 0, 0};
  std::copy(user, user + 7, ds.userBlend);
  ds.fillMode = 2;
  ds.texTransformOn = 1;
  ds.texTransform.m[3][0] = 0.25f;
  ds.texTransformApplied = 0;
  const std::uint64_t counted = GraphicsSystemFlags.frameDrawCalls;
  ASSERT_EQ(Graphics_D3D9_DrawGraphAt(10, 20, 10.0f, 20.0f, graph, nullptr, 0, 1), 0);
  ASSERT_EQ(Graphics_D3D9_FlushVertices(0), 0);
  ASSERT_FALSE(rec::GetRecord().draws.empty());
  // The batch's one device draw counts into the frame's counter.
  EXPECT_EQ(GraphicsSystemFlags.frameDrawCalls, counted + 1);
  const rec::DrawState& st = rec::GetRecord().draws.back().state;
  EXPECT_EQ(st.renderStates[D3DRS_ALPHABLENDENABLE], 1u);
  EXPECT_EQ(st.renderStates[D3DRS_SRCBLEND], static_cast<DWORD>(D3DBLEND_SRCCOLOR));
  EXPECT_EQ(st.renderStates[D3DRS_DESTBLEND], static_cast<DWORD>(D3DBLEND_INVSRCCOLOR));
  EXPECT_EQ(st.renderStates[D3DRS_FILLMODE], static_cast<DWORD>(D3DFILL_WIREFRAME));
  EXPECT_EQ(st.stageStates[0][D3DTSS_TEXTURETRANSFORMFLAGS], static_cast<DWORD>(D3DTTFF_COUNT3));
  D3DMATRIX transform{};
  ASSERT_EQ(D3D9DeviceObjects.device->GetTransform(D3DTS_TEXTURE0, &transform), D3D_OK);
  EXPECT_EQ(transform.m[3][0], 0.25f);
  EXPECT_EQ(ds.texTransformApplied, 1);

  // The kept destination alpha leaves the target's alpha as it is.
  ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
  ds.keepDestAlpha = 1;
  ASSERT_EQ(Graphics_D3D9_DrawGraphAt(10, 20, 10.0f, 20.0f, graph, nullptr, 0, 1), 0);
  ASSERT_EQ(Graphics_D3D9_FlushVertices(0), 0);
  const rec::DrawState& kept = rec::GetRecord().draws.back().state;
  EXPECT_EQ(kept.renderStates[D3DRS_SEPARATEALPHABLENDENABLE], 1u);
  EXPECT_EQ(kept.renderStates[D3DRS_SRCBLENDALPHA], static_cast<DWORD>(D3DBLEND_ZERO));
  EXPECT_EQ(kept.renderStates[D3DRS_DESTBLENDALPHA], static_cast<DWORD>(D3DBLEND_ONE));
}

TEST_F(D3D9GraphTest, EveryMemberRefusesWithoutADevice) {
  GraphHandleData* graph = Graph(4, 3);
  D3D9DeviceObjectsRecord saved = D3D9DeviceObjects;
  D3D9DeviceObjects.device = nullptr;
  const float q[8] = {0, 0, 4, 0, 0, 3, 4, 3};
  const int qi[8] = {0, 0, 4, 0, 0, 3, 4, 3};
  const Vertex2D v[3]{};
  const GraphVertex quad[4]{};
  const GraphRectList list{1, quad, 0, 0};
  EXPECT_EQ(Graphics_D3D9_DrawGraphAt(0, 0, 0, 0, graph, nullptr, 0, 1), -1);
  EXPECT_EQ(Graphics_D3D9_DrawGraphStretched(0, 0, 4, 3, 0, 0, 4, 3, graph, nullptr, 0, 1), -1);
  EXPECT_EQ(Graphics_D3D9_DrawGraphRotated(0, 0, 0, 0, 1.0, 0.0, graph, nullptr, 0, 0, 0, 0), -1);
  EXPECT_EQ(Graphics_D3D9_DrawGraphRotatedFast(0, 0, 0, 0, 1.0f, 0.0f, graph, nullptr, 0, 0, 0, 0), -1);
  EXPECT_EQ(Graphics_D3D9_DrawGraphOnQuadF(q, graph, nullptr, 0, 0), -1);
  EXPECT_EQ(Graphics_D3D9_DrawGraphOnQuadAffine(qi, graph, nullptr, 0, 0), -1);
  EXPECT_EQ(
      Graphics_D3D9_DrawPieceOnQuad(q, graph->drawPieceCount > 0 ? GraphDrawPieces(graph)[0] : GraphDrawPiece{}, 0),
      -1);
  EXPECT_EQ(Graphics_D3D9_DrawColorQuadrangle(q, 0, 1), -1);
  EXPECT_EQ(Graphics_D3D9_DrawBoxFrame(0, 0, 4, 4, 0), -1);
  EXPECT_EQ(Graphics_D3D9_DrawTriangleShape(0, 0, 4, 0, 0, 4, 0, 1), -1);
  EXPECT_EQ(Graphics_D3D9_DrawVertexList2D(v, 3, D3DPT_TRIANGLELIST, nullptr, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(Graphics_D3D9_DrawVertexList2DEx(v, 3, D3DPT_TRIANGLELIST, graph, 0, 0, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(Graphics_D3D9_DrawGraphRectList(list, graph, nullptr), -1);
  D3D9DeviceObjects = saved;
  EXPECT_TRUE(Calls({"Draw"}).empty());
}

}  // namespace
}  // namespace d3d9graphtest
