// Helpers that the sound manager's files share.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Runtime/Shell/SoundManager.h"

namespace GameRuntime {

struct DatabaseRow;

namespace soundmanager {

// The SEandBGM setting of Game.ini lets music (2, 3) or effects (1, 3) play.
bool MusicEnabled();
bool EffectsEnabled();

// The row of a sound entry in the system database, or null.
const DatabaseRow* EntryRow(std::int32_t kind, std::int32_t entry);
// Field f (1-3) of an entry, 0 when the row or the field is missing.
std::int32_t EntryInt(std::int32_t kind, std::int32_t entry, std::int32_t field);
// Field 0 of an entry, empty when missing.
std::string EntryName(std::int32_t kind, std::int32_t entry);
// An entry below the kind's first named slot.
bool IsOrdinaryEntry(std::int32_t kind, std::int32_t entry);
bool HasMidiExtension(const std::string& path);
// Erases the first node that maps to the handle, or every such node.
void EraseHandleFromCache(std::map<std::string, std::int32_t>& cache, std::int32_t handle, bool all);
// True when a path relative to the game folder stays inside it; otherwise
// the name is reported.
bool CheckSoundPath(const std::string& relativePath, const std::string& name);

}  // namespace soundmanager

}  // namespace GameRuntime
