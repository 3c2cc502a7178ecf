// Topology, copy, material and texture-mapping nodes.
#include <cmath>

#include "meshlib_test_util.h"

namespace {

using TopologyTest = MeshlibTest;
constexpr float kPi = 3.14159265358979f;

struct TopologyCase {
  const char* what;
  GraphBytes graph;
  uint32_t vertices;
  uint32_t faces;
  // A negative volume means the volume is not checked, as the test loop shows; the spikes and
  // smooth cases use it.
  double volume;
};

// cube, then the given records (each linked to the one before).
GraphBytes cube_then(std::initializer_list<std::pair<uint8_t, GraphBytes>> steps) {
  GraphBytes g;
  g.node(KELM3D_CUBE);
  // Node ids start at 1 and the cube is node 1. Each step links to the node just before it, so the
  // second step takes node 2 as its input.
  uint32_t prev = 1;
  for (const auto& s : steps) {
    g.node(s.first, {prev});
    // The step's parameter bytes come right after its node record.
    g.bytes.insert(g.bytes.end(), s.second.bytes.begin(), s.second.bytes.end());
    ++prev;
  }
  g.end();
  return g;
}

TEST_F(TopologyTest, CountsAndVolumes) {
  // For subdivide, the 12 cube triangles have 18 distinct edges, giving 8 + 18 = 26 vertices and
  // 12 × 4 = 48 faces. A second pass gives 26 + 72 = 98 vertices and 192 faces. Spikes adds one
  // apex per face, giving 8 + 12 vertices and 3 × 12 faces.
  const std::vector<TopologyCase> cases = {
      {"subdivide once", cube_then({{KELM3D_SUBDIVIDE, params()}}), 26, 48, 1.0},
      {"subdivide twice", cube_then({{KELM3D_SUBDIVIDE, params()}, {KELM3D_SUBDIVIDE, params()}}), 98, 192, 1.0},
      {"facet", cube_then({{KELM3D_FACET, params()}}), 36, 12, 1.0},
      {"spikes", cube_then({{KELM3D_SPIKES, params().floats({1})}}), 20, 36, -1.0},
      {"array 3x1x1", cube_then({{KELM3D_ARRAY, params().u8(3).u8(1).u8(1).floats({2, 0, 0})}}), 24, 36, 3.0},
      {"array 2x2x2", cube_then({{KELM3D_ARRAY, params().u8(2).u8(2).u8(2).floats({3, 3, 3})}}), 64, 96, 8.0},
      {"array empty", cube_then({{KELM3D_ARRAY, params().u8(0).u8(1).u8(1).floats({2, 0, 0})}}), 0, 0, 0.0},
      {"radial defaults", cube_then({{KELM3D_RADIAL_ARRAY, params().u8(2).u8(5).floats({1, 0, 0, 6.2831855f})}}), 40, 60, 5.0},
      {"radial none", cube_then({{KELM3D_RADIAL_ARRAY, params().u8(2).u8(0).floats({1, 0, 0, 6.28f})}}), 0, 0, 0.0},
      {"smooth", cube_then({{KELM3D_SMOOTH, params()}}), 8, 12, -2.0},
  };
  for (const TopologyCase& c : cases) {
    kelm3d_mesh* m = load(c.graph.bytes);
    ASSERT_NE(m, nullptr) << c.what;
    kelm3d_measures s = measure(m);
    EXPECT_EQ(s.vertices, c.vertices) << c.what;
    EXPECT_EQ(s.faces, c.faces) << c.what;
    if (c.volume >= 0) {
      EXPECT_NEAR(s.volume, c.volume, 1e-5) << c.what;
    }
    const uint32_t nv = kelm3d_vertex_count(m);
    // Every face index must stay below the vertex count; a copying node that shifts indices
    // wrongly would fail here.
    for (uint32_t i = 0; i < kelm3d_face_count(m); ++i) {
      const kelm3d_face& f = m->faces->items[i];
      ASSERT_TRUE(f.v[0] < nv && f.v[1] < nv && f.v[2] < nv) << c.what;
    }
    kelm3d_destroy_mesh(m);
  }
}

TEST_F(TopologyTest, FacetGivesFlatNormals) {
  kelm3d_mesh* m = load(cube_then({{KELM3D_FACET, params()}}).bytes);
  ASSERT_NE(m, nullptr);
  for (uint32_t i = 0; i < 36; ++i) {
    const kelm3d_vertex& v = vert(m, i);
    // Every faceted cube vertex carries its face's axis-aligned unit normal, so the sum of the
    // absolute components is exactly 1.
    EXPECT_FLOAT_EQ(std::fabs(v.nx) + std::fabs(v.ny) + std::fabs(v.nz), 1.0f) << i;
  }
  const kelm3d_face& f = m->faces->items[11];
  // Each face gets its own three vertices 3i to 3i + 2, so face 11 uses vertices 33 to 35.
  EXPECT_EQ(f.v[0], 33u);
  EXPECT_EQ(f.v[2], 35u);
  kelm3d_destroy_mesh(m);
}

TEST_F(TopologyTest, SpikesRaiseApexAlongFaceNormal) {
  kelm3d_mesh* m = load(cube_then({{KELM3D_SPIKES, params().floats({1})}}).bytes);
  ASSERT_NE(m, nullptr);
  // Apex of face 0 (2, 1, 0) on the -z side: centroid z -0.5 minus 1.
  const kelm3d_vertex& apex = vert(m, 8);
  EXPECT_NEAR(apex.z, -1.5f, 1e-6f);
  EXPECT_NEAR(apex.x, (-0.5f - 0.5f + 0.5f) * 0.33333334f, 1e-6f);
  const kelm3d_face& f = m->faces->items[0];
  // The apex takes vertex index 8, right after the cube's eight vertices, and it becomes the first
  // corner of face 0 in place of corner 2.
  EXPECT_EQ(f.v[0], 8u);
  EXPECT_EQ(f.v[1], 2u);
  EXPECT_EQ(f.v[2], 1u);
  EXPECT_GT(measure(m).volume, 1.0);
  kelm3d_destroy_mesh(m);
}

TEST_F(TopologyTest, ArrayPlacesCopiesAndShiftsIndices) {
  kelm3d_mesh* m = load(cube_then({{KELM3D_ARRAY, params().u8(3).u8(1).u8(1).floats({2, 0, 0})}}).bytes);
  ASSERT_NE(m, nullptr);
  // The three copies sit at offsets -2, 0 and +2, centred on the original. Vertex 0 (x 0.5) moves
  // to -1.5 in copy 0 and to 2.5 in copy 2.
  EXPECT_FLOAT_EQ(vert(m, 0).x, 0.5f - 2.0f);
  EXPECT_FLOAT_EQ(vert(m, 8).x, 0.5f);
  EXPECT_FLOAT_EQ(vert(m, 16).x, 0.5f + 2.0f);
  // Face 12 is the first face of copy 1, so its indices are raised by that copy's eight vertices.
  EXPECT_EQ(m->faces->items[12].v[0], 2u + 8u);
  EXPECT_EQ(m->faces->items[24].v[0], 2u + 16u);
  EXPECT_FLOAT_EQ(m->bbox_min[0], -2.5f);
  EXPECT_FLOAT_EQ(m->bbox_max[0], 2.5f);
  kelm3d_destroy_mesh(m);
}

TEST_F(TopologyTest, RadialArrayDefaultsTurnAboutYThroughCentre) {
  GraphBytes g;  // the record ends the data: every field keeps its default
  g.node(KELM3D_CUBE).node(KELM3D_RADIAL_ARRAY, {1});
  kelm3d_mesh* m = load(g.bytes);
  ASSERT_NE(m, nullptr);
  // Copy 1 turned by 72 degrees about Y through (1, 0, 0); vertex 0 is (0.5, 0.5, -0.5).
  const float t = 6.2831855f / 5.0f;
  const float rx = -0.5f, rz = -0.5f;  // relative to the centre
  EXPECT_NEAR(vert(m, 8).x, std::cos(t) * rx - std::sin(t) * rz + 1.0f, 1e-5f);
  EXPECT_NEAR(vert(m, 8).z, std::sin(t) * rx + std::cos(t) * rz, 1e-5f);
  EXPECT_FLOAT_EQ(vert(m, 8).y, 0.5f);
  kelm3d_destroy_mesh(m);
}

TEST_F(TopologyTest, SmoothMovesTriangleCornersToMidpoints) {
  kelm3d_mesh* out = nullptr;
  ASSERT_EQ(run_node(KELM3D_SMOOTH, make_mesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{{0, 1, 2}}}), params(), &out), 0);
  // Each corner moves to the midpoint of the side across from it. Corner 0 goes to the midpoint of
  // (2, 0) and (0, 2), which is (1, 1).
  EXPECT_FLOAT_EQ(vert(out, 0).x, 1.0f);
  EXPECT_FLOAT_EQ(vert(out, 0).y, 1.0f);
  EXPECT_FLOAT_EQ(vert(out, 1).x, 0.0f);
  EXPECT_FLOAT_EQ(vert(out, 1).y, 1.0f);
  EXPECT_FLOAT_EQ(vert(out, 2).x, 1.0f);
  EXPECT_FLOAT_EQ(vert(out, 2).y, 0.0f);
  EXPECT_EQ(out->edges, nullptr);
  kelm3d_destroy_mesh(out);
}

