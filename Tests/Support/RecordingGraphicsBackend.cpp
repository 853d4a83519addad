/*
 * Acts as the graphics backend without drawing: calls are logged as lines of text holding the
 * method's name and chosen arguments, which tests read back through Calls. The object installs
 * itself on construction and takes itself out on destruction. The usual answer is 0; test-set
 * flags make certain calls fail, and others hand back prepared values. Textures and draw-target
 * locks are also counted, so a test can check that what was taken was given back.
 */
#include "Support/RecordingGraphicsBackend.h"

#include <cstdint>
#include <initializer_list>

#include "DxBaseImage.h"

namespace testsupport {

using namespace GameLib;

namespace {

// Puts one space before each value, so "SetColorOffset" with 1, -2, 3 gives "SetColorOffset 1 -2
// 3". With an empty name the result starts with the space, which lets DrawVertexList2D append it
// to a line already begun.
std::string Join(const char* name, std::initializer_list<std::int64_t> values) {
  std::string line = name;
  for (std::int64_t v : values) line += " " + std::to_string(v);
  return line;
}

}  // namespace

RecordingGraphicsBackend::RecordingGraphicsBackend() { Graphics_InstallBackend(this); }
RecordingGraphicsBackend::~RecordingGraphicsBackend() {
  // Another backend may have been installed since; it is left in place, and only this object's own
  // installation is undone.
  if (&Graphics_Backend() == this) Graphics_InstallBackend(nullptr);
}

// Returns the matching lines in journal order. The match is on leading characters, not on whole
// names: "DrawRotated" also finds DrawRotatedFast, and "SetLight" also finds SetLighting. A
// trailing space, as in "DrawRotated ", keeps to the one method; an empty prefix returns the whole
// journal.
std::vector<std::string> RecordingGraphicsBackend::Calls(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : journal)
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  return out;
}

