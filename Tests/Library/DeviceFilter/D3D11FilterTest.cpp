// Graph filters run through the device filter frame on the Direct3D 11
// record device: the passes each run prepares (targets, work textures,
// gathering), the work-texture cache and its reset by deleting graphs, the
// filter-shader cache and its reset by deleting shaders, and the invert
// and monochrome filters drawn end to end and read back.
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsFilter.h"
#include "DxHandle.h"
#include "Library/Core/LogTestUtil.h"
#include "Library/D3D11Start/D3D11StartFixture.h"
#include "Windows/DxGraphicsD3D11Ops.h"
#include "Windows/DxGraphicsD3D11Screen.h"
#include "Windows/DxGraphicsD3D11ShaderBank.h"
#include "Windows/DxGraphicsD3D11StateCache.h"
#include "Windows/DxGraphicsDeviceFilter.h"
#include "Windows/DxGraphicsTextureSets.h"

namespace {

using namespace d3d11start;

// Runs graph filters on a started Direct3D 11 record device and checks them from three sides: the
// pass record in DeviceFilterTrace, the cached handles of work textures and shaders, and texels
// read back from the textures. The fixture starts the device, registers the handle types, sets the
// global switches by hand and installs its back end last. Tests then make graphs, write known
// texels with Fill, run a filter and compare with Pixel. The trace, the caches and the switches
// are global, so the fixture resets them around each test.
constexpr int kFilterGroup = 301;  // the filter archive's token group

// 0xAABBGGRR, as an R8G8B8A8 texel reads back.
constexpr std::uint32_t Rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  // Red lands in the lowest byte: Rgba(1, 2, 3, 4) is 0x04030201.
  return a << 24 | b << 16 | g << 8 | r;
}

// The device back end with the pieces other modules will supply: shader
// objects for Shader handles, and graph-to-graph copies.
class FilterTestBackend : public DeviceGraphicsBackend {
 public:
  // Accepts kind 1 alone and makes a pixel shader from the code. backendData is set only after the
  // device has made the object, so a failed creation leaves the handle without one. The counter
  // lets the cache test tell a reused shader from a new one.
  int CreateShader(ShaderHandleData* shader, int kind, const void* code, int size, int) override {
    if (kind != 1) return -1;
    ID3D11PixelShader* object = nullptr;
    if (FAILED(D3D11Dev_CreatePixelShaderDirect(code, static_cast<SIZE_T>(size), nullptr, &object))) return -1;
    shader->backendData = shader->backendStorage;
    // Copies the pointer itself into the handle's raw storage, not the shader; ReleaseShader
    // copies it out the same way.
    std::memcpy(shader->backendStorage, &object, sizeof(object));
    ++created;
    return 0;
  }
  // A null backendData means there is no object, which counts as success. Clearing it after the
  // release makes a second call harmless.
  int ReleaseShader(ShaderHandleData* shader) override {
    if (shader->backendData == nullptr) return 0;
    ID3D11PixelShader* object = nullptr;
    std::memcpy(&object, shader->backendData, sizeof(object));
    if (object != nullptr) D3D11Dev_ReleasePixelShader(object, 0);
    shader->backendData = nullptr;
    return 0;
  }
  // Works from handles instead of records: the destination's handle is taken from its header and
  // the source's is passed in. The four unnamed numbers are ignored, since the corners x1, y1 to
  // x2, y2 already give the source area.
  int CopyGraphRect(GraphHandleData* dest, GraphHandleData* source, int sourceHandle, int, int, int, int, int x1,
                    int y1, int x2, int y2, int destX, int destY) override {
    (void)source;
    return Graphics_D3D11_CopyToGraph(dest->header.Handle, sourceHandle, 0, RECT{x1, y1, x2, y2}, destX, destY);
  }
  int created = 0;
};

class D3D11FilterTest : public D3D11StartTest {
 protected:
  // The resets come before the device start so that no handle or cached shader from an earlier
  // test is carried into this one. Handle types must be registered before MakeGraph can add a
  // graph.
  void SetUp() override {
    Graphics_ResetForTests();
    Handle_ResetForTests();
    Window_ResetForTests();
    Filter_ResetForTests();
    FilterShaders_Reset();
    Graphics_DeviceFilter_ResetForTests();
    D3D11StartTest::SetUp();
    Prepare({});
    ASSERT_EQ(Graphics_D3D11_Startup(), 0);
    ASSERT_EQ(Graphics_D3D11_AfterStartup(), 0);
    ASSERT_EQ(Graphics_RegisterHandleTypes(), 0);
    // The device pieces were started one by one above, so the state that marks the library as set
    // up on Direct3D 11 with shaders is written directly.
    GraphicsSetupState.setUp = 1;
    GraphicsApiSelector = kGraphicsApiD3D11;
    ScreenModeSettings.colorBits = 32;
    GraphicsSystemFlags.shadersAvailable = 1;
    Graphics_InstallBackend(&backend_);
  }
  // The handle types end first, while the back end and the device still exist, so that deleting a
  // shader handle can still reach ReleaseShader. The device itself goes later, in the base class's
  // TearDown.
  void TearDown() override {
    Graphics_TerminateHandleTypes();
    Graphics_InstallBackend(nullptr);
    Graphics_ResetForTests();
    Handle_ResetForTests();
    FilterShaders_Reset();
    Graphics_DeviceFilter_ResetForTests();
    Filter_ResetForTests();
    D3D11StartTest::TearDown();
    Window_ResetForTests();
  }

