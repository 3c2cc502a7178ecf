/*
 * Generates a closed surface by sampling a radius over an n-by-n grid of angles, n being the
 * resolution. Each radius is the sum of four powers of sines and cosines of theta and phi, with
 * frequencies and exponents from m. Vertices are pushed row by row, then quads are added over the
 * grid and derived data recomputed.
 */
#include <cmath>

#include "meshlib/node_helpers.h"
#include "meshlib/node_types.h"

namespace {

struct Params {
  uint8_t resolution;
  float m[8];
};

const kelm3d_field kFields[] = {
    KELM3D_FIELD(KELM3D_FIELD_U8, Params, resolution), KELM3D_FIELD(KELM3D_FIELD_F32, Params, m[0]),
    KELM3D_FIELD(KELM3D_FIELD_F32, Params, m[1]),      KELM3D_FIELD(KELM3D_FIELD_F32, Params, m[2]),
    KELM3D_FIELD(KELM3D_FIELD_F32, Params, m[3]),      KELM3D_FIELD(KELM3D_FIELD_F32, Params, m[4]),
    KELM3D_FIELD(KELM3D_FIELD_F32, Params, m[5]),      KELM3D_FIELD(KELM3D_FIELD_F32, Params, m[6]),
    KELM3D_FIELD(KELM3D_FIELD_F32, Params, m[7]),
};
KELM3D_PARAM_CALLBACKS(kFields)

int process(kelm3d_node* node) {
  const Params* p = static_cast<const Params*>(node->params);
  if (!p) return 1;
  const uint32_t n = p->resolution;
  // Room is reserved for n² vertices and 2n² faces before any push.
  kelm3d_mesh* mesh = kelm3d_begin_generator(node, size_t(n) * n, size_t(n) * n * 2);
  if (!mesh) return 1;
  const float* m = p->m;
  for (uint32_t i = 0; i < n; ++i) {
    float theta = (2.0f * KELM3D_PI / float(n)) * float(i);
    for (uint32_t j = 0; j < n; ++j) {
      float phi = (KELM3D_PI / float(n)) * float(j);
      // With the default m of all ones, theta 0 and phi 0 give rho 0 + 1 + 0 + 1 = 2, so the first
      // vertex is (0, 2, 0).
      float rho = std::pow(std::sin(m[0] * phi), m[1]) + std::pow(std::cos(m[2] * phi), m[3]) +
                  std::pow(std::sin(m[4] * theta), m[5]) + std::pow(std::cos(m[6] * theta), m[7]);
      // A negative base with a fractional exponent has no real power: such a
      // vertex sits at the origin instead of carrying NaN into the mesh.
      if (!std::isfinite(rho)) rho = 0.0f;
      kelm3d_push_vertex(mesh, rho * std::sin(phi) * std::cos(theta), rho * std::cos(phi),
                         rho * std::sin(phi) * std::sin(theta));
    }
  }
  kelm3d_add_torus_quads(mesh, n);
  kelm3d_recompute(mesh);
  return 0;
}

}  // namespace

void sphericalharmonics_creator(kelm3d_node* node) {
  Params defaults;
  defaults.resolution = 24;
  for (float& v : defaults.m) v = 1.0f;
  kelm3d_setup_node(node, KELM3D_SPHERICALHARMONICS, 0, process, read_params, write_params, &defaults,
                    sizeof defaults);
}
