// The archive key/list file beside the executable over any bytes: a file
// is either refused (no key, the extension left alone) or gives a key of
// at most 127 bytes and one of the known archive extensions. The archive
// header probe reads the same bytes.
#include <iterator>
#include <string>

#include "FuzzSupport.h"
#include "Runtime/Data/DataArchive.h"

using namespace GameRuntime;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file = fuzzsupport::ScratchHostFolder() + "/Game.velk";
  fuzzsupport::WriteHostFile(file, data, size);
  std::string extension = "untouched";
  const std::string key =
      FindDataArchiveIn(kKeyFileBesideExe, &extension, fuzzsupport::ScratchWindowsFolder() + u"\\", "");
  fuzzsupport::Check(key.size() <= static_cast<std::size_t>(kKeyFileKeyLengthMax), "a key fits its length byte");
  bool known = false;
  for (const char* candidate : kArchiveExtensions) known = known || extension == candidate;
  fuzzsupport::Check(known || (extension == "untouched" && key.empty()), "a key comes with a known extension");
  const int probe = ProbeArchiveHeader(file.c_str());
  fuzzsupport::Check(probe == kProbeNotArchive || probe == kProbeOldVersion || probe == kProbeUnknownKeyKind ||
                         (probe >= kProbeKeyKind0 && probe <= kProbeKeyKind314),
                     "an existing file is probed by its header");
  return 0;
}
