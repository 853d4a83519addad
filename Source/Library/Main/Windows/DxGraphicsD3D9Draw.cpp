#include "DxGraphicsD3D9Draw.h"

#include <algorithm>
#include <cstring>

#include "../DxGraphics.h"
#include "../DxGraphicsColorMath.h"
#include "../DxGraphicsSystem.h"
#include "../DxModel.h"
#include "../DxSystem.h"
#include "DxGraphicsCallQueue.h"
#include "DxGraphicsD3D9Device.h"
#include "DxGraphicsD3D9Shader.h"
#include "DxGraphicsDeviceImageAlpha.h"

namespace GameLib {

standin::IDirect3DPixelShader9* Graphics_D3D9_BaseUntexturedPixelShader(int index) {
  return index >= 0 && index < 14 ? D3D9ShaderObjects.untexturedPS[index] : nullptr;
}
standin::IDirect3DPixelShader9* Graphics_D3D9_BaseTexturedPixelShader(int index) {
  return index >= 0 && index < 224 ? D3D9ShaderObjects.texturedPS[index] : nullptr;
}
standin::IDirect3DVertexShader9* Graphics_D3D9_Base2DVertexShader() { return D3D9ShaderObjects.base2DVS; }
int Graphics_D3D9_SetShaderConstantLayers(int mask) {
  return Graphics_D3D9_ShaderConst_SetLayers(&D3D9ShaderConstants, static_cast<std::uint32_t>(mask));
}

using namespace standin;

namespace {

bool HasDevice() { return D3D9DeviceObjects.device != nullptr; }
bool Forced() { return D3D9StateCache.forceReissue != 0; }
D3D9DrawSettingRecord& S() { return D3D9DrawSetting; }
D3D9VertexBatchRecord& B() { return D3D9VertexBatch; }

// The rhw sits at byte 12 of every 2-D layout; the drawing code never
// writes it, so it is set once for the whole arrays.
void FillRhw() {
  D3D9VertexBatchRecord& b = B();
  if (b.rhwFilled != 0) return;
  const float one = 1.0f;
  for (int type = 0; type < 3; ++type) {
    const int size = kD3D9VertexSize[type];
    const int n = Graphics_D3D9_BatchCapacity(type);
    for (int i = 0; i < n; ++i) std::memcpy(&b.vertices[type][static_cast<std::size_t>(i) * size + 12], &one, 4);
  }
  b.rhwFilled = 1;
}

int PrimitiveCount(int primitive, int n) {
  switch (primitive) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return n / 2;
    case D3DPT_LINESTRIP: return n > 0 ? n - 1 : 0;
    case D3DPT_TRIANGLELIST: return n / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n > 2 ? n - 2 : 0;
    default: return 0;
  }
}

// Before a batch setter changes the setting: the gathered vertices, then
// any queued model drawing, go out with the old one.
void FlushBeforeChange() {
  if (!Forced()) {
    Graphics_D3D9_FlushVertices(0);
    if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
  }
  D3D9StateCache.drawStateChanged = 1;
}

}  // namespace

int Graphics_D3D9_BatchVertexType(int dimension, int textureKind) {
  static const int kTypes[2][3] = {{0, 1, 2}, {3, 4, 0}};
  return kTypes[dimension != 0 ? 1 : 0][std::clamp(textureKind, 0, 2)];
}

// ---- Batch ----------------------------------------------------------------------------------------

namespace {

int FlushNow() {
  D3D9VertexBatchRecord& b = B();
  if (!HasDevice()) {
    // Vertices meant for a device that is gone are dropped, not drawn on
    // the next one.
    b.count = 0;
    return -1;
  }
  if (b.count > 0 && GetQuitFlag() == 0) {
    if (D3D9StateCache.inScene == 0 && D3D9Dev_BeginScene() == D3D_OK) D3D9StateCache.inScene = 1;
    const int primitives = PrimitiveCount(b.primitive, b.count);
    // A kind that makes no whole primitive (a strip of two vertices) is not
    // sent: the device refuses a draw of no primitives.
    if (b.skip == 0 && primitives > 0) {
      const int type = Graphics_D3D9_BatchVertexType(b.dimension, b.textureKind);
      if (D3D9StateCache.vertexShader == nullptr) Graphics_D3D9_StateCache_SetFVF(kD3D9VertexFVF[type]);
      static std::vector<std::uint8_t> moved;
      D3D9Dev_DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(b.primitive), static_cast<UINT>(primitives),
                              Graphics_D3D9_AtTargetOrigin(b.vertices[type], kD3D9VertexSize[type], b.count, &moved),
                              static_cast<UINT>(kD3D9VertexSize[type]));
      ++b.drawCalls;
      ++GraphicsSystemFlags.frameDrawCalls;
    }
  }
  b.count = 0;
  return 0;
}

}  // namespace

