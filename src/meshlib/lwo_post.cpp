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

// 1. Polygon normals from the first, second and last corners, and
// 2. point normals: the unit sum of the normals of the polygons at a point.
// One walk over the polygons adds each normal to its corners' points as soon
// as it is known, in the same order as two separate passes would. The same
// walk checks that every corner names a point of the layer: false when one
// does not (the load then gives no object).
bool normals(lwo_layer* layer) {
  lwo_points* pts = layer->points;
  const size_t count = pts->count;
  float* nrm = pts->normals;
  std::memset(nrm, 0, count * 3 * sizeof(float));
  for (lwo_polygon* p = layer->polygons; p; p = p->next) {
    for (uint16_t i = 0; i < p->count; ++i)
      if (p->points[i] >= count) return false;
    if (p->count > 2) {
      const V3 p0 = point_at(pts, p->points[0]);
      V3 n = cross(sub(point_at(pts, p->points[1]), p0), sub(point_at(pts, p->points[p->count - 1]), p0));
      const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      if (len != 0.0f) n = {n.x / len, n.y / len, n.z / len};
      p->normal[0] = n.x;
      p->normal[1] = n.y;
      p->normal[2] = n.z;
      p->d = -(n.x * p0.x + n.y * p0.y + n.z * p0.z);
    }
    for (uint16_t i = 0; i < p->count; ++i) {
      float* n = nrm + size_t(p->points[i]) * 3;
      n[0] += p->normal[0];
      n[1] += p->normal[1];
      n[2] += p->normal[2];
    }
  }
  for (size_t i = 0; i < count; ++i) {
    float* n = nrm + i * 3;
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len != 0.0f)
      for (int k = 0; k < 3; ++k) n[k] /= len;
  }
  return true;
}

// Total size of the maps that projections may generate in one object (a map
// counts as many units as its record's bytes, plus one per point and corner
// visited), so that many surfaces and layers cannot multiply into a runaway
// allocation.
constexpr size_t GENERATED_BUDGET = size_t(1) << 24;
constexpr size_t GENERATED_MAP_COST = 64;

// Tables of the object shared by the passes of all its layers. The
// per-surface answers of passes 5 and 6 are kept with the number of the
// layer they were found for.
struct Context {
  std::vector<const char*> tags;
  std::vector<lwo_surface*> surfaces;  // by ordinal
  std::unordered_map<std::string_view, lwo_surface*> surface_named;  // the first of each name
  std::vector<lwo_block*> projector;   // per surface: its first block making a projection
  std::vector<size_t> projecting;      // the surfaces that have one, in list order
  size_t generated = 0;
  size_t layer = 0;
  std::vector<size_t> map_layer, map_choice;    // pass 5
  std::vector<size_t> vmad_layer, vmad_choice;  // pass 6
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

// The polygon of each index, for entries that name polygons in any order:
// a walk along the list while the indices grow, a table of every polygon
// from the first index that goes back.
class PolygonAt {
 public:
  explicit PolygonAt(lwo_layer* layer) : layer_(layer), at_(layer->polygons) {}
  // Index i of the layer's polygon_count.
  lwo_polygon* operator()(size_t i) {
    if (!table_.empty()) return table_[i];
    if (i < index_) {
      table_.reserve(layer_->polygon_count);
      for (lwo_polygon* p = layer_->polygons; p; p = p->next) table_.push_back(p);
      return table_[i];
    }
    for (; index_ < i; ++index_) at_ = at_->next;
    return at_;
  }

