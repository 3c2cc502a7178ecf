/*
 * Growable item lists for the four kinds, plus an optional hash index behind vertex and edge
 * searches. Lists count their holders, grow by doubling within a per-kind limit, and copy as fresh
 * lists without an index. The index stores item indices, not pointers, so moving items on growth
 * keeps it valid. Vertex and edge adds extend it, and it is dropped whenever it falls out of step
 * with the list, then rebuilt by the next search.
 */
#include "meshlib/mesh_primitives.h"

#include <cstring>

#include "meshlib/alloc.h"
#include "meshlib/error.h"

// Open addressing with linear probing, kept at most half full so every probe run reaches an empty
// slot.
struct kelm3d_lookup {
  // Per slot: item index in the low half, the upper half of the key's hash in
  // the high half (so most probes need not touch the items); all ones = empty.
  uint64_t* slots;
  uint32_t mask;    // slot count - 1 (a power of two minus one)
  uint32_t indexed; // items [0, indexed) have been entered
  // Occupied slots; duplicates and NaN positions are not entered, so this can be below indexed.
  uint32_t used;
};

namespace {

// Lists shorter than this are searched linearly.
constexpr uint32_t kLookupThreshold = 32;

// Spreads every input bit over the word: the low half chooses the start slot, and the high half
// becomes the tag.
uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

// The bit pattern is the hash key, with both zeros mapped to 0 so that positions equal under ==
// also hash alike.
uint32_t float_key(float f) {
  if (f == 0.0f) return 0;  // +0 and -0 compare equal
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// Search keys of the two searchable kinds.
struct VertexKey {
  float x, y, z;
  static VertexKey of(const kelm3d_vertex& v) { return {v.x, v.y, v.z}; }
  bool usable() const { return x == x && y == y && z == z; }  // NaN never matches
  uint64_t hash() const {
    return mix((uint64_t(float_key(x)) << 32 | float_key(y)) ^ mix(float_key(z) + 0x9e3779b97f4a7c15ULL));
  }
  bool matches(const kelm3d_vertex& v) const { return v.x == x && v.y == y && v.z == z; }
};

struct EdgeKey {
  uint32_t lo, hi;
  static EdgeKey make(uint32_t a, uint32_t b) { return a < b ? EdgeKey{a, b} : EdgeKey{b, a}; }
  static EdgeKey of(const kelm3d_edge& e) { return make(e.a, e.b); }
  bool usable() const { return true; }
  uint64_t hash() const { return mix(uint64_t(lo) << 32 | hi); }
  bool matches(const kelm3d_edge& e) const { return (e.a == lo && e.b == hi) || (e.a == hi && e.b == lo); }
};

// Ties each searchable item type to its key; only vertices and edges have one, so only those two
// kinds get an index.
template <class T> struct KeyOf;
template <> struct KeyOf<kelm3d_vertex> { using type = VertexKey; };
template <> struct KeyOf<kelm3d_edge> { using type = EdgeKey; };

template <class T> uint32_t item_limit() { return KELM3D_MAX_ITEMS; }
template <> uint32_t item_limit<kelm3d_edge>() { return 3 * KELM3D_MAX_ITEMS; }

// Frees the index and nulls the pointer, so the next search over enough items builds a fresh one.
void drop_lookup(kelm3d_lookup*& lookup) {
  if (!lookup) return;
  KELM3D_FREE(lookup->slots);
  KELM3D_FREE(lookup);
  lookup = nullptr;
}

// Enters item i; the first of equal items keeps the slot.
constexpr uint64_t kEmptySlot = ~uint64_t(0);

// Probes from the hash's low bits; a slot whose tag and item both match means an equal item is
// already entered. Otherwise item i is stored as tag | i in the first empty slot.
template <class T>
void lookup_insert(kelm3d_lookup* lk, const T* items, uint32_t i) {
  using Key = typename KeyOf<T>::type;
  Key key = Key::of(items[i]);
  if (!key.usable()) return;
  const uint64_t h = key.hash();
  const uint64_t tag = h & 0xFFFFFFFF00000000ULL;
  uint32_t slot = uint32_t(h) & lk->mask;
  while (lk->slots[slot] != kEmptySlot) {
    uint64_t e = lk->slots[slot];
    if ((e & 0xFFFFFFFF00000000ULL) == tag && key.matches(items[uint32_t(e)])) return;
    slot = (slot + 1) & lk->mask;
  }
  lk->slots[slot] = tag | i;
  ++lk->used;
}

// (Re)builds the lookup of a list over all its items; false when memory runs out.
template <class T>
bool lookup_rebuild(kelm3d_list<T>* list, uint32_t min_items) {
  drop_lookup(list->lookup);
  // Sized for the list's capacity, so that filling reserved room never rehashes.
  size_t want = min_items > list->capacity ? min_items : list->capacity;
  // Slot count is the smallest power of two, from 64 up, that is at least twice the wanted count;
  // capacity 100 gives 256 slots and mask 255.
  size_t slots = 64;
  while (slots < want * 2) slots *= 2;
  kelm3d_lookup* lk = static_cast<kelm3d_lookup*>(KELM3D_ALLOC(sizeof(kelm3d_lookup)));
  // The old index is already gone, so list->lookup stays null and searches fall back to scanning.
  if (!lk) return false;
  lk->slots = static_cast<uint64_t*>(KELM3D_ALLOC(slots * sizeof(uint64_t)));
  if (!lk->slots) {
    KELM3D_FREE(lk);
    return false;
  }
  std::memset(lk->slots, 0xFF, slots * sizeof(uint64_t));
  lk->mask = uint32_t(slots - 1);
  lk->used = 0;
  for (uint32_t i = 0; i < list->count; ++i) lookup_insert(lk, list->items, i);
  lk->indexed = list->count;
  list->lookup = lk;
  return true;
}

template <class T>
void lookup_after_add(kelm3d_list<T>* list, uint32_t index) {
  kelm3d_lookup* lk = list->lookup;
  if (!lk) return;
  if (lk->indexed != index) {  // the list changed behind the lookup's back
    drop_lookup(list->lookup);
    return;
  }
  // Rebuild before passing half full. The table is sized for the capacity at its last build, so
  // this fires only after the list's capacity has grown past it: 256 slots with used 128 gives 258
  // > 256.
  if (size_t(lk->used + 1) * 2 > size_t(lk->mask) + 1) {
    lookup_rebuild(list, index + 1);  // enters the new item too
    return;
  }
  lookup_insert(lk, list->items, index);
  lk->indexed = index + 1;
}

// Short lists are scanned. Longer ones use the index, rebuilt first if it is missing or out of
// step with the count, and scanned if that rebuild runs out of memory. Either way the lowest
// matching index comes back, since insertion keeps the first of equal items.
template <class T, class Key>
int32_t lookup_find(kelm3d_list<T>* list, const Key& key) {
  if (!key.usable()) return -1;
  if (list->count < kLookupThreshold) {
    for (uint32_t i = 0; i < list->count; ++i)
      if (key.matches(list->items[i])) return int32_t(i);
    return -1;
  }
  if (!list->lookup || list->lookup->indexed != list->count) {
    if (!lookup_rebuild(list, list->count)) {
      for (uint32_t i = 0; i < list->count; ++i)
        if (key.matches(list->items[i])) return int32_t(i);
      return -1;
    }
  }
  const kelm3d_lookup* lk = list->lookup;
  const uint64_t h = key.hash();
  const uint64_t tag = h & 0xFFFFFFFF00000000ULL;
  uint32_t slot = uint32_t(h) & lk->mask;
  while (lk->slots[slot] != kEmptySlot) {
    uint64_t e = lk->slots[slot];
    if ((e & 0xFFFFFFFF00000000ULL) == tag && key.matches(list->items[uint32_t(e)])) return int32_t(uint32_t(e));
    slot = (slot + 1) & lk->mask;
  }
  return -1;
}

// Fails with KELM3D_ERROR_LIMIT above the kind's limit; with capacity 0 no item storage is
// allocated.
template <class T>
kelm3d_list<T>* create_list(uint32_t capacity) {
  if (capacity > item_limit<T>()) {
    kelm3d_set_error(KELM3D_ERROR_LIMIT);
    return nullptr;
  }
  auto* list = static_cast<kelm3d_list<T>*>(KELM3D_ALLOC(sizeof(kelm3d_list<T>)));
  if (!list) return nullptr;
  if (capacity > 0) {
    list->items = static_cast<T*>(KELM3D_ALLOC(size_t(capacity) * sizeof(T)));
    if (!list->items) {
      KELM3D_FREE(list);
      return nullptr;
    }
  }
  list->capacity = capacity;
  list->count = 0;
  list->refcount = 1;
  list->lookup = nullptr;
  return list;
}

// With other holders left only the count drops; the last holder frees the index, the items and the
// record.
template <class T>
void destroy_list(kelm3d_list<T>* list) {
  if (!list) return;
  if (list->refcount > 1) {
    --list->refcount;
    return;
  }
  drop_lookup(list->lookup);
  KELM3D_FREE(list->items);
  KELM3D_FREE(list);
}

// Never shrinks. Items keep their positions in the new block, so indices, and the index built on
// them, stay valid.
template <class T>
int reserve_list(kelm3d_list<T>* list, size_t capacity) {
  if (!list) return 1;
  if (capacity <= list->capacity) return 0;
  if (capacity > item_limit<T>()) {
    kelm3d_set_error(KELM3D_ERROR_LIMIT);
    return 1;
  }
  T* items = static_cast<T*>(KELM3D_ALLOC(capacity * sizeof(T)));
  if (!items) return 1;
  if (list->count) std::memcpy(items, list->items, size_t(list->count) * sizeof(T));
  KELM3D_FREE(list->items);
  list->items = items;
  list->capacity = uint32_t(capacity);
  return 0;
}

// 0 grows to 4, otherwise capacity doubles, capped at the kind's limit: 3,000,000 grows to
// 4,194,304, not 6,000,000. A full list at the limit fails with KELM3D_ERROR_LIMIT.
template <class T>
int32_t add_to_list(kelm3d_list<T>* list, const T* item) {
  if (!list || !item) return -1;
  if (list->count >= list->capacity) {
    uint32_t limit = item_limit<T>();
    if (list->count >= limit) {
      kelm3d_set_error(KELM3D_ERROR_LIMIT);
      return -1;
    }
    size_t grown = list->capacity == 0 ? 4 : size_t(list->capacity) * 2;
    if (grown > limit) grown = limit;
    if (reserve_list(list, grown)) return -1;
  }
  uint32_t index = list->count;
  std::memmove(&list->items[index], item, sizeof(T));  // item may live in the list
  list->count = index + 1;
  return int32_t(index);
}

// The copy's capacity equals the source's count, its refcount is 1, and it has no index.
template <class T>
kelm3d_list<T>* copy_list(const kelm3d_list<T>* list) {
  if (!list) return nullptr;
  kelm3d_list<T>* copy = create_list<T>(list->count);
  if (!copy) return nullptr;
  if (list->count) std::memcpy(copy->items, list->items, size_t(list->count) * sizeof(T));
  copy->count = list->count;
  return copy;
}

}  // namespace

kelm3d_vertex_list* kelm3d_create_vertex_list(uint32_t capacity) { return create_list<kelm3d_vertex>(capacity); }
kelm3d_face_list* kelm3d_create_face_list(uint32_t capacity) { return create_list<kelm3d_face>(capacity); }
kelm3d_edge_list* kelm3d_create_edge_list(uint32_t capacity) { return create_list<kelm3d_edge>(capacity); }
kelm3d_material_list* kelm3d_create_material_list(uint32_t capacity) { return create_list<kelm3d_material>(capacity); }

void kelm3d_destroy_vertex_list(kelm3d_vertex_list* list) { destroy_list(list); }
void kelm3d_destroy_face_list(kelm3d_face_list* list) { destroy_list(list); }
void kelm3d_destroy_edge_list(kelm3d_edge_list* list) { destroy_list(list); }
void kelm3d_destroy_material_list(kelm3d_material_list* list) { destroy_list(list); }

// Vertex and edge adds also update the index; face and material adds do not, since those kinds
// have no hash search.
int32_t kelm3d_add_vertex_to_list(kelm3d_vertex_list* list, const kelm3d_vertex* item) {
  int32_t index = add_to_list(list, item);
  if (index >= 0) lookup_after_add(list, uint32_t(index));
  return index;
}

int32_t kelm3d_add_face_to_list(kelm3d_face_list* list, const kelm3d_face* item) { return add_to_list(list, item); }

int32_t kelm3d_add_edge_to_list(kelm3d_edge_list* list, const kelm3d_edge* item) {
  int32_t index = add_to_list(list, item);
  if (index >= 0) lookup_after_add(list, uint32_t(index));
  return index;
}

// Every kind grows from capacity 0 straight to 4 (for materials: 0 counts as 2, doubled).
int32_t kelm3d_add_material_to_list(kelm3d_material_list* list, const kelm3d_material* item) {
  return add_to_list(list, item);
}

int kelm3d_reserve_vertex_list(kelm3d_vertex_list* list, size_t capacity) { return reserve_list(list, capacity); }
int kelm3d_reserve_face_list(kelm3d_face_list* list, size_t capacity) { return reserve_list(list, capacity); }
int kelm3d_reserve_edge_list(kelm3d_edge_list* list, size_t capacity) { return reserve_list(list, capacity); }

kelm3d_vertex_list* kelm3d_copy_vertex_list(const kelm3d_vertex_list* list) { return copy_list(list); }
kelm3d_face_list* kelm3d_copy_face_list(const kelm3d_face_list* list) { return copy_list(list); }
kelm3d_edge_list* kelm3d_copy_edge_list(const kelm3d_edge_list* list) { return copy_list(list); }
kelm3d_material_list* kelm3d_copy_material_list(const kelm3d_material_list* list) { return copy_list(list); }

int32_t kelm3d_find_vertex(kelm3d_vertex_list* list, float x, float y, float z) {
  if (!list) return -1;
  return lookup_find(list, VertexKey{x, y, z});
}

int32_t kelm3d_find_edge(kelm3d_edge_list* list, uint32_t a, uint32_t b) {
  if (!list) return -1;
  return lookup_find(list, EdgeKey::make(a, b));
}

// Compares the whole 17-byte name field, so names match even without a terminating zero.
int32_t kelm3d_find_material(const kelm3d_material_list* list, const kelm3d_material* material) {
  if (!list || !material || list->count == 0) return -1;
  for (uint32_t i = 0; i < list->count; ++i)
    if (std::strncmp(list->items[i].name, material->name, sizeof material->name) == 0) return int32_t(i);
  return -1;
}

void kelm3d_vertex_list_changed(kelm3d_vertex_list* list) {
  if (list) drop_lookup(list->lookup);
}

void kelm3d_edge_list_changed(kelm3d_edge_list* list) {
  if (list) drop_lookup(list->lookup);
}
