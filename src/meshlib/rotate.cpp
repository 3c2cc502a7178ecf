/*
 * Rotates a deformed copy of the input mesh about the origin by the three angles a, b and c, then
 * refreshes the face planes and bounding box. rotate_creator registers zero defaults, so a new
 * node leaves the mesh unchanged.
 */
#include <cmath>

#include "meshlib/matrix.h"
#include "meshlib/node_helpers.h"
#include "meshlib/node_types.h"
#include "meshlib/vector.h"

namespace {

struct Params {
  float a, b, c;
};

const kelm3d_field kFields[] = {
  KELM3D_FIELD(KELM3D_FIELD_F32, Params, a), KELM3D_FIELD(KELM3D_FIELD_F32, Params, b), KELM3D_FIELD(KELM3D_FIELD_F32, Params, c),
};
KELM3D_PARAM_CALLBACKS(kFields)

int process(kelm3d_node* node) {
  const Params* p = static_cast<const Params*>(node->params);
  kelm3d_mesh* mesh = kelm3d_begin_deform(node);
  if (!mesh) return 1;
  kelm3d_vertex_list* list = mesh->vertices;
  const uint32_t count = list ? list->count : 0;
  float m[16];
  // One matrix is built before the loop and reused for every vertex, position and normal alike.
  kelm3d_mat4_rotation_xyz(m, p->a, p->b, p->c);
  for (uint32_t i = 0; i < count; ++i) {
    kelm3d_vertex& v = list->items[i];
    kelm3d_mat4_transform_point(m, &v.x, &v.x);
    kelm3d_mat4_transform_point(m, &v.nx, &v.nx);
  }
  kelm3d_compute_face_planes(mesh);
  kelm3d_compute_bbox(mesh);
  return 0;
}

}  // namespace

void rotate_creator(kelm3d_node* node) {
  const Params defaults = {0.0f, 0.0f, 0.0f};
  kelm3d_setup_node(node, KELM3D_ROTATE, 1, process, read_params, write_params, &defaults, sizeof defaults);
}
