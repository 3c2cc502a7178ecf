// The LWO2 reader's input layer, chunk loop, layers and geometry chunks.
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "lwo_test_util.h"
#include "platform/memory.h"

namespace {

using lwow::Writer;

// Reads from `bytes` with the whole block as the limit.
void set_input(const std::vector<uint8_t>& bytes) {
  lwo_input = lwo_input_state{};
  lwo_input.start = bytes.data();
  lwo_input.length = bytes.size();
  lwo_input.limit = bytes.size();
}

TEST(LwoPrimitives, Reads) {
  const std::vector<uint8_t> b = {0x12, 0x34, 0x56, 0x78, 0x3F, 0x80, 0x00, 0x00};
  set_input(b);
  EXPECT_EQ(lwo_read_u2(), 0x1234);
  EXPECT_EQ(lwo_read_u1(), 0x56);
  EXPECT_EQ(lwo_read_u1(), 0x78);
  EXPECT_EQ(lwo_read_f4(), 1.0f);
  EXPECT_FALSE(lwo_input.overrun);  // reaching the end exactly is no error
  set_input(b);
  EXPECT_EQ(lwo_read_u4(), 0x12345678u);
  EXPECT_EQ(lwo_read_id4(), 0x3F800000u);
  EXPECT_EQ(lwo_read_u1(), 0);  // past the end: nothing taken, the position still moves
  EXPECT_TRUE(lwo_input.overrun);
  EXPECT_EQ(lwo_input.position, 9u);
  lwo_input = lwo_input_state{};
}

TEST(LwoPrimitives, VariableIndexAndStrings) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t value;
    size_t size;
  };
  const Case cases[] = {
      {{0xFF, 0x12, 0x34, 0x56}, 0x123456, 4},
      {{0xFE, 0x12, 0x34, 0x56}, 0xFE12, 2},
      {{0x00, 0x07}, 7, 2},
  };
  for (const Case& c : cases) {
    set_input(c.bytes);
    EXPECT_EQ(lwo_read_vx(), c.value);
    EXPECT_EQ(lwo_input.position, c.size);
  }
  struct S0 {
    std::vector<uint8_t> bytes;
    const char* value;  // none: the read fails
    size_t size;
  };
  const S0 strings[] = {
      {{'a', 'b', 'c', 0}, "abc", 4},
      {{'a', 'b', 0, 0, 'x'}, "ab", 4},  // even length: a pad byte
      {{0, 0}, "", 2},
      {{'a', 'b', 0}, nullptr, 0},  // its pad byte is missing
      {{'a', 'b', 'c'}, nullptr, 0},  // no zero before the end
  };
  for (const S0& c : strings) {
    set_input(c.bytes);
    size_t size = 99;
    char* s = lwo_read_s0(&size);
    if (c.value) {
      ASSERT_NE(s, nullptr);
      EXPECT_STREQ(s, c.value);
      EXPECT_EQ(size, c.size);
      EXPECT_EQ(lwo_input.position, c.size);
    } else {
      EXPECT_EQ(s, nullptr);
      EXPECT_TRUE(lwo_input.overrun);
    }
    std::free(s);
  }
  const std::vector<uint8_t> h = {'S', 'U', 'R', 'F', 0, 9};
  set_input(h);
  lwo_chunk_header header;
  EXPECT_TRUE(lwo_read_subchunk_header(&header));
  EXPECT_EQ(header.id, lwo_id("SURF"));
  EXPECT_EQ(header.size, 9u);
  EXPECT_FALSE(lwo_read_chunk_header(&header));
  EXPECT_EQ(header.size, 0u);
  EXPECT_FALSE(lwo_skip_chunk(1));
  EXPECT_EQ(lwo_input.position, 6u);
  lwo_input = lwo_input_state{};
}

