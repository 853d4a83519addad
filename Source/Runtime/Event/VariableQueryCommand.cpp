// The engine-value query command (code 124): reads something the engine
// knows (a character's place or state, what lies on a map cell, a figure of
// the running game, a picture's property) and stores it into a variable
// with the assignment operators of code 121.
#include <algorithm>
#include <cstdint>

#include "DxSound.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Event/VariableArithmetic.h"
#include "Runtime/Map/Character.h"
#include "Runtime/Map/CharacterSprite.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/MidiPlayer.h"
#include "Runtime/Shell/Scene.h"
#include "Runtime/Shell/SoundManager.h"
#include "standin/kernel32.h"

namespace GameRuntime {

namespace {

// The basic setting that lets a character stand half a tile higher.
constexpr std::size_t kTallCharacterSetting = 9;
// The last number of a normal variable: its set has 100,000 places.
constexpr std::int32_t kLastNormalVariable = 99999;
// Engine-value item 24 reads this table by the code-page setting.
constexpr std::int32_t kCodePageItems[] = {1, 1, 6, 5, 4, 2, 3, 0, 0, 0, 5};

// `value` wrapped into 0 .. size - 1 by one added size, as positions just
// off a looping map are; a map without size leaves the value.
std::int32_t WrapOnce(std::int32_t value, std::int64_t size) {
  // The check keeps the remainder below from dividing by 0. One added size covers positions down
  // to -size: on a width of 20, -1 becomes 19 and 20 becomes 0, while -21 would stay negative at
  // -1.
  if (size <= 0) return value;
  return static_cast<std::int32_t>((value + size) % size);
}


// Tile indexes of data before version 230 (or not UTF-8) skip the 16
// unused autotile slots.
std::int32_t OldTileNumbering(std::int32_t index) {
  const BasicSettings& settings = GameBasicSettings();
  // Both conditions must hold for an index to pass unchanged. Otherwise 40 becomes 24, 20 falls
  // among the skipped slots and gives -1, and an index below 16 keeps its number.
  if (settings.CompatibilityVersion() >= 230 && settings.utf8Flag == 1) return index;
  if (index >= 32) return index - 16;
  if (index >= 16) return -1;
  return index;
}

// Walking patterns per facing of the character chips (3 or 5).
std::int32_t ChipPatternCount() {
  return GameBasicSettings().ByteAt(BasicSettings::kChipPatterns) == 5 ? 5 : 3;
}

std::int32_t TagOf(const Game_Map& map, std::int32_t index) {
  // Callers hand over what GetTileIndex returned without checking it, so an index outside the
  // table reads as tag 0, the same as an untagged tile. The sign is tested before the cast, which
  // would turn a negative index into a huge one.
  if (index < 0 || static_cast<std::size_t>(index) >= map.tagTable.size()) return 0;
  return map.tagTable[static_cast<std::size_t>(index)];
}

// The topmost layer's non-empty tile index at a cell (layer 2 first).
std::int32_t TopIndex(const Game_Map& map, std::int32_t hx, std::int32_t hy) {
  // The loop stops above layer 0, whose index is returned even when it is 0; a cell with nothing
  // on it therefore gives 0.
  for (std::int32_t layer = 2; layer > 0; --layer) {
    const std::int32_t index = map.GetTileIndex(hx, hy, layer);
    if (index != 0) return index;
  }
  return map.GetTileIndex(hx, hy, 0);
}

Game_Interpreter& Innermost(Game_Interpreter& interpreter) {
  // Descends through the first child of each interpreter until one has no children; an interpreter
  // without children is its own innermost one.
  Game_Interpreter* at = &interpreter;
  while (!at->children.empty()) at = &at->children.front();
  return *at;
}

// The shift divides by 1,048,576 and drops the rest, so 1,572,864 bytes count as 1.
std::int32_t MemoryMiB(std::uint64_t bytes) { return static_cast<std::int32_t>(bytes >> 20); }

std::int32_t WorkingSetMiB() {
  standin::PROCESS_MEMORY_COUNTERS counters{};
  // The structure has to carry its own size before the call. A failed call reads as 0, not as an
  // error.
  counters.cb = sizeof counters;
  if (!standin::K32GetProcessMemoryInfo(standin::GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return MemoryMiB(counters.WorkingSetSize);
}

std::int32_t AvailableMemoryMiB() {
  standin::MEMORYSTATUSEX status{};
  // GlobalMemoryStatusEx fails unless dwLength holds the structure's size beforehand.
  status.dwLength = sizeof status;
  if (!standin::GlobalMemoryStatusEx(&status)) return 0;
  return MemoryMiB(status.ullAvailPhys);
}

// The id of the first map event (smallest id wins) whose tile the mouse
// points at; only the lower half of the tile counts unless the event itself
// stands tall.
std::int32_t EventUnderMouse() {
  const Game_Map& map = CurrentMap();
  const Game_InputState& input = InputState();
  const std::int32_t tile = MapChipSize();
  const std::int64_t width = std::int64_t{map.width} * tile;
  const std::int64_t height = std::int64_t{map.height} * tile;
  // A map without area has no span to bring the mouse position into, so the answer is the same -1
  // as when no event is hit.
  if (width <= 0 || height <= 0) return -1;
  std::int32_t found = -1;
  for (const Game_Event& event : map.events) {
    const std::int32_t extra = event.tall ? tile / 2 : 0;
    // u and v are the mouse's pixel offsets inside the event's tile: scroll plus mouse position,
    // taken within the map's pixel size, minus the event's own position, which is kept in quarter
    // pixels.
    const std::int64_t u = IntoSpan(std::int64_t{ScrollPixel(map.scrollX)} + input.mouseX, width) - event.preciseX / 4;
    const std::int64_t v = IntoSpan(std::int64_t{ScrollPixel(map.scrollY)} + input.mouseY, height) - event.preciseY / 4;
    // With 32-pixel tiles an ordinary event is hit at v 16 to 31, a tall one at 0 to 31. The id
    // comparison lets the smallest id win whatever the order of map.events.
    if (u >= 0 && u < tile && v >= tile / 2 - extra && v < tile && (found < 0 || event.characterId < found)) found = event.characterId;
  }
  return found;
}

}  // namespace

bool Game_Interpreter::CommandSetVariableEx() {
  const EventCommand& command = *currentCommand;
  // Bit 0 selects the small result range, bit 4 an indirect destination, bits 8-11 the assignment
  // operator and bits 12-15 the source of the value. For example, 0x2100 adds a map position query
  // to the destination.
  const std::int32_t options = command.Arg(2);
  // For an indirect destination this first value is not yet the operand: it is the id of the cell
  // to write, and it is replaced once that cell is known.
  std::int32_t current = GetIntValue(command.Arg(1));
  std::int32_t target = command.Arg(1);
  if (options & 0x10) {
    // An indirect destination below the variable ranges is the number of a
    // normal variable, 0-99,999. Past either end it would name a variable
    // of another set or a relative form (100,000 the first spare variable
    // of set 1, -900,000 the running event's self variable 0), so the
    // command is refused as the variable operation refuses such a place.
    if (current < 0 || (current > kLastNormalVariable && current < 1000000)) {
      ShowErrorReport(
          true,
          FormatMessageUtf8(LocalizeMessage(u"変数操作エラーD\uFF1A999999以下の場所に格納しようとしました > %d"),
                            current),
          FormatErrorPosition(), "");
      return true;
    }
    // A plain number moves into the normal variables, so 5 becomes 2000005; a value from 1000000
    // up is already a cell id and stays as it is.
    target = current < 1000000 ? 2000000 + current : current;
    // The destination has to be read again here, or operators such as += would combine the result
    // with the id instead of the destination's value.
    current = GetIntValue(target);
  }

  std::int32_t h = 0;
  switch ((options >> 12) & 0xF) {
    case 1: h = QueryCharacter(command.Arg(4)); break;
    // The whole option word is passed on because bit 5 (half-tile coordinates) and bits 16-23
    // (which query) are decoded there.
    case 2: h = QueryMapPosition(options); break;
    case 3: h = QuerySystem(command.Arg(3)); break;
    case 4: {
      // The picture number is resolved through GetIntValue, while the property in argument 4 is
      // used as written. A picture that does not exist gives -1, except for property 9, which
      // gives 0.
      const std::int32_t number = GetIntValue(command.Arg(3));
      Game_Picture* picture = LivePictures().Find(number);
      if (picture != nullptr) h = picture->GetCurrentValue(command.Arg(4));
      else h = command.Arg(4) == 9 ? 0 : -1;
      break;
    }
    // An unknown source leaves before the refresh request and the assignment, so the destination
    // keeps its value.
    default: return true;
  }
  // The refresh is requested before the operator is examined, so it happens even for an operator
  // that stores nothing.
  CurrentMap().pageRefresh = 1;

  std::int32_t result = 0;
  // Operators 9-15 store nothing.
  if (!AssignVariableResult((options >> 8) & 0xF, current, h, result)) return true;
  // The small range applies to the combined result, not to the queried value: 999990 += 20 gives
  // 1000010, which is stored as 999999.
  if (options & 0x1) result = std::clamp(result, -kVariableSmallLimit, kVariableSmallLimit);
  SetIntValue(target, result);
  return true;
}

std::int32_t Game_Interpreter::QueryCharacter(std::int32_t field) {
  Game_Character* character = ResolveCharacter(currentCommand->Arg(3));
  if (character == nullptr) return -1;
  const Game_Map& map = CurrentMap();
  // The cast gives null for a character that is not a map event; the fields below that need an
  // event or a page test for this and answer 0.
  auto* event = dynamic_cast<Game_Event*>(character);
  const EventPage* page = nullptr;
  // page stays null unless activePage is a valid index into the event's pages; a negative
  // activePage means that no page is active.
  if (event != nullptr && event->activePage >= 0 &&
      static_cast<std::size_t>(event->activePage) < event->data.pages.size()) {
    page = &event->data.pages[static_cast<std::size_t>(event->activePage)];
  }
  switch (field) {
    // Positions are kept in half tiles. On a map 20 wide, halfX 41 is tile 20, which wraps to 0;
    // field 2 wraps the same position over 40 half tiles and gives 1.
    case 0: return WrapOnce(character->halfX / 2, map.width);
    case 1: return WrapOnce(character->halfY / 2, map.height);
    case 2: return WrapOnce(character->halfX, 2 * std::int64_t{map.width});
    case 3: return WrapOnce(character->halfY, 2 * std::int64_t{map.height});
    case 4: return character->lift;
    case 5: return character->direction;
    case 6: return character->GetScreenX(map.loopX);
    case 7: return character->GetScreenY(map.loopY);
    case 8: return character->pageOptions.empty() ? -1 : character->pageOptions[0];
    case 9: return map.GetTileTag(character->halfX, character->halfY);
    case 10: return character->characterId;
    case 11: {
      const BasicSettings& settings = GameBasicSettings();
      const std::int64_t tile = MapChipSize();
      // At least 1, so that the remainders below never divide by 0 on a map without size.
      const std::int64_t wrapX = std::max<std::int64_t>(map.width * tile, 1);
      const std::int64_t wrapY = std::max<std::int64_t>(map.height * tile, 1);
      const std::int64_t sx = character->GetScreenX(true) % wrapX;
      const std::int64_t sy = character->GetScreenY(true) % wrapY;
      // The visible area is widened by one tile to the left, right and top and by two at the
      // bottom. With 32-pixel tiles and a screen 640 wide, sx from -31 to 671 counts as on screen.
      return -tile < sx && sx < settings.ScreenWidth() + tile && -tile < sy && sy < settings.ScreenHeight() + 2 * tile
                 ? 1
                 : 0;
    }
    // Pages are reported from 1, which leaves 0 for an event with no active page and for a
    // character that is not an event.
    case 12: return event == nullptr ? 0 : event->activePage + 1;
    case 13:
      if (event == nullptr) return 0;
      // From version 230 on, an event without a page answers -1; older data still gets the trigger
      // stored in the event.
      if (event->activePage < 0 && GameBasicSettings().CompatibilityVersion() >= 230) return -1;
      return event->trigger;
    case 14:
    case 15: {
      if (page == nullptr || page->options.size() < 3) return 0;
      // Field 14 reads options[1] and field 15 options[2], hence the demand for at least three
      // entries above.
      return page->options[static_cast<std::size_t>(field - 13)];
    }
    case 16:
    case 17: {
      // A map event shows no pattern and does not move without a page.
      if (event != nullptr && event->activePage < 0) return 0;
      const bool animating = character->moving || character->movingBefore || character->movingTwoBefore;
      if (field == 17) {
        if (character->isLeader) {
          return animating || character->lastDeltaX != 0 || character->twoBackDeltaX != 0 ||
                         character->lastDeltaY != 0 || character->twoBackDeltaY != 0
                     ? 1
                     : 0;
        }
        return character->UpdateMovingFlag() || character->lastDeltaX != 0 || character->twoBackDeltaX != 0 ? 1 : 0;
      }
      // The column the sprite draws within its facing's row.
      switch (character->chipKind) {
        case -1: return 0;
        // Column 0 is the standing picture here, so walking patterns are shifted by one: pattern 2
        // is column 3 while animating.
        case 1: return animating ? character->pattern + 1 : 0;
        // The walking columns follow the standing ones: with 3 patterns, pattern 1 is column 1 at
        // rest and column 4 while animating.
        case 2: return animating ? character->pattern + ChipPatternCount() : character->pattern;
        default: return character->pattern;
      }
    }
    case 18:
    case 19:
    case 20:
    case 21:
    case 22: {
      Game_CharacterSprite* sprite = character->sprite;
      if (sprite == nullptr) return 0;
      // Must come before the reads below, so that loadedGraphicNumber and columns belong to the
      // loaded chip images.
      sprite->LoadChipImages();
      // A graphic taken from a map tile counts as one column and one row. Its number is reported
      // plus 1, so that 0 can mean that no tile is used.
      const bool tile = sprite->loadedGraphicNumber >= 0;
      switch (field) {
        case 18: return tile ? 1 : sprite->columns;
        case 19: return tile ? 1 : 4;
        case 20: return tile ? sprite->loadedGraphicNumber + 1 : 0;
        case 21: return character->subOffsetX;
        default: return character->subOffsetY;
      }
    }
    default: return 0;
  }
}

std::int32_t Game_Interpreter::QueryMapPosition(std::int32_t options) {
  const EventCommand& command = *currentCommand;
  const Game_Map& map = CurrentMap();
  const bool half = (options & 0x20) != 0;
  const std::int32_t query = (options >> 16) & 0xFF;
  const std::int32_t x = GetIntValue(command.Arg(3));
  const std::int32_t y = GetIntValue(command.Arg(4));
  // Limits are expressed in the units of x and y: a map 20 wide allows 0-19 in whole tiles and
  // 0-39 in half tiles.
  const std::int32_t scale = half ? 2 : 1;
  const BasicSettings& settings = GameBasicSettings();

  const std::int64_t limitX = std::int64_t{map.width} * scale;
  const std::int64_t limitY = std::int64_t{map.height} * scale;
  if (OffMapQueryPending && (ShellDebugFlags & 1) == 0 && (x < 0 || x >= limitX || y < 0 || y >= limitY)) {
    // Cleared before the test-play and version checks, so the first position off the map uses up
    // the notice even where it is not shown. The query itself goes on afterwards.
    OffMapQueryPending = false;
    if (g_Shell.testPlay != 0 && settings.CompatibilityVersion() >= 230) {
      ShowErrorReport(
          true,
          LocalizeMessage(u"【変数操作+】\uFF83\uFF7D\uFF84\uFF8C\uFF9F\uFF9A\uFF72専用\uFF74\uFF97\uFF70\uFF1A指定した「位置」は画"
                          u"面外です (動作は可、この\uFF74\uFF97\uFF70は1度だけ表示されます)"),
          FormatMessageUtf8(LocalizeMessage(u"指定した位置 X %d Y %d  \uFF08マップ限界 X %d  Y %d\uFF09"), x, y,
                            static_cast<std::int32_t>(limitX), static_cast<std::int32_t>(limitY)),
          FormatErrorPosition());
    }
  }

  // Whole tiles are doubled into half tiles, in 64 bits so that a large x cannot overflow: tile 7
  // becomes 14, while half tile 7 stays 7.
  const std::int32_t hx = HalfTileNear(half ? x : 2 * std::int64_t{x}, map.width);
  const std::int32_t hy = HalfTileNear(half ? y : 2 * std::int64_t{y}, map.height);
  switch (query) {
    case 0:
      if (!half) return map.GetTileTag(hx, hy);
      if (settings.CompatibilityVersion() >= 203 && settings.CompatibilityVersion() <= 317) {
        return map.GetTileTag(hx, hy);
      }
      // Outside those versions, the half-tile form takes the first non-zero tag from the top layer
      // down; layer 0 answers even with 0.
      for (std::int32_t layer = 2; layer >= 0; --layer) {
        const std::int32_t tag = TagOf(map, map.GetTileIndex(hx, hy, layer));
        if (tag != 0 || layer == 0) return tag;
      }
      return 0;
    case 1:
      for (const Game_Event& event : map.events) {
        // Events are compared with x and y as given, not with the adjusted hx and hy. The first
        // match in list order whose eraseDuration is -1 wins.
        const bool here = half ? (event.halfX == x && event.halfY == y) : (event.halfX / 2 == x && event.halfY / 2 == y);
        if (here && event.eraseDuration == -1) return event.characterId;
      }
      return -1;
    case 2:
    case 3: {
      bool free = false;
      if (half) {
        free = map.IsCellPassable(hx, hy);
      } else {
        const std::int32_t tall = settings.ByteAt(kTallCharacterSetting);
        // A tall character needs the half row above to be passable as well as its own cell.
        if (tall == 1 && map.IsPassable(hx, hy, 0, 0, true) && map.IsPassable(hx, hy - 1, 0, 0, true)) free = true;
        else if (tall == 0) free = map.IsPassable(hx, hy, 0, 0, false);
      }
      // Query 3 also demands that no event blocks the cell, which is asked only once the ground
      // itself is passable. The answer is 1 for blocked and 0 for free.
      if (free && query == 3 && !IsCellFreeOfEvents(hx, hy)) free = false;
      return free ? 0 : 1;
    }
    case 4: return OldTileNumbering(TopIndex(map, hx, hy));
    case 5:
    case 6:
    case 7: return OldTileNumbering(map.GetTileIndex(hx, hy, query - 5));
    case 8:
    case 9:
    case 10: {
      const std::int32_t layer = query - 8;
      if (half) return TagOf(map, map.GetTileIndex(hx, hy, layer));
      // For a whole tile only its two lower half cells count, and the larger tag wins: tile (3, 2)
      // looks at half cells (6, 5) and (7, 5).
      return std::max(TagOf(map, map.GetTileIndex(hx, hy + 1, layer)),
                      TagOf(map, map.GetTileIndex(hx + 1, hy + 1, layer)));
    }
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16: {
      // The autotile's quarter shapes and animation belong to the scene's
      // map renderer; without a scene, or on a cell without an autotile,
      // there is nothing to ask.
      std::int32_t layer = 2;
      // The search runs from the top layer down to the first index in 1-31 and leaves layer at the
      // place found, which the renderer needs below. It can also end on layer 0 without an
      // autotile, so the index is tested again.
      std::int32_t index = map.GetTileIndex(hx, hy, layer);
      while (!(index >= 1 && index <= 31) && layer > 0) index = map.GetTileIndex(hx, hy, --layer);
      const Game_Scene* scene = SceneInPlay();
      if (scene == nullptr || index < 1 || index > 31) return -1;
      const std::int32_t h = scene->mapRenderer.GetQuarterTile(query - 11, index, hx, hy, layer, half);
      // Only query 16 returns a tile index that has to follow the data's numbering; the answers of
      // 11-15 are passed on unchanged.
      return query == 16 ? OldTileNumbering(h) : h;
    }
    case 17:
    case 18:
    case 19: {
      const std::int32_t index = map.GetTileIndex(hx, hy, query - 17);
      if (index < 0 || static_cast<std::size_t>(index) >= map.chipTable.size()) return -1;
      const std::int32_t f = map.chipTable[static_cast<std::size_t>(index)];
      // Packs three flag groups into 0-31: bit 4 becomes bit 0, bits 8-9 become bits 1-2 and bits
      // 6-7 become bits 3-4. For example, 0x150 gives 1 + 2 + 8 = 11.
      return ((f >> 4) & 1) + 2 * ((f >> 8) & 3) + 8 * ((f >> 6) & 3);
    }
    default: return 0;
  }
}

std::int32_t Game_Interpreter::QuerySystem(std::int32_t item) {
  const Game_Map& map = CurrentMap();
  const Game_RunState& run = RunState();
  Game_SystemState& state = LiveSystemState();
  Game_SoundManager& sound = SoundManager();
  const Game_InputState& input = InputState();
  auto button = [&input](std::size_t which) -> std::int32_t {
    // A fresh press is tested first, so 2 takes precedence over the 1 of a button merely held.
    if (input.mousePressed[which] != 0) return 2;
    return input.mouseHeld[which] != 0 ? 1 : 0;
  };
  switch (item) {
    // While a transfer is pending, the destination map is already reported instead of the current
    // one.
    case 0: return run.transferPending != 0 ? run.transferMapId : map.mapId;
    // An entry outside the current rows of system database type 1 is reported as -1.
    case 1: return state.bgmEntry >= 0 && state.bgmEntry < SystemDatabase.GetDataCount(1) ? state.bgmEntry : -1;
    case 2: return state.bgsEntry >= 0 && state.bgsEntry < SystemDatabase.GetDataCount(2) ? state.bgsEntry : -1;
    case 3:
      // MIDI music is played outside the sound handles, so its position comes from the MIDI
      // player; otherwise a handle of 0 or less means that nothing is playing and gives 0.
      if (sound.bgmIsMidi != 0) return MidiPlayer_GetPosition();
      return sound.currentBgm > 0 ? static_cast<std::int32_t>(GameLib::GetSoundHandleCurrentTime(sound.currentBgm)) : 0;
    case 4:
      return sound.currentBgs > 0 ? static_cast<std::int32_t>(GameLib::GetSoundHandleCurrentTime(sound.currentBgs)) : 0;
    case 5:
      if (sound.bgmIsMidi != 0) return MidiPlayer_GetSongLength(sound.midiSongId);
      return sound.currentBgm > 0 ? static_cast<std::int32_t>(GameLib::GetSoundHandleTotalTime(sound.currentBgm)) : 0;
    case 6:
      return sound.currentBgs > 0 ? static_cast<std::int32_t>(GameLib::GetSoundHandleTotalTime(sound.currentBgs)) : 0;
    case 7: return button(0);
    case 8: return button(1);
    case 9: return button(2);
    case 10: return input.wheel;
    case 11: return input.mouseDX;
    case 12: return input.mouseDY;
    case 13: return EventUnderMouse();
    case 14: return mapEventId;
    case 15: return map.width;
    case 16: return map.height;
    case 17: return commonEventId;
    case 18:
    case 19: {
      // Items 18 and 19 describe the main interpreter and its deepest child, not the interpreter
      // running this command.
      Game_Interpreter& main = state.mainInterpreter;
      if (main.IsIdle()) return -1;
      const Game_Interpreter& inner = Innermost(main);
      if (item == 19) return inner.commonEventId == -1 && inner.mapEventId == -1 ? -1 : inner.line;
      // Common event ids are raised by 500000 to keep them apart from map event ids: common event
      // 12 gives 500012, map event 12 gives 12.
      return inner.commonEventId != -1 ? inner.commonEventId + 500000 : inner.mapEventId;
    }
    case 20: return input.mouseX;
    case 21: return input.mouseY;
    case 22: return WorkingSetMiB();
    case 23: return AvailableMemoryMiB();
    case 24: {
      // Settings outside the table read 0.
      const std::int32_t entry = GameBasicSettings().ByteAt(BasicSettings::kCodePageSource) % 100;
      // Only the last two decimal digits of the setting choose the entry: 103 reads entry 3, which
      // is 5. The bounds check guards the table against remainders of 11 and more.
      return entry >= 0 && entry <= 10 ? kCodePageItems[entry] : 0;
    }
    case 25: return map.tilesetNumber;
    case 26: return static_cast<std::int32_t>(map.events.size());
    default: return 0;
  }
}

}  // namespace GameRuntime
