// The picture records and the sorted list that holds them.
//
// Every picture number in play has one Game_Picture; the live list keeps
// them sorted by number (each save snapshot holds a copy of its own). A
// small skip table of 31 sampled numbers lets a search jump most of the way
// before it walks. Records do not own graph handles: the picture image
// cache owns the loaded images, so copying a record copies handle values.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Picture/TextBox.h"

namespace GameRuntime {

class SaveDataCursor;

// The state of the picture effects, kinds 0 to 17.
struct PictureEffectState {
  // flash (kind 0)
  std::int32_t flashColor = 0, flashFrames = 0, flashRemaining = 0;
  // pulse (kind 17)
  std::int32_t pulseColor = 0, pulseFrames = 0, pulseRemaining = 0;
  // tone (kind 1); 0x646464 is the neutral packed colour
  std::int32_t toneColor = 0x646464, toneColorStart = 0x646464, toneFrames = 0, toneRemaining = 0;
  // offset (kind 2)
  std::int32_t offsetX = 0, offsetXStart = 0, offsetY = 0, offsetYStart = 0, offsetFrames = 0, offsetRemaining = 0;
  // shake (kind 3)
  std::int32_t shakeX = 0, shakeY = 0, shakeCount = 0, shakePeriod = 0, shakePhase = 0;
  // point scale (kind 4)
  std::int32_t pointScaleX = 0, pointScaleXStart = 0, pointScaleY = 0, pointScaleYStart = 0;
  std::int32_t pointScaleRate = 100, pointScaleRateStart = 100, pointScaleFrames = 0, pointScaleRemaining = 0;
  // blink (kinds 5 and 6)
  std::int32_t blinkColor = 0, blinkPeriod = 0, blinkPhase = 0, blinkMode = 0;
  // wave (kind 7)
  std::int32_t waveX = 0, waveY = 0, wavePhase = 0, wavePeriod = 0, waveHold = 0;
  // pattern animation (kinds 8-10)
  std::int32_t animFirst = 0, animLast = 0, animCounter = 0, animInterval = 0, animMode = 0, animPattern = 0;
  // rotated offset (kind 11)
  std::int32_t rotOffsetX = 0, rotOffsetXStart = 0, rotOffsetY = 0, rotOffsetYStart = 0;
  std::int32_t rotOffsetFrames = 0, rotOffsetRemaining = 0;
  // zoom scale in percent (kind 12)
  std::int32_t zoomScaleX = 100, zoomScaleXStart = 100, zoomScaleY = 100, zoomScaleYStart = 100;
  std::int32_t zoomScaleFrames = 0, zoomScaleRemaining = 0;
  // spin (kind 13)
  std::int32_t spinAngle = 0, spinAngleStart = 0, spinFrames = 0, spinRemaining = 0;
  // opacity offset (kind 14)
  std::int32_t opacityOffset = 0, opacityOffsetStart = 0, opacityOffsetFrames = 0, opacityOffsetRemaining = 0;
};

// Where the anchor code puts a picture's (x, y) on its cell rectangle.
enum PictureAnchor : std::int16_t {
  kAnchorTopLeft = 0,
  kAnchorCenter = 1,
  kAnchorBottomLeft = 2,
  kAnchorTopRight = 3,
  kAnchorBottomRight = 4,
  kAnchorTopCenter = 5,
  kAnchorBottomCenter = 6,
};

// Kinds of delayed commands (the second element of a queuedArgs entry).
enum PictureQueuedCommand : std::int32_t {
  kQueuedShowFile = 0,
  kQueuedShowString = 1,
  kQueuedMove = 2,
  kQueuedErase = 3,
  kQueuedShowWindow = 4,
  kQueuedShowFreeForm = 5,
  kQueuedMoveFreeForm = 6,
};

// A packed picture colour: bit 24 set leaves the colour unchanged; else
// red, green and blue (0-200, 100 neutral) as red * 65536 + green * 256 +
// blue.
inline constexpr std::int32_t kColorUnchangedBit = 0x1000000;
// The drawing offset of one channel of a packed colour: trunc((channel -
// 100) * 2.55), so -254 to 254. Channels are split with truncating division
// and the remainder keeps the sign of the packed value.
std::int32_t PackedColorOffset(std::int32_t packed, std::int32_t channel);  // 0 red, 1 green, 2 blue

// The value a show gives for pattern, opacity, zoom or angle to keep the
// picture's current one.
inline constexpr std::int32_t kKeepPictureValue = -1000000;

// The values of one show as the picture command hands them over. Image and
// string shows use (x, y); free-form shows use the four corners, indexed
// top-left, top-right, bottom-left, bottom-right. For a window picture the
// split counts are its width and height in pixels.
struct PictureShowArgs {
  std::int32_t splitX = 1, splitY = 1;
  std::int32_t x = 0, y = 0;
  std::int32_t cornerX[4] = {}, cornerY[4] = {};
  std::int32_t pattern = 1;
  std::int32_t opacity = 255;
  // Bits 0-3 blend mode (15 keeps it), 0x100 map-linked, 0x200 tiled
  // window edges.
  std::int32_t anchorWord = 0;
  std::int32_t frames = 0;
  std::int32_t zoomX = 100, zoomY = 100;
  std::int32_t angle = 0;
  std::int32_t anchor = 0;
  std::int32_t colour = 0x646464;
  std::int32_t delay = 0;  // 1 or more queues the show
  bool relative = false;
};

class Game_Picture {
 public:
  // Empty containers and the Init values; `number` -1 (not in use).
  Game_Picture();

