// Direct3D 11 textures of graph images on the record device: the objects
// and views each kind of image gets, creation failures and their repair,
// uploads with the edge texel and with mip maps read back texel by texel,
// block-compressed uploads, read-back, the staging block and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsDispatch.h"
#include "DxHandle.h"
#include "DxMemory.h"
#include "DxThread.h"
#include "Library/Core/LogTestUtil.h"
#include "RuDSyncLoad.h"
#include "Support/D3D11DeviceStart.h"
#include "Windows/DxGraphicsD3D11.h"
#include "Windows/DxGraphicsD3D11Calls.h"
#include "Windows/DxGraphicsD3D11Device.h"
#include "Windows/DxGraphicsD3D11Texture.h"
#include "Windows/DxGraphicsFormatTables.h"
#include "standin/d3d11record.h"
#include "Support/LoaderThreads.h"

namespace {

using namespace GameLib;
using namespace standin;
namespace rec = standin::d3d11record;

// Named here because it stands for the middle format of the 24-bit depth row in FillFormatTable,
// the one a shader would read that depth through.
constexpr DXGI_FORMAT kR24UnormX8 = static_cast<DXGI_FORMAT>(46);

// The formats a device that offers everything but BC7 chooses, row by row
// (BC7 rows fall back to row 9's format; rows 19-23 stay empty).
void FillFormatTable() {
  D3D11FormatTableRecord& t = D3D11FormatTable;
  // The whole record is reset first, so a field the lines below do not set is zero and not left
  // over from an earlier test.
  t = D3D11FormatTableRecord{};
  t.screen = DXGI_FORMAT_B8G8R8X8_UNORM;
  const DXGI_FORMAT rgba = DXGI_FORMAT_R8G8B8A8_UNORM;
  // Rows are found by position alone: an entry added or dropped in the middle shifts the ones
  // after it, and tests that name rows 9, 19 or 37 would then meet other formats. Entries missing
  // at the end would silently become DXGI_FORMAT_UNKNOWN, which is 0.
  const DXGI_FORMAT rows[kColorFormatIndexCount] = {
      rgba, rgba, rgba, rgba, rgba, rgba,                                               // 0-5
      DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_B4G4R4A4_UNORM,  // 6-8
      rgba, DXGI_FORMAT_B5G5R5A1_UNORM, rgba,                                           // 9-11
      DXGI_FORMAT_BC1_UNORM, rgba, DXGI_FORMAT_BC2_UNORM, rgba, DXGI_FORMAT_BC3_UNORM,  // 12-16
      rgba, rgba,                                                                       // 17-18
      DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN,
      DXGI_FORMAT_UNKNOWN,  // 19-23
      DXGI_FORMAT_R16G16B16A16_UNORM, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT,  // 24-26
      DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R32_FLOAT,       // 27-30
      DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R32G32_FLOAT,  // 31-34
      DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM, rgba,                                      // 35-37
      DXGI_FORMAT_R16G16B16A16_UNORM, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT,  // 38-40
      DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R32_FLOAT,       // 41-44
      DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R32G32_FLOAT,  // 45-48
      DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_R8_UNORM,                                                // 49-50
  };
  std::copy(std::begin(rows), std::end(rows), t.color);
  // Each depth row holds the typeless format the texture is made in, then the format for reading
  // it in a shader, then the one for the depth-stencil view. Direct3D 11 needs the typeless form
  // because a texture created as D16 or D32 could not also be bound as a shader resource.
  t.depth[0] = {DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_D16_UNORM};
  t.depth[1] = {DXGI_FORMAT_R24G8_TYPELESS, kR24UnormX8, DXGI_FORMAT_D24_UNORM_S8_UINT};
  t.depth[2] = {DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_D32_FLOAT};
}

// A hand-made image of one piece, as the front end lays it out.
struct OneImage {
  // The image points at the piece inside the same object, so a OneImage must stay where it was
  // built: a copy would point at the first object's piece, and both destructors would release the
  // same textures. Creation tests use this to reach the texture code without a graph handle.
  GraphImageOrig image{};
  GraphTexturePiece piece{};
  OneImage(int formatIndex, int size, bool drawable = false) {
    image.refCount = 1;
    image.formatIndex = formatIndex;
    image.desc.deviceImage = 1;
    image.desc.drawable = drawable ? 1 : 0;
    // Set for non-drawable images so that the creation test can see
    // Graphics_D3D11_OrigTexture_Create put it back to 0.
    image.desc.passThrough5 = drawable ? 0 : 1;
    image.width = image.height = size;
    image.movieHandle = -1;
    image.mipLevels = 1;
    image.pieceCount = 1;
    image.pieces = &piece;
    // The null first member is the texture pointer. A successful Graphics_D3D11_OrigTexture_Create
    // puts the texture set there, and a creation that fails midway can leave a partly filled one.
    piece = GraphTexturePiece{nullptr, 0, 0, size, size, size, size};
  }
  // Runs at the end of the scope, also after a failed ASSERT, so a test that counts live objects
  // has to close the image's scope before it counts.
  ~OneImage() { Graphics_D3D11_OrigTexture_Release(&image); }
  // Null until a creation has stored a set, so tests look at it only after a call that is known to
  // have made one.
  D3D11TextureSet* Set() const { return static_cast<D3D11TextureSet*>(piece.texture); }
};

D3D11_TEXTURE2D_DESC DescOf(ID3D11Texture2D* texture) {
  D3D11_TEXTURE2D_DESC d{};
  texture->GetDesc(&d);
  return d;
}

// An A8R8G8B8 image whose pixel (x, y) is red 8x+10, green 8y+20, blue
// 0x55, opaque (up to 16 x 16); or the same in X8R8G8B8.
BASEIMAGE RampImage(int width, int height, bool alpha = true) {
  // The caller owns the pixels and gives them back with BaseImage_Free.
  BASEIMAGE image{};
  if (alpha) {
    BaseImage_CreateARGB8(width, height, &image);
  } else {
    BaseImage_CreateXRGB8(width, height, &image);
  }
  for (int y = 0; y < height; ++y) {
    // Rows are stepped by Pitch in bytes, as a row may be longer than its pixels.
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.Pixels) + y * image.Pitch);
    // Pixel (2, 1) becomes 0xFF1A1C55: red 8 * 2 + 10 = 26 = 0x1A, green 8 * 1 + 20 = 28 = 0x1C.
    // Neighbours differ in red or green, so a texel that lands in the wrong place shows. Much
    // larger images would carry out of a channel into the next one, as red passes 255 at x = 31.
    for (int x = 0; x < width; ++x) row[x] = 0xFF000055u | (8u * x + 10) << 16 | (8u * y + 20) << 8;
  }
  return image;
}

// Gives each test a fresh record device, a hand-filled format table and the Direct3D 11 back end,
// then notes how many device objects exist. Tests make graphs through MakeGraph, reach their
// textures through SetOf, and compare texels from ReadBack or the record. Made and Journal answer
// from the counts and calls gathered since Start.
class D3D11TextureTest : public ::testing::Test {
 protected:
  logtest::LogCapture log_;
  // A member, so that it outlives TearDown, whose Graphics_ResetForTests runs while the installed
  // pointer is still good.
  DeviceGraphicsBackend backend_;
  D3D11LiveObjectCountsRecord startCounts_{};
  long startLive_ = 0;

  void SetUp() override { Start(); }
  // The record must be registered before the device is started, so that the device comes from it.
  // The format table is filled after the start, so that the tests' rows replace whatever the start
  // put there.
  void Start(const rec::Options& options = {}) {
    ASyncLoad_ResetForTests();
    Handle_ResetForTests();
    Graphics_ResetForTests();
    rec::Register(options);
    ASSERT_EQ(testsupport::StartD3D11Device(), 0);
    FillFormatTable();
    ScreenModeSettings.screenWidth = 640;
    ScreenModeSettings.screenHeight = 480;
    ScreenModeSettings.colorBits = 32;
    // Larger images are split into pieces: the 300 pixel wide graph of the last test needs more
    // than one.
    GraphicsSystemFlags.maxTextureSize = 256;
    ASSERT_EQ(Graphics_RegisterHandleTypes(), 0);
    GraphicsSetupState.setUp = 1;
    GraphicsApiSelector = kGraphicsApiD3D11;
    Graphics_InstallBackend(&backend_);
    // From here on the journal and the counts describe the test's own work: calls made by the
    // start are dropped, and the objects the device already holds become the baseline.
    rec::Clear();
    startCounts_ = D3D11LiveObjectCounts;
    startLive_ = rec::LiveObjects();
  }
  // The record is unregistered last, because resetting the graphics and handle state can still
  // release device objects through it.
  void TearDown() override {
    Graphics_ResetForTests();
    Handle_ResetForTests();
    rec::Unregister();
  }

