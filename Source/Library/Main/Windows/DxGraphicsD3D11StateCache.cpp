// The Direct3D 11 state cache: setters, the state-object caches, the shared
// constant buffers, lights, material and fog.
//
// Every setter follows one rule: an unchanged value returns at once (unless
// the cache is forced to re-issue); a change first draws what the vertex
// batch and the model queue hold, so that those vertices keep the state
// they were gathered under, and only then stores the value.
#include "DxGraphicsD3D11StateCache.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "../DxGraphics.h"
#include "../DxGraphicsDispatch.h"
#include "../DxLog.h"
#include "../DxMemory.h"
#include "../DxModel.h"
#include "DxGraphicsD3D11.h"
#include "DxGraphicsD3D11Calls.h"
#include "DxGraphicsD3D11Draw.h"

namespace GameLib {

// Keeps a CPU-side copy of the Direct3D 11 pipeline state and sends the device what differs from
// it. State takes three roads: viewport, targets, shaders, textures and input-assembler bindings
// go to the context at once; blend, depth, rasteriser and sampler descriptions are recorded and
// marked dirty; shader constants go into CPU copies of the shared buffers. Commit turns dirty
// descriptions into state objects and uploads dirty buffers, so it has to run between such a
// setter and the draw that relies on it. While forceReissue is set, an equal value still counts as
// a change.
D3D11StateCacheRecord D3D11StateCache{};

namespace {

using namespace standin;

constexpr UINT Z = D3D11_BLEND_ZERO;
constexpr UINT O = D3D11_BLEND_ONE;
constexpr UINT SC = D3D11_BLEND_SRC_COLOR;
constexpr UINT ISC = D3D11_BLEND_INV_SRC_COLOR;
constexpr UINT SA = D3D11_BLEND_SRC_ALPHA;
constexpr UINT ISA = D3D11_BLEND_INV_SRC_ALPHA;
constexpr UINT DC = D3D11_BLEND_DEST_COLOR;
constexpr UINT IDC = D3D11_BLEND_INV_DEST_COLOR;
constexpr UINT IDA = D3D11_BLEND_INV_DEST_ALPHA;
constexpr UINT ADD = D3D11_BLEND_OP_ADD;
constexpr UINT REV = D3D11_BLEND_OP_REV_SUBTRACT;

// Builds one table row. The colour write mask is the same for the whole table, so it is filled in
// here; the arguments otherwise follow the field order of the render-target description.
constexpr D3D11BlendRow Row(int kind, BOOL enable, UINT src, UINT dest, UINT op, UINT srcA, UINT destA, UINT opA,
                            int discard) {
  return D3D11BlendRow{kind, {enable, src, dest, op, srcA, destA, opA, D3D11_COLOR_WRITE_ENABLE_ALL}, discard};
}

// The user values of row 32 index these maps.
constexpr UINT kFactorMap[11] = {D3D11_BLEND_ZERO,         D3D11_BLEND_ONE,
                                 D3D11_BLEND_SRC_COLOR,    D3D11_BLEND_INV_SRC_COLOR,
                                 D3D11_BLEND_SRC_ALPHA,    D3D11_BLEND_INV_SRC_ALPHA,
                                 D3D11_BLEND_DEST_COLOR,   D3D11_BLEND_INV_DEST_COLOR,
                                 D3D11_BLEND_DEST_ALPHA,   D3D11_BLEND_INV_DEST_ALPHA,
                                 D3D11_BLEND_SRC_ALPHA_SAT};
// Indices 0 to 4 are valid here and 0 to 10 in kFactorMap; D3D11UserBlendDesc checks both ranges
// before it reads either map.
constexpr UINT kOperationMap[5] = {D3D11_BLEND_OP_ADD, D3D11_BLEND_OP_SUBTRACT, D3D11_BLEND_OP_REV_SUBTRACT,
                                   D3D11_BLEND_OP_MIN, D3D11_BLEND_OP_MAX};

// Filters that get shared sampler objects; a filter's position in this
// list is its index in the sampler cache.
constexpr UINT kCachedFilters[18] = {0, 1, 4, 5, 16, 17, 20, 21, 85, 128, 129, 132, 133, 144, 145, 148, 149, 213};

// Sent to the shader as the fourth fog constant, next to the density.
constexpr float kEuler = 2.7182817f;

// Float offsets in the shared constant buffers.
constexpr int kLightBlockFloats = 28;
// 168 is 6 x 28: six light blocks fit in front of the material, and a seventh would write over it.
// From here on the offsets count floats from the start of the vertex base buffer, four to a shader
// register.
constexpr int kVbMaterialDiffuse = 168;
constexpr int kVbMaterialSpecular = 172;
constexpr int kVbAmbient = 176;
constexpr int kVbPower = 180;
constexpr int kVbMaterialExtra = 181;
constexpr int kVbFog = 184;
constexpr int kVbFogColor = 188;
// The matrices lie back to back. The two full ones take 16 floats each (0 to 31), view and world
// take three rows of four (32 to 43 and 44 to 55), so uploading a fourth row of the view would
// overwrite the start of the world matrix.
constexpr int kVtScreenToClip = 0;
constexpr int kVtProjection = 16;
constexpr int kVtView = 32;
constexpr int kVtWorld = 44;
constexpr int kVtParam = 56;
constexpr int kVtVertexDiffuse = 60;
constexpr int kVtVertexSpecular = 61;
constexpr int kVtSpecular = 62;
constexpr int kVttTexTransform = 48;
// Offsets in the pixel base buffer. The entries at 8 and 9 hold integers, written with WriteInt;
// the others hold floats.
constexpr int kPbFactor = 0;
constexpr int kPbMulAlpha = 4;
constexpr int kPbAlphaRef = 5;
constexpr int kPbAlphaFunc = 8;
constexpr int kPbSwitchI = 9;
constexpr int kPbSwitchM = 12;
constexpr int kPbSwitchN = 15;

D3D11StateCacheRecord& C() { return D3D11StateCache; }
bool Forced() { return D3D11StateCache.forceReissue != 0; }
bool HasDevice() { return Graphics_D3D11_HasDevice(); }

// Draws what was gathered under the current state: the vertex batch, then
// a queued model draw.
void FlushPending() {
  Graphics_FlushVertices(0);
  if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
}

// True when the setter must go on (the value changed, or the cache is
// forced); the pending draws are flushed first.
bool Changing(bool same) {
  // The flush has to come before the caller stores anything: the draws it issues read this same
  // cache, and a value stored first would leak into vertices gathered under the old one. A forced
  // cache flushes and goes on even for an equal value.
  if (same && !Forced()) return false;
  FlushPending();
  return true;
}

// Compares bytes, not values: 0.0f and -0.0f count as different, which costs one needless re-send,
// and any padding takes part too. Use it only for plain data without pointers to compare through.
template <class T>
bool Same(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The CPU copy of a shared buffer, or null while that buffer does not exist. A write through this
// pointer reaches the device only after MarkDirty and an upload.
float* Floats(int which) { return Graphics_D3D11_SharedConstants(which); }

// Indexes the shared list without a range check, so `which` must be one of the shared buffer
// constants.
void MarkDirty(int which) {
  D3D11ConstantBuffer* b = D3D11ConstantBuffers.shared[which];
  if (b != nullptr) b->dirty = 1;
}

// Copies into the CPU copy and leaves the upload to Commit. It neither compares nor flushes; that
// is the calling setter's part. Without a buffer the values are dropped silently, so state that
// must survive a missing buffer also needs its field in the cache record.
void WriteFloats(int which, int offset, const float* values, int count) {
  float* f = Floats(which);
  if (f == nullptr) return;
  std::memcpy(f + offset, values, sizeof(float) * static_cast<std::size_t>(count));
  MarkDirty(which);
}

void WriteFloat(int which, int offset, float value) { WriteFloats(which, offset, &value, 1); }

// Copies the bits unconverted, for a constant the shader reads as an integer: 1 is stored as
// 0x00000001, whereas WriteFloat would store 0x3F800000.
void WriteInt(int which, int offset, std::int32_t value) {
  float* f = Floats(which);
  if (f == nullptr) return;
  std::memcpy(f + offset, &value, sizeof(value));
  MarkDirty(which);
}

// A 4 x 4 matrix transposed (column i becomes row i) into `rows` rows.
void WriteColumnsAsRows(int which, int offset, const Matrix4x4F& m, int rows) {
  // Room for four rows, the largest count used. With three rows the matrix's fourth column is
  // dropped, which an affine matrix does not need because it is always 0, 0, 0, 1.
  float out[16];
  for (int r = 0; r < rows; ++r) {
    // Row r of the output is column r of the matrix, so the translation m[3][0..2] ends up as the
    // last element of each of the first three rows. The shader can then transform a point with one
    // dot product per row.
    for (int k = 0; k < 4; ++k) out[r * 4 + k] = m.m[k][r];
  }
  WriteFloats(which, offset, out, rows * 4);
}

// The light block's position (with translation) and direction (rotation
// and scale only) in view space.
void WriteLightPlacement(int index) {
  // Reads the cached light and the cached view, so it has to run again whenever either of them
  // changes: WriteLightBlock covers the first case and SetViewTransform the second.
  const D3D11Light& l = C().lights[index];
  const Matrix4x4F& v = C().viewMatrix;
  float position[3];
  float direction[3];
  for (int i = 0; i < 3; ++i) {
    // Row vector times matrix: the point picks up the translation row v.m[3], the direction on the
    // next line does not. The direction is not normalised again, so a scaled view matrix also
    // scales its length.
    position[i] = l.position[0] * v.m[0][i] + l.position[1] * v.m[1][i] + l.position[2] * v.m[2][i] + v.m[3][i];
    direction[i] = l.direction[0] * v.m[0][i] + l.direction[1] * v.m[1][i] + l.direction[2] * v.m[2][i];
  }
  const int block = index * kLightBlockFloats;
  // Three floats each, not four: the fourth lane of these two registers holds the squared range
  // (block + 7) and the falloff (block + 11), which WriteLightBlock has already filled. For light
  // 2 the block starts at 56 and its position at 60.
  WriteFloats(kD3D11CbVertexBase, block + 4, position, 3);
  WriteFloats(kD3D11CbVertexBase, block + 8, direction, 3);
}

// Rebuilds a light's whole 28-float block from the cached light. The ambient colour goes in
// unmultiplied, so UpdateLightColors must follow to bring in the material's ambient, as SetLight
// does.
void WriteLightBlock(int index) {
  const D3D11Light& l = C().lights[index];
  float* f = Floats(kD3D11CbVertexBase);
  if (f == nullptr) return;
  float* b = f + index * kLightBlockFloats;
  std::memset(b, 0, sizeof(float) * kLightBlockFloats);
  // The type is copied as raw bits, as WriteInt does, since this lane is read as an integer.
  std::memcpy(b, &l.type, sizeof(l.type));
  // Stored squared, so that a distance test can compare squared lengths without a square root.
  b[7] = l.range * l.range;
  b[11] = l.falloff;
  for (int i = 0; i < 3; ++i) {
    b[12 + i] = l.diffuse[i];
    b[16 + i] = l.specular[i];
  }
  const float cosHalfPhi = std::cos(l.phi / 2.0f);
  const float cosHalfTheta = std::cos(l.theta / 2.0f);
  b[15] = cosHalfPhi;
  // Scaled by 1 / spread, the cosines between the outer and the inner edge run from 0 to 1. With
  // phi 90 and theta 60 degrees the half-angle cosines are 0.7071 and 0.8660, the spread is 0.1589
  // and the stored scale about 6.29.
  const float spread = cosHalfTheta - cosHalfPhi;
  // A cone whose inner and outer angles meet would divide by zero: the
  // edge is then as hard as the constant allows.
  b[19] = std::fabs(spread) <= 1e-7f ? 100000.0f : 1.0f / spread;
  for (int i = 0; i < 4; ++i) b[20 + i] = l.ambient[i];
  b[24] = l.attenuation0;
  b[25] = l.attenuation1;
  b[26] = l.attenuation2;
  MarkDirty(kD3D11CbVertexBase);
  // Last, because the memset above also cleared the position and direction lanes.
  WriteLightPlacement(index);
}

// Writes diffuse, specular, power and the extra values. Ambient and emissive are missing here on
// purpose of layout: they reach the shader only as products, through UpdateLightColors.
void WriteMaterial() {
  const D3D11StateCacheRecord& c = C();
  WriteFloats(kD3D11CbVertexBase, kVbMaterialDiffuse, c.material.diffuse, 4);
  WriteFloats(kD3D11CbVertexBase, kVbMaterialSpecular, c.material.specular, 4);
  // A power of 0 would make the specular term 0^0 in the shader.
  WriteFloat(kD3D11CbVertexBase, kVbPower, c.material.power < 1e-11f ? 1e-11f : c.material.power);
  // Three of the four cached extra values are sent: they fill 181 to 183, beside the power at 180,
  // and a fourth would overwrite the first fog constant at 184.
  WriteFloats(kD3D11CbVertexBase, kVbMaterialExtra, c.materialExtra, 3);
}

// Unpacks 0xRRGGBB into floats from 0 to 1 with an alpha of 1: 0x4080FF becomes 0.251, 0.502, 1.0,
// 1.0.
void WriteFogColor() {
  const std::uint32_t rgb = static_cast<std::uint32_t>(C().fogColor);
  const float color[4] = {static_cast<float>((rgb >> 16) & 0xFFu) / 255.0f,
                          static_cast<float>((rgb >> 8) & 0xFFu) / 255.0f, static_cast<float>(rgb & 0xFFu) / 255.0f,
                          1.0f};
  WriteFloats(kD3D11CbVertexBase, kVbFogColor, color, 4);
}

// The three switches are rewritten together from the cache, whichever of them changed; the setters
// for specular, flag A and flag B all end here.
void WriteVertexSwitches() {
  WriteFloat(kD3D11CbVertexTransforms, kVtVertexDiffuse, C().useVertexDiffuse != 0 ? 1.0f : 0.0f);
  WriteFloat(kD3D11CbVertexTransforms, kVtVertexSpecular, C().useVertexSpecular != 0 ? 1.0f : 0.0f);
  WriteFloat(kD3D11CbVertexTransforms, kVtSpecular, C().specularEnabled != 0 ? 1.0f : 0.0f);
}

void WriteAlphaTest() {
  D3D11StateCacheRecord& c = C();
  // A reference of -1 means no alpha test. Both derived fields have to follow every change of mode
  // or reference, which is why both setters come through here. With mode 5 the test counts as on
  // but the variant stays 0.
  c.alphaTestOn = c.alphaTestRef != -1 ? 1 : 0;
  c.alphaTestVariant = c.alphaTestOn != 0 && c.alphaTestMode != 5 ? 1 : 0;
  // Maps 0..255 to 0..1: a reference of 128 becomes about 0.502. With the test off, -1 gives a
  // small negative number.
  WriteFloat(kD3D11CbPixelBase, kPbAlphaRef, static_cast<float>(c.alphaTestRef) / 255.0f);
  WriteInt(kD3D11CbPixelBase, kPbAlphaFunc, c.alphaTestMode);
}

// ---- Samplers --------------------------------------------------------------------------------

// Applies `edit` to the description of `slot` (or of every sampler for
// -1) and records the slots that changed. Returns the number changed, or
// -1 for no device or a bad slot.
template <class Edit>
int ChangeSamplers(int slot, Edit edit, bool flushWhenForced = true) {
  // Slot -1 stands for every sampler. The range check comes before any change, so a bad slot
  // leaves the cache as it was.
  if (!HasDevice() || slot < -1 || slot >= kD3D11Samplers) return -1;
  D3D11StateCacheRecord& c = C();
  const int first = slot < 0 ? 0 : slot;
  const int last = slot < 0 ? kD3D11Samplers - 1 : slot;
  int changed = 0;
  for (int i = first; i <= last; ++i) {
    // The edit works on a copy, so it can be compared with the recorded description and the old
    // one stays in force through the flush below.
    D3D11_SAMPLER_DESC next = c.samplerDesc[i];
    edit(next);
    if (Same(next, c.samplerDesc[i]) && !Forced()) continue;
    // One flush before the first store is enough: nothing new is gathered inside this loop. A
    // caller that passes false and runs under a forced cache gets no flush at all, which
    // SetDrawMode uses.
    if (changed == 0 && (flushWhenForced || !Forced())) FlushPending();
    c.samplerDesc[i] = next;
    c.samplerDirty[i] = 1;
    c.samplersDirty = 1;
    ++changed;
  }
  // Tells the next batch draw to prepare again; a call that changed nothing does not cost that.
  if (changed > 0) c.drawStateChanged = 1;
  return changed;
}

// Shared by the public filter setter and by SetDrawMode, which differ in whether a forced cache
// flushes.
int SetSamplerFilterImpl(int filter, int slot, bool flushWhenForced) {
  const int changed = ChangeSamplers(
      slot, [filter](D3D11_SAMPLER_DESC& d) { d.Filter = static_cast<UINT>(filter); }, flushWhenForced);
  if (changed < 0) return -1;
  // Once a single slot has its own filter, no draw mode describes the samplers any more; -1 keeps
  // a later SetDrawMode from returning early on an equal mode. SetDrawMode itself passes through
  // here with 0, 21 or 85, so it has to store its mode after this call.
  if (changed > 0 && (slot >= 0 || filter == 0 || filter == 21 || filter == 85)) C().drawMode = -1;
  return 0;
}

// ---- Recorded descriptions -------------------------------------------------------------------

template <class Desc>
int ChangeDesc(Desc& slot, const Desc& next, std::int32_t& dirty) {
  // Common path of the depth-stencil and rasteriser setters. `slot` and `dirty` are references
  // into the cache, and the device object is not touched until Commit finds the flag.
  if (!HasDevice()) return -1;
  if (!Changing(Same(slot, next))) return 0;
  slot = next;
  dirty = 1;
  C().drawStateChanged = 1;
  return 0;
}

// Edits a copy, so one field can change while the others keep their recorded values. The value
// travels as an argument because a plain function pointer accepts only lambdas that capture
// nothing.
int ChangeDepth(void (*edit)(D3D11_DEPTH_STENCIL_DESC&, int), int value) {
  D3D11_DEPTH_STENCIL_DESC next = C().depthStencilDesc;
  edit(next, value);
  return ChangeDesc(C().depthStencilDesc, next, C().depthStencilDirty);
}

int ChangeRasterizer(void (*edit)(D3D11_RASTERIZER_DESC&, int), int value) {
  D3D11_RASTERIZER_DESC next = C().rasterizerDesc;
  edit(next, value);
  return ChangeDesc(C().rasterizerDesc, next, C().rasterizerDirty);
}

// Fills the eight targets alike. The zeroed rest leaves alpha-to-coverage and independent blending
// off, and with independent blending off Direct3D 11 takes target 0 for all of them.
D3D11_BLEND_DESC AllTargets(const D3D11_RENDER_TARGET_BLEND_DESC& target) {
  D3D11_BLEND_DESC desc{};
  for (D3D11_RENDER_TARGET_BLEND_DESC& t : desc.RenderTarget) t = target;
  return desc;
}

// Stores a run of slots. Nothing is sent when they all match; otherwise a
// single context call covers the changed ones (with `wholeRange`, every
// slot the caller passed).
template <class T, class Issue>
int ChangeSlots(T* cache, int slots, int start, int count, T const* values, Issue issue, bool wholeRange = false) {
  if (start < 0 || count < 0 || start + count > slots) return -1;
  int first = -1;
  int last = -1;
  for (int i = 0; i < count; ++i) {
    // A null array means unbind the whole run, so it is read as a null for each slot.
    const T value = values != nullptr ? values[i] : nullptr;
    // Finds the first and last slot that differ. If slots 1 and 3 of a run 0 to 3 changed, the
    // call covers 1 to 3 and slot 2 is bound again with the value it already has.
    if (cache[start + i] != value || Forced()) {
      if (first < 0) first = start + i;
      last = start + i;
    }
  }
  // Comes before the device check: a call that changes nothing, or that has a count of 0, succeeds
  // even without a device.
  if (first < 0) return 0;
  if (!HasDevice()) return -1;
  if (wholeRange) {
    first = start;
    last = start + count - 1;
  }
  // Has to run while the cache and the device still hold the old bindings, since the pending draws
  // use them.
  FlushPending();
  // The cache is filled before the call goes out because `issue` is handed a pointer into the
  // cache, not into the caller's array, which may be null.
  for (int i = 0; i < count; ++i) cache[start + i] = values != nullptr ? values[i] : nullptr;
  issue(static_cast<UINT>(first), static_cast<UINT>(last - first + 1), cache + first);
  return 0;
}

}  // namespace

// ---- Tables and index arithmetic --------------------------------------------------------------

// One row per front-end blend mode, in mode order.
// clang-format off
const D3D11BlendRow kD3D11BlendTable[kD3D11BlendRows] = {
    Row(0, 0, O, Z, ADD, O, Z, ADD, 1),         // no blending
    Row(0, 1, SA, ISA, ADD, SA, ISA, ADD, 1),   // alpha
    Row(0, 1, SA, O, ADD, SA, O, ADD, 1),       // add
    Row(0, 1, IDC, Z, ADD, IDA, Z, ADD, 1),
    Row(1, 1, Z, SC, ADD, Z, SA, ADD, 0),       // multiply, toward white as the alpha falls
    Row(0, 1, SA, O, ADD, SA, O, ADD, 1),
    Row(0, 0, O, Z, ADD, O, Z, ADD, 1),
    Row(0, 0, O, Z, ADD, O, Z, ADD, 1),
    Row(0, 1, Z, O, ADD, Z, O, ADD, 0),
    Row(0, 1, IDC, Z, ADD, IDA, Z, ADD, 0),
    Row(2, 1, SA, ISA, ADD, SA, ISA, ADD, 1),
    Row(1, 1, Z, SC, ADD, Z, SA, ADD, 1),
    Row(3, 1, SA, ISA, ADD, SA, ISA, ADD, 1),
    Row(3, 1, SA, O, ADD, SA, O, ADD, 1),
    Row(0, 1, O, Z, ADD, O, Z, ADD, 0),
    Row(0, 1, O, ISA, ADD, O, ISA, ADD, 0),
    Row(0, 1, SA, O, REV, SA, O, REV, 1),       // subtract
    Row(4, 1, O, ISA, ADD, O, ISA, ADD, 1),
    Row(4, 1, O, O, ADD, O, O, ADD, 1),
    Row(4, 1, O, O, REV, O, O, REV, 1),
    Row(5, 1, O, ISA, ADD, O, ISA, ADD, 1),
    Row(6, 1, O, ISA, ADD, O, ISA, ADD, 1),
    Row(6, 1, O, O, ADD, O, O, ADD, 1),
    Row(0, 1, Z, Z, ADD, Z, Z, ADD, 0),
    Row(0, 1, O, ISA, ADD, O, ISA, ADD, 0),
    Row(0, 1, O, O, ADD, Z, O, ADD, 0),
    Row(0, 1, DC, ISA, ADD, Z, O, ADD, 0),
    Row(0, 1, Z, ISC, ADD, Z, ISA, ADD, 0),
    Row(0, 1, SA, ISA, ADD, O, ISA, ADD, 0),
    Row(0, 1, SA, O, ADD, O, O, ADD, 0),
    Row(0, 1, DC, ISA, ADD, ISA, ISA, ADD, 0),
    Row(0, 1, O, ISC, ADD, ISC, ISC, ADD, 0),
    Row(0, 1, SA, ISA, ADD, SA, ISA, ADD, 0),   // the caller's factors
};
// clang-format on

int D3D11DepthStencilCacheSlot(const D3D11_DEPTH_STENCIL_DESC& d) {
  // The neutral stencil setup. A description must match it exactly to be cached; anything that
  // uses the stencil or other masks returns -1 and gets an object of its own.
  const D3D11_DEPTH_STENCILOP_DESC keep{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                        D3D11_COMPARISON_ALWAYS};
  if (d.StencilEnable != 0 || d.StencilReadMask != 0xFF || d.StencilWriteMask != 0xFF || !Same(d.FrontFace, keep) ||
      !Same(d.BackFace, keep) || d.DepthFunc > 8) {
    return -1;
  }
  // A mixed-radix index: depth on or off (18), write on or off (9), comparison 0 to 8, 36 slots in
  // all. Depth on, writing, with less-or-equal (4) gives 18 + 9 + 4 = 31. Descriptions that share
  // a slot must mean the same to the device, because the first one creates the object for both.
  return (d.DepthEnable != 0 ? 18 : 0) + (d.DepthWriteMask == 1 ? 9 : 0) + static_cast<int>(d.DepthFunc);
}

// Only descriptions without depth bias, scissor, line smoothing or reversed winding are cached. A
// depth bias can take countless values, so those states are created singly.
int D3D11RasterizerCacheSlot(const D3D11_RASTERIZER_DESC& d) {
  if (d.FrontCounterClockwise != 0 || d.DepthBias != 0 || d.DepthBiasClamp != 0.0f || d.SlopeScaledDepthBias != 0.0f ||
      d.ScissorEnable != 0 || d.AntialiasedLineEnable != 0 || d.CullMode > 3 || d.FillMode > 3) {
    return -1;
  }
  // Two bits for culling, two for the fill mode, one each for depth clipping and multisampling: 0
  // to 63. Back-face culling (3), solid fill (3), clipping on and multisampling off give 48 + 12 +
  // 2 = 62.
  return static_cast<int>(d.CullMode) * 16 + static_cast<int>(d.FillMode) * 4 + (d.DepthClipEnable != 0 ? 2 : 0) +
         (d.MultisampleEnable != 0 ? 1 : 0);
}

// Maps a sampler description to its shared object, or to -1 when the filter is not in the list,
// the anisotropy is not 1, 2 or 16, or the bias, border, comparison or mip range is not the
// default.
int D3D11SamplerCacheSlot(const D3D11_SAMPLER_DESC& d) {
  int filterIndex = -1;
  for (int i = 0; i < 18; ++i) {
    if (kCachedFilters[i] == d.Filter) filterIndex = i;
  }
  int anisotropyIndex = -1;
  if (d.MaxAnisotropy == 1) anisotropyIndex = 0;
  if (d.MaxAnisotropy == 2) anisotropyIndex = 1;
  if (d.MaxAnisotropy == 16) anisotropyIndex = 2;
  if (filterIndex < 0 || anisotropyIndex < 0 || d.MipLODBias != 0.0f || d.ComparisonFunc != D3D11_COMPARISON_ALWAYS ||
      d.BorderColor[0] != 0.0f || d.BorderColor[1] != 0.0f || d.BorderColor[2] != 0.0f || d.BorderColor[3] != 0.0f ||
      d.MinLOD != std::numeric_limits<float>::lowest() || d.MaxLOD != std::numeric_limits<float>::max() ||
      d.AddressU > 5 || d.AddressV > 5 || d.AddressW > 5) {
    return -1;
  }
  // 18 filters x 6 x 6 x 6 address modes x 3 anisotropies, 11,664 slots. Filter 21 sits at
  // position 7; with mode 3 on all three axes and anisotropy 1 the slot is 7 x 648 + 324 + 54 + 9
  // + 0 = 4923. Reordering kCachedFilters while objects exist would hand out wrong samplers.
  return filterIndex * 648 + static_cast<int>(d.AddressU) * 108 + static_cast<int>(d.AddressV) * 18 +
         static_cast<int>(d.AddressW) * 3 + anisotropyIndex;
}

D3D11_BLEND_DESC D3D11BlendDescOfRow(int row, int keepDestAlpha) {
  // A row outside the table falls back to row 0, no blending, instead of reading past the end.
  if (row < 0 || row >= kD3D11BlendRows) row = 0;
  D3D11_RENDER_TARGET_BLEND_DESC t = kD3D11BlendTable[row].target;
  if (keepDestAlpha != 0) {
    // The destination's alpha stays as it is.
    t.SrcBlendAlpha = D3D11_BLEND_ZERO;
    // With source factor 0 and destination factor 1 the blended alpha is 0 x source + 1 x
    // destination. The colour factors of the row are left alone.
    t.DestBlendAlpha = D3D11_BLEND_ONE;
    t.BlendOpAlpha = D3D11_BLEND_OP_ADD;
  }
  return AllTargets(t);
}

// Translates the caller's indices into Direct3D values. All six are checked before anything is
// written, so on false *out is untouched. Source 4, destination 5 and operation 0 give source
// alpha, inverse source alpha and add.
bool D3D11UserBlendDesc(int enable, int src, int dest, int op, int srcA, int destA, int opA, D3D11_BLEND_DESC* out) {
  auto factor = [](int i) { return i >= 0 && i < 11; };
  auto operation = [](int i) { return i >= 0 && i < 5; };
  if (!factor(src) || !factor(dest) || !factor(srcA) || !factor(destA) || !operation(op) || !operation(opA)) {
    return false;
  }
  *out = AllTargets(D3D11_RENDER_TARGET_BLEND_DESC{enable, kFactorMap[src], kFactorMap[dest], kOperationMap[op],
                                                   kFactorMap[srcA], kFactorMap[destA], kOperationMap[opA],
                                                   D3D11_COLOR_WRITE_ENABLE_ALL});
  return true;
}

// Front-end modes equal their table rows except mode 3, which is the subtraction in row 16.
// Negative or too large modes become row 0.
int Graphics_D3D11_BlendRowOfMode(int mode) {
  if (mode == 3) return 16;
  return mode >= 0 && mode < kD3D11BlendRows ? mode : 0;
}

// Gives the CPU copy of a shared buffer; null for a bad index or a buffer not created yet. Whoever
// writes through it must set the buffer's dirty flag, or Upload skips it.
float* Graphics_D3D11_SharedConstants(int which) {
  if (which < 0 || which >= kD3D11CbSharedCount) return nullptr;
  D3D11ConstantBuffer* b = D3D11ConstantBuffers.shared[which];
  return b != nullptr ? static_cast<float*>(b->data) : nullptr;
}

// ---- Immediate-state setters --------------------------------------------------------------

int Graphics_D3D11_StateCache_SetViewport(const D3D11_VIEWPORT& viewport) {
  if (!HasDevice()) return -1;
  D3D11StateCacheRecord& c = C();
  const bool same = c.viewport.TopLeftX == viewport.TopLeftX && c.viewport.TopLeftY == viewport.TopLeftY &&
                    c.viewport.Width == viewport.Width && c.viewport.Height == viewport.Height;
  if (same && !Forced()) return 0;
  // The viewport goes to the context right away, not at Commit, so pending vertices have to be
  // drawn before the call. Under a forced cache this step is left out; ReapplyAllStates has
  // flushed by the time it comes here.
  if (!Forced()) FlushPending();
  D3D11Ctx_RSSetViewports(1, &viewport);
  c.viewport = viewport;
  return 0;
}

// Takes edges, not a size: (10, 20, 110, 70) gives a viewport of 100 x 50 at (10, 20), with the
// full depth range 0 to 1.
int Graphics_D3D11_StateCache_SetViewportRect(int left, int top, int right, int bottom) {
  return Graphics_D3D11_StateCache_SetViewport(D3D11_VIEWPORT{static_cast<float>(left), static_cast<float>(top),
                                                              static_cast<float>(right - left),
                                                              static_cast<float>(bottom - top), 0.0f, 1.0f});
}

// Records the target of one slot and then binds the whole set. The texture is kept beside the view
// because BindRenderTargets compares texture sizes.
int Graphics_D3D11_StateCache_SetRenderTarget(ID3D11Texture2D* texture, ID3D11RenderTargetView* view, int slot) {
  if (!HasDevice() || slot < 0 || slot >= kD3D11RenderTargets) return -1;
  D3D11StateCacheRecord& c = C();
  if (!Changing(c.renderTargetTexture[slot] == texture && c.renderTargetView[slot] == view)) return 0;
  c.renderTargetTexture[slot] = texture;
  c.renderTargetView[slot] = view;
  // Cleared first so that an empty slot does not keep the size of its former texture. A view
  // passed without its texture counts as 0 x 0.
  c.renderTargetDesc[slot] = D3D11_TEXTURE2D_DESC{};
  if (texture != nullptr) D3D11Tex2D_GetDesc(texture, &c.renderTargetDesc[slot]);
  // May decide not to bind yet because of a size mismatch; the viewport below is adjusted either
  // way.
  Graphics_D3D11_StateCache_BindRenderTargets();
  if (slot == 0 && texture != nullptr && view != nullptr) {
    // A view of a smaller mip level draws into that level: the viewport
    // follows its size.
    D3D11_RENDER_TARGET_VIEW_DESC viewDesc{};
    D3DObject_GetDesc(view, &viewDesc);
    // Multisampled textures have no mip chain, and their view description carries no mip level to
    // read, so they count as level 0.
    const int mip = viewDesc.ViewDimension == D3D11_VIEW_DIMENSION_TEXTURE2DMS
                        ? 0
                        : static_cast<int>(viewDesc.Range.MostDetailedMip);
    const int width = static_cast<int>(c.renderTargetDesc[0].Width);
    const int height = static_cast<int>(c.renderTargetDesc[0].Height);
    int mipWidth = width;
    int mipHeight = height;
    Graphics_MipLevelSize(width, height, mip, &mipWidth, &mipHeight);
    // A view of the full-size level leaves the current viewport alone; setting one for full-size
    // targets is up to the caller.
    if (mipWidth != width || mipHeight != height) Graphics_D3D11_StateCache_SetViewportRect(0, 0, mipWidth, mipHeight);
  }
  return 0;
}

// The counterpart of SetRenderTarget for the depth buffer. When both change size, the first of the
// two calls usually finds a mismatch and only records, and the second one completes the binding.
int Graphics_D3D11_StateCache_SetDepthStencilView(ID3D11Texture2D* texture, ID3D11DepthStencilView* view) {
  if (!HasDevice()) return -1;
  D3D11StateCacheRecord& c = C();
  if (!Changing(c.depthTexture == texture && c.depthStencilView == view)) return 0;
  c.depthTexture = texture;
  c.depthStencilView = view;
  c.depthTextureDesc = D3D11_TEXTURE2D_DESC{};
  if (texture != nullptr) D3D11Tex2D_GetDesc(texture, &c.depthTextureDesc);
  return Graphics_D3D11_StateCache_BindRenderTargets();
}

// Binds the recorded colour targets and the depth buffer in one call. A size mismatch returns 0,
// not an error, and the device keeps its earlier binding until a later call finds the sizes equal.
// It sends without comparing with what is already bound.
int Graphics_D3D11_StateCache_BindRenderTargets() {
  if (!HasDevice()) return -1;
  D3D11StateCacheRecord& c = C();
  // A device refuses targets of different sizes; they are bound once the
  // caller has made them agree.
  const D3D11_TEXTURE2D_DESC* first = nullptr;
  for (int i = 0; i < kD3D11RenderTargets; ++i) {
    if (c.renderTargetView[i] == nullptr) continue;
    const D3D11_TEXTURE2D_DESC& d = c.renderTargetDesc[i];
    if (first == nullptr) {
      // The first bound slot sets the size for the others; empty slots are skipped.
      first = &d;
    } else if (d.Width != first->Width || d.Height != first->Height) {
      return 0;
    }
  }
  // Without a colour target there is nothing to compare, so a depth buffer is bound on its own.
  if (first != nullptr && c.depthTexture != nullptr &&
      (c.depthTextureDesc.Width != first->Width || c.depthTextureDesc.Height != first->Height)) {
    return 0;
  }
  D3D11Ctx_OMSetRenderTargets(kD3D11RenderTargets, c.renderTargetView, c.depthStencilView);
  return 0;
}

int Graphics_D3D11_StateCache_SetPSTextures(int start, int count, ID3D11ShaderResourceView* const* views) {
  // ChangeSlots alone would return 0 for an unchanged set without a device; this check makes the
  // call fail in that case too.
  if (!HasDevice()) return -1;
  return ChangeSlots(
      C().psShaderResources, kD3D11ShaderResourceSlots, start, count, views,
      [](UINT first, UINT n, ID3D11ShaderResourceView* const* v) { D3D11Ctx_PSSetShaderResources(first, n, v); });
}

// `fromBatch` records who chose the shader: non-zero for the batch's own choice, 0 for a user or
// model shader. ResetVertexShader reads it to decide whether there is anything to remove.
int Graphics_D3D11_StateCache_SetVertexShader(ID3D11VertexShader* shader, int fromBatch) {
  D3D11StateCacheRecord& c = C();
  if (c.vertexShader == shader && !Forced()) return 0;
  if (!HasDevice()) return -1;
  // The pending vertices belong to the shader still bound, so they are drawn before the context
  // call, which takes effect at once.
  FlushPending();
  D3D11Ctx_VSSetShader(shader, nullptr, 0);
  c.vertexShader = shader;
  c.vertexShaderFromBatch = fromBatch;
  // A user or model shader replaces the batch's own choice: the next batch
  // draw must prepare again.
  if (fromBatch == 0) c.drawStateChanged = 1;
  return 0;
}

// Follows the same steps as the vertex shader setter, including the rule that a shader from
// outside the batch makes the next batch draw prepare again.
int Graphics_D3D11_StateCache_SetPixelShader(ID3D11PixelShader* shader, int fromBatch) {
  D3D11StateCacheRecord& c = C();
  if (c.pixelShader == shader && !Forced()) return 0;
  if (!HasDevice()) return -1;
  FlushPending();
  D3D11Ctx_PSSetShader(shader, nullptr, 0);
  c.pixelShader = shader;
  c.pixelShaderFromBatch = fromBatch;
  if (fromBatch == 0) c.drawStateChanged = 1;
  return 0;
}

// There is no `fromBatch` here: a change of geometry shader makes the next batch draw prepare
// again in either direction.
int Graphics_D3D11_StateCache_SetGeometryShader(ID3D11GeometryShader* shader) {
  D3D11StateCacheRecord& c = C();
  if (c.geometryShader == shader && !Forced()) return 0;
  if (!HasDevice()) return -1;
  FlushPending();
  D3D11Ctx_GSSetShader(shader, nullptr, 0);
  c.geometryShader = shader;
  c.drawStateChanged = 1;
  return 0;
}

namespace {

template <class T>
T* ShaderObjectOfHandle(int handle, int kind) {
  const ShaderHandleData* shader = GetShaderHandleData(handle);
  // The kind check is what makes the cast at the end valid, since the stored pointer carries no
  // type. The callers pass 0 for vertex, 1 for pixel and 2 for geometry shaders, and a handle of
  // another kind gives null and thus -1.
  if (shader == nullptr || shader->kind != kind || shader->backendData == nullptr) return nullptr;
  void* object = nullptr;
  // The backend data begins with the shader object's pointer; copying the bytes avoids assuming an
  // alignment or type for that memory.
  std::memcpy(&object, shader->backendData, sizeof(object));
  return static_cast<T*>(object);
}

}  // namespace

int Graphics_D3D11_StateCache_SetVertexShaderHandle(int handle) {
  auto* shader = ShaderObjectOfHandle<ID3D11VertexShader>(handle, 0);
  return shader != nullptr ? Graphics_D3D11_StateCache_SetVertexShader(shader, 0) : -1;
}

int Graphics_D3D11_StateCache_SetPixelShaderHandle(int handle) {
  auto* shader = ShaderObjectOfHandle<ID3D11PixelShader>(handle, 1);
  return shader != nullptr ? Graphics_D3D11_StateCache_SetPixelShader(shader, 0) : -1;
}

int Graphics_D3D11_StateCache_SetGeometryShaderHandle(int handle) {
  auto* shader = ShaderObjectOfHandle<ID3D11GeometryShader>(handle, 2);
  return shader != nullptr ? Graphics_D3D11_StateCache_SetGeometryShader(shader) : -1;
}

// Removes a user or model vertex shader together with its input layout. With keepBatch set, a
// shader the batch chose itself stays, which saves binding it again for the next batch draw.
int Graphics_D3D11_StateCache_ResetVertexShader(int keepBatch) {
  D3D11StateCacheRecord& c = C();
  if (c.vertexShaderFromBatch != 0 && keepBatch != 0) return 0;
  // The shader goes first because its setter draws the pending vertices, and they still need the
  // layout that is removed next.
  if (c.vertexShader != nullptr) Graphics_D3D11_StateCache_SetVertexShader(nullptr, 0);
  if (c.inputLayout != nullptr) Graphics_D3D11_StateCache_SetInputLayout(nullptr);
  c.vertexShaderFromBatch = 0;
  return 0;
}

int Graphics_D3D11_StateCache_ResetGeometryShader() {
  if (C().geometryShader != nullptr) return Graphics_D3D11_StateCache_SetGeometryShader(nullptr);
  return 0;
}

// Like the other input-assembler setters below, sends at once and does not draw the pending
// vertices; an equal value skips the call.
int Graphics_D3D11_StateCache_SetInputLayout(ID3D11InputLayout* layout) {
  D3D11StateCacheRecord& c = C();
  if (c.inputLayout == layout && !Forced()) return 0;
  if (!HasDevice()) return -1;
  D3D11Ctx_IASetInputLayout(layout);
  c.inputLayout = layout;
  return 0;
}

int Graphics_D3D11_StateCache_SetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format) {
  D3D11StateCacheRecord& c = C();
  if (c.indexBuffer == buffer && c.indexFormat == format && !Forced()) return 0;
  if (!HasDevice()) return -1;
  // A null buffer is only noted in the cache and the device keeps the old one. The next real
  // buffer then differs from the cached null and is bound without fail.
  if (buffer != nullptr) D3D11Ctx_IASetIndexBuffer(buffer, format, 0);
  c.indexBuffer = buffer;
  c.indexFormat = format;
  return 0;
}

int Graphics_D3D11_StateCache_SetVertexBuffer(ID3D11Buffer* buffer, UINT stride) {
  D3D11StateCacheRecord& c = C();
  // The stride belongs to the binding: the same buffer used with another vertex size has to be
  // bound again, or the device would step through it wrongly.
  if (c.vertexBuffer == buffer && c.vertexStride == stride && !Forced()) return 0;
  if (!HasDevice()) return -1;
  if (buffer != nullptr) {
    const UINT offset = 0;
    D3D11Ctx_IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
  }
  c.vertexBuffer = buffer;
  c.vertexStride = stride;
  return 0;
}

int Graphics_D3D11_StateCache_SetPrimitiveTopology(int topology) {
  D3D11StateCacheRecord& c = C();
  if (c.primitiveTopology == topology && !Forced()) return 0;
  if (!HasDevice()) return -1;
  D3D11Ctx_IASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(topology));
  c.primitiveTopology = topology;
  return 0;
}

