// The stand-in's ws2_32.dll: its export map and the socket procedures.
// WSAStartup refuses with WSASYSNOTREADY (the network subsystem is not
// ready), so every later call reports WSANOTINITIALISED through the
// thread's last error, as the system does when start-up has not succeeded.
// The byte-order helpers are pure and work.
// Left out on Linux: host sockets; the player never starts WinSock (its socket layer makes no handle).
#include <bit>
#include <iterator>

#include "Core/BuiltinModules.h"
#include "standin/kernel32.h"
#include "standin/winsock.h"

namespace standin {

namespace {

template <typename T>
T NotStarted(T result) {
  SetLastError(static_cast<DWORD>(WSANOTINITIALISED));
  return result;
}

u_short SwapToNetworkOrder(u_short value) {
  if constexpr (std::endian::native == std::endian::big) return value;
  return static_cast<u_short>((value >> 8) | (value << 8));
}

}  // namespace

// Winsock's error is the thread's last error.
int WINAPI WSAGetLastError() { return static_cast<int>(GetLastError()); }

int WINAPI WSAStartup(WORD, LPWSADATA) {
  SetLastError(static_cast<DWORD>(WSASYSNOTREADY));
  return WSASYSNOTREADY;
}
int WINAPI WSACleanup() { return NotStarted(SOCKET_ERROR); }
int WINAPI WSAAsyncSelect(SOCKET, HWND, u_int, LONG) { return NotStarted(SOCKET_ERROR); }
int WINAPI getaddrinfo(const char*, const char*, const ADDRINFOA*, PADDRINFOA* result) {
  if (result != nullptr) *result = nullptr;
  return NotStarted(WSANOTINITIALISED);
}
void WINAPI freeaddrinfo(PADDRINFOA) {}
hostent* WINAPI gethostbyaddr(const char*, int, int) { return NotStarted<hostent*>(nullptr); }
hostent* WINAPI gethostbyname(const char*) { return NotStarted<hostent*>(nullptr); }
int WINAPI gethostname(char*, int) { return NotStarted(SOCKET_ERROR); }
u_short WINAPI(ntohs)(u_short networkShort) { return SwapToNetworkOrder(networkShort); }
u_short WINAPI(htons)(u_short hostShort) { return SwapToNetworkOrder(hostShort); }
int WINAPI connect(SOCKET, const sockaddr*, int) { return NotStarted(SOCKET_ERROR); }
SOCKET WINAPI socket(int, int, int) { return NotStarted(INVALID_SOCKET); }
int WINAPI send(SOCKET, const char*, int, int) { return NotStarted(SOCKET_ERROR); }
int WINAPI sendto(SOCKET, const char*, int, int, const sockaddr*, int) { return NotStarted(SOCKET_ERROR); }
int WINAPI recvfrom(SOCKET, char*, int, int, sockaddr*, int*) { return NotStarted(SOCKET_ERROR); }
SOCKET WINAPI accept(SOCKET, sockaddr*, int*) { return NotStarted(INVALID_SOCKET); }
int WINAPI closesocket(SOCKET) { return NotStarted(SOCKET_ERROR); }
int WINAPI shutdown(SOCKET, int) { return NotStarted(SOCKET_ERROR); }
int WINAPI listen(SOCKET, int) { return NotStarted(SOCKET_ERROR); }
int WINAPI bind(SOCKET, const sockaddr*, int) { return NotStarted(SOCKET_ERROR); }
u_long WINAPI inet_addr(const char*) { return INADDR_NONE; }
int WINAPI recv(SOCKET, char*, int, int) { return NotStarted(SOCKET_ERROR); }
int WINAPI setsockopt(SOCKET, int, int, const char*, int) { return NotStarted(SOCKET_ERROR); }

namespace {

const ProcExport kWs2_32Exports[] = {
    STANDIN_EXPORT(WSAGetLastError, Implemented),
    STANDIN_EXPORT(WSAStartup, Refusing),
    STANDIN_EXPORT(WSACleanup, Refusing),
    STANDIN_EXPORT(WSAAsyncSelect, Refusing),
    STANDIN_EXPORT(getaddrinfo, Refusing),
    STANDIN_EXPORT(freeaddrinfo, Refusing),
    STANDIN_EXPORT(gethostbyaddr, Refusing),
    STANDIN_EXPORT(gethostbyname, Refusing),
    STANDIN_EXPORT(gethostname, Refusing),
    STANDIN_EXPORT(ntohs, Implemented),
    STANDIN_EXPORT(htons, Implemented),
    STANDIN_EXPORT(connect, Refusing),
    STANDIN_EXPORT(socket, Refusing),
    STANDIN_EXPORT(send, Refusing),
    STANDIN_EXPORT(sendto, Refusing),
    STANDIN_EXPORT(recvfrom, Refusing),
    STANDIN_EXPORT(accept, Refusing),
    STANDIN_EXPORT(closesocket, Refusing),
    STANDIN_EXPORT(shutdown, Refusing),
    STANDIN_EXPORT(listen, Refusing),
    STANDIN_EXPORT(bind, Refusing),
    STANDIN_EXPORT(inet_addr, Refusing),
    STANDIN_EXPORT(recv, Refusing),
    STANDIN_EXPORT(setsockopt, Refusing),
};

}  // namespace

const ModuleDefinition& Ws2_32Module() {
  static const ModuleDefinition module{u"ws2_32.dll", kWs2_32Exports, std::size(kWs2_32Exports)};
  return module;
}

}  // namespace standin