  // A net figure: objects of this kind alive now less those alive after Start. One that was made
  // and released again does not show, which is what lets the release tests expect 0.
  int Made(D3D11ObjectKind kind) const { return D3D11LiveObjectCounts.count[kind] - startCounts_.count[kind]; }
  // Looks for a recorded call that begins with the prefix, among those since the last rec::Clear.
  // Searching backwards from position 0 can match only at the start of a line, so "CopyResource"
  // is not found in "CopySubresourceRegion".
  bool Journal(const std::string& prefix) const {
    for (const std::string& line : rec::GetRecord().calls) {
      if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  // Adds a graph handle and sets up its image, giving the handle back, or -1 on failure. A failed
  // setup deletes the handle it had added, so nothing stays behind. A non-zero blockCode asks for
  // a block-compressed texture.
  static int MakeGraph(GraphSetupParams params, int width, int height, int blockCode = 0) {
    const int graph = Handle_Add(HandleType_Graph, 0, -1);
    if (graph < 0) return -1;
    if (Graphics_SetupGraphHandle(params, graph, width, height, params.alphaChannel, 0, 0, blockCode, -1) < 0) {
      Handle_Delete(graph);
      return -1;
    }
    return graph;
  }
  static GraphSetupParams Params() {
    GraphSetupParams p;
    Graphics_InitGraphSetupParams(&p);
    p.alphaChannel = 1;  // 32-bit with alpha: R8G8B8A8 textures
    return p;
  }
  // There is no check for a bad handle or piece number, so callers first assert that the graph was
  // made. A graph split by maxTextureSize has one set for each piece.
  static D3D11TextureSet* SetOf(int graph, int piece = 0) {
    return static_cast<D3D11TextureSet*>(GetGraphHandleData(graph)->image->pieces[piece].texture);
  }

  // Level `mip` (slice `slice`) of the texture as rows of texels, packed.
  static std::vector<std::uint8_t> ReadBack(ID3D11Texture2D* texture, int mip = 0, int slice = 0) {
    BASEIMAGE image{};
    ID3D11Texture2D* staging = nullptr;
    // On failure the result is empty, so a caller's size check fails before texels are read out of
    // range.
    if (Graphics_D3D11_ReadBackTexture(texture, slice, mip, nullptr, &image, &staging) != 0) return {};
    const int rowBytes = image.Width * image.ColorData.PixelBytes;
    std::vector<std::uint8_t> out;
    for (int y = 0; y < image.Height; ++y) {
      const auto* row = static_cast<const std::uint8_t*>(image.Pixels) + y * image.Pitch;
      // Just the texels of each row are taken, without the padding up to Pitch. The result can
      // then be indexed as (y * width + x) * bytes per texel.
      out.insert(out.end(), row, row + rowBytes);
    }
    // The image's pixels lie in the mapped staging texture and not in memory of their own, so they
    // are copied out first, then the texture is unmapped and released. BaseImage_Free has no part
    // in this.
    D3D11Ctx_Unmap(staging, 0, 0);
    D3D11Dev_ReleaseTexture2DDirect(staging);
    return out;
  }
};

// ---- Creation ---------------------------------------------------------------------------------------

TEST_F(D3D11TextureTest, EachKindOfImageGetsItsTexturesAndViews) {
  // The first fields, up to mips, are the input; those after it are what the created set must
  // hold. Rows are filled by position, so a new field has to go into every row at the same place.
  struct Case {
    const char* name;
    int formatIndex;
    bool drawable, cube;
    int samplesAsked;
    D3D_FEATURE_LEVEL level;
    int backSamples;
    int ownDepth, depthIndex, mips;
    // Expected.
    UINT msSamples;  // 0: no multisample texture
    UINT arraySize;
    UINT bind;
    UINT srvDimension;
    int targetViews;
    UINT rtvDimension;
    DXGI_FORMAT depth;  // UNKNOWN: none
    UINT dsvDimension;
    bool depthView;
  };
  const UINT srv = D3D11_BIND_SHADER_RESOURCE;
  const UINT rt = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  const UINT tex2d = D3D11_VIEW_DIMENSION_TEXTURE2D;
  const UINT ms = D3D11_VIEW_DIMENSION_TEXTURE2DMS;
  const UINT arr = D3D11_VIEW_DIMENSION_TEXTURE2DARRAY;
  const D3D_FEATURE_LEVEL l11 = D3D_FEATURE_LEVEL_11_0;
  // A drawable image gets a depth texture unasked when its sample count differs from the back
  // buffer's, 4 against 1 or 1 against 4, as Direct3D 11 wants target and depth to agree in
  // samples. With equal counts none is made. The 9_3 level and the cube both drop the request for
  // 4 samples. Two levels of six faces give the cube its 12 target views.
  const Case cases[] = {
      {"plain", 9, false, false, 0, l11, 1, 0, 0, 1, 0, 1, srv, tex2d, 0, 0, DXGI_FORMAT_UNKNOWN, 0, false},
      {"plain, 3 mips", 9, false, false, 0, l11, 1, 0, 0, 3, 0, 1, srv, tex2d, 0, 0, DXGI_FORMAT_UNKNOWN, 0, false},
      {"drawable", 37, true, false, 0, l11, 1, 0, 0, 1, 0, 1, rt, tex2d, 1, tex2d, DXGI_FORMAT_UNKNOWN, 0, false},
      {"own 16-bit depth", 37, true, false, 0, l11, 1, 1, 0, 1, 0, 1, rt, tex2d, 1, tex2d, DXGI_FORMAT_R16_TYPELESS,
       tex2d, true},
      {"own 24-bit depth", 37, true, false, 0, l11, 1, 1, 1, 1, 0, 1, rt, tex2d, 1, tex2d, DXGI_FORMAT_R24G8_TYPELESS,
       tex2d, true},
      {"own 32-bit depth", 37, true, false, 0, l11, 1, 1, 2, 1, 0, 1, rt, tex2d, 1, tex2d, DXGI_FORMAT_R32_TYPELESS,
       tex2d, true},
      {"multisampled, single-sample back buffer", 37, true, false, 4, l11, 1, 0, 0, 1, 4, 1, rt, tex2d, 1, ms,
       DXGI_FORMAT_R16_TYPELESS, ms, true},
      {"multisampled like the back buffer", 37, true, false, 4, l11, 4, 0, 0, 1, 4, 1, rt, tex2d, 1, ms,
       DXGI_FORMAT_UNKNOWN, 0, false},
      {"single-sampled, multisampled back buffer", 37, true, false, 0, l11, 4, 0, 0, 1, 0, 1, rt, tex2d, 1, tex2d,
       DXGI_FORMAT_R16_TYPELESS, tex2d, true},
      {"multisample asked on 9_3", 37, true, false, 4, D3D_FEATURE_LEVEL_9_3, 1, 0, 0, 1, 0, 1, rt, tex2d, 1, tex2d,
       DXGI_FORMAT_UNKNOWN, 0, false},
      {"drawable cube, 2 mips", 37, true, true, 4, l11, 1, 0, 0, 2, 0, 6, rt, D3D11_SRV_DIMENSION_TEXTURECUBE, 12, arr,
       DXGI_FORMAT_UNKNOWN, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both values are global and outlast the loop pass, so each case sets them anew and does not
    // depend on the case before it.
    D3D11Device.featureLevel = c.level;
    D3D11TextureState.backBufferSamples = c.backSamples;
    OneImage one(c.formatIndex, 8, c.drawable);
    one.image.desc.cubeMap = c.cube ? 1 : 0;
    one.image.desc.multisampleCount = static_cast<std::uint8_t>(c.samplesAsked);
    one.image.hasDepthBuffer = c.ownDepth;
    // An index into the depth rows of the format table: 0 is 16-bit, 1 is 24-bit, 2 is 32-bit
    // float.
    one.image.depthFormat = c.depthIndex;
    one.image.mipLevels = c.mips;
    ASSERT_EQ(Graphics_D3D11_OrigTexture_Create(&one.image, 0), 0);
    EXPECT_EQ(one.image.desc.passThrough5, 0);  // no managed pool here
    const D3D11TextureSet* set = one.Set();
    ASSERT_NE(set, nullptr);

    ASSERT_NE(set->texture, nullptr);
    const D3D11_TEXTURE2D_DESC t = DescOf(set->texture);
    EXPECT_EQ(t.Width, 8u);
    EXPECT_EQ(t.MipLevels, static_cast<UINT>(c.mips));
    EXPECT_EQ(t.ArraySize, c.arraySize);
    // One expectation serves all cases because rows 9 and 37 both hold R8G8B8A8.
    EXPECT_EQ(t.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    // The texture that shaders read has one sample even for a multisampled image; the samples live
    // in the separate multisampleTexture.
    EXPECT_EQ(t.SampleDesc.Count, 1u);
    EXPECT_EQ(t.BindFlags, c.bind);
    EXPECT_EQ(t.MiscFlags, c.cube ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0u);
    if (c.msSamples == 0) {
      EXPECT_EQ(set->multisampleTexture, nullptr);
    } else {
      ASSERT_NE(set->multisampleTexture, nullptr);
      EXPECT_EQ(DescOf(set->multisampleTexture).SampleDesc.Count, c.msSamples);
    }

    ASSERT_NE(set->view, nullptr);
    D3D11_SHADER_RESOURCE_VIEW_DESC v{};
    set->view->GetDesc(&v);
    EXPECT_EQ(v.ViewDimension, c.srvDimension);
    EXPECT_EQ(v.Range.MipLevels, static_cast<UINT>(c.mips));

    EXPECT_EQ(set->targetViewCount, c.targetViews);
    for (int i = 0; i < c.targetViews; ++i) {
      ASSERT_NE(set->targetViews[i], nullptr);
      D3D11_RENDER_TARGET_VIEW_DESC r{};
      set->targetViews[i]->GetDesc(&r);
      EXPECT_EQ(r.ViewDimension, c.rtvDimension);
      if (c.cube) {
        // View face * mips + mip sees one face at one level.
        EXPECT_EQ(r.Range.FirstArraySlice, static_cast<UINT>(i / c.mips));
        EXPECT_EQ(r.Range.MostDetailedMip, static_cast<UINT>(i % c.mips));
        EXPECT_EQ(r.Range.ArraySize, 1u);
      }
      ID3D11Resource* on = nullptr;
      set->targetViews[i]->GetResource(&on);
      // With multisampling, drawing has to go to the multisample texture; otherwise the target
      // view sits on the texture that shaders read.
      EXPECT_EQ(on, c.msSamples != 0 ? static_cast<ID3D11Resource*>(set->multisampleTexture)
                                     : static_cast<ID3D11Resource*>(set->texture));
      // GetResource added a reference. Without this release the texture would outlive its image.
      on->Release();
    }

    if (c.depth == DXGI_FORMAT_UNKNOWN) {
      EXPECT_EQ(set->depthTexture, nullptr);
      EXPECT_EQ(set->depthViewCount, 0);
    } else {
      ASSERT_NE(set->depthTexture, nullptr);
      const D3D11_TEXTURE2D_DESC d = DescOf(set->depthTexture);
      EXPECT_EQ(d.Format, c.depth);
      // msSamples is 0 when there is no multisample texture, and the depth then has the ordinary
      // single sample.
      EXPECT_EQ(d.SampleDesc.Count, std::max(1u, c.msSamples));
      ASSERT_EQ(set->depthViewCount, c.mips);
      D3D11_DEPTH_STENCIL_VIEW_DESC dv{};
      set->depthViews[0]->GetDesc(&dv);
      EXPECT_EQ(dv.ViewDimension, c.dsvDimension);
      if (c.msSamples == 0) {
        // Cleared to the far plane: 0xFFFF, 0xFFFFFF with stencil 0, or the
        // float 1.0.
        const auto bytes = rec::ReadSubresource(set->depthTexture, 0);
        // The bytes are in memory order, low byte first: float 1.0 is 0x3F800000, hence 00 00 80
        // 3F. In the 24-bit format the depth fills the low three bytes and the stencil the top
        // one.
        const std::vector<std::uint8_t> far =
            c.depth == DXGI_FORMAT_R16_TYPELESS     ? std::vector<std::uint8_t>{0xFF, 0xFF}
            : c.depth == DXGI_FORMAT_R24G8_TYPELESS ? std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0x00}
                                                    : std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3F};
        // Guards the range built on the next line, which takes as many bytes as one texel has.
        // Only the first texel is compared.
        ASSERT_GE(bytes.size(), far.size());
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + far.size()), far);
      }
    }
    EXPECT_EQ(set->depthView != nullptr, c.depthView);
  }
}