// Passes wholeRange, so one changed buffer sends every slot of the caller's run: if only slot 2 of
// a run 0 to 3 differs, all four go out again.
int Graphics_D3D11_StateCache_SetVSConstantBuffers(int start, int count, ID3D11Buffer* const* buffers) {
  return ChangeSlots(
      C().vsConstantBuffers, kD3D11ConstantSlots, start, count, buffers,
      [](UINT first, UINT n, ID3D11Buffer* const* b) { D3D11Ctx_VSSetConstantBuffers(first, n, b); }, true);
}

int Graphics_D3D11_StateCache_SetPSConstantBuffers(int start, int count, ID3D11Buffer* const* buffers) {
  return ChangeSlots(
      C().psConstantBuffers, kD3D11ConstantSlots, start, count, buffers,
      [](UINT first, UINT n, ID3D11Buffer* const* b) { D3D11Ctx_PSSetConstantBuffers(first, n, b); }, true);
}

// ---- Recorded-state setters ---------------------------------------------------------------

int Graphics_D3D11_StateCache_SetBlend(int mode, int enable, int src, int dest, int op, int srcA, int destA, int opA,
                                       int keepDestAlpha) {
  if (!HasDevice()) return -1;
  D3D11StateCacheRecord& c = C();
  // Values and field addresses are two parallel arrays, so their order must stay the same in both;
  // a swap would store one factor in another's field.
  const std::int32_t next[9] = {mode, enable, src, dest, op, srcA, destA, opA, keepDestAlpha};
  std::int32_t* fields[9] = {&c.blendMode,          &c.userBlendEnable,  &c.userSrcBlend,
                             &c.userDestBlend,      &c.userBlendOp,      &c.userSrcBlendAlpha,
                             &c.userDestBlendAlpha, &c.userBlendOpAlpha, &c.keepDestAlpha};
  bool same = true;
  // All nine take part in the comparison, the user factors too, although ApplyBlendState reads
  // those only in mode 32.
  for (int i = 0; i < 9; ++i) same = same && *fields[i] == next[i];
  if (!Changing(same)) return 0;
  for (int i = 0; i < 9; ++i) *fields[i] = next[i];
  c.blendDirty = 1;
  c.drawStateChanged = 1;
  return 0;
}

