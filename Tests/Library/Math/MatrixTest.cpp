// The matrix and vector operations: failure limits, default aspect, aliasing
// and the values the conventions fix exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "DxGraphics.h"
#include "DxMath.h"

namespace {

using namespace GameLib;

// Compares bit patterns, so it is stricter than element-wise ==: 0.0 and -0.0 count as different.
// That makes it fit both for "nothing was written" checks and for results that must be identical
// to the last bit.
template <typename M>
bool SameBytes(const M& a, const M& b) {
  return std::memcmp(&a, &b, sizeof(M)) == 0;
}

// Subscripting gives a reference type, hence the remove_cvref_t: Matrix4x4F yields plain float,
// Matrix4x4D plain double.
template <typename M>
using Element = std::remove_cvref_t<decltype(std::declval<M>().m[0][0])>;

// Callers fill an output with a value no expected result holds throughout, so that even a partial
// write shows up. M can't be deduced through Element<M> and has to be named in the call, as in
// Filled<Matrix4x4F>(42).
template <typename M>
M Filled(Element<M> value) {
  M m;
  for (auto& row : m.m) {
    for (auto& e : row) e = value;
  }
  return m;
}

// The M{} start zeroes everything off the diagonal. The arguments come in as double and are
// narrowed to the element type here, so one call form serves both precisions.
template <typename M>
M Diagonal(double a, double b, double c, double d) {
  using T = Element<M>;
  M m{};
  m.m[0][0] = static_cast<T>(a);
  m.m[1][1] = static_cast<T>(b);
  m.m[2][2] = static_cast<T>(c);
  m.m[3][3] = static_cast<T>(d);
  return m;
}

// The projection screen size outlives a single test. Resetting it on both sides keeps an earlier
// test's size out of this one, and this one's size out of later tests.
class ScreenSizeReset : public ::testing::Test {
 protected:
  void SetUp() override { ResetProjectionScreenSize(); }
  void TearDown() override { ResetProjectionScreenSize(); }
};

// The inverse fails strictly inside -1e-7 .. 1e-7 and is untouched then.
template <typename M>
void CheckInverseLimit() {
  using T = Element<M>;
  struct Case {
    double det;
    int result;
  };
  // Both signs appear because the limit is on the magnitude. The values +/-1e-7 sit on the limit
  // itself and must still succeed.
  const Case cases[] = {{0.0, -1}, {5e-8, -1}, {-5e-8, -1}, {1e-7, 0}, {-1e-7, 0}, {2.0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "determinant " << c.det);
    // diag(det, 1, 1, 1): the determinant is det in the type's precision.
    const M in = Diagonal<M>(c.det, 1, 1, 1);
    M out = Filled<M>(42);
    const M before = out;
    int result;
    // The two precisions have differently named functions. The branch not taken is discarded for
    // each M, so its mismatched argument types never have to compile.
    if constexpr (std::is_same_v<M, Matrix4x4F>) {
      result = InvertMatrix(&out, in);
    } else {
      result = InvertMatrixDouble(&out, in);
    }
    EXPECT_EQ(result, c.result);
    if (c.result != 0) {
      EXPECT_TRUE(SameBytes(out, before));
    } else {
      // The expected reciprocal is worked out in T, not in double, so the float run is compared
      // with a single-precision quotient. A determinant of 2 gives 0.5.
      EXPECT_EQ(out.m[0][0], T(1) / static_cast<T>(c.det));
      EXPECT_EQ(out.m[1][1], T(1));
      EXPECT_EQ(out.m[0][1], T(0));
    }
  }
  // A singular matrix that is not diagonal: two equal rows.
  M in = Diagonal<M>(1, 1, 1, 1);
  // Rows 0 and 1 both end up as (1, 0, 0, 0). The determinant is then exactly 0 although no row is
  // empty, which a check of the diagonal case alone would not cover.
  in.m[1][0] = 1;
  in.m[1][1] = 0;
  in.m[0][1] = 0;
  in.m[0][0] = 1;
  M out = Filled<M>(7);
  const M before = out;
  if constexpr (std::is_same_v<M, Matrix4x4F>) {
    EXPECT_EQ(InvertMatrix(&out, in), -1);
  } else {
    EXPECT_EQ(InvertMatrixDouble(&out, in), -1);
  }
  EXPECT_TRUE(SameBytes(out, before));
}

TEST(Matrix, InverseFailsOnlyStrictlyInsideTheDeterminantLimit) {
  CheckInverseLimit<Matrix4x4F>();
  CheckInverseLimit<Matrix4x4D>();
}

TEST(Matrix, InverseOfScaleAndTranslationIsExact) {
  // Scale (2, 4, 0.5) then translate (3, -8, 1): the inverse translates by
  // (-3, 8, -1) then scales by (0.5, 0.25, 2).
  Matrix4x4F m = Diagonal<Matrix4x4F>(2, 4, 0.5, 1);
  m.m[3][0] = 3;
  m.m[3][1] = -8;
  m.m[3][2] = 1;
  Matrix4x4F expected = Diagonal<Matrix4x4F>(0.5, 0.25, 2, 1);
  // The inverse's translation is the negated one times the inverse scale: -3 * 0.5 = -1.5, 8 *
  // 0.25 = 2, -1 * 2 = -2. The scales are powers of two, so these floats carry no rounding and can
  // be compared with EXPECT_EQ.
  expected.m[3][0] = -1.5f;
  expected.m[3][1] = 2;
  expected.m[3][2] = -2;
  ASSERT_EQ(InvertMatrix(&m, m), 0);  // in place
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) EXPECT_EQ(m.m[i][j], expected.m[i][j]) << i << "," << j;
  }
}

