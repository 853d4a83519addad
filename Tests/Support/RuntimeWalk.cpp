#include "Support/RuntimeWalk.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <type_traits>

#include "DxHandle.h"
#include "DxMask.h"
#include "Runtime/Map/Character.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/MapRenderer.h"
#include "Runtime/Map/Party.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/FontCache.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/PictureSource.h"
#include "Runtime/Picture/ScreenMask.h"
#include "Runtime/Shell/Scene.h"
#include "Runtime/Shell/SoundManager.h"
#include "Runtime/Shell/TestPlayScreens.h"

namespace testsupport {

namespace {

using namespace GameRuntime;

std::string Hex(std::int32_t handle) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(handle));
  return hex;
}

class Walk {
 public:
  // `handle` is one of the none values or a live handle of `type`; the
  // owner's name is only made for a broken one (the walk runs every frame
  // over thousands of cached handles).
  template <class Owner>
  void Handle(const Owner& owner, std::int32_t handle, GameLib::HandleType type, std::int32_t none,
              std::int32_t otherNone = -1) {
    if (handle == none || handle == otherNone) return;
    const bool kind = GameLib::HandleTypeOf(handle) == type;
    if (kind && GameLib::Handle_GetData(handle) != nullptr) return;
    Broken(Name(owner), handle, kind ? "is dead" : "is not a handle of its kind");
  }
  void Index(const std::string& owner, std::int64_t index, std::int64_t first, std::int64_t end) {
    if (index < first || index >= end)
      broken_.push_back(owner + ": " + std::to_string(index) + " is outside " + std::to_string(first) + " to " +
                        std::to_string(end - 1));
  }
  template <class Owner>
  static std::string Name(const Owner& owner) {
    if constexpr (std::is_invocable_v<Owner>) {
      return owner();
    } else {
      return std::string(owner);
    }
  }
  void Broken(const std::string& owner, std::int32_t handle, const char* what) {
    broken_.push_back(owner + ": handle " + Hex(handle) + " " + what);
  }
  void Line(std::string line) { broken_.push_back(std::move(line)); }
  std::vector<std::string> Result() { return std::move(broken_); }

 private:
  std::vector<std::string> broken_;
};

constexpr auto kGraph = GameLib::HandleType_Graph;

std::string At(const char* owner, std::size_t index) { return std::string(owner) + "[" + std::to_string(index) + "]"; }

void WalkStates(Walk& walk) {
  const Game_SystemState& state = LiveSystemState();
  walk.Handle("system state filterScreen", state.filterScreen, kGraph, -1);
  for (std::size_t k = 0; k < 2; ++k)
    walk.Handle(At("system state captureGraph", k), state.captureGraph[k], kGraph, -1);
  const Game_RunState& run = RunState();
  walk.Handle("run state loadedMask", run.loadedMask, kGraph, 0, -1);
  walk.Handle("run state screenBufferA", run.screenBufferA, kGraph, 0, -1);
  walk.Handle("run state screenBufferB", run.screenBufferB, kGraph, 0, -1);
  walk.Handle("run state maskInUse", run.maskInUse, kGraph, 0, -1);
  // A transition starts drawing through the loaded mask, and the two then
  // name one graph (the pair by design). A mask chosen while it runs
  // replaces the loaded one and leaves the running transition's mask to
  // maskInUse alone, which deletes it when the transition ends: two
  // different graphs are no fault.
}

// The Effect command's mask screen is the library's; the runtime notes that
// it made one.
void WalkScreenMask(Walk& walk) {
  const Game_ScreenMask& mask = ScreenMask();
  if (mask.maskMode == 1 && GameLib::MaskScreenState.screenExists == 0)
    walk.Line("screen mask maskMode is 1 but the library has no mask screen");
}

