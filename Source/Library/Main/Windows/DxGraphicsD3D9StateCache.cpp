/*
 * Keeps a processor-side mirror of the Direct3D 9 device state, so that a setter sends a state
 * only when it differs from the mirror or when a full re-issue is forced. The usual path through a
 * setter is: check for a device, compare with the mirror, flush geometry queued under the old
 * state, issue the call, store the value. Fog, material, light and transform setters also write
 * shader constants, so shaders see what the fixed pipeline sees. Blend modes become table rows,
 * rows and stage programs become a blend description, and one function applies that description.
 * The mirror can be replayed onto a device after its object pointers are cleared.
 */
#include "DxGraphicsD3D9StateCache.h"

#include "DxGraphicsD3D9Shader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "../DxBaseImage.h"
#include "../DxGraphics.h"
#include "../DxGraphicsSystem.h"
#include "../DxLog.h"
#include "../DxModel.h"
#include "DxGraphicsD3D9Device.h"
#include "DxGraphicsD3D9Draw.h"
#include "DxGraphicsD3D9Ops.h"

namespace GameLib {

using namespace standin;

// ---- Blend table ---------------------------------------------------------------------------------

namespace {
// These numbers equal the D3DBLEND and D3DBLENDOP values, so a row's entries go to the device
// without conversion. Changing one changes what the hardware receives.
constexpr std::int8_t Z = 1, O = 2, SC = 3, ISC = 4, SA = 5, ISA = 6, IDA = 8, DC = 9, IDC = 10;
// The -1 in a factor column tells IssueBlendState to leave that device state as it is, which suits
// rows with blending off.
constexpr std::int8_t ADD = 1, REV = 3, N = -1;
}  // namespace

// A row is found by its index, so the order must stay in step with Graphics_D3D9_BlendRowOfMode.
// Row 4, for example, uses zero for the source and the source colour for the destination, giving
// destination times source: a white source of 1.0 changes nothing and a grey of 0.5 halves the
// target. Row 16 computes destination minus source times alpha, so 0.8 with a source of 0.5 at
// alpha 0.5 becomes 0.55.
const D3D9BlendRow kD3D9BlendTable[33] = {
    {N, N, ADD, N, N, ADD, 0, 0, 0, 0, 1},         // 0 none
    {SA, ISA, ADD, SA, ISA, ADD, 0, 1, 0, 1, 1},   // 1 alpha
    {SA, O, ADD, SA, O, ADD, 0, 1, 0, 0, 1},       // 2 add
    {IDC, Z, ADD, IDA, Z, ADD, 0, 1, 0, 0, 1},     // 3 subtract without reverse subtraction
    {Z, SC, ADD, Z, SA, ADD, 1, 1, 0, 0, 0},       // 4 multiply, toward white as the alpha falls
    {SA, O, ADD, SA, O, ADD, 0, 1, 0, 0, 1},       // 5
    {N, N, ADD, N, N, ADD, 0, 0, 0, 0, 1},         // 6
    {N, N, ADD, N, N, ADD, 0, 0, 0, 0, 1},         // 7
    {Z, O, ADD, Z, O, ADD, 0, 1, 0, 0, 0},         // 8 destination kept
    {IDC, Z, ADD, IDA, Z, ADD, 0, 1, 0, 0, 0},     // 9 invert destination
    {SA, ISA, ADD, SA, ISA, ADD, 2, 1, 0, 1, 1},   // 10 inverted colour, alpha
    {Z, SC, ADD, Z, SA, ADD, 1, 1, 0, 0, 1},       // 11 multiply toward white
    {SA, ISA, ADD, SA, ISA, ADD, 3, 1, 0, 1, 1},   // 12 colour x 4, alpha
    {SA, O, ADD, SA, O, ADD, 3, 1, 0, 0, 1},       // 13 colour x 4, add
    {O, Z, ADD, O, Z, ADD, 0, 1, 0, 0, 0},         // 14 copy
    {O, ISA, ADD, O, ISA, ADD, 0, 1, 0, 0, 0},     // 15 premultiplied alpha
    {SA, O, REV, SA, O, REV, 0, 1, 0, 0, 1},       // 16 subtract
    {O, ISA, ADD, O, ISA, ADD, 4, 1, 0, 0, 1},     // 17
    {O, O, ADD, O, O, ADD, 4, 1, 0, 0, 1},         // 18
    {O, O, REV, O, O, REV, 4, 1, 0, 0, 1},         // 19
    {O, ISA, ADD, O, ISA, ADD, 5, 1, 0, 0, 1},     // 20
    {O, ISA, ADD, O, ISA, ADD, 6, 1, 0, 0, 1},     // 21
    {O, O, ADD, O, O, ADD, 6, 1, 0, 0, 1},         // 22
    {Z, Z, ADD, Z, Z, ADD, 0, 1, 0, 0, 0},         // 23
    {O, ISA, ADD, O, ISA, ADD, 0, 1, 0, 0, 0},     // 24
    {O, O, ADD, Z, O, ADD, 0, 1, 0, 0, 0},         // 25
    {DC, ISA, ADD, Z, O, ADD, 0, 1, 1, 0, 0},      // 26
    {Z, ISC, ADD, Z, ISA, ADD, 0, 1, 1, 0, 0},     // 27
    {SA, ISA, ADD, O, ISA, ADD, 0, 1, 1, 0, 0},    // 28
    {SA, O, ADD, O, O, ADD, 0, 1, 1, 0, 0},        // 29
    {DC, ISA, ADD, ISA, ISA, ADD, 0, 1, 1, 0, 0},  // 30
    {O, ISC, ADD, ISC, ISC, ADD, 0, 1, 1, 0, 0},   // 31
    {SA, ISA, ADD, SA, ISA, ADD, 0, 1, 0, 1, 0},   // 32 user factors
};

// Turns a drawing mode into a row of kD3D9BlendTable. Modes outside 0-32 end at row 0, so the
// result is a valid index for any input.
int Graphics_D3D9_BlendRowOfMode(int mode, int noBlendRow, int textured) {
  // Mode -1 blends nothing, as the Direct3D 11 device's own description
  // slot holds it; the image's alpha does not turn it to row 1.
  if (mode < 0 || mode > 32) return 0;
  // True subtraction needs the reverse-subtract operation. A device without blend operations gets
  // row 3, which multiplies the source by the inverted destination instead.
  if (mode == 3) return D3D9Device.blendOperations != 0 ? 16 : 3;
  // Mode 0 still needs blending when a texture is used, so the texture test comes first: textured
  // gives row 1 even if noBlendRow is set. Untextured with noBlendRow gives the copy row 14, and
  // with neither flag the code falls through to row 0, where blending is off.
  if (mode == 0) {
    if (textured != 0) return 1;
    if (noBlendRow != 0) return 14;
  }
  return mode;
}

// Starts from the table row, lets user factors replace it for row 32, and applies keepDestAlpha
// last, so that the request to keep the target's alpha wins over both.
D3D9BlendSetup Graphics_D3D9_BlendSetupOfRow(int row, const std::int32_t user[7], int keepDestAlpha) {
  // User factor values 0-10; the operations use the first five entries,
  // whose numbers are those of the five blend operations.
  static const std::int32_t kFactor[11] = {1, 2, 3, 4, 5, 6, 9, 10, 7, 8, 11};
  // A user factor out of range falls back to 2, which is D3DBLEND_ONE. An operation out of range
  // falls back to 1, which is D3DBLENDOP_ADD.
  auto factor = [](std::int32_t v) { return v >= 0 && v <= 10 ? kFactor[v] : 2; };
  auto op = [](std::int32_t v) { return v >= 0 && v <= 4 ? kFactor[v] : 1; };
  D3D9BlendSetup s{};
  // The clamp keeps the table access in bounds. The user factors below test the unclamped row, so
  // a row of 40 takes the plain contents of row 32 and ignores `user`.
  const D3D9BlendRow& r = kD3D9BlendTable[std::clamp(row, 0, 32)];
  s.srcBlend = r.src;
  s.destBlend = r.dest;
  s.blendOp = r.op;
  s.srcBlendAlpha = r.srcAlpha;
  s.destBlendAlpha = r.destAlpha;
  s.blendOpAlpha = r.opAlpha;
  s.alphaBlendEnable = r.enable;
  s.separateAlphaBlendEnable = r.separate;
  // With a null `user`, row 32 keeps its table values, which are those of ordinary alpha blending.
  if (row == 32 && user != nullptr) {
    s.alphaBlendEnable = user[0] != 0 ? 1 : 0;
    s.srcBlend = factor(user[1]);
    s.destBlend = factor(user[2]);
    s.blendOp = op(user[3]);
    s.srcBlendAlpha = factor(user[4]);
    s.destBlendAlpha = factor(user[5]);
    s.blendOpAlpha = op(user[6]);
  }
  // Source times zero plus destination times one leaves the stored alpha as it was. Separate alpha
  // blending has to be switched on as well, because the device otherwise uses the colour factors
  // for alpha too.
  if (keepDestAlpha != 0) {
    s.srcBlendAlpha = D3DBLEND_ZERO;
    s.destBlendAlpha = D3DBLEND_ONE;
    s.blendOpAlpha = D3DBLENDOP_ADD;
    s.separateAlphaBlendEnable = 1;
  }
  return s;
}

// ---- Fixed-function stage programs ------------------------------------------------------------

int Graphics_D3D9_StageTextureSource(int kind, int textureCase, int stage) {
  // The result is an index into the source list of Graphics_D3D9_ExpandStageProgram: 0 none, 1
  // image, 2 blend texture, 3 white. Arguments out of range give 0, so the stage simply has no
  // texture.
  if (kind < 0 || kind >= kD3D9StageKinds || textureCase < 0 || textureCase >= kD3D9StageTextureCases || stage < 0 ||
      stage >= kD3D9Stages)
    return 0;
  // Later stages are read from the first variant of the program, so the variants for vertex
  // colour, blend switch and image alpha must agree on their textures. A variant that differs here
  // would be bound with the wrong texture.
  if (stage > 0) return kD3D9StagePrograms[kind][textureCase][0][0][0][stage].countOrTexture;
  // Stage 0's field holds the count, so its texture follows from the case.
  if (textureCase == 1) return 1;
  if (textureCase >= 2) return 2;
  // Without an image, kinds 3 and 6 sample the white texture in stage 0. The other kinds run that
  // stage with no texture.
  return kind == 3 || kind == 6 ? 3 : 0;
}

// Fills the stage part of `out` from the program table and returns the number of working stages,
// or -1 for a null `out` or an index out of range. In the blend part it writes just the stage
// count, so the factors have to be filled in separately.
int Graphics_D3D9_ExpandStageProgram(int kind, int textureCase, int vertexColour, int blendSwitch, int imageAlpha,
                                     IDirect3DBaseTexture9* image, IDirect3DBaseTexture9* blend,
                                     IDirect3DBaseTexture9* white, D3D9BlendDescription* out) {
  if (out == nullptr || kind < 0 || kind >= kD3D9StageKinds || textureCase < 0 ||
      textureCase >= kD3D9StageTextureCases || imageAlpha < 0 || imageAlpha >= kD3D9StageAlphaCases)
    return -1;
  const D3D9StageProgramRecord* p =
      kD3D9StagePrograms[kind][textureCase][vertexColour != 0 ? 1 : 0][blendSwitch != 0 ? 1 : 0][imageAlpha];
  // The upper limit leaves room for the closing stage, so reading p[count] stays inside the
  // program. A count of 2 gives three issued stages: 0 and 1 do the work and 2 ends the chain.
  const int count = std::clamp(p[0].countOrTexture, 1, kD3D9Stages - 1);
  // The stage after the last disables the rest, so it is issued too.
  const int issued = count + 1;
  // Stages past the program are cleared too, so a reused description cannot carry textures over
  // from an earlier expansion.
  for (int s = 0; s < kD3D9Stages; ++s) out->stages[s] = D3D9StageSetup{};
  for (int s = 0; s < issued; ++s) {
    const D3D9StageProgramRecord& r = p[s];
    D3D9StageSetup& o = out->stages[s];
    IDirect3DBaseTexture9* const sources[4] = {nullptr, image, blend, white};
    // The closing stage gets no texture, whatever its record's field holds.
    const int source = s < count ? Graphics_D3D9_StageTextureSource(kind, textureCase, s) : 0;
    o.texture = sources[std::clamp(source, 0, 3)];
    o.texCoordIndex = r.texCoordIndex;
    o.resultToTemp = r.resultToTemp;
    o.alphaArg1 = r.alphaArg1;
    o.alphaArg2 = r.alphaArg2;
    o.alphaOp = r.alphaOp;
    o.colorArg1 = r.colorArg1;
    o.colorArg2 = r.colorArg2;
    o.colorOp = r.colorOp;
  }
  // Counts the closing stage as well, because Graphics_D3D9_ApplyBlendSetup must send the disable
  // operation along with the rest.
  out->blend.stageCount = issued;
  return count;
}

// ---- Shader constants -----------------------------------------------------------------------------

namespace {

bool HasDevice() { return D3D9DeviceObjects.device != nullptr; }

// Kinds of the constant manager: 0 vertex float, 2 vertex boolean, 3 pixel
// float.
void WriteSetZero(int kind, int reg, const void* value) {
  // Writes one register of set 0 through the constant manager, unless the same bytes were written
  // there before. A register outside the kind's range is dropped silently.
  ShaderConstantLayers& m = D3D9ShaderConstants;
  if (reg < 0 || reg >= m.registerCount[kind]) return;
  const int unit = m.unitSize[kind];
  // The written flag matters for the first write: without it, a value that happens to equal the
  // initial contents of the store would be taken as already sent.
  if (m.written[kind][0][reg] != 0 && std::memcmp(m.values[kind][0] + reg * unit, value, unit) == 0 &&
      D3D9StateCache.forceReissue == 0)
    return;
  Graphics_D3D9_ShaderConst_Write(&m, kind, 0, reg, value, 1, 1);
}

}  // namespace

void Graphics_D3D9_WriteVertexFloat(int reg, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  WriteSetZero(0, reg, v);
}

void Graphics_D3D9_WritePixelFloat(int reg, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  WriteSetZero(3, reg, v);
}

// Normalises to 0 or 1 before the byte comparison, so two different non-zero values do not count
// as a change.
void Graphics_D3D9_WriteVertexBool(int reg, int value) {
  const std::int32_t b = value != 0 ? 1 : 0;
  WriteSetZero(2, reg, &b);
}

// ---- Setter core ----------------------------------------------------------------------------------

namespace {

D3D9StateCacheRecord& C() { return D3D9StateCache; }
bool Forced() { return D3D9StateCache.forceReissue != 0; }

// What every setter does before a change reaches the device.
void Flush() {
  // Geometry already queued was meant for the state now on the device, so it has to be drawn
  // before that state changes. Both the 2D batch hook, which may be null, and the queued model
  // draw are emptied.
  D3D9StateCacheRecord& c = C();
  ++c.flushes;
  if (c.flushBatch != nullptr) c.flushBatch();
  if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
}

// Any code other than D3D_OK counts as failure here, including other success codes.
int Issued(HRESULT hr) { return hr == D3D_OK ? 0 : -1; }

// Compare, flush, issue, store for one render state; `deviceValue` is what
// the device receives for the cached `value`.
int SetRenderStateCached(std::int32_t& slot, std::int32_t value, D3DRENDERSTATETYPE state, DWORD deviceValue,
                         bool needsDevice) {
  // Without a device nothing is stored, and `needsDevice` decides whether the caller sees an error
  // or a quiet success.
  if (!HasDevice()) return needsDevice ? -1 : 0;
  if (slot == value && !Forced()) return 0;
  Flush();
  // The mirror is updated after the device has accepted the value. If it were stored first, a
  // failed call would look done and the next attempt would be skipped.
  if (D3D9Dev_SetRenderState(state, deviceValue) != D3D_OK) return -1;
  slot = value;
  C().drawStateChanged = 1;
  return 0;
}

int SetPlain(std::int32_t& slot, std::int32_t value, D3DRENDERSTATETYPE state, bool needsDevice = false) {
  return SetRenderStateCached(slot, value, state, static_cast<DWORD>(value), needsDevice);
}

// Direct3D 9 takes floating-point render states as raw bits in a DWORD. For 1.0f that is
// 0x3F800000, whereas a numeric cast would send the integer 1.
DWORD FloatBits(float f) {
  DWORD bits = 0;
  std::memcpy(&bits, &f, sizeof(bits));
  return bits;
}

// Both switches share vertex register 43, so a change to either one rewrites the pair from the
// mirror.
void WriteVertexSwitches() {
  Graphics_D3D9_WriteVertexFloat(43, C().useVertexDiffuse != 0 ? 1.0f : 0.0f, C().useVertexSpecular != 0 ? 1.0f : 0.0f,
                                 0.0f, 0.0f);
}

// Prepares linear fog as a + b * distance, which equals (end - distance) / (end - start). With
// start 100 and end 300, a is 1.5 and b is -0.005, so a distance of 200 gives 0.5. Equal start and
// end would divide by zero and yield 0 for both terms instead.
void WriteFogConstants() {
  const D3D9StateCacheRecord& c = C();
  const float range = c.fogEnd - c.fogStart;
  const float a = range != 0.0f ? c.fogEnd / range : 0.0f;
  const float b = range != 0.0f ? -1.0f / range : 0.0f;
  Graphics_D3D9_WriteVertexFloat(10, a, b, c.fogDensity, 2.7182817f);
}

// The lighting the shader module reads (the model shader choice and the
// light-colour constants) follows the mirror. The shadow-map and per-pixel
// fields belong to the model drawing and are left as they are.
void SyncShaderLighting() {
  // Copies the first six lights along with material, ambient and fog. It must run after the mirror
  // has been changed, since it reads nothing else.
  const D3D9StateCacheRecord& c = C();
  D3D9ShaderLightingState& l = D3D9ShaderSeam.lighting;
  l.lightingOn = c.lightingEnabled != 0 ? 1 : 0;
  for (int i = 0; i < 6; ++i) {
    l.lightEnabled[i] = c.lightEnabled[i] != 0 ? 1 : 0;
    const D3DLIGHTTYPE type = c.lights[i].Type;
    // Types run from point to directional. Anything else, such as the zero of a light never set,
    // is passed on as 0.
    l.lightTypes[i] = type >= D3DLIGHT_POINT && type <= D3DLIGHT_DIRECTIONAL ? static_cast<std::int32_t>(type) : 0;
    l.lightAmbient[i] = c.lights[i].Ambient;
  }
  l.materialAmbient = c.material.Ambient;
  l.materialEmissive = c.material.Emissive;
  l.globalAmbient = D3DCOLORVALUE{c.ambient[0], c.ambient[1], c.ambient[2], c.ambient[3]};
  l.fogEnable = c.fogEnable != 0 ? 1 : 0;
  // The mask keeps the fog mode within 0-3, the range of the Direct3D fog modes.
  l.fogMode = c.fogVertexMode & 3;
}

// After a change of lights, material or ambient: the colours the shaders
// read, and (`choice`) the lighting part of the model shader choice.
void LightingChanged(bool colours, bool choice) {
  // The copy comes first because the two calls below work from the shader module's lighting state
  // and would otherwise use the old values.
  SyncShaderLighting();
  if (colours) Graphics_D3D9_UpdateLightColorConstants();
  if (choice) Graphics_D3D9_Shader_RefreshModelIndex();
}

}  // namespace

int Graphics_D3D9_StateCache_SetCull(int mode) {
  // Mode 0 culls nothing, 2 culls clockwise faces and any other value culls counter-clockwise
  // ones. The mirror stores the mode, not the device's constant, so comparisons use the caller's
  // numbers.
  const DWORD device = mode == 2 ? D3DCULL_CW : (mode != 0 ? D3DCULL_CCW : D3DCULL_NONE);
  return SetRenderStateCached(C().cullMode, mode, D3DRS_CULLMODE, device, false);
}
// The `true` makes a missing device an error (-1). Setters that leave it out, such as the shade
// mode, report 0 in that case.
int Graphics_D3D9_StateCache_SetDepthBias(int bias) { return SetPlain(C().depthBias, bias, D3DRS_DEPTHBIAS, true); }
int Graphics_D3D9_StateCache_SetFillMode(int mode) { return SetPlain(C().fillMode, mode, D3DRS_FILLMODE, true); }
int Graphics_D3D9_StateCache_SetShadeMode(int mode) { return SetPlain(C().shadeMode, mode, D3DRS_SHADEMODE); }
int Graphics_D3D9_StateCache_SetDepthEnable(int enable) {
  // Just the value 1 turns the depth test on; any other number sends 0. The mirror keeps the
  // caller's number, so going from 0 to 2 sends the same device value again.
  return SetRenderStateCached(C().zEnable, enable, D3DRS_ZENABLE, enable == 1 ? 1 : 0, true);
}
int Graphics_D3D9_StateCache_SetDepthWrite(int enable) {
  return SetPlain(C().zWriteEnable, enable, D3DRS_ZWRITEENABLE, true);
}
int Graphics_D3D9_StateCache_SetDepthFunc(int func) { return SetPlain(C().zFunc, func, D3DRS_ZFUNC, true); }
int Graphics_D3D9_StateCache_SetSpecular(int enable) {
  // Comparing with the old value limits the constant update to real changes. A failed call or a
  // missing device leaves the mirror alone, so nothing is updated then.
  const std::int32_t before = C().specularEnabled;
  const int result = SetPlain(C().specularEnabled, enable, D3DRS_SPECULARENABLE);
  // The pixel shaders read the switch from the shadow-map block's last float.
  if (C().specularEnabled != before) Graphics_D3D9_UpdateShadowMapParams();
  return result;
}

int Graphics_D3D9_StateCache_SetLighting(int enable) {
  D3D9StateCacheRecord& c = C();
  if (!HasDevice()) return 0;
  if (c.lightingEnabled == enable && !Forced()) return 0;
  if (D3D9Dev_SetRenderState(D3DRS_LIGHTING, static_cast<DWORD>(enable)) != D3D_OK) return -1;
  c.lightingEnabled = enable;
  c.drawStateChanged = 1;
  LightingChanged(false, true);
  return 0;
}

int Graphics_D3D9_StateCache_SetUseVertexDiffuse(int on) {
  // The source is 1 for the vertex's first colour and 0 for the material. The specular counterpart
  // below uses 2, the vertex's second colour.
  const int r = SetRenderStateCached(C().useVertexDiffuse, on, D3DRS_DIFFUSEMATERIALSOURCE, on != 0 ? 1 : 0, false);
  // Runs even when the render state was already right, so the shader register is brought into line
  // too. The write is skipped further down if the register already matches.
  if (HasDevice()) WriteVertexSwitches();
  return r;
}
int Graphics_D3D9_StateCache_SetUseVertexSpecular(int on) {
  const int r = SetRenderStateCached(C().useVertexSpecular, on, D3DRS_SPECULARMATERIALSOURCE, on != 0 ? 2 : 0, false);
  if (HasDevice()) WriteVertexSwitches();
  return r;
}

// Has no comparison, so each call with a device flushes and sends. The mirror holds red, green,
// blue, alpha in that order: 0xFF804020 becomes about 0.502, 0.251, 0.125 and 1.0.
int Graphics_D3D9_StateCache_SetAmbient(std::uint32_t argb) {
  if (!HasDevice()) return 0;
  Flush();
  if (D3D9Dev_SetRenderState(D3DRS_AMBIENT, argb) != D3D_OK) return -1;
  D3D9StateCacheRecord& c = C();
  c.ambient[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
  c.ambient[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
  c.ambient[2] = static_cast<float>(argb & 0xFF) / 255.0f;
  c.ambient[3] = static_cast<float>(argb >> 24) / 255.0f;
  c.drawStateChanged = 1;
  LightingChanged(true, false);
  return 0;
}

int Graphics_D3D9_StateCache_SetFogEnable(int on) {
  const int r = SetPlain(C().fogEnable, on, D3DRS_FOGENABLE);
  if (HasDevice()) {
    Graphics_D3D9_WriteVertexBool(3, on);
    // The shader choice is refreshed because the lighting state it reads carries the fog switch.
    LightingChanged(false, true);
  }
  return r;
}

int Graphics_D3D9_StateCache_SetFogVertexMode(int mode) {
  const int r = SetPlain(C().fogVertexMode, mode, D3DRS_FOGVERTEXMODE);
  if (HasDevice() && GraphicsSystemFlags.shadersAvailable != 0) {
    // Registers 0-2 form a one-of-three choice: linear fog (3), exponential (1) and squared
    // exponential (2). Register 3 says whether there is fog at all;
    // Graphics_D3D9_StateCache_SetFogEnable writes it too, so the later of the two calls decides
    // its value.
    Graphics_D3D9_WriteVertexBool(0, mode == 3);
    Graphics_D3D9_WriteVertexBool(1, mode == 1);
    Graphics_D3D9_WriteVertexBool(2, mode == 2);
    Graphics_D3D9_WriteVertexBool(3, mode != 0);
  }
  if (HasDevice()) LightingChanged(false, true);
  return r;
}

int Graphics_D3D9_StateCache_SetFogColor(std::uint32_t rgb) {
  // The cached colour is unsigned while SetPlain needs a signed slot, so a local copy goes
  // through. If the device refuses the colour, the copy keeps the old value and the write back
  // changes nothing.
  std::int32_t slot = static_cast<std::int32_t>(C().fogColour);
  const int r = SetPlain(slot, static_cast<std::int32_t>(rgb), D3DRS_FOGCOLOR);
  C().fogColour = static_cast<D3DCOLOR>(slot);
  if (HasDevice())
    Graphics_D3D9_WritePixelFloat(8, static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
                                  static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                                  static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f);
  return r;
}

int Graphics_D3D9_StateCache_SetFogStartEnd(float start, float end) {
  if (!HasDevice()) return 0;
  D3D9StateCacheRecord& c = C();
  Flush();
  int result = 0;
  if (c.fogStart != start || Forced()) {
    // Results are merged with OR: 0 and 0 stay 0, and a single -1 makes the total -1. A failure of
    // the start value therefore does not stop the end value from being sent.
    result |= Issued(D3D9Dev_SetRenderState(D3DRS_FOGSTART, FloatBits(start)));
    c.fogStart = start;
  }
  if (c.fogEnd != end || Forced()) {
    result |= Issued(D3D9Dev_SetRenderState(D3DRS_FOGEND, FloatBits(end)));
    c.fogEnd = end;
  }
  // Both constants depend on start and end together, so they are written once, after both mirror
  // fields are up to date.
  WriteFogConstants();
  c.drawStateChanged = 1;
  return result;
}

int Graphics_D3D9_StateCache_SetFogDensity(float density) {
  D3D9StateCacheRecord& c = C();
  if (!HasDevice()) return 0;
  if (c.fogDensity == density && !Forced()) return 0;
  Flush();
  if (D3D9Dev_SetRenderState(D3DRS_FOGDENSITY, FloatBits(density)) != D3D_OK) return -1;
  c.fogDensity = density;
  WriteFogConstants();
  c.drawStateChanged = 1;
  return 0;
}

// ---- Samplers -------------------------------------------------------------------------------------

namespace {

int SamplerSlots() { return kD3D9Stages; }

// Does not flush and does not report the device's result. Callers that change samplers under
// queued geometry have to flush beforehand.
void IssueSampler(int slot, D3DSAMPLERSTATETYPE type, std::int32_t& mirror, std::int32_t value) {
  if (mirror == value && !Forced()) return;
  D3D9Dev_SetSamplerState(static_cast<DWORD>(slot), type, static_cast<DWORD>(value));
  mirror = value;
}

}  // namespace

int Graphics_D3D9_StateCache_SetDrawMode(int mode) {
  if (!HasDevice()) return -1;
  D3D9StateCacheRecord& c = C();
  std::int32_t mag, min, mip;
  // Mode 0 is point sampling, 1 linear, and 2 anisotropic for minification with linear for the
  // rest. Other values return -1 before anything is touched.
  switch (mode) {
    case 0: mag = min = mip = D3DTEXF_POINT; break;
    case 1: mag = min = mip = D3DTEXF_LINEAR; break;
    case 2:
      mag = D3DTEXF_LINEAR;
      min = D3DTEXF_ANISOTROPIC;
      mip = D3DTEXF_LINEAR;
      break;
    default: return -1;
  }
  if (c.drawMode == mode && !Forced()) return 0;
  if (!Forced()) Flush();
  for (int s = 0; s < SamplerSlots(); ++s) {
    IssueSampler(s, D3DSAMP_MAGFILTER, c.magFilter[s], mag);
    IssueSampler(s, D3DSAMP_MINFILTER, c.minFilter[s], min);
    IssueSampler(s, D3DSAMP_MIPFILTER, c.mipFilter[s], mip);
  }
  c.drawMode = mode;
  c.drawStateChanged = 1;
  return 0;
}

int Graphics_D3D9_StateCache_SetSamplerFilter(int slot, int kind, int filter) {
  if (!HasDevice()) return 0;
  if (slot < 0 || slot >= kD3D9Stages || kind < 16 || kind > 18) return -1;
  D3D9StateCacheRecord& c = C();
  std::int32_t* mirror = kind == 16 ? c.magFilter : (kind == 17 ? c.minFilter : c.mipFilter);
  const D3DSAMPLERSTATETYPE type =
      kind == 16 ? D3DSAMP_MAGFILTER : (kind == 17 ? D3DSAMP_MINFILTER : D3DSAMP_MIPFILTER);
  IssueSampler(slot, type, mirror[slot], filter);
  // The value 3 is one Graphics_D3D9_StateCache_SetDrawMode never accepts, so the next call there
  // cannot match the mirror and return early. It then brings the sampler changed here back to the
  // common filter.
  c.drawMode = 3;
  return 0;
}

int Graphics_D3D9_StateCache_SetAnisotropy(int value, int slot) {
  if (!HasDevice()) return 0;
  D3D9StateCacheRecord& c = C();
  // Zero and negative requests become 1, and larger ones are limited to what the device offers: 16
  // on a device with a maximum of 8 becomes 8.
  const int v = value <= 0 ? 1 : std::min(value, D3D9Device.maxAnisotropy);
  if (slot > 15) return 0;
  if (slot < 0) {
    // A negative slot means the samplers in use, and at least four. A blend set-up with six stages
    // therefore covers six, one with two still covers four.
    const int count = std::max(4, c.blend.stageCount);
    bool differs = Forced() || c.maxAnisotropyAll != v;
    for (int s = 0; s < count && !differs; ++s) differs = c.maxAnisotropy[s] != v;
    if (!differs) return 0;
    Flush();
    for (int s = 0; s < count && s < kD3D9Stages; ++s) IssueSampler(s, D3DSAMP_MAXANISOTROPY, c.maxAnisotropy[s], v);
    c.maxAnisotropyAll = v;
  } else {
    if (c.maxAnisotropy[slot] == v && !Forced()) return 0;
    Flush();
    IssueSampler(slot, D3DSAMP_MAXANISOTROPY, c.maxAnisotropy[slot], v);
    // Marks the samplers as no longer uniform. The next all-sampler call then does not match, and
    // Graphics_D3D9_ApplyBlendSetup does not spread an old common value over this single setting.
    c.maxAnisotropyAll = -1;
  }
  c.drawStateChanged = 1;
  return 0;
}

int Graphics_D3D9_StateCache_SetTextureAddressUVW(int u, int v, int w, int slot) {
  if (!HasDevice()) return 0;
  if (slot > 15) return -1;
  D3D9StateCacheRecord& c = C();
  // A negative slot selects the whole range of stages. One sampler that differs is enough for the
  // range to be sent again on all three axes.
  const int first = slot < 0 ? 0 : slot;
  const int last = slot < 0 ? kD3D9Stages - 1 : slot;
  bool differs = Forced();
  for (int s = first; s <= last && !differs; ++s)
    differs = c.addressU[s] != u || c.addressV[s] != v || c.addressW[s] != w;
  if (!differs) return 0;
  Flush();
  for (int s = first; s <= last; ++s) {
    D3D9Dev_SetSamplerState(static_cast<DWORD>(s), D3DSAMP_ADDRESSU, static_cast<DWORD>(u));
    D3D9Dev_SetSamplerState(static_cast<DWORD>(s), D3DSAMP_ADDRESSV, static_cast<DWORD>(v));
    D3D9Dev_SetSamplerState(static_cast<DWORD>(s), D3DSAMP_ADDRESSW, static_cast<DWORD>(w));
    c.addressU[s] = u;
    c.addressV[s] = v;
    c.addressW[s] = w;
  }
  c.drawStateChanged = 1;
  return 0;
}

int Graphics_D3D9_StateCache_SetTextureAddress(int mode, int slot) {
  return Graphics_D3D9_StateCache_SetTextureAddressUVW(mode, mode, mode, slot);
}

int Graphics_D3D9_StateCache_SetTexCoordTransform(int on, const D3DMATRIX* matrix, int stage) {
  if (!HasDevice()) return 0;
  D3D9StateCacheRecord& c = C();
  const int stages = std::max(1, D3D9Device.maxTextureBlendStages);
  // With `on` set and a null matrix, the stage's transform is switched on but keeps the matrix the
  // device already has. The mirror's matrix stays as it was too.
  auto apply = [&](int s) {
    D3D9Dev_SetTextureStageState(static_cast<DWORD>(s), D3DTSS_TEXTURETRANSFORMFLAGS, on != 0 ? D3DTTFF_COUNT3 : 0);
    if (on != 0 && matrix != nullptr) {
      D3D9Dev_SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + s), matrix);
      c.texTransform[s] = *matrix;
    }
    c.texTransformOn[s] = on;
  };
  if (stage < 0) {
    Flush();
    for (int s = 0; s < 4 && s < stages; ++s) apply(s);
  } else if (stage < stages) {
    // Switching off what is off can be skipped. Switching on is always sent, because the matrix
    // may have changed while the flag stayed the same.
    if (c.texTransformOn[stage] == 0 && on == 0 && !Forced()) return 0;
    Flush();
    apply(stage);
  }
  c.drawStateChanged = 1;
  return 0;
}

// ---- Material and lights ------------------------------------------------------------------------

int Graphics_D3D9_StateCache_SetMaterialParam(const D3DMATERIAL9& material, const float extra[4]) {
  if (!HasDevice()) return 0;
  D3D9StateCacheRecord& c = C();
  // A null `extra` is treated as four zeros, so passing null and passing zeros compare as equal.
  const float none[4] = {0, 0, 0, 0};
  const float* e = extra != nullptr ? extra : none;
  if (!Forced() && std::memcmp(&c.material, &material, sizeof(material)) == 0 &&
      std::memcmp(c.materialExtra, e, sizeof(c.materialExtra)) == 0)
    return 0;
  Flush();
  if (D3D9Dev_SetMaterial(&material) != D3D_OK) return -1;
  c.material = material;
  std::memcpy(c.materialExtra, e, sizeof(c.materialExtra));
  const D3DCOLORVALUE& d = material.Diffuse;
  const D3DCOLORVALUE& s = material.Specular;
  // Vertex registers 11-13 and pixel registers 2-4 hold the same three rows: diffuse, specular,
  // then power with the first three extra values. The two shader stages must be changed together.
  Graphics_D3D9_WriteVertexFloat(11, d.r, d.g, d.b, d.a);
  Graphics_D3D9_WriteVertexFloat(12, s.r, s.g, s.b, s.a);
  Graphics_D3D9_WriteVertexFloat(13, material.Power, e[0], e[1], e[2]);
  Graphics_D3D9_WritePixelFloat(2, d.r, d.g, d.b, d.a);
  Graphics_D3D9_WritePixelFloat(3, s.r, s.g, s.b, s.a);
  Graphics_D3D9_WritePixelFloat(4, material.Power, e[0], e[1], e[2]);
  c.drawStateChanged = 1;
  // Ambient and emissive are not among the registers above; they reach the shaders through the
  // light-colour constants updated here.
  LightingChanged(true, false);
  return 0;
}

namespace {

struct Vec3 {
  float x, y, z;
};

// Row vectors times the matrix, as the device multiplies: with the
// translation row for positions, without it for directions.
Vec3 TransformPoint(const Matrix4x4D& m, const D3DVECTOR& v, bool translate) {
  // The factor 1 adds the matrix's fourth row, which holds the translation. With 0 a direction is
  // turned but not moved.
  const double t = translate ? 1.0 : 0.0;
  return Vec3{static_cast<float>(v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + t * m.m[3][0]),
              static_cast<float>(v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + t * m.m[3][1]),
              static_cast<float>(v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + t * m.m[3][2])};
}

Matrix4x4D ToDouble(const D3DMATRIX& m) {
  Matrix4x4D d{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) d.m[r][c] = m.m[r][c];
  return d;
}

// The two vector registers of light `index` (0-5): position in view space
// and direction turned by the view's rotation.
void WriteLightVectors(int index, const Matrix4x4D& positionView, const Matrix4x4D& directionView) {
  const D3DLIGHT9& l = D3D9StateCache.lights[index];
  const Vec3 p = TransformPoint(positionView, l.Position, true);
  const Vec3 d = TransformPoint(directionView, l.Direction, false);
  // Vertex registers exist for lights 0-3 alone, seven per light from 14 on, so light 2 has its
  // position in 28 and light 3 ends at 41. Pixel registers start at 32 and cover six lights, which
  // puts the position of light 5 in 67.
  if (index < 4) {
    Graphics_D3D9_WriteVertexFloat(14 + 7 * index, p.x, p.y, p.z, 1.0f);
    Graphics_D3D9_WriteVertexFloat(15 + 7 * index, d.x, d.y, d.z, 0.0f);
  }
  Graphics_D3D9_WritePixelFloat(32 + 7 * index, p.x, p.y, p.z, 1.0f);
  Graphics_D3D9_WritePixelFloat(33 + 7 * index, d.x, d.y, d.z, 0.0f);
}

void WriteLightConstants(int index) {
  const D3DLIGHT9& l = D3D9StateCache.lights[index];
  WriteLightVectors(index, GraphicsDrawState.view, GraphicsDrawState.view);
  // Phi and Theta are full cone angles, hence the halving. With Theta at 60 and Phi at 90 degrees,
  // the cosines are 0.866 and 0.707, the spread is 0.159 and the scale about 6.29.
  const float cosPhi = std::cos(l.Phi / 2.0f);
  const float spread = std::cos(l.Theta / 2.0f) - cosPhi;
  // A cone whose inner and outer angles meet would divide by zero.
  const float spotScale = std::fabs(spread) <= 1e-7f ? 100000.0f : 1.0f / spread;
  const float rows[5][4] = {
      {l.Diffuse.r, l.Diffuse.g, l.Diffuse.b, l.Diffuse.a},
      {l.Specular.r, l.Specular.g, l.Specular.b, l.Specular.a},
      {l.Ambient.r, l.Ambient.g, l.Ambient.b, l.Ambient.a},
      {l.Range * l.Range, l.Falloff, l.Attenuation0, l.Attenuation1},
      {l.Attenuation2, cosPhi, spotScale, 0.0f},
  };
  for (int r = 0; r < 5; ++r) {
    // The five rows follow the position and direction registers of WriteLightVectors, so the
    // offset is two more than there. Together they fill the seven registers of a light.
    if (index < 4) Graphics_D3D9_WriteVertexFloat(16 + 7 * index + r, rows[r][0], rows[r][1], rows[r][2], rows[r][3]);
    Graphics_D3D9_WritePixelFloat(34 + 7 * index + r, rows[r][0], rows[r][1], rows[r][2], rows[r][3]);
    // Lights 0-3 also have their diffuse, specular and ambient rows packed three to a light from
    // pixel register 9, ending at 20.
    if (index < 4 && r < 3)
      Graphics_D3D9_WritePixelFloat(9 + 3 * index + r, rows[r][0], rows[r][1], rows[r][2], rows[r][3]);
  }
  if (index < 4) {
    // Both switches are false for a directional light and both are true for a spot light. Each
    // light owns three booleans, and the first, 4 + 3 * index, is the enable flag written by
    // Graphics_D3D9_StateCache_SetLightEnable.
    Graphics_D3D9_WriteVertexBool(5 + 3 * index, l.Type == D3DLIGHT_POINT || l.Type == D3DLIGHT_SPOT);
    Graphics_D3D9_WriteVertexBool(6 + 3 * index, l.Type == D3DLIGHT_SPOT);
  }
}

// Each register receives one column of the matrix, so a row vector can be transformed with one dot
// product per register. The translation ends up in the fourth component.
void WriteTransposed(int firstRegister, const D3DMATRIX& m) {
  for (int c = 0; c < 4; ++c)
    Graphics_D3D9_WriteVertexFloat(firstRegister + c, m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]);
}

}  // namespace

