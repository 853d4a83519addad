// The file downloader as far as the engine values read and stop it, and the
// hand-over of a finished download's text to its result variable.
//
// Minimal: the status values, the running flag and the result hand-over
// only; the transfer worker, the start and the per-frame poll come with the
// game shell's download command.
#pragma once

#include <cstdint>
#include <string>

#include "Runtime/Picture/TextEscapes.h"

namespace GameRuntime {

struct Game_Downloader {
  // Waits for or aborts a running download.
  void Stop();

  // Game thread, once the worker has ended: expands the escapes of the
  // received text with the context of the command that started the
  // download and writes it into the result variable (none when 0 or
  // less). The worker only receives: the expansion reads the variable
  // store, the databases and the pictures, which belong to the game thread.
  void DeliverResult();

  std::int32_t status[5] = {};  // engine values 43-47, refreshed by the poll
  std::int32_t state = 0;       // engine value 48
  std::int32_t workerValue = 0; // engine value 51
  bool running = false;
  // The running command list of the download command, kept for the
  // expansion of the received text.
  TextEscapeContext eventContext;
  std::int32_t resultVariable = 0;
  std::string resultText;  // as received (converted to UTF-8 when asked)
};

Game_Downloader& Downloader();
// A fresh downloader. For tests.
void Downloader_ResetForTests();

}  // namespace GameRuntime
