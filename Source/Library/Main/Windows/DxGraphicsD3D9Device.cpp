/*
 * Brings the Direct3D 9 device up and down and fills the records the back end shares about it: the
 * interfaces, the capabilities and the table of usable formats. A start loads the library, makes
 * the interface, makes the device, probes it, then adds the depth buffer and shaders; a failure
 * after the load releases what was made. When the extended interface cannot make a device, the
 * code -2 sends control back to make a plain interface. Once the start is done, a drawn circle
 * decides the horizontal pixel offset. Shut-down releases the device's objects first, then device,
 * interface and library.
 */
#include "DxGraphicsD3D9Device.h"

#include "DxGraphicsD3D9Shader.h"

#include <algorithm>
#include <cstring>

#include "../DxBaseImage.h"
#include "../DxChar.h"
#include "../DxGraphics.h"
#include "../DxGraphicsBackend.h"
#include "../DxGraphicsDispatch.h"
#include "../DxGraphicsSystem.h"
#include "../DxLog.h"
#include "../DxModel.h"
#include "../DxSystem.h"
#include "DxDisplayWin.h"
#include "DxGraphicsD3D9.h"
#include "DxGraphicsD3D9Present.h"
#include "DxGraphicsD3D9StateCache.h"
#include "DxGraphicsD3D9Texture.h"
#include "DxGraphicsDDraw.h"
#include "DxGraphicsFormatTables.h"
#include "DxWinAPI.h"
#include "DxWindow.h"
#include "standin/module.h"
#include "standin/user32.h"