  // Adds an empty graph handle and then sets it up at the given size. Both failures give -1, which
  // is why callers check for a result above 0.
  static int MakeGraph(int width, int height, bool drawable) {
    GraphSetupParams p;
    Graphics_InitGraphSetupParams(&p);
    p.alphaChannel = 1;
    p.drawable = drawable ? 1 : 0;
    p.drawableAlpha = 1;
    const int graph = Handle_Add(HandleType_Graph, 0, -1);
    if (graph < 0) return -1;
    if (Graphics_SetupGraphHandle(p, graph, width, height, p.alphaChannel, 0, 0, 0, -1) < 0) return -1;
    return graph;
  }
  // Looks at the first piece only and checks nothing, so the graph must be valid and the pixels
  // wanted must lie in that piece.
  static D3D11TextureSet* SetOf(int graph) {
    return static_cast<D3D11TextureSet*>(GetGraphHandleData(graph)->image->pieces[0].texture);
  }
  // Writes texel (x, y) = pixel(x, y) over the whole texture.
  template <typename F>
  static void Fill(int graph, F pixel) {
    ID3D11Texture2D* texture = SetOf(graph)->texture;
    UINT pitch = 0;
    std::vector<std::uint8_t> bytes = rec::ReadSubresource(texture, 0, &pitch);
    ASSERT_FALSE(bytes.empty());
    // The texture's height comes from its data, not from the graph, as the texture may be larger
    // than the graph.
    const UINT rows = static_cast<UINT>(bytes.size()) / pitch;
    for (UINT y = 0; y < rows; ++y) {
      // Runs over the full pitch, so pixel can be called with coordinates beyond the graph. A
      // caller that indexes a table must wrap them, as the monochrome tests do.
      for (UINT x = 0; x < pitch / 4; ++x) {
        const std::uint32_t v = pixel(static_cast<int>(x), static_cast<int>(y));
        std::memcpy(&bytes[y * pitch + x * 4], &v, 4);
      }
    }
    ASSERT_TRUE(rec::WriteSubresource(texture, 0, bytes));
  }
  static std::uint32_t Pixel(int graph, int x, int y) {
    return rec::ReadPixel(SetOf(graph)->texture, 0, static_cast<UINT>(x), static_cast<UINT>(y));
  }
  // Red follows the column, green the row, and alpha the column again, so a shifted or swapped
  // copy is noticed. Source(2, 1) is red 80, green 50, blue 200, alpha 102.
  static std::uint32_t Source(int x, int y) {
    return Rgba(static_cast<std::uint32_t>(x * 40), static_cast<std::uint32_t>(y * 50), 200,
                static_cast<std::uint32_t>(100 + x));
  }
  // Flips the three colours and keeps alpha: red 80, green 50, blue 200, alpha 102 becomes 175,
  // 205, 55, 102.
  static std::uint32_t Inverted(std::uint32_t c) { return (c & 0xFF000000u) | (~c & 0x00FFFFFFu); }

  static int Kind(GraphFilterType type) { return static_cast<int>(type); }

  FilterTestBackend backend_;
};

// ---- Passes of a run -------------------------------------------------------------------------------

TEST_F(D3D11FilterTest, PassTargetsOfEachRunShape) {
  const int a = MakeGraph(100, 60, true);
  const int b = MakeGraph(100, 60, true);
  const int plain = MakeGraph(100, 60, false);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_GT(plain, 0);
  // Index into the work-texture table: key 0, then the width class, the height class and the slot.
  // 100 falls in class 7 (up to 128) and 60 in class 6 (up to 64).
  auto work = [](int slot) {
    return FilterWorkTextures.d3d11[((0 * kFilterSizeClasses + 7) * kFilterSizeClasses + 6) * 2 + slot];
  };

  // Two graphs: pass 0 of the Gaussian writes work slot 0 (128 x 64 for a
  // 100 x 60 graph), pass 1 reads it and writes B; nothing to finish.
  ASSERT_EQ(ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Gauss), 8, 100), 0);
  ASSERT_EQ(DeviceFilterTrace.passes, 2);
  // Read only after the run, because the run is what fills the table.
  const int slot0 = work(0);
  ASSERT_GT(slot0, 0);
  int w = 0, h = 0;
  GetGraphSize(slot0, &w, &h);
  EXPECT_EQ(w, 128);
  EXPECT_EQ(h, 64);
  EXPECT_EQ(DeviceFilterTrace.passSource[0], a);
  EXPECT_EQ(DeviceFilterTrace.passDest[0], slot0);
  EXPECT_EQ(DeviceFilterTrace.passSource[1], slot0);
  EXPECT_EQ(DeviceFilterTrace.passDest[1], b);
  EXPECT_EQ(DeviceFilterTrace.finishCopies, 0);

  // In place: pass 0 into slot 0, pass 1 into slot 1, copied back.
  ASSERT_EQ(ApplyGraphFilter(a, Kind(GraphFilterType::Gauss), 8, 100), 0);
  ASSERT_EQ(DeviceFilterTrace.passes, 2);
  EXPECT_EQ(DeviceFilterTrace.passDest[0], slot0);
  EXPECT_EQ(DeviceFilterTrace.passDest[1], work(1));
  EXPECT_EQ(DeviceFilterTrace.finishCopies, 1);

  // One pass in place goes through slot 1; a non-drawable destination too.
  ASSERT_EQ(ApplyGraphFilter(a, Kind(GraphFilterType::Invert)), 0);
  // A single pass cannot read and write the same texture, so even the one-pass invert needs a work
  // texture when it runs in place.
  ASSERT_EQ(DeviceFilterTrace.passes, 1);
  EXPECT_EQ(DeviceFilterTrace.passDest[0], work(1));
  EXPECT_EQ(DeviceFilterTrace.finishCopies, 1);
  ASSERT_EQ(ApplyGraphFilterBlt(a, plain, Kind(GraphFilterType::Invert)), 0);
  EXPECT_EQ(DeviceFilterTrace.passDest[0], work(1));

  // A drawable destination other than the source is written directly.
  ASSERT_EQ(ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Invert)), 0);
  EXPECT_EQ(DeviceFilterTrace.passDest[0], b);
  EXPECT_EQ(DeviceFilterTrace.finishCopies, 0);

  // The same key and size class reuse the same two textures.
  EXPECT_EQ(DeviceFilterTrace.workTexturesMade, 2);
}

