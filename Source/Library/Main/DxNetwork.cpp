// Network handles over WinSock, driven from socket events.
#include "DxNetwork.h"

#include <cstdarg>
#include <cstring>

#include "DxBaseFunc.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "DxWinAPI.h"
#include "RuDSyncLoad.h"

namespace GameLib {
namespace {

// Moves bytes between WinSock sockets and the ring buffers of network handles, prompted by window
// messages. NetWork_Process pumps the message window; NetWork_HandleSocketMessage finds the handle
// that owns the socket and receives, sends, accepts or updates the connection flags. In packet
// mode a 4-byte little-endian length precedes the data, and the progress of a half-moved packet
// stays in the handle, so a later event resumes it. The functions ending in Locked expect
// g_net.Lock to be held; AcceptNetWork, RecvSocket and SendSocket take it around them. Nothing
// works until g_net.Started is set, because the lock exists only from then until termination.
struct NetWorkState {
  int Started;  // WinSock started (or the layer attached for tests)
  int WinSockStarted;
  standin::HWND MessageWindow;
  CriticalSectionInfo Lock;
  ThreadInfo ServiceThread;
  // Raised by NetWork_Terminate, which then polls ServiceThreadEndAck before it closes the thread.
  volatile int ServiceThreadEndRequest;
  volatile int ServiceThreadEndAck;
  void* WorkBuffers[2];
  // Set while a receive loop runs. It covers the whole layer, so a nested RecvLocked on a
  // different handle is refused too; Sending does the same for SendLocked.
  int Receiving;
  int Sending;
  int ListenHandle;
};

NetWorkState g_net{};

// The lock must be one its owner can take again: NetWork_Process holds it while dispatching, and a
// socket message handled in that dispatch locks once more on the same thread.
void Lock() { CRITSECT_LOCK(&g_net.Lock); }
void Unlock() { CritSect_Unlock(&g_net.Lock); }

// Null when the handle is not of the network type, so callers with a handle from outside must test
// the result.
NetWorkData* DataOf(int handle) {
  if (HandleTypeOf(handle) != HandleType_Network) return nullptr;
  return reinterpret_cast<NetWorkData*>(Handle_GetData(handle));
}

// The handle type's delete callback: closes the socket and frees the buffers.
int DeleteNetWorkHandle(HandleHeader* header) {
  auto* data = reinterpret_cast<NetWorkData*>(header);
  // Both INVALID_SOCKET and 0 count as "no socket", so a handle whose setup failed early can be
  // deleted without closing anything.
  if (data->Socket != standin::INVALID_SOCKET && data->Socket != 0 && WinAPIData.closesocketFunc != nullptr)
    WinAPIData.closesocketFunc(data->Socket);
  data->Socket = standin::INVALID_SOCKET;
  RingBuffer_Free(&data->RecvBuffer);
  RingBuffer_Free(&data->SendBuffer);
  return 0;
}

// The socket needs an explicit INVALID_SOCKET, as AcceptLocked may delete the new handle before it
// has a real one.
void InitNetWorkHandle(HandleHeader* header) {
  auto* data = reinterpret_cast<NetWorkData*>(header);
  data->Socket = standin::INVALID_SOCKET;
  RingBuffer_Init(&data->RecvBuffer);
  RingBuffer_Init(&data->SendBuffer);
}

// Finished auto-delete handles: closed by the peer and set to go once closed,
// or failed.
int IsNotFinished(HandleHeader* header) {
  const auto* data = reinterpret_cast<const NetWorkData*>(header);
  // 1 keeps the handle. Without AutoDelete it stays even after an error or a close, until someone
  // deletes it.
  if (data->AutoDelete == 0) return 1;
  const bool closed = data->IsConnected == 0 && data->ClosedByPeer != 0 && data->DeleteWhenClosed != 0;
  // An error alone is enough here; a close by the peer also needs DeleteWhenClosed.
  return closed || data->ErrorFlag != 0 ? 0 : 1;
}

// Runs until the window's queue is empty. The window filter leaves messages for the thread's other
// windows alone.
void DispatchWindowMessages() {
  standin::MSG message{};
  while (WinAPI_PeekMessage(&message, g_net.MessageWindow, 0, 0, standin::PM_REMOVE) != 0) {
    if (WinAPIData.TranslateMessageFunc != nullptr) WinAPIData.TranslateMessageFunc(&message);
    WinAPI_DispatchMessage(&message);
  }
}

// Gives the code of the most recent failure, so it has to be read before another socket call can
// replace it. Without WinSock it is 0, which FailedHard does not take for WSAEWOULDBLOCK: a
// missing recv or send function therefore counts as a hard failure.
int LastSocketError() { return WinAPIData.WSAGetLastErrorFunc != nullptr ? WinAPIData.WSAGetLastErrorFunc() : 0; }

int SocketRecv(standin::SOCKET socket, void* buffer, int length, int flags) {
  if (WinAPIData.recvFunc == nullptr) return standin::SOCKET_ERROR;
  return WinAPIData.recvFunc(socket, static_cast<char*>(buffer), length, flags);
}

int SocketSend(standin::SOCKET socket, const void* buffer, int length) {
  if (WinAPIData.sendFunc == nullptr) return standin::SOCKET_ERROR;
  return WinAPIData.sendFunc(socket, static_cast<const char*>(buffer), length, 0);
}

// A failed socket call that is not "try again later" marks the handle.
bool FailedHard(int result) { return result == standin::SOCKET_ERROR && LastSocketError() != standin::WSAEWOULDBLOCK; }

// Drops `count` bytes from the front of a ring buffer.
void DropFront(RingBuffer* buffer, int count) {
  // A buffer with no storage would make the modulo below divide by zero.
  if (buffer->Capacity == 0) return;
  // The sum is made in 64 bits so it cannot overflow. With Capacity 100, Start 95 and count 10 the
  // new Start is 5.
  buffer->Start = static_cast<int>((static_cast<std::int64_t>(buffer->Start) + count) % buffer->Capacity);
  buffer->Size -= count;
}

// Receives up to `wanted` bytes at the ring buffer's write position in at
// most two pieces (up to the end of the storage, then from its start). The
// bytes received, or -1 after a hard socket failure.
int ReceiveIntoRing(NetWorkData* data, int wanted, bool* drained) {
  RingBuffer* buffer = &data->RecvBuffer;
  int received = 0;
  *drained = false;
  while (received < wanted) {
    if (buffer->End == buffer->Capacity) buffer->End = 0;
    // Free space is not checked here: the piece is limited only by the end of the storage and by
    // `wanted`, so the caller must reserve room first. With Capacity 100, End 90 and wanted 30,
    // the first piece is 10 bytes, End wraps to 0 and the second piece is 20.
    int piece = buffer->Capacity - buffer->End;
    if (piece > wanted - received) piece = wanted - received;
    const int result = SocketRecv(data->Socket, buffer->Storage + buffer->End, piece, 0);
    if (result <= 0) {
      *drained = true;
      // Zero bytes or "would block" is no error; what arrived in an earlier piece is still
      // returned.
      if (FailedHard(result)) return -1;
      break;
    }
    buffer->End = (buffer->End + result) % buffer->Capacity;
    buffer->Size += result;
    received += result;
    // A short read means the socket has no more for now, so another call is not worth making.
    if (result < piece) {
      *drained = true;
      break;
    }
  }
  return received;
}

// Takes in what the socket holds and returns 0, or -1 when refused or failed. Failures inside the
// loops set ErrorFlag, which blocks later calls on this handle. IsBusy also keeps a send on the
// same handle from running in between.
int RecvLocked(int handle) {
  NetWorkData* data = DataOf(handle);
  if (data == nullptr || data->IsBusy != 0 || g_net.Receiving != 0) return -1;
  if (data->IsConnected == 0) {
    AddLogTextUTF16(u"有効なネットワークハンドルではありません in RecvSocket\n");
    return -1;
  }
  if (data->ErrorFlag != 0) {
    AddLogTextUTF16(u"このネットワークハンドルにはエラーが発生しています in RecvSocket\n");
    return -1;
  }
  g_net.Receiving = 1;
  data->IsBusy = 1;
  int result = 0;

  if (data->PacketModeRecv != 0) {
    for (;;) {
      // Zero means the stream stands at a length prefix; otherwise an earlier call stopped inside
      // a packet and its remaining bytes come first.
      if (data->RecvRemain == 0) {
        std::uint8_t prefix[4];
        // Peeking takes the prefix whole or not at all. If only 2 of its 4 bytes have arrived they
        // stay in the socket, and no partial prefix has to be remembered.
        if (SocketRecv(data->Socket, prefix, 4, standin::MSG_PEEK) < 4) break;
        if (SocketRecv(data->Socket, prefix, 4, 0) != 4) {
          data->ErrorFlag = 1;
          result = -1;
          break;
        }
        const std::uint32_t length = static_cast<std::uint32_t>(prefix[0]) | (static_cast<std::uint32_t>(prefix[1]) << 8) |
                                     (static_cast<std::uint32_t>(prefix[2]) << 16) |
                                     (static_cast<std::uint32_t>(prefix[3]) << 24);
        // A length past the signed range cannot be held and is refused as a
        // failed resize, never read as a negative count.
        if (length > 0x7FFFFFFFu || RingBuffer_Reserve(&data->RecvBuffer, static_cast<std::int32_t>(length)) != 0) {
          AddLogFormatUTF16(u"受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %u byte)", length);
          data->ErrorFlag = 1;
          result = -1;
          break;
        }
        data->RecvRemain = static_cast<int>(length);
        data->RecvPacketSize = static_cast<int>(length);
      }
      bool drained = false;
      if (data->RecvRemain > 0) {
        const int got = ReceiveIntoRing(data, data->RecvRemain, &drained);
        if (got < 0) {
          data->ErrorFlag = 1;
          result = -1;
          break;
        }
        data->RecvRemain -= got;
      }
      // RecvTotal grows by whole packets, without their prefixes. For a 1000-byte packet of which
      // 600 bytes arrive, RecvRemain becomes 400 and the loop stops; the next call fetches the 400
      // and only then adds 1000.
      if (data->RecvRemain == 0) data->RecvTotal += data->RecvPacketSize;
      if (data->RecvRemain != 0 || drained) break;
    }
  } else {
    // Raw: take what has arrived, in blocks of 64 KiB.
    constexpr int kBlock = 0x10000;
    for (;;) {
      // Done before every block, because ReceiveIntoRing writes up to kBlock bytes without looking
      // at the free space.
      if (RingBuffer_Reserve(&data->RecvBuffer, kBlock) != 0) {
        data->ErrorFlag = 1;
        result = -1;
        break;
      }
      bool drained = false;
      const int got = ReceiveIntoRing(data, kBlock, &drained);
      if (got < 0) {
        data->ErrorFlag = 1;
        result = -1;
        break;
      }
      // Raw mode has no packet bounds, so every byte counts as soon as it is stored.
      data->RecvTotal += got;
      if (drained) break;
    }
  }

  data->IsBusy = 0;
  g_net.Receiving = 0;
  return result;
}

// Sends up to `wanted` bytes from the front of the send buffer in at most
// two pieces; the bytes sent (dropped from the buffer) or -1.
int SendFromRing(NetWorkData* data, int wanted, bool* blocked) {
  RingBuffer* buffer = &data->SendBuffer;
  int sent = 0;
  *blocked = false;
  while (sent < wanted) {
    if (buffer->Start == buffer->Capacity) buffer->Start = 0;
    int piece = buffer->Capacity - buffer->Start;
    if (piece > wanted - sent) piece = wanted - sent;
    const int result = SocketSend(data->Socket, buffer->Storage + buffer->Start, piece);
    if (result <= 0) {
      *blocked = true;
      if (FailedHard(result)) return -1;
      break;
    }
    // Only bytes the socket accepted are dropped, so the rest is still at the front for the next
    // attempt.
    DropFront(buffer, result);
    sent += result;
    if (result < piece) {
      *blocked = true;
      break;
    }
  }
  return sent;
}

// Sends until the buffer is empty or the socket takes no more. SendHeaderRemain and SendRemain
// keep the position, so an FD_WRITE event or another SendSocket carries on at the exact byte.
int SendLocked(int handle) {
  NetWorkData* data = DataOf(handle);
  if (data == nullptr || data->IsBusy != 0 || g_net.Sending != 0) return -1;
  if (data->IsConnected == 0) {
    AddLogTextUTF16(u"有効なネットワークハンドルではありません in SendSocket\n");
    return -1;
  }
  if (data->ErrorFlag != 0) {
    AddLogTextUTF16(u"このネットワークハンドルにはエラーが発生しています in SendSocket\n");
    return -1;
  }
  g_net.Sending = 1;
  data->IsBusy = 1;
  int result = 0;

  for (;;) {
    if (data->PacketModeSend != 0 && data->SendHeaderRemain > 0) {
      // Resumes inside the length: with 3 bytes left, sending starts at SendHeader[1].
      const int sent = SocketSend(data->Socket, data->SendHeader + (4 - data->SendHeaderRemain), data->SendHeaderRemain);
      if (sent <= 0) {
        if (FailedHard(sent)) {
          data->ErrorFlag = 1;
          result = -1;
        }
        break;
      }
      data->SendHeaderRemain -= sent;
      // The data must not start before the whole length is out, or the receiver would read data
      // bytes as part of it.
      if (data->SendHeaderRemain > 0) break;
    }
    // The size is fixed when a send begins. Bytes appended while it is under way stay out of the
    // announced length and form the next packet.
    if (data->SendRemain == 0) {
      if (data->SendBuffer.Size == 0) break;
      // A new send: everything pending, behind its length in packet mode.
      data->SendRemain = data->SendBuffer.Size;
      if (data->PacketModeSend != 0) {
        const auto length = static_cast<std::uint32_t>(data->SendRemain);
        // Lowest byte first, matching what RecvLocked reads: 300 pending bytes give 44, 1, 0, 0.
        for (int i = 0; i < 4; ++i) data->SendHeader[i] = static_cast<std::uint8_t>(length >> (8 * i));
        data->SendHeaderRemain = 4;
        // Goes back to the top so that the header leaves first; SendRemain is already set, so no
        // second header is made.
        continue;
      }
    }
    bool blocked = false;
    const int sent = SendFromRing(data, data->SendRemain, &blocked);
    if (sent < 0) {
      data->ErrorFlag = 1;
      result = -1;
      break;
    }
    data->SendRemain -= sent;
    if (blocked) break;
  }

  data->IsBusy = 0;
  g_net.Sending = 0;
  return result;
}

// Makes the handle first and then accepts into it, so each later failure is undone by
// Handle_Delete, whose callback closes the socket if there is one. Returns the new handle or -1.
int AcceptLocked() {
  auto* listener = reinterpret_cast<NetWorkData*>(
      Handle_GetLoadedData(g_net.ListenHandle, HandleType_Network, PendingLoad::FinishOrAbsent));
  if (listener == nullptr) return -1;

  const int handle = Handle_Add(HandleType_Network, 0, -1);
  NetWorkData* data = handle == -1 ? nullptr : DataOf(handle);
  if (data == nullptr) {
    AddLogTextUTF16(u"accept 用のハンドル作成に失敗しました \n");
    return -1;
  }
  data->IsConnected = 1;
  // The connection inherits the listener's packet modes and address family; the family also
  // decides which address structure accept fills below.
  data->PacketModeRecv = listener->PacketModeRecv;
  data->PacketModeSend = listener->PacketModeSend;
  data->IsIPv6 = listener->IsIPv6;

  standin::sockaddr_in6 address6{};
  standin::sockaddr_in address4{};
  int length = data->IsIPv6 != 0 ? static_cast<int>(sizeof(address6)) : static_cast<int>(sizeof(address4));
  auto* address = data->IsIPv6 != 0 ? reinterpret_cast<standin::sockaddr*>(&address6)
                                     : reinterpret_cast<standin::sockaddr*>(&address4);
  data->Socket = WinAPIData.acceptFunc != nullptr ? WinAPIData.acceptFunc(listener->Socket, address, &length)
                                                  : standin::INVALID_SOCKET;
  if (data->Socket == standin::INVALID_SOCKET) {
    // Logged before the delete, since closing or freeing could change the socket error that the
    // log entry reads.
    NetWork_LogError(u"acceptに失敗しました");
    Handle_Delete(handle);
    return -1;
  }
  auto portOf = [](std::uint16_t networkOrder) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(&networkOrder);
    // Network order has the high byte first: bytes 0x1F, 0x90 give 8080.
    return (b[0] << 8) | b[1];
  };
  if (data->IsIPv6 != 0) {
    for (int i = 0; i < 8; ++i) data->AddressIPv6.Word[i] = address6.sin6_addr.u.Word[i];
    data->Port = portOf(address6.sin6_port);
  } else {
    std::memcpy(&data->Address, &address4.sin_addr, 4);
    data->Port = portOf(address4.sin_port);
  }
  // Besides routing events to the window, WSAAsyncSelect makes the socket non-blocking. The
  // receive and send loops depend on that, as they run until the socket would block.
  if (WinAPIData.WSAAsyncSelectFunc == nullptr ||
      WinAPIData.WSAAsyncSelectFunc(data->Socket, g_net.MessageWindow, kNetWorkSocketMessage, kNetWorkSelectEvents) ==
          standin::SOCKET_ERROR) {
    NetWork_LogError(u"WSAAsyncSelectのエラー in AcceptNetWork");
    Handle_Delete(handle);
    return -1;
  }
  return handle;
}

}  // namespace

