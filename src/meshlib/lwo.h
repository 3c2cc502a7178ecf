#pragma once
// Reader of LightWave objects in the LWO2 format (an IFF "FORM" of type
// "LWO2") held in memory. lwo_load reads every chunk into a list of layers,
// then prepares each layer for drawing (lwo_post.cpp): polygon and point
// normals, tags bound to polygons, generated texture maps, vertex maps bound
// to corners, triangles only, the bounding box, and the first layer's
// polygons grouped by surface with transparent surfaces last.
//
// Plain structures and free functions over the standard library. Failure is
// a return value: no object, no message.
#include <cstddef>
#include <cstdint>

// Result codes of the chunk readers.
constexpr int LWO_OK = 1;
constexpr int LWO_MISSING = 0;      // a required argument is missing (no current layer)
constexpr int LWO_WRONG_KIND = -1;  // not of the expected kind (or an unknown envelope span)
constexpr int LWO_NO_MEMORY = -2;
constexpr int LWO_END = -3;         // end of data: a field crosses the end of its chunk or block
constexpr int LWO_READ_ERROR = -4;

// A layer holds at most this many points and polygons (triangles included).
constexpr size_t LWO_MAX_ELEMENTS = 4194304;

// The texture maps that projections generate may take, in all, one unit per
// byte of the object, never less than the floor and never more than the
// most. A map takes LWO_GENERATED_MAP_COST units, plus one per point of its
// layer and, for the kinds other than planar, one per corner visited. A
// unit stands for at most LWO_GENERATED_UNIT_BYTES bytes of memory: a
// point's entry is its index and two values (12 bytes), the map's record,
// names and the rounding of its two arrays to whole pages (or huge pages,
// which add at most a sixteenth to an array) fit in its own units, and a
// corner visited takes time but no memory. The maps of any
// object therefore take at most 416 MiB.
constexpr size_t LWO_GENERATED_FLOOR = size_t(1) << 24;
constexpr size_t LWO_GENERATED_MOST = size_t(1) << 25;
constexpr size_t LWO_GENERATED_MAP_COST = 64;
constexpr size_t LWO_GENERATED_UNIT_BYTES = 13;
constexpr size_t lwo_generated_budget(size_t object_bytes) {
  return object_bytes < LWO_GENERATED_FLOOR  ? LWO_GENERATED_FLOOR
         : object_bytes > LWO_GENERATED_MOST ? LWO_GENERATED_MOST
                                             : object_bytes;
}

// All the memory one object's load takes, the object's own bytes included:
// its records, arrays, strings, generated maps and the tables that prepare
// it, counted as they are taken (an arena's or array's whole block, a small
// record with its allocator's header and rounding) and given back when
// freed during the load. A load that would pass the budget fails with the
// reason. What is left below 1 GiB serves the process itself (the player
// starts at under 200 MiB) and a copy of the first layer into a mesh of
// the caller's own (40 bytes a triangle and 32 a point, less than the
// layer's records and points take here).
constexpr size_t LWO_MEMORY_BUDGET = size_t(600) << 20;

// Four-character IDs as one big-endian number.
constexpr uint32_t lwo_id(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint32_t(uint8_t(s[3]));
}

struct lwo_vmap {
  uint32_t type;
  uint16_t dimension;
  char* name;
  size_t count;
  uint32_t* points;  // count entries
  float* values;     // count x dimension
  lwo_vmap* next;
};

struct lwo_vmad_entry {
  uint32_t point;
  uint32_t polygon;
  float values[4];  // the first four of the entry's values, missing ones 0
  lwo_vmad_entry* next;
};

struct lwo_vmad {
  uint32_t type;
  uint16_t dimension;
  char* name;
  size_t count;
  lwo_vmad_entry* entries;  // newest first
  lwo_vmad* next;
};

// Point-map slots, one per map type.
enum : int {
  LWO_MAP_PICK,
  LWO_MAP_WGHT,
  LWO_MAP_MNVW,
  LWO_MAP_TXUV,
  LWO_MAP_RGB,   // "RGB " with its trailing blank
  LWO_MAP_RGBA,
  LWO_MAP_MORF,
  LWO_MAP_SPOT,
  LWO_MAP_SLOTS
};

