#pragma once
// For every triangle of one mesh, the triangles of the other mesh it meets.
#include <cstdint>

#include "meshlib/mesh.h"

struct csg_polygon_index_list {
  uint32_t polygon;   // the owning face
  uint32_t capacity;
  uint32_t count;
  uint32_t* indices;  // faces of the other mesh, each once, in the order found
};

struct csg_overlaptable {
  const kelm3d_mesh* mesh;
  uint32_t capacity;
  uint32_t count;
  csg_polygon_index_list** lists;  // one per face of the mesh, in face order
};

// A list with room for `capacity` indices (at least one), or none.
csg_polygon_index_list* csg_create_polygon_index_list(uint32_t capacity);
// Adds the index unless present (doubling the capacity when full); 0, or 1
// when the list is missing or cannot grow.
int csg_add_index_to_polygon_list(csg_polygon_index_list* list, uint32_t index);
void csg_destroy_polygon_index_list(csg_polygon_index_list* list);

// A table holding one empty list (capacity 32) per face of the mesh, or none
// (nothing stays allocated).
csg_overlaptable* csg_create_overlaptable(const kelm3d_mesh* mesh);
// Appends a list, which the table then owns (doubling the capacity when full);
// 0, or 1 when it cannot grow (the list stays the caller's).
int csg_add_polygon_overlaptable(csg_overlaptable* table, csg_polygon_index_list* list);
void csg_destroy_overlaptable(csg_overlaptable* table);
