/*
 * Runs one background thread that accepts a connection, does the TLS handshake if asked to, reads
 * one request, records it and sends back what the handler returns. Connections are served one
 * after another, so a slow handler holds up the next client. The request list and the failed
 * handshake count grow under one mutex, and a condition variable then wakes the test's waiting
 * calls. The socket listens before the thread starts, and the thread is joined before the socket
 * and the TLS context are released.
 */
#include "Support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace testsupport {

namespace {

// A P-256 key and a certificate for "localhost" signed by that key.
SSL_CTX* MakeSelfSignedContext() {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  // Valid from one hour before the server starts to one hour after.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(certificate, name);
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, certificate, certificate, nullptr, nullptr, 0);
  // Clients match the host against these names in preference to the CN, so both the name and the
  // address are listed.
  if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1")) {
    X509_add_ext(certificate, san, -1);
    X509_EXTENSION_free(san);
  }
  // The signature covers the names, dates and extension set above, so signing has to come after
  // them.
  X509_sign(certificate, key, EVP_sha256());
  SSL_CTX_use_certificate(context, certificate);
  SSL_CTX_use_PrivateKey(context, key);
  // The context holds its own references to the certificate and key, so the local ones can go.
  X509_free(certificate);
  EVP_PKEY_free(key);
  return context;
}

struct Stream {
  int socket;
  SSL* ssl;
  int Read(char* buffer, int size) {
    return ssl != nullptr ? SSL_read(ssl, buffer, size) : static_cast<int>(::recv(socket, buffer, size, 0));
  }
  // Sends in pieces of at most 65536 bytes, which keeps the size within int, and carries on after
  // a partial write. A failed write ends it quietly, since a client may hang up early.
  void WriteAll(const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
      const int chunk = static_cast<int>(std::min<std::size_t>(data.size() - done, 65536));
      const int wrote = ssl != nullptr ? SSL_write(ssl, data.data() + done, chunk)
                                       : static_cast<int>(::send(socket, data.data() + done, chunk, MSG_NOSIGNAL));
      if (wrote <= 0) return;
      done += static_cast<std::size_t>(wrote);
    }
  }
};

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler, bool tls) : handler_(std::move(handler)), tls_(tls) {
  if (tls_) tlsContext_ = MakeSelfSignedContext();
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0) {
    throw std::runtime_error("loopback server: cannot listen");
  }
  // The bind asked for port 0, so the system picked a free one; it is read back here for
  // BaseUrl().
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // Serve() sees the flag after its current connection or poll round; joining before the close
  // keeps it from polling a closed descriptor.
  stop_ = true;
  thread_.join();
  ::close(listener_);
  if (tlsContext_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(tlsContext_));
}

std::string LoopbackHttpServer::BaseUrl() const {
  return std::string(tls_ ? "https" : "http") + "://localhost:" + std::to_string(port_);
}

std::vector<HttpRequestSeen> LoopbackHttpServer::Requests() {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

bool LoopbackHttpServer::WaitForRequests(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, limit, [&] { return requests_.size() >= count; });
}

bool LoopbackHttpServer::WaitForFailedHandshakes(int count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, limit, [&] { return failedHandshakes_.load() >= count; });
}

std::string LoopbackHttpServer::Response(int status, const std::string& body, bool withLength,
                                         const std::string& extraHeaders) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") + "\r\n";
  if (withLength) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += extraHeaders + "Connection: close\r\n\r\n" + body;
  return text;
}

void LoopbackHttpServer::Serve() {
  while (!stop_) {
    pollfd waiting{listener_, POLLIN, 0};
    // The 50 ms timeout lets the loop look at stop_ again when no client comes.
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client >= 0) ServeOne(client);
  }
}

void LoopbackHttpServer::ServeOne(int client) {
  Stream stream{client, nullptr};
  if (tls_) {
    stream.ssl = SSL_new(static_cast<SSL_CTX*>(tlsContext_));
    SSL_set_fd(stream.ssl, client);
    if (SSL_accept(stream.ssl) <= 0) {
      {
        // Although the counter is atomic, it is raised under the lock so that a waiter cannot test
        // the old value and then miss the notification.
        std::lock_guard<std::mutex> guard(lock_);
        ++failedHandshakes_;
      }
      changed_.notify_all();
      ERR_clear_error();
      SSL_free(stream.ssl);
      ::close(client);
      return;
    }
  }
  std::string data;
  char buffer[4096];
  std::size_t headEnd = std::string::npos;
  // Searching all the data so far also finds a blank line split across two reads. If the client
  // closes first, nothing is recorded or answered.
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    const int got = stream.Read(buffer, sizeof buffer);
    if (got <= 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  if (headEnd != std::string::npos) {
    HttpRequestSeen request;
    const std::size_t lineEnd = data.find("\r\n");
    const std::string line = data.substr(0, lineEnd);
    const std::size_t space1 = line.find(' ');
    const std::size_t space2 = line.find(' ', space1 + 1);
    request.method = line.substr(0, space1);
    request.target = line.substr(space1 + 1, space2 - space1 - 1);
    // The length takes in the last header's CR LF: for "GET / HTTP/1.1" and "A: b", lineEnd is 14
    // and headEnd 20, giving 6 characters from 16. The loop below relies on each line ending so.
    request.headers = data.substr(lineEnd + 2, headEnd - lineEnd);
    std::size_t length = 0;
    for (std::size_t at = 0; at < request.headers.size();) {
      const std::size_t end = request.headers.find("\r\n", at);
      const std::string header = request.headers.substr(at, end - at);
      if (strncasecmp(header.c_str(), "content-length:", 15) == 0) length = std::strtoul(header.c_str() + 15, nullptr, 10);
      at = end + 2;
    }
    // The head's reads may already have brought in part of the body, so only the remainder is
    // read.
    request.body = data.substr(headEnd + 4);
    while (request.body.size() < length) {
      const int got = stream.Read(buffer, sizeof buffer);
      if (got <= 0) break;
      request.body.append(buffer, static_cast<std::size_t>(got));
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Recorded before the handler runs, and the handler is called outside the lock, so it may
      // itself call Requests().
      requests_.push_back(request);
    }
    changed_.notify_all();
    stream.WriteAll(handler_(request));
  }
  if (stream.ssl != nullptr) {
    SSL_shutdown(stream.ssl);
    SSL_free(stream.ssl);
  }
  ::shutdown(client, SHUT_RDWR);
  ::close(client);
}

}  // namespace testsupport
