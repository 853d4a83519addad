#include "Runtime/Picture/PictureEffect.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "DxGraphics.h"
#include "DxGraphicsFilter.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/PictureDraw.h"
#include "Runtime/Picture/PictureSource.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/IniSettings.h"

namespace GameRuntime {

// ---- Library calls ----------------------------------------------------------------------------

int PictureEffectGraphics::CreateDrawableGraph(int width, int height, bool alpha) {
  return GameLib::CreateDrawableGraph(width, height, alpha ? 1 : 0);
}
int PictureEffectGraphics::GetDrawTarget() { return GameLib::GetDrawTargetHandle(); }
int PictureEffectGraphics::SelectDrawTarget(int target) { return GameLib::SelectDrawTarget(target); }
int PictureEffectGraphics::SetBlendMode(int mode, int param) { return GameLib::SetBlendModeAndParam(mode, param); }
int PictureEffectGraphics::SetDrawTint(int red, int green, int blue) { return GameLib::SetDrawTintRGB(red, green, blue); }
int PictureEffectGraphics::DrawGraphAt(int x, int y, int graph, bool transparent) {
  return GameLib::DrawGraphAt(x, y, graph, transparent ? 1 : 0);
}
int PictureEffectGraphics::CreateSubGraph(int x, int y, int width, int height, int graph) {
  return GameLib::CreateSubGraph(x, y, width, height, graph);
}
int PictureEffectGraphics::DeleteGraph(int graph) { return GameLib::DeleteGraphHandle(graph); }
int PictureEffectGraphics::FilterHsb(int graph, int hueMode, int hue, int saturation, int brightness) {
  return GameLib::ApplyGraphFilter(graph, static_cast<int>(GameLib::GraphFilterType::Hsb), hueMode, hue, saturation,
                                   brightness);
}
int PictureEffectGraphics::FilterGauss(int graph, int pixelWidth, int strength) {
  return GameLib::ApplyGraphFilter(graph, static_cast<int>(GameLib::GraphFilterType::Gauss), pixelWidth, strength);
}
int PictureEffectGraphics::FilterInvert(int graph) {
  return GameLib::ApplyGraphFilter(graph, static_cast<int>(GameLib::GraphFilterType::Invert));
}
int PictureEffectGraphics::FilterLevel(int graph, int low, int high, int gamma, int outLow, int outHigh) {
  return GameLib::ApplyGraphFilter(graph, static_cast<int>(GameLib::GraphFilterType::Level), low, high, gamma, outLow,
                                   outHigh);
}
int PictureEffectGraphics::SetMoviePlayRate(int graph, double rate) { return GameLib::SetGraphMoviePlayRate(graph, rate); }
int PictureEffectGraphics::PlayMovie(int graph, int playType, int restart) {
  return GameLib::PlayGraphMovie(graph, playType, restart);
}
int PictureEffectGraphics::PauseMovie(int graph) { return GameLib::PauseGraphMovie(graph, 0); }
int PictureEffectGraphics::SeekMovie(int graph, int milliseconds) { return GameLib::SeekGraphMovie(graph, milliseconds); }
int PictureEffectGraphics::SetMovieVolume(int volume, int graph) { return GameLib::SetGraphMovieVolume(volume, graph); }

namespace {

PictureEffectGraphics* g_Current = nullptr;

// Blend modes of the private filter copy. An image with an alpha channel
// drawn in mode 0 is alpha-blended on the devices; over the new, fully
// transparent drawable graph that stores colour x alpha and alpha x alpha,
// so every translucent pixel of the copy (and of the filtered picture)
// came out darker and more transparent than the image. Mode 14 writes the
// source's colour and alpha unchanged. A copy without alpha channel (the
// software renderer's) keeps mode 0, which that renderer copies as is.
constexpr int kFilterBlendNone = 0;
constexpr int kBlendCopy = 14;

PictureEffectGraphics& LibraryCalls() {
  static PictureEffectGraphics calls;
  return calls;
}

std::int32_t ClampToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// A packed colour from three effect parameters of -200..200: each channel
// is p / 2 + 100, kept to 0..200.
std::int32_t EffectColor(std::int32_t p1, std::int32_t p2, std::int32_t p3) {
  const auto channel = [](std::int32_t p) { return std::clamp(p / 2 + 100, 0, 200); };
  return channel(p1) * 65536 + channel(p2) * 256 + channel(p3);
}

// The value of a timed effect at this moment, as the picture is drawn with
// it: target - (target - start) * remaining / frames, and the target once
// no frames remain (an effect given a negative count included).
std::int32_t CurrentOf(std::int32_t target, std::int32_t start, std::int32_t remaining, std::int32_t frames) {
  return InterpolatePicture(target, start, remaining, frames);
}

// Starts a move of a pair of values from where they stand now towards
// (x, y) over `frames` frames.
void RestartPair(std::int32_t& x, std::int32_t& xStart, std::int32_t& y, std::int32_t& yStart,
                 std::int32_t& remaining, std::int32_t& total, std::int32_t newX, std::int32_t newY,
                 std::int32_t frames) {
  xStart = CurrentOf(x, xStart, remaining, total);
  yStart = CurrentOf(y, yStart, remaining, total);
  x = newX;
  y = newY;
  total = remaining = frames;
}

std::int32_t Channel(std::int32_t packed, int which) {
  return which == 0 ? packed / 65536 : which == 1 ? (packed % 65536) / 256 : packed % 256;
}

// The tone of this moment, channel by channel, each kept to 0..200.
std::int32_t CurrentTone(const PictureEffectState& e) {
  std::int32_t packed = 0;
  for (int which = 0; which < 3; ++which) {
    const std::int32_t value =
        std::clamp(CurrentOf(Channel(e.toneColor, which), Channel(e.toneColorStart, which), e.toneRemaining, e.toneFrames),
                   0, 200);
    packed = packed * 256 + value;
  }
  return packed;
}

// The place of the command being run: the current map and the running
// interpreter's events and line.
void StoreShownPlace(Game_Picture& p) {
  InterpreterPosition position = CurrentPosition;
  if (CurrentInterpreter != nullptr)
    position = {CurrentInterpreter->mapEventId, CurrentInterpreter->commonEventId, CurrentInterpreter->line};
  p.shownMapId = CurrentMap().mapId;
  p.shownMapEvent = position.mapEventId;
  p.shownCommonEvent = position.commonEventId;
  p.shownLine = position.line;
}

// Cuts `graph` into the picture's cells again: rows top down, each row left
// to right, or (when `wholeWhenCut`) one cell of the whole image for a
// cut-out picture.
void CutCells(Game_Picture& p, std::int32_t columns, std::int32_t rows, bool wholeWhenCut) {
  PictureEffectGraphics& calls = CurrentPictureEffectGraphics();
  p.cellGraphs.clear();
  if (wholeWhenCut && p.cutActive != 0) {
    p.cellGraphs.push_back(calls.CreateSubGraph(0, 0, p.imageWidth, p.imageHeight, p.graph));
    return;
  }
  for (std::int32_t row = 0; row < rows; ++row) {
    for (std::int32_t column = 0; column < columns; ++column)
      p.cellGraphs.push_back(
          calls.CreateSubGraph(column * p.cellWidth, row * p.cellHeight, p.cellWidth, p.cellHeight, p.graph));
  }
}

}  // namespace

PictureEffectGraphics& CurrentPictureEffectGraphics() { return g_Current != nullptr ? *g_Current : LibraryCalls(); }

void SetPictureEffectGraphicsForTests(PictureEffectGraphics* calls) { g_Current = calls; }

// ---- Filters ------------------------------------------------------------------------------------

void Game_Picture::PrepareFilterScreen() {
  if (filteredGraph != -1) return;
  PictureEffectGraphics& calls = CurrentPictureEffectGraphics();
  const std::int32_t columns = isWindow != 0 ? 3 : splitX;
  const std::int32_t rows = isWindow != 0 ? 3 : splitY;
  const bool soft = SoftModeInForce() != 0;
  if (soft && captureKind < 1 && shapeKind < 0) {
    // The software renderer filters a private copy of the file loaded
    // afresh; the shared image and its cells wait to be put back. A failed
    // load keeps the shared image, shown unfiltered.
    const std::int32_t sharedGraph = graph;
    const std::vector<std::int32_t> sharedCells = cellGraphs;
    const std::int32_t ownWidth = splitX, ownHeight = splitY;
    if (!LoadImageUncached(columns, rows, fileName)) return;
    if (isWindow != 0) {
      // A window's split counts are its own size, not the skin's 3 x 3 cut.
      splitX = ownWidth;
      splitY = ownHeight;
    }
    unfilteredGraph = sharedGraph;
    unfilteredCellGraphs = sharedCells;
    filteredGraph = graph;
    return;
  }
  const int drawable = calls.CreateDrawableGraph(imageWidth, imageHeight, !soft);
  // Without a private copy the picture keeps showing its image unfiltered.
  if (drawable == -1) return;
  const int remembered = calls.GetDrawTarget();
  filteredGraph = drawable;
  calls.SelectDrawTarget(filteredGraph);
  calls.SetBlendMode(soft ? kFilterBlendNone : kBlendCopy, 255);
  calls.SetDrawTint(255, 255, 255);
  calls.DrawGraphAt(0, 0, graph, true);
  calls.SelectDrawTarget(remembered);
  unfilteredGraph = graph;
  graph = filteredGraph;
  // The cells shown until now belong to the image cache (a capture's to
  // every picture of that capture) and come back when the filters go.
  unfilteredCellGraphs = cellGraphs;
  CutCells(*this, columns, rows, true);
}

void Game_Picture::ApplyFilter(const std::vector<std::int32_t>& entry) {
  if (shapeKind >= 0 || isString != 0) return;
  PrepareFilterScreen();
  // Only the private copy is ever filtered.
  if (filteredGraph == -1 || graph != filteredGraph) return;
  const auto at = [&entry](std::size_t i) { return i < entry.size() ? entry[i] : 0; };
  const std::int32_t p1 = at(1), p2 = at(2), p3 = at(3), p4 = at(4);
  PictureEffectGraphics& calls = CurrentPictureEffectGraphics();
  switch (at(0)) {
    case kFilterHsbRelative:
      // The hue is folded into -180..179: a remainder keeps the dividend's
      // sign, so a turn is added before the second one.
      calls.FilterHsb(graph, 0, ((p1 % 360) + 360 + 180) % 360 - 180, p2, p3);
      return;
    case kFilterHsbAbsolute:
      // A hue is an angle: it is folded into 0..359 as the relative one is
      // folded, so that 450 is 90 and -90 is 270 (the library would hold
      // both to 0..360, where they draw as 0).
      calls.FilterHsb(graph, 1, ((p1 % 360) + 360) % 360, p2, p3);
      return;
    case kFilterGauss: {
      const int width = p1 <= 7 ? 8 : p1 <= 11 ? 16 : 32;
      const std::int64_t strength = static_cast<std::int64_t>(std::clamp(p1, 0, 16)) * (static_cast<std::int64_t>(p1) + 1) * 10;
      calls.FilterGauss(graph, width, ClampToInt32(strength));
      return;
    }
    case kFilterInvert: calls.FilterInvert(graph); return;
    case kFilterLevels: {
      const auto level = [](std::int32_t v) { return std::clamp(v, 0, 255); };
      calls.FilterLevel(graph, level(p1), level(p2), 100, level(p3), level(p4));
      return;
    }
    default: return;
  }
}

// ---- One picture ------------------------------------------------------------------------------

void Game_Picture::ApplyEffect(std::int32_t kind, std::int32_t p1, std::int32_t p2, std::int32_t p3,
                               std::int32_t duration) {
  // Durations are given at 60 frames per second.
  std::int32_t d = duration;
  if (d > 1) d /= std::max(1, FrameTiming().framesPerUpdate);
  PictureEffectState& e = effects;
  PictureEffectGraphics& calls = CurrentPictureEffectGraphics();
  switch (kind) {
    case 0:
      e.flashColor = EffectColor(p1, p2, p3);
      e.flashFrames = e.flashRemaining = d;
      return;
    case 1:
      e.toneColorStart = CurrentTone(e);
      e.toneColor = EffectColor(p1, p2, p3);
      e.toneFrames = e.toneRemaining = d;
      return;
    case 2:
      RestartPair(e.offsetX, e.offsetXStart, e.offsetY, e.offsetYStart, e.offsetRemaining, e.offsetFrames, p1, p2, d);
      return;
    case 3:
      e.shakeX = p1;
      e.shakeY = p2;
      e.shakeCount = p3;
      e.shakePeriod = std::max(1, d);
      e.shakePhase = ClampToInt32(2 * static_cast<std::int64_t>(e.shakePeriod));
      return;
    case 4: {
      const std::int32_t rate = CurrentOf(e.pointScaleRate, e.pointScaleRateStart, e.pointScaleRemaining, e.pointScaleFrames);
      if (rate == 100) {
        // No zoom shows now, so the pivot may jump to the new point.
        e.pointScaleXStart = p1;
        e.pointScaleYStart = p2;
      } else {
        e.pointScaleXStart = CurrentOf(e.pointScaleX, e.pointScaleXStart, e.pointScaleRemaining, e.pointScaleFrames);
        e.pointScaleYStart = CurrentOf(e.pointScaleY, e.pointScaleYStart, e.pointScaleRemaining, e.pointScaleFrames);
      }
      e.pointScaleRateStart = rate;
      e.pointScaleX = p1;
      e.pointScaleY = p2;
      e.pointScaleRate = p3;
      e.pointScaleFrames = e.pointScaleRemaining = d;
      return;
    }
    case 5:
    case 6:
      e.blinkColor = EffectColor(p1, p2, p3);
      e.blinkPeriod = d;
      e.blinkPhase = 0;
      e.blinkMode = kind - 5;
      return;
    case 7:
      e.waveX = p1;
      e.waveY = p2;
      e.waveHold = p3;
      e.wavePeriod = d;
      e.wavePhase = ClampToInt32(2 * static_cast<std::int64_t>(d));
      return;
    case 8:
    case 9:
    case 10:
      e.animFirst = e.animPattern = p1;
      e.animLast = p2;
      e.animInterval = e.animCounter = d;
      e.animMode = kind - 8;
      return;
    case 11:
      RestartPair(e.rotOffsetX, e.rotOffsetXStart, e.rotOffsetY, e.rotOffsetYStart, e.rotOffsetRemaining,
                  e.rotOffsetFrames, p1, p2, d);
      return;
    case 12:
      RestartPair(e.zoomScaleX, e.zoomScaleXStart, e.zoomScaleY, e.zoomScaleYStart, e.zoomScaleRemaining,
                  e.zoomScaleFrames, p1, p2, d);
      return;
    case 13:
      e.spinAngleStart = CurrentOf(e.spinAngle, e.spinAngleStart, e.spinRemaining, e.spinFrames);
      e.spinAngle = p1;
      e.spinFrames = e.spinRemaining = d;
      return;
    case 14:
      e.opacityOffsetStart =
          CurrentOf(e.opacityOffset, e.opacityOffsetStart, e.opacityOffsetRemaining, e.opacityOffsetFrames);
      e.opacityOffset = p1;
      e.opacityOffsetFrames = e.opacityOffsetRemaining = d;
      return;
    case 17:
      e.pulseColor = EffectColor(p1, p2, p3);
      e.pulseFrames = e.pulseRemaining = d;
      return;
    case 18:
      if (p1 > 0) {
        calls.SetMoviePlayRate(graph, p1 * 0.01);
        calls.PlayMovie(graph, 1, 0);
        movieRate = p1;
        moviePlaying = 1;
      } else {
        calls.PauseMovie(graph);
        movieRate = 0;
        moviePlaying = 0;
      }
      return;
    case 19:
      calls.SeekMovie(graph, p1);
      moviePosition = p1;
      return;
    case 20: {
      calls.SetMovieVolume(PictureMovieVolume(p1), graph);
      movieVolume = p1;
      return;
    }
    case 21:
    case 22:
    case 23:
    case 24:
    case 26:
      // Strings, shapes and movies are not filtered.
      if (isString != 0 || shapeKind >= 0 || isMovie == 1) return;
      filterList.push_back({kind - 21, p1, p2, p3, d});
      ApplyFilter(filterList.back());
      return;
    case 25:
      effects = PictureEffectState();
      effectActive[0] = effectActive[1] = effectActive[2] = 0;
      return;
    case 27:
      if (filteredGraph != -1) {
        ReleaseFilteredGraph();
        // A picture filtered before it had cells gets them from its image.
        if (cellGraphs.empty()) CutCells(*this, splitX, splitY, false);
      }
      return;
    default: return;
  }
}

// ---- Ranges -----------------------------------------------------------------------------------

void ApplyPictureEffect(std::int32_t low, std::int32_t high, std::int32_t kind, std::int32_t p1, std::int32_t p2,
                        std::int32_t p3, std::int32_t duration) {
  Game_PictureList& list = LivePictures();
  if (kind == kEffectCopy || kind == kEffectMove) {
    CopyPictureToRange(low, high, p1, kind == kEffectMove);
    return;
  }
  std::size_t index = static_cast<std::size_t>(list.FindPictureIndex(low));
  if (kind == kEffectMaskOn || kind == kEffectMaskOff) {
    for (; index < list.pictures.size(); ++index) {
      Game_Picture& p = list.pictures[index];
      if (p.number >= low && p.number <= high) p.maskMode = kind == kEffectMaskOn ? 1 : 0;
    }
    return;
  }
  for (; index < list.pictures.size() && list.pictures[index].number <= high; ++index)
    list.pictures[index].ApplyEffect(kind, p1, p2, p3, duration);
}

void CopyPictureToRange(std::int32_t low, std::int32_t high, std::int32_t source, bool move) {
  Game_PictureList& list = LivePictures();
  if (list.pictures.empty()) return;
  const std::size_t sourceIndex =
      std::min(static_cast<std::size_t>(list.FindPictureIndex(source)), list.pictures.size() - 1);
  if (list.pictures[sourceIndex].number != source) return;
  if (source == low && low == high) return;

  const Game_Picture copy = list.pictures[sourceIndex];
  if (move) list.pictures[sourceIndex].Erase(0, 0, kColorUnchangedBit);

  // The range may span the whole number line, so its length needs 64 bits.
  std::int64_t left = (high >= low ? static_cast<std::int64_t>(high) - low : static_cast<std::int64_t>(low) - high) + 1;
  std::int64_t k = 0;
  std::size_t index = static_cast<std::size_t>(std::max(0, list.FindPictureIndex(low) - 1));
  while (left > 0 && index <= list.pictures.size()) {
    const std::int32_t number = static_cast<std::int32_t>(low + k);
    bool insert = false;
    bool replacing = false;
    if (index < list.pictures.size() && list.pictures[index].number == number) {
      // The copy takes the picture's place at once. The picture is erased
      // and released as its next step would release it, and goes with its
      // delayed commands: an erased record left beside the copy would be a
      // second record of the number, which a show in the same frame walks
      // into out of order and a delayed show of its own brings back.
      Game_Picture& replaced = list.pictures[index];
      replaced.Erase(0, 0, kColorUnchangedBit);
      replaced.Release();
      insert = replacing = true;
    } else if (index == list.pictures.size() || list.pictures[index].number > high ||
               list.pictures[index].number >= low) {
      insert = true;
    }
    if (!insert) {
      ++index;
      continue;
    }
    Game_Picture made = copy;
    made.number = number;
    if (made.filteredGraph != -1) {
      // The source's filtered copy is not this picture's: filter its own
      // copy of the unfiltered image instead of filtering the filtered one
      // again.
      if (made.unfilteredGraph != -1) {
        made.graph = made.unfilteredGraph;
        if (!made.unfilteredCellGraphs.empty()) made.cellGraphs = made.unfilteredCellGraphs;
      }
      made.filteredGraph = -1;
      made.unfilteredGraph = -1;
      made.unfilteredCellGraphs.clear();
      for (const std::vector<std::int32_t>& entry : made.filterList) made.ApplyFilter(entry);
    }
    StoreShownPlace(made);
    if (replacing)
      list.pictures[index] = std::move(made);
    else
      list.pictures.insert(list.pictures.begin() + static_cast<std::ptrdiff_t>(index), std::move(made));
    ++k;
    --left;
    ++index;
  }
  list.RebuildSkipTable();
}

}  // namespace GameRuntime
