// The record device's triangle coverage against Mesa's software
// rasteriser (through OSMesa), an implementation written apart from ours:
// random triangles with vertices on the 1/256 grid (half of them on
// half-pixel positions), and random clip-space triangles that both sides
// project and clip, counted by additive blending on both sides.
//
// Pixels whose centre lies exactly on an edge are left out of the
// comparison: Mesa decides those ties by OpenGL's conventions, which for
// sloped edges differ from Direct3D's top-left rule. The ties are pinned by
// the hand-worked cases of D3D11RecordRasterTest.
#ifdef PLAYER_TEST_OSMESA

#include <GL/gl.h>
#include <GL/osmesa.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "D3D11RecordFixture.h"

namespace {

using namespace standin;

struct Vertex {
  float x, y, z, rhw;
  std::uint32_t color;
  float u, v;
};

constexpr int kSize = 32;

class OsMesaCoverageTest : public d3d11test::RecordDeviceTest {
 protected:
  void SetUp() override {
    RecordDeviceTest::SetUp();
    mesa_ = OSMesaCreateContextExt(OSMESA_RGBA, 0, 0, 0, nullptr);
    ASSERT_NE(mesa_, nullptr);
    ASSERT_TRUE(OSMesaMakeCurrent(mesa_, mesaPixels_, GL_UNSIGNED_BYTE, kSize, kSize));
    // OSMESA_Y_UP stays 1 and y is not flipped: memory row r is window row r.
    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kSize, 0, kSize, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);

    target_ = Texture(kSize, kSize, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    ASSERT_EQ(device->CreateRenderTargetView(target_, nullptr, &view_), S_OK);
    context->OMSetRenderTargets(1, &view_, nullptr);
    D3D11_RASTERIZER_DESC rs{};
    rs.FillMode = D3D11_FILL_SOLID;
    rs.CullMode = D3D11_CULL_NONE;
    ID3D11RasterizerState* state = nullptr;
    ASSERT_EQ(device->CreateRasterizerState(&rs, &state), S_OK);
    context->RSSetState(state);
    state->Release();
    D3D11_BLEND_DESC blend{};
    blend.RenderTarget[0] = {TRUE, D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE,
                             D3D11_BLEND_ONE, D3D11_BLEND_OP_ADD, 15};
    ID3D11BlendState* blendState = nullptr;
    ASSERT_EQ(device->CreateBlendState(&blend, &blendState), S_OK);
    context->OMSetBlendState(blendState, nullptr, 0xFFFFFFFFu);
    blendState->Release();
  }

  void TearDown() override {
    if (view_ != nullptr) view_->Release();
    if (target_ != nullptr) target_->Release();
    OSMesaDestroyContext(mesa_);
    RecordDeviceTest::TearDown();
  }

