#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Core/KernelObjects.h"
#include "Support/FakeClock.h"
#include "standin/kernel32.h"

namespace {

using namespace standin;

TEST(SyncTest, AutoResetEventReleasesOneWaitManualResetStaysSet) {
  HANDLE autoEvent = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE manualEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(autoEvent, nullptr);
  ASSERT_NE(manualEvent, nullptr);
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(manualEvent));
  EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(manualEvent));
  EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(autoEvent));
  EXPECT_TRUE(CloseHandle(manualEvent));
  EXPECT_FALSE(SetEvent(autoEvent));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(SyncTest, SemaphoreCountsAndRefusesPostsAboveItsMaximum) {
  HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 2, nullptr);
  ASSERT_NE(semaphore, nullptr);
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(previous, 1);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(semaphore);
  EXPECT_EQ(CreateSemaphoreW(nullptr, 3, 2, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(SyncTest, WaitForAnyReportsTheFirstSignalledAndConsumesOnlyIt) {
  HANDLE events[3];
  for (HANDLE& e : events) e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  SetEvent(events[1]);
  SetEvent(events[2]);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
  for (HANDLE e : events) CloseHandle(e);
}

TEST(SyncTest, WaitForAllTakesNothingUntilEveryObjectIsSignalled) {
  HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 5, nullptr);
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE both[2] = {semaphore, event};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  // The semaphore was not taken by the failed wait.
  SetEvent(event);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

  // A signal from another thread ends a blocked wait for all. The failed
  // waits above timed out at once, without going to sleep: the first
  // blocked wait on the event is this one.
  ReleaseSemaphore(semaphore, 1, nullptr);
  std::thread setter([&] {
    EXPECT_TRUE(WaitForBlockedWaits(event, 1, 20000));
    SetEvent(event);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
  setter.join();
  CloseHandle(semaphore);
  CloseHandle(event);
}

TEST(SyncTest, BadWaitsFail) {
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE withBad[2] = {event, reinterpret_cast<HANDLE>(0x7777)};
  EXPECT_EQ(WaitForMultipleObjects(2, withBad, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HANDLE twice[2] = {event, event};
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WaitForMultipleObjects(0, twice, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, twice, FALSE, 0), WAIT_FAILED);
  CloseHandle(event);
}

TEST(SyncTest, TimeOutsFollowTheHostClock) {
  testsupport::FakeClock clock;
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::atomic<DWORD> result{0xDEAD};
  std::thread waiter([&] { result = WaitForSingleObject(event, 1000); });
  // The clock is moved only once the wait has taken its deadline and sleeps.
  EXPECT_TRUE(WaitForBlockedWaits(event, 1, 20000));
  // Real time passes, the host clock does not: the wait goes on. These are
  // windows in which the wait must not end, so real time is let pass.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(result, 0xDEADu);
  clock.AdvanceMilliseconds(999);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(result, 0xDEADu);
  clock.AdvanceMilliseconds(1);
  waiter.join();
  EXPECT_EQ(result, WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST(SyncTest, NamedObjectsAreShared) {
  HANDLE first = CreateEventW(nullptr, TRUE, FALSE, u"SyncTestEvent");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE second = CreateEventA(nullptr, TRUE, FALSE, "SyncTestEvent");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  SetEvent(first);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  EXPECT_EQ(CreateSemaphoreW(nullptr, 0, 1, u"SyncTestEvent"), nullptr);
  CloseHandle(first);
  CloseHandle(second);
}

TEST(SyncTest, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EnterCriticalSection(&section);
  EXPECT_EQ(section.RecursionCount, 2);
  EXPECT_EQ(section.OwningThread, GetCurrentThreadId());

  std::atomic<bool> entered{false};
  std::atomic<bool> triedWhileHeld{true};
  // Set once the other thread has tried the section and is about to wait
  // for it.
  HANDLE tried = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread other([&] {
    triedWhileHeld = TryEnterCriticalSection(&section) != FALSE;
    SetEvent(tried);
    EnterCriticalSection(&section);
    entered = true;
    EnterCriticalSection(&section);  // re-entry on the other thread too
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
  });
  EXPECT_EQ(WaitForSingleObject(tried, INFINITE), WAIT_OBJECT_0);
  EXPECT_FALSE(triedWhileHeld);
  // The other thread now waits to enter: a while given to it shows that it
  // does not get in while the section is held, not even once less.
  Sleep(10);
  EXPECT_FALSE(entered);
  LeaveCriticalSection(&section);
  Sleep(10);
  EXPECT_FALSE(entered);  // still held once
  LeaveCriticalSection(&section);
  other.join();
  CloseHandle(tried);
  EXPECT_TRUE(entered);
  EXPECT_EQ(section.OwningThread, 0u);
  EXPECT_EQ(section.LockCount, -1);
  EXPECT_TRUE(TryEnterCriticalSection(&section));
  LeaveCriticalSection(&section);
  DeleteCriticalSection(&section);
}

// A thread that finds the section held counts itself in LockCount before
// it waits, and the owner's last leave hands the section to it. A leave by
// a thread that does not hold the section changes nothing.
TEST(SyncTest, CriticalSectionCountsAWaiterAndHandsOverOnLeave) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  const DWORD self = GetCurrentThreadId();
  std::thread([&] { LeaveCriticalSection(&section); }).join();
  EXPECT_EQ(section.OwningThread, self);
  EXPECT_EQ(section.RecursionCount, 1);
  EXPECT_EQ(section.LockCount, 0);

  std::atomic<DWORD> waiterId{0};
  DWORD ownerSeen = 0;
  LONG recursionSeen = 0;
  std::thread waiter([&] {
    waiterId = GetCurrentThreadId();
    EnterCriticalSection(&section);
    ownerSeen = section.OwningThread;
    recursionSeen = section.RecursionCount;
    LeaveCriticalSection(&section);
  });
  while (std::atomic_ref<LONG>(section.LockCount).load() != 1) std::this_thread::yield();
  EXPECT_EQ(section.OwningThread, self);
  LeaveCriticalSection(&section);
  waiter.join();
  EXPECT_EQ(ownerSeen, waiterId.load());
  EXPECT_EQ(recursionSeen, 1);
  EXPECT_EQ(section.LockCount, -1);
  EXPECT_EQ(section.OwningThread, 0u);
  DeleteCriticalSection(&section);
}

// Several threads at once make, use and close handles and share one
// critical section: every handle is accounted for and the section admits one
// thread at a time (the unguarded counter would lose increments otherwise).
TEST(SyncTest, HandleTableAndCriticalSectionServeSeveralThreadsAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 500;
  const std::size_t handlesBefore = core::HandleCount();
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  int counter = 0;  // guarded by the section only
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
        if (event == nullptr || WaitForSingleObject(event, 0) != WAIT_OBJECT_0 || !CloseHandle(event)) ++failures;
        EnterCriticalSection(&section);
        EnterCriticalSection(&section);
        const int seen = counter;
        if (i % 64 == 0) std::this_thread::yield();
        counter = seen + 1;
        LeaveCriticalSection(&section);
        LeaveCriticalSection(&section);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(counter, kThreads * kRounds);
  EXPECT_EQ(core::HandleCount(), handlesBefore);
  EXPECT_EQ(section.LockCount, -1);
  EXPECT_EQ(section.OwningThread, 0u);
  DeleteCriticalSection(&section);
}

// A thread on its way out leaves the section, enters it again at once and
// leaves it for the last time (the library's loader threads end so). Every
// thread that waited meanwhile must still get the section: once the last
// leave is done nobody else enters, so a waiter left asleep with the section
// handed to it would wait for ever. The threads stop after different numbers
// of rounds, so each trial ends several times with a last leaver and
// waiters. A waiter left asleep is found by the bounded wait below and woken
// by an enter and leave of the test thread, so that the test ends and
// reports it.
TEST(SyncTest, TheLastLeavesOfAnEndingThreadWakeEveryWaiter) {
  constexpr int kThreads = 5;
  constexpr int kTrials = 500;
  int stuckTrial = -1;
  for (int trial = 0; trial < kTrials && stuckTrial < 0; ++trial) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    std::mutex mutex;
    std::condition_variable ended;
    int endedCount = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        const int rounds = 1 + (trial + t) % 4;
        for (int round = 0; round < rounds; ++round) {
          EnterCriticalSection(&section);
          // Holds of different lengths, some as long as a waiter's spin.
          for (volatile int i = 0; i < (trial * 31 + t * 977 + round * 7919) % 4000; i = i + 1) {
          }
          LeaveCriticalSection(&section);
          EnterCriticalSection(&section);
          LeaveCriticalSection(&section);
        }
        std::lock_guard lock(mutex);
        ++endedCount;
        ended.notify_all();
      });
    }
    std::unique_lock lock(mutex);
    if (!ended.wait_for(lock, std::chrono::seconds(30), [&] { return endedCount == kThreads; })) {
      stuckTrial = trial;
      lock.unlock();
      EnterCriticalSection(&section);
      LeaveCriticalSection(&section);
      lock.lock();
      ended.wait(lock, [&] { return endedCount == kThreads; });
    }
    lock.unlock();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(section.LockCount, -1);
    DeleteCriticalSection(&section);
  }
  EXPECT_EQ(stuckTrial, -1) << "a waiter was left asleep with the section free";
}

TEST(SyncTest, ResetClosesEveryHandleAndForgetsNames) {
  HANDLE named = CreateEventW(nullptr, TRUE, FALSE, u"SyncTestReset");
  HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, nullptr);
  ASSERT_GT(core::HandleCount(), 1u);
  core::ResetHandleTable();
  EXPECT_EQ(core::HandleCount(), 0u);
  EXPECT_FALSE(SetEvent(named));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));
  HANDLE again = CreateEventW(nullptr, TRUE, FALSE, u"SyncTestReset");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // a new object, not the old one
  CloseHandle(again);
}

TEST(SyncTest, LastErrorIsPerThread) {
  SetLastError(11);
  std::thread other([] {
    EXPECT_EQ(GetLastError(), 0u);
    SetLastError(22);
  });
  other.join();
  EXPECT_EQ(GetLastError(), 11u);
}

}  // namespace
