// Generator nodes: counts for given parameters, sample vertices, shapes.
#include <cmath>

#include "meshlib/error.h"
#include "meshlib_test_util.h"

namespace {

using GeneratorTest = MeshlibTest;

// Expected vertex and face counts for one generator graph.
struct CountCase {
  const char* what;
  GraphBytes graph;
  uint32_t vertices;
  uint32_t faces;
};

GraphBytes one(uint8_t type, GraphBytes block) {
  GraphBytes g;
  g.node(type);
  // Without parameter bytes the record ends the data (every field keeps its
  // default); a terminator would be read as the first parameter.
  if (block.bytes.empty()) return g;
  // The parameter bytes follow the record directly, and end() closes the graph after them.
  g.bytes.insert(g.bytes.end(), block.bytes.begin(), block.bytes.end());
  g.end();
  return g;
}

TEST_F(GeneratorTest, CountsForGivenParameters) {
  // The counts follow the parameters. A cylinder has sides x rings vertices and twice that many
  // faces (5 x 4 gives 20 and 40). A superellipsoid of resolution n has n^2 vertices and 2n^2
  // faces (24 gives 576 and 1152). A torus of 255 gives 65025 and 130050. A zero resolution or
  // count yields an empty mesh, not a failure.
  const std::vector<CountCase> cases = {
      {"cube", one(KELM3D_CUBE, params()), 8, 12},
      {"cylinder defaults", one(KELM3D_CYLINDER, params()), 16, 32},
      {"cylinder 5x4", one(KELM3D_CYLINDER, params().u8(5).u8(4)), 20, 40},
      {"cylinder one ring", one(KELM3D_CYLINDER, params().u8(6).u8(1)), 6, 12},
      {"cylinder no rings", one(KELM3D_CYLINDER, params().u8(8).u8(0)), 0, 0},
      {"cylinder no sides", one(KELM3D_CYLINDER, params().u8(0).u8(3)), 0, 0},
      {"superellipsoid defaults", one(KELM3D_SUPERELLIPSOID, params()), 576, 1152},
      {"superellipsoid 10", one(KELM3D_SUPERELLIPSOID, params().u8(10).floats({1, 1, 1, 1, 1})), 100, 200},
      {"torus defaults", one(KELM3D_TORUS, params()), 64, 128},
      {"torus 255", one(KELM3D_TORUS, params().u8(255).floats({1, 0.25f})), 65025, 130050},
      {"torusknot defaults", one(KELM3D_TORUSKNOT, params()), 64, 128},
      {"torusknot 12x5", one(KELM3D_TORUSKNOT, params().u8(12).u8(5).floats({2, 3, 1, 0.2f})), 60, 120},
      {"supertorus defaults", one(KELM3D_SUPERTORUS, params()), 64, 128},
      {"supershape defaults", one(KELM3D_SUPERSHAPE, params()), 64, 128},
      {"sphericalharmonics defaults", one(KELM3D_SPHERICALHARMONICS, params()), 576, 1152},
      {"torus 0", one(KELM3D_TORUS, params().u8(0).floats({1, 0.25f})), 0, 0},
      {"superellipsoid 0", one(KELM3D_SUPERELLIPSOID, params().u8(0).floats({1, 1, 1, 1, 1})), 0, 0},
      {"supershape 0", one(KELM3D_SUPERSHAPE, params().u8(0).floats({1, 1, 1, 1, 1, 1})), 0, 0},
      {"sphericalharmonics 0", one(KELM3D_SPHERICALHARMONICS, params().u8(0).floats({1, 1, 1, 1, 1, 1, 1, 1})), 0, 0},
  };
  for (const CountCase& c : cases) {
    kelm3d_mesh* m = load(c.graph.bytes);
    ASSERT_NE(m, nullptr) << c.what;
    EXPECT_EQ(kelm3d_vertex_count(m), c.vertices) << c.what;
    EXPECT_EQ(kelm3d_face_count(m), c.faces) << c.what;
    // Generators attach neither edges nor materials, and each face carries material -1.
    EXPECT_EQ(m->edges, nullptr) << c.what;
    EXPECT_EQ(m->materials, nullptr) << c.what;
    const uint32_t nv = kelm3d_vertex_count(m);
    for (uint32_t i = 0; i < kelm3d_face_count(m); ++i) {
      const kelm3d_face& f = m->faces->items[i];
      // ASSERT stops the case at the first face whose index falls outside the vertex array.
      ASSERT_TRUE(f.v[0] < nv && f.v[1] < nv && f.v[2] < nv) << c.what << " face " << i;
      EXPECT_EQ(f.material, -1);
    }
    // An empty mesh reports a zeroed box minimum.
    if (nv == 0) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(m->bbox_min[k], 0.0f) << c.what;
    }
    kelm3d_destroy_mesh(m);
  }
}

