// Network handles: the layer that was never started answers the library end,
// the pump step and stray socket events; an attached layer receives and sends
// packets through a scripted socket module, accepts connections and deletes
// finished handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DxHandle.h"
#include "DxNetwork.h"
#include "DxWinAPI.h"
#include "RuDSyncLoad.h"
#include "Library/Core/LogTestUtil.h"
#include "standin/module.h"

namespace {

using namespace GameLib;
using namespace standin;

// A scripted socket module: one connection's incoming bytes, of which the
// first `arrived` can be read, and the bytes sent, taken at most `sendChunk`
// bytes a call with every other call refused as "would block".
struct FakeSockets {
  std::vector<std::uint8_t> incoming;
  // Larger than any script here, so by default everything in `incoming` can be read; ReadAll
  // lowers it to stage a slow arrival.
  std::size_t arrived = 1 << 20;
  std::vector<std::uint8_t> sent;
  std::size_t sendChunk = 1 << 20;
  bool blockEveryOtherSend = false;
  // Counted only while blockEveryOtherSend is set, because FakeSend tests that flag first.
  int sendCalls = 0;
  int lastError = 0;
  std::vector<SOCKET> closed;
  SOCKET acceptResult = INVALID_SOCKET;
  SOCKET selectedSocket = 0;
  UINT selectedMessage = 0;
  LONG selectedEvents = 0;
};
FakeSockets g_fake;

// Hands out the smallest of the requested length, the bytes left and the bytes arrived. With
// nothing to give it fails with "would block" instead of returning 0, since a 0 from recv means
// that the peer has closed the connection.
int WINAPI FakeRecv(SOCKET, char* buffer, int length, int flags) {
  const std::size_t n = std::min({static_cast<std::size_t>(length), g_fake.incoming.size(), g_fake.arrived});
  if (n == 0) {
    g_fake.lastError = WSAEWOULDBLOCK;
    return SOCKET_ERROR;
  }
  std::memcpy(buffer, g_fake.incoming.data(), n);
  // A peek leaves the script untouched, so the same bytes can be read again. A real read takes
  // them off the front and lowers `arrived` by the same amount, which keeps it the count of bytes
  // readable now.
  if ((flags & MSG_PEEK) == 0) {
    g_fake.incoming.erase(g_fake.incoming.begin(), g_fake.incoming.begin() + n);
    g_fake.arrived -= n;
  }
  return static_cast<int>(n);
}
int WINAPI FakeSend(SOCKET, const char* buffer, int length, int) {
  // The old count is tested: call 0 is accepted, call 1 refused, call 2 accepted. A refused call
  // takes no bytes, so the sender has to offer them again.
  if (g_fake.blockEveryOtherSend && (g_fake.sendCalls++ % 2) == 1) {
    g_fake.lastError = WSAEWOULDBLOCK;
    return SOCKET_ERROR;
  }
  const std::size_t n = std::min(static_cast<std::size_t>(length), g_fake.sendChunk);
  g_fake.sent.insert(g_fake.sent.end(), buffer, buffer + n);
  return static_cast<int>(n);
}
int WINAPI FakeLastError() { return g_fake.lastError; }
int WINAPI FakeClose(SOCKET s) {
  g_fake.closed.push_back(s);
  return 0;
}
SOCKET WINAPI FakeAccept(SOCKET, sockaddr* address, int* length) {
  if (g_fake.acceptResult == INVALID_SOCKET) {
    g_fake.lastError = WSAEWOULDBLOCK;
    return INVALID_SOCKET;
  }
  // The whole address structure is copied out below, so the caller has to announce room for it.
  EXPECT_EQ(*length, 16);
  sockaddr_in in{};
  in.sin_family = 2;
  const std::uint8_t port[2] = {0x1F, 0x90};  // 8080 in network order
  // Copied as bytes, so the port stays in network order on any host: 0x1F * 256 + 0x90 = 8080.
  std::memcpy(&in.sin_port, port, 2);
  const std::uint8_t ip[4] = {127, 0, 0, 1};
  std::memcpy(&in.sin_addr, ip, 4);
  std::memcpy(address, &in, sizeof(in));
  return g_fake.acceptResult;
}
// Only records the request. No event ever arrives by itself; the tests deliver each one through
// NetWork_HandleSocketMessage.
int WINAPI FakeSelect(SOCKET s, HWND, u_int message, LONG events) {
  g_fake.selectedSocket = s;
  g_fake.selectedMessage = message;
  g_fake.selectedEvents = events;
  return 0;
}

const ProcExport kSocketExports[] = {
    {"recv", ToProc(&FakeRecv), ProcTier::Emulated},
    {"send", ToProc(&FakeSend), ProcTier::Emulated},
    {"WSAGetLastError", ToProc(&FakeLastError), ProcTier::Emulated},
    {"closesocket", ToProc(&FakeClose), ProcTier::Emulated},
    {"accept", ToProc(&FakeAccept), ProcTier::Emulated},
    {"WSAAsyncSelect", ToProc(&FakeSelect), ProcTier::Emulated},
};
const ModuleDefinition kSockets{u"ws2_32.dll", kSocketExports, std::size(kSocketExports)};

// Builds the wire form of a packet: a four-byte length, lowest byte first, then the payload. "abc"
// becomes 03 00 00 00 61 62 63, and an empty string becomes four zero bytes.
void AppendPacket(std::vector<std::uint8_t>& out, const std::string& bytes) {
  const auto n = static_cast<std::uint32_t>(bytes.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Sizes the result from the buffer's own count before reading. Packets come out joined, with no
// boundary between them.
std::string Drain(RingBuffer* buffer) {
  std::string out(static_cast<std::size_t>(buffer->Size), '\0');
  EXPECT_EQ(RingBuffer_Get(buffer, out.data(), buffer->Size, 0), 0);
  return out;
}

const HWND kWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5005));
// FakeRecv and FakeSend ignore the socket, so this number matters only for finding the handle that
// an event belongs to.
constexpr SOCKET kSocket = 41;

class NetworkTest : public ::testing::Test {
 protected:
  // The messages these tests cause go to a log of their own, not to a
  // Log.txt in the working directory.
  logtest::LogCapture logFile_;

