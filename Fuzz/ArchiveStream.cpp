// Archives found beside a data folder through the archive-aware stream table:
// the input is written as "Data.velk" in a scratch folder, then files are
// opened, read to their end, sought in and listed through the table.
#include <string>

#include "DxArchive_Stream.h"
#include "DxFile.h"
#include "FuzzSupport.h"

using namespace GameLib;

namespace {

void ReadWhole(const std::u16string& path) {
  FileStreamHandle stream = ArchiveTable_Open(path.c_str(), 0, 0, 0);
  if (stream == nullptr) return;
  char buffer[4096];
  std::size_t total = 0;
  bool whole = false;
  for (int i = 0; i < 512; ++i) {
    const std::size_t got = ArchiveTable_Read(buffer, 1, sizeof buffer, stream);
    if (got == 0) {
      whole = true;
      break;
    }
    total += got;
  }
  fuzzsupport::Check(ArchiveTable_Tell(stream) >= 0, "the position of an open file is known");
  if (whole) {
    // Reads of larger elements take whole elements only, as a loose file
    // gives them: the position stops after the last whole one.
    const std::size_t element = 2 + total % 7;
    std::size_t elements = 0;
    ArchiveTable_Seek(stream, 0, 0);
    for (int i = 0; i < 1024; ++i) {
      const std::size_t got = ArchiveTable_Read(buffer, element, sizeof buffer / element, stream);
      if (got == 0) break;
      elements += got;
    }
    fuzzsupport::Check(elements * element <= total && total - elements * element < element,
                       "element reads take every whole element of the file");
    fuzzsupport::Check(ArchiveTable_Tell(stream) == static_cast<std::int64_t>(elements * element),
                       "element reads leave a short last element unread");
  }
  ArchiveTable_Seek(stream, 0, 0);
  ArchiveTable_Seek(stream, static_cast<std::int64_t>(total / 2), 0);
  ArchiveTable_Read(buffer, 1, sizeof buffer, stream);
  fuzzsupport::Check(ArchiveTable_Close(stream) == 0, "an open file closes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string host = fuzzsupport::ScratchHostFolder();
  fuzzsupport::WriteHostFile(host + "/Data.velk", data, size);
  const std::u16string folder = fuzzsupport::ScratchWindowsFolder();

  ArchiveTable_ResetForTests();
  SetArchiveExtension("velk");
  for (const char16_t* name : {u"\\Data\\BasicData\\Game.dat", u"\\Data\\BasicData\\Map001.mps", u"\\Data\\a.txt"}) {
    ReadWhole(folder + name);
  }
  FileInfoW info;
  FileFindHandle find = ArchiveTable_FindFirst((folder + u"\\Data\\*").c_str(), &info);
  if (find != 0 && find != -1) {
    for (int i = 0; i < 64 && ArchiveTable_FindNext(find, &info) == 0; ++i) {
      if (info.DirFlag == 0) ReadWhole(folder + u"\\Data\\" + info.Name);
    }
    ArchiveTable_FindClose(find);
  }
  ArchiveTable_ResetForTests();
  return 0;
}
