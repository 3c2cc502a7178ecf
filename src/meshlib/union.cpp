/*
 * Evaluates the node as a boolean union through the shared routine, with no parameters of its own.
 */
#include "meshlib/csg_boolean_ops.h"
#include "meshlib/node_types.h"

namespace {

int process(kelm3d_node* node) { return csg_process_boolean_node(node, CSG_UNION); }

}  // namespace

void union_creator(kelm3d_node* node) {
  kelm3d_setup_node(node, KELM3D_UNION, 2, process, nullptr, nullptr, nullptr, 0);
}
