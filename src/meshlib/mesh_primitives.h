#pragma once
// The four item kinds of a mesh and the lists that hold them.
#include <cstddef>
#include <cstdint>

constexpr uint32_t KELM3D_NONE = 0xFFFFFFFFu;
constexpr uint32_t KELM3D_VERTEX_EDGE_SLOTS = 10;
// Largest number of vertices or faces a list may hold (edges: three times as many).
constexpr uint32_t KELM3D_MAX_ITEMS = 4194304u;

struct kelm3d_vertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
  uint32_t edge_count;
  uint32_t edges[KELM3D_VERTEX_EDGE_SLOTS];
};

struct kelm3d_face {
  uint32_t v[3];  // counter-clockwise seen from the front
  uint32_t e[3];  // edge k joins corner k and corner k+1
  float nx, ny, nz, d;
  int32_t material;        // -1 for none
  int32_t classification;  // written by the boolean operations
};

struct kelm3d_edge {
  uint32_t a, b;
  uint32_t face1, face2;  // face2 is KELM3D_NONE while one face uses the edge
};

struct kelm3d_material {
  char name[17];
  uint8_t r, g, b;
};

// Hash index that speeds up kelm3d_find_vertex / kelm3d_find_edge; built on
// demand, kept up to date by the list's add operation.
struct kelm3d_lookup;

// One layout for all four kinds.
template <class T>
struct kelm3d_list {
  uint32_t capacity;
  uint32_t count;
  T* items;
  uint32_t refcount;
  kelm3d_lookup* lookup;
};

using kelm3d_vertex_list = kelm3d_list<kelm3d_vertex>;
using kelm3d_face_list = kelm3d_list<kelm3d_face>;
using kelm3d_edge_list = kelm3d_list<kelm3d_edge>;
using kelm3d_material_list = kelm3d_list<kelm3d_material>;

kelm3d_vertex_list* kelm3d_create_vertex_list(uint32_t capacity);
kelm3d_face_list* kelm3d_create_face_list(uint32_t capacity);
kelm3d_edge_list* kelm3d_create_edge_list(uint32_t capacity);
kelm3d_material_list* kelm3d_create_material_list(uint32_t capacity);

void kelm3d_destroy_vertex_list(kelm3d_vertex_list* list);
void kelm3d_destroy_face_list(kelm3d_face_list* list);
void kelm3d_destroy_edge_list(kelm3d_edge_list* list);
void kelm3d_destroy_material_list(kelm3d_material_list* list);

// Index of the new item, or -1.
int32_t kelm3d_add_vertex_to_list(kelm3d_vertex_list* list, const kelm3d_vertex* item);
int32_t kelm3d_add_face_to_list(kelm3d_face_list* list, const kelm3d_face* item);
int32_t kelm3d_add_edge_to_list(kelm3d_edge_list* list, const kelm3d_edge* item);
int32_t kelm3d_add_material_to_list(kelm3d_material_list* list, const kelm3d_material* item);

// Make room for at least `capacity` items without changing them: 0, or 1 when
// the capacity passes the kind's limit or memory runs out (the list is kept).
int kelm3d_reserve_vertex_list(kelm3d_vertex_list* list, size_t capacity);
int kelm3d_reserve_face_list(kelm3d_face_list* list, size_t capacity);
int kelm3d_reserve_edge_list(kelm3d_edge_list* list, size_t capacity);

kelm3d_vertex_list* kelm3d_copy_vertex_list(const kelm3d_vertex_list* list);
kelm3d_face_list* kelm3d_copy_face_list(const kelm3d_face_list* list);
kelm3d_edge_list* kelm3d_copy_edge_list(const kelm3d_edge_list* list);
kelm3d_material_list* kelm3d_copy_material_list(const kelm3d_material_list* list);

// First vertex whose position equals (x, y, z) exactly, else -1.
int32_t kelm3d_find_vertex(kelm3d_vertex_list* list, float x, float y, float z);
// First edge joining a and b in either order, else -1.
int32_t kelm3d_find_edge(kelm3d_edge_list* list, uint32_t a, uint32_t b);
// First material with the same name, else -1.
int32_t kelm3d_find_material(const kelm3d_material_list* list, const kelm3d_material* material);

// Code that writes vertex positions or edge ends directly into a list's items
// calls this afterwards so that later searches see the new values.
void kelm3d_vertex_list_changed(kelm3d_vertex_list* list);
void kelm3d_edge_list_changed(kelm3d_edge_list* list);
