// The library's own heap manager. A heap takes large areas of system memory
// and cuts them into blocks. A MemTag heads each block: the source file and
// line that asked for it, the heap clock at that time, a running ID, and links
// to the blocks beside it in memory. A two-level segregated fit index (TLSF)
// finds a free block of the right size in constant time. Freeing merges a
// block into free neighbours straight away, and an area left with no used
// block is returned to the system at once. Overruns, double frees and bad
// pointers are caught by guard bytes on both sides of each block and by a
// walk over the whole heap (HeapErrorCheck); any damage is logged with the
// block's information line, and the heap is then left alone.
//
// A block, with its tag inside it, is laid out as: the MemTag record; 16
// bytes of 0xAA; padding so the user address meets the heap's alignment and
// lies kHeapUserOffsetMin bytes or more past the tag; in the 4 bytes right
// before the user address, how far it lies from the tag (32 bits); the user
// bytes; padding; and 16 more bytes of 0xAA closing the block. Blocks begin on
// 16-byte boundaries and are sized in multiples of 16.
//
// A heap made with UseSeparateInfo keeps its tags and area records apart, in
// two arrays its creator hands over, and its blocks hold no tag and no guard
// bytes. Each such block starts with padding up to the user address and
// keeps only a back link in the 12 bytes before it: the tag's address (8
// bytes), then a 32-bit zero where the in-block layout keeps its distance (a
// distance is never 0), so that a user address alone leads to its tag in
// either layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "DxThread.h"

