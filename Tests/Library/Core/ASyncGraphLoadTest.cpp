// Graph loads queued to the loader threads and what ends them before
// they ran: deleting all graphs (which must keep the graphs their creation
// options keep), a reload of the same graph, and the library's end; and
// loads from images in memory whose caller frees them at once. These live
// with the core programs because the ThreadSanitizer runs take the threaded
// programs, and here the loader threads race the main thread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DxFile.h"
#include "DxFont.h"
#include "DxGraphics.h"
#include "DxSound.h"
#include "DxSystem.h"
#include "DxThread.h"
#include "Library/Graphics/GraphLoadFixture.h"
#include "Library/Window/WindowTestFixture.h"
#include "RuDSyncLoad.h"
#include "Support/FontDataWriter.h"
#include "Support/WaveFileWriter.h"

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
    for (int i = 0; i < count; ++i) EXPECT_GT(CreateGraphFromMemoryImage(big.data(), static_cast<int>(big.size())), 0);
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

// Holds the opens of the file `kName` until released: the loader thread that
// runs such an open stays busy, and the test waits for it to get there.
// Every open goes on to the table installed before, which comes back at the
// end.
class HeldOpen {
 public:
  static constexpr const char* kName = "Held.bin";

  HeldOpen() {
    saved() = *GetStreamFunctionTable();
    gate().entered = false;
    gate().released = false;
    StreamFunctionTable held = saved();
    held.Open = &Open;
    SetStreamFunctionTableW(&held);
  }
  ~HeldOpen() {
    Release();
    SetStreamFunctionTableW(&saved());
  }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;

  static void WaitUntilEntered() {
    std::unique_lock<std::mutex> lock(gate().mutex);
    gate().changed.wait(lock, [] { return gate().entered; });
  }
  static void Release() {
    const std::lock_guard<std::mutex> lock(gate().mutex);
    gate().released = true;
    gate().changed.notify_all();
  }

 private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
  };
  static Gate& gate() {
    static Gate g;
    return g;
  }
  static StreamFunctionTable& saved() {
    static StreamFunctionTable table{};
    return table;
  }
  static FileStreamHandle Open(const char16_t* path, int cacheFlag, int blockReadFlag, int threadReadFlag) {
    const std::u16string name(path);
    const std::u16string held(u"Held.bin");
    if (name.size() >= held.size() && name.compare(name.size() - held.size(), held.size(), held) == 0) {
      std::unique_lock<std::mutex> lock(gate().mutex);
      gate().entered = true;
      gate().changed.notify_all();
      gate().changed.wait(lock, [] { return gate().released; });
    }
    return saved().Open(path, cacheFlag, blockReadFlag, threadReadFlag);
  }
};

class ASyncMemoryLoadTest : public ASyncLibraryEndTest {};

