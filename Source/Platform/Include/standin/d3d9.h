// Direct3D 9-shaped declarations: the Direct3D object (plain and extended),
// the device, its surfaces, textures, volumes, buffers and declarations, and
// the numbers the library's Direct3D 9 back end passes through them. Only
// what the back end calls is declared, and records hold only the fields it
// reads or fills; the objects are not laid out for any other program.
//
// No module exports Direct3D 9 by default, so the library's own fallback
// picks another renderer. Tests opt in to the record device
// (standin/d3d9record.h), which registers "d3d9.dll".
#pragma once

#include "standin/ole32.h"
#include "standin/types.h"

namespace standin {

using D3DCOLOR = DWORD;

// Passed as sdkVersion to the creation exports typed at the end of this header. In Direct3D 9 the
// plain creation call reports a mismatch by returning a null object, because it has no result code
// to return.
inline constexpr UINT D3D_SDK_VERSION = 32;

// Results.
inline constexpr HRESULT D3D_OK = S_OK;
// Direct3D 9 failures pack a severity bit, facility 0x876 and a decimal code: 0x88760866 is
// 0x80000000 + (0x876 << 16) + 2150. The literal needs its u suffix and the cast because the top
// bit is set, and that bit is what a failure test looks at.
inline constexpr HRESULT D3DERR_NOTFOUND = static_cast<HRESULT>(0x88760866u);
// Lost and not-reset are two stages of one event. While the device is lost nothing can be restored
// yet; D3DERR_DEVICENOTRESET says that the device could now be brought back. The device interface
// below declares no Reset, so through it recovery means releasing the device and creating another.
inline constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);
inline constexpr HRESULT D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869u);
inline constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
inline constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
// Code 0x17C is 380, outside the 2150 range of its neighbours, so a range check on the low word
// would miss it. Compare results by name.
inline constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);

// Pixel formats. Four-character formats are the letters' codes, low byte first.
using D3DFORMAT = UINT;
// The first letter lands in the lowest byte, so the value reads as the text when stored
// little-endian: 'D','X','T','1' is 0x44, 0x58, 0x54, 0x31 and gives 0x31545844.
constexpr D3DFORMAT MakeFourCC(char a, char b, char c, char d) {
  // Each char goes through BYTE first, since a negative char would otherwise be sign-extended and
  // set the bits of the letters above it. The widening to UINT comes before the shift, so that a
  // last letter of 0x80 or more does not shift into the sign bit of an int.
  return static_cast<UINT>(static_cast<BYTE>(a)) | (static_cast<UINT>(static_cast<BYTE>(b)) << 8) |
         (static_cast<UINT>(static_cast<BYTE>(c)) << 16) | (static_cast<UINT>(static_cast<BYTE>(d)) << 24);
}
inline constexpr D3DFORMAT D3DFMT_UNKNOWN = 0;
// Format names list channels from the highest bits to the lowest. In little-endian memory the
// order is reversed: D3DFMT_A8R8G8B8 holds the bytes B, G, R, A, while D3DFMT_A8B8G8R8 holds R, G,
// B, A. Copying between the two families needs a red and blue swap.
inline constexpr D3DFORMAT D3DFMT_R8G8B8 = 20;
inline constexpr D3DFORMAT D3DFMT_A8R8G8B8 = 21;
// Same size and layout as A8R8G8B8, but the top byte has no meaning: sampling gives alpha 1, and
// code that reads locked pixels must not take that byte as alpha.
inline constexpr D3DFORMAT D3DFMT_X8R8G8B8 = 22;
inline constexpr D3DFORMAT D3DFMT_R5G6B5 = 23;
inline constexpr D3DFORMAT D3DFMT_X1R5G5B5 = 24;
inline constexpr D3DFORMAT D3DFMT_A1R5G5B5 = 25;
inline constexpr D3DFORMAT D3DFMT_A4R4G4B4 = 26;
inline constexpr D3DFORMAT D3DFMT_A8 = 28;
inline constexpr D3DFORMAT D3DFMT_A8B8G8R8 = 32;
inline constexpr D3DFORMAT D3DFMT_X8B8G8R8 = 33;
inline constexpr D3DFORMAT D3DFMT_G16R16 = 34;
inline constexpr D3DFORMAT D3DFMT_A16B16G16R16 = 36;
inline constexpr D3DFORMAT D3DFMT_L8 = 50;
// The plain depth formats below, D3DFMT_D16 included, cannot be locked by the CPU; this one can.
// The two 16-bit formats therefore have different numbers and are not interchangeable where depth
// is read back.
inline constexpr D3DFORMAT D3DFMT_D16_LOCKABLE = 70;
inline constexpr D3DFORMAT D3DFMT_D32 = 71;
inline constexpr D3DFORMAT D3DFMT_D24S8 = 75;
inline constexpr D3DFORMAT D3DFMT_D24X8 = 77;
inline constexpr D3DFORMAT D3DFMT_D16 = 80;
// Index formats fix the index size at 2 or 4 bytes. With INDEX16 the highest reachable index is
// 65535, to which a draw's base vertex is then added.
inline constexpr D3DFORMAT D3DFMT_INDEX16 = 101;
inline constexpr D3DFORMAT D3DFMT_INDEX32 = 102;
// The F suffix marks floating-point channels: 16F is a half float, 32F a full one. G16R16 and
// A16B16G16R16 above have the same sizes but hold normalised integers, so the bytes cannot be
// reused between them.
inline constexpr D3DFORMAT D3DFMT_R16F = 111;
inline constexpr D3DFORMAT D3DFMT_G16R16F = 112;
inline constexpr D3DFORMAT D3DFMT_A16B16G16R16F = 113;
inline constexpr D3DFORMAT D3DFMT_R32F = 114;
inline constexpr D3DFORMAT D3DFMT_G32R32F = 115;
inline constexpr D3DFORMAT D3DFMT_A32B32G32R32F = 116;
// The DXT formats store 4 x 4 texel blocks, 8 bytes for DXT1 and 16 for DXT3 and DXT5. A locked
// row is a row of blocks: a DXT1 level 64 texels wide needs 16 * 8 = 128 bytes per row, and 64
// texels of height make 16 such rows.
inline constexpr D3DFORMAT D3DFMT_DXT1 = MakeFourCC('D', 'X', 'T', '1');
inline constexpr D3DFORMAT D3DFMT_DXT3 = MakeFourCC('D', 'X', 'T', '3');
inline constexpr D3DFORMAT D3DFMT_DXT5 = MakeFourCC('D', 'X', 'T', '5');

