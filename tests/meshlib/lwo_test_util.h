/*
 * Wraps the LWO2 reader for tests and turns its linked result into values that are easy to check.
 * lwo loads a byte buffer under a file name and holds the returned layer in a unique_ptr that
 * releases it through lwo_free. The other helpers walk the reader's chains (polygons, vertex maps,
 * clips, surfaces) through their next links into vectors or text. describe folds every layer,
 * point, polygon, corner UV, clip and surface name into one string, so two loads can be compared
 * with a single equality.
 */
#pragma once
// Helpers of the LWO2 reader tests: loading written objects and reading the
// result back as plain values.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lwo_writer.h"
#include "meshlib/lwo.h"

// Deleter that lets a unique_ptr release the held layer through the library's lwo_free rather than
// through delete.
struct LwoFree {
  void operator()(lwo_layer* l) const { lwo_free(l); }
};
using LwoObject = std::unique_ptr<lwo_layer, LwoFree>;

// bytes stays owned by the caller, and name is passed as the file name the reader is given. A null
// return from lwo_load gives an empty LwoObject, which tests can check with a plain boolean test.
inline LwoObject lwo(const std::vector<uint8_t>& bytes, const char* name = "test.lwo") {
  return LwoObject(lwo_load(name, bytes.data(), bytes.size()));
}

// Pointers borrow from layer, so they must not be used once the owning LwoObject is freed.
inline std::vector<const lwo_polygon*> polygons_of(const lwo_layer* layer) {
  std::vector<const lwo_polygon*> v;
  for (const lwo_polygon* p = layer->polygons; p; p = p->next) v.push_back(p);
  return v;
}

// Copies the count point indices of p, so they can be compared with an expected list in one
// EXPECT.
inline std::vector<uint32_t> corners(const lwo_polygon* p) { return {p->points, p->points + p->count}; }

// Finds the first map in the chain whose name equals name, skipping maps with no name. nullptr
// means none matched.
inline const lwo_vmap* vmap_named(const lwo_layer* layer, const std::string& name) {
  for (const lwo_vmap* m = layer->vmaps; m; m = m->next)
    if (m->name && name == m->name) return m;
  return nullptr;
}

// The texture coordinate of a corner as the mesh loader takes it:
// the discontinuous entry first, then the polygon's map.
inline std::vector<float> corner_uv(const lwo_polygon* p, int c) {
  // A per-corner entry wins over the polygon's map, and only its first two values are used.
  if (const lwo_vmad_entry* e = lwo_corner_entry(p, c)) return {e->values[0], e->values[1]};
  if (p->vmap) {
    // vmap_positions[c] is the corner's row in the map's flat values array, and each row is
    // dimension floats wide; for example, row 3 of a 2-wide map starts at values[6].
    const float* v = p->vmap->values + size_t(p->vmap_positions[c]) * p->vmap->dimension;
    return {v[0], v[1]};
  }
  // With neither source the vector is empty, so describe prints the corner with no UV.
  return {};
}

// Everything a user of the result reads, as text, to compare two loads.
inline std::string describe(const lwo_layer* first) {
  std::string s;
  char buf[256];
  for (const lwo_layer* l = first; l; l = l->next) {
    // Header line per layer: number, parent, name or "-", and point count, which is 0 when the
    // layer has no point block.
    std::snprintf(buf, sizeof buf, "layer %u %u %s %zu\n", l->number, l->parent, l->name ? l->name : "-",
                  l->points ? l->points->count : 0);
    s += buf;
    if (l->points)
      for (size_t i = 0; i < l->points->count * 3; ++i) {
        std::snprintf(buf, sizeof buf, "%g/%g ", l->points->positions[i], l->points->normals[i]);
        s += buf;
      }
    for (const lwo_polygon* p : polygons_of(l)) {
      // Prints surface and vmap names (or "-"), the plane normal and d, then each corner index
      // followed by its UV values.
      std::snprintf(buf, sizeof buf, "\npoly %s %s %g %g %g %g:", p->surface ? p->surface->name : "-",
                    p->vmap ? p->vmap->name : "-", p->normal[0], p->normal[1], p->normal[2], p->d);
      s += buf;
      for (int c = 0; c < p->count; ++c) {
        std::snprintf(buf, sizeof buf, " %u", p->points[c]);
        s += buf;
        for (float f : corner_uv(p, c)) {
          std::snprintf(buf, sizeof buf, ",%g", f);
          s += buf;
        }
      }
    }
    // Clip file names are listed in chain order per layer.
    for (const lwo_clip* c = l->clips; c; c = c->next) s += std::string("\nclip ") + c->file;
    s += "\n";
  }
  // Surfaces are read from the first layer only, and a null first prints none.
  for (const lwo_surface* su = first ? first->surfaces : nullptr; su; su = su->next) s += std::string("surf ") + su->name + "\n";
  return s;
}
