// The party command (code 270): who walks in the party, shown as the
// graphics of the leader (member 1) and the five followers (members 2-6),
// and the party-wide switches; and the map scroll command (code 281).
#include <algorithm>
#include <string>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/Party.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/ErrorReport.h"

namespace GameRuntime {

namespace {

constexpr std::int32_t kMemberCount = 6;
constexpr std::int32_t kNameFromStringBit = 0x100;
constexpr std::int32_t kScrollWaitBit = 0x100;
constexpr std::int32_t kScrollPixelsBit = 0x200;
const char kErrorText[] = "<<ERROR>>";

enum PartyAction : std::int32_t { kClear = 0, kInsert = 1, kReplace = 2, kRemoveByGraphic = 3, kWholeParty = 4 };

// Member 1-6: the leader, then the followers.
Game_Character& Member(std::int32_t position) { return *GameParty().Member(position - 1); }

// Backslashes as the author typed them: the coded run of an escaped
// backslash and a doubled backslash both stand for one.
std::string PlainBackslashes(std::string name) {
  static const std::string kCodedBackslash("\x01\x02\x01", 3);
  for (std::size_t at = name.find(kCodedBackslash); at != std::string::npos; at = name.find(kCodedBackslash, at)) {
    name.replace(at, kCodedBackslash.size(), "\\");
    at += 1;
  }
  for (std::size_t at = name.find("\\\\"); at != std::string::npos; at = name.find("\\\\", at)) {
    name.erase(at, 1);
    at += 1;
  }
  return name;
}

// Whether two graphic file names name one file the same way but for their
// separators: the party command keeps an escaped backslash as "\\", the
// engine strings of the members' graphics keep it as "/".
bool SameGraphicName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] == '\\' ? '/' : a[i];
    const char y = b[i] == '\\' ? '/' : b[i];
    if (x != y) return false;
  }
  return true;
}

// The scroll, in quarter pixels, that centres the view on a leader cell
// on one axis; a map that does not loop keeps its edge on screen. The far
// limit is the map less the view as the screen is drawn, the limit the
// map's own scrolling keeps too. For the common 20 x 15 tile screen that
// is the map less 20 x 15 tiles; a fixed 20 x 15 on a larger screen would
// let the view run past the map's far edge, and on a smaller one it would
// never reach it.
std::int32_t ScrollToLeader(std::int32_t cell, std::int32_t chip, std::int32_t view, std::int32_t offset,
                            std::int32_t tiles, bool loops) {
  std::int64_t target = ((static_cast<std::int64_t>(cell) + 1) * chip - view - 2 * static_cast<std::int64_t>(offset)) * 2;
  if (!loops) {
    const std::int64_t limit = (static_cast<std::int64_t>(tiles) * chip - view) * 4;
    target = limit < 0 ? 0 : std::clamp<std::int64_t>(target, 0, limit);
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(target, INT32_MIN, INT32_MAX));
}

std::int32_t ScrollAmount(std::int64_t amount) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(amount, INT32_MIN, INT32_MAX));
}

}  // namespace

