// Post-processing of LWO2 layers: texture projections, map binding and the
// surface sort.
#include <cmath>

#include "lwo_test_util.h"

namespace {

using lwow::ImageBlock;
using lwow::P3;
using lwow::Writer;

TEST(LwoPost, TexturedQuadPlanar) {
  LwoObject o = lwo(lwow::textured_quad());
  ASSERT_NE(o, nullptr);
  const auto tris = polygons_of(o.get());
  ASSERT_EQ(tris.size(), 2u);
  const lwo_vmap* m = vmap_named(o.get(), "planar_uv_1");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type, lwo_id("TXUV"));
  EXPECT_EQ(m->dimension, 2);
  EXPECT_EQ(m->count, 4u);
  EXPECT_EQ(o->points->maps[LWO_MAP_TXUV], m);
  EXPECT_STREQ(o->surfaces->blocks->imap->vmap_name, "planar_uv_1");
  for (const lwo_polygon* t : tris) {
    EXPECT_EQ(t->vmap, m);
    for (int c = 0; c < 3; ++c) {
      const float* p = o->points->positions + size_t(t->points[c]) * 3;
      EXPECT_EQ(corner_uv(t, c), (std::vector<float>{p[0], p[1]}));
      EXPECT_EQ(t->vmap_positions[c], t->points[c]);
    }
  }
  ASSERT_NE(o->clips, nullptr);
  EXPECT_STREQ(o->clips->file, "c.png");
}

// One layer: the points in one polygon of surface "s" with the given block;
// `maps` plain maps come first.
LwoObject projected(const std::vector<P3>& pts, const ImageBlock& block, int maps = 0) {
  Writer w = Writer::object();
  lwow::tags(w, {"s"});
  lwow::layr(w, 0, "l", 0);
  lwow::pnts(w, pts);
  std::vector<uint32_t> all;
  for (uint32_t i = 0; i < pts.size(); ++i) all.push_back(i);
  lwow::pols(w, {all});
  lwow::ptag(w, "SURF", {{0, 0}});
  for (int i = 0; i < maps; ++i) lwow::vmap(w, "WGHT", 1, "w" + std::to_string(i), {{0, 0, {1}}});
  lwow::surf(w, "s", {1, 1, 1}, 0.0f, {block});
  return lwo(w.finish());
}

struct Sample {
  P3 point;
  float u, v;
};

void expect_samples(const lwo_layer* l, const char* name, const std::vector<Sample>& samples) {
  const lwo_vmap* m = vmap_named(l, name);
  ASSERT_NE(m, nullptr) << name;
  for (size_t i = 0; i < samples.size(); ++i) {
    EXPECT_NEAR(m->values[2 * i], samples[i].u, 1e-5) << name << " point " << i;
    EXPECT_NEAR(m->values[2 * i + 1], samples[i].v, 1e-5) << name << " point " << i;
  }
}

std::vector<P3> points_of(const std::vector<Sample>& s) {
  std::vector<P3> p;
  for (const Sample& x : s) p.push_back(x.point);
  return p;
}

TEST(LwoPost, CylindricalSamples) {
  struct Case {
    uint16_t axis;
    bool mapping;
    P3 center, size;
    std::vector<Sample> samples;
  };
  const Case cases[] = {
      // About Y, no texture mapping: centre 0, size 1.
      {2, false, {0, 0, 0}, {1, 1, 1},
       {{{1, 0, 0}, 0.75f, 0.5f}, {{0, -0.75f, 1}, 1.0f, 0.75f}, {{0, 0, -1}, 0.5f, 0.5f}, {{-1, 0, 0}, 0.25f, 0.5f}}},
      // About Z (any other axis code too) and X.
      {3, false, {0, 0, 0}, {1, 1, 1}, {{{1, 0, 2}, 0.75f, 2.5f}, {{0, 1, 0}, 0.5f, 0.5f}}},
      {7, false, {0, 0, 0}, {1, 1, 1}, {{{1, 0, 2}, 0.75f, 2.5f}}},
      {1, false, {0, 0, 0}, {1, 1, 1}, {{{0.25f, 1, 0}, 1.0f, 0.75f}, {{0, 0, 1}, 0.75f, 0.5f}}},
      // A centre and size; a size of 0 counts as 1.
      {2, true, {1, 1, 1}, {2, 2, 0}, {{{1, 3, 1}, 1.0f, 1.5f}, {{2, 1, 1}, 0.75f, 0.5f}}},
  };
  for (const Case& c : cases) {
    ImageBlock b;
    b.projection = 3;
    b.axis = c.axis;
    b.mapping = c.mapping;
    b.center = c.center;
    b.size = c.size;
    LwoObject o = projected(points_of(c.samples), b);
    ASSERT_NE(o, nullptr);
    expect_samples(o.get(), "cylinder_uv_1", c.samples);
  }
}

