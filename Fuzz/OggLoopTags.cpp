// The sound manager's loop-tag scan over any file image: it never reads
// past the image, and what it records fits the library's sample positions.
#include "FuzzSupport.h"
#include "Runtime/Shell/SoundManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  GameRuntime::Game_SoundManager& manager = GameRuntime::SoundManager();
  manager.loopPointByHandle.clear();
  manager.loopEndByHandle.clear();
  manager.ReadOggLoopLength(1, data, size);
  const auto point = manager.loopPointByHandle.find(1);
  const auto end = manager.loopEndByHandle.find(1);
  if (point != manager.loopPointByHandle.end())
    fuzzsupport::Check(point->second > 0 && point->second <= 0x7FFFFFFF, "a loop point is a positive 32-bit sample");
  if (end != manager.loopEndByHandle.end())
    fuzzsupport::Check(end->second > 0 && end->second <= 2ll * 0x7FFFFFFF, "a loop end is the sum of two such numbers");
  return 0;
}