  // Gives every field its initial value and empties the delayed-command
  // arguments. The text box, the cell-graph lists, the names, the delayed
  // texts, the filter lists, the start corners, the drawn corners and the
  // movie volume and rate keep what they hold.
  void Init();

  // ---- Moves, erases, delayed commands and the per-frame step
  // (PictureMove.cpp) ----
  // Argument values that leave a target as it is.
  static constexpr std::int32_t kKeepValue = kKeepPictureValue;  // pattern, opacity, zoom, angle
  static constexpr std::int32_t kKeepBlendMode = 15;
  // With a delay of 1 or more each command only joins the delayed-command
  // queue and runs when its delay has run out; otherwise it acts at once.
  // Frames are 60-per-second frames; colours are packed.
  void Move(std::int32_t x, std::int32_t y, std::int32_t pattern, std::int32_t opacity, std::int32_t blendMode,
            std::int32_t frames, std::int32_t zoomX, std::int32_t zoomY, std::int32_t angle, std::int32_t color,
            std::int32_t delay, std::int32_t relative);
  // Corners come in reading order: the upper pair from left to right, then
  // the lower pair. String and window pictures only move to the first.
  void MoveFreeForm(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                    std::int32_t y2, std::int32_t x3, std::int32_t y3, std::int32_t pattern, std::int32_t opacity,
                    std::int32_t blendMode, std::int32_t frames, std::int32_t zoomX, std::int32_t zoomY,
                    std::int32_t angle, std::int32_t color, std::int32_t delay, std::int32_t relative);
  void Erase(std::int32_t frames, std::int32_t delay, std::int32_t color);
  // Marks the picture erased and without content.
  void Release();
  // Forgets the image's graph and cells. Once the picture lets its file go
  // the cache may delete them, and a record its queue keeps in the list
  // must not name them.
  void ForgetImageGraphs();
  // One game frame: due delayed commands, the reveal of a string picture,
  // the effect counters, and the countdown of a move or a fade-out.
  void StepFrame();

  // ---- Effects (PictureEffect.cpp) ----
  // One effect kind on this picture; the duration is in 60-per-second
  // frames. Copy and move (kinds 15, 16) and the mask marks (1001, 1002)
  // act on ranges: see ApplyPictureEffect.
  void ApplyEffect(std::int32_t kind, std::int32_t p1, std::int32_t p2, std::int32_t p3, std::int32_t duration);
  // Makes the private drawable copy of the image that filters work on,
  // unless it exists.
  void PrepareFilterScreen();
  // Runs one filter entry {type, p1, p2, p3, p4} on the private copy.
  void ApplyFilter(const std::vector<std::int32_t>& entry);

  // ---- Save record (PictureRecord.cpp) ----
  // Writes the record in the newest layout (measuring passes included).
  // Always true.
  bool Save(SaveDataCursor& cursor) const;
  // Takes one record in the layout of the cursor's save version, remaking
  // the content when `recreate` is set. A cut or damaged record gives false
  // and marks the cursor short; the fields taken before that stay.
  bool ReadSave(SaveDataCursor& cursor, bool recreate);

  // ---- Watch log (PictureWatch.cpp) ----
  // The debug-text line of a delayed command of `kind` (0 show, 1 move,
  // 2 erase) naming the running event command; empty unless the debug
  // window is open and this number is watched. Test play is the caller's
  // business.
  std::string BuildWatchLine(std::int32_t kind) const;
  // Appends one delayed command: its arguments, `text` as its first string
  // and, while the watch log is on, its prepared line as the second.
  void QueueCommand(std::vector<std::int32_t> args, const std::string& text, std::int32_t watchKind);

