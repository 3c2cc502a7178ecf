/*
 * Computes summary figures for a mesh: vertex and face counts, the axis-aligned bounding box of
 * the vertices, the signed enclosed volume and the total vector area. All results are accumulated
 * in one pass over the vertices and one pass over the faces. Volume and area are summed in double
 * before the final scaling.
 */
#include "meshlib/measure.h"

#include <cstring>

void kelm3d_measure_mesh(const kelm3d_mesh* mesh, kelm3d_measures* out) {
  // The output is zeroed first, so a null mesh or a mesh with no vertices reports zero counts and
  // a zero box.
  std::memset(out, 0, sizeof *out);
  if (!mesh) return;
  const uint32_t nv = kelm3d_vertex_count(mesh);
  out->vertices = nv;
  out->faces = kelm3d_face_count(mesh);
  for (uint32_t i = 0; i < nv; ++i) {
    const float* p = &mesh->vertices->items[i].x;
    for (int k = 0; k < 3; ++k) {
      // The first vertex seeds both box corners; later vertices only widen them.
      if (i == 0 || p[k] < out->bbox_min[k]) out->bbox_min[k] = p[k];
      if (i == 0 || p[k] > out->bbox_max[k]) out->bbox_max[k] = p[k];
    }
  }
  double volume6 = 0.0, area2[3] = {0.0, 0.0, 0.0};
  for (size_t i = 0; i < out->faces; ++i) {
    const kelm3d_face& f = mesh->faces->items[i];
    // A face with any vertex index at or above the vertex count adds nothing to the volume or the
    // area.
    if (f.v[0] >= nv || f.v[1] >= nv || f.v[2] >= nv) continue;
    double p[3][3];
    for (int c = 0; c < 3; ++c) {
      const kelm3d_vertex& v = mesh->vertices->items[f.v[c]];
      p[c][0] = v.x;
      p[c][1] = v.y;
      p[c][2] = v.z;
    }
    // Triple product p0 . (p1 x p2) and the cross product of the sides.
    double c12[3] = {p[1][1] * p[2][2] - p[1][2] * p[2][1], p[1][2] * p[2][0] - p[1][0] * p[2][2],
                     p[1][0] * p[2][1] - p[1][1] * p[2][0]};
    // Each face adds six times the signed volume of the tetrahedron formed by the origin and the
    // face. For example, (1,0,0), (0,1,0), (0,0,1) gives p1×p2 = (1,0,0) and a dot product of 1,
    // which contributes 1/6.
    volume6 += p[0][0] * c12[0] + p[0][1] * c12[1] + p[0][2] * c12[2];
    double e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    double e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    // The cross product of the two edges is twice the face's area vector. For example, (0,0,0),
    // (1,0,0), (0,1,0) adds (0,0,1), which halves to 0.5 in z.
    area2[0] += e1[1] * e2[2] - e1[2] * e2[1];
    area2[1] += e1[2] * e2[0] - e1[0] * e2[2];
    area2[2] += e1[0] * e2[1] - e1[1] * e2[0];
  }
  out->volume = volume6 / 6.0;
  for (int k = 0; k < 3; ++k) out->varea[k] = area2[k] / 2.0;
}
