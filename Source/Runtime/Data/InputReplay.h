// The input replay: eight game keys per frame, kept as runs of equal frames
// beside the game random's state, so that a game can be replayed key for
// key and a replay notices when its random numbers no longer match.
#pragma once

#include <cstdint>
#include <vector>

namespace GameRuntime {

class SaveDataCursor;

class Game_InputReplay {
 public:
  // Entry codes: 1-249 a run of that many frames with the key flags in its
  // value (recording makes 1-240), 0 a run played out, 250 the generator's
  // state when the recording began, 251 the state expected at that point;
  // 252-255 are passed over.
  static constexpr std::uint8_t kSeedEntry = 250;
  static constexpr std::uint8_t kSeedCheck = 251;
  static constexpr std::int32_t kLongestRun = 240;
  // Seed checks at entries below this index are passed over unchecked.
  static constexpr std::uint32_t kFirstCheckedIndex = 10;

  // One seed entry holding the generator's current state.
  Game_InputReplay();

  // Records one frame's key flags (bit k = key k): a frame like the run's
  // lengthens it, and a run of kLongestRun frames is written out and begun
  // anew with the same flags; other flags write out the run and start one
  // of one frame.
  void RecordFrame(std::uint8_t keyFlags);
  // Writes out the run being recorded when it is not empty, then clears it.
  void FlushRun();
  // Plays one frame into the eight outputs (output k = bit k of the run's
  // flags). When nothing is left it reports the end, sets the shell's
  // replay-ended flag and leaves the outputs 0.
  void PlayFrame(std::uint8_t* const outputs[8]);
  // Reads a save's replay section: a marker byte (1 = entries follow), an
  // unsigned entry count and the entries (a code byte, then one value byte
  // below code 250, else an int32). 1 when read or when the marker says
  // there is none; 0 when the data ends early, with the save cursor's
  // short-data flag set. A count that cannot fit in what remains is refused
  // before anything changes.
  int ReadSave(SaveDataCursor& cursor);

  std::uint8_t runFlags = 0;
  std::int32_t runLength = 0;
  std::uint8_t spare = 0;  // copied along with the replay, read by no one
  std::vector<std::uint8_t> codes;
  std::vector<std::int32_t> values;
  std::uint32_t playIndex = 0;
  std::int32_t playedFrames = 0;

 private:
  void Append(std::uint8_t code, std::int32_t value);
};

}  // namespace GameRuntime
