// The Direct3D 11 state cache on the record device: what a setter issues
// and flushes (the device's call journal), the object caches' indices
// against hand-worked descriptions, blend table rows, the shared constants
// the shaders read, the full re-issue and the release of every object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "DxGraphics.h"
#include "DxGraphicsDispatch.h"
#include "DxHandle.h"
#include "Support/D3D11DeviceStart.h"
#include "Windows/DxGraphicsD3D11.h"
#include "Windows/DxGraphicsD3D11Calls.h"
#include "Windows/DxGraphicsD3D11StateCache.h"
#include "standin/d3d11record.h"

namespace {

using namespace GameLib;
using namespace standin;
namespace rec = standin::d3d11record;

// Fixture for tests of the cache on a recording device. Its helpers read two views of the same
// record: the call journal, which shows what was sent and in which order, and the stored constant
// bytes, which show what the vertex and pixel stages would read. A test that needs other device
// options or fresh defaults calls Start again from its body.
class D3D11StateCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }

  // The options must be registered before the device starts, because creation failures and limits
  // apply to the start itself. When a test calls this from its body, a failed ASSERT here leaves
  // only this function, so the test goes on.
  void Start(const rec::Options& options = {}) {
    Graphics_ResetForTests();
    rec::Register(options);
    ASSERT_EQ(testsupport::StartD3D11Device(), 0);
    GraphicsApiSelector = kGraphicsApiD3D11;
    GraphicsSystemFlags.deviceInUse = 1;
    ScreenModeSettings.screenWidth = 64;
    ScreenModeSettings.screenHeight = 64;
    ASSERT_EQ(Graphics_ResetDeviceStates(), 0);
    // The reset leaves states recorded but not yet sent. Committing them here means that a later
    // commit in a test sends just what the test changed, which the exact call counts rely on.
    ASSERT_EQ(Graphics_D3D11_StateCache_Commit(), 0);
    rec::Clear();
  }

  void TearDown() override {
    Graphics_ResetForTests();
    rec::Unregister();
  }

  static rec::Record& Record() { return rec::GetRecord(); }

  // Counts the journal entries that start with the prefix, as rfind from position 0 can match
  // nowhere else. The end of the prefix matters: "Draw " with its space leaves out calls with
  // longer names, and "PSSetSamplers 2 1" would also match a count of 16.
  static int Calls(const std::string& prefix) {
    const auto& calls = Record().calls;
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  }

  // Three untextured vertices waiting in the batch.
  static void GatherVertices() {
    // Reserve hands out room for three vertices and Advance adds them to the batch count. The byte
    // count comes from the batch's current 2D vertex type, so the type must not change between the
    // two calls. Zeroed contents will do, since the tests look at when the batch is drawn and not
    // at its picture.
    std::uint8_t* write = Graphics_D3D11_Batch_Reserve(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 3);
    ASSERT_NE(write, nullptr);
    std::memset(write, 0, 3 * static_cast<std::size_t>(kCommonVertexSize[D3D11Batch.vertexType2D]));
    Graphics_D3D11_Batch_Advance(3);
  }

  // The float (or int) at `index` of the data last written to a constant
  // slot of the vertex (0) or pixel (1) stage.
  static float Constant(int stage, int slot, int index) {
    const auto& bytes = Record().constants[stage][slot];
    // NaN equals nothing, itself included, so a slot with too little data fails the comparison in
    // the test instead of being read past its end. The index counts 4-byte values: index 3 needs
    // at least 16 bytes.
    float value = std::numeric_limits<float>::quiet_NaN();
    if (bytes.size() >= (static_cast<std::size_t>(index) + 1) * sizeof(float)) {
      std::memcpy(&value, bytes.data() + index * sizeof(float), sizeof(value));
    }
    return value;
  }
  // Vertex slot 0 starts with six lights of 28 floats, so the material begins at 6 * 28 = 168 and
  // the fog at 184.
  static float VertexBase(int index) { return Constant(0, 0, index); }
  static float Transforms(int index) { return Constant(0, 1, index); }

  static D3D11_SAMPLER_DESC PlainSampler() {
    D3D11_SAMPLER_DESC d{};
    d.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    d.AddressU = d.AddressV = d.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    d.MaxAnisotropy = 16;
    d.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    d.MinLOD = std::numeric_limits<float>::lowest();
    d.MaxLOD = std::numeric_limits<float>::max();
    return d;
  }

  // Uses EXPECT because ASSERT cannot stand in a function that returns a value. The caller owns
  // the texture and must release it, after unbinding any view of it from the cache.
  static ID3D11Texture2D* MakeTexture(UINT width, UINT height, UINT bind, UINT mips = 1) {
    D3D11_TEXTURE2D_DESC d{};
    d.Width = width;
    d.Height = height;
    d.MipLevels = mips;
    d.ArraySize = 1;
    d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    d.SampleDesc.Count = 1;
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = bind;
    ID3D11Texture2D* texture = nullptr;
    EXPECT_EQ(D3D11Dev_CreateTexture2DDirect(&d, nullptr, &texture), S_OK);
    return texture;
  }
};

// ---- Compare, flush, store ----------------------------------------------------------------------

// Each setter, given a new value twice: the batch gathered under the old
// value is drawn once, before the change, and a setter of immediate state
// issues its call once. The second call finds the value cached.
TEST_F(D3D11StateCacheTest, ARepeatedSetterFlushesAndIssuesOnce) {
  const D3D11Light light{3, {1, 1, 1, 1}, {}, {}, {}, {0, 0, 1}, 10, 1, 1, 0, 0, 0, 0};
  const float factor[4] = {0.5f, 0.5f, 0.5f, 1};
  // A null in the last field marks a setter that merely records its value for the next commit. The
  // values must differ from those the start leaves cached, or the first call would find no change
  // and flush nothing.
  struct Case {
    const char* name;
    std::function<int()> set;
    const char* issued;  // the context call of an immediate setter, or null
  } const cases[] = {
      {"blend", [] { return Graphics_D3D11_StateCache_SetBlend(2, 0, 0, 0, 0, 0, 0, 0, 0); }, nullptr},
      {"depth enable", [] { return Graphics_D3D11_StateCache_SetDepthEnable(1); }, nullptr},
      {"cull", [] { return Graphics_D3D11_StateCache_SetCull(1); }, nullptr},
      {"filter", [] { return Graphics_D3D11_StateCache_SetSamplerFilter(21, 2); }, nullptr},
      {"address", [] { return Graphics_D3D11_StateCache_SetTextureAddress(1, -1); }, nullptr},
      {"draw mode", [] { return Graphics_D3D11_StateCache_SetDrawMode(1); }, nullptr},
      {"fog colour", [] { return Graphics_D3D11_StateCache_SetFogColor(0x123456); }, nullptr},
      {"light", [&light] { return Graphics_D3D11_StateCache_SetLight(1, light); }, nullptr},
      {"light enable", [] { return Graphics_D3D11_StateCache_SetLightEnable(3, 1); }, nullptr},
      {"blend factor", [&factor] { return Graphics_D3D11_StateCache_SetBlendFactorColor(factor); }, nullptr},
      {"viewport", [] { return Graphics_D3D11_StateCache_SetViewportRect(1, 2, 33, 34); }, "RSSetViewports"},
      {"vertex constants",
       [] {
         // The start binds the shared buffers to vertex slots 0 to 3, so slot 5 is still empty and
         // a buffer borrowed from the shared ones counts as a change there.
         ID3D11Buffer* b = D3D11ConstantBuffers.shared[kD3D11CbPixelExtra]->buffer;
         return Graphics_D3D11_StateCache_SetVSConstantBuffers(5, 1, &b);
       },
       "VSSetConstantBuffers 5 1"},
  };
  for (const Case& c : cases) {
    // A new start for each case brings back the default states and an empty batch, so no case
    // depends on what the one before it left cached.
    Start();
    GatherVertices();
    // Cleared after the vertices are gathered, so that the first journal entry is the flush
    // closing the vertex buffer. A state call before that Unmap would mean the old vertices were
    // drawn under the new value.
    rec::Clear();
    D3D11StateCache.drawStateChanged = 0;
    ASSERT_EQ(c.set(), 0) << c.name;
    ASSERT_EQ(c.set(), 0) << c.name;
    EXPECT_EQ(Calls("Draw "), 1) << c.name;
    EXPECT_EQ(Record().calls.front().rfind("Unmap", 0), 0u) << c.name << ": the flush comes first";
    if (c.issued != nullptr) {
      EXPECT_EQ(Calls(c.issued), 1) << c.name;
    }
    EXPECT_EQ(D3D11Batch.count, 0) << c.name;
  }
}

