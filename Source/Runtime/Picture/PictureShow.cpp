// The picture command's shows: image, window, shape, free-form and string
// pictures over a range of numbers, at once or queued for later.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/DataVersion.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/MessageRenderer.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/PictureSource.h"
#include "Runtime/Picture/TextGraphics.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameMain.h"

namespace GameRuntime {

namespace {

constexpr std::int32_t kMaxCells = 10000;
constexpr std::int32_t kMaxGraphHandles = 32000;
constexpr std::int64_t kRangeWarning = 10000;
constexpr std::int32_t kBlendKeep = 15;
constexpr std::int32_t kMapLinkedBit = 0x100;
constexpr std::int32_t kTiledWindowBit = 0x200;

bool StartsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

void Report(const std::string& first, const std::string& second, const std::string& third) {
  ShowErrorReport(true, first, second, third);
}

// current = target + (start - target) * remaining / total, remaining at
// least 0 and total at least 1.
double Interpolate(double target, double start, std::int32_t remaining, std::int32_t total) {
  return target + (start - target) * std::max(remaining, 0) / std::max(total, 1);
}
std::int32_t InterpolateInt(std::int32_t target, std::int32_t start, std::int32_t remaining, std::int32_t total) {
  const std::int64_t delta = static_cast<std::int64_t>(start) - target;
  return static_cast<std::int32_t>(target + delta * std::max(remaining, 0) / std::max(total, 1));
}

// Where the anchor puts (x, y) on a w x h cell, halves truncated; codes
// outside 0-6 place like the top-left corner.
void AnchorOffset(std::int32_t anchor, std::int32_t w, std::int32_t h, std::int32_t* ox, std::int32_t* oy) {
  switch (anchor) {
    case kAnchorCenter: *ox = w / 2, *oy = h / 2; break;
    case kAnchorBottomLeft: *ox = 0, *oy = h; break;
    case kAnchorTopRight: *ox = w, *oy = 0; break;
    case kAnchorBottomRight: *ox = w, *oy = h; break;
    case kAnchorTopCenter: *ox = w / 2, *oy = 0; break;
    case kAnchorBottomCenter: *ox = w / 2, *oy = h; break;
    default: *ox = 0, *oy = 0; break;
  }
}

// Reads the decimal digits at `pos` (no sign); stops at the first other
// character and never overflows.
std::int32_t ReadDigits(const std::string& text, std::size_t pos) {
  if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return 0;
  return DecimalValue(std::string_view(text).substr(pos));
}

// The split counts of an image show. Counts below 1 are raised to 1 (and
// reported in test play); more than the cell or handle limit refuses the
// show. The product is taken in 64 bits so that no pair of counts can wrap
// past the limits.
bool CheckSplitCounts(std::int32_t number, std::int32_t& columns, std::int32_t& rows) {
  if (columns < 1 || rows < 1) {
    if (g_Shell.testPlay != 0) {
      Report(FormatMessageUtf8(LocalizeMessage(u"[\uFF83\uFF7D\uFF84時専用\uFF74\uFF97\uFF70] \uFF8B\uFF9F\uFF78\uFF81\uFF6C %d "
                                               u"が分割数(\uFF7B\uFF72\uFF7D\uFF9E)0以下です\uFF01 > 横%d 縦%d"),
                               number, columns, rows),
             LocalizeMessage(u"ディレイを使用していた場合は↓と位置が変わることがあります"), FormatErrorPosition());
    }
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
  }
  const std::int64_t cells = static_cast<std::int64_t>(columns) * rows;
  if (cells >= kMaxCells) {
    Report(FormatMessageUtf8(
               LocalizeMessage(u"【エラー】\uFF8B\uFF9F\uFF78\uFF81\uFF6C %d の分割数が10000個以上です\uFF01 > 横%d 縦%d"),
               number, columns, rows),
           LocalizeMessage(u"このピクチャは表示されません。分割数は1万個以内にしてください\uFF01"), FormatErrorPosition());
    return false;
  }
  if (CurrentTextGraphics().GetGraphHandleCount() + cells >= kMaxGraphHandles) {
    Report(LocalizeMessage(u"総スプライト数が32000を超えました\uFF01\u3000これ以上は正常に表示されません。"
                           u"表示中のピクチャや、ピクチャの分割数を減らしてください"),
           FormatErrorPosition(), "");
    return false;
  }
  return true;
}

// Moves the picture's position and corners, targets and starts, by
// (dx, dy).
void MovePictureBy(Game_Picture& p, double dx, double dy) {
  p.x += dx;
  p.xStart += dx;
  p.y += dy;
  p.yStart += dy;
  for (int i = 0; i < 4; ++i) {
    p.cornerX[i] += dx;
    p.cornerXStart[i] += dx;
    p.cornerY[i] += dy;
    p.cornerYStart[i] += dy;
  }
}

// The shift from show coordinates to the picture's coordinates, settled
// once per show. Map-linked pictures keep map coordinates (screen plus a
// quarter of the scroll), so an absolute position given to a linked show
// takes the scroll on; a relative one is a step from where the picture
// stands in the system it uses after this show.
void PositionShift(Game_Picture& picture, std::int32_t anchorWord, bool relative, double* dx, double* dy) {
  const Game_Map& map = CurrentMap();
  const std::int32_t sx = ScrollPixel(map.scrollX), sy = ScrollPixel(map.scrollY);
  const bool linked = (anchorWord & kMapLinkedBit) != 0;
  // A picture that changes between the two systems takes where it stands
  // now into the new one, targets and starts alike, so that a transition
  // starts from where the picture shows and a relative step adds to that.
  if (linked != (picture.mapLinked != 0)) MovePictureBy(picture, linked ? sx : -sx, linked ? sy : -sy);
  picture.mapLinked = linked ? 1 : 0;
  *dx = linked && !relative ? sx : 0.0;
  *dy = linked && !relative ? sy : 0.0;
}

// The corners at this moment, truncated.
void CurrentCorners(const Game_Picture& p, double* outX, double* outY) {
  for (int i = 0; i < 4; ++i) {
    if (p.remainingFrames <= 0) {
      outX[i] = p.cornerX[i];
      outY[i] = p.cornerY[i];
    } else {
      outX[i] = std::trunc(Interpolate(p.cornerX[i], p.cornerXStart[i], p.remainingFrames, p.totalFrames));
      outY[i] = std::trunc(Interpolate(p.cornerY[i], p.cornerYStart[i], p.remainingFrames, p.totalFrames));
    }
  }
}

// Zoom, angle, opacity and colour starts become the values at this
// moment: a show over a picture in mid-move carries on from what is drawn.
void RebaseLooks(Game_Picture& p) {
  const std::int32_t r = p.remainingFrames, t = p.totalFrames;
  p.zoomXStart = Interpolate(p.zoomX, p.zoomXStart, r, t);
  p.zoomYStart = Interpolate(p.zoomY, p.zoomYStart, r, t);
  p.angleStart = InterpolateInt(p.angle, p.angleStart, r, t);
  p.opacityStart = InterpolateInt(p.opacity, p.opacityStart, r, t);
  p.colorRStart = InterpolateInt(p.colorR, p.colorRStart, r, t);
  p.colorGStart = InterpolateInt(p.colorG, p.colorGStart, r, t);
  p.colorBStart = InterpolateInt(p.colorB, p.colorBStart, r, t);
}


// Re-bases a picture that is not free-form: the running motion continues
// from where the picture is now.
void RebasePlain(Game_Picture& p) {
  if (p.remainingFrames > 0) {
    const std::int32_t r = p.remainingFrames, t = p.totalFrames;
    p.xStart = std::trunc(Interpolate(p.x, p.xStart, r, t));
    p.yStart = std::trunc(Interpolate(p.y, p.yStart, r, t));
    RebaseLooks(p);
  } else {
    SetStartsToTargets(p, false, true);
  }
}

// Re-bases a free-form picture, the corners included.
void RebaseFreeForm(Game_Picture& p) {
  if (p.remainingFrames > 0) {
    double x[4], y[4];
    CurrentCorners(p, x, y);
    for (int i = 0; i < 4; ++i) {
      p.cornerXStart[i] = x[i];
      p.cornerYStart[i] = y[i];
    }
    RebaseLooks(p);
  } else {
    SetStartsToTargets(p, true, true);
  }
}

// The start position re-expressed for the new anchor, so that a picture
// whose anchor changes does not jump.
void CorrectStartForAnchor(Game_Picture& p, std::int32_t newAnchor) {
  // A window or shape is placed by its window size, as it is drawn.
  const std::int32_t width = p.isWindow != 0 ? p.splitX : p.cellWidth;
  const std::int32_t height = p.isWindow != 0 ? p.splitY : p.cellHeight;
  std::int32_t fromX = 0, fromY = 0, toX = 0, toY = 0;
  AnchorOffset(p.anchorStart, width, height, &fromX, &fromY);
  AnchorOffset(newAnchor, width, height, &toX, &toY);
  p.xStart -= std::trunc((fromX - toX) * p.zoomXStart / 100.0);
  p.yStart -= std::trunc((fromY - toY) * p.zoomYStart / 100.0);
}

// The show's targets; -1,000,000, blend 15 and colour bit 24 keep what is.
void ApplyTargets(Game_Picture& p, const PictureShowArgs& a, bool zoomAndAngle) {
  if (a.pattern != kKeepPictureValue) p.pattern = a.pattern;
  if (a.opacity != kKeepPictureValue) p.opacity = a.opacity;
  if (zoomAndAngle) {
    if (a.zoomX != kKeepPictureValue) p.zoomX = a.zoomX;
    if (a.zoomY != kKeepPictureValue) p.zoomY = a.zoomY;
    if (a.angle != kKeepPictureValue) p.angle = a.angle;
  }
  if ((a.anchorWord & 0xF) != kBlendKeep) p.blendMode = a.anchorWord & 0xF;
  p.anchor = static_cast<std::int16_t>(a.anchor);
  if ((a.colour & kColorUnchangedBit) == 0) {
    p.colorR = PackedColorOffset(a.colour, 0);
    p.colorG = PackedColorOffset(a.colour, 1);
    p.colorB = PackedColorOffset(a.colour, 2);
  }
}

// The starts of a picture that had no graph: it fades in from opacity 0
// where it lands; otherwise only the anchor and cell size starts move.
void StartNewPicture(Game_Picture& p, const PictureShowArgs& a, double px, double py) {
  if (p.previousGraph == 0) {
    p.patternStart = p.pattern;
    p.opacityStart = 0;
    p.blendModeStart = p.blendMode;
    p.xStart = px;
    p.yStart = py;
    p.zoomXStart = p.zoomX;
    p.zoomYStart = p.zoomY;
    p.angleStart = p.angle;
    if ((a.colour & kColorUnchangedBit) == 0) {
      p.colorRStart = p.colorR;
      p.colorGStart = p.colorG;
      p.colorBStart = p.colorB;
    }
  }
  p.anchorStart = p.anchor;
  p.cellWidthStart = p.cellWidth;
  p.cellHeightStart = p.cellHeight;
}

// False (after the report) when the pattern is beyond the cells.
bool PatternFits(const Game_Picture& p) {
  if (p.cellGraphs.empty() || static_cast<std::int64_t>(p.cellGraphs.size()) >= p.pattern) return true;
  Report(FormatMessageUtf8(LocalizeMessage(u"\uFF74\uFF97\uFF70【ピクチャ】パターン番号が大きすぎます\uFF01 >ID%d パターン%d(Max%d)"),
                           p.number, p.pattern, static_cast<int>(p.cellGraphs.size())),
         LocalizeMessage(u"\u203Bディレイが設定されていた場合は、↓の位置とは異なります"), FormatErrorPosition());
  return false;
}

// Parses a window name that begins with "<" as a shape. False (after the
// report) for a name that is no shape.
bool ParseShape(Game_Picture& p, const std::string& name) {
  const bool frame = name.find("FRAME") != std::string::npos;
  auto gradient = [&](std::int32_t kind) {
    p.shapeKind = kind;
    std::string digits = name.substr(7, 3) + name.substr(11, 3);
    p.shapeParam = ReadDigits(digits, 0);
  };
  if (StartsWith(name, "<SQUARE>")) {
    p.shapeKind = 0;
  } else if (StartsWith(name, "<LINE>")) {
    p.shapeKind = 1;
    return true;  // a line is never an outline
  } else if (StartsWith(name, "<CIRCLE>")) {
    p.shapeKind = 2;
  } else if (StartsWith(name, "<TRI-")) {
    p.shapeKind = 3;
    const std::string rest = name.substr(5);
    if (StartsWith(rest, "DOWN>")) {
      p.shapeParam = 1;
    } else if (StartsWith(rest, "LEFT>")) {
      p.shapeParam = 2;
    } else if (StartsWith(rest, "RIGHT>")) {
      p.shapeParam = 3;
    } else if (StartsWith(rest, "UP>")) {
      p.shapeParam = 4;
    } else {
      // The triangle keeps the direction it had.
      Report(LocalizeMessage(u"[ピクチャ表示] <TRI-?\?\?>で入力可能な?\?\?は DOWN,LEFT,RIGHT,UP のみです"), name,
             FormatErrorPosition());
    }
  } else if (name.size() >= 15 && StartsWith(name, "<GRADX-")) {
    gradient(4);
    return true;
  } else if (name.size() >= 15 && StartsWith(name, "<GRADY-")) {
    gradient(5);
    return true;
  } else {
    Report(LocalizeMessage(u"[ピクチャ表示]対応する図形モードがありません\u3000\uFF1E\u3000") + name,
           LocalizeMessage(u"選択例一覧=>[<SQUARE><LINE><TRI-?\?>(?\?=UP/DOWN/LEFT/RIGHT) <CIRCLE><GRADX-999-000>"
                           u"<GRADY-911-119>]"),
           FormatErrorPosition());
    return false;
  }
  if (frame) p.shapeFilled = 0;
  return true;
}

// The image content of an image or free-form show: a cut of a file, the
// screen capture or a file. False when the load failed. `name` becomes the
// file name the picture keeps.
bool LoadImageContent(Game_Picture& p, std::string& name, std::int32_t columns, std::int32_t rows) {
  if (name.size() >= 14 && StartsWith(name, "<CUT/X")) {
    // "<CUT/X" a "-" b "/Y" c "-" d ">" file. A missing separator leaves
    // its number at 0 and the rest of the name as it is.
    std::int32_t a = ReadDigits(name, 6), b = 0, c = 0, d = 0;
    std::size_t pos = name.find('-', 6);
    if (pos != std::string::npos) b = ReadDigits(name, pos + 1);
    std::size_t yPos = name.find("/Y", 6);
    if (yPos != std::string::npos) {
      c = ReadDigits(name, yPos + 2);
      pos = name.find('-', yPos + 2);
      if (pos != std::string::npos) d = ReadDigits(name, pos + 1);
    }
    p.cutX = a;
    p.cutWidth = b - a;
    p.cutY = c;
    p.cutHeight = d - c;
    p.cutActive = 1;
    const std::size_t close = name.find('>', 6);
    if (close != std::string::npos) name = name.substr(close + 1);
    if (name.empty() || name[0] != '<') {
      if (!p.LoadImage(columns, rows, name)) return false;
      p.cellWidth = std::min(p.cellWidth, p.cutWidth);
      p.cellHeight = std::min(p.cellHeight, p.cutHeight);
    }
  }
  if (StartsWith(name, kScreenCaptureName)) {
    p.captureKind = 2;
    Game_SystemState& state = LiveSystemState();
    state.recaptureRequest[1] = 1;
    if (state.CaptureScreen(2) == 1) LoadPictureGraphic(name);
  }
  // The map capture has no file: the filters, a graphics reload and a load
  // know such a picture by its kind.
  if (name == kMapCaptureName) p.captureKind = 1;
  if (!p.LoadImage(columns, rows, name)) return false;
  if (p.cutActive != 0) {
    p.cutX = std::min(p.cutX, p.cellWidth - 1);
    p.cutY = std::min(p.cutY, p.cellHeight - 1);
    p.cutWidth = std::min(p.cutWidth, std::max(p.cellWidth - p.cutX, 1));
    p.cutHeight = std::min(p.cutHeight, std::max(p.cellHeight - p.cutY, 1));
    p.cellWidth = std::min(p.cutWidth, p.cellWidth);
    p.cellHeight = std::min(p.cutHeight, p.cellHeight);
  }
  return true;
}

// The name a picture now shows: the old file may be let go, and a new one
// is no longer a release candidate.
// A free-form picture becomes a plain one of width x height (before its
// zoom). The middle of the corners is where it shows; the anchor point goes
// where it lies on such a rectangle centred there at the zoom of this
// moment, so that the move to the show's position starts from the place
// the picture held.
void LeaveFreeForm(Game_Picture& p, double width, double height) {
  p.freeForm = 0;
  double x[4], y[4];
  CurrentCorners(p, x, y);
  double sumX = 0.0, sumY = 0.0;
  for (int i = 0; i < 4; ++i) {
    p.cornerXStart[i] = x[i];
    p.cornerYStart[i] = y[i];
    sumX += x[i];
    sumY += y[i];
  }
  std::int32_t offX = 0, offY = 0;
  AnchorOffset(p.anchor, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), &offX, &offY);
  const double zoomX = Interpolate(p.zoomX, p.zoomXStart, p.remainingFrames, p.totalFrames);
  const double zoomY = Interpolate(p.zoomY, p.zoomYStart, p.remainingFrames, p.totalFrames);
  p.x = p.xStart = sumX / 4.0 + (offX - width / 2.0) * zoomX / 100.0;
  p.y = p.yStart = sumY / 4.0 + (offY - height / 2.0) * zoomY / 100.0;
}

void TakeName(Game_Picture& p, const std::string& name, bool leaveFreeForm) {
  if (name != p.fileName) {
    if (!p.fileName.empty()) ReleasePictureImage(p.fileName);
    if (leaveFreeForm && p.freeForm != 0) LeaveFreeForm(p, p.cellWidth, p.cellHeight);
  }
  p.fileName = name;
  if (!name.empty()) KeepPictureImage(name);
}

// A show that stops erases the picture. The file it showed until now is
// let go as an erased picture's is; otherwise its image (and a movie,
// playing on) would stay in the cache with nothing showing it.
void StopErased(Game_Picture& p) {
  p.erased = 1;
  if (!p.fileName.empty()) ReleasePictureImage(p.fileName);
  p.ForgetImageGraphs();
}

std::int32_t FramesPerUpdateNow() { return FrameTiming().framesPerUpdate; }

void ResetForShow(Game_Picture& p) {
  p.erased = 0;
  p.unloaded = 0;
  p.erasing = 0;
  p.shapeFilled = 1;
  p.captureKind = -1;
  p.cutActive = 0;
  p.ReleaseFilteredGraph();
  p.nearestFilter = LiveSystemState().pictureSampling;
}

std::vector<std::int32_t> QueuedImageArgs(const PictureShowArgs& a, std::int32_t type) {
  return {a.delay,   type,       a.splitX, a.splitY, a.x,     a.y,     a.pattern, a.opacity,
          a.anchorWord, a.frames, a.zoomX, a.zoomY,  a.angle, a.anchor, a.colour, a.relative ? 1 : 0};
}

// Numbers first..last, each with a record, then the body on it.
template <typename Body>
void ShowRange(std::int32_t first, std::int32_t last, Body body) {
  // 64 bits: the span of two far-apart int32 numbers does not fit in 32.
  const std::int64_t span = static_cast<std::int64_t>(last) - first;
  if (std::llabs(span) >= kRangeWarning) {
    Report(LocalizeMessage(u"[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています\uFF01\u3000"
                           u"クラッシュの危険性があります\uFF01"),
           FormatMessageUtf8("%d - %d", first, last), FormatErrorPosition());
  }
  Game_PictureList& list = LivePictures();
  const std::int64_t start = list.FindPictureIndex(first);
  for (std::int64_t i = 0; i <= span; ++i) {
    const auto number = static_cast<std::int32_t>(first + i);
    const auto index = static_cast<std::size_t>(start + i);
    if (index >= list.pictures.size() || list.pictures[index].number != number) {
      Game_Picture record;
      record.number = number;
      list.pictures.insert(list.pictures.begin() + static_cast<std::ptrdiff_t>(index), std::move(record));
    }
    body(list.pictures[index]);
    Game_Picture& picture = list.pictures[index];
    picture.shownMapId = CurrentMap().mapId;
    picture.shownMapEvent = CurrentPosition.mapEventId;
    picture.shownCommonEvent = CurrentPosition.commonEventId;
    picture.shownLine = CurrentPosition.line;
  }
  list.RebuildSkipTable();
}

}  // namespace

