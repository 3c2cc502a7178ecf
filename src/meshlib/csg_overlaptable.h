#pragma once
// For every triangle of one mesh, the triangles of the other mesh it meets.
#include <cstdint>

#include "meshlib/mesh.h"

// The index block (room for `capacity` indices) is allocated with the first
// index, so that the many faces without partners cost no block of their own.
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
  csg_polygon_index_list* lists;  // one per face of the mesh, in face order
};

// An empty list with room for `capacity` indices (at least one), or none.
csg_polygon_index_list* csg_create_polygon_index_list(uint32_t capacity);
// Adds the index unless present (doubling the capacity when full); 0, or 1
// when the list is missing or memory runs out.
int csg_add_index_to_polygon_list(csg_polygon_index_list* list, uint32_t index);
void csg_destroy_polygon_index_list(csg_polygon_index_list* list);

// A table holding one empty list (capacity 32) per face of the mesh, or none.
csg_overlaptable* csg_create_overlaptable(const kelm3d_mesh* mesh);
// Appends a list (doubling the table's capacity when full). On success the
// table takes the list over and the list's own record is freed; 0, or 1 when
// the table cannot grow (the list stays the caller's).
int csg_add_polygon_overlaptable(csg_overlaptable* table, csg_polygon_index_list* list);
void csg_destroy_overlaptable(csg_overlaptable* table);
