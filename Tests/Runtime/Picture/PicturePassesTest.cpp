/*
 * Checks the two passes over the shared live picture list: the per-frame update that drops erased
 * pictures, and the draw of one layer. Each test fills the list, marks some pictures erased, runs
 * a pass, then compares the surviving numbers or the graphs recorded by the graphics double.
 */
#include <string>
#include <vector>

#include "PictureDrawTestSupport.h"
#include "Runtime/Picture/PicturePasses.h"

namespace {

class PicturePassesTest : public PictureDrawTest {
 protected:
  // Live pictures of these numbers, each drawing its own cell graph.
  static void Fill(const std::vector<std::int32_t>& numbers) {
    int graph = 200;
    for (std::int32_t n : numbers) {
      // Graphs count up from 200 in list order, so a drawn graph names its picture: in the layer
      // test 206 is the seventh, number 99999.
      Game_Picture p = Image(0, 0, n);
      p.cellGraphs = {graph++};
      LivePictures().pictures.push_back(p);
    }
    LivePictures().RebuildSkipTable();
  }
  static std::vector<std::int32_t> Numbers() {
    std::vector<std::int32_t> numbers;
    for (const Game_Picture& p : LivePictures().pictures) numbers.push_back(p.number);
    return numbers;
  }
  // The graphs a layer's pass draws, in order.
  std::vector<std::string> Layer(std::int32_t layer) {
    // Drops calls recorded for earlier layers, which would otherwise be counted again.
    graphics_.Clear();
    DrawPictures(layer);
    std::vector<std::string> graphs;
    for (const std::string& line : graphics_.Calls("Stretch")) graphs.push_back(line.substr(line.rfind(' ') + 1));
    return graphs;
  }
};

TEST_F(PicturePassesTest, TheUpdateRemovesRunsOfErasedPicturesAndKeepsTheRestInOrder) {
  Fill({1, 2, 3, 4, 5, 6, 7, 8});
  for (std::int32_t n : {2, 3, 4, 6, 7, 8}) LivePictures().Find(n)->erased = 1;
  // A delayed command still queued keeps an erased picture in the list.
  LivePictures().Find(6)->queuedArgs = {{5, kQueuedShowFile}};
  LivePictures().Find(6)->queuedTexts = {{"a.png"}};
  UpdatePictures();
  EXPECT_EQ(Numbers(), (std::vector<std::int32_t>{1, 5, 6}));
  EXPECT_EQ(LivePictures().count, 3);
  EXPECT_EQ(LivePictures().Find(3), nullptr);
  // A missing number gives the position where it would stand: 2 falls between 1 and 5, so index 1,
  // the same as 5 itself.
  EXPECT_EQ(LivePictures().FindPictureIndex(2), 1);
  EXPECT_EQ(LivePictures().FindPictureIndex(5), 1);

  // Once its queue is done it goes too.
  LivePictures().Find(6)->queuedArgs.clear();
  LivePictures().Find(6)->queuedTexts.clear();
  UpdatePictures();
  EXPECT_EQ(Numbers(), (std::vector<std::int32_t>{1, 5}));
}

TEST_F(PicturePassesTest, TheUpdateEmptiesAListOfErasedPicturesAndLeavesALiveOneAlone) {
  Fill({-3, 10});
  for (Game_Picture& p : LivePictures().pictures) p.erased = 1;
  UpdatePictures();
  EXPECT_TRUE(LivePictures().pictures.empty());
  EXPECT_EQ(LivePictures().count, 0);

  // Fill appends, so the expected list relies on the update above having emptied it.
  Fill({-3, 10, 11});
  UpdatePictures();
  EXPECT_EQ(Numbers(), (std::vector<std::int32_t>{-3, 10, 11}));
}

TEST_F(PicturePassesTest, EachLayerDrawsItsBandOfNumbersInOrder) {
  Fill({-150000, -100000, -99999, -5, 0, 50, 99999, 100000, 2000000});
  LivePictures().Find(50)->erased = 1;
  using Graphs = std::vector<std::string>;
  // The values sit on the band edges: -100000 still belongs to layer -2, -99999 to -1, and 100000
  // to 1.
  EXPECT_EQ(Layer(-2), (Graphs{"200", "201"}));
  EXPECT_EQ(Layer(-1), (Graphs{"202", "203"}));
  // Graph 205 is absent because picture 50 is erased.
  EXPECT_EQ(Layer(0), (Graphs{"204", "206"}));
  EXPECT_EQ(Layer(1), (Graphs{"207", "208"}));
  EXPECT_TRUE(Layer(2).empty());
  EXPECT_TRUE(Layer(-3).empty());
}

}  // namespace
