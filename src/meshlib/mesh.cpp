/*
 * Operations on the mesh record: sharing and copying its four lists, fan triangulation, face
 * planes, vertex normals, box, flipping, appending and rebuilding edge links. The mesh and each
 * list count their holders; sharing raises both counts and destroying lowers them, so storage goes
 * only with its last holder. Face planes must be current before vertex normals, and
 * kelm3d_build_edges fills face edge slots, edge faces and vertex edge slots from the faces.
 */
#include "meshlib/mesh.h"

#include <cstring>

#include "meshlib/alloc.h"
#include "meshlib/array.h"
#include "meshlib/error.h"
#include "meshlib/vector.h"

namespace {

// All three corners index into the vertex list; planes and normals skip faces that fail rather
// than read past the items.
bool valid_face(const kelm3d_face& f, uint32_t vertex_count) {
  return f.v[0] < vertex_count && f.v[1] < vertex_count && f.v[2] < vertex_count;
}

template <class T>
void share_list(kelm3d_list<T>* list) {
  if (list) ++list->refcount;
}

// Room for `needed` items, growing at least twofold so that repeated appends
// stay linear overall.
int grow_for(kelm3d_vertex_list* list, size_t needed) {
  if (needed <= list->capacity) return 0;
  size_t twice = size_t(list->capacity) * 2;
  // Capacity 100: a need of 150 reserves 200 and a need of 250 reserves 250; once doubling would
  // reach KELM3D_MAX_ITEMS, only the need itself is asked for.
  return kelm3d_reserve_vertex_list(list, needed > twice ? needed : (twice < KELM3D_MAX_ITEMS ? twice : needed));
}

int grow_for(kelm3d_face_list* list, size_t needed) {
  if (needed <= list->capacity) return 0;
  size_t twice = size_t(list->capacity) * 2;
  return kelm3d_reserve_face_list(list, needed > twice ? needed : (twice < KELM3D_MAX_ITEMS ? twice : needed));
}

}  // namespace

// An absent mesh or list counts as zero, so counts can be taken before checking which lists exist.
uint32_t kelm3d_vertex_count(const kelm3d_mesh* mesh) {
  return mesh && mesh->vertices ? mesh->vertices->count : 0;
}

uint32_t kelm3d_face_count(const kelm3d_mesh* mesh) { return mesh && mesh->faces ? mesh->faces->count : 0; }

kelm3d_mesh* kelm3d_new_mesh() {
  auto* mesh = static_cast<kelm3d_mesh*>(KELM3D_ALLOC(sizeof(kelm3d_mesh)));
  if (!mesh) return nullptr;
  mesh->refcount = 1;
  return mesh;
}

// While other holders remain, only counts drop: the record's, and each list's that has more than
// one holder. The last holder releases all four lists, each freed only when its own count is one,
// then frees the record.
void kelm3d_destroy_mesh(kelm3d_mesh* mesh) {
  if (!mesh) return;
  if (mesh->refcount > 1) {
    // The lists keep one count for each remaining holder of the mesh.
    --mesh->refcount;
    if (mesh->vertices && mesh->vertices->refcount > 1) kelm3d_destroy_vertex_list(mesh->vertices);
    if (mesh->faces && mesh->faces->refcount > 1) kelm3d_destroy_face_list(mesh->faces);
    if (mesh->edges && mesh->edges->refcount > 1) kelm3d_destroy_edge_list(mesh->edges);
    if (mesh->materials && mesh->materials->refcount > 1) kelm3d_destroy_material_list(mesh->materials);
    return;
  }
  kelm3d_destroy_vertex_list(mesh->vertices);
  kelm3d_destroy_face_list(mesh->faces);
  kelm3d_destroy_edge_list(mesh->edges);
  kelm3d_destroy_material_list(mesh->materials);
  KELM3D_FREE(mesh);
}