int Graphics_D3D9_StateCache_SetLight(int index, const D3DLIGHT9& light) {
  if (!HasDevice()) return 0;
  Flush();
  // The device hears of any index; only those the mirror holds are kept.
  const HRESULT hr = D3D9Dev_SetLight(static_cast<DWORD>(index), &light);
  if (index >= 0 && index < kD3D9Lights) C().lights[index] = light;
  // The constants are computed from the mirror, so the light must be stored before this point.
  if (index >= 0 && index < 6) {
    WriteLightConstants(index);
    LightingChanged(true, true);
  }
  C().drawStateChanged = 1;
  return Issued(hr);
}

int Graphics_D3D9_StateCache_SetViewTransform(const D3DMATRIX& view) {
  if (!HasDevice()) return 0;
  const HRESULT hr = D3D9Dev_SetTransform(D3DTS_VIEW, &view);
  // Fills vertex registers 6-9, directly below the fog constants in 10.
  WriteTransposed(6, view);
  const Matrix4x4D turned = ToDouble(view);
  // Light registers hold view-space vectors, so a new view makes those of the six lights out of
  // date even though the lights themselves did not change.
  for (int i = 0; i < 6; ++i) WriteLightVectors(i, GraphicsDrawState.view, turned);
  return Issued(hr);
}

