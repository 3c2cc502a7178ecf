// Feeds arbitrary bytes to lwo_load twice. A crash, a sanitizer report, a
// leak, or two loads of the same bytes that differ in what they hold is a
// finding.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "meshlib/lwo.h"

namespace {

// What one load holds, counted.
std::array<size_t, 9> counts(const lwo_layer* first) {
  std::array<size_t, 9> c{};
  if (!first) return c;
  for (const lwo_surface* s = first->surfaces; s; s = s->next) {
    ++c[0];
    for (const lwo_block* b = s->blocks; b; b = b->next) ++c[1];
  }
  for (const lwo_layer* l = first; l; l = l->next) {
    ++c[2];
    c[3] += l->points ? l->points->count : 0;
    for (const lwo_polygon* p = l->polygons; p; p = p->next) {
      ++c[4];
      c[5] += p->count;
      for (uint16_t i = 0; i < p->count; ++i) c[6] += lwo_corner_entry(p, i) != nullptr;
    }
    for (const lwo_vmap* m = l->vmaps; m; m = m->next) ++c[7];
    for (const lwo_clip* k = l->clips; k; k = k->next) ++c[8];
  }
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::array<size_t, 9> runs[2];
  for (auto& run : runs) {
    lwo_layer* first = lwo_load("fuzz.lwo", data, size);
    run = counts(first);
    lwo_free(first);
  }
  if (runs[0] != runs[1]) std::abort();
  return 0;
}
