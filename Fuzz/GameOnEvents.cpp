// Event commands run in the game: the bundled demo game runs headless in
// this process, loads the same save of itself at the start of every input,
// and then runs the input's commands through an interpreter that steps once
// a frame as a parallel common event's does, for 24 frames under one of
// four key scripts. The list runs in the context of a common event added
// after the demo's own for it. The runtime's consistency walk runs before
// every frame. An input runs twice: plain (an own list, as a map event's
// runs) and precompiled (as the added common event's list), and the two
// runs must agree frame by frame in every variable, string, database cell
// and state line, and in the error reports, message boxes and sound
// requests so far. An input with moments that must leave no trace instead
// runs plain without and with them, and those two runs must agree, in
// what they have shown too (DemoGameHarness.h). In every run a picture's
// drawn rectangle may move from one frame to the next only as far as the
// motions under way in those two frames carry it, and the map view's zoom
// only along its zooms (PictureMotions below).
//
// An input is read as a stream of bytes (0 once it runs out):
//   flags: bits 0-1 the key script, bit 2 a byte follows (it picked a
//          common event's context once; inputs keep it), bit 3 moments
//          follow (see DemoGameHarness.h: a count, then frame, kind and
//          argument of each), bit 4 the game starts in the demo's
//          workshop (its lamp wiping the screen, the screen filter on)
//          instead of the town, bits 5-6 the renderer (2 the record
//          Direct3D 11 device, 3 the Direct3D 9 one, else software; only
//          with DEMO_GAME_RECORD_DEVICES=1, see DemoGameHarness.h);
//   4 bytes: the state of the game's random numbers;
//   a count (at most 16) of presets, each a value id and a value, set
//          before the first command;
//   then commands until the input ends (at most 64): a code (2 bytes; a
//          code outside the interpreter's set picks one of the set), the
//          indent, a count of arguments (at most 23) and the arguments, a
//          count of strings (at most 4) and the strings (a length byte and
//          the bytes); a move route command also carries a route: a count
//          of steps (at most 16), each a code byte, a count of arguments
//          (at most 4) and the arguments.
// A value (a preset's, an argument's) starts with a tag byte: 0 a 32-bit
// literal follows; 1 a signed byte follows; 2 a variable reference follows
// (a byte for the range, two for the offset); 3 a byte picks one of the
// values with a special meaning; any other tag is the small number tag - 4.
// Value ids of presets are read as the same kind of value.
//
// The program has no clock of its own: the frame loop runs on a stepped
// clock that starts at the same time for every input.
//
// Every run also holds the map's drawing to two rules a player sees: a
// figure on a whole pixel of the map is drawn that pixel's distance from
// the ground's tile corners at every scroll (by whole map lengths on a
// looping axis), and a scroll back to the leader on a looping axis goes
// the short way round (at most half the map's length).
//
// With GAME_ON_EVENTS_WRITE_SEEDS=<folder> the program instead writes its
// seeds there and ends: the demo's own common events and the pages of its
// map events (each map's in a game started there), hand-made lists that
// reach pictures, sound, maps, characters, messages, strings, databases
// and saves, lists on the demo's looping maps (across, down and both)
// with every scroll command, transfers at their edges and follower
// spacings from 0 to 25, and lists with moments in the town and in the
// workshop.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DemoGameHarness.h"
#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/EventData.h"
#include "Runtime/Data/GameRandom.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Event/Precompiler.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/Party.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/SaveCache.h"
#include "Runtime/Shell/Scene.h"

using namespace GameRuntime;
namespace fs = std::filesystem;
namespace key = standin::host::key;

