// Compiled-in shader code of the Direct3D 11 back end: the packs kept as
// text inside the program, the numbering of light-type combinations, the
// device shader objects made from the packs, and which pair a lit 3-D draw
// uses.
//
// Nothing is compiled at run time. Each pack is size-prefixed Base64 text
// over an LZ stream; the text is decoded over itself once per process, and
// each back-end life expands the LZ stream into a block of its own. A table
// pack's block starts with one 16-bit little-endian size per entry and the
// blobs follow back to back (size 0: no blob); the filter archive's block
// is a DX archive read by file name. Shaders are picked by position, so the
// positions below are the packs' layout.
#pragma once

#include <cstdint>

#include "../DxArchive_.h"
#include "../DxThread.h"
#include "standin/d3d11.h"

namespace GameLib {

// One blob of a table pack: null code and size 0 for an entry without code.
struct ShaderCodeEntry {
  const void* code;
  std::uint32_t size;
};

inline constexpr int kShaderBankBaseCount = 258;
inline constexpr int kShaderBankFilterCount = 512;
inline constexpr int kShaderBankNormal3DCount = 2822;
inline constexpr int kShaderBankModelCount = 2476;

// Where each group starts in the base pack (K, M, D, A: the pixel-shader
// kind and switches of the 2-D draw preparation).
inline constexpr int kBaseStandardVS = 0;            // 7 vertex shaders, by vertex type
inline constexpr int kBaseUntexturedPS = 7;          // 14, at 2K + A
inline constexpr int kBaseTexturedPS = 21;           // 4 x 56, at 56 table + 8K + 4M + 2D + A
inline constexpr int kBaseMaskPS = 245;              // 1
inline constexpr int kBaseInverseMaskPS = 246;       // 1
inline constexpr int kBaseMaskChannelPS = 247;       // 4: channels a, r, g, b
inline constexpr int kBaseInverseMaskChannelPS = 251;  // 4
inline constexpr int kBaseSimpleCopyVS = 255;
inline constexpr int kBaseSimpleCopy8VS = 256;       // eight texture-coordinate pairs
inline constexpr int kBaseSimpleCopyPS = 257;

// Where each group starts in the lit 3-D pack. F: fog mode (0-3); S: 1
// with shadow maps; K: pixel-shader kind (0-6); A: alpha-test variant;
// L6, L3, C3: combination numbers of the light tables below.
inline constexpr int kNormal3DPixelLitVS = 0;      // 8, at F + 4S
inline constexpr int kNormal3DPixelLitPS = 8;      // 2,352, at 14 (L6 + 84S) + 2K + A
inline constexpr int kNormal3DShadowVS = 2360;     // 2; only the first is drawn with
inline constexpr int kNormal3DUnlitVS = 2362;      // 4, at F
inline constexpr int kNormal3DVertexLitVS = 2366;  // 160, at 20 (F + 4S) + L3
inline constexpr int kNormal3DShadowPS = 2526;     // 2, at A
inline constexpr int kNormal3DUnlitPS = 2528;      // 14, at 2K + A
inline constexpr int kNormal3DVertexLitPS = 2542;  // 280, at 14 (C3 + 10S) + 2K + A

// The model pack's groups, in table order; the model code chooses in them.
inline constexpr int kModelGroupCount = 18;
inline constexpr int kModelGroupSizes[kModelGroupCount] = {2, 48, 192, 72, 240, 18, 6, 24, 6,
                                                           24, 960, 24, 2, 8, 10, 320, 120, 400};

// Whether a pack's text is already decoded over itself, and the decoded
// size. It outlives the back end: the text stays decoded.
struct ShaderPackTextState {
  std::int32_t decoded;
  std::uint32_t size;
};

// An embedded pack: its text and its decoding state.
struct ShaderPackText {
  char* text;
  ShaderPackTextState* state;
};

// The five packs the bank reads. Tests may point them at packs of their own.
struct ShaderPackSourcesRecord {
  ShaderPackText base;
  ShaderPackText filter;
  ShaderPackText filterArchive;
  ShaderPackText normal3D;
  ShaderPackText model;
};
extern ShaderPackSourcesRecord ShaderPackSources;

struct ShaderCodeBankRecord {
  std::int32_t baseReady;
  std::int32_t normal3DReady;
  std::int32_t modelReady;
  std::uint8_t* baseBlock;
  std::uint8_t* filterBlock;
  std::uint8_t* filterArchiveBlock;
  std::uint8_t* normal3DBlock;
  std::uint8_t* modelBlock;
  std::uint64_t filterArchiveSize;
  ArchiveRecord filterArchive;
  ShaderCodeEntry base[kShaderBankBaseCount];
  ShaderCodeEntry filter[kShaderBankFilterCount];
  ShaderCodeEntry normal3D[kShaderBankNormal3DCount];
  ShaderCodeEntry model[kShaderBankModelCount];
};
extern ShaderCodeBankRecord ShaderCodeBank;

// Light types: 0 off, 1 point, 2 spot, 3 directional. Every non-increasing
// tuple of types is numbered from 0 in nesting order (the first light in
// the outer loop, each loop running from 0 up to the value before it); the
// index tables give the number of a tuple (-1 for a tuple that is not
// non-increasing) and the lists give the tuples back.
struct LightCombinationTablesRecord {
  std::int32_t built;
  std::int16_t six[4 * 4 * 4 * 4 * 4 * 4];  // the types as base-4 digits, t0 highest
  std::uint8_t sixList[84][6];
  std::int16_t three[4 * 4 * 4];  // base 4 likewise
  std::uint8_t threeList[20][3];
  // By light class: 0 off, 1 point or spot, 2 directional.
  std::int16_t threeClass[3 * 3 * 3];  // the classes as base-3 digits
  std::uint8_t threeClassList[10][3];  // as light types: class 2 given as 3
};
extern LightCombinationTablesRecord LightCombinationTables;

void ShaderCodeBank_BuildLightTables();
// The combination numbers of six or three light types; -1 for a type
// outside 0-3 or a tuple that is not non-increasing.
int ShaderCodeBank_SixLightNumber(const int types[6]);
int ShaderCodeBank_ThreeLightNumber(const int types[3]);
int ShaderCodeBank_ThreeLightClassNumber(const int types[3]);

// Decodes the pack's text (once) and expands its LZ stream into a new
// MemAlloc block; null when the text or the stream is damaged or memory
// runs out. `size` receives the expanded size.
std::uint8_t* ShaderCodeBank_Expand(ShaderPackText* pack, std::uint32_t* size);
// Fills `count` entries from an expanded blob table; -1 (entries all
// empty) when the table or its blobs run past the block.
int ShaderCodeBank_SplitTable(const std::uint8_t* block, std::uint32_t blockSize, int count,
                              ShaderCodeEntry* entries);

// Builds the light tables and expands the packs the device start needs
// (base, filter code, filter archive). 1 when they are ready (at once when
// they were), else 0 with nothing kept.
int ShaderCodeBank_SetupBase();
// 1 or 0: the lazy packs, expanded on first use under the shader-code lock.
int ShaderCodeBank_SetupNormal3D();
int ShaderCodeBank_SetupModel();
// Gives the start-up packs' blocks back and shuts the filter archive.
void ShaderCodeBank_ReleaseBase();
// Also frees the lazy packs (the back end's end).
void ShaderCodeBank_ReleaseAll();
// The code of a filter shader file by name; -1 when the archive is not open
// or holds no such file.
int ShaderCodeBank_FindFilterFile(const char* name, const void** code, std::uint32_t* size);
// The lock that serialises the expansion of the lazy packs.
CriticalSectionInfo& ShaderCodeBank_Lock();

// Shader objects, parallel to the pack groups. Null: not made yet.
struct D3D11ShaderObjectsRecord {
  standin::ID3D11VertexShader* standardVS[7];
  standin::ID3D11PixelShader* untexturedPS[14];
  standin::ID3D11PixelShader* texturedPS[224];
  standin::ID3D11PixelShader* maskPS[1];
  standin::ID3D11PixelShader* inverseMaskPS[1];
  standin::ID3D11PixelShader* maskChannelPS[4];
  standin::ID3D11PixelShader* inverseMaskChannelPS[4];
  standin::ID3D11VertexShader* simpleCopyVS[1];
  standin::ID3D11VertexShader* simpleCopy8VS[1];
  standin::ID3D11PixelShader* simpleCopyPS[1];
  // Lit 3-D.
  standin::ID3D11VertexShader* pixelLitVS[8];
  standin::ID3D11PixelShader* pixelLitPS[2352];
  standin::ID3D11VertexShader* shadowVS[2];
  standin::ID3D11VertexShader* unlitVS[4];
  standin::ID3D11VertexShader* vertexLitVS[160];
  standin::ID3D11PixelShader* shadowPS[2];
  standin::ID3D11PixelShader* unlitPS[14];
  standin::ID3D11PixelShader* vertexLitPS[280];
  // Models, by position in the model pack: the model code makes each
  // entry as the stage it needs.
  standin::ID3D11VertexShader* modelVS[kShaderBankModelCount];
  standin::ID3D11PixelShader* modelPS[kShaderBankModelCount];
};
extern D3D11ShaderObjectsRecord D3D11ShaderObjects;

// Makes the shaders of the entries whose objects are null; 0 when all
// exist, -1 at the first one that cannot be made (an entry without code
// cannot). `failedAt` receives its number.
int Graphics_D3D11_CreateVertexShaders(const ShaderCodeEntry* entries, standin::ID3D11VertexShader** objects,
                                       int count, int* failedAt = nullptr);
int Graphics_D3D11_CreatePixelShaders(const ShaderCodeEntry* entries, standin::ID3D11PixelShader** objects,
                                      int count, int* failedAt = nullptr);

// Device start: expands the base packs and makes the base shaders. 0, or
// -1 with the shaders-available flag cleared.
int Graphics_D3D11_Shader_Setup();
// Unbinds the shaders and releases every shader object of the bank; -1
// without a device.
int Graphics_D3D11_Shader_Release();

// The base pixel shader a 2-D draw uses: texture kind 0 none, 1 a texture,
// 2 a texture and a blend texture (of blend-graph kind 0-2); K the shader
// kind of the blend row, M, D, A the variant switches. Null when not made
// or out of range.
standin::ID3D11PixelShader* Graphics_D3D11_Shader_Get2DPixelShader(int textureKind, int blendGraphKind, int kind,
                                                                  int m, int d, int a);

// 1 when the flag is set and the mode is not 5 (greater), else 0.
int Graphics_D3D11_AlphaTestInUse(int alphaTestFlag, int alphaTestMode);

// What the lit 3-D choice reads of the draw state.
struct D3D11Normal3DDrawState {
  std::int32_t blendMode;          // the front end's blend mode (0-32)
  std::int32_t imageAlphaBlend;    // the two image-alpha values of the batch
  std::int32_t imageAlphaTest;
  std::int32_t textureSet;         // a texture is bound for the draw
  std::int32_t noBlendRowSwitch;   // mode 0 draws with the copying row 14
  std::int32_t alphaTestVariant;   // A of the last blend set-up
  std::int32_t fogEnable;
  std::int32_t fogMode;            // 0-3
  std::int32_t shadowMapsInUse;    // the draw reads one or more shadow maps
  std::int32_t drawingShadowMap;   // the draw renders into a shadow map
  std::int32_t lightingOn;
  std::int32_t lightTypes[6];      // 0 for a slot that is off
  std::int32_t perPixelLighting;   // the device lights per pixel (above the 9_x levels)
  std::int32_t depthEnable;
  std::int32_t force;              // the state cache's force-reissue flag
};

// Positions in the lit 3-D pack of the pair a draw uses.
struct D3D11Normal3DChoice {
  int vertexShader;
  int pixelShader;
  int perPixel;      // 1 per-pixel lighting, 0 otherwise
  int plainVariant;  // the pixel-shader flag D of the draw
};
// Picks the pair for the state; the lit 3-D pack must be expanded (the
// per-pixel pair needs code in both entries). 0, or -1 for light types out
// of order (the drawing code sorts its lights by type, largest first).
int Graphics_D3D11_Shader_ChooseNormal3D(const D3D11Normal3DDrawState& state, D3D11Normal3DChoice* choice);
// Picks, makes when missing and binds the shaders of a lit 3-D draw; 1, or
// 0 when the pack or a shader cannot be made.
int Graphics_D3D11_Shader_Normal3DDraw_Setup();

// ---- Where the bank meets the state cache and the batch ----------------------
// These small functions are the bank's only reads and writes of cached
// state. The shaders are bound through the state cache; the record mirrors
// what the bank bound and keeps the per-pixel lighting switch the lit
// choice reads (off unless a caller sets it; the player never does).
struct D3D11ShaderBindingRecord {
  standin::ID3D11VertexShader* vertexShader;
  standin::ID3D11PixelShader* pixelShader;
  std::int32_t pixelShaderFromBatch;
  std::int32_t drawStateChanged;
  std::int32_t psFlagD;
  D3D11Normal3DDrawState drawState;
};
extern D3D11ShaderBindingRecord D3D11ShaderBinding;

void Graphics_D3D11_Shader_ReadDrawState(D3D11Normal3DDrawState* state);
// The shader kind (column 0 of the blend table) of a blend-table row.
int Graphics_D3D11_Shader_KindOfBlendRow(int row);
int Graphics_D3D11_Shader_GetPSFlagD();
void Graphics_D3D11_Shader_SetPSFlagD(int on);
// Binds a vertex shader when it differs from the bound one (or forced).
void Graphics_D3D11_Shader_SetVertexShader(standin::ID3D11VertexShader* shader);
// Binds a pixel shader when it differs (or forced), as not chosen by the
// batch, and marks the draw state changed.
void Graphics_D3D11_Shader_SetPixelShader(standin::ID3D11PixelShader* shader);
// Forgets the bound vertex shader and unbinds the pixel shader.
void Graphics_D3D11_Shader_UnbindAll();

// Releases the shader objects and both expanded packs and empties the
// binding record (the decoded texts stay decoded). Tests.
void Graphics_D3D11_Shader_ResetForTests();

}  // namespace GameLib
