// The heap manager: areas, tagged blocks, the TLSF index, checks and dumps.
#include "DxHeap.h"

#include <cstring>

#include "DxChar.h"
#include "DxHeapLayout.h"
#include "DxLog.h"
#include "DxPrint.h"
#include "DxWinAPI.h"
#include "standin/kernel32.h"

namespace GameLib {

using namespace HeapDetail;

namespace {

int LowestBitFrom(std::uint32_t bitmap, int from) {
  if (from >= 32) return -1;
  const std::uint32_t masked = bitmap & (0xFFFFFFFFu << from);
  if (masked == 0) return -1;
  return __builtin_ctz(masked);
}

// ---- Locks --------------------------------------------------------------------------

void EnterHeap(HeapContext* heap, int line) {
  if (heap->LockReady == 0) {
    // A heap made while the function table lacked the lock procedures (a
    // test's table) gets its lock as soon as they are there.
    WinAPI_EnsureLoaded();
    if (WinAPIData.InitializeCriticalSectionFunc == nullptr) return;
    CritSect_Init(&heap->Lock);
    heap->LockReady = 1;
  }
  CritSect_Lock(&heap->Lock, __FILE__, line);
}

void LeaveHeap(HeapContext* heap) {
  if (heap->LockReady != 0) CritSect_Unlock(&heap->Lock);
}

// ---- Byte access the sanitizer does not watch --------------------------------------
//
// Sanitized builds compile this file without the sanitizer's checks; the
// heap marks the bytes callers may not touch and reaches them itself (see
// DxHeapLayout.h).

void FillUnchecked(std::uint8_t* to, std::uint8_t value, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) to[i] = value;
}

// ---- Block layout ---------------------------------------------------------------------

// Where the bytes a block may give its caller end.
std::uint8_t* UserEnd(const HeapContext* heap, MemTag* tag) {
  return BlockEnd(heap, tag) - (Separate(heap) ? 0 : kHeapGuardBytes);
}
std::size_t EndGuardBytes(const HeapContext* heap) { return Separate(heap) ? 0 : kHeapGuardBytes; }
std::size_t UserOffsetMin(const HeapContext* heap) {
  return Separate(heap) ? kHeapSeparateUserOffsetMin : kHeapUserOffsetMin;
}
std::size_t SplitMin(const HeapContext* heap) { return Separate(heap) ? kHeapSeparateSplitMin : kHeapBlockSplitMin; }

// ---- Records kept apart ------------------------------------------------------------------

// The unused elements of each array form a list through one of their links
// (a tag's ListNext, a record's Next). An element taken is cleared; null
// when none is left.
template <typename Record, Record* Record::*Link>
Record* TakeUnused(Record*& unused, std::int32_t& useNum) {
  Record* record = unused;
  if (record == nullptr) return nullptr;
  unused = record->*Link;
  useNum += 1;
  std::memset(record, 0, sizeof(Record));
  return record;
}

// An element put back is cleared too, so that a stale user address that
// still leads to a tag reads a wrong MagicID.
template <typename Record, Record* Record::*Link>
void PutUnused(Record* record, Record*& unused, std::int32_t& useNum) {
  std::memset(record, 0, sizeof(Record));
  record->*Link = unused;
  unused = record;
  useNum -= 1;
}

MemTag* TakeSeparateTag(HeapContext* heap) {
  return TakeUnused<MemTag, &MemTag::ListNext>(heap->SepTagUnused, heap->SepTagArrayUseNum);
}
void ReturnSeparateTag(HeapContext* heap, MemTag* tag) {
  PutUnused<MemTag, &MemTag::ListNext>(tag, heap->SepTagUnused, heap->SepTagArrayUseNum);
}
HeapMemInfo* TakeSeparateArea(HeapContext* heap) {
  return TakeUnused<HeapMemInfo, &HeapMemInfo::Next>(heap->SepHeapMemUnused, heap->SepHeapMemArrayUseNum);
}
void ReturnSeparateArea(HeapContext* heap, HeapMemInfo* info) {
  PutUnused<HeapMemInfo, &HeapMemInfo::Next>(info, heap->SepHeapMemUnused, heap->SepHeapMemArrayUseNum);
}

// A free block may be cut in two: a heap whose tags are kept apart needs an
// unused tag for the second part.
bool CanSplit(const HeapContext* heap) { return !Separate(heap) || heap->SepTagUnused != nullptr; }

// ---- Tags ---------------------------------------------------------------------------

void WriteGuards(const HeapContext* heap, MemTag* tag) {
  if (Separate(heap)) return;
  FillUnchecked(FrontGuard(tag), kHeapGuardByte, kHeapGuardBytes);
  FillUnchecked(EndGuard(tag), kHeapGuardByte, kHeapGuardBytes);
}

// The tag's name field for a source file name: its last 17 characters,
// zero-padded.
void TailOfName(char (&out)[kMemTagNameBytes], const char* name) {
  if (name == nullptr) name = "NoName";
  std::size_t length = std::strlen(name);
  const std::size_t keep = kMemTagNameBytes - 1;
  if (length > keep) {
    name += length - keep;
    length = keep;
  }
  std::memset(out, 0, sizeof(out));
  std::memcpy(out, name, length);
}

constexpr char kFreeName[kMemTagNameBytes] = "Free";

void SetFreeName(MemTag* tag) { std::memcpy(tag->Name, kFreeName, sizeof(tag->Name)); }

void SetLine(MemTag* tag, int line) {
  if (line < 0) line = 0;
  tag->Line = static_cast<std::uint16_t>(line & 0xFFFF);
  tag->Flags = static_cast<std::uint8_t>((tag->Flags & ~kMemTagLineHighMask) | ((line >> 16) & kMemTagLineHighMask));
}

// Stamps a tag: magic, name, line, heap, a new ID and the current time.
void Stamp(HeapContext* heap, MemTag* tag, const char* name, int line) {
  tag->MagicID = kMemTagMagicID;
  if (name == kFreeName) {
    SetFreeName(tag);
  } else {
    SetName(heap, tag, name);
  }
  SetLine(tag, line);
  tag->Heap = heap;
  NewID(heap, tag);
  tag->Time = heap->CurrentTime;
}

// Writes what leads from a user address back to its tag: the distance, or,
// with tags kept apart, the tag's address followed by a zero distance.
void WriteBackLink(const HeapContext* heap, MemTag* tag, std::uint8_t* user) {
  if (!Separate(heap)) {
    const auto distance = static_cast<std::uint32_t>(user - Bytes(tag));
    CopyUnchecked(user - kDistanceBytes, &distance, sizeof distance);
    return;
  }
  const std::uint32_t zero = 0;
  CopyUnchecked(user - kHeapSeparateUserOffsetMin, &tag, sizeof tag);
  CopyUnchecked(user - kDistanceBytes, &zero, sizeof zero);
}

// Takes `tag` out of a doubly linked list of tags whose links are the members
// Prev and Next of each tag and whose ends are kept in `first` and `last`.
// Every tag sits on two of them at a time: the address-ordered list of all
// tags, plus the used list or, while free, the list of its size class.
template <MemTag* MemTag::*Prev, MemTag* MemTag::*Next>
void Unlink(MemTag* tag, MemTag*& first, MemTag*& last) {
  if (tag->*Prev != nullptr) {
    (tag->*Prev)->*Next = tag->*Next;
  } else {
    first = tag->*Next;
  }
  if (tag->*Next != nullptr) {
    (tag->*Next)->*Prev = tag->*Prev;
  } else {
    last = tag->*Prev;
  }
}

// ---- Free lists (TLSF, or one list in address order) ------------------------------

bool SingleList(const HeapContext* heap) { return heap->AllocType == kHeapStrategySingleList; }

// The single list is kept in address order: the tag goes before the first
// free tag above it.
void SingleListInsert(HeapContext* heap, MemTag* tag) {
  MemTag* after = heap->FreeLastTag;
  while (after != nullptr && Addr(after) > Addr(tag)) after = after->ListPrev;
  tag->ListPrev = after;
  tag->ListNext = after != nullptr ? after->ListNext : heap->FreeFirstTag;
  if (tag->ListNext != nullptr) {
    tag->ListNext->ListPrev = tag;
  } else {
    heap->FreeLastTag = tag;
  }
  if (after != nullptr) {
    after->ListNext = tag;
  } else {
    heap->FreeFirstTag = tag;
  }
}

void FreeListInsert(HeapContext* heap, MemTag* tag) {
  if (SingleList(heap)) {
    SingleListInsert(heap, tag);
    return;
  }
  int fli;
  int sli;
  Heap_SizeClass(tag->Size, &fli, &sli);
  tag->FLI = static_cast<std::uint8_t>(fli);
  tag->SLI = static_cast<std::uint8_t>(sli);
  MemTag*& first = heap->TlsfFirst[fli][sli];
  tag->ListPrev = nullptr;
  tag->ListNext = first;
  if (first != nullptr) {
    first->ListPrev = tag;
  } else {
    heap->TlsfLast[fli][sli] = tag;
  }
  first = tag;
  heap->TlsfSecondBitmap[fli] |= 1u << sli;
  heap->TlsfFirstBitmap |= 1u << fli;
}

void FreeListRemove(HeapContext* heap, MemTag* tag) {
  if (SingleList(heap)) {
    Unlink<&MemTag::ListPrev, &MemTag::ListNext>(tag, heap->FreeFirstTag, heap->FreeLastTag);
    tag->ListPrev = tag->ListNext = nullptr;
    return;
  }
  const int fli = tag->FLI;
  const int sli = tag->SLI;
  // The list empties when the tag was its only member (told by the tag's
  // own links, not by reading back the list head just stored).
  const bool only = tag->ListPrev == nullptr && tag->ListNext == nullptr;
  Unlink<&MemTag::ListPrev, &MemTag::ListNext>(tag, heap->TlsfFirst[fli][sli], heap->TlsfLast[fli][sli]);
  tag->ListPrev = tag->ListNext = nullptr;
  if (only) {
    heap->TlsfSecondBitmap[fli] &= ~(1u << sli);
    if (heap->TlsfSecondBitmap[fli] == 0) heap->TlsfFirstBitmap &= ~(1u << fli);
  }
}

// The used list is kept in address order: after the nearest used tag before
// this one.
void UsedListInsert(HeapContext* heap, MemTag* tag) {
  MemTag* before = tag->Prev;
  while (before != nullptr && (before->Flags & kMemTagUsed) == 0) before = before->Prev;
  tag->ListPrev = before;
  tag->ListNext = before != nullptr ? before->ListNext : heap->UseFirstTag;
  if (tag->ListNext != nullptr) {
    tag->ListNext->ListPrev = tag;
  } else {
    heap->UseLastTag = tag;
  }
  if (before != nullptr) {
    before->ListNext = tag;
  } else {
    heap->UseFirstTag = tag;
  }
}

void UsedListRemove(HeapContext* heap, MemTag* tag) {
  Unlink<&MemTag::ListPrev, &MemTag::ListNext>(tag, heap->UseFirstTag, heap->UseLastTag);
  tag->ListPrev = tag->ListNext = nullptr;
}

// Takes `tag` out of the all-tags list.
void TagListRemove(HeapContext* heap, MemTag* tag) {
  Unlink<&MemTag::Prev, &MemTag::Next>(tag, heap->FirstTag, heap->LastTag);
}

bool IsNeighbourFree(const MemTag* tag, std::uint8_t flag) {
  const MemTag* other = flag == kMemTagHasPrev ? tag->Prev : tag->Next;
  return (tag->Flags & flag) != 0 && other != nullptr && (other->Flags & kMemTagUsed) == 0;
}

// `into` (free, directly before `absorbed` in memory) takes over `absorbed`.
void Absorb(HeapContext* heap, MemTag* into, MemTag* absorbed) {
  into->Size += absorbed->Size;
  TagListRemove(heap, absorbed);
  into->Flags = static_cast<std::uint8_t>((into->Flags & ~kMemTagHasNext) | (absorbed->Flags & kMemTagHasNext));
  heap->FreeTagNum -= 1;
  if (Separate(heap)) ReturnSeparateTag(heap, absorbed);
}

// ---- Damage ----------------------------------------------------------------------------

void LogTagInfo(MemTag* tag);

void Damage(HeapContext* heap, const char16_t* message, MemTag* tag) {
  if (heap != nullptr) heap->Broken = 1;
  AddLogFormatUTF16(u"%s", message);
  if (tag != nullptr) LogTagInfo(tag);
}

// ---- Information line ----------------------------------------------------------------

void LogTagInfo(MemTag* tag) {
  char line[512];
  const int length = Char_Format(
      CharFormat_ShiftJis, 0, CharFormat_ShiftJis, GetWideCharCodeFormat(), line, sizeof line,
      "\tsize:%10d(%10.3fkb)  user size:%10d(%10.3fkb)  time:%05d  file:%-26s  line:%-6d  ID:%-5d  addr:%016llx",
      static_cast<int>(tag->Size), static_cast<double>(static_cast<float>(tag->Size) / 1024.0f),
      static_cast<int>(tag->UserSize), static_cast<double>(static_cast<float>(tag->UserSize) / 1024.0f),
      static_cast<int>(tag->Time), tag->Name, MemTag_GetLine(tag), static_cast<int>(MemTag_GetID(tag)),
      static_cast<unsigned long long>(Addr(tag->UserAddress)));
  std::size_t used = length > 0 ? static_cast<std::size_t>(length) : 0;
  auto append = [&](const char* text) {
    const std::size_t n = std::strlen(text);
    if (used + n + 1 > sizeof line) return;
    std::memcpy(line + used, text, n + 1);
    used += n;
  };
  append("  data:[");
  const std::uint32_t shown = tag->UserAddress != nullptr ? (tag->UserSize < 16 ? tag->UserSize : 16) : 0;
  const auto* data = static_cast<const std::uint8_t*>(tag->UserAddress);
  static const char kHex[] = "0123456789abcdef";
  for (std::uint32_t i = 0; i < shown; ++i) {
    const char byte[4] = {kHex[data[i] >> 4], kHex[data[i] & 15], ' ', 0};
    append(byte);
  }
  // "]\n" takes the place of the last blank.
  if (shown > 0 && used > 0) line[--used] = 0;
  append("]\n");
  AddLogTextSJIS(line);
}

// ---- Carving -------------------------------------------------------------------------

// Makes the bytes of `tag` from `at` on a free tag of their own, linked after
// it in address order; `tag` ends where the new block starts. Neither goes on
// a free list here. With tags kept apart the caller has made sure that an
// unused tag is left (CanSplit).
MemTag* SplitOff(HeapContext* heap, MemTag* tag, std::uintptr_t at) {
  const std::uintptr_t start = Addr(BlockStart(heap, tag));
  const std::uintptr_t end = start + tag->Size;
  MemTag* rest;
  if (Separate(heap)) {
    rest = TakeSeparateTag(heap);
    rest->AllocAddress = reinterpret_cast<void*>(at);
  } else {
    rest = reinterpret_cast<MemTag*>(at);
    MarkAccessible(rest, sizeof(MemTag));
    std::memset(rest, 0, sizeof(MemTag));
    rest->AllocAddress = rest;
  }
  rest->Size = static_cast<std::uint32_t>(end - at);
  Stamp(heap, rest, kFreeName, 0);
  rest->UseHeapMem = tag->UseHeapMem;
  rest->Flags = static_cast<std::uint8_t>(kMemTagHasPrev | (tag->Flags & kMemTagHasNext));
  rest->Prev = tag;
  rest->Next = tag->Next;
  if (tag->Next != nullptr) {
    tag->Next->Prev = rest;
  } else {
    heap->LastTag = rest;
  }
  tag->Next = rest;
  tag->Flags |= kMemTagHasNext;
  tag->Size = static_cast<std::uint32_t>(at - start);
  WriteGuards(heap, rest);
  if (!Separate(heap)) FillUnchecked(EndGuard(tag), kHeapGuardByte, kHeapGuardBytes);
  return rest;
}

// Carves free block `tag` for a request of `size` user bytes (rounded to `rounded`)
// at user address `user`.
void Carve(HeapContext* heap, MemTag* tag, std::size_t size, std::size_t rounded, std::uint8_t* user,
           const char* file, int line) {
  heap->UseTagNum += 1;
  tag->UseHeapMem->UseMemTagCount += 1;
  tag->UserSize = static_cast<std::uint32_t>(size);
  tag->UserAddress = user;
  if (!Separate(heap)) tag->AllocAddress = tag;
  WriteBackLink(heap, tag, user);

  FreeListRemove(heap, tag);
  tag->Flags |= kMemTagUsed;
  Stamp(heap, tag, file, line);
  UsedListInsert(heap, tag);

  // The next block starts after the user bytes and the end guard.
  const std::uintptr_t next = (Addr(user) + rounded + EndGuardBytes(heap) + 15) / 16 * 16;
  const std::uintptr_t end = Addr(BlockEnd(heap, tag));
  if (end >= next && end - next >= SplitMin(heap) && CanSplit(heap)) {
    MemTag* rest = SplitOff(heap, tag, next);
    FreeListInsert(heap, rest);
    MarkBlock(heap, rest);
  } else {
    heap->FreeTagNum -= 1;
  }
  heap->TotalFreeSize -= tag->Size;
  heap->TotalUseSize += tag->Size;
  MarkBlock(heap, tag);
}

// Marks a used block free and takes it off the used list; merges a free next
// neighbour, and a free previous one when `mergeBack`. The result is left
// off the free lists. Returns the resulting free block.
MemTag* Release(HeapContext* heap, MemTag* tag, bool mergeBack) {
  heap->UseTagNum -= 1;
  tag->UseHeapMem->UseMemTagCount -= 1;
  heap->FreeTagNum += 1;
  heap->TotalUseSize -= tag->Size;
  heap->TotalFreeSize += tag->Size;
  tag->Flags &= static_cast<std::uint8_t>(~kMemTagUsed);
  UsedListRemove(heap, tag);
  SetFreeName(tag);
  SetLine(tag, 0);
  if (mergeBack && IsNeighbourFree(tag, kMemTagHasPrev)) {
    MemTag* prev = tag->Prev;
    FreeListRemove(heap, prev);
    Absorb(heap, prev, tag);
    tag = prev;
  }
  if (IsNeighbourFree(tag, kMemTagHasNext)) {
    MemTag* next = tag->Next;
    FreeListRemove(heap, next);
    Absorb(heap, tag, next);
  }
  MarkBlock(heap, tag);
  return tag;
}

// The free block for a search size, or null. The single list takes the
// first block that fits, from the lowest address up, or from the highest
// down for a block to be placed at the top.
MemTag* FindFree(HeapContext* heap, std::size_t searchSize, bool fromTop = false) {
  if (SingleList(heap)) {
    MemTag* tag = fromTop ? heap->FreeLastTag : heap->FreeFirstTag;
    while (tag != nullptr && tag->Size < searchSize) tag = fromTop ? tag->ListPrev : tag->ListNext;
    return tag;
  }
  int fli;
  int sli;
  Heap_SizeClass(searchSize, &fli, &sli);
  if (++sli == kTlsfLevels) {
    sli = 0;
    ++fli;
  }
  if (fli >= kTlsfLevels) return nullptr;
  if (heap->TlsfFirst[fli][sli] != nullptr) return heap->TlsfFirst[fli][sli];
  int s = LowestBitFrom(heap->TlsfSecondBitmap[fli], sli + 1);
  if (s >= 0) return heap->TlsfFirst[fli][s];
  const int f = LowestBitFrom(heap->TlsfFirstBitmap, fli + 1);
  if (f < 0) return nullptr;
  s = LowestBitFrom(heap->TlsfSecondBitmap[f], 0);
  return s >= 0 ? heap->TlsfFirst[f][s] : nullptr;
}

bool ClassBelow(std::uint64_t size, int fli, int sli) {
  int f;
  int s;
  Heap_SizeClass(size, &f, &s);
  return f < fli || (f == fli && s < sli);
}

// Grows the heap so that a search for `searchSize` finds a block.
bool Grow(HeapContext* heap, std::size_t rounded, std::size_t searchSize) {
  if (heap->AutoAlloc == 0) return false;
  std::uint64_t s = rounded;
  if (SingleList(heap)) {
    // The single list takes any block of the searched size: one area that
    // holds it (beside the area's own record when that lies in the area).
    s = searchSize + (Separate(heap) ? 0 : kHeapMemInfoBytes);
  } else {
    int fli;
    int sli;
    Heap_SizeClass(searchSize, &fli, &sli);
    if (++sli == kTlsfLevels) {
      sli = 0;
      ++fli;
    }
    // S reaches the class that the search looks at.
    while (ClassBelow(s, fli, sli)) {
      const std::uint64_t step = s / 100 <= 0x100000 ? 0x100000 : s / 100;
      s += step;
    }
  }
  std::uint64_t growth = heap->AutoAllocSize;
  for (;;) {
    // The growth size covers the area's own records.
    if (s + growth <= kHeapAreaMax && AddHeapArea(heap, nullptr, static_cast<std::size_t>(s + growth)) == 0) {
      return true;
    }
    if (growth < 0x200000) return false;
    growth /= 2;
  }
}

// Splits free block `tag` at `at`: both parts stay free, the upper one a new
// tag. Returns the upper part.
MemTag* SplitFree(HeapContext* heap, MemTag* tag, std::uintptr_t at) {
  FreeListRemove(heap, tag);
  MemTag* upper = SplitOff(heap, tag, at);
  heap->FreeTagNum += 1;
  FreeListInsert(heap, tag);
  FreeListInsert(heap, upper);
  MarkBlock(heap, tag);
  MarkBlock(heap, upper);
  return upper;
}

void* Allocate(HeapContext* heap, std::size_t size, std::size_t aligned, const char* file, int line,
               bool fromTop = false) {
  if (size == 0) return nullptr;
  std::size_t a = aligned == 0 ? heap->Aligned : aligned;
  if (a < 16) a = 16;
  a = RoundUp(a, 16);
  if (size > kHeapAreaMax / 2 || a > kHeapAreaMax / 4) return nullptr;
  const std::size_t rounded = RoundUp(size, a);
  // Any block of the search size holds the tag, the guards and the user
  // bytes at an aligned address; tags kept apart leave only the alignment.
  const std::size_t overhead = Separate(heap) ? 0 : kHeapBlockSplitMin;
  const std::size_t search = RoundDown(rounded + overhead + 2 * a - 1, a);
  if (search > kHeapAreaMax) return nullptr;

  // Only the single list places blocks at the top of their free block.
  fromTop = fromTop && SingleList(heap);
  MemTag* tag = FindFree(heap, search, fromTop);
  if (tag == nullptr) {
    if (!Grow(heap, rounded, search)) return nullptr;
    tag = FindFree(heap, search, fromTop);
    if (tag == nullptr) return nullptr;
  }
  if (fromTop) {
    // The block ends where the free block ends; the lower part stays free
    // when it can hold a block of its own.
    const std::uintptr_t start = Addr(BlockStart(heap, tag));
    const std::uintptr_t top = RoundDown(Addr(UserEnd(heap, tag)) - rounded, a);
    const std::uintptr_t at = RoundDown(top - UserOffsetMin(heap), 16);
    if (at >= start + SplitMin(heap) && CanSplit(heap)) tag = SplitFree(heap, tag, at);
  }
  auto* user = reinterpret_cast<std::uint8_t*>(RoundUp(Addr(BlockStart(heap, tag)) + UserOffsetMin(heap), a));
  if (Addr(user) + rounded > Addr(UserEnd(heap, tag))) {
    heap->Broken = 1;
    AddLogFormatUTF16(
        Separate(heap) ? u"TLSF カテゴリ構造エラー 1  MemTag->Size %d" : u"TLSF カテゴリ構造エラー 2  MemTag->Size %d",
        static_cast<int>(tag->Size));
    return nullptr;
  }
  Carve(heap, tag, size, rounded, user, file, line);
  return user;
}

int Free(HeapContext* heap, MemTag* tag) {
  if (!GuardsIntact(heap, tag)) {
    Damage(heap,
           u"FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます",
           tag);
    return -1;
  }
  if (!IsHeld(tag)) {
    Damage(heap, u"FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました", tag);
    return -1;
  }
  // Merged with its free neighbours at once; an area obtained from the
  // system goes back to it as soon as its last block is freed.
  MemTag* block = Release(heap, tag, true);
  FreeListInsert(heap, block);
  HeapMemInfo* area = block->UseHeapMem;
  if (area->UseMemTagCount == 0 && (area->Flags & kHeapMemInfoFromSystem) != 0) SubHeapMemory(heap, area->Address);
  return 0;
}

bool ValidHeap(HeapContext* heap) { return heap != nullptr && heap->Broken == 0; }

}  // namespace

