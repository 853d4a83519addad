#include "Runtime/Shell/Downloader.h"

namespace GameRuntime {

namespace {
Game_Downloader g_Downloader;
}  // namespace

void Game_Downloader::Stop() { running = false; }

Game_Downloader& Downloader() { return g_Downloader; }

void Downloader_ResetForTests() { g_Downloader = Game_Downloader(); }

}  // namespace GameRuntime
