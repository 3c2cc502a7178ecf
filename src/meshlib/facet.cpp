/*
 * Rebuilds a copy of the input mesh so that its vertex list holds the corner vertices of each
 * triangle, added one by one in face order. Each triangle is re-added with its corners pointing at
 * the new entries. Triangles that name a vertex past the input's count are dropped.
 */
#include "meshlib/error.h"
#include "meshlib/node_helpers.h"
#include "meshlib/node_types.h"

namespace {

int process(kelm3d_node* node) {
  kelm3d_mesh* in = node->input_meshes[0];
  if (!in) return 1;
  const uint32_t nf = kelm3d_face_count(in);
  const uint32_t nv = kelm3d_vertex_count(in);
  // The product is taken in size_t so that a large face count cannot wrap in 32 bits before being
  // compared with the item limit.
  if (size_t(nf) * 3 > KELM3D_MAX_ITEMS) {
    kelm3d_set_error(KELM3D_ERROR_LIMIT);
    return 1;
  }
  kelm3d_mesh* out = kelm3d_copy_input(node);
  if (!out) return 1;
  if (!out->vertices && !(out->vertices = kelm3d_create_vertex_list(nf * 3))) return 1;
  // The copied lists are emptied but their storage is kept, and the vertex list is grown to hold
  // three entries per face up front.
  out->vertices->count = 0;
  if (kelm3d_reserve_vertex_list(out->vertices, size_t(nf) * 3)) return 1;
  if (out->faces) out->faces->count = 0;
  for (uint32_t i = 0; i < nf; ++i) {
    // The face is copied from the input, so fields other than its corner indices carry over
    // unchanged.
    kelm3d_face f = in->faces->items[i];
    if (f.v[0] >= nv || f.v[1] >= nv || f.v[2] >= nv) continue;
    for (int k = 0; k < 3; ++k) {
      int32_t index = kelm3d_add_vertex_to_list(out->vertices, &in->vertices->items[f.v[k]]);
      if (index < 0) return 1;
      f.v[k] = uint32_t(index);
    }
    if (kelm3d_add_face_to_list(out->faces, &f) < 0) return 1;
  }
  // Runs only after every kept triangle has been re-added.
  kelm3d_recompute(out);
  return 0;
}

}  // namespace

void facet_creator(kelm3d_node* node) {
  kelm3d_setup_node(node, KELM3D_FACET, 1, process, nullptr, nullptr, nullptr, 0);
}
