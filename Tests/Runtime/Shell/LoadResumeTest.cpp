// A game saved while something is under way and loaded again, played frame
// by frame through the scene: a villager whose own event saved, an event
// erased with a fade, patrolling guards on pages with and without a
// condition, a picture whose erase waits in its queue and one in mid-move,
// pictures under a shake, a flash and a pulse. After the load each goes on
// as it would have without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsFilter.h"
#include "DxSound.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Event/SystemValues.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/PictureEffect.h"
#include "Runtime/Picture/PicturePasses.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/MessageLanguage.h"
#include "Runtime/Shell/Parallax.h"
#include "Runtime/Shell/Scene.h"
#include "Runtime/Shell/SoundManager.h"
#include "SaveTestSupport.h"
#include "Support/CommandListBuilder.h"
#include "Support/RuntimeWalk.h"
#include "Support/WaveFileWriter.h"

using namespace GameRuntime;

namespace {

constexpr std::int32_t Var(std::int32_t n) { return 2000000 + n; }

enum EventId : std::int32_t { kSaver, kLoader, kGuard, kConditionedGuard, kFaded, kEraser, kCounter };

testsupport::CommandSpec Command(std::vector<std::int32_t> args) {
  testsupport::CommandSpec command;
  command.args = std::move(args);
  return command;
}

// A confirm page facing `direction` that runs `commands`.
testsupport::PageSpec Page(std::uint8_t direction, std::vector<testsupport::CommandSpec> commands) {
  testsupport::PageSpec page;
  page.display[0] = direction;
  commands.push_back(testsupport::CommandSpec{});
  page.commands = std::move(commands);
  return page;
}

// A page that walks two cells right and two back, again and again, from
// the first idle update on.
testsupport::PageSpec PatrolPage(std::uint8_t opacity) {
  testsupport::PageSpec page = Page(2, {});
  page.display[2] = opacity;
  page.route.options[0] = 1;  // its own route
  page.route.options[2] = 6;  // fast
  page.route.options[4] = kOptionPassThrough;
  page.route.options[5] = 1;  // repeated
  for (std::uint8_t code : {2, 2, 1, 1}) page.route.steps.push_back(testsupport::RouteStepSpec{code, {}, ""});
  return page;
}

class LoadResumeTest : public savetest::SaveGameOnScreenTest {
 protected:
  void SetUp() override {
    SaveGameOnScreenTest::SetUp();

    testsupport::MapSpec map;
    map.width = 8;
    map.height = 6;
    map.cells.assign(3 * 8 * 6, MapData::kEmptyCell);
    for (int i = 0; i < 8 * 6; ++i) map.cells[static_cast<std::size_t>(i)] = 0;
    auto add = [&map](std::int32_t id, std::int32_t x, std::int32_t y, std::vector<testsupport::PageSpec> pages) {
      map.events.push_back(testsupport::EventAt(id, x, y, std::move(pages)));
    };
    add(kSaver, 2, 1, {Page(4, {Command({220, 0, 3})})});
    add(kLoader, 5, 1, {Page(2, {Command({220, 1, 3})})});
    add(kGuard, 1, 3, {PatrolPage(255)});
    testsupport::PageSpec conditioned = PatrolPage(200);
    conditioned.conditions[0] = testsupport::PageConditionSpec{2 << 4 | 1, Var(1), 1};  // V1 = 1
    add(kConditionedGuard, 1, 4, {Page(8, {}), conditioned});
    add(kFaded, 6, 3, {Page(2, {})});
    add(kEraser, 6, 5, {Page(2, {Command({173, kFaded, 30}), Command({220, 0, 5})})});
    // A parallel page that counts the frames its event was updated in V2.
    testsupport::PageSpec counting = Page(2, {Command({121, Var(2), 1, 0, 0x10C})});
    counting.startTrigger = 2;
    add(kCounter, 0, 0, {counting});
    folder.WriteFile("Data/Map001.mps", savetest::AsText(testsupport::MakeMapFile(map)));
    CurrentMap().Setup(1);
    ASSERT_EQ(CurrentMap().events.size(), 7u);

    // Reports of the small game's missing database cells go to the notice
    // log instead of waiting for a key.
    host_.host().SetAttended(false);
    WriteSystemDatabase(false);
    scene_ = std::make_unique<Game_Scene>();
    scene_->clock = &frameClock_;
    RunState().transferMapId = 1;
  }
  void TearDown() override {
    EXPECT_EQ(Reports(), 0u) << ErrorReport_Entries().front().lines[0];
    host_.host().SetAttended(true);
    scene_.reset();
    SaveGameOnScreenTest::TearDown();
  }

  // The window images (system type 10) and the extra character images
  // (type 9) name no files: text fields left empty, but for the first
  // rows of type 10, which `windowRows` gives. With `sounds`, the
  // sound types (1-3) hold a file name, volume, tempo and loop field, and
  // one empty row before the named slots.
  void WriteSystemDatabase(bool sounds, const std::vector<testsupport::DbRowSpec>& windowRows = {}) {
    std::vector<testsupport::DbTypeSpec> system;
    std::vector<testsupport::DbDefSpec> defs;
    testsupport::DbTypeSpec maps = savetest::IntType(0, {2000, 1000, 1001, 1002});
    maps.rows.assign(2, testsupport::DbRowSpec{{0, 0, 0}, {"Map000.mps"}});
    maps.rows[1].strings = {"Map001.mps"};
    system.push_back(maps);
    defs.push_back(savetest::Def("Maps", 4, 2));
    for (int t = 1; t < 24; ++t) {
      const bool names = t == 9 || t == 10;
      const bool sound = sounds && t <= 3;
      testsupport::DbTypeSpec type = names || sound ? savetest::IntType(sound ? 1 : 8, {2000, 1000, 1001, 1002})
                                                    : savetest::IntType(t >= 14 ? savetest::kVariableCount : 1);
      for (testsupport::DbRowSpec& row : type.rows) {
        if (names || sound) row = testsupport::DbRowSpec{{0, 0, 0}, {""}};
      }
      if (t == 10) std::copy(windowRows.begin(), windowRows.end(), type.rows.begin());
      system.push_back(type);
      defs.push_back(savetest::Def("S" + std::to_string(t), type.codes.size(), type.rows.size()));
    }
    WriteDb(kSystemDatabaseBase, system, defs);
    LoadDatabases(false);
    LinkDatabases();
  }

