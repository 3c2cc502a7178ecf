#pragma once
// Measures of a finished mesh, for tools and tests.
#include <cstddef>

#include "meshlib/mesh.h"

struct kelm3d_measures {
  size_t vertices;
  size_t faces;
  float bbox_min[3];  // of the vertex positions; all 0 without vertices
  float bbox_max[3];
  double volume;      // signed volume enclosed by the faces (positive for outward faces)
  double varea[3];    // vector area: the sum of the faces' area vectors
};

// Faces naming a missing vertex are skipped.
void kelm3d_measure_mesh(const kelm3d_mesh* mesh, kelm3d_measures* out);