TEST(LwoReader, EmptyFormAndWrongHeaders) {
  const std::vector<std::vector<uint8_t>> none = {
      {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'L', 'W', 'O', '2'},
      {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'L', 'W', 'O', 'B'},
      {'F', 'O', 'R', 'X', 0, 0, 0, 4, 'L', 'W', 'O', '2'},
      {'F', 'O', 'R', 'M', 0, 0},
      {},
  };
  for (const auto& b : none) EXPECT_EQ(lwo(b), nullptr);
  EXPECT_EQ(lwo_load("x", nullptr, 10), nullptr);
}

TEST(LwoReader, CubeInTheExampleLayout) {
  LwoObject o = lwo(lwow::cube(), "box.lwo");
  ASSERT_NE(o, nullptr);
  const lwo_layer* l = o.get();
  EXPECT_EQ(l->next, nullptr);  // "TAGS" made the layer that "LAYR" fills
  EXPECT_STREQ(l->name, "box.lwo");
  EXPECT_EQ(l->parent, 0);
  ASSERT_NE(l->points, nullptr);
  EXPECT_EQ(l->points->count, 8u);
  EXPECT_EQ(l->polygon_count, 12u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(l->bbox_min[k], -0.5f);
    EXPECT_EQ(l->bbox_max[k], 0.5f);
  }
  const float r = 1.0f / std::sqrt(3.0f);
  for (size_t i = 0; i < 8; ++i)
    for (int k = 0; k < 3; ++k) {
      const float p = l->points->positions[i * 3 + k];
      EXPECT_NEAR(l->points->normals[i * 3 + k], p > 0 ? r : -r, 1e-6) << i;
    }
  for (const lwo_polygon* p : polygons_of(l)) {
    ASSERT_NE(p->surface, nullptr);
    EXPECT_STREQ(p->surface->name, "Default");
    EXPECT_EQ(p->count, 3);
    // Each face's plane passes through its corners at distance 0.5 from the centre.
    EXPECT_NEAR(p->d, -0.5f, 1e-6);
  }
}

TEST(LwoReader, LayersAndNames) {
  LwoObject o = lwo(lwow::sample_object(), "named.lwo");
  ASSERT_NE(o, nullptr);
  const lwo_layer* l = o.get();
  EXPECT_STREQ(l->name, "sample");
  EXPECT_EQ(l->number, 1);
  ASSERT_NE(l->next, nullptr);
  const lwo_layer* second = l->next;
  EXPECT_STREQ(second->name, "second");
  EXPECT_EQ(second->number, 2);
  EXPECT_EQ(second->parent, 1);
  EXPECT_EQ(second->points->count, 3u);
  EXPECT_EQ(second->polygon_count, 1u);
  EXPECT_EQ(second->tags, l->tags);
  EXPECT_EQ(second->surfaces, l->surfaces);
  EXPECT_EQ(second->next, nullptr);
  // A layer with a name keeps it; only the first layer without one is named.
  Writer w = Writer::object();
  lwow::layr(w, 3, "", 0);
  lwow::pnts(w, {{1, 2, 3}});
  lwow::layr(w, 4, "", 3);
  LwoObject two = lwo(w.finish(), "res.lwo");
  ASSERT_NE(two, nullptr);
  EXPECT_STREQ(two->name, "res.lwo");
  ASSERT_NE(two->next, nullptr);
  EXPECT_EQ(two->next->name, nullptr);
  EXPECT_EQ(two->next->points, nullptr);
  EXPECT_EQ(two->next->parent, 3);
  EXPECT_EQ(two->bbox_min[1], 2.0f);
}

// An object of one layer with the given points and raw "POLS" data.
std::vector<uint8_t> with_pols(const std::vector<lwow::P3>& points, const std::vector<uint8_t>& pols_data,
                               const char* type = "FACE") {
  Writer w = Writer::object();
  lwow::layr(w, 0, "l", 0);
  lwow::pnts(w, points);
  w.chunk("POLS").id(type).raw(pols_data).close();
  return w.finish();
}