TEST_F(D3D11TextureTest, FormatRowsWithoutADeviceFormatFailUnlessTheProgramBringsATexture) {
  // Row 19 is one of the rows FillFormatTable leaves at DXGI_FORMAT_UNKNOWN.
  OneImage missing(19, 4);
  EXPECT_EQ(Graphics_D3D11_OrigTexture_Create(&missing.image, 0), -1);
  EXPECT_TRUE(log_.Contains("指定のフォーマットで作成できるテクスチャフォーマットがありませんでした"));
  EXPECT_EQ(Made(kD3D11Texture2D), 0);

  // The program's own texture is viewed in its own format, and nothing
  // else is made for it, drawable or not.
  D3D11_TEXTURE2D_DESC d{4, 4, 2, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                         D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, 0};
  ID3D11Texture2D* own = nullptr;
  ASSERT_EQ(D3D11Dev_CreateTexture2DDirect(&d, nullptr, &own), S_OK);
  {
    // The same row 19 that failed above: with a program texture the row's format is not needed.
    // Being drawable and asking for 4 samples must not lead to target views or a multisample
    // texture either.
    OneImage user(19, 4, true);
    user.image.userTexture = own;
    user.image.desc.multisampleCount = 4;
    ASSERT_EQ(Graphics_D3D11_OrigTexture_Create(&user.image, 0), 0);
    EXPECT_EQ(user.Set()->texture, own);
    EXPECT_EQ(user.Set()->multisampleTexture, nullptr);
    EXPECT_EQ(user.Set()->targetViews, nullptr);
    EXPECT_EQ(user.Set()->depthTexture, nullptr);
    D3D11_SHADER_RESOURCE_VIEW_DESC v{};
    user.Set()->view->GetDesc(&v);
    EXPECT_EQ(v.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
    // The view spans both levels of the program's texture, although the image itself says it has
    // one.
    EXPECT_EQ(v.Range.MipLevels, 2u);
  }
  // Releasing the image left the program's texture to the program.
  EXPECT_EQ(Made(kD3D11Texture2D), 1);
  // The test made this texture, so the test releases it; the image's release, at the end of the
  // block above, must not have done so.
  EXPECT_EQ(D3D11Dev_ReleaseTexture2DDirect(own), 0);
}

TEST_F(D3D11TextureTest, AFailedCreationKeepsWhatItMadeAndALaterCallCompletesIt) {
  rec::Options refuseDepth;
  // Depth row 0, which the image uses by default, is made in this format. Refusing it stops the
  // creation midway: the colour texture and its target view exist by then, the shader view does
  // not.
  refuseDepth.refusedFormats = {DXGI_FORMAT_R16_TYPELESS};
  rec::Register(refuseDepth);
  OneImage one(37, 8, true);
  one.image.hasDepthBuffer = 1;
  EXPECT_EQ(Graphics_D3D11_OrigTexture_Create(&one.image, 0), -1);
  EXPECT_TRUE(log_.Contains("書き込み専用マルチサンプル深度テクスチャの作成に失敗しました"));
  // Kept to show that the second call goes on with this texture and does not make another.
  ID3D11Texture2D* texture = one.Set()->texture;
  ASSERT_NE(texture, nullptr);
  ASSERT_NE(one.Set()->targetViews[0], nullptr);
  EXPECT_EQ(one.Set()->view, nullptr);
  EXPECT_EQ(one.Set()->depthTexture, nullptr);

  // Registering again with plain options lifts the refusal, while the half-made set stays with the
  // image.
  rec::Register(rec::Options{});
  ASSERT_EQ(Graphics_D3D11_OrigTexture_Create(&one.image, 0), 0);
  EXPECT_EQ(one.Set()->texture, texture);
  EXPECT_NE(one.Set()->view, nullptr);
  EXPECT_NE(one.Set()->depthTexture, nullptr);

  // Complete now: a further call makes nothing, and the depth it keeps is
  // the one its views see.
  const D3D11LiveObjectCountsRecord before = D3D11LiveObjectCounts;
  ID3D11Texture2D* depth = one.Set()->depthTexture;
  ASSERT_EQ(Graphics_D3D11_OrigTexture_Create(&one.image, 0), 0);
  // The counts are compared kind by kind, so a view made twice would show even when the textures
  // stay the same.
  for (int kind = 0; kind < kD3D11ObjectKindCount; ++kind) EXPECT_EQ(D3D11LiveObjectCounts.count[kind], before.count[kind]);
  EXPECT_EQ(one.Set()->depthTexture, depth);
}

// ---- Uploads ------------------------------------------------------------------------------------------

// A 3 x 3 image on a 4 x 4 texture: where the upload reaches the image's
// right or bottom edge, the texel beyond it repeats the last one, for every
// texel size.
TEST_F(D3D11TextureTest, UploadsRepeatTheEdgeTexelWhereTheTextureGoesOnPastTheImage) {
  struct Case {
    const char* name;
    int colorBits, channels, channelBits, floats;
    int pixelBytes;
  };
  // The five rows cover texels of 1, 2, 4, 8 and 16 bytes, since the edge copy has to move a whole
  // texel whatever its size.
  const Case cases[] = {
      {"1-byte R8", 0, 1, 8, 0, 1},        {"2-byte B5G6R5", 16, 0, 0, 0, 2},
      {"4-byte R8G8B8A8", 32, 0, 0, 0, 4}, {"8-byte R16G16B16A16 float", 0, 4, 16, 1, 8},
      {"16-byte R32G32B32A32 float", 0, 4, 32, 1, 16},
  };
  BASEIMAGE ramp = RampImage(3, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphSetupParams p = Params();
    // The 16-bit case goes without alpha, so that it gets B5G6R5 and not a 16-bit format with an
    // alpha channel.
    p.alphaChannel = c.colorBits == 16 ? 0 : 1;
    p.colorBits = c.colorBits;
    p.channelCount = c.channels;
    p.channelBits = c.channelBits;
    p.floatChannels = c.floats;
    const int graph = MakeGraph(p, 3, 3);
    ASSERT_GT(graph, 0);
    // The 3 pixel wide image lies on a texture 4 wide, which leaves one spare column and one spare
    // row for the repeated texels.
    ASSERT_EQ(SetOf(graph)->width, 4);
    ASSERT_EQ(Graphics_D3D11_TransferImageToGraph(RECT{0, 0, 3, 3}, 0, 0, graph, &ramp, nullptr, 0, 0, 0), 0);
    const auto texels = ReadBack(SetOf(graph)->texture);
    ASSERT_EQ(texels.size(), 16u * c.pixelBytes);
    auto texel = [&](int x, int y) {
      const auto* at = texels.data() + (y * 4 + x) * c.pixelBytes;
      return std::vector<std::uint8_t>(at, at + c.pixelBytes);
    };
    // Without this, a texture of one value throughout, such as one never written, would pass the
    // comparisons below.
    ASSERT_NE(texel(2, 2), texel(1, 1));
    for (int y = 0; y < 3; ++y) EXPECT_EQ(texel(3, y), texel(2, y)) << "row " << y;
    for (int x = 0; x < 3; ++x) EXPECT_EQ(texel(x, 3), texel(x, 2)) << "column " << x;
    // The corner lies past both edges and repeats the image's last pixel, (2, 2).
    EXPECT_EQ(texel(3, 3), texel(2, 2));
    DeleteGraphHandle(graph);
  }
  BaseImage_Free(&ramp);
}

TEST_F(D3D11TextureTest, AnUploadShortOfTheImageEdgeAddsNoEdgeTexel) {
  BASEIMAGE ramp = RampImage(3, 3);
  const int graph = MakeGraph(Params(), 3, 3);
  ASSERT_GT(graph, 0);
  // Two columns at the left: the bottom edge is reached, the right is not.
  ASSERT_EQ(Graphics_D3D11_TransferImageToGraph(RECT{1, 0, 3, 3}, 0, 0, graph, &ramp, nullptr, 0, 0, 0), 0);
  const auto texels = ReadBack(SetOf(graph)->texture);
  ASSERT_EQ(texels.size(), 64u);
  auto texel = [&](int x, int y) {
    // Copied with memcpy because the byte buffer need not be aligned for a 32-bit read. The value
    // has red in its lowest byte and alpha in its highest, the reverse of the red and blue order
    // in a RampImage pixel.
    std::uint32_t v;
    std::memcpy(&v, texels.data() + (y * 4 + x) * 4, 4);
    return v;
  };
  // R8G8B8A8 bytes: red, green, blue, alpha. Texel (0, 1) is image pixel
  // (1, 1): red 18, green 28.
  EXPECT_EQ(texel(0, 1), 0xFF551C12u);
  EXPECT_EQ(texel(1, 2), 0xFF55241Au);  // image (2, 2): red 26, green 36
  // The source rectangle ends at the image's last row, so the row below it repeats the two
  // uploaded columns.
  EXPECT_EQ(texel(1, 3), texel(1, 2));
  // Columns 2 and 3 still hold the zeros of a new texture. A right edge texel added by mistake
  // would appear in column 2.
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(texel(2, y), 0u) << y;
    EXPECT_EQ(texel(3, y), 0u) << y;
  }
  BaseImage_Free(&ramp);
}

