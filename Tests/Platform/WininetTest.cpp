// The WinINet stand-in against a server the test starts on 127.0.0.1: the
// head and body of a response as WinINet hands them out, POST bodies, and
// the certificate check that no request flag turns off.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "Support/Gate.h"
#include "Support/LoopbackHttpServer.h"
#include "standin/kernel32.h"
#include "standin/wininet.h"

namespace {

using namespace standin;
using testsupport::HttpRequestSeen;
using testsupport::LoopbackHttpServer;

// Closes from the innermost handle outwards, request before connection before session. Null
// members are skipped, so a test may stop halfway through opening, or set a member to null once
// something else closes that handle.
struct Handles {
  HINTERNET internet = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
  ~Handles() {
    for (HINTERNET handle : {request, connection, internet}) {
      if (handle != nullptr) InternetCloseHandle(handle);
    }
  }
};

// Opens a request to the server; `flags` as HttpOpenRequestA takes them.
void Open(Handles& handles, const LoopbackHttpServer& server, const char* verb, const char* path, DWORD flags) {
  // Each handle is stored in the caller's struct before it is checked, so when an ASSERT returns
  // early the destructor still closes those already opened.
  handles.internet = InternetOpenA("test agent", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  ASSERT_NE(handles.internet, nullptr);
  handles.connection = InternetConnectA(handles.internet, "localhost", server.Port(), nullptr, nullptr,
                                        INTERNET_SERVICE_HTTP, 0, 0);
  ASSERT_NE(handles.connection, nullptr);
  handles.request = HttpOpenRequestA(handles.connection, verb, path, nullptr, nullptr, nullptr, flags, 0);
  ASSERT_NE(handles.request, nullptr);
}

// The number flag makes the query write a DWORD instead of text. EXPECT is used because ASSERT
// cannot return from a function with a result; the status starts at 0, which no test expects.
DWORD StatusOf(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  EXPECT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr));
  return status;
}

// Reads the body in chunks of 7 bytes; false when a read failed.
bool ReadAll(HINTERNET request, std::string& body) {
  for (;;) {
    // A deliberately small buffer makes the body span many reads: 20003 bytes are 2857 full chunks
    // and one of 4 if every read is filled.
    char chunk[7];
    DWORD got = 0;
    // What earlier reads delivered stays in `body`, so a caller can check the part that arrived
    // before the failure.
    if (!InternetReadFile(request, chunk, sizeof chunk, &got)) return false;
    // A successful read of zero bytes is how WinINet marks the end of the body.
    if (got == 0) return true;
    EXPECT_LE(got, sizeof chunk);
    body.append(chunk, got);
  }
}

TEST(WininetTest, GetReadsTheWholeBodyWithOrWithoutALength) {
  const std::string payload(20000, 'x');
  for (bool withLength : {true, false}) {
    // A fresh server for each pass keeps its request list to that pass, which the count of one
    // below relies on.
    LoopbackHttpServer server(
        [&](const HttpRequestSeen&) { return LoopbackHttpServer::Response(200, payload + "end", withLength); });
    Handles handles;
    Open(handles, server, "GET", "/dir/file.txt?a=1", INTERNET_FLAG_RELOAD);
    // A header length of -1 has the call measure the zero-terminated string itself.
    ASSERT_TRUE(HttpSendRequestA(handles.request, "Accept: */*\r\n\r\n", static_cast<DWORD>(-1), nullptr, 0));
    EXPECT_EQ(StatusOf(handles.request), 200u);
    char length[32];
    DWORD size = sizeof length;
    if (withLength) {
      // Without the number flag the length comes back as text, hence the string comparison with
      // 20000 + 3.
      ASSERT_TRUE(HttpQueryInfoA(handles.request, HTTP_QUERY_CONTENT_LENGTH, length, &size, nullptr));
      EXPECT_STREQ(length, "20003");
    } else {
      EXPECT_FALSE(HttpQueryInfoA(handles.request, HTTP_QUERY_CONTENT_LENGTH, length, &size, nullptr));
      EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
    }
    std::string body;
    EXPECT_TRUE(ReadAll(handles.request, body));
    EXPECT_EQ(body, payload + "end");
    // An ASSERT, because the lines below index the first request.
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].target, "/dir/file.txt?a=1");
    EXPECT_NE(server.Requests()[0].headers.find("User-Agent: test agent\r\n"), std::string::npos);
  }
}