TEST_F(TopologyTest, SubdivideSharesMidpointsAndInterpolatesUv) {
  kelm3d_mesh* in = make_mesh({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {{{0, 1, 2}}, {{0, 2, 3}}});
  in->vertices->items[1].u = 1.0f;
  in->faces->items[1].material = 3;
  kelm3d_mesh* out = nullptr;
  ASSERT_EQ(run_node(KELM3D_SUBDIVIDE, in, params(), &out), 0);
  // The two triangles share the diagonal 0-2, so their six sides count only five distinct
  // midpoints.
  EXPECT_EQ(out->vertices->count, 4u + 5u);  // five distinct sides
  EXPECT_EQ(out->faces->count, 8u);
  EXPECT_FLOAT_EQ(vert(out, 4).x, 1.0f);  // midpoint of 0-1
  // The uv is interpolated like the position: the midpoint of u 0 and u 1 is 0.5.
  EXPECT_FLOAT_EQ(vert(out, 4).u, 0.5f);
  // Faces 4 to 7 come from input face 1 and keep its material 3.
  EXPECT_EQ(out->faces->items[7].material, 3);
  const kelm3d_face& last = out->faces->items[3];  // (mIJ, mJK, mKI) of face 0
  EXPECT_EQ(last.v[0], 4u);
  kelm3d_destroy_mesh(out);
}

TEST_F(TopologyTest, SurfaceNamesAndColoursFaces) {
  GraphBytes g;
  g.node(KELM3D_CUBE).node(KELM3D_SURFACE, {1});
  const char name[16] = {'s', 't', 'e', 'e', 'l'};
  // The name field is 16 bytes with zero padding, followed by the r, g and b bytes.
  g.bytes.insert(g.bytes.end(), name, name + 16);
  g.u8(10).u8(20).u8(30).node(KELM3D_SURFACE, {2});
  g.bytes.insert(g.bytes.end(), name, name + 16);
  g.u8(40).u8(50).u8(60).end();
  kelm3d_mesh* m = load(g.bytes);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->materials, nullptr);
  // The second SURFACE repeats the name, so there is still one material, and it carries the later
  // colour (40, 50, 60).
  ASSERT_EQ(m->materials->count, 1u);
  EXPECT_STREQ(m->materials->items[0].name, "steel");
  EXPECT_EQ(m->materials->items[0].r, 40);
  EXPECT_EQ(m->materials->items[0].b, 60);
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(m->faces->items[i].material, 0);
  kelm3d_destroy_mesh(m);
}

