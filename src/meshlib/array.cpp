/*
 * Implements a node that tiles its single input mesh into a grid of copies: count[a] copies along
 * each axis, spacing[a] apart, centred on the original. For each grid cell, a scratch copy of the
 * input's vertices is shifted and appended to a fresh output mesh. The output's derived data is
 * recomputed once all copies are in.
 */
#include <cstring>

#include "meshlib/error.h"
#include "meshlib/node_helpers.h"
#include "meshlib/node_types.h"

namespace {

struct Params {
  uint8_t count[3];
  float spacing[3];
};

const kelm3d_field kFields[] = {
    KELM3D_FIELD(KELM3D_FIELD_U8, Params, count[0]),    KELM3D_FIELD(KELM3D_FIELD_U8, Params, count[1]),
    KELM3D_FIELD(KELM3D_FIELD_U8, Params, count[2]),    KELM3D_FIELD(KELM3D_FIELD_F32, Params, spacing[0]),
    KELM3D_FIELD(KELM3D_FIELD_F32, Params, spacing[1]), KELM3D_FIELD(KELM3D_FIELD_F32, Params, spacing[2]),
};
KELM3D_PARAM_CALLBACKS(kFields)

int process(kelm3d_node* node) {
  const Params* p = static_cast<const Params*>(node->params);
  kelm3d_mesh* in = node->input_meshes[0];
  if (!p || !in) return 1;
  // Counts are bytes, so there are at most 255^3 copies. The product is checked against the item
  // cap for vertices and faces before anything is allocated. A zero count on any axis gives no
  // copies at all.
  const size_t copies = size_t(p->count[0]) * p->count[1] * p->count[2];
  if (copies * kelm3d_vertex_count(in) > KELM3D_MAX_ITEMS || copies * kelm3d_face_count(in) > KELM3D_MAX_ITEMS) {
    kelm3d_set_error(KELM3D_ERROR_LIMIT);
    return 1;
  }
  kelm3d_mesh* out = kelm3d_new_mesh();
  if (!out) return 1;
  kelm3d_set_output(node, out);
  out->vertices = kelm3d_create_vertex_list(2);
  out->faces = kelm3d_create_face_list(2);
  if (!out->vertices || !out->faces) return 1;
  // The input's bounds are copied first; recompute below replaces them once the copies are in.
  std::memcpy(out->bbox_min, in->bbox_min, sizeof out->bbox_min);
  std::memcpy(out->bbox_max, in->bbox_max, sizeof out->bbox_max);
  // Only this scratch mesh's vertex positions are rewritten per cell. They are always read from
  // the untouched input, so offsets never accumulate.
  kelm3d_mesh* w = kelm3d_copy_mesh(in, KELM3D_COPY_VERTICES);
  if (!w) return 1;
  const uint32_t nv = kelm3d_vertex_count(in);
  int failed = 0;
  float start[3];
  // Centres the grid: count 3 with spacing 2 starts at -2, giving offsets -2, 0 and 2.
  for (int a = 0; a < 3; ++a) start[a] = -float(p->count[a] - 1) * p->spacing[a] / 2.0f;
  float off[3];
  off[0] = start[0];
  for (uint32_t i = 0; i < p->count[0] && !failed; ++i, off[0] += p->spacing[0]) {
    off[1] = start[1];
    for (uint32_t j = 0; j < p->count[1] && !failed; ++j, off[1] += p->spacing[1]) {
      off[2] = start[2];
      for (uint32_t k = 0; k < p->count[2] && !failed; ++k, off[2] += p->spacing[2]) {
        for (uint32_t v = 0; v < nv; ++v) {
          const kelm3d_vertex& src = in->vertices->items[v];
          kelm3d_vertex& dst = w->vertices->items[v];
          dst.x = src.x + off[0];
          dst.y = src.y + off[1];
          dst.z = src.z + off[2];
        }
        // A nonzero result stops all three loops at their next check; the scratch mesh is still
        // destroyed below.
        failed = kelm3d_append_mesh(out, w);
      }
    }
  }
  kelm3d_destroy_mesh(w);
  if (failed) return 1;
  kelm3d_recompute(out);
  return 0;
}

}  // namespace

void array_creator(kelm3d_node* node) {
  const Params defaults = {{1, 1, 1}, {0.0f, 0.0f, 0.0f}};
  kelm3d_setup_node(node, KELM3D_ARRAY, 1, process, read_params, write_params, &defaults, sizeof defaults);
}