TEST_F(D3D11FilterTest, BeginCountsPassesAndTheInPlaceFlag) {
  struct Case {
    // cornerX is the left edge of the source rectangle; passes and inPlace are the values expected
    // in passCount and workGraph. In these rows the flag is 1 when there is more than one pass or
    // the corner is not at 0.
    int api, blend, kind, cornerX, passes, inPlace;
  } const cases[] = {
      {kGraphicsApiD3D11, 0, 1, 0, 2, 1},   // Gaussian
      {kGraphicsApiD3D11, 0, 19, 0, 3, 1},  // ambient occlusion
      {kGraphicsApiD3D11, 0, 6, 0, 1, 0},   // invert
      {kGraphicsApiD3D11, 0, 6, 3, 1, 1},   // a moved corner
      {kGraphicsApiD3D11, 1, 1, 0, 1, 0},   // a blend of kind 1 is no Gaussian
      {kGraphicsApiNone, 0, 1, 0, 2, 1},    // no back end
      {kGraphicsApiNone, 0, 19, 0, 1, 0},  {kGraphicsApiNone, 0, 6, 3, 1, 1},
  };
  for (const Case& c : cases) {
    GraphicsApiSelector = c.api;
    FilterPassInfo info{};
    info.blendFlag = c.blend;
    info.kind = c.kind;
    info.sourceRect = RECT{c.cornerX, 0, c.cornerX + 4, 4};
    ASSERT_EQ(Graphics_HardwareFilter_Begin(&info, nullptr), 0);
    EXPECT_EQ(info.passCount, c.passes) << c.api << " " << c.kind;
    EXPECT_EQ(info.workGraph, c.inPlace) << c.api << " " << c.kind;
  }
}

// Plays the run's loop by hand, Begin, then PreparePass for each pass, then Finish, so that the
// target of every pass can be noted.
TEST_F(D3D11FilterTest, AmbientOcclusionAlternatesDestinationAndWorkTexture) {
  const int a = MakeGraph(16, 16, true);
  const int b = MakeGraph(16, 16, true);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  FilterPassInfo info{};
  info.kind = static_cast<int>(GraphFilterType::SSAO);
  info.passSource = a;
  info.passDest = b;
  info.sourceRect = RECT{0, 0, 16, 16};
  ASSERT_EQ(Graphics_HardwareFilter_Begin(&info, nullptr), 0);
  int source = a;
  std::vector<int> targets;
  for (int pass = 0; pass < info.passCount; ++pass) {
    info.passIndex = pass;
    // Each pass offers the final destination; PreparePass replaces it when the pass has to go to a
    // work texture.
    int dest = b;
    ASSERT_EQ(Graphics_HardwareFilter_PreparePass(&info, &source, &dest), 0);
    targets.push_back(dest);
    // The next pass reads what this one wrote, so two passes in a row must not share a target.
    source = dest;
  }
  // 16 is class 4 in both directions, and the run uses slot 0. With three passes the targets go b,
  // work, b, so the result already lies in b and Finish has nothing to copy.
  const int work = FilterWorkTextures.d3d11[((0 * kFilterSizeClasses + 4) * kFilterSizeClasses + 4) * 2 + 0];
  ASSERT_GT(work, 0);
  EXPECT_EQ(targets, (std::vector<int>{b, work, b}));
  EXPECT_EQ(Graphics_HardwareFilter_Finish(&info, a, b, b, 0), 0);
  EXPECT_EQ(DeviceFilterTrace.finishCopies, 0);
  // A bad pass source stops the run.
  int bad = 12345;
  int dest = b;
  EXPECT_EQ(Graphics_HardwareFilter_PreparePass(&info, &bad, &dest), -1);
}

