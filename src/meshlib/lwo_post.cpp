// Preparing the layers of an LWO2 object for drawing: normals, tags, texture
// projections, vertex-map binding, triangles, bounds, and the surface sort.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cstdint>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "meshlib/lwo.h"

namespace {

constexpr uint32_t NONE = 0xFFFFFFFFu;
constexpr float TWO_PI = 6.283185f;
constexpr float HALF_PI = 1.5707963f;

struct V3 {
  float x, y, z;
};

inline V3 point_at(const lwo_points* p, uint32_t i) {
  const float* f = p->positions + size_t(i) * 3;
  return {f[0], f[1], f[2]};
}
inline V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The passes' tables take their room as the reader's blocks do
// (lwo_block_alloc): it counts against the object's memory budget, and the
// large ones go back to the system when the load ends rather than staying in
// the allocator's heap.
template <typename T>
struct BlockAllocator {
  using value_type = T;
  BlockAllocator() = default;
  template <typename U>
  BlockAllocator(const BlockAllocator<U>&) {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* p = lwo_block_alloc(n * sizeof(T), false);
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { lwo_block_free(p); }
  template <typename U>
  bool operator==(const BlockAllocator<U>&) const { return true; }
  template <typename U>
  bool operator!=(const BlockAllocator<U>&) const { return false; }
};
template <typename T>
using Table = std::vector<T, BlockAllocator<T>>;
template <typename K, typename V>
using Map = std::unordered_map<K, V, std::hash<K>, std::equal_to<K>, BlockAllocator<std::pair<const K, V>>>;


// Tables of the object shared by the passes of all its layers. The
// per-surface answers of passes 5 and 6 are kept with the number of the
// layer they were found for.
struct Context {
  Table<const char*> tags;
  Table<lwo_surface*> surfaces;  // by ordinal
  Map<std::string_view, lwo_surface*> surface_named;  // the first of each name
  Table<lwo_block*> projector;   // per surface: its first block making a projection
  Table<size_t> projecting;      // the surfaces that have one, in list order
  // What the maps that projections generate may take in this object, and
  // have taken so far (lwo_generated_budget), so that many surfaces and
  // layers cannot multiply into a runaway allocation.
  size_t budget = LWO_GENERATED_FLOOR;
  size_t generated = 0;
  size_t layer = 0;
  Table<size_t> map_layer, map_choice;    // pass 5
  Table<size_t> vmad_layer, vmad_choice;  // pass 6
};

bool projects(const lwo_block* b) {
  return b->imap && b->imap->projection >= 1 && b->imap->projection <= 4;
}

void build_context(Context& cx, const lwo_layer* layer) {
  for (const lwo_tag* t = layer->tags; t; t = t->next) cx.tags.push_back(t->string);
  for (lwo_surface* s = layer->surfaces; s; s = s->next) {
    s->ordinal = cx.surfaces.size();  // the place in the list, whoever built it
    cx.surfaces.push_back(s);
    if (s->name) cx.surface_named.emplace(s->name, s);
    lwo_block* first = nullptr;
    for (lwo_block* b = s->blocks; b && !first; b = b->next)
      if (projects(b)) first = b;
    if (first) cx.projecting.push_back(cx.surfaces.size() - 1);
    cx.projector.push_back(first);
  }
  const size_t n = cx.surfaces.size();
  cx.map_layer.assign(n, SIZE_MAX);
  cx.map_choice.assign(n, 0);
  cx.vmad_layer.assign(n, SIZE_MAX);
  cx.vmad_choice.assign(n, 0);
}

// What the tag entries give one polygon: its surface (place in the list plus
// 1, 0 for none), smoothing group and part.
struct PolygonTags {
  uint32_t surface;
  uint16_t smoothing;
  uint16_t part;
};

// 3. Tag entries bound to their polygons, by index: `out` gets one element
// per polygon read (none when the layer has no entries).
void bind_tags(const Context& cx, const lwo_layer* layer, Table<PolygonTags>& out) {
  if (!layer->ptags) return;
  const size_t count = layer->polygon_count;
  out.assign(count, PolygonTags{0, 0, 0});
  uint32_t named = 0;  // the surface of the last SURF tag looked up
  size_t named_tag = SIZE_MAX;
  for (const lwo_ptag* t = layer->ptags; t; t = t->next) {
    if (t->polygon >= count || t->tag >= cx.tags.size()) continue;
    if (t->type == lwo_id("SURF")) {
      // As lwo_find_surface: the first surface of that name, or none.
      if (t->tag != named_tag) {
        const char* name = cx.tags[t->tag];
        auto found = name ? cx.surface_named.find(name) : cx.surface_named.end();
        named = found == cx.surface_named.end() ? 0 : uint32_t(found->second->ordinal + 1);
        named_tag = t->tag;
      }
      out[t->polygon].surface = named;
    } else if (t->type == lwo_id("SMGP")) {
      out[t->polygon].smoothing = t->tag;
    } else if (t->type == lwo_id("PART")) {
      out[t->polygon].part = t->tag;
    }
  }
}

inline uint32_t be32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}
inline uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

// Calls `polygon(count, points)` for every polygon read into the layer, in
// file order, with its corners decoded from the block (which the reader has
// checked: every polygon fits in its list).
template <typename Polygon>
bool for_each_face(const lwo_layer* layer, uint32_t* points, Polygon&& polygon) {
  for (const lwo_face_list* f = layer->faces; f; f = f->next)
    for (const uint8_t* at = f->from; at < f->stop;) {
      const uint16_t count = uint16_t((at[0] << 8 | at[1]) & 0x3FF);
      at += 2;
      for (uint16_t i = 0; i < count; ++i) {
        if (at[0] == 0xFF) {
          points[i] = be32(at) & 0xFFFFFF;
          at += 4;
        } else {
          points[i] = be16(at);
          at += 2;
        }
      }
      if (!polygon(count, static_cast<const uint32_t*>(points))) return false;
    }
  return true;
}

constexpr size_t MOST_CORNERS = 0x3FF;

// ---- 4. Texture projections ----

enum Kind { PLANAR = 1, CUBIC = 2, CYLINDRICAL = 3, SPHERICAL = 4 };
enum Axis { AXIS_X = 1, AXIS_Y = 2, AXIS_Z = 3 };

struct Projection {
  int kind;
  int axis;
  V3 center;
  V3 size;
};

inline float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

inline void store(float* uv, float u, float v) {
  uv[0] = finite_or_zero(u);
  uv[1] = finite_or_zero(v);
}

void planar(const Projection& pr, V3 d, int axis, float* uv) {
  const float a = d.x / pr.size.x + 0.5f, b = d.y / pr.size.y + 0.5f, g = d.z / pr.size.z + 0.5f;
  if (axis == AXIS_X) store(uv, g, b);
  else if (axis == AXIS_Y) store(uv, a, g);
  else if (axis == AXIS_Z) store(uv, a, b);
  else store(uv, 0.0f, 0.0f);
}

// The angle of (x, y) turned into [0, 2 pi), measured clockwise.
float angle(float y, float x) {
  if (x == 0.0f && y == 0.0f) return 0.0f;
  float r;
  if (x == 0.0f) r = y > 0.0f ? -HALF_PI : HALF_PI;
  else r = -std::atan2(y, x);
  if (r < 0.0f) r += TWO_PI;
  return r;
}

void cylindrical(const Projection& pr, V3 d, float* uv) {
  float a, h;
  if (pr.axis == AXIS_Y) {
    a = angle(-d.x, d.z);
    h = d.y / pr.size.y;
  } else if (pr.axis == AXIS_X) {
    a = angle(-d.z, d.y);
    h = d.x / pr.size.x;
  } else {
    a = angle(-d.x, -d.y);
    h = d.z / pr.size.z;
  }
  const float u = 1.0f - a * 0.15915495f;
  float v = h + 0.5f;
  if (v < 0.0f) v -= std::floor(v);
  store(uv, u, v);
}

void spherical(const Projection& pr, V3 d, float* uv) {
  float a, b, e;
  if (pr.axis == AXIS_X) {
    a = -d.z;
    b = -d.x;
    e = -d.y;
  } else if (pr.axis == AXIS_Y) {
    a = -d.x;
    b = -d.y;
    e = -d.z;
  } else {
    a = -d.x;
    b = d.z;
    e = -d.y;
  }
  float lon = 0.0f, lat;
  if (a == 0.0f && e == 0.0f) {
    lat = b == 0.0f ? 0.0f : (b > 0.0f ? HALF_PI : -HALF_PI);
  } else {
    lon = -std::atan2(a, e);
    if (lon < 0.0f) lon += TWO_PI;
    lat = std::atan(b / std::sqrt(a * a + e * e));
  }
  store(uv, 1.0f - lon * 0.15915495f, 0.5f - lat * 0.3183099f);
}

int cubic_axis(const lwo_points* pts, uint16_t count, const uint32_t* points) {
  if (count < 3) return AXIS_Z;
  const V3 p0 = point_at(pts, points[0]);
  const V3 n = cross(sub(point_at(pts, points[1]), p0), sub(point_at(pts, points[2]), p0));
  const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  if (az >= (ax > ay ? ax : ay)) return AXIS_Z;
  return ax < ay ? AXIS_Y : AXIS_X;
}

// A generated map and the projection that fills it.
struct Generated {
  Projection projection;
  lwo_vmap* map;
};

// The map's values; for the kinds other than planar, every corner of every
// polygon (whose indices have been checked against the points).
void fill_map(const lwo_layer* layer, const Projection& pr, lwo_vmap* map, uint32_t* scratch) {
  const lwo_points* pts = layer->points;
  if (pr.kind == PLANAR) {
    for (size_t i = 0; i < pts->count; ++i)
      planar(pr, sub(point_at(pts, uint32_t(i)), pr.center), pr.axis, map->values + 2 * i);
    return;
  }
  for_each_face(layer, scratch, [&](uint16_t count, const uint32_t* points) {
    const int axis = pr.kind == CUBIC ? cubic_axis(pts, count, points) : 0;
    for (uint16_t i = 0; i < count; ++i) {
      const uint32_t at = points[i];
      const V3 d = sub(point_at(pts, at), pr.center);
      float* uv = map->values + 2 * size_t(at);
      if (pr.kind == CUBIC) planar(pr, d, axis, uv);
      else if (pr.kind == CYLINDRICAL) cylindrical(pr, d, uv);
      else spherical(pr, d, uv);
    }
    return true;
  });
}

// 4. Texture projections: the maps are made, named and appended here, so
// that binding finds them; `made` gets them to be filled once the corners
// have been checked.
int project(Context& cx, lwo_layer* layer, Table<Generated>& made) {
  if (cx.projecting.empty()) return LWO_OK;
  size_t maps = 0;
  for (const lwo_vmap* m = layer->vmaps; m; m = m->next) ++maps;
  const size_t n = layer->points->count;
  const size_t corners = layer->corner_count;
  // What this layer's maps will cost, before any is made (the sum cannot
  // wrap: each cost is below 2^25 and there are fewer surfaces than bytes).
  size_t need = 0;
  for (size_t i : cx.projecting)
    need += LWO_GENERATED_MAP_COST + n + (cx.projector[i]->imap->projection == PLANAR ? 0 : corners);
  if (need > cx.budget - cx.generated) {
    char why[160];
    std::snprintf(why, sizeof why, "its generated texture maps need %zu units by layer %zu, more than its budget of %zu",
                  cx.generated + need, cx.layer + 1, cx.budget);
    lwo_set_failure(why);
    return LWO_NO_MEMORY;
  }
  cx.generated += need;
  for (size_t i : cx.projecting) {
    lwo_block* b = cx.projector[i];  // one projection per surface and layer: its first block that makes one
    Projection pr{b->imap->projection, b->imap->axis, {0, 0, 0}, {1, 1, 1}};
    if (b->tmap) {
      pr.center = {b->tmap->center[0], b->tmap->center[1], b->tmap->center[2]};
      pr.size = {b->tmap->size[0], b->tmap->size[1], b->tmap->size[2]};
      for (float* f : {&pr.size.x, &pr.size.y, &pr.size.z})
        if (*f == 0.0f) *f = 1.0f;
    }
    static const char* const formats[] = {"planar_uv_%zu", "cubic_uv_%zu", "cylinder_uv_%zu", "sphere_uv_%zu"};
    char name[40];
    std::snprintf(name, sizeof name, formats[pr.kind - 1], maps + 1);
    lwo_vmap* m = static_cast<lwo_vmap*>(lwo_calloc(1, sizeof(lwo_vmap)));
    if (!m) return LWO_NO_MEMORY;
    if (layer->vmaps_tail) layer->vmaps_tail->next = m;
    else layer->vmaps = m;
    layer->vmaps_tail = m;
    ++maps;
    m->type = lwo_id("TXUV");
    m->dimension = 2;
    m->count = n;
    m->name = lwo_strdup(name);
    m->points = static_cast<uint32_t*>(lwo_block_alloc(n * sizeof(uint32_t)));
    m->values = static_cast<float*>(lwo_block_alloc(2 * n * sizeof(float)));
    char* vname = lwo_strdup(name);
    if (!m->name || !m->points || !m->values || !vname) {
      std::free(vname);
      return LWO_NO_MEMORY;
    }
    for (size_t k = 0; k < n; ++k) m->points[k] = uint32_t(k);
    std::free(b->imap->vmap_name);
    b->imap->vmap_name = vname;
    made.push_back({pr, m});
  }
  return LWO_OK;
}

// ---- 5. Vertex maps bound to corners ----

inline bool texture_map(const lwo_vmap* m) { return m->dimension >= 2 && m->count > 0; }

// The first entry of each point in one map: none for a map whose entry i
// belongs to point i (as a generated map's), which needs no room; else a
// table over the points when the map covers a good share of them, or its
// entries sorted by point.
struct FirstEntry {
  size_t in_order = 0;  // the map's entries are points 0 ... in_order - 1
  Table<uint32_t> dense;
  Table<std::pair<uint32_t, uint32_t>> sparse;  // (point, entry)

