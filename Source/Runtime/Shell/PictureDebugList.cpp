// F7 in test play: every picture in play gets an entry of four text rows
// (where it stands and what it shows; how it is drawn and how far its move
// has come; the events that showed and moved it last) and a small map of
// where it was drawn. Up, down and the wheel turn the pages; Shift or the
// middle button held when F7 comes limits the entries to the pictures
// under the mouse.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/NumberConversion.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/TextControlCodes.h"
#include "Runtime/Picture/TextGraphics.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/TestPlayScreenParts.h"
#include "Runtime/Shell/TestPlayScreens.h"

namespace GameRuntime {

namespace {

using testplay::Box;
using testplay::Write;

constexpr std::int32_t kMouseOver = 8;
// A held key turns a further page once its counter passes this.
constexpr std::int32_t kHoldPolls = 12;
constexpr std::size_t kTextBytes = 150;

std::int32_t g_Page = 0;

const char* Text(const char16_t* key) { return LocalizeMessage(key); }

const char* AnchorName(std::int32_t anchor) {
  static const char16_t* const kNames[] = {u"左上", u"中心", u"左下", u"右上", u"右下", u"中央上", u"中央下"};
  return anchor >= 0 && anchor < 7 ? Text(kNames[anchor]) : "";
}

// The source part of the first line: label and name.
std::string SourceText(const Game_Picture& p, const char** label) {
  if (p.isString != 0) {
    *label = Text(u"文字列:");
    std::string text = RevertDisplayCodes(StripControlRuns(p.textBox.sourceText));
    // Cut by bytes, also inside a character: the list shows a preview.
    if (text.size() > kTextBytes) text.resize(kTextBytes);
    std::string shown;
    for (char c : text) {
      if (c == '\n') {
        shown += "\\n";
      } else {
        shown += c;
      }
    }
    return shown;
  }
  *label = p.isWindow != 0 ? Text(u"ウィンドウ:") : Text(u"ファイル:");
  return p.fileName;
}

class PictureList {
 public:
  PictureList(Game_FrameClock& clock) : clock_(clock), calls_(CurrentTextGraphics()), screen_(testplay::Measure()) {}

  void Run() {
    Game_InputState& input = InputState();
    mouseX_ = input.mouseX;
    mouseY_ = input.mouseY;
    underCursor_ = input.shift != 0 || input.mouseHeldNow[2] != 0;
    background_ = calls_.CaptureScreenToGraph(screen_.width, screen_.height);
    const testplay::OpenBackground open(background_);
    calls_.SetDrawTint(255, 255, 255);
    lineHeight_ = screen_.chip == 16 && screen_.scale == 1 ? 9 : 10;
    testplay::UseScreenFont(calls_);

    std::vector<Game_Picture>& pictures = LivePictures().pictures;
    count_ = 0;
    for (Game_Picture& p : pictures) {
      if (!underCursor_ || UnderCursor(p)) ++count_;
    }
    // A screen too low for one entry still shows one per page.
    perPage_ = std::max(1, (screen_.height - 28) / (4 * lineHeight_));
    const std::int32_t lastPage = std::max(0, (count_ - 1) / perPage_);
    g_Page = std::min(g_Page, lastPage);
    // A screen lower than 30 pixels still gets a scale for its thumbnails.
    thumbScale_ = std::max(1, screen_.height / 30 / screen_.scale);

    DrawPage();
    if (!Wait()) return;
    testplay::CloseScreen(calls_, background_);
  }

 private:
  bool UnderCursor(Game_Picture& p) {
    // The wait loop's input updates move the mouse; the test keeps to
    // where it stood when the list opened.
    Game_InputState& input = InputState();
    input.mouseX = mouseX_;
    input.mouseY = mouseY_;
    return p.GetCurrentValue(kMouseOver) == 1;
  }

