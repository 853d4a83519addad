// The Direct3D 11 shader code bank (see the header for the pack layout).
#include "DxGraphicsD3D11ShaderBank.h"

#include <atomic>
#include <cstring>

#include "../DxArchive_Decode.h"
#include "../DxChar.h"
#include "../DxGraphics.h"
#include "../DxGraphicsSystem.h"
#include "../DxLog.h"
#include "../DxMemory.h"
#include "DxGraphicsD3D11.h"
#include "DxGraphicsD3D11Calls.h"
#include "DxGraphicsD3D11Device.h"
#include "DxGraphicsD3D11Draw.h"
#include "DxGraphicsD3D11Ops.h"

namespace GameLib {

namespace {

// The packs as embedded: writable, since each is decoded over itself.
#include "DxGraphicsD3D11ShaderPacks.inc"

// The decode state lives beside the writable pack text for the whole run. Once a text has been
// decoded over itself it is no longer Base64, so its state must not be cleared again while the
// program runs.
ShaderPackTextState EmbeddedStates[5] = {};

// Pairs each text with its own state slot. Calling it again gives the same pointers, so a rebuilt
// record still knows which packs are already decoded.
ShaderPackSourcesRecord EmbeddedSources() {
  return ShaderPackSourcesRecord{
      {kShaderPack_base, &EmbeddedStates[0]},
      {kShaderPack_filter, &EmbeddedStates[1]},
      {kShaderPack_filter_archive, &EmbeddedStates[2]},
      {kShaderPack_normal3d, &EmbeddedStates[3]},
      {kShaderPack_model, &EmbeddedStates[4]},
  };
}

using namespace standin;

}  // namespace

ShaderPackSourcesRecord ShaderPackSources = EmbeddedSources();
// The entry arrays hold pointers into the expanded blocks and own nothing. They are usable only
// while their block is allocated, so the release functions clear both together.
ShaderCodeBankRecord ShaderCodeBank{};
LightCombinationTablesRecord LightCombinationTables{};
D3D11ShaderObjectsRecord D3D11ShaderObjects{};
// Mirrors what the state cache holds as bound shaders, along with flags that tell the drawing code
// when a pixel shader was set from here.
D3D11ShaderBindingRecord D3D11ShaderBinding{};

// ---- Light-combination tables ----------------------------------------------------------

namespace {

// Numbers every non-increasing tuple of `length` values below `values` in
// nesting order: index[] gets the number at the tuple's mixed-radix index
// (radix `radix`), list[] the tuple (each value mapped through `listed`).
template <int kLength>
int NumberTuples(int values, int radix, std::int16_t* index, int indexSize, std::uint8_t (*list)[kLength],
                 const std::uint8_t* listed) {
  // -1 marks every index that no generated tuple reaches. With radix 4 and length 3, the tuple
  // (0,1,0) has index 4 and stays -1, because its digits increase.
  for (int i = 0; i < indexSize; ++i) index[i] = -1;
  int digits[kLength] = {};
  int count = 0;
  // An odometer over non-increasing tuples: the last digit moves fastest,
  // and each digit runs from 0 up to the digit before it.
  for (;;) {
    // The first digit is the most significant one. For (1,1,0) in radix 4 this gives 1*16 + 1*4 +
    // 0 = 20, and index[20] becomes 2, since (0,0,0) and (1,0,0) were numbered before it.
    int at = 0;
    for (int k = 0; k < kLength; ++k) at = at * radix + digits[k];
    index[at] = static_cast<std::int16_t>(count);
    for (int k = 0; k < kLength; ++k) list[count][k] = listed[digits[k]];
    ++count;
    int k = kLength - 1;
    while (k >= 0) {
      // The first digit may rise to values - 1, any other only to the digit on its left; this
      // keeps the tuple non-increasing. From (1,1,1) with four values, the last two digits are at
      // their limit, so the first becomes 2 and the rest restart: (2,0,0), number 4.
      const int limit = k == 0 ? values - 1 : digits[k - 1];
      if (digits[k] < limit) break;
      --k;
    }
    // Every digit is at its limit, so the last tuple, with all digits at values - 1, has been
    // numbered.
    if (k < 0) break;
    ++digits[k];
    for (int j = k + 1; j < kLength; ++j) digits[j] = 0;
  }
  return count;
}

// Folds types 1 and 2 into one class. The mapping never reverses an order, so a non-increasing
// tuple of types also gives a non-increasing tuple of classes and finds its number.
int LightClass(int type) { return type == 3 ? 2 : (type == 1 || type == 2) ? 1 : 0; }

}  // namespace

// Fills the three tables with 84, 20 and 10 combinations. Graphics_D3D11_Shader_ChooseNormal3D
// uses the same counts as strides into the lit 3-D pack, so the numbering order and the pack order
// must agree.
void ShaderCodeBank_BuildLightTables() {
  LightCombinationTablesRecord& t = LightCombinationTables;
  static const std::uint8_t kTypes[4] = {0, 1, 2, 3};
  // One representative type for each class, the reverse of LightClass: class 1 is listed as type 1
  // and class 2 as type 3.
  static const std::uint8_t kClassTypes[3] = {0, 1, 3};
  NumberTuples<6>(4, 4, t.six, 4096, t.sixList, kTypes);
  NumberTuples<3>(4, 4, t.three, 64, t.threeList, kTypes);
  NumberTuples<3>(3, 3, t.threeClass, 27, t.threeClassList, kClassTypes);
  t.built = 1;
}

namespace {

bool TypesValid(const int* types, int count) {
  for (int i = 0; i < count; ++i) {
    if (types[i] < 0 || types[i] > 3) return false;
  }
  return true;
}

}  // namespace

// The types must be in non-increasing order. A type outside 0 to 3 gives -1 from the check, and an
// unsorted tuple gives -1 from the table. For {1,1,0,0,0,0} the index is 1024 + 256 = 1280 and the
// number 2.
int ShaderCodeBank_SixLightNumber(const int types[6]) {
  if (!LightCombinationTables.built) ShaderCodeBank_BuildLightTables();
  if (!TypesValid(types, 6)) return -1;
  int at = 0;
  for (int i = 0; i < 6; ++i) at = at * 4 + types[i];
  return LightCombinationTables.six[at];
}

int ShaderCodeBank_ThreeLightNumber(const int types[3]) {
  if (!LightCombinationTables.built) ShaderCodeBank_BuildLightTables();
  // The range check has to come before the lookup, since the types form the array index directly.
  if (!TypesValid(types, 3)) return -1;
  return LightCombinationTables.three[types[0] * 16 + types[1] * 4 + types[2]];
}

int ShaderCodeBank_ThreeLightClassNumber(const int types[3]) {
  if (!LightCombinationTables.built) ShaderCodeBank_BuildLightTables();
  if (!TypesValid(types, 3)) return -1;
  // Radix 3 over the classes. {3,2,0} becomes classes 2,1,0, index 18 + 3 + 0 = 21 and number 5;
  // {3,1,0} has the same classes and so shares that number.
  return LightCombinationTables
      .threeClass[LightClass(types[0]) * 9 + LightClass(types[1]) * 3 + LightClass(types[2])];
}

// ---- Packs -----------------------------------------------------------------------------

std::uint8_t* ShaderCodeBank_Expand(ShaderPackText* pack, std::uint32_t* size) {
  *size = 0;
  // A pack without text gives null with a size of 0, which callers treat like any other failure.
  if (pack->text == nullptr) return nullptr;
  ShaderPackTextState& state = *pack->state;
  if (state.decoded == 0) {
    // The decoded size heads the text; decoded bytes take fewer places
    // than their text, so decoding over it stays inside it. The size is
    // kept: decoding overwrites the text that held it.
    const std::uint32_t size = DecodeBase64(pack->text, nullptr);
    // Checked before anything is written, so a text whose stated size cannot fit over itself stays
    // unchanged and undecoded.
    if (size > std::strlen(pack->text)) return nullptr;
    DecodeBase64(pack->text, pack->text);
    state.size = size;
    state.decoded = 1;
  }
  const std::uint32_t encoded = state.size;
  // Decoding runs twice: without a target it only yields the expanded size, then it fills a block
  // of exactly that size. The packed bytes are left as they are, so a pack can be expanded again
  // after its block was freed. The caller owns the returned block and frees it with DXFREE.
  const std::int64_t expanded = Archive_DecodeLZChecked(pack->text, encoded, nullptr);
  if (expanded <= 0 || expanded > 0x7FFFFFFF) return nullptr;
  auto* block = static_cast<std::uint8_t*>(DXALLOC(expanded));
  if (block == nullptr) return nullptr;
  if (Archive_DecodeLZChecked(pack->text, encoded, block) != expanded) {
    DXFREE(block);
    return nullptr;
  }
  *size = static_cast<std::uint32_t>(expanded);
  return block;
}

// The block starts with `count` 16-bit sizes, low byte first, followed by the code pieces back to
// back. With count 2 and sizes 10 and 0, the table takes 4 bytes, entry 0 is the 10 bytes at
// offset 4, and entry 1 stays null. The entries point into `block`, which must outlive them.
int ShaderCodeBank_SplitTable(const std::uint8_t* block, std::uint32_t blockSize, int count,
                              ShaderCodeEntry* entries) {
  std::memset(entries, 0, sizeof(ShaderCodeEntry) * static_cast<std::size_t>(count));
  const std::uint64_t table = static_cast<std::uint64_t>(count) * 2;
  if (table > blockSize) return -1;
  // 64 bits wide, so that adding up the sizes cannot wrap before the comparison with the block
  // size.
  std::uint64_t at = table;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t size = block[i * 2] | static_cast<std::uint32_t>(block[i * 2 + 1]) << 8;
    if (at + size > blockSize) {
      // Entries filled so far are cleared as well, so a failed split leaves no pointers into a
      // block that the caller is about to free.
      std::memset(entries, 0, sizeof(ShaderCodeEntry) * static_cast<std::size_t>(count));
      return -1;
    }
    // A size of 0 means that the pack has no code at this position. The null code makes shader
    // creation fail there, and the lit 3-D choice reads it as a variant that does not exist.
    if (size != 0) entries[i] = ShaderCodeEntry{block + at, size};
    at += size;
  }
  return 0;
}

