/*
 * Multiplies every vertex position of a deformed mesh by one factor about the origin, then
 * recomputes derived data; normals and texture coordinates are left as they were. The default 1
 * changes nothing, and 0 collapses every vertex to the origin.
 */
#include <cmath>

#include "meshlib/matrix.h"
#include "meshlib/node_helpers.h"
#include "meshlib/node_types.h"
#include "meshlib/vector.h"

namespace {

struct Params {
  float factor;
};

const kelm3d_field kFields[] = {
  KELM3D_FIELD(KELM3D_FIELD_F32, Params, factor),
};
KELM3D_PARAM_CALLBACKS(kFields)

int process(kelm3d_node* node) {
  const Params* p = static_cast<const Params*>(node->params);
  kelm3d_mesh* mesh = kelm3d_begin_deform(node);
  if (!mesh) return 1;
  kelm3d_vertex_list* list = mesh->vertices;
  const uint32_t count = list ? list->count : 0;
  for (uint32_t i = 0; i < count; ++i) {
    kelm3d_vertex& v = list->items[i];
    v.x *= p->factor;
    v.y *= p->factor;
    v.z *= p->factor;
  }
  kelm3d_recompute(mesh);
  return 0;
}

}  // namespace

void uniform_scale_creator(kelm3d_node* node) {
  const Params defaults = {1.0f};
  kelm3d_setup_node(node, KELM3D_UNIFORM_SCALE, 1, process, read_params, write_params, &defaults, sizeof defaults);
}
