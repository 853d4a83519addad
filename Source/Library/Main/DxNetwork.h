// Network handles: WinSock sockets wrapped in handles of type 10 and driven
// by socket events posted to a message window. Data goes either as packets
// (a little-endian u32 length, then the bytes) or raw; each handle buffers it
// in two ring buffers, one per direction.
//
// This program never starts WinSock, opens the message window or registers
// the handle type; the shutdown, the per-pump step and the socket-event
// branch of the window procedure therefore see a layer that is not running
// and do nothing. The receive, send and accept paths are complete for a layer that
// has been attached (NetWork_AttachForTests).
#pragma once

#include <cstdint>

#include "DxHandle.h"
#include "DxRingBuffer.h"
#include "DxThread.h"
#include "standin/types.h"
#include "standin/winsock.h"

namespace GameLib {

// The window message that carries socket events.
inline constexpr standin::UINT kNetWorkSocketMessage = 0x505;
// Events each accepted socket is registered for: read, write and close.
inline constexpr std::int32_t kNetWorkSelectEvents = 0x23;

struct NetWorkIPv4 {
  std::uint8_t d1, d2, d3, d4;
};
struct NetWorkIPv6 {
  std::uint16_t Word[8];
};

// One network handle's data (after the handle header).
struct NetWorkData {
  HandleHeader Header;
  int IsBusy;              // a receive or send runs on this handle
  int IsConnected;
  int IsListening;         // accepts connections
  int ErrorFlag;
  int ClosedByPeer;
  int AutoDelete;          // delete in the per-pump step once finished
  int DeleteWhenClosed;
  int PacketModeRecv;      // 1 = packets, 0 = raw
  int PacketModeSend;
  RingBuffer RecvBuffer;
  int RecvRemain;          // bytes still to come of the packet being received
  int RecvPacketSize;      // length of that packet
  int RecvTotal;           // bytes of whole packets (or raw bytes) received
  RingBuffer SendBuffer;
  int SendRemain;          // bytes still to go of the current send
  int SendHeaderRemain;    // bytes still to go of its length prefix
  std::uint8_t SendHeader[4];
  standin::SOCKET Socket;
  int IsIPv6;
  NetWorkIPv4 Address;
  NetWorkIPv6 AddressIPv6;
  int Port;
  int ReadPending;         // a read event came while the handle was busy
  int WritePending;
};

// Library end step: 0.
int NetWork_Terminate();
// Per-pump step: deletes finished auto-delete handles (with the flag) and
// dispatches the message window's messages; 0.
int NetWork_Process(int deleteFinished);
// The socket-event case of the window procedure: 1 when the socket belongs
// to a handle, 0 (logged) for an unknown socket.
int NetWork_HandleSocketMessage(standin::HWND window, standin::UINT message, standin::SOCKET socket,
                                std::uint32_t event);
// Takes a waiting connection on a listening handle and returns the handle
// made for it, or -1.
int AcceptNetWork();
// Moves arrived data into the handle's receive buffer. Returns 0 or -1.
int RecvSocket(int handle);
// Writes out what waits in the handle's send buffer. Returns 0 or -1.
int SendSocket(int handle);
// Formats the text (library print engine, 1,024 units) and logs it with the
// socket layer's last error; -1.
int NetWork_LogError(const char16_t* format, ...);

// Attaches the layer to a message window and registers handle type 10
// without starting WinSock, so that the socket paths can be driven with a
// test module; -1 when attached already. NetWork_Terminate detaches.
int NetWork_AttachForTests(standin::HWND messageWindow);
// Creates a connected network handle for `socket` in the given packet modes;
// the handle or -1.
int NetWork_AddConnectedHandleForTests(standin::SOCKET socket, int packetModeRecv, int packetModeSend);
// Makes `handle` the listening handle that AcceptNetWork serves.
void NetWork_SetListenHandleForTests(int handle);
// Forgets all state without any socket call. For tests.
void NetWork_ResetForTests();

}  // namespace GameLib
