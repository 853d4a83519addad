// Triangle rasteriser entry: checks, fixed-point set-up (corner orders,
// texture gradients, edge chains), the per-call table rows and the choice of
// one span writer. The writers themselves live in DxMemImgTriangle<Mode>.cpp.
#include "DxMemImgTriangle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "DxBaseFunc.h"
#include "DxMemImgBltVector.h"
#include "DxMemImgTriangleInternal.h"

namespace GameLib {

using triangle::Chain;
using triangle::Edge;
using triangle::CentrePlane;
using triangle::CentreRowSpan;
using triangle::CentreRowsAlongEdges;
using triangle::FinePlane;
using triangle::Grid;
using triangle::GridBand;
using triangle::GridLanes;
using triangle::GridTriangle;
using triangle::kFixedOne;
using triangle::Setup;
using triangle::Source;
using triangle::TexturePlane;
using triangle::Writer;

namespace {

// Whether a coordinate's fixed-point form fits in 32 bits. Points beyond
// it (destination or source) make the triangle walk its exact texture
// plane, held in 128 bits.
bool Fits(std::int32_t v) { return v >= -kMemImgTriangleMaxCoordinate && v <= kMemImgTriangleMaxCoordinate; }

// How far a texture coordinate that moves by `perX` a pixel right and
// `perY` a pixel down is read past a pixel centre, so that a centre on a
// texel border reads the texel the devices' point sampling shows there: on
// a coordinate running along a screen axis (a graph upright or turned by
// quarters) the texel right of or below the centre, what the coordinate
// moves over `nudge` pixel right and down; on a slanted one the texel after
// the border in texture order, the same distance forward along the
// texture, as the rotate walk cuts its position down to a texel.
[[gnu::always_inline]] inline double TieMove(double perX, double perY, double nudge) {
  return perX == 0.0 || perY == 0.0 ? (perX + perY) * nudge : (std::fabs(perX) + std::fabs(perY)) * nudge;
}

// How far a stepped plane's texel reads stand past a pixel centre, along a
// coordinate that moves by `perX` a pixel right and `perY` a pixel down:
// the devices' point 1/512 pixel right of and below it (TieMove), or where
// the plane's reads may fall back further than that along a span of up to
// `columns` pixels (its first read cut down to a fraction unit, each step
// along the span toward zero), a unit past that fall, so that a centre on
// a border still reads past it at the span's far end.
[[gnu::always_inline]] inline double SteppedTieMove(double perX, double perY, double columns) {
  const double tie = TieMove(perX, perY, 1.0 / 512);
  const double units = perX * 262144.0;
  const double fall = (2.0 + columns * std::fabs(units - std::trunc(units))) / 262144.0;
  return std::fabs(tie) > fall || tie == 0.0 ? tie : std::copysign(fall, tie);
}

// The move of a stepped plane's reads along one coordinate past a pixel
// centre, for a triangle whose other corners lie `ex1` and `ex2` pixels
// right of its first: 1/65536 pixel's worth for texture points `between`
// texels, else SteppedTieMove over the columns the triangle spans.
[[gnu::always_inline]] inline double ReadMove(double perX, double perY, double ex1, double ex2, bool between) {
  if (between) return TieMove(perX, perY, 1.0 / 65536);
  return SteppedTieMove(perX, perY, std::max({ex1, ex2, 0.0}) - std::min({ex1, ex2, 0.0}) + 1.0);
}

Edge MakeEdge(std::int64_t startX, std::int64_t startY, std::int64_t endX, std::int64_t endY) {
  Edge e;
  e.x = startX;
  e.startY = startY;
  e.endX = endX;
  e.rows = (endY - startY) / kFixedOne;
  // Integer division truncated toward zero; rows is never 0 for a triangle
  // that passed the area test, but stay safe.
  e.step = e.rows != 0 ? (endX - startX) / e.rows : 0;
  return e;
}

Writer SelectTextured(std::int32_t mode, bool is32, Source kind, bool blend, bool tint, bool trans) {
  using triangle::SelectTexturedWriter;
  switch (mode) {
    case MEMIMG_BLEND_COPY:
      return SelectTexturedWriter<MEMIMG_BLEND_COPY>(is32, kind, blend, tint, trans);
    case MEMIMG_BLEND_ALPHA:
      return SelectTexturedWriter<MEMIMG_BLEND_ALPHA>(is32, kind, blend, tint, trans);
    case MEMIMG_BLEND_ADD:
      return SelectTexturedWriter<MEMIMG_BLEND_ADD>(is32, kind, blend, tint, trans);
    case MEMIMG_BLEND_SUB:
      return SelectTexturedWriter<MEMIMG_BLEND_SUB>(is32, kind, blend, tint, trans);
    case MEMIMG_BLEND_MUL:
      return SelectTexturedWriter<MEMIMG_BLEND_MUL>(is32, kind, blend, tint, trans);
    case MEMIMG_BLEND_INVSRC:
      return SelectTexturedWriter<MEMIMG_BLEND_INVSRC>(is32, kind, blend, tint, trans);
    case MEMIMG_BLEND_MULA:
      return SelectTexturedWriter<MEMIMG_BLEND_MULA>(is32, kind, blend, tint, trans);
    default:
      return nullptr;
  }
}

// A blend image must have one byte per pixel and cover every texel of the
// source, since it is read at the texel's column and row without a test.
bool BlendImageUsable(const MEMIMG* blend, const MEMIMG* source) {
  if (blend->shared == nullptr || blend->pixels == nullptr) return false;
  if (MemImg_BytesPerPixel(blend->shared) != 1) return false;
  return blend->width >= source->width && blend->height >= source->height;
}

}  // namespace

namespace {

// The destination checks every triangle shares: an image with pixels, of
// a format the writers know, without palette or alpha channel.
bool DestUsable(const MEMIMG* dest) {
  if (dest == nullptr || dest->shared == nullptr || dest->pixels == nullptr) return false;
  const MEMIMG_SHARED& shared = *dest->shared;
  if (shared.hasPalette == 1 || shared.hasAlpha == 1) return false;
  return shared.format == MEMIMG_FORMAT_RGB565 || shared.format == MEMIMG_FORMAT_XRGB8888;
}

// The blend parameter. The setter keeps it in 0-255; a value stored past it
// is held there too, since it indexes table rows.
std::int32_t HeldParam() {
  const std::int32_t p = MemImgRenderState.blendParam;
  return p < 0 ? 0 : (p > 255 ? 255 : p);
}

// The draw area clipped to the destination; false when it holds no pixel.
bool SetArea(Setup& s, const MEMIMG& dest) {
  const MemImgRect& area = MemImgRenderState.drawArea;
  s.areaLeft = area.left > 0 ? area.left : 0;
  s.areaTop = area.top > 0 ? area.top : 0;
  s.areaRight = area.right < dest.width ? area.right : dest.width;
  s.areaBottom = area.bottom < dest.height ? area.bottom : dest.height;
  return s.areaLeft < s.areaRight && s.areaTop < s.areaBottom;
}

// The table rows of a call: the parameter's and the tint's.
void SetTableRows(Setup& s, std::int32_t param) {
  const std::uint32_t tint = MemImgRenderState.tint;
  s.param = static_cast<std::uint32_t>(param);
  s.paramRow = MemImg_ScaleRow(param);
  s.signedParamRow = MemImg_SignedScaleRow(param);
  s.tintRow[0] = MemImg_ScaleRow(static_cast<std::int32_t>(MemImg_TintBlue(tint)));
  s.tintRow[1] = MemImg_ScaleRow(static_cast<std::int32_t>(MemImg_TintGreen(tint)));
  s.tintRow[2] = MemImg_ScaleRow(static_cast<std::int32_t>(MemImg_TintRed(tint)));
}

// A triangle filled with one colour; its corners in sub-pixel steps.
// The span writer for a textured triangle from `source` onto `dest` under
// the render state, with the source's kind and the held parameter; none
// where the call draws nothing whatever its corners (a missing or
// mismatched source, a parameter that leaves the target as it is, an
// unusable blend graph). The same for every triangle of one call.
Writer ChooseWriter(const MEMIMG* dest, const MEMIMG* source, std::int32_t& transparency, const MEMIMG* blendImage,
                    Source& kind, std::int32_t& param, std::int32_t* modeDrawn = nullptr) {
  if (source->shared == nullptr || source->pixels == nullptr) return nullptr;
  if (source->shared->useTransparentColor == 0) transparency = 0;
  if (source->shared->format != dest->shared->format) return nullptr;
  const bool is32 = dest->shared->format == MEMIMG_FORMAT_XRGB8888;
  const MemImgRenderStateData& state = MemImgRenderState;
  param = HeldParam();
  std::int32_t mode = state.blendMode;
  const MEMIMG_SHARED& srcShared = *source->shared;
  kind = srcShared.hasPalette == 1 ? Source::Palette : (srcShared.hasAlpha == 1 ? Source::Alpha : Source::Plain);
  if (kind == Source::Palette && srcShared.palette == nullptr) return nullptr;
  if (mode == MEMIMG_BLEND_ALPHA) {
    if (param == 255) mode = MEMIMG_BLEND_COPY;
    else if (param == 0) return nullptr;
  }
  if (mode == MEMIMG_BLEND_ADD && param == 0) return nullptr;
  // Palette sources have no parameter test in the subtractive mode.
  if (mode == MEMIMG_BLEND_SUB && param == 0 && kind != Source::Palette) return nullptr;
  if (blendImage != nullptr && !BlendImageUsable(blendImage, source)) return nullptr;
  if (modeDrawn != nullptr) *modeDrawn = mode;
  return SelectTextured(mode, is32, kind, blendImage != nullptr, !MemImg_TintIsOff(state.tint), transparency != 0);
}

// The target, source and blend graph fields of a textured triangle's
// set-up, with the blend tables and the choice of vector spans: the same for
// every triangle drawn from one source onto one target.
void SetSurfaces(Setup& s, MEMIMG* dest, const MEMIMG* source, Source kind, std::int32_t param,
                 const MEMIMG* blendImage) {
  const MEMIMG_SHARED& destShared = *dest->shared;
  const MEMIMG_SHARED& srcShared = *source->shared;
  const bool is32 = destShared.format == MEMIMG_FORMAT_XRGB8888;
  s.destPixels = dest->pixels;
  s.destPitch = destShared.pitch;
  SetTableRows(s, param);
  s.factors = MemImgRenderState.blendGraphFactors;
  s.srcPixels = source->pixels;
  s.srcPitch = srcShared.pitch;
  s.srcWidthFixed = static_cast<std::uint64_t>(source->width > 0 ? source->width : 0) << 18;
  s.srcHeightFixed = static_cast<std::uint64_t>(source->height > 0 ? source->height : 0) << 18;
  s.vectorSpans = kind != Source::Palette &&
                  triangle::VecSpansUsable(dest->pixels, destShared.pitch, dest->width, dest->height, is32 ? 4 : 2,
                                           source->pixels, srcShared.pitch, source->width, source->height,
                                           kind == Source::Alpha || is32 ? 4 : 2);
  s.trimSpans = MemImg_VectorLoopsOn();
  s.palette = srcShared.palette;
  s.transparentColour = MemImg_KeyValue(&srcShared);
  if (blendImage != nullptr) {
    s.blendPixels = blendImage->pixels;
    s.blendPitch = blendImage->shared->pitch;
  }
}

void DrawFlat(MEMIMG* dest, const MemImgFineCorner* corners, std::uint32_t colour) {
  if (corners == nullptr || !DestUsable(dest)) return;
  const bool is32 = dest->shared->format == MEMIMG_FORMAT_XRGB8888;
  const std::int32_t param = HeldParam();
  std::int32_t mode = MemImgRenderState.blendMode;
  if (mode == MEMIMG_BLEND_ALPHA && param == 255) mode = MEMIMG_BLEND_COPY;
  if ((mode == MEMIMG_BLEND_ALPHA || mode == MEMIMG_BLEND_ADD || mode == MEMIMG_BLEND_SUB) && param == 0) return;
  const Writer writer = triangle::SelectFlatWriter(is32, mode);
  if (writer == nullptr) return;

  Setup s;
  if (!SetArea(s, *dest)) return;
  s.destPixels = dest->pixels;
  s.destPitch = dest->shared->pitch;
  for (int i = 0; i < 3; ++i) {
    s.cornerX[i] = corners[i].x;
    s.cornerY[i] = corners[i].y;
  }
  SetTableRows(s, param);
  if (is32) {
    // The prepared colour: the tint applied once; the fourth byte stays.
    s.flatColour = static_cast<std::uint32_t>(s.tintRow[0][colour & 0xFF]) |
                   static_cast<std::uint32_t>(s.tintRow[1][(colour >> 8) & 0xFF]) << 8 |
                   static_cast<std::uint32_t>(s.tintRow[2][(colour >> 16) & 0xFF]) << 16 | (colour & 0xFF000000u);
  } else {
    // Only bits 0-15 are a colour; higher bits would index the tint row past
    // its end.
    const std::uint32_t w = colour & 0xFFFFu;
    s.flatColour = static_cast<std::uint32_t>(s.tintRow[2][w >> 11]) << 11 |
                   static_cast<std::uint32_t>(s.tintRow[1][(w & 0x07E0u) >> 5]) << 5 |
                   static_cast<std::uint32_t>(s.tintRow[0][w & 0x001Fu]);
  }
  writer(s);
}

// A triangle whose edge from corner `openA` to corner `openB` is open (its
// pixels left to the neighbouring triangle), or none when they are -1.
void DrawTriangle(MEMIMG* dest, const MEMIMG* source, const MemImgTriangleVertex* corners, std::int32_t transparency,
                  const MEMIMG* blendImage, std::uint32_t colour, int openA, int openB,
                  const MemImgFineCorner* fine = nullptr, const MemImgFineTexel* texels = nullptr) {
  if (corners == nullptr || !DestUsable(dest)) return;
  if (source == nullptr) {
    // A flat fill reads only the corners' destination points, at the
    // centres of their pixels.
    MemImgFineCorner fine[3];
    for (int i = 0; i < 3; ++i) {
      fine[i].x = std::int64_t{corners[i].destX} * kMemImgSubPixels;
      fine[i].y = std::int64_t{corners[i].destY} * kMemImgSubPixels;
    }
    DrawFlat(dest, fine, colour);
    return;
  }
  Source kind;
  std::int32_t param;
  const Writer writer = ChooseWriter(dest, source, transparency, blendImage, kind, param);
  if (writer == nullptr) return;

  // Corners in fixed point.
  std::int64_t X[3], Y[3], U[3], V[3];
  for (int i = 0; i < 3; ++i) {
    const MemImgTriangleVertex& c = corners[i];
    X[i] = static_cast<std::int64_t>(c.destX) * kFixedOne + kFixedOne / 2;
    Y[i] = static_cast<std::int64_t>(c.destY) * kFixedOne + kFixedOne / 2;
    U[i] = static_cast<std::int64_t>(c.srcX) * kFixedOne;
    V[i] = static_cast<std::int64_t>(c.srcY) * kFixedOne;
  }

  // One order by x, one by y; only strictly greater keys exchange.
  int byX[3] = {0, 1, 2};
  int byY[3] = {0, 1, 2};
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      if (X[byX[i]] > X[byX[j]]) std::swap(byX[i], byX[j]);
      if (Y[byY[i]] > Y[byY[j]]) std::swap(byY[i], byY[j]);
    }
  }
  const int R = byX[0], P = byX[1], Q = byX[2];
  const int T = byY[0], M = byY[1], B = byY[2];

