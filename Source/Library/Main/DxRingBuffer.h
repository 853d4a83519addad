// A byte ring buffer that grows on demand, queueing a stream of data (bytes
// from the network, decoded sound samples). Writers append bytes themselves: they make room
// with RingBuffer_Reserve, copy at End (in two pieces when the copy wraps),
// advance End modulo Capacity and add the count to Size.
#pragma once

#include <cstdint>

namespace GameLib {

struct RingBuffer {
  std::uint8_t* Storage;   // from the library allocator; null when none
  std::int32_t Start;      // offset of the oldest byte
  std::int32_t End;        // offset where the next byte goes
  std::int32_t Size;       // bytes held
  std::int32_t Capacity;   // bytes of storage
};

// Clears every field (no storage); 0.
int RingBuffer_Init(RingBuffer* buffer);
// Returns the storage to the allocator and clears every field; 0.
int RingBuffer_Free(RingBuffer* buffer);
// Makes sure that Size + needed bytes fit. 0, or -1 when the storage cannot
// grow (a negative need, a size past the 32-bit range, or no memory): then
// the old storage and its bytes stay as they were.
int RingBuffer_Reserve(RingBuffer* buffer, std::int32_t needed);
// Copies `length` bytes from the front into destination and removes them
// unless `peek` is non-zero. -1 (nothing changes) when fewer are held or the
// length is negative.
int RingBuffer_Get(RingBuffer* buffer, void* destination, std::int32_t length, int peek);

// Test hook: the allocation that RingBuffer_Reserve uses for new storage
// (null restores the library allocator).
using RingBufferAllocateFunction = void* (*)(std::uint32_t size);
void RingBuffer_SetAllocateFunctionForTests(RingBufferAllocateFunction function);

}  // namespace GameLib