TEST(LwoReader, PolygonFieldsAndChunkRules) {
  const std::vector<lwow::P3> quad = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  // The flag bits of a count are dropped.
  LwoObject flagged = lwo(with_pols(quad, {0x80, 0x04, 0, 0, 0, 1, 0, 2, 0, 3}));
  ASSERT_NE(flagged, nullptr);
  EXPECT_EQ(flagged->polygon_count, 2u);
  // Four-byte indices.
  LwoObject wide = lwo(with_pols(quad, {0, 3, 0xFF, 0, 0, 0, 0xFF, 0, 0, 1, 0, 2}));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(corners(wide->polygons), (std::vector<uint32_t>{0, 1, 2}));
  // Another polygon type is skipped, and the chunk after it is read.
  Writer w = Writer::object();
  lwow::layr(w, 0, "l", 0);
  lwow::pnts(w, quad);
  w.chunk("POLS").id("CURV").u2(2).u2(0).u2(1).close();
  w.chunk("ODD!").u1(7).close();  // odd size: a pad byte follows
  lwow::pols(w, {{0, 1, 2}});
  w.chunk("BBOX").f4s({0, 0, 0, 0, 0, 0}).close();
  LwoObject skipped = lwo(w.finish());
  ASSERT_NE(skipped, nullptr);
  EXPECT_EQ(skipped->polygon_count, 1u);
  EXPECT_EQ(skipped->bbox_max[0], 1.0f);  // recomputed from the points
}

TEST(LwoReader, TrianglesInPlace) {
  std::vector<lwow::P3> pts;
  std::vector<std::vector<uint32_t>> polys;
  for (int n : {3, 4, 5, 6, 12}) {
    std::vector<uint32_t> poly;
    for (int i = 0; i < n; ++i) {
      const float a = 6.2831853f * float(i) / float(n);
      poly.push_back(uint32_t(pts.size()));
      pts.push_back({std::cos(a) + 3.0f * float(polys.size()), std::sin(a), 0.0f});
    }
    polys.push_back(poly);
  }
  Writer w = Writer::object();
  lwow::tags(w, {"a"});
  lwow::layr(w, 0, "l", 0);
  lwow::pnts(w, pts);
  lwow::pols(w, polys);
  lwow::ptag(w, "SURF", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
  lwow::surf(w, "a", {1, 1, 1});
  LwoObject o = lwo(w.finish());
  ASSERT_NE(o, nullptr);
  const auto tris = polygons_of(o.get());
  ASSERT_EQ(tris.size(), 1u + 2 + 3 + 4 + 10);
  size_t at = 0;
  for (const auto& poly : polys) {
    const size_t n = poly.size();
    for (size_t k = 1; k + 1 < n; ++k, ++at) {
      EXPECT_EQ(corners(tris[at]), (std::vector<uint32_t>{poly[0], poly[k], poly[k + 1]})) << n;
      EXPECT_STREQ(tris[at]->surface->name, "a");
      EXPECT_EQ(tris[at]->normal[2], 1.0f);
    }
  }
}

TEST(LwoReader, NormalsFromFirstSecondAndLastCorners) {
  // A non-planar quad: its normal comes from corners 0, 1 and 3.
  const std::vector<lwow::P3> pts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 0}};
  Writer w = Writer::object();
  lwow::layr(w, 0, "l", 0);
  lwow::pnts(w, pts);
  lwow::pols(w, {{0, 1, 2, 3}});
  LwoObject quad = lwo(w.finish());
  ASSERT_NE(quad, nullptr);
  for (const lwo_polygon* t : polygons_of(quad.get())) {
    EXPECT_EQ(t->normal[0], 0.0f);
    EXPECT_EQ(t->normal[1], 0.0f);
    EXPECT_EQ(t->normal[2], 1.0f);
    EXPECT_EQ(t->d, 0.0f);
  }
  // A triangle (P1 - P0) x (P2 - P0); a degenerate one has a zero normal and adds nothing.
  Writer t = Writer::object();
  lwow::layr(t, 0, "l", 0);
  lwow::pnts(t, {{0, 0, 2}, {0, 1, 2}, {1, 0, 2}, {5, 5, 5}});
  lwow::pols(t, {{0, 1, 2}, {0, 3, 3}});
  LwoObject tri = lwo(t.finish());
  ASSERT_NE(tri, nullptr);
  const auto ps = polygons_of(tri.get());
  EXPECT_EQ(ps[0]->normal[2], -1.0f);
  EXPECT_EQ(ps[0]->d, 2.0f);
  EXPECT_EQ(ps[1]->normal[0], 0.0f);
  EXPECT_EQ(ps[1]->normal[1], 0.0f);
  EXPECT_EQ(ps[1]->normal[2], 0.0f);
  EXPECT_EQ(tri->points->normals[0 * 3 + 2], -1.0f);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(tri->points->normals[3 * 3 + k], 0.0f);
}