using D3DPOOL = UINT;
// Default-pool objects live where the device wants them and lose their contents with the device,
// so their owner must be able to rebuild them. Render targets and depth surfaces have to be in
// this pool.
inline constexpr D3DPOOL D3DPOOL_DEFAULT = 0;
// The runtime keeps a system-memory copy and restores it after a loss. Extended devices refuse
// this pool, so code that may hold an IDirect3DDevice9Ex needs default-pool textures filled from
// system memory.
inline constexpr D3DPOOL D3DPOOL_MANAGED = 1;
// Not usable for drawing, but the staging side of transfers: the source of UpdateSurface and
// UpdateTexture, and the destination of GetRenderTargetData.
inline constexpr D3DPOOL D3DPOOL_SYSTEMMEM = 2;
inline constexpr D3DPOOL D3DPOOL_SCRATCH = 3;

inline constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
inline constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;
inline constexpr DWORD D3DUSAGE_WRITEONLY = 0x8;
// Needed for the DISCARD and NOOVERWRITE locks to be allowed. It does not combine with the managed
// pool.
inline constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;
// A question bit for CheckDeviceFormat, asking whether a format can be sampled in the vertex
// shader. It is not a usage to create a texture with.
inline constexpr DWORD D3DUSAGE_QUERY_VERTEXTEXTURE = 0x100000;

inline constexpr DWORD D3DLOCK_READONLY = 0x10;
// The caller promises not to touch data that earlier draws may still read, so the lock need not
// wait. A streaming buffer appends with this flag and switches to D3DLOCK_DISCARD when it wraps to
// offset 0; writing over used data under this flag corrupts draws still in flight.
inline constexpr DWORD D3DLOCK_NOOVERWRITE = 0x1000;
// Hands back fresh memory for the whole resource. The old contents are gone for the caller, even
// outside the range asked for, so everything later draws need has to be written again.
inline constexpr DWORD D3DLOCK_DISCARD = 0x2000;

using D3DRESOURCETYPE = UINT;
inline constexpr D3DRESOURCETYPE D3DRTYPE_SURFACE = 1;
inline constexpr D3DRESOURCETYPE D3DRTYPE_VOLUME = 2;
inline constexpr D3DRESOURCETYPE D3DRTYPE_TEXTURE = 3;
inline constexpr D3DRESOURCETYPE D3DRTYPE_VOLUMETEXTURE = 4;
inline constexpr D3DRESOURCETYPE D3DRTYPE_CUBETEXTURE = 5;
inline constexpr D3DRESOURCETYPE D3DRTYPE_VERTEXBUFFER = 6;
inline constexpr D3DRESOURCETYPE D3DRTYPE_INDEXBUFFER = 7;

using D3DMULTISAMPLE_TYPE = UINT;
// From 2 upwards a multisample type is the sample count itself. The value 1 is the special type
// whose quality level selects the mode, so it does not mean one sample.
inline constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_NONE = 0;

using D3DDEVTYPE = UINT;
inline constexpr D3DDEVTYPE D3DDEVTYPE_HAL = 1;
inline constexpr D3DDEVTYPE D3DDEVTYPE_REF = 2;

// Device creation wants exactly one of these three vertex-processing bits. A caller falling back
// from hardware to software has to replace the bit, not add another.
inline constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
inline constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
inline constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;

using D3DSWAPEFFECT = UINT;
// After Present the back buffer's contents are undefined with DISCARD, so a frame must be drawn in
// full. COPY keeps them and is the effect that permits source and destination rectangles in
// Present, but it allows just one back buffer.
inline constexpr D3DSWAPEFFECT D3DSWAPEFFECT_DISCARD = 1;
inline constexpr D3DSWAPEFFECT D3DSWAPEFFECT_COPY = 3;
inline constexpr DWORD D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
inline constexpr UINT D3DPRESENT_INTERVAL_ONE = 0x1;
// The top bit alone, hence the unsigned literal. It is a mode, not an interval count, and must not
// be combined with D3DPRESENT_INTERVAL_ONE.
inline constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;
inline constexpr UINT D3DBACKBUFFER_TYPE_MONO = 0;
inline constexpr UINT D3DSCANLINEORDERING_PROGRESSIVE = 1;

// CreateDevice takes this through a non-const pointer because the runtime writes back what it
// chose. In a window, a zero width or height is replaced by the client area's size and a back
// buffer count of 0 becomes 1. A caller that retries after a failure should fill the record again.
struct D3DPRESENT_PARAMETERS {
  UINT BackBufferWidth;
  UINT BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  D3DSWAPEFFECT SwapEffect;
  // When null, the focus window given to CreateDevice is presented to instead.
  HWND hDeviceWindow;
  BOOL Windowed;
  BOOL EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  // Has to be 0 for a windowed device; a leftover full-screen rate makes creation fail.
  UINT FullScreen_RefreshRateInHz;
  UINT PresentationInterval;
};

struct D3DDISPLAYMODE {
  UINT Width;
  UINT Height;
  UINT RefreshRate;
  D3DFORMAT Format;
};

// Size must hold sizeof(D3DDISPLAYMODEEX) before the record is handed over. It is also why this
// record cannot be filled by copying a D3DDISPLAYMODE over its start: the fields are shifted by
// one.
struct D3DDISPLAYMODEEX {
  UINT Size;
  UINT Width;
  UINT Height;
  UINT RefreshRate;
  D3DFORMAT Format;
  UINT ScanLineOrdering;
};

struct D3DADAPTER_IDENTIFIER9 {
  char Driver[512];
  char Description[512];
  char DeviceName[32];
  DWORD VendorId;
  DWORD DeviceId;
};

