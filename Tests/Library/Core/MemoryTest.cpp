#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "DxMemory.h"

// GCC says so with __SANITIZE_ADDRESS__; clang 14 only through
// __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define MEMORY_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEMORY_TEST_UNDER_ASAN 1
#endif
#endif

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

#include <thread>
#include <vector>

#include "Core/VirtualMemory.h"
#include "DxHeap.h"
#include "DxSystem.h"
#include "Library/Core/LogTestUtil.h"
#include "Support/FakeClock.h"

namespace {

using namespace GameLib;

TEST(Memory, ZeroBytesGiveAOneByteBlock) {
  const std::uint32_t total = GetMemAllocTotalSize();
  void* block = DXALLOC(0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GetAllocSize(block), 1u);
  EXPECT_EQ(GetMemAllocTotalSize(), total + 1);
  DXFREE(block);
  EXPECT_EQ(GetMemAllocTotalSize(), total);
}

TEST(Memory, HeapChoiceSplitsAt64KiBAndReallocationStaysInItsHeap) {
  struct Case {
    std::uint32_t size;
    bool small;
  };
  for (const Case c : {Case{1, true}, Case{65536, true}, Case{65537, false}, Case{1 << 24, false}}) {
    void* block = DXALLOC(c.size);
    ASSERT_NE(block, nullptr) << c.size;
    EXPECT_EQ(Heap_TagOf(block)->Heap, c.small ? GetMemSmallHeap() : GetMemLargeHeap()) << c.size;
    DXFREE(block);
  }
  void* grown = DXALLOC(100);
  grown = DXREALLOC(grown, 200000);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(Heap_TagOf(grown)->Heap, GetMemSmallHeap());
  void* shrunk = DXALLOC(100000);
  shrunk = DXREALLOC(shrunk, 10);
  ASSERT_NE(shrunk, nullptr);
  EXPECT_EQ(Heap_TagOf(shrunk)->Heap, GetMemLargeHeap());
  DXFREE(grown);
  DXFREE(shrunk);
  EXPECT_EQ(MemCheck(), 0);
}

TEST(Memory, ReallocationOfNullAllocatesAndAFailedOneKeepsTheBlock) {
  const int count = GetMemAllocCount();
  const std::uint32_t total = GetMemAllocTotalSize();
  void* block = DXREALLOC(nullptr, 48);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GetMemAllocCount(), count + 1);
  EXPECT_EQ(GetMemAllocTotalSize(), total + 48);
  {
    logtest::LogCapture log;
    EXPECT_EQ(DXREALLOC(block, 0), nullptr);
    EXPECT_TRUE(log.Contains("Alloc memory dump")) << "a failed reallocation logs the dump";
  }
  EXPECT_EQ(GetMemAllocTotalSize(), total + 48);
  EXPECT_EQ(DXFREE(block), 0);
  EXPECT_EQ(GetMemAllocCount(), count);
}

TEST(Memory, FailedAllocationReturnsNullAndLogsTheDump) {
  const int count = GetMemAllocCount();
  const std::uint32_t total = GetMemAllocTotalSize();
  logtest::LogCapture log;
  standin::SetVirtualAllocFailuresForTests(1 << 20, 0);
  void* block = DXALLOC(256u << 20);  // needs a new area of the large heap
  standin::ClearVirtualAllocFailuresForTests();
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(GetMemAllocCount(), count);
  EXPECT_EQ(GetMemAllocTotalSize(), total);
  EXPECT_TRUE(log.Contains("ヒープ用メモリの確保に失敗しました"));
  EXPECT_TRUE(log.Contains("Alloc memory dump\r\n"));
  EXPECT_EQ(MemCheck(), 0) << "running out of memory leaves both heaps usable";
  block = DXALLOC(100);
  EXPECT_NE(block, nullptr);
  DXFREE(block);
}

TEST(Memory, CheckLooksAtTheLargeHeapEvenWhenTheSmallOneFails) {
  DXFREE(DXALLOC(8));  // the memory manager is set up
  HeapContext* small = GetMemSmallHeap();
  HeapContext* large = GetMemLargeHeap();
  ASSERT_EQ(MemCheck(), 0);
  logtest::LogCapture log;
  // The small heap fails without a word; the large one's totals disagree.
  small->Broken = 1;
  large->TotalUseSize += 16;
  EXPECT_EQ(MemCheck(), -1);
  EXPECT_TRUE(log.Contains("総メモリサイズが一致しません")) << "the large heap was not checked";
  large->TotalUseSize -= 16;
  small->Broken = 0;
  large->Broken = 0;
  EXPECT_EQ(MemCheck(), 0);
}

