// Mesh library core: lists, sharing rules, mesh operations, matrices, allocator.
#include <cmath>
#include <random>

#include "meshlib/error.h"
#include "meshlib/matrix.h"
#include "meshlib_test_util.h"

namespace {

using CoreTest = MeshlibTest;

// strncpy copies at most 16 characters of name and zero-fills the rest of those 16 bytes. Colour
// defaults to black.
kelm3d_material material(const char* name, uint8_t r = 0, uint8_t g = 0, uint8_t b = 0) {
  kelm3d_material m{};
  std::strncpy(m.name, name, 16);
  m.r = r;
  m.g = g;
  m.b = b;
  return m;
}

// Starts from capacity 0 and adds 20 vertices. Each add returns the new item's position, the first
// add gives capacity 4, and doubling 4, 8, 16, 32 makes room for the 20th item. A null list or a
// null vertex returns -1.
TEST_F(CoreTest, ListsGrowByDoublingAndKeepItems) {
  kelm3d_vertex_list* list = kelm3d_create_vertex_list(0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->refcount, 1u);
  std::vector<uint32_t> capacities;
  for (int i = 0; i < 20; ++i) {
    kelm3d_vertex v{};
    v.x = float(i);
    EXPECT_EQ(kelm3d_add_vertex_to_list(list, &v), i);
    capacities.push_back(list->capacity);
  }
  EXPECT_EQ(capacities.front(), 4u);
  EXPECT_EQ(capacities.back(), 32u);
  for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(list->items[i].x, float(i));
  EXPECT_EQ(kelm3d_add_vertex_to_list(nullptr, &list->items[0]), -1);
  EXPECT_EQ(kelm3d_add_vertex_to_list(list, nullptr), -1);

  // Material lists follow the same first-growth rule.
  kelm3d_material_list* mats = kelm3d_create_material_list(0);
  kelm3d_material m = material("a");
  EXPECT_EQ(kelm3d_add_material_to_list(mats, &m), 0);
  EXPECT_EQ(mats->capacity, 4u);
  kelm3d_destroy_material_list(mats);
  kelm3d_destroy_vertex_list(list);
}

// Flag 0 returns the same pointer with the mesh refcount raised, and the test expects the vertex
// list's count to reach 2 as well. The first destroy then frees nothing and only drops both counts
// by one.
TEST_F(CoreTest, CopyWithFlagZeroSharesMeshAndLists) {
  kelm3d_mesh* m = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}});
  kelm3d_mesh* same = kelm3d_copy_mesh(m, 0);
  EXPECT_EQ(same, m);
  EXPECT_EQ(m->refcount, 2u);
  EXPECT_EQ(m->vertices->refcount, 2u);
  const size_t live = kelm3d_alloc_live_count();
  kelm3d_destroy_mesh(m);
  EXPECT_EQ(kelm3d_alloc_live_count(), live);  // one holder remains
  EXPECT_EQ(m->vertices->refcount, 1u);
  kelm3d_destroy_mesh(m);
  // The second destroy releases the last hold, so blocks are now freed.
  EXPECT_LT(kelm3d_alloc_live_count(), live);
}

// KELM3D_COPY_VERTICES gives a new mesh with its own vertex list while sharing the face list,
// whose refcount counts the copy. Writes to the copy's vertices leave the original unchanged, and
// the bounding box is carried over.
TEST_F(CoreTest, PartialCopyOwnsFlaggedListsAndSharesTheRest) {
  kelm3d_mesh* m = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}});
  kelm3d_mesh* c = kelm3d_copy_mesh(m, KELM3D_COPY_VERTICES);
  ASSERT_NE(c, m);
  EXPECT_NE(c->vertices, m->vertices);
  EXPECT_EQ(c->faces, m->faces);
  EXPECT_EQ(m->faces->refcount, 2u);
  c->vertices->items[0].x = 5;
  EXPECT_EQ(m->vertices->items[0].x, 0.0f);
  EXPECT_EQ(c->bbox_max[0], 1.0f);
  kelm3d_destroy_mesh(c);
  EXPECT_EQ(m->faces->refcount, 1u);
  kelm3d_destroy_mesh(m);
}

