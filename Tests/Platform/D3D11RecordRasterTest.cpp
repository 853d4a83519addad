// The record device's rasteriser: coverage by Direct3D 11's rules worked
// by hand and checked on random triangles, every blend factor and
// operation by hand and the Porter-Duff ones against pixman, sampling,
// viewport, scissor, depth, culling and the alpha test of the built-in
// functor.
#include <pixman.h>

#include <random>
#include <set>
#include <utility>

#include "D3D11RecordFixture.h"
#include "Support/TestRasterizer.h"

namespace {

using namespace standin;

// The 28-byte 2-D vertex: x y z rhw, colour 0xAARRGGBB, u v.
struct Vertex {
  float x, y, z, rhw;
  std::uint32_t color;
  float u, v;
};
static_assert(sizeof(Vertex) == 28);

class RasterTest : public d3d11test::RecordDeviceTest {
 protected:
  void SetUp() override {
    RecordDeviceTest::SetUp();
    Target(8, 8);
  }

  void TearDown() override {
    Release(buffer_);
    Release(view_);
    Release(target_);
    RecordDeviceTest::TearDown();
  }

  template <class T>
  static void Release(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
  }

  // A B8G8R8A8 render target of the given size, bound and cleared to 0.
  void Target(UINT width, UINT height, UINT samples = 1) {
    Release(view_);
    Release(target_);
    target_ = Texture(width, height, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_RENDER_TARGET, D3D11_USAGE_DEFAULT, 0, 1,
                      1, samples);
    ASSERT_EQ(device->CreateRenderTargetView(target_, nullptr, &view_), S_OK);
    context->OMSetRenderTargets(1, &view_, nullptr);
    const float clear[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(view_, clear);
    width_ = width;
    height_ = height;
    // No culling unless a test asks for it.
    Rasterizer(D3D11_CULL_NONE, false);
  }

  void Rasterizer(UINT cull, bool scissor) {
    D3D11_RASTERIZER_DESC desc{};
    desc.FillMode = D3D11_FILL_SOLID;
    desc.CullMode = cull;
    desc.ScissorEnable = scissor;
    ID3D11RasterizerState* state = nullptr;
    ASSERT_EQ(device->CreateRasterizerState(&desc, &state), S_OK);
    context->RSSetState(state);
    state->Release();
  }

  void Blend(UINT src, UINT dst, UINT op, UINT srcAlpha, UINT dstAlpha, UINT opAlpha, BYTE mask = 15,
             const float* factor = nullptr) {
    D3D11_BLEND_DESC desc{};
    desc.RenderTarget[0] = {TRUE, src, dst, op, srcAlpha, dstAlpha, opAlpha, mask};
    ID3D11BlendState* state = nullptr;
    ASSERT_EQ(device->CreateBlendState(&desc, &state), S_OK);
    context->OMSetBlendState(state, factor, 0xFFFFFFFFu);
    state->Release();
  }

  void Draw(D3D11_PRIMITIVE_TOPOLOGY topology, const std::vector<Vertex>& vertices) {
    Release(buffer_);
    const D3D11_BUFFER_DESC desc{static_cast<UINT>(vertices.size() * sizeof(Vertex)), D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA data{vertices.data(), 0, 0};
    ASSERT_EQ(device->CreateBuffer(&desc, &data, &buffer_), S_OK);
    const UINT stride = sizeof(Vertex);
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &buffer_, &stride, &offset);
    context->IASetPrimitiveTopology(topology);
    context->Draw(static_cast<UINT>(vertices.size()), 0);
  }

  std::uint32_t Pixel(UINT x, UINT y) { return d3d11record::ReadPixel(target_, 0, x, y); }

  // The pixels whose colour is not 0.
  std::set<std::pair<int, int>> Covered() {
    std::set<std::pair<int, int>> covered;
    for (UINT y = 0; y < height_; ++y) {
      for (UINT x = 0; x < width_; ++x) {
        if (Pixel(x, y) != 0) covered.insert({static_cast<int>(x), static_cast<int>(y)});
      }
    }
    return covered;
  }

  // Draws with additive blending of red 1/255, so each pixel's red byte
  // counts how often it was covered.
  void Counting() { Blend(D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE, D3D11_BLEND_ONE,
                          D3D11_BLEND_OP_ADD); }
  int Count(UINT x, UINT y) { return static_cast<int>((Pixel(x, y) >> 16) & 0xFF); }

  static Vertex V(float x, float y, std::uint32_t color = 0xFF010000u, float u = 0, float v = 0) {
    return Vertex{x, y, 0.5f, 1.0f, color, u, v};
  }

  ID3D11Texture2D* target_ = nullptr;
  ID3D11RenderTargetView* view_ = nullptr;
  ID3D11Buffer* buffer_ = nullptr;
  UINT width_ = 0;
  UINT height_ = 0;
};

using Cells = std::set<std::pair<int, int>>;

TEST_F(RasterTest, CoverageFollowsPixelCentresAndTheTopLeftRule) {
  struct Case {
    const char* name;
    D3D11_PRIMITIVE_TOPOLOGY topology;
    std::vector<Vertex> vertices;
    Cells covered;
  };
  const Case cases[] = {
      // Centres on the top and left edges count, those on the hypotenuse
      // (a bottom-right edge) do not: (1,1) has x + y = 3 on it.
      {"centres on every edge",
       D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
       {V(0.5f, 0.5f), V(2.5f, 0.5f), V(0.5f, 2.5f)},
       {{0, 0}, {1, 0}, {0, 1}}},
      // The same triangle turned over: its hypotenuse is now a top-left
      // edge and its legs are bottom and right edges.
      {"centres on the far edges",
       D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
       {V(2.5f, 2.5f), V(0.5f, 2.5f), V(2.5f, 0.5f)},
       {{1, 1}}},
      {"a whole-pixel rectangle covers exactly its pixels",
       D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,
       {V(1, 1), V(3, 1), V(1, 2), V(3, 2)},
       {{1, 1}, {2, 1}}},
      {"a sliver between centres covers nothing",
       D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
       {V(1.6f, 1.0f), V(1.9f, 1.0f), V(1.6f, 4.0f)},
       {}},
      // A horizontal line through the centres of row 0 ends at the centre
      // of pixel 4, inside its diamond, so pixel 4 is left out.
      {"a line leaves out the pixel it ends in",
       D3D11_PRIMITIVE_TOPOLOGY_LINELIST,
       {V(0.5f, 0.5f), V(4.5f, 0.5f)},
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {"a diagonal line steps through one pixel per column",
       D3D11_PRIMITIVE_TOPOLOGY_LINELIST,
       {V(0.5f, 0.5f), V(3.5f, 3.5f)},
       {{0, 0}, {1, 1}, {2, 2}}},
      {"a strip continues where the last segment ended",
       D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP,
       {V(0.5f, 0.5f), V(2.5f, 0.5f), V(2.5f, 2.5f)},
       {{0, 0}, {1, 0}, {2, 0}, {2, 1}}},
      // The unit square about a point holds the one centre to its lower
      // right when the point sits on a pixel corner.
      {"points", D3D11_PRIMITIVE_TOPOLOGY_POINTLIST, {V(1.0f, 1.0f), V(3.5f, 0.5f), V(5.9f, 6.2f)},
       {{0, 0}, {3, 0}, {5, 6}}},
  };
  for (const Case& c : cases) {
    const float clear[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(view_, clear);
    Draw(c.topology, c.vertices);
    EXPECT_EQ(Covered(), c.covered) << c.name;
  }
}

// A triangle whose corners lie millions of pixels off, or far beyond any
// snapped range, covers what reaches the target, by the same centre and
// top-left rules.
TEST_F(RasterTest, TrianglesReachingFarPastTheTargetCoverWhatReachesIt) {
  Target(32, 16);
  struct Case {
    const char* name;
    std::vector<Vertex> corners;
    bool (*covers)(int x, int y);
  };
  const Case cases[] = {
      // Edges y = 10 (its bottom) and x = 20 (its left) cross the target.
      {"corners off the scale",
       {V(1e30f, 10), V(20, 10), V(10, -1e30f)},
       [](int x, int y) { return x >= 20 && y < 10; }},
      // Above the line y = x / 2 through the origin, which no centre lies on.
      {"a slanted edge between corners 32 million pixels off",
       {V(-32e6f, -16e6f), V(32e6f, 16e6f), V(32e6f, -32e6f)},
       [](int x, int y) { return 2 * y < x; }},
      {"the other side of that edge",
       {V(-32e6f, -16e6f), V(32e6f, 16e6f), V(-32e6f, 32e6f)},
       [](int x, int y) { return 2 * y >= x; }},
      {"a corner at x 5,000,000 and the others off the left",
       {V(-10, -10), V(5e6f, 40), V(-10, 200)},
       [](int, int) { return true; }},
  };
  for (const Case& c : cases) {
    const float clear[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(view_, clear);
    Draw(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, c.corners);
    int wrong = 0;
    for (UINT y = 0; y < height_; ++y)
      for (UINT x = 0; x < width_; ++x)
        wrong += (Pixel(x, y) != 0) != c.covers(static_cast<int>(x), static_cast<int>(y)) ? 1 : 0;
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

// Screen vertices are not clipped: a corner a billion pixels off still
// gives the triangle's true side and edges.
TEST_F(RasterTest, TrianglesReachingFarPastTheTargetCoverWhatTheyCross) {
  for (const float far : {1.0e6f, 1.0e9f, 2.0e9f, 4.0e9f}) {
    SCOPED_TRACE(far);
    const float clear[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(view_, clear);
    Draw(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, {V(0, 0), V(far, 0), V(0, far)});
    EXPECT_EQ(Covered().size(), 64u);
    // A far sliver whose long edges pass between the centres of row 0 and
    // row 1 covers row 0 alone.
    context->ClearRenderTargetView(view_, clear);
    Draw(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, {V(-far, 0.25f), V(far, 0.25f), V(0, 0.75f)});
    Cells row0;
    for (int x = 0; x < 8; ++x) row0.insert({x, 0});
    EXPECT_EQ(Covered(), row0);
  }
}

TEST_F(RasterTest, TrianglesSharingAnEdgeCoverEachPixelOnce) {
  Target(16, 16);
  Counting();
  // A fan about an off-grid centre with vertices on pixel centres and
  // corners: every pixel inside the hull is covered exactly once.
  const float cx = 7.5f, cy = 7.5f;
  const float ring[][2] = {{1, 1}, {8.5f, 0.5f}, {15, 2}, {14.5f, 9.5f}, {13, 15}, {7.5f, 14.5f}, {1, 13}, {0.5f, 6.5f}};
  std::vector<Vertex> fan;
  for (std::size_t i = 0; i < std::size(ring); ++i) {
    const auto& a = ring[i];
    const auto& b = ring[(i + 1) % std::size(ring)];
    fan.push_back(V(cx, cy));
    fan.push_back(V(a[0], a[1]));
    fan.push_back(V(b[0], b[1]));
  }
  Draw(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, fan);
  int covered = 0;
  for (UINT y = 0; y < 16; ++y) {
    for (UINT x = 0; x < 16; ++x) {
      EXPECT_LE(Count(x, y), 1) << x << "," << y;
      covered += Count(x, y);
    }
  }
  EXPECT_GT(covered, 150);
}

TEST_F(RasterTest, RandomTrianglesMatchTheCoverageModel) {
  // The model in Tests/Support is written from the same rules without the
  // fixed-point snapping; on vertices already on the 1/256 grid the two
  // must agree exactly, ties included (a quarter of the vertices sit on
  // half-pixel positions to make ties common).
  Target(32, 32);
  Counting();
  std::mt19937 random(1234);
  std::uniform_int_distribution<int> coordinate(-2 * 256, 34 * 256);
  std::uniform_int_distribution<int> half(-2, 68);
  for (int round = 0; round < 60; ++round) {
    const float clear[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(view_, clear);
    std::vector<Vertex> vertices;
    testsupport::CoverageGrid model(32, 32);
    for (int t = 0; t < 4; ++t) {
      testsupport::RasterPoint p[3];
      for (auto& point : p) {
        if (random() % 4 == 0) {
          point = {half(random) / 2.0, half(random) / 2.0};
        } else {
          point = {coordinate(random) / 256.0, coordinate(random) / 256.0};
        }
        vertices.push_back(V(static_cast<float>(point.x), static_cast<float>(point.y)));
      }
      model.Triangle(p[0], p[1], p[2]);
    }
    Draw(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, vertices);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) ASSERT_EQ(Count(x, y), model.At(x, y)) << "round " << round << " at " << x << "," << y;
    }
  }
}

TEST_F(RasterTest, EveryBlendFactorAndOperationWorkedByHand) {
  // Source (1, 0.4, 0.2, 0.6) from the vertex colour, destination
  // (0.2, 0.4, 0.6, 0.8) from the clear; the results are bytes.
  const std::uint32_t source = 0x99FF6633u;  // a 153, r 255, g 102, b 51
  const float destination[4] = {0.2f, 0.4f, 0.6f, 0.8f};
  const float constant[4] = {0.5f, 0.5f, 0.5f, 0.25f};
  struct Case {
    const char* name;
    UINT src, dst, op;
    int channel;  // 16 red, 0 blue
    int expected;
  };
  const Case cases[] = {
      {"zero", D3D11_BLEND_ZERO, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 16, 0},
      {"one", D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 16, 255},
      {"source colour", D3D11_BLEND_SRC_COLOR, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 0, 10},       // .2 * .2
      {"inverse source colour", D3D11_BLEND_INV_SRC_COLOR, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 0, 41},  // .2 * .8
      {"source alpha", D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 16, 153},
      {"inverse source alpha", D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 16, 102},
      {"destination alpha", D3D11_BLEND_DEST_ALPHA, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 16, 204},
      {"inverse destination alpha", D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 16, 51},
      {"destination colour", D3D11_BLEND_DEST_COLOR, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 16, 51},
      {"inverse destination colour", D3D11_BLEND_INV_DEST_COLOR, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 16, 204},
      {"saturated source alpha", D3D11_BLEND_SRC_ALPHA_SAT, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 16, 51},  // min(.6, .2)
      {"blend factor", D3D11_BLEND_BLEND_FACTOR, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 16, 128},
      {"inverse blend factor on the destination", D3D11_BLEND_ZERO, D3D11_BLEND_INV_BLEND_FACTOR, D3D11_BLEND_OP_ADD,
       0, 77},  // .6 * .5
      {"add saturates", D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_OP_ADD, 16, 255},
      {"add", D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_OP_ADD, 0, 204},
      {"subtract clamps at 0", D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_OP_SUBTRACT, 0, 0},
      {"subtract", D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_OP_SUBTRACT, 16, 204},
      {"reverse subtract", D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_OP_REV_SUBTRACT, 0, 102},
      // Minimum and maximum ignore the factors.
      {"minimum", D3D11_BLEND_ZERO, D3D11_BLEND_ZERO, D3D11_BLEND_OP_MIN, 0, 51},
      {"maximum", D3D11_BLEND_ZERO, D3D11_BLEND_ZERO, D3D11_BLEND_OP_MAX, 0, 153},
  };
  for (const Case& c : cases) {
    context->ClearRenderTargetView(view_, destination);
    Blend(c.src, c.dst, c.op, D3D11_BLEND_ZERO, D3D11_BLEND_ONE, D3D11_BLEND_OP_ADD, 15, constant);
    Draw(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST, {V(0.5f, 0.5f, source)});
    EXPECT_EQ(static_cast<int>((Pixel(0, 0) >> c.channel) & 0xFF), c.expected) << c.name;
    EXPECT_EQ(Pixel(0, 0) >> 24, 204u) << c.name << ": the alpha blend keeps the destination's alpha";
  }
  // The write mask keeps the channels it leaves out.
  context->ClearRenderTargetView(view_, destination);
  Blend(D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD,
        1 /* red only */);
  Draw(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST, {V(0.5f, 0.5f, source)});
  EXPECT_EQ(Pixel(0, 0), 0xCCFF6699u);
}

TEST_F(RasterTest, PorterDuffBlendsAgreeWithPixman) {
  // Premultiplied colours through factor pairs that are pixman's
  // operators; pixman rounds its 8-bit products its own way, so a byte
  // may differ by one.
  struct Case {
    const char* name;
    pixman_op_t op;
    UINT src, dst;
  };
  const Case cases[] = {
      {"over", PIXMAN_OP_OVER, D3D11_BLEND_ONE, D3D11_BLEND_INV_SRC_ALPHA},
      {"over reverse", PIXMAN_OP_OVER_REVERSE, D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_ONE},
      {"in", PIXMAN_OP_IN, D3D11_BLEND_DEST_ALPHA, D3D11_BLEND_ZERO},
      {"in reverse", PIXMAN_OP_IN_REVERSE, D3D11_BLEND_ZERO, D3D11_BLEND_SRC_ALPHA},
      {"out", PIXMAN_OP_OUT, D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_ZERO},
      {"out reverse", PIXMAN_OP_OUT_REVERSE, D3D11_BLEND_ZERO, D3D11_BLEND_INV_SRC_ALPHA},
      {"atop", PIXMAN_OP_ATOP, D3D11_BLEND_DEST_ALPHA, D3D11_BLEND_INV_SRC_ALPHA},
      {"xor", PIXMAN_OP_XOR, D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_INV_SRC_ALPHA},
      {"add", PIXMAN_OP_ADD, D3D11_BLEND_ONE, D3D11_BLEND_ONE},
  };
  std::mt19937 random(99);
  auto premultiplied = [&] {
    const std::uint32_t a = random() % 256;
    std::uint32_t word = a << 24;
    for (int shift = 0; shift < 24; shift += 8) word |= (random() % (a + 1)) << shift;
    return word;
  };
  Target(8, 8);
  for (const Case& c : cases) {
    for (int round = 0; round < 4; ++round) {
      std::uint32_t sources[64], destinations[64], expected[64];
      for (int i = 0; i < 64; ++i) {
        sources[i] = premultiplied();
        destinations[i] = expected[i] = premultiplied();
      }
      ASSERT_TRUE(d3d11record::WriteSubresource(
          target_, 0,
          std::vector<std::uint8_t>(reinterpret_cast<std::uint8_t*>(destinations),
                                    reinterpret_cast<std::uint8_t*>(destinations) + sizeof(destinations))));
      pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, 8, 8, sources, 32);
      pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, 8, 8, expected, 32);
      pixman_image_composite32(c.op, src, nullptr, dst, 0, 0, 0, 0, 0, 0, 8, 8);
      pixman_image_unref(src);
      pixman_image_unref(dst);

      Blend(c.src, c.dst, D3D11_BLEND_OP_ADD, c.src, c.dst, D3D11_BLEND_OP_ADD);
      std::vector<Vertex> points;
      for (int i = 0; i < 64; ++i) points.push_back(V(i % 8 + 0.5f, i / 8 + 0.5f, sources[i]));
      Draw(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST, points);
      for (int i = 0; i < 64; ++i) {
        const std::uint32_t got = Pixel(i % 8, i / 8);
        for (int shift = 0; shift < 32; shift += 8) {
          const int a = static_cast<int>((got >> shift) & 0xFF);
          const int b = static_cast<int>((expected[i] >> shift) & 0xFF);
          ASSERT_LE(std::abs(a - b), 1) << c.name << " pixel " << i << std::hex << " got " << got << " pixman "
                                        << expected[i];
        }
      }
    }
  }
}

TEST_F(RasterTest, TexturesSampleByFilterAndAddressMode) {
  // A 2x2 texture: red, green / blue, white. A 4x4 quad maps u and v from
  // 0 to `reach` across it with the vertex colour white.
  const std::uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  D3D11_TEXTURE2D_DESC desc{2, 2, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                            D3D11_BIND_SHADER_RESOURCE, 0, 0};
  const D3D11_SUBRESOURCE_DATA data{texels, 8, 16};
  ID3D11Texture2D* texture = nullptr;
  ASSERT_EQ(device->CreateTexture2D(&desc, &data, &texture), S_OK);
  ID3D11ShaderResourceView* view = nullptr;
  ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
  context->PSSetShaderResources(0, 1, &view);
  const std::vector<std::uint8_t> token = d3d11record::MakeShaderToken(1, 0, 1);
  ID3D11PixelShader* shader = nullptr;
  ASSERT_EQ(device->CreatePixelShader(token.data(), token.size(), nullptr, &shader), S_OK);
  context->PSSetShader(shader, nullptr, 0);

  struct Case {
    const char* name;
    UINT filter, address;
    float reach;
    UINT x, y;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"point, first texel", D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP, 1, 0, 0, 0xFFFF0000u},
      {"point, second column", D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP, 1, 2, 0, 0xFF00FF00u},
      {"point, last texel", D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP, 1, 3, 3, 0xFFFFFFFFu},
      // u = 0.375: a quarter of the way from texel 0's centre to texel 1's.
      {"linear between columns", D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP, 1, 1, 0, 0xFFBF4000u},
      // u = v = 0.125 lie before texel 0's centre: clamping repeats texel
      // 0, wrapping mixes in a quarter of the far column and row:
      // red .75 * .75 + white .25 * .25, green and blue a quarter each.
      {"linear clamp at the edge", D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP, 1, 0, 0, 0xFFFF0000u},
      {"linear wrap at the edge", D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_WRAP, 1, 0, 0, 0xFF9F4040u},
      // u from 0 to 2: pixel 2 samples u = 1.25, texel 0 again when
      // wrapping, the last column when clamping.
      {"point wrap repeats", D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP, 2, 2, 0, 0xFFFF0000u},
      {"point clamp holds", D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP, 2, 2, 0, 0xFF00FF00u},
      {"point mirror turns back", D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_MIRROR, 2, 2, 0, 0xFF00FF00u},
  };
  for (const Case& c : cases) {
    D3D11_SAMPLER_DESC sampler{};
    sampler.Filter = c.filter;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = c.address;
    ID3D11SamplerState* state = nullptr;
    ASSERT_EQ(device->CreateSamplerState(&sampler, &state), S_OK);
    context->PSSetSamplers(0, 1, &state);
    state->Release();
    const float r = c.reach;
    Draw(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, {V(0, 0, 0xFFFFFFFFu, 0, 0), V(4, 0, 0xFFFFFFFFu, r, 0),
                                                  V(0, 4, 0xFFFFFFFFu, 0, r), V(4, 4, 0xFFFFFFFFu, r, r)});
    EXPECT_EQ(Pixel(c.x, c.y), c.expected) << c.name << std::hex << " got " << Pixel(c.x, c.y);
  }
  shader->Release();
  view->Release();
  texture->Release();
}

TEST_F(RasterTest, DepthTexturesAreDrawnAndReadThroughTheirTypelessFamily) {
  struct Family {
    const char* name;
    DXGI_FORMAT typeless, depth, read;
  };
  const Family families[] = {
      {"16-bit", DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM},
      {"24-bit", DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_R24_UNORM_X8_TYPELESS},
      {"32-bit", DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_R32_FLOAT},
  };
  const UINT both = D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE;
  const std::vector<std::uint8_t> token = d3d11record::MakeShaderToken(1, 0, 1);
  ID3D11PixelShader* shader = nullptr;
  ASSERT_EQ(device->CreatePixelShader(token.data(), token.size(), nullptr, &shader), S_OK);
  context->PSSetShader(shader, nullptr, 0);
  D3D11_SAMPLER_DESC sampler{};
  sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  ID3D11SamplerState* state = nullptr;
  ASSERT_EQ(device->CreateSamplerState(&sampler, &state), S_OK);
  context->PSSetSamplers(0, 1, &state);
  state->Release();

  for (const Family& f : families) {
    SCOPED_TRACE(f.name);
    // A texture made in the depth format itself takes no shader binding.
    const D3D11_TEXTURE2D_DESC typed{8, 8, 1, 1, f.depth, {1, 0}, D3D11_USAGE_DEFAULT, both, 0, 0};
    ID3D11Texture2D* refused = nullptr;
    EXPECT_EQ(device->CreateTexture2D(&typed, nullptr, &refused), E_INVALIDARG);
    ID3D11Texture2D* texture = Texture(8, 8, f.typeless, both);
    ASSERT_NE(texture, nullptr);

    D3D11_DEPTH_STENCIL_VIEW_DESC dsv{};
    dsv.ViewDimension = D3D11_VIEW_DIMENSION_TEXTURE2D;
    ID3D11DepthStencilView* depthView = nullptr;
    for (DXGI_FORMAT wrong : {DXGI_FORMAT_UNKNOWN, f.typeless, f.read}) {
      dsv.Format = wrong;
      EXPECT_EQ(device->CreateDepthStencilView(texture, &dsv, &depthView), E_INVALIDARG) << wrong;
    }
    dsv.Format = f.depth;
    ASSERT_EQ(device->CreateDepthStencilView(texture, &dsv, &depthView), S_OK);

    D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
    srv.ViewDimension = D3D11_VIEW_DIMENSION_TEXTURE2D;
    srv.Range.MipLevels = 1;
    ID3D11ShaderResourceView* view = nullptr;
    EXPECT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), E_INVALIDARG);
    for (DXGI_FORMAT wrong : {f.typeless, f.depth, DXGI_FORMAT_R8G8B8A8_UNORM}) {
      srv.Format = wrong;
      EXPECT_EQ(device->CreateShaderResourceView(texture, &srv, &view), E_INVALIDARG) << wrong;
    }
    srv.Format = f.read;
    ASSERT_EQ(device->CreateShaderResourceView(texture, &srv, &view), S_OK);

    // The depth cleared through one view is what a shader reads through
    // the other: 0.6 of full red.
    context->ClearDepthStencilView(depthView, D3D11_CLEAR_DEPTH, 0.6f, 0);
    context->PSSetShaderResources(0, 1, &view);
    Draw(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, {V(0, 0, 0xFFFFFFFFu, 0, 0), V(4, 0, 0xFFFFFFFFu, 1, 0),
                                                  V(0, 4, 0xFFFFFFFFu, 0, 1), V(4, 4, 0xFFFFFFFFu, 1, 1)});
    EXPECT_NEAR(static_cast<int>((Pixel(1, 1) >> 16) & 0xFF), 153, 1) << std::hex << Pixel(1, 1);
    ID3D11ShaderResourceView* none = nullptr;
    context->PSSetShaderResources(0, 1, &none);
    view->Release();
    depthView->Release();
    texture->Release();
  }
  // No colour texture takes a view in a depth family's own formats.
  ID3D11Texture2D* colour = Texture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
  ASSERT_NE(colour, nullptr);
  D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
  srv.Format = DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
  srv.ViewDimension = D3D11_VIEW_DIMENSION_TEXTURE2D;
  srv.Range.MipLevels = 1;
  ID3D11ShaderResourceView* view = nullptr;
  EXPECT_EQ(device->CreateShaderResourceView(colour, &srv, &view), E_INVALIDARG);
  colour->Release();
  shader->Release();
}

TEST_F(RasterTest, ViewportScissorDepthCullingAndTheAlphaTestDropPixels) {
  const std::vector<Vertex> quad = {V(0, 0, 0xFFFF0000u), V(8, 0, 0xFFFF0000u), V(0, 8, 0xFFFF0000u),
                                    V(8, 8, 0xFFFF0000u)};
  // Scissor: only when the rasterizer state enables it.
  const D3D11_RECT rect{2, 3, 4, 5};
  context->RSSetScissorRects(1, &rect);
  Draw(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, quad);
  EXPECT_EQ(Covered().size(), 64u);
  const float clear[4] = {0, 0, 0, 0};
  context->ClearRenderTargetView(view_, clear);
  Rasterizer(D3D11_CULL_NONE, true);
  Draw(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, quad);
  EXPECT_EQ(Covered(), (Cells{{2, 3}, {3, 3}, {2, 4}, {3, 4}}));

  // The viewport: pre-transformed vertices stand for a shader that maps
  // pixels into it, so they land only inside it as well.
  context->ClearRenderTargetView(view_, clear);
  Rasterizer(D3D11_CULL_NONE, false);
  const D3D11_VIEWPORT part{1, 2, 3, 2, 0, 1};
  context->RSSetViewports(1, &part);
  Draw(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, quad);
  EXPECT_EQ(Covered(), (Cells{{1, 2}, {2, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}));
  Draw(D3D11_PRIMITIVE_TOPOLOGY_LINELIST, {V(0, 2.5f, 0xFF00FF00u), V(8, 2.5f, 0xFF00FF00u)});
  Draw(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST, {V(0.5f, 0.5f), V(6.5f, 3.5f)});
  EXPECT_EQ(Covered(), (Cells{{1, 2}, {2, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}));
  const D3D11_VIEWPORT whole{0, 0, 8, 8, 0, 1};
  context->RSSetViewports(1, &whole);

  // Culling: the default state culls back faces, which are the
  // counter-clockwise ones on screen.
  context->ClearRenderTargetView(view_, clear);
  context->RSSetState(nullptr);
  Draw(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, {V(0, 0), V(0, 8), V(8, 0)});
  EXPECT_TRUE(Covered().empty());
  Draw(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, {V(0, 0), V(8, 0), V(0, 8)});
  EXPECT_FALSE(Covered().empty());

  // Depth: the default depth state keeps the nearer pixel.
  Rasterizer(D3D11_CULL_NONE, false);
  ID3D11Texture2D* depth = Texture(8, 8, DXGI_FORMAT_D32_FLOAT, D3D11_BIND_DEPTH_STENCIL);
  ID3D11DepthStencilView* depthView = nullptr;
  ASSERT_EQ(device->CreateDepthStencilView(depth, nullptr, &depthView), S_OK);
  context->OMSetRenderTargets(1, &view_, depthView);
  context->ClearDepthStencilView(depthView, D3D11_CLEAR_DEPTH, 1.0f, 0);
  auto at = [](float z, std::uint32_t color) {
    return std::vector<Vertex>{{0, 0, z, 1, color, 0, 0}, {8, 0, z, 1, color, 0, 0}, {0, 8, z, 1, color, 0, 0}};
  };
  Draw(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, at(0.5f, 0xFF0000FFu));
  Draw(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, at(0.7f, 0xFF00FF00u));
  EXPECT_EQ(Pixel(1, 1), 0xFF0000FFu);
  Draw(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, at(0.3f, 0xFFFF0000u));
  EXPECT_EQ(Pixel(1, 1), 0xFFFF0000u);
  context->OMSetRenderTargets(1, &view_, nullptr);
  depthView->Release();
  depth->Release();

  // The alpha-test functor: greater than 0.5 passes.
  const std::vector<std::uint8_t> token = d3d11record::MakeShaderToken(1, 0, 2);
  ID3D11PixelShader* shader = nullptr;
  ASSERT_EQ(device->CreatePixelShader(token.data(), token.size(), nullptr, &shader), S_OK);
  context->PSSetShader(shader, nullptr, 0);
  std::uint8_t constants[16] = {};
  const std::uint32_t greater = D3D11_COMPARISON_GREATER;
  const float reference = 0.5f;
  std::memcpy(constants, &greater, 4);
  std::memcpy(constants + 4, &reference, 4);
  const D3D11_BUFFER_DESC cbDesc{16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
  const D3D11_SUBRESOURCE_DATA cbData{constants, 0, 0};
  ID3D11Buffer* cb = nullptr;
  ASSERT_EQ(device->CreateBuffer(&cbDesc, &cbData, &cb), S_OK);
  context->PSSetConstantBuffers(0, 1, &cb);
  // No texture is bound, so the functor multiplies by transparent black:
  // bind a white one.
  const std::uint32_t white = 0xFFFFFFFFu;
  D3D11_TEXTURE2D_DESC desc{1, 1, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                            D3D11_BIND_SHADER_RESOURCE, 0, 0};
  const D3D11_SUBRESOURCE_DATA texel{&white, 4, 4};
  ID3D11Texture2D* texture = nullptr;
  ASSERT_EQ(device->CreateTexture2D(&desc, &texel, &texture), S_OK);
  ID3D11ShaderResourceView* srv = nullptr;
  ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &srv), S_OK);
  context->PSSetShaderResources(0, 1, &srv);
  context->ClearRenderTargetView(view_, clear);
  Draw(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST, {V(0.5f, 0.5f, 0x66FFFFFFu), V(1.5f, 0.5f, 0x99FFFFFFu)});
  EXPECT_EQ(Pixel(0, 0), 0u) << "alpha 0.4 is discarded";
  EXPECT_EQ(Pixel(1, 0), 0x99FFFFFFu);
  srv->Release();
  texture->Release();
  cb->Release();
  shader->Release();
}

TEST_F(RasterTest, IndexedDrawsReadTheVerticesTheIndicesName) {
  // Four corners of a 2x2 square at (4, 4), drawn as two triangles through
  // 16-bit indices with a base vertex of 1 (vertex 0 is a decoy).
  const std::vector<Vertex> vertices = {V(0, 0), V(4, 4), V(6, 4), V(4, 6), V(6, 6)};
  const D3D11_BUFFER_DESC vbDesc{static_cast<UINT>(vertices.size() * sizeof(Vertex)), D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  const D3D11_SUBRESOURCE_DATA vbData{vertices.data(), 0, 0};
  ASSERT_EQ(device->CreateBuffer(&vbDesc, &vbData, &buffer_), S_OK);
  const std::uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  const D3D11_BUFFER_DESC ibDesc{sizeof(indices), D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
  const D3D11_SUBRESOURCE_DATA ibData{indices, 0, 0};
  ID3D11Buffer* indexBuffer = nullptr;
  ASSERT_EQ(device->CreateBuffer(&ibDesc, &ibData, &indexBuffer), S_OK);
  const UINT stride = sizeof(Vertex);
  const UINT offset = 0;
  context->IASetVertexBuffers(0, 1, &buffer_, &stride, &offset);
  context->IASetIndexBuffer(indexBuffer, DXGI_FORMAT_R16_UINT, 0);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  context->DrawIndexed(6, 0, 1);
  EXPECT_EQ(Covered(), (Cells{{4, 4}, {5, 4}, {4, 5}, {5, 5}}));
  ASSERT_EQ(d3d11record::GetRecord().draws.size(), 1u);
  EXPECT_EQ(d3d11record::GetRecord().draws[0].vertexCount, 6u);
  indexBuffer->Release();
}

TEST_F(RasterTest, MultisampledTargetsResolveToTheCoveredColour) {
  Target(4, 4, 4);
  Draw(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, {V(0, 0, 0xFF204060u), V(2, 0, 0xFF204060u), V(0, 4, 0xFF204060u),
                                                V(2, 4, 0xFF204060u)});
  ID3D11Texture2D* single = Texture(4, 4, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
  context->ResolveSubresource(single, 0, target_, 0, DXGI_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(d3d11record::ReadPixel(single, 0, 1, 3), 0xFF204060u);
  EXPECT_EQ(d3d11record::ReadPixel(single, 0, 2, 3), 0u);
  single->Release();
}

}  // namespace
