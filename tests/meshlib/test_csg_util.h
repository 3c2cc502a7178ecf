#pragma once
// Helpers of the boolean-operation tests: ".kelm3d" graphs built by node id.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "meshlib/alloc.h"
#include "meshlib/kelm3d.h"
#include "meshlib/measure.h"
#include "meshlib/node_types.h"
#include "meshlib_test_util.h"

struct CsgGraph {
  std::vector<uint8_t> bytes;
  uint32_t records = 0;

  CsgGraph() {
    bytes.push_back(0xED);
    bytes.push_back(0x10);
  }

  // Appends a record (type and link ids) and returns its link id.
  uint32_t node(uint8_t type, std::initializer_list<uint32_t> links = {}) {
    bytes.push_back(type);
    for (uint32_t l : links) u32(l);
    return ++records;
  }
  void u8(uint8_t v) { bytes.push_back(v); }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  }
  void floats(std::initializer_list<float> fs) {
    for (float f : fs) {
      uint32_t v;
      std::memcpy(&v, &f, 4);
      u32(v);
    }
  }

  uint32_t cube() { return node(KELM3D_CUBE); }
  uint32_t translate(uint32_t in, float x, float y, float z) {
    uint32_t id = node(KELM3D_TRANSLATE, {in});
    floats({x, y, z});
    return id;
  }
  uint32_t scale(uint32_t in, float f) {
    uint32_t id = node(KELM3D_UNIFORM_SCALE, {in});
    floats({f});
    return id;
  }
  uint32_t superellipsoid(uint8_t resolution, float size, float e1, float e2) {
    uint32_t id = node(KELM3D_SUPERELLIPSOID);
    u8(resolution);
    floats({size, size, size, e1, e2});
    return id;
  }
  // Planar texture mapping along Z with unit size, no rotation, centre 0:
  // u = x + 0.5, v = y + 0.5.
  uint32_t planar_uv_z(uint32_t in) {
    uint32_t id = node(KELM3D_PLANAR_UV, {in});
    u8(3);
    floats({1, 1, 1, 0, 0, 0, 0, 0, 0});
    return id;
  }
  uint32_t boolean(uint8_t type, uint32_t a, uint32_t b) { return node(type, {a, b}); }

  kelm3d_mesh* load() const { return kelm3d_load_mesh(1, bytes.data(), bytes.size()); }
};

// Each test starts from a fresh library and must leave nothing allocated.
using CsgTest = MeshlibTest;
