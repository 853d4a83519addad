/*
 * Builds the caption for a loading step from catalogue text and sets it on the window.
 * Placeholders are filled one after another, so text put in by one replacement is still open to
 * the later ones.
 */
#include "Runtime/Shell/StartupTitle.h"

#include <algorithm>

#include "DxSystem.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Shell/IniSettings.h"
#include "Windows/DxWindow.h"

namespace GameRuntime {

namespace {
constexpr int kGaugeBoxes = 4;
}  // namespace

std::string StartupTitleText(int step) {
  if (step == -1) {
    const BasicSettings& settings = GameBasicSettings();
    std::string title = LocalizeMessage(u"<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更");
    // A title that holds a placeholder itself has it replaced as well.
    title = ReplaceAll(title, "<TITLE>", settings.GameTitle());
    // Runs after the title pass, so a <TITLE> inside the addition stays as written, while a <SOFT>
    // in it is removed below.
    title = ReplaceAll(title, "<TITLE_PLUS>", settings.TextAt(BasicSettings::kTitleAddition));
    return ReplaceAll(title, "<SOFT>", "");
  }
  std::string caption = std::string(LocalizeMessage(u"起動中です、初期化処理を行っています")) + " <GUAGE>" + "  <SOFT>";
  // Step 2 gives two filled and two empty boxes, step 7 four filled, step -5 four empty.
  const int filled = std::clamp(step, 0, kGaugeBoxes);
  std::string gauge;
  for (int i = 0; i < filled; ++i) gauge += LocalizeMessage(u"■ ");
  for (int i = filled; i < kGaugeBoxes; ++i) gauge += LocalizeMessage(u"□ ");
  caption = ReplaceAll(caption, "<GUAGE>", gauge);
  return ReplaceAll(caption, "<SOFT>",
                    IniSettings().softModeFlag >= 1 ? LocalizeMessage(u"【ソフトウェアモード】") : "");
}

void ShowStartupTitle(int step) {
  GameLib::SetWindowCaption(StartupTitleText(step).c_str());
  if (step != -1) GameLib::ProcessWindowMessages();
}

}  // namespace GameRuntime
