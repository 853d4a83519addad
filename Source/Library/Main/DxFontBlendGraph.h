// Text is drawn without the draw state's blend graph on every renderer:
// the devices draw each glyph with the graph calls, and a blend graph
// would lie over each glyph's own box. The scope takes it off and puts it
// back as it was, of its own kind (cross-fade by a ratio, border fade or
// alpha) with its own parameters.
#pragma once

#include "DxGraphics.h"

namespace GameLib {

class TextBlendGraphOff {
 public:
  TextBlendGraphOff()
      : graph_(GraphicsDrawState.blendGraph),
        kind_(SoftwareDrawTargets.blendKind),
        ratio_(SoftwareDrawTargets.blendRatio),
        param_(GraphicsDrawState.blendGraphBorderParam),
        range_(GraphicsDrawState.blendGraphBorderRange),
        on_(graph_ != -1 && graph_ != 0) {
    if (on_) SetBlendGraphBorderParam(-1, 0, 0);
  }
  ~TextBlendGraphOff() {
    if (!on_) return;
    const int params[2] = {kind_ == 0 ? ratio_ : param_, range_};
    Graphics_SetBlendGraph(graph_, kind_, params);
  }
  TextBlendGraphOff(const TextBlendGraphOff&) = delete;
  TextBlendGraphOff& operator=(const TextBlendGraphOff&) = delete;

 private:
  int graph_, kind_, ratio_, param_, range_;
  bool on_;
};

}  // namespace GameLib
