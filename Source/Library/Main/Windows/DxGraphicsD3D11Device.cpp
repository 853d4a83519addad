// The Direct3D 11 back end's start and end.
//
// Nothing here is retried: a step that fails releases everything made so
// far and the start-up gives -1, so the front end can go on to Direct3D 9.
// The adapter list is built once per run because listing outputs is slow on
// some systems and a screen-mode change starts the back end again.
#include "DxGraphicsD3D11Device.h"

#include <algorithm>
#include <cstring>

#include "../DxGraphics.h"
#include "../DxGraphicsBackend.h"
#include "../DxHandle.h"
#include "../DxMovie.h"
#include "../DxGraphicsSystem.h"
#include "../DxLog.h"
#include "DxDisplayWin.h"
#include "DxGraphicsD3D11.h"
#include "DxGraphicsD3D11Calls.h"
#include "DxGraphicsD3D11Draw.h"
#include "DxGraphicsD3D11Screen.h"
#include "DxGraphicsD3D11ShaderBank.h"
#include "DxGraphicsD3D11StateCache.h"
#include "DxGraphicsD3D11SwapChain.h"
#include "DxGraphicsD3D11Texture.h"
#include "DxGraphicsFormatTables.h"
#include "DxWindow.h"
#include "standin/module.h"

