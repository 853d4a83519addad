/*
 * Packs per-frame key flags into runs and plays them back one frame per call. Recording keeps the
 * open run in runFlags and runLength and moves it to the parallel arrays codes and values when the
 * flags change or the run is full, so the last run is stored only after FlushRun. Playback walks
 * the same arrays from playIndex and uses them up; ReadSave replaces their contents from a save.
 */
#include "Runtime/Data/InputReplay.h"

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/GameRandom.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/ReplayState.h"
#include "Runtime/Shell/SaveDataCursor.h"

namespace GameRuntime {

namespace {

// Fewest bytes of a stored entry: the code and a one-byte value.
constexpr std::size_t kMinEntryBytes = 2;

}  // namespace

Game_InputReplay::Game_InputReplay() {
  Append(kSeedEntry, static_cast<std::int32_t>(GameRandom(kGameRandomRead)));
}

void Game_InputReplay::Append(std::uint8_t code, std::int32_t value) {
  codes.push_back(code);
  values.push_back(value);
}

void Game_InputReplay::RecordFrame(std::uint8_t keyFlags) {
  if (keyFlags == runFlags) {
    if (++runLength >= kLongestRun) {
      Append(static_cast<std::uint8_t>(kLongestRun), runFlags);
      runLength = 0;
    }
    return;
  }
  // Still 0 before the first frame and right after a full run, where an entry would stand for no
  // frames.
  if (runLength != 0) Append(static_cast<std::uint8_t>(runLength), runFlags);
  runFlags = keyFlags;
  runLength = 1;
}

void Game_InputReplay::FlushRun() {
  if (runLength != 0) Append(static_cast<std::uint8_t>(runLength), runFlags);
  runFlags = 0;
  runLength = 0;
}

void Game_InputReplay::PlayFrame(std::uint8_t* const outputs[8]) {
  for (int k = 0; k < 8; ++k) *outputs[k] = 0;
  while (playIndex < codes.size() && playIndex < values.size()) {
    const std::uint8_t code = codes[playIndex];
    const std::int32_t value = values[playIndex];
    if (code >= 1 && code <= 249) {
      for (int k = 0; k < 8; ++k) *outputs[k] = static_cast<std::uint8_t>((value >> k) & 1);
      // The entry itself is the countdown: code 2 serves two calls, and the third finds 0 and
      // moves on.
      --codes[playIndex];
      ++playedFrames;
      return;
    }
    // A mismatch is only reported; playback then goes on with the next entry.
    if (code == kSeedCheck && playIndex >= kFirstCheckedIndex) {
      const std::uint32_t current = GameRandom(kGameRandomRead);
      if (current != static_cast<std::uint32_t>(value)) {
        ShowErrorReport(true,
                        FormatMessageUtf8(LocalizeMessage(u"乱数シードが違います 保存=%d 現在=%d"), value,
                                          static_cast<std::int32_t>(current)),
                        "", "");
      }
    }
    ++playIndex;
  }
  ShowErrorReport(true, LocalizeMessage(u"リプレイデータが終了しました"), "", "");
  ReplayEndedFlag = 1;
  ++playedFrames;
}

int Game_InputReplay::ReadSave(SaveDataCursor& cursor) {
  std::uint8_t marker = 0;
  if (!cursor.ReadUInt8(marker)) return 0;
  if (marker != 1) return 1;
  std::int32_t storedCount = 0;
  if (!cursor.ReadInt32(storedCount)) return 0;
  // A negative count turns huge here (-1 becomes 4294967295), so the check below refuses it too.
  const auto count = static_cast<std::uint32_t>(storedCount);
  // Every entry takes at least kMinEntryBytes, so a count that cannot fit is
  // refused before the arrays are sized for it.
  if (count > cursor.Remaining() / kMinEntryBytes) {
    cursor.SetShortData();
    return 0;
  }
  // Entries not reached when the data ends early stay at code 0, which playback skips.
  codes.assign(count, 0);
  values.assign(count, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t code = 0;
    if (!cursor.ReadUInt8(code)) return 0;
    codes[i] = code;
    if (code < kSeedEntry) {
      std::uint8_t small = 0;
      if (!cursor.ReadUInt8(small)) return 0;
      values[i] = small;
    } else if (!cursor.ReadInt32(values[i])) {
      return 0;
    }
  }
  return 1;
}

}  // namespace GameRuntime