TEST_F(D3D11StateCacheTest, RecordedStateIsBoundAtCommitWhileTheOldBatchKeepsTheOldState) {
  GatherVertices();
  // Mode 3 maps to row 16. The setter draws the three waiting vertices before it records the row,
  // so their draw still shows blending switched off.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetBlend(Graphics_D3D11_BlendRowOfMode(3), 0, 0, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(D3D11StateCache.drawStateChanged, 1);
  EXPECT_EQ(Calls("OMSetBlendState"), 0) << "recorded, not yet issued";
  ASSERT_EQ(Record().draws.size(), 1u);
  EXPECT_EQ(Record().draws[0].state.blend.RenderTarget[0].BlendEnable, 0);

  ASSERT_EQ(Graphics_D3D11_StateCache_Commit(), 0);
  EXPECT_EQ(Calls("OMSetBlendState"), 1);
  // Subtraction draws with the reverse-subtract row.
  const D3D11_RENDER_TARGET_BLEND_DESC& t = Record().current.blend.RenderTarget[0];
  // Operation 3 takes the source term from the destination term: destination * 1 - source * source
  // alpha. A destination of 0.8 and a source of 0.5 with alpha 0.4 give 0.8 - 0.2 = 0.6.
  EXPECT_EQ(t.BlendOp, 3u);
  EXPECT_EQ(t.SrcBlend, 5u);
  EXPECT_EQ(t.DestBlend, 2u);
  // A second commit has nothing left to do.
  rec::Clear();
  ASSERT_EQ(Graphics_D3D11_StateCache_Commit(), 0);
  EXPECT_TRUE(Record().calls.empty());

  // The next draw prepares again because the draw state changed, and the
  // preparation clears the flag.
  const std::uint32_t flags = D3D11Batch.lastDrawFlags;
  // With this flag cleared and the last draw's own flags passed in, neither of them can be the
  // reason for preparing again. That leaves drawStateChanged, which the commit did not clear.
  D3D11Batch.drawSettingsChanged = 0;
  GraphicsDrawState.blendMode = 3;
  EXPECT_TRUE(Graphics_D3D11_NeedsPrepare(flags));
  ASSERT_EQ(Graphics_D3D11_PrepareDraw(flags), 0);
  EXPECT_EQ(D3D11StateCache.drawStateChanged, 0);
}

TEST_F(D3D11StateCacheTest, ForcedSettersIssueUnchangedValuesAndTheViewportSkipsTheFlush) {
  GatherVertices();
  rec::Clear();
  // Handing back the cached values would normally end at the comparison; the flag overrides it. As
  // the values stay the same, the three waiting vertices are still right and need no flush. The
  // setters leave the flag up, so it is taken down by hand.
  D3D11StateCache.forceReissue = 1;
  ASSERT_EQ(Graphics_D3D11_StateCache_SetViewport(D3D11StateCache.viewport), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetPrimitiveTopology(D3D11StateCache.primitiveTopology), 0);
  D3D11StateCache.forceReissue = 0;
  EXPECT_EQ(Calls("RSSetViewports 1"), 1);
  EXPECT_EQ(Calls("IASetPrimitiveTopology"), 1);
  EXPECT_EQ(Calls("Draw "), 0);
  EXPECT_EQ(D3D11Batch.count, 3);
}

TEST_F(D3D11StateCacheTest, BadIndicesAndAMissingDeviceChangeNothing) {
  const D3D11Light light{};
  // The refused indices lie just outside the ranges: lights 0 to 5, render targets 0 to 7,
  // samplers 0 to 15. The empty journal afterwards shows that the check comes before any flush or
  // call.
  EXPECT_EQ(Graphics_D3D11_StateCache_SetLight(6, light), -1);
  EXPECT_EQ(Graphics_D3D11_StateCache_SetLight(-1, light), -1);
  EXPECT_EQ(Graphics_D3D11_StateCache_SetLightEnable(6, 1), -1);
  EXPECT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(nullptr, nullptr, 8), -1);
  EXPECT_EQ(Graphics_D3D11_StateCache_SetSamplerFilter(21, 16), -1);
  EXPECT_EQ(Graphics_D3D11_StateCache_SetAnisotropy(4, 16), -1);
  ID3D11Buffer* buffers[2] = {};
  // The start slot 13 is valid by itself, but 13 + 2 = 15 goes past the 14 constant buffer slots.
  // The check has to cover the end of the range, not just its start.
  EXPECT_EQ(Graphics_D3D11_StateCache_SetPSConstantBuffers(13, 2, buffers), -1);
  EXPECT_EQ(Graphics_D3D11_StateCache_SetDrawMode(3), -1);
  EXPECT_TRUE(Record().calls.empty());

  const std::int32_t cull = static_cast<std::int32_t>(D3D11StateCache.rasterizerDesc.CullMode);
  ID3D11Device* device = D3D11Device.device;
  // The pointer is taken away without releasing the device and put back below, before the
  // tear-down needs it.
  D3D11Device.device = nullptr;
  EXPECT_EQ(Graphics_D3D11_StateCache_SetCull(1), -1);
  EXPECT_EQ(Graphics_D3D11_StateCache_SetFogColor(0xFF), -1);
  // Bind setters compare first: the cached value is still "no change".
  EXPECT_EQ(Graphics_D3D11_StateCache_SetInputLayout(D3D11StateCache.inputLayout), 0);
  // The address is not a real object. It serves as a value that differs from the cached null, so
  // the setter gets past its comparison and must stop at the missing device without touching the
  // pointer or caching it.
  EXPECT_EQ(Graphics_D3D11_StateCache_SetVertexShader(reinterpret_cast<ID3D11VertexShader*>(0x10), 0), -1);
  D3D11Device.device = device;
  EXPECT_EQ(static_cast<std::int32_t>(D3D11StateCache.rasterizerDesc.CullMode), cull);
  EXPECT_EQ(D3D11StateCache.vertexShader, nullptr);
  EXPECT_TRUE(Record().calls.empty());
}

