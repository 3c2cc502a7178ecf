/*
 * Implements the vector, plane and matrix helpers and the process-wide random generator. Matrix
 * products sum row times column using the element numbering 4*row + column, or 3*row + column for
 * Matrix3. The rotation builders compose through matrixMultiply. The generator keeps its state in
 * one global that seedRandom, randomState and random share.
 */
#include "core/Math.h"

#include <cmath>

namespace Math {

// The right-hand cross product, perpendicular to both a and b.
Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float distance(const Vector3& a, const Vector3& b) { return length(b - a); }

void normalize(Vector3& v) {
    float l = length(v);
    // A zero vector is left unchanged rather than divided by zero.
    if (l == 0.0f) return;
    v.x /= l;
    v.y /= l;
    v.z /= l;
}

void normalize2(Vector2& v) {
    float l = std::sqrt(v.x * v.x + v.y * v.y);
    if (l == 0.0f) return;
    v.x /= l;
    v.y /= l;
}

Plane planeFromPoints(const Vector3& p0, const Vector3& p1, const Vector3& p2) {
    // The normal follows the winding p0, p1, p2; collinear points give a zero normal and therefore
    // an all-zero plane.
    Vector3 n = cross(p1 - p0, p2 - p0);
    normalize(n);
    // d is chosen so that dot(n, p) + d = 0 for every point p on the plane.
    return {n.x, n.y, n.z, -dot(n, p0)};
}

void normalizePlane(Plane& p) {
    float l2 = p.a * p.a + p.b * p.b + p.c * p.c;
    // A plane with no normal becomes all zeros.
    if (l2 == 0.0f) {
        p = Plane();
        return;
    }
    float s = 1.0f / std::sqrt(l2);
    p.a *= s;
    p.b *= s;
    p.c *= s;
    // d is scaled as well, so the plane stays the same while its normal gets unit length.
    p.d *= s;
}

Matrix4 matrixZero() { return Matrix4(); }

Matrix4 matrixIdentity() {
    Matrix4 r;
    r[0] = r[5] = r[10] = r[15] = 1.0f;
    return r;
}

Matrix4 matrixMultiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            // Row i of a times column j of b; applied to a column vector, a*b acts with b first.
            for (int k = 0; k < 4; ++k) s += a[4 * i + k] * b[4 * k + j];
            r[4 * i + j] = s;
        }
    return r;
}

Matrix4 matrixTranspose(const Matrix4& m) {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r[4 * j + i] = m[4 * i + j];
    return r;
}

Matrix4 matrixTranslation(const Vector3& v) {
    Matrix4 r = matrixIdentity();
    r[3] = v.x;
    r[7] = v.y;
    r[11] = v.z;
    return r;
}

Matrix4 matrixTranslation4(float x, float y, float z, float w) {
    Matrix4 r = matrixIdentity();
    r[3] = x;
    r[7] = y;
    r[11] = z;
    // Unlike matrixTranslation, this also sets element 15 to w.
    r[15] = w;
    return r;
}

Matrix4 matrixScale(const Vector3& v) {
    Matrix4 r;
    r[0] = v.x;
    r[5] = v.y;
    r[10] = v.z;
    r[15] = 1.0f;
    return r;
}

Matrix4 matrixRotationX(float angle) {
    Matrix4 r = matrixIdentity();
    float c = std::cos(angle), s = std::sin(angle);
    r[5] = c;
    // This gives y' = c*y + s*z and z' = -s*y + c*z.
    r[6] = s;
    r[9] = -s;
    r[10] = c;
    return r;
}

Matrix4 matrixRotationY(float angle) {
    Matrix4 r = matrixIdentity();
    float c = std::cos(angle), s = std::sin(angle);
    r[0] = c;
    r[2] = -s;
    r[8] = s;
    r[10] = c;
    return r;
}

Matrix4 matrixRotationZ(float angle) {
    Matrix4 r = matrixIdentity();
    float c = std::cos(angle), s = std::sin(angle);
    r[0] = c;
    r[1] = s;
    r[4] = -s;
    r[5] = c;
    return r;
}

// The result is a rotation only for a unit-length axis; the translation stays zero and element 15
// is 1.
Matrix4 matrixRotationAxis(const Vector3& axis, float angle) {
    float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    float x = axis.x, y = axis.y, z = axis.z;
    Matrix4 r;
    r[0] = c + t * x * x;
    r[1] = t * x * y - s * z;
    r[2] = t * x * z + s * y;
    r[4] = t * x * y + s * z;
    r[5] = c + t * y * y;
    r[6] = t * y * z - s * x;
    r[8] = t * x * z - s * y;
    r[9] = t * y * z + s * x;
    r[10] = c + t * z * z;
    r[15] = 1.0f;
    return r;
}

Matrix4 matrixRotationXYZ(float a, float b, float c) {
    // X*Y*Z: on a column vector, Z acts first, then Y, then X.
    return matrixMultiply(matrixMultiply(matrixRotationX(a), matrixRotationY(b)), matrixRotationZ(c));
}

Matrix4 matrixRotationYXZ(float a, float b, float c) {
    return matrixMultiply(matrixMultiply(matrixRotationY(a), matrixRotationX(b)), matrixRotationZ(c));
}

Vector3 transformPoint(const Matrix4& m, const Vector3& p) {
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3],
            m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

// The same as transformPoint, with the arguments in the opposite order.
Vector3 transformPointByMatrix(const Vector3& p, const Matrix4& m) { return transformPoint(m, p); }

Matrix3 matrix3Identity() {
    Matrix3 r;
    r[0] = r[4] = r[8] = 1.0f;
    return r;
}

Matrix3 matrix3Multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 3; ++k) s += a[3 * i + k] * b[3 * k + j];
            r[3 * i + j] = s;
        }
    return r;
}

Matrix3 matrix3Rotation(float angle) {
    Matrix3 r;
    float c = std::cos(angle), s = std::sin(angle);
    r[0] = c;
    r[1] = s;
    r[3] = -s;
    r[4] = c;
    r[8] = 1.0f;
    return r;
}

namespace {
// Keeps the 3x3 rotation part and drops the translation column and the bottom row.
Matrix3 upperLeft(const Matrix4& m) {
    Matrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[3 * i + j] = m[4 * i + j];
    return r;
}
} // namespace

Matrix3 matrix3RotationYXZ(float a, float b, float c) {
    return matrix3Multiply(matrix3Multiply(upperLeft(matrixRotationY(a)), upperLeft(matrixRotationX(b))),
                           upperLeft(matrixRotationZ(c)));
}

Vector2 transformPoint2(const Matrix3& m, const Vector2& p) {
    // p is taken as (x, y, 1), so elements 2 and 5 translate.
    return {m[0] * p.x + m[1] * p.y + m[2], m[3] * p.x + m[4] * p.y + m[5]};
}

namespace {
uint32_t g_state = 1;
}

void seedRandom(uint32_t seed) { g_state = seed; }

uint32_t randomState() { return g_state; }

int random() {
    // Unsigned arithmetic wraps modulo 2^32: from state 1 the state becomes 2745024, and 2745024
    // >> 16 gives 41.
    g_state = g_state * 214013u + 2531011u;
    // Only bits 16 to 30 are returned.
    return static_cast<int>((g_state >> 16) & 0x7FFF);
}

float unitRandom() {
    // Dividing by the largest result means 32767 maps exactly to 1.0.
    const float k = 1.0f / 32767.0f;
    return static_cast<float>(random()) * k;
}

} // namespace Math
