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
  // The vertices of every rectangle-list draw, four a rectangle in order,
  // and for each draw whether the draw state's text-drawing flag was set.
  std::vector<GameLib::GraphVertex> rectListVertices;
  std::vector<int> rectListTextDrawing;
  void Clear() {
    journal.clear();
    rectListVertices.clear();
    rectListTextDrawing.clear();
  }

  // The screen flip's in-progress flag at each flip.
  std::vector<int> flipFlags;
  // Injected failures.
  bool failTextures = false;
  bool failRenderTarget = false;
  bool failShaders = false;
  // Textures made and not yet released.
  int liveTextures = 0;
  // What the device says it can take: 4-bit palette textures, and whether
  // transfers must bring images (and alpha images) to a standard format.
  bool palette4 = false;
  bool convertImages = false;
  bool convertAlphaImages = false;
  // Bytes per pixel of the last image a transfer handed over.
  int lastTransferPixelBytes = 0;
  // Draw-target access: a lock hands out an X8R8G8B8 image of the
  // rectangle's size whose every pixel is 0x00SSMM00 (SS the surface, MM the
  // mip level); `failLock` refuses locks, `failMaskScreen` mask screens.
  bool failLock = false;
  bool failMaskScreen = false;
  int locksHeld = 0;
  // What GetDrawTargetPixel answers.
  int pixelValue = 0;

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
  int ReleaseConstantBuffer(GameLib::ConstantBufferHandleData* buffer) override;
  bool SupportsPalette4Textures() const override { return palette4; }
  int Startup() override;
  int SetupDevice() override;
  int StartupSecondStep() override;
  int Shutdown() override;
  // Logs, then runs the front end's share of a rebuild.
  int RestoreOrChangeSetup() override;
  int Flip() override;
  int DrawGraph(int x, int y, float xf, float yf, GameLib::GraphHandleData* graph,
                GameLib::GraphHandleData* blendGraph, int trans, int integerCoordinates) override;
  int DrawStretched(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                    GameLib::GraphHandleData* graph, GameLib::GraphHandleData* blendGraph, int trans,
                    int integerCoordinates) override;
  int DrawQuad(const float corners[8], GameLib::GraphHandleData* graph, GameLib::GraphHandleData* blendGraph,
               int trans, int integerCoordinates) override;
  int DrawRotated(int x, int y, float xf, float yf, double scale, double angle, GameLib::GraphHandleData* graph,
                  GameLib::GraphHandleData* blendGraph, int trans, int turnX, int turnY,
                  int integerCoordinates) override;
  int DrawRotatedFast(int x, int y, float xf, float yf, float scale, float angle, GameLib::GraphHandleData* graph,
                      GameLib::GraphHandleData* blendGraph, int trans, int turnX, int turnY,
                      int integerCoordinates) override;
  int DrawVertexList2D(const GameLib::Vertex2D* vertices, int count, int primitiveType,
                       GameLib::GraphHandleData* graph, int trans) override;
  int DrawRectList(const GameLib::GraphRectList& list, GameLib::GraphHandleData* graph,
                   GameLib::GraphHandleData* blendGraph) override;
  int DrawFillBox(int x1, int y1, int x2, int y2, std::uint32_t color) override;
  int TransferImage(GameLib::GraphHandleData* graph, const standin::RECT& source, int destX, int destY,
                    const GameLib::BASEIMAGE* image, const GameLib::BASEIMAGE* alphaImage, int transferSwitch,
                    int wholeImage) override;
  int FillGraph(GameLib::GraphHandleData* graph, int red, int green, int blue, int alpha) override;
  int QueryTransferConversion(const GameLib::GraphImageOrig* target, const GameLib::BASEIMAGE* image,
                              const GameLib::BASEIMAGE* alphaImage, int* convertImage, int* convertAlpha) override;
  int CopyGraphRect(GameLib::GraphHandleData* dest, GameLib::GraphHandleData* source, int sourceHandle, int surface,
                    int mip, int sourceWidth, int sourceHeight, int x1, int y1, int x2, int y2, int destX,
                    int destY) override;
  int GetDrawTargetPixel(int x, int y) override;
  int ClearDrawTarget(const standin::RECT* rect) override;
  int LockDrawTarget(const standin::RECT& rect, GameLib::BASEIMAGE* image, int handle, GameLib::GraphHandleData* graph,
                     int surface, int mip, int readOnly, int switch2) override;
  int UnlockDrawTarget() override;
  int MaskReleaseScreen() override;
  int MaskCreateScreen(int width, int height) override;
  int MaskRestoreContents(int oldWidth, int oldHeight) override;
  int MaskBegin(const standin::RECT& rect) override;
  int MaskApply(const standin::RECT& rect) override;
  int MaskFill(int flag) override;
  int MaskSwitchTarget() override;
  int MaskUpload(const standin::RECT& rect) override;
  int MaskReleaseTextures() override;

 private:
  void Log(const std::string& line) { journal.push_back(line); }
  // One byte per fake texture: the front end only stores the pointer.
  std::vector<char> textureTokens_ = std::vector<char>(1);
  std::vector<std::uint32_t> lockPixels_;
};

}  // namespace testsupport