// Mode -1 tells ApplyBlendState to take the whole description stored here instead of a table row.
// The mode belongs to the comparison: an equal description left over from before counts as a
// change once another mode has been set.
int Graphics_D3D11_StateCache_SetUserBlendDesc(const D3D11_BLEND_DESC& desc) {
  if (!HasDevice()) return -1;
  D3D11StateCacheRecord& c = C();
  if (!Changing(c.blendMode == -1 && Same(c.userBlendDesc, desc))) return 0;
  c.blendMode = -1;
  c.userBlendDesc = desc;
  c.blendDirty = 1;
  c.drawStateChanged = 1;
  return 0;
}

int Graphics_D3D11_StateCache_SetDepthEnable(int on) {
  return ChangeDepth([](D3D11_DEPTH_STENCIL_DESC& d, int v) { d.DepthEnable = v; }, on);
}

int Graphics_D3D11_StateCache_SetDepthWrite(int on) {
  // Any non-zero value becomes 1, the mask that writes all depth bits. The cache slot function
  // tests for exactly that 1.
  return ChangeDepth([](D3D11_DEPTH_STENCIL_DESC& d, int v) { d.DepthWriteMask = v != 0 ? 1u : 0u; }, on);
}

int Graphics_D3D11_StateCache_SetDepthFunc(int func) {
  // The value goes in as a Direct3D comparison number, untranslated; one above 8 has no cache slot
  // and would be handed to the device as it is.
  return ChangeDepth([](D3D11_DEPTH_STENCIL_DESC& d, int v) { d.DepthFunc = static_cast<UINT>(v); }, func);
}

