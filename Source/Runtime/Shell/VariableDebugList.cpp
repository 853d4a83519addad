// The F9 variable list of test play: the normal and spare variables, the
// string variables, the engine values and the engine strings, each row
// with its name from the system database, in columns of 320 pixels. A page
// holds as many columns as fit the screen; confirm or a click turns it.
#include <algorithm>
#include <iterator>
#include <vector>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/TextGraphics.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/TestPlayScreenParts.h"
#include "Runtime/Shell/TestPlayScreens.h"

namespace GameRuntime {

namespace {

using testplay::Write;

constexpr std::int32_t kColumnWidth = 320;
constexpr std::int32_t kRowHeight = 10;
// A held confirm key turns the page once its counter passes this.
constexpr std::int32_t kHoldPolls = 30;
constexpr std::size_t kStringBytes = 32;
// System database types that name the rows of each section.
constexpr std::int32_t kNormalVariableNames = 14;
constexpr std::int32_t kStringVariableNames = 4;
constexpr std::int32_t kEngineStringNames = 5;
constexpr std::int32_t kEngineValueNames = 6;

std::int32_t g_Shift = 0;

const char* Text(const char16_t* key) { return LocalizeMessage(key); }

std::string Head(std::string text) {
  if (text.size() > kStringBytes) text.resize(kStringBytes);
  return text;
}

struct Section {
  const char16_t* header;
  // One entry per group of rows: the naming type and, for the normal
  // variables, the set.
  std::vector<std::int32_t> types;
};

class VariableList {
 public:
  VariableList(Game_FrameClock& clock) : clock_(clock), calls_(CurrentTextGraphics()), screen_(testplay::Measure()) {}

  // False when the program is to end.
  bool Show() {
    const std::int32_t w = screen_.width, h = screen_.height, m = screen_.scale;
    background_ = calls_.CaptureScreenToGraph(w, h);
    const testplay::OpenBackground open(background_);
    calls_.SetDrawTint(255, 255, 255);
    testplay::UseScreenFont(calls_);
    pageWidth_ = std::max(kColumnWidth, ((w / m * m + 20) / kColumnWidth) * kColumnWidth);
    testplay::Darken(calls_, 190, 0, 0, w, h);
    const Game_Interpreter& main = LiveSystemState().mainInterpreter;
    Write(calls_, -g_Shift, 0,
          FormatMessageUtf8(Text(u"Ev%d CommonEv%d %d行"), main.mapEventId, main.commonEventId, main.line), 255, 255,
          255);

    Game_Variables& vars = LiveVariables();
    std::vector<std::int32_t> normalTypes;
    for (std::size_t s = 0; s < vars.variableSets.size(); ++s) {
      normalTypes.push_back(kNormalVariableNames + static_cast<std::int32_t>(s));
    }
    const Section sections[] = {
        {u"■通常変数-----", normalTypes},
        {u"■文字列変数---", {kStringVariableNames}},
        {u"■\uFF7C\uFF7D\uFF83\uFF91変数-----", {kEngineValueNames}},
        {u"■\uFF7C\uFF7D\uFF83\uFF91文字列(読み取り専用)---", {kEngineStringNames}},
    };
    // A missing type counts -1 towards the total, as its row count says.
    totalRows_ = 0;
    for (const Section& section : sections) {
      for (std::int32_t type : section.types) totalRows_ += SystemDatabase.GetDataCount(type);
    }

    x_ = 0;
    std::int32_t y = 10;
    for (std::size_t k = 0; k < std::size(sections); ++k) {
      if (y >= h - 8) {
        y = 0;
        x_ += kColumnWidth;
      }
      Write(calls_, x_ - g_Shift, y, Text(sections[k].header), 255, 255, 111);
      y += kRowHeight;
      for (std::size_t g = 0; g < sections[k].types.size(); ++g) {
        const std::int32_t type = sections[k].types[g];
        const std::int32_t rows = SystemDatabase.GetDataCount(type);
        for (std::int32_t r = 0; r < rows; ++r) {
          if (y >= h - 28) {
            y = 0;
            x_ += kColumnWidth;
          }
          if (x_ >= pageWidth_) {
            if (!PageBreak()) return false;
            x_ = 0;
          }
          Write(calls_, x_ - g_Shift, y, RowText(k, static_cast<std::int32_t>(g), type, r), 255, 255, 255);
          y += kRowHeight;
          ++rowsDone_;
        }
      }
    }
    ScrollBar();
    calls_.PresentFrame();
    if (!WaitForPage()) return false;
    testplay::CloseScreen(calls_, background_);
    return true;
  }

