/*
 * Gives events numbered access to the state of the game: whole numbers through GetSystemValue and
 * SetSystemValue, texts through GetSystemString and SetSystemString. A table built at compile time
 * gives each number a rule; plain rules act directly on the values array, while Special numbers go
 * to the switches of the getter and setter, which reach the clock, window, sound, input and map.
 * The store passed in may belong to the running game or to a loaded save, so the setters compare
 * its state with the live one before moving the cursor, the scroll or the window. Reads that need
 * a map or party find the matching pair through GameHolding.
 */
#include "Runtime/Event/SystemValues.h"

#include <algorithm>
#include <array>

#include "DxGraphicsSystem.h"
#include "DxWindow.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/DataVersion.h"
#include "Runtime/Data/GameRandom.h"
#include "Runtime/Data/NumberConversion.h"
#include "Runtime/Data/RuntimeGlobals.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/Party.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/MessageRecord.h"
#include "Runtime/Shell/Downloader.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/EventTrace.h"
#include "Runtime/Shell/FrameCounters.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/GraphicsReload.h"
#include "Runtime/Shell/IniSettings.h"
#include "Runtime/Shell/InputCodes.h"
#include "Runtime/Shell/Parallax.h"
#include "Runtime/Shell/SaveCache.h"
#include "Runtime/Shell/SoundManager.h"
#include "standin/kernel32.h"
#include "standin/user32.h"

