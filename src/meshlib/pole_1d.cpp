/*
 * Pushes vertices near a centre point along a fixed direction, by strength times the cosine of
 * their distance over the radius. Afterwards it recomputes planes, normals and the bounding box on
 * the shared output.
 */
#include <cmath>

#include "meshlib/matrix.h"
#include "meshlib/node_helpers.h"
#include "meshlib/node_types.h"
#include "meshlib/vector.h"

namespace {

struct Params {
  float centre[3];
  float direction[3];
  float radius;
  float strength;
};

const kelm3d_field kFields[] = {
  KELM3D_FIELD(KELM3D_FIELD_F32, Params, centre[0]), KELM3D_FIELD(KELM3D_FIELD_F32, Params, centre[1]), KELM3D_FIELD(KELM3D_FIELD_F32, Params, centre[2]),
  KELM3D_FIELD(KELM3D_FIELD_F32, Params, direction[0]), KELM3D_FIELD(KELM3D_FIELD_F32, Params, direction[1]), KELM3D_FIELD(KELM3D_FIELD_F32, Params, direction[2]),
  KELM3D_FIELD(KELM3D_FIELD_F32, Params, radius), KELM3D_FIELD(KELM3D_FIELD_F32, Params, strength),
};
KELM3D_PARAM_CALLBACKS(kFields)

int process(kelm3d_node* node) {
  const Params* p = static_cast<const Params*>(node->params);
  kelm3d_mesh* mesh = kelm3d_begin_deform(node);
  if (!mesh) return 1;
  kelm3d_vertex_list* list = mesh->vertices;
  const uint32_t count = list ? list->count : 0;
  // With zero strength, the node returns the shared input unchanged and skips the recompute.
  if (p->strength == 0.0f) return 0;
  const float r2 = p->radius * p->radius;
  for (uint32_t i = 0; i < count; ++i) {
    float* pos = &list->items[i].x;
    float v[3];
    kelm3d_vec3_sub(pos, p->centre, v);
    float d = kelm3d_vec3_length(v);
    // The negated tests also skip NaN: with radius 0, only the centre passes here, and 0/0 then
    // fails the test below.
    if (!(d <= r2)) continue;
    float f = std::cos(d / p->radius);
    if (!(f >= 1e-6f)) continue;
    // Example: with centre 0, radius 1, strength 2 and direction (1, 0, 0), the vertex (0.5, 0, 0)
    // gets f = cos 0.5 ≈ 0.878, so x becomes about 2.255.
    for (int k = 0; k < 3; ++k) pos[k] = v[k] + f * p->strength * p->direction[k] + p->centre[k];
  }
  kelm3d_recompute(mesh);
  return 0;
}

}  // namespace

void pole_1d_creator(kelm3d_node* node) {
  const Params defaults = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 1.0f, 0.0f};
  kelm3d_setup_node(node, KELM3D_POLE_1D, 1, process, read_params, write_params, &defaults, sizeof defaults);
}
