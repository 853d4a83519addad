#include <gtest/gtest.h>

#include <cstring>

#include "Core/VirtualMemory.h"
#include "UseAfterReleaseCheck.h"
#include "standin/kernel32.h"

using namespace standin;

namespace {

class VirtualMemoryTest : public ::testing::Test {
 protected:
  void TearDown() override { ClearVirtualAllocFailuresForTests(); }
};

TEST_F(VirtualMemoryTest, CommittedRegionIsUsableAndReportedThenReleased) {
  const int regions = GetVirtualRegionCountForTests();
  auto* block = static_cast<unsigned char*>(VirtualAlloc(nullptr, 10000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x5A, 10000);
  EXPECT_EQ(GetVirtualRegionCountForTests(), regions + 1);

  MEMORY_BASIC_INFORMATION info;
  ASSERT_EQ(VirtualQuery(block + 5000, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.AllocationBase, block);
  EXPECT_EQ(info.State, MEM_COMMIT);
  EXPECT_EQ(info.Protect, PAGE_READWRITE);
  EXPECT_EQ(info.Type, MEM_PRIVATE);
  // The query runs from the queried page to the region's end (whole pages).
  const auto page = static_cast<std::uintptr_t>(reinterpret_cast<std::uintptr_t>(info.BaseAddress) - reinterpret_cast<std::uintptr_t>(block));
  EXPECT_GE(reinterpret_cast<std::uintptr_t>(block) + page + info.RegionSize, reinterpret_cast<std::uintptr_t>(block) + 10000);

  // Releasing needs the base address and size 0.
  EXPECT_EQ(VirtualFree(block, 10000, MEM_RELEASE), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(VirtualFree(block + 4096, 0, MEM_RELEASE), FALSE);
  EXPECT_EQ(VirtualFree(block, 0, MEM_RELEASE), TRUE);
  EXPECT_EQ(GetVirtualRegionCountForTests(), regions);
  EXPECT_EQ(VirtualFree(block, 0, MEM_RELEASE), FALSE);
}

TEST_F(VirtualMemoryTest, ReserveThenCommitAndDecommitPages) {
  auto* base = static_cast<unsigned char*>(VirtualAlloc(nullptr, 64 * 1024, MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(base, nullptr);
  MEMORY_BASIC_INFORMATION info;
  ASSERT_EQ(VirtualQuery(base, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.State, MEM_RESERVE);
  EXPECT_EQ(info.RegionSize, 64u * 1024);

  // Commit the second page only: three runs of equal state.
  ASSERT_EQ(VirtualAlloc(base + 4096 + 10, 20, MEM_COMMIT, PAGE_READWRITE), base + 4096);
  base[4096] = 7;
  ASSERT_EQ(VirtualQuery(base, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.State, MEM_RESERVE);
  EXPECT_EQ(info.RegionSize, 4096u);
  ASSERT_EQ(VirtualQuery(base + 4096, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.State, MEM_COMMIT);
  EXPECT_EQ(info.RegionSize, 4096u);

  // Decommitted pages come back zero on the next commit.
  ASSERT_EQ(VirtualFree(base + 4096, 4096, MEM_DECOMMIT), TRUE);
  ASSERT_EQ(VirtualQuery(base + 4096, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.State, MEM_RESERVE);
  ASSERT_NE(VirtualAlloc(base + 4096, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
  EXPECT_EQ(base[4096], 0);

  // Commits outside the reservation are refused.
  EXPECT_EQ(VirtualAlloc(base + 60 * 1024, 8192, MEM_COMMIT, PAGE_READWRITE), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(VirtualFree(base, 0, MEM_RELEASE), TRUE);
}

TEST_F(VirtualMemoryTest, RefusedRequestsAndInjectedFailures) {
  EXPECT_EQ(VirtualAlloc(nullptr, 0, MEM_COMMIT, PAGE_READWRITE), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(VirtualAlloc(nullptr, 4096, MEM_COMMIT, 0x1234), nullptr);
  MEMORY_BASIC_INFORMATION info;
  EXPECT_EQ(VirtualQuery(&info, &info, sizeof info - 1), 0u);

  SetVirtualAllocFailuresForTests(1, 0);
  EXPECT_EQ(VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  void* ok = VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(VirtualFree(ok, 0, MEM_RELEASE), TRUE);

  SetVirtualAllocFailuresForTests(0, 1 << 20);
  EXPECT_EQ(VirtualAlloc(nullptr, (1 << 20) + 1, MEM_COMMIT, PAGE_READWRITE), nullptr);
  ok = VirtualAlloc(nullptr, 1 << 20, MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(VirtualFree(ok, 0, MEM_RELEASE), TRUE);
}

// Released regions may be handed out again: whatever the last owner wrote
// or decommitted, a new region of the same size is zero and writable on
// every page, as a fresh mapping is.
TEST_F(VirtualMemoryTest, ANewRegionIsZeroAndWritableWhateverTheReleasedOnesHeld) {
  constexpr std::size_t kSize = 4u << 20;
  const auto allZero = [](const unsigned char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
      if (bytes[i] != 0) return false;
    return true;
  };
  for (int round = 0; round < 3; ++round) {
    auto* written = static_cast<unsigned char*>(VirtualAlloc(nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(written, nullptr);
    ASSERT_TRUE(allZero(written, kSize)) << "round " << round;
    // Every other 64 KiB written, so that some pages were touched and some not.
    for (std::size_t at = 0; at < kSize; at += 128 * 1024) std::memset(written + at, 0xA5, 64 * 1024);
    ASSERT_EQ(VirtualFree(written, 0, MEM_RELEASE), TRUE);

    // A region with a decommitted page in it.
    auto* holed = static_cast<unsigned char*>(VirtualAlloc(nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(holed, nullptr);
    ASSERT_TRUE(allZero(holed, kSize)) << "round " << round;
    std::memset(holed, 0x3C, kSize);
    ASSERT_EQ(VirtualFree(holed + 8192, 4096, MEM_DECOMMIT), TRUE);
    ASSERT_EQ(VirtualFree(holed, 0, MEM_RELEASE), TRUE);

    auto* next = static_cast<unsigned char*>(VirtualAlloc(nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(allZero(next, kSize)) << "round " << round;
    std::memset(next, 0x11, kSize);
    MEMORY_BASIC_INFORMATION info;
    ASSERT_EQ(VirtualQuery(next, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.State, MEM_COMMIT);
    EXPECT_EQ(info.RegionSize, kSize);
    ASSERT_EQ(VirtualFree(next, 0, MEM_RELEASE), TRUE);
  }
}

}  // namespace

// A released region kept for reuse is guarded until it is handed out again:
// a write through the old pointer is reported.
TEST_F(VirtualMemoryTest, AWriteIntoAReleasedRegionIsReported) {
  constexpr std::size_t kSize = 4u << 20;
  auto* region = static_cast<unsigned char*>(VirtualAlloc(nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(region, nullptr);
  std::memset(region, 0x5A, kSize);
  ASSERT_EQ(VirtualFree(region, 0, MEM_RELEASE), TRUE);
  platformtest::ExpectWriteReportedAfterRelease(region + kSize / 2);
}
