#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Core/VirtualMemory.h"
#include "DxHeap.h"
#include "Library/Core/LogTestUtil.h"

using namespace GameLib;

namespace {

constexpr std::size_t kUserOffset = (kHeapUserOffsetMin + 15) / 16 * 16;

std::uintptr_t Addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

int AreaCount(const HeapContext& heap) {
  int count = 0;
  for (HeapMemInfo* area = heap.HeapMemFirst; area != nullptr; area = area->Next) ++count;
  return count;
}

class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    regions_ = standin::GetVirtualRegionCountForTests();
    Create(0x400000);
  }
  void TearDown() override {
    DestroyHeap(&heap_);
    standin::ClearVirtualAllocFailuresForTests();
    EXPECT_EQ(standin::GetVirtualRegionCountForTests(), regions_) << "every area goes back to the system";
  }
  // separate: tags and area records kept apart, in arrays of the given
  // lengths.
  void Create(std::size_t growth, int autoAlloc = 1, int strategy = kHeapStrategyTLSF, bool separate = false,
              int tagCount = 4096, int areaCount = 16) {
    DestroyHeap(&heap_);
    tags_.assign(separate ? tagCount : 0, MemTag{});
    areas_.assign(separate ? areaCount : 0, HeapMemInfo{});
    ASSERT_EQ(CreateHeap(&heap_, strategy, 16, autoAlloc, growth, nullptr, &Heap_VirtualAlloc, &Heap_VirtualAddress,
                         &Heap_VirtualSize, &Heap_VirtualFree, nullptr, 0, separate ? 1 : 0, tagCount, tags_.data(),
                         areaCount, areas_.data()),
              0);
  }
  void* Alloc(std::size_t size, std::size_t aligned = 0, const char* file = "HeapTest.cpp", int line = 1,
              int fromTop = 0) {
    return AllocHeapBlock(&heap_, size, aligned, fromTop, file, line);
  }
  void MixedSizesKeepTheirContents(bool fromTopToo);

  HeapContext heap_{};
  int regions_ = 0;
  std::vector<MemTag> tags_;
  std::vector<HeapMemInfo> areas_;
};

TEST_F(HeapTest, FirstAllocationGrowsByOneSystemAreaAndFreeingReturnsIt) {
  void* block = Alloc(100);
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(AreaCount(heap_), 1);
  EXPECT_EQ(standin::GetVirtualRegionCountForTests(), regions_ + 1);
  EXPECT_GE(heap_.HeapMemFirst->Size, kHeapSystemAreaMin);
  EXPECT_EQ(heap_.HeapMemFirst->Flags & kHeapMemInfoFromSystem, kHeapMemInfoFromSystem);
  EXPECT_EQ(GetAllocSize(block), 100u);
  EXPECT_EQ(heap_.UseTagNum, 1);
  EXPECT_EQ(heap_.FreeTagNum, 1);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);

  EXPECT_EQ(FreeMemory(block), 0);
  EXPECT_EQ(AreaCount(heap_), 0);
  EXPECT_EQ(standin::GetVirtualRegionCountForTests(), regions_);
  EXPECT_EQ(heap_.TotalFreeSize + heap_.TotalUseSize, 0u);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);
}

// A deterministic mix of small and large blocks, freed out of order, each
// filled with its own pattern: no block may overlap another, and the heap
// stays consistent throughout.
TEST_F(HeapTest, MixedSizesKeepTheirContentsAndTheHeapConsistent) { MixedSizesKeepTheirContents(false); }

// The single free list, with every other block placed from the top.
TEST_F(HeapTest, SingleListMixedSizesKeepTheirContentsAndTheHeapConsistent) {
  Create(0x400000, 1, kHeapStrategySingleList);
  MixedSizesKeepTheirContents(true);
}

// Both strategies with tags and area records kept apart.
TEST_F(HeapTest, SeparateRecordsMixedSizesKeepTheirContentsAndTheHeapConsistent) {
  for (const int strategy : {kHeapStrategyTLSF, kHeapStrategySingleList}) {
    SCOPED_TRACE(strategy);
    Create(0x400000, 1, strategy, true);
    MixedSizesKeepTheirContents(strategy == kHeapStrategySingleList);
    EXPECT_EQ(heap_.SepTagArrayUseNum, 0);
    EXPECT_EQ(heap_.SepHeapMemArrayUseNum, 0);
  }
}

void HeapTest::MixedSizesKeepTheirContents(bool fromTopToo) {
  struct Live {
    std::uint8_t* data;
    std::size_t size;
    std::uint8_t fill;
  };
  std::vector<Live> live;
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  static const std::size_t kSizes[] = {1, 15, 16, 17, 100, 1000, 4096, 65536, 65537, 300000, 1 << 21};
  static const std::size_t kAligns[] = {0, 16, 32, 256, 4096};
  auto check = [](const Live& block) {
    for (std::size_t i = 0; i < block.size; i += 1 + block.size / 64) {
      if (block.data[i] != block.fill) return false;
    }
    return block.data[block.size - 1] == block.fill;
  };
  for (int step = 0; step < 3000; ++step) {
    if (live.size() < 40 && (live.empty() || next() % 3 != 0)) {
      const std::size_t size = kSizes[next() % std::size(kSizes)] + next() % 7;
      const std::size_t align = kAligns[next() % std::size(kAligns)];
      auto* data = static_cast<std::uint8_t*>(Alloc(size, align, "HeapTest.cpp", 1, fromTopToo && step % 2 == 0));
      ASSERT_NE(data, nullptr) << size;
      EXPECT_EQ(Addr(data) % (align == 0 ? 16 : align), 0u);
      EXPECT_EQ(GetAllocSize(data), size);
      const auto fill = static_cast<std::uint8_t>(step);
      std::memset(data, fill, size);
      live.push_back({data, size, fill});
    } else {
      const std::size_t index = next() % live.size();
      ASSERT_TRUE(check(live[index])) << "block " << index << " was overwritten";
      ASSERT_EQ(FreeMemory(live[index].data), 0);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(index));
    }
    if (step % 250 == 0) {
      ASSERT_EQ(HeapErrorCheck(&heap_), 0) << "step " << step;
    }
  }
  for (const Live& block : live) {
    ASSERT_TRUE(check(block));
    ASSERT_EQ(FreeMemory(block.data), 0);
  }
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);
  EXPECT_EQ(heap_.UseTagNum, 0);
  EXPECT_EQ(AreaCount(heap_), 0);
}

