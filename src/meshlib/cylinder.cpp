/*
 * Generates a cylinder along y from -1 to 1. It is built from r rings of s vertices each, a
 * triangle fan closing each end ring, and a band of quads joining each pair of neighbouring rings.
 */
#include <cmath>

#include "meshlib/node_helpers.h"
#include "meshlib/node_types.h"

namespace {

// Both counts are single bytes, so at most 255 sides and 255 rings.
struct Params {
  uint8_t sides;
  uint8_t rings;
};

const kelm3d_field kFields[] = {
    KELM3D_FIELD(KELM3D_FIELD_U8, Params, sides),
    KELM3D_FIELD(KELM3D_FIELD_U8, Params, rings),
};
KELM3D_PARAM_CALLBACKS(kFields)

int process(kelm3d_node* node) {
  const Params* p = static_cast<const Params*>(node->params);
  if (!p) return 1;
  const uint32_t s = p->sides;
  // Without a ring there are no vertices, so the caps would have nothing to name.
  const uint32_t r = p->sides ? p->rings : 0;
  // Two fans of s triangles plus (r-1)*s quads counted as two faces each; e.g. s=8, r=2 gives 16
  // vertices and 16+16 = 32 faces.
  const size_t faces = r ? size_t(s) * 2 + size_t(r - 1) * s * 2 : 0;
  kelm3d_mesh* mesh = kelm3d_begin_generator(node, size_t(s) * r, faces);
  if (!mesh) return 1;
  if (r > 0) {
    // Rings are spaced evenly from y=-1 up to y=1; with r=2 the step is 2, so the rings sit at -1
    // and 1.
    const float ystep = 2.0f / float(r - 1);
    const float astep = 2.0f * KELM3D_PI / float(s);
    float y = -1.0f;
    for (uint32_t k = 0; k < r; ++k) {
      float a = 0.0f;
      for (uint32_t i = 0; i < s; ++i) {
        // (sin a + cos a, sin a - cos a) traces a circle of radius sqrt(2); at a=0 the vertex is
        // (1, y, -1).
        kelm3d_push_vertex(mesh, std::sin(a) + std::cos(a), y, std::sin(a) - std::cos(a));
        a += astep;
      }
      y += ystep;
    }
    // The bottom cap fans out from vertex 0 of the first ring rather than from a centre point.
    for (uint32_t i = 0; i < s; ++i) {
      const uint32_t t[3] = {0, i, (i + 1) % s};
      kelm3d_add_polygon(mesh, t, 3, -1);
    }
    // d is the first vertex of the top ring; its fan lists corners in the opposite order to the
    // bottom fan, so the two caps face opposite ways.
    const uint32_t d = s * (r - 1);
    for (uint32_t j = 1; j <= s; ++j) {
      const uint32_t t[3] = {d + (j % s), d + j - 1, d};
      kelm3d_add_polygon(mesh, t, 3, -1);
    }
    // Each quad joins vertex i and its successor on ring k to the same pair on ring k+1.
    for (uint32_t k = 0; k + 1 < r; ++k)
      for (uint32_t i = 0; i < s; ++i)
        kelm3d_add_quad(mesh, (i + 1) % s + s * (k + 1), (i + 1) % s + s * k, i + s * k, i + s * (k + 1));
  }
  kelm3d_recompute(mesh);
  return 0;
}

}  // namespace

void cylinder_creator(kelm3d_node* node) {
  const Params defaults = {8, 2};
  kelm3d_setup_node(node, KELM3D_CYLINDER, 0, process, read_params, write_params, &defaults, sizeof defaults);
}
