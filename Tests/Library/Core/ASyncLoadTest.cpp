// Asynchronous loading: packed parameters, the job queue, loader threads,
// main-thread requests and complete-now jobs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "DxHandle.h"
#include "DxMemory.h"
#include "RuDSyncLoad.h"
#include "Library/Core/LogTestUtil.h"
#include "Support/Gate.h"
#include "Support/LoaderThreads.h"

namespace {

using namespace GameLib;
using Clock = std::chrono::steady_clock;

class ASyncLoadTest : public ::testing::Test {
 protected:
  // The messages these tests cause go to a log of their own, not to a
  // Log.txt in the working directory.
  logtest::LogCapture logFile_;

  void SetUp() override {
    ASyncLoad_ResetForTests();
    Handle_ResetForTests();
  }
  void TearDown() override {
    ASyncLoad_ResetForTests();
    Handle_ResetForTests();
  }
  // Serves main-thread requests until `done` holds or ten seconds pass.
  template <typename Done>
  static bool PumpUntil(Done done) {
    return testsupport::ServeLoadersUntil(done);
  }
};

TEST_F(ASyncLoadTest, PackedStringsCarryTheirByteCountAndNullIsTwoBytes) {
  std::uint8_t block[20];
  std::memset(block, 0xEE, sizeof(block));
  int offset = 0;
  ASSERT_EQ(ASyncParam_PutString(block, &offset, nullptr), 0);
  ASSERT_EQ(ASyncParam_PutString(block, &offset, u"ab"), 0);
  ASSERT_EQ(ASyncParam_PutString(block, &offset, u""), 0);
  EXPECT_EQ(offset, 14);
  // The count covers itself, the text and the terminator; an empty string
  // (count 4) stays apart from a null one (count 2).
  const std::uint8_t expected[] = {0x02, 0x00, 0x08, 0x00, 'a', 0, 'b', 0, 0, 0, 0x04, 0x00, 0, 0};
  EXPECT_EQ(std::memcmp(block, expected, sizeof(expected)), 0);
  EXPECT_EQ(block[14], 0xEE);

  int read = 0;
  EXPECT_EQ(ASyncParam_GetString(block, &read), nullptr);
  const char16_t* text = ASyncParam_GetString(block, &read);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"ab");
  text = ASyncParam_GetString(block, &read);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text[0], 0);
  EXPECT_EQ(read, offset);

  // Too long for the 16-bit count: refused, offset kept.
  const std::u16string longText(32766, u'x');
  int measure = 4;
  EXPECT_EQ(ASyncParam_PutString(nullptr, &measure, longText.c_str()), -1);
  EXPECT_EQ(measure, 4);
  EXPECT_EQ(ASyncParam_PutString(nullptr, &measure, longText.substr(1).c_str()), 0);
  EXPECT_EQ(measure, 4 + 0xFFFF - 1);
}

TEST_F(ASyncLoadTest, MeasuredSizeMatchesTheWrittenJobAndEveryKindReadsBack) {
  int value = 0;
  const std::uint8_t bytes[3] = {9, 8, 7};
  auto pack = [&](void* block) {
    int offset = 0;
    ASyncParam_PutInt(block, &offset, -5);
    ASyncParam_PutStruct(block, &offset, bytes, 3);  // odd: padded to keep strings aligned
    ASyncParam_PutString(block, &offset, u"グラフ.png");
    ASyncParam_PutInt64(block, &offset, 0x0123456789ABCDEFLL);
    ASyncParam_PutPointer(block, &offset, &value);
    ASyncParam_PutStruct(block, &offset, nullptr, 0);
    ASyncParam_PutBlock(block, &offset, bytes, 3);  // a 64-bit count, padded to 8
    ASyncParam_PutInt(block, &offset, 77);
    return offset;
  };
  const int size = pack(nullptr);
  EXPECT_EQ(size, 4 + 6 + (2 + 2 * 8) + 8 + 8 + 2 + 16 + 4);
  ASyncLoadData* job = ASyncLoad_AllocData(size);
  ASSERT_NE(job, nullptr);
  std::uint8_t* block = ASyncLoadData_Parameters(job);
  EXPECT_EQ(pack(block), size);
  // 64-bit values and pointers take 8 bytes, low half first.
  EXPECT_EQ(block[4 + 6 + 18], 0xEF);
  EXPECT_EQ(block[4 + 6 + 18 + 7], 0x01);

  int offset = 0;
  EXPECT_EQ(ASyncParam_GetInt(block, &offset), -5);
  int structSize = -1;
  const auto* readBytes = static_cast<const std::uint8_t*>(ASyncParam_GetStruct(block, &offset, &structSize));
  ASSERT_EQ(structSize, 3);
  EXPECT_EQ(std::memcmp(readBytes, bytes, 3), 0);
  EXPECT_EQ(std::u16string(ASyncParam_GetString(block, &offset)), u"グラフ.png");
  EXPECT_EQ(ASyncParam_GetInt64(block, &offset), 0x0123456789ABCDEFLL);
  EXPECT_EQ(ASyncParam_GetPointer(block, &offset), &value);
  ASyncParam_GetStruct(block, &offset, &structSize);
  EXPECT_EQ(structSize, 0);
  std::uint64_t blockSize = 0;
  const auto* copied = static_cast<const std::uint8_t*>(ASyncParam_GetBlock(block, &offset, &blockSize));
  ASSERT_EQ(blockSize, 3u);
  EXPECT_EQ(std::memcmp(copied, bytes, 3), 0);
  EXPECT_EQ(ASyncParam_GetInt(block, &offset), 77);
  EXPECT_EQ(offset, size);
  DXFREE(job);
  // A block the job's 32-bit offsets cannot reach is refused, offset kept.
  int measure = 4;
  EXPECT_EQ(ASyncParam_PutBlock(nullptr, &measure, bytes, 0x7FFFFFF0u), -1);
  EXPECT_EQ(measure, 4);
}