int Graphics_D3D9_StateCache_SetWorldTransform(const D3DMATRIX& world) {
  if (!HasDevice()) return 0;
  D3D9StateCacheRecord& c = C();
  if (!Forced() && std::memcmp(&c.world, &world, sizeof(world)) == 0) return 0;
  Flush();
  const HRESULT hr = D3D9Dev_SetTransform(D3DTS_WORLD, &world);
  c.world = world;
  // Fills vertex registers 94-97 with the matrix by columns.
  WriteTransposed(94, world);
  c.drawStateChanged = 1;
  return Issued(hr);
}

int Graphics_D3D9_StateCache_SetLightEnable(int index, int on) {
  if (!HasDevice()) return 0;
  D3D9StateCacheRecord& c = C();
  if (index >= 0 && index < kD3D9Lights && c.lightEnabled[index] == on && !Forced()) return 0;
  Flush();
  const HRESULT hr = D3D9Dev_LightEnable(static_cast<DWORD>(index), on);
  if (index >= 0 && index < kD3D9Lights) {
    c.lightEnabled[index] = on;
    if (on != 0 && c.maxEnabledLight < index) c.maxEnabledLight = index;
    // When the highest enabled light goes out, the search walks down to the next one still on.
    // With 0, 2 and 5 enabled, switching off 5 starts at 4 and stops at 2. If none is left the
    // result is 0, so 0 does not prove that light 0 is on.
    if (on == 0 && c.maxEnabledLight == index) {
      int m = index - 1;
      while (m > 0 && c.lightEnabled[m] == 0) --m;
      c.maxEnabledLight = std::max(m, 0);
    }
    if (index < 4 && GraphicsSystemFlags.shadersAvailable != 0) Graphics_D3D9_WriteVertexBool(4 + 3 * index, on);
    if (index < 6) LightingChanged(true, true);
  }
  c.drawStateChanged = 1;
  return Issued(hr);
}

