// The picture command (code 150), the screen tone and flash command (code
// 151) and the start of a prepared screen transition (code 162).
//
// The picture command only decodes its option word and arguments and hands
// them to the picture layer (Picture.h); what the numbers mean there is
// that layer's business. Tone and flash only set the system state's
// targets and counters: the frame's effect step moves and draws them.
#include <algorithm>
#include <set>
#include <string>

#include "DxGraphics.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/DebugWindow.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/PictureWatch.h"
#include "Runtime/Picture/TextControlCodes.h"
#include "Runtime/Picture/TextEscapes.h"
#include "Runtime/Shell/GameMain.h"

namespace GameRuntime {

namespace {

enum PictureAction : std::int32_t { kShow = 0, kMove = 1, kErase = 2, kCancel = 3 };
enum PictureSourceKind : std::int32_t {
  kSourceFile = 0,
  kSourceFileFromString = 1,
  kSourceText = 2,
  kSourceWindow = 3,
  kSourceWindowFromString = 4,
};

constexpr std::int32_t kRangeBit = 1 << 24;
constexpr std::int32_t kMapLinkBit = 1 << 25;
constexpr std::int32_t kTiledBit = 1 << 27;
constexpr std::int32_t kFreeFormBit = 1 << 26;
// In the colour argument: the three channels come from their own arguments.
constexpr std::int32_t kOwnChannelsBit = 1 << 25;
constexpr std::int32_t kNeutralColour = 0x646464;
constexpr std::int32_t kFlashBit = 1 << 24;

// A string variable's text as a picture names its file: display codes put
// back as typed, and line breaks kept visible as the two characters "\n".
std::string NameFromString(const std::string& text) {
  const std::string reverted = RevertDisplayCodes(text);
  std::string name;
  name.reserve(reverted.size());
  for (char c : reverted) {
    if (c == '\n') {
      name += "\\n";
    } else {
      name += c;
    }
  }
  return name;
}

// A tone or flash channel from a percentage (100 neutral); the division
// truncates toward zero.
std::int16_t ToneTarget(std::int32_t percent, std::int32_t base) {
  const std::int64_t target = (static_cast<std::int64_t>(percent) - 100) * 255 / 100 + base;
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(target, INT16_MIN, INT16_MAX));
}

// The frames of a tone or flash: the duration + 1. A duration below 0
// counts as none, so that the change still takes effect at the next step
// (a count below 0 would leave the tone where it stands and show no flash).
std::int16_t FrameCount(std::int32_t duration) {
  return static_cast<std::int16_t>(std::min<std::int64_t>(std::int64_t{std::max(duration, 0)} + 1, INT16_MAX));
}

// The records numbered first..last of the live list, in order.
template <class Action>
void ForEachPictureIn(std::int32_t first, std::int32_t last, Action action) {
  Game_PictureList& list = LivePictures();
  for (std::size_t i = static_cast<std::size_t>(std::max(list.FindPictureIndex(first), 0)); i < list.pictures.size();
       ++i) {
    Game_Picture& picture = list.pictures[i];
    if (picture.number > last) break;
    if (picture.number >= first) action(picture);
  }
}

// The transition starts with the settings the transition command prepared:
// its kind, its mask and its length.
void StartTransitionNow(Game_RunState& run) {
  run.capturePending = 0;
  run.transitionRunning = 1;
  run.transitionCount = run.transitionFrames;
  if (run.maskInUse != run.loadedMask) GameLib::DeleteGraphHandle(run.maskInUse);
  run.crossFade = run.crossFadeNext;
  run.maskInUse = run.loadedMask;
  run.maskInUseFile = run.transitionMaskFile;
  run.count = run.total = run.transitionFrames;
}

// The whole game screen becomes the old picture of the transition.
void CaptureTransitionScreen(Game_RunState& run) { run.CaptureScreenInto(ScreenBuffer::kOldScreen); }

}  // namespace

