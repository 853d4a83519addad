// Ring buffer: growth, wrap-around reads, peeks and the failed growth that
// keeps the held bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "DxRingBuffer.h"
#include "Library/Core/LogTestUtil.h"

namespace {

using namespace GameLib;

// Appends bytes as a writer does: room first, then the copy at End in up to
// two pieces.
void Append(RingBuffer* buffer, const std::vector<std::uint8_t>& bytes) {
  // The assertion after this line returns from Append alone, so if it fails the calling test
  // carries on with nothing written.
  const auto n = static_cast<std::int32_t>(bytes.size());
  ASSERT_EQ(RingBuffer_Reserve(buffer, n), 0);
  // End is read only after the reserve, because growth moves the held bytes to the front and
  // changes End. With Capacity 1010, End 900 and n 1000, 110 bytes go to the end, 890 to offset 0,
  // and End becomes 1900 % 1010 = 890.
  std::int32_t first = buffer->Capacity - buffer->End;
  if (first > n) first = n;
  std::memcpy(buffer->Storage + buffer->End, bytes.data(), static_cast<std::size_t>(first));
  // Copies zero bytes when the data fits before the end of the storage.
  std::memcpy(buffer->Storage, bytes.data() + first, static_cast<std::size_t>(n - first));
  buffer->End = (buffer->End + n) % buffer->Capacity;
  buffer->Size += n;
}

// The step of 7 is odd, so the byte values repeat only after 256 positions. A piece copied to the
// wrong offset therefore fails the comparison unless it is off by a multiple of 256.
std::vector<std::uint8_t> Sequence(std::size_t count, std::uint8_t first) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i * 7);
  return bytes;
}

class RingBufferTest : public ::testing::Test {
 protected:
  // The messages these tests cause go to a log of their own, not to a
  // Log.txt in the working directory.
  logtest::LogCapture logFile_;

  void SetUp() override { RingBuffer_Init(&buffer_); }
  void TearDown() override {
    // Restores the normal allocator even when a failed assertion ended the test early, so the next
    // test does not inherit the failing one.
    RingBuffer_SetAllocateFunctionForTests(nullptr);
    RingBuffer_Free(&buffer_);
  }
  RingBuffer buffer_;
};

TEST_F(RingBufferTest, FirstReserveAllocatesTheNeedPlusMarginAndFreeClears) {
  // Non-zero filler makes the checks below prove that Init sets the fields itself. SetUp's Init
  // has allocated nothing, so no storage is lost here.
  std::memset(&buffer_, 0x7F, sizeof(buffer_));
  EXPECT_EQ(RingBuffer_Init(&buffer_), 0);
  EXPECT_EQ(buffer_.Storage, nullptr);
  EXPECT_EQ(buffer_.Capacity, 0);

  EXPECT_EQ(RingBuffer_Reserve(&buffer_, 10), 0);
  EXPECT_NE(buffer_.Storage, nullptr);
  EXPECT_EQ(buffer_.Capacity, 1010);
  EXPECT_EQ(buffer_.Size, 0);
  // Enough room already: nothing changes.
  std::uint8_t* storage = buffer_.Storage;
  // The need equals the free space exactly, the largest request that must not grow the buffer.
  EXPECT_EQ(RingBuffer_Reserve(&buffer_, 1010), 0);
  EXPECT_EQ(buffer_.Storage, storage);

  EXPECT_EQ(RingBuffer_Free(&buffer_), 0);
  EXPECT_EQ(buffer_.Storage, nullptr);
  EXPECT_EQ(buffer_.Start, 0);
  EXPECT_EQ(buffer_.End, 0);
  EXPECT_EQ(buffer_.Size, 0);
  EXPECT_EQ(buffer_.Capacity, 0);
}

TEST_F(RingBufferTest, GrowthMovesWrappedBytesToTheFrontInTwoPieces) {
  // Capacity 1010 holding 1000 bytes from offset 900: 110 bytes at the end,
  // 890 at the front.
  ASSERT_EQ(RingBuffer_Reserve(&buffer_, 10), 0);
  // Writing and then reading 900 bytes leaves the buffer empty with Start and End at 900, so the
  // next append has to wrap.
  Append(&buffer_, Sequence(900, 0));
  std::vector<std::uint8_t> sink(900);
  ASSERT_EQ(RingBuffer_Get(&buffer_, sink.data(), 900, 0), 0);
  const std::vector<std::uint8_t> held = Sequence(1000, 3);
  Append(&buffer_, held);
  ASSERT_EQ(buffer_.Capacity, 1010);
  ASSERT_EQ(buffer_.Start, 900);
  ASSERT_EQ(buffer_.Size, 1000);

  // Only 10 bytes are free, so a need of 20 forces growth. The new capacity is one and a half
  // times the held size plus the need plus 1000, here 2520.
  EXPECT_EQ(RingBuffer_Reserve(&buffer_, 20), 0);
  EXPECT_EQ(buffer_.Capacity, 1000 * 3 / 2 + 20 + 1000);
  EXPECT_EQ(buffer_.Start, 0);
  EXPECT_EQ(buffer_.End, 1000);
  EXPECT_EQ(std::memcmp(buffer_.Storage, held.data(), held.size()), 0);
}