// ---- Viewport, scissor, targets --------------------------------------------------------------------

int Graphics_D3D9_StateCache_SetViewport(const D3DVIEWPORT9& viewport) {
  if (!HasDevice()) return -1;
  D3D9StateCacheRecord& c = C();
  const D3DVIEWPORT9& v = c.viewport;
  if (!Forced() && v.X == viewport.X && v.Y == viewport.Y && v.Width == viewport.Width && v.Height == viewport.Height)
    return 0;
  if (!Forced()) Flush();
  Graphics_D3D9_EndSceneIfOpen();
  const HRESULT hr = D3D9Dev_SetViewport(&viewport);
  if (hr != D3D_OK) {
    // A failure is reported as one, not as the log call's result.
    AddLogFormatUTF16(u"ビューポートのセットに失敗しました ErrorCode %x\n", static_cast<unsigned>(hr));
    return -1;
  }
  c.viewport = viewport;
  c.drawStateChanged = 1;
  return 0;
}

// Right and bottom are exclusive: 10, 20, 110, 80 gives a size of 100 by 60. They must not lie
// below left and top, since the differences are stored as unsigned numbers. The depth range is the
// full 0 to 1.
int Graphics_D3D9_StateCache_SetViewportRect(int left, int top, int right, int bottom) {
  D3DVIEWPORT9 v{};
  v.X = static_cast<DWORD>(left);
  v.Y = static_cast<DWORD>(top);
  v.Width = static_cast<DWORD>(right - left);
  v.Height = static_cast<DWORD>(bottom - top);
  v.MinZ = 0.0f;
  v.MaxZ = 1.0f;
  return Graphics_D3D9_StateCache_SetViewport(v);
}