TEST_F(HeapTest, FreedNeighboursMergeIntoOneBlock) {
  void* a = Alloc(1000);
  void* b = Alloc(2000);
  void* c = Alloc(3000);
  void* keep = Alloc(50);  // keeps the area alive
  MemTag* tagA = Heap_TagOf(a);
  ASSERT_EQ(tagA->Next, Heap_TagOf(b));
  const std::uint32_t sizeA = tagA->Size;
  const std::uint32_t sizeB = Heap_TagOf(b)->Size;
  const std::uint32_t sizeC = Heap_TagOf(c)->Size;

  ASSERT_EQ(FreeMemory(a), 0);
  ASSERT_EQ(FreeMemory(c), 0);
  const int freeBefore = heap_.FreeTagNum;
  ASSERT_EQ(FreeMemory(b), 0);  // merges with both sides
  EXPECT_EQ(heap_.FreeTagNum, freeBefore - 1);
  EXPECT_EQ(tagA->Size, sizeA + sizeB + sizeC);
  EXPECT_EQ(tagA->Next, Heap_TagOf(keep));
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);
  // The merged block serves a request of the combined size in place.
  void* again = Alloc(5000);
  EXPECT_EQ(Heap_TagOf(again), tagA);
  FreeMemory(again);
  FreeMemory(keep);
}

// In a caller-given area of exact size, the rest of a carved block becomes a
// free tag only from kHeapBlockSplitMin bytes on.
TEST_F(HeapTest, RestBecomesAFreeBlockOnlyFromTheSplitMinimum) {
  Create(0, 0);
  const std::size_t request = 256;
  for (const std::size_t rest : {kHeapBlockSplitMin - 16, kHeapBlockSplitMin}) {
    SCOPED_TRACE(rest);
    const std::size_t tagBytes = kUserOffset + request + kHeapGuardBytes + rest;
    // The area's one free block must lie in a class above the search size's.
    int fliSearch, sliSearch, fliBlock, sliBlock;
    Heap_SizeClass(request + kHeapBlockSplitMin + 16, &fliSearch, &sliSearch);
    Heap_SizeClass(tagBytes, &fliBlock, &sliBlock);
    ASSERT_TRUE(fliBlock > fliSearch || (fliBlock == fliSearch && sliBlock > sliSearch));

    alignas(16) static std::uint8_t area[4096];
    Create(0, 0);
    ASSERT_EQ(AddHeapArea(&heap_, area, kHeapMemInfoBytes + tagBytes), 0);
    void* block = Alloc(request);
    ASSERT_NE(block, nullptr);
    MemTag* tag = Heap_TagOf(block);
    if (rest < kHeapBlockSplitMin) {
      EXPECT_EQ(tag->Size, tagBytes);
      EXPECT_EQ(heap_.FreeTagNum, 0);
      EXPECT_EQ(tag->Flags & kMemTagHasNext, 0);
    } else {
      EXPECT_EQ(tag->Size, tagBytes - rest);
      EXPECT_EQ(heap_.FreeTagNum, 1);
      ASSERT_NE(tag->Flags & kMemTagHasNext, 0);
      EXPECT_EQ(tag->Next->Size, rest);
      EXPECT_STREQ(tag->Next->Name, "Free");
    }
    EXPECT_EQ(Addr(block) - Addr(tag), kUserOffset);
    EXPECT_EQ(HeapErrorCheck(&heap_), 0);
    // A caller-given area stays with the heap when it empties.
    EXPECT_EQ(FreeMemory(block), 0);
    EXPECT_EQ(AreaCount(heap_), 1);
    EXPECT_EQ(HeapErrorCheck(&heap_), 0);
  }
}

TEST_F(HeapTest, CallerAreaBelowTheMinimumIsRefused) {
  logtest::LogCapture log;
  Create(0, 0);
  alignas(16) static std::uint8_t area[1024];
  EXPECT_EQ(AddHeapArea(&heap_, area, kHeapAreaMin - 16), -1);
  EXPECT_TRUE(log.Contains("が小さすぎます、最低でも " + std::to_string(kHeapAreaMin) + "byte 必要です"));
  EXPECT_EQ(AreaCount(heap_), 0);
  EXPECT_EQ(AddHeapArea(&heap_, area, kHeapAreaMin), 0);
  EXPECT_EQ(Alloc(1), nullptr) << "the minimum area holds no block";
  EXPECT_EQ(Alloc(0), nullptr);
}

