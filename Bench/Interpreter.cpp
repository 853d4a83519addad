// The interpreter's plain commands: a counted loop of variable operations
// run through the dispatcher, beside the same loop in Lua 5.4 on a table of
// integers. Both report the commands of the loop body and its loop end as
// items, so the ratio of their rates is commands per second against Lua
// statements per second.
//
// A common event with assignments and a branch runs plain beside the same
// common event precompiled: the ratio of their rates is what the prepared
// cells and jump targets save.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdint>
#include <vector>

#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Event/Precompiler.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/RunState.h"

using namespace GameRuntime;

namespace {

constexpr std::int32_t kPasses = 10000;
// Four variable operations and the loop end per pass.
constexpr std::int64_t kCommandsPerPass = 5;

EventCommand Command(std::vector<std::int32_t> args, std::int8_t indent) {
  EventCommand command;
  command.args = std::move(args);
  command.indent = indent;
  return command;
}

// V1 += 1; V2 += V1; V3 = V2 mod 7; V4 = V3 × V1, repeated kPasses times.
std::vector<EventCommand> LoopOfVariableOperations() {
  return {
      Command({179, kPasses}, 0),
      Command({121, 2000001, 1, 0, 0x10C}, 1),
      Command({121, 2000002, 2000001, 0, 0x108}, 1),
      Command({121, 2000003, 2000002, 7, 0x4008}, 1),
      Command({121, 2000004, 2000003, 2000001, 0x2000}, 1),
      Command({498}, 0),
      Command({-1}, 0),
  };
}

// Interpreters wait while the game mode word is 0 (the title pending), so
// the game must be running for any command to run.
void StartGame() { RunState().mode = kGameModeRunning; }

void BM_InterpreterVariableLoop(benchmark::State& state) {
  StartGame();
  ResizeCommonEvents(1);
  ResetLiveVariables();
  LiveVariables().variableSets[0].assign(100, 0);
  const std::vector<EventCommand> list = LoopOfVariableOperations();
  Game_Interpreter interpreter;
  for (auto _ : state) {
    interpreter.StartList(&list, -1, -1);
    InterpreterStepCount = 0;  // one frame per run of the list
    interpreter.Run();
    if (!interpreter.IsIdle()) state.SkipWithError("the list did not run to its end in one frame");
    benchmark::DoNotOptimize(LiveVariables().variableSets[0][4]);
  }
  state.SetItemsProcessed(state.iterations() * kPasses * kCommandsPerPass);
}
BENCHMARK(BM_InterpreterVariableLoop);

// V1 += 1; V5 = V1 × 3; V2 += V5; when V1 is odd V3 += 1, else V4 -= 1;
// repeated kPasses times. Items are the nine commands a pass runs in the
// plain walk (the branch, two case heads or one, its body, the branch end
// and the loop end), for both forms.
constexpr std::int64_t kCommonCommandsPerPass = 9;
std::vector<EventCommand> CommonEventLoop() {
  return {
      Command({179, kPasses}, 0),
      Command({121, 2000001, 1, 0, 0x100}, 1),
      Command({121, 2000005, 2000001, 3, 0x2000}, 1),
      Command({121, 2000002, 2000005, 0, 0x100}, 1),
      Command({111, 1, 2000001, 1, 0x16}, 1),
      Command({401, 1}, 1),
      Command({121, 2000003, 1, 0, 0x100}, 2),
      Command({420, 0}, 1),
      Command({121, 2000004, 1, 0, 0x200}, 2),
      Command({499}, 1),
      Command({498}, 0),
      Command({-1}, 0),
  };
}

void RunCommonEvent(benchmark::State& state, bool precompile) {
  StartGame();
  ResizeCommonEvents(1);
  CommonEventList()[0].commands = CommonEventLoop();
  ResetLiveVariables();
  LiveVariables().variableSets[0].assign(100, 0);
  if (precompile) PrecompileCommonEvents();
  const std::vector<EventCommand> plainList = CommonEventLoop();
  Game_Interpreter interpreter;
  for (auto _ : state) {
    if (precompile) {
      interpreter.StartCommonList(0, -1);
    } else {
      interpreter.StartList(&plainList, -1, 0);
    }
    InterpreterStepCount = 0;
    interpreter.Run();
    if (!interpreter.IsIdle()) state.SkipWithError("the list did not run to its end in one frame");
    benchmark::DoNotOptimize(LiveVariables().variableSets[0][2]);
  }
  state.SetItemsProcessed(state.iterations() * kPasses * kCommonCommandsPerPass);
}

void BM_CommonEventPlain(benchmark::State& state) { RunCommonEvent(state, false); }
BENCHMARK(BM_CommonEventPlain);
void BM_CommonEventPrecompiled(benchmark::State& state) { RunCommonEvent(state, true); }
BENCHMARK(BM_CommonEventPrecompiled);

const char kLuaLoop[] = R"(
V = {0, 0, 0, 0}
function run(passes)
  for i = 1, passes do
    V[1] = V[1] + 1
    V[2] = V[2] + V[1]
    V[3] = V[2] % 7
    V[4] = V[3] * V[1]
  end
  return V[4]
end
)";

void BM_LuaVariableLoop(benchmark::State& state) {
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  if (luaL_dostring(lua, kLuaLoop) != LUA_OK) {
    state.SkipWithError(lua_tostring(lua, -1));
    lua_close(lua);
    return;
  }
  for (auto _ : state) {
    lua_getglobal(lua, "run");
    lua_pushinteger(lua, kPasses);
    lua_call(lua, 1, 1);
    benchmark::DoNotOptimize(lua_tointeger(lua, -1));
    lua_pop(lua, 1);
  }
  lua_close(lua);
  state.SetItemsProcessed(state.iterations() * kPasses * kCommandsPerPass);
}
BENCHMARK(BM_LuaVariableLoop);

}  // namespace
