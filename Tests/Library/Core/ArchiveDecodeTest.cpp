// The archive codecs: key derivation, keyed XOR, LZ, Huffman and sized
// Base64, against hand-computed byte vectors and the independent test-side
// encoders, plus damaged input for the checked decoders.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "DxArchive_Decode.h"
#include "Support/DxArchiveWriter.h"

using namespace GameLib;
using testsupport::Bytes;

namespace {

Bytes RandomBytes(std::size_t n, std::uint32_t seed, int alphabet = 256) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<std::uint8_t>(gen() % alphabet);
  return b;
}

// Text-like data with repeats at short and long distances.
Bytes RepetitiveBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  const Bytes words = testsupport::ToBytes("the quick brown fox jumps over lazy dogs \\ KTRN ");
  Bytes b;
  while (b.size() < n) {
    const std::size_t start = gen() % words.size(), len = 1 + gen() % 12;
    for (std::size_t i = 0; i < len && b.size() < n; ++i) b.push_back(words[(start + i) % words.size()]);
    if (gen() % 7 == 0 && b.size() > 70000) {  // a copy from far back
      const std::size_t from = gen() % (b.size() - 70000);
      for (std::size_t i = 0; i < 300 && b.size() < n; ++i) b.push_back(b[from + i]);
    }
  }
  return b;
}

Bytes DecodeLZ(const Bytes& lz) {
  const std::int64_t size = Archive_DecodeLZChecked(lz.data(), lz.size(), nullptr);
  EXPECT_GE(size, 0);
  Bytes out(static_cast<std::size_t>(size < 0 ? 0 : size));
  EXPECT_EQ(Archive_DecodeLZChecked(lz.data(), lz.size(), out.data()), size);
  return out;
}

Bytes DecodeHuffman(const Bytes& block) {
  const std::int64_t size = Archive_DecodeHuffmanChecked(block.data(), block.size(), nullptr);
  EXPECT_GE(size, 0);
  Bytes out(static_cast<std::size_t>(size < 0 ? 0 : size));
  EXPECT_EQ(Archive_DecodeHuffmanChecked(block.data(), block.size(), out.data()), size);
  return out;
}

}  // namespace

TEST(ArchiveKeyTest, CrcAndKeysMatchHandValuesAndTheIndependentWriter) {
  EXPECT_EQ(Archive_Crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Archive_Crc32("", 0), 0u);

  std::uint8_t key[7];
  Archive_MakeKey("KTRNVOQE", 0, key);
  const std::uint8_t expected[7] = {0x4e, 0x61, 0xe4, 0xf2, 0xf6, 0x01, 0x78};
  EXPECT_EQ(0, std::memcmp(key, expected, 7));

  // A string under 4 bytes keys as itself followed by the default string.
  std::uint8_t shortKey[7], longKey[7];
  Archive_MakeKey("abc", 3, shortKey);
  Archive_MakeKey("abcKTRNVOQE", 0, longKey);
  EXPECT_EQ(0, std::memcmp(shortKey, longKey, 7));
  const std::uint8_t abc[7] = {0x2b, 0xae, 0xc4, 0xe3, 0x62, 0x6d, 0x70};
  EXPECT_EQ(0, std::memcmp(shortKey, abc, 7));

  for (const std::string s : {"", "a", "abcd", "MySecretKey", "\x82\xa0\x82\xa2 key with bytes \xff"}) {
    Archive_MakeKey(s.c_str(), s.size(), key);
    const auto writerKey = testsupport::MakeArchiveKey(s);
    EXPECT_EQ(0, std::memcmp(key, writerKey.data(), 7)) << s;
  }
  // An explicit length takes bytes past a zero.
  const char withZero[] = {'a', 'b', 0, 'c', 'd'};
  Archive_MakeKey(withZero, 5, key);
  EXPECT_EQ(0, std::memcmp(key, testsupport::MakeArchiveKey(std::string(withZero, 5)).data(), 7));
}

TEST(ArchiveKeyTest, XorFollowsKeyIndexAtEveryAlignment) {
  std::uint8_t key[7];
  Archive_MakeKey("xor-key", 0, key);
  const auto writerKey = testsupport::MakeArchiveKey("xor-key");
  const Bytes plain = RandomBytes(100, 3);
  struct Case {
    std::uint64_t index;
    std::size_t offset, length;
  };
  for (const Case c : {Case{0, 0, 100}, Case{7, 0, 100}, Case{3, 1, 2}, Case{5, 3, 14}, Case{6, 0, 1},
                       Case{0x1'0000'0003ull, 2, 97}, Case{~0ull - 20, 0, 50}}) {
    Bytes a = plain, b = plain;
    Archive_XorKey(a.data() + c.offset, c.length, c.index, key);
    testsupport::XorArchiveBytes(b.data() + c.offset, c.length, c.index, writerKey);
    EXPECT_EQ(a, b) << c.index << " " << c.offset << " " << c.length;
    Archive_XorKey(a.data() + c.offset, c.length, c.index, key);
    EXPECT_EQ(a, plain);
  }
  Bytes at0 = plain, at7 = plain;
  Archive_XorKey(at0.data(), at0.size(), 0, key);
  Archive_XorKey(at7.data(), at7.size(), 7, key);
  EXPECT_EQ(at0, at7);
}

