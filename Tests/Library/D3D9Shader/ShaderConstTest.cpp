// The shader-constant layers: use-area ranges, which set supplies each
// register as sets write, withdraw and are switched, what reaches the
// device's registers, and the light-colour constants.
#include <array>
#include <cstring>

#include "D3D9ShaderFixture.h"

namespace {

using namespace GameLib;
using namespace d3d9shadertest;
namespace rec = standin::d3d9record;

using Ranges = std::vector<std::pair<int, int>>;

Ranges RangesOf(const ShaderConstUseAreaList& list) {
  Ranges out;
  for (int i = 0; i < list.count; ++i) out.emplace_back(list.areas[i].start, list.areas[i].end);
  return out;
}

ShaderConstUseAreaList ListOf(const Ranges& ranges) {
  ShaderConstUseAreaList list{};
  for (const auto& [start, end] : ranges) {
    list.areas[list.count++] = {static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(end)};
  }
  return list;
}

TEST(ShaderConstUseAreaTest, AddMergesTouchingRangesAndRemoveSplits) {
  struct Case {
    Ranges before;
    int add, first, count;
    Ranges after;
  };
  const Case cases[] = {
      {{}, 1, 0, 4, {{0, 4}}},
      {{{0, 4}}, 1, 4, 4, {{0, 8}}},                      // touching ranges join
      {{{0, 8}}, 0, 2, 1, {{0, 2}, {3, 8}}},              // a cut splits
      {{{0, 2}, {5, 7}, {10, 12}}, 1, 1, 10, {{0, 12}}},  // swallows all it meets
      {{{0, 2}, {10, 12}}, 1, 5, 2, {{0, 2}, {5, 7}, {10, 12}}},
      {{{3, 5}}, 1, 0, 2, {{0, 2}, {3, 5}}},  // a gap of one stays
      {{{3, 5}}, 1, 0, 3, {{0, 5}}},
      {{{0, 2}, {5, 7}, {10, 12}}, 0, 1, 10, {{0, 1}, {11, 12}}},
      {{{0, 2}, {5, 7}}, 0, 0, 7, {}},
      {{{0, 2}}, 0, 4, 2, {{0, 2}}},  // nothing to cut
      {{{0, 2}}, 1, 9, 0, {{0, 2}}},  // count 0
      {{{0, 2}}, 0, 0, 0, {{0, 2}}},
  };
  for (const Case& c : cases) {
    ShaderConstUseAreaList list = ListOf(c.before);
    EXPECT_EQ(Graphics_D3D9_ShaderConst_UseArea_Update(&list, c.add, c.first, c.count), 0);
    EXPECT_EQ(RangesOf(list), c.after) << c.add << " " << c.first << " " << c.count;
  }
}

TEST(ShaderConstUseAreaTest, AFullListRefusesAnotherRangeUnchanged) {
  Ranges full;
  for (int i = 0; i < 256; ++i) full.emplace_back(i * 4, i * 4 + 2);
  ShaderConstUseAreaList list = ListOf(full);
  EXPECT_EQ(Graphics_D3D9_ShaderConst_UseArea_Update(&list, 1, 2000, 1), -1);
  EXPECT_EQ(Graphics_D3D9_ShaderConst_UseArea_Update(&list, 0, 0, 1), 0);  // shortening is fine
  full[0] = {1, 2};
  EXPECT_EQ(RangesOf(list), full);
  list = ListOf({{0, 100}});
  for (int i = 1; i < 255; ++i) ASSERT_EQ(Graphics_D3D9_ShaderConst_UseArea_Update(&list, 1, 100 + i * 2, 1), 0);
  ASSERT_EQ(list.count, 255);
  EXPECT_EQ(Graphics_D3D9_ShaderConst_UseArea_Update(&list, 0, 10, 1), 0);   // the 256th range
  EXPECT_EQ(Graphics_D3D9_ShaderConst_UseArea_Update(&list, 0, 20, 1), -1);  // a 257th
  EXPECT_EQ(list.count, 256);
  EXPECT_EQ(Graphics_D3D9_ShaderConst_UseArea_Update(&list, 1, 70000, 1), -1);
  EXPECT_EQ(Graphics_D3D9_ShaderConst_UseArea_Update(&list, 1, -1, 2), -1);
}

class ShaderConstTest : public DeviceShaderTest {
 protected:
  void SetUp() override {
    DeviceShaderTest::SetUp();
    GraphicsSystemFlags.shadersAvailable = 1;
    Graphics_D3D9_ShaderConst_Init(m);
  }
  static std::array<float, 4> Vec(float a) { return {a, a + 1, a + 2, a + 3}; }
  // A vertex float register as the device holds it.
  static std::array<float, 4> DeviceVF(int r) {
    const std::vector<float>& f = rec::GetRecord().floatConstants[0];
    if (f.size() < static_cast<std::size_t>(r + 1) * 4) return {};
    return {f[r * 4], f[r * 4 + 1], f[r * 4 + 2], f[r * 4 + 3]};
  }
  static std::array<float, 4> DevicePF(int r) {
    const std::vector<float>& f = rec::GetRecord().floatConstants[1];
    if (f.size() < static_cast<std::size_t>(r + 1) * 4) return {};
    return {f[r * 4], f[r * 4 + 1], f[r * 4 + 2], f[r * 4 + 3]};
  }
  ShaderConstantLayers* m = &D3D9ShaderConstants;
};

// The manager starts empty with no supplier and the kinds' sizes.
TEST_F(ShaderConstTest, InitClearsAndSizesTheKinds) {
  m->values[0][0][5] = 9;
  Graphics_D3D9_ShaderConst_Init(m);
  EXPECT_EQ(m->values[0][0][5], 0);
  EXPECT_EQ(m->applied[5][15], kShaderConstNoSet);
  EXPECT_EQ(m->supplier[0][255], kShaderConstNoSet);
  const int registers[6] = {256, 16, 16, 224, 16, 16}, units[6] = {16, 16, 4, 16, 16, 4};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(m->registerCount[k], registers[k]);
    EXPECT_EQ(m->unitSize[k], units[k]);
  }
}

