// The model shader values: their digits, the shader each names, the values
// the lighting state gives, and choosing, making and binding the shaders on
// the record device. Every value below is worked by hand from the digit
// weights.
#include "D3D9ShaderFixture.h"

namespace {

using namespace GameLib;
using namespace d3d9shadertest;
namespace rec = standin::d3d9record;

// Each value is a mixed-radix number: a digit is weighted by the product of the sizes of those
// below it. Light number weighs 2 and fog 40, so the light digit has 20 values, 0 to 19. A zero
// digit adds no term to the sums below, as with the higher-version digit, whose weight is 1920.
// Comparing whole vectors checks that no digit spills into its neighbour.
TEST(ModelShaderDigitsTest, DecodesEachDigit) {
  // 1 + 2*7 + 40*3 + 160 + 320*2 + 960 + 3840
  const D3D9ModelVertexDigits v = D3D9_DecodeModelVertexIndex(5735);
  EXPECT_EQ(
      (std::vector<int>{v.specular, v.lights3, v.fog, v.normalMap, v.skinning, v.shadowMaps, v.higherVersion, v.mode}),
      (std::vector<int>{1, 7, 3, 1, 2, 1, 0, 1}));
  // 1 + 2*9 + 20 + 80 + 160 + 320*2 + 960 + 3840*4 + 19200 + 38400 + 76800*2 + 230400*5
  const D3D9ModelPixelDigits p = D3D9_DecodeModelPixelIndex(1380439);
  // The two zero digits are the ones missing from the sum: specularMap, weight 40, and toonType2,
  // weight 1920.
  EXPECT_EQ((std::vector<int>{p.specular, p.lightClasses, p.normalMap, p.specularMap, p.toonSpecularGradation,
                              p.toonDiffuseBlend, p.sphereMode, p.toonType1, p.toonType2, p.secondTexture, p.shadowMaps,
                              p.extra, p.mode, p.specialKind}),
            (std::vector<int>{1, 9, 1, 0, 1, 1, 2, 1, 0, 4, 1, 1, 2, 5}));
  // Plain: 1 + 2*83 + 168 + 336 + 16128*3 + 80640
  const D3D9ModelPixelVariantDigits plain = D3D9_DecodeModelPixelVariant(129695);
  // 161280 splits plain values from toon ones. Below it the shadow digit weighs 80640 and the
  // second texture 16128, so 129695 - 80640 = 49055 holds three second-texture steps and leaves
  // 671 for the lower digits.
  EXPECT_EQ((std::vector<int>{plain.specular, plain.lights6, plain.normalMap, plain.specularMap, plain.shadowMaps,
                              plain.toon, plain.secondTexture}),
            (std::vector<int>{1, 83, 1, 1, 1, 0, 3}));
  // Toon: 161280 + 1 + 2*5 + 672 + 2688*2 + 8064
  const D3D9ModelPixelVariantDigits toon = D3D9_DecodeModelPixelVariant(175403);
  EXPECT_EQ((std::vector<int>{toon.specular, toon.lights6, toon.normalMap, toon.specularMap, toon.shadowMaps, toon.toon,
                              toon.toonSpecularGradation, toon.toonDiffuseBlend, toon.sphereMode, toon.toonType2,
                              toon.secondTexture}),
            (std::vector<int>{1, 5, 0, 0, 0, 1, 1, 0, 2, 1, 0}));
}

// Runs the four slot functions over one table of cases. A value picks a table by its mode or kind
// digits, and the digits that table has no use for are squeezed out of the entry number.
TEST(ModelShaderDigitsTest, EachValueNamesItsTableEntry) {
  struct Case {
    const char* what;
    int kind;  // 0 vertex index, 1 pixel index, 2 vertex variant, 3 pixel variant
    // Only the vertex index (kind 0) takes higher; the other kinds ignore it.
    int value, higher;
    // When false, table and entry in the row are fillers and are not compared.
    bool found;
    int table, entry;
  };
  // Plain pixel 34599 keeps 1 + 18 + 20 = 39, drops the toon digits, and so weighs the second
  // texture 80 and shadow 400: 39 + 320 + 400 = 759. Toon pixel 20165 drops the second texture
  // instead, giving 965 + 3840 = 4805. The plain variant 129695 becomes 671 + 3 * 672 + 3360 =
  // 6047. Vertex 135 with the higher version forced gains 1920, giving 2055. Shadow-map vertex
  // 5735 keeps normal map, skinning and version: 1 + 2 * 2 = 5, or 11 with version weight 6.
  const Case cases[] = {
      {"lit model vertex", 0, 135, 0, true, kModelTableVS, 135},
      {"higher version digit forced", 0, 135, 1, true, kModelTableVS, 2055},
      {"shadow-map vertex", 0, 5735, 0, true, kModelTableShadowVS, 5},
      {"shadow-map vertex, higher", 0, 5735, 1, true, kModelTableShadowVS, 11},
      {"special vertex group", 0, 2 * 3840 + 320 * 2 + 160, 0, true, kModelTableSpecialVS, 5},
      {"no vertex shader", 0, -1, 0, false, 0, 0},
      {"plain pixel", 1, 34599, 0, true, kModelTablePS, 759},  // 1 + 18 + 20 + 3840*4 + 19200
      {"plain pixel, extra digit", 1, 38400 + 3, 0, true, kModelTablePS, 803},
      {"toon pixel", 1, 20165, 0, true, kModelTableToonPS, 4805},  // 960 + 5 + 19200
      {"shadow-map pixel", 1, 76800 + 3, 0, true, kModelTableShadowPS, 0},
      {"special pixel group", 1, 2 * 76800, 0, true, kModelTableSpecialPS, 0},
      {"special kind 5", 1, 1380439, 0, true, kModelTableKindPS, 5},
      {"special kind 8", 1, 8 * 230400, 0, true, kModelTableKindPS, 8},
      {"no pixel shader", 1, -5, 0, false, 0, 0},
      {"vertex variant", 2, 47, 0, true, kModelTablePixelLitVS, 47},
      {"vertex variant past the array", 2, 48, 0, false, 0, 0},
      {"plain pixel variant", 3, 129695, 0, true, kModelTablePixelLitPS, 6047},
      {"toon pixel variant", 3, 175403, 0, true, kModelTablePixelLitToonPS, 14123},
      {"toon pixel variant, shadow", 3, 175403 + 80640, 0, true, kModelTablePixelLitToonPS, 14123 + 16128},
      {"pixel variant past the kinds", 3, 2 * 161280, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    // Starts outside every table, so a function that reports success without filling the slot
    // fails the comparisons.
    D3D9ModelShaderSlot slot{-1, -1};
    const bool found = c.kind == 0   ? D3D9_ModelVertexSlot(c.value, c.higher, &slot)
                       : c.kind == 1 ? D3D9_ModelPixelSlot(c.value, &slot)
                       : c.kind == 2 ? D3D9_ModelVertexVariantSlot(c.value, &slot)
                                     : D3D9_ModelPixelVariantSlot(c.value, &slot);
    EXPECT_EQ(found, c.found) << c.what;
    // Entries are compared only when both sides agree that a slot exists; a disagreement has
    // already been reported above.
    if (!found || !c.found) continue;
    EXPECT_EQ(slot.table, c.table) << c.what;
    EXPECT_EQ(slot.entry, c.entry) << c.what;
    // Guards the expected numbers too: an entry must lie inside the table it names.
    EXPECT_LT(slot.entry, kD3D9ModelTableSizes[slot.table]) << c.what;
  }
}

// Adds a finished shader setup to the record device, so the tests can go straight to refreshing
// and selecting.
class ModelShaderTest : public DeviceShaderTest {
 protected:
  void SetUp() override {
    DeviceShaderTest::SetUp();
    ASSERT_EQ(Graphics_D3D9_ShaderConst_SetLayers(&D3D9ShaderConstants, 1), 0);
    ASSERT_EQ(Graphics_D3D9_Shader_Setup(), 1);
    // The base SetUp cleared this flag, so a 1 here comes from the setup just run.
    ASSERT_EQ(GraphicsSystemFlags.shadersAvailable, 1);
    // Drops the calls made during setup, so that the tests can compare the whole call list
    // exactly.
    rec::Clear();
  }
  // Reads the stored shader of one table entry: all groups share one array, and the entry counts
  // from its group's start. Null means that entry has not been made, which the tests use to tell
  // which shader a select chose.
  static standin::IUnknown* Object(int group, int entry) {
    return D3D9ShaderObjects.groups[D3D9ShaderGroupStart(group) + entry];
  }
};

// Lights 0 and 1 directional and point (three-light number 11, class
// number 5, six-light number 29), fog mode 2, a shadow map set.
TEST_F(ModelShaderTest, RefreshStoresTheLightingAndFogPart) {
  // A reference to the live state, as v below is to the results: each later write and refresh
  // shows through them without fetching again.
  D3D9ShaderLightingState& s = D3D9ShaderSeam.lighting;
  s.lightingOn = 1;
  s.lightEnabled[0] = s.lightEnabled[1] = 1;
  s.lightTypes[0] = 3;
  s.lightTypes[1] = 1;
  s.lightTypes[2] = 2;  // not enabled: counts as off
  s.fogEnable = 1;
  s.fogMode = 2;
  s.shadowMapSet = 1;
  Graphics_D3D9_Shader_RefreshModelIndex();
  D3D9ModelShaderValues& v = D3D9ModelShaderIndex;
  EXPECT_EQ(v.vertexIndex, 1062);    // (11 + (2 + 24) * 20) * 2
  EXPECT_EQ(v.pixelIndex, 19210);    // (5 + 9600) * 2
  EXPECT_EQ(v.vertexVariant, 26);    // 2 + 24
  EXPECT_EQ(v.pixelVariant, 80698);  // 80640 + 29 * 2

  // H goes from 1 to 5, which adds 4 * 24 * 20 * 2 = 3840 to the vertex value, exactly one step of
  // the mode digit. The pixel value rises by its own mode step, 19210 + 76800 = 96010. The
  // variants are not checked here.
  s.drawingShadowMap = 1;  // H = 5
  Graphics_D3D9_Shader_RefreshModelIndex();
  EXPECT_EQ(v.vertexIndex, 4902);
  EXPECT_EQ(v.pixelIndex, 96010);
  EXPECT_EQ(D3D9_DecodeModelVertexIndex(v.vertexIndex).mode, 1);
  EXPECT_EQ(D3D9_DecodeModelPixelIndex(v.pixelIndex).mode, 1);

  s = D3D9ShaderLightingState{};
  s.lightEnabled[0] = 1;
  s.lightTypes[0] = 3;  // lighting off: no lights count
  Graphics_D3D9_Shader_RefreshModelIndex();
  EXPECT_EQ((std::vector<int>{v.vertexIndex, v.pixelIndex, v.vertexVariant, v.pixelVariant}),
            (std::vector<int>{0, 0, 0, 0}));

  // Light 0 is still enabled from above. The order 3, 1 was accepted earlier, while 1, 3 has no
  // number, so every value with a light digit becomes -1. The vertex variant holds only fog and
  // shadow, and stays 0.
  s.lightingOn = 1;
  s.lightEnabled[1] = 1;
  s.lightTypes[0] = 1;
  s.lightTypes[1] = 3;  // out of type order: no combination
  Graphics_D3D9_Shader_RefreshModelIndex();
  EXPECT_EQ((std::vector<int>{v.vertexIndex, v.pixelIndex, v.vertexVariant, v.pixelVariant}),
            (std::vector<int>{-1, -1, 0, -1}));

  GraphicsSystemFlags.shadersAvailable = 0;
  // With shaders available this cleared state would give 0, as seen above, so the -1 left over
  // proves that the refresh wrote nothing.
  s = D3D9ShaderLightingState{};
  Graphics_D3D9_Shader_RefreshModelIndex();
  EXPECT_EQ(v.vertexIndex, -1);  // left alone without shaders
}

// The arguments are vertex index, vertex variant, pixel index, pixel variant. With -1 for both
// variants only the index pair can be chosen.
TEST_F(ModelShaderTest, SelectMakesOnceAndBindsTheIndexPair) {
  ASSERT_EQ(Graphics_D3D9_Shader_ModelSelect(135, -1, 34599, -1), 1);
  standin::IUnknown* vs = Object(kGroupModelVS, 2055);  // the device has the higher version
  standin::IUnknown* ps = Object(kGroupModelPS, 759);
  ASSERT_NE(vs, nullptr);
  ASSERT_NE(ps, nullptr);
  // The exact list also fixes the order: both shaders are made before either is bound, so a
  // failure to make the second cannot leave half a pair on the device.
  EXPECT_EQ(Calls(),
            (std::vector<std::string>{"CreateVertexShader", "CreatePixelShader", "SetVertexShader", "SetPixelShader"}));
  EXPECT_EQ(D3D9StateCache.vertexShader, static_cast<standin::IDirect3DVertexShader9*>(vs));
  EXPECT_EQ(D3D9StateCache.pixelShader, static_cast<standin::IDirect3DPixelShader9*>(ps));
  rec::Clear();
  // The same pair again: the objects exist and the state cache already holds them, so the device
  // sees no call at all.
  ASSERT_EQ(Graphics_D3D9_Shader_ModelSelect(135, -1, 34599, -1), 1);
  EXPECT_TRUE(Calls().empty());
  // Lower-version devices keep the version digit as given.
  D3D9ShaderSeam.versions = {1, 1, 0, 0};
  // The version digit is no longer forced, so index 135 names entry 135, a different object from
  // the 2055 made above.
  ASSERT_EQ(Graphics_D3D9_Shader_ModelSelect(135, -1, 34599, -1), 1);
  EXPECT_NE(Object(kGroupModelVS, 135), nullptr);
}

TEST_F(ModelShaderTest, PerPixelPairOnlyWhenEveryConditionHolds) {
  // The vertex value 22 is light number 11 with no other digit, and pixel 10 is class number 5.
  // The pixel variant's entry is 29 * 2 = 58 plus the shadow weight 3360, which makes 3418.
  const int litVertex = 22, pixel = 10, vertexVariant = 26, pixelVariant = 80698;  // plain entry 3418
  struct Case {
    const char* what;
    D3D9ShaderVersions versions;
    int perPixel, vertex, vVariant, pVariant;
    bool usesVariants;
  };
  // Each row after the first breaks one condition. Vertex value 1 has the specular digit but light
  // number 0, and adding 3840 sets the mode digit to 1. Every row must still select successfully,
  // falling back to the index pair.
  const Case cases[] = {
      {"all hold", {1, 1, 1, 1}, 1, litVertex, vertexVariant, pixelVariant, true},
      {"not asked for", {1, 1, 1, 1}, 0, litVertex, vertexVariant, pixelVariant, false},
      {"lower version", {1, 1, 0, 0}, 1, litVertex, vertexVariant, pixelVariant, false},
      {"unlit index", {1, 1, 1, 1}, 1, 1, vertexVariant, pixelVariant, false},
      {"shadow-map index", {1, 1, 1, 1}, 1, litVertex + 3840, vertexVariant, pixelVariant, false},
      {"no vertex variant", {1, 1, 1, 1}, 1, litVertex, -1, pixelVariant, false},
      {"no pixel variant", {1, 1, 1, 1}, 1, litVertex, vertexVariant, -1, false},
  };
  for (const Case& c : cases) {
    // Empties the object array, so a shader made by an earlier row cannot pass for one made by
    // this row.
    Graphics_D3D9_Shader_Release();
    D3D9ShaderSeam.versions = c.versions;
    D3D9ShaderSeam.lighting.perPixelLighting = c.perPixel;
    ASSERT_EQ(Graphics_D3D9_Shader_ModelSelect(c.vertex, c.vVariant, pixel, c.pVariant), 1) << c.what;
    EXPECT_EQ(Object(kGroupModelPixelLitVS, 26) != nullptr, c.usesVariants) << c.what;
    EXPECT_EQ(Object(kGroupModelPixelLitPS, 3418) != nullptr, c.usesVariants) << c.what;
    EXPECT_EQ(Object(kGroupModelPS, 10) != nullptr, !c.usesVariants) << c.what;
  }
}

// A negative index asks for no shader of its stage: only the other stage
// is bound (the model drawing leaves the user's shader there), and two
// negative indices bind nothing.
TEST_F(ModelShaderTest, NegativeIndexLeavesItsStageAlone) {
  standin::IDirect3DVertexShader9* const vertexBefore = D3D9StateCache.vertexShader;
  ASSERT_EQ(Graphics_D3D9_Shader_ModelSelect(-1, -1, 34599, -1), 1);
  EXPECT_EQ(D3D9StateCache.vertexShader, vertexBefore);
  EXPECT_EQ(D3D9StateCache.pixelShader, static_cast<standin::IDirect3DPixelShader9*>(Object(kGroupModelPS, 759)));
  EXPECT_EQ(CountCalls("SetVertexShader"), 0);
  rec::Clear();
  D3D9ShaderSeam.lighting.perPixelLighting = 1;  // the per-pixel pair needs both stages
  // Both variants are given and 135 is a lit index, so the missing pixel index alone keeps the
  // per-pixel pair from being used.
  ASSERT_EQ(Graphics_D3D9_Shader_ModelSelect(135, 26, -1, 80698), 1);
  EXPECT_EQ(D3D9StateCache.vertexShader, static_cast<standin::IDirect3DVertexShader9*>(Object(kGroupModelVS, 2055)));
  EXPECT_EQ(CountCalls("SetPixelShader"), 0);
  rec::Clear();
  EXPECT_EQ(Graphics_D3D9_Shader_ModelSelect(-1, -1, -1, -1), 1);
  EXPECT_TRUE(Calls().empty());
}

// Without code or without shaders nothing is bound and the model draws
// without shaders.
TEST_F(ModelShaderTest, SelectFailsWithoutCodeOrShaders) {
  GraphicsSystemFlags.shadersAvailable = 0;
  EXPECT_EQ(Graphics_D3D9_Shader_ModelSelect(135, -1, 10, -1), 0);
  EXPECT_TRUE(Calls().empty());

  // An archive 2 holding only the model vertex table.
  Graphics_D3D9_Shader_ResetForTests();
  // Text() hands out raw pointers into this object, so it has to outlive the selects below.
  FixturePack model("pack m archive d3d9 nokey\ntable ModelVS.tbl 3840\nrange 0 3840 vertex 1 0\n");
  D3D9ShaderPackSources.archive2 = model.Text();
  D3D9ShaderSeam.versions = {1, 1, 1, 1};
  ASSERT_EQ(Graphics_D3D9_ShaderConst_SetLayers(&D3D9ShaderConstants, 1), 0);
  // Setup succeeds with a single table present; the missing pixel code shows up only when a select
  // asks for it.
  ASSERT_EQ(Graphics_D3D9_Shader_Setup(), 1);
  rec::Clear();
  // Vertex code for 135 exists but pixel entry 10 has none, so the select fails as a whole and the
  // vertex shader is not bound either.
  EXPECT_EQ(Graphics_D3D9_Shader_ModelSelect(135, -1, 10, -1), 0);
  EXPECT_EQ(CountCalls("SetVertexShader"), 0);
  EXPECT_EQ(CountCalls("CreatePixelShader"), 0);
}

}  // namespace
