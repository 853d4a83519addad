// The basic settings (Game.dat), plain or scrambled: a file either loads or
// is reported damaged; a loaded one has the settings its readers index.
#include <vector>

#include "FuzzSupport.h"
#include "Runtime/Data/BasicSettings.h"

using namespace GameRuntime;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BasicSettings_ResetForTests();
  std::vector<std::uint8_t> file(data, data + size);
  const int result = GameBasicSettings().LoadFromBytes(file, false);
  fuzzsupport::Check(result == 0 || result == 1, "a load succeeds or reports damage");
  if (result == 1) {
    const BasicSettings& settings = GameBasicSettings();
    fuzzsupport::Check(settings.utf8Flag == 0 || settings.utf8Flag == 1, "a loaded file knows its text form");
    settings.GameTitle();
    settings.ScreenWidth();
  }
  return 0;
}