  void build(const lwo_vmap* m, size_t npoints) {
    size_t n = 0;
    while (n < m->count && m->points[n] == n) ++n;
    if (n == m->count) {
      in_order = n;
      return;
    }
    if (m->count >= npoints / 4) {
      dense.assign(npoints, NONE);
      for (size_t i = m->count; i-- > 0;)
        if (m->points[i] < npoints) dense[m->points[i]] = uint32_t(i);
      return;
    }
    for (size_t i = 0; i < m->count; ++i)
      if (m->points[i] < npoints) sparse.emplace_back(m->points[i], uint32_t(i));
    std::stable_sort(sparse.begin(), sparse.end(),
                     [](const std::pair<uint32_t, uint32_t>& a, const std::pair<uint32_t, uint32_t>& b) {
                       return a.first < b.first;
                     });
  }
  uint32_t find(uint32_t point) const {
    if (in_order) return point < in_order ? point : NONE;
    if (!dense.empty()) return dense[point];
    auto it = std::lower_bound(sparse.begin(), sparse.end(), point,
                               [](const std::pair<uint32_t, uint32_t>& e, uint32_t p) { return e.first < p; });
    return it != sparse.end() && it->first == point ? it->second : NONE;
  }
};

// 5. Vertex maps bound to corners: the layer's maps, the first of each name,
// and per map the first entry of each point, built when a polygon first
// needs it.
struct VmapBinding {
  Table<lwo_vmap*> maps;
  Map<std::string_view, size_t> named;
  Table<FirstEntry> first;
  Table<bool> built;
  size_t npoints = 0;