const void* Graphics_D3D9_AtTargetOrigin(const void* vertices, int stride, int count,
                                         std::vector<std::uint8_t>* scratch) {
  if (vertices == nullptr || count <= 0 || stride < 8 || D3D9StateCache.vertexShader != nullptr) return vertices;
  int x = 0;
  int y = 0;
  Graphics_DrawTargetOrigin(&x, &y);
  if (x == 0 && y == 0) return vertices;
  const auto* bytes = static_cast<const std::uint8_t*>(vertices);
  scratch->assign(bytes, bytes + static_cast<std::size_t>(count) * static_cast<std::size_t>(stride));
  for (int i = 0; i < count; ++i) {
    std::uint8_t* vertex = scratch->data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(stride);
    float position[2];
    std::memcpy(position, vertex, sizeof position);
    position[0] += static_cast<float>(x);
    position[1] += static_cast<float>(y);
    std::memcpy(vertex, position, sizeof position);
  }
  return scratch->data();
}

// A loading thread has the main thread draw the batch.
int Graphics_D3D9_FlushVertices(int fromLoadingThread) {
  return RunDeviceCall(fromLoadingThread, [] { return FlushNow(); });
}

void Graphics_D3D9_FlushBatchHook() { Graphics_D3D9_FlushVertices(0); }

std::uint8_t* Graphics_D3D9_Batch_Reserve(int dimension, int primitive, int count) {
  if (!HasDevice() || count <= 0) return nullptr;
  D3D9VertexBatchRecord& b = B();
  dimension = dimension != 0 ? 1 : 0;
  const int type = Graphics_D3D9_BatchVertexType(dimension, b.textureKind);
  const int capacity = Graphics_D3D9_BatchCapacity(type);
  if (count >= capacity) return nullptr;
  if (b.count > 0 && (b.dimension != dimension || b.primitive != primitive || b.count + count >= capacity))
    Graphics_D3D9_FlushVertices(0);
  b.dimension = dimension;
  b.primitive = primitive;
  FillRhw();
  return b.vertices[type] + static_cast<std::size_t>(b.count) * static_cast<std::size_t>(kD3D9VertexSize[type]);
}

void Graphics_D3D9_Batch_Advance(int count) { B().count += std::max(0, count); }

int Graphics_D3D9_Batch_PutRect2D(float x1, float y1, float x2, float y2, float u1, float v1, float u2, float v2,
                                  D3DCOLOR colour) {
  std::uint8_t* p = Graphics_D3D9_Batch_Reserve(0, D3DPT_TRIANGLELIST, 6);
  if (p == nullptr) return -1;
  const int kind = B().textureKind;
  const int size = kD3D9VertexSize[Graphics_D3D9_BatchVertexType(0, kind)];
  const float z = GraphicsDrawState.drawDepth2D;
  // Corners in triangle order: top-left, top-right, bottom-left, then
  // top-right, bottom-right, bottom-left.
  const float xs[6] = {x1, x2, x1, x2, x2, x1}, ys[6] = {y1, y1, y2, y1, y2, y2};
  const float us[6] = {u1, u2, u1, u2, u2, u1}, vs[6] = {v1, v1, v2, v1, v2, v2};
  for (int i = 0; i < 6; ++i, p += size) {
    const float pos[3] = {xs[i] - 0.5f, ys[i] - 0.5f, z};
    std::memcpy(p, pos, sizeof(pos));
    std::memcpy(p + 16, &colour, 4);
    if (kind == 1) {
      const float uv[2] = {us[i], vs[i]};
      std::memcpy(p + 20, uv, sizeof(uv));
    } else if (kind == 2) {
      // Specular colour unused; the blend texture reads the first set, the
      // image the second, both over the same rectangle.
      const D3DCOLOR none = 0;
      std::memcpy(p + 20, &none, 4);
      const float uv[4] = {us[i], vs[i], us[i], vs[i]};
      std::memcpy(p + 24, uv, sizeof(uv));
    }
  }
  Graphics_D3D9_Batch_Advance(6);
  return 0;
}

// ---- Batch setters -------------------------------------------------------------------------------

int Graphics_D3D9_Batch_SetTexture(IDirect3DBaseTexture9* texture) {
  if (!HasDevice()) return -1;
  D3D9DrawSettingRecord& s = S();
  if (s.texture == texture && !Forced()) return 0;
  FlushBeforeChange();
  if ((s.texture == nullptr) != (texture == nullptr)) D3D9StateCache.blendSetupPending = 1;
  s.texture = texture;
  D3D9StateCache.batchTexture = texture;
  D3D9StateCache.textureChanged = 1;
  return 0;
}

int Graphics_D3D9_Batch_SetBlendTexture(IDirect3DBaseTexture9* texture, int width, int height) {
  if (!HasDevice()) return -1;
  D3D9DrawSettingRecord& s = S();
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  if (s.blendTexture == texture && s.blendTextureWidth == w && s.blendTextureHeight == h && !Forced()) return 0;
  FlushBeforeChange();
  if ((s.blendTexture == nullptr) != (texture == nullptr)) D3D9StateCache.blendSetupPending = 1;
  s.blendTexture = texture;
  s.blendTextureWidth = w;
  s.blendTextureHeight = h;
  s.blendTextureInvWidth = width > 0 ? 1.0f / w : 0.0f;
  s.blendTextureInvHeight = height > 0 ? 1.0f / h : 0.0f;
  D3D9StateCache.textureChanged = 1;
  return 0;
}

