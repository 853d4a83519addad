// Graph handles: life cycles of graphs and sub-graphs on both back ends, the
// texture pieces of device images and the draw pieces of device graphs,
// the creation settings and the getters.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "DxSystem.h"
#include "DxThread.h"
#include "Library/Graphics/GraphicsFixture.h"
#include "RuDSyncLoad.h"
#include "Support/SoftRenderImages.h"

namespace {

using namespace GameLib;
using graphicstest::GraphicsFrontEnd;

// Checks what graph handles own and share by creating and deleting graphs through the public calls
// and reading the records behind them. Each test first starts the software renderer or the
// recording device. Software tests look at pixels, reference counts and the settings that creation
// reads. Device tests look at how an image is cut into texture pieces, how a graph's draw pieces
// map onto those, and which calls the device recorded. Handles made from one parent share one
// image record, so many checks follow its reference count through creation, refusal and deletion.
class GraphHandleTest : public GraphicsFrontEnd {};

// ---- Software graphs --------------------------------------------------------------------------

TEST_F(GraphHandleTest, SubGraphSharesPixelsAndOutlivesItsParent) {
  StartSoftware();
  // Taken after the start, so the renderer's own allocations stay out of the comparison made once
  // both graphs are gone.
  const int allocationsBefore = GetMemAllocCount();
  const int parent = CreateEmptyGraph(64, 32);
  ASSERT_GT(parent, 0);
  EXPECT_EQ(GetGraphHandleCount(), 1);
  // Asks for more than is left: from (10, 5) in a 64 x 32 parent only 64 - 10 = 54 by 32 - 5 = 27
  // pixels remain.
  const int sub = CreateSubGraph(10, 5, 100, 100, parent);
  ASSERT_GT(sub, 0);

  int w = 0, h = 0;
  ASSERT_EQ(GetGraphSize(sub, &w, &h), 0);
  EXPECT_EQ(w, 54);  // clipped to the parent's right edge
  EXPECT_EQ(h, 27);
  GraphHandleData* parentData = GetGraphHandleData(parent);
  GraphHandleData* subData = GetGraphHandleData(sub);
  // The same pointer, not an equal copy: both handles refer to one image record, and its count of
  // 2 stands for parent and sub-graph.
  EXPECT_EQ(subData->image, parentData->image);
  EXPECT_EQ(parentData->image->refCount, 2);
  EXPECT_EQ(subData->useX, 10);
  EXPECT_EQ(subData->sourceY, 5);

  // A pixel written through the parent shows in the sub-graph.
  testsupport::WriteSoftPixel(parentData->softImage, 10, 5, 0x00123456);
  // Pixel (0, 0) of the sub-graph is pixel (10, 5) of the parent. The mask leaves the fourth byte
  // out of the comparison.
  EXPECT_EQ(testsupport::ReadSoftPixel(subData->softImage, 0, 0) & 0xFFFFFF, 0x123456u);

  int parentLost = -1;
  // Registering writes 0 over the -1, and deleting the graph writes 1. The library keeps the
  // address, so the variable has to live as long as the handle.
  ASSERT_EQ(SetGraphLostNotify(parent, &parentLost), 0);
  EXPECT_EQ(parentLost, 0);
  ASSERT_EQ(DeleteGraphHandle(parent), 0);
  EXPECT_EQ(parentLost, 1);
  EXPECT_EQ(IsValidGraph(parent), 0);
  // The record is looked up again after the parent's deletion, to show that the sub-graph's own
  // handle still resolves and now holds the only reference.
  subData = GetGraphHandleData(sub);
  ASSERT_NE(subData, nullptr);
  EXPECT_EQ(subData->image->refCount, 1);
  EXPECT_EQ(testsupport::ReadSoftPixel(subData->softImage, 0, 0) & 0xFFFFFF, 0x123456u);

  ASSERT_EQ(DeleteGraphHandle(sub), 0);
  EXPECT_EQ(GetGraphHandleCount(), 0);
  EXPECT_EQ(GetMemAllocCount(), allocationsBefore);  // the image went with the last graph
  // A handle that has already been deleted is refused rather than deleted twice.
  EXPECT_EQ(DeleteGraphHandle(sub), -1);
}

TEST_F(GraphHandleTest, SubGraphOfSubGraphAddsOffsets) {
  StartSoftware();
  const int parent = CreateEmptyGraph(100, 100);
  const int sub = CreateSubGraph(10, 20, 50, 50, parent);
  // Offsets add up to 10 + 5 = 15 and 20 + 6 = 26. The size is clipped to the 50 x 50 sub-graph,
  // giving 45 x 44; clipping to the outermost graph would have given 85 x 74.
  const int subSub = CreateSubGraph(5, 6, 100, 100, sub);
  ASSERT_GT(subSub, 0);
  const GraphHandleData* data = GetGraphHandleData(subSub);
  EXPECT_EQ(data->useX, 15);
  EXPECT_EQ(data->useY, 26);
  EXPECT_EQ(data->width, 45);
  EXPECT_EQ(data->height, 44);
  // Parent, sub-graph and its sub-graph each hold a reference to the one image, however deep the
  // nesting.
  EXPECT_EQ(data->image->refCount, 3);
}

// Sizes up to the int range's end are clipped to the parent, which a sum
// of position and size would wrap past; a NaN position or size lies
// nowhere in the parent and is refused. Alike on both renderers.
TEST_F(GraphHandleTest, SubGraphSizesToTheIntRangesEndClipAndNaNIsRefused) {
  // Every ordered comparison with NaN is false, so a check that only rejects values below zero or
  // past the edge would let it through.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const bool device : {false, true}) {
    SCOPED_TRACE(device ? "device" : "software");
    if (device) StartDevice(256);
    else StartSoftware();
    const int parent = CreateEmptyGraph(40, 30);
    ASSERT_GT(parent, 0);
    // 1 + INT_MAX does not fit an int, so the clipping has to work from the room left: 40 - 1 = 39
    // wide here, and 30 - 2 = 28 high for the next graph.
    const int wide = CreateSubGraph(1, 0, INT_MAX, 4, parent);
    const int tall = CreateSubGraph(0, 2, 4, INT_MAX, parent);
    int w = 0, h = 0;
    ASSERT_EQ(GetGraphSize(wide, &w, &h), 0);
    EXPECT_EQ(w, 39);
    EXPECT_EQ(h, 4);
    ASSERT_EQ(GetGraphSize(tall, &w, &h), 0);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 28);
    // NaN goes into x, y, width and height in turn. The integer beside each float stays in range,
    // so the refusal has to come from the float.
    EXPECT_EQ(CreateSubGraphF(1, 0, nan, 0, 0.0f, 5, 5.0f, 5, 5.0f, parent), -1);
    EXPECT_EQ(CreateSubGraphF(1, 0, 0.0f, 0, nan, 5, 5.0f, 5, 5.0f, parent), -1);
    EXPECT_EQ(CreateSubGraphF(1, 0, 0.0f, 0, 0.0f, 5, nan, 5, 5.0f, parent), -1);
    EXPECT_EQ(CreateSubGraphF(1, 0, 0.0f, 0, 0.0f, 5, 5.0f, 5, nan, parent), -1);
    // The parent and its two clipped sub-graphs; the four refused calls left no handle behind.
    EXPECT_EQ(GetGraphHandleCount(), 3);
    // Empties the handle table before the other renderer starts, so that the count of 3 holds on
    // the second pass too.
    DeleteAllGraphs();
  }
}

