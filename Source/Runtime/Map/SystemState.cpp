/*
 * Holds the one live system state of the running game and moves such states in and out of save
 * data. LiveSystemState builds the live record on first use; the constructor sets the fixed
 * defaults and then calls ResetDefaults for those that depend on the screen, the tile size and the
 * settings. WriteSave and ReadSave are a mirrored pair over an untagged stream, so the order and
 * width of the items are the format itself, and ReadSave leaves early where an older version
 * ended. ApplyLoadedSettings is a separate step that carries loaded values to the program outside
 * the record. Screen captures and the key slots are handled here too.
 */
#include "Runtime/Map/SystemState.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "DxGraphics.h"
#include "DxWindow.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/DataVersion.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/NumberConversion.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Picture/TextControlCodes.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/IniSettings.h"
#include "Runtime/Shell/InputCodes.h"
#include "Runtime/Shell/MessageLanguage.h"
#include "Runtime/Shell/SaveDataCursor.h"

namespace GameRuntime {

namespace {

// Null until LiveSystemState first runs, and again after SystemState_ResetForTests. It is also
// still null while the constructor of the live record runs, which is what the flag below makes up
// for.
std::unique_ptr<Game_SystemState> g_SystemState;
// Set while the live state itself is being built, so that its defaults
// treat it as the live state.
bool g_BuildingLive = false;

void WriteShortString(SaveDataCursor& cursor, const std::string& text) { cursor.PutShortString(text); }

void WriteLongString(SaveDataCursor& cursor, const std::string& text) { cursor.PutLongString(text); }

// Reads the section's items under the cursor's rules: an item that does not
// fit ends the section with the short-data flag set.
class SectionReader {
 public:
  explicit SectionReader(SaveDataCursor& cursor) : cursor_(cursor) {}

  bool Byte(std::uint8_t& value) { return cursor_.ReadUInt8(value); }
  bool Int16(std::int16_t& value) { return cursor_.ReadInt16(value); }
  bool Int32(std::int32_t& value) { return cursor_.ReadInt32(value); }
  // An int16 stored into a wider field.
  bool Int16Into(std::int32_t& value) {
    // Read through a local so that `value` stays as it was when the read fails. The widening keeps
    // the sign: stored bytes FF FF give -1, not 65535.
    std::int16_t narrow = 0;
    if (!cursor_.ReadInt16(narrow)) return false;
    value = narrow;
    return true;
  }
  bool Skip(std::size_t bytes) {
    // The buffer limits one call to 4 bytes, so a longer stretch has to be skipped in several
    // calls.
    std::uint8_t scratch[4];
    return cursor_.ReadBytes(scratch, bytes);
  }