void WritePictureWatchLines(std::int32_t first, std::int32_t last, const std::string& action, std::int32_t delay) {
  const std::set<std::int32_t>& watched = WatchedPictureNumbers();
  if (!PictureWatchOn() || watched.empty()) return;
  Game_DebugText& debug = DebugText();
  for (auto it = watched.lower_bound(first); it != watched.end() && *it <= last; ++it) {
    std::string word = action;
    if (delay > 0) word += FormatMessageUtf8("(D%d)", delay);
    std::string line = FormatMessageUtf8(LocalizeMessage(u"# PictureWatch=> %d <%s>"), *it, word.c_str());
    line += "\r\n    ";
    line += " -->[";
    if (CurrentPosition.mapEventId != -1) line += FormatMessageUtf8("MapEv%d/", CurrentPosition.mapEventId);
    if (CurrentPosition.commonEventId != -1) {
      line += FormatMessageUtf8(LocalizeMessage(u"\uFF7A\uFF93\uFF9D%d/"), CurrentPosition.commonEventId);
    }
    line += FormatMessageUtf8(LocalizeMessage(u"%d行]"), CurrentPosition.line);
    debug.text += Utf8ToCodePage(line.c_str(), CurrentCodePageLocale());
    debug.text += "\r\n";
    debug.changed = true;
  }
}

void Game_Interpreter::CommandPicture() {
  const EventCommand& command = *currentCommand;
  const std::int32_t option = command.Arg(1);
  const std::int32_t action = option & 0xF;
  const std::size_t count = command.args.size();
  const auto value = [&](std::size_t index) { return GetIntValue(command.Arg(index)); };

  std::int32_t colour = kNeutralColour;
  std::int32_t delay = 0;
  std::int32_t zoomX = 100;
  std::int32_t zoomY = 100;
  if (action == kShow || action == kMove) {
    if (count >= 14) {
      colour = command.Arg(13);
      if ((colour & kOwnChannelsBit) != 0) {
        // The three channels come from their own arguments; bit 24, which
        // keeps the picture's colour, stays. The flag bit itself goes, as
        // the red channel is read from every bit above bit 15.
        const auto channel = [&](std::size_t index) { return std::clamp(value(index), 0, 200); };
        colour = (colour & kColorUnchangedBit) | channel(16) << 16 | channel(17) << 8 | channel(18);
      }
    }
    if (count >= 15) delay = value(14);
    const std::int32_t zoom = value(10);
    switch ((option >> 20) & 0xF) {
      case 0: zoomX = zoomY = zoom; break;
      case 1: zoomY = zoom; break;
      case 2: zoomX = zoom; break;
      case 3:
        zoomX = zoom;
        zoomY = value(19);
        break;
      case 4: zoomX = zoomY = kKeepPictureValue; break;
      default: break;
    }
  } else if (action == kErase) {
    if (count >= 5) delay = value(4);
    colour = kColorUnchangedBit;
  }

  std::int32_t first = value(2);
  std::int32_t last = first;
  if ((option & kRangeBit) != 0) {
    const std::size_t endIndex = action == kErase ? 6 : action == kCancel ? 3 : 15;
    if (count >= endIndex + 1) last = value(endIndex);
    if (first > last) std::swap(first, last);
  }

  static const char16_t* const kActionWords[] = {u"New", u"Move", u"Delete", u"Delay Reset"};
  if (action >= kShow && action <= kCancel) {
    WritePictureWatchLines(first, last, LocalizeMessage(kActionWords[action]), delay);
  }

  const std::int32_t blendCode = (option >> 8) & 0xF;
  const bool relative = ((option >> 16) & 0xF) == 1;
  const bool freeForm = (option & kFreeFormBit) != 0;
  const auto corners = [&](PictureShowArgs& args) {
    static const std::size_t kCornerArgs[4][2] = {{8, 9}, {20, 21}, {22, 23}, {24, 25}};
    for (std::size_t k = 0; k < 4; ++k) {
      args.cornerX[k] = value(kCornerArgs[k][0]);
      args.cornerY[k] = value(kCornerArgs[k][1]);
    }
  };

  switch (action) {
    case kShow: {
      PictureShowArgs args;
      args.splitX = value(4);
      args.splitY = value(5);
      args.x = value(8);
      args.y = value(9);
      args.pattern = value(6);
      args.opacity = value(7);
      args.anchorWord = blendCode;
      if ((option & kTiledBit) != 0) {
        args.anchorWord += 512;
      } else if ((option & kMapLinkBit) != 0) {
        args.anchorWord += 256;
      }
      args.frames = value(3);
      args.zoomX = zoomX;
      args.zoomY = zoomY;
      args.angle = value(11);
      args.anchor = (option >> 12) & 0xF;
      args.colour = colour;
      args.delay = delay;
      args.relative = relative;
      const std::string string0 = command.strings.empty() ? std::string() : command.strings[0];
      switch ((option >> 4) & 0xF) {
        case kSourceFile:
        case kSourceFileFromString: {
          const std::string name =
              ((option >> 4) & 0xF) == kSourceFile ? string0 : NameFromString(GetStringValue(command.Arg(12)));
          if (freeForm) {
            corners(args);
            args.zoomX = args.zoomY = args.angle = kKeepPictureValue;
            ShowPicturesFreeForm(first, last, name, args);
          } else {
            ShowPictures(first, last, name, args, false);
          }
          break;
        }
        case kSourceText:
          ShowStringPictures(first, last, ExpandTextEscapes({mapEventId, commonEventId, startMapId}, false, string0),
                             args);
          break;
        case kSourceWindow: ShowPictures(first, last, string0, args, true); break;
        case kSourceWindowFromString:
          ShowPictures(first, last, RevertDisplayCodes(GetStringValue(command.Arg(12))), args, true);
          break;
        default: break;
      }
      break;
    }
    case kMove: {
      PictureShowArgs args;
      if (freeForm) corners(args);
      const std::int32_t x = value(8);
      const std::int32_t y = value(9);
      const std::int32_t pattern = value(6);
      const std::int32_t opacity = value(7);
      const std::int32_t frames = value(3);
      const std::int32_t angle = value(11);
      const std::int32_t mapId = CurrentMap().mapId;
      ForEachPictureIn(first, last, [&](Game_Picture& picture) {
        if (freeForm) {
          picture.MoveFreeForm(args.cornerX[0], args.cornerY[0], args.cornerX[1], args.cornerY[1], args.cornerX[2],
                               args.cornerY[2], args.cornerX[3], args.cornerY[3], pattern, opacity, blendCode, frames,
                               kKeepPictureValue, kKeepPictureValue, kKeepPictureValue, colour, delay, relative);
        } else {
          picture.Move(x, y, pattern, opacity, blendCode, frames, zoomX, zoomY, angle, colour, delay, relative);
        }
        picture.movedMapId = mapId;
        picture.movedMapEvent = CurrentPosition.mapEventId;
        picture.movedCommonEvent = CurrentPosition.commonEventId;
        picture.movedLine = CurrentPosition.line;
      });
      break;
    }
    case kErase: {
      const std::int32_t frames = value(3);
      ForEachPictureIn(first, last, [&](Game_Picture& picture) { picture.Erase(frames, delay, colour); });
      break;
    }
    case kCancel:
      ForEachPictureIn(first, last, [](Game_Picture& picture) {
        picture.queuedArgs.clear();
        picture.queuedTexts.clear();
      });
      break;
    default: break;
  }
}