// Capability bits the back end tests.
inline constexpr DWORD D3DPMISCCAPS_TSSARGTEMP = 0x400;
inline constexpr DWORD D3DPMISCCAPS_BLENDOP = 0x800;
inline constexpr DWORD D3DPMISCCAPS_SEPARATEALPHABLEND = 0x20000;
// Read the size bits together. Without POW2 any texture size works. POW2 with NONPOW2CONDITIONAL
// allows other sizes under limits, such as clamped addressing and a single mip level. POW2 alone
// means that a 100 x 60 image needs a 128 x 64 texture and scaled coordinates.
inline constexpr DWORD D3DPTEXTURECAPS_POW2 = 0x2;
inline constexpr DWORD D3DPTEXTURECAPS_SQUAREONLY = 0x20;
inline constexpr DWORD D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
// The minifying bits start at 0x100 and the magnifying ones at 0x1000000, in both
// TextureFilterCaps and StretchRectFilterCaps. Linear scaling in both directions therefore needs
// two bits tested, 0x200 and 0x2000000.
inline constexpr DWORD D3DPTFILTERCAPS_MINFPOINT = 0x100;
inline constexpr DWORD D3DPTFILTERCAPS_MINFLINEAR = 0x200;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFPOINT = 0x1000000;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFLINEAR = 0x2000000;
// The high word marks the shader kind, then come major and minor in a byte each: D3DVS_VERSION(3,
// 0) is 0xFFFE0300. Values of one kind compare correctly with < and >=. The minor number is not
// masked, so a minor of 256 would spill into the major byte.
constexpr DWORD D3DVS_VERSION(DWORD major, DWORD minor) { return 0xFFFE0000u | (major << 8) | minor; }
// Tagged 0xFFFF instead of 0xFFFE, so D3DPS_VERSION(2, 0) is 0xFFFF0200. Any pixel version
// compares greater than any vertex version; compare a capability field with the macro of its own
// kind.
constexpr DWORD D3DPS_VERSION(DWORD major, DWORD minor) { return 0xFFFF0000u | (major << 8) | minor; }

// The device's limits and switches (the fields the back end reads).
inline constexpr DWORD D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES = 0x10;

struct D3DCAPS9 {
  D3DDEVTYPE DeviceType;
  UINT AdapterOrdinal;
  DWORD DevCaps2;
  DWORD PrimitiveMiscCaps;
  DWORD TextureCaps;
  DWORD TextureFilterCaps;
  DWORD StretchRectFilterCaps;
  DWORD MaxTextureWidth;
  DWORD MaxTextureHeight;
  DWORD MaxVolumeExtent;
  DWORD MaxTextureBlendStages;
  DWORD MaxSimultaneousTextures;
  DWORD MaxActiveLights;
  // Limits one draw call, counted in primitives. A larger batch has to be split before it is
  // issued.
  DWORD MaxPrimitiveCount;
  // A value of 0xFFFF or less means that the device takes no 32-bit indices, whatever index
  // buffers can be created.
  DWORD MaxVertexIndex;
  DWORD MaxStreams;
  DWORD NumSimultaneousRTs;
  DWORD VertexShaderVersion;
  DWORD PixelShaderVersion;
  DWORD MaxVertexShaderConst;
};

struct D3DSURFACE_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  UINT Width;
  UINT Height;
};

struct D3DVOLUME_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Width;
  UINT Height;
  UINT Depth;
};

// Pitch is in bytes and may exceed the row's own size: 100 pixels of A8R8G8B8 use 400 bytes, yet
// rows may lie 512 apart. Row y starts at pBits + y * Pitch, and pBits points at the top-left of
// the locked rectangle, not of the surface. Copy row by row.
struct D3DLOCKED_RECT {
  INT Pitch;
  void* pBits;
};

// Right, Bottom and Back are exclusive, and the depth pair comes last, which matters when the
// record is filled by position: {0, 0, 64, 32, 2, 3} is the single slice 2 of a 64 x 32 area.
struct D3DBOX {
  UINT Left;
  UINT Top;
  UINT Right;
  UINT Bottom;
  UINT Front;
  UINT Back;
};

// Texel (x, y, z) lies at z * SlicePitch + y * RowPitch + x * bytes per texel from pBits. Both
// pitches can include padding, so SlicePitch must not be derived from the height.
struct D3DLOCKED_BOX {
  INT RowPitch;
  INT SlicePitch;
  void* pBits;
};

struct D3DVERTEXBUFFER_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Size;
  // Zero for a buffer whose layout is described by a vertex declaration instead of a format code.
  DWORD FVF;
};

struct D3DINDEXBUFFER_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Size;
};

// The origin and size are unsigned whole pixels, unlike the float fields of a Direct3D 11
// viewport, so a negative origin cannot be expressed and must be clipped by the caller. MinZ and
// MaxZ are the depth range that z is mapped to.
struct D3DVIEWPORT9 {
  DWORD X;
  DWORD Y;
  DWORD Width;
  DWORD Height;
  float MinZ;
  float MaxZ;
};

// Direct3D 9 multiplies row vectors from the left, so the first index is the row and a translation
// sits in m[3][0] to m[3][2]. Transforms chain in the order world, view, projection; a matrix made
// for column vectors has to be transposed first.
struct D3DMATRIX {
  float m[4][4];
};

struct D3DCOLORVALUE {
  float r;
  float g;
  float b;
  float a;
};

struct D3DVECTOR {
  float x;
  float y;
  float z;
};

struct D3DMATERIAL9 {
  D3DCOLORVALUE Diffuse;
  D3DCOLORVALUE Ambient;
  D3DCOLORVALUE Specular;
  D3DCOLORVALUE Emissive;
  float Power;
};

using D3DLIGHTTYPE = UINT;
inline constexpr D3DLIGHTTYPE D3DLIGHT_POINT = 1;
inline constexpr D3DLIGHTTYPE D3DLIGHT_SPOT = 2;
inline constexpr D3DLIGHTTYPE D3DLIGHT_DIRECTIONAL = 3;

// Which fields count depends on Type: a directional light uses Direction but no Position, Range or
// attenuation, and the cone fields belong to spot lights.
struct D3DLIGHT9 {
  D3DLIGHTTYPE Type;
  D3DCOLORVALUE Diffuse;
  D3DCOLORVALUE Specular;
  D3DCOLORVALUE Ambient;
  D3DVECTOR Position;
  D3DVECTOR Direction;
  float Range;
  float Falloff;
  // Brightness at distance d is divided by Attenuation0 + Attenuation1 * d + Attenuation2 * d * d.
  // With 1, 0, 0 the light does not fade; with 1, 0.5, 0 it is halved at d = 2. A zeroed record
  // would divide by zero, so at least one factor must be set.
  float Attenuation0;
  float Attenuation1;
  float Attenuation2;
  // Theta is the full angle of the bright inner cone and Phi that of the outer one, in radians,
  // with Theta no larger than Phi.
  float Theta;
  float Phi;
};

