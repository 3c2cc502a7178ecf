/*
 * Gives every face of the mesh one material built from the name and colour parameters. A matching
 * entry in the mesh's list is overwritten with the new values, otherwise the material is appended;
 * the resulting index is stored in the parameters and on each face.
 */
#include <cstring>

#include "meshlib/node_helpers.h"
#include "meshlib/node_types.h"

namespace {

struct Params {
  char name[16];  // no terminator when all 16 are used
  uint8_t r, g, b;
  int32_t material;  // index in the last mesh processed; not in the file
};

const kelm3d_field kFields[] = {
    KELM3D_FIELD(KELM3D_FIELD_NAME16, Params, name),
    KELM3D_FIELD(KELM3D_FIELD_U8, Params, r),
    KELM3D_FIELD(KELM3D_FIELD_U8, Params, g),
    KELM3D_FIELD(KELM3D_FIELD_U8, Params, b),
};
KELM3D_PARAM_CALLBACKS(kFields)

int process(kelm3d_node* node) {
  Params* p = static_cast<Params*>(node->params);
  kelm3d_mesh* out = kelm3d_share_input(node);
  if (!out) return 1;
  // A mesh with no material list gets one with room for 8.
  if (!out->materials && !(out->materials = kelm3d_create_material_list(8))) return 1;
  kelm3d_material m;
  std::memset(&m, 0, sizeof m);
  std::memcpy(m.name, p->name, sizeof p->name);
  m.r = p->r;
  m.g = p->g;
  m.b = p->b;
  int32_t index = kelm3d_find_material(out->materials, &m);
  if (index < 0) index = kelm3d_add_material_to_list(out->materials, &m);
  else out->materials->items[index] = m;
  if (index < 0) return 1;
  p->material = index;
  for (uint32_t i = 0; i < kelm3d_face_count(out); ++i) out->faces->items[i].material = index;
  return 0;
}

}  // namespace

void surface_creator(kelm3d_node* node) {
  Params defaults;
  std::memset(&defaults, 0, sizeof defaults);
  // Seven bytes go into zeroed storage, so the rest of the 16-byte name stays zero and ends the
  // string.
  std::memcpy(defaults.name, "surface", 7);
  defaults.r = 127;
  defaults.g = 96;
  defaults.b = 63;
  defaults.material = -1;
  kelm3d_setup_node(node, KELM3D_SURFACE, 1, process, read_params, write_params, &defaults, sizeof defaults);
}