bool Game_Interpreter::CommandScreenTone() {
  const EventCommand& command = *currentCommand;
  const std::int32_t packed = command.Arg(1);
  std::int32_t percent[3] = {packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF};
  if (command.args.size() >= 4) {
    // Channels the command does not carry keep the packed percentage.
    for (std::size_t k = 0; k < 3; ++k) {
      if (command.args.size() > 3 + k) percent[k] = GetIntValue(command.Arg(3 + k));
    }
  }
  const std::int16_t frames = FrameCount(GetIntValue(command.Arg(2)));
  Game_SystemState& state = LiveSystemState();
  if ((packed & kFlashBit) != 0) {
    for (std::size_t k = 0; k < 3; ++k) state.flashColor[k] = ToneTarget(percent[k], 255);
    state.flashCount = state.flashDuration = frames;
  } else {
    for (std::size_t k = 0; k < 3; ++k) {
      state.toneStart[k] = state.toneCurrent[k];
      state.toneTarget[k] = ToneTarget(percent[k], 0);
    }
    state.toneRemaining = state.toneTotal = frames;
  }
  return true;
}

void StartTransitionFromCapture() {
  Game_RunState& run = RunState();
  CaptureTransitionScreen(run);
  StartTransitionNow(run);
}

bool StartPreparedTransition() {
  Game_RunState& run = RunState();
  if (run.capturePending == 0 && run.windowOpen == 0) {
    if (run.transitionRunning != 0) return false;
    run.capturePending = 1;
    CaptureTransitionScreen(run);
  }
  if (run.transitionRunning != 0) return false;
  StartTransitionNow(run);
  return true;
}

}  // namespace GameRuntime
