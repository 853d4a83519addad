// VariableId resolution: int reads per range, beside a plain indexed read of
// the same cell (the floor that resolution adds its range tests to).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/GameMap.h"

using namespace GameRuntime;

namespace {

void Prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  for (std::int32_t t = 0; t < 24; ++t) {
    DatabaseTypeData type;
    type.fieldCodes = {1000, 1001, 2000};
    type.rows.assign(t == 14 ? 5000 : 10, DatabaseRow{{1, 2}, {"x"}});
    SystemDatabase.typeData.push_back(type);
    SystemDatabase.typeDefs.emplace_back();
  }
  UserDatabase.typeData = SystemDatabase.typeData;
  UserDatabase.typeDefs = SystemDatabase.typeDefs;
  ResizeCommonEvents(100);
  ResetLiveVariables();
  CurrentMap().mapId = 1;
  Game_Event event;
  event.characterId = 3;
  CurrentMap().events.push_back(event);
  LiveVariables().SetIntValue(1000031, 5);
}

void BM_ResolveInt(benchmark::State& state) {
  Prepare();
  Game_Variables& store = LiveVariables();
  const auto id = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(store.GetIntValue(id));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResolveInt)
    ->Arg(12345)        // literal
    ->Arg(1000031)      // map-event self variable
    ->Arg(2004000)      // normal variable
    ->Arg(8000099)      // random number
    ->Arg(9000100)      // engine value
    ->Arg(9100030)      // map-event information
    ->Arg(15005010)     // common-event self variable
    ->Arg(1001000501)   // user database cell
    ->Arg(1314000101);  // system database cell

void BM_PlainVectorRead(benchmark::State& state) {
  Prepare();
  const std::vector<std::int32_t>& set = LiveVariables().variableSets[0];
  std::size_t index = 4000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(index);
    benchmark::DoNotOptimize(set[index]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainVectorRead);

void BM_IntPointerLookup(benchmark::State& state) {
  Prepare();
  Game_Variables& store = LiveVariables();
  for (auto _ : state) benchmark::DoNotOptimize(store.GetIntPointer(2004000, 0));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IntPointerLookup);

}  // namespace
