// Node graph: the ".kelm3d" reader, evaluation order and hand-out, hostile bytes.
#include <cstdio>
#include <string>

#include "meshlib/error.h"
#include "meshlib/io.h"
#include "meshlib/node_io.h"
#include "meshlib_test_util.h"
#include "scratch_dir.h"

namespace {

using GraphTest = MeshlibTest;

// cube -> translate(1, 2, 3)
GraphBytes cube_translated() {
  GraphBytes g;
  g.node(KELM3D_CUBE).node(KELM3D_TRANSLATE, {1}).floats({1, 2, 3}).end();
  return g;
}

TEST_F(GraphTest, EmptyGraphAndBadHeadersGiveNoMesh) {
  const std::vector<std::vector<uint8_t>> cases = {
      {}, {0xED}, {0xED, 0x10}, {0xED, 0x10, 0xFF}, {0xEE, 0x10, 0x01, 0xFF}, {0xED, 0x11, 0x01, 0xFF},
  };
  for (const auto& bytes : cases) {
    kelm3d_mesh* m = kelm3d_load_mesh(1, bytes.data(), bytes.size());
    EXPECT_EQ(m, nullptr) << bytes.size();
    kelm3d_destroy_mesh(m);
  }
}

TEST_F(GraphTest, CubeRecordYieldsUnitCube) {
  const std::vector<uint8_t> bytes{0xED, 0x10, 0x01, 0xFF};
  kelm3d_mesh* m = load(bytes);
  ASSERT_NE(m, nullptr);
  // The caller gets the result holding a single reference.
  EXPECT_EQ(m->refcount, 1u);
  kelm3d_measures s = measure(m);
  EXPECT_EQ(s.vertices, 8u);
  EXPECT_EQ(s.faces, 12u);
  // A unit cube centred on the origin spans -0.5 to 0.5 on each axis, so its volume is 1.
  EXPECT_NEAR(s.volume, 1.0, 1e-6);
  kelm3d_destroy_mesh(m);
}

TEST_F(GraphTest, FinalRecordMayEndAtTheLastByteWithoutTerminator) {
  GraphBytes g;
  g.node(KELM3D_CUBE).node(KELM3D_TRANSLATE, {1}).floats({1, 2, 3});
  kelm3d_mesh* m = load(g.bytes);
  ASSERT_NE(m, nullptr);
  // The cube's -0.5 moved by x = 1 gives 0.5, and its 0.5 moved by z = 3 gives 3.5. The float
  // record closes the block without end(), and it still counts.
  EXPECT_FLOAT_EQ(m->bbox_min[0], 0.5f);
  EXPECT_FLOAT_EQ(m->bbox_max[2], 3.5f);
  kelm3d_destroy_mesh(m);
}

TEST_F(GraphTest, FileAndMemoryReadTheSame) {
  GraphBytes g = cube_translated();
  kxtest::ScratchDir scratch("graph");
  const std::string path = scratch.file("graph_test.kelm3d");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(g.bytes.data(), 1, g.bytes.size(), f);
  std::fclose(f);
  kelm3d_mesh* a = kelm3d_load_mesh(0, path.c_str(), 0);
  kelm3d_mesh* b = load(g.bytes);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(a->vertices->count, b->vertices->count);
  // Both readers must give the same vertex count and bit-identical vertex bytes.
  EXPECT_EQ(0, std::memcmp(a->vertices->items, b->vertices->items, sizeof(kelm3d_vertex) * a->vertices->count));
  kelm3d_destroy_mesh(a);
  kelm3d_destroy_mesh(b);
  std::remove(path.c_str());
  // kelm3d_error is read right after the failing call, before any other call can change it.
  EXPECT_EQ(kelm3d_load_mesh(0, "/nonexistent/dir/x.kelm3d", 0), nullptr);
  EXPECT_EQ(kelm3d_error, KELM3D_ERROR_OPEN);
}

TEST_F(GraphTest, LinkZeroOrUnknownIdGivesNoMesh) {
  // Links count records from 1. Zero, 3 (past the two records) and the largest value all name no
  // record.
  for (uint32_t link : {0u, 3u, 0xFFFFFFFFu}) {
    GraphBytes g;
    g.node(KELM3D_CUBE).node(KELM3D_TRANSLATE, {link}).floats({1, 2, 3}).end();
    EXPECT_EQ(load(g.bytes), nullptr) << link;
    EXPECT_EQ(kelm3d_error, KELM3D_ERROR_GRAPH);
  }
}

TEST_F(GraphTest, LinksMayPointForward) {
  GraphBytes g;  // record 1 = translate of record 2, record 3 = translate of record 1
  // Record 1 refers to record 2 before it is read. The root is record 3, so the cube moves by
  // (1,0,0) and then (0,1,0), and its minimum goes from (-0.5,-0.5) to (0.5,0.5).
  g.node(KELM3D_TRANSLATE, {2}).floats({1, 0, 0}).node(KELM3D_CUBE).node(KELM3D_TRANSLATE, {1}).floats({0, 1, 0}).end();
  kelm3d_mesh* m = load(g.bytes);
  ASSERT_NE(m, nullptr);
  EXPECT_FLOAT_EQ(m->bbox_min[0], 0.5f);
  EXPECT_FLOAT_EQ(m->bbox_min[1], 0.5f);
  kelm3d_destroy_mesh(m);
}

TEST_F(GraphTest, UnknownTypeEndsListAndPreviousNodeIsRoot) {
  GraphBytes g;
  // The record after the first translate has a type with no creator. Reading stops there and the
  // translate by (1,0,0) becomes the root, so max x is 0.5 + 1 = 1.5, not 6.5. The error code
  // stays set even though a mesh is returned.
  g.node(KELM3D_CUBE).node(KELM3D_TRANSLATE, {1}).floats({1, 0, 0}).u8(2).node(KELM3D_TRANSLATE, {2}).floats({5, 0, 0}).end();
  kelm3d_mesh* m = load(g.bytes);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(kelm3d_error, KELM3D_ERROR_NO_CREATOR);
  EXPECT_FLOAT_EQ(m->bbox_max[0], 1.5f);
  kelm3d_destroy_mesh(m);
  // Id 33 has no type.
  GraphBytes b;
  // The links to records 1 and 2 are never resolved, because the record carrying them is dropped.
  b.node(KELM3D_CUBE).node(KELM3D_CUBE).node(33, {1, 2}).end();
  m = load(b.bytes);
  ASSERT_NE(m, nullptr);  // the second cube is the root
  kelm3d_destroy_mesh(m);
  EXPECT_EQ(kelm3d_is_registered(33), 0);
}

TEST_F(GraphTest, UnreadParametersKeepDefaults) {
  GraphBytes g;
  // The lone 0x00 byte is too short to be a float. Only the parameters read before it replace the
  // defaults, and the shortfall does not fail the load.
  g.node(KELM3D_TORUS).u8(4).f32(2.0f).u8(0x00);  // minor radius cut short
  kelm3d_mesh* m = load(g.bytes);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->vertices->count, 16u);
  EXPECT_FLOAT_EQ(vert(m, 0).x, 2.25f);  // R = 2 read, r = 0.25 default
  kelm3d_destroy_mesh(m);
}