TEST_F(D3D11FilterTest, SubGraphSourceIsGatheredFirst) {
  const int parent = MakeGraph(16, 8, false);
  ASSERT_GT(parent, 0);
  // The sub graph made below covers columns 4 to 7 and rows 2 to 5 of this texture, so its own
  // pixel (0, 0) must be Source(4, 2).
  Fill(parent, [](int x, int y) { return Source(x % 8, y); });
  const int sub = CreateSubGraph(4, 2, 4, 4, parent);
  const int dest = MakeGraph(4, 4, true);
  ASSERT_GT(sub, 0);
  ASSERT_GT(dest, 0);
  ASSERT_EQ(ApplyGraphFilterBlt(sub, dest, Kind(GraphFilterType::Invert)), 0);
  ASSERT_EQ(DeviceFilterTrace.passes, 1);
  const int gathered = DeviceFilterTrace.passSource[0];
  // A sub graph lies inside its parent's texture, so its pixels are first copied to the corner of
  // another graph, and the pass reads that one.
  EXPECT_NE(gathered, sub);
  EXPECT_EQ(DeviceFilterTrace.passDest[0], dest);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(Pixel(gathered, x, y), Source(4 + x, 2 + y)) << x << "," << y;
      EXPECT_EQ(Pixel(dest, x, y), Inverted(Source(4 + x, 2 + y))) << x << "," << y;
    }
  }
}

TEST_F(D3D11FilterTest, WorkTextureThatCannotBeMadeStopsTheRunAndIsTriedAgain) {
  logtest::LogCapture log;
  SetLogOutput(1);
  const int a = MakeGraph(8, 4, true);
  ASSERT_GT(a, 0);
  Fill(a, Source);
  // The device refuses the next object made: the work texture.
  rec::Options failing;
  failing.failCreationAt = 1;
  rec::Register(failing);
  EXPECT_EQ(ApplyGraphFilter(a, Kind(GraphFilterType::Invert)), -1);
  // The run stops before its first pass, so the graph keeps its old pixels.
  EXPECT_EQ(DeviceFilterTrace.passes, 0);
  EXPECT_EQ(Pixel(a, 2, 1), Source(2, 1));
  EXPECT_TRUE(log.Contains("作業用描画可能テクスチャの作成に失敗しました Size:8x4"));
  // Width 8 is class 3 and height 4 is class 2; a single pass in place uses slot 1. The entry must
  // stay negative, since a handle left here would be taken for a finished texture by the next run.
  EXPECT_LT(FilterWorkTextures.d3d11[((0 * kFilterSizeClasses + 3) * kFilterSizeClasses + 2) * 2 + 1], 0);

  // With the device willing again the next run makes it.
  rec::Register({});
  EXPECT_EQ(ApplyGraphFilter(a, Kind(GraphFilterType::Invert)), 0);
  EXPECT_EQ(Pixel(a, 2, 1), Inverted(Source(2, 1)));
}

// ---- Caches -----------------------------------------------------------------------------------------

TEST_F(D3D11FilterTest, WorkTexturesAreMadeAgainAfterAllGraphsGo) {
  EXPECT_EQ(Graphics_Filter_SizeClass(1), 0);
  // The class is the exponent of the next power of two that holds the size: 100 lies between 64
  // and 128, which is 2 to the 7th.
  EXPECT_EQ(Graphics_Filter_SizeClass(100), 7);
  EXPECT_EQ(Graphics_Filter_SizeClass(128), 7);
  // 131072 is 2 to the 17th; one more is too large for the table and gives kFilterSizeClasses,
  // which is no valid index. GetWorkTexture answers such a size with -1.
  EXPECT_EQ(Graphics_Filter_SizeClass(131073), kFilterSizeClasses);
  EXPECT_EQ(Graphics_D3D11_Filter_GetWorkTexture(0, 200000, 4, 0), -1);

  const int first = Graphics_D3D11_Filter_GetWorkTexture(0, 100, 60, 1);
  ASSERT_GT(first, 0);
  // 128 is still class 7, and 33 shares class 6 with 60, so the same texture comes back. The next
  // two calls differ in slot and in key, which makes three textures in all.
  EXPECT_EQ(Graphics_D3D11_Filter_GetWorkTexture(0, 128, 33, 1), first);
  EXPECT_NE(Graphics_D3D11_Filter_GetWorkTexture(0, 100, 60, 0), first);
  EXPECT_NE(Graphics_D3D11_Filter_GetWorkTexture(1, 100, 60, 1), first);
  EXPECT_EQ(DeviceFilterTrace.workTexturesMade, 3);

  // Work textures are graphs too and go with the others. The table has to forget them, or the next
  // request would return a dead handle.
  DeleteAllGraphs();
  const int again = Graphics_D3D11_Filter_GetWorkTexture(0, 100, 60, 1);
  ASSERT_GT(again, 0);
  EXPECT_NE(GetGraphHandleData(again), nullptr);
  EXPECT_EQ(DeviceFilterTrace.workTexturesMade, 4);
}

TEST_F(D3D11FilterTest, ShaderHandleIsCachedAndRemadeAfterItsDeletion) {
  const int graph = MakeGraph(4, 4, true);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(ApplyGraphFilter(graph, Kind(GraphFilterType::Invert)), 0);
  const int shader = FilterShaderHandles[kFsInvert];
  ASSERT_GT(shader, 0);
  // A second run must find the cached handle, so the back end's counter stays at 1.
  ASSERT_EQ(ApplyGraphFilter(graph, Kind(GraphFilterType::Invert)), 0);
  EXPECT_EQ(FilterShaderHandles[kFsInvert], shader);
  EXPECT_EQ(backend_.created, 1);

  Handle_Delete(shader);
  // Deleting the handle also clears its cache entry; -1 tells the next run to load the shader
  // again.
  EXPECT_EQ(FilterShaderHandles[kFsInvert], -1);
  ASSERT_EQ(ApplyGraphFilter(graph, Kind(GraphFilterType::Invert)), 0);
  EXPECT_GT(FilterShaderHandles[kFsInvert], 0);
  EXPECT_EQ(backend_.created, 2);
}

