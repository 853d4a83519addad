// Direct3D 9 model set-up without a device: blend factors per blend mode,
// the shader selection values worked by hand, filters, the colour
// normalisation of the toon lighting and affine products.
#include <gtest/gtest.h>

#include <cstring>

#include "DxModelD3D9.h"
#include "DxModelVertexBuffer.h"

namespace {

using namespace GameLib;
using namespace standin;

// Each case starts from a fresh state, so factors left by one mode cannot satisfy the next. The
// case number in the failure output is the blend mode, which appears twice for modes 1 and 3.
TEST(ModelD3D9Blend, FactorsPerBlendMode) {
  struct Case {
    int mode;
    bool alphaMultiply;
    int on;
    int src, dest, op;
  };
  const int SA = D3DBLEND_SRCALPHA, ONE = D3DBLEND_ONE, ISA = D3DBLEND_INVSRCALPHA, ZERO = D3DBLEND_ZERO,
            SC = D3DBLEND_SRCCOLOR, ADD = D3DBLENDOP_ADD, RSUB = D3DBLENDOP_REVSUBTRACT;
  // With alphaMultiply the source colour already carries its alpha, so modes 1 and 3 take ONE in
  // place of SRCALPHA; mode 10 keeps SRCALPHA even then. ZERO with SRCCOLOR multiplies the target
  // by the source, and mode 14 overwrites the target although blending is on.
  const Case cases[] = {
      {0, false, 0, -1, -1, -1},      {1, false, 1, SA, ISA, ADD},   {1, true, 1, ONE, ISA, ADD},
      {2, false, 1, SA, ONE, ADD},    {3, false, 1, SA, ONE, RSUB},  {3, true, 1, ONE, ONE, RSUB},
      {4, true, 1, ZERO, SC, ADD},    {11, false, 1, ZERO, SC, ADD}, {10, true, 1, SA, ISA, ADD},
      {14, false, 1, ONE, ZERO, ADD},
  };
  for (const Case& c : cases) {
    ModelD3D9MaterialState state;
    MV1_D3D9_SetBlend(state, c.mode, c.alphaMultiply);
    EXPECT_EQ(state.blendOn, c.on) << c.mode;
    EXPECT_EQ(state.srcBlend, c.src) << c.mode;
    EXPECT_EQ(state.destBlend, c.dest) << c.mode;
    EXPECT_EQ(state.blendOp, c.op) << c.mode;
  }
  // The starting values are ones the known modes above would change: mode 0 clears blendOn, and no
  // factor in the table is 7.
  ModelD3D9MaterialState kept;
  kept.blendOn = 1;
  kept.srcBlend = 7;
  MV1_D3D9_SetBlend(kept, 5, false);  // unknown modes leave the block alone
  EXPECT_EQ(kept.blendOn, 1);
  EXPECT_EQ(kept.srcBlend, 7);
}

// The links point at the fixture's own members, so a copy would still refer to the original's
// records. Use it in place and pass it by reference, as the setters below do.
struct MeshFixture {
  ModelBaseMaterial baseMaterial;
  ModelBaseMesh baseMesh;
  ModelMaterialData material;
  ModelMeshData mesh;
  MeshFixture() {
    material.base = &baseMaterial;
    mesh.baseMesh = &baseMesh;
    mesh.material = &material;
  }
};

TEST(ModelD3D9Material, ShaderValuesGrowByFeature) {
  // The setter is a plain function pointer, so its lambda may capture nothing. The index is read
  // as well as written: expected holds start plus or minus what each feature contributes.
  struct Case {
    const char* what;
    void (*set)(MeshFixture&);
    ModelD3D9ShaderIndex start;
    ModelD3D9ShaderIndex expected;
  };
  // Sums are left unfolded so that a failing value can be traced to its terms, for example 1920 +
  // 160 + 80 + 1 = 2161. One non-zero specular channel is enough for the final 1, and so is the
  // mesh's vertexSpecular with no specular colour set.
  const Case cases[] = {
      {"plain", [](MeshFixture&) {}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"specular colour", [](MeshFixture& f) { f.material.specular[1] = 0.5f; }, {0, 0, 0, 0}, {1, 1, 0, 1}},
      {"toon 1, gradation blend 2, specular blend 1 with specular",
       [](MeshFixture& f) {
         f.baseMaterial.type = 1;
         f.material.diffuseGradBlend = 2;
         f.material.specularGradBlend = 1;
         f.baseMesh.vertexSpecular = 1;
       },
       {0, 0, 0, 0},
       {1, 1920 + 160 + 80 + 1, 0, 161280 + 1344 + 672 + 1}},
      {"toon 2, sphere mode 1, two textures of blend 1",
       [](MeshFixture& f) {
         f.baseMaterial.type = 2;
         f.material.sphereMode = 1;
         f.material.textureCount = 2;
         f.material.multiTextureBlend = 1;
       },
       {0, 0, 0, 0},
       {0, 2880 + 640 + 7680, 0, 169344 + 5376 + 32256}},
      {"normal and specular maps",
       [](MeshFixture& f) {
         f.baseMaterial.hasNormalMap = 1;
         f.material.specularMap = 1;
       },
       {0, 0, 0, 0},
       {160, 60, 4, 504}},
      // Kind 3 strips the low selector digits first: vertex 4001 loses 3840
      // (161), its 2s and 40s digits are 0, it loses 160 (1) and the odd bit
      // (0); pixel 23 loses 2 x 1 (21) and gains 3 x 230,400; pixel variant
      // 170 loses 2 x 1 (168).
      {"special kind 3", [](MeshFixture& f) { f.baseMaterial.type = 3; }, {4001, 23, 5, 170}, {0, 691221, 5, 168}},
  };
  for (const Case& c : cases) {
    MeshFixture f;
    c.set(f);
    ModelD3D9ShaderIndex index = c.start;
    ModelD3D9MaterialState state;
    // A return of 1 means the mesh is to be drawn. The first flag selects shaders, the second a
    // shadow map pass.
    ASSERT_EQ(MV1_D3D9_MeshMaterialValues(index, state, f.mesh, true, false, true), 1) << c.what;
    EXPECT_EQ(index.vertexShader, c.expected.vertexShader) << c.what;
    EXPECT_EQ(index.pixelShader, c.expected.pixelShader) << c.what;
    EXPECT_EQ(index.vertexVariant, c.expected.vertexVariant) << c.what;
    EXPECT_EQ(index.pixelVariant, c.expected.pixelVariant) << c.what;
  }
}

TEST(ModelD3D9Material, SkipsInvisibleMeshesAndSetsFactorAndSwitches) {
  MeshFixture f;
  ModelD3D9ShaderIndex index;
  ModelD3D9MaterialState state;
  f.mesh.values.effectiveScaleValid = 1;
  // With all factors at 1, the result below hangs on the one factor changed next.
  for (auto& c : f.mesh.values.effectiveScale)
    for (float& e : c) e = 1.0f;
  f.mesh.values.effectiveScale[0][3] = 0.0f;  // scaled diffuse alpha 0
  EXPECT_EQ(MV1_D3D9_MeshMaterialValues(index, state, f.mesh, true, false, true), 0);

  // Two halves are in play, but only one reaches the texture factor: 200 x 0.5 = 100 = 0x64, where
  // both would give 50 = 0x32.
  f.mesh.values.effectiveScale[0][3] = 0.5f;
  f.mesh.values.effectiveOpacity = 0.5f;
  f.material.blendParam = 200;
  f.material.blendMode = 3;
  ASSERT_EQ(MV1_D3D9_MeshMaterialValues(index, state, f.mesh, true, false, true), 1);
  EXPECT_EQ(state.diffuse[3], 0.5f);
  EXPECT_EQ(state.textureFactor, 0x64FFFFFFu);  // 200 x 0.5 in the alpha byte
  EXPECT_EQ(state.blendOp, static_cast<int>(D3DBLENDOP_REVSUBTRACT));
  EXPECT_EQ(state.lightingOn, 1);
  // The state is reused with blending on from the call before, so a 0 here must have been written
  // by this call.
  EXPECT_EQ(MV1_D3D9_MeshMaterialValues(index, state, f.mesh, true, true, true), 1);
  EXPECT_EQ(state.blendOn, 0);  // a shadow map draws without blending

  // Toon materials light on the processor without shaders: no specular stage.
  f.baseMaterial.type = 1;
  // A specular colour is present, so specularOn can only be 0 because of the toon type drawn
  // without shaders.
  f.material.specular[0] = 1.0f;
  ASSERT_EQ(MV1_D3D9_MeshMaterialValues(index, state, f.mesh, false, false, true), 1);
  EXPECT_EQ(state.specularOn, 0);
  EXPECT_EQ(state.lightingOn, 0);
}

TEST(ModelD3D9Math, FiltersNormalisationAndProducts) {
  D3DTEXTUREFILTERTYPE filters[3];
  MV1_D3D9_FilterModes(2, filters);
  EXPECT_EQ(filters[0], D3DTEXF_ANISOTROPIC);
  EXPECT_EQ(filters[1], D3DTEXF_LINEAR);
  EXPECT_EQ(filters[2], D3DTEXF_LINEAR);
  // D3DTEXF_NONE is the mip filter that turns mipmapping off.
  MV1_D3D9_FilterModes(0, filters);
  EXPECT_EQ(filters[0], D3DTEXF_POINT);
  EXPECT_EQ(filters[2], D3DTEXF_NONE);

  float r, g, b;
  // Dividing by the largest channel gives 0.5 / 0.5 = 1 and 0.25 / 0.5 = 0.5, both exact in
  // binary, so the comparisons need no tolerance.
  MV1_D3D9_NormalizeColourToMax(0.5f, 0.25f, 0.0f, &r, &g, &b);
  EXPECT_EQ(r, 1.0f);
  EXPECT_EQ(g, 0.5f);
  EXPECT_EQ(b, 0.0f);
  MV1_D3D9_NormalizeColourToMax(0.3f, 0.3f, 0.3f, &r, &g, &b);
  EXPECT_EQ(r + g + b, 3.0f);
  // Black has no largest channel to divide by and comes out white; 0 / 0 would give NaN and fail
  // the comparison.
  MV1_D3D9_NormalizeColourToMax(0.0f, 0.0f, 0.0f, &r, &g, &b);
  EXPECT_EQ(r + g + b, 3.0f);

  // a: scale x by 2 and move by (1, 0, 0); b: swap x and y, move by (0, 0, 5).
  const Matrix3x4D a{{{2, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  const Matrix3x4D bm{{{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 5}}};
  Matrix3x4D out;
  // The product applies a first, then b. The other order would take (1, 2, 3) to (5, 1, 8), so the
  // x and y checks below catch swapped operands, while z is 8 either way.
  MV1_MultiplyMatrix3x4D(&out, a, bm);
  // (1, 2, 3): a -> (3, 2, 3); b -> (2, 3, 8).
  const double p[3] = {1, 2, 3};
  double q[3];
  for (int row = 0; row < 3; ++row)
    q[row] = out.m[row][0] * p[0] + out.m[row][1] * p[1] + out.m[row][2] * p[2] + out.m[row][3];
  EXPECT_EQ(q[0], 2);
  EXPECT_EQ(q[1], 3);
  EXPECT_EQ(q[2], 8);
}

TEST(ModelD3D9Copies, LitCopyAndOutlinePositionsOfARigidList) {
  ModelBaseMaterial material;
  // The width is reached through list.mesh and its material, so both links must be set before the
  // outline is built.
  material.outlineWidth = 0.5f;
  ModelBaseMesh mesh;
  mesh.material = &material;
  mesh.uvSetCount = 1;
  ModelSourceVertex vertices[2];
  vertices[1].position[0] = 2.0f;
  vertices[1].normal[0] = -1.0f;
  vertices[1].normal[2] = 1.0f;
  vertices[1].diffuse = 0x11223344u;
  vertices[1].uv[0][0] = 0.75f;
  ModelTriangleList list;
  list.mesh = &mesh;
  list.vertexCount = 2;
  list.vertices = vertices;

  ASSERT_TRUE(MV1_D3D9_BuildOutlinePositions(list));
  ASSERT_NE(list.outlinePositions, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(list.outlinePositions) % 16, 0u);
  const auto* outline = static_cast<const float*>(list.outlinePositions);
  // The normal (-1, 0, 1) is used at its own length, not normalised, so x and z each move by the
  // full 0.5.
  EXPECT_EQ(outline[4], 1.5f);  // 2 - 1 x 0.5
  EXPECT_EQ(outline[5], 0.0f);
  EXPECT_EQ(outline[6], 0.5f);
  // Entries are four floats, so index 8 lies just past the two vertices: the buffer holds
  // vertexCount + 1 entries.
  EXPECT_EQ(outline[8], 0.0f);  // the spare entry

  ASSERT_TRUE(MV1_D3D9_BuildLitVertexCopy(list));
  const auto* lit = static_cast<const std::uint8_t*>(list.litVertices);
  // An entry is 80 bytes. Reading vertex 1 checks this stride as well as the offsets: diffuse at
  // 24, the first UV set at 32 and that set's fourth component at 44, which is filled with 1.
  const std::size_t entry = (1 + 4) * 16;  // one UV set and room for two more
  float x, u, w;
  std::uint32_t diffuse;
  std::memcpy(&x, lit + entry, 4);
  std::memcpy(&diffuse, lit + entry + 24, 4);
  std::memcpy(&u, lit + entry + 32, 4);
  std::memcpy(&w, lit + entry + 44, 4);
  EXPECT_EQ(x, 2.0f);
  EXPECT_EQ(diffuse, 0x11223344u);
  EXPECT_EQ(u, 0.75f);
  EXPECT_EQ(w, 1.0f);
  // The release clears both pointers, so the list keeps no dangling address. The source vertices
  // are the test's own local array and not the list's to free.
  EXPECT_EQ(MV1_ReleaseTriangleListBuffers(&list), 0);
  EXPECT_EQ(list.litVertices, nullptr);
  EXPECT_EQ(list.outlinePositions, nullptr);
}

}  // namespace