int Graphics_D3D9_StateCache_SetScissorRect(const RECT& rect) {
  if (!HasDevice()) return -1;
  D3D9StateCacheRecord& c = C();
  if (!Forced() && std::memcmp(&c.scissorRect, &rect, sizeof(rect)) == 0) return 0;
  Flush();
  Graphics_D3D9_EndSceneIfOpen();
  if (D3D9Dev_SetScissorRect(&rect) != D3D_OK) return -1;
  c.scissorRect = rect;
  c.drawStateChanged = 1;
  return 0;
}

int Graphics_D3D9_StateCache_SetRenderTarget(IDirect3DSurface9* surface, int slot) {
  if (!HasDevice() || slot < 0 || slot > 7) return -1;
  D3D9StateCacheRecord& c = C();
  if (c.renderTarget[slot] == surface && !Forced()) return 0;
  Flush();
  Graphics_D3D9_EndSceneIfOpen();
  if (D3D9Dev_SetRenderTarget(static_cast<DWORD>(slot), surface) != D3D_OK) return -1;
  // The pointer is stored without adding a reference, so the mirror does not keep the surface
  // alive.
  c.renderTarget[slot] = surface;
  c.drawStateChanged = 1;
  // Direct3D 9 resets the viewport to the full target when target 0 changes. Setting the same
  // rectangle here keeps the mirror from holding the old target's viewport.
  if (slot == 0 && surface != nullptr) {
    D3DSURFACE_DESC desc{};
    if (D3D9Surface_GetDesc(surface, &desc) == D3D_OK)
      Graphics_D3D9_StateCache_SetViewportRect(0, 0, static_cast<int>(desc.Width), static_cast<int>(desc.Height));
  }
  return 0;
}

