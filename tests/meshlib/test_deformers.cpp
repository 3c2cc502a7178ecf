// Deforming modifier nodes: defaults, formulas at sample points, orientation.
#include <cmath>

#include "meshlib_test_util.h"

namespace {

using DeformerTest = MeshlibTest;
// Single-precision pi, used for angles in the parameter blocks and in expected results.
constexpr float kPi = 3.14159265358979f;

TEST_F(DeformerTest, DefaultsLeavePositionsAlone) {
  const uint8_t types[] = {KELM3D_TRANSLATE, KELM3D_UNIFORM_SCALE, KELM3D_NONUNIFORM_SCALE, KELM3D_ROTATE,
                           KELM3D_SKEW, KELM3D_POLE_1D, KELM3D_POLE_2D, KELM3D_TAPER_1D, KELM3D_TAPER_2D,
                           KELM3D_VORTEX, KELM3D_BEND, KELM3D_TWIST, KELM3D_SINWAVE, KELM3D_WAVE};
  // The plain cube loaded alone is the reference. Each deformed mesh must keep its vertex order
  // for the per-index comparison below.
  const std::vector<uint8_t> cube_bytes{0xED, 0x10, 0x01, 0xFF};
  kelm3d_mesh* cube = load(cube_bytes);
  ASSERT_NE(cube, nullptr);
  for (uint8_t type : types) {
    GraphBytes g;  // the record ends right after its link: every parameter keeps its default
    g.node(KELM3D_CUBE).node(type, {1});
    kelm3d_mesh* m = load(g.bytes);
    ASSERT_NE(m, nullptr) << int(type);
    ASSERT_EQ(m->vertices->count, 8u);
    for (uint32_t i = 0; i < 8; ++i) {
      EXPECT_NEAR(vert(m, i).x, vert(cube, i).x, 1e-6f) << int(type);
      EXPECT_NEAR(vert(m, i).y, vert(cube, i).y, 1e-6f) << int(type);
      EXPECT_NEAR(vert(m, i).z, vert(cube, i).z, 1e-6f) << int(type);
    }
    kelm3d_destroy_mesh(m);
  }
  // Defaults of normal_scale move each vertex one unit along its normal.
  GraphBytes g;
  // With its default amount, normal_scale moves each vertex by exactly its unit vertex normal and
  // leaves the normal unchanged.
  g.node(KELM3D_CUBE).node(KELM3D_NORMAL_SCALE, {1});
  kelm3d_mesh* m = load(g.bytes);
  ASSERT_NE(m, nullptr);
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_NEAR(vert(m, i).x, vert(cube, i).x + vert(cube, i).nx, 1e-6f);
    EXPECT_NEAR(vert(m, i).nx, vert(cube, i).nx, 1e-6f);  // normals kept
  }
  kelm3d_destroy_mesh(m);
  kelm3d_destroy_mesh(cube);
}

// One case: a single input vertex, the node type, its raw parameter block, and where that vertex
// must end up.
struct SampleCase {
  const char* what;
  uint8_t type;
  GraphBytes block;
  std::array<float, 3> in;
  std::array<float, 3> out;
};