TEST_F(D3D11FilterTest, ShaderNamesFollowTheApi) {
  EXPECT_STREQ(Graphics_Filter_ShaderName(2, kFsMono), "Mono.pso");
  // One past the base entry is the variant for premultiplied alpha, marked PMA in the name.
  EXPECT_STREQ(Graphics_Filter_ShaderName(2, kFsInvert + 1), "Invert_PMA.pso");
  EXPECT_STREQ(Graphics_Filter_ShaderName(2, kFsHsb), "Hsb_HSB_BASE.pso");
  EXPECT_STREQ(Graphics_Filter_ShaderName(1, kFsHsb), "Hsb_RGB_TO_HSB.pso");
  EXPECT_EQ(Graphics_Filter_ShaderName(2, kFsHsb + 4), nullptr);
  EXPECT_STREQ(Graphics_Filter_ShaderName(2, kFsSsao + 2), "SSAO_MIX.pso");
  EXPECT_EQ(Graphics_Filter_ShaderName(1, kFsFloatColorScale), nullptr);
  EXPECT_EQ(Graphics_Filter_ShaderName(2, kFsBlend + 1), nullptr);
  EXPECT_STREQ(Graphics_Filter_ShaderName(2, kFsBlend + 33), "BasBF_Multiple_AOnly_PMA.pso");
  EXPECT_STREQ(Graphics_Filter_ShaderName(1, kFsRgbaMixBase + 1), "RGBAMix_Base_PMA.pso");
  // Every named Direct3D 11 entry is in the archive.
  for (int entry = 0; entry < kFsRgbaMixNamed; ++entry) {
    const char* name = Graphics_Filter_ShaderName(2, entry);
    // A null name means that this API has no shader for the entry, so there is nothing to look up.
    if (name == nullptr) continue;
    const void* code = nullptr;
    std::uint32_t size = 0;
    EXPECT_EQ(ShaderCodeBank_FindFilterFile(name, &code, &size), 0) << name;
  }
}

// ---- The kinds' variants and constants ------------------------------------------------------------