// Two flag-0 copies make three holds on one mesh. A list set on it afterwards must survive the
// first two destroys and go only with the third.
TEST_F(CoreTest, SetVertexListOnSharedMeshFreesNewListWithLastHolder) {
  kelm3d_mesh* m = make_mesh({{0, 0, 0}});
  kelm3d_copy_mesh(m, 0);
  kelm3d_copy_mesh(m, 0);
  kelm3d_vertex_list* fresh = kelm3d_create_vertex_list(4);
  kelm3d_set_vertex_list(m, fresh);
  EXPECT_EQ(m->vertices, fresh);
  kelm3d_destroy_mesh(m);
  kelm3d_destroy_mesh(m);
  EXPECT_EQ(fresh->refcount, 1u);  // still held by the last holder
  const size_t live = kelm3d_alloc_live_count();
  kelm3d_destroy_mesh(m);
  EXPECT_LT(kelm3d_alloc_live_count(), live);
}

// A quad 0,1,2,3 is split into a fan from its first corner, giving faces (0,1,2) and (0,2,3), both
// with material 7. The call returns 1 here, the index of the last face added. Fewer than 3 corners
// or a null mesh return -1 and add nothing.
TEST_F(CoreTest, AddPolygonMakesFan) {
  kelm3d_mesh* m = make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  const uint32_t quad[4] = {0, 1, 2, 3};
  EXPECT_EQ(kelm3d_add_polygon(m, quad, 4, 7), 1);
  ASSERT_EQ(m->faces->count, 2u);
  const kelm3d_face& f1 = m->faces->items[1];
  EXPECT_EQ(f1.v[0], 0u);
  EXPECT_EQ(f1.v[1], 2u);
  EXPECT_EQ(f1.v[2], 3u);
  EXPECT_EQ(f1.material, 7);
  EXPECT_EQ(kelm3d_add_polygon(m, quad, 2, 0), -1);
  EXPECT_EQ(m->faces->count, 2u);
  EXPECT_EQ(kelm3d_add_polygon(nullptr, quad, 3, 0), -1);
  kelm3d_destroy_mesh(m);
}

