#include <cstring>

#include "meshlib/error.h"
#include "meshlib/node_helpers.h"
#include "meshlib/node_types.h"

namespace {

// Index of the midpoint of a and b in the output, shared with any vertex
// already at exactly that position; -1 when the list cannot grow.
int32_t midpoint(kelm3d_vertex_list* out, const kelm3d_vertex& a, const kelm3d_vertex& b) {
  kelm3d_vertex m;
  std::memset(&m, 0, sizeof m);
  m.x = a.x + (b.x - a.x) * 0.5f;
  m.y = a.y + (b.y - a.y) * 0.5f;
  m.z = a.z + (b.z - a.z) * 0.5f;
  m.u = a.u + (b.u - a.u) * 0.5f;
  m.v = a.v + (b.v - a.v) * 0.5f;
  int32_t found = kelm3d_find_vertex(out, m.x, m.y, m.z);
  if (found >= 0) return found;
  return kelm3d_add_vertex_to_list(out, &m);
}

int process(kelm3d_node* node) {
  kelm3d_mesh* in = node->input_meshes[0];
  if (!in) return 1;
  const uint32_t nf = kelm3d_face_count(in);
  const uint32_t nv = kelm3d_vertex_count(in);
  if (size_t(nf) * 4 > KELM3D_MAX_ITEMS) {
    kelm3d_set_error(KELM3D_ERROR_LIMIT);
    return 1;
  }
  if (!nf) {
    kelm3d_mesh* copy = kelm3d_copy_input(node);
    if (!copy) return 1;
    kelm3d_recompute(copy);
    return 0;
  }
  // The output owns copies of everything; its vertex list gets room for the
  // midpoints of a closed surface (1.5 per face; more grow the list as usual)
  // and its face list starts empty.
  kelm3d_mesh* out = kelm3d_copy_mesh(in, KELM3D_COPY_EDGES | KELM3D_COPY_MATERIALS);
  if (!out) return 1;
  kelm3d_set_output(node, out);
  const size_t most = size_t(nv) + size_t(nf) * 3 / 2 + 16;
  kelm3d_vertex_list* verts = kelm3d_create_vertex_list(uint32_t(most < KELM3D_MAX_ITEMS ? most : KELM3D_MAX_ITEMS));
  kelm3d_face_list* faces = kelm3d_create_face_list(nf * 4);
  if (!verts || !faces) {
    kelm3d_destroy_vertex_list(verts);
    kelm3d_destroy_face_list(faces);
    return 1;
  }
  if (nv) std::memcpy(verts->items, in->vertices->items, size_t(nv) * sizeof(kelm3d_vertex));
  verts->count = nv;
  if (out->vertices) kelm3d_set_vertex_list(out, verts);
  else out->vertices = verts;
  kelm3d_set_face_list(out, faces);
  for (uint32_t i = 0; i < nf; ++i) {
    const kelm3d_face f = in->faces->items[i];
    const uint32_t I = f.v[0], J = f.v[1], K = f.v[2];
    if (I >= nv || J >= nv || K >= nv) continue;
    const kelm3d_vertex* v = in->vertices->items;
    int32_t ij = midpoint(out->vertices, v[I], v[J]);
    int32_t jk = midpoint(out->vertices, v[J], v[K]);
    int32_t ki = midpoint(out->vertices, v[K], v[I]);
    if (ij < 0 || jk < 0 || ki < 0) return 1;
    const uint32_t mij = uint32_t(ij), mjk = uint32_t(jk), mki = uint32_t(ki);
    const uint32_t tris[4][3] = {{I, mij, mki}, {mij, J, mjk}, {mjk, K, mki}, {mij, mjk, mki}};
    for (const auto& t : tris)
      if (kelm3d_add_polygon(out, t, 3, f.material) < 0) return 1;
  }
  // The search index is of no further use.
  kelm3d_vertex_list_changed(out->vertices);
  kelm3d_recompute(out);
  return 0;
}

}  // namespace

void subdivide_creator(kelm3d_node* node) {
  kelm3d_setup_node(node, KELM3D_SUBDIVIDE, 1, process, nullptr, nullptr, nullptr, 0);
}
