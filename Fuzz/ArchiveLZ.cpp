// The archive LZ decoder over untrusted streams.
#include "ArchiveDecoders.h"
#include "DxArchive_Decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzDecoder(data, size, [](const std::uint8_t* in, std::size_t inSize, void* out) {
    return GameLib::Archive_DecodeLZChecked(in, inSize, out);
  });
}