namespace GameLib {

using namespace standin;

namespace {

// Tells Direct3D that the device is called from one thread at a time, so the runtime leaves out
// its own locking. Any code that would create resources from a second thread has to drop this flag
// first.
constexpr UINT kCreateDeviceSingleThreaded = 0x1;
constexpr UINT kSupportTexture = D3D11_FORMAT_SUPPORT_TEXTURE2D;
// Both bits are required together: a format that can be sampled but not rendered to does not
// qualify for a drawable row.
constexpr UINT kSupportDrawable = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET;

void Log(const char16_t* text) { AddLogTextUTF16(text); }
// Ends a line that an earlier Log call left open: the step's text is written first without a
// newline, then the step runs, then this adds the outcome. If a step hangs or crashes, the log
// therefore still shows its name.
void LogResult(bool ok) { AddLogTextUTF16(ok ? u"成功\n" : u"失敗\n"); }

// Takes the pointer by reference and clears it, so releasing twice, or releasing something that
// was never made, does nothing. The tear-down functions below rely on this when they run over a
// start that was only partly done.
template <class T>
void Release(T*& object) {
  if (object != nullptr) D3DObject_Release(object);
  object = nullptr;
}

// The context calls of the release step; no other code asks for them.
void D3D11Ctx_ClearStateAndFlush(ID3D11DeviceContext* context) {
  // ClearState drops the references the context holds on bound views, buffers and shaders.
  // Direct3D 11 may put off destroying objects until the context is flushed, so the Flush comes
  // after it and before the context itself is released.
  context->ClearState();
  context->Flush();
}

// ---- Steps whose modules are built elsewhere ------------------------------------------
// Each does the least until its module exists; the lead wires the real one.

int D3D11Start_ShaderSetup() { return Graphics_D3D11_Shader_Setup(); }
// The input layouts of the common vertex types.
int D3D11Start_InputLayouts() { return Graphics_D3D11_InputLayout_Batch_Create(); }
// The maximum-luminance volume texture.
int D3D11Start_MaxLuminanceVolume() { return Graphics_D3D11_MaxLuminanceVolume_Create(); }
// The simple-copy states.
int D3D11Start_SimpleCopySetup() { return Graphics_D3D11_SimpleCopy_Setup(); }
// The draw-target depth buffer.
int D3D11Start_DepthBuffer() { return Graphics_D3D11_DepthBuffer_Create(); }
// The sub back buffer.
int D3D11Start_SubBackBufferSetup() { return Graphics_D3D11_SubBackBuffer_Setup(); }
// Releases the sub back buffer and says whether there was one.
int D3D11Start_ReleaseSubBackBuffer() { return Graphics_D3D11_SubBackBuffer_Terminate(); }
// Clears every draw target.
int D3D11Start_ClearDrawTargets() { return Graphics_D3D11_ClearDrawTargets(); }

// Shared edges count as inside: a window of (0,0)-(1920,1080) is contained in an output with the
// same rectangle, while the same window moved one pixel to the left is not.
bool Contains(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// Widening to 64 bits before subtracting keeps both the sides and their product from overflowing:
// 65536 by 65536 already exceeds 32 bits. Example: (0,0)-(100,100) against (50,50)-(200,200) gives
// w = 50 and h = 50, so 2500.
std::int64_t OverlapArea(const RECT& a, const RECT& b) {
  const std::int64_t w = std::int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
  const std::int64_t h = std::int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
  // Both sides are tested before multiplying, because rectangles apart in both directions give two
  // negative sides whose product would look like a real area: -10 times -10 is 100.
  return w > 0 && h > 0 ? w * h : 0;
}

// The window has to fit in a single output. One that spans two outputs of the same adapter is not
// contained in either, and is left to the overlap measure in DXGI_ChooseAdapterForRect.
bool AnyOutputContains(const DXGIAdapterEntry& adapter, const RECT& window) {
  for (int o = 0; o < adapter.outputCount; ++o) {
    if (Contains(adapter.outputs[o].DesktopCoordinates, window)) return true;
  }
  return false;
}

// The index follows the order of whichever call is used, and the two orders can differ: one is by
// GPU performance, the other is DXGI's plain order. The adapter list and the device creation both
// go through here, so that an index chosen from the list names the same adapter when the device is
// made. On success the caller owns one reference.
HRESULT GetAdapter(UINT index, IDXGIAdapter** adapter) {
  *adapter = nullptr;
  if (DXGI_HasFactory6() != 0) {
    return DXGIFac6_EnumAdapterByGpuPreference(index, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, IID_IDXGIAdapter,
                                               reinterpret_cast<void**>(adapter));
  }
  return DXGIFac_EnumAdapters(index, adapter);
}

// Each of the numbered interfaces came from QueryInterface and holds a reference of its own, so
// all five pointers are released even though they stand for one adapter.
void ReleaseAdapters() {
  Release(DXGIObjects.adapter4);
  Release(DXGIObjects.adapter3);
  Release(DXGIObjects.adapter2);
  Release(DXGIObjects.adapter1);
  Release(DXGIObjects.adapter);
}

// A failed device creation leaves nothing behind.
int FailDeviceCreation() {
  // Closes the open log line of the step that failed. The factory and the loaded DLLs are left
  // alone here; only what D3D11_CreateDeviceAndContext itself acquired is given back.
  Log(u"失敗\n");
  if (D3D11Device.context != nullptr) {
    D3DObject_Release(D3D11Device.context);
    D3D11Device.context = nullptr;
  }
  Release(D3D11Device.device);
  ReleaseAdapters();
  Release(DXGIObjects.dxgiDevice1);
  return -1;
}

// ---- Format probing -------------------------------------------------------------------

struct FormatRow {
  // The slot of D3D11FormatTable.color that the row fills. Other rows and the code after the
  // probing refer to slots by this number, not by the position in the array.
  int index;
  UINT need;
  // In order of preference, read until the first unknown entry or the fourth one. A format placed
  // after an unknown entry would never be tried.
  DXGI_FORMAT candidates[4];
  // The fallback is copied from the table as it stands at that moment, so the row it names has to
  // be probed earlier. Row 7 can fall back to row 6 because row 6 comes before it.
  int fallbackRow;  // -1 none
  const char16_t* label;
  const char16_t* missing;  // null: "使用できる" + label + "がありませんでした"
};

// Fills the unused candidate places and at the same time ends the scan in FirstSupported.
constexpr DXGI_FORMAT N = DXGI_FORMAT_UNKNOWN;

// The rows logged in this order; rows 0-5, 13, 15 and 19-23, 49 and 50 are
// set without a line of their own.
const FormatRow kLoggedRows[] = {
    {6, kSupportTexture, {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B5G5R5A1_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, N}, -1,
     u"16bit カラーフォーマット", nullptr},
    {7, kSupportTexture, {DXGI_FORMAT_B8G8R8X8_UNORM, N, N, N}, 6, u"32bit カラーフォーマット", nullptr},
    {8, kSupportTexture, {DXGI_FORMAT_B4G4R4A4_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, N, N}, -1,
     u"アルファ付き 16bit カラーフォーマット", nullptr},
    {9, kSupportTexture, {DXGI_FORMAT_R8G8B8A8_UNORM, N, N, N}, -1, u"アルファ付き 32bit カラーフォーマット", nullptr},
    {10, kSupportTexture, {DXGI_FORMAT_B5G5R5A1_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, N, N}, -1,
     u"アルファテスト用 16bit カラーフォーマット", nullptr},
    {11, kSupportTexture, {DXGI_FORMAT_R8G8B8A8_UNORM, N, N, N}, -1, u"アルファテスト用 32bit カラーフォーマット",
     nullptr},
};

// Rows 24 to 34 are for textures that are only sampled; rows 35 to 48 must also be usable as
// render targets. Where the exact layout is not offered, the later candidates have more channels
// or another channel width: row 27 tries R8, then R8G8, then R8G8B8A8. A texture can therefore
// hold more channels than its row was asked for, and code that fills it has to look at the format
// actually chosen.
const FormatRow kChannelRows[] = {
    {24, kSupportTexture, {DXGI_FORMAT_R16G16B16A16_UNORM, N, N, N}, -1, u"ABGR 整数 16 ビット型カラーフォーマット",
     u"使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした"},
    {25, kSupportTexture, {DXGI_FORMAT_R16G16B16A16_FLOAT, N, N, N}, -1,
     u"ABGR 浮動小数点 16 ビット型カラーフォーマット", nullptr},
    {26, kSupportTexture, {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, N, N}, -1,
     u"ABGR 浮動小数点 32 ビット型カラーフォーマット", nullptr},
    {27, kSupportTexture, {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, N}, -1,
     u"１チャンネル整数 8 ビット型カラーフォーマット", nullptr},
    {28, kSupportTexture, {DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM, N}, -1,
     u"１チャンネル整数 16 ビット型カラーフォーマット", nullptr},
    {29,
     kSupportTexture,
     {DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT},
     -1,
     u"１チャンネル浮動小数点 16 ビット型カラーフォーマット",
     nullptr},
    {30,
     kSupportTexture,
     {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
     -1,
     u"１チャンネル浮動小数点 32 ビット型カラーフォーマット",
     nullptr},
    {31, kSupportTexture, {DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, N, N}, -1,
     u"２チャンネル整数 8 ビット型カラーフォーマット", nullptr},
    {32, kSupportTexture, {DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM, N, N}, -1,
     u"２チャンネル整数 16 ビット型カラーフォーマット", nullptr},
    {33, kSupportTexture, {DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, N},
     -1, u"２チャンネル浮動小数点 16 ビット型カラーフォーマット", nullptr},
    {34, kSupportTexture, {DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, N},
     -1, u"２チャンネル浮動小数点 32 ビット型カラーフォーマット", nullptr},
    {35, kSupportDrawable, {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, N}, -1,
     u"描画用 16bit カラーフォーマット", u"使用できる 16bit 描画可能カラーフォーマットが見つかりませんでした"},
    {36, kSupportDrawable, {DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, N, N}, -1,
     u"描画用 32bit カラーフォーマット", u"使用できる 32bit 描画可能カラーフォーマットが見つかりませんでした"},
    {37, kSupportDrawable, {DXGI_FORMAT_R8G8B8A8_UNORM, N, N, N}, -1, u"描画用アルファ付き 32bit カラーフォーマット",
     u"使用できるアルファ付き 32bit 描画可能カラーフォーマットが見つかりませんでした"},
    {38, kSupportDrawable, {DXGI_FORMAT_R16G16B16A16_UNORM, N, N, N}, -1,
     u"描画用 ABGR 整数 16 ビット型カラーフォーマット", nullptr},
    {39, kSupportDrawable, {DXGI_FORMAT_R16G16B16A16_FLOAT, N, N, N}, -1,
     u"描画用 ABGR 浮動小数点 16 ビット型カラーフォーマット", nullptr},
    {40, kSupportDrawable, {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, N, N}, -1,
     u"描画用 ABGR 浮動小数点 32 ビット型カラーフォーマット", nullptr},
    {41, kSupportDrawable, {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, N}, -1,
     u"描画用１チャンネル整数 8 ビット型カラーフォーマット", nullptr},
    {42, kSupportDrawable, {DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM, N}, -1,
     u"描画用１チャンネル整数 16 ビット型カラーフォーマット", nullptr},
    {43,
     kSupportDrawable,
     {DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT},
     -1,
     u"描画用１チャンネル浮動小数点 16 ビット型カラーフォーマット",
     nullptr},
    {44,
     kSupportDrawable,
     {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
     -1,
     u"描画用１チャンネル浮動小数点 32 ビット型カラーフォーマット",
     nullptr},
    {45, kSupportDrawable, {DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, N, N}, -1,
     u"描画用２チャンネル整数 8 ビット型カラーフォーマット", nullptr},
    {46, kSupportDrawable, {DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM, N, N}, -1,
     u"描画用２チャンネル整数 16 ビット型カラーフォーマット", nullptr},
    {47, kSupportDrawable,
     {DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, N}, -1,
     u"描画用２チャンネル浮動小数点 16 ビット型カラーフォーマット", nullptr},
    {48, kSupportDrawable,
     {DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, N}, -1,
     u"描画用２チャンネル浮動小数点 32 ビット型カラーフォーマット", nullptr},
};

// Every bit of need has to be present, not just one of them. With kSupportDrawable, a format
// reporting TEXTURE2D without RENDER_TARGET gives a masked value that differs from need and is
// refused. A failing query counts as not supported.
bool Supports(DXGI_FORMAT format, UINT need) {
  UINT support = 0;
  return D3D11Dev_CheckFormatSupport(format, &support) == S_OK && (support & need) == need;
}

// The first match wins, so the order of the candidates decides. For row 6 on a device without
// B5G6R5 but with B5G5R5A1, the second entry is returned and R8G8B8A8 is never asked about.
DXGI_FORMAT FirstSupported(const DXGI_FORMAT* candidates, int count, UINT need) {
  for (int i = 0; i < count && candidates[i] != DXGI_FORMAT_UNKNOWN; ++i) {
    if (Supports(candidates[i], need)) return candidates[i];
  }
  return DXGI_FORMAT_UNKNOWN;
}

// The name comes from Graphics_D3D11_FormatName, which gives null for a format it does not list. A
// format newly added to the candidate rows needs a case there too.
void LogFound(const char16_t* label, DXGI_FORMAT format) {
  AddLogFormatUTF16(u"%sは %s です", label, Graphics_D3D11_FormatName(format));
}

// The slot is written even when nothing was found, so an unknown format in the table means the
// kind is unavailable. For row 7, a device without B8G8R8X8 takes what row 6 settled on, and the
// log names that format; the missing line appears only if row 6 came out unknown as well.
void ProbeRow(const FormatRow& row) {
  DXGI_FORMAT chosen = FirstSupported(row.candidates, 4, row.need);
  if (chosen == DXGI_FORMAT_UNKNOWN && row.fallbackRow >= 0) chosen = D3D11FormatTable.color[row.fallbackRow];
  D3D11FormatTable.color[row.index] = chosen;
  if (chosen != DXGI_FORMAT_UNKNOWN) {
    LogFound(row.label, chosen);
  } else if (row.missing != nullptr) {
    AddLogFormatUTF16(u"%s", row.missing);
  } else {
    AddLogFormatUTF16(u"使用できる%sがありませんでした", row.label);
  }
}

// A block-compressed row: its own format when offered, else the fallback
// row's; the line names only the block format.
void ProbeBlockRow(int index, DXGI_FORMAT format, int fallbackRow, const char16_t* line) {
  const bool ok = Supports(format, kSupportTexture);
  // The fallback slot must already be filled, which is why Graphics_D3D11_ProbeFormats runs the
  // block rows after rows 6 to 11. Images of that kind are then kept in an uncompressed format.
  D3D11FormatTable.color[index] = ok ? format : D3D11FormatTable.color[fallbackRow];
  if (ok) {
    char16_t argument[64] = u" ";
    const char16_t* name = Graphics_D3D11_FormatName(format);
    std::size_t n = 1;
    // The name stops at index 56, which leaves room in the 64 characters: the three characters of
    // the tail end at index 58 at the latest and the terminating zero goes to index 59. The
    // formats passed here must all have a name, since the loop reads through the pointer.
    for (; *name != 0 && n < 56; ++name) argument[n++] = *name;
    for (const char16_t* tail = u" です"; *tail != 0; ++tail) argument[n++] = *tail;
    argument[n] = 0;
    AddLogFormatUTF16(line, argument);
  } else {
    AddLogFormatUTF16(line, u"使えません");
  }
}

// ---- Colour descriptions -----------------------------------------------------------

struct ColorDataOfFormat {
  // A row describes its format in one of two ways. Packed formats give a total bit count and one
  // mask per colour, with the channel fields zero; formats with one or more equal channels give
  // the channel count, width and float flag, with the bit count and masks zero.
  DXGI_FORMAT format;
  int colorBits;
  std::uint32_t red, green, blue, alpha;
  int channels, channelBits, floatFlag;
};

// The masks apply to the pixel read as a little-endian integer. B5G6R5 has red in the top five
// bits (0xF800), green in the middle six (0x07E0) and blue in the low five (0x001F); R8G8B8A8 has
// red in its first byte in memory, hence 0x000000FF. An alpha mask of zero, as for B8G8R8X8, means
// the fourth byte carries no alpha.
const ColorDataOfFormat kColorDataRows[] = {
    {DXGI_FORMAT_B5G6R5_UNORM, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},
    {DXGI_FORMAT_B5G5R5A1_UNORM, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0},
    {DXGI_FORMAT_B4G4R4A4_UNORM, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0},
    {DXGI_FORMAT_R8G8B8A8_UNORM, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, 0, 0, 0},
    {DXGI_FORMAT_B8G8R8X8_UNORM, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0, 0, 0},
    {DXGI_FORMAT_B8G8R8A8_UNORM, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0, 0, 0},
    {DXGI_FORMAT_R16G16B16A16_UNORM, 0, 0, 0, 0, 0, 4, 16, 0},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, 0, 0, 0, 0, 0, 4, 16, 1},
    {DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, 0, 0, 0, 4, 32, 1},
    {DXGI_FORMAT_R8_UNORM, 0, 0, 0, 0, 0, 1, 8, 0},
    {DXGI_FORMAT_R16_UNORM, 0, 0, 0, 0, 0, 1, 16, 0},
    {DXGI_FORMAT_R16_FLOAT, 0, 0, 0, 0, 0, 1, 16, 1},
    {DXGI_FORMAT_R32_FLOAT, 0, 0, 0, 0, 0, 1, 32, 1},
    {DXGI_FORMAT_R8G8_UNORM, 0, 0, 0, 0, 0, 2, 8, 0},
    {DXGI_FORMAT_R16G16_UNORM, 0, 0, 0, 0, 0, 2, 16, 0},
    {DXGI_FORMAT_R16G16_FLOAT, 0, 0, 0, 0, 0, 2, 16, 1},
    {DXGI_FORMAT_R32G32_FLOAT, 0, 0, 0, 0, 0, 2, 32, 1},
};
constexpr int kColorDataRowCount = static_cast<int>(std::size(kColorDataRows));

struct ColorDataTable {
  bool made = false;
  // Runs parallel to kColorDataRows: entry i is the expanded form of row i, and the lookup finds
  // the row and returns the entry with the same index.
  ColorData entries[kColorDataRowCount]{};
};
ColorDataTable g_colorData;

// The rows are constant, so the work is done once and the entries stay the same for the rest of
// the run, also across device rebuilds. Both the device set-up and the lookup call this, so the
// lookup works even before a device has been made.
void MakeColorDataTable() {
  if (g_colorData.made) return;
  for (int i = 0; i < kColorDataRowCount; ++i) {
    const ColorDataOfFormat& r = kColorDataRows[i];
    ColorData_SetFromMasks(&g_colorData.entries[i], r.colorBits, r.red, r.green, r.blue, r.alpha, r.channels,
                           r.channelBits, r.floatFlag);
  }
  g_colorData.made = true;
}

}  // namespace

// ---- Modules -------------------------------------------------------------------------

int D3D11_LoadLibrary() {
  // A module that is already loaded counts as success without another LoadLibraryW. The system
  // counts each load, so a second one would need a second FreeLibrary, while D3D11_FreeLibrary
  // makes just one.
  if (D3D11Device.module != nullptr) return 0;
  Log(u"d3d11.dll の読み込み.... ");
  D3D11Device.module = LoadLibraryW(u"d3d11.dll");
  LogResult(D3D11Device.module != nullptr);
  return D3D11Device.module != nullptr ? 0 : -1;
}

// Objects created through the DLL run code inside it, so the device and context have to be
// released before this is called. D3D11_ReleaseDevice does not unload the module itself.
int D3D11_FreeLibrary() {
  if (D3D11Device.module == nullptr) return 0;
  FreeLibrary(D3D11Device.module);
  D3D11Device.module = nullptr;
  Log(u"d3d11.dll の解放 1\n");
  return 0;
}

// A nonzero log writes the progress lines; the loading itself does not depend on it. As with
// d3d11.dll, the module is held at most once, so a single DXGI_FreeLibrary undoes it.
int DXGI_LoadLibrary(int log) {
  if (DXGIObjects.module != nullptr) return 0;
  if (log != 0) Log(u"dxgi.dll の読み込み.... ");
  DXGIObjects.module = LoadLibraryW(u"dxgi.dll");
  if (log != 0) LogResult(DXGIObjects.module != nullptr);
  return DXGIObjects.module != nullptr ? 0 : -1;
}

int DXGI_FreeLibrary(int log) {
  if (DXGIObjects.module == nullptr) return 0;
  FreeLibrary(DXGIObjects.module);
  DXGIObjects.module = nullptr;
  if (log != 0) Log(u"dxgi.dll の解放 1\n");
  return 0;
}

// ---- Factory --------------------------------------------------------------------------

int DXGI_CreateFactory(int log) {
  auto say = [log](const char16_t* text) {
    if (log != 0) Log(text);
  };
  auto result = [log](bool ok) {
    if (log != 0) LogResult(ok);
  };
  // Besides avoiding a leak, this clears the factory pointer, which the steps below use as their
  // sign that no attempt has succeeded yet. With an old factory left in place, a failed first
  // attempt would skip the older creation functions.
  DXGI_ReleaseFactory();
  if (DXGIObjects.module == nullptr) return -1;

  // The newest creation function is tried first and older ones follow. The functions are looked up
  // by name because older Windows versions do not export all of them, and linking to a missing one
  // would keep the program from loading at all.
  say(u"API CreateDXGIFactory2 のアドレスを取得します.... ");
  if (auto create2 = FromProc<PFN_CREATE_DXGI_FACTORY2>(GetProcAddress(DXGIObjects.module, "CreateDXGIFactory2"))) {
    result(true);
    say(u"IDXGIFactory2 を作成します.... ");
    IDXGIFactory2* made = nullptr;
    const bool ok = create2(0, IID_IDXGIFactory2, reinterpret_cast<void**>(&made)) == S_OK && made != nullptr;
    result(ok);
    if (ok) {
      // Both pointers name the same object and share the single reference that the creation gave.
      // Only factory is released later; factory2 is just the same address seen with its wider
      // interface.
      DXGIObjects.factory = made;
      DXGIObjects.factory2 = made;
    }
  } else {
    result(false);
  }

  // Reached with a null factory both when the newer function is not exported and when it exists
  // but its call failed, so either case moves on to the next older function.
  if (DXGIObjects.factory == nullptr) {
    say(u"API CreateDXGIFactory1 のアドレスを取得します.... ");
    if (auto create1 = FromProc<PFN_CREATE_DXGI_FACTORY>(GetProcAddress(DXGIObjects.module, "CreateDXGIFactory1"))) {
      result(true);
      say(u"IDXGIFactory1 を作成します.... ");
      IDXGIFactory1* made = nullptr;
      const bool ok = create1(IID_IDXGIFactory1, reinterpret_cast<void**>(&made)) == S_OK && made != nullptr;
      result(ok);
      if (ok) {
        DXGIObjects.factory = made;
        DXGIObjects.factory1 = made;
      }
    } else {
      result(false);
    }
  }

  // The last resort: if this one is missing or fails, there is no factory at all and the function
  // gives -1. The two earlier attempts only log their failure.
  if (DXGIObjects.factory == nullptr) {
    say(u"API CreateDXGIFactory のアドレスを取得します.... ");
    auto create = FromProc<PFN_CREATE_DXGI_FACTORY>(GetProcAddress(DXGIObjects.module, "CreateDXGIFactory"));
    if (create == nullptr) {
      result(false);
      return -1;
    }
    result(true);
    say(u"IDXGIFactory を作成します.... ");
    IDXGIFactory* made = nullptr;
    const bool ok = create(IID_IDXGIFactory, reinterpret_cast<void**>(&made)) == S_OK && made != nullptr;
    result(ok);
    if (!ok) return -1;
    DXGIObjects.factory = made;
  }

  say(u"API CreateDXGIFactory6 のアドレスを取得します.... ");
  // Asked from the factory made above, whichever way that was created. Unlike factory1 and
  // factory2, this pointer carries a reference of its own. Not having it is no error: the result
  // is 0 either way.
  IDXGIFactory6* six = nullptr;
  const bool hasSix =
      DXGIObjects.factory->QueryInterface(IID_IDXGIFactory6, reinterpret_cast<void**>(&six)) == S_OK && six != nullptr;
  DXGIObjects.factory6 = hasSix ? six : nullptr;
  result(hasSix);
  return 0;
}

// Only factory6 and factory own references. factory1 and factory2 repeat the address in factory,
// so they are merely cleared; releasing them as well would give back references that were never
// taken.
int DXGI_ReleaseFactory() {
  Release(DXGIObjects.factory6);
  Release(DXGIObjects.factory);
  DXGIObjects.factory1 = nullptr;
  DXGIObjects.factory2 = nullptr;
  return 0;
}

// ---- Adapter list ----------------------------------------------------------------------

int DXGI_EnumAdapters() {
  DXGIAdapterInfoRecord& info = DXGIAdapterInfo;
  // A finished list is kept even when the factory is made anew, so the indices in it, including
  // the chosen one, stay meaningful from one start to the next.
  if (info.enumerated != 0) return 0;
  // Without a factory one is made for the listing alone.
  bool ownFactory = false;
  // Remembers whether dxgi.dll was loaded by this call. A module that somebody loaded before stays
  // loaded, on the failure path as well as at the end.
  bool ownModule = false;
  if (DXGI_HasFactory() == 0) {
    ownModule = DXGIObjects.module == nullptr;
    if (DXGI_LoadLibrary(1) != 0) return -1;
    if (DXGI_CreateFactory(1) != 0) {
      if (ownModule) DXGI_FreeLibrary(1);
      return -1;
    }
    ownFactory = true;
  }

  Log(u"IDXGIAdapter を列挙\n");
  info.count = 0;
  for (int a = 0; a < kDXGIMaxAdapters; ++a) {
    IDXGIAdapter* adapter = nullptr;
    // Enumeration ends at the first index that gives no adapter, which is how DXGI marks the end
    // of its list. The list therefore has no gaps, and count is the last good index plus one.
    if (FAILED(GetAdapter(static_cast<UINT>(a), &adapter)) || adapter == nullptr) break;
    DXGIAdapterEntry& entry = info.adapters[a];
    // Resets the slot, so its outputCount starts from the default and an adapter without outputs
    // does not keep numbers from earlier contents.
    entry = DXGIAdapterEntry{};
    D3DObject_GetDesc(adapter, &entry.desc);
    entry.desc.Description[127] = 0;
    // The shift by 20 turns bytes into megabytes: 8 GiB is 8589934592 bytes and prints as 8192.
    // Shifting before the cast matters, because the byte count does not fit in an int.
    AddLogFormatUTF16(u"\tAdapter No.%d Desc:%s  VRAM:%dMB", a, entry.desc.Description,
                      static_cast<int>(entry.desc.DedicatedVideoMemory >> 20));
    for (int o = 0; o < kDXGIMaxOutputs; ++o) {
      IDXGIOutput* output = nullptr;
      if (FAILED(DXGIAdp_EnumOutputs(adapter, static_cast<UINT>(o), &output)) || output == nullptr) break;
      DXGI_OUTPUT_DESC& desc = entry.outputs[o];
      D3DObject_GetFirst(output, &desc);
      desc.DeviceName[31] = 0;
      AddLogFormatUTF16(u"\t\tOutput Device No.%d Name:%s ( %d, %d )-( %d, %d )", o, desc.DeviceName,
                        static_cast<int>(desc.DesktopCoordinates.left), static_cast<int>(desc.DesktopCoordinates.top),
                        static_cast<int>(desc.DesktopCoordinates.right),
                        static_cast<int>(desc.DesktopCoordinates.bottom));
      // Only the description is kept. The output and the adapter are released at once, and the
      // device creation later fetches its adapter again by index.
      D3DObject_Release(output);
      entry.outputCount = o + 1;
    }
    D3DObject_Release(adapter);
    info.count = a + 1;
  }
  info.enumerated = 1;

  // Undoes just what this call set up, the factory before the module, since releasing the factory
  // runs code inside the DLL.
  if (ownFactory) {
    DXGI_ReleaseFactory();
    if (ownModule) DXGI_FreeLibrary(1);
  }
  return 0;
}

// Picks in three stages: the current adapter if one of its outputs holds the whole window, then
// the lowest-numbered adapter that does, then the one with the largest overlap. Asking the current
// one first keeps the device where it is when several adapters would do.
int DXGI_ChooseAdapterForRect(const RECT& window, int current) {
  const DXGIAdapterInfoRecord& info = DXGIAdapterInfo;
  if (current >= 0 && current < info.count && AnyOutputContains(info.adapters[current], window)) return current;
  for (int a = 0; a < info.count; ++a) {
    if (AnyOutputContains(info.adapters[a], window)) return a;
  }
  // Starts from current with an area of zero, so a window that touches no measured output leaves
  // the choice unchanged, and the result may be the value passed in.
  int best = current;
  std::int64_t bestArea = 0;
  for (int a = 0; a < info.count; ++a) {
    const DXGIAdapterEntry& entry = info.adapters[a];
    int last = -1;
    for (int o = 0; o < entry.outputCount; ++o) {
      if (entry.outputs[o].AttachedToDesktop != 0) last = o;
    }
    // An adapter without an output attached to the desktop has no area to compare and is passed
    // over.
    if (last < 0) continue;
    const std::int64_t area = OverlapArea(window, entry.outputs[last].DesktopCoordinates);
    // Strictly greater, so of two adapters with equal overlap the lower index is kept. With areas
    // of 2500, 4000 and 4000 the second adapter is chosen.
    if (area > bestArea) {
      bestArea = area;
      best = a;
    }
  }
  return best;
}

// ---- Device --------------------------------------------------------------------------

int D3D11_CreateDeviceAndContext() {
  // Needs d3d11.dll loaded, a factory made and the adapters listed; Graphics_D3D11_Startup and
  // Graphics_D3D11_SetupDevice see to that order.
  if (D3D11Device.module == nullptr) return -1;
  if (IsWindowLikeMode() != 0) SetDesktopComposition(1);

  Log(u"API D3D11CreateDevice のアドレスを取得します.... ");
  auto create = FromProc<PFN_D3D11_CREATE_DEVICE>(GetProcAddress(D3D11Device.module, "D3D11CreateDevice"));
  LogResult(create != nullptr);
  if (create == nullptr) return -1;

  Log(u"IDXGIAdapter を取得します.... ");
  // The earlier choice goes in as the preference and the new one is stored back.
  // Graphics_D3D11_SetupDevice later reads the same index to find the adapter's description.
  DXGIAdapterInfo.chosen = DXGI_ChooseAdapterForRect(WindowState.windowRect, DXGIAdapterInfo.chosen);
  if (FAILED(GetAdapter(static_cast<UINT>(DXGIAdapterInfo.chosen), &DXGIObjects.adapter)) ||
      DXGIObjects.adapter == nullptr) {
    return FailDeviceCreation();
  }
  Log(u"成功\n");
  struct Step {
    const char16_t* line;
    const IID* iid;
    IUnknown** slot;
  };
  const Step steps[] = {
      {u"IDXGIAdapter1 を取得します.... ", &IID_IDXGIAdapter1, &DXGIObjects.adapter1},
      {u"IDXGIAdapter2 を取得します.... ", &IID_IDXGIAdapter2, &DXGIObjects.adapter2},
      {u"IDXGIAdapter3 を取得します.... ", &IID_IDXGIAdapter3, &DXGIObjects.adapter3},
      {u"IDXGIAdapter4 を取得します.... ", &IID_IDXGIAdapter4, &DXGIObjects.adapter4},
  };
  // Each later adapter interface extends the one before, so the first that is missing ends the
  // loop; asking for the rest would only add failures to the log. None of them is required, and
  // their slots stay as they were.
  for (const Step& step : steps) {
    Log(step.line);
    void* got = nullptr;
    const bool ok = DXGIObjects.adapter->QueryInterface(*step.iid, &got) == S_OK && got != nullptr;
    LogResult(ok);
    if (!ok) break;
    *step.slot = static_cast<IUnknown*>(got);
  }

  Log(u"Direct3D 11 FeatureLevel 11_0 以上を対象とします\n");
  static const D3D_FEATURE_LEVEL kLevels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
  Log(u"ID3D11Device オブジェクトを取得します.... ");
  D3D_FEATURE_LEVEL level{};
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  // Direct3D demands the driver type UNKNOWN when an explicit adapter is given; naming HARDWARE
  // together with an adapter makes the call fail. The levels are tried in the order of the array,
  // so 11_1 is taken where the device has it.
  const HRESULT made = create(DXGIObjects.adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, kCreateDeviceSingleThreaded,
                              kLevels, 2, D3D11_SDK_VERSION, &device, &level, &context);
  // Stored before the result is tested, so that FailDeviceCreation finds and releases whichever of
  // the two was made when the call only partly succeeded.
  D3D11Device.device = device;
  D3D11Device.context = context;
  if (made != S_OK || device == nullptr || context == nullptr) return FailDeviceCreation();
  D3D11Device.featureLevel = level;
  Log(u"成功\n");

  Log(u"IDXGIDevice1 を取得します.... ");
  void* dxgiDevice = nullptr;
  const bool ok = device->QueryInterface(IID_IDXGIDevice1, &dxgiDevice) == S_OK && dxgiDevice != nullptr;
  LogResult(ok);
  // Without this interface the device is still usable and the function succeeds. With it, the
  // frames queued ahead of the GPU are limited to one instead of the DXGI default of three, which
  // shortens the delay between input and picture.
  if (ok) {
    DXGIObjects.dxgiDevice1 = static_cast<IDXGIDevice1*>(dxgiDevice);
    DXGIObjects.dxgiDevice1->SetMaximumFrameLatency(1);
    Log(u"IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました\n");
  }
  return 0;
}

int D3D11_ReleaseDevice() {
  // Runs with any part missing, as at the start of Graphics_D3D11_SetupDevice, where there may be
  // nothing to release. The context goes first, while the device it belongs to is still held, and
  // the adapters and the factory go last.
  if (D3D11Device.context != nullptr) {
    D3D11Ctx_ClearStateAndFlush(D3D11Device.context);
    D3DObject_Release(D3D11Device.context);
    D3D11Device.context = nullptr;
  }
  Release(DXGIObjects.dxgiDevice1);
  Release(D3D11Device.device);
  ReleaseAdapters();
  DXGI_ReleaseFactory();
  return 0;
}

// ---- Limits ---------------------------------------------------------------------------

void Graphics_D3D11_ApplyFeatureLevelLimits(D3D_FEATURE_LEVEL level) {
  struct Limits {
    D3D_FEATURE_LEVEL level;
    int textureSide;
    int renderTargets;
    int primitives;
  };
  // The device creation above asks for 11_1 and 11_0 only, so a device made there lands in one of
  // the last two rows: textures up to 16384 a side and 8 render targets.
  static const Limits kTable[] = {
      {D3D_FEATURE_LEVEL_9_1, 2048, 1, 0xFFFF},         {D3D_FEATURE_LEVEL_9_2, 2048, 1, 0xFFFFF},
      {D3D_FEATURE_LEVEL_9_3, 4096, 4, 0xFFFFF},        {D3D_FEATURE_LEVEL_10_0, 8192, 8, 0x7FFFFFFF},
      {D3D_FEATURE_LEVEL_10_1, 8192, 8, 0x7FFFFFFF},    {D3D_FEATURE_LEVEL_11_0, 16384, 8, 0x7FFFFFFF},
      {D3D_FEATURE_LEVEL_11_1, 16384, 8, 0x7FFFFFFF},
  };
  D3D11StartupStateRecord& s = D3D11StartupState;
  for (const Limits& row : kTable) {
    // A level that is not in the table matches no row and leaves the size, target and primitive
    // limits at their earlier values; the assignments after the loop are made regardless.
    if (row.level != level) continue;
    s.maxTextureWidth = row.textureSide;
    s.maxTextureHeight = row.textureSide;
    s.maxRenderTargets = row.renderTargets;
    s.maxPrimitiveCount = row.primitives;
    // The level constants grow with the level, so one comparison separates the two families: 9_3
    // gives 0, while 10_0 and 11_1 give 1.
    const int beyond9 = level >= D3D_FEATURE_LEVEL_10_0 ? 1 : 0;
    s.beyondLevel9 = beyond9;
    GraphicsSystemFlags.vertexColorOrder = beyond9;
  }
  s.maxVertexIndex = 0xFFFF;
  // Direct3D 11 binds at most 8 render targets at once. The rows already keep to that, so this
  // only takes effect on a value left from before by an unlisted level.
  s.maxRenderTargets = std::min(s.maxRenderTargets, 8);
  s.separateAlphaBlend = 1;
  s.powerOfTwoTexturesOnly = 0;
  s.squareTexturesOnly = 0;
  s.nonPowerOfTwoConditional = 1;
  // Every level subtracts natively and samples at half-pixel centres: the
  // front end neither emulates the subtracting blend nor shifts whole
  // coordinates, whatever an earlier device of the run asked for.
  GraphicsSystemFlags.addBlendOnly = 0;
  GraphicsSystemFlags.halfPixelShift = 0;
  // The front end keeps one figure for both directions, so the smaller side is the one that holds
  // for either. This runs after the loop has set the limits.
  GraphicsSystemFlags.maxTextureSize = std::min(s.maxTextureWidth, s.maxTextureHeight);
  GraphicsSystemFlags.maxRenderTargets = s.maxRenderTargets;
  GraphicsSystemFlags.textureSizeRule = 2;
  GraphicsSystemFlags.squareTexturesOnly = 0;
}

const char16_t* Graphics_D3D11_FeatureLevelName(D3D_FEATURE_LEVEL level) {
  switch (level) {
    case D3D_FEATURE_LEVEL_9_1: return u"D3D_FEATURE_LEVEL_9_1";
    case D3D_FEATURE_LEVEL_9_2: return u"D3D_FEATURE_LEVEL_9_2";
    case D3D_FEATURE_LEVEL_9_3: return u"D3D_FEATURE_LEVEL_9_3";
    case D3D_FEATURE_LEVEL_10_0: return u"D3D_FEATURE_LEVEL_10_0";
    case D3D_FEATURE_LEVEL_10_1: return u"D3D_FEATURE_LEVEL_10_1";
    case D3D_FEATURE_LEVEL_11_0: return u"D3D_FEATURE_LEVEL_11_0";
    case D3D_FEATURE_LEVEL_11_1: return u"D3D_FEATURE_LEVEL_11_1";
  }
  // For a level outside the list; the caller has to deal with null, as Graphics_D3D11_SetupDevice
  // does by logging a question mark.
  return nullptr;
}

// ---- Formats ---------------------------------------------------------------------------

const char16_t* Graphics_D3D11_FormatName(DXGI_FORMAT format) {
  // Covers the formats that the tables here choose from, for the log only. Anything else gives
  // null.
  switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return u"DXGI_FORMAT_R32G32B32A32_FLOAT";
    case DXGI_FORMAT_R16G16B16A16_FLOAT: return u"DXGI_FORMAT_R16G16B16A16_FLOAT";
    case DXGI_FORMAT_R16G16B16A16_UNORM: return u"DXGI_FORMAT_R16G16B16A16_UNORM";
    case DXGI_FORMAT_R32G32_FLOAT: return u"DXGI_FORMAT_R32G32_FLOAT";
    case DXGI_FORMAT_R8G8B8A8_UNORM: return u"DXGI_FORMAT_R8G8B8A8_UNORM";
    case DXGI_FORMAT_R16G16_FLOAT: return u"DXGI_FORMAT_R16G16_FLOAT";
    case DXGI_FORMAT_R16G16_UNORM: return u"DXGI_FORMAT_R16G16_UNORM";
    case DXGI_FORMAT_R32_TYPELESS: return u"DXGI_FORMAT_R32_TYPELESS";
    case DXGI_FORMAT_D32_FLOAT: return u"DXGI_FORMAT_D32_FLOAT";
    case DXGI_FORMAT_R32_FLOAT: return u"DXGI_FORMAT_R32_FLOAT";
    case DXGI_FORMAT_R24G8_TYPELESS: return u"DXGI_FORMAT_R24G8_TYPELESS";
    case DXGI_FORMAT_D24_UNORM_S8_UINT: return u"DXGI_FORMAT_D24_UNORM_S8_UINT";
    case DXGI_FORMAT_R24_UNORM_X8_TYPELESS: return u"DXGI_FORMAT_R24_UNORM_X8_TYPELESS";
    case DXGI_FORMAT_R8G8_UNORM: return u"DXGI_FORMAT_R8G8_UNORM";
    case DXGI_FORMAT_R16_FLOAT: return u"DXGI_FORMAT_R16_FLOAT";
    case DXGI_FORMAT_D16_UNORM: return u"DXGI_FORMAT_D16_UNORM";
    case DXGI_FORMAT_R16_UNORM: return u"DXGI_FORMAT_R16_UNORM";
    case DXGI_FORMAT_R8_UNORM: return u"DXGI_FORMAT_R8_UNORM";
    case DXGI_FORMAT_BC1_UNORM: return u"DXGI_FORMAT_BC1_UNORM";
    case DXGI_FORMAT_BC2_UNORM: return u"DXGI_FORMAT_BC2_UNORM";
    case DXGI_FORMAT_BC3_UNORM: return u"DXGI_FORMAT_BC3_UNORM";
    case DXGI_FORMAT_B5G6R5_UNORM: return u"DXGI_FORMAT_B5G6R5_UNORM";
    case DXGI_FORMAT_B5G5R5A1_UNORM: return u"DXGI_FORMAT_B5G5R5A1_UNORM";
    case DXGI_FORMAT_B8G8R8A8_UNORM: return u"DXGI_FORMAT_B8G8R8A8_UNORM";
    case DXGI_FORMAT_B8G8R8X8_UNORM: return u"DXGI_FORMAT_B8G8R8X8_UNORM";
    case DXGI_FORMAT_BC7_UNORM: return u"DXGI_FORMAT_BC7_UNORM";
    case DXGI_FORMAT_BC7_UNORM_SRGB: return u"DXGI_FORMAT_BC7_UNORM_SRGB";
    case DXGI_FORMAT_B4G4R4A4_UNORM: return u"DXGI_FORMAT_B4G4R4A4_UNORM";
    default: return nullptr;
  }
}

void Graphics_D3D11_ProbeFormats() {
  D3D11FormatTableRecord& t = D3D11FormatTable;
  // Starts from a cleared table, so no row survives from an earlier device that may have supported
  // other formats.
  t = D3D11FormatTableRecord{};
  t.screen = DXGI_FORMAT_R8G8B8A8_UNORM;
  LogFound(u"画面のフォーマット", t.screen);

  // Depth: 16-bit always; 24 and 32 bits when the device draws depth in
  // them, else the row below. Every row makes its texture typeless, so that
  // shaders can read a graph's depth: graphs are made with 16-bit depth,
  // and the ambient-occlusion filter reads the depth of such a graph.
  t.depth[0] = {DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_D16_UNORM};
  t.depth[1] = Supports(DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL)
                   ? D3D11DepthFormatRow{DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS,
                                         DXGI_FORMAT_D24_UNORM_S8_UINT}
                   : t.depth[0];
  // Comes after the 24-bit row because it falls back to that one, which may itself have fallen
  // back. On a device with neither format all three rows are the 16-bit one; with D24 alone, the
  // 32-bit row becomes the 24-bit one.
  t.depth[2] = Supports(DXGI_FORMAT_D32_FLOAT, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL)
                   ? D3D11DepthFormatRow{DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_D32_FLOAT}
                   : t.depth[1];
  LogFound(u"16bit Zバッファフォーマット", t.depth[0].depthView);
  LogFound(u"24bit Zバッファフォーマット", t.depth[1].depthView);
  LogFound(u"32bit Zバッファフォーマット", t.depth[2].depthView);

  // Palette images are converted to 32 bits with alpha.
  const DXGI_FORMAT palette = Supports(DXGI_FORMAT_R8G8B8A8_UNORM, kSupportTexture) ? DXGI_FORMAT_R8G8B8A8_UNORM
                                                                                   : DXGI_FORMAT_UNKNOWN;
  for (int i = 0; i <= 5; ++i) t.color[i] = palette;

  // Must run before the block rows: they take row 9 or row 10 when their own format is not
  // offered.
  for (const FormatRow& row : kLoggedRows) ProbeRow(row);

  ProbeBlockRow(12, DXGI_FORMAT_BC1_UNORM, 10, u"ＤＸＴ１テクスチャフォーマットは%s");
  Log(u"ＤＸＴ２テクスチャフォーマットは使えません\n");
  // DXGI has no separate formats for DXT2 and DXT4, so nothing is probed for them and rows 13 and
  // 15 take the 32-bit format with alpha from row 9.
  t.color[13] = t.color[9];
  ProbeBlockRow(14, DXGI_FORMAT_BC2_UNORM, 9, u"ＤＸＴ３テクスチャフォーマットは%s");
  Log(u"ＤＸＴ４テクスチャフォーマットは使えません\n");
  t.color[15] = t.color[9];
  ProbeBlockRow(16, DXGI_FORMAT_BC3_UNORM, 9, u"ＤＸＴ５テクスチャフォーマットは%s");
  ProbeBlockRow(17, DXGI_FORMAT_BC7_UNORM, 9, u"BC7_UNORM テクスチャフォーマットは%s");
  ProbeBlockRow(18, DXGI_FORMAT_BC7_UNORM_SRGB, 9, u"BC7_UNORM_SRGB テクスチャフォーマットは%s");

  for (const FormatRow& row : kChannelRows) ProbeRow(row);

  // Copies row 36 or row 35, so it has to follow the channel rows. The colour depth is read here
  // too, which is why Graphics_D3D11_SetupDevice settles the depth before it probes.
  t.color[49] = GetScreenColorBits() == 32 ? t.color[36] : t.color[35];
  t.color[50] = DXGI_FORMAT_R8_UNORM;
}

const ColorData* Graphics_D3D11_GetColorDataOfFormat(DXGI_FORMAT format) {
  // The pointer returned leads into a table that lives as long as the program, so callers do not
  // free it. Formats without a row, such as the block-compressed and depth ones, give null.
  MakeColorDataTable();
  for (int i = 0; i < kColorDataRowCount; ++i) {
    if (kColorDataRows[i].format == format) return &g_colorData.entries[i];
  }
  return nullptr;
}

// ---- Set-up ------------------------------------------------------------------------------

namespace {

// The screen is R8G8B8A8 whatever depth was asked for, so a 16-bit request
// runs at the 32 bits it holds, as Direct3D 9 in a window follows its
// desktop's depth: graphs and drawable graphs made for the screen's depth
// then keep what the screen shows, where 16-bit textures dropped a level of
// green (5-5-5 for graphs keyed for transparency) from colours the screen
// itself kept whole.
void TakeTheScreensDepth() {
  // Only the depth is changed: size and refresh rate are read back and stored again as they were.
  // Graphics_D3D11_Startup calls this itself when it keeps the device, because
  // Graphics_D3D11_SetupDevice, which otherwise does it, is then skipped.
  if (GetScreenColorBits() == 32) return;
  int width = 0, height = 0;
  GetMainScreenSize(&width, &height);
  Graphics_StoreScreenMode(width, height, 32, ScreenModeSettings.refreshRate);
}

}  // namespace

int Graphics_D3D11_SetupDevice() {
  D3D11_ReleaseDevice();
  // The order is binding and the first failure stops the rest: the list and the device both use
  // the factory, and the device needs the list to pick its adapter. What was made up to a failure
  // stays for the caller, which cleans up through Graphics_D3D11_End.
  if (DXGI_CreateFactory(1) != 0 || DXGI_EnumAdapters() != 0 || D3D11_CreateDeviceAndContext() != 0) return -1;
  const int main = Graphics_D3D11_OutWin_Create(GetOutputWindowHandle(), 1);
  if (main < 0) return -1;
  // Borrowed from the output window's entry, not a reference of its own, so it has to be set again
  // whenever that window's views are remade.
  D3D11Device.backBufferView = D3D11OutputWindows.entries[main].backBufferRTV;
  // Drawable images whose sampling differs from the back buffer's get a
  // depth buffer of their own.
  D3D11TextureState.backBufferSamples = std::max<int>(1, D3D11StartupState.screenSampleCount);

  if (IsExclusiveFullScreen() != 0) Graphics_CollectDisplayInfo();

  // Sets the limits that are logged further down, so it has to come before those lines.
  Graphics_D3D11_ApplyFeatureLevelLimits(D3D11Device.featureLevel);

  const DXGIAdapterEntry& adapter = DXGIAdapterInfo.adapters[DXGIAdapterInfo.chosen];
  AddLogFormatUTF16(u"Graphics Device:%s", adapter.desc.Description);
  // Clearing first matters because exactly 127 characters are copied, with no terminator of their
  // own; the zero after them ends the text. The destination has to hold at least 128 characters.
  std::memset(WindowState.adapterText, 0, sizeof(WindowState.adapterText));
  std::copy_n(adapter.desc.Description, 127, WindowState.adapterText);

  TakeTheScreensDepth();
  Graphics_D3D11_ProbeFormats();

  const char16_t* levelName = Graphics_D3D11_FeatureLevelName(D3D11Device.featureLevel);
  AddLogFormatUTF16(u"使用する機能レベル:%s", levelName != nullptr ? levelName : u"?");
  AddLogFormatUTF16(u"同時にレンダリングできるバッファの数:%d", D3D11StartupState.maxRenderTargets);
  AddLogFormatUTF16(u"最大テクスチャサイズ　幅:%d 高さ:%d", D3D11StartupState.maxTextureWidth,
                    D3D11StartupState.maxTextureHeight);
  MakeColorDataTable();
  return 0;
}

int Graphics_D3D11_Startup() {
  // Both marks are lowered first and raised only as the last step, so during the start the back
  // end does not count as running.
  GraphicsSystemFlags.deviceInUse = 0;
  D3D11StartupState.started = 0;
  auto fail = [] {
    Graphics_D3D11_End();
    return -1;
  };

  // All three have to hold: a mode change is under way, the device was asked to outlive it, and
  // there is one. Then only the screen-sized parts are remade; the shaders, vertex buffer and
  // input layouts stay with the device.
  const bool keepDevice = ScreenModeSettings.changingMode != 0 && D3D11StartupState.keepDeviceOnModeChange != 0 &&
                          Graphics_D3D11_HasDevice();
  if (keepDevice) {
    TakeTheScreensDepth();
    // Remembers whether there was a sub back buffer before it goes, so the end of this function
    // makes one again even outside exclusive full screen.
    D3D11StartupState.hadSubBackBuffer = D3D11Start_ReleaseSubBackBuffer();
  } else {
    D3D11StartupState.hadSubBackBuffer = 0;
    // A device still standing from an earlier start goes with everything
    // made on it: a new device under old views and swap chains would leave
    // them pointing at nothing.
    if (Graphics_D3D11_HasDevice()) Graphics_D3D11_End();
    if (D3D11_LoadLibrary() != 0) return -1;
    if (DXGI_LoadLibrary(1) != 0) {
      // Here there is just the one module to undo. From the device set-up onwards, failures go
      // through fail, which ends the whole back end.
      D3D11_FreeLibrary();
      return -1;
    }
    if (Graphics_D3D11_SetupDevice() != 0) return fail();

    Log(u"標準描画用の頂点バッファの作成.... ");
    const bool batch = Graphics_D3D11_CreateCommonVertexBuffer() == 0;
    LogResult(batch);
    if (!batch) return fail();
    // The conditions run from left to right and stop at the first failure. The input layouts come
    // after the shaders because Direct3D 11 checks a layout against compiled vertex shader code.
    if (D3D11Start_ShaderSetup() != 0 || Graphics_D3D11_ConstantBuffer_CreateAll() != 0 ||
        D3D11Start_InputLayouts() != 0) {
      return fail();
    }
    // The result is not looked at: a start without this texture goes on, unlike the steps around
    // it.
    D3D11Start_MaxLuminanceVolume();
    if (D3D11Start_SimpleCopySetup() != 0) return fail();
  }
  // Both paths meet here, since the depth buffer and the sub back buffer depend on the screen mode
  // and are remade even when the device was kept.
  if (D3D11Start_DepthBuffer() != 0) return fail();
  if ((IsExclusiveFullScreen() != 0 || D3D11StartupState.hadSubBackBuffer != 0) &&
      D3D11Start_SubBackBufferSetup() != 0) {
    return fail();
  }
  D3D11StartupState.started = 1;
  GraphicsSystemFlags.deviceInUse = 1;
  return 0;
}

int Graphics_D3D11_AfterStartup() {
  Graphics_D3D11_ReapplyAllStates();
  D3D11Start_ClearDrawTargets();
  const char16_t name[] = u"DirectX 11";
  // The end of the array lies past its terminating zero, so the copy takes 11 characters: the ten
  // of the text and the zero. The destination must have room for them.
  std::copy(std::begin(name), std::end(name), D3D11StartupState.apiName);
  return 0;
}

// ---- Running ---------------------------------------------------------------------------

int Graphics_D3D11_SetFullscreenState(int flag) {
  // Reduced to 0 or 1 so that it compares properly with the stored state; flags of 1 and 5 ask for
  // the same thing.
  const int want = flag != 0 ? 1 : 0;
  for (D3D11OutputWindow& e : D3D11OutputWindows.entries) {
    // Only the first entry that is in use and marked as the main target matters. The switch is
    // made on its swap chain, and the other windows are left alone.
    if (e.inUse == 0 || e.mainTarget == 0) continue;
    if (e.swapChain == nullptr || D3D11StartupState.fullscreenState == want) return 0;
    // DXGI accepts an output only when entering full screen; on leaving, the target has to be null
    // or the call is refused.
    DXGISwap_SetFullscreenState(e.swapChain, want, want != 0 ? e.output : nullptr);
    D3D11StartupState.fullscreenState = want;
    return 0;
  }
  return 0;
}

int Graphics_D3D11_ReissueStates() {
  if (!Graphics_D3D11_HasDevice()) return -1;
  D3D11StateCacheRecord& c = D3D11StateCache;
  // The force flag makes every setter issue its value, whatever the device
  // holds now. The setters store what they are given, so each works from a
  // copy of the cached value. The samplers, every slot with its own
  // settings, and the bound textures are issued by the re-application
  // below, which runs under the same flag.
  c.forceReissue = 1;
  Graphics_D3D11_ReapplyAllStates();
  // Raised again so that the setters below are forced whatever the re-application left in the
  // flag.
  c.forceReissue = 1;
  for (int i = 0; i < kD3D11Lights; ++i) {
    const D3D11Light light = c.lights[i];
    const int on = c.lightEnabled[i];
    Graphics_D3D11_StateCache_SetLight(i, light);
    Graphics_D3D11_StateCache_SetLightEnable(i, on);
  }
  Graphics_D3D11_StateCache_SetLighting(c.lightingEnabled);
  const std::uint32_t fogColor = static_cast<std::uint32_t>(c.fogColor);
  const float fogStart = c.fogStart, fogEnd = c.fogEnd;
  Graphics_D3D11_StateCache_SetFogColor(fogColor);
  Graphics_D3D11_StateCache_SetFogMode(c.fogMode);
  Graphics_D3D11_StateCache_SetFogStartEnd(fogStart, fogEnd);
  c.forceReissue = 0;
  return Graphics_D3D11_ReapplyAllStates() == 0 ? 0 : -1;
}

int Graphics_D3D11_ReleaseScreenObjects() {
  // Records whether there was a sub back buffer at the moment it is released.
  // Graphics_D3D11_RestoreOrChangeMode reads this to decide whether to build it again.
  D3D11StartupState.hadSubBackBuffer = Graphics_D3D11_SubBackBuffer_Terminate();
  Graphics_D3D11_DepthBuffer_Release();
  return 0;
}

int Graphics_D3D11_RestoreOrChangeMode() {
  if (!Graphics_D3D11_HasDevice()) return -1;
  DeviceRestoreKeep keep;
  // Has to run before the release below, while the settings to be kept are still there. They
  // return in two parts: the draw target before the states are issued again, the rest after that.
  keep.Save();
  // The objects on handles and the screen-sized ones go; the device and
  // its shaders and state objects stay.
  Graphics_ReleaseDeviceObjects();
  Graphics_TakeAskedScalingMode();
  // Read after the release, so it holds what the release recorded about the sub back buffer.
  const int hadSubBackBuffer = D3D11StartupState.hadSubBackBuffer;
  // The main window's buffers come first and each later step runs only if the one before
  // succeeded. On failure the function leaves with -1, before any handle object is made again or
  // any kept setting is put back.
  if (Graphics_D3D11_OutWin_RebuildMain() != 0 || Graphics_D3D11_DepthBuffer_Create() != 0 ||
      ((IsExclusiveFullScreen() != 0 || hadSubBackBuffer != 0) && Graphics_D3D11_SubBackBuffer_Setup() != 0)) {
    AddLogTextUTF16(u"Direct3D11 の画面の再作成に失敗しました\n");
    return -1;
  }
  Graphics_D3D11_RecreateHandleObjects();
  keep.PutBackTarget();
  Graphics_AfterDeviceRebuild();
  // Comes after the handle objects exist again and the target is back, because issuing the states
  // binds views that must be alive by then.
  Graphics_D3D11_ReissueStates();
  GraphicsDrawState.dirty = 1;
  keep.PutBackRest();
  return 0;
}

int Graphics_D3D11_ReleaseHandleDeviceObjects() {
  Graphics_ReleaseHandleDeviceObjects();
  // Nothing bound may name an object of the old screen or the handles.
  Graphics_D3D11_StateCache_ForgetBoundObjects();
  // The batch's bound textures were views of what is gone now.
  D3D11Batch.texture = nullptr;
  D3D11Batch.textureView = nullptr;
  D3D11Batch.blendTexture = nullptr;
  D3D11Batch.blendTextureView = nullptr;
  // With the pointers cleared, these marks make the next draw take up its texture and settings
  // afresh instead of assuming that the last ones are still bound.
  D3D11Batch.textureChanged = 1;
  D3D11Batch.drawSettingsChanged = 1;
  return 0;
}

void Graphics_D3D11_Device_ResetForTests() {
  // Overwrites the records with their defaults and releases nothing, so any object they still name
  // would be lost. The device and factory records are not touched; a test has to end the back end
  // first if it started one.
  DXGIAdapterInfo = DXGIAdapterInfoRecord{};
  D3D11StartupState = D3D11StartupStateRecord{};
  D3D11FormatTable = D3D11FormatTableRecord{};
  D3D11OutputWindows = D3D11OutputWindowTableRecord{};
}

}  // namespace GameLib
