// Game_SystemState is the engine state that saves keep (the running game
// has one; every save snapshot has its own copy); Game_RunState lives only
// for the run. Both hold what the engine values reach.
//
// Minimal: the plain engine-value fields, the key slots, the party image
// numbers, the texts that engine values reach, the main interpreter and the
// run-state fields the interpreters read; no screen tone, flash, tile-image
// entries or save section yet.
#pragma once

#include <cstdint>
#include <string>

#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/RunState.h"

namespace GameRuntime {

// Engine values 0-143 exist; most are plain fields of the state kept in
// `values` under their own number.
inline constexpr std::int32_t kSystemValueCount = 144;

class Game_SystemState {
 public:
  // Fields at their reset defaults, which follow the basic settings' tile
  // size, the screen size, the pixel scale and the data version.
  Game_SystemState();

  // Sets one key-configuration slot (0-2). Keyboard codes are stored as
  // given; pad codes 301-320 become the button bit 16 << (code - 301), any
  // other pad code clears the slot.
  void SetKeyAssignment(std::int32_t code, std::int32_t slot, bool keyboard);
  // The pad button code (301-315) of a key slot, 0 when none is assigned.
  std::int32_t GetPadAssignmentCode(std::int32_t slot) const;

  std::int32_t values[kSystemValueCount] = {};
  std::int32_t keyboardKeys[3] = {144, 145, 146};
  std::int32_t padButtons[3] = {};
  std::int16_t leaderImageNumber = 0;
  std::int32_t followerImageNumbers[5] = {};
  float speedFactor = 1.0f;
  // The clock used by engine values 76-82: UTC instead of local time, and
  // an offset in seconds.
  std::int32_t clockUtc = 0;
  std::int32_t clockOffset = 0;
  std::string messageTexts[2];  // engine strings 26 and 27
  std::string panoramaFile;
  std::string fogFile;
  bool panoramaReload = false;
  bool fogReload = false;

  // The one interpreter that runs the events holding the game; not saved.
  Game_Interpreter mainInterpreter;
  std::uint8_t eventMovement = 0;  // set and cleared by commands 230 and 231
  std::uint8_t chipOffset = 0;     // commands 240 and 241 add 1 to chip numbers
  std::int32_t transitionNumber = 0;
  std::int32_t transitionTime = 0;
  std::int32_t transitionFlag = 0;
  // Keyboard text input of events: 1 open, 0 confirmed, -1 cancelled.
  std::int32_t textInputMarker = 0;
};

Game_SystemState& LiveSystemState();
// A fresh system state and run state. For tests; stores hold a pointer to
// the live state, so rebuild the live store afterwards (ResetLiveVariables).
void SystemState_ResetForTests();

}  // namespace GameRuntime