namespace GameLib {

using namespace standin;

namespace {

using CreateEx = HRESULT(WINAPI*)(UINT, IDirect3D9Ex**);
using Create = IDirect3D9*(WINAPI*)(UINT);

// Takes the slot by reference and nulls it, so releasing the same slot twice does nothing the
// second time. The clean-up paths overlap and rely on that.
template <class T>
void ReleaseSlot(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// ---- Start-up steps that call into the back end's other parts ------------------------------

// The screen's depth buffer.
int D3D9Start_CreateDepthBuffer() { return Graphics_D3D9_DepthBuffer_Create(); }
// The base shaders when the device runs shader model 2.0 or better, and
// the vertex declarations they draw with. A device without shaders draws
// through the fixed-function stages, so neither failure stops the start.
int D3D9Start_SetupShaders() {
  // Hands over the versions SetupDevice derived from the device's capabilities, so this has to run
  // after the device set-up and before the shader set-up.
  D3D9ShaderSeam.versions = D3D9ShaderVersions{D3D9Device.vertexShader20, D3D9Device.pixelShader20,
                                               D3D9Device.vertexShader30, D3D9Device.pixelShader30};
  Graphics_D3D9_Shader_Setup();
  // A declaration failure turns shaders off for the whole back end. StartBackEnd tests the same
  // flag afterwards and then skips the luminance volume and the sub back buffer.
  if (GraphicsSystemFlags.shadersAvailable != 0 && Graphics_D3D9_VertexDeclaration_Setup() != 0)
    GraphicsSystemFlags.shadersAvailable = 0;
  return 0;
}
// The shader-constant manager's reset and first layer.
void D3D9Start_InitShaderConstants() {
  Graphics_D3D9_ShaderConst_Init(&D3D9ShaderConstants);
  Graphics_D3D9_ShaderConst_SetLayers(&D3D9ShaderConstants, 1);
}
// Declarations and shaders of the end; the expanded packs go with them.
void D3D9Start_ReleaseShaderObjects() {
  // Graphics_D3D9_End calls this early, while the device that made these objects is still there.
  Graphics_D3D9_Shader_Release();
  Graphics_D3D9_VertexDeclaration_Release();
  ShaderArchive_Release();
}

// ---- Logging helpers --------------------------------------------------------------------------

struct FormatName {
  D3DFORMAT format;
  const char16_t* name;
};
// Formats missing here are logged by number. The compressed formats have to stay listed, because
// ProbeCompressedRow passes their names to the log without a null check.
constexpr FormatName kFormatNames[] = {
    {D3DFMT_R8G8B8, u"D3DFMT_R8G8B8"},
    {D3DFMT_A8R8G8B8, u"D3DFMT_A8R8G8B8"},
    {D3DFMT_X8R8G8B8, u"D3DFMT_X8R8G8B8"},
    {D3DFMT_R5G6B5, u"D3DFMT_R5G6B5"},
    {D3DFMT_X1R5G5B5, u"D3DFMT_X1R5G5B5"},
    {D3DFMT_A1R5G5B5, u"D3DFMT_A1R5G5B5"},
    {D3DFMT_A4R4G4B4, u"D3DFMT_A4R4G4B4"},
    {D3DFMT_G16R16, u"D3DFMT_G16R16"},
    {D3DFMT_A16B16G16R16, u"D3DFMT_A16B16G16R16"},
    {D3DFMT_L8, u"D3DFMT_L8"},
    {kD3D9FmtA8L8, u"D3DFMT_A8L8"},
    {kD3D9FmtL16, u"D3DFMT_L16"},
    {D3DFMT_R16F, u"D3DFMT_R16F"},
    {D3DFMT_G16R16F, u"D3DFMT_G16R16F"},
    {D3DFMT_A16B16G16R16F, u"D3DFMT_A16B16G16R16F"},
    {D3DFMT_R32F, u"D3DFMT_R32F"},
    {D3DFMT_G32R32F, u"D3DFMT_G32R32F"},
    {D3DFMT_A32B32G32R32F, u"D3DFMT_A32B32G32R32F"},
    {D3DFMT_D16, u"D3DFMT_D16"},
    {D3DFMT_D24X8, u"D3DFMT_D24X8"},
    {D3DFMT_D32, u"D3DFMT_D32"},
    {D3DFMT_DXT1, u"D3DFMT_DXT1"},
    {kD3D9FmtDXT2, u"D3DFMT_DXT2"},
    {D3DFMT_DXT3, u"D3DFMT_DXT3"},
    {kD3D9FmtDXT4, u"D3DFMT_DXT4"},
    {D3DFMT_DXT5, u"D3DFMT_DXT5"},
};

// D3DFMT_UNKNOWN has no name in the table, so a depth row for which nothing was found shows up in
// the log as 0.
void LogFormatLine(const char16_t* label, D3DFORMAT format) {
  const char16_t* name = Graphics_D3D9_FormatName(format);
  if (name != nullptr)
    AddLogFormatUTF16(u"%sは %s です", label, name);
  else
    AddLogFormatUTF16(u"%sは %d です", label, static_cast<int>(format));
}

// ---- Format probing ----------------------------------------------------------------------------

D3DFORMAT g_adapterFormat = D3DFMT_UNKNOWN;

// The query is made relative to g_adapterFormat, so ProbeFormats has to set that before the first
// call.
bool TextureUsable(D3DFORMAT format, DWORD usage) {
  return D3D9_CheckDeviceFormat(0, D3DDEVTYPE_HAL, g_adapterFormat, usage, D3DRTYPE_TEXTURE, format) == D3D_OK;
}

// Two conditions have to hold: the format can be a depth surface, and it can be paired with a
// colour target in the back buffer's format. The second is not asked once the first fails.
bool DepthUsable(D3DFORMAT format) {
  return D3D9_CheckDeviceFormat(0, D3DDEVTYPE_HAL, g_adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format) ==
             D3D_OK &&
         D3D9_CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, g_adapterFormat, D3D9Device.backBufferFormat, format) == D3D_OK;
}

// The first candidate the device takes, or 0. The list ends at 0.
D3DFORMAT FirstUsable(std::initializer_list<D3DFORMAT> candidates, DWORD usage) {
  // The order in the list is the order of preference. A zero entry is skipped and the search goes
  // on with the next one.
  for (D3DFORMAT f : candidates)
    if (f != 0 && TextureUsable(f, usage)) return f;
  return D3DFMT_UNKNOWN;
}

// Tries the candidates in order through DepthUsable; unlike the texture search it also depends on
// the back buffer's format.
D3DFORMAT FirstDepth(std::initializer_list<D3DFORMAT> candidates) {
  for (D3DFORMAT f : candidates)
    if (DepthUsable(f)) return f;
  return D3DFMT_UNKNOWN;
}

// A plain row: logged with its label, or with the "none usable" line.
struct PlainRow {
  // Index into D3D9FormatTable.color. It also picks the question asked: rows from 35 on are probed
  // as render targets.
  int index;
  const char16_t* label;
  // The list only points at its values, which live as long as the braced array the row is written
  // in, so a row must not outlive that array.
  std::initializer_list<D3DFORMAT> candidates;
};

// The rows 24-48 the start-up goes on without. Labels are the log's.
int ProbeOptionalRows() {
  D3D9FormatTableRecord& t = D3D9FormatTable;
  const DWORD rt = D3DUSAGE_RENDERTARGET;
  // Row 35 prefers R5G6B5 only when the screen itself uses it. On an X8R8G8B8 screen it tries
  // X1R5G5B5, then R5G6B5, and finally X8R8G8B8.
  const D3DFORMAT display16 = D3D9Device.backBufferFormat == D3DFMT_R5G6B5 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
  const D3DFORMAT other16 = display16 == D3DFMT_R5G6B5 ? D3DFMT_X1R5G5B5 : D3DFMT_R5G6B5;
  // Candidates go from the exact layout to wider or less precise ones. For row 29, a device that
  // takes only A16B16G16R16F skips two entries and stores that, so one-channel data then lives in
  // a four-channel texture.
  const PlainRow rows[] = {
      {24, u"ABGR 整数 16 ビット型カラーフォーマット", {D3DFMT_A16B16G16R16}},
      {25, u"ABGR 浮動小数点 16 ビット型カラーフォーマット", {D3DFMT_A16B16G16R16F}},
      {26, u"ABGR 浮動小数点 32 ビット型カラーフォーマット", {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}},
      {27, u"１チャンネル整数 8 ビット型カラーフォーマット", {D3DFMT_A8R8G8B8}},
      {28, u"１チャンネル整数 16 ビット型カラーフォーマット", {D3DFMT_G16R16, D3DFMT_A16B16G16R16}},
      {29,
       u"１チャンネル浮動小数点 16 ビット型カラーフォーマット",
       {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}},
      {30,
       u"１チャンネル浮動小数点 32 ビット型カラーフォーマット",
       {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}},
      {31, u"２チャンネル整数 8 ビット型カラーフォーマット", {D3DFMT_A8R8G8B8}},
      {32, u"２チャンネル整数 16 ビット型カラーフォーマット", {D3DFMT_G16R16, D3DFMT_A16B16G16R16}},
      {33,
       u"２チャンネル浮動小数点 16 ビット型カラーフォーマット",
       {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}},
      {34,
       u"２チャンネル浮動小数点 32 ビット型カラーフォーマット",
       {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}},
      {35, u"描画用 16bit カラーフォーマット", {display16, other16, D3DFMT_X8R8G8B8}},
      {36, u"描画用 32bit カラーフォーマット", {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}},
      {37, u"描画用アルファ付き 32bit カラーフォーマット", {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}},
      {38, u"描画用 ABGR 整数 16 ビット型カラーフォーマット", {D3DFMT_A16B16G16R16}},
      {39, u"描画用 ABGR 浮動小数点 16 ビット型カラーフォーマット", {D3DFMT_A16B16G16R16F}},
      {40, u"描画用 ABGR 浮動小数点 32 ビット型カラーフォーマット", {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}},
      {41, u"描画用１チャンネル整数 8 ビット型カラーフォーマット", {D3DFMT_L8, kD3D9FmtA8L8, D3DFMT_A8R8G8B8}},
      {42, u"描画用１チャンネル整数 16 ビット型カラーフォーマット", {kD3D9FmtL16, D3DFMT_G16R16, D3DFMT_A16B16G16R16}},
      {43,
       u"描画用１チャンネル浮動小数点 16 ビット型カラーフォーマット",
       {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}},
      {44,
       u"描画用１チャンネル浮動小数点 32 ビット型カラーフォーマット",
       {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}},
      {45, u"描画用２チャンネル整数 8 ビット型カラーフォーマット", {kD3D9FmtA8L8, D3DFMT_A8R8G8B8}},
      {46, u"描画用２チャンネル整数 16 ビット型カラーフォーマット", {D3DFMT_G16R16, D3DFMT_A16B16G16R16}},
      {47,
       u"描画用２チャンネル浮動小数点 16 ビット型カラーフォーマット",
       {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}},
      {48,
       u"描画用２チャンネル浮動小数点 32 ビット型カラーフォーマット",
       {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}},
  };
  for (const PlainRow& row : rows) {
    // Rows 24 to 34 are asked as plain sampled textures, 35 to 48 as render targets. A row put on
    // the wrong side of 35 would be tested for the wrong use.
    const D3DFORMAT found = FirstUsable(row.candidates, row.index >= 35 ? rt : 0);
    // Stored even when nothing was found, so a 0 in the table tells its readers that the format is
    // not available.
    t.color[row.index] = found;
    if (found != 0) {
      LogFormatLine(row.label, found);
    } else if (row.index == 35) {
      // Rows 35 to 37 have fixed lines of their own, while the other rows build theirs from the
      // label.
      AddLogTextUTF16(u"使用できる 16bit 描画可能カラーフォーマットが見つかりませんでした\n");
    } else if (row.index == 36) {
      AddLogTextUTF16(u"使用できる 32bit 描画可能カラーフォーマットが見つかりませんでした\n");
    } else if (row.index == 37) {
      AddLogTextUTF16(u"使用できるアルファ付き 32bit 描画可能カラーフォーマットが見つかりませんでした\n");
    } else {
      // The integer ABGR row's line has a blank after its first word.
      AddLogFormatUTF16(u"使用できる%s%sがありませんでした", row.index == 24 ? u" " : u"", row.label);
    }
  }
  return 0;
}

// A compressed row: its own format when usable, else the fallback row's.
void ProbeCompressedRow(int index, const char16_t* label, D3DFORMAT format, int fallbackRow) {
  D3D9FormatTableRecord& t = D3D9FormatTable;
  // Asked with usage 0, as compressed formats serve only for sampling here.
  if (TextureUsable(format, 0)) {
    t.color[index] = format;
    AddLogFormatUTF16(u"%sは %s です", label, Graphics_D3D9_FormatName(format));
  } else {
    // Copies a row filled earlier. Without DXT1, row 12 takes row 10, which is A1R5G5B5 when the
    // device accepts that.
    t.color[index] = t.color[fallbackRow];
    AddLogFormatUTF16(u"%sは使えません", label);
  }
}

// Fills the depth rows and the colour-format table; -1 when one of the
// basic colour groups has no usable format.
int ProbeFormats() {
  D3D9FormatTableRecord& t = D3D9FormatTable;
  // Emptied first so that a rebuild on another screen format keeps no row from the earlier device.
  t = D3D9FormatTableRecord{};
  // Both probe helpers read this, so it has to be set ahead of the first FirstDepth or FirstUsable
  // call.
  g_adapterFormat = D3D9Device.backBufferFormat;
  t.screen = D3D9Device.backBufferFormat;
  LogFormatLine(u"画面のフォーマット", t.screen);

  // Each depth row starts from its own depth and then takes what else works; on a device with only
  // D16, all three end as D16. The first row has no substitute and stays 0 without it. None of
  // this fails the start.
  t.depth[0] = FirstDepth({D3DFMT_D16});
  t.depth[1] = FirstDepth({D3DFMT_D24X8, D3DFMT_D32, D3DFMT_D16});
  t.depth[2] = FirstDepth({D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D16});
  LogFormatLine(u"16bit Zバッファフォーマット", t.depth[0]);
  LogFormatLine(u"24bit Zバッファフォーマット", t.depth[1]);
  LogFormatLine(u"32bit Zバッファフォーマット", t.depth[2]);

  struct BasicRow {
    int index;
    const char16_t* label;
    std::initializer_list<D3DFORMAT> candidates;
    const char16_t* missing;  // null: falls back instead of failing
  };
  // Row 6 has to stand before row 7, since row 7 falls back to the format row 6 found.
  const BasicRow basic[] = {
      {6,
       u"16bit カラーフォーマット",
       {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5},
       u"使用できる 16bit カラーフォーマットが見つかりませんでした\n"},
      {7, u"32bit カラーフォーマット", {D3DFMT_X8R8G8B8}, nullptr},
      {8,
       u"アルファ付き 16bit カラーフォーマット",
       {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8},
       u"使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n"},
      {9,
       u"アルファ付き 32bit カラーフォーマット",
       {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4},
       u"使用できるアルファ付き 32bit カラーフォーマットが見つかりませんでした\n"},
      {10,
       u"アルファテスト用 16bit カラーフォーマット",
       {D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4},
       u"使用できるアルファテスト用 16bit カラーフォーマットが見つかりませんでした\n"},
      {11,
       u"アルファテスト用 32bit カラーフォーマット",
       {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4},
       u"使用できるアルファテスト用 32bit カラーフォーマットが見つかりませんでした\n"},
  };
  for (const BasicRow& row : basic) {
    D3DFORMAT found = FirstUsable(row.candidates, 0);
    // Only row 7 gets here with a null `missing`. Row 6 is nonzero by then, because its own
    // failure would have returned already, so the null text never reaches the log call below.
    if (found == 0 && row.missing == nullptr) found = t.color[6];
    if (found == 0) {
      AddLogTextUTF16(row.missing);
      // Leaves the table partly filled; the -1 travels up through SetupDevice and StartBackEnd
      // releases the device.
      return -1;
    }
    t.color[row.index] = found;
    LogFormatLine(row.label, found);
  }

  // These have to follow the basic rows, whose entries 9 and 10 they copy when a compressed format
  // is refused.
  ProbeCompressedRow(12, u"ＤＸＴ１テクスチャフォーマット", D3DFMT_DXT1, 10);
  ProbeCompressedRow(13, u"ＤＸＴ２テクスチャフォーマット", kD3D9FmtDXT2, 9);
  ProbeCompressedRow(14, u"ＤＸＴ３テクスチャフォーマット", D3DFMT_DXT3, 9);
  ProbeCompressedRow(15, u"ＤＸＴ４テクスチャフォーマット", kD3D9FmtDXT4, 9);
  ProbeCompressedRow(16, u"ＤＸＴ５テクスチャフォーマット", D3DFMT_DXT5, 9);
  // Rows 17 and 18 are not probed; they share the 32-bit alpha format of row 9.
  t.color[17] = t.color[9];
  t.color[18] = t.color[9];

  // Runs before the block below, which copies row 35 or 36 into row 49.
  ProbeOptionalRows();

  // The rows that follow others, by the screen's depth.
  const bool screen16 = GetScreenColorBits() == 16;
  // On a 32-bit screen rows 0 and 1 become row 7, rows 2 and 3 row 9, rows 4, 5 and 50 row 11, and
  // row 49 row 36. All the sources are filled by now.
  t.color[0] = t.color[1] = t.color[screen16 ? 6 : 7];
  t.color[2] = t.color[3] = t.color[screen16 ? 8 : 9];
  t.color[4] = t.color[5] = t.color[screen16 ? 10 : 11];
  t.color[49] = t.color[screen16 ? 35 : 36];
  t.color[50] = t.color[screen16 ? 10 : 11];
  return 0;
}

// ---- Device set-up ----------------------------------------------------------------------------

void LogVertexTextureFetch() {
  struct Entry {
    D3DFORMAT format;
    const char16_t* name;
  };
  static const Entry kEntries[] = {{D3DFMT_A8R8G8B8, u"A8R8G8B8"},
                                   {D3DFMT_X8R8G8B8, u"X8R8G8B8"},
                                   {D3DFMT_R5G6B5, u"R5G6B5"},
                                   {D3DFMT_A1R5G5B5, u"A1R5G5B5"},
                                   {D3DFMT_X1R5G5B5, u"X1R5G5B5"}};
  for (const Entry& e : kEntries) {
    // The result goes to the log alone; no table row or flag depends on it.
    const bool usable = D3D9_CheckDeviceFormat(0, D3DDEVTYPE_HAL, g_adapterFormat, D3DUSAGE_QUERY_VERTEXTEXTURE,
                                               D3DRTYPE_TEXTURE, e.format) == D3D_OK;
    AddLogFormatUTF16(usable ? u"%s カラーフォーマットは頂点テクスチャフェッチに使用できます"
                             : u"%s カラーフォーマットは頂点テクスチャフェッチに使用できません",
                      e.name);
  }
}

// Copies h rows of h pixels between two locked rectangles.
void CopyRows(const D3DLOCKED_RECT& from, const D3DLOCKED_RECT& to, int h, int bytesPerPixel) {
  // `h` serves as both width and height, as the areas are square. The two pitches may differ, so
  // rows are copied one by one: at h = 256 and 4 bytes per pixel each row moves 1024 bytes,
  // whatever the pitch.
  for (int y = 0; y < h; ++y)
    std::memcpy(static_cast<std::uint8_t*>(to.pBits) + static_cast<std::ptrdiff_t>(y) * to.Pitch,
                static_cast<const std::uint8_t*>(from.pBits) + static_cast<std::ptrdiff_t>(y) * from.Pitch,
                static_cast<std::size_t>(h) * static_cast<std::size_t>(bytesPerPixel));
}

// Formats not named here count as 4 bytes. A further 16-bit back-buffer format needs a case, or
// CopyRows would copy twice the width of each row.
int BytesPerPixel(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: return 2;
    default: return 4;
  }
}

// `start` has to come from an earlier GetPerfCount; the difference is unsigned, so a later start
// would give a huge value.
std::int64_t NanosecondsSince(std::uint64_t start) {
  return static_cast<std::int64_t>(PerfCountToNanoSeconds(GetPerfCount() - start));
}

// Times reading an h x h square of the back buffer both ways; false when a
// step failed.
bool TimeReadPass(int h, std::int64_t* lockTime, std::int64_t* targetTime) {
  // lockTime may already be written when a later step fails, so the caller may use the two times
  // only when the result is true.
  const D3DFORMAT format = D3D9Device.backBufferFormat;
  const int bpp = BytesPerPixel(format);
  const RECT square{0, 0, h, h};
  IDirect3DSurface9* sink = nullptr;
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* sink2 = nullptr;
  bool ok = false;
  D3DLOCKED_RECT sinkLock{};
  const UINT edge = static_cast<UINT>(h);
  // `sink` stays locked throughout, and both methods copy into it, so the two times differ only in
  // how the pixels leave the back buffer.
  if (D3D9Dev_CreateOffscreenPlainSurfaceDirect(edge, edge, format, D3DPOOL_SYSTEMMEM, &sink, nullptr) == D3D_OK &&
      D3D9Surface_LockRectDirect(sink, &sinkLock, &square, D3DLOCK_READONLY) == D3D_OK) {
    // Runs once. The loop form lets a failed step `break` to the shared unlock and releases below.
    do {
      std::uint64_t start = GetPerfCount();
      D3DLOCKED_RECT back{};
      if (D3D9Surface_LockRectDirect(D3D9Device.backBuffer, &back, &square, D3DLOCK_READONLY) != D3D_OK) break;
      CopyRows(back, sinkLock, h, bpp);
      D3D9Surface_UnlockRectDirect(D3D9Device.backBuffer);
      *lockTime = NanosecondsSince(start);

      // Making the two surfaces is inside the second measurement, so this method is charged for
      // its temporary objects as well as for the copies.
      start = GetPerfCount();
      if (D3D9Dev_CreateRenderTargetDirect(edge, edge, format, 0, 0, 0, &target, nullptr) != D3D_OK) break;
      if (D3D9Dev_CreateOffscreenPlainSurfaceDirect(edge, edge, format, D3DPOOL_SYSTEMMEM, &sink2, nullptr) != D3D_OK)
        break;
      // The target is h x h like the source square, so nothing is scaled.
      if (D3D9Dev_StretchRect(D3D9Device.backBuffer, &square, target, nullptr, D3DTEXF_NONE) != D3D_OK) break;
      if (D3D9Dev_GetRenderTargetData(target, sink2) != D3D_OK) break;
      D3DLOCKED_RECT read{};
      if (D3D9Surface_LockRectDirect(sink2, &read, nullptr, D3DLOCK_READONLY) != D3D_OK) break;
      CopyRows(read, sinkLock, h, bpp);
      D3D9Surface_UnlockRectDirect(sink2);
      *targetTime = NanosecondsSince(start);
      ok = true;
    } while (false);
    // Reached after a `break` too, and right in both cases, because the condition above let only a
    // locked `sink` in.
    D3D9Surface_UnlockRectDirect(sink);
  }
  // Surfaces that were never made are still null here, and ReleaseSlot passes over them.
  ReleaseSlot(sink2);
  ReleaseSlot(target);
  ReleaseSlot(sink);
  return ok;
}

int ChooseBackBufferReadMethod() {
  // Cleared first, so each early return below leaves the render-target method chosen.
  D3D9Device.useBackBufferLock = 0;
  // D3D9_CreateDevice asks for a lockable back buffer only without multisampling, so there is
  // nothing to time in this case.
  if (D3D9Device.multiSampleCount != 0) {
    AddLogTextUTF16(u"フルシーンアンチエイリアスを使用する場合はバックバッファはロックできません\n");
    return 0;
  }
  int width = 0, height = 0;
  GetMainScreenSize(&width, &height);
  // Halves until the square fits: a 640 x 480 screen keeps 256, and 200 x 150 ends at 128. It
  // stops at 1 even for a size of 0.
  int h = 256;
  while (h > 1 && (h > width || h > height)) h /= 2;
  bool lastOk = false;
  std::int64_t a = -1, b = -1;
  // Each pass overwrites the one before, so only the third counts. One-off costs of the first run
  // stay out of the comparison.
  for (int pass = 0; pass < 3; ++pass) {
    a = b = -1;
    lastOk = TimeReadPass(h, &a, &b);
  }
  // -1 stands for not measured, also when only the second half of the last pass failed.
  D3D9Device.lockReadNanoseconds = lastOk ? a : -1;
  D3D9Device.renderTargetReadNanoseconds = lastOk ? b : -1;
  if (!lastOk) {
    AddLogTextUTF16(u"バックバッファはロックできません\n");
    return 0;
  }
  // The int casts touch the log text only; the comparison below uses the full 64-bit times.
  AddLogFormatUTF16(u"バックバッファロック転送の時間:%dnsec  一時的な描画可能バッファを使用した転送の時間:%dnsec",
                    static_cast<int>(a), static_cast<int>(b));
  // The lock has to be strictly faster; equal times keep the render-target method.
  if (a < b) {
    D3D9Device.useBackBufferLock = 1;
    AddLogTextUTF16(u"バックバッファロックを使用します\n");
  } else {
    AddLogTextUTF16(u"バックバッファロックを使用しません\n");
  }
  return 0;
}

// In exclusive full screen the mode change may have moved or resized the
// adapter's monitor: its rectangle as it is now replaces the display
// table's, where the window placement and the display queries read it.
void RefreshDisplayRect(std::uint32_t adapter) {
  HMONITOR monitor = D3D9_GetAdapterMonitor(adapter);
  MONITORINFO info{};
  // GetMonitorInfoW checks this size and fails when it is not set.
  info.cbSize = sizeof(info);
  if (monitor == nullptr || GetMonitorInfoW(monitor, &info) == 0) return;
  // The table is collected afresh before being corrected. With an error or no displays there is no
  // entry to write to, so the function stops.
  if (Graphics_CollectDisplayInfo() < 0 || DisplayTable.count <= 0) return;
  // The display in use is the default and is replaced when an entry with the adapter's own monitor
  // handle turns up.
  DisplayInfo* entry = &DisplayTable.displays[GetDisplayInUseIndex()];
  for (int i = 0; i < DisplayTable.count; ++i)
    if (DisplayTable.displays[i].monitor == monitor) entry = &DisplayTable.displays[i];
  entry->left = info.rcMonitor.left;
  entry->top = info.rcMonitor.top;
  entry->right = info.rcMonitor.right;
  entry->bottom = info.rcMonitor.bottom;
}

int SetupDevice() {
  D3D9DeviceRecord& d = D3D9Device;
  // Done after the device exists, because creating it is what switches the display mode.
  if (IsExclusiveFullScreen() != 0) RefreshDisplayRect(d.adapter);

  // Asks the device made, not the adapter: with software vertex processing the vertex shader
  // version can be higher than the hardware's own, which vertexShaderVersionBefore keeps for the
  // log.
  D3D9Dev_GetDeviceCaps(&d.caps);
  const D3DCAPS9& c = d.caps;
  // The low word holds the version, major in its high byte and minor in its low byte: 0xFFFE0300
  // becomes 0x300, version 3.0.
  const DWORD vs = c.VertexShaderVersion & 0xFFFF;
  const DWORD ps = c.PixelShaderVersion & 0xFFFF;
  d.vertexShader20 = vs >= 0x200 ? 1 : 0;
  d.pixelShader20 = ps >= 0x200 ? 1 : 0;
  // Direct3D 9 pairs 3.0 vertex shaders with 3.0 pixel shaders only, so 3.0 on one side alone
  // clears both flags.
  const bool both30 = vs >= 0x300 && ps >= 0x300;
  d.vertexShader30 = d.pixelShader30 = both30 ? 1 : 0;
  d.tempRegister = (c.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP) != 0 ? 1 : 0;
  d.blendOperations = (c.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) != 0 ? 1 : 0;
  d.separateAlpha = (c.PrimitiveMiscCaps & D3DPMISCCAPS_SEPARATEALPHABLEND) != 0 ? 1 : 0;
  d.maxTextureBlendStages = static_cast<std::int32_t>(c.MaxTextureBlendStages);
  d.powerOfTwoOnly = (c.TextureCaps & D3DPTEXTURECAPS_POW2) != 0 ? 1 : 0;
  d.nonPowerOfTwoConditional = (c.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0 ? 1 : 0;
  // A reported limit of 0 is replaced by 256, so later size checks have a usable bound.
  d.maxTextureWidth = c.MaxTextureWidth == 0 ? 256 : static_cast<std::int32_t>(c.MaxTextureWidth);
  d.maxTextureHeight = c.MaxTextureHeight == 0 ? 256 : static_cast<std::int32_t>(c.MaxTextureHeight);
  d.maxPrimitiveCount = static_cast<std::int32_t>(c.MaxPrimitiveCount);
  d.maxVertexIndex = static_cast<std::int32_t>(c.MaxVertexIndex);
  // Kept for the next Graphics_D3D9_CreateDevice, which drops multisampling when the value is
  // below 200.
  d.previousShaderModel = d.pixelShader30 != 0 ? 300 : (d.pixelShader20 != 0 ? 200 : 0);

  GraphicsSystemFlagsRecord& f = GraphicsSystemFlags;
  // One limit serves both directions, hence the smaller: 4096 x 2048 gives 2048.
  f.maxTextureSize = std::min(d.maxTextureWidth, d.maxTextureHeight);
  // 1 means sizes need not be powers of two, 2 that other sizes work under the device's
  // conditions, and 0 that powers of two are required.
  f.textureSizeRule = d.powerOfTwoOnly == 0 ? 1 : (d.nonPowerOfTwoConditional != 0 ? 2 : 0);
  f.squareTexturesOnly = (c.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0 ? 1 : 0;
  // Never more than 8, whatever the device reports.
  f.maxRenderTargets = static_cast<std::int32_t>(std::min<DWORD>(c.NumSimultaneousRTs, 8));
  // Needs both shader kinds at 2.0. The shader set-up may still clear it when the vertex
  // declarations fail.
  f.shadersAvailable = d.vertexShader20 != 0 && d.pixelShader20 != 0 ? 1 : 0;
  f.addBlendOnly = d.blendOperations != 0 ? 0 : 1;
  // Direct3D 9 takes whole coordinates as pixel centres.
  f.halfPixelShift = 1;
  f.vertexColorOrder = 1;
  f.viewportUpsideDown = 0;
  f.renderTargetViewportUpsideDown = 0;

  D3DADAPTER_IDENTIFIER9 id{};
  if (D3D9_GetAdapterIdentifier(0, 0, &id) == D3D_OK) {
    char16_t driver[kD3D9DeviceTextChars / 2]{};
    char16_t description[kD3D9DeviceTextChars / 2]{};
    Char_ConvertString(id.Driver, -1, CharFormat_SingleByte, driver, sizeof(driver), CharFormat_Utf16LE);
    Char_ConvertString(id.Description, -1, CharFormat_SingleByte, description, sizeof(description), CharFormat_Utf16LE);
    AddLogFormatUTF16(u"Driver:%s  Description:%s", driver, description);
    std::u16string both = std::u16string(driver) + u" " + description;
    // Cut to one less than the array, which leaves room for the terminator written below.
    both.resize(std::min<std::size_t>(both.size(), kD3D9DeviceTextChars - 1));
    std::copy(both.begin(), both.end(), d.deviceDescription);
    d.deviceDescription[both.size()] = 0;
  }

  D3DSURFACE_DESC desc{};
  // The real format replaces the recorded one before the probing starts. Should the query fail,
  // the earlier value stays.
  if (d.backBuffer != nullptr && D3D9Surface_GetDesc(d.backBuffer, &desc) == D3D_OK) d.backBufferFormat = desc.Format;
  if (d.backBufferFormat == D3DFMT_X8R8G8B8 || d.backBufferFormat == D3DFMT_R5G6B5 ||
      d.backBufferFormat == D3DFMT_X1R5G5B5)
    AddLogFormatUTF16(u"画面のフォーマットは %s です", Graphics_D3D9_FormatName(d.backBufferFormat));
  else
    AddLogFormatUTF16(u"画面のフォーマットは %d です", static_cast<int>(d.backBufferFormat));

  // The only step here that can fail the set-up; the remaining ones log or measure.
  if (ProbeFormats() != 0) return -1;
  LogVertexTextureFetch();

  AddLogFormatUTF16(u"一度に描画できるプリミティブの最大数:%d", d.maxPrimitiveCount);
  AddLogFormatUTF16(u"対応している最大頂点インデックス:%d", d.maxVertexIndex);
  AddLogFormatUTF16(u"同時にレンダリングできるバッファの数:%d", static_cast<int>(c.NumSimultaneousRTs));
  AddLogFormatUTF16(u"最大テクスチャサイズ　幅:%d 高さ:%d", static_cast<int>(c.MaxTextureWidth),
                    static_cast<int>(c.MaxTextureHeight));
  AddLogFormatUTF16(u"テクスチャステージテンポラリレジスタ：%s", d.tempRegister != 0 ? u"使用可" : u"使用不可");
  AddLogFormatUTF16(u"減算合成のハードウェア対応：%s", d.blendOperations != 0 ? u"ネイティブ" : u"エミュレート");
  // Under software processing the two versions differ in meaning: the adapter's own from before
  // creation, and the emulated one the device now reports.
  if (d.hardwareVertexProcessing != 0) {
    AddLogFormatUTF16(u"ハードウェア頂点シェーダーバージョンコード：%x", static_cast<unsigned>(vs));
    AddLogTextUTF16(u"エミュレーション頂点シェーダーバージョンコード：エミュレーション無し\n");
  } else {
    AddLogFormatUTF16(u"ハードウェア頂点シェーダーバージョンコード：%x",
                      static_cast<unsigned>(d.vertexShaderVersionBefore & 0xFFFF));
    AddLogFormatUTF16(u"エミュレーション頂点シェーダーバージョンコード：%x", static_cast<unsigned>(vs));
  }
  AddLogFormatUTF16(u"ピクセルシェーダーバージョンコード：%x", static_cast<unsigned>(ps));

  // Comes last because it locks and copies the real back buffer and needs the format settled
  // above.
  return ChooseBackBufferReadMethod();
}

// Clean-up for a start that failed part way. Slots not yet filled are null and passed over, and
// the order keeps the surfaces ahead of their device and the library behind the interface.
void ReleaseEverything() {
  Graphics_D3D9_Texture_ReleaseDeviceObjects();
  ReleaseSlot(D3D9Device.depthSurface);
  ReleaseSlot(D3D9Device.backBuffer);
  D3D9_ReleaseDevice();
  // A new device begins outside a scene, so the flag must not survive the old one.
  D3D9StateCache.inScene = 0;
  D3D9_ReleaseDirect3D();
  if (D3D9DeviceObjects.module != nullptr) {
    D3D9_FreeLibrary();
    AddLogTextUTF16(u"d3d9.dll の解放 1\n");
  }
  DDraw_Release();
}

}  // namespace

// Returns a literal that needs no freeing, or null for a format not in the table, which callers
// have to check before printing.
const char16_t* Graphics_D3D9_FormatName(D3DFORMAT format) {
  for (const FormatName& n : kFormatNames)
    if (n.format == format) return n.name;
  return nullptr;
}

// ---- Libraries and objects ------------------------------------------------------------------------

int D3D9_LoadLibrary() {
  // Makes a repeated load harmless to the balance: LoadLibraryW would otherwise count once more
  // than FreeLibrary undoes.
  if (D3D9DeviceObjects.module != nullptr) return 0;
  D3D9DeviceObjects.module = LoadLibraryW(u"d3d9.dll");
  if (D3D9DeviceObjects.module == nullptr) {
    AddLogTextUTF16(u"d3d9.dll の読み込みに失敗しました\n");
    return -1;
  }
  return 0;
}

// To be called only after the device and interface are released, as their code lies in this
// library.
int D3D9_FreeLibrary() {
  if (D3D9DeviceObjects.module != nullptr) FreeLibrary(D3D9DeviceObjects.module);
  D3D9DeviceObjects.module = nullptr;
  return 0;
}

int D3D9_CreateDirect3D() {
  // On a second round after -2 this drops the extended object, so the plain one can take its
  // place.
  D3D9_ReleaseDirect3D();
  D3D9DeviceObjectsRecord& o = D3D9DeviceObjects;
  if (o.module == nullptr) return -1;
  if (o.forbidExtended == 0) {
    AddLogTextUTF16(u"IDirect3D9Ex オブジェクトを取得します.... ");
    // Looked up by name because Windows before Vista does not have this function; a null address
    // leads on to the plain interface.
    auto createEx = FromProc<CreateEx>(GetProcAddress(o.module, "Direct3DCreate9Ex"));
    IDirect3D9Ex* object = nullptr;
    if (createEx != nullptr && createEx(D3D_SDK_VERSION, &object) == S_OK && object != nullptr) {
      // One object under two names with a single reference, which D3D9_ReleaseDirect3D accounts
      // for.
      o.direct3DEx = object;
      o.direct3D = object;
    }
  }
  // True when the extended interface was forbidden, not exported or not created; failing there is
  // no error in itself.
  if (o.direct3D == nullptr) {
    AddLogTextUTF16(u"IDirect3D9 オブジェクトを取得します.... ");
    auto create = FromProc<Create>(GetProcAddress(o.module, "Direct3DCreate9"));
    if (create == nullptr) {
      AddLogTextUTF16(u"Direct3DCreate9 APIのアドレス取得に失敗しました\n");
      return -1;
    }
    o.direct3D = create(D3D_SDK_VERSION);
    if (o.direct3D == nullptr) {
      AddLogTextUTF16(u"IDirect3D9 オブジェクトの取得に失敗しました\n");
      return -1;
    }
  }
  AddLogTextUTF16(u"成功\n");
  return 0;
}

int D3D9_ReleaseDirect3D() {
  // The extended pointer names the same object.
  ReleaseSlot(D3D9DeviceObjects.direct3D);
  D3D9DeviceObjects.direct3DEx = nullptr;
  return 0;
}

int D3D9_ReleaseDevice() {
  // The swap chain's reference goes first. deviceEx is only cleared, since releasing `device`
  // already gave up the reference both share.
  ReleaseSlot(D3D9DeviceObjects.swapChain);
  ReleaseSlot(D3D9DeviceObjects.device);
  D3D9DeviceObjects.deviceEx = nullptr;
  return 0;
}

// Gives 0 on success, -1 when this configuration failed and another may be tried, and -2 when the
// interface itself has to be made again. The caller makes sure direct3D is not null.
int D3D9_CreateDevice() {
  D3D9DeviceRecord& d = D3D9Device;
  D3D9DeviceObjectsRecord& o = D3D9DeviceObjects;
  D3DPRESENT_PARAMETERS p{};
  D3DDISPLAYMODEEX mode{};
  const bool exclusive = IsExclusiveFullScreen() != 0;
  // The display chosen by the program, when it chose one.
  if (ScreenModeSettings.displayChosen != 0) Graphics_CollectDisplayInfo();
  // Adapter 0, the default one, is used unless the program picked a display.
  d.adapter = ScreenModeSettings.displayChosen != 0 ? static_cast<std::uint32_t>(GetDisplayInUseIndex()) : 0;
  const UINT adapter = d.adapter;
  int width = 0, height = 0;
  GetMainScreenSize(&width, &height);
  if (exclusive) {
    const ScreenDisplayMode& chosen = ScreenModeSettings.chosenMode;
    // A chosen mode overrides the picture size only where it is positive, so an unset mode falls
    // back to the main screen size.
    p.BackBufferWidth = static_cast<UINT>(chosen.width > 0 ? chosen.width : width);
    p.BackBufferHeight = static_cast<UINT>(chosen.height > 0 ? chosen.height : height);
    const int bits = GetScreenColorBits();
    // A 16-bit request takes R5G6B5 when the adapter lists at least one mode for it, else
    // X1R5G5B5.
    if (bits == 16)
      p.BackBufferFormat =
          o.direct3D->GetAdapterModeCount(adapter, D3DFMT_R5G6B5) != 0 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
    else if (bits == 32)
      p.BackBufferFormat = D3DFMT_X8R8G8B8;
    else {
      AddLogTextUTF16(u"非対応のバックバッファービット深度が指定されました\n");
      // A depth such as 24 ends here. The caller then stores 32 as the depth and tries once more.
      return -1;
    }
    p.BackBufferCount = 1;
    p.Windowed = 0;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.FullScreen_RefreshRateInHz = static_cast<UINT>(ScreenModeSettings.refreshRate);
    // The leading 24 is the structure's size in bytes: six fields of 4 bytes each. CreateDeviceEx
    // wants this mode to match the back buffer of `p`.
    mode = D3DDISPLAYMODEEX{24,
                            p.BackBufferWidth,
                            p.BackBufferHeight,
                            p.FullScreen_RefreshRateInHz,
                            p.BackBufferFormat,
                            D3DSCANLINEORDERING_PROGRESSIVE};
    AddLogFormatUTF16(u"画面解像度を %u x %u  リフレッシュレートを %dHz に変更します", p.BackBufferWidth,
                      p.BackBufferHeight, static_cast<int>(p.FullScreen_RefreshRateInHz));
    SetDesktopComposition(0);
    if (WinAPIData.DwmEnableCompositionFunc != nullptr) AddLogTextUTF16(u"Desktop Window Manager を無効にしました\n");
  } else {
    D3DDISPLAYMODE display{};
    o.direct3D->GetAdapterDisplayMode(0, &display);
    // A windowed device draws in the desktop's own format.
    p.BackBufferFormat = display.Format;
    if (IsWindowedMode() != 0) {
      p.BackBufferWidth = static_cast<UINT>(width);
      p.BackBufferHeight = static_cast<UINT>(height);
    } else {
      // The desktop-size full screen covers the display the window is on:
      // its desktop as the front end found it, the one the picture's
      // place is worked out in.
      const ScreenDisplayMode& desktop = ScreenModeSettings.chosenMode;
      p.BackBufferWidth = desktop.width > 0 ? static_cast<UINT>(desktop.width) : display.Width;
      p.BackBufferHeight = desktop.height > 0 ? static_cast<UINT>(desktop.height) : display.Height;
    }
    p.BackBufferCount = 1;
    p.Windowed = 1;
    // COPY keeps the back buffer's contents after a present; multisampling is allowed only with
    // DISCARD.
    p.SwapEffect = d.multiSampleCount == 0 ? D3DSWAPEFFECT_COPY : D3DSWAPEFFECT_DISCARD;
    // Stays 0 for a desktop format not listed, and the stored screen mode is then left alone.
    int bits = 0;
    if (display.Format == D3DFMT_X8R8G8B8) bits = 32;
    if (display.Format == D3DFMT_R5G6B5 || display.Format == D3DFMT_X1R5G5B5 || display.Format == D3DFMT_A1R5G5B5)
      bits = 16;
    if (bits != 0) Graphics_StoreScreenMode(width, height, bits, ScreenModeSettings.refreshRate);
    SetDesktopComposition(1);
  }
  // Comes after the back-buffer format is chosen, because support depends on it. The lowered type
  // and quality are written back, so the record tells what the device really got.
  if (d.multiSampleCount != 0) {
    D3DMULTISAMPLE_TYPE type = static_cast<D3DMULTISAMPLE_TYPE>(d.multiSampleCount);
    DWORD quality = static_cast<DWORD>(d.multiSampleQuality);
    D3D9_CheckMultiSampleDirect(p.BackBufferFormat, &type, &quality, 0);
    d.multiSampleCount = static_cast<std::int32_t>(type);
    d.multiSampleQuality = static_cast<std::int32_t>(quality);
  } else {
    d.multiSampleQuality = 0;
  }
  p.MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(d.multiSampleCount);
  p.MultiSampleQuality = static_cast<DWORD>(d.multiSampleQuality);
  if (p.MultiSampleType != 0) p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.hDeviceWindow = GetOutputWindowHandle();
  // Direct3D makes no depth buffer of its own; D3D9Start_CreateDepthBuffer adds it later in the
  // start.
  p.EnableAutoDepthStencil = 0;
  // ChooseBackBufferReadMethod locks the back buffer, which needs this flag, and Direct3D does not
  // allow it together with multisampling.
  p.Flags = d.multiSampleCount == 0 ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
  p.PresentationInterval = GetVSyncWait() == 0 ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE;

  HWND focus = GetMainWindowHandle();
  D3DCAPS9 caps{};
  o.direct3D->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps);
  // Tested on the adapter before creation. Below 2.0 on either side, vertices are processed in
  // software from the first attempt.
  d.hardwareVertexProcessing =
      (caps.VertexShaderVersion & 0xFFFF) >= 0x200 && (caps.PixelShaderVersion & 0xFFFF) >= 0x200 ? 1 : 0;
  d.vertexShaderVersionBefore = caps.VertexShaderVersion;

  const DWORD mixed = D3DCREATE_MIXED_VERTEXPROCESSING;
  const DWORD software = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  if (o.direct3DEx != nullptr) {
    AddLogTextUTF16(u"IDirect3DDevice9Ex オブジェクトを取得します.... ");
    IDirect3DDevice9Ex* device = nullptr;
    // The extended call wants a display mode for exclusive full screen and null for a window.
    D3DDISPLAYMODEEX* modeArg = exclusive ? &mode : nullptr;
    HRESULT hr = o.direct3DEx->CreateDeviceEx(adapter, D3DDEVTYPE_HAL, focus,
                                              d.hardwareVertexProcessing != 0 ? mixed : software, &p, modeArg, &device);
    if (hr != D3D_OK) {
      // Cleared before the second attempt so that the log lines and SetupDevice describe the
      // software device.
      d.hardwareVertexProcessing = 0;
      hr = o.direct3DEx->CreateDeviceEx(adapter, D3DDEVTYPE_HAL, focus, software, &p, modeArg, &device);
    }
    if (hr != D3D_OK) {
      // Makes the next D3D9_CreateDirect3D skip the extended interface; without it the -2 below
      // would repeat the same failure forever.
      o.forbidExtended = 1;
      AddLogTextUTF16(u"Direct3DDevice9Ex の作成に失敗しました\n");
      return -2;
    }
    // Both names share the one reference CreateDeviceEx returned.
    o.deviceEx = device;
    o.device = device;
    // Limits the frames queued ahead to one, which shortens the delay between input and picture.
    device->SetMaximumFrameLatency(1);
  } else {
    AddLogTextUTF16(u"IDirect3DDevice9 オブジェクトを取得します.... ");
    IDirect3DDevice9* device = nullptr;
    HRESULT hr = o.direct3D->CreateDevice(adapter, D3DDEVTYPE_HAL, focus,
                                          d.hardwareVertexProcessing != 0 ? mixed : software, &p, &device);
    if (hr != D3D_OK) {
      // The same software fallback as on the extended path; when it fails too, -1 lets the caller
      // try other screen settings.
      d.hardwareVertexProcessing = 0;
      hr = o.direct3D->CreateDevice(adapter, D3DDEVTYPE_HAL, focus, software, &p, &device);
    }
    if (hr != D3D_OK) {
      AddLogTextUTF16(u"Direct3DDevice9 の作成に失敗しました\n");
      return -1;
    }
    o.device = device;
  }
  AddLogTextUTF16(d.hardwareVertexProcessing != 0 ? u"ハードウエア頂点演算を使用します\n"
                                                  : u"ソフトウエア頂点演算を使用します\n");

  D3DCOLOR clear = 0xFF000000u;
  if (IsWindowedMode() != 0 || GetEffectiveFullscreenScalingMode() == 2) {
    const GraphicsScreenSettingsRecord& s = GraphicsScreenSettings;
    // Each component is cut to 8 bits and packed under full alpha: a background of 16, 32, 48
    // becomes 0xFF102030.
    clear = 0xFF000000u | (static_cast<DWORD>(s.backgroundColor[0] & 0xFF) << 16) |
            (static_cast<DWORD>(s.backgroundColor[1] & 0xFF) << 8) | static_cast<DWORD>(s.backgroundColor[2] & 0xFF);
  }
  D3D9Dev_SetRenderState(D3DRS_ZENABLE, 1);
  // Each round clears and presents, and the clear after the loop fills the buffer drawn next, so
  // leftover memory is not shown.
  for (int i = 0; i < 3; ++i) {
    D3D9Dev_Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
    o.device->Present(nullptr, nullptr, GetOutputWindowHandle(), nullptr);
  }
  D3D9Dev_Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
  // Adds a reference that D3D9_ReleaseDevice gives back.
  o.device->GetSwapChain(0, &o.swapChain);
  std::u16string_view api = u"DirectX 9";
  std::copy(api.begin(), api.end(), d.apiName);
  d.apiName[api.size()] = 0;
  return 0;
}

// Tries up to four configurations: the settings as they are, the same size at 32 bits, 800 x 600,
// and 1024 x 768. After each, -2 leaves at once, because a new interface is needed before anything
// else can work.
int Graphics_D3D9_CreateDevice() {
  if (D3D9DeviceObjects.direct3D == nullptr) return -1;
  if (D3D9DeviceObjects.device != nullptr) {
    D3D9_ReleaseDevice();
    AddLogTextUTF16(u"Direct3DDevice9 の解放 2\n");
  }
  D3D9StateCache.inScene = 0;
  D3D9DeviceRecord& d = D3D9Device;
  // Judged by the last device's shader model. Below 2.0 the multisample request is dropped for
  // good, not only for this attempt.
  if (d.previousShaderModel < 200) d.multiSampleCount = d.multiSampleQuality = 0;

  int result = D3D9_CreateDevice();
  if (result == -2) return -2;
  if (result != 0) {
    int width = 0, height = 0;
    GetMainScreenSize(&width, &height);
    Graphics_StoreScreenMode(width, height, 32, ScreenModeSettings.refreshRate);
    result = D3D9_CreateDevice();
    if (result == -2) return -2;
  }
  if (result != 0) {
    // Changes the main screen size itself, so a success here leaves the program running at 800 x
    // 600.
    Graphics_SetMainScreenSize(800, 600);
    result = D3D9_CreateDevice();
    if (result == -2) return -2;
  }
  if (result != 0) {
    Graphics_SetMainScreenSize(1024, 768);
    result = D3D9_CreateDevice();
    if (result == -2) return -2;
  }
  if (result != 0) return -1;

  DDraw_CalibrateVSyncWait();
  Graphics_D3D9_StateCache_ClearDeviceFields();
  // Has to come before SetupDevice, which reads the real format from this surface and times
  // reading it.
  D3D9Dev_GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &d.backBuffer);
  AddLogTextUTF16(u"成功\n");
  // A failure here leaves the device in place; StartBackEnd does the releasing.
  return SetupDevice();
}

