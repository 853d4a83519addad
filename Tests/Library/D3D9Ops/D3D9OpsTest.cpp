// Direct3D 9 hardware operations on the record device: the draw-target
// lock read back through the render-target copy and a pooled surface, and
// in place on a lockable screen; get pixel through the front end's lock;
// the draw area's viewport and scissor rectangle; user shader code that is
// short or damaged; buffers and shadow maps released with nothing left
// alive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "D3D9OpsFixture.h"
#include "DxGraphics.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsDispatch.h"
#include "DxHandle.h"
#include "DxThread.h"
#include "RuDSyncLoad.h"
#include "Windows/DxGraphicsD3D9Calls.h"
#include "Windows/DxGraphicsFormatTables.h"
#include "Windows/DxGraphicsTextureSets.h"
#include "Windows/DxWindow.h"

namespace d3d9opstest {
namespace {

using namespace GameLib;
using namespace standin;

// Base for the tests that draw on the whole screen. The helpers below read state the operations
// leave behind: locked pixels, the recorded device calls and the surface pool. Most tests draw
// first, then clear the record, so that what they count comes from the one operation under test.
class D3D9OpsTest : public D3D9OpsFixture {
 protected:
  void SetUp() override {
    D3D9OpsFixture::SetUp();
    // Has to follow the base SetUp, which narrows the draw region to a 64 x 64 square for
    // counting. The tests here use the full 640 x 480 screen.
    SetArea(RECT{0, 0, 640, 480});
  }
  // Opaque red box at (4, 3)-(7, 5), then a green one at (20, 10)-(22, 12),
  // drawn without blending.
  static void DrawTwoBoxes() {
    // The fixture leaves the state in add mode with a draw colour packed for it. Plain colours
    // need blend mode 0, the dirty flag set again and a full white draw colour; otherwise the
    // boxes would be added to what the screen already holds.
    GraphicsDrawState.blendMode = 0;
    GraphicsDrawState.dirty = 1;
    D3D9State.drawColor = 0xFFFFFFFFu;
    // A failed ASSERT in a helper leaves the helper, not the calling test, which then goes on with
    // the failure recorded.
    ASSERT_EQ(Graphics_D3D9_FillBox(4, 3, 7, 5, 0xFF0000), 0);
    ASSERT_EQ(Graphics_D3D9_FillBox(20, 10, 22, 12, 0x00FF00), 0);
    // Shapes wait in a vertex batch. Drawing them here puts their device calls before the
    // rec::Clear() that many callers do next, so those calls do not turn up in later counts.
    ASSERT_EQ(Graphics_D3D9_FlushVertices(0), 0);
  }
  // Coordinates are relative to the locked rectangle, and the image must have four bytes per
  // pixel. Rows are stepped by Pitch, which may be larger than the width times four. The top byte
  // is masked off, since a format without alpha gives it no meaning.
  static std::uint32_t LockedPixel(const BASEIMAGE& image, int x, int y) {
    std::uint32_t v = 0;
    std::memcpy(&v, static_cast<const std::uint8_t*>(image.Pixels) + y * image.Pitch + x * 4, 4);
    return v & 0xFFFFFFu;
  }
  // rfind with start position 0 can match nowhere but at the beginning, so this is a "starts with"
  // test. A short prefix therefore counts a family of calls: "Create" takes in textures, surfaces
  // and render targets alike.
  static int CountCalls(const std::string& prefix) {
    int n = 0;
    for (const std::string& call : rec::GetRecord().calls) n += call.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  // An entry counts when it both exists (used) and is held by someone (inUse). A surface given
  // back but kept in the pool for the next lock is left out, so 0 means that no lock still holds
  // one.
  static int PoolSurfacesInUse() {
    int n = 0;
    for (const D3D9PoolSurfaceEntry& e : D3D9TextureState.surfaces) n += e.used != 0 && e.inUse != 0 ? 1 : 0;
    return n;
  }
};

TEST_F(D3D9OpsTest, LockReadsTheDrawnPixelsThroughARenderTargetAndAPooledSurface) {
  DrawTwoBoxes();
  // With 0 the back buffer may not be locked directly, which forces the route through a copy.
  // LockableScreenIsLockedInPlace sets 1 for the other route.
  D3D9Device.useBackBufferLock = 0;
  rec::Clear();
  BASEIMAGE image{};
  // The right and bottom edges are left out, so the size is 23 - 3 = 20 by 13 - 2 = 11. The null
  // graph means the screen, and the 1 asks for a read-only lock.
  ASSERT_EQ(Graphics_D3D9_LockDrawTarget(RECT{3, 2, 23, 13}, &image, nullptr, 0, 1, 0), 0);
  EXPECT_EQ(image.Width, 20);
  EXPECT_EQ(image.Height, 11);
  EXPECT_EQ(image.ColorData.ColorBits, 32);
  EXPECT_EQ(CountCalls("CreateRenderTarget"), 1);
  EXPECT_EQ(PoolSurfacesInUse(), 1);
  // Rectangle-relative: (4, 3) is at (1, 1).
  EXPECT_EQ(LockedPixel(image, 0, 0), 0x000000u);
  EXPECT_EQ(LockedPixel(image, 1, 1), 0xFF0000u);
  // Screen pixel (6, 4), the last one inside the red box: 3 + 3 and 2 + 2. The next two checks
  // step one pixel over its right and bottom edges.
  EXPECT_EQ(LockedPixel(image, 3, 2), 0xFF0000u);
  EXPECT_EQ(LockedPixel(image, 4, 2), 0x000000u);  // right edge left out
  EXPECT_EQ(LockedPixel(image, 1, 3), 0x000000u);  // bottom edge left out
  // The green box's first and last pixels: (17, 8) is screen (20, 10) and (18, 9) is screen (21,
  // 11).
  EXPECT_EQ(LockedPixel(image, 17, 8), 0x00FF00u);
  EXPECT_EQ(LockedPixel(image, 18, 9), 0x00FF00u);
  // Locks do not nest.
  BASEIMAGE second{};
  // The refused lock must leave the first one intact: the unlock after it still succeeds and gives
  // the pooled surface back, and the copy count stays at one.
  EXPECT_EQ(Graphics_D3D9_LockDrawTarget(RECT{0, 0, 1, 1}, &second, nullptr, 0, 1, 0), -1);
  EXPECT_EQ(Graphics_D3D9_UnlockDrawTarget(), 0);
  EXPECT_EQ(PoolSurfacesInUse(), 0);
  EXPECT_EQ(D3D9Lock.renderTargetCopies, 1u);
}

TEST_F(D3D9OpsTest, TheFrontEndsLockAndUnlockReachTheDeviceThroughTheDispatch) {
  // The device back end chooses the API by this selector, so it must name Direct3D 9 before the
  // front end's calls can reach the device. It is put back at the end for the tests that follow.
  GraphicsApiSelector = kGraphicsApiD3D9;
  DeviceGraphicsBackend backend;
  Graphics_InstallBackend(&backend);
  // The front end works from its own record of the target and its size, which starting the device
  // directly does not fill in here.
  GraphicsDrawState.drawTarget = DX_SCREEN_BACK;
  GraphicsDrawState.targetWidth = 640;
  GraphicsDrawState.targetHeight = 480;
  DrawTwoBoxes();
  D3D9Device.useBackBufferLock = 0;
  BASEIMAGE image{};
  // The rectangle begins at the red box's corner (4, 3), so pixel (0, 0) of the image is already
  // red.
  ASSERT_EQ(Graphics_LockDrawTarget(RECT{4, 3, 8, 6}, &image, DX_SCREEN_BACK, 0, 0, 1, 0), 0);
  EXPECT_EQ(LockedPixel(image, 0, 0), 0xFF0000u);
  EXPECT_EQ(PoolSurfacesInUse(), 1);
  EXPECT_EQ(Graphics_UnlockDrawTarget(), 0);
  EXPECT_EQ(PoolSurfacesInUse(), 0);  // the device's lock ended with it
  EXPECT_EQ(Graphics_IsDrawTargetLocked(), 0);
  // The installed back end is a local object, so it has to be taken out before the test returns
  // and its pointer goes stale.
  Graphics_InstallBackend(nullptr);
  GraphicsApiSelector = kGraphicsApiNone;
}

TEST_F(D3D9OpsTest, UsingGdiTurnsTheDialogBoxModeOffFirstAndOnWhenAsked) {
  GraphicsApiSelector = kGraphicsApiD3D9;
  rec::Clear();
  ASSERT_EQ(SetUseGDI(1), 0);
  ASSERT_EQ(SetUseGDI(0), 0);
  std::vector<std::string> modes;
  for (const std::string& call : rec::GetRecord().calls)
    if (call.rfind("SetDialogBoxMode", 0) == 0) modes.push_back(call);
  // Turning GDI use on gives two calls, 0 and then 1; turning it off gives a single 0. The mode
  // thus passes through off before it is switched on, and the order of the calls matters as much
  // as their values.
  EXPECT_EQ(modes, (std::vector<std::string>{"SetDialogBoxMode 0", "SetDialogBoxMode 1", "SetDialogBoxMode 0"}));
  EXPECT_EQ(Graphics_GetUseGDIFlag(), 0);
  GraphicsApiSelector = kGraphicsApiNone;
}

TEST_F(D3D9OpsTest, LockableScreenIsLockedInPlace) {
  DrawTwoBoxes();
  D3D9Device.useBackBufferLock = 1;
  rec::Clear();
  BASEIMAGE image{};
  ASSERT_EQ(Graphics_D3D9_LockDrawTarget(RECT{4, 3, 8, 6}, &image, nullptr, 0, 1, 0), 0);
  EXPECT_EQ(CountCalls("CreateRenderTarget"), 0);
  // The lock remembers the surface it locked in place, because the unlock has to be made on that
  // same surface. Null afterwards shows that no direct lock is left open.
  EXPECT_EQ(D3D9Lock.direct, D3D9Device.backBuffer);
  EXPECT_EQ(LockedPixel(image, 0, 0), 0xFF0000u);
  // Image column 3 is screen column 4 + 3 = 7, the first one past the red box.
  EXPECT_EQ(LockedPixel(image, 3, 0), 0x000000u);
  EXPECT_EQ(Graphics_D3D9_UnlockDrawTarget(), 0);
  EXPECT_EQ(D3D9Lock.direct, nullptr);
}

TEST_F(D3D9OpsTest, GraphIsAlwaysReadThroughARenderTarget) {
  // A graph's image names its format by its index in the format table, not by the D3DFMT value, so
  // the index has to be looked up. The loop stops at the first entry that matches.
  int argb = -1;
  for (int i = 0; i < kColorFormatIndexCount && argb < 0; ++i)
    if (D3D9FormatTable.color[i] == D3DFMT_A8R8G8B8) argb = i;
  ASSERT_GE(argb, 0);
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(
      D3D9Dev_CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr, 0),
      D3D_OK);
  // The records are linked by hand as the back end walks them: graph to image, image to piece,
  // piece to texture set, set to texture and surface. They live on the stack, so nothing here may
  // free them. GetSurfaceLevel adds a reference of its own, hence the two Release calls at the
  // end.
  D3D9TextureSet set{};
  set.texture = texture;
  ASSERT_EQ(D3D9Tex_GetSurfaceLevel(texture, 0, &set.surfaces[0], 0), D3D_OK);
  const RECT corner{6, 5, 8, 8};
  // Only this corner is filled. The lock below starts at (5, 4), so the fill's first pixel (6, 5)
  // is at (1, 1) in the image, and (0, 0) lies outside the fill.
  ASSERT_EQ(D3D9Dev_ColorFill(set.surfaces[0], &corner, 0x80123456u, 0), D3D_OK);
  GraphImageOrig orig{};
  GraphTexturePiece piece{};
  piece.texture = &set;
  orig.formatIndex = argb;
  orig.desc.deviceImage = 1;
  orig.desc.drawable = 1;
  orig.pieceCount = 1;
  orig.pieces = &piece;
  GraphHandleData graph{};
  graph.image = &orig;
  graph.width = graph.height = 8;

