// Every holder of library handles in the running game, in one list. The
// reload after a change of screen mode and the restore after a lost device
// run through it in its order, and a consistency walk asks each holder for
// the handles it holds, how it holds them and which handle it should hold.
// A holder added to the list is reloaded and walked alike.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace GameRuntime {

class Game_Scene;

// What a held handle names. Key inputs have a table of their own in the
// library; the rest are typed handles.
enum class HeldKind : std::uint8_t { kGraph, kSoftImage, kSound, kFont, kMask, kKeyInput };

// How the holder holds it: an owner deletes it in the end, and no other
// owner owns the same handle; a sharer names a handle that some owner owns
// (a picture shows the image cache's graphs, the effect queue plays the
// sound tables' sounds).
enum class HeldAs : std::uint8_t { kOwner, kSharer };

// No particular handle is expected: only the kind counts.
inline constexpr std::int32_t kAnyHandle = INT32_MIN;

struct HeldHandle {
  std::int32_t handle = -1;
  HeldKind kind = HeldKind::kGraph;
  HeldAs as = HeldAs::kOwner;
  // The values that mean "no handle".
  std::int32_t none = -1;
  std::int32_t otherNone = -1;
  // The handle the holder should hold by what it was made from (the base
  // graph of its image's cache entry, say), or kAnyHandle.
  std::int32_t expected = kAnyHandle;
  // A graph that carries a movie (a picture of a movie file).
  bool movie = false;
};

// The name of a held handle, spelt out only when a walk reports it: the
// holder, a detail (a file name), the field and up to two indexes.
struct HeldName {
  const char* holder = "";
  const char* field = "";
  const std::string* detail = nullptr;
  std::int64_t index = -1;
  std::int64_t subIndex = -1;
  std::string Text() const;
};

class HandleVisitor {
 public:
  virtual ~HandleVisitor() = default;
  virtual void Held(const HeldName& name, const HeldHandle& held) = 0;
};

struct HandleOwner {
  const char* name;
  // After a change of screen mode the library may have dropped every
  // graph: numbers that no longer name a live handle are let go before
  // anything is made anew (a new graph may take such a number, and a later
  // delete of it would hit the new graph). Null when there is nothing to do.
  void (*letGoOfLost)();
  // The holder's part of the reload: `flag` 1 after a change of screen
  // mode, 0 after a lost device. It brings its graphs back as they were
  // and changes nothing else it holds (GraphicsReload.h). Null when it has
  // none.
  void (*reload)(std::int32_t flag);
  // Hands every handle it holds to the visitor. The scene's holders are
  // walked only when a scene is given.
  void (*visit)(HandleVisitor& visitor, const Game_Scene* scene);
};

// The holders in the order of the reload.
const std::vector<HandleOwner>& RuntimeHandleOwners();

// Whether `handle` names a live handle of `kind`.
bool IsLiveHandle(std::int32_t handle, HeldKind kind);
// A graph number that names no live graph any more becomes `none`.
void LetGoIfLost(std::int32_t& graph, std::int32_t none);

}  // namespace GameRuntime