int Graphics_D3D11_StateCache_SetDepthStencil(const D3D11_DEPTH_STENCIL_DESC& desc) {
  return ChangeDesc(C().depthStencilDesc, desc, C().depthStencilDirty);
}

int Graphics_D3D11_StateCache_SetFillMode(int mode) {
  return ChangeRasterizer([](D3D11_RASTERIZER_DESC& d, int v) { d.FillMode = static_cast<UINT>(v); }, mode);
}

int Graphics_D3D11_StateCache_SetDepthBias(int bias) {
  return ChangeRasterizer([](D3D11_RASTERIZER_DESC& d, int v) { d.DepthBias = v; }, bias);
}

int Graphics_D3D11_StateCache_SetCull(int mode) {
  return ChangeRasterizer(
      [](D3D11_RASTERIZER_DESC& d, int v) {
        // 1 culls back faces, 2 front faces, anything else none. ReapplyAllStates holds the
        // reverse of this mapping, so the two have to change together.
        d.CullMode = v == 1 ? D3D11_CULL_BACK : v == 2 ? D3D11_CULL_FRONT : D3D11_CULL_NONE;
      },
      mode);
}

int Graphics_D3D11_StateCache_SetRasterizer(const D3D11_RASTERIZER_DESC& desc) {
  return ChangeDesc(C().rasterizerDesc, desc, C().rasterizerDirty);
}