  void prepare(const lwo_layer* layer) {
    npoints = layer->points->count;
    for (lwo_vmap* m = layer->vmaps; m; m = m->next) {
      if (m->name) named.emplace(m->name, maps.size());
      maps.push_back(m);
    }
    first.resize(maps.size());
    built.assign(maps.size(), false);
  }
  // The map of a surface's polygons in this layer (NONE for none): its first
  // image block naming a texture map of the layer.
  size_t choice(Context& cx, const lwo_surface* s) {
    if (cx.map_layer[s->ordinal] != cx.layer) {
      cx.map_layer[s->ordinal] = cx.layer;
      size_t choice = NONE;
      for (const lwo_block* b = s->blocks; b && choice == NONE; b = b->next) {
        if (!b->imap || !b->imap->vmap_name) continue;
        auto found = named.find(b->imap->vmap_name);
        if (found != named.end() && texture_map(maps[found->second])) choice = found->second;
      }
      cx.map_choice[s->ordinal] = choice;
    }
    const size_t i = cx.map_choice[s->ordinal];
    if (i != NONE && !built[i]) {
      first[i].build(maps[i], npoints);
      built[i] = true;
    }
    return i;
  }
  // Then every map is attached to the points' slot of its type.
  void attach(lwo_layer* layer) const {
    static constexpr uint32_t types[LWO_MAP_SLOTS] = {lwo_id("PICK"), lwo_id("WGHT"), lwo_id("MNVW"),
                                                       lwo_id("TXUV"), lwo_id("RGB "), lwo_id("RGBA"),
                                                       lwo_id("MORF"), lwo_id("SPOT")};
    for (lwo_vmap* m : maps)
      for (int k = 0; k < LWO_MAP_SLOTS; ++k)
        if (m->type == types[k]) layer->points->maps[k] = m;
  }
};

// 6. Discontinuous maps bound to corners: a map in effect carried from
// polygon to polygon, and every map's entries grouped by polygon (for each
// polygon, by map in list order, then in each map's order, newest first).
// Only the polygons named by some entry take room.
struct VmadBinding {
  static constexpr size_t KEEP = SIZE_MAX;
  struct Named {
    uint32_t polygon;
    uint32_t map;
    lwo_vmad_entry* entry;
  };
  Table<lwo_vmad*> maps;
  Map<std::string_view, size_t> named;  // the first (newest) map of each name
  Table<Named> grouped;
  size_t in_effect = 0;
  size_t next_named = 0;  // the first of `grouped` not before the polygon being bound

