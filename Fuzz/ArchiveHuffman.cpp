// The archive Huffman decoder over untrusted blocks.
#include "ArchiveDecoders.h"
#include "DxArchive_Decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzDecoder(data, size, [](const std::uint8_t* in, std::size_t inSize, void* out) {
    return GameLib::Archive_DecodeHuffmanChecked(in, inSize, out);
  });
}
