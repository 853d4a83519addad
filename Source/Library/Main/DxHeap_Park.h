// The heap's park-list reuse path, inline: the taking back of a parked block
// for a request and the parking of a freed block, with the block-layout
// helpers they share with the rest of the heap manager (DxHeap.cpp). The
// library allocator (DxMemory.cpp) includes it as well, so that an
// allocation and free pair served by the park lists makes no call into
// another file.
//
// Under AddressSanitizer the heap marks every byte of its areas that no
// caller may touch (guards, alignment gaps, the bytes after a block's
// requested size, the inside of free blocks), so that an overrun is reported
// where it happens, and reaches those bytes itself with plain loops (the
// checked memset and memcpy would report the heap itself). Sanitized builds
// say so with GAMELIB_HEAP_POISONING for every file that includes this
// header (see the build files). Each function here is left out of the
// sanitizer's checks, whatever the file it is compiled in. In those builds
// the two entry points are not forced inline: the allocator's own code is
// checked, and code forced into it would be checked with it. Tag records
// stay open: callers read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "DxHeap.h"

#if defined(GAMELIB_HEAP_POISONING)
#include <sanitizer/asan_interface.h>
#endif

// A checked file without the setting would not mark the blocks it reuses.
#if defined(__SANITIZE_ADDRESS__) && !defined(GAMELIB_HEAP_POISONING)
#error "a file built with AddressSanitizer that includes DxHeap_Park.h needs GAMELIB_HEAP_POISONING"
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(GAMELIB_HEAP_POISONING)
#error "a file built with AddressSanitizer that includes DxHeap_Park.h needs GAMELIB_HEAP_POISONING"
#endif
#endif

#define GAMELIB_HEAP_UNCHECKED [[gnu::no_sanitize_address]]
#if defined(GAMELIB_HEAP_POISONING)
#define GAMELIB_HEAP_QUICK_ENTRY GAMELIB_HEAP_UNCHECKED inline
#else
#define GAMELIB_HEAP_QUICK_ENTRY GAMELIB_HEAP_UNCHECKED [[gnu::always_inline]] inline
#endif