  // Texture gradients. With every coordinate within +-8191 the differences
  // and products below fit in 32 bits, as the arithmetic intends; farther
  // corners take the differences in 64 bits and the products in 128, which
  // gives the same values wherever 32 bits hold them.
  using Wide = __int128;
  auto whole = [](std::int64_t v) { return v / kFixedOne; };
  const std::int64_t dxP = whole(X[P] - X[R]), dyP = whole(Y[P] - Y[R]);
  const std::int64_t duP = whole(U[P] - U[R]), dvP = whole(V[P] - V[R]);
  const std::int64_t dxQ = whole(X[Q] - X[R]), dyQ = whole(Y[Q] - Y[R]);
  const std::int64_t duQ = whole(U[Q] - U[R]), dvQ = whole(V[Q] - V[R]);
  const Wide det = Wide{dxQ} * dyP - Wide{dxP} * dyQ;
  bool near = true;
  for (int i = 0; i < 3; ++i)
    near = near && Fits(corners[i].destX) && Fits(corners[i].destY) && Fits(corners[i].srcX) && Fits(corners[i].srcY);
  // A triangle with fine corners may hold pixel centres where its whole
  // corners lie on one line; its plane then comes from the fine corners.
  if (det == 0 && fine == nullptr) return;
  // The gradients' numerators, over det, in whole texels and pixels.
  const Wide uX = Wide{duQ} * dyP - Wide{duP} * dyQ;
  const Wide uY = Wide{duP} * dxQ - Wide{duQ} * dxP;
  const Wide vX = Wide{dvQ} * dyP - Wide{dvP} * dyQ;
  const Wide vY = Wide{dvP} * dxQ - Wide{dvQ} * dxP;
  // A gradient before it is cut to whole fixed-point units.
  auto exact = [det](Wide numerator) {
    return det == 0 ? 0.0 : static_cast<double>(numerator) * 262144.0 / static_cast<double>(det);
  };
  const double dudx = exact(uX);
  const double dudy = exact(uY);
  const double dvdx = exact(vX);
  const double dvdy = exact(vY);

