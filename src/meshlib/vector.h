#pragma once
// 3-vectors as arrays of 3 floats.

void kelm3d_vec3_add(const float* a, const float* b, float* out);
void kelm3d_vec3_sub(const float* a, const float* b, float* out);
void kelm3d_vec3_scale(const float* a, float s, float* out);
void kelm3d_vec3_cross(const float* a, const float* b, float* out);
float kelm3d_vec3_dot(const float* a, const float* b);
float kelm3d_vec3_length(const float* a);
// A zero vector stays zero; in place allowed.
void kelm3d_vec3_normalize(const float* a, float* out);
