/*
 * Generates a tube swept along a closed knot curve, with segments rings of sides vertices each.
 * knot gives the curve point for a parameter; each ring builds a frame from its point and the
 * next, and lays the cross-section out in that frame.
 */
#include <cmath>

#include "meshlib/node_helpers.h"
#include "meshlib/node_types.h"
#include "meshlib/vector.h"

namespace {

struct Params {
  uint8_t segments;
  uint8_t sides;
  float p;
  float q;
  float scale;
  float tube;
};

const kelm3d_field kFields[] = {
    KELM3D_FIELD(KELM3D_FIELD_U8, Params, segments), KELM3D_FIELD(KELM3D_FIELD_U8, Params, sides),
    KELM3D_FIELD(KELM3D_FIELD_F32, Params, p),       KELM3D_FIELD(KELM3D_FIELD_F32, Params, q),
    KELM3D_FIELD(KELM3D_FIELD_F32, Params, scale),   KELM3D_FIELD(KELM3D_FIELD_F32, Params, tube),
};
KELM3D_PARAM_CALLBACKS(kFields)

void knot(const Params* p, float x, float* out) {
  // Defaults p, q and scale of 1 at x 0 give rho 1 and the point (1, 1, 0).
  float rho = (std::sin(p->q * x) + 2.0f) * p->scale * 0.5f;
  out[0] = rho * std::cos(p->p * x);
  out[1] = rho * std::cos(p->q * x);
  out[2] = rho * std::sin(p->p * x);
}

int process(kelm3d_node* node) {
  const Params* p = static_cast<const Params*>(node->params);
  if (!p) return 1;
  const uint32_t n = p->segments, m = p->sides;
  kelm3d_mesh* mesh = kelm3d_begin_generator(node, size_t(n) * m, size_t(n) * m * 2);
  if (!mesh) return 1;
  for (uint32_t i = 0; i < n; ++i) {
    float tau = 2.0f * KELM3D_PI * float(i) / float(n);
    float tau1 = tau + 2.0f * KELM3D_PI / float(n);
    float p0[3], p1[3], t[3], nn[3], b[3], n2[3];
    knot(p, tau, p0);
    knot(p, tau1, p1);
    kelm3d_vec3_sub(p1, p0, t);
    kelm3d_vec3_normalize(t, t);
    // nn points along p0 + p1; the cross products then make b perpendicular to t and nn, and n2
    // perpendicular to b and t.
    kelm3d_vec3_add(p0, p1, nn);
    kelm3d_vec3_normalize(nn, nn);
    kelm3d_vec3_cross(t, nn, b);
    kelm3d_vec3_cross(b, t, n2);
    const uint32_t i1 = (i + 1) % n;
    for (uint32_t j = 0; j < m; ++j) {
      float sigma = 2.0f * KELM3D_PI * float(j) / float(m);
      float a = p->tube * (std::cos(sigma) + std::sin(sigma));
      float c = p->tube * (std::cos(sigma) - std::sin(sigma));
      kelm3d_push_vertex(mesh, p0[0] + a * b[0] + c * n2[0], p0[1] + a * b[1] + c * n2[1],
                         p0[2] + a * b[2] + c * n2[2]);
      const uint32_t j1 = (j + 1) % m;
      // Vertices are pushed ring by ring, so index i*m + j is known before ring i1 exists, and the
      // last ring links back to ring 0; with 8 by 8, i 7 and j 7 give the quad 63, 56, 0, 7.
      kelm3d_add_quad(mesh, i * m + j, i * m + j1, i1 * m + j1, i1 * m + j);
    }
  }
  kelm3d_recompute(mesh);
  return 0;
}

}  // namespace

void torusknot_creator(kelm3d_node* node) {
  const Params defaults = {8, 8, 1.0f, 1.0f, 1.0f, 0.2f};
  kelm3d_setup_node(node, KELM3D_TORUSKNOT, 0, process, read_params, write_params, &defaults, sizeof defaults);
}
