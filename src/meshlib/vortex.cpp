/*
 * Swirls vertices of a deformed mesh around centre by a turn that fades with distance. Only
 * vertices within distance len, which is maximum minus minimum, move; the turn is angle times 1 -
 * d/len times the cosine of the scaled coordinate on the chosen axis. Axis 1, 2 or 4 rotates about
 * x, y or z; any other value rotates about all three with separate angles.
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
};

const kelm3d_field kFields[] = {
  KELM3D_FIELD(KELM3D_FIELD_U8, Params, axis), KELM3D_FIELD(KELM3D_FIELD_F32, Params, centre[0]), KELM3D_FIELD(KELM3D_FIELD_F32, Params, centre[1]), KELM3D_FIELD(KELM3D_FIELD_F32, Params, centre[2]), KELM3D_FIELD(KELM3D_FIELD_F32, Params, minimum), KELM3D_FIELD(KELM3D_FIELD_F32, Params, maximum), KELM3D_FIELD(KELM3D_FIELD_F32, Params, angle),
};
KELM3D_PARAM_CALLBACKS(kFields)

int process(kelm3d_node* node) {
  const Params* p = static_cast<const Params*>(node->params);
  kelm3d_mesh* mesh = kelm3d_begin_deform(node);
  if (!mesh) return 1;
  kelm3d_vertex_list* list = mesh->vertices;
  const uint32_t count = list ? list->count : 0;
  // A zero angle returns before any vertex moves.
  if (p->angle == 0.0f) return 0;
  const float len = p->maximum - p->minimum;
  for (uint32_t i = 0; i < count; ++i) {
    float* pos = &list->items[i].x;
    float v[3];
    kelm3d_vec3_sub(pos, p->centre, v);
    float d = kelm3d_vec3_length(v);
    // The centre itself does not move (and a zero range would divide 0 by 0).
    if (!(d <= len) || d == 0.0f) continue;
    float t = d / len;
    float w[3] = {v[0], v[1], v[2]};
    if (p->axis == 1) {
      // Defaults give len 2; a vertex at (0, 1, 0) has t 0.5 and th 0.5 × angle, so angle π/2
      // takes it to about (0, 0.707, -0.707).
      float th = (1.0f - t) * std::cos(v[0] / len) * p->angle;
      float c = std::cos(th), s = std::sin(th);
      w[1] = c * v[1] + s * v[2];
      w[2] = c * v[2] - s * v[1];
    } else if (p->axis == 2) {
      float th = (1.0f - t) * std::cos(v[1] / len) * p->angle;
      float c = std::cos(th), s = std::sin(th);
      w[0] = c * v[0] - s * v[2];
      w[2] = c * v[2] + s * v[0];
    } else if (p->axis == 4) {
      float th = (1.0f - t) * std::cos(v[2] / len) * p->angle;
      float c = std::cos(th), s = std::sin(th);
      w[0] = c * v[0] + s * v[1];
      w[1] = c * v[1] - s * v[0];
    } else {
      float tx = (1.0f - t) * std::cos(v[0] / len) * p->angle;
      float ty = (1.0f - t) * std::cos(v[1] / len) * p->angle;
      float tz = (1.0f - t) * std::cos(v[2] / len) * p->angle;
      float m[16];
      kelm3d_mat4_rotation_xyz(m, tx, ty, tz);
      kelm3d_mat4_transform_point(m, v, w);
    }
    kelm3d_vec3_add(w, p->centre, pos);
  }
  kelm3d_recompute(mesh);
  return 0;
}

}  // namespace

void vortex_creator(kelm3d_node* node) {
  const Params defaults = {1, {0.0f, 0.0f, 0.0f}, -1.0f, 1.0f, 0.0f};
  kelm3d_setup_node(node, KELM3D_VORTEX, 1, process, read_params, write_params, &defaults, sizeof defaults);
}
