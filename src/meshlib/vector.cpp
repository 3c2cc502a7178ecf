/*
 * Arithmetic on vectors stored as three floats, each result written through an out pointer.
 */
#include "meshlib/vector.h"

#include <cmath>

void kelm3d_vec3_add(const float* a, const float* b, float* out) {
  out[0] = a[0] + b[0];
  out[1] = a[1] + b[1];
  out[2] = a[2] + b[2];
}

void kelm3d_vec3_sub(const float* a, const float* b, float* out) {
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
}

void kelm3d_vec3_scale(const float* a, float s, float* out) {
  out[0] = a[0] * s;
  out[1] = a[1] * s;
  out[2] = a[2] * s;
}

// Components go to locals first, so out may be the same array as a or b.
void kelm3d_vec3_cross(const float* a, const float* b, float* out) {
  float x = a[1] * b[2] - a[2] * b[1];
  float y = a[2] * b[0] - a[0] * b[2];
  float z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

float kelm3d_vec3_dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float kelm3d_vec3_length(const float* a) {
  float sq = kelm3d_vec3_dot(a, a);
  // A zero squared length returns exactly 0, which normalize tests to detect a zero vector.
  if (sq == 0.0f) return 0.0f;
  return std::sqrt(sq);
}

void kelm3d_vec3_normalize(const float* a, float* out) {
  float len = kelm3d_vec3_length(a);
  if (len == 0.0f) {
    out[0] = out[1] = out[2] = 0.0f;
    return;
  }
  // One reciprocal then three multiplies; in-place use works because each component is read before
  // it is written.
  float inv = 1.0f / len;
  out[0] = a[0] * inv;
  out[1] = a[1] * inv;
  out[2] = a[2] * inv;
}