TEST_F(DeformerTest, FormulasAtSamplePoints) {
  const float c5 = std::cos(0.5f), s5 = std::sin(0.5f);
  // bend_r = 2 / (pi/2) is about 1.273, so 1 / bend_r = pi/4 and bend_t = 3pi/4. The bent point
  // (0, 1, 0) is then expected at about (0.373, 0.900, 0).
  const float bend_r = 2.0f / (kPi / 2.0f);
  const float bend_t = kPi - 1.0f / bend_r;
  // Sample traces: skew (2, 3) sends z to 1 + 2 x 1 + 3 x 1 = 6. pole_1d at x = 1 adds cos(0.5). A
  // rotation of pi/2 about x sends +y to -z. twist x at y = 1 turns by pi x (1 / -2) x 1 = -pi/2,
  // taking (x, z) = (1, 0) to (1, -1).
  const std::vector<SampleCase> cases = {
      {"translate", KELM3D_TRANSLATE, params().floats({1, 2, 3}), {1, 1, 1}, {2, 3, 4}},
      {"uniform_scale", KELM3D_UNIFORM_SCALE, params().floats({2}), {1, -2, 3}, {2, -4, 6}},
      {"nonuniform_scale", KELM3D_NONUNIFORM_SCALE, params().floats({2, 3, 4}), {1, 1, 1}, {2, 3, 4}},
      {"skew", KELM3D_SKEW, params().floats({2, 3}), {1, 1, 1}, {1, 1, 6}},
      {"rotate about y", KELM3D_ROTATE, params().floats({0, kPi / 2, 0}), {1, 0, 0}, {0, 0, 1}},
      {"rotate about x", KELM3D_ROTATE, params().floats({kPi / 2, 0, 0}), {0, 1, 0}, {0, 0, -1}},
      {"pole_1d inside", KELM3D_POLE_1D, params().floats({0, 0, 0, 1, 0, 0, 2, 1}), {1, 0, 0}, {1 + c5, 0, 0}},
      {"pole_1d cos below 1e-6", KELM3D_POLE_1D, params().floats({0, 0, 0, 1, 0, 0, 2, 1}), {3.5f, 0, 0}, {3.5f, 0, 0}},
      {"pole_1d outside", KELM3D_POLE_1D, params().floats({0, 0, 0, 1, 0, 0, 2, 1}), {5, 0, 0}, {5, 0, 0}},
      {"pole_2d", KELM3D_POLE_2D, params().floats({0, 0, 0, 0, 0, 2, 2, 1, 1}), {1, 0, 0}, {1 + c5, 0, c5}},
      {"taper_1d", KELM3D_TAPER_1D, params().u8(2).floats({0, 0, 0, -1, 1, 3}), {1, 1, 1}, {2, 1, 2}},
      {"taper_1d at centre", KELM3D_TAPER_1D, params().u8(2).floats({0, 0, 0, -1, 1, 3}), {1, 0, 1}, {1.02f, 0, 1.02f}},
      {"taper_2d", KELM3D_TAPER_2D, params().u8(1).floats({0, 0, 0, -1, 1, 3, 0}), {1, 1, 1}, {1, 2, 0.5f}},
      {"twist x", KELM3D_TWIST, params().u8(1).floats({0, 0, 0, -1, 1, kPi}), {1, 1, 0}, {1, 0, -1}},
      {"twist z", KELM3D_TWIST, params().u8(4).floats({0, 0, 0, -1, 1, kPi}), {1, 0, 1}, {0, -1, 1}},
      // Both turned coordinates set, halfway up: theta = pi x (1 / (-1 - 1)) x 0.5 = -pi/4,
      // so (a, b) becomes ((a + b) x 0.70711, (b - a) x 0.70711).
      {"twist x off the plane's first axis", KELM3D_TWIST, params().u8(1).floats({0, 0, 0, -1, 1, kPi}),
       {0.5f, 1, 2}, {0.5f, 2.12132f, 0.70711f}},
      {"twist y off the plane's first axis", KELM3D_TWIST, params().u8(2).floats({0, 0, 0, -1, 1, kPi}),
       {1, 0.5f, 2}, {2.12132f, 0.5f, 0.70711f}},
      {"twist z off the plane's first axis", KELM3D_TWIST, params().u8(4).floats({0, 0, 0, -1, 1, kPi}),
       {1, 2, 0.5f}, {2.12132f, 0.70711f, 0.5f}},
      {"twist about a centre", KELM3D_TWIST, params().u8(4).floats({1, 1, 1, -1, 1, kPi}), {2, 3, 1.5f},
       {3.12132f, 1.70711f, 1.5f}},
      {"vortex z", KELM3D_VORTEX, params().u8(4).floats({0, 0, 0, -1, 1, 1}), {1, 0, 0}, {c5, -s5, 0}},
      {"vortex beyond range", KELM3D_VORTEX, params().u8(4).floats({0, 0, 0, -1, 1, 1}), {3, 0, 0}, {3, 0, 0}},
      {"bend at centre", KELM3D_BEND, params().u8(0).floats({0, 0, 0, -1, 1, kPi / 2, 0}), {0, 0, 0}, {0, 0, 0}},
      {"bend", KELM3D_BEND, params().u8(0).floats({0, 0, 0, -1, 1, kPi / 2, 0}), {0, 1, 0},
       {bend_r * (std::cos(bend_t) + 1), bend_r * std::sin(bend_t), 0}},
      {"sinwave on axis", KELM3D_SINWAVE, params().u8(2).floats({-1, 1, 1, 0, 0, 1}), {0, 0.25f, 0}, {0, -0.75f, 0}},
      {"sinwave across", KELM3D_SINWAVE, params().u8(2).floats({-1, 1, 1, 0, 0, 1}), {1, 0, 0}, {1, 0, 0}},
      {"wave along z", KELM3D_WAVE, params().u8(1).u8(3).floats({2, 4, 0, 0}), {1, 0, 0}, {1, 0, 2}},
      {"wave radial mode on z axis", KELM3D_WAVE, params().u8(3).u8(4).floats({1, 4, 0, 0}), {0, 0, 1}, {0, 0, 1}},
      {"wave inside radius", KELM3D_WAVE, params().u8(1).u8(1).floats({2, 4, 0, 5}), {1, 0, 0}, {1, 0, 0}},
      {"mirror y", KELM3D_MIRROR, params().u8(2), {1, 2, 3}, {1, -2, 3}},
      {"mirror other", KELM3D_MIRROR, params().u8(9), {1, 2, 3}, {-1, 2, 3}},
  };
  for (const SampleCase& c : cases) {
    kelm3d_mesh* out = nullptr;
    // run_node returns 0 on success. (&vert.x)[k] reads x, y and z as three consecutive floats.
    ASSERT_EQ(run_node(c.type, make_mesh({c.in}), c.block, &out), 0) << c.what;
    ASSERT_NE(out, nullptr);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR((&vert(out, 0).x)[k], c.out[k], 1e-5f) << c.what << " axis " << k;
    kelm3d_destroy_mesh(out);
  }
}