// The picture image cache owns the pictures' graphs; the two captures are
// owned by the system state and shared with the cache entry of their name.
void WalkPictures(Walk& walk) {
  const PictureImageCache& cache = LivePictureImageCache();
  const Game_SystemState& state = LiveSystemState();
  std::set<std::int32_t> cached;
  for (std::size_t i = 0; i < cache.entries.size(); ++i) {
    const PictureImageEntry& entry = cache.entries[i];
    const std::string owner = At("picture image cache", i) + " \"" + entry.name + "\"";
    walk.Handle(owner + " baseGraph", entry.baseGraph, kGraph, -1);
    cached.insert(entry.baseGraph);
    for (std::size_t c = 0; c < entry.cells.size(); ++c) {
      walk.Handle([&] { return At((owner + " cells").c_str(), c); }, entry.cells[c], kGraph, -1);
      cached.insert(entry.cells[c]);
    }
    // Slot 0 holds the map layer's capture, slot 1 the whole screen's.
    for (std::int32_t k = 0; k < 2; ++k) {
      const char* name = k == 0 ? kMapCaptureName : kScreenCaptureName;
      if (entry.name == name && entry.baseGraph != state.captureGraph[k])
        walk.Line(owner + " and system state captureGraph[" + std::to_string(k) + "] hold different graphs (" +
                  Hex(entry.baseGraph) + " and " + Hex(state.captureGraph[k]) + ")");
    }
  }
  // The captures are the system state's, shown through the cache.
  cached.insert(state.captureGraph[0]);
  cached.insert(state.captureGraph[1]);
  const auto shared = [&](const std::string& owner, std::int32_t handle) {
    if (handle > 0 && cached.count(handle) == 0)
      walk.Broken(owner, handle, "is not held by the picture image cache");
  };
  for (const Game_Picture& picture : LivePictures().pictures) {
    const std::string owner = "picture " + std::to_string(picture.number);
    walk.Handle(owner + " graph", picture.graph, kGraph, 0, -1);
    for (std::size_t c = 0; c < picture.cellGraphs.size(); ++c)
      walk.Handle([&] { return At((owner + " cellGraphs").c_str(), c); }, picture.cellGraphs[c], kGraph, 0, -1);
    if (picture.filteredGraph == -1) {
      shared(owner + " graph", picture.graph);
      for (std::size_t c = 0; c < picture.cellGraphs.size(); ++c)
        shared(At((owner + " cellGraphs").c_str(), c), picture.cellGraphs[c]);
      continue;
    }
    // A filtered picture shows a private copy that it owns (graph and
    // cells); the cache's image waits in the unfiltered fields.
    if (picture.graph != picture.filteredGraph)
      walk.Line(owner + " shows " + Hex(picture.graph) + " but its filtered copy is " + Hex(picture.filteredGraph));
    walk.Handle(owner + " unfilteredGraph", picture.unfilteredGraph, kGraph, 0, -1);
    shared(owner + " unfilteredGraph", picture.unfilteredGraph);
    for (std::size_t c = 0; c < picture.unfilteredCellGraphs.size(); ++c) {
      const std::string cell = At((owner + " unfilteredCellGraphs").c_str(), c);
      walk.Handle(cell, picture.unfilteredCellGraphs[c], kGraph, 0, -1);
      shared(cell, picture.unfilteredCellGraphs[c]);
    }
  }
}

// The graphic cache owns the map's, the characters' and the windows' images;
// the map renderer copies tile handles out of it.
void WalkGraphicCache(Walk& walk) {
  const GraphicCache& cache = LiveGraphicCache();
  if (cache.columnCounts.size() != cache.entries.size() || cache.rowCounts.size() != cache.entries.size())
    walk.Line("graphic cache: " + std::to_string(cache.entries.size()) + " entries with " +
              std::to_string(cache.columnCounts.size()) + " column and " + std::to_string(cache.rowCounts.size()) +
              " row counts");
  for (const auto& [name, entry] : cache.nameToEntry)
    walk.Index("graphic cache name \"" + name + "\"", entry, 0, static_cast<std::int64_t>(cache.entries.size()));
  for (std::size_t i = 0; i < cache.entries.size(); ++i)
    for (std::size_t h = 0; h < cache.entries[i].size(); ++h)
      walk.Handle([&] { return At((At("graphic cache", i) + " handle").c_str(), h); }, cache.entries[i][h], kGraph, -1,
                  0);
}