// ---- Shaders, declarations, streams ---------------------------------------------------------------

int Graphics_D3D9_StateCache_SetVertexShader(IDirect3DVertexShader9* shader, int fromBatch) {
  if (!HasDevice()) return -1;
  D3D9StateCacheRecord& c = C();
  // Recorded before the comparison, because the same shader can pass between the batch and other
  // code, and the reset functions rely on who set it last.
  c.vertexShaderFromBatch = fromBatch;
  if (c.vertexShader == shader && !Forced()) return 0;
  if (D3D9Dev_SetVertexShader(shader) != D3D_OK) return -1;
  c.vertexShader = shader;
  return 0;
}

int Graphics_D3D9_StateCache_SetPixelShader(IDirect3DPixelShader9* shader, int fromBatch) {
  if (!HasDevice()) return -1;
  D3D9StateCacheRecord& c = C();
  c.pixelShaderFromBatch = fromBatch;
  // A shader set from outside the batch marks the drawing state as changed; the batch's own choice
  // does not.
  if (fromBatch == 0) c.drawStateChanged = 1;
  if (c.pixelShader == shader && !Forced()) return 0;
  if (D3D9Dev_SetPixelShader(shader) != D3D_OK) return -1;
  c.pixelShader = shader;
  return 0;
}

int Graphics_D3D9_StateCache_ResetVertexShader(int keepBatch) {
  if (!HasDevice()) return -1;
  D3D9StateCacheRecord& c = C();
  // With keepBatch set, a shader the batch itself installed stays, along with its declaration.
  if (keepBatch != 0 && c.vertexShaderFromBatch != 0) return 0;
  Flush();
  D3D9Dev_SetVertexShader(nullptr);
  D3D9Dev_SetVertexDeclaration(nullptr);
  c.vertexShader = nullptr;
  // The declaration and vertex format are forgotten together with the shader, so the next draw has
  // to set its vertex layout anew.
  c.vertexDeclaration = nullptr;
  c.vertexShaderFromBatch = 0;
  c.fvf = 0;
  return 0;
}

int Graphics_D3D9_StateCache_ResetPixelShader(int keepBatch) {
  if (!HasDevice()) return -1;
  D3D9StateCacheRecord& c = C();
  if (keepBatch != 0 && c.pixelShaderFromBatch != 0) return 0;
  Flush();
  D3D9Dev_SetPixelShader(nullptr);
  c.pixelShader = nullptr;
  c.pixelShaderFromBatch = 0;
  return 0;
}

int Graphics_D3D9_StateCache_SetFVF(std::uint32_t fvf) {
  if (!HasDevice()) return -1;
  D3D9StateCacheRecord& c = C();
  // A declaration and a fixed vertex format exclude each other on the device, so the declaration
  // goes first.
  if (c.vertexDeclaration != nullptr) {
    D3D9Dev_SetVertexDeclaration(nullptr);
    c.vertexDeclaration = nullptr;
  }
  // Zero is normally recorded without a device call. Any other format is sent without comparison.
  if (fvf != 0 || Forced()) {
    if (D3D9Dev_SetFVF(fvf) != D3D_OK) return -1;
  }
  c.fvf = fvf;
  return 0;
}

int Graphics_D3D9_StateCache_SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  if (!HasDevice()) return -1;
  D3D9StateCacheRecord& c = C();
  // A declaration takes the place of the fixed vertex format, so the mirror's format is cleared
  // even if the declaration turns out to be unchanged.
  c.fvf = 0;
  if (c.vertexDeclaration == declaration && !Forced()) return 0;
  if (D3D9Dev_SetVertexDeclaration(declaration) != D3D_OK) return -1;
  c.vertexDeclaration = declaration;
  return 0;
}

int Graphics_D3D9_StateCache_SetVertexBuffer(IDirect3DVertexBuffer9* buffer, int stride) {
  if (!HasDevice()) return -1;
  D3D9StateCacheRecord& c = C();
  if (c.vertexBuffer == buffer && c.vertexStride == stride && !Forced()) return 0;
  c.vertexBuffer = buffer;
  c.vertexStride = stride;
  // A null buffer is noted in the mirror alone; the device keeps its stream. The next real buffer
  // then differs from the mirror and is sent. Index buffers work the same way.
  if (buffer == nullptr) return 0;
  return Issued(D3D9Dev_SetStreamSource(0, buffer, 0, static_cast<UINT>(stride)));
}

int Graphics_D3D9_StateCache_SetIndexBuffer(IDirect3DIndexBuffer9* buffer) {
  if (!HasDevice()) return -1;
  D3D9StateCacheRecord& c = C();
  if (c.indexBuffer == buffer && !Forced()) return 0;
  c.indexBuffer = buffer;
  if (buffer == nullptr) return 0;
  return Issued(D3D9Dev_SetIndices(buffer));
}

int Graphics_D3D9_ResetTexCoordIndices() {
  if (!HasDevice()) return 0;
  D3D9StateCacheRecord& c = C();
  const int stages = std::min(kD3D9Stages, std::max(1, D3D9Device.maxTextureBlendStages));
  for (int s = 0; s < stages; ++s) {
    // Makes each stage read the coordinate set of its own number, unlike
    // Graphics_D3D9_StateCache_ApplyBaseState, which gives the first four stages sets 0, 1, 1 and
    // 0.
    if (c.stage[s].texCoordIndex == s && !Forced()) continue;
    D3D9Dev_SetTextureStageState(static_cast<DWORD>(s), D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(s));
    c.stage[s].texCoordIndex = s;
  }
  return 0;
}

// Clears the scene flag in any case and ignores the device's result. Direct3D 9 needs an open
// scene for drawing, so a new one has to be begun before the next draw.
int Graphics_D3D9_EndSceneIfOpen() {
  if (HasDevice() && C().inScene != 0) D3D9Dev_EndScene();
  C().inScene = 0;
  return 0;
}

// ---- Base state and blend set-ups ----------------------------------------------------------------

int Graphics_D3D9_StateCache_ApplyBaseState() {
  if (!HasDevice()) return 0;
  D3D9StateCacheRecord& c = C();
  if (!Forced()) Flush();
  // These calls bypass the comparison on purpose and send what the mirror holds, which leaves
  // device and mirror in agreement for the first four samplers.
  for (int s = 0; s < 4; ++s) {
    D3D9Dev_SetSamplerState(static_cast<DWORD>(s), D3DSAMP_ADDRESSU, static_cast<DWORD>(c.addressU[s]));
    D3D9Dev_SetSamplerState(static_cast<DWORD>(s), D3DSAMP_ADDRESSV, static_cast<DWORD>(c.addressV[s]));
  }
  const int indices[4] = {0, 1, 1, 0};
  const int stages = std::min(4, std::max(1, D3D9Device.maxTextureBlendStages));
  for (int s = 0; s < stages; ++s) {
    D3D9Dev_SetTextureStageState(static_cast<DWORD>(s), D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(indices[s]));
    c.stage[s].texCoordIndex = indices[s];
    // The result argument may be set only on devices that support a temporary register, so devices
    // without one are left out.
    if (D3D9Device.tempRegister != 0) {
      D3D9Dev_SetTextureStageState(static_cast<DWORD>(s), D3DTSS_RESULTARG, D3DTA_CURRENT);
      c.stage[s].resultToTemp = 0;
    }
  }
  D3D9Dev_SetRenderState(D3DRS_SHADEMODE, static_cast<DWORD>(c.shadeMode));
  D3D9Dev_SetRenderState(D3DRS_LIGHTING, static_cast<DWORD>(c.lightingEnabled));
  D3D9Dev_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  D3D9Dev_SetRenderState(D3DRS_DITHERENABLE, 0);
  Graphics_D3D9_WriteVertexFloat(0, 0.0f, 1.0f, 0.0f, 0.0f);
  Graphics_D3D9_WritePixelFloat(0, 0.0f, 0.5f, 1.0f, 2.0f);
  // A batch vertex shader survives this call, while the pixel shader is removed whoever set it.
  Graphics_D3D9_StateCache_ResetVertexShader(1);
  Graphics_D3D9_StateCache_ResetPixelShader(0);
  // Forgetting the buffers makes the next set call for a real buffer reach the device.
  c.vertexBuffer = nullptr;
  c.indexBuffer = nullptr;
  return 0;
}