void Nothing(ASyncLoadData*) {}

ASyncLoadData* NewJob(ASyncLoadFunction function = &Nothing) {
  ASyncLoadData* job = ASyncLoad_AllocData(0);
  if (job != nullptr) job->Function = function;
  return job;
}

TEST_F(ASyncLoadTest, AJobBlockThatCannotBeAllocatedIsLoggedOnALineOfItsOwn) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(ASyncLoad_AllocData(-1), nullptr);
  EXPECT_EQ(ASyncLoad_AllocData(0x7FFFFFFF), nullptr);
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string total = std::to_string(0x7FFFFFFFll + static_cast<long long>(sizeof(ASyncLoadData)));
  EXPECT_NE(log.find("非同期読み込みデータを格納するメモリ領域 " + total + "Byte の確保に失敗しました\r\n"),
            std::string::npos)
      << log;
}

TEST_F(ASyncLoadTest, QueueIndexesDeletionResultsAndTheFullQueue) {
  ASyncLoadData* refused = NewJob();
  EXPECT_EQ(ASyncLoad_QueueData(refused), -1);  // not initialised: the job stays the caller's
  DXFREE(refused);
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  EXPECT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), -1);

  ASyncLoadData* jobs[3];
  for (int i = 0; i < 3; ++i) {
    jobs[i] = NewJob();
    ASSERT_EQ(ASyncLoad_QueueData(jobs[i]), 0);
    EXPECT_EQ(jobs[i]->Index, i);
  }
  EXPECT_EQ(ASyncLoad_GetQueuedCount(), 3);

  // A started job is left alone when asked not to touch running jobs.
  jobs[1]->Started = 1;
  EXPECT_EQ(ASyncLoad_DeleteData(1, 1), -2);
  EXPECT_EQ(ASyncLoad_GetQueuedCount(), 3);
  int done = 0;
  jobs[2]->DoneFlag = &done;
  EXPECT_EQ(ASyncLoad_DeleteData(2, 1), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(ASyncLoad_DeleteData(2, 0), -1);
  EXPECT_EQ(ASyncLoad_DeleteData(-1, 0), -1);
  EXPECT_EQ(ASyncLoad_DeleteData(kASyncLoadQueueMax, 0), -1);
  // Removing the highest entry lowers the high-water index: the next job
  // takes index 2 again, then 3.
  ASyncLoadData* again = NewJob();
  ASSERT_EQ(ASyncLoad_QueueData(again), 0);
  EXPECT_EQ(again->Index, 2);
  EXPECT_EQ(ASyncLoad_DeleteData(1, 0), 0);
  ASyncLoadData* next = NewJob();
  ASSERT_EQ(ASyncLoad_QueueData(next), 0);
  EXPECT_EQ(next->Index, 3);

  // Fill the queue: past the highest index the first empty entry is used.
  while (ASyncLoad_GetQueuedCount() < kASyncLoadQueueMax) {
    ASyncLoadData* job = NewJob();
    ASSERT_EQ(ASyncLoad_QueueData(job), 0);
    if (ASyncLoad_GetQueuedCount() == kASyncLoadQueueMax) {
      EXPECT_EQ(job->Index, 1);
    }
  }
  ASyncLoadData* overflow = NewJob();
  testing::internal::CaptureStderr();
  EXPECT_EQ(ASyncLoad_QueueData(overflow), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("非同期読み込みデータの数が許容量を越えました終了します"),
            std::string::npos);
  DXFREE(overflow);
}

