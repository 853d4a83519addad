// The window-access lock (re-entry, first-come-first-served hand-over) and
// the active wait.
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "DxHandle.h"
#include "DxMask.h"
#include "Library/Window/WindowTestFixture.h"

namespace {

using namespace GameLib;
using namespace standin;

class WindowLockTest : public windowtest::WindowFixture {};

// Waits (yielding) until `done` holds; the threads under test make progress
// on their own, so no time limit is part of the check.
template <typename Done>
void SpinUntil(Done done) {
  while (!done()) std::this_thread::yield();
}

TEST_F(WindowLockTest, WaitingThreadsGetTheLockInArrivalOrderAfterEveryReentryIsUndone) {
  // This thread plays D: it holds the lock three levels deep.
  ASSERT_EQ(LockWindowAccess(), 0);
  ASSERT_EQ(LockWindowAccess(), 0);
  ASSERT_EQ(LockWindowAccess(), 0);

  std::mutex orderMutex;
  std::vector<char> order;
  std::atomic<int> inside{0};
  auto worker = [&](char name) {
    LockWindowAccess();
    inside.fetch_add(1);
    {
      std::lock_guard lock(orderMutex);
      order.push_back(name);
    }
    inside.fetch_sub(1);
    UnlockWindowAccess();
  };
  std::vector<std::thread> threads;
  const char names[] = {'A', 'B', 'C'};
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back(worker, names[i]);
    SpinUntil([&] { return GetWindowAccessQueueLength() == i + 1; });
  }
  UnlockWindowAccess();
  UnlockWindowAccess();
  EXPECT_EQ(GetWindowAccessQueueLength(), 3);  // still held once
  {
    std::lock_guard lock(orderMutex);
    EXPECT_TRUE(order.empty());
  }
  UnlockWindowAccess();
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(order, (std::vector<char>{'A', 'B', 'C'}));
  EXPECT_EQ(GetWindowAccessQueueLength(), 0);
  EXPECT_EQ(WindowState.accessLock.owned, 0);
  EXPECT_EQ(WindowState.accessLock.depth, 0);
  EXPECT_EQ(WindowState.accessLock.ownerThreadId, 0xFFFFFFFFu);
  // The events went round with the queue and are all still there.
  for (const WindowLockWaiter& waiter : WindowState.accessLock.queue) {
    ASSERT_NE(waiter.event, nullptr);
    ASSERT_EQ(waiter.threadId, 0u);
  }
}

// Many threads taking the lock over and over, two levels deep, while others
// queue and are woken: one owner at a time, and every one gets through;
// also when their first calls are the lock's first use, which creates it.
TEST_F(WindowLockTest, ManyThreadsTakingItAgainAndAgainNeverShareIt) {
  constexpr int kThreads = 12, kRounds = 300;
  for (const bool firstUse : {true, false}) {
    SCOPED_TRACE(firstUse ? "first use" : "created before");
    DestroyWindowAccessLock();
    if (!firstUse) {
      LockWindowAccess();
      UnlockWindowAccess();
    }
    std::atomic<bool> go{false};
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        SpinUntil([&] { return go.load(); });
        for (int round = 0; round < kRounds; ++round) {
          LockWindowAccess();
          LockWindowAccess();
          if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
          std::this_thread::yield();
          inside.fetch_sub(1);
          UnlockWindowAccess();
          UnlockWindowAccess();
        }
      });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(GetWindowAccessQueueLength(), 0);
    EXPECT_EQ(WindowState.accessLock.owned, 0);
    EXPECT_EQ(WindowState.accessLock.depth, 0);
  }
}

TEST_F(WindowLockTest, TheOwnerTakesTheLockAgainWithoutWaiting) {
  ASSERT_EQ(LockWindowAccess(), 0);
  ASSERT_EQ(LockWindowAccess(), 0);
  EXPECT_EQ(WindowState.accessLock.depth, 2);
  UnlockWindowAccess();
  EXPECT_EQ(WindowState.accessLock.owned, 1);
  UnlockWindowAccess();
  EXPECT_EQ(WindowState.accessLock.owned, 0);
  // Another thread now gets it at once.
  std::thread other([] {
    LockWindowAccess();
    UnlockWindowAccess();
  });
  other.join();
  EXPECT_EQ(GetWindowAccessQueueLength(), 0);
}

