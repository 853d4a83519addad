// The Live2D layer's start and end: without the core library, with a core
// that lacks each entry point in turn, with the full core on either
// Direct3D back end (binding, shader pack, restart) and on the software
// renderer; the model handle type and its clean-up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "DxArchive_.h"
#include "DxGraphicsDispatch.h"
#include "DxLive2DCubism4.h"
#include "DxLive2DCubism4Shaders.h"
#include "DxMemory.h"
#include "Graphics/RecordLive2DShaders.h"
#include "Library/Core/LogTestUtil.h"
#include "standin/module.h"

namespace {

using namespace GameLib;
namespace fs = std::filesystem;

// The entry points, their argument bytes and the tabs of their messages.
struct Entry {
  const char* name;
  int bytes;
  int tabs;
};
const Entry kEntries[36] = {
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

std::string Message(const Entry& entry) {
  return "Error : Live2D API _" + std::string(entry.name) + "@" + std::to_string(entry.bytes) +
         std::string(static_cast<std::size_t>(entry.tabs), '\t') + "を取得できませんでした\r\n";  // the log file's lines end in CR LF
}

const char kLoaded[] = "Live2DCubismCore.dll の読み込みに成功しました";

class Live2DLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    blocks_ = GetMemAllocCount();
    savedSelector_ = GraphicsApiSelector;
    Handle_ResetForTests();
    Live2D_ResetForTests();
    standin::ResetModuleRegistry();
    NewProgramFolder();
  }
  void TearDown() override {
    Live2D_ResetForTests();
    Handle_ResetForTests();
    GraphicsApiSelector = savedSelector_;
    standin::SetExecutablePathForTesting("");
    standin::ResetModuleRegistry();
    for (const std::string& folder : folders_) fs::remove_all(folder);
    EXPECT_EQ(GetMemAllocCount(), blocks_);
  }

  // A program folder of its own: a host library once loaded from a path
  // stays known to the host loader by that path.
  void NewProgramFolder() {
    char pattern[] = "/tmp/live2d-layer-XXXXXX";
    folder_ = mkdtemp(pattern);
    folders_.push_back(folder_);
    standin::SetExecutablePathForTesting(folder_ + "/Game.exe");
  }
  void InstallCore(const std::string& variant) {
    fs::copy_file(std::string(PLAYER_LIVE2D_STUB_DIR) + "/Live2DCoreStub_" + variant + ".so",
                  folder_ + "/Live2DCubismCore.dll");
  }
  bool LayerReleased() const {
    const Live2DLayerState& s = Live2D_State;
    bool entriesClear = true;
    for (standin::FARPROC entry : s.coreEntries) entriesClear = entriesClear && entry == nullptr;
    return s.started == 0 && s.coreModule == nullptr && entriesClear && s.idTable == nullptr &&
           s.shaderImage == nullptr && Live2D_JsonStatics.trueValue == nullptr &&
           HandleManagerArray[HandleType_Live2DModel].Initialized == 0;
  }

  int blocks_ = 0;
  int savedSelector_ = 0;
  std::string folder_;
  std::vector<std::string> folders_;
};

TEST_F(Live2DLayerTest, WithoutTheCoreTheStartFailsSilentlyAndReleasesEverything) {
  logtest::LogCapture log;
  GraphicsApiSelector = kGraphicsApiD3D11;
  EXPECT_EQ(Live2D_Startup(), -1);
  EXPECT_TRUE(LayerReleased());
  EXPECT_FALSE(log.Contains("Live2D"));
  EXPECT_EQ(Live2D_Shutdown(), 0);
  // A core in the current folder is not looked for.
  const fs::path current = fs::current_path();
  fs::current_path(folder_);
  fs::copy_file(std::string(PLAYER_LIVE2D_STUB_DIR) + "/Live2DCoreStub_full.so", "Live2DCubismCore.dll");
  standin::SetExecutablePathForTesting("/nonexistent/Game.exe");
  EXPECT_EQ(Live2D_Startup(), -1);
  fs::current_path(current);
  EXPECT_TRUE(LayerReleased());
}

TEST_F(Live2DLayerTest, AMissingEntryPointIsNamedAndFailsTheStart) {
  GraphicsApiSelector = kGraphicsApiD3D11;
  for (int missing = 1; missing <= 36; ++missing) {
    SCOPED_TRACE(kEntries[missing - 1].name);
    NewProgramFolder();
    InstallCore("omit" + std::to_string(missing));
    logtest::LogCapture log;
    EXPECT_EQ(Live2D_Startup(), -1);
    EXPECT_TRUE(LayerReleased());
    EXPECT_TRUE(log.Contains(kLoaded));
    EXPECT_TRUE(log.Contains(Message(kEntries[missing - 1]))) << log.Bytes();
    // Exactly one message: the tabs of the others would show too.
    const std::string bytes = log.Bytes();
    EXPECT_EQ(bytes.find("Error : Live2D API"), bytes.rfind("Error : Live2D API"));
  }
  // With the first two missing, only the first is named.
  NewProgramFolder();
  InstallCore("omit1and2");
  logtest::LogCapture log;
  EXPECT_EQ(Live2D_Startup(), -1);
  EXPECT_TRUE(log.Contains(Message(kEntries[0])));
  EXPECT_FALSE(log.Contains("csmGetLatestMocVersion"));
}

