/*
 * Turns packed bytes back into plain ones with independent codecs that each work on a whole
 * buffer: keyed XOR, LZ, Huffman and Base64, plus the CRC-32 from which the XOR key is derived. LZ
 * and Huffman each have one internal decoder behind a plain and a checked entry point. The checked
 * one adds a limit on the stated size and passes failures on, while the plain one drops the
 * verdict and returns the header's size. A decoder given null output reports the size without
 * writing, so a caller can allocate before a second call. The CRC table is shared state, filled
 * once before its first use.
 */
#include "DxArchive_Decode.h"

#include <array>
#include <cstring>
#include <mutex>

namespace GameLib {

namespace {

// ---- CRC-32 --------------------------------------------------------------------------------

std::array<std::uint32_t, 256> g_crcTable;
// Archive_Crc32 and Archive_MakeKey both go through this flag, so whichever runs first fills the
// table and concurrent first calls wait until it is complete.
std::once_flag g_crcOnce;

// Entry i is the result of pushing byte i through eight shift rounds, low bit first. For i = 128,
// seven rounds only shift it down to 1 and the eighth XORs, giving 0xEDB88320.
void BuildCrcTable() {
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    g_crcTable[i] = c;
  }
}

// Assembled byte by byte, low byte first, so neither alignment nor host byte order matters: 01 02
// 00 00 gives 513.
std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// ---- Huffman ------------------------------------------------------------------------------

constexpr int kSymbols = 256;
// 256 leaves need 255 joins, hence 511 nodes. Numbers below kSymbols are the symbols themselves,
// higher ones are joins, and the last join, 510, is the root.
constexpr int kNodes = 511;
constexpr int kRoot = 510;
constexpr int kFastBits = 9;

// Reads the bit-packed header most-significant bit first within each byte.
class HeaderBits {
 public:
  HeaderBits(const std::uint8_t* data, std::uint64_t size) : data_(data), bits_(size * 8) {}
  // False when the field would run past the input.
  bool Read(int count, std::uint64_t* value) {
    // pos_ never passes bits_, so the subtraction gives the bits left. A refused read changes
    // neither the position nor *value.
    if (count > 64 || bits_ - pos_ < static_cast<std::uint64_t>(count) || pos_ > bits_) return false;
    std::uint64_t v = 0;
    for (int i = 0; i < count; ++i, ++pos_) {
      const int bit = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
      v = (v << 1) | static_cast<std::uint64_t>(bit);
    }
    *value = v;
    return true;
  }
  // Codes start on a whole byte, so leftover bits of the last header byte are skipped: after 13
  // bits the next byte is 2.
  std::uint64_t NextByte() const { return (pos_ + 7) / 8; }