// Red of the 4 x 4 source: each 2 x 2 quarter averages to 24, 48, 72, 96
// and those to 60.
BASEIMAGE QuarterImage() {
  static constexpr std::uint8_t kRed[4][4] = {
      {12, 20, 40, 44}, {28, 36, 52, 56}, {60, 68, 90, 94}, {76, 84, 98, 102}};
  BASEIMAGE image{};
  BaseImage_CreateARGB8(4, 4, &image);
  for (int y = 0; y < 4; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.Pixels) + y * image.Pitch);
    // Green, blue and alpha are the same in every pixel, so averaging must leave them as they are
    // and only red changes from level to level.
    for (int x = 0; x < 4; ++x) row[x] = 0xFF008000u | static_cast<std::uint32_t>(kRed[y][x]) << 16;
  }
  return image;
}

TEST_F(D3D11TextureTest, MipUploadsHalveEachLevelIntoTheShiftedBox) {
  BASEIMAGE source = QuarterImage();
  // Byte 0 of an R8G8B8A8 texel is red; width is that of the level being read, not of the top
  // level.
  auto red = [](const std::vector<std::uint8_t>& texels, int width, int x, int y) {
    return static_cast<int>(texels[(y * width + x) * 4]);
  };
  {
    GraphSetupParams p = Params();
    // Three levels are the full chain of a 4 x 4 texture: 4, 2 and 1 texels wide.
    p.mipLevels = 3;
    const int graph = MakeGraph(p, 4, 4);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(Graphics_D3D11_TransferImageToGraph(RECT{0, 0, 4, 4}, 0, 0, graph, &source, nullptr, 0, 0, 0), 0);
    ID3D11Texture2D* texture = SetOf(graph)->texture;
    const auto level0 = ReadBack(texture, 0);
    ASSERT_EQ(level0.size(), 64u);
    EXPECT_EQ(red(level0, 4, 3, 2), 94);
    // Empties the journal, so that the copy and resolve checks below see just the read-back of
    // level 1.
    rec::Clear();
    const auto level1 = ReadBack(texture, 1);
    ASSERT_EQ(level1.size(), 16u);
    EXPECT_EQ(red(level1, 2, 0, 0), 24);
    EXPECT_EQ(red(level1, 2, 1, 0), 48);
    // Each level 1 texel averages one quarter of the source: (60 + 68 + 76 + 84) / 4 = 72 for the
    // lower left one.
    EXPECT_EQ(red(level1, 2, 0, 1), 72);
    EXPECT_EQ(red(level1, 2, 1, 1), 96);
    EXPECT_EQ(level1[1], 0x80);  // green
    EXPECT_EQ(level1[3], 0xFF);  // alpha
    // A level of a single-sample texture is copied, not resolved.
    EXPECT_TRUE(Journal("CopySubresourceRegion"));
    EXPECT_FALSE(Journal("ResolveSubresource"));
    const auto level2 = ReadBack(texture, 2);
    ASSERT_EQ(level2.size(), 4u);
    // The average of the four level 1 texels: (24 + 48 + 72 + 96) / 4 = 60.
    EXPECT_EQ(red(level2, 1, 0, 0), 60);
  }
  {
    // The same image at (4, 4) of an 8 x 8 texture of four levels lands
    // at (2, 2), (1, 1) and (0, 0) of the smaller levels.
    GraphSetupParams p = Params();
    p.mipLevels = 4;
    const int graph = MakeGraph(p, 8, 8);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(Graphics_D3D11_TransferImageToGraph(RECT{0, 0, 4, 4}, 4, 4, graph, &source, nullptr, 0, 0, 0), 0);
    ID3D11Texture2D* texture = SetOf(graph)->texture;
    const auto level1 = ReadBack(texture, 1);
    EXPECT_EQ(red(level1, 4, 2, 2), 24);
    EXPECT_EQ(red(level1, 4, 3, 3), 96);
    // Outside the shifted box the level must stay as it was, here still zero.
    EXPECT_EQ(red(level1, 4, 1, 1), 0);
    const auto level2 = ReadBack(texture, 2);
    EXPECT_EQ(red(level2, 2, 1, 1), 60);
    EXPECT_EQ(red(level2, 2, 0, 0), 0);
    const auto level3 = ReadBack(texture, 3);
    // The image is down to one texel by level 2 and cannot shrink further, so level 3 takes its 60
    // as it is. Averaging in the empty rest of the texture would give 15.
    EXPECT_EQ(red(level3, 1, 0, 0), 60);
  }
  BaseImage_Free(&source);
}