TEST(ArchiveLZTest, HandWrittenStreams) {
  struct Case {
    const char* name;
    Bytes stream;
    std::string expected;
  };
  const Case cases[] = {
      {"literals", {3, 0, 0, 0, 12, 0, 0, 0, 0xFF, 'a', 'b', 'c'}, "abc"},
      {"escaped escape", {3, 0, 0, 0, 13, 0, 0, 0, 'q', 'a', 'q', 'q', 'c'}, "aqc"},
      // distance 1, length 10 after one literal: escape 0, e = 6 << 3 = 48,
      // written as 49 because it is not below the escape.
      {"run", {11, 0, 0, 0, 13, 0, 0, 0, 0x00, 'x', 0x00, 49, 0x00}, std::string(11, 'x')},
      // distance 2 length 4, then the short form: previous distance plus one.
      {"short distance form", {10, 0, 0, 0, 16, 0, 0, 0, 0xFF, 'a', 'b', 0xFF, 0, 1, 0xFF, 3}, "abababbabb"},
      // length 4 + 5 + (1 << 5) = 41 via the extension byte, distance 3
      // in two bytes (e = 5 << 3 | 4 | 1 = 45).
      {"long length", {44, 0, 0, 0, 17, 0, 0, 0, 0xFF, 'a', 'b', 'c', 0xFF, 45, 1, 2, 0}, [] {
         std::string s;
         while (s.size() < 44) s += "abc";
         return s.substr(0, 44);
       }()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeLZ(c.stream), testsupport::ToBytes(c.expected)) << c.name;
    Bytes out(c.expected.size());
    EXPECT_EQ(Archive_DecodeLZ(c.stream.data(), out.data()), c.expected.size()) << c.name;
    EXPECT_EQ(out, testsupport::ToBytes(c.expected)) << c.name;
    EXPECT_EQ(Archive_DecodeLZ(c.stream.data(), nullptr), c.expected.size());
  }
  // The writer's literal-only form with a forced escape code.
  EXPECT_EQ(testsupport::EncodeArchiveLZ(testsupport::ToBytes("aqc"), false, 'q'), cases[1].stream);
}

TEST(ArchiveLZTest, RoundTripsThroughTheEncoder) {
  const Bytes inputs[] = {
      Bytes{},
      testsupport::ToBytes("a"),
      Bytes(70000, 0x41),                      // long overlapping runs
      RandomBytes(5000, 1),                    // incompressible, every byte value
      RandomBytes(20000, 2, 3),                // small alphabet, all distance sizes
      RepetitiveBytes(300000, 4),              // distances past 65536
  };
  for (const auto& input : inputs) {
    const Bytes lz = testsupport::EncodeArchiveLZ(input);
    EXPECT_EQ(DecodeLZ(lz), input) << input.size();
  }
  const Bytes big = RepetitiveBytes(300000, 4);
  EXPECT_LT(testsupport::EncodeArchiveLZ(big).size(), big.size() / 2);
}

