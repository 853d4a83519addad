// The fields through which the message and choice commands hand their texts
// to the two windows, and through which the windows hand back the end of a
// message and the chosen option. Part of the run state (not saved).
//
// The run state's `windowOpen` serves as the busy flag of the pair (set from
// opening to closing), `messageWindowValue` as "a message is showing" and
// `lastChoiceResult` as the choice cursor position.
#pragma once

#include <cstdint>
#include <string>

namespace GameRuntime {

class Game_Interpreter;

struct Game_MessageExchange {
  // Message side. A non-empty pending text asks the message window to open
  // with it; the window empties it when it closes.
  std::string pendingMessage;
  std::int32_t waitingKind = -1;  // 1 while messageInterpreter is held, else -1
  Game_Interpreter* messageInterpreter = nullptr;
  // The display wait the message command saw, used as the open delay by
  // newer data.
  std::int32_t messageDisplayWait = 0;
  std::uint8_t choiceFollows = 0;  // a choice shows under this message
  std::uint8_t closeMessage = 0;   // the choice under the message has ended
  std::uint8_t closeRequest = 0;   // an interpreter asks the window to close
  std::uint8_t messageFullyShown = 0;

  // Choice side: options separated by line feeds.
  std::string pendingChoices;
  std::int32_t choiceCount = 0;
  std::int32_t cancelValue = -1;  // -1: cancel is not allowed
  // Bit 0: a branch for extra key 1, bit 1: for extra key 2, bit 2: a
  // branch when every option is empty.
  std::int32_t choiceFlags = 0;
  // The branch result of `choiceInterpreter` that receives the chosen index
  // plus 2; -1 none.
  std::int32_t choiceResultSlot = -1;
  Game_Interpreter* choiceInterpreter = nullptr;
  std::uint8_t allOptionsEmpty = 0;

  // Points the exchange from `from` to `to` after an interpreter has moved;
  // with `to` null (the interpreter is gone) nothing will be written into
  // it any more, and the window closes without delivering a result.
  void Rebind(const Game_Interpreter* from, Game_Interpreter* to) {
    if (from == nullptr) return;
    if (messageInterpreter == from) messageInterpreter = to;
    if (choiceInterpreter == from) {
      choiceInterpreter = to;
      if (to == nullptr) choiceResultSlot = -1;
    }
  }
};

}  // namespace GameRuntime
