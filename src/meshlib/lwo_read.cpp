// The input layer, the chunk loop and the geometry chunks of the LWO2 reader.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "core/AddressSanitizer.h"
#include "meshlib/lwo.h"

lwo_input_state lwo_input;
lwo_object_state lwo_object;

// ---- The memory of the object being read ----

namespace {

// What the load in progress has taken, its own bytes included; nothing is
// counted while `counting` is off (outside a load).
struct {
  bool counting;
  size_t taken;
} memory;

}  // namespace

bool lwo_take_memory(size_t bytes) {
  if (!memory.counting) return true;
  if (bytes > LWO_MEMORY_BUDGET - memory.taken) {
    char why[160];
    const size_t need = bytes > SIZE_MAX - memory.taken ? SIZE_MAX : memory.taken + bytes;
    std::snprintf(why, sizeof why, "the object and its records need %zu bytes, more than its budget of %zu", need,
                  LWO_MEMORY_BUDGET);
    lwo_set_failure(why);
    return false;
  }
  memory.taken += bytes;
  return true;
}

void lwo_give_memory(size_t bytes) {
  if (memory.counting) memory.taken -= bytes < memory.taken ? bytes : memory.taken;
}

void* lwo_malloc(size_t bytes) { return lwo_take_memory(lwo_record_cost(bytes)) ? std::malloc(bytes) : nullptr; }

void* lwo_calloc(size_t count, size_t size) {
  if (size && count > SIZE_MAX / size) return nullptr;
  return lwo_take_memory(lwo_record_cost(count * size)) ? std::calloc(count, size) : nullptr;
}

// ---- Records that live as long as their layer ----

// Blocks of the arena, and the arrays of lwo_block_alloc: a header, then the
// room. `mapped` is the length of the block's own mapping when it came
// straight from the system, 0 when it came from malloc.
struct lwo_arena {
  lwo_arena* next;
  size_t used;
  size_t capacity;
  size_t mapped;
};