TEST_F(HeapTest, ReallocationInPlaceAndMoved) {
  auto* p = static_cast<std::uint8_t*>(Alloc(4096));
  void* fence = Alloc(64);  // a used next neighbour after the tail
  for (int i = 0; i < 4096; ++i) p[i] = static_cast<std::uint8_t>(i * 7);

  // Shrinking keeps the address and frees the tail.
  const int freeBefore = heap_.FreeTagNum;
  ASSERT_EQ(ReallocMemory(p, 100, 0, "Shrink.cpp", 5), p);
  EXPECT_EQ(GetAllocSize(p), 100u);
  EXPECT_EQ(heap_.FreeTagNum, freeBefore + 1);
  MemTag* tail = Heap_TagOf(p)->Next;
  EXPECT_EQ(tail->Flags & kMemTagUsed, 0);
  EXPECT_EQ(tail->Next, Heap_TagOf(fence));
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);

  // Growing into the free tail stays in place.
  ASSERT_EQ(ReallocMemory(p, 2000, 0, "Grow.cpp", 6), p);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], static_cast<std::uint8_t>(i * 7));

  // Growing past the used neighbour moves the block and keeps its bytes.
  auto* moved = static_cast<std::uint8_t*>(ReallocMemory(p, 10000, 0, "Move.cpp", 7));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, p);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(moved[i], static_cast<std::uint8_t>(i * 7));
  EXPECT_EQ(GetAllocSize(moved), 10000u);
  EXPECT_STREQ(Heap_TagOf(moved)->Name, "Move.cpp");
  EXPECT_EQ(heap_.UseTagNum, 2);

  // The same size only stamps the tag again; size 0 refuses and keeps it.
  const std::uint32_t id = MemTag_GetID(Heap_TagOf(moved));
  EXPECT_EQ(ReallocMemory(moved, 10000, 0, "Again.cpp", 8), moved);
  EXPECT_NE(MemTag_GetID(Heap_TagOf(moved)), id);
  EXPECT_STREQ(Heap_TagOf(moved)->Name, "Again.cpp");
  EXPECT_EQ(ReallocMemory(moved, 0, 0, nullptr, 0), nullptr);
  EXPECT_EQ(GetAllocSize(moved), 10000u);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);
  FreeMemory(moved);
  FreeMemory(fence);
}

TEST_F(HeapTest, ReallocationToAStricterAlignmentMovesAndKeepsTheBytesThatFit) {
  // Each case starts from a block whose address misses the alignment asked
  // for, so the block must move: the result is aligned, holds the old bytes
  // up to the smaller size and writes nothing past the new block.
  struct Case {
    std::size_t oldSize;
    std::size_t newSize;
    std::size_t alignment;
  };
  const Case cases[] = {
      {961, 961, 64},      // same size: not merely stamped in place
      {287, 5000, 4096},   // growth: the copy is not cut by the alignment
      {1000, 10, 32},      // shrink: only the new size is copied
      {3000, 2000, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alignment);
    std::vector<void*> pads;
    auto* p = static_cast<std::uint8_t*>(Alloc(c.oldSize));
    while (Addr(p) % c.alignment == 0) {
      pads.push_back(p);
      p = static_cast<std::uint8_t*>(Alloc(c.oldSize));
    }
    for (std::size_t i = 0; i < c.oldSize; ++i) p[i] = static_cast<std::uint8_t>(i * 13 + 1);
    void* fence = Alloc(64);

    auto* q = static_cast<std::uint8_t*>(ReallocMemory(p, c.newSize, c.alignment, "Align.cpp", 9));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(Addr(q) % c.alignment, 0u);
    EXPECT_EQ(GetAllocSize(q), c.newSize);
    const std::size_t kept = c.newSize < c.oldSize ? c.newSize : c.oldSize;
    for (std::size_t i = 0; i < kept; ++i) ASSERT_EQ(q[i], static_cast<std::uint8_t>(i * 13 + 1)) << i;
    EXPECT_EQ(HeapErrorCheck(&heap_), 0);
    EXPECT_EQ(FreeMemory(q), 0);
    EXPECT_EQ(FreeMemory(fence), 0);
    for (void* pad : pads) EXPECT_EQ(FreeMemory(pad), 0);
  }
}

TEST_F(HeapTest, ReallocationThatCannotGrowKeepsTheBlock) {
  void* p = Alloc(1000);
  void* fence = Alloc(64);
  std::memset(p, 0x3C, 1000);
  standin::SetVirtualAllocFailuresForTests(1000, 0);
  logtest::LogCapture log;
  EXPECT_EQ(ReallocMemory(p, 50 << 20, 0, nullptr, 0), nullptr);
  EXPECT_EQ(GetAllocSize(p), 1000u);
  EXPECT_EQ(static_cast<std::uint8_t*>(p)[999], 0x3C);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);
  FreeMemory(p);
  FreeMemory(fence);
}

TEST_F(HeapTest, TagRecordsNameLineAndARunningId) {
  struct Case {
    const char* file;
    int line;
    const char* name;
    int storedLine;
  };
  const Case cases[] = {
      {"abcdefghijklmnopq", 12, "abcdefghijklmnopq", 12},     // 17 characters: whole
      {"/src/abcdefghijklmnopqrst", 70000, "defghijklmnopqrst", 70000},  // last 17
      {nullptr, 262143, "NoName", 262143},
      {"x.cpp", -5, "x.cpp", 0},
  };
  for (const Case& c : cases) {
    void* block = Alloc(32, 0, c.file, c.line);
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(Heap_TagOf(block)->Name, c.name);
    EXPECT_EQ(MemTag_GetLine(Heap_TagOf(block)), c.storedLine);
    FreeMemory(block);
  }
  void* keep = Alloc(16);
  heap_.NextID = 0xFFFFFF;
  SetHeapClock(&heap_, 0x12345);
  void* block = Alloc(16);
  EXPECT_EQ(MemTag_GetID(Heap_TagOf(block)), 0xFFFFFFu);
  EXPECT_EQ(Heap_TagOf(block)->Time, 0x2345);
  EXPECT_EQ(MemTag_GetID(Heap_TagOf(block)->Next), 0u) << "the split-off free block takes the next ID";
  FreeMemory(block);
  FreeMemory(keep);
}