int RecordingGraphicsBackend::ApplyBlendState() {
  // The call has no arguments, so the line shows the global draw state as it stands at this
  // moment; later changes to that state do not alter it.
  const GraphicsDrawStateRecord& s = GraphicsDrawState;
  Log(Join("ApplyBlendState",
           {s.blendMode, s.blendParam, static_cast<std::int64_t>(s.tint), s.alphaTestMode, s.alphaTestRef}));
  return 0;
}
int RecordingGraphicsBackend::SetColorOffset(int r, int g, int b) {
  Log(Join("SetColorOffset", {r, g, b}));
  return 0;
}
int RecordingGraphicsBackend::SetSamplingMode(int mode) {
  Log(Join("SetSamplingMode", {mode}));
  return 0;
}
int RecordingGraphicsBackend::SetMaxAnisotropy(int value) {
  Log(Join("SetMaxAnisotropy", {value}));
  return 0;
}
int RecordingGraphicsBackend::SetTextureAddressing(int u, int v, int stage) {
  Log(Join("SetTextureAddressing", {u, v, stage}));
  return 0;
}
int RecordingGraphicsBackend::SetDrawArea(const standin::RECT& a) {
  Log(Join("SetDrawArea", {a.left, a.top, a.right, a.bottom}));
  return 0;
}
int RecordingGraphicsBackend::SetFogColor(std::uint32_t color) {
  // Widened from unsigned, so a colour with its top bit set stays positive: 0xFF000000 is logged
  // as 4278190080.
  Log(Join("SetFogColor", {static_cast<std::int64_t>(color)}));
  return 0;
}
int RecordingGraphicsBackend::SetFogMode(int mode) {
  Log(Join("SetFogMode", {mode}));
  return 0;
}
int RecordingGraphicsBackend::SetFogStartEnd(float start, float end) {
  // Join takes integers only, so the line is built by hand to keep the fractions: a start of 1.5
  // appears as 1.500000.
  Log("SetFogStartEnd " + std::to_string(start) + " " + std::to_string(end));
  return 0;
}
int RecordingGraphicsBackend::SetFogEnable(int enable) {
  Log(Join("SetFogEnable", {enable}));
  return 0;
}
int RecordingGraphicsBackend::SetBlendGraph(GraphHandleData* blend, int type, const int* params) {
  // A null blend graph is logged as -1. The first two parameters are read even then, so `params`
  // must point to at least two ints.
  Log(Join("SetBlendGraph", {blend != nullptr ? blend->header.Handle : -1, type, params[0], params[1]}));
  return 0;
}
int RecordingGraphicsBackend::FlushVertices() {
  Log("FlushVertices");
  return 0;
}
int RecordingGraphicsBackend::SetDrawTarget(const DrawTargetChange& c) {
  // The new graph comes before the old one in the line, and -1 marks a null graph.
  Log(Join("SetDrawTarget", {c.target, c.oldSurface, c.oldMip, c.newGraph != nullptr ? c.newGraph->header.Handle : -1,
                             c.oldGraph != nullptr ? c.oldGraph->header.Handle : -1}));
  return 0;
}
int RecordingGraphicsBackend::AfterDrawTargetChange(int target) {
  Log(Join("AfterDrawTargetChange", {target}));
  return 0;
}
int RecordingGraphicsBackend::SetRenderTarget(int slot, int graph, int surface, int mip) {
  // Logged before the result is chosen, so an attempt that is made to fail still shows in the
  // journal.
  Log(Join("SetRenderTarget", {slot, graph, surface, mip}));
  return failRenderTarget ? -1 : 0;
}
int RecordingGraphicsBackend::RefreshTargetState(int flag) {
  Log(Join("RefreshTargetState", {flag}));
  return 0;
}
int RecordingGraphicsBackend::RefreshShaderSelection() {
  Log("RefreshShaderSelection");
  return 0;
}
int RecordingGraphicsBackend::ResetDepthGraph(int graph) {
  Log(Join("ResetDepthGraph", {graph}));
  return 0;
}
int RecordingGraphicsBackend::RebindDepthTarget() {
  Log("RebindDepthTarget");
  return 0;
}
int RecordingGraphicsBackend::ApplyProjection() {
  Log("ApplyProjection");
  return 0;
}
int RecordingGraphicsBackend::SetWorldMatrix(const Matrix4x4F&) {
  Log("SetWorldMatrix");
  return 0;
}
int RecordingGraphicsBackend::SetViewMatrix(const Matrix4x4F&) {
  Log("SetViewMatrix");
  return 0;
}
int RecordingGraphicsBackend::SetDeviceTransform(int kind, const Matrix4x4F&, int index) {
  // The matrix itself is left out, here as in SetWorldMatrix and SetViewMatrix; a test can check
  // that a transform was set, and for which kind and index, but not its values.
  Log(Join("SetDeviceTransform", {kind, index}));
  return 0;
}
int RecordingGraphicsBackend::SetLighting(int on) {
  Log(Join("SetLighting", {on}));
  return 0;
}
int RecordingGraphicsBackend::SetLight(int index, const LightRecord& light) {
  // Of the light record just the type and the handle are logged; a change to its other fields
  // gives the same line.
  Log(Join("SetLight", {index, light.type, light.handle}));
  return 0;
}
int RecordingGraphicsBackend::EnableLight(int index, int on) {
  Log(Join("EnableLight", {index, on}));
  return 0;
}
int RecordingGraphicsBackend::AfterLightsChanged() {
  Log("AfterLightsChanged");
  return 0;
}
int RecordingGraphicsBackend::CreateImageTextures(GraphImageOrig* image) {
  Log(Join("CreateImageTextures", {image->width, image->height, image->pieceCount}));
  // Leaves before the pieces and the counter are touched, so a failed creation adds nothing that a
  // later release would have to take off.
  if (failTextures) return -1;
  // The pieces share one pointer, so it marks a piece as having a texture but cannot tell two
  // pieces apart.
  for (int i = 0; i < image->pieceCount; ++i) image->pieces[i].texture = textureTokens_.data();
  liveTextures += image->pieceCount;
  return 0;
}
int RecordingGraphicsBackend::ReleaseImageTextures(GraphImageOrig* image) {
  Log(Join("ReleaseImageTextures", {image->width, image->height, image->pieceCount}));
  for (int i = 0; i < image->pieceCount; ++i) {
    // Pieces without a texture are not counted, and the pointer is cleared afterwards. An image of
    // 4 pieces thus adds 4 on creation and takes off 4 on release, while a second release takes
    // off 0; the same holds for an image whose creation failed with null pointers in its pieces.
    if (image->pieces[i].texture != nullptr) --liveTextures;
    image->pieces[i].texture = nullptr;
  }
  return 0;
}
int RecordingGraphicsBackend::AfterDeleteAllGraphs() {
  Log("AfterDeleteAllGraphs");
  return 0;
}
int RecordingGraphicsBackend::CreateShader(ShaderHandleData*, int kind, const void*, int size, int option) {
  // The code's size is logged but not its bytes, and the shader handle is left unmodified in both
  // outcomes.
  Log(Join("CreateShader", {kind, size, option}));
  return failShaders ? -1 : 0;
}
int RecordingGraphicsBackend::ReleaseShader(ShaderHandleData* shader) {
  Log(Join("ReleaseShader", {shader->kind}));
  return 0;
}
int RecordingGraphicsBackend::UploadVertexData(BufferHandleData*, int start, const void*, int count) {
  // Start and count are logged as passed; the data behind the pointer is not read, here or in
  // UploadIndexData.
  Log(Join("UploadVertexData", {start, count}));
  return 0;
}
int RecordingGraphicsBackend::UploadIndexData(BufferHandleData*, int start, const void*, int count) {
  Log(Join("UploadIndexData", {start, count}));
  return 0;
}
int RecordingGraphicsBackend::ReleaseBufferHandle(BufferHandleData*) {
  Log("ReleaseBufferHandle");
  return 0;
}
int RecordingGraphicsBackend::ReleaseConstantBuffer(ConstantBufferHandleData* buffer) {
  Log(Join("ReleaseConstantBuffer", {buffer->header.Handle}));
  return 0;
}
int RecordingGraphicsBackend::ReleaseShadowMap(ShadowMapHandleData*) {
  Log("ReleaseShadowMap");
  return 0;
}