namespace {

// Whole blocks, header included: the arena's first and largest.
constexpr size_t LWO_BLOCK_FIRST = size_t(64) << 10;
constexpr size_t LWO_BLOCK_MOST = size_t(8) << 20;

// Blocks of LWO_MAP_LEAST bytes and more are mapped from the system on their
// own and unmapped when freed, so that their memory goes back whatever the
// allocator's thresholds. From LWO_HUGE_LEAST bytes a block starts on a
// huge-page boundary and asks for huge pages: a large object's records are
// most of what its load writes, and on fresh memory one fault per 2 MiB
// costs far less than 512 faults of 4 KiB. A block is rounded up to whole
// huge pages when that adds at most a sixteenth to it, or when it uses the
// whole of its mapping (an arena block); any other block asks only for the
// whole huge pages it spans and takes the rest as pages, so that it holds
// at most a page more than its size (rounded up, an array of 512 KiB would
// hold 2 MiB once written). Fresh mappings read as zero. Under
// AddressSanitizer every block comes from malloc, whose redzones show a
// write past a block's end.
#if !defined(KX_ADDRESS_SANITIZER) && defined(__unix__) && defined(MAP_ANONYMOUS)
#define LWO_MAP_BLOCKS 1
#endif

#ifdef LWO_MAP_BLOCKS
constexpr size_t LWO_MAP_LEAST = LWO_BLOCK_FIRST;
constexpr size_t LWO_HUGE = size_t(2) << 20;
constexpr size_t LWO_HUGE_LEAST = size_t(512) << 10;

// A mapping of at least `size` bytes, its length in `length`, or none;
// `whole` when the caller uses the whole length.
void* map_room(size_t size, bool whole, size_t* length) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const bool huge = size >= LWO_HUGE_LEAST;
  if (size > SIZE_MAX - 2 * LWO_HUGE) return nullptr;
  size_t want = (size + page - 1) & ~(page - 1);
  if (huge) {
    const size_t rounded = (size + LWO_HUGE - 1) & ~(LWO_HUGE - 1);
    if (whole || rounded - size <= size / 16) want = rounded;
  }
  // A huge block is mapped one huge page longer and the ends cut off so
  // that it starts on a huge-page boundary.
  const size_t over = huge ? want + LWO_HUGE : want;
  void* p = mmap(nullptr, over, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  unsigned char* at = static_cast<unsigned char*>(p);
  if (huge) {
    const uintptr_t start = (uintptr_t(p) + LWO_HUGE - 1) & ~uintptr_t(LWO_HUGE - 1);
    const size_t head = size_t(start - uintptr_t(p));
    if (head) munmap(p, head);
    if (LWO_HUGE - head) munmap(at + head + want, LWO_HUGE - head);
    at += head;
#ifdef MADV_HUGEPAGE
    const size_t huge_part = want & ~(LWO_HUGE - 1);
    if (huge_part) madvise(at, huge_part, MADV_HUGEPAGE);
#endif
  }
  *length = want;
  return at;
}
#endif

// What a block of `size` bytes takes: its mapping, or what malloc gives.
inline size_t block_cost(size_t mapped, size_t size) { return mapped ? mapped : lwo_record_cost(size); }

// Gives back a block, mapped or from malloc.
void free_block(void* a, size_t mapped) {
#ifdef LWO_MAP_BLOCKS
  if (mapped) {
    munmap(a, mapped);
    return;
  }
#else
  (void)mapped;
#endif
  std::free(a);
}

// A block whose header and room take at least `size` bytes; its room is
// zeroed when `zero` is set. `whole` when the block's whole capacity serves.
lwo_arena* new_block(size_t size, bool zero, bool whole) {
  size_t mapped = 0;
  void* room = nullptr;
#ifdef LWO_MAP_BLOCKS
  if (size >= LWO_MAP_LEAST) room = map_room(size, whole, &mapped);
#else
  (void)whole;
#endif
  if (!room) {
    mapped = 0;
    room = zero ? std::calloc(1, size) : std::malloc(size);
  }
  lwo_arena* a = static_cast<lwo_arena*>(room);
  if (a && !lwo_take_memory(block_cost(mapped, size))) {
    free_block(a, mapped);
    return nullptr;
  }
  if (a) {
    a->next = nullptr;
    a->used = 0;
    // A mapping's whole length serves, to the page or huge page.
    a->capacity = (mapped ? mapped : size) - sizeof(lwo_arena);
    a->mapped = mapped;
  }
  return a;
}

inline void* carve(lwo_arena* a, size_t bytes) {
  void* p = reinterpret_cast<unsigned char*>(a + 1) + a->used;
  a->used += bytes;
  return p;
}

void free_block(lwo_arena* a) {
  lwo_give_memory(block_cost(a->mapped, sizeof(lwo_arena) + a->capacity));
  free_block(a, a->mapped);
}

// Room for `bytes` in the arena. Its blocks are zeroed when made, so that
// every record carved from them starts zeroed.
void* arena_take(lwo_arena** arena, size_t bytes) {
  bytes = (bytes + 7) & ~size_t(7);
  lwo_arena* a = *arena;
  if (a && a->capacity - a->used >= bytes) return carve(a, bytes);
  size_t size = a ? (sizeof(lwo_arena) + a->capacity) * 2 : LWO_BLOCK_FIRST;
  if (size > LWO_BLOCK_MOST) size = LWO_BLOCK_MOST;
  if (bytes > size - sizeof(lwo_arena)) {
    // A block of its own, behind the current one so that the room left there
    // still serves the records after it.
    if (bytes > SIZE_MAX - sizeof(lwo_arena)) return nullptr;
    lwo_arena* b = new_block(sizeof(lwo_arena) + bytes, true, false);
    if (!b) return nullptr;
    if (a) {
      b->next = a->next;
      a->next = b;
    } else {
      *arena = b;
    }
    return carve(b, bytes);
  }
  lwo_arena* b = new_block(size, true, true);
  if (!b) return nullptr;
  b->next = a;
  *arena = b;
  return carve(b, bytes);
}

}  // namespace

void* lwo_arena_alloc(lwo_arena** arena, size_t bytes) { return arena_take(arena, bytes); }

