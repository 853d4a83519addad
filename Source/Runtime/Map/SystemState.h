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

namespace GameRuntime {

// Engine values 0-143 exist; most are plain fields of the state kept in
// `values` under their own number.
inline constexpr std::int32_t kSystemValueCount = 144;

class Game_SystemState {
 public:
  // Fields at their reset defaults, which follow the basic settings' tile
  // size, the screen size, the pixel scale and the data version.
  Game_SystemState();

  // Sets one key-configuration slot (0 confirm, 1 cancel, 2 sub) to a
  // keyboard key code (100-355) or a pad code (301-320, stored as the button
  // bit 16 << (code - 301)). A slot that already holds the value takes this
  // slot's old one. Another code changes nothing and, in test play, is
  // reported.
  void SetKeyAssignment(std::int32_t code, std::int32_t slot, bool keyboard);
  // Keyboard: the slot's code. Pad: 301-315 when the slot's mask is that one
  // button's bit, else 0. Slots outside 0-2 read 0.
  std::int32_t GetPadAssignmentCode(std::int32_t slot, bool keyboard = false) const;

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

// The unsaved run state.
struct Game_RunState {
  std::int32_t mode = 1;                 // 1 running, 0 back to title, -1 quit
  std::int32_t messageWindowValue = 0;   // engine value 12
  std::int32_t lastChoiceResult = 0;     // engine value 20
  std::int32_t functionKeyValues[2] = {};  // engine values 69, 70
  std::int32_t startupValue = 0;         // engine value 115
  std::uint8_t chipReload = 0;
  // Set while reload work after a restart or a load is pending.
  std::uint8_t reloadPending = 0;
  std::int32_t reservedCommonEvent = -1;  // -1 none
  std::int32_t textInput = 0;             // 1 while an event's text input is open
  std::uint8_t transferPending = 0;
  std::int32_t transferMapId = 0;
  std::uint8_t windowOpen = 0;            // a message or choice window is shown
  std::uint8_t capturePending = 0;        // the screen is captured for a transition
  std::uint8_t transitionRunning = 0;
  std::uint8_t waitForTransition = 0;
  std::uint8_t mapDisplay = 1;            // cleared while the screen is held
};

Game_SystemState& LiveSystemState();
Game_RunState& RunState();
// A fresh system state and run state. For tests; stores hold a pointer to
// the live state, so rebuild the live store afterwards (ResetLiveVariables).
void SystemState_ResetForTests();

}  // namespace GameRuntime
