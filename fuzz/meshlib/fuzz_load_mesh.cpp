// Feeds arbitrary bytes to kelm3d_load_mesh through the memory path. A crash,
// a sanitizer report, or a block left alive after kelm3d_shutdown is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "meshlib/alloc.h"
#include "meshlib/kelm3d.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keep single inputs well inside the fuzzer's memory limit.
  kelm3d_set_alloc_limit(size_t(256) << 20);
  kelm3d_init();
  kelm3d_mesh* mesh = kelm3d_load_mesh(1, data, size);
  if (mesh && mesh->refcount != 1) std::abort();
  kelm3d_destroy_mesh(mesh);
  kelm3d_shutdown();
  if (kelm3d_alloc_live_count() != 0) std::abort();
  return 0;
}
