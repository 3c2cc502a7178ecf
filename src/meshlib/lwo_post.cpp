// Preparing the layers of an LWO2 object for drawing: normals, tags, texture
// projections, vertex-map binding, triangles, bounds, and the surface sort.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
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

// 1. Polygon normals from the first, second and last corners.
void polygon_normals(lwo_layer* layer) {
  const lwo_points* pts = layer->points;
  for (lwo_polygon* p = layer->polygons; p; p = p->next) {
    if (p->count <= 2) continue;
    const V3 p0 = point_at(pts, p->points[0]);
    V3 n = cross(sub(point_at(pts, p->points[1]), p0), sub(point_at(pts, p->points[p->count - 1]), p0));
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (len != 0.0f) n = {n.x / len, n.y / len, n.z / len};
    p->normal[0] = n.x;
    p->normal[1] = n.y;
    p->normal[2] = n.z;
    p->d = -(n.x * p0.x + n.y * p0.y + n.z * p0.z);
  }
}

// 2. Point normals: the unit sum of the normals of the polygons at a point.
void point_normals(lwo_layer* layer) {
  lwo_points* pts = layer->points;
  float* nrm = pts->normals;
  std::memset(nrm, 0, pts->count * 3 * sizeof(float));
  for (const lwo_polygon* p = layer->polygons; p; p = p->next)
    for (uint16_t i = 0; i < p->count; ++i) {
      float* n = nrm + size_t(p->points[i]) * 3;
      n[0] += p->normal[0];
      n[1] += p->normal[1];
      n[2] += p->normal[2];
    }
  for (size_t i = 0; i < pts->count; ++i) {
    float* n = nrm + i * 3;
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len != 0.0f)
      for (int k = 0; k < 3; ++k) n[k] /= len;
  }
}

std::vector<lwo_polygon*> polygon_table(lwo_layer* layer) {
  std::vector<lwo_polygon*> t;
  t.reserve(layer->polygon_count);
  for (lwo_polygon* p = layer->polygons; p; p = p->next) t.push_back(p);
  return t;
}

size_t surface_count(const lwo_layer* layer) {
  size_t n = 0;
  for (const lwo_surface* s = layer->surfaces; s; s = s->next) ++n;
  return n;
}