TEST(LwoPost, SphericalSamples) {
  struct Case {
    uint16_t axis;
    std::vector<Sample> samples;
  };
  const Case cases[] = {
      {2, {{{0, 0, -1}, 1.0f, 0.5f}, {{1, 0, 0}, 0.75f, 0.5f}, {{0, 1, 0}, 1.0f, 1.0f}, {{0, 0, 1}, 0.5f, 0.5f}}},
      {1, {{{1, 0, 0}, 1.0f, 1.0f}, {{0, 0, -1}, 0.25f, 0.5f}}},
      {3, {{{0, 0, 2}, 1.0f, 0.0f}, {{0, 1, 0}, 0.5f, 0.5f}, {{1, 0, 1}, 0.75f, 0.25f}}},
  };
  for (const Case& c : cases) {
    ImageBlock b;
    b.projection = 4;
    b.axis = c.axis;
    b.mapping = false;
    LwoObject o = projected(points_of(c.samples), b, 2);  // two maps before: number 3
    ASSERT_NE(o, nullptr);
    expect_samples(o.get(), "sphere_uv_3", c.samples);
  }
}

TEST(LwoPost, PlanarAxesAndNoProjection) {
  const std::vector<P3> pts = {{0.5f, 0.25f, 1.0f}, {0, 0, 0}, {1, 1, 0}};
  struct Case {
    uint16_t axis;
    float u, v;  // of the first point, centre 0 and size 2
  };
  for (const Case& c : {Case{1, 1.0f, 0.625f}, Case{2, 0.75f, 1.0f}, Case{3, 0.75f, 0.625f}, Case{0, 0.0f, 0.0f}}) {
    ImageBlock b;
    b.projection = 1;
    b.axis = c.axis;
    b.size = {2, 2, 2};
    LwoObject o = projected(pts, b);
    ASSERT_NE(o, nullptr);
    expect_samples(o.get(), "planar_uv_1", {{pts[0], c.u, c.v}});
  }
  for (uint16_t proj : {0, 5, 6}) {  // codes without a projection
    ImageBlock b;
    b.projection = proj;
    LwoObject o = projected(pts, b);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->vmaps, nullptr);
  }
}

