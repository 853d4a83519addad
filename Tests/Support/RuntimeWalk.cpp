#include "Support/RuntimeWalk.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <type_traits>

#include "DxHandle.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/MapRenderer.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/FontCache.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/PictureSource.h"
#include "Runtime/Picture/ScreenMask.h"
#include "Runtime/Shell/Scene.h"
#include "Runtime/Shell/SoundManager.h"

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
  // The transition draws through the loaded mask: both name one graph.
  if (run.maskInUse > 0 && run.loadedMask > 0 && run.maskInUse != run.loadedMask)
    walk.Line("run state maskInUse and loadedMask name different graphs");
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
}

}  // namespace

std::vector<std::string> WalkRuntimeState(const Game_Scene* scene) {
  Walk walk;
  WalkStates(walk);
  WalkPictures(walk);
  WalkFontsAndMasks(walk);
  WalkSound(walk);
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
