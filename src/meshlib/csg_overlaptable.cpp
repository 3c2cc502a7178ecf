/*
 * Keeps, for each face of a mesh, a growable list of face indices from the other mesh, each index
 * at most once, and a table holding these lists by value in face order. Index blocks are allocated
 * only when the first index is added, and then doubled whenever full. Adding a list to the table
 * copies its fields in and frees the caller's record. Destroying the table frees every list's
 * index block, the list array and the table.
 */
#include "meshlib/csg_overlaptable.h"

#include <cstring>

#include "meshlib/alloc.h"

csg_polygon_index_list* csg_create_polygon_index_list(uint32_t capacity) {
  auto* list = static_cast<csg_polygon_index_list*>(KELM3D_ALLOC(sizeof(csg_polygon_index_list)));
  if (list) list->capacity = capacity ? capacity : 1;
  return list;
}

int csg_add_index_to_polygon_list(csg_polygon_index_list* list, uint32_t index) {
  if (!list) return 1;
  // Duplicate check is a linear scan, so each add costs time in proportion to the list's current
  // count.
  for (uint32_t i = 0; i < list->count; ++i)
    if (list->indices[i] == index) return 0;
  // The first add allocates exactly `capacity` slots (32 for table lists); later adds double only
  // when full, e.g. count 32 of 32 gives 64.
  if (!list->indices || list->count == list->capacity) {
    uint32_t grown = list->capacity ? list->capacity : 1;
    if (list->indices) {
      // Doubling a capacity above 0x7FFFFFFF would wrap the 32-bit value, so the add fails instead
      // and the list is left unchanged.
      if (grown > 0x7FFFFFFFu) return 1;
      grown *= 2;
    }
    auto* indices = static_cast<uint32_t*>(KELM3D_ALLOC(size_t(grown) * sizeof(uint32_t)));
    if (!indices) return 1;
    // The new block is filled before the old one is freed, so on allocation failure the list still
    // holds all its indices.
    if (list->count) std::memcpy(indices, list->indices, size_t(list->count) * sizeof(uint32_t));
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

namespace {

bool grow_table(csg_overlaptable* table, uint32_t capacity) {
  auto* lists = static_cast<csg_polygon_index_list*>(KELM3D_ALLOC(size_t(capacity) * sizeof(csg_polygon_index_list)));
  if (!lists) return false;
  if (table->count) std::memcpy(lists, table->lists, size_t(table->count) * sizeof(csg_polygon_index_list));
  KELM3D_FREE(table->lists);
  table->lists = lists;
  table->capacity = capacity;
  return true;
}

}  // namespace

int csg_add_polygon_overlaptable(csg_overlaptable* table, csg_polygon_index_list* list) {
  if (!table || !list) return 1;
  if (table->count == table->capacity) {
    if (table->capacity > 0x7FFFFFFFu) return 1;
    // An empty table first gets room for 4 lists, then doubles: 4, 8, 16.
    if (!grow_table(table, table->capacity ? table->capacity * 2 : 4)) return 1;
  }
  // Copies the record, including its indices pointer, so the table now owns that block; only the
  // caller's record is freed.
  table->lists[table->count++] = *list;
  KELM3D_FREE(list);
  return 0;
}

csg_overlaptable* csg_create_overlaptable(const kelm3d_mesh* mesh) {
  auto* table = static_cast<csg_overlaptable*>(KELM3D_ALLOC(sizeof(csg_overlaptable)));
  if (!table) return nullptr;
  table->mesh = mesh;
  const uint32_t nf = kelm3d_face_count(mesh);
  // A mesh with no faces gives a table with no list array.
  if (nf && !grow_table(table, nf)) {
    KELM3D_FREE(table);
    return nullptr;
  }
  // Each list starts with its face number, room for 32 indices, no entries and no block yet.
  for (uint32_t i = 0; i < nf; ++i) table->lists[i] = csg_polygon_index_list{i, 32, 0, nullptr};
  table->count = nf;
  return table;
}

void csg_destroy_overlaptable(csg_overlaptable* table) {
  if (!table) return;
  for (uint32_t i = 0; i < table->count; ++i) KELM3D_FREE(table->lists[i].indices);
  KELM3D_FREE(table->lists);
  KELM3D_FREE(table);
}