TEST_F(TopologyTest, SurfaceDefaultsAndSixteenCharacterName) {
  GraphBytes g;
  g.node(KELM3D_CUBE).node(KELM3D_SURFACE, {1});  // all defaults
  kelm3d_mesh* m = load(g.bytes);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->materials, nullptr);
  EXPECT_STREQ(m->materials->items[0].name, "surface");
  EXPECT_EQ(m->materials->items[0].r, 127);
  EXPECT_EQ(m->materials->items[0].g, 96);
  EXPECT_EQ(m->materials->items[0].b, 63);
  kelm3d_destroy_mesh(m);
  GraphBytes h;
  h.node(KELM3D_CUBE).node(KELM3D_SURFACE, {1});
  const char* full = "ABCDEFGHIJKLMNOP";
  h.bytes.insert(h.bytes.end(), full, full + 16);
  h.u8(1).u8(2).u8(3).end();
  m = load(h.bytes);
  ASSERT_NE(m, nullptr);
  // A name that fills all 16 bytes, with no terminator, still comes back in full.
  EXPECT_STREQ(m->materials->items[0].name, full);
  kelm3d_destroy_mesh(m);
}

TEST_F(TopologyTest, MergeKeepsOneMaterialPerName) {
  GraphBytes g;
  const char name[16] = {'p', 'a', 'i', 'n', 't'};
  g.node(KELM3D_CUBE).node(KELM3D_SURFACE, {1});
  g.bytes.insert(g.bytes.end(), name, name + 16);
  g.u8(1).u8(1).u8(1);
  g.node(KELM3D_CYLINDER).u8(8).u8(2).node(KELM3D_SURFACE, {3});
  g.bytes.insert(g.bytes.end(), name, name + 16);
  g.u8(2).u8(2).u8(2);
  // Node 5 merges nodes 2 and 4. Both surfaces are named "paint", so they share one material, and
  // each face points at index 0.
  g.node(KELM3D_MERGE, {2, 4}).end();
  kelm3d_mesh* m = load(g.bytes);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->materials, nullptr);
  EXPECT_EQ(m->materials->count, 1u);
  EXPECT_EQ(m->vertices->count, 8u + 16u);
  for (uint32_t i = 0; i < m->faces->count; ++i) EXPECT_EQ(m->faces->items[i].material, 0);
  kelm3d_destroy_mesh(m);
}

