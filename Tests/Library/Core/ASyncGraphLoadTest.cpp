// Graph loads queued to the loader threads and what ends them before
// they ran: deleting all graphs (which must keep the graphs their creation
// options keep), a reload of the same graph, and the library's end. These
// live with the core programs because the ThreadSanitizer runs take the
// threaded programs, and here the loader threads race the main thread.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DxGraphics.h"
#include "DxSystem.h"
#include "DxThread.h"
#include "Library/Graphics/GraphLoadFixture.h"
#include "Library/Window/WindowTestFixture.h"
#include "RuDSyncLoad.h"

namespace {

using namespace GameLib;
using graphicstest::Bytes;
using graphicstest::GraphColors;
using graphicstest::PatternColors;
using graphicstest::PatternPng;

class ASyncGraphLoadTest : public graphicstest::GraphLoadTestBase {
 protected:
  // Asynchronous loading on, with `threads` loader threads (none: a job
  // runs when its graph is first used).
  static void StartLoading(int threads) {
    ASyncLoad_ResetForTests();
    ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
    if (threads > 0) ASSERT_EQ(ASyncLoad_SetupThreads(threads), 0);
    SetUseASyncLoad(1);
  }
};

// A graph still loading belongs to its load: deleting all graphs finishes
// the loads pending on them first, so that a graph made to survive the
// deletion (creation option C off) survives it whole and the others go.
// Without loader threads the load would only run at the graph's first use;
// with them it races the deletion.
TEST_F(ASyncGraphLoadTest, DeletingAllGraphsFinishesTheirPendingLoadsFirst) {
  StartSoftwareScreen();
  const Bytes png = PatternPng(6, 3);
  const int size = static_cast<int>(png.size());
  for (const int threads : {0, 2}) {
    SCOPED_TRACE(threads);
    StartLoading(threads);
    SetGraphCreateOptionC(0);
    const int kept = CreateGraphFromMemoryImage(png.data(), size);
    SetGraphCreateOptionC(1);
    const int removed = CreateGraphFromMemoryImage(png.data(), size);
    ASSERT_GT(kept, 0);
    ASSERT_GT(removed, 0);
    ASSERT_EQ(DeleteAllGraphs(), 0);
    SetUseASyncLoad(0);
    EXPECT_EQ(IsValidGraph(kept), 1);
    EXPECT_EQ(GraphColors(kept), PatternColors(0, 0, 6, 3));
    EXPECT_EQ(IsValidGraph(removed), 0);
    DeleteGraphHandle(kept);
  }
  ASyncLoad_ResetForTests();
}

// Reloading a graph whose own load is still pending finishes that load and
// then reloads into it, as every operation on a graph still loading does;
// the reload is not refused.
TEST_F(ASyncGraphLoadTest, AReloadOfAGraphStillLoadingFinishesItsLoadFirst) {
  StartSoftwareScreen();
  const Bytes png = PatternPng(6, 3);
  const int size = static_cast<int>(png.size());
  const std::string file = File("Data/r.png", png);
  for (const int threads : {0, 2}) {
    SCOPED_TRACE(threads);
    StartLoading(threads);
    const int graph = CreateGraphFromMemoryImage(png.data(), size, nullptr, 0, 1, 1);
    ASSERT_GT(graph, 0);
    EXPECT_EQ(ReloadGraphFromFile(file.c_str(), graph, 0), 0);
    EXPECT_EQ(RebuildGraphFromMemory(png.data(), size, graph, nullptr, 0, 1, 1), 0);
    EXPECT_EQ(ReloadGraphFromFile(file.c_str(), graph, 0), 0);
    SetUseASyncLoad(0);
    // The last request wins: the file's image, not mirrored.
    EXPECT_EQ(GraphColors(graph), PatternColors(0, 0, 6, 3));
    DeleteGraphHandle(graph);
  }
  ASyncLoad_ResetForTests();
}

// A divided load is one job for its pieces (and the base graph that holds
// the whole image). Deleting one piece while that job still waits or runs
// leaves the job to the others: they load whole and every later use of them
// returns, and the deleted piece is gone.
TEST_F(ASyncGraphLoadTest, DeletingOnePieceOfADividedLoadLeavesTheOthersLoading) {
  StartSoftwareScreen();
  const Bytes png = PatternPng(8, 4);
  const int size = static_cast<int>(png.size());
  for (const int threads : {0, 2}) {
    for (const int deleted : {0, 3}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, piece " << deleted << " deleted");
      StartLoading(threads);
      int pieces[4] = {};
      ASSERT_EQ(CreateDividedGraphsFromMemoryImage(png.data(), size, 4, 4, 1, 2, 4, pieces), 0);
      EXPECT_EQ(DeleteGraphHandle(pieces[deleted]), 0);
      EXPECT_EQ(IsValidGraph(pieces[deleted]), 0);
      for (int i = 0; i < 4; ++i) {
        if (i == deleted) continue;
        SCOPED_TRACE(i);
        EXPECT_EQ(IsValidGraph(pieces[i]), 1);
        int width = 0, height = 0;
        EXPECT_EQ(GetGraphSize(pieces[i], &width, &height), 0);
        EXPECT_EQ(width, 2);
        EXPECT_EQ(height, 4);
        EXPECT_EQ(GraphColors(pieces[i]), PatternColors(2 * i, 0, 2, 4));
      }
      SetUseASyncLoad(0);
      ASSERT_EQ(DeleteAllGraphs(), 0);
    }
  }
  ASyncLoad_ResetForTests();
}

// The library ends while loads it queued are still waiting or running:
// the end takes them down whole, and the library starts and ends again.
class ASyncLibraryEndTest : public windowtest::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ResetLibrary();
    WindowState.windowMode = 1;
  }
  void TearDown() override {
    SetUseASyncLoad(0);
    TerminateLibrary();
    ResetLibrary();
    WindowFixture::TearDown();
  }
  static void ResetLibrary() {
    LibraryStartup_ResetForTests();
    Graphics_ResetForTests();
  }
};

