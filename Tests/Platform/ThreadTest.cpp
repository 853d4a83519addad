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
  // Resuming before the thread suspended itself has no effect, so poll.
  DWORD previous = 0;
  for (int i = 0; i < 5000 && previous == 0; ++i) {
    previous = ResumeThread(thread);
    if (previous == 0) Sleep(1);
  }
  EXPECT_EQ(previous, 1u);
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
