/*
 * Fetches one file or text at a time over HTTP or HTTPS while the game goes on running. Start
 * checks the URL and the output path, spaces out requests, fills a DownloadJob and hands it to a
 * worker thread, which transfers into a temporary file, into memory, or both. The two threads
 * share only that job: its atomic counters can be read at any time, its plain texts once
 * `finished` is set. Poll has to be called repeatedly, as it alone copies the progress out and
 * delivers a finished result; Stop ends a transfer early. Failures and stops end in Finish, which
 * makes the downloader free for the next Start.
 */
#include "Runtime/Shell/Downloader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "Library/Main/DxSystem.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/IniSettings.h"
#include "standin/kernel32.h"
#include "standin/wininet.h"

namespace GameRuntime {

// What the worker is given (written before the thread exists, then only
// read) and what it hands back (the counters at any time, the rest once
// `finished` is set).
struct DownloadJob {
  std::string url;
  bool isPost = false;
  std::string postData;
  bool memoryOnly = false;
  bool keepText = false;
  bool isLocalhost = false;
  standin::DWORD accessType = standin::INTERNET_OPEN_TYPE_PRECONFIG;
  std::string proxy;
  std::u16string tempBase;  // game folder + file name + "_tmp"
  std::string tempBaseUtf8;
  std::u16string target;
  std::string targetUtf8;
  // Milliseconds the worker sleeps after the last byte; set by Start only for hosts other than
  // localhost.
  std::int32_t finalWaitMs = 0;
  std::uint32_t startMs = 0;

  std::atomic<std::int32_t> received{0};
  std::atomic<std::int32_t> total{0};
  std::atomic<std::int32_t> speed{0};
  std::atomic<std::int32_t> elapsed{0};
  std::atomic<std::int32_t> remaining{0};
  // Stays -1 until the server has answered with a status code.
  std::atomic<std::int32_t> httpStatus{-1};
  // 0 while the transfer runs, 1 on success, -1 on failure or stop. It is stored before
  // `finished`, so a reader that sees `finished` also sees the final value.
  std::atomic<std::int32_t> status{0};
  std::atomic<bool> cancel{false};
  std::atomic<bool> finished{false};

  // Failure texts. A title that is a message key is localised by the game
  // thread; the title of a target that cannot be written is shown as it is.
  std::u16string reportTitle;
  bool titleIsKey = false;
  std::string reportMessage;
  std::string body;  // kept only when `keepText`

  // The worker's open handles; a stop closes them to end a waiting call.
  std::mutex handlesLock;
  // Session, connection and request, in the order they are opened.
  standin::HINTERNET handles[3] = {};
};

namespace {

Game_Downloader g_Downloader;

constexpr std::int32_t kChunkSize = 4096;

const char16_t kOutsideGameFolder[] =
    u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";

std::uint32_t NowMs() { return standin::GetTickCount(); }

// Appends the decimal digits, built from the last one forward: 37 puts in "7", then "3" before it.
// The do-while makes 0 come out as "0" and not as nothing.
std::u16string WithNumber(const std::u16string& base, std::int32_t number) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + number % 10));
    number /= 10;
  } while (number > 0);
  return base + digits;
}

// Called by the worker when it is done and by Stop on the game thread. Clearing each entry under
// the lock keeps a handle from being closed twice.
void CloseNetHandles(DownloadJob& job) {
  std::lock_guard<std::mutex> lock(job.handlesLock);
  for (standin::HINTERNET& handle : job.handles) {
    if (handle != nullptr) standin::InternetCloseHandle(handle);
    handle = nullptr;
  }
}