  // The layer and the handles are process-wide, as is g_fake, so each test clears all three and
  // starts with a layer that is not running.
  void SetUp() override {
    NetWork_ResetForTests();
    Handle_ResetForTests();
    g_fake = FakeSockets{};
  }
  // The log capture is a member, so it outlives this step and also catches what the resets write.
  // The bound functions are released before the registry that supplied the fakes is reset.
  void TearDown() override {
    NetWork_ResetForTests();
    Handle_ResetForTests();
    WinAPI_ReleaseFunctions();
    ResetModuleRegistry();
  }
  // The fakes are registered first and the functions released next, so that the layer binds to the
  // fakes and not to functions loaded earlier.
  static void Attach() {
    RegisterModule(kSockets);
    WinAPI_ReleaseFunctions();
    ASSERT_EQ(NetWork_AttachForTests(kWindow), 0);
  }
  // The result is null once the handle is deleted, and a pointer fetched earlier must not be used
  // after that.
  static NetWorkData* Data(int handle) { return reinterpret_cast<NetWorkData*>(Handle_GetData(handle)); }
  // Lets the incoming bytes arrive three at a time, each followed by a read
  // event.
  static void ReadAll() {
    g_fake.arrived = 0;
    // Each turn shrinks the part not yet arrived by up to three bytes, whether or not the handler
    // reads, since a read lowers both counts alike. 26 bytes take nine events; the limit of 100
    // only stops a runaway loop.
    for (int i = 0; i < 100 && g_fake.arrived < g_fake.incoming.size(); ++i) {
      g_fake.arrived = std::min(g_fake.arrived + 3, g_fake.incoming.size());
      EXPECT_EQ(NetWork_HandleSocketMessage(kWindow, kNetWorkSocketMessage, kSocket, FD_READ), 1);
    }
  }
};

TEST_F(NetworkTest, LayerNeverStartedAnswersTheEndThePumpAndStrayEvents) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(NetWork_Terminate(), 0);
  EXPECT_EQ(NetWork_Process(1), 0);
  EXPECT_EQ(NetWork_Process(0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // A second capture, so that the silence checked above covers just the end and the pump step.
  testing::internal::CaptureStderr();
  EXPECT_EQ(NetWork_HandleSocketMessage(kWindow, kNetWorkSocketMessage, 77, FD_READ), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("通信エラー No.1"), std::string::npos);
  EXPECT_EQ(AcceptNetWork(), -1);
  EXPECT_EQ(RecvSocket(0), -1);
  EXPECT_EQ(SendSocket(0), -1);
}

TEST_F(NetworkTest, PacketsArriveInPiecesAndOnlyWholePacketsCount) {
  Attach();
  const int handle = NetWork_AddConnectedHandleForTests(kSocket, 1, 1);
  ASSERT_NE(handle, -1);
  AppendPacket(g_fake.incoming, "hello");
  AppendPacket(g_fake.incoming, "abc");
  AppendPacket(g_fake.incoming, "");
  AppendPacket(g_fake.incoming, "wxyz");
  g_fake.incoming.resize(g_fake.incoming.size() - 2);  // the last packet is half here
  ReadAll();
  NetWorkData* data = Data(handle);
  // 5 + 3 + 0 bytes from the three whole packets. The two bytes of "wxyz" already here are left
  // out, though its length of 4 is known and 2 are still missing.
  EXPECT_EQ(data->RecvTotal, 8);
  EXPECT_EQ(data->RecvRemain, 2);
  EXPECT_EQ(data->RecvPacketSize, 4);

  // Starts with the missing tail and no new prefix, so the handler must continue the open packet
  // before it looks for the next length. The total then grows by 4 and 1, from 8 to 13.
  g_fake.incoming = {'y', 'z'};
  AppendPacket(g_fake.incoming, "!");
  ReadAll();
  EXPECT_EQ(data->RecvTotal, 13);
  EXPECT_EQ(data->RecvRemain, 0);
  EXPECT_EQ(Drain(&data->RecvBuffer), "helloabcwxyz!");
  // An unknown socket is refused.
  EXPECT_EQ(NetWork_HandleSocketMessage(kWindow, kNetWorkSocketMessage, kSocket + 1, FD_READ), 0);
}

TEST_F(NetworkTest, LengthPastTheSignedRangeMarksTheHandleFailed) {
  Attach();
  const int handle = NetWork_AddConnectedHandleForTests(kSocket, 1, 1);
  // Read lowest byte first, the prefix is 0x80000000 = 2147483648, one more than a signed 32-bit
  // integer can hold.
  g_fake.incoming = {0x00, 0x00, 0x00, 0x80, 1, 2, 3};
  testing::internal::CaptureStderr();
  EXPECT_EQ(RecvSocket(handle), -1);
  // The first call fails on the length and sets ErrorFlag; this one is turned away because of the
  // flag, hence the two different messages checked below.
  EXPECT_EQ(RecvSocket(handle), -1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("受信データを保存するリングバッファのリサイズに失敗しました(データサイズ 2147483648 byte)\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("このネットワークハンドルにはエラーが発生しています in RecvSocket"), std::string::npos);
  EXPECT_EQ(Data(handle)->ErrorFlag, 1);
  EXPECT_EQ(Data(handle)->RecvBuffer.Size, 0);
}

TEST_F(NetworkTest, PartialSendsResumeOnTheNextWriteEventBehindTheLengthPrefix) {
  Attach();
  const int handle = NetWork_AddConnectedHandleForTests(kSocket, 1, 1);
  NetWorkData* data = Data(handle);
  const std::string payload = "0123456789";
  // Fills the still empty ring buffer by hand: room is reserved first, the bytes go to the start
  // of the storage, and End and Size are then set to match.
  ASSERT_EQ(RingBuffer_Reserve(&data->SendBuffer, static_cast<int>(payload.size())), 0);
  std::memcpy(data->SendBuffer.Storage, payload.data(), payload.size());
  data->SendBuffer.End = static_cast<int>(payload.size());
  data->SendBuffer.Size = static_cast<int>(payload.size());

  g_fake.sendChunk = 3;
  g_fake.blockEveryOtherSend = true;
  int events = 0;
  // Bytes can be waiting in three places: the current block, its length prefix and the ring
  // buffer. The transfer is over only when all are empty; the limit of 50 ends the loop if sending
  // stalls.
  while ((data->SendRemain != 0 || data->SendHeaderRemain != 0 || data->SendBuffer.Size != 0) && events < 50) {
    EXPECT_EQ(NetWork_HandleSocketMessage(kWindow, kNetWorkSocketMessage, kSocket, FD_WRITE), 1);
    ++events;
  }
  EXPECT_GT(events, 2);
  std::vector<std::uint8_t> expected;
  AppendPacket(expected, payload);
  // 14 bytes in order, 0A 00 00 00 and then the digits. Equality shows that no refused or partial
  // send lost a byte, repeated one or sent the prefix twice.
  EXPECT_EQ(g_fake.sent, expected);
  EXPECT_EQ(data->ErrorFlag, 0);

  // Raw sends carry no prefix.
  data->PacketModeSend = 0;
  g_fake.sent.clear();
  // Without this the single SendSocket call below could meet a refusal, depending on how many
  // sends came before.
  g_fake.blockEveryOtherSend = false;
  RingBuffer_Reserve(&data->SendBuffer, 2);
  data->SendBuffer.Storage[data->SendBuffer.End] = 'o';
  // The write position is wherever the first transfer left it, so the positions wrap. With a
  // capacity of 16 and End at 15, 'o' goes to 15, 'k' to 0, and End becomes 1.
  data->SendBuffer.Storage[(data->SendBuffer.End + 1) % data->SendBuffer.Capacity] = 'k';
  data->SendBuffer.End = (data->SendBuffer.End + 2) % data->SendBuffer.Capacity;
  data->SendBuffer.Size += 2;
  EXPECT_EQ(SendSocket(handle), 0);
  EXPECT_EQ(g_fake.sent, (std::vector<std::uint8_t>{'o', 'k'}));
}

TEST_F(NetworkTest, CloseEventsAcceptAndThePumpStepDeletingFinishedHandles) {
  Attach();
  // Receives in packets but sends raw; the accepted handle is expected to show the same pair of
  // modes.
  const int listener = NetWork_AddConnectedHandleForTests(100, 1, 0);
  Data(listener)->IsListening = 1;
  NetWork_SetListenHandleForTests(listener);

  g_fake.acceptResult = 7;
  const int accepted = AcceptNetWork();
  ASSERT_NE(accepted, -1);
  NetWorkData* data = Data(accepted);
  EXPECT_EQ(data->Socket, 7u);
  EXPECT_EQ(data->IsConnected, 1);
  EXPECT_EQ(data->PacketModeRecv, 1);
  EXPECT_EQ(data->PacketModeSend, 0);
  EXPECT_EQ(data->Address.d1, 127);
  EXPECT_EQ(data->Address.d4, 1);
  EXPECT_EQ(data->Port, 8080);
  EXPECT_EQ(g_fake.selectedSocket, 7u);
  EXPECT_EQ(g_fake.selectedMessage, kNetWorkSocketMessage);
  EXPECT_EQ(g_fake.selectedEvents, kNetWorkSelectEvents);

  // A failed accept logs the socket error and keeps no handle.
  g_fake.acceptResult = INVALID_SOCKET;
  const int before = HandleManagerArray[HandleType_Network].Num;
  testing::internal::CaptureStderr();
  EXPECT_EQ(AcceptNetWork(), -1);
  // 10035 is WSAEWOULDBLOCK, the error FakeAccept leaves when it has no connection to give.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ネットワークログ。acceptに失敗しました[10035]\r\n"),
            std::string::npos);
  EXPECT_EQ(HandleManagerArray[HandleType_Network].Num, before);

  // The peer closes: the handle is no longer connected and receiving refuses.
  EXPECT_EQ(NetWork_HandleSocketMessage(kWindow, kNetWorkSocketMessage, 7, FD_CLOSE), 1);
  EXPECT_EQ(data->IsConnected, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RecvSocket(accepted), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("有効なネットワークハンドルではありません in RecvSocket"),
            std::string::npos);

  // Auto-delete: closed handles that are to go when closed, and failed ones.
  data->AutoDelete = 1;
  // This handle is closed but has no error, so it goes by this flag; the next one is not closed
  // and goes by its error.
  data->DeleteWhenClosed = 1;
  const int failed = NetWork_AddConnectedHandleForTests(9, 1, 1);
  Data(failed)->AutoDelete = 1;
  Data(failed)->ErrorFlag = 1;
  const int kept = NetWork_AddConnectedHandleForTests(10, 1, 1);
  Data(kept)->ErrorFlag = 1;  // not auto-delete
  // The same step with 0 must leave finished handles alone; deletion happens only in the call with
  // 1.
  EXPECT_EQ(NetWork_Process(0), 0);
  EXPECT_NE(Handle_GetData(accepted), nullptr);
  EXPECT_EQ(NetWork_Process(1), 0);
  // `data` pointed into this handle and is not used from here on.
  EXPECT_EQ(Handle_GetData(accepted), nullptr);
  EXPECT_EQ(Handle_GetData(failed), nullptr);
  EXPECT_NE(Handle_GetData(kept), nullptr);
  EXPECT_NE(std::find(g_fake.closed.begin(), g_fake.closed.end(), SOCKET{7}), g_fake.closed.end());
  EXPECT_NE(std::find(g_fake.closed.begin(), g_fake.closed.end(), SOCKET{9}), g_fake.closed.end());

  // The end deletes every handle (closing its socket) and logs both lines.
  testing::internal::CaptureStderr();
  EXPECT_EQ(NetWork_Terminate(), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ネットワーク関連の終了処理を行います"), std::string::npos);
  EXPECT_NE(log.find("ネットワーク関連の終了処理は完了しました"), std::string::npos);
  EXPECT_EQ(HandleManagerArray[HandleType_Network].Initialized, 0);
  // Socket 10 belongs to the handle that the pump step kept, so only the end can have closed it.
  EXPECT_NE(std::find(g_fake.closed.begin(), g_fake.closed.end(), SOCKET{10}), g_fake.closed.end());
  // Ending a second time is harmless and answers 0, as for a layer that was never started.
  EXPECT_EQ(NetWork_Terminate(), 0);
}

}  // namespace
