// Textured triangle span writers of blend mode 10 (toward the inverted source): all 48
// combinations of format, source kind, blend image, tint and transparency,
// instantiated here so that each blend mode compiles on its own.
#include "DxMemImgTriangleInternal.h"

namespace GameLib::triangle {

template Writer SelectTexturedWriter<MEMIMG_BLEND_INVSRC>(bool, Source, bool, bool, bool);

}  // namespace GameLib::triangle