namespace {

// Expands a table pack into a new block and its entries; null on failure.
std::uint8_t* ExpandTable(ShaderPackText* pack, int count, ShaderCodeEntry* entries) {
  std::uint32_t size = 0;
  std::uint8_t* block = ShaderCodeBank_Expand(pack, &size);
  if (block == nullptr) return nullptr;
  if (ShaderCodeBank_SplitTable(block, size, count, entries) < 0) {
    DXFREE(block);
    return nullptr;
  }
  return block;
}

void FreeBlock(std::uint8_t*& block) {
  if (block != nullptr) DXFREE(block);
  block = nullptr;
}

}  // namespace

// Returns 1 when the three base packs are ready, 0 when any of them failed. Each pack is tried
// only if the one before it succeeded, so a null filterArchiveBlock at the end stands for a
// failure at any step.
int ShaderCodeBank_SetupBase() {
  ShaderCodeBankRecord& bank = ShaderCodeBank;
  if (bank.baseReady) return 1;
  ShaderCodeBank_BuildLightTables();
  bank.baseBlock = ExpandTable(&ShaderPackSources.base, kShaderBankBaseCount, bank.base);
  if (bank.baseBlock != nullptr) {
    bank.filterBlock = ExpandTable(&ShaderPackSources.filter, kShaderBankFilterCount, bank.filter);
  }
  if (bank.filterBlock != nullptr) {
    std::uint32_t size = 0;
    bank.filterArchiveBlock = ShaderCodeBank_Expand(&ShaderPackSources.filterArchive, &size);
    bank.filterArchiveSize = size;
    Archive_InitRecord(&bank.filterArchive);
    // The archive is opened over the expanded block instead of a file. If that fails the block is
    // freed, which sends the code into the common clean-up below.
    if (bank.filterArchiveBlock != nullptr &&
        Archive_OpenFromMemory(&bank.filterArchive, bank.filterArchiveBlock, size, 0, 0, nullptr, nullptr) < 0) {
      FreeBlock(bank.filterArchiveBlock);
    }
  }
  // Takes back whatever the earlier steps made and leaves baseReady at 0, so a later call starts
  // again from empty records.
  if (bank.filterArchiveBlock == nullptr) {
    FreeBlock(bank.baseBlock);
    FreeBlock(bank.filterBlock);
    std::memset(bank.base, 0, sizeof(bank.base));
    std::memset(bank.filter, 0, sizeof(bank.filter));
    return 0;
  }
  bank.baseReady = 1;
  return 1;
}