TEST_F(HeapTest, DumpLogsOneInformationLinePerUsedBlock) {
  logtest::LogCapture log;
  auto* block = static_cast<std::uint8_t*>(Alloc(20, 0, "Source/DumpProbe.cpp", 321));
  for (int i = 0; i < 20; ++i) block[i] = static_cast<std::uint8_t>(i);
  void* hidden = Alloc(20, 0, "Hidden.cpp", 1);
  Heap_TagOf(hidden)->Flags |= kMemTagNoDump;
  SetHeapClock(&heap_, 7);
  ASSERT_EQ(DumpHeapBlocks(&heap_), 0);
  const std::string text = log.Bytes();
  const MemTag* tag = Heap_TagOf(block);
  // The block size's own kb value is left out: its rounding is the print
  // engine's business.
  char head[64];
  std::snprintf(head, sizeof head, "\tsize:%10u(", tag->Size);
  char expected[256];
  std::snprintf(expected, sizeof expected,
                "kb)  user size:        20(     0.020kb)  time:00000  file:%-26s  line:321     ID:%-5u  "
                "addr:%016llx  data:[00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f]\r\n",
                "rce/DumpProbe.cpp", MemTag_GetID(tag), static_cast<unsigned long long>(Addr(block)));
  const std::size_t at = text.find(head);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find(expected), at + std::strlen(head) + 10) << text;
  EXPECT_EQ(text.find("Hidden.cpp"), std::string::npos);
  FreeMemory(block);
  FreeMemory(hidden);
}

// Writes one byte the heap keeps for itself. Under AddressSanitizer the heap
// marks such bytes, so the deliberate write opens its byte first.
void DamageOnPurpose(std::uint8_t* byte, std::uint8_t value) {
  ASAN_UNPOISON_MEMORY_REGION(byte, 1);
  *byte = value;
}