  void prepare(const lwo_layer* layer) {
    for (lwo_vmad* m = layer->vmads; m; m = m->next) {
      if (m->name) named.emplace(m->name, maps.size());
      maps.push_back(m);
    }
    const size_t npolys = layer->polygon_count;
    for (size_t i = 0; i < maps.size(); ++i)
      for (lwo_vmad_entry* e = maps[i]->entries; e; e = e->next)
        if (e->polygon < npolys) grouped.push_back({e->polygon, uint32_t(i), e});
    std::stable_sort(grouped.begin(), grouped.end(),
                     [](const Named& a, const Named& b) { return a.polygon < b.polygon; });
    in_effect = maps.size();
  }
  // Polygon k of surface s (or none) with its corners: entries into `bound`
  // (none for a corner without one); false when none was bound, and then
  // `bound` is left as it was.
  bool bind(Context& cx, size_t k, const lwo_surface* s, uint16_t count, const uint32_t* points,
            lwo_vmad_entry** bound) {
    while (next_named < grouped.size() && grouped[next_named].polygon < k) ++next_named;
    if (next_named == grouped.size() || !s) return false;  // no entry names this polygon or a later one
    // A surface met again gives the same map in effect.
    if (s != applied) {
      apply(cx, s);
      applied = s;
    }
    if (grouped[next_named].polygon != k || in_effect >= maps.size()) return false;
    for (uint16_t c = 0; c < count; ++c) bound[c] = nullptr;
    int n = 0;
    for (size_t g = next_named; g < grouped.size() && grouped[g].polygon == k && n < count; ++g) {
      if (grouped[g].map != in_effect) continue;
      lwo_vmad_entry* entry = grouped[g].entry;
      for (uint16_t c = 0; c < count; ++c)
        if (points[c] == entry->point) {
          bound[c] = entry;
          ++n;
          break;
        }
    }
    return n > 0;
  }

