/*
 * Checks how game data files are scrambled, recognised, read and set aside when damaged. The
 * support writer (`ScrambleBytes`, `MakeDataFile`) is pinned to hand-computed bytes first and then
 * serves as the reference for the runtime's `ScrambleDataBody` and header parsing. Cursor, code
 * page, rename and whole-file tests follow the path of a file's bytes after that. Several tests
 * change process-wide state such as the code page index, the message language and the random
 * generator, so they depend on the resets that the base fixture runs around each test.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DataTestSupport.h"
#include "Support/DataFileWriter.h"
#include "Support/GameFolderFixture.h"
#include "standin/crt.h"

using namespace GameRuntime;

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::DataFileLayout;
using testsupport::DataFileOptions;
using testsupport::MakeDataFile;

class DataFileTest : public RuntimeDataTest {};

// The writer's scrambling against values worked out by hand from the C
// runtime generator (seed 1 gives 41, 18467, 6334, 26500, 19169; seed 0
// gives 38, 7719, 21238, 2437, 8855, ...; each is shifted right by 12).
TEST_F(DataFileTest, WriterScramblePinnedByHand) {
  Bytes zeros(10, 0);
  const std::uint8_t seeds[3] = {1, 0, 0};
  testsupport::ScrambleBytes(zeros, 0, zeros.size(), seeds);
  // The passes touch every byte, every 2nd and every 5th, and their XORs add up. Index 4 takes
  // 19169 >> 12 = 4 from the first pass and 21238 >> 12 = 5 from the second, giving 1. Index 5 is
  // skipped by the second pass.
  EXPECT_EQ(zeros, (Bytes{0, 4, 0, 6, 1, 2, 2, 7, 4, 5}));

  DataFileOptions options;
  options.layout = DataFileLayout::Other;
  const Bytes file = MakeDataFile({1, 2, 0xFF}, options);
  // The third byte is the body's sum kept to eight bits: 1 + 2 + 0xFF = 0x102, stored as 0x02. The
  // 'U' marks UTF-8 and the 'M' marks a plain body.
  EXPECT_EQ(file, (Bytes{0, 'V', 0x02, 0, 'E', 'L', 'U', 'K', 'M', 0, 1, 2, 0xFF}));

  // Bytes after the trailer are kept out of the sum; "scrambled" with three
  // zero seeds drops the marker and runs no pass, as readers do. Seeds
  // (1, 0, 0) reach the bytes after the body too: the first pass XORs 0, 4,
  // 1, 6, the second 0 and 1 on every other byte, the third 0.
  options.afterTrailer = {9, 9};
  options.scrambled = true;
  options.utf8 = false;
  EXPECT_EQ(MakeDataFile({1, 2}, options), (Bytes{0, 'V', 3, 0, 'E', 'L', 0, 'K', 0, 0, 1, 2, 9, 9}));
  options.seeds[0] = 1;
  // The check byte stays 3 because it is the sum of the unscrambled body, so changing a seed
  // alters only the seed byte and the scrambled bytes.
  EXPECT_EQ(MakeDataFile({1, 2}, options), (Bytes{1, 'V', 3, 0, 'E', 'L', 0, 'K', 0, 0, 1, 2 ^ 4, 9, 9 ^ 6}));
}

// Covers both directions of `ScrambleDataBody`. XOR undoes itself, so running the same passes with
// the same seeds a second time restores the body.
TEST_F(DataFileTest, ScramblerMatchesTheWriterAndRoundTrips) {
  const std::array<std::uint8_t, 3> seedSets[] = {{1, 2, 3}, {255, 0, 9}, {0, 7, 0}, {200, 200, 1}};
  // 257 is a multiple of neither 2 nor 5, so the second and third passes both end on an incomplete
  // step.
  Bytes plain(257);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 37 + 5);
  for (const auto& seeds : seedSets) {
    SCOPED_TRACE(testing::Message() << int(seeds[0]) << "," << int(seeds[1]) << "," << int(seeds[2]));
    Bytes expected = plain;
    testsupport::ScrambleBytes(expected, 0, expected.size(), seeds.data());

    Bytes body = plain;
    std::uint8_t check = 0xEE;
    // The argument after the seeds selects the use of the check byte: -1 stores the sum of the
    // bytes as they were before scrambling, 1 compares the sum after descrambling, and 0 uses no
    // check byte, so null may be passed.
    ASSERT_TRUE(ScrambleDataBody(body.data(), 0, static_cast<std::int32_t>(body.size()), 3, seeds.data(), -1, &check));
    EXPECT_EQ(body, expected);
    EXPECT_EQ(check, testsupport::SumBytes(plain, 0, plain.size()));

    EXPECT_TRUE(ScrambleDataBody(body.data(), 0, static_cast<std::int32_t>(body.size()), 3, seeds.data(), 1, &check));
    EXPECT_EQ(body, plain);
    // The call above descrambled the body in place, so the scrambled bytes have to be put back
    // before the failing check is tried.
    body = expected;
    std::uint8_t wrong = static_cast<std::uint8_t>(check + 1);
    EXPECT_FALSE(ScrambleDataBody(body.data(), 0, static_cast<std::int32_t>(body.size()), 3, seeds.data(), 1, &wrong));
  }
}

// Separates two ways of changing nothing. When every used seed is zero the call returns early
// without looking at the check byte, while an empty range or a pass count of zero still goes
// through the check.
TEST_F(DataFileTest, SeedZeroRulesAndRanges) {
  struct Case {
    const char* name;
    std::int32_t seedCount;
    std::array<std::uint8_t, 3> seeds;
    std::int32_t start, end;
    // Whether a body of zeros comes out different, which shows if any pass ran.
    bool changes;
  };
  const Case cases[] = {
      {"all three seeds zero: nothing at all", 3, {0, 0, 0}, 0, 12, false},
      {"only the used seed is zero", 1, {0, 9, 9}, 0, 12, false},
      {"two used seeds zero", 2, {0, 0, 9}, 0, 12, false},
      {"a zero seed among non-zero ones runs", 3, {0, 7, 0}, 0, 12, true},
      {"start not below end", 3, {1, 2, 3}, 8, 8, false},
      {"start past end", 3, {1, 2, 3}, 10, 4, false},
      {"no passes", 0, {1, 2, 3}, 0, 12, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes body(12, 0);
    std::uint8_t check = 0xAB;
    // A wrong check byte: skipped entirely when every used seed is zero.
    const bool skipped = c.seedCount >= 1 && !c.changes && c.start < c.end;
    // The body of zeros sums to 0, which never equals 0xAB, so true can come only from the early
    // return. In the case that does run, the changed bytes sum to 35 and fail as well.
    EXPECT_EQ(ScrambleDataBody(body.data(), c.start, c.end, c.seedCount, c.seeds.data(), 1, &check),
              skipped);
    EXPECT_EQ(body != Bytes(12, 0), c.changes);
    body.assign(12, 0);
    ScrambleDataBody(body.data(), c.start, c.end, c.seedCount, c.seeds.data(), -1, &check);
    EXPECT_EQ(check, skipped ? 0xAB : 0);  // the sum of zeros, or left alone
  }
  Bytes body(12, 0);
  const std::uint8_t seeds[3] = {0, 7, 0};
  ScrambleDataBody(body.data(), 0, 12, 3, seeds, 0, nullptr);
  // A zero seed still drives its pass when another seed is non-zero. Index 1 is reached by the
  // first pass alone, whose seed is 0, and gets 7719 >> 12 = 1.
  EXPECT_EQ(body, (Bytes{0, 1, 1, 0, 1, 3, 3, 7, 1, 7, 5, 6}));
}

// The second and third passes step from the start of the body, not from the
// start of the file.
TEST_F(DataFileTest, PassesStepFromTheBodyStart) {
  // Seeds of zero for the first two passes are still run because the third is 5. With the body at
  // 3, the third pass must hit 3, 8, 13 and 18; counting from the file start would give 5, 10, 15
  // and 20.
  const std::uint8_t seeds[3] = {0, 0, 5};
  Bytes whole(23, 0);
  ScrambleDataBody(whole.data(), 3, 23, 3, seeds, 0, nullptr);
  Bytes body(20, 0);
  testsupport::ScrambleBytes(body, 0, body.size(), seeds);
  EXPECT_EQ(Bytes(whole.begin() + 3, whole.end()), body);
  EXPECT_EQ(Bytes(whole.begin(), whole.begin() + 3), Bytes(3, 0));
}

// Builds a file for each combination of kind and options and expects the parser to recover the
// same facts. The file kind matters as well as the bytes, since the same marker can mean plain for
// one kind and not for another.
TEST_F(DataFileTest, HeadersTellPlainScrambledUtf8AndCheck) {
  struct Case {
    const char* name;
    DataFileKind kind;
    DataFileOptions options;
    bool plain, utf8, needsCheck;
    std::array<std::uint8_t, 3> seeds;
  };
  auto options = [](DataFileLayout layout, bool utf8, bool scrambled, std::array<std::uint8_t, 3> seeds) {
    DataFileOptions o;
    o.layout = layout;
    o.utf8 = utf8;
    o.scrambled = scrambled;
    for (int i = 0; i < 3; ++i) o.seeds[i] = seeds[i];
    return o;
  };
  // In a plain Game.dat the 'M' marker is read back as the second seed, hence {0, 'M', 0} from
  // options whose seeds are all zero. Neither Game.dat case asks for a check, whereas a plain file
  // of the `Other` kind with seeds {0, 0, 3} does.
  const Case cases[] = {
      {"plain Game.dat", DataFileKind::GameDat, options(DataFileLayout::GameDat, true, false, {0, 0, 0}), true, true, false, {0, 'M', 0}},
      {"scrambled Game.dat", DataFileKind::GameDat, options(DataFileLayout::GameDat, false, true, {4, 5, 6}), false, false, false, {4, 5, 6}},
      {"plain common events", DataFileKind::CommonEvent, options(DataFileLayout::CommonEvent, true, false, {0, 0, 0}), true, true, false, {0, 0, 0}},
      {"plain with seeds is still checked", DataFileKind::Other, options(DataFileLayout::Other, false, false, {0, 0, 3}), true, false, true, {0, 0, 3}},
      {"scrambled database", DataFileKind::Other, options(DataFileLayout::Other, true, true, {9, 8, 7}), false, true, true, {9, 8, 7}},
      {"an 'M' marker is not plain for common events", DataFileKind::CommonEvent, options(DataFileLayout::Other, true, false, {0, 0, 0}), false, true, false, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = MakeDataFile({1, 2, 3}, c.options);
    DataFileHeaderInfo info;
    ASSERT_TRUE(ParseDataFileHeader(file.data(), file.size(), c.kind, &info));
    EXPECT_EQ(info.plain, c.plain);
    EXPECT_EQ(info.utf8, c.utf8);
    EXPECT_EQ(info.needsCheck, c.needsCheck);
    EXPECT_EQ(info.bodyStart, 10u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(info.seeds[i], c.seeds[i]) << i;
  }
  DataFileHeaderInfo info;
  // One byte less than the ten-byte header, so it must be refused whatever it contains.
  const Bytes shortFile(9, 0);
  EXPECT_FALSE(ParseDataFileHeader(shortFile.data(), shortFile.size(), DataFileKind::Other, &info));

  Bytes map(20, 0);
  // Map files have a longer header of 20 bytes: the check byte is at 2, the "VELKM" text at 10 to
  // 14 and the UTF-8 mark at 16. Changing the 'M' at 14 is enough to make the file count as not
  // plain.
  map[0] = 1, map[2] = 0x55, map[3] = 2, map[9] = 3, map[16] = 'U';
  std::copy_n("VELKM", 5, map.begin() + 10);
  ASSERT_TRUE(ParseMapFileHeader(map.data(), map.size(), &info));
  EXPECT_TRUE(info.plain && info.utf8 && info.needsCheck);
  EXPECT_EQ(info.checkByte, 0x55);
  EXPECT_EQ(info.bodyStart, 20u);
  map[14] = 'C';
  ASSERT_TRUE(ParseMapFileHeader(map.data(), map.size(), &info));
  EXPECT_FALSE(info.plain);
  EXPECT_FALSE(ParseMapFileHeader(map.data(), 19, &info));
}

TEST_F(DataFileTest, CursorReadsLittleEndianAndStopsAtTheEnd) {
  testsupport::ByteWriter w;
  // 1 + 2 + 4 + 4 = 11 bytes. The negative values test sign extension, and 0x01020304 has four
  // different bytes so that a wrong byte order shows.
  w.U8(0x80).I16(-2).I32(-300000).I32(0x01020304);
  DataFileCursor cursor(w.Data().data(), w.Size());
  EXPECT_EQ(static_cast<std::int8_t>(cursor.ReadByte()), -128);
  EXPECT_EQ(cursor.ReadInt16(), -2);
  EXPECT_EQ(cursor.ReadInt32(), -300000);
  EXPECT_EQ(cursor.ReadInt32(), 0x01020304);
  EXPECT_FALSE(cursor.Damaged());
  // A read past the end returns 0, marks the cursor damaged and leaves the position at 11.
  EXPECT_EQ(cursor.ReadByte(), 0);
  EXPECT_TRUE(cursor.Damaged());
  EXPECT_EQ(cursor.Position(), 11);

  // Each kind of read that would pass the end reads nothing.
  struct Case {
    const char* name;
    Bytes data;
    std::function<void(DataFileCursor&)> read;
  };
  // The huge count guards the multiplication: 0x7FFFFFFF * 4 wraps to -4 in 32 bits, which would
  // seem to fit, so the comparison must not rely on a 32-bit product. The huge string length does
  // the same for adding a length to the position.
  const Case cases[] = {
      {"int16 of one byte", {1}, [](DataFileCursor& c) { EXPECT_EQ(c.ReadInt16(), 0); }},
      {"int32 of three bytes", {1, 2, 3}, [](DataFileCursor& c) { EXPECT_EQ(c.ReadInt32(), 0); }},
      {"bytes past the end", {1, 2}, [](DataFileCursor& c) { char b[3]; EXPECT_FALSE(c.ReadBytes(b, 3)); }},
      {"skip past the end", {1, 2}, [](DataFileCursor& c) { EXPECT_FALSE(c.SkipBytes(3)); }},
      {"string length past the end", {5, 0, 0, 0, 'a', 0}, [](DataFileCursor& c) { EXPECT_EQ(c.ReadString(), ""); }},
      {"negative string length", {0xFF, 0xFF, 0xFF, 0xFF, 0}, [](DataFileCursor& c) { EXPECT_EQ(c.ReadString(), ""); }},
      {"huge string length", {0xFF, 0xFF, 0xFF, 0x7F}, [](DataFileCursor& c) { EXPECT_EQ(c.ReadString(), ""); }},
      {"seek past the end", {1, 2}, [](DataFileCursor& c) { EXPECT_FALSE(c.SeekTo(3)); }},
      {"seek before the start", {1, 2}, [](DataFileCursor& c) { EXPECT_FALSE(c.SeekTo(-1)); }},
      {"negative count", {1, 2}, [](DataFileCursor& c) { EXPECT_FALSE(c.CountFits(-1, 1)); }},
      {"count of more than remains", {1, 2, 3, 4}, [](DataFileCursor& c) { EXPECT_FALSE(c.CountFits(2, 3)); }},
      {"huge count", {1, 2, 3, 4}, [](DataFileCursor& c) { EXPECT_FALSE(c.CountFits(0x7FFFFFFF, 4)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own cursor, so damage from one cannot make the next one pass.
    DataFileCursor cursor(c.data.data(), c.data.size());
    c.read(cursor);
    EXPECT_TRUE(cursor.Damaged());
  }
  const Bytes two = {1, 2};
  DataFileCursor fits(two.data(), two.size());
  // The position just behind the last byte is a valid target; only going beyond it counts as
  // damage. After seeking back to 0, two items of one byte fit exactly and zero items fit at any
  // size.
  EXPECT_TRUE(fits.SeekTo(2));
  EXPECT_TRUE(fits.SeekTo(0));
  EXPECT_TRUE(fits.CountFits(2, 1));
  EXPECT_TRUE(fits.CountFits(0, 4));
  EXPECT_FALSE(fits.Damaged());
}

// A stored string is a 32-bit length followed by that many bytes, terminator included. The text
// stops at the first zero, but the cursor moves on by the whole stored length.
TEST_F(DataFileTest, CursorStringsEndAtTheirZeroAndConvertCodePages) {
  testsupport::ByteWriter w;
  w.I32(1).U8(0);                   // L = 1: the empty string
  w.I32(6).Bytes("ab").U8(0).Bytes("cd").U8(0);  // ends at its first zero
  w.I32(3).Bytes("\x82\xA0").U8(0); // code page 932: hiragana a
  w.I32(0);                         // L = 0
  DataFileCursor cursor(w.Data().data(), w.Size(), false);
  EXPECT_EQ(cursor.ReadString(), "");
  EXPECT_EQ(cursor.Position(), 5);
  EXPECT_EQ(cursor.ReadString(), "ab");
  // 5 + 4 + 6 = 15: the unread "cd" and its zero are skipped too, otherwise the next length would
  // be read from the middle of this string.
  EXPECT_EQ(cursor.Position(), 15);
  EXPECT_EQ(cursor.ReadString(), "\xE3\x81\x82");
  // A length of 0 has no terminator behind it, so only the four length bytes are consumed.
  EXPECT_EQ(cursor.ReadString(), "");
  EXPECT_FALSE(cursor.Damaged());
  EXPECT_EQ(cursor.Remaining(), 0u);

  struct Case {
    std::int32_t index;
    std::string stored, utf8;
  };
  const Case cases[] = {
      {0, "\x82\xA0", "\xE3\x81\x82"},
      {5, "\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},   // 1252
      {2, "\xB0\xA1", "\xEA\xB0\x80"},         // 949: hangul ga
      {4, "\xC4\xE3", "\xE4\xBD\xA0"},         // 936: ni
  };
  for (const Case& c : cases) {
    // Conversion follows this global rather than anything in the cursor, so it has to be set
    // before the string is read.
    g_CodePageIndex = c.index;
    testsupport::ByteWriter s;
    s.String(c.stored);
    DataFileCursor strings(s.Data().data(), s.Size(), false);
    EXPECT_EQ(strings.ReadString(), c.utf8) << c.index;
    // With the UTF-8 flag the bytes are taken as they are.
    DataFileCursor raw(s.Data().data(), s.Size(), true);
    EXPECT_EQ(raw.ReadString(), c.stored) << c.index;
  }
  g_CodePageIndex = 1;
}

TEST_F(DataFileTest, CodePageTableAndIndexesOutsideIt) {
  // Indexes 0 and 1 share the Japanese locale. Entries 7 to 9 are inside the table but empty, so
  // they give the same result as an index outside it.
  const char* expected[10] = {"jpn_jpn.932", "jpn_jpn.932", "KOR_KOR.949", "cht_hkg.950", "chs_chn.936",
                              "ENU_USA.1252", "DEU_DEU.1252", "", "", ""};
  for (int i = 0; i < 10; ++i) {
    g_CodePageIndex = i;
    EXPECT_STREQ(CurrentCodePageLocale(), expected[i]);
  }
  // 10 is the first index behind the table, and -1 covers the lower bound.
  for (int index : {-1, 10, 127}) {
    g_CodePageIndex = index;
    EXPECT_STREQ(CurrentCodePageLocale(), "") << index;
  }
}

// A damaged file gets ".broken", one "x" more for every name already taken;
// a file that is not there (read from an archive) is never renamed, and the
// retries end.
TEST_F(DataFileTest, DamagedFileRenameAndItsSuffixes) {
  struct Case {
    const char* name;
    std::vector<std::string> taken;
    bool present;
    std::string renamedTo;  // "" = not renamed
  };
  std::vector<std::string> allTaken;
  std::string suffix = ".broken";
  // The bound is inclusive, so this takes the plain ".broken" name and every variant up to
  // `kMaxBrokenSuffixes` added letters, leaving the rename no name to try.
  for (int i = 0; i <= kMaxBrokenSuffixes; ++i, suffix += 'x') allTaken.push_back("Map.dat" + suffix);
  const Case cases[] = {
      {"free name", {}, true, "Map.dat.broken"},
      {"broken taken", {"Map.dat.broken"}, true, "Map.dat.brokenx"},
      {"two taken", {"Map.dat.broken", "Map.dat.brokenx"}, true, "Map.dat.brokenxx"},
      {"taken in another letter case", {"MAP.DAT.BROKEN"}, true, "Map.dat.brokenx"},
      {"not a plain file", {}, false, ""},
      {"every name taken", allTaken, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps files renamed earlier from occupying names here.
    testsupport::GameFolderFixture folder;
    if (c.present) folder.WriteFile("Data/Map.dat", "damaged");
    for (const std::string& name : c.taken) folder.WriteFile("Data/" + name, "older");
    const std::string path = WideToUtf8(folder.WindowsPath("Data/Map.dat").c_str());
    const std::string renamed = RenameDamagedFile(path.c_str());
    if (c.renamedTo.empty()) {
      EXPECT_EQ(renamed, "");
      EXPECT_EQ(folder.Exists("Data/Map.dat"), c.present);
    } else {
      // "Map.dat" is 7 characters long, so the substring keeps the folder part with its final
      // separator and the new name is appended to it.
      EXPECT_EQ(renamed, path.substr(0, path.size() - 7) + c.renamedTo);
      EXPECT_FALSE(folder.Exists("Data/Map.dat"));
      EXPECT_EQ(folder.ReadFile("Data/" + c.renamedTo), "damaged");
    }
    // The older broken files must survive, as a rename may not take over a name in use.
    for (const std::string& name : c.taken) EXPECT_TRUE(folder.Exists("Data/" + name));
  }
}

TEST_F(DataFileTest, FailedCheckRenamesAndExitsWithCodeOne) {
  // Forked at the statement, so the child renames the file of this folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  testsupport::GameFolderFixture folder;
  folder.WriteFile("Data/Common.dat", "x");
  const std::string path = WideToUtf8(folder.WindowsPath("Data/Common.dat").c_str());
  Bytes body = {1, 2, 3};
  std::uint8_t check = 7;  // the sum is 6
  // The pass count is 0, so the null seeds are not read and only the sum is compared: 6 against 7.
  // The call ends the process, so it runs in a child; the rename is still visible here because it
  // happens on disk.
  EXPECT_EXIT(DescrambleDataBody(body.data(), 0, 3, 0, nullptr, 1, &check, path.c_str()),
              testing::ExitedWithCode(1), "");
  EXPECT_TRUE(folder.Exists("Data/Common.dat.broken"));

  MessageLanguage = MessageLanguage_Japanese;
  // The "%d" in the name must come out unchanged, so the name may not be interpreted as a format
  // string.
  EXPECT_EQ(DamagedDataFileMessage("Data/a%d.dat"),
            "ファイル Data/a%d.dat が改竄されたか、破損している可能性があります。\nファイル名を変更しました。");
  MessageLanguage = MessageLanguage_English;
  EXPECT_EQ(DamagedDataFileMessage("x.dat"), "The file x.dat may be corrupted or missing. The file has been renamed.");

  // A passing check returns.
  check = 6;
  // Runs in the test process itself, where a failed check would end the whole test program instead
  // of returning.
  DescrambleDataBody(body.data(), 0, 3, 0, nullptr, 1, &check, path.c_str());
  EXPECT_TRUE(ErrorReport_Entries().empty());
}

TEST_F(DataFileTest, ReadsWholeFiles) {
  testsupport::GameFolderFixture folder;
  // The explicit length of 4 is needed because the content starts with a zero byte, which would
  // otherwise end the string at once.
  folder.WriteFile("Data/BasicData/Game.dat", std::string("\0ab\xFF", 4));
  // Starts non-empty to show that a read replaces the old content instead of appending to it. A
  // failed read must clear the vector too, as the missing file below shows.
  std::vector<std::uint8_t> bytes = {9};
  ASSERT_TRUE(ReadDataFileWhole(WideToUtf8(folder.WindowsPath("data/basicdata/GAME.DAT").c_str()), bytes));
  EXPECT_EQ(bytes, (Bytes{0, 'a', 'b', 0xFF}));
  EXPECT_FALSE(ReadDataFileWhole(WideToUtf8(folder.WindowsPath("Data/none.dat").c_str()), bytes));
  EXPECT_TRUE(bytes.empty());
}

}  // namespace

namespace {

// The passes leave the thread's generator where the passes' own rand() calls
// would have left it: here after the third pass's 3 values of seed 9.
TEST_F(DataFileTest, PassesLeaveTheGeneratorWhereRandWouldHave) {
  const std::uint8_t seeds[3] = {1, 2, 9};
  // The third pass draws one value for every fifth byte, rounded up: 40 bytes take 8 draws and 41
  // take 9. Size 0 draws none, yet the generator must still stand as freshly seeded with 9.
  for (int size : {0, 12, 36, 40, 41, 103}) {
    Bytes body(static_cast<std::size_t>(size), 0);
    ScrambleDataBody(body.data(), 0, size, 3, seeds, 0, nullptr);
    // Has to be drawn before the reseeding below, which overwrites the state that the passes left.
    const int next = standin::MsvcRand();
    standin::MsvcSrand(9);
    for (int i = 0; i < (size + 4) / 5; ++i) standin::MsvcRand();
    EXPECT_EQ(next, standin::MsvcRand()) << size;
  }
}

// Every body length and start offset against the writer's one-value-at-a-
// time scrambling.
TEST_F(DataFileTest, EveryLengthAndOffsetMatchesTheWriter) {
  const std::uint8_t seeds[3] = {77, 3, 250};
  // Lengths run from 0 to 69 for each start, so every remainder of the 2 and 5 byte steps occurs
  // at even and odd offsets.
  for (std::int32_t start = 0; start < 6; ++start) {
    for (std::int32_t end = start; end < start + 70; ++end) {
      // The three bytes behind the end, like those before the start, belong to the comparison, so
      // a write outside the range fails the test.
      Bytes data(static_cast<std::size_t>(end) + 3);
      for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13);
      Bytes expected = data;
      testsupport::ScrambleBytes(expected, static_cast<std::size_t>(start), static_cast<std::size_t>(end), seeds);
      ScrambleDataBody(data.data(), start, end, 3, seeds, 0, nullptr);
      ASSERT_EQ(data, expected) << start << ".." << end;
    }
  }
}

}  // namespace