TEST_F(GeneratorTest, CubeGeometry) {
  kelm3d_mesh* m = load(one(KELM3D_CUBE, params()).bytes);
  ASSERT_NE(m, nullptr);
  const kelm3d_face& f = m->faces->items[0];
  // Face 0 is wound 2, 1, 0 with normal -z and d = -0.5: the plane z = -0.5, since -1 x -0.5 +
  // (-0.5) = 0.
  EXPECT_EQ(f.v[0], 2u);
  EXPECT_EQ(f.v[1], 1u);
  EXPECT_EQ(f.v[2], 0u);
  EXPECT_FLOAT_EQ(f.nz, -1.0f);
  EXPECT_FLOAT_EQ(f.d, -0.5f);
  // Vertex 0 (0.5, 0.5, -0.5) meets faces with normals -z, +x and +y
  // (faces 0, 1, 6 and 9 use it: -z twice, +x, +y).
  const kelm3d_vertex& v = vert(m, 0);
  // Each adjacent face adds its normal, so the two -z faces count twice: (1, 1, -2) has length
  // sqrt(6).
  float sum[3] = {1, 1, -2};
  float len = std::sqrt(6.0f);
  EXPECT_NEAR(v.nx, sum[0] / len, 1e-6f);
  EXPECT_NEAR(v.ny, sum[1] / len, 1e-6f);
  EXPECT_NEAR(v.nz, sum[2] / len, 1e-6f);
  kelm3d_measures s = measure(m);
  EXPECT_NEAR(s.volume, 1.0, 1e-6);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(s.bbox_min[k], -0.5f);
    EXPECT_EQ(s.bbox_max[k], 0.5f);
    // Signed areas cancel on a closed outward-facing surface, so each component is 0.
    EXPECT_NEAR(s.varea[k], 0.0, 1e-9);
  }
  kelm3d_destroy_mesh(m);
}

TEST_F(GeneratorTest, CylinderDefaults) {
  kelm3d_mesh* m = load(one(KELM3D_CYLINDER, params()).bytes);
  ASSERT_NE(m, nullptr);
  EXPECT_FLOAT_EQ(vert(m, 0).x, 1.0f);
  EXPECT_FLOAT_EQ(vert(m, 0).y, -1.0f);
  EXPECT_FLOAT_EQ(vert(m, 0).z, -1.0f);
  int zero_area = 0;
  for (uint32_t i = 0; i < 16; ++i) {
    const kelm3d_face& f = m->faces->items[i];
    if (f.nx == 0 && f.ny == 0 && f.nz == 0) ++zero_area;
  }
  // Four of the first 16 faces have zero normals, so they have no area.
  EXPECT_EQ(zero_area, 4);
  EXPECT_FLOAT_EQ(m->bbox_max[1], 1.0f);
  // Radius sqrt(2): every vertex is at that distance from the axis.
  for (uint32_t i = 0; i < 16; ++i) EXPECT_NEAR(std::hypot(vert(m, i).x, vert(m, i).z), std::sqrt(2.0f), 1e-5f);
  kelm3d_destroy_mesh(m);
}

TEST_F(GeneratorTest, TorusVertexFormula) {
  kelm3d_mesh* m = load(one(KELM3D_TORUS, params().u8(12).floats({2, 0.5f})).bytes);
  ASSERT_NE(m, nullptr);
  EXPECT_FLOAT_EQ(vert(m, 0).x, 2.5f);
  EXPECT_EQ(vert(m, 0).y, 0.0f);
  for (uint32_t i : {0u, 5u, 13u, 77u, 143u}) {
    // Vertex i lies on ring i / 12 (angle u) at position i % 12 around it (angle v). With R = 2
    // and r = 0.5, vertex 0 is at x = 2.5.
    float u = 0, v = 0, step = 2.0f * 3.14159265f / 12.0f;
    for (uint32_t k = 0; k < i / 12; ++k) u += step;
    for (uint32_t k = 0; k < i % 12; ++k) v += step;
    EXPECT_NEAR(vert(m, i).x, (2 + 0.5f * std::cos(v)) * std::cos(u), 1e-5f) << i;
    EXPECT_NEAR(vert(m, i).y, (2 + 0.5f * std::cos(v)) * std::sin(u), 1e-5f) << i;
    EXPECT_NEAR(vert(m, i).z, 0.5f * std::sin(v), 1e-5f) << i;
  }
  // The quads face outwards. The polyhedral torus encloses n * A * R * sin(2 pi / n),
  // with A = (n / 2) r^2 sin(2 pi / n) the area of its n-gon cross-section.
  EXPECT_NEAR(measure(m).volume, 12 * (6 * 0.25 * 0.5) * 2.0 * 0.5, 1e-4);  // = 9
  kelm3d_destroy_mesh(m);
}

