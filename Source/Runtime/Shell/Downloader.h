// The file downloader as far as the engine values read and stop it.
//
// Minimal: the status values and the running flag only; the transfer
// worker, its per-frame poll and the result handling come with the game
// shell's download command.
#pragma once

#include <cstdint>

namespace GameRuntime {

struct Game_Downloader {
  // Waits for or aborts a running download.
  void Stop();

  std::int32_t status[5] = {};  // engine values 43-47, refreshed by the poll
  std::int32_t state = 0;       // engine value 48
  std::int32_t workerValue = 0; // engine value 51
  bool running = false;
};

Game_Downloader& Downloader();
// A fresh downloader. For tests.
void Downloader_ResetForTests();

}  // namespace GameRuntime