namespace HeapDetail {

void TakeNewName(HeapContext* heap, const char* name) {
  TailOfName(heap->LastName, name);
  heap->LastNameSource = name;
}

}  // namespace HeapDetail

void Heap_SizeClass(std::uint64_t size, int* fli, int* sli) {
  const int f = HighestBit(size);
  int s;
  if (f < 0) {
    s = 0;
  } else if (f >= 5) {
    s = static_cast<int>((size & ((std::uint64_t{1} << f) - 1)) >> (f - 5));
  } else {
    s = static_cast<int>((size & ((std::uint64_t{1} << f) - 1)) << (5 - f));
  }
  *fli = f < 0 ? 0 : f;
  *sli = s;
}

MemTag* Heap_TagOf(void* userAddress) { return TagOf(userAddress); }

std::uint32_t MemTag_GetID(const MemTag* tag) {
  return (static_cast<std::uint32_t>(tag->IDHigh) << 16) | tag->IDLow;
}

int MemTag_GetLine(const MemTag* tag) { return ((tag->Flags & kMemTagLineHighMask) << 16) | tag->Line; }

int CreateHeap(HeapContext* heap, int allocType, std::size_t aligned, int autoAlloc, std::size_t autoAllocSize,
               void* userData, HeapAllocSystemMemoryFn allocFn, HeapSystemMemoryAddressFn addressFn,
               HeapSystemMemorySizeFn sizeFn, HeapFreeSystemMemoryFn freeFn, void* initialAddress,
               std::size_t initialSize, int useSeparateInfo, int sepTagArrayLength, void* sepTagArray,
               int sepHeapMemArrayLength, void* sepHeapMemArray) {
  if (heap == nullptr) return -1;
  std::memset(heap, 0, sizeof(HeapContext));
  if (allocType != kHeapStrategyTLSF && allocType != kHeapStrategySingleList) return -1;
  if (useSeparateInfo != 0) {
    if (sepTagArrayLength <= 0 || sepTagArray == nullptr || Addr(sepTagArray) % alignof(MemTag) != 0 ||
        sepHeapMemArrayLength <= 0 || sepHeapMemArray == nullptr || Addr(sepHeapMemArray) % alignof(HeapMemInfo) != 0) {
      return -1;
    }
    heap->UseSeparateInfo = 1;
    heap->SepTagArrayLength = sepTagArrayLength;
    heap->SepTagArray = static_cast<MemTag*>(sepTagArray);
    heap->SepHeapMemArrayLength = sepHeapMemArrayLength;
    heap->SepHeapMemArray = static_cast<HeapMemInfo*>(sepHeapMemArray);
    // Every element starts unused, chained in array order.
    for (int i = sepTagArrayLength - 1; i >= 0; --i) {
      std::memset(&heap->SepTagArray[i], 0, sizeof(MemTag));
      heap->SepTagArray[i].ListNext = heap->SepTagUnused;
      heap->SepTagUnused = &heap->SepTagArray[i];
    }
    for (int i = sepHeapMemArrayLength - 1; i >= 0; --i) {
      std::memset(&heap->SepHeapMemArray[i], 0, sizeof(HeapMemInfo));
      heap->SepHeapMemArray[i].Next = heap->SepHeapMemUnused;
      heap->SepHeapMemUnused = &heap->SepHeapMemArray[i];
    }
  }
  WinAPI_EnsureLoaded();
  if (WinAPIData.InitializeCriticalSectionFunc != nullptr) {
    CritSect_Init(&heap->Lock);
    heap->LockReady = 1;
  }
  heap->AllocType = allocType;
  heap->Aligned = aligned == 0 ? 16 : RoundUp(aligned, 16);
  heap->AutoAlloc = autoAlloc;
  heap->AutoAllocSize = autoAllocSize;
  heap->AutoAllocUserData = userData;
  heap->AllocSystemMemory = allocFn;
  heap->GetSystemMemoryAddress = addressFn;
  heap->GetSystemMemorySize = sizeFn;
  heap->FreeSystemMemory = freeFn;
  if (initialAddress != nullptr && initialSize != 0) {
    if (AddHeapArea(heap, initialAddress, initialSize) < 0) {
      DestroyHeap(heap);
      return -1;
    }
  }
  return 0;
}