namespace {

// The ordered start. The shader-constant store is emptied only by a first
// start: a rebuild after a lost device keeps what the front end set (the
// added colour, the matrices), which the states' re-issue then sends to the
// new device; the front end skips a value it believes set already.
int StartBackEnd(bool emptyConstantStore) {
  // Stays 0 until all steps are done, and is set to 1 as the last act of a successful start.
  GraphicsSystemFlags.deviceInUse = 0;
  if (D3D9_LoadLibrary() != 0) return -1;
  // A failure skips the loop and falls through to the clean-up, which also frees the library just
  // loaded.
  bool ok = DDraw_CreateForVSync() == 0;
  // Runs at most twice: -2 comes only from the extended path, and that path forbids itself before
  // returning it.
  while (ok) {
    if (D3D9_CreateDirect3D() != 0) {
      ok = false;
      break;
    }
    const int result = Graphics_D3D9_CreateDevice();
    // Goes back to D3D9_CreateDirect3D, which releases the extended object before making the plain
    // one.
    if (result == -2) continue;
    ok = result == 0;
    break;
  }
  if (ok) ok = D3D9Start_CreateDepthBuffer() == 0;
  if (ok && emptyConstantStore) D3D9Start_InitShaderConstants();
  if (ok) ok = D3D9Start_SetupShaders() == 0;
  // The toon outline's brightness volume; drawing goes on without it.
  if (ok && GraphicsSystemFlags.shadersAvailable != 0) Graphics_D3D9_MaxLuminanceVolume_Create();
  // Full-screen scaling draws through the sub back buffer from the start;
  // without one the frame is shown unscaled.
  if (ok && IsExclusiveFullScreen() != 0 && GraphicsSystemFlags.shadersAvailable != 0) Graphics_D3D9_SetupSubBackBuffer();
  if (!ok) {
    ReleaseEverything();
    return -1;
  }
  GraphicsSystemFlags.deviceInUse = 1;
  return 0;
}

}  // namespace