namespace GameLib {

struct HeapContext;
struct HeapMemInfo;

// MemTag flag bits.
inline constexpr std::uint8_t kMemTagLineHighMask = 0x03;  // bits 16-17 of the line
inline constexpr std::uint8_t kMemTagUsed = 0x04;
inline constexpr std::uint8_t kMemTagHasNext = 0x08;   // a next address neighbour exists
inline constexpr std::uint8_t kMemTagHasPrev = 0x10;   // a previous address neighbour exists
inline constexpr std::uint8_t kMemTagNoDump = 0x20;    // left out of dumps

inline constexpr std::uint32_t kMemTagMagicID = 0x4D454D44;  // "DMEM" little-endian
inline constexpr int kMemTagNameBytes = 18;                   // 17 characters and the terminator

// The block header.
struct MemTag {
  std::uint32_t MagicID;
  char Name[kMemTagNameBytes];
  std::uint8_t Flags;
  std::uint8_t FLI;
  std::uint8_t SLI;
  std::uint8_t IDHigh;   // bits 16-23 of the ID
  std::uint16_t IDLow;   // bits 0-15 of the ID
  std::uint16_t Time;
  std::uint16_t Line;    // bits 0-15 of the source line
  std::uint32_t Size;    // bytes of the whole block, tag included
  // The block's memory: the tag itself, or with tags kept apart the start
  // of the block.
  void* AllocAddress;
  void* UserAddress;
  std::uint32_t UserSize;
  // All tags of the heap in address order; Prev/Next are address neighbours
  // only when kMemTagHasPrev/kMemTagHasNext is set (tags of another area
  // are linked without the flag).
  MemTag* Prev;
  MemTag* Next;
  // Links within the tag's current list (the used list, or a free list).
  MemTag* ListPrev;
  MemTag* ListNext;
  HeapContext* Heap;
  HeapMemInfo* UseHeapMem;
};

// The memory record that the allocate callback fills: address, then size.
struct HeapSystemMemory {
  void* Address;
  std::size_t Size;
  std::uint8_t Reserved[32 - sizeof(void*) - sizeof(std::size_t)];
};
static_assert(sizeof(HeapSystemMemory) == 32);

inline constexpr std::uint32_t kHeapMemInfoFromSystem = 0x1;  // return the area when it empties

// One area of memory of a heap; it lies at the 16-aligned start of its area.
struct HeapMemInfo {
  void* Address;             // as given or obtained
  std::size_t Size;
  void* AlignedAddress;      // rounded up to 16
  std::size_t AlignedSize;
  MemTag* FirstTagAddress;   // where the tags start
  std::size_t TagAreaSize;   // size of the tag area up to the aligned end (multiple of 16)
  std::int32_t UseMemTagCount;
  MemTag* FirstTag;
  HeapMemInfo* Prev;
  HeapMemInfo* Next;
  std::uint32_t Flags;
  HeapSystemMemory SystemMemory;
};

// System-memory callbacks of a heap.
using HeapAllocSystemMemoryFn = int (*)(void* userData, HeapSystemMemory* memory, std::size_t size);  // <0 fails
using HeapSystemMemoryAddressFn = void* (*)(void* userData, HeapSystemMemory* memory);
using HeapSystemMemorySizeFn = std::size_t (*)(void* userData, HeapSystemMemory* memory);
using HeapFreeSystemMemoryFn = int (*)(void* userData, HeapSystemMemory* memory);

inline constexpr int kHeapStrategySingleList = 0;  // one free list in address order, first fit
inline constexpr int kHeapStrategyTLSF = 1;

inline constexpr int kTlsfLevels = 32;

// ---- Sizes of the block layout (derived from the records' sizes) ----------------------

inline constexpr std::size_t kHeapGuardBytes = 16;
inline constexpr std::uint8_t kHeapGuardByte = 0xAA;
// The user address lies at least this far after its tag: tag, front guard,
// and the 4-byte distance.
inline constexpr std::size_t kHeapUserOffsetMin = sizeof(MemTag) + kHeapGuardBytes + 4;
// A carved block's rest becomes a free tag when at least this many bytes
// remain; the same amount is added to a request when searching for a block.
inline constexpr std::size_t kHeapBlockSplitMin = 2 * sizeof(MemTag);
// The first tag of an area lies this far after the area's record.
inline constexpr std::size_t kHeapMemInfoBytes = (sizeof(HeapMemInfo) + 15) / 16 * 16;
// The smallest area a caller may give.
inline constexpr std::size_t kHeapAreaMin = kHeapMemInfoBytes + kHeapBlockSplitMin;
// The same three figures for a heap whose tags are kept apart: the back link
// before the user address; a rest of one 16-byte unit becomes a free block;
// and an area needs room for one unit (its record lies in the array).
inline constexpr std::size_t kHeapSeparateUserOffsetMin = sizeof(void*) + 4;
inline constexpr std::size_t kHeapSeparateSplitMin = 16;
inline constexpr std::size_t kHeapSeparateAreaMin = kHeapSeparateSplitMin;
// Areas asked of the system: at least this size.
inline constexpr std::size_t kHeapSystemAreaMin = 0x100010;
// Requests and areas are bounded so that every block size fits the tag's
// 32-bit size.
inline constexpr std::size_t kHeapAreaMax = 0xFFFF0000u;

struct HeapContext {
  std::int32_t AutoAlloc;
  std::size_t AutoAllocSize;
  void* AutoAllocUserData;
  HeapAllocSystemMemoryFn AllocSystemMemory;
  HeapSystemMemoryAddressFn GetSystemMemoryAddress;
  HeapSystemMemorySizeFn GetSystemMemorySize;
  HeapFreeSystemMemoryFn FreeSystemMemory;

  std::int32_t AllocType;     // strategy
  std::size_t Aligned;        // a multiple of 16
  std::uint32_t NextID;       // 24-bit running counter
  std::uint16_t CurrentTime;  // the heap clock in seconds, low 16 bits

  // 1: tags and area records come from the two arrays below (each element
  // a MemTag, or a HeapMemInfo); their unused elements are chained through
  // ListNext, or Next, from SepTagUnused, or SepHeapMemUnused.
  std::int32_t UseSeparateInfo;
  std::int32_t SepTagArrayLength;
  std::int32_t SepTagArrayUseNum;
  MemTag* SepTagArray;
  MemTag* SepTagUnused;
  std::int32_t SepHeapMemArrayLength;
  std::int32_t SepHeapMemArrayUseNum;
  HeapMemInfo* SepHeapMemArray;
  HeapMemInfo* SepHeapMemUnused;

