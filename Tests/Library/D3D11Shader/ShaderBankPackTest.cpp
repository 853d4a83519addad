// The shader code bank's packs and light tables, without a device: the
// embedded packs match their functor list, every entry the back end can ask
// for holds the token the list's layout puts there, damaged and empty
// entries are refused, and the light-combination numbers.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DxMemory.h"
#include "ShaderPack.h"
#include "Windows/DxGraphicsD3D11ShaderBank.h"
#include "standin/d3d11record.h"

namespace {

using namespace GameLib;
namespace rec = standin::d3d11record;
using standin::UINT;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Token {
  UINT stage = 99, group = 0, index = 0;
  bool operator==(const Token&) const = default;
};

Token TokenOf(const ShaderCodeEntry& entry) {
  Token t;
  if (entry.code == nullptr || !rec::ParseShaderToken(entry.code, entry.size, &t.stage, &t.group, &t.index)) {
    return Token{};
  }
  return t;
}

// A pack of our own: the text of a one-pack list, kept writable for the
// in-place decoding.
struct FixturePack {
  explicit FixturePack(const std::string& list) {
    std::vector<shaderpack::Pack> packs;
    std::string error;
    EXPECT_TRUE(shaderpack::ParseList(list, &packs, &error)) << error;
    const std::string encoded = shaderpack::EmbeddedText(packs.at(0));
    text.assign(encoded.begin(), encoded.end());
    text.push_back('\0');
  }
  ShaderPackText Text() { return ShaderPackText{text.data(), &state}; }
  std::vector<char> text;
  ShaderPackTextState state{};
};

class ShaderBankPackTest : public ::testing::Test {
 protected:
  void SetUp() override { Graphics_D3D11_Shader_ResetForTests(); }
  void TearDown() override { Graphics_D3D11_Shader_ResetForTests(); }
};

// The committed packs are exactly what the pack tool makes of the list, so
// a list edit without a remade pack (or a hand edit of the pack) fails.
TEST_F(ShaderBankPackTest, EmbeddedPacksAreTheToolsOutputForTheList) {
  const std::string list = ReadFile(PLAYER_D3D11_SHADER_PACKS ".list");
  ASSERT_FALSE(list.empty());
  std::vector<shaderpack::Pack> packs;
  std::string error;
  ASSERT_TRUE(shaderpack::ParseList(list, &packs, &error)) << error;
  EXPECT_EQ(shaderpack::SourceFile(packs, true), ReadFile(PLAYER_D3D11_SHADER_PACKS ".inc"));
}

// Every base and filter-code position holds the token of its group and its
// number in the group, as the table layout places them.
TEST_F(ShaderBankPackTest, BaseAndFilterCodePacksHoldEveryEntryAtItsPosition) {
  ASSERT_EQ(ShaderCodeBank_SetupBase(), 1);
  struct Group {
    int position, count;
    UINT stage, group;
  };
  const Group groups[] = {{0, 7, 0, 101},   {7, 14, 1, 102},  {21, 224, 1, 103}, {245, 1, 1, 104},
                          {246, 1, 1, 105}, {247, 4, 1, 106}, {251, 4, 1, 107},  {255, 1, 0, 108},
                          {256, 1, 0, 109}, {257, 1, 1, 110}};
  int covered = 0;
  for (const Group& g : groups) {
    for (int i = 0; i < g.count; ++i) {
      EXPECT_EQ(TokenOf(ShaderCodeBank.base[g.position + i]), (Token{g.stage, g.group, static_cast<UINT>(i)}))
          << "base position " << g.position + i;
    }
    covered += g.count;
  }
  EXPECT_EQ(covered, kShaderBankBaseCount);
  for (int i = 0; i < kShaderBankFilterCount; ++i) {
    EXPECT_EQ(TokenOf(ShaderCodeBank.filter[i]), (Token{1, 201, static_cast<UINT>(i)})) << "filter " << i;
  }
  // Already set up: nothing is expanded again.
  const int blocks = GetMemAllocCount();
  EXPECT_EQ(ShaderCodeBank_SetupBase(), 1);
  EXPECT_EQ(GetMemAllocCount(), blocks);
}

// Every file name the filters look up, written out from the filter name
// table's groups; each is found and holds a pixel token of the archive's
// group.
TEST_F(ShaderBankPackTest, FilterArchiveHoldsEveryNamedFilterShader) {
  std::vector<std::string> names = {
      "Mono", "Gauss_08Pixel_PS", "Gauss_16Pixel_PS", "Gauss_32Pixel_PS", "DownScaleX2", "DownScaleX4",
      "DownScaleX8", "PremultipliedAlpha", "InterpolatedAlpha", "Y2uv2ToRgb", "Y2uv1ToRgb", "Y2uv2ToRgb_RRA",
      "Y2uv1ToRgb_RRA", "Bicubic", "Lanczos3", "SSAO", "SSAO_Blur", "SSAO_MIX", "FloatColorScale"};
  for (const char* twin : {"BrightClipLess", "BrightClipFillLess", "BrightClipGreater", "BrightClipFillGreater",
                           "BrightnessScale", "Hsb_HSB_BASE", "Hsb_HSB_HLOCK", "Invert", "Level", "TwoColor",
                           "GradientMap", "GradientMapRev", "Replacement", "RGBAMix_Base", "BasBF_Normal",
                           "BasBF_Multiple", "BasBF_Difference", "BasBF_Add", "BasBF_Screen", "BasBF_Overlay",
                           "BasBF_Dodge", "BasBF_Burn", "BasBF_Darken", "BasBF_Lighten", "BasBF_SoftLight",
                           "BasBF_HardLight", "BasBF_Exclusion", "BasBF_Normal_AlphaCh", "BasBF_Add_AlphaCh",
                           "BasBF_Multiple_AOnly"}) {
    names.push_back(twin);
    names.push_back(std::string(twin) + "_PMA");
  }
  // Channel mix with one channel of one graph in red, green and blue, or
  // red, green and blue in order, and the alpha from the other graph.
  for (const char* source : {"SRSRSR", "SGSGSG", "SBSBSB", "SRSGSB"}) {
    for (const char* alpha : {"R", "G", "B", "A"}) {
      for (const char* suffix : {"", "_PMA"}) names.push_back(std::string("RGBAMix_") + source + "B" + alpha + suffix);
    }
  }
  ASSERT_EQ(names.size(), 111u);
  ASSERT_EQ(ShaderCodeBank_SetupBase(), 1);
  for (const std::string& name : names) {
    const void* code = nullptr;
    std::uint32_t size = 0;
    ASSERT_EQ(ShaderCodeBank_FindFilterFile((name + ".pso").c_str(), &code, &size), 0) << name;
    const Token token = TokenOf(ShaderCodeEntry{code, size});
    EXPECT_EQ(token.stage, 1u) << name;
    EXPECT_EQ(token.group, 301u) << name;
  }
  const void* code = nullptr;
  std::uint32_t size = 0;
  EXPECT_EQ(ShaderCodeBank_FindFilterFile("Hsb_RGB_TO_HSB.pso", &code, &size), -1);  // the other back end's
  ShaderCodeBank_ReleaseBase();
  EXPECT_EQ(ShaderCodeBank_FindFilterFile("Mono.pso", &code, &size), -1);
}

// Every pair the lit 3-D choice can make, over all light combinations,
// fog modes, shadow, kinds and alpha variants, has code in both entries;
// the pack holds 2,626 blobs and the model pack 2,460.
TEST_F(ShaderBankPackTest, LitPackHasCodeForEveryPairTheChoiceMakes) {
  ASSERT_EQ(ShaderCodeBank_SetupNormal3D(), 1);
  ASSERT_EQ(ShaderCodeBank_SetupModel(), 1);
  auto count = [](const ShaderCodeEntry* entries, int n) {
    int present = 0;
    for (int i = 0; i < n; ++i) present += entries[i].code != nullptr ? 1 : 0;
    return present;
  };
  EXPECT_EQ(count(ShaderCodeBank.normal3D, kShaderBankNormal3DCount), 2626);
  EXPECT_EQ(count(ShaderCodeBank.model, kShaderBankModelCount), 2460);

  ShaderCodeBank_BuildLightTables();
  // Blend modes giving the seven kinds: 0 plain, 11 kind 1, 10 kind 2, 12
  // kind 3, 17 kind 4, 20 kind 5, 21 kind 6.
  const int modes[] = {0, 11, 10, 12, 17, 20, 21};
  int pairs = 0;
  for (int lighting = 0; lighting < 2; ++lighting) {
    for (int combination = 0; combination < (lighting ? 84 : 1); ++combination) {
      for (int shadow = 0; shadow < 2; ++shadow) {
        for (int fog = 0; fog < 4; ++fog) {
          for (int mode : modes) {
            for (int alpha = 0; alpha < 2; ++alpha) {
              for (int perPixel = 0; perPixel < 2; ++perPixel) {
                D3D11Normal3DDrawState s{};
                s.blendMode = mode;
                s.alphaTestVariant = alpha;
                s.fogEnable = 1;
                s.fogMode = fog;
                s.shadowMapsInUse = shadow;
                s.lightingOn = lighting;
                s.perPixelLighting = perPixel;
                for (int i = 0; i < 6; ++i) s.lightTypes[i] = LightCombinationTables.sixList[combination][i];
                D3D11Normal3DChoice c{};
                ASSERT_EQ(Graphics_D3D11_Shader_ChooseNormal3D(s, &c), 0);
                ASSERT_NE(ShaderCodeBank.normal3D[c.vertexShader].code, nullptr) << c.vertexShader;
                ASSERT_NE(ShaderCodeBank.normal3D[c.pixelShader].code, nullptr) << c.pixelShader;
                EXPECT_EQ(TokenOf(ShaderCodeBank.normal3D[c.vertexShader]).stage, 0u);
                EXPECT_EQ(TokenOf(ShaderCodeBank.normal3D[c.pixelShader]).stage, 1u);
                ++pairs;
              }
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(pairs, 2 * 4 * 7 * 2 * 2 * (1 + 84));
}

TEST_F(ShaderBankPackTest, LightCombinationNumbers) {
  ShaderCodeBank_BuildLightTables();
  struct Case {
    int types[6];
    int six, three, threeClass;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0}, 0, 0, 0},
      {{1, 0, 0, 0, 0, 0}, 1, 1, 1},
      // (3,1,0): 28 six-tuples and 10 triples of types up to 2 come first;
      // classes (2,1,0) follow the 4 class triples of classes up to 1.
      {{3, 1, 0, 0, 0, 0}, 29, 11, 5},
      {{2, 2, 1, 0, 0, 0}, 14, 8, 3},  // spot and point share class 1
      {{3, 3, 3, 3, 3, 3}, 83, 19, 9},
      {{1, 0, 1, 0, 0, 0}, -1, -1, -1},  // not sorted by type
      {{4, 0, 0, 0, 0, 0}, -1, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShaderCodeBank_SixLightNumber(c.types), c.six) << c.types[0] << c.types[1] << c.types[2];
    EXPECT_EQ(ShaderCodeBank_ThreeLightNumber(c.types), c.three) << c.types[0] << c.types[1] << c.types[2];
    EXPECT_EQ(ShaderCodeBank_ThreeLightClassNumber(c.types), c.threeClass) << c.types[0] << c.types[1];
  }
  // Each list gives back the tuple its number stands for, with directional
  // classes listed as type 3.
  const LightCombinationTablesRecord& t = LightCombinationTables;
  for (int n = 0; n < 84; ++n) {
    int types[6];
    for (int i = 0; i < 6; ++i) types[i] = t.sixList[n][i];
    EXPECT_EQ(ShaderCodeBank_SixLightNumber(types), n);
  }
  for (int n = 0; n < 20; ++n) {
    const int types[3] = {t.threeList[n][0], t.threeList[n][1], t.threeList[n][2]};
    EXPECT_EQ(ShaderCodeBank_ThreeLightNumber(types), n);
  }
  for (int n = 0; n < 10; ++n) {
    const int types[3] = {t.threeClassList[n][0], t.threeClassList[n][1], t.threeClassList[n][2]};
    EXPECT_EQ(ShaderCodeBank_ThreeLightClassNumber(types), n);
    for (int type : types) EXPECT_NE(type, 2);
  }
}

// Positions of the chosen pair, worked by hand from the index schemes.
TEST_F(ShaderBankPackTest, LitChoicePositions) {
  ASSERT_EQ(ShaderCodeBank_SetupNormal3D(), 1);
  auto lit = [](std::initializer_list<int> types) {
    D3D11Normal3DDrawState s{};
    s.lightingOn = 1;
    int i = 0;
    for (int t : types) s.lightTypes[i++] = t;
    return s;
  };
  struct Case {
    const char* what;
    D3D11Normal3DDrawState state;
    int vertex, pixel, perPixel;
  };
  std::vector<Case> cases;
  {
    // Lights (3,1): per-vertex, L3 11, C3 5; mode 17 is kind 4; A 1.
    D3D11Normal3DDrawState s = lit({3, 1});
    s.blendMode = 17;
    s.alphaTestVariant = 1;
    cases.push_back({"two lights", s, 2366 + 11, 2542 + ((5 * 7) + 4) * 2 + 1, 0});
    s.perPixelLighting = 1;  // L6 29
    cases.push_back({"two lights, per-pixel switch", s, 0, 8 + (29 * 7 + 4) * 2 + 1, 1});
  }
  {
    // Four point lights go per-pixel without the switch (L6 4), three do not.
    cases.push_back({"four lights", lit({1, 1, 1, 1}), 0, 8 + 4 * 7 * 2, 1});
    cases.push_back({"three lights", lit({1, 1, 1}), 2366 + 3, 2542 + 3 * 7 * 2, 0});
  }
  {
    // Six directional lights (L6 83) have no per-pixel code: per-vertex
    // even with the switch on, from the first three lights (L3 19, C3 9).
    D3D11Normal3DDrawState s = lit({3, 3, 3, 3, 3, 3});
    s.perPixelLighting = 1;
    cases.push_back({"six directional", s, 2366 + 19, 2542 + 9 * 7 * 2, 0});
  }
  {
    // Fog mode 2 and a shadow map: vertex shader (2 + 4) x 20 + L3, with
    // one spot light L3 4 and C3 1.
    D3D11Normal3DDrawState s = lit({2});
    s.fogEnable = 1;
    s.fogMode = 2;
    s.shadowMapsInUse = 1;
    cases.push_back({"fog and shadow", s, 2366 + (2 + 4) * 20 + 4, 2542 + ((1 + 10) * 7) * 2, 0});
    s.fogEnable = 0;  // the fog mode counts only with fog on
    cases.push_back({"fog off", s, 2366 + 4 * 20 + 4, 2542 + ((1 + 10) * 7) * 2, 0});
  }
  {
    D3D11Normal3DDrawState s{};
    s.blendMode = 10;  // kind 2
    s.fogEnable = 1;
    s.fogMode = 3;
    cases.push_back({"unlit", s, 2362 + 3, 2528 + 2 * 2, 0});
    s.blendMode = 3;  // row 16: kind 0
    cases.push_back({"unlit subtract", s, 2362 + 3, 2528, 0});
    s.blendMode = 0;
    s.imageAlphaBlend = 1;
    s.textureSet = 1;  // row 1: kind 0
    s.alphaTestVariant = 1;
    cases.push_back({"unlit image alpha", s, 2362 + 3, 2528 + 1, 0});
    s.drawingShadowMap = 1;
    s.lightingOn = 1;
    cases.push_back({"into a shadow map", s, 2360, 2526 + 1, 0});
  }
  for (const Case& c : cases) {
    D3D11Normal3DChoice choice{};
    ASSERT_EQ(Graphics_D3D11_Shader_ChooseNormal3D(c.state, &choice), 0) << c.what;
    EXPECT_EQ(choice.vertexShader, c.vertex) << c.what;
    EXPECT_EQ(choice.pixelShader, c.pixel) << c.what;
    EXPECT_EQ(choice.perPixel, c.perPixel) << c.what;
  }
  D3D11Normal3DChoice choice{};
  EXPECT_EQ(Graphics_D3D11_Shader_ChooseNormal3D(lit({0, 2}), &choice), -1);
}

// A size of 0 gives an entry without code; sizes that run past the block
// refuse the whole table; a damaged pack frees every block made so far.
TEST_F(ShaderBankPackTest, EmptyEntriesAndDamagedPacks) {
  // Table 3 sizes: 2, 0, 3, then the blobs.
  const std::uint8_t table[] = {2, 0, 0, 0, 3, 0, 'a', 'b', 'c', 'd', 'e'};
  ShaderCodeEntry entries[3];
  ASSERT_EQ(ShaderCodeBank_SplitTable(table, sizeof(table), 3, entries), 0);
  EXPECT_EQ(entries[0].code, table + 6);
  EXPECT_EQ(entries[0].size, 2u);
  EXPECT_EQ(entries[1].code, nullptr);
  EXPECT_EQ(entries[1].size, 0u);
  EXPECT_EQ(entries[2].code, table + 8);
  EXPECT_EQ(ShaderCodeBank_SplitTable(table, sizeof(table) - 1, 3, entries), -1);
  EXPECT_EQ(entries[0].code, nullptr);
  EXPECT_EQ(ShaderCodeBank_SplitTable(table, 5, 3, entries), -1);  // the size table itself is cut

  // A base pack of two entries where 258 are read: the sizes run past it.
  const int before = GetMemAllocCount();
  FixturePack tiny("pack b table 2\nrange 0 2 pixel 1 0\n");
  ShaderPackSources.base = tiny.Text();
  EXPECT_EQ(ShaderCodeBank_SetupBase(), 0);
  EXPECT_EQ(GetMemAllocCount(), before);
  EXPECT_EQ(ShaderCodeBank.baseReady, 0);

  // A filter archive that is a table: the base and filter-code blocks are
  // freed again.
  Graphics_D3D11_Shader_ResetForTests();
  FixturePack notArchive("pack a table 2\nrange 0 2 pixel 1 0\n");
  ShaderPackSources.filterArchive = notArchive.Text();
  EXPECT_EQ(ShaderCodeBank_SetupBase(), 0);
  EXPECT_EQ(GetMemAllocCount(), before);
  EXPECT_EQ(ShaderCodeBank.base[0].code, nullptr);

  // Damaged text: refused before any block is made, and again later.
  char damaged[] = "AAAAAA";
  ShaderPackTextState state{};
  ShaderPackSources.normal3D = ShaderPackText{damaged, &state};
  EXPECT_EQ(ShaderCodeBank_SetupNormal3D(), 0);
  EXPECT_EQ(ShaderCodeBank_SetupNormal3D(), 0);
  EXPECT_EQ(ShaderCodeBank.normal3DReady, 0);
  EXPECT_EQ(GetMemAllocCount(), before);
}

// The text is decoded over itself once; a later expansion (after the packs
// were freed) starts from the decoded bytes and gives the same entries.
TEST_F(ShaderBankPackTest, TextIsDecodedOnceAndExpandedAgainAfterRelease) {
  FixturePack pack("pack m table 2476\nentry 0 vertex 7 1\nentry 2 pixel 7 2\n");
  const std::vector<char> original = pack.text;
  ShaderPackSources.model = pack.Text();
  ASSERT_EQ(ShaderCodeBank_SetupModel(), 1);
  EXPECT_EQ(pack.state.decoded, 1);
  EXPECT_NE(pack.text, original);
  const std::vector<char> decoded = pack.text;
  ShaderCodeBank_ReleaseAll();
  EXPECT_EQ(ShaderCodeBank.model[0].code, nullptr);
  ASSERT_EQ(ShaderCodeBank_SetupModel(), 1);
  EXPECT_EQ(pack.text, decoded);
  EXPECT_EQ(TokenOf(ShaderCodeBank.model[0]), (Token{0, 7, 1}));
  EXPECT_EQ(ShaderCodeBank.model[1].code, nullptr);
  EXPECT_EQ(TokenOf(ShaderCodeBank.model[2]), (Token{1, 7, 2}));
}

// Threads that ask for the same lazy pack at once expand it once between
// them: one block, and each sees the entries complete.
TEST_F(ShaderBankPackTest, LazyPackIsExpandedOnceForRacingThreads) {
  ShaderCodeBank_Lock();
  const int before = GetMemAllocCount();
  std::atomic<int> go{0};
  auto run = [&] {
    while (go.load() == 0) std::this_thread::yield();
    EXPECT_EQ(ShaderCodeBank_SetupNormal3D(), 1);
    EXPECT_NE(ShaderCodeBank.normal3D[kShaderBankNormal3DCount - 1].code, nullptr);
  };
  std::thread first(run), second(run), third(run);
  go = 1;
  first.join();
  second.join();
  third.join();
  EXPECT_EQ(GetMemAllocCount(), before + 1);
}

}  // namespace
