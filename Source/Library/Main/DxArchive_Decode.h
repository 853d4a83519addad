// The library's own codecs for DX archives and for data compiled into the
// program: the CRC-32 key derivation and keyed XOR of archive bytes, LZ
// decompression, Huffman decoding of archive blocks, and Base64 decoding of
// text that states its decoded size up front.
//
// Every decoder works on a whole buffer in memory. Reads never leave the
// input and writes never pass the decoded size. The plain forms return the
// decoded size as their headers state it; the `Checked` forms also return -1
// when the input is truncated or damaged (a match reaching before the start
// of the output, codes running past the input, output left short), which is
// what the archive reader uses on data it has not made itself.
#pragma once

#include <cstddef>
#include <cstdint>

namespace GameLib {

inline constexpr int ArchiveKeyBytes = 7;
// Used as the key string when the caller gives none, and appended to key
// strings shorter than 4 bytes.
inline constexpr char ArchiveDefaultKeyString[] = "KTRNVOQE";

// LZ stream header: u32 decoded size, u32 encoded size (header included),
// one escape-code byte.
inline constexpr std::uint32_t ArchiveLZHeaderBytes = 9;
// The most output one input byte of LZ codes can give (a three-byte match
// code makes at most 8195 bytes); used to refuse sizes no stream can reach.
inline constexpr std::uint64_t ArchiveLZMaxExpansion = 2732;

// The standard reflected CRC-32 (polynomial 0xEDB88320); the table is built
// on first use.
std::uint32_t Archive_Crc32(const void* data, std::size_t length);

// Derives the 7-byte key from a key string taken byte by byte. length 0
// measures the string up to its zero byte; strings shorter than 4 bytes get
// the default key string appended.
void Archive_MakeKey(const char* keyString, std::size_t length, std::uint8_t key[ArchiveKeyBytes]);

// XORs `length` bytes in place; byte k is XOR-ed with
// key[(keyIndex + k) mod 7]. Returns the key.
const std::uint8_t* Archive_XorKey(void* buffer, std::uint64_t length, std::uint64_t keyIndex,
                                   const std::uint8_t* key);

// ---- LZ ----------------------------------------------------------------------------------
// Decodes an LZ stream whose header states its own encoded size; the codes
// are read only within that size and the output only up to the decoded size.
// With null output only the header is read. Returns the decoded size.
std::uint32_t Archive_DecodeLZ(const void* input, void* output);
// The same over an input of `inputSize` bytes: -1 when the header does not
// fit, the encoded size is below the header or past the input, the decoded
// size is beyond what the codes could give, or the codes are damaged or do
// not fill the output exactly. With null output only the header is checked.
std::int64_t Archive_DecodeLZChecked(const void* input, std::uint64_t inputSize, void* output);

// ---- Huffman ------------------------------------------------------------------------------
// Decodes a Huffman block of `inputSize` bytes into `output` (which holds the
// decoded size). With null output only the header is read. Returns the low
// 32 bits of the decoded size.
std::uint32_t Archive_DecodeHuffman(const void* input, std::uint64_t inputSize, void* output);
// The same, -1 when the header or the codes run past the input or the
// decoded size exceeds eight symbols per code byte (the shortest code is one
// bit). Returns the full decoded size.
std::int64_t Archive_DecodeHuffmanChecked(const void* input, std::uint64_t inputSize, void* output);

// ---- Base64 -------------------------------------------------------------------------------
// Decodes size-prefixed Base64 text (zero-terminated; characters at and after
// the terminator count as 0 and are never read). With null output returns
// the size only. The output may be the text's own buffer.
std::uint32_t DecodeBase64(const char* text, void* output);

}  // namespace GameLib