 private:
  const std::uint8_t* data_;
  std::uint64_t bits_;
  std::uint64_t pos_ = 0;
};

struct HuffmanHeader {
  std::uint64_t decodedSize = 0;
  std::uint16_t weights[kSymbols] = {};
  std::uint64_t codeStart = 0;  // byte offset of the first code
};

// Each of the two leading numbers is preceded by six bits holding its width minus one, so widths
// run from 1 to 64. The second number is read only to step over it; the 256 weights follow, each
// stored as a difference from the one before.
bool ReadHuffmanHeader(const std::uint8_t* in, std::uint64_t inputSize, HuffmanHeader* header) {
  HeaderBits bits(in, inputSize);
  std::uint64_t a = 0, b = 0, unused = 0;
  if (!bits.Read(6, &a) || !bits.Read(static_cast<int>(a) + 1, &header->decodedSize)) return false;
  if (!bits.Read(6, &b) || !bits.Read(static_cast<int>(b) + 1, &unused)) return false;
  std::uint16_t previous = 0;
  for (int i = 0; i < kSymbols; ++i) {
    std::uint64_t k = 0, sign = 0, magnitude = 0;
    // Magnitudes take 2 to 16 bits in steps of two. With k = 1, a set sign and a 4-bit magnitude
    // of 5 after a weight of 12, the new weight is 7.
    if (!bits.Read(3, &k) || !bits.Read(1, &sign) || !bits.Read(static_cast<int>(k) * 2 + 2, &magnitude)) {
      return false;
    }
    std::uint16_t weight;
    if (i == 0) {
      // The first weight has no predecessor, so its sign bit is read but ignored.
      weight = static_cast<std::uint16_t>(magnitude);
    } else if (sign != 0) {
      weight = static_cast<std::uint16_t>(previous - magnitude);
    } else {
      weight = static_cast<std::uint16_t>(previous + magnitude);
    }
    header->weights[i] = weight;
    previous = weight;
  }
  header->codeStart = bits.NextByte();
  return true;
}

struct HuffmanTree {
  std::uint64_t weight[kNodes];
  std::int16_t child[kNodes][2];
  std::uint16_t depth[kNodes];
  // Per 9-bit value: node number in the low 16 bits, its code length above.
  std::uint32_t fast[1 << kFastBits];
};

// Builds the tree by the archive's rule: each new node joins the lightest and
// next lightest parentless nodes, ties going to the lower node number.
void BuildTree(const std::uint16_t* weights, HuffmanTree* tree) {
  bool hasParent[kNodes] = {};
  // Every symbol becomes a leaf, even one of weight 0, which keeps the node count and the root
  // number fixed whatever the weights are.
  for (int i = 0; i < kSymbols; ++i) {
    tree->weight[i] = weights[i];
    tree->child[i][0] = tree->child[i][1] = -1;
  }
  for (int node = kSymbols; node < kNodes; ++node) {
    int m = -1, o = -1;
    for (int i = 0; i < node; ++i) {
      if (hasParent[i]) continue;
      // A new minimum pushes the old one down to second place. The strict comparisons are what
      // settle ties; changing them would give different codes for the same weights.
      if (m < 0 || tree->weight[i] < tree->weight[m]) {
        o = m;
        m = i;
      } else if (o < 0 || tree->weight[i] < tree->weight[o]) {
        o = i;
      }
    }
    // Even the last join still finds two parentless nodes, so m and o are both set here.
    hasParent[m] = hasParent[o] = true;
    tree->weight[node] = tree->weight[m] + tree->weight[o];
    tree->child[node][0] = static_cast<std::int16_t>(m);
    tree->child[node][1] = static_cast<std::int16_t>(o);
  }
  // Children are numbered below their parents, so one downward pass sets
  // every depth.
  tree->depth[kRoot] = 0;
  for (int node = kRoot; node >= kSymbols; --node) {
    tree->depth[tree->child[node][0]] = static_cast<std::uint16_t>(tree->depth[node] + 1);
    tree->depth[tree->child[node][1]] = static_cast<std::uint16_t>(tree->depth[node] + 1);
  }
  // For each 9-bit value (bit 0 first) the deepest node on its path within
  // nine bits, which is the lowest-numbered node whose code is a prefix.
  for (int v = 0; v < (1 << kFastBits); ++v) {
    int node = kRoot;
    // A 3-bit code ends up in all 64 entries that share its low three bits. A code longer than
    // nine bits leaves a join at depth 9, from which DecodeHuffman carries on.
    for (int d = 0; d < kFastBits && node >= kSymbols; ++d) node = tree->child[node][(v >> d) & 1];
    tree->fast[v] = static_cast<std::uint32_t>(node) | (static_cast<std::uint32_t>(tree->depth[node]) << 16);
  }
}

// Code bits least-significant bit first within each byte; bits past the
// input read as 0 when peeked, and consuming them is detected by the caller.
inline std::uint32_t PeekBits9(const std::uint8_t* codes, std::uint64_t codeBytes, std::uint64_t pos) {
  // A field starting at bit 13 is found by loading from byte 1 and shifting by 5. The shift is at
  // most 7, so 16 bits of the window are enough.
  const std::uint64_t byte = pos >> 3;
  std::uint32_t window = 0;
  for (std::uint64_t i = 0; i < 3; ++i) {
    if (byte + i < codeBytes) window |= static_cast<std::uint32_t>(codes[byte + i]) << (8 * i);
  }
  return (window >> (pos & 7)) & ((1u << kFastBits) - 1);
}

std::int64_t DecodeHuffman(const void* input, std::uint64_t inputSize, void* output, bool checked,
                           std::uint64_t* headerSize) {
  const auto* in = static_cast<const std::uint8_t*>(input);
  HuffmanHeader header;
  if (in == nullptr || !ReadHuffmanHeader(in, inputSize, &header)) return -1;
  *headerSize = header.decodedSize;
  if (header.codeStart > inputSize) return -1;
  const std::uint64_t codeBytes = inputSize - header.codeStart;
  // Every symbol takes at least one bit.
  if (checked && header.decodedSize > codeBytes * 8) return -1;
  if (output == nullptr) return static_cast<std::int64_t>(header.decodedSize);

  // Failures below must break out of the loop rather than return, so that the delete after it is
  // reached.
  auto* tree = new HuffmanTree;
  BuildTree(header.weights, tree);
  const std::uint8_t* codes = in + header.codeStart;
  const std::uint64_t totalBits = codeBytes * 8;
  auto* out = static_cast<std::uint8_t*>(output);
  std::uint64_t pos = 0;
  bool ok = true;
  // Below this byte three code bytes can be loaded without a bounds check.
  const std::uint64_t unchecked = codeBytes >= 3 ? codeBytes - 2 : 0;
  for (std::uint64_t i = 0; i < header.decodedSize; ++i) {
    const std::uint64_t byte = pos >> 3;
    std::uint32_t peek;
    if (byte < unchecked) {
      const std::uint32_t window = static_cast<std::uint32_t>(codes[byte]) |
                                   (static_cast<std::uint32_t>(codes[byte + 1]) << 8) |
                                   (static_cast<std::uint32_t>(codes[byte + 2]) << 16);
      peek = (window >> (pos & 7)) & ((1u << kFastBits) - 1);
    } else {
      peek = PeekBits9(codes, codeBytes, pos);
    }
    const std::uint32_t entry = tree->fast[peek];
    int node = static_cast<int>(entry & 0xFFFF);
    pos += entry >> 16;
    // Only codes longer than nine bits get here with a join; they descend one bit at a time, three
    // steps for a 12-bit code. The position test stops the walk at the end of the input.
    while (node >= kSymbols && pos < totalBits) {
      node = tree->child[node][(codes[pos >> 3] >> (pos & 7)) & 1];
      ++pos;
    }
    // Either the input ended inside a code, or the lookup matched with zero bits filled in past
    // the end: with 4 bits left and a 6-bit entry, pos lands 2 beyond totalBits.
    if (node >= kSymbols || pos > totalBits) {
      ok = false;
      break;
    }
    out[i] = static_cast<std::uint8_t>(node);
  }
  delete tree;
  if (!ok) return -1;
  return static_cast<std::int64_t>(header.decodedSize);
}

// ---- LZ -------------------------------------------------------------------------------

// Copies a match forward. A match may overlap its own output (distance below
// length); copying the written span again each step doubles it, so the
// pattern repeats as a byte-by-byte copy would repeat it.
inline void CopyMatch(std::uint8_t* dst, std::uint64_t distance, std::uint64_t length) {
  // Distance must be at least 1, since 0 would never advance the loop below. DecodeLZ ensures this
  // by adding 1 to each stored value.
  const std::uint8_t* src = dst - distance;
  if (distance >= length) {
    std::memcpy(dst, src, length);
    return;
  }
  std::uint64_t done = 0;
  std::uint64_t span = distance;
  while (done < length) {
    const std::uint64_t n = length - done < span ? length - done : span;
    // The source span ends at or before the destination, so memcpy never sees an overlap. Distance
    // 3 and length 10 copy 3, then 6, then 1 bytes.
    std::memcpy(dst + done, src, n);
    done += n;
    span = done + distance;  // everything from src to dst + done now repeats the pattern
  }
}

std::int64_t DecodeLZ(const std::uint8_t* in, std::uint64_t inputSize, std::uint8_t* out, bool checked) {
  if (in == nullptr || inputSize < ArchiveLZHeaderBytes) return -1;
  const std::uint32_t decodedSize = ReadU32(in);
  const std::uint32_t encodedSize = ReadU32(in + 4);
  const std::uint8_t escape = in[8];
  // Also keeps the subtraction on the next line from wrapping.
  if (encodedSize < ArchiveLZHeaderBytes || encodedSize > inputSize) return -1;
  if (checked && decodedSize > (encodedSize - ArchiveLZHeaderBytes) * ArchiveLZMaxExpansion) return -1;
  if (out == nullptr) return decodedSize;

  const std::uint8_t* p = in + ArchiveLZHeaderBytes;
  // The stream ends at its own encoded size; input bytes after that are ignored.
  const std::uint8_t* end = in + encodedSize;
  std::uint64_t written = 0;
  std::uint64_t previousDistance = 0;
  while (p < end) {
    const std::uint8_t b = *p++;
    if (b != escape) {
      if (written >= decodedSize) return -1;
      out[written++] = b;
      continue;
    }
    if (p >= end) return -1;
    const std::uint8_t c = *p++;
    // An escape byte written twice stands for one literal byte of that value.
    if (c == escape) {
      if (written >= decodedSize) return -1;
      out[written++] = escape;
      continue;
    }
    // The escape value can't serve as a code, so codes above it are stored one higher. This undoes
    // the gap and leaves e between 0 and 254.
    const std::uint32_t e = c > escape ? c - 1u : c;
    // With e = 20 the low length bits are 2 and bit 2 asks for an extra byte; if that is 1, the
    // length is 2 + 32 + 4 = 38.
    std::uint64_t length = e >> 3;
    if ((e & 4) != 0) {
      if (p >= end) return -1;
      length += static_cast<std::uint64_t>(*p++) << 5;
    }
    length += 4;
    std::uint64_t distance;
    const std::uint32_t field = e & 3;
    if (field == 3) {
      // No distance bytes follow: the distance is one more than the last match's, or 1 for the
      // first match.
      distance = previousDistance + 1;
    } else {
      const std::uint64_t bytes = field + 1;
      if (static_cast<std::uint64_t>(end - p) < bytes) return -1;
      std::uint64_t value = 0;
      // Low byte first, one to three bytes: 34 12 gives 0x1234, so a distance of 4661.
      for (std::uint64_t i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(p[i]) << (8 * i);
      p += bytes;
      distance = value + 1;
    }
    previousDistance = distance;
    // The first test keeps the match source inside the output already written. written never
    // exceeds decodedSize, so the second subtraction can't wrap.
    if (distance > written || length > decodedSize - written) return -1;
    CopyMatch(out + written, distance, length);
    written += length;
  }
  if (written != decodedSize) return -1;
  return decodedSize;
}

constexpr std::int8_t kNotBase64 = -1;

constexpr std::array<std::int8_t, 256> MakeBase64Table() {
  std::array<std::int8_t, 256> t{};
  // Value 0 belongs to 'A', so unused entries need a mark of their own.
  for (auto& v : t) v = kNotBase64;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr std::array<std::int8_t, 256> kBase64 = MakeBase64Table();

// Reads Base64 characters in order, never past the terminator.
class Base64Reader {
 public:
  explicit Base64Reader(const char* text) : text_(text) {}
  std::uint32_t Next() {
    // The end is remembered rather than tested again, because decoding in place may overwrite the
    // terminator with output.
    if (ended_) return 0;
    const auto c = static_cast<std::uint8_t>(text_[pos_]);
    if (c == 0) {
      ended_ = true;
      return 0;
    }
    ++pos_;
    const std::int8_t v = kBase64[c];
    // A character outside the alphabet, '=' included, is not skipped: it fills its position as 0.
    return v == kNotBase64 ? 0u : static_cast<std::uint32_t>(v);
  }

 private:
  const char* text_;
  std::size_t pos_ = 0;
  bool ended_ = false;
};

}  // namespace

std::uint32_t Archive_Crc32(const void* data, std::size_t length) {
  std::call_once(g_crcOnce, BuildCrcTable);
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < length; ++i) crc = g_crcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void Archive_MakeKey(const char* keyString, std::size_t length, std::uint8_t key[ArchiveKeyBytes]) {
  if (keyString == nullptr) keyString = "";
  if (length == 0) length = std::strlen(keyString);
  // Long enough for any short string plus the default string.
  char joined[4 + sizeof(ArchiveDefaultKeyString)];
  // The joined text carries no zero byte, as the length alone bounds the loop below: two
  // characters plus the default string's eight make 10.
  if (length < 4) {
    std::memcpy(joined, keyString, length);
    std::memcpy(joined + length, ArchiveDefaultKeyString, sizeof(ArchiveDefaultKeyString) - 1);
    length += sizeof(ArchiveDefaultKeyString) - 1;
    keyString = joined;
  }
  // Even-indexed and odd-indexed bytes, each checksummed on its own.
  std::uint32_t crcEven = 0xFFFFFFFFu, crcOdd = 0xFFFFFFFFu;
  std::call_once(g_crcOnce, BuildCrcTable);
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<std::uint8_t>(keyString[i]);
    std::uint32_t& crc = (i & 1) == 0 ? crcEven : crcOdd;
    crc = g_crcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  }
  const std::uint32_t c = ~crcEven, d = ~crcOdd;
  key[0] = static_cast<std::uint8_t>(c);
  key[1] = static_cast<std::uint8_t>(c >> 8);
  key[2] = static_cast<std::uint8_t>(c >> 16);
  key[3] = static_cast<std::uint8_t>(c >> 24);
  key[4] = static_cast<std::uint8_t>(d);
  key[5] = static_cast<std::uint8_t>(d >> 8);
  // The key has room for seven bytes, so the top byte of the odd checksum is dropped.
  key[6] = static_cast<std::uint8_t>(d >> 16);
}

const std::uint8_t* Archive_XorKey(void* buffer, std::uint64_t length, std::uint64_t keyIndex,
                                   const std::uint8_t* key) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  // Index 10 starts at key[3], so the head handles up to four bytes before the key starts over.
  std::uint64_t k = keyIndex % ArchiveKeyBytes;
  // Unaligned head up to key index 0 mod 7.
  while (length > 0 && k != 0) {
    *p++ ^= key[k];
    k = k + 1 == ArchiveKeyBytes ? 0 : k + 1;
    --length;
  }
  // The key is seven bytes long, so each round XORs a 4-byte, a 2-byte and a 1-byte piece.
  std::uint32_t k4;
  std::uint16_t k2;
  // Key and data are loaded the same way, so the result doesn't depend on byte order, and memcpy
  // allows any alignment.
  std::memcpy(&k4, key, 4);
  std::memcpy(&k2, key + 4, 2);
  while (length >= ArchiveKeyBytes) {
    std::uint32_t v4;
    std::uint16_t v2;
    std::memcpy(&v4, p, 4);
    std::memcpy(&v2, p + 4, 2);
    v4 ^= k4;
    v2 ^= k2;
    std::memcpy(p, &v4, 4);
    std::memcpy(p + 4, &v2, 2);
    p[6] ^= key[6];
    p += ArchiveKeyBytes;
    length -= ArchiveKeyBytes;
  }
  // Fewer than seven bytes remain, and they start at key[0]. Running the same call again restores
  // the original bytes.
  for (std::uint64_t i = 0; i < length; ++i) p[i] ^= key[i];
  return key;
}

