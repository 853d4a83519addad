// Direct3D 9 textures of graph images on the record device: what each kind
// of image is made as, uploads read back texel by texel, the pools'
// limits and ageing on the fake clock, failures that stop creation, and
// that the fixture's tear-down finds no device object left alive.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsColorMath.h"
#include "DxGraphicsDispatch.h"
#include "DxHandle.h"
#include "DxSystem.h"
#include "DxModelD3D9.h"
#include "DxThread.h"
#include "Library/D3D9Start/D3D9StartFixture.h"
#include "RuDSyncLoad.h"
#include "Support/ImageFileWriter.h"
#include "Windows/DxGraphicsD3D9Calls.h"
#include "Windows/DxGraphicsD3D9Present.h"
#include "Windows/DxGraphicsD3D9Texture.h"
#include "Windows/DxGraphicsFormatTables.h"

namespace d3d9texturetest {
namespace {

using namespace GameLib;
using namespace standin;
namespace rec = standin::d3d9record;

// A hand-made image of one piece, as the front end lays it out.
struct OneImage {
  GraphImageOrig image{};
  GraphTexturePiece piece{};
  OneImage(int formatIndex, int size, bool drawable, bool cube = false, int mips = 1, bool managed = true) {
    image.refCount = 1;
    image.formatIndex = formatIndex;
    image.desc.deviceImage = 1;
    image.desc.drawable = drawable ? 1 : 0;
    image.desc.cubeMap = cube ? 1 : 0;
    image.desc.passThrough5 = managed ? 1 : 0;
    image.width = image.height = size;
    image.movieHandle = -1;
    image.mipLevels = mips;
    image.pieceCount = 1;
    image.pieces = &piece;
    piece = GraphTexturePiece{nullptr, 0, 0, size, size, size, size};
  }
  ~OneImage() { Graphics_D3D9_OrigTexture_Release(&image); }
  D3D9TextureSet* Set() const { return static_cast<D3D9TextureSet*>(piece.texture); }
};

D3DSURFACE_DESC DescOf(IDirect3DSurface9* surface) {
  D3DSURFACE_DESC d{};
  D3D9Surface_GetDesc(surface, &d);
  return d;
}

// An X8R8G8B8 image whose pixel (x, y) is red 16x+1, green 16y+2, blue 3.
BASEIMAGE RampImage(int width, int height) {
  BASEIMAGE image{};
  BaseImage_CreateXRGB8(width, height, &image);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.Pixels) + y * image.Pitch);
    for (int x = 0; x < width; ++x) row[x] = 0xFF000003u | (16u * x + 1) << 16 | (16u * y + 2) << 8;
  }
  return image;
}

class D3D9TextureTest : public d3d9starttest::D3D9StartFixture {
 protected:
  DeviceGraphicsBackend backend_;
  std::vector<int> graphs_;
  int argb_ = -1;  // a colour-format index the table maps to A8R8G8B8

  void SetUp() override {
    D3D9StartFixture::SetUp();
    ASyncLoad_ResetForTests();
    Handle_ResetForTests();
    ASSERT_EQ(Start(), 0);
    ASyncLoad_Initialize(Thread_GetCurrentId());
    GraphicsSystemFlags.maxTextureSize = 256;
    ASSERT_EQ(Graphics_RegisterHandleTypes(), 0);
    GraphicsSetupState.setUp = 1;
    GraphicsApiSelector = kGraphicsApiD3D9;
    Graphics_InstallBackend(&backend_);
    for (int i = 0; i < kColorFormatIndexCount && argb_ < 0; ++i)
      if (D3D9FormatTable.color[i] == D3DFMT_A8R8G8B8) argb_ = i;
    ASSERT_GE(argb_, 0);
  }
  void TearDown() override {
    for (int graph : graphs_) DeleteGraphHandle(graph);
    Graphics_InstallBackend(nullptr);
    Handle_ResetForTests();
    ASyncLoad_ResetForTests();
    GraphicsApiSelector = kGraphicsApiNone;
    D3D9StartFixture::TearDown();  // checks that no record object is left alive
  }

  int MakeGraph(int width, int height, bool drawable) {
    GraphSetupParams p;
    Graphics_InitGraphSetupParams(&p);
    p.drawable = drawable ? 1 : 0;
    const int graph = Handle_Add(HandleType_Graph, 0, -1);
    if (graph < 0) return -1;
    if (Graphics_SetupGraphHandle(p, graph, width, height, 0, 0, 0, 0, -1) < 0) {
      Handle_Delete(graph);
      return -1;
    }
    graphs_.push_back(graph);
    return graph;
  }
  // Points the graph at a hand-made image (its single draw piece at the
  // image's piece) until Restore.
  struct Adopted {
    GraphHandleData* data;
    GraphImageOrig* image;
    GraphTexturePiece* piece;
    void Restore() {
      data->image = image;
      GraphDrawPieces(data)[0].texture = piece;
    }
  };
  static Adopted Adopt(int graph, OneImage& one) {
    GraphHandleData* data = GetGraphHandleData(graph);
    Adopted a{data, data->image, GraphDrawPieces(data)[0].texture};
    data->image = &one.image;
    GraphDrawPieces(data)[0].texture = &one.piece;
    return a;
  }
  static D3D9TextureSet* SetOf(int graph) {
    return static_cast<D3D9TextureSet*>(GetGraphHandleData(graph)->image->pieces[0].texture);
  }
};

// ---- Creation -------------------------------------------------------------------------------

