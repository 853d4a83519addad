// Direct3D 9 shader packs, base shaders, model shader choice and the seams
// to the state cache (see the header).
#include "DxGraphicsD3D9Shader.h"

#include <cstring>
#include <vector>

#include "../DxChar.h"
#include "../DxGraphicsSystem.h"
#include "../DxLog.h"
#include "../DxMemory.h"
#include "DxGraphicsD3D9.h"
#include "DxGraphicsD3D9Calls.h"

namespace GameLib {

namespace {

// The packs as embedded: writable, since each is decoded over itself.
#include "DxGraphicsD3D9ShaderPacks.inc"

// One state per pack, in the order base, filter, model. They live outside the sources record, so
// calling EmbeddedSources again points at the same states, and what they hold about text already
// decoded in place is not lost.
ShaderPackTextState EmbeddedStates[3] = {};

D3D9ShaderPackSourcesRecord EmbeddedSources() {
  return D3D9ShaderPackSourcesRecord{
      {kShaderPack_d3d9_base, &EmbeddedStates[0]},
      {kShaderPack_d3d9_filter, &EmbeddedStates[1]},
      {kShaderPack_d3d9_model, &EmbeddedStates[2]},
  };
}

using namespace standin;

// The object group that holds the shaders of each model table.
constexpr int kTableGroup[kModelTableCount] = {kGroupModelVS,         kGroupModelShadowVS,      kGroupModelSpecialVS,
                                               kGroupModelPS,         kGroupModelToonPS,        kGroupModelShadowPS,
                                               kGroupModelSpecialPS,  kGroupModelKindPS,        kGroupModelPixelLitVS,
                                               kGroupModelPixelLitPS, kGroupModelPixelLitToonPS};
// Tells MakeSlot which kind of shader to create for a table. Graphics_D3D9_Shader_ModelSelect
// casts the stored object by stage without a check, so a wrong flag here would hand the device an
// object of the wrong type.
constexpr bool kTableVertex[kModelTableCount] = {true,  true,  true, false, false, false,
                                                 false, false, true, false, false};
// SlotObject adds a table's entry number to the start of its object group. If a table were longer
// than its group, its last entries would land in the next group's objects, so the sizes are
// compared when compiling.
constexpr bool TablesMatchGroups() {
  for (int t = 0; t < kModelTableCount; ++t) {
    if (kD3D9ModelTableSizes[t] != kD3D9ShaderGroupSizes[kTableGroup[t]]) return false;
  }
  return true;
}
static_assert(TablesMatchGroups());

// The end token of Direct3D 9 shader code.
constexpr std::uint32_t kShaderEndWord = 0x0000FFFFu;

}  // namespace

const char* const kD3D9ModelTableFiles[kModelTableCount] = {
    "ModelVS.tbl",         "ModelShadowVS.tbl",   "ModelSpecialVS.tbl",     "ModelPS.tbl",
    "ModelToonPS.tbl",     "ModelShadowPS.tbl",   "ModelSpecialPS.tbl",     "ModelKindPS.tbl",
    "ModelPixelLitVS.tbl", "ModelPixelLitPS.tbl", "ModelPixelLitToonPS.tbl"};

// A writable global, so other packs can be put in place before ShaderArchive_Setup reads it;
// Graphics_D3D9_Shader_ResetForTests puts the embedded ones back.
D3D9ShaderPackSourcesRecord D3D9ShaderPackSources = EmbeddedSources();
ShaderArchiveRecord ShaderArchive{};
D3D9ShaderObjectsRecord D3D9ShaderObjects{};
D3D9ModelShaderValues D3D9ModelShaderIndex{};
D3D9ShaderSeamRecord D3D9ShaderSeam{};

// ---- Packs --------------------------------------------------------------------------------

namespace {

// Takes the pointer by reference and clears it, so a second call on the same field does nothing.
void FreeBlock(std::uint8_t*& block) {
  if (block != nullptr) DXFREE(block);
  block = nullptr;
}

// Expands an archive pack and opens it over its block; null on failure.
std::uint8_t* OpenArchive(ShaderPackText* pack, ArchiveRecord* archive, std::uint64_t* size) {
  std::uint32_t expanded = 0;
  std::uint8_t* block = ShaderCodeBank_Expand(pack, &expanded);
  *size = 0;
  // Initialised before the block is tested, so the caller's record is in a defined state even when
  // the expansion failed.
  Archive_InitRecord(archive);
  if (block == nullptr) return nullptr;
  if (Archive_OpenFromMemory(archive, block, expanded, 0, 0, nullptr, nullptr) < 0) {
    DXFREE(block);
    return nullptr;
  }
  *size = expanded;
  // The caller owns the block and must keep it as long as the archive is open, since the archive
  // works on this memory.
  return block;
}

// Gives a pointer into the archive's own memory, not a copy, so the result ends with the archive.
int FindIn(ArchiveRecord* archive, std::uint64_t archiveSize, const char* name, const void** code,
           std::uint32_t* size) {
  std::uint64_t position = 0, length = 0;
  if (Archive_GetFileLocation(archive, CharFormat_SingleByte, name, &position, &length) < 0) return -1;
  // The position is tested first so that the subtraction cannot wrap. With an archive of 100
  // bytes, a file at 90 with length 20 fails because 20 is more than the 10 bytes left. The last
  // test keeps the length within the 32-bit result.
  if (position > archiveSize || length > archiveSize - position || length > 0xFFFFFFFFu) return -1;
  *code = Archive_GetMemoryImage(archive) + position;
  *size = static_cast<std::uint32_t>(length);
  return 0;
}

void FreeModelTables() {
  for (ShaderCodeEntry*& table : ShaderArchive.modelTables) {
    if (table != nullptr) DXFREE(table);
    table = nullptr;
  }
}

// Splits the model tables out of archive 2. A missing or damaged table
// stays empty: the model code then draws those materials without shaders.
void SplitModelTables() {
  ShaderArchiveRecord& a = ShaderArchive;
  for (int t = 0; t < kModelTableCount; ++t) {
    const std::size_t bytes = sizeof(ShaderCodeEntry) * static_cast<std::size_t>(kD3D9ModelTableSizes[t]);
    a.modelTables[t] = static_cast<ShaderCodeEntry*>(DXALLOC(bytes));
    // A table without memory stays null, which SlotCode reads the same way as a table without
    // code.
    if (a.modelTables[t] == nullptr) continue;
    // Entries with null code mean "no shader", so a table whose file is not found below is still
    // valid to index.
    std::memset(a.modelTables[t], 0, bytes);
    const void* code = nullptr;
    std::uint32_t size = 0;
    if (FindIn(&a.archive2, a.archive2Size, kD3D9ModelTableFiles[t], &code, &size) < 0) continue;
    ShaderCodeBank_SplitTable(static_cast<const std::uint8_t*>(code), size, kD3D9ModelTableSizes[t], a.modelTables[t]);
  }
}

}  // namespace

// All three packs must load, or everything is undone and 0 is returned. The model tables are not
// part of that test: they may be empty and the setup still succeeds.
int ShaderArchive_Setup() {
  ShaderArchiveRecord& a = ShaderArchive;
  // Graphics_D3D9_Shader_Release leaves the archives in place, so a later shader setup ends here
  // and has just the device objects to make again.
  if (a.ready) return 1;
  ShaderCodeBank_BuildLightTables();
  a.archive1Block = OpenArchive(&D3D9ShaderPackSources.archive1, &a.archive1, &a.archive1Size);
  if (a.archive1Block != nullptr) {
    std::uint32_t size = 0;
    a.bankBlock = ShaderCodeBank_Expand(&D3D9ShaderPackSources.filterBank, &size);
    // A bank that expands but cannot be split is freed and nulled, so it takes the same failure
    // path as one that never expanded.
    if (a.bankBlock != nullptr &&
        ShaderCodeBank_SplitTable(a.bankBlock, size, kD3D9FilterBankCount, a.filterBank) < 0) {
      FreeBlock(a.bankBlock);
    }
  }
  if (a.bankBlock != nullptr) {
    a.archive2Block = OpenArchive(&D3D9ShaderPackSources.archive2, &a.archive2, &a.archive2Size);
  }
  // Each pack is opened only after the one before it succeeded, so a null second archive block
  // covers a failure at any of the three steps.
  if (a.archive2Block == nullptr) {
    // The archive is closed before its block is freed because it is open over that memory. Archive
    // 2 needs no closing here, as OpenArchive has failed or was not reached.
    if (a.archive1Block != nullptr) Archive_Close(&a.archive1);
    FreeBlock(a.archive1Block);
    FreeBlock(a.bankBlock);
    std::memset(a.filterBank, 0, sizeof(a.filterBank));
    a.archive1Size = 0;
    return 0;
  }
  SplitModelTables();
  a.ready = 1;
  return 1;
}

// Does nothing unless a setup succeeded, since a failed one has already cleaned up after itself.
// Shader objects already made are not touched, but with `ready` cleared
// Graphics_D3D9_Shader_ModelSelect selects nothing until the next setup.
void ShaderArchive_Release() {
  ShaderArchiveRecord& a = ShaderArchive;
  if (!a.ready) return;
  Archive_Close(&a.archive1);
  Archive_Close(&a.archive2);
  FreeBlock(a.archive1Block);
  FreeBlock(a.archive2Block);
  FreeBlock(a.bankBlock);
  FreeModelTables();
  std::memset(a.filterBank, 0, sizeof(a.filterBank));
  a.archive1Size = 0;
  a.archive2Size = 0;
  a.ready = 0;
}

// Archive 1 holds the base shaders and archive 2 the model tables. The returned code points into
// the archive and is valid until ShaderArchive_Release.
int ShaderArchive_FindFile(int archive, const char* name, const void** code, std::uint32_t* size) {
  ShaderArchiveRecord& a = ShaderArchive;
  if (!a.ready || (archive != 1 && archive != 2)) return -1;
  return archive == 1 ? FindIn(&a.archive1, a.archive1Size, name, code, size)
                      : FindIn(&a.archive2, a.archive2Size, name, code, size);
}

// ---- Shader objects ----------------------------------------------------------------------

int D3D9ShaderGroupStart(int group) {
  // Adds up the sizes of the groups before this one: group 0 starts at 0, and a number past the
  // last group gives the total size.
  int start = 0;
  for (int g = 0; g < group && g < kD3D9ShaderGroupCount; ++g) start += kD3D9ShaderGroupSizes[g];
  return start;
}

namespace {

// The code as aligned words up to and with its end word; empty when the
// end word is not within `size` (the device reads code to that word, so
// code without it would be read past its end).
std::vector<DWORD> CodeWords(const void* code, std::uint32_t size) {
  // Trailing bytes that do not fill a word are dropped: 10 bytes give 2 words, and fewer than 4
  // give none, which counts as no code.
  std::vector<DWORD> words(size / 4);
  if (code == nullptr || words.empty()) return {};
  // Copied rather than cast, because a file inside an archive may start at an address that is not
  // a multiple of 4.
  std::memcpy(words.data(), code, words.size() * 4);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == kShaderEndWord) {
      // Anything after the end word is cut off: with the end word at index 3 of 5 words, 4 are
      // kept.
      words.resize(i + 1);
      return words;
    }
  }
  return {};
}

}  // namespace