// Every load from an image in memory, asynchronous: the call returns at
// once and the caller overwrites and frees its buffers, as it may after a
// synchronous call. The one loader thread allowed to run is held busy by a
// file open first, so each job runs only at the first use of its handle,
// and must read the copy it took at the call.
TEST_F(ASyncMemoryLoadTest, LoadsFromMemoryReadTheirOwnCopyOfTheCallersImage) {
  using testsupport::Bytes;
  testsupport::FontDataSpec described;
  described.size = 12;
  described.glyphs = {testsupport::FontDataGlyphFromRows(u'A', {"#.#", ".#."}, 1, 1, 2, 5)};
  const Bytes fontData = testsupport::MakeFontDataFile(described);
  const Bytes png = PatternPng(8, 4);
  const Bytes alphaPng = PatternPng(8, 4);
  const Bytes wave =
      testsupport::BuildRiffWave({{"fmt ", testsupport::WaveFmtBody(1, 1, 22050, 16)},
                                  {"data", testsupport::WavePcm16(std::vector<std::int16_t>(3000, 1000))}});

  ASSERT_EQ(InitializeLibrary(), 0);
  // The graphs' colours as synchronous loads of the same images give them
  // (on the library's screen depth).
  const int rebuilt = CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
  ASSERT_GT(rebuilt, 0);
  const std::vector<std::uint32_t> whole = GraphColors(rebuilt);
  const int alphaGraph = CreateGraphFromMemoryImage(png.data(), static_cast<int>(png.size()), alphaPng.data(),
                                                    static_cast<int>(alphaPng.size()));
  const std::vector<std::uint32_t> withAlpha = GraphColors(alphaGraph);
  ASSERT_EQ(withAlpha.size(), 32u);
  int pieces[4] = {};
  ASSERT_EQ(CreateDividedGraphsFromMemoryImage(png.data(), static_cast<int>(png.size()), 4, 4, 1, 2, 4, pieces), 0);
  const std::vector<std::uint32_t> firstPiece = GraphColors(pieces[0]);
  const std::vector<std::uint32_t> lastPiece = GraphColors(pieces[3]);
  ASSERT_EQ(firstPiece.size(), 8u);
  ASSERT_EQ(ASyncLoad_SetThreadCount(1), 0);
  SetUseASyncLoad(1);
  HeldOpen held;
  const int heldFile = OpenFileReadHandle(HeldOpen::kName);
  ASSERT_NE(heldFile, 0);
  HeldOpen::WaitUntilEntered();

  struct Case {
    const char* name;
    const Bytes& image;
    const Bytes* second;  // a second image the same call reads, or null
    std::function<int(const void*, int, const void*, int)> load;
    std::function<void(int)> check;
  };
  const Case cases[] = {
      {"font data", fontData, nullptr,
       [](const void* image, int size, const void*, int) {
         FontCreateSettingsRecord settings;
         CaptureFontCreateSettings(&settings);
         return CreateFontHandleFromData(&settings, image, size, 0, -1, GetUseASyncLoad());
       },
       [](int font) { EXPECT_EQ(GetFontHandleSize(font), 12); }},
      {"graph", png, nullptr,
       [](const void* image, int size, const void*, int) { return CreateGraphFromMemoryImage(image, size); },
       [&](int graph) { EXPECT_EQ(GraphColors(graph), whole); }},
      {"graph with an alpha image", png, &alphaPng,
       [](const void* image, int size, const void* alpha, int alphaSize) {
         return CreateGraphFromMemoryImage(image, size, alpha, alphaSize);
       },
       [&](int graph) { EXPECT_EQ(GraphColors(graph), withAlpha); }},
      {"graph rebuilt", png, nullptr,
       [&](const void* image, int size, const void*, int) {
         return RebuildGraphFromMemory(image, size, rebuilt) == 0 ? rebuilt : -1;
       },
       [&](int graph) { EXPECT_EQ(GraphColors(graph), whole); }},
      {"divided graphs", png, nullptr,
       [&](const void* image, int size, const void*, int) {
         return CreateDividedGraphsFromMemoryImage(image, size, 4, 4, 1, 2, 4, pieces) == 0 ? pieces[3] : -1;
       },
       [&](int graph) {
         EXPECT_EQ(GraphColors(pieces[0]), firstPiece);
         EXPECT_EQ(GraphColors(graph), lastPiece);
       }},
      {"sound", wave, nullptr,
       [](const void* image, int size, const void*, int) {
         return LoadSoundFromMemoryImage(image, static_cast<std::uint64_t>(size), 3, -1);
       },
       [](int sound) { EXPECT_EQ(GetSoundHandleTotalSamples(sound), 3000); }},
      {"soft sound", wave, nullptr,
       [](const void* image, int size, const void*, int) {
         return LoadSoftSoundFromMemoryImage(image, static_cast<std::uint64_t>(size));
       },
       [](int soft) { EXPECT_EQ(GetSoftSoundSampleCount(soft), 3000); }},
  };
  // The caller's buffers: filled for the call, then overwritten and freed.
  const auto callersCopy = [](const Bytes& bytes) {
    auto copy = std::make_unique<std::uint8_t[]>(bytes.size());
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    return copy;
  };
  std::vector<int> handles;
  for (const Case& c : cases) {
    auto image = callersCopy(c.image);
    auto second = c.second != nullptr ? callersCopy(*c.second) : nullptr;
    handles.push_back(c.load(image.get(), static_cast<int>(c.image.size()), second.get(),
                             c.second != nullptr ? static_cast<int>(c.second->size()) : 0));
    std::memset(image.get(), 0, c.image.size());
    if (second != nullptr) std::memset(second.get(), 0, c.second->size());
  }
  EXPECT_EQ(ASyncLoad_GetQueuedCount(), 1 + static_cast<int>(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_GT(handles[i], 0);
    cases[i].check(handles[i]);
  }
  // A size that cannot be packed fails at the call and queues nothing.
  FontCreateSettingsRecord settings;
  CaptureFontCreateSettings(&settings);
  EXPECT_EQ(CreateFontHandleFromData(&settings, fontData.data(), -1, 0, -1, 1), -1);
  EXPECT_EQ(ASyncLoad_GetQueuedCount(), 1);
  HeldOpen::Release();
  SetUseASyncLoad(0);
  CloseFileReadHandle(heldFile);
}

}  // namespace
