// Shader packs for the Direct3D 11 record device, made at build time.
//
// No shader compiler exists here, so every blob of a pack is a record-device
// shader token (standin/d3d11record.h: "RDSH", version, stage, group,
// index) that the device binds to a C++ functor. The packs keep the
// containers the library reads: a blob table (N little-endian 16-bit sizes,
// then the blobs back to back, size 0 for an empty entry) or a DX archive
// of named files, compressed with the archive LZ coder and written as
// size-prefixed Base64 text.
//
// The functor list names what goes into each pack, one item per line;
// '#' starts a comment:
//   pack <name> table <count>                        a blob table of <count> entries
//   entry <position> <stage> <group> <index>         one token at a table position
//   range <first> <count> <stage> <group> <index>    tokens index, index + 1, ... at
//                                                    positions first, first + 1, ...
//   pack <name> archive                              a DX archive
//   file <path> <stage> <group> <index>              one token as a named file
//   table <path> <count>                             a blob table of <count> entries as
//                                                    a named file; the entry and range
//                                                    lines after it fill that table
// <stage> is vertex, pixel or geometry. Positions left out stay empty.
// Words after a pack line's own words set options:
//   d3d9    every token is followed by the Direct3D 9 end word (FFFF 0000),
//           since that interface's shader code carries no length
//   nokey   an archive pack is stored without key
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shaderpack {

struct Token {
  std::uint32_t stage = 0;
  std::uint32_t group = 0;
  std::uint32_t index = 0;
};

struct Pack {
  std::string name;
  bool archive = false;
  // Table packs: one slot per position, empty when `present` is false.
  std::vector<bool> present;
  std::vector<Token> slots;
  // Archive packs: the files in the order given, then the blob-table files.
  std::vector<std::pair<std::string, Token>> files;
  std::vector<Pack> tables;  // each named by its path
  bool endWord = false;      // d3d9
  bool keyed = true;         // archives only
};

// Reads a functor list. On a bad line returns false and sets `error` to
// "line N: what is wrong".
bool ParseList(const std::string& text, std::vector<Pack>* packs, std::string* error);

// The 16-byte Direct3D 11 token of the record device, or with `endWord`
// the 24-byte Direct3D 9 code the record device reads (version word,
// comment with the token, end word).
std::vector<std::uint8_t> TokenBytes(const Token& token, bool endWord = false);

// The pack's container before compression: the blob table or the archive.
std::vector<std::uint8_t> Container(const Pack& pack);

// The pack as embedded: Base64 text with its size prefix over the LZ
// stream of the container.
std::string EmbeddedText(const Pack& pack);

// A C++ source fragment defining `const char kShaderPack_<name>[]` for every
// pack, split into string pieces of at most 96 characters. With `writable`
// the arrays are `char`: a reader that decodes the text in place over itself
// needs them writable.
std::string SourceFile(const std::vector<Pack>& packs, bool writable = false);

}  // namespace shaderpack
