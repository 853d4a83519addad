#include "Graphics/RecordBytes.h"

#include <mutex>
#include <new>

#include "Core/KeptBlocks.h"

namespace standin::recordbytes {
namespace {

// Buffers from 256 KiB up are kept when given back (see KeptBlocks), at
// most 96 MiB of them: below that size the allocator's own size classes
// reuse memory anyway, above it every buffer is a fresh mapping of its own
// (a device start makes volumes of 8 MiB).
struct Pool {
  std::mutex mutex;
  KeptBlocks kept{256u << 10, 96u << 20};
};

Pool& GetPool() {
  // Never destroyed: resources may be released while the process exits.
  static Pool* pool = new Pool;
  return *pool;
}

}  // namespace

void* Take(std::size_t bytes) {
  Pool& pool = GetPool();
  if (pool.kept.Keeps(bytes)) {
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (void* const memory = pool.kept.Take(bytes)) return memory;
  }
  return ::operator new(bytes);
}

void GiveBack(void* memory, std::size_t bytes) {
  if (memory == nullptr) return;
  Pool& pool = GetPool();
  if (!pool.kept.Keeps(bytes)) {
    ::operator delete(memory);
    return;
  }
  std::vector<KeptBlocks::Block> leaving;
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    leaving = pool.kept.Keep({memory, bytes});
  }
  for (const KeptBlocks::Block& k : leaving) ::operator delete(k.base);
}

}  // namespace standin::recordbytes