// The request's content type and body: the whole post data, or, when it
// holds "<<CONTENT>>" and after it "<<CONTENT_END>>", the type between the
// two markers and the body after the second.
void SplitPostData(const std::string& postData, std::string& contentType, std::string& body) {
  contentType = "application/x-www-form-urlencoded";
  body = postData;
  const std::size_t open = postData.find("<<CONTENT>>");
  if (open == std::string::npos) return;
  const std::size_t typeStart = open + std::strlen("<<CONTENT>>");
  // Searching from behind the first marker ignores an end marker that stands earlier. With
  // "<<CONTENT>>text/plain<<CONTENT_END>>hi" the type is "text/plain" and the body "hi"; text
  // before the first marker is dropped.
  const std::size_t close = postData.find("<<CONTENT_END>>", typeStart);
  if (close == std::string::npos) return;
  contentType = postData.substr(typeStart, close - typeStart);
  body = postData.substr(close + std::strlen("<<CONTENT_END>>"));
}

// The title of this failure is not a catalogue key: it is shown in Japanese
// whatever the game's language.
void ReportTargetNotWritten(DownloadJob& job) {
  job.reportTitle =
      u"[ダウンロード] "
      u"ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。";
  job.titleIsKey = false;
  job.reportMessage = job.targetUtf8;
}

// The transfer; false on any failure (the report texts may be set).
bool Transfer(DownloadJob& job, standin::HANDLE file) {
  using namespace standin;
  char host[4096] = {};
  char path[4096] = {};
  char extra[4096] = {};
  URL_COMPONENTSA parts{};
  // The API demands the structure's size, and a buffer with its length for each part wanted; a
  // part that does not fit makes the call fail.
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = sizeof host;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = sizeof path;
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = sizeof extra;
  if (!InternetCrackUrlA(job.url.c_str(), 0, 0, &parts)) return false;
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
  if (parts.nScheme == INTERNET_SCHEME_HTTPS) {
    // The certificate is always checked: a download over HTTPS that cannot
    // be verified fails like any other broken connection.
    flags |= INTERNET_FLAG_SECURE;
  } else if (parts.nScheme != INTERNET_SCHEME_HTTP) {
    return false;
  }
  // The extra part holds the query with its "?", which belongs to the requested object.
  const std::string object = std::string(path) + extra;

  std::string headers = "Accept: */*\r\n\r\n";
  std::string body;
  if (job.isPost) {
    std::string contentType;
    SplitPostData(job.postData, contentType, body);
    headers = "Content-Type: " + contentType;
  }
  {
    std::lock_guard<std::mutex> lock(job.handlesLock);
    // Stop sets `cancel` before it takes this lock. So either the worker sees the flag here and
    // opens nothing, or Stop finds the opened handles and closes them.
    if (job.cancel) return false;
    job.handles[0] = InternetOpenA("VELK RPG EDITOR", job.accessType,
                                   job.accessType == INTERNET_OPEN_TYPE_PROXY ? job.proxy.c_str() : nullptr,
                                   nullptr, 0);
    if (job.handles[0] == nullptr) return false;
    job.handles[1] = InternetConnectA(job.handles[0], host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (job.handles[1] == nullptr) return false;
    job.handles[2] = HttpOpenRequestA(job.handles[1], job.isPost ? "POST" : "GET", object.c_str(), nullptr, nullptr,
                                      nullptr, flags, 0);
    if (job.handles[2] == nullptr) return false;
  }
  HINTERNET request = job.handles[2];
  if (!HttpSendRequestA(request, headers.c_str(), static_cast<DWORD>(headers.size()),
                        body.empty() ? nullptr : body.data(), static_cast<DWORD>(body.size()))) {
    return false;
  }
  DWORD code = 0;
  DWORD size = sizeof code;
  if (!HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size, nullptr)) return false;
  job.httpStatus = static_cast<std::int32_t>(code);
  // Any other status is a failure, but the code has already been stored, so Poll can still hand it
  // out.
  if (code != 200) return false;

  // The announced length only feeds the progress figures; the buffer grows
  // with what actually arrives.
  char lengthText[32] = {};
  size = sizeof lengthText;
  // Stays at this marker when the server announces no length; `remaining` is then left at 0.
  std::int32_t total = kDownloadUnknownTotal;
  if (HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, lengthText, &size, nullptr)) {
    total = std::max(DecimalValue(lengthText), 0);
  }
  job.total = total;

  if (!job.isLocalhost) Sleep(500);
  char chunk[kChunkSize];
  std::int64_t received = 0;
  for (;;) {
    if (job.cancel) return false;
    DWORD got = 0;
    if (!InternetReadFile(request, chunk, kChunkSize, &got)) return false;
    if (got == 0) break;
    got = std::min<DWORD>(got, kChunkSize);
    // The progress counter is 32 bits wide, so a transfer that would pass INT32_MAX bytes is
    // broken off before the count overflows.
    if (received + got > INT32_MAX) return false;
    if (job.keepText) {
      // Checked before appending, so the text kept in memory never grows beyond the limit.
      if (job.body.size() + got > static_cast<std::size_t>(kDownloadMemoryLimit)) return false;
      job.body.append(chunk, got);
    }
    if (file != INVALID_HANDLE_VALUE) {
      DWORD wrote = 0;
      if (!WriteFile(file, chunk, got, &wrote, nullptr) || wrote != got) {
        ReportTargetNotWritten(job);
        return false;
      }
    }
    received += got;
    job.received = static_cast<std::int32_t>(received);
    // The unsigned difference stays right when the tick count wraps around to 0 during a download.
    const std::int32_t elapsed = static_cast<std::int32_t>((NowMs() - job.startMs) / 1000);
    // Average bytes per second since the start; the lower bound of 1 avoids a division by zero in
    // the first second. With 10000 bytes after 4 seconds the speed is 2500, and of a total of
    // 50000 the other 40000 give 16 seconds remaining. A server that sends more than it announced
    // yields 0, not a negative time.
    const std::int32_t speed = static_cast<std::int32_t>(received / std::max(1, elapsed));
    job.elapsed = elapsed;
    job.speed = speed;
    if (total != kDownloadUnknownTotal) {
      job.remaining = static_cast<std::int32_t>(std::max<std::int64_t>(0, total - received) / std::max(1, speed));
    }
  }
  if (!job.isLocalhost) Sleep(static_cast<DWORD>(job.finalWaitMs));
  return true;
}

