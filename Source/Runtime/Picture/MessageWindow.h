// The message window puts up the message command's text a little at a
// time (the message speed sets the pace), pauses where the text asks for a
// pause of some frames or for a key, and then blinks its animated pause
// cursor until the player answers with confirm, cancel or a click; a text
// may also ask to close by itself once it is out. Closing frees the
// interpreter held by the message. A message followed by choices stays up
// beneath the choice window until the choice is made.
//
// The window draws only its text and the pause cursor; frames and
// backgrounds are the game's own pictures. The scene owns the one instance;
// in each frame the choice window runs first and is drawn last, so it sits
// on top. Game thread only.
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

  // Loads the pause cursor again from window-image row 0 (its second cell
  // counts the animation frames). The window shuts, but a message still
  // waiting in the exchange comes back up on the next update. Run at
  // start-up, at every restart and after a data reload.
  void LoadImages();
  // Only the pause cursor's image anew, the window left as it stands: a
  // message on show stays where its text had got to. Run when the graphics
  // come back after a change of screen mode or a lost device.
  void LoadCursorImage();
  // Once per frame, after the choice window.
  void Update();
  // Once per drawn frame, before the choice window.
  void Draw();
  // Closes the window, lets the waiting interpreter go on and empties the
  // exchange's message fields.
  void Reset();

  std::uint8_t open = 0;
  std::uint8_t cursorVisible = 0;
  std::int32_t cursorGraph = -1;  // -1 until a cursor image is in
  // 1 after the origin was worked out for the text on show.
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