int Graphics_D3D9_Batch_SetBlendGraphMode(int kind, const int* params) {
  if (!HasDevice()) return -1;
  D3D9DrawSettingRecord& s = S();
  int ratio = s.blendRatio, param = s.borderParam, range = s.borderRange;
  if (kind == 0 && params != nullptr) ratio = std::clamp(params[0], 0, 255);
  if (kind == 1 && params != nullptr) {
    param = std::clamp(params[0], 0, 255);
    range = params[1];
  }
  if (s.blendGraphKind == kind && s.blendRatio == ratio && s.borderParam == param && s.borderRange == range &&
      !Forced())
    return 0;
  FlushBeforeChange();
  s.blendGraphKind = kind;
  s.blendRatio = ratio;
  s.borderParam = param;
  s.borderRange = range;
  D3D9StateCache.blendSetupPending = 1;
  return 0;
}

int Graphics_D3D9_Batch_SetBlendMode(int mode, const std::int32_t user[7], int useImageAlphaTest,
                                     int useImageAlphaBlend) {
  if (!HasDevice()) return -1;
  D3D9DrawSettingRecord& s = S();
  std::int32_t values[7]{};
  if (user != nullptr) std::copy(user, user + 7, values);
  if (s.blendMode == mode && std::equal(values, values + 7, s.userBlend) && s.useImageAlphaTest == useImageAlphaTest &&
      s.useImageAlphaBlend == useImageAlphaBlend && !Forced())
    return 0;
  FlushBeforeChange();
  s.blendMode = mode;
  std::copy(values, values + 7, s.userBlend);
  s.useImageAlphaTest = useImageAlphaTest;
  s.useImageAlphaBlend = useImageAlphaBlend;
  D3D9StateCache.blendMode = mode;
  D3D9StateCache.blendSetupPending = 1;
  return 0;
}

namespace {

int SetSwitch(std::int32_t& slot, int value) {
  if (!HasDevice()) return -1;
  if (slot == value && !Forced()) return 0;
  FlushBeforeChange();
  slot = value;
  D3D9StateCache.blendSetupPending = 1;
  return 0;
}

}  // namespace

int Graphics_D3D9_Batch_SetAlphaTest(int mode, int ref) {
  if (!HasDevice()) return -1;
  D3D9DrawSettingRecord& s = S();
  if (s.alphaTestMode == mode && s.alphaTestRef == ref && !Forced()) return 0;
  FlushBeforeChange();
  s.alphaTestMode = mode;
  s.alphaTestRef = ref;
  D3D9StateCache.blendSetupPending = 1;
  return 0;
}

int Graphics_D3D9_Batch_SetKeepDestAlpha(int on) { return SetSwitch(D3D9StateCache.keepDestAlpha, on != 0); }
int Graphics_D3D9_Batch_SetPSSwitchM(int on) { return SetSwitch(S().psSwitchM, on != 0); }
int Graphics_D3D9_Batch_SetBlendSwitch(int on) { return SetSwitch(S().blendSwitch, on != 0); }
int Graphics_D3D9_Batch_SetVertexColourSwitch(int on) { return SetSwitch(S().vertexColourSwitch, on != 0); }

// ---- Blend set-up --------------------------------------------------------------------------------

bool Graphics_D3D9_ShadersUsable() {
  return GraphicsSystemFlags.shadersAvailable != 0 && D3D9DrawInputs.forceFixedFunction == 0;
}

