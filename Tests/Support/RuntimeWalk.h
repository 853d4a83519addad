// A consistency walk of the running game's state, for tests and fuzz
// targets to run between frames. It asks every holder of the runtime's
// handle list (the list the graphics reload runs through) for its handles:
// each is its holder's none value or a live handle of its kind, and the one
// its holder should hold where the holder can tell; a graph has one owner,
// and a shared handle is owned by some holder. Stored indexes and counts
// lie inside what they index.
#pragma once

#include <string>
#include <vector>

namespace GameRuntime {
class Game_Scene;
}

namespace testsupport {

// One line per broken invariant, naming the owner and the handle; empty
// when everything holds. With a scene its map renderer, panorama, fog and
// windows are walked too.
std::vector<std::string> WalkRuntimeState(const GameRuntime::Game_Scene* scene = nullptr);

// Walks the state and, when an invariant is broken, prints every broken one
// after "invariant broken: " and aborts: for runs that have no test
// framework around them, and for failures that must stop at the frame that
// broke them.
void CheckRuntimeState(const GameRuntime::Game_Scene* scene, const char* when);

}  // namespace testsupport
