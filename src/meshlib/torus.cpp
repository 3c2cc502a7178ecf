/*
 * Generates a torus from an n-by-n grid, n being segments, with major the ring radius and minor
 * the tube radius. Angle u goes round the ring and v round the tube, both in steps of 2π/n.
 */
#include <cmath>

#include "meshlib/node_helpers.h"
#include "meshlib/node_types.h"

namespace {

struct Params {
  uint8_t segments;
  float major;
  float minor;
};

const kelm3d_field kFields[] = {
    KELM3D_FIELD(KELM3D_FIELD_U8, Params, segments),
    KELM3D_FIELD(KELM3D_FIELD_F32, Params, major),
    KELM3D_FIELD(KELM3D_FIELD_F32, Params, minor),
};
KELM3D_PARAM_CALLBACKS(kFields)

int process(kelm3d_node* node) {
  const Params* p = static_cast<const Params*>(node->params);
  if (!p) return 1;
  const uint32_t n = p->segments;
  kelm3d_mesh* mesh = kelm3d_begin_generator(node, size_t(n) * n, size_t(n) * n * 2);
  if (!mesh) return 1;
  const float step = 2.0f * KELM3D_PI / float(n);
  float u = 0.0f;
  for (uint32_t i = 0; i < n; ++i) {
    float v = 0.0f;
    for (uint32_t j = 0; j < n; ++j) {
      // w is the distance from the z axis; the defaults at u 0 and v 0 give w 1.25 and the vertex
      // (1.25, 0, 0).
      float w = p->major + p->minor * std::cos(v);
      kelm3d_push_vertex(mesh, w * std::cos(u), w * std::sin(u), p->minor * std::sin(v));
      v += step;
    }
    u += step;
  }
  kelm3d_add_torus_quads(mesh, n);
  kelm3d_recompute(mesh);
  return 0;
}

}  // namespace

void torus_creator(kelm3d_node* node) {
  const Params defaults = {8, 1.0f, 0.25f};
  kelm3d_setup_node(node, KELM3D_TORUS, 0, process, read_params, write_params, &defaults, sizeof defaults);
}
