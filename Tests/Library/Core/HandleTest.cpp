// Handle manager: value layout, validation failures, check values across
// deletion and re-registration, slot choice, callbacks, resizing and
// deletion coordinated with pending loads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "DxHandle.h"
#include "RuDSyncLoad.h"
#include "Library/Core/LogTestUtil.h"
#include "Support/LoaderThreads.h"

namespace {

using namespace GameLib;

struct TestData {
  HandleHeader Header;
  int Value;
};

constexpr int kType = HandleType_Graph;
constexpr int kOtherType = HandleType_Sound;

class HandleTest : public ::testing::Test {
 protected:
  // The messages these tests cause go to a log of their own, not to a
  // Log.txt in the working directory.
  logtest::LogCapture logFile_;

  void SetUp() override {
    Handle_ResetForTests();
    ASyncLoad_ResetForTests();
  }
  void TearDown() override {
    Handle_ResetForTests();
    ASyncLoad_ResetForTests();
  }
  static void Register(int type, int maxNum, HandleDeleteCallback onDelete = nullptr, const char* name = "Graph") {
    ASSERT_EQ(Handle_RegisterType(type, sizeof(TestData), maxNum, nullptr, onDelete, nullptr, name), 0);
  }
  static std::vector<int> LiveList(int type) {
    std::vector<int> handles;
    const HandleManager& manager = HandleManagerArray[type];
    for (const HandleList* node = manager.ListFirst.Next; node != &manager.ListLast; node = node->Next) {
      EXPECT_EQ(node->Next->Prev, node);
      handles.push_back(node->Handle);
    }
    return handles;
  }
};

TEST_F(HandleTest, ValueLayoutPutsTypeCheckAndIndexInTheirBits) {
  const int handle = MakeHandleValue(17, 0xAB, 0x2345);
  EXPECT_EQ(static_cast<std::uint32_t>(handle), (17u << 26) | (0xABu << 18) | 0x2345u);
  EXPECT_EQ(HandleTypeOf(handle), 17);
  EXPECT_EQ(HandleCheckOf(handle), 0xAB);
  EXPECT_EQ(HandleIndexOf(handle), 0x2345);
  EXPECT_EQ(MakeHandleValue(31, 255, 0x3FFFF), 0x7FFFFFFF);

  // The first handle of a fresh type: check value 1, index 0.
  Register(kType, 8);
  const int first = Handle_Add(kType, 0, -1);
  EXPECT_EQ(first, MakeHandleValue(kType, 1, 0));
  const HandleHeader* data = Handle_GetData(first);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->Handle, first);
  EXPECT_EQ(data->CheckValue, 1);
  EXPECT_EQ(data->DataSize, static_cast<int>(sizeof(TestData)));
  EXPECT_EQ(data->ASyncLoadCount, 0);
  EXPECT_EQ(data->ASyncDataIndex, -1);
  EXPECT_EQ(data->List.Data, data);
}