void Game_Picture::ReleaseFilteredGraph() {
  if (filteredGraph == -1) return;
  TextGraphics& graphics = CurrentTextGraphics();
  for (const std::int32_t cell : cellGraphs) graphics.DeleteGraph(cell);
  graphics.DeleteGraph(filteredGraph);
  graph = unfilteredGraph;
  cellGraphs = std::move(unfilteredCellGraphs);
  unfilteredCellGraphs.clear();
  filteredGraph = -1;
  unfilteredGraph = -1;
  filterList.clear();
}

void Game_Picture::Show(const PictureShowArgs& a, std::int32_t type, const std::string& givenName) {
  const bool window = type == kQueuedShowWindow;
  if (a.delay >= 1) {
    QueueCommand(QueuedImageArgs(a, window ? kQueuedShowWindow : kQueuedShowFile), givenName, 0);
    return;
  }
  std::string name = givenName;
  ResetForShow(*this);
  isString = 0;
  isWindow = window ? 1 : 0;

  std::int32_t columns = a.splitX, rows = a.splitY;
  if (!window && !CheckSplitCounts(number, columns, rows)) {
    StopErased(*this);
    return;
  }

  double dx = 0.0, dy = 0.0;
  PositionShift(*this, a.anchorWord, a.relative, &dx, &dy);
  const double px = a.x + dx, py = a.y + dy;
  windowTiled = (a.anchorWord & kTiledWindowBit) != 0 ? 1 : 0;
  previousGraph = graph;

  if (window) {
    if (freeForm != 0) LeaveFreeForm(*this, a.splitX, a.splitY);
    if (!name.empty() && name[0] == '<') {
      if (!ParseShape(*this, name)) {
        StopErased(*this);
        return;
      }
      // A shape draws no image. The file shown until now is let go below,
      // and its graphs may leave the cache at the next step: the picture
      // keeps none of their numbers (the move from where it is still
      // starts from the image it had).
      if (!fileName.empty()) {
        graph = 0;
        cellGraphs.clear();
      }
    } else if (!LoadImage(3, 3, name)) {
      StopErased(*this);
      return;
    }
    splitX = a.splitX;
    splitY = a.splitY;
  } else if (!LoadImageContent(*this, name, columns, rows)) {
    StopErased(*this);
    return;
  }

  // Showing a movie picture rewinds it to 0 ms and plays it.
  TextGraphics& graphics = CurrentTextGraphics();
  if (graphics.PlayGraphMovie(graph) != -1) {
    graphics.SeekGraphMovie(graph, 0);
    graphics.PlayGraphMovie(graph);
  }

  TakeName(*this, name, true);

  remainingFrames = std::max(remainingFrames - FramesPerUpdateNow(), -1);
  if (freeForm == 0) {
    RebasePlain(*this);
    anchorStart = anchor;
    x = px + (a.relative ? xStart : 0.0);
    y = py + (a.relative ? yStart : 0.0);
    if (previousGraph != 0) CorrectStartForAnchor(*this, a.anchor);
  } else {
    RebaseFreeForm(*this);
    anchorStart = anchor;
    double shiftX = px, shiftY = py;
    if (!a.relative) {
      shiftX -= std::trunc((cornerXStart[0] + cornerXStart[1] + cornerXStart[2] + cornerXStart[3]) / 4.0);
      shiftY -= std::trunc((cornerYStart[0] + cornerYStart[1] + cornerYStart[2] + cornerYStart[3]) / 4.0);
    }
    for (int i = 0; i < 4; ++i) {
      cornerX[i] = cornerXStart[i] + shiftX;
      cornerY[i] = cornerYStart[i] + shiftY;
    }
  }

  ApplyTargets(*this, a, true);
  StartNewPicture(*this, a, px, py);
  if (!window && !PatternFits(*this)) return;
  remainingFrames = totalFrames = a.frames;
  wrapOffsetX = wrapOffsetY = 0;
}