  // Each pixel reads the texture at its centre, as the devices sample: the
  // reference corner's texture position moves on by half a pixel's
  // gradient along x and along y. Read at the pixel's top-left corner, a
  // texel border through that corner would go to whichever side the
  // gradient's cut to whole fraction units leaves it (a third of a texel a
  // pixel, cut, falls a unit short of the border three pixels on), and
  // where the coordinate falls (a mirrored or turned draw) the pixel would
  // read the texel beyond the border instead of the one it lies in.
  U[R] += static_cast<std::int64_t>((dudx + dudy) * 0.5);
  V[R] += static_cast<std::int64_t>((dvdx + dvdy) * 0.5);

  Setup s;
  s.dudx = TruncateDoubleToInt(dudx);
  s.dudy = TruncateDoubleToInt(dudy);
  s.dvdx = TruncateDoubleToInt(dvdx);
  s.dvdy = TruncateDoubleToInt(dvdy);
  if (fine != nullptr) {
    // The pixels are those whose centres the fine corners enclose.
    s.centreRows = true;
    for (int i = 0; i < 3; ++i) {
      s.cornerX[i] = fine[i].x;
      s.cornerY[i] = fine[i].y;
    }
  }
  bool exactPlane = false;
  if (fine != nullptr && near) {
    // The plane through the fine corners, read at the centre of the
    // reference corner's pixel (0.5 pixel from a fine corner's origin).
    const double S = static_cast<double>(kMemImgSubPixels);
    const double ex1 = static_cast<double>(fine[1].x - fine[0].x) / S, ey1 = static_cast<double>(fine[1].y - fine[0].y) / S;
    const double ex2 = static_cast<double>(fine[2].x - fine[0].x) / S, ey2 = static_cast<double>(fine[2].y - fine[0].y) / S;
    const double d = ex1 * ey2 - ex2 * ey1;
    if (d == 0.0) return;  // no area: no pixel centre inside
    MemImgFineTexel t[3];
    for (int i = 0; i < 3; ++i)
      t[i] = texels != nullptr ? texels[i] : MemImgFineTexel{double(corners[i].srcX), double(corners[i].srcY)};
    const double eu1 = t[1].u - t[0].u, eu2 = t[2].u - t[0].u;
    const double ev1 = t[1].v - t[0].v, ev2 = t[2].v - t[0].v;
    const double ux = (eu1 * ey2 - eu2 * ey1) / d, uy = (eu2 * ex1 - eu1 * ex2) / d;
    const double vx = (ev1 * ey2 - ev2 * ey1) / d, vy = (ev2 * ex1 - ev1 * ex2) / d;
    // A centre on a texel border reads the texel the devices show there
    // (see TieMove): each coordinate is read past the centre by what 1/512
    // pixel moves it, or past the cut steps' drift across a span where
    // that is more (SteppedTieMove). Texture points between texels (a cell
    // of a quad's grid) put a border exactly on a centre hardly ever, and
    // one a hair beside it must go to its own side, as the devices read the
    // exact plane: there the reads move by 1/65536 pixel's worth, and only
    // a border nearer a centre than the cut steps' drift (2^-18 texel a
    // pixel along a span) may go to the other side.
    const double tieU = ReadMove(ux, uy, ex1, ex2, texels != nullptr);
    const double tieV = ReadMove(vx, vy, ex1, ex2, texels != nullptr);
    const double cx = corners[R].destX - static_cast<double>(fine[0].x) / S;
    const double cy = corners[R].destY - static_cast<double>(fine[0].y) / S;
    const double u = t[0].u + ux * cx + uy * cy + tieU, v = t[0].v + vx * cx + vy * cy + tieV;
    s.dudx = TruncateDoubleToInt(ux * 262144.0);
    s.dudy = TruncateDoubleToInt(uy * 262144.0);
    s.dvdx = TruncateDoubleToInt(vx * 262144.0);
    s.dvdy = TruncateDoubleToInt(vy * 262144.0);
    U[R] = static_cast<std::int64_t>(std::floor(u * 262144.0));
    V[R] = static_cast<std::int64_t>(std::floor(v * 262144.0));
    const double x0 = -static_cast<double>(fine[0].x) / S, y0 = -static_cast<double>(fine[0].y) / S;
    s.planeU[0] = t[0].u + ux * x0 + uy * y0 + tieU, s.planeU[1] = ux, s.planeU[2] = uy;
    s.planeV[0] = t[0].v + vx * x0 + vy * y0 + tieV, s.planeV[1] = vx, s.planeV[2] = vy;
    // The steps cut to whole fraction units miss by up to a unit a pixel,
    // summed along a span. Where a texel spans so many pixels that this
    // could move a border by more than a 64th of a pixel across the
    // triangle (a graph turned or spread hundreds of times), the triangle
    // reads the exact plane instead, as a far one does.
    const double extent = (std::max({ex1, ex2, 0.0}) - std::min({ex1, ex2, 0.0})) +
                          (std::max({ey1, ey2, 0.0}) - std::min({ey1, ey2, 0.0}));
    const double drift = extent / 262144.0 * 64.0;
    const double acrossU = std::hypot(ux, uy), acrossV = std::hypot(vx, vy);
    exactPlane = (acrossU > 0 && drift > acrossU) || (acrossV > 0 && drift > acrossV);
  }
  if (fine != nullptr && (!near || exactPlane)) {
    FinePlane& p = s.fine;
    for (int i = 0; i < 3; ++i) {
      p.x[i] = fine[i].x;
      p.y[i] = fine[i].y;
      p.u[i] = texels != nullptr ? texels[i].u : static_cast<double>(corners[i].srcX);
      p.v[i] = texels != nullptr ? texels[i].v : static_cast<double>(corners[i].srcY);
    }
    p.det = static_cast<__int128>(p.x[1] - p.x[0]) * (p.y[2] - p.y[0]) -
            static_cast<__int128>(p.y[1] - p.y[0]) * (p.x[2] - p.x[0]);
    if (p.det == 0) return;  // no area: no pixel centre inside
    // The steps a pixel along a row and down a column: each weight changes
    // by its edge's height or width, the weights' sum not at all.
    double dudy = 0, dvdy = 0;
    for (int e = 1; e < 3; ++e) {
      const int a = (e + 1) % 3, b = (e + 2) % 3;
      const double perStep = static_cast<double>(kMemImgSubPixels) / static_cast<double>(p.det);
      const double acrossChange = static_cast<double>(p.y[a] - p.y[b]) * perStep;
      const double downChange = static_cast<double>(p.x[b] - p.x[a]) * perStep;
      p.dudx += acrossChange * (p.u[e] - p.u[0]);
      p.dvdx += acrossChange * (p.v[e] - p.v[0]);
      dudy += downChange * (p.u[e] - p.u[0]);
      dvdy += downChange * (p.v[e] - p.v[0]);
    }
    // Each read moves a hair past the centre, as the stepped plane above
    // moves it, so that a triangle settles a centre on a border alike
    // whichever way it walks.
    const double nudge = texels != nullptr ? 1.0 / 65536 : 1.0 / 512;
    p.tieU = TieMove(p.dudx, dudy, nudge);
    p.tieV = TieMove(p.dvdx, dvdy, nudge);
    s.finePlane = true;
  }
  s.xRef = static_cast<std::int32_t>(triangle::FixedToPixel(X[R]));
  s.yRef = static_cast<std::int32_t>(triangle::FixedToPixel(Y[R]));
  s.uRef = static_cast<std::uint32_t>(U[R]);
  s.vRef = static_cast<std::uint32_t>(V[R]);

