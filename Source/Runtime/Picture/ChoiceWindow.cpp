/*
 * Runs a list of options from the moment an event asks for it until the answer is handed back.
 * OpenChoices leaves the joined text, the limits and the waiting interpreter in the shared message
 * exchange; a later Update finds that text, calls Open to lay it out and pick the starting option,
 * and places the window. The updates after that hold for the message and the delay, then move the
 * choice and end it through Reset. Reset sends whatever chosen holds, so chosen has to be final
 * before that call. Draw and the mouse test share OptionRect, and Draw needs the cells from
 * LoadImages.
 */
#include "Runtime/Picture/ChoiceWindow.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/DataVersion.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Picture/MessageRenderer.h"
#include "Runtime/Picture/MessageWindowCommon.h"
#include "Runtime/Picture/TextGraphics.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/SoundManager.h"

namespace GameRuntime {

namespace {

// Engine values read here.
constexpr std::int32_t kChoiceXValue = 3;
constexpr std::int32_t kChoiceYValue = 4;
constexpr std::int32_t kInitialChoiceValue = 7;
constexpr std::int32_t kDisplayWaitValue = 10;
constexpr std::int32_t kFrameShownValue = 14;
constexpr std::int32_t kDecideSoundValue = 17;
constexpr std::int32_t kSelectSoundValue = 18;
constexpr std::int32_t kCancelSoundValue = 19;
constexpr std::int32_t kCursorBlendValue = 22;
constexpr std::int32_t kMarginXValue = 26;
constexpr std::int32_t kMarginYValue = 27;

// Rows of the window images (system database type 10).
constexpr std::int32_t kFrameRow = 1;
constexpr std::int32_t kCursorRow = 2;

constexpr std::int32_t kMaxOptions = 10;
// Results the special ends give (before the 2 every result gains).
constexpr std::int32_t kExtraKey1Choice = 98;
constexpr std::int32_t kExtraKey2Choice = 99;
constexpr std::int32_t kAllEmptyChoice = 100;
// Frames a choice without a message above waits before it shows.
constexpr std::int32_t kOpenDelay = 4;
// Older data has no margin values: its content size carries this much room
// for the frame, and the text sits 4 tenths of a tile plus 2 inside.
constexpr std::int32_t kOldContentPadding = 26;

// The old layout puts its padding into contentWidth and contentHeight, the newer one adds margins
// when the rectangles are built. Open, Update, FrameRect and OptionRect therefore have to take the
// same branch, or the room would be counted twice or not at all.
bool NewerLayout() { return DataVersionFollows(DataVersionRule::ChoiceWindowMargins); }

// Whole-number division drops the fraction: a 16-pixel tile gives 64 / 10 = 6, plus 2, so 8.
std::int32_t OldInset() { return 4 * MapChipSize() / 10 + 2; }

// The added count keeps a step up from the first option in range, since % keeps the sign of its
// left side: -1 of 4 gives (-1 + 4) % 4 = 3. The count must be above zero, which Move checks
// first.
std::int32_t Wrap(std::int32_t value, std::int32_t count) { return ((value % count) + count) % count; }

// Loads one window image cut into 3 columns and `rows` rows; the cell size,
// or 0 x 0 with the list emptied when the image cannot be loaded.
std::int32_t LoadCells(std::int32_t row, std::int32_t rows, std::vector<std::int32_t>& cells, std::int32_t& cellWidth,
                       std::int32_t& cellHeight) {
  const std::string name = SystemDatabase.GetCellString(kWindowImagesType, row, 0);
  cells.clear();
  const std::int32_t graph = LoadDivGraphic(name, 3, rows, &cells, false);
  cellWidth = cellHeight = 0;
  if (graph == -1) {
    cells.clear();
    return -1;
  }
  std::int32_t width = 0, height = 0;
  CurrentTextGraphics().GetGraphSize(graph, &width, &height);
  cellWidth = width / 3;
  cellHeight = height / rows;
  return graph;
}

}  // namespace

Game_ChoiceWindow::Game_ChoiceWindow() : playSound(PlaySystemSound) { choiceLayout = 1; }

// ReleaseImages goes through the current text graphics, so these must still exist when the window
// is destroyed.
Game_ChoiceWindow::~Game_ChoiceWindow() { ReleaseImages(); }

void Game_ChoiceWindow::LoadImages() {
  ReleaseImages();
  // Read before the cursor is cut, because the row count passed below is three per animation
  // frame. The minimum of 1 keeps that row count from becoming zero.
  cursorFrames = std::max(1, SystemDatabase.GetCellInt(kWindowImagesType, kCursorRow, 1));
  frameLoaded = LoadCells(kFrameRow, 3, frameCells, frameCellWidth, frameCellHeight) != -1 ? 1 : 0;
  cursorImage = LoadCells(kCursorRow, 3 * cursorFrames, cursorCells, cursorCellWidth, cursorCellHeight);
  cursorLoaded = cursorImage != -1 ? 1 : 0;
  // A cell's height is a whole-number quotient, so it is 0 when the image has fewer pixel rows
  // than cell rows: 24 pixels cut for 9 frames is 24 / 27 = 0. The image stays loaded after the
  // report.
  if (cursorLoaded != 0 && cursorCellHeight == 0) {
    ShowErrorReport(true, LocalizeMessage(u"システムデータベース タイプ10「ウィンドウ画像」、データ2の"),
                    LocalizeMessage(u"選択肢カーソル指定の「縦分割数」が[画像サイズ/3]を超えています\uFF01"),
                    LocalizeMessage(u"「縦分割数」を減らしてください。一部環境でゲームが強制終了する可能性があります。"));
  }
}

void Game_ChoiceWindow::ReleaseImages() {
  // The cursor image is the first entry of its cell list, so deleting the
  // lists deletes it once.
  TextGraphics& graphics = CurrentTextGraphics();
  for (const std::int32_t handle : frameCells) graphics.DeleteGraph(handle);
  for (const std::int32_t handle : cursorCells) graphics.DeleteGraph(handle);
  frameCells.clear();
  cursorCells.clear();
  cursorImage = -1;
  // With both flags at 0, Draw passes over the frame and the cursor until LoadImages has succeeded
  // again.
  cursorLoaded = 0;
  frameLoaded = 0;
}

// There can be fewer laid-out lines than choiceCount, so an index past them counts as disabled
// instead of being read.
bool Game_ChoiceWindow::OptionEnabled(std::int32_t option) const {
  return option >= 0 && static_cast<std::size_t>(option) < lineHeights.size() &&
         lineHeights[static_cast<std::size_t>(option)] != 0;
}

// Measures the text and leaves the content size from which Update places the window. It can also
// end the choice at once, so the caller has to look at open afterwards.
void Game_ChoiceWindow::Open() {
  Game_RunState& run = RunState();
  Game_MessageExchange& exchange = run.message;
  std::int32_t* values = LiveSystemState().values;
  const std::int32_t count = exchange.choiceCount;

  chosen = values[kInitialChoiceValue];
  // Used up by this choice: the next one starts at the first option unless the value is set again.
  values[kInitialChoiceValue] = 0;
  // With 3 options a start value of 5 becomes 2. The outer max is applied last, so a count of 0,
  // whose upper limit is -1, still gives 0.
  chosen = std::max(0, std::min(chosen, count - 1));
  // Replaces the delay Update has set just before the call; a choice without a message keeps that
  // one.
  if (exchange.choiceFollows != 0) openDelay = values[kDisplayWaitValue];
  if (!exchange.pendingChoices.empty()) {
    previousSourceText.clear();
    sourceText = exchange.pendingChoices;
  }
  // Raised for this measuring pass alone and then restored. The line heights, tops and widths read
  // below come from this pass.
  const std::uint8_t savedInstant = instant;
  instant = 1;
  RenderMessageText(*this, 0, 0.0, 1.0, 1.0);
  instant = savedInstant;

  // No line came out, so the answer is the same as for cancel. Reset also clears open, which tells
  // Update not to place a window.
  if (lineHeights.empty()) {
    chosen = exchange.cancelValue;
    Reset();
    run.lastChoiceResult = chosen;
    return;
  }
  // Searches forward and wraps: with 3 options, a start of 2 and an empty last line, it tries 2,
  // then 0. If no option can be chosen the clamped start stays. A count of 0 skips the loop, and
  // with it a remainder by zero.
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int32_t option = (chosen + k) % count;
    if (OptionEnabled(option)) {
      chosen = option;
      break;
    }
  }
  contentWidth = lineWidths.empty() ? -1 : *std::max_element(lineWidths.begin(), lineWidths.end());
  // The content ends with the last line laid out; the empty options after
  // it take no room.
  const std::size_t last = lineTops.empty() ? lineHeights.size() - 1 : lineTops.size() - 1;
  // Tops of 0, 20 and 40 with heights of 20 give 40 + 20 = 60.
  contentHeight = (lineTops.empty() ? 0 : lineTops[last]) + lineHeights[last];
  if (!NewerLayout()) {
    contentWidth += kOldContentPadding;
    contentHeight += kOldContentPadding;
  }
}