namespace GameRuntime {

namespace {

// How a plain field of the system state takes a written value.
enum class Write : std::uint8_t {
  None,        // the number has no meaning: reads -1, writes ignored
  ReadOnly,    // reads the field, writes ignored
  Store,
  Int16,       // low 16 bits, read back signed
  Byte,        // low 8 bits, read back signed
  Clamp,       // clamped to lo..hi
  AtLeast,     // values below lo store lo
  Special,     // handled by the code below
};

// Clamp uses both bounds and AtLeast only lo; the other rules ignore them and leave them 0.
struct Rule {
  Write write;
  std::int32_t lo = 0;
  std::int32_t hi = 0;
};

// The braces zero every entry, and None is the first enumerator, so a number that no call below
// names, such as 34 or 38, reads -1 and ignores writes. Moving None from first place in the enum
// would change that.
constexpr std::array<Rule, kSystemValueCount> MakeRules() {
  std::array<Rule, kSystemValueCount> rules{};
  // Both ends are included, and a later call would overwrite an earlier one for the same number.
  auto set = [&rules](std::int32_t first, std::int32_t last, Rule rule) {
    for (std::int32_t n = first; n <= last; ++n) rules[static_cast<std::size_t>(n)] = rule;
  };
  set(0, 0, {Write::Store});
  set(1, 4, {Write::Special});
  set(5, 6, {Write::Int16});
  set(7, 11, {Write::Store});
  set(12, 13, {Write::Special});
  set(14, 14, {Write::Byte});
  set(15, 16, {Write::AtLeast, 1});
  set(17, 19, {Write::Store});
  set(20, 20, {Write::Special});
  set(21, 21, {Write::Store});
  set(22, 22, {Write::Clamp, 0, 3});
  set(23, 23, {Write::AtLeast, 0});
  set(24, 24, {Write::ReadOnly});
  set(25, 25, {Write::Store});
  set(26, 27, {Write::Special});
  set(28, 29, {Write::Store});
  set(30, 30, {Write::Special});
  set(31, 32, {Write::ReadOnly});
  set(33, 33, {Write::Special});
  set(35, 36, {Write::Special});
  set(37, 37, {Write::Int16});
  // 39 reads the keyboard text input's marker.
  set(39, 39, {Write::Special});
  set(40, 41, {Write::Int16});
  set(42, 42, {Write::Clamp, 0, 3});
  set(43, 48, {Write::Special});
  set(49, 50, {Write::ReadOnly});
  set(51, 51, {Write::Special});
  set(52, 57, {Write::Special});
  set(59, 60, {Write::Store});
  // 61 and 66 switch the fog and the panorama to the new number.
  set(61, 61, {Write::Special});
  set(62, 65, {Write::Store});
  set(66, 66, {Write::Special});
  set(67, 68, {Write::Store});
  set(69, 70, {Write::Special});
  set(71, 72, {Write::Special});
  set(73, 73, {Write::Store});
  set(74, 74, {Write::Special});
  set(75, 85, {Write::Special});
  set(87, 91, {Write::Special});
  set(95, 98, {Write::Special});
  set(100, 101, {Write::Special});
  set(102, 102, {Write::Store});
  set(104, 105, {Write::Special});
  set(108, 108, {Write::Special});
  set(110, 120, {Write::Special});
  set(121, 121, {Write::ReadOnly});
  set(122, 123, {Write::Clamp, 0, 1});
  set(125, 125, {Write::Special});
  set(127, 127, {Write::Clamp, 0, 1});
  set(129, 130, {Write::Clamp, 0, 10000});
  set(131, 132, {Write::Clamp, -99999, 99999});
  set(134, 135, {Write::Clamp, 0, 1});
  set(137, 138, {Write::Special});
  set(143, 143, {Write::Special});
  return rules;
}
// Being constexpr, the table is filled by the compiler, so a number at or past kSystemValueCount
// in MakeRules stops the build instead of writing outside the array.
constexpr std::array<Rule, kSystemValueCount> kRules = MakeRules();

std::int32_t TileSize() { return MapChipSize(); }
// Never below 1, because callers divide by it as well as multiply.
std::int32_t Magnification() { return PixelScale > 0 ? PixelScale : 1; }

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // The year is counted from March, so January and February belong to the year before and the leap
  // day falls at its very end, where it shifts no other month.
  y -= m <= 2;
  // An era is 400 years, after which the calendar repeats. Division truncates toward zero, so
  // negative years are moved down by 399 first to round toward the earlier era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Months run from March as 0 to February as 11, and (153 * month + 2) / 5 is the number of days
  // before that month: April, month 1, gives 155 / 5 = 31.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1970-01-01 counted from March 1 of year 0. That date gives era 4,
  // year 369 and day 306 of the year, so 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, using the same March-based years and eras; out receives year,
// month and day in that order.
void CivilFromDays(std::int64_t z, std::int32_t out[3]) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The corrections take out the leap days so that a plain division by 365 gives the year. The
  // last one matters only on the final day of an era: day 146096 becomes 146096 - 100 + 4 - 1 =
  // 145999, which is year 399, where leaving it out would give 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  // Months 10 and 11 of the March-based year are January and February; they belong to the next
  // calendar year, which is why the line below adds one for m <= 2.
  const std::int64_t m = mp + (mp < 10 ? 3 : -9);
  out[0] = static_cast<std::int32_t>(yoe + era * 400 + (m <= 2));
  out[1] = static_cast<std::int32_t>(m);
  out[2] = static_cast<std::int32_t>(d);
}

// Year, month, day, hour, minute, second of the clock: local time or UTC,
// moved by the offset in seconds.
std::int32_t ClockField(const Game_SystemState& state, std::int32_t index) {
  // The clock is read anew on each call, so an event that fetches the hour and the minute as two
  // values can get them from either side of a change.
  standin::SYSTEMTIME now{};
  // Only exactly 1 selects UTC; any other stored number means local time.
  if (state.clockUtc == 1) {
    standin::GetSystemTime(&now);
  } else {
    standin::GetLocalTime(&now);
  }
  // The day count is 64 bits wide, so the whole sum is too, and even an offset at the limit of 32
  // bits cannot overflow it.
  std::int64_t seconds = DaysFromCivil(now.wYear, now.wMonth, now.wDay) * 86400 + now.wHour * 3600 +
                         now.wMinute * 60 + now.wSecond + state.clockOffset;
  std::int64_t days = seconds / 86400;
  std::int64_t inDay = seconds % 86400;
  // A negative offset can take the time before 1970, where division leaves a negative remainder. A
  // total of -1 second gives day 0 and -1, corrected to day -1 and 86399, which is 1969-12-31
  // 23:59:59.
  if (inDay < 0) inDay += 86400, --days;
  std::int32_t date[3];
  CivilFromDays(days, date);
  switch (index) {
    case 0: return date[0];
    case 1: return date[1];
    case 2: return date[2];
    case 3: return static_cast<std::int32_t>(inDay / 3600);
    case 4: return static_cast<std::int32_t>(inDay / 60 % 60);
    default: return static_cast<std::int32_t>(inDay % 60);
  }
}

// The map scroll in whole pixels as the ground is drawn, and its bounds, in
// the view the map is drawn in (20 x 15 tiles on the common screens; a
// custom screen size or another tile size gives another): a map that does
// not loop keeps its far edge on screen, as its own scrolling does, and a
// looping one is read and set within half a view of its origin.
std::int32_t ScrollRead(std::int32_t scroll, std::int32_t tiles, std::int32_t view) {
  // With 40 tiles of 16 pixels the span is 640. In a 320-pixel view a scroll of 500 lies past 640
  // - 160 = 480, so it is reported as -140.
  const std::int32_t span = tiles * TileSize();
  std::int32_t value = ScrollPixel(scroll);
  // A map without tiles has a span of 0, which must not be divided by; the loop below skips it for
  // the same reason.
  if (span != 0) value %= span;
  while (span > 0 && value > span - view / 2.0) value -= span;
  return value;
}

// Axis 0 is horizontal and any other is vertical. It changes the current map and no other, so
// SetSystemValue calls it only for the live state. The result is stored as four units to the
// pixel.
void ScrollWrite(std::int32_t axis, std::int32_t value) {
  Game_Map& map = CurrentMap();
  const std::int32_t tile = TileSize();
  std::int32_t lo = 0;
  std::int32_t hi = 0;
  if (axis == 0) {
    const std::int32_t span = map.width * tile, view = MapViewWidth();
    if (map.loopX) {
      // These bounds match what ScrollRead can report: with a span of 640 and a view of 320 they
      // are -159 and 480, and a scroll of 481 would read as -159.
      lo = 1 - view / 2, hi = span - view / 2;
    } else {
      lo = 0, hi = span - view;
    }
  } else {
    const std::int32_t span = map.height * tile, view = MapViewHeight();
    if (map.loopY) {
      lo = -TruncateTo<std::int32_t>(view / 2.0) - 1;
      hi = TruncateTo<std::int32_t>(span - view / 2.0 + 1.0);
    } else {
      lo = 0, hi = span - view + 1;
    }
  }
  // A map smaller than the screen has an empty range: the lower bound wins.
  value = std::max(lo, std::min(value, hi));
  (axis == 0 ? map.scrollX : map.scrollY) = value * 4;
}

// Shows or hides the mouse cursor as value 74 says; an inactive window
// always shows it.
void ApplyCursorVisibility(const Game_SystemState& state) {
  GameLib::SetMouseCursorVisible(GameLib::GetWindowActiveFlag() != 0 ? state.values[74] : 1);
}

// Sets the zoom of a normal window in percent, at least 25 and otherwise no more than the display
// has room for. The limit is computed on the magnified game size, since that is what the window
// shows at 100 percent.
void WriteWindowZoom(std::int32_t percent) {
  const std::int32_t width = GameBasicSettings().ScreenWidth() * Magnification();
  const std::int32_t height = GameBasicSettings().ScreenHeight() * Magnification();
  // Stays 0 when the game size is not positive, which avoids a division by zero; the lower bound
  // of 25 then decides.
  std::int32_t limit = 0;
  if (width > 0 && height > 0) {
    // The tighter direction wins. For a 640 x 480 game in a work area of 1920 x 1010, the width
    // allows 300 and the height 210, so the limit is 210.
    limit = std::min(standin::GetSystemMetrics(standin::SM_CXFULLSCREEN) * 100 / width,
                     standin::GetSystemMetrics(standin::SM_CYFULLSCREEN) * 100 / height);
  }
  // A display smaller than a quarter of the game (or none reported) still
  // gets the smallest zoom rather than none.
  percent = std::max(25, std::min(std::max(percent, 25), limit));
  GameLib::SetWindowMaximizedFlag(0);
  GameLib::SelectWindowStyle(7);
  // The rate is set twice, first a hundredth too high and then exactly, so 150 percent passes
  // through 1.51 and ends at 1.5. The exact value must come last, because reading value 137 asks
  // the library for the rate.
  GameLib::SetWindowZoomRate(percent / 100.0 + 0.01);
  GameLib::SelectWindowStyle(7);
  GameLib::SetWindowZoomRate(percent / 100.0);
}

// 0 window, 1 maximized window, 2 full screen. The draw target needs no
// reset here: the software renderer draws to the back screen throughout.
void WriteScreenMode(const Game_SystemState& state, std::int32_t mode) {
  // Must be taken before ChangeWindowMode, which changes the very flag it reads. The window modes
  // reload the graphics only when they leave full screen, while mode 2 reloads them every time.
  const bool fromFullScreen = GameLib::GetWindowModeFlag() == 0;
  switch (mode) {
    case 2:
      IniSettings().windowModeFlag = 0;
      GameLib::ChangeWindowMode(0);
      ReloadGraphicsResources();
      ApplyCursorVisibility(state);
      return;
    case 1:
      IniSettings().windowModeFlag = 1;
      GameLib::ChangeWindowMode(1);
      GameLib::SelectWindowStyle(2);
      GameLib::SetWindowMaximizedFlag(1);
      ApplyCursorVisibility(state);
      if (fromFullScreen) ReloadGraphicsResources();
      return;
    case 0: {
      IniSettings().windowModeFlag = 1;
      // Read before the mode changes, so a normal window keeps its zoom. Coming from full screen,
      // from a maximized window or with a rate near zero there is no usable zoom to keep, and it
      // becomes 1.0.
      double rate = GameLib::GetWindowZoomRate();
      if (rate <= 0.01 || fromFullScreen || GameLib::GetWindowMaximizedFlag() != 0) rate = 1.0;
      GameLib::ChangeWindowMode(1);
      GameLib::SetWindowMaximizedFlag(0);
      ApplyCursorVisibility(state);
      if (fromFullScreen) ReloadGraphicsResources();
      GameLib::SelectWindowStyle(7);
      GameLib::SetWindowZoomRate(rate + 0.01);
      GameLib::SelectWindowStyle(7);
      GameLib::SetWindowZoomRate(rate);
      return;
    }
    // Any other mode is ignored, before either the stored setting or the window has been touched.
    default:
      return;
  }
}

// Compares the game size before magnification; every size other than these three gives -1.
std::int32_t ScreenSizeCode() {
  const std::int32_t width = GameBasicSettings().ScreenWidth();
  const std::int32_t height = GameBasicSettings().ScreenHeight();
  if (width == 320 && height == 240) return 0;
  if (width == 640 && height == 480) return 1;
  if (width == 800 && height == 600) return 2;
  return -1;
}

}  // namespace