  // Edge chains.
  auto isOpen = [openA, openB](int i, int j) { return (i == openA && j == openB) || (i == openB && j == openA); };
  if (Y[T] == Y[M]) {
    // Flat top: one edge per chain, both ending at the bottom corner.
    const int leftStart = X[T] > X[M] ? M : T;
    const int rightStart = leftStart == M ? T : M;
    s.left.first = MakeEdge(X[leftStart], Y[leftStart], X[B], Y[B]);
    s.right.first = MakeEdge(X[rightStart], Y[rightStart], X[B], Y[B]);
    s.left.first.open = isOpen(leftStart, B);
    s.right.first.open = isOpen(rightStart, B);
  } else if (Y[M] == Y[B]) {
    // Flat bottom: both chains start at the top corner.
    const int leftEnd = X[M] > X[B] ? B : M;
    const int rightEnd = leftEnd == B ? M : B;
    s.left.first = MakeEdge(X[T], Y[T], X[leftEnd], Y[leftEnd]);
    s.right.first = MakeEdge(X[T], Y[T], X[rightEnd], Y[rightEnd]);
    s.left.first.open = isOpen(T, leftEnd);
    s.right.first.open = isOpen(T, rightEnd);
  } else {
    // The side of the middle corner, decided in double precision.
    const double sM = static_cast<double>(X[M] - X[T]) / (static_cast<double>(Y[M] - Y[T]) / 262144.0);
    const double sB = static_cast<double>(X[B] - X[T]) / (static_cast<double>(Y[B] - Y[T]) / 262144.0);
    Chain twoEdges;
    twoEdges.twoEdges = true;
    twoEdges.first = MakeEdge(X[T], Y[T], X[M], Y[M]);
    twoEdges.first.open = isOpen(T, M);
    Chain oneEdge;
    oneEdge.first = MakeEdge(X[T], Y[T], X[B], Y[B]);
    oneEdge.first.open = isOpen(T, B);
    if (sB > sM) {
      twoEdges.second = MakeEdge(X[M], Y[M], X[B], Y[B]);
      twoEdges.second.open = isOpen(M, B);
      s.left = twoEdges;
      s.right = oneEdge;
    } else {
      // The right chain's second edge starts one fraction unit right of the
      // middle corner.
      twoEdges.second = MakeEdge(X[M] + 1, Y[M], X[B], Y[B]);
      twoEdges.second.open = isOpen(M, B);
      s.right = twoEdges;
      s.left = oneEdge;
    }
  }

