#include "Support/RuntimeWalk.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "DxGraphics.h"
#include "DxHandle.h"
#include "DxMask.h"
#include "DxSound.h"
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
#include "Runtime/Shell/HandleOwners.h"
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

// Checks every handle the runtime's holders hand over: it is one of its
// holder's none values or a live handle of its kind; it is the handle its
// holder should hold when the holder can tell; a graph has one owner; a
// shared handle is owned by some holder.
class Walk final : public HandleVisitor {
 public:
  void Held(const HeldName& name, const HeldHandle& held) override {
    if (held.handle == held.none || held.handle == held.otherNone) {
      if (held.expected != kAnyHandle && held.expected != held.none && held.expected != held.otherNone)
        Broken(name, held.handle, ("holds nothing where it should hold " + Hex(held.expected)).c_str());
      return;
    }
    if (!IsLiveHandle(held.handle, held.kind)) {
      const bool kind =
          held.kind == HeldKind::kKeyInput || GameLib::HandleTypeOf(held.handle) == LibraryType(held.kind);
      Broken(name, held.handle, kind ? "is dead" : "is not a handle of its kind");
      return;
    }
    if (held.expected != kAnyHandle && held.handle != held.expected)
      Broken(name, held.handle, ("is not the one it should hold, " + Hex(held.expected)).c_str());
    if (held.movie && GameLib::GetGraphMovieState(held.handle) == -1)
      Broken(name, held.handle, "shows a movie that is gone");
    if (held.as == HeldAs::kSharer) {
      shared_.emplace_back(name, held.handle);
      return;
    }
    owned_.insert(held.handle);
    // A graph with two owners: one of them holds a number that a new graph
    // took, and its delete would take the other's graph.
    if (held.kind != HeldKind::kGraph) return;
    const auto [at, fresh] = graphOwners_.emplace(held.handle, name);
    if (!fresh) Broken(name, held.handle, ("is owned by " + at->second.Text() + " as well").c_str());
  }
  // After every holder: the shared handles have an owner.
  void Finish() {
    for (const auto& [name, handle] : shared_)
      if (owned_.count(handle) == 0) Broken(name, handle, "is owned by no holder");
  }
  void Index(const std::string& owner, std::int64_t index, std::int64_t first, std::int64_t end) {
    if (index < first || index >= end)
      broken_.push_back(owner + ": " + std::to_string(index) + " is outside " + std::to_string(first) + " to " +
                        std::to_string(end - 1));
  }
  void Line(std::string line) { broken_.push_back(std::move(line)); }
  std::vector<std::string> Result() { return std::move(broken_); }

 private:
  static GameLib::HandleType LibraryType(HeldKind kind) {
    switch (kind) {
      case HeldKind::kSoftImage: return GameLib::HandleType_SoftImage;
      case HeldKind::kSound: return GameLib::HandleType_Sound;
      case HeldKind::kFont: return GameLib::HandleType_Font;
      case HeldKind::kMask: return GameLib::HandleType_Mask;
      default: return GameLib::HandleType_Graph;
    }
  }
  void Broken(const HeldName& name, std::int32_t handle, const char* what) {
    broken_.push_back(name.Text() + ": handle " + Hex(handle) + " " + what);
  }

  std::vector<std::string> broken_;
  std::map<std::int32_t, HeldName> graphOwners_;
  std::set<std::int32_t> owned_;
  std::vector<std::pair<HeldName, std::int32_t>> shared_;
};

std::string At(const char* owner, std::size_t index) { return std::string(owner) + "[" + std::to_string(index) + "]"; }

// The Effect command's mask screen is the library's; the runtime notes that
// it made one.
void WalkScreenMask(Walk& walk) {
  const Game_ScreenMask& mask = ScreenMask();
  if (mask.maskMode == 1 && GameLib::MaskScreenState.screenExists == 0)
    walk.Line("screen mask maskMode is 1 but the library has no mask screen");
}

// The live pictures, one record per number in increasing order: every
// search of the list (a show, an effect, a draw band) relies on it.
void WalkPictureList(Walk& walk) {
  const std::vector<Game_Picture>& pictures = LivePictures().pictures;
  for (std::size_t i = 1; i < pictures.size(); ++i)
    if (pictures[i - 1].number >= pictures[i].number) {
      walk.Line("picture list: number " + std::to_string(pictures[i].number) + " at " + std::to_string(i) +
                " follows " + std::to_string(pictures[i - 1].number));
      return;
    }
}