  D3D9Device.useBackBufferLock = 1;  // only the screen may be locked in place
  rec::Clear();
  BASEIMAGE image{};
  ASSERT_EQ(Graphics_D3D9_LockDrawTarget(RECT{5, 4, 8, 8}, &image, &graph, 0, 1, 0), 0);
  EXPECT_EQ(CountCalls("CreateRenderTarget"), 1);
  // The graph's format has alpha, so the pixel is compared with all 32 bits, where the screen
  // tests mask the top byte off.
  EXPECT_EQ(image.ColorData.AlphaWidth, 8);
  std::uint32_t v = 0;
  std::memcpy(&v, static_cast<std::uint8_t*>(image.Pixels) + 1 * image.Pitch + 1 * 4, 4);
  EXPECT_EQ(v, 0x80123456u);
  std::memcpy(&v, image.Pixels, 4);
  EXPECT_EQ(v & 0x00FFFFFFu, 0u);
  Graphics_D3D9_UnlockDrawTarget();
  set.surfaces[0]->Release();
  texture->Release();
}

TEST_F(D3D9OpsTest, LockGivesUpWhenNoPooledSurfaceComesFree) {
  DrawTwoBoxes();
  D3D9Device.useBackBufferLock = 0;
  // A small number of tries makes the lock give up soon when the pool stays full.
  D3D9Lock.poolAttempts = 3;
  // Every entry of the description is held, and nothing gives one back.
  std::vector<int> held;
  for (int i = 0; i < kD3D9PoolSameDescriptionLimit; ++i) {
    // Size and format must be those the lock below asks for, a 4 x 4 rectangle of the screen. The
    // pool's limit counts surfaces of one description, so holding others would not block it.
    held.push_back(Graphics_D3D9_SysMemSurfacePool_Acquire(4, 4, D3DFMT_X8R8G8B8, 0));
    ASSERT_GE(held.back(), 0);
  }
  rec::Clear();
  BASEIMAGE image{};
  EXPECT_EQ(Graphics_D3D9_LockDrawTarget(RECT{0, 0, 4, 4}, &image, nullptr, 0, 1, 0), -1);
  EXPECT_TRUE(Logged("バックバッファロック用システムメモリサーフェスの作成に失敗しました"));
  // -1 means the lock holds no pooled surface.
  EXPECT_EQ(D3D9Lock.poolIndex, -1);
  // The render target made for the copy went again.
  for (int index : held) Graphics_D3D9_TexPoolSurface_EndUse(index, 0);
  // With the surfaces given back the same lock works. Locks do not nest, so this also shows that
  // the failed one did not leave itself marked as open.
  ASSERT_EQ(Graphics_D3D9_LockDrawTarget(RECT{0, 0, 4, 4}, &image, nullptr, 0, 1, 0), 0);
  Graphics_D3D9_UnlockDrawTarget();
}

// Needs no device: the pixel is handed over in an image built from the format's own colour
// description. The result is 0xAARRGGBB with the alpha byte full in each case.
TEST(D3D9FirstPixelTest, FloatChannelsAreClampedAndMissingOnesReadAsFull) {
  struct Case {
    const char* name;
    D3DFORMAT format;
    std::vector<std::uint8_t> bytes;
    std::uint32_t want;
  };
  // Spells 16-bit values out as bytes, low byte first, as they lie in a texture's memory: 0x3800
  // becomes 00 38.
  auto halves = [](std::initializer_list<std::uint16_t> values) {
    std::vector<std::uint8_t> out;
    for (std::uint16_t v : values) {
      out.push_back(static_cast<std::uint8_t>(v));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
  };
  auto floats = [](std::initializer_list<float> values) {
    std::vector<std::uint8_t> out(values.size() * 4);
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
  };
  // Channels are clamped to 0..1, multiplied by 255 and truncated: 0x3400 is 0.25, 63.75 becomes
  // 0x3F. In G32R32F the red value comes first in memory, so 1.0 and -3.0 give FF and 00, and the
  // missing blue reads FF. R5G6B5 bytes 1F F8 make 0xF81F; a full five-bit channel is shifted up
  // to 31 x 8 = 0xF8 and not widened to FF.
  const Case cases[] = {
      // 0.5 x 255 = 127.5, truncated; green and blue missing.
      {"one half-float channel", D3DFMT_R16F, halves({0x3800}), 0xFF7FFFFFu},
      {"above one", D3DFMT_R16F, halves({0x3E00}), 0xFFFFFFFFu},   // 1.5
      {"below zero", D3DFMT_R16F, halves({0xB266}), 0xFF00FFFFu},  // -0.2
      {"four half floats", D3DFMT_A16B16G16R16F, halves({0x3400, 0x3C00, 0x0000, 0x3C00}), 0xFF3FFF00u},
      {"one float", D3DFMT_R32F, floats({0.25f}), 0xFF3FFFFFu},
      {"two floats", D3DFMT_G32R32F, floats({1.0f, -3.0f}), 0xFFFF00FFu},
      {"X8R8G8B8", D3DFMT_X8R8G8B8, {0x33, 0x22, 0x11, 0x00}, 0xFF112233u},
      {"R5G6B5", D3DFMT_R5G6B5, {0x1F, 0xF8}, 0xFFF800F8u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ColorData* color = Graphics_D3D9_FormatColorData(c.format);
    ASSERT_NE(color, nullptr);
    BASEIMAGE image{};
    image.ColorData = *color;
    image.Width = image.Height = 1;
    // A single pixel fills the row, so the pitch is simply the number of bytes in the case.
    image.Pitch = static_cast<int>(c.bytes.size());
    std::vector<std::uint8_t> pixel = c.bytes;
    image.Pixels = pixel.data();
    EXPECT_EQ(Graphics_D3D9_FirstPixelRGB(image), c.want);
  }
}

// The front end's lock through a back end that forwards to this one, as
// DeviceGraphicsBackend does when Direct3D 9 draws.
class LockForwardingBackend : public DeviceGraphicsBackend {
 public:
  // Drops the arguments the Direct3D 9 lock has no use for. The screen is told from a graph by the
  // graph pointer, not by the target number.
  int LockDrawTarget(const RECT& rect, BASEIMAGE* image, int, GraphHandleData* graph, int surface, int, int readOnly,
                     int) override {
    return Graphics_D3D9_LockDrawTarget(rect, image, graph, surface, readOnly, 0);
  }
  int UnlockDrawTarget() override { return Graphics_D3D9_UnlockDrawTarget(); }
};

TEST_F(D3D9OpsTest, GetPixelGivesTheDrawnColourWithFullAlpha) {
  LockForwardingBackend backend;
  Graphics_InstallBackend(&backend);
  GraphicsDrawState.drawTarget = DX_SCREEN_BACK;
  GraphicsDrawState.targetWidth = 640;
  GraphicsDrawState.targetHeight = 480;
  DrawTwoBoxes();
  // The cast is needed because a colour with alpha 0xFF is negative as an int.
  EXPECT_EQ(static_cast<std::uint32_t>(Graphics_D3D9_GetPixel(5, 4)), 0xFFFF0000u);
  EXPECT_EQ(static_cast<std::uint32_t>(Graphics_D3D9_GetPixel(21, 11)), 0xFF00FF00u);
  // Column 7 is the box's open right edge: the black background comes back, with full alpha too.
  EXPECT_EQ(static_cast<std::uint32_t>(Graphics_D3D9_GetPixel(7, 4)), 0xFF000000u);
  EXPECT_EQ(Graphics_D3D9_GetPixel(640, 0), -1);  // outside the target
  // Reading a pixel locks and unlocks by itself; a surface still in use here would mean a lock was
  // left open and would make the next one fail.
  EXPECT_EQ(PoolSurfacesInUse(), 0);
  Graphics_InstallBackend(nullptr);
}

TEST_F(D3D9OpsTest, DrawAreaSetsViewportAndScissorAndTheScissorCuts) {
  // Left, top, right and bottom become position and size: 30 - 10 = 20 wide and 25 - 20 = 5 high.
  ASSERT_EQ(Graphics_D3D9_SetDrawArea(RECT{10, 20, 30, 25}), 0);
  EXPECT_EQ(D3D9StateCache.viewport.X, 10u);
  EXPECT_EQ(D3D9StateCache.viewport.Y, 20u);
  EXPECT_EQ(D3D9StateCache.viewport.Width, 20u);
  EXPECT_EQ(D3D9StateCache.viewport.Height, 5u);
  // A rectangle over the whole screen lands only inside the area.
  GraphicsDrawState.blendMode = 0;
  GraphicsDrawState.dirty = 1;
  D3D9State.drawColor = 0xFFFFFFFFu;
  // The batch is filled by hand here, so the draw state has to be prepared and the untextured kind
  // chosen first, as the shape functions do for themselves.
  Graphics_D3D9_PrepareDraw(0x20);
  D3D9VertexBatch.textureKind = 0;
  ASSERT_EQ(Graphics_D3D9_Batch_PutRect2D(0, 0, 640, 480, 0, 0, 1, 1, 0xFFFFFFFFu), 0);
  ASSERT_EQ(Graphics_D3D9_FlushVertices(0), 0);
  ASSERT_FALSE(rec::GetRecord().draws.empty());
  const rec::RecordedDraw& draw = rec::GetRecord().draws.back();
  EXPECT_EQ(draw.state.renderStates[D3DRS_SCISSORTESTENABLE], 1u);
  EXPECT_EQ(draw.state.scissor.left, 10);
  EXPECT_EQ(draw.state.scissor.top, 20);
  EXPECT_EQ(draw.state.scissor.right, 30);
  EXPECT_EQ(draw.state.scissor.bottom, 25);
  // 20 x 5 pixels are left of the 640 x 480 rectangle.
  EXPECT_EQ(draw.pixelsWritten, 100u);

  // An empty area changes nothing.
  rec::Clear();
  // One area has no width, the other no height. Both are refused before any device call, and the
  // earlier viewport stays in force.
  EXPECT_EQ(Graphics_D3D9_SetDrawArea(RECT{5, 5, 5, 9}), -1);
  EXPECT_EQ(Graphics_D3D9_SetDrawArea(RECT{5, 5, 9, 5}), -1);
  EXPECT_TRUE(rec::GetRecord().calls.empty());
  EXPECT_EQ(D3D9StateCache.viewport.X, 10u);
}

// ---- User shader code ------------------------------------------------------------------------------

// Shader code of 32-bit words: the version word, then a comment whose
// first words are a constant-table header, then the end word.
std::vector<std::uint8_t> ShaderBytes(std::uint32_t commentWords, std::uint32_t constantCount, int descriptions,
                                      bool end = true) {
  // A comment word has 0xFFFE in its low half and its length in words in the high half. The length
  // and the constant count are what the caller claims, apart from the descriptions really written,
  // so that code which contradicts itself can be built.
  std::vector<std::uint32_t> words = {0xFFFE0300u, (commentWords << 16) | 0xFFFEu};
  // Tag, then the header: its size, creator, version, constant count,
  // description offset, flags, target.
  const std::uint32_t header[8] = {0x42415443u, 28, 0, 0xFFFE0300u, constantCount, 28, 0, 0};
  words.insert(words.end(), header, header + 8);
  // Each constant description takes five words, 20 bytes. An honest comment for two of them is
  // therefore 8 + 10 words long.
  for (int i = 0; i < descriptions * 5; ++i) words.push_back(0x11110000u + static_cast<std::uint32_t>(i));
  if (end) words.push_back(0x0000FFFFu);
  std::vector<std::uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

TEST(D3D9ConstantTableTest, TableIsReadOnlyWhenItFitsInsideTheCodeAndItsComment) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> code;
    int size;  // -1: the whole code
    int count, offset;
  };
  // 21 words, 84 bytes. The descriptions begin at byte 40: the version and comment words take 8
  // bytes, the tag 4, and the header's description offset of 28 counts from behind the tag.
  const std::vector<std::uint8_t> good = ShaderBytes(8 + 10, 2, 2);
  const std::vector<std::uint8_t> token = [] {
    const std::vector<DWORD> t = rec::MakeShaderToken(0, 1, 2);
    std::vector<std::uint8_t> b(t.size() * 4);
    std::memcpy(b.data(), t.data(), b.size());
    return b;
  }();
  std::vector<std::uint8_t> noComment = good;
  // Byte 4 is the low byte of the second word. Zeroing it turns 0xFFFE into 0xFF00, which no
  // longer marks a comment, while the table behind it stays whole.
  noComment[4] = 0x00;
  // The cuts fall at byte 26, inside the header that ends at 40, and at byte 70, inside the second
  // description. A comment of 8 + 5 words has room for one description, not two. 0x80000000 x 20
  // wraps to 0 in 32 bits, so the size must be worked out without that wrap. A comment length past
  // the code's end does not by itself refuse a table whose descriptions lie inside the code.
  const Case cases[] = {
      {"two constants", good, -1, 2, 40},
      {"no constants", ShaderBytes(8, 0, 0), -1, 0, 0},
      {"short comment of a stand-in token (count would lie past the code)", token, -1, 0, 0},
      {"second word is no comment", noComment, -1, 0, 0},
      {"four bytes", good, 4, 0, 0},
      {"cut inside the header", good, 26, 0, 0},
      {"cut inside the descriptions", good, 40 + 30, 0, 0},
      {"count past the comment", ShaderBytes(8 + 5, 2, 2), -1, 0, 0},
      {"count in the billions", ShaderBytes(8 + 10, 0x80000000u, 2), -1, 0, 0},
      {"comment longer than the code", ShaderBytes(0x7FFF, 2, 2), -1, 2, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int size = c.size < 0 ? static_cast<int>(c.code.size()) : c.size;
    // The code is copied into a buffer of exactly `size` bytes, so a read
    // past it is caught.
    std::vector<std::uint8_t> exact(c.code.begin(), c.code.begin() + size);
    const D3D9ConstantTableSpan span = Graphics_D3D9_FindConstantTable(exact.data(), size);
    EXPECT_EQ(span.count, c.count);
    EXPECT_EQ(span.offset, c.offset);
  }
  // Null code gives an empty table whatever size is passed with it.
  EXPECT_EQ(Graphics_D3D9_FindConstantTable(nullptr, 100).count, 0);
}

class D3D9UserShaderTest : public D3D9OpsTest {
 protected:
  // A handle record as the front end fills it: its own copy of the code.
  struct Handle {
    // data.code points into copy, so a Handle must stay alive as long as its shader is in use and
    // must not be copied: the copy's data would still point at the first one's bytes.
    ShaderHandleData data{};
    std::vector<std::uint8_t> copy;
    // Kind 0 is a vertex shader, 1 a pixel shader and 2 a geometry shader. A size of -1 takes the
    // whole code; any other value cuts it there, and the vector then ends at the cut.
    Handle(int kind, const std::vector<std::uint8_t>& code, int size = -1) {
      copy.assign(code.begin(), code.begin() + (size < 0 ? static_cast<long>(code.size()) : size));
      data.kind = kind;
      data.code = copy.data();
      data.codeSize = static_cast<int>(copy.size());
    }
    int Create() { return Graphics_D3D9_CreateShader(&data, data.kind, data.code, data.codeSize); }
    const D3D9ShaderRecord& Record() const { return *Graphics_D3D9_ShaderRecordOf(&data); }
  };
};

TEST_F(D3D9UserShaderTest, ShadersKeepTheirConstantTableOnlyWhenItFits) {
  const std::vector<DWORD> t = rec::MakeShaderToken(1, 3, 4);
  std::vector<std::uint8_t> token(t.size() * 4);
  std::memcpy(token.data(), t.data(), token.size());

  Handle pixel(1, token);
  ASSERT_EQ(pixel.Create(), 0);
  EXPECT_NE(pixel.Record().shader, nullptr);
  // A code with no table that fits still makes a shader; it just has no constants to look up by
  // name.
  EXPECT_EQ(pixel.Record().constantCount, 0);
  EXPECT_EQ(pixel.Record().constants, nullptr);

  Handle vertex(0, ShaderBytes(8 + 10, 2, 2));
  ASSERT_EQ(vertex.Create(), 0);
  EXPECT_EQ(vertex.Record().constantCount, 2);
  // The record points into the handle's own code at byte 40 and keeps no second copy of the table.
  EXPECT_EQ(vertex.Record().constants, vertex.copy.data() + 40);

  EXPECT_EQ(Graphics_D3D9_ReleaseShader(&pixel.data), 0);
  EXPECT_EQ(Graphics_D3D9_ReleaseShader(&vertex.data), 0);
  // Release clears the pointer, so the record cannot be used to reach a shader that is gone.
  EXPECT_EQ(pixel.Record().shader, nullptr);
}

TEST_F(D3D9UserShaderTest, CodeWithoutItsEndInsideItsSizeOrOfAnotherKindMakesNothing) {
  // Eleven words, 44 bytes: version, comment word, an eight-word comment and the end word.
  const std::vector<std::uint8_t> code = ShaderBytes(8, 0, 0);
  struct Case {
    const char* name;
    int kind;
    int size;
    const char* log;
  };
  // The sizes -1 and -2 are marks, not lengths: -1 is the whole code, and -2 the whole code with a
  // changed comment length. A Direct3D 9 create call gets a pointer without a size and reads up to
  // the end word, so code whose end lies outside its size has to be stopped beforehand.
  const Case cases[] = {
      {"cut before the end word", 0, static_cast<int>(code.size()) - 4, "頂点シェーダーの作成に失敗しました"},
      {"two bytes", 1, 2, "ピクセルシェーダーの作成に失敗しました"},
      {"a comment running past the end word", 0, -2, "頂点シェーダーの作成に失敗しました"},
      {"geometry shader", 2, -1, "対応していないタイプのシェーダーを作成しようとしました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = code;
    int size = c.size;
    if (size == -2) {
      // The comment claims eight more words, hiding the end word inside it.
      bytes[6] = 8 + 8;
      size = -1;
    }
    rec::Clear();
    Handle h(c.kind, bytes, size);
    EXPECT_EQ(h.Create(), -1);
    EXPECT_EQ(h.Record().shader, nullptr);
    // The refusal comes before the device is asked, so neither create call is recorded.
    EXPECT_EQ(CountCalls("CreateVertexShader") + CountCalls("CreatePixelShader"), 0);
    EXPECT_TRUE(Logged(c.log));
  }
}

// ---- Buffers and shadow maps ----------------------------------------------------------------------

TEST_F(D3D9OpsTest, BufferUploadsStayInsideTheBufferAndReleaseLeavesNothing) {
  IDirect3DVertexBuffer9* vb = nullptr;
  // 64 bytes hold the 16 elements of 4 bytes described in the record below. The test keeps no
  // reference of its own: Buffer_Release ends the one made here.
  ASSERT_EQ(D3D9Dev_CreateVertexBuffer(64, 0, 0, D3DPOOL_SYSTEMMEM, &vb, 0), 0);
  BufferHandleData buffer{};
  buffer.count = 16;
  buffer.elementSize = 4;
  buffer.backendBuffer = vb;
  const std::uint32_t values[3] = {0x11111111u, 0x22222222u, 0x33333333u};
  // Start and count are in elements. 13 + 3 = 16 just fits, 14 + 3 = 17 goes one past the end, and
  // a negative start is refused as well.
  EXPECT_EQ(Graphics_D3D9_VertexBuffer_Upload(&buffer, 13, values, 3), 0);
  EXPECT_EQ(Graphics_D3D9_VertexBuffer_Upload(&buffer, 14, values, 3), -1);
  EXPECT_EQ(Graphics_D3D9_VertexBuffer_Upload(&buffer, -1, values, 1), -1);
  void* mapped = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &mapped, D3DLOCK_READONLY), D3D_OK);
  std::uint32_t read[3];
  std::memcpy(read, static_cast<std::uint8_t*>(mapped) + 13 * 4, sizeof read);
  vb->Unlock();
  EXPECT_EQ(read[0], 0x11111111u);
  EXPECT_EQ(read[2], 0x33333333u);
  EXPECT_EQ(Graphics_D3D9_Buffer_Release(&buffer), 0);
  // The cleared pointer is what makes the second release and the upload after it harmless.
  EXPECT_EQ(buffer.backendBuffer, nullptr);
  // Nothing to upload into or release is no failure.
  EXPECT_EQ(Graphics_D3D9_IndexBuffer_Upload(&buffer, 0, values, 1), 0);
  EXPECT_EQ(Graphics_D3D9_Buffer_Release(&buffer), 0);
}

TEST_F(D3D9OpsTest, ShadowMapWithoutAColourFormatIsRefused) {
  // Shadow maps take their texture format from this entry of the table: unknown, creation fails
  // here; given a drawable format in the next test, it succeeds.
  D3D9FormatTable.color[42] = D3DFMT_UNKNOWN;
  ShadowMapHandleData shadow{};
  shadow.width = 32;
  shadow.height = 16;
  EXPECT_EQ(Graphics_D3D9_CreateShadowMap(&shadow), -1);
  EXPECT_TRUE(Logged("シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした"));
  // Releasing a map that was never made succeeds, so a caller can clean up after a failed creation
  // without checking first.
  EXPECT_EQ(Graphics_D3D9_ReleaseShadowMap(&shadow), 0);
  EXPECT_EQ(shadow.backendObjects, nullptr);
}

TEST_F(D3D9OpsTest, ShadowMapTargetIsDrawnIntoAndReleasedWhole) {
  // The record adapter offers no one-channel formats; any drawable one
  // stands in.
  D3D9FormatTable.color[42] = D3DFMT_A8R8G8B8;
  ShadowMapHandleData shadow{};
  shadow.width = 32;
  shadow.height = 16;
  ASSERT_EQ(Graphics_D3D9_CreateShadowMap(&shadow), 0);
  const D3D9ShadowMapObjects* objects = Graphics_D3D9_ShadowMapObjectsOf(&shadow);
  ASSERT_NE(objects, nullptr);
  EXPECT_NE(objects->texture, nullptr);
  EXPECT_NE(objects->surface, nullptr);
  EXPECT_NE(objects->depthSurface, nullptr);
  // Making it again adds nothing.
  rec::Clear();
  ASSERT_EQ(Graphics_D3D9_CreateShadowMap(&shadow), 0);
  // The prefix covers each kind of create call, so neither the texture nor the depth surface was
  // made a second time.
  EXPECT_EQ(CountCalls("Create"), 0);

  DrawTargetChange change{};
  change.target = 1;
  change.newShadowMap = &shadow;
  ASSERT_EQ(Graphics_D3D9_SetDrawTarget(change), 0);
  EXPECT_EQ(D3D9StateCache.renderTarget[0], objects->surface);
  // The screen is made the target again before the map is released, so that the device is not left
  // drawing into a surface about to go.
  DrawTargetChange back{};
  back.target = DX_SCREEN_BACK;
  ASSERT_EQ(Graphics_D3D9_SetDrawTarget(back), 0);
  EXPECT_EQ(D3D9StateCache.renderTarget[0], D3D9Device.backBuffer);
  EXPECT_EQ(Graphics_D3D9_ReleaseShadowMap(&shadow), 0);
  EXPECT_EQ(shadow.backendObjects, nullptr);
}

TEST_F(D3D9OpsTest, SettingTheDrawTargetEndsTheOpenSceneAndTheNextDrawBeginsOne) {
  // The box opens the scene but may still wait in the batch. The record is cleared after it, so
  // the draw call looked for below has to come from changing the target.
  ASSERT_EQ(Graphics_D3D9_FillBox(1, 1, 4, 4, 0xFFFFFF), 0);
  EXPECT_EQ(D3D9StateCache.inScene, 1);
  rec::Clear();
  DrawTargetChange back{};
  back.target = DX_SCREEN_BACK;
  ASSERT_EQ(Graphics_D3D9_SetDrawTarget(back), 0);
  EXPECT_EQ(D3D9StateCache.inScene, 0);
  // The box was drawn before the scene ended.
  const std::vector<std::string>& calls = rec::GetRecord().calls;
  const auto draw =
      std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("DrawPrimitiveUP", 0) == 0; });
  const auto end = std::find(calls.begin(), calls.end(), std::string("EndScene"));
  ASSERT_NE(draw, calls.end());
  ASSERT_NE(end, calls.end());
  // Both iterators are turned into positions in the list: a draw call recorded after EndScene
  // would lie outside any scene.
  EXPECT_LT(draw - calls.begin(), end - calls.begin());
  ASSERT_EQ(Graphics_D3D9_DrawCircle(10, 10, 3, 0xFFFFFF, 1, 0, 0), 0);
  EXPECT_EQ(D3D9StateCache.inScene, 1);
}

// ---- State operations ------------------------------------------------------------------------------

TEST_F(D3D9OpsTest, AddedColourAndProjectionReachTheShaderConstants) {
  // Each channel is divided by 255: 51 gives 0.2, 102 gives 0.4 and 255 gives 1. In register c22
  // they sit in the last three components, with 0 in the first. The record is a flat list, so
  // component i of register n is at n * 4 + i.
  ASSERT_EQ(Graphics_D3D9_SetColorOffset(51, 102, 255), 0);
  const std::vector<float>& pixel = rec::GetRecord().floatConstants[1];
  ASSERT_GE(pixel.size(), 23u * 4);
  EXPECT_FLOAT_EQ(pixel[22 * 4 + 0], 0.0f);
  EXPECT_FLOAT_EQ(pixel[22 * 4 + 1], 0.2f);
  EXPECT_FLOAT_EQ(pixel[22 * 4 + 2], 0.4f);
  EXPECT_FLOAT_EQ(pixel[22 * 4 + 3], 1.0f);

  // In 2-D the 2-D projection, times the draw area's matrix (identity
  // here); the shaders get it transposed in c2-c5.
  GraphicsDrawState.mode2D = 1;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      // The elements are numbered 1 to 16 row by row, so a swapped row and column shows up. The
      // device keeps the matrix as it is (m[0][1] is 2), while in the shaders' transposed copy the
      // same place, c2's second component, holds 5.
      GraphicsDrawState.projection2DF.m[r][c] = static_cast<float>(r * 4 + c + 1);
      GraphicsDrawState.regionViewportInverseF.m[r][c] = r == c ? 1.0f : 0.0f;
    }
  ASSERT_EQ(Graphics_D3D9_RefreshProjection(), 0);
  D3DMATRIX device{};
  ASSERT_EQ(D3D9DeviceObjects.device->GetTransform(D3DTS_PROJECTION, &device), D3D_OK);
  EXPECT_EQ(device.m[0][1], 2.0f);
  EXPECT_EQ(device.m[3][0], 13.0f);
  const std::vector<float>& vertex = rec::GetRecord().floatConstants[0];
  ASSERT_GE(vertex.size(), 6u * 4);
  EXPECT_EQ(vertex[2 * 4 + 1], 5.0f);  // row 0 of the transpose: column 0
  EXPECT_EQ(vertex[5 * 4 + 0], 4.0f);
  EXPECT_EQ(vertex[5 * 4 + 3], 16.0f);
}