 private:
  const lwo_surface* applied = nullptr;  // the surface whose choice was applied last

  // The map in effect after a polygon of surface s: the map its first image
  // block names, none when that names none, unchanged without image blocks.
  void apply(Context& cx, const lwo_surface* s) {
    if (cx.vmad_layer[s->ordinal] != cx.layer) {
      cx.vmad_layer[s->ordinal] = cx.layer;
      size_t choice = KEEP;
      for (const lwo_block* b = s->blocks; b; b = b->next) {
        if (!b->imap) continue;
        choice = maps.size();
        auto found = b->imap->vmap_name ? named.find(b->imap->vmap_name) : named.end();
        if (found != named.end() && maps[found->second]->dimension >= 2 && maps[found->second]->count > 0) {
          choice = found->second;
          break;
        }
      }
      cx.vmad_choice[s->ordinal] = choice;
    }
    if (cx.vmad_choice[s->ordinal] != KEEP) in_effect = cx.vmad_choice[s->ordinal];
  }
};

// ---- 7. Triangles ----

// Polygons in groups by surface, in order of first appearance: group 0 for
// none, then each surface by its place in the list; groups of transparent
// surfaces follow all others.
class SurfaceGroups {
 public:
  explicit SurfaceGroups(size_t surfaces) : groups_(surfaces + 1) {
    order_[0].reserve(surfaces + 1);
    order_[1].reserve(surfaces + 1);
  }
  // Adds the chain of polygons from `head` to `tail`, all of one surface.
  void add(lwo_polygon* head, lwo_polygon* tail) {
    const lwo_surface* s = head->surface;
    const size_t g = s && s->ordinal + 1 < groups_.size() ? s->ordinal + 1 : 0;
    Group& gr = groups_[g];
    tail->next = nullptr;
    if (gr.tail) gr.tail->next = head;
    else {
      gr.head = head;
      const bool clear = g == 0 || (s->transparency.value == 0.0f && s->additive_transparency.value == 0.0f);
      order_[clear ? 0 : 1].push_back(g);
    }
    gr.tail = tail;
  }
  // Links the groups into the layer's list.
  void finish(lwo_layer* layer) const {
    lwo_polygon* head = nullptr;
    lwo_polygon* tail = nullptr;
    for (const Table<size_t>& list : order_)
      for (size_t g : list) {
        if (tail) tail->next = groups_[g].head;
        else head = groups_[g].head;
        tail = groups_[g].tail;
      }
    layer->polygons = head;
    layer->polygons_tail = tail;
  }

