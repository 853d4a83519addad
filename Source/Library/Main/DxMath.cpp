// Matrices and vectors: straight-line arithmetic over plain records. Every
// operation forms its result from fully read inputs (through a temporary
// where an output could alias an input) and keeps no state between calls,
// apart from the projection screen size.
#include "DxMath.h"

#include <cstring>

#include "DxBaseFunc.h"
#include "DxGraphics.h"

namespace GameLib {
namespace {

// The screen size behind the default aspect of the projection builders; 0
// until the graphics start-up sets it.
std::int32_t g_projectionScreenWidth = 0;
std::int32_t g_projectionScreenHeight = 0;

constexpr Matrix4x4F kIdentityF = {{{1.0f, 0.0f, 0.0f, 0.0f},
                                    {0.0f, 1.0f, 0.0f, 0.0f},
                                    {0.0f, 0.0f, 1.0f, 0.0f},
                                    {0.0f, 0.0f, 0.0f, 1.0f}}};

constexpr Matrix4x4D kIdentityD = {{{1.0, 0.0, 0.0, 0.0},
                                    {0.0, 1.0, 0.0, 0.0},
                                    {0.0, 0.0, 1.0, 0.0},
                                    {0.0, 0.0, 0.0, 1.0}}};

// Determinant of the 3x3 matrix left when row `row` and column `col` are
// removed from m.
template <typename T>
T MinorDeterminant(const T (&m)[4][4], int row, int col) {
  int rows[3];
  int cols[3];
  // Collects the three row and column indices that stay, in ascending order: removing row 1 leaves
  // rows = {0, 2, 3}. Both row and col must lie in 0 to 3, since otherwise no index is skipped and
  // a fourth entry would be written past the arrays.
  for (int i = 0, r = 0, c = 0; i < 4; ++i) {
    if (i != row) rows[r++] = i;
    if (i != col) cols[c++] = i;
  }
  const T* a = m[rows[0]];
  const T* b = m[rows[1]];
  const T* c = m[rows[2]];
  const int x = cols[0], y = cols[1], z = cols[2];
  return a[x] * (b[y] * c[z] - b[z] * c[y]) - a[y] * (b[x] * c[z] - b[z] * c[x]) +
         a[z] * (b[x] * c[y] - b[y] * c[x]);
}

// Closed-form inverse: the determinant by cofactor expansion along the first
// row (which sums the 24 signed products of a full expansion), then each
// element the transposed cofactor divided by the determinant.
template <typename M, typename T>
int InvertClosedForm(M* out, const M& in, T limit) {
  // All sixteen cofactors are finished before out is touched, so out and in may be the same
  // matrix.
  T cofactor[4][4];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const T minor = MinorDeterminant(in.m, r, c);
      // Signs alternate like a chessboard: (0, 1) has an odd sum and is negated, (1, 1) an even
      // one and is kept.
      cofactor[r][c] = ((r + c) & 1) != 0 ? -minor : minor;
    }
  }
  const T det = in.m[0][0] * cofactor[0][0] + in.m[0][1] * cofactor[0][1] +
                in.m[0][2] * cofactor[0][2] + in.m[0][3] * cofactor[0][3];
  // Tested before the first write, so a refusal leaves out as it was. The limit is absolute and
  // not scaled to the elements: a uniform scale of 0.004 has determinant 6.4e-8 and is refused.
  if (-limit < det && det < limit) return -1;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) out->m[i][j] = cofactor[j][i] / det;
  }
  return 0;
}

template <typename M>
int MultiplyInto(M* out, const M& a, const M& b) {
  // Formed in a local because out may be a or b; writing straight to out would overwrite elements
  // that later sums still read.
  M product;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      product.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                        a.m[i][3] * b.m[3][j];
    }
  }
  if (out != nullptr) *out = product;
  return 0;
}

// The aspect (height / width) that the projection builders use: a negative
// request takes the projection screen's ratio, or 0.75 while it is unknown.
double EffectiveAspect(double aspect) {
  // Only negative values ask for the default; zero passes through unchanged.
  if (!(aspect < 0.0)) return aspect;
  // Both sizes must be known, which also keeps a zero width out of the division. A 1280 x 720
  // screen gives 0.5625.
  if (g_projectionScreenWidth != 0 && g_projectionScreenHeight != 0) {
    return static_cast<double>(g_projectionScreenHeight) /
           static_cast<double>(g_projectionScreenWidth);
  }
  return 0.75;
}

