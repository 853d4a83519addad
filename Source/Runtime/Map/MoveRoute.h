// Move routes: lists of steps (moves, turns, jumps, waits, settings, sounds
// and variable changes) that a character works through over several
// updates. The runners are Game_Character::RunMoveRoute (the route slot of
// any character: forced routes and the leader's own route) and
// Game_Event::RunMoveRoute (an event's page route, with the event's own
// step moves); both live in MoveRoute.cpp.
//
// Route option bits (option byte 5): bit 0 starts the route again after
// its last step, bit 1 passes over a move that cannot be made.
#pragma once

#include <cstdint>
#include <functional>

#include "Runtime/Data/EventData.h"

namespace GameRuntime {

class Game_Character;

inline constexpr std::uint8_t kRouteRepeat = 0x01;
inline constexpr std::uint8_t kRouteSkip = 0x02;

// Gives `character` a forced route, as the event command that moves
// characters does: every argument is read through `readValue` at once
// (except the target variable of the variable steps 28 and 55, which the
// runner binds and writes later); the route in the slot goes to the saved
// slot unless that already holds a page route behind an earlier forced
// route; the new route starts at step 0 and runs its first update at once.
// Repeat and skip come from the route's option byte 5; waiting for the
// route is the interpreter's (it watches `forcedRoute`). An empty
// `readValue` takes the arguments as they stand.
void StartForcedRoute(Game_Character& character, const MoveRoute& route,
                      const std::function<std::int32_t(std::int32_t)>& readValue);

}  // namespace GameRuntime