int DestroyHeap(HeapContext* heap) {
  if (heap == nullptr) return 0;
  HeapMemInfo* area = heap->HeapMemFirst;
  while (area != nullptr) {
    HeapMemInfo* next = area->Next;
    // The memory goes back to its owner as plain memory.
    MarkAccessible(area->AlignedAddress, area->AlignedSize);
    if ((area->Flags & kHeapMemInfoFromSystem) != 0 && heap->FreeSystemMemory != nullptr) {
      HeapSystemMemory memory = area->SystemMemory;
      heap->FreeSystemMemory(heap->AutoAllocUserData, &memory);
    }
    area = next;
  }
  if (heap->LockReady != 0) CritSect_Delete(&heap->Lock);
  std::memset(heap, 0, sizeof(HeapContext));
  return 0;
}

int AddHeapArea(HeapContext* heap, void* address, std::size_t size) {
  if (heap == nullptr) return -1;
  EnterHeap(heap, __LINE__);
  HeapSystemMemory memory{};
  std::uint32_t flags = 0;
  if (address == nullptr) {
    // With tags kept apart, an area needs an unused record and tag; nothing
    // is asked of the system without them.
    if (heap->AutoAlloc == 0 || heap->AllocSystemMemory == nullptr ||
        (Separate(heap) && (heap->SepHeapMemUnused == nullptr || heap->SepTagUnused == nullptr))) {
      LeaveHeap(heap);
      return -1;
    }
    const std::size_t ask = size < 0x100000 ? kHeapSystemAreaMin : RoundDown(size + 31, 16);
    if (heap->AllocSystemMemory(heap->AutoAllocUserData, &memory, ask) < 0) {
      AddLogFormatUTF16(u"ヒープ用メモリの確保に失敗しました");
      LeaveHeap(heap);
      return -1;
    }
    address = heap->GetSystemMemoryAddress(heap->AutoAllocUserData, &memory);
    size = heap->GetSystemMemorySize(heap->AutoAllocUserData, &memory);
    flags = kHeapMemInfoFromSystem;
  }
  const std::uintptr_t start = RoundUp(Addr(address), 16);
  const std::uintptr_t end = RoundDown(Addr(address) + size, 16);
  const std::size_t usable = end > start ? end - start : 0;
  // The area's record lies at its start unless records are kept apart.
  const std::size_t recordBytes = Separate(heap) ? 0 : kHeapMemInfoBytes;
  const std::size_t minimum = Separate(heap) ? kHeapSeparateAreaMin : kHeapAreaMin;
  const bool recordsLeft = !Separate(heap) || (heap->SepHeapMemUnused != nullptr && heap->SepTagUnused != nullptr);
  if (usable < minimum || usable - recordBytes > kHeapAreaMax || !recordsLeft) {
    if (usable < minimum) {
      AddLogFormatUTF16(u"ヒープのサイズ( %dbyte )が小さすぎます、最低でも %dbyte 必要です", static_cast<int>(usable),
                        static_cast<int>(minimum));
    }
    if (flags != 0) heap->FreeSystemMemory(heap->AutoAllocUserData, &memory);
    LeaveHeap(heap);
    return -1;
  }

  HeapMemInfo* info;
  MemTag* tag;
  if (Separate(heap)) {
    info = TakeSeparateArea(heap);
    tag = TakeSeparateTag(heap);
    tag->AllocAddress = reinterpret_cast<void*>(start);
  } else {
    info = reinterpret_cast<HeapMemInfo*>(start);
    std::memset(info, 0, sizeof(HeapMemInfo));
    tag = reinterpret_cast<MemTag*>(start + kHeapMemInfoBytes);
    std::memset(tag, 0, sizeof(MemTag));
    tag->AllocAddress = tag;
  }
  info->Address = address;
  info->Size = size;
  info->AlignedAddress = reinterpret_cast<void*>(start);
  info->AlignedSize = usable;
  info->FirstTagAddress = reinterpret_cast<MemTag*>(start + recordBytes);
  info->TagAreaSize = usable - recordBytes;
  info->Flags = flags;
  info->SystemMemory = memory;
  info->Next = heap->HeapMemFirst;
  if (info->Next != nullptr) info->Next->Prev = info;
  heap->HeapMemFirst = info;

  tag->Size = static_cast<std::uint32_t>(info->TagAreaSize);
  Stamp(heap, tag, kFreeName, 0);
  tag->UseHeapMem = info;
  info->FirstTag = tag;
  WriteGuards(heap, tag);
  tag->Next = heap->FirstTag;
  if (tag->Next != nullptr) {
    tag->Next->Prev = tag;
  } else {
    heap->LastTag = tag;
  }
  heap->FirstTag = tag;
  heap->FreeTagNum += 1;
  heap->TotalFreeSize += tag->Size;
  FreeListInsert(heap, tag);
  MarkBlock(heap, tag);
  LeaveHeap(heap);
  return 0;
}