// Without a state the answer is 0, while a number out of range or without a meaning gives -1.
// Numbers with a plain rule return their field at once, so the switch sees Special numbers only.
std::int32_t GetSystemValue(Game_Variables& store, std::int32_t n) {
  Game_SystemState* state = store.systemState;
  if (state == nullptr) return 0;
  if (n < 0 || n >= kSystemValueCount) return -1;
  const Rule& rule = kRules[static_cast<std::size_t>(n)];
  if (rule.write == Write::None) return -1;
  if (rule.write != Write::Special) return state->values[n];
  switch (n) {
    case 12: return RunState().messageWindowValue;
    case 13: return state->mainInterpreter.IsIdle() ? 0 : 1;
    case 20: return RunState().lastChoiceResult;
    case 30: {
      return std::min(MillisecondsSinceSecondMark(), 1999);
    }
    case 35: {
      const Game_Player& party = *GameHolding(state).party;
      if (&party == &GameParty()) return GameParty().UpdateMovingFlag() ? 1 : 0;
      // The running party answers through UpdateMovingFlag. A party held by a save is judged from
      // its stored position instead, and counts as moving when either coordinate is away from its
      // resting place.
      return party.preciseX != party.RestX() || party.preciseY != party.RestY() ? 1 : 0;
    }
    case 36: return state->leaderImageNumber;
    case 39: return state->textInputMarker;
    case 43: case 45: case 46: case 47: return Downloader().status[n - 43];
    // Left out of the group above because a status of exactly 100000000 is reported as -1.
    case 44: return Downloader().status[1] == 100000000 ? -1 : Downloader().status[1];
    case 48: return Downloader().state;
    case 51: return Downloader().workerValue;
    case 52: case 53: case 54: return state->keyboardKeys[n - 52];
    case 55: case 56: case 57: return state->GetPadAssignmentCode(n - 55);
    case 69: case 70: return RunState().functionKeyValues[n - 69];
    // The mouse position as the last input step took it (or as a write
    // of 71 or 72 set it since).
    case 71: return InputState().mouseX;
    case 72: return InputState().mouseY;
    // These are Special for what a write sets off; reading them is a plain field read.
    case 61: case 66: case 74: return state->values[n];
    case 75: return state->clockUtc;
    case 76: {
      standin::TIME_ZONE_INFORMATION zone{};
      // Tells whether the system's time zone is in daylight saving time now. Neither the UTC
      // choice of 75 nor the offset of 83 affects it.
      return standin::GetTimeZoneInformation(&zone) == standin::TIME_ZONE_ID_DAYLIGHT ? 1 : 0;
    }
    case 77: case 78: case 79: case 80: case 81: case 82: return ClockField(*state, n - 77);
    case 83: return state->clockOffset;
    case 84: return ScreenSizeCode();
    case 85: return GameLib::IsHardwareRendering() != 0 ? 0 : 1;
    case 87: case 88: case 89: case 90: case 91: return state->followerImageNumbers[n - 87];
    case 95: case 96: return state->bgmPlay[n - 95];
    case 97: case 98: return state->bgsPlay[n - 97];
    case 104: {
      // GameHolding picks the map that belongs to this state, so a save's store reports the scroll
      // of its own map; 105 does the same for the other axis.
      const Game_Map& map = *GameHolding(state).map;
      return ScrollRead(map.scrollX, map.width, MapViewWidth());
    }
    case 105: {
      const Game_Map& map = *GameHolding(state).map;
      return ScrollRead(map.scrollY, map.height, MapViewHeight());
    }
    case 108: return InterpreterStepCount;
    case 110: return static_cast<std::int32_t>(GameRandom(kGameRandomRead));
    case 111: return GameLib::GetWindowActiveFlag() != 0 ? 1 : 0;
    case 112: return g_Shell.testPlay != 0 ? 1 : 0;
    case 113: case 114: case 143: return 0;
    case 115: return RunState().startupValue;
    // The screen as drawn is the game size times the magnification.
    case 116: return GameBasicSettings().ScreenWidth();
    case 117: return GameBasicSettings().ScreenHeight();
    // Whether the screen size is the game's own rather than the one the
    // tile size gives; it stands between the screen figures 116, 117 and 119.
    case 118: return GameBasicSettings().ByteAt(BasicSettings::kCustomScreenSize);
    case 119: return Magnification();
    case 120: return RestartKind;
    // The small addition guards against truncation: 1.15 times 100 falls just under 115 in binary
    // and would read as 114.
    case 137: return TruncateTo<std::int32_t>((GameLib::GetWindowZoomRate() + 0.001) * 100);
    case 138:
      // Full screen is tested first, so the maximized flag counts only for a window. The results
      // are the mode numbers that WriteScreenMode takes.
      if (GameLib::GetWindowModeFlag() == 0) return 2;
      return GameLib::GetWindowMaximizedFlag() != 0 ? 1 : 0;
    default: break;
  }
  // Reached by the Special numbers without a case above, such as 1 to 4, 26, 33 and 125: their
  // writes are special but the result is kept in the field.
  return state->values[n];
}