struct lwo_points {
  size_t count;
  float* positions;  // count x 3
  float* normals;    // count x 3
  lwo_vmap* maps[LWO_MAP_SLOTS];
};

struct lwo_surface;

struct lwo_polygon {
  uint16_t count;          // vertices: the low 10 bits of the file's field
  uint16_t part;           // tag indices of "PART" and "SMGP" tags
  uint16_t smoothing;
  float normal[3];
  float d;                 // plane: normal . p + d = 0
  uint32_t* points;        // count point indices
  uint32_t* vmap_positions;  // per corner: entry of `vmap` (0 when none matched)
  lwo_vmad_entry** vmad;   // per corner: a discontinuous-map entry, or none;
                           // the array itself is none while no corner has one
  lwo_surface* surface;    // or none
  lwo_vmap* vmap;          // the map holding the texture coordinates, or none
  lwo_polygon* next;
};

// The discontinuous-map entry of corner c, or none.
inline lwo_vmad_entry* lwo_corner_entry(const lwo_polygon* p, size_t c) { return p->vmad ? p->vmad[c] : nullptr; }

struct lwo_ptag {
  uint32_t type;
  uint32_t polygon;
  uint16_t tag;
  lwo_ptag* next;
};

struct lwo_tag {
  char* string;
  lwo_tag* next;
};

// A value with its envelope index (-1: none).
struct lwo_pair {
  float value;
  int32_t envelope;
};

struct lwo_tmap {
  float center[3];
  int32_t center_envelope;
  float size[3];
  int32_t size_envelope;
  float rotation[3];  // heading, pitch, bank
  int32_t rotation_envelope;
  char* reference;
  uint16_t falloff_type;
  float falloff[3];
  uint16_t falloff_envelope;
  uint16_t coordinates;
};

struct lwo_imap {
  uint16_t projection;
  uint16_t axis;
  int32_t image;
  uint16_t wrap_width_type;
  uint16_t wrap_height_type;
  float wrap_width;
  int32_t wrap_width_envelope;
  float wrap_height;
  int32_t wrap_height_envelope;
  char* vmap_name;
  uint16_t antialiasing;
  float antialiasing_strength;
  uint16_t pixel_blending;
  uint16_t sticky;
  float sticky_time;
  float amplitude;
  int32_t amplitude_envelope;
};

struct lwo_proc {
  uint16_t axis;
  size_t value_count;  // values kept, at most 3
  float values[3];
  char* function;
  uint8_t* data;
  size_t data_size;
};

struct lwo_grad_key {
  float input;
  float output[4];
};

struct lwo_grad {
  char* parameter;
  char* item;
  float start;
  float end;
  uint16_t repeat;
  size_t key_count;
  lwo_grad_key* keys;
  size_t interpolation_count;
  uint16_t* interpolations;
};

struct lwo_block {
  char* ordinal;
  uint32_t type;  // "IMAP", "PROC", "GRAD" or other
  uint32_t channel;
  uint16_t enable;
  uint16_t opacity_type;
  float opacity;
  int32_t opacity_envelope;
  uint16_t axis;
  lwo_tmap* tmap;  // each of these, or none
  lwo_imap* imap;
  lwo_proc* proc;
  lwo_grad* grad;
  lwo_block* next;
};

struct lwo_surface {
  char* name;
  char* source;
  float color[3];
  int32_t color_envelope;
  lwo_pair diffuse, luminosity, specularity, reflection, transparency, translucency, glossiness, sharpness, bump;
  uint16_t sidedness;
  float max_smoothing_angle;
  uint16_t reflection_options;
  int32_t reflection_image;
  lwo_pair reflection_seam_angle, reflection_blurring, refractive_index;
  uint16_t transparency_options;
  int32_t transparency_image;
  lwo_pair transparency_blurring;
  lwo_pair color_highlights, color_filter, additive_transparency;
  uint16_t glow_type;
  float glow_intensity;
  int32_t glow_intensity_envelope;
  float glow_size;
  int32_t glow_size_envelope;
  uint16_t alpha_mode;
  float alpha;
  float vcol_intensity;
  int32_t vcol_envelope;
  uint32_t vcol_type;
  char* vcol_name;
  lwo_block* blocks;  // file order
  lwo_surface* next;
  size_t ordinal;     // place in the object's list, from 0
};