TEST_F(HandleTest, EveryValidationFailureRefusesEveryOperation) {
  Register(kType, 4);
  Register(kOtherType, 4, nullptr, "Sound");
  const int live = Handle_Add(kType, 0, -1);  // index 0, check 1
  Handle_Add(kType, 0, -1);                   // index 1, check 2
  ASSERT_EQ(live, MakeHandleValue(kType, 1, 0));

  struct Case {
    const char* what;
    int handle;
  };
  const Case cases[] = {
      {"type not set up", MakeHandleValue(HandleType_Music, 1, 0)},
      {"minus one", -1},
      {"minus two", -2},
      {"minus four", -4},
      {"error bit on a live value", static_cast<int>(static_cast<std::uint32_t>(live) | 0x80000000u)},
      {"index at the maximum", MakeHandleValue(kType, 1, 4)},
      {"index far past the maximum", MakeHandleValue(kType, 1, 0x3FFFF)},
      {"free slot", MakeHandleValue(kType, 3, 2)},
      {"wrong check value", MakeHandleValue(kType, 2, 0)},
      {"same slot of another type", MakeHandleValue(kOtherType, 1, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int lost = 0;
    EXPECT_EQ(Handle_GetData(c.handle), nullptr);
    EXPECT_EQ(Handle_GetASyncLoadState(c.handle), -1);
    EXPECT_EQ(Handle_SetLostFlagPointer(c.handle, &lost), -1);
    EXPECT_EQ(Handle_IncASyncLoadCount(c.handle, 0), -1);
    EXPECT_EQ(Handle_DecASyncLoadCount(c.handle), -1);
    EXPECT_EQ(Handle_ResizeData(c.handle, 256), -1);
    EXPECT_EQ(Handle_WaitASyncLoad(c.handle), -1);
    EXPECT_EQ(Handle_Delete(c.handle), -1);
  }
  // None of them touched the live handles.
  EXPECT_EQ(HandleManagerArray[kType].Num, 2);
  EXPECT_NE(Handle_GetData(live), nullptr);
  EXPECT_EQ(Handle_GetASyncLoadState(live), 0);
}

TEST_F(HandleTest, CheckValuesRunOneTo254ThenZeroAndSurviveReRegistration) {
  Register(kType, 1);
  std::vector<int> checks;
  int previous = -1;
  for (int i = 0; i < 256; ++i) {
    const int handle = Handle_Add(kType, 0, -1);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(HandleIndexOf(handle), 0);
    checks.push_back(HandleCheckOf(handle));
    // The value of the slot's previous handle no longer validates.
    if (previous != -1) {
      EXPECT_EQ(Handle_GetData(previous), nullptr);
    }
    ASSERT_EQ(Handle_Delete(handle), 0);
    previous = handle;
  }
  EXPECT_EQ(checks[0], 1);
  EXPECT_EQ(checks[253], 254);
  EXPECT_EQ(checks[254], 0);  // the 255th handle
  EXPECT_EQ(checks[255], 1);

  // A handle of an ended type never validates against the type set up again.
  const int old = Handle_Add(kType, 0, -1);
  ASSERT_EQ(HandleCheckOf(old), 2);
  ASSERT_EQ(Handle_TerminateType(kType), 0);
  EXPECT_EQ(Handle_GetData(old), nullptr);
  EXPECT_EQ(Handle_TerminateType(kType), -1);
  Register(kType, 1);
  EXPECT_EQ(Handle_GetData(old), nullptr);
  const int renewed = Handle_Add(kType, 0, -1);
  EXPECT_EQ(HandleCheckOf(renewed), 3);
  EXPECT_EQ(Handle_GetData(old), nullptr);
  // Registering a type that is set up is refused.
  EXPECT_EQ(Handle_RegisterType(kType, sizeof(TestData), 1, nullptr, nullptr, nullptr, "Graph"), -1);
}

TEST_F(HandleTest, SlotsGrowPastTheUsedRangeThenFillFreeSlotsAndReuseKeepsTheValue) {
  Register(kType, 4);
  int h[4];
  for (int i = 0; i < 4; ++i) {
    h[i] = Handle_Add(kType, 0, -1);
    EXPECT_EQ(HandleIndexOf(h[i]), i);
  }
  EXPECT_EQ(LiveList(kType), (std::vector<int>{h[3], h[2], h[1], h[0]}));  // newest first
  ASSERT_EQ(Handle_Delete(h[0]), 0);
  ASSERT_EQ(Handle_Delete(h[2]), 0);
  EXPECT_EQ(HandleManagerArray[kType].AreaMin, 1);
  EXPECT_EQ(HandleManagerArray[kType].AreaMax, 3);
  EXPECT_EQ(LiveList(kType), (std::vector<int>{h[3], h[1]}));

  // No room past the highest; the lowest - 1 is 0, below 1: first free slot.
  const int a = Handle_Add(kType, 0, -1);
  EXPECT_EQ(HandleIndexOf(a), 0);
  // Reusing a freed value takes its slot and check value again.
  const int b = Handle_Add(kType, 0, h[2]);
  EXPECT_EQ(b, h[2]);
  EXPECT_NE(Handle_GetData(h[2]), nullptr);
  // A reuse value whose slot is taken gets an ordinary slot (none is left).
  EXPECT_EQ(HandleManagerArray[kType].Num, 4);

  // The highest used index moves down to the next used slot.
  ASSERT_EQ(Handle_Delete(h[3]), 0);
  EXPECT_EQ(HandleManagerArray[kType].AreaMax, 2);
  ASSERT_EQ(Handle_Delete(a), 0);
  EXPECT_EQ(HandleManagerArray[kType].AreaMin, 1);
  ASSERT_EQ(Handle_Delete(h[1]), 0);
  ASSERT_EQ(Handle_Delete(b), 0);
  EXPECT_EQ(HandleManagerArray[kType].Num, 0);
  EXPECT_EQ(HandleManagerArray[kType].AreaMin, 0);
  EXPECT_EQ(HandleManagerArray[kType].AreaMax, 0);
  EXPECT_TRUE(LiveList(kType).empty());
}

TEST_F(HandleTest, FullTableLogsTheLimitWithTheTypeNameAndLeavesTheTypeAlone) {
  Register(kType, 2, nullptr, "Graph");
  ASSERT_NE(Handle_Add(kType, 0, -1), -1);
  ASSERT_NE(Handle_Add(kType, 0, -1), -1);
  const int nextCheck = HandleManagerArray[kType].NextCheck;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Handle_Add(kType, 0, -1), -1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Graphハンドルの数が限界数( 2 )に達していて新たなハンドルを作成できません"), std::string::npos) << log;
  // The message ends its line: the next entry starts a stamped line of its own.
  EXPECT_NE(log.find("作成できません\r\n"), std::string::npos) << log;
  EXPECT_EQ(HandleManagerArray[kType].Num, 2);
  EXPECT_EQ(HandleManagerArray[kType].NextCheck, nextCheck);
  EXPECT_EQ(Handle_Add(HandleType_Music, 0, -1), -1);  // not set up
}

int g_keepValue = 0;
int KeepMarked(HandleHeader* data) { return reinterpret_cast<TestData*>(data)->Value == g_keepValue ? 1 : 0; }
int IsOdd(HandleHeader* data) { return (reinterpret_cast<TestData*>(data)->Value & 1) != 0 ? 0 : 1; }

TEST_F(HandleTest, LostFlagsDeleteCallbacksAndDeleteAll) {
  Register(kType, 16, &KeepMarked);
  g_keepValue = 3;
  int handles[6];
  int lost[6] = {};
  for (int i = 0; i < 6; ++i) {
    handles[i] = Handle_Add(kType, 0, -1);
    reinterpret_cast<TestData*>(Handle_GetData(handles[i]))->Value = i;
    ASSERT_EQ(Handle_SetLostFlagPointer(handles[i], &lost[i]), 0);
  }

  // The callback keeps value 3: the handle stays valid and its flag untouched.
  EXPECT_EQ(Handle_Delete(handles[3]), 0);
  EXPECT_NE(Handle_GetData(handles[3]), nullptr);
  EXPECT_EQ(lost[3], 0);
  EXPECT_EQ(Handle_Delete(handles[0]), 0);
  EXPECT_EQ(lost[0], -1);
  EXPECT_EQ(Handle_GetData(handles[0]), nullptr);

  // Odd values go (3 is kept by its callback); the scan ends although 3 stays.
  EXPECT_EQ(Handle_DeleteAll(kType, &IsOdd), 0);
  EXPECT_EQ(lost[1], -1);
  EXPECT_EQ(lost[5], -1);
  EXPECT_EQ(lost[3], 0);
  EXPECT_EQ(lost[2], 0);
  EXPECT_NE(Handle_GetData(handles[2]), nullptr);
  EXPECT_NE(Handle_GetData(handles[4]), nullptr);

  EXPECT_EQ(Handle_DeleteAll(kType, nullptr), 0);
  EXPECT_EQ(lost[2], -1);
  EXPECT_EQ(lost[4], -1);
  EXPECT_EQ(HandleManagerArray[kType].Num, 1);  // only the kept one
  EXPECT_EQ(Handle_DeleteAll(HandleType_Music, nullptr), -1);

  // Ending the type releases even the kept block.
  EXPECT_EQ(Handle_TerminateType(kType), 0);
  EXPECT_EQ(lost[3], -1);
  EXPECT_EQ(HandleManagerArray[kType].Table, nullptr);
}

TEST_F(HandleTest, ResizeKeepsTheDataAndRelinksTheListNode) {
  Register(kType, 8);
  const int older = Handle_Add(kType, 0, -1);
  const int middle = Handle_Add(kType, 0, -1);
  const int newer = Handle_Add(kType, 0, -1);
  reinterpret_cast<TestData*>(Handle_GetData(middle))->Value = 1234;
  ASSERT_EQ(Handle_ResizeData(middle, 4096), 0);
  HandleHeader* data = Handle_GetData(middle);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->DataSize, 4096);
  EXPECT_EQ(reinterpret_cast<TestData*>(data)->Value, 1234);
  EXPECT_EQ(data->List.Data, data);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  EXPECT_EQ(bytes[4095], 0);  // the new part is cleared
  EXPECT_EQ(LiveList(kType), (std::vector<int>{newer, middle, older}));
  // The nodes next to the sentinels move too.
  ASSERT_EQ(Handle_ResizeData(newer, 2048), 0);
  ASSERT_EQ(Handle_ResizeData(older, 1024), 0);
  EXPECT_EQ(LiveList(kType), (std::vector<int>{newer, middle, older}));
  EXPECT_EQ(HandleManagerArray[kType].ListLast.Prev, &Handle_GetData(older)->List);
  EXPECT_EQ(Handle_ResizeData(middle, static_cast<int>(sizeof(HandleHeader)) - 1), -1);
  EXPECT_EQ(Handle_Delete(middle), 0);
  EXPECT_EQ(LiveList(kType), (std::vector<int>{newer, older}));
}

struct FinishedLog {
  int handle = -1;
  int calls = 0;
};
void OnFinished(int handle, void* parameter) {
  auto* log = static_cast<FinishedLog*>(parameter);
  log->handle = handle;
  ++log->calls;
}

TEST_F(HandleTest, PendingLoadCountRunsTheFinishedCallbackOrTheDeferredDelete) {
  Register(kType, 8);
  const int handle = Handle_Add(kType, 1, -1);
  EXPECT_EQ(Handle_GetASyncLoadState(handle), 1);
  FinishedLog log;
  HandleHeader* data = Handle_GetData(handle);
  data->FinishedCallback = &OnFinished;
  data->FinishedParameter = &log;
  EXPECT_EQ(Handle_IncASyncLoadCount(handle, 7), 0);
  EXPECT_EQ(data->ASyncLoadCount, 2);
  EXPECT_EQ(data->ASyncDataIndex, 7);
  EXPECT_EQ(Handle_DecASyncLoadCount(handle), 0);
  EXPECT_EQ(log.calls, 0);
  EXPECT_EQ(Handle_DecASyncLoadCount(handle), 0);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.handle, handle);
  EXPECT_EQ(Handle_GetASyncLoadState(handle), 0);
  EXPECT_EQ(Handle_WaitASyncLoad(handle), 0);
  // No load pending: a further decrement is refused.
  EXPECT_EQ(Handle_DecASyncLoadCount(handle), -1);

  const int doomed = Handle_Add(kType, 1, -1);
  int lost = 0;
  Handle_SetLostFlagPointer(doomed, &lost);
  Handle_GetData(doomed)->DeleteRequested = 1;
  EXPECT_EQ(Handle_DecASyncLoadCount(doomed), 0);
  EXPECT_EQ(lost, -1);
  EXPECT_EQ(Handle_GetData(doomed), nullptr);
}