// KELM3D_SHARE returns the same record with one more holder on it and on its lists, to be
// destroyed like a copy. Otherwise each set bit copies that list and each clear bit shares it;
// COPY_VERTICES|COPY_FACES copies those two and shares edges and materials.
kelm3d_mesh* kelm3d_copy_mesh(kelm3d_mesh* mesh, uint32_t flags) {
  if (!mesh) return nullptr;
  if (flags == KELM3D_SHARE) {
    ++mesh->refcount;
    share_list(mesh->vertices);
    share_list(mesh->faces);
    share_list(mesh->edges);
    share_list(mesh->materials);
    return mesh;
  }
  kelm3d_mesh* copy = kelm3d_new_mesh();
  if (!copy) return nullptr;
  bool ok = true;
  if (mesh->vertices) {
    if (flags & KELM3D_COPY_VERTICES) {
      copy->vertices = kelm3d_copy_vertex_list(mesh->vertices);
      ok = ok && copy->vertices;
    } else {
      share_list(copy->vertices = mesh->vertices);
    }
  }
  if (mesh->edges) {
    if (flags & KELM3D_COPY_EDGES) {
      copy->edges = kelm3d_copy_edge_list(mesh->edges);
      ok = ok && copy->edges;
    } else {
      share_list(copy->edges = mesh->edges);
    }
  }
  if (mesh->faces) {
    if (flags & KELM3D_COPY_FACES) {
      copy->faces = kelm3d_copy_face_list(mesh->faces);
      ok = ok && copy->faces;
    } else {
      share_list(copy->faces = mesh->faces);
    }
  }
  if (mesh->materials) {
    if (flags & KELM3D_COPY_MATERIALS) {
      copy->materials = kelm3d_copy_material_list(mesh->materials);
      ok = ok && copy->materials;
    } else {
      share_list(copy->materials = mesh->materials);
    }
  }
  std::memcpy(copy->bbox_min, mesh->bbox_min, sizeof copy->bbox_min);
  std::memcpy(copy->bbox_max, mesh->bbox_max, sizeof copy->bbox_max);
  if (!ok) {
    kelm3d_destroy_mesh(copy);
    return nullptr;
  }
  return copy;
}

// The mesh takes over the caller's reference to list and drops its hold on the old one; a null
// list changes nothing.
void kelm3d_set_vertex_list(kelm3d_mesh* mesh, kelm3d_vertex_list* list) {
  if (!mesh || !list) return;
  kelm3d_destroy_vertex_list(mesh->vertices);
  mesh->vertices = list;
}

void kelm3d_set_face_list(kelm3d_mesh* mesh, kelm3d_face_list* list) {
  if (!mesh || !list) return;
  kelm3d_destroy_face_list(mesh->faces);
  mesh->faces = list;
}

// Count 5 gives faces (i0,i1,i2), (i0,i2,i3), (i0,i3,i4). A failed add returns -1 but keeps the
// faces already added.
int32_t kelm3d_add_polygon(kelm3d_mesh* mesh, const uint32_t* indices, uint32_t count, int32_t material) {
  if (!mesh || !indices || count < 3) return -1;
  if (!mesh->faces && !(mesh->faces = kelm3d_create_face_list(4))) return -1;
  int32_t last = -1;
  for (uint32_t k = 1; k + 1 < count; ++k) {
    kelm3d_face f;
    std::memset(&f, 0, sizeof f);
    f.v[0] = indices[0];
    f.v[1] = indices[k];
    f.v[2] = indices[k + 1];
    f.material = material;
    last = kelm3d_add_face_to_list(mesh->faces, &f);
    if (last < 0) return -1;
  }
  return last;
}

// n = normalize((p1-p0) x (p2-p0)) and d = -n·p0, so n·p + d is zero on the plane and positive on
// the side from which the corners run counter-clockwise; (0,0,0), (1,0,0), (0,1,0) give n =
// (0,0,1), d = 0.
void kelm3d_compute_face_planes(kelm3d_mesh* mesh) {
  if (!mesh || !mesh->vertices || !mesh->faces) return;
  const kelm3d_vertex* v = mesh->vertices->items;
  uint32_t nv = mesh->vertices->count;
  for (uint32_t i = 0; i < mesh->faces->count; ++i) {
    kelm3d_face& f = mesh->faces->items[i];
    if (!valid_face(f, nv)) {
      f.nx = f.ny = f.nz = f.d = 0.0f;
      continue;
    }
    const float* p0 = &v[f.v[0]].x;
    const float* p1 = &v[f.v[1]].x;
    const float* p2 = &v[f.v[2]].x;
    float e1[3], e2[3], n[3];
    kelm3d_vec3_sub(p1, p0, e1);
    kelm3d_vec3_sub(p2, p0, e2);
    kelm3d_vec3_cross(e1, e2, n);
    kelm3d_vec3_normalize(n, n);
    f.nx = n[0];
    f.ny = n[1];
    f.nz = n[2];
    f.d = -kelm3d_vec3_dot(n, p0);
  }
}

