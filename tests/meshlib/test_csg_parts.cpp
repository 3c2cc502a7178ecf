// Building blocks of the boolean operations: boxes, the box tree, the overlap
// table, lines and the triangle-triangle test.
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "meshlib/csg_bboxtree.h"
#include "meshlib/csg_boolean_ops.h"
#include "meshlib/csg_overlaptable.h"
#include "test_csg_util.h"

namespace {

using CsgParts = CsgTest;

// Starts from the empty box and grows it one point at a time, so an empty list returns the empty
// box unchanged.
csg_box box_of(std::initializer_list<std::array<float, 3>> points) {
  csg_box b;
  csg_box_empty(&b);
  for (const auto& p : points) csg_box_add_point(&b, p.data());
  return b;
}

// An empty box has centre 0 and half-extent minus infinity. Two points x = -1 and x = 3 give
// centre (-1 + 3) / 2 = 1 and half (3 - (-1)) / 2 = 2. Equal z values give a flat box with half 0.
TEST_F(CsgParts, BoxRules) {
  csg_box empty;
  csg_box_empty(&empty);
  EXPECT_EQ(empty.centre[0], 0.0f);
  EXPECT_EQ(empty.half[2], -std::numeric_limits<float>::infinity());

  csg_box b = box_of({{1, 2, 3}});
  EXPECT_EQ(b.centre[1], 2.0f);
  EXPECT_EQ(b.half[1], 0.0f);
  b = box_of({{-1, 0, 2}, {3, 1, 2}});
  EXPECT_FLOAT_EQ(b.centre[0], 1.0f);
  EXPECT_FLOAT_EQ(b.half[0], 2.0f);
  EXPECT_FLOAT_EQ(b.half[2], 0.0f);

  csg_box u;
  csg_box_empty(&u);
  // The union starts from the empty box. After adding b (x from -1 to 3) and the point box at (5,
  // 5, 5), the low x is still -1 and the high z becomes 5.
  csg_box_add_box(&u, &b);
  csg_box c = box_of({{5, 5, 5}});
  csg_box_add_box(&u, &c);
  EXPECT_FLOAT_EQ(u.centre[0] - u.half[0], -1.0f);
  EXPECT_FLOAT_EQ(u.centre[2] + u.half[2], 5.0f);

  // Touching boxes overlap; a gap on one axis is enough to separate them.
  csg_box left = box_of({{0, 0, 0}, {1, 1, 1}});
  csg_box touch = box_of({{1, 0, 0}, {2, 1, 1}});
  csg_box apart = box_of({{0, 0, 1.5f}, {1, 1, 2}});
  // Boxes that share the face x = 1 overlap. The z gap from 1 to 1.5 separates left from apart.
  // The empty box, with its negative half-extent, overlaps nothing.
  EXPECT_TRUE(csg_box_overlap(&left, &touch));
  EXPECT_FALSE(csg_box_overlap(&left, &apart));
  EXPECT_FALSE(csg_box_overlap(&left, &empty));

  struct AxisCase {
    std::array<float, 3> extent;
    int axis;
  } cases[] = {{{1, 1, 1}, 0}, {{1, 2, 1}, 1}, {{1, 2, 2}, 1}, {{1, 2, 3}, 2}, {{3, 2, 3}, 0}, {{1, 1, 2}, 2}};
  for (const auto& c : cases) {
    csg_box x = box_of({{0, 0, 0}, c.extent});
    EXPECT_EQ(csg_box_longest_axis(&x), c.axis) << c.extent[0] << " " << c.extent[1] << " " << c.extent[2];
  }
}

// Leaves with the given centres along X (unit-size boxes elsewhere).
csg_bbox_node* make_leaves(const std::vector<float>& xs) {
  // The array comes from the library allocator because a successful build keeps it and the tree's
  // destroy call frees it. Only the rejected build at the end of TreeBuild is freed by the test.
  // The half-width h = 0.01 x (|x| + 1) grows with the centre, so x = 2 gives a half-width of 0.03
  // and x = 2^39 still gives a box much wider than float rounding.
  auto* leaves = static_cast<csg_bbox_node*>(KELM3D_ALLOC(xs.size() * sizeof(csg_bbox_node)));
  for (size_t i = 0; i < xs.size(); ++i) {
    leaves[i].kind = CSG_LEAF;
    leaves[i].triangle = uint32_t(i);
    const float h = 0.01f * (std::fabs(xs[i]) + 1.0f);
    leaves[i].box = box_of({{xs[i] - h, 0, 0}, {xs[i] + h, 1, 1}});
  }
  return leaves;
}

// Walks the tree: every leaf is reached once, inner boxes hold their children.
void check_tree(const csg_bbox_tree* tree) {
  // A multiset counts repeats, so a leaf reached twice makes its count 2 instead of 1.
  std::multiset<uint32_t> seen;
  // Depth-first walk with an explicit stack, starting at the root.
  std::vector<const csg_bbox_node*> todo{csg_bbox_root(tree)};
  size_t inner = 0;
  while (!todo.empty()) {
    const csg_bbox_node* n = todo.back();
    todo.pop_back();
    if (n->kind == CSG_LEAF) {
      seen.insert(n->triangle);
      continue;
    }
    ++inner;
    // Both children are checked and pushed. With one leaf, both point at that same leaf, so it is
    // seen twice. That is why the leaf counts at the end are only checked when there is more than
    // one leaf.
    for (const csg_bbox_node* child : {n->first, n->second}) {
      for (int k = 0; k < 3; ++k) {
        // Centre and half-extent round: allow a few units of the last place.
        const float slack = 1e-6f * (std::fabs(n->box.centre[k]) + n->box.half[k]);
        EXPECT_LE(n->box.centre[k] - n->box.half[k], child->box.centre[k] - child->box.half[k] + slack);
        EXPECT_GE(n->box.centre[k] + n->box.half[k] + slack, child->box.centre[k] + child->box.half[k]);
      }
      todo.push_back(child);
    }
  }
  // Every inner node reached from the root must be one the tree counts as used.
  EXPECT_EQ(inner, tree->inner_used);
  if (tree->leaf_count > 1) {
    EXPECT_EQ(seen.size(), tree->leaf_count);
    for (uint32_t i = 0; i < tree->leaf_count; ++i) EXPECT_EQ(seen.count(i), 1u) << i;
  }
}

TEST_F(CsgParts, TreeBuild) {
  struct Case {
    const char* name;
    std::vector<float> xs;
    uint32_t depth;  // 0: not checked
  };
  std::vector<float> powers, same(50, 3.0f), spread;
  // Each centre is 2^k, so each split leaves one leaf on one side. Forty leaves then form a chain
  // of 39 inner levels.
  for (int k = 0; k < 40; ++k) powers.push_back(std::ldexp(1.0f, k));  // one leaf above the centre at each level
  // 7919 shares no factor with 1000, so k x 7919 mod 1000 visits every value from 0 to 999 once,
  // in scrambled order.
  for (int k = 0; k < 1000; ++k) spread.push_back(float((k * 7919) % 1000));
  const Case cases[] = {
      {"one", {2.0f}, 1}, {"two", {0.0f, 1.0f}, 1}, {"all centres equal", same, 0},
      {"lopsided", powers, 39}, {"spread", spread, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    csg_bbox_tree* tree = csg_create_bbox_tree();
    csg_build_bbox_tree(tree, make_leaves(c.xs), int(c.xs.size()));
    ASSERT_EQ(tree->leaf_count, c.xs.size());
    // A binary tree over n > 1 leaves has n - 1 inner nodes. A single leaf still gets one inner
    // node to hang under.
    EXPECT_EQ(tree->inner_used, c.xs.size() == 1 ? 1u : uint32_t(c.xs.size() - 1));
    if (c.depth) {
      EXPECT_EQ(tree->depth, c.depth);
    }
    check_tree(tree);
    csg_destroy_bbox_tree(tree);
  }
  // A single leaf sits under both children of the only inner node.
  csg_bbox_tree* tree = csg_create_bbox_tree();
  csg_build_bbox_tree(tree, make_leaves({1.0f}), 1);
  EXPECT_EQ(tree->inner[0].first, &tree->leaves[0]);
  EXPECT_EQ(tree->inner[0].second, &tree->leaves[0]);
  csg_destroy_bbox_tree(tree);

  // Missing leaves or a non-positive count leave the tree empty.
  tree = csg_create_bbox_tree();
  // A null array with a positive count is rejected. A real array with count 0 is also rejected,
  // and it is not taken over, so the test frees it itself.
  csg_build_bbox_tree(tree, nullptr, 3);
  csg_bbox_node* leaves = make_leaves({1.0f});
  csg_build_bbox_tree(tree, leaves, 0);
  EXPECT_EQ(csg_bbox_root(tree), nullptr);
  KELM3D_FREE(leaves);
  csg_destroy_bbox_tree(tree);
  // Destroying a null tree must be accepted without effect.
  csg_destroy_bbox_tree(nullptr);
}

TEST_F(CsgParts, TreeBuildOutOfMemoryFreesTheLeaves) {
  // The count is taken before the leaves are made, so returning to it proves the failed build
  // freed the leaves it was handed.
  const size_t before = kelm3d_alloc_live_count();
  csg_bbox_tree* tree = csg_create_bbox_tree();
  csg_bbox_node* leaves = make_leaves(std::vector<float>(1000, 1.0f));
  // Only 100 bytes above what is live: far too little for the 999 inner nodes that 1000 leaves
  // need.
  const size_t previous = kelm3d_set_alloc_limit(kelm3d_alloc_live_bytes() + 100);
  csg_build_bbox_tree(tree, leaves, 1000);
  // The old limit is restored before checking, so the checks and the destroy call can allocate
  // again.
  kelm3d_set_alloc_limit(previous);
  EXPECT_EQ(csg_bbox_root(tree), nullptr);
  csg_destroy_bbox_tree(tree);
  EXPECT_EQ(kelm3d_alloc_live_count(), before);
}

TEST_F(CsgParts, PolygonIndexListsAndOverlapTable) {
  // Starting at capacity 2, the seven adds hold two repeats (5 and 7). The list keeps 5 distinct
  // indices in first-seen order, and the capacity grows to 8.
  csg_polygon_index_list* list = csg_create_polygon_index_list(2);
  for (uint32_t i : {5u, 7u, 5u, 9u, 7u, 11u, 13u}) EXPECT_EQ(csg_add_index_to_polygon_list(list, i), 0);
  ASSERT_EQ(list->count, 5u);
  EXPECT_EQ(list->capacity, 8u);
  // A zero capacity request becomes 1 and allocates no index array yet; storage comes on the first
  // add.
  csg_polygon_index_list* unused = csg_create_polygon_index_list(0);
  EXPECT_EQ(unused->capacity, 1u);
  EXPECT_EQ(unused->indices, nullptr);
  csg_destroy_polygon_index_list(unused);
  const uint32_t want[] = {5, 7, 9, 11, 13};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(list->indices[i], want[i]);
  // Adds return 0 on success and 1 on failure, here for a null list.
  EXPECT_EQ(csg_add_index_to_polygon_list(nullptr, 1), 1);

  CsgGraph g;
  g.cube();
  kelm3d_mesh* cube = g.load();
  ASSERT_NE(cube, nullptr);
  // The table gets one list per cube triangle (12), each tagged with its triangle number and
  // starting at capacity 32.
  csg_overlaptable* table = csg_create_overlaptable(cube);
  ASSERT_EQ(table->count, 12u);
  for (uint32_t i = 0; i < 12; ++i) {
    EXPECT_EQ(table->lists[i].polygon, i);
    EXPECT_EQ(table->lists[i].capacity, 32u);
    EXPECT_EQ(table->lists[i].count, 0u);
  }
  // Forty adds pass the starting capacity of 32, so the list must grow and keep every index.
  for (uint32_t i = 0; i < 40; ++i) csg_add_index_to_polygon_list(&table->lists[3], i);
  EXPECT_EQ(table->lists[3].count, 40u);
  EXPECT_EQ(csg_add_polygon_overlaptable(table, list), 0);  // the table takes it over
  ASSERT_EQ(table->count, 13u);
  EXPECT_EQ(table->lists[12].count, 5u);
  EXPECT_EQ(table->lists[12].indices[4], 13u);
  csg_destroy_overlaptable(table);  // frees the added list too
  kelm3d_destroy_mesh(cube);

  // Out of memory: nothing stays.
  g = CsgGraph();
  g.superellipsoid(40, 1, 1, 1);
  kelm3d_mesh* big = g.load();
  const size_t before = kelm3d_alloc_live_count();
  // A resolution of 40 gives 2 x 40 x 40 = 3200 triangles, each needing its own list of capacity
  // 32. With only 20000 spare bytes the table cannot be built, and creation must return null with
  // nothing left allocated.
  const size_t previous = kelm3d_set_alloc_limit(kelm3d_alloc_live_bytes() + 20000);
  EXPECT_EQ(csg_create_overlaptable(big), nullptr);
  // Creation does not allocate the index array, so a huge capacity only fails on the first add,
  // which must leave the count at 0.
  list = csg_create_polygon_index_list(1 << 20);
  EXPECT_EQ(csg_add_index_to_polygon_list(list, 1), 1);
  EXPECT_EQ(list->count, 0u);
  csg_destroy_polygon_index_list(list);
  kelm3d_set_alloc_limit(previous);
  EXPECT_EQ(kelm3d_alloc_live_count(), before);
  kelm3d_destroy_mesh(big);
}

TEST_F(CsgParts, LineBounds) {
  // The range is half-open: the lower bound is inside and the upper bound is outside.
  csg_line segment{};
  segment.lower_bounded = segment.upper_bounded = true;
  segment.lower = 0.0;
  segment.upper = 1.0;
  EXPECT_TRUE(csg_line_contains(&segment, 0.0));
  EXPECT_TRUE(csg_line_contains(&segment, 0.5));
  EXPECT_FALSE(csg_line_contains(&segment, 1.0));
  EXPECT_FALSE(csg_line_contains(&segment, -1e-10));
  // A zero-initialised line has neither bound set, so every parameter lies on it.
  csg_line line{};
  EXPECT_TRUE(csg_line_contains(&line, -1e30));
  EXPECT_TRUE(csg_line_contains(&line, 1e30));
}

TEST_F(CsgParts, PlaneLine) {
  // z = 0 and y = 2: the line y = 2, z = 0 along -X (n_a x n_b).
  const float na[3] = {0, 0, 1}, nb[3] = {0, 1, 0};
  csg_line line;
  // Planes use n·p + d = 0, so nb with d = -2 is y = 2. The direction na x nb = (0,0,1) x (0,1,0)
  // = (-1, 0, 0). The result is an unbounded line.
  ASSERT_TRUE(csg_plane_intersection_line(na, 0.0f, nb, -2.0f, &line));
  EXPECT_NEAR(line.origin[0], 0.0, 1e-12);
  EXPECT_NEAR(line.origin[1], 2.0, 1e-12);
  EXPECT_NEAR(line.origin[2], 0.0, 1e-12);
  EXPECT_NEAR(line.direction[0], -1.0, 1e-12);
  EXPECT_FALSE(line.lower_bounded || line.upper_bounded);

  // Parallel planes have no line.
  EXPECT_FALSE(csg_plane_intersection_line(na, 0.0f, na, 1.0f, &line));

  // Nearly parallel planes still give a point on both planes: z = 0 and a
  // plane tilted by 1e-7 about X that meets it at y = 5.
  const float s = 1e-7f;
  const float nt[3] = {0, s, 1};
  const float len = std::sqrt(s * s + 1.0f);
  const float nn[3] = {0, s / len, 1 / len};
  // d = -5 x nn[1] puts the tilted plane through y = 5, z = 0. The looser y tolerance allows for
  // how a tiny angle amplifies rounding along the line.
  ASSERT_TRUE(csg_plane_intersection_line(na, 0.0f, nn, -5.0f * nn[1], &line));
  EXPECT_NEAR(line.origin[1], 5.0, 1e-3);
  EXPECT_NEAR(line.origin[2], 0.0, 1e-9);
  (void)nt;
}

struct TriCase {
  const char* name;
  float a[3][3];
  float b[3][3];
  bool hit;
};

// The normal is the edge cross product computed in double, then normalised, with d = -n·p0 as in
// the plane test above. A triangle with repeated points gives a zero normal and d = 0, which the
// degenerate case relies on.
void plane_of(const float p[3][3], float* n, float* d) {
  double e1[3], e2[3], c[3];
  for (int k = 0; k < 3; ++k) {
    e1[k] = p[1][k] - p[0][k];
    e2[k] = p[2][k] - p[0][k];
  }
  c[0] = e1[1] * e2[2] - e1[2] * e2[1];
  c[1] = e1[2] * e2[0] - e1[0] * e2[2];
  c[2] = e1[0] * e2[1] - e1[1] * e2[0];
  const double l = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
  for (int k = 0; k < 3; ++k) n[k] = l > 0 ? float(c[k] / l) : 0.0f;
  *d = -(n[0] * p[0][0] + n[1] * p[0][1] + n[2] * p[0][2]);
}

TEST_F(CsgParts, TriangleTriangle) {
  const TriCase cases[] = {
      {"crossing", {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 0, 1}, {0, 2, 0}}, true},
      {"piercing", {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {{0.1f, 0.1f, -1}, {0.2f, 0.1f, 1}, {0.1f, 0.3f, 1}}, true},
      {"planes cross beside", {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {{3, 0, -1}, {3, 0, 1}, {3, 2, 0}}, false},
      {"above", {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {{0, 0, 0.5f}, {0, 0, 1}, {0, 2, 0.7f}}, false},
      {"parallel", {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {{-1, -1, 0.1f}, {1, -1, 0.1f}, {0, 1, 0.1f}}, false},
      {"degenerate", {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 0, -1}, {0, 0, 1}}, false},
      // Nearly parallel planes meeting far from the origin (y = 5): a
      // zero origin would put the line at y = 0, outside both triangles.
      {"nearly parallel", {{-1, 4, 0}, {1, 4, 0}, {0, 6, 0}}, {{-1, 0, 5e-7f}, {1, 0, 5e-7f}, {0, 10, -5e-7f}}, true},
  };
  // Each pair is tested in both orders, so the answer must not depend on which triangle comes
  // first.
  for (const TriCase& c : cases) {
    float na[3], nb[3], da, db;
    plane_of(c.a, na, &da);
    plane_of(c.b, nb, &db);
    const float* pa[3] = {c.a[0], c.a[1], c.a[2]};
    const float* pb[3] = {c.b[0], c.b[1], c.b[2]};
    EXPECT_EQ(csg_triangles_intersect(pa, na, da, pb, nb, db), c.hit) << c.name;
    EXPECT_EQ(csg_triangles_intersect(pb, nb, db, pa, na, da), c.hit) << c.name << " (swapped)";
  }
}

}  // namespace
