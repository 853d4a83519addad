#include "Runtime/Shell/HandleOwners.h"

#include "DxHandle.h"
#include "DxInputString.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/GameMap.h"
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

namespace GameRuntime {

namespace {

constexpr auto kGraph = HeldKind::kGraph;

void Visit(HandleVisitor& visitor, const HeldName& name, std::int32_t handle, HeldKind kind = kGraph,
           HeldAs as = HeldAs::kOwner, std::int32_t none = -1, std::int32_t otherNone = -1,
           std::int32_t expected = kAnyHandle) {
  HeldHandle held;
  held.handle = handle;
  held.kind = kind;
  held.as = as;
  held.none = none;
  held.otherNone = otherNone;
  held.expected = expected;
  visitor.Held(name, held);
}

// One handle per element; the element's index follows the name's own
// index, if it has one.
void VisitList(HandleVisitor& visitor, const HeldName& name, const std::vector<std::int32_t>& handles, HeldKind kind,
               HeldAs as, std::int32_t none, std::int32_t otherNone,
               const std::vector<std::int32_t>* expected = nullptr) {
  const bool matched = expected != nullptr && expected->size() == handles.size();
  for (std::size_t i = 0; i < handles.size(); ++i) {
    HeldName item = name;
    (item.index == -1 ? item.index : item.subIndex) = static_cast<std::int64_t>(i);
    Visit(visitor, item, handles[i], kind, as, none, otherNone, matched ? (*expected)[i] : kAnyHandle);
  }
}

// ---- The system state: the filter work screen and the captures ----

void LetGoOfLostStateGraphs() {
  Game_SystemState& state = LiveSystemState();
  LetGoIfLost(state.filterScreen, -1);
  for (std::int32_t& capture : state.captureGraph) LetGoIfLost(capture, -1);
}

void ReloadStateGraphs(std::int32_t flag) {
  // A screen filter in force draws through its work screen from the next
  // frame on; after a lost device the screen keeps its number.
  Game_SystemState& state = LiveSystemState();
  if (flag == 1 && state.filterOn != 0) state.MakeFilterScreen();
}

void VisitStateGraphs(HandleVisitor& visitor, const Game_Scene*) {
  const Game_SystemState& state = LiveSystemState();
  Visit(visitor, {"system state", "filterScreen"}, state.filterScreen);
  for (std::int64_t k = 0; k < 2; ++k) {
    // The capture's cache entry shows the same graph: the system state owns it.
    Visit(visitor, {"system state", "captureGraph", nullptr, k}, state.captureGraph[k]);
    Visit(visitor, {"system state", "captureImage", nullptr, k}, state.captureImage[k].handle, HeldKind::kSoftImage);
  }
}

// ---- The message and choice windows of the scene ----

void LetGoOfLostWindowGraphs() {
  Game_Scene* scene = SceneInPlay();
  if (scene == nullptr) return;
  LetGoIfLost(scene->messageWindow.cursorGraph, -1);
  Game_ChoiceWindow& choice = scene->choiceWindow;
  for (std::int32_t& cell : choice.frameCells) LetGoIfLost(cell, -1);
  for (std::int32_t& cell : choice.cursorCells) LetGoIfLost(cell, -1);
  LetGoIfLost(choice.cursorImage, -1);
}

// Only the images come back: a window open stays open as it was.
void ReloadWindowGraphs(std::int32_t) {
  if (Game_Scene* scene = SceneInPlay()) {
    scene->choiceWindow.LoadImages();
    scene->messageWindow.LoadCursorImage();
  }
}

void VisitWindowGraphs(HandleVisitor& visitor, const Game_Scene* scene) {
  if (scene == nullptr) return;
  Visit(visitor, {"message window", "cursorGraph"}, scene->messageWindow.cursorGraph, kGraph, HeldAs::kOwner, -1, 0);
  const Game_ChoiceWindow& choice = scene->choiceWindow;
  VisitList(visitor, {"choice window", "frameCells"}, choice.frameCells, kGraph, HeldAs::kOwner, -1, 0);
  VisitList(visitor, {"choice window", "cursorCells"}, choice.cursorCells, kGraph, HeldAs::kOwner, -1, 0);
  // The cursor image is the first of the cursor's cells.
  Visit(visitor, {"choice window", "cursorImage"}, choice.cursorImage, kGraph, HeldAs::kSharer, -1, 0,
        choice.cursorCells.empty() ? -1 : choice.cursorCells[0]);
}

// ---- The graphic cache: map, character and message-text images ----

void LetGoOfLostGraphicCacheGraphs() {
  for (std::vector<std::int32_t>& entry : LiveGraphicCache().entries)
    for (std::int32_t& handle : entry) LetGoIfLost(handle, -1);
}

void ReloadGraphicCacheGraphs(std::int32_t flag) { ReLoadGraphic(flag); }

void VisitGraphicCacheGraphs(HandleVisitor& visitor, const Game_Scene*) {
  const GraphicCache& cache = LiveGraphicCache();
  for (std::size_t i = 0; i < cache.entries.size(); ++i)
    VisitList(visitor, {"graphic cache", "handle", nullptr, static_cast<std::int64_t>(i)}, cache.entries[i], kGraph,
              HeldAs::kOwner, -1, 0);
}

// ---- Fonts and icons ----

// The fonts are all made anew by the icons' reload (it flushes the font
// cache); the icons' graphs are deleted by number first.
void LetGoOfLostIconGraphs() {
  for (std::int32_t& icon : FontCache().iconHandles) LetGoIfLost(icon, 0);
}

void ReloadIconGraphs(std::int32_t) { LoadIconGraphics(); }

void VisitFontHandles(HandleVisitor& visitor, const Game_Scene*) {
  const Game_FontCache& fonts = FontCache();
  for (std::size_t s = 0; s < fonts.handles.size(); ++s)
    VisitList(visitor, {"font cache", "handles", nullptr, static_cast<std::int64_t>(s)}, fonts.handles[s],
              HeldKind::kFont, HeldAs::kOwner, -1, 0);
  VisitList(visitor, {"font cache", "iconHandles"}, fonts.iconHandles, kGraph, HeldAs::kOwner, -1, 0);
}

// ---- Pictures, their image cache and the screen masks ----

void ReloadPictureOwnerGraphs(std::int32_t flag) { ReloadPictureGraphics(flag); }

// The cache entry a picture's image came from: the one of its file that
// holds the graph it shows, else the first of its file.
const PictureImageEntry* EntryOf(const Game_Picture& picture, std::int32_t shown) {
  const PictureImageEntry* first = nullptr;
  for (const PictureImageEntry& entry : LivePictureImageCache().entries) {
    if (entry.name != picture.fileName) continue;
    if (entry.baseGraph == shown) return &entry;
    if (first == nullptr) first = &entry;
  }
  return first;
}

void VisitPictureGraphs(HandleVisitor& visitor, const Game_Scene*) {
  const PictureImageCache& cache = LivePictureImageCache();
  const Game_SystemState& state = LiveSystemState();
  for (std::size_t i = 0; i < cache.entries.size(); ++i) {
    const PictureImageEntry& entry = cache.entries[i];
    const auto index = static_cast<std::int64_t>(i);
    // A capture's entry shows the system state's graph: slot 0 the map
    // layer's, slot 1 the whole screen's.
    const bool mapCapture = entry.name == kMapCaptureName;
    if (mapCapture || entry.name == kScreenCaptureName) {
      Visit(visitor, {"picture image cache", "baseGraph", &entry.name, index}, entry.baseGraph, kGraph, HeldAs::kSharer,
            -1, -1, state.captureGraph[mapCapture ? 0 : 1]);
    } else {
      Visit(visitor, {"picture image cache", "baseGraph", &entry.name, index}, entry.baseGraph);
    }
    VisitList(visitor, {"picture image cache", "cells", &entry.name, index}, entry.cells, kGraph, HeldAs::kOwner, -1,
              -1);
  }
  for (const Game_Picture& picture : LivePictures().pictures) {
    const std::int64_t number = picture.number;
    const bool filtered = picture.filteredGraph != -1;
    // The image from the cache: shown, or waiting while a filter shows a
    // private copy.
    const std::int32_t cached = filtered ? picture.unfilteredGraph : picture.graph;
    const std::vector<std::int32_t>& cachedCells = filtered ? picture.unfilteredCellGraphs : picture.cellGraphs;
    const PictureImageEntry* entry = cached > 0 ? EntryOf(picture, cached) : nullptr;
    HeldHandle held;
    held.handle = cached;
    held.as = HeldAs::kSharer;
    held.none = 0;
    held.expected = entry != nullptr ? entry->baseGraph : kAnyHandle;
    held.movie = picture.isMovie == 1 && !filtered;
    visitor.Held({"picture", filtered ? "unfilteredGraph" : "graph", &picture.fileName, number}, held);
    VisitList(visitor, {"picture", filtered ? "unfilteredCellGraphs" : "cellGraphs", &picture.fileName, number},
              cachedCells, kGraph, HeldAs::kSharer, 0, -1, entry != nullptr ? &entry->cells : nullptr);
    // The cells shown before the last change of image, kept while they live.
    VisitList(visitor, {"picture", "previousCellGraphs", &picture.fileName, number}, picture.previousCellGraphs, kGraph,
              HeldAs::kSharer, 0, -1);
    if (filtered) {
      // The private copy that a filter made, with its cells.
      Visit(visitor, {"picture", "graph", &picture.fileName, number}, picture.graph, kGraph, HeldAs::kOwner, 0, -1,
            picture.filteredGraph);
      VisitList(visitor, {"picture", "cellGraphs", &picture.fileName, number}, picture.cellGraphs, kGraph,
                HeldAs::kOwner, 0, -1);
    }
  }
  for (const auto& [name, mask] : ScreenMask().cache)
    Visit(visitor, {"screen mask cache", "mask", &name}, mask, HeldKind::kMask);
}

// ---- The run state: screen buffers and transition masks ----

void LetGoOfLostRunGraphs() { RunState().LetGoOfLostGraphs(); }

void ReloadRunGraphs(std::int32_t) {
  Game_RunState& run = RunState();
  run.RestoreGraphs();
  // The map's tileset images come back at the next frame.
  run.mapGraphicsReload = 1;
}

void VisitRunGraphs(HandleVisitor& visitor, const Game_Scene*) {
  const Game_RunState& run = RunState();
  Visit(visitor, {"run state", "loadedMask"}, run.loadedMask, kGraph, HeldAs::kOwner, 0, -1);
  Visit(visitor, {"run state", "screenBufferA"}, run.screenBufferA, kGraph, HeldAs::kOwner, 0, -1);
  Visit(visitor, {"run state", "screenBufferB"}, run.screenBufferB, kGraph, HeldAs::kOwner, 0, -1);
  Visit(visitor, {"run state", "keptScreenA"}, run.keptScreenA.handle, HeldKind::kSoftImage);
  Visit(visitor, {"run state", "keptScreenB"}, run.keptScreenB.handle, HeldKind::kSoftImage);
  // A transition starts drawing through the loaded mask, and the two then
  // name one graph. A mask chosen while it runs takes the loaded slot and
  // leaves the running transition's mask to maskInUse alone.
  Visit(visitor, {"run state", "maskInUse"}, run.maskInUse, kGraph,
        run.maskInUse == run.loadedMask ? HeldAs::kSharer : HeldAs::kOwner, 0, -1);
}

// ---- Sound ----

void VisitSoundHandles(HandleVisitor& visitor, const Game_Scene*) {
  const Game_SoundManager& sound = SoundManager();
  constexpr auto kSound = HeldKind::kSound;
  // The entry tables and the name caches own the sounds; a named slot's
  // entry and its name hold one sound (the pair by design), so sounds are
  // not held to a single owner.
  for (std::int64_t kind = 0; kind < 3; ++kind)
    for (const auto& [id, handle] : sound.handleById[kind])
      Visit(visitor, {"sound manager", "handleById", nullptr, kind, id}, handle, kSound, HeldAs::kOwner, 0, -1);
  const std::pair<const char*, const std::map<std::string, std::int32_t>*> caches[] = {
      {"bgmNameCache", &Game_SoundManager::bgmNameCache},
      {"bgsNameCache", &Game_SoundManager::bgsNameCache},
      {"seNameCache", &Game_SoundManager::seNameCache}};
  for (const auto& [field, cache] : caches)
    for (const auto& [name, handle] : *cache)
      Visit(visitor, {"sound manager", field, &name}, handle, kSound, HeldAs::kOwner, 0, 0);
  // The music playing comes from a table; the music fading out may be held
  // by its fade alone (the ring of named slots gave its slot away), which
  // deletes it when the fade ends.
  Visit(visitor, {"sound manager", "currentBgm"}, sound.currentBgm, kSound, HeldAs::kSharer, 0, -1);
  Visit(visitor, {"sound manager", "currentBgs"}, sound.currentBgs, kSound, HeldAs::kSharer, 0, -1);
  Visit(visitor, {"sound manager", "fadingBgm"}, sound.fadingBgm, kSound, HeldAs::kOwner, 0, -1);
  Visit(visitor, {"sound manager", "fadingBgs"}, sound.fadingBgs, kSound, HeldAs::kOwner, 0, -1);
  // The effects waiting for their delay or playing play the tables' sounds,
  // but a tagged one (the sound command's tag, a system sound, a move
  // route's) plays a private copy that the queue deletes when it ends; -1
  // is a stop request.
  for (std::size_t i = 0; i < sound.seQueueHandle.size(); ++i) {
    const bool tagged = i < sound.seQueueTag.size() && sound.seQueueTag[i] != 0;
    Visit(visitor, {"sound manager", "seQueueHandle", nullptr, static_cast<std::int64_t>(i)}, sound.seQueueHandle[i],
          kSound, tagged ? HeldAs::kOwner : HeldAs::kSharer, -1, 0);
  }
  // Named effects whose slot took another file, kept until they stop.
  VisitList(visitor, {"sound manager", "replacedNamedSe"}, sound.replacedNamedSe, kSound, HeldAs::kOwner, 0, -1);
}

// ---- Text input and the test-play lists ----

// An interpreter's text input box and those of its calls, innermost last.
void VisitInterpreterInputs(HandleVisitor& visitor, const char* holder, std::int64_t index,
                            const Game_Interpreter& interpreter, std::int64_t depth) {
  Visit(visitor, {holder, "textInputHandle", nullptr, index, depth}, interpreter.textInputHandle, HeldKind::kKeyInput,
        HeldAs::kOwner, 0, -1);
  for (const Game_Interpreter& child : interpreter.children)
    VisitInterpreterInputs(visitor, holder, index, child, depth + 1);
}

void VisitInputHandles(HandleVisitor& visitor, const Game_Scene*) {
  // Every interpreter may wait on a box: the main one, a parallel page's
  // and a parallel common event's.
  VisitInterpreterInputs(visitor, "main interpreter", -1, LiveSystemState().mainInterpreter, 0);
  const Game_Map& map = CurrentMap();
  for (std::size_t i = 0; i < map.events.size(); ++i)
    for (const Game_Interpreter& interpreter : map.events[i].interpreters)
      VisitInterpreterInputs(visitor, "map event interpreter", static_cast<std::int64_t>(i), interpreter, 0);
  for (const ParallelCommonRunner& runner : map.runners)
    for (const Game_Interpreter& interpreter : runner.interpreters)
      VisitInterpreterInputs(visitor, "common event interpreter", runner.commonIndex, interpreter, 0);
  Visit(visitor, {"open debug list", "background"}, OpenDebugListBackground());
}

}  // namespace

std::string HeldName::Text() const {
  std::string text = holder;
  if (detail != nullptr) text += " \"" + *detail + "\"";
  if (*field != '\0') text += std::string(" ") + field;
  if (index != -1) text += "[" + std::to_string(index) + "]";
  if (subIndex != -1) text += "[" + std::to_string(subIndex) + "]";
  return text;
}

const std::vector<HandleOwner>& RuntimeHandleOwners() {
  // The reload's order: the windows' images, the graphic cache, the icons,
  // the pictures (with the captures and the screen masks), then the screen
  // buffers and the transition mask; the filter's work screen last.
  static const std::vector<HandleOwner> owners = {
      {"windows", LetGoOfLostWindowGraphs, ReloadWindowGraphs, VisitWindowGraphs},
      {"graphic cache", LetGoOfLostGraphicCacheGraphs, ReloadGraphicCacheGraphs, VisitGraphicCacheGraphs},
      {"fonts and icons", LetGoOfLostIconGraphs, ReloadIconGraphs, VisitFontHandles},
      {"pictures", LetGoOfLostPictureGraphs, ReloadPictureOwnerGraphs, VisitPictureGraphs},
      {"run state", LetGoOfLostRunGraphs, ReloadRunGraphs, VisitRunGraphs},
      {"system state", LetGoOfLostStateGraphs, ReloadStateGraphs, VisitStateGraphs},
      {"sound manager", nullptr, nullptr, VisitSoundHandles},
      {"text input and debug lists", nullptr, nullptr, VisitInputHandles},
  };
  return owners;
}

bool IsLiveHandle(std::int32_t handle, HeldKind kind) {
  if (kind == HeldKind::kKeyInput) return handle != 0 && handle != -1 && GameLib::GetKeyInputStatus(handle) != -1;
  GameLib::HandleType type = GameLib::HandleType_Graph;
  switch (kind) {
    case HeldKind::kGraph: type = GameLib::HandleType_Graph; break;
    case HeldKind::kSoftImage: type = GameLib::HandleType_SoftImage; break;
    case HeldKind::kSound: type = GameLib::HandleType_Sound; break;
    case HeldKind::kFont: type = GameLib::HandleType_Font; break;
    case HeldKind::kMask: type = GameLib::HandleType_Mask; break;
    case HeldKind::kKeyInput: break;
  }
  return handle > 0 && GameLib::HandleTypeOf(handle) == type && GameLib::Handle_GetData(handle) != nullptr;
}

void LetGoIfLost(std::int32_t& graph, std::int32_t none) {
  if (graph > 0 && !IsLiveHandle(graph, HeldKind::kGraph)) graph = none;
}

}  // namespace GameRuntime
