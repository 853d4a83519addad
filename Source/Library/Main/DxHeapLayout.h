// The heap manager's block-layout helpers (DxHeap.cpp): where a block's
// parts lie, its guards, its stamps, and the byte access the sanitizer does
// not watch.
//
// Under AddressSanitizer the heap marks every byte of its areas that no
// caller may touch (guards, alignment gaps, the bytes after a block's
// requested size, the inside of free blocks), so that an overrun is reported
// where it happens, and reaches those bytes itself with plain loops (the
// checked memset and memcpy would report the heap itself). Sanitized builds
// say so with GAMELIB_HEAP_POISONING for every file that includes this
// header (see the build files). Each function here is left out of the
// sanitizer's checks, whatever the file it is compiled in. Tag records stay
// open: callers read them.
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
#error "a file built with AddressSanitizer that includes DxHeapLayout.h needs GAMELIB_HEAP_POISONING"
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(GAMELIB_HEAP_POISONING)
#error "a file built with AddressSanitizer that includes DxHeapLayout.h needs GAMELIB_HEAP_POISONING"
#endif
#endif

#define GAMELIB_HEAP_UNCHECKED [[gnu::no_sanitize_address]]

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

// ---- Byte access the sanitizer does not watch --------------------------------------

// Every caller copies a fixed count of bytes, which compilers turn into plain
// loads and stores, never into a call of the (checked) library copy.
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

// A block its caller holds.
GAMELIB_HEAP_UNCHECKED inline bool IsHeld(const MemTag* tag) { return (tag->Flags & kMemTagUsed) != 0; }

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

// Cuts a new name to size; kept out of line, off the common path.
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

}  // namespace HeapDetail

}  // namespace GameLib

#undef GAMELIB_HEAP_UNCHECKED
