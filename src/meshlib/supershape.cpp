/*
 * Generates a supershape on a latitude-longitude grid and rescales it to a fixed size. radius is
 * evaluated once per row and once per column, and each vertex multiplies the two radii into
 * spherical coordinates. After the first recompute the largest bounding-box extent is scaled to 2,
 * and planes and box are refreshed to match the moved vertices.
 */
#include <cmath>

#include "meshlib/node_helpers.h"
#include "meshlib/node_types.h"

namespace {

struct Params {
  uint8_t resolution;
  float a, b, m, n1, n2, n3;
};

const kelm3d_field kFields[] = {
    KELM3D_FIELD(KELM3D_FIELD_U8, Params, resolution), KELM3D_FIELD(KELM3D_FIELD_F32, Params, a),
    KELM3D_FIELD(KELM3D_FIELD_F32, Params, b),         KELM3D_FIELD(KELM3D_FIELD_F32, Params, m),
    KELM3D_FIELD(KELM3D_FIELD_F32, Params, n1),        KELM3D_FIELD(KELM3D_FIELD_F32, Params, n2),
    KELM3D_FIELD(KELM3D_FIELD_F32, Params, n3),
};
KELM3D_PARAM_CALLBACKS(kFields)

// The superformula.
float radius(const Params* p, float angle) {
  // The angle is scaled by m/4; the cosine and sine terms are divided by a or b and raised by n2
  // or n3, and their sum is raised by -1/n1.
  float a = float(angle * p->m * 0.25f);
  return kelm3d_spow(kelm3d_spow(std::fabs(std::cos(a) * (1.0f / p->a)), p->n2) +
                         kelm3d_spow(std::fabs(std::sin(a) * (1.0f / p->b)), p->n3),
                     -1.0f / p->n1);
}

int process(kelm3d_node* node) {
  const Params* p = static_cast<const Params*>(node->params);
  if (!p) return 1;
  // These would divide by zero and give no finite shape.
  if (p->a == 0.0f || p->b == 0.0f || p->n1 == 0.0f) return 1;
  const uint32_t n = p->resolution;
  kelm3d_mesh* mesh = kelm3d_begin_generator(node, size_t(n) * n, size_t(n) * n * 2);
  if (!mesh) return 1;
  const float lat_step = KELM3D_PI / float(n - 1);
  const float lon_step = 2.0f * KELM3D_PI / float(n - 1);
  float phi = -KELM3D_PI / 2.0f;
  for (uint32_t i = 0; i < n; ++i) {
    float theta = -KELM3D_PI;
    // rp depends only on the row, so it is computed once per row.
    float rp = radius(p, phi);
    for (uint32_t j = 0; j < n; ++j) {
      float rt = radius(p, theta);
      kelm3d_push_vertex(mesh, rt * rp * std::cos(theta) * std::cos(phi), rt * rp * std::sin(theta) * std::cos(phi),
                         rp * std::sin(phi));
      theta += lon_step;
    }
    phi += lat_step;
  }
  kelm3d_add_sphere_quads(mesh, n);
  kelm3d_recompute(mesh);
  float g = 0.0f;
  for (int k = 0; k < 3; ++k) {
    float extent = mesh->bbox_max[k] - mesh->bbox_min[k];
    // A NaN extent compares false with everything, so it is taken over here and rejected below as
    // non-finite.
    if (extent > g || extent != extent) g = extent;
  }
  if (n == 0 || g == 0.0f) return 0;  // nothing to fit (no vertex, or a single point)
  if (!std::isfinite(g)) return 1;
  // Extents 1, 4 and 2 give g 4 and s 0.5, so the widest side becomes 2.
  const float s = 2.0f / g;
  for (uint32_t i = 0; i < mesh->vertices->count; ++i) {
    kelm3d_vertex& v = mesh->vertices->items[i];
    v.x *= s;
    v.y *= s;
    v.z *= s;
  }
  kelm3d_compute_face_planes(mesh);
  kelm3d_compute_bbox(mesh);
  return 0;
}

}  // namespace

void supershape_creator(kelm3d_node* node) {
  const Params defaults = {8, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  kelm3d_setup_node(node, KELM3D_SUPERSHAPE, 0, process, read_params, write_params, &defaults, sizeof defaults);
}
