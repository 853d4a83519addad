// The edges of a cell of a graph that the front end draws as the whole
// graph (a blend graph set, so that the blend graph lies over the whole
// graph): set for the span of that one draw, read by a device back end that
// cuts the whole graph's quad to the cell.
#pragma once

namespace GameLib {

struct GraphCellEdges {
  bool set = false;
  // On the screen, pixel edges whole: left, top, right, bottom (ordered).
  float left = 0, top = 0, right = 0, bottom = 0;
};

inline GraphCellEdges GraphicsCellOfWholeGraph{};

}  // namespace GameLib
