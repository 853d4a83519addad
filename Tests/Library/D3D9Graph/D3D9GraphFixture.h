// The Direct3D 9 back end on the record device with graphs built by hand:
// each drawing piece on its own A8R8G8B8 texture whose texels past the
// piece are a bleed colour, so a draw that samples outside its piece shows.
// Drawing goes through the stage programs (the base shaders' tokens run no
// pixels on the record device).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "DxGraphicsDispatch.h"
#include "Library/D3D9Start/D3D9StartFixture.h"
#include "Windows/DxGraphicsD3D9Graph.h"
#include "Windows/DxGraphicsD3D9Ops.h"
#include "Windows/DxGraphicsTextureSets.h"

namespace d3d9graphtest {

using namespace GameLib;
using namespace standin;
namespace rec = standin::d3d9record;

constexpr std::uint32_t kDest = 0x102040u;   // the cleared back buffer
constexpr std::uint32_t kBleed = 0xFF00FFu;  // texels outside every piece
constexpr int kScreenW = 640, kScreenH = 480;

// The image's pixel (x, y): every pixel of a graph up to 15 x 15 differs.
inline std::uint32_t Pattern(int x, int y) {
  return 0xFF000000u | static_cast<std::uint32_t>(0x08 + 16 * x) << 16 |
         static_cast<std::uint32_t>(0x08 + 16 * y) << 8 | 0x80u;
}

// A graph record with its drawing pieces, side by side across the width.
struct TestGraph {
  std::vector<std::uint64_t> record;  // GraphHandleData, then the pieces
  GraphImageOrig image{};
  std::vector<GraphTexturePiece> texturePieces;
  std::vector<D3D9TextureSet> sets;
  std::vector<IDirect3DTexture9*> textures;

  GraphHandleData* data() { return reinterpret_cast<GraphHandleData*>(record.data()); }
  GraphDrawPiece* pieces() { return GraphDrawPieces(data()); }
  ~TestGraph() {
    for (IDirect3DTexture9* t : textures)
      if (t != nullptr) t->Release();
  }
};

class D3D9GraphTest : public d3d9starttest::D3D9StartFixture {
 protected:
  std::vector<std::unique_ptr<TestGraph>> graphs_;

  void SetUp() override {
    GraphicsDrawState = GraphicsDrawStateRecord{};
    D3D9StartFixture::SetUp();
    ASSERT_EQ(Start(), 0);
    D3D9DrawSeams.untexturedPixelShader = nullptr;
    D3D9DrawSeams.texturedPixelShader = nullptr;
    Graphics_D3D9_ReapplyAllStates();
    GraphicsDrawState.tint = 0xFFFFFF;
    GraphicsDrawState.samplingMode = 0;
    SetArea(0, 0, kScreenW, kScreenH);
    Graphics_DefaultUnsetAddressModes();
    D3D9State.drawColor = 0xFFFFFFFFu;
    // Screen colours are 0x00RRGGBB while a device draws.
    GraphicsSystemFlags.deviceInUse = 1;
    Clear();
    rec::Clear();
  }
  void TearDown() override {
    Graphics_D3D9_FlushVertices(0);
    Graphics_D3D9_Batch_SetTexture(nullptr);
    Graphics_D3D9_Batch_SetBlendTexture(nullptr, 0, 0);
    for (int stage = 0; stage < 8; ++stage) D3D9Dev_SetTexture(static_cast<DWORD>(stage), nullptr);
    graphs_.clear();
    D3D9StartFixture::TearDown();
    GraphicsDrawState = GraphicsDrawStateRecord{};
  }

  static void SetArea(int l, int t, int r, int b) {
    GraphicsDrawState.drawRegion = RECT{l, t, r, b};
    GraphicsDrawState.drawRegionF[0] = static_cast<float>(l);
    GraphicsDrawState.drawRegionF[1] = static_cast<float>(t);
    GraphicsDrawState.drawRegionF[2] = static_cast<float>(r);
    GraphicsDrawState.drawRegionF[3] = static_cast<float>(b);
  }
  static void Clear(std::uint32_t colour = kDest) {
    D3D9Dev_Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | colour, 1.0f, 0);
  }