// A rectangle by its corners (right and bottom exclusive).
struct D3DRECT {
  // Same four corners as a RECT but a separate type, which Clear takes while ColorFill,
  // StretchRect and the locks take RECT. {10, 20, 30, 25} covers 20 x 5 pixels.
  LONG x1;
  LONG y1;
  LONG x2;
  LONG y2;
};

// Clear flags.
inline constexpr DWORD D3DCLEAR_TARGET = 0x1;
// Clearing depth or stencil requires a bound depth surface, and stencil one with stencil bits such
// as D3DFMT_D24S8. Otherwise the whole Clear fails, colour included, so choose the flags from what
// is bound.
inline constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;
inline constexpr DWORD D3DCLEAR_STENCIL = 0x4;

// Primitive kinds.
using D3DPRIMITIVETYPE = UINT;
// Draw calls count primitives, not vertices. For n primitives a point list reads n vertices, a
// line list 2n, a line strip n + 1, a triangle list 3n, and a triangle strip or fan n + 2. A quad
// is 2 primitives: 4 vertices as a strip, 6 as a list.
inline constexpr D3DPRIMITIVETYPE D3DPT_POINTLIST = 1;
inline constexpr D3DPRIMITIVETYPE D3DPT_LINELIST = 2;
inline constexpr D3DPRIMITIVETYPE D3DPT_LINESTRIP = 3;
inline constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLELIST = 4;
inline constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLESTRIP = 5;
// Every triangle shares the first vertex. Direct3D 11 has no such topology, so code that feeds
// both must expand fans to lists.
inline constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLEFAN = 6;

// Transform slots.
using D3DTRANSFORMSTATETYPE = UINT;
inline constexpr D3DTRANSFORMSTATETYPE D3DTS_VIEW = 2;
inline constexpr D3DTRANSFORMSTATETYPE D3DTS_PROJECTION = 3;
// Texture matrices are numbered by stage from here, so stage n uses 16 + n.
inline constexpr D3DTRANSFORMSTATETYPE D3DTS_TEXTURE0 = 16;
inline constexpr D3DTRANSFORMSTATETYPE D3DTS_WORLD = 256;

// Render states.
using D3DRENDERSTATETYPE = UINT;
inline constexpr D3DRENDERSTATETYPE D3DRS_ZENABLE = 7;
inline constexpr D3DRENDERSTATETYPE D3DRS_FILLMODE = 8;
inline constexpr D3DRENDERSTATETYPE D3DRS_SHADEMODE = 9;
inline constexpr D3DRENDERSTATETYPE D3DRS_ZWRITEENABLE = 14;
inline constexpr D3DRENDERSTATETYPE D3DRS_ALPHATESTENABLE = 15;
inline constexpr D3DRENDERSTATETYPE D3DRS_SRCBLEND = 19;
inline constexpr D3DRENDERSTATETYPE D3DRS_DESTBLEND = 20;
inline constexpr D3DRENDERSTATETYPE D3DRS_CULLMODE = 22;
inline constexpr D3DRENDERSTATETYPE D3DRS_ZFUNC = 23;
// The alpha reference is a whole number from 0 to 255, not a float; half opacity is 128.
inline constexpr D3DRENDERSTATETYPE D3DRS_ALPHAREF = 24;
inline constexpr D3DRENDERSTATETYPE D3DRS_ALPHAFUNC = 25;
inline constexpr D3DRENDERSTATETYPE D3DRS_DITHERENABLE = 26;
inline constexpr D3DRENDERSTATETYPE D3DRS_ALPHABLENDENABLE = 27;
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGENABLE = 28;
inline constexpr D3DRENDERSTATETYPE D3DRS_SPECULARENABLE = 29;
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGCOLOR = 34;
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGTABLEMODE = 35;
// Fog start, end and density and the depth bias are floats passed through a DWORD parameter by bit
// pattern. 1.0f goes in as 0x3F800000; a plain numeric conversion would pass 1, which as a float
// is almost zero.
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGSTART = 36;
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGEND = 37;
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGDENSITY = 38;
inline constexpr D3DRENDERSTATETYPE D3DRS_STENCILENABLE = 52;
inline constexpr D3DRENDERSTATETYPE D3DRS_TEXTUREFACTOR = 60;
inline constexpr D3DRENDERSTATETYPE D3DRS_LIGHTING = 137;
inline constexpr D3DRENDERSTATETYPE D3DRS_AMBIENT = 139;
// Fog can be computed per vertex with this state or per pixel with D3DRS_FOGTABLEMODE. The unused
// one should be D3DFOG_NONE, and neither acts unless D3DRS_FOGENABLE is on.
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGVERTEXMODE = 140;
inline constexpr D3DRENDERSTATETYPE D3DRS_COLORVERTEX = 141;
inline constexpr D3DRENDERSTATETYPE D3DRS_NORMALIZENORMALS = 143;
// The four material source states take D3DMCS_ values and matter only while lighting and
// D3DRS_COLORVERTEX are on; otherwise the material's own colours are used.
inline constexpr D3DRENDERSTATETYPE D3DRS_DIFFUSEMATERIALSOURCE = 145;
inline constexpr D3DRENDERSTATETYPE D3DRS_SPECULARMATERIALSOURCE = 146;
inline constexpr D3DRENDERSTATETYPE D3DRS_AMBIENTMATERIALSOURCE = 147;
inline constexpr D3DRENDERSTATETYPE D3DRS_EMISSIVEMATERIALSOURCE = 148;
// A mask with red 1, green 2, blue 4 and alpha 8. 15 writes all channels, 7 leaves the target's
// alpha untouched, and 0 writes no colour.
inline constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE = 168;
inline constexpr D3DRENDERSTATETYPE D3DRS_BLENDOP = 171;
inline constexpr D3DRENDERSTATETYPE D3DRS_SCISSORTESTENABLE = 174;
inline constexpr D3DRENDERSTATETYPE D3DRS_DEPTHBIAS = 195;
// While this is off, the colour factors and operation also govern alpha, and the three states that
// follow have no effect.
inline constexpr D3DRENDERSTATETYPE D3DRS_SEPARATEALPHABLENDENABLE = 206;
inline constexpr D3DRENDERSTATETYPE D3DRS_SRCBLENDALPHA = 207;
inline constexpr D3DRENDERSTATETYPE D3DRS_DESTBLENDALPHA = 208;
inline constexpr D3DRENDERSTATETYPE D3DRS_BLENDOPALPHA = 209;
// One past the highest render state number the device keeps.
inline constexpr UINT D3DRS_COUNT = 210;