namespace {

// Issues one blend render state from `want` when it is set (not -1) and
// differs; under the full re-issue a -1 sends the stored value again when
// that is a real factor. The factors start at D3DBLEND_ZERO (1): a zero
// left in the mirror by a multiply must reach a new device too, which
// starts from ONE, or the next multiply finds the mirror already holding
// ZERO, sends nothing and adds the source in full.
void IssueBlendState(D3DRENDERSTATETYPE state, std::int32_t& mirror, std::int32_t want) {
  if (want == -1) {
    if (Forced() && mirror >= static_cast<std::int32_t>(D3DBLEND_ZERO))
      D3D9Dev_SetRenderState(state, static_cast<DWORD>(mirror));
    return;
  }
  if (mirror == want && !Forced()) return;
  D3D9Dev_SetRenderState(state, static_cast<DWORD>(want));
  mirror = want;
}

// The same for a stage state: under the full re-issue a -1 sends the stored
// value again, so that a new device (which starts from its own defaults)
// holds what the mirror says it holds.
void IssueStageState(int s, D3DTEXTURESTAGESTATETYPE type, std::int16_t& mirror, std::int16_t want) {
  if (want == -1) {
    if (Forced() && mirror >= 0)
      D3D9Dev_SetTextureStageState(static_cast<DWORD>(s), type, static_cast<DWORD>(static_cast<std::uint16_t>(mirror)));
    return;
  }
  if (mirror == want && !Forced()) return;
  // Going through the unsigned 16-bit type prevents sign extension: a stored 0xFFFE would
  // otherwise arrive as 0xFFFFFFFE.
  D3D9Dev_SetTextureStageState(static_cast<DWORD>(s), type, static_cast<DWORD>(static_cast<std::uint16_t>(want)));
  mirror = want;
}

void BindStageTexture(int s, IDirect3DBaseTexture9* texture) {
  D3D9StateCacheRecord& c = C();
  if (c.stage[s].texture == texture && !Forced()) return;
  D3D9Dev_SetTexture(static_cast<DWORD>(s), texture);
  // Direct3D 9 has four vertex texture samplers, so the first four stages are bound there as well.
  // One mirror entry stands for both bindings, which therefore have to change together.
  if (s < 4) D3D9Dev_SetTexture(D3DVERTEXTEXTURESAMPLER0 + static_cast<DWORD>(s), texture);
  c.stage[s].texture = texture;
}

}  // namespace

// Brings the device from the mirrored set-up to `setup`, sending the differences. It does not
// flush, so callers must do that first if geometry is queued. With userShader set, blend states
// and textures are applied but the texture stage operations are left alone, because a pixel shader
// replaces them.
int Graphics_D3D9_ApplyBlendSetup(const D3D9BlendDescription& setup, int userShader) {
  if (!HasDevice()) return 0;
  D3D9StateCacheRecord& c = C();
  D3D9BlendSetup& m = c.blend;
  const D3D9BlendSetup& w = setup.blend;
  IssueBlendState(D3DRS_ALPHAFUNC, m.alphaFunc, w.alphaFunc);
  IssueBlendState(D3DRS_ALPHAREF, m.alphaRef, w.alphaRef);
  IssueBlendState(D3DRS_ALPHATESTENABLE, m.alphaTestEnable, w.alphaTestEnable);
  IssueBlendState(D3DRS_ALPHABLENDENABLE, m.alphaBlendEnable, w.alphaBlendEnable);
  // Any 32-bit value is a valid colour, so there is no -1 meaning "leave as it is" here.
  if (m.textureFactor != w.textureFactor || Forced()) {
    D3D9Dev_SetRenderState(D3DRS_TEXTUREFACTOR, w.textureFactor);
    m.textureFactor = w.textureFactor;
  }
  // The factor colour's bytes in memory order (blue first), as floats.
  const D3DCOLOR f = w.textureFactor;
  Graphics_D3D9_WritePixelFloat(5, static_cast<float>(f & 0xFF) / 255.0f, static_cast<float>((f >> 8) & 0xFF) / 255.0f,
                                static_cast<float>((f >> 16) & 0xFF) / 255.0f, static_cast<float>(f >> 24) / 255.0f);
  IssueBlendState(D3DRS_SRCBLEND, m.srcBlend, w.srcBlend);
  IssueBlendState(D3DRS_DESTBLEND, m.destBlend, w.destBlend);
  IssueBlendState(D3DRS_BLENDOP, m.blendOp, w.blendOp);
  IssueBlendState(D3DRS_SEPARATEALPHABLENDENABLE, m.separateAlphaBlendEnable, w.separateAlphaBlendEnable);
  IssueBlendState(D3DRS_SRCBLENDALPHA, m.srcBlendAlpha, w.srcBlendAlpha);
  IssueBlendState(D3DRS_DESTBLENDALPHA, m.destBlendAlpha, w.destBlendAlpha);
  IssueBlendState(D3DRS_BLENDOPALPHA, m.blendOpAlpha, w.blendOpAlpha);

  const int deviceStages = std::min(kD3D9Stages, std::max(1, D3D9Device.maxTextureBlendStages));
  const int used = std::clamp(w.stageCount, 0, kD3D9Stages);
  // A bound pixel shader overrides the fixed-function stages, so it has to be removed before they
  // can take effect.
  if (userShader == 0 && c.pixelShader != nullptr) {
    D3D9Dev_SetPixelShader(nullptr);
    c.pixelShader = nullptr;
    c.pixelShaderFromBatch = 0;
  }
  for (int s = 0; s < used; ++s) {
    const D3D9StageSetup& want = setup.stages[s];
    D3D9StageSetup& have = c.stage[s];
    BindStageTexture(s, want.texture);
    // Textures are bound for each used stage, but stage operations go no further than the number
    // of blend stages the device has.
    if (userShader != 0 || s >= deviceStages) continue;
    if (have.texCoordIndex != want.texCoordIndex || Forced()) {
      D3D9Dev_SetTextureStageState(static_cast<DWORD>(s), D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(want.texCoordIndex));
      have.texCoordIndex = want.texCoordIndex;
    }
    if (D3D9Device.tempRegister != 0 && (have.resultToTemp != want.resultToTemp || Forced())) {
      D3D9Dev_SetTextureStageState(static_cast<DWORD>(s), D3DTSS_RESULTARG,
                                   want.resultToTemp != 0 ? D3DTA_TEMP : D3DTA_CURRENT);
      have.resultToTemp = want.resultToTemp;
    }
    IssueStageState(s, D3DTSS_ALPHAOP, have.alphaOp, want.alphaOp);
    IssueStageState(s, D3DTSS_ALPHAARG1, have.alphaArg1, want.alphaArg1);
    IssueStageState(s, D3DTSS_ALPHAARG2, have.alphaArg2, want.alphaArg2);
    IssueStageState(s, D3DTSS_COLOROP, have.colorOp, want.colorOp);
    IssueStageState(s, D3DTSS_COLORARG1, have.colorArg1, want.colorArg1);
    IssueStageState(s, D3DTSS_COLORARG2, have.colorArg2, want.colorArg2);
  }
  // Later stages lose their textures, so nothing stays bound by accident. Their operations
  // normally need no call, since the disabled stage that closes the program stops the ones after
  // it.
  for (int s = used; s < kD3D9Stages; ++s) {
    if (c.stage[s].texture != nullptr) BindStageTexture(s, nullptr);
    // In a forced re-issue the remaining stages are disabled explicitly, which also brings their
    // mirror entries to known values.
    if (Forced() && userShader == 0 && s < deviceStages) {
      D3D9StageSetup off{};
      off.alphaOp = off.colorOp = static_cast<std::int16_t>(D3DTOP_DISABLE);
      off.alphaArg1 = off.alphaArg2 = off.colorArg1 = off.colorArg2 = 0;
      D3D9StageSetup& have = c.stage[s];
      IssueStageState(s, D3DTSS_ALPHAOP, have.alphaOp, off.alphaOp);
      IssueStageState(s, D3DTSS_COLOROP, have.colorOp, off.colorOp);
      IssueStageState(s, D3DTSS_ALPHAARG1, have.alphaArg1, 0);
      IssueStageState(s, D3DTSS_ALPHAARG2, have.alphaArg2, 0);
      IssueStageState(s, D3DTSS_COLORARG1, have.colorArg1, 0);
      IssueStageState(s, D3DTSS_COLORARG2, have.colorArg2, 0);
      if (D3D9Device.tempRegister != 0) {
        D3D9Dev_SetTextureStageState(static_cast<DWORD>(s), D3DTSS_RESULTARG, D3DTA_CURRENT);
        have.resultToTemp = 0;
      }
    }
  }
  // Must be stored before the anisotropy call below, which reads this count to decide how many
  // samplers to cover.
  m.stageCount = used;
  if (used != c.stageCountIssued) {
    // The filters already cover every sampler; the all-sampler anisotropy
    // covers at least as many samplers as stages, so a longer program may
    // reach samplers it has not set yet.
    c.stageCountIssued = used;
    if (c.maxAnisotropyAll > 0) Graphics_D3D9_StateCache_SetAnisotropy(c.maxAnisotropyAll, -1);
  }
  return 0;
}