// Each kind of damage is found, logged with its message, and the heap is not
// used further.
TEST_F(HeapTest, DamageIsFoundLoggedAndStopsTheHeap) {
  struct Case {
    const char* what;
    std::function<int(HeapContext&, std::uint8_t*)> act;  // damages, then runs the call that finds it
    std::string message;
  };
  const Case cases[] = {
      {"overrun into the end guard",
       [](HeapContext& heap, std::uint8_t* p) {
         MemTag* tag = Heap_TagOf(p);
         DamageOnPurpose(reinterpret_cast<std::uint8_t*>(tag) + tag->Size - 1, 0);
         return HeapErrorCheck(&heap);
       },
       "HeapErrorCheck Error : デバッグ領域の破壊を確認しました"},
      {"underrun into the front guard",
       [](HeapContext&, std::uint8_t* p) {
         DamageOnPurpose(reinterpret_cast<std::uint8_t*>(Heap_TagOf(p)) + sizeof(MemTag), 0x11);
         return FreeMemory(p);
       },
       "FreeMemory Error : デバッグ領域の破壊を確認しました"},
      {"double free",
       [](HeapContext&, std::uint8_t* p) {
         FreeMemory(p);
         return FreeMemory(p);
       },
       "FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました"},
      {"size query on a freed block",
       [](HeapContext&, std::uint8_t* p) {
         FreeMemory(p);
         return GetAllocSize(p) == 0 ? -1 : 0;
       },
       "GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました"},
      {"damaged magic",
       [](HeapContext& heap, std::uint8_t* p) {
         Heap_TagOf(p)->MagicID = 0;
         return HeapErrorCheck(&heap);
       },
       "HeapErrorCheck Error : メモリタグの MagicID が不正です"},
      {"used count",
       [](HeapContext& heap, std::uint8_t*) {
         heap.UseTagNum += 1;
         return HeapErrorCheck(&heap);
       },
       "HeapErrorCheck Error : 使用メモリタグの数が一致しません  UseNum:2  Heap->UseTagNum:3"},
      {"first-level bitmap",
       [](HeapContext& heap, std::uint8_t*) {
         heap.TlsfFirstBitmap ^= 1u;
         return HeapErrorCheck(&heap);
       },
       "HeapErrorCheck Error : TLSFエラー　　カテゴリ１テーブルエラー"},
      {"size of a free block",
       [](HeapContext& heap, std::uint8_t* p) {
         MemTag* rest = Heap_TagOf(p)->Next->Next;
         rest->FLI = static_cast<std::uint8_t>(rest->FLI - 1);
         return HeapErrorCheck(&heap);
       },
       "HeapErrorCheck Error : TLSFエラー　　空きメモリタグカテゴリ情報エラー"},
      {"free total",
       [](HeapContext& heap, std::uint8_t*) {
         heap.TotalFreeSize += 16;
         return HeapErrorCheck(&heap);
       },
       "HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Create(0x400000);
    logtest::LogCapture log;
    auto* p = static_cast<std::uint8_t*>(Alloc(100));
    void* other = Alloc(100);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(HeapErrorCheck(&heap_), 0);
    EXPECT_EQ(c.act(heap_, p), -1);
    EXPECT_TRUE(log.Contains(c.message)) << log.Bytes();
    if (c.message.find("デバッグ領域") != std::string::npos || c.message.find("解放済み") != std::string::npos) {
      EXPECT_TRUE(log.Contains("\tsize:")) << "the block's information line follows";
    }
    EXPECT_EQ(heap_.Broken, 1);
    EXPECT_EQ(Alloc(16), nullptr);
    EXPECT_EQ(HeapErrorCheck(&heap_), -1);
  }
}

TEST_F(HeapTest, GrowthHalvesItsSizeWhenTheSystemRefusesAndFailsBelowTwoMegabytes) {
  logtest::LogCapture log;
  Create(8 << 20);
  // Areas above 5 MiB are refused: 8 and 4 MiB of growth fail, 2 MiB works.
  standin::SetVirtualAllocFailuresForTests(0, 5 << 20);
  void* block = Alloc(100);
  ASSERT_NE(block, nullptr);
  EXPECT_GT(heap_.HeapMemFirst->Size, 3u << 20);
  EXPECT_LE(heap_.HeapMemFirst->Size, 5u << 20);
  EXPECT_TRUE(log.Contains("ヒープ用メモリの確保に失敗しました"));
  FreeMemory(block);

  // Nothing above 2 MiB: halving ends below 2 MiB and the allocation fails.
  standin::SetVirtualAllocFailuresForTests(0, 2 << 20);
  EXPECT_EQ(Alloc(100), nullptr);
  EXPECT_EQ(heap_.Broken, 0) << "running out of memory is no damage";
  standin::ClearVirtualAllocFailuresForTests();
  block = Alloc(100);
  EXPECT_NE(block, nullptr);
  FreeMemory(block);

  // Without growth nothing is asked of the system.
  Create(0x400000, 0);
  EXPECT_EQ(Alloc(100), nullptr);
  EXPECT_EQ(AddHeapArea(&heap_, nullptr, 100), -1);
}

TEST_F(HeapTest, LargeRequestsGetAnAreaThatHoldsThem) {
  for (const std::size_t size : {std::size_t{40} << 20, std::size_t{200} << 20}) {
    auto* block = static_cast<std::uint8_t*>(Alloc(size));
    ASSERT_NE(block, nullptr) << size;
    block[0] = 1;
    block[size - 1] = 2;
    EXPECT_EQ(HeapErrorCheck(&heap_), 0);
    FreeMemory(block);
  }
  EXPECT_EQ(Alloc(std::size_t{3} << 30), nullptr) << "beyond what a tag's size holds";
}

// First fit takes the lowest free block that holds the request; from the
// top, the block is placed at the end of the highest one and the part below
// stays free, unless it is too small for a block of its own.
TEST_F(HeapTest, SingleListFitsFirstFromEitherEnd) {
  Create(0x400000, 1, kHeapStrategySingleList);
  auto* low = static_cast<std::uint8_t*>(Alloc(100));
  ASSERT_NE(low, nullptr);
  const HeapMemInfo* area = heap_.HeapMemFirst;
  const std::uintptr_t areaEnd = Addr(area->AlignedAddress) + area->AlignedSize;
  EXPECT_EQ(Addr(low), Addr(area->FirstTag) + kUserOffset);
  auto* high = static_cast<std::uint8_t*>(Alloc(100, 0, "HeapTest.cpp", 1, 1));
  ASSERT_NE(high, nullptr);
  // The block's end guard closes the area: 100 bytes rounded to 112, then
  // the 16 guard bytes.
  EXPECT_EQ(Addr(high) + 112 + kHeapGuardBytes, areaEnd);
  EXPECT_EQ(heap_.FreeTagNum, 1);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);
  // Freed, the low block leaves a hole that the next first fit takes again.
  ASSERT_EQ(FreeMemory(low), 0);
  EXPECT_EQ(heap_.FreeFirstTag, area->FirstTag);
  EXPECT_EQ(Alloc(100), low);
  ASSERT_EQ(FreeMemory(low), 0);
  ASSERT_EQ(FreeMemory(high), 0);
  EXPECT_EQ(AreaCount(heap_), 0);
}

// ---- Tags and area records kept apart ---------------------------------------------------
//
// Offsets below are from the start A of a caller's area of 4096 bytes. A
// block starts at its tag's AllocAddress; its user address is the first
// multiple of the alignment at least 12 bytes in (the back link to the tag);
// the next block starts where the user bytes end, rounded up to 16.

