// Global memory blocks and the Windows-shaped clipboard over the headless
// host's in-memory clipboard.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "Support/HeadlessHost.h"
#include "standin/kernel32.h"
#include "standin/user32.h"

namespace {

using namespace standin;

TEST(GlobalMemory, FixedAndMoveableBlocks) {
  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 6);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(GlobalLock(fixed), fixed);  // a fixed block's handle is its address
  EXPECT_EQ(std::memcmp(fixed, "\0\0\0\0\0\0", 6), 0);
  EXPECT_EQ(GlobalSize(fixed), 6u);

  HGLOBAL moveable = GlobalAlloc(GHND, 4);
  ASSERT_NE(moveable, nullptr);
  void* address = GlobalLock(moveable);
  ASSERT_NE(address, nullptr);
  EXPECT_NE(address, moveable);
  EXPECT_EQ(GlobalLock(moveable), address);
  // Non-zero while a lock is left, zero with no error after the last.
  EXPECT_TRUE(GlobalUnlock(moveable));
  EXPECT_FALSE(GlobalUnlock(moveable));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

  EXPECT_EQ(GlobalFree(moveable), nullptr);
  EXPECT_EQ(GlobalFree(fixed), nullptr);
  // A freed or unknown handle: the handle comes back with ERROR_INVALID_HANDLE.
  EXPECT_EQ(GlobalFree(fixed), fixed);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GlobalLock(moveable), nullptr);
  EXPECT_EQ(GlobalSize(moveable), 0u);
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

HGLOBAL TextBlock(const std::u16string& text) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  auto* units = static_cast<char16_t*>(GlobalLock(block));
  std::memcpy(units, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  GlobalUnlock(block);
  return block;
}

std::u16string ReadText(HANDLE block) {
  const auto* units = static_cast<const char16_t*>(GlobalLock(block));
  std::u16string text = units != nullptr ? units : u"";
  GlobalUnlock(block);
  return text;
}

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetUser32State(); }
  void TearDown() override { ResetUser32State(); }
  testsupport::ScopedHeadlessHost host_;
};

TEST_F(ClipboardTest, EveryCallButOpenNeedsTheClipboardOpen) {
  HGLOBAL block = TextBlock(u"x");
  EXPECT_FALSE(CloseClipboard());
  EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  EXPECT_FALSE(host_.host().GetClipboardText().has_value());
  // The refused block is still the caller's.
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST_F(ClipboardTest, TextGoesToTheHostAndComesBack) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(EmptyClipboard());
  HGLOBAL block = TextBlock(u"コピー\r\n\U0001F600");
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
  EXPECT_EQ(host_.host().GetClipboardText(), std::optional<std::u16string>(u"コピー\r\n\U0001F600"));
  EXPECT_TRUE(CloseClipboard());

  host_.host().SetClipboardText(u"from elsewhere");
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(ReadText(data), u"from elsewhere");
  EXPECT_EQ(GlobalSize(data), 15u * sizeof(char16_t));
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
  // Other formats are not kept; the block stays the caller's.
  HGLOBAL other = TextBlock(u"y");
  EXPECT_EQ(SetClipboardData(CF_TEXT, other), nullptr);
  EXPECT_EQ(GlobalFree(other), nullptr);

  EXPECT_TRUE(EmptyClipboard());
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_TRUE(CloseClipboard());
}

// Empty text is text, though a host keeps none for it: it is there and
// reads back as its terminator alone, until the clipboard is emptied or
// other text replaces it.
TEST_F(ClipboardTest, EmptyTextIsTextUntilTheClipboardChanges) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(EmptyClipboard());
  HGLOBAL block = TextBlock(u"");
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(ReadText(data), u"");
  EXPECT_EQ(GlobalSize(data), sizeof(char16_t));
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  HGLOBAL again = TextBlock(u"");
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, again), again);
  EXPECT_TRUE(CloseClipboard());
  // Text another program puts there takes its place.
  host_.host().SetClipboardText(u"later");
  ASSERT_TRUE(OpenClipboard(nullptr));
  data = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(ReadText(data), u"later");
  EXPECT_TRUE(CloseClipboard());
}

TEST_F(ClipboardTest, AnotherThreadCannotOpenItMeanwhile) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  BOOL opened = TRUE;
  std::thread([&] { opened = OpenClipboard(nullptr); }).join();
  EXPECT_FALSE(opened);
  EXPECT_TRUE(CloseClipboard());
  std::thread([&] {
    opened = OpenClipboard(nullptr);
    if (opened) CloseClipboard();
  }).join();
  EXPECT_TRUE(opened);
}

}  // namespace
