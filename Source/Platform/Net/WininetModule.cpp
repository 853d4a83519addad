// The stand-in's wininet.dll over libcurl. A request runs on curl's multi
// interface so that HttpSendRequestA can return once the head of the final
// response is in, and InternetReadFile hands out the body as it arrives.
// Each handle copies what its children need, so closing a parent never
// leaves a child pointing at freed memory. As on Windows, closing a request
// handle while another thread is inside a call on it makes that call fail
// at once; the handle is freed when the last call using it returns.
#include <curl/curl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "Core/BuiltinModules.h"
#include "standin/kernel32.h"
#include "standin/wininet.h"

namespace standin {

namespace {

// The tag that tells what an untyped HINTERNET points to; Use checks it before casting down.
enum class Kind { Session, Connection, Request };

// The common base of what an HINTERNET points to. Its virtual destructor lets a handle be deleted
// without knowing its kind.
struct InternetHandle {
  explicit InternetHandle(Kind k) : kind(k) {}
  virtual ~InternetHandle() = default;
  Kind kind;
  int users = 0;        // calls inside, under g_HandlesLock
  bool closed = false;  // closed while in use; freed by the last user
  // Set by InternetCloseHandle and read by Drive on another thread without the lock, hence atomic.
  std::atomic<bool> aborted{false};
};

// Kept apart from the Session handle so that it can be copied to children without the handle's own
// bookkeeping.
struct SessionData {
  std::string agent;
  DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG;
  std::string proxy;
};

// Holds the session's settings by value, so a request reaches both levels through its one copy.
struct ConnectionData {
  SessionData session;
  std::string host;
  INTERNET_PORT port = 0;
};

struct Session : InternetHandle {
  Session() : InternetHandle(Kind::Session) {}
  SessionData data;
};

struct Connection : InternetHandle {
  Connection() : InternetHandle(Kind::Connection) {}
  ConnectionData data;
};

// A server answer from memory (SetHttpAnswerForTesting): the request
// connects to a Unix socket of its own in the abstract namespace (no file,
// no network), where a thread of the request accepts it, writes the bytes,
// closes its sending side and reads what the request sends until the
// request hangs up.
class MemoryAnswer {
 public:
  explicit MemoryAnswer(std::string bytes) : bytes_(std::move(bytes)) {
    // The process id and a running number give each answer a name of its own, so requests running
    // at the same time do not collide.
    static std::atomic<unsigned> serial{0};
    name_ = "player-wininet-answer-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The first byte of sun_path stays zero, which marks an abstract name. Such names are not
    // zero-terminated: the length passed to bind decides which bytes belong to them, so it counts
    // exactly the name.
    std::memcpy(address.sun_path + 1, name_.data(), name_.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_.size());
    if (listener_ < 0 || bind(listener_, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        listen(listener_, 1) != 0)
      return;
    // Started once the socket listens, so a connection made as soon as the constructor returns is
    // queued even if the thread has not reached accept. After a failed setup there is no thread,
    // and the request cannot connect.
    thread_ = std::thread([this] { Serve(); });
  }
  ~MemoryAnswer() {
    // A request that never connected leaves the thread in accept, which
    // the shutdown ends.
    if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
    // Joined before the close, so that the thread cannot use a descriptor number that has been
    // given away again. Once a request has connected, this waits for it to hang up.
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
  }
  MemoryAnswer(const MemoryAnswer&) = delete;
  MemoryAnswer& operator=(const MemoryAnswer&) = delete;

  // The socket's name in the abstract namespace, for curl.
  const std::string& Name() const { return name_; }

 private:
  void Serve() {
    const int peer = accept(listener_, nullptr, nullptr);
    if (peer < 0) return;
    std::size_t sent = 0;
    while (sent < bytes_.size()) {
      // A send may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a peer that
      // hung up into an error instead of a SIGPIPE that would end the process.
      const ssize_t n = send(peer, bytes_.data() + sent, bytes_.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    // Tells the client that the answer is complete, which it needs when the answer states no
    // length.
    shutdown(peer, SHUT_WR);
    char sink[4096];
    // Closing with unread request bytes could reset the connection and cost the client the end of
    // the answer, so they are drained first.
    while (recv(peer, sink, sizeof sink, 0) > 0) {}
    close(peer);
  }

  std::string bytes_;
  std::string name_;
  int listener_ = -1;
  std::thread thread_;
};

std::mutex g_AnswerLock;
// While set, each request sent takes a copy and talks to a MemoryAnswer instead of the network.
std::optional<std::string> g_Answer;

// One transfer and its state. HttpOpenRequestA fills in the target, HttpSendRequestA creates the
// curl handles, and the callbacks then fill the response fields from inside Drive.
struct Request : InternetHandle {
  Request() : InternetHandle(Kind::Request) {}
  ~Request() override {
    // The easy handle leaves the multi handle before either is cleaned up, as curl requires. The
    // header list goes after them because curl keeps only a pointer to it. The members, and with
    // them the body and the memory answer, are destroyed after this block.
    if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    curl_slist_free_all(headerList);
  }
  ConnectionData connection;
  std::string verb;
  std::string object;
  bool secure = false;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headerList = nullptr;
  // The request body. curl does not copy it, so it must stay unchanged until the transfer is over.
  std::string body;
  // Set by the first HttpSendRequestA, even one that fails; a request cannot be sent twice.
  bool sent = false;
  // The transfer has ended, well or badly; `result` has a meaning from then on.
  bool done = false;
  CURLcode result = CURLE_OK;
  // Body bytes received but not yet read, from `pendingStart` on.
  std::string pending;
  // At most `pending.size()`; equal to it when all received bytes have been read.
  std::size_t pendingStart = 0;
  bool bodyStarted = false;
  // The head of the response being received: reset by each status line, so
  // that after redirects it holds the final response's head.
  long status = 0;
  std::string contentLength;
  bool hasContentLength = false;
  // Set only while answers come from memory; destroyed after curl let go.
  std::unique_ptr<MemoryAnswer> memoryAnswer;
};

std::mutex g_HandlesLock;
// The handles that are open. A value from the caller is looked up here before it is dereferenced,
// so a stale or made-up one is refused.
std::set<InternetHandle*> g_Handles;

// From here on the handle lives until InternetCloseHandle, or until the last call still using it
// returns.
HINTERNET Register(InternetHandle* handle) {
  std::lock_guard<std::mutex> lock(g_HandlesLock);
  g_Handles.insert(handle);
  return handle;
}

// A handle found for one call: counted as in use until the call returns.
template <typename T>
class Use {
 public:
  Use(HINTERNET value, Kind kind) {
    std::lock_guard<std::mutex> lock(g_HandlesLock);
    auto* handle = static_cast<InternetHandle*>(value);
    // Compares just the pointer value. The lock is held from this lookup until the user is
    // counted, so a close on another thread cannot free the handle in between.
    if (g_Handles.count(handle) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return;
    }
    if (handle->kind != kind) {
      SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
      return;
    }
    ++handle->users;
    handle_ = static_cast<T*>(handle);
  }
  ~Use() {
    if (handle_ == nullptr) return;
    bool free = false;
    {
      std::lock_guard<std::mutex> lock(g_HandlesLock);
      // A closed handle has already left g_Handles, so no new user can appear and the count stays
      // at zero.
      free = --handle_->users == 0 && handle_->closed;
    }
    // Deleted outside the lock: tearing down a request closes connections and may join a thread,
    // which would hold up calls on other handles.
    if (free) delete handle_;
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  T* operator->() const { return handle_; }
  T& operator*() const { return *handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  T* handle_ = nullptr;
};

// curl's global setup must run once, before any other use of curl. InternetOpenA calls this, and a
// request cannot exist without a session.
void StartCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// curl calls this once for each header line, status lines included. Returning anything but the
// full length would make curl fail the transfer.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* request = static_cast<Request*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    request->status = 0;
    request->hasContentLength = false;
    request->contentLength.clear();
    const std::size_t space = line.find(' ');
    // Takes the number after the first space: "HTTP/1.1 404 Not Found" gives 404. Without a space
    // the status stays 0, which HttpQueryInfoA treats as no response.
    if (space != std::string_view::npos) request->status = std::strtol(std::string(line.substr(space + 1)).c_str(), nullptr, 10);
    return length;
  }
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos && EqualNoCase(line.substr(0, colon), "content-length")) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    request->contentLength.assign(value);
    request->hasContentLength = true;
  }
  return length;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* request = static_cast<Request*>(user);
  const std::size_t length = size * count;
  request->bodyStarted = true;
  // The storage is reused only once everything has been read. With 100 bytes held and 40 read, new
  // data goes behind the other 60, and nothing is moved.
  if (request->pendingStart > 0 && request->pendingStart == request->pending.size()) {
    request->pending.clear();
    request->pendingStart = 0;
  }
  request->pending.append(data, length);
  return length;
}

DWORD ErrorOfCurl(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM: return ERROR_INTERNET_SEC_CERT_ERRORS;
    case CURLE_OUT_OF_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    // Covers the remaining failures, among them timeouts and connections lost halfway.
    default: return ERROR_INTERNET_CONNECTION_ABORTED;
  }
}

// Runs the transfer until `enough` holds or it has ended. False (with the
// last error set) when the transfer failed.
template <typename Enough>
bool Drive(Request& request, Enough enough) {
  // The caller's own thread does the network work here, so data arrives only while a call is
  // inside this loop. `enough` is tested first, which lets a read that buffered data can serve
  // return without touching the network.
  while (!request.done && !enough()) {
    if (request.aborted) {
      SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
      return false;
    }
    int running = 0;
    if (curl_multi_perform(request.multi, &running) != CURLM_OK) {
      // A failure of the multi interface itself leaves no message to read, so the end is recorded
      // by hand and reported below like any failed transfer.
      request.done = true;
      request.result = CURLE_RECV_ERROR;
      break;
    }
    int queued = 0;
    // The transfer's own result comes only through these messages, not through the return value of
    // curl_multi_perform.
    while (CURLMsg* message = curl_multi_info_read(request.multi, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        request.done = true;
        request.result = message->data.result;
      }
    }
    // Tested again before polling, so that data which has just arrived is not held back by a wait.
    if (request.done || enough()) break;
    // Returns early on network activity; otherwise the 200 ms limit how long a close from another
    // thread goes unnoticed.
    curl_multi_poll(request.multi, nullptr, 0, 200, nullptr);
  }
  // Data already received is handed out before a failure that followed it.
  if (!enough() && request.done && request.result != CURLE_OK) {
    SetLastError(ErrorOfCurl(request.result));
    return false;
  }
  return true;
}

}  // namespace

HINTERNET WINAPI InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR, DWORD) {
  StartCurl();
  auto* session = new Session();
  session->data.agent = agent != nullptr ? agent : "";
  // Kept as given; the access type and the proxy take effect when a request is sent.
  session->data.accessType = accessType;
  session->data.proxy = proxy != nullptr ? proxy : "";
  return Register(session);
}