void Game_Picture::ShowFreeForm(const PictureShowArgs& a, const std::string& givenName) {
  if (a.delay >= 1) {
    std::vector<std::int32_t> args{a.delay, kQueuedShowFreeForm, a.splitX, a.splitY};
    for (int i = 0; i < 4; ++i) {
      args.push_back(a.cornerX[i]);
      args.push_back(a.cornerY[i]);
    }
    args.insert(args.end(), {a.pattern, a.opacity, a.anchorWord, a.frames, a.zoomX, a.zoomY, a.angle, a.anchor,
                             a.colour, a.relative ? 1 : 0});
    QueueCommand(std::move(args), givenName, 0);
    return;
  }
  std::string name = givenName;
  // The transition starts from where the picture shows now, taken before
  // the show forgets what it was.
  if (freeForm == 0) StandCornersWhereShown(*this);
  ResetForShow(*this);
  isString = 0;
  isWindow = 0;
  shapeKind = -1;

  std::int32_t columns = a.splitX, rows = a.splitY;
  if (!CheckSplitCounts(number, columns, rows)) {
    StopErased(*this);
    return;
  }
  double dx = 0.0, dy = 0.0;
  PositionShift(*this, a.anchorWord, a.relative, &dx, &dy);
  double given[2][4];
  for (int i = 0; i < 4; ++i) {
    given[0][i] = a.cornerX[i] + dx;
    given[1][i] = a.cornerY[i] + dy;
  }
  previousGraph = graph;
  if (!LoadImageContent(*this, name, columns, rows)) {
    StopErased(*this);
    return;
  }
  TakeName(*this, name, false);

  remainingFrames = std::max(remainingFrames - FramesPerUpdateNow(), -1);
  RebaseFreeForm(*this);
  anchorStart = anchor;
  for (int i = 0; i < 4; ++i) {
    cornerX[i] = given[0][i] + (a.relative ? cornerXStart[i] : 0.0);
    cornerY[i] = given[1][i] + (a.relative ? cornerYStart[i] : 0.0);
  }
  if (previousGraph != 0) CorrectStartForAnchor(*this, a.anchor);

  const bool unrotated = DataVersionFollows(DataVersionRule::FreeFormShowsUnrotated);
  ApplyTargets(*this, a, !unrotated);
  if (unrotated) {
    angle = 0;
    zoomX = zoomY = 100.0;
  }
  // A free-form picture's x and y are not its position; a new one starts
  // them where they are.
  StartNewPicture(*this, a, x, y);
  if (previousGraph == 0) {
    for (int i = 0; i < 4; ++i) {
      cornerXStart[i] = cornerX[i];
      cornerYStart[i] = cornerY[i];
    }
    angleStart = a.angle != kKeepPictureValue ? a.angle : 0;
  }
  if (!PatternFits(*this)) return;
  remainingFrames = totalFrames = a.frames;
  wrapOffsetX = wrapOffsetY = 0;
  freeForm = 1;
}

