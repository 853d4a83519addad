// Large blocks of memory given back by their owner and kept, up to a bound
// in all, for the next request of exactly their size, rather than freed at
// once: on a virtual machine the first touch of a page of a fresh block can
// cost a hundred times more than writing it again, and a program that
// starts its graphics over and over asks for the same few large blocks
// each time. Under AddressSanitizer a kept block is marked unusable until
// it is handed out again, so that a write through a pointer kept after the
// release is still reported. The owner locks around the calls and frees
// what leaves.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STANDIN_KEPT_BLOCKS_MARKED 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define STANDIN_KEPT_BLOCKS_MARKED 1
#endif
#ifdef STANDIN_KEPT_BLOCKS_MARKED
#include <sanitizer/asan_interface.h>
#endif

namespace standin {

class KeptBlocks {
 public:
  struct Block {
    void* base = nullptr;
    std::size_t bytes = 0;
  };

  // Keeps blocks of `minBytes` up to `maxBytes`, at most `maxBytes` in all.
  constexpr KeptBlocks(std::size_t minBytes, std::size_t maxBytes) : minBytes_(minBytes), maxBytes_(maxBytes) {}

  // Whether a block of `bytes` is kept when given back.
  bool Keeps(std::size_t bytes) const { return bytes >= minBytes_ && bytes <= maxBytes_; }

  // Keeps `block` (of a size `Keeps` accepts). Returns the oldest kept
  // blocks that leave to make room, usable again, for the owner to free.
  std::vector<Block> Keep(Block block) {
    std::vector<Block> leaving;
    while (keptBytes_ + block.bytes > maxBytes_) {
      // The marks would outlive the memory: whatever is made at the same
      // address later would start out unusable.
      MarkInUse(kept_.front());
      leaving.push_back(kept_.front());
      keptBytes_ -= kept_.front().bytes;
      kept_.erase(kept_.begin());
    }
    MarkKept(block);
    kept_.push_back(block);
    keptBytes_ += block.bytes;
    return leaving;
  }

  // A kept block of exactly `bytes`, the latest kept, usable again; its
  // contents are what its last owner left. Null when there is none.
  void* Take(std::size_t bytes) {
    const auto it = std::find_if(kept_.rbegin(), kept_.rend(), [&](const Block& k) { return k.bytes == bytes; });
    if (it == kept_.rend()) return nullptr;
    const Block block = *it;
    kept_.erase(std::next(it).base());
    keptBytes_ -= bytes;
    MarkInUse(block);
    return block.base;
  }

 private:
  static void MarkKept([[maybe_unused]] const Block& block) {
#ifdef STANDIN_KEPT_BLOCKS_MARKED
    ASAN_POISON_MEMORY_REGION(block.base, block.bytes);
#endif
  }
  static void MarkInUse([[maybe_unused]] const Block& block) {
#ifdef STANDIN_KEPT_BLOCKS_MARKED
    ASAN_UNPOISON_MEMORY_REGION(block.base, block.bytes);
#endif
  }

  std::size_t minBytes_;
  std::size_t maxBytes_;
  std::vector<Block> kept_;  // oldest first
  std::size_t keptBytes_ = 0;
};

}  // namespace standin