double Abs(double v) { return v < 0.0 ? -v : v; }

double Dot(const Vector3D& a, const Vector3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Swaps the indices back, so the translation at the end of each input row, in.m[0][3] for example,
// lands in the fourth row as result.m[3][0]. One template serves float and double sources.
template <typename Small>
void Expand3x4(Matrix4x4F* out, const Small& in) {
  Matrix4x4F result;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) result.m[r][c] = static_cast<float>(in.m[c][r]);
  }
  result.m[0][3] = 0.0f;
  result.m[1][3] = 0.0f;
  result.m[2][3] = 0.0f;
  result.m[3][3] = 1.0f;
  *out = result;
}

}  // namespace

int MatrixDoubleToFloat(Matrix4x4F* out, const Matrix4x4D& in) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) out->m[i][j] = static_cast<float>(in.m[i][j]);
  }
  return 0;
}

int MatrixFloatToDouble(Matrix4x4D* out, const Matrix4x4F& in) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) out->m[i][j] = in.m[i][j];
  }
  return 0;
}

int SetIdentityMatrix(Matrix4x4F* out) {
  *out = kIdentityF;
  return 0;
}

int SetIdentityMatrixDouble(Matrix4x4D* out) {
  *out = kIdentityD;
  return 0;
}

// The type of the limit sets T, so 1e-7f keeps the whole calculation in float and the double
// version below passes a plain 1e-7.
int InvertMatrix(Matrix4x4F* out, const Matrix4x4F& in) { return InvertClosedForm(out, in, 1e-7f); }

int InvertMatrixDouble(Matrix4x4D* out, const Matrix4x4D& in) {
  return InvertClosedForm(out, in, 1e-7);
}

int BuildLookAtMatrixDouble(Matrix4x4D* out, const Vector3D& eye, const Vector3D& target,
                            const Vector3D& up) {
  Vector3D z;
  Vector3D x;
  Vector3D y;
  // Builds the axes from the line of sight: z forward, x = up x z, y = z x x. up needs neither
  // unit length nor a right angle to z, because y is rebuilt. With eye (0, 0, -5), target at the
  // origin and up (0, 1, 0), z is (0, 0, 5), x is (5, 0, 0) and y is (0, 25, 0) before
  // normalising.
  SubtractVectorDouble(&z, target, eye);
  CrossProductDouble(&x, up, z);
  CrossProductDouble(&y, z, x);  // from the unnormalised x and z
  NormalizeVectorDouble(&x, x);
  NormalizeVectorDouble(&y, y);
  NormalizeVectorDouble(&z, z);

  Matrix4x4D result;
  // Each axis is read as an array of three doubles from its x member, so Vector3D must keep x, y,
  // z adjacent and in this order. The axes become the columns of the result.
  const double* axes[3] = {&x.x, &y.x, &z.x};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) result.m[r][c] = axes[c][r];
    result.m[r][3] = 0.0;
  }
  // Moves the eye to the origin, measured along the axes, which must already be normalised here.
  // In the example above the last term is 5, the depth of the target.
  result.m[3][0] = -Dot(x, eye);
  result.m[3][1] = -Dot(y, eye);
  result.m[3][2] = -Dot(z, eye);
  result.m[3][3] = 1.0;
  *out = result;
  return 0;
}

int MultiplyMatrix(Matrix4x4F* out, const Matrix4x4F& a, const Matrix4x4F& b) {
  return MultiplyInto(out, a, b);
}

int MultiplyMatrixDouble(Matrix4x4D* out, const Matrix4x4D& a, const Matrix4x4D& b) {
  return MultiplyInto(out, a, b);
}