TEST_F(GraphTest, TwoConsumersOfOneGeneratorWorkOnIndependentMeshes) {
  GraphBytes g;
  // The cube has two consumers, and each must get its own copy of the cube's mesh.
  g.node(KELM3D_CUBE)
      .node(KELM3D_TRANSLATE, {1}).floats({10, 0, 0})
      .node(KELM3D_TRANSLATE, {1}).floats({0, 10, 0})
      .node(KELM3D_MERGE, {2, 3})
      .end();
  kelm3d_mesh* m = load(g.bytes);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->vertices->count, 16u);
  EXPECT_FLOAT_EQ(m->bbox_min[0], -0.5f);
  EXPECT_FLOAT_EQ(m->bbox_max[0], 10.5f);
  EXPECT_FLOAT_EQ(m->bbox_min[1], -0.5f);
  EXPECT_FLOAT_EQ(m->bbox_max[1], 10.5f);
  // No vertex moved twice.
  EXPECT_FLOAT_EQ(vert(m, 0).x, 10.5f);
  EXPECT_FLOAT_EQ(vert(m, 0).y, 0.5f);
  EXPECT_FLOAT_EQ(vert(m, 8).x, 0.5f);
  EXPECT_FLOAT_EQ(vert(m, 8).y, 10.5f);
  kelm3d_destroy_mesh(m);
}

