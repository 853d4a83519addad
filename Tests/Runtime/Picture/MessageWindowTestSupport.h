// The fixture of the window tests: the text fixture (640 x 480 screen,
// magnification 1, tile 32, 20-pixel text at 10 pixels a byte character)
// with the window images of system database type 10, fresh input and an
// interpreter to wait for the windows.
//   row 0: "cursor.png" 16 x 32 in 2 frames (the pause cursor)
//   row 1: "frame.png" 24 x 24, cells 8 x 8 (the choice frame)
//   row 2: "choice.png" 12 x 24 in 2 frames, cells 4 x 4 (the choice cursor)
#pragma once

#include <string>
#include <vector>

#include "DxFile.h"
#include "MessageTextTestSupport.h"
#include "Runtime/Picture/ChoiceWindow.h"
#include "Runtime/Picture/MessageWindow.h"
#include "Runtime/Shell/GameInput.h"

class WindowTest : public MessageTextTest {
 protected:
  static constexpr std::int32_t kImagesType = 10;

  Game_Interpreter interpreter_;

  void SetUp() override {
    MessageTextTest::SetUp();
    // A fixture that reset the library's handle types leaves the file layer
    // marked as started without its handle type; starting it afresh on the
    // next open keeps these tests independent of the ones before them.
    GameLib::TerminateFileAccess();
    GameInput_ResetForTests();
    while (SystemDatabase.TypeCount() < kImagesType) AddType(SystemDatabase, {1000}, 0);
    AddType(SystemDatabase, {2000, 1000}, 3);
    SetImage(0, "cursor.png", 2);
    SetImage(1, "frame.png", 0);
    SetImage(2, "choice.png", 2);
    folder_.WriteFile("Data/cursor.png", "IMG 16x32");
    folder_.WriteFile("Data/frame.png", "IMG 24x24");
    folder_.WriteFile("Data/choice.png", "IMG 12x24");
  }
  void TearDown() override {
    GameInput_ResetForTests();
    MessageTextTest::TearDown();
  }

  static void SetImage(std::int32_t row, const std::string& name, std::int32_t frames) {
    SystemDatabase.SetCellString(kImagesType, row, 0, name);
    SystemDatabase.SetCellInt(kImagesType, row, 1, frames);
  }

  static Game_InputState& Input() { return InputState(); }
  // Releases every key the test pressed.
  static void ReleaseKeys() {
    Game_InputState& input = InputState();
    input.confirmPressed = input.cancelPressed = input.subPressed = input.fourthPressed = 0;
    input.mousePressed[0] = input.mousePressed[1] = 0;
    input.verticalRepeat = 0;
  }
  static Game_MessageExchange& Exchange() { return RunState().message; }
};
