/*
 * Builds tileset files in memory from specs, loads them through TilesetList and compares the
 * tilesets, message boxes and exit codes with values worked out by hand. A spec goes through
 * MakeTilesetFile, whose options choose encoding, scrambling and trailing bytes, and then either
 * straight into LoadFromBytes or onto disk in a temporary game folder for Load. ScopedHeadlessHost
 * records the message boxes, so it has to exist before the load it watches. Loads share the global
 * TilesetFormatVersion, and tests that read from disk must point g_Shell.basePath at their folder
 * first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DataTestSupport.h"
#include "Runtime/Data/Tileset.h"
#include "Support/GameFolderFixture.h"
#include "Support/HeadlessHost.h"
#include "Support/TilesetWriter.h"
#include "standin/user32.h"

using namespace GameRuntime;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Flags = std::vector<std::int32_t>;
using testsupport::DataFileOptions;
using testsupport::TilesetFileSpec;
using testsupport::TilesetSpec;

class TilesetTest : public RuntimeDataTest {
 protected:
  void TearDown() override {
    Tileset_ResetForTests();
    RuntimeDataTest::TearDown();
  }

  // 40 tags 1..40 and 40 flags 1000..1039 (1000 has bit 0x100 set), image
  // names "img0", "img1", ... as many as the version stores.
  static TilesetSpec Sample(int version) {
    TilesetSpec tileset;
    tileset.name = "Field";
    // Versions 1 and 2 store 8 image names, version 3 stores 16 and version 4 stores 32.
    const int images = version >= 4 ? 32 : version == 3 ? 16 : 8;
    for (int i = 0; i < images; ++i) tileset.images.push_back("img" + std::to_string(i));
    for (int i = 0; i < 40; ++i) {
      tileset.tags.push_back(static_cast<std::uint8_t>(i + 1));
      // Version 1 keeps a flag in one byte, so its sample uses 200 to 239 in place of 1000 to
      // 1039, which would not fit.
      tileset.flags.push_back(version == 1 ? i + 200 : 1000 + i);
    }
    return tileset;
  }

  // Writes the spec to bytes and loads them without touching the disk; the result is the loader's
  // own, 1 for success and 0 for failure.
  static int Load(TilesetList& list, const TilesetFileSpec& spec, const DataFileOptions& options = {}) {
    Bytes file = testsupport::MakeTilesetFile(spec, options);
    return list.LoadFromBytes(file, "TileSetData.dat");
  }

  static void ExpectReadErrorBox(const testsupport::ScopedHeadlessHost& host) {
    const auto boxes = host.MessageBoxes();
    // The size is asserted before boxes[0] is read. A failed ASSERT leaves only this helper, so
    // the calling test still goes on.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, Utf8ToWide(LocalizeMessage(u"ファイル読み込みエラー")));
    EXPECT_EQ(boxes[0].text, Utf8ToWide(LocalizeMessage(u"タイルセットデータの読み込みに失敗しました")));
    EXPECT_EQ(boxes[0].type, standin::MB_OKCANCEL);
  }
};

// The writer against bytes worked out by hand from the layout.
TEST_F(TilesetTest, WriterPinnedByHand) {
  TilesetFileSpec file;
  file.version = 1;
  TilesetSpec tileset;
  tileset.name = "T";
  tileset.tags = {5};
  tileset.flags = {0x110};  // one byte in version 1
  file.tilesets = {tileset};
  // Format byte of version 1, tileset count 1 as a little-endian int32, then the name: its length
  // 2 counts the closing zero byte after 'T'.
  Bytes expected = {0xCF, 1, 0, 0, 0, 2, 0, 0, 0, 'T', 0};
  // Eight empty image names, each a length of 1 followed by just the zero byte.
  for (int i = 0; i < 8; ++i) expected.insert(expected.end(), {1, 0, 0, 0, 0});
  // Separator 0xFF, one tag (5), a second 0xFF, one flag, trailer. The flag 0x110 is cut to its
  // low byte 0x10 because version 1 has only eight bits for it.
  expected.insert(expected.end(), {0xFF, 1, 0, 0, 0, 5, 0xFF, 1, 0, 0, 0, 0x10, 0xCF});
  EXPECT_EQ(testsupport::WriteTilesetBody(file), expected);

  file.version = 2;
  const Bytes v2 = testsupport::WriteTilesetBody(file);
  EXPECT_EQ(v2[0], 0xD0);
  // Flag count 1, the flag as int32 0x110, the trailer.
  EXPECT_EQ(Bytes(v2.end() - 9, v2.end()), (Bytes{1, 0, 0, 0, 0x10, 0x01, 0, 0, 0xCF}));
  file.version = 4;
  // Version 4 has 24 more empty image names of 5 bytes each, and its flag takes 4 bytes instead of
  // 1: 64 + 120 + 3 = 187.
  EXPECT_EQ(testsupport::WriteTilesetBody(file).size(), expected.size() + 24 * 5 + 3);
}

// A new tileset numbers its tags 0 to 31, unlike a loaded one, whose missing tags become 0. A new
// list already holds one tileset.
TEST_F(TilesetTest, Defaults) {
  const Tileset tileset;
  ASSERT_EQ(tileset.tags.size(), 32u);
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(tileset.tags[i], i);
  EXPECT_EQ(tileset.flags, Flags(32, 0));
  EXPECT_EQ(TilesetList().tilesets.size(), 1u);
}

// Every version is brought to the version-4 layout.
TEST_F(TilesetTest, EveryVersionEndsInTheVersionFourLayout) {
  for (int version = 1; version <= 4; ++version) {
    SCOPED_TRACE(version);
    TilesetFileSpec spec;
    spec.version = version;
    spec.tilesets = {Sample(version), Sample(version)};
    TilesetList list;
    testsupport::ScopedHeadlessHost host;
    ASSERT_EQ(Load(list, spec), 1);
    EXPECT_TRUE(host.MessageBoxes().empty());
    // The loader records the file's version in this global, so it has to be checked before another
    // load overwrites it.
    EXPECT_EQ(TilesetFormatVersion, version);
    ASSERT_EQ(list.tilesets.size(), 2u);
    // The second record is checked because it only reads correctly if the first was consumed to
    // its exact length.
    const Tileset& t = list.tilesets[1];
    EXPECT_EQ(t.name, "Field");
    const int images = version >= 4 ? 32 : version == 3 ? 16 : 8;
    for (int i = 0; i < 32; ++i)
      EXPECT_EQ(t.imageFiles[static_cast<std::size_t>(i)], i < images ? "img" + std::to_string(i) : "") << i;

    // Where each stored entry ends up, and what each flag becomes.
    Bytes tags;
    Flags flags;
    // Appends the expected result for stored entries from up to, but not including, to. In version
    // 1, entry 8 holds the flag 208 = 0xD0, which contains 0x10 and becomes 0x2D0, while entry 0
    // with 200 = 0xC8 has neither bit and stays.
    auto take = [&](int from, int to) {
      for (int i = from; i < to; ++i) {
        tags.push_back(static_cast<std::uint8_t>(i + 1));
        const std::int32_t stored = version == 1 ? i + 200 : 1000 + i;
        flags.push_back(version < 3 && (stored & 0x110) != 0 ? stored | 0x200 : stored);
      }
    };
    auto zeros = [&](int count) {
      tags.insert(tags.end(), static_cast<std::size_t>(count), 0);
      flags.insert(flags.end(), static_cast<std::size_t>(count), 0);
    };
    // The first 8 entries belong to the image slots, and 24 zeros make room for the new slots.
    // Stored entry 8 therefore moves to index 32, and 40 entries become 64.
    if (version < 3) {
      take(0, 8), zeros(24), take(8, 40);
    } else if (version == 3) {
      // Here 16 slots are already stored, so 16 zeros are enough: entry 16 moves to index 32 and
      // the total is 56.
      take(0, 16), zeros(16), take(16, 40);
    } else {
      take(0, 40);
    }
    EXPECT_EQ(t.tags, tags);
    EXPECT_EQ(t.flags, flags);
  }
}

// The worked cases: flags of versions 1 and 2 gain 0x200 next to 0x010 or
// 0x100; version-1 flags are unsigned bytes.
TEST_F(TilesetTest, OldFlagsGainTheNewBit) {
  struct Case {
    int version;
    std::int32_t stored, expected;
  };
  const Case cases[] = {
      {2, 0x010, 0x210}, {2, 0x100, 0x300}, {2, 0x001, 0x001}, {2, 0x110, 0x310},
      {1, 0xF0, 0x2F0},  {1, 0x0F, 0x0F},   {3, 0x110, 0x110}, {4, 0x010, 0x010},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " " << c.stored);
    TilesetSpec tileset;
    // With 33 entries, at least one lies beyond the image slots in every version, so the last flag
    // shows that moved entries are converted as well.
    tileset.tags = Bytes(33, 1);
    tileset.flags = Flags(33, c.stored);
    TilesetFileSpec spec;
    spec.version = c.version;
    spec.tilesets = {tileset};
    TilesetList list;
    ASSERT_EQ(Load(list, spec), 1);
    const Tileset& t = list.tilesets[0];
    // 33 stored entries plus 24 inserted ones for versions 1 and 2, plus 16 for version 3, and
    // none for version 4.
    EXPECT_EQ(t.flags.size(), c.version == 4 ? 33u : c.version == 3 ? 49u : 57u);
    EXPECT_EQ(t.flags[0], c.expected);
    EXPECT_EQ(t.flags.back(), c.expected);
    // Index 16 falls into the inserted zeros, 8 to 31 in versions 1 and 2 and 16 to 31 in version
    // 3; in version 4 it is still a stored flag.
    EXPECT_EQ(t.flags[16], c.version == 4 ? c.expected : 0);
  }
}

// Lists too short for the inserting index are padded with zeros up to it,
// and in every version a record ends with an entry for each of the 32 image
// slots: short lists of the newest version are filled up with zeros too.
TEST_F(TilesetTest, ShortListsArePaddedToTheLayout) {
  for (const int version : {1, 3, 4}) {
    SCOPED_TRACE(version);
    TilesetSpec tileset;
    tileset.tags = {1, 2, 3, 4, 5};
    tileset.flags = {0x10};
    TilesetFileSpec spec;
    spec.version = version;
    spec.tilesets = {tileset};
    TilesetList list;
    ASSERT_EQ(Load(list, spec), 1);
    // In version 1 the five tags are padded to 8 and 24 zeros follow; in version 3 they are padded
    // to 16 and 16 follow. Both reach 32, the size version 4 is filled up to.
    Bytes tags(32, 0);
    for (int i = 0; i < 5; ++i) tags[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
    EXPECT_EQ(list.tilesets[0].tags, tags);
    Flags flags(32, 0);
    // Padding does not change the conversion: the single stored flag still gains 0x200 in version
    // 1 only.
    flags[0] = version < 3 ? 0x210 : 0x10;
    EXPECT_EQ(list.tilesets[0].flags, flags);
  }
  // No entries at all.
  TilesetFileSpec spec;
  spec.tilesets = {TilesetSpec()};
  TilesetList list;
  ASSERT_EQ(Load(list, spec), 1);
  EXPECT_EQ(list.tilesets[0].tags, Bytes(32, 0));
  EXPECT_EQ(list.tilesets[0].flags, Flags(32, 0));
}

// Plain and scrambled, UTF-8 and code-page names, bytes after the trailer;
// a wrong separator only shows its message.
TEST_F(TilesetTest, FilesLoadPlainOrScrambled) {
  struct Case {
    const char* name;
    bool utf8, scrambled;
    std::uint8_t seeds[3];
    Bytes afterTrailer;
    std::uint8_t separator;
  };
  const Case cases[] = {
      {"plain UTF-8", true, false, {0, 0, 0}, {}, 0xFF},
      {"plain code page, bytes after the trailer", false, false, {0, 0, 0}, {0xCF, 0xCF}, 0xFF},
      {"scrambled UTF-8", true, true, {1, 2, 3}, {}, 0xFF},
      {"scrambled code page", false, true, {0, 0, 250}, {1}, 0xFF},
      {"separator 0x00", true, false, {0, 0, 0}, {}, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TilesetFileSpec spec;
    spec.version = 3;
    spec.tilesets = {Sample(3), Sample(3)};
    // The same character in UTF-8 and in Shift_JIS; whichever is stored, the loaded name must be
    // UTF-8.
    spec.tilesets[0].name = c.utf8 ? "\xE3\x81\x82" : "\x82\xA0";
    spec.tilesets[1].separator = c.separator;
    DataFileOptions options;
    options.utf8 = c.utf8;
    options.scrambled = c.scrambled;
    for (int i = 0; i < 3; ++i) options.seeds[i] = c.seeds[i];
    options.afterTrailer = c.afterTrailer;
    testsupport::ScopedHeadlessHost host;
    TilesetList list;
    // A wrong separator is no failure: the load still returns 1 and the data after it is read.
    ASSERT_EQ(Load(list, spec, options), 1);
    EXPECT_EQ(list.tilesets[0].name, "\xE3\x81\x82");
    EXPECT_EQ(list.tilesets[1].imageFiles[15], "img15");
    const auto boxes = host.MessageBoxes();
    if (c.separator == 0xFF) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, u"");
      EXPECT_EQ(boxes[0].text, Utf8ToWide(LocalizeMessage(u"タイルセットのロードに失敗しました、ファイル破損の可能性があります")));
    }
  }
}

TEST_F(TilesetTest, FormatTrailerAndDamage) {
  TilesetList list;
  TilesetFileSpec spec;
  spec.tilesets = {Sample(4), Sample(4), Sample(4)};
  ASSERT_EQ(Load(list, spec), 1);
  // Loading a shorter file into the same list must replace its contents, leaving no third tileset
  // from the load before.
  spec.tilesets.pop_back();
  ASSERT_EQ(Load(list, spec), 1);
  EXPECT_EQ(list.tilesets.size(), 2u);  // exactly the stored count

  // Unknown format bytes: 0 without a message.
  for (std::uint8_t format : {0xCE, 0xD3, 0x90}) {
    testsupport::ScopedHeadlessHost host;
    TilesetFileSpec other = spec;
    other.formatByte = format;
    EXPECT_EQ(Load(list, other), 0);
    EXPECT_TRUE(host.MessageBoxes().empty());
  }

  struct Case {
    const char* name;
    std::function<void(TilesetFileSpec&)> change;
  };
  // Each change overrides one field while the records themselves stay as written, so a count
  // disagrees with the data behind it. The loader has to refuse it before trusting it for an
  // allocation or a size: 0x20000000 flags of 4 bytes would be 0x80000000 bytes, one more than an
  // int32 can hold.
  const Case cases[] = {
      {"trailer 0xD2", [](TilesetFileSpec& f) { f.trailer = 0xD2; }},
      {"huge count", [](TilesetFileSpec& f) { f.count = 0x7FFFFFFF; }},
      {"negative count", [](TilesetFileSpec& f) { f.count = -1; }},
      {"more tilesets than stored", [](TilesetFileSpec& f) { f.count = 3; }},
      {"huge tag count", [](TilesetFileSpec& f) { f.tilesets[1].tagCount = 0x7FFFFFFF; }},
      {"negative flag count", [](TilesetFileSpec& f) { f.tilesets[0].flagCount = -5; }},
      {"flag count past the end", [](TilesetFileSpec& f) { f.tilesets[1].flagCount = 0x20000000; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Work on a copy, so that each case carries only its own damage.
    TilesetFileSpec damaged = spec;
    c.change(damaged);
    testsupport::ScopedHeadlessHost host;
    EXPECT_EQ(Load(list, damaged), 0);
    ExpectReadErrorBox(host);
  }

  // Every cut of a file without a check byte, in the oldest and newest
  // versions.
  for (int version : {1, 4}) {
    TilesetFileSpec cutSpec;
    cutSpec.version = version;
    cutSpec.tilesets = {Sample(version), Sample(version)};
    const Bytes whole = testsupport::MakeTilesetFile(cutSpec);
    testsupport::ScopedHeadlessHost host;
    // Starts at 0, so an empty file counts as a cut too, and stops one byte short of the whole
    // file.
    for (std::size_t size = 0; size < whole.size(); ++size) {
      Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
      TilesetList cutList;
      EXPECT_EQ(cutList.LoadFromBytes(cut, "t.dat"), 0) << size;
    }
    // One host collects the boxes of all cuts; sizes 0 to whole.size() - 1 must give one box each.
    EXPECT_EQ(host.MessageBoxes().size(), whole.size());
  }
}

// Damage in a file that carries a check byte takes the way of a failed
// check; a wrong trailer with every byte there only shows the box.
TEST_F(TilesetTest, DamageInACheckedFileGoesTheBrokenWay) {
  // The fast style forks at the EXPECT_EXIT, so the child inherits the folder and base path
  // prepared here.
  GTEST_FLAG_SET(death_test_style, "fast");
  TilesetFileSpec spec;
  spec.tilesets = {Sample(4), Sample(4)};
  DataFileOptions options;
  options.scrambled = true;
  options.seeds[1] = 66;
  const Bytes whole = testsupport::MakeTilesetFile(spec, options);
  for (std::size_t size : {std::size_t{12}, whole.size() / 2, whole.size() - 1}) {
    SCOPED_TRACE(size);
    // A new folder for each size, so that a .broken file from an earlier round cannot satisfy the
    // check below.
    testsupport::GameFolderFixture folder;
    g_Shell.basePath = ShellFolder(folder.WindowsPath("Data"));
    folder.WriteFile("Data/BasicData/TileSetData.dat",
                     std::string(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    TilesetList list;
    EXPECT_EXIT(list.Load(), testing::ExitedWithCode(1), "");
    // The load ran in the child process, whose memory is lost, but its file changes stay on disk
    // and can be checked from here.
    EXPECT_TRUE(folder.Exists("Data/BasicData/TileSetData.dat.broken"));
  }
  spec.trailer = 0xD2;
  testsupport::ScopedHeadlessHost host;
  TilesetList list;
  // This file is built anew with the wrong trailer instead of being cut, so the load returns 0 in
  // this process and does not exit.
  EXPECT_EQ(Load(list, spec, options), 0);
  ExpectReadErrorBox(host);
}

TEST_F(TilesetTest, LoadsFromTheDataFolderAndChecksUpToTheTrailer) {
  GTEST_FLAG_SET(death_test_style, "fast");
  testsupport::GameFolderFixture folder;
  g_Shell.basePath = ShellFolder(folder.WindowsPath("Data"));
  auto write = [&](const Bytes& file) {
    folder.WriteFile("Data/BasicData/TileSetData.dat", std::string(file.begin(), file.end()));
  };
  testsupport::ScopedHeadlessHost host;
  TilesetList list;
  EXPECT_EQ(list.Load(), 0);  // missing: no message
  EXPECT_TRUE(host.MessageBoxes().empty());

  TilesetFileSpec spec;
  spec.version = 2;
  spec.tilesets = {Sample(2)};
  DataFileOptions options;
  options.scrambled = true;
  options.seeds[2] = 77;
  // These bytes lie behind the trailer, where the check ends, so the file must still load.
  options.afterTrailer = {9, 9, 9};
  write(testsupport::MakeTilesetFile(spec, options));
  ASSERT_EQ(list.Load(), 1);
  // 40 stored tags plus the 24 inserted for version 2.
  EXPECT_EQ(list.tilesets[0].tags.size(), 64u);

  DataFileOptions wrongSum;
  wrongSum.seeds[0] = 1;
  // Forces a check byte onto otherwise complete data, so the exit comes from the check and not
  // from a short file.
  wrongSum.checkByteOverride = 0x33;
  write(testsupport::MakeTilesetFile(spec, wrongSum));
  EXPECT_EXIT(list.Load(), testing::ExitedWithCode(1), "");
  EXPECT_TRUE(folder.Exists("Data/BasicData/TileSetData.dat.broken"));
}

}  // namespace
