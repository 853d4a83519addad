// "CommonEvent.dat" and exported ".common" files (the first input byte picks
// which): every command list of a loaded event ends with the end marker, and
// a refused ".common" file leaves the list as it was.
#include "DataFileTargets.h"
#include "Runtime/Data/CommonEvent.h"

using namespace GameRuntime;

namespace {

void CheckEndMarkers(std::size_t first, std::size_t count) {
  const std::vector<CommonEvent>& list = CommonEventList();
  fuzzsupport::Check(first + count <= list.size(), "the list holds every event read");
  for (std::size_t i = first; i < first + count; ++i) {
    fuzzsupport::Check(!list[i].commands.empty() && list[i].commands.back().Code() == -1,
                       "a command list ends with the end marker");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzzsupport::QuietMessageBoxes();
  CommonEvents_ResetForTests();
  const bool exported = (data[0] & 1) != 0;
  ++data;
  --size;
  std::vector<std::uint8_t> file(data, data + size);
  if (exported) {
    ResizeCommonEvents(3);
    const std::size_t before = CommonEventList().size();
    const int read = LoadCommonEventFileFromBytes(file, 1);
    if (read < 0) {
      fuzzsupport::Check(CommonEventList().size() == before, "a refused file leaves the list as it was");
    } else {
      CheckEndMarkers(1, static_cast<std::size_t>(read));
    }
  } else {
    if (!LoadableWithoutCheck(data, size, DataFileKind::CommonEvent)) return 0;
    if (LoadCommonEventsFromBytes(file, ScratchFile("CommonEvent.dat")) == 1) {
      CheckEndMarkers(0, CommonEventList().size());
    }
  }
  return 0;
}