// Works in three stages: plain rules are settled at once, the first switch handles what is kept in
// the state together with some live effects, and the second hands the rest to the sound, map,
// random and window code. A missing state or a number out of range is ignored.
void SetSystemValue(Game_Variables& store, std::int32_t n, std::int32_t value) {
  Game_SystemState* state = store.systemState;
  if (state == nullptr || n < 0 || n >= kSystemValueCount) return;
  // True when the store is the running game's. A save's store has a state of its own, and writing
  // to it must not disturb what is on screen.
  const bool live = state == &LiveSystemState();
  const Rule& rule = kRules[static_cast<std::size_t>(n)];
  std::int32_t& field = state->values[n];
  switch (rule.write) {
    case Write::None:
    case Write::ReadOnly:
      return;
    case Write::Store:
      field = value;
      return;
    case Write::Int16:
      // The cast keeps the low 16 bits with their sign, so 40000 is stored as -25536; the byte
      // rule below likewise turns 200 into -56.
      field = static_cast<std::int16_t>(value);
      return;
    case Write::Byte:
      field = static_cast<std::int8_t>(value);
      return;
    case Write::Clamp:
      field = std::max(rule.lo, std::min(value, rule.hi));
      return;
    case Write::AtLeast:
      field = std::max(rule.lo, value);
      return;
    case Write::Special:
      break;
  }
  const std::int32_t tile = TileSize();
  switch (n) {
    // For values 1 to 4, -1 asks for the default, which is worked out now and stored as a plain
    // number. With 16-pixel tiles, 1 to 3 become 8, 152 and 160; value 4 becomes 170 divided by
    // the magnification, or 85 at 2. A later change of tile size does not move them.
    case 1: field = value == -1 ? tile / 2 : value; return;
    case 2: field = value == -1 ? TruncateTo<std::int32_t>(tile * 9.5) : value; return;
    case 3: field = value == -1 ? tile * 10 : value; return;
    case 4: field = value == -1 ? 170 / Magnification() : value; return;
    case 26: case 27:
      // With data whose version does not follow this rule the write is dropped and the old margin
      // stays.
      if (DataVersionFollows(DataVersionRule::ChoiceWindowMargins)) field = value;
      return;
    case 33: {
      // The shell keeps its own copy for Game.ini and the function keys.
      static constexpr float kFactors[3] = {1.0f, 0.5f, 0.25f};
      // Clamped before it is used as an index into kFactors: a write of 7 becomes 2 and gives a
      // factor of 0.25.
      field = std::max(0, std::min(value, 2));
      if (live) IniSettings().frameSkip = field;
      state->speedFactor = kFactors[field];
      return;
    }
    // Kept outside the values array, in the member the getter reads for 36, and cut to 16 signed
    // bits as the Int16 rule does.
    case 36: state->leaderImageNumber = static_cast<std::int16_t>(value); return;
    case 52: case 53: case 54: state->SetKeyAssignment(value, n - 52, true); return;
    case 55: case 56: case 57: state->SetKeyAssignment(value, n - 55, false); return;
    case 71: case 72: {
      if (!live) {
        field = value;
        return;
      }
      // The cursor moves in window pixels; the other coordinate stays.
      int x = 0;
      int y = 0;
      GameLib::GetMouseCursorPoint(&x, &y);
      if (n == 71) {
        x = value * Magnification();
      } else {
        y = value * Magnification();
      }
      GameLib::MoveMouseCursor(x, y);
      field = value;
      // The input step's copy, so that the position reads back at once, and
      // the window-pixel position it starts from while it does not read the
      // mouse (mouse input off, window inactive), so that the next steps
      // keep the written position instead of the one read before.
      Game_InputState& input = InputState();
      (n == 71 ? input.mouseX : input.mouseY) = value;
      (n == 71 ? input.rawMouseX : input.rawMouseY) = value * Magnification();
      return;
    }
    case 61: case 66: {
      // The number must be stored before the layers are told, because their select calls take no
      // argument. Either layer may be absent, hence the null tests.
      field = value;
      if (!live) return;
      if (n == 66 && PanoramaLayer() != nullptr) PanoramaLayer()->SelectPanorama();
      if (n == 61 && FogLayer() != nullptr) FogLayer()->SelectFog();
      return;
    }
    case 74:
      // Reduced to 0 or 1 first, since ApplyCursorVisibility hands the stored field straight to
      // the library.
      field = value != 0 ? 1 : 0;
      if (live) ApplyCursorVisibility(*state);
      return;
    case 48:
      // -1 is the one value with an effect, stopping the download; other writes are ignored.
      if (live && value == -1) Downloader().Stop();
      return;
    case 75: state->clockUtc = value; return;
    case 83: state->clockOffset = value; return;
    case 87: case 88: case 89: case 90: case 91: state->followerImageNumbers[n - 87] = value; return;
    case 95:
    case 96:
    case 97:
    case 98:
      // The remainder puts the volumes 95 and 97 in entry 0 and the tempos 96 and 98 in entry 1,
      // the places GetSystemValue reads. For the live state the second switch passes the value to
      // the sound manager instead.
      if (!live) {
        // A save's store keeps the music's play values for when it is loaded.
        (n <= 96 ? state->bgmPlay : state->bgsPlay)[(n - 95) % 2] = value;
        return;
      }
      break;
    default: break;
  }
  // These four change the random numbers, the restart kind and the window, which belong to the
  // whole program and not to a state, so a write through a save's store stops here. Cases 104 and
  // 105 test live themselves, and 100 and 101 pass it on to the sound manager.
  if (!live && (n == 110 || n == 120 || n == 137 || n == 138)) return;
  switch (n) {
    case 95: SoundManager().SetMusicVolume(*state, kSoundBgm, value); return;
    case 97: SoundManager().SetMusicVolume(*state, kSoundBgs, value); return;
    case 96: SoundManager().SetMusicTempo(*state, kSoundBgm, value); return;
    case 98: SoundManager().SetMusicTempo(*state, kSoundBgs, value); return;
    case 100: SoundManager().SetVolumeSetting(*state, live, kSoundBgm, value); return;
    case 101: SoundManager().SetVolumeSetting(*state, live, kSoundBgs, value); return;
    case 104: if (live) ScrollWrite(0, value); return;
    case 105: if (live) ScrollWrite(1, value); return;
    case 110: GameRandom(kGameRandomSet, static_cast<std::uint32_t>(value)); return;
    case 120: RestartKind = std::max(0, std::min(value, 2)); return;
    case 137: WriteWindowZoom(value); return;
    case 138: WriteScreenMode(*state, value); return;
    case 125: {
      // The old value is taken first because the field is overwritten before the comparison that
      // decides on emptying the font cache.
      const std::int32_t old = field;
      field = std::max(1, std::min(value, 10));
      if (value != old) Game_FontCache::Flush();
      return;
    }
    // Special numbers that only report something, such as 30, 84 and 108, end here and the write
    // is dropped.
    default:
      return;
  }
}