// Fog formulas.
inline constexpr DWORD D3DFOG_NONE = 0;
// The exponential forms give a visibility of 1 / e^(d * density), with the exponent squared for
// EXP2, and ignore start and end.
inline constexpr DWORD D3DFOG_EXP = 1;
inline constexpr DWORD D3DFOG_EXP2 = 2;
// Visibility is (end - d) / (end - start), clamped to 0..1. With start 100 and end 300, a point at
// 150 keeps 150 / 200 = 0.75 of its own colour and takes 0.25 of the fog colour.
inline constexpr DWORD D3DFOG_LINEAR = 3;

// Where a lit vertex takes a material colour from.
inline constexpr DWORD D3DMCS_MATERIAL = 0;

inline constexpr DWORD D3DFILL_POINT = 1;
inline constexpr DWORD D3DFILL_WIREFRAME = 2;
inline constexpr DWORD D3DFILL_SOLID = 3;
inline constexpr DWORD D3DSHADE_FLAT = 1;
inline constexpr DWORD D3DSHADE_GOURAUD = 2;
// The names say which winding is thrown away, not which is kept. D3DCULL_CCW, the Direct3D 9
// default, draws triangles that are clockwise on screen.
inline constexpr DWORD D3DCULL_NONE = 1;
inline constexpr DWORD D3DCULL_CW = 2;
inline constexpr DWORD D3DCULL_CCW = 3;

// The new value stands on the left: LESSEQUAL passes when the incoming depth or alpha is at most
// the stored depth or the reference. Numbers 1 to 8 match the D3D11_COMPARISON_ values, so a
// comparison can be carried over unchanged.
inline constexpr DWORD D3DCMP_NEVER = 1;
inline constexpr DWORD D3DCMP_LESS = 2;
inline constexpr DWORD D3DCMP_EQUAL = 3;
inline constexpr DWORD D3DCMP_LESSEQUAL = 4;
inline constexpr DWORD D3DCMP_GREATER = 5;
inline constexpr DWORD D3DCMP_NOTEQUAL = 6;
inline constexpr DWORD D3DCMP_GREATEREQUAL = 7;
inline constexpr DWORD D3DCMP_ALWAYS = 8;

// A blended pixel is source * source factor, combined by the blend operation with target * target
// factor. SRCALPHA with INVSRCALPHA is plain transparency; ONE with INVSRCALPHA suits
// premultiplied colours.
inline constexpr DWORD D3DBLEND_ZERO = 1;
inline constexpr DWORD D3DBLEND_ONE = 2;
inline constexpr DWORD D3DBLEND_SRCCOLOR = 3;
inline constexpr DWORD D3DBLEND_INVSRCCOLOR = 4;
inline constexpr DWORD D3DBLEND_SRCALPHA = 5;
inline constexpr DWORD D3DBLEND_INVSRCALPHA = 6;
inline constexpr DWORD D3DBLEND_DESTALPHA = 7;
inline constexpr DWORD D3DBLEND_INVDESTALPHA = 8;
inline constexpr DWORD D3DBLEND_DESTCOLOR = 9;
inline constexpr DWORD D3DBLEND_INVDESTCOLOR = 10;
// The colour factor is the smaller of source alpha and 1 - target alpha, and the alpha factor is
// 1.
inline constexpr DWORD D3DBLEND_SRCALPHASAT = 11;

inline constexpr DWORD D3DBLENDOP_ADD = 1;
// SUBTRACT is source minus target and REVSUBTRACT target minus source, so confusing them turns
// darkening into mostly black. MIN and MAX ignore the blend factors.
inline constexpr DWORD D3DBLENDOP_SUBTRACT = 2;
inline constexpr DWORD D3DBLENDOP_REVSUBTRACT = 3;
inline constexpr DWORD D3DBLENDOP_MIN = 4;
inline constexpr DWORD D3DBLENDOP_MAX = 5;

// Texture stage states.
using D3DTEXTURESTAGESTATETYPE = UINT;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLOROP = 1;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG1 = 2;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG2 = 3;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAOP = 4;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG1 = 5;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG2 = 6;
// Selects which of the vertex's coordinate sets the stage samples with, so several stages can
// share one set.
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_TEXCOORDINDEX = 11;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_TEXTURETRANSFORMFLAGS = 24;
// Takes D3DTA_CURRENT or D3DTA_TEMP. Writing to TEMP leaves CURRENT for the next stage, and needs
// D3DPMISCCAPS_TSSARGTEMP.
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_RESULTARG = 28;
// One past the highest stage state number the device keeps.
inline constexpr UINT D3DTSS_COUNT = 33;
inline constexpr DWORD D3DTTFF_COUNT3 = 3;

// Stage operations.
inline constexpr DWORD D3DTOP_DISABLE = 1;
// Stages run in order until the first whose colour operation is D3DTOP_DISABLE; those after it are
// skipped even when set up. When a chain gets shorter, the stage behind its end must be disabled.
inline constexpr DWORD D3DTOP_SELECTARG1 = 2;
inline constexpr DWORD D3DTOP_SELECTARG2 = 3;
inline constexpr DWORD D3DTOP_MODULATE = 4;
inline constexpr DWORD D3DTOP_MODULATE2X = 5;
inline constexpr DWORD D3DTOP_MODULATE4X = 6;
inline constexpr DWORD D3DTOP_ADD = 7;
// Adds the arguments and subtracts 0.5, so 0.5 is neutral: 0.75 and 0.5 give 0.75. The result is
// clamped.
inline constexpr DWORD D3DTOP_ADDSIGNED = 8;
inline constexpr DWORD D3DTOP_SUBTRACT = 10;
// The blend operations give argument 1 * a + argument 2 * (1 - a) and differ in where a comes
// from: diffuse colour, this stage's texture, texture factor or current result. Swapping the
// arguments inverts the fade.
inline constexpr DWORD D3DTOP_BLENDDIFFUSEALPHA = 12;
inline constexpr DWORD D3DTOP_BLENDTEXTUREALPHA = 13;
inline constexpr DWORD D3DTOP_BLENDFACTORALPHA = 14;
inline constexpr DWORD D3DTOP_BLENDCURRENTALPHA = 16;