int Graphics_D3D9_Start() { return StartBackEnd(false); }

int Graphics_D3D9_Startup() { return StartBackEnd(true) != 0 ? -1 : 0; }

int Graphics_D3D9_AfterStartup() {
  // The states come first because the pixel probe below really draws.
  Graphics_D3D9_ReapplyAllStates();
  D3D9Device.drawOffsetThird = 0.0f;
  D3D9Device.drawOffsetY = -0.5f;
  // The tries write drawOffsetX themselves, so the returned value has to be stored to replace the
  // last one tried.
  D3D9Device.drawOffsetX = Graphics_D3D9_ChoosePixelOffset(&Graphics_D3D9_ProbeCircle);
  return 0;
}

// ---- Half-pixel check ------------------------------------------------------------------------------

float Graphics_D3D9_ChoosePixelOffset(D3D9PixelProbe drawAndProbe) {
  // Tried in this order. If -0.5 colours the left point, -0.1 is tried; if that fails too, the
  // answer is 0.0.
  const float tries[] = {-0.5f, -0.1f};
  for (float offset : tries) {
    // Written to the shared record before drawing, so the probe's circle is drawn with the offset
    // under test.
    D3D9Device.drawOffsetX = offset;
    std::uint32_t left = 0, right = 0;
    // The left point has to stay black and the right one has to be lit. A failed probe counts as a
    // wrong offset.
    if (drawAndProbe(&left, &right) == 0 && left == 0 && right != 0) return offset;
  }
  return 0.0f;
}