void Game_Picture::ShowString(const PictureShowArgs& a, const std::string& text) {
  if (a.delay >= 1) {
    QueueCommand({a.delay, kQueuedShowString, a.x, a.y, a.pattern, a.opacity, a.anchorWord, a.frames, a.zoomX,
                  a.zoomY, a.angle, a.anchor, a.colour, a.relative ? 1 : 0},
                 text, 0);
    return;
  }
  ResetForShow(*this);
  isString = 1;
  isWindow = 0;
  shapeKind = -1;
  double dx = 0.0, dy = 0.0;
  PositionShift(*this, a.anchorWord, a.relative, &dx, &dy);
  const double px = a.x + dx, py = a.y + dy;

  textBox.instant = 0;
  textBox.sourceText = text;
  textBox.previousSourceText.clear();
  if (!fileName.empty()) ReleasePictureImage(fileName);
  fileName.clear();
  graph = previousGraph = 0;
  cellGraphs.clear();

  remainingFrames = std::max(remainingFrames - FramesPerUpdateNow(), -1);
  RebasePlain(*this);
  anchorStart = anchor;
  x = px + (a.relative ? xStart : 0.0);
  y = py + (a.relative ? yStart : 0.0);
  ApplyTargets(*this, a, true);
  StartNewPicture(*this, a, px, py);

  remainingFrames = totalFrames = a.frames;
  textBox.originX = static_cast<float>(xStart);
  textBox.originY = static_cast<float>(yStart);
  textBox.speed = LiveSystemState().values[11];
  std::int32_t width = 0, height = 0;
  MeasureTextBox(textBox, &width, &height);
  cellWidth = cellWidthStart = width;
  cellHeight = cellHeightStart = height;
  wrapOffsetX = wrapOffsetY = 0;
}