int Graphics_D3D9_StateCache_SetCustomBlend(const D3D9BlendDescription& description, int userShader) {
  if (!HasDevice()) return 0;
  Flush();
  Graphics_D3D9_ApplyBlendSetup(description, userShader);
  D3D9StateCacheRecord& c = C();
  // The device now holds this description rather than the batch's own, so the batch's set-up is
  // marked as still to be applied.
  c.blendSetupPending = 1;
  c.textureChanged = 1;
  c.drawStateChanged = 1;
  return 0;
}

// ---- Full re-issue ------------------------------------------------------------------------------

int Graphics_D3D9_ReapplyAllStates() {
  if (!HasDevice()) return 0;
  D3D9StateCacheRecord& c = C();
  // While this is set, the comparisons in the setters let equal values through, so handing each
  // setter its own mirrored value sends that value again. It has to be cleared at the end, or
  // later calls would lose the saving of the cache.
  c.forceReissue = 1;
  c.drawStateChanged = 1;
  Graphics_D3D9_StateCache_SetFogEnable(c.fogEnable);
  // An empty viewport or scissor rectangle means none was recorded yet, so the device keeps its
  // own.
  if (c.viewport.Width != 0 && c.viewport.Height != 0) Graphics_D3D9_StateCache_SetViewport(c.viewport);
  if (c.scissorRect.right > c.scissorRect.left) Graphics_D3D9_StateCache_SetScissorRect(c.scissorRect);
  BindStageTexture(0, c.batchTexture);
  Graphics_D3D9_StateCache_ApplyBaseState();
  // Individually set filters leave draw mode 3, which cannot be replayed as a mode, so they are
  // replaced by point sampling.
  Graphics_D3D9_StateCache_SetDrawMode(c.drawMode >= 0 && c.drawMode <= 2 ? c.drawMode : 0);
  Graphics_D3D9_ApplyBlendSetup(c.batchSetup, 0);
  Graphics_D3D9_ApplyBlendSetup(c.batchSetup, 1);
  Graphics_D3D9_StateCache_SetDepthEnable(c.zEnable);
  Graphics_D3D9_StateCache_SetDepthWrite(c.zWriteEnable);
  Graphics_D3D9_StateCache_SetDepthFunc(c.zFunc);
  Graphics_D3D9_StateCache_SetDepthBias(c.depthBias);
  Graphics_D3D9_StateCache_SetFillMode(c.fillMode);
  // Has to come after the base state, which switches culling off on the device without recording
  // it.
  Graphics_D3D9_StateCache_SetCull(c.cullMode);
  Graphics_D3D9_StateCache_SetShadeMode(c.shadeMode);
  Graphics_D3D9_StateCache_SetMaterialParam(c.material, c.materialExtra);
  Graphics_D3D9_StateCache_SetSpecular(c.specularEnabled);
  Graphics_D3D9_StateCache_SetUseVertexDiffuse(c.useVertexDiffuse);
  Graphics_D3D9_StateCache_SetUseVertexSpecular(c.useVertexSpecular);
  // Every register again as the device last had it.
  ShaderConstantLayers& k = D3D9ShaderConstants;
  // Runs after the setters, because several of them write constants of their own.
  for (int kind = 0; kind < kShaderConstKinds; ++kind)
    Graphics_D3D9_ShaderConst_ApplyToDevice(&k, kind, 0, k.deviceValues[kind], k.registerCount[kind]);
  c.forceReissue = 0;
  return 0;
}

void Graphics_D3D9_StateCache_ClearDeviceFields() {
  // Sets the object pointers to null without releasing anything, while plain values such as depth,
  // fog or cull mode stay for Graphics_D3D9_ReapplyAllStates. Pointers kept past the life of their
  // device could match a new object at the same address and suppress its first set call.
  D3D9StateCacheRecord& c = C();
  c.vertexShader = nullptr;
  c.pixelShader = nullptr;
  c.vertexDeclaration = nullptr;
  c.vertexBuffer = nullptr;
  c.indexBuffer = nullptr;
  c.batchTexture = nullptr;
  c.fvf = 0;
  for (IDirect3DSurface9*& t : c.renderTarget) t = nullptr;
  for (D3D9StageSetup& s : c.stage) s.texture = nullptr;
  Graphics_D3D9_ForgetBatchTextures();
  D3D9DrawSetting.pixelShader = nullptr;
  D3D9DrawSetting.setupMade = 0;
}

void Graphics_D3D9_ForgetBatchTextures() {
  // Forgets textures in both the draw settings and the batch's stage list, since either could
  // bring an old pointer back. The pending flag makes the batch apply its set-up again.
  D3D9DrawSetting.texture = nullptr;
  D3D9DrawSetting.blendTexture = nullptr;
  for (D3D9StageSetup& s : C().batchSetup.stages) s.texture = nullptr;
  C().blendSetupPending = 1;
}

void Graphics_D3D9_StateCache_ReleaseHeld() { Graphics_D3D9_StateCache_ClearDeviceFields(); }

// ---- Colour descriptions -----------------------------------------------------------------------

const ColorData* Graphics_D3D9_FormatColorData(D3DFORMAT format) {
  // An entry describes a format in one of two ways. Packed formats give the total bits and colour
  // masks, such as 16 bits with 0xF800, 0x7E0 and 0x1F for 5-6-5. The others leave those at zero
  // and give channel count, bits per channel and whether the channels are floating point, such as
  // 4, 16 and 1 for A16B16G16R16F.
  struct Entry {
    D3DFORMAT format;
    int bits;
    std::uint32_t r, g, b, a;
    int channels, channelBits, isFloat;
  };
  static const Entry kEntries[] = {
      {D3DFMT_R8G8B8, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
      {D3DFMT_A8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0, 0, 0},
      {D3DFMT_X8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
      {D3DFMT_R5G6B5, 16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0},
      {D3DFMT_X1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0},
      {D3DFMT_A1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0, 0, 0},
      {D3DFMT_A4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0xF000, 0, 0, 0},
      {kD3D9FmtR3G3B2, 8, 0xE0, 0x1C, 0x3, 0, 0, 0, 0},
      {kD3D9FmtA8R3G3B2, 16, 0xE0, 0x1C, 0x3, 0xFF00, 0, 0, 0},
      {kD3D9FmtX4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0, 0, 0, 0},
      {kD3D9FmtA2B10G10R10, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000u, 0, 0, 0},
      {D3DFMT_A8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u, 0, 0, 0},
      {D3DFMT_X8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0},
      {D3DFMT_G16R16, 0, 0, 0, 0, 0, 2, 16, 0},
      {kD3D9FmtA2R10G10B10, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u, 0, 0, 0},
      {D3DFMT_A16B16G16R16, 0, 0, 0, 0, 0, 4, 16, 0},
      {D3DFMT_L8, 0, 0, 0, 0, 0, 1, 8, 0},
      {kD3D9FmtA8L8, 0, 0, 0, 0, 0, 2, 8, 0},
      {kD3D9FmtV8U8, 0, 0, 0, 0, 0, 2, 8, 0},
      {kD3D9FmtL16, 0, 0, 0, 0, 0, 1, 16, 0},
      {D3DFMT_R16F, 0, 0, 0, 0, 0, 1, 16, 1},
      {D3DFMT_G16R16F, 0, 0, 0, 0, 0, 2, 16, 1},
      {D3DFMT_A16B16G16R16F, 0, 0, 0, 0, 0, 4, 16, 1},
      {D3DFMT_R32F, 0, 0, 0, 0, 0, 1, 32, 1},
      {D3DFMT_G32R32F, 0, 0, 0, 0, 0, 2, 32, 1},
      {D3DFMT_A32B32G32R32F, 0, 0, 0, 0, 0, 4, 32, 1},
  };
  constexpr int kCount = static_cast<int>(sizeof(kEntries) / sizeof(kEntries[0]));
  static ColorData table[kCount];
  // The static initialiser fills the table once, on the first call, and the language guarantees
  // this even with several threads.
  static const bool built = [] {
    for (int i = 0; i < kCount; ++i) {
      const Entry& e = kEntries[i];
      ColorData_SetFromMasks(&table[i], e.bits, e.r, e.g, e.b, e.a, e.channels, e.channelBits, e.isFloat);
    }
    return true;
  }();
  (void)built;
  // Both arrays share one index, so a match in the entries selects the finished description. The
  // pointer refers to static storage: it stays valid and must not be freed. An unlisted format
  // gives null.
  for (int i = 0; i < kCount; ++i)
    if (kEntries[i].format == format) return &table[i];
  return nullptr;
}

void Graphics_D3D9_StateCacheResetForTests() {
  // Replaces the mirror and the constant store without telling a device, so with a live device the
  // two may disagree until states are sent again.
  D3D9StateCache = D3D9StateCacheRecord{};
  Graphics_D3D9_ShaderConst_Init(&D3D9ShaderConstants);
}

}  // namespace GameLib
