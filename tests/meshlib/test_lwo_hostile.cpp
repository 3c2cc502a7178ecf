// The LWO2 reader on truncated, corrupted and lying objects: no object, and
// never a read past the block, a leak or a runaway allocation.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#include "lwo_test_util.h"
#include "platform/memory.h"

namespace {

using lwow::Writer;

TEST(LwoHostile, EveryTruncationAndByteFlip) {
  const std::vector<uint8_t> good = lwow::textured_quad();
  const std::string expected = describe(lwo(good).get());
  ASSERT_NE(expected.find("planar_uv_1"), std::string::npos);
  for (size_t n = 0; n < good.size(); ++n) {
    // A copy of exactly n bytes, so that the sanitizer sees any read past it.
    std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
    LwoObject o = lwo(cut);
    EXPECT_EQ(o, nullptr) << n;
  }
  size_t loaded = 0;
  for (size_t i = 0; i < good.size(); ++i)
    for (uint8_t flip : {uint8_t(0xFF), uint8_t(0x01), uint8_t(0x80)}) {
      std::vector<uint8_t> bad = good;
      bad[i] ^= flip;
      LwoObject o = lwo(bad);
      if (o) {
        ++loaded;
        (void)describe(o.get());  // every reference of the result can be followed
      }
    }
  EXPECT_GT(loaded, 0u);
}

TEST(LwoHostile, SizesPastTheBlockFailAtOnce) {
  // "PNTS" declaring 0xFFFFFFF0 bytes in a block of 74.
  Writer p = Writer::object();
  lwow::layr(p, 0, "");
  p.chunk("PNTS").f4s({0, 0, 0, 1, 1, 1, 2}).close(0xFFFFFFF0);
  std::vector<uint8_t> pnts = p.finish();
  ASSERT_EQ(pnts.size(), 74u);
  EXPECT_EQ(lwo(pnts), nullptr);
  // "LAYR" of size 0xFFFFFFF8 in a block of 38.
  Writer l = Writer::object();
  l.chunk("LAYR").u2(0).u2(0).f4s({0, 0, 0}).s0("").close(0xFFFFFFF8);
  std::vector<uint8_t> layr = l.finish();
  ASSERT_EQ(layr.size(), 38u);
  EXPECT_EQ(lwo(layr), nullptr);
  // A FORM claiming more than the block holds.
  Writer f = Writer::object();
  lwow::layr(f, 0, "");
  f.close(1000);
  EXPECT_EQ(lwo(f.bytes), nullptr);
}

// A triangle layer; `body` adds the chunks under test.
template <typename Body>
std::vector<uint8_t> triangle_with(Body body) {
  Writer w = Writer::object();
  lwow::tags(w, {"s"});
  lwow::layr(w, 0, "l", 0);
  lwow::pnts(w, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
  body(w);
  return w.finish();
}

TEST(LwoHostile, BadIndicesAndPointLists) {
  // Index 1000 of 4 points.
  EXPECT_EQ(lwo(triangle_with([](Writer& w) { lwow::pols(w, {{0, 1, 1000}}); })), nullptr);
  // A later "PNTS" with fewer points than the polygons use.
  EXPECT_EQ(lwo(triangle_with([](Writer& w) {
              lwow::pols(w, {{0, 1, 3}});
              lwow::pnts(w, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
            })),
            nullptr);
  // ... and one the polygons fit: it replaces the first.
  LwoObject fewer = lwo(triangle_with([](Writer& w) {
    lwow::pols(w, {{0, 1, 2}});
    lwow::pnts(w, {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}});
  }));
  ASSERT_NE(fewer, nullptr);
  EXPECT_EQ(fewer->points->count, 3u);
  EXPECT_EQ(fewer->bbox_min[2], 5.0f);
  // Polygons without any points.
  Writer w = Writer::object();
  lwow::layr(w, 0, "l", 0);
  lwow::pols(w, {{0, 1, 2}});
  EXPECT_EQ(lwo(w.finish()), nullptr);
  // A polygon whose indices run past its chunk.
  EXPECT_EQ(lwo(triangle_with([](Writer& w) { w.chunk("POLS").id("FACE").u2(3).u2(0).u2(1).close(); })), nullptr);
  // Tag entries and map entries naming missing polygons and points are ignored.
  LwoObject ignored = lwo(triangle_with([](Writer& w) {
    lwow::pols(w, {{0, 1, 2}});
    lwow::ptag(w, "SURF", {{5000, 0}, {0, 60000}});
    lwow::vmap(w, "TXUV", 2, "uv", {{4000, 0, {1, 1}}});
    lwow::vmad(w, "TXUV", 2, "uv", {{4000, 0, {1, 1}}, {0, 70000, {1, 1}}});
  }));
  ASSERT_NE(ignored, nullptr);
  EXPECT_EQ(ignored->polygons->surface, nullptr);
}

TEST(LwoHostile, WideMapsAndBlocks) {
  // VMAD of dimension 100: four values kept, the rest dropped.
  LwoObject wide = lwo(triangle_with([](Writer& w) {
    lwow::pols(w, {{0, 1, 2}});
    std::vector<float> values(100);
    for (int i = 0; i < 100; ++i) values[size_t(i)] = float(i);
    lwow::vmad(w, "TXUV", 100, "uv", {{1, 0, values}, {2, 0, values}});
    lwow::surf(w, "s", {1, 1, 1}, 0.0f, {[] {
                 lwow::ImageBlock b;
                 b.vmap = "uv";
                 return b;
               }()});
    lwow::ptag(w, "SURF", {{0, 0}});
  }));
  ASSERT_NE(wide, nullptr);
  ASSERT_NE(wide->vmads, nullptr);
  EXPECT_EQ(wide->vmads->count, 2u);
  const lwo_vmad_entry* e = wide->vmads->entries;
  EXPECT_EQ(e->point, 2u);
  EXPECT_EQ(e->values[3], 3.0f);
  EXPECT_EQ(lwo_corner_entry(wide->polygons, 1)->point, 1u);
  // A VMAD entry cut short.
  EXPECT_EQ(lwo(triangle_with([](Writer& w) {
              w.chunk("VMAD").id("TXUV").u2(2).s0("uv").vx(0).vx(0).f4(1).close();
            })),
            nullptr);
  // A BLOK header running past its block.
  EXPECT_EQ(lwo(triangle_with([](Writer& w) {
              w.chunk("SURF").s0("s").s0("");
              w.sub("BLOK");
              w.sub("IMAP").s0("\x80").close(40);
              w.close();
              w.close();
            })),
            nullptr);
  // A sub-chunk running past its parent.
  EXPECT_EQ(lwo(triangle_with([](Writer& w) {
              w.chunk("SURF").s0("s").s0("");
              w.sub("COLR").f4s({1, 1, 1}).vx(0).close(200);
              w.close();
            })),
            nullptr);
  // A field crossing its sub-chunk's end.
  EXPECT_EQ(lwo(triangle_with([](Writer& w) {
              w.chunk("SURF").s0("s").s0("");
              w.sub("COLR").f4s({1, 1}).close();
              w.sub("DIFF").f4(1).vx(0).close();
              w.close();
            })),
            nullptr);
  // "FUNC" without a zero byte.
  EXPECT_EQ(lwo(triangle_with([](Writer& w) {
              w.chunk("SURF").s0("s").s0("");
              w.sub("BLOK");
              w.sub("PROC").s0("\x80").close();
              w.sub("FUNC").raw({'a', 'b', 'c', 'd'}).close();
              w.close();
              w.close();
            })),
            nullptr);
  // A surface name without a zero byte.
  EXPECT_EQ(lwo(triangle_with([](Writer& w) { w.chunk("SURF").raw({'a', 'b'}).close(); })), nullptr);
}

// One layer over `pts` and `surfaces` surfaces, each with one planar image
// block on the writer's default axis: each generates a map over all the points.
std::vector<uint8_t> planarMaps(const std::vector<lwow::P3>& pts, int surfaces) {
  Writer w = Writer::object();
  lwow::layr(w, 0, "l", 0);
  lwow::pnts(w, pts);
  lwow::ImageBlock b;
  b.projection = 1;
  for (int i = 0; i < surfaces; ++i) lwow::surf(w, "s" + std::to_string(i), {1, 1, 1}, 0.0f, {b});
  return w.finish();
}

TEST(LwoHostile, GeneratedMapsAreBounded) {
  // 300 surfaces with a planar block each over 60000 points would generate
  // 18 million texture coordinates: no object, without building them.
  std::vector<lwow::P3> pts(60000, lwow::P3{1, 2, 3});
  auto object = [&](int surfaces) { return planarMaps(pts, surfaces); };
  EXPECT_EQ(lwo(object(300)), nullptr);
  EXPECT_STREQ(lwo_load_failure(),
               "its generated texture maps need 18019200 units by layer 1, more than its budget of 16777216");
  LwoObject fits = lwo(object(20));
  EXPECT_STREQ(lwo_load_failure(), "");
  ASSERT_NE(fits, nullptr);
  EXPECT_NE(vmap_named(fits.get(), "planar_uv_20"), nullptr);
  // Many layers times many projecting surfaces stop at the same budget,
  // summed over the layers: 3000 spherical maps over one point and one
  // corner need 3000 x (64 + 1 + 1) = 198000 units a layer, so the 85th of
  // 3000 layers passes 2^24, though each layer alone fits.
  Writer w = Writer::object();
  lwow::ImageBlock b;
  b.projection = 4;
  for (int i = 0; i < 3000; ++i) {
    lwow::layr(w, uint16_t(i), "l", 0);
    lwow::pnts(w, {{float(i), 0, 0}});
    lwow::pols(w, {{0}});
    if (i == 0)  // surfaces are read into a layer
      for (int k = 0; k < 3000; ++k) lwow::surf(w, "s" + std::to_string(k), {1, 1, 1}, 0.0f, {b});
  }
  EXPECT_EQ(lwo(w.finish()), nullptr);
  EXPECT_STREQ(lwo_load_failure(),
               "its generated texture maps need 16830000 units by layer 85, more than its budget of 16777216");
}

TEST(LwoHostile, GeneratedMapBudgetGrowsWithTheObject) {
  // One unit per byte of the object: n points take 12 n bytes, and s planar
  // maps over them need s (64 + n) units. With n = 1530000, 11 maps need
  // 16830704 units, more than 2^24 but fewer than the object's bytes; 13
  // need 19890832, more than its bytes.
  const size_t n = 1530000;
  std::vector<lwow::P3> pts(n);
  for (size_t i = 0; i < n; ++i) pts[i] = {float(i % 1000), float(i / 1000), 0};
  auto object = [&](int surfaces) { return planarMaps(pts, surfaces); };
  const std::vector<uint8_t> eleven = object(11);
  ASSERT_GT(eleven.size(), 11 * (64 + n));
  ASSERT_GT(11 * (64 + n), size_t(1) << 24);
  LwoObject fits = lwo(eleven);
  ASSERT_NE(fits, nullptr) << lwo_load_failure();
  const lwo_vmap* last = vmap_named(fits.get(), "planar_uv_11");
  ASSERT_NE(last, nullptr);
  ASSERT_EQ(last->count, n);
  // Planar about Z, centre 0 and size 1: (x + 0.5, y + 0.5) of the last point.
  EXPECT_FLOAT_EQ(last->values[2 * (n - 1)], 999.5f);
  EXPECT_FLOAT_EQ(last->values[2 * (n - 1) + 1], 1529.5f);
  fits.reset();

  const std::vector<uint8_t> thirteen = object(13);
  ASSERT_LT(thirteen.size(), 13 * (64 + n));
  EXPECT_EQ(lwo(thirteen), nullptr);
  EXPECT_EQ(std::string(lwo_load_failure()), "its generated texture maps need 19890832 units by layer 1, more than its budget of " +
                                                 std::to_string(thirteen.size()));
}

TEST(LwoHostile, GeneratedMapBudgetStopsAtItsMost) {
  // However large the object, its maps get at most 2^25 units (416 MiB at
  // the most a unit holds). 560 planar maps over
  // 60000 points need 560 x (64 + 60000) = 33635840, more than 2^25 but
  // fewer than the bytes of this object, grown by a chunk the reader skips.
  Writer w = Writer::object();
  lwow::layr(w, 0, "l", 0);
  lwow::pnts(w, std::vector<lwow::P3>(60000, lwow::P3{1, 2, 3}));
  lwow::ImageBlock b;
  b.projection = 1;
  for (int i = 0; i < 560; ++i) lwow::surf(w, "s" + std::to_string(i), {1, 1, 1}, 0.0f, {b});
  w.chunk("PADS").raw(std::vector<uint8_t>(size_t(40) << 20)).close();
  const std::vector<uint8_t> big = w.finish();
  ASSERT_GT(big.size(), size_t(33635840));
  EXPECT_EQ(lwo(big), nullptr);
  EXPECT_STREQ(lwo_load_failure(),
               "its generated texture maps need 33635840 units by layer 1, more than its budget of 33554432");
}

// `layers` layers of `polygons` empty polygons each: 2 bytes of the file
// and a record of a polygon each.
std::vector<uint8_t> emptyPolygons(size_t layers, size_t polygons) {
  Writer w = Writer::object();
  for (size_t l = 0; l < layers; ++l) {
    lwow::layr(w, uint16_t(l), "l", 0);
    w.chunk("POLS").id("FACE").raw(std::vector<uint8_t>(2 * polygons)).close();
  }
  return w.finish();
}

// An object whose first chunk, which the reader skips, holds `pad` bytes,
// followed by the chunks of `rest` (a whole object). The skipped bytes are
// pages never written, so that an object about as large as the budget
// takes little memory of the test's own.
class PaddedObject {
 public:
  PaddedObject(size_t pad, const std::vector<uint8_t>& rest) : size_(20 + pad + rest.size() - 12) {
    at_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at_ == MAP_FAILED) {
      at_ = nullptr;
      return;
    }
    uint8_t* b = static_cast<uint8_t*>(at_);
    auto be32 = [](uint8_t* p, size_t v) {
      for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
    };
    std::memcpy(b, "FORM", 4);
    be32(b + 4, size_ - 8);
    std::memcpy(b + 8, "LWO2PADS", 8);
    be32(b + 16, pad);
    std::memcpy(b + 20 + pad, rest.data() + 12, rest.size() - 12);
  }
  ~PaddedObject() {
    if (at_) munmap(at_, size_);
  }
  PaddedObject(const PaddedObject&) = delete;
  PaddedObject& operator=(const PaddedObject&) = delete;
  const void* data() const { return at_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  void* at_ = nullptr;
};

bool refusedForItsBudget(const char* why) {
  const std::string s = why;
  const std::string head = "the object and its records need ";
  const std::string tail = " bytes, more than its budget of " + std::to_string(LWO_MEMORY_BUDGET);
  return s.size() > head.size() + tail.size() && s.compare(0, head.size(), head) == 0 &&
         s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(LwoHostile, ObjectMemoryIsBounded) {
  static_assert(LWO_MEMORY_BUDGET == size_t(600) << 20, "the rows below are sized for this budget");
  const size_t budget = LWO_MEMORY_BUDGET;
  // Four layers of 2^22 empty polygons: each layer is within the layer's
  // caps, but the 32 MiB object's records would take 1.1 GiB.
  EXPECT_EQ(lwo(emptyPolygons(4, LWO_MAX_ELEMENTS)), nullptr);
  EXPECT_TRUE(refusedForItsBudget(lwo_load_failure())) << lwo_load_failure();
  // The object's own bytes count, and then each kind of record: small
  // records (250000 tag strings: an entry and its string, 16 MB), arena
  // records (500000 polygon tag entries, 12 MB in blocks of up to 8 MiB)
  // and arrays (400000 points' positions and normals, 9.6 MB). Each row's
  // chunks and records take between 14 and 19 MB: after a chunk that leaves
  // 8 MiB of the budget the object is refused, after one that leaves 24 MiB
  // it loads.
  const std::vector<uint8_t> tags = [] {
    Writer w = Writer::object();
    w.chunk("TAGS").raw(std::vector<uint8_t>(500000)).close();
    lwow::layr(w, 0, "l", 0);
    return w.finish();
  }();
  const std::vector<uint8_t> entries = [] {
    Writer w = Writer::object();
    lwow::layr(w, 0, "l", 0);
    w.chunk("PTAG").id("SURF").raw(std::vector<uint8_t>(2000000)).close();
    return w.finish();
  }();
  const std::vector<uint8_t> points = [] {
    Writer w = Writer::object();
    lwow::layr(w, 0, "l", 0);
    lwow::pnts(w, std::vector<lwow::P3>(400000, lwow::P3{1, 2, 3}));
    return w.finish();
  }();
  const struct {
    const char* what;
    const std::vector<uint8_t>& rest;
  } rows[] = {{"250000 empty tag strings", tags}, {"500000 polygon tag entries", entries}, {"400000 points", points}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const PaddedObject over(budget - (size_t(8) << 20), row.rest);
    ASSERT_NE(over.data(), nullptr);
    EXPECT_EQ(lwo_load("over.lwo", over.data(), over.size()), nullptr);
    EXPECT_TRUE(refusedForItsBudget(lwo_load_failure())) << lwo_load_failure();
    const PaddedObject within(budget - (size_t(24) << 20), row.rest);
    ASSERT_NE(within.data(), nullptr);
    lwo_layer* l = lwo_load("within.lwo", within.data(), within.size());
    EXPECT_NE(l, nullptr) << lwo_load_failure();
    lwo_free(l);
  }
  // An object larger than the budget by itself is refused before any chunk
  // is read, with what it needs.
  const PaddedObject big(budget, lwow::cube());
  ASSERT_NE(big.data(), nullptr);
  EXPECT_EQ(lwo_load("big.lwo", big.data(), big.size()), nullptr);
  EXPECT_EQ(std::string(lwo_load_failure()), "the object and its records need " + std::to_string(big.size()) +
                                                 " bytes, more than its budget of 629145600");
  // Empty polygons are kept: a small object of them loads with its records.
  LwoObject few = lwo(emptyPolygons(2, 3));
  ASSERT_NE(few, nullptr) << lwo_load_failure();
  EXPECT_EQ(few->polygon_count, 3u);
  ASSERT_NE(few->polygons, nullptr);
  EXPECT_EQ(few->polygons->count, 0u);
  ASSERT_NE(few->next, nullptr);
  EXPECT_EQ(few->next->polygon_count, 3u);
}

#include "sanitized.h"

#ifndef KX_TEST_SANITIZED
// In a process of its own: loads `bytes` and ends with status 0 when it
// loaded and the load raised the peak resident memory by at most `most`.
[[noreturn]] void load_within(const std::vector<uint8_t>& bytes, size_t most) {
  if (!Platform::restartPeakResident()) std::_Exit(2);
  const size_t before = Platform::peakResidentBytes();
  lwo_layer* o = lwo_load("maps.lwo", bytes.data(), bytes.size());
  const size_t grown = Platform::peakResidentBytes() - before;
  std::fprintf(stderr, "the load raised the peak by %zu bytes, at most %zu\n", grown, most);
  std::_Exit(o && before && grown <= most ? 0 : 1);
}

// In a process of its own: loads `bytes` and ends with status 0 when it was
// refused for its budget and the load raised the peak by at most the budget.
[[noreturn]] void refused_within_budget(const std::vector<uint8_t>& bytes) {
  if (!Platform::restartPeakResident()) std::_Exit(2);
  const size_t before = Platform::peakResidentBytes();
  lwo_layer* o = lwo_load("geometry.lwo", bytes.data(), bytes.size());
  const size_t grown = Platform::peakResidentBytes() - before;
  std::fprintf(stderr, "the load raised the peak by %zu bytes: %s\n", grown, lwo_load_failure());
  std::_Exit(!o && before && grown <= LWO_MEMORY_BUDGET && refusedForItsBudget(lwo_load_failure()) ? 0 : 1);
}
#endif

TEST(LwoHostile, RefusedGeometryStaysWithinTheBudget) {
#ifdef KX_TEST_SANITIZED
  GTEST_SKIP() << "the sanitizer's allocator adds its own room to every block";
#else
  if (!Platform::restartPeakResident()) GTEST_SKIP() << "the peak resident memory cannot be started afresh here";
  // Without the budget the four layers' records would take 1.1 GiB.
  EXPECT_EXIT(refused_within_budget(emptyPolygons(4, LWO_MAX_ELEMENTS)), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(LwoHostile, GeneratedMapsTakeNoMoreThanTheirUnits) {
#ifdef KX_TEST_SANITIZED
  GTEST_SKIP() << "the sanitizer's allocator adds its own room to every block";
#else
  if (!Platform::restartPeakResident()) GTEST_SKIP() << "the peak resident memory cannot be started afresh here";
  // 40 planar maps over 65536 points, each bound to a triangle of its own:
  // each map's indices (256 KiB) and values (512 KiB) take what their units
  // count; a map is bound without a table of its own. Besides the maps the
  // load takes the points' positions and normals and a little more.
  const size_t n = 65536, maps = 40;
  Writer w = Writer::object();
  std::vector<std::string> names;
  for (size_t i = 0; i < maps; ++i) names.push_back("s" + std::to_string(i));
  lwow::tags(w, names);
  lwow::layr(w, 0, "l", 0);
  std::vector<lwow::P3> pts(n);
  for (size_t i = 0; i < n; ++i) pts[i] = {float(i % 256), float(i / 256), 0};
  lwow::pnts(w, pts);
  std::vector<std::vector<uint32_t>> triangles;
  std::vector<std::array<uint32_t, 2>> tagged;
  for (uint32_t i = 0; i < maps; ++i) {
    triangles.push_back({3 * i, 3 * i + 1, 3 * i + 257});
    tagged.push_back({i, i});
  }
  lwow::pols(w, triangles);
  lwow::ptag(w, "SURF", tagged);
  lwow::ImageBlock b;
  b.projection = 1;
  for (const std::string& name : names) lwow::surf(w, name, {1, 1, 1}, 0.0f, {b});
  const std::vector<uint8_t> bytes = w.finish();
  const size_t most = maps * (LWO_GENERATED_MAP_COST + n) * LWO_GENERATED_UNIT_BYTES + n * 6 * sizeof(float) +
                      (size_t(3) << 20);
  EXPECT_EXIT(load_within(bytes, most), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(LwoHostile, FailedLoadLeavesNothingBehind) {
  const std::vector<uint8_t> good = lwow::sample_object();
  const std::string alone = describe(lwo(good).get());
  // A load that fails after tags, surfaces, a clip and an envelope were read.
  std::vector<uint8_t> bad = lwow::sample_object();
  bad.resize(bad.size() - 3);
  EXPECT_EQ(lwo(bad), nullptr);
  EXPECT_EQ(lwo_object.tags, nullptr);
  EXPECT_EQ(lwo_object.surfaces, nullptr);
  EXPECT_EQ(lwo_input.start, nullptr);
  EXPECT_EQ(describe(lwo(good).get()), alone);
  // A "TAGS" chunk that made a layer marks it only for that load.
  Writer t = Writer::object();
  lwow::tags(t, {"x"});
  t.chunk("BAD!").close(9999);
  EXPECT_EQ(lwo(t.finish()), nullptr);
  EXPECT_FALSE(lwo_object.tags_layer);
  EXPECT_EQ(describe(lwo(good).get()), alone);
}

TEST(LwoHostile, ObjectsReadIntoFreedMemoryAreUnchanged) {
  // The first object is read while nothing freed is at hand; the second
  // after a bigger object (other bytes in every record) was freed.
  const std::vector<uint8_t> sample = lwow::sample_object();
  LwoObject first = lwo(sample);
  ASSERT_NE(first, nullptr);
  for (const std::vector<uint8_t>& before : {lwow::grid(60), lwow::cube(), lwow::textured_quad()}) {
    LwoObject other = lwo(before);
    ASSERT_NE(other, nullptr);
    other.reset();
    EXPECT_EQ(describe(lwo(sample).get()), describe(first.get()));
  }
}

}  // namespace
