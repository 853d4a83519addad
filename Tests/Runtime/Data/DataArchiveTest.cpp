/*
 * Checks how a data archive is recognised and how its key and extension are found.
 * ProbeArchiveHeader sorts a path by the magic, version and key kind in the file's header, and
 * looks for a folder where there is no file. FindDataArchiveIn reads a scrambled key/list file,
 * returns the key and changes the caller's extension if the file is valid. The tests put their
 * files into game folder fixtures, and the key/list writer is pinned by hand before the search
 * tests use it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Runtime/Data/DataArchive.h"
#include "Support/DxArchiveWriter.h"
#include "Support/GameFolderFixture.h"
#include "Support/KeyListFileWriter.h"
#include "standin/crt.h"

using namespace GameRuntime;

namespace {

// A 64-byte archive header: magic, version and the flags word at offset 44.
std::string Header(std::uint16_t magic, std::uint16_t version, std::uint32_t flags) {
  // Low byte first: magic 0x5844 becomes 44 58, the letters "DX", and flags of 300 << 16, which is
  // 0x012C0000, become 00 00 2C 01 at offsets 44 to 47.
  std::string bytes(64, '\0');
  bytes[0] = static_cast<char>(magic & 0xFF);
  bytes[1] = static_cast<char>(magic >> 8);
  bytes[2] = static_cast<char>(version & 0xFF);
  bytes[3] = static_cast<char>(version >> 8);
  for (int i = 0; i < 4; ++i) bytes[44 + i] = static_cast<char>((flags >> (8 * i)) & 0xFF);
  return bytes;
}

TEST(ProbeArchiveHeader, ClassifiesHeaders) {
  struct Case {
    const char* name;
    std::string content;
    int expected;
  };
  // The key kind is the upper half of the flags, so the low bits 1 and 3 change nothing. The magic
  // is judged before the version: two bytes "DX" count as an archive of another version, an empty
  // file as no archive.
  const Case cases[] = {
      {"kind 0", Header(0x5844, 8, 0x00000001), kProbeKeyKind0},
      {"kind 300 with low flag bits", Header(0x5844, 8, (300u << 16) | 3u), kProbeKeyKind300},
      {"kind 314", Header(0x5844, 8, 314u << 16), kProbeKeyKind314},
      {"unknown kind", Header(0x5844, 8, 301u << 16), kProbeUnknownKeyKind},
      {"other version", Header(0x5844, 7, 0), kProbeOldVersion},
      {"not DX", Header(0x4B50, 8, 0), kProbeNotArchive},
      {"short file", std::string("DX"), kProbeOldVersion},
      {"empty file", std::string(), kProbeNotArchive},
  };
  for (const Case& c : cases) {
    testsupport::GameFolderFixture game;
    const auto path = game.WriteFile("Data.velk", c.content);
    EXPECT_EQ(ProbeArchiveHeader(path.string().c_str()), c.expected) << c.name;
  }
}

TEST(ProbeArchiveHeader, AWholeArchiveOfTheWriterIsKeyKindZero) {
  testsupport::ArchiveBuilder builder;
  builder.keyString = "secret";
  builder.AddFile("BasicData/Game.dat", "data");
  const testsupport::Bytes archive = builder.Build().bytes;
  testsupport::GameFolderFixture game;
  const auto path = game.WriteFile("Data.velk", std::string(archive.begin(), archive.end()));
  EXPECT_EQ(ProbeArchiveHeader(path.string().c_str()), kProbeKeyKind0);
}

TEST(ProbeArchiveHeader, WithoutArchiveLooksForTheFolder) {
  testsupport::GameFolderFixture game;  // has Data/ but no Data.velk
  // The path without its extension names the folder: Data.velk leads to Data/, which exists, and
  // Other.velk to Other/, which does not.
  EXPECT_EQ(ProbeArchiveHeader(game.Path("Data.velk").string().c_str()), kProbeDataFolder);
  EXPECT_EQ(ProbeArchiveHeader(game.Path("Other.velk").string().c_str()), kProbeNothing);
  // The folder is found whatever the letter case of the name.
  EXPECT_EQ(ProbeArchiveHeader(game.Path("DATA.velk").string().c_str()), kProbeDataFolder);
}

// ---- Key/list files --------------------------------------------------------------------

using testsupport::BuildKeyListFile;
using testsupport::KeyListFile;

std::string AsText(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The writer against bytes worked out by hand: seed 1 gives the generator
// values 41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464,
// 5705, ..., so offsets 20 to 30 are XOR-ed with 0, 4, 1, 6, 4, 3, 2, 7, 6, 5
// and 1; bytes before 20 and the marker stay as written.
TEST(KeyListFileWriter, PinnedByHand) {
  KeyListFile file;
  file.extensionIndex = 3;
  file.seed = 1;
  file.key = "A";
  const auto bytes = BuildKeyListFile(file);
  ASSERT_EQ(bytes.size(), 23736u);
  EXPECT_EQ(bytes[2], 3);
  EXPECT_EQ(bytes[4], 1);
  EXPECT_EQ(bytes[19], 1);
  // The XOR value is the generator value divided by 4096 and rounded down: 18467 gives 4, 5705
  // gives 1. The plain bytes at 20 to 29 are zero here, so the XOR values show as they are, and
  // offset 30 holds the first key byte.
  const std::vector<std::uint8_t> scrambled(bytes.begin() + 20, bytes.begin() + 31);
  EXPECT_EQ(scrambled, (std::vector<std::uint8_t>{0, 4, 1, 6, 4, 3, 2, 7, 6, 5, 0x41 ^ 1}));
  EXPECT_EQ(bytes[23735], 149);
  // With N = 7 the key bytes stand 22705 / 7 = 3243 bytes apart: two files
  // that differ only in their key differ at offsets 30, 3273, ..., 19488.
  file.key = "ABCDEFG";
  const auto first = BuildKeyListFile(file);
  file.key = "abcdefg";
  const auto second = BuildKeyListFile(file);
  EXPECT_EQ(first[19], 7);
  // Both files have the same seed and so the same XOR values, which leaves the key as the one
  // source of differences.
  std::vector<std::size_t> differing;
  for (std::size_t i = 0; i < first.size(); ++i)
    if (first[i] != second[i]) differing.push_back(i);
  EXPECT_EQ(differing, (std::vector<std::size_t>{30, 3273, 6516, 9759, 13002, 16245, 19488}));
}

class FindDataArchiveTest : public ::testing::Test {
 protected:
  void Put(std::string_view relative, const KeyListFile& file) {
    game_.WriteFile(relative, AsText(BuildKeyListFile(file)));
  }
  std::string Find(int mode) { return FindDataArchiveIn(mode, &extension_, game_.WindowsPath() + u"\\", "Data/"); }

  testsupport::GameFolderFixture game_;
  // Goes in as the current extension and comes out changed if a valid file names another.
  std::string extension_ = ".velk";
};

TEST_F(FindDataArchiveTest, ReadsTheKeyAndTheExtensionOfAValidFile) {
  struct Case {
    const char* name;
    KeyListFile file;
    std::string key;
    std::string extension;
  };
  KeyListFile seven;
  seven.key = "KeyText";
  seven.seed = 77;
  seven.extensionIndex = 7;
  seven.filler = 0x5A;
  KeyListFile longest;
  // 127 bytes is the longest key accepted; the next test has 128 refused.
  longest.key = std::string(127, 'k');
  longest.extensionIndex = 4;
  // An empty key is valid too: the result looks like that of a failed search, but the extension
  // changes to ".data".
  KeyListFile emptyKey;
  emptyKey.extensionIndex = 1;
  KeyListFile longer = seven;
  longer.size = 40000;
  const Case cases[] = {
      {"seven bytes every 3243", seven, "KeyText", ".resource"},
      {"127 bytes", longest, std::string(127, 'k'), ".assets"},
      {"no key bytes", emptyKey, "", ".data"},
      {"bytes after the layout are ignored", longer, "KeyText", ".resource"},
  };
  for (const Case& c : cases) {
    Put("Game.velk", c.file);
    extension_ = ".velk";
    EXPECT_EQ(Find(kKeyFileBesideExe), c.key) << c.name;
    EXPECT_EQ(extension_, c.extension) << c.name;
  }
}

TEST_F(FindDataArchiveTest, AnInvalidFileGivesNoKeyAndKeepsTheExtension) {
  struct Case {
    const char* name;
    KeyListFile file;
  };
  KeyListFile valid;
  valid.key = "key";
  // Index 0 would give ".velk", the value extension_ already has, and hide an unwanted change.
  valid.extensionIndex = 2;
  KeyListFile marker = valid;
  marker.marker = 148;
  KeyListFile shortFile = valid;
  // The marker stands at offset 23735, so a file of 23735 bytes ends just before it.
  shortFile.size = 23735;
  KeyListFile longKey = valid;
  longKey.keyLength = 128;
  KeyListFile badIndex = valid;
  badIndex.extensionIndex = 8;
  const Case cases[] = {
      {"marker 148", marker}, {"one byte short", shortFile}, {"N = 128", longKey}, {"extension index 8", badIndex}};
  for (const Case& c : cases) {
    Put("Game.velk", c.file);
    EXPECT_EQ(Find(kKeyFileBesideExe), "") << c.name;
    EXPECT_EQ(extension_, ".velk") << c.name;
  }
}

TEST_F(FindDataArchiveTest, NamesAreTriedBeforeExtensionsAndEachModeLooksInItsOwnPlace) {
  KeyListFile game;
  game.key = "from-game";
  game.extensionIndex = 1;
  KeyListFile list;
  list.key = "from-list";
  list.extensionIndex = 0;
  Put("List.velk", list);
  EXPECT_EQ(Find(kKeyFileBesideExe), "from-list");
  EXPECT_EQ(extension_, ".velk");
  // Game.data wins over List.velk although ".velk" has the lower extension index: the name decides
  // first.
  Put("Game.data", game);
  EXPECT_EQ(Find(kKeyFileBesideExe), "from-game");
  EXPECT_EQ(extension_, ".data");
  // Inside the data folder only what lies there counts.
  EXPECT_EQ(Find(kKeyFileInDataFolder), "");
  KeyListFile inside;
  inside.key = "inside";
  inside.extensionIndex = 6;
  // Found in spite of its capitals. The extension comes from index 6 inside the file, ".res", and
  // not from the file's own name.
  Put("Data/BASICDATA2.RESOURCE", inside);
  EXPECT_EQ(Find(kKeyFileInDataFolder), "inside");
  EXPECT_EQ(extension_, ".res");
  // Any other mode looks nowhere.
  extension_ = ".velk";
  EXPECT_EQ(Find(1), "");
  EXPECT_EQ(Find(-2), "");
  EXPECT_EQ(extension_, ".velk");
}

TEST_F(FindDataArchiveTest, DrawsOneValueOfTheSharedGeneratorFirst) {
  standin::MsvcSrand(1);
  // Mode 5 looks nowhere and still uses up a value: with seed 1 the generator gives 41, then
  // 18467, so 41 was drawn inside the call.
  EXPECT_EQ(Find(5), "");
  EXPECT_EQ(standin::MsvcRand(), 18467);
  // Without a file beside the test program the real search finds nothing.
  extension_ = ".velk";
  EXPECT_EQ(FindDataArchive(kKeyFileBesideExe, &extension_), "");
  EXPECT_EQ(extension_, ".velk");
}

}  // namespace
