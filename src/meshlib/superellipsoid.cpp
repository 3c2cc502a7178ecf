/*
 * Generates a superellipsoid from an n-by-n grid of latitude and longitude samples, n being the
 * resolution. Each cosine or sine goes through kelm3d_spow with e1 for latitude and e2 for
 * longitude, then is scaled by sx, sy or sz. Quads are added after all vertices, then derived data
 * recomputed.
 */
#include <cmath>

#include "meshlib/node_helpers.h"
#include "meshlib/node_types.h"

namespace {

struct Params {
  uint8_t resolution;
  float sx, sy, sz;
  float e1, e2;
};

const kelm3d_field kFields[] = {
    KELM3D_FIELD(KELM3D_FIELD_U8, Params, resolution), KELM3D_FIELD(KELM3D_FIELD_F32, Params, sx),
    KELM3D_FIELD(KELM3D_FIELD_F32, Params, sy),        KELM3D_FIELD(KELM3D_FIELD_F32, Params, sz),
    KELM3D_FIELD(KELM3D_FIELD_F32, Params, e1),        KELM3D_FIELD(KELM3D_FIELD_F32, Params, e2),
};
KELM3D_PARAM_CALLBACKS(kFields)

int process(kelm3d_node* node) {
  const Params* p = static_cast<const Params*>(node->params);
  if (!p) return 1;
  const uint32_t n = p->resolution;
  kelm3d_mesh* mesh = kelm3d_begin_generator(node, size_t(n) * n, size_t(n) * n * 2);
  if (!mesh) return 1;
  // Dividing by n - 1 makes the last row and column reach π/2 and π, so both poles and both
  // longitude ends are sampled; n 24 gives π/23 and 2π/23.
  const float lat_step = KELM3D_PI / float(n - 1);
  const float lon_step = 2.0f * KELM3D_PI / float(n - 1);
  float phi = -KELM3D_PI / 2.0f;
  for (uint32_t i = 0; i < n; ++i) {
    float theta = -KELM3D_PI;
    for (uint32_t j = 0; j < n; ++j) {
      float cp = kelm3d_spow(std::cos(phi), p->e1);
      kelm3d_push_vertex(mesh, cp * kelm3d_spow(std::cos(theta), p->e2) * p->sx,
                         cp * kelm3d_spow(std::sin(theta), p->e2) * p->sy, kelm3d_spow(std::sin(phi), p->e1) * p->sz);
      theta += lon_step;
    }
    phi += lat_step;
  }
  kelm3d_add_sphere_quads(mesh, n);
  kelm3d_recompute(mesh);
  return 0;
}

}  // namespace

void superellipsoid_creator(kelm3d_node* node) {
  const Params defaults = {24, 1.0f, 1.0f, 1.0f, 0.2f, 0.2f};
  kelm3d_setup_node(node, KELM3D_SUPERELLIPSOID, 0, process, read_params, write_params, &defaults, sizeof defaults);
}