namespace GameLib {
namespace HeapDetail {

inline constexpr std::uint32_t kDistanceBytes = 4;

GAMELIB_HEAP_UNCHECKED inline std::uintptr_t Addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
GAMELIB_HEAP_UNCHECKED inline std::uint8_t* Bytes(void* p) { return static_cast<std::uint8_t*>(p); }

// Units are multiples of 16 and nearly always powers of two (16 unless a
// caller asks for more): those are masked instead of divided.
GAMELIB_HEAP_UNCHECKED inline std::size_t RoundDown(std::size_t value, std::size_t unit) {
  if ((unit & (unit - 1)) == 0) return value & ~(unit - 1);
  return value / unit * unit;
}
GAMELIB_HEAP_UNCHECKED inline std::size_t RoundUp(std::size_t value, std::size_t unit) {
  return RoundDown(value + unit - 1, unit);
}

GAMELIB_HEAP_UNCHECKED inline int HighestBit(std::uint64_t value) {
  return value == 0 ? -1 : 63 - __builtin_clzll(value);
}

// ---- Park lists ---------------------------------------------------------------------

inline constexpr std::size_t kParkFineMax = 1024;  // steps of 16 up to here
inline constexpr int kParkFineLists = static_cast<int>(kParkFineMax / 16);

// The list whose requests a rounded size belongs to (the smallest step that
// holds it), or -1 above the largest step.
GAMELIB_HEAP_UNCHECKED [[gnu::always_inline]] inline int ParkListForRequest(std::size_t rounded) {
  if (rounded <= kParkFineMax) return rounded == 0 ? 0 : static_cast<int>((rounded - 1) / 16);
  if (rounded > kHeapParkCapacityMax) return -1;
  const int f = HighestBit(rounded - 1);  // rounded lies in (2^f, 2^(f+1)]
  return kParkFineLists + (f - 10) * 8 + static_cast<int>(((rounded - 1) >> (f - 3)) & 7);
}

// The list a block of `capacity` user bytes is parked in (the largest step it
// holds), or -1 below the smallest or above twice the largest step.
GAMELIB_HEAP_UNCHECKED [[gnu::always_inline]] inline int ParkListForCapacity(std::size_t capacity) {
  if (capacity < 16 || capacity >= 2 * kHeapParkCapacityMax) return -1;
  if (capacity >= kHeapParkCapacityMax) return kHeapParkLists - 1;
  if (capacity <= kParkFineMax) return static_cast<int>(capacity / 16 - 1);
  const int f = HighestBit(capacity);  // capacity lies in [2^f, 2^(f+1))
  const int step = static_cast<int>((capacity >> (f - 3)) & 7);  // capacity >= (8 + step) << (f - 3)
  // Step 0 of this doubling is the last step of the one before.
  return kParkFineLists + (f - 10) * 8 + step - 1;
}

// ---- Byte access the sanitizer does not watch --------------------------------------

// Every caller copies a fixed count of bytes, which compilers turn into plain
// loads and stores, never into a call of the (checked) library copy: also in
// the allocator's file, which is built with the compiler's own builtins.
GAMELIB_HEAP_UNCHECKED [[gnu::always_inline]] inline void CopyUnchecked(void* to, const void* from,
                                                                        std::size_t count) {
  auto* out = static_cast<std::uint8_t*>(to);
  const auto* in = static_cast<const std::uint8_t*>(from);
  for (std::size_t i = 0; i < count; ++i) out[i] = in[i];
}

GAMELIB_HEAP_UNCHECKED inline void MarkNoAccess([[maybe_unused]] const void* begin,
                                                [[maybe_unused]] std::size_t count) {
#if defined(GAMELIB_HEAP_POISONING)
  __asan_poison_memory_region(begin, count);
#endif
}

GAMELIB_HEAP_UNCHECKED inline void MarkAccessible([[maybe_unused]] const void* begin,
                                                  [[maybe_unused]] std::size_t count) {
#if defined(GAMELIB_HEAP_POISONING)
  __asan_unpoison_memory_region(begin, count);
#endif
}

// ---- Block layout ---------------------------------------------------------------------
//
// Tags inside the blocks: a block starts at its tag and ends with a guard.
// Tags kept apart: a block starts at the tag's AllocAddress and has no guards.

GAMELIB_HEAP_UNCHECKED inline bool Separate(const HeapContext* heap) { return heap->UseSeparateInfo != 0; }

GAMELIB_HEAP_UNCHECKED inline std::uint8_t* BlockStart(const HeapContext* heap, MemTag* tag) {
  return Separate(heap) ? Bytes(tag->AllocAddress) : Bytes(tag);
}
GAMELIB_HEAP_UNCHECKED inline std::uint8_t* BlockEnd(const HeapContext* heap, MemTag* tag) {
  return BlockStart(heap, tag) + tag->Size;
}

GAMELIB_HEAP_UNCHECKED inline std::uint8_t* FrontGuard(MemTag* tag) { return Bytes(tag) + sizeof(MemTag); }
GAMELIB_HEAP_UNCHECKED inline std::uint8_t* EndGuard(MemTag* tag) {
  return Bytes(tag) + tag->Size - kHeapGuardBytes;
}

GAMELIB_HEAP_UNCHECKED [[gnu::always_inline]] inline bool GuardIntact(const std::uint8_t* guard) {
  static_assert(kHeapGuardBytes == 16);
  constexpr std::uint64_t kPattern = 0x0101010101010101ull * kHeapGuardByte;
  std::uint64_t words[2];
  CopyUnchecked(words, guard, sizeof words);
  return words[0] == kPattern && words[1] == kPattern;
}

// A block its caller holds: used and not parked.
GAMELIB_HEAP_UNCHECKED inline bool IsHeld(const MemTag* tag) {
  return (tag->Flags & (kMemTagUsed | kMemTagParked)) == kMemTagUsed;
}

// Sets what callers may touch of a block: its tag record, and of a used block
// its requested bytes; nothing else. (Tags kept apart lie in their array,
// which stays open.)
GAMELIB_HEAP_UNCHECKED inline void MarkBlock(const HeapContext* heap, MemTag* tag) {
  std::uint8_t* closed = BlockStart(heap, tag);  // the first byte no caller may touch
  if (!Separate(heap)) {
    MarkAccessible(tag, sizeof(MemTag));
    closed = FrontGuard(tag);
  }
  std::uint8_t* end = BlockEnd(heap, tag);
  if (!IsHeld(tag)) {
    MarkNoAccess(closed, static_cast<std::size_t>(end - closed));
    return;
  }
  auto* user = static_cast<std::uint8_t*>(tag->UserAddress);
  MarkNoAccess(closed, static_cast<std::size_t>(user - closed));
  MarkAccessible(user, tag->UserSize);
  MarkNoAccess(user + tag->UserSize, static_cast<std::size_t>(end - (user + tag->UserSize)));
}

// Blocks of a heap whose tags are kept apart have no guards to check.
GAMELIB_HEAP_UNCHECKED [[gnu::always_inline]] inline bool GuardsIntact(const HeapContext* heap, MemTag* tag) {
  return Separate(heap) || (GuardIntact(FrontGuard(tag)) && GuardIntact(EndGuard(tag)));
}

// ---- Stamps -------------------------------------------------------------------------

// Cuts a new name to size; kept out of the quick paths, which then need
// fewer registers.
[[gnu::noinline, gnu::cold]] void TakeNewName(HeapContext* heap, const char* name);

// Callers pass constant file names (__FILE__), and a run of allocations
// mostly comes from one place: the heap keeps the last name it cut to size
// and copies the field whole while the same text comes again.
GAMELIB_HEAP_UNCHECKED [[gnu::always_inline]] inline void SetName(HeapContext* heap, MemTag* tag,
                                                                  const char* name) {
  if (name != heap->LastNameSource || name == nullptr) TakeNewName(heap, name);
  std::memcpy(tag->Name, heap->LastName, sizeof(tag->Name));
}

GAMELIB_HEAP_UNCHECKED [[gnu::always_inline]] inline void NewID(HeapContext* heap, MemTag* tag) {
  const std::uint32_t id = heap->NextID & 0xFFFFFF;
  tag->IDHigh = static_cast<std::uint8_t>(id >> 16);
  tag->IDLow = static_cast<std::uint16_t>(id & 0xFFFF);
  heap->NextID = (id + 1) & 0xFFFFFF;
}

GAMELIB_HEAP_UNCHECKED inline std::uint32_t Distance(void* userAddress) {
  std::uint32_t distance;
  CopyUnchecked(&distance, Bytes(userAddress) - kDistanceBytes, sizeof distance);
  return distance;
}

// The tag of a user address (see Heap_TagOf).
GAMELIB_HEAP_UNCHECKED inline MemTag* TagOf(void* userAddress) {
  const std::uint32_t distance = Distance(userAddress);
  if (distance != 0) return reinterpret_cast<MemTag*>(Bytes(userAddress) - distance);
  MemTag* tag;
  CopyUnchecked(&tag, Bytes(userAddress) - kHeapSeparateUserOffsetMin, sizeof tag);
  return tag;
}

// ---- Parking --------------------------------------------------------------------------

// Frees every parked block into the heap; the number freed.
int FreeParked(HeapContext* heap);

// Parks a held block that its caller frees, when the heap parks blocks of
// its capacity. The block keeps its place, size and user address. When the
// limit would be passed, the parked blocks are freed first: the sizes parked
// so far may no longer be asked for, and each block is freed only once for
// the one time it was parked.
GAMELIB_HEAP_UNCHECKED [[gnu::always_inline]] inline bool Park(HeapContext* heap, MemTag* tag) {
  if (tag->Size > heap->ParkLimit || Separate(heap)) return false;
  const int step = ParkListForCapacity(Addr(EndGuard(tag)) - Addr(tag->UserAddress));
  if (step < 0) return false;
  if (heap->ParkedBytes + tag->Size > heap->ParkLimit) FreeParked(heap);
  MemTag*& list = heap->Parked[step];
  // Name and line stay as they were: the information line shows a parked
  // block as free (see LogTagInfo), and taking it back stamps it anew.
  tag->Flags |= kMemTagParked;
  tag->AllocAddress = list;
  list = tag;
  heap->ParkedBytes += tag->Size;
  heap->ParkedCount += 1;
  MarkBlock(heap, tag);
  return true;
}

}  // namespace HeapDetail

// The quick halves of allocation and free for an owner that holds the lock
// of a parking heap (HeapContext::LockedByOwner): a parked block for a
// request of the heap's default alignment, stamped as AllocHeapBlock would,
// or null when none is parked (or the heap is broken); and the parking of a
// held block of `heap` with intact guards, its user size stored in
// `userSize`: false when the block needs FreeMemory (any other case,
// including every error, which FreeMemory then reports).
GAMELIB_HEAP_QUICK_ENTRY void* Heap_TakeParked(HeapContext* heap, std::size_t size, const char* file, int line) {
  using namespace HeapDetail;
  if (size - 1 >= kHeapParkCapacityMax || heap->ParkedCount == 0 || heap->Broken != 0 || heap->Aligned != 16) {
    return nullptr;
  }
  MemTag*& list = heap->Parked[ParkListForRequest(RoundUp(size, 16))];
  MemTag* tag = list;
  if (tag == nullptr) return nullptr;
  // Unpark and Stamp in one pass: the flags are written once.
  list = static_cast<MemTag*>(tag->AllocAddress);
  tag->AllocAddress = tag;
  heap->ParkedBytes -= tag->Size;
  heap->ParkedCount -= 1;
  SetName(heap, tag, file);
  const int stored = line < 0 ? 0 : line;
  tag->Line = static_cast<std::uint16_t>(stored & 0xFFFF);
  tag->Flags = static_cast<std::uint8_t>((tag->Flags & ~(kMemTagParked | kMemTagLineHighMask)) |
                                         ((stored >> 16) & kMemTagLineHighMask));
  NewID(heap, tag);
  tag->Time = heap->CurrentTime;
  tag->UserSize = static_cast<std::uint32_t>(size);
  MarkBlock(heap, tag);
  return tag->UserAddress;
}

GAMELIB_HEAP_QUICK_ENTRY bool Heap_ParkFreed(HeapContext* heap, void* userAddress, std::uint32_t* userSize) {
  using namespace HeapDetail;
  if (userAddress == nullptr || heap->ParkLimit == 0 || heap->Broken != 0) return false;
  MemTag* tag = TagOf(userAddress);
  if (tag->MagicID != kMemTagMagicID || tag->Heap != heap || !IsHeld(tag) || !GuardsIntact(heap, tag)) return false;
  const std::uint32_t size = tag->UserSize;
  if (!Park(heap, tag)) return false;
  *userSize = size;
  return true;
}

}  // namespace GameLib

#undef GAMELIB_HEAP_QUICK_ENTRY
#undef GAMELIB_HEAP_UNCHECKED
