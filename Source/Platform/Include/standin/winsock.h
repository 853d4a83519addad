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
inline constexpr int AF_UNSPEC = 0;
inline constexpr int AF_INET = 2;
inline constexpr int AF_INET6 = 23;
inline constexpr int PF_UNSPEC = AF_UNSPEC;
inline constexpr int PF_INET = AF_INET;
inline constexpr int PF_INET6 = AF_INET6;
inline constexpr int SOCK_STREAM = 1;
inline constexpr int SOCK_DGRAM = 2;
inline constexpr int SOCK_RAW = 3;
inline constexpr int IPPROTO_IP = 0;
inline constexpr int IPPROTO_TCP = 6;
inline constexpr int IPPROTO_UDP = 17;
inline constexpr int IPPROTO_IPV6 = 41;
inline constexpr int SOL_SOCKET = 0xFFFF;
inline constexpr int SO_DEBUG = 0x0001;
inline constexpr int SO_ACCEPTCONN = 0x0002;
inline constexpr int SO_REUSEADDR = 0x0004;
inline constexpr int SO_KEEPALIVE = 0x0008;
inline constexpr int SO_DONTROUTE = 0x0010;
inline constexpr int SO_BROADCAST = 0x0020;
inline constexpr int SO_LINGER = 0x0080;
inline constexpr int SO_OOBINLINE = 0x0100;
inline constexpr int SO_EXCLUSIVEADDRUSE = ~SO_REUSEADDR;
inline constexpr int SO_SNDBUF = 0x1001;
inline constexpr int SO_RCVBUF = 0x1002;
inline constexpr int SO_SNDTIMEO = 0x1005;
inline constexpr int SO_RCVTIMEO = 0x1006;
inline constexpr int SO_ERROR = 0x1007;
inline constexpr int SO_TYPE = 0x1008;
inline constexpr int TCP_NODELAY = 0x0001;
inline constexpr int SOMAXCONN = 0x7FFFFFFF;
inline constexpr u_long INADDR_ANY = 0x00000000;
inline constexpr u_long INADDR_LOOPBACK = 0x7F000001;
inline constexpr u_long INADDR_BROADCAST = 0xFFFFFFFFu;
inline constexpr u_long INADDR_NONE = 0xFFFFFFFFu;
inline constexpr int SD_RECEIVE = 0;
inline constexpr int SD_SEND = 1;
inline constexpr int SD_BOTH = 2;
inline constexpr int MSG_OOB = 0x1;
inline constexpr int MSG_PEEK = 0x2;
inline constexpr int MSG_DONTROUTE = 0x4;
inline constexpr int AI_PASSIVE = 0x0001;
inline constexpr int AI_CANONNAME = 0x0002;
inline constexpr int AI_NUMERICHOST = 0x0004;

// Events of WSAAsyncSelect; the notification's lParam carries the event in
// its low word and the error in its high word.
inline constexpr LONG FD_READ = 0x01;
inline constexpr LONG FD_WRITE = 0x02;
inline constexpr LONG FD_OOB = 0x04;
inline constexpr LONG FD_ACCEPT = 0x08;
inline constexpr LONG FD_CONNECT = 0x10;
inline constexpr LONG FD_CLOSE = 0x20;
constexpr WORD WSAGETSELECTEVENT(LPARAM l) { return LOWORD(static_cast<DWORD_PTR>(l)); }
constexpr WORD WSAGETSELECTERROR(LPARAM l) { return HIWORD(static_cast<DWORD_PTR>(l)); }

// Error codes.
inline constexpr int WSABASEERR = 10000;
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAESOCKTNOSUPPORT = 10044;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEPFNOSUPPORT = 10046;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAEDISCON = 10101;
inline constexpr int WSATYPE_NOT_FOUND = 10109;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;
inline constexpr int WSA_NOT_ENOUGH_MEMORY = 8;
inline constexpr int EAI_AGAIN = WSATRY_AGAIN;
inline constexpr int EAI_BADFLAGS = WSAEINVAL;
inline constexpr int EAI_FAIL = WSANO_RECOVERY;
inline constexpr int EAI_FAMILY = WSAEAFNOSUPPORT;
inline constexpr int EAI_MEMORY = WSA_NOT_ENOUGH_MEMORY;
inline constexpr int EAI_NONAME = WSAHOST_NOT_FOUND;
inline constexpr int EAI_SERVICE = WSATYPE_NOT_FOUND;
inline constexpr int EAI_SOCKTYPE = WSAESOCKTNOSUPPORT;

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