HINTERNET WINAPI InternetConnectA(HINTERNET internet, LPCSTR serverName, INTERNET_PORT serverPort, LPCSTR, LPCSTR,
                                  DWORD service, DWORD, DWORD_PTR) {
  Use<Session> session(internet, Kind::Session);
  // Use has already set the last error.
  if (!session) return nullptr;
  if (serverName == nullptr || *serverName == '\0' || service != INTERNET_SERVICE_HTTP) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* connection = new Connection();
  // Copied, so the session handle may be closed from here on.
  connection->data.session = session->data;
  connection->data.host = serverName;
  connection->data.port = serverPort;
  return Register(connection);
}

HINTERNET WINAPI HttpOpenRequestA(HINTERNET connect, LPCSTR verb, LPCSTR objectName, LPCSTR, LPCSTR, LPCSTR*,
                                  DWORD flags, DWORD_PTR) {
  Use<Connection> connection(connect, Kind::Connection);
  if (!connection) return nullptr;
  auto* request = new Request();
  request->connection = connection->data;
  request->verb = (verb != nullptr && *verb != '\0') ? verb : "GET";
  request->object = (objectName != nullptr && *objectName != '\0') ? objectName : "/";
  // The object is appended directly to the port in the URL, so it must start with a slash:
  // "list.txt" becomes "/list.txt".
  if (request->object.front() != '/') request->object.insert(0, "/");
  request->secure = (flags & INTERNET_FLAG_SECURE) != 0;
  return Register(request);
}