namespace {

constexpr std::int32_t kSlot = 91;
constexpr std::int32_t kWorkshopSlot = 93;
constexpr std::uint8_t kFlagMoments = 8;
constexpr std::uint8_t kFlagWorkshop = 16;
constexpr int kRendererShift = 5;
constexpr std::uint64_t kLoadFrame = 2;
constexpr std::uint64_t kFramesAfterLoad = 24;
constexpr std::size_t kMostPresets = 16;
constexpr std::size_t kMostCommands = 64;
using demogame::kKeyX;
using demogame::kKeyZ;

// clang-format off
// The interpreter's commands, but for the ones that end the process (175
// ends the game, 10001 with 14 restarts it) or reach the network (260).
const std::vector<std::int32_t> kCodes = {
    101, 102, 104, 105, 106, 107, 111, 112, 121, 122, 123, 124, 125, 126, 130, 140, 141, 150, 151, 160, 161,
    162, 170, 171, 172, 173, 174, 176, 177, 178, 179, 180, 201, 202, 210, 211, 213, 220, 221, 222, 230, 231,
    240, 241, 242, 250, 251, 252, 270, 280, 281, 290, 300, 401, 402, 420, 421, 498, 499, 1002, 10001,
};
constexpr std::int32_t kMoveRouteCode = 201;
constexpr std::int32_t kSystemCode = 10001;
constexpr std::int32_t kSaveCode = 220;
constexpr std::int32_t kEffectCode = 290;
// Values from here up in a value's place name variables.
constexpr std::int32_t kFirstVariableId = 1000000;
constexpr std::int32_t kRestartOperation = 14;

// The first id of each range of value ids.
const std::vector<std::int32_t> kVariableRanges = {
    0,          1'000'000,     1'100'000,     1'600'000,     2'000'000,     2'100'000, 3'000'000,
    8'000'000,  9'000'000,     9'100'000,     9'180'000,     9'900'000,     15'000'000, 1'000'000'000,
    1'100'000'000, 1'300'000'000, 1'200'000'000, 1'400'000'000, -1,
};

// Values that mean something to commands: none and keep markers, limits,
// the values whose products leave the 32-bit range.
const std::vector<std::int32_t> kSpecialValues = {
    0,          -1,         1,          -2,          65535,       -1'000'000, 1'000'000, 999'999,
    2'000'000'000, -2'000'000'000, std::numeric_limits<std::int32_t>::max(),
    std::numeric_limits<std::int32_t>::min(), 3'300'000, 100'000, 10'000, 1'000'000'000, 255, 256, 3600, -3600,
    0x01000000, 0x00646464, 15, 32767, -32768,
};

const std::vector<endtoend::KeyPress> kScripts[4] = {
    {},
    {{1, kKeyZ, 2}, {6, key::Down, 2}, {10, kKeyZ, 2}, {16, kKeyZ, 2}, {22, kKeyZ, 2}, {30, kKeyZ, 2}},
    {{1, key::Right, 8}, {10, key::Down, 8}, {19, kKeyX, 2}, {24, key::Escape, 2}},
    {{1, key::Up, 12}, {2, kKeyZ, 2}, {5, key::Right, 20}, {9, kKeyX, 2}, {14, kKeyZ, 2}, {20, key::Enter, 2}},
};
// clang-format on

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool AtEnd() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t Word16() {
    const std::uint32_t low = Byte();
    return low | (std::uint32_t{Byte()} << 8);
  }
  std::uint32_t Word32() {
    const std::uint32_t low = Word16();
    return low | (Word16() << 16);
  }
  std::int32_t Value() {
    const std::uint8_t tag = Byte();
    switch (tag) {
      case 0: return static_cast<std::int32_t>(Word32());
      case 1: return static_cast<std::int8_t>(Byte());
      case 2: {
        const std::int32_t base = kVariableRanges[Byte() % kVariableRanges.size()];
        return base + static_cast<std::int32_t>(Word16());
      }
      case 3: return kSpecialValues[Byte() % kSpecialValues.size()];
      default: return tag - 4;
    }
  }
  std::string Text() {
    const std::size_t length = Byte();
    std::string text;
    for (std::size_t i = 0; i < length && !AtEnd(); ++i) text.push_back(static_cast<char>(Byte()));
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct Preset {
  std::int32_t id, value;
};

struct Decoded {
  std::uint8_t flags = 0;
  std::vector<demogame::Moment> moments;
  std::uint32_t random = 1;
  std::vector<Preset> presets;
  std::vector<EventCommand> commands;
};

Decoded Decode(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  Decoded d;
  d.flags = in.Byte();
  if ((d.flags & 4) != 0) in.Byte();
  if ((d.flags & kFlagMoments) != 0)
    d.moments = demogame::ReadMoments([&in] { return in.Byte(); }, kLoadFrame + kFramesAfterLoad);
  // A state of 0 would seed itself from the real clock.
  d.random = in.Word32() % 2'147'483'646u + 1;
  const std::size_t presets = std::min<std::size_t>(in.Byte(), kMostPresets);
  for (std::size_t i = 0; i < presets; ++i) {
    const std::int32_t id = in.Value();
    d.presets.push_back({id, in.Value()});
  }
  while (!in.AtEnd() && d.commands.size() < kMostCommands) {
    EventCommand command;
    std::int32_t code = static_cast<std::int32_t>(in.Word16());
    if (std::find(kCodes.begin(), kCodes.end(), code) == kCodes.end())
      code = kCodes[static_cast<std::size_t>(code) % kCodes.size()];
    command.indent = static_cast<std::int8_t>(in.Byte());
    command.args = {code};
    const std::size_t args = in.Byte() % 24;
    for (std::size_t i = 0; i < args; ++i) command.args.push_back(in.Value());
    if (code == kSystemCode && command.Arg(1) == kRestartOperation) command.args[1] = 0;
    const std::size_t strings = in.Byte() % 5;
    for (std::size_t i = 0; i < strings; ++i) command.strings.push_back(in.Text());
    if (code == kMoveRouteCode) {
      MoveRoute route;
      const std::size_t steps = in.Byte() % 17;
      for (std::size_t i = 0; i < steps; ++i) {
        MoveRouteStep step;
        step.code = in.Byte();
        const std::size_t stepArgs = in.Byte() % 5;
        for (std::size_t a = 0; a < stepArgs; ++a) step.args.push_back(in.Value());
        route.steps.push_back(step);
      }
      command.route.push_back(route);
    }
    d.commands.push_back(std::move(command));
  }
  EventCommand end;
  end.args = {-1};
  d.commands.push_back(end);
  return d;
}

// ---- Seeds ------------------------------------------------------------------------------------

class Encoder {
 public:
  Encoder(std::uint8_t flags, std::uint8_t common = 0, const std::vector<demogame::Moment>& moments = {}) {
    bytes_.push_back(flags);
    if ((flags & 4) != 0) bytes_.push_back(common);
    if ((flags & kFlagMoments) != 0) demogame::WriteMoments(bytes_, moments);
    Word32(12345);
  }
  // Presets go before the first command.
  Encoder& Presets(const std::vector<Preset>& presets) {
    presetsWritten_ = true;
    bytes_.push_back(static_cast<std::uint8_t>(presets.size()));
    for (const Preset& p : presets) {
      Literal(p.id);
      Literal(p.value);
    }
    return *this;
  }
  Encoder& Command(const EventCommand& command) {
    if (!presetsWritten_) bytes_.push_back(0);
    presetsWritten_ = true;
    const std::int32_t code = command.Code();
    bytes_.push_back(static_cast<std::uint8_t>(code & 0xFF));
    bytes_.push_back(static_cast<std::uint8_t>((code >> 8) & 0xFF));
    bytes_.push_back(static_cast<std::uint8_t>(command.indent));
    const std::size_t args = std::min<std::size_t>(command.args.size() - 1, 23);
    bytes_.push_back(static_cast<std::uint8_t>(args));
    for (std::size_t i = 1; i <= args; ++i) Literal(command.args[i]);
    const std::size_t strings = std::min<std::size_t>(command.strings.size(), 4);
    bytes_.push_back(static_cast<std::uint8_t>(strings));
    for (std::size_t i = 0; i < strings; ++i) {
      const std::string text = command.strings[i].substr(0, 255);
      bytes_.push_back(static_cast<std::uint8_t>(text.size()));
      bytes_.insert(bytes_.end(), text.begin(), text.end());
    }
    if (code == kMoveRouteCode) {
      const std::vector<MoveRouteStep> none;
      const std::vector<MoveRouteStep>& steps = command.route.empty() ? none : command.route.front().steps;
      const std::size_t count = std::min<std::size_t>(steps.size(), 16);
      bytes_.push_back(static_cast<std::uint8_t>(count));
      for (std::size_t i = 0; i < count; ++i) {
        bytes_.push_back(steps[i].code);
        const std::size_t stepArgs = std::min<std::size_t>(steps[i].args.size(), 4);
        bytes_.push_back(static_cast<std::uint8_t>(stepArgs));
        for (std::size_t a = 0; a < stepArgs; ++a) Literal(steps[i].args[a]);
      }
    }
    return *this;
  }
  Encoder& Command(std::vector<std::int32_t> args, std::vector<std::string> strings = {}, std::int8_t indent = 0) {
    EventCommand command;
    command.args = std::move(args);
    command.strings = std::move(strings);
    command.indent = indent;
    return Command(command);
  }
  Encoder& Commands(const std::vector<EventCommand>& commands) {
    for (const EventCommand& command : commands)
      if (command.Code() != -1) Command(command);
    return *this;
  }
  const std::vector<std::uint8_t>& Bytes() {
    if (!presetsWritten_) bytes_.push_back(0);
    presetsWritten_ = true;
    return bytes_;
  }

 private:
  void Word32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  void Literal(std::int32_t value) {
    bytes_.push_back(0);
    Word32(static_cast<std::uint32_t>(value));
  }
  std::vector<std::uint8_t> bytes_;
  bool presetsWritten_ = false;
};

// The demo's looping maps: the meadow repeats both ways, the ridge across,
// the gorge down.
constexpr std::int32_t kMeadowMap = 3;
constexpr std::int32_t kRidgeMap = 4;
constexpr std::int32_t kGorgeMap = 5;
constexpr std::int32_t kFollowerSpacing = 9'000'037;  // engine value 37
constexpr std::int32_t kScrollWait = 0x100;
constexpr std::int32_t kScrollInPixels = 0x200;

// Lists on the looping maps: a transfer to a place at an edge (the view
// starts left of or above the map's origin), a second figure and a third
// in the party at the given spacing, then every scroll command: by tiles
// and by pixels past the map's ends both ways, back to the leader after
// each, a shake on either axis and its stop, the view's lock and unlock,
// and the leader walking (key scripts 2 and 3).
std::vector<std::vector<std::uint8_t>> LoopingMapSeeds() {
  struct Place {
    std::int32_t map, x, y;
  };
  const Place places[] = {{kMeadowMap, 0, 0}, {kMeadowMap, 31, 23}, {kMeadowMap, 1, 12}, {kRidgeMap, 0, 7},
                          {kRidgeMap, 35, 0}, {kGorgeMap, 12, 0},   {kGorgeMap, 0, 39}};
  const std::int32_t spacings[] = {0, 1, 25};
  std::vector<std::vector<std::uint8_t>> seeds;
  std::size_t n = 0;
  for (const Place& place : places) {
    const std::int32_t spacing = spacings[n % std::size(spacings)];
    const std::uint8_t script = static_cast<std::uint8_t>(2 + n % 2);
    ++n;
    seeds.push_back(Encoder(script)
                        .Presets({{kFollowerSpacing, spacing}})
                        .Command({130, -1, place.x, place.y, place.map})
                        .Command({270, 1, 2, 0}, {"CharaChip/Hero.png"})
                        .Command({270, 1, 3, 0}, {"CharaChip/Guide.png"})
                        .Command({270, 4 | 0x90})
                        .Command({270, 4 | 0x20})
                        .Command({281, 1 | (4 << 4) | kScrollWait})
                        .Command({281, kScrollInPixels | (8 << 4) | kScrollWait, -25, -25})
                        .Command({281, 1 | (4 << 4) | kScrollWait})
                        .Command({281, (8 << 4) | kScrollWait, 45, 45})
                        .Command({281, 1 | (5 << 4) | kScrollWait})
                        .Command({280, 3 | (2 << 4) | (1 << 8), 10})
                        .Command({280, 3 | (2 << 4) | (0 << 8), 10})
                        .Command({281, kScrollInPixels | (3 << 4), 7, -9})
                        .Command({281, 2})
                        .Command({281, 1 | (8 << 4) | kScrollWait})
                        .Command({281, 3})
                        .Command({280, 2 << 8})
                        .Bytes());
  }
  // The spacings between, with the party gathered on the meadow and the
  // view scrolled a few pixels either way of its origin.
  for (const std::int32_t spacing : {2, 3, 5, 8, 13, 21, 24}) {
    seeds.push_back(Encoder(3)
                        .Presets({{kFollowerSpacing, spacing}})
                        .Command({130, -1, 2, 2, kMeadowMap})
                        .Command({270, 1, 2, 0}, {"CharaChip/Hero.png"})
                        .Command({270, 4 | 0x20})
                        .Command({281, kScrollInPixels | (2 << 4), -spacing, spacing - 12})
                        .Bytes());
  }
  return seeds;
}

// The figures stand on the ground as the map is drawn: checked as the
// draw order ends, once the ground and every figure of the frame are
// drawn. The map renderer's scroll then holds the drawn ground's position
// less the map's shake; a figure whose pixel place is whole on an axis is
// drawn exactly that far from the ground's origin. Zoomed maps and the
// raised or image-list views move the figures by other rules and are
// left out.
void CheckFiguresStandOnTheGround(const Game_Scene& scene) {
  const Game_Map& map = CurrentMap();
  const Game_SystemState& state = LiveSystemState();
  if (map.mapId < 0 || map.width <= 0 || map.height <= 0 || map.zoom.percent != 100) return;
  if (state.raisedViewMode != 0 || state.values[kEvTileImageMode] != 0) return;
  const std::int64_t tile = MapChipSize();
  const std::int64_t spanX = std::int64_t{map.width} * tile, spanY = std::int64_t{map.height} * tile;
  const std::int64_t groundX = std::int64_t{scene.mapRenderer.scrollX} + map.shakeOffsetX;
  const std::int64_t groundY = std::int64_t{scene.mapRenderer.scrollY} + map.shakeOffsetY;
  const auto check = [&](const Game_Character& figure) {
    if (figure.preciseX % 4 == 0) {
      std::int64_t off =
          std::int64_t{figure.GetScreenX(true)} - tile / 2 - figure.shakeOffsetX + groundX - figure.preciseX / 4;
      if (map.loopX) off = IntoSpan(off, spanX);
      if (off != 0)
        std::fprintf(stderr, "figure %d at x %d is drawn %lld pixels off its place on the ground (scroll %d)\n",
                     figure.characterId, figure.preciseX, static_cast<long long>(off), map.scrollX);
      if (off != 0) std::abort();
    }
    if (figure.preciseY % 4 == 0 && figure.jumpRemaining == 0) {
      // The ground's rows are drawn from the scroll wrapped into the map.
      const std::int64_t off = IntoSpan(std::int64_t{figure.GetScreenY(true)} - tile + figure.lift -
                                            figure.shakeOffsetY + groundY - figure.preciseY / 4,
                                        spanY);
      if (off != 0)
        std::fprintf(stderr, "figure %d at y %d is drawn %lld pixels off its place on the ground (scroll %d)\n",
                     figure.characterId, figure.preciseY, static_cast<long long>(off), map.scrollY);
      if (off != 0) std::abort();
    }
  };
  for (const Game_Event& event : map.events) check(event);
  check(GameParty());
  for (const Game_Character& follower : GameParty().followers) check(follower);
}

// A scroll back to the leader that the list's interpreter has just
// started and waits for: on a looping axis it covers at most half the
// map's length.
void CheckScrollBackIsShort(const Game_Interpreter& events, const EventCommand* before, bool waitedBefore) {
  const EventCommand* command = events.currentCommand;
  if (!events.waitScroll || command == nullptr || (waitedBefore && command == before)) return;
  if (command->Code() != 281 || (command->Arg(1) & 0xF) != 1) return;
  const Game_Map& map = CurrentMap();
  const std::int64_t quarters = std::int64_t{MapChipSize()} * 4;
  const bool longX = map.loopX && map.remainingScrollX > std::int64_t{map.width} * quarters / 2;
  const bool longY = map.loopY && map.remainingScrollY > std::int64_t{map.height} * quarters / 2;
  if (!longX && !longY) return;
  std::fprintf(stderr,
               "the scroll back to the leader goes the long way round: %d and %d quarter pixels on a %d x %d map\n",
               map.remainingScrollX, map.remainingScrollY, map.width, map.height);
  std::abort();
}

// The picture command: show (action 0) or move (action 1) of an image.
std::vector<std::int32_t> PictureArgs(std::int32_t action, std::int32_t number, std::int32_t frames, std::int32_t x,
                                      std::int32_t y) {
  return {150, action, number, frames, 1, 1, 1, 255, x, y, 100, 0, 0, 0x646464};
}

// A whole picture command (all 25 arguments): picture 1 over 10 frames,
// pattern 1, opacity 255 at (40, 30), zoom 100, neutral colour, its free-
// form corners a 32-pixel square there; `set` changes arguments by index.
std::vector<std::int32_t> WholePictureArgs(std::int32_t option,
                                           const std::vector<std::pair<std::size_t, std::int32_t>>& set = {}) {
  std::vector<std::int32_t> args = {150,      option, 1, 10,  1,   1,   1,   255, 40, 30, 100, 0,  0,
                                    0x646464, 0,      1, 100, 100, 100, 100, 72,  30, 40, 62,  72, 62};
  for (const auto& [index, value] : set) args[index] = value;
  return args;
}

// Picture commands that meet: a picture in a move, an erase or an effect,
// and a second picture command begun while it runs, each with another
// option bit or field of its own (the free-form bit 26 among them).
std::vector<std::vector<std::uint8_t>> PicturesMeetingSeeds() {
  constexpr std::int32_t kMove = 1, kShow = 0, kErase = 2, kCancel = 3;
  const std::vector<std::int32_t> under[] = {
      WholePictureArgs(kMove, {{3, 16}, {7, 120}, {8, 200}, {9, 100}}),  // a move with a fade
      // A move at 150 % about the centre: a picture turning free-form keeps
      // its size.
      WholePictureArgs(kMove | 1 << 12, {{3, 16}, {7, 120}, {8, 200}, {9, 100}, {10, 150}}),
      {150, kErase, 1, 16, 0},  // an erase over 16 frames
      {290, 336, 0, 1, 1, 120, 0, 0},                                    // a picture effect
  };
  const std::vector<std::pair<std::vector<std::int32_t>, bool>> second = {
      {WholePictureArgs(kMove | 1 << 26), false},  // free-form move
      {WholePictureArgs(kMove | 1 << 26 | 1 << 16, {{8, 20}, {20, 20}, {22, 20}, {24, 20}}), false},
      {WholePictureArgs(kMove | 1 << 26, {{14, 3}}), false},                            // free-form move on delay
      {WholePictureArgs(kShow | 1 << 26), true},                                        // free-form show
      {WholePictureArgs(kShow), true},                                                  // show of the same file
      {WholePictureArgs(kShow | 1 << 25), true},                                        // map-linked show
      {WholePictureArgs(kMove | 1 << 16, {{8, -30}}), false},                           // relative move
      {WholePictureArgs(kMove | 3 << 20, {{10, 150}, {19, 60}}), false},                // zoom per axis
      {WholePictureArgs(kMove | 1 << 12), false},                                       // anchor centre
      {WholePictureArgs(kMove | 2 << 8, {{11, 900}}), false},                           // blend and angle
      {WholePictureArgs(kMove | 1 << 24, {{15, 3}}), false},                            // a range
      {WholePictureArgs(kMove, {{13, 1 << 25}, {16, 200}, {17, 0}, {18, 50}}), false},  // own channels
      {WholePictureArgs(kMove, {{13, 1 << 24}, {7, -1'000'000}}), false},               // keep colour and opacity
      {{150, kErase, 1, 8, 0}, false},
      {{150, kCancel, 1}, false},
  };
  std::vector<std::vector<std::uint8_t>> seeds;
  for (const auto& running : under)
    for (const auto& [command, shows] : second) {
      Encoder seed(1);
      seed.Command(WholePictureArgs(kShow, {{3, 0}}), {"Picture/Banner.png"})
          .Command(WholePictureArgs(kMove, {{3, 16}, {8, 100}, {9, 60}}))
          .Command({180, 3})
          .Command(running)
          .Command({180, 4});
      if (shows) {
        seed.Command(command, {"Picture/Banner.png"});
      } else {
        seed.Command(command);
      }
      seeds.push_back(seed.Command({180, 12}).Bytes());
    }
  // A copy onto the picture in play (Effect kind 15, picture 1 onto 1..2),
  // then a range show over the copies in the same frame.
  constexpr std::int32_t kCopyEffect = 15 << 4;
  seeds.push_back(Encoder(1)
                      .Command(WholePictureArgs(kShow, {{3, 0}}), {"Picture/Banner.png"})
                      .Command({290, kCopyEffect, 0, 1, 2, 1, 0, 0})
                      .Command(WholePictureArgs(kShow | 1 << 24, {{3, 0}, {15, 2}}), {"Picture/Banner.png"})
                      .Command({180, 4})
                      .Bytes());
  return seeds;
}

// Random numbers between operands at the ends of the variables' range and
// past it, from variables and literal.
std::vector<std::uint8_t> RandomSpansSeed() {
  constexpr std::int32_t kRandomFromVariables = 6 << 12;
  constexpr std::int32_t kRandomLiterals = 0xC | 6 << 12;
  Encoder seed(0);
  seed.Presets({{2'000'000, -2'000'000'000},
                {2'000'001, 2'000'000'000},
                {2'000'002, -1'500'000'000},
                {2'000'003, 1'500'000'000},
                {2'000'004, std::numeric_limits<std::int32_t>::min()},
                {2'000'005, std::numeric_limits<std::int32_t>::max()}});
  for (std::int32_t pair = 0; pair < 3; ++pair)
    seed.Command({121, 2'000'010 + pair, 2'000'000 + 2 * pair, 2'000'001 + 2 * pair, kRandomFromVariables});
  seed.Command({121, 2'000'013, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(),
                kRandomLiterals});
  seed.Command({121, 2'000'014, 2'000'001, 2'000'000, kRandomFromVariables | 1 << 16, 2});  // a range of three
  return seed.Bytes();
}

std::vector<std::vector<std::uint8_t>> HandMadeSeeds() {
  constexpr std::int32_t kHuge = 2'000'000'000;
  std::vector<std::vector<std::uint8_t>> seeds;
  // Pictures: a show, moves far out and back, a screen capture, an erase.
  seeds.push_back(Encoder(1)
                      .Presets({{2'000'000, kHuge}, {2'000'001, -kHuge}})
                      .Command(PictureArgs(0, 1, 0, 10, 10), {"Picture/Banner.png"})
                      .Command(PictureArgs(1, 1, 10, 2'000'000, 2'000'001))
                      .Command({180, 3})
                      .Command(PictureArgs(1, 1, 10, 2'000'001, 2'000'000))
                      .Command(PictureArgs(0, 2, 0, 0, 0), {"<MAP_SCREENSHOT>"})
                      .Command({180, 2})
                      .Command({150, 2, 2, 0, 0})
                      .Command({290, 336, 0, 1, 1, 120, 0, 0})
                      .Bytes());
  // Sound: music and effects at the database's sounds, volumes from
  // variables and engine values.
  seeds.push_back(Encoder(0)
                      .Presets({{9'000'095, kHuge}, {9'000'097, kHuge}, {2'000'000, 1}})
                      .Command({140, (0 << 4) | (1 << 8), 0})
                      .Command({140, (1 << 4) | (1 << 8), 30})
                      .Command({140, (2 << 4) | (1 << 24), 0, 2'000'000, 0, kHuge, kHuge})
                      .Command({180, 5})
                      .Command({140, (0 << 4) | 0xFFFF00, 10})
                      .Bytes());
  // Maps and characters: a transfer, a jump from variables, a scroll.
  seeds.push_back(Encoder(2)
                      .Presets({{2'000'000, 1'000'000'000}, {2'000'001, -1'000'000'000}})
                      .Command({130, -1, 3, 3, 1})
                      .Command({180, 2})
                      .Command({281, 0, 2'000'000, 2'000'001, 3})
                      .Command({130, -1, 5, 5, 0})
                      .Bytes());
  // Messages and choices, with escapes and variables in the text.
  seeds.push_back(Encoder(1)
                      .Presets({{2'000'000, -kHuge}})
                      .Command({101}, {"Value \\v[0] and \\s[0]\\n\\c[2]colour\\f[99999]size"})
                      .Command({102, 3 | (1 << 4)}, {"A", "B\\v[2000000]", "C"})
                      .Command({401, 1})
                      .Command({101}, {"first"}, 1)
                      .Command({499})
                      .Bytes());
  // Strings: set, cut, search and compare string variables.
  seeds.push_back(Encoder(0)
                      .Command({122, 3'000'000, 0}, {"abc\\v[0]"})
                      .Command({122, 3'000'001, 0x100}, {"x"})
                      .Command({112, 3'000'000, 3'000'001, 0}, {""})
                      .Command({121, 2'000'000, 3'000'000, 0, 0})
                      .Bytes());
  // Variables: sines, cosines and angles of extreme values.
  seeds.push_back(Encoder(4, 0)
                      .Presets({{2'000'000, std::numeric_limits<std::int32_t>::max()}})
                      .Command({121, 2'000'001, 2'000'000, 0, 0x0A00})
                      .Command({121, 2'000'002, 2'000'000, 0, 0x0B00})
                      .Command({121, 2'000'003, 2'000'000, 2'000'000, 0x0900})
                      .Bytes());
  // Databases: reads and writes of cells far outside the tables.
  seeds.push_back(Encoder(0)
                      .Command({250, 2'000'000, 0, 0, 0, 0})
                      .Command({250, 1'100'000'000, 99'999, 99'999, 99'999, 0x100})
                      .Command({251, 0, 0, 0, 0}, {"Data/out.csv"})
                      .Bytes());
  // What a game maker is shown, both ways: a message-box comment after a
  // note and between do-nothing commands, and reads and writes past the
  // last row (and past the rows a cell's number names) of an int field of
  // every database (the demo's variable database type 0, system type 7;
  // its user database has no types), by number and by variable (a self
  // variable of the demo's first common event: it has no normal ones).
  {
    Encoder shown(0);
    shown.Presets({{15'000'001, 5}})
        .Command({106}, {"a note"})
        .Command({106}, {"MessageBox:shown \\v[1]"})
        .Command({103})
        .Command({106}, {"MessageBox:again"})
        .Command({107});
    const std::int32_t cells[3][3] = {{0, 0, 0}, {1, 7, 1}, {2, 0, 0}};  // selector, type, field
    for (const auto& [selector, type, field] : cells)
      for (const std::int32_t data : {9, 15'000'001, 12'000})
        for (const std::int32_t direction : {0, 1})
          shown.Command({250, type, data, field, (selector << 8) | (direction << 12) | (1 << 4), 15'000'001});
    seeds.push_back(shown.Bytes());
  }
  // The view's zoom and a figure's fade given no frames or fewer, each
  // followed by another while it stands there, and a zoom begun while one
  // runs.
  seeds.push_back(Encoder(1)
                      .Command({290, 2, -5, 0, 0, 300, 200, 200})
                      .Command({290, 4 << 4 | 1, -3, -2, 0, -100, 0, 0})
                      .Command({180, 2})
                      .Command({290, 2, 8, 0, 0, 100, 40, 50})
                      .Command({290, 4 << 4 | 1, 8, -2, 0, 0, 0, 0})
                      .Command({180, 3})
                      .Command({290, 2, 0, 0, 0, 160, 120, 300})
                      .Command({180, 1})
                      .Command({290, 2, 6, 0, 0, 160, 120, 100})
                      .Command({180, 8})
                      .Bytes());
  // Saves: save, read and write single values, load.
  seeds.push_back(Encoder(1)
                      .Command({220, 0, 5})
                      .Command({221, 5, 2'000'000, 0})
                      .Command({222, 5, 2'000'000, kHuge})
                      .Command({220, 1, 5})
                      .Bytes());
  return seeds;
}

// The pages of the town's and the workshop's events with the flags of the
// start they belong to, kept as each start is saved.
std::vector<std::pair<std::uint8_t, std::vector<EventCommand>>> g_mapPages;

void KeepMapPages(std::uint8_t flags) {
  for (const auto& event : CurrentMap().mapData.events)
    for (const auto& page : event.pages) g_mapPages.emplace_back(flags, page.commands);
}

// Whether a list holds a command whose effect lasts across frames and
// that a moment may disturb: a still (177), a prepared transition (161), a
// reserved common event (211), a picture effect (290) or a sound (140).
bool HoldsStateAcrossFrames(const std::vector<EventCommand>& commands) {
  return std::any_of(commands.begin(), commands.end(), [](const EventCommand& command) {
    const std::int32_t code = command.Code();
    return code == 177 || code == 161 || code == 211 || code == 290 || code == 140;
  });
}

std::vector<std::vector<std::uint8_t>> MomentSeeds() {
  using demogame::Moment;
  // clang-format off
  const std::vector<Moment> screenModes = {{4, demogame::kMomentScreenMode, 2}, {8, demogame::kMomentF11, 0},
                                           {12, demogame::kMomentDeviceLost, 0}, {14, demogame::kMomentSave, 0},
                                           {16, demogame::kMomentScreenMode, 2}, {18, demogame::kMomentFocus, 0},
                                           {20, demogame::kMomentLoad, 0}, {22, demogame::kMomentShiftF11, 0}};
  const std::vector<Moment> reloads = {{6, demogame::kMomentTestPlayReload, 0}, {12, demogame::kMomentSave, 0},
                                       {16, demogame::kMomentLoad, 0}, {20, demogame::kMomentTitle, 0}};
  // Talked to (Right, confirm), the scribe saves inside his own event;
  // the game is saved again while his last message shows, that save is
  // loaded, and he is talked to again.
  const std::vector<Moment> saver = {{3, demogame::kMomentKey, 5},  {5, demogame::kMomentKey, 0},
                                     {9, demogame::kMomentKey, 0},  {13, demogame::kMomentSave, 0},
                                     {16, demogame::kMomentLoad, 0}, {19, demogame::kMomentKey, 0},
                                     {23, demogame::kMomentKey, 0}};
  // clang-format on
  std::vector<std::vector<std::uint8_t>> seeds;
  // In the town: a cut tile, the map capture tinted, then screen modes.
  seeds.push_back(Encoder(1 | kFlagMoments, 0, screenModes)
                      .Command(PictureArgs(0, 1, 0, 10, 10), {"<CUT/X0-16/Y0-16>MapChip/Base.png"})
                      .Command(PictureArgs(0, 2, 0, 40, 10), {"<MAP_SCREENSHOT>"})
                      .Command({290, 336, 0, 2, 2, 120, 0, 0})
                      .Command(PictureArgs(1, 1, 30, 200, 100))
                      .Command({140, (2 << 4) | (0 << 8), 20})
                      .Bytes());
  // In the workshop, talking to the painter under the same moments, and
  // under the reloads.
  for (const auto* moments : {&screenModes, &reloads})
    seeds.push_back(Encoder(3 | kFlagMoments | kFlagWorkshop, 0, *moments).Bytes());
  seeds.push_back(Encoder(0 | kFlagMoments | kFlagWorkshop, 0, saver).Bytes());
  // Each moment that must leave no trace, alone in the middle of the
  // workshop's pages that keep state across it (the musician's sounds,
  // the still, the prepared transition, the reserved common event and the
  // endless shake): the run with it is held against the run without. A
  // save and its load comes the frame after the input's load, once the
  // page's commands have run, before the lamp's list holds it off.
  const std::uint8_t invisible[] = {demogame::kMomentScreenModeAndBack, demogame::kMomentDeviceLost,
                                    demogame::kMomentFocus, demogame::kMomentSaveAndLoad};
  for (const auto& [flags, commands] : g_mapPages) {
    if ((flags & kFlagWorkshop) == 0 || !HoldsStateAcrossFrames(commands)) continue;
    for (const std::uint8_t kind : invisible) {
      const std::uint64_t frame = kind == demogame::kMomentSaveAndLoad ? demogame::kFirstFrameWithoutEvents : 8;
      seeds.push_back(Encoder(flags | kFlagMoments, 0, {{frame, kind, 2}}).Commands(commands).Bytes());
    }
    // The pages that fill a screen buffer (the still, 177; the screen held
    // for a transition, 161) take every such moment on the record devices
    // too, a save and its load among them.
    const bool fillsABuffer = std::any_of(commands.begin(), commands.end(), [](const EventCommand& command) {
      return command.Code() == 177 || command.Code() == 161;
    });
    for (const std::uint8_t renderer : {2, 3})
      for (const std::uint8_t kind : invisible)
        if (fillsABuffer) {
          const std::uint64_t frame = kind == demogame::kMomentSaveAndLoad ? demogame::kFirstFrameWithoutEvents : 8;
          seeds.push_back(Encoder(flags | kFlagMoments | (renderer << kRendererShift), 0, {{frame, kind, 2}})
                              .Commands(commands)
                              .Bytes());
        }
  }
  return seeds;
}

void WriteSeeds(const fs::path& folder) {
  fs::create_directories(folder);
  std::vector<std::vector<std::uint8_t>> seeds = HandMadeSeeds();
  for (auto& seed : MomentSeeds()) seeds.push_back(std::move(seed));
  for (auto& seed : LoopingMapSeeds()) seeds.push_back(std::move(seed));
  for (auto& seed : PicturesMeetingSeeds()) seeds.push_back(std::move(seed));
  seeds.push_back(RandomSpansSeed());
  for (const CommonEvent& common : CommonEventList()) seeds.push_back(Encoder(1).Commands(common.commands).Bytes());
  for (const auto& [flags, commands] : g_mapPages) seeds.push_back(Encoder(flags).Commands(commands).Bytes());
  int n = 0;
  for (const auto& seed : seeds)
    fuzzsupport::WriteHostFile((folder / ("events-" + std::to_string(n++))).string(), seed.data(), seed.size());
}

// The saves inputs start from: the demo a few frames in, and the demo
// taken into its workshop, where the lamp has lit and a transition runs,
// with the screen filter on.
void SaveTheStarts() {
  constexpr std::uint64_t kTownFrame = 8, kWorkshopFrame = 30;
  demogame::PlayGame(
      [](std::uint64_t frame) {
        if (frame == kTownFrame) {
          if (!SaveCache().SaveToSlot(kSlot, kEventSaveStem)) fuzzsupport::Fail("the demo cannot be saved");
          KeepMapPages(1);
        }
        if (frame == kWorkshopFrame) {
          if (CurrentMap().mapId != demogame::kWorkshopMap) fuzzsupport::Fail("the demo has no workshop");
          if (RunState().transitionRunning == 0 || RunState().crossFade != 0)
            fuzzsupport::Fail("the workshop's lamp runs no mask transition");
          demogame::TurnTheScreenFilterOn();
          if (!SaveCache().SaveToSlot(kWorkshopSlot, kEventSaveStem)) fuzzsupport::Fail("the demo cannot be saved");
          KeepMapPages(1 | kFlagWorkshop);
          demogame::EndTheGame();
        }
      },
      [](std::uint64_t frame) {
        if (frame == kTownFrame) demogame::TransferToTheWorkshop();
      });
}

std::vector<endtoend::GameView>*& TheHarnessViews() { return demogame::TheHarness().views; }

// The databases' cells, one line a row: what the database commands wrote.
void AddDatabaseLines(std::map<std::string, std::string>& lines) {
  const std::pair<const char*, const Game_Database*> databases[] = {
      {"variable database", &VariableDatabase}, {"system database", &SystemDatabase}, {"user database", &UserDatabase}};
  for (const auto& [name, db] : databases)
    for (std::size_t t = 0; t < db->typeData.size(); ++t)
      for (std::size_t r = 0; r < db->typeData[t].rows.size(); ++r) {
        const DatabaseRow& row = db->typeData[t].rows[r];
        std::string text = endtoend::view::Join(row.ints);
        for (const std::string& cell : row.strings) text += " \"" + cell + "\"";
        lines[std::string(name) + " " + std::to_string(t) + "/" + std::to_string(r)] = text;
      }
}

// Lines that may differ between the plain and the precompiled run: the
// screen buffers hold what the run before left on the screen (the plain
// run follows the last input's, the precompiled one the plain run), and
// engine value 108 counts the interpreter's steps, of which a prepared
// run of commands that do nothing takes one.
bool DiffersByPath(const std::string& line) {
  return line.rfind("screen buffer", 0) == 0 || line == "engine value 108";
}

// The plain run and the precompiled run of one list, frame by frame from
// the frame after the input's load, and the databases at their ends: one
// line per difference.
std::vector<std::string> ComparePaths(const std::vector<endtoend::GameView>& plain,
                                      const std::vector<endtoend::GameView>& precompiled) {
  std::vector<std::string> found;
  if (plain.size() != precompiled.size())
    found.push_back("the plain run took " + std::to_string(plain.size()) + " frames, the precompiled one " +
                    std::to_string(precompiled.size()));
  const std::size_t frames = std::min(plain.size(), precompiled.size());
  for (std::size_t f = kLoadFrame; f < frames && found.size() < 8; ++f) {
    const auto& a = plain[f].lines;
    const auto& b = precompiled[f].lines;
    std::set<std::string> names;
    for (const auto& [name, text] : a) names.insert(name);
    for (const auto& [name, text] : b) names.insert(name);
    for (const std::string& name : names) {
      if (DiffersByPath(name)) continue;
      const auto x = a.find(name), y = b.find(name);
      const std::string plainText = x == a.end() ? "(none)" : x->second;
      const std::string precompiledText = y == b.end() ? "(none)" : y->second;
      if (plainText != precompiledText)
        found.push_back("frame " + std::to_string(f + 1) + " " + name + ": plain \"" + plainText +
                        "\", precompiled \"" + precompiledText + "\"");
    }
  }
  return found;
}

// ---- What a picture's motion allows ------------------------------------------------------------

// One frame's view of a picture whose place can be judged from its motion
// alone: an image unturned, unlinked from the map, with no effect, one
// anchor and one cell size (and, when free-form, one zoom) at both ends of
// its motion. Its box is where that motion puts it this frame, worked out
// as the drawing does but for rounding; a fading picture stands at its
// targets.
struct PictureMotion {
  bool judged = false;
  std::string fileName;
  double box[4] = {};  // left, top, right, bottom
  std::int32_t remaining = 0, total = 0;
  bool erasing = false;
  bool freeForm = false;
  // How far the motion carries an edge in one frame.
  double step = 0.0;
  // Free-form: the box of the corners the motion starts from. Plain: the
  // box of the position and zoom it is heading for.
  double startBox[4] = {};
  double targetBox[4] = {};
};

double Between(double target, double start, std::int32_t remaining, std::int32_t total) {
  return target + (start - target) * std::max(remaining, 0) / std::max(total, 1);
}

// The share of the zoomed cell that lies left of (above) the anchor point.
double AnchorShare(std::int32_t anchor, bool across) {
  switch (anchor) {
    case 1: return 0.5;                 // centre
    case 2: return across ? 0.0 : 1.0;  // bottom-left
    case 3: return across ? 1.0 : 0.0;  // top-right
    case 4: return 1.0;                 // bottom-right
    case 5: return across ? 0.5 : 0.0;  // top centre
    case 6: return across ? 0.5 : 1.0;  // bottom centre
    default: return 0.0;
  }
}

PictureMotion MotionOf(const Game_Picture& p) {
  PictureMotion m;
  static const PictureEffectState kNoEffects{};
  const bool effects = std::memcmp(&p.effects, &kNoEffects, sizeof kNoEffects) != 0 || p.effectActive[0] != 0 ||
                       p.effectActive[1] != 0 || p.effectActive[2] != 0;
  m.judged = p.erased == 0 && p.unloaded == 0 && p.isString == 0 && p.isWindow == 0 && p.mapLinked == 0 && !effects &&
             p.angle == p.angleStart && p.angle % 3600 == 0 && p.anchor == p.anchorStart &&
             p.cellWidth == p.cellWidthStart && p.cellHeight == p.cellHeightStart &&
             (p.freeForm == 0 || (p.zoomX == p.zoomXStart && p.zoomY == p.zoomYStart));
  if (!m.judged) return m;
  m.fileName = p.fileName;
  m.remaining = p.remainingFrames;
  m.total = p.totalFrames;
  m.erasing = p.erasing != 0;
  m.freeForm = p.freeForm != 0;
  const std::int32_t r = m.erasing ? 0 : m.remaining;
  const auto plainBox = [&p](std::int32_t frames, std::int32_t total, double* box) {
    const double width = p.cellWidth * Between(p.zoomX, p.zoomXStart, frames, total) / 100.0;
    const double height = p.cellHeight * Between(p.zoomY, p.zoomYStart, frames, total) / 100.0;
    box[0] = Between(p.x, p.xStart, frames, total) - AnchorShare(p.anchor, true) * width;
    box[1] = Between(p.y, p.yStart, frames, total) - AnchorShare(p.anchor, false) * height;
    box[2] = box[0] + width;
    box[3] = box[1] + height;
  };
  plainBox(0, 1, m.targetBox);
  if (p.freeForm != 0) {
    // The corners are drawn zoomed about their middle (the zoom stands still
    // while a free-form picture is judged).
    const auto cornerBox = [&p](std::int32_t frames, std::int32_t total, double* box) {
      double x[4], y[4], middleX = 0.0, middleY = 0.0;
      for (int i = 0; i < 4; ++i) {
        x[i] = Between(p.cornerX[i], p.cornerXStart[i], frames, total);
        y[i] = Between(p.cornerY[i], p.cornerYStart[i], frames, total);
        middleX += x[i] / 4.0;
        middleY += y[i] / 4.0;
      }
      box[0] = box[1] = 1e18;
      box[2] = box[3] = -1e18;
      for (int i = 0; i < 4; ++i) {
        const double zx = middleX + (x[i] - middleX) * p.zoomX / 100.0;
        const double zy = middleY + (y[i] - middleY) * p.zoomY / 100.0;
        box[0] = std::min(box[0], zx);
        box[1] = std::min(box[1], zy);
        box[2] = std::max(box[2], zx);
        box[3] = std::max(box[3], zy);
      }
    };
    cornerBox(r, m.total, m.box);
    cornerBox(1, 1, m.startBox);
    for (int i = 0; i < 4; ++i)
      m.step =
          std::max(m.step, (std::abs(p.cornerX[i] - p.cornerXStart[i]) + std::abs(p.cornerY[i] - p.cornerYStart[i])) *
                               std::max(std::abs(p.zoomX), std::abs(p.zoomY)) / 100.0);
  } else {
    plainBox(r, m.total, m.box);
    // The anchor's offset grows with the zoom as the size does.
    m.step = std::abs(p.x - p.xStart) + std::abs(p.y - p.yStart) +
             2.0 * (p.cellWidth * std::abs(p.zoomX - p.zoomXStart) + p.cellHeight * std::abs(p.zoomY - p.zoomYStart)) /
                 100.0;
  }
  // A fading picture stands still; a finished motion stands still too.
  m.step = m.erasing || m.remaining <= 0 ? 0.0 : m.step / std::max(m.total, 1);
  return m;
}

// Every judged picture's box frame by frame, from the first frame after
// the input's load. While one motion runs on from one frame to the next
// (its frames left falling by the frames of one update), each edge may
// move at most the steps of the two frames' motions and a pixel or two of
// rounding. A plain picture in a motion that turns free-form (a free-form
// move or show over two frames or more) starts its corners where it stood
// the frame before, or, when a command of this frame put it somewhere at
// once, at the rectangle it is heading for. A load puts other pictures in
// place at any frame: inputs that may load (moments, the save command, the
// system command) are not judged. The map view's zoom never stands
// outside the zooms it had and was given: a zoom begun while another runs
// or stands begins where the view is, never past it.
class PictureMotions {
 public:
  explicit PictureMotions(const Decoded& input)
      : on_(input.moments.empty() &&
            std::none_of(input.commands.begin(), input.commands.end(), [](const EventCommand& command) {
              return command.Code() == kSaveCode || command.Code() == kSystemCode;
            })) {
    // The zooms of the list's view zooms (target 2, kind 0), when each is
    // written as a number; one read from a variable leaves the zoom unjudged.
    zoomJudged_ = on_;
    for (const EventCommand& command : input.commands) {
      if (command.Code() != kEffectCode || (command.Arg(1) & 0xFFF) != 2) continue;
      const std::int32_t percent = command.Arg(7);
      zoomJudged_ = zoomJudged_ && percent < kFirstVariableId;
      zoomLow_ = std::min(zoomLow_, std::max(percent, 1));
      zoomHigh_ = std::max(zoomHigh_, std::max(percent, 1));
    }
  }
  void AtFrameStart(std::uint64_t frame) {
    if (!on_) return;
    std::map<std::int32_t, PictureMotion> now;
    const std::int32_t n = std::max(1, FrameTiming().framesPerUpdate);
    for (const Game_Picture& p : LivePictures().pictures) {
      const PictureMotion m = MotionOf(p);
      if (!m.judged || frame <= kLoadFrame) continue;
      now[p.number] = m;
      const auto before = last_.find(p.number);
      if (before == last_.end() || before->second.fileName != m.fileName) continue;
      const PictureMotion& b = before->second;
      const bool runsOn = m.total == b.total && b.remaining > 0 && m.remaining == b.remaining - n &&
                          m.erasing == b.erasing && m.freeForm == b.freeForm;
      const bool turnsFreeForm =
          !b.freeForm && m.freeForm && !b.erasing && !m.erasing && m.total >= 2 && m.remaining == m.total - n;
      const double allowed = b.step + m.step + 2.0;
      const auto near = [](const double* x, const double* y, double by) {
        for (int k = 0; k < 4; ++k)
          if (std::abs(x[k] - y[k]) > by) return false;
        return true;
      };
      const char* leap = nullptr;
      const double* from = b.box;
      const double* to = m.box;
      if (runsOn && !near(m.box, b.box, allowed)) leap = "runs on";
      if (turnsFreeForm && !near(m.startBox, b.box, allowed) && !near(m.startBox, m.targetBox, 2.0)) {
        leap = "turns free-form";
        to = m.startBox;
      }
      if (leap == nullptr) continue;
      std::fprintf(
          stderr,
          "picture %d leaps at frame %llu as its motion %s: from %.1f,%.1f..%.1f,%.1f to %.1f,%.1f..%.1f,%.1f, "
          "where its motions allow %.1f (frames %d of %d, before %d of %d)\n",
          p.number, static_cast<unsigned long long>(frame), leap, from[0], from[1], from[2], from[3], to[0], to[1],
          to[2], to[3], allowed, m.remaining, m.total, b.remaining, b.total);
      std::fflush(stderr);
      std::abort();
    }
    last_ = std::move(now);

    // The view's zoom stands within the zooms it had after the load and
    // those the list's zoom commands give (a zoom given no frames takes
    // effect at once, and the next one begins there).
    if (!zoomJudged_ || frame <= kLoadFrame) return;
    const Game_Map::Zoom& zoom = CurrentMap().zoom;
    if (frame == kLoadFrame + 1) {
      zoomLow_ = std::min({zoomLow_, zoom.percent, zoom.targetPercent});
      zoomHigh_ = std::max({zoomHigh_, zoom.percent, zoom.targetPercent});
    }
    if (zoom.percent >= zoomLow_ && zoom.percent <= zoomHigh_) return;
    std::fprintf(stderr, "the view's zoom leaps at frame %llu to %d percent (from %d to %d), outside %d..%d\n",
                 static_cast<unsigned long long>(frame), zoom.percent, zoom.startPercent, zoom.targetPercent,
                 zoomLow_, zoomHigh_);
    std::fflush(stderr);
    std::abort();
  }

 private:
  bool on_;
  std::map<std::int32_t, PictureMotion> last_;
  bool zoomJudged_ = false;
  std::int32_t zoomLow_ = 100, zoomHigh_ = 100;
};

}  // namespace

// fontconfig keeps a few bytes of its configuration for the life of the
// process; the game's text reaches it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  demogame::StartDemoGame(PLAYER_DEMO_DIR);
  // The looping seeds and regression inputs go to these maps.
  const std::int32_t loops[][2] = {{kMeadowMap, 3}, {kRidgeMap, 1}, {kGorgeMap, 2}};
  for (const auto& [map, loop] : loops)
    if (SystemDatabase.GetCellInt(0, map, 3) != loop)
      fuzzsupport::Fail("the demo's looping maps are not where they were");
  SaveTheStarts();
  if (const char* seeds = std::getenv("GAME_ON_EVENTS_WRITE_SEEDS"); seeds != nullptr && *seeds != '\0') {
    WriteSeeds(seeds);
    fuzzsupport::ExitAtOnce(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Decoded input = Decode(data, size);
  const std::int32_t start = (input.flags & kFlagWorkshop) != 0 ? kWorkshopSlot : kSlot;
  demogame::UseRenderer(demogame::RendererOf(input.flags >> kRendererShift));
  const std::uint64_t lastFrame = kLoadFrame + kFramesAfterLoad;
  // Whether the precompiler changed any command of the list (a fast code,
  // prepared targets or cells): a list it leaves alone runs alike both ways.
  bool prepared = false;
  // One run of the input: its list runs plain, as an own list in the
  // context of a common event added after the demo's own for it, or
  // precompiled, as that common event's list. The databases at its end go
  // into the last frame's lines.
  const auto play = [&](bool precompiled, const std::vector<demogame::Moment>& played) {
    demogame::ResetBetweenInputs({kSlot, kWorkshopSlot});
    demogame::MomentPlayer moments(played, start);
    PictureMotions pictures(input);
    const std::vector<endtoend::KeyPress> presses = moments.Keys(kScripts[input.flags & 3], kLoadFrame);
    const endtoend::KeyScript keys(presses, demogame::LatestEnd(lastFrame) + 100);
    Game_Interpreter events;
    const std::int32_t demoCommons = static_cast<std::int32_t>(CommonEventList().size());
    // The list's common event: the game reads its common events from their
    // file again when a load takes effect (and at a return to the title),
    // so it is added again whenever the list has lost it.
    const std::int32_t own = demoCommons;
    const auto addOwnCommon = [&] {
      if (static_cast<std::int32_t>(CommonEventList().size()) != own) return;
      ResizeCommonEvents(own + 1);
      CommonEventList().back().commands = input.commands;
      LiveVariables().GrowCommonSelf();
      PrecompileCommonEvents();
      const std::vector<EventCommand>& list = CommonEventList().back().commands;
      for (std::size_t i = 0; i < list.size(); ++i)
        prepared = prepared || !list[i].operands.empty() || !list[i].extraValues.empty() ||
                   list[i].Code() != input.commands[i].Code();
    };
    Game_Scene& scene = *demogame::TheHarness().scene;
    scene.drawOrderObserver = [&scene](std::int32_t code) {
      if (code == Game_MapDrawOrder::kEndCode) CheckFiguresStandOnTheGround(scene);
    };
    demogame::PlayGame(
        [&](std::uint64_t frame) {
          moments.AtFrameStart(frame, lastFrame, keys);
          pictures.AtFrameStart(frame);
        },
        [&](std::uint64_t frame) {
          moments.BeforeInterpreters(frame);
          if (frame < kLoadFrame) return;
          if (frame == kLoadFrame) {
            demogame::LoadSlot(start);
            GameRandom(kGameRandomSet, input.random);
            for (const Preset& preset : input.presets) LiveVariables().SetIntValue(preset.id, preset.value);
          }
          addOwnCommon();
          if (frame == kLoadFrame) {
            if (precompiled) {
              events.StartCommonList(own, -1);
            } else {
              events.StartOwnList(input.commands, -1, own);
            }
          }
          const EventCommand* before = events.currentCommand;
          const bool waited = events.waitScroll;
          events.Run();
          CheckScrollBackIsShort(events, before, waited);
        });
    scene.drawOrderObserver = nullptr;
    if (TheHarnessViews() != nullptr && !TheHarnessViews()->empty()) AddDatabaseLines(TheHarnessViews()->back().lines);
    events.Reset();
    ResizeCommonEvents(demoCommons);
    demogame::ReleaseKeys(presses);
    return moments.Played();
  };
  // The moments that must leave no trace are held to their stand-ins on
  // the plain path; without them the input runs both ways, and the two
  // runs must agree.
  if (demogame::InvisibleCount(input.moments) != 0) {
    demogame::PlayAndCompare(input.moments, [&](const std::vector<demogame::Moment>& played) { return play(false, played); });
    return 0;
  }
  // ComparePaths holds the game's lines of the two runs against each
  // other, not their frames: no frame is kept.
  std::vector<endtoend::GameView> plain, precompiled;
  demogame::TheHarness().framesFrom = ~std::size_t{0};
  TheHarnessViews() = &plain;
  play(false, input.moments);
  TheHarnessViews() = nullptr;
  if (prepared) {
    TheHarnessViews() = &precompiled;
    play(true, input.moments);
    TheHarnessViews() = nullptr;
  }
  demogame::TheHarness().framesFrom = 0;
  if (!prepared) return 0;
  const std::vector<std::string> found = ComparePaths(plain, precompiled);
  if (found.empty()) return 0;
  for (const std::string& line : found) std::fprintf(stderr, "plain and precompiled differ: %s\n", line.c_str());
  std::fflush(stderr);
  std::abort();
}
