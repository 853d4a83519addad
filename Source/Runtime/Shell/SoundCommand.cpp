// The sound event command (code 140): decodes the command's fields and
// hands the request to the sound manager.
//
// Argument 1 holds the operation (bits 0-3: play, preload, release, release
// every idle sound), the kind (bits 4-7) and how the sound is named (bits
// 24-27: 0 the entry in bits 8-23, 1 the value of argument 3, 2 the file
// name in string 0). Argument 2 is the fade or delay, 4 the start position,
// 5 and 6 volume and tempo of a file-named sound, 7 its loop time (music)
// or the tag of an effect.
#include "Runtime/Data/EventData.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Picture/TextControlCodes.h"
#include "Runtime/Picture/TextEscapes.h"
#include "Runtime/Shell/SoundManager.h"

namespace GameRuntime {

namespace {

constexpr std::int32_t kNothingToPlay = -2;

}  // namespace

void Game_Interpreter::CommandSound() {
  const EventCommand& command = *currentCommand;
  Game_SoundManager& manager = SoundManager();
  const std::int32_t flags = command.Arg(1);
  const std::int32_t operation = flags & 0xF;
  const std::int32_t kind = (flags >> 4) & 0xF;
  const std::int32_t source = (flags >> 24) & 0xF;
  if (kind > kSoundSe) return;
  const std::size_t count = command.args.size();
  std::int32_t entry = source == 0 ? (flags >> 8) & 0xFFFF : -1;
  const std::int32_t position = count >= 5 ? GetIntValue(command.Arg(4)) : 0;
  const std::int32_t fade = GetIntValue(command.Arg(2));

  if (source == 1) {
    entry = GetIntValue(command.Arg(3));
    if (operation == 2 && entry == -1) return;
  } else if (source == 2) {
    const std::string text = command.strings.empty() ? std::string() : command.strings[0];
    const std::string name = RevertDisplayCodes(ExpandTextEscapes({mapEventId, commonEventId, -1}, true, text));
    const auto percent = [&](std::size_t index) {
      const std::int32_t value = count > index ? GetIntValue(command.Arg(index)) : 0;
      return value == 0 ? 100 : value;
    };
    const std::int32_t loopTime = kind != kSoundSe && count >= 8 ? GetIntValue(command.Arg(7)) : 0;
    entry = manager.RunSoundCommand(kind, fade, loopTime, percent(5), percent(6), position, name);
    if (entry == kSoundCommandDone) return;
  }

  switch (operation) {
    case 0:
      if (entry != kNothingToPlay) {
        const std::int32_t tag = count >= 8 && kind == kSoundSe ? GetIntValue(command.Arg(7)) : 0;
        manager.Play(kind, entry, fade, position, tag);
      }
      break;
    case 1:
      if (entry != kNothingToPlay) manager.LoadByDatabaseEntry(kind, entry);
      break;
    case 2: manager.ReleaseCached(kind, entry); break;
    case 3: manager.PurgeCache(false); break;
    default: break;
  }
}

}  // namespace GameRuntime