TEST(LwoReader, TagsAndMapsBindByIndex) {
  Writer w = Writer::object();
  lwow::layr(w, 0, "l", 0);
  lwow::tags(w, {"s0", "part", "s1"});
  lwow::pnts(w, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  lwow::pols(w, {{0, 1, 2}, {0, 2, 1}});
  // Entries past the polygons or the tags are skipped.
  lwow::ptag(w, "SURF", {{0, 0}, {1, 2}, {7, 0}, {0, 9}});
  lwow::ptag(w, "PART", {{1, 1}});
  lwow::ptag(w, "SMGP", {{0, 2}, {1, 3}});
  lwow::surf(w, "s0", {1, 0, 0});
  lwow::surf(w, "s1", {0, 1, 0});
  LwoObject o = lwo(w.finish());
  ASSERT_NE(o, nullptr);
  const auto ps = polygons_of(o.get());
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_STREQ(ps[0]->surface->name, "s0");
  EXPECT_EQ(ps[0]->smoothing, 2);
  EXPECT_EQ(ps[1]->smoothing, 0);
  EXPECT_STREQ(ps[1]->surface->name, "s1");
  EXPECT_EQ(ps[1]->part, 1);
}

TEST(LwoReader, TagEntriesInAnyOrderAcrossPolygonLists) {
  // Polygons in three lists, a quad among them; tag entries from the last
  // polygon back to the first.
  Writer w = Writer::object();
  lwow::layr(w, 0, "l", 0);
  lwow::tags(w, {"t0", "t1", "t2", "t3", "t4"});
  lwow::pnts(w, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  lwow::pols(w, {{0, 1, 2}});
  lwow::pols(w, {{0, 1, 2, 3}, {0, 2, 3}});
  lwow::pols(w, {{1, 2, 3}, {0, 1, 3}});
  lwow::ptag(w, "SMGP", {{4, 4}, {3, 3}, {2, 2}, {1, 1}, {0, 0}});
  lwow::ptag(w, "PART", {{0, 4}, {4, 1}, {1, 3}});
  LwoObject o = lwo(w.finish());
  ASSERT_NE(o, nullptr);
  const auto ps = polygons_of(o.get());
  ASSERT_EQ(ps.size(), 6u);
  const std::vector<std::vector<uint32_t>> corners_of = {{0, 1, 2}, {0, 1, 2}, {0, 2, 3}, {0, 2, 3}, {1, 2, 3}, {0, 1, 3}};
  const int smoothing[] = {0, 1, 1, 2, 3, 4}, part[] = {4, 3, 3, 0, 0, 1};
  for (size_t i = 0; i < ps.size(); ++i) {
    EXPECT_EQ(corners(ps[i]), corners_of[i]) << i;
    EXPECT_EQ(ps[i]->smoothing, smoothing[i]) << i;
    EXPECT_EQ(ps[i]->part, part[i]) << i;
  }
}

TEST(LwoReader, TagEntriesWithFourByteIndices) {
  // "PTAG" entries written by hand: a polygon index (two bytes, or 0xFF and
  // three bytes, which an index from 0xFF00 on must take and a smaller one
  // may), then a two-byte tag. Every polygon is the triangle (0 1 2); the
  // smoothing groups named show which polygon each entry reached.
  const struct {
    const char* what;
    uint32_t polygons;
    std::vector<uint8_t> entries;
    std::vector<std::pair<uint32_t, uint16_t>> smoothing;  // (polygon, group); others 0
  } rows[] = {
      {"four-byte indices", 3, {0xFF, 0, 0, 2, 0, 5, 0xFF, 0, 0, 0, 0, 3}, {{0, 3}, {2, 5}}},
      {"two- and four-byte indices mixed", 4, {0, 1, 0, 4, 0xFF, 0, 0, 2, 0, 6, 0, 3, 0, 1, 0xFF, 0, 0, 0, 0, 7},
       {{0, 7}, {1, 4}, {2, 6}, {3, 1}}},
      {"indices from 0xFF00 on, past 16 bits", 0x10008,
       {0xFF, 0, 0xFF, 0x10, 0, 7, 0, 1, 0, 2, 0xFF, 0x01, 0x00, 0x05, 0, 6}, {{1, 2}, {0xFF10, 7}, {0x10005, 6}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Writer w = Writer::object();
    lwow::tags(w, {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7"});
    lwow::layr(w, 0, "l", 0);
    lwow::pnts(w, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    lwow::pols(w, std::vector<std::vector<uint32_t>>(row.polygons, {0, 1, 2}));
    w.chunk("PTAG").id("SMGP").raw(row.entries).close();
    LwoObject o = lwo(w.finish());
    ASSERT_NE(o, nullptr);
    std::vector<uint16_t> expected(row.polygons, 0), got;
    for (const auto& e : row.smoothing) expected[e.first] = e.second;
    for (const lwo_polygon* p : polygons_of(o.get())) got.push_back(p->smoothing);
    ASSERT_EQ(got.size(), expected.size());
    for (uint32_t i = 0; i < row.polygons; ++i)
      if (got[i] != expected[i]) ADD_FAILURE() << "polygon " << i << ": group " << got[i] << ", not " << expected[i];
  }
}

TEST(LwoReader, TagIndicesPastOneByte) {
  // 300 tags, "t0" to "t299", of which "t2" and "t258" name surfaces. The
  // "PTAG" chunks are written byte by byte: "PTAG", the size (U4), the tag
  // type, then entries of a polygon index (two bytes, or 0xFF and three
  // bytes) and a two-byte tag index. Polygon 0 takes the tags past 255, whose
  // low bytes are polygon 1's: a tag index read as one byte gives polygon 0
  // polygon 1's surface, part and group.
  Writer w = Writer::object();
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("t" + std::to_string(i));
  lwow::tags(w, names);
  lwow::layr(w, 0, "l", 0);
  lwow::pnts(w, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  lwow::pols(w, {{0, 1, 2}, {0, 1, 2}});
  const std::vector<uint8_t> ptags = {
      'P', 'T', 'A', 'G', 0, 0, 0, 14, 'S', 'U', 'R', 'F',
      0x00, 0x00, 0x01, 0x02,              // polygon 0: tag 258
      0xFF, 0x00, 0x00, 0x01, 0x00, 0x02,  // polygon 1: tag 2
      'P', 'T', 'A', 'G', 0, 0, 0, 14, 'P', 'A', 'R', 'T',
      0xFF, 0x00, 0x00, 0x00, 0x01, 0x05,  // polygon 0: tag 261
      0x00, 0x01, 0x00, 0x05,              // polygon 1: tag 5
      'P', 'T', 'A', 'G', 0, 0, 0, 12, 'S', 'M', 'G', 'P',
      0x00, 0x00, 0x01, 0x2B,  // polygon 0: tag 299, the last
      0x00, 0x01, 0x00, 0x2B,  // polygon 1: tag 43
  };
  w.raw(ptags);
  lwow::surf(w, "t2", {1, 0, 0});
  lwow::surf(w, "t258", {0, 1, 0});
  LwoObject o = lwo(w.finish());
  ASSERT_NE(o, nullptr);
  const auto ps = polygons_of(o.get());
  ASSERT_EQ(ps.size(), 2u);
  ASSERT_NE(ps[0]->surface, nullptr);
  ASSERT_NE(ps[1]->surface, nullptr);
  EXPECT_STREQ(ps[0]->surface->name, "t258");
  EXPECT_STREQ(ps[1]->surface->name, "t2");
  EXPECT_EQ(ps[0]->part, 261);
  EXPECT_EQ(ps[1]->part, 5);
  EXPECT_EQ(ps[0]->smoothing, 299);
  EXPECT_EQ(ps[1]->smoothing, 43);
}

TEST(LwoReader, PolygonsBeforeTheirPointsAreSplitAgainstThoseLastRead) {
  // A pentagon and a triangle listed before any point, then points replaced
  // by a later list: corners, normals and triangles follow the last list.
  Writer w = Writer::object();
  lwow::layr(w, 0, "l", 0);
  lwow::pols(w, {{0, 1, 2, 3, 4}});
  lwow::pnts(w, {{9, 9, 9}});
  lwow::pols(w, {{4, 3, 0}});
  lwow::pnts(w, {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {1, 2, 0}, {-1, 1, 0}});
  LwoObject o = lwo(w.finish());
  ASSERT_NE(o, nullptr);
  const auto ps = polygons_of(o.get());
  ASSERT_EQ(ps.size(), 4u);
  const std::vector<std::vector<uint32_t>> corners_of = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {4, 3, 0}};
  const float nz[] = {1, 1, 1, -1};
  for (size_t i = 0; i < ps.size(); ++i) {
    EXPECT_EQ(corners(ps[i]), corners_of[i]) << i;
    EXPECT_FLOAT_EQ(ps[i]->normal[2], nz[i]) << i;
  }
  const float* n = o->points->normals;
  EXPECT_FLOAT_EQ(n[1 * 3 + 2], 1.0f);  // the pentagon's only
  EXPECT_FLOAT_EQ(n[0 * 3 + 2], 0.0f);  // both, opposed
  EXPECT_EQ(o->points->count, 5u);
}

#include "sanitized.h"

#ifndef KX_TEST_SANITIZED

// In a process of its own: reads and frees `bytes` twice, and ends with
// status 0 when each load took more than 32 MiB and each free brought
// resident memory back within 10% of what it was before the load. With
// `keep_freed` the allocator is first told to keep what is freed (the
// largest threshold for taking blocks straight from the system, and no
// trimming), as a program may set it for its own speed.
[[noreturn]] void load_free_twice(const std::vector<uint8_t>& bytes, bool keep_freed) {
#ifdef __GLIBC__
  if (keep_freed) {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  }
#else
  (void)keep_freed;
#endif
  for (int round = 0; round < 2; ++round) {
    const size_t before = Platform::residentBytes();
    lwo_layer* o = lwo_load("grid.lwo", bytes.data(), bytes.size());
    const size_t loaded = Platform::residentBytes();
    lwo_free(o);
    const size_t after = Platform::residentBytes();
    std::fprintf(stderr, "round %d: %zu bytes resident before, %zu loaded, %zu after\n", round, before, loaded,
                 after);
    if (!o || before == 0 || loaded <= before + (size_t(32) << 20) || after > before + before / 10) std::_Exit(1);
  }
  std::_Exit(0);
}
#endif

TEST(LwoReader, AFreedObjectGivesItsMemoryBack) {
#ifdef KX_TEST_SANITIZED
  GTEST_SKIP() << "the sanitizer's allocator holds freed memory in quarantine";
#else
  // 250000 quads: a 12 MB object that takes tens of megabytes once read.
  const std::vector<uint8_t> bytes = lwow::grid(500);
  const struct {
    const char* allocator;
    bool keep_freed;
  } rows[] = {{"as it starts", false}, {"keeping freed memory", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.allocator);
    EXPECT_EXIT(load_free_twice(bytes, row.keep_freed), ::testing::ExitedWithCode(0), "");
  }
#endif
}

}  // namespace