TEST(LwoPost, CubicOn24PointCube) {
  // Each face has its own four points, so every point keeps its face's value.
  const P3 n[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  std::vector<P3> pts;
  std::vector<std::vector<uint32_t>> faces;
  for (const P3& f : n) {
    // Two directions across the face.
    const int k = f[0] != 0 ? 0 : f[1] != 0 ? 1 : 2;
    const int a = (k + 1) % 3, b = (k + 2) % 3;
    std::vector<uint32_t> face;
    const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    for (const auto& c : corners) {
      P3 p{0, 0, 0};
      p[k] = 0.5f * f[k];
      p[a] = c[0];
      p[b] = c[1];
      face.push_back(uint32_t(pts.size()));
      pts.push_back(p);
    }
    faces.push_back(face);
  }
  Writer w = Writer::object();
  lwow::tags(w, {"s"});
  lwow::layr(w, 0, "l", 0);
  lwow::pnts(w, pts);
  lwow::pols(w, faces);
  lwow::ptag(w, "SURF", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}});
  ImageBlock b;
  b.projection = 2;
  lwow::surf(w, "s", {1, 1, 1}, 0.0f, {b});
  LwoObject o = lwo(w.finish());
  ASSERT_NE(o, nullptr);
  const lwo_vmap* m = vmap_named(o.get(), "cubic_uv_1");
  ASSERT_NE(m, nullptr);
  for (size_t i = 0; i < pts.size(); ++i) {
    const P3& p = pts[i];
    const P3& f = n[i / 4];
    float u, v;
    if (f[0] != 0) u = p[2] + 0.5f, v = p[1] + 0.5f;       // X: (z, y)
    else if (f[1] != 0) u = p[0] + 0.5f, v = p[2] + 0.5f;  // Y: (x, z)
    else u = p[0] + 0.5f, v = p[1] + 0.5f;                 // Z: (x, y)
    EXPECT_EQ(m->values[2 * i], u) << i;
    EXPECT_EQ(m->values[2 * i + 1], v) << i;
  }
  for (const lwo_polygon* t : polygons_of(o.get())) EXPECT_EQ(t->vmap, m);
}

TEST(LwoPost, TwoSurfacesTwoMaps) {
  Writer w = Writer::object();
  lwow::tags(w, {"a", "b"});
  lwow::layr(w, 0, "l", 0);
  lwow::pnts(w, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}});
  lwow::pols(w, {{0, 1, 2}, {1, 3, 2}});
  lwow::ptag(w, "SURF", {{0, 0}, {1, 1}});
  ImageBlock planar;
  planar.projection = 1;
  // The second block of "a" is not used: one projection per surface.
  lwow::surf(w, "a", {1, 1, 1}, 0.0f, {planar, planar});
  lwow::surf(w, "b", {1, 1, 1}, 0.0f, {planar});
  LwoObject o = lwo(w.finish());
  ASSERT_NE(o, nullptr);
  const auto ps = polygons_of(o.get());
  ASSERT_NE(ps[0]->vmap, nullptr);
  ASSERT_NE(ps[1]->vmap, nullptr);
  EXPECT_STREQ(ps[0]->vmap->name, "planar_uv_1");
  EXPECT_STREQ(ps[1]->vmap->name, "planar_uv_2");
  EXPECT_EQ(o->vmaps->next->next, nullptr);
  EXPECT_EQ(o->surfaces->blocks->next->imap->vmap_name, nullptr);
}

