// Global memory blocks (GlobalAlloc and its companions), which programs use
// mainly to hand data to the clipboard. A fixed block's handle is its
// address; a moveable block has a handle of its own that GlobalLock turns
// into the address. Blocks never move here, so a lock only counts.
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "standin/kernel32.h"

namespace standin {

namespace {

struct GlobalBlock {
  std::unique_ptr<std::uint8_t[]> bytes;
  SIZE_T size = 0;
  bool moveable = false;
  int locks = 0;
};

struct GlobalTable {
  std::mutex mutex;
  // Keyed by handle: the address of a fixed block, a token for a moveable one.
  std::map<HGLOBAL, GlobalBlock> blocks;
  std::uintptr_t nextToken = 0x10;
};

GlobalTable& Table() {
  static GlobalTable table;
  return table;
}

// Token handles are odd small numbers, never an address of a block.
HGLOBAL NewToken(GlobalTable& table) {
  HGLOBAL token = reinterpret_cast<HGLOBAL>(table.nextToken | 1);
  table.nextToken += 0x10;
  return token;
}

}  // namespace

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  GlobalBlock block;
  // A block of 0 bytes still has an address of its own.
  block.bytes.reset(new (std::nothrow) std::uint8_t[bytes == 0 ? 1 : bytes]);
  if (block.bytes == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if ((flags & GMEM_ZEROINIT) != 0) std::memset(block.bytes.get(), 0, bytes == 0 ? 1 : bytes);
  block.size = bytes;
  block.moveable = (flags & GMEM_MOVEABLE) != 0;
  GlobalTable& table = Table();
  std::lock_guard lock(table.mutex);
  HGLOBAL handle = block.moveable ? NewToken(table) : static_cast<HGLOBAL>(block.bytes.get());
  table.blocks.emplace(handle, std::move(block));
  return handle;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL memory) {
  if (memory == nullptr) return nullptr;
  GlobalTable& table = Table();
  std::lock_guard lock(table.mutex);
  if (table.blocks.erase(memory) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return memory;
  }
  return nullptr;
}

LPVOID WINAPI GlobalLock(HGLOBAL memory) {
  GlobalTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto it = table.blocks.find(memory);
  if (it == table.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (it->second.moveable) ++it->second.locks;
  return it->second.bytes.get();
}

BOOL WINAPI GlobalUnlock(HGLOBAL memory) {
  GlobalTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto it = table.blocks.find(memory);
  if (it == table.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Non-zero while the block stays locked; zero with no error once it is not.
  if (it->second.locks > 0) --it->second.locks;
  SetLastError(ERROR_SUCCESS);
  return it->second.locks > 0 ? TRUE : FALSE;
}

SIZE_T WINAPI GlobalSize(HGLOBAL memory) {
  GlobalTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto it = table.blocks.find(memory);
  if (it == table.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return it->second.size;
}

}  // namespace standin
