/*
 * Builds and writes the debug lines for delayed commands on watched pictures. QueueCommand stores
 * a command's arguments and text and, with the log on, the finished line as a second text.
 * WritePreparedWatchLine later takes that text from the entry and appends it to the debug text.
 * The log must be on at both moments for the line to appear.
 */
#include "Runtime/Picture/PictureWatch.h"

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/DebugWindow.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Shell/GameMain.h"

namespace GameRuntime {

bool PictureWatchOn() { return g_Shell.testPlay != 0 && DebugText().windowOpen >= 1; }

std::string Game_Picture::BuildWatchLine(std::int32_t kind) const {
  const std::set<std::int32_t>& watched = WatchedPictureNumbers();
  if (DebugText().windowOpen < 1 || watched.count(number) == 0) return std::string();

  std::string label;
  switch (kind) {
    case 0: label = LocalizeMessage(u"New"); break;
    case 1: label = LocalizeMessage(u"Move"); break;
    case 2: label = LocalizeMessage(u"Delete"); break;
    default: break;
  }
  label += "/";
  label += LocalizeMessage(u"D");

  std::string line = FormatMessageUtf8(LocalizeMessage(u"# PictureWatch=> %d <%s>"), number, label.c_str());
  line += "\r\n    ";
  line += " -->[";
  if (CurrentPosition.mapEventId != -1) line += FormatMessageUtf8("MapEv%d/", CurrentPosition.mapEventId);
  if (CurrentPosition.commonEventId != -1) {
    line += FormatMessageUtf8(LocalizeMessage(u"\uFF7A\uFF93\uFF9D%d/"), CurrentPosition.commonEventId);
  }
  line += FormatMessageUtf8(LocalizeMessage(u"%d行]"), CurrentPosition.line);
  return line;
}

void Game_Picture::QueueCommand(std::vector<std::int32_t> args, const std::string& text, std::int32_t watchKind) {
  std::vector<std::string> texts{text};
  // Whether the line exists is settled now: a later change of the watch
  // set does not touch commands already waiting.
  if (PictureWatchOn()) texts.push_back(BuildWatchLine(watchKind));
  // The two lists grow together, so that an entry's arguments and texts share one index.
  queuedArgs.push_back(std::move(args));
  queuedTexts.push_back(std::move(texts));
}

void WritePreparedWatchLine(const std::vector<std::string>& entryTexts) {
  // A missing second text means the log was off at queueing; an empty one means the picture was
  // not watched then.
  if (!PictureWatchOn() || entryTexts.size() < 2 || entryTexts[1].empty()) return;
  Game_DebugText& debug = DebugText();
  debug.text += Utf8ToCodePage(entryTexts[1].c_str(), CurrentCodePageLocale());
  debug.text += "\r\n";
  debug.changed = true;
}

}  // namespace GameRuntime
