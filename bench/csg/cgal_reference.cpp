/*
 * Converts the triangle soups to CGAL surface meshes once. Runs one corefinement boolean on fresh
 * copies per repetition, with the first run untimed. Returns the mean time of the timed runs, an
 * overall success flag, and the face count and volume of the last result.
 */
#include "cgal_reference.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Surface_mesh.h>

#include <chrono>

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Mesh = CGAL::Surface_mesh<Kernel::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

// An incomplete trailing triplet in either array is ignored. Corner indices must be below the
// vertex count.
Mesh to_mesh(const TriangleSoup& soup) {
  Mesh mesh;
  std::vector<Mesh::Vertex_index> v;
  v.reserve(soup.xyz.size() / 3);
  for (size_t i = 0; i + 2 < soup.xyz.size(); i += 3)
    v.push_back(mesh.add_vertex(Kernel::Point_3(soup.xyz[i], soup.xyz[i + 1], soup.xyz[i + 2])));
  for (size_t i = 0; i + 2 < soup.corners.size(); i += 3)
    mesh.add_face(v[soup.corners[i]], v[soup.corners[i + 1]], v[soup.corners[i + 2]]);
  return mesh;
}

}  // namespace

ReferenceRun cgal_boolean(int op, const TriangleSoup& a, const TriangleSoup& b, int reps) {
  ReferenceRun run{true, 0.0, 0, 0.0};
  const Mesh ma = to_mesh(a), mb = to_mesh(b);
  double total = 0.0;
  for (int r = -1; r < reps; ++r) {  // the first run is untimed (warm-up)
    // Corefinement changes its input meshes, so each run starts from new copies made before the
    // clock starts.
    Mesh wa = ma, wb = mb, out;
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    switch (op) {
      case 1: ok = PMP::corefine_and_compute_intersection(wa, wb, out); break;
      case 2: ok = PMP::corefine_and_compute_difference(wa, wb, out); break;
      default: ok = PMP::corefine_and_compute_union(wa, wb, out); break;
    }
    // Only runs with r ≥ 0 are timed; r = -1 is the warm-up.
    if (r >= 0) total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.ok = run.ok && ok;
    run.faces = out.number_of_faces();
    // A failed run reports volume 0.
    run.volume = ok ? CGAL::to_double(PMP::volume(out)) : 0.0;
  }
  // The mean over the reps timed runs; the warm-up is not counted.
  run.ms_per_op = total / reps;
  return run;
}