  void Clear() {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    const float clear[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(view_, clear);
  }

  void Draw(const std::vector<Vertex>& vertices) {
    glBegin(GL_TRIANGLES);
    glColor4ub(1, 0, 0, 255);
    for (const Vertex& v : vertices) glVertex2f(v.x, v.y);
    glEnd();
    glFinish();
    const D3D11_BUFFER_DESC desc{static_cast<UINT>(vertices.size() * sizeof(Vertex)), D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA data{vertices.data(), 0, 0};
    ID3D11Buffer* buffer = nullptr;
    ASSERT_EQ(device->CreateBuffer(&desc, &data, &buffer), S_OK);
    const UINT stride = sizeof(Vertex);
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->Draw(static_cast<UINT>(vertices.size()), 0);
    buffer->Release();
  }

  // Whether the centre of pixel (x, y) lies on an edge of one of the
  // triangles, decided exactly in 1/256 units.
  static bool OnAnEdge(const std::vector<Vertex>& vertices, int x, int y) {
    const std::int64_t cx = x * 256 + 128, cy = y * 256 + 128;
    for (std::size_t t = 0; t + 2 < vertices.size(); t += 3) {
      for (int e = 0; e < 3; ++e) {
        const Vertex& a = vertices[t + e];
        const Vertex& b = vertices[t + (e + 1) % 3];
        const auto ax = static_cast<std::int64_t>(a.x * 256), ay = static_cast<std::int64_t>(a.y * 256);
        const auto bx = static_cast<std::int64_t>(b.x * 256), by = static_cast<std::int64_t>(b.y * 256);
        if ((bx - ax) * (cy - ay) - (by - ay) * (cx - ax) == 0 && cx >= std::min(ax, bx) && cx <= std::max(ax, bx) &&
            cy >= std::min(ay, by) && cy <= std::max(ay, by)) {
          return true;
        }
      }
    }
    return false;
  }

  int Ours(int x, int y) { return static_cast<int>(d3d11record::ReadPixel(target_, 0, x, y) & 0xFF); }
  int Mesa(int x, int y) { return mesaPixels_[(y * kSize + x) * 4]; }

  OSMesaContext mesa_ = nullptr;
  std::uint8_t mesaPixels_[kSize * kSize * 4] = {};
  ID3D11Texture2D* target_ = nullptr;
  ID3D11RenderTargetView* view_ = nullptr;
};

TEST_F(OsMesaCoverageTest, RandomTrianglesCoverTheSamePixelsAsMesa) {
  std::mt19937 random(2024);
  // Vertices stay inside the target: OpenGL clips what leaves its view
  // volume, which moves vertices by float rounding, while the device
  // rasterises the whole triangle and only drops pixels off the target.
  std::uniform_int_distribution<int> fine(0, kSize * 256);
  std::uniform_int_distribution<int> half(0, 2 * kSize);
  int compared = 0;
  int ties = 0;
  for (int round = 0; round < 200; ++round) {
    Clear();
    std::vector<Vertex> vertices;
    for (int i = 0; i < 3 * 3; ++i) {
      float x, y;
      if (random() % 2 == 0) {
        x = half(random) / 2.0f;
        y = half(random) / 2.0f;
      } else {
        x = fine(random) / 256.0f;
        y = fine(random) / 256.0f;
      }
      vertices.push_back(Vertex{x, y, 0.5f, 1.0f, 0xFF010101u, 0, 0});
    }
    Draw(vertices);
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        if (OnAnEdge(vertices, x, y)) {
          ++ties;
          continue;
        }
        ASSERT_EQ(Ours(x, y), Mesa(x, y)) << "round " << round << " pixel " << x << "," << y;
        compared += Mesa(x, y);
      }
    }
  }
  EXPECT_GT(compared, 10000) << "the triangles covered too little to compare";
  EXPECT_GT(ties, 0) << "the half-pixel vertices should have made ties";
}

// Clip-space triangles through a vertex functor against Mesa given the
// same points: some vertices lie behind the near plane or past the far
// one, so both sides clip. OpenGL keeps -w <= z <= w and y up, so Mesa is
// given (x, -y, 2z - w, w), which keeps exactly 0 <= z <= w and the same
// rows. Pixels whose centre lies within 1/64 pixel of an edge of a clipped
// triangle's image are left out: the two sides project in different float
// steps, and such centres may fall either way.
TEST_F(OsMesaCoverageTest, ProjectedAndClippedTrianglesCoverTheSamePixelsAsMesa) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  D3D11_RASTERIZER_DESC rs{};
  rs.FillMode = D3D11_FILL_SOLID;
  rs.CullMode = D3D11_CULL_NONE;
  rs.DepthClipEnable = TRUE;
  ID3D11RasterizerState* state = nullptr;
  ASSERT_EQ(device->CreateRasterizerState(&rs, &state), S_OK);
  context->RSSetState(state);
  state->Release();
  const D3D11_VIEWPORT viewport{0, 0, kSize, kSize, 0, 1};
  context->RSSetViewports(1, &viewport);
  d3d11record::RegisterVertexFunctor(50, 0, [](const d3d11record::VertexInput& in, d3d11record::VertexOutput& out) {
    in.Element("POSITION", 0, out.position);
    out.color[0] = 1.0f / 255;
    out.color[3] = 1;
  });
  const std::vector<std::uint8_t> token = d3d11record::MakeShaderToken(0, 50, 0);
  ID3D11VertexShader* shader = nullptr;
  ASSERT_EQ(device->CreateVertexShader(token.data(), token.size(), nullptr, &shader), S_OK);
  context->VSSetShader(shader, nullptr, 0);