  IDirect3DTexture9* Texture(int w, int h, const std::vector<std::uint32_t>& texels) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(D3D9Dev_CreateTexture(w, h, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr, 0),
              D3D_OK);
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < h; ++y)
      std::memcpy(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch, &texels[static_cast<std::size_t>(y) * w],
                  static_cast<std::size_t>(w) * 4);
    t->UnlockRect(0);
    return t;
  }

  // A graph of w x h pixels cut into pieces of the given widths; each
  // piece's texture is `slack` texels wider and taller than the piece.
  // `pixel` gives the image (Pattern by default).
  GraphHandleData* Graph(int w, int h, std::vector<int> pieceWidths = {}, int slack = 2,
                         std::function<std::uint32_t(int, int)> pixel = Pattern) {
    if (pieceWidths.empty()) pieceWidths = {w};
    auto g = std::make_unique<TestGraph>();
    const std::size_t n = pieceWidths.size();
    const std::size_t bytes =
        sizeof(GraphHandleData) + std::max<std::size_t>(n, kGraphInlineDrawPieces) * sizeof(GraphDrawPiece);
    g->record.assign(bytes / 8 + 1, 0);
    g->texturePieces.resize(n);
    g->sets.resize(n);
    g->textures.resize(n);
    int x0 = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const int pw = pieceWidths[i], tw = pw + slack, th = h + slack;
      std::vector<std::uint32_t> texels(static_cast<std::size_t>(tw) * th, 0xFF000000u | kBleed);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < pw; ++x) texels[static_cast<std::size_t>(y) * tw + x] = pixel(x0 + x, y);
      g->textures[i] = Texture(tw, th, texels);
      g->sets[i] = D3D9TextureSet{};
      g->sets[i].texture = g->textures[i];
      g->texturePieces[i] = GraphTexturePiece{&g->sets[i], x0, 0, pw, h, tw, th};
      GraphDrawPiece& p = g->pieces()[i];
      p = GraphDrawPiece{};
      p.destX = x0;
      p.destXF = static_cast<float>(x0);
      p.width = pw;
      p.height = h;
      p.widthF = static_cast<float>(pw);
      p.heightF = static_cast<float>(h);
      const float l = static_cast<float>(x0), r = static_cast<float>(x0 + pw), b = static_cast<float>(h);
      const float u1 = static_cast<float>(pw) / tw, v1 = static_cast<float>(h) / th;
      p.vertices[0] = {l, 0, 0, 0};
      p.vertices[1] = {r, 0, u1, 0};
      p.vertices[2] = {l, b, 0, v1};
      p.vertices[3] = {r, b, u1, v1};
      for (int c = 0; c < 4; ++c) {
        const GraphVertex& v = p.vertices[c];
        p.aboveDiagonal[c] = v.y <= h - v.x * h / w ? 1 : 0;
      }
      p.texture = &g->texturePieces[i];
      x0 += pw;
    }
    g->image.refCount = 1;
    g->image.desc.deviceImage = 1;
    g->image.width = w;
    g->image.height = h;
    g->image.pieceCount = static_cast<int>(n);
    g->image.pieces = g->texturePieces.data();
    GraphHandleData* d = g->data();
    d->image = &g->image;
    d->width = w;
    d->height = h;
    d->widthF = static_cast<float>(w);
    d->heightF = static_cast<float>(h);
    d->drawPieceCount = static_cast<int>(n);
    graphs_.push_back(std::move(g));
    return d;
  }

  // What choosing a blend graph does before a draw: its first piece's
  // texture in the batch, cross-faded at `ratio` (255: the image alone).
  static void UseBlendGraph(GraphHandleData* blend, int ratio) {
    const GraphTexturePiece* tp = GraphDrawPieces(blend)[0].texture;
    Graphics_D3D9_Batch_SetBlendTexture(static_cast<D3D9TextureSet*>(tp->texture)->texture, tp->textureWidth,
                                        tp->textureHeight);
    const int params[1] = {ratio};
    Graphics_D3D9_Batch_SetBlendGraphMode(0, params);
    GraphicsDrawState.blendGraph = 1;
  }

  // Draws what is batched and reads the back buffer (0x00RRGGBB).
  static std::vector<std::uint32_t> Screen() {
    Graphics_D3D9_FlushVertices(0);
    std::vector<std::uint32_t> px = rec::ReadPixels(D3D9Device.backBuffer);
    for (std::uint32_t& p : px) p &= 0xFFFFFFu;
    return px;
  }
  static std::uint32_t At(const std::vector<std::uint32_t>& px, int x, int y) {
    return px[static_cast<std::size_t>(y) * kScreenW + x];
  }
};

// The back buffer against a picture given pixel by pixel (the cleared
// colour where `want` gives kDest); names the first few differences.
inline ::testing::AssertionResult ScreenIs(const std::vector<std::uint32_t>& px,
                                           const std::function<std::uint32_t(int, int)>& want) {
  int wrong = 0;
  ::testing::Message m;
  for (int y = 0; y < kScreenH; ++y)
    for (int x = 0; x < kScreenW; ++x) {
      const std::uint32_t got = px[static_cast<std::size_t>(y) * kScreenW + x], w = want(x, y) & 0xFFFFFFu;
      if (got != w && wrong++ < 6)
        m << std::hex << " (" << std::dec << x << ", " << y << ") 0x" << std::hex << got << " want 0x" << w;
    }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " pixels differ:" << m;
}

// A graph's image at (x0, y0), `scale` times its size, turned left-right
// when `mirror`; the cleared colour elsewhere.
inline std::function<std::uint32_t(int, int)> Placed(int x0, int y0, int w, int h, int scale = 1, bool mirror = false) {
  return [=](int x, int y) {
    const int gx = (x - x0) / scale, gy = (y - y0) / scale;
    if (x < x0 || y < y0 || gx >= w || gy >= h) return kDest;
    return Pattern(mirror ? w - 1 - gx : gx, gy);
  };
}

}  // namespace d3d9graphtest