void* AllocHeapBlock(HeapContext* heap, std::size_t size, std::size_t aligned, int fromTop, const char* file,
                     int line) {
  if (heap == nullptr) return nullptr;
  EnterHeap(heap, __LINE__);
  void* result = ValidHeap(heap) ? Allocate(heap, size, aligned, file, line, fromTop != 0) : nullptr;
  LeaveHeap(heap);
  return result;
}

int FreeMemory(void* userAddress) {
  if (userAddress == nullptr) return 0;
  MemTag* tag = TagOf(userAddress);
  if (tag->MagicID != kMemTagMagicID) {
    Damage(nullptr,
           u"FreeMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています",
           nullptr);
    return -1;
  }
  HeapContext* heap = tag->Heap;
  EnterHeap(heap, __LINE__);
  const int result = ValidHeap(heap) ? Free(heap, tag) : -1;
  LeaveHeap(heap);
  return result;
}

void* ReallocMemory(void* userAddress, std::size_t newSize, std::size_t aligned, const char* file, int line) {
  if (userAddress == nullptr) return nullptr;
  MemTag* tag = TagOf(userAddress);
  if (tag->MagicID != kMemTagMagicID) {
    Damage(nullptr,
           u"ReallocMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています",
           nullptr);
    return nullptr;
  }
  HeapContext* heap = tag->Heap;
  EnterHeap(heap, __LINE__);
  if (!ValidHeap(heap) || newSize == 0) {
    LeaveHeap(heap);
    return nullptr;
  }
  // The checks come first for every size, so that a freed block is never
  // stamped as in use again.
  if (!GuardsIntact(heap, tag)) {
    Damage(heap,
           u"ReallocMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます",
           tag);
    LeaveHeap(heap);
    return nullptr;
  }
  if (!IsHeld(tag)) {
    Damage(heap, u"ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました", tag);
    LeaveHeap(heap);
    return nullptr;
  }
  std::size_t a = aligned == 0 ? heap->Aligned : aligned;
  if (a < 16) a = 16;
  a = RoundUp(a, 16);
  // The same size only stamps the tag again, unless the block must move to
  // meet a stricter alignment.
  if (newSize == tag->UserSize && Addr(userAddress) % a == 0) {
    Stamp(heap, tag, file, line);
    LeaveHeap(heap);
    return userAddress;
  }
  auto* user = Bytes(userAddress);
  const std::size_t room = RoundDown(Addr(UserEnd(heap, tag)) - Addr(user), a);
  const std::size_t needed = newSize <= kHeapAreaMax / 2 ? RoundUp(newSize, a) : SIZE_MAX;
  // In place only when the user address also suits the alignment asked for.
  const bool placeable = Addr(user) % a == 0;
  std::size_t nextRoom = 0;
  if (IsNeighbourFree(tag, kMemTagHasNext)) nextRoom = RoundDown(room + tag->Next->Size, a);
  if (placeable && needed != SIZE_MAX && (room >= needed || nextRoom >= needed)) {
    MemTag* block = Release(heap, tag, false);
    FreeListInsert(heap, block);
    Carve(heap, block, newSize, needed, user, file, line);
    LeaveHeap(heap);
    return userAddress;
  }
  void* moved = Allocate(heap, newSize, aligned, file, line);
  if (moved != nullptr) {
    // The bytes the caller had, cut to the new size: `room` is rounded to the
    // new alignment and says nothing about either block's contents.
    std::memcpy(moved, userAddress, newSize < tag->UserSize ? newSize : tag->UserSize);
    Free(heap, tag);
  }
  LeaveHeap(heap);
  return moved;
}

