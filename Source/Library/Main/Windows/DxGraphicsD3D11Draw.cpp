// Direct3D 11 draw preparation, the common vertex batch, input layouts and
// the depth buffer of ordinary draws.
#include "DxGraphicsD3D11Draw.h"

#include <cstring>

#include "../DxGraphics.h"
#include "../DxGraphicsColorMath.h"
#include "../DxGraphicsSystem.h"
#include "../DxHandle.h"
#include "../DxLog.h"
#include "../DxModel.h"
#include "../DxModelD3D11.h"
#include "../DxSystem.h"
#include "DxGraphicsCallQueue.h"
#include "DxGraphicsD3D11Calls.h"
#include "DxGraphicsD3D11Device.h"
#include "DxGraphicsD3D11Ops.h"
#include "DxGraphicsD3D11ShaderBank.h"
#include "DxGraphicsD3D11Texture.h"
#include "DxGraphicsDeviceImageAlpha.h"
#include "DxGraphicsFormatTables.h"

namespace GameLib {

namespace {

using namespace standin;

// Formats the stand-in header does not name.
constexpr DXGI_FORMAT kFloat3 = static_cast<DXGI_FORMAT>(6);  // three 32-bit floats
// The bone indices use this format: four bytes per element, which is why ModelLayout places the
// weights at at + 4.
constexpr DXGI_FORMAT kByte4Uint = static_cast<DXGI_FORMAT>(30);
constexpr DXGI_FORMAT kFloat4 = DXGI_FORMAT_R32G32B32A32_FLOAT;
constexpr DXGI_FORMAT kFloat2 = DXGI_FORMAT_R32G32_FLOAT;
// Describe compares an element's format with this constant to find the colours it must reorder, so
// a new colour element has to use it to follow the byte order of the feature level.
constexpr DXGI_FORMAT kColor = DXGI_FORMAT_R8G8B8A8_UNORM;
constexpr UINT kDsvTexture2D = 3;
// The largest request the common buffers take: the spare room must not
// overflow the int size.
constexpr int kLargestCommonBuffer = 0x7FFFFFFF - 16384 - 15;
constexpr UINT kDsvTexture2DMS = 4;

// One field of a vertex: shader semantic with its index, format, and byte offset. Offsets are
// written out by hand, so a field that is added or widened moves the offsets of those behind it.
struct Element {
  const char* name;
  UINT index;
  DXGI_FORMAT format;
  UINT offset;
};

// Entries past count are zero filler that Describe does not read. Nine is the size of the largest
// tables, common type 6 and the copy with eight texture coordinates.
struct VertexLayout {
  int count;
  Element elements[9];
};

// Indexed by vertex type. The same index picks the stride in kCommonVertexSize, the shader in
// standardVS and the byte code behind kBaseStandardVS, so the order here must match theirs. Types
// 0 to 2 have four-float positions, types 3 to 6 three-float ones. The stride has to cover the
// last element: type 5 ends at 40 + 8 = 48 bytes, type 6 at 80 + 8 = 88.
const VertexLayout kCommonLayouts[7] = {
    {2, {{"POSITION", 0, kFloat4, 0}, {"COLOR", 0, kColor, 16}}},
    {3, {{"POSITION", 0, kFloat4, 0}, {"COLOR", 0, kColor, 16}, {"TEXCOORD", 0, kFloat2, 20}}},
    {5,
     {{"POSITION", 0, kFloat4, 0},
      {"COLOR", 0, kColor, 16},
      {"COLOR", 1, kColor, 20},
      {"TEXCOORD", 0, kFloat2, 24},
      {"TEXCOORD", 1, kFloat2, 32}}},
    {2, {{"POSITION", 0, kFloat3, 0}, {"COLOR", 0, kColor, 12}}},
    {3, {{"POSITION", 0, kFloat3, 0}, {"COLOR", 0, kColor, 12}, {"TEXCOORD", 0, kFloat2, 16}}},
    {6,
     {{"POSITION", 0, kFloat3, 0},
      {"NORMAL", 0, kFloat3, 12},
      {"COLOR", 0, kColor, 24},
      {"COLOR", 1, kColor, 28},
      {"TEXCOORD", 0, kFloat2, 32},
      {"TEXCOORD", 1, kFloat2, 40}}},
    {9,
     {{"POSITION", 0, kFloat3, 0},
      {"POSITION", 1, kFloat4, 12},
      {"NORMAL", 0, kFloat3, 28},
      {"TANGENT", 0, kFloat3, 40},
      {"BINORMAL", 0, kFloat3, 52},
      {"COLOR", 0, kColor, 64},
      {"COLOR", 1, kColor, 68},
      {"TEXCOORD", 0, kFloat2, 72},
      {"TEXCOORD", 1, kFloat2, 80}}},
};

// Three pairs of floats, 24 bytes a vertex, matched against the byte code of kBaseSimpleCopyVS.
const VertexLayout kCopyLayout = {
    3, {{"POSITION", 0, kFloat2, 0}, {"TEXCOORD", 0, kFloat2, 8}, {"TEXCOORD", 1, kFloat2, 16}}};
// Texture coordinate n lies at 8 + 8 * n, so coordinate 7 starts at 64 and a vertex takes 72
// bytes.
const VertexLayout kCopy8Layout = {9,
                                   {{"POSITION", 0, kFloat2, 0},
                                    {"TEXCOORD", 0, kFloat2, 8},
                                    {"TEXCOORD", 1, kFloat2, 16},
                                    {"TEXCOORD", 2, kFloat2, 24},
                                    {"TEXCOORD", 3, kFloat2, 32},
                                    {"TEXCOORD", 4, kFloat2, 40},
                                    {"TEXCOORD", 5, kFloat2, 48},
                                    {"TEXCOORD", 6, kFloat2, 56},
                                    {"TEXCOORD", 7, kFloat2, 64}}};

// Turns a table into Direct3D descriptions and returns how many were written. A table that does
// not fit gives 0 with nothing written, never a cut-off list, and MakeLayout treats 0 as failure.
// The colour order is read at call time, so the feature level's flags must be in place before
// layouts are made.
int Describe(const VertexLayout& layout, D3D11_INPUT_ELEMENT_DESC* out, int max) {
  if (layout.count > max) return 0;
  // Feature levels above 9_x take the colour bytes in blue-first order.
  const bool bgr = GraphicsSystemFlags.vertexColorOrder != 0;
  for (int i = 0; i < layout.count; ++i) {
    const Element& e = layout.elements[i];
    out[i] = D3D11_INPUT_ELEMENT_DESC{e.name, e.index, e.format, 0, e.offset, 0, 0};
    // Both formats take four bytes, so the offsets after a swapped colour still hold.
    if (bgr && e.format == kColor) out[i].Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  }
  return layout.count;
}

// Direct3D checks the elements against the input signature in the vertex shader's byte code, so
// the code must be loaded before this runs. Null stands for any failure: too many elements, no
// code, or a refusal by the device. The caller owns the result.
ID3D11InputLayout* MakeLayout(const VertexLayout& layout, const ShaderCodeEntry& shader) {
  D3D11_INPUT_ELEMENT_DESC desc[16];
  const int n = Describe(layout, desc, 16);
  ID3D11InputLayout* made = nullptr;
  if (n == 0 || shader.code == nullptr ||
      FAILED(D3D11Dev_CreateInputLayout(desc, static_cast<UINT>(n), shader.code, shader.size, &made))) {
    return nullptr;
  }
  return made;
}

// Unbinds the layout first when the state cache still names it, so the cache is not left with a
// pointer to a released object. The caller's pointer is nulled, which makes a second call do
// nothing.
void ReleaseLayout(ID3D11InputLayout*& layout) {
  if (layout != nullptr) {
    if (D3D11StateCache.inputLayout == layout) Graphics_D3D11_StateCache_SetInputLayout(nullptr);
    D3D11Dev_ReleaseInputLayout(layout);
  }
  layout = nullptr;
}

// A dynamic buffer gets CPU write access, which Direct3D requires for the discard maps used here;
// a default one gets none. No initial data is given, so the contents are undefined until the first
// map. Null on failure, and the caller owns the result.
ID3D11Buffer* MakeBuffer(UINT bytes, UINT bind, bool dynamic) {
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = bytes;
  desc.Usage = dynamic ? D3D11_USAGE_DYNAMIC : D3D11_USAGE_DEFAULT;
  desc.BindFlags = bind;
  desc.CPUAccessFlags = dynamic ? D3D11_CPU_ACCESS_WRITE : 0;
  ID3D11Buffer* buffer = nullptr;
  if (FAILED(D3D11Dev_CreateBufferDirect(&desc, nullptr, &buffer))) return nullptr;
  return buffer;
}

// Unlike ReleaseLayout, this does not look at the state cache; the grow and index release
// functions unbind their buffer themselves before they come here.
void ReleaseBuffer(ID3D11Buffer*& buffer) {
  if (buffer != nullptr) D3D11Dev_ReleaseBufferDirect(buffer);
  buffer = nullptr;
}

// Opens the batch buffer for writing and tells whether it is open afterwards. A discard map hands
// out fresh memory, so vertices gathered before an unmap are gone and count has to restart at 0.
// When the map fails, mapped stays false and Batch_Reserve gives null.
bool MapBatch() {
  D3D11BatchRecord& b = D3D11Batch;
  if (b.buffer == nullptr || b.mapped) return b.mapped;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(D3D11Ctx_MapDirect(b.buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return false;
  b.mapped = true;
  b.write = static_cast<std::uint8_t*>(mapped.pData);
  return true;
}

// Direct3D does not allow a draw from a buffer that is still mapped, so this comes before each
// draw of the batch. The write pointer keeps its stale value; mapped is what tells whether it may
// be used.
void UnmapBatch() {
  D3D11BatchRecord& b = D3D11Batch;
  if (!b.mapped) return;
  D3D11Ctx_Unmap(b.buffer, 0, 0);
  b.mapped = false;
}

// Three entries per dimension, the 2-D ones first: mode 0 with kind 2 reads entry 2, a non-zero
// mode with kind 2 reads entry 1 * 3 + 2 = 5. A kind outside 0 to 2 counts as 0, which keeps the
// index inside the table.
int BatchVertexType(const D3D11BatchRecord& b) {
  const int dimension = b.mode != 0 ? 1 : 0;
  const int kind = b.vertexType2D >= 0 && b.vertexType2D <= 2 ? b.vertexType2D : 0;
  return kD3D11BatchVertexType[dimension * 3 + kind];
}

// Binds the type's input layout and its vertex shader as the batch's; the
// lit 3-D type runs the lit shader choice instead. False when that fails.
bool BindVertexType(int type) {
  D3D11BatchRecord& b = D3D11Batch;
  if (b.layouts[type] != nullptr) Graphics_D3D11_StateCache_SetInputLayout(b.layouts[type]);
  if (type == 5) return Graphics_D3D11_Shader_Normal3DDraw_Setup() == 1;
  // When the standard shader was not made, the bound one stays and the result is still true; the
  // lit type above is the one that can report failure.
  if (ID3D11VertexShader* vs = D3D11ShaderObjects.standardVS[type]) {
    Graphics_D3D11_StateCache_SetVertexShader(vs, 1);
    Graphics_D3D11_StateCache_SetGeometryShader(nullptr);
  }
  return true;
}

// Flushes unless the cache is re-issuing everything, and marks the draw
// settings changed.
void BeforeSettingChange() {
  // The gathered vertices belong to the old settings, so setters must call this before they write
  // the new value; afterwards the old batch would be drawn with the new state. Mode -1 leaves the
  // batch mode as it is.
  if (D3D11Batch.count > 0 && D3D11StateCache.forceReissue == 0) Graphics_D3D11_FlushVertices(-1, 0);
  D3D11Batch.drawSettingsChanged = 1;
  D3D11StateCache.drawStateChanged = 1;
}

}  // namespace

// ---- Buffers ------------------------------------------------------------------------------

int Graphics_D3D11_CreateCommonVertexBuffer() {
  D3D11BatchRecord& b = D3D11Batch;
  // A second call keeps the existing buffer and whatever has been gathered in it.
  if (b.buffer != nullptr) return 0;
  b.buffer = MakeBuffer(kD3D11BatchBytes, D3D11_BIND_VERTEX_BUFFER, true);
  if (b.buffer == nullptr) return -1;
  b.bufferBytes = kD3D11BatchBytes;
  for (int t = 0; t < 7; ++t) b.capacity[t] = Graphics_D3D11_BatchCapacity(t);
  // A failed map is not a failed creation: the next flush tries to map again, and until then
  // Batch_Reserve returns null.
  MapBatch();
  return 0;
}

// Makes sure the immediate buffer holds at least the given bytes. A larger request replaces the
// buffer and does not copy the old contents, so callers write their vertices after this returns 0.
// After a failure there is no buffer and the size is 0, so the next call starts from nothing.
int Graphics_D3D11_CommonBuffer_GrowVertexBuffer(int bytes) {
  D3D11BatchRecord& b = D3D11Batch;
  if (bytes <= b.immediateBytes && b.immediate != nullptr) return 0;
  if (D3D11Device.device == nullptr || bytes < 0) return -1;
  // The cache lets go of the buffer before it is released; otherwise it would still name an object
  // that no longer exists.
  if (b.immediate != nullptr && D3D11StateCache.vertexBuffer == b.immediate) {
    Graphics_D3D11_StateCache_SetVertexBuffer(nullptr, 0);
  }
  ReleaseBuffer(b.immediate);
  b.immediateBytes = 0;
  // Room to spare so that slowly growing draws do not remake it each time;
  // a size whose spare room would overflow is refused like a failed buffer.
  const int size = bytes <= kLargestCommonBuffer ? (bytes + 16384 + 15) & ~15 : bytes;
  // The spare room is 16384 bytes, then the sum is rounded up to a multiple of 16. A request of
  // 1000 bytes gives (1000 + 16399) & ~15 = 17392, so later draws up to that size reuse the
  // buffer.
  if (bytes <= kLargestCommonBuffer) b.immediate = MakeBuffer(static_cast<UINT>(size), D3D11_BIND_VERTEX_BUFFER, true);
  if (b.immediate == nullptr) {
    AddLogFormatUTF16(u"汎用描画用の頂点バッファの作成に失敗しました( サイズ %d byte )", size);
    return -1;
  }
  b.immediateBytes = size;
  return 0;
}

// The index twin of the vertex buffer's growth, with the same spare room and rounding. The old
// indices are lost when the buffer is replaced, so they must be written after this call.
int Graphics_D3D11_CommonBuffer_GrowIndexBuffer(int bytes) {
  D3D11BatchRecord& b = D3D11Batch;
  if (bytes <= b.commonIndexBytes && b.commonIndex != nullptr) return 0;
  if (D3D11Device.device == nullptr || bytes < 0) return -1;
  Graphics_D3D11_CommonBuffer_ReleaseIndexBuffer();
  const int size = bytes <= kLargestCommonBuffer ? (bytes + 16384 + 15) & ~15 : bytes;
  if (bytes <= kLargestCommonBuffer) b.commonIndex = MakeBuffer(static_cast<UINT>(size), D3D11_BIND_INDEX_BUFFER, true);
  if (b.commonIndex == nullptr) {
    AddLogFormatUTF16(u"汎用描画用のインデックスバッファの作成に失敗しました( サイズ %d byte )", size);
    return -1;
  }
  b.commonIndexBytes = size;
  return 0;
}

int Graphics_D3D11_CommonBuffer_ReleaseIndexBuffer() {
  D3D11BatchRecord& b = D3D11Batch;
  if (b.commonIndex != nullptr && D3D11StateCache.indexBuffer == b.commonIndex) {
    // The format has no effect while the buffer is null; it is there because the setter takes one.
    Graphics_D3D11_StateCache_SetIndexBuffer(nullptr, DXGI_FORMAT_R16_UINT);
  }
  ReleaseBuffer(b.commonIndex);
  b.commonIndexBytes = 0;
  return 0;
}

void Graphics_D3D11_ReleaseBatchObjects() {
  D3D11BatchRecord& b = D3D11Batch;
  // The batch buffer stays mapped between draws, so it is closed before it is released. Unmapping
  // goes through the context, hence the test.
  if (D3D11Device.context != nullptr) UnmapBatch();
  ReleaseBuffer(b.buffer);
  ReleaseBuffer(b.immediate);
  b.immediateBytes = 0;
  Graphics_D3D11_CommonBuffer_ReleaseIndexBuffer();
  Graphics_D3D11_InputLayout_Batch_Release();
  Graphics_D3D11_InputLayout_Model_Release();
  Graphics_D3D11_DepthBuffer_Release();
}

// ---- Flush and batch room ----------------------------------------------------------------------

namespace {

// Draws what has been gathered and leaves an empty, mapped batch in the given mode; a negative
// mode keeps the current one. The sequence is fixed: pick the vertex type, unmap, set states,
// commit, draw, reset count, map again. -1 means there is no context or the lit shader could not
// be set up.
int FlushNow(int mode) {
  D3D11BatchRecord& b = D3D11Batch;
  if (D3D11Device.context == nullptr) return -1;
  // The setters below flush what is pending before a change (the vertex
  // shader does when the batch's differs from the bound one); from inside
  // this flush that would empty the batch being drawn and draw nothing.
  static bool drawing = false;
  // A nested call returns before the mode and count are touched, so the outer flush still has its
  // numbers when it reaches the draw.
  if (drawing) return 0;
  // Once the program is quitting, gathered vertices are dropped undrawn.
  if (b.count > 0 && b.mapped && b.skip == 0 && GetQuitFlag() == 0) {
    drawing = true;
    // Taken before the mode changes below: the vertices were written in the layout of the old
    // mode, and the new one would give the wrong stride.
    const int type = BatchVertexType(b);
    // The lit set-up comes first so that a failure leaves the batch intact.
    if (type == 5 && !BindVertexType(type)) {
      drawing = false;
      // Still mapped, with count and mode unchanged, so the same vertices can be tried again by a
      // later flush.
      return -1;
    }
    UnmapBatch();
    Graphics_D3D11_StateCache_SetPrimitiveTopology(b.topology);
    // The types other than 5 cannot fail here, so the result needs no check.
    if (type != 5) BindVertexType(type);
    Graphics_D3D11_StateCache_SetVertexBuffer(b.buffer, static_cast<UINT>(kCommonVertexSize[type]));
    // The setters above work on the cache; the commit has to come after the last of them and
    // before the draw.
    Graphics_D3D11_StateCache_Commit();
    D3D11Ctx_Draw(static_cast<UINT>(b.count), 0);
    ++GraphicsSystemFlags.frameDrawCalls;
    drawing = false;
  } else if (b.count > 0 && b.mapped) {
    // A skipped batch is thrown away: the discard map below starts afresh.
    UnmapBatch();
  }
  // The next map discards the contents, so the count goes to zero whether the vertices were drawn
  // or dropped.
  b.count = 0;
  if (mode >= 0) b.mode = mode;
  // Does nothing when the batch was empty and is still mapped; the unused memory is simply written
  // from its start.
  MapBatch();
  return 0;
}

}  // namespace

// A loading thread has the main thread draw the batch: only it touches the
// context.
int Graphics_D3D11_FlushVertices(int mode, int fromLoader) {
  return RunDeviceCall(fromLoader, [mode] { return FlushNow(mode); });
}

// Hands out room for count vertices at the end of the batch. The caller fills it and then calls
// Batch_Advance with the number written; until then the vertices do not count and the next
// reservation returns the same place. Null means nothing may be written: the buffer is not mapped
// or the request exceeds the whole capacity.
std::uint8_t* Graphics_D3D11_Batch_Reserve(int topology, int count) {
  D3D11BatchRecord& b = D3D11Batch;
  // Model draws waiting in their own queue were asked for earlier, so they go out first to keep
  // the drawing order.
  if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
  // The 2-D half of the table is enough, because a batch in another mode is flushed to mode 0
  // below.
  const int type = kD3D11BatchVertexType[b.vertexType2D >= 0 && b.vertexType2D <= 2 ? b.vertexType2D : 0];
  const int capacity = Graphics_D3D11_BatchCapacity(type);
  // The batch is drawn first when the new vertices would reach its
  // capacity.
  if (b.mode != 0 || b.topology != topology || b.count + count >= capacity) {
    // With a capacity of 100 and 90 gathered, a request for 10 reaches the limit, so the 90 are
    // drawn and the 10 start at the front. A request for exactly 100 always flushes first and then
    // still fits.
    Graphics_D3D11_FlushVertices(0, 0);
    b.topology = topology;
  }
  if (!b.mapped || b.write == nullptr || count > capacity) return nullptr;
  return b.write + static_cast<std::size_t>(b.count) * static_cast<std::size_t>(kCommonVertexSize[type]);
}

// Takes the number on trust: it must not exceed what the last Batch_Reserve was asked for. Nothing
// is drawn until a flush.
void Graphics_D3D11_Batch_Advance(int count) { D3D11Batch.count += count; }

// Draws the caller's vertices at once through the immediate buffer instead of gathering them. The
// vertices must already lie in the layout of vertexType, since they are copied byte for byte. No
// vertices is a success without a draw.
int Graphics_D3D11_DrawFromCommonBuffer(int vertexType, int topology, const void* vertices, int count, int setShader) {
  D3D11BatchRecord& b = D3D11Batch;
  if (D3D11Device.context == nullptr || vertexType < 0 || vertexType > 6) return -1;
  if (count <= 0) return 0;
  // At a stride of 88 bytes, for example, the largest count that passes is 24403223.
  if (count > 0x7FFFFFFF / kCommonVertexSize[vertexType]) return -1;  // the byte size would overflow
  const int bytes = count * kCommonVertexSize[vertexType];
  if (Graphics_D3D11_CommonBuffer_GrowVertexBuffer(bytes) != 0) return -1;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Discarding gives new memory when the GPU is still reading the previous draw's vertices, so
  // neither a wait nor an overwrite occurs.
  if (FAILED(D3D11Ctx_MapDirect(b.immediate, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return -1;
  std::memcpy(mapped.pData, vertices, static_cast<std::size_t>(bytes));
  D3D11Ctx_Unmap(b.immediate, 0, 0);
  Graphics_D3D11_StateCache_SetPrimitiveTopology(topology);
  // With setShader 0 the caller's own shaders stay bound and just the input layout for the vertex
  // type is set.
  if (setShader != 0) {
    if (!BindVertexType(vertexType)) return -1;
  } else if (b.layouts[vertexType] != nullptr) {
    Graphics_D3D11_StateCache_SetInputLayout(b.layouts[vertexType]);
  }
  Graphics_D3D11_StateCache_SetVertexBuffer(b.immediate, static_cast<UINT>(kCommonVertexSize[vertexType]));
  Graphics_D3D11_StateCache_Commit();
  D3D11Ctx_Draw(static_cast<UINT>(count), 0);
  ++GraphicsSystemFlags.frameDrawCalls;
  return 0;
}

// ---- Batch settings --------------------------------------------------------------------------

int Graphics_D3D11_Batch_SetTexture(void* texture, ID3D11ShaderResourceView* view) {
  D3D11BatchRecord& b = D3D11Batch;
  // Compared before anything else, so that a run of draws with one texture stays in one batch.
  if (b.texture == texture && b.textureView == view) return 0;
  BeforeSettingChange();
  // Read before the fields are overwritten. Going from one texture to another sets textureChanged
  // alone, while going from none to one also sets blendSetupPending, because the vertex type and
  // the pixel shader then change too.
  const bool hadTexture = b.texture != nullptr || b.textureView != nullptr;
  b.texture = texture;
  b.textureView = view;
  b.textureChanged = 1;
  if (hadTexture != (texture != nullptr || view != nullptr)) b.blendSetupPending = 1;
  return 0;
}

// The second texture of a blend. Its size is part of the comparison, so the same texture with
// another width or height still counts as a change. As with the first texture, gaining or losing
// it asks for a new blend set-up.
int Graphics_D3D11_Batch_SetBlendTexture(void* texture, ID3D11ShaderResourceView* view, int width, int height) {
  D3D11BatchRecord& b = D3D11Batch;
  if (b.blendTexture == texture && b.blendTextureView == view && b.blendTextureWidth == width &&
      b.blendTextureHeight == height) {
    return 0;
  }
  BeforeSettingChange();
  const bool hadTexture = b.blendTexture != nullptr || b.blendTextureView != nullptr;
  b.blendTexture = texture;
  b.blendTextureView = view;
  b.blendTextureWidth = width;
  b.blendTextureHeight = height;
  b.textureChanged = 1;
  if (hadTexture != (texture != nullptr || view != nullptr)) b.blendSetupPending = 1;
  return 0;
}

// Kind 0 reads one number from params, the ratio; kind 1 reads two, the border position and range;
// other kinds read none. Values that are not read keep their earlier setting, and null params
// changes the kind alone.
int Graphics_D3D11_Batch_SetBlendGraphMode(int kind, const int* params) {
  D3D11BatchRecord& b = D3D11Batch;
  int ratio = b.blendRatio, param = b.borderParam, range = b.borderRange;
  if (kind == 0 && params != nullptr) ratio = params[0];
  if (kind == 1 && params != nullptr) {
    param = params[0];
    range = params[1];
  }
  if (kind == b.blendGraphKind && ratio == b.blendRatio && param == b.borderParam && range == b.borderRange) return 0;
  BeforeSettingChange();
  b.blendGraphKind = kind;
  b.blendRatio = ratio;
  b.borderParam = param;
  b.borderRange = range;
  b.blendSetupPending = 1;
  return 0;
}

int Graphics_D3D11_SetBlendGraphParam(int kind, const int* params) {
  // Older entry: without a parameter block the number is the cross-fade's
  // ratio; with one it is the front end's blend kind (0 cross-fade, 1
  // border fade, 2 none) that the block belongs to.
  if (params == nullptr) {
    // A call with kind 128 and no block therefore means cross-fade at ratio 128.
    const int p[1] = {kind};
    return Graphics_D3D11_Batch_SetBlendGraphMode(0, p);
  }
  return Graphics_D3D11_Batch_SetBlendGraphMode(kind, params);
}

// The seven user values are compared and stored as a block, and a null pointer stands for seven
// zeros. They are handed to the cache's SetBlend by ApplyBlendSetup, not here.
int Graphics_D3D11_Batch_SetBlendMode(int mode, const int* user7, int useImageAlphaTest, int useImageAlphaBlend) {
  D3D11BatchRecord& b = D3D11Batch;
  int user[7]{};
  if (user7 != nullptr) std::memcpy(user, user7, sizeof(user));
  if (mode == b.blendMode && std::memcmp(user, b.userBlend, sizeof(user)) == 0 &&
      useImageAlphaTest == b.useImageAlphaTest && useImageAlphaBlend == b.useImageAlphaBlend) {
    return 0;
  }
  BeforeSettingChange();
  b.blendMode = mode;
  std::memcpy(b.userBlend, user, sizeof(user));
  b.useImageAlphaTest = useImageAlphaTest;
  b.useImageAlphaBlend = useImageAlphaBlend;
  b.blendSetupPending = 1;
  return 0;
}

// A negative mode means that no explicit test is set, which leaves ChooseBlendSetup free to pick
// one from the image alpha or the blend row.
int Graphics_D3D11_Batch_SetAlphaTest(int mode, int ref) {
  D3D11BatchRecord& b = D3D11Batch;
  if (mode == b.alphaTestMode && ref == b.alphaTestRef) return 0;
  BeforeSettingChange();
  b.alphaTestMode = mode;
  b.alphaTestRef = ref;
  b.blendSetupPending = 1;
  return 0;
}

namespace {
// Any non-zero value is stored as 1, so switching from 1 to 2 is no change and causes no flush.
// The field is a reference into the batch record, and it is written after the flush.
int SetSwitch(std::int32_t& field, int on) {
  const int value = on != 0 ? 1 : 0;
  if (field == value) return 0;
  BeforeSettingChange();
  field = value;
  D3D11Batch.blendSetupPending = 1;
  return 0;
}

// A shader switch also goes to the constants the pixel shaders read.
int SetShaderSwitch(std::int32_t& field, int on) {
  // This comes first because it may flush: the gathered vertices must be drawn before the
  // constants below take the new values. The constants are handed over even when the switch did
  // not change.
  SetSwitch(field, on);
  const D3D11BatchRecord& b = D3D11Batch;
  Graphics_D3D11_StateCache_SetPSSwitches(b.psSwitchM, b.psSwitchN, b.psSwitchI);
  return 0;
}
}  // namespace

int Graphics_D3D11_Batch_SetKeepDestAlpha(int on) { return SetSwitch(D3D11Batch.keepDestAlpha, on); }
int Graphics_D3D11_Batch_SetPSFlagC(int on) { return SetShaderSwitch(D3D11Batch.psSwitchM, on); }
int Graphics_D3D11_Batch_SetPSFlagD(int on) { return SetShaderSwitch(D3D11Batch.psSwitchN, on); }
int Graphics_D3D11_Batch_SetPSIntFlag(int on) { return SetShaderSwitch(D3D11Batch.psSwitchI, on); }

// ---- Blend set-up ----------------------------------------------------------------------------

ID3D11ShaderResourceView* Graphics_D3D11_DrawShadowMapView(int slot) {
  // Null for a slot out of range, a slot without a handle, or a shadow map without device objects;
  // callers read null as a slot that is not in use.
  if (slot < 0 || slot > 2) return nullptr;
  const int handle = GraphicsDrawState.shadowMapSlots[slot];
  const ShadowMapHandleData* shadowMap = handle > 0 ? GetShadowMapHandleData(handle, 1) : nullptr;
  const D3D11ShadowMapObjects* objects = Graphics_D3D11_ShadowMapObjectsOf(shadowMap);
  return objects != nullptr ? objects->view : nullptr;
}

namespace {

// Samplers 8-10 of the shadow maps in use filter linearly and clamp.
void ClampShadowMapSamplers() {
  constexpr int kClamp = 3, kLinear = 21;
  for (int i = 0; i < 3; ++i) {
    // Samplers of unused slots are left alone, so ordinary textures there keep their own filter
    // and addressing.
    if (Graphics_D3D11_DrawShadowMapView(i) == nullptr) continue;
    Graphics_D3D11_StateCache_SetTextureAddressUVW(kClamp, kClamp, kClamp, 8 + i);
    Graphics_D3D11_StateCache_SetSamplerFilter(kLinear, 8 + i);
  }
}

}  // namespace

// Works from its input and the constant tables alone and touches no device state, so a combination
// can be checked without a device. It settles the blend row first, then texture kind with alpha
// test and factor, then the shader variant, because each step reads the results of the one before.
D3D11BlendSetupChoice Graphics_D3D11_ChooseBlendSetup(const D3D11BlendSetupInput& in) {
  D3D11BlendSetupChoice c;
  const bool imageAlpha = in.useImageAlphaBlend == 1 || in.useImageAlphaTest == 1;
  const bool explicitTest = in.alphaTestMode >= 0;

  // Row: the mode's own row; subtraction takes the reverse-subtract row;
  // mode 0 turns to alpha blending when the image's alpha asks for it.
  // Mode -1 draws with the cache's own description (row -1), which takes
  // the plain shader and discards nothing by itself.
  int row = in.blendMode >= 0 && in.blendMode < kD3D11BlendRows ? in.blendMode : 0;
  if (in.blendMode == -1) row = -1;
  // Only the caller's mode 3 gets here as row 3, so this swap cannot catch a row chosen further
  // down.
  if (row == 3) row = 16;
  // Example: mode 0 with a texture, no blend texture and image alpha blending on gives row 1;
  // without image alpha it stays 0, or 14 when the switch is set. A mode beyond the table has
  // already become 0 and is treated the same way.
  if (row == 0) {
    row = in.noBlendRowSwitch != 0 ? 14 : 0;
    if (in.hasTexture != 0) {
      if (in.hasBlendTexture != 0) {
        // A border fade needs blending even when the image has no alpha; a cross-fade without
        // image alpha keeps the unblended row.
        if (in.blendGraphKind == 1 || imageAlpha) row = 1;
      } else if (in.useImageAlphaBlend == 1) {
        row = 1;
      }
    }
  }
  const bool userSlot = row == -1;
  // For the user slot, row 0 merely gives the reference something valid to point at; the two lines
  // below do not read it in that case.
  const D3D11BlendRow& r = kD3D11BlendTable[userSlot ? 0 : row];
  const bool rowEnable = userSlot ? in.userSlotBlendEnable != 0 : r.target.BlendEnable != 0;
  const bool rowDiscards = !userSlot && r.discardTransparent != 0;

  auto setTest = [&c](int mode, int ref) {
    c.alphaTestOn = 1;
    c.alphaTestMode = mode;
    c.alphaTestRef = ref;
  };
  // Tells whether the caller's own test was applied, so that the branches below add a default test
  // just when there is none.
  auto setExplicit = [&]() {
    if (!explicitTest) return false;
    setTest(in.alphaTestMode, in.alphaTestRef);
    return true;
  };

  // Without a texture there is no image alpha to test, so the explicit test is the sole one.
  if (in.hasTexture == 0) {
    c.textureKind = 0;
    setExplicit();
  } else if (in.hasBlendTexture == 0) {
    c.textureKind = 1;
    if (setExplicit()) {
    } else if (in.useImageAlphaTest == 1) {
      // The image's own alpha test goes before the row's discard, so when both apply the reference
      // is 16 and not 0.
      setTest(5, 16);
    } else if (rowEnable && rowDiscards) {
      setTest(5, 0);
    }
  } else {
    c.textureKind = 2;
    if (in.blendGraphKind == 0) {
      if (!setExplicit() && (imageAlpha || rowEnable)) setTest(5, 0);
      c.hasFactor = 1;
      c.factor[0] = c.factor[1] = c.factor[2] = 1.0f;
      // A ratio of 51 gives 51 / 255 = 0.2, and 255 gives 1.
      c.factor[3] = static_cast<float>(in.blendRatio) / 255.0f;
    } else if (in.blendGraphKind == 1) {
      const int p = in.borderParam, range = in.borderRange;
      // At 255 the batch is marked to be skipped; FlushNow then throws its vertices away instead
      // of drawing them.
      c.skip = p == 255 ? 1 : 0;
      c.hasFactor = 1;
      if (range <= 1) {
        // The step is an alpha test of its own, in place of any set.
        setTest(7, p == 0 && imageAlpha ? 1 : p);
        // The hard step replaces the chosen row, the user slot included. A position of 100 tests
        // against 100; position 0 with image alpha tests against 1 instead of 0.
        row = 0;
        c.factor[2] = 1.0f;
      } else {
        // The result is not needed: a soft border has no default test to fall back on.
        setExplicit();
        const BlendBorderFade fade = Graphics_BlendBorderFade(p, range);
        c.factor[2] = static_cast<float>(fade.scale);
        // The sign carries the direction: a numerator of 51 becomes 0.2, or -0.2 when the fade
        // subtracts.
        c.factor[3] = static_cast<float>(fade.subtract ? -fade.numerator : fade.numerator) / 255.0f;
      }
    } else {
      if (!setExplicit() && rowEnable) setTest(5, 0);
    }
  }

  c.row = row;
  // Taken from the final row, after the hard border may have reset it to 0.
  c.kind = Graphics_D3D11_Shader_KindOfBlendRow(row);
  c.m = in.psSwitchM != 0 ? 1 : 0;
  // Image alpha in use rules this variant out. Otherwise it is chosen when depth is off or a blend
  // texture is present, so a plain textured draw with depth on does not get it.
  c.d = !imageAlpha && (in.depthEnable == 0 || in.hasBlendTexture != 0) ? 1 : 0;
  // Tests in mode 5 do not need the variant; any other mode does.
  c.a = c.alphaTestOn != 0 && c.alphaTestMode != 5 ? 1 : 0;
  if (c.textureKind == 2 && in.blendGraphKind == 1 && in.borderRange <= 1) c.a = 1;
  return c;
}

// Turns the batch settings into cache state: it collects the input, asks ChooseBlendSetup, then
// sets textures, alpha test, factor, blend and pixel shader. PrepareDraw calls it after its
// setters, since those are what mark the set-up as pending.
int Graphics_D3D11_Batch_ApplyBlendSetup() {
  D3D11BatchRecord& b = D3D11Batch;
  if (D3D11Device.context == nullptr) return -1;
  b.textureChanged = 0;
  b.blendSetupPending = 0;
  D3D11StateCache.drawStateChanged = 1;

  D3D11BlendSetupInput in;
  in.hasTexture = b.texture != nullptr || b.textureView != nullptr ? 1 : 0;
  // A blend texture without a first texture is ignored, so the draw counts as untextured.
  in.hasBlendTexture = in.hasTexture != 0 && (b.blendTexture != nullptr || b.blendTextureView != nullptr) ? 1 : 0;
  in.blendMode = b.blendMode;
  in.userSlotBlendEnable = D3D11StateCache.userBlendDesc.RenderTarget[0].BlendEnable != 0 ? 1 : 0;
  in.noBlendRowSwitch = GraphicsDrawState.noBlendRow;
  in.useImageAlphaBlend = b.useImageAlphaBlend;
  in.useImageAlphaTest = b.useImageAlphaTest;
  in.alphaTestMode = b.alphaTestMode;
  in.alphaTestRef = b.alphaTestRef;
  in.depthEnable = D3D11StateCache.depthStencilDesc.DepthEnable != 0 ? 1 : 0;
  in.psSwitchM = b.psSwitchM;
  in.blendGraphKind = b.blendGraphKind;
  in.blendRatio = b.blendRatio;
  in.borderParam = b.borderParam;
  in.borderRange = b.borderRange;
  const D3D11BlendSetupChoice c = Graphics_D3D11_ChooseBlendSetup(in);

  // A change of texture kind changes the vertex type: what is gathered is
  // drawn first.
  if (c.textureKind != b.vertexType2D && b.count > 0) Graphics_D3D11_FlushVertices(-1, 0);
  // Written after the flush above, because FlushNow derives the stride of the gathered vertices
  // from this field.
  b.vertexType2D = c.textureKind;
  b.skip = c.skip;
  b.psFlagD = c.d;
  b.alphaTestVariant = c.a;
  // Usually the batch is already mapped and this does nothing; it gives a batch whose last map
  // failed another try.
  MapBatch();

  // Slot 0 is the texture, slot 1 the blend texture, 8 to 10 the shadow maps. Slots left null in
  // between are sent as null.
  ID3D11ShaderResourceView* views[11] = {};
  if (c.textureKind >= 1) views[0] = b.textureView;
  if (c.textureKind == 2) views[1] = b.blendTextureView;
  int viewCount = c.textureKind;
  // The shadow maps the draw reads sit at slots 8-10, sampled linearly with
  // clamped addressing.
  for (int i = 0; i < 3; ++i) {
    ID3D11ShaderResourceView* view = Graphics_D3D11_DrawShadowMapView(i);
    if (view == nullptr) continue;
    views[8 + i] = view;
    // The count must reach the highest slot in use: a shadow map in slot 1 alone sits at view 9,
    // so ten views are sent.
    viewCount = 9 + i;
  }
  ClampShadowMapSamplers();
  if (viewCount > 0) Graphics_D3D11_StateCache_SetPSTextures(0, viewCount, views);

  if (c.alphaTestOn != 0) {
    Graphics_D3D11_StateCache_SetAlphaTestRef(c.alphaTestRef);
    Graphics_D3D11_StateCache_SetAlphaTestMode(c.alphaTestMode);
  } else {
    // With no test chosen, the reference is set to -1 rather than left over from an earlier draw.
    Graphics_D3D11_StateCache_SetAlphaTestRef(-1);
    Graphics_D3D11_StateCache_SetAlphaTestMode(5);
  }
  if (c.hasFactor != 0) Graphics_D3D11_StateCache_SetBlendFactorColor(c.factor);
  const int* u = b.userBlend;
  Graphics_D3D11_StateCache_SetBlend(c.row, u[0], u[1], u[2], u[3], u[4], u[5], u[6], b.keepDestAlpha);

  ID3D11PixelShader* ps =
      Graphics_D3D11_Shader_Get2DPixelShader(c.textureKind, b.blendGraphKind, c.kind, c.m, c.d, c.a);
  // Without a shader for the combination, the one already bound stays.
  if (ps != nullptr) Graphics_D3D11_StateCache_SetPixelShader(ps, 1);
  return 0;
}

// ---- Draw preparation ---------------------------------------------------------------------------

bool Graphics_D3D11_NeedsPrepare(std::uint32_t flags) {
  // Tells whether PrepareDraw has work for these flags. The flags are compared as well, because
  // two draws with unchanged settings may still ask for different lighting, depth or texturing.
  return D3D11StateCache.forceReissue != 0 || D3D11StateCache.drawStateChanged != 0 ||
         D3D11Batch.drawSettingsChanged != 0 || GraphicsDrawState.dirty != 0 ||
         GraphicsDrawState.texTransformApplied == 0 || D3D11Batch.lastDrawFlags != flags;
}

// Brings the state cache in line with the front end's draw state for one kind of draw. The flags
// select which parts of the draw state count. Values that already match are mostly skipped, so
// that an unchanged draw does not break up the batch.
int Graphics_D3D11_PrepareDraw(std::uint32_t flags) {
  D3D11BatchRecord& b = D3D11Batch;
  D3D11StateCacheRecord& cache = D3D11StateCache;
  GraphicsDrawStateRecord& ds = GraphicsDrawState;
  if (D3D11Device.context == nullptr) return -1;
  cache.drawStateChanged = 0;
  b.drawSettingsChanged = 0;
  ds.dirty = 0;

  // Lighting only for the draws that ask for it, unless switched off; lights
  // changed since the last draw are handed over first.
  const int lighting = (flags & 0x200u) != 0 && LightState.lightingOff == 0 ? 1 : 0;
  // Done before lighting is switched on for this draw, so it does not run with outdated lights.
  if (lighting != 0 && LightState.lightsChanged != 0) Graphics_ApplyLightHandles();
  if (cache.lightingEnabled != lighting) Graphics_D3D11_StateCache_SetLighting(lighting);
  if (ds.materialChanged != 0) {
    // Cleared as the material is handed over; it goes out again when the front end marks a new
    // change.
    ds.materialChanged = 0;
    D3D11MaterialParam material{};
    std::memcpy(material.diffuse, ds.materialDiffuse, sizeof(material.diffuse));
    std::memcpy(material.ambient, ds.materialAmbient, sizeof(material.ambient));
    std::memcpy(material.specular, ds.materialSpecular, sizeof(material.specular));
    std::memcpy(material.emissive, ds.materialEmissive, sizeof(material.emissive));
    material.power = ds.materialPower;
    Graphics_D3D11_StateCache_SetMaterialParam(material);
  }
  // The senses are opposite: a material switch of 0 means that the colour comes from the vertex.
  const int vertexDiffuse = ds.materialDiffuseSwitch == 0 ? 1 : 0;
  const int vertexSpecular = ds.materialSpecularSwitch == 0 ? 1 : 0;
  if (cache.useVertexDiffuse != vertexDiffuse) Graphics_D3D11_StateCache_SetVSFlagA(vertexDiffuse);
  if (cache.useVertexSpecular != vertexSpecular) Graphics_D3D11_StateCache_SetVSFlagB(vertexSpecular);
  const int specular = (flags & 0x400u) != 0 && ds.specularOff == 0 ? 1 : 0;
  if (cache.specularEnabled != specular) Graphics_D3D11_StateCache_SetSpecular(specular);

  // Depth from the 2-D or the 3-D set.
  const DepthSettings& depth = (flags & 0x800u) != 0 ? ds.depth : ds.depth3D;
  // Without the test, writing is turned off too, whatever the draw state says about it. Function
  // and bias then stay as they were and are set again when the test returns.
  if (depth.test != 0) {
    Graphics_D3D11_StateCache_SetDepthEnable(1);
    Graphics_D3D11_StateCache_SetDepthWrite(depth.write != 0 ? 1 : 0);
    // A function of 0 means none is set, so the cache keeps its last one.
    if (depth.function != 0) Graphics_D3D11_StateCache_SetDepthFunc(depth.function);
    Graphics_D3D11_StateCache_SetDepthBias(depth.bias);
  } else {
    Graphics_D3D11_StateCache_SetDepthEnable(0);
    Graphics_D3D11_StateCache_SetDepthWrite(0);
  }

  if (static_cast<int>(cache.rasterizerDesc.FillMode) != ds.fillMode)
    Graphics_D3D11_StateCache_SetFillMode(ds.fillMode);

  const int fog = (flags & 0x80u) != 0 ? (ds.fogEnable != 0 ? 1 : 0) : 0;
  if (cache.fogEnable != fog) Graphics_D3D11_StateCache_SetFogEnable(fog);

  // Draws with this flag skip the batch's texture, blend and alpha test settings and the blend
  // set-up, leaving them as the last draw set them.
  if ((flags & 0x100u) == 0) {
    const DeviceImageAlpha image = Graphics_DeviceImageAlpha(flags, ds);
    const int imageBlend = image.blend, imageTest = image.test;
    Graphics_D3D11_Batch_SetPSFlagC(ds.shaderVariant);
    Graphics_D3D11_Batch_SetKeepDestAlpha(ds.keepDestAlpha);
    Graphics_D3D11_Batch_SetBlendMode(ds.blendMode, ds.userBlend, imageTest, imageBlend);
    // The draw state's mode 0 means no explicit alpha test.
    const int testMode = ds.alphaTestMode > 0 ? ds.alphaTestMode : -1;
    // With no test the reference is passed as 0, so a change to a reference that is not used does
    // not cause a flush.
    Graphics_D3D11_Batch_SetAlphaTest(testMode, testMode > 0 ? ds.alphaTestRef : 0);
    // A draw that does not ask for a texture drops the one left by the draw before; otherwise
    // ChooseBlendSetup would still see a texture and pick the textured vertex type.
    if ((flags & 0x8000u) == 0 && (b.texture != nullptr || b.textureView != nullptr)) {
      Graphics_D3D11_Batch_SetTexture(nullptr, nullptr);
    }
    // The last condition covers a pixel shader bound from outside the batch: the settings may be
    // unchanged, but the batch's shader has to be bound again. It is left out while the standard
    // shaders do not exist.
    if (b.blendSetupPending != 0 || b.textureChanged != 0 ||
        (D3D11StateCache.pixelShaderFromBatch == 0 && D3D11ShaderObjects.untexturedPS[0] != nullptr)) {
      Graphics_D3D11_Batch_ApplyBlendSetup();
    }
  }

  if (ds.samplingMode != cache.drawMode) Graphics_D3D11_StateCache_SetDrawMode(ds.samplingMode);
  // The cache keeps the anisotropy it gave every sampler (1-16).
  const int anisotropy = ds.maxAnisotropy < 1 ? 1 : ds.maxAnisotropy > 16 ? 16 : ds.maxAnisotropy;
  if (cache.maxAnisotropyAll != anisotropy) Graphics_D3D11_StateCache_SetAnisotropy(anisotropy, -1);
  // The draw mode covers every sampler; the shadow maps' keep their own.
  ClampShadowMapSamplers();

  // Draws without this flag are not culled by the draw state's mode; they pass 0.
  Graphics_D3D11_StateCache_SetCull((flags & 0x4000u) != 0 ? ds.cullMode : 0);

  // A texture transform the front end changed goes to the device once.
  if (ds.texTransformApplied == 0) {
    Graphics_D3D11_StateCache_SetTexCoordTransform(ds.texTransformOn, ds.texTransform);
    ds.texTransformApplied = 1;
  }

  // Addressing: the draw state's per sampler, or clamp everywhere.
  constexpr int kClamp = 3;
  for (int s = 0; s < kD3D11Samplers; ++s) {
    // An addressing value of 0 means not set and falls back to clamp, as does a draw without the
    // flag.
    const int u = (flags & 0x1000u) != 0 && ds.addressU[s] != 0 ? ds.addressU[s] : kClamp;
    const int v = (flags & 0x1000u) != 0 && ds.addressV[s] != 0 ? ds.addressV[s] : kClamp;
    const D3D11_SAMPLER_DESC& d = cache.samplerDesc[s];
    if (static_cast<int>(d.AddressU) != u || static_cast<int>(d.AddressV) != v) {
      // The third axis follows when both others agree; with u 1 and v 3 it keeps its present
      // value.
      Graphics_D3D11_StateCache_SetTextureAddressUVW(u, v, u == v ? u : static_cast<int>(d.AddressW), s);
    }
  }
  // Cleared a second time because the setters above raise these marks themselves. Left set, they
  // would make NeedsPrepare ask for a full preparation on the next draw.
  cache.drawStateChanged = 0;
  b.drawSettingsChanged = 0;
  b.lastDrawFlags = flags;
  return 0;
}

// ---- Input layouts ------------------------------------------------------------------------------

int Graphics_D3D11_CommonVertexElements(int vertexType, D3D11_INPUT_ELEMENT_DESC* out, int max) {
  // Zero elements is the answer for a bad type, a null target or a target that is too small.
  if (vertexType < 0 || vertexType > 6 || out == nullptr) return 0;
  return Describe(kCommonLayouts[vertexType], out, max);
}

// Makes the common and copy layouts as a whole: the first failure releases those already made and
// returns -1, so callers never face a partial set. The shader code bank must be filled beforehand.
int Graphics_D3D11_InputLayout_Batch_Create() {
  D3D11BatchRecord& b = D3D11Batch;
  // Lets the function run again after a restart without losing track of the earlier layouts.
  Graphics_D3D11_InputLayout_Batch_Release();
  AddLogTextUTF16(u"各種 ID3D11InputLayout の作成.... ");
  for (int t = 0; t < 7; ++t) {
    b.layouts[t] = MakeLayout(kCommonLayouts[t], ShaderCodeBank.base[kBaseStandardVS + t]);
    if (b.layouts[t] == nullptr) {
      AddLogTextUTF16(u"標準描画用の ID3D11InputLayout の作成に失敗\n");
      Graphics_D3D11_InputLayout_Batch_Release();
      return -1;
    }
  }
  b.copyLayout = MakeLayout(kCopyLayout, ShaderCodeBank.base[kBaseSimpleCopyVS]);
  if (b.copyLayout == nullptr) {
    AddLogTextUTF16(u"単純転送用の ID3D11InputLayout の作成に失敗\n");
    Graphics_D3D11_InputLayout_Batch_Release();
    return -1;
  }
  b.copy8Layout = MakeLayout(kCopy8Layout, ShaderCodeBank.base[kBaseSimpleCopy8VS]);
  if (b.copy8Layout == nullptr) {
    AddLogTextUTF16(u"テクスチャ座標8個の単純転送用の ID3D11InputLayout の作成に失敗\n");
    Graphics_D3D11_InputLayout_Batch_Release();
    return -1;
  }
  AddLogTextUTF16(u"成功\n");
  return 0;
}

void Graphics_D3D11_InputLayout_Batch_Release() {
  D3D11BatchRecord& b = D3D11Batch;
  for (ID3D11InputLayout*& layout : b.layouts) ReleaseLayout(layout);
  ReleaseLayout(b.copyLayout);
  ReleaseLayout(b.copy8Layout);
}

// ---- Model input layouts -------------------------------------------------------------------------

namespace {

// Indexed by bump (0 or 1) and number of bone sets (0 to 2). An entry is made on its first request
// and stays until the release, which nulls it.
ID3D11InputLayout* ModelLayouts[2][3] = {};

// Up to twelve elements: the six plain ones, tangent and binormal, and two
// sets of bone indices and weights.
struct ModelVertexLayout {
  // Ranges from 6 to 12: the six plain elements, two more for bump mapping and two for each bone
  // set.
  int count;
  Element elements[12];
};

// Builds the table for one kind of model vertex. Texture coordinates have four floats here, not
// two as in the common types. A plain vertex takes 64 bytes, and tangent and binormal bring it to
// 88.
ModelVertexLayout ModelLayout(int bump, int skinning) {
  ModelVertexLayout layout{6,
                      {{"POSITION", 0, kFloat3, 0},
                       {"NORMAL", 0, kFloat3, 12},
                       {"COLOR", 0, kColor, 24},
                       {"COLOR", 1, kColor, 28},
                       {"TEXCOORD", 0, kFloat4, 32},
                       {"TEXCOORD", 1, kFloat4, 48}}};
  UINT at = 64;
  if (bump != 0) {
    layout.elements[layout.count++] = {"TANGENT", 0, kFloat3, 64};
    layout.elements[layout.count++] = {"BINORMAL", 0, kFloat3, 76};
    at = 88;
  }
  for (int set = 0; set < skinning; ++set) {
    layout.elements[layout.count++] = {"BLENDINDICES", static_cast<UINT>(set), kByte4Uint, at};
    layout.elements[layout.count++] = {"BLENDWEIGHT", static_cast<UINT>(set), kFloat4, at + 4};
    // Four index bytes and four float weights make 20 bytes a set. With bump mapping the second
    // set has its indices at 108 and its weights at 112, and the vertex ends at 128.
    at += 20;
  }
  return layout;
}

}  // namespace

int Graphics_D3D11_ModelVertexElements(int bump, int skinning, D3D11_INPUT_ELEMENT_DESC* out, int max) {
  if (bump < 0 || bump > 1 || skinning < 0 || skinning > 2 || out == nullptr) return 0;
  const ModelVertexLayout layout = ModelLayout(bump, skinning);
  if (layout.count > max) return 0;
  // The model vertex writer stores colours as R, G, B, A bytes at every
  // feature level, so the colour format is never swapped here.
  for (int i = 0; i < layout.count; ++i) {
    const Element& e = layout.elements[i];
    out[i] = D3D11_INPUT_ELEMENT_DESC{e.name, e.index, e.format, 0, e.offset, 0, 0};
  }
  return layout.count;
}

// Looks up and does not create: null until InputLayout_Model_Create has succeeded for the pair,
// and null for a pair out of range.
ID3D11InputLayout* Graphics_D3D11_InputLayout_Model(int bump, int skinning) {
  if (bump < 0 || bump > 1 || skinning < 0 || skinning > 2) return nullptr;
  return ModelLayouts[bump][skinning];
}

int Graphics_D3D11_InputLayout_Model_Create(int bump, int skinning) {
  if (bump < 0 || bump > 1 || skinning < 0 || skinning > 2) return -1;
  if (ModelLayouts[bump][skinning] != nullptr) return 0;
  const int position = MV1_D3D11_LayoutShaderPosition(bump, skinning);
  // The shader code is loaded first, since the layout below is checked against its byte code. The
  // vertex shader of the same position is created along the way and kept in modelVS.
  if (ShaderCodeBank_SetupModel() == 0 ||
      Graphics_D3D11_CreateVertexShaders(&ShaderCodeBank.model[position], &D3D11ShaderObjects.modelVS[position], 1) <
          0) {
    AddLogTextUTF16(u"Graphics_D3D11_InputLayout_Model_Create で頂点シェーダーの作成に失敗しました\n");
    return -1;
  }
  D3D11_INPUT_ELEMENT_DESC desc[16];
  const int n = Graphics_D3D11_ModelVertexElements(bump, skinning, desc, 16);
  const ShaderCodeEntry& shader = ShaderCodeBank.model[position];
  ID3D11InputLayout* made = nullptr;
  if (n == 0 || FAILED(D3D11Dev_CreateInputLayout(desc, static_cast<UINT>(n), shader.code, shader.size, &made)))
    return -1;
  // Stored after success alone, so a failed attempt leaves the entry null and a later call tries
  // again.
  ModelLayouts[bump][skinning] = made;
  return 0;
}

// Releases the layouts alone; the vertex shaders that InputLayout_Model_Create put into modelVS
// are not touched here.
void Graphics_D3D11_InputLayout_Model_Release() {
  for (auto& row : ModelLayouts)
    for (ID3D11InputLayout*& layout : row) ReleaseLayout(layout);
}

// ---- Handle re-creation -------------------------------------------------------------------------

int Graphics_D3D11_RecreateHandleObjects() {
  // Rebuilds the device side of the handles from data kept in CPU memory. Beyond a missing device
  // nothing is reported through the result: a buffer that fails is logged and the walk goes on.
  if (!Graphics_D3D11_HasDevice()) return -1;
  // Each table is walked under its type's lock: the restore has let the
  // queued loads finish, and a loader thread that makes or deletes a
  // handle now waits until the walk is over.
  Handle_ForEachLocked(HandleType_Graph, [](int handle) {
    auto* graph = reinterpret_cast<GraphHandleData*>(Handle_GetData(handle));
    // Graphs sharing an image find its textures made by the first.
    if (graph != nullptr && graph->image != nullptr) Graphics_D3D11_OrigTexture_Create(graph->image, 0);
  });
  Handle_ForEachLocked(HandleType_ShadowMap, [](int handle) {
    if (auto* shadowMap = GetShadowMapHandleData(handle, 1)) Graphics_D3D11_CreateShadowMap(shadowMap, 0);
  });
  // The buffers are made from their CPU copies; one that cannot be made is
  // left without a device buffer.
  Handle_ForEachLocked(HandleType_VertexBuffer, [](int handle) {
    auto* buffer = reinterpret_cast<BufferHandleData*>(Handle_GetData(handle));
    if (buffer != nullptr && Graphics_D3D11_Buffer_Create(buffer, 0) != 0) {
      AddLogTextUTF16(u"頂点バッファハンドル用の頂点バッファの作成に失敗しました\n");
    }
  });
  Handle_ForEachLocked(HandleType_IndexBuffer, [](int handle) {
    auto* buffer = reinterpret_cast<BufferHandleData*>(Handle_GetData(handle));
    if (buffer != nullptr && Graphics_D3D11_Buffer_Create(buffer, 1) != 0) {
      AddLogTextUTF16(u"インデックスバッファハンドル用のインデックスバッファの作成に失敗しました\n");
    }
  });
  Handle_ForEachLocked(HandleType_Shader, [](int handle) {
    ShaderHandleData* shader = GetShaderHandleData(handle, 1);
    // A shader without a kept copy of its code cannot be rebuilt, and one that still has its
    // object is not made twice.
    if (shader == nullptr || shader->code == nullptr || Graphics_D3D11_ShaderObject(shader) != nullptr) return;
    Graphics_D3D11_CreateShader(handle, shader->kind, shader->code, shader->codeSize, 0, 0);
  });
  return 0;
}

// ---- Depth buffer -------------------------------------------------------------------------------

void Graphics_D3D11_DepthBuffer_Release() {
  D3D11BatchRecord& b = D3D11Batch;
  if (b.depthView == nullptr && b.depthTexture == nullptr) return;
  // The cache and the device record drop the view before it is released, so neither keeps a dead
  // pointer. The second is cleared only when it names this view, as it may hold another one.
  if (D3D11StateCache.depthStencilView == b.depthView) Graphics_D3D11_StateCache_SetDepthStencilView(nullptr, nullptr);
  if (D3D11Device.depthView == b.depthView) D3D11Device.depthView = nullptr;
  if (b.depthView != nullptr) D3D11Dev_ReleaseDepthStencilViewDirect(b.depthView);
  if (b.depthTexture != nullptr) D3D11Dev_ReleaseTexture2DDirect(b.depthTexture);
  b.depthView = nullptr;
  b.depthTexture = nullptr;
}

// Makes the depth texture and its view for the current screen, binds the view and clears it. The
// old pair is released first, so after a failure there is no depth buffer, not the former one.
int Graphics_D3D11_DepthBuffer_Create() {
  D3D11BatchRecord& b = D3D11Batch;
  if (D3D11Device.device == nullptr) return -1;
  Graphics_D3D11_DepthBuffer_Release();
  AddLogTextUTF16(u"深度バッファを作成します.... ");
  // 24 and 32 bits have rows of their own; any other number means the 16-bit row.
  const int row = b.depthBufferBits == 32 ? 2 : b.depthBufferBits == 24 ? 1 : 0;
  // A copy, so the fallback below does not write into the probed table.
  D3D11DepthFormatRow formats = D3D11FormatTable.depth[row];
  if (formats.depthView == DXGI_FORMAT_UNKNOWN) {
    // Without a probed format table the depth buffer is 16-bit.
    formats = D3D11DepthFormatRow{DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_D16_UNORM};
  }
  // The screen size in effect, else the main screen's as set (0 is 640 x 480).
  const ScreenModeSettingsRecord& screen = ScreenModeSettings;
  // Both sides must be positive to count: a screen of 800 x 0 falls back to the main screen's size
  // for width and height alike, never to a mixture.
  const bool inEffect = screen.screenWidth > 0 && screen.screenHeight > 0;
  const int width = inEffect ? screen.screenWidth : screen.mainWidth > 0 ? screen.mainWidth : 640;
  const int height = inEffect ? screen.screenHeight : screen.mainHeight > 0 ? screen.mainHeight : 480;
  // Direct3D requires the depth buffer and the render target bound with it to have the same sample
  // count, so this follows the screen's setting. Zero or less counts as one sample.
  const int samples = D3D11StartupState.screenSampleCount > 1 ? D3D11StartupState.screenSampleCount : 1;

  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(width);
  desc.Height = static_cast<UINT>(height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = formats.depthView;
  desc.SampleDesc.Count = static_cast<UINT>(samples);
  // The stored quality belongs to the multisample count, so a single-sample texture takes 0.
  desc.SampleDesc.Quality = samples > 1 ? static_cast<UINT>(D3D11StartupState.screenSampleQuality) : 0;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
  if (FAILED(D3D11Dev_CreateTexture2DDirect(&desc, nullptr, &b.depthTexture))) {
    b.depthTexture = nullptr;
    AddLogTextUTF16(u"深度バッファ用 Texture2D の作成に失敗しました\n");
    return -1;
  }
  D3D11_DEPTH_STENCIL_VIEW_DESC view{};
  view.Format = formats.depthView;
  view.ViewDimension = samples > 1 ? kDsvTexture2DMS : kDsvTexture2D;
  if (FAILED(D3D11Dev_CreateDepthStencilViewDirect(b.depthTexture, &view, &b.depthView))) {
    b.depthView = nullptr;
    // Without its view the texture is of no use here, so it goes too; texture and view exist
    // together or not at all.
    D3D11Dev_ReleaseTexture2DDirect(b.depthTexture);
    b.depthTexture = nullptr;
    AddLogTextUTF16(u"深度バッファ用 DepthStencilView の作成に失敗しました\n");
    return -1;
  }
  D3D11Device.depthView = b.depthView;
  Graphics_D3D11_StateCache_SetDepthStencilView(b.depthTexture, b.depthView);
  const float one = 1.0f;
  // One is the far end of the depth range, so the first draws are not hidden by undefined
  // contents. The depth part alone is cleared.
  D3D11Ctx_ClearDepthStencilViewDirect(b.depthView, D3D11_CLEAR_DEPTH, &one, 0);
  AddLogTextUTF16(u"成功\n");
  return 0;
}

}  // namespace GameLib