TEST_F(D3D11StateCacheTest, ShaderResourcesAreSentAsOneSpanFromTheFirstToTheLastChange) {
  ID3D11Texture2D* texture = MakeTexture(4, 4, D3D11_BIND_SHADER_RESOURCE);
  ID3D11ShaderResourceView* a = nullptr;
  ID3D11ShaderResourceView* b = nullptr;
  ASSERT_EQ(D3D11Dev_CreateShaderResourceViewDirect(texture, nullptr, &a), S_OK);
  ASSERT_EQ(D3D11Dev_CreateShaderResourceViewDirect(texture, nullptr, &b), S_OK);
  // Against a cache of nulls, slots 1 and 3 change. The span runs from 1 to 3, so the call carries
  // three views and sends slot 2 again although it did not change; slots 0 and 4 are trimmed off.
  ID3D11ShaderResourceView* views[5] = {nullptr, a, nullptr, b, nullptr};
  ASSERT_EQ(Graphics_D3D11_StateCache_SetPSTextures(0, 5, views), 0);
  ASSERT_EQ(Calls("PSSetShaderResources"), 1);
  EXPECT_EQ(Calls("PSSetShaderResources 1 3 "), 1) << Record().calls.back();
  rec::Clear();
  ASSERT_EQ(Graphics_D3D11_StateCache_SetPSTextures(0, 5, views), 0);
  EXPECT_TRUE(Record().calls.empty());
  // 127 + 2 = 129 is one more than the 128 texture slots of a stage.
  EXPECT_EQ(Graphics_D3D11_StateCache_SetPSTextures(127, 2, views), -1);

  // Unbinding comes before the releases, so the cache is not left with pointers to views that are
  // gone. A later comparison against such a pointer could take a new view at the same address for
  // the old one.
  ID3D11ShaderResourceView* none[5] = {};
  Graphics_D3D11_StateCache_SetPSTextures(0, 5, none);
  D3D11Dev_ReleaseShaderResourceView(a);
  D3D11Dev_ReleaseShaderResourceView(b);
  D3D11Dev_ReleaseTexture2DDirect(texture);
}

// Targets of different sizes are not bound until they agree.
TEST_F(D3D11StateCacheTest, RenderTargetsOfDifferentSizesWaitUntilTheyAgree) {
  ID3D11Texture2D* big = MakeTexture(16, 16, D3D11_BIND_RENDER_TARGET);
  ID3D11Texture2D* small = MakeTexture(8, 8, D3D11_BIND_RENDER_TARGET);
  ID3D11Texture2D* other = MakeTexture(16, 16, D3D11_BIND_RENDER_TARGET);
  ID3D11RenderTargetView* bigView = nullptr;
  ID3D11RenderTargetView* smallView = nullptr;
  ID3D11RenderTargetView* otherView = nullptr;
  ASSERT_EQ(D3D11Dev_CreateRenderTargetViewDirect(big, nullptr, &bigView), S_OK);
  ASSERT_EQ(D3D11Dev_CreateRenderTargetViewDirect(small, nullptr, &smallView), S_OK);
  ASSERT_EQ(D3D11Dev_CreateRenderTargetViewDirect(other, nullptr, &otherView), S_OK);

  ASSERT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(big, bigView, 0), 0);
  EXPECT_EQ(Calls("OMSetRenderTargets 8"), 1);
  EXPECT_EQ(D3D11StateCache.renderTargetDesc[0].Width, 16u);
  rec::Clear();
  // The setter still returns 0 and keeps the 8x8 view in slot 1; just the device call is held
  // back, because targets bound together must have the same size. Replacing it with a 16x16 view
  // makes the set agree, and one call then sends all eight slots.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(small, smallView, 1), 0);
  EXPECT_EQ(Calls("OMSetRenderTargets"), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(other, otherView, 1), 0);
  EXPECT_EQ(Calls("OMSetRenderTargets 8"), 1);

  Graphics_D3D11_StateCache_SetRenderTarget(nullptr, nullptr, 1);
  Graphics_D3D11_StateCache_SetRenderTarget(nullptr, nullptr, 0);
  for (ID3D11RenderTargetView* v : {bigView, smallView, otherView}) D3D11Dev_ReleaseRenderTargetView(v);
  for (ID3D11Texture2D* t : {big, small, other}) D3D11Dev_ReleaseTexture2DDirect(t);
}

// Drawing into a smaller mip level: the viewport follows that level.
TEST_F(D3D11StateCacheTest, ATargetViewOfASmallerMipSetsItsViewport) {
  // Three levels of a 32x16 texture are 32x16, 16x8 and 8x4. The first view picks level 2, so the
  // viewport must become 32 >> 2 = 8 by 16 >> 2 = 4. The 64x64 rectangle set beforehand makes that
  // change visible.
  ID3D11Texture2D* texture = MakeTexture(32, 16, D3D11_BIND_RENDER_TARGET, 3);
  D3D11_RENDER_TARGET_VIEW_DESC desc{DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_VIEW_DIMENSION_TEXTURE2D, {2, 1, 0, 1}};
  ID3D11RenderTargetView* mip2 = nullptr;
  ID3D11RenderTargetView* mip0 = nullptr;
  ASSERT_EQ(D3D11Dev_CreateRenderTargetViewDirect(texture, &desc, &mip2), S_OK);
  ASSERT_EQ(D3D11Dev_CreateRenderTargetViewDirect(texture, nullptr, &mip0), S_OK);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetViewportRect(0, 0, 64, 64), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(texture, mip2, 0), 0);
  EXPECT_EQ(D3D11StateCache.viewport.Width, 8.0f);
  EXPECT_EQ(D3D11StateCache.viewport.Height, 4.0f);
  EXPECT_EQ(Record().current.viewport.Width, 8.0f);
  // The full-size level leaves the viewport to the caller.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetRenderTarget(texture, mip0, 0), 0);
  // Going back to level 0 does not restore 32x16 or the earlier 64x64. A caller that returns from
  // a smaller level has to set the viewport again itself.
  EXPECT_EQ(D3D11StateCache.viewport.Width, 8.0f);

  Graphics_D3D11_StateCache_SetRenderTarget(nullptr, nullptr, 0);
  D3D11Dev_ReleaseRenderTargetView(mip2);
  D3D11Dev_ReleaseRenderTargetView(mip0);
  D3D11Dev_ReleaseTexture2DDirect(texture);
}

// ---- Object caches ----------------------------------------------------------------------------