TEST_F(D3D9OpsTest, SeamBodiesHandTheirValuesToTheStateMirror) {
  EXPECT_EQ(Graphics_D3D9_SetTextureAddressing(2, 3, 1), 0);
  EXPECT_EQ(D3D9StateCache.addressU[1], 2);
  EXPECT_EQ(D3D9StateCache.addressV[1], 3);
  // 16 is past the last texture stage, so the call fails.
  EXPECT_EQ(Graphics_D3D9_SetTextureAddressing(2, 3, 16), -1);
  EXPECT_EQ(Graphics_D3D9_SetMaxAnisotropy(4), 0);
  EXPECT_EQ(D3D9StateCache.maxAnisotropyAll, 4);
  EXPECT_EQ(Graphics_D3D9_SetFogEnable(1), 0);
  EXPECT_EQ(D3D9StateCache.fogEnable, 1);
  EXPECT_EQ(Graphics_D3D9_SetFogStartEnd(2.0f, 8.0f), 0);
  EXPECT_EQ(D3D9StateCache.fogEnd, 8.0f);

  LightRecord light{};
  light.type = 3;
  light.diffuse[0] = 0.5f;
  light.direction = Vector3F{0.0f, -1.0f, 0.0f};
  light.attenuation[2] = 0.25f;
  light.phi = 1.5f;
  ASSERT_EQ(Graphics_D3D9_SetLight(2, light), 0);
  const D3DLIGHT9& set = D3D9StateCache.lights[2];
  EXPECT_EQ(set.Type, 3u);
  EXPECT_EQ(set.Diffuse.r, 0.5f);
  EXPECT_EQ(set.Direction.y, -1.0f);
  EXPECT_EQ(set.Attenuation2, 0.25f);
  EXPECT_EQ(set.Phi, 1.5f);
  // A null constant buffer is an error, unlike a vertex buffer record with nothing in it, whose
  // release succeeds.
  EXPECT_EQ(Graphics_D3D9_ReleaseConstantBuffer(nullptr), -1);
}

