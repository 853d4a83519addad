#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Shell/SaveDataCursor.h"

using namespace GameRuntime;

namespace {

using Bytes = std::vector<std::uint8_t>;

void WriteItems(SaveDataCursor& cursor) {
  cursor.PutByte(0xAB);
  cursor.PutInt16(-2);
  cursor.PutInt32(0x01020304);
  cursor.PutFloat(1.0f);
  cursor.PutShortString("hi");
  cursor.PutLongString("");
}

// Each item at its width, little-endian, strings with their zero byte; the
// measuring pass ends at the size the storing pass writes and stores nothing.
TEST(SaveDataCursorTest, WritesItemsAndMeasuresTheSameSize) {
  const Bytes expected = {0xAB, 0xFE, 0xFF, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x80, 0x3F,
                          0x03, 0x00, 'h',  'i',  0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
  SaveDataCursor cursor;
  cursor.BeginWrite(true);
  WriteItems(cursor);
  EXPECT_EQ(cursor.Position(), static_cast<std::int32_t>(expected.size()));
  EXPECT_TRUE(cursor.Bytes().empty());

  cursor.BeginWrite(false);
  WriteItems(cursor);
  EXPECT_EQ(cursor.Bytes(), expected);
  EXPECT_EQ(cursor.Position(), static_cast<std::int32_t>(expected.size()));

  cursor.BeginWrite(false);
  cursor.PutInt32(7);
  EXPECT_EQ(cursor.LastWidth(), 4);
  cursor.PutInt16(7);
  EXPECT_EQ(cursor.LastWidth(), 2);
}

// A read that ends on the last byte succeeds; one byte further fails, sets
// the flag and leaves the position where it was.
TEST(SaveDataCursorTest, ReadsUpToTheEndAndFlagsTheFirstItemPastIt) {
  SaveDataCursor cursor;
  cursor.BeginRead({0x04, 0x03, 0x02, 0x81, 0xFF, 0x7F});
  std::int32_t value = 0;
  ASSERT_TRUE(cursor.GetInt32(value));
  EXPECT_EQ(value, static_cast<std::int32_t>(0x81020304));
  std::int16_t narrow = 0;
  ASSERT_TRUE(cursor.GetInt16(narrow));
  EXPECT_EQ(narrow, 0x7FFF);
  EXPECT_EQ(cursor.LastWidth(), 2);
  EXPECT_FALSE(cursor.ShortData());

  std::uint8_t byte = 0;
  EXPECT_FALSE(cursor.GetByte(byte));
  EXPECT_TRUE(cursor.ShortData());
  EXPECT_EQ(cursor.Position(), 6);

  cursor.BeginRead({1, 2, 3});
  EXPECT_FALSE(cursor.ShortData());
  EXPECT_FALSE(cursor.Skip(4));
  EXPECT_EQ(cursor.Position(), 0);
  EXPECT_TRUE(cursor.Skip(3));
  EXPECT_EQ(cursor.Position(), 3);
}

TEST(SaveDataCursorTest, StringReads) {
  struct Case {
    const char* what;
    bool isLong;
    Bytes bytes;
    bool ok;
    std::string text;
    std::int32_t position;  // after the read
  };
  const Case cases[] = {
      {"short", false, {0x03, 0x00, 'h', 'i', 0x00}, true, "hi", 5},
      {"text ends at its first zero", false, {0x03, 0x00, 'h', 0x00, 'i'}, true, "h", 5},
      {"empty", false, {0x01, 0x00, 0x00}, true, "", 3},
      {"length 0", false, {0x00, 0x00}, true, "", 2},
      {"bytes missing", false, {0x05, 0x00, 'h', 'i'}, false, "", 2},
      {"negative length", false, {0xFF, 0xFF, 'h', 'i'}, false, "", 2},
      {"length field cut", false, {0x03}, false, "", 0},
      {"long", true, {0x02, 0x00, 0x00, 0x00, 'A', 0x00}, true, "A", 6},
      {"negative long length", true, {0xFE, 0xFF, 0xFF, 0xFF, 'A', 0x00}, false, "", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SaveDataCursor cursor;
    cursor.BeginRead(c.bytes);
    std::string text = "before";
    const bool ok = c.isLong ? cursor.GetLongString(text) : cursor.GetShortString(text);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(cursor.ShortData(), !c.ok);
    EXPECT_EQ(text, c.ok ? c.text : "before");
    EXPECT_EQ(cursor.Position(), c.position);
  }
}

// Saves whose texts are not UTF-8 hold them in the game's code page
// (Japanese by default).
TEST(SaveDataCursorTest, CodePageTextIsConverted) {
  SaveDataCursor cursor;
  cursor.textIsUtf8 = false;
  cursor.BeginRead({0x03, 0x00, 0x82, 0xA0, 0x00});
  std::string text;
  ASSERT_TRUE(cursor.GetShortString(text));
  EXPECT_EQ(text, "\xE3\x81\x82");
}

// A short string's length field holds at most 32,767: longer texts are
// cut, never inside a UTF-8 sequence.
TEST(SaveDataCursorTest, OverlongShortStringsAreCutAtACharacter) {
  struct Case {
    std::string text;
    std::size_t kept;
  };
  const Case cases[] = {
      {std::string(40000, 'a'), 32766},
      {std::string(32765, 'a') + "\xE3\x81\x82", 32765},
      {std::string(32766, 'a'), 32766},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    SaveDataCursor cursor;
    cursor.BeginWrite(false);
    cursor.PutShortString(c.text);
    ASSERT_EQ(cursor.Bytes().size(), 2 + c.kept + 1);
    cursor.BeginRead(cursor.Bytes());
    std::string back;
    ASSERT_TRUE(cursor.GetShortString(back));
    EXPECT_EQ(back, c.text.substr(0, c.kept));
  }
}

}  // namespace
