// Downloads for event commands: a worker thread requests one HTTP(S) URL
// and stores the answer in a game-folder file (written to a temporary file,
// then renamed over the target) or keeps it in memory; the text received
// goes to a string variable. A second start while one is under way is
// refused; Start, Poll (every frame) and Stop belong to the game thread.
//
// The worker only transfers bytes. Everything that reads game state (the
// game folder check, code-page conversion, text escapes, the variable
// store, error reports) happens on the game thread, in Start and Poll.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Runtime/Picture/TextEscapes.h"

namespace GameRuntime {

struct DownloadJob;

// The total published while the server sent no length.
inline constexpr std::int32_t kDownloadUnknownTotal = 100000000;
// The most bytes a download keeps in memory for its result text; a longer
// answer fails the download instead of growing without bound.
inline constexpr std::int32_t kDownloadMemoryLimit = 100000000;

// Host names a download may not reach, matched as plain text anywhere in
// the URL (letter case as written). The program keeps games off the sites
// of the engine's makers; the entry here is a reserved name that no real
// host carries, standing in until those sites are named.
inline constexpr std::string_view kRefusedDownloadHosts[] = {"official-site.invalid"};

struct Game_Downloader {
  // Starts a download. False only while another one runs. Refusals (a
  // refused host, a bad output path, no usable file name in the URL) are
  // reported here and still give true. `outputPath` is relative to the game
  // folder; ending in '/' or '\' it is a folder that receives the URL's file
  // name, otherwise it names the file. `waitFlag` (may be null) is set to 1; the
  // interpreter that owns it clears it once `running` is false again.
  bool Start(const std::string& url, const std::string& outputPath, bool memoryOnly, std::int32_t resultVariable,
             std::int32_t* waitFlag, bool isPost, const std::string& postData, bool convertToUtf8);
  // Once per frame: publishes the progress and, once the worker has ended,
  // writes the result variable or reports the failure.
  void Poll();
  // Cancels a running download at once and waits for its worker to return.
  void Stop();
  // Reports the three texts when one of them is non-empty, then ends the
  // download as failed.
  void Finish(const std::string& title, const std::string& message, const std::string& position);

  // Game thread, once the worker has ended: expands the escapes of the
  // received text with the context of the command that started the
  // download and writes it into the result variable (none when 0 or
  // less).
  void DeliverResult();

  // Engine values 43-47: received bytes, total (kDownloadUnknownTotal when
  // the server sent no length), bytes per second, elapsed seconds, seconds
  // left.
  std::int32_t status[5] = {};
  std::int32_t state = -1;        // engine value 48: -1 failed/stopped/none, 0 running, 1 done
  std::int32_t workerValue = -1;  // engine value 51: the last HTTP status, -1 before an answer
  bool running = false;
  // The running command list of the download command, kept for the
  // expansion of the received text.
  TextEscapeContext eventContext;
  std::int32_t resultVariable = 0;
  std::string resultText;  // as received (converted to UTF-8 when asked)
  bool convertText = false;  // the received text is in the game's code page
  // Play-time seconds of the last six starts, newest first.
  std::int32_t recentStarts[6] = {-100, -100, -100, -100, -100, -100};

  std::shared_ptr<DownloadJob> job;
  void* thread = nullptr;
};

Game_Downloader& Downloader();
// Stops a running download and starts afresh. For tests.
void Downloader_ResetForTests();

// Percent-encoding for query strings and POST bodies: ASCII letters and
// digits and "*.-_&=" stay, a space becomes '+', every other byte %XX.
std::string UrlEncode(const std::string& text);

// The file name a URL names: the text after the last '/' of the URL without
// its query ("index.htm" when that is empty because the URL ends in '/'),
// or empty when there is none.
std::string DownloadFileName(const std::string& url);
// True for a name usable as one file of a folder: not empty, no '/', '\'
// or ':', not made of dots only, no control characters.
bool IsSafeDownloadName(const std::string& name);

// A folder of this name below the data folder is left over from an earlier
// run.
inline constexpr char kDownloadFolderName[] = "_NetDownloadData";
// Start-up: when the data folder holds a download folder left by an earlier
// run, it is deleted with everything in it. What cannot be deleted (a
// read-only file, a file held open) stays, and with it the folder.
void RemoveDownloadFolder();

}  // namespace GameRuntime