HRESULT D3D9_CreateVertexShaderFromCode(const void* code, std::uint32_t size, IDirect3DVertexShader9** shader) {
  *shader = nullptr;
  if (!D3D9_HasDevice()) return D3DERR_INVALIDCALL;
  const std::vector<DWORD> words = CodeWords(code, size);
  // Code without an end word is refused here and never reaches the device.
  if (words.empty()) return E_INVALIDARG;
  return D3D9Dev_CreateVertexShaderDirect(words.data(), shader);
}

HRESULT D3D9_CreatePixelShaderFromCode(const void* code, std::uint32_t size, IDirect3DPixelShader9** shader) {
  *shader = nullptr;
  if (!D3D9_HasDevice()) return D3DERR_INVALIDCALL;
  const std::vector<DWORD> words = CodeWords(code, size);
  if (words.empty()) return E_INVALIDARG;
  return D3D9Dev_CreatePixelShaderDirect(words.data(), shader);
}

namespace {

template <class T>
void ReleaseObject(T*& object) {
  if (object != nullptr) D3D9_ReleaseObject(object, 0);
  object = nullptr;
}

// Puts `digit` in place of the character after the first `key` of `name`.
void SetDigitAfter(char* name, const char* key, int digit) {
  // `name` must be writable, and `digit` must be 0 to 9 as it fills one character. Key "type" with
  // digit 3 turns "ps_nonetex_type0_ach0.pso" into "ps_nonetex_type3_ach0.pso".
  char* at = std::strstr(name, key);
  if (at != nullptr) at[std::strlen(key)] = static_cast<char>('0' + digit);
}

// Makes a base pixel shader from a file of archive 1: 0 made or the file is
// missing (passed over), -1 when the device refuses the code.
int MakeBasePixelShader(const char* name, IDirect3DPixelShader9** object) {
  const void* code = nullptr;
  std::uint32_t size = 0;
  // A missing file leaves `*object` as it was, so a result of 0 does not promise that a shader
  // exists.
  if (ShaderArchive_FindFile(1, name, &code, &size) < 0) return 0;
  return FAILED(D3D9_CreatePixelShaderFromCode(code, size, object)) ? -1 : 0;
}

// The base shaders; false at the first creation failure (logged).
bool MakeBaseShaders() {
  // The fields are overwritten without being released, so they must be null on entry;
  // Graphics_D3D9_Shader_Setup releases them first. After a failure, the shaders already made stay
  // here until the next release.
  D3D9ShaderObjectsRecord& o = D3D9ShaderObjects;
  const void* code = nullptr;
  std::uint32_t size = 0;
  if (ShaderArchive_FindFile(1, "Base2DVertexShader.vso", &code, &size) == 0 &&
      FAILED(D3D9_CreateVertexShaderFromCode(code, size, &o.base2DVS))) {
    AddLogTextUTF16(u"２Ｄ描画用基本頂点シェーダーオブジェクトの作成に失敗しました\n");
    return false;
  }
  const char16_t* const kBaseFailure = u"基本シェーダーオブジェクトの作成に失敗しました\n";
  for (int k = 0; k < 7; ++k) {
    for (int a = 0; a < 2; ++a) {
      char name[] = "ps_nonetex_type0_ach0.pso";
      SetDigitAfter(name, "type", k);
      SetDigitAfter(name, "ach", a);
      // Two shaders per type, so type 6 with ach 1 is the last, at 6 * 2 + 1 = 13.
      if (MakeBasePixelShader(name, &o.untexturedPS[k * 2 + a]) < 0) {
        AddLogTextUTF16(kBaseFailure);
        return false;
      }
    }
  }
  for (int group = 0; group < 4; ++group) {
    for (int k = 0; k < 7; ++k) {
      for (int m = 0; m < 2; ++m) {
        for (int d = 0; d < 2; ++d) {
          for (int a = 0; a < 2; ++a) {
            char name[] = "ps_blend0_type0_igcolor0_igtalpha0_ach0.pso";
            SetDigitAfter(name, "blend", group);
            SetDigitAfter(name, "type", k);
            SetDigitAfter(name, "igcolor", m);
            SetDigitAfter(name, "igtalpha", d);
            SetDigitAfter(name, "ach", a);
            // The index weighs the digits of the name: 56 is 7 types times 2 * 2 * 2 switches.
            // "ps_blend2_type3_igcolor1_igtalpha0_ach1.pso" goes to 112 + 24 + 4 + 0 + 1 = 141,
            // and the last one is 223.
            if (MakeBasePixelShader(name, &o.texturedPS[group * 56 + k * 8 + m * 4 + d * 2 + a]) < 0) {
              AddLogTextUTF16(kBaseFailure);
              return false;
            }
          }
        }
      }
    }
  }
  const char16_t* const kMaskFailure = u"マスク処理用シェーダーオブジェクトの作成に失敗しました\n";
  if (MakeBasePixelShader("ps_mask_blend.pso", &o.maskPS) < 0) {
    AddLogTextUTF16(kMaskFailure);
    return false;
  }
  static const char* const kChannel[4] = {"ps_mask_blend_use_grhandle_cha.pso", "ps_mask_blend_use_grhandle_chr.pso",
                                          "ps_mask_blend_use_grhandle_chg.pso", "ps_mask_blend_use_grhandle_chb.pso"};
  static const char* const kInverse[4] = {
      "ps_mask_blend_use_grhandle_cha_reverse.pso", "ps_mask_blend_use_grhandle_chr_reverse.pso",
      "ps_mask_blend_use_grhandle_chg_reverse.pso", "ps_mask_blend_use_grhandle_chb_reverse.pso"};
  // Both lists keep the order cha, chr, chg, chb, so one index finds a channel's normal and
  // reverse shader.
  for (int i = 0; i < 4; ++i) {
    if (MakeBasePixelShader(kChannel[i], &o.maskChannelPS[i]) < 0 ||
        MakeBasePixelShader(kInverse[i], &o.inverseMaskChannelPS[i]) < 0) {
      AddLogTextUTF16(kMaskFailure);
      return false;
    }
  }
  return true;
}

}  // namespace

