// The library allocator over two heaps of the heap manager.
#include "DxMemory.h"

#include <atomic>
#include <cstring>
#include <ext/atomicity.h>
#include <type_traits>

#include "DxHeap.h"
#include "DxLog.h"
#include "DxSystem.h"

namespace GameLib {
namespace {

// The memory lock. It is recursive (a failed allocation logs the heaps, and
// logging may allocate again) and is taken on every allocation and free, so
// it is built inline on one word with the owner kept beside it. While the
// process has a single thread (glibc's own flag, which its mutexes read for
// the same purpose) the word is set and cleared with plain stores: no other
// thread can be waiting, and the creation of a thread publishes the word.
// With threads it is a compare exchange to enter and an exchange to leave,
// with a sleep on the word while another thread holds it. No calls go
// through the function table (the allocator lies beneath the table's own
// loading).
class MemoryLock {
 public:
  void Enter() {
    const void* self = Self();
    // Only this thread ever stores its own marker, so a relaxed load that
    // sees it is this thread's own hold.
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return;
    }
    int expected = kFree;
    if (__gnu_cxx::__is_single_threaded()) {
      state_.store(kHeld, std::memory_order_relaxed);
    } else if (!state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                               std::memory_order_relaxed)) {
      EnterContended();
    }
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
  }
  void Leave() {
    if (--depth_ > 0) return;
    owner_.store(nullptr, std::memory_order_relaxed);
    if (__gnu_cxx::__is_single_threaded()) {
      state_.store(kFree, std::memory_order_relaxed);
    } else if (state_.exchange(kFree, std::memory_order_release) == kWaited) {
      state_.notify_one();
    }
  }

 private:
  // Free; held with nobody asleep on it; held with perhaps someone asleep.
  static constexpr int kFree = 0;
  static constexpr int kHeld = 1;
  static constexpr int kWaited = 2;