// The worker's whole run: open a temporary file, transfer, put the file in the target's place,
// publish the outcome. Every way out sets `status` first and `finished` last, because Poll reads
// the unguarded texts as soon as it sees `finished`.
standin::DWORD WINAPI RunDownload(void* parameter) {
  using namespace standin;
  // The worker owns a reference of its own: a stop that gives up waiting
  // leaves the job alive until the worker returns.
  std::unique_ptr<std::shared_ptr<DownloadJob>> owner(static_cast<std::shared_ptr<DownloadJob>*>(parameter));
  DownloadJob& job = **owner;

  HANDLE file = INVALID_HANDLE_VALUE;
  std::u16string tempPath;
  if (!job.memoryOnly) {
    tempPath = job.tempBase;
    // Up to 100 attempts: the plain "_tmp" name first, then the same with 1 to 99 appended. The
    // file is opened without sharing, so a name still held open, for instance by a stopped worker
    // that has not returned yet, fails here and the next one is tried.
    for (std::int32_t number = 1; number <= 100; ++number) {
      file = CreateFileW(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) break;
      tempPath = WithNumber(job.tempBase, number);
    }
    if (file == INVALID_HANDLE_VALUE) {
      job.reportTitle = u"ネット接続エラー：一時ファイルが作成できませんでした";
      job.titleIsKey = true;
      job.reportMessage = job.tempBaseUtf8;
      job.status = -1;
      job.finished = true;
      return 0;
    }
  }

  bool ok = Transfer(job, file);
  CloseNetHandles(job);
  if (file != INVALID_HANDLE_VALUE) {
    // The flush stands first so that it runs whatever `ok` is; a failed flush turns a complete
    // transfer into a failure.
    ok = FlushFileBuffers(file) && ok;
    // Has to come before the move and the delete, since the handle was opened without sharing and
    // would block both.
    CloseHandle(file);
    if (ok && !job.cancel) {
      // The finished file replaces the target in one step, so a failed
      // download never leaves a half-written target. An output folder on
      // another file system gets a copy.
      if (!MoveFileExW(tempPath.c_str(), job.target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
        ReportTargetNotWritten(job);
        ok = false;
      }
    }
    if (!ok || job.cancel) DeleteFileW(tempPath.c_str());
  }
  // A partial text is dropped.
  if (!ok) job.body.clear();
  job.status = ok && !job.cancel ? 1 : -1;
  job.finished = true;
  return 0;
}

std::int32_t PlaySeconds() { return LiveSystemState().values[kEvPlaySeconds]; }

}  // namespace

