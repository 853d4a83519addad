// Live2D support: model handles, framework objects shared by all models,
// the Cubism core (an outside shared library whose entry points are looked
// up one by one) and the shaders for whichever Direct3D device is running.
// Library start-up brings it up last; library end takes it down.
#pragma once

#include <cstdint>
#include <string>

#include "DxArchive_.h"
#include "DxHandle.h"
#include "DxUseCLibLive2DCubism4.h"
#include "standin/module.h"

namespace GameLib {

inline constexpr int kLive2DModelHandleMax = 32768;
inline constexpr int kLive2DCoreEntryCount = 36;

// The core library's file, looked for only in the executable's folder.
inline constexpr char16_t kLive2DCoreFileName[] = u"Live2DCubismCore.dll";

// One entry point of the core library: its name, the bytes of its
// arguments (all 32-bit) and the tabs that align its failure message.
struct Live2DCoreEntry {
  const char* name;
  int argumentBytes;
  int tabs;
};
extern const Live2DCoreEntry Live2D_CoreEntries[kLive2DCoreEntryCount];

// A model object of the framework; the layer only ever deletes one.
class Live2DFrameworkModel {
 public:
  virtual ~Live2DFrameworkModel() = default;
};

struct Live2DModelHandleData {
  HandleHeader header;
  float offset[2];  // 0, 0 when created
  float scale[2];   // 1, 1 when created
  std::int32_t flag;
  std::int32_t index;
  Live2DFrameworkModel* model;  // null until a model is loaded
};

// The renderer's saved device states and its further shared object; both
// stay null until Live2D drawing makes them.
struct D_CubismRenderState_GameLib {
  struct Stored {
    std::int32_t blendMode;
    std::int32_t viewport[4];
    std::int32_t depthEnable;
    std::int32_t cullMode;
    void* texture;
  };
  D_csmVector<Stored> stored;
};
class Live2DSharedRenderer {
 public:
  virtual ~Live2DSharedRenderer() = default;
};

struct Live2DLayerState {
  std::int32_t started;
  Live2DIdTable* idTable;
  standin::HMODULE coreModule;
  standin::FARPROC coreEntries[kLive2DCoreEntryCount];  // in the order of Live2D_CoreEntries
  ArchiveRecord shaderArchive;
  void* shaderImage;  // the expanded pack, owned
  D_CubismRenderState_GameLib* renderStates;
  Live2DSharedRenderer* sharedRenderer;
};
extern Live2DLayerState Live2D_State;
inline std::int32_t& Live2DStarted = Live2D_State.started;

// The packs' Base64 texts (decoded in place on first use) and their flags,
// which survive a restart of the layer so that a text is decoded once.
extern char Live2D_ShaderPackD3D9[];
extern char Live2D_ShaderPackD3D11[];
extern std::int32_t Live2D_ShaderPackD3D9Decoded;
extern std::int32_t Live2D_ShaderPackD3D11Decoded;

// 0 (also when started already) or -1: then everything made is released
// again and the library goes on without Live2D.
int Live2D_Startup();
int Live2D_Shutdown();
int Live2D_DeleteAllModels();
int Live2D_LoadCoreDll();
int Live2D_UnloadCoreDll();
int Live2D_InitializeBackend();
// Run by every graphics start: a started layer takes the pack of the back
// end that now runs, or none on the software renderer (then -1). A stopped
// layer stays stopped; 0.
int Live2D_FollowBackend();
// Decodes the pack text once per run (when `decodedFlag` is given), expands
// it and opens it as the layer's shader archive; 0 or -1.
int Live2D_SetupShaderArchive(std::int32_t* decodedFlag, char* packText);
void Live2D_InitModelData(HandleHeader* data);
int Live2D_OnDeleteModel(HandleHeader* data);

// The failure message of a missing entry point.
std::u16string Live2D_CoreEntryMessage(const Live2DCoreEntry& entry);

// A shader token of the open pack, read from its entry `name` (the
// shader's name and its stage's extension). Fills the stage, the
// Direct3D version and the name held in the token; false when the entry is
// missing or its token is damaged.
struct Live2DShaderToken {
  std::uint32_t stage = 0;
  std::uint32_t api = 0;
  std::string name;
};
bool Live2D_ReadShaderToken(const char* entryName, Live2DShaderToken* token);

// Forgets the layer's state (not the packs' decoded texts). For tests.
void Live2D_ResetForTests();

}  // namespace GameLib