TEST_F(HeapTest, SeparateRecordsLayBlocksOutWithoutTagsOrGuards) {
  alignas(64) static std::uint8_t area[4096];
  const std::uintptr_t a = Addr(area);
  constexpr int kTlsf = kHeapStrategyTLSF;
  constexpr int kSingle = kHeapStrategySingleList;
  struct Case {
    const char* what;
    int strategy;
    std::size_t size;
    std::size_t align;
    int fromTop;
    std::uintptr_t user;
    std::uintptr_t blockStart;
    std::uint32_t blockSize;
    std::uintptr_t freeStart;
    std::uint32_t freeSize;  // 0: no free block is left
  };
  const Case cases[] = {
      // 100 rounds to 112: user bytes 16-128, the rest from 128 on.
      {"TLSF", kTlsf, 100, 0, 0, 16, 0, 128, 128, 3968},
      {"single list, first fit", kSingle, 100, 0, 0, 16, 0, 128, 128, 3968},
      // The user bytes end at the area's end (4096 - 112 = 3984); the block
      // starts 16 below them.
      {"single list, from the top", kSingle, 100, 0, 1, 3984, 3968, 128, 0, 3968},
      // 100 rounds to 128 at 64: user at 64, the next block at 192.
      {"TLSF, 64-aligned", kTlsf, 100, 64, 0, 64, 0, 192, 192, 3904},
      // User bytes 16-4080: a 16-byte rest still becomes a block.
      {"TLSF, rest of 16 bytes", kTlsf, 4064, 0, 0, 16, 0, 4080, 4080, 16},
      // User bytes 16-4096 fill the area; the single list takes the one block
      // of exactly the search size 4096 (TLSF searches the class above).
      {"single list, whole area", kSingle, 4080, 0, 0, 16, 0, 4096, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Create(0, 0, c.strategy, true, 8, 2);
    ASSERT_EQ(AddHeapArea(&heap_, area, sizeof area), 0);
    EXPECT_EQ(heap_.HeapMemFirst, &areas_[0]);
    EXPECT_EQ(heap_.TotalFreeSize, 4096u) << "the whole area holds blocks";
    auto* user = static_cast<std::uint8_t*>(Alloc(c.size, c.align, "HeapTest.cpp", 1, c.fromTop));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(Addr(user) - a, c.user);
    MemTag* tag = Heap_TagOf(user);
    ASSERT_GE(Addr(tag), Addr(tags_.data()));
    ASSERT_LT(Addr(tag), Addr(tags_.data() + tags_.size())) << "the tag lies in its array";
    EXPECT_EQ(Addr(tag->AllocAddress) - a, c.blockStart);
    EXPECT_EQ(tag->Size, c.blockSize);
    EXPECT_EQ(tag->UserAddress, user);
    EXPECT_EQ(GetAllocSize(user), c.size);
    EXPECT_EQ(heap_.FreeTagNum, c.freeSize != 0 ? 1 : 0);
    EXPECT_EQ(heap_.SepTagArrayUseNum, c.freeSize != 0 ? 2 : 1);
    if (c.freeSize != 0) {
      const MemTag* rest = c.fromTop != 0 ? tag->Prev : tag->Next;
      ASSERT_NE(rest, nullptr);
      EXPECT_EQ(Addr(rest->AllocAddress) - a, c.freeStart);
      EXPECT_EQ(rest->Size, c.freeSize);
      EXPECT_STREQ(rest->Name, "Free");
    }
    std::memset(user, 0x5A, c.size);  // every user byte is the caller's
    EXPECT_EQ(HeapErrorCheck(&heap_), 0);
    EXPECT_EQ(FreeMemory(user), 0);
    EXPECT_EQ(heap_.FreeTagNum, 1);
    EXPECT_EQ(heap_.TotalFreeSize, 4096u);
    EXPECT_EQ(heap_.SepTagArrayUseNum, 1) << "a merged block's tag goes back to the array";
    EXPECT_EQ(AreaCount(heap_), 1) << "a caller's area stays";
    EXPECT_EQ(HeapErrorCheck(&heap_), 0);
  }
}

// With every tag in use a block is handed out whole; an area needs a record
// and a tag, and with none left nothing is asked of the system.
TEST_F(HeapTest, SeparateRecordsThatRunOutKeepBlocksWholeAndRefuseAreas) {
  alignas(16) static std::uint8_t area[4096];
  alignas(16) static std::uint8_t more[4096];
  const std::uintptr_t a = Addr(area);
  Create(0x400000, 1, kHeapStrategyTLSF, true, 2, 1);
  ASSERT_EQ(AddHeapArea(&heap_, area, sizeof area), 0);
  void* first = Alloc(100);   // user at 16, block 0-128; the rest takes the second tag
  void* second = Alloc(200);  // user at 144 (128 + 12, rounded up), the whole rest
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Addr(first) - a, 16u);
  EXPECT_EQ(Addr(second) - a, 144u);
  EXPECT_EQ(Heap_TagOf(second)->Size, 4096u - 128u);
  EXPECT_EQ(heap_.FreeTagNum, 0);
  EXPECT_EQ(heap_.SepTagArrayUseNum, 2);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);

  EXPECT_EQ(AddHeapArea(&heap_, more, sizeof more), -1);
  EXPECT_EQ(Alloc(100), nullptr) << "no growth without records";
  EXPECT_EQ(standin::GetVirtualRegionCountForTests(), regions_);
  EXPECT_EQ(AreaCount(heap_), 1);

  EXPECT_EQ(FreeMemory(first), 0);
  EXPECT_EQ(FreeMemory(second), 0);  // merges into the first
  EXPECT_EQ(heap_.FreeTagNum, 1);
  EXPECT_EQ(heap_.TotalFreeSize, 4096u);
  EXPECT_EQ(heap_.SepTagArrayUseNum, 1);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);
}

TEST_F(HeapTest, SeparateRecordsGrowFromTheSystemAndGiveAreasBack) {
  Create(0x400000, 1, kHeapStrategyTLSF, true, 8, 2);
  void* block = Alloc(100);
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(heap_.HeapMemFirst, &areas_[0]);
  const HeapMemInfo& area = areas_[0];
  EXPECT_EQ(area.Flags & kHeapMemInfoFromSystem, kHeapMemInfoFromSystem);
  EXPECT_EQ(area.TagAreaSize, area.AlignedSize) << "the record lies in its array, not in the area";
  EXPECT_EQ(Heap_TagOf(block)->AllocAddress, area.AlignedAddress);
  EXPECT_EQ(Addr(block), Addr(area.AlignedAddress) + 16);
  EXPECT_EQ(standin::GetVirtualRegionCountForTests(), regions_ + 1);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);

  EXPECT_EQ(FreeMemory(block), 0);
  EXPECT_EQ(AreaCount(heap_), 0);
  EXPECT_EQ(heap_.SepHeapMemArrayUseNum, 0);
  EXPECT_EQ(heap_.SepTagArrayUseNum, 0);
  EXPECT_EQ(standin::GetVirtualRegionCountForTests(), regions_);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);
}