  // A 640 x 480 image of one grey in the data folder, as large as the
  // screen: a panorama or fog that fills it.
  void WriteScreenImage(const std::string& name, std::uint8_t grey) {
    testsupport::PngSpec image;
    image.width = 640;
    image.height = 480;
    image.colorType = 0;
    image.rows.assign(480, testsupport::Bytes(640, grey));
    const testsupport::Bytes png = testsupport::BuildPng(image);
    folder.WriteFile("Data/" + name, std::string(png.begin(), png.end()));
  }
  static Game_Event& Event(std::int32_t id) { return *CurrentMap().FindEvent(id); }
  // Map 1 becomes a 60 x 40 map of open ground with no events, wide
  // enough for the view to scroll, and the game moves onto it.
  void UseWideOpenMap() {
    testsupport::MapSpec map;
    map.width = 60;
    map.height = 40;
    map.cells.assign(3 * 60 * 40, MapData::kEmptyCell);
    std::fill_n(map.cells.begin(), 60 * 40, 0);
    folder.WriteFile("Data/Map001.mps", savetest::AsText(testsupport::MakeMapFile(map)));
    CurrentMap().Setup(1);
    scene_->ResetSprites();
  }
  // Runs frames; with `drawn_` set each one is drawn (as the frame pacing
  // asks for every frame at full speed).
  void Frames(int count) {
    for (int i = 0; i < count; ++i) {
      if (drawn_) FrameTiming().drawFlag = 1;
      scene_->RunFrame();
    }
  }
  // The leader talks to the event: its start, then the frames until the
  // main interpreter is idle again.
  void Talk(std::int32_t id) {
    ASSERT_TRUE(Event(id).RequestStart());
    Frames(1);
    for (int i = 0; i < 10 && !LiveSystemState().mainInterpreter.IsIdle(); ++i) Frames(1);
    ASSERT_TRUE(LiveSystemState().mainInterpreter.IsIdle());
  }
  // A load from the given slot by a list of its own (after command 161,
  // which holds the screen for the next transition, when `capture` is
  // set), and the frame that takes the loaded game up.
  void LoadSlot(std::int32_t slot, bool capture = false) {
    testsupport::CommandListBuilder list;
    if (capture) list.Add(161, {});
    list.Add(220, {1, slot});
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), -1, -1);
    interpreter.Run();
    ASSERT_TRUE(StateReplacedFlag);
    Frames(1);
  }

  // Saves now, then takes `seen()` at the frame the load takes and at
  // `frames` - 1 more, first without the load and then after it.
  template <class Seen>
  auto WithoutAndWithTheLoad(int frames, Seen seen) {
    EXPECT_TRUE(SaveCache().SaveToSlot(3, "Save/SaveData"));
    using Value = decltype(seen());
    const auto watch = [&] {
      std::vector<Value> values;
      for (int i = 0; i < frames; ++i) {
        if (i > 0) Frames(1);
        values.push_back(seen());
      }
      return values;
    };
    Frames(1);
    std::vector<Value> without = watch();
    LoadSlot(3);
    return std::make_pair(std::move(without), watch());
  }
  // A load that leaves no trace gives the same list twice.
  template <class Seen>
  void ExpectTheLoadChangesNothing(int frames, Seen seen) {
    const auto [without, with] = WithoutAndWithTheLoad(frames, seen);
    ASSERT_EQ(with.size(), without.size());
    for (std::size_t i = 0; i < with.size(); ++i) EXPECT_EQ(with[i], without[i]) << "frame " << i << " after the load";
  }
  // The pixel at the centre of a graph (0xDEAD when it cannot be read).
  static std::uint32_t CentreOf(std::int32_t graph) {
    GameLib::BASEIMAGE pixels{};
    if (GameLib::FilterPass_ReadGraphRect(graph, &pixels, nullptr) != 0) return 0xDEAD;
    const std::uint32_t pixel = GameLib::BaseImage_GetPixelARGB(&pixels, pixels.Width / 2, pixels.Height / 2);
    GameLib::BaseImage_Free(&pixels);
    return pixel & 0xFFFFFF;
  }
  static void RunList(const testsupport::CommandListBuilder& list) {
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), -1, -1);
    interpreter.Run();
  }

  std::unique_ptr<Game_Scene> scene_;
  bool drawn_ = false;
};

// A villager whose own event saves is turned towards the leader in the
// save. After the load no event runs: talked to again, he turns to the
// leader where he now stands and, at the end, back to where he faced.
TEST_F(LoadResumeTest, AVillagerWhoseEventSavedTurnsAndTurnsBackAfterALoad) {
  GameParty().PlaceAt(2, 2, 0);  // below the villager
  Talk(kSaver);
  ASSERT_TRUE(folder.Exists("Save/SaveData03.sav"));
  EXPECT_EQ(Event(kSaver).direction, 4);

  Talk(kLoader);
  Frames(1);
  EXPECT_EQ(Event(kSaver).direction, 2);  // as saved, turned to the leader
  EXPECT_FALSE(Event(kSaver).eventRunning);

  GameParty().PlaceAt(3, 1, 0);  // right of the villager
  Talk(kSaver);
  EXPECT_EQ(Event(kSaver).direction, 2);
  EXPECT_FALSE(Event(kSaver).eventRunning);
  EXPECT_EQ(testsupport::WalkRuntimeState(), std::vector<std::string>());
}

