// The vector widths this machine can run (512, 256 and 128 bits, widest
// first), for tests that check every form of a vector loop against the
// scalar loop: ForEachVectorWidth caps the run-time choice at each width in
// turn, runs the body under a trace naming it, and lifts the cap after.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DxMemImgBltVector.h"

namespace testsupport {

inline std::vector<int> VectorWidthsHere() {
  std::vector<int> widths;
  for (const int bits : {512, 256, 128}) {
    if (bits <= GameLib::MemImg_MachineVectorWidth()) widths.push_back(bits);
  }
  return widths;
}

template <class Body>
void ForEachVectorWidth(Body body) {
  for (const int bits : VectorWidthsHere()) {
    SCOPED_TRACE("vector width " + std::to_string(bits));
    GameLib::MemImg_SetVectorWidthLimit(bits);
    body(bits);
  }
  GameLib::MemImg_SetVectorWidthLimit(0);
}

}  // namespace testsupport