TEST_F(CoreTest, PlanesNormalsAndDegenerateFaces) {
  // Face 0 is a real triangle in z = 2; face 1 is degenerate and used alone by vertex 3.
  kelm3d_mesh* m = make_mesh({{0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {5, 5, 5}}, {{{0, 1, 2}}, {{3, 3, 3}}});
  const kelm3d_face& f = m->faces->items[0];
  // Face 0 lies in z = 2, so its normal is (0,0,1) and d = -n·p = -2.
  EXPECT_FLOAT_EQ(f.nz, 1.0f);
  EXPECT_FLOAT_EQ(f.d, -2.0f);
  // The degenerate face gets a zero normal, and vertex 3, which only it touches, gets a zero
  // vertex normal too.
  const kelm3d_face& g = m->faces->items[1];
  EXPECT_EQ(g.nx, 0.0f);
  EXPECT_EQ(g.ny, 0.0f);
  EXPECT_EQ(g.nz, 0.0f);
  EXPECT_FLOAT_EQ(vert(m, 0).nz, 1.0f);
  EXPECT_EQ(vert(m, 3).nx, 0.0f);
  EXPECT_EQ(vert(m, 3).nz, 0.0f);
  // Flipping reverses each face's winding, which swaps its first and last corners, and negates the
  // face normal, d and the vertex normals.
  kelm3d_flip_mesh(m);
  EXPECT_EQ(m->faces->items[0].v[0], 2u);
  EXPECT_EQ(m->faces->items[0].v[2], 0u);
  EXPECT_FLOAT_EQ(m->faces->items[0].nz, -1.0f);
  EXPECT_FLOAT_EQ(m->faces->items[0].d, 2.0f);
  EXPECT_FLOAT_EQ(vert(m, 0).nz, -1.0f);
  // Flipping one face by index also recomputes the normals of its vertices, so vertex 1 turns back
  // to +z.
  kelm3d_flip_face(m, 0);
  EXPECT_FLOAT_EQ(m->faces->items[0].nz, 1.0f);
  EXPECT_FLOAT_EQ(vert(m, 1).nz, 1.0f);
  kelm3d_flip_face(m, 99);  // past the end: nothing
  kelm3d_destroy_mesh(m);
}

TEST_F(CoreTest, BoundingBox) {
  kelm3d_mesh* m = make_mesh({{1, -2, 3}, {-1, 4, 0}});
  EXPECT_EQ(m->bbox_min[0], -1.0f);
  EXPECT_EQ(m->bbox_min[1], -2.0f);
  EXPECT_EQ(m->bbox_max[1], 4.0f);
  EXPECT_EQ(m->bbox_max[2], 3.0f);
  // With no vertices, bbox_min falls back to zeros instead of keeping the old extents.
  m->vertices->count = 0;
  kelm3d_compute_bbox(m);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(m->bbox_min[k], 0.0f);
  kelm3d_destroy_mesh(m);
}

// Appending b to a shifts b's vertex indices by a's 3 vertices. b's material 0, "M", is matched by
// name to a's entry 1, and a material past the end of b's list becomes -1. "y", unknown to a, is
// added as entry 2. Appending a mesh to itself or appending null returns 1 and changes nothing.
TEST_F(CoreTest, AppendShiftsIndicesAndMergesMaterialsByName) {
  kelm3d_mesh* a = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}});
  kelm3d_mesh* b = make_mesh({{0, 0, 5}, {1, 0, 5}, {0, 1, 5}}, {{{0, 1, 2}}, {{2, 1, 0}}});
  a->materials = kelm3d_create_material_list(2);
  kelm3d_material x = material("x"), m = material("M", 1, 2, 3);
  kelm3d_add_material_to_list(a->materials, &x);
  kelm3d_add_material_to_list(a->materials, &m);
  b->materials = kelm3d_create_material_list(2);
  kelm3d_material y = material("y");
  kelm3d_add_material_to_list(b->materials, &m);
  kelm3d_add_material_to_list(b->materials, &y);
  b->faces->items[0].material = 0;  // "M": already at position 1 in a
  b->faces->items[1].material = 9;  // out of range
  ASSERT_EQ(kelm3d_append_mesh(a, b), 0);
  EXPECT_EQ(a->vertices->count, 6u);
  ASSERT_EQ(a->faces->count, 3u);
  EXPECT_EQ(a->faces->items[1].v[0], 3u);
  EXPECT_EQ(a->faces->items[1].material, 1);
  EXPECT_EQ(a->faces->items[2].material, -1);
  ASSERT_EQ(a->materials->count, 3u);
  EXPECT_STREQ(a->materials->items[2].name, "y");
  EXPECT_EQ(a->bbox_max[2], 5.0f);
  EXPECT_EQ(kelm3d_append_mesh(a, a), 1);
  EXPECT_EQ(a->vertices->count, 6u);
  EXPECT_EQ(kelm3d_append_mesh(a, nullptr), 1);
  kelm3d_destroy_mesh(a);
  kelm3d_destroy_mesh(b);
}

// When a has no materials, append gives it a list of its own rather than b's. b's edges come after
// a's 3, with vertex indices shifted by 3 and face indices by 1, while KELM3D_NONE is kept as is.
// Vertex edge slots shift by 3 edges.
TEST_F(CoreTest, AppendCopiesMaterialsAndShiftsEdges) {
  kelm3d_mesh* a = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}});
  kelm3d_mesh* b = make_mesh({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, {{{0, 1, 2}}});
  kelm3d_build_edges(a);
  kelm3d_build_edges(b);
  b->materials = kelm3d_create_material_list(1);
  kelm3d_material m = material("only");
  kelm3d_add_material_to_list(b->materials, &m);
  ASSERT_EQ(kelm3d_append_mesh(a, b), 0);
  ASSERT_NE(a->materials, nullptr);
  EXPECT_NE(a->materials, b->materials);
  ASSERT_EQ(a->edges->count, 6u);
  const kelm3d_edge& e = a->edges->items[3];
  EXPECT_EQ(e.a, 3u);
  EXPECT_EQ(e.face1, 1u);
  EXPECT_EQ(e.face2, KELM3D_NONE);
  EXPECT_EQ(vert(a, 3).edges[0], b->vertices->items[0].edges[0] + 3);
  kelm3d_destroy_mesh(a);
  kelm3d_destroy_mesh(b);
}

