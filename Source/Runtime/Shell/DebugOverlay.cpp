// The F8 overlay of test play, drawn into the frame while the key is held:
// counts of pictures, images, graphs and sounds, the running parallel
// common events and the call chain of the main interpreter, the loaded
// picture images, sounds and sprites, and the numbers of all pictures.
#include <algorithm>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/PictureSource.h"
#include "Runtime/Picture/TextGraphics.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/SoundManager.h"
#include "Runtime/Shell/TestPlayScreenParts.h"
#include "Runtime/Shell/TestPlayScreens.h"

namespace GameRuntime {

namespace {

using testplay::Write;

constexpr std::int32_t kLine = 12;

const char* Text(const char16_t* key) { return LocalizeMessage(key); }

void Heading(TextGraphics& calls, std::int32_t x, std::int32_t y, const char16_t* key) {
  Write(calls, x, y, Text(key), 255, 120, 120);
}

void White(TextGraphics& calls, std::int32_t x, std::int32_t y, const std::string& text) {
  Write(calls, x, y, text, 255, 255, 255);
}

// Sound entries of the database rows that hold a loaded handle.
std::int32_t LoadedSoundCount() {
  Game_SoundManager& sound = SoundManager();
  std::int32_t count = 0;
  for (std::int32_t kind = 0; kind < 3; ++kind) {
    const std::int32_t rows = SystemDatabase.GetDataCount(kind + 1);
    for (std::int32_t i = 0; i < rows; ++i) {
      if (sound.handleById[kind][i] != 0) ++count;
    }
  }
  return count;
}

// One level of the call chain: the event, and the line (one less while a
// called event runs below it, since the line has moved past the call).
std::string LevelText(const Game_Interpreter& level) {
  const bool mapEvent = level.mapEventId != -1, common = level.commonEventId != -1;
  return FormatMessageUtf8(Text(u"<%s%s%s%s %d行>"), mapEvent ? "Ev" : "",
                           mapEvent ? std::to_string(level.mapEventId).c_str() : "",
                           common ? Text(u" \uFF7A\uFF93\uFF9D") : "",
                           common ? std::to_string(level.commonEventId).c_str() : "",
                           level.children.empty() ? level.line : level.line - 1);
}

}  // namespace

void DrawDebugOverlay() {
  if (g_Shell.testPlay == 0) return;
  TextGraphics& calls = CurrentTextGraphics();
  const testplay::ScreenMeasures screen = testplay::Measure();
  const std::int32_t w = screen.width, h = screen.height;
  calls.SetDrawTint(255, 255, 255);
  testplay::Darken(calls, 180, 0, 0, w, h);
  testplay::UseScreenFont(calls);

  const std::vector<Game_Picture>& pictures = LivePictures().pictures;
  const PictureImageCache& images = LivePictureImageCache();
  White(calls, 0, 0,
        FormatMessageUtf8(
            Text(u"[デバッグデータ]\u3000\u3000[ピクチャ %d(画像数%d)] \uFF7D\uFF8C\uFF9F\uFF97\uFF72\uFF84数 %d / [音声数 %d]/ 現在マップ %d"),
            static_cast<std::int32_t>(pictures.size()), static_cast<std::int32_t>(images.entries.size()),
            calls.GetGraphHandleCount(), LoadedSoundCount(), CurrentMap().mapId));

  // Parallel common events with an interpreter.
  Heading(calls, 0, 22, u"[実行中並列コモン]");
  std::int32_t x = 120, y = 22;
  for (const ParallelCommonRunner& runner : CurrentMap().runners) {
    if (!runner.interpreters.empty()) {
      White(calls, x, y, FormatMessageUtf8("%d(%d),", runner.commonIndex, runner.interpreters.front().line));
      x += 60;
    }
    if (x > w - 50) {
      x = 0;
      y += kLine;
    }
  }

  // The main interpreter's call chain, four levels a line.
  y += 15;
  Heading(calls, 0, y, u"[実行中イベント]");
  x = 120;
  std::string line;
  const Game_Interpreter* level = &LiveSystemState().mainInterpreter;
  if (!level->IsIdle()) {
    for (std::int32_t counted = 0;;) {
      line += LevelText(*level);
      if (level->children.empty()) break;
      line += " -> ";
      if (++counted % 4 == 0) {
        White(calls, x, y, line);
        x = 10;
        y += kLine;
        line.clear();
      }
      level = &level->children.front();
    }
  }
  White(calls, x, y, line);

  y += 22;
  Heading(calls, 0, y, u"[読込ピクチャ]");
  y += kLine;
  for (const PictureImageEntry& entry : images.entries) {
    White(calls, 0, y, entry.name);
    y += kLine;
  }

  y += kLine;
  Heading(calls, 0, y, u"[読込サウンド]");
  y += kLine;
  Game_SoundManager& sound = SoundManager();
  const Game_SoundSlots& slots = SoundSlots();
  for (std::int32_t kind = 0; kind < 3; ++kind) {
    const std::int32_t rows = SystemDatabase.GetDataCount(kind + 1);
    for (const auto& [entry, handle] : sound.handleById[kind]) {
      if (entry < 0 || entry >= slots.firstNamedSlot[kind] || handle == 0) continue;
      // Only rows the database holds have a file name to show.
      if (entry >= rows) continue;
      White(calls, 0, y, SystemDatabase.GetCellString(kind + 1, entry, 0));
      y += kLine;
    }
  }
  for (std::int32_t kind = 0; kind < 3; ++kind) {
    for (const auto& [name, handle] : Game_SoundManager::NameCache(kind)) {
      White(calls, 0, y, name);
      y += kLine;
    }
  }

  Heading(calls, 320, 62, u"[読込スプライト]");
  y = 76;
  for (const auto& [name, entry] : LiveGraphicCache().nameToEntry) {
    White(calls, 320, y, name);
    y += kLine;
  }

  testplay::Darken(calls, 120, 0, 300, w, h);
  x = 0;
  y = 322;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    White(calls, x, y, std::to_string(pictures[i].number) + ",");
    x += 60;
    if (i > 0 && i % 10 == 0) {
      y += kLine;
      x = 0;
    }
  }
}

}  // namespace GameRuntime
