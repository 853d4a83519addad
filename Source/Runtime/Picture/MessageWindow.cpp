#include "Runtime/Picture/MessageWindow.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/DataVersion.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/NumberConversion.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Picture/MessageRenderer.h"
#include "Runtime/Picture/MessageWindowCommon.h"
#include "Runtime/Picture/TextGraphics.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/IniSettings.h"

namespace GameRuntime {

namespace {

// Engine values read here.
constexpr std::int32_t kWindowXValue = 1;
constexpr std::int32_t kWindowYValue = 2;
constexpr std::int32_t kPauseCursorXValue = 5;
constexpr std::int32_t kPauseCursorYValue = 6;
constexpr std::int32_t kMessageSpeedValue = 9;
constexpr std::int32_t kDisplayWaitValue = 10;

// Row of the window images (system database type 10) holding the cursor.
constexpr std::int32_t kPauseCursorRow = 0;

}  // namespace

Game_MessageWindow::~Game_MessageWindow() {
  if (cursorGraph != -1) CurrentTextGraphics().DeleteGraph(cursorGraph);
}

void Game_MessageWindow::LoadImages() {
  open = 0;
  cursorVisible = 0;
  positioned = 0;
  openDelay = 0;
  cursorCounter = 0;
  LoadCursorImage();
}

void Game_MessageWindow::LoadCursorImage() {
  TextGraphics& graphics = CurrentTextGraphics();
  if (cursorGraph != -1) graphics.DeleteGraph(cursorGraph);
  cursorGraph = -1;
  const std::string name = SystemDatabase.GetCellString(kWindowImagesType, kPauseCursorRow, 0);
  cursorFrames = std::max(1, SystemDatabase.GetCellInt(kWindowImagesType, kPauseCursorRow, 1));
  cursorGraph = LoadDivGraphic(name, 1, 1, nullptr, false);
  cursorLoaded = cursorGraph != -1 ? 1 : 0;
  cursorWidth = cursorHeight = 0;
  if (cursorLoaded != 0) graphics.GetGraphSize(cursorGraph, &cursorWidth, &cursorHeight);
  colorTableDirty = 1;
}

// The origin is in device pixels: the default place is a share of the
// device screen, a set place is in game pixels and is magnified.
void Game_MessageWindow::Place() {
  const std::int32_t* values = LiveSystemState().values;
  const std::int32_t m = WindowMagnification();
  originX = static_cast<float>(values[kWindowXValue] == -1 ? DeviceScreenWidth() / 40 : values[kWindowXValue] * m);
  originY = static_cast<float>(values[kWindowYValue] == -1 ? TruncateTo<std::int32_t>(DeviceScreenHeight() * 9.5 / 15.0)
                                                           : values[kWindowYValue] * m);
  positioned = 1;
}

void Game_MessageWindow::Update() {
  Game_RunState& run = RunState();
  Game_MessageExchange& exchange = run.message;
  const std::int32_t* values = LiveSystemState().values;

  exchange.messageFullyShown = 0;
  run.messageWindowValue = open;
  cursorCounter = (cursorCounter + 1) % (std::max(1, cursorFrames) * kCursorFrameTicks);

  if (openDelay > 0) {
    if (--openDelay == 0) Place();
    return;
  }

  AdvanceReveal(*this);

  if (open != 0) {
    if (exchange.choiceFollows == 0 && exchange.closeRequest != 0) {
      Reset();
      return;
    }
    const bool dismiss = WindowDismissPressed();
    if (keyWait != 0) {
      // The press that ends a key wait is spent on it. The cursor that the
      // wait put up stays while the rest of the text comes out.
      cursorVisible = 1;
      if (dismiss) keyWait = 0;
      return;
    }
    if (StillRevealing(*this)) return;
    exchange.messageFullyShown = 1;
    cursorVisible = 1;
    if (exchange.choiceFollows == 0) {
      if (dismiss) Reset();
      if (closeAtEnd != 0) Reset();
      return;
    }
    cursorVisible = 0;
    if (exchange.closeMessage != 0) Reset();
    return;
  }

  if (exchange.pendingMessage.empty()) {
    if (positioned != 0) {
      positioned = 0;
      run.windowOpen = 0;
    }
    return;
  }

  open = 1;
  speed = values[kMessageSpeedValue];
  run.windowOpen = 1;
  previousSourceText.clear();
  sourceText = exchange.pendingMessage;
  openDelay = DataVersionFollows(DataVersionRule::MessageOpenDelayFromCommand) ? exchange.messageDisplayWait
                                                                                 : values[kDisplayWaitValue];
  RenderMessageText(*this, 0, 0.0, 1.0, 1.0);
  Place();
}

void Game_MessageWindow::Draw() {
  TextGraphics& graphics = CurrentTextGraphics();
  if (cursorLoaded != 0 && cursorVisible != 0) {
    const std::int32_t* values = LiveSystemState().values;
    const std::int32_t m = WindowMagnification();
    const std::int32_t frames = std::max(1, cursorFrames);
    if (SoftModeInForce() != 0) {
      graphics.SetBlendMode(kBlendAlpha, 254);
    } else {
      graphics.SetBlendMode(kBlendNone, 255);
    }
    const std::int32_t frameHeight = cursorHeight / frames;
    // A reload with fewer frames may leave the counter past the last one.
    const std::int32_t frame = std::min(cursorCounter / kCursorFrameTicks, frames - 1);
    const std::int32_t sourceTop = frame * frameHeight;
    const std::int32_t left = static_cast<std::int16_t>(values[kPauseCursorXValue]) - cursorWidth / 2;
    // The screen height is in device pixels; the cursor's own place and the
    // tile size are in game pixels.
    const std::int32_t screenHeight = DeviceScreenHeight();
    std::int32_t top = 0;
    std::int32_t bottom = 0;  // of the stretched frame, magnified
    if (values[kWindowYValue] == -1) {
      // The default place sits at the bottom of a screen 15 tiles high.
      top = TruncateTo<std::int32_t>(screenHeight * 14.2 / 15.0);
      bottom = (frameHeight + TruncateTo<std::int32_t>(14.2 * MapChipSize())) * m;
    } else {
      const std::int32_t wanted = static_cast<std::int16_t>(values[kPauseCursorYValue]) + values[kWindowYValue];
      top = std::max(0, std::min(TruncateTo<std::int32_t>(screenHeight * 14.5 / 15.0), wanted));
      bottom = top * m + cursorHeight * m / frames;
      top *= m;
    }
    if (m == 1) {
      graphics.DrawGraphRect(left, top, 0, sourceTop, cursorWidth, frameHeight, cursorGraph);
    } else {
      const int frameGraph = graphics.CreateSubGraph(0, sourceTop, cursorWidth, frameHeight, cursorGraph);
      graphics.DrawGraphStretched(left * m, top, (left + cursorWidth) * m, bottom, frameGraph);
      graphics.DeleteGraph(frameGraph);
    }
  }
  if (openDelay <= 0) {
    graphics.SetBlendMode(kBlendNone, 255);
    RenderMessageText(*this, 1, 0.0, 1.0, 1.0);
  }
}

void Game_MessageWindow::Reset() {
  Game_RunState& run = RunState();
  Game_MessageExchange& exchange = run.message;
  cursorVisible = 0;
  sourceText.clear();
  open = 0;
  if (exchange.waitingKind == 1 && exchange.messageInterpreter != nullptr)
    exchange.messageInterpreter->waitMessage = false;
  exchange.closeRequest = 0;
  exchange.pendingMessage.clear();
  exchange.waitingKind = -1;
  exchange.messageInterpreter = nullptr;
  run.windowOpen = 0;
  exchange.choiceFollows = 0;
  exchange.closeMessage = 0;
}

void OpenMessage(const std::string& text, Game_Interpreter& waiting, bool choiceFollows) {
  Game_MessageExchange& exchange = RunState().message;
  // An empty pending text would never open the window, and the interpreter
  // would wait for ever: an empty message shows one blank.
  exchange.pendingMessage = text.empty() ? std::string(" ") : text;
  exchange.waitingKind = 1;
  exchange.messageInterpreter = &waiting;
  exchange.messageDisplayWait = LiveSystemState().values[kDisplayWaitValue];
  exchange.closeRequest = 0;
  exchange.choiceFollows = choiceFollows ? 1 : 0;
  waiting.waitMessage = true;
}

bool MessageWindowsBusy() {
  const Game_RunState& run = RunState();
  return run.windowOpen != 0 || !run.message.pendingMessage.empty() || !run.message.pendingChoices.empty();
}

}  // namespace GameRuntime