TEST_F(GraphHandleTest, SubGraphOutsideItsParentIsRefused) {
  StartSoftware();
  const int parent = CreateEmptyGraph(40, 30);
  struct Case {
    int x, y, w, h;
  };
  // In turn: left of the parent, above it, starting on its right edge, starting on its bottom
  // edge, no width, and a negative height. Columns run from 0 to 39 and rows from 0 to 29, so x =
  // 40 and y = 30 are already outside.
  const Case cases[] = {{-1, 0, 5, 5}, {0, -1, 5, 5}, {40, 0, 5, 5}, {0, 30, 5, 5}, {0, 0, 0, 5}, {0, 0, 5, -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    EXPECT_EQ(CreateSubGraph(c.x, c.y, c.w, c.h, parent), -1);
  }
  // The integer x of 0 would be accepted; the float x of -0.5 is what puts the rectangle outside.
  EXPECT_EQ(CreateSubGraphF(1, 0, -0.5f, 0, 0.0f, 5, 5.0f, 5, 5.0f, parent), -1);
  // No graph has this handle, so there is no parent to take an image from.
  EXPECT_EQ(CreateSubGraph(0, 0, 5, 5, parent + 1), -1);
  EXPECT_EQ(GetGraphHandleCount(), 1);
  // A refused sub-graph must not keep a reference, or the image would outlive its last graph.
  EXPECT_EQ(GetGraphHandleData(parent)->image->refCount, 1);
}

TEST_F(GraphHandleTest, DeletingTheDrawTargetSwitchesToTheFrontScreen) {
  StartSoftware();
  const int target = CreateDrawableGraph(100, 50, 0);
  ASSERT_GT(target, 0);
  ASSERT_EQ(SelectDrawTarget(target), 0);
  // The renderer points straight at the image inside the graph's record. Deletion therefore has to
  // move the target away, or the pointer would be left dangling.
  EXPECT_EQ(SoftwareDrawTargets.target, &GetGraphHandleData(target)->softImage);
  ASSERT_EQ(DeleteGraphHandle(target), 0);
  EXPECT_EQ(GraphicsDrawState.drawTarget, DX_SCREEN_FRONT);
  // The draw region goes back to the screen's 640 pixels too, instead of staying at the 100 of the
  // deleted graph.
  EXPECT_EQ(GraphicsDrawState.drawRegion.right, 640);
  EXPECT_EQ(SoftwareDrawTargets.target, &SoftwareDrawTargets.screen);
}

TEST_F(GraphHandleTest, SoftwareRendererRefusesDrawableGraphsWithAlpha) {
  StartSoftware();
  EXPECT_EQ(CreateDrawableGraph(16, 16, 1), -1);
  const int plain = CreateDrawableGraph(16, 16, 0);
  ASSERT_GT(plain, 0);
  const GraphImageOrig* image = GetGraphHandleData(plain)->image;
  EXPECT_EQ(image->formatIndex, 53);  // 32-bit software image without alpha
  EXPECT_EQ(image->desc.softwareImage, 1);
  EXPECT_EQ(image->desc.drawable, 1);
  EXPECT_EQ(CreateEmptyGraph(0, 5), -1);
}

TEST_F(GraphHandleTest, DeleteAllGraphsKeepsGraphsMadeWithOptionCOffUntilShutDown) {
  StartSoftware();
  // The option is read when a graph is made and stays with it, so switching it back on below does
  // not expose the graphs made here.
  SetGraphCreateOptionC(0);
  EXPECT_EQ(GetGraphCreateOptionC(), 0);
  const int kept = CreateEmptyGraph(8, 8);
  const int keptSub = CreateSubGraph(1, 1, 2, 2, kept);
  SetGraphCreateOptionC(1);
  EXPECT_EQ(GetGraphCreateOptionC(), 1);
  const int removed = CreateEmptyGraph(8, 8);
  ASSERT_EQ(DeleteAllGraphs(), 0);
  EXPECT_EQ(IsValidGraph(kept), 1);
  EXPECT_EQ(IsValidGraph(keptSub), 1);  // inherited from the parent
  EXPECT_EQ(IsValidGraph(removed), 0);

  // During shut-down the same call takes the kept graphs as well, which leaves the handle table
  // empty.
  GraphicsSystemFlags.shuttingDown = 1;
  ASSERT_EQ(DeleteAllGraphs(), 0);
  EXPECT_EQ(GetGraphHandleCount(), 0);
}

TEST_F(GraphHandleTest, ScreenSizesAndTransparentColour) {
  StartSoftware();
  int w = 0, h = 0;
  for (int screen : {DX_SCREEN_BACK, DX_SCREEN_FRONT}) {
    ASSERT_EQ(GetGraphSize(screen, &w, &h), 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
  }
  // A negative value that names neither a screen nor a graph is refused.
  EXPECT_EQ(GetGraphSize(-3, &w, &h), -1);

  EXPECT_EQ(SetGraphTransparentColor(0x12, 0x34, 0x56), 0);
  int r = 0, g = 0, b = 0;
  ASSERT_EQ(GetGraphTransparentColor(&r, &g, &b), 0);
  EXPECT_EQ((r << 16) | (g << 8) | b, 0x123456);
  const int graph = CreateEmptyGraph(4, 4);
  // As the graph's 32-bit pixels hold the colour: the fourth byte set.
  EXPECT_EQ(GetGraphHandleData(graph)->image->softImage.shared->transparentColor, 0xFF123456u);

  // With an 8-bit screen the setter still reports success but leaves the stored colour at
  // 0x123456, while the getter fails.
  ScreenModeSettings.colorBits = 8;
  EXPECT_EQ(SetGraphTransparentColor(1, 2, 3), 0);
  EXPECT_EQ(GraphCreateSettings.transparentColor, 0x123456u);
  EXPECT_EQ(GetGraphTransparentColor(&r, &g, &b), -1);
}

TEST_F(GraphHandleTest, SixteenBitScreenGivesSixteenBitImagesWithTheKeyConverted) {
  StartSoftware();
  // Set before the graph is made, because creation chooses the pixel format from it.
  ScreenModeSettings.colorBits = 16;
  SetGraphTransparentColor(0xFF, 0x00, 0xFF);
  const int graph = CreateEmptyGraph(4, 4);
  const GraphImageOrig* image = GetGraphHandleData(graph)->image;
  EXPECT_EQ(image->softImage.shared->format, MEMIMG_FORMAT_RGB565);
  EXPECT_EQ(image->formatIndex, 52);  // 16-bit with alpha (empty graphs carry alpha)
  // Full red is 31 << 11 = 0xF800, green is 0 and full blue is 31 = 0x1F; together they make
  // 0xF81F. The key is held in the image's own format so that it can be compared with raw pixels.
  EXPECT_EQ(image->softImage.shared->transparentColor, 0xF81Fu);
}

TEST_F(GraphHandleTest, AsynchronousCreationCompletesBeforeFirstUse) {
  StartSoftware();
  ASyncLoad_ResetForTests();
  // The loader is initialised and given its threads before asynchronous use is switched on;
  // without them creation fails, as the next test shows.
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  ASSERT_EQ(ASyncLoad_SetupThreads(2), 0);
  SetUseASyncLoad(1);
  const int graph = CreateEmptyGraph(64, 32);
  ASSERT_GT(graph, 0);
  int w = 0, h = 0;
  // Asking for the size comes first on purpose: it needs the finished graph, so the result and the
  // image read below are those of a completed load.
  ASSERT_EQ(GetGraphSize(graph, &w, &h), 0);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(Handle_GetData(graph)->ASyncResult, 0);
  EXPECT_TRUE(MemImg_IsReady(&GetGraphHandleData(graph)->softImage));

  // Too large for a software image: the loader's set-up fails and the
  // handle is gone by the time it is used.
  const int tooLarge = CreateEmptyGraph(0x100000, 0x100000);
  ASSERT_GT(tooLarge, 0);
  EXPECT_EQ(IsValidGraph(tooLarge), 0);
  SetUseASyncLoad(0);
  ASyncLoad_ResetForTests();
  EXPECT_EQ(GetGraphHandleCount(), 1);
}

TEST_F(GraphHandleTest, AsynchronousCreationWithoutLoadersLeavesNoHandle) {
  StartSoftware();
  ASyncLoad_ResetForTests();
  // Neither the loader's initialisation nor its threads are set up here, so creation fails at once
  // instead of returning a handle that could not complete.
  SetUseASyncLoad(1);
  EXPECT_EQ(CreateEmptyGraph(8, 8), -1);
  SetUseASyncLoad(0);
  EXPECT_EQ(GetGraphHandleCount(), 0);
}

// ---- Texture pieces ------------------------------------------------------------------------------

struct PieceCase {
  // The length along one axis and the arguments for one call. rule is not an argument; the loop
  // stores it in the global textureSizeRule.
  int size, maxSize, single, bc, rule;
  std::vector<int> expected;
};

TEST_F(GraphHandleTest, TexturePieceSizesWorkedByHand) {
  StartSoftware();
  // The pieces cover at least the size asked for: 256 + 32 + 8 + 4 is exactly 300, while 2048 +
  // 1024 overshoots 3000. There 952 is left after the first piece; a 512 piece would leave 440,
  // more than 384, so 1024 is taken instead.
  const PieceCase cases[] = {
      // 256 wide textures: a full one, then halving down to what is left.
      {300, 256, 1, 0, 0, {256, 32, 8, 4}},
      // The rest is more than three quarters of the piece: one piece twice as wide.
      {3000, 2048, 0, 0, 0, {2048, 1024}},
      // No maximum given and narrower than the screen: one texture.
      {100, 0, 0, 0, 0, {128}},
      {64, 256, 1, 0, 0, {64}},
      {1, 256, 1, 0, 0, {1}},
      {2, 256, 1, 1, 0, {4}},
      // Two minimum-size blocks merge into one.
      {7, 64, 0, 1, 0, {8}},
      // Devices without the power-of-two rule take the size as it is.
      {300, 4096, 1, 0, 1, {300}},
      {301, 4096, 1, 1, 1, {304}},
      {5000, 4096, 1, 0, 1, {4096, 1024}},
  };
  for (const PieceCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " max " << c.maxSize);
    // Both limits are read from the global flags, not passed in, so they have to be set before
    // each call.
    GraphicsSystemFlags.textureSizeRule = c.rule;
    GraphicsSystemFlags.maxTextureSize = 4096;
    int out[kMaxTexturePieces] = {};
    const int n = Graphics_ListTexturePieceSizes(c.size, out, c.single, 0, c.maxSize, c.bc);
    // A failed call returns a negative count, which would make an invalid range; it becomes an
    // empty list and fails the comparison instead.
    EXPECT_EQ(std::vector<int>(out, out + (n > 0 ? n : 0)), c.expected);
  }
  EXPECT_EQ(Graphics_ListTexturePieceSizes(0, nullptr, 1, 0, 0, 0), -1);
}

TEST_F(GraphHandleTest, TextureFormatIndexTable) {
  StartSoftware();
  struct Case {
    TextureFormatDesc desc;
    int expected;
  };
  // Builds a description from positional values, in the order colour bits, alpha, alpha test,
  // drawable, channel count, channel bits, float, special format. Fields not named here stay zero.
  auto make = [](int bits, int alpha, int alphaTest, int drawable, int channels, int channelBits, int isFloat,
                 int special) {
    TextureFormatDesc d{};
    d.colorBits = static_cast<std::uint8_t>(bits);
    d.alphaChannel = static_cast<std::uint8_t>(alpha);
    d.alphaTest = static_cast<std::uint8_t>(alphaTest);
    d.drawable = static_cast<std::uint8_t>(drawable);
    d.channelCount = static_cast<std::uint8_t>(channels);
    d.channelBits = static_cast<std::uint8_t>(channelBits);
    d.floatChannels = static_cast<std::uint8_t>(isFloat);
    d.specialFormat = static_cast<std::uint8_t>(special);
    return d;
  };
  // Plain 32-bit colour is row 7, with alpha row 9, and with only the alpha test row 11. Being
  // drawable moves a format to another row: 32-bit with alpha goes from 9 to 37, and four 16-bit
  // integer channels go from 24 to 38.
  const Case cases[] = {
      {make(16, 0, 0, 0, 0, 0, 0, 0), 6},    {make(32, 0, 0, 0, 0, 0, 0, 0), 7},
      {make(16, 1, 0, 0, 0, 0, 0, 0), 8},    {make(32, 1, 0, 0, 0, 0, 0, 0), 9},
      {make(16, 0, 1, 0, 0, 0, 0, 0), 10},   {make(32, 0, 1, 0, 0, 0, 0, 0), 11},
      {make(32, 0, 0, 0, 0, 0, 0, 5), 16},   {make(4, 1, 0, 0, 0, 0, 0, 0), 2},
      {make(8, 0, 1, 0, 0, 0, 0, 0), 5},     {make(8, 0, 0, 0, 0, 0, 0, 0), 1},
      {make(64, 0, 0, 0, 4, 16, 0, 0), 24},  {make(64, 0, 0, 0, 4, 16, 1, 0), 25},
      {make(128, 0, 0, 0, 4, 32, 1, 0), 26}, {make(8, 0, 0, 0, 1, 8, 0, 0), 27},
      {make(32, 0, 0, 1, 1, 32, 1, 0), 44},  {make(32, 0, 0, 0, 2, 0, 0, 0), 32},
      {make(16, 0, 0, 1, 0, 0, 0, 0), 35},   {make(32, 0, 0, 1, 0, 0, 0, 0), 36},
      {make(32, 1, 0, 1, 0, 0, 0, 0), 37},   {make(64, 0, 0, 1, 4, 16, 0, 0), 38},
      {make(128, 0, 0, 1, 4, 32, 1, 0), 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "expected row " << c.expected);
    EXPECT_EQ(Graphics_GetTextureFormatIndex(c.desc), c.expected);
  }
}

TEST_F(GraphHandleTest, FormatDescriptionFromTheSetUp) {
  StartSoftware();
  struct Case {
    const char* name;
    int device, alpha, palette, paletteBits;
    // Runs after the defaults are filled in, so each case changes only the fields it is about.
    void (*adjust)(GraphSetupParams*);
    int colorBits, alphaChannel, drawable, mipLevels, softwareImage, alphaTest;
  };
  // The full chain for 300 x 100 halves the longer side: 300, 150, 75, 37, 18, 9, 4, 2, 1, which
  // is 9 levels. A software image reports 0 levels even when a chain is asked for, and a blend
  // graph gains an alpha channel on the device but not in software.
  const Case cases[] = {
      {"device, full mip chain of 300 x 100", 1, 0, 0, 0, [](GraphSetupParams* p) { p->mipLevels = -1; }, 32, 0, 0, 9,
       0, 1},
      {"device with alpha drops the alpha test", 1, 1, 0, 0, [](GraphSetupParams*) {}, 32, 1, 0, 1, 0, 0},
      {"device blend graph", 1, 0, 0, 0, [](GraphSetupParams* p) { p->blendGraph = 1; }, 32, 1, 0, 1, 0, 0},
      {"device palette of 4 bits", 1, 0, 1, 4, [](GraphSetupParams*) {}, 4, 0, 0, 1, 0, 1},
      {"device render target", 1, 1, 0, 0,
       [](GraphSetupParams* p) {
         // For a render target drawableAlpha overrides the alpha argument of 1, and the request
         // for a full mip chain is cut to a single level.
         p->drawable = 1;
         p->drawableAlpha = 0;
         p->mipLevels = -1;
       },
       32, 0, 1, 1, 0, 0},
      {"software image", 0, 1, 0, 0, [](GraphSetupParams* p) { p->mipLevels = -1; }, 32, 1, 1, 0, 1, 0},
      {"software blend graph", 0, 0, 0, 0, [](GraphSetupParams* p) { p->blendGraph = 1; }, 32, 0, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphSetupParams params;
    Graphics_InitGraphSetupParams(&params);
    // Switched on for every case, so an expected 0 means the set-up itself dropped the alpha test.
    params.alphaTest = 1;
    c.adjust(&params);
    TextureFormatDesc desc;
    ASSERT_EQ(
        Graphics_SetupTextureFormatDesc(&desc, params, c.device, 300, 100, c.alpha, c.palette, c.paletteBits, 0, -1),
        0);
    EXPECT_EQ(desc.colorBits, c.colorBits);
    EXPECT_EQ(desc.alphaChannel, c.alphaChannel);
    EXPECT_EQ(desc.drawable, c.drawable);
    EXPECT_EQ(desc.mipLevels, c.mipLevels);
    EXPECT_EQ(desc.softwareImage, c.softwareImage);
    EXPECT_EQ(desc.deviceImage, c.device);
    EXPECT_EQ(desc.alphaTest, c.alphaTest);
    EXPECT_EQ(desc.palette, c.palette);
  }
}

TEST_F(GraphHandleTest, TextureColourDataRows) {
  StartSoftware();
  struct Case {
    int row;
    int pixelBytes, formatCode, colorBits, channels, channelBits, isFloat;
    std::uint32_t red, alpha;
  };
  // Rows described by a channel count have 0 colour bits and no masks. Pixel bytes do not follow
  // from colour bits: rows 12 and 22 have 4 bytes per pixel with 4 and 8 colour bits.
  const Case cases[] = {
      {6, 2, 0, 16, 0, 0, 0, 0xF800, 0},
      {7, 4, 0, 32, 0, 0, 0, 0xFF0000, 0},
      {8, 2, 0, 16, 0, 0, 0, 0x0F00, 0xF000},
      {10, 2, 0, 16, 0, 0, 0, 0x7C00, 0x8000},
      {11, 4, 0, 32, 0, 0, 0, 0xFF0000, 0xFF000000u},
      {12, 4, 1, 4, 0, 0, 0, 0xFF0000, 0xFF000000u},
      {22, 4, 11, 8, 0, 0, 0, 0xFF0000, 0xFF000000u},
      {26, 16, 0, 0, 4, 32, 1, 0, 0},
      {30, 4, 0, 0, 1, 32, 1, 0, 0},
      {31, 2, 0, 0, 2, 8, 0, 0, 0},
      {35, 2, 0, 16, 0, 0, 0, 0xF800, 0},
      {37, 4, 0, 32, 0, 0, 0, 0xFF0000, 0xFF000000u},
      {38, 8, 0, 0, 4, 16, 0, 0, 0},
      {48, 8, 0, 0, 2, 32, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const ColorData* data = Graphics_GetTextureColorData(c.row);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->PixelBytes, c.pixelBytes);
    EXPECT_EQ(data->FormatCode, c.formatCode);
    EXPECT_EQ(data->ColorBits, c.colorBits);
    EXPECT_EQ(data->ChannelCount, c.channels);
    EXPECT_EQ(data->ChannelBits, c.channelBits);
    EXPECT_EQ(data->FloatFlag, c.isFloat);
    EXPECT_EQ(data->RedMask, c.red);
    EXPECT_EQ(data->AlphaMask, c.alpha);
  }
  EXPECT_EQ(Graphics_GetTextureColorData(0)->PixelBytes, 0);  // palette rows stay empty
  // Row 48 is filled in above and 49 gives null, so callers have to check an index from outside
  // the table.
  EXPECT_EQ(Graphics_GetTextureColorData(49), nullptr);
  // Pointers are compared, so the lookup must return the table's own rows: 32-bit with alpha,
  // 16-bit with alpha test, and four 16-bit float channels.
  EXPECT_EQ(LookupTextureColorData(1, 0, 0, 1), Graphics_GetTextureColorData(9));
  EXPECT_EQ(LookupTextureColorData(0, 1, 0, 0), Graphics_GetTextureColorData(10));
  EXPECT_EQ(LookupTextureColorData(0, 0, 1, 1), Graphics_GetTextureColorData(25));
}

TEST_F(GraphHandleTest, SetupRecordTakesAPrivateCopyOfTheDividedHandleList) {
  StartSoftware();
  std::int32_t list[3] = {7, 8, 9};
  GraphCreateSettings.dividedHandles = list;
  GraphCreateSettings.dividedHandleCount = 3;
  GraphSetupParams params;
  Graphics_InitGraphSetupParams(&params);
  // The settings are cleared right after the copy, so they no longer point at the local array and
  // the record has only its own list to rely on.
  GraphCreateSettings.dividedHandles = nullptr;
  GraphCreateSettings.dividedHandleCount = 0;
  ASSERT_NE(params.dividedHandles, nullptr);
  EXPECT_NE(params.dividedHandles, list);
  // Changing the source after the copy would show up in the record if the two still shared memory.
  list[1] = 0;
  EXPECT_EQ((std::vector<int>(params.dividedHandles, params.dividedHandles + params.dividedHandleCount)),
            (std::vector<int>{7, 8, 9}));
  // The record owns its copy, so it has to be released; the pointer is then null and cannot be
  // used by mistake.
  Graphics_ReleaseGraphSetupParams(&params);
  EXPECT_EQ(params.dividedHandles, nullptr);
}

// ---- Device graphs ----------------------------------------------------------------------------------

TEST_F(GraphHandleTest, DeviceGraphIsCutIntoTexturePiecesAndSubGraphsIntoDrawPieces) {
  StartDevice(256, 0);
  const int parent = CreateEmptyGraph(300, 100);
  ASSERT_GT(parent, 0);
  const GraphImageOrig* image = GetGraphHandleData(parent)->image;
  ASSERT_EQ(image->pieceCount, 4);
  // Each piece starts where the previous one ends: 256, then 256 + 32 = 288, then 288 + 8 = 296,
  // and the last 4 pixels reach 300.
  const int xs[4] = {0, 256, 288, 296};
  const int widths[4] = {256, 32, 8, 4};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(image->pieces[i].x, xs[i]);
    EXPECT_EQ(image->pieces[i].textureWidth, widths[i]);
    EXPECT_EQ(image->pieces[i].textureHeight, 128);
    EXPECT_EQ(image->pieces[i].height, 100);  // clipped to the image
    EXPECT_NE(image->pieces[i].texture, nullptr);
  }
  EXPECT_EQ(image->formatIndex, 9);  // 32-bit with alpha
  int tw = 0, th = 0;
  // Reports the size of one texture, 256 x 128, not the width of all the pieces together.
  ASSERT_EQ(GetGraphTextureSize(parent, &tw, &th), 0);
  EXPECT_EQ(tw, 256);
  EXPECT_EQ(th, 128);

  // x 250 to 290 crosses the textures at 0, 256 and 288.
  const int sub = CreateSubGraph(250, 0, 40, 100, parent);
  ASSERT_GT(sub, 0);
  GraphHandleData* data = GetGraphHandleData(sub);
  // The 40 pixels split into 6 from the first texture (250 to 256), 32 from the second (256 to
  // 288) and 2 from the third, which therefore starts at 6 + 32 = 38.
  ASSERT_EQ(data->drawPieceCount, 3);
  EXPECT_EQ(GraphDrawPieces(data)[2].destX, 38);
  EXPECT_EQ(GraphDrawPieces(data)[2].width, 2);
  const GraphDrawPiece& a = GraphDrawPieces(data)[0];
  const GraphDrawPiece& b = GraphDrawPieces(data)[1];
  EXPECT_EQ(a.destX, 0);
  EXPECT_EQ(a.srcX, 250);
  EXPECT_EQ(a.width, 6);
  EXPECT_EQ(b.destX, 6);
  EXPECT_EQ(b.srcX, 0);
  EXPECT_EQ(b.width, 32);
  // Texture coordinates are divided by the texture's size, not the image's. The first piece ends
  // at 256 / 256 = 1, but its lower edge is 100 / 128 because the image fills only 100 of the 128
  // rows.
  EXPECT_FLOAT_EQ(a.vertices[0].u, 250.0f / 256.0f);
  EXPECT_FLOAT_EQ(a.vertices[3].u, 1.0f);
  EXPECT_FLOAT_EQ(a.vertices[3].v, 100.0f / 128.0f);
  EXPECT_FLOAT_EQ(b.vertices[1].x, 38.0f);
  // On or above the rising diagonal of the 40 x 100 graph: y <= 100 - 2.5 x.
  EXPECT_EQ(a.aboveDiagonal[0], 1);
  EXPECT_EQ(a.aboveDiagonal[1], 1);
  EXPECT_EQ(a.aboveDiagonal[2], 1);
  // Corner (6, 100) lies below the line, as 100 - 2.5 * 6 = 85. Corner (0, 100) is exactly on it
  // and counts as above.
  EXPECT_EQ(a.aboveDiagonal[3], 0);
  // A draw piece points into the image's own array of texture pieces, so the image has to live as
  // long as any graph that draws from it.
  EXPECT_EQ(b.texture, &image->pieces[1]);

  // Forgets the calls made so far, so that the counts below come from the two deletions alone.
  device_->Clear();
  ASSERT_EQ(DeleteGraphHandle(parent), 0);
  EXPECT_TRUE(device_->Calls("ReleaseImageTextures").empty());
  ASSERT_EQ(DeleteGraphHandle(sub), 0);
  // The textures go once, with the last graph on the image, and not with the parent that created
  // them.
  EXPECT_EQ(device_->Calls("ReleaseImageTextures").size(), 1u);
  EXPECT_EQ(device_->liveTextures, 0);
}

TEST_F(GraphHandleTest, GraphOverMoreThanFourTexturesGrowsItsRecord) {
  StartDevice(16, 0);
  const int graph = CreateEmptyGraph(64, 64);
  ASSERT_GT(graph, 0);
  GraphHandleData* data = GetGraphHandleData(graph);
  ASSERT_EQ(data->image->pieceCount, 16);
  ASSERT_EQ(data->drawPieceCount, 16);
  for (int i = 0; i < 16; ++i) {
    const GraphDrawPiece& piece = GraphDrawPieces(data)[i];
    // Pieces are stored row by row: number 5 is column 1 of row 1, at (16, 16).
    EXPECT_EQ(piece.destX, (i % 4) * 16);
    EXPECT_EQ(piece.destY, (i / 4) * 16);
    EXPECT_EQ(piece.width, 16);
    EXPECT_EQ(piece.srcX, 0);
  }
  const int sub = CreateSubGraph(8, 8, 40, 40, graph);
  data = GetGraphHandleData(sub);
  ASSERT_EQ(data->drawPieceCount, 9);  // textures at 0, 16 and 32 along each axis
  // The sub-graph covers 8 to 48 on each axis: 8 pixels of the first texture, then 16 and 16. Its
  // last piece so starts at 8 + 16 = 24.
  EXPECT_EQ(GraphDrawPieces(data)[8].destX, 24);
  EXPECT_EQ(GraphDrawPieces(data)[8].width, 16);
}

TEST_F(GraphHandleTest, DeviceRefusesOversizedDrawableGraphAndFailedTextures) {
  StartDevice(256, 0);
  // A render target must fit one texture, so a width of 300 is refused at a limit of 256, where an
  // ordinary graph would be cut into pieces.
  EXPECT_EQ(CreateDrawableGraph(300, 100, 0), -1);
  const int drawable = CreateDrawableGraph(200, 100, 1);  // alpha is fine on a device
  ASSERT_GT(drawable, 0);
  EXPECT_EQ(GetGraphHandleData(drawable)->image->formatIndex, 37);

  device_->failTextures = true;
  EXPECT_EQ(CreateEmptyGraph(10, 10), -1);
  // Only the drawable graph is left: when a texture cannot be made, the handle already taken for
  // the graph is given back.
  EXPECT_EQ(GetGraphHandleCount(), 1);
}

TEST_F(GraphHandleTest, DeletingTheDepthGraphGivesTheScreenItsOwnDepthBufferBack) {
  StartDevice(256, 0);
  const int depth = CreateDrawableGraph(64, 64, 0);
  GraphicsScreenSettings.depthGraph = depth;
  device_->Clear();
  ASSERT_EQ(DeleteGraphHandle(depth), 0);
  // The setting must not keep naming the deleted graph. It returns to -2, the same value the
  // device receives with the reset.
  EXPECT_EQ(GraphicsScreenSettings.depthGraph, -2);
  EXPECT_EQ(device_->Calls("ResetDepthGraph"), (std::vector<std::string>{"ResetDepthGraph -2"}));
  EXPECT_EQ(device_->Calls("RebindDepthTarget").size(), 1u);
}

TEST_F(GraphHandleTest, FloatSubGraphRoundsItsPieceSizesUp) {
  StartDevice(256, 0);
  const int parent = CreateEmptyGraph(100, 100);
  // Each integer is followed by its float counterpart. The piece keeps both the whole source
  // position 10 and the exact 10.5.
  const int sub = CreateSubGraphF(1, 10, 10.5f, 10, 10.0f, 20, 20.25f, 20, 20.0f, parent);
  ASSERT_GT(sub, 0);
  const GraphDrawPiece& piece = GraphDrawPieces(GetGraphHandleData(sub))[0];
  EXPECT_EQ(piece.srcX, 10);
  EXPECT_FLOAT_EQ(piece.srcXF, 10.5f);
  EXPECT_EQ(piece.width, 21);  // 20.25 is more than 0.01 above 20
  // The height of exactly 20.0 gains no pixel; the 0.01 margin keeps small float errors from
  // adding a row.
  EXPECT_EQ(piece.height, 20);
}

TEST_F(GraphHandleTest, PieceClippingWorkedByHand) {
  StartSoftware();
  GraphDrawPiece piece{};
  piece.destX = 10;
  piece.destY = 0;
  piece.width = 20;
  piece.height = 20;
  piece.srcX = 100;
  piece.srcY = 50;
  standin::RECT src{}, dst{};
  // Rectangle (5, 5)-(25, 15) against the piece (10, 0)-(30, 20).
  ASSERT_EQ(Graphics_ClipToDrawPiece(piece, 1000, 2000, 20, 10, 5, 5, &src, &dst, 0), 0);
  // The overlap is x 10 to 25 and y 5 to 15. It starts at the piece's left edge, so the source
  // runs from 100 to 115, and from 50 + 5 = 55 to 65.
  EXPECT_EQ((std::vector<int>{src.left, src.top, src.right, src.bottom}), (std::vector<int>{100, 55, 115, 65}));
  // The first 5 columns of the rectangle lie left of the piece, so the output starts at 1000 + 5
  // and still ends at 1000 + 20.
  EXPECT_EQ((std::vector<int>{dst.left, dst.top, dst.right, dst.bottom}), (std::vector<int>{1005, 2000, 1020, 2010}));
  ASSERT_EQ(Graphics_ClipToDrawPiece(piece, 1000, 2000, 20, 10, 5, 5, &src, &dst, 1), 0);
  // With the last argument set, source edges are rounded up to multiples of four: 55 to 56, 115 to
  // 116 and 65 to 68, while 100 stays.
  EXPECT_EQ((std::vector<int>{src.left, src.top, src.right, src.bottom}), (std::vector<int>{100, 56, 116, 68}));
  // The rectangle ends at x = 5, before the piece begins at 10; an empty overlap is reported as
  // -1.
  EXPECT_EQ(Graphics_ClipToDrawPiece(piece, 0, 0, 5, 5, 0, 0, &src, &dst, 0), -1);

  GraphTexturePiece texture{nullptr, 256, 0, 44, 100, 64, 128};
  ASSERT_EQ(Graphics_ClipToTexturePiece(texture, 0, 0, 100, 10, 250, 95, &src, &dst, 0), 0);
  // The rectangle (250, 95)-(350, 105) meets the piece at (256, 95)-(300, 100). The used 44 x 100
  // pixels set the limit, not the 64 x 128 texture, so padding is never taken as source.
  EXPECT_EQ((std::vector<int>{src.left, src.top, src.right, src.bottom}), (std::vector<int>{0, 95, 44, 100}));
  EXPECT_EQ((std::vector<int>{dst.left, dst.top, dst.right, dst.bottom}), (std::vector<int>{6, 0, 50, 5}));
}

TEST_F(GraphHandleTest, DumpNamesSizePlaceAndFile) {
  StartSoftware();
  SetLogOutput(1);
  const int parent = CreateEmptyGraph(64, 32);
  const int sub = CreateSubGraph(3, 4, 10, 10, parent);
  GraphHandleData* data = GetGraphHandleData(sub);
  // Only the sub-graph gets a source file, so the parent's entry shows what is printed without
  // one.
  data->reloadSource = Graphics_CreateReloadSource(u"pic.png");
  HandleManagerArray[HandleType_Graph].DumpCallback(&GetGraphHandleData(parent)->header);
  HandleManagerArray[HandleType_Graph].DumpCallback(&data->header);
  // The handle's value is known only at run time, so the expected line is formatted here with the
  // same eight hex digits as the dump.
  char expected[96];
  std::snprintf(expected, sizeof expected, "Handle:0x%08x Size:10x10 UsePos:3,4 File:pic.png",
                static_cast<unsigned>(sub));
  EXPECT_TRUE(logFile_.Contains(expected)) << logFile_.Bytes();
  EXPECT_TRUE(logFile_.Contains("Size:64x32 UsePos:0,0 File:None"));
}

TEST_F(GraphHandleTest, WorkBuffersGrowAndRefuseBadIndices) {
  StartSoftware();
  EXPECT_EQ(Graphics_ReserveWorkBuffer(3, 10), -1);
  EXPECT_EQ(Graphics_ReserveWorkBuffer(-1, 10), -1);
  ASSERT_EQ(Graphics_ReserveWorkBuffer(1, 100), 0);
  void* first = Graphics_GetWorkBuffer(1);
  ASSERT_NE(first, nullptr);
  // A smaller request neither shrinks nor moves the buffer, so a pointer taken earlier still holds
  // after it.
  ASSERT_EQ(Graphics_ReserveWorkBuffer(1, 50), 0);
  EXPECT_EQ(Graphics_GetWorkBuffer(1), first);  // big enough already
}

}  // namespace
