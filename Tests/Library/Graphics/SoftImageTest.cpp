// Soft-image handles: registration of the type, creation, deletion of one
// or all, and the end of the type freeing whatever is still alive.
#include <gtest/gtest.h>

#include "DxHandle.h"
#include "DxMemory.h"
#include "DxSoftImage.h"

namespace {

using namespace GameLib;

class SoftImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Handle_ResetForTests();
    SoftImage_ResetForTests();
  }
  void TearDown() override {
    Handle_ResetForTests();
    SoftImage_ResetForTests();
  }
};

TEST_F(SoftImageTest, TheTypeRegistersOnceAndUnregistersOnce) {
  EXPECT_EQ(SoftImage_UnregisterHandleType(), -1);
  EXPECT_EQ(CreateSoftImageXRGB8(4, 4), -1);
  EXPECT_EQ(SoftImage_RegisterHandleType(), 0);
  EXPECT_EQ(SoftImage_RegisterHandleType(), -1);
  EXPECT_EQ(SoftImage_UnregisterHandleType(), 0);
  EXPECT_EQ(SoftImage_UnregisterHandleType(), -1);
  EXPECT_EQ(SoftImageTypeRegistered, 0);
}

TEST_F(SoftImageTest, CreatedImagesAreXrgb8AndDeleteOnceEach) {
  ASSERT_EQ(SoftImage_RegisterHandleType(), 0);
  const int a = CreateSoftImageXRGB8(640, 480);
  const int b = CreateSoftImageXRGB8(3, 2);
  ASSERT_NE(a, -1);
  ASSERT_NE(b, -1);
  EXPECT_EQ(HandleTypeOf(a), HandleType_SoftImage);
  const BASEIMAGE* image = SoftImage_GetBaseImage(a);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Width, 640);
  EXPECT_EQ(image->Height, 480);
  EXPECT_EQ(image->ColorData.ColorBits, 32);
  EXPECT_EQ(image->ColorData.AlphaMask, 0u);
  EXPECT_NE(image->Pixels, nullptr);

  EXPECT_EQ(DeleteSoftImageHandle(a), 0);
  EXPECT_EQ(DeleteSoftImageHandle(a), -1);
  EXPECT_EQ(SoftImage_GetBaseImage(a), nullptr);
  EXPECT_EQ(DeleteSoftImageHandle(-1), -1);
  // A value of another handle type is not a soft image.
  EXPECT_EQ(DeleteSoftImageHandle(MakeHandleValue(HandleType_Graph, 1, 0)), -1);
  EXPECT_NE(SoftImage_GetBaseImage(b), nullptr);

  EXPECT_EQ(DeleteAllSoftImages(), 0);
  EXPECT_EQ(SoftImage_GetBaseImage(b), nullptr);
  EXPECT_EQ(CreateSoftImageXRGB8(0, 5), -1);
}

// The end of the type frees every live image: the count of blocks is back where it was.
TEST_F(SoftImageTest, UnregisteringFreesEveryLiveImage) {
  const auto before = GetMemAllocCount();
  ASSERT_EQ(SoftImage_RegisterHandleType(), 0);
  for (int i = 0; i < 5; ++i) ASSERT_NE(CreateSoftImageXRGB8(16 + i, 8), -1);
  EXPECT_GT(GetMemAllocCount(), before);
  EXPECT_EQ(SoftImage_UnregisterHandleType(), 0);
  EXPECT_EQ(GetMemAllocCount(), before);
}

// The table holds 8,192 images; one more is refused until one goes, and the
// refusal leaves no block behind.
TEST_F(SoftImageTest, TheTableIsFullAtEightThousandOneHundredAndNinetyTwo) {
  ASSERT_EQ(SoftImage_RegisterHandleType(), 0);
  int last = -1;
  for (int i = 0; i < kSoftImageHandleMax; ++i) {
    last = CreateSoftImageXRGB8(1, 1);
    ASSERT_NE(last, -1) << i;
  }
  const auto full = GetMemAllocCount();
  EXPECT_EQ(CreateSoftImageXRGB8(1, 1), -1);
  EXPECT_EQ(GetMemAllocCount(), full);
  ASSERT_EQ(DeleteSoftImageHandle(last), 0);
  EXPECT_NE(CreateSoftImageXRGB8(1, 1), -1);
  EXPECT_EQ(DeleteAllSoftImages(), 0);
}

}  // namespace