  HeapMemInfo* HeapMemFirst;  // newest first

  std::int32_t FreeTagNum;
  std::uint64_t TotalFreeSize;

  MemTag* FirstTag;
  MemTag* LastTag;

  std::int32_t UseTagNum;
  std::uint64_t TotalUseSize;

  MemTag* UseFirstTag;
  MemTag* UseLastTag;

  // Held by every call that changes or walks the heap.
  CriticalSectionInfo Lock;
  std::int32_t LockReady;  // 1 once Lock is initialised

  std::uint32_t TlsfFirstBitmap;
  std::uint32_t TlsfSecondBitmap[kTlsfLevels];
  MemTag* TlsfFirst[kTlsfLevels][kTlsfLevels];
  MemTag* TlsfLast[kTlsfLevels][kTlsfLevels];

  MemTag* FreeFirstTag;
  MemTag* FreeLastTag;

  // Set when damage was found: every later operation on the heap fails
  // without touching its memory.
  std::int32_t Broken;

  // The last source file name stamped and its tag field: callers name
  // their file with constant text, so a repeated name is copied whole.
  const char* LastNameSource;
  char LastName[kMemTagNameBytes];
};

// Size class of a free block size: FLI = highest set bit, SLI = the five
// bits below it.
void Heap_SizeClass(std::uint64_t size, int* fli, int* sli);

int CreateHeap(HeapContext* heap, int allocType, std::size_t aligned, int autoAlloc, std::size_t autoAllocSize,
               void* userData, HeapAllocSystemMemoryFn allocFn, HeapSystemMemoryAddressFn addressFn,
               HeapSystemMemorySizeFn sizeFn, HeapFreeSystemMemoryFn freeFn, void* initialAddress,
               std::size_t initialSize, int useSeparateInfo, int sepTagArrayLength, void* sepTagArray,
               int sepHeapMemArrayLength, void* sepHeapMemArray);
// With useSeparateInfo, sepTagArray holds sepTagArrayLength MemTag records
// and sepHeapMemArray sepHeapMemArrayLength HeapMemInfo records, both
// aligned for their records and owned by the caller until DestroyHeap; the
// heap is refused (-1) if either length is zero or below, or either array is
// null or misaligned. Each area takes one record and one tag; each block
// split off takes one more tag (with none left, a block is handed out whole,
// and an area is refused).
int DestroyHeap(HeapContext* heap);
// address null: obtain an area from the system.
int AddHeapArea(HeapContext* heap, void* address, std::size_t size);
void* AllocHeapBlock(HeapContext* heap, std::size_t size, std::size_t aligned, int fromTop, const char* file,
                     int line);
// 0; -1 when the block is damaged, already free or its heap is no longer used.
int FreeMemory(void* userAddress);
void* ReallocMemory(void* userAddress, std::size_t newSize, std::size_t aligned, const char* file, int line);
// The user size; 0 (with a logged error) for a damaged or freed block.
std::size_t GetAllocSize(void* userAddress);
int SubHeapMemory(HeapContext* heap, void* areaAddress);
int HeapErrorCheck(HeapContext* heap);
int DumpHeapBlocks(HeapContext* heap);
int LogMemTagInfo(void* userAddress);
void SetHeapClock(HeapContext* heap, int seconds);

// The tag of a user address (through the stored distance, or the back link
// of a heap whose tags are kept apart; not validated).
MemTag* Heap_TagOf(void* userAddress);
// The tag's 24-bit ID and full line.
std::uint32_t MemTag_GetID(const MemTag* tag);
int MemTag_GetLine(const MemTag* tag);

// System-memory callbacks over the system's virtual memory: commit
// read-write pages and record the region that the system reports.
int Heap_VirtualAlloc(void* userData, HeapSystemMemory* memory, std::size_t size);
void* Heap_VirtualAddress(void* userData, HeapSystemMemory* memory);
std::size_t Heap_VirtualSize(void* userData, HeapSystemMemory* memory);
int Heap_VirtualFree(void* userData, HeapSystemMemory* memory);

}  // namespace GameLib