// Each body called directly on a hand-made run record: the shader it drew
// with (every filter token draws its own index as red) and the constants
// its shader saw.
TEST_F(D3D11FilterTest, EachKindPicksItsVariantAndConstants) {
  // Static, because the shader bodies below capture only their index and may stay registered after
  // this test returns.
  static int seenToken = -1;
  static std::vector<float> seenConstants;
  for (UINT index = 0; index < 111; ++index) {
    rec::RegisterPixelFunctor(kFilterGroup, index, [index](const rec::PixelInput& in, float out[4]) {
      // The index is noted here; the colour written is plain white. The body runs for each pixel,
      // and since one draw shares its constants, the last pixel's values stand for all.
      seenToken = static_cast<int>(index);
      const std::vector<std::uint8_t>& b = in.Constants(3);
      seenConstants.assign(rec::ConstantFloats(b), rec::ConstantFloats(b) + b.size() / 4);
      out[0] = out[1] = out[2] = out[3] = 1.0f;
      return true;
    });
  }
  const int a = MakeGraph(8, 4, false);
  const int b = MakeGraph(8, 4, true);
  const int blend = MakeGraph(8, 4, false);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_GT(blend, 0);
  // Builds a fresh record for one call. The record is static and shared, so the returned pointer
  // holds these values only until run is called again.
  auto run = [&](int blendFlag, int kind) {
    static FilterPassInfo info;
    info = FilterPassInfo{};
    info.backendSwitch = 1;
    info.blendFlag = blendFlag;
    info.kind = kind;
    info.passSource = a;
    info.passDest = b;
    info.blendGraph = blendFlag != 0 ? blend : -1;
    info.blendRatio = 0.5f;
    info.sourceRect = RECT{0, 0, 8, 4};
    info.downScaleDivisor = 1;
    return &info;
  };
  // The components differ from one another, so a swapped or dropped one shows up in the constants.
  const float fill[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  const float low[4] = {1, 0, 0, 1};
  const float high[4] = {0, 0, 1, 0.5f};
  const float scale[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const float w0 = 0.299f, w1 = 0.587f, w2 = 0.114f;
  struct Case {
    const char* what;
    // Kept as a function so that run is called just before its draw; building all the records in
    // advance would leave only the last one.
    std::function<int()> call;
    int token;
    // Worked values: brightness 51 to 102 gives the start 51 / 255 = 0.2 and the scale 255 / (102
    // - 51) = 5. The two-colour threshold 51 is again 0.2. The colour 0x33FF0000 is unpacked to
    // red 1, green 0, blue 0 and alpha 0x33 / 255 = 0.2.
    std::vector<float> constants;  // leading floats expected
  } const cases[] = {
      {"clip below, no fill",
       [&] { return Graphics_D3D11_Filter_BrightClip(run(0, 3), 2, 0.25f, 0, nullptr, 0); },
       7,
       {0.25f, 0.25f, 0.25f, 0.25f, w0, w1, w2, 0}},
      {"clip above, filled, premultiplied",
       [&] { return Graphics_D3D11_Filter_BrightClip(run(0, 21), 5, 0.5f, 1, fill, 1); },
       14,
       {0.5f, 0.5f, 0.5f, 0.5f, w0, w1, w2, 0, 0.1f, 0.2f, 0.3f, 0.4f}},
      {"brightness scale",
       [&] { return Graphics_D3D11_Filter_BrightnessScale(run(0, 4), 51, 102, 0); },
       15,
       {0.2f, 5.0f, 0, 0}},
      {"hue locked, premultiplied",
       [&] { return Graphics_D3D11_Filter_Hsb(run(0, 23), 1, 1.5f, 0.2f, -0.1f, 1); },
       20,
       {1.5f, 1.0f, -0.1f, 0, 0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1}},
      {"hue free, saturation lowered",
       [&] { return Graphics_D3D11_Filter_Hsb(run(0, 5), 0, -3.0f, -0.5f, 0.3f, 0); },
       17,
       {-3.0f, -0.5f, 0.3f, 0}},
      {"two colour",
       [&] { return Graphics_D3D11_Filter_TwoColor(run(0, 8), 51, low, high, 0); },
       25,
       {w0, w1, w2, 0.2f, 1, 0, 0, 1, 0, 0, 1, 0.5f}},
      {"replacement",
       [&] { return Graphics_D3D11_Filter_Replacement(run(0, 10), 0x33FF0000u, 0x0000FF00u, 1); },
       32,
       {1, 0, 0, 0.2f, 0, 1, 0, 0}},
      {"premultiplied alpha", [&] { return Graphics_D3D11_Filter_PremultipliedAlpha(run(0, 11)); }, 33, {}},
      {"interpolated alpha", [&] { return Graphics_D3D11_Filter_InterpolatedAlpha(run(0, 12)); }, 34, {}},
      {"float colour scale",
       [&] { return Graphics_D3D11_Filter_FloatColorScale(run(0, 20), scale); },
       44,
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"gradient map reversed",
       [&] { return Graphics_D3D11_Filter_GradientMap(run(0, 9), blend, 1, 0); },
       29,
       {w0, w1, w2, 0}},
      // Taps (-1, -1), (1, -1), (-1, 1), (1, 1) over an 8 x 4 texture.
      {"down-scale by 4",
       [&] { return Graphics_D3D11_Filter_DownScale(run(0, 2), 4); },
       5,
       {-0.125f, -0.25f, 0.125f, -0.25f, -0.125f, 0.25f, 0.125f, 0.25f}},
      {"blend multiply", [&] { return Graphics_D3D11_Filter_Blend(run(1, 2)); }, 46, {0.5f, 0.5f, 0.5f, 0.5f}},
      {"blend multiply, premultiplied",
       [&] { return Graphics_D3D11_Filter_Blend(run(1, 19)); },
       62,
       {0.5f, 0.5f, 0.5f, 0.5f}},
  };
  for (const Case& c : cases) {
    // Reset for each case, so a call that returns 0 without drawing is not mistaken for the case
    // before it.
    seenToken = -1;
    seenConstants.clear();
    ASSERT_EQ(c.call(), 0) << c.what;
    EXPECT_EQ(seenToken, c.token) << c.what;
    // The buffer may be longer than the expected list, and only the leading floats are compared.
    // An empty list checks the shader alone.
    ASSERT_GE(seenConstants.size(), c.constants.size()) << c.what;
    for (std::size_t i = 0; i < c.constants.size(); ++i)
      EXPECT_FLOAT_EQ(seenConstants[i], c.constants[i]) << c.what << " " << i;
  }
  // Kinds without an entry and bad graphs draw nothing.
  seenToken = -1;
  EXPECT_EQ(Graphics_D3D11_Filter_Blend(run(1, 1)), -1);
  EXPECT_EQ(Graphics_D3D11_Filter_GradientMap(run(0, 9), 12345, 0, 0), -1);
  FilterPassInfo* bad = run(0, 6);
  // Changes the shared record through the returned pointer, giving it a source handle that names
  // no graph.
  bad->passSource = 12345;
  EXPECT_EQ(Graphics_D3D11_Filter_Invert(bad, 0), -1);
  // The token was set to -1 before the three refused calls, so this one check covers them all.
  EXPECT_EQ(seenToken, -1);
}

// ---- End to end --------------------------------------------------------------------------------------

TEST_F(D3D11FilterTest, InvertInPlaceAndIntoAnotherGraph) {
  const int a = MakeGraph(8, 4, true);
  const int b = MakeGraph(8, 4, true);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  Fill(a, Source);
  Fill(b, [](int, int) { return Rgba(1, 2, 3, 4); });
  // Empties the record so that the draws counted below belong to this run alone.
  rec::Clear();

  // The rectangle (2, 1)-(6, 3) of A lands at (1, 2) of B, nothing else moves.
  ASSERT_EQ(ApplyGraphFilterRectBlt(a, b, 2, 1, 6, 3, 1, 2, Kind(GraphFilterType::Invert)), 0);
  EXPECT_EQ(rec::GetRecord().draws.size(), 1u);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      // The rectangle is 4 by 2 with its right and bottom edges excluded, so it covers columns 1
      // to 4 and rows 2 to 3 of B. B's pixel (1, 2) comes from A's (2, 1), hence x + 1 and y - 1.
      const bool inside = x >= 1 && x < 5 && y >= 2 && y < 4;
      EXPECT_EQ(Pixel(b, x, y), inside ? Inverted(Source(x + 1, y - 1)) : Rgba(1, 2, 3, 4)) << x << "," << y;
    }
  }

  // In place: the pass and the copy back.
  rec::Clear();
  ASSERT_EQ(ApplyGraphFilter(a, Kind(GraphFilterType::Invert)), 0);
  EXPECT_EQ(rec::GetRecord().draws.size(), 2u);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Pixel(a, x, y), Inverted(Source(x, y))) << x << "," << y;
  }
}

