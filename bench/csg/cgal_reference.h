#pragma once
// The reference: CGAL's corefinement-based booleans on the same triangles.
#include <cstddef>
#include <cstdint>
#include <vector>

struct TriangleSoup {
  std::vector<double> xyz;        // 3 per vertex
  std::vector<uint32_t> corners;  // 3 per triangle, counter-clockwise from outside
};

struct ReferenceRun {
  bool ok;
  double ms_per_op;
  size_t faces;   // of the last result
  double volume;  // of the last result
};

// op 0 union, 1 intersection, 2 difference (a minus b); one untimed, then
// `reps` timed runs on fresh copies of the inputs (copying is not timed).
ReferenceRun cgal_boolean(int op, const TriangleSoup& a, const TriangleSoup& b, int reps);