// A 3 x 3 image in a texture of three levels: the levels made from the
// staged 4 x 4 area see the image's last column and row repeated, never
// what an earlier upload left in the staging block, and the level texels
// the image covers only in part are written too.
TEST_F(D3D11TextureTest, SmallerLevelsOfAnOddSizedImageRepeatItsEdge) {
  BASEIMAGE white{};
  BaseImage_CreateARGB8(4, 4, &white);
  // Puts 0xFF bytes through the staging block first, so that any of them still there would
  // brighten the levels checked below.
  BaseImage_Fill(&white, 255, 255, 255, 255);
  const int other = MakeGraph(Params(), 4, 4);
  ASSERT_GT(other, 0);
  ASSERT_EQ(Graphics_D3D11_TransferImageToGraph(RECT{0, 0, 4, 4}, 0, 0, other, &white, nullptr, 0, 0, 0), 0);

  BASEIMAGE ramp = RampImage(3, 3);
  GraphSetupParams p = Params();
  // The texture is 4 x 4, so its levels are 4, 2 and 1 texels wide and the second column and row
  // of level 1 lie half outside the image.
  p.mipLevels = 3;
  const int graph = MakeGraph(p, 3, 3);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(Graphics_D3D11_TransferImageToGraph(RECT{0, 0, 3, 3}, 0, 0, graph, &ramp, nullptr, 0, 0, 0), 0);
  // Red 10, 18, 26, 26 across: 14 and 26, then 20; green 20, 28, 36, 36
  // down: 24 and 36, then 30.
  EXPECT_EQ(rec::ReadPixel(SetOf(graph)->texture, 1, 0, 0), 0xFF55180Eu);
  EXPECT_EQ(rec::ReadPixel(SetOf(graph)->texture, 1, 1, 0), 0xFF55181Au);
  EXPECT_EQ(rec::ReadPixel(SetOf(graph)->texture, 1, 0, 1), 0xFF55240Eu);
  EXPECT_EQ(rec::ReadPixel(SetOf(graph)->texture, 1, 1, 1), 0xFF55241Au);
  EXPECT_EQ(rec::ReadPixel(SetOf(graph)->texture, 2, 0, 0), 0xFF551E14u);

  // Float texels are not halved: the smaller levels stay as they were.
  GraphSetupParams floats = Params();
  floats.mipLevels = 2;
  floats.channelCount = 4;
  floats.channelBits = 16;
  floats.floatChannels = 1;
  const int halfFloats = MakeGraph(floats, 4, 4);
  ASSERT_GT(halfFloats, 0);
  ASSERT_EQ(SetOf(halfFloats)->format, DXGI_FORMAT_R16G16B16A16_FLOAT);
  ASSERT_EQ(Graphics_D3D11_TransferImageToGraph(RECT{0, 0, 3, 3}, 0, 0, halfFloats, &ramp, nullptr, 0, 0, 0), 0);
  const auto level1 = rec::ReadSubresource(SetOf(halfFloats)->texture, 1);
  // Level 1 is 2 x 2 texels of 8 bytes.
  ASSERT_EQ(level1.size(), 32u);
  EXPECT_TRUE(std::all_of(level1.begin(), level1.end(), [](std::uint8_t b) { return b == 0; }));
  // Shows that the upload itself took place, so the zeros in level 1 are not the result of nothing
  // having been sent.
  EXPECT_NE(rec::ReadSubresource(SetOf(halfFloats)->texture, 0)[0], 0);
  BaseImage_Free(&white);
  BaseImage_Free(&ramp);
}

// Three levels of a cube: level n of face f is subresource f * 3 + n,
// whether the image brings its levels or they are made here.
TEST_F(D3D11TextureTest, CubeMipLevelsLandInFaceMajorSubresources) {
  GraphSetupParams p = Params();
  p.cubeMap = 1;
  p.mipLevels = 3;
  const int graph = MakeGraph(p, 4, 4);
  ASSERT_GT(graph, 0);
  ID3D11Texture2D* texture = SetOf(graph)->texture;

  // Levels in the texture's own layout, faces one after another.
  std::vector<std::uint8_t> levels;
  for (int f = 0; f < 6; ++f) {
    for (int n = 0, size = 4; n < 3; ++n, size /= 2) {
      // The red value 16 * f + n differs for each of the 18 subresources, from 0 up to 82 for face
      // 5 at level 2, so a level in the wrong place is noticed.
      for (int i = 0; i < size * size; ++i) levels.insert(levels.end(), {static_cast<std::uint8_t>(16 * f + n), 0, 0, 255});
    }
  }
  BASEIMAGE withLevels{};
  // Red in the lowest byte matches R8G8B8A8, so the levels need no change of channel order on
  // their way to the texture.
  ColorData_SetFromMasks(&withLevels.ColorData, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 0, 0);
  withLevels.Width = withLevels.Height = 4;
  withLevels.Pitch = 16;
  // The vector owns these bytes. It has to outlive the upload, and the image must not go to
  // BaseImage_Free.
  withLevels.Pixels = levels.data();
  withLevels.MipCount = 3;
  withLevels.FaceCount = 6;
  ASSERT_EQ(Graphics_D3D11_TransferImageToGraph(RECT{0, 0, 4, 4}, 0, 0, graph, &withLevels, nullptr, 0, 1, 0), 0);
  for (int f = 0; f < 6; ++f) {
    for (int n = 0; n < 3; ++n) {
      EXPECT_EQ(rec::ReadPixel(texture, f * 3 + n, 0, 0), 0xFF000000u | (16u * f + n)) << f << " " << n;
    }
  }

  // Faces of one level: the smaller levels are averaged from them.
  BASEIMAGE faces{};
  BaseImage_CreateARGB8(4, 24, &faces);
  // Each face is one solid colour, so its averages equal the colour itself. Values from 100 up
  // cannot be mistaken for the first upload's, which end at 82.
  for (int f = 0; f < 6; ++f) BaseImage_FillRect(&faces, 0, 4 * f, 4, 4, 100 + f, 0, 0, 255);
  // The six faces were drawn as one image of 4 x 24. Cutting the height to 4 and giving a face
  // count makes the same pixels read as six faces, one after another.
  faces.Height = 4;
  faces.FaceCount = 6;
  ASSERT_EQ(Graphics_D3D11_TransferImageToGraph(RECT{0, 0, 4, 4}, 0, 0, graph, &faces, nullptr, 0, 1, 0), 0);
  for (int f = 0; f < 6; ++f) {
    for (int n = 0; n < 3; ++n) {
      EXPECT_EQ(rec::ReadPixel(texture, f * 3 + n, 0, 0), 0xFF000000u | (100u + f)) << f << " " << n;
    }
  }
  // Puts the height back to the one the image was created with before it is freed.
  faces.Height = 24;
  BaseImage_Free(&faces);
}

