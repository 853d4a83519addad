// Growable byte ring buffer.
#include "DxRingBuffer.h"

#include <cstring>

#include "DxBaseFunc.h"
#include "DxLog.h"
#include "DxMemory.h"

namespace GameLib {
namespace {

RingBufferAllocateFunction g_allocate = nullptr;

// Whatever the hook returns is later released with DXFREE, so it has to hand out memory that
// DXFREE accepts.
void* AllocateStorage(std::uint32_t size) {
  if (g_allocate != nullptr) return g_allocate(size);
  return DXALLOC(size);
}

// A position equal to the capacity stands for 0.
void Normalise(RingBuffer* buffer) {
  // RingBuffer_Get can leave Start equal to the capacity after reading up to the end of the
  // storage. Start and End may also be equal when the buffer is full, so only Size tells full from
  // empty.
  if (buffer->Start == buffer->Capacity) buffer->Start = 0;
  if (buffer->End == buffer->Capacity) buffer->End = 0;
}

}  // namespace

void RingBuffer_SetAllocateFunctionForTests(RingBufferAllocateFunction function) { g_allocate = function; }

// Does not release anything; storage still held must go through RingBuffer_Free instead.
int RingBuffer_Init(RingBuffer* buffer) {
  buffer->Storage = nullptr;
  buffer->Start = 0;
  buffer->End = 0;
  buffer->Size = 0;
  buffer->Capacity = 0;
  return 0;
}

int RingBuffer_Free(RingBuffer* buffer) {
  if (buffer->Storage != nullptr) DXFREE(buffer->Storage);
  return RingBuffer_Init(buffer);
}

int RingBuffer_Reserve(RingBuffer* buffer, std::int32_t needed) {
  Normalise(buffer);
  if (needed < 0) return -1;
  // Compared in 64 bits so that a large need cannot overflow the sum.
  if (static_cast<std::int64_t>(buffer->Capacity) >= static_cast<std::int64_t>(buffer->Size) + needed) return 0;

  // Grow by half the held bytes beyond the need, plus a margin.
  const std::int64_t newCapacity = static_cast<std::int64_t>(buffer->Size) * 3 / 2 + needed + 1000;
  std::uint8_t* storage = nullptr;
  // A size past the 32-bit range skips the allocation and shares the failure path below.
  if (newCapacity <= INT32_MAX) storage = static_cast<std::uint8_t*>(AllocateStorage(static_cast<std::uint32_t>(newCapacity)));
  if (storage == nullptr) {
    // The held bytes stay: a caller that cannot queue more still reads what
    // it has.
    char16_t text[256];
    FormatWideString(text, 256, u"リングバッファの再確保に失敗しました(確保しようとしたサイズ %I64d byte)\n",
                     static_cast<long long>(newCapacity));
    AddLogTextUTF16(text);
    return -1;
  }

  // With nothing held the old storage may be null, so no copy is made.
  if (buffer->Size > 0) {
    // Wrapped bytes are joined in order, so the new storage starts with the oldest byte at offset
    // 0.
    if (buffer->Start + buffer->Size > buffer->Capacity) {
      const std::int32_t first = buffer->Capacity - buffer->Start;
      std::memcpy(storage, buffer->Storage + buffer->Start, static_cast<std::size_t>(first));
      std::memcpy(storage + first, buffer->Storage, static_cast<std::size_t>(buffer->Size - first));
    } else {
      std::memcpy(storage, buffer->Storage + buffer->Start, static_cast<std::size_t>(buffer->Size));
    }
  }
  // The old storage can go only after its bytes are copied.
  if (buffer->Storage != nullptr) DXFREE(buffer->Storage);
  buffer->Storage = storage;
  buffer->Capacity = static_cast<std::int32_t>(newCapacity);
  buffer->Start = 0;
  buffer->End = buffer->Size;
  return 0;
}

// Only Start and Size move; End belongs to the writers.
int RingBuffer_Get(RingBuffer* buffer, void* destination, std::int32_t length, int peek) {
  if (length < 0 || length > buffer->Size) return -1;
  if (length == 0) return 0;
  Normalise(buffer);
  auto* out = static_cast<std::uint8_t*>(destination);
  // With capacity 10, Start 8 and length 5, two bytes come from the end and three from the front,
  // and Start becomes 3.
  if (buffer->Start + length > buffer->Capacity) {
    const std::int32_t first = buffer->Capacity - buffer->Start;
    std::memcpy(out, buffer->Storage + buffer->Start, static_cast<std::size_t>(first));
    std::memcpy(out + first, buffer->Storage, static_cast<std::size_t>(length - first));
    if (peek == 0) buffer->Start = length - first;
  } else {
    std::memcpy(out, buffer->Storage + buffer->Start, static_cast<std::size_t>(length));
    if (peek == 0) buffer->Start += length;
  }
  if (peek == 0) buffer->Size -= length;
  return 0;
}

}  // namespace GameLib