// A save loaded at once, between two frames, leaves the map as it would
// have been: in the frames that follow, a parallel page has counted as
// many updates and a patrolling guard stands where he would have stood.
// The frame that takes the loaded game up refreshes the pages without
// updating the map a second time.
TEST_F(LoadResumeTest, ASaveLoadedAtOnceGivesTheMapNoExtraUpdate) {
  struct Seen {
    std::int32_t count, halfX, halfY, routeIndex;
    bool operator==(const Seen&) const = default;
  };
  const auto seen = [] {
    const Game_Event& guard = Event(kGuard);
    return Seen{LiveVariables().GetIntValue(Var(2)), guard.halfX, guard.halfY, guard.routeIndex};
  };
  // Saved at eight points of the patrol, between steps and in mid-step.
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    Frames(7);
    ASSERT_TRUE(SaveCache().SaveToSlot(3, "Save/SaveData"));
    Frames(6);
    const Seen without = seen();
    LoadSlot(3);  // the load and one frame
    Frames(5);
    EXPECT_EQ(seen(), without);
  }
  EXPECT_GT(LiveVariables().GetIntValue(Var(2)), 0);
}

// An event erased with a fade and saved while the fade runs stays erased
// after the load: not shown, and not started by the leader.
TEST_F(LoadResumeTest, AnEraseSavedDuringItsFadeHoldsAfterTheLoad) {
  Talk(kEraser);
  ASSERT_TRUE(folder.Exists("Save/SaveData05.sav"));
  ASSERT_FALSE(Event(kFaded).erased);
  LoadSlot(5);
  Frames(40);
  Game_Event& faded = Event(kFaded);
  EXPECT_TRUE(faded.erased);
  EXPECT_EQ(faded.activePage, -1);
  EXPECT_FALSE(faded.RequestStart());
}

// Two guards walk the same patrol in step, one on a page that a variable
// chooses. Saved mid-patrol and loaded, they walk on in step: the
// conditioned one keeps its step, place and facing, and its opacity.
TEST_F(LoadResumeTest, GuardsResumeTheirPatrolOnConditionedPagesToo) {
  LiveVariables().SetIntValue(Var(1), 1);
  CurrentMap().Setup(1);
  struct Pose {
    std::int32_t halfX, routeIndex, direction;
    bool operator==(const Pose&) const = default;
  };
  const auto pose = [](std::int32_t id) {
    const Game_Event& e = Event(id);
    return Pose{e.halfX, e.routeIndex, e.direction};
  };
  for (const int frames : {37, 41}) {
    Frames(frames);
    ASSERT_EQ(Event(kConditionedGuard).activePage, 1);
    if (frames == 37) ASSERT_GT(Event(kGuard).routeIndex, 0);  // mid-patrol
    ASSERT_EQ(pose(kConditionedGuard), pose(kGuard));
    ASSERT_TRUE(SaveCache().SaveToSlot(3, "Save/SaveData"));
    LoadSlot(3);
    for (int i = 0; i < 30; ++i) {
      Frames(1);
      ASSERT_EQ(pose(kConditionedGuard), pose(kGuard)) << "after " << frames << " frames, " << i << " after the load";
    }
    EXPECT_EQ(Event(kConditionedGuard).activePage, 1);
    EXPECT_EQ(Event(kConditionedGuard).opacity, 200);
    EXPECT_EQ(Event(kGuard).opacity, 255);
  }
}

// A variable set by the list that then saves changes the page at the next
// update; the save already holds the page it chooses, with its settings.
TEST_F(LoadResumeTest, APageChosenByTheSavingListComesBackWithItsSettings) {
  testsupport::CommandListBuilder list;
  list.Add(121, {Var(1), 1, 0, 0x0C});
  list.Add(220, {0, 3});
  Game_Interpreter interpreter;
  interpreter.StartOwnList(list.Build(), -1, -1);
  interpreter.Run();
  ASSERT_EQ(Event(kConditionedGuard).activePage, 0);
  LoadSlot(3);
  const Game_Event& guard = Event(kConditionedGuard);
  EXPECT_EQ(guard.activePage, 1);
  EXPECT_EQ(guard.opacity, 200);
  EXPECT_EQ(guard.moveType, 1);
  EXPECT_EQ(guard.moveRoute.steps.size(), 4u);
}

// A picture whose erase waits in its queue at the save still goes: it
// stands until the delay has run out, then fades out.
TEST_F(LoadResumeTest, PicturesFinishTheirQueuedErase) {
  WriteImage("a.png");
  PictureShowArgs args;
  args.x = 100;
  args.y = 50;
  ShowPictures(1, 2, "a.png", args, false);
  LivePictures().Find(1)->Erase(10, 20, 1 << 24);
  Frames(5);
  ASSERT_TRUE(SaveCache().SaveToSlot(3, "Save/SaveData"));

  LoadSlot(3);
  ASSERT_NE(LivePictures().Find(1), nullptr);
  EXPECT_EQ(LivePictures().Find(1)->erasing, 0);
  EXPECT_EQ(LivePictures().Find(1)->queuedArgs.size(), 1u);
  Frames(30);
  EXPECT_EQ(LivePictures().Find(1), nullptr);
  EXPECT_NE(LivePictures().Find(2), nullptr);
  EXPECT_EQ(testsupport::WalkRuntimeState(), std::vector<std::string>());
}

