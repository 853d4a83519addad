// A graphics back end for tests: it claims a device, keeps a journal of the
// calls the front end makes, hands out fake textures and can be told to fail
// texture creation or render-target binding. Constructing it installs it;
// destroying it puts the software back end back.
#pragma once

#include <string>
#include <vector>

#include "DxGraphicsBackend.h"

namespace testsupport {

class RecordingGraphicsBackend final : public GameLib::GraphicsBackend {
 public:
  RecordingGraphicsBackend();
  ~RecordingGraphicsBackend() override;
  RecordingGraphicsBackend(const RecordingGraphicsBackend&) = delete;
  RecordingGraphicsBackend& operator=(const RecordingGraphicsBackend&) = delete;

  // One line per call: the operation's name and its arguments, e.g.
  // "SetTextureAddressing 1 2 -1".
  std::vector<std::string> journal;
  // Lines of the journal that start with `prefix`.
  std::vector<std::string> Calls(const std::string& prefix) const;
  void Clear() { journal.clear(); }

  // Injected failures.
  bool failTextures = false;
  bool failRenderTarget = false;
  bool failShaders = false;
  // Textures made and not yet released.
  int liveTextures = 0;

  bool HasDevice() const override { return true; }
  int ApplyBlendState() override;
  int SetColorOffset(int red, int green, int blue) override;
  int SetSamplingMode(int mode) override;
  int SetMaxAnisotropy(int value) override;
  int SetTextureAddressing(int u, int v, int stage) override;
  int SetDrawArea(const standin::RECT& area) override;
  int SetFogColor(std::uint32_t color) override;
  int SetFogMode(int mode) override;
  int SetFogStartEnd(float start, float end) override;
  int SetFogEnable(int enable) override;
  int SetBlendGraph(GameLib::GraphHandleData* blendGraph, int type, const int* params) override;
  int FlushVertices() override;
  int SetDrawTarget(const GameLib::DrawTargetChange& change) override;
  int AfterDrawTargetChange(int target) override;
  int SetRenderTarget(int slot, int graph, int surface, int mip) override;
  int RefreshTargetState(int flag) override;
  int RefreshShaderSelection() override;
  int ResetDepthGraph(int graph) override;
  int RebindDepthTarget() override;
  int ApplyProjection() override;
  int SetWorldMatrix(const GameLib::Matrix4x4F& m) override;
  int SetViewMatrix(const GameLib::Matrix4x4F& m) override;
  int SetDeviceTransform(int kind, const GameLib::Matrix4x4F& m, int index) override;
  int SetLighting(int on) override;
  int SetLight(int index, const GameLib::LightRecord& light) override;
  int EnableLight(int index, int on) override;
  int AfterLightsChanged() override;
  int CreateImageTextures(GameLib::GraphImageOrig* image) override;
  int ReleaseImageTextures(GameLib::GraphImageOrig* image) override;
  int AfterDeleteAllGraphs() override;
  int CreateShader(GameLib::ShaderHandleData* shader, int kind, const void* code, int size, int option) override;
  int ReleaseShader(GameLib::ShaderHandleData* shader) override;
  int UploadVertexData(GameLib::BufferHandleData* buffer, int start, const void* data, int count) override;
  int UploadIndexData(GameLib::BufferHandleData* buffer, int start, const void* data, int count) override;
  int ReleaseBufferHandle(GameLib::BufferHandleData* buffer) override;
  int ReleaseShadowMap(GameLib::ShadowMapHandleData* shadow) override;

 private:
  void Log(const std::string& line) { journal.push_back(line); }
  // One byte per fake texture: the front end only stores the pointer.
  std::vector<char> textureTokens_ = std::vector<char>(1);
};

}  // namespace testsupport