TEST_F(Live2DLayerTest, TheFullCoreStartsOnEitherDirect3DBackEnd) {
  InstallCore("full");
  for (const int selector : {kGraphicsApiD3D11, kGraphicsApiD3D9}) {
    SCOPED_TRACE(selector);
    GraphicsApiSelector = selector;
    logtest::LogCapture log;
    ASSERT_EQ(Live2D_Startup(), 0);
    EXPECT_EQ(Live2D_State.started, 1);
    EXPECT_TRUE(log.Contains(kLoaded));
    EXPECT_FALSE(log.Contains("Error"));
    // Every slot holds its own entry point: the stub's entries return
    // their numbers.
    for (int i = 0; i < kLive2DCoreEntryCount; ++i)
      EXPECT_EQ(standin::FromProc<int (*)()>(Live2D_State.coreEntries[i])(), i + 1) << kEntries[i].name;
    ASSERT_NE(Live2D_State.idTable, nullptr);
    ASSERT_NE(Live2D_JsonStatics.errorValue, nullptr);
    // The back end's pack holds a token for every shader.
    const std::uint32_t api = selector == kGraphicsApiD3D11 ? 11 : 9;
    for (const Live2DShaderName& shader : kLive2DShaders) {
      const std::string entry = std::string(shader.name) + (shader.stage == 0 ? ".vso" : ".pso");
      Live2DShaderToken token;
      ASSERT_TRUE(Live2D_ReadShaderToken(entry.c_str(), &token)) << entry;
      EXPECT_EQ(token.name, shader.name);
      EXPECT_EQ(token.stage, shader.stage);
      EXPECT_EQ(token.api, api);
      // The record device of that back end knows the token.
      const ArchiveDirEntry* dir = nullptr;
      const ArchiveFileEntry* file = Archive_FindFile(&Live2D_State.shaderArchive, entry.c_str(), &dir);
      ASSERT_NE(file, nullptr);
      std::string bytes(static_cast<std::size_t>(file->DataSize), '\0');
      ASSERT_EQ(Archive_ReadFileData(&Live2D_State.shaderArchive, file, dir, bytes.data(), bytes.size()),
                static_cast<std::int64_t>(bytes.size()));
      standin::UINT stage = 0, group = 0, index = 0;
      EXPECT_TRUE(standin::recordlive2d::ParseToken(bytes.data(), bytes.size(), api, &stage, &group, &index)) << entry;
      EXPECT_EQ(stage, shader.stage);
    }
    Live2DShaderToken token;
    EXPECT_FALSE(Live2D_ReadShaderToken("Missing.pso", &token));
    // Starting again while started changes nothing.
    EXPECT_EQ(Live2D_Startup(), 0);
    EXPECT_EQ(Live2D_Shutdown(), 0);
    EXPECT_TRUE(LayerReleased());
  }
  // A second run of each pack finds its text decoded already and opens it
  // again: decoding the text twice would damage it.
  EXPECT_EQ(Live2D_ShaderPackD3D11Decoded, 1);
  EXPECT_EQ(Live2D_ShaderPackD3D9Decoded, 1);
  GraphicsApiSelector = kGraphicsApiD3D11;
  ASSERT_EQ(Live2D_Startup(), 0);
  Live2DShaderToken token;
  EXPECT_TRUE(Live2D_ReadShaderToken("Live2D_Normal.vso", &token));
  EXPECT_EQ(Live2D_Shutdown(), 0);
}

TEST_F(Live2DLayerTest, TheSoftwareRendererFailsTheStartAfterBinding) {
  InstallCore("full");
  GraphicsApiSelector = kGraphicsApiNone;
  logtest::LogCapture log;
  EXPECT_EQ(Live2D_Startup(), -1);
  EXPECT_TRUE(log.Contains(kLoaded));
  EXPECT_TRUE(LayerReleased());
}

int g_modelsDestroyed = 0;
class CountingModel : public Live2DFrameworkModel {
 public:
  ~CountingModel() override { ++g_modelsDestroyed; }
};

TEST_F(Live2DLayerTest, ModelHandlesStartWithTheirDefaultsAndReleaseTheirModel) {
  InstallCore("full");
  GraphicsApiSelector = kGraphicsApiD3D11;
  ASSERT_EQ(Live2D_Startup(), 0);
  g_modelsDestroyed = 0;
  const int first = Handle_Add(HandleType_Live2DModel, 0, -1);
  const int second = Handle_Add(HandleType_Live2DModel, 0, -1);
  ASSERT_NE(first, -1);
  ASSERT_NE(second, -1);
  auto* data = reinterpret_cast<Live2DModelHandleData*>(Handle_GetData(first));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->offset[0], 0.0f);
  EXPECT_EQ(data->offset[1], 0.0f);
  EXPECT_EQ(data->scale[0], 1.0f);
  EXPECT_EQ(data->scale[1], 1.0f);
  EXPECT_EQ(data->flag, 0);
  EXPECT_EQ(data->index, -1);
  EXPECT_EQ(data->model, nullptr);
  for (const int handle : {first, second}) {
    auto* record = reinterpret_cast<Live2DModelHandleData*>(Handle_GetData(handle));
    record->model = ::new (DXALLOC(sizeof(CountingModel))) CountingModel();
  }
  EXPECT_EQ(Handle_Delete(first), 0);
  EXPECT_EQ(g_modelsDestroyed, 1);
  // The end deletes the handles that are left.
  EXPECT_EQ(Live2D_Shutdown(), 0);
  EXPECT_EQ(g_modelsDestroyed, 2);
  EXPECT_EQ(Handle_GetData(second), nullptr);
}

}  // namespace
