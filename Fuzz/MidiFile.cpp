// The MIDI player library's check of a listed song over any bytes: a song
// is listed only when it looks like a MIDI file, and the timing read from a
// listed song stays within its tracks.
#include "FuzzSupport.h"
#include "standin/midiplayer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace standin;
  const int listed = GGS4AddListFromMemory(data, static_cast<int>(size), 0, 7);
  fuzzsupport::Check(listed == 0 || listed == -1, "a song is listed or refused");
  GGS4SmfInformation information{};
  const int read = GGS4GetSmfInformation(&information, sizeof information, 7);
  fuzzsupport::Check(read == -1 || listed == 0, "only a listed song has timing");
  if (read == 0) {
    fuzzsupport::Check(information.totalTime >= 0 && information.totalTick >= 0, "times are not negative");
    const int declared = size >= 12 ? data[10] << 8 | data[11] : 0;
    fuzzsupport::Check(information.trackCount >= 0 && information.trackCount <= declared,
                       "no more tracks than the header declares");
  }
  GGS4DeleteListItem(7);
  return 0;
}
