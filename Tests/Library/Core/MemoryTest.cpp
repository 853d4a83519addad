#include <gtest/gtest.h>

#include <cstring>

#include "DxMemory.h"

namespace {

TEST(Memory, CountsAndTotalsFollowLiveBlocks) {
  const int count = GameLib::GetMemAllocCount();
  const std::uint32_t total = GameLib::GetMemAllocTotalSize();

  void* a = DXALLOC(100);
  void* b = DXCALLOC(28);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
  EXPECT_EQ(GameLib::GetMemAllocCount(), count + 2);
  EXPECT_EQ(GameLib::GetMemAllocTotalSize(), total + 128);
  EXPECT_EQ(std::memcmp(b, "\0\0\0\0\0\0\0\0", 8), 0);

  std::memset(a, 0x5A, 100);
  a = DXREALLOC(a, 300);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(a)[99], 0x5A);
  EXPECT_EQ(GameLib::GetMemAllocTotalSize(), total + 328);

  EXPECT_EQ(DXFREE(a), 0);
  EXPECT_EQ(DXFREE(b), 0);
  EXPECT_EQ(DXFREE(nullptr), 0);
  EXPECT_EQ(GameLib::GetMemAllocCount(), count);
  EXPECT_EQ(GameLib::GetMemAllocTotalSize(), total);
}

}  // namespace
