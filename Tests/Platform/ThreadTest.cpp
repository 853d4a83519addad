#include <gtest/gtest.h>

#include <atomic>

#include "standin/kernel32.h"

namespace {

using namespace standin;

struct Counter {
  std::atomic<int> steps{0};
  std::atomic<bool> stop{false};
  std::atomic<DWORD> threadId{0};
};

DWORD WINAPI ReturnParameter(LPVOID parameter) {
  auto* counter = static_cast<Counter*>(parameter);
  counter->threadId = GetCurrentThreadId();
  counter->steps++;
  return 42;
}

DWORD WINAPI SpinUntilStopped(LPVOID parameter) {
  auto* counter = static_cast<Counter*>(parameter);
  while (!counter->stop) counter->steps++;
  return 7;
}

DWORD WINAPI SuspendSelfThenCount(LPVOID parameter) {
  auto* counter = static_cast<Counter*>(parameter);
  counter->steps = 1;
  SuspendThread(GetCurrentThread());
  counter->steps = 2;
  return 0;
}

DWORD WINAPI EndThroughExitThread(LPVOID) {
  ExitThread(99);
}

TEST(ThreadTest, SuspendedStartRunsOnlyAfterResume) {
  Counter counter;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, ReturnParameter, &counter, CREATE_SUSPENDED, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
  EXPECT_EQ(counter.steps, 0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);

  // Counts go up and down; only the last resume lets the thread run.
  EXPECT_EQ(SuspendThread(thread), 1u);
  EXPECT_EQ(ResumeThread(thread), 2u);
  EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(counter.steps, 1);
  EXPECT_EQ(counter.threadId, id);
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  // An ended thread stays signalled; resuming a thread that is not
  // suspended reports 0.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  EXPECT_EQ(ResumeThread(thread), 0u);
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_EQ(ResumeThread(thread), static_cast<DWORD>(-1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(ThreadTest, ThreadSuspendingItselfWaitsForResume) {
  Counter counter;
  HANDLE thread = CreateThread(nullptr, 0, SuspendSelfThenCount, &counter, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // Resuming before the thread suspended itself has no effect: wait for
  // its suspension first.
  ASSERT_TRUE(standin::WaitForThreadSuspended(thread, 5000));
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(counter.steps, 2);
  CloseHandle(thread);
}

TEST(ThreadTest, SuspendingARunningThreadStopsIt) {
  Counter counter;
  HANDLE thread = CreateThread(nullptr, 0, SpinUntilStopped, &counter, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  while (counter.steps == 0) Sleep(0);
  EXPECT_EQ(SuspendThread(thread), 0u);
  const int frozen = counter.steps;
  Sleep(30);
  EXPECT_EQ(counter.steps, frozen);
  EXPECT_EQ(SuspendThread(thread), 1u);
  EXPECT_EQ(ResumeThread(thread), 2u);
  Sleep(10);
  EXPECT_EQ(counter.steps, frozen);
  EXPECT_EQ(ResumeThread(thread), 1u);
  while (counter.steps == frozen) Sleep(0);
  counter.stop = true;
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 7u);
  CloseHandle(thread);
}

// A suspension right after a resume, while the stopped thread has not yet
// left its stop, is answered at once: each of these rounds used to wait out
// the two-second bound on the answer.
TEST(ThreadTest, ASuspensionRightAfterAResumeIsAnsweredAtOnce) {
  Counter counter;
  HANDLE thread = CreateThread(nullptr, 0, SpinUntilStopped, &counter, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  while (counter.steps == 0) Sleep(0);
  ASSERT_EQ(SuspendThread(thread), 0u);
  for (int round = 0; round < 200; ++round) {
    ASSERT_EQ(ResumeThread(thread), 1u);
    ASSERT_EQ(SuspendThread(thread), 0u);
  }
  counter.stop = true;
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread);
}

struct EventChurn {
  HANDLE event = nullptr;
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
};

DWORD WINAPI ChurnEvent(LPVOID parameter) {
  auto* churn = static_cast<EventChurn*>(parameter);
  while (!churn->stop) {
    SetEvent(churn->event);
    ResetEvent(churn->event);
    WaitForSingleObject(churn->event, 0);
    churn->rounds++;
  }
  return 0;
}

DWORD WINAPI WaitForEvent(LPVOID parameter) {
  auto* churn = static_cast<EventChurn*>(parameter);
  WaitForSingleObject(churn->event, INFINITE);
  churn->rounds++;
  return 0;
}

// A thread suspended while it works with events (inside the stand-in's
// wait lock most of the time) never stops holding that lock: its suspender
// still waits on objects, on the stopped thread too, and sets events. The
// thread does stop, as it leaves the lock, before SuspendThread returns.
TEST(ThreadTest, ASuspenderStillWaitsAndSignalsWhileTheThreadIsStopped) {
  EventChurn churn;
  churn.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE own = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, ChurnEvent, &churn, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  while (churn.rounds == 0) Sleep(0);
  for (int round = 0; round < 300; ++round) {
    ASSERT_EQ(SuspendThread(thread), 0u);
    const int frozen = churn.rounds;
    EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(SetEvent(own));
    EXPECT_EQ(WaitForSingleObject(own, 0), WAIT_OBJECT_0);
    ASSERT_EQ(churn.rounds, frozen);
    ASSERT_EQ(ResumeThread(thread), 1u);
  }
  churn.stop = true;
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread);
  CloseHandle(own);
  CloseHandle(churn.event);
}

// A thread suspended inside a wait without a limit stops in that wait and,
// once resumed, goes on waiting for what it waited for.
TEST(ThreadTest, AThreadSuspendedInAWaitStopsThereAndWaitsOnOnceResumed) {
  EventChurn churn;
  churn.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, WaitForEvent, &churn, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(SuspendThread(thread), 0u);
    ASSERT_EQ(ResumeThread(thread), 1u);
  }
  ASSERT_EQ(SuspendThread(thread), 0u);
  EXPECT_TRUE(SetEvent(churn.event));
  ASSERT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(churn.rounds, 1);
  CloseHandle(thread);
  CloseHandle(churn.event);
}

TEST(ThreadTest, ExitThreadSetsTheExitCode) {
  HANDLE thread = CreateThread(nullptr, 0, EndThroughExitThread, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 99u);
  CloseHandle(thread);
}

TEST(ThreadTest, PrioritiesAreRecordedAndChecked) {
  Counter counter;
  HANDLE thread = CreateThread(nullptr, 0, ReturnParameter, &counter, CREATE_SUSPENDED, nullptr);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_LOWEST));
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_LOWEST);
  EXPECT_FALSE(SetThreadPriority(thread, 5));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_LOWEST);
  // The pseudo-handle of the calling thread works everywhere a handle does.
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));
  EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
  ResumeThread(thread);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

}  // namespace
