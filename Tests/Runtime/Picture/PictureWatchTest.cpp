// The watch lines of delayed picture commands: built when the command is
// queued, written to the debug text when it runs.
#include <gtest/gtest.h>

#include "PictureSourceTestSupport.h"
#include "Runtime/Picture/PicturePasses.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeText.h"

namespace {

class PictureWatchTest : public PictureSourceTest {
 protected:
  void SetUp() override {
    PictureSourceTest::SetUp();
    folder_.WriteFile("Data/pic.png", "IMG 8x8");
    g_Shell.testPlay = 1;
    DebugText().windowOpen = 1;
    WatchedPictureNumbers() = {5};
    CurrentPosition = {3, -1, 12};
  }

  // The line for picture `number` with `label`, from the place given.
  static std::string Line(std::int32_t number, const std::string& label, const std::string& place) {
    return FormatMessageUtf8(L(u"# PictureWatch=> %d <%s>").c_str(), number, label.c_str()) + "\r\n     -->[" + place;
  }
  static std::string Label(const char16_t* word) { return L(word) + "/" + L(u"D"); }
  static std::string LinePart(std::int32_t line) { return FormatMessageUtf8(L(u"%d行]").c_str(), line); }
  static std::string CommonPart(std::int32_t common) {
    return FormatMessageUtf8(L(u"\uFF7A\uFF93\uFF9D%d/").c_str(), common);
  }

  static PictureShowArgs Delayed(std::int32_t delay) {
    PictureShowArgs args = At(0, 0);
    args.delay = delay;
    return args;
  }
};

}  // namespace

TEST_F(PictureWatchTest, ADelayedShowLogsTheLineOfItsEventWhenItRuns) {
  ShowPictures(5, 5, "pic.png", Delayed(10), false);
  const std::string expected = Line(5, Label(u"New"), "MapEv3/" + LinePart(12));
  Game_Picture& p = Live(5);
  ASSERT_EQ(p.queuedTexts.size(), 1u);
  EXPECT_EQ(p.queuedTexts[0], (std::vector<std::string>{"pic.png", expected}));
  EXPECT_TRUE(DebugText().text.empty());

  // It runs later, from wherever the interpreter is then; the line still
  // names the place that queued it.
  CurrentPosition = {-1, 9, 40};
  ASSERT_TRUE(RunQueuedShow(p, p.queuedArgs[0], p.queuedTexts[0]));
  WritePreparedWatchLine(p.queuedTexts[0]);
  EXPECT_EQ(DebugText().text, std::string(Utf8ToCodePage(expected.c_str(), CurrentCodePageLocale())) + "\r\n");
  EXPECT_TRUE(DebugText().changed);
}

TEST_F(PictureWatchTest, LinesNameTheKindAndThePlace) {
  struct Case {
    InterpreterPosition place;
    std::string tail;
  };
  const Case places[] = {
      {{3, 7, 4}, "MapEv3/" + CommonPart(7) + LinePart(4)},
      {{-1, 7, 4}, CommonPart(7) + LinePart(4)},
      {{-1, -1, 4}, LinePart(4)},
  };
  Game_Picture& p = AddPicture(5);
  for (const Case& c : places) {
    CurrentPosition = c.place;
    EXPECT_EQ(p.BuildWatchLine(0), Line(5, Label(u"New"), c.tail));
  }
  CurrentPosition = {-1, -1, 4};
  EXPECT_EQ(p.BuildWatchLine(1), Line(5, Label(u"Move"), LinePart(4)));
  EXPECT_EQ(p.BuildWatchLine(2), Line(5, Label(u"Delete"), LinePart(4)));
  EXPECT_EQ(p.BuildWatchLine(9), Line(5, "/" + L(u"D"), LinePart(4)));
  // The builder leaves the test-play flag to its callers.
  g_Shell.testPlay = 0;
  EXPECT_FALSE(p.BuildWatchLine(0).empty());

  // Every delayed show kind is a "New".
  g_Shell.testPlay = 1;
  ShowStringPictures(5, 5, "text", Delayed(1));
  ShowPictures(5, 5, "<SQUARE>", Delayed(1), true);
  ShowPicturesFreeForm(5, 5, "pic.png", Delayed(1));
  for (const std::vector<std::string>& texts : p.queuedTexts) EXPECT_EQ(texts.at(1), Line(5, Label(u"New"), LinePart(4)));
}

TEST_F(PictureWatchTest, LinesExistOnlyForWatchedPicturesWhileTheWindowIsOpenInTestPlay) {
  // Not watched: an empty second string, and nothing written.
  ShowPictures(6, 6, "pic.png", Delayed(3), false);
  EXPECT_EQ(Live(6).queuedTexts[0], (std::vector<std::string>{"pic.png", ""}));
  WritePreparedWatchLine(Live(6).queuedTexts[0]);
  EXPECT_TRUE(DebugText().text.empty());
  EXPECT_FALSE(DebugText().changed);

  // Outside test play or with the window closed: one string only.
  g_Shell.testPlay = 0;
  ShowPictures(5, 5, "pic.png", Delayed(3), false);
  g_Shell.testPlay = 1;
  DebugText().windowOpen = 0;
  ShowPictures(5, 5, "pic.png", Delayed(3), false);
  EXPECT_EQ(Live(5).queuedTexts, (std::vector<std::vector<std::string>>{{"pic.png"}, {"pic.png"}}));

  // With nothing watched no picture gets a line.
  DebugText().windowOpen = 1;
  WatchedPictureNumbers().clear();
  EXPECT_TRUE(Live(5).BuildWatchLine(0).empty());
}

TEST_F(PictureWatchTest, WhetherALineIsWrittenIsDecidedWhenItRuns) {
  ShowPictures(5, 5, "pic.png", Delayed(3), false);
  const std::vector<std::string> texts = Live(5).queuedTexts[0];

  // No longer watched: the prepared line is still written.
  WatchedPictureNumbers().clear();
  WritePreparedWatchLine(texts);
  EXPECT_FALSE(DebugText().text.empty());

  // The window closed in the meantime: the line is dropped.
  DebugText().text.clear();
  DebugText().windowOpen = 0;
  WritePreparedWatchLine(texts);
  EXPECT_TRUE(DebugText().text.empty());
}

// The game's own path: the per-frame update runs each queued entry when its
// delay is out and writes its line then, in the order the entries run; a
// picture erased by its entry is written before it leaves the list.
TEST_F(PictureWatchTest, TheUpdateWritesEachLineWhenItsEntryRuns) {
  WatchedPictureNumbers() = {5, 6};
  ShowPictures(5, 6, "pic.png", At(0, 0), false);
  for (Game_Picture& p : LivePictures().pictures) p.Erase(0, 2, 0x1000000);
  ShowPictures(5, 5, "pic.png", Delayed(1), false);
  const std::string place = "MapEv3/" + LinePart(12);
  auto written = [](const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += std::string(Utf8ToCodePage(line.c_str(), CurrentCodePageLocale())) + "\r\n";
    return text;
  };
  UpdatePictures();
  EXPECT_TRUE(DebugText().text.empty());
  UpdatePictures();
  EXPECT_EQ(DebugText().text, written({Line(5, Label(u"New"), place)}));
  UpdatePictures();
  EXPECT_EQ(DebugText().text, written({Line(5, Label(u"New"), place), Line(5, Label(u"Delete"), place),
                                       Line(6, Label(u"Delete"), place)}));
  UpdatePictures();
  EXPECT_TRUE(LivePictures().pictures.empty());
}
