// The matrix operations against GLM as an independent reference.
//
// Our matrices are row-major and multiply row vectors from the left; GLM's are
// column-major and multiply column vectors from the right. The two layouts
// coincide index for index: our m[i][j] is GLM's g[i][j] (column i, row j).
// A row-vector product v x M is therefore GLM's g * v, and our A x B is
// GLM's gB * gA.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/glm.hpp>

#include "DxMath.h"

namespace {

using namespace GameLib;

template <typename M, typename G>
M FromGlm(const G& g) {
  M out;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) out.m[i][j] = g[i][j];
  }
  return out;
}

template <typename G, typename M>
G ToGlm(const M& m) {
  G g;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) g[i][j] = m.m[i][j];
  }
  return g;
}

// GLM does the same arithmetic with its operations in another order (a
// matrix times a vector, for one, adds the products in pairs where ours
// adds them left to right). What that may change, relative to a value's
// size above 1, is the worst these cases show: 3.3e-15 in double (the
// look-at matrices) and 7.3e-8 in float (the inverse; 5.6e-8 for a point).
// Orthographic matrices, transposes and float products agree exactly.
constexpr double kDoubleOrderRounding = 4e-15;
constexpr double kFloatOrderRounding = 8e-8;

// Element-wise comparison, relative to the element's size above 1.
template <typename M, typename G>
void ExpectNear(const M& ours, const G& ref, double tolerance) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const double expected = ref[i][j];
      const double scale = std::fabs(expected) > 1.0 ? std::fabs(expected) : 1.0;
      EXPECT_NEAR(ours.m[i][j], expected, tolerance * scale) << "element [" << i << "][" << j << "]";
    }
  }
}

class ProjectionTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProjectionScreenSize(); }
  void TearDown() override { ResetProjectionScreenSize(); }
};

struct LookAtCase {
  glm::dvec3 eye, target, up;
};

TEST(MatrixReference, LookAtMatchesLeftHandedReference) {
  const LookAtCase cases[] = {
      {{0, 0, -10}, {0, 0, 0}, {0, 1, 0}},
      {{3, 4, 5}, {-1, 2, 0.5}, {0, 1, 0}},
      {{100, -20, 7}, {0, 0, 0}, {0.2, 1, -0.1}},   // up not orthogonal to the view
      {{0, 5, 0}, {1, 0, 1}, {0, 0, 1}},
      {{-2.5, 0.25, 1e3}, {-2.5, 0.25, 0}, {1, 0, 0}},
  };
  for (const LookAtCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "eye " << c.eye.x << "," << c.eye.y << "," << c.eye.z);
    Matrix4x4D out;
    ASSERT_EQ(BuildLookAtMatrixDouble(&out, {c.eye.x, c.eye.y, c.eye.z},
                                      {c.target.x, c.target.y, c.target.z}, {c.up.x, c.up.y, c.up.z}),
              0);
    ExpectNear(out, glm::lookAtLH(c.eye, c.target, c.up), kDoubleOrderRounding);

    // The eye goes to the origin and the target onto the positive z axis.
    Vector3D p;
    double w;
    TransformVector4Double(&p, &w, {c.eye.x, c.eye.y, c.eye.z}, 1.0, out);
    EXPECT_NEAR(p.x, 0.0, kDoubleOrderRounding);
    EXPECT_NEAR(p.y, 0.0, kDoubleOrderRounding);
    EXPECT_NEAR(p.z, 0.0, kDoubleOrderRounding);
    TransformVector4Double(&p, &w, {c.target.x, c.target.y, c.target.z}, 1.0, out);
    EXPECT_NEAR(p.x, 0.0, kDoubleOrderRounding);
    EXPECT_NEAR(p.y, 0.0, kDoubleOrderRounding);
    EXPECT_NEAR(p.z, glm::length(c.target - c.eye), kDoubleOrderRounding);
    EXPECT_EQ(w, 1.0);
  }
}