// Pictures in mid-move when the game is saved go on after the load from
// where they stood, frame by frame as without it: a plain move with zoom,
// angle and opacity, a move begun while another ran (its starts fall
// between whole values), a free-form move of the corners and a fade-out.
TEST_F(LoadResumeTest, PicturesInMidMoveGoOnFromWhereTheyStood) {
  WriteImage("a.png");
  PictureShowArgs args;
  args.x = 40;
  args.y = 40;
  ShowPictures(41, 44, "a.png", args, false);
  constexpr std::int32_t kKeep = -1000000;
  LivePictures().Find(41)->Move(200, 150, kKeep, 255, kKeep, 120, 150, 150, 3600, 1 << 24, 0, 0);
  LivePictures().Find(42)->Move(300, 20, kKeep, 255, kKeep, 7, 130, 70, kKeep, 1 << 24, 0, 0);
  Frames(3);
  LivePictures().Find(42)->Move(10, 200, kKeep, 90, kKeep, 90, 40, 220, 900, 1 << 24, 0, 0);
  LivePictures().Find(43)->MoveFreeForm(0, 0, 90, 10, 5, 70, 100, 95, kKeep, 255, kKeep, 80, kKeep, kKeep, kKeep,
                                        1 << 24, 0, 0);
  LivePictures().Find(44)->Erase(60, 0, 1 << 24);
  Frames(17);
  // Per picture: its number, frames left, current opacity, angle and zoom,
  // and where it is drawn (its box and its corners).
  const auto seen = [] {
    DrawPictures(0);
    std::vector<double> s;
    for (std::int32_t n = 41; n <= 44; ++n) {
      Game_Picture* p = LivePictures().Find(n);
      if (p == nullptr) continue;
      s.insert(s.end(), {double(n), double(p->remainingFrames), double(p->GetCurrentValue(5)),
                         double(p->GetCurrentValue(6)), double(p->GetCurrentValue(7))});
      s.insert(s.end(), {p->drawnLeft, p->drawnTop, p->drawnRight, p->drawnBottom});
      s.insert(s.end(), std::begin(p->drawnCornerX), std::end(p->drawnCornerX));
      s.insert(s.end(), std::begin(p->drawnCornerY), std::end(p->drawnCornerY));
    }
    return s;
  };
  ASSERT_GT(LivePictures().Find(41)->remainingFrames, 90);
  ASSERT_GT(LivePictures().Find(42)->remainingFrames, 60);
  ExpectTheLoadChangesNothing(8, seen);
  EXPECT_EQ(testsupport::WalkRuntimeState(), std::vector<std::string>());
}

// The leader's flash and endless shake (command 290 on a figure), an
// event's pulse and its fade of opacity go on after a load as they would
// have without it.
TEST_F(LoadResumeTest, FigureFlashesShakesAndFadesGoOnAfterALoad) {
  testsupport::CommandListBuilder list;
  list.Add(290, {1 | 0 << 4, 120, kLeaderCharacterId, 0, 80, -60, 40});  // flash over 120 frames
  list.Add(290, {1 | 1 << 4, 3, kLeaderCharacterId, 0, 6, 2, 100000});  // endless shake
  list.Add(290, {1 | 4 << 4, 60, kGuard, 0, 40});                        // fade to 40 over 60 frames
  RunList(list);
  Frames(5);
  // A second fade while the first runs starts where the first stood.
  testsupport::CommandListBuilder again;
  again.Add(290, {1 | 4 << 4, 60, kGuard, 0, 220});
  RunList(again);
  Frames(2);
  ASSERT_GT(Event(kGuard).opacityStart, 0);
  const auto seen = [] {
    const Game_Player& leader = GameParty();
    const Game_Event& guard = Event(kGuard);
    return std::vector<std::int32_t>{leader.flashColour,      leader.flashDuration,    leader.flashRemaining,
                                     leader.shakeAmplitudeX,  leader.shakeAmplitudeY,  leader.shakeCount,
                                     leader.shakeHalfPeriod,  leader.shakeTimer,       leader.shakeOffsetX,
                                     leader.shakeOffsetY,     guard.opacityTarget,     guard.opacityStart,
                                     guard.opacityRemaining,  guard.opacityTotal};
  };
  ExpectTheLoadChangesNothing(9, seen);
  EXPECT_GE(GameParty().shakeCount, 100000);
  EXPECT_GT(GameParty().flashRemaining, 0);
}

// A scroll of the view (command 281) and an endless shake of the map
// (command 280) under way when the game is saved go on after the load.
TEST_F(LoadResumeTest, AMapScrollAndShakeGoOnAfterALoad) {
  UseWideOpenMap();
  testsupport::CommandListBuilder list;
  list.Add(281, {0 | 2 << 4, 12, 9});          // 12 tiles right, 9 down, slowly
  list.Add(280, {2 | 1 << 4 | 1 << 8, 100000});  // the horizontal axis, for good
  RunList(list);
  Frames(10);
  const auto seen = [] {
    const Game_Map& m = CurrentMap();
    return std::vector<std::int32_t>{m.scrollX,         m.scrollY,         m.remainingScrollX,   m.remainingScrollY,
                                     m.shake[1].offset, m.shake[1].sign,   m.shake[1].remaining, m.shakeOffsetX};
  };
  ASSERT_GT(CurrentMap().remainingScrollX, 0);
  ExpectTheLoadChangesNothing(9, seen);
  EXPECT_GT(CurrentMap().remainingScrollX, 0);
}

// Command 161 holds the screen for the next transition; a load that comes
// then fades in from that screen, as a load without it fades from the
// screen it finds, not from black.
TEST_F(LoadResumeTest, ALoadAfterAHeldScreenFadesFromIt) {
  drawn_ = true;
  WriteImage("a.png");
  PictureShowArgs args;
  args.x = 96;
  args.y = 96;
  ShowPictures(1, 1, "a.png", args, false);
  Frames(3);
  ASSERT_TRUE(SaveCache().SaveToSlot(3, "Save/SaveData"));
  const auto fadeIn = [this](bool capture) {
    LoadSlot(3, capture);
    // A pixel of the picture over the fade's 20 frames and a few after.
    std::vector<std::uint32_t> shown;
    for (int i = 0; i < 24; ++i) {
      Frames(1);
      shown.push_back(static_cast<std::uint32_t>(GameLib::GetDrawTargetPixel(100, 100)) & 0xFFFFFF);
    }
    return shown;
  };
  const std::vector<std::uint32_t> plain = fadeIn(false);
  ASSERT_EQ(plain.front(), 0x808080u);  // the picture, on the old screen and the new one
  EXPECT_EQ(fadeIn(true), plain);
}

