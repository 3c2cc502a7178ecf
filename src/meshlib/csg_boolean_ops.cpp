#include "meshlib/csg_boolean_ops.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "meshlib/alloc.h"
#include "meshlib/csg_bboxtree.h"
#include "meshlib/csg_overlaptable.h"

namespace {

// The last two edge slots of a working copy's vertices: the "copied" mark and
// the vertex's index in the result.
constexpr uint32_t kCopiedSlot = KELM3D_VERTEX_EDGE_SLOTS - 2;
constexpr uint32_t kResultSlot = KELM3D_VERTEX_EDGE_SLOTS - 1;
constexpr double kTiny = 1e-20;
constexpr double kOnPlane = 0.00001;

// ---------------------------------------------------------------------------
// Small helpers

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross(const double* a, const double* b, double* out) {
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// A triangle's corners and plane, widened to double.
struct Triangle {
  double p[3][3];
  double n[3];
  double d;
};

void set_triangle(Triangle* t, const float* const p[3], const float* n, float d) {
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) t->p[c][k] = p[c][k];
  for (int k = 0; k < 3; ++k) t->n[k] = n[k];
  t->d = d;
}

void load_face(Triangle* t, const kelm3d_mesh* mesh, uint32_t face) {
  const kelm3d_face& f = mesh->faces->items[face];
  const kelm3d_vertex* v = mesh->vertices->items;
  const float* p[3] = {&v[f.v[0]].x, &v[f.v[1]].x, &v[f.v[2]].x};
  const float n[3] = {f.nx, f.ny, f.nz};
  set_triangle(t, p, n, f.d);
}

// Growable array of face indices.
struct IndexArray {
  uint32_t* items;
  uint32_t count;
  uint32_t capacity;
};

bool push(IndexArray& a, uint32_t value) {
  if (a.count == a.capacity) {
    if (a.capacity > 0x7FFFFFFFu) return false;
    const uint32_t grown = a.capacity ? a.capacity * 2 : 16;
    auto* items = static_cast<uint32_t*>(KELM3D_ALLOC(size_t(grown) * sizeof(uint32_t)));
    if (!items) return false;
    if (a.count) std::memcpy(items, a.items, size_t(a.count) * sizeof(uint32_t));
    KELM3D_FREE(a.items);
    a.items = items;
    a.capacity = grown;
  }
  a.items[a.count++] = value;
  return true;
}

void release(IndexArray& a) {
  KELM3D_FREE(a.items);
  a = IndexArray{};
}

// ---------------------------------------------------------------------------
// Triangle against triangle

bool plane_line(const double* na, double da, const double* nb, double db, csg_line* line) {
  double dir[3];
  cross(na, nb, dir);
  const double dd = dot(dir, dir);
  if (dd < kTiny) return false;
  // The point of the line nearest the origin, in closed form:
  // p = (-da (nb x D) - db (D x na)) / |D|^2 solves na.p = -da, nb.p = -db, D.p = 0
  // and stays accurate for nearly parallel planes.
  double b_x_dir[3], dir_x_a[3];
  cross(nb, dir, b_x_dir);
  cross(dir, na, dir_x_a);
  const double len = std::sqrt(dd);
  for (int k = 0; k < 3; ++k) {
    line->origin[k] = (-da * b_x_dir[k] - db * dir_x_a[k]) / dd;
    line->direction[k] = dir[k] / len;
  }
  line->lower_bounded = line->upper_bounded = false;
  line->lower = 0.0;
  line->upper = 1.0;
  return true;
}

// The span [lo, hi] of the line's parameter over the triangle, from the
// crossings of the line with the triangle's edges in the plane of the two
// axes the triangle's normal favours least; false when no edge is crossed.
bool triangle_span(const csg_line& line, const Triangle& t, double* lo, double* hi) {
  int drop = 0;
  if (std::fabs(t.n[1]) > std::fabs(t.n[0])) drop = 1;
  if (std::fabs(t.n[2]) > std::fabs(t.n[drop])) drop = 2;
  const int a1 = drop == 0 ? 1 : 0;
  const int a2 = drop == 2 ? 1 : 2;
  static const int kEdges[3][2] = {{2, 0}, {0, 1}, {1, 2}};
  csg_line segment{};
  segment.lower_bounded = segment.upper_bounded = true;
  segment.lower = 0.0;
  segment.upper = 1.0;
  const double* o = line.origin;
  const double* dir = line.direction;
  bool any = false;
  for (const auto& edge : kEdges) {
    const double* s = t.p[edge[0]];
    const double* q = t.p[edge[1]];
    const double e1 = q[a1] - s[a1], e2 = q[a2] - s[a2];
    const double g = dir[a1] * e2 - e1 * dir[a2];
    if (std::fabs(g) < kTiny) continue;
    const double w1 = s[a1] - o[a1], w2 = s[a2] - o[a2];
    const double tt = (e2 * w1 - e1 * w2) / g;
    const double ss = -(w2 * dir[a1] - w1 * dir[a2]) / g;
    if (!csg_line_contains(&segment, ss)) continue;
    if (!any || tt < *lo) *lo = tt;
    if (!any || tt > *hi) *hi = tt;
    any = true;
  }
  return any;
}

bool triangles_intersect(const Triangle& a, const Triangle& b) {
  csg_line line;
  if (!plane_line(a.n, a.d, b.n, b.d, &line)) return false;
  double alo = 0, ahi = 0, blo = 0, bhi = 0;
  if (!triangle_span(line, a, &alo, &ahi) || !triangle_span(line, b, &blo, &bhi)) return false;
  return std::fmax(alo, blo) <= std::fmin(ahi, bhi);
}

// ---------------------------------------------------------------------------
// One operation's working state

struct Work {
  kelm3d_mesh* a;
  kelm3d_mesh* b;
  csg_bbox_tree* tree_a;
  csg_bbox_tree* tree_b;
  csg_overlaptable* table_a;  // for each face of A, the faces of B it meets
  csg_overlaptable* table_b;  // for each face of B, the faces of A it meets
  kelm3d_mesh* copy_a;
  kelm3d_mesh* copy_b;
  kelm3d_mesh* result;
  IndexArray fragments;
  IndexArray next_fragments;
};

void release(Work& w) {
  csg_destroy_bbox_tree(w.tree_a);
  csg_destroy_bbox_tree(w.tree_b);
  csg_destroy_overlaptable(w.table_a);
  csg_destroy_overlaptable(w.table_b);
  kelm3d_destroy_mesh(w.copy_a);
  kelm3d_destroy_mesh(w.copy_b);
  kelm3d_destroy_mesh(w.result);
  release(w.fragments);
  release(w.next_fragments);
  w = Work{};
}

// Finds the intersecting triangle pairs of A and B by walking both trees
// together and records each pair in both tables.
bool find_pairs(Work& w) {
  const csg_bbox_node* ra = csg_bbox_root(w.tree_a);
  const csg_bbox_node* rb = csg_bbox_root(w.tree_b);
  if (!ra || !rb || !csg_box_overlap(&ra->box, &rb->box)) return true;

  struct Pair {
    const csg_bbox_node* a;
    const csg_bbox_node* b;
  };
  // Every pending pair was pushed by one descent along the current path.
  const size_t capacity = size_t(w.tree_a->depth) + w.tree_b->depth + 2;
  Pair* stack = static_cast<Pair*>(KELM3D_ALLOC(capacity * sizeof(Pair)));
  if (!stack) return false;
  size_t top = 0;
  stack[top++] = Pair{ra, rb};
  bool ok = true;
  Triangle ta, tb;
  while (ok && top > 0) {
    Pair p = stack[--top];
    while (csg_box_overlap(&p.a->box, &p.b->box)) {
      if (p.a->kind == CSG_INNER || p.b->kind == CSG_INNER) {
        const bool down_b = p.a->kind == CSG_LEAF ||
                            (p.b->kind == CSG_INNER && csg_box_largest_half(&p.b->box) > csg_box_largest_half(&p.a->box));
        if (down_b) {
          stack[top++] = Pair{p.a, p.b->second};
          p.b = p.b->first;
        } else {
          stack[top++] = Pair{p.a->second, p.b};
          p.a = p.a->first;
        }
        continue;
      }
      load_face(&ta, w.a, p.a->triangle);
      load_face(&tb, w.b, p.b->triangle);
      if (triangles_intersect(ta, tb)) {
        ok = csg_add_index_to_polygon_list(&w.table_b->lists[p.b->triangle], p.a->triangle) == 0 &&
             csg_add_index_to_polygon_list(&w.table_a->lists[p.a->triangle], p.b->triangle) == 0;
      }
      break;
    }
  }
  KELM3D_FREE(stack);
  return ok;
}

// ---------------------------------------------------------------------------
// Splitting

// Splits face k of m by the plane (n, d). The pieces (face k itself first,
// then appended faces) go to `out`; a face the plane does not cross goes
// there unchanged. False when memory runs out.
bool split_face(kelm3d_mesh* m, uint32_t k, const double* n, double d, IndexArray& out) {
  const kelm3d_face face = m->faces->items[k];
  kelm3d_vertex corner[3];
  double s[3];
  int side[3];
  bool below = false, above = false;
  for (int c = 0; c < 3; ++c) {
    corner[c] = m->vertices->items[face.v[c]];
    const double p[3] = {corner[c].x, corner[c].y, corner[c].z};
    s[c] = dot(n, p) + d;
    side[c] = std::fabs(s[c]) < kOnPlane ? 0 : (s[c] < 0.0 ? 1 : 2);
    below = below || side[c] == 1;
    above = above || side[c] == 2;
  }
  if (!(below && above)) return push(out, k);

  // Walk the corners; the corner before the first is the third.
  uint32_t neg[6], pos[6];
  int nn = 0, np = 0;
  for (int c = 0; c < 3; ++c) {
    const int q = (c + 2) % 3;
    if ((side[c] == 1 && side[q] == 2) || (side[c] == 2 && side[q] == 1)) {
      const kelm3d_vertex& vq = corner[q];
      const kelm3d_vertex& vc = corner[c];
      const double e[3] = {double(vc.x) - vq.x, double(vc.y) - vq.y, double(vc.z) - vq.z};
      const double f = -(s[q] / dot(n, e));
      kelm3d_vertex x;
      std::memset(&x, 0, sizeof x);
      x.x = float(vq.x + f * e[0]);
      x.y = float(vq.y + f * e[1]);
      x.z = float(vq.z + f * e[2]);
      x.u = float(vq.u + f * (double(vc.u) - vq.u));
      x.v = float(vq.v + f * (double(vc.v) - vq.v));
      x.edges[kResultSlot] = KELM3D_NONE;
      const int32_t index = kelm3d_add_vertex_to_list(m->vertices, &x);
      if (index < 0) return false;
      neg[nn++] = uint32_t(index);
      pos[np++] = uint32_t(index);
    }
    if (side[c] != 2) neg[nn++] = face.v[c];
    if (side[c] != 1) pos[np++] = face.v[c];
  }

  // Fan both lists. The first negative triangle replaces the face.
  kelm3d_face& first = m->faces->items[k];
  first.v[0] = neg[0];
  first.v[1] = neg[1];
  first.v[2] = neg[2];
  if (!push(out, k)) return false;
  kelm3d_face piece = face;
  auto append = [&](uint32_t i0, uint32_t i1, uint32_t i2) {
    piece.v[0] = i0;
    piece.v[1] = i1;
    piece.v[2] = i2;
    const int32_t index = kelm3d_add_face_to_list(m->faces, &piece);
    return index >= 0 && push(out, uint32_t(index));
  };
  for (int i = 3; i < nn; ++i)
    if (!append(neg[0], neg[i - 1], neg[i])) return false;
  for (int i = 1; i + 1 < np; ++i)
    if (!append(pos[0], pos[i], pos[i + 1])) return false;
  return true;
}

// Splits the faces of m (a copy of a mesh M whose overlap table is `table`)
// by the planes of the faces of `other` that the table lists. Only M's own
// faces are visited; pieces are split further by the later listed faces.
bool split_mesh(Work& w, kelm3d_mesh* m, const kelm3d_mesh* other, const csg_overlaptable* table) {
  Triangle cut, fragment;
  for (uint32_t i = 0; i < table->count; ++i) {
    const csg_polygon_index_list* list = &table->lists[i];
    if (list->count == 0) continue;
    w.fragments.count = 0;
    if (!push(w.fragments, i)) return false;
    for (uint32_t j = 0; j < list->count; ++j) {
      load_face(&cut, other, list->indices[j]);
      w.next_fragments.count = 0;
      for (uint32_t f = 0; f < w.fragments.count; ++f) {
        const uint32_t k = w.fragments.items[f];
        load_face(&fragment, m, k);
        const bool ok = triangles_intersect(fragment, cut) ? split_face(m, k, cut.n, cut.d, w.next_fragments)
                                                           : push(w.next_fragments, k);
        if (!ok) return false;
      }
      IndexArray t = w.fragments;
      w.fragments = w.next_fragments;
      w.next_fragments = t;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Classification
//
// A face is classified by the nearest face of the other mesh that a ray from
// its centroid along +X meets: inside when the centroid lies behind that
// face's plane. Faces lying in a plane of the other mesh (coplanar faces) are
// a known limit of this test: their ray may start on the other surface, miss
// it (a hit at t = 0 does not count) and take its answer from a farther face.

bool classify_mesh(kelm3d_mesh* m, const kelm3d_mesh* other, const csg_bbox_tree* tree) {
  const csg_bbox_node* root = csg_bbox_root(tree);
  // Depth-first with both children pushed: never more than depth + 1 pending.
  const csg_bbox_node** stack =
      static_cast<const csg_bbox_node**>(KELM3D_ALLOC((size_t(tree->depth) + 2) * sizeof(*stack)));
  if (!stack) return false;
  const kelm3d_vertex* ov = other->vertices->items;
  const kelm3d_face* of = other->faces->items;
  const uint32_t nf = kelm3d_face_count(m);
  for (uint32_t i = 0; i < nf; ++i) {
    kelm3d_face& face = m->faces->items[i];
    const kelm3d_vertex* v = m->vertices->items;
    float c[3];
    for (int k = 0; k < 3; ++k)
      c[k] = ((&v[face.v[0]].x)[k] + (&v[face.v[1]].x)[k] + (&v[face.v[2]].x)[k]) * 0.33333334f;
    const double o[3] = {c[0], c[1], c[2]};

    double nearest = std::numeric_limits<double>::infinity();
    const kelm3d_face* hit = nullptr;
    size_t top = 0;
    stack[top++] = root;
    while (top > 0) {
      const csg_bbox_node* r = stack[--top];
      const csg_box& b = r->box;
      if (b.centre[0] - b.half[0] > nearest + o[0]) continue;
      if (b.centre[0] + b.half[0] < o[0]) continue;
      if (o[1] < b.centre[1] - b.half[1] || o[1] > b.centre[1] + b.half[1]) continue;
      if (o[2] < b.centre[2] - b.half[2] || o[2] > b.centre[2] + b.half[2]) continue;
      if (r->kind == CSG_INNER) {
        stack[top++] = r->second;
        stack[top++] = r->first;
        continue;
      }
      const kelm3d_face& tf = of[r->triangle];
      const double n[3] = {tf.nx, tf.ny, tf.nz};
      const double q = n[0];  // ray direction (1, 0, 0) . n
      if (std::fabs(q) < kTiny) continue;
      const double side = dot(n, o) + tf.d;
      const double t = -side / q;
      if (!(t > 0.0)) continue;
      const bool behind = side < 0.0;
      bool inside = true;
      static const int kEdges[3][2] = {{2, 0}, {0, 1}, {1, 2}};
      for (const auto& e : kEdges) {
        const kelm3d_vertex& pa = ov[tf.v[e[0]]];
        const kelm3d_vertex& pb = ov[tf.v[e[1]]];
        const double a[3] = {pa.x - o[0], pa.y - o[1], pa.z - o[2]};
        const double bb[3] = {pb.x - o[0], pb.y - o[1], pb.z - o[2]};
        double mm[3];
        cross(a, bb, mm);
        // m . (H - origin) with H - origin = (t, 0, 0) must be <= 0 seen from
        // the front and > 0 from behind. A hit exactly on an edge (value 0)
        // counts from both sides, so that a ray through the edge two faces
        // share is not lost between them.
        const double value = mm[0] * t;
        if (value != 0.0 && (value <= 0.0) == behind) {
          inside = false;
          break;
        }
      }
      if (inside && t < nearest) {
        nearest = t;
        hit = &tf;
      }
    }
    const bool in = hit && double(hit->nx) * c[0] + double(hit->ny) * c[1] + double(hit->nz) * c[2] + hit->d < 0.0;
    face.classification = in ? 1 : 2;
  }
  KELM3D_FREE(stack);
  return true;
}

void clear_copied_marks(kelm3d_mesh* m) {
  for (uint32_t i = 0; i < kelm3d_vertex_count(m); ++i) m->vertices->items[i].edges[kCopiedSlot] = 0;
}

// ---------------------------------------------------------------------------
// Collection

bool collect(kelm3d_mesh* r, kelm3d_mesh* m, int keep, bool turn) {
  if (!r->vertices && !(r->vertices = kelm3d_create_vertex_list(kelm3d_vertex_count(m)))) return false;
  if (!r->faces && !(r->faces = kelm3d_create_face_list(kelm3d_face_count(m)))) return false;
  if (!r->materials && m->materials && !(r->materials = kelm3d_create_material_list(32))) return false;
  const uint32_t nf = kelm3d_face_count(m);
  for (uint32_t i = 0; i < nf; ++i) {
    const kelm3d_face f = m->faces->items[i];
    if (f.classification != keep) continue;
    kelm3d_face out;
    std::memset(&out, 0, sizeof out);
    out.nx = f.nx;
    out.ny = f.ny;
    out.nz = f.nz;
    out.d = f.d;
    out.classification = f.classification;
    out.material = -1;
    if (m->materials && f.material >= 0 && uint32_t(f.material) < m->materials->count) {
      const kelm3d_material mat = m->materials->items[f.material];
      int32_t index = kelm3d_find_material(r->materials, &mat);
      if (index < 0) index = kelm3d_add_material_to_list(r->materials, &mat);
      if (index < 0) return false;
      out.material = index;
    }
    for (int c = 0; c < 3; ++c) {
      kelm3d_vertex& src = m->vertices->items[f.v[c]];
      if (src.edges[kCopiedSlot] == 0) {
        kelm3d_vertex copy = src;
        copy.edge_count = 0;
        std::memset(copy.edges, 0, sizeof copy.edges);
        const int32_t index = kelm3d_add_vertex_to_list(r->vertices, &copy);
        if (index < 0) return false;
        src.edges[kResultSlot] = uint32_t(index);
        src.edges[kCopiedSlot] = 1;
      }
      out.v[c] = src.edges[kResultSlot];
    }
    const int32_t index = kelm3d_add_face_to_list(r->faces, &out);
    if (index < 0) return false;
    if (turn) kelm3d_flip_face(r, uint32_t(index));
  }
  return true;
}

// A mesh the operation can work on: vertices, faces, every index in range.
bool usable(const kelm3d_mesh* m) {
  const uint32_t nv = kelm3d_vertex_count(m);
  const uint32_t nf = kelm3d_face_count(m);
  if (nv == 0 || nf == 0) return false;
  for (uint32_t i = 0; i < nf; ++i) {
    const kelm3d_face& f = m->faces->items[i];
    if (f.v[0] >= nv || f.v[1] >= nv || f.v[2] >= nv) return false;
  }
  return true;
}

// Partners listed in a table: each split adds at most two vertices and two faces.
uint32_t listed_pairs(const csg_overlaptable* table) {
  size_t pairs = 0;
  for (uint32_t i = 0; i < table->count; ++i) pairs += table->lists[i].count;
  return pairs > KELM3D_MAX_ITEMS ? KELM3D_MAX_ITEMS : uint32_t(pairs);
}

uint32_t room(uint32_t count, uint32_t extra) {
  const size_t n = size_t(count) + extra;
  return n > KELM3D_MAX_ITEMS ? KELM3D_MAX_ITEMS : uint32_t(n);
}

// A full copy of the vertices, faces and materials of m (what the operation
// reads and changes), with room for `extra` more vertices and faces so that
// splitting rarely has to grow the lists.
kelm3d_mesh* working_copy(const kelm3d_mesh* m, uint32_t extra) {
  kelm3d_mesh* copy = kelm3d_new_mesh();
  if (!copy) return nullptr;
  const uint32_t nv = kelm3d_vertex_count(m), nf = kelm3d_face_count(m);
  copy->vertices = kelm3d_create_vertex_list(room(nv, extra));
  copy->faces = kelm3d_create_face_list(room(nf, extra));
  if (m->materials) copy->materials = kelm3d_copy_material_list(m->materials);
  if (!copy->vertices || !copy->faces || (m->materials && !copy->materials)) {
    kelm3d_destroy_mesh(copy);
    return nullptr;
  }
  std::memcpy(copy->vertices->items, m->vertices->items, size_t(nv) * sizeof(kelm3d_vertex));
  std::memcpy(copy->faces->items, m->faces->items, size_t(nf) * sizeof(kelm3d_face));
  copy->vertices->count = nv;
  copy->faces->count = nf;
  std::memcpy(copy->bbox_min, m->bbox_min, sizeof copy->bbox_min);
  std::memcpy(copy->bbox_max, m->bbox_max, sizeof copy->bbox_max);
  return copy;
}

// Sizes the result's lists for the faces about to be collected.
bool reserve_result(kelm3d_mesh* r, const kelm3d_mesh* ma, int keep_a, const kelm3d_mesh* mb, int keep_b) {
  size_t faces = 0, vertices = 0;
  for (const auto& [m, keep] : {std::make_pair(ma, keep_a), std::make_pair(mb, keep_b)}) {
    size_t kept = 0;
    for (uint32_t i = 0; i < kelm3d_face_count(m); ++i) kept += m->faces->items[i].classification == keep;
    faces += kept;
    vertices += kept * 3 < kelm3d_vertex_count(m) ? kept * 3 : kelm3d_vertex_count(m);
  }
  if (faces == 0) return true;
  r->vertices = kelm3d_create_vertex_list(vertices > KELM3D_MAX_ITEMS ? KELM3D_MAX_ITEMS : uint32_t(vertices));
  r->faces = kelm3d_create_face_list(faces > KELM3D_MAX_ITEMS ? KELM3D_MAX_ITEMS : uint32_t(faces));
  return r->vertices && r->faces;
}

bool run(Work& w, int keep_a, int keep_b, bool turn_b) {
  if (build_tree(w.a, &w.tree_a) != 0 || build_tree(w.b, &w.tree_b) != 0) return false;
  if (!(w.table_b = csg_create_overlaptable(w.b)) || !(w.table_a = csg_create_overlaptable(w.a))) return false;
  if (!find_pairs(w)) return false;
  const uint32_t extra_a = room(0, 2 * listed_pairs(w.table_a) + 16);
  const uint32_t extra_b = room(0, 2 * listed_pairs(w.table_b) + 16);
  if (!(w.copy_a = working_copy(w.a, extra_a)) || !(w.copy_b = working_copy(w.b, extra_b))) return false;
  if (!split_mesh(w, w.copy_a, w.b, w.table_a) || !split_mesh(w, w.copy_b, w.a, w.table_b)) return false;
  if (!classify_mesh(w.copy_a, w.b, w.tree_b) || !classify_mesh(w.copy_b, w.a, w.tree_a)) return false;
  clear_copied_marks(w.copy_a);
  clear_copied_marks(w.copy_b);
  if (!(w.result = kelm3d_new_mesh()) || !reserve_result(w.result, w.copy_a, keep_a, w.copy_b, keep_b)) return false;
  return collect(w.result, w.copy_a, keep_a, false) && collect(w.result, w.copy_b, keep_b, turn_b);
}

}  // namespace

bool csg_line_contains(const csg_line* line, double t) {
  return (!line->lower_bounded || line->lower - kTiny < t) && (!line->upper_bounded || t + kTiny < line->upper);
}

bool csg_plane_intersection_line(const float* n_a, float d_a, const float* n_b, float d_b, csg_line* line) {
  const double na[3] = {n_a[0], n_a[1], n_a[2]};
  const double nb[3] = {n_b[0], n_b[1], n_b[2]};
  return plane_line(na, d_a, nb, d_b, line);
}

bool csg_triangles_intersect(const float* const a[3], const float* n_a, float d_a, const float* const b[3],
                             const float* n_b, float d_b) {
  Triangle ta, tb;
  set_triangle(&ta, a, n_a, d_a);
  set_triangle(&tb, b, n_b, d_b);
  return triangles_intersect(ta, tb);
}

int csg_boolean_operation(int operation, kelm3d_mesh* a, kelm3d_mesh* b, kelm3d_mesh** result) {
  if (!result) return 1;
  *result = nullptr;
  if (!a || !b || !usable(a) || !usable(b)) return 1;
  int keep_a = 2, keep_b = 2;
  bool turn_b = false;
  if (operation == CSG_INTERSECTION) {
    keep_a = keep_b = 1;
  } else if (operation == CSG_DIFFERENCE) {
    keep_a = 2;
    keep_b = 1;
    turn_b = true;
  }
  Work w{};
  w.a = a;
  w.b = b;
  const bool ok = run(w, keep_a, keep_b, turn_b);
  kelm3d_mesh* mesh = nullptr;
  if (ok && kelm3d_vertex_count(w.result) && kelm3d_face_count(w.result)) {
    mesh = w.result;
    w.result = nullptr;
  }
  release(w);
  if (!mesh) return 1;
  kelm3d_compute_vertex_normals(mesh);
  kelm3d_compute_bbox(mesh);
  *result = mesh;
  return 0;
}

int csg_process_boolean_node(kelm3d_node* node, int operation) {
  kelm3d_mesh* a = node->input_meshes[0];
  kelm3d_mesh* b = node->input_meshes[1];
  if (!a || !b) return 1;
  kelm3d_mesh* out = nullptr;
  const int code = csg_boolean_operation(operation, a, b, &out);
  if (code == 0) kelm3d_set_output(node, out);
  return code;
}