  // ---- Image sources (PictureSource.cpp) ----
  // Gives the picture the image of `name` cut into splitX x splitY cells
  // through the shared image cache. False after a reported failure, with
  // the picture's graph fields untouched.
  bool LoadImage(std::int32_t splitX, std::int32_t splitY, const std::string& name);
  // The same from a private copy that no cache entry holds.
  bool LoadImageUncached(std::int32_t splitX, std::int32_t splitY, const std::string& name);
  // The per-frame movie work: settings put back after a restore, position
  // and state polled, looping movies started again when they ran out.
  void StepMovie();

  // ---- Shows (PictureShow.cpp) ----
  // Type 0 image, 4 window skin or shape.
  void Show(const PictureShowArgs& args, std::int32_t type, const std::string& name);
  void ShowFreeForm(const PictureShowArgs& args, const std::string& name);
  void ShowString(const PictureShowArgs& args, const std::string& text);
  // Drops the private filtered image and puts the shared one back.
  void ReleaseFilteredGraph();
  // One current value of the picture by index (position, size, pattern,
  // opacity, angle, zoom, mouse over, shown, text revealed, corners, movie
  // position and length); -1 for an index without a meaning. Asking for
  // the mouse-over test refreshes the drawn geometry.
  std::int32_t GetCurrentValue(std::int32_t index);

  // Content.
  std::int32_t graph = 0;                // 0 none
  std::int32_t previousGraph = 0;        // 0 here makes the next show a new picture
  Game_TextBox textBox;                  // string pictures: the expanded text
  std::vector<std::int32_t> cellGraphs;  // pattern n draws element n - 1
  std::vector<std::int32_t> previousCellGraphs;
  // The name of the latest show or of the restored save record; the image
  // cache holds the picture's graph under it.
  std::string fileName;

  // Motion: target and start of each value; what shows is
  // target + (start - target) * remaining / total.
  double x = 0.0, xStart = 0.0;
  double y = 0.0, yStart = 0.0;
  std::int32_t pattern = 1, patternStart = 1;
  std::int32_t opacity = 0, opacityStart = 0;
  std::int32_t blendMode = 0, blendModeStart = 0;
  std::int32_t remainingFrames = 0;
  std::int32_t totalFrames = 0;
  std::int32_t angle = 0, angleStart = 0;  // tenths of a degree
  std::int32_t cellWidth = 0, cellWidthStart = 0;
  std::int32_t cellHeight = 0, cellHeightStart = 0;
  double zoomX = 100.0, zoomXStart = 100.0;  // percent
  double zoomY = 100.0, zoomYStart = 100.0;
  std::int32_t colorR = 0, colorG = 0, colorB = 0;
  std::int32_t colorRStart = 0, colorGStart = 0, colorBStart = 0;
  std::int32_t wrapOffsetX = 0, wrapOffsetY = 0;
  // Corners of a free-form picture, indexed top-left, top-right,
  // bottom-left, bottom-right.
  double cornerX[4] = {}, cornerXStart[4] = {};
  double cornerY[4] = {}, cornerYStart[4] = {};
  std::uint8_t freeForm = 0;