BOOL WINAPI HttpSendRequestA(HINTERNET value, LPCSTR headers, DWORD headersLength, LPVOID optional,
                             DWORD optionalLength) {
  Use<Request> use(value, Kind::Request);
  if (!use) return FALSE;
  // `use` keeps the request alive until this function returns, even if another thread closes the
  // handle.
  Request* request = &*use;
  if (request->sent) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Set before anything can fail, so a failed send uses up the request too.
  request->sent = true;
  request->easy = curl_easy_init();
  request->multi = curl_multi_init();
  if (request->easy == nullptr || request->multi == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  CURL* easy = request->easy;
  const ConnectionData& connection = request->connection;
  std::string host = connection.host;
  // A colon in the host means a bare IPv6 address. It needs brackets, or its last group would run
  // into the port: "::1" becomes "[::1]".
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  const std::string url = std::string(request->secure ? "https://" : "http://") + host + ":" +
                          std::to_string(connection.port) + request->object;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // Together with the line below this confines redirects to HTTP as well, so a server cannot lead
  // the request to a scheme such as file.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  // Keeps curl from using signals for its timeouts, which would disturb a process with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 30L);
  // A server that stops sending for a minute ends the transfer.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 60L);
  // Always verified, whatever the request's flags ask.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, connection.session.agent.c_str());
  // The other access types leave curl's default in place, which takes a proxy from the environment
  // variables.
  if (connection.session.accessType == INTERNET_OPEN_TYPE_DIRECT) {
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
  } else if (connection.session.accessType == INTERNET_OPEN_TYPE_PROXY) {
    curl_easy_setopt(easy, CURLOPT_PROXY, connection.session.proxy.c_str());
  }
  // Both callbacks get the bare request pointer. That holds because the request stays at its heap
  // address and removes its curl handles before its fields go.
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, request);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, request);

  if (headers != nullptr) {
    // A length of -1 means that the text is zero-terminated.
    const std::size_t length = headersLength == static_cast<DWORD>(-1) ? std::strlen(headers) : headersLength;
    std::string_view text(headers, length);
    while (!text.empty()) {
      // One list entry for each line: "A: 1\r\nB: 2" gives two, and an empty line from a trailing
      // break is skipped. When no break is left, the count of npos takes the whole rest.
      const std::size_t end = text.find("\r\n");
      const std::string line(text.substr(0, end));
      if (!line.empty()) request->headerList = curl_slist_append(request->headerList, line.c_str());
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 2);
    }
  }
  // No "Expect: 100-continue" round trip for request bodies.
  request->headerList = curl_slist_append(request->headerList, "Expect:");
  // Set after the last append, because curl stores this pointer, not a copy of the list.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request->headerList);

  if (request->verb == "POST") {
    // The caller may reuse its buffer once this call returns, while the transfer can still be
    // running, so the data is copied. The size is passed on its own, which lets the body contain
    // zero bytes.
    if (optional != nullptr && optionalLength > 0) request->body.assign(static_cast<const char*>(optional), optionalLength);
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request->body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request->body.size()));
  } else if (request->verb == "HEAD") {
    // Tells curl to expect no body. Drive then returns because the transfer is done, as no body
    // byte will arrive.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request->verb != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request->verb.c_str());
  }
  {
    std::lock_guard<std::mutex> lock(g_AnswerLock);
    if (g_Answer) {
      request->memoryAnswer = std::make_unique<MemoryAnswer>(*g_Answer);
      curl_easy_setopt(easy, CURLOPT_ABSTRACT_UNIX_SOCKET, request->memoryAnswer->Name().c_str());
      curl_easy_setopt(easy, CURLOPT_PROXY, "");
      // MemoryAnswer accepts a single connection, so following a redirect would leave the second
      // one without an answer.
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    }
  }
  // Comes after all options, as this hands the transfer to the multi handle; the first pass of
  // Drive starts it.
  curl_multi_add_handle(request->multi, easy);
  // The first body byte shows that the final head is complete. An answer without a body gets here
  // through the end of the transfer instead.
  return Drive(*request, [request] { return request->bodyStarted; }) ? TRUE : FALSE;
}

