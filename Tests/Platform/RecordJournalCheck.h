// The check both record devices' journals answer to: kept, it holds every
// call and draw; not kept, it holds a frame's latest draws, in order and
// each with its own vertices, however many the frame makes (their storage
// used again as older ones are dropped), and starts each frame empty.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace recordtest {

// Draw i reads i % 3 + 1 vertices of 20 bytes, each starting with i as a
// float: `draw(i)` makes it on the device and says whether the device took
// it; `lastCall(i)` is the journal line its draw call leaves;
// `endFrame()` presents and starts the next frame. `record` is the
// device's record, started afresh with `keep` as its journal option.
template <class Record, class DrawFn, class LastCallFn, class EndFrameFn>
void CheckJournal(bool keep, std::size_t latestDraws, const Record& record, DrawFn draw, LastCallFn lastCall,
                  EndFrameFn endFrame) {
  SCOPED_TRACE(keep ? "kept" : "not kept");
  const std::size_t drawn = 9 * latestDraws + 7;
  const auto holdsTheLatest = [&](std::size_t total) {
    for (std::size_t k = 0; k < record.draws.size(); ++k) {
      const std::size_t i = total - record.draws.size() + k;
      const auto& vertices = record.draws[k].vertices;
      ASSERT_EQ(vertices.size(), 20 * (i % 3 + 1)) << k;
      for (std::size_t at = 0; at < vertices.size(); at += 20) {
        float x = 0;
        std::memcpy(&x, &vertices[at], 4);
        ASSERT_EQ(x, static_cast<float>(i)) << k;
      }
    }
  };
  for (std::size_t i = 0; i < drawn; ++i) ASSERT_TRUE(draw(i)) << i;
  EXPECT_EQ(record.drawCount, drawn);
  if (keep) {
    EXPECT_EQ(record.draws.size(), drawn);
    EXPECT_GT(record.calls.size(), drawn);
  } else {
    EXPECT_GE(record.draws.size(), latestDraws);
    EXPECT_LE(record.draws.size(), 2 * latestDraws);
    EXPECT_LT(record.calls.size(), drawn);
  }
  ASSERT_FALSE(record.calls.empty());
  EXPECT_EQ(record.calls.back(), lastCall(drawn - 1));
  holdsTheLatest(drawn);
  endFrame();
  EXPECT_EQ(record.draws.empty(), !keep);
  // The next frame's draws, in storage the dropped ones left.
  for (std::size_t i = drawn; i < drawn + 5; ++i) ASSERT_TRUE(draw(i)) << i;
  EXPECT_EQ(record.draws.size(), keep ? drawn + 5 : 5u);
  holdsTheLatest(drawn + 5);
}

}  // namespace recordtest