// Each vertex gets the normalized sum of the unit plane normals of the faces using it, with no
// area weighting, so face planes must be current first.
void kelm3d_compute_vertex_normals(kelm3d_mesh* mesh) {
  if (!mesh || !mesh->vertices) return;
  kelm3d_vertex* v = mesh->vertices->items;
  uint32_t nv = mesh->vertices->count;
  for (uint32_t i = 0; i < nv; ++i) v[i].nx = v[i].ny = v[i].nz = 0.0f;
  if (mesh->faces) {
    for (uint32_t i = 0; i < mesh->faces->count; ++i) {
      const kelm3d_face& f = mesh->faces->items[i];
      if (!valid_face(f, nv)) continue;
      for (int k = 0; k < 3; ++k) {
        kelm3d_vertex& w = v[f.v[k]];
        w.nx += f.nx;
        w.ny += f.ny;
        w.nz += f.nz;
      }
    }
  }
  for (uint32_t i = 0; i < nv; ++i) kelm3d_vec3_normalize(&v[i].nx, &v[i].nx);
}

// Without a vertex list the stored box is kept; an empty list sets a zero box; otherwise the box
// starts at vertex 0 and widens per axis.
void kelm3d_compute_bbox(kelm3d_mesh* mesh) {
  if (!mesh || !mesh->vertices) return;
  const kelm3d_vertex_list* list = mesh->vertices;
  if (list->count == 0) {
    for (int k = 0; k < 3; ++k) mesh->bbox_min[k] = mesh->bbox_max[k] = 0.0f;
    return;
  }
  for (int k = 0; k < 3; ++k) mesh->bbox_min[k] = mesh->bbox_max[k] = (&list->items[0].x)[k];
  for (uint32_t i = 1; i < list->count; ++i) {
    const float* p = &list->items[i].x;
    for (int k = 0; k < 3; ++k) {
      if (p[k] < mesh->bbox_min[k]) mesh->bbox_min[k] = p[k];
      if (p[k] > mesh->bbox_max[k]) mesh->bbox_max[k] = p[k];
    }
  }
}

namespace {
// Swapping corners 0 and 2 reverses the winding, and negating n and d keeps the stored plane
// facing the way the new winding does.
void flip_face_record(kelm3d_face& f) {
  uint32_t t = f.v[0];
  f.v[0] = f.v[2];
  f.v[2] = t;
  f.nx = -f.nx;
  f.ny = -f.ny;
  f.nz = -f.nz;
  f.d = -f.d;
}

void negate_normal(kelm3d_vertex& v) {
  v.nx = -v.nx;
  v.ny = -v.ny;
  v.nz = -v.nz;
}
}  // namespace

void kelm3d_flip_mesh(kelm3d_mesh* mesh) {
  if (!mesh) return;
  if (mesh->faces)
    for (uint32_t i = 0; i < mesh->faces->count; ++i) flip_face_record(mesh->faces->items[i]);
  if (mesh->vertices)
    for (uint32_t i = 0; i < mesh->vertices->count; ++i) negate_normal(mesh->vertices->items[i]);
}

void kelm3d_flip_face(kelm3d_mesh* mesh, uint32_t face) {
  if (!mesh || !mesh->faces || face >= mesh->faces->count) return;
  kelm3d_face& f = mesh->faces->items[face];
  flip_face_record(f);
  uint32_t nv = kelm3d_vertex_count(mesh);
  for (int k = 0; k < 3; ++k)
    if (f.v[k] < nv) negate_normal(mesh->vertices->items[f.v[k]]);
}