// 3. Tag entries bound to their polygons.
void bind_tags(lwo_layer* layer) {
  if (!layer->ptags) return;
  std::vector<const char*> tags;
  for (const lwo_tag* t = layer->tags; t; t = t->next) tags.push_back(t->string);
  std::vector<lwo_surface*> surface_of(tags.size());
  std::vector<bool> looked_up(tags.size());
  const std::vector<lwo_polygon*> polys = polygon_table(layer);
  for (const lwo_ptag* t = layer->ptags; t; t = t->next) {
    if (t->polygon >= polys.size() || t->tag >= tags.size()) continue;
    lwo_polygon* p = polys[t->polygon];
    if (t->type == lwo_id("SURF")) {
      if (!looked_up[t->tag]) {
        surface_of[t->tag] = lwo_find_surface(tags[t->tag]);
        looked_up[t->tag] = true;
      }
      p->surface = surface_of[t->tag];
    } else if (t->type == lwo_id("SMGP")) {
      p->smoothing = t->tag;
    } else if (t->type == lwo_id("PART")) {
      p->part = t->tag;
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

int project(lwo_layer* layer) {
  size_t maps = 0;
  for (const lwo_vmap* m = layer->vmaps; m; m = m->next) ++maps;
  const size_t n = layer->points->count;
  for (lwo_surface* s = layer->surfaces; s; s = s->next)
    for (lwo_block* b = s->blocks; b; b = b->next) {
      if (!b->imap || b->imap->projection < PLANAR || b->imap->projection > SPHERICAL) continue;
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
      m->points = static_cast<uint32_t*>(std::malloc((n ? n : 1) * sizeof(uint32_t)));
      m->values = static_cast<float*>(std::calloc(n ? 2 * n : 1, sizeof(float)));
      char* vname = lwo_strdup(name);
      if (!m->name || !m->points || !m->values || !vname) {
        std::free(vname);
        return LWO_NO_MEMORY;
      }
      for (size_t i = 0; i < n; ++i) m->points[i] = uint32_t(i);
      std::free(b->imap->vmap_name);
      b->imap->vmap_name = vname;
      fill_map(layer, pr, m);
      break;  // one projection per surface and layer
    }
  return LWO_OK;
}

// ---- 5. Vertex maps bound to corners ----

inline bool texture_map(const lwo_vmap* m) { return m->dimension >= 2 && m->count > 0; }

void bind_vmaps(lwo_layer* layer) {
  const size_t npoints = layer->points->count;
  std::vector<lwo_vmap*> maps;
  for (lwo_vmap* m = layer->vmaps; m; m = m->next) maps.push_back(m);
  // Per surface: the map of its first image block naming a texture map.
  const size_t nsurf = surface_count(layer);
  std::vector<lwo_vmap*> map_of(nsurf);
  std::vector<bool> looked_up(nsurf);
  // Per map: the first entry of each point.
  std::vector<std::vector<uint32_t>> first_entry(maps.size());
  auto map_index = [&](const lwo_vmap* m) {
    size_t i = 0;
    while (maps[i] != m) ++i;
    return i;
  };
  for (lwo_polygon* p = layer->polygons; p; p = p->next) {
    const lwo_surface* s = p->surface;
    if (!s || s->ordinal >= nsurf) continue;
    if (!looked_up[s->ordinal]) {
      looked_up[s->ordinal] = true;
      for (const lwo_block* b = s->blocks; b && !map_of[s->ordinal]; b = b->next) {
        if (!b->imap || !b->imap->vmap_name) continue;
        for (lwo_vmap* m : maps)
          if (m->name && std::strcmp(m->name, b->imap->vmap_name) == 0) {
            if (texture_map(m)) map_of[s->ordinal] = m;
            break;
          }
      }
    }
    lwo_vmap* m = map_of[s->ordinal];
    if (!m) continue;
    std::vector<uint32_t>& table = first_entry[map_index(m)];
    if (table.empty()) {
      table.assign(npoints, NONE);
      for (size_t i = m->count; i-- > 0;)
        if (m->points[i] < npoints) table[m->points[i]] = uint32_t(i);
    }
    p->vmap = m;
    for (uint16_t i = 0; i < p->count; ++i) {
      const uint32_t e = table[p->points[i]];
      p->vmap_positions[i] = e == NONE ? 0 : e;
    }
  }
  static constexpr uint32_t types[LWO_MAP_SLOTS] = {lwo_id("PICK"), lwo_id("WGHT"), lwo_id("MNVW"), lwo_id("TXUV"),
                                                     lwo_id("RGB "), lwo_id("RGBA"), lwo_id("MORF"), lwo_id("SPOT")};
  for (lwo_vmap* m : maps)
    for (int k = 0; k < LWO_MAP_SLOTS; ++k)
      if (m->type == types[k])
        layer->points->maps[k] = m;
}

// ---- 6. Discontinuous maps bound to corners ----

int bind_vmads(lwo_layer* layer) {
  std::vector<lwo_vmad*> maps;
  for (lwo_vmad* m = layer->vmads; m; m = m->next) maps.push_back(m);
  const size_t npolys = layer->polygon_count;
  const size_t nsurf = surface_count(layer);
  // Per surface: 0 keeps the map in effect, 1 + i selects map i, 1 + size none.
  std::vector<size_t> choice_of(nsurf, NONE);
  // Per map: its entries grouped by polygon, in list order (newest first).
  struct Grouped {
    std::vector<uint32_t> start;  // npolys + 1 offsets
    std::vector<lwo_vmad_entry*> entries;
  };
  std::vector<Grouped> grouped(maps.size());
  auto group = [&](size_t i) -> Grouped& {
    Grouped& g = grouped[i];
    if (!g.start.empty()) return g;
    g.start.assign(npolys + 1, 0);
    for (lwo_vmad_entry* e = maps[i]->entries; e; e = e->next)
      if (e->polygon < npolys) ++g.start[e->polygon + 1];
    for (size_t k = 0; k < npolys; ++k) g.start[k + 1] += g.start[k];
    g.entries.resize(g.start[npolys]);
    std::vector<uint32_t> fill(g.start.begin(), g.start.end() - 1);
    for (lwo_vmad_entry* e = maps[i]->entries; e; e = e->next)
      if (e->polygon < npolys) g.entries[fill[e->polygon]++] = e;
    return g;
  };
  size_t in_effect = maps.size();  // none
  size_t k = 0;
  for (lwo_polygon* p = layer->polygons; p; p = p->next, ++k) {
    const lwo_surface* s = p->surface;
    if (!s || s->ordinal >= nsurf) continue;
    size_t& choice = choice_of[s->ordinal];
    if (choice == NONE) {
      choice = 0;
      for (const lwo_block* b = s->blocks; b; b = b->next) {
        if (!b->imap) continue;
        choice = 1 + maps.size();
        size_t i = 0;
        if (b->imap->vmap_name)
          while (i < maps.size() && !(maps[i]->name && std::strcmp(maps[i]->name, b->imap->vmap_name) == 0)) ++i;
        else
          i = maps.size();
        if (i < maps.size() && maps[i]->dimension >= 2 && maps[i]->count > 0) {
          choice = 1 + i;
          break;
        }
      }
    }
    if (choice != 0) in_effect = choice - 1;
    if (in_effect >= maps.size()) continue;
    const Grouped& g = group(in_effect);
    int bound = 0;
    for (uint32_t e = g.start[k]; e < g.start[k + 1] && bound < p->count; ++e) {
      lwo_vmad_entry* entry = g.entries[e];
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

int triangulate(lwo_layer* layer) {
  lwo_polygon* head = nullptr;
  lwo_polygon* tail = nullptr;
  size_t number = 0;
  auto append = [&](lwo_polygon* p) {
    p->next = nullptr;
    if (tail) tail->next = p;
    else head = p;
    tail = p;
    if (p->vmad)
      for (uint16_t i = 0; i < p->count; ++i)
        if (p->vmad[i]) p->vmad[i]->polygon = uint32_t(number);
    ++number;
  };
  for (lwo_polygon* p = layer->polygons; p;) {
    lwo_polygon* next = p->next;
    const size_t n = p->count;
    if (number + (n > 3 ? n - 2 : 1) > LWO_MAX_ELEMENTS) return LWO_NO_MEMORY;
    // The first triangle (c0, c1, c2) is the polygon itself, cut to three
    // corners; its arrays keep the others for the triangles after it.
    p->count = uint16_t(n > 3 ? 3 : n);
    append(p);
    for (size_t k = 2; k + 1 < n; ++k) {
      const size_t entries = p->vmad ? 3 * sizeof(lwo_vmad_entry*) : 0;
      const size_t bytes = sizeof(lwo_polygon) + 3 * 2 * sizeof(uint32_t) + entries;
      unsigned char* mem = static_cast<unsigned char*>(lwo_arena_alloc(&layer->arena, bytes));
      if (!mem) return LWO_NO_MEMORY;
      lwo_polygon* t = reinterpret_cast<lwo_polygon*>(mem);
      *t = *p;
      t->points = reinterpret_cast<uint32_t*>(mem + sizeof(lwo_polygon));
      t->vmap_positions = t->points + 3;
      t->vmad = p->vmad ? reinterpret_cast<lwo_vmad_entry**>(mem + sizeof(lwo_polygon) + 6 * sizeof(uint32_t)) : nullptr;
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
  layer->polygons = head;
  layer->polygons_tail = tail;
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

int post_process(lwo_layer* layer) {
  const bool points = layer->points && layer->points->count > 0;
  if (points) {
    polygon_normals(layer);
    point_normals(layer);
  }
  bind_tags(layer);
  if (points) {
    int r = project(layer);
    if (r != LWO_OK) return r;
    if (layer->vmaps) bind_vmaps(layer);
  }
  if (layer->polygons && layer->vmads) {
    int r = bind_vmads(layer);
    if (r != LWO_OK) return r;
  }
  int r = triangulate(layer);
  if (r != LWO_OK) return r;
  if (points) bounding_box(layer);
  return LWO_OK;
}

}  // namespace

int lwo_post_process(lwo_layer* layer) {
  if (!layer) return LWO_MISSING;
  try {
    return post_process(layer);
  } catch (const std::bad_alloc&) {
    return LWO_NO_MEMORY;
  }
}

void lwo_sort_polygons(lwo_layer* layer) {
  if (!layer || !layer->polygons) return;
  const size_t nsurf = surface_count(layer);
  // Groups 0 .. nsurf: no surface, then each surface by its place in the list;
  // a transparent surface's polygons form the second list.
  struct Group {
    lwo_polygon* head = nullptr;
    lwo_polygon* tail = nullptr;
  };
  std::vector<Group> groups(nsurf + 1);
  std::vector<size_t> order[2];
  order[0].reserve(nsurf + 1);  // nothing allocates once the relinking starts
  order[1].reserve(nsurf + 1);
  for (lwo_polygon* p = layer->polygons; p;) {
    lwo_polygon* next = p->next;
    const lwo_surface* s = p->surface;
    const size_t g = s && s->ordinal < nsurf ? s->ordinal + 1 : 0;
    const bool clear = g == 0 || (s->transparency.value == 0.0f && s->additive_transparency.value == 0.0f);
    Group& gr = groups[g];
    p->next = nullptr;
    if (gr.tail) gr.tail->next = p;
    else {
      gr.head = p;
      order[clear ? 0 : 1].push_back(g);
    }
    gr.tail = p;
    p = next;
  }
  lwo_polygon* head = nullptr;
  lwo_polygon* tail = nullptr;
  for (const std::vector<size_t>& list : order)
    for (size_t g : list) {
      if (tail) tail->next = groups[g].head;
      else head = groups[g].head;
      tail = groups[g].tail;
    }
  layer->polygons = head;
  layer->polygons_tail = tail;
}
