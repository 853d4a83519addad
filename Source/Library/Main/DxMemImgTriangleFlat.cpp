// Flat-colour triangle span writers: one per destination format and blend
// mode. They share the per-pixel work of the textured writers without blend
// image, tint or transparency; the tint is already in the prepared colour.
#include "DxMemImgTriangleInternal.h"

namespace GameLib::triangle {

namespace {

template <int Bits>
Writer SelectFlat(std::int32_t mode) {
  switch (mode) {
    case MEMIMG_BLEND_COPY:
      return &WriteFlatTriangle<Bits, MEMIMG_BLEND_COPY>;
    case MEMIMG_BLEND_ALPHA:
      return &WriteFlatTriangle<Bits, MEMIMG_BLEND_ALPHA>;
    case MEMIMG_BLEND_ADD:
      return &WriteFlatTriangle<Bits, MEMIMG_BLEND_ADD>;
    case MEMIMG_BLEND_SUB:
      return &WriteFlatTriangle<Bits, MEMIMG_BLEND_SUB>;
    case MEMIMG_BLEND_MUL:
      return &WriteFlatTriangle<Bits, MEMIMG_BLEND_MUL>;
    case MEMIMG_BLEND_INVSRC:
      return &WriteFlatTriangle<Bits, MEMIMG_BLEND_INVSRC>;
    case MEMIMG_BLEND_MULA:
      return &WriteFlatTriangle<Bits, MEMIMG_BLEND_MULA>;
    default:
      return nullptr;
  }
}

}  // namespace

Writer SelectFlatWriter(bool is32, std::int32_t mode) { return is32 ? SelectFlat<32>(mode) : SelectFlat<16>(mode); }

}  // namespace GameLib::triangle