// Set 3 over set 0 on one register: the device gets set 3's value, and
// set 0's comes back when set 3 withdraws it.
TEST_F(ShaderConstTest, AHigherSetOverridesAndItsReleaseRestoresTheLowerValue) {
  ASSERT_EQ(Graphics_D3D9_ShaderConst_SetLayers(m, 0b1001), 0);
  const auto low = Vec(1), high = Vec(10);
  ASSERT_EQ(Graphics_D3D9_ShaderConst_Write(m, 0, 0, 5, low.data(), 1, 1), 0);
  EXPECT_EQ(DeviceVF(5), low);
  ASSERT_EQ(Graphics_D3D9_ShaderConst_Write(m, 0, 3, 5, high.data(), 1, 1), 0);
  EXPECT_EQ(DeviceVF(5), high);
  EXPECT_EQ(m->supplier[0][5], 3);
  // A lower set writing under the higher one changes nothing on the device.
  rec::Clear();
  const auto lower = Vec(20);
  ASSERT_EQ(Graphics_D3D9_ShaderConst_Write(m, 0, 0, 5, lower.data(), 1, 1), 0);
  EXPECT_EQ(DeviceVF(5), high);
  ASSERT_EQ(Graphics_D3D9_ShaderConst_Release(m, 0, 3, 5, 1), 0);
  EXPECT_EQ(DeviceVF(5), lower);
  EXPECT_EQ(m->supplier[0][5], 0);
  EXPECT_TRUE(RangesOf(m->useArea[0][3]).empty());
  // A switched-off set's value is not fallen back to.
  const auto off = Vec(30);
  ASSERT_EQ(Graphics_D3D9_ShaderConst_Write(m, 0, 2, 5, off.data(), 1, 1), 0);
  ASSERT_EQ(Graphics_D3D9_ShaderConst_Write(m, 0, 3, 5, high.data(), 1, 1), 0);
  ASSERT_EQ(Graphics_D3D9_ShaderConst_Release(m, 0, 3, 5, 1), 0);
  EXPECT_EQ(DeviceVF(5), lower);
  // Withdrawing the last set leaves no supplier and clears the register on
  // the device; a neighbour the set never supplied is not sent.
  const auto other = Vec(40);
  ASSERT_EQ(Graphics_D3D9_ShaderConst_Write(m, 0, 3, 6, other.data(), 1, 1), 0);
  rec::Clear();
  ASSERT_EQ(Graphics_D3D9_ShaderConst_Release(m, 0, 0, 5, 2), 0);
  EXPECT_EQ(m->supplier[0][5], kShaderConstNoSet);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetVertexShaderConstantF 5 1"}));
  EXPECT_EQ(DeviceVF(5), (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(DeviceVF(6), other);
}

// A write across registers some of which a higher set holds is sent in one
// call gathered register by register.
TEST_F(ShaderConstTest, AWriteUnderAHigherSetIsGatheredFromEachSupplier) {
  ASSERT_EQ(Graphics_D3D9_ShaderConst_SetLayers(m, 0b1010), 0);
  const float high[8] = {10, 11, 12, 13, 20, 21, 22, 23};
  ASSERT_EQ(Graphics_D3D9_ShaderConst_Write(m, 0, 3, 2, high, 2, 1), 0);
  rec::Clear();
  float mid[16];
  for (int i = 0; i < 16; ++i) mid[i] = 100.0f + i;
  ASSERT_EQ(Graphics_D3D9_ShaderConst_Write(m, 0, 1, 1, mid, 4, 1), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetVertexShaderConstantF 1 4"}));
  EXPECT_EQ(DeviceVF(1), (std::array<float, 4>{100, 101, 102, 103}));
  EXPECT_EQ(DeviceVF(2), (std::array<float, 4>{10, 11, 12, 13}));
  EXPECT_EQ(DeviceVF(3), (std::array<float, 4>{20, 21, 22, 23}));
  EXPECT_EQ(DeviceVF(4), (std::array<float, 4>{112, 113, 114, 115}));
  EXPECT_EQ(RangesOf(m->useArea[0][1]), (Ranges{{1, 5}}));
}

// Layer changes: a disabled set's writes wait for it; enabling sends the
// registers it uses, disabling sends what lower sets hold there.
TEST_F(ShaderConstTest, SwitchingLayersSendsTheRunsWhoseSupplierChanged) {
  ASSERT_EQ(Graphics_D3D9_ShaderConst_SetLayers(m, 0b0001), 0);
  const float base[12] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
  ASSERT_EQ(Graphics_D3D9_ShaderConst_Write(m, 3, 0, 10, base, 3, 1), 0);  // pixel 10-12
  rec::Clear();
  const float top[8] = {7, 7, 7, 7, 8, 8, 8, 8};
  ASSERT_EQ(Graphics_D3D9_ShaderConst_Write(m, 3, 2, 11, top, 2, 1), 0);  // pixel 11-12, set 2 off
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(Graphics_D3D9_ShaderConst_SetLayers(m, 0b0101), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetPixelShaderConstantF 11 2"}));
  EXPECT_EQ(DevicePF(10), (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(DevicePF(12), (std::array<float, 4>{8, 8, 8, 8}));
  rec::Clear();
  EXPECT_EQ(Graphics_D3D9_ShaderConst_SetLayers(m, 0b0101), 0);  // unchanged
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(Graphics_D3D9_ShaderConst_SetLayers(m, 0b0001), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetPixelShaderConstantF 11 2"}));
  EXPECT_EQ(DevicePF(12), (std::array<float, 4>{3, 3, 3, 3}));
  // With no set enabled nothing supplies the registers: nothing is sent.
  rec::Clear();
  EXPECT_EQ(Graphics_D3D9_ShaderConst_SetLayers(m, 0), 0);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(m->supplier[3][10], kShaderConstNoSet);
}

// Every kind reaches its own device call; registers and values as sent are
// kept as the device's copy, but only sent while shaders are on.
TEST_F(ShaderConstTest, EachKindGoesToItsCallAndTheCopyIsAlwaysKept) {
  ASSERT_EQ(Graphics_D3D9_ShaderConst_SetLayers(m, 1), 0);
  const std::int32_t ints[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::int32_t bools[3] = {1, 0, 1};
  const float floats[4] = {0.5f, 0.25f, 0.125f, 1};
  struct Case {
    int kind, first, count;
    const void* values;
    std::string call;
  };
  const Case cases[] = {
      {0, 255, 1, floats, "SetVertexShaderConstantF 255 1"}, {1, 14, 2, ints, "SetVertexShaderConstantI 14 2"},
      {2, 13, 3, bools, "SetVertexShaderConstantB 13 3"},    {3, 223, 1, floats, "SetPixelShaderConstantF 223 1"},
      {4, 0, 2, ints, "SetPixelShaderConstantI 0 2"},        {5, 2, 3, bools, "SetPixelShaderConstantB 2 3"},
  };
  for (const Case& c : cases) {
    rec::Clear();
    ASSERT_EQ(Graphics_D3D9_ShaderConst_Write(m, c.kind, 0, c.first, c.values, c.count, 1), 0) << c.call;
    EXPECT_EQ(Calls(), std::vector<std::string>{c.call});
  }
  EXPECT_EQ(rec::GetRecord().intConstants[0][14 * 4 + 5], 6);
  EXPECT_EQ(rec::GetRecord().boolConstants[1][4], 1);
  EXPECT_EQ(rec::GetRecord().boolConstants[1][3], 0);
  EXPECT_EQ(DevicePF(223), (std::array<float, 4>{0.5f, 0.25f, 0.125f, 1}));

  GraphicsSystemFlags.shadersAvailable = 0;
  rec::Clear();
  ASSERT_EQ(Graphics_D3D9_ShaderConst_Write(m, 4, 0, 3, ints, 1, 1), 0);
  EXPECT_TRUE(Calls().empty());
  std::int32_t copy[4];
  std::memcpy(copy, m->deviceValues[4] + 3 * 16, sizeof(copy));
  EXPECT_EQ(copy[3], 4);
}

TEST_F(ShaderConstTest, OutOfRangeWritesAndMissingDeviceAreRefused) {
  const float values[8] = {};
  EXPECT_EQ(Graphics_D3D9_ShaderConst_Write(m, 6, 0, 0, values, 1, 1), -1);
  EXPECT_EQ(Graphics_D3D9_ShaderConst_Write(m, 0, 4, 0, values, 1, 1), -1);
  EXPECT_EQ(Graphics_D3D9_ShaderConst_Write(m, 3, 0, 223, values, 2, 1), -1);  // pixel floats end at 224
  EXPECT_EQ(Graphics_D3D9_ShaderConst_Write(m, 1, 0, -1, values, 1, 1), -1);
  EXPECT_EQ(Graphics_D3D9_ShaderConst_Release(m, 2, 0, 16, 1), -1);
  EXPECT_TRUE(RangesOf(m->useArea[3][0]).empty());
  standin::IDirect3DDevice9* device = D3D9DeviceObjects.device;
  D3D9DeviceObjects.device = nullptr;
  EXPECT_EQ(Graphics_D3D9_ShaderConst_SetLayers(m, 1), -1);
  D3D9DeviceObjects.device = device;
  EXPECT_EQ(m->enableMask, 0u);
}

// Light ambient x material ambient per enabled light up to the highest one,
// then global ambient x material ambient + emissive; worked by hand.
TEST_F(ShaderConstTest, LightColoursGoToTheirRegistersThroughSetZero) {
  ASSERT_EQ(Graphics_D3D9_ShaderConst_SetLayers(m, 1), 0);
  D3D9ShaderLightingState& s = D3D9ShaderSeam.lighting;
  s.lightEnabled[0] = s.lightEnabled[2] = s.lightEnabled[5] = 1;
  s.lightAmbient[0] = {0.5f, 0.5f, 0.5f, 1};
  s.lightAmbient[1] = {9, 9, 9, 9};  // off: never written
  s.lightAmbient[2] = {1, 2, 4, 0.5f};
  s.lightAmbient[5] = {1, 1, 1, 1};
  s.materialAmbient = {1, 0.5f, 0.25f, 1};
  s.materialEmissive = {0.25f, 0, 0, 0};
  s.globalAmbient = {0.5f, 0.5f, 0.5f, 1};
  Graphics_D3D9_UpdateLightColorConstants();
  using V = std::array<float, 4>;
  const V light0{0.5f, 0.25f, 0.125f, 1}, light2{1, 1, 1, 0.5f}, light5{1, 0.5f, 0.25f, 1};
  EXPECT_EQ(DeviceVF(18), light0);
  EXPECT_EQ(DevicePF(11), light0);
  EXPECT_EQ(DevicePF(36), light0);
  EXPECT_EQ(DeviceVF(25), V{});
  EXPECT_EQ(DevicePF(14), V{});
  EXPECT_EQ(DevicePF(43), V{});
  EXPECT_EQ(DeviceVF(32), light2);
  EXPECT_EQ(DevicePF(17), light2);
  EXPECT_EQ(DevicePF(50), light2);
  EXPECT_EQ(DevicePF(71), light5);
  EXPECT_EQ(DeviceVF(53), V{});  // slots 4-5 have only the per-pixel register
  EXPECT_EQ(DevicePF(26), V{});
  EXPECT_EQ(DeviceVF(1), (V{0.75f, 0.25f, 0.125f, 1}));
  EXPECT_EQ(DevicePF(1), (V{0.75f, 0.25f, 0.125f, 1}));
  EXPECT_EQ(RangesOf(m->useArea[3][0]), (Ranges{{1, 2}, {11, 12}, {17, 18}, {36, 37}, {50, 51}, {71, 72}}));
}

}  // namespace
