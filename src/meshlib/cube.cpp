/*
 * Generates a cube centred on the origin with edges from -0.5 to 0.5, built from 8 shared corners
 * and 12 triangles, two per side.
 */
#include "meshlib/node_helpers.h"
#include "meshlib/node_types.h"

namespace {

const float kCorners[8][3] = {
    {0.5f, 0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f}, {-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f},
    {0.5f, 0.5f, 0.5f},  {-0.5f, 0.5f, 0.5f},  {-0.5f, -0.5f, 0.5f},  {0.5f, -0.5f, 0.5f},
};

// Each side's two triangles share one diagonal, e.g. {2,1,0} and {3,2,0} both use corners 2 and 0
// on the z = -0.5 side.
const uint32_t kFaces[12][3] = {
    {2, 1, 0}, {3, 2, 0}, {6, 7, 4}, {5, 6, 4}, {6, 5, 1}, {2, 6, 1},
    {3, 0, 4}, {7, 3, 4}, {1, 5, 4}, {0, 1, 4}, {6, 2, 3}, {7, 6, 3},
};

int process(kelm3d_node* node) {
  kelm3d_mesh* mesh = kelm3d_begin_generator(node, 8, 12);
  if (!mesh) return 1;
  for (const auto& c : kCorners) kelm3d_push_vertex(mesh, c[0], c[1], c[2]);
  for (const auto& f : kFaces) kelm3d_add_polygon(mesh, f, 3, -1);
  kelm3d_recompute(mesh);
  return 0;
}

}  // namespace

void cube_creator(kelm3d_node* node) {
  kelm3d_setup_node(node, KELM3D_CUBE, 0, process, nullptr, nullptr, nullptr, 0);
}