// Stage arguments: a source in the low bits and two modifier bits.
inline constexpr DWORD D3DTA_SELECTMASK = 0x0F;
inline constexpr DWORD D3DTA_DIFFUSE = 0;
// The previous stage's result; in stage 0, where there is none, it reads the diffuse colour.
inline constexpr DWORD D3DTA_CURRENT = 1;
inline constexpr DWORD D3DTA_TEXTURE = 2;
inline constexpr DWORD D3DTA_TFACTOR = 3;
inline constexpr DWORD D3DTA_SPECULAR = 4;
inline constexpr DWORD D3DTA_TEMP = 5;
// Modifier bits are ORed onto a source. D3DTA_TEXTURE | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE is
// 0x32 and supplies 1 - texture alpha in every channel. Mask with D3DTA_SELECTMASK before
// comparing sources.
inline constexpr DWORD D3DTA_COMPLEMENT = 0x10;
inline constexpr DWORD D3DTA_ALPHAREPLICATE = 0x20;

// Sampler states.
using D3DSAMPLERSTATETYPE = UINT;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSU = 1;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSV = 2;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSW = 3;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_BORDERCOLOR = 4;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_MAGFILTER = 5;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_MINFILTER = 6;
// D3DTEXF_NONE here switches mipmapping off, so the largest level is sampled however small the
// image is drawn.
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_MIPFILTER = 7;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_MAXANISOTROPY = 10;
// One past the highest sampler state number the device keeps.
inline constexpr UINT D3DSAMP_COUNT = 14;
// Vertex-texture samplers follow the 16 pixel samplers.
inline constexpr DWORD D3DDMAPSAMPLER = 256;
// 256 itself is the displacement-map sampler, so the first vertex-texture sampler is 257. These
// are sampler numbers for SetTexture and SetSamplerState, not array indices; a table by sampler
// has to remap them.
inline constexpr DWORD D3DVERTEXTEXTURESAMPLER0 = D3DDMAPSAMPLER + 1;

using D3DTEXTUREFILTERTYPE = UINT;
inline constexpr D3DTEXTUREFILTERTYPE D3DTEXF_NONE = 0;
inline constexpr D3DTEXTUREFILTERTYPE D3DTEXF_POINT = 1;
inline constexpr D3DTEXTUREFILTERTYPE D3DTEXF_LINEAR = 2;
inline constexpr D3DTEXTUREFILTERTYPE D3DTEXF_ANISOTROPIC = 3;

// For a coordinate of 1.25, WRAP samples at 0.25, MIRROR at 0.75, CLAMP at the edge, and BORDER
// returns the colour set with D3DSAMP_BORDERCOLOR.
inline constexpr DWORD D3DTADDRESS_WRAP = 1;
inline constexpr DWORD D3DTADDRESS_MIRROR = 2;
inline constexpr DWORD D3DTADDRESS_CLAMP = 3;
inline constexpr DWORD D3DTADDRESS_BORDER = 4;

// Flexible vertex formats.
inline constexpr DWORD D3DFVF_XYZ = 0x002;
// The position is already in target pixels with a reciprocal w as fourth float, 16 bytes in all,
// and skips transforms and lighting. D3DFVF_XYZ is 12 bytes and goes through both.
inline constexpr DWORD D3DFVF_XYZRHW = 0x004;
// Position kinds are values within this mask, not independent bits: Direct3D's blended-weight
// kinds contain the XYZ and XYZRHW bits too. Mask first, then compare for equality.
inline constexpr DWORD D3DFVF_POSITION_MASK = 0x400E;
inline constexpr DWORD D3DFVF_NORMAL = 0x010;
inline constexpr DWORD D3DFVF_PSIZE = 0x020;
// Fields are stored in a fixed order, position, normal, point size, diffuse, specular, texture
// sets, whatever the order of the ORed flags. XYZRHW | DIFFUSE | TEX1 is 0x144 and takes 16 + 4 +
// 8 = 28 bytes, with the texture set at offset 20.
inline constexpr DWORD D3DFVF_DIFFUSE = 0x040;
inline constexpr DWORD D3DFVF_SPECULAR = 0x080;
inline constexpr DWORD D3DFVF_TEXCOUNT_MASK = 0xF00;
inline constexpr DWORD D3DFVF_TEXCOUNT_SHIFT = 8;
// A count, not a flag: D3DFVF_TEX1 | D3DFVF_TEX2 is 0x300 and would mean three sets. Read it as
// (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT.
inline constexpr DWORD D3DFVF_TEX1 = 0x100;
inline constexpr DWORD D3DFVF_TEX2 = 0x200;
inline constexpr DWORD D3DFVF_TEX3 = 0x300;
// The size code of texture set `index`: 0 two floats, 1 three, 2 four, 3 one.
constexpr DWORD D3DFVF_TEXCOORDSIZE3(DWORD index) { return 1u << (index * 2 + 16); }
// Each set has two bits from bit 16 up: for set 1 the shift is 18 and the result 0x80000. Set 7
// ends at bit 31, which is why the constants are unsigned and the index must stay within 0 to 7.
constexpr DWORD D3DFVF_TEXCOORDSIZE4(DWORD index) { return 2u << (index * 2 + 16); }
constexpr DWORD D3DFVF_TEXCOORDSIZE1(DWORD index) { return 3u << (index * 2 + 16); }