void BuildPlaneFromPointNormalDouble(PlaneD* out, const Vector3D& point, const Vector3D& normal) {
  const double sq = normal.x * normal.x + normal.y * normal.y + normal.z * normal.z;
  // The fallback cannot be mistaken for a real plane, whose normal has length 1. It is the
  // caller's only sign of failure, as nothing is returned.
  if (sq < 1e-9) {
    *out = PlaneD{-1.0, -1.0, -1.0, -1.0};
    return;
  }
  const double length = SqrtDouble(sq);
  PlaneD plane;
  plane.a = normal.x / length;
  plane.b = normal.y / length;
  plane.c = normal.z / length;
  // Uses the normalised a, b, c, not the raw normal: normal (0, 2, 0) through (0, 3, 0) gives (0,
  // 1, 0, -3).
  plane.d = -(plane.a * point.x + plane.b * point.y + plane.c * point.z);
  *out = plane;
}

int BuildOrthoMatrixDouble(Matrix4x4D* out, double size, double nearZ, double farZ, double aspect) {
  aspect = EffectiveAspect(aspect);
  // Guards the divisions by the depth range below. The magnitude is compared, so far may be
  // smaller than near.
  if (Abs(nearZ - farZ) < 1e-4) return -1;
  Matrix4x4D result{};
  // The view is size / aspect wide: size 480 at aspect 0.75 gives 640, hence 2 / 640.
  result.m[0][0] = 2.0 / (size / aspect);
  result.m[1][1] = 2.0 / size;
  result.m[2][2] = 1.0 / (farZ - nearZ);
  result.m[3][2] = nearZ / (nearZ - farZ);
  result.m[3][3] = 1.0;
  *out = result;
  return 0;
}

int BuildPerspectiveMatrixDouble(Matrix4x4D* out, double fov, double nearZ, double farZ,
                                 double aspect) {
  aspect = EffectiveAspect(aspect);
  double s;
  double c;
  SinCosDouble(fov / 2.0, &s, &c);
  if (Abs(farZ - nearZ) < 1e-4) return -1;
  // Half the angle near 0 or a multiple of pi would make the cotangent below blow up.
  if (Abs(s) < 1e-4) return -1;
  const double t = c / s;
  // Together with the 1 in m[2][3], which copies view z into w, this maps near to 0 and far to 1
  // after the divide. For near 1 and far 101, q is 1.01; z = 101 gives 1.01 * 101 - 1.01 = 101,
  // and 101 / 101 = 1.
  const double q = farZ / (farZ - nearZ);
  Matrix4x4D result{};
  result.m[0][0] = t * aspect;
  result.m[1][1] = t;
  result.m[2][2] = q;
  result.m[2][3] = 1.0;
  result.m[3][2] = -(q * nearZ);
  result.m[3][3] = 0.0;
  *out = result;
  return 0;
}

int TransposeMatrix(Matrix4x4F* out, const Matrix4x4F& in) {
  // The temporary is what makes an in-place transpose possible.
  Matrix4x4F result;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) result.m[i][j] = in.m[j][i];
  }
  *out = result;
  return 0;
}

int BuildViewportMatrixDouble(Matrix4x4D* out, double centreX, double centreY, double width,
                              double height) {
  Matrix4x4D result{};
  result.m[0][0] = width * 0.5;
  // Negative so that y = 1 lands on the top edge: with height 480 and centreY 240, it gives 240 -
  // 240 = 0.
  result.m[1][1] = height * -0.5;
  result.m[2][2] = 1.0;
  result.m[3][3] = 1.0;
  result.m[3][0] = centreX;
  result.m[3][1] = centreY;
  result.m[3][2] = 0.0;
  *out = result;
  return 0;
}

void SetProjectionScreenSize(std::int32_t width, std::int32_t height) {
  // Affects only projections built later with a negative aspect; matrices already built keep their
  // values.
  g_projectionScreenWidth = width;
  g_projectionScreenHeight = height;
}

void ResetProjectionScreenSize() {
  g_projectionScreenWidth = 0;
  g_projectionScreenHeight = 0;
}

Vector3F NormalizeVector(Vector3F v) {
  const float s = v.x * v.x + v.y * v.y + v.z * v.z;
  if (s < 1e-7f) return Vector3F{-1.0f, -1.0f, -1.0f};
  const float length = SqrtFloat(s);
  return Vector3F{v.x / length, v.y / length, v.z / length};
}