TEST_F(GraphTest, BothLinksOnOneNodeLeaveSecondInputEmpty) {
  GraphBytes g;
  // One record used as both inputs is handed out once, so the merge's second input is empty and
  // the load fails.
  g.node(KELM3D_CUBE).node(KELM3D_MERGE, {1, 1}).end();
  EXPECT_EQ(load(g.bytes), nullptr);
}

TEST_F(GraphTest, ManyConsumersOfOneNodeEvaluate) {
  // 40 translates of one cube, merged pairwise into a chain: more than 32 parents.
  GraphBytes g;
  g.node(KELM3D_CUBE);
  const uint32_t n = 40;
  // The copies sit at x = 0, 2, ..., 78. Unit cubes two apart do not overlap, so the volumes add
  // up to n.
  for (uint32_t i = 0; i < n; ++i) g.node(KELM3D_TRANSLATE, {1}).floats({float(i) * 2.0f, 0, 0});
  uint32_t acc = 2;
  for (uint32_t i = 1; i < n; ++i) {
    // Merge i becomes record n + 1 + i. The first merge, record 42, joins records 2 and 3, and
    // each later merge joins the previous merge with the next translate.
    g.node(KELM3D_MERGE, {acc, 2 + i});
    acc = n + 1 + i;
  }
  g.end();
  kelm3d_mesh* m = load(g.bytes);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->vertices->count, 8u * n);
  EXPECT_NEAR(measure(m).volume, double(n), 1e-4);
  kelm3d_destroy_mesh(m);
}

TEST_F(GraphTest, CyclesGiveNoMesh) {
  GraphBytes self;
  // A translate that links to itself.
  self.node(KELM3D_TRANSLATE, {1}).floats({0, 0, 0}).end();
  GraphBytes pair;
  // Merge record 2 reads record 3, and record 3 reads record 2.
  pair.node(KELM3D_CUBE).node(KELM3D_MERGE, {1, 3}).node(KELM3D_TRANSLATE, {2}).floats({1, 0, 0}).end();
  GraphBytes unreached;  // a cycle the root does not reach still refuses the file
  // Records 1 and 2 read each other, while the root is the cube in record 3.
  unreached.node(KELM3D_TRANSLATE, {2}).floats({0, 0, 0}).node(KELM3D_TRANSLATE, {1}).floats({0, 0, 0}).node(KELM3D_CUBE).end();
  for (const GraphBytes* g : {&self, &pair, &unreached}) {
    EXPECT_EQ(load(g->bytes), nullptr);
    EXPECT_EQ(kelm3d_error, KELM3D_ERROR_GRAPH);
  }
}

TEST_F(GraphTest, UnreachedNodesAreDestroyed) {
  GraphBytes g;
  // The torus is record 1, which the root cube never reaches. Only the cube's 8 vertices come out.
  g.node(KELM3D_TORUS).u8(8).floats({1, 0.25f}).node(KELM3D_CUBE).end();
  kelm3d_mesh* m = load(g.bytes);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->vertices->count, 8u);
  // The count is taken while the result is still alive. After destroying it, the count may only
  // fall, so no graph allocation outlives the result.
  const size_t live = kelm3d_alloc_live_count();
  kelm3d_destroy_mesh(m);
  // Left: the registry and the reusable stores, nothing of the graph.
  EXPECT_LE(kelm3d_alloc_live_count(), live);
}