TEST_F(D3D9OpsTest, BlendGraphBindsItsTextureOrIsCleared) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(D3D9Dev_CreateTexture(16, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr, 0), D3D_OK);
  D3D9TextureSet set{};
  set.texture = texture;
  GraphImageOrig orig{};
  GraphTexturePiece piece{};
  piece.texture = &set;
  orig.desc.deviceImage = 1;
  orig.width = 16;
  orig.height = 8;
  orig.pieceCount = 1;
  orig.pieces = &piece;
  GraphHandleData graph{};
  graph.image = &orig;

  const int ratio[1] = {128};
  ASSERT_EQ(Graphics_D3D9_SetBlendGraph(&graph, 0, ratio), 0);
  EXPECT_EQ(D3D9DrawSetting.blendTexture, texture);
  // The size comes from the graph's image record and is kept as a float.
  EXPECT_EQ(D3D9DrawSetting.blendTextureWidth, 16.0f);
  EXPECT_EQ(D3D9DrawSetting.blendRatio, 128);

  // Any graph number would do: it is there to show that clearing resets the front end's record to
  // -1.
  GraphicsDrawState.blendGraph = 5;
  ASSERT_EQ(Graphics_D3D9_SetBlendGraph(nullptr, 0, nullptr), 0);
  EXPECT_EQ(GraphicsDrawState.blendGraph, -1);
  EXPECT_EQ(D3D9DrawSetting.blendTexture, nullptr);
  EXPECT_EQ(D3D9StateCache.blendSetupPending, 1);
  // A graph without device textures clears it as well.
  orig.desc.deviceImage = 0;
  EXPECT_EQ(Graphics_D3D9_SetBlendGraph(&graph, 0, ratio), 0);
  EXPECT_EQ(D3D9DrawSetting.blendTexture, nullptr);
  // The batch lets go of its texture before the test releases it, so no pointer to the freed
  // texture stays behind.
  Graphics_D3D9_Batch_SetTexture(nullptr);
  texture->Release();
}