namespace {

// The colour of one probe point. The device reads every pixel back opaque,
// so an opaque white pixel reads as -1 like a failed read: a point outside
// the draw target is refused here instead, and the probe then fails as when
// the circle missed.
bool ReadProbePixel(int x, int y, std::uint32_t* colour) {
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  // On a target 20 pixels wide the point at x = 26 is refused. Accepted points keep only the low
  // 24 bits, so opaque black 0xFF000000 compares as 0.
  if (x >= s.targetWidth || y >= s.targetHeight) return false;
  *colour = static_cast<std::uint32_t>(GetDrawTargetPixel(x, y)) & 0xFFFFFFu;
  return true;
}

}  // namespace

// The circle's centre is 16 and its radius 10, so it spans x = 6 to 26. The left point, 5, lies
// just outside and the right one, 26, on the edge, so a shift of one pixel shows at one of them.
int Graphics_D3D9_ProbeCircle(std::uint32_t* left, std::uint32_t* right) {
  if (D3D9DeviceObjects.device == nullptr) return -1;
  // The square is made black first: the start-up cleared the screen to the
  // background colour, and a pixel the circle missed must read 0.
  const int black = static_cast<int>(MakeScreenColor(0, 0, 0));
  if (DrawRect(5, 5, 28, 28, black, 1) < 0) return -1;
  int result = -1;
  // The points are read only after the circle was drawn; when either read is refused the result
  // stays -1.
  if (DrawCircleShape(16, 16, 10, static_cast<int>(MakeScreenColor(255, 255, 255)), 1, 1) >= 0 &&
      ReadProbePixel(5, 16, left) && ReadProbePixel(26, 16, right)) {
    result = 0;
  }
  const std::int32_t* bg = GraphicsScreenSettings.backgroundColor;
  // Paints the background colour back whether the probe worked or not, so the test square does not
  // remain on the screen.
  DrawRect(5, 5, 28, 28, static_cast<int>(MakeScreenColor(bg[0] & 0xFF, bg[1] & 0xFF, bg[2] & 0xFF)), 1);
  return result;
}