int RecordingGraphicsBackend::Startup() {
  Log("Startup");
  return 0;
}
int RecordingGraphicsBackend::SetupDevice() {
  Log("SetupDevice");
  return 0;
}
int RecordingGraphicsBackend::StartupSecondStep() {
  Log("StartupSecondStep");
  return 0;
}
int RecordingGraphicsBackend::Shutdown() {
  Log("Shutdown");
  return 0;
}
int RecordingGraphicsBackend::RestoreOrChangeSetup() {
  Log("RestoreOrChangeSetup");
  // The line is logged first, so backend calls made while the library rebuilds its state come
  // after it. The library's own result is passed on instead of a fixed 0.
  return Graphics_AfterDeviceRebuild();
}
int RecordingGraphicsBackend::Flip() {
  Log("Flip");
  // Samples the library's flag during the flip itself, since its value may differ once the call
  // has returned. One entry is added per flip, so entry i belongs to the i-th "Flip" line.
  flipFlags.push_back(GraphicsWindowLink.startupOrFlipInProgress);
  return 0;
}
int RecordingGraphicsBackend::DrawGraph(int x, int y, float, float, GraphHandleData* graph, GraphHandleData* blend,
                                        int trans, int integerCoordinates) {
  // The graph must not be null, as its handle is read directly; a null blend graph gives -1. The
  // float arguments are not logged, so two calls that differ only in them give equal lines.
  Log(Join("DrawGraph", {x, y, graph->header.Handle, blend != nullptr ? blend->header.Handle : -1, trans,
                         integerCoordinates}));
  return 0;
}
int RecordingGraphicsBackend::DrawStretched(int x1, int y1, int x2, int y2, float, float, float, float,
                                            GraphHandleData* graph, GraphHandleData*, int trans,
                                            int integerCoordinates) {
  // The blend graph and the float arguments do not appear in this line, unlike the blend handle in
  // DrawGraph.
  Log(Join("DrawStretched", {x1, y1, x2, y2, graph->header.Handle, trans, integerCoordinates}));
  return 0;
}
int RecordingGraphicsBackend::DrawQuad(const float corners[8], GraphHandleData* graph, GraphHandleData*, int trans,
                                       int integerCoordinates) {
  std::string line = "DrawQuad";
  // Corners are cut towards zero to whole numbers: 10.9 becomes 10 and -0.5 becomes 0. The eight
  // values keep their array order and are followed by the handle, trans and the coordinate flag.
  for (int i = 0; i < 8; ++i) line += " " + std::to_string(static_cast<std::int64_t>(corners[i]));
  Log(line + " " + std::to_string(graph->header.Handle) + " " + std::to_string(trans) + " " +
      std::to_string(integerCoordinates));
  return 0;
}
int RecordingGraphicsBackend::DrawRotated(int x, int y, float, float, double scale, double angle,
                                          GraphHandleData* graph, GraphHandleData*, int trans, int turnX, int turnY,
                                          int) {
  // Scale and angle are logged in thousandths, cut towards zero: a scale of 1.5 gives 1500 and an
  // angle of 3.14159 gives 3141. The float arguments, the blend graph and the last argument are
  // left out.
  Log(Join("DrawRotated", {x, y, static_cast<std::int64_t>(scale * 1000), static_cast<std::int64_t>(angle * 1000),
                           graph->header.Handle, trans, turnX, turnY}));
  return 0;
}
int RecordingGraphicsBackend::DrawRotatedFast(int x, int y, float, float, float scale, float angle,
                                              GraphHandleData* graph, GraphHandleData*, int trans, int turnX,
                                              int turnY, int) {
  // The same thousandths as in DrawRotated, but multiplied as floats, so a value close to a whole
  // thousandth may be logged one off from what the double version gives.
  Log(Join("DrawRotatedFast", {x, y, static_cast<std::int64_t>(scale * 1000),
                               static_cast<std::int64_t>(angle * 1000), graph->header.Handle, trans, turnX, turnY}));
  return 0;
}
int RecordingGraphicsBackend::DrawVertexList2D(const Vertex2D* vertices, int count, int primitiveType,
                                               GraphHandleData* graph, int trans) {
  // A null graph is logged as -5 here, not as the -1 used for null graphs elsewhere, so tests have
  // to look for that number.
  std::string line = Join("DrawVertexList2D", {count, primitiveType, graph != nullptr ? graph->header.Handle : -5,
                                               trans});
  // The colours the device got, so that tinting can be checked.
  for (int i = 0; i < count; ++i) {
    // Adds four numbers per vertex after trans: a list of 3 vertices ends in 12 colour values.
    // Positions and texture coordinates are not part of the line.
    line += Join("", {vertices[i].red, vertices[i].green, vertices[i].blue, vertices[i].alpha});
  }
  Log(line);
  return 0;
}
int RecordingGraphicsBackend::DrawRectList(const GraphRectList& list, GraphHandleData* graph, GraphHandleData*) {
  Log(Join("DrawRectList", {list.count, graph->header.Handle, list.trans}));
  // A rectangle has four vertices, so a list of 3 adds 12. They are copied, which keeps them
  // readable after the caller reuses its list. Calls add to the same vector; the count in each
  // journal line tells where one call's vertices end.
  rectListVertices.insert(rectListVertices.end(), list.vertices, list.vertices + list.count * 4);
  // One entry per call, not per rectangle: it keeps the text-drawing state that held when this
  // list arrived.
  rectListTextDrawing.push_back(GameLib::GraphicsDrawState.textDrawing);
  return 0;
}
int RecordingGraphicsBackend::DrawFillBox(int x1, int y1, int x2, int y2, std::uint32_t color) {
  Log(Join("DrawFillBox", {x1, y1, x2, y2, static_cast<std::int64_t>(color)}));
  return 0;
}
int RecordingGraphicsBackend::TransferImage(GraphHandleData* graph, const standin::RECT& source, int destX, int destY,
                                            const BASEIMAGE* image, const BASEIMAGE* alphaImage, int transferSwitch,
                                            int wholeImage) {
  // Overwritten by each transfer, so it describes the latest one. The image must not be null,
  // whereas the alpha image may be and is logged as 1 or 0 for present or absent.
  lastTransferPixelBytes = image->ColorData.PixelBytes;
  Log(Join("TransferImage", {graph->header.Handle, source.left, source.top, source.right, source.bottom, destX, destY,
                             alphaImage != nullptr ? 1 : 0, transferSwitch, wholeImage}));
  return 0;
}
int RecordingGraphicsBackend::QueryTransferConversion(const GraphImageOrig*, const BASEIMAGE* image,
                                                      const BASEIMAGE* alphaImage, int* convertImage,
                                                      int* convertAlpha) {
  // The answer does not depend on the images: the test's two flags decide it, and both outputs are
  // written on each call, so the caller need not set them beforehand.
  Log(Join("QueryTransferConversion", {static_cast<std::int64_t>(image->ColorData.PixelBytes), alphaImage != nullptr ? 1 : 0}));
  *convertImage = convertImages ? 1 : 0;
  *convertAlpha = convertAlphaImages ? 1 : 0;
  return 0;
}
int RecordingGraphicsBackend::FillGraph(GraphHandleData* graph, int red, int green, int blue, int alpha) {
  Log(Join("FillGraph", {graph->header.Handle, red, green, blue, alpha}));
  return 0;
}

