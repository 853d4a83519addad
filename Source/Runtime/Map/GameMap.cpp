#include "Runtime/Map/GameMap.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Precompiler.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/PictureDraw.h"
#include "Runtime/Shell/CommonEventNames.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/SoundManager.h"

namespace GameRuntime {

namespace {
Game_Map g_Map;
}  // namespace

Game_Map::Game_Map() { Reset(); }

void Game_Map::Reset() {
  mapId = -1;
  scrollX = 0;
  scrollY = 0;
  zoom = Zoom{};
  zoom.targetPercent = zoom.startPercent = zoom.percent = 100;
  pageRefresh = 0;
  frameCounter = 0;
  for (ShakeAxis& axis : shake) {
    axis = ShakeAxis{};
    axis.sign = 0;
  }
  events.clear();
  runners.clear();
  reserved.clear();
}

void Game_Map::Setup(std::int32_t newMapId) {
  mapId = newMapId;
  const std::string fileName = SystemDatabase.GetCellString(0, mapId, 0);
  if (!mapData.Load(fileName)) {
    RunState().mode = -1;
    return;
  }
  width = mapData.header.width;
  height = mapData.header.height;

  // A tileset number outside the list gives a default tileset, so that the
  // tables are never read past their ends.
  tilesetNumber = mapData.header.tilesetNumber;
  if (tilesetNumber >= 0 && static_cast<std::size_t>(tilesetNumber) < tilesets.tilesets.size()) {
    tileset = tilesets.tilesets[static_cast<std::size_t>(tilesetNumber)];
  } else {
    tileset = Tileset();
  }
  chipTable = tileset.flags;
  savedChipTable = tileset.flags;
  tagTable = tileset.tags;

  scrollX = 0;
  scrollY = 0;
  pageRefresh = 0;

  events.clear();
  events.reserve(mapData.events.size());
  for (const MapEventData& record : mapData.events) events.emplace_back(mapId, record);

  // The runners of the parallel common events live from the first set-up
  // after a reset on; later maps keep them.
  if (runners.empty()) runners = BuildParallelRunners();

  scrollDirectionX = 0;
  scrollDirectionY = 0;
  remainingScrollX = 0;
  remainingScrollY = 0;
  scrollStepX = 4;
  scrollStepY = 4;

  SetupPanorama();

  loopX = false;
  loopY = false;
  const std::int32_t loop = SystemDatabase.GetCellInt(0, mapId, 3);
  if (loop == 1 || loop == 3) loopX = true;
  if (loop == 2 || loop == 3) loopY = true;

  eventNames.clear();
  for (const MapEventData& record : mapData.events) eventNames[record.name] = record.number;
}

// The map's panorama setting: a number of the image type, or -3 for a file
// given in a text of up to four lines (file, speed X, speed Y, divisor).
void Game_Map::SetupPanorama() {
  if (SystemDatabase.GetFieldCount(0) < 5) return;
  Game_SystemState& state = LiveSystemState();
  const std::int32_t panorama = SystemDatabase.GetCellInt(0, mapId, 4);
  if (panorama >= -1) {
    state.values[66] = panorama;
    return;
  }
  if (panorama != -3 || SystemDatabase.GetFieldCount(0) < 8) return;
  std::string text = SystemDatabase.GetCellString(0, mapId, 7);
  std::erase(text, '\r');
  std::string lines[4];
  std::size_t line = 0;
  for (char c : text) {
    if (c == '\n') {
      if (++line == 4) break;
    } else {
      lines[line] += c;
    }
  }
  // Missing lines read as 0, as lines without a number do.
  state.panoramaFile = lines[0];
  state.values[67] = DecimalValue(lines[1]);
  state.values[68] = DecimalValue(lines[2]);
  state.panoramaExtra = DecimalValue(lines[3]);
  if (lines[0].empty()) {
    state.panoramaReload = false;
    state.values[66] = -1;
  } else {
    state.panoramaReload = true;
  }
}

void Game_Map::ReloadTileLayers(std::int32_t newMapId) {
  mapId = newMapId;
  MapData fresh;
  if (!fresh.Load(SystemDatabase.GetCellString(0, mapId, 0))) {
    RunState().mode = -1;
    return;
  }
  for (std::size_t layer = 0; layer < 3; ++layer) mapData.layers[layer] = std::move(fresh.layers[layer]);
}

void Game_Map::RefreshEventPages() {
  if (mapId >= 0) {
    LiveVariables().nextSelfMap = mapId;
    for (Game_Event& event : events) event.RefreshPage(0);
    for (ParallelCommonRunner& runner : runners) UpdateParallelCommonEvent(runner);
  }
  pageRefresh = 0;
}

void Game_Map::ResumeEventsAfterLoad(std::int32_t savedVersion) {
  if (mapId < 0) return;
  LiveVariables().nextSelfMap = mapId;
  for (Game_Event& event : events) event.ResumeAfterLoad(savedVersion);
}

void Game_Map::Update() {
  InterpreterStepCount = 0;
  if (pageRefresh) RefreshEventPages();
  UpdateScroll();
  UpdateShake();
  UpdateShakeOffsets();
  UpdateZoom();
  // An event may add or remove events: the count is read again each time.
  for (std::size_t i = 0; i < events.size(); ++i) {
    events[i].Update();
    // A save loaded during the frame replaced the map: stop here.
    if (StateReplacedFlag) return;
  }
  frameCounter = (frameCounter + 1) % kFrameCounterPeriod;
}

Game_Map::SoundChoice Game_Map::GetMapSound(std::int32_t kind) {
  SoundChoice choice;
  const std::int32_t fileField = kind == kSoundBgm ? 5 : 6;
  const std::int32_t setting = SystemDatabase.GetCellInt(0, mapId, kind == kSoundBgm ? 1 : 2);
  if (setting == -3 && SystemDatabase.GetFieldCount(0) > fileField) {
    choice.source = SoundChoice::kFile;
    choice.fileName = SystemDatabase.GetCellString(0, mapId, fileField);
  } else if (setting >= -1) {
    choice.source = SoundChoice::kEntry;
    choice.entry = setting;
  }
  return choice;
}

// The map's BGM and then its BGS: from a file name through the sound
// command, or as a database entry; either way the volume of the kind then
// jumps to the one the play left (a one-frame fade already over).
void Game_Map::PlayMapBgm() {
  Game_SystemState& state = LiveSystemState();
  Game_SoundManager& sound = SoundManager();
  Game_SoundSlots& slots = SoundSlots();
  for (std::int32_t kind : {kSoundBgm, kSoundBgs}) {
    const bool bgm = kind == kSoundBgm;
    std::int32_t& lastVolume = bgm ? slots.lastBgmEntryVolume : slots.lastBgsEntryVolume;
    const SoundChoice choice = GetMapSound(kind);
    if (choice.source == SoundChoice::kFile) {
      // The file that plays already only has its volume set by the command;
      // its answer is no entry to play (which would stop the sound).
      const std::int32_t slot = sound.RunSoundCommand(kind, 5, 0, 100, 100, 0, choice.fileName);
      if (slot != kSoundCommandDone) sound.Play(kind, slot, 5, 0, -1);
      lastVolume = slots.lastNamedVolume;
    } else if (choice.source == SoundChoice::kEntry) {
      sound.Play(kind, choice.entry, 5, 0, -1);
    }
    const std::int32_t volume = lastVolume;
    (bgm ? sound.bgmFadeTotal : sound.bgsFadeTotal) = 1;
    (bgm ? sound.bgmFadeLeft : sound.bgsFadeLeft) = 0;
    (bgm ? state.bgmPlay : state.bgsPlay)[0] = volume;
    // In 64 bits: a setting a script pushed far past 100 must not overflow
    // the product before the division brings it back.
    (bgm ? sound.bgmVolume : sound.bgsVolume) =
        static_cast<std::int32_t>(std::int64_t{state.values[bgm ? 100 : 101]} * volume / 100);
  }
}

Game_Event* Game_Map::FindEvent(std::int32_t eventId) {
  for (Game_Event& event : events) {
    if (event.characterId == eventId) return &event;
  }
  return nullptr;
}

// Game.dat's tile byte when it is a size the program draws, else the size
// the start-up kept: a damaged byte never reaches the map's arithmetic.
std::int32_t MapChipSize() {
  const std::int32_t size = GameBasicSettings().TileSize();
  return BasicSettings::IsDrawableTileSize(size) ? size : g_Shell.tileSize;
}

void ReloadGameData() {
  Game_Map& map = CurrentMap();
  const std::int32_t keptX = map.scrollX;
  const std::int32_t keptY = map.scrollY;

  if (CommonEventList().empty()) ResizeCommonEvents(1);
  LoadCommonEvents();
  Game_SystemState& state = LiveSystemState();
  state.values[66] = -1;
  LoadDatabases(true);
  LinkDatabases();
  RefillCommonEventNames();
  PrecompileCommonEvents();
  map.tilesets.Load();
  // The sound tables follow the reloaded databases' row counts.
  SoundManager().ResizeTables();
  map.runners.clear();
  state.mainInterpreter.Start(true);

  map.Setup(map.mapId);
  map.PlayMapBgm();
  map.scrollX = keptX;
  map.scrollY = keptY;
}

Game_Map& CurrentMap() { return g_Map; }

std::int32_t HalfTileNear(std::int64_t half, std::int32_t tiles) {
  constexpr std::int64_t kNear = std::int64_t{1} << 30;
  if (half >= -kNear && half <= kNear) return static_cast<std::int32_t>(half);
  const std::int64_t span = 2 * std::int64_t{std::max(tiles, 1)};
  const std::int64_t moved = half > 0 ? span + (half - span) % span : -1 - (-1 - half) % span;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(moved, INT32_MIN, INT32_MAX));
}