  if (!SetArea(s, *dest)) return;

  // A corner beyond the 32-bit fixed-point range can lie millions of pixels
  // from the target, where the cut gradients lose texels, and a source
  // point beyond it (a graph 8,192 or more texels on a side) has no 32-bit
  // texture position at all: such triangles walk the exact texture plane
  // (see ExactSpan), kept here in whole numbers.
  const bool farCorner = !near && !s.finePlane;
  s.farCorner = farCorner;
  if (farCorner) {
    TexturePlane& p = s.plane;
    // The corner's own pixel: whole() of its fixed-point form would move a
    // negative corner by one, since the half added cuts toward zero.
    p.x0 = corners[R].destX;
    p.y0 = corners[R].destY;
    p.u = U[R];
    p.v = V[R];
    const Wide sign = det < 0 ? -1 : 1;
    p.uX = sign * uX;
    p.uY = sign * uY;
    p.vX = sign * vX;
    p.vY = sign * vY;
    p.det = det < 0 ? -det : det;
  }

  SetSurfaces(s, dest, source, kind, param, blendImage);
  writer(s);
}

}  // namespace

void MemImg_DrawTexturedTriangle(MEMIMG* dest, const MEMIMG* source, const MemImgTriangleVertex* corners,
                                 std::int32_t transparency, const MEMIMG* blendImage, std::uint32_t colour) {
  DrawTriangle(dest, source, corners, transparency, blendImage, colour, -1, -1);
}

void MemImg_DrawQuadSecondTriangle(MEMIMG* dest, const MEMIMG* source, const MemImgTriangleVertex* corners,
                                   std::int32_t transparency, const MEMIMG* blendImage, std::uint32_t colour,
                                   int sharedA, int sharedB) {
  DrawTriangle(dest, source, corners, transparency, blendImage, colour, sharedA, sharedB);
}

void MemImg_DrawTexturedTriangleFine(MEMIMG* dest, const MEMIMG* source, const MemImgTriangleVertex* corners,
                                     const MemImgFineCorner* fine, std::int32_t transparency,
                                     const MEMIMG* blendImage, const MemImgFineTexel* texels) {
  if (source == nullptr || fine == nullptr) return;
  DrawTriangle(dest, source, corners, transparency, blendImage, 0, -1, -1, fine, texels);
}