struct lwo_clip {
  uint32_t index;
  char* file;  // the "STIL" path after its last '/'
  lwo_clip* next;
};

struct lwo_key {
  float time;
  float value;
  uint32_t span;
  float tension, continuity, bias;
  float params[4];
  lwo_key* next;
};

struct lwo_envelope {
  int32_t index;
  uint8_t user_format;
  uint8_t type;
  uint16_t pre;
  uint16_t post;
  lwo_key* keys;  // file order
  lwo_envelope* next;
};

struct lwo_arena;

// The polygons of one "FACE" list, checked but not yet decoded: the bytes
// from `from` to `stop` of the block being read.
struct lwo_face_list {
  const uint8_t* from;
  const uint8_t* stop;
  lwo_face_list* next;
};

struct lwo_layer {
  char* name;  // or none
  uint16_t number, parent, flags;
  float pivot[3];
  float bbox_min[3], bbox_max[3];
  lwo_points* points;        // or none
  lwo_vmap* vmaps;           // file order
  lwo_vmad* vmads;           // newest first
  lwo_polygon* polygons;     // file order
  lwo_ptag* ptags;           // file order
  lwo_tag* tags;             // the object's lists, shared by its layers
  lwo_surface* surfaces;
  lwo_clip* clips;           // file order
  lwo_envelope* envelopes;   // newest first
  lwo_layer* next;
  // Kept by the reader: list ends, counts and the block that holds the
  // polygon, tag-entry and discontinuous-entry records of the layer.
  // Polygons of a "FACE" list are checked and counted as the chunk is read,
  // and become records (already split into triangles) when the layer is
  // prepared for drawing, decoded from the block a second time: until then
  // `faces` lists them and `polygon_count` counts them; afterwards
  // `polygon_count` counts the triangles and `faces` is none.
  size_t polygon_count;
  size_t triangle_count;     // records the polygons read will become
  size_t corner_count;       // corners of the polygons read
  size_t corner_words;       // corner-array words of those records
  lwo_face_list* faces;
  lwo_face_list* faces_tail;
  lwo_polygon* polygons_tail;
  lwo_ptag* ptags_tail;
  lwo_vmap* vmaps_tail;
  lwo_clip* clips_tail;
  lwo_arena* arena;
};

// The first layer of the object read from the block, or none.
lwo_layer* lwo_load(const char* name, const void* data, size_t size);
// Why the last lwo_load gave none, in a few words; empty after a load that
// gave an object.
const char* lwo_load_failure();
// Records why the load in progress fails; the first reason given stays.
void lwo_set_failure(const char* reason);
// Whether lwo_load can take an object of `size` bytes at all: the object's own
// bytes count against LWO_MEMORY_BUDGET first. When it cannot,
// lwo_load_failure() gives the reason a load of those bytes would give, so a
// caller need not hold them to learn it.
bool lwo_object_fits(size_t size);
// Releases every layer and what the object owns (the object-wide lists once),
// and gives the memory back to the system.
void lwo_free(lwo_layer* first);
// First surface of the object being read whose name equals `name`, or none.
lwo_surface* lwo_find_surface(const char* name);
// Groups the layer's polygons by surface in order of first appearance,
// transparent surfaces last.
void lwo_sort_polygons(lwo_layer* layer);

// ---- The input and the readers, shared by the reader's modules ----

struct lwo_chunk_header {
  uint32_t id;
  size_t size;
};

// Process-wide input: the block, the read position and the end of the
// innermost chunk being read. A read crossing `limit` takes no byte past it,
// still advances, and sets `overrun`.
struct lwo_input_state {
  const uint8_t* start;
  size_t length;
  size_t position;
  size_t limit;
  bool overrun;
};
extern lwo_input_state lwo_input;

uint32_t lwo_read_id4();
uint8_t lwo_read_u1();
uint16_t lwo_read_u2();
uint32_t lwo_read_u4();
float lwo_read_f4();
uint32_t lwo_read_vx();
// A copy of the zero-terminated string at the position (its pad byte
// consumed), or none when the string with its pad does not fit before the
// limit (then the position is past the limit). `bytes` gets its size.
char* lwo_read_s0(size_t* bytes = nullptr);
// Both report size 0 and false when the header does not fit before the limit.
bool lwo_read_chunk_header(lwo_chunk_header* header);
bool lwo_read_subchunk_header(lwo_chunk_header* header);
// Move the position by the size when that stays within the limit; else false.
bool lwo_skip_chunk(size_t size);
bool lwo_skip_subchunk(size_t size);

