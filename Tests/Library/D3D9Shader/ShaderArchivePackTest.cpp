// The Direct3D 9 shader packs without a device: the embedded packs are
// the tool's output for their list, every name and position the back end
// asks for holds its token, empty and damaged entries, and the pack tool's
// Direct3D 9 forms.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "D3D9ShaderFixture.h"

namespace {

using namespace GameLib;
using namespace d3d9shadertest;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Token FileToken(int archive, const std::string& name) {
  const void* code = nullptr;
  std::uint32_t size = 0;
  if (ShaderArchive_FindFile(archive, name.c_str(), &code, &size) < 0) return Token{};
  return TokenOf(code, size);
}

using ShaderArchivePackTest = ShaderTest;

TEST_F(ShaderArchivePackTest, EmbeddedPacksAreTheToolsOutputForTheList) {
  const std::string list = ReadFile(PLAYER_D3D9_SHADER_PACKS ".list");
  ASSERT_FALSE(list.empty());
  std::vector<shaderpack::Pack> packs;
  std::string error;
  ASSERT_TRUE(shaderpack::ParseList(list, &packs, &error)) << error;
  EXPECT_EQ(shaderpack::SourceFile(packs, true), ReadFile(PLAYER_D3D9_SHADER_PACKS ".inc"));
}

// Every base shader name the device start asks for is in archive 1 with the
// token of its group and its number there.
TEST_F(ShaderArchivePackTest, EveryBaseShaderNameIsInArchive1) {
  ASSERT_EQ(ShaderArchive_Setup(), 1);
  EXPECT_EQ(ShaderArchive_Setup(), 1);  // once
  EXPECT_EQ(FileToken(1, "Base2DVertexShader.vso"), (Token{0, 1101, 0}));
  // A few names written out by hand, then every name of each pattern.
  EXPECT_EQ(FileToken(1, "ps_nonetex_type6_ach1.pso"), (Token{1, 1102, 13}));
  EXPECT_EQ(FileToken(1, "ps_blend2_type5_igcolor1_igtalpha0_ach1.pso"), (Token{1, 1103, 157}));
  EXPECT_EQ(FileToken(1, "ps_blend3_type6_igcolor1_igtalpha1_ach1.pso"), (Token{1, 1103, 223}));
  EXPECT_EQ(FileToken(1, "ps_mask_blend.pso"), (Token{1, 1104, 0}));
  EXPECT_EQ(FileToken(1, "ps_mask_blend_use_grhandle_chg.pso"), (Token{1, 1105, 2}));
  EXPECT_EQ(FileToken(1, "ps_mask_blend_use_grhandle_chb_reverse.pso"), (Token{1, 1106, 3}));
  for (int k = 0; k < 7; ++k) {
    for (int a = 0; a < 2; ++a) {
      const std::string name = "ps_nonetex_type" + std::to_string(k) + "_ach" + std::to_string(a) + ".pso";
      EXPECT_EQ(FileToken(1, name), (Token{1, 1102, static_cast<standin::UINT>(k * 2 + a)})) << name;
    }
  }
  for (int n = 0; n < 224; ++n) {
    const std::string name = "ps_blend" + std::to_string(n / 56) + "_type" + std::to_string(n / 8 % 7) + "_igcolor" +
                             std::to_string(n / 4 % 2) + "_igtalpha" + std::to_string(n / 2 % 2) + "_ach" +
                             std::to_string(n % 2) + ".pso";
    EXPECT_EQ(FileToken(1, name), (Token{1, 1103, static_cast<standin::UINT>(n)})) << name;
  }
  const char channels[] = "argb";
  for (int i = 0; i < 4; ++i) {
    const std::string name = std::string("ps_mask_blend_use_grhandle_ch") + channels[i];
    EXPECT_EQ(FileToken(1, name + ".pso"), (Token{1, 1105, static_cast<standin::UINT>(i)})) << name;
    EXPECT_EQ(FileToken(1, name + "_reverse.pso"), (Token{1, 1106, static_cast<standin::UINT>(i)})) << name;
  }
  EXPECT_EQ(FileToken(1, "ps_nonetex_type7_ach0.pso"), Token{});  // no such kind
  EXPECT_EQ(FileToken(2, "ps_mask_blend.pso"), Token{});          // the other archive
  EXPECT_EQ(FileToken(3, "ps_mask_blend.pso"), Token{});
}

// The bank's 512 positions and every entry of every model table.
TEST_F(ShaderArchivePackTest, FilterBankAndModelTablesHoldEveryEntry) {
  ASSERT_EQ(ShaderArchive_Setup(), 1);
  for (int i = 0; i < kD3D9FilterBankCount; ++i) {
    const ShaderCodeEntry& e = ShaderArchive.filterBank[i];
    ASSERT_EQ(TokenOf(e.code, e.size), (Token{1, 1201, static_cast<standin::UINT>(i)})) << i;
  }
  const standin::UINT vertexTables[] = {kModelTableVS, kModelTableShadowVS, kModelTableSpecialVS,
                                        kModelTablePixelLitVS};
  for (int t = 0; t < kModelTableCount; ++t) {
    const bool vertex = std::find(std::begin(vertexTables), std::end(vertexTables), t) != std::end(vertexTables);
    ASSERT_NE(ShaderArchive.modelTables[t], nullptr) << t;
    for (int i = 0; i < kD3D9ModelTableSizes[t]; ++i) {
      const ShaderCodeEntry& e = ShaderArchive.modelTables[t][i];
      ASSERT_EQ(TokenOf(e.code, e.size),
                (Token{vertex ? 0u : 1u, static_cast<standin::UINT>(1301 + t), static_cast<standin::UINT>(i)}))
          << kD3D9ModelTableFiles[t] << " " << i;
    }
  }
  ShaderArchive_Release();
  EXPECT_EQ(ShaderArchive.ready, 0);
  EXPECT_EQ(ShaderArchive.filterBank[0].code, nullptr);
  EXPECT_EQ(FileToken(1, "ps_mask_blend.pso"), Token{});
}

// A bank entry of size 0 has no code; a model table missing from archive 2
// leaves that table empty without failing the set-up.
TEST_F(ShaderArchivePackTest, EmptyEntriesAndMissingTablesHaveNoCode) {
  FixturePack bank("pack b table 512 d3d9\nrange 0 5 pixel 7 0\nrange 6 506 pixel 7 6\n");
  FixturePack model("pack m archive d3d9 nokey\ntable ModelShadowPS.tbl 1\nentry 0 pixel 9 0\n");
  D3D9ShaderPackSources.filterBank = bank.Text();
  D3D9ShaderPackSources.archive2 = model.Text();
  ASSERT_EQ(ShaderArchive_Setup(), 1);
  EXPECT_EQ(ShaderArchive.filterBank[5].code, nullptr);
  EXPECT_EQ(ShaderArchive.filterBank[5].size, 0u);
  EXPECT_EQ(TokenOf(ShaderArchive.filterBank[4].code, ShaderArchive.filterBank[4].size), (Token{1, 7, 4}));
  EXPECT_EQ(TokenOf(ShaderArchive.filterBank[6].code, ShaderArchive.filterBank[6].size), (Token{1, 7, 6}));
  const ShaderCodeEntry& shadow = ShaderArchive.modelTables[kModelTableShadowPS][0];
  EXPECT_EQ(TokenOf(shadow.code, shadow.size), (Token{1, 9, 0}));
  EXPECT_EQ(ShaderArchive.modelTables[kModelTableVS][0].code, nullptr);
}

// Any pack that cannot be expanded fails the set-up with nothing kept.
TEST_F(ShaderArchivePackTest, DamagedOrMissingPacksFailWithNothingKept) {
  FixturePack shortBank("pack b table 600 d3d9\nrange 0 600 pixel 7 0\n");  // fine, but 512 are read
  FixturePack notArchive("pack b table 4 d3d9\nrange 0 4 pixel 7 0\n");
  struct Case {
    const char* what;
    int pack;  // 0 archive 1, 1 bank, 2 archive 2
    ShaderPackText text;
  };
  char garbage[] = "!!!!not base64!!!!";
  ShaderPackTextState garbageState{};
  const Case cases[] = {
      {"archive 1 missing", 0, ShaderPackText{nullptr, nullptr}},
      {"archive 1 not an archive", 0, notArchive.Text()},
      {"bank not text", 1, ShaderPackText{garbage, &garbageState}},
      {"archive 2 not an archive", 2, notArchive.Text()},
  };
  for (const Case& c : cases) {
    Graphics_D3D9_Shader_ResetForTests();
    notArchive.state = ShaderPackTextState{};
    (c.pack == 0   ? D3D9ShaderPackSources.archive1
     : c.pack == 1 ? D3D9ShaderPackSources.filterBank
                   : D3D9ShaderPackSources.archive2) = c.text;
    EXPECT_EQ(ShaderArchive_Setup(), 0) << c.what;
    EXPECT_EQ(ShaderArchive.ready, 0) << c.what;
    EXPECT_EQ(ShaderArchive.archive1Block, nullptr) << c.what;
    EXPECT_EQ(ShaderArchive.bankBlock, nullptr) << c.what;
    EXPECT_EQ(ShaderArchive.archive2Block, nullptr) << c.what;
    EXPECT_EQ(ShaderArchive.filterBank[0].code, nullptr) << c.what;
  }
  // A bank with more entries than the back end reads is accepted.
  Graphics_D3D9_Shader_ResetForTests();
  D3D9ShaderPackSources.filterBank = shortBank.Text();
  EXPECT_EQ(ShaderArchive_Setup(), 1);
}

// The pack tool's Direct3D 9 forms, pinned by hand-written bytes.
TEST_F(ShaderArchivePackTest, PackToolWritesEndWordsAndTableFiles) {
  const std::vector<std::uint8_t> token = shaderpack::TokenBytes(shaderpack::Token{1, 0x0102, 3}, true);
  const std::vector<std::uint8_t> expected = {0x00, 0x02, 0xFF, 0xFF, 0xFE, 0xFF, 0x03, 0x00, 'R', 'D', 'S', 'H',
                                              0x02, 0x01, 0,    0,    3,    0,    0,    0,    0xFF, 0xFF, 0, 0};
  EXPECT_EQ(token, expected);

  std::vector<shaderpack::Pack> packs;
  std::string error;
  ASSERT_TRUE(shaderpack::ParseList("pack t table 3 d3d9\nentry 2 vertex 5 9\n", &packs, &error)) << error;
  const std::vector<std::uint8_t> table = shaderpack::Container(packs[0]);
  ASSERT_EQ(table.size(), 6u + 24u);
  EXPECT_EQ(std::vector<std::uint8_t>(table.begin(), table.begin() + 6),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 24, 0}));
  EXPECT_EQ(table[6 + 2], 0xFE);  // a vertex shader's version word, 0xFFFE0200
  EXPECT_EQ(table[6 + 3], 0xFF);
  EXPECT_EQ(table[6 + 12], 5);    // group
  EXPECT_EQ(table[6 + 16], 9);    // index
  EXPECT_EQ(table[6 + 20], 0xFF);

  packs.clear();
  ASSERT_TRUE(shaderpack::ParseList(
      "pack a archive d3d9 nokey\nfile x.pso pixel 1 2\ntable t.tbl 2\nentry 1 pixel 3 4\n", &packs, &error))
      << error;
  EXPECT_FALSE(packs[0].keyed);
  ASSERT_EQ(packs[0].tables.size(), 1u);
  EXPECT_EQ(packs[0].tables[0].name, "t.tbl");
  EXPECT_TRUE(packs[0].tables[0].present[1]);
  EXPECT_FALSE(packs[0].tables[0].present[0]);

  const char* const bad[] = {
      "pack a table 2 shiny\n",                             // unknown option
      "pack a table 2 nokey\n",                             // an archive option on a table
      "pack a table 2\ntable t.tbl 2\n",                    // a table file in a table pack
      "pack a archive\nentry 0 pixel 1 0\n",                // an entry before any table
      "pack a archive\ntable t.tbl 2\nfile x pixel 1 0\n",  // a plain file after the tables
      "pack a archive\ntable t.tbl 2\ntable t.tbl 1\n",     // named twice
      "pack a archive\ntable t.tbl 0\n",                    // empty table
  };
  for (const char* list : bad) {
    packs.clear();
    EXPECT_FALSE(shaderpack::ParseList(list, &packs, &error)) << list;
  }
}

}  // namespace