TEST_F(ASyncLoadTest, AllowedThreadCountFollowsTheProcessorsOrTheSetCount) {
  struct Case {
    int setBefore;  // 0: none
    int processors;
    int allowed;
  };
  const Case cases[] = {{0, 1, 1}, {0, 2, 1}, {0, 8, 7}, {0, 64, 32}, {50, 4, 32}, {-3, 4, 1}, {5, 2, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.setBefore << " " << c.processors);
    ASyncLoad_ResetForTests();
    if (c.setBefore != 0) ASyncLoad_SetThreadCount(c.setBefore);
    ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
    ASSERT_EQ(ASyncLoad_SetupThreads(c.processors), 0);
    EXPECT_EQ(ASyncLoad_GetThreadCount(), 32);
    EXPECT_EQ(ASyncLoad_GetAllowedThreadCount(), c.allowed);
    EXPECT_EQ(ASyncLoad_GetAwakeCount(), 0);  // all wait suspended
    ASyncLoad_SetThreadCount(40);
    EXPECT_EQ(ASyncLoad_GetAllowedThreadCount(), 32);
    EXPECT_EQ(ASyncLoad_CloseThreads(), 0);
    EXPECT_EQ(ASyncLoad_GetAwakeCount(), 0);
  }
}

// A job that asks the main thread to compute something and hands the
// answer back through the handle's result.
struct SquareRequest {
  MainThreadRequest Base;
  int Input;
  std::uint32_t RanOn;
};
int RunSquare(MainThreadRequest* request) {
  auto* r = reinterpret_cast<SquareRequest*>(request);
  r->RanOn = Thread_GetCurrentId();
  return r->Input * r->Input;
}

std::atomic<int> g_finished{0};
std::atomic<int> g_wrongThread{0};
std::atomic<std::uint32_t> g_mainThread{0};

void SquareJob(ASyncLoadData* job) {
  int offset = 0;
  const int handle = ASyncParam_GetInt(ASyncLoadData_Parameters(job), &offset);
  const int input = ASyncParam_GetInt(ASyncLoadData_Parameters(job), &offset);
  if (Thread_GetCurrentId() == g_mainThread.load()) ++g_wrongThread;
  SquareRequest request{};
  request.Base.Function = &RunSquare;
  request.Input = input;
  const int result = ASyncLoad_RequestMainThread(&request.Base);
  if (request.RanOn != g_mainThread.load()) ++g_wrongThread;
  HandleHeader* data = Handle_GetData(handle);
  if (data != nullptr) data->ASyncResult = result;
  Handle_DecASyncLoadCount(handle);
  ++g_finished;
}

TEST_F(ASyncLoadTest, JobsRunOnLoaderThreadsAndTheirRequestsRunOnTheMainThread) {
  g_mainThread = Thread_GetCurrentId();
  g_finished = 0;
  g_wrongThread = 0;
  ASSERT_EQ(ASyncLoad_Initialize(g_mainThread.load()), 0);
  ASSERT_EQ(ASyncLoad_SetupThreads(4), 0);  // three loaders at once
  ASSERT_EQ(Handle_RegisterType(HandleType_File, sizeof(HandleHeader), 64, nullptr, nullptr, nullptr, "File"), 0);

  constexpr int kJobs = 40;
  std::vector<int> handles;
  for (int i = 0; i < kJobs; ++i) {
    const int handle = Handle_Add(HandleType_File, 1, -1);
    ASSERT_NE(handle, -1);
    handles.push_back(handle);
    int size = 0;
    ASyncParam_PutInt(nullptr, &size, 0);
    ASyncParam_PutInt(nullptr, &size, 0);
    ASyncLoadData* job = ASyncLoad_AllocData(size);
    ASSERT_NE(job, nullptr);
    job->Function = &SquareJob;
    int offset = 0;
    ASyncParam_PutInt(ASyncLoadData_Parameters(job), &offset, handle);
    ASyncParam_PutInt(ASyncLoadData_Parameters(job), &offset, i);
    ASSERT_EQ(ASyncLoad_QueueData(job), 0);
  }
  ASSERT_TRUE(PumpUntil([] { return g_finished.load() == kJobs && ASyncLoad_GetQueuedCount() == 0; }));
  EXPECT_EQ(g_wrongThread.load(), 0);
  for (int i = 0; i < kJobs; ++i) {
    EXPECT_EQ(Handle_GetASyncLoadState(handles[i]), 0);
    EXPECT_EQ(Handle_GetData(handles[i])->ASyncResult, i * i);
  }
  EXPECT_TRUE(PumpUntil([] { return ASyncLoad_GetAwakeCount() == 0; }));  // all asleep again
}

