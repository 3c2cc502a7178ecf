#include "meshlib/csg_overlaptable.h"

#include <cstring>

#include "meshlib/alloc.h"

csg_polygon_index_list* csg_create_polygon_index_list(uint32_t capacity) {
  if (capacity == 0) capacity = 1;
  auto* list = static_cast<csg_polygon_index_list*>(KELM3D_ALLOC(sizeof(csg_polygon_index_list)));
  if (!list) return nullptr;
  list->indices = static_cast<uint32_t*>(KELM3D_ALLOC(size_t(capacity) * sizeof(uint32_t)));
  if (!list->indices) {
    KELM3D_FREE(list);
    return nullptr;
  }
  list->capacity = capacity;
  return list;
}

int csg_add_index_to_polygon_list(csg_polygon_index_list* list, uint32_t index) {
  if (!list) return 1;
  for (uint32_t i = 0; i < list->count; ++i)
    if (list->indices[i] == index) return 0;
  if (list->count == list->capacity) {
    if (list->capacity > 0x7FFFFFFFu) return 1;
    const uint32_t grown = list->capacity * 2;
    auto* indices = static_cast<uint32_t*>(KELM3D_ALLOC(size_t(grown) * sizeof(uint32_t)));
    if (!indices) return 1;
    std::memcpy(indices, list->indices, size_t(list->count) * sizeof(uint32_t));
    KELM3D_FREE(list->indices);
    list->indices = indices;
    list->capacity = grown;
  }
  list->indices[list->count++] = index;
  return 0;
}

void csg_destroy_polygon_index_list(csg_polygon_index_list* list) {
  if (!list) return;
  KELM3D_FREE(list->indices);
  KELM3D_FREE(list);
}

int csg_add_polygon_overlaptable(csg_overlaptable* table, csg_polygon_index_list* list) {
  if (!table || !list) return 1;
  if (table->count == table->capacity) {
    if (table->capacity > 0x7FFFFFFFu) return 1;
    const uint32_t grown = table->capacity ? table->capacity * 2 : 4;
    auto** lists = static_cast<csg_polygon_index_list**>(KELM3D_ALLOC(size_t(grown) * sizeof(csg_polygon_index_list*)));
    if (!lists) return 1;
    if (table->count) std::memcpy(lists, table->lists, size_t(table->count) * sizeof(*lists));
    KELM3D_FREE(table->lists);
    table->lists = lists;
    table->capacity = grown;
  }
  table->lists[table->count++] = list;
  return 0;
}

csg_overlaptable* csg_create_overlaptable(const kelm3d_mesh* mesh) {
  auto* table = static_cast<csg_overlaptable*>(KELM3D_ALLOC(sizeof(csg_overlaptable)));
  if (!table) return nullptr;
  table->mesh = mesh;
  const uint32_t nf = kelm3d_face_count(mesh);
  if (nf) {
    table->lists = static_cast<csg_polygon_index_list**>(KELM3D_ALLOC(size_t(nf) * sizeof(*table->lists)));
    if (!table->lists) {
      KELM3D_FREE(table);
      return nullptr;
    }
    table->capacity = nf;
  }
  for (uint32_t i = 0; i < nf; ++i) {
    csg_polygon_index_list* list = csg_create_polygon_index_list(32);
    if (!list || csg_add_polygon_overlaptable(table, list) != 0) {
      csg_destroy_polygon_index_list(list);
      csg_destroy_overlaptable(table);
      return nullptr;
    }
    list->polygon = i;
  }
  return table;
}

void csg_destroy_overlaptable(csg_overlaptable* table) {
  if (!table) return;
  for (uint32_t i = 0; i < table->count; ++i) csg_destroy_polygon_index_list(table->lists[i]);
  KELM3D_FREE(table->lists);
  KELM3D_FREE(table);
}
