#pragma once
// Helpers of the mesh library tests: building ".kelm3d" bytes, running single
// nodes on hand-made meshes, and a fixture that checks for leaks.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "meshlib/alloc.h"
#include "meshlib/kelm3d.h"
#include "meshlib/measure.h"
#include "meshlib/mesh.h"
#include "meshlib/io.h"
#include "meshlib/node_factory.h"
#include "meshlib/node_types.h"

// Bytes of a graph file: header, then records appended with the helpers.
struct GraphBytes {
  std::vector<uint8_t> bytes;

  GraphBytes() {
    bytes.push_back(0xED);
    bytes.push_back(0x10);
  }

  GraphBytes& u8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  GraphBytes& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  GraphBytes& f32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return u32(v);
  }
  GraphBytes& floats(std::initializer_list<float> fs) {
    for (float f : fs) f32(f);
    return *this;
  }
  // A record: type byte then link ids.
  GraphBytes& node(uint8_t type, std::initializer_list<uint32_t> links = {}) {
    u8(type);
    for (uint32_t l : links) u32(l);
    return *this;
  }
  GraphBytes& end() { return u8(0xFF); }
};

inline kelm3d_mesh* load(const std::vector<uint8_t>& bytes) {
  return kelm3d_load_mesh(1, bytes.data(), bytes.size());
}

inline kelm3d_measures measure(const kelm3d_mesh* mesh) {
  kelm3d_measures m;
  kelm3d_measure_mesh(mesh, &m);
  return m;
}

// Every test starts from a fresh library and must leave nothing allocated.
class MeshlibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kelm3d_shutdown();
    ASSERT_EQ(kelm3d_alloc_live_count(), 0u);
    kelm3d_init();
  }
  void TearDown() override {
    kelm3d_shutdown();
    EXPECT_EQ(kelm3d_alloc_live_count(), 0u);
    EXPECT_EQ(kelm3d_alloc_live_bytes(), 0u);
  }
};

// A mesh of loose vertices (and faces over them, if given).
inline kelm3d_mesh* make_mesh(const std::vector<std::array<float, 3>>& points,
                              const std::vector<std::array<uint32_t, 3>>& faces = {}) {
  kelm3d_mesh* m = kelm3d_new_mesh();
  m->vertices = kelm3d_create_vertex_list(2);
  m->faces = kelm3d_create_face_list(2);
  for (const auto& p : points) {
    kelm3d_vertex v{};
    v.x = p[0];
    v.y = p[1];
    v.z = p[2];
    kelm3d_add_vertex_to_list(m->vertices, &v);
  }
  for (const auto& f : faces) kelm3d_add_polygon(m, f.data(), 3, -1);
  kelm3d_compute_face_planes(m);
  kelm3d_compute_vertex_normals(m);
  kelm3d_compute_bbox(m);
  return m;
}

// Bytes of a parameter block alone (no header).
inline GraphBytes params() {
  GraphBytes b;
  b.bytes.clear();
  return b;
}

// Runs one node of `type` on `input` (which it takes over), its parameter
// block read from `block` (all of it must be used; a short block
// leaves the remaining fields at their defaults). Returns the process result;
// *out receives a full copy of the output (or none), for the caller to destroy.
inline int run_node(uint8_t type, kelm3d_mesh* input, const GraphBytes& block, kelm3d_mesh** out) {
  kelm3d_node* node = kelm3d_create_node(type);
  EXPECT_NE(node, nullptr);
  if (!node) return -1;
  if (!block.bytes.empty()) {
    std::vector<uint8_t> data = block.bytes;
    kelm3d_stream* s = kelm3d_open_memory(data.data(), data.size(), KELM3D_STREAM_READ);
    EXPECT_TRUE(node->read);
    if (node->read) node->read(s, node);  // a short block leaves the rest at defaults
    EXPECT_EQ(s->position, data.size());
    kelm3d_close_file(s);
  }
  node->input_meshes[0] = input;
  int r = node->process(node);
  *out = node->output ? kelm3d_copy_mesh(node->output, KELM3D_COPY_ALL) : nullptr;
  kelm3d_destroy_mesh(node->input_meshes[0]);
  kelm3d_destroy_node(node);
  return r;
}

inline const kelm3d_vertex& vert(const kelm3d_mesh* m, uint32_t i) { return m->vertices->items[i]; }