// Each step shifts b's indices by a's counts taken up front: with nv = 8, nf = 12, ne = 20, face
// (0,1,2) arrives as (8,9,10) and edge 0 as edge 20. A failing step returns 1, with a keeping what
// earlier steps added.
int kelm3d_append_mesh(kelm3d_mesh* a, kelm3d_mesh* b) {
  if (!a || !b || a == b) return 1;
  const uint32_t nv = kelm3d_vertex_count(a);
  const uint32_t nf = kelm3d_face_count(a);
  const uint32_t ne = a->edges ? a->edges->count : 0;
  const uint32_t bv = kelm3d_vertex_count(b);
  const uint32_t bf = kelm3d_face_count(b);
  const uint32_t be = b->edges ? b->edges->count : 0;
  if (size_t(nv) + bv > KELM3D_MAX_ITEMS || size_t(nf) + bf > KELM3D_MAX_ITEMS ||
      size_t(ne) + be > size_t(3) * KELM3D_MAX_ITEMS) {
    kelm3d_set_error(KELM3D_ERROR_LIMIT);
    return 1;
  }

  // 1. vertices
  if (bv) {
    if (!a->vertices && !(a->vertices = kelm3d_create_vertex_list(bv))) return 1;
    if (grow_for(a->vertices, size_t(nv) + bv)) return 1;
    for (uint32_t i = 0; i < bv; ++i) {
      kelm3d_vertex v = b->vertices->items[i];  // b may share the list with a
      // Vertex edge slots point into b's edges, which step 4 places after a's ne edges; only the
      // slots in use are shifted.
      if (b->edges) {
        uint32_t used = v.edge_count < KELM3D_VERTEX_EDGE_SLOTS ? v.edge_count : KELM3D_VERTEX_EDGE_SLOTS;
        for (uint32_t k = 0; k < used; ++k) v.edges[k] += ne;
      }
      if (kelm3d_add_vertex_to_list(a->vertices, &v) < 0) return 1;
    }
  }

  // 2. materials; remember where each of b's materials went in a.
  const uint32_t bm = b->materials ? b->materials->count : 0;
  // remap[i] is the index in a's list of the first material named like b's material i, or -1.
  int32_t* remap = nullptr;
  if (bm) {
    remap = static_cast<int32_t*>(KELM3D_ALLOC(size_t(bm) * sizeof(int32_t)));
    if (!remap) return 1;
    if (!a->materials) {
      // a takes its own copy of b's list rather than a share, so later additions to a leave b's
      // list alone.
      a->materials = kelm3d_copy_material_list(b->materials);
      if (!a->materials) {
        KELM3D_FREE(remap);
        return 1;
      }
    } else if (a->materials != b->materials) {
      for (uint32_t i = 0; i < bm; ++i) {
        kelm3d_material m = b->materials->items[i];
        if (kelm3d_find_material(a->materials, &m) < 0) kelm3d_add_material_to_list(a->materials, &m);
      }
    }
    for (uint32_t i = 0; i < bm; ++i) remap[i] = kelm3d_find_material(a->materials, &b->materials->items[i]);
  }

  // 3. faces
  bool ok = true;
  if (bf) {
    if (!a->faces && !(a->faces = kelm3d_create_face_list(bf))) ok = false;
    if (ok && grow_for(a->faces, size_t(nf) + bf)) ok = false;
    for (uint32_t i = 0; ok && i < bf; ++i) {
      kelm3d_face f = b->faces->items[i];
      for (int k = 0; k < 3; ++k) f.v[k] += nv;
      // -1 stays -1; an index outside b's list also becomes -1 instead of reading past remap.
      if (f.material != -1) f.material = (f.material >= 0 && uint32_t(f.material) < bm) ? remap[f.material] : -1;
      if (kelm3d_add_face_to_list(a->faces, &f) < 0) ok = false;
    }
  }
  KELM3D_FREE(remap);
  if (!ok) return 1;

  // 4. edges
  if (be) {
    if (!a->edges && !(a->edges = kelm3d_create_edge_list(be))) return 1;
    for (uint32_t i = 0; i < be; ++i) {
      kelm3d_edge e = b->edges->items[i];
      e.a += nv;
      e.b += nv;
      if (e.face1 != KELM3D_NONE) e.face1 += nf;
      if (e.face2 != KELM3D_NONE) e.face2 += nf;
      if (kelm3d_add_edge_to_list(a->edges, &e) < 0) return 1;
    }
  }

  // 5. box
  for (int k = 0; k < 3; ++k) {
    if (b->bbox_min[k] < a->bbox_min[k]) a->bbox_min[k] = b->bbox_min[k];
    if (b->bbox_max[k] > a->bbox_max[k]) a->bbox_max[k] = b->bbox_max[k];
  }
  return 0;
}

namespace {
void add_vertex_edge(kelm3d_vertex& v, uint32_t edge) {
  uint32_t used = v.edge_count < KELM3D_VERTEX_EDGE_SLOTS ? v.edge_count : KELM3D_VERTEX_EDGE_SLOTS;
  for (uint32_t k = 0; k < used; ++k)
    if (v.edges[k] == edge) return;
  // Edges beyond the last slot are not recorded.
  if (used == KELM3D_VERTEX_EDGE_SLOTS) return;
  v.edges[used] = edge;
  v.edge_count = used + 1;
}
}  // namespace