void NeverRuns(ASyncLoadData*) { ADD_FAILURE() << "a removed job ran"; }

TEST_F(HandleTest, DeletingAHandleWhoseLoadIsQueuedTakesTheJobOutOfTheQueue) {
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  Register(kType, 8);
  const int handle = Handle_Add(kType, 0, -1);
  ASyncLoadData* job = ASyncLoad_AllocData(8);
  ASSERT_NE(job, nullptr);
  job->Function = &NeverRuns;
  int done = 0;
  ASSERT_EQ(ASyncLoad_QueueData(job), 0);  // no threads: it stays queued
  job->DoneFlag = &done;
  ASSERT_EQ(Handle_IncASyncLoadCount(handle, job->Index), 0);
  ASSERT_EQ(ASyncLoad_GetQueuedCount(), 1);

  EXPECT_EQ(Handle_Delete(handle), 0);
  EXPECT_EQ(ASyncLoad_GetQueuedCount(), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(Handle_GetData(handle), nullptr);
}

// A loader job that ends its handle's load with g_loadResult; a failed load
// removes the handle.
int g_loadHandle = -1;
int g_loadResult = 0;
void FinishingJob(ASyncLoadData*) { Handle_FinishASyncLoad(g_loadHandle, g_loadResult, g_loadResult != 0); }

// The checked lookup finishes a pending load first, or leaves it as asked;
// after a failed load it finds nothing. Without loader threads a finished
// job runs on the caller, so each case is one fixed sequence.
TEST_F(HandleTest, LoadedDataFinishesAPendingLoadOrLeavesItAsAsked) {
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  Register(kType, 8);
  struct Case {
    PendingLoad pending;
    int result;
    bool otherThread;
    bool found;
    int stateAfter;  // Handle_GetASyncLoadState: -1 gone, 0 loaded, 1 pending
  };
  const Case cases[] = {
      {PendingLoad::Finish, 0, false, true, 0},
      {PendingLoad::Finish, -1, false, false, -1},
      {PendingLoad::FinishOrAbsent, 0, false, true, 0},
      {PendingLoad::FinishOrAbsent, -1, false, false, -1},
      {PendingLoad::FinishOrAbsent, 0, true, false, 1},  // only the main thread finishes loads
      {PendingLoad::Ignore, 0, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(&c - cases));
    const int handle = Handle_Add(kType, 0, -1);
    ASSERT_GE(handle, 0);
    g_loadHandle = handle;
    g_loadResult = c.result;
    ASyncLoadData* job = ASyncLoad_AllocData(0);
    ASSERT_NE(job, nullptr);
    job->Function = &FinishingJob;
    ASSERT_EQ(Handle_QueueASyncLoad(kType, handle, job), 0);
    EXPECT_EQ(Handle_GetLoadedData(handle, kOtherType, c.pending), nullptr);

    HandleHeader* data = nullptr;
    if (c.otherThread) {
      std::thread other([&] { data = Handle_GetLoadedData(handle, kType, c.pending); });
      other.join();
    } else {
      data = Handle_GetLoadedData(handle, kType, c.pending);
    }
    EXPECT_EQ(data != nullptr, c.found);
    if (c.found) EXPECT_EQ(data, Handle_GetData(handle));
    EXPECT_EQ(Handle_GetASyncLoadState(handle), c.stateAfter);
    Handle_Delete(handle);  // takes a job still queued out of the queue
    EXPECT_EQ(ASyncLoad_GetQueuedCount(), 0);
  }
}

std::atomic<int> g_jobStarted{0};
std::atomic<int> g_jobFinished{0};
std::atomic<int> g_jobHandle{-1};
std::atomic<int> g_jobRequestsDelete{0};
std::atomic<int> g_deleteCalled{0};
// Served on the main thread: 1 once the test has entered Handle_Delete.
int SawDeleteCalled(MainThreadRequest*) { return g_deleteCalled.load(); }
void SlowJob(ASyncLoadData*) {
  g_jobStarted = 1;
  // The job ends only after the main thread, already inside Handle_Delete
  // (the only place that serves requests once the flag is set), served one
  // of its requests: so the delete really meets a running job, however the
  // threads are scheduled.
  MainThreadRequest request{&SawDeleteCalled, 0, 0};
  while (ASyncLoad_RequestMainThread(&request) == 0) {
  }
  g_jobFinished = 1;
  // A loader may ask for the handle to go once its load ends.
  if (g_jobRequestsDelete != 0) Handle_GetData(g_jobHandle.load())->DeleteRequested = 1;
  Handle_DecASyncLoadCount(g_jobHandle.load());
}

TEST_F(HandleTest, DeletingAHandleWhoseLoadIsRunningWaitsForTheLoad) {
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  ASSERT_EQ(ASyncLoad_SetupThreads(2), 0);
  Register(kType, 8);
  for (int requestsDelete : {0, 1}) {
    SCOPED_TRACE(requestsDelete);
    const int handle = Handle_Add(kType, 0, -1);
    int lost = 0;
    Handle_SetLostFlagPointer(handle, &lost);
    g_jobHandle = handle;
    g_jobStarted = 0;
    g_jobFinished = 0;
    g_jobRequestsDelete = requestsDelete;
    g_deleteCalled = 0;
    ASyncLoadData* job = ASyncLoad_AllocData(0);
    ASSERT_NE(job, nullptr);
    job->Function = &SlowJob;
    // The count is raised before the job can run to its end.
    Handle_IncASyncLoadCount(handle, -1);
    ASSERT_EQ(ASyncLoad_QueueData(job), 0);
    Handle_GetData(handle)->ASyncDataIndex = job->Index;
    testsupport::ServeLoadersUntil([&] { return g_jobStarted != 0; });
    ASSERT_EQ(g_jobStarted, 1);

    // The running job is not touched; the delete waits for its end (and
    // finds the handle gone when the loader deleted it itself).
    g_deleteCalled = 1;
    EXPECT_EQ(Handle_Delete(handle), 0);
    EXPECT_EQ(g_jobFinished, 1);
    EXPECT_EQ(lost, -1);
    EXPECT_EQ(Handle_GetData(handle), nullptr);
    EXPECT_EQ(HandleManagerArray[kType].Num, 0);
  }
}

}  // namespace
