/*
 * Moves each vertex to the mean position of its edge neighbours, in one pass. Neighbours are read
 * from the input and results written to a copy, so every average uses the original positions
 * whatever the loop order. Edges are built on the input for the pass and freed afterwards.
 */
#include "meshlib/node_helpers.h"
#include "meshlib/node_types.h"

namespace {

int process(kelm3d_node* node) {
  kelm3d_mesh* in = node->input_meshes[0];
  if (!in) return 1;
  kelm3d_mesh* out = kelm3d_copy_input(node);
  if (!out) return 1;
  kelm3d_build_edges(in);
  if (!in->edges) return 1;
  const uint32_t nv = kelm3d_vertex_count(in);
  const kelm3d_edge* edges = in->edges->items;
  const uint32_t ne = in->edges->count;
  for (uint32_t i = 0; i < nv; ++i) {
    const kelm3d_vertex& v = in->vertices->items[i];
    // Only KELM3D_VERTEX_EDGE_SLOTS edge indices are read per vertex, so higher counts are capped.
    const uint32_t used = v.edge_count < KELM3D_VERTEX_EDGE_SLOTS ? v.edge_count : KELM3D_VERTEX_EDGE_SLOTS;
    float sum[3] = {0.0f, 0.0f, 0.0f};
    uint32_t n = 0;
    for (uint32_t k = 0; k < used; ++k) {
      if (v.edges[k] >= ne) continue;
      const kelm3d_edge& e = edges[v.edges[k]];
      const uint32_t other = e.a == i ? e.b : e.a;
      if (other >= nv) continue;
      const kelm3d_vertex& w = in->vertices->items[other];
      sum[0] += w.x;
      sum[1] += w.y;
      sum[2] += w.z;
      ++n;
    }
    // A vertex with no valid neighbour keeps its copied position.
    if (!n) continue;
    kelm3d_vertex& o = out->vertices->items[i];
    o.x = sum[0] / float(n);
    o.y = sum[1] / float(n);
    o.z = sum[2] / float(n);
  }
  kelm3d_destroy_edge_list(in->edges);
  in->edges = nullptr;
  kelm3d_vertex_list_changed(out->vertices);
  kelm3d_recompute(out);
  return 0;
}

}  // namespace

void smooth_creator(kelm3d_node* node) {
  kelm3d_setup_node(node, KELM3D_SMOOTH, 1, process, nullptr, nullptr, nullptr, 0);
}