  // Delayed commands: per entry its strings and its arguments (delay,
  // command kind, the command's values); entry i of one list belongs with
  // entry i of the other.
  std::vector<std::vector<std::string>> queuedTexts;
  std::vector<std::vector<std::int32_t>> queuedArgs;
  std::uint8_t isString = 0;
  std::uint8_t isWindow = 0;
  std::uint8_t mapLinked = 0;  // (x, y) in map coordinates
  std::uint8_t windowTiled = 0;
  std::int16_t anchor = 0;
  std::int16_t anchorStart = 0;
  std::int32_t number = -1;             // -1 not in use
  std::int32_t splitX = 1, splitY = 1;  // cells; window pictures: the size in pixels
  std::uint8_t erasing = 0;
  std::uint8_t erased = 0;
  std::uint8_t unloaded = 1;  // nothing to draw yet, or the content was released
  double drawnLeft = -100.0, drawnRight = -100.0, drawnTop = -100.0, drawnBottom = -100.0;
  double drawnCornerX[4] = {}, drawnCornerY[4] = {};
  PictureEffectState effects;
  std::int32_t shownMapId = -1, shownMapEvent = -1, shownCommonEvent = -1, shownLine = -1;
  std::int32_t movedMapId = -1, movedMapEvent = -1, movedCommonEvent = -1, movedLine = -1;
  std::int32_t shapeKind = -1;  // -1 none; 0 square ... 5 gradient across y
  std::int32_t shapeParam = -1;
  std::int32_t shapeFilled = 1;  // also the outline width
  std::int32_t nearestFilter = 0;
  std::int32_t moviePosition = -1;  // milliseconds
  std::int32_t moviePlaying = -1;
  std::int32_t movieLoop = 0;
  std::int32_t movieVolume = 100;  // percent
  std::int32_t movieRate = 100;    // percent, 0 paused
  std::int32_t movieRestorePending = 0;
  std::uint8_t effectActive[3] = {};
  std::vector<std::vector<std::int32_t>> filterList;  // {filter kind, parameters...}
  std::int32_t filteredGraph = -1;
  std::int32_t unfilteredGraph = -1;
  std::vector<std::int32_t> unfilteredCellGraphs;
  std::int32_t maskMode = 0;     // -1 leave, 0 without, 1 through the screen mask
  std::int32_t captureKind = 0;  // 1 map-layer capture, 2 whole-screen capture
  std::int32_t cutActive = 0;
  std::int32_t cutX = 0, cutWidth = 0, cutY = 0, cutHeight = 0;
  std::int32_t imageWidth = 0, imageHeight = 0;
  std::int32_t isMovie = 0;
  std::int32_t drawnOpacity = -1;
};

class Game_PictureList {
 public:
  // Lower bound: where `number` is or would be inserted (the size of the
  // list when every record is smaller). Exact while the skip table matches
  // the list; records appended after the last rebuild are still found.
  std::int32_t FindPictureIndex(std::int32_t number) const;

  // Samples the numbers of the current records into the skip table.
  void RebuildSkipTable();

  // Drops every record. With `alsoImages` the picture image cache is
  // emptied as well.
  void Clear(bool alsoImages);

  // The record with exactly this number, or null.
  Game_Picture* Find(std::int32_t number);

  // The picture section of a save: an int16 count, then the records in
  // list order. The count and the records always agree: of a list longer
  // than the count can hold only the first 32,767 records are written, and
  // the result is false to tell the caller that pictures were left out.
  bool WriteSave(SaveDataCursor& cursor) const;
  // Reads the picture section into this list and drops erased pictures.
  // False when the count is missing or refused (the list untouched) or a
  // record is cut (the short-data flag is set then).
  bool RestoreAfterLoad(SaveDataCursor& cursor, bool recreate);

  std::vector<Game_Picture> pictures;  // sorted, one record per number
  std::int32_t count = 0;              // list size when the table was built
  // Slot k holds pictures[count * (k + 1) / 32].number.
  std::array<std::int32_t, 31> skipTable{};
  std::int32_t foundIndex = 0;  // a result slot for callers
};

// Ends the motion of this moment: every start value takes its target, the
// corners with `corners`, the position with `position`.
void SetStartsToTargets(Game_Picture& p, bool corners, bool position);

// A picture turning free-form: its four corners, start and target alike,
// stand at the rectangle (left, top)-(right, bottom), so that the motion
// that takes them on starts there.
void StandCornersAt(Game_Picture& p, double left, double top, double right, double bottom);
// A picture turning free-form: its corners stand where it shows at this
// moment of its motion, in its own coordinates (map coordinates for a
// map-linked picture; no effect offsets), and the rectangle it covers
// becomes its drawn rectangle.
void StandCornersWhereShown(Game_Picture& p);

// The pictures in play.
Game_PictureList& LivePictures();
// An empty live list. For tests.
void LivePictures_ResetForTests();

// Range shows over first..last (first <= last); each number gets a record
// (made when missing) and the show. The running command's place is stored
// in every record.
void ShowPictures(std::int32_t first, std::int32_t last, const std::string& name, const PictureShowArgs& args,
                  bool window);
void ShowPicturesFreeForm(std::int32_t first, std::int32_t last, const std::string& name,
                          const PictureShowArgs& args);
void ShowStringPictures(std::int32_t first, std::int32_t last, const std::string& text, const PictureShowArgs& args);
// Runs a queued show entry (kinds 0, 1, 4 and 5) on `picture` now, with
// delay 0 and the stored relative flag. False for another kind or an entry
// too short for its kind.
bool RunQueuedShow(Game_Picture& picture, const std::vector<std::int32_t>& args,
                   const std::vector<std::string>& texts);

// The text of the live string picture `number`, else its file name;
// "<<NotFound>>" when no record has the number.
std::string GetPictureText(std::int32_t number);

}  // namespace GameRuntime
