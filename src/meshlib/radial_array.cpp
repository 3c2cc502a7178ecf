/*
 * Builds one mesh from count copies of the input, each turned about the centre by a further step
 * of total_angle / count around the chosen axis. A vertex-only working copy is rewritten for each
 * turn and appended to the output.
 */
#include "meshlib/error.h"
#include "meshlib/matrix.h"
#include "meshlib/node_helpers.h"
#include "meshlib/node_types.h"

namespace {

struct Params {
  uint8_t axis;
  uint8_t count;
  float centre[3];
  float total_angle;
};

const kelm3d_field kFields[] = {
    KELM3D_FIELD(KELM3D_FIELD_U8, Params, axis),       KELM3D_FIELD(KELM3D_FIELD_U8, Params, count),
    KELM3D_FIELD(KELM3D_FIELD_F32, Params, centre[0]), KELM3D_FIELD(KELM3D_FIELD_F32, Params, centre[1]),
    KELM3D_FIELD(KELM3D_FIELD_F32, Params, centre[2]), KELM3D_FIELD(KELM3D_FIELD_F32, Params, total_angle),
};
KELM3D_PARAM_CALLBACKS(kFields)

int process(kelm3d_node* node) {
  const Params* p = static_cast<const Params*>(node->params);
  kelm3d_mesh* in = node->input_meshes[0];
  if (!p || !in) return 1;
  // Limits are checked on the product before anything is allocated; for example, count 5 and 1000
  // vertices make 5000.
  if (size_t(p->count) * kelm3d_vertex_count(in) > KELM3D_MAX_ITEMS ||
      size_t(p->count) * kelm3d_face_count(in) > KELM3D_MAX_ITEMS) {
    kelm3d_set_error(KELM3D_ERROR_LIMIT);
    return 1;
  }
  kelm3d_mesh* out = kelm3d_new_mesh();
  if (!out) return 1;
  // The output is installed before its lists exist, so any later failure still leaves it owned by
  // the node.
  kelm3d_set_output(node, out);
  out->vertices = kelm3d_create_vertex_list(2);
  out->faces = kelm3d_create_face_list(2);
  if (!out->vertices || !out->faces) return 1;
  kelm3d_mesh* w = kelm3d_copy_mesh(in, KELM3D_COPY_VERTICES);
  if (!w) return 1;
  const uint32_t nv = kelm3d_vertex_count(in);
  // theta starts at 0, so the first copy is unturned. The default 5 copies over 6.2831855 are
  // 1.2566 apart, and the last sits at 5.0265 rather than back on the first. With count 0 no copy
  // is made.
  const float step = p->total_angle / float(p->count);
  float theta = 0.0f;
  int failed = 0;
  for (uint32_t c = 0; c < p->count && !failed; ++c) {
    float r[16];
    // Axis values other than 1, 2 and 4 leave the copies unturned.
    if (p->axis == 1) kelm3d_mat4_rotation_x(r, theta);
    else if (p->axis == 2) kelm3d_mat4_rotation_y(r, theta);
    else if (p->axis == 4) kelm3d_mat4_rotation_z(r, theta);
    else kelm3d_mat4_identity(r);
    for (uint32_t v = 0; v < nv; ++v) {
      const kelm3d_vertex& src = in->vertices->items[v];
      kelm3d_vertex& dst = w->vertices->items[v];
      float rel[3] = {src.x - p->centre[0], src.y - p->centre[1], src.z - p->centre[2]};
      kelm3d_mat4_transform_point(r, rel, &dst.x);
      dst.x += p->centre[0];
      dst.y += p->centre[1];
      dst.z += p->centre[2];
      // Normals go through the same rotation, without the centre shift.
      kelm3d_mat4_transform_point(r, &src.nx, &dst.nx);
    }
    failed = kelm3d_append_mesh(out, w);
    theta += step;
  }
  kelm3d_destroy_mesh(w);
  if (failed) return 1;
  // Vertex normals come from the rotation, so only planes and the bounding box are computed here.
  kelm3d_compute_face_planes(out);
  kelm3d_compute_bbox(out);
  return 0;
}

}  // namespace

void radialarray_creator(kelm3d_node* node) {
  const Params defaults = {2, 5, {1.0f, 0.0f, 0.0f}, 6.2831855f};
  kelm3d_setup_node(node, KELM3D_RADIAL_ARRAY, 1, process, read_params, write_params, &defaults, sizeof defaults);
}