  void DrawPage() {
    const std::int32_t w = screen_.width, h = screen_.height, lh = lineHeight_;
    calls_.DrawGraphAt(0, 0, background_);
    testplay::Darken(calls_, 190, 0, 0, w, h);
    Write(calls_, 0, 0,
          Text(u"■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセル\uFF65Ctrlで抜ける\uFF09"), 255, 255,
          111);

    std::vector<Game_Picture>& pictures = LivePictures().pictures;
    const std::size_t size = pictures.size();
    std::size_t at = 0;
    if (!underCursor_) {
      at = std::min(size, static_cast<std::size_t>(g_Page) * static_cast<std::size_t>(perPage_));
    } else {
      for (std::int64_t skip = static_cast<std::int64_t>(g_Page) * perPage_; at < size && skip > 0; ++at) {
        if (UnderCursor(pictures[at])) --skip;
      }
    }
    std::int32_t y = 2 * lh;
    std::int32_t shown = 0;
    for (; at < size; ++at) {
      if (underCursor_ && !UnderCursor(pictures[at])) continue;
      DrawEntry(pictures[at], y);
      ++shown;
      y += 4 * lh;
      // The page also ends after the entries a page turn steps over: where
      // the space below the last entry leaves room for one more (screens of
      // 540 or 600 pixels, lines of 9), that entry would show again at the
      // top of the next page.
      if (shown >= perPage_ || y >= h - 28) {
        ++at;
        break;
      }
    }
    const std::int32_t end = static_cast<std::int32_t>(at);

    Write(calls_, 0, y,
          FormatMessageUtf8(Text(u"■■■■  %d / %d ■■■■"), std::min((g_Page + 1) * perPage_, count_), count_), 255,
          255, 111);
    const std::int64_t c = std::max(count_, 1);
    calls_.SetBlendMode(1, 190);
    if (w <= 640) {
      Box(calls_, 620, 5, 636, 475, 225, 225, 255, false);
      Box(calls_, 620, static_cast<std::int32_t>(470 * (end - shown) / c + 5), 636,
          static_cast<std::int32_t>(470 * end / c + 5), 125, 125, 255, true);
    } else if (w >= 800) {
      const std::int64_t span = h - 10;
      Box(calls_, 780, 5, 796, h - 5, 225, 225, 255, false);
      Box(calls_, 780, static_cast<std::int32_t>(span * (end - shown) / c + 5), 796,
          static_cast<std::int32_t>(span * end / c + 5), 125, 125, 255, true);
    }
    calls_.SetBlendMode(0, 255);
    calls_.PresentFrame();
    nextHeld_ = 0;
    previousHeld_ = 0;
  }

  void DrawEntry(Game_Picture& p, std::int32_t y) {
    const std::int32_t w = screen_.width, h = screen_.height, lh = lineHeight_, s = thumbScale_;
    const char* label = "";
    if (p.freeForm == 0) {
      const std::string name = SourceText(p, &label);
      Write(calls_, 0, y,
            FormatMessageUtf8(Text(u"■ID: %d / X:%d Y:%d [%s] サイズ=X:%d Y:%d / %s%s"), p.number,
                              p.GetCurrentValue(0), p.GetCurrentValue(1), AnchorName(p.anchor), p.GetCurrentValue(2),
                              p.GetCurrentValue(3), label, name.c_str()),
            255, 255, 255);
      const std::int32_t x0 = w > 800 ? 630 : 500;
      Box(calls_, x0 - 1, y - 1, x0 + 30 * w / std::max(h, 1) + 1, y + 31, 155, 155, 155, false);
      const double left = std::min(p.drawnLeft, p.drawnRight) / s;
      const double right = std::max(p.drawnLeft, p.drawnRight) / s;
      const double top = std::min(p.drawnTop, p.drawnBottom) / s;
      const double bottom = std::max(p.drawnTop, p.drawnBottom) / s;
      const std::int32_t x1 = TruncateTo<std::int32_t>(x0 + left), y1 = TruncateTo<std::int32_t>(y + top);
      const std::int32_t x2 = TruncateTo<std::int32_t>(x0 + 1 + right), y2 = TruncateTo<std::int32_t>(y + 1 + bottom);
      calls_.SetBlendMode(1, 120);
      Box(calls_, x1, y1, x2, y2, 205, 105, 105, true);
      calls_.SetBlendMode(0, 255);
      Box(calls_, x1, y1, x2, y2, 255, 105, 105, false);
    } else {
      const double done = std::max(p.remainingFrames, 0);
      const double total = std::max(p.totalFrames, 1);
      std::int32_t cx[4], cy[4];
      for (int k = 0; k < 4; ++k) {
        cx[k] = TruncateTo<std::int32_t>(p.cornerX[k] + (p.cornerXStart[k] - p.cornerX[k]) * done / total);
        cy[k] = TruncateTo<std::int32_t>(p.cornerY[k] + (p.cornerYStart[k] - p.cornerY[k]) * done / total);
      }
      Write(calls_, 0, y,
            FormatMessageUtf8(Text(u"■ID: %d / 左上[%d,%d] 右上[%d,%d] 左下[%d,%d] 右下[%d,%d] / %s%s"), p.number,
                              cx[0], cy[0], cx[1], cy[1], cx[2], cy[2], cx[3], cy[3], Text(u"自由変形:"),
                              p.fileName.c_str()),
            255, 255, 255);
      Box(calls_, 549, y - 1, 591, y + 31, 155, 155, 155, false);
      std::int32_t px[4], py[4];
      for (int k = 0; k < 4; ++k) {
        px[k] = 550 + cx[k] / s;
        py[k] = y + cy[k] / s;
      }
      calls_.SetBlendMode(1, 255);
      const std::uint32_t fill = calls_.MakeColor(105, 55, 55);
      calls_.DrawTriangle(px[0], py[0], px[1], py[1], px[2], py[2], fill, 1);
      calls_.DrawTriangle(px[3], py[3], px[1], py[1], px[2], py[2], fill, 1);
      calls_.SetBlendMode(0, 255);
      const std::uint32_t edge = calls_.MakeColor(255, 105, 105);
      const int order[5] = {0, 1, 3, 2, 0};
      for (int i = 0; i < 4; ++i) {
        calls_.DrawLine(px[order[i]], py[order[i]], px[order[i + 1]], py[order[i + 1]], edge, 1);
      }
    }
    const std::int32_t delay = p.queuedArgs.size() >= 2 && !p.queuedArgs[0].empty() ? p.queuedArgs[0][0] : 0;
    Write(calls_, 0, y + lh,
          FormatMessageUtf8(
              Text(u"\u3000不透明度:%d / 角度:%d / 拡大率 横%d\uFF05 縦%d\uFF05 /動作フレーム:残%d(ディレイ:%d)"),
              p.GetCurrentValue(5), p.GetCurrentValue(6), p.GetCurrentValue(7), p.GetCurrentValue(12),
              std::max(p.remainingFrames, 0), delay),
          220, 220, 220);
    const std::string shownBy = PictureOriginText(p, false);
    const std::string movedBy = PictureOriginText(p, true);
    Write(calls_, 0, y + 2 * lh,
          FormatMessageUtf8(Text(u"\u3000最後に[表示]したEv 【%s】 /  最後に[移動]したEv 【%s】"), shownBy.c_str(),
                            movedBy.c_str()),
          220, 220, 220);
    const std::int32_t lineY = y + 3 * lh + 4;
    calls_.DrawLine(0, lineY, std::min(w - 30, 770), lineY, calls_.MakeColor(127, 127, 255), 1);
  }