namespace {

// How a near triangle with fine corners reads its texels.
enum class FinePlaneKind {
  Empty,    // no area: no pixel centre inside
  Stepped,  // its stepped plane, `plane`
  Exact,    // its texels span so many pixels that it reads the exact plane
};

// The stepped plane through fine corners f[at[0]], f[at[1]], f[at[2]] and
// texture points p[at[0]] ... alike, as DrawTriangle sets it up for a
// triangle near the origin (each read moved past the centre by TieMove of
// 1/65536 pixel for texture points `between` texels, else by
// SteppedTieMove), with the steps down a column in
// `dudy` and `dvdy`. u and v go side by side through the same steps, each
// rounded as on its own.
[[gnu::always_inline]] inline FinePlaneKind SteppedFinePlane(const MemImgFineCorner* f, const MemImgFineTexel* p, const int at[3],
                                      bool between, CentrePlane& plane, std::int32_t& dudy, std::int32_t& dvdy) {
  using Pair = double __attribute__((vector_size(16)));
  const MemImgFineCorner &f0 = f[at[0]], &f1 = f[at[1]], &f2 = f[at[2]];
  const MemImgFineTexel &p0 = p[at[0]], &p1 = p[at[1]], &p2 = p[at[2]];
  const double S = static_cast<double>(kMemImgSubPixels);
  const double ex1 = static_cast<double>(f1.x - f0.x) / S, ey1 = static_cast<double>(f1.y - f0.y) / S;
  const double ex2 = static_cast<double>(f2.x - f0.x) / S, ey2 = static_cast<double>(f2.y - f0.y) / S;
  const double d = ex1 * ey2 - ex2 * ey1;
  if (d == 0.0) return FinePlaneKind::Empty;
  const Pair e1 = {p1.u - p0.u, p1.v - p0.v}, e2 = {p2.u - p0.u, p2.v - p0.v};
  const Pair alongX = (e1 * ey2 - e2 * ey1) / d, alongY = (e2 * ex1 - e1 * ex2) / d;
  const double ux = alongX[0], uy = alongY[0], vx = alongX[1], vy = alongY[1];
  const double extent = (std::max({ex1, ex2, 0.0}) - std::min({ex1, ex2, 0.0})) +
                        (std::max({ey1, ey2, 0.0}) - std::min({ey1, ey2, 0.0}));
  const double drift = extent / 262144.0 * 64.0;
  // A length is at least its longer side: only a drift past that needs it.
  const auto past = [drift](double x, double y) {
    if (drift <= std::max(std::fabs(x), std::fabs(y))) return false;
    const double across = std::hypot(x, y);
    return across > 0 && drift > across;
  };
  if (past(ux, uy) || past(vx, vy)) return FinePlaneKind::Exact;
  // TruncateDoubleToInt without the call, for the grid's 98 planes.
  const auto truncate = [](double value) {
    return value > -2147483649.0 && value < 2147483648.0 ? static_cast<std::int32_t>(value) : INT32_MIN;
  };
  plane.dudx = truncate(ux * 262144.0);
  dudy = truncate(uy * 262144.0);
  plane.dvdx = truncate(vx * 262144.0);
  dvdy = truncate(vy * 262144.0);
  const double x0 = -static_cast<double>(f0.x) / S, y0 = -static_cast<double>(f0.y) / S;
  const Pair tie = {ReadMove(ux, uy, ex1, ex2, between), ReadMove(vx, vy, ex1, ex2, between)};
  const Pair origin = Pair{p0.u, p0.v} + alongX * x0 + alongY * y0 + tie;
  plane.u[0] = origin[0], plane.u[1] = ux, plane.u[2] = uy;
  plane.v[0] = origin[1], plane.v[1] = vx, plane.v[2] = vy;
  return FinePlaneKind::Stepped;
}

bool NearCorners(const MemImgTriangleVertex* c) {
  bool near = true;
  for (int i = 0; i < 3; ++i)
    near = near && Fits(c[i].destX) && Fits(c[i].destY) && Fits(c[i].srcX) && Fits(c[i].srcY);
  return near;
}

}  // namespace

void MemImg_DrawTexturedTrianglesFine(MEMIMG* dest, const MEMIMG* source, int count,
                                      const MemImgTriangleVertex (*corners)[3], const MemImgFineCorner (*fine)[3],
                                      std::int32_t transparency, const MEMIMG* blendImage,
                                      const MemImgFineTexel (*texels)[3]) {
  if (source == nullptr || fine == nullptr || corners == nullptr || count <= 0) return;
  // The checks and choices of DrawTriangle that do not depend on the
  // corners, made once: where one of them draws nothing, so would every
  // triangle.
  if (!DestUsable(dest)) return;
  Source kind;
  std::int32_t param;
  const Writer writer = ChooseWriter(dest, source, transparency, blendImage, kind, param);
  if (writer == nullptr) return;
  Setup base;
  if (!SetArea(base, *dest)) return;
  base.centreRows = true;
  SetSurfaces(base, dest, source, kind, param, blendImage);

  // Each triangle: the stepped plane through its fine corners, as
  // DrawTriangle sets it up for a triangle near the origin whose steps hold
  // its borders; any other goes through DrawTriangle whole.
  Setup s = base;
  for (int t = 0; t < count; ++t) {
    const MemImgTriangleVertex* c = corners[t];
    const MemImgFineCorner* f = fine[t];
    const MemImgFineTexel* tx = texels != nullptr ? texels[t] : nullptr;
    if (!NearCorners(c)) {
      DrawTriangle(dest, source, c, transparency, blendImage, 0, -1, -1, f, tx);
      continue;
    }
    MemImgFineTexel p[3];
    for (int i = 0; i < 3; ++i) p[i] = tx != nullptr ? tx[i] : MemImgFineTexel{double(c[i].srcX), double(c[i].srcY)};
    CentrePlane plane;
    std::int32_t dudy = 0, dvdy = 0;
    constexpr int kInOrder[3] = {0, 1, 2};
    const FinePlaneKind planeKind = SteppedFinePlane(f, p, kInOrder, tx != nullptr, plane, dudy, dvdy);
    if (planeKind == FinePlaneKind::Empty) continue;
    if (planeKind == FinePlaneKind::Exact) {
      DrawTriangle(dest, source, c, transparency, blendImage, 0, -1, -1, f, tx);
      continue;
    }
    s.dudx = plane.dudx;
    s.dudy = dudy;
    s.dvdx = plane.dvdx;
    s.dvdy = dvdy;
    std::copy(plane.u, plane.u + 3, s.planeU);
    std::copy(plane.v, plane.v + 3, s.planeV);
    for (int i = 0; i < 3; ++i) {
      s.cornerX[i] = f[i].x;
      s.cornerY[i] = f[i].y;
    }
    writer(s);
  }
}