TEST_F(D3D9OpsTest, ShaderRenderTargetNeedsADrawableGraphWithASurface) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(
      D3D9Dev_CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr, 0),
      D3D_OK);
  D3D9TextureSet set{};
  set.texture = texture;
  ASSERT_EQ(D3D9Tex_GetSurfaceLevel(texture, 0, &set.surfaces[0], 0), D3D_OK);
  GraphImageOrig orig{};
  GraphTexturePiece piece{};
  piece.texture = &set;
  orig.desc.deviceImage = 1;
  orig.pieceCount = 1;
  orig.pieces = &piece;
  GraphHandleData graph{};
  graph.image = &orig;

  // No graph is a valid choice for a slot, since it means the slot is to be cleared.
  EXPECT_EQ(Graphics_D3D9_CheckShaderRenderTarget(0, nullptr), 0);
  EXPECT_EQ(Graphics_D3D9_CheckShaderRenderTarget(1, &graph), -1);  // not drawable
  orig.desc.drawable = 1;
  EXPECT_EQ(Graphics_D3D9_CheckShaderRenderTarget(1, &graph), 0);
  EXPECT_EQ(Graphics_D3D9_GraphRenderSurface(&graph, 0), set.surfaces[0]);
  // The pointer is cleared along with the reference, because a null surface is how the set says
  // that it has nothing to draw into.
  set.surfaces[0]->Release();
  set.surfaces[0] = nullptr;
  EXPECT_EQ(Graphics_D3D9_CheckShaderRenderTarget(1, &graph), -1);  // no surface

  // Without several render targets no slot can be set.
  GraphicsSystemFlags.maxRenderTargets = 1;
  EXPECT_EQ(Graphics_D3D9_SetShaderRenderTarget(1, 0, 0, 0), -1);
  GraphicsSystemFlags.maxRenderTargets = 4;
  EXPECT_EQ(Graphics_D3D9_SetShaderRenderTarget(8, 0, 0, 0), -1);  // past the last slot
  EXPECT_EQ(Graphics_D3D9_SetShaderRenderTarget(2, 0, 0, 0), 0);  // no graph: the slot is cleared
  EXPECT_EQ(D3D9StateCache.renderTarget[2], nullptr);
  texture->Release();
}