// Vertex declarations.
inline constexpr BYTE D3DDECLTYPE_FLOAT1 = 0;
inline constexpr BYTE D3DDECLTYPE_FLOAT2 = 1;
inline constexpr BYTE D3DDECLTYPE_FLOAT3 = 2;
inline constexpr BYTE D3DDECLTYPE_FLOAT4 = 3;
// Four bytes in 0xAARRGGBB order, delivered to the shader as r, g, b, a in 0..1.
// D3DDECLTYPE_UBYTE4N also scales to 0..1 but keeps the byte order, and D3DDECLTYPE_UBYTE4 gives 0
// to 255, as blend indices need.
inline constexpr BYTE D3DDECLTYPE_D3DCOLOR = 4;
inline constexpr BYTE D3DDECLTYPE_UBYTE4 = 5;
inline constexpr BYTE D3DDECLTYPE_SHORT2 = 6;
inline constexpr BYTE D3DDECLTYPE_SHORT4 = 7;
inline constexpr BYTE D3DDECLTYPE_UBYTE4N = 8;
inline constexpr BYTE D3DDECLTYPE_UNUSED = 17;
inline constexpr BYTE D3DDECLMETHOD_DEFAULT = 0;
inline constexpr BYTE D3DDECLUSAGE_POSITION = 0;
inline constexpr BYTE D3DDECLUSAGE_BLENDWEIGHT = 1;
inline constexpr BYTE D3DDECLUSAGE_BLENDINDICES = 2;
inline constexpr BYTE D3DDECLUSAGE_NORMAL = 3;
inline constexpr BYTE D3DDECLUSAGE_TEXCOORD = 5;
inline constexpr BYTE D3DDECLUSAGE_TANGENT = 6;
inline constexpr BYTE D3DDECLUSAGE_BINORMAL = 7;
// Marks the position as pre-transformed, the declaration's counterpart of D3DFVF_XYZRHW.
inline constexpr BYTE D3DDECLUSAGE_POSITIONT = 9;
inline constexpr BYTE D3DDECLUSAGE_COLOR = 10;

// Offset counts bytes within the element's own stream. Usage and UsageIndex together match a
// shader input, so two texture sets are TEXCOORD 0 and 1. An array of these carries no length and
// has to finish with D3DDECL_END, or the reader runs past it.
struct D3DVERTEXELEMENT9 {
  WORD Stream;
  WORD Offset;
  BYTE Type;
  BYTE Method;
  BYTE Usage;
  BYTE UsageIndex;
};
// The element that ends a declaration.
inline constexpr D3DVERTEXELEMENT9 D3DDECL_END{0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};

// ---- Interfaces -------------------------------------------------------------------------
class IDirect3DDevice9;

class IDirect3DResource9 : public IUnknown {
 public:
  virtual D3DRESOURCETYPE STDMETHODCALLTYPE GetType() = 0;

 protected:
  // Protected and non-virtual, here and in the interfaces below, so that deleting through an
  // interface pointer does not compile. Lifetime goes through the reference count of IUnknown.
  ~IDirect3DResource9() = default;
};

class IDirect3DSurface9 : public IDirect3DResource9 {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* desc) = 0;
  // A null rect locks the whole surface. The pointer is valid until UnlockRect, which has to
  // follow before the surface is used for drawing or locked again.
  virtual HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockRect() = 0;

 protected:
  ~IDirect3DSurface9() = default;
};

// Derives from IUnknown directly, unlike a surface, so it has no GetType and cannot be passed as
// an IDirect3DResource9.
class IDirect3DVolume9 : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DVOLUME_DESC* desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockBox() = 0;

 protected:
  ~IDirect3DVolume9() = default;
};

class IDirect3DBaseTexture9 : public IDirect3DResource9 {
 public:
  virtual DWORD STDMETHODCALLTYPE GetLevelCount() = 0;

 protected:
  ~IDirect3DBaseTexture9() = default;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  // The surface comes back with a reference of its own, which the caller releases. The same holds
  // for cube faces, volume levels, back buffers and the render target getters.
  virtual HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockRect(UINT level) = 0;

 protected:
  ~IDirect3DTexture9() = default;
};

using D3DCUBEMAP_FACES = UINT;
// The last of six faces, numbered +X, -X, +Y, -Y, +Z, -Z from 0, so a loop over faces includes
// this value.
inline constexpr D3DCUBEMAP_FACES D3DCUBEMAP_FACE_NEGATIVE_Z = 5;

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  // The face comes before the level. Both are plain UINTs, so swapped arguments compile without
  // complaint.
  virtual HRESULT STDMETHODCALLTYPE GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level,
                                                      IDirect3DSurface9** surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked,
                                             const RECT* rect, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockRect(D3DCUBEMAP_FACES face, UINT level) = 0;

 protected:
  ~IDirect3DCubeTexture9() = default;
};

class IDirect3DVolumeTexture9 : public IDirect3DBaseTexture9 {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVolumeLevel(UINT level, IDirect3DVolume9** volume) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockBox(UINT level) = 0;

 protected:
  ~IDirect3DVolumeTexture9() = default;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
 public:
  // An offset and size of 0 lock the whole buffer. Both are in bytes, not vertices or indices.
  virtual HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unlock() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;

 protected:
  ~IDirect3DVertexBuffer9() = default;
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9 {
 public:
  virtual HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unlock() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DINDEXBUFFER_DESC* desc) = 0;

 protected:
  ~IDirect3DIndexBuffer9() = default;
};

class IDirect3DVertexDeclaration9 : public IUnknown {
 public:
  // With null elements, `count` receives the number of elements including
  // the end marker.
  virtual HRESULT STDMETHODCALLTYPE GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) = 0;

 protected:
  ~IDirect3DVertexDeclaration9() = default;
};

// Shaders are opaque: the record device keeps the code it was given.
class IDirect3DVertexShader9 : public IUnknown {
 protected:
  ~IDirect3DVertexShader9() = default;
};
class IDirect3DPixelShader9 : public IUnknown {
 protected:
  ~IDirect3DPixelShader9() = default;
};

class IDirect3DSwapChain9 : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Present(const RECT* source, const RECT* dest, HWND window, const void* dirtyRegion,
                                            DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT index, UINT type, IDirect3DSurface9** surface) = 0;

 protected:
  ~IDirect3DSwapChain9() = default;
};

class IDirect3DDevice9 : public IUnknown {
 public:
  // Polled by a caller that has seen a device loss; the result tells D3DERR_DEVICELOST from
  // D3DERR_DEVICENOTRESET, that is, waiting from rebuilding.
  virtual HRESULT STDMETHODCALLTYPE TestCooperativeLevel() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT swapChain, UINT index, UINT type,
                                                  IDirect3DSurface9** surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE Present(const RECT* source, const RECT* dest, HWND window,
                                            const void* dirtyRegion) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDialogBoxMode(BOOL enable) = 0;