// The old screen that a running transition fades away (buffer A) outlasts
// a load: the new buffer A holds its pixels, and the transition goes on
// fading from it rather than from black.
TEST_F(LoadResumeTest, TheOldScreenOfARunningTransitionOutlastsALoad) {
  drawn_ = true;
  RunState().CreateScreenBuffers();
  WriteScreenImage("Pano.png", 0x60);
  SetSystemString(30, "Pano.png\n0\n0\n0");
  Frames(2);
  testsupport::CommandListBuilder list;
  list.Add(160, {-1, 30, 30}).Add(161).Add(162);
  RunList(list);
  // The map turns dark under the transition, in the save too, so that
  // only buffer A shows grey.
  SetSystemString(30, "");
  Frames(1);
  ASSERT_TRUE(SaveCache().SaveToSlot(3, "Save/SaveData"));
  ASSERT_EQ(CentreOf(RunState().screenBufferA), 0x606060u);
  LoadSlot(3);
  EXPECT_EQ(RunState().transitionRunning, 1);
  EXPECT_EQ(CentreOf(RunState().screenBufferA), 0x606060u);
  EXPECT_GT(GameLib::GetDrawTargetPixel(320, 240) & 0xFF, 0x30u);
}

// The still of command 177 is no part of a save: a game loaded while a
// still hides the map shows the loaded game's map, whether the still was
// taken before the save or after it, and the next still is taken anew.
TEST_F(LoadResumeTest, AGameLoadedUnderAStillShowsItsMap) {
  drawn_ = true;
  RunState().CreateScreenBuffers();
  WriteScreenImage("Pano.png", 0x60);
  WriteImage("a.png");
  SetSystemString(30, "Pano.png\n0\n0\n0");
  Frames(2);
  const std::uint32_t map = GameLib::GetDrawTargetPixel(100, 100) & 0xFFFFFF;
  // One command, and the frame after it.
  const auto command = [this](std::int32_t code, std::vector<std::int32_t> args = {}) {
    testsupport::CommandListBuilder list;
    list.Add(code, args);
    RunList(list);
    Frames(1);
  };
  for (const bool stillSaved : {false, true}) {
    SCOPED_TRACE(stillSaved ? "the still taken before the save" : "the map shown at the save");
    if (stillSaved) command(177);
    ASSERT_TRUE(SaveCache().SaveToSlot(3, "Save/SaveData"));
    if (stillSaved) command(178);
    // A banner is shown, held in a still and erased under it.
    PictureShowArgs args;
    args.x = args.y = 96;
    ShowPictures(1, 1, "a.png", args, false);
    Frames(1);
    command(177);
    command(150, {2, 1, 0, 0});
    ASSERT_EQ(GameLib::GetDrawTargetPixel(100, 100) & 0xFFFFFF, 0x808080u);
    ASSERT_NE(map, 0x808080u);
    LoadSlot(3);
    // Past the fade the load starts from the screen as it stood.
    Frames(25);
    EXPECT_EQ(GameLib::GetDrawTargetPixel(100, 100) & 0xFFFFFF, map);
    // A still taken now holds the loaded game's screen.
    command(177);
    EXPECT_EQ(CentreOf(RunState().screenBufferB), 0x606060u);
    command(178);
  }
}

// Engine string 30 or 31 names a panorama or fog file, and the game is
// saved in the same update, before the next draw has loaded it: after the
// load the file shows as it would have without the load, in place of the
// image shown before (none, or another file), and nothing is reported.
TEST_F(LoadResumeTest, APanoramaOrFogFileNamedJustBeforeTheSaveShowsAfterTheLoad) {
  drawn_ = true;
  WriteScreenImage("Pano.png", 0x40);
  WriteScreenImage("Other.png", 0xC0);
  Frames(1);
  for (const std::int32_t string : {30, 31}) {
    for (const char* before : {"", "Other.png\n1\n1\n0"}) {
      SCOPED_TRACE(std::to_string(string) + " after \"" + before + "\"");
      if (*before != '\0') {
        SetSystemString(string, before);
        Frames(2);
      }
      SetSystemString(string, "Pano.png\n2\n0\n0");
      const auto seen = [string] {
        const Game_ParallaxLayer* layer = string == 30 ? PanoramaLayer() : FogLayer();
        const Game_SystemState& state = LiveSystemState();
        return std::make_tuple(layer->shownNumber, layer->image != -1, layer->offsetX, state.values[string == 30 ? 66 : 61],
                               string == 30 ? state.panoramaFile : state.fogFile);
      };
      ExpectTheLoadChangesNothing(3, seen);
      EXPECT_EQ(std::get<0>(seen()), -2);
      EXPECT_TRUE(std::get<1>(seen()));
      SetSystemString(string, "");
      Frames(1);
    }
  }
}

// A fog whose file text sets a divisor follows the map's scroll by it; the
// divisor is saved with the fog and, after the load, the fog stands where
// it stood without the load.
TEST_F(LoadResumeTest, AFogKeepsItsDivisorThroughALoad) {
  drawn_ = true;
  UseWideOpenMap();
  WriteScreenImage("Fog.png", 0x40);
  testsupport::CommandListBuilder list;
  list.Add(281, {0 | 2 << 4, 12, 9});  // 12 tiles right, 9 down, slowly
  RunList(list);
  Frames(4);
  SetSystemString(31, "Fog.png\n0\n0\n4");
  Frames(2);
  ASSERT_EQ(LiveSystemState().fogExtra, 4);
  ASSERT_NE(CurrentMap().scrollX, 0);
  const auto seen = [] {
    const Game_ParallaxLayer* fog = FogLayer();
    return std::vector<std::int32_t>{fog->offsetX, fog->offsetY, LiveSystemState().fogExtra};
  };
  ExpectTheLoadChangesNothing(4, seen);
}