TEST(D3D11StateCacheIndexTest, SlotsOfHandWorkedDescriptions) {
  // Sampler: filter index * 648 + U * 108 + V * 18 + W * 3 + anisotropy index.
  D3D11_SAMPLER_DESC s{};
  // A shared sampler covers one fixed choice of the fields left out of the index: this comparison,
  // the full LOD range and no border colour. A description that differs in one of them has no slot
  // and gives -1.
  s.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
  s.MinLOD = std::numeric_limits<float>::lowest();
  s.MaxLOD = std::numeric_limits<float>::max();
  // The weights follow from the ranges: three anisotropy values (1, 2 and 16 as index 0, 1 and 2)
  // and address values up to 5, so one filter takes 6 * 6 * 6 * 3 = 648 slots. The last case, 17 *
  // 648 + 540 + 90 + 15 + 2 = 11663, shows that 18 filters fill 11664 slots.
  struct SamplerCase {
    UINT filter, u, v, w, anisotropy;
    int slot;
  } const samplers[] = {
      {0, 3, 3, 3, 16, 389},      // point, clamp: 324 + 54 + 9 + 2
      {21, 1, 2, 3, 1, 4689},     // linear is the 8th filter: 4536 + 108 + 36 + 9
      {213, 5, 5, 5, 16, 11663},  // the last filter and the last slot
      {128, 1, 1, 1, 2, 5832 + 108 + 18 + 3 + 1},
      {2, 3, 3, 3, 16, -1},  // a filter without a shared object
      {21, 3, 3, 3, 4, -1},  // anisotropy 4
  };
  for (const SamplerCase& c : samplers) {
    s.Filter = c.filter;
    s.AddressU = c.u;
    s.AddressV = c.v;
    s.AddressW = c.w;
    s.MaxAnisotropy = c.anisotropy;
    EXPECT_EQ(D3D11SamplerCacheSlot(s), c.slot) << c.filter << " " << c.u << c.v << c.w << " " << c.anisotropy;
  }
  // Apart from the border alpha of 1 this is the first case above, which has slot 389. The border
  // is set back to 0 before MaxLOD changes, so each -1 has a single cause.
  s = D3D11_SAMPLER_DESC{
      0, 3, 3, 3, 0.0f, 16, 8, {0, 0, 0, 1}, std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max()};
  EXPECT_EQ(D3D11SamplerCacheSlot(s), -1) << "a border colour";
  s.BorderColor[3] = 0;
  s.MaxLOD = 8;
  EXPECT_EQ(D3D11SamplerCacheSlot(s), -1) << "a limited LOD range";

  // Rasteriser: cull * 16 + fill * 4 + depth clip * 2 + multisample.
  D3D11_RASTERIZER_DESC r{};
  r.FillMode = D3D11_FILL_SOLID;  // 3
  r.CullMode = D3D11_CULL_NONE;   // 1
  r.DepthClipEnable = 1;
  r.MultisampleEnable = 1;
  EXPECT_EQ(D3D11RasterizerCacheSlot(r), 16 + 12 + 2 + 1);
  r.CullMode = D3D11_CULL_BACK;
  r.FillMode = 2;  // wireframe
  r.DepthClipEnable = 0;
  r.MultisampleEnable = 0;
  EXPECT_EQ(D3D11RasterizerCacheSlot(r), 48 + 8);
  // The bias is not part of the index. If it were let through, this description would share slot
  // 56 with one that has no bias, and a draw could get the wrong object.
  r.DepthBias = 1;
  EXPECT_EQ(D3D11RasterizerCacheSlot(r), -1);

  // Depth-stencil: enable * 18 + (write mask all) * 9 + function.
  D3D11_DEPTH_STENCIL_DESC d{};
  // These are the stencil values the cache takes as its fixed choice: full masks, keep for the
  // three operations and a test that passes. The index then runs over enable, write mask and
  // function; the second case is 18 + 9 + 8 = 35.
  d.StencilReadMask = d.StencilWriteMask = 0xFF;
  d.FrontFace = d.BackFace = D3D11_DEPTH_STENCILOP_DESC{1, 1, 1, 8};
  d.DepthFunc = 4;
  EXPECT_EQ(D3D11DepthStencilCacheSlot(d), 4);
  d.DepthEnable = 1;
  d.DepthWriteMask = 1;
  d.DepthFunc = 8;
  EXPECT_EQ(D3D11DepthStencilCacheSlot(d), 35);
  // Stencil is not even enabled here, yet one changed operation is enough for -1. The slot check
  // compares the stencil fields as they stand and does not ask whether they have an effect.
  d.BackFace.StencilPassOp = 3;
  EXPECT_EQ(D3D11DepthStencilCacheSlot(d), -1);

  // Blend: two slots per row.
  EXPECT_EQ(D3D11BlendCacheSlot(16, 1), 33);
  EXPECT_EQ(D3D11BlendCacheSlot(31, 0), 62);
}

// Shared objects are made once and kept; a description outside the cache
// makes an object of the slot's own, released when the slot changes.
TEST_F(D3D11StateCacheTest, SharedObjectsAreReusedAndOwnedOnesReleased) {
  // The start has already made sampler states, so the test counts from this number and not from
  // zero.
  const int samplersBefore = D3D11LiveObjectCounts.count[kD3D11SamplerState];
  ASSERT_EQ(Graphics_D3D11_StateCache_SetSamplerFilter(21, 2), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetSamplerFilter(21, 5), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_Commit(), 0);
  EXPECT_EQ(D3D11StateCache.samplerState[2], D3D11StateCache.samplerState[5]);
  // Filter 21 is the eighth filter, index 7; the clamp addresses and anisotropy 16 come from the
  // defaults. Both slots point to this one cached object, which is why the live count grows by one
  // and not by two.
  EXPECT_EQ(D3D11StateCache.samplerState[2], D3D11StateCache.samplerStateCache[7 * 648 + 3 * 108 + 3 * 18 + 9 + 2]);
  EXPECT_EQ(D3D11LiveObjectCounts.count[kD3D11SamplerState], samplersBefore + 1);
  // Slots 2 and 5 are not adjacent: one call each.
  EXPECT_EQ(Calls("PSSetSamplers 2 1"), 1);
  EXPECT_EQ(Calls("PSSetSamplers 5 1"), 1);
  // A filter set for single slots leaves the samplers in a mix that no draw mode describes. The
  // cached mode becomes -1, so a later SetDrawMode cannot mistake its value for one already in
  // effect. maxAnisotropyAll below follows the same rule.
  EXPECT_EQ(D3D11StateCache.drawMode, -1);

  // Anisotropy 4 has no slot in the index, so slot 3 gets an object of its own and the count rises
  // to + 2. Going back to 16 returns the slot to a shared object, and the count falls to + 1
  // because the owned one is released.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetAnisotropy(4, 3), 0);
  EXPECT_EQ(D3D11StateCache.maxAnisotropyAll, -1);
  ASSERT_EQ(Graphics_D3D11_StateCache_Commit(), 0);
  EXPECT_EQ(D3D11StateCache.samplerOwned[3], 1);
  EXPECT_EQ(Record().current.samplers[3].MaxAnisotropy, 4u);
  EXPECT_EQ(D3D11LiveObjectCounts.count[kD3D11SamplerState], samplersBefore + 2);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetAnisotropy(16, 3), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_Commit(), 0);
  EXPECT_EQ(D3D11StateCache.samplerOwned[3], 0);
  EXPECT_EQ(D3D11LiveObjectCounts.count[kD3D11SamplerState], samplersBefore + 1);

  // A depth bias takes the rasteriser out of the cache.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetDepthBias(5), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_Commit(), 0);
  EXPECT_EQ(D3D11StateCache.rasterizerOwned, 1);
  EXPECT_EQ(Record().current.rasterizer.DepthBias, 5);
}