// The search goes on in the direction of the key. With 4 options, chosen 0 and step -1, the first
// try is 3; if that line is empty, the next is 2. The last try is the option it started from, so a
// lone selectable option keeps the cursor.
void Game_ChoiceWindow::Move(std::int32_t step) {
  const std::int32_t count = RunState().message.choiceCount;
  if (count <= 0) return;
  const std::int32_t first = Wrap(chosen + step, count);
  chosen = first;
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int32_t option = Wrap(first + step * k, count);
    if (OptionEnabled(option)) {
      chosen = option;
      break;
    }
  }
}

void Game_ChoiceWindow::Update() {
  Game_RunState& run = RunState();
  Game_MessageExchange& exchange = run.message;
  const std::int32_t* values = LiveSystemState().values;
  const Game_InputState& input = InputState();

  // The phase runs from 0 to 139: the value is 255 at phase 0, 185 at 70 and 254 at 139. These
  // counters stand before the early returns, so they also advance while the window waits or is
  // closed.
  pulsePhase = (pulsePhase + 3) % 140;
  pulseValue = std::abs(pulsePhase - 70) + 185;
  cursorCounter = (cursorCounter + 1) % (std::max(1, cursorFrames) * kCursorFrameTicks);

  // A message above that is still revealing holds the choice.
  if (exchange.choiceFollows != exchange.messageFullyShown) {
    run.lastChoiceResult = -1;
    return;
  }
  if (openDelay > 0) {
    // With the alpha still 0, a delay of 4 is used up in four updates, and the fifth goes on to
    // the text and the input.
    openDelay -= frameAlpha == 255 ? 3 : 1;
    return;
  }
  AdvanceReveal(*this);
  // A rising frame goes 64, 128, 192 and then 255 through the limit. It has to land exactly on
  // 255, because Draw compares with that value before it shows the cursor of a framed choice.
  if (active != 0 && frameShown != 0) {
    frameAlpha = std::min(frameAlpha + 64, 255);
  } else {
    frameAlpha = std::max(frameAlpha - 60, 0);
  }

  if (open != 0) {
    if (StillRevealing(*this)) return;
    if (exchange.allOptionsEmpty != 0) {
      // Without this flag bit chosen keeps its index, and Reset sends that instead.
      if ((exchange.choiceFlags & 4) != 0) chosen = kAllEmptyChoice;
      Reset();
      return;
    }
    // The tests below run one after another: several keys in one frame
    // each play their sound, and only the first end delivers a result.
    const std::int32_t direction = input.verticalRepeat;
    // Moving comes before the confirm test, so an arrow and confirm in one frame pick the option
    // moved to.
    if (direction == 8 || direction == 2) {
      Move(direction == 8 ? -1 : 1);
      playSound(values[kSelectSoundValue]);
    }
    const bool cancelAllowed = exchange.cancelValue != -1;
    if (input.confirmPressed != 0) {
      Reset();
      playSound(values[kDecideSoundValue]);
    }
    if (cancelAllowed && input.cancelPressed != 0) {
      chosen = exchange.cancelValue;
      Reset();
      playSound(values[kCancelSoundValue]);
    }
    if ((exchange.choiceFlags & 1) != 0 && input.subPressed != 0) {
      chosen = kExtraKey1Choice;
      Reset();
      playSound(values[kCancelSoundValue]);
    }
    if ((exchange.choiceFlags & 2) != 0 && input.fourthPressed != 0) {
      chosen = kExtraKey2Choice;
      Reset();
      playSound(values[kCancelSoundValue]);
    }
    // Runs after the keys, so a pointer resting on a selectable option takes the choice back from
    // the arrow keys in each frame. The loop stops at the smaller of the two counts, which keeps
    // it off lines beyond choiceCount.
    if (values[kWindowMouseInputValue] == 1) {
      const auto lines = static_cast<std::int32_t>(lineHeights.size());
      for (std::int32_t option = 0; option < std::min(exchange.choiceCount, lines); ++option) {
        const Rect rect = OptionRect(option);
        if (OptionEnabled(option) && input.mouseX > rect.left && input.mouseX < rect.right &&
            input.mouseY > rect.top && input.mouseY < rect.bottom) {
          chosen = option;
          break;
        }
      }
      // Takes chosen as it stands: a press outside every rectangle ends on the current option.
      if (input.mousePressed[0] != 0) {
        Reset();
        playSound(values[kDecideSoundValue]);
      }
      if (input.mousePressed[1] != 0 && cancelAllowed) {
        chosen = exchange.cancelValue;
        Reset();
        playSound(values[kCancelSoundValue]);
      }
    }
    // The bare index, without the 2 the interpreter gets. While the window stays open it follows
    // the cursor from frame to frame.
    run.lastChoiceResult = chosen;
    return;
  }

  if (!exchange.pendingChoices.empty()) {
    // These are set before Open, since Open may end the choice and clear them through Reset. Set
    // afterwards, they would mark an ended choice as open.
    open = 1;
    run.windowOpen = 1;
    active = 1;
    openDelay = kOpenDelay;
    Open();
    if (open == 0) return;
    if (values[kFrameShownValue] == 0) {
      frameShown = 0;
      frameAlpha = 0;
    } else if (values[kFrameShownValue] == 1) {
      frameShown = 1;
    }
    const std::int32_t tile = MapChipSize();
    const std::int32_t m = WindowMagnification();
    // A given X is the middle of the content, but a given Y is the window's top. For -1, a tile of
    // 16 and content 100 wide give 160 - 50 = 110; at magnification 1, content 60 high gives 170 -
    // 30 = 140.
    windowX = (values[kChoiceXValue] == -1 ? 10 * tile : values[kChoiceXValue]) - contentWidth / 2;
    windowY = values[kChoiceYValue] == -1 ? 170 / m - contentHeight / 2 : values[kChoiceYValue];
    if (NewerLayout()) {
      // Only Y gains a margin: windowX is already the left edge of the text, with the frame
      // reaching further left, while windowY is the top of the frame.
      originX = static_cast<float>(windowX * m);
      originY = static_cast<float>((windowY + values[kMarginYValue]) * m);
    } else {
      originX = static_cast<float>((windowX + OldInset()) * m);
      originY = static_cast<float>((windowY + OldInset()) * m);
    }
    return;
  }

  if (active != 0) {
    active = 0;
    run.windowOpen = 0;
  }
  run.lastChoiceResult = -1;
}