// A square split along 0-2 has 5 distinct sides, and only the diagonal has two faces. Face 1's
// first side (0,2) is face 0's third side (2,0), so both name one edge.
TEST_F(CoreTest, BuildEdgesOfTwoTrianglesSharingASide) {
  kelm3d_mesh* m = make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{{0, 1, 2}}, {{0, 2, 3}}});
  kelm3d_build_edges(m);
  ASSERT_EQ(m->edges->count, 5u);
  int shared = 0;
  for (uint32_t i = 0; i < 5; ++i) {
    const kelm3d_edge& e = m->edges->items[i];
    if (e.face2 != KELM3D_NONE) {
      ++shared;
      EXPECT_EQ(e.face1, 0u);
      EXPECT_EQ(e.face2, 1u);
    }
  }
  EXPECT_EQ(shared, 1);
  EXPECT_EQ(vert(m, 0).edge_count, 3u);
  EXPECT_EQ(vert(m, 1).edge_count, 2u);
  EXPECT_EQ(m->faces->items[1].e[0], m->faces->items[0].e[2]);
  kelm3d_destroy_mesh(m);
}

TEST_F(CoreTest, BuildEdgesOfClosedTorus) {
  GraphBytes g;
  // The edge count expected below, 3·20·20 = 1200, equals V + F for a 20×20 grid of 400 vertices
  // and 800 triangles.
  g.node(KELM3D_TORUS).u8(20).floats({1, 0.25f}).end();
  kelm3d_mesh* m = load(g.bytes);
  ASSERT_NE(m, nullptr);
  kelm3d_build_edges(m);
  ASSERT_EQ(m->edges->count, 3u * 20 * 20);  // V - E + F = 0
  for (uint32_t f = 0; f < m->faces->count; ++f) {
    const kelm3d_face& face = m->faces->items[f];
    for (int k = 0; k < 3; ++k) {
      const uint32_t a = face.v[k], b = face.v[(k + 1) % 3];
      // face.e[k] must be the edge from corner k to corner (k+1) mod 3, which find_edge looks up
      // in either direction.
      ASSERT_EQ(face.e[k], uint32_t(kelm3d_find_edge(m->edges, a, b)));
      const kelm3d_edge& e = m->edges->items[face.e[k]];
      EXPECT_TRUE(e.face1 == f || e.face2 == f);
      EXPECT_NE(e.face2, KELM3D_NONE);  // closed: every side has two faces
    }
  }
  // Each vertex of a triangulated quad grid lies on 6 edges.
  for (uint32_t i = 0; i < m->vertices->count; ++i) EXPECT_EQ(vert(m, i).edge_count, 6u);
  kelm3d_destroy_mesh(m);
}

TEST_F(CoreTest, BuildEdgesKeepsVertexSlotsAtPoles) {
  // A fan of 16 triangles round vertex 0: 32 edges, 16 of them meet at vertex 0.
  std::vector<std::array<float, 3>> pts{{0, 0, 0}};
  std::vector<std::array<uint32_t, 3>> faces;
  for (uint32_t i = 0; i < 16; ++i) {
    float a = float(i) * 0.39f;
    pts.push_back({std::cos(a), std::sin(a), 0});
    faces.push_back({0, 1 + i, 1 + (i + 1) % 16});
  }
  kelm3d_mesh* m = make_mesh(pts, faces);
  kelm3d_build_edges(m);
  EXPECT_EQ(m->edges->count, 32u);
  // Vertex 0 meets 16 edges, but edge_count stops at KELM3D_VERTEX_EDGE_SLOTS, and each kept slot
  // still holds a real edge index below 32.
  EXPECT_EQ(vert(m, 0).edge_count, KELM3D_VERTEX_EDGE_SLOTS);
  for (uint32_t k = 0; k < KELM3D_VERTEX_EDGE_SLOTS; ++k) EXPECT_LT(vert(m, 0).edges[k], 32u);
  kelm3d_destroy_mesh(m);
}