  struct Clip {
    double x, y, z, w;
  };
  // The triangle's image after clipping to 0 <= z <= w, as pixel points.
  auto image = [](const Clip* t) {
    std::vector<Clip> polygon(t, t + 3);
    for (int plane = 0; plane < 2; ++plane) {
      std::vector<Clip> next;
      for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Clip& p = polygon[i];
        const Clip& q = polygon[(i + 1) % polygon.size()];
        const double dp = plane == 0 ? p.z : p.w - p.z, dq = plane == 0 ? q.z : q.w - q.z;
        if (dp >= 0) next.push_back(p);
        if ((dp >= 0) != (dq >= 0)) {
          const double k = dp / (dp - dq);
          next.push_back({p.x + (q.x - p.x) * k, p.y + (q.y - p.y) * k, p.z + (q.z - p.z) * k, p.w + (q.w - p.w) * k});
        }
      }
      polygon = next;
    }
    std::vector<std::pair<double, double>> points;
    for (const Clip& c : polygon) points.push_back({(1 + c.x / c.w) * kSize / 2, (1 - c.y / c.w) * kSize / 2});
    return points;
  };
  auto nearAnEdge = [](const std::vector<std::vector<std::pair<double, double>>>& images, int x, int y) {
    const double cx = x + 0.5, cy = y + 0.5;
    for (const auto& points : images) {
      for (std::size_t i = 0; i < points.size(); ++i) {
        const auto [ax, ay] = points[i];
        const auto [bx, by] = points[(i + 1) % points.size()];
        const double dx = bx - ax, dy = by - ay, length2 = dx * dx + dy * dy;
        const double k = length2 > 0 ? std::clamp(((cx - ax) * dx + (cy - ay) * dy) / length2, 0.0, 1.0) : 0.0;
        if (std::hypot(ax + dx * k - cx, ay + dy * k - cy) < 1.0 / 64) return true;
      }
    }
    return false;
  };

  std::mt19937 random(77);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int compared = 0, clipped = 0;
  for (int round = 0; round < 150; ++round) {
    Clear();
    std::vector<Clip> triangles;
    for (int i = 0; i < 3 * 2; ++i) {
      const double w = 0.5 + 2.5 * unit(random);
      const double x = (unit(random) * 2.4 - 1.2) * w, y = (unit(random) * 2.4 - 1.2) * w;
      const double z = (unit(random) * 1.6 - 0.3) * w;
      if (z < 0 || z > w) ++clipped;
      triangles.push_back({x, y, z, w});
    }
    glBegin(GL_TRIANGLES);
    glColor4ub(1, 0, 0, 255);
    for (const Clip& c : triangles) {
      glVertex4f(static_cast<float>(c.x), static_cast<float>(-c.y), static_cast<float>(2 * c.z - c.w),
                 static_cast<float>(c.w));
    }
    glEnd();
    glFinish();
    struct Point {
      float x, y, z, w;
      std::uint32_t color;
    };
    std::vector<Point> points;
    for (const Clip& c : triangles) {
      points.push_back({static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z),
                        static_cast<float>(c.w), 0});
    }
    const D3D11_BUFFER_DESC desc{static_cast<UINT>(points.size() * sizeof(Point)), D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA data{points.data(), 0, 0};
    ID3D11Buffer* buffer = nullptr;
    ASSERT_EQ(device->CreateBuffer(&desc, &data, &buffer), S_OK);
    const UINT stride = sizeof(Point), offset = 0;
    context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->Draw(static_cast<UINT>(points.size()), 0);
    buffer->Release();
    std::vector<std::vector<std::pair<double, double>>> images;
    for (std::size_t t = 0; t < triangles.size(); t += 3) images.push_back(image(&triangles[t]));
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        if (nearAnEdge(images, x, y)) continue;
        ASSERT_EQ(Ours(x, y), Mesa(x, y)) << "round " << round << " pixel " << x << "," << y;
        compared += Mesa(x, y);
      }
    }
  }
  context->VSSetShader(nullptr, nullptr, 0);
  shader->Release();
  EXPECT_GT(compared, 10000) << "the triangles covered too little to compare";
  EXPECT_GT(clipped, 100) << "too few vertices lay outside the depth range";
}

}  // namespace

#endif  // PLAYER_TEST_OSMESA