// A panorama and a fog drifting by their own speeds (1 pixel right and 2
// down a frame; 3 right and 1 down). The save holds their settings but not
// how far they have drifted, so the loaded game chooses them anew: from
// the frame of the load each drifts from its start, as a load in a new run
// of the program shows it, and not on from where it stood.
TEST_F(LoadResumeTest, DriftingLayersDriftFromTheirStartAfterALoad) {
  drawn_ = true;
  ASSERT_EQ(FrameTiming().framesPerUpdate, 1);
  WriteScreenImage("Pano.png", 0x40);
  WriteScreenImage("Fog.png", 0x80);
  SetSystemString(30, "Pano.png\n8\n16\n0");
  SetSystemString(31, "Fog.png\n24\n8\n0");
  Frames(20);
  const auto seen = [] {
    const Game_ParallaxLayer* panorama = PanoramaLayer();
    const Game_ParallaxLayer* fog = FogLayer();
    return std::vector<std::int32_t>{panorama->offsetX, panorama->offsetY, fog->offsetX, fog->offsetY};
  };
  ASSERT_GT(seen()[0], 8 * 16);
  const auto [without, with] = WithoutAndWithTheLoad(4, seen);
  ASSERT_EQ(with.size(), 4u);
  for (std::int32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    // Chosen at the load's draw, which makes the first step at once.
    const std::int32_t steps = k + 1;
    const std::vector<std::int32_t> fromTheStart{8 * steps, 16 * steps, 24 * steps, 8 * steps};
    EXPECT_EQ(with[static_cast<std::size_t>(k)], fromTheStart);
    EXPECT_NE(without[static_cast<std::size_t>(k)], fromTheStart);
  }
}

// An endless shake, a long flash and a pulse under way when the game is
// saved: after the load the pictures show, frame by frame, what they showed
// after the save without the load (the shake goes on swinging, the flash
// and the pulse fade on from where they stood).
TEST_F(LoadResumeTest, PictureShakesFlashesAndPulsesGoOnAfterALoad) {
  WriteImage("a.png");
  PictureShowArgs args;
  args.x = 100;
  args.y = 50;
  ShowPictures(1, 2, "a.png", args, false);
  ApplyPictureEffect(1, 1, 3, 6, 4, 100000, 4);  // 6 and 4 pixels, endless, 4 frames a half swing
  ApplyPictureEffect(2, 2, 0, 200, 0, 0, 600);   // a red flash over 600 frames
  ApplyPictureEffect(2, 2, 17, 0, 200, 0, 300);  // a green pulse over 300 frames
  Frames(5);
  ASSERT_TRUE(SaveCache().SaveToSlot(3, "Save/SaveData"));

  struct Seen {
    double left1, top1;
    PictureEffectState shaking, flashing;
  };
  const auto watch = [this](int frames) {
    std::vector<Seen> seen;
    for (int i = 0; i < frames; ++i) {
      if (i > 0) Frames(1);
      // The pass that places the pictures where this frame shows them.
      DrawPictures(0);
      const Game_Picture* shaking = LivePictures().Find(1);
      const Game_Picture* flashing = LivePictures().Find(2);
      if (shaking == nullptr || flashing == nullptr) break;
      seen.push_back({shaking->drawnLeft, shaking->drawnTop, shaking->effects, flashing->effects});
    }
    return seen;
  };
  // Without the load: the frame the load takes, then eight more.
  Frames(1);
  const std::vector<Seen> expected = watch(9);
  ASSERT_EQ(expected.size(), 9u);
  LoadSlot(3);
  const std::vector<Seen> after = watch(9);
  ASSERT_EQ(after.size(), 9u);
  std::set<double> lefts;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    lefts.insert(after[i].left1);
    EXPECT_EQ(after[i].left1, expected[i].left1);
    EXPECT_EQ(after[i].top1, expected[i].top1);
    const PictureEffectState& a = after[i].shaking;
    const PictureEffectState& e = expected[i].shaking;
    EXPECT_EQ(std::vector<std::int32_t>({a.shakeX, a.shakeY, a.shakeCount, a.shakePeriod, a.shakePhase}),
              std::vector<std::int32_t>({e.shakeX, e.shakeY, e.shakeCount, e.shakePeriod, e.shakePhase}));
    const PictureEffectState& fa = after[i].flashing;
    const PictureEffectState& fe = expected[i].flashing;
    EXPECT_EQ(std::vector<std::int32_t>(
                  {fa.flashColor, fa.flashFrames, fa.flashRemaining, fa.pulseColor, fa.pulseFrames, fa.pulseRemaining}),
              std::vector<std::int32_t>({fe.flashColor, fe.flashFrames, fe.flashRemaining, fe.pulseColor,
                                         fe.pulseFrames, fe.pulseRemaining}));
  }
  // The shake still moves the picture after the load.
  EXPECT_GT(lefts.size(), 2u);
  EXPECT_GE(after.back().shaking.shakeCount, 100000 - 1);
}