TEST_F(D3D11StateCacheTest, AFailedCreationLogsItsPlaceAndTheNextChangeRetries) {
  // The creation after those of the start-up fails.
  rec::Options options;
  // The same start makes the same number of objects again, so counting one past it lets the second
  // start succeed and hits the first object made afterwards, the rasteriser state for cull 2.
  options.failCreationAt = Record().creations + 1;
  Start(options);
  // The setter records the value and succeeds; the object is made at commit, and the error shows
  // up there.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetCull(2), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Graphics_D3D11_StateCache_Commit(), -1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ID3D11RasterizerState の作成に失敗しました　箇所２"), std::string::npos) << log;
  // The dirty flag goes down even though no object was made, so a repeated commit would not try
  // again by itself. It takes a changed value to mark the state dirty once more.
  EXPECT_EQ(D3D11StateCache.rasterizerDirty, 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetCull(1), 0);
  EXPECT_EQ(Graphics_D3D11_StateCache_Commit(), 0);
  // The cull values here are not the platform's: 1 becomes 3, the back faces, while 2 stays 2, the
  // front faces.
  EXPECT_EQ(Record().current.rasterizer.CullMode, 3u);
}

// ---- Blend table ------------------------------------------------------------------------------

TEST(D3D11BlendTableTest, HandWorkedRows) {
  // Platform numbers: ZERO 1, ONE 2, SRC_COLOR 3, INV_SRC_COLOR 4, SRC_ALPHA 5,
  // INV_SRC_ALPHA 6, INV_DEST_ALPHA 8, DEST_COLOR 9, INV_DEST_COLOR 10; ADD 1,
  // REV_SUBTRACT 3.
  struct Case {
    // Colour and alpha each have a source factor, a destination factor and an operation. Row 31,
    // for example, gives source + destination * (1 - source), so 0.5 over 0.5 becomes 0.5 + 0.25 =
    // 0.75. Row 0 has blending off and carries the neutral factors one and zero.
    int row, kind, enable;
    UINT src, dest, op, srcA, destA, opA;
    int discard;
  } const rows[] = {
      {0, 0, 0, 2, 1, 1, 2, 1, 1, 1},  {1, 0, 1, 5, 6, 1, 5, 6, 1, 1},  {3, 0, 1, 10, 1, 1, 8, 1, 1, 1},
      {4, 1, 1, 1, 3, 1, 1, 5, 1, 0},  {11, 1, 1, 1, 3, 1, 1, 5, 1, 1}, {16, 0, 1, 5, 2, 3, 5, 2, 3, 1},
      {19, 4, 1, 2, 2, 3, 2, 2, 3, 1}, {21, 6, 1, 2, 6, 1, 2, 6, 1, 1}, {26, 0, 1, 9, 6, 1, 1, 2, 1, 0},
      {31, 0, 1, 2, 4, 1, 4, 4, 1, 0},
  };
  for (const Case& c : rows) {
    const D3D11BlendRow& r = kD3D11BlendTable[c.row];
    EXPECT_EQ(r.shaderKind, c.kind) << c.row;
    EXPECT_EQ(r.target.BlendEnable, c.enable) << c.row;
    EXPECT_EQ(r.target.SrcBlend, c.src) << c.row;
    EXPECT_EQ(r.target.DestBlend, c.dest) << c.row;
    EXPECT_EQ(r.target.BlendOp, c.op) << c.row;
    EXPECT_EQ(r.target.SrcBlendAlpha, c.srcA) << c.row;
    EXPECT_EQ(r.target.DestBlendAlpha, c.destA) << c.row;
    EXPECT_EQ(r.target.BlendOpAlpha, c.opA) << c.row;
    EXPECT_EQ(r.target.RenderTargetWriteMask, 15) << c.row;
    EXPECT_EQ(r.discardTransparent, c.discard) << c.row;
  }
  // Keeping the destination alpha replaces only the alpha factors.
  const D3D11_BLEND_DESC kept = D3D11BlendDescOfRow(1, 1);
  // Alpha factors zero and one with an add leave source * 0 + destination * 1, the alpha already
  // in the target. The loop covers the eight target entries because the description repeats the
  // row for all of them.
  for (const auto& t : kept.RenderTarget) {
    EXPECT_EQ(t.SrcBlend, 5u);
    EXPECT_EQ(t.SrcBlendAlpha, 1u);
    EXPECT_EQ(t.DestBlendAlpha, 2u);
    EXPECT_EQ(t.BlendOpAlpha, 1u);
  }
  EXPECT_EQ(Graphics_D3D11_BlendRowOfMode(3), 16);
  EXPECT_EQ(Graphics_D3D11_BlendRowOfMode(2), 2);
  // A mode outside the map falls back to row 0, the row with blending off, and is not read from
  // beyond the map.
  EXPECT_EQ(Graphics_D3D11_BlendRowOfMode(40), 0);
}

TEST_F(D3D11StateCacheTest, RowThirtyTwoTakesTheCallersFactorsAndIgnoresKeepDestAlpha) {
  // Source alpha, inverse source alpha, subtract; alpha: dest alpha, one, max.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetBlend(32, 1, 4, 5, 1, 8, 1, 4, 1), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_Commit(), 0);
  // The last of the eight targets is read to show that the factors are not written to the first
  // one alone. The user's numbers go through maps, not a fixed offset: 4 becomes 5, but 8 becomes
  // 7. Had the final argument been obeyed, the alpha factors would be 1 and 2 instead of 7 and 2.
  const D3D11_RENDER_TARGET_BLEND_DESC& t = Record().current.blend.RenderTarget[7];
  EXPECT_EQ(t.BlendEnable, 1);
  EXPECT_EQ(t.SrcBlend, 5u);
  EXPECT_EQ(t.DestBlend, 6u);
  EXPECT_EQ(t.BlendOp, 2u);
  EXPECT_EQ(t.SrcBlendAlpha, 7u);
  EXPECT_EQ(t.DestBlendAlpha, 2u);
  EXPECT_EQ(t.BlendOpAlpha, 5u);
  // Row 32 depends on what the caller passes, so it has no cache slot and its object belongs to
  // the state alone.
  EXPECT_EQ(D3D11StateCache.blendOwned, 1);

  // A user value outside the maps is refused, not read past the map.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetBlend(32, 1, 11, 5, 0, 0, 0, 0, 0), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Graphics_D3D11_StateCache_Commit(), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("箇所３"), std::string::npos);
}

// ---- Constants --------------------------------------------------------------------------------