namespace {

IDirect3DBaseTexture9* SourceTexture(int source) {
  switch (source) {
    case 1: return S().texture;
    case 2: return S().blendTexture;
    case 3: return D3D9DrawSeams.whiteTexture != nullptr ? D3D9DrawSeams.whiteTexture() : nullptr;
    default: return nullptr;
  }
}

// Binds a stage's texture where the mirror holds another.
void BindTexture(int stage, IDirect3DBaseTexture9* texture) {
  D3D9StageSetup& have = D3D9StateCache.stage[stage];
  if (have.texture == texture && !Forced()) return;
  D3D9Dev_SetTexture(static_cast<DWORD>(stage), texture);
  if (stage < 4) D3D9Dev_SetTexture(D3DVERTEXTEXTURESAMPLER0 + static_cast<DWORD>(stage), texture);
  have.texture = texture;
}

// Fills the description's stages from the stage table and notes where each
// stage's texture comes from.
void ExpandProgram(int kind, int textureCase, int imageAlpha, D3D9BlendDescription& d) {
  D3D9DrawSettingRecord& s = S();
  Graphics_D3D9_ExpandStageProgram(kind, textureCase, s.vertexColourSwitch, s.blendSwitch, imageAlpha, s.texture,
                                   s.blendTexture, SourceTexture(3), &d);
  // The last stage issued only disables the rest.
  std::fill(std::begin(s.stageSource), std::end(s.stageSource), std::int8_t{0});
  for (int st = 0; st + 1 < d.blend.stageCount; ++st)
    s.stageSource[st] = static_cast<std::int8_t>(Graphics_D3D9_StageTextureSource(kind, textureCase, st));
  s.stageCount = d.blend.stageCount;
}

void AlphaTest(D3D9BlendSetup& b, int on, int func, int ref) {
  b.alphaTestEnable = on;
  b.alphaFunc = func;
  b.alphaRef = ref;
}

// The border blend graph with a range above 1: the blend texture's alpha is
// offset by the factor's alpha (added, or subtracted when the offset is
// negative) in the first stage and scaled by 1, 2 or 4 in stages of its
// own, each adding the temporary register to itself, so that the scaled
// fade saturates before the image's alpha and the vertex alpha weigh it in
// the stages after: scaled together, a translucent image would show opaque
// wherever the fade is whole. The program's later stages move up.
void BorderProgram(D3D9BlendDescription& d, int param, int range) {
  const BlendBorderFade fade = Graphics_BlendBorderFade(param, range);
  const int doublings = fade.scale == 4 ? 2 : fade.scale == 2 ? 1 : 0;
  d.stages[0].alphaOp = static_cast<std::int16_t>(fade.subtract ? D3DTOP_SUBTRACT : D3DTOP_ADD);
  d.stages[0].alphaArg1 = static_cast<std::int16_t>(D3DTA_TEXTURE);
  d.stages[0].alphaArg2 = static_cast<std::int16_t>(D3DTA_TFACTOR);
  d.blend.textureFactor = (static_cast<D3DCOLOR>(fade.numerator) << 24) | 0xFFFFFFu;
  D3D9DrawSettingRecord& s = S();
  const int issued = d.blend.stageCount;
  if (doublings == 0 || issued < 2 || issued + doublings > kD3D9Stages) return;
  for (int st = issued - 1; st >= 1; --st) {
    d.stages[st + doublings] = d.stages[st];
    s.stageSource[st + doublings] = s.stageSource[st];
  }
  // The fade stays in the temporary register, colour and alpha: the image's
  // stage reads it from there as before.
  for (int st = 1; st <= doublings; ++st) {
    D3D9StageSetup& twice = d.stages[st];
    twice = D3D9StageSetup{};
    twice.resultToTemp = 1;
    twice.alphaOp = static_cast<std::int16_t>(D3DTOP_ADD);
    twice.alphaArg1 = static_cast<std::int16_t>(D3DTA_TEMP);
    twice.alphaArg2 = static_cast<std::int16_t>(D3DTA_TEMP);
    twice.colorOp = static_cast<std::int16_t>(D3DTOP_SELECTARG1);
    twice.colorArg1 = static_cast<std::int16_t>(D3DTA_TEMP);
    twice.colorArg2 = static_cast<std::int16_t>(D3DTA_CURRENT);
    s.stageSource[st] = 0;
  }
  d.blend.stageCount = issued + doublings;
  s.stageCount = issued + doublings;
}

// Shadow maps of the draw state go to stages 8-10; the stage count grows to
// cover the last. Returns a bit per slot bound.
int AddShadowMaps(D3D9BlendDescription& d) {
  if (D3D9DrawSeams.handleTexture == nullptr) return 0;
  int bound = 0;
  for (int i = 0; i < 3; ++i) {
    const int handle = GraphicsDrawState.shadowMapSlots[i];
    if (handle == 0) continue;
    IDirect3DBaseTexture9* t = D3D9DrawSeams.handleTexture(handle);
    if (t == nullptr) continue;
    d.stages[8 + i].texture = t;
    d.blend.stageCount = std::max(d.blend.stageCount, 9 + i);
    bound |= 1 << i;
  }
  return bound;
}

// Clamped, linearly filtered sampling for the shadow maps bound. The
// filters go straight to the samplers so the draw mode stays as it is.
void IssueShadowSamplers(int bound) {
  D3D9StateCacheRecord& c = D3D9StateCache;
  for (int i = 0; i < 3; ++i) {
    if ((bound & (1 << i)) == 0) continue;
    const int slot = 8 + i;
    Graphics_D3D9_StateCache_SetTextureAddress(D3DTADDRESS_CLAMP, slot);
    const D3DSAMPLERSTATETYPE types[3] = {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER};
    std::int32_t* mirrors[3] = {&c.magFilter[slot], &c.minFilter[slot], &c.mipFilter[slot]};
    for (int k = 0; k < 3; ++k) {
      if (*mirrors[k] == static_cast<std::int32_t>(D3DTEXF_LINEAR) && !Forced()) continue;
      D3D9Dev_SetSamplerState(static_cast<DWORD>(slot), types[k], D3DTEXF_LINEAR);
      *mirrors[k] = static_cast<std::int32_t>(D3DTEXF_LINEAR);
    }
  }
}

}  // namespace

