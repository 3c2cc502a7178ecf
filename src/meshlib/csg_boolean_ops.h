#pragma once
// Constructive solid geometry on closed triangle meshes: union, intersection
// and difference, and the three node types built on them.
#include <cstdint>

#include "meshlib/mesh.h"
#include "meshlib/node.h"

enum csg_operation : int { CSG_UNION = 0, CSG_INTERSECTION = 1, CSG_DIFFERENCE = 2 };

// Combines A and B (operation 0 union, 1 intersection, 2 A minus B; any other
// value acts as union). 0 with a new mesh of reference count 1 in *result, or
// 1 with none in *result (missing or empty inputs, empty result, out of memory).
// The inputs are not changed.
int csg_boolean_operation(int operation, kelm3d_mesh* a, kelm3d_mesh* b, kelm3d_mesh** result);

// A parametric line or segment. A parameter t lies within it when
// (!lower_bounded || lower - 1e-20 < t) && (!upper_bounded || t + 1e-20 < upper).
struct csg_line {
  bool lower_bounded;
  bool upper_bounded;
  double lower;
  double upper;
  double origin[3];
  double direction[3];
};

bool csg_line_contains(const csg_line* line, double t);

// The infinite line where the planes n_a.p + d_a = 0 and n_b.p + d_b = 0 meet,
// with a normalised direction n_a x n_b; false for (nearly) parallel planes.
bool csg_plane_intersection_line(const float* n_a, float d_a, const float* n_b, float d_b, csg_line* line);

// True when two triangles (corner positions and planes) meet: their spans on
// the line of their planes overlap.
bool csg_triangles_intersect(const float* const a[3], const float* n_a, float d_a, const float* const b[3],
                             const float* n_b, float d_b);

// Process callback shared by the boolean node types.
int csg_process_boolean_node(kelm3d_node* node, int operation);

void union_creator(kelm3d_node* node);
void intersection_creator(kelm3d_node* node);
void difference_creator(kelm3d_node* node);
