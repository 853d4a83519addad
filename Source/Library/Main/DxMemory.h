// The library allocator: every library allocation passes the caller's source
// file name and line: any block still alive can be traced back to the code
// that asked for it. Blocks come from two heaps of the library's heap manager
// (DxHeap.h): requests up to kMemSmallBlockMax bytes from the small heap,
// larger ones from the large heap; a reallocated block stays in its heap.
// The allocator keeps the count and total user size of the live blocks and
// dumps every live block to the log on request. It starts with the first
// allocation and runs until TerminateMemoryManager; an allocation after that
// starts it again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace GameLib {

struct HeapContext;

inline constexpr std::uint32_t kMemSmallBlockMax = 65536;
inline constexpr std::size_t kMemSmallHeapGrowth = 0x400000;
inline constexpr std::size_t kMemLargeHeapGrowth = 0x2000000;

void* MemAlloc(std::uint32_t size, const char* file, int line);
// alignment 0 = the heap's default (16).
void* MemAllocBase(std::uint32_t size, std::uint32_t alignment, const char* file, int line);
void* MemCalloc(std::uint32_t size, const char* file, int line);
void* MemRealloc(void* block, std::uint32_t size, const char* file, int line);
void* MemReallocBase(void* block, std::uint32_t size, std::uint32_t alignment, const char* file, int line);
// Null is ignored (0). -1 when the heap finds the block damaged or freed.
int MemFree(void* block);
// Writes each block still alive in either heap to the log, then the totals.
int MemDump();
// Checks both heaps: 0 when both pass, else -1.
int MemCheck();
int GetMemAllocCount();
std::uint32_t GetMemAllocTotalSize();
int InitializeMemoryManager();
// Per-frame upkeep: moves the heaps' clock (seconds of the millisecond clock).
int ProcessMemoryManager();
int TerminateMemoryManager();

// The two heaps, for tests and dumps.
HeapContext* GetMemSmallHeap();
HeapContext* GetMemLargeHeap();

}  // namespace GameLib

// Allocation calls that pass the calling source file and line.
#define DXALLOC(size) ::GameLib::MemAlloc(static_cast<std::uint32_t>(size), __FILE__, __LINE__)
#define DXCALLOC(size) ::GameLib::MemCalloc(static_cast<std::uint32_t>(size), __FILE__, __LINE__)
#define DXREALLOC(block, size) ::GameLib::MemRealloc((block), static_cast<std::uint32_t>(size), __FILE__, __LINE__)
#define DXFREE(block) ::GameLib::MemFree(block)
