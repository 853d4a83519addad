// Writing and reading the pictures' save section; the layout is described
// in PictureRecord.h.
#include "Runtime/Picture/PictureRecord.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "Runtime/Data/NumberConversion.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/MessageRenderer.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/TextControlCodes.h"
#include "Runtime/Picture/TextGraphics.h"
#include "Runtime/Shell/SaveDataCursor.h"

namespace GameRuntime {

namespace {

// The engine value that gives string pictures their reveal speed.
constexpr std::int32_t kPictureTextSpeedValue = 11;
// The smallest filter entry: its element count.
constexpr std::size_t kFilterCountBytes = 4;
// The smallest delayed command: its value count and its text count.
constexpr std::size_t kQueueEntryBytes = 8;
// The smallest long string: its length.
constexpr std::size_t kLongStringBytes = 4;

void PutInts(SaveDataCursor& cursor, std::initializer_list<std::int32_t> values) {
  for (std::int32_t value : values) cursor.PutInt32(value);
}

bool GetInts(SaveDataCursor& cursor, std::initializer_list<std::int32_t*> values) {
  for (std::int32_t* value : values) {
    if (!cursor.GetInt32(*value)) return false;
  }
  return true;
}

bool GetDouble(SaveDataCursor& cursor, double& value) {
  std::int32_t stored = 0;
  if (!cursor.GetInt32(stored)) return false;
  value = stored;
  return true;
}

// A count of items of at least `itemBytes` each: negative counts and counts
// the remaining data cannot hold are damage.
bool GetCount(SaveDataCursor& cursor, std::int32_t& count, std::size_t itemBytes) {
  if (!cursor.GetInt32(count)) return false;
  if (count < 0 || static_cast<std::size_t>(count) > cursor.Remaining() / itemBytes) {
    cursor.SetShortData();
    return false;
  }
  return true;
}

// Makes the content of a loaded picture again: a string picture is
// measured, shapes need nothing, images and window skins load through the
// picture image sources.
void Recreate(Game_Picture& p, std::int32_t savedSplitX, std::int32_t savedSplitY) {
  if (p.isString != 0) {
    p.unloaded = 0;
    p.textBox.speed = LiveSystemState().values[kPictureTextSpeedValue];
    std::int32_t width = 0, height = 0;
    MeasureTextBox(p.textBox, &width, &height);
    p.cellWidth = p.cellWidthStart = width;
    p.cellHeight = p.cellHeightStart = height;
    return;
  }
  if (p.fileName.empty()) return;
  if (p.isWindow != 0) {
    const bool shape = p.fileName[0] == '<';
    if (!shape) p.LoadImage(3, 3, p.fileName);
    if (shape || p.graph != 0) p.unloaded = 0;
    // The window's size, which a skin load would have replaced.
    p.splitX = savedSplitX;
    p.splitY = savedSplitY;
    return;
  }
  p.LoadImage(p.splitX, p.splitY, p.fileName);
  if (p.graph != 0) {
    p.unloaded = 0;
    int width = 0, height = 0;
    CurrentTextGraphics().GetGraphSize(p.graph, &width, &height);
    p.cellWidthStart = width / std::max(p.splitX, 1);
    p.cellHeightStart = height / std::max(p.splitY, 1);
  }
}

}  // namespace

bool Game_Picture::Save(SaveDataCursor& cursor) const {
  cursor.PutInt32(number);
  cursor.PutByte(erasing);
  cursor.PutByte(erased);
  cursor.PutInt16(anchor);
  cursor.PutByte(isString);
  cursor.PutByte(isWindow);
  // A text longer than the length field holds is cut at a character; the
  // stored length always matches the bytes that follow.
  cursor.PutShortString(isString != 0 ? textBox.sourceText : fileName);
  PutInts(cursor,
          {TruncateTo<std::int32_t>(x), TruncateTo<std::int32_t>(y), splitX, splitY, pattern, opacity, blendMode,
           remainingFrames, totalFrames, TruncateTo<std::int32_t>(zoomX), TruncateTo<std::int32_t>(zoomY), angle, colorR,
           colorG, colorB, colorRStart, colorGStart, colorBStart});
  const PictureEffectState& e = effects;
  PutInts(cursor, {e.toneColor, e.toneColorStart, e.toneRemaining, e.toneFrames});
  PutInts(cursor, {e.offsetX, e.offsetY, e.offsetXStart, e.offsetYStart, e.offsetRemaining, e.offsetFrames});
  PutInts(cursor, {e.pointScaleX, e.pointScaleXStart, e.pointScaleY, e.pointScaleYStart, e.pointScaleRemaining,
                   e.pointScaleFrames, e.pointScaleRate, e.pointScaleRateStart});
  cursor.PutByte(mapLinked);
  cursor.PutByte(windowTiled);
  cursor.PutByte(freeForm);
  for (double corner : cornerX) cursor.PutInt32(TruncateTo<std::int32_t>(corner));
  for (double corner : cornerY) cursor.PutInt32(TruncateTo<std::int32_t>(corner));
  PutInts(cursor, {e.blinkColor, e.blinkPeriod, e.blinkPhase, e.blinkMode});
  PutInts(cursor, {e.waveX, e.waveY, e.wavePhase, e.wavePeriod, e.waveHold});
  PutInts(cursor, {e.animFirst, e.animLast, e.animCounter, e.animInterval, e.animMode, e.animPattern});
  PutInts(cursor, {shownMapEvent, shownCommonEvent, shownLine, movedMapEvent, movedCommonEvent, movedLine});
  PutInts(cursor, {shapeKind, shapeParam, shapeFilled});
  PutInts(cursor, {e.rotOffsetX, e.rotOffsetXStart, e.rotOffsetY, e.rotOffsetYStart, e.rotOffsetFrames,
                   e.rotOffsetRemaining});
  PutInts(cursor, {e.zoomScaleX, e.zoomScaleXStart, e.zoomScaleY, e.zoomScaleYStart, e.zoomScaleFrames,
                   e.zoomScaleRemaining});
  PutInts(cursor, {e.spinAngle, e.spinAngleStart, e.spinFrames, e.spinRemaining, nearestFilter});
  PutInts(cursor, {e.opacityOffset, e.opacityOffsetStart, e.opacityOffsetFrames, e.opacityOffsetRemaining});
  PutInts(cursor, {moviePosition, moviePlaying, movieLoop, movieVolume, movieRate});
  cursor.PutInt32(static_cast<std::int32_t>(filterList.size()));
  for (const std::vector<std::int32_t>& entry : filterList) {
    cursor.PutInt32(static_cast<std::int32_t>(entry.size()));
    for (std::int32_t value : entry) cursor.PutInt32(value);
  }
  PutInts(cursor, {maskMode, captureKind, cutActive, cutX, cutWidth, cutY, cutHeight});
  PutInts(cursor, {e.flashColor, e.flashFrames, e.flashRemaining, e.pulseColor, e.pulseFrames, e.pulseRemaining,
                   e.shakeX, e.shakeY, e.shakeCount, e.shakePeriod, e.shakePhase});
  for (double value : {xStart, yStart, zoomXStart, zoomYStart}) cursor.PutExactDouble(value);
  for (int i = 0; i < 4; ++i) {
    cursor.PutExactDouble(cornerXStart[i]);
    cursor.PutExactDouble(cornerYStart[i]);
  }
  PutInts(cursor, {patternStart, opacityStart, blendModeStart, angleStart, anchorStart});
  // The delayed commands, each with its values and its texts.
  const std::vector<std::string> none;
  cursor.PutInt32(static_cast<std::int32_t>(queuedArgs.size()));
  for (std::size_t i = 0; i < queuedArgs.size(); ++i) {
    cursor.PutInt32(static_cast<std::int32_t>(queuedArgs[i].size()));
    for (std::int32_t value : queuedArgs[i]) cursor.PutInt32(value);
    const std::vector<std::string>& texts = i < queuedTexts.size() ? queuedTexts[i] : none;
    cursor.PutInt32(static_cast<std::int32_t>(texts.size()));
    for (const std::string& text : texts) cursor.PutLongString(text);
  }
  // How far a string picture's text has come out, and what holds it.
  for (double value : {textBox.revealed, textBox.previousRevealed, textBox.speed}) cursor.PutExactDouble(value);
  PutInts(cursor, {textBox.frameWaitPosition, textBox.frameWaitCounter, textBox.keyWaitPosition});
  cursor.PutByte(textBox.keyWait);
  cursor.PutByte(textBox.closeAtEnd);
  return true;
}

bool Game_Picture::ReadSave(SaveDataCursor& cursor, bool recreate) {
  const std::int32_t version = cursor.formatVersion;
  if (!cursor.GetInt32(number) || !cursor.GetByte(erasing) || !cursor.GetByte(erased) || !cursor.GetInt16(anchor) ||
      !cursor.GetByte(isString) || !cursor.GetByte(isWindow))
    return false;
  std::string text;
  if (!cursor.GetShortString(text)) return false;
  // The writer always stores at least the closing zero byte.
  if (cursor.LastWidth() < 1) {
    cursor.SetShortData();
    return false;
  }
  if (isString != 0) {
    textBox.sourceText = version < kFirstSaveWithControlLengths ? UpgradeControlCodes(text) : text;
  } else {
    fileName = text;
  }
  if (!GetDouble(cursor, x) || !GetDouble(cursor, y) || !GetInts(cursor, {&splitX, &splitY})) return false;
  // An erased picture leaves the list at the end of the load; loading its
  // image would leave a cache entry (and a playing movie) that no picture
  // shows or lets go.
  if (recreate && erased == 0) Recreate(*this, splitX, splitY);
  if (!GetInts(cursor, {&pattern, &opacity, &blendMode, &remainingFrames, &totalFrames}) ||
      !GetDouble(cursor, zoomX) || !GetDouble(cursor, zoomY) ||
      !GetInts(cursor, {&angle, &colorR, &colorG, &colorB, &colorRStart, &colorGStart, &colorBStart}))
    return false;

  PictureEffectState& e = effects;
  if (version >= kPictureSaveWithEffects &&
      !GetInts(cursor, {&e.toneColor, &e.toneColorStart, &e.toneRemaining, &e.toneFrames, &e.offsetX, &e.offsetY,
                        &e.offsetXStart, &e.offsetYStart, &e.offsetRemaining, &e.offsetFrames, &e.pointScaleX,
                        &e.pointScaleXStart, &e.pointScaleY, &e.pointScaleYStart, &e.pointScaleRemaining,
                        &e.pointScaleFrames, &e.pointScaleRate, &e.pointScaleRateStart}))
    return false;
  if (version >= kPictureSaveWithMapLink && !cursor.GetByte(mapLinked)) return false;
  if (version >= kPictureSaveWithCorners) {
    if (!cursor.GetByte(windowTiled) || !cursor.GetByte(freeForm)) return false;
    for (double& corner : cornerX) {
      if (!GetDouble(cursor, corner)) return false;
    }
    for (double& corner : cornerY) {
      if (!GetDouble(cursor, corner)) return false;
    }
  }
  if (version >= kPictureSaveWithBlink) {
    if (!GetInts(cursor, {&e.blinkColor, &e.blinkPeriod, &e.blinkPhase, &e.blinkMode})) return false;
    if (version >= kPictureSaveWithWave &&
        !GetInts(cursor, {&e.waveX, &e.waveY, &e.wavePhase, &e.wavePeriod, &e.waveHold}))
      return false;
    if (version >= kPictureSaveWithAnimation &&
        !GetInts(cursor, {&e.animFirst, &e.animLast, &e.animCounter, &e.animInterval, &e.animMode, &e.animPattern}))
      return false;
    if (!GetInts(cursor, {&shownMapEvent, &shownCommonEvent, &shownLine, &movedMapEvent, &movedCommonEvent, &movedLine}))
      return false;
  }
  if (version >= kPictureSaveWithShape && !GetInts(cursor, {&shapeKind, &shapeParam, &shapeFilled})) return false;
  if (version >= kPictureSaveWithTransforms &&
      !GetInts(cursor, {&e.rotOffsetX, &e.rotOffsetXStart, &e.rotOffsetY, &e.rotOffsetYStart, &e.rotOffsetFrames,
                        &e.rotOffsetRemaining, &e.zoomScaleX, &e.zoomScaleXStart, &e.zoomScaleY, &e.zoomScaleYStart,
                        &e.zoomScaleFrames, &e.zoomScaleRemaining, &e.spinAngle, &e.spinAngleStart, &e.spinFrames,
                        &e.spinRemaining, &nearestFilter, &e.opacityOffset, &e.opacityOffsetStart,
                        &e.opacityOffsetFrames, &e.opacityOffsetRemaining}))
    return false;
  if (version >= kPictureSaveWithMovie) {
    if (!GetInts(cursor, {&moviePosition, &moviePlaying, &movieLoop, &movieVolume, &movieRate})) return false;
    // The movie seeks and takes its rate, volume and state on the next frame.
    movieRestorePending = 1;
  }
  if (version >= kPictureSaveWithFilters) {
    std::int32_t filters = 0;
    if (!GetCount(cursor, filters, kFilterCountBytes)) return false;
    // The saved filters replace any the record held.
    filterList.clear();
    for (std::int32_t i = 0; i < filters; ++i) {
      std::int32_t values = 0;
      if (!GetCount(cursor, values, 4)) return false;
      std::vector<std::int32_t> entry(static_cast<std::size_t>(values));
      for (std::int32_t& value : entry) {
        if (!cursor.GetInt32(value)) return false;
      }
      filterList.push_back(std::move(entry));
      if (graph != 0 && graph != -1) ApplyFilter(filterList.back());
    }
    if (!GetInts(cursor, {&maskMode, &captureKind, &cutActive, &cutX, &cutWidth, &cutY, &cutHeight})) return false;
    if (cutActive != 0) {
      cellWidth = cellWidthStart = std::min(cutWidth, cellWidth);
      cellHeight = cellHeightStart = std::min(cutHeight, cellHeight);
    }
  }
  // An endless shake (and a flash or pulse under way) goes on after a load
  // as it would have without it.
  if (version >= kPictureSaveWithFlashAndShake &&
      !GetInts(cursor, {&e.flashColor, &e.flashFrames, &e.flashRemaining, &e.pulseColor, &e.pulseFrames,
                        &e.pulseRemaining, &e.shakeX, &e.shakeY, &e.shakeCount, &e.shakePeriod, &e.shakePhase}))
    return false;
  if (version >= kPictureSaveWithStarts) {
    // A running move goes on from where it started, as without the load.
    for (double* value : {&xStart, &yStart, &zoomXStart, &zoomYStart}) {
      if (!cursor.GetExactDouble(*value)) return false;
    }
    for (int i = 0; i < 4; ++i) {
      if (!cursor.GetExactDouble(cornerXStart[i]) || !cursor.GetExactDouble(cornerYStart[i])) return false;
    }
    std::int32_t anchorFrom = 0;
    if (!GetInts(cursor, {&patternStart, &opacityStart, &blendModeStart, &angleStart, &anchorFrom})) return false;
    anchorStart = static_cast<std::int16_t>(anchorFrom);
  } else {
    // Older saves hold no start values (the colour's aside): a running move
    // goes on at its targets rather than from a new record's zero starts,
    // which would draw the picture elsewhere and slide it back.
    const std::int32_t colourStarts[3] = {colorRStart, colorGStart, colorBStart};
    SetStartsToTargets(*this, true, true);
    colorRStart = colourStarts[0];
    colorGStart = colourStarts[1];
    colorBStart = colourStarts[2];
    anchorStart = anchor;
  }
  // The delayed commands go on counting down where they stood; older saves
  // hold none, and their string pictures show their text from the start.
  if (version >= kPictureSaveWithQueue) {
    std::int32_t entries = 0;
    if (!GetCount(cursor, entries, kQueueEntryBytes)) return false;
    queuedArgs.assign(static_cast<std::size_t>(entries), {});
    queuedTexts.assign(static_cast<std::size_t>(entries), {});
    for (std::int32_t i = 0; i < entries; ++i) {
      std::vector<std::int32_t>& args = queuedArgs[static_cast<std::size_t>(i)];
      std::int32_t values = 0;
      if (!GetCount(cursor, values, 4)) return false;
      args.resize(static_cast<std::size_t>(values));
      for (std::int32_t& value : args) {
        if (!cursor.GetInt32(value)) return false;
      }
      std::vector<std::string>& texts = queuedTexts[static_cast<std::size_t>(i)];
      std::int32_t strings = 0;
      if (!GetCount(cursor, strings, kLongStringBytes)) return false;
      texts.resize(static_cast<std::size_t>(strings));
      for (std::string& text : texts) {
        if (!cursor.GetLongString(text)) return false;
      }
    }
    // A string picture's text goes on coming out where it stood (its
    // measure above laid it out from the start).
    Game_TextBox box;
    if (!cursor.GetExactDouble(box.revealed) || !cursor.GetExactDouble(box.previousRevealed) ||
        !cursor.GetExactDouble(box.speed) ||
        !GetInts(cursor, {&box.frameWaitPosition, &box.frameWaitCounter, &box.keyWaitPosition}) ||
        !cursor.GetByte(box.keyWait) || !cursor.GetByte(box.closeAtEnd))
      return false;
    if (isString != 0) {
      textBox.revealed = box.revealed;
      textBox.previousRevealed = box.previousRevealed;
      textBox.speed = box.speed;
      textBox.frameWaitPosition = box.frameWaitPosition;
      textBox.frameWaitCounter = box.frameWaitCounter;
      textBox.keyWaitPosition = box.keyWaitPosition;
      textBox.keyWait = box.keyWait;
      textBox.closeAtEnd = box.closeAtEnd;
    }
  }
  // Nothing to show, or a screen capture that a load cannot bring back. A
  // record that only waits for a delayed show has nothing to let go yet.
  if ((isString == 0 && fileName.empty() && queuedArgs.empty()) || captureKind >= 1) Release();
  return true;
}

bool Game_PictureList::WriteSave(SaveDataCursor& cursor) const {
  const std::size_t written = std::min(pictures.size(), static_cast<std::size_t>(kMostSavedPictures));
  cursor.PutInt16(static_cast<std::int16_t>(written));
  for (std::size_t i = 0; i < written; ++i) pictures[i].Save(cursor);
  return written == pictures.size();
}

bool Game_PictureList::RestoreAfterLoad(SaveDataCursor& cursor, bool recreate) {
  std::int16_t stored = 0;
  if (!cursor.GetInt16(stored)) return false;
  if (stored < 0) {
    // A count the writer never makes: the save is damaged.
    cursor.SetShortData();
    return false;
  }
  pictures.resize(static_cast<std::size_t>(stored));
  for (Game_Picture& picture : pictures) {
    // After a cut the rest of the data belongs to no record; the pictures
    // not read stay new records.
    if (!picture.ReadSave(cursor, recreate)) break;
  }
  // An erased picture with delayed commands left stays, as it does in play.
  pictures.erase(std::remove_if(pictures.begin(), pictures.end(),
                                [](const Game_Picture& p) { return p.erased != 0 && p.queuedArgs.empty(); }),
                 pictures.end());
  RebuildSkipTable();
  return !cursor.ShortData();
}

}  // namespace GameRuntime