TEST_F(HeapTest, SeparateRecordsReallocateInPlaceAndMoved) {
  alignas(16) static std::uint8_t area[8192];
  const std::uintptr_t a = Addr(area);
  Create(0, 0, kHeapStrategyTLSF, true, 8, 1);
  ASSERT_EQ(AddHeapArea(&heap_, area, sizeof area), 0);
  auto* p = static_cast<std::uint8_t*>(Alloc(1000));  // user 16-1016, block 0-1024
  ASSERT_EQ(Addr(p) - a, 16u);
  EXPECT_EQ(Heap_TagOf(p)->Size, 1024u);
  for (int i = 0; i < 1000; ++i) p[i] = static_cast<std::uint8_t>(i * 7);
  auto kept = [&](const std::uint8_t* data) {
    for (int i = 0; i < 100; ++i) {
      if (data[i] != static_cast<std::uint8_t>(i * 7)) return false;
    }
    return true;
  };

  // Shrinking: 100 rounds to 112, the block ends at 128 and the tail joins
  // the free rest.
  ASSERT_EQ(ReallocMemory(p, 100, 0, "Shrink.cpp", 5), p);
  EXPECT_EQ(Heap_TagOf(p)->Size, 128u);
  EXPECT_EQ(Heap_TagOf(p)->Next->Size, 8192u - 128u);
  EXPECT_EQ(heap_.FreeTagNum, 1);
  // Growing into the free neighbour: user bytes 16-2016.
  ASSERT_EQ(ReallocMemory(p, 2000, 0, "Grow.cpp", 6), p);
  EXPECT_EQ(Heap_TagOf(p)->Size, 2016u);
  EXPECT_TRUE(kept(p));
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);

  // A used neighbour (user at 2032, block 2016-2048): the block moves to
  // the free rest from 2048 on, user at 2064.
  void* fence = Alloc(16);
  ASSERT_EQ(Addr(fence) - a, 2032u);
  auto* moved = static_cast<std::uint8_t*>(ReallocMemory(p, 3000, 0, "Move.cpp", 7));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(Addr(moved) - a, 2064u);
  EXPECT_TRUE(kept(moved));
  EXPECT_EQ(GetAllocSize(moved), 3000u);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);
  EXPECT_EQ(FreeMemory(moved), 0);
  EXPECT_EQ(FreeMemory(fence), 0);
  EXPECT_EQ(heap_.FreeTagNum, 1);
  EXPECT_EQ(heap_.SepTagArrayUseNum, 1);
}