TEST_F(D3D11StateCacheTest, MaterialFogAndLightsReachTheVertexConstants) {
  const D3D11MaterialParam material{
      {1, 0.5f, 0.25f, 1}, {0.2f, 0.4f, 0.6f, 1}, {0.3f, 0.3f, 0.3f, 0}, {0.1f, 0, 0, 0}, 0};
  // Three of these follow the power, at 181 to 183. The value at 184 is already the first fog
  // constant.
  const float extra[4] = {7, 8, 9, 10};
  ASSERT_EQ(Graphics_D3D11_StateCache_SetMaterialParam(material, extra), 0);
  const float ambient[4] = {1, 1, 1, 1};
  ASSERT_EQ(Graphics_D3D11_StateCache_SetGlobalAmbient(ambient), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetFogColor(0x00FF8000), 0);
  // The two fog constants let the factor be worked out as 1.5 - 0.05 * distance, which is 1 at the
  // start distance 10 and 0 at the end distance 30. They are end / (end - start) and -1 / (end -
  // start).
  ASSERT_EQ(Graphics_D3D11_StateCache_SetFogStartEnd(10, 30), 0);

  // The view moves everything 10 to the right: positions move, directions
  // do not.
  Matrix4x4F view{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}}};
  Graphics_D3D11_StateCache_SetViewTransform(view);
  // A spot light, theta 0.5 and phi 1.0.
  const D3D11Light spot{2,
                        {0.9f, 0.8f, 0.7f, 1},
                        {0.1f, 0.2f, 0.3f, 1},
                        {0.5f, 0.5f, 0.5f, 1},
                        {1, 2, 3},
                        {0, 0, 1},
                        3,
                        0.75f,
                        1,
                        0.5f,
                        0.25f,
                        0.5f,
                        1.0f};
  // The light is given in world space and stored in view space. Its position (1, 2, 3) becomes
  // (11, 2, 3), while the direction (0, 0, 1) ignores the translation held in the matrix's last
  // row.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetLight(2, spot), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetLightEnable(2, 1), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_Commit(), 0);

  // Material: diffuse, specular, power 0 raised to 1e-11, the extra floats.
  EXPECT_EQ(VertexBase(168), 1.0f);
  EXPECT_EQ(VertexBase(171), 1.0f);
  EXPECT_FLOAT_EQ(VertexBase(172), 0.3f);
  // The small exponent stands in for 0, because raising 0 to the power 0 has no defined result in
  // a shader.
  EXPECT_EQ(VertexBase(180), 1e-11f);
  EXPECT_EQ(VertexBase(181), 7.0f);
  EXPECT_EQ(VertexBase(183), 9.0f);
  // Global ambient x material ambient + emissive.
  EXPECT_FLOAT_EQ(VertexBase(176), 0.3f);
  EXPECT_FLOAT_EQ(VertexBase(177), 0.4f);
  EXPECT_FLOAT_EQ(VertexBase(178), 0.6f);
  EXPECT_FLOAT_EQ(VertexBase(179), 1.0f);
  // Fog: 30 / 20, -1 / 20, density 1, e; colour 255, 128, 0.
  EXPECT_FLOAT_EQ(VertexBase(184), 1.5f);
  EXPECT_FLOAT_EQ(VertexBase(185), -0.05f);
  EXPECT_FLOAT_EQ(VertexBase(186), 1.0f);
  EXPECT_FLOAT_EQ(VertexBase(187), 2.7182817f);
  EXPECT_FLOAT_EQ(VertexBase(188), 1.0f);
  EXPECT_NEAR(VertexBase(189), 0.50196f, 1e-5);
  EXPECT_EQ(VertexBase(190), 0.0f);
  EXPECT_EQ(VertexBase(191), 1.0f);

  const int b = 2 * 28;
  std::int32_t type = 0;
  // The type is stored as an integer. Read as a float, the bits of 2 would be a tiny number close
  // to zero, so the bytes are copied out instead.
  std::memcpy(&type, Record().constants[0][0].data() + b * sizeof(float), sizeof(type));
  EXPECT_EQ(type, 2);
  EXPECT_EQ(VertexBase(b + 4), 11.0f);
  EXPECT_EQ(VertexBase(b + 5), 2.0f);
  EXPECT_EQ(VertexBase(b + 6), 3.0f);
  EXPECT_EQ(VertexBase(b + 7), 9.0f);  // range squared
  EXPECT_EQ(VertexBase(b + 8), 0.0f);
  EXPECT_EQ(VertexBase(b + 10), 1.0f);
  EXPECT_EQ(VertexBase(b + 11), 0.75f);
  EXPECT_FLOAT_EQ(VertexBase(b + 12), 0.9f);
  EXPECT_NEAR(VertexBase(b + 15), 0.877583f, 1e-6);  // cos(phi / 2)
  EXPECT_FLOAT_EQ(VertexBase(b + 16), 0.1f);
  // The scale is 1 / (cos(theta / 2) - cos(phi / 2)), about 10.95. Multiplied by the cosine of an
  // angle less the value at b + 15, it gives 0 at the outer cone and 1 at the inner one.
  EXPECT_NEAR(VertexBase(b + 19), 1.0 / (0.968912 - 0.877583), 1e-3);
  // The enabled light's ambient is multiplied by the material's.
  EXPECT_FLOAT_EQ(VertexBase(b + 20), 0.1f);
  EXPECT_FLOAT_EQ(VertexBase(b + 21), 0.2f);
  EXPECT_FLOAT_EQ(VertexBase(b + 22), 0.3f);
  EXPECT_FLOAT_EQ(VertexBase(b + 23), 1.0f);
  EXPECT_EQ(VertexBase(b + 24), 1.0f);
  EXPECT_EQ(VertexBase(b + 26), 0.25f);
  // The view's first three columns as rows.
  EXPECT_EQ(Transforms(32), 1.0f);
  // A translation sits in the matrix's fourth row, so in column form the x offset becomes the
  // fourth value of the first constant row.
  EXPECT_EQ(Transforms(35), 10.0f);

  // A cone whose angles meet gets the hard edge.
  D3D11Light hard = spot;
  // With equal angles the two cosines cancel and the scale would divide by zero; 100000 is used
  // instead. Index 19 is 0 * 28 + 19, light 0, which this test has not enabled, so constants are
  // also written for lights that are off.
  hard.theta = hard.phi = 1.0f;
  ASSERT_EQ(Graphics_D3D11_StateCache_SetLight(0, hard), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_Commit(), 0);
  EXPECT_EQ(VertexBase(19), 100000.0f);
}

TEST_F(D3D11StateCacheTest, TheHighestEnabledLightFollowsEnableAndDisable) {
  struct Step {
    // Switching off the highest light has to search downwards: after 4 goes off the answer is 2,
    // not 3, because 3 was not enabled. Switching on light 1 while 4 is on must not lower the
    // value.
    int index, on, highest;
  } const steps[] = {{2, 1, 2}, {4, 1, 4}, {1, 1, 4}, {4, 0, 2}, {2, 0, 1}, {1, 0, 0}};
  for (const Step& s : steps) {
    ASSERT_EQ(Graphics_D3D11_StateCache_SetLightEnable(s.index, s.on), 0);
    EXPECT_EQ(D3D11StateCache.maxEnabledLight, s.highest) << s.index << " " << s.on;
  }
}