// The public form flushes before a change, forced or not; slot -1 addresses all samplers.
int Graphics_D3D11_StateCache_SetSamplerFilter(int filter, int slot) {
  return SetSamplerFilterImpl(filter, slot, true);
}

int Graphics_D3D11_StateCache_SetTextureAddressU(int mode, int slot) {
  return ChangeSamplers(slot, [mode](D3D11_SAMPLER_DESC& d) { d.AddressU = static_cast<UINT>(mode); }) < 0 ? -1 : 0;
}

int Graphics_D3D11_StateCache_SetTextureAddressV(int mode, int slot) {
  return ChangeSamplers(slot, [mode](D3D11_SAMPLER_DESC& d) { d.AddressV = static_cast<UINT>(mode); }) < 0 ? -1 : 0;
}

int Graphics_D3D11_StateCache_SetTextureAddressW(int mode, int slot) {
  return ChangeSamplers(slot, [mode](D3D11_SAMPLER_DESC& d) { d.AddressW = static_cast<UINT>(mode); }) < 0 ? -1 : 0;
}

int Graphics_D3D11_StateCache_SetTextureAddress(int mode, int slot) {
  return ChangeSamplers(
             slot, [mode](D3D11_SAMPLER_DESC& d) { d.AddressU = d.AddressV = d.AddressW = static_cast<UINT>(mode); }) <
                 0
             ? -1
             : 0;
}

// Three separate changes, but after the first flush nothing is pending for the other two. A
// missing device or a bad slot already fails at U, before anything has been stored.
int Graphics_D3D11_StateCache_SetTextureAddressUVW(int u, int v, int w, int slot) {
  if (Graphics_D3D11_StateCache_SetTextureAddressU(u, slot) != 0) return -1;
  if (Graphics_D3D11_StateCache_SetTextureAddressV(v, slot) != 0) return -1;
  return Graphics_D3D11_StateCache_SetTextureAddressW(w, slot);
}

int Graphics_D3D11_StateCache_SetSamplerDesc(int slot, const D3D11_SAMPLER_DESC& desc) {
  return ChangeSamplers(slot, [&desc](D3D11_SAMPLER_DESC& d) { d = desc; }) < 0 ? -1 : 0;
}

// Sets one filter on all samplers: mode 0 uses filter 0, mode 1 filter 21, mode 2 filter 85.
int Graphics_D3D11_StateCache_SetDrawMode(int mode) {
  static constexpr int kFilters[3] = {0, 21, 85};
  if (!HasDevice() || mode < 0 || mode > 2) return -1;
  D3D11StateCacheRecord& c = C();
  if (c.drawMode == mode && !Forced()) return 0;
  if (!Forced()) FlushPending();
  // The flush is settled above, so the filter change is told not to add one under a forced cache.
  // It may reset drawMode to -1, hence the assignment comes after it.
  if (SetSamplerFilterImpl(kFilters[mode], -1, false) != 0) return -1;
  c.drawMode = mode;
  return 0;
}

int Graphics_D3D11_StateCache_SetAnisotropy(int value, int slot) {
  // Held to 1..16, the range Direct3D 11 accepts: 0 becomes 1 and 32 becomes 16. Values other than
  // 1, 2 and 16 have no shared sampler, so ApplySamplerStates creates one object for each slot
  // that uses them.
  const UINT clamped = static_cast<UINT>(value < 1 ? 1 : value > 16 ? 16 : value);
  if (ChangeSamplers(slot, [clamped](D3D11_SAMPLER_DESC& d) { d.MaxAnisotropy = clamped; }) < 0) return -1;
  // Holds the common value while the last call covered all samplers, and -1 once a single slot has
  // been set.
  C().maxAnisotropyAll = slot < 0 ? static_cast<std::int32_t>(clamped) : -1;
  return 0;
}

// ---- Constant setters -----------------------------------------------------------------------

int Graphics_D3D11_StateCache_SetBlendFactorColor(const float rgba[4]) {
  if (!HasDevice()) return -1;
  // There is no field for this colour in the record; the constant buffer's CPU copy is itself the
  // remembered value. Without a buffer the call counts as a change and the write is dropped.
  const float* f = Floats(kD3D11CbPixelBase);
  if (!Changing(f != nullptr && std::memcmp(f + kPbFactor, rgba, sizeof(float) * 4) == 0)) return 0;
  WriteFloats(kD3D11CbPixelBase, kPbFactor, rgba, 4);
  return 0;
}

int Graphics_D3D11_StateCache_SetAlphaTestMode(int mode) {
  if (!HasDevice()) return -1;
  if (!Changing(C().alphaTestMode == mode)) return 0;
  C().alphaTestMode = mode;
  WriteAlphaTest();
  return 0;
}

// The number is on the 0 to 255 scale, with -1 turning the test off; WriteAlphaTest derives the
// flags and the shader constant from it.
int Graphics_D3D11_StateCache_SetAlphaTestRef(int ref) {
  if (!HasDevice()) return -1;
  if (!Changing(C().alphaTestRef == ref)) return 0;
  C().alphaTestRef = ref;
  WriteAlphaTest();
  return 0;
}

int Graphics_D3D11_StateCache_SetMulAlphaColor(int on) {
  if (!HasDevice()) return -1;
  // This switch is not compared with its old value: each call draws the pending vertices and
  // writes it again.
  FlushPending();
  WriteFloat(kD3D11CbPixelBase, kPbMulAlpha, on != 0 ? 1.0f : 0.0f);
  return 0;
}

int Graphics_D3D11_StateCache_SetPSSwitches(int m, int n, int i) {
  if (!HasDevice()) return -1;
  const float* f = Floats(kD3D11CbPixelBase);
  // The buffer is where these switches are remembered; before it exists there is nothing to
  // compare or keep, and that is not treated as an error.
  if (f == nullptr) return 0;
  const float fm = m != 0 ? 1.0f : 0.0f, fn = n != 0 ? 1.0f : 0.0f;
  const std::int32_t wi = i != 0 ? 1 : 0;
  std::int32_t held = 0;
  std::memcpy(&held, f + kPbSwitchI, sizeof(held));
  // All three switches are tested together, so a call that changes several of them flushes once.
  // The integer one is compared through a copy of its bits, because reading it as a float would
  // give a tiny number instead of 1.
  if (!Changing(f[kPbSwitchM] == fm && f[kPbSwitchM + 1] == fm && f[kPbSwitchM + 2] == fm && f[kPbSwitchN] == fn &&
                held == wi))
    return 0;
  // `m` goes to three neighbouring lanes and `n` to the fourth, filling the register at 12 to 15.
  const float mirrored[3] = {fm, fm, fm};
  WriteFloats(kD3D11CbPixelBase, kPbSwitchM, mirrored, 3);
  WriteFloat(kD3D11CbPixelBase, kPbSwitchN, fn);
  WriteInt(kD3D11CbPixelBase, kPbSwitchI, wi);
  return 0;
}

int Graphics_D3D11_StateCache_SetSpecular(int on) {
  if (!HasDevice()) return -1;
  // Reduced to 0 or 1 before the comparison, so that 1 followed by 5 is not taken for a change.
  // The other on/off setters do the same.
  on = on != 0 ? 1 : 0;
  if (!Changing(C().specularEnabled == on)) return 0;
  C().specularEnabled = on;
  C().drawStateChanged = 1;
  WriteVertexSwitches();
  return 0;
}

int Graphics_D3D11_StateCache_SetVSFlagA(int on) {
  if (!HasDevice()) return -1;
  on = on != 0 ? 1 : 0;
  if (!Changing(C().useVertexDiffuse == on)) return 0;
  C().useVertexDiffuse = on;
  WriteVertexSwitches();
  return 0;
}

int Graphics_D3D11_StateCache_SetVSFlagB(int on) {
  if (!HasDevice()) return -1;
  on = on != 0 ? 1 : 0;
  if (!Changing(C().useVertexSpecular == on)) return 0;
  C().useVertexSpecular = on;
  WriteVertexSwitches();
  return 0;
}

int Graphics_D3D11_StateCache_SetVSParam(float value) {
  if (!HasDevice()) return -1;
  const float* f = Floats(kD3D11CbVertexTransforms);
  // One lane is enough for the test, since the four are always written together with the same
  // value.
  if (!Changing(f != nullptr && f[kVtParam] == value)) return 0;
  const float lanes[4] = {value, value, value, value};
  WriteFloats(kD3D11CbVertexTransforms, kVtParam, lanes, 4);
  return 0;
}

int Graphics_D3D11_StateCache_SetFogColor(std::uint32_t rgb) {
  if (!HasDevice()) return -1;
  // The top byte is cleared before the comparison, so 0xFF102030 and 0x102030 are the same fog
  // colour and neither causes a flush after the other.
  const std::int32_t value = static_cast<std::int32_t>(rgb & 0xFFFFFFu);
  if (!Changing(C().fogColor == value)) return 0;
  C().fogColor = value;
  WriteFogColor();
  return 0;
}

int Graphics_D3D11_StateCache_SetFogEnable(int on) {
  if (!HasDevice()) return -1;
  on = on != 0 ? 1 : 0;
  if (!Changing(C().fogEnable == on)) return 0;
  C().fogEnable = on;
  C().drawStateChanged = 1;
  return 0;
}

int Graphics_D3D11_StateCache_SetFogMode(int mode) {
  if (!HasDevice()) return -1;
  if (!Changing(C().fogMode == mode)) return 0;
  C().fogMode = mode;
  C().drawStateChanged = 1;
  return 0;
}

// Flushes on every call, but rewrites the constants only when a distance changed or the cache is
// forced.
int Graphics_D3D11_StateCache_SetFogStartEnd(float start, float end) {
  if (!HasDevice()) return -1;
  D3D11StateCacheRecord& c = C();
  FlushPending();
  const bool changed = c.fogStart != start || c.fogEnd != end;
  c.fogStart = start;
  c.fogEnd = end;
  if (changed || Forced()) Graphics_D3D11_StateCache_UpdateFogConstants();
  return 0;
}

int Graphics_D3D11_StateCache_SetFogDensity(float density) {
  if (!HasDevice()) return -1;
  if (!Changing(C().fogDensity == density)) return 0;
  C().fogDensity = density;
  return Graphics_D3D11_StateCache_UpdateFogConstants();
}

// Prepares linear fog as one multiply and one add: end / range + distance x (-1 / range) equals
// (end - distance) / range. From 100 to 500 the constants are 1.25 and -0.0025, so distance 100
// gives 1, 300 gives 0.5 and 500 gives 0. Density and e travel along for the other fog modes.
int Graphics_D3D11_StateCache_UpdateFogConstants() {
  const D3D11StateCacheRecord& c = C();
  const float range = c.fogEnd - c.fogStart;
  // An empty range would put infinities into the shader; it then gets no
  // linear fog at all.
  const float constants[4] = {range != 0.0f ? c.fogEnd / range : 0.0f, range != 0.0f ? -1.0f / range : 0.0f,
                              c.fogDensity, kEuler};
  WriteFloats(kD3D11CbVertexBase, kVbFog, constants, 4);
  return 0;
}

int Graphics_D3D11_StateCache_SetLighting(int on) {
  if (!HasDevice()) return -1;
  on = on != 0 ? 1 : 0;
  if (!Changing(C().lightingEnabled == on)) return 0;
  C().lightingEnabled = on;
  C().drawStateChanged = 1;
  return 0;
}

// The global ambient reaches the shader only multiplied by the material's ambient, so the combined
// colours are computed again instead of writing this value.
int Graphics_D3D11_StateCache_SetGlobalAmbient(const float rgba[4]) {
  if (!HasDevice()) return -1;
  if (!Changing(std::memcmp(C().globalAmbient, rgba, sizeof(float) * 4) == 0)) return 0;
  std::memcpy(C().globalAmbient, rgba, sizeof(float) * 4);
  return Graphics_D3D11_StateCache_UpdateLightColors();
}