// A shadow map is a pass's destination and source as a graph is: a graph
// inverted into a shadow map and back gives the graph's red channel again
// (the one channel every shadow-map format holds), each run one draw with
// no copy.
TEST_F(D3D11FilterTest, AShadowMapIsAPassesSourceAndDestination) {
  const int a = MakeGraph(8, 4, true);
  const int b = MakeGraph(8, 4, true);
  const int shadow = Graphics_CreateShadowMapHandle(8, 4);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_GT(shadow, 0);
  // The handle alone has no texture; the device side must be made before a pass can use it.
  ASSERT_EQ(Graphics_D3D11_CreateShadowMap(GetShadowMapHandleData(shadow), 0), 0);
  Fill(a, Source);
  // The order matters: the first run fills the shadow map that the second one reads.
  for (const auto& [from, to] : {std::pair{a, shadow}, std::pair{shadow, b}}) {
    rec::Clear();
    ASSERT_EQ(ApplyGraphFilterRectBlt(from, to, 0, 0, 8, 4, 0, 0, Kind(GraphFilterType::Invert)), 0);
    EXPECT_EQ(rec::GetRecord().draws.size(), 1u);
    ASSERT_EQ(DeviceFilterTrace.passes, 1);
    EXPECT_EQ(DeviceFilterTrace.passSource[0], from);
    EXPECT_EQ(DeviceFilterTrace.passDest[0], to);
    EXPECT_EQ(DeviceFilterTrace.finishCopies, 0);
  }
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Pixel(b, x, y) & 0xFF, Source(x, y) & 0xFF) << x << "," << y;
  }
  Handle_Delete(shadow);
}

TEST_F(D3D11FilterTest, TheCpuPassReadsADeviceGraphThroughTheDrawTargetLock) {
  GraphicsSystemFlags.deviceInUse = 1;
  const int a = MakeGraph(8, 4, true);
  ASSERT_GT(a, 0);
  Fill(a, Source);
  BASEIMAGE image{};
  // Right and bottom are excluded, so the image is 6 - 2 = 4 wide and 3 - 1 = 2 high.
  const RECT area{2, 1, 6, 3};
  ASSERT_EQ(FilterPass_ReadGraphRect(a, &image, &area), 0);
  ASSERT_EQ(image.Width, 4);
  ASSERT_EQ(image.Height, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      // The texture holds R, G, B, A bytes; the image A8R8G8B8 words.
      const std::uint32_t rgba = Source(2 + x, 1 + y);
      // Swaps red and blue and keeps alpha and green: Source(2, 1) is 0x66C83250 as a texel and
      // 0x665032C8 as an image word.
      const std::uint32_t argb =
          (rgba & 0xFF000000u) | ((rgba & 0xFFu) << 16) | (rgba & 0xFF00u) | ((rgba >> 16) & 0xFFu);
      std::uint32_t got = 0;
      // Rows are found by the image's pitch, which need not be the width times four.
      std::memcpy(&got, static_cast<const std::uint8_t*>(image.Pixels) + y * image.Pitch + x * 4, 4);
      EXPECT_EQ(got, argb) << x << "," << y;
    }
  }
  BaseImage_Free(&image);
  // The read locks the draw target and has to unlock it again before returning.
  EXPECT_EQ(Graphics_IsDrawTargetLocked(), 0);
  // The right edge 9 lies beyond the width of 8. The area is refused, not clipped, and the image
  // is left without pixels, so there is nothing to free.
  const RECT outside{6, 0, 9, 4};
  EXPECT_EQ(FilterPass_ReadGraphRect(a, &image, &outside), -1);
  EXPECT_EQ(image.Pixels, nullptr);
}

TEST_F(D3D11FilterTest, BackScreenIsWrittenDirectly) {
  // Makes the sub back buffer, the texture that stands behind the back screen and is read back
  // below.
  ASSERT_EQ(Graphics_D3D11_SubBackBuffer_Setup(), 0);
  const int a = MakeGraph(8, 4, false);
  ASSERT_GT(a, 0);
  Fill(a, Source);
  ASSERT_EQ(ApplyGraphFilterRectBlt(a, DX_SCREEN_BACK, 0, 0, 8, 4, 5, 6, Kind(GraphFilterType::Invert)), 0);
  ASSERT_EQ(DeviceFilterTrace.passes, 1);
  EXPECT_EQ(DeviceFilterTrace.passDest[0], DX_SCREEN_BACK);
  EXPECT_EQ(DeviceFilterTrace.finishCopies, 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      // The run placed the graph at (5, 6) of the screen, so each texel is looked up with that
      // offset.
      EXPECT_EQ(rec::ReadPixel(D3D11Screen.subTexture, 0, static_cast<UINT>(5 + x), static_cast<UINT>(6 + y)),
                Inverted(Source(x, y)))
          << x << "," << y;
    }
  }
}