// Finds the map and party that go with a state. A null state, the live one, or one that no cached
// save holds gives those of the running game, so neither pointer is null and callers use them
// without a test. They point into the save or the running game, with no copy made.
HeldGame GameHolding(const Game_SystemState* state) {
  if (state != nullptr && state != &LiveSystemState()) {
    if (Game_SaveSnapshot* save = SaveCache().HoldingState(state)) return {&save->map, &save->party};
  }
  return {&CurrentMap(), &GameParty()};
}

// The music, picture and message texts come from the given state and the graphic names from the
// party that goes with it. The rest, such as key names, proxy settings and choices, belong to the
// running program whichever store is passed. Unknown numbers give an empty string.
std::string GetSystemString(Game_Variables& store, std::int32_t n) {
  Game_Player& party = *GameHolding(store.systemState).party;
  switch (n) {
    case 26:
    case 27:
    case 30:
    case 31:
    case 33:
    case 34: {
      // Only this group needs the state, so a store without one still answers the other numbers.
      if (store.systemState == nullptr) return {};
      const Game_SystemState& state = *store.systemState;
      if (n == 26 || n == 27) return state.messageTexts[n - 26];
      if (n == 30) return state.panoramaFile;
      if (n == 31) return state.fogFile;
      return n == 33 ? state.bgmFileName : state.bgsFileName;
    }
    case 1: case 2: case 3: return GetKeyAssignmentName(n - 1, true);
    case 4: case 5: case 6: return GetKeyAssignmentName(n - 4, false);
    case 10: return party.graphicFile;
    case 11: case 12: case 13: case 14: case 15: {
      // Number 11 is member 1, since member 0 is the party itself under number 10; a place nobody
      // fills reads as an empty string.
      const Game_Character* follower = party.Member(n - 10);
      return follower != nullptr ? follower->graphicFile : std::string();
    }
    case 20: return IniSettings().proxy;
    case 21: return IniSettings().proxyPort;
    case 25: return MessageRecord().lastMessage;
    case 52: return FullDataFolderPath();
    case 55: return BuildEventTraceText(CurrentInterpreter, false);
    default: break;
  }
  // Numbers 40 to 49 are choices 0 to 9.
  if (n >= 40 && n <= 49) return MessageRecord().choices[n - 40];
  if (n == 54) return RunState().lastErrorText;
  return {};
}