 private:
  lwo_layer* layer_;
  lwo_polygon* at_;
  size_t index_ = 0;
  std::vector<lwo_polygon*> table_;
};

// 3. Tag entries bound to their polygons.
void bind_tags(const Context& cx, lwo_layer* layer) {
  if (!layer->ptags) return;
  PolygonAt polygon(layer);
  const size_t count = layer->polygon_count;
  const lwo_surface* named = nullptr;  // the surface of the last SURF tag looked up
  size_t named_tag = SIZE_MAX;
  for (const lwo_ptag* t = layer->ptags; t; t = t->next) {
    if (t->polygon >= count || t->tag >= cx.tags.size()) continue;
    if (t->type == lwo_id("SURF")) {
      // As lwo_find_surface: the first surface of that name, or none.
      if (t->tag != named_tag) {
        const char* name = cx.tags[t->tag];
        auto found = name ? cx.surface_named.find(name) : cx.surface_named.end();
        named = found == cx.surface_named.end() ? nullptr : found->second;
        named_tag = t->tag;
      }
      polygon(t->polygon)->surface = const_cast<lwo_surface*>(named);
    } else if (t->type == lwo_id("SMGP")) {
      polygon(t->polygon)->smoothing = t->tag;
    } else if (t->type == lwo_id("PART")) {
      polygon(t->polygon)->part = t->tag;
    }
  }
}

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

int cubic_axis(const lwo_points* pts, const lwo_polygon* p) {
  if (p->count < 3) return AXIS_Z;
  const V3 p0 = point_at(pts, p->points[0]);
  const V3 n = cross(sub(point_at(pts, p->points[1]), p0), sub(point_at(pts, p->points[2]), p0));
  const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  if (az >= (ax > ay ? ax : ay)) return AXIS_Z;
  return ax < ay ? AXIS_Y : AXIS_X;
}

void fill_map(const lwo_layer* layer, const Projection& pr, lwo_vmap* map) {
  const lwo_points* pts = layer->points;
  if (pr.kind == PLANAR) {
    for (size_t i = 0; i < pts->count; ++i)
      planar(pr, sub(point_at(pts, uint32_t(i)), pr.center), pr.axis, map->values + 2 * i);
    return;
  }
  for (const lwo_polygon* p = layer->polygons; p; p = p->next) {
    const int axis = pr.kind == CUBIC ? cubic_axis(pts, p) : 0;
    for (uint16_t i = 0; i < p->count; ++i) {
      const uint32_t at = p->points[i];
      const V3 d = sub(point_at(pts, at), pr.center);
      float* uv = map->values + 2 * size_t(at);
      if (pr.kind == CUBIC) planar(pr, d, axis, uv);
      else if (pr.kind == CYLINDRICAL) cylindrical(pr, d, uv);
      else spherical(pr, d, uv);
    }
  }
}

int project(Context& cx, lwo_layer* layer) {
  if (cx.projecting.empty()) return LWO_OK;
  size_t maps = 0;
  for (const lwo_vmap* m = layer->vmaps; m; m = m->next) ++maps;
  const size_t n = layer->points->count;
  size_t corners = 0;
  for (const lwo_polygon* p = layer->polygons; p; p = p->next) corners += p->count;
  // What this layer's maps will cost, before any is made.
  for (size_t i : cx.projecting) {
    const size_t cost = GENERATED_MAP_COST + n + (cx.projector[i]->imap->projection == PLANAR ? 0 : corners);
    if (cost > GENERATED_BUDGET - cx.generated) return LWO_NO_MEMORY;
    cx.generated += cost;
  }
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
    lwo_vmap* m = static_cast<lwo_vmap*>(std::calloc(1, sizeof(lwo_vmap)));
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
    fill_map(layer, pr, m);
  }
  return LWO_OK;
}

// ---- 5. Vertex maps bound to corners ----

inline bool texture_map(const lwo_vmap* m) { return m->dimension >= 2 && m->count > 0; }

// The first entry of each point in one map: a table over the points when the
// map covers a good share of them, else its entries sorted by point.
struct FirstEntry {
  std::vector<uint32_t> dense;
  std::vector<std::pair<uint32_t, uint32_t>> sparse;  // (point, entry)

  void build(const lwo_vmap* m, size_t npoints) {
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
    if (!dense.empty()) return dense[point];
    auto it = std::lower_bound(sparse.begin(), sparse.end(), point,
                               [](const std::pair<uint32_t, uint32_t>& e, uint32_t p) { return e.first < p; });
    return it != sparse.end() && it->first == point ? it->second : NONE;
  }
};

// 5. Vertex maps bound to corners, then to the points' slots.
void bind_vmaps(Context& cx, lwo_layer* layer) {
  const size_t npoints = layer->points->count;
  std::vector<lwo_vmap*> maps;
  std::unordered_map<std::string_view, size_t> named;  // the first map of each name
  for (lwo_vmap* m = layer->vmaps; m; m = m->next) {
    if (m->name) named.emplace(m->name, maps.size());
    maps.push_back(m);
  }
  std::vector<FirstEntry> first(maps.size());
  std::vector<bool> built(maps.size());
  for (lwo_polygon* p = layer->polygons; p; p = p->next) {
    const lwo_surface* s = p->surface;
    if (!s || s->ordinal >= cx.surfaces.size()) continue;
    // Per surface: its first image block naming a texture map of the layer.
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
    if (i == NONE) continue;
    if (!built[i]) {
      first[i].build(maps[i], npoints);
      built[i] = true;
    }
    p->vmap = maps[i];
    for (uint16_t c = 0; c < p->count; ++c) {
      const uint32_t e = first[i].find(p->points[c]);
      p->vmap_positions[c] = e == NONE ? 0 : e;
    }
  }
  static constexpr uint32_t types[LWO_MAP_SLOTS] = {lwo_id("PICK"), lwo_id("WGHT"), lwo_id("MNVW"), lwo_id("TXUV"),
                                                     lwo_id("RGB "), lwo_id("RGBA"), lwo_id("MORF"), lwo_id("SPOT")};
  for (lwo_vmap* m : maps)
    for (int k = 0; k < LWO_MAP_SLOTS; ++k)
      if (m->type == types[k]) layer->points->maps[k] = m;
}