int Graphics_D3D11_StateCache_SetMaterialParam(const D3D11MaterialParam& material, const float* extra) {
  if (!HasDevice()) return -1;
  D3D11StateCacheRecord& c = C();
  // A null `extra` means four zeros; otherwise it must point to four floats.
  float nextExtra[4] = {0, 0, 0, 0};
  if (extra != nullptr) std::memcpy(nextExtra, extra, sizeof(nextExtra));
  if (!Changing(Same(c.material, material) && std::memcmp(c.materialExtra, nextExtra, sizeof(nextExtra)) == 0)) {
    return 0;
  }
  c.material = material;
  std::memcpy(c.materialExtra, nextExtra, sizeof(nextExtra));
  WriteMaterial();
  // The material's ambient and emissive enter the light colours, which would otherwise keep the
  // old material's products.
  return Graphics_D3D11_StateCache_UpdateLightColors();
}

int Graphics_D3D11_StateCache_SetLight(int index, const D3D11Light& light) {
  // The cast turns a negative index into a very large number, so a single comparison rejects both
  // ends: -1 becomes 4,294,967,295.
  if (!HasDevice() || static_cast<unsigned>(index) >= static_cast<unsigned>(kD3D11Lights)) return -1;
  if (!Changing(Same(C().lights[index], light))) return 0;
  C().lights[index] = light;
  // Writes the block with the plain ambient colour; the update that follows replaces it with the
  // material product if the light is on. For a light that is off, SetLightEnable makes up for it
  // later.
  WriteLightBlock(index);
  return Graphics_D3D11_StateCache_UpdateLightColors();
}

int Graphics_D3D11_StateCache_SetLightEnable(int index, int on) {
  if (!HasDevice() || static_cast<unsigned>(index) >= static_cast<unsigned>(kD3D11Lights)) return -1;
  D3D11StateCacheRecord& c = C();
  on = on != 0 ? 1 : 0;
  if (!Changing(c.lightEnabled[index] == on)) return 0;
  c.lightEnabled[index] = on;
  // maxEnabledLight bounds the loop of UpdateLightColors, so it must never be lower than an
  // enabled light. Switching a light on can only raise it.
  if (on != 0) {
    if (c.maxEnabledLight < index) c.maxEnabledLight = index;
  } else if (c.maxEnabledLight == index) {
    // When the highest light goes out, the next lower enabled one is searched: with 0, 2 and 5 on,
    // switching 5 off gives 2. The result 0 means light 0 or no light at all, so readers still
    // have to test lightEnabled.
    int highest = 0;
    for (int i = index - 1; i > 0; --i) {
      if (c.lightEnabled[i] != 0) {
        highest = i;
        break;
      }
    }
    c.maxEnabledLight = highest;
  }
  c.drawStateChanged = 1;
  return Graphics_D3D11_StateCache_UpdateLightColors();
}

// Multiplies the ambient part of the enabled lights by the material's ambient and writes the
// scene's own ambient term. Depends on lights, material and global ambient, so the setters of all
// three call it.
int Graphics_D3D11_StateCache_UpdateLightColors() {
  const D3D11StateCacheRecord& c = C();
  float* f = Floats(kD3D11CbVertexBase);
  if (f == nullptr) return 0;
  for (int i = 0; i <= c.maxEnabledLight && i < kD3D11Lights; ++i) {
    if (c.lightEnabled[i] == 0) continue;
    // Float 20 of a block is where WriteLightBlock put the unmultiplied colour. The product is
    // taken from the cached light, not from the block, so repeated calls do not multiply twice.
    for (int k = 0; k < 4; ++k) f[i * kLightBlockFloats + 20 + k] = c.lights[i].ambient[k] * c.material.ambient[k];
  }
  // Global ambient 0.2 with material ambient 0.4 and emissive 0.1 gives 0.2 x 0.4 + 0.1 = 0.18.
  for (int k = 0; k < 4; ++k) f[kVbAmbient + k] = c.globalAmbient[k] * c.material.ambient[k] + c.material.emissive[k];
  MarkDirty(kD3D11CbVertexBase);
  return 0;
}

// Light positions and directions are stored in view space, so a new view matrix moves all of them,
// enabled or not; a light switched on later then already has the right placement.
int Graphics_D3D11_StateCache_SetViewTransform(const Matrix4x4F& view) {
  C().viewMatrix = view;
  for (int i = 0; i < kD3D11Lights; ++i) WriteLightPlacement(i);
  WriteColumnsAsRows(kD3D11CbVertexTransforms, kVtView, view, 3);
  return 0;
}

int Graphics_D3D11_StateCache_SetWorldTransform(const Matrix4x4F& world) {
  // Three rows, as for the view matrix; the projection below needs all four because its fourth
  // column is not 0, 0, 0, 1.
  WriteColumnsAsRows(kD3D11CbVertexTransforms, kVtWorld, world, 3);
  return 0;
}

int Graphics_D3D11_StateCache_SetProjectionMatrix(const Matrix4x4F& projection) {
  WriteColumnsAsRows(kD3D11CbVertexTransforms, kVtProjection, projection, 4);
  return 0;
}

int Graphics_D3D11_StateCache_SetAntiViewportMatrix(const Matrix4x4F& matrix) {
  WriteColumnsAsRows(kD3D11CbVertexTransforms, kVtScreenToClip, matrix, 4);
  return 0;
}

int Graphics_D3D11_StateCache_SetTexCoordTransform(int on, const Matrix4x4F& matrix) {
  if (!HasDevice()) return -1;
  D3D11StateCacheRecord& c = C();
  on = on != 0 ? 1 : 0;
  // Off before and off now leaves the identity in place, so the pending vertices are unaffected
  // and no flush is needed.
  if (c.texTransformOn != 0 || on != 0) FlushPending();
  c.texTransformOn = on;
  if (on != 0) {
    c.texTransform = matrix;
  } else {
    // Switching off stores the identity, so whatever uploads the matrix later sends a valid one
    // without looking at the flag.
    SetIdentityMatrix(&c.texTransform);
  }
  return Graphics_D3D11_StateCache_UploadTexCoordTransform();
}

// Two rows are enough to produce u and v. Kept apart from the setter so that the constants can be
// written again from the cached matrix.
int Graphics_D3D11_StateCache_UploadTexCoordTransform() {
  WriteColumnsAsRows(kD3D11CbVertexTexTransform, kVttTexTransform, C().texTransform, 2);
  return 0;
}

// ---- State objects ----------------------------------------------------------------------------

int Graphics_D3D11_StateCache_ApplySamplerStates() {
  if (!HasDevice()) return -1;
  D3D11StateCacheRecord& c = C();
  // Cleared before the objects are made, so setting a description during a later draw raises it
  // afresh.
  c.samplersDirty = 0;
  int runStart = -1;
  // Sends the collected run [runStart, end) with a single call. With slots 2, 3 and 5 dirty there
  // are two calls: two samplers from slot 2 and one from slot 5.
  auto issueRun = [&c, &runStart](int end) {
    if (runStart < 0) return;
    D3D11Ctx_PSSetSamplers(static_cast<UINT>(runStart), static_cast<UINT>(end - runStart), c.samplerState + runStart);
    runStart = -1;
  };
  for (int i = 0; i < kD3D11Samplers; ++i) {
    if (c.samplerDirty[i] == 0 && !Forced()) {
      issueRun(i);
      continue;
    }
    c.samplerDirty[i] = 0;
    // Only an object made for this slot alone is released here. A shared one stays in
    // samplerStateCache and may be bound to other slots as well.
    if (c.samplerOwned[i] != 0 && c.samplerState[i] != nullptr) D3D11Dev_ReleaseSamplerState(c.samplerState[i]);
    c.samplerOwned[i] = 0;
    c.samplerState[i] = nullptr;
    const int slot = D3D11SamplerCacheSlot(c.samplerDesc[i]);
    if (slot >= 0) {
      if (c.samplerStateCache[slot] == nullptr &&
          FAILED(D3D11Dev_CreateSamplerState(&c.samplerDesc[i], &c.samplerStateCache[slot]))) {
        // Left null so that the next attempt creates the object again instead of binding whatever
        // a failed call left behind.
        c.samplerStateCache[slot] = nullptr;
        AddLogTextUTF16(u"ID3D11SamplerState の作成に失敗しました　箇所２\n");
        // The slots changed before this one are still bound, so that the
        // device does not keep objects the cache has let go.
        issueRun(i);
        return -1;
      }
      c.samplerState[i] = c.samplerStateCache[slot];
    } else {
      if (FAILED(D3D11Dev_CreateSamplerState(&c.samplerDesc[i], &c.samplerState[i]))) {
        c.samplerState[i] = nullptr;
        AddLogTextUTF16(u"ID3D11SamplerState の作成に失敗しました　箇所１\n");
        issueRun(i);
        return -1;
      }
      // Marks the object as the slot's own, to be released when the slot gets its next state or
      // the samplers are torn down.
      c.samplerOwned[i] = 1;
    }
    // The run starts only after the slot has its object, so a slot whose creation failed is never
    // part of it.
    if (runStart < 0) runStart = i;
  }
  // Sends the run that reaches the last slot, which no clean slot has closed.
  issueRun(kD3D11Samplers);
  return 0;
}

int Graphics_D3D11_StateCache_ApplyRasterizerState() {
  if (!HasDevice()) return -1;
  D3D11StateCacheRecord& c = C();
  // Cleared before the creation is tried: a description the device refuses is not tried again at
  // every Commit, only after the next change or when the state is applied directly.
  c.rasterizerDirty = 0;
  // The owned flag separates an object made for one unusual description from a shared one.
  // Releasing a shared object here would leave a dead pointer in the cache.
  if (c.rasterizerOwned != 0 && c.rasterizerState != nullptr) D3D11Dev_ReleaseRasterizerState(c.rasterizerState);
  c.rasterizerOwned = 0;
  c.rasterizerState = nullptr;
  ID3D11RasterizerState* state = nullptr;
  const int slot = D3D11RasterizerCacheSlot(c.rasterizerDesc);
  if (slot >= 0) {
    if (c.rasterizerStateCache[slot] == nullptr &&
        FAILED(D3D11Dev_CreateRasterizerState(&c.rasterizerDesc, &c.rasterizerStateCache[slot]))) {
      c.rasterizerStateCache[slot] = nullptr;
      AddLogTextUTF16(u"ID3D11RasterizerState の作成に失敗しました　箇所２\n");
      return -1;
    }
    state = c.rasterizerStateCache[slot];
  } else {
    if (FAILED(D3D11Dev_CreateRasterizerState(&c.rasterizerDesc, &state))) {
      AddLogTextUTF16(u"ID3D11RasterizerState の作成に失敗しました　箇所１\n");
      return -1;
    }
    c.rasterizerOwned = 1;
  }
  c.rasterizerState = state;
  D3D11Ctx_RSSetState(state);
  return 0;
}

// Works like the rasteriser version: release an owned object, look for a cache slot, create on
// first use, then bind.
int Graphics_D3D11_StateCache_ApplyDepthStencilState() {
  if (!HasDevice()) return -1;
  D3D11StateCacheRecord& c = C();
  c.depthStencilDirty = 0;
  if (c.depthStencilOwned != 0 && c.depthStencilState != nullptr) {
    D3D11Dev_ReleaseDepthStencilState(c.depthStencilState);
  }
  c.depthStencilOwned = 0;
  c.depthStencilState = nullptr;
  ID3D11DepthStencilState* state = nullptr;
  const int slot = D3D11DepthStencilCacheSlot(c.depthStencilDesc);
  if (slot >= 0) {
    if (c.depthStencilStateCache[slot] == nullptr &&
        FAILED(D3D11Dev_CreateDepthStencilState(&c.depthStencilDesc, &c.depthStencilStateCache[slot]))) {
      c.depthStencilStateCache[slot] = nullptr;
      AddLogTextUTF16(u"ID3D11DepthStencilState の作成に失敗しました　箇所２\n");
      return -1;
    }
    state = c.depthStencilStateCache[slot];
  } else {
    if (FAILED(D3D11Dev_CreateDepthStencilState(&c.depthStencilDesc, &state))) {
      AddLogTextUTF16(u"ID3D11DepthStencilState の作成に失敗しました　箇所１\n");
      return -1;
    }
    c.depthStencilOwned = 1;
  }
  c.depthStencilState = state;
  // The stencil reference value is fixed at 0.
  D3D11Ctx_OMSetDepthStencilState(state, 0);
  return 0;
}