std::string GetSystemString(std::int32_t n) { return GetSystemString(LiveVariables(), n); }

namespace {

// A graphic name as events write it: escaped backslashes become "/", and
// doubled separators collapse.
std::string NormalizeGraphicName(std::string name) {
  static const std::string kEscapedBackslash("\x01\x02\x01", 3);
  // Each marker of three bytes shrinks to one slash, and the search resumes at that slash, which
  // cannot itself begin another marker.
  for (std::size_t at = name.find(kEscapedBackslash); at != std::string::npos; at = name.find(kEscapedBackslash, at)) {
    name.replace(at, 3, "/");
  }
  // Runs after the markers are replaced, so slashes they produced are collapsed too. It removes
  // one slash and searches again, taking "a///b" to "a//b" and then to "a/b".
  for (std::size_t at = name.find("//"); at != std::string::npos; at = name.find("//")) name.erase(at, 1);
  return name;
}

}  // namespace

// Texts kept in the state can be written for any store, while graphic names and proxy settings
// reach the running program and so need the live one. The returned string is empty on every path.
std::string SetSystemString(Game_Variables& store, std::int32_t n, const std::string& text) {
  if (store.systemState == nullptr) return {};
  Game_SystemState& state = *store.systemState;
  switch (n) {
    case 26:
    case 27: state.messageTexts[n - 26] = text; return {};
    // Nothing is loaded here: the name and a reload flag are left in the state, and the fog below
    // works the same way.
    case 30: state.panoramaFile = text, state.panoramaReload = true; return {};
    case 31: state.fogFile = text, state.fogReload = true; return {};
    default: break;
  }
  // Everything past this point acts on the running party or the program's settings, so a save's
  // store is turned away.
  if (store.systemState != &LiveSystemState()) return {};
  switch (n) {
    case 10: case 11: case 12: case 13: case 14: case 15: {
      Game_Character* member = GameParty().Member(n - 10);
      // A number beyond the present party has no member, and its write is ignored.
      if (member != nullptr) member->SetGraphicFile(NormalizeGraphicName(text));
      break;
    }
    case 20: IniSettings().proxy = text; break;
    case 21: IniSettings().proxyPort = text; break;
    // Texts that can be read but have no case here, such as the music names 33 and 34, are not
    // changed.
    default: break;
  }
  return {};
}

std::string SetSystemString(std::int32_t n, const std::string& text) {
  return SetSystemString(LiveVariables(), n, text);
}

}  // namespace GameRuntime