CriticalSectionInfo& ShaderCodeBank_Lock() {
  // A function-local static is initialised once, even when several threads arrive together, so the
  // critical section is ready before its first use.
  static CriticalSectionInfo* lock = [] {
    static CriticalSectionInfo info{};
    CritSect_Init(&info);
    return &info;
  }();
  return *lock;
}

namespace {

// The ready flag is read without the lock first; it is set only after the
// entries are complete, and read and set as an atomic, so a thread that
// sees it set also sees the entries.
int SetupLazy(std::int32_t& readyFlag, std::uint8_t*& block, ShaderPackText* pack, int count,
              ShaderCodeEntry* entries) {
  // The flag is a plain integer in the bank record; atomic_ref gives it atomic access here without
  // changing the field's type.
  std::atomic_ref<std::int32_t> ready(readyFlag);
  if (ready.load(std::memory_order_acquire) != 0) return 1;
  CriticalSectionInfo& lock = ShaderCodeBank_Lock();
  CritSect_Lock(&lock, "DxGraphicsD3D11", __LINE__);
  // Checked again under the lock, because another thread may have expanded the pack while this one
  // waited. Without it the second thread would expand again and lose the first block. The lock
  // already orders this read, so relaxed is enough.
  if (ready.load(std::memory_order_relaxed) == 0) {
    block = ExpandTable(pack, count, entries);
    // The flag stays 0 after a failure, so the next call tries again.
    if (block == nullptr) {
      CritSect_Unlock(&lock);
      return 0;
    }
    ready.store(1, std::memory_order_release);
  }
  CritSect_Unlock(&lock);
  return 1;
}

}  // namespace

