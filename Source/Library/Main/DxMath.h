// Matrices and vectors of the library.
//
// Conventions: matrices are row-major (m[row][column]) and multiply row
// vectors from the left, so a point (x, y, z) is transformed as
// (x, y, z, 1) x M and the translation lies in the fourth row. In a product
// A x B the transformation A is applied first. The projection builders are
// left-handed with a depth range of 0 to 1 and take the aspect ratio as
// height / width.
//
// Operations with an int result return 0, or -1 when they fail, and a failure
// writes nothing. Inputs are read in full before any output is written, which
// lets a caller pass the same record as input and output.
#pragma once

#include <cstdint>

namespace GameLib {

struct Vector3F {
  float x, y, z;
};

struct Vector3D {
  double x, y, z;
};

struct Matrix4x4F {
  float m[4][4];
};

struct Matrix4x4D {
  double m[4][4];
};

// The top three columns of a 4x4 matrix, transposed: row i is the 4x4
// matrix's column i, m[0][i] to m[3][i], which puts the translation at the end
// of each row; the dropped fourth column is taken to be (0, 0, 0, 1). Shader constants and model bones use this form.
struct Matrix3x4F {
  float m[3][4];
};

struct Matrix3x4D {
  double m[3][4];
};

// The plane a x + b y + c z + d = 0 with (a, b, c) of length 1; d is minus the
// dot product of that normal with any point of the plane.
struct PlaneD {
  double a, b, c, d;
};

static_assert(sizeof(Vector3F) == 12);
static_assert(sizeof(Vector3D) == 24);
static_assert(sizeof(Matrix4x4F) == 64);
static_assert(sizeof(Matrix4x4D) == 128);
static_assert(sizeof(Matrix3x4F) == 48);
static_assert(sizeof(Matrix3x4D) == 96);
static_assert(sizeof(PlaneD) == 32);

// Element-wise conversions (double to float rounds to nearest).
int MatrixDoubleToFloat(Matrix4x4F* out, const Matrix4x4D& in);
int MatrixFloatToDouble(Matrix4x4D* out, const Matrix4x4F& in);

int SetIdentityMatrix(Matrix4x4F* out);
int SetIdentityMatrixDouble(Matrix4x4D* out);

// Closed-form inverse (adjugate over determinant). A determinant within 1e-7
// of zero (exclusive) counts as singular: -1.
int InvertMatrix(Matrix4x4F* out, const Matrix4x4F& in);
int InvertMatrixDouble(Matrix4x4D* out, const Matrix4x4D& in);

// Left-handed view matrix looking from eye towards target. Degenerate input
// (eye equal to target, or up along the line of sight) is not checked and
// yields elements that are not finite.
int BuildLookAtMatrixDouble(Matrix4x4D* out, const Vector3D& eye, const Vector3D& target,
                            const Vector3D& up);

// out = a x b. A null output is allowed: the product is formed and dropped.
int MultiplyMatrix(Matrix4x4F* out, const Matrix4x4F& a, const Matrix4x4F& b);
int MultiplyMatrixDouble(Matrix4x4D* out, const Matrix4x4D& a, const Matrix4x4D& b);

// Plane through point with the given normal; a normal shorter than about
// 3e-5 gives (-1, -1, -1, -1).
void BuildPlaneFromPointNormalDouble(PlaneD* out, const Vector3D& point, const Vector3D& normal);

// Orthographic projection whose view volume is size high and size / aspect
// wide. A negative aspect takes the projection screen's height / width, or
// 0.75 while that is unknown. Fails when near and far are closer than 1e-4.
int BuildOrthoMatrixDouble(Matrix4x4D* out, double size, double nearZ, double farZ, double aspect);

// Perspective projection with a vertical field of view in radians; the aspect
// as for the orthographic builder. Fails when near and far are closer than
// 1e-4 or the sine of half the field of view is below 1e-4 in magnitude.
int BuildPerspectiveMatrixDouble(Matrix4x4D* out, double fov, double nearZ, double farZ,
                                 double aspect);

int TransposeMatrix(Matrix4x4F* out, const Matrix4x4F& in);

// Maps clip coordinates -1..1 onto width x height pixels around the centre,
// with y pointing down.
int BuildViewportMatrixDouble(Matrix4x4D* out, double centreX, double centreY, double width,
                              double height);

// The screen size that gives the projection builders their default aspect.
void SetProjectionScreenSize(std::int32_t width, std::int32_t height);
// Forgets the stored screen size (tests).
void ResetProjectionScreenSize();

// Unit vector, or (-1, -1, -1) when the squared length is below 1e-7.
Vector3F NormalizeVector(Vector3F v);
// Length; vectors whose squared length is under 1e-7 count as length 0.
float VectorLength(Vector3F v);
float VectorDot(const Vector3F& a, const Vector3F& b);

// in divided by its length; a zero vector gives non-finite components.
int NormalizeVectorDouble(Vector3D* out, const Vector3D& in);
int CrossProductDouble(Vector3D* out, const Vector3D& a, const Vector3D& b);
int SubtractVectorDouble(Vector3D* out, const Vector3D& a, const Vector3D& b);

// (x, y, z, w) x m, the fourth component written to outW.
int TransformVector4Double(Vector3D* out, double* outW, const Vector3D& in, double inW,
                           const Matrix4x4D& m);
// Transforms a point including the translation, without a perspective divide
// (the matrix's fourth column is not used).
int TransformPointByMatrix(Vector3F* out, const Vector3F& in, const Matrix4x4F& m);
// Direction: the rotation and scale part only.
int TransformDirectionByMatrix(Vector3F* out, const Vector3F& in, const Matrix4x4F& m);

Matrix3x4F* Matrix3x4DoubleToFloat(Matrix3x4F* out, const Matrix3x4D& in);
void Matrix3x4ToMatrix4x4(Matrix4x4F* out, const Matrix3x4F& in);
// Expands a model frame or bone matrix: `in` points to a Matrix3x4D when the
// draw state's model matrix precision switch is on, else to a Matrix3x4F.
void ModelMatrix3x4ToMatrix4x4(Matrix4x4F* out, const void* in);
Matrix3x4D* MatrixDoubleToMatrix3x4Double(Matrix3x4D* out, const Matrix4x4D& in);

}  // namespace GameLib