  // The column of the last row.
  std::int32_t LastColumn() const { return x_; }
  std::int32_t PageWidth() const { return pageWidth_; }

 private:
  std::string RowText(std::size_t section, std::int32_t set, std::int32_t type, std::int32_t r) {
    Game_Variables& vars = LiveVariables();
    const std::string name = SystemDatabase.GetDataName(type, r, 0);
    switch (section) {
      case 0:
        return FormatMessageUtf8(Text(u"■V%d-%.2i:%5d(%s)"), set, r,
                                 vars.GetIntValue(2000000 + set * 100000 + r), name.c_str());
      case 1:
        return FormatMessageUtf8(Text(u"●S%.2i:%s(%s)"), r, Head(vars.GetStringValue(3000000 + r)).c_str(),
                                 name.c_str());
      case 2:
        return FormatMessageUtf8(Text(u"★Sys%.2i:%5d(%s)"), r, vars.GetIntValue(9000000 + r), name.c_str());
      default:
        return FormatMessageUtf8(Text(u"\u203BSysS%.2i:%s(%s)"), r, Head(vars.GetStringValue(9900000 + r)).c_str(),
                                 name.c_str());
    }
  }

  void ScrollBar() {
    const std::int32_t w = screen_.width, h = screen_.height;
    // A database whose rows add up to nothing still draws a bar.
    const std::int64_t n = std::max(totalRows_, 1);
    calls_.SetBlendMode(1, 190);
    testplay::Box(calls_, 5, h - 10, w - 5, h, 225, 225, 255, false);
    testplay::Box(calls_, static_cast<std::int32_t>(std::int64_t{w - 10} * pageFirst_ / n + 5), h - 10,
                  static_cast<std::int32_t>(std::int64_t{w - 10} * rowsDone_ / n + 5), h, 125, 125, 255, true);
    calls_.SetBlendMode(1, 255);
  }

  bool PageBreak() {
    ScrollBar();
    pageFirst_ = rowsDone_;
    calls_.PresentFrame();
    if (!WaitForPage()) return false;
    calls_.DrawGraphAt(0, 0, background_);
    testplay::Darken(calls_, 190, 0, 0, screen_.width, screen_.height);
    return true;
  }

  // False when the program is to end.
  bool WaitForPage() {
    for (;;) {
      if (testplay::QuitRequested(clock_)) return false;
      Game_InputState::Update();
      const Game_InputState& in = InputState();
      if (in.confirmPressed != 0 || in.mousePressed[0] != 0) return true;
      if (in.confirm != 0 || in.mouseHeldNow[0] != 0) {
        // The counter is not reset by a turned page: a key held on turns
        // one page per poll.
        if (++held_ > kHoldPolls) return true;
      } else {
        held_ = 0;
        clock_.WaitMilliseconds(16);
      }
    }
  }

  Game_FrameClock& clock_;
  TextGraphics& calls_;
  testplay::ScreenMeasures screen_;
  int background_ = -1;
  std::int32_t pageWidth_ = kColumnWidth;
  std::int32_t x_ = 0;
  std::int32_t totalRows_ = 0;
  std::int32_t rowsDone_ = 0;
  std::int32_t pageFirst_ = 0;
  std::int32_t held_ = 0;
};

}  // namespace

void ShowVariableDebugList(Game_FrameClock& clock, bool reset) {
  if (g_Shell.testPlay == 0) return;
  if (reset) g_Shift = 0;
  for (;;) {
    VariableList list(clock);
    if (!list.Show()) return;
    // Columns right of the screen: the list is shown again moved left.
    // The shift grows with every pass, so the passes end.
    const testplay::ScreenMeasures screen = testplay::Measure();
    const std::int32_t x = list.LastColumn();
    if (g_Shift > x - screen.height) return;
    g_Shift = std::min(x + 6 * screen.chip * screen.scale, g_Shift + list.PageWidth());
  }
}

std::int32_t VariableDebugListShift() { return g_Shift; }

void testplay::ResetVariableListShift() { g_Shift = 0; }

void TestPlayScreens_ResetForTests() {
  testplay::ResetPictureListPage();
  testplay::ResetVariableListShift();
}

}  // namespace GameRuntime