int ShaderCodeBank_SetupNormal3D() {
  return SetupLazy(ShaderCodeBank.normal3DReady, ShaderCodeBank.normal3DBlock, &ShaderPackSources.normal3D,
                   kShaderBankNormal3DCount, ShaderCodeBank.normal3D);
}

int ShaderCodeBank_SetupModel() {
  return SetupLazy(ShaderCodeBank.modelReady, ShaderCodeBank.modelBlock, &ShaderPackSources.model,
                   kShaderBankModelCount, ShaderCodeBank.model);
}

void ShaderCodeBank_ReleaseBase() {
  ShaderCodeBankRecord& bank = ShaderCodeBank;
  if (!bank.baseReady) return;
  // The archive reads from filterArchiveBlock, so it is closed before that block is freed.
  Archive_Close(&bank.filterArchive);
  FreeBlock(bank.filterArchiveBlock);
  FreeBlock(bank.baseBlock);
  FreeBlock(bank.filterBlock);
  std::memset(bank.base, 0, sizeof(bank.base));
  std::memset(bank.filter, 0, sizeof(bank.filter));
  bank.filterArchiveSize = 0;
  bank.baseReady = 0;
}

// Takes no lock and clears the ready flags with plain writes, so no other thread may be setting up
// a pack or reading its entries meanwhile. A later setup expands the packs again from their
// decoded bytes.
void ShaderCodeBank_ReleaseAll() {
  ShaderCodeBankRecord& bank = ShaderCodeBank;
  ShaderCodeBank_ReleaseBase();
  FreeBlock(bank.normal3DBlock);
  FreeBlock(bank.modelBlock);
  std::memset(bank.normal3D, 0, sizeof(bank.normal3D));
  std::memset(bank.model, 0, sizeof(bank.model));
  bank.normal3DReady = 0;
  bank.modelReady = 0;
}

// On success `code` points into the expanded archive block; it is not a copy and ends with
// ShaderCodeBank_ReleaseBase. On -1 neither output is written.
int ShaderCodeBank_FindFilterFile(const char* name, const void** code, std::uint32_t* size) {
  ShaderCodeBankRecord& bank = ShaderCodeBank;
  if (!bank.baseReady) return -1;
  std::uint64_t position = 0, length = 0;
  if (Archive_GetFileLocation(&bank.filterArchive, CharFormat_SingleByte, name, &position, &length) < 0) return -1;
  // The position is tested first, so the subtraction cannot wrap below zero; comparing position +
  // length instead could overflow.
  if (position > bank.filterArchiveSize || length > bank.filterArchiveSize - position) return -1;
  *code = Archive_GetMemoryImage(&bank.filterArchive) + position;
  *size = static_cast<std::uint32_t>(length);
  return 0;
}

// ---- Shader objects ----------------------------------------------------------------------

int Graphics_D3D11_CreateVertexShaders(const ShaderCodeEntry* entries, ID3D11VertexShader** objects, int count,
                                       int* failedAt) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  for (int i = 0; i < count; ++i) {
    // Slots already filled are skipped. This lets the lit 3-D setup call here for every draw and
    // create a shader only the first time, and lets a repeated call go on after an earlier
    // failure.
    if (objects[i] != nullptr) continue;
    if (entries[i].code == nullptr ||
        FAILED(D3D11Dev_CreateVertexShaderDirect(entries[i].code, entries[i].size, nullptr, &objects[i]))) {
      // Null again, so that a later call retries this slot instead of taking it as made. Shaders
      // created before it stay in their slots.
      objects[i] = nullptr;
      if (failedAt != nullptr) *failedAt = i;
      return -1;
    }
  }
  return 0;
}

int Graphics_D3D11_CreatePixelShaders(const ShaderCodeEntry* entries, ID3D11PixelShader** objects, int count,
                                      int* failedAt) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  for (int i = 0; i < count; ++i) {
    if (objects[i] != nullptr) continue;
    if (entries[i].code == nullptr ||
        FAILED(D3D11Dev_CreatePixelShaderDirect(entries[i].code, entries[i].size, nullptr, &objects[i]))) {
      objects[i] = nullptr;
      if (failedAt != nullptr) *failedAt = i;
      return -1;
    }
  }
  return 0;
}