// A quad with a UV map "uv" and a VMAD seam on its corner at point 2.
std::vector<uint8_t> seam_quad(uint32_t seam_polygon = 0) {
  Writer w = Writer::object();
  lwow::tags(w, {"s"});
  lwow::layr(w, 0, "l", 0);
  lwow::pnts(w, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  lwow::pols(w, {{0, 1, 2, 3}});
  lwow::ptag(w, "SURF", {{0, 0}});
  // Entries in another order than the points; one names a missing point.
  lwow::vmap(w, "TXUV", 2, "uv", {{3, 0, {0, 1}}, {9, 0, {7, 7}}, {0, 0, {0, 0}}, {1, 0, {1, 0}}, {2, 0, {1, 1}}});
  lwow::vmad(w, "TXUV", 2, "uv", {{2, seam_polygon, {0.5f, 0.25f}}, {2, 5, {9, 9}}});
  ImageBlock b;
  b.vmap = "uv";
  b.mapping = false;
  lwow::surf(w, "s", {1, 1, 1}, 0.0f, {b});
  return w.finish();
}

TEST(LwoPost, UvMapAndSeam) {
  LwoObject o = lwo(seam_quad());
  ASSERT_NE(o, nullptr);
  const auto tris = polygons_of(o.get());
  ASSERT_EQ(tris.size(), 2u);
  const lwo_vmap* uv = vmap_named(o.get(), "uv");
  ASSERT_NE(uv, nullptr);
  EXPECT_EQ(o->points->maps[LWO_MAP_TXUV], uv);
  // Triangles (0 1 2) and (0 2 3): point 2 carries the seam in both.
  EXPECT_EQ(tris[0]->vmap, uv);
  EXPECT_EQ(corner_uv(tris[0], 0), (std::vector<float>{0, 0}));
  EXPECT_EQ(corner_uv(tris[0], 1), (std::vector<float>{1, 0}));
  EXPECT_EQ(corner_uv(tris[0], 2), (std::vector<float>{0.5f, 0.25f}));
  EXPECT_EQ(corner_uv(tris[1], 1), (std::vector<float>{0.5f, 0.25f}));
  EXPECT_EQ(corner_uv(tris[1], 2), (std::vector<float>{0, 1}));
  EXPECT_EQ(lwo_corner_entry(tris[0], 2), lwo_corner_entry(tris[1], 1));
  // The entry now names the last triangle that uses it.
  EXPECT_EQ(lwo_corner_entry(tris[1], 1)->polygon, 1u);
  EXPECT_EQ(tris[0]->vmap_positions[0], 2u);
  // An entry for another polygon reaches nothing.
  LwoObject other = lwo(seam_quad(1));
  ASSERT_NE(other, nullptr);
  for (const lwo_polygon* t : polygons_of(other.get()))
    for (int c = 0; c < 3; ++c) EXPECT_EQ(lwo_corner_entry(t, c), nullptr);
}

// Adds surface "s" with one image block naming the map `name` (and no
// texture mapping) and loads the object.
LwoObject load_with_map_surface(Writer& w, const std::string& name) {
  ImageBlock b;
  b.vmap = name;
  b.mapping = false;
  lwow::surf(w, "s", {1, 1, 1}, 0.0f, {b});
  return lwo(w.finish());
}

TEST(LwoPost, SparseMapTakesEachPointsFirstEntry) {
  // A map over 3 of 40 points; point 2 listed twice: its first entry counts.
  std::vector<P3> pts;
  for (int i = 0; i < 40; ++i) pts.push_back({float(i), float(i % 2), 0});
  Writer w = Writer::object();
  lwow::tags(w, {"s"});
  lwow::layr(w, 0, "l", 0);
  lwow::pnts(w, pts);
  lwow::pols(w, {{0, 1, 2}, {2, 3, 39}});
  lwow::ptag(w, "SURF", {{0, 0}, {1, 0}});
  lwow::vmap(w, "TXUV", 2, "uv", {{39, 0, {9, 9}}, {2, 0, {2, 2}}, {1, 0, {1, 1}}, {2, 0, {7, 7}}});
  LwoObject o = load_with_map_surface(w, "uv");
  ASSERT_NE(o, nullptr);
  const auto ps = polygons_of(o.get());
  EXPECT_EQ(std::vector<uint32_t>(ps[0]->vmap_positions, ps[0]->vmap_positions + 3), (std::vector<uint32_t>{0, 2, 1}));
  // Point 3 has no entry: position 0.
  EXPECT_EQ(std::vector<uint32_t>(ps[1]->vmap_positions, ps[1]->vmap_positions + 3), (std::vector<uint32_t>{1, 0, 0}));
}

TEST(LwoPost, MapsInPointOrderAndOutOfIt) {
  // Triangles (0 1 2) and (1 2 3) bound to a map over 4 points whose entries
  // list these points: the corners' positions are each point's first entry.
  const struct {
    std::vector<uint32_t> points;
    std::vector<uint32_t> first, second;
  } rows[] = {
      {{0, 1, 2, 3}, {0, 1, 2}, {1, 2, 3}},
      {{0, 1, 3, 2}, {0, 1, 3}, {1, 3, 2}},     // in order for its first two only
      {{0, 1, 2}, {0, 1, 2}, {1, 2, 0}},        // point 3 without an entry
      {{0, 1, 2, 1, 3}, {0, 1, 2}, {1, 2, 4}},  // point 1 again
      {{0, 1, 2, 3, 0}, {0, 1, 2}, {1, 2, 3}},  // point 0 again, last
      {{1, 0, 2, 3}, {1, 0, 2}, {0, 2, 3}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.points));
    Writer w = Writer::object();
    lwow::tags(w, {"s"});
    lwow::layr(w, 0, "l", 0);
    lwow::pnts(w, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    lwow::pols(w, {{0, 1, 2}, {1, 2, 3}});
    lwow::ptag(w, "SURF", {{0, 0}, {1, 0}});
    std::vector<lwow::MapEntry> entries;
    for (uint32_t p : row.points) entries.push_back({p, 0, {float(entries.size()), 0}});
    lwow::vmap(w, "TXUV", 2, "uv", entries);
    LwoObject o = load_with_map_surface(w, "uv");
    ASSERT_NE(o, nullptr);
    const auto ps = polygons_of(o.get());
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(std::vector<uint32_t>(ps[0]->vmap_positions, ps[0]->vmap_positions + 3), row.first);
    EXPECT_EQ(std::vector<uint32_t>(ps[1]->vmap_positions, ps[1]->vmap_positions + 3), row.second);
  }
}

TEST(LwoPost, SeamReachesOnlyItsPolygon) {
  // Five triangles sharing point 0; the entry names polygon 4.
  Writer w = Writer::object();
  lwow::tags(w, {"s"});
  lwow::layr(w, 0, "l", 0);
  lwow::pnts(w, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 1, 0}, {-1, 0, 0}});
  lwow::pols(w, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 1}});
  lwow::ptag(w, "SURF", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
  lwow::vmad(w, "TXUV", 2, "seam", {{0, 4, {0.5f, 0.5f}}, {2, 4, {1, 1}}});
  LwoObject o = load_with_map_surface(w, "seam");
  ASSERT_NE(o, nullptr);
  const auto ps = polygons_of(o.get());
  ASSERT_EQ(ps.size(), 5u);
  for (size_t i = 0; i < 5; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(lwo_corner_entry(ps[i], c) != nullptr, i == 4 && c == 0) << i << " " << c;
  EXPECT_EQ(lwo_corner_entry(ps[4], 0)->values[0], 0.5f);
  EXPECT_EQ(ps[0]->vmap, nullptr);  // no vertex map of that name
}

TEST(LwoPost, EachSurfaceBindsItsOwnSeamMap) {
  // A fan of six triangles around point 0, of surfaces a, b, c, a, c, b: "a"
  // names the seam map "seamA", "b" names "seamB", "c" has no image block
  // and keeps the map in effect. Both maps give point 0 a value for every
  // polygon: 10 + k in "seamA", 20 + k in "seamB". The part tag keeps each
  // polygon's number through the surface sort.
  Writer w = Writer::object();
  lwow::tags(w, {"a", "b", "c", "p3", "p4", "p5"});
  lwow::layr(w, 0, "l", 0);
  lwow::pnts(w, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}});
  lwow::pols(w, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 6}, {0, 6, 1}});
  const uint32_t surface_of[6] = {0, 1, 2, 0, 2, 1};
  std::vector<std::array<uint32_t, 2>> surfaces, parts;
  std::vector<lwow::MapEntry> seam_a, seam_b;
  for (uint32_t k = 0; k < 6; ++k) {
    surfaces.push_back({k, surface_of[k]});
    parts.push_back({k, k});
    seam_a.push_back({0, k, {10.0f + float(k), 0}});
    seam_b.push_back({0, k, {20.0f + float(k), 0}});
  }
  lwow::ptag(w, "SURF", surfaces);
  lwow::ptag(w, "PART", parts);
  lwow::vmad(w, "TXUV", 2, "seamA", seam_a);
  lwow::vmad(w, "TXUV", 2, "seamB", seam_b);
  ImageBlock a, b;
  a.vmap = "seamA";
  b.vmap = "seamB";
  a.mapping = b.mapping = false;
  lwow::surf(w, "a", {1, 1, 1}, 0.0f, {a});
  lwow::surf(w, "b", {1, 1, 1}, 0.0f, {b});
  lwow::surf(w, "c", {1, 1, 1});
  LwoObject o = lwo(w.finish());
  ASSERT_NE(o, nullptr);
  const auto ps = polygons_of(o.get());
  ASSERT_EQ(ps.size(), 6u);
  // Polygon k's corner at point 0: from the map of its surface, or for "c"
  // that of the polygon before it (b, then a).
  const float expected[6] = {10, 21, 22, 13, 14, 25};
  for (const lwo_polygon* p : ps) {
    const uint16_t k = p->part;
    ASSERT_LT(k, 6);
    ASSERT_EQ(p->points[0], 0u);
    const lwo_vmad_entry* e = lwo_corner_entry(p, 0);
    ASSERT_NE(e, nullptr) << "polygon " << k;
    EXPECT_EQ(e->values[0], expected[k]) << "polygon " << k << " of surface " << p->surface->name;
    EXPECT_EQ(lwo_corner_entry(p, 1), nullptr);
    EXPECT_EQ(lwo_corner_entry(p, 2), nullptr);
  }
}