TEST(Memory, FreeingTwiceIsReportedAndLeavesTheTotals) {
  // A block of a private heap, so that the library's heaps stay usable.
  HeapContext heap{};
  ASSERT_EQ(CreateHeap(&heap, kHeapStrategyTLSF, 16, 1, 0x100000, nullptr, &Heap_VirtualAlloc, &Heap_VirtualAddress,
                       &Heap_VirtualSize, &Heap_VirtualFree, nullptr, 0, 0, 0, nullptr, 0, nullptr),
            0);
  void* keep = AllocHeapBlock(&heap, 32, 0, 0, "Keep.cpp", 1);
  void* block = AllocHeapBlock(&heap, 32, 0, 0, "Twice.cpp", 2);
  ASSERT_EQ(FreeMemory(block), 0);
  const int count = GetMemAllocCount();
  const std::uint32_t total = GetMemAllocTotalSize();
  logtest::LogCapture log;
  EXPECT_EQ(MemFree(block), -1);
  EXPECT_EQ(GetMemAllocCount(), count);
  EXPECT_EQ(GetMemAllocTotalSize(), total);
  EXPECT_TRUE(log.Contains("解放済みのメモリ"));
  (void)keep;
  DestroyHeap(&heap);
}

TEST(Memory, DumpListsLiveBlocksWithTheirSourceAndTheTotals) {
  logtest::LogCapture log;
  void* block = MemAlloc(24, "Probe/MemoryDumpProbe.cpp", 4242);
  ASSERT_EQ(MemDump(), 0);
  const std::string text = log.Bytes();
  EXPECT_NE(text.find("\r\n"), std::string::npos);
  EXPECT_NE(text.find(":Alloc memory dump\r\n"), std::string::npos);
  EXPECT_NE(text.find("file:moryDumpProbe.cpp "), std::string::npos);
  EXPECT_NE(text.find("line:4242  "), std::string::npos);
  char totals[96];
  std::snprintf(totals, sizeof totals, "\tTotal size:%u(", GetMemAllocTotalSize());
  EXPECT_NE(text.find(totals), std::string::npos) << text;
  char count[32];
  std::snprintf(count, sizeof count, "kb)  Alloc num:%d\r\n", GetMemAllocCount());
  const std::size_t countAt = text.find(count);
  ASSERT_NE(countAt, std::string::npos) << text;
  // The dump closes with an empty entry: its time stamp and a line end.
  const std::string last = text.substr(countAt + std::strlen(count));
  ASSERT_GE(last.size(), 4u) << text;
  EXPECT_EQ(last.substr(last.size() - 3), ":\r\n") << last;
  EXPECT_EQ(last.find_first_not_of("0123456789"), last.size() - 3) << last;
  MemFree(block);
}

TEST(Memory, HeapClockStampsSecondsOfTheMillisecondClock) {
  testsupport::FakeClock clock;
  ASSERT_EQ(InitializeMemoryManager(), 0);
  clock.AdvanceMilliseconds(12345);
  ProcessMemoryManager();
  void* block = DXALLOC(8);
  EXPECT_EQ(Heap_TagOf(block)->Time, static_cast<std::uint16_t>(GetMilliSecondCount() / 1000));
  DXFREE(block);
}

TEST(Memory, ThreadsAllocateAndFreeConcurrently) {
  const int count = GetMemAllocCount();
  const std::uint32_t total = GetMemAllocTotalSize();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      std::vector<unsigned char*> blocks;
      for (int i = 0; i < 500; ++i) {
        const std::uint32_t size = 1 + static_cast<std::uint32_t>((i * 7919 + t * 31) % 90000);
        auto* block = static_cast<unsigned char*>(DXALLOC(size));
        if (block == nullptr) continue;
        block[0] = static_cast<unsigned char>(t);
        block[size - 1] = static_cast<unsigned char>(t);
        blocks.push_back(block);
        if (i % 3 == 0) {
          DXFREE(blocks.front());
          blocks.erase(blocks.begin());
        }
      }
      for (unsigned char* block : blocks) DXFREE(block);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(GetMemAllocCount(), count);
  EXPECT_EQ(GetMemAllocTotalSize(), total);
  EXPECT_EQ(MemCheck(), 0);
}

}  // namespace