// The indexed searches must give what a front-to-back scan gives.
TEST_F(CoreTest, FindVertexMatchesLinearScan) {
  // A fixed seed makes failures repeatable. Coordinates come from a small grid so queries often
  // hit duplicates, where the scan returns the first match and the index must agree.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coord(-3, 3);
  kelm3d_vertex_list* list = kelm3d_create_vertex_list(0);
  auto scan = [&](float x, float y, float z) {
    for (uint32_t i = 0; i < list->count; ++i)
      if (list->items[i].x == x && list->items[i].y == y && list->items[i].z == z) return int32_t(i);
    return int32_t(-1);
  };
  for (int round = 0; round < 3000; ++round) {
    kelm3d_vertex v{};
    v.x = float(coord(rng)) * 0.5f;
    v.y = float(coord(rng));
    // Every fifth vertex has z = -0.0, which == treats as equal to 0.0. The query after the loop
    // checks that the index does too.
    v.z = round % 5 == 0 ? -0.0f : float(coord(rng));
    kelm3d_add_vertex_to_list(list, &v);
    float qx = float(coord(rng)) * 0.5f, qy = float(coord(rng)), qz = float(coord(rng));
    ASSERT_EQ(kelm3d_find_vertex(list, qx, qy, qz), scan(qx, qy, qz)) << round;
  }
  EXPECT_EQ(kelm3d_find_vertex(list, 0.0f, 0.0f, -0.0f), scan(0.0f, 0.0f, 0.0f));
  // NaN never compares equal, so it finds nothing.
  EXPECT_EQ(kelm3d_find_vertex(list, NAN, 0.0f, 0.0f), -1);
  // Writing positions directly, then announcing it.
  list->items[list->count - 1].x = 100.0f;
  // Direct writes to items bypass the index, so this call must come before the next search.
  kelm3d_vertex_list_changed(list);
  EXPECT_EQ(kelm3d_find_vertex(list, 100.0f, list->items[list->count - 1].y, list->items[list->count - 1].z),
            int32_t(list->count - 1));
  // Emptying the list and refilling it.
  list->count = 0;
  for (int i = 0; i < 40; ++i) {
    kelm3d_vertex v{};
    v.x = float(1000 + i);
    kelm3d_add_vertex_to_list(list, &v);
  }
  // count was reset without the changed call, yet the refill must still be found, and the old
  // entries must not be.
  EXPECT_EQ(kelm3d_find_vertex(list, 1039.0f, 0, 0), 39);
  EXPECT_EQ(kelm3d_find_vertex(list, 0.0f, 0, 0), -1);
  EXPECT_EQ(kelm3d_find_vertex(nullptr, 0, 0, 0), -1);
  kelm3d_destroy_vertex_list(list);
}

// 500 chained edges (i,i+1) are followed by a reversed duplicate of edge 10. The search ignores
// direction and returns the lowest index, 10, not 500. A pair never added returns -1.
TEST_F(CoreTest, FindEdgeEitherOrderFirstMatch) {
  kelm3d_edge_list* list = kelm3d_create_edge_list(2);
  for (uint32_t i = 0; i < 500; ++i) {
    kelm3d_edge e{i, i + 1, 0, KELM3D_NONE};
    kelm3d_add_edge_to_list(list, &e);
  }
  kelm3d_edge dup{11, 10, 0, KELM3D_NONE};
  kelm3d_add_edge_to_list(list, &dup);
  EXPECT_EQ(kelm3d_find_edge(list, 11, 10), 10);
  EXPECT_EQ(kelm3d_find_edge(list, 10, 11), 10);
  EXPECT_EQ(kelm3d_find_edge(list, 499, 500), 499);
  EXPECT_EQ(kelm3d_find_edge(list, 0, 2), -1);
  EXPECT_EQ(kelm3d_find_edge(nullptr, 0, 1), -1);
  kelm3d_destroy_edge_list(list);
}

// Matching is by name, and an empty list, an unknown name and a null list each give -1.
TEST_F(CoreTest, FindMaterialByName) {
  kelm3d_material_list* list = kelm3d_create_material_list(0);
  kelm3d_material a = material("alpha"), b = material("beta");
  EXPECT_EQ(kelm3d_find_material(list, &a), -1);
  kelm3d_add_material_to_list(list, &a);
  kelm3d_add_material_to_list(list, &b);
  EXPECT_EQ(kelm3d_find_material(list, &b), 1);
  kelm3d_material c = material("gamma");
  EXPECT_EQ(kelm3d_find_material(list, &c), -1);
  EXPECT_EQ(kelm3d_find_material(nullptr, &a), -1);
  kelm3d_destroy_material_list(list);
}