  // A text of `length` stored bytes (zero byte included); the text ends at
  // the first zero byte. A negative length is damage.
  bool Text(std::int32_t length, std::string& text, bool upgradeCodes) {
    // The sign is tested before the cast, which would turn -1 into a huge unsigned number. Testing
    // against the remaining bytes first also means a damaged length cannot ask for a huge
    // allocation below.
    if (length < 0 || static_cast<std::size_t>(length) > cursor_.Remaining()) {
      cursor_.SetShortData();
      return false;
    }
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (!cursor_.ReadBytes(bytes.data(), bytes.size())) return false;
    // Cuts at the first zero byte: six stored bytes "ab", 0, "cd", 0 become "ab". The cursor has
    // still moved past all six, so the next item is read from the right place.
    bytes.resize(std::strlen(bytes.c_str()));
    // The conversion to UTF-8 comes before the control-code upgrade, so the upgrade gets UTF-8
    // whatever the save's encoding. `text` is assigned only after both, so a failed read leaves
    // the old text.
    if (!cursor_.textIsUtf8) bytes = CodedTextToUtf8(bytes, CurrentCodePageLocale());
    if (upgradeCodes && cursor_.formatVersion < kFirstSaveWithControlLengths) bytes = UpgradeControlCodes(bytes);
    text = std::move(bytes);
    return true;
  }
  bool ShortString(std::string& text, bool upgradeCodes = false) {
    // Short strings carry an int16 length and long strings an int32 one. The caller must use the
    // kind that the matching write used, or everything after it is read out of step.
    std::int16_t length = 0;
    return Int16(length) && Text(length, text, upgradeCodes);
  }
  bool LongString(std::string& text) {
    std::int32_t length = 0;
    return Int32(length) && Text(length, text, false);
  }
  // A stored count of items of at least `minBytes` each: it must fit in what
  // remains.
  bool Count(std::int32_t& count, std::size_t minBytes) {
    if (!Int32(count)) return false;
    // Dividing the remaining bytes avoids the overflow that multiplying the count could cause.
    // With 40 bytes left and items of at least 4, a count of 10 passes and 11 is refused.
    if (count < 0 || static_cast<std::size_t>(count) > cursor_.Remaining() / minBytes) {
      cursor_.SetShortData();
      return false;
    }
    return true;
  }
  // A vector never shrinks on load: the first `count` entries are replaced.
  bool Ints(std::vector<std::int32_t>& values) {
    std::int32_t count = 0;
    if (!Count(count, 4)) return false;
    // With 5 entries held and a stored count of 3, entries 0 to 2 are replaced and 3 and 4 keep
    // their values. If a later read fails, the entries already replaced stay replaced.
    if (values.size() < static_cast<std::size_t>(count)) values.resize(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
      if (!Int32(values[static_cast<std::size_t>(i)])) return false;
    }
    return true;
  }
  bool Strings(std::vector<std::string>& values) {
    std::int32_t count = 0;
    // The 4 is the int32 length in front of each text, the least an entry can take up. The length
    // of each text is checked again in Text.
    if (!Count(count, 4)) return false;
    if (values.size() < static_cast<std::size_t>(count)) values.resize(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
      if (!LongString(values[static_cast<std::size_t>(i)])) return false;
    }
    return true;
  }

  // ReadSave asks this before each group of items that came with a later save version.
  bool Holds(std::int32_t version) const { return cursor_.formatVersion >= version; }