TEST(ArchiveLZTest, CheckedDecoderRefusesDamagedStreams) {
  const Bytes good = testsupport::EncodeArchiveLZ(RepetitiveBytes(4000, 9));
  Bytes out(4000);
  ASSERT_EQ(Archive_DecodeLZChecked(good.data(), good.size(), out.data()), 4000);

  auto withU32 = [&](std::size_t at, std::uint32_t v) {
    Bytes b = good;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  struct Case {
    const char* name;
    Bytes stream;
    std::size_t inputSize;
  };
  const Case cases[] = {
      {"header cut", good, 8},
      {"encoded size past input", good, good.size() - 1},
      {"encoded size below header", withU32(4, 8), good.size()},
      {"decoded size beyond any stream", withU32(0, 0xFFFFFFF0u), good.size()},
      {"output left short", withU32(0, 4001), good.size()},
      {"more output than stated", withU32(0, 3999), good.size()},
      {"match before the start", {4, 0, 0, 0, 13, 0, 0, 0, 0xFF, 'a', 0xFF, 0, 5}, 13},
      {"escape as last byte", {1, 0, 0, 0, 11, 0, 0, 0, 0xFF, 'a', 0xFF}, 11},
      {"distance bytes cut", {8, 0, 0, 0, 13, 0, 0, 0, 0xFF, 'a', 0xFF, 2, 0}, 13},
  };
  for (const auto& c : cases) {
    Bytes sink(8192);
    const std::int64_t size = Archive_DecodeLZChecked(c.stream.data(), c.inputSize, nullptr);
    if (size >= 0 && static_cast<std::uint64_t>(size) <= sink.size()) {
      EXPECT_EQ(Archive_DecodeLZChecked(c.stream.data(), c.inputSize, sink.data()), -1) << c.name;
    } else {
      EXPECT_EQ(size, -1) << c.name;
    }
  }
  // Every truncation of the codes is refused once the stated size is cut too.
  for (std::size_t cut = 9; cut < good.size(); cut += 97) {
    Bytes b = good;
    b.resize(cut);
    const std::uint32_t encoded = static_cast<std::uint32_t>(cut);
    std::memcpy(b.data() + 4, &encoded, 4);
    EXPECT_EQ(Archive_DecodeLZChecked(b.data(), b.size(), out.data()), -1) << cut;
  }
}

TEST(ArchiveHuffmanTest, HandWrittenBlockWithOneWeightedSymbol) {
  // "AAA" with weight 1 for 'A' and 0 elsewhere: 'A' is the root's bit-1
  // child, a one-bit code.
  Bytes block(195, 0);
  block[0] = 0x07;   // a = 1, then size bits 1 1
  block[1] = 0x07;   // b = 1, then 1 1
  block[51] = 0x11;  // weight of 65: +1; weight of 66: sign bit ...
  block[52] = 0x40;  // ... and magnitude 1 (back to 0)
  block[194] = 0x07;
  std::vector<std::uint16_t> weights(256, 0);
  weights['A'] = 1;
  EXPECT_EQ(testsupport::EncodeArchiveHuffman(testsupport::ToBytes("AAA"), &weights), block);
  EXPECT_EQ(DecodeHuffman(block), testsupport::ToBytes("AAA"));
  EXPECT_EQ(Archive_DecodeHuffman(block.data(), block.size(), nullptr), 3u);
}

TEST(ArchiveHuffmanTest, RoundTripsThroughTheEncoder) {
  std::vector<std::uint16_t> skewed(256, 1);
  skewed[0] = 60000;  // long codes for the rest, past the 9-bit table
  std::vector<std::uint16_t> fibonacci(256, 0);
  std::uint16_t f0 = 1, f1 = 1;
  for (int s = 0; s < 24; ++s) {
    fibonacci[s] = f0;
    const std::uint16_t next = static_cast<std::uint16_t>(f0 + f1);
    f0 = f1;
    f1 = next;
  }
  struct Case {
    const char* name;
    Bytes data;
    const std::vector<std::uint16_t>* weights;
  };
  const Case cases[] = {
      {"empty", {}, nullptr},
      {"one byte", testsupport::ToBytes("z"), nullptr},
      {"text", RepetitiveBytes(20000, 5), nullptr},
      {"all values", RandomBytes(3000, 6), nullptr},
      {"skewed weights", RandomBytes(2000, 7), &skewed},
      {"deep tree", RandomBytes(500, 8, 24), &fibonacci},
      {"large counts scaled", Bytes(200000, 7), nullptr},
  };
  for (const auto& c : cases) {
    const Bytes block = testsupport::EncodeArchiveHuffman(c.data, c.weights);
    EXPECT_EQ(DecodeHuffman(block), c.data) << c.name;
  }
}

TEST(ArchiveHuffmanTest, CheckedDecoderRefusesTruncatedBlocks) {
  const Bytes data = RepetitiveBytes(5000, 11);
  const Bytes block = testsupport::EncodeArchiveHuffman(data);
  Bytes out(data.size());
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{40}, std::size_t{150},
                                block.size() - 1}) {
    EXPECT_EQ(Archive_DecodeHuffmanChecked(block.data(), cut, out.data()), -1) << cut;
  }
  // A stated size beyond eight symbols per code byte is refused before any
  // output is asked for.
  Bytes big = testsupport::EncodeArchiveHuffman(testsupport::ToBytes("abcdef"));
  big[0] = 0xFC | 0x03;  // a = 63: a 64-bit size of all ones follows
  big[1] = 0xFF;
  EXPECT_EQ(Archive_DecodeHuffmanChecked(big.data(), big.size(), nullptr), -1);
}

TEST(ArchiveBase64Test, DecodesSizedTextInPlaceAndBySize) {
  EXPECT_EQ(testsupport::EncodeSizedBase64(testsupport::ToBytes("Hello")), "BQAAAASGVsbG8");
  for (const std::string& plain : {std::string(""), std::string("H"), std::string("He"), std::string("Hello"),
                                  std::string("\x00\xff\x10 binary \x80", 12)}) {
    std::string text = testsupport::EncodeSizedBase64(testsupport::ToBytes(plain));
    EXPECT_EQ(DecodeBase64(text.c_str(), nullptr), plain.size());
    Bytes out(plain.size() + 1, 0xEE);
    EXPECT_EQ(DecodeBase64(text.c_str(), out.data()), plain.size());
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(plain.size())), plain);
    EXPECT_EQ(out.back(), 0xEE) << "wrote past the size";
    // In place over the text's own buffer.
    EXPECT_EQ(DecodeBase64(text.data(), text.data()), plain.size());
    EXPECT_EQ(text.substr(0, plain.size()), plain);
  }
  // Characters outside the alphabet count as 0; a text shorter than its size
  // is read only up to its terminator.
  Bytes out(6, 0xEE);
  EXPECT_EQ(DecodeBase64("BgAAAA!!!!", out.data()), 6u);
  EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 0, 0}));
}