 private:
  struct Group {
    lwo_polygon* head = nullptr;
    lwo_polygon* tail = nullptr;
  };
  Table<Group> groups_;
  Table<size_t> order_[2];
};

// 1, 2, 3, 5, 6 and 7 in one walk over the polygons read, in file order.
// Each polygon is decoded from the block, its corners checked against the
// points (false when one names none: the load then gives no object), its
// normal made and added to its corners' points (in the order two separate
// passes would add them), its tags, vertex-map positions and discontinuous
// entries taken, and its triangles (c0, ck, ck+1) written once into one
// block, each record followed by its corner arrays. When `groups` is given
// the triangles go straight into their surface groups (the order
// lwo_sort_polygons gives the list afterwards).
struct Walk {
  Context& cx;
  lwo_layer* layer;
  const Table<PolygonTags>& tags;
  VmapBinding* vmaps;  // or none
  VmadBinding* vmads;  // or none
  SurfaceGroups* groups;
};

int walk(Walk& w) {
  lwo_layer* layer = w.layer;
  const lwo_points* pts = layer->points;
  const size_t npoints = pts ? pts->count : 0;
  float* nrm = npoints ? pts->normals : nullptr;
  if (nrm) std::memset(nrm, 0, npoints * 3 * sizeof(float));
  layer->polygons = layer->polygons_tail = nullptr;
  const size_t records = layer->triangle_count;
  if (!records) return LWO_OK;
  const size_t record_bytes = lwo_polygon_record_bytes(layer);
  lwo_give_memory(record_bytes);  // counted when read, counted again as taken
  unsigned char* at = static_cast<unsigned char*>(lwo_arena_alloc(&layer->arena, record_bytes));
  if (!at) return LWO_NO_MEMORY;
  uint32_t points[MOST_CORNERS];
  uint32_t positions[MOST_CORNERS];
  lwo_vmad_entry* entries[MOST_CORNERS];
  lwo_polygon* tail = nullptr;
  const lwo_surface* mapped = nullptr;  // the surface whose map was looked up last
  lwo_vmap* surface_map = nullptr;       // and its map, or none
  const FirstEntry* surface_first = nullptr;
  size_t number = 0, k = 0;
  int failure = LWO_END;  // a corner naming no point
  const bool ok = for_each_face(layer, points, [&](uint16_t count, const uint32_t* corner) {
    // 1. The normal from the first, second and last corners; 2. added to
    // the corners' points, each checked before its point is read.
    float normal[3] = {0.0f, 0.0f, 0.0f};
    float d = 0.0f;
    if (count > 2) {
      if (corner[0] >= npoints || corner[1] >= npoints || corner[count - 1] >= npoints) return false;
      const V3 p0 = point_at(pts, corner[0]);
      V3 n = cross(sub(point_at(pts, corner[1]), p0), sub(point_at(pts, corner[count - 1]), p0));
      const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      if (len != 0.0f) n = {n.x / len, n.y / len, n.z / len};
      normal[0] = n.x;
      normal[1] = n.y;
      normal[2] = n.z;
      d = -(n.x * p0.x + n.y * p0.y + n.z * p0.z);
    }
    for (uint16_t i = 0; i < count; ++i) {
      if (corner[i] >= npoints) return false;
      float* n = nrm + size_t(corner[i]) * 3;
      n[0] += normal[0];
      n[1] += normal[1];
      n[2] += normal[2];
    }
    // 3. Tags.
    lwo_surface* surface = nullptr;
    uint16_t smoothing = 0, part = 0;
    if (!w.tags.empty()) {
      const PolygonTags& t = w.tags[k];
      surface = t.surface ? w.cx.surfaces[t.surface - 1] : nullptr;
      smoothing = t.smoothing;
      part = t.part;
    }
    // 5. Vertex-map positions, from the map of the polygon's surface (the
    // same as the last polygon's, as a rule).
    if (w.vmaps && surface && surface != mapped) {
      const size_t choice = w.vmaps->choice(w.cx, surface);
      surface_map = choice == NONE ? nullptr : w.vmaps->maps[choice];
      surface_first = choice == NONE ? nullptr : &w.vmaps->first[choice];
      mapped = surface;
    }
    lwo_vmap* const vmap = surface && surface == mapped ? surface_map : nullptr;
    if (vmap && surface_first->in_order) {
      const size_t in_order = surface_first->in_order;
      for (uint16_t c = 0; c < count; ++c) positions[c] = corner[c] < in_order ? corner[c] : 0;
    } else if (vmap) {
      for (uint16_t c = 0; c < count; ++c) {
        const uint32_t e = surface_first->find(corner[c]);
        positions[c] = e == NONE ? 0 : e;
      }
    } else {
      for (uint16_t c = 0; c < count; ++c) positions[c] = 0;
    }
    // 6. Discontinuous entries.
    const bool seam = w.vmads && w.vmads->bind(w.cx, k, surface, count, corner, entries);
    // 7. The triangles (c0, ck, ck+1), numbered in file order and chained.
    const size_t triangles = count > 3 ? size_t(count) - 2 : 1;
    const uint16_t corners = count > 3 ? 3 : count;
    const size_t stride = sizeof(lwo_polygon) + 2 * size_t(corners) * sizeof(uint32_t);
    lwo_polygon* const head = reinterpret_cast<lwo_polygon*>(at);
    // Each triangle's record: the polygon's fields, then its own arrays and link.
    const lwo_polygon proto{
        corners, part, smoothing, {normal[0], normal[1], normal[2]}, d, nullptr, nullptr, nullptr, surface, vmap,
        nullptr};
    for (size_t t = 0; t < triangles; ++t, at += stride) {
      lwo_polygon* p = reinterpret_cast<lwo_polygon*>(at);
      uint32_t* words = reinterpret_cast<uint32_t*>(at + sizeof(lwo_polygon));
      lwo_vmad_entry** seams = nullptr;
      if (seam) {
        seams = static_cast<lwo_vmad_entry**>(lwo_arena_alloc(&layer->arena, corners * sizeof(lwo_vmad_entry*)));
        if (!seams) {
          failure = LWO_NO_MEMORY;
          return false;
        }
      }
      *p = proto;
      p->points = words;
      p->vmap_positions = words + corners;
      p->vmad = seams;
      p->next = t + 1 < triangles ? reinterpret_cast<lwo_polygon*>(at + stride) : nullptr;
      if (corners == 3) {
        const size_t from[3] = {0, t + 1, t + 2};
        words[0] = corner[0];
        words[1] = corner[t + 1];
        words[2] = corner[t + 2];
        words[3] = positions[0];
        words[4] = positions[t + 1];
        words[5] = positions[t + 2];
        if (seams)
          for (int c = 0; c < 3; ++c)
            if ((seams[c] = entries[from[c]])) seams[c]->polygon = uint32_t(number);
      } else {
        for (uint16_t c = 0; c < corners; ++c) {
          words[c] = corner[c];
          words[corners + c] = positions[c];
          if (seams && (seams[c] = entries[c])) seams[c]->polygon = uint32_t(number);
        }
      }
      ++number;
    }
    lwo_polygon* const last = reinterpret_cast<lwo_polygon*>(at - stride);
    if (w.groups) {
      w.groups->add(head, last);
    } else {
      if (tail) tail->next = head;
      else layer->polygons = head;
      tail = last;
    }
    ++k;
    return true;
  });
  if (!ok) return failure;
  if (w.groups) {
    w.groups->finish(layer);
  } else {
    layer->polygons_tail = tail;
  }
  layer->polygon_count = number;
  return LWO_OK;
}

// 2. Each non-zero sum of normals at a point scaled to unit length, and
// 8. the box of the points, in one walk over them.
void finish_points(lwo_layer* layer) {
  const lwo_points* pts = layer->points;
  float* nrm = pts->normals;
  const float* pos = pts->positions;
  float lo[3] = {pos[0], pos[1], pos[2]}, hi[3] = {pos[0], pos[1], pos[2]};
  for (size_t i = 0; i < pts->count; ++i) {
    float* n = nrm + i * 3;
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len != 0.0f)
      for (int k = 0; k < 3; ++k) n[k] /= len;
    for (int k = 0; k < 3; ++k) {
      const float v = pos[i * 3 + k];
      if (v < lo[k]) lo[k] = v;
      if (v > hi[k]) hi[k] = v;
    }
  }
  for (int k = 0; k < 3; ++k) {
    layer->bbox_min[k] = lo[k];
    layer->bbox_max[k] = hi[k];
  }
}

