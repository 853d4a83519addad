// The 'kern' table reader on tables written byte by byte.
#include <gtest/gtest.h>

#include <vector>

#include "Graphics/KernTable.h"

namespace {

using standin::gdi::KernEntry;
using standin::gdi::ReadKernTable;
using Bytes = std::vector<std::uint8_t>;

bool Same(const std::vector<KernEntry>& got, const std::vector<KernEntry>& want) {
  if (got.size() != want.size()) return false;
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i].left != want[i].left || got[i].right != want[i].right || got[i].value != want[i].value) return false;
  return true;
}

TEST(KernTable, PairsOfHorizontalFormatZeroSubtablesAreReadAndOthersSkipped) {
  const Bytes table = {
      0x00, 0x00, 0x00, 0x03,  // version 0, three subtables
      // 1: format 0, horizontal; 2 pairs.
      0x00, 0x00, 0x00, 0x1A, 0x00, 0x01,              // version, length 26, coverage
      0x00, 0x02, 0x00, 0x0C, 0x00, 0x01, 0x00, 0x00,  // nPairs 2, search fields
      0x00, 0x24, 0x00, 0x39, 0xFF, 0x9C,              // 36, 57: -100
      0x00, 0x24, 0x00, 0x3B, 0x00, 0x0A,              // 36, 59: +10
      // 2: cross-stream (coverage bit 2): skipped.
      0x00, 0x00, 0x00, 0x14, 0x00, 0x05,              // length 20, coverage
      0x00, 0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00,  // 1 pair
      0x00, 0x01, 0x00, 0x02, 0x00, 0x03,              // 1, 2: 3
      // 3: format 0, horizontal; claims 3 pairs but the table ends after 1.
      0x00, 0x00, 0x00, 0x20, 0x00, 0x01,              // length 32, coverage
      0x00, 0x03, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00,  // 3 pairs
      0x01, 0x00, 0x01, 0x01, 0x80, 0x00,              // 256, 257: -32768
      0x01, 0x02,                                      // a cut pair
  };
  EXPECT_TRUE(Same(ReadKernTable(table.data(), table.size()), {{36, 57, -100}, {36, 59, 10}, {256, 257, -32768}}));
}

TEST(KernTable, ShortTablesOtherVersionsAndStuckLengthsGiveNoMoreThanTheyHold) {
  const Bytes apple = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
  EXPECT_TRUE(ReadKernTable(apple.data(), apple.size()).empty());
  const Bytes header = {0x00, 0x00, 0x00};
  EXPECT_TRUE(ReadKernTable(header.data(), header.size()).empty());
  EXPECT_TRUE(ReadKernTable(nullptr, 0).empty());
  // A subtable length of 0 would never move on: its pairs are read, then
  // the walk ends instead of reading the same subtable 65,535 times.
  const Bytes stuck = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x06, 0x00, 0x07};
  EXPECT_TRUE(Same(ReadKernTable(stuck.data(), stuck.size()), {{5, 6, 7}}));
  // A length of 6 that points the next subtable into this one's pairs: the
  // walk goes on after the pairs, so no pair is read twice (damaged tables
  // could otherwise ask for far more pairs than they hold).
  const Bytes overlapping = {0x00, 0x00, 0x00, 0x03,                          // three subtables
                             0x00, 0x00, 0x00, 0x06, 0x00, 0x01,              // length 6
                             0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 2 pairs
                             0x00, 0x00, 0x00, 0x06, 0x00, 0x01,              // 0, 6: 1
                             0x00, 0x02, 0x00, 0x00, 0x00, 0x00,              // 2, 0: 0
                             0x00, 0x00, 0x00, 0x0E, 0x00, 0x01,              // after them: 1 pair
                             0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                             0x00, 0x08, 0x00, 0x09, 0x00, 0x0A};             // 8, 9: 10
  EXPECT_TRUE(Same(ReadKernTable(overlapping.data(), overlapping.size()), {{0, 6, 1}, {2, 0, 0}, {8, 9, 10}}));
}

}  // namespace