TEST_F(D3D11TextureTest, BlockImagesGoUpWholeOnlyAndEachPieceTakesItsOwnBlocks) {
  // Two DXT1 blocks side by side.
  std::uint8_t blocks[16];
  // The bytes differ throughout, so a block that is swapped between pieces or shifted by a few
  // bytes does not compare equal.
  for (int i = 0; i < 16; ++i) blocks[i] = static_cast<std::uint8_t>(i + 1);
  BASEIMAGE image{};
  image.ColorData.FormatCode = COLORDATA_FORMAT_DXT1;
  image.ColorData.ColorBits = 4;
  image.Width = 8;
  image.Height = 4;
  // For block formats the pitch counts a row of blocks: two blocks of 8 bytes for 8 pixels, which
  // agrees with 4 bits per pixel.
  image.Pitch = 16;
  image.Pixels = blocks;

  // Set before MakeGraph, so that the 8 x 4 graph is split into two 4 x 4 pieces of one block
  // each.
  GraphicsSystemFlags.maxTextureSize = 4;
  const int split = MakeGraph(Params(), 8, 4, COLORDATA_FORMAT_DXT1);
  ASSERT_GT(split, 0);
  ASSERT_EQ(GetGraphHandleData(split)->image->pieceCount, 2);
  ASSERT_EQ(SetOf(split)->format, DXGI_FORMAT_BC1_UNORM);
  ASSERT_EQ(Graphics_D3D11_TransferImageToGraph(RECT{0, 0, 8, 4}, 0, 0, split, &image, nullptr, 0, 1, 0), 0);
  EXPECT_EQ(rec::ReadSubresource(SetOf(split, 0)->texture, 0), std::vector<std::uint8_t>(blocks, blocks + 8));
  EXPECT_EQ(rec::ReadSubresource(SetOf(split, 1)->texture, 0), std::vector<std::uint8_t>(blocks + 8, blocks + 16));

  // Into a part of a texture: refused with a log line, but no error.
  GraphicsSystemFlags.maxTextureSize = 256;
  const int wide = MakeGraph(Params(), 8, 8, COLORDATA_FORMAT_DXT1);
  ASSERT_GT(wide, 0);
  // The rectangle covers a quarter of the 8 x 8 texture. The call returns 0 although nothing was
  // sent, so only the log line and the zero texels tell this from a completed upload.
  EXPECT_EQ(Graphics_D3D11_TransferImageToGraph(RECT{0, 0, 4, 4}, 0, 0, wide, &image, nullptr, 0, 1, 0), 0);
  EXPECT_TRUE(log_.Contains("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません"));
  const auto untouched = rec::ReadSubresource(SetOf(wide)->texture, 0);
  EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](std::uint8_t b) { return b == 0; }));

  // Into a texture of plain texels blocks are never copied as they are;
  // the front end decodes them first. The block is all colour 0, pure red.
  const std::uint8_t red[8] = {0x00, 0xF8, 0, 0, 0, 0, 0, 0};
  BASEIMAGE redBlock = image;
  redBlock.Width = 4;
  redBlock.Pitch = 8;
  // The cast is there only because Pixels is not const; the transfer reads the block.
  redBlock.Pixels = const_cast<std::uint8_t*>(red);
  const int plain = MakeGraph(Params(), 4, 4);
  ASSERT_GT(plain, 0);
  EXPECT_EQ(Graphics_D3D11_TransferImageToGraph(RECT{0, 0, 4, 4}, 0, 0, plain, &redBlock, nullptr, 0, 1, 0), -1);
  EXPECT_EQ(rec::ReadPixel(SetOf(plain)->texture, 0, 1, 1), 0u);
  // The same block and rectangle succeed through the front end, and opaque red reads back as
  // 0xFF0000FF.
  ASSERT_EQ(Graphics_TransferBaseImage(RECT{0, 0, 4, 4}, 0, 0, plain, &redBlock, nullptr, 0, 1), 0);
  EXPECT_EQ(rec::ReadPixel(SetOf(plain)->texture, 0, 1, 1), 0xFF0000FFu);
}

TEST_F(D3D11TextureTest, TransfersRefuseBadInputAndSkipEmptyRectangles) {
  BASEIMAGE ramp = RampImage(3, 3);
  const int graph = MakeGraph(Params(), 3, 3);
  ASSERT_GT(graph, 0);
  // Left equals right, so there is nothing to copy; that counts as success, unlike a rectangle
  // that leaves the image.
  EXPECT_EQ(Graphics_D3D11_TransferImageToGraph(RECT{1, 1, 1, 3}, 0, 0, graph, &ramp, nullptr, 0, 0, 0), 0);
  // Handle 0 is no graph.
  EXPECT_EQ(Graphics_D3D11_TransferImageToGraph(RECT{0, 0, 3, 3}, 0, 0, 0, &ramp, nullptr, 0, 0, 0), -1);
  // A source rectangle past the image's edge is never read.
  EXPECT_EQ(Graphics_D3D11_TransferImageToGraph(RECT{2, 0, 5, 3}, 0, 0, graph, &ramp, nullptr, 0, 0, 0), -1);
  // A cube needs six faces.
  GraphSetupParams p = Params();
  p.cubeMap = 1;
  const int cube = MakeGraph(p, 4, 4);
  ASSERT_GT(cube, 0);
  EXPECT_EQ(Graphics_D3D11_TransferImageToGraph(RECT{0, 0, 3, 3}, 0, 0, cube, &ramp, nullptr, 0, 1, 0), -1);
  BaseImage_Free(&ramp);
}

// The front end's transfer reaches these uploads through the device back
// end, with the colour key of an image without alpha turned into clear
// texels.
TEST_F(D3D11TextureTest, TheFrontEndsTransferTurnsTheColourKeyClear) {
  BASEIMAGE ramp = RampImage(3, 3, false);
  GraphSetupParams p = Params();
  // The key is written 0xRRGGBB and matches one pixel of the ramp. Its neighbour (1, 1) has red 18
  // and has to stay opaque.
  p.transparentColor = 0x1A1C55;  // image pixel (2, 1): red 26, green 28
  const int graph = MakeGraph(p, 3, 3);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(Graphics_TransferBaseImage(RECT{0, 0, 3, 3}, 0, 0, graph, &ramp, nullptr, 1, 0), 0);
  ID3D11Texture2D* texture = SetOf(graph)->texture;
  // The texel is read with alpha in its top byte, so the shift leaves alpha alone.
  EXPECT_EQ(rec::ReadPixel(texture, 0, 2, 1) >> 24, 0u);
  EXPECT_EQ(rec::ReadPixel(texture, 0, 1, 1) >> 24, 0xFFu);
  BaseImage_Free(&ramp);
}

// Every row of the table makes its texture; every row with a CPU layout
// takes an upload and gives it back unchanged.
TEST_F(D3D11TextureTest, EveryFormatRowCreatesAndReadsBack) {
  BASEIMAGE ramp = RampImage(4, 4);
  for (int index = 0; index < kColorFormatIndexCount; ++index) {
    SCOPED_TRACE("row " + std::to_string(index));
    const bool drawable = index >= 35 && index <= 49;
    // Rows 35 to 49 are created as drawable images, the others as plain ones.
    OneImage one(index, 4, drawable);
    if (index >= 19 && index <= 23) {
      EXPECT_EQ(Graphics_D3D11_OrigTexture_Create(&one.image, 0), -1);
      continue;
    }
    ASSERT_EQ(Graphics_D3D11_OrigTexture_Create(&one.image, 0), 0);
    const D3D11TextureSet* set = one.Set();
    EXPECT_EQ(DescOf(set->texture).Format, D3D11FormatTable.color[index]);
    const ColorData* layout = Graphics_D3D11_GetColorDataOfFormat(set->format);
    if (layout == nullptr) {
      // The block formats have no per-pixel layout. Their textures are created, but read-back
      // refuses them and hands out no staging texture.
      EXPECT_TRUE(index == 12 || index == 14 || index == 16);  // the block formats
      BASEIMAGE image{};
      ID3D11Texture2D* staging = nullptr;
      EXPECT_EQ(Graphics_D3D11_ReadBackTexture(set->texture, 0, 0, nullptr, &image, &staging), -1);
      EXPECT_EQ(staging, nullptr);
      continue;
    }
    // Calls the upload of a single piece directly, without a graph handle, so the rectangles, the
    // sizes and the layout have to be given by hand.
    D3D11PieceTransfer t{};
    t.image = &one.image;
    t.source = RECT{0, 0, 4, 4};
    t.dest = RECT{0, 0, 4, 4};
    t.texture = set->texture;
    // Used size and texture size agree, so there is no spare column or row and no edge texel to
    // add.
    t.textureWidth = t.textureHeight = t.usedWidth = t.usedHeight = 4;
    t.baseImage = &ramp;
    t.textureColor = layout;
    ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(t), 0);
    std::vector<std::uint8_t> expected(16u * layout->PixelBytes);
    // The expected bytes come from the converter itself, packed without padding as ReadBack
    // returns them. The loop therefore checks the way up and back; the byte layouts are pinned by
    // TexelLayoutsPinnedByHand.
    ASSERT_EQ(ConvertPixelFormatBlt(expected.data(), 4 * layout->PixelBytes, layout, ramp.Pixels, ramp.Pitch,
                                    &ramp.ColorData, nullptr, 0, nullptr, 0, 0, &t.source, 0, 0, 0, 0, 0),
              0);
    EXPECT_EQ(ReadBack(set->texture), expected);
  }
  BaseImage_Free(&ramp);
}

