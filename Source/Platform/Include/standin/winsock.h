// Winsock-shaped declarations of the stand-in (ws2_32.dll). The names live
// in namespace standin, apart from the host's socket functions, and keep the
// original platform's values: AF_INET6 is 23 and SOL_SOCKET is 0xFFFF here,
// unlike the host's. A file that includes this header must not also include
// the host's socket headers, whose macros would rewrite these names; the
// check below stops that order at compile time.
#pragma once

#include "standin/types.h"

#if defined(AF_INET) || defined(SOL_SOCKET) || defined(INADDR_ANY) || defined(EAI_NONAME)
#error "standin/winsock.h and the host's socket headers cannot share a file"
#endif

namespace standin {

using SOCKET = UINT_PTR;
using u_char = UCHAR;
using u_short = USHORT;
using u_int = UINT;
using u_long = ULONG;

inline constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
inline constexpr int SOCKET_ERROR = -1;

// ---- Start-up record ----------------------------------------------------------
inline constexpr int WSADESCRIPTION_LEN = 256;
inline constexpr int WSASYS_STATUS_LEN = 128;
// The 64-bit field order: the counts and the vendor pointer come before the
// two texts (the 32-bit layout puts them after).
struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  USHORT iMaxSockets;
  USHORT iMaxUdpDg;
  char* lpVendorInfo;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
};
using LPWSADATA = WSADATA*;

// ---- Addresses ------------------------------------------------------------------
struct in_addr {
  union {
    union {
      struct {
        UCHAR s_b1, s_b2, s_b3, s_b4;
      } S_un_b;
      struct {
        USHORT s_w1, s_w2;
      } S_un_w;
      ULONG S_addr;
    } S_un;
    ULONG s_addr;  // the same four bytes, network order
  };
};
struct sockaddr {
  u_short sa_family;
  char sa_data[14];
};
struct sockaddr_in {
  SHORT sin_family;
  u_short sin_port;  // network order
  in_addr sin_addr;
  char sin_zero[8];
};
struct in6_addr {
  union {
    UCHAR Byte[16];
    USHORT Word[8];
  } u;
};
struct sockaddr_in6 {
  SHORT sin6_family;
  u_short sin6_port;
  u_long sin6_flowinfo;
  in6_addr sin6_addr;
  u_long sin6_scope_id;
};
struct sockaddr_storage {
  SHORT ss_family;
  char ss_pad1[6];
  std::int64_t ss_align;
  char ss_pad2[112];
};
static_assert(sizeof(in_addr) == 4 && sizeof(sockaddr) == 16 && sizeof(sockaddr_in) == 16);
static_assert(sizeof(sockaddr_in6) == 28 && sizeof(sockaddr_storage) == 128);

struct hostent {
  char* h_name;
  char** h_aliases;
  SHORT h_addrtype;
  SHORT h_length;
  char** h_addr_list;
};

// Name resolution result. Note the field order: the canonical name comes
// before the address (the host's record has them the other way round).
struct addrinfo {
  int ai_flags;
  int ai_family;
  int ai_socktype;
  int ai_protocol;
  std::size_t ai_addrlen;
  char* ai_canonname;
  sockaddr* ai_addr;
  addrinfo* ai_next;
};
using ADDRINFOA = addrinfo;
using PADDRINFOA = addrinfo*;

// ---- Constants --------------------------------------------------------------------
inline constexpr int AF_INET = 2;
inline constexpr int AF_INET6 = 23;
inline constexpr int SOCK_STREAM = 1;
inline constexpr int IPPROTO_TCP = 6;
inline constexpr int SOL_SOCKET = 0xFFFF;
inline constexpr u_long INADDR_ANY = 0x00000000;
inline constexpr u_long INADDR_NONE = 0xFFFFFFFFu;
inline constexpr int MSG_PEEK = 0x2;

// Events of WSAAsyncSelect; the notification's lParam carries the event in
// its low word and the error in its high word.
inline constexpr LONG FD_READ = 0x01;
inline constexpr LONG FD_WRITE = 0x02;
inline constexpr LONG FD_ACCEPT = 0x08;
inline constexpr LONG FD_CONNECT = 0x10;
inline constexpr LONG FD_CLOSE = 0x20;
constexpr WORD WSAGETSELECTEVENT(LPARAM l) { return LOWORD(static_cast<DWORD_PTR>(l)); }
constexpr WORD WSAGETSELECTERROR(LPARAM l) { return HIWORD(static_cast<DWORD_PTR>(l)); }

// Error codes.
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int EAI_NONAME = WSAHOST_NOT_FOUND;

// ---- Procedures --------------------------------------------------------------------
// The socket functions report their errors through the thread's last error,
// which WSAGetLastError reads.
int WINAPI WSAGetLastError();
int WINAPI WSAStartup(WORD versionRequested, LPWSADATA data);
int WINAPI WSACleanup();
int WINAPI WSAAsyncSelect(SOCKET s, HWND window, u_int message, LONG events);
int WINAPI getaddrinfo(const char* nodeName, const char* serviceName, const ADDRINFOA* hints,
                       PADDRINFOA* result);
void WINAPI freeaddrinfo(PADDRINFOA info);
hostent* WINAPI gethostbyaddr(const char* address, int length, int type);
hostent* WINAPI gethostbyname(const char* name);
int WINAPI gethostname(char* name, int length);
// The names are in parentheses so that a byte-order macro of the host's
// headers, if one is in scope, cannot rewrite them.
u_short WINAPI(ntohs)(u_short networkShort);
u_short WINAPI(htons)(u_short hostShort);
int WINAPI connect(SOCKET s, const sockaddr* name, int nameLength);
SOCKET WINAPI socket(int family, int type, int protocol);
int WINAPI send(SOCKET s, const char* buffer, int length, int flags);
int WINAPI sendto(SOCKET s, const char* buffer, int length, int flags, const sockaddr* to, int toLength);
int WINAPI recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* fromLength);
SOCKET WINAPI accept(SOCKET s, sockaddr* address, int* addressLength);
int WINAPI closesocket(SOCKET s);
int WINAPI shutdown(SOCKET s, int how);
int WINAPI listen(SOCKET s, int backlog);
int WINAPI bind(SOCKET s, const sockaddr* name, int nameLength);
u_long WINAPI inet_addr(const char* text);
int WINAPI recv(SOCKET s, char* buffer, int length, int flags);
int WINAPI setsockopt(SOCKET s, int level, int optionName, const char* optionValue, int optionLength);

}  // namespace standin
