// Writes archive key/list files for tests, from the file's layout alone:
// 23,736 bytes; the extension index at offset 2, the seed at 4, the key
// length N at 19, the N key bytes spread from offset 30 in steps of
// 22705 / N, the marker 149 at 23735, and every byte from 20 up to the
// marker XOR-ed with (r >> 12) & 0xFF for the next value r of the Microsoft C
// runtime's generator seeded with the seed. The generator is re-typed here
// so that the writer shares nothing with the reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct KeyListFile {
  std::uint8_t extensionIndex = 0;
  std::uint8_t seed = 1;
  std::string key;     // N = its length unless keyLength is set
  int keyLength = -1;  // the byte at 19 as written; -1: the key's length
  std::uint8_t marker = 149;
  std::uint8_t filler = 0;   // every byte the layout does not name
  std::size_t size = 23736;  // shorter files are cut, longer ones padded with filler
};

std::vector<std::uint8_t> BuildKeyListFile(const KeyListFile& file);

}  // namespace testsupport
