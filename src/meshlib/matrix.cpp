/*
 * Row-major 4x4 float helpers: identity, product, affine point transform, the three axis rotations
 * and their product, and an inverse. Every function takes raw 16-float arrays. The rotation
 * builders start from the identity and then overwrite only their four rotation cells. The
 * composite rotation and the inverse are built from the same multiply and row operations used
 * elsewhere in the file.
 */
#include "meshlib/matrix.h"

#include <cmath>
#include <cstring>

void kelm3d_mat4_identity(float* m) {
  // Indices 0, 5, 10 and 15 satisfy i % 5 == 0, and these are exactly the diagonal cells of a
  // row-major 4x4.
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void kelm3d_mat4_multiply(const float* a, const float* b, float* out) {
  // The product goes into a local buffer and is copied out at the end, so out may be the same
  // array as a or b.
  float r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
      r[i * 4 + j] = s;
    }
  std::memcpy(out, r, sizeof r);
}

void kelm3d_mat4_transform_point(const float* m, const float* p, float* out) {
  // Row 3 is ignored and the translation comes from m[3], m[7] and m[11]; p is read fully before
  // out is written, so p and out may alias.
  float x = m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3];
  float y = m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7];
  float z = m[8] * p[0] + m[9] * p[1] + m[10] * p[2] + m[11];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

void kelm3d_mat4_rotation_x(float* m, float angle) {
  kelm3d_mat4_identity(m);
  float c = std::cos(angle), s = std::sin(angle);
  // With column vectors this gives y' = c*y + s*z and z' = -s*y + c*z; x is unchanged.
  m[5] = c;
  m[6] = s;
  m[9] = -s;
  m[10] = c;
}

void kelm3d_mat4_rotation_y(float* m, float angle) {
  kelm3d_mat4_identity(m);
  float c = std::cos(angle), s = std::sin(angle);
  m[0] = c;
  m[2] = -s;
  m[8] = s;
  m[10] = c;
}

void kelm3d_mat4_rotation_z(float* m, float angle) {
  kelm3d_mat4_identity(m);
  float c = std::cos(angle), s = std::sin(angle);
  m[0] = c;
  m[1] = s;
  m[4] = -s;
  m[5] = c;
}

void kelm3d_mat4_rotation_xyz(float* m, float a, float b, float c) {
  float rx[16], ry[16], rz[16], t[16];
  kelm3d_mat4_rotation_x(rx, a);
  kelm3d_mat4_rotation_y(ry, b);
  kelm3d_mat4_rotation_z(rz, c);
  // t = Ry*Rz first, then m = t*Rx, which gives the order documented in the header.
  kelm3d_mat4_multiply(ry, rz, t);
  kelm3d_mat4_multiply(t, rx, m);
}

void kelm3d_mat4_inverse(const float* m, float* out) {
  // Each row is augmented as [m | I]. Once the left half is reduced to the identity, the right
  // half holds the inverse.
  float w[4][8];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      w[i][j] = m[i * 4 + j];
      w[i][j + 4] = (i == j) ? 1.0f : 0.0f;
    }
  // r is a row permutation. Pivoting swaps these indices instead of moving row data.
  int r[4] = {0, 1, 2, 3};
  for (int j = 0; j < 4; ++j) {
    // Only a pivot magnitude above 1e-6 is accepted. If no candidate row in column j exceeds it,
    // the matrix counts as singular.
    float best = 1e-6f;
    int pick = -1;
    for (int k = j; k < 4; ++k) {
      float v = std::fabs(w[r[k]][j]);
      if (v > best) {
        best = v;
        pick = k;
      }
    }
    if (pick < 0) {
      for (int i = 0; i < 16; ++i) out[i] = 0.0f;
      return;
    }
    int tmp = r[j];
    r[j] = r[pick];
    r[pick] = tmp;
    float* pivot = w[r[j]];
    float inv = 1.0f / pivot[j];
    for (int c = 0; c < 8; ++c) pivot[c] *= inv;
    // The pivot is set to exactly 1 after scaling, so rounding cannot leave a value like 0.9999999
    // on the diagonal.
    pivot[j] = 1.0f;
    for (int l = 0; l < 4; ++l) {
      if (l == j) continue;
      float* row = w[r[l]];
      float f = row[j];
      for (int c = 0; c < 8; ++c) row[c] -= f * pivot[c];
      // The eliminated entry is set to exactly 0 for the same reason.
      row[j] = 0.0f;
    }
  }
  // Each result row is read from the right half in permuted order; row k of the inverse is
  // w[r[k]].
  for (int k = 0; k < 4; ++k)
    for (int c = 0; c < 4; ++c) out[k * 4 + c] = w[r[k]][c + 4];
}
