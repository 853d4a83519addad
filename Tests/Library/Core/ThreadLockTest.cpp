// Locks that record their last locker, and library threads that wait
// suspended until their creator resumes them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "DxThread.h"
#include "DxWinAPI.h"
#include "Support/Gate.h"
#include "standin/kernel32.h"
#include "standin/module.h"

namespace {

using namespace GameLib;

class ThreadLockTest : public ::testing::Test {
 protected:
  void SetUp() override { WinAPI_ReleaseFunctions(); }
  void TearDown() override {
    WinAPI_ReleaseFunctions();
    standin::ResetModuleRegistry();
  }

  // Resumes a launched thread once it has suspended itself (a fresh one in
  // its trampoline).
  static void ResumeWhenSuspended(ThreadInfo* thread) {
    ASSERT_TRUE(standin::WaitForThreadSuspended(thread->ThreadHandle, 10000));
    ASSERT_EQ(Thread_Resume(thread), 1);
  }
  static void Join(ThreadInfo* thread) {
    ASSERT_EQ(standin::WaitForSingleObject(thread->ThreadHandle, standin::INFINITE), standin::WAIT_OBJECT_0);
  }
};

TEST_F(ThreadLockTest, LockRecordsTheFileLineAndThreadOfTheLastLocker) {
  CriticalSectionInfo lock;
  std::memset(&lock, 0x5A, sizeof(lock));
  EXPECT_EQ(CritSect_Init(&lock), 0);
  EXPECT_EQ(lock.FileName[0], 0);
  EXPECT_EQ(lock.FileName[kCritSectFileNameBytes - 1], 0);

  EXPECT_EQ(CritSect_Lock(&lock, "DxLog.cpp", 120), 0);
  EXPECT_STREQ(lock.FileName, "DxLog.cpp");
  EXPECT_EQ(lock.LineNumber, 120);
  EXPECT_EQ(lock.ThreadId, Thread_GetCurrentId());
  EXPECT_EQ(lock.ThreadId, standin::GetCurrentThreadId());
  CritSect_Unlock(&lock);
  // Unlocking keeps the record: it names the last locker.
  EXPECT_STREQ(lock.FileName, "DxLog.cpp");
  EXPECT_EQ(lock.LineNumber, 120);

  // A 600-character name keeps its first 511 characters and a zero byte.
  const std::string longName(600, 'n');
  CritSect_Lock(&lock, longName.c_str(), 7);
  EXPECT_EQ(std::strlen(lock.FileName), 511u);
  EXPECT_EQ(std::string(lock.FileName), longName.substr(0, 511));
  CritSect_Unlock(&lock);
  EXPECT_EQ(CritSect_Delete(&lock), 0);
}

// How far a worker has come; the test waits for a stage (ten seconds at
// most, which only a hang takes).
class Stage {
 public:
  void Set(int stage) {
    {
      std::lock_guard hold(lock_);
      stage_ = stage;
    }
    changed_.notify_all();
  }
  int Get() {
    std::lock_guard hold(lock_);
    return stage_;
  }
  bool WaitFor(int stage) {
    std::unique_lock hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return stage_ >= stage; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int stage_ = 0;
};

struct Contender {
  CriticalSectionInfo* lock;
  Stage stage;  // 1 about to lock, 2 holds the lock
};

void LockFromWorker(ThreadInfo*, void* parameter) {
  auto* c = static_cast<Contender*>(parameter);
  c->stage.Set(1);
  CritSect_Lock(c->lock, "Worker.cpp", 42);
  c->stage.Set(2);
  CritSect_Unlock(c->lock);
}

TEST_F(ThreadLockTest, LockIsRecursiveForItsOwnerAndExcludesOtherThreads) {
  CriticalSectionInfo lock;
  CritSect_Init(&lock);
  CritSect_Lock(&lock, "Main.cpp", 1);
  CritSect_Lock(&lock, "Main.cpp", 2);  // re-entered by the owner without blocking
  EXPECT_EQ(lock.LineNumber, 2);

  Contender contender;
  contender.lock = &lock;
  ThreadInfo thread{};
  ASSERT_EQ(Thread_Launch(&thread, &LockFromWorker, &contender), 0);
  ResumeWhenSuspended(&thread);
  ASSERT_TRUE(contender.stage.WaitFor(1));

  // The worker waits while the owner still holds one level of the lock.
  CritSect_Unlock(&lock);
  Thread_Sleep(20);
  EXPECT_EQ(contender.stage.Get(), 1);
  EXPECT_EQ(lock.LineNumber, 2);
  EXPECT_EQ(lock.ThreadId, Thread_GetCurrentId());

  CritSect_Unlock(&lock);
  Join(&thread);
  EXPECT_EQ(contender.stage.Get(), 2);
  EXPECT_STREQ(lock.FileName, "Worker.cpp");
  EXPECT_EQ(lock.LineNumber, 42);
  EXPECT_EQ(lock.ThreadId, thread.ThreadId);
  EXPECT_NE(lock.ThreadId, Thread_GetCurrentId());
  Thread_Close(&thread);
  CritSect_Delete(&lock);
}

struct Steps {
  Stage stage;
  testsupport::Gate goOn;
  ThreadInfo* seenThread = nullptr;
  void* seenParameter = nullptr;
  std::vector<int> order;  // written by the worker only
};

void WorkThenSleep(ThreadInfo* thread, void* parameter) {
  auto* s = static_cast<Steps*>(parameter);
  s->seenThread = thread;
  s->seenParameter = parameter;
  s->order.push_back(1);
  s->stage.Set(1);
  s->goOn.Wait();  // running, not suspended
  s->order.push_back(2);
  s->stage.Set(2);
  Thread_SuspendSelf();  // out of work: wait for the next resume
  s->order.push_back(3);
  s->stage.Set(3);
}

TEST_F(ThreadLockTest, ThreadsStartSuspendedAndRunOnlyOnResume) {
  Steps steps;
  ThreadInfo thread{};
  ASSERT_EQ(Thread_Launch(&thread, &WorkThenSleep, &steps), 0);
  EXPECT_EQ(Thread_IsValid(&thread), 1);
  EXPECT_NE(thread.ThreadId, 0u);
  EXPECT_EQ(thread.Function, &WorkThenSleep);
  EXPECT_EQ(thread.Parameter, &steps);

  // Nothing runs before the creator resumes the thread.
  Thread_Sleep(20);
  EXPECT_EQ(steps.stage.Get(), 0);
  Thread_SetPriorityLevel(&thread, kThreadPriorityHighest);
  ResumeWhenSuspended(&thread);  // returned 1: the trampoline had suspended it
  ASSERT_TRUE(steps.stage.WaitFor(1));
  EXPECT_EQ(steps.seenThread, &thread);
  EXPECT_EQ(steps.seenParameter, &steps);

  // A running thread is not suspended: resuming it reports 0 and does nothing.
  EXPECT_EQ(Thread_Resume(&thread), 0);
  steps.goOn.Open();
  ASSERT_TRUE(steps.stage.WaitFor(2));
  ResumeWhenSuspended(&thread);  // wakes it from Thread_SuspendSelf
  Join(&thread);
  EXPECT_EQ(steps.order, (std::vector<int>{1, 2, 3}));

  standin::DWORD exitCode = 1;
  ASSERT_TRUE(standin::GetExitCodeThread(thread.ThreadHandle, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  EXPECT_NE(Thread_Close(&thread), 0);
  EXPECT_EQ(Thread_IsValid(&thread), 0);
  EXPECT_EQ(thread.ThreadHandle, nullptr);
  EXPECT_EQ(Thread_Resume(&thread), 0);
}

void Nothing(ThreadInfo*, void*) {}

TEST_F(ThreadLockTest, PriorityLevelsMapToTheSystemScaleAndOthersAreIgnored) {
  ThreadInfo thread{};
  ASSERT_EQ(Thread_Launch(&thread, &Nothing, nullptr), 0);
  struct Case {
    int level;
    int expected;
  };
  const Case cases[] = {
      {0, standin::THREAD_PRIORITY_LOWEST},  {1, standin::THREAD_PRIORITY_BELOW_NORMAL},
      {3, standin::THREAD_PRIORITY_HIGHEST}, {4, standin::THREAD_PRIORITY_HIGHEST},
      {-1, standin::THREAD_PRIORITY_HIGHEST}, {2, standin::THREAD_PRIORITY_NORMAL},
      {99, standin::THREAD_PRIORITY_NORMAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    Thread_SetPriorityLevel(&thread, c.level);
    EXPECT_EQ(standin::GetThreadPriority(thread.ThreadHandle), c.expected);
  }
  ResumeWhenSuspended(&thread);
  Join(&thread);
  Thread_Close(&thread);
}

TEST_F(ThreadLockTest, WithoutKernel32NoThreadStartsAndLocksDoNotCrash) {
  standin::SetModuleHidden(u"kernel32.dll", true);
  ThreadInfo thread{};
  EXPECT_EQ(Thread_Launch(&thread, &Nothing, nullptr), -1);
  EXPECT_EQ(Thread_IsValid(&thread), 0);
  EXPECT_EQ(Thread_Resume(&thread), 0);
  EXPECT_EQ(Thread_Close(&thread), 0);

  CriticalSectionInfo lock;
  EXPECT_EQ(CritSect_Init(&lock), 0);
  EXPECT_EQ(CritSect_Lock(&lock, "x.cpp", 3), 0);
  EXPECT_EQ(lock.LineNumber, 3);
  CritSect_Unlock(&lock);
  CritSect_Delete(&lock);
}

}  // namespace