TEST_F(ASyncLoadTest, RequestsFromOtherThreadsAndPumpsOffTheMainThreadAreRefused) {
  int calls = 0;
  struct CountRequest {
    MainThreadRequest Base;
    int* Calls;
  };
  auto run = [](MainThreadRequest* request) { return ++*reinterpret_cast<CountRequest*>(request)->Calls; };
  CountRequest request{{run, 0, 0}, &calls};

  // Only loader threads may ask: not before the machinery starts, and not
  // the main thread itself.
  testing::internal::CaptureStderr();
  EXPECT_EQ(ASyncLoad_ProcessMainThreadRequests(), -1);
  EXPECT_EQ(ASyncLoad_RequestMainThread(&request.Base), -1);
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  EXPECT_EQ(ASyncLoad_IsMainThread(), 1);
  EXPECT_EQ(ASyncLoad_RequestMainThread(&request.Base), -1);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(ASyncLoad_ProcessMainThreadRequests(), 0);
  EXPECT_EQ(calls, 0);
  const std::string ownLog = testing::internal::GetCapturedStderr();
  EXPECT_NE(ownLog.find("非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました"), std::string::npos);
  int otherPump = 0, otherRequest = 0, otherIsMain = -1;
  testing::internal::CaptureStderr();
  std::thread other([&] {
    otherIsMain = ASyncLoad_IsMainThread();
    otherPump = ASyncLoad_ProcessMainThreadRequests();
    otherRequest = ASyncLoad_RequestMainThread(&request.Base);
  });
  other.join();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(otherIsMain, 0);
  EXPECT_EQ(otherPump, -1);
  EXPECT_EQ(otherRequest, -1);
  EXPECT_NE(log.find("非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました"), std::string::npos);
  // The refused requests did not stay listed: a pump runs nothing.
  EXPECT_EQ(ASyncLoad_ProcessMainThreadRequests(), 0);
  EXPECT_EQ(calls, 0);
}

testsupport::Gate g_gate;
std::atomic<int> g_blockerRunning{0};
std::atomic<std::uint32_t> g_blockerThread{0};
std::atomic<std::uint32_t> g_completedThread{0};
// Runs until the gate opens, then asks the main thread for a call and ends
// once it is served: the main thread serves such calls only while it waits
// for a job, so the job cannot end before someone waits for it.
void BlockingJob(ASyncLoadData*) {
  g_blockerThread = Thread_GetCurrentId();
  g_blockerRunning = 1;
  ASyncLoad_NoteChange();  // tells the serving main thread
  if (!g_gate.Wait()) return;
  MainThreadRequest request{};
  request.Function = [](MainThreadRequest*) { return 0; };
  ASyncLoad_RequestMainThread(&request);
}
void RecordingJob(ASyncLoadData*) { g_completedThread = Thread_GetCurrentId(); }

