// Writes DX archives (version 8) and the codec forms inside them for tests,
// built from the format description alone and sharing no code with the
// library's reader: the CRC-32 key, the keyed XOR, an LZ encoder, a Huffman
// encoder, size-prefixed Base64 text, and whole archives with nested
// folders, keyed or plain, with stored, LZ-compressed and Huffman-coded
// entries and either form of the table block.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;
using ArchiveKey = std::array<std::uint8_t, 7>;

Bytes ToBytes(std::string_view text);

// Key of a key string (strings under 4 bytes get "KTRNVOQE" appended).
ArchiveKey MakeArchiveKey(std::string_view keyString);
// XORs byte k with key[(keyIndex + k) mod 7].
void XorArchiveBytes(std::uint8_t* data, std::size_t size, std::uint64_t keyIndex, const ArchiveKey& key);

// LZ stream: header (decoded size, encoded size, escape code) and greedy
// codes. `allowMatches` false writes literals only. The escape code is the
// least frequent byte value unless `escape` >= 0 forces one.
Bytes EncodeArchiveLZ(const Bytes& data, bool allowMatches = true, int escape = -1);
// Huffman block of the archive's form (bit-packed header with weights, codes
// least-significant bit first). Weights are the byte counts scaled into 16
// bits unless `weights` gives them.
Bytes EncodeArchiveHuffman(const Bytes& data, const std::vector<std::uint16_t>* weights = nullptr);
// Six size characters, then Base64 groups without padding.
std::string EncodeSizedBase64(const Bytes& data);

struct ArchiveEntryOptions {
  bool lz = false;
  bool huffman = false;
};

// An archive built from files and folders given by '/'-separated paths.
class ArchiveBuilder {
 public:
  // Folders on a file's path are made as needed; entries of a folder keep
  // the order in which they were first named. Names are bytes in the
  // archive's code page (`codePage`), which decides where double-byte
  // characters are when names are upper-cased.
  void AddFile(std::string_view path, std::string_view data, ArchiveEntryOptions options = {});
  void AddFolder(std::string_view path);

  // Key string; empty means none given (the default key string is used).
  std::string keyString;
  bool keyed = true;
  bool plainTable = false;
  std::uint8_t huffmanSpanKiB = 255;
  std::uint32_t codePage = 932;
  std::uint16_t version = 8;
  std::uint64_t creationTime = 0x01D9'0000'0000'0000ull;
  std::uint64_t lastWriteTime = 0x01D9'0000'1234'5678ull;

  struct Result {
    Bytes bytes;               // the archive file
    Bytes tableBlock;          // the decoded table block
    std::uint64_t dataStart = 0;
    std::uint64_t tableOffset = 0;
    std::uint64_t fileTableOffset = 0;
    std::uint64_t directoryTableOffset = 0;
    // Stored location of each file by its path as given: offset from the
    // archive start and stored length.
    struct Stored {
      std::string path;
      std::uint64_t offset = 0;
      std::uint64_t length = 0;
    };
    std::vector<Stored> stored;
  };
  Result Build() const;

 private:
  struct Node {
    std::string name;
    bool folder = false;
    std::string data;
    ArchiveEntryOptions options;
    std::vector<int> children;
    int parent = -1;
  };
  int FindOrAdd(int parent, const std::string& name, bool folder);
  int Walk(std::string_view path, bool lastIsFolder);
  std::vector<Node> nodes_{Node{"", true, {}, {}, {}, -1}};
};

}  // namespace testsupport