// An older save's event records lack fields that came later. An event
// saved on a page its variable chose takes those from that page, as the
// fields its record holds came from it: not from the page the set-up chose
// under empty variables (a lookout's plain page 0), nor from no page at all
// (a sentry whose only page has the condition).
TEST_F(LoadResumeTest, FieldsAnOlderRecordLacksComeFromTheSavedPage) {
  testsupport::PageSpec watching = Page(4, {});
  watching.display[1] = 2;  // stand pattern
  watching.route.options[4] = kOptionWalkAnimation | kOptionStepAnimation;
  watching.conditions[0] = testsupport::PageConditionSpec{2 << 4 | 1, Var(1), 1};  // V1 = 1
  testsupport::MapSpec map;
  map.width = 8;
  map.height = 6;
  map.cells.assign(3 * 8 * 6, MapData::kEmptyCell);
  std::fill_n(map.cells.begin(), 8 * 6, 0);
  map.events.push_back(testsupport::EventAt(0, 2, 2, {Page(8, {}), watching}));
  map.events.push_back(testsupport::EventAt(1, 4, 2, {watching}));
  folder.WriteFile("Data/Map001.mps", savetest::AsText(testsupport::MakeMapFile(map)));
  std::vector<std::uint8_t>& bytes = GameBasicSettings().bytes;
  if (bytes.size() <= BasicSettings::kCharacterStep) bytes.resize(BasicSettings::kCharacterStep + 1);
  bytes[BasicSettings::kCharacterStep] = 1;  // whole-tile steps

  for (const std::int16_t version : {111, 119, 139, 140}) {
    SCOPED_TRACE(version);
    CurrentMap().Setup(1);
    testsupport::SaveFileSpec layout = SaveSpec(version, 1);
    layout.map.width = 8;
    layout.map.height = 6;
    layout.map.events.resize(2);
    for (std::int32_t id = 0; id < 2; ++id) {
      testsupport::CharacterRecordSpec& saved = layout.map.events[static_cast<std::size_t>(id)];
      saved.id = id;
      saved.halfX = 4 + 4 * id;
      saved.halfY = 4;
      saved.direction = saved.pageDirection = 4;
      saved.pattern = saved.standPattern = 2;
      saved.walkAnimation = saved.stepAnimation = 1;
      saved.stepSize = 2;
    }
    folder.WriteFile("Save/SaveData07.sav", savetest::AsText(testsupport::WriteSaveFile(layout)));
    LoadSlot(7);
    for (std::int32_t id = 0; id < 2; ++id) {
      SCOPED_TRACE(id);
      const Game_Event& event = Event(id);
      EXPECT_EQ(event.activePage, id == 0 ? 1 : 0);
      EXPECT_TRUE(event.walkAnimation);
      EXPECT_TRUE(event.stepAnimation);
      EXPECT_EQ(event.stepSize, 2);
      EXPECT_EQ(event.standPattern, 2);
      EXPECT_EQ(event.pageDirection, 4);
      EXPECT_EQ(event.direction, 4);
    }
  }
  bytes[BasicSettings::kCharacterStep] = 0;
}

// The window images and the figures' chips are loaded again when a loaded
// game is taken up. What fails there is reported once that game runs: an
// image gone since the save (a window's, the leader's chip), one the
// databases (read again from their files) name but the game lacks, a
// choice cursor asking more frames than its image holds. Each report shows
// once, and the game goes on from the save. (In Japanese, where a missing
// file's report names the file.)
TEST_F(LoadResumeTest, AnImageThatFailsAtALoadIsReportedOnce) {
  MessageLanguage = 0;  // the next test's set-up puts it back
  for (const char* name : {"Pause.png", "Frame.png", "Cursor.png", "Hero.png"}) WriteImage(name);
  GameParty().SetGraphicFile("Hero.png");
  const auto rows = [](const char* frame, std::int32_t cursorFrames) {
    return std::vector<testsupport::DbRowSpec>{
        {{1, 0, 0}, {"Pause.png"}}, {{0, 0, 0}, {frame}}, {{cursorFrames, 0, 0}, {"Cursor.png"}}};
  };
  WriteSystemDatabase(false, rows("Frame.png", 1));
  scene_->ReloadWindowImages();
  ASSERT_EQ(Reports(), 0u);
  ASSERT_EQ(scene_->choiceWindow.frameLoaded, 1);
  LiveVariables().SetIntValue(Var(1), 7);
  ASSERT_TRUE(SaveCache().SaveToSlot(3, "Save/SaveData"));
  LiveVariables().SetIntValue(Var(1), 0);

  for (const char* gone : {"Data/Pause.png", "Data/Hero.png"}) std::filesystem::remove(folder.Root() / gone);
  // 16 pixels of image height hold at most five frames of three rows.
  WriteSystemDatabase(false, rows("Gone.png", 6));
  LoadSlot(3);
  Frames(2);
  EXPECT_EQ(Variable(1), 7);
  EXPECT_EQ(scene_->messageWindow.cursorLoaded, 0);
  EXPECT_EQ(scene_->choiceWindow.frameLoaded, 0);
  std::vector<std::string> shown;
  for (const ErrorReportEntry& entry : ErrorReport_Entries()) shown.push_back(entry.lines[0] + " | " + entry.lines[1]);
  ASSERT_EQ(shown.size(), 4u) << ::testing::PrintToString(shown);
  EXPECT_NE(shown[0].find("Hero.png"), std::string::npos) << shown[0];
  EXPECT_NE(shown[1].find("Gone.png"), std::string::npos) << shown[1];
  EXPECT_NE(shown[2].find("タイプ10「ウィンドウ画像」"), std::string::npos) << shown[2];
  EXPECT_NE(shown[3].find("Pause.png"), std::string::npos) << shown[3];
  ErrorReport_Reset();
}

// Music played by name, saved with the ring of named slots at nine and
// loaded through the game's own save and load: it plays again after the
// load, and the next name played starts its own music rather than being
// taken for the music that plays.
TEST_F(LoadResumeTest, NamedMusicChangesAfterALoad) {
  WriteSystemDatabase(true);
  ResetNamedSoundSlots();
  for (const char* name : {"Sound/a.wav", "Sound/b.wav"}) {
    const testsupport::WaveBytes wave =
        testsupport::BuildRiffWave({{"fmt ", testsupport::WaveFmtBody(1, 1, 44100, 16)},
                                    {"data", testsupport::WavePcm16(std::vector<std::int16_t>(44100, 8000))}});
    folder.WriteFile(std::string("Data/") + name, std::string(wave.begin(), wave.end()));
  }
  const auto playByName = [](const char* name) {
    testsupport::CommandListBuilder list;
    list.Add(140, {0x02000000, 0, 0, 0, 0, 0}, {name});
    Game_Interpreter interpreter;
    interpreter.StartOwnList(list.Build(), -1, -1);
    interpreter.Run();
  };
  const auto playing = [](const char* name) {
    const std::int32_t handle = SoundManager().currentBgm;
    return handle != 0 && GameLib::CheckSoundHandlePlaying(handle) == 1 &&
           handle == Game_SoundManager::NameCache(kSoundBgm)[std::string("Data/") + name] &&
           LiveSystemState().bgmFileName == name;
  };
  for (int i = 9; i > 0; --i) playByName(i % 2 == 1 ? "Sound/a.wav" : "Sound/b.wav");
  Frames(1);
  ASSERT_TRUE(playing("Sound/a.wav"));
  ASSERT_EQ(SoundSlots().namedSlotCounter[kSoundBgm], 9);
  ASSERT_TRUE(SaveCache().SaveToSlot(3, "Save/SaveData"));

  LoadSlot(3);
  Frames(1);
  EXPECT_TRUE(playing("Sound/a.wav"));
  playByName("Sound/b.wav");
  Frames(30);
  EXPECT_TRUE(playing("Sound/b.wav"));
  const std::int32_t entry = LiveSystemState().bgmEntry;
  EXPECT_EQ(SystemDatabase.GetCellString(1, entry, 0), "Sound/b.wav");
  EXPECT_EQ(testsupport::WalkRuntimeState(), std::vector<std::string>());
}