TEST(Matrix, ProductAppliesTheLeftMatrixFirstAndMayAliasItsInputs) {
  Matrix4x4F translate;
  SetIdentityMatrix(&translate);
  translate.m[3][0] = 1;
  translate.m[3][1] = 2;
  translate.m[3][2] = 3;
  const Matrix4x4F scale = Diagonal<Matrix4x4F>(2, 3, 4, 1);

  Matrix4x4F out;
  // Row vectors multiply from the left, so the left factor acts first. In the other order x would
  // come out as 1 * 2 + 1 = 3 instead of 4.
  MultiplyMatrix(&out, translate, scale);
  Vector3F p;
  TransformPointByMatrix(&p, {1, 1, 1}, out);
  EXPECT_EQ(p.x, 4.0f);  // (1 + 1) * 2
  EXPECT_EQ(p.y, 9.0f);  // (1 + 2) * 3
  EXPECT_EQ(p.z, 16.0f);  // (1 + 3) * 4

  // The output replaces first the left operand, then the right one. Both must match the product
  // made in a separate matrix, which fails if an input element is overwritten before its last use.
  Matrix4x4F a = translate;
  EXPECT_EQ(MultiplyMatrix(&a, a, scale), 0);
  EXPECT_TRUE(SameBytes(a, out));
  Matrix4x4F b = scale;
  EXPECT_EQ(MultiplyMatrix(&b, translate, b), 0);
  EXPECT_TRUE(SameBytes(b, out));
  Matrix4x4D d;
  Matrix4x4D td;
  MatrixFloatToDouble(&td, translate);
  MatrixFloatToDouble(&d, scale);
  EXPECT_EQ(MultiplyMatrixDouble(&d, td, d), 0);
  // The translation row is scaled by the right factor: 1 * 2 = 2 and 3 * 4 = 12.
  EXPECT_EQ(d.m[3][0], 2.0);
  EXPECT_EQ(d.m[3][2], 12.0);

  // A null output is accepted and still reports 0.
  EXPECT_EQ(MultiplyMatrix(nullptr, translate, scale), 0);
  EXPECT_EQ(MultiplyMatrixDouble(nullptr, td, td), 0);
}

