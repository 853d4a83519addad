// The frame of a save file: its name from a stem and a slot, the 20-byte
// header with three scrambling seeds, the check byte and the text mark, and
// the scrambled body. What the body holds is written and read by the save
// cache (SaveCache.h) through the save-data cursor.
//
// Header bytes: 0, 3 and 9 the seeds; 2 the 8-bit sum of the plain body;
// 6 'U' when the body's texts are UTF-8 (else they are in the game's code
// page); 8 zero; every other byte is filler. The body starts at byte 20.
// A body whose three seeds are 0 is stored plain and has no check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace GameRuntime {

inline constexpr std::size_t kSaveHeaderSize = 20;
// The first and last byte of every body.
inline constexpr std::uint8_t kSaveBodyMark = 0x19;
// The marker before the variable database and the one of the (absent)
// input replay.
inline constexpr std::uint8_t kSaveVariableDbMark = 0x6F;
inline constexpr std::uint8_t kSaveNoReplayMark = 0x00;
// A body may be followed by at most this many unread bytes.
inline constexpr std::int32_t kSaveSpareTail = 200;
// The stem that the event commands use for numbered slots.
inline constexpr const char* kEventSaveStem = "Save/SaveData";

// The one place where a slot becomes a file name, relative to the game
// folder: slot 1 and up give stem + the slot as at least two digits +
// ".sav", slot 0 the stem itself. Empty when the slot is negative or the
// name leaves the game folder (IsPathInsideGameFolder): no save operation
// reaches such a name.
std::optional<std::string> SaveSlotFileName(std::int32_t slot, const std::string& stem);

// Turns bytes whose first 20 are room for the header and whose rest is the
// plain body into a save file: the body is scrambled with the seeds and
// the header filled (filler from `filler`, one value per byte).
void SealSaveFile(std::vector<std::uint8_t>& bytes, const std::uint8_t seeds[3], std::uint32_t filler);

enum class SaveUnsealResult {
  kOk,
  kTooShort,  // no body at all
};
// Unscrambles the body in place. `utf8` receives the header's text mark.
SaveUnsealResult UnsealSaveFile(std::vector<std::uint8_t>& bytes, bool& utf8);
// Whether an unsealed file's check byte is the 8-bit sum of its body from
// the header up to `end` (just past the last mark).
// A body stored plain (all three seeds 0) has no check and always passes.
bool SaveCheckHolds(const std::vector<std::uint8_t>& plain, std::size_t end);

// The three seeds of a new save: bytes of a generator seeded from the
// clock, drawn again once when all three come out 0.
void DrawSaveSeeds(std::uint8_t seeds[3]);
// Makes DrawSaveSeeds give these seeds (nullopt: the clock again). For tests.
void SaveFile_SetSeedsForTests(std::optional<std::vector<std::uint8_t>> seeds);

}  // namespace GameRuntime