// Each damage is logged with the message of a heap whose tags are kept
// apart, and the heap is not used further.
TEST_F(HeapTest, SeparateRecordsDamageIsFoundWithItsOwnMessages) {
  alignas(16) static std::uint8_t area[4096];
  struct Case {
    const char* what;
    std::function<int(HeapContext&, std::uint8_t*, void*)> act;  // damages, then runs the call that finds it
    std::string message;
  };
  auto shift = [](std::uint8_t* p, std::ptrdiff_t by) {
    MemTag* tag = Heap_TagOf(p);
    tag->AllocAddress = static_cast<std::uint8_t*>(tag->AllocAddress) + by;
  };
  const Case cases[] = {
      {"double free",
       [](HeapContext&, std::uint8_t* p, void*) {
         FreeMemory(p);
         return FreeMemory(p);
       },
       "FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました"},
      {"block before its area",
       [&](HeapContext& heap, std::uint8_t* p, void*) {
         shift(p, -16);
         return HeapErrorCheck(&heap);
       },
       "HeapErrorCheck Error : メモリタグが確保したヒープメモリの範囲にありません  Heap->UseSeparateInfo = TRUE"},
      {"block off the 16-byte grid",
       [&](HeapContext& heap, std::uint8_t* p, void*) {
         shift(p, 8);
         return HeapErrorCheck(&heap);
       },
       "HeapErrorCheck Error : メモリタグのアラインが不正です  Heap->UseSeparateInfo = TRUE"},
      {"block moved off its next neighbour",
       [&](HeapContext& heap, std::uint8_t* p, void*) {
         shift(p, 16);
         return HeapErrorCheck(&heap);
       },
       "HeapErrorCheck Error : メモリタグの連結情報が不正です  MemTag->Next->AllocAddress:0x"},
      {"unused tags",
       [](HeapContext& heap, std::uint8_t*, void*) {
         heap.SepTagArrayUseNum += 1;
         return HeapErrorCheck(&heap);
       },
       "HeapErrorCheck Error : タグ配列分離タイプの未使用タグの数が一致しません  TagNum:5  ( "
       "Heap->SepTagArrayLength - Heap->SepTagArrayUseNum ):4"},
      {"unused area records",
       [](HeapContext& heap, std::uint8_t*, void*) {
         heap.SepHeapMemArrayUseNum -= 1;
         return HeapErrorCheck(&heap);
       },
       "HeapErrorCheck Error : ヒープメモリ情報分離タイプの未使用情報の数が一致しません  HeapMemNum:1  ( "
       "Heap->SepHeapMemArrayLength - Heap->SepHeapMemArrayUseNum ):2"},
      {"free block smaller than its class",
       [](HeapContext& heap, std::uint8_t*, void* other) {
         Heap_TagOf(other)->Next->Size = 32;
         return AllocHeapBlock(&heap, 200, 0, 0, "HeapTest.cpp", 1) == nullptr ? -1 : 0;
       },
       "TLSF カテゴリ構造エラー 1  MemTag->Size 32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Create(0, 0, kHeapStrategyTLSF, true, 8, 2);
    ASSERT_EQ(AddHeapArea(&heap_, area, sizeof area), 0);
    logtest::LogCapture log;
    auto* p = static_cast<std::uint8_t*>(Alloc(100));
    void* other = Alloc(100);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(HeapErrorCheck(&heap_), 0);
    EXPECT_EQ(c.act(heap_, p, other), -1);
    EXPECT_TRUE(log.Contains(c.message)) << log.Bytes();
    EXPECT_EQ(heap_.Broken, 1);
    EXPECT_EQ(Alloc(16), nullptr);
    EXPECT_EQ(HeapErrorCheck(&heap_), -1);
  }
}

// An area whose record is kept apart is known by the address it was added
// with; too small an area is refused with the figure of this layout.
TEST_F(HeapTest, SeparateRecordsTakeAnAreaOutByItsAddress) {
  alignas(16) static std::uint8_t area[4096];
  logtest::LogCapture log;
  Create(0, 0, kHeapStrategySingleList, true, 4, 1);
  EXPECT_EQ(AddHeapArea(&heap_, area, 15), -1);
  EXPECT_TRUE(log.Contains("ヒープのサイズ( 0byte )が小さすぎます、最低でも 16byte 必要です")) << log.Bytes();
  // Usable from 16 to 4000 (4 + 4000 rounded down).
  ASSERT_EQ(AddHeapArea(&heap_, area + 4, 4000), 0);
  EXPECT_EQ(heap_.TotalFreeSize, 3984u);
  void* block = Alloc(100);
  EXPECT_EQ(Addr(block) - Addr(area), 32u);
  EXPECT_EQ(FreeMemory(block), 0);

  EXPECT_EQ(SubHeapMemory(&heap_, area + 16), -1);
  EXPECT_TRUE(
      log.Contains("SubHeapMemory Error : 指定されたメモリアドレスを持つヒープメモリが見つかりません  HeapAddress:0x"));
  EXPECT_EQ(heap_.Broken, 0);
  EXPECT_EQ(SubHeapMemory(&heap_, area + 4), 0);
  EXPECT_EQ(AreaCount(heap_), 0);
  EXPECT_EQ(heap_.TotalFreeSize, 0u);
  EXPECT_EQ(heap_.SepTagArrayUseNum, 0);
  EXPECT_EQ(heap_.SepHeapMemArrayUseNum, 0);
  EXPECT_EQ(HeapErrorCheck(&heap_), 0);
}

TEST(HeapSettingsTest, SeparateRecordsNeedBothArraysAndAKnownStrategy) {
  std::vector<MemTag> tags(4);
  std::vector<HeapMemInfo> areas(2);
  void* misaligned = reinterpret_cast<std::uint8_t*>(tags.data()) + 4;
  struct Case {
    const char* what;
    int strategy;
    int tagLength;
    void* tagArray;
    int areaLength;
    void* areaArray;
    int result;
  };
  const Case cases[] = {
      {"both arrays, TLSF", kHeapStrategyTLSF, 4, tags.data(), 2, areas.data(), 0},
      {"both arrays, single list", kHeapStrategySingleList, 4, tags.data(), 2, areas.data(), 0},
      {"unknown strategy", 2, 4, tags.data(), 2, areas.data(), -1},
      {"no tags", kHeapStrategyTLSF, 0, tags.data(), 2, areas.data(), -1},
      {"negative tag length", kHeapStrategyTLSF, -1, tags.data(), 2, areas.data(), -1},
      {"tag array missing", kHeapStrategyTLSF, 4, nullptr, 2, areas.data(), -1},
      {"misaligned tag array", kHeapStrategyTLSF, 3, misaligned, 2, areas.data(), -1},
      {"no area records", kHeapStrategyTLSF, 4, tags.data(), 0, areas.data(), -1},
      {"area array missing", kHeapStrategyTLSF, 4, tags.data(), 2, nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeapContext heap{};
    EXPECT_EQ(CreateHeap(&heap, c.strategy, 16, 1, 0x400000, nullptr, &Heap_VirtualAlloc, &Heap_VirtualAddress,
                         &Heap_VirtualSize, &Heap_VirtualFree, nullptr, 0, 1, c.tagLength, c.tagArray, c.areaLength,
                         c.areaArray),
              c.result);
    if (c.result == 0) {
      EXPECT_EQ(heap.UseSeparateInfo, 1);
      EXPECT_EQ(heap.SepTagArrayUseNum, 0);
      EXPECT_EQ(HeapErrorCheck(&heap), 0) << "every element starts on its unused list";
    }
    DestroyHeap(&heap);
  }
}

TEST(HeapSizeClassTest, HighestBitAndTheFiveBitsBelowIt) {
  struct Case {
    std::uint64_t size;
    int fli;
    int sli;
  };
  const Case cases[] = {{224, 7, 24}, {256, 8, 0}, {511, 8, 31}, {0x100010, 20, 0}, {0x1F800000, 28, 31},
                        {0xFFFFFFF0u, 31, 31}};
  for (const Case& c : cases) {
    int fli = -1;
    int sli = -1;
    Heap_SizeClass(c.size, &fli, &sli);
    EXPECT_EQ(fli, c.fli) << c.size;
    EXPECT_EQ(sli, c.sli) << c.size;
  }
}

}  // namespace