TEST_F(DeformerTest, NormalScaleFollowsCarriedNormals) {
  kelm3d_mesh* out = nullptr;
  // The triangle is wound 0, 1, 2 in z = 0, so its normals are +z. An amount of 2 lifts every
  // vertex to z = 2. The face plane is then recomputed to d = -2 (n·p + d = 0), and the box
  // minimum to z = 2.
  ASSERT_EQ(run_node(KELM3D_NORMAL_SCALE, make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}}),
                     params().floats({2}), &out),
            0);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(vert(out, i).z, 2.0f);
  EXPECT_FLOAT_EQ(out->faces->items[0].d, -2.0f);
  EXPECT_FLOAT_EQ(out->bbox_min[2], 2.0f);
  kelm3d_destroy_mesh(out);
}

TEST_F(DeformerTest, RotateTurnsNormalsToo) {
  kelm3d_mesh* out = nullptr;
  // The same rotation that sends +y to -z sends the +z normal to +y. Both the vertex normal and
  // the face normal must follow it.
  ASSERT_EQ(run_node(KELM3D_ROTATE, make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}}),
                     params().floats({kPi / 2, 0, 0}), &out),
            0);
  // The +z normal turns with the points about X.
  EXPECT_NEAR(vert(out, 0).ny, 1.0f, 1e-6f);
  EXPECT_NEAR(out->faces->items[0].ny, 1.0f, 1e-6f);
  kelm3d_destroy_mesh(out);
}

TEST_F(DeformerTest, MissingInputFails) {
  kelm3d_node* node = kelm3d_create_node(KELM3D_TRANSLATE);
  // A node processed with no input mesh must return a nonzero status.
  EXPECT_NE(node->process(node), 0);
  kelm3d_destroy_node(node);
}

TEST_F(DeformerTest, MirrorOfCubeKeepsBoxAndOutwardFaces) {
  // A mirror alone would turn the cube inside out. A volume of +1 and d < 0 on every face (so n·p
  // = -d > 0 on the face) show that the faces still point outward for each axis code.
  for (uint8_t axis : {1, 2, 4}) {
    GraphBytes g;
    g.node(KELM3D_CUBE).node(KELM3D_MIRROR, {1}).u8(axis).end();
    kelm3d_mesh* m = load(g.bytes);
    ASSERT_NE(m, nullptr);
    kelm3d_measures s = measure(m);
    EXPECT_NEAR(s.volume, 1.0, 1e-6) << int(axis);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(m->bbox_min[k], -0.5f);
      EXPECT_EQ(m->bbox_max[k], 0.5f);
    }
    // Every face normal points away from the centre.
    for (uint32_t i = 0; i < m->faces->count; ++i) EXPECT_LT(m->faces->items[i].d, 0.0f);
    kelm3d_destroy_mesh(m);
  }
}

TEST_F(DeformerTest, ZeroBendLeavesMeshAndGraphGoesOn) {
  GraphBytes g;
  // An angle of 0 leaves the cube as it was. The translate after it must still run: z rises to 0.5
  // through 1.5, while x keeps its maximum of 0.5.
  g.node(KELM3D_CUBE).node(KELM3D_BEND, {1}).u8(1).floats({0, 0, 0, -1, 1, 0, 0.3f})
      .node(KELM3D_TRANSLATE, {2}).floats({0, 0, 1}).end();
  kelm3d_mesh* m = load(g.bytes);
  ASSERT_NE(m, nullptr);
  EXPECT_FLOAT_EQ(m->bbox_min[2], 0.5f);
  EXPECT_FLOAT_EQ(m->bbox_max[0], 0.5f);
  kelm3d_destroy_mesh(m);
}

TEST_F(DeformerTest, BendAboutAxisPreRotationsRoundTrip) {
  // With a pre-rotation the bend still maps the centre onto itself.
  for (uint8_t axis : {1, 2}) {
    kelm3d_mesh* out = nullptr;
    // The vertex sits on the bend centre (1, 2, 3), so it must come back unchanged after the axis
    // pre-rotation and its inverse.
    ASSERT_EQ(run_node(KELM3D_BEND, make_mesh({{1, 2, 3}}), params().u8(axis).floats({1, 2, 3, -1, 1, 1, 0.4f}), &out), 0);
    EXPECT_NEAR(vert(out, 0).x, 1.0f, 1e-5f);
    EXPECT_NEAR(vert(out, 0).y, 2.0f, 1e-5f);
    EXPECT_NEAR(vert(out, 0).z, 3.0f, 1e-5f);
    kelm3d_destroy_mesh(out);
  }
}

}  // namespace