TEST_F(D3D11StateCacheTest, PixelAndSwitchConstants) {
  ASSERT_EQ(Graphics_D3D11_StateCache_SetAlphaTestMode(7), 0);
  // The reference is given as 0 to 255 and stored as a fraction: 51 / 255 = 0.2. The mode is kept
  // as an integer, hence the copy of its bytes further down.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetAlphaTestRef(51), 0);
  EXPECT_EQ(D3D11StateCache.alphaTestOn, 1);
  EXPECT_EQ(D3D11StateCache.alphaTestVariant, 1);
  const float factor[4] = {0.25f, 0.5f, 0.75f, 1};
  ASSERT_EQ(Graphics_D3D11_StateCache_SetBlendFactorColor(factor), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetMulAlphaColor(1), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetVSFlagB(0), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetVSParam(2.5f), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_Commit(), 0);
  // Pixel base is bound to pixel slot 1.
  EXPECT_EQ(Constant(1, 1, 0), 0.25f);
  EXPECT_EQ(Constant(1, 1, 3), 1.0f);
  EXPECT_EQ(Constant(1, 1, 4), 1.0f);
  EXPECT_FLOAT_EQ(Constant(1, 1, 5), 0.2f);
  std::int32_t func = 0;
  std::memcpy(&func, Record().constants[1][1].data() + 8 * sizeof(float), sizeof(func));
  EXPECT_EQ(func, 7);
  EXPECT_EQ(Transforms(56), 2.5f);
  EXPECT_EQ(Transforms(59), 2.5f);
  EXPECT_EQ(Transforms(60), 1.0f);
  // This is the flag switched off above; the values on both sides of it still read 1, so the write
  // did not spill over.
  EXPECT_EQ(Transforms(61), 0.0f);
  EXPECT_EQ(Transforms(62), 1.0f);

  // A reference of -1 turns the test off although mode 7 is still set, so the switch and the
  // shader variant depend on both values.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetAlphaTestRef(-1), 0);
  EXPECT_EQ(D3D11StateCache.alphaTestOn, 0);
  EXPECT_EQ(D3D11StateCache.alphaTestVariant, 0);
}

TEST_F(D3D11StateCacheTest, ConstantBuffersRefuseBadSizesAndUnbindWhenDeleted) {
  testing::internal::CaptureStderr();
  // 100 is 6 * 16 + 4. Shaders read constants in rows of 16 bytes, and the platform asks for a
  // buffer size in whole rows.
  EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Create(100, 0), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("定数バッファのサイズは１６の倍数である必要があります"),
            std::string::npos);
  const int count = D3D11ConstantBuffers.count;
  D3D11ConstantBuffer* buffer = Graphics_D3D11_ConstantBuffer_Create(32, 0);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(D3D11ConstantBuffers.count, count + 1);
  const std::uint8_t* data = static_cast<const std::uint8_t*>(buffer->data);
  EXPECT_TRUE(std::all_of(data, data + 32, [](std::uint8_t v) { return v == 0; }));
  ASSERT_EQ(Graphics_D3D11_ConstantBuffer_BindPS(5, 1, &buffer), 0);
  EXPECT_EQ(D3D11StateCache.psConstantBuffers[5], buffer->buffer);
  EXPECT_EQ(Graphics_D3D11_ConstantBuffer_BindPS(14, 1, &buffer), -1);
  // A change anywhere in the range sends the whole range once.
  rec::Clear();
  // Slots 4 to 6 get what they already hold, so nothing is sent. When slot 6 then changes, the
  // call still carries the three slots from the start of the range; unlike the texture setter,
  // this one does not trim to the changed part.
  ID3D11Buffer* range[3] = {D3D11StateCache.psConstantBuffers[4], buffer->buffer, nullptr};
  ASSERT_EQ(Graphics_D3D11_StateCache_SetPSConstantBuffers(4, 3, range), 0);
  EXPECT_TRUE(Record().calls.empty());
  range[2] = buffer->buffer;
  ASSERT_EQ(Graphics_D3D11_StateCache_SetPSConstantBuffers(4, 3, range), 0);
  EXPECT_EQ(Calls("PSSetConstantBuffers 4 3"), 1);
  rec::Clear();
  ASSERT_EQ(Graphics_D3D11_ConstantBuffer_Delete(buffer), 0);
  // The buffer was bound in slots 5 and 6, and deleting it must clear both. A slot left behind
  // would keep a released pointer in the cache, and the next re-issue would hand it to the device.
  EXPECT_EQ(D3D11StateCache.psConstantBuffers[5], nullptr);
  EXPECT_EQ(D3D11StateCache.psConstantBuffers[6], nullptr);
  EXPECT_EQ(Calls("PSSetConstantBuffers 5 1"), 1);
  EXPECT_EQ(Calls("PSSetConstantBuffers 6 1"), 1);
  EXPECT_EQ(D3D11ConstantBuffers.count, count);
}

TEST_F(D3D11StateCacheTest, AFailedSharedBufferFailsTheStartAndLeavesNothing) {
  // The fixture has already started a device, which must go before a failing start can be tried
  // and before the live objects can be expected to reach zero.
  Graphics_ResetForTests();
  rec::Options options;
  // Creation 1 is the batch buffer and 2 to 4 are constant buffers. Two of those already exist
  // when the failure comes, so the zero counts at the end show that the failed start cleans up
  // what it had made.
  options.failCreationAt = 4;  // the batch buffer, then the third constant buffer
  rec::Register(options);
  testing::internal::CaptureStderr();
  EXPECT_EQ(testsupport::StartD3D11Device(), -1);
  const std::string log = testing::internal::GetCapturedStderr();
  const std::size_t step = log.find("各種シェーダー用定数バッファの作成.... ");
  const std::string message = "定数バッファ用の ID3D11Buffer の作成に失敗しました";
  const std::size_t failure = log.find(message, step);
  ASSERT_NE(failure, std::string::npos) << log;
  // The message itself contains the word looked for here. Searching from behind it makes sure that
  // the match is the result printed for the whole step.
  EXPECT_NE(log.find("失敗", failure + message.size()), std::string::npos) << log;
  EXPECT_EQ(rec::LiveObjects(), 0);
  EXPECT_EQ(D3D11ConstantBuffers.count, 0);
}

TEST_F(D3D11StateCacheTest, MatricesAndTheTextureTransformGoInAsRows) {
  Matrix4x4F m{};
  for (int r = 0; r < 4; ++r) {
    // The values 0 to 15 make each element recognisable. Column 0 is 0, 4, 8, 12 and column 1 is
    // 1, 5, 9, 13, so a matrix stored without turning would show 1 instead of 4 in the second
    // place.
    for (int c = 0; c < 4; ++c) m.m[r][c] = static_cast<float>(r * 4 + c);
  }
  GatherVertices();
  rec::Clear();
  Graphics_D3D11_StateCache_SetProjectionMatrix(m);
  Graphics_D3D11_StateCache_SetWorldTransform(m);
  Graphics_D3D11_StateCache_SetAntiViewportMatrix(m);
  EXPECT_EQ(Calls("Draw"), 0) << "matrices leave the flush to their callers";
  ASSERT_EQ(Graphics_D3D11_StateCache_SetTexCoordTransform(1, m), 0);
  EXPECT_EQ(Calls("Draw"), 1);
  ASSERT_EQ(Graphics_D3D11_StateCache_Commit(), 0);
  // Row k of the constants is column k of the matrix: 0, 4, 8, 12 first.
  EXPECT_EQ(Transforms(0), 0.0f);
  EXPECT_EQ(Transforms(1), 4.0f);
  EXPECT_EQ(Transforms(3), 12.0f);
  EXPECT_EQ(Transforms(16 + 4), 1.0f);
  EXPECT_EQ(Transforms(16 + 15), 15.0f);
  EXPECT_EQ(Transforms(44 + 8), 2.0f);
  EXPECT_EQ(Transforms(44 + 11), 14.0f);
  // The texture transform takes two rows, 48 to 51 and 52 to 55, enough for the two texture
  // coordinates.
  EXPECT_EQ(Constant(0, 2, 48), 0.0f);
  EXPECT_EQ(Constant(0, 2, 51), 12.0f);
  EXPECT_EQ(Constant(0, 2, 52), 1.0f);
  EXPECT_EQ(Constant(0, 2, 55), 13.0f);

  // Switched off: the identity, and no flush when it was off already.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetTexCoordTransform(0, m), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_Commit(), 0);
  EXPECT_EQ(Constant(0, 2, 48), 1.0f);
  EXPECT_EQ(Constant(0, 2, 51), 0.0f);
  EXPECT_EQ(Constant(0, 2, 53), 1.0f);
  // A fresh batch is needed because the earlier flush emptied the first one, and without waiting
  // vertices the zero draw count would prove nothing.
  GatherVertices();
  rec::Clear();
  ASSERT_EQ(Graphics_D3D11_StateCache_SetTexCoordTransform(0, m), 0);
  EXPECT_EQ(Calls("Draw"), 0);
}