// Runs the reader of one chunk whose header was just read.
int lwo_read_chunk(const lwo_chunk_header* header, lwo_layer** current, lwo_layer** first);
int lwo_read_surf(lwo_layer* current, const lwo_chunk_header* header);
int lwo_read_clip(lwo_layer* current, const lwo_chunk_header* header);
int lwo_read_envl(lwo_layer* current, const lwo_chunk_header* header);

// Walks the sub-chunks from the position to `end`: for each, `handle` is
// called with the limit set to the sub-chunk's end; the position then goes to
// that end and its pad byte (when it lies before `end`). A header or size
// past `end` is LWO_END. `handle` returns a result code.
template <typename Handle>
int lwo_for_each_subchunk(size_t end, Handle&& handle) {
  while (lwo_input.position < end) {
    lwo_input.limit = end;
    lwo_chunk_header h;
    if (!lwo_read_subchunk_header(&h) || h.size > end - lwo_input.position) return LWO_END;
    const size_t data = lwo_input.position;
    lwo_input.limit = data + h.size;
    int r = handle(h);
    if (r != LWO_OK) return r;
    if (lwo_input.overrun) return LWO_END;
    lwo_input.position = data + h.size;
    if ((h.size & 1) && lwo_input.position < end) ++lwo_input.position;
  }
  lwo_input.limit = end;
  return LWO_OK;
}

// The object being read: its tag strings and surfaces, and the mark telling
// that the current layer was made by a "TAGS" chunk.
struct lwo_object_state {
  lwo_tag* tags;
  lwo_tag* tags_tail;
  lwo_surface* surfaces;
  lwo_surface* surfaces_tail;
  size_t surface_count;
  bool tags_layer;
};
extern lwo_object_state lwo_object;

void lwo_free_surfaces(lwo_surface* list);
void lwo_free_clips(lwo_clip* list);
void lwo_free_envelopes(lwo_envelope* list);
// The result code of a failed lwo_read_s0: LWO_END or LWO_NO_MEMORY.
int lwo_s0_failure();

// Post-processing passes of one layer, in their order; of every layer of the
// object, with the object's tables built once and the generated maps' budget
// of an object of `object_bytes` (one layer alone has the floor).
int lwo_post_process(lwo_layer* layer);
int lwo_post_process_object(lwo_layer* first, size_t object_bytes);

// Counts `bytes` more against the load's budget: false, with the reason
// recorded, when they do not fit. Outside a load nothing is counted.
bool lwo_take_memory(size_t bytes);
// Gives back what lwo_take_memory counted.
void lwo_give_memory(size_t bytes);
// What the triangle records of the polygons read into a layer will take:
// counted as the polygons are read, given back when the records are made.
inline size_t lwo_polygon_record_bytes(const lwo_layer* layer) {
  return layer->triangle_count * sizeof(lwo_polygon) + layer->corner_words * sizeof(uint32_t);
}
// What a small record of `bytes` takes from the allocator, as counted: a
// header of 8 bytes, rounded up to 16, never less than 32.
constexpr size_t lwo_record_cost(size_t bytes) { return bytes < 24 ? 32 : (bytes + 8 + 15) & ~size_t(15); }
// Small records and strings of the object (malloc and calloc), counted.
void* lwo_malloc(size_t bytes);
void* lwo_calloc(size_t count, size_t size);

// Bump allocation of zeroed records that live as long as their layer.
void* lwo_arena_alloc(lwo_arena** arena, size_t bytes);
void lwo_arena_free(lwo_arena* arena);
// Arrays of at least `bytes` (the points' and vertex maps' arrays), zeroed
// unless `zero` is false (then the caller writes what is read), and their
// release.
void* lwo_block_alloc(size_t bytes, bool zero = true);
void lwo_block_free(void* block);
// A copy of `s` (malloc), or none.
char* lwo_strdup(const char* s);
