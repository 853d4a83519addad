#include "Runtime/Shell/Downloader.h"

#include "Runtime/Event/Variables.h"

namespace GameRuntime {

namespace {
Game_Downloader g_Downloader;
}  // namespace

void Game_Downloader::Stop() { running = false; }

void Game_Downloader::DeliverResult() {
  if (resultVariable <= 0) return;
  const std::string text = ExpandTextEscapes(eventContext, false, resultText);
  LiveVariables().SetStringValue(resultVariable, nullptr, text);
}

Game_Downloader& Downloader() { return g_Downloader; }

void Downloader_ResetForTests() { g_Downloader = Game_Downloader(); }

}  // namespace GameRuntime