BOOL WINAPI HttpQueryInfoA(HINTERNET value, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD) {
  Use<Request> use(value, Kind::Request);
  if (!use) return FALSE;
  Request* request = &*use;
  if (buffer == nullptr || bufferLength == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The low 16 bits name the item asked for, the high bits are modifiers such as
  // HTTP_QUERY_FLAG_NUMBER.
  const DWORD level = infoLevel & 0xFFFFu;
  std::string text;
  // A status of 0 means that no status line has been received, as after a failed connection.
  if (!request->sent || request->status == 0) {
    SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
    return FALSE;
  }
  if (level == HTTP_QUERY_STATUS_CODE) {
    text = std::to_string(request->status);
  } else if (level == HTTP_QUERY_CONTENT_LENGTH && request->hasContentLength) {
    text = request->contentLength;
  } else {
    SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
    return FALSE;
  }
  if ((infoLevel & HTTP_QUERY_FLAG_NUMBER) != 0) {
    // As a number the answer is one DWORD, so the text length does not matter here.
    if (*bufferLength < sizeof(DWORD)) {
      *bufferLength = sizeof(DWORD);
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    const DWORD number = static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
    std::memcpy(buffer, &number, sizeof number);
    *bufferLength = sizeof(DWORD);
    return TRUE;
  }
  // A short buffer is told the size with the terminator, a successful call the length without it.
  // For "1234" a buffer of 4 fails and reports 5, and one of 5 succeeds and reports 4.
  if (*bufferLength < text.size() + 1) {
    *bufferLength = static_cast<DWORD>(text.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  *bufferLength = static_cast<DWORD>(text.size());
  return TRUE;
}

BOOL WINAPI InternetReadFile(HINTERNET value, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead) {
  // Cleared before the handle is checked, so the failures below report 0 bytes too.
  if (bytesRead != nullptr) *bytesRead = 0;
  Use<Request> use(value, Kind::Request);
  if (!use) return FALSE;
  Request* request = &*use;
  if (buffer == nullptr || bytesRead == nullptr || !request->sent || request->multi == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto available = [request] { return request->pending.size() - request->pendingStart; };
  // Waits for at least one byte, not for a full buffer, so a read may return less than was asked
  // for.
  const bool ok = Drive(*request, [&] { return available() > 0; });
  const std::size_t count = std::min<std::size_t>(available(), bytesToRead);
  if (count > 0) {
    std::memcpy(buffer, request->pending.data() + request->pendingStart, count);
    // Just the read position moves; OnBody drops the bytes later.
    request->pendingStart += count;
    *bytesRead = static_cast<DWORD>(count);
    return TRUE;
  }
  // Success with 0 bytes marks the end of the body. A failure shows up here only after the data
  // received before it has been handed out.
  return ok ? TRUE : FALSE;
}

BOOL WINAPI InternetCrackUrlA(LPCSTR url, DWORD urlLength, DWORD, LPURL_COMPONENTSA components) {
  if (url == nullptr || components == nullptr || components->dwStructSize < sizeof(URL_COMPONENTSA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A length of 0 means that the URL is zero-terminated. The parts below are views into the
  // caller's text, not copies.
  const std::string_view text(url, urlLength == 0 ? std::strlen(url) : urlLength);
  const std::size_t schemeEnd = text.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) {
    SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    return FALSE;
  }
  const std::string_view scheme = text.substr(0, schemeEnd);
  INTERNET_SCHEME kind = INTERNET_SCHEME_UNKNOWN;
  INTERNET_PORT port = 0;
  if (EqualNoCase(scheme, "http")) {
    kind = INTERNET_SCHEME_HTTP;
    port = INTERNET_DEFAULT_HTTP_PORT;
  } else if (EqualNoCase(scheme, "https")) {
    kind = INTERNET_SCHEME_HTTPS;
    port = INTERNET_DEFAULT_HTTPS_PORT;
  }
  const std::string_view rest = text.substr(schemeEnd + 3);
  // The authority ends at the first of these characters. `min` turns "not found" into the full
  // length, which leaves the path empty.
  const std::size_t pathStart = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, pathStart);
  std::string_view path = rest.substr(pathStart);
  std::string_view extra;
  // The query and the fragment stay together: "/a?b=1#c" gives the path "/a" and the extra part
  // "?b=1#c".
  if (const std::size_t query = path.find_first_of("?#"); query != std::string_view::npos) {
    extra = path.substr(query);
    path = path.substr(0, query);
  }
  std::string_view user;
  std::string_view password;
  // The last "@" divides, so a password may contain one: "u:p@q@host" gives the user "u", the
  // password "p@q" and the host "host".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    user = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    if (const std::size_t colon = user.find(':'); colon != std::string_view::npos) {
      password = user.substr(colon + 1);
      user = user.substr(0, colon);
    }
  }
  std::string_view host = authority;
  const std::size_t bracket = authority.rfind(']');
  const std::size_t colon = authority.rfind(':');
  // A colon starts a port only behind the closing bracket of an IPv6 address. "[::1]:8080" gives
  // the host "[::1]" and port 8080, while "[::1]" alone has no port.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    const std::string_view digits = authority.substr(colon + 1);
    // At most five digits, so the conversion cannot overflow. 99999 still passes this test and is
    // refused by the range check below.
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      SetLastError(ERROR_INTERNET_INVALID_URL);
      return FALSE;
    }
    const unsigned long number = std::strtoul(std::string(digits).c_str(), nullptr, 10);
    if (number > 65535) {
      SetLastError(ERROR_INTERNET_INVALID_URL);
      return FALSE;
    }
    port = static_cast<INTERNET_PORT>(number);
  }
  if (host.empty()) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return FALSE;
  }

  bool fits = true;
  // Serves each part in one of three ways. A null buffer with length 0 skips it; a null buffer
  // with another length gets a pointer into the caller's URL, not zero-terminated; a real buffer
  // gets a zero-terminated copy.
  const auto put = [&](std::string_view part, LPSTR& buffer, DWORD& length) {
    if (buffer == nullptr) {
      if (length != 0) {
        buffer = const_cast<LPSTR>(part.data());
        length = static_cast<DWORD>(part.size());
      }
      return;
    }
    // Reports the size needed with the terminator and carries on, so one call tells the caller
    // about all buffers that are too short.
    if (length < part.size() + 1) {
      length = static_cast<DWORD>(part.size() + 1);
      fits = false;
      return;
    }
    // A part that was not found may have a null data pointer, which memcpy must not be given.
    if (!part.empty()) std::memcpy(buffer, part.data(), part.size());
    buffer[part.size()] = '\0';
    length = static_cast<DWORD>(part.size());
  };
  put(scheme, components->lpszScheme, components->dwSchemeLength);
  put(host, components->lpszHostName, components->dwHostNameLength);
  put(user, components->lpszUserName, components->dwUserNameLength);
  put(password, components->lpszPassword, components->dwPasswordLength);
  put(path, components->lpszUrlPath, components->dwUrlPathLength);
  put(extra, components->lpszExtraInfo, components->dwExtraInfoLength);
  // Filled in even when a buffer was too short. An unknown scheme without a port in the URL leaves
  // the port at 0.
  components->nScheme = kind;
  components->nPort = port;
  if (!fits) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI InternetCloseHandle(HINTERNET value) {
  auto* handle = static_cast<InternetHandle*>(value);
  {
    std::lock_guard<std::mutex> lock(g_HandlesLock);
    // Removing the handle first means that no further call can find it, and a second close fails
    // here without touching the freed memory.
    if (g_Handles.erase(handle) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // Calls are still inside, so the handle is only marked: `aborted` makes Drive give up, and the
    // last Use to end deletes it.
    if (handle->users > 0) {
      handle->closed = true;
      handle->aborted = true;
      return TRUE;
    }
  }
  // Nobody else can reach the handle now, so it is destroyed without holding the lock.
  delete handle;
  return TRUE;
}

namespace {

const ProcExport kWininetExports[] = {
    STANDIN_EXPORT(InternetOpenA, Implemented),    STANDIN_EXPORT(InternetConnectA, Implemented),
    STANDIN_EXPORT(HttpOpenRequestA, Implemented), STANDIN_EXPORT(HttpSendRequestA, Implemented),
    STANDIN_EXPORT(HttpQueryInfoA, Implemented),   STANDIN_EXPORT(InternetReadFile, Implemented),
    STANDIN_EXPORT(InternetCrackUrlA, Implemented), STANDIN_EXPORT(InternetCloseHandle, Implemented),
};

}  // namespace

// Applies to requests sent from now on; those already sent keep their own copy. An empty optional
// goes back to the network.
void SetHttpAnswerForTesting(std::optional<std::string> answer) {
  std::lock_guard<std::mutex> lock(g_AnswerLock);
  g_Answer = std::move(answer);
}

const ModuleDefinition& WininetModule() {
  static const ModuleDefinition module{u"wininet.dll", kWininetExports, std::size(kWininetExports)};
  return module;
}

}  // namespace standin