TEST(WininetTest, StatusOtherThan200AndCutOffBody) {
  LoopbackHttpServer server([](const HttpRequestSeen& request) {
    if (request.target == "/missing") return LoopbackHttpServer::Response(404, "no");
    // Announces far more than it sends, then closes.
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 3000000000\r\nConnection: close\r\n\r\nabc");
  });
  {
    // The inner block closes these handles before the second exchange with the same server begins.
    Handles handles;
    Open(handles, server, "GET", "/missing", 0);
    ASSERT_TRUE(HttpSendRequestA(handles.request, nullptr, 0, nullptr, 0));
    EXPECT_EQ(StatusOf(handles.request), 404u);
  }
  Handles handles;
  Open(handles, server, "GET", "/huge", 0);
  // Sending succeeds because the head arrives whole; the missing bytes show only when the body is
  // read.
  ASSERT_TRUE(HttpSendRequestA(handles.request, nullptr, 0, nullptr, 0));
  char length[32];
  DWORD size = sizeof length;
  ASSERT_TRUE(HttpQueryInfoA(handles.request, HTTP_QUERY_CONTENT_LENGTH, length, &size, nullptr));
  // 3000000000 lies above the signed 32-bit limit of 2147483647 but still fits a DWORD, so a
  // signed conversion on the way would show here.
  EXPECT_STREQ(length, "3000000000");
  std::string body;
  // The read must fail rather than report a normal end, yet the three bytes that did arrive are
  // still handed over.
  EXPECT_FALSE(ReadAll(handles.request, body));
  EXPECT_EQ(body, "abc");
}

