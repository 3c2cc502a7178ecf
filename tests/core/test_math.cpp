/*
 * Checks the math helpers against hand-worked values. Vector and plane results and the zero-length
 * cases come first. Then come the rotation sense per axis, the multiplication order of the
 * Euler-angle builders, a product assigned into its own operand, and a 2D transform whose
 * translation sits in elements 2 and 5. After that come a fixed random sequence and the closed
 * range of unitRandom. Last, a frustum of six planes culls spheres, with touching, not-a-number
 * and empty-frustum cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Bounds.h"
#include "core/Math.h"

using namespace Math;

namespace {
void expectVec(const Vector3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-6f);
    EXPECT_NEAR(v.y, y, 1e-6f);
    EXPECT_NEAR(v.z, z, 1e-6f);
}
const float kHalfPi = 1.57079632679f;
} // namespace

TEST(Math, VectorsAndPlanes) {
    expectVec(cross({1, 0, 0}, {0, 1, 0}), 0, 0, 1);
    EXPECT_FLOAT_EQ(length({3, 4, 0}), 5.0f);
    EXPECT_FLOAT_EQ(distance({1, 1, 1}, {1, 1, 3}), 2.0f);
    Vector3 zero;
    // A zero vector stays zero instead of becoming not-a-number.
    normalize(zero);
    expectVec(zero, 0, 0, 0);
    Vector2 v2(0, 2);
    normalize2(v2);
    EXPECT_FLOAT_EQ(v2.y, 1.0f);

    Plane p = planeFromPoints({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    EXPECT_FLOAT_EQ(p.c, 1.0f);
    EXPECT_FLOAT_EQ(p.d, 0.0f);
    Plane q(0, 0, 0, 5);
    // A plane whose normal has zero length ends with d of 0.
    normalizePlane(q);
    EXPECT_EQ(q.d, 0.0f);
    Plane r(0, 3, 4, 10);
    // The normal (0, 3, 4) has length 5, so b becomes 3 / 5 = 0.6 and d becomes 10 / 5 = 2.
    normalizePlane(r);
    EXPECT_FLOAT_EQ(r.b, 0.6f);
    EXPECT_FLOAT_EQ(r.d, 2.0f);
}

TEST(Math, TransformsAndRotationSense) {
    expectVec(transformPoint(matrixTranslation({1, 2, 3}), {0, 0, 0}), 1, 2, 3);
    // Rotating (1, 0, 0) by +pi/2 about z gives (0, -1, 0) with matrixRotationZ but (0, 1, 0) with
    // matrixRotationAxis around +z, so the two turn in opposite senses.
    expectVec(transformPoint(matrixRotationZ(kHalfPi), {1, 0, 0}), 0, -1, 0);
    expectVec(transformPoint(matrixRotationAxis({0, 0, 1}, kHalfPi), {1, 0, 0}), 0, 1, 0);
    expectVec(transformPoint(matrixRotationX(kHalfPi), {0, 1, 0}), 0, 0, -1);
    expectVec(transformPoint(matrixRotationY(kHalfPi), {1, 0, 0}), 0, 0, 1);
    // transformPointByMatrix takes the point first; scaling (1, 1, 1) by (2, 3, 4) gives (2, 3,
    // 4).
    expectVec(transformPointByMatrix({1, 1, 1}, matrixScale({2, 3, 4})), 2, 3, 4);

    Matrix4 t4 = matrixTranslation4(1, 2, 3, 4);
    EXPECT_EQ(t4[15], 4.0f);
    Matrix4 tr = matrixTranspose(matrixTranslation({5, 6, 7}));
    // After the transpose, 5 in element 12 and 0 in element 3 mean matrixTranslation stores the
    // offset in elements 3, 7 and 11.
    EXPECT_EQ(tr[12], 5.0f);
    EXPECT_EQ(tr[3], 0.0f);

    // YXZ composes Y first (leftmost), as the scene graph expects.
    Matrix4 yxz = matrixRotationYXZ(0.3f, 0.5f, 0.7f);
    Matrix4 ref = matrixMultiply(matrixMultiply(matrixRotationY(0.3f), matrixRotationX(0.5f)), matrixRotationZ(0.7f));
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(yxz[i], ref[i]);
    Matrix3 y3 = matrix3RotationYXZ(0.3f, 0.5f, 0.7f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(y3[3 * r + c], ref[4 * r + c], 1e-6f);
    Matrix4 xyz = matrixRotationXYZ(0.3f, 0.5f, 0.7f);
    Matrix4 ref2 = matrixMultiply(matrixMultiply(matrixRotationX(0.3f), matrixRotationY(0.5f)), matrixRotationZ(0.7f));
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(xyz[i], ref2[i]);
}

TEST(Math, MultiplyIntoOperand) {
    Matrix4 a = matrixRotationYXZ(0.1f, 0.2f, 0.3f);
    // A nonzero element outside the rotation block makes a product worked out in place, while it
    // overwrites its own input, differ from the true one.
    a[3] = 4;
    Matrix4 b = matrixRotationX(0.9f);
    Matrix4 separate = matrixMultiply(a, b);
    a = matrixMultiply(a, b);
    // Exact equality: assigning the product back into a must give the same bits as writing it into
    // a separate matrix.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a[i], separate[i]);
    Matrix3 m = matrix3Rotation(0.5f);
    Matrix3 sep3 = matrix3Multiply(m, m);
    m = matrix3Multiply(m, m);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i], sep3[i]);
}

TEST(Math, Transform2D) {
    Matrix3 m = matrix3Rotation(kHalfPi);
    m[2] = 10;
    m[5] = 20;
    Vector2 p = transformPoint2(m, {1, 0});
    EXPECT_NEAR(p.x, 10.0f, 1e-6f);
    // The quarter turn sends (1, 0) to (0, -1); adding the translation (10, 20) gives (10, 19).
    EXPECT_NEAR(p.y, 19.0f, 1e-6f);
    EXPECT_EQ(matrix3Identity()[4], 1.0f);
}

TEST(Math, RandomSequence) {
    seedRandom(1);
    // A fixed seed must give a fixed sequence, so these three values pin the generator.
    EXPECT_EQ(Math::random(), 41);
    EXPECT_EQ(Math::random(), 18467);
    EXPECT_EQ(Math::random(), 6334);
    seedRandom(12345);
    float lo = 1, hi = 0;
    for (int i = 0; i < 200000; ++i) {
        float u = unitRandom();
        lo = std::min(lo, u);
        hi = std::max(hi, u);
    }
    // Over 200000 draws both 0 and 1 come out exactly, so unitRandom covers the closed range [0,
    // 1].
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 1.0f);
}

TEST(Frustum, SphereTest) {
    // A unit cube frustum around the origin: x, y, z in [-1, 1].
    Vis::Frustum f;
    f.setPlane(Vis::Frustum::Left, {1, 0, 0, 1});
    f.setPlane(Vis::Frustum::Right, {-1, 0, 0, 1});
    f.setPlane(Vis::Frustum::Top, {0, -1, 0, 1});
    f.setPlane(Vis::Frustum::Bottom, {0, 1, 0, 1});
    f.setPlane(Vis::Frustum::Near, {0, 0, 2, 2});  // normalised below
    f.setPlane(Vis::Frustum::Far, {0, 0, -1, 1});
    f.normalize();
    EXPECT_FLOAT_EQ(f.getPlane(Vis::Frustum::Near).d, 1.0f);
    struct Case {
        Vector3 c;
        float r;
        bool visible;
    } cases[] = {
        {{0, 0, 0}, 0.5f, true},
        {{0, 0, -5}, 0.5f, true},   // behind the far plane only
        {{-5, 0, -5}, 0.5f, false}, // outside left and far
        {{-3, 0, -3}, 2.0f, true},  // touching both planes exactly counts as inside
        {{-3.1f, 0, -3.1f}, 2.0f, false},
    };
    // The left plane x + 1 gives -2 at x = -3, exactly minus the radius, and the sphere stays
    // visible; at x = -3.1 it gives -2.1 and the sphere is culled.
    for (const Case& c : cases) EXPECT_EQ(f.testSphere(c.c, c.r), c.visible) << c.c.x << "," << c.c.z;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(f.testSphere({nan, nan, nan}, 1.0f)) << "distances that are not numbers do not count";

    Vis::Frustum empty;
    // A frustum whose planes were never set rejects nothing, even a sphere of radius 0 far from
    // the origin.
    EXPECT_TRUE(empty.testSphere({100, 100, 100}, 0.0f));
    Vis::BoundingSphere s;
    // A default bounding sphere has radius 1.
    EXPECT_EQ(s.getRadius(), 1.0f);
    s.set({-5, 0, -5}, 0.5f);
    EXPECT_FALSE(s.isVisible(f));
}