TEST_F(GeneratorTest, DefaultTorusFirstVertex) {
  kelm3d_mesh* m = load(one(KELM3D_TORUS, params()).bytes);
  ASSERT_NE(m, nullptr);
  // The first vertex lies on +X at the major plus the minor radius.
  EXPECT_FLOAT_EQ(vert(m, 0).x, 1.25f);
  EXPECT_EQ(vert(m, 0).z, 0.0f);
  kelm3d_destroy_mesh(m);
}

TEST_F(GeneratorTest, SuperellipsoidWithUnitExponentsIsUnitSphere) {
  kelm3d_mesh* m = load(one(KELM3D_SUPERELLIPSOID, params().u8(16).floats({1, 1, 1, 1, 1})).bytes);
  ASSERT_NE(m, nullptr);
  for (uint32_t i = 0; i < m->vertices->count; ++i) {
    const kelm3d_vertex& v = vert(m, i);
    float r = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Near the poles spow drops components below 1e-5 to 0.
    EXPECT_NEAR(r, 1.0f, 1e-4f) << i;
  }
  kelm3d_destroy_mesh(m);
  // Exponents near zero: box-like, corners reach the scale in every axis.
  m = load(one(KELM3D_SUPERELLIPSOID, params().u8(24).floats({2, 1, 0.5f, 0.05f, 0.05f})).bytes);
  ASSERT_NE(m, nullptr);
  EXPECT_NEAR(m->bbox_max[0], 2.0f, 0.05f);
  EXPECT_NEAR(m->bbox_max[1], 1.0f, 0.05f);
  EXPECT_NEAR(m->bbox_max[2], 0.5f, 0.01f);
  kelm3d_destroy_mesh(m);
}

TEST_F(GeneratorTest, SupershapeFitsCubeOfEdgeTwo) {
  kelm3d_mesh* m = load(one(KELM3D_SUPERSHAPE, params()).bytes);
  ASSERT_NE(m, nullptr);
  float g = 0;
  for (int k = 0; k < 3; ++k) g = std::max(g, m->bbox_max[k] - m->bbox_min[k]);
  // The supershape is scaled so that its widest bounding-box extent is 2, with default parameters
  // and with 6 in the third float alike.
  EXPECT_NEAR(g, 2.0f, 1e-5f);
  kelm3d_destroy_mesh(m);
  m = load(one(KELM3D_SUPERSHAPE, params().u8(30).floats({1, 1, 6, 1, 1, 1})).bytes);
  ASSERT_NE(m, nullptr);
  g = 0;
  for (int k = 0; k < 3; ++k) g = std::max(g, m->bbox_max[k] - m->bbox_min[k]);
  EXPECT_NEAR(g, 2.0f, 1e-5f);
  kelm3d_destroy_mesh(m);
}

TEST_F(GeneratorTest, SupershapeWithZeroDivisorsFails) {
  const std::vector<GraphBytes> cases = {
      one(KELM3D_SUPERSHAPE, params().u8(8).floats({1, 1, 1, 0, 1, 1})),
      one(KELM3D_SUPERSHAPE, params().u8(8).floats({0, 1, 1, 1, 1, 1})),
      one(KELM3D_SUPERSHAPE, params().u8(8).floats({1, 0, 1, 1, 1, 1})),
  };
  // A zero in any of the first three floats must make loading fail and return null. The fixture
  // also checks that nothing leaks.
  for (const GraphBytes& g : cases) EXPECT_EQ(load(g.bytes), nullptr);
}

TEST_F(GeneratorTest, SphericalHarmonicsHasNoNaN) {
  kelm3d_mesh* m = load(one(KELM3D_SPHERICALHARMONICS, params().u8(20).floats({3, 1.5f, 2, 0.5f, 1, 2.5f, 4, 1})).bytes);
  ASSERT_NE(m, nullptr);
  for (uint32_t i = 0; i < m->vertices->count; ++i) {
    // Odd exponents and coefficients must still give finite coordinates for every vertex.
    EXPECT_TRUE(std::isfinite(vert(m, i).x) && std::isfinite(vert(m, i).y) && std::isfinite(vert(m, i).z));
  }
  kelm3d_destroy_mesh(m);
  // Defaults: rho at theta = phi = 0 is 0 + 1 + 0 + 1 = 2 along +Y.
  m = load(one(KELM3D_SPHERICALHARMONICS, params()).bytes);
  ASSERT_NE(m, nullptr);
  // With default parameters, vertex 0 lies on +Y at radius 2.
  EXPECT_FLOAT_EQ(vert(m, 0).y, 2.0f);
  kelm3d_destroy_mesh(m);
}

}  // namespace