TEST_F(GraphTest, LongChainEvaluatesWithoutRecursion) {
  GraphBytes g;
  g.node(KELM3D_CUBE);
  const uint32_t n = 60000;
  // Record i + 1 moves record i by 0.001. After 60000 steps the minimum x is about -0.5 + 60 =
  // 59.5, and the 0.05 tolerance absorbs the float rounding that builds up.
  for (uint32_t i = 1; i <= n; ++i) g.node(KELM3D_TRANSLATE, {i}).floats({0.001f, 0, 0});
  g.end();
  kelm3d_mesh* m = load(g.bytes);
  ASSERT_NE(m, nullptr);
  EXPECT_NEAR(m->bbox_min[0], -0.5f + 60.0f, 0.05f);
  kelm3d_destroy_mesh(m);
}

TEST_F(GraphTest, MoreThanMaxNodesGiveNoMesh) {
  for (uint32_t n : {KELM3D_MAX_NODES + 1, 200000u}) {
    GraphBytes g;
    g.node(KELM3D_CUBE);
    // With the cube, this makes n records in all: one more than the limit, and then far more.
    for (uint32_t i = 1; i < n; ++i) g.node(KELM3D_TRANSLATE, {i}).floats({0, 0, 0});
    g.end();
    EXPECT_EQ(load(g.bytes), nullptr) << n;
    EXPECT_EQ(kelm3d_error, KELM3D_ERROR_GRAPH);
  }
  // Exactly the limit of plain cubes is fine.
  GraphBytes ok;
  // The last cube is the root, and the others are simply unreached.
  for (uint32_t i = 0; i < KELM3D_MAX_NODES; ++i) ok.node(KELM3D_CUBE);
  kelm3d_mesh* m = load(ok.bytes);
  ASSERT_NE(m, nullptr);
  kelm3d_destroy_mesh(m);
}

TEST_F(GraphTest, ResultsPastTheSizeLimitGiveNoMesh) {
  struct Case {
    const char* what;
    GraphBytes bytes;
  };
  std::vector<Case> cases;
  {
    GraphBytes g;  // 65025 vertices * 255^3 copies
    g.node(KELM3D_TORUS).u8(255).floats({1, 0.25f}).node(KELM3D_ARRAY, {1}).u8(255).u8(255).u8(255).floats({1, 1, 1}).end();
    cases.push_back({"array", g});
  }
  {
    GraphBytes g;  // 130050 faces * 4^6
    g.node(KELM3D_TORUS).u8(255).floats({1, 0.25f});
    // Subdivide record i + 1 reads record i, so the six passes stack.
    for (uint32_t i = 1; i <= 6; ++i) g.node(KELM3D_SUBDIVIDE, {i});
    g.end();
    cases.push_back({"subdivide", g});
  }
  {
    GraphBytes g;  // radial copies of a big array
    g.node(KELM3D_SUPERSHAPE).u8(255).floats({1, 1, 1, 1, 1, 1});
    g.node(KELM3D_RADIAL_ARRAY, {1}).u8(2).u8(255).floats({0, 0, 0, 6.28f}).end();
    cases.push_back({"radial", g});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(load(c.bytes.bytes), nullptr) << c.what;
    EXPECT_EQ(kelm3d_error, KELM3D_ERROR_LIMIT) << c.what;
  }
}

TEST_F(GraphTest, AllocationFailureDuringEvaluationGivesNoMesh) {
  GraphBytes g;
  g.node(KELM3D_TORUS).u8(100).floats({1, 0.25f}).node(KELM3D_SUBDIVIDE, {1}).end();
  // The limit allows 2,000,000 bytes more than are live now. It is set back before the checks, so
  // later tests run without it even if this one fails.
  const size_t previous = kelm3d_set_alloc_limit(kelm3d_alloc_live_bytes() + 2000000);
  kelm3d_mesh* m = load(g.bytes);
  kelm3d_set_alloc_limit(previous);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(kelm3d_error, KELM3D_ERROR_ALLOC);
}

