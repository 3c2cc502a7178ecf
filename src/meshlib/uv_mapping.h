#pragma once
// Parameters and helpers shared by the texture-mapping node types.
#include <cstdint>

#include "meshlib/mesh.h"
#include "meshlib/node.h"

struct kelm3d_uv_params {
  uint8_t axis;
  float size[3];
  float rotation[3];
  float centre[3];
};

#define KELM3D_UV_TRANSFORM_FIELDS                                                                       \
  KELM3D_FIELD(KELM3D_FIELD_F32, kelm3d_uv_params, size[0]),                                             \
      KELM3D_FIELD(KELM3D_FIELD_F32, kelm3d_uv_params, size[1]),                                         \
      KELM3D_FIELD(KELM3D_FIELD_F32, kelm3d_uv_params, size[2]),                                         \
      KELM3D_FIELD(KELM3D_FIELD_F32, kelm3d_uv_params, rotation[0]),                                     \
      KELM3D_FIELD(KELM3D_FIELD_F32, kelm3d_uv_params, rotation[1]),                                     \
      KELM3D_FIELD(KELM3D_FIELD_F32, kelm3d_uv_params, rotation[2]),                                     \
      KELM3D_FIELD(KELM3D_FIELD_F32, kelm3d_uv_params, centre[0]),                                       \
      KELM3D_FIELD(KELM3D_FIELD_F32, kelm3d_uv_params, centre[1]),                                       \
      KELM3D_FIELD(KELM3D_FIELD_F32, kelm3d_uv_params, centre[2])

extern const kelm3d_uv_params kelm3d_uv_defaults;

// The rotation matrix of the parameters.
void kelm3d_uv_matrix(const kelm3d_uv_params* p, float* m);
// Planar projection of one vertex along axis 1 (X), 2 (Y) or 3 (Z); any other
// axis leaves the texture coordinates alone.
void kelm3d_planar_map(const kelm3d_uv_params* p, const float* m, int axis, kelm3d_vertex* v);

using kelm3d_vertex_map_fn = void (*)(const kelm3d_uv_params* p, const float* m, kelm3d_vertex* v);
// Process callback body of the per-face projections: the output is the input
// shared, and every corner of every face is mapped (once per use).
int kelm3d_map_face_corners(kelm3d_node* node, kelm3d_vertex_map_fn map);