// An answer set for testing replaces the server: a request to a host that
// does not exist reads it as the server's, whole or cut short, and a
// request that is never read still closes.
TEST(WininetTest, AnswersFromMemoryStandInForTheServer) {
  struct Case {
    const char* answer;
    DWORD status;
    // The result ReadAll should give: false only for the last case, which announces 30 bytes and
    // holds 3. With no length at all, the end of the answer counts as the end of the body.
    bool complete;
    std::string body;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200, true, "hello"},
      {"HTTP/1.1 200 OK\r\n\r\nto the end", 200, true, "to the end"},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno", 404, true, "no"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\ncut", 200, false, "cut"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    SetHttpAnswerForTesting(std::string(c.answer));
    Handles handles;
    handles.internet = InternetOpenA("test agent", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    // The .invalid domain is reserved and never resolves, so a status can only come from the
    // answer set above.
    handles.connection =
        InternetConnectA(handles.internet, "no-such-host.invalid", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    handles.request = HttpOpenRequestA(handles.connection, "GET", "/file.txt", nullptr, nullptr, nullptr, 0, 0);
    ASSERT_TRUE(HttpSendRequestA(handles.request, nullptr, 0, nullptr, 0));
    EXPECT_EQ(StatusOf(handles.request), c.status);
    std::string body;
    EXPECT_EQ(ReadAll(handles.request, body), c.complete);
    EXPECT_EQ(body, c.body);
  }
  {
    // A long answer of which only the head is read.
    SetHttpAnswerForTesting("HTTP/1.1 200 OK\r\n\r\n" + std::string(1 << 20, 'x'));
    // Its destructor runs at the end of this block with the 1048576 body bytes still unread, and
    // must return all the same.
    Handles unread;
    unread.internet = InternetOpenA("test agent", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    unread.connection =
        InternetConnectA(unread.internet, "localhost", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    unread.request = HttpOpenRequestA(unread.connection, "GET", "/", nullptr, nullptr, nullptr, 0, 0);
    ASSERT_TRUE(HttpSendRequestA(unread.request, nullptr, 0, nullptr, 0));
    EXPECT_EQ(StatusOf(unread.request), 200u);
  }
  // The answer belongs to no handle, so it is cleared here for later tests to reach their own
  // servers.
  SetHttpAnswerForTesting(std::nullopt);
}

TEST(WininetTest, PostSendsHeadersAndBody) {
  LoopbackHttpServer server(
      [](const HttpRequestSeen& request) { return LoopbackHttpServer::Response(200, "echo:" + request.body); });
  Handles handles;
  Open(handles, server, "POST", "/post", 0);
  std::string body = "a=1&b=%E3%81%82";
  // The header is passed without a line end, while the check below looks for one after it: the
  // call has to add it. The body goes by explicit size, and its percent escapes must come back
  // unchanged.
  ASSERT_TRUE(HttpSendRequestA(handles.request, "Content-Type: text/plain", static_cast<DWORD>(-1), body.data(),
                               static_cast<DWORD>(body.size())));
  std::string answer;
  EXPECT_TRUE(ReadAll(handles.request, answer));
  EXPECT_EQ(answer, "echo:" + body);
  const HttpRequestSeen seen = server.Requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_NE(seen.headers.find("Content-Type: text/plain\r\n"), std::string::npos);
}

TEST(WininetTest, SelfSignedCertificateIsRefusedWhateverTheFlags) {
  LoopbackHttpServer server([](const HttpRequestSeen&) { return LoopbackHttpServer::Response(200, "secret"); },
                            /*tls=*/true);
  Handles handles;
  // The two ignore flags excuse a wrong host name and a wrong date; neither excuses an issuer that
  // is not trusted.
  Open(handles, server, "GET", "/", INTERNET_FLAG_SECURE | INTERNET_FLAG_IGNORE_CERT_CN_INVALID |
                                        INTERNET_FLAG_IGNORE_CERT_DATE_INVALID);
  EXPECT_FALSE(HttpSendRequestA(handles.request, nullptr, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_SEC_CERT_ERRORS);
  // The refusal must come before the request is sent, so the server has recorded nothing.
  EXPECT_TRUE(server.Requests().empty());
  char chunk[8];
  // Starts at 1 so that the 0 expected below proves the failed read wrote the count.
  DWORD got = 1;
  EXPECT_FALSE(InternetReadFile(handles.request, chunk, sizeof chunk, &got));
  EXPECT_EQ(got, 0u);
}

TEST(WininetTest, ClosingARequestFromAnotherThreadAbortsTheCallInProgress) {
  // Declared before the server so that it outlives it; the handler refers to it and waits on it.
  testsupport::Gate release;
  LoopbackHttpServer server([&](const HttpRequestSeen&) {
    release.Wait();
    return LoopbackHttpServer::Response(200, "late");
  });
  Handles handles;
  Open(handles, server, "GET", "/slow", 0);
  HINTERNET request = handles.request;
  // Only the request is taken out; the destructor still closes the connection and the session.
  handles.request = nullptr;  // closed by the other thread below
  std::thread closer([&] {
    // Waits until the request has reached the server, so the close falls within the send and not
    // before it.
    EXPECT_TRUE(server.WaitForRequests(1));
    EXPECT_TRUE(InternetCloseHandle(request));
  });
  EXPECT_FALSE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_CONNECTION_ABORTED);
  closer.join();
  // Opened only after the send has failed, so "late" cannot have been its answer. Without this the
  // handler would stay in its wait.
  release.Open();
  // The other thread's close used the handle up, so a second one fails.
  EXPECT_FALSE(InternetCloseHandle(request));
}

TEST(WininetTest, CrackUrl) {
  struct Case {
    const char* url;
    bool ok;
    INTERNET_SCHEME scheme;
    const char* host;
    INTERNET_PORT port;
    const char* path;
    const char* extra;
  };
  // Ports default to 80 and 443 by scheme, and an unknown scheme gives 0. Host case and IPv6
  // brackets are kept, the user name and password stay out of the host, and a fragment counts as
  // extra info. Port 99999 fails because it exceeds 65535.
  const Case cases[] = {
      {"http://example.test/a/b.txt?x=1", true, INTERNET_SCHEME_HTTP, "example.test", 80, "/a/b.txt", "?x=1"},
      {"HTTPS://Example.test:8443", true, INTERNET_SCHEME_HTTPS, "Example.test", 8443, "", ""},
      {"https://user:pw@h.test/p#frag", true, INTERNET_SCHEME_HTTPS, "h.test", 443, "/p", "#frag"},
      {"http://[::1]:81/v6", true, INTERNET_SCHEME_HTTP, "[::1]", 81, "/v6", ""},
      {"ftp://h.test/f", true, INTERNET_SCHEME_UNKNOWN, "h.test", 0, "/f", ""},
      {"http://h.test:99999/", false, INTERNET_SCHEME_UNKNOWN, "", 0, "", ""},
      {"http://:80/", false, INTERNET_SCHEME_UNKNOWN, "", 0, "", ""},
      {"no scheme", false, INTERNET_SCHEME_UNKNOWN, "", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    char host[64] = {};
    char path[64] = {};
    char extra[64] = {};
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    // The lengths go in as buffer capacities, so they are set afresh for each URL.
    parts.dwHostNameLength = sizeof host;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof path;
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = sizeof extra;
    ASSERT_EQ(InternetCrackUrlA(c.url, 0, 0, &parts) != FALSE, c.ok);
    // After a refusal the outputs are not compared, so the remaining fields of those cases are
    // only fillers.
    if (!c.ok) continue;
    EXPECT_EQ(parts.nScheme, c.scheme);
    EXPECT_STREQ(host, c.host);
    EXPECT_EQ(parts.nPort, c.port);
    EXPECT_STREQ(path, c.path);
    EXPECT_STREQ(extra, c.extra);
  }
  // A buffer one byte short fails and names the size it needs.
  char small[4];
  URL_COMPONENTSA parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = small;
  parts.dwHostNameLength = sizeof small;
  // "abcd" needs 4 characters and a terminator, 5 bytes, against a buffer of 4.
  EXPECT_FALSE(InternetCrackUrlA("http://abcd/", 0, 0, &parts));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(parts.dwHostNameLength, 5u);
}

TEST(WininetTest, WrongHandlesAreRefused) {
  HINTERNET internet = InternetOpenA("a", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  // A live handle of the wrong kind gives a different error from a closed one, which is checked
  // below.
  EXPECT_EQ(HttpOpenRequestA(internet, "GET", "/", nullptr, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  EXPECT_TRUE(InternetCloseHandle(internet));
  EXPECT_FALSE(InternetCloseHandle(internet));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