int RecordingGraphicsBackend::CopyGraphRect(GraphHandleData* dest, GraphHandleData* source, int sourceHandle,
                                            int surface, int mip, int sourceWidth, int sourceHeight, int x1, int y1,
                                            int x2, int y2, int destX, int destY) {
  // The destination must not be null. The source may be, and is logged as 1 or 0; the number after
  // it is the separate sourceHandle argument, not a handle read from the source graph.
  Log(Join("CopyGraphRect", {dest->header.Handle, source != nullptr ? 1 : 0, sourceHandle, surface, mip, sourceWidth,
                             sourceHeight, x1, y1, x2, y2, destX, destY}));
  return 0;
}
int RecordingGraphicsBackend::GetDrawTargetPixel(int x, int y) {
  Log(Join("GetDrawTargetPixel", {x, y}));
  // The same prepared value is returned for whatever coordinates are asked.
  return pixelValue;
}
int RecordingGraphicsBackend::ClearDrawTarget(const standin::RECT* rect) {
  // A null rectangle gets the word "all" in place of the four edges, so the prefix
  // "ClearDrawTarget" finds both forms and "ClearDrawTarget all" just this one.
  if (rect == nullptr) {
    Log("ClearDrawTarget all");
  } else {
    Log(Join("ClearDrawTarget", {rect->left, rect->top, rect->right, rect->bottom}));
  }
  return 0;
}
int RecordingGraphicsBackend::LockDrawTarget(const standin::RECT& rect, BASEIMAGE* image, int handle,
                                             GraphHandleData*, int surface, int mip, int readOnly, int) {
  Log(Join("LockDrawTarget", {rect.left, rect.top, rect.right, rect.bottom, handle, surface, mip, readOnly}));
  // A refused lock leaves the caller's image and locksHeld as they were, so it must not be matched
  // by an unlock.
  if (failLock) return -1;
  // The right and bottom edges are exclusive: left 10 and right 14 give a width of 4.
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  // The pixels are filled with a value that names the locked surface and mip level: surface 2 and
  // mip 1 give 0x020100. A test that reads the locked image can thus tell which one it got. The
  // buffer belongs to this object and is reused, so the next successful lock overwrites these
  // pixels and may move them.
  lockPixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                     static_cast<std::uint32_t>((surface & 0xFF) << 16 | (mip & 0xFF) << 8));
  *image = BASEIMAGE{};
  // The format is set after the image is reset, since the reset would wipe it. The pitch below is
  // 4 bytes a pixel to match the 32-bit elements, with no padding between rows.
  ColorData_SetXRGB8(&image->ColorData);
  image->Width = width;
  image->Height = height;
  image->Pitch = width * 4;
  image->Pixels = lockPixels_.data();
  ++locksHeld;
  return 0;
}
int RecordingGraphicsBackend::UnlockDrawTarget() {
  Log("UnlockDrawTarget");
  // Balances LockDrawTarget, so 0 means that the successful locks were released. The pixel buffer
  // is not freed here.
  --locksHeld;
  return 0;
}
int RecordingGraphicsBackend::MaskReleaseScreen() {
  Log("MaskReleaseScreen");
  return 0;
}
int RecordingGraphicsBackend::MaskCreateScreen(int width, int height) {
  Log(Join("MaskCreateScreen", {width, height}));
  // Only creating the mask screen can be made to fail; the other mask calls log their arguments
  // and return 0.
  return failMaskScreen ? -1 : 0;
}
int RecordingGraphicsBackend::MaskRestoreContents(int oldWidth, int oldHeight) {
  Log(Join("MaskRestoreContents", {oldWidth, oldHeight}));
  return 0;
}
int RecordingGraphicsBackend::MaskBegin(const standin::RECT& r) {
  Log(Join("MaskBegin", {r.left, r.top, r.right, r.bottom}));
  return 0;
}
int RecordingGraphicsBackend::MaskApply(const standin::RECT& r) {
  Log(Join("MaskApply", {r.left, r.top, r.right, r.bottom}));
  return 0;
}
int RecordingGraphicsBackend::MaskFill(int flag) {
  Log(Join("MaskFill", {flag}));
  return 0;
}
int RecordingGraphicsBackend::MaskSwitchTarget() {
  Log("MaskSwitchTarget");
  return 0;
}
int RecordingGraphicsBackend::MaskUpload(const standin::RECT& r) {
  Log(Join("MaskUpload", {r.left, r.top, r.right, r.bottom}));
  return 0;
}
int RecordingGraphicsBackend::MaskReleaseTextures() {
  Log("MaskReleaseTextures");
  return 0;
}


}  // namespace testsupport