TEST_F(WindowLockTest, NeedsActiveWaitTable) {
  struct Case {
    int active;
    int minimized;
    int background;
    int inPaint;
    int graphicsBusy;
    int needed;
  };
  const Case cases[] = {
      {1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1}, {1, 1, 0, 0, 0, 1},  // minimised counts as inactive
      {0, 0, 1, 0, 0, 0}, {0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    WindowState.active = c.active;
    WindowState.minimized = c.minimized;
    WindowState.runInBackground = c.background;
    WindowState.inPaint = c.inPaint;
    GraphicsWindowLink.startupOrFlipInProgress = c.graphicsBusy;
    EXPECT_EQ(NeedsActiveWait(), c.needed) << c.active << c.minimized << c.background << c.inPaint << c.graphicsBusy;
  }
}

class ActiveWaitTest : public windowtest::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    WindowState.windowMode = 1;
    ASSERT_EQ(InitMainWindow(), 0);
    hostWindow_ = window::GetWindowInfo(WindowState.mainWindow)->hostWindow;
  }
  void TearDown() override {
    EndMainWindow();
    WindowFixture::TearDown();
  }
  void Inject(host::EventType type) {
    host::Event event;
    event.type = type;
    event.window = hostWindow_;
    host_.host().InjectEvent(event);
  }
  host::WindowId hostWindow_ = host::kNoWindow;
};

TEST_F(ActiveWaitTest, AnActiveWindowNeedsNoWait) {
  EXPECT_EQ(WindowState.active, 1);
  EXPECT_EQ(WaitUntilActive(), 0);
}

TEST_F(ActiveWaitTest, TheWaitEndsWhenTheWindowIsActivatedAgain) {
  Inject(host::EventType::FocusLost);
  ProcessWindowMessagesCore();
  ASSERT_EQ(WindowState.active, 0);
  ASSERT_EQ(NeedsActiveWait(), 1);

  // Another thread activates the window once this one is seen waiting.
  std::thread activator([&] {
    SpinUntil([] { return WindowState.active == 0; });
    Inject(host::EventType::FocusGained);
  });
  EXPECT_EQ(WaitUntilActive(), 0);
  activator.join();
  EXPECT_EQ(WindowState.active, 1);
  EXPECT_EQ(GetSoundPauseState().softSoundPlayersPaused, 0);
}

TEST_F(ActiveWaitTest, RunningInTheBackgroundNeverWaits) {
  SetRunInBackground(1);
  Inject(host::EventType::FocusLost);
  ProcessWindowMessagesCore();
  ASSERT_EQ(WindowState.active, 0);
  EXPECT_EQ(WaitUntilActive(), 0);
  EXPECT_EQ(GetSoundPauseState().pauseCalls, 0);  // nothing was paused either
}

TEST_F(ActiveWaitTest, ClosingTheWindowDuringTheWaitEndsIt) {
  Inject(host::EventType::FocusLost);
  ProcessWindowMessagesCore();
  ASSERT_EQ(WindowState.active, 0);
  Inject(host::EventType::WindowClose);
  EXPECT_EQ(WaitUntilActive(), -1);
  EXPECT_EQ(WindowState.destroyed, 1);
  // Once quitting there is nothing to wait for.
  EXPECT_EQ(WaitUntilActive(), 1);
}

// Drawing, draw-state changes, mask set-up and the internal textures' first
// use pump the window's messages while it is inactive: the activation
// already queued is handled before they return.
TEST_F(ActiveWaitTest, DrawsAndStateChangesWaitForTheActivation) {
  Handle_ResetForTests();
  Graphics_ResetForTests();
  ASSERT_EQ(Graphics_Startup(), 0);
  const int graph = CreateEmptyGraph(8, 8);
  ASSERT_GT(graph, 0);
  struct Case {
    const char* what;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"blend mode", [] { return SetBlendModeAndParam(1, 128); }},
      {"alpha test", [] { return SetAlphaTestMode(2, 40); }},
      {"shape", [] { return DrawFilledBox(0, 0, 4, 4, 0); }},
      {"graph", [&] { return DrawGraphAt(0, 0, graph, 0); }},
      {"mask screen", [] { return SetupMaskScreen(); }},
      {"white texture", [] { return Graphics_GetWhiteTextureGraph() > 0 ? 0 : -1; }},
      {"noise texture", [] { return Graphics_GetNoiseTextureGraph() > 0 ? 0 : -1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Inject(host::EventType::FocusLost);
    ProcessWindowMessagesCore();
    ASSERT_EQ(WindowState.active, 0);
    Inject(host::EventType::FocusGained);
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(WindowState.active, 1);
  }
  // While the activation itself is being handled nothing waits.
  Inject(host::EventType::FocusLost);
  ProcessWindowMessagesCore();
  Inject(host::EventType::FocusGained);
  WindowState.inActivation = 1;
  EXPECT_EQ(SetBlendModeAndParam(0, 255), 0);
  EXPECT_EQ(WindowState.active, 0);
  WindowState.inActivation = 0;
  Graphics_Shutdown();
  Graphics_ResetForTests();
  Handle_ResetForTests();
}

}  // namespace