bool Game_Interpreter::CommandParty() {
  const EventCommand& command = *currentCommand;
  const std::int32_t option = command.Arg(1);
  const std::int32_t action = option & 0xF;
  Game_Player& party = GameParty();
  Game_SystemState& state = LiveSystemState();

  // The followers forget the steps still queued for them.
  party.stepQueue.assign(kStepQueueLength, 0);

  std::int32_t position = 0;
  if (action == kClear || action == kInsert || action == kReplace) {
    position = GetIntValue(command.Arg(2));
    if (position < 1 || position > kMemberCount) {
      const bool low = position < 1;
      ShowErrorReport(true,
                      LocalizeMessage(low ? u"キャラ操作エラー\uFF1A「0」人目以下の値が指定されました"
                                          : u"キャラ操作エラー\uFF1A「7」人目以上の値が指定されました"),
                      LocalizeMessage(low ? u"この指定は「1」人目以上でなければなりません"
                                          : u"この指定は「6」人目以下でなければなりません"),
                      FormatErrorPosition());
      return true;
    }
  }

  std::string name;
  if (action == kInsert || action == kReplace || action == kRemoveByGraphic) {
    if ((option & kNameFromStringBit) != 0) {
      name = GetStringValue(command.Arg(3));
      if (name == kErrorText) name = GetStringValue(GetIntValue(command.Arg(3)));
    } else if (!command.strings.empty()) {
      name = command.strings[0];
    }
    name = PlainBackslashes(std::move(name));
  }

  switch (action) {
    case kClear: Member(position).SetGraphicFile(""); break;
    case kInsert:
      if (position < kMemberCount) {
        for (std::int32_t m = kMemberCount - 1; m >= position; --m) {
          Member(m + 1).SetGraphicFile(Member(m).graphicFile);
        }
      }
      Member(position).SetGraphicFile(name);
      break;
    case kReplace: Member(position).SetGraphicFile(name); break;
    case kRemoveByGraphic:
      for (std::int32_t m = 1; m <= kMemberCount; ++m) {
        if (SameGraphicName(Member(m).graphicFile, name)) Member(m).SetGraphicFile("");
      }
      break;
    case kWholeParty:
      switch (option & 0xF0) {
        case 0x00: {
          std::vector<std::string> names;
          for (std::int32_t m = 1; m <= kMemberCount; ++m) {
            if (!Member(m).graphicFile.empty()) names.push_back(Member(m).graphicFile);
          }
          names.resize(kMemberCount);
          for (std::int32_t m = 1; m <= kMemberCount; ++m) Member(m).SetGraphicFile(names[m - 1]);
          break;
        }
        case 0x10:
          for (std::int32_t m = 1; m <= kMemberCount; ++m) Member(m).SetGraphicFile("");
          break;
        case 0x20: party.GatherFollowers(); break;
        case 0x30:
        case 0x40:
          party.lockstep = (option & 0xF0) == 0x30;
          party.lockstepDirection = 0;
          break;
        case 0x50:
        case 0x60:
          for (std::int32_t m = 1; m <= kMemberCount; ++m) {
            Member(m).opacity = static_cast<std::int16_t>((option & 0xF0) == 0x50 ? 0 : 255);
          }
          break;
        case 0x70:
          state.partyStrings.clear();
          for (std::int32_t m = 1; m <= kMemberCount; ++m) state.partyStrings.push_back(Member(m).graphicFile);
          break;
        case 0x80:
          for (std::int32_t m = 1; m <= kMemberCount; ++m) {
            const std::size_t index = static_cast<std::size_t>(m - 1);
            Member(m).SetGraphicFile(index < state.partyStrings.size() ? state.partyStrings[index] : std::string());
          }
          break;
        case 0x90: state.followersShown = 1; break;
        case 0xA0: state.followersShown = 0; break;
        default: break;
      }
      break;
    default: break;
  }
  return true;
}

bool Game_Interpreter::CommandScrollMap() {
  const EventCommand& command = *currentCommand;
  const std::int32_t option = command.Arg(1);
  const std::int32_t action = option & 0xF;
  const std::int32_t speed = (option >> 4) & 0xF;
  Game_Map& map = CurrentMap();
  Game_SystemState& state = LiveSystemState();
  const std::int32_t chip = MapChipSize();

  switch (action) {
    case 0: {
      const std::int64_t unit = (option & kScrollPixelsBit) != 0 ? 4 : static_cast<std::int64_t>(chip) * 4;
      map.StartScroll(ScrollAmount(GetIntValue(command.Arg(2)) * unit),
                      ScrollAmount(GetIntValue(command.Arg(3)) * unit), speed);
      break;
    }
    case 1: {
      const Game_Player& leader = GameParty();
      const std::int32_t x = ScrollToLeader(leader.halfX, chip, MapViewWidth(), state.values[kEvViewOffsetX],
                                            map.width, map.loopX);
      const std::int32_t y = ScrollToLeader(leader.halfY, chip, MapViewHeight(), state.values[kEvViewOffsetY],
                                            map.height, map.loopY);
      // A looping axis holds its position wrapped (or, after a scroll to
      // the right, past the map's end): the view goes the short way round.
      const std::int64_t spanX = static_cast<std::int64_t>(map.width) * chip * 4;
      const std::int64_t spanY = static_cast<std::int64_t>(map.height) * chip * 4;
      std::int64_t dx = std::int64_t{x} - map.scrollX;
      std::int64_t dy = std::int64_t{y} - map.scrollY;
      if (map.loopX) dx = ShortWayRound(dx, spanX);
      if (map.loopY) dy = ShortWayRound(dy, spanY);
      map.StartScroll(ScrollAmount(dx), ScrollAmount(dy), speed);
      break;
    }
    case 2: state.viewHold = 1; return true;
    case 3: state.viewHold = 0; return true;
    default: return true;
  }
  waitScroll = (option & kScrollWaitBit) != 0;
  return true;
}

}  // namespace GameRuntime