struct UvCase {
  const char* what;
  uint8_t type;
  GraphBytes block;
  std::array<float, 3> point;
  float u, v;
};

TEST_F(TopologyTest, MappingUvsAtSamplePoints) {
  const std::vector<UvCase> cases = {
      {"planar x defaults", KELM3D_PLANAR_UV, params(), {0.5f, 0, -0.5f}, 0.0f, 0.5f},
      {"planar y", KELM3D_PLANAR_UV, params().u8(2).floats({2, 2, 2, 0, 0, 0, 0, 0, 0}), {1, 0, -1}, 1.0f, 0.0f},
      {"planar z centred", KELM3D_PLANAR_UV, params().u8(3).floats({1, 1, 1, 0, 0, 0, 1, 1, 0}), {1.25f, 0.75f, 0}, 0.75f, 0.25f},
      {"cylindrical y at +z", KELM3D_CYLINDRICAL_UV, params().u8(2), {0, 0.25f, 1}, 1.0f, 0.75f},
      {"cylindrical y at +x", KELM3D_CYLINDRICAL_UV, params().u8(2), {1, 0, 0}, 0.75f, 0.5f},
      {"cylindrical y wraps v", KELM3D_CYLINDRICAL_UV, params().u8(2), {0, -1.75f, 1}, 1.0f, 0.75f},
      {"cylindrical z at -y", KELM3D_CYLINDRICAL_UV, params().u8(3), {0, -1, 0.25f}, 1.0f, 0.75f},
      {"cylindrical on axis", KELM3D_CYLINDRICAL_UV, params().u8(2), {0, 0, 0}, 1.0f, 0.5f},
      {"spherical +z", KELM3D_SPHERICAL_UV, params(), {0, 0, 1}, 2.0f, 0.5f},
      {"spherical +x", KELM3D_SPHERICAL_UV, params(), {1, 0, 0}, 1.25f, 0.5f},
      {"spherical pole", KELM3D_SPHERICAL_UV, params(), {0, 2, 0}, 2.0f, 0.0f},
      {"spherical centre", KELM3D_SPHERICAL_UV, params(), {0, 0, 0}, 2.0f, 0.5f},
      {"spherical axis 2", KELM3D_SPHERICAL_UV, params().u8(2), {0, 1, 0}, 2.0f, 1.0f},
  };
  for (const UvCase& c : cases) {
    kelm3d_mesh* out = nullptr;
    // A degenerate face over the point so that per-face mappings reach it.
    ASSERT_EQ(run_node(c.type, make_mesh({c.point}, {{{0, 0, 0}}}), c.block, &out), 0) << c.what;
    EXPECT_NEAR(vert(out, 0).u, c.u, 1e-6f) << c.what;
    EXPECT_NEAR(vert(out, 0).v, c.v, 1e-6f) << c.what;
    kelm3d_destroy_mesh(out);
  }
}