// Uses no fixture: the layouts and the converter are asked directly, without a device. The source
// pixel has red 0x20, green 0x40, blue 0x60 and full alpha, so swapped channels change the bytes.
TEST(D3D11TextureLayoutTest, TexelLayoutsPinnedByHand) {
  BASEIMAGE source{};
  BaseImage_CreateARGB8(1, 1, &source);
  *static_cast<std::uint32_t*>(source.Pixels) = 0xFF204060u;
  const RECT one{0, 0, 1, 1};
  struct Case {
    DXGI_FORMAT format;
    std::vector<std::uint8_t> bytes;
  };
  // B5G6R5 packs 4 << 11, 16 << 5 and 12 into 0x220C, stored as 0C 22. B4G4R4A4 keeps the top four
  // bits of each channel with blue lowest: 0xF246, stored as 46 F2.
  const Case cases[] = {
      {DXGI_FORMAT_R8G8B8A8_UNORM, {0x20, 0x40, 0x60, 0xFF}},
      // Red 0x20 >> 3 = 4, green 0x40 >> 2 = 16, blue 0x60 >> 3 = 12.
      {DXGI_FORMAT_B5G6R5_UNORM, {0x0C, 0x22}},
      {DXGI_FORMAT_B4G4R4A4_UNORM, {0x46, 0xF2}},
      {DXGI_FORMAT_R8_UNORM, {0x20}},
      {DXGI_FORMAT_R8G8_UNORM, {0x20, 0x40}},
  };
  for (const Case& c : cases) {
    const ColorData* layout = Graphics_D3D11_GetColorDataOfFormat(c.format);
    ASSERT_NE(layout, nullptr) << c.format;
    std::vector<std::uint8_t> out(layout->PixelBytes);
    ConvertPixelFormatBlt(out.data(), layout->PixelBytes, layout, source.Pixels, source.Pitch, &source.ColorData, nullptr,
                          0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0);
    EXPECT_EQ(out, c.bytes) << c.format;
  }
  // Block and depth formats have no layout, and the null return is how callers tell.
  EXPECT_EQ(Graphics_D3D11_GetColorDataOfFormat(DXGI_FORMAT_BC1_UNORM), nullptr);
  EXPECT_EQ(Graphics_D3D11_GetColorDataOfFormat(DXGI_FORMAT_D16_UNORM), nullptr);
  BaseImage_Free(&source);
}

// ---- Read-back ----------------------------------------------------------------------------------------