void MemImg_DrawTexturedGridFine(MEMIMG* dest, const MEMIMG* source, int side, const MemImgTriangleVertex* corners,
                                 const MemImgFineCorner* fine, const MemImgFineTexel* texels,
                                 std::int32_t transparency, const MEMIMG* blendImage) {
  if (source == nullptr || corners == nullptr || fine == nullptr || texels == nullptr || side < 2 ||
      side > kMemImgGridMaxSide)
    return;
  // The cells' triangles in the order they are drawn one by one: cell by
  // cell along each row of cells, the lower left one first.
  constexpr int kMaxTriangles = (kMemImgGridMaxSide - 1) * (kMemImgGridMaxSide - 1) * 2;
  int order[kMaxTriangles][3];
  int count = 0;
  for (int j = 0; j + 1 < side; ++j) {
    for (int i = 0; i + 1 < side; ++i) {
      const int top = j * side + i, bottom = top + side;
      order[count][0] = bottom, order[count][1] = top, order[count][2] = bottom + 1, ++count;
      order[count][0] = top, order[count][1] = bottom + 1, order[count][2] = top + 1, ++count;
    }
  }
  // One by one: the triangles as MemImg_DrawTexturedTrianglesFine draws
  // them, for a grid that is not all near or whose texels span so many
  // pixels that a triangle reads its exact plane.
  const auto oneByOne = [&] {
    MemImgTriangleVertex c[kMaxTriangles][3];
    MemImgFineCorner f[kMaxTriangles][3];
    MemImgFineTexel t[kMaxTriangles][3];
    for (int n = 0; n < count; ++n) {
      for (int k = 0; k < 3; ++k) {
        c[n][k] = corners[order[n][k]];
        f[n][k] = fine[order[n][k]];
        t[n][k] = texels[order[n][k]];
      }
    }
    MemImg_DrawTexturedTrianglesFine(dest, source, count, c, f, transparency, blendImage, t);
  };
  const int points = side * side;
  for (int k = 0; k < points; ++k) {
    const MemImgTriangleVertex& c = corners[k];
    if (!Fits(c.destX) || !Fits(c.destY) || !Fits(c.srcX) || !Fits(c.srcY)) {
      oneByOne();
      return;
    }
  }
  if (!DestUsable(dest)) return;
  Source kind;
  std::int32_t param;
  const Writer writer = ChooseWriter(dest, source, transparency, blendImage, kind, param);
  if (writer == nullptr) return;
  Setup s;
  if (!SetArea(s, *dest)) return;
  s.centreRows = true;
  SetSurfaces(s, dest, source, kind, param, blendImage);

  // A band's edges: those along its top row of points (from point i to i +
  // 1), its bottom row, its columns (point i of the top row to point i of
  // the bottom one) and its cells' diagonals (top i to bottom i + 1).
  const int cells = side - 1;
  const auto topEdge = [](int i) { return i; };
  const auto bottomEdge = [cells](int i) { return cells + i; };
  const auto columnEdge = [cells](int i) { return 2 * cells + i; };
  const auto diagonalEdge = [cells, side](int i) { return 2 * cells + side + i; };
  const int bandEdges = 3 * cells + side;
  static_assert(4 * kMemImgGridMaxSide - 3 <= triangle::kGridBandEdges);

  // Every cell's planes first, in one run of independent steps; a grid
  // with a plane read exactly goes one by one.
  CentrePlane planes[kMaxTriangles];
  bool flat[kMaxTriangles];
  for (int n = 0; n < count; ++n) {
    std::int32_t dudy = 0, dvdy = 0;
    const FinePlaneKind planeKind = SteppedFinePlane(fine, texels, order[n], true, planes[n], dudy, dvdy);
    if (planeKind == FinePlaneKind::Exact) {
      oneByOne();
      return;
    }
    flat[n] = planeKind == FinePlaneKind::Empty;
  }

  GridTriangle triangles[kMaxTriangles];
  GridBand bands[kMemImgGridMaxSide - 1];
  for (int j = 0; j < cells; ++j) {
    GridBand& band = bands[j];
    GridTriangle* const bandTriangles = triangles + j * cells * 2;
    band.triangles = bandTriangles;
    // The points at each end of every edge of the band, and the place of
    // each sloped one among the band's walked edges.
    int ends[4 * kMemImgGridMaxSide][2];
    for (int i = 0; i < cells; ++i) {
      ends[topEdge(i)][0] = j * side + i, ends[topEdge(i)][1] = j * side + i + 1;
      ends[bottomEdge(i)][0] = (j + 1) * side + i, ends[bottomEdge(i)][1] = (j + 1) * side + i + 1;
      ends[diagonalEdge(i)][0] = j * side + i, ends[diagonalEdge(i)][1] = (j + 1) * side + i + 1;
    }
    for (int i = 0; i < side; ++i) ends[columnEdge(i)][0] = j * side + i, ends[columnEdge(i)][1] = (j + 1) * side + i;
    int walked[4 * kMemImgGridMaxSide];
    for (int e = 0; e < bandEdges; ++e) {
      const MemImgFineCorner& a = fine[ends[e][0]];
      const MemImgFineCorner& b = fine[ends[e][1]];
      walked[e] = -1;
      if (a.y == b.y) continue;
      const int w = band.edgeCount++;
      walked[e] = w;
      const MemImgFineCorner& upper = a.y < b.y ? a : b;
      const MemImgFineCorner& lower = a.y < b.y ? b : a;
      band.ax[w] = upper.x, band.ay[w] = upper.y, band.bx[w] = lower.x, band.by[w] = lower.y;
    }
    bool anyRow = false;
    for (int i = 0; i < cells; ++i) {
      for (int half = 0; half < 2; ++half) {
        const int n = (j * cells + i) * 2 + half;
        GridTriangle& tri = bandTriangles[band.count];
        // The edges from corner 0 to 1, 1 to 2 and 2 to 0.
        const int edges[3] = {half == 0 ? columnEdge(i) : diagonalEdge(i),
                              half == 0 ? diagonalEdge(i) : columnEdge(i + 1),
                              half == 0 ? bottomEdge(i) : topEdge(i)};
        const int* at = order[n];
        if (flat[n]) continue;
        tri.plane = &planes[n];
        // Its pixels as WalkCentreRows finds them: corners clockwise, rows
        // from the edges along a row, a bound on each row from each other.
        std::int64_t X[3] = {fine[at[0]].x, fine[at[1]].x, fine[at[2]].x};
        std::int64_t Y[3] = {fine[at[0]].y, fine[at[1]].y, fine[at[2]].y};
        int along[3] = {edges[0], edges[1], edges[2]};
        const std::int64_t turn = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
        if (turn == 0) continue;
        if (turn < 0) {
          std::swap(X[1], X[2]);
          std::swap(Y[1], Y[2]);
          std::swap(along[0], along[2]);
        }
        std::int64_t top = 0, bottom = 0;
        CentreRowSpan(Y, s.areaTop, s.areaBottom, top, bottom);
        std::int64_t rowFrom = top, rowTo = bottom;
        const bool alongRow = Y[0] == Y[1] || Y[1] == Y[2] || Y[2] == Y[0];
        if ((alongRow && !CentreRowsAlongEdges(X, Y, top, rowFrom, rowTo)) || rowFrom > rowTo) continue;
        int leftCount = 0, rightCount = 0;
        tri.lefts[0] = tri.lefts[1] = triangle::kGridNoLeft;
        tri.rights[0] = tri.rights[1] = triangle::kGridNoRight;
        for (int k = 0; k < 3; ++k) {
          const std::int64_t d = Y[(k + 1) % 3] - Y[k];
          if (d == 0) continue;
          const auto w = static_cast<std::uint8_t>(walked[along[k]]);
          // The three rises sum to nothing: at most two go down, two up.
          if (d > 0)
            tri.rights[rightCount++] = w;
          else
            tri.lefts[leftCount++] = w;
        }
        tri.rowFrom = rowFrom, tri.rowTo = rowTo;
        ++band.count;
        band.rowFrom = anyRow ? std::min(band.rowFrom, rowFrom) : rowFrom;
        band.rowTo = anyRow ? std::max(band.rowTo, rowTo) : rowTo;
        anyRow = true;
      }
    }
  }
  Grid grid;
  grid.bands = bands;
  grid.count = cells;
  // The bands' triangles side by side in vector lanes, where the processor
  // has AVX2 and every value of the walk fits 32 bits: texture points
  // within 4,096 texels and planes that move under 2,048 texels a pixel
  // keep each run's texel positions within 2^31 fraction units, and each
  // edge's bound and rest must fit over its band's rows.
  static_assert(2 * (kMemImgGridMaxSide - 1) <= GridLanes::kLanes);
  GridLanes lanes[kMemImgGridMaxSide - 1];
  const CentrePlane* lanePlanes[kMemImgGridMaxSide - 1][GridLanes::kLanes];
  const auto withinLanes = [&] {
    if (MemImg_VectorWidth() < 256) return false;
    constexpr double kTexels = 4096.0, kSlope = 2048.0;
    for (int k = 0; k < points; ++k)
      if (!(std::fabs(texels[k].u) < kTexels && std::fabs(texels[k].v) < kTexels)) return false;
    constexpr std::int32_t kFar = std::int32_t{1} << 30;
    for (int j = 0; j < cells; ++j) {
      const GridBand& band = bands[j];
      GridLanes& l = lanes[j];
      // Each edge's values at the band's first row; the two bounds past
      // its edges after them.
      alignas(32) std::int32_t q[triangle::kGridBandEdges + 2], r[triangle::kGridBandEdges + 2],
          m[triangle::kGridBandEdges + 2], qStep[triangle::kGridBandEdges + 2], rStep[triangle::kGridBandEdges + 2];
      const auto rows = static_cast<std::int32_t>(band.rowTo - band.rowFrom + 1);
      if (!triangle::GridEdgeStarts(band.edgeCount, band.ax, band.ay, band.bx, band.by,
                                    static_cast<std::int32_t>(band.rowFrom), rows, q, r, m, qStep, rStep))
        return false;
      q[triangle::kGridNoLeft] = -kFar, q[triangle::kGridNoRight] = kFar - 1;
      for (const int none : {triangle::kGridNoLeft, triangle::kGridNoRight})
        r[none] = 0, m[none] = 1, qStep[none] = 0, rStep[none] = 0;
      for (int t = 0; t < GridLanes::kLanes; ++t) {
        const bool used = t < band.count;
        const GridTriangle* tri = used ? &band.triangles[t] : nullptr;
        const int slots[4] = {used ? tri->lefts[0] : triangle::kGridNoLeft, used ? tri->lefts[1] : triangle::kGridNoLeft,
                              used ? tri->rights[0] : triangle::kGridNoRight,
                              used ? tri->rights[1] : triangle::kGridNoRight};
        for (int k = 0; k < 4; ++k) {
          const int e = slots[k];
          l.q[k][t] = q[e], l.r[k][t] = r[e], l.m[k][t] = m[e], l.qStep[k][t] = qStep[e], l.rStep[k][t] = rStep[e];
        }
        l.rowFrom[t] = used ? static_cast<std::int32_t>(tri->rowFrom) : INT32_MAX;
        l.rowTo[t] = used ? static_cast<std::int32_t>(tri->rowTo) : INT32_MIN;
        const CentrePlane* plane = used ? tri->plane : nullptr;
        lanePlanes[j][t] = plane;
        if (used && !(std::fabs(plane->u[1]) < kSlope && std::fabs(plane->u[2]) < kSlope &&
                      std::fabs(plane->v[1]) < kSlope && std::fabs(plane->v[2]) < kSlope))
          return false;
        for (int k = 0; k < 3; ++k) l.u[k][t] = used ? plane->u[k] : 0.0, l.v[k][t] = used ? plane->v[k] : 0.0;
        l.du[t] = used ? plane->dudx : 0, l.dv[t] = used ? plane->dvdx : 0;
      }
    }
    return true;
  };
  if (withinLanes()) {
    grid.lanes = lanes;
    grid.lanePlanes = lanePlanes;
    grid.vectorRows = s.srcWidthFixed > 0 && s.srcWidthFixed <= (std::uint64_t{1} << 31) && s.srcHeightFixed > 0 &&
                      s.srcHeightFixed <= (std::uint64_t{1} << 31);
  }
  s.grid = &grid;
  writer(s);
}

