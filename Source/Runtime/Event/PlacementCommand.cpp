// Character placement and map transfer (code 130). A map event or a party
// follower is put on its new cell at once; the player's move is only
// requested here and carried out by the scene after the frame's
// interpreters, since it may load another map. Either may start the
// prepared screen transition from a capture of the screen as it is now.
#include "Runtime/Data/Database.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/Party.h"
#include "Runtime/Map/RunState.h"

namespace GameRuntime {

namespace {

// Raw character arguments with a meaning of their own.
constexpr std::int32_t kPlayerToLocation = -10001;
constexpr std::int32_t kPlayerLiteral = -1;
constexpr std::int32_t kThisEventLiteral = -2;
// A character value at or below this does nothing.
constexpr std::int32_t kNoCharacterValue = -1000;
// The system-database type of named locations: map, x, y in tiles.
constexpr std::int32_t kLocationType = 7;
// Values from here up are VariableIds, not character numbers.
constexpr std::int32_t kFirstVariableId = 1000000;

}  // namespace

bool Game_Interpreter::CommandMoveCharacter() {
  const EventCommand& command = *currentCommand;
  Game_RunState& run = RunState();
  const std::int32_t raw = command.Arg(1);
  const std::int32_t options = command.args.size() >= 6 ? command.Arg(5) : 0;
  const std::int32_t halfTiles = options & 1;

  bool player = raw == kPlayerToLocation || raw == kPlayerLiteral;
  bool playerByValue = false;
  Game_Character* character = nullptr;
  if (raw == kThisEventLiteral) {
    character = ResolveCharacter(-1);
  } else if (!player) {
    const std::int32_t v = GetIntValue(raw);
    if (v <= kNoCharacterValue) return true;
    if (v == kLeaderCharacterId) {
      player = playerByValue = true;
    } else if (v < kFirstVariableId) {
      character = ResolveCharacter(v);
    }
  }

  if (!player) {
    if (character == nullptr) return true;
    character->PlaceAt(GetIntValue(command.Arg(2)), GetIntValue(command.Arg(3)), halfTiles);
  } else {
    if (run.transferPending != 0 || run.transitionRunning != 0) return false;
    run.transferPending = 1;
    // Tiles are doubled in 64 bits. A place so far off the map that the
    // double leaves the int range keeps its cell and its side on this map,
    // and its side on another, whose size is read only when it loads.
    const Game_Map& map = CurrentMap();
    std::int64_t x = 0, y = 0;
    if (raw == kPlayerToLocation) {
      const std::int32_t row = GetIntValue(command.Arg(2));
      run.transferMapId = GetIntValue(SystemDatabase.GetCellInt(kLocationType, row, 0));
      x = 2 * std::int64_t{GetIntValue(SystemDatabase.GetCellInt(kLocationType, row, 1))};
      y = 2 * std::int64_t{GetIntValue(SystemDatabase.GetCellInt(kLocationType, row, 2))};
    } else {
      // A player named through a value always stays on this map.
      const std::int32_t destination = playerByValue ? -1 : GetIntValue(command.Arg(4));
      run.transferMapId = destination == -1 ? map.mapId : destination;
      const std::int64_t scale = halfTiles != 0 ? 1 : 2;
      x = GetIntValue(command.Arg(2)) * scale;
      y = GetIntValue(command.Arg(3)) * scale;
    }
    const bool here = run.transferMapId == map.mapId;
    run.transferX = here ? HalfTileNear(x, map.width) : HalfTileHeld(x);
    run.transferY = here ? HalfTileNear(y, map.height) : HalfTileHeld(y);
    run.transferOption = GameParty().direction;
    waitFrames = 1;
  }

  const std::int32_t transition = (options >> 4) & 0xF;
  if (transition == 1 || transition == 2) {
    if (transition == 2) run.waitForTransition = 1;
    if (run.transitionRunning == 0 && run.windowOpen == 0) StartTransitionFromCapture();
  }
  return true;
}

}  // namespace GameRuntime
