// The start-up settings file (Game.ini) over any bytes: the reader takes
// whatever it finds, and the file written from what it read reads back as
// the same settings once written a second time.
#include <string>

#include "FuzzSupport.h"
#include "Runtime/Shell/IniSettings.h"

using namespace GameRuntime;

namespace {

bool Same(const Game_IniSettings& a, const Game_IniSettings& b) {
  return a.start == b.start && a.softModeFlag == b.softModeFlag && a.windowModeFlag == b.windowModeFlag &&
         a.seAndBgm == b.seAndBgm && a.frameSkip == b.frameSkip && a.proxy == b.proxy && a.proxyPort == b.proxyPort &&
         a.screenShotFlag == b.screenShotFlag && a.f12Reset == b.f12Reset && a.displayNumber == b.displayNumber &&
         a.oldDirectXUse == b.oldDirectXUse && a.clipBoardUse == b.clipBoardUse &&
         a.mainTextToClipBoard == b.mainTextToClipBoard && a.selectedTextToClipBoardF2 == b.selectedTextToClipBoardF2;
}

// The settings read back from the file written for `settings`.
Game_IniSettings RoundTrip(const Game_IniSettings& settings) {
  IniSettings() = settings;
  return ParseGameIni(GameIniText(settings.start, settings.frameSkip));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Game_IniSettings read = ParseGameIni(std::string_view(reinterpret_cast<const char*>(data), size));
  const Game_IniSettings once = RoundTrip(read);
  fuzzsupport::Check(Same(RoundTrip(once), once), "a written file reads back as what it was written from");
  IniSettings_ResetForTests();
  return 0;
}