Game_ChoiceWindow::Rect Game_ChoiceWindow::FrameRect() const {
  const std::int32_t* values = LiveSystemState().values;
  if (!NewerLayout()) return {windowX, windowY, windowX + contentWidth, windowY + contentHeight};
  const std::int32_t marginX = values[kMarginXValue];
  const std::int32_t marginY = values[kMarginYValue];
  // With windowX 110, width 100 and margin 8 the frame spans 102 to 218; with windowY 140, height
  // 60 and margin 6 it spans 140 to 212.
  return {windowX - marginX, windowY, windowX + marginX + contentWidth, windowY + 2 * marginY + contentHeight};
}

// A line that was not laid out gets top and height 0, so its rectangle sits at the start of the
// text. Dividing the overhang by the magnification keeps it from growing with the scale: 3 / m is
// 3 at 1, 1 at 2 and 0 from 4 on.
Game_ChoiceWindow::Rect Game_ChoiceWindow::OptionRect(std::int32_t line) const {
  const std::int32_t m = WindowMagnification();
  std::int32_t top = 0, height = 0;
  if (line >= 0 && static_cast<std::size_t>(line) < lineHeights.size() &&
      static_cast<std::size_t>(line) < lineTops.size()) {
    top = lineTops[static_cast<std::size_t>(line)];
    height = lineHeights[static_cast<std::size_t>(line)];
  }
  if (!NewerLayout()) {
    // The cursor spans the frame's inside, 4 pixels in from each side.
    const std::int32_t inset = OldInset();
    return {windowX + 4, windowY + inset + top - 3 / m, windowX + contentWidth - 4,
            windowY + inset + top + height + 3 / m};
  }
  const std::int32_t* values = LiveSystemState().values;
  const std::int32_t sideX = std::min(values[kMarginXValue], 4) / m;
  const std::int32_t marginY = values[kMarginYValue];
  return {windowX - sideX, windowY - 3 / m + top + marginY, windowX + sideX + contentWidth,
          windowY + top + height + 3 / m + marginY};
}

