// WinINet-shaped declarations of the stand-in (wininet.dll): HTTP and HTTPS
// requests over libcurl.
//
// Differences from the Windows library, on purpose:
// - HTTPS always verifies the peer's certificate chain against the system's
//   certificate store and the host name against the certificate; the
//   INTERNET_FLAG_IGNORE_CERT_* flags are accepted and ignored. A failed check
//   fails HttpSendRequestA with ERROR_INTERNET_SEC_CERT_ERRORS.
// - Only the http and https schemes are spoken, also for redirects.
// - No cache: every request goes to the server.
// A request handle belongs to one thread at a time; the handles of different
// requests may be used on different threads.
#pragma once

#include <optional>
#include <string>

#include "standin/types.h"

namespace standin {

using HINTERNET = void*;
using INTERNET_PORT = WORD;

inline constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
inline constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
inline constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;
inline constexpr DWORD INTERNET_SERVICE_HTTP = 3;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

inline constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000u;
inline constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000u;
inline constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000u;
inline constexpr DWORD INTERNET_FLAG_IGNORE_CERT_CN_INVALID = 0x00001000u;
inline constexpr DWORD INTERNET_FLAG_IGNORE_CERT_DATE_INVALID = 0x00002000u;

inline constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
inline constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
inline constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000u;

inline constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
inline constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
inline constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
inline constexpr DWORD ERROR_INTERNET_SEC_CERT_ERRORS = 12055;
inline constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;

enum INTERNET_SCHEME : int {
  INTERNET_SCHEME_UNKNOWN = -1,
  INTERNET_SCHEME_HTTP = 3,
  INTERNET_SCHEME_HTTPS = 4,
};

// The parts of a URL. For each text part: a buffer and its size in bytes
// (the text is copied with its ending zero; the result length excludes it),
// or a null pointer with a non-zero length (the pointer is set into the URL
// and the length to the part's length), or a length of 0 (not wanted).
struct URL_COMPONENTSA {
  DWORD dwStructSize;
  LPSTR lpszScheme;
  DWORD dwSchemeLength;
  INTERNET_SCHEME nScheme;
  LPSTR lpszHostName;
  DWORD dwHostNameLength;
  INTERNET_PORT nPort;
  LPSTR lpszUserName;
  DWORD dwUserNameLength;
  LPSTR lpszPassword;
  DWORD dwPasswordLength;
  LPSTR lpszUrlPath;
  DWORD dwUrlPathLength;
  LPSTR lpszExtraInfo;
  DWORD dwExtraInfoLength;
};
using LPURL_COMPONENTSA = URL_COMPONENTSA*;

HINTERNET WINAPI InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass, DWORD flags);
HINTERNET WINAPI InternetConnectA(HINTERNET internet, LPCSTR serverName, INTERNET_PORT serverPort, LPCSTR userName,
                                  LPCSTR password, DWORD service, DWORD flags, DWORD_PTR context);
HINTERNET WINAPI HttpOpenRequestA(HINTERNET connect, LPCSTR verb, LPCSTR objectName, LPCSTR version,
                                  LPCSTR referrer, LPCSTR* acceptTypes, DWORD flags, DWORD_PTR context);
// Sends the request and waits for the head of the final response (redirects
// followed). `headers` are CR LF separated lines (length -1u: up to the zero).
BOOL WINAPI HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headersLength, LPVOID optional,
                             DWORD optionalLength);
// HTTP_QUERY_STATUS_CODE and HTTP_QUERY_CONTENT_LENGTH, as text or (with
// HTTP_QUERY_FLAG_NUMBER) as a DWORD. A missing header fails with
// ERROR_HTTP_HEADER_NOT_FOUND; a text buffer too small with
// ERROR_INSUFFICIENT_BUFFER and the needed size.
BOOL WINAPI HttpQueryInfoA(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD index);
// Up to `bytesToRead` bytes of the body; 0 bytes read with TRUE at its end.
// A body cut short of its announced length fails.
BOOL WINAPI InternetReadFile(HINTERNET file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead);
BOOL WINAPI InternetCrackUrlA(LPCSTR url, DWORD urlLength, DWORD flags, LPURL_COMPONENTSA components);
BOOL WINAPI InternetCloseHandle(HINTERNET internet);

// For tests and fuzz targets: while an answer is set, no request goes to its
// server. Each request sent afterwards reads these bytes as the server's
// whole answer (status line, head and body), whatever its URL, from a Unix
// socket of the process's own; the answer ends there and a redirect in it
// is not followed. Nothing unsets it but a call with no answer.
void SetHttpAnswerForTesting(std::optional<std::string> answer);

}  // namespace standin
