// The stand-in's reader of the TrueType 'kern' table over untrusted bytes:
// every pair it returns lies inside the input.
#include "Graphics/KernTable.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto pairs = standin::gdi::ReadKernTable(data, size);
  fuzzsupport::Check(pairs.size() * 6 <= size, "no more pairs than bytes");
  return 0;
}
