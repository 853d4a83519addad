// The Live2D layer: start and end with the library, the model handle type,
// the binding of the Cubism core library and the shader pack.
#include "DxLive2DCubism4.h"

#include <cstring>
#include <string>

#include "DxArchive_Decode.h"
#include "DxGraphicsDispatch.h"
#include "DxLive2DCubism4Shaders.h"
#include "DxLog.h"

namespace GameLib {

// The packs, made at build time.
#include "DxLive2DShaderPacks.inc"

// Starts and stops the Live2D layer, with nearly everything it owns kept in one shared state
// record. Startup registers the model handle type, creates the shared JSON values and id table,
// loads the core library and then opens the shader pack matching the graphics back end. A failure
// along the way goes through the shutdown routine, which releases what was made. Later graphics
// starts swap only the shader pack, and shader tokens can be read only while a pack is open.
std::int32_t Live2D_ShaderPackD3D9Decoded = 0;
// Kept outside the layer state because decoding overwrites the pack text itself: clearing a flag
// on restart would run Base64 decoding over data already decoded.
std::int32_t Live2D_ShaderPackD3D11Decoded = 0;

Live2DLayerState Live2D_State{};

// Position matters: the address found for row i is stored in coreEntries[i]. The lookup uses the
// name alone; the two numbers serve only the failure message. For example, 16 argument bytes means
// four 32-bit arguments.
const Live2DCoreEntry Live2D_CoreEntries[kLive2DCoreEntryCount] = {
    {"csmGetVersion", 0, 5},
    {"csmGetLatestMocVersion", 0, 3},
    {"csmGetMocVersion", 8, 4},
    {"csmGetLogFunction", 0, 4},
    {"csmSetLogFunction", 4, 4},
    {"csmReviveMocInPlace", 8, 4},
    {"csmGetSizeofModel", 4, 4},
    {"csmInitializeModelInPlace", 12, 2},
    {"csmUpdateModel", 4, 5},
    {"csmReadCanvasInfo", 16, 4},
    {"csmGetParameterCount", 4, 3},
    {"csmGetParameterIds", 4, 4},
    {"csmGetParameterMinimumValues", 4, 1},
    {"csmGetParameterMaximumValues", 4, 1},
    {"csmGetParameterDefaultValues", 4, 1},
    {"csmGetParameterValues", 4, 3},
    {"csmGetPartCount", 4, 5},
    {"csmGetPartIds", 4, 5},
    {"csmGetPartOpacities", 4, 4},
    {"csmGetPartParentPartIndices", 4, 2},
    {"csmGetDrawableCount", 4, 4},
    {"csmGetDrawableIds", 4, 4},
    {"csmGetDrawableConstantFlags", 4, 2},
    {"csmGetDrawableDynamicFlags", 4, 2},
    {"csmGetDrawableTextureIndices", 4, 1},
    {"csmGetDrawableDrawOrders", 4, 2},
    {"csmGetDrawableRenderOrders", 4, 2},
    {"csmGetDrawableOpacities", 4, 3},
    {"csmGetDrawableMaskCounts", 4, 2},
    {"csmGetDrawableMasks", 4, 4},
    {"csmGetDrawableVertexCounts", 4, 2},
    {"csmGetDrawableVertexPositions", 4, 1},
    {"csmGetDrawableVertexUvs", 4, 3},
    {"csmGetDrawableIndexCounts", 4, 2},
    {"csmGetDrawableIndices", 4, 3},
    {"csmResetDrawableDynamicFlags", 4, 1},
};

namespace {

// Runs the destructor by hand because the memory goes back through DXFREE, not delete. The pointer
// is taken by reference and cleared, so a repeated call does nothing.
template <typename T>
void DeleteObject(T*& object) {
  if (object == nullptr) return;
  object->~T();
  DXFREE(object);
  object = nullptr;
}

// The executable's folder in the stand-in's form, ending in a separator.
std::u16string ExecutableFolder() {
  char16_t path[1024] = {};
  const standin::DWORD length = standin::GetModuleFileNameW(nullptr, path, 1024);
  std::u16string folder(path, length < 1024 ? length : 0);
  // For C:\Game\app.exe the last separator is at index 7, so eight characters stay: C:\Game\.
  const std::size_t separator = folder.find_last_of(u"\\/");
  folder.resize(separator == std::u16string::npos ? 0 : separator + 1);
  return folder;
}

// A non-null shaderImage is the mark of an open pack. The archive was opened over that image, so
// it is closed before the image is freed.
void CloseShaderPack() {
  Live2DLayerState& s = Live2D_State;
  if (s.shaderImage == nullptr) return;
  Archive_CloseAndClear(&s.shaderArchive);
  DXFREE(s.shaderImage);
  s.shaderImage = nullptr;
}

}  // namespace

// For csmGetMocVersion with 8 bytes and 4 tabs, the text reads "Error : Live2D API
// _csmGetMocVersion@8", then four tabs and the Japanese ending. The underscore and @8 follow the
// 32-bit stdcall naming style.
std::u16string Live2D_CoreEntryMessage(const Live2DCoreEntry& entry) {
  std::u16string message = u"Error : Live2D API _";
  for (const char* c = entry.name; *c != 0; ++c) message += static_cast<char16_t>(*c);
  message += u"@";
  for (char c : std::to_string(entry.argumentBytes)) message += static_cast<char16_t>(c);
  message.append(static_cast<std::size_t>(entry.tabs), u'\t');
  message += u"を取得できませんでした\n";
  return message;
}

void Live2D_InitModelData(HandleHeader* data) {
  auto* model = reinterpret_cast<Live2DModelHandleData*>(data);
  model->offset[0] = 0.0f;
  model->offset[1] = 0.0f;
  model->scale[0] = 1.0f;
  model->scale[1] = 1.0f;
  model->flag = 0;
  model->index = -1;
  // Lets a handle be deleted before any model was loaded into it, since DeleteObject skips null.
  model->model = nullptr;
}

int Live2D_OnDeleteModel(HandleHeader* data) {
  auto* model = reinterpret_cast<Live2DModelHandleData*>(data);
  DeleteObject(model->model);
  return 0;
}

int Live2D_DeleteAllModels() { return Handle_DeleteAll(HandleType_Live2DModel, nullptr); }

int Live2D_LoadCoreDll() {
  Live2DLayerState& s = Live2D_State;
  if (s.coreModule != nullptr) return 0;
  // Only the executable's folder: a bare name would go through the search
  // order and could load a file planted in the current folder.
  const std::u16string path = ExecutableFolder() + kLive2DCoreFileName;
  s.coreModule = standin::LoadLibraryW(path.c_str());
  if (s.coreModule == nullptr) return -1;
  AddLogTextUTF16(u"Live2DCubismCore.dll の読み込みに成功しました\n");
  for (int i = 0; i < kLive2DCoreEntryCount; ++i)
    s.coreEntries[i] = standin::GetProcAddress(s.coreModule, Live2D_CoreEntries[i].name);
  // Runs after the whole lookup, and logs just the first missing entry. The module stays loaded on
  // this failure; Live2D_Startup releases it through Live2D_Shutdown.
  for (int i = 0; i < kLive2DCoreEntryCount; ++i) {
    if (s.coreEntries[i] == nullptr) {
      AddLogTextUTF16(Live2D_CoreEntryMessage(Live2D_CoreEntries[i]).c_str());
      return -1;
    }
  }
  return 0;
}

int Live2D_UnloadCoreDll() {
  Live2DLayerState& s = Live2D_State;
  if (s.coreModule != nullptr) standin::FreeLibrary(s.coreModule);
  s.coreModule = nullptr;
  // The addresses point into the library just released, so none may be kept.
  for (standin::FARPROC& entry : s.coreEntries) entry = nullptr;
  return 0;
}

// A null decodedFlag means the text is taken as already Base64-decoded. An expansion that yields
// size zero, or a failed allocation, returns before the old pack is touched; a failure to open
// comes after it was closed, leaving no pack.
int Live2D_SetupShaderArchive(std::int32_t* decodedFlag, char* packText) {
  Live2DLayerState& s = Live2D_State;
  if (packText == nullptr) return -1;
  if (decodedFlag != nullptr && *decodedFlag == 0) {
    *decodedFlag = 1;
    DecodeBase64(packText, packText);
  }
  // The first call, without a destination, only yields the expanded size; the second fills the
  // buffer.
  const std::uint32_t size = Archive_DecodeLZ(packText, nullptr);
  if (size == 0) return -1;
  void* image = DXALLOC(size);
  if (image == nullptr) return -1;
  Archive_DecodeLZ(packText, image);
  // A pack opened before (the graphics restarted on a back end) is replaced.
  CloseShaderPack();
  s.shaderImage = image;
  Archive_InitRecord(&s.shaderArchive);
  if (Archive_OpenFromMemory(&s.shaderArchive, image, size, 0, 0, nullptr, nullptr) != 0) {
    DXFREE(s.shaderImage);
    s.shaderImage = nullptr;
    return -1;
  }
  return 0;
}

namespace {

// Opens the pack of the back end that runs now; -1 on the software
// renderer, which draws no Live2D models, or when the pack will not open.
int OpenBackendPack() {
  switch (GraphicsApiSelector) {
    case kGraphicsApiD3D9:
      return Live2D_SetupShaderArchive(&Live2D_ShaderPackD3D9Decoded, Live2D_ShaderPackD3D9) < 0 ? -1 : 0;
    case kGraphicsApiD3D11:
      return Live2D_SetupShaderArchive(&Live2D_ShaderPackD3D11Decoded, Live2D_ShaderPackD3D11) < 0 ? -1 : 0;
    default:
      // The software renderer draws no Live2D models.
      return -1;
  }
}

}  // namespace

// Also fails on the software renderer, even with the core library loaded, so Live2D_Startup then
// undoes everything.
int Live2D_InitializeBackend() {
  if (Live2D_LoadCoreDll() < 0) return -1;
  return OpenBackendPack();
}

// On failure the layer stays started with its models and core library, so a later start on a
// Direct3D back end can open a pack again.
int Live2D_FollowBackend() {
  if (Live2D_State.started == 0) return 0;
  if (OpenBackendPack() == 0) return 0;
  // No pack at all rather than the one of a back end that no longer runs.
  CloseShaderPack();
  return -1;
}

int Live2D_Startup() {
  Live2DLayerState& s = Live2D_State;
  if (s.started != 0) return 0;
  // A type that cannot be set up (memory short) fails the start rather than
  // leaving a layer without its handles.
  if (Handle_RegisterType(HandleType_Live2DModel, sizeof(Live2DModelHandleData), kLive2DModelHandleMax,
                          Live2D_InitModelData, Live2D_OnDeleteModel, nullptr, "Live2DModel") < 0) {
    Live2D_Shutdown();
    return -1;
  }
  Live2D_CreateStaticJsonValues();
  s.idTable = Live2D_CreateIdTable();
  if (Live2D_InitializeBackend() < 0) {
    Live2D_Shutdown();
    return -1;
  }
  // Set last, so Live2D_FollowBackend ignores a layer that is not fully up.
  s.started = 1;
  return 0;
}

int Live2D_Shutdown() {
  Live2DLayerState& s = Live2D_State;
  // Models go first, while their handle type is registered and the core library is still loaded
  // for their destructors.
  Live2D_DeleteAllModels();
  Handle_TerminateType(HandleType_Live2DModel);
  Live2D_UnloadCoreDll();
  Live2D_ReleaseStaticJsonValues();
  Live2D_DestroyIdTable(s.idTable);
  s.idTable = nullptr;
  DeleteObject(s.renderStates);
  DeleteObject(s.sharedRenderer);
  CloseShaderPack();
  s.started = 0;
  return 0;
}

// The token is written only after every check has passed, so a false result leaves it unchanged.
bool Live2D_ReadShaderToken(const char* entryName, Live2DShaderToken* token) {
  Live2DLayerState& s = Live2D_State;
  if (s.shaderImage == nullptr || entryName == nullptr) return false;
  const ArchiveDirEntry* dir = nullptr;
  const ArchiveFileEntry* entry = Archive_FindFile(&s.shaderArchive, entryName, &dir);
  // At least one byte must follow the header, for the name's terminator.
  if (entry == nullptr || entry->DataSize < kLive2DShaderTokenHeaderBytes + 1 || entry->DataSize > 4096)
    return false;
  std::string bytes(static_cast<std::size_t>(entry->DataSize), '\0');
  if (Archive_ReadFileData(&s.shaderArchive, entry, dir, bytes.data(), bytes.size()) !=
      static_cast<std::int64_t>(bytes.size()))
    return false;
  auto u32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    // Builds a little-endian value from the highest byte down: bytes 01 02 00 00 give 0x0201, or
    // 513.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
  };
  if (std::memcmp(bytes.data(), kLive2DShaderTokenMagic, 4) != 0 || u32(4) != kLive2DShaderTokenVersion ||
      bytes.back() != '\0')
    return false;
  token->stage = u32(8);
  token->api = u32(12);
  // Copies up to the first zero byte; the check that the last byte is zero keeps this inside the
  // buffer.
  token->name.assign(bytes.data() + kLive2DShaderTokenHeaderBytes);
  return true;
}

void Live2D_ResetForTests() {
  // Must come before the state is overwritten, or the pointers to owned objects would be lost.
  Live2D_Shutdown();
  Live2D_State = Live2DLayerState{};
  Archive_InitRecord(&Live2D_State.shaderArchive);
}

}  // namespace GameLib