TEST(Matrix, TransposeInPlace) {
  Matrix4x4F m;
  for (int i = 0; i < 4; ++i) {
    // Every element gets its own value, so any misplaced one is noticed: the 6 at [1][2] must end
    // up at [2][1]. A plain copy loop working in place would lose one half of the matrix.
    for (int j = 0; j < 4; ++j) m.m[i][j] = static_cast<float>(i * 4 + j);
  }
  TransposeMatrix(&m, m);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) EXPECT_EQ(m.m[i][j], static_cast<float>(j * 4 + i));
  }
}

TEST(Matrix, ConversionsRoundToNearestAndIdentitiesAreExact) {
  Matrix4x4D d;
  SetIdentityMatrixDouble(&d);
  d.m[2][1] = 0.1;
  Matrix4x4F f;
  MatrixDoubleToFloat(&f, d);
  EXPECT_EQ(f.m[2][1], 0.1f);
  EXPECT_EQ(f.m[0][0], 1.0f);
  EXPECT_EQ(f.m[0][1], 0.0f);
  Matrix4x4D back;
  MatrixFloatToDouble(&back, f);
  // Widening is exact but does not bring back the lost digits: the result is the double nearest to
  // nothing but 0.1f itself, which differs from 0.1.
  EXPECT_EQ(back.m[2][1], static_cast<double>(0.1f));

  Matrix4x4F id;
  SetIdentityMatrix(&id);
  EXPECT_TRUE(SameBytes(id, Diagonal<Matrix4x4F>(1, 1, 1, 1)));
}

