/*
 * Gives vertices planar texture coordinates. Each position is shifted by the centre, divided by
 * the size and offset by 0.5, then turned by a rotation matrix built from the parameters; two of
 * the turned coordinates become u and v. kelm3d_map_face_corners uses the same matrix to apply any
 * vertex map to the corners of each face.
 */
#include "meshlib/matrix.h"
#include "meshlib/node_helpers.h"
#include "meshlib/node_types.h"
#include "meshlib/uv_mapping.h"

const kelm3d_uv_params kelm3d_uv_defaults = {1, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};

void kelm3d_uv_matrix(const kelm3d_uv_params* p, float* m) {
  kelm3d_mat4_rotation_xyz(m, p->rotation[0], p->rotation[1], p->rotation[2]);
}

void kelm3d_planar_map(const kelm3d_uv_params* p, const float* m, int axis, kelm3d_vertex* v) {
  // Axis values outside 1 to 3 leave the vertex unchanged.
  if (axis < 1 || axis > 3) return;
  float q[3] = {(v->x - p->centre[0]) / p->size[0] + 0.5f, (v->y - p->centre[1]) / p->size[1] + 0.5f,
                (v->z - p->centre[2]) / p->size[2] + 0.5f};
  float r[3];
  kelm3d_mat4_transform_point(m, q, r);
  // With zero rotation, size 1 and centre 0, the vertex (0.25, -0.5, 0) gives q = (0.75, 0, 0.5),
  // and axis 3 then sets u = 0.75 and v = 0.
  switch (axis) {
    case 1: v->u = r[2], v->v = r[1]; break;
    case 2: v->u = r[0], v->v = r[2]; break;
    case 3: v->u = r[0], v->v = r[1]; break;
  }
}

int kelm3d_map_face_corners(kelm3d_node* node, kelm3d_vertex_map_fn map) {
  const kelm3d_uv_params* p = static_cast<const kelm3d_uv_params*>(node->params);
  kelm3d_mesh* out = kelm3d_share_input(node);
  if (!out) return 1;
  float m[16];
  kelm3d_uv_matrix(p, m);
  const uint32_t nv = kelm3d_vertex_count(out);
  for (uint32_t i = 0; i < kelm3d_face_count(out); ++i) {
    const kelm3d_face& f = out->faces->items[i];
    for (int k = 0; k < 3; ++k)
      if (f.v[k] < nv) map(p, m, &out->vertices->items[f.v[k]]);
  }
  return 0;
}

namespace {

using Params = kelm3d_uv_params;
const kelm3d_field kFields[] = {KELM3D_FIELD(KELM3D_FIELD_U8, Params, axis), KELM3D_UV_TRANSFORM_FIELDS};
KELM3D_PARAM_CALLBACKS(kFields)

int process(kelm3d_node* node) {
  const Params* p = static_cast<const Params*>(node->params);
  kelm3d_mesh* out = kelm3d_share_input(node);
  if (!out) return 1;
  float m[16];
  kelm3d_uv_matrix(p, m);
  for (uint32_t i = 0; i < kelm3d_vertex_count(out); ++i) kelm3d_planar_map(p, m, p->axis, &out->vertices->items[i]);
  return 0;
}

}  // namespace

void planaruv_creator(kelm3d_node* node) {
  kelm3d_setup_node(node, KELM3D_PLANAR_UV, 1, process, read_params, write_params, &kelm3d_uv_defaults,
                    sizeof kelm3d_uv_defaults);
}