// ---- Shut-down and settings ------------------------------------------------------------------

int Graphics_D3D9_End() {
  // Model vertex buffers belong to the device, so they are released while it still exists, and
  // only if there is one.
  if (D3D9_HasDevice()) MV1_ReleaseAllVertexBuffers();
  D3D9Start_ReleaseShaderObjects();
  if (ScreenRestoreState.displayModeChanged != 0) {
    // A null mode with flags 0 returns the display to the settings stored in the registry.
    // Clearing the mark afterwards keeps a second shut-down from doing it again.
    ChangeDisplaySettingsW(nullptr, 0);
    ScreenRestoreState.displayModeChanged = 0;
  }
  // An open scene is closed before its surfaces go.
  Graphics_D3D9_EndSceneIfOpen();
  ReleaseSlot(D3D9Device.depthSurface);
  Graphics_D3D9_ReleaseSubBackBuffer();
  Graphics_D3D9_Texture_ReleaseDeviceObjects();
  ReleaseSlot(D3D9Device.backBuffer);
  Graphics_D3D9_StateCache_ReleaseHeld();
  // Follows the release of the surfaces, textures and shaders made from this device, since each
  // holds a reference that could keep it alive.
  D3D9_ReleaseDevice();
  D3D9StateCache.inScene = 0;
  D3D9_ReleaseDirect3D();
  DDraw_Release();
  // Last of the Direct3D steps, as the releases above still run code in the library.
  D3D9_FreeLibrary();
  // A restore or a mode change finds the displays as they are then.
  Graphics_ReleaseDisplayInfo();
  GraphicsSystemFlags.deviceInUse = 0;
  return 0;
}