// Appends the last socket error to the text and returns -1. Call it right after the failing call.
int NetWork_LogError(const char16_t* format, ...) {
  char16_t text[1024];
  va_list arguments;
  va_start(arguments, format);
  FormatWideStringV(text, 1024, format, arguments);
  va_end(arguments);
  // A formatted entry: it ends its line.
  AddLogFormatUTF16(u"ネットワークログ。%s[%d]", text, LastSocketError());
  return -1;
}

// Stops the service thread before the handles, buffers and lock are torn down. Does nothing when
// the layer is not started.
int NetWork_Terminate() {
  if (g_net.Started == 0) return 0;
  AddLogTextUTF16(u"ネットワーク関連の終了処理を行います \n");
  if (Thread_IsValid(&g_net.ServiceThread) != 0) {
    g_net.ServiceThreadEndRequest = 1;
    while (g_net.ServiceThreadEndAck == 0) Thread_Sleep(1);
    Thread_Close(&g_net.ServiceThread);
  }
  Handle_TerminateType(HandleType_Network);
  for (void*& buffer : g_net.WorkBuffers) {
    if (buffer != nullptr) DXFREE(buffer);
    buffer = nullptr;
  }
  if (g_net.MessageWindow != nullptr) {
    WinAPI_PostMessage(g_net.MessageWindow, standin::WM_CLOSE, 0, 0);
    Lock();
    // WM_CLOSE was only posted, so the queue has to be pumped here for the window to receive it.
    DispatchWindowMessages();
    Unlock();
  }
  CritSect_Delete(&g_net.Lock);
  // Saved because the memset below clears it. It stays 0 after NetWork_AttachForTests, so
  // WSACleanup is not called for a WinSock that was never started.
  const int winSock = g_net.WinSockStarted;
  std::memset(&g_net, 0, sizeof(g_net));
  g_net.ListenHandle = -1;
  if (winSock != 0 && WinAPIData.WSACleanupFunc != nullptr) WinAPIData.WSACleanupFunc();
  AddLogTextUTF16(u"ネットワーク関連の終了処理は完了しました\n");
  return 0;
}

