#pragma once
// 4x4 matrices: 16 floats, row-major; points are column vectors and row 3 is
// not used for them (no division).

void kelm3d_mat4_identity(float* m);
void kelm3d_mat4_multiply(const float* a, const float* b, float* out);  // out = a * b
void kelm3d_mat4_transform_point(const float* m, const float* p, float* out);
void kelm3d_mat4_rotation_x(float* m, float angle);
void kelm3d_mat4_rotation_y(float* m, float angle);
void kelm3d_mat4_rotation_z(float* m, float angle);
// m = Ry(b) * Rz(c) * Rx(a): a point turns about X first, then Z, then Y.
void kelm3d_mat4_rotation_xyz(float* m, float a, float b, float c);
// Gauss-Jordan with partial pivoting; a singular matrix gives all zeros.
void kelm3d_mat4_inverse(const float* m, float* out);
