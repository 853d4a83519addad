#include "Graphics/RecordBytes.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STANDIN_RECORD_BYTES_POISON 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define STANDIN_RECORD_BYTES_POISON 1
#endif
#ifdef STANDIN_RECORD_BYTES_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace standin::recordbytes {
namespace {

// Buffers from this size up are kept when given back: below it the
// allocator's own size classes reuse memory anyway. Above it every buffer
// is a fresh mapping of its own, and on a virtual machine the first touch
// of each of its pages can cost a hundred times more than writing it again
// (a device start makes volumes of 8 MiB). At most kKeptMax bytes are kept,
// the oldest buffer leaving first.
constexpr std::size_t kKeptMin = 256u << 10;
constexpr std::size_t kKeptMax = 96u << 20;

struct Kept {
  void* memory = nullptr;
  std::size_t bytes = 0;
};

struct Pool {
  std::mutex mutex;
  std::vector<Kept> kept;  // oldest first
  std::size_t keptBytes = 0;
};

Pool& GetPool() {
  // Never destroyed: resources may be released while the process exits.
  static Pool* pool = new Pool;
  return *pool;
}

// A kept buffer is marked unusable until it is handed out again, so that a
// write through a pointer into a released resource is still reported.
void MarkKept(void* memory, std::size_t bytes) {
#ifdef STANDIN_RECORD_BYTES_POISON
  ASAN_POISON_MEMORY_REGION(memory, bytes);
#else
  (void)memory;
  (void)bytes;
#endif
}

void MarkInUse(void* memory, std::size_t bytes) {
#ifdef STANDIN_RECORD_BYTES_POISON
  ASAN_UNPOISON_MEMORY_REGION(memory, bytes);
#else
  (void)memory;
  (void)bytes;
#endif
}

}  // namespace

void* Take(std::size_t bytes) {
  if (bytes >= kKeptMin) {
    Pool& pool = GetPool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    const auto it = std::find_if(pool.kept.rbegin(), pool.kept.rend(), [&](const Kept& k) { return k.bytes == bytes; });
    if (it != pool.kept.rend()) {
      void* const memory = it->memory;
      pool.kept.erase(std::next(it).base());
      pool.keptBytes -= bytes;
      MarkInUse(memory, bytes);
      return memory;
    }
  }
  return ::operator new(bytes);
}

void GiveBack(void* memory, std::size_t bytes) {
  if (memory == nullptr) return;
  if (bytes < kKeptMin || bytes > kKeptMax) {
    ::operator delete(memory);
    return;
  }
  Pool& pool = GetPool();
  std::vector<Kept> leaving;
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    while (pool.keptBytes + bytes > kKeptMax) {
      leaving.push_back(pool.kept.front());
      pool.keptBytes -= pool.kept.front().bytes;
      pool.kept.erase(pool.kept.begin());
    }
    MarkKept(memory, bytes);
    pool.kept.push_back(Kept{memory, bytes});
    pool.keptBytes += bytes;
  }
  for (const Kept& k : leaving) {
    MarkInUse(k.memory, k.bytes);
    ::operator delete(k.memory);
  }
}

}  // namespace standin::recordbytes