// The graphic cache's lists run side by side, and its names index them.
void WalkGraphicCache(Walk& walk) {
  const GraphicCache& cache = LiveGraphicCache();
  if (cache.columnCounts.size() != cache.entries.size() || cache.rowCounts.size() != cache.entries.size())
    walk.Line("graphic cache: " + std::to_string(cache.entries.size()) + " entries with " +
              std::to_string(cache.columnCounts.size()) + " column and " + std::to_string(cache.rowCounts.size()) +
              " row counts");
  for (const auto& [name, entry] : cache.nameToEntry)
    walk.Index("graphic cache name \"" + name + "\"", entry, 0, static_cast<std::int64_t>(cache.entries.size()));
}

// The scene's map renderer, panorama and fog name graphic cache entries (the
// renderer looks their handles up at each draw).
void WalkScene(Walk& walk, const Game_Scene& scene) {
  const auto entries = static_cast<std::int64_t>(LiveGraphicCache().entries.size());
  const Game_MapRenderer& renderer = scene.mapRenderer;
  for (std::size_t i = 0; i < renderer.listImages.size(); ++i)
    if (renderer.listImages[i] != -1) walk.Index(At("map renderer listImages", i), renderer.listImages[i], 0, entries);
  if (renderer.baseImage != -1) walk.Index("map renderer baseImage", renderer.baseImage, 0, entries);
  for (std::size_t i = 0; i < renderer.autotileImages.size(); ++i)
    if (renderer.autotileImages[i] != -1)
      walk.Index(At("map renderer autotileImages", i), renderer.autotileImages[i], 0, entries);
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
}

// What the sound manager says is playing: the music and the ambience of
// the state's entry are a live sound of that entry's table (or name cache),
// and that sound plays. A MIDI song has no sound of its own.
void WalkSoundPlaying(Walk& walk) {
  const Game_SoundManager& sound = SoundManager();
  const Game_SystemState& state = LiveSystemState();
  struct Music {
    const char* name;
    std::int32_t kind, current, entry;
    const std::string& file;
    bool midi;
  };
  const Music musics[] = {{"currentBgm", kSoundBgm, sound.currentBgm, state.bgmEntry, state.bgmFileName,
                           sound.bgmIsMidi != 0},
                          {"currentBgs", kSoundBgs, sound.currentBgs, state.bgsEntry, state.bgsFileName, false}};
  for (const Music& music : musics) {
    if (music.midi) continue;
    if (music.current == 0) {
      // The entry's sound is loaded, yet nothing plays it.
      const auto row = sound.handleById[music.kind].find(music.entry);
      if (music.entry >= 0 && row != sound.handleById[music.kind].end() &&
          IsLiveHandle(row->second, HeldKind::kSound))
        walk.Line(std::string("sound manager ") + music.name + ": none while the state names entry " +
                  std::to_string(music.entry) + " (\"" + music.file + "\")");
      continue;
    }
    if (!IsLiveHandle(music.current, HeldKind::kSound)) continue;
    const std::string what = std::string("sound manager ") + music.name + ": handle " + Hex(music.current);
    if (music.entry < 0) {
      walk.Line(what + " plays while the state names no entry");
      continue;
    }
    const auto& table = sound.handleById[music.kind];
    const auto row = table.find(music.entry);
    if (row != table.end() && row->second != 0 && row->second != music.current)
      walk.Line(what + " is not entry " + std::to_string(music.entry) + "'s sound " + Hex(row->second) + " (\"" +
                music.file + "\")");
    // Music played by file name sits in a named slot, whose sound is the
    // one the name cache holds for the file (a row above the named slots
    // has a sound of its own, even of the same file).
    const bool named = music.entry >= SoundSlots().firstNamedSlot[music.kind];
    for (const auto& [path, handle] : Game_SoundManager::NameCache(music.kind))
      if (named && !music.file.empty() && path.size() >= music.file.size() &&
          path.compare(path.size() - music.file.size(), music.file.size(), music.file) == 0 &&
          handle != music.current)
        walk.Line(what + " is not the sound of \"" + music.file + "\", " + Hex(handle));
    if (GameLib::CheckSoundHandlePlaying(music.current) != 1) walk.Line(what + " does not play");
  }
}

}  // namespace

std::vector<std::string> WalkRuntimeState(const Game_Scene* scene) {
  Walk walk;
  for (const HandleOwner& owner : RuntimeHandleOwners()) owner.visit(walk, scene);
  walk.Finish();
  WalkScreenMask(walk);
  WalkPictureList(walk);
  WalkGraphicCache(walk);
  WalkSoundPlaying(walk);
  // A load or a restart deletes every graph and leaves the rest of its work
  // to the start of the next frame, which makes the sprites and the map
  // renderer anew: until then they name entries of the graphic cache before
  // it, and their indexes are not walked.
  if (RunState().reloadPending == 0 && scene != nullptr) WalkScene(walk, *scene);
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