TEST_F(D3D11StateCacheTest, ShaderHandlesBindTheirObjectOnlyForTheirKind) {
  ASSERT_EQ(Graphics_RegisterHandleTypes(), 0);
  const auto code = rec::MakeShaderToken(1, 0, 1);
  ID3D11PixelShader* pixel = nullptr;
  ASSERT_EQ(D3D11Dev_CreatePixelShaderDirect(code.data(), code.size(), nullptr, &pixel), S_OK);
  const int handle = Handle_Add(HandleType_Shader, 0, -1);
  ShaderHandleData* shader = GetShaderHandleData(handle);
  ASSERT_NE(shader, nullptr);
  // The handle is filled in by hand: kind 1 marks a pixel shader, and the object pointer is stored
  // as raw bytes. The vertex setter must refuse it by its kind, before it uses the pointer as
  // another type.
  shader->kind = 1;
  std::memcpy(shader->backendData, &pixel, sizeof(pixel));

  EXPECT_EQ(Graphics_D3D11_StateCache_SetVertexShaderHandle(handle), -1);
  EXPECT_EQ(Graphics_D3D11_StateCache_SetPixelShaderHandle(-5), -1);
  D3D11StateCache.drawStateChanged = 0;
  ASSERT_EQ(Graphics_D3D11_StateCache_SetPixelShaderHandle(handle), 0);
  EXPECT_EQ(D3D11StateCache.pixelShader, pixel);
  EXPECT_EQ(D3D11StateCache.pixelShaderFromBatch, 0);
  EXPECT_EQ(D3D11StateCache.drawStateChanged, 1);
  EXPECT_EQ(Calls("PSSetShader 0 1"), 1);

  // A shader the batch chose leaves the draw state alone.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetPixelShader(nullptr, 1), 0);
  D3D11StateCache.drawStateChanged = 0;
  ASSERT_EQ(Graphics_D3D11_StateCache_SetPixelShader(pixel, 1), 0);
  EXPECT_EQ(D3D11StateCache.drawStateChanged, 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetPixelShader(nullptr, 1), 0);
  // The test releases the shader itself. The null bind above takes it out of the cache, and
  // clearing the bytes keeps the handle from holding a pointer to a released object.
  std::memset(shader->backendData, 0, sizeof(pixel));
  D3D11Dev_ReleasePixelShaderDirect(pixel);
}

// ---- Re-issue and release ---------------------------------------------------------------------

TEST_F(D3D11StateCacheTest, ReapplyIssuesEveryStateObjectOnceAndTheConstants) {
  // Cull 2 and the kept destination alpha are recorded but not committed. The re-issue must send
  // these latest values, which the checks on the current state below confirm.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetCull(2), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetBlend(2, 0, 0, 0, 0, 0, 0, 0, 1), 0);
  rec::Clear();
  ASSERT_EQ(Graphics_D3D11_ReapplyAllStates(), 0);
  EXPECT_EQ(D3D11StateCache.forceReissue, 0);
  EXPECT_EQ(D3D11StateCache.drawStateChanged, 1);
  EXPECT_EQ(Calls("OMSetBlendState"), 1);
  EXPECT_EQ(Calls("RSSetState"), 1);
  EXPECT_EQ(Calls("OMSetDepthStencilState"), 1);
  EXPECT_EQ(Calls("PSSetSamplers 0 16"), 1);
  // Counted a second time without the range, so that further sampler calls beside the one for all
  // 16 slots would show up.
  EXPECT_EQ(Calls("PSSetSamplers"), 1);
  EXPECT_EQ(Calls("UpdateSubresource"), kD3D11CbSharedCount);
  EXPECT_EQ(Calls("VSSetConstantBuffers 0 4"), 1);
  EXPECT_EQ(Calls("PSSetConstantBuffers 0 4"), 1);
  EXPECT_EQ(Calls("OMSetRenderTargets 8"), 1);
  EXPECT_EQ(Calls("Draw"), 0);
  EXPECT_EQ(Record().current.rasterizer.CullMode, 2u);
  EXPECT_EQ(Record().current.blend.RenderTarget[0].DestBlendAlpha, 2u);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(Record().current.samplerBound[i]) << i;
  // The constants went up once and are clean afterwards.
  rec::Clear();
  ASSERT_EQ(Graphics_D3D11_StateCache_Commit(), 0);
  EXPECT_EQ(Calls("UpdateSubresource"), 0);
}

TEST_F(D3D11StateCacheTest, NothingLivesOnAfterTheDeviceIsReleased) {
  // Owned objects of every kind besides the shared ones.
  D3D11_DEPTH_STENCIL_DESC stencil = D3D11StateCache.depthStencilDesc;
  // Stencil, a depth bias and anisotropy 8 each have no shared slot. Blend row 5 does have one,
  // but handing over a whole description makes the object an owned one all the same.
  stencil.StencilEnable = 1;
  ASSERT_EQ(Graphics_D3D11_StateCache_SetDepthStencil(stencil), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetDepthBias(2), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetAnisotropy(8, -1), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetUserBlendDesc(D3D11BlendDescOfRow(5, 0)), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_Commit(), 0);
  EXPECT_EQ(D3D11StateCache.depthStencilOwned + D3D11StateCache.rasterizerOwned + D3D11StateCache.blendOwned, 3);
  // The buffer is left undeleted on purpose of the check: ending the device has to release it
  // through the list of constant buffers, whose count must return to 0.
  EXPECT_NE(Graphics_D3D11_ConstantBuffer_Create(16, 0), nullptr);

  testing::internal::CaptureStderr();
  Graphics_D3D11_End();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(rec::LiveObjects(), 0);
  for (int n : D3D11LiveObjectCounts.count) EXPECT_EQ(n, 0);
  EXPECT_EQ(D3D11ConstantBuffers.count, 0);
  EXPECT_EQ(D3D11StateCache.blendState, nullptr);
  // 389 is the slot for point filtering, clamp and anisotropy 16. The cache's own pointers must be
  // cleared with the objects, or a later start would reuse a released sampler.
  EXPECT_EQ(D3D11StateCache.samplerStateCache[389], nullptr);
}

}  // namespace
