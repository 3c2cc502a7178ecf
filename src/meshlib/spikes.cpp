/*
 * Replaces each triangle of the input with three triangles meeting at a new apex raised off the
 * face. The apex sits at the face centroid moved along the face normal by height, with texture
 * coordinates averaged. Original vertices are kept and apexes appended; the face list is emptied
 * and rebuilt with each face's material.
 */
#include <cstring>

#include "meshlib/error.h"
#include "meshlib/node_helpers.h"
#include "meshlib/node_types.h"

namespace {

struct Params {
  float height;
};

const kelm3d_field kFields[] = {KELM3D_FIELD(KELM3D_FIELD_F32, Params, height)};
KELM3D_PARAM_CALLBACKS(kFields)

int process(kelm3d_node* node) {
  const Params* p = static_cast<const Params*>(node->params);
  kelm3d_mesh* in = node->input_meshes[0];
  if (!p || !in) return 1;
  const uint32_t nf = kelm3d_face_count(in);
  const uint32_t nv = kelm3d_vertex_count(in);
  // The output needs three faces and one extra vertex per input face; a tetrahedron becomes 8
  // vertices and 12 faces. Larger results fail with the limit error before anything is copied.
  if (size_t(nf) * 3 > KELM3D_MAX_ITEMS || size_t(nv) + nf > KELM3D_MAX_ITEMS) {
    kelm3d_set_error(KELM3D_ERROR_LIMIT);
    return 1;
  }
  kelm3d_mesh* out = kelm3d_copy_input(node);
  if (!out) return 1;
  if (!nf) {
    kelm3d_recompute(out);
    return 0;
  }
  out->faces->count = 0;
  if (kelm3d_reserve_vertex_list(out->vertices, size_t(nv) + nf) || kelm3d_reserve_face_list(out->faces, size_t(nf) * 3))
    return 1;
  const float third = 0.33333334f;
  for (uint32_t i = 0; i < nf; ++i) {
    const kelm3d_face f = in->faces->items[i];
    const uint32_t I = f.v[0], J = f.v[1], K = f.v[2];
    // A face with an out-of-range corner index is dropped from the output.
    if (I >= nv || J >= nv || K >= nv) continue;
    const kelm3d_vertex& a = in->vertices->items[I];
    const kelm3d_vertex& b = in->vertices->items[J];
    const kelm3d_vertex& c = in->vertices->items[K];
    kelm3d_vertex apex;
    // Zeroing first leaves every apex field not set below at zero.
    std::memset(&apex, 0, sizeof apex);
    apex.x = (a.x + b.x + c.x) * third + f.nx * p->height;
    apex.y = (a.y + b.y + c.y) * third + f.ny * p->height;
    apex.z = (a.z + b.z + c.z) * third + f.nz * p->height;
    apex.u = (a.u + b.u + c.u) * third;
    apex.v = (a.v + b.v + c.v) * third;
    int32_t t = kelm3d_add_vertex_to_list(out->vertices, &apex);
    if (t < 0) return 1;
    const uint32_t T = uint32_t(t);
    const uint32_t tris[3][3] = {{T, I, J}, {T, J, K}, {T, K, I}};
    for (const auto& tri : tris)
      if (kelm3d_add_polygon(out, tri, 3, f.material) < 0) return 1;
  }
  kelm3d_recompute(out);
  return 0;
}

}  // namespace

void spikes_creator(kelm3d_node* node) {
  const Params defaults = {1.0f};
  kelm3d_setup_node(node, KELM3D_SPIKES, 1, process, read_params, write_params, &defaults, sizeof defaults);
}