float VectorLength(Vector3F v) {
  const float s = v.x * v.x + v.y * v.y + v.z * v.z;
  // The same cut-off as in NormalizeVector, so a length of 0 here goes with its (-1, -1, -1)
  // result there.
  if (s < 1e-7f) return 0.0f;
  return SqrtFloat(s);
}

float VectorDot(const Vector3F& a, const Vector3F& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

int NormalizeVectorDouble(Vector3D* out, const Vector3D& in) {
  // The length is taken before out is written, so normalising a vector in place works, as the
  // look-at builder does.
  const double length = SqrtDouble(in.x * in.x + in.y * in.y + in.z * in.z);
  *out = Vector3D{in.x / length, in.y / length, in.z / length};
  return 0;
}

int CrossProductDouble(Vector3D* out, const Vector3D& a, const Vector3D& b) {
  *out = Vector3D{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  return 0;
}

int SubtractVectorDouble(Vector3D* out, const Vector3D& a, const Vector3D& b) {
  *out = Vector3D{a.x - b.x, a.y - b.y, a.z - b.z};
  return 0;
}

int TransformVector4Double(Vector3D* out, double* outW, const Vector3D& in, double inW,
                           const Matrix4x4D& m) {
  // No divide by w happens here; a caller projecting a point has to divide by outW itself.
  double r[4];
  for (int j = 0; j < 4; ++j) {
    r[j] = in.x * m.m[0][j] + in.y * m.m[1][j] + in.z * m.m[2][j] + inW * m.m[3][j];
  }
  *out = Vector3D{r[0], r[1], r[2]};
  *outW = r[3];
  return 0;
}

int TransformPointByMatrix(Vector3F* out, const Vector3F& in, const Matrix4x4F& m) {
  float r[3];
  for (int j = 0; j < 3; ++j) {
    r[j] = in.x * m.m[0][j] + in.y * m.m[1][j] + in.z * m.m[2][j] + m.m[3][j];
  }
  *out = Vector3F{r[0], r[1], r[2]};
  return 0;
}

int TransformDirectionByMatrix(Vector3F* out, const Vector3F& in, const Matrix4x4F& m) {
  float r[3];
  // Leaving out the fourth row drops the translation. The result is not renormalised, so a scale
  // in m changes its length.
  for (int j = 0; j < 3; ++j) r[j] = in.x * m.m[0][j] + in.y * m.m[1][j] + in.z * m.m[2][j];
  *out = Vector3F{r[0], r[1], r[2]};
  return 0;
}

Matrix3x4F* Matrix3x4DoubleToFloat(Matrix3x4F* out, const Matrix3x4D& in) {
  for (int r = 0; r < 3; ++r) {
    // Same layout on both sides, so unlike the 4x4 conversions nothing is transposed.
    for (int c = 0; c < 4; ++c) out->m[r][c] = static_cast<float>(in.m[r][c]);
  }
  return out;
}

void Matrix3x4ToMatrix4x4(Matrix4x4F* out, const Matrix3x4F& in) { Expand3x4(out, in); }

void ModelMatrix3x4ToMatrix4x4(Matrix4x4F* out, const void* in) {
  // The switch must match what in really points to, as the pointer carries no type: the two
  // records are 48 and 96 bytes and would be misread as each other.
  if (GraphicsDrawState.modelMatrixDoublePrecision != 0) {
    Expand3x4(out, *static_cast<const Matrix3x4D*>(in));
  } else {
    Expand3x4(out, *static_cast<const Matrix3x4F*>(in));
  }
}

Matrix3x4D* MatrixDoubleToMatrix3x4Double(Matrix3x4D* out, const Matrix4x4D& in) {
  Matrix3x4D result;
  for (int r = 0; r < 3; ++r) {
    // The reverse of Expand3x4: in.m[3][0] goes to result.m[0][3], and the fourth column of in is
    // dropped unchecked.
    for (int c = 0; c < 4; ++c) result.m[r][c] = in.m[c][r];
  }
  *out = result;
  return out;
}

}  // namespace GameLib
