// The 66 vertex declarations: element layouts and vertex sizes worked by
// hand from the vertex formats, all of them made and accepted by the record
// device, and their release.
#include <cstring>
#include <tuple>

#include "D3D9ShaderFixture.h"

namespace {

using namespace GameLib;
using namespace d3d9shadertest;
using namespace standin;
namespace rec = standin::d3d9record;

// offset, usage, usage index, type
using Element = std::tuple<int, int, int, int>;

// Turns declaration `number` into tuples that compare with one ==, and passes its vertex size out
// through `size`. Stream and method are checked here because the tuple leaves them out. A refused
// number gives a count of -1, so the loop is skipped and the result is empty.
std::vector<Element> ElementsOf(int number, int* size) {
  D3DVERTEXELEMENT9 elements[24];
  const int count = D3D9_VertexDeclarationElements(number, elements, 24, size);
  std::vector<Element> out;
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(elements[i].Stream, 0);
    EXPECT_EQ(elements[i].Method, D3DDECLMETHOD_DEFAULT);
    out.emplace_back(elements[i].Offset, elements[i].Usage, elements[i].UsageIndex, elements[i].Type);
  }
  // The count leaves out the end marker, which sits just after the last element with stream 0xFF.
  // The guard keeps a count of -1 from indexing before the array.
  if (count >= 0) EXPECT_EQ(elements[count].Stream, 0xFF);
  return out;
}

constexpr int P = D3DDECLUSAGE_POSITION, N = D3DDECLUSAGE_NORMAL, C = D3DDECLUSAGE_COLOR, T = D3DDECLUSAGE_TEXCOORD,
              TG = D3DDECLUSAGE_TANGENT, BN = D3DDECLUSAGE_BINORMAL, BI = D3DDECLUSAGE_BLENDINDICES,
              BW = D3DDECLUSAGE_BLENDWEIGHT;
// In bytes these take 8, 12, 16, 4 and 4, which are the steps between the offsets in the table
// below.
constexpr int F2 = D3DDECLTYPE_FLOAT2, F3 = D3DDECLTYPE_FLOAT3, F4 = D3DDECLTYPE_FLOAT4, RGBA = D3DDECLTYPE_D3DCOLOR,
              UB4 = D3DDECLTYPE_UBYTE4;

// Numbers 0 to 11 are the fixed formats. From 12 on, a number is 12 + (tangent * 3 + skinning) * 9
// + texture sets, with tangent 0 or 1, skinning 0 to 2 and sets 0 to 8.
TEST(VertexDeclarationLayoutTest, LayoutsWorkedByHand) {
  struct Case {
    int number;
    int size;
    std::vector<Element> elements;
  };
  // Elements are packed without gaps, so the size is the last offset plus that element's bytes:
  // number 0 ends with a FLOAT2 at 20, giving 28.
  const Case cases[] = {
      {0, 28, {{0, P, 0, F4}, {16, C, 0, RGBA}, {20, T, 0, F2}}},
      {1, 20, {{0, P, 0, F4}, {16, C, 0, RGBA}}},
      {3, 40, {{0, P, 0, F4}, {16, C, 0, RGBA}, {20, C, 1, RGBA}, {24, T, 0, F2}, {32, T, 1, F2}}},
      {6, 24, {{0, P, 0, F3}, {12, C, 0, RGBA}, {16, T, 0, F2}}},
      {8,
       88,
       {{0, P, 0, F3},
        {12, P, 1, F4},
        {28, N, 0, F3},
        {40, TG, 0, F3},
        {52, BN, 0, F3},
        {64, C, 0, RGBA},
        {68, C, 1, RGBA},
        {72, T, 0, F2},
        {80, T, 1, F2}}},
      {9,
       84,
       {{0, P, 0, F4},
        {16, C, 0, RGBA},
        {20, T, 0, F2},
        {28, T, 1, F2},
        {36, T, 2, F2},
        {44, T, 3, F2},
        {52, T, 4, F2},
        {60, T, 5, F2},
        {68, T, 6, F2},
        {76, T, 7, F2}}},
      // Model 0: no skinning, no tangents, no texture coordinates.
      {12, 32, {{0, P, 0, F3}, {12, N, 0, F3}, {24, C, 0, RGBA}, {28, C, 1, RGBA}}},
      // Model 9 + 1: four bones, one texture-coordinate set.
      {12 + 10,
       68,
       {{0, P, 0, F3},
        {12, BI, 0, UB4},
        {16, BW, 0, F4},
        {32, N, 0, F3},
        {44, C, 0, RGBA},
        {48, C, 1, RGBA},
        {52, T, 0, F4}}},
      // Model (2 + 3) * 9 + 2: eight bones with tangents, two sets.
      {12 + 47,
       128,
       {{0, P, 0, F3},
        {12, BI, 0, UB4},
        {16, BI, 1, UB4},
        {20, BW, 0, F4},
        {36, BW, 1, F4},
        {52, TG, 0, F3},
        {64, BN, 0, F3},
        {76, N, 0, F3},
        {88, C, 0, RGBA},
        {92, C, 1, RGBA},
        {96, T, 0, F4},
        {112, T, 1, F4}}},
  };
  for (const Case& c : cases) {
    int size = 0;
    EXPECT_EQ(ElementsOf(c.number, &size), c.elements) << c.number;
    EXPECT_EQ(size, c.size) << c.number;
  }
  // Every vertex size: the fixed table, then base + 16 per texture set.
  const int fixedSizes[12] = {28, 20, 28, 40, 40, 16, 24, 48, 88, 84, 48, 88};
  // 32 is position 12, normal 12 and two colours of 4. Each group of four bones adds 20 (indices
  // 4, weights 16), and tangent with binormal adds 24.
  const int modelBase[6] = {32, 52, 72, 56, 76, 96};  // (tangent, skinning) row by row
  for (int n = 0; n < 66; ++n) {
    int size = 0;
    ElementsOf(n, &size);
    // For n = 59, n - 12 is 47: 47 / 27 * 3 is 3 and 47 / 9 % 3 is 2, so the base is entry 5, 96.
    // 47 % 9 is 2 sets, giving 96 + 32 = 128, as in the table above.
    const int expected = n < 12 ? fixedSizes[n] : modelBase[(n - 12) / 27 * 3 + (n - 12) / 9 % 3] + 16 * ((n - 12) % 9);
    EXPECT_EQ(size, expected) << n;
  }
  int size = 0;
  D3DVERTEXELEMENT9 elements[24];
  // The valid range is 0 to 65 (12 fixed and 54 model layouts), so these are the nearest numbers
  // outside it.
  EXPECT_EQ(D3D9_VertexDeclarationElements(66, elements, 24, &size), -1);
  EXPECT_EQ(D3D9_VertexDeclarationElements(-1, elements, 24, &size), -1);
}

