#pragma once
// The mesh record and the operations every node type uses.
#include <cstdint>

#include "meshlib/mesh_primitives.h"

struct kelm3d_mesh {
  kelm3d_vertex_list* vertices;    // or none
  kelm3d_face_list* faces;         // or none
  kelm3d_edge_list* edges;         // or none
  kelm3d_material_list* materials; // or none
  float bbox_min[3];
  float bbox_max[3];
  uint32_t refcount;
};

// Copy flags.
enum : uint32_t {
  KELM3D_COPY_VERTICES = 1,
  KELM3D_COPY_EDGES = 2,
  KELM3D_COPY_FACES = 4,
  KELM3D_COPY_MATERIALS = 8,
  KELM3D_COPY_ALL = 15,
  KELM3D_SHARE = 0,
};

kelm3d_mesh* kelm3d_new_mesh();
void kelm3d_destroy_mesh(kelm3d_mesh* mesh);
kelm3d_mesh* kelm3d_copy_mesh(kelm3d_mesh* mesh, uint32_t flags);
void kelm3d_set_vertex_list(kelm3d_mesh* mesh, kelm3d_vertex_list* list);
void kelm3d_set_face_list(kelm3d_mesh* mesh, kelm3d_face_list* list);

// Adds the triangle fan (i0, ik, ik+1); index of the last face added, or -1.
int32_t kelm3d_add_polygon(kelm3d_mesh* mesh, const uint32_t* indices, uint32_t count, int32_t material);
void kelm3d_compute_face_planes(kelm3d_mesh* mesh);
void kelm3d_compute_vertex_normals(kelm3d_mesh* mesh);
void kelm3d_compute_bbox(kelm3d_mesh* mesh);
void kelm3d_flip_mesh(kelm3d_mesh* mesh);
void kelm3d_flip_face(kelm3d_mesh* mesh, uint32_t face);
// Appends b to a; 0 on success, 1 when either is missing, both are the same
// mesh, or the result would pass KELM3D_MAX_ITEMS vertices or faces.
int kelm3d_append_mesh(kelm3d_mesh* a, kelm3d_mesh* b);
void kelm3d_build_edges(kelm3d_mesh* mesh);

// Item counts, 0 for an absent list.
uint32_t kelm3d_vertex_count(const kelm3d_mesh* mesh);
uint32_t kelm3d_face_count(const kelm3d_mesh* mesh);