std::size_t GetAllocSize(void* userAddress) {
  if (userAddress == nullptr) return 0;
  MemTag* tag = TagOf(userAddress);
  if (tag->MagicID != kMemTagMagicID) {
    Damage(nullptr,
           u"GetAllocSize Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています",
           nullptr);
    return 0;
  }
  if (!IsHeld(tag)) {
    Damage(tag->Heap, u"GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました", tag);
    return 0;
  }
  return tag->UserSize;
}

int SubHeapMemory(HeapContext* heap, void* areaAddress) {
  if (heap == nullptr) return -1;
  EnterHeap(heap, __LINE__);
  // The record lies at the area's aligned start; one kept apart is known by
  // the area's address.
  auto* info = reinterpret_cast<HeapMemInfo*>(RoundUp(Addr(areaAddress), 16));
  HeapMemInfo* found = heap->HeapMemFirst;
  while (found != nullptr && (Separate(heap) ? found->Address != areaAddress : found != info)) found = found->Next;
  info = found;
  if (found == nullptr) {
    AddLogFormatUTF16(
        u"SubHeapMemory Error : 指定されたメモリアドレスを持つヒープメモリが見つかりません  HeapAddress:0x%016llx",
        static_cast<unsigned long long>(Addr(areaAddress)));
    LeaveHeap(heap);
    return -1;
  }
  MemTag* tag = info->FirstTag;
  int result = 0;
  if (info->UseMemTagCount != 0) {
    heap->Broken = 1;
    AddLogFormatUTF16(
        u"SubHeapMemory Error : 使用しているメモリタグがある状態でヒープメモリを外そうとしました  "
        u"HeapMemInfo->UseMemTagCount:%d",
        info->UseMemTagCount);
    result = -1;
  } else if ((tag->Flags & kMemTagUsed) != 0) {
    Damage(heap, u"SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用メモリタグでした", tag);
    result = -1;
  } else if (tag->UseHeapMem != info) {
    heap->Broken = 1;
    AddLogFormatUTF16(
        u"SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用しているヒープメモリ情報と一致しません "
        u"MemTag->UseHeapMem:0x%016llx  HeapMemInfo:0x%016llx",
        static_cast<unsigned long long>(Addr(tag->UseHeapMem)), static_cast<unsigned long long>(Addr(info)));
    LogTagInfo(tag);
    result = -1;
  } else if ((tag->Flags & kMemTagHasNext) != 0) {
    Damage(heap, u"SubHeapMemory Error : ヒープメモリを使用している使用メモリタグが二つ以上あります", tag);
    result = -1;
  }
  if (result == 0) {
    heap->TotalFreeSize -= tag->Size;
    heap->FreeTagNum -= 1;
    TagListRemove(heap, tag);
    FreeListRemove(heap, tag);
    if (info->Prev != nullptr) {
      info->Prev->Next = info->Next;
    } else {
      heap->HeapMemFirst = info->Next;
    }
    if (info->Next != nullptr) info->Next->Prev = info->Prev;
    // The record lies inside the memory being returned.
    HeapSystemMemory memory = info->SystemMemory;
    const std::uint32_t infoFlags = info->Flags;
    MarkAccessible(info->AlignedAddress, info->AlignedSize);
    if (Separate(heap)) {
      ReturnSeparateTag(heap, tag);
      ReturnSeparateArea(heap, info);
    }
    if ((infoFlags & kHeapMemInfoFromSystem) != 0 && heap->FreeSystemMemory != nullptr) {
      heap->FreeSystemMemory(heap->AutoAllocUserData, &memory);
    }
  }
  LeaveHeap(heap);
  return result;
}

