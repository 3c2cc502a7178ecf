/*
 * Two-input node whose output is the first input mesh itself, with one more holder, the second
 * input appended onto it and the box recomputed.
 */
#include "meshlib/node_helpers.h"
#include "meshlib/node_types.h"

namespace {

int process(kelm3d_node* node) {
  kelm3d_mesh* a = node->input_meshes[0];
  kelm3d_mesh* b = node->input_meshes[1];
  if (!a || !b) return 1;
  kelm3d_mesh* out = kelm3d_copy_mesh(a, KELM3D_SHARE);
  kelm3d_set_output(node, out);
  if (b != out && kelm3d_append_mesh(out, b) != 0) return 1;
  kelm3d_compute_bbox(out);
  return 0;
}

}  // namespace

void merge_creator(kelm3d_node* node) {
  kelm3d_setup_node(node, KELM3D_MERGE, 2, process, nullptr, nullptr, nullptr, 0);
}