int Graphics_D3D11_StateCache_ApplyBlendState() {
  if (!HasDevice()) return -1;
  D3D11StateCacheRecord& c = C();
  c.blendDirty = 0;
  if (c.blendOwned != 0 && c.blendState != nullptr) D3D11Dev_ReleaseBlendState(c.blendState);
  c.blendOwned = 0;
  c.blendState = nullptr;
  ID3D11BlendState* state = nullptr;
  // Three sources: -1 uses the stored description, 32 the caller's factors, and 0 to 31 a table
  // row. The first two can take any value, so they are created each time and owned; table rows are
  // created once for each setting of keepDestAlpha and shared.
  if (c.blendMode == -1) {
    if (FAILED(D3D11Dev_CreateBlendState(&c.userBlendDesc, &state))) {
      AddLogTextUTF16(u"ID3D11BlendState の作成に失敗しました　箇所１\n");
      return -1;
    }
    c.blendOwned = 1;
  } else if (c.blendMode == 32) {
    // The destination-alpha switch does not apply to the caller's factors.
    D3D11_BLEND_DESC desc{};
    if (!D3D11UserBlendDesc(c.userBlendEnable, c.userSrcBlend, c.userDestBlend, c.userBlendOp, c.userSrcBlendAlpha,
                            c.userDestBlendAlpha, c.userBlendOpAlpha, &desc) ||
        FAILED(D3D11Dev_CreateBlendState(&desc, &state))) {
      AddLogTextUTF16(u"ID3D11BlendState の作成に失敗しました　箇所３\n");
      return -1;
    }
    c.blendOwned = 1;
  } else {
    // Reached by a mode outside the table, which has no cache slot; checking here keeps the index
    // below within the cache.
    if (c.blendMode < 0 || c.blendMode >= 32) {
      AddLogTextUTF16(u"ID3D11BlendState の作成に失敗しました　箇所２\n");
      return -1;
    }
    const int slot = D3D11BlendCacheSlot(c.blendMode, c.keepDestAlpha);
    if (c.blendStateCache[slot] == nullptr) {
      const D3D11_BLEND_DESC desc = D3D11BlendDescOfRow(c.blendMode, c.keepDestAlpha);
      if (FAILED(D3D11Dev_CreateBlendState(&desc, &c.blendStateCache[slot]))) {
        c.blendStateCache[slot] = nullptr;
        AddLogTextUTF16(u"ID3D11BlendState の作成に失敗しました　箇所２\n");
        return -1;
      }
    }
    state = c.blendStateCache[slot];
  }
  c.blendState = state;
  // The constant blend factor is not read by any factor in the table or in kFactorMap, so zeros do
  // for them. The mask of all ones lets every sample be written.
  const float factor[4] = {0, 0, 0, 0};
  D3D11Ctx_OMSetBlendState(state, factor, 0xFFFFFFFFu);
  return 0;
}

// Brings the device up to date before a draw. A part that fails does not stop the rest: the others
// are still applied and the result is -1 at the end.
int Graphics_D3D11_StateCache_Commit() {
  if (!HasDevice()) return -1;
  D3D11StateCacheRecord& c = C();
  int result = 0;
  if (c.samplersDirty != 0 && Graphics_D3D11_StateCache_ApplySamplerStates() != 0) result = -1;
  if (c.rasterizerDirty != 0 && Graphics_D3D11_StateCache_ApplyRasterizerState() != 0) result = -1;
  if (c.depthStencilDirty != 0 && Graphics_D3D11_StateCache_ApplyDepthStencilState() != 0) result = -1;
  // The blend state alone is also applied on a forced cache without its dirty flag.
  if ((c.blendDirty != 0 || Forced()) && Graphics_D3D11_StateCache_ApplyBlendState() != 0) result = -1;
  // Upload returns early for a clean buffer, so this loop costs a device call only for buffers
  // written since the last Commit.
  for (D3D11ConstantBuffer* b : D3D11ConstantBuffers.shared) {
    if (b != nullptr) Graphics_D3D11_ConstantBuffer_Upload(b);
  }
  return result;
}

int Graphics_D3D11_StateCache_ApplyPending() { return Graphics_D3D11_StateCache_Commit(); }

int Graphics_D3D11_StateCache_ApplyBaseState() {
  if (!HasDevice()) return -1;
  FlushPending();
  // Hull, domain and compute shaders have no entry in the cache, so there is nothing to compare;
  // they are unbound outright in case other code left one set.
  D3D11Ctx_HSSetShader(nullptr, nullptr, 0);
  D3D11Ctx_DSSetShader(nullptr, nullptr, 0);
  D3D11Ctx_CSSetShader(nullptr, nullptr, 0);
  D3D11StateCacheRecord& c = C();
  // Forcing makes the sampler pass bind every slot, not just the dirty ones. The old value is put
  // back because ReapplyAllStates calls this with the cache already forced and relies on it
  // staying so.
  const std::int32_t wasForced = c.forceReissue;
  c.forceReissue = 1;
  int result = 0;
  if (Graphics_D3D11_StateCache_ApplySamplerStates() != 0) result = -1;
  if (Graphics_D3D11_StateCache_ApplyRasterizerState() != 0) result = -1;
  if (Graphics_D3D11_StateCache_ApplyDepthStencilState() != 0) result = -1;
  if (Graphics_D3D11_StateCache_ApplyBlendState() != 0) result = -1;
  c.forceReissue = wasForced;
  return result;
}

namespace {

template <class T>
void ReleaseStates(T*& bound, std::int32_t& owned, T** cache, int slots, int (*release)(T*)) {
  // An owned object is in no cache and needs its own release. A shared one is left to the loop
  // below; releasing it here as well would release it twice.
  if (owned != 0 && bound != nullptr) release(bound);
  bound = nullptr;
  owned = 0;
  for (int i = 0; i < slots; ++i) {
    if (cache[i] != nullptr) release(cache[i]);
    cache[i] = nullptr;
  }
}

}  // namespace

int Graphics_D3D11_StateCache_ReleaseBlendStates() {
  D3D11StateCacheRecord& c = C();
  ReleaseStates(c.blendState, c.blendOwned, c.blendStateCache, kD3D11BlendCacheSlots, D3D11Dev_ReleaseBlendState);
  // The other release functions clear their flag in the same way: the pending request goes
  // together with the objects.
  c.blendDirty = 0;
  return 0;
}

int Graphics_D3D11_StateCache_ReleaseDepthStencilStates() {
  D3D11StateCacheRecord& c = C();
  ReleaseStates(c.depthStencilState, c.depthStencilOwned, c.depthStencilStateCache, kD3D11DepthStencilCacheSlots,
                D3D11Dev_ReleaseDepthStencilState);
  c.depthStencilDirty = 0;
  return 0;
}

int Graphics_D3D11_StateCache_ReleaseRasterizerStates() {
  D3D11StateCacheRecord& c = C();
  ReleaseStates(c.rasterizerState, c.rasterizerOwned, c.rasterizerStateCache, kD3D11RasterizerCacheSlots,
                D3D11Dev_ReleaseRasterizerState);
  c.rasterizerDirty = 0;
  return 0;
}

// Not done through ReleaseStates, because samplers have an owned flag and a dirty flag for each
// slot.
int Graphics_D3D11_StateCache_ReleaseSamplerStates() {
  D3D11StateCacheRecord& c = C();
  for (int i = 0; i < kD3D11Samplers; ++i) {
    if (c.samplerOwned[i] != 0 && c.samplerState[i] != nullptr) D3D11Dev_ReleaseSamplerState(c.samplerState[i]);
    c.samplerState[i] = nullptr;
    c.samplerOwned[i] = 0;
    c.samplerDirty[i] = 0;
  }
  // The shared samplers go once each, however many slots had them bound; the loop above has
  // already emptied those slots.
  for (ID3D11SamplerState*& s : c.samplerStateCache) {
    if (s != nullptr) D3D11Dev_ReleaseSamplerState(s);
    s = nullptr;
  }
  c.samplersDirty = 0;
  return 0;
}

// Sends the whole cached state to the device again, for when the device no longer matches the
// cache. The setters are called with the values they already hold, and the forced flag is what
// makes them act on these. The device check stands before the flag is raised, so an early return
// cannot leave the cache forced.
int Graphics_D3D11_ReapplyAllStates() {
  if (!HasDevice()) return -1;
  D3D11StateCacheRecord& c = C();
  c.forceReissue = 1;
  c.drawStateChanged = 1;
  // The first forced setter also draws the pending vertices, before the viewport below is sent
  // without a flush.
  Graphics_D3D11_StateCache_SetFogEnable(c.fogEnable);
  Graphics_D3D11_StateCache_SetViewport(c.viewport);
  // The batch binds its textures again at its next draw preparation.
  D3D11Batch.textureChanged = 1;
  D3D11Batch.drawSettingsChanged = 1;
  Graphics_D3D11_StateCache_ApplyBaseState();
  // At -1 the samplers have individual filters; ApplyBaseState has just applied them from their
  // descriptions, and a common mode would overwrite them.
  if (c.drawMode >= 0) Graphics_D3D11_StateCache_SetDrawMode(c.drawMode);
  // The batch's textures, blend state and pixel shader go out again now;
  // the next draw preparation still binds what the draw state names by
  // then (its shadow maps among them).
  Graphics_D3D11_Batch_ApplyBlendSetup();
  D3D11Batch.textureChanged = 1;
  // A copy, since the setters below write to the cached description. Each marks it dirty again, so
  // the next Commit binds the state once more.
  const D3D11_DEPTH_STENCIL_DESC depth = c.depthStencilDesc;
  Graphics_D3D11_StateCache_SetDepthEnable(depth.DepthEnable);
  Graphics_D3D11_StateCache_SetDepthWrite(depth.DepthWriteMask == 1 ? 1 : 0);
  Graphics_D3D11_StateCache_SetDepthFunc(static_cast<int>(depth.DepthFunc));
  const D3D11_RASTERIZER_DESC raster = c.rasterizerDesc;
  Graphics_D3D11_StateCache_SetDepthBias(raster.DepthBias);
  Graphics_D3D11_StateCache_SetFillMode(static_cast<int>(raster.FillMode));
  // Turns the Direct3D value back into the setter's numbering: front is 2, back is 1, none is 0.
  Graphics_D3D11_StateCache_SetCull(raster.CullMode == D3D11_CULL_FRONT  ? 2
                                    : raster.CullMode == D3D11_CULL_BACK ? 1
                                                                         : 0);
  const D3D11MaterialParam material = c.material;
  float extra[4];
  std::memcpy(extra, c.materialExtra, sizeof(extra));
  Graphics_D3D11_StateCache_SetMaterialParam(material, extra);
  Graphics_D3D11_StateCache_SetSpecular(c.specularEnabled);
  Graphics_D3D11_StateCache_SetVSFlagA(c.useVertexDiffuse);
  Graphics_D3D11_StateCache_SetVSFlagB(c.useVertexSpecular);
  Graphics_D3D11_StateCache_SetPrimitiveTopology(c.primitiveTopology);
  Graphics_D3D11_StateCache_SetInputLayout(c.inputLayout);
  // The origin flag is passed along unchanged, so the batch still recognises its own shader
  // afterwards.
  Graphics_D3D11_StateCache_SetVertexShader(c.vertexShader, c.vertexShaderFromBatch);
  Graphics_D3D11_StateCache_SetIndexBuffer(c.indexBuffer, c.indexFormat);
  Graphics_D3D11_StateCache_SetGeometryShader(c.geometryShader);
  Graphics_D3D11_StateCache_SetPixelShader(c.pixelShader, c.pixelShaderFromBatch);
  Graphics_D3D11_StateCache_SetVertexBuffer(c.vertexBuffer, c.vertexStride);
  Graphics_D3D11_StateCache_BindRenderTargets();
  // Sent straight to the context, as the record already holds this viewport.
  D3D11Ctx_RSSetViewports(1, &c.viewport);
  D3D11ConstantBuffer* const* shared = D3D11ConstantBuffers.shared;
  for (int i = 0; i < kD3D11CbSharedCount; ++i) {
    if (shared[i] == nullptr) continue;
    // Marked by hand because Upload skips a clean buffer, and a clean CPU copy says nothing about
    // what the device still holds.
    shared[i]->dirty = 1;
    Graphics_D3D11_ConstantBuffer_Upload(shared[i]);
  }
  // A shared buffer that does not exist gives a null, which leaves its slot empty.
  auto buffer = [shared](int which) { return shared[which] != nullptr ? shared[which]->buffer : nullptr; };
  ID3D11Buffer* vertexStage[4] = {buffer(kD3D11CbVertexBase), buffer(kD3D11CbVertexTransforms),
                                  buffer(kD3D11CbVertexTexTransform), buffer(kD3D11CbVertexExtra)};
  // Both stages get the vertex base buffer in slot 0, so the pixel shader can read the same
  // lights, material and fog. The order of these two lists is the slot numbering the shaders are
  // bound to.
  ID3D11Buffer* pixelStage[4] = {buffer(kD3D11CbVertexBase), buffer(kD3D11CbPixelBase), buffer(kD3D11CbPixelExtra),
                                 buffer(kD3D11CbPixelFilter)};
  Graphics_D3D11_StateCache_SetVSConstantBuffers(0, 4, vertexStage);
  Graphics_D3D11_StateCache_SetPSConstantBuffers(0, 4, pixelStage);
  // Last, since everything above depends on it; from here on equal values are skipped again.
  c.forceReissue = 0;
  return 0;
}

