// The loop-point side file over any bytes: it gives no loop points, or a
// start and an end that name samples in order.
#include "DxSound.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::int64_t start = -1;
  std::int64_t end = -1;
  if (GameLib::ReadLoopTextImage(data, size, &start, &end) == 0) {
    fuzzsupport::Check(start >= 0 && start < end, "loop points are samples in order");
    fuzzsupport::Check(end <= 2ll * 0x7FFFFFFF, "each number fits 32 bits");
  }
  return 0;
}