// The scene's map renderer, panorama and fog name graphic cache entries (the
// renderer looks their handles up at each draw); the windows own their graphs.
void WalkScene(Walk& walk, const Game_Scene& scene) {
  const auto entries = static_cast<std::int64_t>(LiveGraphicCache().entries.size());
  const Game_MapRenderer& renderer = scene.mapRenderer;
  for (std::size_t i = 0; i < renderer.listImages.size(); ++i)
    if (renderer.listImages[i] != -1) walk.Index(At("map renderer listImages", i), renderer.listImages[i], 0, entries);
  if (renderer.baseImage != -1) walk.Index("map renderer baseImage", renderer.baseImage, 0, entries);
  if (scene.panorama.image != -1) walk.Index("panorama image", scene.panorama.image, 0, entries);
  if (scene.fog.image != -1) walk.Index("fog image", scene.fog.image, 0, entries);
  // The sprites name graphic cache entries too: the chip, the extra image
  // and the overlays. Each points at the character it was made for (the
  // party, follower j, map event i), which points back at it: the pointer is
  // compared, never followed, as a stale one would point into freed memory.
  const auto sprite = [&](const std::string& owner, const Game_CharacterSprite& s, const Game_Character* character) {
    if (s.chipEntry != -1) walk.Index(owner + " chipEntry", s.chipEntry, 0, entries);
    if (s.extraEntry != -1) walk.Index(owner + " extraEntry", s.extraEntry, 0, entries);
    for (std::size_t i = 0; i < s.overlayEntries.size(); ++i)
      if (s.overlayEntries[i] != -1)
        walk.Index(At((owner + " overlayEntries").c_str(), i), s.overlayEntries[i], 0, entries);
    if (s.character != character)
      walk.Line(owner + " is not bound to its character");
    else if (character != nullptr && character->sprite != &s)
      walk.Line(owner + ": its character is bound to another sprite");
  };
  Game_Player& party = GameParty();
  sprite("player sprite", scene.playerSprite, &party);
  for (std::size_t j = 0; j < scene.followerSprites.size(); ++j)
    sprite(At("follower sprite", j), scene.followerSprites[j], party.Member(static_cast<std::int32_t>(j) + 1));
  const std::vector<Game_Event>& events = CurrentMap().events;
  if (scene.eventSprites.size() != events.size())
    walk.Line("event sprites: " + std::to_string(scene.eventSprites.size()) + " for " + std::to_string(events.size()) +
              " map events");
  for (std::size_t i = 0; i < scene.eventSprites.size() && i < events.size(); ++i)
    sprite(At("event sprite", i), scene.eventSprites[i], &events[i]);
  walk.Handle("message window cursorGraph", scene.messageWindow.cursorGraph, kGraph, -1, 0);
  for (std::size_t c = 0; c < scene.choiceWindow.frameCells.size(); ++c)
    walk.Handle(At("choice window frameCells", c), scene.choiceWindow.frameCells[c], kGraph, -1, 0);
  for (std::size_t c = 0; c < scene.choiceWindow.cursorCells.size(); ++c)
    walk.Handle(At("choice window cursorCells", c), scene.choiceWindow.cursorCells[c], kGraph, -1, 0);
}

void WalkFontsAndMasks(Walk& walk) {
  const Game_FontCache& fonts = FontCache();
  for (std::size_t s = 0; s < fonts.handles.size(); ++s)
    for (std::size_t i = 0; i < fonts.handles[s].size(); ++i)
      walk.Handle([&] { return At(At("font cache handles", s).c_str(), i); }, fonts.handles[s][i],
                  GameLib::HandleType_Font, -1, 0);
  for (std::size_t i = 0; i < fonts.iconHandles.size(); ++i)
    walk.Handle([&] { return At("font cache iconHandles", i); }, fonts.iconHandles[i], kGraph, -1, 0);
  for (const auto& [name, mask] : ScreenMask().cache)
    walk.Handle("screen mask cache \"" + name + "\"", mask, GameLib::HandleType_Mask, -1);
}