TEST(MatrixReference, LookAtWithEyeOnTargetGivesNonFiniteElements) {
  Matrix4x4D out;
  EXPECT_EQ(BuildLookAtMatrixDouble(&out, {1, 2, 3}, {1, 2, 3}, {0, 1, 0}), 0);
  EXPECT_FALSE(std::isfinite(out.m[0][0]));
}

struct ProjectionCase {
  double fovOrSize, nearZ, farZ, aspect;  // aspect: height / width
};

const ProjectionCase kProjectionCases[] = {
    {1.0471975511965976, 1.0, 1000.0, 0.75},
    {0.5, 0.1, 50.0, 0.5625},
    {2.5, 10.0, 20.0, 1.0},
    {1.2, 5.0, 0.5, 1.5},   // far nearer than near
    {0.01, 0.001, 1e6, 0.3},
};

TEST_F(ProjectionTest, PerspectiveMatchesLeftHandedZeroToOneReference) {
  for (const ProjectionCase& c : kProjectionCases) {
    SCOPED_TRACE(testing::Message() << "fov " << c.fovOrSize << " near " << c.nearZ);
    Matrix4x4D out;
    ASSERT_EQ(BuildPerspectiveMatrixDouble(&out, c.fovOrSize, c.nearZ, c.farZ, c.aspect), 0);
    // GLM takes the aspect as width / height.
    ExpectNear(out, glm::perspectiveLH_ZO(c.fovOrSize, 1.0 / c.aspect, c.nearZ, c.farZ), kDoubleOrderRounding);

    // Exactly the stated arithmetic: t = cos / sin of half the field of view,
    // q = far / (far - near).
    const double t = std::cos(c.fovOrSize / 2) / std::sin(c.fovOrSize / 2);
    const double q = c.farZ / (c.farZ - c.nearZ);
    EXPECT_EQ(out.m[0][0], t * c.aspect);
    EXPECT_EQ(out.m[1][1], t);
    EXPECT_EQ(out.m[2][2], q);
    EXPECT_EQ(out.m[2][3], 1.0);
    EXPECT_EQ(out.m[3][2], -(q * c.nearZ));
    EXPECT_EQ(out.m[3][3], 0.0);
  }
}

TEST_F(ProjectionTest, OrthographicMatchesLeftHandedZeroToOneReference) {
  for (const ProjectionCase& c : kProjectionCases) {
    SCOPED_TRACE(testing::Message() << "size " << c.fovOrSize << " near " << c.nearZ);
    Matrix4x4D out;
    ASSERT_EQ(BuildOrthoMatrixDouble(&out, c.fovOrSize, c.nearZ, c.farZ, c.aspect), 0);
    const double halfH = c.fovOrSize / 2;
    const double halfW = c.fovOrSize / c.aspect / 2;
    ExpectNear(out, glm::orthoLH_ZO(-halfW, halfW, -halfH, halfH, c.nearZ, c.farZ), 0.0);
  }
}

TEST_F(ProjectionTest, OrthographicElementsFollowTheStatedArithmetic) {
  Matrix4x4D out;
  ASSERT_EQ(BuildOrthoMatrixDouble(&out, 2.0, 1.0, 11.0, 0.5), 0);
  const Matrix4x4D expected = {{{0.5, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1.0 / 10.0, 0},
                                {0, 0, 1.0 / -10.0, 1}}};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) EXPECT_EQ(out.m[i][j], expected.m[i][j]) << i << "," << j;
  }
}

struct InverseCase {
  const char* name;
  double m[4][4];
};

