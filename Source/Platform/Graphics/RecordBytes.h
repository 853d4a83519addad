// The bytes behind the record devices' surfaces, textures and volumes.
// Large buffers given back are kept for a while and handed to the next
// buffer of exactly the same size (see RecordBytes.cpp): a program that
// starts a device over and over makes the same few megabyte-sized
// resources each time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace standin::recordbytes {

// Memory of `bytes` bytes, from the kept buffers when one of that size is
// there. Its contents are unspecified: the vector fills what it holds.
void* Take(std::size_t bytes);
// Gives back memory that Take returned for `bytes` bytes.
void GiveBack(void* memory, std::size_t bytes);

template <class T>
struct Allocator {
  using value_type = T;
  Allocator() = default;
  template <class U>
  Allocator(const Allocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(Take(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { GiveBack(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const Allocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace standin::recordbytes

namespace standin {

// A record resource's bytes.
using RecordBytes = std::vector<std::uint8_t, recordbytes::Allocator<std::uint8_t>>;

}  // namespace standin