int Graphics_D3D9_Batch_ApplyBlendSetup(int useShaders) {
  if (!HasDevice()) return -1;
  D3D9StateCacheRecord& c = D3D9StateCache;
  D3D9DrawSettingRecord& s = S();
  if (!Forced() && c.blendSetupPending == 0) {
    if (c.textureChanged == 0) return -1;
    // Only the textures changed: the program in force stays.
    c.textureChanged = 0;
    for (int st = 0; st < s.stageCount; ++st)
      if (s.stageSource[st] != 0) BindTexture(st, SourceTexture(s.stageSource[st]));
    return 0;
  }
  c.textureChanged = 0;
  c.blendSetupPending = 0;
  c.drawStateChanged = 1;
  s.setupMade = 1;
  s.wantedShaders = useShaders != 0 ? 1 : 0;

  const bool textured = s.texture != nullptr;
  const bool blendTextured = textured && s.blendTexture != nullptr;
  const bool shaderPath = useShaders != 0 && Graphics_D3D9_ShadersUsable() && !blendTextured;
  const bool imageAlpha = s.useImageAlphaBlend != 0 || s.useImageAlphaTest != 0;
  int alphaRow = 0;
  if (textured) alphaRow = blendTextured ? (s.blendGraphKind == 1 || imageAlpha) : s.useImageAlphaBlend != 0;
  // A border fade of range 0 or 1 is a step: the texels it keeps are
  // written whole, in no mode's colours, and its own alpha test stands in
  // place of any set.
  const bool step = blendTextured && s.blendGraphKind == 1 && s.borderRange <= 1;
  const int row = step ? 0 : Graphics_D3D9_BlendRowOfMode(s.blendMode, GraphicsDrawState.noBlendRow, alphaRow);
  const D3D9BlendRow& r = kD3D9BlendTable[row];
  s.row = row;
  int h = 0;
  if (s.useImageAlphaBlend != 0)
    h = 1;
  else if (s.useImageAlphaTest != 0)
    h = 2;
  else if (c.zEnable == 1 && !blendTextured)
    h = 2;
  const int kind = r.shaderKind;

  D3D9BlendDescription d{};
  d.blend = Graphics_D3D9_BlendSetupOfRow(row, s.userBlend, c.keepDestAlpha);
  d.blend.textureFactor = c.blend.textureFactor;
  AlphaTest(d.blend, 0, D3DCMP_GREATER, 0);
  IDirect3DPixelShader9* shader = nullptr;
  B().skip = 0;
  if (!textured) {
    B().textureKind = 0;
    if (shaderPath && D3D9DrawSeams.untexturedPixelShader != nullptr)
      shader = D3D9DrawSeams.untexturedPixelShader(kind * 2);
    if (shader == nullptr) ExpandProgram(kind, 0, 0, d);
  } else if (!blendTextured) {
    B().textureKind = 1;
    if (shaderPath && D3D9DrawSeams.texturedPixelShader != nullptr)
      shader = D3D9DrawSeams.texturedPixelShader(kind * 8 + s.psSwitchM * 4 + (h == 0 ? 2 : 0));
    if (shader == nullptr) {
      ExpandProgram(kind, 1, h, d);
      if (s.psSwitchM != 0) {
        std::int16_t& a = d.stages[0].colorArg1;
        if (a == static_cast<std::int16_t>(D3DTA_TEXTURE)) a = static_cast<std::int16_t>(D3DTA_TFACTOR);
        if (a == static_cast<std::int16_t>(D3DTA_TEXTURE | D3DTA_COMPLEMENT))
          a = static_cast<std::int16_t>(D3DTA_TFACTOR | D3DTA_COMPLEMENT);
      }
    }
    if (s.useImageAlphaTest != 0)
      AlphaTest(d.blend, 1, D3DCMP_GREATER, 16);
    else if (r.enable != 0 && r.discard != 0)
      AlphaTest(d.blend, 1, D3DCMP_GREATER, 0);
  } else {
    B().textureKind = 2;
    // The table's cases: 2 mixes by ratio, 3 takes the blend texture's alpha
    // (offset and scaled for a border); a plain blend graph uses case 3
    // without an offset. Case 3 without the image's alpha still weighs by
    // the vertex alpha (the blend parameter), as the other device does: it
    // is the program that takes the image's alpha, its image stage passing
    // the blend texture's alpha alone.
    const int textureCase = s.blendGraphKind == 0 ? 2 : 3;
    const bool blendAlphaAlone = textureCase == 3 && h == 0;
    ExpandProgram(kind, textureCase, blendAlphaAlone ? 1 : h, d);
    if (blendAlphaAlone) d.stages[1].alphaOp = static_cast<std::int16_t>(D3DTOP_SELECTARG2);
    switch (s.blendGraphKind) {
      case 0:
        AlphaTest(d.blend, s.useImageAlphaTest != 0 || r.enable != 0 || s.useImageAlphaBlend != 0, D3DCMP_GREATER, 0);
        d.blend.textureFactor = (static_cast<D3DCOLOR>(s.blendRatio) << 24) | 0xFFFFFFu;
        break;
      case 1: {
        const int p = s.borderParam;
        B().skip = p == 255 ? 1 : 0;
        if (s.borderRange <= 1) {
          AlphaTest(d.blend, 1, D3DCMP_GREATEREQUAL, p == 0 && imageAlpha ? 1 : p);
          d.blend.alphaBlendEnable = 0;
          d.blend.textureFactor = 0x00FFFFFFu;
        } else {
          // The row's own switch stands: a mode that blends nothing (6, 7,
          // -1, or 32 with the caller's blending off) writes the texels
          // whole through the fade, as the other renderers do.
          BorderProgram(d, p, s.borderRange);
        }
        break;
      }
      default: AlphaTest(d.blend, r.enable != 0, D3DCMP_GREATER, 0); break;
    }
  }
  if (s.alphaTestMode != -1 && !step) AlphaTest(d.blend, 1, s.alphaTestMode, s.alphaTestRef);

  s.shaderPath = shader != nullptr;
  s.pixelShader = shader;
  if (shader != nullptr) {
    // The shader draws: only the image is bound, the stages are left alone.
    d.blend.stageCount = 1;
    d.stages[0].texture = s.texture;
    std::fill(std::begin(s.stageSource), std::end(s.stageSource), std::int8_t{0});
    s.stageSource[0] = textured ? 1 : 0;
    s.stageCount = 1;
  }
  const int shadowMaps = AddShadowMaps(d);
  Graphics_D3D9_ApplyBlendSetup(d, shader != nullptr ? 1 : 0);
  if (shader != nullptr) Graphics_D3D9_StateCache_SetPixelShader(shader, 1);
  IssueShadowSamplers(shadowMaps);
  c.batchSetup = d;
  return 0;
}