// Returns false only while another download is running. True means the request was taken, not that
// it succeeded: a refused URL or path, or a thread that cannot be created, goes through Finish at
// once and leaves `state` at -1.
bool Game_Downloader::Start(const std::string& url, const std::string& outputPath, bool memoryOnly,
                            std::int32_t resultVariableId, std::int32_t* waitFlag, bool isPost,
                            const std::string& postData, bool convertToUtf8) {
  if (running) return false;
  running = true;
  if (waitFlag != nullptr) *waitFlag = 1;
  resultText.clear();
  resultVariable = resultVariableId;
  convertText = convertToUtf8;

  for (const std::string_view host : kRefusedDownloadHosts) {
    if (url.find(host) == std::string::npos) continue;
    Finish(LocalizeMessage(u"公式サイトのURLには接続できません"), FormatMessageUtf8("URL : %s", url.c_str()),
           FormatErrorPosition());
    return true;
  }
  // The name must be followed by ":" or "/", so a host such as "localhost.example" does not count.
  // Localhost is spared the waits and the spacing of starts.
  const bool isLocalhost = url.rfind("http://localhost:", 0) == 0 || url.rfind("https://localhost:", 0) == 0 ||
                           url.rfind("http://localhost/", 0) == 0 || url.rfind("https://localhost/", 0) == 0;

  // A colon would allow a drive letter and ".." a parent folder. The refusal is reported in test
  // play only; otherwise the empty texts make Finish end silently.
  if (outputPath.find(':') != std::string::npos || outputPath.find("..") != std::string::npos) {
    if (g_Shell.testPlay != 0) {
      Finish(LocalizeMessage(u"[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
             LocalizeMessage(kOutsideGameFolder), FormatErrorPosition());
    } else {
      Finish("", "", "");
    }
    return true;
  }
  const std::string fileName = DownloadFileName(url);
  if (fileName.empty()) {
    Finish(LocalizeMessage(u"URLにファイル名が指定されていません"), FormatMessageUtf8("URL : %s", url.c_str()), "");
    return true;
  }

  std::string relative = ReplaceAll(outputPath, "\\", "/");
  while (relative.find("//") != std::string::npos) relative = ReplaceAll(relative, "//", "/");
  // An empty path or one ending in "/" names a folder and takes the file name from the URL:
  // "save/" with a URL ending in "/data.zip?v=1" gives "save/data.zip", while "save/new.zip" is
  // used as it stands.
  const bool toFolder = relative.empty() || relative.back() == '/';
  const std::string targetRelative = toFolder ? relative + fileName : relative;
  // The temporary file lies directly in the game folder, not in the output folder.
  const std::string tempRelative = fileName + "_tmp";
  if (!memoryOnly && (!IsSafeDownloadName(fileName) || !ResolvesInsideGameFolder(targetRelative) ||
                      !ResolvesInsideGameFolder(tempRelative))) {
    // The name comes from the URL, that is from outside the game: it must
    // name one file inside the game folder.
    Finish(LocalizeMessage(kOutsideGameFolder), FormatMessageUtf8("URL : %s", url.c_str()), FormatErrorPosition());
    return true;
  }

  const std::string& folder = g_Shell.exeFolder;
  // The folders of the output path are made whether the data goes to a
  // file or stays in memory.
  CreateFoldersOnPath(folder, relative);

  auto newJob = std::make_shared<DownloadJob>();
  newJob->url = url;
  newJob->isPost = isPost;
  newJob->postData = postData;
  newJob->memoryOnly = memoryOnly;
  // The text is gathered only when a variable is there to receive it; this is independent of
  // whether a file is written.
  newJob->keepText = resultVariableId > 0;
  newJob->isLocalhost = isLocalhost;
  const Game_IniSettings& ini = IniSettings();
  // "NO" connects directly, an empty setting keeps the system's configuration, and anything else
  // is taken as a proxy host to which the port is joined.
  if (ini.proxy == "NO") {
    newJob->accessType = standin::INTERNET_OPEN_TYPE_DIRECT;
  } else if (!ini.proxy.empty()) {
    newJob->accessType = standin::INTERNET_OPEN_TYPE_PROXY;
    newJob->proxy = ini.proxy + ":" + ini.proxyPort;
  }
  newJob->targetUtf8 = folder + targetRelative;
  newJob->target = Utf8ToWide(newJob->targetUtf8.c_str());
  newJob->tempBaseUtf8 = folder + tempRelative;
  newJob->tempBase = Utf8ToWide(newJob->tempBaseUtf8.c_str());

  if (!isLocalhost) {
    // Starts close together are spaced out, so that a game cannot hammer a
    // server with requests.
    const std::int32_t now = PlaySeconds();
    // Shifts the five newest starts back by one place, dropping the oldest, so that entry 0 is
    // free for this one. The ranges overlap, which is why the copy runs from the back.
    std::copy_backward(recentStarts, recentStarts + 5, recentStarts + 6);
    recentStarts[0] = now;
    // Whether the start that many places back lies within the last 30 seconds of play time. With
    // now at 100 and earlier starts at 90, 80 and 60, the first two count: the wait here is 400 ms
    // and the worker's final wait 1100 ms. This wait is spent on the calling thread, before the
    // worker exists.
    const auto recent = [&](int back) { return recentStarts[back] >= now - 30; };
    std::int32_t waitMs = 0;
    if (recent(1)) waitMs += 200;
    if (recent(2)) waitMs += 200;
    if (recent(4)) waitMs += 1000;
    if (recent(5)) waitMs += 1000;
    if (waitMs > 0) GameLib::WaitMilliSeconds(waitMs);
    newJob->finalWaitMs = 900 + (recent(1) ? 100 : 0) + (recent(2) ? 100 : 0) + (recent(4) ? 300 : 0) +
                          (recent(5) ? 400 : 0);
  }
  for (std::int32_t& value : status) value = 0;
  state = 0;
  workerValue = -1;
  newJob->startMs = NowMs();
  job = newJob;

  // The worker takes over this heap copy of the pointer and frees it; only when no thread was
  // created must it be deleted here.
  auto* parameter = new std::shared_ptr<DownloadJob>(newJob);
  standin::DWORD threadId = 0;
  thread = standin::CreateThread(nullptr, 0, &RunDownload, parameter, 0, &threadId);
  if (thread == nullptr) {
    delete parameter;
    job.reset();
    Finish("", "", "");
  }
  return true;
}

// Copies the worker's figures into the downloader and, once the worker has finished, delivers the
// text or reports the failure. With no job it changes nothing, so the figures of the last download
// stay readable.
void Game_Downloader::Poll() {
  if (job != nullptr) {
    status[0] = job->received;
    status[1] = job->total;
    status[2] = job->speed;
    status[3] = job->elapsed;
    status[4] = job->remaining;
    workerValue = job->httpStatus;
    state = job->finished ? job->status.load() : 0;
  }
  if (!running || job == nullptr) return;
  if (!job->finished) return;
  // The wait is short, since setting `finished` is the last thing the worker does before it cleans
  // up and returns.
  standin::WaitForSingleObject(thread, standin::INFINITE);
  if (job->status == 1) {
    // Built from a C string, so the text ends at the first zero byte.
    std::string text(job->body.c_str());
    resultText = convertText ? CodePageToUtf8(text.c_str(), CurrentCodePageLocale()) : text;
    DeliverResult();
    running = false;
    // Letting go of the job keeps later polls from overwriting `state` and the final figures.
    std::shared_ptr<DownloadJob> done = std::move(job);
    standin::CloseHandle(thread);
    thread = nullptr;
    state = 1;
    return;
  }
  const std::string title = job->reportTitle.empty() ? std::string()
                            : job->titleIsKey        ? std::string(LocalizeMessage(job->reportTitle))
                                                     : WideToUtf8(job->reportTitle.c_str());
  const std::string message = job->reportMessage;
  Finish(title, message, "");
}

// Sets the flag first, then closes the handles so that a blocked network call returns, then waits
// up to ten seconds. If the worker takes longer, Finish only gives up this side's reference and
// the worker's own keeps the job alive. When nothing is running the last result is left untouched.
void Game_Downloader::Stop() {
  if (!running && job == nullptr) return;
  if (job != nullptr) {
    job->cancel = true;
    CloseNetHandles(*job);
  }
  if (thread != nullptr) {
    // The worker deletes its temporary file on the way out.
    standin::WaitForSingleObject(thread, 10000);
  }
  Finish("", "", "");
}

// The common end of failed, refused and stopped downloads; three empty texts mean no message. It
// does not wait for the worker, so callers that need that do it beforehand.
void Game_Downloader::Finish(const std::string& title, const std::string& message, const std::string& position) {
  if (!title.empty() || !message.empty() || !position.empty()) ShowErrorReport(false, title, message, position);
  if (thread != nullptr) {
    standin::CloseHandle(thread);
    thread = nullptr;
  }
  job.reset();
  state = -1;
  status[0] = -1;
  status[1] = -1;
  running = false;
}

// Ids of 0 and below mean that no variable was asked for. Escapes in the received text are
// expanded before it is stored.
void Game_Downloader::DeliverResult() {
  if (resultVariable <= 0) return;
  const std::string text = ExpandTextEscapes(eventContext, false, resultText);
  LiveVariables().SetStringValue(resultVariable, nullptr, text);
}

Game_Downloader& Downloader() { return g_Downloader; }

void Downloader_ResetForTests() {
  // Stopping comes first, because the assignment below would overwrite the thread handle without
  // closing it.
  g_Downloader.Stop();
  g_Downloader = Game_Downloader();
}

// Works byte by byte. "&" and "=" are kept so that a whole "a=1&b=2" passes unchanged, while "a
// b/" becomes "a+b%2F". A "%" is encoded too, so text that is already encoded must not be passed
// again.
std::string UrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                      std::strchr("*.-_&=", byte) != nullptr;
    // The zero byte needs its own test: strchr also finds the terminator of its list and would
    // count it as kept.
    if (byte != 0 && kept) {
      out += c;
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// The part after the last "/" with the query cut off first, so a "/" inside the query does not
// matter. An address ending in "/" gives "index.htm"; one with no "/" gives an empty name, which
// Start refuses.
std::string DownloadFileName(const std::string& url) {
  const std::string plain = url.substr(0, url.find('?'));
  if (plain.size() <= 1 || plain.back() == '/') return "index.htm";
  const std::size_t slash = plain.rfind('/');
  if (slash == std::string::npos || slash == 0) return std::string();
  return plain.substr(slash + 1);
}

// Backslashes have to be tested here because DownloadFileName splits at "/" only. Control
// characters are refused as well.
bool IsSafeDownloadName(const std::string& name) {
  if (name.empty() || name.find_first_of("/\\:") != std::string::npos) return false;
  // "." and ".." would name a folder; dots inside a name ("v1..2.zip") are
  // the file's own.
  if (name.find_first_not_of('.') == std::string::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace GameRuntime