TEST(LwoPost, SortGroupsBySurfaceTransparentLast) {
  Writer w = Writer::object();
  lwow::tags(w, {"S1", "S2", "S3", "p3", "p4", "p5", "p6"});
  lwow::layr(w, 0, "l", 0);
  lwow::pnts(w, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  // S1, S2 (transparent), S1, none, S3, S2, none: grouped by first appearance.
  lwow::pols(w, {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}});
  lwow::ptag(w, "SURF", {{0, 0}, {1, 1}, {2, 0}, {4, 2}, {5, 1}});
  lwow::ptag(w, "PART", {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}});
  lwow::surf(w, "S1", {1, 1, 1});
  lwow::surf(w, "S2", {1, 1, 1}, 0.5f);
  lwow::surf(w, "S3", {1, 1, 1});
  LwoObject o = lwo(w.finish());
  ASSERT_NE(o, nullptr);
  std::vector<uint16_t> order;
  for (const lwo_polygon* p : polygons_of(o.get())) order.push_back(p->part);
  EXPECT_EQ(order, (std::vector<uint16_t>{0, 2, 3, 6, 4, 1, 5}));
  EXPECT_EQ(o->polygons_tail->part, 5);
  // The additive transparency also counts.
  LwoObject sample = lwo(lwow::sample_object());
  ASSERT_NE(sample, nullptr);
  const auto ps = polygons_of(sample.get());
  ASSERT_EQ(ps.size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_STREQ(ps[i]->surface->name, i < 4 ? "sample.textured" : "sample.additive");
}