// ---- Draw preparation ----------------------------------------------------------------------------

bool Graphics_D3D9_NeedsPrepare(std::uint32_t flags) {
  return D3D9StateCache.forceReissue != 0 || D3D9StateCache.drawStateChanged != 0 ||
         D3D9DrawInputs.drawSettingsChanged != 0 || GraphicsDrawState.dirty != 0 ||
         GraphicsDrawState.texTransformApplied == 0 ||
         static_cast<std::uint32_t>(D3D9StateCache.lastPrepareFlags) != flags;
}

int Graphics_D3D9_PrepareDraw(std::uint32_t flags) {
  if (!HasDevice()) return -1;
  D3D9StateCacheRecord& c = D3D9StateCache;
  D3D9DrawSettingRecord& s = S();
  D3D9DrawInputsRecord& in = D3D9DrawInputs;
  GraphicsDrawStateRecord& ds = GraphicsDrawState;
  c.drawStateChanged = 0;
  in.drawSettingsChanged = 0;
  GraphicsDrawState.dirty = 0;
  const bool usable = Graphics_D3D9_ShadersUsable();

  if ((flags & 0x2000u) == 0) {
    // Unbinding flushes, so only what is bound is reset.
    if ((c.vertexShader != nullptr || c.vertexDeclaration != nullptr) && c.vertexShaderFromBatch == 0)
      Graphics_D3D9_StateCache_ResetVertexShader(1);
    if (c.pixelShader != nullptr && (c.pixelShaderFromBatch == 0 || Forced()))
      Graphics_D3D9_StateCache_ResetPixelShader(0);
  }
  c.indexBuffer = nullptr;
  c.vertexBuffer = nullptr;

  // Lighting, material and the vertex-colour switches.
  if ((flags & 0x200u) != 0 && LightState.lightingOff == 0) {
    if (LightState.lightsChanged != 0)
      Graphics_ApplyLightHandles();
    else if (c.lightingEnabled == 0)
      Graphics_D3D9_StateCache_SetLighting(1);
    if (ds.materialChanged != 0) {
      ds.materialChanged = 0;
      D3DMATERIAL9 m{};
      auto put = [](D3DCOLORVALUE& v, const float* f) { v = D3DCOLORVALUE{f[0], f[1], f[2], f[3]}; };
      put(m.Diffuse, ds.materialDiffuse);
      put(m.Ambient, ds.materialAmbient);
      put(m.Specular, ds.materialSpecular);
      put(m.Emissive, ds.materialEmissive);
      m.Power = ds.materialPower;
      const float extra[4]{};
      Graphics_D3D9_StateCache_SetMaterialParam(m, extra);
    }
    const int diffuse = ds.materialDiffuseSwitch == 0 ? 1 : 0;
    const int specular = ds.materialSpecularSwitch == 0 ? 1 : 0;
    if (c.useVertexDiffuse != diffuse) Graphics_D3D9_StateCache_SetUseVertexDiffuse(diffuse);
    if (c.useVertexSpecular != specular) Graphics_D3D9_StateCache_SetUseVertexSpecular(specular);
  } else if (c.lightingEnabled != 0) {
    Graphics_D3D9_StateCache_SetLighting(0);
  }

  const int specularOn = (flags & 0x400u) != 0 && ds.specularOff == 0 ? 1 : 0;
  if (c.specularEnabled != specularOn) Graphics_D3D9_StateCache_SetSpecular(specularOn);

  // Depth: the 2-D settings keep the depth write when the test is off.
  const bool twoD = (flags & 0x800u) != 0;
  const DepthSettings& depth = twoD ? ds.depth : ds.depth3D;
  if (depth.test != 0) {
    if (c.zEnable != depth.test) Graphics_D3D9_StateCache_SetDepthEnable(depth.test);
    if (c.zWriteEnable != depth.write) Graphics_D3D9_StateCache_SetDepthWrite(depth.write);
    if (c.zFunc != depth.function) Graphics_D3D9_StateCache_SetDepthFunc(depth.function);
    if (c.depthBias != depth.bias) Graphics_D3D9_StateCache_SetDepthBias(depth.bias);
  } else {
    if (c.zEnable != 0) Graphics_D3D9_StateCache_SetDepthEnable(0);
    if (!twoD && c.zWriteEnable != 0) Graphics_D3D9_StateCache_SetDepthWrite(0);
  }

  if (c.fillMode != ds.fillMode) Graphics_D3D9_StateCache_SetFillMode(ds.fillMode);
  const int fog = (flags & 0x80u) != 0 ? ds.fogEnable : 0;
  if (c.fogEnable != fog) Graphics_D3D9_StateCache_SetFogEnable(fog);

  // The path the set-up would want: shaders, unless a 2-D depth draw with
  // specular on.
  const bool wantShader = usable && !(twoD && c.specularEnabled != 0);
  // The set-up is made again when the wanted path changed, or when the
  // shader it chose is no longer bound (a reset or a user draw unbound it).
  const bool shaderLost = s.shaderPath != 0 && (c.pixelShader != s.pixelShader || c.pixelShaderFromBatch == 0);
  // A shader chosen while shaders were usable must also go once they are
  // not (the back end held to the fixed-function pipeline).
  const bool pathDiffers =
      usable ? (s.wantedShaders != 0) != wantShader || shaderLost : s.shaderPath != 0 && s.setupMade != 0;
  if ((flags & 0x100u) == 0) {
    const DeviceImageAlpha image = Graphics_DeviceImageAlpha(flags, ds);
    const int imageBlend = image.blend, imageTest = image.test;
    const int vertexColour = (flags & 0x20u) != 0 || (ds.tint & 0xFFFFFFu) != 0xFFFFFFu || ds.textDrawing != 0;
    const int blend = (flags & 0x40u) != 0 || ds.blendMode != 0 || in.blendValue != 0;
    if (s.vertexColourSwitch != vertexColour) Graphics_D3D9_Batch_SetVertexColourSwitch(vertexColour);
    if (s.blendSwitch != blend) Graphics_D3D9_Batch_SetBlendSwitch(blend);
    if (s.psSwitchM != (ds.shaderVariant != 0)) Graphics_D3D9_Batch_SetPSSwitchM(ds.shaderVariant);
    if (c.keepDestAlpha != (ds.keepDestAlpha != 0)) Graphics_D3D9_Batch_SetKeepDestAlpha(ds.keepDestAlpha);
    if (s.blendMode != ds.blendMode || !std::equal(ds.userBlend, ds.userBlend + 7, s.userBlend) ||
        s.useImageAlphaTest != imageTest || s.useImageAlphaBlend != imageBlend)
      Graphics_D3D9_Batch_SetBlendMode(ds.blendMode, ds.userBlend, imageTest, imageBlend);
    // The front end keeps 0 for "no explicit test".
    const int testMode = ds.alphaTestMode > 0 ? ds.alphaTestMode : -1;
    const int testRef = testMode == -1 ? 0 : ds.alphaTestRef;
    if (s.alphaTestMode != testMode || s.alphaTestRef != testRef) Graphics_D3D9_Batch_SetAlphaTest(testMode, testRef);
    if (c.blendSetupPending != 0 || c.textureChanged != 0 || pathDiffers || s.setupMade == 0) {
      if (pathDiffers || s.setupMade == 0) {
        // No setter flushed for this one.
        if (!Forced()) Graphics_D3D9_FlushVertices(0);
        c.blendSetupPending = 1;
      }
      Graphics_D3D9_Batch_ApplyBlendSetup(wantShader ? 1 : 0);
    }
  } else if (pathDiffers) {
    if (!Forced()) Graphics_D3D9_FlushVertices(0);
    c.blendSetupPending = 1;
    Graphics_D3D9_Batch_ApplyBlendSetup(wantShader ? 1 : 0);
  }

  const int shade = (flags & 0x8u) != 0 ? D3DSHADE_GOURAUD : D3DSHADE_FLAT;
  if (c.shadeMode != shade) Graphics_D3D9_StateCache_SetShadeMode(shade);
  if (ds.samplingMode >= 0 && ds.samplingMode <= 2 && c.drawMode != ds.samplingMode)
    Graphics_D3D9_StateCache_SetDrawMode(ds.samplingMode);
  if (ds.maxAnisotropy > 0 && c.maxAnisotropyAll != ds.maxAnisotropy)
    Graphics_D3D9_StateCache_SetAnisotropy(ds.maxAnisotropy, -1);

  if ((flags & 0x4000u) != 0) {
    if (c.cullMode != ds.cullMode) Graphics_D3D9_StateCache_SetCull(ds.cullMode);
  } else if (c.cullMode != 0) {
    Graphics_D3D9_StateCache_SetCull(0);
  }

  if (ds.texTransformApplied == 0) {
    D3DMATRIX transform{};
    std::memcpy(&transform, &ds.texTransform, sizeof transform);
    Graphics_D3D9_StateCache_SetTexCoordTransform(ds.texTransformOn, &transform, -1);
    ds.texTransformApplied = 1;
    c.drawStateChanged = 1;
  }

  if ((flags & 0x1000u) != 0) {
    for (int st = 0; st < 8; ++st) {
      if (c.addressU[st] != ds.addressU[st] || c.addressV[st] != ds.addressV[st])
        Graphics_D3D9_StateCache_SetTextureAddressUVW(ds.addressU[st], ds.addressV[st], c.addressW[st], st);
    }
  } else {
    for (int st = 0; st < 4; ++st) {
      if (c.addressU[st] != static_cast<int>(D3DTADDRESS_CLAMP) ||
          c.addressV[st] != static_cast<int>(D3DTADDRESS_CLAMP))
        Graphics_D3D9_StateCache_SetTextureAddress(D3DTADDRESS_CLAMP, st);
    }
  }
  c.lastPrepareFlags = static_cast<std::int32_t>(flags);
  return 0;
}