TEST_F(TopologyTest, CubicUvPicksAxisByFaceNormal) {
  GraphBytes g;
  g.node(KELM3D_CUBE).node(KELM3D_CUBIC_UV, {1}).end();
  kelm3d_mesh* m = load(g.bytes);
  ASSERT_NE(m, nullptr);
  // Every vertex was last mapped by one of its faces; its (u, v) is one of the
  // planar projections of its position.
  for (uint32_t i = 0; i < 8; ++i) {
    const kelm3d_vertex& v = vert(m, i);
    // Shifting by 0.5 moves the cube from [-0.5, 0.5] onto [0, 1] on each axis.
    const float qx = v.x + 0.5f, qy = v.y + 0.5f, qz = v.z + 0.5f;
    const bool x = v.u == qz && v.v == qy, y = v.u == qx && v.v == qz, z = v.u == qx && v.v == qy;
    EXPECT_TRUE(x || y || z) << i;
  }
  // Vertex 6 (-0.5, -0.5, 0.5) is used last by face 11 (7, 6, 3), normal -y: (q.x, q.z).
  EXPECT_EQ(vert(m, 6).u, 0.0f);
  EXPECT_EQ(vert(m, 6).v, 1.0f);
  kelm3d_destroy_mesh(m);
}

TEST_F(TopologyTest, RotatedPlanarMapping) {
  kelm3d_mesh* out = nullptr;
  // Rotation about Z by pi/2 of q = (1, 0.5, 0.5): rotation_z has m01 = sin.
  ASSERT_EQ(run_node(KELM3D_PLANAR_UV, make_mesh({{0.5f, 0, 0}}), params().u8(3).floats({1, 1, 1, 0, 0, kPi / 2, 0, 0, 0}), &out), 0);
  // The float cos(kPi / 2) is not exactly zero, which is why the check uses a tolerance instead of
  // an exact comparison.
  EXPECT_NEAR(vert(out, 0).u, 0.5f, 1e-6f);
  EXPECT_NEAR(vert(out, 0).v, -1.0f, 1e-6f);
  kelm3d_destroy_mesh(out);
}

}  // namespace
