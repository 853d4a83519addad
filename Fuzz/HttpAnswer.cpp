// The downloader over any server answer (status line, head, length, body
// cut short or not), answered from memory by the stand-in's HTTP layer.
// A download either ends done, with a status of 200 and a file of the
// bytes it counted, or fails leaving no file and no temporary file behind.
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "Runtime/Shell/Downloader.h"
#include "Runtime/Shell/GameMain.h"
#include "standin/kernel32.h"
#include "standin/wininet.h"

using namespace GameRuntime;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::QuietMessageBoxes();
  const std::string folder = fuzzsupport::ScratchHostFolder() + "/";
  g_Shell.exeFolder = folder;
  standin::SetHttpAnswerForTesting(std::string(reinterpret_cast<const char*>(data), size));

  Game_Downloader& downloader = Downloader();
  downloader.Start("http://localhost/answer.txt", "", false, 0, nullptr, false, "", false);
  // The answer is in memory, so the worker ends at once; the bound only
  // keeps a fault from hanging the run.
  if (downloader.running)
    fuzzsupport::Check(standin::WaitForSingleObject(downloader.thread, 4000) == standin::WAIT_OBJECT_0,
                       "the download's worker ends");
  downloader.Poll();
  fuzzsupport::Check(!downloader.running, "a download from memory ends");
  const fs::path target = folder + "answer.txt";
  const bool kept = fs::exists(target);
  if (downloader.state == 1) {
    fuzzsupport::Check(downloader.workerValue == 200, "only an answer of status 200 is taken");
    fuzzsupport::Check(kept && fs::file_size(target) == static_cast<std::uintmax_t>(downloader.status[0]),
                       "the file holds the bytes counted");
  } else {
    fuzzsupport::Check(!kept, "a failed download leaves no file");
  }
  for (const auto& entry : fs::directory_iterator(folder)) {
    fuzzsupport::Check(entry.path().filename().string().find("_tmp") == std::string::npos, "no temporary file is left");
  }
  std::error_code ignored;
  fs::remove(target, ignored);
  Downloader_ResetForTests();
  return 0;
}