TEST_F(D3D9OpsTest, ReleasingThePoolsDuringALockEndsTheLockFirst) {
  DrawTwoBoxes();
  D3D9Device.useBackBufferLock = 0;
  BASEIMAGE image{};
  ASSERT_EQ(Graphics_D3D9_LockDrawTarget(RECT{0, 0, 8, 8}, &image, nullptr, 0, 1, 0), 0);
  ASSERT_EQ(Graphics_D3D9_ReleaseSysMemPools(), 0);
  // The pool cannot be freed while a lock still has one of its surfaces mapped, so the release
  // closes that lock by itself. A caller's later unlock then finds nothing open and still
  // succeeds.
  EXPECT_EQ(D3D9Lock.poolIndex, -1);
  EXPECT_EQ(PoolSurfacesInUse(), 0);
  EXPECT_EQ(Graphics_D3D9_UnlockDrawTarget(), 0);  // nothing left to unlock
}

TEST_F(D3D9OpsTest, MovieFrameIsStretchedOverTheGraphTexture) {
  IDirect3DSurface9* frame = nullptr;
  ASSERT_EQ(D3D9Dev_CreateOffscreenPlainSurface(8, 4, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &frame, nullptr, 0), D3D_OK);
  ASSERT_EQ(D3D9Dev_ColorFill(frame, nullptr, 0xFF336699u, 0), D3D_OK);
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(
      D3D9Dev_CreateTexture(8, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr, 0),
      D3D_OK);
  D3D9TextureSet set{};
  set.texture = texture;
  GraphImageOrig orig{};
  GraphTexturePiece piece{};
  piece.texture = &set;
  orig.desc.deviceImage = 1;
  orig.pieceCount = 1;
  orig.pieces = &piece;
  GraphHandleData graph{};
  graph.image = &orig;

  ASSERT_EQ(Graphics_D3D9_CopyMovieFrame(frame, &graph), 0);
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(D3D9Tex_GetSurfaceLevel(texture, 0, &level, 0), D3D_OK);
  const std::vector<std::uint32_t> pixels = rec::ReadPixels(level);
  // 8 x 4 pixels; the first and the last together show that the frame reached both ends of the
  // texture.
  ASSERT_EQ(pixels.size(), 32u);
  EXPECT_EQ(pixels[0], 0xFF336699u);
  EXPECT_EQ(pixels[31], 0xFF336699u);
  // Nothing to copy is no failure.
  EXPECT_EQ(Graphics_D3D9_CopyMovieFrame(nullptr, &graph), 0);
  level->Release();
  texture->Release();
  frame->Release();
}