int NetWork_Process(int deleteFinished) {
  if (g_net.MessageWindow == nullptr || g_net.Started == 0) return 0;
  Lock();
  if (HandleManagerArray[HandleType_Network].Initialized != 0) {
    // Runs before the dispatch, so a handle that closes or fails during this call's messages
    // survives until a later call with deleteFinished set.
    if (deleteFinished != 0) Handle_DeleteAll(HandleType_Network, &IsNotFinished);
    DispatchWindowMessages();
  }
  Unlock();
  return 0;
}

// Returns 1 when a handle owns the socket and 0 otherwise. The low half of `event` is the event
// kind and the high half the error code.
int NetWork_HandleSocketMessage(standin::HWND, standin::UINT, standin::SOCKET socket, std::uint32_t event) {
  int handle = -1;
  if (g_net.Started != 0) {
    Lock();
    const HandleManager& manager = HandleManagerArray[HandleType_Network];
    if (manager.Initialized != 0) {
      // ListFirst and ListLast are end markers without a handle of their own, so the walk starts
      // after one and stops at the other.
      for (const HandleList* node = manager.ListFirst.Next; node != &manager.ListLast; node = node->Next) {
        if (static_cast<const NetWorkData*>(node->Data)->Socket == socket) {
          handle = node->Handle;
          break;
        }
      }
    }
  }
  if (handle == -1) {
    // The lock was taken only if the layer was started, so it is released under the same
    // condition.
    if (g_net.Started != 0) Unlock();
    AddLogTextUTF16(u"通信エラー No.1\n");
    return 0;
  }

  NetWorkData* data = DataOf(handle);
  const std::uint32_t kind = event & 0xFFFF;
  if (data->IsBusy != 0) {
    if (kind == static_cast<std::uint32_t>(standin::FD_READ)) data->ReadPending = 1;
    if (kind == static_cast<std::uint32_t>(standin::FD_WRITE)) data->WritePending = 1;
  } else {
    switch (kind) {
      case standin::FD_READ:
        RecvLocked(handle);
        break;
      case standin::FD_WRITE:
        SendLocked(handle);
        break;
      case standin::FD_ACCEPT:
        AcceptLocked();
        break;
      case standin::FD_CONNECT:
        // A failed attempt arrives as FD_CONNECT too: 0x274D0010 is kind 16 with error 10061
        // (connection refused), and the handle stays unconnected.
        if ((event >> 16) == 0) data->IsConnected = 1;
        break;
      case standin::FD_CLOSE:
        // From here RecvLocked and SendLocked refuse the handle, and IsNotFinished may let it go.
        data->IsConnected = 0;
        data->ClosedByPeer = 1;
        break;
      default:
        break;
    }
  }
  Unlock();
  return 1;
}

