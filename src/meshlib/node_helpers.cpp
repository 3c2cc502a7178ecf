/*
 * Shared building blocks for node process callbacks. Generators call kelm3d_begin_generator, push
 * vertices and add quads, while one-input nodes take their output from the input mesh by sharing
 * or copying it. Each of these installs the new mesh through kelm3d_set_output, so the node owns
 * it and any earlier output loses one count.
 */
#include "meshlib/node_helpers.h"

#include <cmath>
#include <cstring>

#include "meshlib/error.h"

float kelm3d_spow(float x, float e) {
  // Near-zero inputs return 0, so pow never gets a zero base; for example spow(-8, 1/3) gives -2.
  if (std::fabs(x) < 0.00001f) return 0.0f;
  float s = x < 0.0f ? -1.0f : 1.0f;
  return s * std::pow(std::fabs(x), e);
}

void kelm3d_recompute(kelm3d_mesh* mesh) {
  kelm3d_compute_face_planes(mesh);
  kelm3d_compute_vertex_normals(mesh);
  kelm3d_compute_bbox(mesh);
}

kelm3d_mesh* kelm3d_begin_generator(kelm3d_node* node, size_t vertices, size_t faces) {
  if (vertices > KELM3D_MAX_ITEMS || faces > KELM3D_MAX_ITEMS) {
    kelm3d_set_error(KELM3D_ERROR_LIMIT);
    return nullptr;
  }
  kelm3d_mesh* mesh = kelm3d_new_mesh();
  if (!mesh) return nullptr;
  // A zero count still gets room for 2 items, so neither list is ever created empty.
  mesh->vertices = kelm3d_create_vertex_list(uint32_t(vertices ? vertices : 2));
  mesh->faces = kelm3d_create_face_list(uint32_t(faces ? faces : 2));
  if (!mesh->vertices || !mesh->faces) {
    kelm3d_destroy_mesh(mesh);
    return nullptr;
  }
  kelm3d_set_output(node, mesh);
  return mesh;
}

void kelm3d_push_vertex(kelm3d_mesh* mesh, float x, float y, float z) {
  kelm3d_vertex v;
  std::memset(&v, 0, sizeof v);
  v.x = x;
  v.y = y;
  v.z = z;
  kelm3d_add_vertex_to_list(mesh->vertices, &v);
}

void kelm3d_add_quad(kelm3d_mesh* mesh, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const uint32_t q[4] = {a, b, c, d};
  kelm3d_add_polygon(mesh, q, 4, -1);
}

void kelm3d_add_torus_quads(kelm3d_mesh* mesh, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t i1 = (i + 1) % n;
    for (uint32_t j = 0; j < n; ++j) {
      uint32_t j1 = (j + 1) % n;
      // Row i + 1 wraps to row 0 and column j + 1 to column 0; with n = 3 and i = j = 2 this adds
      // the quad 6, 8, 2, 0.
      kelm3d_add_quad(mesh, i * n + j1, i * n + j, i1 * n + j, i1 * n + j1);
    }
  }
}

void kelm3d_add_sphere_quads(kelm3d_mesh* mesh, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t i1 = (i + 1) % n;
    for (uint32_t j = 0; j < n; ++j) {
      uint32_t j1 = (j + 1) % n;
      // This uses the same grid and wrap as the torus quads, but starts from the next row, so the
      // corners turn the other way; with n = 3 and i = j = 2 it adds 0, 2, 8, 6.
      kelm3d_add_quad(mesh, n * i1 + j1, n * i1 + j, n * i + j, n * i + j1);
    }
  }
}

kelm3d_mesh* kelm3d_share_input(kelm3d_node* node) {
  // Unlike kelm3d_copy_input, this also needs a parameter block.
  if (!node->input_meshes[0] || !node->params) return nullptr;
  kelm3d_mesh* out = kelm3d_copy_mesh(node->input_meshes[0], KELM3D_SHARE);
  kelm3d_set_output(node, out);
  return out;
}

kelm3d_mesh* kelm3d_copy_input(kelm3d_node* node) {
  if (!node->input_meshes[0]) return nullptr;
  kelm3d_mesh* out = kelm3d_copy_mesh(node->input_meshes[0], KELM3D_COPY_ALL);
  if (out) kelm3d_set_output(node, out);
  return out;
}

kelm3d_mesh* kelm3d_begin_deform(kelm3d_node* node) {
  kelm3d_mesh* out = kelm3d_share_input(node);
  if (out) kelm3d_vertex_list_changed(out->vertices);
  return out;
}