std::uint32_t Archive_DecodeLZ(const void* input, void* output) {
  if (input == nullptr) return 0;
  const auto* in = static_cast<const std::uint8_t*>(input);
  const std::uint32_t decodedSize = ReadU32(in);
  // The stream's own encoded size is passed as the input size, so the caller must supply that many
  // bytes. The result is dropped: damaged codes still return the header's size.
  DecodeLZ(in, ReadU32(in + 4), static_cast<std::uint8_t*>(output), false);
  return decodedSize;
}

std::int64_t Archive_DecodeLZChecked(const void* input, std::uint64_t inputSize, void* output) {
  return DecodeLZ(static_cast<const std::uint8_t*>(input), inputSize, static_cast<std::uint8_t*>(output), true);
}

std::uint32_t Archive_DecodeHuffman(const void* input, std::uint64_t inputSize, void* output) {
  std::uint64_t size = 0;
  // size stays 0 if the header can't be read; damage in the codes does not show in the return
  // value.
  DecodeHuffman(input, inputSize, output, false, &size);
  return static_cast<std::uint32_t>(size);
}

std::int64_t Archive_DecodeHuffmanChecked(const void* input, std::uint64_t inputSize, void* output) {
  std::uint64_t size = 0;
  return DecodeHuffman(input, inputSize, output, true, &size);
}