TEST_F(D3D9OpsTest, FlipShowsTheFrameUnlessAnInactiveWindowHoldsItsPicture) {
  const std::uint64_t before = rec::GetRecord().presents;
  // An inactive window with a picture set keeps showing that picture. The flip answers success
  // without presenting, so the program's loop goes on as usual.
  WindowState.active = 0;
  WindowState.inactiveImageGraph = 7;
  EXPECT_EQ(Graphics_D3D9_ScreenFlip(), 0);
  EXPECT_EQ(rec::GetRecord().presents, before);
  // The window layer's redraw of that picture is shown.
  WindowState.inactiveImageRepaint = 1;
  EXPECT_EQ(Graphics_D3D9_ScreenFlip(), 0);
  EXPECT_EQ(rec::GetRecord().presents, before + 1);
  WindowState.inactiveImageRepaint = 0;
  WindowState.inactiveImageGraph = 0;

  WindowState.active = 1;
  EXPECT_EQ(Graphics_D3D9_ScreenFlip(), 0);
  EXPECT_EQ(rec::GetRecord().presents, before + 2);
  // In a window the screen is drawn into the sub back buffer from then on,
  // and the next flip shows it.
  ASSERT_NE(D3D9Present.subSurface, nullptr);
  EXPECT_EQ(D3D9StateCache.renderTarget[0], D3D9Present.subSurface);
  DrawTwoBoxes();
  EXPECT_EQ(Graphics_D3D9_ScreenFlip(), 0);
  EXPECT_EQ(rec::GetRecord().presents, before + 3);
  // The boxes went into the sub back buffer, so finding them in the real back buffer shows that
  // the flip copied them over. Index 4 * 640 + 5 is pixel (5, 4), in the red box; (21, 11) is in
  // the green one.
  const std::vector<std::uint32_t> shown = rec::ReadPixels(D3D9Device.backBuffer);
  EXPECT_EQ(shown[4 * 640 + 5] & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(shown[11 * 640 + 21] & 0xFFFFFFu, 0x00FF00u);
}

// What follows from the kind of draw target (its depth buffer, whether it
// keeps its own alpha), with graph handles whose images are made here.
class D3D9TargetChoiceTest : public D3D9OpsTest {
 protected:
  // The image, piece and texture set of one graph, linked to each other by address. They are
  // members of the fixture's array, so the addresses hold until TearDown has detached the handles.
  struct DepthGraph {
    GraphImageOrig orig{};
    GraphTexturePiece piece{};
    D3D9TextureSet set{};
    int handle = -1;
  };
  DepthGraph graphs_[3];
  // Holds the references of the depth surfaces made in Graph(); TearDown gives them back.
  std::vector<IDirect3DSurface9*> surfaces_;

  void SetUp() override {
    D3D9OpsTest::SetUp();
    // Graph handles need the handle table, which is started afresh here: both resets first, then
    // the loader with this thread's id, then the handle types, without which Handle_Add has no
    // graph type to use.
    ASyncLoad_ResetForTests();
    Handle_ResetForTests();
    ASyncLoad_Initialize(Thread_GetCurrentId());
    ASSERT_EQ(Graphics_RegisterHandleTypes(), 0);
  }
  void TearDown() override {
    // Binds the screen's depth surface again, so the device drops its hold on a test's surface
    // before that is released.
    D3D9Dev_SetDepthStencilSurface(D3D9Device.depthSurface);
    for (DepthGraph& g : graphs_) {
      if (g.handle < 0) continue;
      // The image record belongs to the fixture, so it is taken off the handle first; deleting the
      // handle must not try to free it.
      GetGraphHandleData(g.handle, 1)->image = nullptr;
      Handle_Delete(g.handle);
    }
    for (IDirect3DSurface9* surface : surfaces_) surface->Release();
    Handle_ResetForTests();
    ASyncLoad_ResetForTests();
    // -2 stands for no user depth graph, as in the cases below.
    GraphicsScreenSettings.depthGraph = -2;
    D3D9OpsTest::TearDown();
  }

  // A graph of the size, with its own depth surface or none.
  int Graph(int index, int width, int height, bool ownDepth) {
    // The size is kept twice, in the image record and in the handle's data, and tests that change
    // it later must change both.
    DepthGraph& g = graphs_[index];
    g.piece.texture = &g.set;
    g.orig.desc.deviceImage = 1;
    g.orig.desc.drawable = 1;
    g.orig.pieceCount = 1;
    g.orig.pieces = &g.piece;
    g.orig.width = width;
    g.orig.height = height;
    if (ownDepth) {
      EXPECT_EQ(D3D9Dev_CreateDepthStencilSurface(width, height, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                  &g.set.depthStencil, nullptr, 0),
                D3D_OK);
      surfaces_.push_back(g.set.depthStencil);
    }
    g.handle = Handle_Add(HandleType_Graph, 0, -1);
    GraphHandleData* data = GetGraphHandleData(g.handle, 1);
    data->image = &g.orig;
    data->width = width;
    data->height = height;
    return g.handle;
  }
  static IDirect3DSurface9* BoundDepth() {
    IDirect3DSurface9* surface = nullptr;
    D3D9Dev_GetDepthStencilSurface(&surface);
    // The device adds a reference when it hands the surface out. It is given back at once, since
    // the pointer is only compared; the device's own binding keeps the surface alive.
    if (surface != nullptr) surface->Release();
    return surface;
  }
};

TEST_F(D3D9TargetChoiceTest, LargeEnoughUserDepthOrOwnDepthOrTheDefault) {
  // Sets the size recorded for the screen's depth surface, which the choice compares with a
  // graph's size. The values set the limits for the cases; the surface itself is not made again.
  D3D9TextureState.depthWidth = 1024;
  D3D9TextureState.depthHeight = 512;
  GraphicsDrawState.targetWidth = 640;
  GraphicsDrawState.targetHeight = 480;
  IDirect3DSurface9* screenDepth = D3D9Device.depthSurface;
  ASSERT_NE(screenDepth, nullptr);

  const int own = Graph(0, 64, 64, true);
  const int bare = Graph(1, 2048, 32, false);
  const int user = Graph(2, 800, 600, true);
  IDirect3DSurface9* ownDepth = graphs_[0].set.depthStencil;
  IDirect3DSurface9* userDepth = graphs_[2].set.depthStencil;
  struct Case {
    const char* name;
    int target;
    int userGraph;
    IDirect3DSurface9* want;
  };
  // A user depth graph wins when it covers the target: 800 x 600 covers both the 640 x 480 screen
  // and the 64 x 64 graph, even though that has its own. The bare graph is 2048 wide, more than
  // the user graph's 800 and the screen depth's 1024, so it gets no depth surface at all.
  const Case cases[] = {
      {"screen without a user depth graph", DX_SCREEN_BACK, -2, screenDepth},
      {"screen with a larger user depth graph", DX_SCREEN_BACK, user, userDepth},
      {"graph with its own depth", own, -2, ownDepth},
      {"graph with a larger user depth graph", own, user, userDepth},
      {"graph wider than the user depth graph, without its own", bare, user, nullptr},
      {"graph wider than the screen's depth, without its own", bare, -2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphicsDrawState.drawTarget = c.target;
    GraphicsScreenSettings.depthGraph = c.userGraph;
    ASSERT_EQ(Graphics_D3D9_RefreshDepthStencil(), 0);
    EXPECT_EQ(BoundDepth(), c.want);
  }
  // A user depth graph smaller than the screen is not taken.
  graphs_[2].orig.width = 320;
  GetGraphHandleData(user, 1)->width = 320;
  GraphicsDrawState.drawTarget = DX_SCREEN_BACK;
  GraphicsScreenSettings.depthGraph = user;
  ASSERT_EQ(Graphics_D3D9_RefreshDepthStencil(), 0);
  EXPECT_EQ(BoundDepth(), screenDepth);
  // A graph within the screen's depth size without its own takes it.
  graphs_[1].orig.width = 512;
  GetGraphHandleData(bare, 1)->width = 512;
  GraphicsDrawState.drawTarget = bare;
  GraphicsScreenSettings.depthGraph = -2;
  ASSERT_EQ(Graphics_D3D9_RefreshDepthStencil(), 0);
  EXPECT_EQ(BoundDepth(), screenDepth);
}

TEST_F(D3D9TargetChoiceTest, AlphaTargetModeIsOnForAnAlphaGraphDrawnIntoAlone) {
  const int graph = Graph(0, 16, 16, false);
  graphs_[0].orig.desc.alphaChannel = 1;
  struct Case {
    const char* name;
    int target;
    int slot1;
    int alpha;
    std::int32_t want;
  };
  // The order matters: the first case turns the mode on and the second turns it off, so the last
  // two find it off already and must not ask for the blending again.
  const Case cases[] = {
      {"alpha graph", graph, 0, 1, 1},
      {"the back screen", DX_SCREEN_BACK, 0, 1, 0},
      {"alpha graph with a second render target", graph, graph, 1, 0},
      {"graph without alpha", graph, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphicsDrawState.drawTarget = c.target;
    GraphicsDrawState.renderTarget[1] = c.slot1;
    graphs_[0].orig.desc.alphaChannel = static_cast<std::uint8_t>(c.alpha);
    // Cleared before each case, so that a request left by the one before is not taken for a new
    // one.
    D3D9StateCache.blendSetupPending = 0;
    const std::int32_t before = D3D9AlphaTargetMode;
    ASSERT_EQ(Graphics_D3D9_RefreshAlphaTargetMode(), 0);
    EXPECT_EQ(D3D9AlphaTargetMode, c.want);
    // Only a change asks for the blending to be set up again.
    EXPECT_EQ(D3D9StateCache.blendSetupPending, before != c.want ? 1 : 0);
  }
  GraphicsDrawState.renderTarget[1] = 0;
}

TEST_F(D3D9TargetChoiceTest, ShadowMapSlotsFillTheirShaderConstants) {
  const int shadow = Graphics_CreateShadowMapHandle(64, 64);
  ASSERT_GT(shadow, 0);
  ShadowMapHandleData* data = GetShadowMapHandleData(shadow);
  data->adjustDepth = 0.25;
  data->secondBias = 0.5;
  // Numbered 1 to 16 row by row, so that the transposed copy in the vertex constants can be told
  // from the plain one.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) data->lightViewProjection.m[r][c] = r * 4 + c + 1;
  // A used slot between two empty ones shows that each lands in its own registers and that an
  // empty slot is still filled in.
  GraphicsDrawState.shadowMapSlots[0] = 0;
  GraphicsDrawState.shadowMapSlots[1] = shadow;
  GraphicsDrawState.shadowMapSlots[2] = 0;
  ASSERT_EQ(Graphics_D3D9_StateCache_SetSpecular(0), 0);
  // A slot change brings both blocks up to date.
  ASSERT_EQ(Graphics_D3D9_AfterShadowMapSlotChange(1, shadow), 0);

  const std::vector<float>& pixel = rec::GetRecord().floatConstants[1];
  ASSERT_GE(pixel.size(), 22u * 4);
  const float* p = pixel.data() + 18 * 4;  // five floats per slot from c18, then the specular switch
  // An empty slot gives 1, 0, 1, 1, 1; slot 1 begins with its adjustDepth 0.25 and secondBias 0.5.
  // Three slots of five floats leave the sixteenth for the specular switch, which is the last
  // component of c21.
  EXPECT_EQ(std::vector<float>(p, p + 16), (std::vector<float>{1, 0, 1, 1, 1, 0.25f, 0.5f, 1, 1, 1, 1, 0, 1, 1, 1, 0}));
  // The switch follows specular lighting on and off.
  ASSERT_EQ(Graphics_D3D9_StateCache_SetSpecular(1), 0);
  EXPECT_EQ(rec::GetRecord().floatConstants[1][21 * 4 + 3], 1.0f);
  ASSERT_EQ(Graphics_D3D9_StateCache_SetSpecular(0), 0);
  EXPECT_EQ(rec::GetRecord().floatConstants[1][21 * 4 + 3], 0.0f);

  const std::vector<float>& vertex = rec::GetRecord().floatConstants[0];
  // Three slots of four registers each from c44 end at c55, so 56 registers must have been
  // written.
  ASSERT_GE(vertex.size(), 56u * 4);
  // An empty slot puts every point behind the map: rows (0, 0, 0, -1).
  EXPECT_EQ(std::vector<float>(vertex.data() + 44 * 4, vertex.data() + 45 * 4), (std::vector<float>{0, 0, 0, -1}));
  // Slot 1 from c48, transposed: register 48 holds the first column.
  EXPECT_EQ(std::vector<float>(vertex.data() + 48 * 4, vertex.data() + 49 * 4), (std::vector<float>{1, 5, 9, 13}));
  EXPECT_EQ(std::vector<float>(vertex.data() + 51 * 4, vertex.data() + 52 * 4), (std::vector<float>{4, 8, 12, 16}));
  Handle_Delete(shadow);
}

}  // namespace
}  // namespace d3d9opstest
