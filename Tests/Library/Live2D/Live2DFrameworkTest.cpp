// The Live2D framework's string (inline limit, hash, cached conversions),
// its vector, and the ID table.
#include <gtest/gtest.h>

#include <string>

#include "DxChar.h"
#include "DxMemory.h"
#include "DxUseCLibLive2DCubism4.h"

namespace {

using namespace GameLib;

class Live2DFrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Char_ResetForTests();
    blocks_ = GetMemAllocCount();
  }
  void TearDown() override {
    // Nothing the framework made outlives its owner.
    EXPECT_EQ(GetMemAllocCount(), blocks_);
    Char_ResetForTests();
  }
  int blocks_ = 0;
};

TEST_F(Live2DFrameworkTest, TextIsStoredInlineUpTo62BytesAndOnTheHeapBeyond) {
  struct Case {
    std::size_t length;
    bool onHeap;
  } cases[] = {{0, false}, {1, false}, {62, false}, {63, true}, {200, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string text(c.length, 'x');
    D_csmString string(text.c_str());
    EXPECT_EQ(string.GetLength(), static_cast<std::int32_t>(c.length));
    EXPECT_EQ(string.heapText != nullptr, c.onHeap);
    EXPECT_EQ(std::string(string.GetRawString()), text);
    // Assigning a short text over a long one (and back) moves it between
    // the two places without a leak.
    EXPECT_EQ(D_csmString_AssignText(&string, "ab"), 0);
    EXPECT_EQ(string.heapText, nullptr);
    EXPECT_STREQ(string.GetRawString(), "ab");
    D_csmString copy;
    D_csmString_AssignText(&string, text.c_str());
    EXPECT_EQ(D_csmString_AssignString(&copy, &string), 0);
    EXPECT_TRUE(D_csmString_EqualsString(&copy, &string));
    EXPECT_EQ(copy.heapText != nullptr, c.onHeap);
    D_csmString_Clear(&string);
    EXPECT_EQ(string.GetLength(), 0);
    EXPECT_EQ(string.GetHash(), 0);
    EXPECT_STREQ(string.GetRawString(), "");
  }
}

TEST_F(Live2DFrameworkTest, HashRunsFromTheTerminatorDownWithSignedBytes) {
  // Worked by hand: the terminator adds 0 first, then each byte from the
  // last: "a" = 97; "ab" = 98 * 31 + 97 = 3135; 0x80 is -128; 0xFF alone
  // comes to -1, which is stored as -2; 0x01 0xFF is -1 * 31 + 1.
  struct Case {
    const char* text;
    std::int32_t hash;
  } cases[] = {{"", 0}, {"a", 97}, {"ab", 3135}, {"\x80", -128}, {"\xFF", -2}, {"\x01\xFF", -30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    D_csmString string(c.text);
    EXPECT_EQ(string.GetHash(), c.hash);
  }
  // Long texts wrap around in 32 bits without fault.
  const std::string longText(1000, '\x7F');
  EXPECT_EQ(D_csmString(longText.c_str()).GetHash(),
            D_csmString_Hash(longText.c_str(), static_cast<std::int32_t>(longText.size())));
}

TEST_F(Live2DFrameworkTest, EqualityNeedsLengthHashAndBytes) {
  D_csmString abc("abc");
  D_csmString abd("abd");
  const std::string long1 = std::string(70, 'q') + "1";
  const std::string long2 = std::string(70, 'q') + "2";
  D_csmString l1(long1.c_str());
  D_csmString l2(long2.c_str());
  EXPECT_TRUE(D_csmString_EqualsText(&abc, "abc"));
  EXPECT_FALSE(D_csmString_EqualsText(&abc, "ab"));
  EXPECT_FALSE(D_csmString_EqualsText(&abc, "abd"));
  EXPECT_FALSE(D_csmString_EqualsString(&abc, &abd));
  EXPECT_FALSE(D_csmString_EqualsString(&l1, &l2));
  EXPECT_TRUE(D_csmString_EqualsText(&l1, long1.c_str()));
  D_csmString empty;
  EXPECT_TRUE(D_csmString_EqualsText(&empty, ""));
  EXPECT_TRUE(D_csmString_EqualsText(&empty, nullptr));
}

TEST_F(Live2DFrameworkTest, ConversionCachesChooseInlineOrHeapByConvertedSize) {
  SetCharCodeFormat(CharFormat_ShiftJis);
  struct Case {
    std::size_t length;
    bool charOnHeap;
    bool wideOnHeap;
  } cases[] = {{62, false, false}, {63, true, false}, {126, true, false}, {127, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string text(c.length, 'k');
    D_csmString string(text.c_str());
    const char* converted = D_csmString_GetTextInCharFormat(&string);
    EXPECT_EQ(std::string(converted), text);
    EXPECT_EQ(converted == string.charCache.heap, c.charOnHeap);
    EXPECT_EQ(string.charCache.length, static_cast<std::int32_t>(c.length));
    const char16_t* wide = D_csmString_GetWideText(&string);
    EXPECT_EQ(std::u16string(wide), std::u16string(text.begin(), text.end()));
    EXPECT_EQ(wide == string.wideCache.heap, c.wideOnHeap);
    // A later request returns the same cache; a new text drops it.
    EXPECT_EQ(D_csmString_GetTextInCharFormat(&string), converted);
    D_csmString_AssignText(&string, "new");
    EXPECT_EQ(string.charCache.valid, 0);
    EXPECT_EQ(string.charCache.heap, nullptr);
    EXPECT_STREQ(D_csmString_GetTextInCharFormat(&string), "new");
  }
}

// With a multibyte format of two or four bytes a unit, the cache is sized
// and chosen by bytes: the text comes back whole wherever it was put.
TEST_F(Live2DFrameworkTest, WideUnitMultibyteFormatsAreCachedByBytes) {
  struct Case {
    CharCodeFormat format;
    std::size_t unit;
    std::size_t length;
    bool onHeap;
  } cases[] = {{CharFormat_Utf16LE, 2, 30, false}, {CharFormat_Utf16LE, 2, 31, true},
               {CharFormat_Utf16LE, 2, 40, true},  {CharFormat_Utf32LE, 4, 14, false},
               {CharFormat_Utf32LE, 4, 15, true},  {CharFormat_Utf32LE, 4, 40, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.format << " " << c.length);
    SetCharCodeFormat(c.format);
    D_csmString string(std::string(c.length, 'k').c_str());
    const char* converted = D_csmString_GetTextInCharFormat(&string);
    ASSERT_EQ(converted == string.charCache.heap, c.onHeap);
    std::string expected;
    for (std::size_t i = 0; i < c.length + 1; ++i) {
      expected += i < c.length ? 'k' : '\0';
      expected.append(c.unit - 1, '\0');
    }
    EXPECT_EQ(std::string(converted, expected.size()), expected);
    EXPECT_EQ(string.charCache.length, static_cast<std::int32_t>(c.length * c.unit));
  }
}

TEST_F(Live2DFrameworkTest, ConversionsGoToTheCurrentFormats) {
  // "日本" in UTF-8; in Shift-JIS 93 FA 96 7B.
  D_csmString string("\xE6\x97\xA5\xE6\x9C\xAC");
  SetCharCodeFormat(CharFormat_ShiftJis);
  EXPECT_STREQ(D_csmString_GetTextInCharFormat(&string), "\x93\xFA\x96\x7B");
  EXPECT_EQ(std::u16string(D_csmString_GetWideText(&string)), u"日本");
}

TEST_F(Live2DFrameworkTest, VectorGrowsKeepsElementsAndDestroysThem) {
  {
    D_csmVector<D_csmString> strings;
    for (int i = 0; i < 100; ++i) {
      D_csmString* added = strings.EmplaceBack();
      ASSERT_NE(added, nullptr);
      // Every other string is long enough to live on the heap.
      const std::string text = std::to_string(i) + std::string(i % 2 == 0 ? 70 : 0, '.');
      D_csmString_AssignText(added, text.c_str());
    }
    ASSERT_EQ(strings.GetSize(), 100);
    EXPECT_GE(strings.capacity, 100);
    for (int i = 0; i < 100; ++i)
      EXPECT_EQ(std::string(strings[i].GetRawString()), std::to_string(i) + std::string(i % 2 == 0 ? 70 : 0, '.'));
    strings.Clear();
    EXPECT_EQ(strings.ptr, nullptr);
    EXPECT_EQ(strings.GetSize(), 0);
    EXPECT_EQ(strings.capacity, 0);
    strings.EmplaceBack();
  }  // the destructor frees what is left
}

TEST_F(Live2DFrameworkTest, IdTableAddsFindsAndStopsWhenFull) {
  Live2DIdTable* table = Live2D_CreateIdTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->count, 0);
  const D_csmString* eye = Live2D_GetId(table, "ParamEyeLOpen");
  const D_csmString* longId = Live2D_GetId(table, std::string(80, 'P').c_str());
  ASSERT_NE(eye, nullptr);
  ASSERT_NE(longId, nullptr);
  EXPECT_EQ(Live2D_GetId(table, "ParamEyeLOpen"), eye);
  EXPECT_EQ(table->count, 2);
  EXPECT_TRUE(D_csmString_EqualsText(eye, "ParamEyeLOpen"));

  // Fill to the last slot with empty slots (which every walk skips), then
  // the last free slot takes one more ID and the next is refused.
  table->count = kLive2DIdTableSlots - 1;
  const D_csmString* last = Live2D_GetId(table, "Last");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(table->slots[kLive2DIdTableSlots - 1], last);
  EXPECT_EQ(Live2D_GetId(table, "OneTooMany"), nullptr);
  EXPECT_EQ(Live2D_GetId(table, "ParamEyeLOpen"), eye);  // old IDs are still found
  EXPECT_EQ(table->count, kLive2DIdTableSlots);
  Live2D_DestroyIdTable(table);
  Live2D_DestroyIdTable(nullptr);
}

}  // namespace