namespace {

// Under AddressSanitizer the library heap marks what callers may not touch:
// an overrun, an underrun or a use after free of a library block is reported
// at the faulty access, not later by the heap's own check.
TEST(MemoryDeathTest, WrongAccessesToLibraryBlocksAreReportedWhereTheyHappen) {
#if !defined(MEMORY_TEST_UNDER_ASAN)
  GTEST_SKIP() << "needs AddressSanitizer (the dev preset)";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // How the block is come by before the wrong access.
  enum class Before { Allocated, Freed };
  struct Case {
    const char* what;
    std::size_t size;
    long offset;  // from the block's start
    Before before;
  };
  const Case cases[] = {
      {"one byte past a small block", 10, 10, Before::Allocated},
      {"into the end guard", 32, 40, Before::Allocated},
      {"one byte before the block", 64, -1, Before::Allocated},
      {"past a large-heap block", 70000, 70000, Before::Allocated},
      {"after the block is freed", 100, 0, Before::Freed},
  };
  // The children's reports are matched by their first line only: they skip
  // symbolising their stacks, which against the sanitized libraries' debug
  // information took most of the test's time.
  const char* asanOptions = std::getenv("ASAN_OPTIONS");
  const std::string savedOptions = asanOptions != nullptr ? asanOptions : "";
  setenv("ASAN_OPTIONS", (savedOptions.empty() ? "symbolize=0" : savedOptions + ":symbolize=0").c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DEATH(
        {
          // A neighbour keeps the heap's area mapped after the block is freed.
          DXALLOC(c.size);
          auto* block = static_cast<volatile unsigned char*>(DXALLOC(c.size));
          if (c.before != Before::Allocated) DXFREE(const_cast<unsigned char*>(block));
          block[c.offset] = 1;
        },
        "AddressSanitizer: use-after-poison");
  }
  if (asanOptions != nullptr) {
    setenv("ASAN_OPTIONS", savedOptions.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
  // What belongs to the caller stays usable: every requested byte.
  auto* block = static_cast<unsigned char*>(DXALLOC(10));
  std::memset(block, 7, 10);
  block = static_cast<unsigned char*>(DXREALLOC(block, 5000));
  std::memset(block, 8, 5000);
  EXPECT_EQ(DXFREE(block), 0);
#endif
}

// Ending the allocator gives its heaps back: the next allocation starts it
// again on fresh heaps. Run in a child process, since the end takes the
// blocks of every other test with it.
TEST(MemoryDeathTest, AllocationAfterTheEndStartsAgainOnFreshHeaps) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        DXFREE(DXALLOC(48));
        TerminateMemoryManager();
        void* block = DXALLOC(48);
        const bool started = block != nullptr && GetMemAllocCount() == 1 && GetMemAllocTotalSize() == 48;
        const bool freed = DXFREE(block) == 0 && GetMemAllocCount() == 0 && MemCheck() == 0;
        std::_Exit(started && freed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The allocator's heaps free as the heap manager does on its own: a freed
// block merges with its free neighbours at once, and an area from the
// system goes back as soon as its last block is freed. Blocks are carved to
// the size the layout needs, and each call takes the heap's own lock. Run
// in a child process on fresh heaps, so that no other test's blocks share
// the areas.
TEST(MemoryDeathTest, FreedBlocksMergeAtOnceAndAnEmptiedAreaGoesBackToTheSystem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TerminateMemoryManager();
        int failures = 0;
        auto expect = [&](bool ok, int code) {
          if (!ok) failures |= code;
        };
        HeapContext* small = GetMemSmallHeap();
        HeapContext* large = GetMemLargeHeap();
        void* keep = DXALLOC(16);
        const int regions = standin::GetVirtualRegionCountForTests();
        // 1,100 bytes: the user address lies 144 bytes past the tag; the
        // next tag starts after the 1,104 rounded bytes and the end guard.
        void* block = DXALLOC(1100);
        expect(Heap_TagOf(block)->Size == 1264, 1);
        expect(std::strstr(small->Lock.FileName, "DxHeap.cpp") != nullptr, 2);
        const int usedTags = small->UseTagNum;
        const std::uint64_t freeBytes = small->TotalFreeSize;
        DXFREE(block);
        expect(small->UseTagNum == usedTags - 1 && small->TotalFreeSize == freeBytes + 1264, 4);
        expect(MemCheck() == 0, 8);  // no two free neighbours
        // A 2 MiB block takes a new area of the large heap; its free
        // returns it.
        void* big = DXALLOC(2u << 20);
        expect(big != nullptr && large->HeapMemFirst != nullptr, 16);
        expect(standin::GetVirtualRegionCountForTests() == regions + 1, 32);
        DXFREE(big);
        expect(large->HeapMemFirst == nullptr && standin::GetVirtualRegionCountForTests() == regions, 64);
        DXFREE(keep);
        expect(small->HeapMemFirst == nullptr && MemCheck() == 0, 128);
        std::_Exit(failures);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