int post_process(Context& cx, lwo_layer* layer, bool sort) {
  const bool points = layer->points && layer->points->count > 0;
  if (!points && layer->corner_count) return LWO_END;  // a corner without any point to name
  Table<PolygonTags> tags;
  bind_tags(cx, layer, tags);
  Table<Generated> made;
  if (points) {
    int r = project(cx, layer, made);
    if (r != LWO_OK) return r;
  }
  VmapBinding vmaps;
  if (points && layer->vmaps) vmaps.prepare(layer);
  VmadBinding vmads;
  if (layer->polygon_count && layer->vmads) vmads.prepare(layer);
  Walk w{cx, layer, tags, points && layer->vmaps ? &vmaps : nullptr,
         layer->polygon_count && layer->vmads ? &vmads : nullptr, nullptr};
  int r;
  if (sort) {
    SurfaceGroups groups(cx.surfaces.size());
    w.groups = &groups;
    r = walk(w);
  } else {
    r = walk(w);
  }
  if (r != LWO_OK) return r;
  if (points) {
    if (!made.empty()) {
      Table<uint32_t> scratch(MOST_CORNERS);
      for (const Generated& g : made) fill_map(layer, g.projection, g.map, scratch.data());
    }
    if (layer->vmaps) vmaps.attach(layer);
    finish_points(layer);
  }
  layer->faces = layer->faces_tail = nullptr;
  return LWO_OK;
}