std::uint32_t DecodeBase64(const char* text, void* output) {
  if (text == nullptr) return 0;
  Base64Reader reader(text);
  std::uint32_t c[6];
  for (auto& v : c) v = reader.Next();
  // Six characters hold the size as four bytes, low byte first, and the masks cut off bits
  // belonging to the neighbouring byte. "AwAAAA" gives 3.
  const std::uint32_t size = ((((c[0] << 2) | (c[1] >> 4)) & 0xFF)) | ((((c[1] << 4) | (c[2] >> 2)) & 0xFF) << 8) |
                             ((((c[2] << 6) | c[3]) & 0xFF) << 16) | ((((c[4] << 2) | (c[5] >> 4)) & 0xFF) << 24);
  if (output == nullptr) return size;
  auto* out = static_cast<std::uint8_t*>(output);
  // Each write lands behind the character being read, so decoding over the
  // text's own buffer is safe.
  std::uint32_t o = 0;
  for (std::uint32_t group = 0; group < size / 3; ++group) {
    // Declarators are evaluated left to right, which matters because each call advances the
    // reader.
    const std::uint32_t a = reader.Next(), b = reader.Next(), d = reader.Next(), e = reader.Next();
    out[o++] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
    out[o++] = static_cast<std::uint8_t>((b << 4) | (d >> 2));
    out[o++] = static_cast<std::uint8_t>((d << 6) | e);
  }
  // One leftover byte takes two characters and two take three; padding is never read.
  if (size % 3 != 0) {
    const std::uint32_t a = reader.Next(), b = reader.Next();
    out[o++] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
    if (size % 3 == 2) {
      const std::uint32_t d = reader.Next();
      out[o++] = static_cast<std::uint8_t>((b << 4) | (d >> 2));
    }
  }
  return size;
}

}  // namespace GameLib
