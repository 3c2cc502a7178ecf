/*
 * Assigns texture coordinates by box projection. Each triangle picks the axis its normal points
 * along most, and its three corners are projected across that axis through the shared UV transform
 * matrix.
 */
#include <cmath>

#include "meshlib/node_helpers.h"
#include "meshlib/node_types.h"
#include "meshlib/uv_mapping.h"

namespace {

using Params = kelm3d_uv_params;
const kelm3d_field kFields[] = {KELM3D_UV_TRANSFORM_FIELDS};
KELM3D_PARAM_CALLBACKS(kFields)

int process(kelm3d_node* node) {
  const Params* p = static_cast<const Params*>(node->params);
  kelm3d_mesh* out = kelm3d_share_input(node);
  if (!out) return 1;
  float m[16];
  kelm3d_uv_matrix(p, m);
  const uint32_t nv = kelm3d_vertex_count(out);
  for (uint32_t i = 0; i < kelm3d_face_count(out); ++i) {
    const kelm3d_face& f = out->faces->items[i];
    float ax = std::fabs(f.nx), ay = std::fabs(f.ny), az = std::fabs(f.nz);
    // z wins ties with the larger of x and y, and x wins an x/y tie; e.g. a normal of (0.2, 0.9,
    // 0.3) gives axis 2.
    int axis = az >= (ax > ay ? ax : ay) ? 3 : (ax < ay ? 2 : 1);
    // A vertex shared by triangles that pick different axes keeps the mapping of the last triangle
    // that names it; corner indices past the vertex count are skipped.
    for (int k = 0; k < 3; ++k)
      if (f.v[k] < nv) kelm3d_planar_map(p, m, axis, &out->vertices->items[f.v[k]]);
  }
  return 0;
}

}  // namespace

void cubicuv_creator(kelm3d_node* node) {
  kelm3d_setup_node(node, KELM3D_CUBIC_UV, 1, process, read_params, write_params, &kelm3d_uv_defaults,
                    sizeof kelm3d_uv_defaults);
}
