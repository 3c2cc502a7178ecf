/*
 * Assigns texture coordinates by wrapping around a cylinder. Each face corner is transformed by
 * the UV matrix; u comes from its angle around the chosen axis, and v from its height along that
 * axis divided by the size on that axis.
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

float angle_of(float y, float x) { return (y == 0.0f && x == 0.0f) ? 0.0f : std::atan2(y, x); }

// v + k for the smallest whole k that makes it non-negative.
float wrap_up(float v) {
  // Small negatives are lifted by adding 1 up to 64 times, e.g. -0.3 gives 0.7 and -1.25 gives
  // 0.75. Larger finite values take the fractional part, and -infinity becomes 0.
  for (int i = 0; i < 64 && v < 0.0f; ++i) v += 1.0f;
  if (v < 0.0f) v = std::isfinite(v) ? v - std::floor(v) : 0.0f;
  return v;
}

void map(const Params* p, const float* m, kelm3d_vertex* vert) {
  float w[3];
  kelm3d_mat4_transform_point(m, &vert->x, w);
  float angle, h;
  // Axis 2 wraps around y, axis 1 around x, and any other value around z.
  if (p->axis == 2) {
    angle = -angle_of(-w[0], w[2]);
    h = w[1] / p->size[1];
  } else if (p->axis == 1) {
    angle = -angle_of(-w[2], w[1]);
    h = w[0] / p->size[0];
  } else {
    angle = -angle_of(-w[0], -w[1]);
    h = w[2] / p->size[2];
  }
  // A point at height 0 gets v = 0.5; only negative results are wrapped, so v can exceed 1.
  vert->v = wrap_up(h + 0.5f);
  // The angle lies in [-pi, pi], so u ranges over [0.5, 1.5]; an angle of 0 gives u = 1.
  vert->u = 1.0f - angle / (2.0f * KELM3D_PI);
}

int process(kelm3d_node* node) { return kelm3d_map_face_corners(node, map); }

}  // namespace

void cylindricaluv_creator(kelm3d_node* node) {
  kelm3d_setup_node(node, KELM3D_CYLINDRICAL_UV, 1, process, read_params, write_params, &kelm3d_uv_defaults,
                    sizeof kelm3d_uv_defaults);
}