int Graphics_D3D9_TerminateBackEnd() { return Graphics_D3D9_End(); }

// For releasing with the intent to rebuild or quit: masks, handles and textures go first, then the
// full shut-down. The texture release runs again inside Graphics_D3D9_End, so it has to cope with
// nothing being left.
int Graphics_D3D9_ReleaseDeviceObjects() {
  Mask_ReleaseBuffers();
  Graphics_ReleaseHandleDeviceObjects();
  Graphics_D3D9_Texture_ReleaseDeviceObjects();
  return Graphics_D3D9_End();
}

int Graphics_D3D9_SetUseExtendedDevice(int flag) {
  // Refused once the library is initialised, because the interface has been chosen by then.
  if (LibraryRunState.initialized != 0) return -1;
  GraphicsSystemFlags.softwareOnlyRequested = 0;
  GraphicsBackendChoice.direct3D11Forbidden = 1;
  // The flag is turned round: 0 forbids the extended interface. Either value also rules out
  // Direct3D 11 and withdraws a software-only request.
  D3D9DeviceObjects.forbidExtended = flag == 0 ? 1 : 0;
  return 0;
}

// Only overwrites the records and releases nothing, so surfaces still held in D3D9Device have to
// be released before.
void Graphics_D3D9_DeviceResetForTests() {
  D3D9Device = D3D9DeviceRecord{};
  g_adapterFormat = D3DFMT_UNKNOWN;
}

}  // namespace GameLib