// Every prefix of a small graph (and every single-byte change of it) loads or
// refuses cleanly; the fixture checks for leaks at the end.
TEST_F(GraphTest, EveryTruncationAndByteFlipIsHandled) {
  GraphBytes g;
  g.node(KELM3D_TORUS).u8(6).floats({1, 0.3f})
      .node(KELM3D_SUBDIVIDE, {1})
      .node(KELM3D_SURFACE, {2}).bytes.insert(g.bytes.end(), {'m', 'e', 't', 'a', 'l', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  g.u8(200).u8(100).u8(50).node(KELM3D_CUBE).node(KELM3D_MERGE, {3, 4}).end();
  kelm3d_mesh* whole = load(g.bytes);
  ASSERT_NE(whole, nullptr);
  // Torus, at least one midpoint per side (midpoints taken from opposite
  // directions need not be bit-identical), cube.
  EXPECT_GE(whole->vertices->count, 36u + 108u + 8u);
  kelm3d_destroy_mesh(whole);
  for (size_t n = 0; n < g.bytes.size(); ++n) {
    // Prefixes run from empty up to one byte short of the whole graph. Each result is destroyed
    // whether or not it loaded, and the fixture then looks for leaks.
    std::vector<uint8_t> cut(g.bytes.begin(), g.bytes.begin() + n);
    kelm3d_destroy_mesh(load(cut));
  }
  // Positions 0 and 1 are left alone, so most changed files get past the header.
  for (size_t i = 2; i < g.bytes.size(); ++i)
    for (uint8_t v : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x26), uint8_t(g.bytes[i] ^ 0x80)}) {
      std::vector<uint8_t> flipped = g.bytes;
      flipped[i] = v;
      kelm3d_destroy_mesh(load(flipped));
    }
}

TEST_F(GraphTest, WriteCallbacksProduceWhatReadCallbacksRead) {
  const uint8_t types[] = {KELM3D_CYLINDER, KELM3D_SUPERELLIPSOID, KELM3D_TORUS, KELM3D_TORUSKNOT,
                           KELM3D_SUPERTORUS, KELM3D_SUPERSHAPE, KELM3D_SPHERICALHARMONICS, KELM3D_TRANSLATE,
                           KELM3D_UNIFORM_SCALE, KELM3D_NONUNIFORM_SCALE, KELM3D_NORMAL_SCALE, KELM3D_ROTATE,
                           KELM3D_SKEW, KELM3D_POLE_1D, KELM3D_POLE_2D, KELM3D_TAPER_1D, KELM3D_TAPER_2D,
                           KELM3D_VORTEX, KELM3D_BEND, KELM3D_TWIST, KELM3D_PLANAR_UV, KELM3D_CYLINDRICAL_UV,
                           KELM3D_CUBIC_UV, KELM3D_SPHERICAL_UV, KELM3D_ARRAY, KELM3D_RADIAL_ARRAY,
                           KELM3D_SPIKES, KELM3D_SURFACE, KELM3D_SINWAVE, KELM3D_WAVE, KELM3D_MIRROR};
  // Each entry is the byte count the write of the matching type's defaults produces. Both arrays
  // list 31 entries, and `sizeof types` counts them because each entry is one byte.
  const size_t sizes[] = {2, 21, 9, 18, 17, 25, 33, 12, 4, 12, 4, 12, 8, 32, 36, 25, 29, 25, 29, 25, 37, 37, 36, 37,
                          15, 18, 4, 19, 25, 18, 1};
  for (size_t t = 0; t < sizeof types; ++t) {
    kelm3d_node* node = kelm3d_create_node(types[t]);
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->write && node->read);
    // Both buffers are filled with 0xAB beforehand. Comparing all 64 bytes therefore also shows
    // whether a write touches bytes past its size.
    std::vector<uint8_t> buf(64, 0xAB);
    kelm3d_stream* s = kelm3d_open_memory(buf.data(), buf.size(), KELM3D_STREAM_WRITE);
    EXPECT_EQ(node->write(s, node), 0);
    EXPECT_EQ(s->position, sizes[t]) << int(types[t]);
    kelm3d_close_file(s);
    // Reading the defaults back and writing again gives the same bytes.
    kelm3d_node* again = kelm3d_create_node(types[t]);
    // The read stream is exactly the written size, so any read past it fails.
    s = kelm3d_open_memory(buf.data(), sizes[t], KELM3D_STREAM_READ);
    EXPECT_EQ(again->read(s, again), 0);
    kelm3d_close_file(s);
    std::vector<uint8_t> buf2(64, 0xAB);
    s = kelm3d_open_memory(buf2.data(), buf2.size(), KELM3D_STREAM_WRITE);
    again->write(s, again);
    kelm3d_close_file(s);
    EXPECT_EQ(buf, buf2) << int(types[t]);
    kelm3d_destroy_node(node);
    kelm3d_destroy_node(again);
  }
}