// 6. Discontinuous maps bound to corners.
int bind_vmads(Context& cx, lwo_layer* layer) {
  std::vector<lwo_vmad*> maps;
  std::unordered_map<std::string_view, size_t> named;  // the first (newest) map of each name
  for (lwo_vmad* m = layer->vmads; m; m = m->next) {
    if (m->name) named.emplace(m->name, maps.size());
    maps.push_back(m);
  }
  // Every map's entries grouped by polygon: for each polygon, by map in
  // list order, then in each map's order (newest first). Only the polygons
  // named by some entry take room.
  const size_t npolys = layer->polygon_count;
  struct Named {
    uint32_t polygon;
    uint32_t map;
    lwo_vmad_entry* entry;
  };
  std::vector<Named> grouped;
  for (size_t i = 0; i < maps.size(); ++i)
    for (lwo_vmad_entry* e = maps[i]->entries; e; e = e->next)
      if (e->polygon < npolys) grouped.push_back({e->polygon, uint32_t(i), e});
  std::stable_sort(grouped.begin(), grouped.end(),
                   [](const Named& a, const Named& b) { return a.polygon < b.polygon; });
  // Per surface: KEEP leaves the map in effect, else the map it selects
  // (maps.size() for none).
  constexpr size_t KEEP = SIZE_MAX;
  size_t in_effect = maps.size();
  size_t next_named = 0;  // the first of `grouped` not before polygon k
  size_t k = 0;
  for (lwo_polygon* p = layer->polygons; p; p = p->next, ++k) {
    while (next_named < grouped.size() && grouped[next_named].polygon < k) ++next_named;
    if (next_named == grouped.size()) break;  // no entry names a later polygon
    const lwo_surface* s = p->surface;
    if (!s || s->ordinal >= cx.surfaces.size()) continue;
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
    if (in_effect >= maps.size()) continue;
    int bound = 0;
    for (size_t g = next_named; g < grouped.size() && grouped[g].polygon == k && bound < p->count; ++g) {
      if (grouped[g].map != in_effect) continue;
      lwo_vmad_entry* entry = grouped[g].entry;
      for (uint16_t c = 0; c < p->count; ++c)
        if (p->points[c] == entry->point) {
          if (!p->vmad) {
            p->vmad = static_cast<lwo_vmad_entry**>(
                lwo_arena_alloc(&layer->arena, size_t(p->count) * sizeof(lwo_vmad_entry*)));
            if (!p->vmad) return LWO_NO_MEMORY;
          }
          p->vmad[c] = entry;
          ++bound;
          break;
        }
    }
  }
  return LWO_OK;
}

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
  void add(lwo_polygon* p) {
    const lwo_surface* s = p->surface;
    const size_t g = s && s->ordinal + 1 < groups_.size() ? s->ordinal + 1 : 0;
    const bool clear = g == 0 || (s->transparency.value == 0.0f && s->additive_transparency.value == 0.0f);
    Group& gr = groups_[g];
    p->next = nullptr;
    if (gr.tail) gr.tail->next = p;
    else {
      gr.head = p;
      order_[clear ? 0 : 1].push_back(g);
    }
    gr.tail = p;
  }
  // Links the groups into the layer's list.
  void finish(lwo_layer* layer) const {
    lwo_polygon* head = nullptr;
    lwo_polygon* tail = nullptr;
    for (const std::vector<size_t>& list : order_)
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
  std::vector<Group> groups_;
  std::vector<size_t> order_[2];
};