void Game_ChoiceWindow::DrawNineSlice(const std::vector<std::int32_t>& cells, std::size_t first,
                                      std::int32_t cellWidth, std::int32_t cellHeight, const Rect& rect) const {
  // A failed load leaves the list empty; returning here keeps the cell index below within the
  // list.
  if (first + 9 > cells.size()) return;
  // Corners at their cell size, whatever the rectangle: in one smaller than
  // two corners they overlap and the middle pieces run backwards.
  const std::int32_t xs[4] = {rect.left, rect.left + cellWidth, rect.right - cellWidth, rect.right};
  // From 0 to 100 with cells of 16, the cuts fall at 0, 16, 84 and 100.
  const std::int32_t ys[4] = {rect.top, rect.top + cellHeight, rect.bottom - cellHeight, rect.bottom};
  const std::int32_t m = WindowMagnification();
  TextGraphics& graphics = CurrentTextGraphics();
  for (std::size_t row = 0; row < 3; ++row) {
    for (std::size_t column = 0; column < 3; ++column) {
      // A piece without width or height draws nothing.
      if (xs[column] == xs[column + 1] || ys[row] == ys[row + 1]) continue;
      // With first at 1, the centre piece is cell 1 + 1 * 3 + 1 = 5.
      graphics.DrawGraphStretched(xs[column] * m, ys[row] * m, xs[column + 1] * m, ys[row + 1] * m,
                                  cells[first + row * 3 + column]);
    }
  }
}