std::int32_t HalfTileHeld(std::int64_t half) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(half, INT32_MIN, INT32_MAX - 1));
}

std::int64_t QuarterOfHalfTile(std::int32_t half, std::int32_t tile) { return std::int64_t{half} * tile * 2; }

void WrapOntoLoopingSpan(std::int32_t& half, std::int32_t& precise, std::int32_t* scroll, std::int32_t tiles,
                         std::int32_t tile) {
  const std::int64_t span = 2 * std::int64_t{std::max(tiles, 1)};
  // Whole spans to take off, rounded towards minus infinity.
  const std::int64_t spans = half >= 0 ? half / span : -((span - 1 - std::int64_t{half}) / span);
  const std::int64_t shift = spans * span * tile * 2;
  const auto held = [](std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
  };
  half = static_cast<std::int32_t>(half - spans * span);
  precise = held(precise - shift);
  if (scroll != nullptr) *scroll = held(*scroll - shift);
}

std::int64_t IntoSpan(std::int64_t value, std::int64_t span) {
  if (span <= 0) return value;
  const std::int64_t rest = value % span;
  return rest < 0 ? rest + span : rest;
}

std::int64_t ShortWayRound(std::int64_t distance, std::int64_t span) {
  if (span <= 0) return distance;
  std::int64_t d = IntoSpan(distance, span);
  if (d > span / 2 || (d == span / 2 && distance < 0)) d -= span;
  return d;
}

// The same rule as the pictures' motions.
std::int32_t MotionValue(std::int32_t target, std::int32_t start, std::int32_t remaining, std::int32_t total) {
  return InterpolatePicture(target, start, remaining, total);
}

std::int64_t ScrollPixel(std::int64_t quarter) { return quarter >= 0 ? quarter / 4 : -((3 - quarter) / 4); }
std::int32_t ScrollPixel(std::int32_t quarter) { return static_cast<std::int32_t>(ScrollPixel(std::int64_t{quarter})); }

void GameMap_ResetForTests() {
  g_Map = Game_Map();
  GameParty() = Game_Player();
}

}  // namespace GameRuntime
