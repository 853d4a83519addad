// The software renderer's stretch between corners that lie between pixels.
#pragma once

namespace GameLib {

struct GraphHandleData;

// A graph stretched between corners that lie between pixels (or mirrored
// by other than a whole multiple of its side): each pixel whose centre the
// corners enclose shows the texel under that centre, as a quad of the same
// corners shows it, walked as one affine map.
int SoftDraw_GraphStretchedBetween(float x1, float y1, float x2, float y2, GraphHandleData* graph, int trans);

}  // namespace GameLib
