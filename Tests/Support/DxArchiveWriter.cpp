/*
 * Builds a whole archive in memory from a tree of named nodes, along with the encoders it needs:
 * key derivation, an LZ stage, a Huffman stage and a sized base64 text form. Adding paths only
 * grows the tree; Build then fixes the table order, writes names and file data, and fills the
 * tables with the offsets found on the way. A file's bytes pass through LZ, then Huffman, then the
 * key, each stage optional. The result is a 64-byte header, the data area and the table block, in
 * that order.
 */
#include "Support/DxArchiveWriter.h"

#include <algorithm>
#include <stdexcept>

namespace testsupport {

namespace {

constexpr std::uint64_t kNone = ~0ull;

// Bit-by-bit CRC-32 (reflected, polynomial 0xEDB88320), no table.
std::uint32_t Crc32Bitwise(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char ch : bytes) {
    crc ^= ch;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// Writes the low `bytes` bytes of the value, lowest first, and drops anything above them.
void PutLE(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// True for a byte that opens a two-byte character in a double-byte code
// page: Shift-JIS (932) 0x81-0x9F and 0xE0-0xFC; GBK (936), UHC (949) and
// Big5 (950) 0x81-0xFE. Other code pages have none.
bool IsLeadByte(std::uint32_t codePage, unsigned char c) {
  switch (codePage) {
    case 932: return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    case 936:
    case 949:
    case 950: return c >= 0x81 && c <= 0xFE;
    default: return false;
  }
}

// The archive's upper-cased form of a name: a-z become A-Z in single-byte
// characters; both bytes of a double-byte character stay as they are, even
// when the second falls in a-z.
std::string UpperArchiveName(std::string_view s, std::uint32_t codePage) {
  std::string r(s);
  for (std::size_t i = 0; i < r.size(); ++i) {
    const auto c = static_cast<unsigned char>(r[i]);
    // In code page 932 the pair 83 61 stays as it is, though 61 alone would become 41. A lead byte
    // that ends the name has no partner to skip and is kept too.
    if (IsLeadByte(codePage, c) && i + 1 < r.size()) {
      ++i;
    } else if (c >= 'a' && c <= 'z') {
      r[i] = static_cast<char>(c - 'a' + 'A');
    }
  }
  return r;
}

// Huffman tree by the archive's rule, stated as two separate minimum
// searches: the lightest parentless node (lowest number on ties), then the
// lightest of the rest.
struct Tree {
  // Nodes 0-255 are the leaves, numbered by byte value; 256-510 are the 255 joins, and 510 is the
  // root.
  std::uint64_t weight[511];
  int child0[511], child1[511], parent[511];
};

void BuildTree(const std::vector<std::uint16_t>& weights, Tree& t) {
  for (int i = 0; i < 511; ++i) t.parent[i] = -1, t.child0[i] = t.child1[i] = -1;
  for (int i = 0; i < 256; ++i) t.weight[i] = weights[i];
  for (int made = 256; made < 511; ++made) {
    auto lightest = [&](int skip) {
      int best = -1;
      for (int i = 0; i < made; ++i) {
        if (t.parent[i] != -1 || i == skip) continue;
        // The strict < makes the lowest number win a tie; <= could give a different tree and so
        // different codes.
        if (best == -1 || t.weight[i] < t.weight[best]) best = i;
      }
      return best;
    };
    const int m = lightest(-1);
    const int o = lightest(m);
    t.weight[made] = t.weight[m] + t.weight[o];
    t.child0[made] = m;
    t.child1[made] = o;
    t.parent[m] = t.parent[o] = made;
  }
}

// Packs bit fields highest bit first, filling each byte from the top. Put(5, 3) on a new writer
// leaves A0. A byte is opened only when a bit needs it, and unused low bits stay zero.
class MsbBitWriter {
 public:
  void Put(std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (bit_ == 0) out.push_back(0);
      if (((value >> i) & 1) != 0) out.back() |= static_cast<std::uint8_t>(0x80 >> bit_);
      bit_ = (bit_ + 1) & 7;
    }
  }
  Bytes out;

 private:
  int bit_ = 0;
};

// Bits needed to write v, at least 1: 0 and 1 give 1, 255 gives 8, 256 gives 9. The n < 64 test
// must come first, as shifting a 64-bit value by 64 is undefined.
int BitLength(std::uint64_t v) {
  int n = 1;
  while (n < 64 && (v >> n) != 0) ++n;
  return n;
}

}  // namespace

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Hashes the characters at even and odd positions separately ("ABCDE" splits into "ACE" and "BD").
// The key is the four bytes of the first CRC and the low three of the second, lowest first.
ArchiveKey MakeArchiveKey(std::string_view keyString) {
  std::string s(keyString);
  if (s.size() < 4) s += "KTRNVOQE";
  std::string even, odd;
  for (std::size_t i = 0; i < s.size(); ++i) (i % 2 == 0 ? even : odd).push_back(s[i]);
  const std::uint32_t c = Crc32Bitwise(even), d = Crc32Bitwise(odd);
  return {static_cast<std::uint8_t>(c & 0xFF),        static_cast<std::uint8_t>((c >> 8) & 0xFF),
          static_cast<std::uint8_t>((c >> 16) & 0xFF), static_cast<std::uint8_t>(c >> 24),
          static_cast<std::uint8_t>(d & 0xFF),        static_cast<std::uint8_t>((d >> 8) & 0xFF),
          static_cast<std::uint8_t>((d >> 16) & 0xFF)};
}

// Running it twice with the same arguments restores the data. keyIndex sets where in the
// seven-byte key the run starts, so 10 starts at key[3]. Reducing both terms first keeps a huge
// index from wrapping the sum.
void XorArchiveBytes(std::uint8_t* data, std::size_t size, std::uint64_t keyIndex, const ArchiveKey& key) {
  for (std::size_t k = 0; k < size; ++k) data[k] ^= key[(keyIndex % 7 + k % 7) % 7];
}

// Output is a 9-byte head (plain size, encoded size, escape byte), then literals and matches.
// Eight 'a' bytes with a chosen escape of 0 become 'a', 00, 19, 00: one literal, then a match of
// length 7 at distance 1, for an encoded size of 13.
Bytes EncodeArchiveLZ(const Bytes& data, bool allowMatches, int escape) {
  // A negative escape picks the rarest byte value, the lowest on ties, so that few literals need
  // doubling.
  if (escape < 0) {
    std::size_t counts[256] = {};
    for (auto b : data) ++counts[b];
    escape = static_cast<int>(std::min_element(counts, counts + 256) - counts);
  }
  const auto esc = static_cast<std::uint8_t>(escape);
  Bytes out;
  PutLE(out, data.size(), 4);
  PutLE(out, 0, 4);  // encoded size, filled in at the end
  out.push_back(esc);

  // The limits follow from the match fields: 4 + 31 + 255 * 32 = 8195 for the length, and three
  // bytes of distance less one.
  constexpr std::size_t kMaxLength = 8195, kMaxDistance = 1u << 24;
  constexpr int kHashBits = 15, kChain = 32;
  // head holds the latest position for each hash and previous links back to the one before it; -1
  // ends a chain. Hash collisions do no harm, as candidates are compared byte by byte.
  std::vector<std::int64_t> head(1u << kHashBits, -1), previous(data.size(), -1);
  auto hashAt = [&](std::size_t i) {
    const std::uint32_t v = data[i] | (data[i + 1] << 8) | (data[i + 2] << 16) | (static_cast<std::uint32_t>(data[i + 3]) << 24);
    return (v * 2654435761u) >> (32 - kHashBits);
  };
  auto insert = [&](std::size_t i) {
    // hashAt reads four bytes, so the last three positions are never entered.
    if (i + 4 > data.size()) return;
    const auto h = hashAt(i);
    previous[i] = head[h];
    head[h] = static_cast<std::int64_t>(i);
  };

  std::size_t i = 0;
  while (i < data.size()) {
    std::size_t bestLength = 0, bestDistance = 0;
    if (allowMatches && i + 4 <= data.size()) {
      std::int64_t candidate = head[hashAt(i)];
      // The chain runs from newest to oldest, so once one distance is too large the rest are as
      // well.
      for (int step = 0; step < kChain && candidate >= 0; ++step, candidate = previous[candidate]) {
        const std::size_t distance = i - static_cast<std::size_t>(candidate);
        if (distance > kMaxDistance) break;
        std::size_t length = 0;
        // The limit does not stop at i: a match may overlap the bytes it produces, so a decoder
        // has to copy forward one byte at a time.
        const std::size_t limit = std::min(kMaxLength, data.size() - i);
        while (length < limit && data[candidate + length] == data[i + length]) ++length;
        // Only a longer match replaces the best, which keeps the nearest of equal ones and its
        // shorter distance field.
        if (length > bestLength) bestLength = length, bestDistance = distance;
      }
    }
    if (bestLength >= 4) {
      const std::size_t len4 = bestLength - 4;
      const std::size_t field = bestDistance - 1;
      const int fieldBytes = field < 0x100 ? 1 : field < 0x10000 ? 2 : 3;
      // Bits 3-7 hold the low five bits of len4, bit 2 announces a further length byte, bits 0-1
      // hold the distance bytes less one. Length 40 at distance 300 gives len4 = 36 and e = 0x25,
      // then 01, then 2B 01.
      const std::uint32_t e = static_cast<std::uint32_t>(((len4 & 31) << 3) | (len4 >= 32 ? 4 : 0) | (fieldBytes - 1));
      out.push_back(esc);
      // A doubled escape means a literal, so the code must not equal it: values from esc upward
      // move up by one. e is at most 254, so this still fits a byte.
      out.push_back(static_cast<std::uint8_t>(e >= esc ? e + 1 : e));
      if (len4 >= 32) out.push_back(static_cast<std::uint8_t>(len4 >> 5));
      PutLE(out, field, fieldBytes);
      // Every position the match covers is entered, so later matches can start inside it.
      for (std::size_t k = 0; k < bestLength; ++k) insert(i + k);
      i += bestLength;
    } else {
      out.push_back(data[i]);
      if (data[i] == esc) out.push_back(esc);
      insert(i);
      ++i;
    }
  }
  // The encoded size includes the 9-byte head.
  const std::uint64_t encoded = out.size();
  for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<std::uint8_t>(encoded >> (8 * k));
  return out;
}

// Writes sizes and weights as a bit header, then the codes starting on a fresh byte. The header
// fills bytes from the top bit, the codes from the bottom bit. Given weights must have 256
// entries.
Bytes EncodeArchiveHuffman(const Bytes& data, const std::vector<std::uint16_t>* givenWeights) {
  std::vector<std::uint16_t> weights(256, 0);
  if (givenWeights != nullptr) {
    weights = *givenWeights;
  } else {
    std::uint64_t counts[256] = {}, most = 0;
    for (auto b : data) ++counts[b];
    for (auto c : counts) most = std::max(most, c);
    for (int s = 0; s < 256; ++s) {
      // Scaling rounds up so that a byte which occurs keeps a weight of at least 1: with most =
      // 131070, a count of 1 still gives 1 and the top count gives 65535.
      weights[s] = static_cast<std::uint16_t>(most > 65535 ? (counts[s] * 65535 + most - 1) / most : counts[s]);
    }
  }
  Tree tree;
  BuildTree(weights, tree);
  // Each symbol's code: the path from the root, first step first.
  std::vector<std::vector<int>> codes(256);
  for (int s = 0; s < 256; ++s) {
    std::vector<int> path;
    // The climb goes from leaf to root, so the steps come out last first and are reversed below.
    for (int node = s; tree.parent[node] != -1; node = tree.parent[node]) {
      path.push_back(tree.child1[tree.parent[node]] == node ? 1 : 0);
    }
    codes[s].assign(path.rbegin(), path.rend());
  }

  MsbBitWriter header;
  const std::uint64_t size = data.size();
  // A length of 1-64 is stored less one to fit six bits. Size 300 writes 8, then 300 in nine bits.
  header.Put(BitLength(size) - 1, 6);
  header.Put(size, BitLength(size));
  header.Put(BitLength(size) - 1, 6);  // second size: not read back
  header.Put(size, BitLength(size));
  int previous = 0;
  for (int s = 0; s < 256; ++s) {
    const int delta = s == 0 ? weights[0] : weights[s] - previous;
    const int magnitude = delta < 0 ? -delta : delta;
    // Finds the smallest even width that holds the magnitude: a delta of -20 gives k = 2, sign 1
    // and 20 in six bits. The largest, 65535, needs k = 7, which just fits three bits.
    int k = 0;
    while (magnitude >= (1 << (2 * k + 2))) ++k;
    header.Put(k, 3);
    header.Put(delta < 0 ? 1 : 0, 1);
    header.Put(magnitude, 2 * k + 2);
    previous = weights[s];
  }
  Bytes out = header.out;
  int bit = 0;
  for (auto b : data) {
    for (int v : codes[b]) {
      if (bit == 0) out.push_back(0);
      out.back() |= static_cast<std::uint8_t>(v << bit);
      bit = (bit + 1) & 7;
    }
  }
  return out;
}

// The size's four bytes are encoded as a group of their own, six characters, before the data. The
// single byte 0x41 gives "AQAAAA" and then "QQ".
std::string EncodeSizedBase64(const Bytes& data) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::uint32_t n = static_cast<std::uint32_t>(data.size());
  const std::uint8_t s[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                             static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
  std::string out;
  out += alphabet[s[0] >> 2];
  out += alphabet[((s[0] & 3) << 4) | (s[1] >> 4)];
  out += alphabet[((s[1] & 15) << 2) | (s[2] >> 6)];
  out += alphabet[s[2] & 63];
  out += alphabet[s[3] >> 2];
  out += alphabet[(s[3] & 3) << 4];
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    for (int k = 3; k >= 0; --k) out += alphabet[(v >> (6 * k)) & 63];
  }
  // One byte left over gives two characters and two give three; no '=' padding is added.
  if (data.size() - i == 1) {
    out += alphabet[data[i] >> 2];
    out += alphabet[(data[i] & 3) << 4];
  } else if (data.size() - i == 2) {
    out += alphabet[data[i] >> 2];
    out += alphabet[((data[i] & 3) << 4) | (data[i + 1] >> 4)];
    out += alphabet[(data[i + 1] & 15) << 2];
  }
  return out;
}

// Names are compared byte for byte, case included, so paths that share a folder share its node.
// Nodes refer to each other by index, which stays valid while nodes_ grows.
int ArchiveBuilder::FindOrAdd(int parent, const std::string& name, bool folder) {
  for (int c : nodes_[parent].children) {
    if (nodes_[c].name == name) {
      if (nodes_[c].folder != folder) throw std::logic_error("archive path names a file and a folder");
      return c;
    }
  }
  Node node;
  node.name = name;
  node.folder = folder;
  node.parent = parent;
  nodes_.push_back(node);
  const int index = static_cast<int>(nodes_.size()) - 1;
  nodes_[parent].children.push_back(index);
  return index;
}

// Makes every piece before the last a folder, creating what is absent. Pass no leading, trailing
// or doubled slash: an empty piece becomes a node with an empty name.
int ArchiveBuilder::Walk(std::string_view path, bool lastIsFolder) {
  int at = 0;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const bool last = slash == path.size();
    at = FindOrAdd(at, std::string(path.substr(start, slash - start)), last ? lastIsFolder : true);
    start = slash + 1;
  }
  return at;
}

