/*
 * Assigns spherical texture coordinates to each face corner from longitude and latitude about
 * centre, after the parameter matrix and an axis-dependent flip.
 */
#include <cmath>

#include "meshlib/matrix.h"
#include "meshlib/node_helpers.h"
#include "meshlib/node_types.h"
#include "meshlib/uv_mapping.h"

namespace {

using Params = kelm3d_uv_params;
const kelm3d_field kFields[] = {KELM3D_FIELD(KELM3D_FIELD_U8, Params, axis), KELM3D_UV_TRANSFORM_FIELDS};
KELM3D_PARAM_CALLBACKS(kFields)

void map(const Params* p, const float* m, kelm3d_vertex* vert) {
  float rel[3] = {vert->x - p->centre[0], vert->y - p->centre[1], vert->z - p->centre[2]};
  float w[3];
  kelm3d_mat4_transform_point(m, rel, w);
  float X, Y, Z;
  if (p->axis == 1) X = w[0], Y = w[1], Z = w[2];
  else if (p->axis == 2) X = -w[0], Y = -w[1], Z = -w[2];
  else X = -w[0], Y = w[1], Z = -w[2];
  float lon, lat;
  if (X == 0.0f && Z == 0.0f) {
    lon = 0.0f;
    // Points on the pole axis have no longitude, so lon is pinned at 0 and lat is ±π/2 by the sign
    // of Y, giving v 0 above and 1 below.
    lat = Y > 0.0f ? KELM3D_PI / 2.0f : Y < 0.0f ? -KELM3D_PI / 2.0f : 0.0f;
  } else {
    lon = -std::atan2(X, Z);
    if (lon < 0.0f) lon += 2.0f * KELM3D_PI;
    lat = std::atan(Y / std::sqrt(X * X + Z * Z));
  }
  // lon lies in [0, 2π), so u lies in (1, 2]; X 0 and Z 1, for example, give lon 0 and u 2.
  vert->u = 2.0f - lon / (2.0f * KELM3D_PI);
  vert->v = 0.5f - lat / KELM3D_PI;
}

int process(kelm3d_node* node) { return kelm3d_map_face_corners(node, map); }

}  // namespace

void sphericaluv_creator(kelm3d_node* node) {
  kelm3d_setup_node(node, KELM3D_SPHERICAL_UV, 1, process, read_params, write_params, &kelm3d_uv_defaults,
                    sizeof kelm3d_uv_defaults);
}