void ShowPictures(std::int32_t first, std::int32_t last, const std::string& name, const PictureShowArgs& args,
                  bool window) {
  ShowRange(first, last, [&](Game_Picture& picture) {
    picture.Show(args, window ? kQueuedShowWindow : kQueuedShowFile, name);
  });
}

void ShowPicturesFreeForm(std::int32_t first, std::int32_t last, const std::string& name,
                          const PictureShowArgs& args) {
  ShowRange(first, last, [&](Game_Picture& picture) { picture.ShowFreeForm(args, name); });
}

void ShowStringPictures(std::int32_t first, std::int32_t last, const std::string& text, const PictureShowArgs& args) {
  ShowRange(first, last, [&](Game_Picture& picture) { picture.ShowString(args, text); });
}

bool RunQueuedShow(Game_Picture& picture, const std::vector<std::int32_t>& v, const std::vector<std::string>& texts) {
  if (v.size() < 2) return false;
  const std::string name = texts.empty() ? std::string() : texts[0];
  PictureShowArgs a;
  auto tail = [&](std::size_t at) {
    a.pattern = v[at];
    a.opacity = v[at + 1];
    a.anchorWord = v[at + 2];
    a.frames = v[at + 3];
    a.zoomX = v[at + 4];
    a.zoomY = v[at + 5];
    a.angle = v[at + 6];
    a.anchor = v[at + 7];
    a.colour = v[at + 8];
    a.relative = v[at + 9] != 0;
  };
  switch (v[1]) {
    case kQueuedShowFile:
    case kQueuedShowWindow:
      if (v.size() < 16) return false;
      a.splitX = v[2];
      a.splitY = v[3];
      a.x = v[4];
      a.y = v[5];
      tail(6);
      picture.Show(a, v[1], name);
      return true;
    case kQueuedShowString:
      if (v.size() < 14) return false;
      a.x = v[2];
      a.y = v[3];
      tail(4);
      picture.ShowString(a, name);
      return true;
    case kQueuedShowFreeForm:
      if (v.size() < 22) return false;
      a.splitX = v[2];
      a.splitY = v[3];
      for (int i = 0; i < 4; ++i) {
        a.cornerX[i] = v[4 + 2 * static_cast<std::size_t>(i)];
        a.cornerY[i] = v[5 + 2 * static_cast<std::size_t>(i)];
      }
      tail(12);
      picture.ShowFreeForm(a, name);
      return true;
    default: return false;
  }
}

}  // namespace GameRuntime