TEST_F(D3D9TextureTest, EachKindOfImageGetsItsObjects) {
  struct Case {
    const char* name;
    bool drawable, cube, managed;
    int mips;
    int surfaces;
    DWORD usage;
    D3DPOOL pool;
    bool depth;
  };
  const Case cases[] = {
      {"managed plain", false, false, true, 1, 1, 0, D3DPOOL_MANAGED, false},
      {"default-pool plain, 3 mips", false, false, false, 3, 1, 0, D3DPOOL_DEFAULT, false},
      {"drawable: render target in the default pool", true, false, true, 1, 1, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
       false},
      {"cube map: six face surfaces", false, true, true, 1, 6, 0, D3DPOOL_MANAGED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneImage one(argb_, 8, c.drawable, c.cube, c.mips, c.managed);
    ASSERT_EQ(Graphics_D3D9_OrigTexture_Create(&one.image, 0), 0);
    D3D9TextureSet* set = one.Set();
    ASSERT_NE(set, nullptr);
    ASSERT_NE(set->texture, nullptr);
    for (int f = 0; f < 6; ++f) EXPECT_EQ(set->surfaces[f] != nullptr, f < c.surfaces) << "face " << f;
    const D3DSURFACE_DESC d = DescOf(set->surfaces[0]);
    EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(d.Width, 8u);
    EXPECT_EQ(d.Usage & D3DUSAGE_RENDERTARGET, c.usage);
    // The extended device has no managed pool.
    EXPECT_EQ(d.Pool, D3D9_IsDirect3D9Ex() != 0 ? D3DPOOL_DEFAULT : c.pool);
    EXPECT_EQ(set->depthStencil != nullptr, c.depth);
    EXPECT_EQ(set->multisampleTarget, nullptr);
    // A second call completes nothing new and keeps the objects.
    IDirect3DBaseTexture9* texture = set->texture;
    ASSERT_EQ(Graphics_D3D9_OrigTexture_Create(&one.image, 0), 0);
    EXPECT_EQ(set->texture, texture);
  }
}

TEST_F(D3D9TextureTest, DrawableImageStartsCleared) {
  OneImage one(argb_, 4, true);
  ASSERT_EQ(Graphics_D3D9_OrigTexture_Create(&one.image, 0), 0);
  for (std::uint32_t p : rec::ReadPixels(one.Set()->surfaces[0])) EXPECT_EQ(p, 0u);
}

TEST_F(D3D9TextureTest, OwnDepthSurfaceFollowsTheFlag) {
  OneImage one(argb_, 8, true);
  one.image.hasDepthBuffer = 1;
  ASSERT_EQ(Graphics_D3D9_OrigTexture_Create(&one.image, 0), 0);
  ASSERT_NE(one.Set()->depthStencil, nullptr);
  EXPECT_EQ(DescOf(one.Set()->depthStencil).Width, 8u);
}

TEST_F(D3D9TextureTest, FailedCreationStopsWithMinusOneAndSaysWhy) {
  {
    // No device format for the index.
    OneImage one(argb_, 8, false);
    D3D9FormatTable.color[argb_] = D3DFMT_UNKNOWN;
    EXPECT_EQ(Graphics_D3D9_OrigTexture_Create(&one.image, 0), -1);
    EXPECT_TRUE(Logged("指定のフォーマットで作成できるテクスチャフォーマットがありませんでした"));
    EXPECT_EQ(one.Set(), nullptr);
    D3D9FormatTable.color[argb_] = D3DFMT_A8R8G8B8;
  }
  {
    // A format the device refuses: the texture is not made and nothing
    // goes on with a missing texture.
    OneImage one(argb_, 8, false);
    D3D9FormatTable.color[argb_] = static_cast<D3DFORMAT>(0x7777);
    EXPECT_EQ(Graphics_D3D9_OrigTexture_Create(&one.image, 0), -1);
    EXPECT_TRUE(Logged("テクスチャの作成に失敗しました"));
    ASSERT_NE(one.Set(), nullptr);
    EXPECT_EQ(one.Set()->texture, nullptr);
    EXPECT_EQ(one.Set()->surfaces[0], nullptr);
    D3D9FormatTable.color[argb_] = D3DFMT_A8R8G8B8;
  }
  {
    OneImage one(argb_, 8, false);
    GameLib::D3D9DeviceObjectsRecord saved = D3D9DeviceObjects;
    D3D9DeviceObjects.device = nullptr;
    EXPECT_EQ(Graphics_D3D9_OrigTexture_Create(&one.image, 0), -1);
    D3D9DeviceObjects = saved;
  }
}

TEST_F(D3D9TextureTest, DeletingAGraphLeavesNoDeviceObjectBehind) {
  const std::int64_t before = rec::LiveObjects();
  const int target = MakeGraph(16, 16, true);
  const int plain = MakeGraph(300, 20, false);  // more than one piece
  ASSERT_GT(target, 0);
  ASSERT_GT(plain, 0);
  EXPECT_GT(rec::LiveObjects(), before);
  EXPECT_GT(GetGraphHandleData(plain)->image->pieceCount, 1);
  DeleteGraphHandle(target);
  DeleteGraphHandle(plain);
  graphs_.clear();
  EXPECT_EQ(rec::LiveObjects(), before);
}

TEST_F(D3D9TextureTest, BlockImagesNeedDecodingUnlessTheTextureTakesTheirCode) {
  struct Case {
    const char* name;
    bool device;
    D3DFORMAT texture;
    int imageCode, alphaCode;
    int convertImage, convertAlpha;
  };
  const Case cases[] = {
      {"DXT5 into DXT5", true, D3DFMT_DXT5, 5, -1, 0, 0},
      {"DXT1 into DXT5", true, D3DFMT_DXT5, 1, 5, 1, 0},
      // No Direct3D 9 texture holds codes 6 and 7.
      {"BC7 codes always decode", true, D3DFMT_A8R8G8B8, 6, 7, 1, 1},
      {"plain pixels", true, D3DFMT_A8R8G8B8, 0, 0, 0, 0},
      {"software image decodes every block code", false, D3DFMT_DXT1, 1, 7, 1, 1},
  };
  for (const Case& c : cases) {
    OneImage one(argb_, 8, false);
    one.image.desc.deviceImage = c.device ? 1 : 0;
    const D3DFORMAT saved = D3D9FormatTable.color[argb_];
    D3D9FormatTable.color[argb_] = c.texture;
    int image = -1, alpha = -1;
    // Asked through the dispatch, as the upload asks.
    EXPECT_EQ(Graphics_QueryCompressedTransfer(&one.image, c.imageCode, &image, c.alphaCode, &alpha), 0);
    EXPECT_EQ(image, c.convertImage) << c.name;
    EXPECT_EQ(alpha, c.convertAlpha) << c.name;
    D3D9FormatTable.color[argb_] = saved;
  }
}

// ---- Transfers ------------------------------------------------------------------------------

// A 3 x 3 ramp into a graph whose texture is 4 x 4: the edge column and row
// repeat the last texel for filtering; worked by hand.
TEST_F(D3D9TextureTest, TransferReadsBackExactlyWithTheEdgeRepeated) {
  struct Case {
    const char* name;
    bool drawable;
  };
  for (const Case& c : {Case{"plain", false}, Case{"drawable", true}}) {
    SCOPED_TRACE(c.name);
    const int graph = MakeGraph(3, 3, c.drawable);
    ASSERT_GT(graph, 0);
    // The image covers 3 x 3 of a 4 x 4 texture.
    OneImage one(argb_, 4, c.drawable);
    one.piece.width = one.piece.height = 3;
    one.image.width = one.image.height = 3;
    ASSERT_EQ(Graphics_D3D9_OrigTexture_Create(&one.image, 0), 0);
    Adopted adopted = Adopt(graph, one);
    BASEIMAGE image = RampImage(3, 3);
    const RECT all{0, 0, 3, 3};
    ASSERT_EQ(Graphics_D3D9_TransferImageToGraph(all, 0, 0, graph, &image, nullptr, 0, 1, 0), 0);
    const std::vector<std::uint32_t> px = rec::ReadPixels(one.Set()->surfaces[0]);
    adopted.Restore();
    ASSERT_EQ(px.size(), 16u);
    const std::uint32_t r0 = 0x01, r1 = 0x11, r2 = 0x21, g0 = 0x02, g1 = 0x12, g2 = 0x22;
    auto texel = [](std::uint32_t r, std::uint32_t g) { return 0xFF000003u | r << 16 | g << 8; };
    const std::uint32_t want[16] = {
        texel(r0, g0), texel(r1, g0), texel(r2, g0), texel(r2, g0),  //
        texel(r0, g1), texel(r1, g1), texel(r2, g1), texel(r2, g1),  //
        texel(r0, g2), texel(r1, g2), texel(r2, g2), texel(r2, g2),  //
        texel(r0, g2), texel(r1, g2), texel(r2, g2), texel(r2, g2),
    };
    if (c.drawable) {
      // Only the image's 3 x 3 goes into a drawable texture; the rest stays clear.
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(px[y * 4 + x], want[y * 4 + x]) << x << "," << y;
      EXPECT_EQ(px[15], 0u);
    } else {
      for (int i = 0; i < 16; ++i) EXPECT_EQ(px[i], want[i]) << i;
    }
    BaseImage_Free(&image);
  }
}

TEST_F(D3D9TextureTest, DefaultPoolTextureIsWrittenThroughThePools) {
  // A whole-texture write goes through a pooled system-memory texture, a
  // part through a pooled surface; both are free again afterwards.
  OneImage one(argb_, 4, false, false, 1, false);
  ASSERT_EQ(Graphics_D3D9_OrigTexture_Create(&one.image, 0), 0);
  const int graph = MakeGraph(4, 4, false);
  Adopted adopted = Adopt(graph, one);
  BASEIMAGE image = RampImage(4, 4);
  const RECT all{0, 0, 4, 4};
  ASSERT_EQ(Graphics_D3D9_TransferImageToGraph(all, 0, 0, graph, &image, nullptr, 0, 1, 0), 0);
  EXPECT_EQ(D3D9TextureState.textureCount, 1);
  EXPECT_EQ(D3D9TextureState.surfaceCount, 0);
  const RECT part{0, 0, 1, 1};
  ASSERT_EQ(Graphics_D3D9_TransferImageToGraph(part, 2, 1, graph, &image, nullptr, 0, 1, 0), 0);
  EXPECT_EQ(D3D9TextureState.surfaceCount, 1);
  EXPECT_EQ(D3D9TextureState.textures[0].inUse, 0);
  EXPECT_EQ(D3D9TextureState.surfaces[0].inUse, 0);
  const std::vector<std::uint32_t> px = rec::ReadPixels(one.Set()->surfaces[0]);
  ASSERT_EQ(px.size(), 16u);
  EXPECT_EQ(px[0], 0xFF010203u);
  EXPECT_EQ(px[1 * 4 + 2], 0xFF010203u);  // the 1 x 1 part landed at (2, 1)
  EXPECT_EQ(px[1 * 4 + 1], 0xFF111203u);
  EXPECT_EQ(px[3 * 4 + 3], 0xFF313203u);
  BaseImage_Free(&image);
  adopted.Restore();
}

// A transfer that waits for a staging surface the device never gives ends
// when the program quits (the wait runs the message pump), with -1.
TEST_F(D3D9TextureTest, WaitForAStagingSurfaceEndsWhenTheProgramQuits) {
  OneImage one(argb_, 4, false, false, 1, false);
  ASSERT_EQ(Graphics_D3D9_OrigTexture_Create(&one.image, 0), 0);
  const int graph = MakeGraph(4, 4, false);
  Adopted adopted = Adopt(graph, one);
  rec::Options options = rec::DefaultOptions();
  options.failOffscreenPlainSurfaces = true;
  rec::Register(options);
  BASEIMAGE image = RampImage(4, 4);
  // The quit comes once the transfer has met a refusal and waits.
  const std::uint64_t refused = rec::RefusedPlainSurfaces();
  std::thread quitter([refused] {
    rec::WaitForRefusedPlainSurfaces(refused + 1, 10000);
    SetQuitFlag();
  });
  EXPECT_EQ(Graphics_D3D9_TransferImageToGraph(RECT{0, 0, 1, 1}, 2, 1, graph, &image, nullptr, 0, 1, 0), -1);
  quitter.join();
  ClearQuitFlag();
  BaseImage_Free(&image);
  adopted.Restore();
}

TEST_F(D3D9TextureTest, MipChainLevelsAverageTheLevelAbove) {
  // 2 x 2 texels red 0x01/0x11, green 0x02/0x12: level 1 is their mean.
  OneImage one(argb_, 2, false, false, 2, false);
  ASSERT_EQ(Graphics_D3D9_OrigTexture_Create(&one.image, 0), 0);
  const int graph = MakeGraph(2, 2, false);
  Adopted adopted = Adopt(graph, one);
  BASEIMAGE image = RampImage(2, 2);
  const RECT all{0, 0, 2, 2};
  ASSERT_EQ(Graphics_D3D9_TransferImageToGraph(all, 0, 0, graph, &image, nullptr, 0, 1, 0), 0);
  adopted.Restore();
  auto* texture = static_cast<IDirect3DTexture9*>(one.Set()->texture);
  const std::vector<std::uint32_t> level0 = rec::ReadPixels(one.Set()->surfaces[0]);
  ASSERT_EQ(level0.size(), 4u);
  EXPECT_EQ(level0[3], 0xFF111203u);
  IDirect3DSurface9* level1 = nullptr;
  ASSERT_EQ(D3D9Tex_GetSurfaceLevelDirect(texture, 1, &level1), D3D_OK);
  const std::vector<std::uint32_t> px = rec::ReadPixels(level1);
  level1->Release();
  ASSERT_EQ(px.size(), 1u);
  EXPECT_EQ(px[0], 0xFF090A03u);
  BaseImage_Free(&image);
}

TEST_F(D3D9TextureTest, BlockImageGoesUpWholeOnlyIntoItsOwnFormat) {
  // One DXT5 block (16 bytes) into a 4 x 4 DXT5 texture; a part of it is
  // refused with a message and leaves the texture as it was.
  const int dxt5Index = 0;
  const D3DFORMAT saved = D3D9FormatTable.color[dxt5Index];
  D3D9FormatTable.color[dxt5Index] = D3DFMT_DXT5;
  OneImage one(dxt5Index, 4, false, false, 1, false);
  ASSERT_EQ(Graphics_D3D9_OrigTexture_Create(&one.image, 0), 0);
  std::uint8_t block[16];
  for (int i = 0; i < 16; ++i) block[i] = static_cast<std::uint8_t>(i + 1);
  BASEIMAGE image{};
  image.ColorData.FormatCode = COLORDATA_FORMAT_DXT5;
  image.ColorData.ColorBits = 8;
  image.Width = image.Height = 4;
  image.Pitch = 16;
  image.Pixels = block;
  const int graph = MakeGraph(4, 4, false);
  Adopted adopted = Adopt(graph, one);
  const RECT all{0, 0, 4, 4};
  EXPECT_EQ(Graphics_D3D9_TransferImageToGraph(all, 0, 0, graph, &image, nullptr, 0, 1, 0), 0);
  EXPECT_FALSE(Logged("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません"));
  EXPECT_EQ(D3D9TextureState.textureCount, 1);  // went up through a pooled texture
  adopted.Restore();
  // The same block into part of an 8 x 8 DXT5 texture.
  OneImage big(dxt5Index, 8, false, false, 1, false);
  ASSERT_EQ(Graphics_D3D9_OrigTexture_Create(&big.image, 0), 0);
  Adopted adoptedBig = Adopt(graph, big);
  const int surfaces = D3D9TextureState.surfaceCount;
  const int textures = D3D9TextureState.textureCount;
  EXPECT_EQ(Graphics_D3D9_TransferImageToGraph(all, 0, 0, graph, &image, nullptr, 0, 1, 0), 0);
  EXPECT_TRUE(Logged("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません"));
  adoptedBig.Restore();
  D3D9FormatTable.color[dxt5Index] = saved;
  // Nothing was staged for it.
  EXPECT_EQ(D3D9TextureState.surfaceCount, surfaces);
  EXPECT_EQ(D3D9TextureState.textureCount, textures);
  for (int i = 0; i < kD3D9TexturePoolEntries; ++i) EXPECT_EQ(D3D9TextureState.surfaces[i].inUse, 0);
}

TEST_F(D3D9TextureTest, FillGraphColoursDrawableOnly) {
  const int target = MakeGraph(4, 4, true);
  const int plain = MakeGraph(4, 4, false);
  EXPECT_EQ(Graphics_D3D9_FillGraph(GetGraphHandleData(target), 10, 20, 30, 40), 0);
  EXPECT_EQ(Graphics_D3D9_FillGraph(GetGraphHandleData(plain), 10, 20, 30, 40), 2);
  const std::vector<std::uint32_t> px = rec::ReadPixels(SetOf(target)->surfaces[0]);
  ASSERT_EQ(px.size(), 16u);
  // The graph has no alpha channel: the texels read opaque.
  EXPECT_EQ(px[0], 0xFF0A141Eu);
  EXPECT_EQ(px[15], 0xFF0A141Eu);
  EXPECT_EQ(Graphics_D3D9_GraphTexture(target), SetOf(target)->texture);
  EXPECT_EQ(Graphics_D3D9_GraphTexture(-5), nullptr);
}

// ---- Device loss ----------------------------------------------------------------------------

// A 4 x 3 picture with a different colour in every pixel, as a 24-bit BMP.
testsupport::Bytes PictureBmp() {
  testsupport::BmpSpec layout;
  layout.width = 4;
  layout.height = -3;
  for (int y = 0; y < 3; ++y) {
    testsupport::Bytes row;
    for (int x = 0; x < 4; ++x) {
      row.push_back(static_cast<std::uint8_t>(40 * x + 7));   // blue
      row.push_back(static_cast<std::uint8_t>(60 * y + 11));  // green
      row.push_back(static_cast<std::uint8_t>(200 - 30 * x - 50 * y));
    }
    layout.rows.push_back(row);
  }
  return testsupport::BuildBmp(layout);
}

// The display goes away while a frame is being drawn; once it is back the
// device is rebuilt and every graph has its textures again on the new
// device with the pixels it had, and nothing of the old device stays.
TEST_F(D3D9TextureTest, LossInMidFrameGivesEveryGraphItsPixelsBack) {
  GraphicsDrawState.drawTarget = DX_SCREEN_BACK;
  ASSERT_EQ(SetDrawRegion(0, 0, 640, 480), 0);
  const testsupport::Bytes bmp = PictureBmp();
  const int a = CreateGraphFromMemoryImage(bmp.data(), static_cast<int>(bmp.size()));
  const int b = CreateGraphFromMemoryImage(bmp.data(), static_cast<int>(bmp.size()));
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  graphs_.push_back(a);
  graphs_.push_back(b);
  ASSERT_NE(SetOf(a), nullptr);
  const std::vector<std::uint32_t> before = rec::ReadPixels(SetOf(a)->surfaces[0]);
  ASSERT_FALSE(before.empty());

  Graphics_D3D9_Batch_SetTexture(Graphics_D3D9_GraphTexture(a));
  Graphics_D3D9_PrepareDraw(0x800u | 0x8000u | 0x1u);
  ASSERT_EQ(Graphics_D3D9_Batch_PutRect2D(0, 0, 4, 3, 0, 0, 1, 1, 0xFFFFFFFFu), 0);
  ASSERT_EQ(Graphics_D3D9_FlushVertices(0), 0);
  rec::LoseDevices();
  EXPECT_EQ(Graphics_CheckDeviceLost(), 1);
  rec::RestoreDevices();
  rec::Clear();
  EXPECT_EQ(Graphics_CheckDeviceLost(), 1);
  ASSERT_TRUE(D3D9_HasDevice());
  // Each graph's texture is made again on the new device.
  EXPECT_EQ(Calls({"CreateTexture 4x3 22 pool 0"}).size(), 2u);

  for (const int graph : {a, b}) {
    ASSERT_NE(SetOf(graph), nullptr);
    ASSERT_NE(SetOf(graph)->texture, nullptr);
    EXPECT_EQ(rec::ReadPixels(SetOf(graph)->surfaces[0]), before) << "graph " << graph;
  }
  EXPECT_EQ(D3D9DrawSetting.texture, nullptr) << "the batch forgot the old device's texture";
  // Drawn on the new device: the picture reaches the back buffer.
  Graphics_D3D9_Batch_SetTexture(Graphics_D3D9_GraphTexture(a));
  Graphics_D3D9_PrepareDraw(0x800u | 0x8000u | 0x1u);
  ASSERT_EQ(Graphics_D3D9_Batch_PutRect2D(0, 0, 4, 3, 0, 0, 1, 1, 0xFFFFFFFFu), 0);
  ASSERT_EQ(Graphics_D3D9_FlushVertices(0), 0);
  // A window's frames go through the sub back buffer, which the restore
  // makes again at once.
  standin::IDirect3DSurface9* const drawn =
      D3D9Present.subSurface != nullptr ? D3D9Present.subSurface : D3D9Device.backBuffer;
  const std::vector<std::uint32_t> screen = rec::ReadPixels(drawn);
  ASSERT_GE(screen.size(), 640u * 3);
  EXPECT_EQ(screen[0], before[0]);
  const std::size_t pitch = D3D9Present.subSurface != nullptr ? static_cast<std::size_t>(D3D9Present.subWidth) : 640u;
  EXPECT_EQ(screen[pitch + 3], before[4 * 1 + 3]);
}

TEST_F(D3D9TextureTest, ReleasedDeviceTakesTheGraphsObjectsAlongAndTheRestoreMakesThemAgain) {
  const int drawable = MakeGraph(4, 4, true);
  const int plain = MakeGraph(8, 2, false);
  ASSERT_GT(drawable, 0);
  ASSERT_GT(plain, 0);
  ASSERT_NE(SetOf(drawable), nullptr);
  ASSERT_EQ(Graphics_ReleaseDeviceObjects(), 0);
  EXPECT_FALSE(D3D9_HasDevice());
  EXPECT_EQ(SetOf(drawable), nullptr);
  EXPECT_EQ(SetOf(plain), nullptr);
  EXPECT_EQ(rec::LiveObjects(), 0) << "an object of a handle outlived its device";
  ASSERT_EQ(Graphics_RestoreAfterDeviceLoss(), 0);
  ASSERT_TRUE(D3D9_HasDevice());
  for (const int graph : {drawable, plain}) {
    ASSERT_NE(SetOf(graph), nullptr) << graph;
    EXPECT_NE(SetOf(graph)->texture, nullptr) << graph;
  }
}

// Without system-memory surfaces a drawable graph of one piece is written
// through a system-memory texture of its size; the texels outside the
// written rectangle keep what the graph held.
TEST_F(D3D9TextureTest, DrawableTransferFallsBackToATextureWithoutStagingSurfaces) {
  const int graph = MakeGraph(4, 4, true);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(Graphics_D3D9_FillGraph(GetGraphHandleData(graph), 255, 255, 255, 255), 0);
  rec::Options options = rec::DefaultOptions();
  options.failOffscreenPlainSurfaces = true;
  rec::Register(options);  // the device stays; staging surfaces fail from now on
  BASEIMAGE ramp = RampImage(2, 2);
  EXPECT_EQ(Graphics_D3D9_TransferImageToGraph(RECT{0, 0, 2, 2}, 1, 1, graph, &ramp, nullptr, 0, 0, 0), 0);
  BaseImage_Free(&ramp);
  EXPECT_FALSE(Calls({"UpdateTexture"}).empty());
  IDirect3DSurface9* s = SetOf(graph)->surfaces[0];
  const std::vector<std::uint32_t> px = rec::ReadPixels(s);
  ASSERT_EQ(px.size(), 16u);
  EXPECT_EQ(px[1 * 4 + 1] & 0xFFFFFFu, 0x010203u);
  EXPECT_EQ(px[1 * 4 + 2] & 0xFFFFFFu, 0x110203u);
  EXPECT_EQ(px[2 * 4 + 1] & 0xFFFFFFu, 0x011203u);
  EXPECT_EQ(px[2 * 4 + 2] & 0xFFFFFFu, 0x111203u);
  EXPECT_EQ(px[0] & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_EQ(px[15] & 0xFFFFFFu, 0xFFFFFFu);
}

// The device back end with its buffer and shader operations noted.
class NotingBackend : public DeviceGraphicsBackend {
 public:
  std::vector<std::string> notes;
  int CreateShader(ShaderHandleData* shader, int kind, const void* code, int size, int) override {
    notes.push_back("shader " + std::to_string(kind) + " " + std::to_string(size) + " " +
                    (code == shader->code ? "own code" : "other code"));
    return 0;
  }
  int ReleaseShader(ShaderHandleData*) override {
    notes.push_back("release shader");
    return 0;
  }
  int UploadVertexData(BufferHandleData* buffer, int start, const void* data, int count) override {
    notes.push_back("vertices " + std::to_string(start) + " " + std::to_string(count) +
                    (data == buffer->data ? " whole copy" : ""));
    return 0;
  }
  int UploadIndexData(BufferHandleData* buffer, int start, const void* data, int count) override {
    notes.push_back("indices " + std::to_string(start) + " " + std::to_string(count) +
                    (data == buffer->data ? " whole copy" : ""));
    return 0;
  }
  int ReleaseBufferHandle(BufferHandleData*) override {
    notes.push_back("release buffer");
    return 0;
  }
};

// After a rebuild every buffer handle's device copy is made again from its
// whole CPU copy and every user shader from the code the handle keeps.
TEST_F(D3D9TextureTest, RebuiltDeviceGetsBufferAndShaderHandlesBack) {
  NotingBackend noting;
  Graphics_InstallBackend(&noting);
  const int vertices = Graphics_CreateBufferHandle(HandleType_VertexBuffer, 6, 48);
  const int indices = Graphics_CreateBufferHandle(HandleType_IndexBuffer, 9, 2);
  const std::vector<DWORD> code = rec::MakeShaderToken(1, 77, 3);
  const int shader = CreateShaderHandleFromMemory(1, code.data(), static_cast<int>(code.size() * 4), 0);
  ASSERT_GT(vertices, 0);
  ASSERT_GT(indices, 0);
  ASSERT_GT(shader, 0);
  noting.notes.clear();

  rec::LoseDevices();
  EXPECT_EQ(Graphics_CheckDeviceLost(), 1);
  rec::RestoreDevices();
  EXPECT_EQ(Graphics_CheckDeviceLost(), 1);
  ASSERT_TRUE(D3D9_HasDevice());
  // The old device's objects go while it still exists; the rebuild makes
  // them again.
  EXPECT_EQ(noting.notes,
            (std::vector<std::string>{"release buffer", "release buffer", "release shader", "release buffer",
                                      "vertices 0 6 whole copy", "release buffer", "indices 0 9 whole copy",
                                      "release shader", "shader 1 24 own code"}));
  for (const int handle : {vertices, indices, shader}) Handle_Delete(handle);
  Graphics_InstallBackend(&backend_);
}

// ---- Clear and copy -------------------------------------------------------------------------

// The pixel of a surface at (x, y), without its alpha.
std::uint32_t Rgb(IDirect3DSurface9* surface, int x, int y) {
  const std::vector<std::uint32_t> px = rec::ReadPixels(surface);
  return px.at(static_cast<std::size_t>(y) * DescOf(surface).Width + x) & 0xFFFFFFu;
}

TEST_F(D3D9TextureTest, ClearReachesTheDrawTargetInTheRectangleOnly) {
  GraphicsScreenSettings.backgroundColor[0] = 0x12;
  GraphicsScreenSettings.backgroundColor[1] = 0x34;
  GraphicsScreenSettings.backgroundColor[2] = 0x56;
  IDirect3DSurface9* screen = D3D9Device.backBuffer;
  D3D9Dev_ColorFillDirect(screen, nullptr, 0xFFFFFFFFu);
  GraphicsDrawState.drawTarget = DX_SCREEN_BACK;
  const D3DVIEWPORT9 drawArea = D3D9StateCache.viewport;

  const RECT part{2, 2, 5, 4};
  EXPECT_EQ(Graphics_D3D9_ClearDrawTargets(&part), 0);
  EXPECT_EQ(Rgb(screen, 2, 2), 0x123456u);
  EXPECT_EQ(Rgb(screen, 4, 3), 0x123456u);
  EXPECT_EQ(Rgb(screen, 5, 3), 0xFFFFFFu);
  EXPECT_EQ(Rgb(screen, 2, 4), 0xFFFFFFu);
  EXPECT_EQ(Rgb(screen, 1, 2), 0xFFFFFFu);

  // A drawable graph as the target: its surface is cleared while it is
  // bound, and the screen stays the bound target afterwards.
  const int target = MakeGraph(4, 4, true);
  ASSERT_GT(target, 0);
  Graphics_D3D9_FillGraph(GetGraphHandleData(target), 255, 255, 255, 255);
  GraphicsDrawState.drawTarget = target;
  rec::Clear();
  EXPECT_EQ(Graphics_D3D9_ClearDrawTargets(nullptr), 0);
  EXPECT_EQ(Rgb(SetOf(target)->surfaces[0], 0, 0), 0x123456u);
  EXPECT_EQ(Rgb(SetOf(target)->surfaces[0], 3, 3), 0x123456u);
  EXPECT_EQ(Rgb(screen, 0, 0), 0xFFFFFFu);
  const std::vector<std::string> targets = Calls({"SetRenderTarget"});
  ASSERT_EQ(targets.size(), 2u);
  // The viewport is the draw area's again.
  const D3DVIEWPORT9& v = D3D9StateCache.viewport;
  EXPECT_EQ(v.Width, drawArea.Width);
  EXPECT_EQ(v.Height, drawArea.Height);
  EXPECT_EQ(rec::GetRecord().calls.back().rfind("SetViewport", 0), 0u);
  GraphicsDrawState.drawTarget = DX_SCREEN_BACK;
}

// Screen columns 0-1 red and 2-3 green in rows 0-1; (1, 0)-(3, 2) goes to
// (1, 1) of a drawable graph by a device copy and of a plain graph by a
// read-back and transfer; a filled drawable graph copies into a plain one.
TEST_F(D3D9TextureTest, CopyToGraphFromTheScreenOrAGraph) {
  IDirect3DSurface9* screen = D3D9Device.backBuffer;
  const RECT left{0, 0, 2, 2}, right{2, 0, 4, 2};
  D3D9Dev_ColorFillDirect(screen, &left, 0xFFFF0000u);
  D3D9Dev_ColorFillDirect(screen, &right, 0xFF00FF00u);
  const int drawable = MakeGraph(4, 4, true);
  const int plain = MakeGraph(4, 4, false);
  ASSERT_GT(drawable, 0);
  ASSERT_GT(plain, 0);
  for (const int graph : {drawable, plain}) {
    SCOPED_TRACE(graph == drawable ? "drawable" : "plain");
    ASSERT_EQ(Graphics_D3D9_CopyToGraph(GetGraphHandleData(graph), nullptr, 0, 1, 0, 3, 2, 1, 1), 0);
    IDirect3DSurface9* s = SetOf(graph)->surfaces[0];
    EXPECT_EQ(Rgb(s, 1, 1), 0xFF0000u);
    EXPECT_EQ(Rgb(s, 2, 1), 0x00FF00u);
    EXPECT_EQ(Rgb(s, 1, 2), 0xFF0000u);
    EXPECT_EQ(Rgb(s, 2, 2), 0x00FF00u);
    EXPECT_EQ(Rgb(s, 3, 1), 0u) << "outside the copy";
  }

  ASSERT_EQ(Graphics_D3D9_FillGraph(GetGraphHandleData(drawable), 1, 2, 3, 255), 0);
  ASSERT_EQ(Graphics_D3D9_CopyToGraph(GetGraphHandleData(plain), GetGraphHandleData(drawable), 0, 0, 0, 1, 1, 3, 3), 0);
  EXPECT_EQ(Rgb(SetOf(plain)->surfaces[0], 3, 3), 0x010203u);
  EXPECT_EQ(Rgb(SetOf(plain)->surfaces[0], 2, 2), 0x00FF00u);
  // An empty rectangle copies nothing.
  EXPECT_EQ(Graphics_D3D9_CopyToGraph(GetGraphHandleData(plain), nullptr, 0, 2, 0, 2, 2, 0, 0), -1);
}

// ---- Pools ----------------------------------------------------------------------------------

TEST_F(D3D9TextureTest, PoolHandsOutSixteenOfOneDescriptionAndReusesFreedEntries) {
  std::vector<int> held;
  for (int i = 0; i < 16; ++i) {
    const int index = Graphics_D3D9_SysMemSurfacePool_Acquire(8, 8, D3DFMT_A8R8G8B8, 0);
    ASSERT_GE(index, 0);
    held.push_back(index);
  }
  EXPECT_EQ(Graphics_D3D9_SysMemSurfacePool_Acquire(8, 8, D3DFMT_A8R8G8B8, 0), -1);
  // Another description is still served.
  EXPECT_GE(Graphics_D3D9_SysMemSurfacePool_Acquire(8, 4, D3DFMT_A8R8G8B8, 0), 0);
  ASSERT_EQ(Graphics_D3D9_TexPoolSurface_EndUse(held[5], 0), 0);
  EXPECT_EQ(Graphics_D3D9_SysMemSurfacePool_Acquire(8, 8, D3DFMT_A8R8G8B8, 0), held[5]);
  EXPECT_EQ(D3D9TextureState.surfaces[held[5]].useCount, 2);
  EXPECT_EQ(D3D9TextureState.surfaceCount, 17);
  EXPECT_EQ(Graphics_D3D9_TexPoolSurface_EndUse(kD3D9TexturePoolEntries, 0), -1);
}

// A device end keeps the pools' entries but not their objects; an entry a
// new device did not make again gets its object when it is next handed out.
TEST_F(D3D9TextureTest, EntryKeptOverADeviceEndGetsItsObjectWhenHandedOut) {
  const int index = Graphics_D3D9_SysMemSurfacePool_Acquire(4, 4, D3DFMT_X8R8G8B8, 0);
  ASSERT_GE(index, 0);
  ASSERT_EQ(Graphics_D3D9_TexPoolSurface_EndUse(index, 0), 0);
  ASSERT_EQ(Graphics_ReleaseDeviceObjects(), 0);
  EXPECT_NE(D3D9TextureState.surfaces[index].used, 0);
  EXPECT_EQ(D3D9TextureState.surfaces[index].surface, nullptr);
  EXPECT_EQ(rec::LiveObjects(), 0);
  ASSERT_EQ(Graphics_D3D9_Start(), 0);
  EXPECT_EQ(Graphics_D3D9_SysMemSurfacePool_Acquire(4, 4, D3DFMT_X8R8G8B8, 0), index);
  EXPECT_NE(D3D9TextureState.surfaces[index].surface, nullptr);
  EXPECT_EQ(D3D9TextureState.surfaceCount, 1);
}

// A pool object the device refuses is reported with the allocation totals
// each time; the first refusal of each pool also lists the pool, under a
// line of its own, and later refusals do not list it again.
TEST_F(D3D9TextureTest, FirstRefusedPoolObjectListsThePoolOnce) {
  auto count = [this](const std::string& text) {
    const std::string bytes = log_->Bytes();
    int n = 0;
    for (std::size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) ++n;
    return n;
  };
  const auto refused = static_cast<D3DFORMAT>(0x7777);
  const std::string surfaceFailure =
      "メモリサーフェスの作成に失敗しました PosNo.1  エラーコード:0x8876086c SizeX:4 SizeY:2";
  const std::string surfaceListing =
      "メモリサーフェスの作成に失敗しました PosNo.2  エラーコード:0x8876086c SizeX:4 SizeY:2";
  const std::string textureFailure = "メモリテクスチャの作成に失敗しました  エラーコード:0x8876086c SizeX:8 SizeY:8";

  ASSERT_GE(Graphics_D3D9_SysMemSurfacePool_Acquire(4, 4, D3DFMT_X8R8G8B8, 0), 0);
  EXPECT_EQ(Graphics_D3D9_SysMemSurfacePool_Acquire(4, 2, refused, 0), -1);
  EXPECT_EQ(count(surfaceFailure), 2);  // the creation and its one retry
  EXPECT_EQ(count(surfaceListing), 1);
  EXPECT_TRUE(Logged("非管理テクスチャへのデータ転送用システムメモリ配置サーフェスの数：1"));
  EXPECT_TRUE(Logged("No0. UseFlag:1 UseCount:1 SizeX:4 SizeY:4 Format:22"));
  EXPECT_EQ(Graphics_D3D9_SysMemSurfacePool_Acquire(4, 2, refused, 0), -1);
  EXPECT_EQ(count(surfaceFailure), 4);
  EXPECT_EQ(count(surfaceListing), 1);

  // The texture pool lists itself under the texture line written again.
  EXPECT_EQ(Graphics_D3D9_SysMemTexturePool_Acquire(0, 8, 8, 1, refused, 0), -1);
  EXPECT_EQ(count(textureFailure), 3);
  EXPECT_TRUE(Logged("非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：0"));
  EXPECT_EQ(Graphics_D3D9_SysMemTexturePool_Acquire(0, 8, 8, 1, refused, 0), -1);
  EXPECT_EQ(count(textureFailure), 5);
}

TEST_F(D3D9TextureTest, IdleEntriesAgeOutAfterTwoSeconds) {
  const int a = Graphics_D3D9_SysMemTexturePool_Acquire(0, 8, 8, 1, D3DFMT_A8R8G8B8, 0);
  const int b = Graphics_D3D9_SysMemTexturePool_Acquire(1, 8, 8, 2, D3DFMT_A8R8G8B8, 0);
  const int s = Graphics_D3D9_SysMemSurfacePool_Acquire(4, 4, D3DFMT_X8R8G8B8, 0);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_GE(s, 0);
  Graphics_D3D9_TexPoolTexture_EndUse(a, 0);
  Graphics_D3D9_TexPoolSurface_EndUse(s, 0);
  clock_.AdvanceMilliseconds(1999);
  Graphics_D3D9_SysMemTexturePool_ReleaseIdle();
  Graphics_D3D9_SysMemSurfacePool_ReleaseIdle();
  EXPECT_EQ(D3D9TextureState.textureCount, 2);
  EXPECT_EQ(D3D9TextureState.surfaceCount, 1);
  clock_.AdvanceMilliseconds(1);
  EXPECT_EQ(Graphics_D3D9_SysMemTexturePool_ReleaseIdle(), 0);
  EXPECT_EQ(Graphics_D3D9_SysMemSurfacePool_ReleaseIdle(), 0);
  // The held cube texture stays, however old.
  EXPECT_EQ(D3D9TextureState.textureCount, 1);
  EXPECT_EQ(D3D9TextureState.textures[a].used, 0);
  EXPECT_EQ(D3D9TextureState.textures[b].used, 1);
  EXPECT_EQ(D3D9TextureState.surfaceCount, 0);
}

// The message pump's upkeep does the ageing; the front end's release of
// pooled textures (after every graph is gone) empties both pools at once.
TEST_F(D3D9TextureTest, PumpUpkeepAgesThePoolsAndPooledReleaseEmptiesThem) {
  const int idle = Graphics_D3D9_SysMemSurfacePool_Acquire(4, 4, D3DFMT_X8R8G8B8, 0);
  const int held = Graphics_D3D9_SysMemTexturePool_Acquire(0, 8, 8, 1, D3DFMT_A8R8G8B8, 0);
  ASSERT_GE(idle, 0);
  ASSERT_GE(held, 0);
  Graphics_D3D9_TexPoolSurface_EndUse(idle, 0);
  clock_.AdvanceMilliseconds(1999);
  EXPECT_EQ(Graphics_PeriodicUpkeepPF(), 0);
  EXPECT_EQ(D3D9TextureState.surfaceCount, 1);
  clock_.AdvanceMilliseconds(1);
  EXPECT_EQ(Graphics_PeriodicUpkeepPF(), 0);
  EXPECT_EQ(D3D9TextureState.surfaceCount, 0);
  EXPECT_EQ(D3D9TextureState.textureCount, 1);

  EXPECT_EQ(Graphics_ReleasePooledTextures(), 0);
  EXPECT_EQ(D3D9TextureState.textureCount, 0);
  EXPECT_EQ(D3D9TextureState.textures[held].texture, nullptr);

  // The release with the only-free flag leaves an entry in use alone.
  const int busy = Graphics_D3D9_SysMemSurfacePool_Acquire(4, 4, D3DFMT_X8R8G8B8, 0);
  const int given = Graphics_D3D9_SysMemSurfacePool_Acquire(2, 2, D3DFMT_X8R8G8B8, 0);
  ASSERT_GE(busy, 0);
  ASSERT_GE(given, 0);
  Graphics_D3D9_TexPoolSurface_EndUse(given, 0);
  EXPECT_EQ(Graphics_D3D9_SysMemSurfacePool_ReleaseAll(1), 0);
  EXPECT_EQ(D3D9TextureState.surfaceCount, 1);
  EXPECT_NE(D3D9TextureState.surfaces[busy].surface, nullptr);
  EXPECT_EQ(Graphics_D3D9_SysMemSurfacePool_ReleaseAll(0), 0);
  EXPECT_EQ(D3D9TextureState.surfaceCount, 0);
  EXPECT_EQ(D3D9TextureState.surfaces[busy].surface, nullptr);
}

TEST_F(D3D9TextureTest, FullPoolEvictsTheIdleEntryUsedLeast) {
  // Every entry gets its own size; all are given back, entry 7 has been
  // used three times and entry 2000 once less than the rest.
  for (int i = 0; i < kD3D9TexturePoolEntries; ++i) {
    const int index = Graphics_D3D9_SysMemSurfacePool_Acquire(1 + i % 64, 1 + i / 64, D3DFMT_X8R8G8B8, 0);
    ASSERT_EQ(index, i);
    Graphics_D3D9_TexPoolSurface_EndUse(index, 0);
    if (i != 2000) {
      ASSERT_EQ(Graphics_D3D9_SysMemSurfacePool_Acquire(1 + i % 64, 1 + i / 64, D3DFMT_X8R8G8B8, 0), i);
      Graphics_D3D9_TexPoolSurface_EndUse(i, 0);
    }
  }
  EXPECT_EQ(D3D9TextureState.surfaceCount, kD3D9TexturePoolEntries);
  const int fresh = Graphics_D3D9_SysMemSurfacePool_Acquire(100, 100, D3DFMT_X8R8G8B8, 0);
  EXPECT_EQ(fresh, 2000);
  EXPECT_EQ(D3D9TextureState.surfaces[2000].width, 100);
  EXPECT_EQ(D3D9TextureState.surfaceCount, kD3D9TexturePoolEntries);
}

// ---- Brightness volume ------------------------------------------------------------------------

TEST(D3D9MaxBrightness, HueKeepsAndValueRisesTo255) {
  struct Case {
    int r, g, b, wr, wg, wb;
  };
  const Case cases[] = {
      {0, 0, 0, 255, 255, 255},   {40, 40, 40, 255, 255, 255}, {128, 64, 0, 255, 127, 0},
      {300, 0, 0, 255, 0, 0},     {0, 50, 100, 0, 127, 255},   {100, 100, 50, 255, 255, 128},
  };
  for (const Case& c : cases) {
    int r = -1, g = -1, b = -1;
    Graphics_RGBToMaxBrightnessRGB(c.r, c.g, c.b, &r, &g, &b);
    EXPECT_EQ(r, c.wr) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(g, c.wg) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(b, c.wb) << c.r << "," << c.g << "," << c.b;
  }
}

TEST_F(D3D9TextureTest, BrightnessVolumeTexelsAndCreation) {
  std::vector<std::uint8_t> texels(128u * 128 * 128 * 4);
  Graphics_FillMaxLuminanceTexels(texels.data(), 512, 65536);
  auto at = [&](int x, int y, int z) {
    const std::uint8_t* t = &texels[static_cast<std::size_t>(z) * 65536 + y * 512 + x * 4];
    return static_cast<std::uint32_t>(t[3]) << 24 | t[2] << 16 | t[1] << 8 | t[0];
  };
  EXPECT_EQ(at(64, 32, 0), 0xFFFF7F00u);  // colour (128, 64, 0)
  EXPECT_EQ(at(7, 0, 0), 0xFFFFFFFFu);    // (14, 0, 0): near black goes white
  EXPECT_EQ(at(8, 0, 0), 0xFFFF0000u);    // (16, 0, 0)
  EXPECT_EQ(at(0, 25, 50), 0xFF007FFFu);  // (0, 50, 100)
  // A locked box may have wider rows and slices: the same texels land in
  // each row and the padding between them is left alone.
  constexpr std::size_t kRow = 520, kSlice = 128 * kRow + 16;
  std::vector<std::uint8_t> padded(kSlice * 128, 0xCD);
  Graphics_FillMaxLuminanceTexels(padded.data(), static_cast<int>(kRow), static_cast<int>(kSlice));
  for (std::size_t z = 0; z < 128; ++z) {
    for (std::size_t y = 0; y < 128; ++y) {
      const std::uint8_t* row = &padded[z * kSlice + y * kRow];
      ASSERT_EQ(std::memcmp(row, &texels[z * 65536 + y * 512], 512), 0) << "row " << y << " of slice " << z;
      for (std::size_t pad = 512; pad < kRow; ++pad) ASSERT_EQ(row[pad], 0xCD) << "row " << y << " of slice " << z;
    }
    for (std::size_t pad = 128 * kRow; pad < kSlice; ++pad) ASSERT_EQ(padded[z * kSlice + pad], 0xCD) << "slice " << z;
  }
  ASSERT_EQ(Graphics_D3D9_MaxLuminanceVolume_Create(), 0);
  EXPECT_NE(Graphics_D3D9_MaxLuminanceVolume(), nullptr);
  EXPECT_EQ(MV1_D3D9_Seams.maxLuminanceVolume(), Graphics_D3D9_MaxLuminanceVolume());
}

// ---- Depth buffer ---------------------------------------------------------------------------

// A depth format must be one the adapter makes as a depth surface and
// must go with the target's format.
TEST_F(D3D9TextureTest, DepthFormatCheckAsksForTheSurfaceAndTheMatch) {
  const D3DFORMAT desktop = D3DFMT_X8R8G8B8;
  EXPECT_EQ(Graphics_D3D9_CheckDepthFormat(0, D3DDEVTYPE_HAL, desktop, D3DFMT_X8R8G8B8, D3DFMT_D16), 0);
  EXPECT_EQ(Graphics_D3D9_CheckDepthFormat(0, D3DDEVTYPE_HAL, desktop, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8), -1)
      << "a colour format is no depth format";
  rec::Options options = rec::DefaultOptions();
  options.depthMismatches.push_back({D3DFMT_X8R8G8B8, D3DFMT_D16});
  rec::Register(options);
  EXPECT_EQ(Graphics_D3D9_CheckDepthFormat(0, D3DDEVTYPE_HAL, desktop, D3DFMT_X8R8G8B8, D3DFMT_D16), -1);
  EXPECT_EQ(Graphics_D3D9_CheckDepthFormat(0, D3DDEVTYPE_HAL, desktop, D3DFMT_A8R8G8B8, D3DFMT_D16), 0);
}

TEST_F(D3D9TextureTest, DepthBufferSizeRoundsTheScreenUpOrTakesTheSetSize) {
  EXPECT_EQ(D3D9TextureState.depthWidth, 1024);
  EXPECT_EQ(D3D9TextureState.depthHeight, 512);
  ASSERT_NE(D3D9Device.depthSurface, nullptr);
  EXPECT_EQ(DescOf(D3D9Device.depthSurface).Width, 1024u);
  D3D9TextureState.userDepthSizeSet = 1;
  D3D9TextureState.userDepthWidth = 300;
  D3D9TextureState.userDepthHeight = 200;
  ASSERT_EQ(Graphics_D3D9_DepthBuffer_Create(), 0);
  const D3DSURFACE_DESC d = DescOf(D3D9Device.depthSurface);
  EXPECT_EQ(d.Width, 300u);
  EXPECT_EQ(d.Height, 200u);
  EXPECT_EQ(d.Format, D3D9FormatTable.depth[0]);
  EXPECT_TRUE(Logged("成功"));
}

}  // namespace
}  // namespace d3d9texturetest