const InverseCase kInverseCases[] = {
    {"scale, rotation about z and translation",
     {{0, 2, 0, 0}, {-3, 0, 0, 0}, {0, 0, 0.5, 0}, {10, -4, 7, 1}}},
    {"general affine",
     {{0.8, 0.36, -0.48, 0}, {-0.6, 0.48, -0.64, 0}, {0, 0.8, 0.6, 0}, {1.5, -2, 3.25, 1}}},
    {"projective",
     {{1.299, 0, 0, 0}, {0, 1.732, 0, 0}, {0, 0, 1.001, 1}, {0, 0, -1.001, 0}}},
    {"dense", {{4, -2, 1, 3}, {3, 6, -4, 2}, {2, 1, 8, -5}, {1, 3, 2, 7}}},
    {"view matrix",
     {{0.707106781, -0.40824829, 0.577350269, 0},
      {0, 0.816496581, 0.577350269, 0},
      {-0.707106781, -0.40824829, 0.577350269, 0},
      {0.5, -1.2, 9.8, 1}}},
};

TEST(MatrixReference, InverseMatchesReferenceInBothPrecisions) {
  for (const InverseCase& c : kInverseCases) {
    SCOPED_TRACE(c.name);
    Matrix4x4D in;
    Matrix4x4F inF;
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        in.m[i][j] = c.m[i][j];
        inF.m[i][j] = static_cast<float>(c.m[i][j]);
      }
    }
    Matrix4x4D out;
    ASSERT_EQ(InvertMatrixDouble(&out, in), 0);
    ExpectNear(out, glm::inverse(ToGlm<glm::dmat4>(in)), kDoubleOrderRounding);

    Matrix4x4F outF;
    ASSERT_EQ(InvertMatrix(&outF, inF), 0);
    ExpectNear(outF, glm::inverse(ToGlm<glm::mat4>(inF)), kFloatOrderRounding);

    // The product with the input is the identity.
    Matrix4x4D product;
    MultiplyMatrixDouble(&product, in, out);
    ExpectNear(product, glm::dmat4(1.0), kDoubleOrderRounding);
  }
}

TEST(MatrixReference, TransposeAndProductMatchReference) {
  const InverseCase& a = kInverseCases[3];
  const InverseCase& b = kInverseCases[1];
  Matrix4x4F fa;
  Matrix4x4F fb;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      fa.m[i][j] = static_cast<float>(a.m[i][j]);
      fb.m[i][j] = static_cast<float>(b.m[i][j]);
    }
  }
  Matrix4x4F t;
  ASSERT_EQ(TransposeMatrix(&t, fa), 0);
  ExpectNear(t, glm::transpose(ToGlm<glm::mat4>(fa)), 0.0);

  Matrix4x4F p;
  ASSERT_EQ(MultiplyMatrix(&p, fa, fb), 0);
  ExpectNear(p, ToGlm<glm::mat4>(fb) * ToGlm<glm::mat4>(fa), 0.0);
}

TEST(MatrixReference, PointsAndDirectionsTransformAsRowVectors) {
  const Vector3F inputs[] = {{0, 0, 0}, {1, 2, 3}, {-4.5f, 0.25f, 100}, {1e3f, -1e3f, 7}};
  for (const InverseCase& c : kInverseCases) {
    SCOPED_TRACE(c.name);
    Matrix4x4F m;
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) m.m[i][j] = static_cast<float>(c.m[i][j]);
    }
    const glm::mat4 g = ToGlm<glm::mat4>(m);
    for (const Vector3F& v : inputs) {
      const glm::vec4 point = g * glm::vec4(v.x, v.y, v.z, 1.0f);
      const glm::vec4 direction = g * glm::vec4(v.x, v.y, v.z, 0.0f);
      Vector3F out;
      TransformPointByMatrix(&out, v, m);
      EXPECT_NEAR(out.x, point.x, kFloatOrderRounding * (1 + std::fabs(point.x)));
      EXPECT_NEAR(out.y, point.y, kFloatOrderRounding * (1 + std::fabs(point.y)));
      EXPECT_NEAR(out.z, point.z, kFloatOrderRounding * (1 + std::fabs(point.z)));
      TransformDirectionByMatrix(&out, v, m);
      EXPECT_EQ(out.x, direction.x);
      EXPECT_EQ(out.y, direction.y);
      EXPECT_EQ(out.z, direction.z);
    }
  }
}

}  // namespace
