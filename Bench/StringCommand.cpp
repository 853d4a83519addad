// The string command's delete and replace on a long target text with a
// match every five bytes, run through the interpreter's dispatcher, beside a
// plain find-and-append replace of the same bytes (the floor of any pass
// that copies the text once).
//
// The search text is one three-byte character (searched character by
// character, stepping over control runs) or a four-byte one (searched as
// plain bytes). Items are bytes of the target text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/RunState.h"

using namespace GameRuntime;

namespace {

constexpr std::int32_t kTarget = 3000000;
constexpr std::int32_t kSource = 3000001;
// Option word: source kind 1 (a string variable) and the operation.
constexpr std::int32_t kFromVariable = 1;
constexpr std::int32_t kDelete = 0x800, kReplace = 0x900;

// `bytes` bytes of "a日b" (five bytes each), the character 日 being the match.
std::string TargetText(std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 5);
  while (text.size() < bytes) text += "a\xE6\x97\xA5" "b";
  return text;
}

std::string SearchText(std::int64_t kind) { return kind == 0 ? "\xE6\x97\xA5" : "\xE6\x97\xA5" "b"; }

void RunOperation(benchmark::State& state, std::int32_t operation) {
  RunState().mode = kGameModeRunning;
  ResetLiveVariables();
  const std::string text = TargetText(static_cast<std::size_t>(state.range(0)));
  LiveVariables().SetStringValue(kSource, nullptr, SearchText(state.range(1)));
  EventCommand command;
  command.args = {122, kTarget, kFromVariable | operation, kSource};
  command.strings = {"", "\xE6\x9C\x88\xE6\x97\xA5"};  // the replacement holds the search text
  EventCommand end;
  end.args = {-1};
  const std::vector<EventCommand> list = {command, end};
  Game_Interpreter interpreter;
  for (auto _ : state) {
    LiveVariables().SetStringValue(kTarget, nullptr, text);
    interpreter.StartList(&list, -1, -1);
    InterpreterStepCount = 0;  // one frame per run of the command
    interpreter.Run();
    if (!interpreter.IsIdle()) state.SkipWithError("the command did not finish in one frame");
    benchmark::DoNotOptimize(LiveVariables().GetStringValue(kTarget).size());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_StringCommandDelete(benchmark::State& state) { RunOperation(state, kDelete); }
void BM_StringCommandReplace(benchmark::State& state) { RunOperation(state, kReplace); }

// One pass of std::string::find and append over the same text.
void BM_PlainReplaceFloor(benchmark::State& state) {
  const std::string text = TargetText(static_cast<std::size_t>(state.range(0)));
  const std::string from = SearchText(state.range(1));
  const std::string to = "\xE6\x9C\x88\xE6\x97\xA5";
  for (auto _ : state) {
    std::string out;
    out.reserve(text.size() * 2);
    std::size_t done = 0;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, done)) {
      out.append(text, done, at - done);
      out += to;
      done = at + from.size();
    }
    out.append(text, done, std::string::npos);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Sizes(benchmark::internal::Benchmark* bench) {
  for (std::int64_t kind : {0, 1}) {
    for (std::int64_t bytes : {1 << 10, 10 << 10, 100 << 10}) bench->Args({bytes, kind});
  }
  bench->ArgNames({"bytes", "long"})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_StringCommandDelete)->Apply(Sizes);
BENCHMARK(BM_StringCommandReplace)->Apply(Sizes);
BENCHMARK(BM_PlainReplaceFloor)->Apply(Sizes);

}  // namespace