TEST_F(ASyncLibraryEndTest, TheLibrarysEndTakesLoadsStillPendingDownWhole) {
  const Bytes png = PatternPng(32, 24);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(InitializeLibrary(), 0);
    SetUseASyncLoad(1);
    std::vector<int> graphs;
    for (int i = 0; i < 24; ++i) graphs.push_back(CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size())));
    for (const int graph : graphs) EXPECT_GT(graph, 0);
    SetUseASyncLoad(0);
    EXPECT_EQ(TerminateLibrary(), 0);
    ResetLibrary();
  }
}

// Graphs drawn and flipped while their loads still run: the loader threads
// set the graphs up while the main thread flips, inside the pump of the
// wait for a graph's load as well as between draws. Under ThreadSanitizer
// the loaders' look at the window's state raced those flips.
TEST_F(ASyncLibraryEndTest, GraphsUsedBeforeTheyLoadRaceNoFlip) {
  const Bytes png = PatternPng(64, 48);
  ASSERT_EQ(InitializeLibrary(), 0);
  SetUseASyncLoad(1);
  std::vector<int> graphs;
  for (int i = 0; i < 16; ++i) graphs.push_back(CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size())));
  for (const int graph : graphs) {
    ASSERT_GT(graph, 0);
    EXPECT_EQ(PresentFrame(), 0);
    EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
  }
  SetUseASyncLoad(0);
  for (const int graph : graphs) {
    int width = 0, height = 0;
    EXPECT_EQ(GetGraphSize(graph, &width, &height), 0);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
  }
}

// A piece deleted while its divided load waits behind other loads, then
// more loads queued into the freed places of the queue: the library's end
// deletes the remaining pieces among loads still running and returns.
TEST_F(ASyncLibraryEndTest, TheLibrarysEndTakesTheRestOfADividedLoadDown) {
  const Bytes big = PatternPng(512, 512);
  const Bytes png = PatternPng(8, 4);
  ASSERT_EQ(InitializeLibrary(), 0);
  SetUseASyncLoad(1);
  auto load = [&](int count) {
    for (int i = 0; i < count; ++i)
      EXPECT_GT(CreateGraphFromMemoryImage(big.data(), static_cast<int>(big.size())), 0);
  };
  load(12);
  int pieces[4] = {};
  ASSERT_EQ(CreateDividedGraphsFromMemoryImage(png.data(), static_cast<int>(png.size()), 4, 4, 1, 2, 4, pieces), 0);
  EXPECT_EQ(DeleteGraphHandle(pieces[0]), 0);
  load(12);
  EXPECT_EQ(IsValidGraph(pieces[1]), 1);
  load(12);
  SetUseASyncLoad(0);
  EXPECT_EQ(TerminateLibrary(), 0);
}

}  // namespace
