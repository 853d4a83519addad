// The call and draw journal of both record devices, bounded when it is not
// kept. Without a kept journal a device empties it at every Present, and
// within a frame it holds only the latest calls and draws: a frame of
// millions of tiles, a draw of a whole vertex batch every few hundred,
// would otherwise keep gigabytes until its Present. Once the journal holds
// twice the latest it keeps, the older half is dropped (so a draw costs the
// same however long the frame), and the vertex bytes of dropped draws are
// used again for the next ones' rather than allocated.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace standin {

// Draw is a device's recorded draw, whose vertex bytes are its member
// `vertices`; kLatestDraws the draws a journal not kept holds at least.
template <class Draw, std::size_t kLatestDraws>
class RecordJournal {
 public:
  static constexpr std::size_t kLatestCalls = 4 * kLatestDraws;

  RecordJournal(std::vector<std::string>& calls, std::vector<Draw>& draws) : calls_(calls), draws_(draws) {}

  void Note(std::string line, bool keep) {
    if (!keep && calls_.size() >= 2 * kLatestCalls)
      calls_.erase(calls_.begin(), calls_.begin() + static_cast<std::ptrdiff_t>(calls_.size() - kLatestCalls));
    calls_.push_back(std::move(line));
  }

  void Add(Draw&& draw, bool keep) {
    if (!keep && draws_.size() >= 2 * kLatestDraws) Drop(draws_.size() - kLatestDraws);
    draws_.push_back(std::move(draw));
  }

  // Drops the draws [0, count) and keeps their vertex bytes for later draws.
  void Drop(std::size_t count) {
    count = std::min(count, draws_.size());
    for (std::size_t i = 0; i < count && spare_.size() < kLatestDraws; ++i) spare_.push_back(std::move(draws_[i].vertices));
    draws_.erase(draws_.begin(), draws_.begin() + static_cast<std::ptrdiff_t>(count));
  }

  // The end of a frame: a journal not kept starts the next one empty.
  void Presented(bool keep) {
    if (keep) return;
    calls_.clear();
    Drop(draws_.size());
  }

  // Storage for a draw's vertex bytes, `size` of them set to zero: a
  // dropped draw's when there is one.
  std::vector<std::uint8_t> VertexBytes(std::size_t size) {
    std::vector<std::uint8_t> bytes = Spare();
    bytes.assign(size, 0);
    return bytes;
  }
  // The same, holding a copy of [from, from + size).
  std::vector<std::uint8_t> VertexBytes(const std::uint8_t* from, std::size_t size) {
    std::vector<std::uint8_t> bytes = Spare();
    bytes.assign(from, from + size);
    return bytes;
  }

  // Forgets the storage kept for later draws (a new registration).
  void ForgetSpares() { spare_.clear(); }

 private:
  std::vector<std::uint8_t> Spare() {
    std::vector<std::uint8_t> bytes;
    if (!spare_.empty()) {
      bytes = std::move(spare_.back());
      spare_.pop_back();
    }
    return bytes;
  }

  std::vector<std::string>& calls_;
  std::vector<Draw>& draws_;
  std::vector<std::vector<std::uint8_t>> spare_;
};

}  // namespace standin