using VertexDeclarationTest = DeviceShaderTest;

TEST_F(VertexDeclarationTest, AllAreMadeAcceptedAndReleased) {
  ASSERT_EQ(Graphics_D3D9_VertexDeclaration_Setup(), 0);
  EXPECT_EQ(CountCalls("CreateVertexDeclaration"), 66);
  for (int n = 0; n < 66; ++n) {
    // The device objects are split at the same point as the numbers: model entry 0 is number 12.
    IDirect3DVertexDeclaration9* d = n < 12 ? D3D9VertexDeclarations.fixed[n] : D3D9VertexDeclarations.model[n - 12];
    ASSERT_NE(d, nullptr) << n;
    D3DVERTEXELEMENT9 made[24], expected[24];
    UINT count = 24;
    ASSERT_EQ(d->GetDeclaration(made, &count), D3D_OK);
    int size = 0;
    const int elements = D3D9_VertexDeclarationElements(n, expected, 24, &size);
    // The device counts the end marker too, hence the + 1, and the memcmp below therefore covers
    // it.
    ASSERT_EQ(count, static_cast<UINT>(elements + 1)) << n;
    EXPECT_EQ(std::memcmp(made, expected, sizeof(D3DVERTEXELEMENT9) * count), 0) << n;
  }
  // Set-up again releases the old set first.
  const std::int64_t live = rec::LiveObjects();
  ASSERT_EQ(Graphics_D3D9_VertexDeclaration_Setup(), 0);
  // A first set left unreleased would show here as 66 extra live objects.
  EXPECT_EQ(rec::LiveObjects(), live);
  rec::Clear();
  // The state cache's vertex shader and declaration are unbound on the
  // device and forgotten with them.
  ASSERT_EQ(Graphics_D3D9_StateCache_SetVertexDeclaration(D3D9VertexDeclarations.fixed[0]), 0);
  // Drops the binding's own calls from the journal, so that the exact comparison below sees only
  // what the release sends.
  rec::Clear();
  EXPECT_EQ(Graphics_D3D9_VertexDeclaration_Release(), 0);
  EXPECT_EQ(D3D9StateCache.vertexShader, nullptr);
  EXPECT_EQ(D3D9StateCache.vertexDeclaration, nullptr);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetVertexShader null", "SetVertexDeclaration null"}));
  EXPECT_EQ(D3D9VertexDeclarations.fixed[0], nullptr);
  // Entry 53 is the last model layout, number 65.
  EXPECT_EQ(D3D9VertexDeclarations.model[53], nullptr);
  // The teardown checks that no record object is left alive.
}

TEST_F(VertexDeclarationTest, NothingHappensWithoutADevice) {
  IDirect3DDevice9* device = D3D9DeviceObjects.device;
  D3D9DeviceObjects.device = nullptr;
  // These checks must not be ASSERTs: an early return would skip putting the device pointer back.
  // Set-up reports failure without a device, while release succeeds with nothing to do.
  EXPECT_EQ(Graphics_D3D9_VertexDeclaration_Setup(), -1);
  EXPECT_EQ(Graphics_D3D9_VertexDeclaration_Release(), 0);
  D3D9DeviceObjects.device = device;
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(D3D9VertexDeclarations.fixed[0], nullptr);
}

}  // namespace