namespace {

template <class T, int N>
void ReleaseVertexArray(T* (&objects)[N]) {
  for (T*& object : objects) {
    if (object != nullptr) D3D11Dev_ReleaseVertexShaderDirect(object);
    object = nullptr;
  }
}

template <class T, int N>
void ReleasePixelArray(T* (&objects)[N]) {
  for (T*& object : objects) {
    if (object != nullptr) D3D11Dev_ReleasePixelShaderDirect(object);
    object = nullptr;
  }
}

// Logs the shader's number, marks shaders as unavailable and returns -1 for the caller to pass on.
// Objects made so far stay until the next release, which Graphics_D3D11_Shader_Setup runs first.
int FailSetup(const char16_t* format, int number) {
  AddLogFormatUTF16(format, number);
  GraphicsSystemFlags.shadersAvailable = 0;
  return -1;
}

}  // namespace

int Graphics_D3D11_Shader_Setup() {
  Graphics_D3D11_Shader_Release();
  AddLogTextUTF16(u"シェーダーコード関係の初期化.... ");
  GraphicsSystemFlags.shadersAvailable = 1;
  if (!ShaderCodeBank_SetupBase()) {
    AddLogTextUTF16(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
    GraphicsSystemFlags.shadersAvailable = 0;
    return -1;
  }
  D3D11ShaderObjectsRecord& o = D3D11ShaderObjects;
  const ShaderCodeEntry* base = ShaderCodeBank.base;
  // `objects` loses its type here, so `vertex` must match the kind of array it points to, and
  // `count` must not exceed that array's length; the compiler checks neither.
  struct Step {
    int position;
    int count;
    int vertex;  // 1 vertex shaders, 0 pixel shaders
    void* objects;
    int firstNumber;  // the first shader's number in its message's group
    const char16_t* failure;
  };
  const char16_t* const kMask = u"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n";
  const char16_t* const kInverseMask =
      u"反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n";
  const Step steps[] = {
      {kBaseStandardVS, 7, 1, o.standardVS, 0,
       u"標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.%d の作成に失敗しました\n"},
      {kBaseUntexturedPS, 14, 0, o.untexturedPS, 0,
       u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャなし ) No.%d の作成に失敗しました\n"},
      {kBaseTexturedPS, 224, 0, o.texturedPS, 0,
       u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.%d の作成に失敗しました\n"},
      {kBaseMaskPS, 1, 0, o.maskPS, 0, kMask},
      {kBaseMaskChannelPS, 4, 0, o.maskChannelPS, 1, kMask},
      {kBaseInverseMaskPS, 1, 0, o.inverseMaskPS, 0, kInverseMask},
      {kBaseInverseMaskChannelPS, 4, 0, o.inverseMaskChannelPS, 1, kInverseMask},
      {kBaseSimpleCopyVS, 1, 1, o.simpleCopyVS, 0, u"単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n"},
      {kBaseSimpleCopy8VS, 1, 1, o.simpleCopy8VS, 0,
       u"テクスチャ座標8個の単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n"},
      {kBaseSimpleCopyPS, 1, 0, o.simpleCopyPS, 0,
       u"単純転送用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
  };
  for (const Step& step : steps) {
    int failed = 0;
    const int result =
        step.vertex ? Graphics_D3D11_CreateVertexShaders(base + step.position,
                                                         static_cast<ID3D11VertexShader**>(step.objects), step.count,
                                                         &failed)
                    : Graphics_D3D11_CreatePixelShaders(base + step.position,
                                                        static_cast<ID3D11PixelShader**>(step.objects), step.count,
                                                        &failed);
    // The index within the step is shifted into the message's own numbering. The single mask
    // shader is No.0 and the channel ones start at 1, so a failure at index 2 of the channel step
    // is logged as No.3.
    if (result < 0) return FailSetup(step.failure, step.firstNumber + failed);
  }
  AddLogTextUTF16(u"成功\n");
  return 0;
}

int Graphics_D3D11_Shader_Release() {
  const bool device = Graphics_D3D11_HasDevice();
  // Unbinding comes before the releases, so that the state cache does not go on holding pointers
  // to shaders that are gone.
  if (device) Graphics_D3D11_Shader_UnbindAll();
  // Objects are released even without a device: they hold their own
  // references, and keeping them would leak them past the device.
  D3D11ShaderObjectsRecord& o = D3D11ShaderObjects;
  ReleaseVertexArray(o.standardVS);
  ReleasePixelArray(o.untexturedPS);
  ReleasePixelArray(o.texturedPS);
  ReleasePixelArray(o.maskPS);
  ReleasePixelArray(o.inverseMaskPS);
  ReleasePixelArray(o.maskChannelPS);
  ReleasePixelArray(o.inverseMaskChannelPS);
  ReleaseVertexArray(o.simpleCopyVS);
  ReleaseVertexArray(o.simpleCopy8VS);
  ReleasePixelArray(o.simpleCopyPS);
  ReleaseVertexArray(o.pixelLitVS);
  ReleasePixelArray(o.pixelLitPS);
  ReleaseVertexArray(o.shadowVS);
  ReleaseVertexArray(o.unlitVS);
  ReleaseVertexArray(o.vertexLitVS);
  ReleasePixelArray(o.shadowPS);
  ReleasePixelArray(o.unlitPS);
  ReleasePixelArray(o.vertexLitPS);
  ReleaseVertexArray(o.modelVS);
  ReleasePixelArray(o.modelPS);
  // -1 only says that there was no device to unbind from; the objects have been released either
  // way.
  return device ? 0 : -1;
}

ID3D11PixelShader* Graphics_D3D11_Shader_Get2DPixelShader(int textureKind, int blendGraphKind, int kind, int m,
                                                          int d, int a) {
  auto bit = [](int v) { return v == 0 || v == 1; };
  if (kind < 0 || kind > 6 || !bit(m) || !bit(d) || !bit(a)) return nullptr;
  // Untextured shaders vary only by kind and `a`; `m` and `d` must still be 0 or 1 but do not
  // affect the choice.
  if (textureKind == 0) return D3D11ShaderObjects.untexturedPS[kind * 2 + a];
  int table = 0;
  if (textureKind == 2) {
    if (blendGraphKind < 0 || blendGraphKind > 2) return nullptr;
    table = 1 + blendGraphKind;
  } else if (textureKind != 1) {
    return nullptr;
  }
  // Each table holds 7 kinds of 8 variants, 56 in all, and four tables make 224. textureKind 2
  // with blendGraphKind 1, kind 3, m 1, d 0 and a 1 gives 2*56 + 24 + 4 + 0 + 1 = 141; the highest
  // index is 223.
  return D3D11ShaderObjects.texturedPS[table * 56 + kind * 8 + m * 4 + d * 2 + a];
}

int Graphics_D3D11_AlphaTestInUse(int alphaTestFlag, int alphaTestMode) {
  return alphaTestFlag != 0 && alphaTestMode != 5 ? 1 : 0;
}

// ---- Lit 3-D drawing ----------------------------------------------------------------------

int Graphics_D3D11_Shader_ChooseNormal3D(const D3D11Normal3DDrawState& s, D3D11Normal3DChoice* choice) {
  *choice = D3D11Normal3DChoice{};
  // Set before any return, so the shadow-map and unlit choices carry it too.
  choice->plainVariant = s.imageAlphaBlend == 0 && s.imageAlphaTest == 0 && s.depthEnable == 0 ? 1 : 0;
  // Blend modes 0 and 3 are moved to other rows of the blend table; every other mode is its own
  // row. For mode 0, image alpha with a texture takes precedence over the noBlendRowSwitch
  // setting.
  int row = s.blendMode;
  if (row == 3) {
    row = 16;
  } else if (row == 0) {
    row = s.imageAlphaBlend == 1 && s.textureSet ? 1 : s.noBlendRowSwitch ? 14 : 0;
  }
  const int kind = Graphics_D3D11_Shader_KindOfBlendRow(row);
  const int alpha = s.alphaTestVariant != 0 ? 1 : 0;
  const int fog = s.fogEnable ? s.fogMode & 3 : 0;
  const int shadow = s.shadowMapsInUse ? 1 : 0;
  // Drawing into a shadow map comes first and ignores lights, fog and blending; only the
  // alpha-test variant still matters.
  if (s.drawingShadowMap) {
    choice->vertexShader = kNormal3DShadowVS;
    choice->pixelShader = kNormal3DShadowPS + alpha;
    return 0;
  }
  if (!s.lightingOn) {
    choice->vertexShader = kNormal3DUnlitVS + fog;
    choice->pixelShader = kNormal3DUnlitPS + kind * 2 + alpha;
    return 0;
  }
  int types[6];
  int lightsOn = 0;
  for (int i = 0; i < 6; ++i) {
    types[i] = s.lightTypes[i];
    if (types[i] != 0) ++lightsOn;
  }
  const int six = ShaderCodeBank_SixLightNumber(types);
  // Reads just the first three of the six types, so the per-vertex shaders chosen from it do not
  // take account of lights four to six.
  const int three = ShaderCodeBank_ThreeLightNumber(types);
  const int threeClass = ShaderCodeBank_ThreeLightClassNumber(types);
  if (six < 0 || three < 0 || threeClass < 0) return -1;
  const int pixelVS = kNormal3DPixelLitVS + fog + shadow * 4;
  // Strides from the inside out: 2 alpha variants, 7 blend kinds, 84 light combinations, then the
  // shadow half. six 5 with shadow 1, kind 2 and alpha 1 gives ((5 + 84)*7 + 2)*2 + 1 = 1251 past
  // the start.
  const int pixelPS = kNormal3DPixelLitPS + ((six + shadow * 84) * 7 + kind) * 2 + alpha;
  const ShaderCodeEntry* code = ShaderCodeBank.normal3D;
  // Per-pixel lighting needs code for both shaders in the pack. Where one is absent, the
  // per-vertex pair is used even with more than three lights on. The entries must be expanded
  // before this call, or every lit draw would take the per-vertex pair.
  if (code[pixelVS].code != nullptr && code[pixelPS].code != nullptr && (lightsOn > 3 || s.perPixelLighting)) {
    choice->vertexShader = pixelVS;
    choice->pixelShader = pixelPS;
    choice->perPixel = 1;
    return 0;
  }
  // 20 three-light combinations for each fog and shadow pairing: fog 2 with shadow 1 and three 7
  // gives (2 + 4)*20 + 7 = 127 past the start. The pixel shader needs only the 10 class
  // combinations.
  choice->vertexShader = kNormal3DVertexLitVS + (fog + shadow * 4) * 20 + three;
  choice->pixelShader = kNormal3DVertexLitPS + ((threeClass + shadow * 10) * 7 + kind) * 2 + alpha;
  return 0;
}

namespace {

// The object slots of lit 3-D pack positions.
ID3D11VertexShader** Normal3DVertexSlot(int position) {
  // The comparisons rely on the order of the groups in the pack: pixel-lit, shadow, unlit,
  // vertex-lit, each with its vertex shaders before its pixel shaders. Only vertex shader
  // positions may be passed; a pixel shader position would index past one of these arrays.
  D3D11ShaderObjectsRecord& o = D3D11ShaderObjects;
  if (position < kNormal3DPixelLitPS) return &o.pixelLitVS[position - kNormal3DPixelLitVS];
  if (position < kNormal3DUnlitVS) return &o.shadowVS[position - kNormal3DShadowVS];
  if (position < kNormal3DVertexLitVS) return &o.unlitVS[position - kNormal3DUnlitVS];
  return &o.vertexLitVS[position - kNormal3DVertexLitVS];
}

ID3D11PixelShader** Normal3DPixelSlot(int position) {
  D3D11ShaderObjectsRecord& o = D3D11ShaderObjects;
  if (position < kNormal3DShadowVS) return &o.pixelLitPS[position - kNormal3DPixelLitPS];
  if (position < kNormal3DUnlitPS) return &o.shadowPS[position - kNormal3DShadowPS];
  if (position < kNormal3DVertexLitPS) return &o.unlitPS[position - kNormal3DUnlitPS];
  return &o.vertexLitPS[position - kNormal3DVertexLitPS];
}

}  // namespace

// Returns 1 with both shaders bound, 0 on any failure. The pack is expanded first because the
// choice looks at its entries. Binding waits until both objects exist, so a failed creation leaves
// the bound shaders as they were.
int Graphics_D3D11_Shader_Normal3DDraw_Setup() {
  if (!Graphics_D3D11_HasDevice() || !ShaderCodeBank_SetupNormal3D()) return 0;
  D3D11Normal3DDrawState state{};
  Graphics_D3D11_Shader_ReadDrawState(&state);
  D3D11Normal3DChoice choice{};
  if (Graphics_D3D11_Shader_ChooseNormal3D(state, &choice) < 0) return 0;
  if (choice.plainVariant != Graphics_D3D11_Shader_GetPSFlagD()) Graphics_D3D11_Shader_SetPSFlagD(choice.plainVariant);
  ID3D11VertexShader** vertex = Normal3DVertexSlot(choice.vertexShader);
  ID3D11PixelShader** pixel = Normal3DPixelSlot(choice.pixelShader);
  if (Graphics_D3D11_CreateVertexShaders(&ShaderCodeBank.normal3D[choice.vertexShader], vertex, 1) < 0) {
    AddLogTextUTF16(u"Graphics_D3D11_Shader_Normal3DDraw_Setup で頂点シェーダーの作成に失敗しました\n");
    return 0;
  }
  if (Graphics_D3D11_CreatePixelShaders(&ShaderCodeBank.normal3D[choice.pixelShader], pixel, 1) < 0) {
    AddLogTextUTF16(u"Graphics_D3D11_Shader_Normal3DDraw_Setup でピクセルシェーダーの作成に失敗しました\n");
    return 0;
  }
  Graphics_D3D11_Shader_SetVertexShader(*vertex);
  Graphics_D3D11_Shader_SetPixelShader(*pixel);
  return 1;
}

// ---- Where the bank meets the state cache ------------------------------------------------

// The lit choice reads the live state: the batch's blend settings, the
// cache's fog, lights and depth test, the draw state's shadow maps and the
// shadow-map target. Per-pixel lighting is on above the 9_x feature levels,
// as the device start-up found them.
void Graphics_D3D11_Shader_ReadDrawState(D3D11Normal3DDrawState* state) {
  const D3D11StateCacheRecord& c = D3D11StateCache;
  const D3D11BatchRecord& b = D3D11Batch;
  D3D11Normal3DDrawState s{};
  s.blendMode = b.blendMode;
  s.imageAlphaBlend = b.useImageAlphaBlend;
  s.imageAlphaTest = b.useImageAlphaTest;
  s.textureSet = b.texture != nullptr || b.textureView != nullptr ? 1 : 0;
  s.noBlendRowSwitch = GraphicsDrawState.noBlendRow;
  s.alphaTestVariant = b.alphaTestVariant;
  s.fogEnable = c.fogEnable;
  s.fogMode = c.fogMode;
  for (int i = 0; i < 3; ++i) {
    if (Graphics_D3D11_DrawShadowMapView(i) != nullptr) s.shadowMapsInUse = 1;
  }
  s.drawingShadowMap = D3D11OpsState.shadowMapTarget != 0 ? 1 : 0;
  s.lightingOn = c.lightingEnabled;
  // A light that is off counts as type 0, the value the choice leaves out when it counts the
  // lights that are on.
  for (int i = 0; i < kD3D11Lights; ++i) s.lightTypes[i] = c.lightEnabled[i] != 0 ? c.lights[i].type : 0;
  s.perPixelLighting = D3D11StartupState.beyondLevel9;
  s.depthEnable = c.depthStencilDesc.DepthEnable != 0 ? 1 : 0;
  s.force = c.forceReissue;
  *state = s;
}

int Graphics_D3D11_Shader_KindOfBlendRow(int row) {
  // A row outside the table falls back to kind 0, so the result can always be used in the shader
  // index.
  return row >= 0 && row < kD3D11BlendRows ? kD3D11BlendTable[row].shaderKind : 0;
}

// The plain-variant flag is the batch's: the 2-D blend set-up and the lit
// 3-D choice share it.
int Graphics_D3D11_Shader_GetPSFlagD() { return D3D11Batch.psFlagD; }

void Graphics_D3D11_Shader_SetPSFlagD(int on) { D3D11Batch.psFlagD = on; }

// The shaders go through the state cache, so that the next batch draw
// knows what is bound and binds its own again.
void Graphics_D3D11_Shader_SetVertexShader(ID3D11VertexShader* shader) {
  Graphics_D3D11_StateCache_SetVertexShader(shader, 0);
  D3D11ShaderBinding.vertexShader = D3D11StateCache.vertexShader;
}

void Graphics_D3D11_Shader_SetPixelShader(ID3D11PixelShader* shader) {
  // Worked out before the cache call, because afterwards the cache may already hold the new shader
  // and the comparison would find no change.
  const bool issue = shader != D3D11StateCache.pixelShader || D3D11StateCache.forceReissue != 0;
  Graphics_D3D11_StateCache_SetPixelShader(shader, 0);
  D3D11ShaderBindingRecord& b = D3D11ShaderBinding;
  b.pixelShader = D3D11StateCache.pixelShader;
  if (issue) {
    b.pixelShaderFromBatch = 0;
    b.drawStateChanged = 1;
  }
}

void Graphics_D3D11_Shader_UnbindAll() {
  D3D11StateCacheRecord& c = D3D11StateCache;
  if (c.vertexShader != nullptr) Graphics_D3D11_StateCache_SetVertexShader(nullptr, 0);
  // A forced reissue sends the null pixel shader even when none is recorded as bound, since the
  // cached value cannot be relied on then.
  if (c.pixelShader != nullptr || c.forceReissue != 0) {
    Graphics_D3D11_StateCache_SetPixelShader(nullptr, 0);
    D3D11ShaderBinding.drawStateChanged = 1;
  }
  D3D11ShaderBinding.vertexShader = nullptr;
  D3D11ShaderBinding.pixelShader = nullptr;
}

// Shader objects go before the code bank. The light tables are kept, as their contents never vary,
// and the restored pack sources keep their decode states, so text that is already decoded is not
// decoded twice.
void Graphics_D3D11_Shader_ResetForTests() {
  Graphics_D3D11_Shader_Release();
  ShaderCodeBank_ReleaseAll();
  ShaderPackSources = EmbeddedSources();
  D3D11ShaderBinding = D3D11ShaderBindingRecord{};
}

}  // namespace GameLib