  // A short spin for holds that end at once, then sleep. A thread that
  // wakes takes the word as kWaited, since others may still be asleep.
  [[gnu::noinline]] void EnterContended() {
    for (int spin = 0; spin < 64; ++spin) {
      int expected = kFree;
      if (state_.load(std::memory_order_relaxed) == kFree &&
          state_.compare_exchange_weak(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed)) {
        return;
      }
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    while (state_.exchange(kWaited, std::memory_order_acquire) != kFree) {
      state_.wait(kWaited, std::memory_order_relaxed);
    }
  }

  static const void* Self() {
    static thread_local char marker;
    return &marker;
  }
  std::atomic<int> state_{kFree};
  std::atomic<const void*> owner_{nullptr};
  int depth_ = 0;  // touched only by the owner
};

struct MemoryState {
  std::atomic<std::uint32_t> TotalSize{0};
  std::atomic<std::int32_t> AllocCount{0};
  int Initialized = 0;
  HeapContext SmallHeap;
  HeapContext LargeHeap;
  MemoryLock Lock;
  int ClockBase = 0;  // the heaps' stamps count seconds of the millisecond clock
};

// The totals change only under the memory lock; other threads read them
// without it. A relaxed load and store is all the writer needs (no locked
// read-modify-write on every allocation).
template <typename T>
void AddUnderLock(std::atomic<T>& total, T delta) {
  total.store(total.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

// Blocks may be freed while the process exits, so the state is never torn
// down: it has no destructor to run. Built at compile time, it needs no
// guard on each call either.
static_assert(std::is_trivially_destructible_v<MemoryState>);
constinit MemoryState g_memoryState{};

[[gnu::always_inline]] inline MemoryState& State() { return g_memoryState; }

void Enter(int) { State().Lock.Enter(); }

void Leave() { State().Lock.Leave(); }

// Both heaps: TLSF, 16-byte alignment, growing from the system's virtual
// memory. Calls reach them under the memory lock, which is taken before the
// heap's own lock.
int CreateOneHeap(HeapContext* heap, std::size_t growth) {
  return CreateHeap(heap, kHeapStrategyTLSF, 16, 1, growth, nullptr, &Heap_VirtualAlloc, &Heap_VirtualAddress,
                    &Heap_VirtualSize, &Heap_VirtualFree, nullptr, 0, 0, 0, nullptr, 0, nullptr);
}

}  // namespace

int InitializeMemoryManager() {
  MemoryState& state = State();
  Enter(__LINE__);
  int result = 0;
  if (state.Initialized == 0) {
    state.Initialized = 1;
    if (CreateOneHeap(&state.SmallHeap, kMemSmallHeapGrowth) < 0 ||
        CreateOneHeap(&state.LargeHeap, kMemLargeHeapGrowth) < 0) {
      state.Initialized = 0;
      result = -1;
    }
  }
  Leave();
  return result;
}

void* MemAllocBase(std::uint32_t size, std::uint32_t alignment, const char* file, int line) {
  MemoryState& state = State();
  Enter(__LINE__);
  if (state.Initialized == 0 && InitializeMemoryManager() < 0) {
    Leave();
    return nullptr;
  }
  if (size == 0) size = 1;
  HeapContext* heap = size <= kMemSmallBlockMax ? &state.SmallHeap : &state.LargeHeap;
  void* block = AllocHeapBlock(heap, size, alignment, 0, file, line);
  if (block != nullptr) {
    // A new block's user size is the size asked for.
    AddUnderLock(state.TotalSize, size);
    AddUnderLock(state.AllocCount, 1);
  } else {
    MemDump();
    MemCheck();
  }
  Leave();
  return block;
}

int MemFree(void* block) {
  if (block == nullptr) return 0;
  MemoryState& state = State();
  Enter(__LINE__);
  // The size query validates the block; a damaged or freed block leaves the
  // totals alone and is not freed.
  const std::size_t size = GetAllocSize(block);
  int result = -1;
  if (size != 0 && FreeMemory(block) == 0) {
    AddUnderLock(state.TotalSize, 0u - static_cast<std::uint32_t>(size));
    AddUnderLock(state.AllocCount, -1);
    result = 0;
  }
  Leave();
  return result;
}

void* MemAlloc(std::uint32_t size, const char* file, int line) { return MemAllocBase(size, 0, file, line); }

void* MemCalloc(std::uint32_t size, const char* file, int line) {
  void* block = MemAllocBase(size, 0, file, line);
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

void* MemReallocBase(void* block, std::uint32_t size, std::uint32_t alignment, const char* file, int line) {
  if (block == nullptr) return MemAllocBase(size, alignment, file, line);
  MemoryState& state = State();
  Enter(__LINE__);
  const std::size_t oldSize = GetAllocSize(block);
  void* result = oldSize != 0 ? ReallocMemory(block, size, alignment, file, line) : nullptr;
  if (result != nullptr) {
    AddUnderLock(state.TotalSize, static_cast<std::uint32_t>(GetAllocSize(result) - oldSize));
  } else {
    MemDump();
  }
  Leave();
  return result;
}

void* MemRealloc(void* block, std::uint32_t size, const char* file, int line) {
  return MemReallocBase(block, size, 0, file, line);
}

int MemDump() {
  MemoryState& state = State();
  Enter(__LINE__);
  AddLogTextUTF16(u"\n");
  AddLogTextUTF16(u"Alloc memory dump\n");
  if (state.Initialized != 0) {
    DumpHeapBlocks(&state.SmallHeap);
    DumpHeapBlocks(&state.LargeHeap);
  }
  const std::uint32_t total = state.TotalSize.load();
  AddLogFormatUTF16(u"\tTotal size:%u(%.3fkb)  Alloc num:%d", total,
                    static_cast<double>(static_cast<float>(total) / 1024.0f), state.AllocCount.load());
  // The totals entry ends its own line; an empty entry closes the dump.
  AddLogTextUTF16(u"\n");
  Leave();
  return 0;
}

int MemCheck() {
  MemoryState& state = State();
  Enter(__LINE__);
  int result = 0;
  if (state.Initialized != 0) {
    // Both heaps are checked even when the first fails, so that the log
    // describes every damage found.
    if (HeapErrorCheck(&state.SmallHeap) < 0) result = -1;
    if (HeapErrorCheck(&state.LargeHeap) < 0) result = -1;
  }
  Leave();
  return result;
}

int GetMemAllocCount() { return State().AllocCount.load(); }
std::uint32_t GetMemAllocTotalSize() { return State().TotalSize.load(); }

int ProcessMemoryManager() {
  MemoryState& state = State();
  Enter(__LINE__);
  if (state.Initialized != 0) {
    const int seconds = MilliSecondsBetween(state.ClockBase, GetMilliSecondCount()) / 1000;
    SetHeapClock(&state.SmallHeap, seconds);
    SetHeapClock(&state.LargeHeap, seconds);
  }
  Leave();
  return 0;
}

int TerminateMemoryManager() {
  MemoryState& state = State();
  Enter(__LINE__);
  if (state.Initialized != 0) {
    state.Initialized = 0;
    DestroyHeap(&state.SmallHeap);
    DestroyHeap(&state.LargeHeap);
    state.TotalSize.store(0);
    state.AllocCount.store(0);
  }
  Leave();
  return 0;
}

HeapContext* GetMemSmallHeap() { return &State().SmallHeap; }
HeapContext* GetMemLargeHeap() { return &State().LargeHeap; }

}  // namespace GameLib
