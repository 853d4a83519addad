// Shader code, shader objects, shader constants and vertex declarations of
// the Direct3D 9 back end.
//
// The code is compiled in as three packs in the Direct3D 11 bank's text
// form (size-prefixed Base64 over an LZ stream, decoded over itself once):
// archive 1 is a DX archive of the base 2-D shaders found by file name,
// the filter bank a blob table of 512 pixel shaders, archive 2 a DX archive
// whose files are the model code tables (one blob table per shader array).
// The pack decoding and the light-combination tables are the Direct3D 11
// bank's (DxGraphicsD3D11ShaderBank.h), shared rather than repeated.
//
// Constants: four layers ("sets") of values share the device's constant
// registers. Each set remembers the registers it uses; the highest enabled
// set that uses a register supplies the value the device holds.
#pragma once

#include <cstdint>

#include "../DxArchive_.h"
#include "DxGraphicsD3D11ShaderBank.h"
#include "standin/d3d9.h"

namespace GameLib {

// ---- Packs --------------------------------------------------------------------------------

inline constexpr int kD3D9FilterBankCount = 512;

// The model code tables of archive 2, in the order of D3D9ModelTable.
enum D3D9ModelTable : int {
  kModelTableVS,              // 3,840: every digit of a vertex index below 3,840
  kModelTableShadowVS,        // 12: drawing into a shadow map
  kModelTableSpecialVS,       // 12: the further special vertex group
  kModelTablePS,              // 1,600: plain materials
  kModelTableToonPS,          // 7,680: toon materials
  kModelTableShadowPS,        // 1
  kModelTableSpecialPS,       // 1
  kModelTableKindPS,          // 9: special pixel kinds 3-8, at the kind
  kModelTablePixelLitVS,      // 48: per-pixel lighting, at the vertex variant
  kModelTablePixelLitPS,      // 6,720: per-pixel lighting, plain materials
  kModelTablePixelLitToonPS,  // 32,256: per-pixel lighting, toon materials
  kModelTableCount
};
inline constexpr int kD3D9ModelTableSizes[kModelTableCount] = {3840, 12, 12, 1600, 7680, 1, 1, 9, 48, 6720, 32256};
// The file of each table in archive 2.
extern const char* const kD3D9ModelTableFiles[kModelTableCount];

// The three embedded packs; tests may point them at packs of their own.
struct D3D9ShaderPackSourcesRecord {
  ShaderPackText archive1;
  ShaderPackText filterBank;
  ShaderPackText archive2;
};
extern D3D9ShaderPackSourcesRecord D3D9ShaderPackSources;

struct ShaderArchiveRecord {
  std::int32_t ready;
  std::uint8_t* archive1Block;
  std::uint8_t* bankBlock;
  std::uint8_t* archive2Block;
  std::uint64_t archive1Size;
  std::uint64_t archive2Size;
  ArchiveRecord archive1;
  ArchiveRecord archive2;
  ShaderCodeEntry filterBank[kD3D9FilterBankCount];
  // The model tables split out of archive 2 (empty when a table file is
  // missing or damaged: its shaders are then never made).
  ShaderCodeEntry* modelTables[kModelTableCount];
};
extern ShaderArchiveRecord ShaderArchive;

// Builds the light tables and expands both archives and the bank; 1 when
// ready (at once when they were), else 0 with nothing kept.
int ShaderArchive_Setup();
// Shuts both archives and gives the three blocks back (a no-op before a
// successful set-up).
void ShaderArchive_Release();
// The code of a file of archive 1 or 2 by name; -1 when the archive is not
// open or holds no such file.
int ShaderArchive_FindFile(int archive, const char* name, const void** code, std::uint32_t* size);

// ---- Shader objects -----------------------------------------------------------------------

// Twenty-three more shader arrays, sized below in order. The 3-D drawing
// and the model code create an entry when they first need it; the back
// end's release gives every entry back. The named positions are the arrays
// the model shader choice fills.
inline constexpr int kD3D9ShaderGroupCount = 23;
inline constexpr int kD3D9ShaderGroupSizes[kD3D9ShaderGroupCount] = {
    8, 2352, 2, 4, 640, 1, 7, 560, 48, 32256, 6720, 9, 12, 3, 12, 3840, 1, 12, 1, 4, 5, 7680, 1600};
enum D3D9ShaderGroup : int {
  kGroupModelPixelLitVS = 8,
  kGroupModelPixelLitToonPS = 9,
  kGroupModelPixelLitPS = 10,
  kGroupModelKindPS = 11,
  kGroupModelShadowVS = 12,
  kGroupModelSpecialVS = 14,
  kGroupModelVS = 15,
  kGroupModelShadowPS = 16,
  kGroupModelSpecialPS = 18,
  kGroupModelToonPS = 21,
  kGroupModelPS = 22,
};
inline constexpr int kD3D9ShaderGroupTotal = [] {
  int total = 0;
  for (int size : kD3D9ShaderGroupSizes) total += size;
  return total;
}();
// Where a group starts in D3D9ShaderObjectsRecord::groups.
int D3D9ShaderGroupStart(int group);

struct D3D9ShaderObjectsRecord {
  standin::IDirect3DVertexShader9* base2DVS;
  standin::IDirect3DPixelShader9* untexturedPS[14];  // at 2K + A
  standin::IDirect3DPixelShader9* texturedPS[224];   // at 56 group + 8K + 4M + 2D + A
  standin::IDirect3DPixelShader9* maskPS;
  standin::IDirect3DPixelShader9* maskChannelPS[4];         // channels a, r, g, b
  standin::IDirect3DPixelShader9* inverseMaskChannelPS[4];  // the same, inverted
  // Vertex or pixel shaders, as the group's user makes them.
  standin::IUnknown* groups[kD3D9ShaderGroupTotal];
};
extern D3D9ShaderObjectsRecord D3D9ShaderObjects;

// Makes a shader from code; the code must end with the shader end word
// within `size` bytes. D3D_OK or the failure (E_INVALIDARG for code
// without its end word, D3DERR_INVALIDCALL without a device).
standin::HRESULT D3D9_CreateVertexShaderFromCode(const void* code, std::uint32_t size,
                                                 standin::IDirect3DVertexShader9** shader);
standin::HRESULT D3D9_CreatePixelShaderFromCode(const void* code, std::uint32_t size,
                                                standin::IDirect3DPixelShader9** shader);

// Device start: the base shaders and the first constants. Always 1; the
// shaders-available flag says whether shaders are in use.
int Graphics_D3D9_Shader_Setup();
// Unbinds and releases every shader object of this back end; 0.
int Graphics_D3D9_Shader_Release();

// ---- Shader-constant manager ----------------------------------------------------------------

inline constexpr int kShaderConstKinds = 6;  // vertex F, I, B, pixel F, I, B
inline constexpr int kShaderConstSets = 4;
inline constexpr int kShaderConstRegisters = 256;  // the most any kind has
inline constexpr int kShaderConstMaxAreas = 256;
inline constexpr std::uint8_t kShaderConstNoSet = 255;

// Register ranges [start, end): sorted, disjoint, never touching.
struct ShaderConstUseArea {
  std::uint16_t start;
  std::uint16_t end;
};
struct ShaderConstUseAreaList {
  std::int32_t count;
  ShaderConstUseArea areas[kShaderConstMaxAreas];
};

struct ShaderConstantLayers {
  std::int32_t setEnabled[kShaderConstSets];
  std::uint32_t enableMask;
  std::int32_t registerCount[kShaderConstKinds];
  std::int32_t unitSize[kShaderConstKinds];  // bytes per register
  ShaderConstUseAreaList useArea[kShaderConstKinds][kShaderConstSets];
  std::uint8_t values[kShaderConstKinds][kShaderConstSets][kShaderConstRegisters * 16];
  std::uint8_t written[kShaderConstKinds][kShaderConstSets][kShaderConstRegisters];
  // The set whose value each register takes now, and the table last
  // applied by a layer change (kShaderConstNoSet: none).
  std::uint8_t supplier[kShaderConstKinds][kShaderConstRegisters];
  std::uint8_t applied[kShaderConstKinds][kShaderConstRegisters];
  // What was last sent to the device.
  std::uint8_t deviceValues[kShaderConstKinds][kShaderConstRegisters * 16];
};
// The back end's one manager.
extern ShaderConstantLayers D3D9ShaderConstants;

void Graphics_D3D9_ShaderConst_Init(ShaderConstantLayers* manager);
// Adds (add != 0) or cuts out [first, first + count); 0, or -1 when the
// list would need more than 256 ranges or the range is out of 0-65535
// (the list is then unchanged). A count of 0 does nothing.
int Graphics_D3D9_ShaderConst_UseArea_Update(ShaderConstUseAreaList* list, int add, int first, int count);
// Writes a set's values for registers [first, first + count) and sends
// what the device should now hold; -1 for a kind, set or range out of
// bounds (nothing changes).
int Graphics_D3D9_ShaderConst_Write(ShaderConstantLayers* manager, int kind, int set, int first, const void* values,
                                    int count, int markUse);
// Withdraws a set's values; the registers fall back to lower sets.
int Graphics_D3D9_ShaderConst_Release(ShaderConstantLayers* manager, int kind, int set, int first, int count);
// Bit i enables set i. -1 without a device, else 0.
int Graphics_D3D9_ShaderConst_SetLayers(ShaderConstantLayers* manager, std::uint32_t mask);
// Sends registers to the device (only while shaders are available) and
// keeps them as the device's copy.
void Graphics_D3D9_ShaderConst_ApplyToDevice(ShaderConstantLayers* manager, int kind, int first, const void* values,
                                             int count);

// Light and ambient colours into set 0 of the constants.
void Graphics_D3D9_UpdateLightColorConstants();

// ---- Model shaders ------------------------------------------------------------------------

// The four selection values the model code builds (a negative value: none).
struct D3D9ModelShaderValues {
  std::int32_t vertexIndex;
  std::int32_t vertexVariant;
  std::int32_t pixelIndex;
  std::int32_t pixelVariant;
};
// The lighting and fog part the refresh stores.
extern D3D9ModelShaderValues D3D9ModelShaderIndex;

// The digits of the selection values (mixed radix, lowest first).
struct D3D9ModelVertexDigits {
  int specular, lights3, fog, normalMap, skinning, shadowMaps, higherVersion, mode;
};
struct D3D9ModelPixelDigits {
  int specular, lightClasses, normalMap, specularMap, toonSpecularGradation, toonDiffuseBlend, sphereMode, toonType1,
      toonType2, secondTexture, shadowMaps, extra, mode, specialKind;
};
struct D3D9ModelPixelVariantDigits {
  int specular, lights6, normalMap, specularMap, shadowMaps, toon;
  int secondTexture;                                                   // plain materials
  int toonSpecularGradation, toonDiffuseBlend, sphereMode, toonType2;  // toon materials
};
D3D9ModelVertexDigits D3D9_DecodeModelVertexIndex(int value);
D3D9ModelPixelDigits D3D9_DecodeModelPixelIndex(int value);
D3D9ModelPixelVariantDigits D3D9_DecodeModelPixelVariant(int value);

// Where a selection value's shader lives: a model table (and the object
// group parallel to it) and the entry. False for a value that names none.
struct D3D9ModelShaderSlot {
  int table;
  int entry;
};
bool D3D9_ModelVertexSlot(int vertexIndex, int higherVersion, D3D9ModelShaderSlot* slot);
bool D3D9_ModelPixelSlot(int pixelIndex, D3D9ModelShaderSlot* slot);
bool D3D9_ModelVertexVariantSlot(int vertexVariant, D3D9ModelShaderSlot* slot);
bool D3D9_ModelPixelVariantSlot(int pixelVariant, D3D9ModelShaderSlot* slot);

// Picks, makes when missing and binds the model shaders of the values; 1,
// or 0 when shaders are off or a shader has no code or cannot be made (the
// caller then draws without shaders). A negative index asks for no shader
// of that stage: the stage is left as it is bound (the model drawing passes
// -1 where the user's shader replaces the model's).
int Graphics_D3D9_Shader_ModelSelect(int vertexIndex, int vertexVariant, int pixelIndex, int pixelVariant);
// Recomputes D3D9ModelShaderIndex from the lighting state.
void Graphics_D3D9_Shader_RefreshModelIndex();

// ---- Vertex declarations ------------------------------------------------------------------

inline constexpr int kD3D9FixedDeclarations = 12;
inline constexpr int kD3D9ModelDeclarations = 54;
struct D3D9VertexDeclarationsRecord {
  standin::IDirect3DVertexDeclaration9* fixed[kD3D9FixedDeclarations];  // # 1-12 at 0-11
  // At (skinning + 3 tangent) * 9 + texture-coordinate count.
  standin::IDirect3DVertexDeclaration9* model[kD3D9ModelDeclarations];
};
extern D3D9VertexDeclarationsRecord D3D9VertexDeclarations;

// The elements of a declaration (closed by the end element) and the vertex
// size; `number` 0-11 fixed, 12-65 model 0-53. Returns the element count
// before the end element, or -1 for a number out of range.
int D3D9_VertexDeclarationElements(int number, standin::D3DVERTEXELEMENT9* elements, int capacity, int* vertexSize);
// Releases the old declarations and makes all 66: 0, or -1 when one cannot
// be made (none is kept then).
int Graphics_D3D9_VertexDeclaration_Setup();
// 0; nothing without a device.
int Graphics_D3D9_VertexDeclaration_Release();

// ---- Where this code meets the state cache and the device start ----------------------------
// The shader versions (filled at device start) and the lighting state
// (filled by the state cache) are read from a record of their own; shader
// bindings go through the state cache itself.
struct D3D9ShaderLightingState {
  std::int32_t lightingOn;
  std::int32_t lightEnabled[6];
  std::int32_t lightTypes[6];  // 0 off, 1 point, 2 spot, 3 directional
  standin::D3DCOLORVALUE lightAmbient[6];
  standin::D3DCOLORVALUE materialAmbient;
  standin::D3DCOLORVALUE materialEmissive;
  standin::D3DCOLORVALUE globalAmbient;
  std::int32_t fogEnable;
  std::int32_t fogMode;  // 0-3
  std::int32_t shadowMapSet;
  std::int32_t drawingShadowMap;
  std::int32_t perPixelLighting;
};
struct D3D9ShaderVersions {
  std::int32_t vertex20, pixel20, vertex30, pixel30;
};
struct D3D9ShaderSeamRecord {
  D3D9ShaderVersions versions;
  D3D9ShaderLightingState lighting;
};
extern D3D9ShaderSeamRecord D3D9ShaderSeam;

void Graphics_D3D9_Shader_ReadShaderVersions(D3D9ShaderVersions* versions);
void Graphics_D3D9_Shader_ReadLightingState(D3D9ShaderLightingState* state);
// Bind through the state cache: a call only when the shader differs.
void Graphics_D3D9_Shader_SetVertexShader(standin::IDirect3DVertexShader9* shader);
void Graphics_D3D9_Shader_SetPixelShader(standin::IDirect3DPixelShader9* shader);
// Unbinds the vertex shader (with the declaration) and the pixel shader in
// the state cache and on the device.
void Graphics_D3D9_Shader_ResetCachedShaders();
// Unbinds the declaration and the vertex shader in the state cache and on
// the device, so that the next ones are set again.
void Graphics_D3D9_Shader_ResetCachedDeclaration();

// Releases everything, empties the manager and the seams and points the
// packs back at the embedded ones (tests).
void Graphics_D3D9_Shader_ResetForTests();

}  // namespace GameLib