// Each unordered corner pair becomes one edge: face1 is the first face to use it and face2 the
// latest other one, and face e[k] points at the edge joining corners k and k+1. Old edges are
// discarded and the lookup dropped, since its indices would name reused slots.
void kelm3d_build_edges(kelm3d_mesh* mesh) {
  if (!mesh) return;
  if (mesh->edges) {
    mesh->edges->count = 0;
    kelm3d_edge_list_changed(mesh->edges);
  } else if (!(mesh->edges = kelm3d_create_edge_list(2))) {
    return;
  }
  // A closed surface has 1.5 edges per face; more than that grows the list as usual.
  const size_t expected = size_t(kelm3d_face_count(mesh)) * 3 / 2 + 16;
  // 100 faces reserve 166; the cap keeps large face counts within the edge limit instead of
  // failing the reserve.
  if (kelm3d_reserve_edge_list(mesh->edges, expected < size_t(3) * KELM3D_MAX_ITEMS ? expected : size_t(3) * KELM3D_MAX_ITEMS))
    return;
  uint32_t nv = kelm3d_vertex_count(mesh);
  for (uint32_t i = 0; i < nv; ++i) mesh->vertices->items[i].edge_count = 0;
  kelm3d_edge_list* edges = mesh->edges;
  uint32_t nf = kelm3d_face_count(mesh);
  // The edges found so far, chained per lower vertex index: the same answer as
  // kelm3d_find_edge (no edge is entered twice here) with lookups that stay
  // near the faces' own vertices. Corners outside the vertex list use the search.
  uint32_t* head = static_cast<uint32_t*>(KELM3D_ALLOC((size_t(nv) + 1) * sizeof(uint32_t)));
  kelm3d_array<uint32_t> next;
  if (!head) return;
  std::memset(head, 0xFF, (size_t(nv) + 1) * sizeof(uint32_t));
  bool ok = true;
  for (uint32_t f = 0; ok && f < nf; ++f) {
    kelm3d_face& face = mesh->faces->items[f];
    for (int k = 0; k < 3; ++k) {
      uint32_t a = face.v[k], b = face.v[(k + 1) % 3];
      // Corners (3,7) and (7,3) give the same lo and hi, so both directions find one edge.
      uint32_t lo = a < b ? a : b, hi = a < b ? b : a;
      int32_t found = -1;
      // head is indexed by lo, so chains are used only when both ends are below nv.
      if (hi < nv) {
        for (uint32_t e = head[lo]; e != KELM3D_NONE; e = next.items[e]) {
          const kelm3d_edge& c = edges->items[e];
          if ((c.a == lo && c.b == hi) || (c.a == hi && c.b == lo)) {
            found = int32_t(e);
            break;
          }
        }
      } else {
        found = kelm3d_find_edge(edges, a, b);
      }
      if (found < 0) {
        kelm3d_edge e = {a, b, f, KELM3D_NONE};
        int32_t index = kelm3d_add_edge_to_list(edges, &e);
        // next gets one entry per new edge, even for unchained ones, so next.items[index] stays
        // aligned with edge indices.
        if (index < 0 || !next.push(KELM3D_NONE)) {
          ok = false;
          break;
        }
        // Edges with an out-of-range end stay off the chains and are found through
        // kelm3d_find_edge.
        if (hi < nv) {
          next.items[index] = head[lo];
          head[lo] = uint32_t(index);
        }
        face.e[k] = uint32_t(index);
      } else {
        kelm3d_edge& e = edges->items[found];
        // A face already on the edge is not entered twice, as for corners (1,2,1), whose first two
        // sides join the same ends.
        if (e.face1 != f && e.face2 != f) {
          e.face2 = f;
          face.e[k] = uint32_t(found);
        }
      }
    }
  }
  // On failure the edges found so far stay, but no vertex gets edge slots.
  KELM3D_FREE(head);
  next.release();
  if (!ok) return;
  for (uint32_t i = 0; i < edges->count; ++i) {
    const kelm3d_edge& e = edges->items[i];
    if (e.a == KELM3D_NONE || e.b == KELM3D_NONE || e.a >= nv || e.b >= nv) continue;
    add_vertex_edge(mesh->vertices->items[e.a], i);
    add_vertex_edge(mesh->vertices->items[e.b], i);
  }
}