// 7. Triangles; when `groups` is given, they go straight into their surface
// groups (the same order lwo_sort_polygons gives the list afterwards).
int triangulate(lwo_layer* layer, SurfaceGroups* groups) {
  lwo_polygon* head = nullptr;
  lwo_polygon* tail = nullptr;
  size_t number = 0;
  auto append = [&](lwo_polygon* p) {
    if (p->vmad)
      for (uint16_t i = 0; i < p->count; ++i)
        if (p->vmad[i]) p->vmad[i]->polygon = uint32_t(number);
    ++number;
    if (groups) {
      groups->add(p);
      return;
    }
    p->next = nullptr;
    if (tail) tail->next = p;
    else head = p;
    tail = p;
  };
  for (lwo_polygon* p = layer->polygons; p;) {
    lwo_polygon* next = p->next;
    const size_t n = p->count;
    if (number + (n > 3 ? n - 2 : 1) > LWO_MAX_ELEMENTS) return LWO_NO_MEMORY;
    // The first triangle (c0, c1, c2) is the polygon itself, cut to three
    // corners; its arrays keep the others for the triangles after it, whose
    // records (with their corner arrays) the reader placed right after it.
    p->count = uint16_t(n > 3 ? 3 : n);
    append(p);
    for (size_t k = 2; k + 1 < n; ++k) {
      lwo_polygon* t = p + (k - 1);
      uint32_t* points = t->points;
      uint32_t* positions = t->vmap_positions;
      *t = *p;
      t->points = points;
      t->vmap_positions = positions;
      if (p->vmad) {
        t->vmad = static_cast<lwo_vmad_entry**>(lwo_arena_alloc(&layer->arena, 3 * sizeof(lwo_vmad_entry*)));
        if (!t->vmad) return LWO_NO_MEMORY;
      }
      const size_t corners[3] = {0, k, k + 1};
      for (int c = 0; c < 3; ++c) {
        t->points[c] = p->points[corners[c]];
        t->vmap_positions[c] = p->vmap_positions[corners[c]];
        if (t->vmad) t->vmad[c] = p->vmad[corners[c]];
      }
      append(t);
    }
    p = next;
  }
  if (groups) {
    groups->finish(layer);
  } else {
    layer->polygons = head;
    layer->polygons_tail = tail;
  }
  layer->polygon_count = number;
  return LWO_OK;
}

// 8. The box of the points.
void bounding_box(lwo_layer* layer) {
  const lwo_points* pts = layer->points;
  for (int k = 0; k < 3; ++k) layer->bbox_min[k] = layer->bbox_max[k] = pts->positions[k];
  for (size_t i = 1; i < pts->count; ++i)
    for (int k = 0; k < 3; ++k) {
      const float v = pts->positions[i * 3 + k];
      if (v < layer->bbox_min[k]) layer->bbox_min[k] = v;
      if (v > layer->bbox_max[k]) layer->bbox_max[k] = v;
    }
}

int post_process(Context& cx, lwo_layer* layer, bool sort) {
  const bool points = layer->points && layer->points->count > 0;
  if (points) {
    if (!normals(layer)) return LWO_END;
  } else {
    for (const lwo_polygon* p = layer->polygons; p; p = p->next)
      if (p->count) return LWO_END;  // a corner without any point to name
  }
  bind_tags(cx, layer);
  if (points) {
    int r = project(cx, layer);
    if (r != LWO_OK) return r;
    if (layer->vmaps) bind_vmaps(cx, layer);
  }
  if (layer->polygons && layer->vmads) {
    int r = bind_vmads(cx, layer);
    if (r != LWO_OK) return r;
  }
  int r;
  if (sort) {
    SurfaceGroups groups(cx.surfaces.size());
    r = triangulate(layer, &groups);
  } else {
    r = triangulate(layer, nullptr);
  }
  if (r != LWO_OK) return r;
  if (points) bounding_box(layer);
  return LWO_OK;
}

int post_process_layers(lwo_layer* first, bool all) {
  if (!first) return LWO_MISSING;
  try {
    Context cx;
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

int lwo_post_process(lwo_layer* layer) { return post_process_layers(layer, false); }

int lwo_post_process_object(lwo_layer* first) { return post_process_layers(first, true); }

void lwo_sort_polygons(lwo_layer* layer) {
  if (!layer || !layer->polygons) return;
  size_t nsurf = 0;
  for (const lwo_surface* s = layer->surfaces; s; s = s->next) ++nsurf;
  SurfaceGroups groups(nsurf);  // nothing allocates once the relinking starts
  for (lwo_polygon* p = layer->polygons; p;) {
    lwo_polygon* next = p->next;
    groups.add(p);
    p = next;
  }
  groups.finish(layer);
}
