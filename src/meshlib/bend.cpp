/*
 * Implements a node that bends its input mesh in place around a circular arc. Each vertex, taken
 * relative to the centre, is moved into a frame set by axis and direction. There it is wrapped
 * onto a circle whose radius makes the span from minimum to maximum sweep the given angle. It is
 * then moved back with the inverse transform.
 */
#include <cmath>

#include "meshlib/matrix.h"
#include "meshlib/node_helpers.h"
#include "meshlib/node_types.h"
#include "meshlib/vector.h"

namespace {

struct Params {
  uint8_t axis;
  float centre[3];
  float minimum, maximum;
  float angle;
  float direction;
};

const kelm3d_field kFields[] = {
  KELM3D_FIELD(KELM3D_FIELD_U8, Params, axis), KELM3D_FIELD(KELM3D_FIELD_F32, Params, centre[0]), KELM3D_FIELD(KELM3D_FIELD_F32, Params, centre[1]), KELM3D_FIELD(KELM3D_FIELD_F32, Params, centre[2]), KELM3D_FIELD(KELM3D_FIELD_F32, Params, minimum), KELM3D_FIELD(KELM3D_FIELD_F32, Params, maximum), KELM3D_FIELD(KELM3D_FIELD_F32, Params, angle), KELM3D_FIELD(KELM3D_FIELD_F32, Params, direction),
};
KELM3D_PARAM_CALLBACKS(kFields)

int process(kelm3d_node* node) {
  const Params* p = static_cast<const Params*>(node->params);
  kelm3d_mesh* mesh = kelm3d_begin_deform(node);
  if (!mesh) return 1;
  kelm3d_vertex_list* list = mesh->vertices;
  const uint32_t count = list ? list->count : 0;
  float m0[16], rz[16], m[16], mi[16];
  // Axis 1 and axis 2 each rotate by a quarter turn into the bend frame; any other value keeps the
  // frame unrotated.
  if (p->axis == 1) kelm3d_mat4_rotation_x(m0, -KELM3D_PI / 2.0f);
  else if (p->axis == 2) kelm3d_mat4_rotation_y(m0, -KELM3D_PI / 2.0f);
  else kelm3d_mat4_identity(m0);
  kelm3d_mat4_rotation_z(rz, p->direction);
  kelm3d_mat4_multiply(m0, rz, m);
  kelm3d_mat4_inverse(m, mi);
  // Near-zero angles return success with the vertices untouched and nothing recomputed.
  if (std::fabs(p->angle) < 0.0001f) return 0;
  // Only the distance between minimum and maximum matters. Example: -1 to 1 with angle pi/2 gives
  // r = 2/(pi/2), about 1.27. A negative angle gives a negative radius.
  const float r = std::fabs(p->maximum - p->minimum) / p->angle;
  if (r == 0.0f) return 0;
  const float inv_r = 1.0f / r;
  for (uint32_t i = 0; i < count; ++i) {
    float* pos = &list->items[i].x;
    float v[3], w[3];
    kelm3d_vec3_sub(pos, p->centre, v);
    kelm3d_mat4_transform_point(m, v, w);
    // Points with w[1] = 0 come out unchanged, since th = pi gives cos -1 and sin 0. Each unit of
    // w[1] turns a point by 1/r radians, so w[1] becomes arc length.
    float th = KELM3D_PI - w[1] * inv_r;
    float c = std::cos(th), s = std::sin(th);
    float bent[3] = {r * (c + 1.0f) - w[0] * c, r * s - w[0] * s, w[2]};
    kelm3d_mat4_transform_point(mi, bent, v);
    kelm3d_vec3_add(v, p->centre, pos);
  }
  kelm3d_recompute(mesh);
  return 0;
}

}  // namespace

void bend_creator(kelm3d_node* node) {
  const Params defaults = {1, {0.0f, 0.0f, 0.0f}, -1.0f, 1.0f, 0.0f, 0.0f};
  kelm3d_setup_node(node, KELM3D_BEND, 1, process, read_params, write_params, &defaults, sizeof defaults);
}