TEST_F(D3D11FilterTest, MonoWithoutChromaGivesTheLuminanceGrey) {
  const int a = MakeGraph(4, 1, true);
  const int b = MakeGraph(4, 1, true);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // Luminance 0.299 r + 0.587 g + 0.114 b, worked by hand.
  const std::uint32_t in[4] = {Rgba(255, 0, 0, 9), Rgba(0, 255, 0, 255), Rgba(0, 0, 255, 128), Rgba(100, 150, 200, 50)};
  const std::uint32_t grey[4] = {76, 150, 29, 141};  // 76.2, 149.7, 29.1, 140.7
  // Wrapped because Fill covers the whole texture, which may be wider than the four values.
  Fill(a, [&](int x, int) { return in[x % 4]; });
  ASSERT_EQ(ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Mono), 0, 0), 0);
  for (int x = 0; x < 4; ++x) {
    const std::uint32_t p = Pixel(b, x, 0);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(static_cast<int>((p >> (8 * c)) & 0xFF), static_cast<int>(grey[x])) << x;
    // The four alphas differ, so this shows that each pixel keeps its own and that none is
    // replaced by a fixed one.
    EXPECT_EQ(p >> 24, in[x] >> 24) << x;
  }
}

// The device's monochrome against the software filter with the same
// arguments, on the same pixels.
TEST_F(D3D11FilterTest, MonoMatchesTheSoftwareFilter) {
  // Neither size is a power of two, so the device texture may be larger than the picture; the fill
  // further down wraps its coordinates for that reason.
  constexpr int kW = 6, kH = 3;
  // Each channel stays within a byte over the 6 by 3 picture: alpha reaches 210, red 225, green
  // 200, and blue falls from 250 to 50.
  auto argb = [](int x, int y) {
    return static_cast<std::uint32_t>((60 + 30 * x) << 24 | (x * 45) << 16 | (y * 100) << 8 | (250 - 40 * x));
  };
  // Software first: no back end, no device filters.
  Graphics_InstallBackend(nullptr);
  // With no API, no back end and no shaders, the same filter call takes the software path.
  GraphicsApiSelector = kGraphicsApiNone;
  GraphicsSystemFlags.shadersAvailable = 0;
  BaseImage_InitModule();
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_CreateARGB8(kW, kH, &image), 0);
  for (int y = 0; y < kH; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.Pixels) + y * image.Pitch);
    for (int x = 0; x < kW; ++x) row[x] = argb(x, y);
  }
  const int softSource = CreateGraphFromBaseImage(&image, nullptr);
  const int softDest = CreateGraphFromBaseImage(&image, nullptr);
  BaseImage_Free(&image);
  ASSERT_GE(softSource, 0);
  ASSERT_GE(softDest, 0);
  ASSERT_EQ(ApplyGraphFilterBlt(softSource, softDest, Kind(GraphFilterType::Mono), 40, -30), 0);
  // The result is copied out, since the software graphs are deleted before the device run starts.
  std::vector<std::uint32_t> expected;
  const MEMIMG& soft = GetGraphHandleData(softDest)->softImage;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const std::uint8_t* p = soft.pixels + static_cast<std::ptrdiff_t>(y) * soft.shared->pitch + x * 4;
      // The software image holds blue, green, red, alpha bytes, so they are reordered to compare
      // directly with a device texel.
      expected.push_back(Rgba(p[2], p[1], p[0], p[3]));
    }
  }
  // Deleted before the device back end is put back, so handles made without a back end do not end
  // through it.
  DeleteGraphHandle(softSource);
  DeleteGraphHandle(softDest);
  BaseImage_ResetModuleForTests();

  // Then the device.
  GraphicsApiSelector = kGraphicsApiD3D11;
  GraphicsSystemFlags.shadersAvailable = 1;
  Graphics_InstallBackend(&backend_);
  const int a = MakeGraph(kW, kH, false);
  const int b = MakeGraph(kW, kH, true);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  Fill(a, [&](int x, int y) {
    const std::uint32_t c = argb(x % kW, y % kH);
    // Turns the same A8R8G8B8 value into the texture's byte order, so both filters start from
    // equal pixels.
    return Rgba((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, c >> 24);
  });
  // The arguments 40 and -30 must match the software run above; being nonzero, they also exercise
  // the tint that the previous test leaves at 0.
  ASSERT_EQ(ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Mono), 40, -30), 0);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const std::uint32_t got = Pixel(b, x, y);
      const std::uint32_t want = expected[static_cast<std::size_t>(y) * kW + x];
      for (int c = 0; c < 4; ++c) {
        // Compared channel by channel and without tolerance, so the two filters must also round
        // alike.
        EXPECT_EQ(static_cast<int>((got >> (8 * c)) & 0xFF), static_cast<int>((want >> (8 * c)) & 0xFF))
            << x << "," << y << " channel " << c;
      }
    }
  }
}

TEST_F(D3D11FilterTest, MissingShaderFailsThePassAndLeavesTheDestination) {
  const int a = MakeGraph(4, 4, true);
  const int b = MakeGraph(4, 4, true);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // A known colour that the invert would change, so any write to the destination would be seen.
  Fill(b, [](int, int) { return Rgba(9, 9, 9, 9); });
  // With the archive's size at zero no file of it can be found.
  ShaderCodeBank.filterArchiveSize = 0;
  rec::Clear();
  ASSERT_EQ(ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Invert)), -1);
  EXPECT_TRUE(rec::GetRecord().draws.empty());
  EXPECT_EQ(Pixel(b, 1, 1), Rgba(9, 9, 9, 9));
  // The failed load leaves no handle in the cache, so a later run would look for the shader again.
  EXPECT_EQ(FilterShaderHandles[kFsInvert], -1);
}

}  // namespace
