/*
 * The value types here are plain aggregates with every member zero until set. Everything takes and
 * returns them by value, with the small vector operators inline and the rest defined in Math.cpp.
 */
#pragma once
// Vectors, planes, 3x3 and 4x4 matrices and the process-wide random generator.
//
// Matrices are row-major (element 4*row + column), applied to column vectors,
// with the translation in elements 3, 7 and 11. Angles are radians.

#include <cmath>
#include <cstdint>

namespace Math {

struct Vector2 {
    float x = 0, y = 0;
    Vector2() = default;
    Vector2(float x_, float y_) : x(x_), y(y_) {}
};

struct Vector3 {
    float x = 0, y = 0, z = 0;
    Vector3() = default;
    Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
};

struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
    Vector4() = default;
    Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
};

inline Vector3 operator+(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 operator-(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// Scales each component; the overload below allows the scalar on either side.
inline Vector3 operator*(const Vector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vector3 operator*(float s, const Vector3& a) { return a * s; }
inline float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float length(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The plane a*x + b*y + c*z + d = 0, with (a, b, c) the normal.
struct Plane {
    float a = 0, b = 0, c = 0, d = 0;
    Plane() = default;
    Plane(float a_, float b_, float c_, float d_) : a(a_), b(b_), c(c_), d(d_) {}
};

// Row-major with element 3*row + column; transformPoint2 uses it as a 2D transform with
// translation in elements 2 and 5.
struct Matrix3 {
    float m[9] = {};
    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }
};

// Default-constructed, every element is zero, which is what matrixZero returns.
struct Matrix4 {
    float m[16] = {};
    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }
};

Vector3 cross(const Vector3& a, const Vector3& b);
float distance(const Vector3& a, const Vector3& b);
void normalize(Vector3& v);
void normalize2(Vector2& v);

Plane planeFromPoints(const Vector3& p0, const Vector3& p1, const Vector3& p2);
// Gives the normal unit length, or makes the plane all zeros when the normal is zero.
void normalizePlane(Plane& p);

Matrix4 matrixZero();
Matrix4 matrixIdentity();
Matrix4 matrixMultiply(const Matrix4& a, const Matrix4& b);
Matrix4 matrixTranspose(const Matrix4& m);
Matrix4 matrixTranslation(const Vector3& v);
Matrix4 matrixTranslation4(float x, float y, float z, float w);
Matrix4 matrixScale(const Vector3& v);
Matrix4 matrixRotationX(float angle);
Matrix4 matrixRotationY(float angle);
Matrix4 matrixRotationZ(float angle);
Matrix4 matrixRotationAxis(const Vector3& axis, float angle);
Matrix4 matrixRotationXYZ(float a, float b, float c);
Matrix4 matrixRotationYXZ(float a, float b, float c);
Vector3 transformPoint(const Matrix4& m, const Vector3& p);
Vector3 transformPointByMatrix(const Vector3& p, const Matrix4& m);

Matrix3 matrix3Identity();
Matrix3 matrix3Multiply(const Matrix3& a, const Matrix3& b);
Matrix3 matrix3Rotation(float angle);
Matrix3 matrix3RotationYXZ(float a, float b, float c);
Vector2 transformPoint2(const Matrix3& m, const Vector2& p);

// One process-wide linear congruential generator; its state is 1 until seeded.
void seedRandom(uint32_t seed);
// The generator's state: seedRandom with it carries on the same sequence.
uint32_t randomState();
int random();        // 0 ... 32767
float unitRandom();  // [0, 1], both ends included

} // namespace Math
