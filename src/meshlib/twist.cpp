/*
 * Twists a deformed mesh about an axis through centre, rotating each vertex in the plane of the
 * other two axes by an angle proportional to its offset along the axis. The rate is angle divided
 * by minimum minus maximum, with no clamp, so vertices outside that range keep turning.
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
  // A zero angle returns before any vertex moves and before recompute.
  if (p->angle == 0.0f) return 0;
  const int a = kelm3d_bit_axis(p->axis);
  const int c1 = a == 0 ? 1 : 0;
  const int c2 = a == 2 ? 1 : 2;
  // Defaults -1 and 1 give k -0.5, so with angle π a vertex 1 unit along the axis turns by -π/2.
  const float k = 1.0f / (p->minimum - p->maximum);
  for (uint32_t i = 0; i < count; ++i) {
    float* pos = &list->items[i].x;
    float v[3];
    kelm3d_vec3_sub(pos, p->centre, v);
    float theta = p->angle * k * v[a];
    float c = std::cos(theta), s = std::sin(theta);
    float x = v[c1] * c - v[c2] * s;
    float y = v[c1] * s + v[c2] * c;
    pos[c1] = x + p->centre[c1];
    pos[c2] = y + p->centre[c2];
  }
  kelm3d_recompute(mesh);
  return 0;
}

}  // namespace

void twist_creator(kelm3d_node* node) {
  const Params defaults = {1, {0.0f, 0.0f, 0.0f}, -1.0f, 1.0f, 0.0f};
  kelm3d_setup_node(node, KELM3D_TWIST, 1, process, read_params, write_params, &defaults, sizeof defaults);
}