void Game_ChoiceWindow::Draw() {
  if (active == 0) return;
  TextGraphics& graphics = CurrentTextGraphics();
  if (frameAlpha > 0 && frameLoaded != 0) {
    if (frameAlpha == 255) {
      graphics.SetBlendMode(kBlendNone, 255);
    } else {
      graphics.SetBlendMode(kBlendAlpha, frameAlpha);
    }
    DrawNineSlice(frameCells, 1, frameCellWidth, frameCellHeight, FrameRect());
  }
  // The alpha of a frameless choice does not rise, so waiting for 255 would keep its cursor
  // hidden.
  if (chosen >= 0 && cursorLoaded != 0 && (frameShown == 0 || frameAlpha == 255)) {
    graphics.SetBlendMode(LiveSystemState().values[kCursorBlendValue] + 1, pulseValue);
    const std::int32_t frames = std::max(1, cursorFrames);
    // LoadImages can lower the frame count without touching the counter; the limit keeps an older
    // counter from picking cells past the image.
    const std::int32_t frame = std::min(frames - 1, cursorCounter / kCursorFrameTicks);
    DrawNineSlice(cursorCells, 9 * static_cast<std::size_t>(frame) + 1, cursorCellWidth, cursorCellHeight,
                  OptionRect(chosen));
  }
  // Ends the cursor's blend mode so that it does not carry over to the text.
  graphics.SetBlendMode(kBlendNone, 255);
  if (openDelay <= 0) RenderMessageText(*this, 1, 0.0, 1.0, 1.0);
}