TEST_F(D3D11TextureTest, ReadBackResolvesOnlySamplesAndCopiesLevelsAndSlices) {
  // Textures are made on the device without a graph, so the test has to release them itself at its
  // end.
  auto make = [](UINT mips, UINT slices, UINT samples) {
    D3D11_TEXTURE2D_DESC d{4, 4, mips, slices, DXGI_FORMAT_R8G8B8A8_UNORM, {samples, 0}, D3D11_USAGE_DEFAULT,
                           D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, 0};
    ID3D11Texture2D* t = nullptr;
    EXPECT_EQ(D3D11Dev_CreateTexture2DDirect(&d, nullptr, &t), S_OK);
    return t;
  };
  auto fill = [](ID3D11Texture2D* t, UINT sub, std::uint8_t value, UINT sample = 0) {
    std::vector<std::uint8_t> bytes = rec::ReadSubresource(t, sub, nullptr, nullptr, sample);
    // The bytes of texel k hold value + k, so a single byte tells which texel was read. The first
    // read serves to learn how large the subresource is.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(value + i / 4);
    ASSERT_TRUE(rec::WriteSubresource(t, sub, bytes, sample));
  };
  ID3D11Texture2D* plain = make(1, 1, 1);
  ID3D11Texture2D* levels = make(3, 2, 1);
  ID3D11Texture2D* samples = make(1, 1, 4);
  fill(plain, 0, 10);
  // Subresources are numbered level + slice * levels, so this is number 4.
  fill(levels, 1 + 1 * 3, 50);  // level 1 of slice 1
  // The four samples start at 20, 24, 28 and 32. Their average, 26, is held by none of them, so
  // picking one sample in place of averaging is noticed.
  for (UINT s = 0; s < 4; ++s) fill(samples, 0, static_cast<std::uint8_t>(20 + 4 * s), s);

  struct Case {
    const char* name;
    ID3D11Texture2D* texture;
    int slice, mip;
    RECT rect;
    bool whole;
    int width, height;
    std::uint8_t first;  // byte 0 of the rectangle's first texel
    std::uint8_t last;   // and of its last
    bool resolves;       // the samples are averaged before the staging copy
  };
  // In the second row, rectangle (1, 2) to (3, 4) starts at texel 2 * 4 + 1 = 9 and ends with
  // texel 3 * 4 + 2 = 14. In the last row, the single line y = 1 covers texels 4 to 7 on top of
  // the averaged 26.
  const Case cases[] = {
      {"plain", plain, 0, 0, {}, true, 4, 4, 10, 10 + 15, false},
      {"plain, rectangle", plain, 0, 0, {1, 2, 3, 4}, false, 2, 2, 10 + 9, 10 + 14, false},
      {"level of a slice", levels, 1, 1, {}, true, 2, 2, 50, 50 + 3, false},
      {"samples", samples, 0, 0, {0, 1, 4, 2}, false, 4, 1, 26 + 4, 26 + 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The journal starts empty for each case, or the resolve of one case could answer for another.
    rec::Clear();
    BASEIMAGE image{};
    ID3D11Texture2D* staging = nullptr;
    ASSERT_EQ(Graphics_D3D11_ReadBackTexture(c.texture, c.slice, c.mip, c.whole ? nullptr : &c.rect, &image, &staging),
              0);
    EXPECT_EQ(image.Width, c.width);
    EXPECT_EQ(image.Height, c.height);
    EXPECT_EQ(image.ColorData.PixelBytes, 4);
    EXPECT_EQ(image.MipCount, 0);
    EXPECT_EQ(*static_cast<const std::uint8_t*>(image.Pixels), c.first);
    const auto* bytes = static_cast<const std::uint8_t*>(image.Pixels);
    EXPECT_EQ(bytes[(c.height - 1) * image.Pitch + (c.width - 1) * 4], c.last);
    // Only the rectangle is copied out.
    D3D11_TEXTURE2D_DESC d{};
    D3D11Tex2D_GetDesc(staging, &d);
    EXPECT_EQ(d.Width, static_cast<UINT>(c.width));
    EXPECT_EQ(d.Height, static_cast<UINT>(c.height));
    EXPECT_EQ(Journal("ResolveSubresource"), c.resolves);
    EXPECT_TRUE(Journal("CopySubresourceRegion"));
    // Copying the whole resource would ignore the rectangle, the level and the slice.
    EXPECT_FALSE(Journal("CopyResource"));
    D3D11Ctx_Unmap(staging, 0, 0);
    D3D11Dev_ReleaseTexture2DDirect(staging);
  }

  // Refusals leave nothing made.
  const int texturesBefore = Made(kD3D11Texture2D);
  // Right edge 5 passes the texture's width of 4. The calls below also try a rectangle without
  // width, level 3 of a texture with levels 0 to 2, and slice 2 of one with slices 0 and 1.
  const RECT outside{2, 2, 5, 4};
  const RECT empty{1, 1, 1, 2};
  BASEIMAGE image{};
  ID3D11Texture2D* staging = nullptr;
  EXPECT_EQ(Graphics_D3D11_ReadBackTexture(plain, 0, 0, &outside, &image, &staging), -1);
  EXPECT_EQ(Graphics_D3D11_ReadBackTexture(plain, 0, 0, &empty, &image, &staging), -1);
  EXPECT_EQ(Graphics_D3D11_ReadBackTexture(levels, 0, 3, nullptr, &image, &staging), -1);
  EXPECT_EQ(Graphics_D3D11_ReadBackTexture(levels, 2, 0, nullptr, &image, &staging), -1);
  EXPECT_EQ(staging, nullptr);
  // A staging texture made before the refusal and then forgotten would raise this count.
  EXPECT_EQ(Made(kD3D11Texture2D), texturesBefore);

  for (ID3D11Texture2D* t : {plain, levels, samples}) D3D11Dev_ReleaseTexture2DDirect(t);
}

// ---- Staging block and release ------------------------------------------------------------------------

// (A loading thread stages in a block of its own: see the loading-thread
// test below.)
TEST_F(D3D11TextureTest, TheStagingBlockOnlyGrows) {
  // A smaller request afterwards has to return success and leave both the block and its recorded
  // size of 100 as they are.
  ASSERT_EQ(Graphics_D3D11_Texture_SetupCommonBuffer(100), 0);
  void* block = D3D11TextureState.commonBuffer;
  EXPECT_EQ(Graphics_D3D11_Texture_SetupCommonBuffer(40), 0);
  EXPECT_EQ(D3D11TextureState.commonBuffer, block);
  EXPECT_EQ(D3D11TextureState.commonBufferSize, 100);

  BASEIMAGE ramp = RampImage(16, 16);
  const int graph = MakeGraph(Params(), 16, 16);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(Graphics_D3D11_TransferImageToGraph(RECT{0, 0, 16, 16}, 0, 0, graph, &ramp, nullptr, 0, 0, 0), 0);
  // The upload needs 1024 bytes, more than the 100 present, so the block grows to just that size.
  EXPECT_EQ(D3D11TextureState.commonBufferSize, 16 * 16 * 4);
  EXPECT_EQ(rec::ReadPixel(SetOf(graph)->texture, 0, 15, 15), 0xFF558C82u);  // red 130, green 140
  BaseImage_Free(&ramp);

  // Release clears pointer and size together; a size left behind would make the next request
  // believe that a block is there.
  Graphics_D3D11_Texture_ReleaseCommonBuffer();
  EXPECT_EQ(D3D11TextureState.commonBuffer, nullptr);
  EXPECT_EQ(D3D11TextureState.commonBufferSize, 0);
}

// ---- Loading threads ----------------------------------------------------------------------------------

struct LoaderWork {
  GraphImageOrig* image;
  int graph;
  const BASEIMAGE* source;
  // The results start at 1, which is neither success nor the failure value -1, so a job that never
  // stored them cannot pass for one that did.
  std::atomic<int> created{1}, transferred{1}, done{0};
};
// The job function receives only its ASyncLoadData, so the test hands its work over through this
// pointer. It must be set before the job is queued and stay valid until done is 1.
LoaderWork* g_work = nullptr;

void LoaderJob(ASyncLoadData*) {
  // The last argument is 1 here and in the transfer below, where the main-thread tests pass 0: it
  // tells the texture code that it runs on a loading thread.
  g_work->created = Graphics_D3D11_OrigTexture_Create(g_work->image, 1);
  g_work->transferred =
      Graphics_D3D11_TransferImageToGraph(RECT{0, 0, 3, 3}, 0, 0, g_work->graph, g_work->source, nullptr, 0, 0, 1);
  // Stored last, so that once the main thread sees done, both results are in place.
  g_work->done = 1;
}

// A loading thread's creation and upload run every device call on the main
// thread and stage the pixels in a block of their own.
TEST_F(D3D11TextureTest, ALoadingThreadsWorkReachesTheDeviceOnlyThroughTheMainThread) {
  BASEIMAGE ramp = RampImage(3, 3);
  const int graph = MakeGraph(Params(), 3, 3);
  ASSERT_GT(graph, 0);
  // Image, ramp and work record live on this test's stack and are used by the loading thread, so
  // the test must not leave before the job has finished.
  OneImage target(37, 8, true);
  target.image.hasDepthBuffer = 1;
  target.image.depthFormat = 2;
  LoaderWork work{&target.image, graph, &ramp};
  g_work = &work;

  // The calling thread is named as the main one before any loading thread is set up, since device
  // calls are to be run there.
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  ASSERT_EQ(ASyncLoad_SetupThreads(2), 0);
  ASyncLoadData* job = ASyncLoad_AllocData(0);
  ASSERT_NE(job, nullptr);
  job->Function = &LoaderJob;
  ASSERT_EQ(ASyncLoad_QueueData(job), 0);
  // The main thread has to keep serving the loaders' requests here. Simply waiting for done would
  // hang, because the job's device calls are carried out on this thread.
  testsupport::ServeLoadersUntil([&] { return work.done.load() != 0; });
  ASSERT_EQ(work.done.load(), 1);
  g_work = nullptr;
  // Ends the loading side before the results are examined and the stack objects go away.
  ASyncLoad_ResetForTests();

  EXPECT_EQ(work.created.load(), 0);
  EXPECT_EQ(work.transferred.load(), 0);
  EXPECT_TRUE(rec::GetRecord().offThreadCalls.empty());
  // Still null after an upload, so the loading thread did not touch the block that main-thread
  // uploads share.
  EXPECT_EQ(D3D11TextureState.commonBuffer, nullptr);
  EXPECT_NE(target.Set()->depthView, nullptr);
  EXPECT_EQ(rec::ReadPixel(SetOf(graph)->texture, 0, 3, 1), 0xFF551C1Au);  // the edge repeats image (2, 1)
  BaseImage_Free(&ramp);
}

TEST_F(D3D11TextureTest, DeletingTheGraphsLeavesNoDeviceObjectAlive) {
  // With a single-sample back buffer, the 4-sample target below differs from it and keeps a
  // multisample texture and a depth texture of its own.
  D3D11TextureState.backBufferSamples = 1;
  // Taken before the first graph, so that the closing check covers the memory of the handles,
  // images and texture sets made here.
  const int allocations = GetMemAllocCount();
  GraphSetupParams mipped = Params();
  mipped.mipLevels = 3;
  GraphSetupParams target = Params();
  target.drawable = 1;
  target.drawableAlpha = 1;
  target.multisampleCount = 4;
  target.depthBufferBits = 16;
  GraphSetupParams cube = Params();
  cube.drawable = 1;
  cube.cubeMap = 1;
  const int graphs[] = {MakeGraph(mipped, 16, 16), MakeGraph(target, 32, 32), MakeGraph(cube, 8, 8),
                        MakeGraph(Params(), 300, 20)};
  for (int g : graphs) ASSERT_GT(g, 0);
  // At least seven are expected: one for the mipped graph, three for the target (plain,
  // multisample and depth), one for the cube, and two or more pieces for the 300 pixel wide graph.
  EXPECT_GT(Made(kD3D11Texture2D), 5);
  // Six faces of the cube and one view for the target make seven.
  EXPECT_GT(Made(kD3D11RenderTargetView), 6);
  EXPECT_GT(Made(kD3D11DepthStencilView), 0);
  // The sub-graph shares the image of graphs[0] and holds a reference to it, so the image has to
  // survive the deletion of the graph it came from.
  const int subGraph = CreateSubGraph(2, 2, 4, 4, graphs[0]);
  ASSERT_GT(subGraph, 0);

  for (int g : graphs) ASSERT_EQ(DeleteGraphHandle(g), 0);
  EXPECT_GT(Made(kD3D11Texture2D), 0);  // the sub-graph keeps its image
  ASSERT_EQ(DeleteGraphHandle(subGraph), 0);
  for (int kind = 0; kind < kD3D11ObjectKindCount; ++kind) EXPECT_EQ(Made(static_cast<D3D11ObjectKind>(kind)), 0) << kind;
  // The counts by kind come from the library's own bookkeeping, this one from the record device,
  // so an object the library lost track of still shows.
  EXPECT_EQ(rec::LiveObjects(), startLive_);
  EXPECT_EQ(GetMemAllocCount(), allocations);  // texture sets and view arrays too
}

}  // namespace