TEST_F(ScreenSizeReset, ProjectionFailuresWriteNothing) {
  struct Case {
    const char* name;
    bool perspective;
    double fovOrSize, nearZ, farZ;
    int result;
  };
  // The pairs 0.00005 and 0.0002 apart bracket the smallest depth range accepted. At a field of
  // view of 2 pi the sine of the half angle is about 1e-16 in double, not 0, so an exact
  // comparison with zero would let that case through.
  const Case cases[] = {
      {"perspective, near equal to far", true, 1.0, 10.0, 10.0, -1},
      {"perspective, near and far 0.00005 apart", true, 1.0, 1.0, 1.00005, -1},
      {"perspective, field of view 0", true, 0.0, 1.0, 100.0, -1},
      {"perspective, field of view 2 pi", true, 6.283185307179586, 1.0, 100.0, -1},
      {"perspective, near and far 0.0002 apart", true, 1.0, 1.0, 1.0002, 0},
      {"orthographic, near and far 0.00005 apart", false, 10.0, 0.5, 0.50005, -1},
      {"orthographic, near equal to far", false, 10.0, 3.0, 3.0, -1},
      {"orthographic, near and far 0.0002 apart", false, 10.0, 0.5, 0.5002, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix4x4D out = Filled<Matrix4x4D>(42);
    const Matrix4x4D before = out;
    // The aspect of 1.0 is positive, so the stored screen size plays no part here.
    const int result = c.perspective
                           ? BuildPerspectiveMatrixDouble(&out, c.fovOrSize, c.nearZ, c.farZ, 1.0)
                           : BuildOrthoMatrixDouble(&out, c.fovOrSize, c.nearZ, c.farZ, 1.0);
    EXPECT_EQ(result, c.result);
    // Checks both directions: a failure leaves all the 42s in place, and a success must have
    // replaced them.
    EXPECT_EQ(SameBytes(out, before), c.result != 0);
  }
}

TEST_F(ScreenSizeReset, NegativeAspectTakesTheScreenRatio) {
  struct Case {
    const char* name;
    bool setScreen;
    int width, height;
    double aspect, effective;
  };
  // The effective aspect is height / width, for example 720 / 1280 = 0.5625. A size with either
  // side 0 falls back to 0.75, the same as no size at all.
  const Case cases[] = {
      {"no screen size yet", false, 0, 0, -1.0, 0.75},
      {"800 x 600", true, 800, 600, -1.0, 0.75},
      {"1280 x 720", true, 1280, 720, -1.0, 0.5625},
      {"any negative value", true, 1280, 720, -0.001, 0.5625},
      {"width still 0", true, 0, 720, -1.0, 0.75},
      {"height still 0", true, 1280, 0, -1.0, 0.75},
      {"zero is used unchanged", true, 1280, 720, 0.0, 0.0},
      {"positive is used unchanged", true, 1280, 720, 1.25, 1.25},
  };
  const double fov = 1.0;
  const double cot = std::cos(fov / 2) / std::sin(fov / 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a size, so the 1280 x 720 of one row can't satisfy the next.
    ResetProjectionScreenSize();
    if (c.setScreen) SetProjectionScreenSize(c.width, c.height);
    Matrix4x4D out;
    ASSERT_EQ(BuildPerspectiveMatrixDouble(&out, fov, 1.0, 100.0, c.aspect), 0);
    EXPECT_EQ(out.m[0][0], cot * c.effective);
    EXPECT_EQ(out.m[1][1], cot);
    ASSERT_EQ(BuildOrthoMatrixDouble(&out, 4.0, 1.0, 100.0, c.aspect), 0);
    // Keeps the order of the divisions so that the comparison can be exact. An aspect of 0 works
    // through infinity: 4 / 0 is infinite and 2 divided by that is 0.
    EXPECT_EQ(out.m[0][0], 2.0 / (4.0 / c.effective));
  }
}

TEST(Matrix, ViewportMapsClipSpaceOntoTheAreaWithYDown) {
  Matrix4x4D v;
  ASSERT_EQ(BuildViewportMatrixDouble(&v, 320, 240, 640, 480), 0);
  // Half the size scales and the centre translates, with y negated. Clip-space (-1, 1) gives -320
  // + 320 = 0 and -240 + 240 = 0; (1, -1) gives 640 and 480. The byte comparison also demands that
  // the zeros are positive.
  const Matrix4x4D expected = {{{320, 0, 0, 0}, {0, -240, 0, 0}, {0, 0, 1, 0}, {320, 240, 0, 1}}};
  EXPECT_TRUE(SameBytes(v, expected));
  Vector3D p;
  double w;
  TransformVector4Double(&p, &w, {-1, 1, 0.5}, 1.0, v);  // clip-space top-left
  EXPECT_EQ(p.x, 0.0);
  EXPECT_EQ(p.y, 0.0);
  EXPECT_EQ(p.z, 0.5);
  EXPECT_EQ(w, 1.0);
  TransformVector4Double(&p, &w, {1, -1, 0}, 1.0, v);
  EXPECT_EQ(p.x, 640.0);
  EXPECT_EQ(p.y, 480.0);
}

TEST(Matrix, TransformsTreatPointsDirectionsAndWAsStated) {
  Matrix4x4F m = Diagonal<Matrix4x4F>(2, 2, 2, 1);
  m.m[3][0] = 5;
  m.m[3][1] = -6;
  m.m[3][2] = 7;
  m.m[0][3] = 9;  // the fourth column is ignored: no division by w
  Vector3F out;
  TransformPointByMatrix(&out, {0, 0, 0}, m);
  EXPECT_EQ(out.x, 5.0f);
  EXPECT_EQ(out.y, -6.0f);
  EXPECT_EQ(out.z, 7.0f);
  Vector3F v{1, 2, 3};
  TransformPointByMatrix(&v, v, m);  // in place
  EXPECT_EQ(v.x, 7.0f);
  EXPECT_EQ(v.y, -2.0f);
  EXPECT_EQ(v.z, 13.0f);
  v = {1, 2, 3};
  // Directions leave out the translation row: (1, 2, 3) is only doubled, where the point above
  // also moved by (5, -6, 7).
  TransformDirectionByMatrix(&v, v, m);
  EXPECT_EQ(v.x, 2.0f);
  EXPECT_EQ(v.y, 4.0f);
  EXPECT_EQ(v.z, 6.0f);

  Matrix4x4D md;
  MatrixFloatToDouble(&md, m);
  Vector3D p{1, 2, 3};
  double w = 0.0;
  // Here w takes part: it scales the translation row, so x is 1 * 2 + 0.5 * 5 = 4.5. The fourth
  // column counts too and goes to the w output, 1 * 9 + 0.5 * 1 = 9.5, without dividing the other
  // three by it.
  TransformVector4Double(&p, &w, p, 0.5, md);
  EXPECT_EQ(p.x, 2 + 2.5);
  EXPECT_EQ(p.y, 4 - 3.0);
  EXPECT_EQ(p.z, 6 + 3.5);
  EXPECT_EQ(w, 9.0 + 0.5);
}

TEST(Vector, GuardedNormalizeAndLength) {
  struct Case {
    Vector3F in;
    Vector3F normal;
    float length;
  };
  // Vectors too short to normalize give (-1, -1, -1), not a zero vector, and their length reads as
  // 0 even when it is really 0.0001. Callers can't take the result for a unit vector without
  // checking.
  const Case cases[] = {
      {{0, 0, 0}, {-1, -1, -1}, 0.0f},
      {{0.0001f, 0, 0}, {-1, -1, -1}, 0.0f},  // squared length 1e-8
      {{3, 4, 0}, {0.6f, 0.8f, 0}, 5.0f},
      {{3, 4, 12}, {3.0f / 13, 4.0f / 13, 12.0f / 13}, 13.0f},
      {{0, -0.5f, 0}, {0, -1, 0}, 0.5f},
  };
  for (const Case& c : cases) {
    const Vector3F n = NormalizeVector(c.in);
    EXPECT_EQ(n.x, c.normal.x);
    EXPECT_EQ(n.y, c.normal.y);
    EXPECT_EQ(n.z, c.normal.z);
    EXPECT_EQ(VectorLength(c.in), c.length);
  }
  const Vector3F a{1, 2, 3};
  const Vector3F b{-4, 0.5f, 2};
  EXPECT_EQ(VectorDot(a, b), -4.0f + 1.0f + 6.0f);
}

TEST(Vector, DoubleVectorOperations) {
  Vector3D v{1, 0, 0};
  CrossProductDouble(&v, v, {0, 1, 0});  // x cross y, in place
  EXPECT_EQ(v.x, 0.0);
  EXPECT_EQ(v.y, 0.0);
  EXPECT_EQ(v.z, 1.0);
  Vector3D c;
  CrossProductDouble(&c, {1, 2, 3}, {4, 5, 6});
  EXPECT_EQ(c.x, -3.0);
  EXPECT_EQ(c.y, 6.0);
  EXPECT_EQ(c.z, -3.0);
  SubtractVectorDouble(&c, c, {1, 1, 1});
  EXPECT_EQ(c.x, -4.0);
  EXPECT_EQ(c.y, 5.0);
  EXPECT_EQ(c.z, -4.0);
  Vector3D n{0, 3, 4};
  NormalizeVectorDouble(&n, n);
  EXPECT_EQ(n.x, 0.0);
  EXPECT_EQ(n.y, 0.6);
  EXPECT_EQ(n.z, 0.8);
  // Unlike NormalizeVector, the double version divides by the zero length, and 0 / 0 is NaN.
  NormalizeVectorDouble(&n, {0, 0, 0});  // no guard
  EXPECT_TRUE(std::isnan(n.x));
}

TEST(Vector, PlaneFromPointAndNormal) {
  struct Case {
    Vector3D point, normal;
    PlaneD plane;
  };
  // The normal is brought to unit length first, then d is minus its dot product with the point:
  // (0, 0, 2) becomes (0, 0, 1), and z = 5 gives d = -5. For a normal that is too short all four
  // values are -1; d is then not derived from the point, which would give 6.
  const Case cases[] = {
      {{0, 0, 5}, {0, 0, 2}, {0, 0, 1, -5}},
      {{1, 2, 3}, {0, -3, 4}, {0, -0.6, 0.8, -(0 * 1 + -0.6 * 2 + 0.8 * 3)}},
      {{1, 2, 3}, {0, 0, 0}, {-1, -1, -1, -1}},
      {{1, 2, 3}, {1e-5, 0, 0}, {-1, -1, -1, -1}},  // squared length below 1e-9
  };
  for (const Case& c : cases) {
    PlaneD p;
    BuildPlaneFromPointNormalDouble(&p, c.point, c.normal);
    EXPECT_EQ(p.a, c.plane.a);
    EXPECT_EQ(p.b, c.plane.b);
    EXPECT_EQ(p.c, c.plane.c);
    EXPECT_EQ(p.d, c.plane.d);
  }
}

// The fourth column is (0, 0, 0, 1). The compact form has no room for that column, so only
// matrices of this shape survive the round trip.
Matrix4x4D AffineSample() {
  return {{{0.8, 0.36, -0.48, 0}, {-0.6, 0.48, -0.64, 0}, {0, 0.8, 0.6, 0}, {1.5, -2, 3.25, 1}}};
}

TEST(Matrix3x4, CompactFormHoldsColumnsAndRoundTripsAffineMatrices) {
  const Matrix4x4D in = AffineSample();
  Matrix3x4D compact;
  EXPECT_EQ(MatrixDoubleToMatrix3x4Double(&compact, in), &compact);
  for (int r = 0; r < 3; ++r) {
    // Rows and columns swap, so the translation lands in the last element of each compact row:
    // 1.5, -2 and 3.25 at [0][3], [1][3] and [2][3].
    for (int c = 0; c < 4; ++c) EXPECT_EQ(compact.m[r][c], in.m[c][r]);
  }
  Matrix3x4F compactF;
  EXPECT_EQ(Matrix3x4DoubleToFloat(&compactF, compact), &compactF);
  Matrix4x4F expanded;
  Matrix3x4ToMatrix4x4(&expanded, compactF);
  Matrix4x4F direct;
  MatrixDoubleToFloat(&direct, in);
  // Narrowing to float before expanding must give the same bytes as narrowing the full matrix,
  // including the restored fourth column.
  EXPECT_TRUE(SameBytes(expanded, direct));
}

TEST(Matrix3x4, ModelMatrixFollowsThePrecisionSwitch) {
  // The switch is global state. Restoring it in a destructor covers every way out of the test.
  struct SwitchGuard {
    std::int32_t saved = GraphicsDrawState.modelMatrixDoublePrecision;
    ~SwitchGuard() { GraphicsDrawState.modelMatrixDoublePrecision = saved; }
  } guard;
  const Matrix4x4D in = AffineSample();
  Matrix4x4F expected;
  MatrixDoubleToFloat(&expected, in);

  Matrix3x4D compact;
  MatrixDoubleToMatrix3x4Double(&compact, in);
  Matrix3x4F compactF;
  Matrix3x4DoubleToFloat(&compactF, compact);

  Matrix4x4F out;
  // The switch has to agree with the matrix passed: 1 goes with the double form, 0 with the float
  // form.
  GraphicsDrawState.modelMatrixDoublePrecision = 1;
  ModelMatrix3x4ToMatrix4x4(&out, &compact);
  EXPECT_TRUE(SameBytes(out, expected));
  GraphicsDrawState.modelMatrixDoublePrecision = 0;
  // Clears the first result, which would otherwise satisfy the second check even if nothing were
  // written.
  out = Filled<Matrix4x4F>(0);
  ModelMatrix3x4ToMatrix4x4(&out, &compactF);
  EXPECT_TRUE(SameBytes(out, expected));
}

}  // namespace
