// The message window: shows the text the message command hands over,
// reveals it at the message speed, stops at the frame and key waits the
// text holds, shows an animated pause cursor while it waits for the player,
// and closes on confirm, cancel or a click (or by itself at a close-at-end
// sequence), letting the interpreter that waited for it go on. When a
// choice follows the message it stays open under the choice window and
// closes together with it.
//
// The window draws only its text and the pause cursor; frames and
// backgrounds are the game's own pictures. The scene holds one instance,
// updates it after the choice window and draws it before the choice window.
// Game thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Runtime/Picture/TextBox.h"

namespace GameRuntime {

class Game_Interpreter;

class Game_MessageWindow : public Game_TextBox {
 public:
  Game_MessageWindow() = default;
  ~Game_MessageWindow();
  Game_MessageWindow(const Game_MessageWindow&) = delete;
  Game_MessageWindow& operator=(const Game_MessageWindow&) = delete;

  // (Re)loads the pause cursor (system database type 10, data 0: the file,
  // and the frame count in field 1); closes the window without clearing
  // the pending text, which reopens it on the next update. At start-up,
  // after a data reload and after a device loss.
  void LoadImages();
  // Once per frame, after the choice window.
  void Update();
  // Once per drawn frame, before the choice window.
  void Draw();
  // Closes the window, lets the waiting interpreter go on and empties the
  // exchange's message fields.
  void Reset();

  std::uint8_t open = 0;
  std::uint8_t cursorVisible = 0;
  std::int32_t cursorGraph = -1;  // -1 when not loaded
  // Set once the window has been placed for the current text.
  std::int32_t positioned = 0;
  std::int32_t openDelay = 0;  // frames before the text starts to appear
  std::int32_t cursorCounter = 0;
  std::int32_t cursorFrames = 1;  // frames of the cursor image, top to bottom
  std::int32_t cursorWidth = 0;
  std::int32_t cursorHeight = 0;
  std::uint8_t cursorLoaded = 0;

 private:
  void Place();
};

// The message command's hand-over: the window opens with `text` on its next
// update, and `waiting` waits (its waitMessage) until the window closes.
// With `choiceFollows` the window stays open until the choice handed over
// next has been made.
void OpenMessage(const std::string& text, Game_Interpreter& waiting, bool choiceFollows);

// True from the moment a message or choice window opens until it closes.
bool MessageWindowsBusy();

}  // namespace GameRuntime