bool MemImg_DrawQuadGridRows(MEMIMG* dest, const MEMIMG* source, const MemImgQuadGrid& grid,
                             std::int32_t transparency, const MEMIMG* blendImage) {
  // The checks and choices of the grid's one-walk draw; where the vector
  // writers take the draw onto a 32-bit target, the vector walk draws it.
  if (source == nullptr || blendImage != nullptr || !DestUsable(dest)) return false;
  if (dest->shared->format != MEMIMG_FORMAT_XRGB8888) return false;
  Source kind;
  std::int32_t param, mode = 0;
  if (ChooseWriter(dest, source, transparency, blendImage, kind, param, &mode) == nullptr) return false;
  const triangle::VectorOpChoice op = triangle::VectorOpFor(32, kind, mode, false,
                                                            !MemImg_TintIsOff(MemImgRenderState.tint), transparency != 0);
  if (!op.has) return false;
  Setup s;
  if (!SetArea(s, *dest)) return false;
  SetSurfaces(s, dest, source, kind, param, blendImage);
  constexpr std::uint64_t kMost = std::uint64_t{1} << 31;
  if (!s.vectorSpans || s.srcWidthFixed == 0 || s.srcWidthFixed > kMost || s.srcHeightFixed == 0 ||
      s.srcHeightFixed > kMost)
    return false;
  const triangle::GridRowsTarget target{
      s.destPixels, s.destPitch, s.areaLeft, s.areaTop, s.areaRight, s.areaBottom, triangle::GridRowSource(s)};
  return triangle::DrawQuadGridRows32(op.op, target, grid);
}

void MemImg_DrawFlatTriangleFine(MEMIMG* dest, const MemImgFineCorner* corners, std::uint32_t colour) {
  DrawFlat(dest, corners, colour);
}

}  // namespace GameLib