namespace {

bool AreaOf(HeapContext* heap, HeapMemInfo* info) {
  for (HeapMemInfo* area = heap->HeapMemFirst; area != nullptr; area = area->Next) {
    if (area == info) return true;
  }
  return false;
}

// A tag kept apart must be an element of the heap's tag array.
bool InTagArray(const HeapContext* heap, const MemTag* tag) {
  const std::uintptr_t first = Addr(heap->SepTagArray);
  const std::uintptr_t offset = Addr(tag) - first;
  return Addr(tag) >= first && offset % sizeof(MemTag) == 0 &&
         offset / sizeof(MemTag) < static_cast<std::size_t>(heap->SepTagArrayLength);
}

bool InsideArea(HeapContext* heap, MemTag* tag) {
  HeapMemInfo* info = tag->UseHeapMem;
  if (!AreaOf(heap, info)) return false;
  if (Separate(heap) && !InTagArray(heap, tag)) return false;
  const std::uintptr_t first = Addr(info->FirstTagAddress);
  const std::uintptr_t end = first + info->TagAreaSize;
  const std::uintptr_t start = Addr(BlockStart(heap, tag));
  const std::size_t smallest = Separate(heap) ? kHeapSeparateSplitMin : kHeapUserOffsetMin + kHeapGuardBytes;
  return start >= first && start < end && tag->Size >= smallest && tag->Size <= end - start;
}

// Counts an unused list, stopping one past `limit` so that a list damaged
// into a loop ends.
template <typename Record, Record* Record::*Link>
int CountUnused(Record* first, int limit) {
  int count = 0;
  for (Record* record = first; record != nullptr && count <= limit; record = record->*Link) ++count;
  return count;
}

// Marks the heap broken and logs what the check found (formatted), then the
// tag's line when there is one; -1 is the failed check's result.
template <typename... Args>
int Broken(HeapContext* heap, MemTag* tag, const char16_t* format, Args... args) {
  heap->Broken = 1;
  AddLogFormatUTF16(format, args...);
  if (tag != nullptr) LogTagInfo(tag);
  return -1;
}

// Compares the count and byte total that a walk of one tag list found with
// the heap's running figures for that list.
int CheckTotals(HeapContext* heap, int counted, int recordedCount, const char16_t* countFormat, std::uint64_t summed,
                std::uint64_t recordedSize, const char16_t* sizeFormat) {
  if (counted != recordedCount) return Broken(heap, nullptr, countFormat, counted, recordedCount);
  if (summed != recordedSize) {
    return Broken(heap, nullptr, sizeFormat, static_cast<long long>(summed), static_cast<long long>(recordedSize));
  }
  return 0;
}

int CheckHeap(HeapContext* heap) {
  auto fail = [&](const char16_t* message, MemTag* tag) {
    Damage(heap, message, tag);
    return -1;
  };
  const bool separate = Separate(heap);
  // Every tag: magic, place, guards, alignment.
  std::uint64_t total = 0;
  for (MemTag* tag = heap->FirstTag; tag != nullptr; tag = tag->Next) {
    if (tag->MagicID != kMemTagMagicID) {
      return fail(u"HeapErrorCheck Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています",
                  nullptr);
    }
    if (!InsideArea(heap, tag)) {
      return fail(separate ? u"HeapErrorCheck Error : メモリタグが確保したヒープメモリの範囲にありません  "
                             u"Heap->UseSeparateInfo = TRUE"
                           : u"HeapErrorCheck Error : メモリタグが確保したヒープメモリの範囲にありません  "
                             u"Heap->UseSeparateInfo = FALSE",
                  tag);
    }
    if (!GuardsIntact(heap, tag)) {
      return fail(
          u"HeapErrorCheck Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます", tag);
    }
    if (Addr(BlockStart(heap, tag)) % 16 != 0) {
      return fail(separate ? u"HeapErrorCheck Error : メモリタグのアラインが不正です  Heap->UseSeparateInfo = TRUE"
                           : u"HeapErrorCheck Error : メモリタグのアラインが不正です  Heap->UseSeparateInfo = FALSE",
                  tag);
    }
    total += tag->Size;
  }
  if (total != heap->TotalUseSize + heap->TotalFreeSize) {
    return Broken(heap, nullptr,
                  u"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   ( Heap->TotalUseSize + "
                  u"Heap->TotalFreeSize ):%lld",
                  static_cast<long long>(total), static_cast<long long>(heap->TotalUseSize + heap->TotalFreeSize));
  }
  std::uint64_t areas = 0;
  for (HeapMemInfo* area = heap->HeapMemFirst; area != nullptr; area = area->Next) areas += area->TagAreaSize;
  if (total != areas) {
    return Broken(heap, nullptr,
                  u"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   TotalSize2:%lld",
                  static_cast<long long>(total), static_cast<long long>(areas));
  }
  // Neighbour links: each block starts where the one before it ends.
  const char16_t* prevLinkFormat =
      separate ? u"HeapErrorCheck Error : メモリタグの連結情報が不正です  ( MemTag->Prev->AllocAddress + "
                 u"MemTag->Prev->Size ):0x%016llx  MemTag->AllocAddress:0x%016llx"
               : u"HeapErrorCheck Error : メモリタグの連結情報が不正です  ( MemTag->Prev + MemTag->Prev->Size "
                 u"):0x%016llx  MemTag:0x%016llx";
  const char16_t* nextLinkFormat =
      separate
          ? u"HeapErrorCheck Error : メモリタグの連結情報が不正です  MemTag->Next->AllocAddress:0x%016llx  ( "
            u"MemTag->AllocAddress + MemTag->Size ):0x%016llx"
          : u"HeapErrorCheck Error : メモリタグの連結情報が不正です  MemTag->Next:0x%016llx  ( MemTag + MemTag->Size "
            u"):0x%016llx";
  for (MemTag* tag = heap->FirstTag; tag != nullptr; tag = tag->Next) {
    const std::uintptr_t start = Addr(BlockStart(heap, tag));
    if ((tag->Flags & kMemTagHasPrev) != 0 && (tag->Prev == nullptr || Addr(BlockEnd(heap, tag->Prev)) != start)) {
      return Broken(heap, tag, prevLinkFormat,
                    static_cast<unsigned long long>(tag->Prev != nullptr ? Addr(BlockEnd(heap, tag->Prev)) : 0),
                    static_cast<unsigned long long>(start));
    }
    if ((tag->Flags & kMemTagHasNext) != 0 &&
        (tag->Next == nullptr || start + tag->Size != Addr(BlockStart(heap, tag->Next)))) {
      return Broken(heap, tag, nextLinkFormat,
                    static_cast<unsigned long long>(tag->Next != nullptr ? Addr(BlockStart(heap, tag->Next)) : 0),
                    static_cast<unsigned long long>(start + tag->Size));
    }
  }
  for (MemTag* tag = heap->FirstTag; tag != nullptr; tag = tag->Next) {
    if ((tag->Flags & kMemTagUsed) != 0) continue;
    if (IsNeighbourFree(tag, kMemTagHasPrev)) {
      return fail(u"HeapErrorCheck Error : 空きメモリタグが下位メモリアドレス方向に連続しています", tag);
    }
    if (IsNeighbourFree(tag, kMemTagHasNext)) {
      return fail(u"HeapErrorCheck Error : 空きメモリタグが上位メモリアドレス方向に連続しています", tag);
    }
  }
  // The used list.
  int useNum = 0;
  std::uint64_t useSize = 0;
  for (MemTag* tag = heap->UseFirstTag; tag != nullptr; tag = tag->ListNext) {
    if ((tag->Flags & kMemTagUsed) == 0) {
      return fail(u"HeapErrorCheck Error : 使用メモリタグのリストの中に空きメモリタグがありました", tag);
    }
    ++useNum;
    useSize += tag->Size;
  }
  if (CheckTotals(
          heap, useNum, heap->UseTagNum,
          u"HeapErrorCheck Error : 使用メモリタグの数が一致しません  UseNum:%d  Heap->UseTagNum:%d", useSize,
          heap->TotalUseSize,
          u"HeapErrorCheck Error : 使用メモリのサイズが一致しません  TotalUseSize:%lld  Heap->TotalUseSize:%lld") < 0) {
    return -1;
  }
  // The TLSF index.
  int freeNum = 0;
  std::uint64_t freeSize = 0;
  for (int i = 0; i < kTlsfLevels; ++i) {
    for (int j = 0; j < kTlsfLevels; ++j) {
      const bool marked = (heap->TlsfSecondBitmap[i] & (1u << j)) != 0;
      if (marked != (heap->TlsfFirst[i][j] != nullptr)) {
        return Broken(heap, nullptr, u"HeapErrorCheck Error : TLSFエラー　　カテゴリ２テーブルエラー");
      }
      for (MemTag* tag = heap->TlsfFirst[i][j]; tag != nullptr; tag = tag->ListNext) {
        int msb;
        int sli;
        Heap_SizeClass(tag->Size, &msb, &sli);
        if (msb != i || sli != j) {
          return Broken(heap, tag,
                        u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグサイズエラー  MSB:%d  i:%d  SLI:%d  j:%d",
                        msb, i, sli, j);
        }
        if (tag->FLI != msb || tag->SLI != sli) {
          return Broken(heap, tag,
                        u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグカテゴリ情報エラー  MemTag->FLI:%d  "
                        u"MSB:%d  MemTag->SLI:%d  SLI:%d",
                        tag->FLI, msb, tag->SLI, sli);
        }
        if ((tag->Flags & kMemTagUsed) != 0) {
          return fail(u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグリストに使用メモリタグが含まれていました", tag);
        }
        ++freeNum;
        freeSize += tag->Size;
      }
    }
    const bool first = (heap->TlsfFirstBitmap & (1u << i)) != 0;
    if (first != (heap->TlsfSecondBitmap[i] != 0)) {
      return Broken(heap, nullptr, u"HeapErrorCheck Error : TLSFエラー　　カテゴリ１テーブルエラー");
    }
  }
  // The single list.
  for (MemTag* tag = heap->FreeFirstTag; tag != nullptr; tag = tag->ListNext) {
    if ((tag->Flags & kMemTagUsed) != 0) {
      return fail(u"HeapErrorCheck Error : 空きメモリタグのリストの中に使用メモリタグがありました", tag);
    }
    ++freeNum;
    freeSize += tag->Size;
  }
  if (CheckTotals(
          heap, freeNum, heap->FreeTagNum,
          u"HeapErrorCheck Error : 空きメモリタグの数が一致しません  FreeNum:%d  Heap->FreeTagNum:%d", freeSize,
          heap->TotalFreeSize,
          u"HeapErrorCheck Error : 空きメモリのサイズが一致しません  TotalFreeSize:%lld  Heap->TotalFreeSize:%lld") <
      0) {
    return -1;
  }
  // User addresses.
  for (MemTag* tag = heap->UseFirstTag; tag != nullptr; tag = tag->ListNext) {
    if (Addr(tag->UserAddress) % heap->Aligned != 0) {
      return Broken(heap, tag,
                    u"HeapErrorCheck Error : ユーザーメモリのアラインが指定されたアラインと異なります  "
                    u"MemTag->UserAddress:0x%016llx  Heap->Aligned:0x%08x",
                    static_cast<unsigned long long>(Addr(tag->UserAddress)), static_cast<int>(heap->Aligned));
    }
    const std::uintptr_t user = Addr(tag->UserAddress);
    if (user < Addr(BlockStart(heap, tag)) + UserOffsetMin(heap) || user + tag->UserSize > Addr(UserEnd(heap, tag)) ||
        TagOf(tag->UserAddress) != tag) {
      return fail(separate ? u"HeapErrorCheck Error : ユーザーメモリが確保したヒープメモリの範囲にありません  "
                             u"Heap->UseSeparateInfo = TRUE"
                           : u"HeapErrorCheck Error : ユーザーメモリが確保したヒープメモリの範囲にありません  "
                             u"Heap->UseSeparateInfo = FALSE",
                  tag);
    }
  }
  if (!separate) return 0;
  // The unused elements of both arrays.
  const int unusedTags = CountUnused<MemTag, &MemTag::ListNext>(heap->SepTagUnused, heap->SepTagArrayLength);
  if (unusedTags != heap->SepTagArrayLength - heap->SepTagArrayUseNum) {
    return Broken(heap, nullptr,
                  u"HeapErrorCheck Error : タグ配列分離タイプの未使用タグの数が一致しません  TagNum:%d  ( "
                  u"Heap->SepTagArrayLength - Heap->SepTagArrayUseNum ):%d",
                  unusedTags, heap->SepTagArrayLength - heap->SepTagArrayUseNum);
  }
  const int unusedAreas =
      CountUnused<HeapMemInfo, &HeapMemInfo::Next>(heap->SepHeapMemUnused, heap->SepHeapMemArrayLength);
  if (unusedAreas != heap->SepHeapMemArrayLength - heap->SepHeapMemArrayUseNum) {
    return Broken(heap, nullptr,
                  u"HeapErrorCheck Error : ヒープメモリ情報分離タイプの未使用情報の数が一致しません  HeapMemNum:%d  ( "
                  u"Heap->SepHeapMemArrayLength - Heap->SepHeapMemArrayUseNum ):%d",
                  unusedAreas, heap->SepHeapMemArrayLength - heap->SepHeapMemArrayUseNum);
  }
  return 0;
}

}  // namespace

int HeapErrorCheck(HeapContext* heap) {
  if (heap == nullptr) return -1;
  EnterHeap(heap, __LINE__);
  const int result = heap->Broken != 0 ? -1 : CheckHeap(heap);
  LeaveHeap(heap);
  return result;
}

int DumpHeapBlocks(HeapContext* heap) {
  if (heap == nullptr) return -1;
  EnterHeap(heap, __LINE__);
  if (heap->Broken == 0) {
    for (MemTag* tag = heap->UseFirstTag; tag != nullptr; tag = tag->ListNext) {
      if ((tag->Flags & kMemTagNoDump) == 0) LogTagInfo(tag);
    }
  }
  LeaveHeap(heap);
  return 0;
}

int LogMemTagInfo(void* userAddress) {
  if (userAddress == nullptr) return -1;
  MemTag* tag = TagOf(userAddress);
  if (tag->MagicID != kMemTagMagicID) return -1;
  LogTagInfo(tag);
  return 0;
}

void SetHeapClock(HeapContext* heap, int seconds) {
  if (heap != nullptr) heap->CurrentTime = static_cast<std::uint16_t>(seconds & 0xFFFF);
}

// ---- System-memory callbacks --------------------------------------------------------------
// They call the system's virtual memory directly rather than through the
// function table: the allocator lies beneath everything, including the
// table's own loading and tables that tests fill with fakes.

int Heap_VirtualAlloc(void*, HeapSystemMemory* memory, std::size_t size) {
  void* address = standin::VirtualAlloc(nullptr, size, standin::MEM_COMMIT | standin::MEM_RESERVE,
                                        standin::PAGE_READWRITE);
  if (address == nullptr) return -1;
  standin::MEMORY_BASIC_INFORMATION info{};
  if (standin::VirtualQuery(address, &info, sizeof info) == 0) {
    standin::VirtualFree(address, 0, standin::MEM_RELEASE);
    return -1;
  }
  std::memset(memory, 0, sizeof(HeapSystemMemory));
  memory->Address = address;
  memory->Size = info.RegionSize;
  return 0;
}

void* Heap_VirtualAddress(void*, HeapSystemMemory* memory) { return memory->Address; }

std::size_t Heap_VirtualSize(void*, HeapSystemMemory* memory) { return memory->Size; }

int Heap_VirtualFree(void*, HeapSystemMemory* memory) {
  return standin::VirtualFree(memory->Address, 0, standin::MEM_RELEASE) ? 0 : -1;
}

}  // namespace GameLib