// The manager's entry tables own the sound handles; the current and the
// fading music name handles of those tables or of the named slots.
void WalkSound(Walk& walk) {
  const Game_SoundManager& sound = SoundManager();
  for (std::size_t kind = 0; kind < 3; ++kind)
    for (const auto& slot : sound.handleById[kind])
      walk.Handle([&] { return At("sound manager handleById", kind) + " entry " + std::to_string(slot.first); },
                  slot.second, GameLib::HandleType_Sound, 0, -1);
  const std::pair<const char*, std::int32_t> music[] = {{"currentBgm", sound.currentBgm},
                                                        {"fadingBgm", sound.fadingBgm},
                                                        {"currentBgs", sound.currentBgs},
                                                        {"fadingBgs", sound.fadingBgs}};
  for (const auto& [name, handle] : music)
    walk.Handle(std::string("sound manager ") + name, handle, GameLib::HandleType_Sound, 0, -1);
  // The sounds named by file: a name whose load failed keeps 0. A named
  // slot's entry holds the handle of its name (the pair by design).
  const std::pair<const char*, const std::map<std::string, std::int32_t>*> caches[] = {
      {"bgmBgsNameCache", &Game_SoundManager::bgmBgsNameCache}, {"seNameCache", &Game_SoundManager::seNameCache}};
  for (const auto& named : caches)
    for (const auto& slot : *named.second)
      walk.Handle([&] { return std::string("sound manager ") + named.first + " \"" + slot.first + "\""; }, slot.second,
                  GameLib::HandleType_Sound, 0);
  // The music playing is held by an entry table or the name cache of its
  // kind, which delete it in the end. The music fading out may be held by
  // its fade alone (the ring of named slots gave its slot away), which
  // deletes it when the fade ends.
  const auto held = [&](const char* name, std::int32_t kind, std::int32_t handle) {
    // A handle that is not a live sound was named above.
    if (GameLib::HandleTypeOf(handle) != GameLib::HandleType_Sound || GameLib::Handle_GetData(handle) == nullptr) return;
    for (const auto& slot : sound.handleById[kind])
      if (slot.second == handle) return;
    for (const auto& slot : Game_SoundManager::bgmBgsNameCache)
      if (slot.second == handle) return;
    walk.Broken(std::string("sound manager ") + name, handle, "is held by no table of its kind");
  };
  held("currentBgm", kSoundBgm, sound.currentBgm);
  held("currentBgs", kSoundBgs, sound.currentBgs);
}

// A test-play list holds its background graph while it is open, inside
// its own wait, and no longer.
void WalkDebugScreens(Walk& walk) {
  walk.Handle("open debug list background", OpenDebugListBackground(), kGraph, -1);
}

}  // namespace

std::vector<std::string> WalkRuntimeState(const Game_Scene* scene) {
  Walk walk;
  WalkStates(walk);
  WalkPictures(walk);
  WalkFontsAndMasks(walk);
  WalkScreenMask(walk);
  WalkSound(walk);
  WalkDebugScreens(walk);
  // A load or a restart deletes every graph and leaves the rest of its work
  // to the start of the next frame, which empties the graphic cache, makes
  // the sprites and the map renderer anew and loads the windows' images
  // again: until then those owners still name the graphs of the game
  // before, and are not walked.
  if (RunState().reloadPending == 0) {
    WalkGraphicCache(walk);
    if (scene != nullptr) WalkScene(walk, *scene);
  }
  return walk.Result();
}

void CheckRuntimeState(const Game_Scene* scene, const char* when) {
  const std::vector<std::string> broken = WalkRuntimeState(scene);
  if (broken.empty()) return;
  for (const std::string& line : broken) std::fprintf(stderr, "invariant broken: %s (%s)\n", line.c_str(), when);
  std::fflush(stderr);
  std::abort();
}

}  // namespace testsupport
