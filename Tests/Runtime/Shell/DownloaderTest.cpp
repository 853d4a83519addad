#include "../Event/EventTestSupport.h"
#include "Runtime/Shell/Downloader.h"

using namespace GameRuntime;

namespace {

class DownloaderTest : public VariablesTest {};

// The received text is expanded on the game thread when it is handed over,
// with the context of the command that started the download, so it reads
// the variables as they are then.
TEST_F(DownloaderTest, TheResultIsExpandedWhenItIsDelivered) {
  SizeSets({3, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ResizeCommonEvents(2);
  ResetLiveVariables();
  Store().stringVariables = {"", ""};
  Store().commonSelfInts[1][2] = 55;
  Game_Downloader& downloader = Downloader();
  downloader.eventContext = {-1, 1, -1};
  downloader.resultVariable = 3000001;
  downloader.resultText = "v=\\v[2] c=\\cself[2]\\c[1]";
  Store().variableSets[0][2] = 9;
  downloader.DeliverResult();
  EXPECT_EQ(Store().stringVariables[1], std::string("v=9 c=55\x01\x06\x02\x0E\x0E\x0F\x01", 15));

  // Without a result variable nothing is written.
  downloader.resultVariable = 0;
  downloader.resultText = "other";
  downloader.DeliverResult();
  EXPECT_EQ(Store().stringVariables[0], "");
}

}  // namespace
