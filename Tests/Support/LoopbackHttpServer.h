// A small HTTP/1.1 server on 127.0.0.1 for network tests, plain or over TLS
// with a self-signed certificate made when the server starts (so no client
// that checks certificates against the system's store may trust it). Each
// connection carries one request; the test's handler returns the raw bytes
// of the response, which lets a test send a wrong length, no length or a
// cut-off body on purpose.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct HttpRequestSeen {
  std::string method;
  std::string target;  // path and query as sent
  std::string headers;  // the head's lines after the request line, CR LF kept
  std::string body;
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<std::string(const HttpRequestSeen&)>;

  // Starts listening on an ephemeral port of 127.0.0.1.
  LoopbackHttpServer(Handler handler, bool tls = false);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t Port() const { return port_; }
  // "http://localhost:<port>" (or https), without a trailing '/'.
  std::string BaseUrl() const;
  // The requests served so far, oldest first.
  std::vector<HttpRequestSeen> Requests();
  // Waits until `count` requests have come (their handlers may still run);
  // false when `limit`, which only a hang reaches, passes first.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // The number of TLS handshakes that failed (a client refusing the
  // certificate shows here).
  int FailedHandshakes() const { return failedHandshakes_.load(); }
  // Waits until `count` handshakes have failed, which the server counts
  // after the client has given up; false when `limit` passes first.
  bool WaitForFailedHandshakes(int count, std::chrono::milliseconds limit = std::chrono::seconds(10));

  // A response with the status line, the given extra head lines and the
  // body; a Content-Length line is added unless `withLength` is false.
  static std::string Response(int status, const std::string& body, bool withLength = true,
                              const std::string& extraHeaders = "");

 private:
  void Serve();
  void ServeOne(int client);

  Handler handler_;
  bool tls_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  void* tlsContext_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<int> failedHandshakes_{0};
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<HttpRequestSeen> requests_;
  std::thread thread_;
};

}  // namespace testsupport