void lwo_arena_free(lwo_arena* arena) {
  while (arena) {
    lwo_arena* next = arena->next;
    free_block(arena);
    arena = next;
  }
}

void* lwo_block_alloc(size_t bytes, bool zero) {
  const size_t size = bytes ? (bytes + 7) & ~size_t(7) : 8;
  if (size > SIZE_MAX - sizeof(lwo_arena)) return nullptr;
  lwo_arena* a = new_block(sizeof(lwo_arena) + size, zero, false);
  return a ? carve(a, size) : nullptr;
}

void lwo_block_free(void* block) {
  if (block) free_block(static_cast<lwo_arena*>(block) - 1);
}

char* lwo_strdup(const char* s) {
  if (!s) return nullptr;
  const size_t n = std::strlen(s) + 1;
  char* c = static_cast<char*>(lwo_malloc(n));
  if (c) std::memcpy(c, s, n);
  return c;
}

// ---- Primitive reads ----

namespace {

// The n bytes at the position, or none when they cross the limit (the
// position still advances by n and the overrun is marked).
inline const uint8_t* take(size_t n) {
  lwo_input_state& in = lwo_input;
  if (in.position > in.limit || in.limit - in.position < n) {
    in.position = in.position > SIZE_MAX - n ? SIZE_MAX : in.position + n;
    in.overrun = true;
    return nullptr;
  }
  const uint8_t* p = in.start + in.position;
  in.position += n;
  return p;
}

inline uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline float bits_to_float(uint32_t v) {
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

}  // namespace

uint32_t lwo_read_id4() {
  const uint8_t* p = take(4);
  return p ? be32(p) : 0;
}

uint8_t lwo_read_u1() {
  const uint8_t* p = take(1);
  return p ? p[0] : 0;
}

uint16_t lwo_read_u2() {
  const uint8_t* p = take(2);
  return p ? uint16_t(p[0] << 8 | p[1]) : 0;
}

uint32_t lwo_read_u4() {
  const uint8_t* p = take(4);
  return p ? be32(p) : 0;
}

float lwo_read_f4() { return bits_to_float(lwo_read_u4()); }

uint32_t lwo_read_vx() {
  const lwo_input_state& in = lwo_input;
  if (in.position < in.limit && in.start[in.position] == 0xFF) return lwo_read_u4() & 0xFFFFFF;
  return lwo_read_u2();
}

char* lwo_read_s0(size_t* bytes) {
  lwo_input_state& in = lwo_input;
  if (bytes) *bytes = 0;
  if (in.position >= in.limit) {
    take(1);
    return nullptr;
  }
  const uint8_t* from = in.start + in.position;
  const void* zero = std::memchr(from, 0, in.limit - in.position);
  if (!zero) {
    in.position = in.limit + 1;
    in.overrun = true;
    return nullptr;
  }
  const size_t length = size_t(static_cast<const uint8_t*>(zero) - from);
  const size_t size = length + 1 + ((length + 1) & 1);
  if (!take(size)) return nullptr;
  char* s = static_cast<char*>(lwo_malloc(length + 1));
  if (!s) return nullptr;
  std::memcpy(s, from, length + 1);
  if (bytes) *bytes = size;
  return s;
}

int lwo_s0_failure() { return lwo_input.overrun ? LWO_END : LWO_NO_MEMORY; }

namespace {

bool read_header(lwo_chunk_header* header, bool sub) {
  lwo_input_state& in = lwo_input;
  header->id = 0;
  header->size = 0;
  const size_t need = sub ? 6 : 8;
  if (in.position > in.limit || in.limit - in.position < need) return false;
  header->id = lwo_read_id4();
  header->size = sub ? lwo_read_u2() : lwo_read_u4();
  return true;
}

bool skip(size_t size) {
  lwo_input_state& in = lwo_input;
  if (in.position > in.limit || in.limit - in.position < size) return false;
  in.position += size;
  return true;
}

}  // namespace

bool lwo_read_chunk_header(lwo_chunk_header* header) { return read_header(header, false); }
bool lwo_read_subchunk_header(lwo_chunk_header* header) { return read_header(header, true); }
bool lwo_skip_chunk(size_t size) { return skip(size); }
bool lwo_skip_subchunk(size_t size) { return skip(size); }

// ---- Freeing ----

namespace {

// A point list's positions and normals share one block, so that a large
// list is rounded up to huge pages once, with little to spare; under
// AddressSanitizer each has a block of its own, with its redzone.
#ifdef KX_ADDRESS_SANITIZER
constexpr bool POINT_ARRAYS_SHARE = false;
#else
constexpr bool POINT_ARRAYS_SHARE = true;
#endif

void free_points(lwo_points* p) {
  if (!p) return;
  lwo_block_free(p->positions);
  if (!POINT_ARRAYS_SHARE) lwo_block_free(p->normals);
  std::free(p);
}

void free_tags(lwo_tag* t) {
  while (t) {
    lwo_tag* next = t->next;
    std::free(t->string);
    std::free(t);
    t = next;
  }
}

void free_layer(lwo_layer* layer) {
  std::free(layer->name);
  free_points(layer->points);
  for (lwo_vmap* m = layer->vmaps; m;) {
    lwo_vmap* next = m->next;
    std::free(m->name);
    lwo_block_free(m->points);
    lwo_block_free(m->values);
    std::free(m);
    m = next;
  }
  for (lwo_vmad* m = layer->vmads; m;) {
    lwo_vmad* next = m->next;
    std::free(m->name);
    std::free(m);
    m = next;
  }
  lwo_free_clips(layer->clips);
  lwo_free_envelopes(layer->envelopes);
  lwo_arena_free(layer->arena);
  std::free(layer);
}

// Frees and forgets the object-wide lists of the object being read.
void drop_object_lists() {
  free_tags(lwo_object.tags);
  lwo_free_surfaces(lwo_object.surfaces);
  lwo_object = lwo_object_state{};
}

}  // namespace

void lwo_free(lwo_layer* first) {
  if (!first) return;
  free_tags(first->tags);
  lwo_free_surfaces(first->surfaces);
  while (first) {
    lwo_layer* next = first->next;
    free_layer(first);
    first = next;
  }
}

// ---- Geometry chunks ----

namespace {

lwo_layer* new_layer() {
  lwo_layer* l = static_cast<lwo_layer*>(lwo_calloc(1, sizeof(lwo_layer)));
  return l;
}

// The chunk's end: the limit set by the chunk loop.
inline size_t chunk_end() { return lwo_input.limit; }

int read_layr(lwo_layer** current, lwo_layer** first) {
  lwo_layer* layer = *current;
  if (!layer || !lwo_object.tags_layer) {
    layer = new_layer();
    if (!layer) return LWO_NO_MEMORY;
    if (*current) (*current)->next = layer;
    if (!*first) *first = layer;
    *current = layer;
  }
  lwo_object.tags_layer = false;
  layer->number = lwo_read_u2();
  layer->flags = lwo_read_u2();
  for (float& f : layer->pivot) f = lwo_read_f4();
  if (lwo_input.overrun) return LWO_END;
  char* name = lwo_read_s0();
  if (!name) return lwo_s0_failure();
  std::free(layer->name);
  layer->name = nullptr;
  if (name[0]) layer->name = name;
  else std::free(name);
  // The parent is optional: a chunk that ends after the name has none.
  layer->parent = chunk_end() - lwo_input.position >= 2 ? lwo_read_u2() : 0;
  return LWO_OK;
}

static_assert(LWO_MAX_ELEMENTS == 4194304, "the failure reasons below name the cap");

int read_pnts(lwo_layer* layer, size_t size) {
  const size_t count = size / 12;
  if (count > LWO_MAX_ELEMENTS) {
    lwo_set_failure("a layer holds more than 4194304 points");
    return LWO_NO_MEMORY;
  }
  lwo_points* p = static_cast<lwo_points*>(lwo_calloc(1, sizeof(lwo_points)));
  if (!p) return LWO_NO_MEMORY;
  const size_t floats = count * 3;
  p->count = count;
  // Positions are written below, normals when the layer is prepared.
  if (POINT_ARRAYS_SHARE) {
    p->positions = static_cast<float*>(lwo_block_alloc(2 * floats * sizeof(float), false));
    p->normals = p->positions ? p->positions + floats : nullptr;
  } else {
    p->positions = static_cast<float*>(lwo_block_alloc(floats * sizeof(float), false));
    p->normals = static_cast<float*>(lwo_block_alloc(floats * sizeof(float), false));
  }
  if (!p->positions || !p->normals) {
    free_points(p);
    return LWO_NO_MEMORY;
  }
  const uint8_t* src = take(count * 12);
  if (!src) {
    free_points(p);
    return LWO_END;
  }
  for (size_t i = 0; i < floats; ++i) p->positions[i] = bits_to_float(be32(src + 4 * i));
  free_points(layer->points);
  layer->points = p;
  return LWO_OK;
}

int read_bbox(lwo_layer* layer) {
  for (float& f : layer->bbox_min) f = lwo_read_f4();
  for (float& f : layer->bbox_max) f = lwo_read_f4();
  return lwo_input.overrun ? LWO_END : LWO_OK;
}

// A VX index at `at`, which the caller has checked to lie before `end`: its
// width (2, or 4 after a 0xFF byte), 0 when it crosses `end`.
inline size_t vx_width(const uint8_t* at, const uint8_t* end) {
  const size_t w = at[0] == 0xFF ? 4 : 2;
  return size_t(end - at) < w ? 0 : w;
}

inline uint32_t vx_value(const uint8_t* at, size_t width) {
  return width == 4 ? be32(at) & 0xFFFFFF : uint32_t(at[0]) << 8 | at[1];
}

inline size_t triangles_of(size_t corners) { return corners > 3 ? corners - 2 : 1; }

// The polygons of a "FACE" list: one pass checks that every polygon fits in
// the chunk and counts polygons, corners and the triangle records they will
// become; the list's bytes are decoded into records when the layer is
// prepared (lwo_post.cpp), in the same walk that splits them.
int read_pols(lwo_layer* layer) {
  const size_t end = chunk_end();
  if (lwo_read_id4() != lwo_id("FACE")) {
    lwo_input.position = end;  // other polygon types are not read
    return lwo_input.overrun ? LWO_END : LWO_OK;
  }
  const uint8_t* const from = lwo_input.start + lwo_input.position;
  const uint8_t* const stop = lwo_input.start + end;
  size_t polygons = 0, records = 0, corners = 0, corner_words = 0;
  for (const uint8_t* at = from; at < stop;) {
    if (stop - at < 2) return LWO_END;
    const size_t count = (size_t(at[0]) << 8 | at[1]) & 0x3FF;
    at += 2;
    if (size_t(stop - at) < count * 2) return LWO_END;
    const size_t triangles = triangles_of(count);
    if (triangles > LWO_MAX_ELEMENTS - layer->triangle_count - records) {
      lwo_set_failure("a layer's polygons make more than 4194304 triangles");
      return LWO_NO_MEMORY;
    }
    if (size_t(stop - at) >= count * 4) {
      // Room for the widest indices: only their widths are needed.
      for (size_t i = 0; i < count; ++i) at += at[0] == 0xFF ? 4 : 2;
    } else {
      for (size_t i = 0; i < count; ++i) {
        if (at >= stop) return LWO_END;
        const size_t w = vx_width(at, stop);
        if (!w) return LWO_END;
        at += w;
      }
    }
    ++polygons;
    records += triangles;
    corners += count;
    corner_words += count > 3 ? 6 * triangles : 2 * count;
  }
  lwo_input.position = end;
  if (!polygons) return LWO_OK;
  // The records they will become count now, before any is made.
  if (!lwo_take_memory(records * sizeof(lwo_polygon) + corner_words * sizeof(uint32_t))) return LWO_NO_MEMORY;
  lwo_face_list* list = static_cast<lwo_face_list*>(lwo_arena_alloc(&layer->arena, sizeof(lwo_face_list)));
  if (!list) return LWO_NO_MEMORY;
  list->from = from;
  list->stop = stop;
  if (layer->faces_tail) layer->faces_tail->next = list;
  else layer->faces = list;
  layer->faces_tail = list;
  layer->polygon_count += polygons;
  layer->triangle_count += records;
  layer->corner_count += corners;
  layer->corner_words += corner_words;
  return LWO_OK;
}

// The entries of a "PTAG" chunk: one pass checks and counts them, so that
// their records take one piece of the arena, written in the second.
int read_ptag(lwo_layer* layer) {
  const size_t end = chunk_end();
  const uint32_t type = lwo_read_id4();
  if (lwo_input.overrun) return LWO_END;
  const uint8_t* const from = lwo_input.start + lwo_input.position;
  const uint8_t* const stop = lwo_input.start + end;
  lwo_input.position = end;
  size_t n = 0;
  for (const uint8_t* at = from; at < stop; ++n) {
    const size_t w = vx_width(at, stop);
    if (!w || size_t(stop - at) - w < 2) return LWO_END;
    at += w + 2;
  }
  if (!n) return LWO_OK;
  if (n > SIZE_MAX / sizeof(lwo_ptag)) return LWO_NO_MEMORY;
  lwo_ptag* t = static_cast<lwo_ptag*>(lwo_arena_alloc(&layer->arena, n * sizeof(lwo_ptag)));
  if (!t) return LWO_NO_MEMORY;
  if (layer->ptags_tail) layer->ptags_tail->next = t;
  else layer->ptags = t;
  const uint8_t* at = from;
  for (size_t i = 0; i < n; ++i) {
    const size_t w = at[0] == 0xFF ? 4 : 2;
    t[i].type = type;
    t[i].polygon = vx_value(at, w);
    t[i].tag = uint16_t(at[w] << 8 | at[w + 1]);
    t[i].next = i + 1 < n ? t + i + 1 : nullptr;
    at += w + 2;
  }
  layer->ptags_tail = t + n - 1;
  return LWO_OK;
}

int read_tags(lwo_layer** current, lwo_layer** first) {
  if (!*current) {
    lwo_layer* layer = new_layer();
    if (!layer) return LWO_NO_MEMORY;
    *current = *first = layer;
    lwo_object.tags_layer = true;
  } else {
    lwo_object.tags_layer = false;
  }
  const size_t end = chunk_end();
  while (lwo_input.position < end) {
    char* s = lwo_read_s0();
    if (!s) return lwo_s0_failure();
    lwo_tag* t = static_cast<lwo_tag*>(lwo_calloc(1, sizeof(lwo_tag)));
    if (!t) {
      std::free(s);
      return LWO_NO_MEMORY;
    }
    t->string = s;
    if (lwo_object.tags_tail) lwo_object.tags_tail->next = t;
    else lwo_object.tags = t;
    lwo_object.tags_tail = t;
  }
  return LWO_OK;
}

// ID4 type, U2 dimension and S0 name of a "VMAP" or "VMAD" chunk.
int read_map_header(uint32_t* type, uint16_t* dimension, char** name) {
  *type = lwo_read_id4();
  *dimension = lwo_read_u2();
  if (lwo_input.overrun) return LWO_END;
  *name = lwo_read_s0();
  return *name ? LWO_OK : lwo_s0_failure();
}

// The entries of a "VMAP" or "VMAD" chunk from the position, each a VX
// index (two for a "VMAD") and `dimension` values: their count, or
// SIZE_MAX when one runs past the chunk.
size_t count_map_entries(size_t dimension, int indices) {
  const uint8_t* at = lwo_input.start + lwo_input.position;
  const uint8_t* const stop = lwo_input.start + chunk_end();
  size_t n = 0;
  for (; at < stop; ++n) {
    for (int k = 0; k < indices; ++k) {
      const size_t w = at < stop ? vx_width(at, stop) : 0;
      if (!w) return SIZE_MAX;
      at += w;
    }
    if (size_t(stop - at) / 4 < dimension) return SIZE_MAX;
    at += 4 * dimension;
  }
  return n;
}

int read_vmap(lwo_layer* layer) {
  lwo_vmap* m = static_cast<lwo_vmap*>(lwo_calloc(1, sizeof(lwo_vmap)));
  if (!m) return LWO_NO_MEMORY;
  // Linked first, so that a failure below frees it with the layer.
  if (layer->vmaps_tail) layer->vmaps_tail->next = m;
  else layer->vmaps = m;
  layer->vmaps_tail = m;
  int r = read_map_header(&m->type, &m->dimension, &m->name);
  if (r != LWO_OK) return r;
  const size_t dim = m->dimension;
  const size_t n = count_map_entries(dim, 1);
  if (n == SIZE_MAX) return LWO_END;
  // Every entry is written below.
  m->points = static_cast<uint32_t*>(lwo_block_alloc(n * sizeof(uint32_t), false));
  m->values = static_cast<float*>(lwo_block_alloc(n * dim * sizeof(float), false));
  if (!m->points || !m->values) return LWO_NO_MEMORY;
  const uint8_t* at = lwo_input.start + lwo_input.position;
  lwo_input.position = chunk_end();
  for (size_t i = 0; i < n; ++i) {
    const size_t w = at[0] == 0xFF ? 4 : 2;
    m->points[i] = vx_value(at, w);
    at += w;
    float* v = m->values + i * dim;
    for (size_t k = 0; k < dim; ++k, at += 4) v[k] = bits_to_float(be32(at));
  }
  m->count = n;
  return LWO_OK;
}

// Entries take one piece of the arena and are listed newest first.
int read_vmad(lwo_layer* layer) {
  lwo_vmad* m = static_cast<lwo_vmad*>(lwo_calloc(1, sizeof(lwo_vmad)));
  if (!m) return LWO_NO_MEMORY;
  m->next = layer->vmads;
  layer->vmads = m;
  int r = read_map_header(&m->type, &m->dimension, &m->name);
  if (r != LWO_OK) return r;
  const size_t dim = m->dimension;
  const size_t n = count_map_entries(dim, 2);
  if (n == SIZE_MAX) return LWO_END;
  const uint8_t* at = lwo_input.start + lwo_input.position;
  lwo_input.position = chunk_end();
  if (!n) return LWO_OK;
  if (n > SIZE_MAX / sizeof(lwo_vmad_entry)) return LWO_NO_MEMORY;
  lwo_vmad_entry* e = static_cast<lwo_vmad_entry*>(lwo_arena_alloc(&layer->arena, n * sizeof(lwo_vmad_entry)));
  if (!e) return LWO_NO_MEMORY;
  for (size_t i = 0; i < n; ++i) {
    size_t w = at[0] == 0xFF ? 4 : 2;
    e[i].point = vx_value(at, w);
    at += w;
    w = at[0] == 0xFF ? 4 : 2;
    e[i].polygon = vx_value(at, w);
    at += w;
    for (size_t k = 0; k < dim && k < 4; ++k) e[i].values[k] = bits_to_float(be32(at + 4 * k));
    at += 4 * dim;  // values past the fourth are dropped
    e[i].next = i ? e + i - 1 : nullptr;
  }
  m->entries = e + n - 1;
  m->count = n;
  return LWO_OK;
}

}  // namespace

int lwo_read_chunk(const lwo_chunk_header* header, lwo_layer** current, lwo_layer** first) {
  if (!header || !current || !first) return LWO_MISSING;
  int r = LWO_OK;
  const uint32_t id = header->id;
  if (id == lwo_id("LAYR")) r = read_layr(current, first);
  else if (id == lwo_id("TAGS")) r = read_tags(current, first);
  else if (id == lwo_id("SURF")) r = lwo_read_surf(*current, header);
  else if (id == lwo_id("CLIP")) r = lwo_read_clip(*current, header);
  else if (id == lwo_id("ENVL")) r = lwo_read_envl(*current, header);
  else if (id == lwo_id("PNTS") || id == lwo_id("BBOX") || id == lwo_id("POLS") || id == lwo_id("PTAG") ||
           id == lwo_id("VMAP") || id == lwo_id("VMAD")) {
    lwo_layer* layer = *current;
    if (!layer) return LWO_MISSING;
    if (id == lwo_id("PNTS")) r = read_pnts(layer, header->size);
    else if (id == lwo_id("BBOX")) r = read_bbox(layer);
    else if (id == lwo_id("POLS")) r = read_pols(layer);
    else if (id == lwo_id("PTAG")) r = read_ptag(layer);
    else if (id == lwo_id("VMAP")) r = read_vmap(layer);
    else r = read_vmad(layer);
  } else {
    lwo_input.position = lwo_input.limit;  // not read: skipped by its size
  }
  if (r == LWO_OK && (lwo_input.overrun || lwo_input.position > lwo_input.length)) r = LWO_END;
  return r;
}

// ---- The object ----

namespace {

// Why the last load failed.
char failure[200];

const char* failure_of(int code) {
  switch (code) {
    case LWO_MISSING: return "a chunk that needs a layer comes before any";
    case LWO_WRONG_KIND: return "a chunk is not of the kind its place needs";
    case LWO_NO_MEMORY: return "out of memory";
    case LWO_END: return "a chunk or field runs past the end of its chunk or of the object";
    default: return "a chunk could not be read";
  }
}

lwo_layer* fail(lwo_layer* first, const char* reason) {
  lwo_set_failure(reason);
  lwo_free(first);
  drop_object_lists();
  lwo_input = lwo_input_state{};
  memory = {};
  return nullptr;
}

}  // namespace

const char* lwo_load_failure() { return failure; }

void lwo_set_failure(const char* reason) {
  if (failure[0] || !reason) return;
  std::snprintf(failure, sizeof failure, "%s", reason);
}

bool lwo_object_fits(size_t size) {
  failure[0] = '\0';
  memory = {true, 0};
  const bool fits = lwo_take_memory(size);
  memory = {};
  return fits;
}

lwo_layer* lwo_load(const char* name, const void* data, size_t size) {
  drop_object_lists();
  lwo_input = lwo_input_state{};
  failure[0] = '\0';
  if (!data) return fail(nullptr, "no data");
  // The object's own bytes count first: the caller holds them throughout.
  memory = {true, 0};
  if (!lwo_take_memory(size)) return fail(nullptr, nullptr);
  lwo_input.start = static_cast<const uint8_t*>(data);
  lwo_input.length = size;
  lwo_input.limit = size;

  lwo_chunk_header form;
  if (!lwo_read_chunk_header(&form) || form.id != lwo_id("FORM") || lwo_read_id4() != lwo_id("LWO2") ||
      lwo_input.overrun)
    return fail(nullptr, "not an LWO2 object");
  const size_t form_end = form.size < size - 8 ? 8 + form.size : size;

  lwo_layer* first = nullptr;
  lwo_layer* current = nullptr;
  size_t counted = 4;
  while (counted < form.size) {
    lwo_input.limit = form_end;
    lwo_chunk_header h;
    if (!lwo_read_chunk_header(&h) || h.size > form_end - lwo_input.position)
      return fail(first, failure_of(LWO_END));
    const size_t data_at = lwo_input.position;
    lwo_input.limit = data_at + h.size;
    const int r = lwo_read_chunk(&h, &current, &first);
    if (r != LWO_OK) return fail(first, failure_of(r));
    lwo_input.position = data_at + h.size;
    counted += 8 + h.size;
    if (h.size & 1) {
      if (lwo_input.position < form_end) ++lwo_input.position;
      ++counted;
    }
  }
  if (!first) return fail(nullptr, "no layer");

  // From here the layers hold the object's lists: freeing the first frees them.
  // Post-processing also checks that every corner names a point of its layer.
  for (lwo_layer* l = first; l; l = l->next) {
    l->tags = lwo_object.tags;
    l->surfaces = lwo_object.surfaces;
  }
  const int r = lwo_post_process_object(first, size);
  if (r != LWO_OK) {
    lwo_object = lwo_object_state{};  // the layers hold the lists
    return fail(first, r == LWO_END ? "a polygon names a point its layer does not have" : failure_of(r));
  }
  // The first layer's polygons were grouped by surface (lwo_sort_polygons)
  // as they were split into triangles.
  lwo_object = lwo_object_state{};
  memory = {};
  if (!first->name && name) first->name = lwo_strdup(name);
  lwo_input = lwo_input_state{};
  return first;
}