// ---- Draws with the user's shaders ----------------------------------------------------------------

int Graphics_D3D9_PrepareDrawForShader(std::uint32_t flags, int declarationIndex, int twoD, int shaderPath) {
  if (!HasDevice()) return -1;
  D3D9StateCacheRecord& c = D3D9StateCache;
  D3D9DrawSettingRecord& s = S();
  const D3D9DrawSeamsRecord& seams = D3D9DrawSeams;
  if (s.texture != nullptr) {
    if (!Forced()) Graphics_D3D9_FlushVertices(0);
    s.texture = nullptr;
    c.batchTexture = nullptr;
    c.drawStateChanged = 1;
  }
  // Blending, lighting off, specular, per-sampler addressing, the user's
  // vertex shader kept and the draw state's cull.
  flags |= 0x7500u;
  if (Graphics_D3D9_NeedsPrepare(flags)) Graphics_D3D9_PrepareDraw(flags);
  if (seams.setConstantLayers != nullptr) seams.setConstantLayers(shaderPath != 0 ? 3 : 9);
  Graphics_D3D9_StateCache_SetVertexDeclaration(nullptr);

  const GraphicsDrawStateRecord& ds = GraphicsDrawState;
  D3D9BlendDescription d{};
  const int row = Graphics_D3D9_BlendRowOfMode(ds.blendMode, ds.noBlendRow, 0);
  d.blend = Graphics_D3D9_BlendSetupOfRow(row, ds.userBlend, 0);
  d.blend.textureFactor = c.blend.textureFactor;
  if (ds.alphaTestMode > 0)
    AlphaTest(d.blend, 1, ds.alphaTestMode, ds.alphaTestRef);
  else
    AlphaTest(d.blend, 1, D3DCMP_GREATER, 0);
  int used = 0;
  for (int st = 0; st < kD3D9Stages; ++st) {
    const int handle = ShaderSelection.textures[st];
    d.stages[st].texCoordIndex = st;
    if (handle != 0 && seams.handleTexture != nullptr) d.stages[st].texture = seams.handleTexture(handle);
    if (d.stages[st].texture != nullptr) used = st + 1;
  }
  d.blend.stageCount = used;
  if (!Forced()) Graphics_D3D9_FlushVertices(0);
  Graphics_D3D9_ApplyBlendSetup(d, 1);
  // The next ordinary draw makes the batch's own set-up again.
  c.blendSetupPending = 1;
  c.textureChanged = 1;
  c.drawStateChanged = 1;
  Graphics_D3D9_ResetTexCoordIndices();

  if (declarationIndex < 0) {
    if (c.vertexShader != nullptr || c.vertexDeclaration != nullptr) Graphics_D3D9_StateCache_ResetVertexShader(1);
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DVertexDeclaration9* decl = nullptr;
    if (twoD != 0 && Graphics_D3D9_ShadersUsable() && D3D9DrawInputs.shaderVertex2D != 0 &&
        seams.base2DVertexShader != nullptr && seams.base2DDeclaration != nullptr) {
      vs = seams.base2DVertexShader();
      decl = seams.base2DDeclaration();
    }
    if (vs != nullptr && decl != nullptr) {
      Graphics_D3D9_StateCache_SetVertexShader(vs, 1);
      Graphics_D3D9_StateCache_SetVertexDeclaration(decl);
    } else {
      Graphics_D3D9_StateCache_SetFVF(twoD != 0 ? 0x2C4u : 0x2D2u);
    }
  } else {
    IDirect3DVertexDeclaration9* decl =
        seams.userDeclaration != nullptr ? seams.userDeclaration(declarationIndex) : nullptr;
    Graphics_D3D9_StateCache_SetVertexDeclaration(decl);
    IDirect3DVertexShader9* vs =
        seams.userVertexShader != nullptr ? seams.userVertexShader(ShaderSelection.vertexShader) : nullptr;
    Graphics_D3D9_StateCache_SetVertexShader(vs, 0);
  }
  IDirect3DPixelShader9* ps =
      seams.userPixelShader != nullptr ? seams.userPixelShader(ShaderSelection.pixelShader) : nullptr;
  return Graphics_D3D9_StateCache_SetPixelShader(ps, 0);
}

void Graphics_D3D9_DrawResetForTests() {
  D3D9VertexBatch.count = 0;
  D3D9VertexBatch.dimension = 0;
  D3D9VertexBatch.textureKind = 1;
  D3D9VertexBatch.primitive = 4;
  D3D9VertexBatch.skip = 0;
  D3D9VertexBatch.drawCalls = 0;
  D3D9VertexBatch.rhwFilled = 0;
  D3D9DrawSetting = D3D9DrawSettingRecord{};
  D3D9DrawInputs = D3D9DrawInputsRecord{};
  D3D9DrawSeams = D3D9DrawSeamsRecord{};
}

}  // namespace GameLib