TEST_F(RingBufferTest, ReadsAcrossTheEndOfTheStorageAndPeeksMatchGets) {
  Append(&buffer_, Sequence(1000, 0));  // capacity 2000
  ASSERT_EQ(buffer_.Capacity, 2000);
  std::vector<std::uint8_t> sink(1000);
  ASSERT_EQ(RingBuffer_Get(&buffer_, sink.data(), 1000, 0), 0);
  const std::vector<std::uint8_t> data = Sequence(1500, 11);
  Append(&buffer_, data);  // 1000 bytes at the end, 500 from offset 0
  ASSERT_EQ(buffer_.End, 500);

  std::vector<std::uint8_t> peeked(1200), got(1200);
  // A last argument of 1 copies the bytes but leaves Start and Size alone, so the next read
  // returns the same data.
  EXPECT_EQ(RingBuffer_Get(&buffer_, peeked.data(), 1200, 1), 0);
  EXPECT_EQ(buffer_.Start, 1000);
  EXPECT_EQ(buffer_.Size, 1500);
  EXPECT_EQ(RingBuffer_Get(&buffer_, got.data(), 1200, 0), 0);
  EXPECT_EQ(peeked, got);
  EXPECT_EQ(got, std::vector<std::uint8_t>(data.begin(), data.begin() + 1200));
  // The read took 1000 bytes up to the end of the storage and 200 from its front.
  EXPECT_EQ(buffer_.Start, 200);
  EXPECT_EQ(buffer_.Size, 300);

  // Reading more than is held fails and changes nothing; length 0 succeeds.
  EXPECT_EQ(RingBuffer_Get(&buffer_, got.data(), 301, 0), -1);
  EXPECT_EQ(RingBuffer_Get(&buffer_, got.data(), -1, 0), -1);
  EXPECT_EQ(RingBuffer_Get(&buffer_, got.data(), 0, 0), 0);
  EXPECT_EQ(buffer_.Start, 200);
  EXPECT_EQ(buffer_.Size, 300);
  EXPECT_EQ(RingBuffer_Get(&buffer_, got.data(), 300, 0), 0);
  // The failed reads consumed nothing, so this read continues at byte 1200 of the data.
  EXPECT_EQ(std::memcmp(got.data(), data.data() + 1200, 300), 0);
}

TEST_F(RingBufferTest, ReadingUpToTheEndLeavesStartAtCapacityWhichCountsAsZero) {
  Append(&buffer_, Sequence(1010, 0));  // capacity 2010
  std::vector<std::uint8_t> sink(2010);
  ASSERT_EQ(RingBuffer_Get(&buffer_, sink.data(), 1010, 0), 0);
  Append(&buffer_, Sequence(1000, 5));  // fills the storage up to its end
  // Append wraps End to 0 when it reaches Capacity, whereas a read may leave Start equal to
  // Capacity.
  ASSERT_EQ(buffer_.End, 0);
  ASSERT_EQ(RingBuffer_Get(&buffer_, sink.data(), 1000, 0), 0);
  EXPECT_EQ(buffer_.Start, buffer_.Capacity);

  const std::vector<std::uint8_t> next = Sequence(30, 99);
  Append(&buffer_, next);
  EXPECT_EQ(buffer_.Capacity, 2010);  // no growth: the buffer was empty
  std::vector<std::uint8_t> got(30);
  EXPECT_EQ(RingBuffer_Get(&buffer_, got.data(), 30, 0), 0);
  EXPECT_EQ(got, next);
  EXPECT_EQ(buffer_.Start, 30);
}

void* FailingAllocate(std::uint32_t) { return nullptr; }

TEST_F(RingBufferTest, FailedGrowthKeepsTheStorageAndItsBytes) {
  Append(&buffer_, Sequence(1000, 0));
  std::vector<std::uint8_t> sink(1000);
  ASSERT_EQ(RingBuffer_Get(&buffer_, sink.data(), 1000, 0), 0);
  const std::vector<std::uint8_t> held = Sequence(1500, 42);
  Append(&buffer_, held);  // wraps in the 2000-byte storage
  ASSERT_EQ(buffer_.End, 500);
  // Copies the fields, including the storage pointer, for comparison only; buffer_ remains the one
  // that is freed.
  const RingBuffer before = buffer_;

  // With 1500 bytes held and 500 free, a need of 1000 must allocate 2250 + 1000 + 1000 = 4250
  // bytes, the size the message reports.
  RingBuffer_SetAllocateFunctionForTests(&FailingAllocate);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RingBuffer_Reserve(&buffer_, 1000), -1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("リングバッファの再確保に失敗しました(確保しようとしたサイズ 4250 byte)"), std::string::npos) << log;
  RingBuffer_SetAllocateFunctionForTests(nullptr);

  EXPECT_EQ(buffer_.Storage, before.Storage);
  EXPECT_EQ(buffer_.Start, before.Start);
  EXPECT_EQ(buffer_.End, before.End);
  EXPECT_EQ(buffer_.Size, before.Size);
  EXPECT_EQ(buffer_.Capacity, before.Capacity);
  // Reading everything back across the wrap shows that the contents survived, not just the fields.
  std::vector<std::uint8_t> got(1500);
  ASSERT_EQ(RingBuffer_Get(&buffer_, got.data(), 1500, 0), 0);
  EXPECT_EQ(got, held);
}

TEST_F(RingBufferTest, NeedsBeyondTheSizeRangeFailWithoutTouchingTheBuffer) {
  Append(&buffer_, Sequence(100, 1));
  const RingBuffer before = buffer_;
  testing::internal::CaptureStderr();
  // 100 × 1.5 + 2,147,483,000 + 1,000 passes the signed 32-bit range.
  EXPECT_EQ(RingBuffer_Reserve(&buffer_, 2147483000), -1);
  // The message carries the full sum, 150 + 2147483000 + 1000, rather than a value wrapped to 32
  // bits.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("2147484150"), std::string::npos);
  EXPECT_EQ(RingBuffer_Reserve(&buffer_, -5), -1);
  EXPECT_EQ(buffer_.Storage, before.Storage);
  EXPECT_EQ(buffer_.Size, 100);
  EXPECT_EQ(buffer_.Capacity, before.Capacity);
}

}  // namespace