TEST_F(GraphTest, MemoryStreamErrorCodes) {
  uint8_t block[3] = {1, 2, 3};
  uint8_t out[4] = {};
  kelm3d_stream* s = kelm3d_open_memory(block, sizeof block, KELM3D_STREAM_READ);
  EXPECT_EQ(kelm3d_read_bytes(out, 2, s), 2u);
  // Only one byte is left. The failed two-byte read returns 0 and does not consume it, which is
  // why the next u8 read still returns 1.
  EXPECT_EQ(kelm3d_read_bytes(out, 2, s), 0u);
  EXPECT_EQ(kelm3d_error, KELM3D_ERROR_READ);
  EXPECT_EQ(kelm3d_read_u8(out, s), 1u);
  // A read at the end of the block reports END, while the short multi-byte read above reports
  // READ.
  EXPECT_EQ(kelm3d_read_u8(out, s), 0u);
  EXPECT_EQ(kelm3d_error, KELM3D_ERROR_END);
  kelm3d_close_file(s);
  s = kelm3d_open_memory(nullptr, 10, KELM3D_STREAM_READ);
  EXPECT_EQ(kelm3d_read_u8(out, s), 0u);
  EXPECT_EQ(kelm3d_error, KELM3D_ERROR_STREAM);
  kelm3d_close_file(s);
  s = kelm3d_open_memory(block, sizeof block, KELM3D_STREAM_WRITE);
  uint32_t v = 0x01020304;
  // Four bytes do not fit into a three-byte block.
  EXPECT_EQ(kelm3d_write_u32(&v, s), 0u);
  EXPECT_EQ(kelm3d_error, KELM3D_ERROR_WRITE);
  kelm3d_close_file(s);
  EXPECT_EQ(kelm3d_read_u8(out, nullptr), 0u);
  EXPECT_EQ(kelm3d_error, KELM3D_ERROR_READ);
}

TEST_F(GraphTest, SinwaveTakesTheSecondPhaseFloat) {
  kelm3d_node* node = kelm3d_create_node(KELM3D_SINWAVE);
  GraphBytes p = params();
  // Parameters are one byte and six floats, so the written record is 25 bytes. The floats sit at
  // offsets 1, 5, 9, 13, 17 and 21.
  p.u8(1).floats({-1, 1, 0.5f, 0.125f, 0.25f, 2.0f});
  kelm3d_stream* s = kelm3d_open_memory(p.bytes.data(), p.bytes.size(), KELM3D_STREAM_READ);
  ASSERT_EQ(node->read(s, node), 0);
  kelm3d_close_file(s);
  std::vector<uint8_t> buf(25);
  s = kelm3d_open_memory(buf.data(), buf.size(), KELM3D_STREAM_WRITE);
  node->write(s, node);
  kelm3d_close_file(s);
  float fourth, fifth;
  std::memcpy(&fourth, &buf[13], 4);
  std::memcpy(&fifth, &buf[17], 4);
  // The fourth float read in was 0.125, yet the write puts 0.25, the fifth input, in both slots.
  EXPECT_EQ(fourth, 0.25f);
  EXPECT_EQ(fifth, 0.25f);
  kelm3d_destroy_node(node);
}

TEST_F(GraphTest, InitAfterShutdownRegistersAgain) {
  // After shutdown, no type is registered.
  kelm3d_shutdown();
  EXPECT_EQ(kelm3d_is_registered(KELM3D_CUBE), 0);
  kelm3d_init();
  kelm3d_init();  // registered once only
  EXPECT_EQ(kelm3d_is_registered(KELM3D_MIRROR), 1);
  const std::vector<uint8_t> bytes{0xED, 0x10, 0x01, 0xFF};
  kelm3d_mesh* m = load(bytes);
  ASSERT_NE(m, nullptr);
  kelm3d_destroy_mesh(m);
}

}  // namespace