// Clears the records without any call to the context and without releasing anything, as the cache
// holds no ownership of these objects. The next setter then sees a real object as a change and
// binds it, even one that has the same address as before. Shaders, state objects and constant
// buffers keep their records.
void Graphics_D3D11_StateCache_ForgetBoundObjects() {
  D3D11StateCacheRecord& c = C();
  for (ID3D11ShaderResourceView*& v : c.psShaderResources) v = nullptr;
  for (int i = 0; i < kD3D11RenderTargets; ++i) {
    c.renderTargetTexture[i] = nullptr;
    c.renderTargetView[i] = nullptr;
    c.renderTargetDesc[i] = D3D11_TEXTURE2D_DESC{};
  }
  c.depthTexture = nullptr;
  c.depthStencilView = nullptr;
  c.depthTextureDesc = D3D11_TEXTURE2D_DESC{};
  c.indexBuffer = nullptr;
  c.indexFormat = DXGI_FORMAT_R16_UINT;
  c.vertexBuffer = nullptr;
  c.vertexStride = 0;
}

void Graphics_D3D11_StateCache_Terminate() {
  // The device goes with the buffers: nothing needs unbinding (and the
  // batch may already be gone, so nothing may flush).
  for (ID3D11Buffer*& b : D3D11StateCache.vsConstantBuffers) b = nullptr;
  // With the slots emptied, ConstantBuffer_Delete finds no match and does not call the slot
  // setters, which would flush. This has to stay ahead of ReleaseAll.
  for (ID3D11Buffer*& b : D3D11StateCache.psConstantBuffers) b = nullptr;
  Graphics_D3D11_StateCache_ReleaseSamplerStates();
  Graphics_D3D11_StateCache_ReleaseRasterizerStates();
  Graphics_D3D11_StateCache_ReleaseDepthStencilStates();
  Graphics_D3D11_StateCache_ReleaseBlendStates();
  // Must come before the record is reset and after the slots are cleared; it also frees buffers
  // that are in the list but not in the shared set.
  Graphics_D3D11_ConstantBuffer_ReleaseAll();
  // Static, because the record contains the sampler cache with its thousands of pointers and would
  // be a large temporary on the stack.
  static const D3D11StateCacheRecord kInitial{};
  D3D11StateCache = kInitial;
}

// ---- Constant buffers -----------------------------------------------------------------------

namespace {

// Loading threads may make constant buffers through the call layer: the
// list is changed under one lock.
CriticalSectionInfo& ConstantBufferLock() {
  // Created on first use; the language guarantees that threads arriving together initialise it
  // once. It is never freed, so it stays usable through shutdown.
  static CriticalSectionInfo* lock = [] {
    auto* info = new CriticalSectionInfo{};
    CritSect_Init(info);
    return info;
  }();
  return *lock;
}

// Holds the list lock for the length of a scope, so that every way out of the scope releases it.
// `line` is the caller's line number, passed on to the lock call.
class ListLock {
 public:
  explicit ListLock(int line) { CritSect_Lock(&ConstantBufferLock(), "DxGraphicsD3D11", line); }
  ~ListLock() { CritSect_Unlock(&ConstantBufferLock()); }
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;
};

}  // namespace

// The lock guards the list only. A loading thread's device call waits for
// the main thread, so holding the lock across it could stall a main thread
// that wants the list at the same moment.
D3D11ConstantBuffer* Graphics_D3D11_ConstantBuffer_Create(int size, int fromLoader) {
  // Direct3D 11 accepts constant buffers only in whole 16-byte registers: 64 is fine, 72 is
  // refused here before anything is allocated.
  if (size <= 0 || size % 16 != 0) {
    AddLogTextUTF16(u"定数バッファのサイズは１６の倍数である必要があります\n");
    return nullptr;
  }
  // The record and its CPU copy share one block, with the data right behind the record. One
  // MemFree therefore releases both, and the data pointer must never be freed by itself.
  const std::size_t bytes = sizeof(D3D11ConstantBuffer) + static_cast<std::size_t>(size);
  auto* record =
      static_cast<D3D11ConstantBuffer*>(MemAlloc(static_cast<std::uint32_t>(bytes), "DxGraphicsD3D11", __LINE__));
  if (record == nullptr) {
    AddLogTextUTF16(u"定数バッファ情報を格納するメモリ領域の確保に失敗しました\n");
    return nullptr;
  }
  // Clears the links, the dirty flag and the data, so the list code below can rely on a null prev.
  std::memset(record, 0, bytes);
  record->size = size;
  record->data = reinterpret_cast<std::uint8_t*>(record) + sizeof(D3D11ConstantBuffer);
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = static_cast<UINT>(size);
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  if (FAILED(D3D11Dev_CreateBuffer(&desc, nullptr, &record->buffer, fromLoader)) || record->buffer == nullptr) {
    AddLogTextUTF16(u"定数バッファ用の ID3D11Buffer の作成に失敗しました\n");
    MemFree(record);
    return nullptr;
  }
  // Taken only now, when the device call is over and the record is complete: another thread never
  // sees a half-built entry.
  ListLock lock(__LINE__);
  D3D11ConstantBufferListRecord& list = D3D11ConstantBuffers;
  // Inserted at the head; the old head gets its back link before the head moves on.
  record->next = list.head;
  if (list.head != nullptr) list.head->prev = record;
  list.head = record;
  ++list.count;
  return record;
}

// Unbinds, releases, unlinks and frees, in that order. The buffer must come from
// ConstantBuffer_Create and still be in the list; null gives -1.
int Graphics_D3D11_ConstantBuffer_Delete(D3D11ConstantBuffer* buffer) {
  if (buffer == nullptr) return -1;
  D3D11StateCacheRecord& c = C();
  ID3D11Buffer* none = nullptr;
  for (int i = 0; i < kD3D11ConstantSlots; ++i) {
    if (c.vsConstantBuffers[i] == buffer->buffer) {
      // Unbinding goes through the setter so that pending draws still see the buffer. If that
      // fails, for instance without a device, the slot is cleared by hand, or the cache would keep
      // a pointer to a released object.
      if (Graphics_D3D11_StateCache_SetVSConstantBuffers(i, 1, &none) != 0) c.vsConstantBuffers[i] = nullptr;
    }
    if (c.psConstantBuffers[i] == buffer->buffer) {
      if (Graphics_D3D11_StateCache_SetPSConstantBuffers(i, 1, &none) != 0) c.psConstantBuffers[i] = nullptr;
    }
  }
  if (buffer->buffer != nullptr) D3D11Dev_ReleaseBufferDirect(buffer->buffer);
  {
    ListLock lock(__LINE__);
    D3D11ConstantBufferListRecord& list = D3D11ConstantBuffers;
    // A record without a predecessor is the head, which the third line moves on.
    if (buffer->prev != nullptr) buffer->prev->next = buffer->next;
    if (buffer->next != nullptr) buffer->next->prev = buffer->prev;
    if (list.head == buffer) list.head = buffer->next;
    --list.count;
    // A shared entry that named this buffer becomes null, so Floats and the constant writers find
    // nothing there instead of freed memory.
    for (D3D11ConstantBuffer*& s : list.shared) {
      if (s == buffer) s = nullptr;
    }
  }
  MemFree(buffer);
  return 0;
}

int Graphics_D3D11_ConstantBuffer_Upload(D3D11ConstantBuffer* buffer) {
  if (buffer == nullptr || buffer->buffer == nullptr) return -1;
  if (buffer->dirty == 0) return 0;
  // A null box replaces the whole buffer, so the complete CPU copy is sent even if one float
  // changed.
  D3D11Ctx_UpdateSubresourceDirect(buffer->buffer, 0, nullptr, buffer->data, 0, 0);
  buffer->dirty = 0;
  return 0;
}

// Binds the device buffers of these records to the pixel stage. It does not upload them: contents
// changed in the CPU copy need their own Upload call.
int Graphics_D3D11_ConstantBuffer_BindPS(int start, int count, D3D11ConstantBuffer* const* buffers) {
  if (start < 0 || count < 0 || start + count > kD3D11ConstantSlots) return -1;
  // Sized for all slots, and the check above keeps the run within it; null records or a null array
  // unbind.
  ID3D11Buffer* objects[kD3D11ConstantSlots]{};
  for (int i = 0; i < count; ++i)
    objects[i] = buffers != nullptr && buffers[i] != nullptr ? buffers[i]->buffer : nullptr;
  return Graphics_D3D11_StateCache_SetPSConstantBuffers(start, count, objects);
}

int Graphics_D3D11_ConstantBuffer_CreateAll() {
  AddLogTextUTF16(u"各種シェーダー用定数バッファの作成.... ");
  for (int i = 0; i < kD3D11CbSharedCount; ++i) {
    D3D11ConstantBuffer* b = Graphics_D3D11_ConstantBuffer_Create(kD3D11SharedConstantBytes[i], 0);
    if (b == nullptr) {
      AddLogTextUTF16(u"失敗\n");
      // Undoes what was built so far: a failure at buffer 2 deletes 0 and 1. The set is thus
      // either complete or empty.
      for (int k = 0; k < i; ++k) {
        Graphics_D3D11_ConstantBuffer_Delete(D3D11ConstantBuffers.shared[k]);
        D3D11ConstantBuffers.shared[k] = nullptr;
      }
      return -1;
    }
    D3D11ConstantBuffers.shared[i] = b;
  }
  AddLogTextUTF16(u"成功\n");
  return 0;
}

// Deletes from the head until the list is empty; Delete moves the head to the next record each
// time, which is what ends the loop.
int Graphics_D3D11_ConstantBuffer_ReleaseAll() {
  while (D3D11ConstantBuffers.head != nullptr) Graphics_D3D11_ConstantBuffer_Delete(D3D11ConstantBuffers.head);
  D3D11ConstantBuffers = D3D11ConstantBufferListRecord{};
  return 0;
}

}  // namespace GameLib
