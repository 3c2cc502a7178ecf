/*
 * Negates one coordinate of every vertex in the node's working mesh, then flips the mesh so face
 * winding and normals follow the reflection, and calls kelm3d_recompute; returns 1 when there is
 * no mesh.
 */
#include <cmath>

#include "meshlib/matrix.h"
#include "meshlib/node_helpers.h"
#include "meshlib/node_types.h"
#include "meshlib/vector.h"

namespace {

struct Params {
  uint8_t axis;
};

const kelm3d_field kFields[] = {
  KELM3D_FIELD(KELM3D_FIELD_U8, Params, axis),
};
KELM3D_PARAM_CALLBACKS(kFields)

int process(kelm3d_node* node) {
  const Params* p = static_cast<const Params*>(node->params);
  kelm3d_mesh* mesh = kelm3d_begin_deform(node);
  if (!mesh) return 1;
  kelm3d_vertex_list* list = mesh->vertices;
  const uint32_t count = list ? list->count : 0;
  // Axis 2 negates coordinate 1, axis 4 coordinate 2, and any other value coordinate 0; the
  // default 1 gives 0.
  const int a = p->axis == 2 ? 1 : p->axis == 4 ? 2 : 0;
  for (uint32_t i = 0; i < count; ++i) {
    float* pos = &list->items[i].x;
    pos[a] = -pos[a];
  }
  kelm3d_flip_mesh(mesh);
  kelm3d_recompute(mesh);
  return 0;
}

}  // namespace

void mirror_creator(kelm3d_node* node) {
  const Params defaults = {1};
  kelm3d_setup_node(node, KELM3D_MIRROR, 1, process, read_params, write_params, &defaults, sizeof defaults);
}
