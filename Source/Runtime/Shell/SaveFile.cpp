/*
 * Names the save files and turns a save body into file bytes and back. SealSaveFile scrambles
 * everything after the header with three seeds and stores those seeds and a check sum in the
 * header, where UnsealSaveFile finds the seeds again. Unsealing does not test the sum:
 * SaveCheckHolds does, on the unscrambled bytes, once the caller knows where the body ends.
 */
#include "Runtime/Shell/SaveFile.h"

#include <algorithm>

#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeText.h"
#include "standin/crt.h"
#include "standin/kernel32.h"

namespace GameRuntime {

namespace {

// Sealing, unsealing and checking share these header offsets, so moving one makes existing saves
// unreadable.
constexpr std::size_t kSeedPositions[3] = {0, 3, 9};
constexpr std::size_t kCheckPosition = 2;
constexpr std::size_t kTextMarkPosition = 6;
constexpr std::size_t kZeroPosition = 8;
constexpr std::uint8_t kUtf8Mark = 'U';

std::optional<std::vector<std::uint8_t>> g_TestSeeds;

}  // namespace

std::optional<std::string> SaveSlotFileName(std::int32_t slot, const std::string& stem) {
  if (slot < 0) return std::nullopt;
  // Slot 0 uses the stem as the whole file name. Other slots get at least two digits: stem "Save"
  // with slot 3 gives "Save03.sav", with slot 120 "Save120.sav".
  const std::string name = slot == 0 ? stem : FormatMessageUtf8("%s%.2d.sav", stem.c_str(), slot);
  if (name.empty() || !IsPathInsideGameFolder(name)) return std::nullopt;
  return name;
}

void SealSaveFile(std::vector<std::uint8_t>& bytes, const std::uint8_t seeds[3], std::uint32_t filler) {
  if (bytes.size() < kSaveHeaderSize) bytes.resize(kSaveHeaderSize);
  std::uint8_t sum = 0;
  ScrambleDataBody(bytes.data(), static_cast<std::int32_t>(kSaveHeaderSize), static_cast<std::int32_t>(bytes.size()), 3,
                   seeds, -1, &sum);
  // Filler from a small generator of our own: readers never look at it.
  for (std::size_t i = 0; i < kSaveHeaderSize; ++i) {
    filler = filler * 214013u + 2531011u;
    bytes[i] = static_cast<std::uint8_t>(filler >> 16);
  }
  // These fields must follow the filler loop, which writes over the whole header.
  for (std::size_t i = 0; i < 3; ++i) bytes[kSeedPositions[i]] = seeds[i];
  bytes[kCheckPosition] = sum;
  bytes[kZeroPosition] = 0;
  bytes[kTextMarkPosition] = kUtf8Mark;
}

SaveUnsealResult UnsealSaveFile(std::vector<std::uint8_t>& bytes, bool& utf8) {
  utf8 = false;
  if (bytes.size() <= kSaveHeaderSize) return SaveUnsealResult::kTooShort;
  const std::uint8_t seeds[3] = {bytes[kSeedPositions[0]], bytes[kSeedPositions[1]], bytes[kSeedPositions[2]]};
  utf8 = bytes[kTextMarkPosition] == kUtf8Mark;
  ScrambleDataBody(bytes.data(), static_cast<std::int32_t>(kSaveHeaderSize), static_cast<std::int32_t>(bytes.size()), 3,
                   seeds, 0, nullptr);
  return SaveUnsealResult::kOk;
}

bool SaveCheckHolds(const std::vector<std::uint8_t>& plain, std::size_t end) {
  if (plain.size() <= kSaveHeaderSize) return false;
  // Three zero seeds pass without any sum being compared.
  if ((plain[kSeedPositions[0]] | plain[kSeedPositions[1]] | plain[kSeedPositions[2]]) == 0) return true;
  // The sum covers the body up to the last mark; spare bytes after it are
  // never part of it.
  const std::size_t stop = std::min(end, plain.size());
  std::uint8_t sum = 0;
  // The sum wraps at 256: 200 + 100 gives 44.
  for (std::size_t i = kSaveHeaderSize; i < stop; ++i) sum = static_cast<std::uint8_t>(sum + plain[i]);
  return sum == plain[kCheckPosition];
}

void DrawSaveSeeds(std::uint8_t seeds[3]) {
  if (g_TestSeeds && g_TestSeeds->size() >= 3) {
    for (std::size_t i = 0; i < 3; ++i) seeds[i] = (*g_TestSeeds)[i];
    return;
  }
  standin::MsvcSrand(standin::GetTickCount());
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Keeps bits 4 to 11 of the random number: 0x1234 becomes 0x23.
    for (std::size_t i = 0; i < 3; ++i) seeds[i] = static_cast<std::uint8_t>(standin::MsvcRand() >> 4);
    // An all-zero draw is repeated once, because SaveCheckHolds compares no sum for such seeds.
    if ((seeds[0] | seeds[1] | seeds[2]) != 0) return;
  }
}

// Passing nullopt, or fewer than three bytes, leaves DrawSaveSeeds drawing from the clock.
void SaveFile_SetSeedsForTests(std::optional<std::vector<std::uint8_t>> seeds) { g_TestSeeds = std::move(seeds); }

}  // namespace GameRuntime
