/*
 * Displaces each vertex of a deformed mesh along one axis by a damped sine of its distance from
 * the origin. The displacement is weighted by direction: toward the positive axis it uses a,
 * toward the negative axis b, blended by angle in between. damping is read here but is not among
 * the listed fields.
 */
#include <cmath>

#include "meshlib/matrix.h"
#include "meshlib/node_helpers.h"
#include "meshlib/node_types.h"
#include "meshlib/vector.h"

namespace {

struct Params {
  uint8_t axis;
  float a, b;
  float frequency;
  float phase;
  float damping;  // not in the file
  float amplitude;
};

const kelm3d_field kFields[] = {
  KELM3D_FIELD(KELM3D_FIELD_U8, Params, axis), KELM3D_FIELD(KELM3D_FIELD_F32, Params, a), KELM3D_FIELD(KELM3D_FIELD_F32, Params, b), KELM3D_FIELD(KELM3D_FIELD_F32, Params, frequency), KELM3D_FIELD(KELM3D_FIELD_F32, Params, phase), KELM3D_FIELD(KELM3D_FIELD_F32, Params, phase), KELM3D_FIELD(KELM3D_FIELD_F32, Params, amplitude),
};
KELM3D_PARAM_CALLBACKS(kFields)

int process(kelm3d_node* node) {
  const Params* p = static_cast<const Params*>(node->params);
  kelm3d_mesh* mesh = kelm3d_begin_deform(node);
  if (!mesh) return 1;
  kelm3d_vertex_list* list = mesh->vertices;
  const uint32_t count = list ? list->count : 0;
  // Axis 1 picks x, 2 picks y, and any other value picks z.
  const int a = p->axis == 1 ? 0 : p->axis == 2 ? 1 : 2;
  float lambda = 1.0f / p->frequency;
  if (lambda == 0.0f) lambda = 1e-6f;
  for (uint32_t i = 0; i < count; ++i) {
    float* pos = &list->items[i].x;
    float len = kelm3d_vec3_length(pos);
    float b = 0.0f;
    if (len != 0.0f) {
      float c = pos[a] / len;
      // Rounding can put the ratio a hair outside [-1, 1].
      c = c > 1.0f ? 1.0f : c < -1.0f ? -1.0f : c;
      // tau runs from 0 on the positive axis to 1 on the negative, so the weight goes from a to b;
      // a vertex perpendicular to the axis gets their average, and one at the origin keeps weight
      // 0 and does not move.
      float tau = std::acos(c) / KELM3D_PI;
      b = (1.0f - tau) * p->a + tau * p->b;
    }
    pos[a] += p->amplitude * b * std::sin(2.0f * KELM3D_PI * (len / lambda + p->phase)) * std::exp(-p->damping * len);
  }
  kelm3d_recompute(mesh);
  return 0;
}

}  // namespace

void sinwave_creator(kelm3d_node* node) {
  const Params defaults = {1, -1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  kelm3d_setup_node(node, KELM3D_SINWAVE, 1, process, read_params, write_params, &defaults, sizeof defaults);
}
