// Union, intersection and difference, run as ".kelm3d" graphs and directly.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "meshlib/csg_boolean_ops.h"
#include "meshlib/error.h"
#include "test_csg_util.h"

namespace {

using CsgOps = CsgTest;

// Builds A and B into the graph and returns their ids.
using Operands = std::function<std::pair<uint32_t, uint32_t>(CsgGraph&)>;

// The operand builder adds its nodes to a fresh graph and returns two ids, and the boolean node is
// added last. load evaluates the graph, and the tests expect null when the operation leaves
// nothing.
kelm3d_mesh* run_graph(uint8_t type, const Operands& operands) {
  CsgGraph g;
  auto [a, b] = operands(g);
  g.boolean(type, a, b);
  return g.load();
}

// A unit cube and a copy moved 3 along x do not overlap, so union keeps all 16 vertices and 24
// faces, and difference keeps A alone.
const Operands kDisjointCubes = [](CsgGraph& g) {
  return std::make_pair(g.cube(), g.translate(g.cube(), 3.0f, 0.5f, 0.25f));
};
// The overlap is 0.69×0.83×0.77 = 0.440979, which gives a union of 2 - 0.440979 = 1.559021 and a
// difference of 1 - 0.440979 = 0.559021.
const Operands kOffsetCubes = [](CsgGraph& g) {
  return std::make_pair(g.cube(), g.translate(g.cube(), 0.31f, 0.17f, 0.23f));
};
// A cube scaled 3 times has volume 27, and the cases below expect the superellipsoid wholly inside
// it. So union keeps the cube alone, intersection the superellipsoid alone, and difference both.
const Operands kBigCubeAndSuperellipsoid = [](CsgGraph& g) {
  return std::make_pair(g.scale(g.cube(), 3.0f), g.superellipsoid(24, 1.0f, 0.2f, 0.2f));
};

TEST_F(CsgOps, VolumesAndCounts) {
  struct Case {
    const char* name;
    uint8_t type;
    const Operands* operands;
    double volume;
    int vertices, faces;  // -1: not checked
  };
  // Volume enclosed by the superellipsoid alone.
  CsgGraph se;
  se.superellipsoid(24, 1.0f, 0.2f, 0.2f);
  kelm3d_mesh* s = se.load();
  ASSERT_NE(s, nullptr);
  // The superellipsoid's measured volume and counts feed the expected values of the contained
  // cases.
  const double se_volume = measure(s).volume;
  const int se_vertices = int(kelm3d_vertex_count(s)), se_faces = int(kelm3d_face_count(s));
  kelm3d_destroy_mesh(s);

  const Case cases[] = {
      {"disjoint union", KELM3D_UNION, &kDisjointCubes, 2.0, 16, 24},
      {"disjoint difference", KELM3D_DIFFERENCE, &kDisjointCubes, 1.0, 8, 12},
      {"offset union", KELM3D_UNION, &kOffsetCubes, 1.559021, -1, -1},
      {"offset intersection", KELM3D_INTERSECTION, &kOffsetCubes, 0.440979, -1, -1},
      {"offset difference", KELM3D_DIFFERENCE, &kOffsetCubes, 0.559021, -1, -1},
      {"hollow", KELM3D_DIFFERENCE, &kBigCubeAndSuperellipsoid, 27.0 - se_volume, 8 + se_vertices, 12 + se_faces},
      {"contained intersection", KELM3D_INTERSECTION, &kBigCubeAndSuperellipsoid, se_volume, se_vertices, se_faces},
      {"contained union", KELM3D_UNION, &kBigCubeAndSuperellipsoid, 27.0, 8, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kelm3d_mesh* m = run_graph(c.type, *c.operands);
    ASSERT_NE(m, nullptr);
    const kelm3d_measures r = measure(m);
    EXPECT_NEAR(r.volume, c.volume, 1e-4);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.varea[k], 0.0, 1e-4) << "axis " << k;
    if (c.vertices >= 0) {
      EXPECT_EQ(int(r.vertices), c.vertices);
      EXPECT_EQ(int(r.faces), c.faces);
    }
    // The result's box is current.
    for (int k = 0; k < 3; ++k) {
      // Exact equality: the box the operation stores must match the one measure computes from the
      // result.
      EXPECT_EQ(m->bbox_min[k], r.bbox_min[k]);
      EXPECT_EQ(m->bbox_max[k], r.bbox_max[k]);
    }
    kelm3d_destroy_mesh(m);
  }
}

TEST_F(CsgOps, EmptyResultsAndMissingInputsGiveNoMesh) {
  // Disjoint cubes share no volume, so intersection gives no mesh.
  EXPECT_EQ(run_graph(KELM3D_INTERSECTION, kDisjointCubes), nullptr);
  // Link 0 leaves the second input empty; both links naming one node fill
  // only the first slot.
  for (auto operands : {Operands([](CsgGraph& g) { return std::make_pair(g.cube(), 0u); }),
                        Operands([](CsgGraph& g) {
                          uint32_t c = g.cube();
                          return std::make_pair(c, c);
                        })}) {
    for (uint8_t type : {KELM3D_UNION, KELM3D_INTERSECTION, KELM3D_DIFFERENCE})
      EXPECT_EQ(run_graph(type, operands), nullptr) << int(type);
  }
  // Records cut short inside their links.
  CsgGraph g;
  g.cube();
  g.node(KELM3D_UNION);
  // A single byte stands where the union's first four-byte link should start. The record is short,
  // and the load must fail.
  g.u8(1);
  EXPECT_EQ(g.load(), nullptr);
}

// Two meshes of a graph each, for the direct calls.
struct Pair {
  kelm3d_mesh* a;
  kelm3d_mesh* b;
};

// A and B of the operands, each evaluated as the root of its own graph.
Pair load_pair(const Operands& operands) {
  kelm3d_mesh* m[2];
  for (int side = 0; side < 2; ++side) {
    CsgGraph g;
    auto ids = operands(g);
    // A zero translation is added last over the chosen operand, so that side is what this graph's
    // load returns.
    g.translate(side == 0 ? ids.first : ids.second, 0, 0, 0);
    m[side] = g.load();
  }
  return Pair{m[0], m[1]};
}

TEST_F(CsgOps, DirectCalls) {
  Pair p = load_pair(kDisjointCubes);
  ASSERT_NE(p.a, nullptr);
  ASSERT_NE(p.b, nullptr);
  kelm3d_mesh* out = nullptr;
  // Any operation other than 1 and 2 acts as union.
  for (int op : {0, 7, -3}) {
    ASSERT_EQ(csg_boolean_operation(op, p.a, p.b, &out), 0) << op;
    EXPECT_EQ(kelm3d_vertex_count(out), 16u);
    EXPECT_EQ(kelm3d_face_count(out), 24u);
    EXPECT_EQ(out->refcount, 1u);
    kelm3d_destroy_mesh(out);
  }
  // out is set to a live mesh first to show that a failed call clears it: intersecting disjoint
  // cubes returns 1 and null.
  out = p.a;
  EXPECT_EQ(csg_boolean_operation(1, p.a, p.b, &out), 1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(csg_boolean_operation(0, nullptr, p.b, &out), 1);
  EXPECT_EQ(csg_boolean_operation(0, p.a, nullptr, &out), 1);
  // Null inputs or a null out pointer return 1.
  EXPECT_EQ(csg_boolean_operation(0, p.a, p.b, nullptr), 1);

  // An empty mesh, and one whose face names a missing vertex.
  kelm3d_mesh* empty = kelm3d_new_mesh();
  EXPECT_EQ(csg_boolean_operation(0, p.a, empty, &out), 1);
  EXPECT_EQ(csg_boolean_operation(0, empty, p.a, &out), 1);
  kelm3d_mesh* bad = kelm3d_copy_mesh(p.b, KELM3D_COPY_ALL);
  // Cube vertex indices run 0..7, so 8 names a vertex that does not exist, and the call must
  // refuse it.
  bad->faces->items[5].v[1] = 8;
  EXPECT_EQ(csg_boolean_operation(0, p.a, bad, &out), 1);
  EXPECT_EQ(out, nullptr);

  // The inputs are left as they were.
  kelm3d_mesh* before = kelm3d_copy_mesh(p.a, KELM3D_COPY_ALL);
  Pair q = load_pair(kOffsetCubes);
  ASSERT_EQ(csg_boolean_operation(2, q.a, q.b, &out), 0);
  kelm3d_destroy_mesh(out);
  kelm3d_destroy_mesh(before);
  // A fresh cube for comparison: after the difference, q.a must still hold the cube's vertices and
  // faces byte for byte.
  CsgGraph g;
  g.cube();
  kelm3d_mesh* cube = g.load();
  ASSERT_EQ(kelm3d_vertex_count(q.a), 8u);
  ASSERT_EQ(kelm3d_face_count(q.a), 12u);
  EXPECT_EQ(std::memcmp(q.a->vertices->items, cube->vertices->items, 8 * sizeof(kelm3d_vertex)), 0);
  EXPECT_EQ(std::memcmp(q.a->faces->items, cube->faces->items, 12 * sizeof(kelm3d_face)), 0);
  for (kelm3d_mesh* m : {p.a, p.b, q.a, q.b, empty, bad, cube}) kelm3d_destroy_mesh(m);
}

// Union and intersection add up to both volumes; the difference is what the
// intersection leaves of A. Holds for curved, intersecting solids too.
TEST_F(CsgOps, VolumeIdentitiesOfCurvedSolids) {
  struct Case {
    const char* name;
    Operands operands;
  };
  const Case cases[] = {
      {"superellipsoids", [](CsgGraph& g) {
         return std::make_pair(g.superellipsoid(20, 1.0f, 0.5f, 0.5f),
                               g.translate(g.superellipsoid(20, 1.0f, 0.5f, 0.5f), 0.61f, 0.37f, 0.23f));
       }},
      {"cube and sphere", [](CsgGraph& g) {
         return std::make_pair(g.cube(), g.translate(g.superellipsoid(24, 0.6f, 1.0f, 1.0f), 0.43f, 0.21f, -0.17f));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair p = load_pair(c.operands);
    const double va = measure(p.a).volume, vb = measure(p.b).volume;
    double v[3];
    for (int op = 0; op < 3; ++op) {
      kelm3d_mesh* out = nullptr;
      ASSERT_EQ(csg_boolean_operation(op, p.a, p.b, &out), 0) << op;
      const kelm3d_measures r = measure(out);
      v[op] = r.volume;
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.varea[k], 0.0, 1e-4) << "op " << op << " axis " << k;
      kelm3d_destroy_mesh(out);
    }
    // op 0 is union, 1 intersection and 2 difference. The intersection must be a real partial
    // overlap, neither empty nor a whole solid, so the identities below are not met trivially.
    EXPECT_GT(v[1], 0.01);
    EXPECT_LT(v[1], std::fmin(va, vb) - 0.01);
    // Inclusion–exclusion: |A∪B| + |A∩B| = |A| + |B|, and |A−B| + |A∩B| = |A|.
    EXPECT_NEAR(v[0] + v[1], va + vb, 1e-4);
    EXPECT_NEAR(v[2] + v[1], va, 1e-4);
    kelm3d_destroy_mesh(p.a);
    kelm3d_destroy_mesh(p.b);
  }
}

// Both cubes get u = x + 0.5 and v = y + 0.5, as the loop checks, so a vertex made by cutting must
// carry UVs that follow the same linear rule.
TEST_F(CsgOps, CutFacesCarryPlanarTextureCoordinates) {
  for (uint8_t type : {KELM3D_UNION, KELM3D_INTERSECTION, KELM3D_DIFFERENCE}) {
    SCOPED_TRACE(int(type));
    kelm3d_mesh* m = run_graph(type, [](CsgGraph& g) {
      return std::make_pair(g.planar_uv_z(g.cube()), g.planar_uv_z(g.translate(g.cube(), 0.5f, 0.17f, 0.23f)));
    });
    ASSERT_NE(m, nullptr);
    // Cutting made new vertices beyond the cubes' corners.
    EXPECT_GT(kelm3d_vertex_count(m), 16u);
    for (uint32_t i = 0; i < kelm3d_vertex_count(m); ++i) {
      const kelm3d_vertex& v = m->vertices->items[i];
      EXPECT_NEAR(v.u, v.x + 0.5f, 1e-5) << i;
      EXPECT_NEAR(v.v, v.y + 0.5f, 1e-5) << i;
    }
    kelm3d_destroy_mesh(m);
  }
}

TEST_F(CsgOps, DifferenceTurnsTheKeptPiecesOfB) {
  // B inside A: every face of A and of B is kept, B's turned inwards.
  Pair p = load_pair(kBigCubeAndSuperellipsoid);
  kelm3d_mesh* out = nullptr;
  ASSERT_EQ(csg_boolean_operation(2, p.a, p.b, &out), 0);
  const uint32_t na = kelm3d_face_count(p.a), nb = kelm3d_face_count(p.b);
  // No face is cut, so the output holds A's faces first, then B's in their original order.
  ASSERT_EQ(kelm3d_face_count(out), na + nb);
  const uint32_t nva = kelm3d_vertex_count(p.a);
  for (uint32_t i = 0; i < nb; ++i) {
    const kelm3d_face& src = p.b->faces->items[i];
    const kelm3d_face& got = out->faces->items[na + i];
    for (int c = 0; c < 3; ++c) {
      // Output corner c comes from source corner 2-c, so the winding is reversed: (p,q,r) becomes
      // (r,q,p). The vertices are new entries placed after A's.
      const kelm3d_vertex& want = p.b->vertices->items[src.v[2 - c]];
      const kelm3d_vertex& have = out->vertices->items[got.v[c]];
      EXPECT_GE(got.v[c], nva);
      EXPECT_EQ(have.x, want.x);
      EXPECT_EQ(have.y, want.y);
      EXPECT_EQ(have.z, want.z);
    }
    EXPECT_EQ(got.nx, -src.nx);
    EXPECT_EQ(got.d, -src.d);
    EXPECT_EQ(got.classification, 1);
  }
  // Faces of A outside B are kept unturned with class 2.
  for (uint32_t i = 0; i < na; ++i) {
    EXPECT_EQ(out->faces->items[i].classification, 2);
    EXPECT_EQ(out->faces->items[i].nx, p.a->faces->items[i].nx);
  }
  kelm3d_destroy_mesh(out);
  kelm3d_destroy_mesh(p.a);
  kelm3d_destroy_mesh(p.b);
}

TEST_F(CsgOps, MaterialsAreRemappedByName) {
  Pair p = load_pair(kOffsetCubes);
  // A has materials {red, blue}, B {blue, green}; faces alternate.
  auto give = [](kelm3d_mesh* m, const char* first, const char* second) {
    m->materials = kelm3d_create_material_list(2);
    kelm3d_material mat{};
    std::strcpy(mat.name, first);
    kelm3d_add_material_to_list(m->materials, &mat);
    std::strcpy(mat.name, second);
    kelm3d_add_material_to_list(m->materials, &mat);
    for (uint32_t i = 0; i < kelm3d_face_count(m); ++i) m->faces->items[i].material = int32_t(i % 2);
  };
  give(p.a, "red", "blue");
  give(p.b, "blue", "green");
  // An index past B's two materials must come out as -1 or a valid index, never out of range.
  p.b->faces->items[0].material = 9;  // not a position in the list
  kelm3d_mesh* out = nullptr;
  ASSERT_EQ(csg_boolean_operation(0, p.a, p.b, &out), 0);
  ASSERT_NE(out->materials, nullptr);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < out->materials->count; ++i) names.push_back(out->materials->items[i].name);
  // Merging is by name, so "blue", present in both inputs, appears once.
  for (const char* n : {"red", "blue", "green"}) EXPECT_EQ(std::count(names.begin(), names.end(), n), 1) << n;
  for (uint32_t i = 0; i < kelm3d_face_count(out); ++i) {
    const int32_t m = out->faces->items[i].material;
    EXPECT_TRUE(m == -1 || (m >= 0 && uint32_t(m) < out->materials->count));
  }
  kelm3d_destroy_mesh(out);
  kelm3d_destroy_mesh(p.a);
  kelm3d_destroy_mesh(p.b);
}

// Every operation, also one that runs out of memory at any point, returns the
// allocator to where it started.
TEST_F(CsgOps, NothingLeaksEvenWhenMemoryRunsOut) {
  Pair p = load_pair(kOffsetCubes);
  const size_t count = kelm3d_alloc_live_count();
  const size_t bytes = kelm3d_alloc_live_bytes();
  for (int op = 0; op < 3; ++op) {
    kelm3d_mesh* out = nullptr;
    ASSERT_EQ(csg_boolean_operation(op, p.a, p.b, &out), 0);
    kelm3d_destroy_mesh(out);
    EXPECT_EQ(kelm3d_alloc_live_count(), count);

    int failures = 0;
    // The limit rises 256 bytes at a time above the live bytes before the call, so each run fails
    // a little later inside the operation until one first succeeds.
    for (size_t extra = 0;; extra += 256) {
      const size_t previous = kelm3d_set_alloc_limit(bytes + extra);
      out = nullptr;
      const int code = csg_boolean_operation(op, p.a, p.b, &out);
      // The limit is restored before any ASSERT can return, so the fixture's teardown never runs
      // under it.
      kelm3d_set_alloc_limit(previous);
      if (code == 0) {
        kelm3d_destroy_mesh(out);
        EXPECT_EQ(kelm3d_alloc_live_count(), count);
        break;
      }
      EXPECT_EQ(out, nullptr);
      ASSERT_EQ(kelm3d_alloc_live_count(), count) << "op " << op << " limit +" << extra;
      ASSERT_EQ(kelm3d_alloc_live_bytes(), bytes);
      ++failures;
      // Stops the loop if the operation never succeeds.
      ASSERT_LT(extra, size_t(1) << 24);
    }
    // More than 10 failed runs show the limit was hit at many different points of the operation.
    EXPECT_GT(failures, 10);
  }
  kelm3d_destroy_mesh(p.a);
  kelm3d_destroy_mesh(p.b);
}

}  // namespace

namespace {

// Graph bytes are outside input: every truncation and every flipped byte of a
// boolean graph ends in a mesh or none, and leaves nothing allocated.
TEST_F(CsgOps, HostileGraphBytes) {
  for (uint8_t type : {KELM3D_UNION, KELM3D_INTERSECTION, KELM3D_DIFFERENCE}) {
    CsgGraph g;
    const uint32_t a = g.planar_uv_z(g.cube());
    g.boolean(type, a, g.translate(g.cube(), 0.31f, 0.17f, 0.23f));
    // End marker after the boolean record.
    g.u8(0xFF);
    std::vector<std::vector<uint8_t>> inputs;
    // Every prefix, from empty up to one byte short of the full graph.
    for (size_t n = 0; n < g.bytes.size(); ++n) inputs.emplace_back(g.bytes.begin(), g.bytes.begin() + n);
    // Bytes 0 and 1 are left as they are. Each later byte is flipped with three masks: all bits,
    // the top bit, then the low bit.
    for (size_t i = 2; i < g.bytes.size(); ++i)
      for (uint8_t flip : {uint8_t(0xFF), uint8_t(0x80), uint8_t(0x01)}) {
        std::vector<uint8_t> bytes = g.bytes;
        bytes[i] ^= flip;
        inputs.push_back(bytes);
      }
    for (const auto& bytes : inputs) {
      kelm3d_mesh* m = kelm3d_load_mesh(1, bytes.data(), bytes.size());
      kelm3d_destroy_mesh(m);
      // Shutdown followed by a live count of 0 after each input catches leaks from that input
      // alone, and init gives the next input a fresh library.
      kelm3d_shutdown();
      ASSERT_EQ(kelm3d_alloc_live_count(), 0u);
      kelm3d_init();
    }
  }
}

}  // namespace
