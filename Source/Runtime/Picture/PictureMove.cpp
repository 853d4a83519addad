// Picture moves, free-form moves, erases, the delayed-command queue and the
// per-frame step of one picture.
//
// A move keeps a target and a start for every value and counts
// remainingFrames down from totalFrames; what shows in between is
// target + (start - target) * remaining / total. A move that begins while
// another runs first takes the value of this moment as its new start, so
// chained moves do not jump. Frame counts are 60-per-second frames: each
// game frame takes N of them (N frames per update).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/DebugWindow.h"
#include "Runtime/Data/NumberConversion.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Picture/MessageRenderer.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/PictureSource.h"
#include "Runtime/Picture/PictureWatch.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameMain.h"

namespace GameRuntime {

namespace {

// A string picture reveals at most this many units.
constexpr double kMostRevealed = 5.0e7;
// Shake counts from here on never run out.
constexpr std::int32_t kEndlessShake = 100000;

std::int32_t Frames() { return std::max(1, FrameTiming().framesPerUpdate); }

// target + (start - target) * remaining / total in 64-bit integers, so that
// large values cannot wrap on the way.
std::int32_t IntegerBetween(std::int32_t start, std::int32_t target, std::int32_t remaining, std::int32_t total) {
  const std::int64_t value = (static_cast<std::int64_t>(start) - target) * remaining / total + target;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

double DoubleBetween(double start, double target, std::int32_t remaining, std::int32_t total) {
  return (start - target) * remaining / total + target;
}

bool Keeps(std::int32_t value) { return value == Game_Picture::kKeepValue; }

// The offset of the anchor point from the top-left corner of the zoomed
// cell. Codes outside 0-6 are placed as the top-left code.
void AnchorOffset(std::int32_t anchor, double width, double height, double zoomX, double zoomY, double& offX,
                  double& offY) {
  const double w = width * zoomX / 100.0;
  const double h = height * zoomY / 100.0;
  const double halfW = width * 0.5 * zoomX / 100.0;
  const double halfH = height * 0.5 * zoomY / 100.0;
  switch (anchor) {
    case kAnchorCenter: offX = halfW, offY = halfH; return;
    case kAnchorBottomLeft: offX = 0.0, offY = h; return;
    case kAnchorTopRight: offX = w, offY = 0.0; return;
    case kAnchorBottomRight: offX = w, offY = h; return;
    case kAnchorTopCenter: offX = halfW, offY = 0.0; return;
    case kAnchorBottomCenter: offX = halfW, offY = h; return;
    default: offX = 0.0, offY = 0.0; return;
  }
}

void ReportPatternTooLarge(const Game_Picture& picture, std::size_t cells) {
  const std::string message =
      FormatMessageUtf8(LocalizeMessage(u"\uFF74\uFF97\uFF70【ピクチャ】パターン番号が大きすぎます\uFF01 >ID%d パターン%d(Max%d)"),
                        picture.number, picture.pattern, static_cast<std::int32_t>(cells));
  const std::string detail = LocalizeMessage(u"\u203Bディレイが設定されていた場合は、↓の位置とは異なります");
  ShowErrorReport(true, message, detail, FormatErrorPosition());
}

}  // namespace

// ---- Shared steps of the moves ---------------------------------------------------------------

namespace {

// A free-form picture in mid-move: corners, zoom, angle, opacity and
// colour start from where they stand now (an opacity left at the earlier
// move's start would make the picture blink back to it). Pattern and blend
// mode keep the start of the earlier move: neither is drawn between its two
// ends.
void FreeFormStartsTakeCurrent(Game_Picture& p) {
  const std::int32_t r = p.remainingFrames;
  const std::int32_t t = std::max(p.totalFrames, 1);
  for (int i = 0; i < 4; ++i) {
    p.cornerXStart[i] = std::trunc(DoubleBetween(p.cornerXStart[i], p.cornerX[i], r, t));
    p.cornerYStart[i] = std::trunc(DoubleBetween(p.cornerYStart[i], p.cornerY[i], r, t));
  }
  p.zoomXStart = DoubleBetween(p.zoomXStart, p.zoomX, r, t);
  p.zoomYStart = DoubleBetween(p.zoomYStart, p.zoomY, r, t);
  // Worked in doubles: the difference of two angles from variables may lie
  // beyond the 32-bit range though the start lands inside it.
  p.angleStart = TruncateTo<std::int32_t>(std::trunc((static_cast<double>(p.angleStart) - p.angle) * r / t) + p.angle);
  p.opacityStart = IntegerBetween(p.opacityStart, p.opacity, r, t);
  p.colorRStart = IntegerBetween(p.colorRStart, p.colorR, r, t);
  p.colorGStart = IntegerBetween(p.colorGStart, p.colorG, r, t);
  p.colorBStart = IntegerBetween(p.colorBStart, p.colorB, r, t);
}

// The same for a picture that is not free-form: position, angle, opacity,
// zoom and colour.
void PlainStartsTakeCurrent(Game_Picture& p) {
  const std::int32_t r = p.remainingFrames;
  const std::int32_t t = std::max(p.totalFrames, 1);
  p.xStart = std::trunc(DoubleBetween(p.xStart, p.x, r, t));
  p.yStart = std::trunc(DoubleBetween(p.yStart, p.y, r, t));
  p.angleStart = IntegerBetween(p.angleStart, p.angle, r, t);
  p.opacityStart = IntegerBetween(p.opacityStart, p.opacity, r, t);
  p.zoomXStart = DoubleBetween(p.zoomXStart, p.zoomX, r, t);
  p.zoomYStart = DoubleBetween(p.zoomYStart, p.zoomY, r, t);
  p.colorRStart = IntegerBetween(p.colorRStart, p.colorR, r, t);
  p.colorGStart = IntegerBetween(p.colorGStart, p.colorG, r, t);
  p.colorBStart = IntegerBetween(p.colorBStart, p.colorB, r, t);
}

// Stores the targets the arguments do not leave as they are.
void SetTargets(Game_Picture& p, std::int32_t pattern, std::int32_t opacity, std::int32_t blendMode, std::int32_t zoomX,
                std::int32_t zoomY, std::int32_t angle, std::int32_t color) {
  if (!Keeps(pattern)) p.pattern = pattern;
  if (!Keeps(opacity)) p.opacity = opacity;
  if (blendMode != Game_Picture::kKeepBlendMode) p.blendMode = blendMode;
  if (!Keeps(zoomX) && !Keeps(zoomY)) {
    p.zoomX = zoomX;
    p.zoomY = zoomY;
  }
  if (!Keeps(angle)) p.angle = angle;
  if ((color & kColorUnchangedBit) == 0) {
    p.colorR = PackedColorOffset(color, 0);
    p.colorG = PackedColorOffset(color, 1);
    p.colorB = PackedColorOffset(color, 2);
  }
}

// An image picture may not show a pattern past its cells. True when the
// pattern fits (or the picture has no cells to check against); false
// after the report.
bool PatternFits(const Game_Picture& p) {
  if (p.isString != 0 || p.isWindow != 0 || p.cellGraphs.empty()) return true;
  if (p.pattern <= static_cast<std::int32_t>(p.cellGraphs.size())) return true;
  ReportPatternTooLarge(p, p.cellGraphs.size());
  return false;
}

// Runs out the frames of the running move: the counter falls by N and rests
// at -1.
void CountDownForNewMove(Game_Picture& p) {
  p.remainingFrames -= Frames();
  if (p.remainingFrames < 0) p.remainingFrames = -1;
}

// Queues a delayed move (watch kind 1) or erase (watch kind 2).
void QueueEntry(Game_Picture& p, std::vector<std::int32_t> args, std::int32_t watchKind) {
  p.QueueCommand(std::move(args), std::string(), watchKind);
}

}  // namespace

// ---- Move -----------------------------------------------------------------------------------

void Game_Picture::Move(std::int32_t newX, std::int32_t newY, std::int32_t newPattern, std::int32_t newOpacity,
                        std::int32_t newBlendMode, std::int32_t frames, std::int32_t newZoomX, std::int32_t newZoomY,
                        std::int32_t newAngle, std::int32_t color, std::int32_t delay, std::int32_t relative) {
  if (delay >= 1) {
    QueueEntry(*this, {delay, kQueuedMove, newX, newY, newPattern, newOpacity, newBlendMode, frames, newZoomX, newZoomY,
                       newAngle, color, relative != 0 ? 1 : 0}, 1);
    return;
  }
  CountDownForNewMove(*this);
  if (freeForm == 0) {
    if (remainingFrames < 1) {
      SetStartsToTargets(*this, false, true);
    } else {
      PlainStartsTakeCurrent(*this);
    }
    anchorStart = anchor;
    // A move is given in the picture's own coordinates: map coordinates for
    // a picture linked to the map, with no scroll added (a show adds it).
    x = newX + (relative != 0 ? xStart : 0.0);
    y = newY + (relative != 0 ? yStart : 0.0);
  } else {
    if (remainingFrames < 1) {
      SetStartsToTargets(*this, true, false);
    } else {
      FreeFormStartsTakeCurrent(*this);
    }
    anchorStart = anchor;
    if (relative != 0) {
      for (int i = 0; i < 4; ++i) {
        cornerX[i] = cornerXStart[i] + newX;
        cornerY[i] = cornerYStart[i] + newY;
      }
    } else {
      // The centre of the corners goes to the new position.
      const double dx = newX - std::trunc((cornerXStart[0] + cornerXStart[1] + cornerXStart[2] + cornerXStart[3]) * 0.25);
      const double dy = newY - std::trunc((cornerYStart[0] + cornerYStart[1] + cornerYStart[2] + cornerYStart[3]) * 0.25);
      for (int i = 0; i < 4; ++i) {
        cornerX[i] = cornerXStart[i] + dx;
        cornerY[i] = cornerYStart[i] + dy;
      }
    }
  }
  SetTargets(*this, newPattern, newOpacity, newBlendMode, newZoomX, newZoomY, newAngle, color);
  if (isString != 0) MeasureTextBox(textBox, &cellWidth, &cellHeight);
  if (!PatternFits(*this)) return;
  remainingFrames = totalFrames = frames;
}

// ---- Turning free-form ------------------------------------------------------------------------

void StandCornersWhereShown(Game_Picture& p) {
  // A window or shape covers its window size; anything else its cell.
  const bool window = p.isWindow != 0;
  const double w = window ? p.splitX : p.cellWidth, h = window ? p.splitY : p.cellHeight;
  const double e = PixelScale == 1 ? 0.5 : 0.0;
  double offX = 0.0, offY = 0.0;
  AnchorOffset(p.anchor, w, h, p.zoomX, p.zoomY, offX, offY);
  double left = p.x - offX, top = p.y - offY;
  double zx = p.zoomX, zy = p.zoomY;
  if (p.remainingFrames != -1) {
    const std::int32_t r = std::max(p.remainingFrames, 0);
    const std::int32_t t = std::max(p.totalFrames, 1);
    double startOffX = 0.0, startOffY = 0.0;
    AnchorOffset(p.anchorStart, window ? p.splitX : p.cellWidthStart, window ? p.splitY : p.cellHeightStart,
                 p.zoomXStart, p.zoomYStart, startOffX, startOffY);
    left = DoubleBetween(p.xStart - startOffX, left, r, t);
    top = DoubleBetween(p.yStart - startOffY, top, r, t);
    zx = DoubleBetween(p.zoomXStart, p.zoomX, r, t);
    zy = DoubleBetween(p.zoomYStart, p.zoomY, r, t);
  }
  p.drawnLeft = std::trunc(left);
  p.drawnTop = std::trunc(top);
  p.drawnRight = std::trunc(left + w * zx / 100.0 + e);
  p.drawnBottom = std::trunc(top + h * zy / 100.0 + e);
  // A free-form picture is drawn scaled by its zoom about the middle of its
  // corners, so the corners hold the unscaled cell around the middle of
  // that rectangle: scaled, it covers the rectangle again. Corners of the
  // zoomed rectangle would be zoomed twice, and the picture would leap to
  // that size as it turns free-form.
  const double cornerLeft = std::trunc(left + w * zx / 200.0 - w / 2.0);
  const double cornerTop = std::trunc(top + h * zy / 200.0 - h / 2.0);
  StandCornersAt(p, cornerLeft, cornerTop, cornerLeft + w, cornerTop + h);
}

// ---- Free-form move ---------------------------------------------------------------------------

void Game_Picture::MoveFreeForm(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                std::int32_t y2, std::int32_t x3, std::int32_t y3, std::int32_t newPattern,
                                std::int32_t newOpacity, std::int32_t newBlendMode, std::int32_t frames,
                                std::int32_t newZoomX, std::int32_t newZoomY, std::int32_t newAngle, std::int32_t color,
                                std::int32_t delay, std::int32_t relative) {
  if (delay >= 1) {
    QueueEntry(*this, {delay, kQueuedMoveFreeForm, x0, y0, x1, y1, x2, y2, x3, y3, newPattern, newOpacity,
                       newBlendMode, frames, newZoomX, newZoomY, newAngle, color, relative != 0 ? 1 : 0}, 1);
    return;
  }
  if (isString != 0 || isWindow != 0) {
    Move(x0, y0, newPattern, newOpacity, newBlendMode, frames, newZoomX, newZoomY, newAngle, color, delay, relative);
    return;
  }
  if (freeForm == 0) StandCornersWhereShown(*this);
  CountDownForNewMove(*this);
  if (remainingFrames < 1) {
    SetStartsToTargets(*this, true, false);
  } else {
    FreeFormStartsTakeCurrent(*this);
  }
  anchorStart = anchor;
  const std::int32_t xs[4] = {x0, x1, x2, x3};
  const std::int32_t ys[4] = {y0, y1, y2, y3};
  for (int i = 0; i < 4; ++i) {
    cornerX[i] = xs[i] + (relative != 0 ? cornerXStart[i] : 0.0);
    cornerY[i] = ys[i] + (relative != 0 ? cornerYStart[i] : 0.0);
  }
  SetTargets(*this, newPattern, newOpacity, newBlendMode, newZoomX, newZoomY, newAngle, color);
  if (!PatternFits(*this)) return;
  remainingFrames = totalFrames = frames;
  freeForm = 1;
}

// ---- Erase and release ------------------------------------------------------------------------

void Game_Picture::Erase(std::int32_t frames, std::int32_t delay, std::int32_t color) {
  if (delay >= 1) {
    QueueEntry(*this, {delay, kQueuedErase, frames, color}, 2);
    return;
  }
  if (erasing != 0) return;
  // A fading picture is drawn standing still at its targets. A move under
  // way stops where it is drawn now: its values there become start and
  // target alike (else the picture would leap to where the move was
  // heading), and the fade starts from the opacity it has now. The colour
  // goes on from here to its target over the fade.
  CountDownForNewMove(*this);
  if (remainingFrames >= 1) {
    if (freeForm != 0) {
      FreeFormStartsTakeCurrent(*this);
    } else {
      PlainStartsTakeCurrent(*this);
    }
    x = xStart;
    y = yStart;
    zoomX = zoomXStart;
    zoomY = zoomYStart;
    angle = angleStart;
    opacity = opacityStart;
    for (int i = 0; i < 4; ++i) {
      cornerX[i] = cornerXStart[i];
      cornerY[i] = cornerYStart[i];
    }
  } else {
    SetStartsToTargets(*this, true, true);
  }
  remainingFrames = totalFrames = frames;
  if ((color & kColorUnchangedBit) == 0) {
    colorR = PackedColorOffset(color, 0);
    colorG = PackedColorOffset(color, 1);
    colorB = PackedColorOffset(color, 2);
  }
  erasing = 1;
  if (frames < 1) {
    // Gone at once. The erasing flag stays with no frames left, so the next
    // step releases the picture and its file.
    ReleaseFilteredGraph();
    erased = 1;
    ForgetImageGraphs();
  }
}

void Game_Picture::Release() {
  // The file becomes a candidate for release from the image cache, and the
  // private filtered copy goes.
  if (!fileName.empty()) ReleasePictureImage(fileName);
  ReleaseFilteredGraph();
  erased = 1;
  unloaded = 1;
  ForgetImageGraphs();
}

void Game_Picture::ForgetImageGraphs() {
  graph = 0;
  previousGraph = 0;
  cellGraphs.clear();
}

// ---- The per-frame step -----------------------------------------------------------------------

namespace {

// Runs one delayed command whose time has come.
void RunQueued(Game_Picture& p, const std::vector<std::int32_t>& a, const std::vector<std::string>& texts) {
  if (a.size() < 2) return;
  const auto at = [&a](std::size_t i) { return i < a.size() ? a[i] : 0; };
  switch (a[1]) {
    case kQueuedMove:
      p.Move(at(2), at(3), at(4), at(5), at(6), at(7), at(8), at(9), at(10), at(11), 0, at(12));
      return;
    case kQueuedErase: p.Erase(at(2), 0, at(3)); return;
    case kQueuedMoveFreeForm:
      p.MoveFreeForm(at(2), at(3), at(4), at(5), at(6), at(7), at(8), at(9), at(10), at(11), at(12), at(13), at(14),
                     at(15), at(16), at(17), 0, at(18));
      return;
    default: RunQueuedShow(p, a, texts); return;
  }
}

void StepDelayedCommands(Game_Picture& p) {
  const std::int32_t n = Frames();
  std::size_t i = 0;
  while (i < p.queuedArgs.size()) {
    if (p.queuedArgs[i].empty()) {
      p.queuedArgs.erase(p.queuedArgs.begin() + static_cast<std::ptrdiff_t>(i));
      if (i < p.queuedTexts.size()) p.queuedTexts.erase(p.queuedTexts.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (p.queuedArgs[i][0] > 0) {
      p.queuedArgs[i][0] -= n;
      ++i;
      continue;
    }
    // Copies: a command run from here may change the queue.
    const std::vector<std::int32_t> args = p.queuedArgs[i];
    const std::vector<std::string> texts = i < p.queuedTexts.size() ? p.queuedTexts[i] : std::vector<std::string>();
    RunQueued(p, args, texts);
    WritePreparedWatchLine(texts);
    if (i < p.queuedArgs.size()) p.queuedArgs.erase(p.queuedArgs.begin() + static_cast<std::ptrdiff_t>(i));
    if (i < p.queuedTexts.size()) p.queuedTexts.erase(p.queuedTexts.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void StepStringReveal(Game_TextBox& box) {
  const std::int32_t n = Frames();
  box.previousRevealed = box.revealed;
  if (box.keyWait == 0 && box.frameWaitCounter <= 0)
    box.revealed = std::min(box.revealed + n * box.speed / 30.0, kMostRevealed);
  if (box.frameWaitCounter >= 1) box.frameWaitCounter -= n;
}

void StepAnimation(Game_Picture& p) {
  PictureEffectState& e = p.effects;
  if (e.animInterval <= 0) return;
  // A counter from a save at the bottom of the range stays there (due).
  if (e.animCounter > INT32_MIN) e.animCounter -= 1;
  if (e.animCounter > 0) return;
  const std::int64_t d = static_cast<std::int64_t>(e.animLast) - e.animFirst;
  const std::int32_t s = static_cast<std::int32_t>(d / std::max<std::int64_t>(d < 0 ? -d : d, 1));
  switch (e.animMode) {
    case 0:
      if (e.animPattern == e.animLast) {
        e.animInterval = 0;
      } else {
        e.animCounter = e.animInterval;
        e.animPattern += s;
        p.pattern = e.animPattern;
      }
      return;
    case 1:
      e.animCounter = e.animInterval;
      if (e.animPattern == e.animLast) {
        e.animPattern = e.animFirst;
      } else {
        e.animPattern += s;
      }
      return;
    case 2:
      e.animCounter = e.animInterval;
      if (e.animPattern == e.animLast) {
        e.animMode = -2;
        e.animPattern -= s;
      } else {
        e.animPattern += s;
      }
      return;
    case -2:
      e.animCounter = e.animInterval;
      if (e.animPattern == e.animFirst) {
        e.animMode = 2;
        e.animPattern += s;
      } else {
        e.animPattern -= s;
      }
      return;
    default: return;
  }
}

// The restart of a shake's or a zoom pulse's phase: two periods, held to
// the int range (a period may lie past half of it).
std::int32_t TwoPeriods(std::int32_t period) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(2 * std::int64_t{period}, INT32_MAX));
}

// One counter of a timed two-value effect: falls by 1 while above 0; when
// it reaches 0 the starts take the targets. True when it was already out.
bool StepPair(std::int32_t& remaining, std::int32_t& startA, std::int32_t targetA, std::int32_t& startB,
              std::int32_t targetB) {
  if (remaining <= 0) return true;
  if (--remaining == 0) {
    startA = targetA;
    startB = targetB;
  }
  return false;
}

void StepEffectCounters(Game_Picture& p) {
  PictureEffectState& e = p.effects;
  for (std::int32_t* remaining : {&e.flashRemaining, &e.pulseRemaining, &e.toneRemaining, &e.offsetRemaining}) {
    if (*remaining > 0) --*remaining;
  }
  if (e.shakeCount > 0) {
    // A phase from a save may lie at the bottom of the int range: it ends
    // the half swing rather than wrapping round to the top.
    if (e.shakePhase <= 1) {
      // An endless shake swaps between an even and an odd count: an even
      // one steps up one, any other down one.
      if (e.shakeCount >= kEndlessShake && e.shakeCount % 2 == 0) {
        ++e.shakeCount;
      } else {
        --e.shakeCount;
      }
      e.shakePhase = TwoPeriods(e.shakePeriod);
    } else {
      --e.shakePhase;
    }
  }
  if (e.pointScaleRemaining > 0 && --e.pointScaleRemaining == 0) e.pointScaleRateStart = e.pointScaleRate;
  if (e.blinkPeriod > 0) {
    if (e.blinkMode == 0) {
      // The cycle of two periods is held to the int range, as the phase is.
      const std::int64_t cycle = std::min<std::int64_t>(2 * static_cast<std::int64_t>(e.blinkPeriod), INT32_MAX);
      e.blinkPhase = static_cast<std::int32_t>((static_cast<std::int64_t>(e.blinkPhase) + 1) % cycle);
    } else if (e.blinkMode == 1) {
      e.blinkPhase = static_cast<std::int32_t>((static_cast<std::int64_t>(e.blinkPhase) + 1) % e.blinkPeriod);
    }
  }
  if (e.wavePeriod > 0) {
    // The beat counts down through its pause below 0 and starts again;
    // counted in 64 bits, as a hold or a phase from a save may lie at an
    // end of the int range.
    const std::int64_t phase = std::int64_t{e.wavePhase} - 1;
    e.wavePhase = phase <= -std::int64_t{e.waveHold} ? TwoPeriods(e.wavePeriod) : static_cast<std::int32_t>(phase);
  }
  StepAnimation(p);

  p.effectActive[2] = 1;
  if (StepPair(e.rotOffsetRemaining, e.rotOffsetXStart, e.rotOffsetX, e.rotOffsetYStart, e.rotOffsetY) &&
      e.rotOffsetX == 0 && e.rotOffsetY == 0)
    p.effectActive[2] = 0;
  p.effectActive[0] = 1;
  if (StepPair(e.zoomScaleRemaining, e.zoomScaleXStart, e.zoomScaleX, e.zoomScaleYStart, e.zoomScaleY) &&
      e.zoomScaleX == 100 && e.zoomScaleY == 100)
    p.effectActive[0] = 0;
  p.effectActive[1] = 1;
  if (e.spinRemaining > 0 && --e.spinRemaining == 0) e.spinAngleStart = e.spinAngle;
  if (e.opacityOffsetRemaining > 0 && --e.opacityOffsetRemaining == 0) e.opacityOffsetStart = e.opacityOffset;
  if (e.spinRemaining <= 0 && e.opacityOffsetRemaining <= 0 && e.spinAngle == 0 && e.opacityOffset == 0)
    p.effectActive[1] = 0;
}

}  // namespace

void Game_Picture::StepFrame() {
  StepDelayedCommands(*this);
  if (isString != 0) StepStringReveal(textBox);
  StepEffectCounters(*this);
  StepMovie();
  // A released picture that stays in the list keeps counting down; the
  // count rests at the lowest value instead of wrapping round.
  const std::int64_t r = static_cast<std::int64_t>(remainingFrames) - Frames();
  if (erasing != 0) {
    remainingFrames = static_cast<std::int32_t>(std::max<std::int64_t>(r, INT32_MIN));
    if (r <= 0) Release();
  } else {
    remainingFrames = static_cast<std::int32_t>(std::max<std::int64_t>(r, -1));
  }
}

}  // namespace GameRuntime
