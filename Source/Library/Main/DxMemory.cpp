// Allocator over the C heap that keeps the live-block count and total size.
// Each block carries a small header with its user size.
#include "DxMemory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace GameLib {
namespace {

struct BlockHeader {
  std::uint32_t size;
  std::uint32_t magic;
  std::uint64_t reserved;  // keeps the user block 16-byte aligned
};
static_assert(sizeof(BlockHeader) == 16);
constexpr std::uint32_t kMagic = 0x4D454D44;  // "DMEM"

std::atomic<int> g_count{0};
std::atomic<std::uint32_t> g_total{0};

BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

}  // namespace

void* MemAlloc(std::uint32_t size, const char* file, int line) {
  if (size == 0) size = 1;
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (header == nullptr) return nullptr;
  header->size = size;
  header->magic = kMagic;
  header->reserved = 0;
  g_count.fetch_add(1);
  g_total.fetch_add(size);
  return header + 1;
}

void* MemCalloc(std::uint32_t size, const char* file, int line) {
  void* block = MemAlloc(size, file, line);
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

void* MemRealloc(void* block, std::uint32_t size, const char* file, int line) {
  if (block == nullptr) return MemAlloc(size, file, line);
  if (size == 0) size = 1;
  BlockHeader* old = HeaderOf(block);
  const std::uint32_t oldSize = old->size;
  auto* header = static_cast<BlockHeader*>(std::realloc(old, sizeof(BlockHeader) + size));
  if (header == nullptr) return nullptr;
  header->size = size;
  g_total.fetch_sub(oldSize);
  g_total.fetch_add(size);
  return header + 1;
}

int MemFree(void* block) {
  if (block == nullptr) return 0;
  BlockHeader* header = HeaderOf(block);
  g_count.fetch_sub(1);
  g_total.fetch_sub(header->size);
  header->magic = 0;
  std::free(header);
  return 0;
}

int GetMemAllocCount() { return g_count.load(); }
std::uint32_t GetMemAllocTotalSize() { return g_total.load(); }

}  // namespace GameLib