int post_process_layers(lwo_layer* first, bool all, size_t object_bytes) {
  if (!first) return LWO_MISSING;
  try {
    Context cx;
    cx.budget = lwo_generated_budget(object_bytes);
    build_context(cx, first);
    for (lwo_layer* l = first; l; l = all ? l->next : nullptr, ++cx.layer) {
      int r = post_process(cx, l, all && l == first);
      if (r != LWO_OK) return r;
    }
    return LWO_OK;
  } catch (const std::bad_alloc&) {
    return LWO_NO_MEMORY;
  }
}

}  // namespace

int lwo_post_process(lwo_layer* layer) { return post_process_layers(layer, false, 0); }

int lwo_post_process_object(lwo_layer* first, size_t object_bytes) {
  return post_process_layers(first, true, object_bytes);
}

void lwo_sort_polygons(lwo_layer* layer) {
  if (!layer || !layer->polygons) return;
  size_t nsurf = 0;
  for (const lwo_surface* s = layer->surfaces; s; s = s->next) ++nsurf;
  SurfaceGroups groups(nsurf);  // nothing allocates once the relinking starts
  for (lwo_polygon* p = layer->polygons; p;) {
    lwo_polygon* next = p->next;
    groups.add(p, p);
    p = next;
  }
  groups.finish(layer);
}
