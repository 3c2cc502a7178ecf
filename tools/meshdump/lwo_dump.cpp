/*
 * Prints an LWO2 object as text, one fact a line: dump_lwo gives the bytes to lwo_load, then walks
 * the layer chain through next for each layer's counts, bounding box and triangle volume. It then
 * prints the first layer's surfaces and, when asked, that layer's polygons with per-corner texture
 * coordinates, and frees the chain from its first layer. A failed load goes through lwo_not_loaded
 * instead.
 */
#include "lwo_dump.h"

#include <cstdio>

#include "meshlib/lwo.h"

namespace {

// Null and empty names both print as "-", so every field is still printed.
const char* or_dash(const char* s) { return s && s[0] ? s : "-"; }

// Signed volume enclosed by the layer's triangles.
double volume(const lwo_layer* layer) {
  if (!layer->points) return 0.0;
  const float* p = layer->points->positions;
  double v = 0.0;
  for (const lwo_polygon* t = layer->polygons; t; t = t->next) {
    // Only triangles count: a quad or any other corner count is skipped, so a layer of quads alone
    // measures 0.
    if (t->count != 3) continue;
    const float* a = p + size_t(t->points[0]) * 3;
    const float* b = p + size_t(t->points[1]) * 3;
    const float* c = p + size_t(t->points[2]) * 3;
    // Each triangle adds a·(b×c)/6 in doubles, the signed volume of the tetrahedron it forms with
    // the origin; for a (1,0,0), b (0,1,0), c (0,0,1) that is 1/6 ≈ 0.1667, and reversing the
    // corner order flips the sign.
    v += (double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) +
          double(a[1]) * (double(b[2]) * c[0] - double(b[0]) * c[2]) +
          double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0])) /
         6.0;
  }
  return v;
}

void dump_polygons(const lwo_layer* layer) {
  size_t i = 0;
  for (const lwo_polygon* p = layer->polygons; p; p = p->next, ++i) {
    std::printf("polygon %zu %s %s", i, or_dash(p->surface ? p->surface->name : nullptr),
                or_dash(p->vmap ? p->vmap->name : nullptr));
    for (uint16_t c = 0; c < p->count; ++c) std::printf(" %u", unsigned(p->points[c]));
    std::printf("\n");
    for (uint16_t c = 0; c < p->count; ++c) {
      // A VMAD entry for the corner wins over the polygon's vmap; a corner with neither prints no
      // uv line, and only the first two values are printed.
      if (const lwo_vmad_entry* e = lwo_corner_entry(p, c)) {
        std::printf("uv %zu %u %.9g %.9g\n", i, unsigned(c), e->values[0], e->values[1]);
      } else if (p->vmap) {
        // Values are stored as dimension floats for each position, so position 4 of a
        // 2-dimensional map starts at float 8.
        const float* v = p->vmap->values + size_t(p->vmap_positions[c]) * p->vmap->dimension;
        std::printf("uv %zu %u %.9g %.9g\n", i, unsigned(c), v[0], v[1]);
      }
    }
  }
}

}  // namespace

int lwo_not_loaded(const std::string& name, const char* why) {
  // The reader's reason goes to stderr, as the player gives it.
  std::printf("no mesh\n");
  std::fprintf(stderr, "meshdump: %s not loaded: %s\n", name.c_str(), why);
  return 2;
}

int dump_lwo(const std::string& name, const std::vector<char>& bytes, bool polygons) {
  lwo_layer* first = bytes.empty() ? nullptr : lwo_load(name.c_str(), bytes.data(), bytes.size());
  if (!first) return lwo_not_loaded(name, bytes.empty() ? "no data" : lwo_load_failure());
  for (const lwo_layer* l = first; l; l = l->next) {
    std::printf("layer %u %u %s\n", unsigned(l->number), unsigned(l->parent), or_dash(l->name));
    std::printf("points %zu\n", l->points ? l->points->count : size_t(0));
    std::printf("polygons %zu\n", l->polygon_count);
    std::printf("bbox %.9g %.9g %.9g %.9g %.9g %.9g\n", l->bbox_min[0], l->bbox_min[1], l->bbox_min[2],
                l->bbox_max[0], l->bbox_max[1], l->bbox_max[2]);
    std::printf("volume %.9g\n", volume(l));
  }
  // Surfaces are read from the first layer only, as are the polygons printed below.
  for (const lwo_surface* s = first->surfaces; s; s = s->next)
    std::printf("surface %s %.9g %.9g %.9g\n", or_dash(s->name), s->color[0], s->color[1], s->color[2]);
  if (polygons) dump_polygons(first);
  lwo_free(first);
  return 0;
}