// The inverse of a pure rotation is its transpose, checked on the 3×3 block. A matrix with nothing
// above 1e-6 in its pivot column counts as singular, and the output is all zeros.
TEST(MatrixTest, InverseOfIdentityRotationAndSingular) {
  float id[16], inv[16];
  kelm3d_mat4_identity(id);
  kelm3d_mat4_inverse(id, inv);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(inv[i], id[i]);

  float r[16];
  kelm3d_mat4_rotation_xyz(r, 0.3f, -1.1f, 2.0f);
  kelm3d_mat4_inverse(r, inv);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(inv[i * 4 + j], r[j * 4 + i], 1e-6f);

  float tiny[16];
  kelm3d_mat4_identity(tiny);
  tiny[0] = 1e-6f;  // column 0 holds nothing above 1e-6
  kelm3d_mat4_inverse(tiny, inv);
  for (float v : inv) EXPECT_EQ(v, 0.0f);
}

// Applying rotation_xyz(a,b,c) to a point must equal applying X(a), then Z(c), then Y(b) in turn.
TEST(MatrixTest, RotationXyzTurnsAboutXThenZThenY) {
  const float a = 0.4f, b = 0.9f, c = -0.7f;
  float m[16], rx[16], ry[16], rz[16];
  kelm3d_mat4_rotation_xyz(m, a, b, c);
  kelm3d_mat4_rotation_x(rx, a);
  kelm3d_mat4_rotation_y(ry, b);
  kelm3d_mat4_rotation_z(rz, c);
  const float p[3] = {0.3f, -1.2f, 2.5f};
  float s1[3], s2[3], s3[3], direct[3];
  kelm3d_mat4_transform_point(rx, p, s1);
  kelm3d_mat4_transform_point(rz, s1, s2);
  kelm3d_mat4_transform_point(ry, s2, s3);
  kelm3d_mat4_transform_point(m, p, direct);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(direct[k], s3[k], 1e-5f);
  // rotation_z with m01 = sin turns +X towards -Y for a positive angle.
  const float x[3] = {1, 0, 0};
  kelm3d_mat4_rotation_z(rz, 0.5f);
  kelm3d_mat4_transform_point(rz, x, s1);
  EXPECT_NEAR(s1[1], -std::sin(0.5f), 1e-6f);
}

// Blocks come zeroed, and a size-0 request still gives a non-null live block. Freeing a pointer
// the allocator never returned, or one already freed, changes no count.
TEST_F(CoreTest, AllocatorFreesOnlyItsOwnBlocksAndAllAtShutdown) {
  const size_t base = kelm3d_alloc_live_count();
  void* a = KELM3D_ALLOC(64);
  void* b = KELM3D_ALLOC(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(a)[63], 0);
  EXPECT_EQ(kelm3d_alloc_live_count(), base + 2);
  int foreign = 0;
  KELM3D_FREE(&foreign);  // not ours: left alone
  KELM3D_FREE(a);
  KELM3D_FREE(a);  // already freed: left alone
  EXPECT_EQ(kelm3d_alloc_live_count(), base + 1);
  // b is left for kelm3d_shutdown (the fixture checks it is gone).
}

// The limit counts live bytes: with room for 1000 more, a 4000-byte request returns null and sets
// kelm3d_error, and the list constructor passes the failure on as null. The old limit is restored
// so later allocations in teardown are not refused.
TEST_F(CoreTest, AllocationBeyondLimitFailsWithCodeOne) {
  const size_t previous = kelm3d_set_alloc_limit(kelm3d_alloc_live_bytes() + 1000);
  kelm3d_error = 0;
  EXPECT_EQ(KELM3D_ALLOC(4000), nullptr);
  EXPECT_EQ(kelm3d_error, KELM3D_ERROR_ALLOC);
  EXPECT_EQ(kelm3d_create_vertex_list(1000), nullptr);
  kelm3d_set_alloc_limit(previous);
}

}  // namespace