TEST_F(ASyncLoadTest, CompleteNowRunsAWaitingJobOnTheExtraThread) {
  g_gate.Close();
  g_blockerRunning = 0;
  g_completedThread = 0;
  ASyncLoad_SetThreadCount(1);
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  ASSERT_EQ(ASyncLoad_SetupThreads(8), 0);
  ASyncLoadData* blocker = NewJob(&BlockingJob);
  ASSERT_EQ(ASyncLoad_QueueData(blocker), 0);
  ASSERT_TRUE(PumpUntil([] { return g_blockerRunning.load() == 1; }));

  // The only allowed loader is busy: the second job waits in the queue.
  ASyncLoadData* waiting = NewJob(&RecordingJob);
  ASSERT_EQ(ASyncLoad_QueueData(waiting), 0);
  const int index = waiting->Index;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(g_completedThread.load(), 0u);
  EXPECT_EQ(ASyncLoad_CompleteData(index), 0);
  EXPECT_NE(g_completedThread.load(), 0u);
  EXPECT_NE(g_completedThread.load(), Thread_GetCurrentId());
  EXPECT_NE(g_completedThread.load(), g_blockerThread.load());
  EXPECT_EQ(ASyncLoad_GetQueuedCount(), 1);  // the blocker is still there
  EXPECT_EQ(ASyncLoad_CompleteData(index), -1);  // gone

  // Completing the running job waits for its end. The job ends only after
  // the main thread served its call, which it does while it waits.
  ASSERT_EQ(blocker->Index, 0);
  g_gate.Open();
  EXPECT_EQ(ASyncLoad_CompleteData(0), 0);
  EXPECT_EQ(ASyncLoad_GetQueuedCount(), 0);

  // Only the main thread may complete jobs.
  int fromOther = 0;
  std::thread other([&] { fromOther = ASyncLoad_CompleteData(0); });
  other.join();
  EXPECT_EQ(fromOther, -1);
}

testsupport::Gate g_heldGate;
std::atomic<int> g_heldRunning{0};
// Holds the extra thread until the gate opens.
void HeldJob(ASyncLoadData*) {
  g_heldRunning = 1;
  ASyncLoad_NoteChange();
  g_heldGate.Wait();
}
// The window's pump: a quit while `g_quitting` holds; otherwise it lets the
// held job go on.
std::atomic<int> g_quitting{0};
int QuitOrReleasePump() {
  if (g_quitting.load() != 0) return -1;
  g_heldGate.Open();
  return 0;
}

// A wait cut short by a quit leaves its job running on the extra thread;
// the next job completed at once must still run, not be taken for done
// when the earlier one ends.
TEST_F(ASyncLoadTest, AJobCompletedWhileTheExtraThreadEndsAnEarlierOneStillRuns) {
  g_gate.Close();
  g_heldGate.Close();
  g_blockerRunning = 0;
  g_heldRunning = 0;
  g_completedThread = 0;
  g_quitting = 1;
  ASyncLoad_SetThreadCount(1);
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  ASSERT_EQ(ASyncLoad_SetupThreads(8), 0);
  ASyncLoad_SetMessagePump(&QuitOrReleasePump);
  ASyncLoadData* blocker = NewJob(&BlockingJob);
  ASSERT_EQ(ASyncLoad_QueueData(blocker), 0);
  ASSERT_TRUE(PumpUntil([] { return g_blockerRunning.load() == 1; }));

  // The only loader is busy: the held job goes to the extra thread, and the
  // quit ends the wait for it while it still runs.
  ASyncLoadData* held = NewJob(&HeldJob);
  ASSERT_EQ(ASyncLoad_QueueData(held), 0);
  EXPECT_EQ(ASyncLoad_CompleteData(held->Index), 0);
  ASSERT_TRUE(PumpUntil([] { return g_heldRunning.load() == 1; }));
  EXPECT_EQ(ASyncLoad_GetQueuedCount(), 2);

  // The next job is completed at once; the pump lets the held one end
  // while the main thread waits.
  g_quitting = 0;
  ASyncLoadData* next = NewJob(&RecordingJob);
  ASSERT_EQ(ASyncLoad_QueueData(next), 0);
  EXPECT_EQ(ASyncLoad_CompleteData(next->Index), 0);
  EXPECT_NE(g_completedThread.load(), 0u);
  EXPECT_NE(g_completedThread.load(), g_blockerThread.load());
  EXPECT_EQ(ASyncLoad_GetQueuedCount(), 1);  // only the blocker

  g_gate.Open();
  EXPECT_EQ(ASyncLoad_CompleteData(blocker->Index), 0);
  EXPECT_EQ(ASyncLoad_GetQueuedCount(), 0);
  ASyncLoad_SetMessagePump(nullptr);
}

TEST_F(ASyncLoadTest, CompleteNowWithoutThreadsRunsTheJobOnTheCaller) {
  g_completedThread = 0;
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  ASyncLoadData* job = NewJob(&RecordingJob);
  ASSERT_EQ(ASyncLoad_QueueData(job), 0);
  EXPECT_EQ(ASyncLoad_CompleteData(job->Index), 0);
  EXPECT_EQ(g_completedThread.load(), Thread_GetCurrentId());
  EXPECT_EQ(ASyncLoad_GetQueuedCount(), 0);
}

}  // namespace