// Adding a path again replaces its data and options but keeps its place in the order.
void ArchiveBuilder::AddFile(std::string_view path, std::string_view data, ArchiveEntryOptions options) {
  const int node = Walk(path, false);
  nodes_[node].data = std::string(data);
  nodes_[node].options = options;
}

void ArchiveBuilder::AddFolder(std::string_view path) { Walk(path, true); }

ArchiveBuilder::Result ArchiveBuilder::Build() const {
  Result result;
  // File table order: the root's entry, then the entries of each folder
  // together, folders taken breadth first; directory entries in the same order.
  std::vector<int> fileOrder{0}, folderOrder, queue{0};
  std::vector<std::size_t> fileIndex(nodes_.size()), folderIndex(nodes_.size()), firstChild(nodes_.size());
  // The queue grows inside the loop, hence the index instead of iterators.
  for (std::size_t q = 0; q < queue.size(); ++q) {
    const int folder = queue[q];
    folderIndex[folder] = folderOrder.size();
    folderOrder.push_back(folder);
    // Children sit side by side in the file table, so a start and a count describe a folder. With
    // a.txt and folder d in the root and b.txt in d, the order is root, a.txt, d, b.txt, and d's
    // children start at entry 3, byte 216.
    firstChild[folder] = fileOrder.size();
    for (int c : nodes_[folder].children) {
      fileIndex[c] = fileOrder.size();
      fileOrder.push_back(c);
    }
    for (int c : nodes_[folder].children) {
      if (nodes_[c].folder) queue.push_back(c);
    }
  }

  const std::string archiveKeyString = keyString.empty() ? std::string("KTRNVOQE") : keyString.substr(0, 63);
  const ArchiveKey archiveKey = MakeArchiveKey(archiveKeyString);

  // Name table.
  Bytes names;
  std::vector<std::uint64_t> nameOffset(nodes_.size());
  for (int n : fileOrder) {
    nameOffset[n] = names.size();
    const std::string upper = UpperArchiveName(nodes_[n].name, codePage);
    // The extra unit guarantees a zero byte after the upper-cased name. "a.txt" takes 2 units, so
    // its entry is 4 + 8 + 6 = 18 bytes.
    const std::size_t units = upper.size() / 4 + 1;
    std::uint16_t parity = 0;
    for (unsigned char ch : upper) parity = static_cast<std::uint16_t>(parity + ch);
    PutLE(names, units, 2);
    PutLE(names, parity, 2);
    Bytes padded(units * 4, 0);
    std::copy(upper.begin(), upper.end(), padded.begin());
    names.insert(names.end(), padded.begin(), padded.end());
    names.insert(names.end(), nodes_[n].name.begin(), nodes_[n].name.end());
    names.push_back(0);
  }

  // Data area.
  result.dataStart = 64;
  Bytes dataArea;
  struct FileData {
    std::uint64_t offset = 0, size = 0, lzSize = kNone, huffmanSize = kNone;
  };
  std::vector<FileData> fileData(nodes_.size());
  for (int n : fileOrder) {
    const Node& node = nodes_[n];
    if (node.folder) continue;
    FileData& fd = fileData[n];
    const Bytes plain = ToBytes(node.data);
    fd.size = plain.size();
    Bytes stored;
    // An empty file skips every stage, whatever its options, and keeps kNone for both encoded
    // sizes.
    if (!plain.empty()) {
      Bytes p = plain;
      if (node.options.lz) {
        p = EncodeArchiveLZ(plain);
        fd.lzSize = p.size();
      }
      if (node.options.huffman) {
        // Unless the span is 255 or the data is short, only the first and last k bytes are
        // Huffman-coded, joined as one run, and the middle follows raw. With a span of 1, 10240
        // bytes split into 2048 coded and 8192 raw; huffmanSize counts the coded part only.
        const std::uint64_t k = static_cast<std::uint64_t>(huffmanSpanKiB) * 1024;
        if (huffmanSpanKiB == 255 || p.size() <= 2 * k) {
          stored = EncodeArchiveHuffman(p);
          fd.huffmanSize = stored.size();
        } else {
          Bytes ends(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(k));
          ends.insert(ends.end(), p.end() - static_cast<std::ptrdiff_t>(k), p.end());
          stored = EncodeArchiveHuffman(ends);
          fd.huffmanSize = stored.size();
          stored.insert(stored.end(), p.begin() + static_cast<std::ptrdiff_t>(k),
                        p.end() - static_cast<std::ptrdiff_t>(k));
        }
      } else {
        stored = p;
      }
      if (keyed) {
        // File key string: archive key string, the file's name, then each
        // enclosing folder's name from the innermost out (root excluded).
        std::string fileKey = UpperArchiveName(node.name, codePage);
        for (int up = node.parent; up > 0; up = nodes_[up].parent)
          fileKey += UpperArchiveName(nodes_[up].name, codePage);
        if (fileKey.size() > 2040) fileKey.resize(2040);
        // The key runs last, over the encoded bytes, but its starting position comes from the
        // plain size.
        XorArchiveBytes(stored.data(), stored.size(), fd.size, MakeArchiveKey(archiveKeyString + fileKey));
      }
    }
    fd.offset = dataArea.size();
    Result::Stored where;
    for (int up = n; up > 0; up = nodes_[up].parent) where.path = nodes_[up].name + (where.path.empty() ? "" : "/") + where.path;
    where.offset = result.dataStart + fd.offset;
    where.length = stored.size();
    result.stored.push_back(where);
    dataArea.insert(dataArea.end(), stored.begin(), stored.end());
  }

  // File and directory tables.
  Bytes fileTable, dirTable;
  // Each entry is nine 8-byte fields, the 72 bytes that the offsets into this table multiply by. A
  // folder puts the offset of its directory record where a file has its data offset.
  for (int n : fileOrder) {
    const Node& node = nodes_[n];
    PutLE(fileTable, nameOffset[n], 8);
    PutLE(fileTable, node.folder ? 0x10 : 0x20, 8);
    PutLE(fileTable, creationTime, 8);
    PutLE(fileTable, lastWriteTime, 8);  // last access
    PutLE(fileTable, lastWriteTime, 8);
    if (node.folder) {
      PutLE(fileTable, folderIndex[n] * 32, 8);
      PutLE(fileTable, 0, 8);
      PutLE(fileTable, kNone, 8);
      PutLE(fileTable, kNone, 8);
    } else {
      PutLE(fileTable, fileData[n].offset, 8);
      PutLE(fileTable, fileData[n].size, 8);
      PutLE(fileTable, fileData[n].lzSize, 8);
      PutLE(fileTable, fileData[n].huffmanSize, 8);
    }
  }
  // Four 8-byte fields make the 32 bytes per record used for directory offsets; the root has kNone
  // as its parent.
  for (int f : folderOrder) {
    PutLE(dirTable, fileIndex[f] * 72, 8);
    PutLE(dirTable, f == 0 ? kNone : folderIndex[nodes_[f].parent] * 32, 8);
    PutLE(dirTable, nodes_[f].children.size(), 8);
    PutLE(dirTable, firstChild[f] * 72, 8);
  }

  result.tableBlock = names;
  // Both table offsets count from the start of the plain table block, not of the archive.
  result.fileTableOffset = result.tableBlock.size();
  result.tableBlock.insert(result.tableBlock.end(), fileTable.begin(), fileTable.end());
  result.directoryTableOffset = result.tableBlock.size();
  result.tableBlock.insert(result.tableBlock.end(), dirTable.begin(), dirTable.end());

  // The table is Huffman-coded whole, without the span rule for files. result.tableBlock stays
  // plain, and the header records its plain size.
  Bytes storedTable = plainTable ? result.tableBlock : EncodeArchiveHuffman(EncodeArchiveLZ(result.tableBlock));
  if (keyed) XorArchiveBytes(storedTable.data(), storedTable.size(), 0, archiveKey);

  result.tableOffset = result.dataStart + dataArea.size();
  Bytes& out = result.bytes;
  PutLE(out, 0x5844, 2);
  PutLE(out, version, 2);
  PutLE(out, result.tableBlock.size(), 4);
  PutLE(out, result.dataStart, 8);
  PutLE(out, result.tableOffset, 8);
  PutLE(out, result.fileTableOffset, 8);
  PutLE(out, result.directoryTableOffset, 8);
  PutLE(out, codePage, 4);
  // Bit 0 marks an archive without a key, bit 1 a table stored plain.
  PutLE(out, (keyed ? 0u : 1u) | (plainTable ? 2u : 0u), 4);
  out.push_back(huffmanSpanKiB);
  // The fields end at byte 49; zeros fill up to 64, which must equal dataStart or the stored
  // offsets would miss the data.
  out.resize(64, 0);
  out.insert(out.end(), dataArea.begin(), dataArea.end());
  out.insert(out.end(), storedTable.begin(), storedTable.end());
  return result;
}

}  // namespace testsupport
