/*
 * Moves each vertex of the node's mesh by a sine wave sampled along one coordinate of its
 * position, pushed along a direction picked by the mode, then calls kelm3d_recompute once all
 * vertices have moved; wave_creator registers the node with its parameter table and defaults.
 */
#include <cmath>

#include "meshlib/matrix.h"
#include "meshlib/node_helpers.h"
#include "meshlib/node_types.h"
#include "meshlib/vector.h"

namespace {

struct Params {
  uint8_t axis;
  uint8_t mode;
  float amplitude;
  float wavelength;
  float phase;
  float radius;
};

const kelm3d_field kFields[] = {
  KELM3D_FIELD(KELM3D_FIELD_U8, Params, axis), KELM3D_FIELD(KELM3D_FIELD_U8, Params, mode), KELM3D_FIELD(KELM3D_FIELD_F32, Params, amplitude), KELM3D_FIELD(KELM3D_FIELD_F32, Params, wavelength), KELM3D_FIELD(KELM3D_FIELD_F32, Params, phase), KELM3D_FIELD(KELM3D_FIELD_F32, Params, radius),
};
KELM3D_PARAM_CALLBACKS(kFields)

int process(kelm3d_node* node) {
  const Params* p = static_cast<const Params*>(node->params);
  kelm3d_mesh* mesh = kelm3d_begin_deform(node);
  if (!mesh) return 1;
  kelm3d_vertex_list* list = mesh->vertices;
  const uint32_t count = list ? list->count : 0;
  // Axis 1 samples x, axis 2 samples y, and any other value samples z.
  const int a = p->axis == 1 ? 0 : p->axis == 2 ? 1 : 2;
  // A zero wavelength gives w = 0, so every vertex gets the same sin(phase) * amplitude instead of
  // a division by zero.
  const float w = p->wavelength == 0.0f ? 0.0f : 1.0f / p->wavelength;
  for (uint32_t i = 0; i < count; ++i) {
    float* pos = &list->items[i].x;
    float len = kelm3d_vec3_length(pos);
    // Example: wavelength 2, pos[a] 0.5 and phase 0 give sin(0.5 * 0.5 * 2π) = sin(π/2) = 1, so e
    // equals amplitude.
    float e = std::sin(w * pos[a] * 2.0f * KELM3D_PI + p->phase) * p->amplitude;
    // With a positive radius, vertices within it stay put and those beyond get the wave scaled by
    // len / radius, twice as much at twice the radius.
    if (p->radius > 0.0f) e = len > p->radius ? e * (len / p->radius) : 0.0f;
    float dir[3];
    // Modes 1 to 3 push along a fixed axis, 4 to 6 outward in one coordinate plane, and any other
    // value outward from the origin.
    switch (p->mode) {
      case 1: dir[0] = 1.0f, dir[1] = 0.0f, dir[2] = 0.0f; break;
      case 2: dir[0] = 0.0f, dir[1] = 1.0f, dir[2] = 0.0f; break;
      case 3: dir[0] = 0.0f, dir[1] = 0.0f, dir[2] = 1.0f; break;
      case 4: dir[0] = pos[0], dir[1] = pos[1], dir[2] = 0.0f; break;
      case 5: dir[0] = pos[0], dir[1] = 0.0f, dir[2] = pos[2]; break;
      case 6: dir[0] = 0.0f, dir[1] = pos[1], dir[2] = pos[2]; break;
      default: dir[0] = pos[0], dir[1] = pos[1], dir[2] = pos[2]; break;
    }
    kelm3d_vec3_normalize(dir, dir);
    for (int k = 0; k < 3; ++k) pos[k] += dir[k] * e;
  }
  kelm3d_recompute(mesh);
  return 0;
}

}  // namespace

void wave_creator(kelm3d_node* node) {
  const Params defaults = {1, 7, 0.0f, 0.0f, 0.0f, 0.0f};
  kelm3d_setup_node(node, KELM3D_WAVE, 1, process, read_params, write_params, &defaults, sizeof defaults);
}
