// Feeds arbitrary bytes to kelm3d_load_mesh through the memory path. A crash,
// a sanitizer report, or a block left alive after kelm3d_shutdown is a finding.
//
// Inputs are kept cheap so that the run tries thousands a second: a small
// allocation limit makes a huge mesh fail on the limit instead of being
// built, and the resolution and count bytes of the generator and array nodes
// are capped in a copy of the input before it is read (the format's node
// records are walked with the library's own node table to find them).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "meshlib/alloc.h"
#include "meshlib/io.h"
#include "meshlib/kelm3d.h"
#include "meshlib/node.h"
#include "meshlib/node_factory.h"
#include "meshlib/node_io.h"
#include "meshlib/node_types.h"

namespace {

constexpr size_t kAllocLimit = size_t(16) << 20;
constexpr uint8_t kMaxResolution = 16;

// Byte offsets, inside a node's parameter block, of its resolutions and counts.
struct ResolutionBytes {
  uint8_t type;
  uint8_t count;
  uint8_t offsets[3];
};
const ResolutionBytes kResolutionBytes[] = {
    {KELM3D_CYLINDER, 2, {0, 1}},        // sides, rings
    {KELM3D_SUPERELLIPSOID, 1, {0}},     // resolution
    {KELM3D_TORUS, 1, {0}},              // segments
    {KELM3D_TORUSKNOT, 2, {0, 1}},       // segments, sides
    {KELM3D_SUPERTORUS, 1, {0}},         // segments
    {KELM3D_SUPERSHAPE, 1, {0}},         // resolution
    {KELM3D_SPHERICALHARMONICS, 1, {0}}, // resolution
    {KELM3D_ARRAY, 3, {0, 1, 2}},        // counts along x, y, z
    {KELM3D_RADIAL_ARRAY, 1, {1}},       // count
};

// Bytes of a node's parameter block in the file: what writing its defaults takes.
size_t paramBytes(kelm3d_node* node) {
  if (!node->write) return 0;
  uint8_t scratch[1024];
  kelm3d_stream* s = kelm3d_open_memory(scratch, sizeof scratch, KELM3D_STREAM_MEMORY | KELM3D_STREAM_WRITE);
  if (!s) return 0;
  node->write(s, node);
  size_t n = s->position;
  kelm3d_close_file(s);
  return n;
}

void capResolutions(std::vector<uint8_t>& bytes) {
  size_t pos = 2;  // the two header bytes
  while (pos < bytes.size()) {
    const uint8_t type = bytes[pos++];
    if (type == KELM3D_END_OF_NODES) return;
    kelm3d_node* node = kelm3d_create_node(type);
    if (!node) return;  // an unknown type ends the list
    pos += size_t(node->input_count < 2 ? node->input_count : 2) * 4;
    for (const ResolutionBytes& r : kResolutionBytes) {
      if (r.type != type) continue;
      for (uint8_t i = 0; i < r.count; ++i) {
        const size_t at = pos + r.offsets[i];
        if (at < bytes.size() && bytes[at] > kMaxResolution) bytes[at] = kMaxResolution;
      }
    }
    pos += paramBytes(node);
    kelm3d_destroy_node(node);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelm3d_set_alloc_limit(kAllocLimit);
  kelm3d_init();
  std::vector<uint8_t> bytes(data, data + size);
  capResolutions(bytes);
  kelm3d_mesh* mesh = kelm3d_load_mesh(1, bytes.data(), bytes.size());
  if (mesh && mesh->refcount != 1) std::abort();
  kelm3d_destroy_mesh(mesh);
  kelm3d_shutdown();
  if (kelm3d_alloc_live_count() != 0) std::abort();
  return 0;
}
