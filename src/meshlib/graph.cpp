#include "meshlib/graph.h"

#include "meshlib/array.h"

namespace {

bool add_node(kelm3d_array<kelm3d_node*>& nodes, kelm3d_node* node) {
  if (!node || node->mark) return true;
  node->mark = 1;
  return nodes.push(node);
}

}  // namespace

void kelm3d_destroy_graph(kelm3d_node* root) {
  if (!root) return;
  kelm3d_array<kelm3d_node*> nodes;
  if (add_node(nodes, root)) {
    // The collection doubles as the work list: every node's inputs join it once.
    for (size_t i = 0; i < nodes.count; ++i) {
      kelm3d_node* n = nodes.items[i];
      for (uint32_t s = 0; s < n->input_count && s < 2; ++s)
        if (!add_node(nodes, n->inputs[s])) break;
    }
  }
  for (size_t i = 0; i < nodes.count; ++i) kelm3d_destroy_node(nodes.items[i]);
  nodes.release();
}