// Sound effects queued by file name, each through the ring of named slots
// (which empties the slot before the one it fills), with a tagged copy and
// a delayed stop of its tag: a save finds all of them waiting, and after
// the load each starts, plays and stops at the frame it would have without
// the load.
TEST_F(LoadResumeTest, EveryEffectWaitingAtASaveComesDueAfterTheLoad) {
  WriteSystemDatabase(true);
  ResetNamedSoundSlots();
  const std::vector<std::string> files = {"SE/Door.wav", "SE/Chime.wav", "SE/Bell.wav"};
  for (const std::string& name : files) {
    const testsupport::WaveBytes wave =
        testsupport::BuildRiffWave({{"fmt ", testsupport::WaveFmtBody(1, 1, 44100, 16)},
                                    {"data", testsupport::WavePcm16(std::vector<std::int16_t>(22050, 8000))}});
    folder.WriteFile("Data/" + name, std::string(wave.begin(), wave.end()));
  }
  constexpr std::int32_t kByName = 0x02000000 | kSoundSe << 4;
  testsupport::CommandListBuilder list;
  list.Add(140, {kByName, 30, 0, 0, 0, 0, 0}, {files[0]});
  list.Add(140, {kByName, 40, 0, 0, 0, 0, 0}, {files[1]});
  list.Add(140, {kByName, 45, 0, 0, 80, 150, 7}, {files[2]});  // a copy tagged 7
  list.Add(140, {0xFFFF00 | kSoundSe << 4, 55, 0, 0, 0, 0, 7});  // stops tag 7
  RunList(list);
  ASSERT_EQ(SoundManager().WaitingEffects().size(), 4u);
  // The queue as a save names it, and which of the effects play.
  const auto seen = [&files] {
    std::string text;
    for (const WaitingSoundEffect& effect : SoundManager().WaitingEffects()) {
      text += effect.file + " " + std::to_string(effect.delay) + " " + std::to_string(effect.tag) + " " +
              std::to_string(effect.volume) + " " + std::to_string(effect.tempo) + "; ";
    }
    text += "playing:";
    const Game_SoundManager& sound = SoundManager();
    for (std::size_t i = 0; i < sound.seQueueHandle.size(); ++i) {
      const std::int32_t handle = sound.seQueueHandle[i];
      if (handle > 0 && GameLib::CheckSoundHandlePlaying(handle) == 1)
        text += " " + std::to_string(i) + "/" + std::to_string(sound.seQueueTag[i]);
    }
    for (const std::string& name : files) {
      const auto cached = Game_SoundManager::NameCache(kSoundSe).find("Data/" + name);
      if (cached != Game_SoundManager::NameCache(kSoundSe).end() &&
          GameLib::CheckSoundHandlePlaying(cached->second) == 1)
        text += " " + name;
    }
    return text;
  };
  const auto [without, with] = WithoutAndWithTheLoad(64, seen);
  ASSERT_EQ(with.size(), without.size());
  // The run without the load is what the effects do: each plays.
  for (const std::string& name : {files[0], files[1]}) {
    EXPECT_TRUE(std::any_of(without.begin(), without.end(),
                            [&](const std::string& line) {
                              return line.substr(line.find("playing:")).find(" " + name) != std::string::npos;
                            }))
        << name;
  }
  for (std::size_t i = 0; i < with.size(); ++i) EXPECT_EQ(with[i], without[i]) << "frame " << i << " after the load";
}

}  // namespace

namespace {

// A figure that has just stepped down and meets a figure standing
// diagonally below it slides along the other axis first: the order of a
// blocked diagonal follows its last step, after a load as without it, and
// so does the walking cell of a figure that has just stopped, which shows
// for two more updates.
TEST_F(LoadResumeTest, WhatTheLastStepsLeaveGoesOnAfterALoad) {
  WriteImage("a.png");
  testsupport::MapSpec open;
  open.width = 20;
  open.height = 20;
  open.cells.assign(3 * 20 * 20, MapData::kEmptyCell);
  std::fill_n(open.cells.begin(), 20 * 20, 0);
  testsupport::PageSpec standing = Page(2, {});
  standing.graphicFile = "a.png";
  open.events.push_back(testsupport::EventAt(0, 3, 3, {standing}));
  folder.WriteFile("Data/Map001.mps", savetest::AsText(testsupport::MakeMapFile(open)));
  CurrentMap().Setup(1);
  CurrentMap().chipTable.assign(32 + 8, 0);  // open ground everywhere
  scene_->ResetSprites();
  Game_Player& leader = GameParty();
  leader.PlaceAt(4, 4, 1);
  leader.moveSpeed = 6;
  leader.MoveInDirection(2, true);
  Frames(1);
  ASSERT_EQ(leader.halfY, 5);
  ASSERT_FALSE(leader.UpdateMovingFlag());
  int call = 0;
  const auto seen = [&call] {
    Game_Player& party = GameParty();
    if (call++ % 4 == 0) party.MoveInDirection(3, true);
    return std::vector<std::int32_t>{party.halfX, party.halfY, party.moving, party.movingBefore, party.movingTwoBefore};
  };
  ExpectTheLoadChangesNothing(4, seen);
}

}  // namespace