  // Moves one page on when there is one; otherwise closes with the page
  // back at 0 unless `stay`. True when the list closes.
  bool Forward(bool stay) {
    if (count_ > (g_Page + 1) * perPage_) {
      ++g_Page;
      DrawPage();
      return false;
    }
    if (stay) return false;
    g_Page = 0;
    return true;
  }

  void Back() {
    g_Page = std::max(0, g_Page - 1);
    DrawPage();
  }

  // False when the program is to end.
  bool Wait() {
    for (;;) {
      if (testplay::QuitRequested(clock_)) return false;
      Game_InputState::Update();
      const Game_InputState& in = InputState();
      const bool downStep = in.dir4Pressed == 2 || in.wheel <= -1;
      if (in.confirmPressed != 0 || in.mousePressed[0] != 0 || downStep) {
        if (Forward(downStep)) return true;
      }
      if (in.confirm != 0 || in.mouseHeldNow[0] != 0 || in.dir4 == 2) {
        if (++nextHeld_ > kHoldPolls && Forward(in.dir4 == 2)) return true;
      } else {
        nextHeld_ = 0;
      }
      if (in.dir4Pressed == 8 || in.wheel >= 1) {
        Back();
      } else if (in.dir4 == 8) {
        if (++previousHeld_ > kHoldPolls) Back();
      } else {
        previousHeld_ = 0;
      }
      if (in.ctrlPressed != 0 || in.cancel != 0 || in.mouseHeldNow[1] != 0) return true;
      clock_.WaitMilliseconds(16);
    }
  }

  Game_FrameClock& clock_;
  TextGraphics& calls_;
  testplay::ScreenMeasures screen_;
  std::int32_t mouseX_ = 0, mouseY_ = 0;
  bool underCursor_ = false;
  int background_ = -1;
  std::int32_t lineHeight_ = 10;
  std::int32_t count_ = 0;
  std::int32_t perPage_ = 1;
  std::int32_t thumbScale_ = 1;
  std::int32_t nextHeld_ = 0;
  std::int32_t previousHeld_ = 0;
};

}  // namespace

std::string PictureOriginText(const Game_Picture& p, bool moved) {
  const std::int32_t mapId = moved ? p.movedMapId : p.shownMapId;
  const std::int32_t mapEvent = moved ? p.movedMapEvent : p.shownMapEvent;
  const std::int32_t common = moved ? p.movedCommonEvent : p.shownCommonEvent;
  const std::int32_t line = moved ? p.movedLine : p.shownLine;
  std::string text;
  if (mapEvent != -1) {
    text += " Map" + std::to_string(mapId) + (moved ? " MapEv" : " Ev") + std::to_string(mapEvent);
  }
  if (common != -1) text += Text(u" コモン") + std::to_string(common);
  if (line != -1) text += " / " + std::to_string(line) + Text(u"行 ");
  return text;
}

void ShowPictureDebugList(Game_FrameClock& clock) {
  if (g_Shell.testPlay == 0) return;
  PictureList(clock).Run();
}

std::int32_t PictureDebugListPage() { return g_Page; }

void testplay::ResetPictureListPage() { g_Page = 0; }

}  // namespace GameRuntime