  // With levels 0 the full chain is made: 256 x 64 halves down to 1 x 1 in 9 levels. Ask
  // GetLevelCount afterwards instead of assuming the number.
  virtual HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                                  D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                                        D3DFORMAT format, D3DPOOL pool,
                                                        IDirect3DVolumeTexture9** texture, HANDLE* shared) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                                                      D3DPOOL pool, IDirect3DCubeTexture9** texture,
                                                      HANDLE* shared) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                       IDirect3DVertexBuffer9** buffer, HANDLE* shared) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                      IDirect3DIndexBuffer9** buffer, HANDLE* shared) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                                       D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable,
                                                       IDirect3DSurface9** surface, HANDLE* shared) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                              D3DMULTISAMPLE_TYPE multiSample, DWORD quality,
                                                              BOOL discard, IDirect3DSurface9** surface,
                                                              HANDLE* shared) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                                IDirect3DSurface9** surface, HANDLE* shared) = 0;
  // Copies from system memory to the default pool without scaling or format conversion. A null
  // sourceRect takes the whole surface and a null destPoint means the top-left corner.
  virtual HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect,
                                                  IDirect3DSurface9* dest, const POINT* destPoint) = 0;
  virtual HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) = 0;
  // The destination must be a system-memory surface of the same size and format. The call waits
  // for the drawing to finish, so using it in every frame is costly.
  virtual HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) = 0;
  // The scaling copy within the default pool. Reading from a texture's surface that is not a
  // render target depends on D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES, and linear filtering on
  // StretchRectFilterCaps.
  virtual HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* source, const RECT* sourceRect,
                                                IDirect3DSurface9* dest, const RECT* destRect,
                                                D3DTEXTUREFILTERTYPE filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) = 0;
  // Setting target 0 also resets the viewport to the full target, so SetViewport has to come after
  // it. Target 0 cannot be null; higher ones are switched off with null.
  virtual HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD index, IDirect3DSurface9* surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD index, IDirect3DSurface9** surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE BeginScene() = 0;
  virtual HRESULT STDMETHODCALLTYPE EndScene() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                          DWORD stencil) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* material) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* material) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT9* light) = 0;
  virtual HRESULT STDMETHODCALLTYPE LightEnable(DWORD index, BOOL enable) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* rect) = 0;
  virtual HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
  // Each index has baseVertex added: with baseVertex 100, index 5 reads vertex 105. minIndex and
  // vertexCount describe the range of indices used before that addition, so they stay the same
  // when the mesh moves within the buffer.
  virtual HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex,
                                                         UINT vertexCount, UINT startIndex, UINT primitiveCount) = 0;
  // Reads the vertices from caller memory during the call, so they may be freed afterwards. It
  // leaves stream 0 unset, and the indexed form the index buffer too; both must be bound again
  // before a buffered draw.
  virtual HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                                                    UINT stride) = 0;
  virtual HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount,
                                                           UINT primitiveCount, const void* indices,
                                                           D3DFORMAT indexFormat, const void* vertices,
                                                           UINT stride) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                            IDirect3DVertexDeclaration9** declaration) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) = 0;
  // Replaces the current vertex declaration, as SetVertexDeclaration replaces the format code. The
  // later call wins.
  virtual HRESULT STDMETHODCALLTYPE SetFVF(DWORD fvf) = 0;
  // The code is passed without a length; its extent is given by the end token within it.
  virtual HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** shader) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* shader) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** shader) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* shader) = 0;
  // first and count are in registers of four floats: a 4 x 4 matrix is count 4 and reads 16
  // floats. The integer form also takes four values per register, but the BOOL form takes one.
  virtual HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT first, const float* values, UINT count) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT first, const INT* values, UINT count) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT first, const BOOL* values, UINT count) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT first, const float* values, UINT count) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT first, const INT* values, UINT count) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT first, const BOOL* values, UINT count) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                                                    UINT stride) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* buffer) = 0;

 protected:
  ~IDirect3DDevice9() = default;
};

class IDirect3DDevice9Ex : public IDirect3DDevice9 {
 public:
  // Limits how many frames may be queued ahead of the display. Fewer frames mean less delay but
  // more waiting in Present.
  virtual HRESULT STDMETHODCALLTYPE SetMaximumFrameLatency(UINT frames) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMaximumFrameLatency(UINT* frames) = 0;

 protected:
  ~IDirect3DDevice9Ex() = default;
};

class IDirect3D9 : public IUnknown {
 public:
  virtual UINT STDMETHODCALLTYPE GetAdapterCount() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD flags,
                                                         D3DADAPTER_IDENTIFIER9* identifier) = 0;
  virtual UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT adapter, D3DFORMAT format) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                                      DWORD usage, D3DRESOURCETYPE resourceType,
                                                      D3DFORMAT checkFormat) = 0;
  // Answers for one format at a time, so colour and depth formats need separate questions. The
  // highest usable quality is qualityLevels - 1.
  virtual HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format,
                                                               BOOL windowed, D3DMULTISAMPLE_TYPE multiSample,
                                                               DWORD* qualityLevels) = 0;
  // Asked after each format has passed CheckDeviceFormat, since two formats supported singly may
  // still not work together.
  virtual HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                                           D3DFORMAT renderTargetFormat,
                                                           D3DFORMAT depthStencilFormat) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
  virtual HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT adapter) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                                                 D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) = 0;

 protected:
  ~IDirect3D9() = default;
};

class IDirect3D9Ex : public IDirect3D9 {
 public:
  // `mode` is required in exclusive full-screen and must be null in a window.
  virtual HRESULT STDMETHODCALLTYPE CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                                                   D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* mode,
                                                   IDirect3DDevice9Ex** device) = 0;

 protected:
  ~IDirect3D9Ex() = default;
};

// The signatures of d3d9.dll's exports.
using PFN_DIRECT3D_CREATE9 = IDirect3D9*(WINAPI*)(UINT sdkVersion);
using PFN_DIRECT3D_CREATE9_EX = HRESULT(WINAPI*)(UINT sdkVersion, IDirect3D9Ex** object);

}  // namespace standin
