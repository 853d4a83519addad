// The library allocator: every library allocation passes the caller's source
// file name and line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace GameLib {

void* MemAlloc(std::uint32_t size, const char* file, int line);
void* MemCalloc(std::uint32_t size, const char* file, int line);
void* MemRealloc(void* block, std::uint32_t size, const char* file, int line);
int MemFree(void* block);
int GetMemAllocCount();
std::uint32_t GetMemAllocTotalSize();

}  // namespace GameLib

// Allocation calls that pass the calling source file and line.
#define DXALLOC(size) ::GameLib::MemAlloc(static_cast<std::uint32_t>(size), __FILE__, __LINE__)
#define DXCALLOC(size) ::GameLib::MemCalloc(static_cast<std::uint32_t>(size), __FILE__, __LINE__)
#define DXREALLOC(block, size) ::GameLib::MemRealloc((block), static_cast<std::uint32_t>(size), __FILE__, __LINE__)
#define DXFREE(block) ::GameLib::MemFree(block)
