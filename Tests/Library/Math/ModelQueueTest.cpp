// The queued model draw that every graphics state change flushes first.
#include <gtest/gtest.h>

#include "DxModel.h"

namespace {

using namespace GameLib;

class ModelQueue : public ::testing::Test {
 protected:
  void SetUp() override { MV1_ResetCoreState(); }
  void TearDown() override { MV1_ResetCoreState(); }
};

TEST_F(ModelQueue, EmptyQueueFlushesToZeroAndChangesNothing) {
  MV1_Core.started = 1;
  static int draws;
  draws = 0;
  MV1_Core.drawQueuedModel = [](ModelHandleData*) {
    ++draws;
    return 5;
  };
  EXPECT_FALSE(MV1_HasQueuedDraw());
  EXPECT_EQ(MV1_FlushQueuedDraw(), 0);
  EXPECT_EQ(draws, 0);
  EXPECT_EQ(MV1_Core.queuedModel, nullptr);
}

// A draw that changes state flushes again; it must find the queue empty so
// the model is drawn once.
TEST_F(ModelQueue, FlushEmptiesTheQueueBeforeDrawing) {
  static int draws;
  static ModelHandleData* drawn;
  static int nestedResult;
  draws = 0;
  drawn = nullptr;
  nestedResult = -2;
  MV1_Core.drawQueuedModel = [](ModelHandleData* model) {
    ++draws;
    drawn = model;
    EXPECT_FALSE(MV1_HasQueuedDraw());
    nestedResult = MV1_FlushQueuedDraw();  // a state setter inside the draw
    return 7;
  };
  ModelHandleData model;
  MV1_Core.queuedModel = &model;
  EXPECT_TRUE(MV1_HasQueuedDraw());
  EXPECT_EQ(MV1_FlushQueuedDraw(), 7);  // the draw's result is passed on
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(drawn, &model);
  EXPECT_EQ(nestedResult, 0);
  EXPECT_EQ(MV1_Core.queuedModel, nullptr);
  EXPECT_EQ(MV1_FlushQueuedDraw(), 0);
  EXPECT_EQ(draws, 1);
}

TEST_F(ModelQueue, QueuedDrawNeedsAStartedCoreAndConsumesTheCopies) {
  ModelHandleData model;
  model.queuedCopyCount = 3;
  MV1_Core.queuedModel = &model;
  EXPECT_EQ(MV1_FlushQueuedDraw(), -1);  // not started: the draw fails
  EXPECT_EQ(MV1_Core.queuedModel, nullptr);
  EXPECT_EQ(model.queuedCopyCount, 3);

  MV1_Core.started = 1;
  MV1_Core.queuedModel = &model;
  EXPECT_EQ(MV1_FlushQueuedDraw(), 0);
  EXPECT_EQ(model.queuedCopyCount, 0);
  EXPECT_EQ(MV1_Core.queuedModel, nullptr);
}

}  // namespace