int Graphics_D3D9_Shader_Setup() {
  // Frees what an earlier setup made; without it the creation below would overwrite live pointers
  // and leak them.
  Graphics_D3D9_Shader_Release();
  D3D9ShaderVersions v{};
  Graphics_D3D9_Shader_ReadShaderVersions(&v);
  // Both stages must be there at the same level: version 2.0 vertex shaders with version 3.0 pixel
  // shaders alone do not count.
  GraphicsSystemFlags.shadersAvailable = (v.vertex20 && v.pixel20) || (v.vertex30 && v.pixel30) ? 1 : 0;
  if (GraphicsSystemFlags.shadersAvailable) {
    if (!ShaderArchive_Setup()) {
      AddLogTextUTF16(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
      GraphicsSystemFlags.shadersAvailable = 0;
    } else if (!MakeBaseShaders()) {
      GraphicsSystemFlags.shadersAvailable = 0;
    }
  }
  AddLogTextUTF16(GraphicsSystemFlags.shadersAvailable ? u"プログラマブルシェーダーを使用します\n"
                                                       : u"プログラマブルシェーダーを使用しません\n");
  static const float kVertexZeroOne[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  static const float kPixelSteps[4] = {0.0f, 0.5f, 1.0f, 2.0f};
  // These constants are written whether or not shaders are available.
  Graphics_D3D9_ShaderConst_Write(&D3D9ShaderConstants, 0, 0, 0, kVertexZeroOne, 1, 1);
  Graphics_D3D9_ShaderConst_Write(&D3D9ShaderConstants, 3, 0, 0, kPixelSteps, 1, 1);
  // The result is 1 even when shaders cannot be used; `shadersAvailable` is what tells the two
  // cases apart.
  return 1;
}

int Graphics_D3D9_Shader_Release() {
  // Unbinds first, so that the state cache does not go on holding shaders that are released below.
  if (D3D9_HasDevice()) Graphics_D3D9_Shader_ResetCachedShaders();
  // Objects are released even without a device: each holds its own
  // reference, and keeping them would leak them past the device.
  D3D9ShaderObjectsRecord& o = D3D9ShaderObjects;
  ReleaseObject(o.base2DVS);
  for (auto*& object : o.untexturedPS) ReleaseObject(object);
  for (auto*& object : o.texturedPS) ReleaseObject(object);
  ReleaseObject(o.maskPS);
  for (auto*& object : o.maskChannelPS) ReleaseObject(object);
  for (auto*& object : o.inverseMaskChannelPS) ReleaseObject(object);
  // Model shaders are made when first selected. Their code stays in the model tables, so
  // Graphics_D3D9_Shader_ModelSelect makes them again on demand.
  for (auto*& object : o.groups) ReleaseObject(object);
  return 0;
}

// ---- Model shaders ------------------------------------------------------------------------

D3D9ModelVertexDigits D3D9_DecodeModelVertexIndex(int v) {
  // The index is a number with mixed digit sizes, and each divisor is the product of the sizes
  // below it (2, 2 * 20, 40 * 4 and so on). For example, 1003 = 1 + 2 + 40 + 960 gives specular 1,
  // lights3 1, fog 1 and shadowMaps 1, with the rest 0.
  D3D9ModelVertexDigits d{};
  d.specular = v % 2;
  d.lights3 = v / 2 % 20;
  d.fog = v / 40 % 4;
  d.normalMap = v / 160 % 2;
  d.skinning = v / 320 % 3;
  d.shadowMaps = v / 960 % 2;
  d.higherVersion = v / 1920 % 2;
  d.mode = v / 3840 % 3;
  return d;
}

D3D9ModelPixelDigits D3D9_DecodeModelPixelIndex(int v) {
  // Built like the vertex index but with its own digit sizes: 4023 = 1 + 2 + 20 + 160 + 3840 gives
  // specular, lightClasses, normalMap, toonDiffuseBlend and secondTexture 1 each.
  D3D9ModelPixelDigits d{};
  d.specular = v % 2;
  d.lightClasses = v / 2 % 10;
  d.normalMap = v / 20 % 2;
  d.specularMap = v / 40 % 2;
  d.toonSpecularGradation = v / 80 % 2;
  d.toonDiffuseBlend = v / 160 % 2;
  d.sphereMode = v / 320 % 3;
  d.toonType1 = v / 960 % 2;
  d.toonType2 = v / 1920 % 2;
  d.secondTexture = v / 3840 % 5;
  d.shadowMaps = v / 19200 % 2;
  d.extra = v / 38400 % 2;
  d.mode = v / 76800 % 3;
  d.specialKind = v / 230400 % 9;
  return d;
}

D3D9ModelPixelVariantDigits D3D9_DecodeModelPixelVariant(int v) {
  D3D9ModelPixelVariantDigits d{};
  d.specular = v % 2;
  d.lights6 = v / 2 % 84;
  d.normalMap = v / 168 % 2;
  d.specularMap = v / 336 % 2;
  d.shadowMaps = v / 80640 % 2;
  // Not reduced by a modulus, so a number that is too large shows as a value above 1, which
  // D3D9_ModelPixelVariantSlot refuses.
  d.toon = v / 161280;
  // The range between 672 and 80640 is read differently by the two kinds, so `toon` must be known
  // first. For example, 242593 = 161280 + 80640 + 672 + 1 is a toon shader with shadowMaps,
  // toonSpecularGradation and specular set.
  if (d.toon == 0) {
    d.secondTexture = v / 16128 % 5;
  } else {
    d.toonSpecularGradation = v / 672 % 2;
    d.toonDiffuseBlend = v / 1344 % 2;
    d.sphereMode = v / 2688 % 3;
    d.toonType2 = v / 8064 % 2;
  }
  return d;
}

bool D3D9_ModelVertexSlot(int vertexIndex, int higherVersion, D3D9ModelShaderSlot* slot) {
  if (vertexIndex < 0) return false;
  D3D9ModelVertexDigits d = D3D9_DecodeModelVertexIndex(vertexIndex);
  // The caller's version can raise this digit but not clear one already set in the index.
  if (higherVersion) d.higherVersion = 1;
  // Mode 0 packs the digits with the index's own weights. The other modes keep just three of them:
  // index 4640 = 3840 + 640 + 160 has mode 1, skinning 2 and normalMap 1, so its entry is 1 + 4 =
  // 5, or 11 with the higher version.
  if (d.mode == 0) {
    *slot = {kModelTableVS, d.specular + 2 * d.lights3 + 40 * d.fog + 160 * d.normalMap + 320 * d.skinning +
                                960 * d.shadowMaps + 1920 * d.higherVersion};
  } else {
    // Drawing into a shadow map and the special group light nothing.
    *slot = {d.mode == 1 ? kModelTableShadowVS : kModelTableSpecialVS,
             d.normalMap + 2 * d.skinning + 6 * d.higherVersion};
  }
  return true;
}

bool D3D9_ModelPixelSlot(int pixelIndex, D3D9ModelShaderSlot* slot) {
  if (pixelIndex < 0) return false;
  // The tables are packed tighter than the index, so shadowMaps moves down from its weight of
  // 19200. Plain index 23041 = 19200 + 3840 + 1 becomes entry 1 + 80 + 400 = 481, and toon index
  // 20161 = 19200 + 960 + 1 becomes 961 + 3840 = 4801.
  const D3D9ModelPixelDigits d = D3D9_DecodeModelPixelIndex(pixelIndex);
  // The order of the tests matters: a special kind of 3 or more wins over mode and toon, and mode
  // wins over toon. Kinds 1 and 2 are treated like 0.
  if (d.specialKind >= 3) {
    *slot = {kModelTableKindPS, d.specialKind};
  } else if (d.mode != 0) {
    *slot = {d.mode == 1 ? kModelTableShadowPS : kModelTableSpecialPS, 0};
  } else if (d.toonType1 || d.toonType2) {
    // Toon materials have no second-texture blend; their digits below
    // 3,840 are all in use.
    *slot = {kModelTableToonPS, pixelIndex % 3840 + 3840 * d.shadowMaps};
  } else {
    *slot = {kModelTablePS, d.specular + 2 * d.lightClasses + 20 * d.normalMap + 40 * d.specularMap +
                                80 * d.secondTexture + 400 * d.shadowMaps + 800 * d.extra};
  }
  return true;
}

bool D3D9_ModelVertexVariantSlot(int vertexVariant, D3D9ModelShaderSlot* slot) {
  // The variant is used directly as the table entry, so its upper limit has to be tested here.
  if (vertexVariant < 0 || vertexVariant >= kD3D9ModelTableSizes[kModelTablePixelLitVS]) return false;
  *slot = {kModelTablePixelLitVS, vertexVariant};
  return true;
}

bool D3D9_ModelPixelVariantSlot(int pixelVariant, D3D9ModelShaderSlot* slot) {
  if (pixelVariant < 0) return false;
  // As with the plain index, shadowMaps moves down, from 80640. Toon variant 242593 becomes entry
  // 673 + 16128 = 16801; variant 112901 = 80640 + 2 * 16128 + 5 becomes 1 + 4 + 1344 + 3360 =
  // 4709.
  const D3D9ModelPixelVariantDigits d = D3D9_DecodeModelPixelVariant(pixelVariant);
  if (d.toon > 1) return false;
  if (d.toon) {
    *slot = {kModelTablePixelLitToonPS, pixelVariant % 16128 + 16128 * d.shadowMaps};
  } else {
    *slot = {kModelTablePixelLitPS, d.specular + 2 * d.lights6 + 168 * d.normalMap + 336 * d.specularMap +
                                        672 * d.secondTexture + 3360 * d.shadowMaps};
  }
  return true;
}

namespace {

// Returns a reference, so MakeSlot can store the new shader through it.
IUnknown*& SlotObject(const D3D9ModelShaderSlot& slot) {
  return D3D9ShaderObjects.groups[D3D9ShaderGroupStart(kTableGroup[slot.table]) + slot.entry];
}

// Null when the table has no memory or the entry has no code; callers need not tell the two apart.
const ShaderCodeEntry* SlotCode(const D3D9ModelShaderSlot& slot) {
  const ShaderCodeEntry* table = ShaderArchive.modelTables[slot.table];
  if (table == nullptr || table[slot.entry].code == nullptr) return nullptr;
  return &table[slot.entry];
}

// Creates nothing, so Graphics_D3D9_Shader_ModelSelect can turn to the ordinary shaders before any
// device call is made.
bool SlotUsable(const D3D9ModelShaderSlot& slot) { return SlotObject(slot) != nullptr || SlotCode(slot) != nullptr; }

// Makes the slot's shader when missing; false without code or on failure.
bool MakeSlot(const D3D9ModelShaderSlot& slot) {
  // The object is kept until Graphics_D3D9_Shader_Release, so each shader is created once. After a
  // failed creation the slot stays null and the next selection tries again.
  IUnknown*& object = SlotObject(slot);
  if (object != nullptr) return true;
  const ShaderCodeEntry* code = SlotCode(slot);
  if (code == nullptr) return false;
  if (kTableVertex[slot.table]) {
    IDirect3DVertexShader9* shader = nullptr;
    if (FAILED(D3D9_CreateVertexShaderFromCode(code->code, code->size, &shader))) return false;
    object = shader;
  } else {
    IDirect3DPixelShader9* shader = nullptr;
    if (FAILED(D3D9_CreatePixelShaderFromCode(code->code, code->size, &shader))) return false;
    object = shader;
  }
  return true;
}

}  // namespace

int Graphics_D3D9_Shader_ModelSelect(int vertexIndex, int vertexVariant, int pixelIndex, int pixelVariant) {
  if (!GraphicsSystemFlags.shadersAvailable || !ShaderArchive.ready) return 0;
  D3D9ShaderVersions versions{};
  Graphics_D3D9_Shader_ReadShaderVersions(&versions);
  // The higher-version shaders are used only if both stages support them.
  const int higher = versions.vertex30 && versions.pixel30 ? 1 : 0;
  D3D9ShaderLightingState lighting{};
  Graphics_D3D9_Shader_ReadLightingState(&lighting);

  D3D9ModelShaderSlot vertex{}, pixel{};
  D3D9ModelShaderSlot vertexPerPixel{}, pixelPerPixel{};
  bool perPixel = false;
  // The per-pixel pair replaces both stages, so it needs both of them.
  if (higher && lighting.perPixelLighting && vertexIndex >= 0 && pixelIndex >= 0) {
    const D3D9ModelVertexDigits d = D3D9_DecodeModelVertexIndex(vertexIndex);
    // Needs a normal draw (mode 0) with a light combination other than 0. If a variant is out of
    // range or has no code, the ordinary pair is chosen instead. A variant that has code but fails
    // to be created gives 0 below, with no second choice.
    perPixel = d.mode == 0 && d.lights3 != 0 && D3D9_ModelVertexVariantSlot(vertexVariant, &vertexPerPixel) &&
               D3D9_ModelPixelVariantSlot(pixelVariant, &pixelPerPixel) && SlotUsable(vertexPerPixel) &&
               SlotUsable(pixelPerPixel);
  }
  // A negative index leaves that stage's binding alone; with both negative, nothing is bound and
  // the result is still 1.
  const bool wantVertex = vertexIndex >= 0, wantPixel = pixelIndex >= 0;
  if (perPixel) {
    vertex = vertexPerPixel;
    pixel = pixelPerPixel;
  } else if ((wantVertex && !D3D9_ModelVertexSlot(vertexIndex, higher, &vertex)) ||
             (wantPixel && !D3D9_ModelPixelSlot(pixelIndex, &pixel))) {
    return 0;
  }
  // Both shaders are made before either is bound, so a failure leaves the earlier bindings
  // unchanged.
  if ((wantVertex && !MakeSlot(vertex)) || (wantPixel && !MakeSlot(pixel))) return 0;
  if (wantVertex) Graphics_D3D9_Shader_SetVertexShader(static_cast<IDirect3DVertexShader9*>(SlotObject(vertex)));
  if (wantPixel) Graphics_D3D9_Shader_SetPixelShader(static_cast<IDirect3DPixelShader9*>(SlotObject(pixel)));
  return 1;
}

void Graphics_D3D9_Shader_RefreshModelIndex() {
  // Without shaders the values keep their former contents.
  if (!GraphicsSystemFlags.shadersAvailable) return;
  D3D9ShaderLightingState s{};
  Graphics_D3D9_Shader_ReadLightingState(&s);
  // A disabled light counts as type 0 in its own place, and with lighting off all six are 0.
  int types[6] = {};
  if (s.lightingOn) {
    for (int i = 0; i < 6; ++i) types[i] = s.lightEnabled[i] ? s.lightTypes[i] : 0;
  }
  const int three = ShaderCodeBank_ThreeLightNumber(types);
  const int classes = ShaderCodeBank_ThreeLightClassNumber(types);
  const int six = ShaderCodeBank_SixLightNumber(types);
  // The mask keeps the fog mode within the four values its digit can hold.
  const int fog = s.fogEnable ? s.fogMode & 3 : 0;
  const int shadow = s.shadowMapSet ? 1 : 0;
  // Drawing into a shadow map adds 4 because the mode digit weighs four times the shadowMaps digit
  // in both indices: 3840 against 960 for vertices, 76800 against 19200 for pixels. With h = 5,
  // the vertex part is 5 * 960 = 4800, which decodes to mode 1 and shadowMaps 1.
  const int h = s.drawingShadowMap ? shadow + 4 : shadow;
  D3D9ModelShaderValues& v = D3D9ModelShaderIndex;
  // Lights out of type order have no combination number: those values then
  // name no shader and the model draws without one.
  v.vertexIndex = three < 0 ? -1 : (three + (fog + h * 24) * 20) * 2;
  // The final doubling leaves the lowest digit, specular, at 0; the map and toon digits are 0 here
  // too.
  v.pixelIndex = classes < 0 ? -1 : (classes + h * 9600) * 2;
  v.vertexVariant = fog + shadow * 24;
  // The light number starts at weight 2, just above specular: six = 5 with a shadow map gives
  // 80640 + 10 = 80650.
  v.pixelVariant = six < 0 ? -1 : shadow * 80640 + six * 2;
}

// ---- Seams ------------------------------------------------------------------------------

void Graphics_D3D9_Shader_ReadShaderVersions(D3D9ShaderVersions* versions) { *versions = D3D9ShaderSeam.versions; }

void Graphics_D3D9_Shader_ReadLightingState(D3D9ShaderLightingState* state) { *state = D3D9ShaderSeam.lighting; }

// The model shaders are bound through the state cache like every other
// shader: the cache then knows what the device holds, so the model's own
// unbind reaches the device and the next 2-D draw binds its shaders again.
void Graphics_D3D9_Shader_SetVertexShader(IDirect3DVertexShader9* shader) {
  Graphics_D3D9_StateCache_SetVertexShader(shader, 0);
}

void Graphics_D3D9_Shader_SetPixelShader(IDirect3DPixelShader9* shader) {
  Graphics_D3D9_StateCache_SetPixelShader(shader, 0);
}

void Graphics_D3D9_Shader_ResetCachedShaders() {
  Graphics_D3D9_StateCache_ResetVertexShader(0);
  Graphics_D3D9_StateCache_ResetPixelShader(0);
}

// Unbinding the vertex shader also unbinds the declaration.
void Graphics_D3D9_Shader_ResetCachedDeclaration() { Graphics_D3D9_StateCache_ResetVertexShader(0); }

// Shader objects go first, while the cache can still unbind them, and the archives are closed
// before the pack sources are replaced.
void Graphics_D3D9_Shader_ResetForTests() {
  Graphics_D3D9_Shader_Release();
  Graphics_D3D9_VertexDeclaration_Release();
  // The fixed and model declarations are released one by one and set to null, so a second reset
  // does not release them again.
  for (auto*& d : D3D9VertexDeclarations.fixed) {
    if (d != nullptr) d->Release();
    d = nullptr;
  }
  for (auto*& d : D3D9VertexDeclarations.model) {
    if (d != nullptr) d->Release();
    d = nullptr;
  }
  ShaderArchive_Release();
  D3D9ShaderPackSources = EmbeddedSources();
  Graphics_D3D9_ShaderConst_Init(&D3D9ShaderConstants);
  D3D9ModelShaderIndex = D3D9ModelShaderValues{};
  D3D9ShaderSeam = D3D9ShaderSeamRecord{};
}

}  // namespace GameLib