// Accepts one connection from the listening handle, as an FD_ACCEPT event would.
int AcceptNetWork() {
  if (g_net.Started == 0) return -1;
  Lock();
  const int result = AcceptLocked();
  Unlock();
  return result;
}

int RecvSocket(int handle) {
  if (g_net.Started == 0) return -1;
  Lock();
  const int result = RecvLocked(handle);
  Unlock();
  return result;
}

int SendSocket(int handle) {
  if (g_net.Started == 0) return -1;
  Lock();
  const int result = SendLocked(handle);
  Unlock();
  return result;
}

// Sets up the handle type, lock and window without WinSock or a service thread. The type is
// registered first, so a failure leaves Started at 0 and no lock to delete.
int NetWork_AttachForTests(standin::HWND messageWindow) {
  if (g_net.Started != 0) return -1;
  std::memset(&g_net, 0, sizeof(g_net));
  g_net.ListenHandle = -1;
  if (Handle_RegisterType(HandleType_Network, sizeof(NetWorkData), 8192, &InitNetWorkHandle, &DeleteNetWorkHandle,
                          nullptr, "NetWork") != 0)
    return -1;
  CritSect_Init(&g_net.Lock);
  g_net.MessageWindow = messageWindow;
  g_net.Started = 1;
  return 0;
}

// The handle takes over the socket and closes it when deleted. No events are requested for it, so
// the caller has to deliver them or call RecvSocket and SendSocket directly.
int NetWork_AddConnectedHandleForTests(standin::SOCKET socket, int packetModeRecv, int packetModeSend) {
  if (g_net.Started == 0) return -1;
  const int handle = Handle_Add(HandleType_Network, 0, -1);
  NetWorkData* data = handle == -1 ? nullptr : DataOf(handle);
  if (data == nullptr) return -1;
  data->Socket = socket;
  data->IsConnected = 1;
  data->PacketModeRecv = packetModeRecv;
  data->PacketModeSend = packetModeSend;
  return handle;
}

void NetWork_SetListenHandleForTests(int handle) { g_net.ListenHandle = handle; }

void NetWork_ResetForTests() {
  if (g_net.Started != 0) {
    // Handles go before the lock and the memset. The check allows for a handle type that was
    // already terminated elsewhere.
    if (HandleManagerArray[HandleType_Network].Initialized != 0) Handle_TerminateType(HandleType_Network);
    CritSect_Delete(&g_net.Lock);
  }
  std::memset(&g_net, 0, sizeof(g_net));
  g_net.ListenHandle = -1;
}

}  // namespace GameLib