void Game_ChoiceWindow::Reset() {
  Game_RunState& run = RunState();
  Game_MessageExchange& exchange = run.message;
  sourceText.clear();
  open = 0;
  active = 0;
  frameAlpha = 0;
  if (exchange.choiceResultSlot != -1 && exchange.choiceInterpreter != nullptr) {
    Game_Interpreter& waiting = *exchange.choiceInterpreter;
    // A slot out of range loses the result, but the interpreter is still released below.
    if (exchange.choiceResultSlot >= 0 && exchange.choiceResultSlot < Game_Interpreter::kBranchResultCount)
      waiting.branchResults[exchange.choiceResultSlot] = chosen + 2;
    waiting.waitMessage = false;
  }
  // Text left here would make the next Update open the same choice again.
  exchange.pendingChoices.clear();
  // Clearing slot and interpreter makes the delivery happen once: a second Reset in the same frame
  // changes no result, and no pointer is kept beyond the wait.
  exchange.choiceResultSlot = -1;
  exchange.choiceInterpreter = nullptr;
  run.windowOpen = 0;
  exchange.allOptionsEmpty = 0;
  exchange.closeRequest = 0;
  exchange.closeMessage = exchange.choiceFollows;
}

bool OpenChoices(const std::vector<std::string>& options, std::int32_t cancelValue, std::int32_t flags,
                 Game_Interpreter& waiting, std::int32_t resultSlot, std::int32_t choiceCount) {
  Game_MessageExchange& exchange = RunState().message;
  const std::size_t count = std::min<std::size_t>(options.size(), kMaxOptions);
  bool allEmpty = true;
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    // The break goes in even around an empty option, so later ones keep their index: Yes, an empty
    // option and No become three lines, and No stays at 2.
    if (i != 0) text += '\n';
    text += options[i];
    allEmpty = allEmpty && options[i].empty();
  }
  if (allEmpty) {
    // Nothing to show: the cancel branch is taken at once. The exchange's
    // all-empty flag is left alone, since a flag still set would end the
    // next real choice as soon as it is shown.
    if (resultSlot >= 0 && resultSlot < Game_Interpreter::kBranchResultCount)
      waiting.branchResults[resultSlot] = cancelValue + 2;
    // Nobody waits, not even for a message above: the list goes on while
    // that message stays on screen.
    waiting.waitMessage = false;
    return false;
  }
  exchange.pendingChoices = std::move(text);
  // The count may exceed the number of options; indexes without a line fail OptionEnabled and are
  // stepped over.
  exchange.choiceCount = choiceCount < 0 ? static_cast<std::int32_t>(count) : std::min(choiceCount, kMaxOptions);
  exchange.cancelValue = cancelValue;
  exchange.choiceFlags = flags;
  exchange.choiceResultSlot = resultSlot;
  exchange.choiceInterpreter = &waiting;
  waiting.waitMessage = true;
  return true;
}

}  // namespace GameRuntime
