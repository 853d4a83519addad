// Virtual memory over mmap. Each VirtualAlloc reservation is one mapping,
// recorded in a region table with the committed state of every page, so
// that MEM_COMMIT/MEM_DECOMMIT work on page ranges inside a reservation,
// MEM_RELEASE frees a whole reservation by its base address, and
// VirtualQuery reports runs of pages of equal state.
// A released reservation whose pages are all committed read-write is kept
// mapped for a while and handed out again, zeroed, to the next request of
// the same size (see KeepReleased).
#include "Core/VirtualMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "Core/KeptBlocks.h"
#include "standin/kernel32.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define STANDIN_LEAK_CHECKED 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define STANDIN_LEAK_CHECKED 1
#endif
#ifdef STANDIN_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace standin {
namespace {

// The leak checker scans only the sanitizer's own heap, globals, stacks and
// thread storage. Pointers that live in these mappings (the library's heaps
// sit here) would go unseen and the objects they hold reported as leaked, so
// every reservation is a root region while it exists.
void WatchForLeakCheck(void* base, std::size_t bytes) {
#ifdef STANDIN_LEAK_CHECKED
  __lsan_register_root_region(base, bytes);
#else
  (void)base;
  (void)bytes;
#endif
}

void UnwatchForLeakCheck(void* base, std::size_t bytes) {
#ifdef STANDIN_LEAK_CHECKED
  __lsan_unregister_root_region(base, bytes);
#else
  (void)base;
  (void)bytes;
#endif
}

struct Region {
  std::size_t size = 0;             // bytes, whole pages
  DWORD allocationProtect = 0;      // protection given when it was made
  std::vector<DWORD> pageProtect;   // 0 = reserved only, else the committed protection
};

struct State {
  std::mutex mutex;
  std::map<std::uintptr_t, Region> regions;  // by base address
  // Released read-write reservations from 1 MiB up, at most 64 MiB of
  // them (see KeepReleased).
  KeptBlocks kept{1u << 20, 64u << 20};
  int failNext = 0;
  std::size_t failAbove = 0;
  std::size_t largestRequest = 0;  // bytes of the largest new region asked for, refused ones too
};

State& GetState() {
  // Never destroyed: memory may be released while the process exits.
  static State* state = new State;
  return *state;
}

std::size_t PageSize() {
  static const std::size_t size = [] {
    const long value = sysconf(_SC_PAGESIZE);
    return value > 0 ? static_cast<std::size_t>(value) : std::size_t{4096};
  }();
  return size;
}

// The host protection of a Win32 page protection; -1 when not supported.
int HostProtection(DWORD protect) {
  switch (protect) {
    case PAGE_NOACCESS: return PROT_NONE;
    case PAGE_READONLY: return PROT_READ;
    case PAGE_READWRITE: return PROT_READ | PROT_WRITE;
    case PAGE_EXECUTE_READWRITE: return PROT_READ | PROT_WRITE | PROT_EXEC;
    default: return -1;
  }
}

// The region holding `address`, or end().
std::map<std::uintptr_t, Region>::iterator FindRegion(State& state, std::uintptr_t address) {
  auto it = state.regions.upper_bound(address);
  if (it == state.regions.begin()) return state.regions.end();
  --it;
  if (address - it->first >= it->second.size) return state.regions.end();
  return it;
}

// Keeps a released region of `bytes` at `base`, all read-write, for reuse,
// rather than unmapping it at once. The library's heaps give back an area as
// soon as it is empty and take a new one of the same size when they grow
// again: a program that starts and ends its graphics over and over (every
// test does) would otherwise fault in the same tens of megabytes afresh
// each time. Smaller regions are unmapped at once: they are cheap to make
// again.
void KeepReleased(State& state, void* base, std::size_t bytes) {
  if (!state.kept.Keeps(bytes)) {
    munmap(base, bytes);
    return;
  }
  for (const KeptBlocks::Block& leaving : state.kept.Keep({base, bytes})) munmap(leaving.base, leaving.bytes);
}

// Takes back a kept region of exactly `bytes`, its contents zeroed as a new
// mapping's are: the pages in memory are cleared and the rest (never
// touched, or swapped out) dropped, so that they come back as zero pages.
void* TakeKept(State& state, std::size_t bytes) {
  void* const base = state.kept.Take(bytes);
  if (base == nullptr) return nullptr;
  const std::size_t page = PageSize();
  const std::size_t pages = bytes / page;
  std::vector<unsigned char> resident(pages);
  auto* const bytesAt = static_cast<unsigned char*>(base);
  if (mincore(base, bytes, resident.data()) != 0) {
    std::memset(base, 0, bytes);
    return base;
  }
  for (std::size_t first = 0; first < pages;) {
    const bool inMemory = (resident[first] & 1) != 0;
    std::size_t end = first + 1;
    while (end < pages && ((resident[end] & 1) != 0) == inMemory) ++end;
    if (inMemory) {
      std::memset(bytesAt + first * page, 0, (end - first) * page);
    } else {
      madvise(bytesAt + first * page, (end - first) * page, MADV_DONTNEED);
    }
    first = end;
  }
  return base;
}

LPVOID Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

LPVOID NewRegion(State& state, SIZE_T size, DWORD allocationType, DWORD protect) {
  const std::size_t page = PageSize();
  if (size > SIZE_MAX - page) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  const std::size_t bytes = (size + page - 1) / page * page;
  state.largestRequest = std::max(state.largestRequest, bytes);
  if (state.failNext > 0) {
    --state.failNext;
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (state.failAbove != 0 && bytes > state.failAbove) return Fail(ERROR_NOT_ENOUGH_MEMORY);

  const bool commit = (allocationType & MEM_COMMIT) != 0;
  const int prot = commit ? HostProtection(protect) : PROT_NONE;
  void* base = commit && protect == PAGE_READWRITE ? TakeKept(state, bytes) : nullptr;
  if (base == nullptr) base = mmap(nullptr, bytes, prot, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  WatchForLeakCheck(base, bytes);
  Region region;
  region.size = bytes;
  region.allocationProtect = protect;
  region.pageProtect.assign(bytes / page, commit ? protect : 0);
  state.regions.emplace(reinterpret_cast<std::uintptr_t>(base), std::move(region));
  return base;
}

}  // namespace

LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
  if (size == 0 || (allocationType & (MEM_COMMIT | MEM_RESERVE)) == 0 ||
      (allocationType & ~(MEM_COMMIT | MEM_RESERVE)) != 0 || HostProtection(protect) < 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (address == nullptr) return NewRegion(state, size, allocationType, protect);

  // A given address: only committing pages of an existing reservation.
  if ((allocationType & MEM_RESERVE) != 0) return Fail(ERROR_INVALID_ADDRESS);
  const std::size_t page = PageSize();
  const auto start = reinterpret_cast<std::uintptr_t>(address) / page * page;
  auto it = FindRegion(state, start);
  if (it == state.regions.end()) return Fail(ERROR_INVALID_ADDRESS);
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(address) + size - 1;
  if (last < start || last - it->first >= it->second.size) return Fail(ERROR_INVALID_ADDRESS);
  const std::uintptr_t end = (last / page + 1) * page;
  if (mprotect(reinterpret_cast<void*>(start), end - start, HostProtection(protect)) != 0) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  for (std::uintptr_t p = start; p < end; p += page) it->second.pageProtect[(p - it->first) / page] = protect;
  return reinterpret_cast<LPVOID>(start);
}

BOOL WINAPI VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  if (freeType == MEM_RELEASE) {
    // The whole reservation, named by its base address, with size 0.
    auto it = state.regions.find(at);
    if (size != 0 || it == state.regions.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    UnwatchForLeakCheck(address, it->second.size);
    const std::vector<DWORD>& pages = it->second.pageProtect;
    if (std::all_of(pages.begin(), pages.end(), [](DWORD p) { return p == PAGE_READWRITE; })) {
      KeepReleased(state, address, it->second.size);
    } else {
      munmap(address, it->second.size);
    }
    state.regions.erase(it);
    return TRUE;
  }
  if (freeType != MEM_DECOMMIT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto it = FindRegion(state, at);
  if (it == state.regions.end()) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  const std::size_t page = PageSize();
  // Size 0 decommits from the address to the end of the reservation.
  const std::uintptr_t start = at / page * page;
  std::uintptr_t end = it->first + it->second.size;
  if (size != 0) {
    const std::uintptr_t last = at + size - 1;
    if (last < at || last - it->first >= it->second.size) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    end = (last / page + 1) * page;
  }
  // Fresh zero pages replace the old contents, as a later commit expects.
  void* remapped = mmap(reinterpret_cast<void*>(start), end - start, PROT_NONE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
  if (remapped == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  for (std::uintptr_t p = start; p < end; p += page) it->second.pageProtect[(p - it->first) / page] = 0;
  return TRUE;
}

SIZE_T WINAPI VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION buffer, SIZE_T length) {
  if (buffer == nullptr || length < sizeof(MEMORY_BASIC_INFORMATION)) {
    SetLastError(ERROR_BAD_LENGTH);
    return 0;
  }
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const std::size_t page = PageSize();
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(address) / page * page;
  MEMORY_BASIC_INFORMATION info{};
  info.BaseAddress = reinterpret_cast<PVOID>(at);
  auto it = FindRegion(state, at);
  if (it == state.regions.end()) {
    // Outside every reservation: free up to the next one (or one page).
    auto next = state.regions.upper_bound(at);
    info.State = MEM_FREE;
    info.Protect = PAGE_NOACCESS;
    info.RegionSize = next != state.regions.end() ? next->first - at : page;
  } else {
    const Region& region = it->second;
    std::size_t index = (at - it->first) / page;
    const DWORD protect = region.pageProtect[index];
    std::size_t run = 0;
    while (index < region.pageProtect.size() && region.pageProtect[index] == protect) {
      ++index;
      ++run;
    }
    info.AllocationBase = reinterpret_cast<PVOID>(it->first);
    info.AllocationProtect = region.allocationProtect;
    info.RegionSize = run * page;
    info.State = protect != 0 ? MEM_COMMIT : MEM_RESERVE;
    info.Protect = protect;
    info.Type = MEM_PRIVATE;
  }
  *buffer = info;
  return sizeof(MEMORY_BASIC_INFORMATION);
}

void SetVirtualAllocFailuresForTests(int failNextCount, std::size_t failAboveBytes) {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.failNext = failNextCount;
  state.failAbove = failAboveBytes;
}

void ClearVirtualAllocFailuresForTests() { SetVirtualAllocFailuresForTests(0, 0); }

std::size_t TakeLargestVirtualAllocRequestForTests() {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const std::size_t largest = state.largestRequest;
  state.largestRequest = 0;
  return largest;
}

int GetVirtualRegionCountForTests() {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return static_cast<int>(state.regions.size());
}

}  // namespace standin