TEST(LwoPost, MapsBindToPointSlots) {
  Writer w = Writer::object();
  lwow::layr(w, 0, "l", 0);
  lwow::pnts(w, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  lwow::pols(w, {{0, 1, 2}});
  const char* types[] = {"PICK", "WGHT", "MNVW", "TXUV", "RGB ", "RGBA", "MORF", "SPOT"};
  for (const char* t : types) lwow::vmap(w, t, 1, std::string("a") + t, {{0, 0, {1}}});
  lwow::vmap(w, "WGHT", 1, "later", {{1, 0, {1}}});
  lwow::vmap(w, "XXXX", 1, "other", {{1, 0, {1}}});
  LwoObject o = lwo(w.finish());
  ASSERT_NE(o, nullptr);
  for (int k = 0; k < LWO_MAP_SLOTS; ++k) {
    ASSERT_NE(o->points->maps[k], nullptr) << k;
    if (k == LWO_MAP_WGHT) continue;
    EXPECT_EQ(std::string(o->points->maps[k]->name), std::string("a") + types[k]);
  }
  EXPECT_STREQ(o->points->maps[LWO_MAP_WGHT]->name, "later");
  EXPECT_EQ(o->points->maps[LWO_MAP_SPOT]->type, lwo_id("SPOT"));
  EXPECT_STREQ(o->points->maps[LWO_MAP_RGB]->name, "aRGB ");
}

}  // namespace