 private:
  // Borrowed, not owned. Position, format version and short-data flag all live in the cursor, so
  // the caller sees the outcome there after the reader is gone.
  SaveDataCursor& cursor_;
};

// The smallest waiting sound effect of a save: an empty name's length
// and five int32.
constexpr std::size_t kWaitingEffectBytes = 4 + 5 * 4;

// The saved BGM or BGS row: the last ten rows of the type hold sounds
// started by file name, which a loaded save cannot name by row; they are
// written as -3.
std::int32_t SavedSoundEntry(std::int32_t entry, std::int32_t type) {
  // With 50 rows, entries 0 to 39 are kept as they are and 40 to 49 become -3.
  const std::int32_t rows = SystemDatabase.GetDataCount(type);
  return entry < rows - 10 ? entry : -3;
}

// Twelve int32 for each phase: six for set 0, then six for set 1. ReadFilterPhase lists the same
// fields in the same order, and the two must change together.
void WriteFilterPhase(SaveDataCursor& cursor, const ScreenFilterValues sets[2]) {
  for (std::int32_t set = 0; set < 2; ++set) {
    const ScreenFilterValues& v = sets[set];
    for (std::int32_t value : {v.hue, v.saturation, v.brightness, v.blur, v.change, v.blurChange})
      cursor.WriteInt32(value);
  }
}

bool ReadFilterPhase(SectionReader& in, ScreenFilterValues sets[2]) {
  for (std::int32_t set = 0; set < 2; ++set) {
    ScreenFilterValues& v = sets[set];
    // The list holds pointers, so the loop fills the fields themselves rather than copies of them.
    for (std::int32_t* value : {&v.hue, &v.saturation, &v.brightness, &v.blur, &v.change, &v.blurChange}) {
      if (!in.Int32(*value)) return false;
    }
  }
  return true;
}

}  // namespace

std::int32_t Game_SystemState::CaptureScreen(std::int32_t kind) {
  if (kind == 99) {
    // After a lost device or a data reload: the graphs are made anew from
    // the kept pixels. The old handles outlive a loss, so they are deleted.
    for (int slot = 0; slot < 2; ++slot) {
      // A slot without kept pixels has nothing to rebuild from and is left alone. The recapture
      // requests and the once-per-update marks are not touched here.
      const GameLib::BASEIMAGE* pixels = captureImage[slot].Pixels();
      if (pixels == nullptr) continue;
      if (captureGraph[slot] != -1) GameLib::DeleteGraphHandle(captureGraph[slot]);
      captureGraph[slot] = GameLib::CreateGraphFromBaseImage(pixels);
    }
    return 0;
  }
  if (kind != 1 && kind != 2) return 0;
  const int slot = kind - 1;
  // A missing graph is enough by itself, even when a capture was already taken in this update. A
  // request alone has to wait until UpdateEffects clears the mark, so several requests in one
  // update cost one capture.
  const bool wanted = captureGraph[slot] == -1 || (recaptureRequest[slot] != 0 && capturedThisUpdate[slot] == 0);
  if (!wanted) return 0;
  int width = 0, height = 0;
  GameLib::GetMainScreenSize(&width, &height);
  const GameLib::BASEIMAGE* pixels = captureImage[slot].TakeDrawTarget(width, height);
  // Leaves the old graph and the request in place, so a later call tries again.
  if (pixels == nullptr) return 0;
  // The old capture is deleted here even when no picture showed it; the
  // picture image cache, told of the new capture, then drops its entries.
  if (captureGraph[slot] != -1) GameLib::DeleteGraphHandle(captureGraph[slot]);
  // Cleared before the new graph is made: if that fails, the slot holds -1 rather than a deleted
  // handle, and the next call captures again because of it.
  captureGraph[slot] = -1;
  const int graph = GameLib::CreateGraphFromBaseImage(pixels);
  if (graph == -1) return 0;
  captureGraph[slot] = graph;
  recaptureRequest[slot] = 0;
  capturedThisUpdate[slot] = 1;
  return 1;
}

Game_SystemState::Game_SystemState() {
  mainInterpreter.Start(true);
  // The array starts at zero, so only entries with another default are listed here. ResetDefaults
  // touches none of them, so calling it again later leaves them as the game set them.
  values[1] = values[2] = values[3] = values[4] = -1;
  values[9] = 120;
  values[10] = 1;
  values[11] = 1000000;
  values[14] = 1;
  values[15] = 16;
  values[16] = 5;
  values[17] = values[18] = values[19] = -1;
  values[kEvFollowerSpacing] = 2;
  values[42] = 1;
  values[61] = -1;
  values[65] = 255;
  values[66] = -1;
  values[kEvMouseCursorVisible] = 1;
  values[134] = values[135] = 1;
  ResetDefaults();
}

void Game_SystemState::ResetDefaults() {
  const std::int32_t tile = MapChipSize();
  // Guards the division further down against a scale of 0 or less.
  const std::int32_t scale = PixelScale > 0 ? PixelScale : 1;
  // The width of the screen the game draws on: the window the start-up
  // chose (a snapped standard size where the game asks for it) without its
  // doubling.
  const std::int32_t width = MapViewWidth();
  // A width of 800 gives size 28, 640 gives 22 and 320 gives 12. The line spacing has a single
  // step, at 640.
  values[kEvMessageFontSize] = width >= 800 ? 28 : width >= 640 ? 22 : 12;
  values[kEvLineSpacing] = width >= 640 ? 10 : 5;

  values[kEvFrameCounter] = 0;
  values[100] = values[101] = values[102] = 100;
  values[49] = 0;
  speedFactor = 1.0f;

  // For a tile of 32 the four products are 320, 137.6, 150.4 and 400. The narrowing to int16
  // matches the width in which WriteSave stores these four values, so a save and a load give back
  // the same numbers.
  values[5] = static_cast<std::int16_t>(tile * 10);
  values[6] = static_cast<std::int16_t>(TruncateTo<std::int32_t>(tile * 4.3));
  values[40] = static_cast<std::int16_t>(TruncateTo<std::int32_t>(tile * 4.7));
  values[41] = static_cast<std::int16_t>(TruncateTo<std::int32_t>(tile * 12.5));

  // This record's copy takes the setting as it stands; the live state takes
  // it clamped, with its draw factor.
  Game_IniSettings& ini = IniSettings();
  // With a setting of 5, a snapshot's own copy holds 5, while the live state gets 2 and a factor
  // of 0.25. When this record is the live one, the clamped value replaces the 5 a few lines down.
  values[kEvFrameSkip] = ini.frameSkip;
  const std::int32_t frameSkip = std::max(0, std::min(ini.frameSkip, 2));
  ini.frameSkip = frameSkip;
  // During the build of the live record g_SystemState is not assigned yet, so `this` stands in for
  // it. A snapshot built later goes through the pointer and so updates the live state; with no
  // live state at all, the step is skipped.
  Game_SystemState* live = g_BuildingLive ? this : g_SystemState.get();
  if (live != nullptr) {
    // Indexed by the clamped setting, so the clamp to 0..2 and the three entries have to stay in
    // step.
    static constexpr float kFactors[3] = {1.0f, 0.5f, 0.25f};
    live->values[kEvFrameSkip] = frameSkip;
    live->speedFactor = kFactors[frameSkip];
  }

  values[123] = 0;
  values[125] = 5;
  values[kEvFloatDrawing] = 0;
  values[129] = values[130] = 100;
  filterOn = 0;
  for (std::int32_t set = 0; set < 2; ++set) {
    filterTarget[set] = ScreenFilterValues();
    filterStart[set] = ScreenFilterValues();
    hueMode[set] = 0;
  }

  // Integer division: a scale of 2 gives 7 and a scale of 3 gives 4. Data that does not follow the
  // rule gets -999 in both values.
  values[26] = values[27] = DataVersionFollows(DataVersionRule::ChoiceWindowMargins) ? 14 / scale : -999;
  savedMessageLanguage = -1;
  lastString.clear();
  fontFaces.assign(5, std::string());
  fontValues.assign(5, 0);
}

void Game_SystemState::SetKeyAssignment(std::int32_t code, std::int32_t slot, bool keyboard) {
  // The two kinds are tested differently: keyboard codes by whether they have a key index, pad
  // codes by a range that leaves out kPadCodeBase itself and includes kPadCodeStored.
  const bool accepted = keyboard ? KeyIndexOfCode(code) >= 0 : code > kPadCodeBase && code <= kPadCodeStored;
  if (!accepted) {
    if (g_Shell.testPlay != 0) {
      ShowErrorReport(true,
                      LocalizeMessage(keyboard ? u"ERROR:キー設定(キーボード)で範囲外(100\uFF5E355外)の値を与えました"
                                               : u"ERROR:キー設定(パッド)で範囲外(301\uFF5E314外)の値を与えました"),
                      "", "");
    }
    return;
  }
  // A bad slot is ignored without a report, even in test play; only a bad code is reported.
  if (slot < 0 || slot > 2) return;
  // No two slots hold the same key: a slot that already holds the new value
  // takes this slot's old one.
  std::int32_t* slots = keyboard ? keyboardKeys : padButtons;
  // Keyboard slots hold the code itself, pad slots a button bit: code 301 is kept as 16 and 302 as
  // 32.
  const std::int32_t value = keyboard ? code : PadCodeBit(code);
  const std::int32_t old = slots[slot];
  if (old == value) return;
  for (std::int32_t other = 0; other < 3; ++other) {
    // With keys 144, 145, 146, setting slot 0 to 145 gives 145, 144, 146. Handing over the old
    // value keeps the slots distinct and leaves none of them empty.
    if (other != slot && slots[other] == value) slots[other] = old;
  }
  slots[slot] = value;
}

std::int32_t Game_SystemState::GetPadAssignmentCode(std::int32_t slot, bool keyboard) const {
  if (slot < 0 || slot > 2) return 0;
  if (keyboard) return keyboardKeys[slot];
  // Turns the bit back into a code by trying each one: a mask of 32 gives 302, while 48, which is
  // two buttons at once, matches none and gives 0.
  for (std::int32_t code = kPadCodeBase + 1; code <= kPadCodeLast; ++code) {
    if (padButtons[slot] == PadCodeBit(code)) return code;
  }
  return 0;
}

// Items carry no names or sizes, so moving one or changing its width shifts everything behind it.
// Any change here needs the same change in ReadSave, and an addition needs a version test there so
// that older saves still load.
bool Game_SystemState::WriteSave(SaveDataCursor& out) const {
  // Writes the values in the order of the list, which is not always ascending; the same lists
  // appear in ReadSave.
  auto ints = [&out, this](std::initializer_list<std::int32_t> numbers) {
    for (std::int32_t n : numbers) out.WriteInt32(values[n]);
  };
  auto shorts = [&out](const std::int16_t* items, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out.WriteInt16(items[i]);
  };
  out.WriteInt8(static_cast<std::int8_t>(headByteA));
  out.WriteInt8(static_cast<std::int8_t>(headByteB));
  out.WriteInt32(values[kEvPlaySeconds]);
  out.WriteInt32(headValue);
  out.WriteInt32(SavedSoundEntry(bgmEntry, 1));
  out.WriteInt32(SavedSoundEntry(bgsEntry, 2));
  // Copies the bit pattern of the float; a numeric cast would store 0.5 as 0. ReadSave skips these
  // four bytes, but they must still be written to keep the later items in place.
  std::uint32_t factorBits = 0;
  std::memcpy(&factorBits, &speedFactor, 4);
  out.WriteInt32(static_cast<std::int32_t>(factorBits));
  out.WriteInt32(values[kEvFrameSkip]);
  ints({0, 1, 2, 3, 4, 17, 18, 19, 7});
  shorts(toneCurrent, 3);
  shorts(toneTarget, 3);
  shorts(toneStart, 3);
  out.WriteInt16(toneRemaining);
  out.WriteInt16(toneTotal);
  shorts(flashColor, 3);
  out.WriteInt16(flashCount);
  out.WriteInt16(flashDuration);
  ints({kEvMessageFontSize, 66, 67, 68, 61, 62, 63, 64, 65});
  out.WriteInt8(static_cast<std::int8_t>(eventMovement));
  out.WriteInt16(leaderImageNumber);
  ints({15, 16});
  for (std::int32_t n : {5, 6, 40, 41}) out.WriteInt16(static_cast<std::int16_t>(values[n]));
  ints({9, 11, 10});
  // One byte in the save, so only -128 to 127 survives; ReadSave widens it again with its sign.
  out.WriteInt8(static_cast<std::int8_t>(values[14]));
  out.WriteInt32(viewHold);
  out.WriteInt32(textRendererValue);
  ints({73});
  out.WriteInt32(transitionNumber);
  out.WriteInt32(transitionTime);
  out.WriteInt8(static_cast<std::int8_t>(transitionFlag));
  // The count goes first, as SectionReader::Strings expects; the follower numbers below follow the
  // same pattern for Ints.
  out.WriteInt32(static_cast<std::int32_t>(partyStrings.size()));
  for (const std::string& text : partyStrings) WriteLongString(out, text);
  out.WriteInt32(static_cast<std::int32_t>(followerImageNumbers.size()));
  for (std::int32_t value : followerImageNumbers) out.WriteInt32(value);
  out.WriteInt32(choiceDrawValue);
  out.WriteInt32(panoramaExtra);
  out.WriteInt32(fogExtra);
  ints({59, 60});
  // Stored as pairs, keyboard then pad for each slot, not as two separate runs of three.
  for (std::int32_t slot = 0; slot < 3; ++slot) {
    out.WriteInt32(keyboardKeys[slot]);
    out.WriteInt32(padButtons[slot]);
  }
  out.WriteInt16(static_cast<std::int16_t>(values[kEvFollowerSpacing]));
  WriteShortString(out, messageTexts[0]);
  WriteShortString(out, messageTexts[1]);
  ints({kEvFrameCounter, 100, 101, 102});
  WriteShortString(out, bgmFileName);
  for (std::int32_t value : bgmPlay) out.WriteInt32(value);
  WriteShortString(out, bgsFileName);
  for (std::int32_t value : bgsPlay) out.WriteInt32(value);
  WriteShortString(out, panoramaFile);
  WriteShortString(out, fogFile);
  out.WriteInt8(static_cast<std::int8_t>(values[kEvMouseCursorVisible]));
  out.WriteInt8(static_cast<std::int8_t>(followersShown));
  for (const std::string& text : furtherStrings) WriteShortString(out, text);
  ints({49, 42, 50, kEvLineSpacing, kEvTileImageMode, 123, 125, kEvFloatDrawing, 127, 129, 130, kEvViewOffsetX,
        kEvViewOffsetY});
  out.WriteInt8(static_cast<std::int8_t>(values[134]));
  out.WriteInt8(static_cast<std::int8_t>(values[135]));
  out.WriteInt32(raisedViewMode);
  out.WriteInt32(filterOn);
  out.WriteInt32(hueMode[0]);
  out.WriteInt32(hueMode[1]);
  // The target phase goes before the start phase. The counters are in the first and their totals
  // in the second, so a filter change under way goes on from the same point after a load.
  WriteFilterPhase(out, filterTarget);
  WriteFilterPhase(out, filterStart);
  out.WriteInt32(maskSetting);
  ints({26, 27});
  out.WriteInt32(savedMessageLanguage);
  WriteLongString(out, lastString);
  out.WriteInt32(static_cast<std::int32_t>(fontFaces.size()));
  for (const std::string& text : fontFaces) WriteLongString(out, text);
  out.WriteInt8(panoramaReload ? 1 : 0);
  out.WriteInt8(fogReload ? 1 : 0);
  // An entry is a text with its int32 length and then five int32. kWaitingEffectBytes is the lower
  // bound of this layout and has to follow any change to it.
  out.WriteInt32(static_cast<std::int32_t>(waitingEffects.size()));
  for (const WaitingSoundEffect& effect : waitingEffects) {
    WriteLongString(out, effect.file);
    for (std::int32_t value : {effect.entry, effect.volume, effect.tempo, effect.delay, effect.tag})
      out.WriteInt32(value);
  }
  return true;
}

// Goes down the items in stored order, with version tests that only rise. The first version the
// save does not hold ends the read with true, and a read that fails ends it with false. A version
// 103 save, for example, gives the two message texts and then stops, and the frame counter and all
// later items keep what the record held before.
bool Game_SystemState::ReadSave(SaveDataCursor& cursor) {
  SectionReader in(cursor);
  auto ints = [&in, this](std::initializer_list<std::int32_t> numbers) {
    for (std::int32_t n : numbers) {
      if (!in.Int32(values[n])) return false;
    }
    return true;
  };
  auto shorts = [&in](std::int16_t* items, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!in.Int16(items[i])) return false;
    }
    return true;
  };
  auto byteInto = [&in](std::int32_t& field) {
    std::uint8_t byte = 0;
    if (!in.Byte(byte)) return false;
    // The step through int8 keeps the sign, so a stored FF comes back as -1 rather than 255.
    field = static_cast<std::int8_t>(byte);
    return true;
  };

  // Saves older than these items set them to 0 rather than keep them.
  if (!in.Holds(121)) values[49] = 0;
  // Both zeros are set before any reading because an older save returns early: a version 120 save
  // leaves at the test for 121 and never gets to the reads of these values.
  if (!in.Holds(124)) values[50] = 0;

  std::int16_t narrow = 0;
  if (!in.Byte(headByteA) || !in.Byte(headByteB) || !in.Int32(values[kEvPlaySeconds]) || !in.Int32(headValue) ||
      !in.Int32(bgmEntry) || !in.Int32(bgsEntry))
    return false;
  // The draw factor and the frame skip follow Game.ini, not the save.
  if (!in.Skip(4) || !in.Skip(4)) return false;
  if (!ints({0, 1, 2, 3, 4, 17, 18, 19, 7})) return false;
  if (!shorts(toneCurrent, 3) || !shorts(toneTarget, 3) || !shorts(toneStart, 3) || !in.Int16(toneRemaining) ||
      !in.Int16(toneTotal) || !shorts(flashColor, 3) || !in.Int16(flashCount) || !in.Int16(flashDuration))
    return false;
  if (!ints({kEvMessageFontSize, 66, 67, 68, 61, 62, 63, 64, 65})) return false;
  if (!in.Byte(eventMovement) || !in.Int16(leaderImageNumber) || !ints({15, 16})) return false;
  for (std::int32_t n : {5, 6, 40, 41}) {
    // Stored as int16 but held as int32, so each goes through `narrow`, which keeps the sign.
    if (!in.Int16(narrow)) return false;
    values[n] = narrow;
  }
  if (!ints({9, 11, 10}) || !byteInto(values[14])) return false;
  // Saves before version 97 have four more bytes at this point. They are read past so that
  // viewHold lines up in both layouts.
  if (!in.Holds(97) && !in.Skip(4)) return false;
  if (!in.Int32(viewHold)) return false;
  if (!in.Holds(98)) return true;
  if (!in.Int32(textRendererValue) || !ints({73})) return false;
  if (!in.Holds(100)) return true;
  if (!in.Int32(transitionNumber) || !in.Int32(transitionTime) || !byteInto(transitionFlag)) return false;
  if (!in.Strings(partyStrings) || !in.Ints(followerImageNumbers)) return false;
  if (!in.Int32(choiceDrawValue) || !in.Int32(panoramaExtra) || !in.Int32(fogExtra) || !ints({59, 60})) return false;
  if (!in.Holds(101)) return true;
  for (std::int32_t slot = 0; slot < 3; ++slot) {
    if (!in.Int32(keyboardKeys[slot]) || !in.Int32(padButtons[slot])) return false;
  }
  if (!in.Holds(102)) return true;
  if (!in.Int16Into(values[kEvFollowerSpacing])) return false;
  if (!in.Holds(103)) return true;
  if (!in.ShortString(messageTexts[0]) || !in.ShortString(messageTexts[1])) return false;
  if (!in.Holds(104)) return true;
  if (!ints({kEvFrameCounter})) return false;
  if (!in.Holds(106)) return true;
  if (!ints({100, 101, 102})) return false;
  if (!in.Holds(108)) return true;
  if (!in.ShortString(bgmFileName)) return false;
  for (std::int32_t& value : bgmPlay) {
    if (!in.Int32(value)) return false;
  }
  if (!in.ShortString(bgsFileName)) return false;
  for (std::int32_t& value : bgsPlay) {
    if (!in.Int32(value)) return false;
  }
  if (!in.Holds(109)) return true;
  // The `true` asks for the control-code upgrade, which Text applies only to saves older than
  // kFirstSaveWithControlLengths. The message texts and sound file names above are read without
  // it.
  if (!in.ShortString(panoramaFile, true) || !in.ShortString(fogFile, true)) return false;
  if (!byteInto(values[kEvMouseCursorVisible])) return false;
  if (!in.Holds(110)) return true;
  if (!in.Byte(followersShown)) return false;
  if (!in.Holds(119)) return true;
  for (std::string& text : furtherStrings) {
    if (!in.ShortString(text, true)) return false;
  }
  if (!in.Holds(121)) return true;
  if (!ints({49})) return false;
  if (!in.Holds(122)) return true;
  if (!ints({42})) return false;
  if (!in.Holds(124)) return true;
  if (!ints({50})) return false;
  if (!in.Holds(126)) return true;
  if (!ints({kEvLineSpacing})) return false;
  if (!in.Holds(128)) return true;
  if (!ints({kEvTileImageMode})) return false;
  if (!in.Holds(129)) return true;
  if (!ints({123, 125})) return false;
  if (!in.Holds(130)) return true;
  if (!ints({kEvFloatDrawing})) return false;
  if (!in.Holds(131)) return true;
  if (!ints({127})) return false;
  if (!in.Holds(132)) return true;
  if (!ints({129, 130, kEvViewOffsetX, kEvViewOffsetY})) return false;
  if (!in.Holds(134)) return true;
  if (!byteInto(values[134])) return false;
  if (!in.Holds(136)) return true;
  if (!byteInto(values[135])) return false;
  if (!in.Holds(137)) return true;
  if (!in.Int32(raisedViewMode) || !in.Int32(filterOn) || !in.Int32(hueMode[0]) || !in.Int32(hueMode[1])) return false;
  if (!ReadFilterPhase(in, filterTarget) || !ReadFilterPhase(in, filterStart)) return false;
  // A save with the filters on gets its work screen from the first frame
  // that draws through it.
  if (!in.Holds(138)) return true;
  if (!in.Int32(maskSetting) || !ints({26, 27}) || !in.Int32(savedMessageLanguage)) return false;
  if (!in.LongString(lastString)) return false;
  // Only the asked faces are in the save; fontValues is left as the record holds it.
  if (!in.Strings(fontFaces)) return false;
  // A panorama or fog file named in the update that saved is loaded by the
  // first draw after the load, as it would have been by the next draw.
  if (!in.Holds(143)) return true;
  // Read as whole bytes and then compared with 0, so any non-zero byte counts as set.
  std::uint8_t panorama = 0, fog = 0;
  if (!in.Byte(panorama) || !in.Byte(fog)) return false;
  panoramaReload = panorama != 0;
  fogReload = fog != 0;
  // The sound effects still waiting at the save start when they would
  // have; older saves hold none.
  if (!in.Holds(144)) return true;
  std::int32_t waiting = 0;
  // The check against the remaining bytes comes before the list is sized: 100 bytes left allow at
  // most 4 entries of 24.
  if (!in.Count(waiting, kWaitingEffectBytes)) return false;
  // Replaces the whole list, unlike the vectors read by Strings and Ints, so no effect that waited
  // before the load is left over.
  waitingEffects.assign(static_cast<std::size_t>(waiting), {});
  for (WaitingSoundEffect& effect : waitingEffects) {
    if (!in.LongString(effect.file) || !in.Int32(effect.entry) || !in.Int32(effect.volume) ||
        !in.Int32(effect.tempo) || !in.Int32(effect.delay) || !in.Int32(effect.tag))
      return false;
  }
  return true;
}

void Game_SystemState::ApplyLoadedSettings(std::int32_t formatVersion) const {
  // The limits 109 and 138 are the versions from which ReadSave reads these two items. An older
  // save never set them, so the program's own cursor and language settings are left alone.
  if (formatVersion >= 109) GameLib::SetMouseCursorVisible(values[kEvMouseCursorVisible]);
  if (formatVersion >= 138 && savedMessageLanguage != -1)
    MessageLanguage = std::max(0, std::min(savedMessageLanguage, 1));
}

// The flag is up only while the constructor runs, so that ResetDefaults inside it writes the frame
// skip and draw factor to the record being built.
Game_SystemState& LiveSystemState() {
  if (!g_SystemState) {
    g_BuildingLive = true;
    g_SystemState = std::make_unique<Game_SystemState>();
    g_BuildingLive = false;
  }
  return *g_SystemState;
}

void SystemState_ResetForTests() {
  // References handed out by LiveSystemState before this are invalid afterwards; the next call
  // builds a new record.
  g_SystemState.reset();
  RunState_ResetForTests();
}

}  // namespace GameRuntime
