// Start-up of the bundled demo game: the built player launched headless on
// the demo's data folder until its first presented frame, beside the bare
// launch of a program that does nothing (/bin/true), so that the ratio
// shows what reading the game and drawing its first map costs over the
// process start itself.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef PLAYER_DEMO_DIR

namespace {

const std::filesystem::path kFolder = std::filesystem::path(PLAYER_DEMO_DIR) / "Folder";

void RunCommand(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("the command failed");
      break;
    }
  }
}

void BM_DemoStartToFirstFrame(benchmark::State& state) {
  RunCommand(state, "cd '" + kFolder.string() +
                        "' && STANDIN_HOST=headless STANDIN_AUDIO=none STANDIN_EXIT_AFTER_FRAMES=1 ./Game > /dev/null 2>&1");
}
BENCHMARK(BM_DemoStartToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_ProcessStartPeer(benchmark::State& state) { RunCommand(state, "/bin/true"); }
BENCHMARK(BM_ProcessStartPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

#endif  // PLAYER_DEMO_DIR
