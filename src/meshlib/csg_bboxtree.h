#pragma once
// Axis-aligned box tree over the triangles of a mesh, used by the boolean
// operations to find overlapping triangle pairs and to cast rays.
#include <cstdint>

#include "meshlib/mesh.h"

// Centre and half-extent per axis. An empty box has centre 0 and half-extents
// of minus infinity, so that the first point added sets it.
struct csg_box {
  float centre[3];
  float half[3];
};

void csg_box_empty(csg_box* box);
void csg_box_add_point(csg_box* box, const float* p);
void csg_box_add_box(csg_box* box, const csg_box* other);
// True when the boxes overlap (or touch) on every axis.
bool csg_box_overlap(const csg_box* a, const csg_box* b);
// 0, 1 or 2: X unless Y is longer, then Z when it is longer than that.
int csg_box_longest_axis(const csg_box* box);
float csg_box_largest_half(const csg_box* box);

enum : int32_t { CSG_LEAF = 0, CSG_INNER = 1 };

// One record kind for leaves and inner nodes.
struct csg_bbox_node {
  int32_t kind;
  csg_box box;
  uint32_t triangle;      // leaves: the face index
  csg_bbox_node* first;   // inner nodes: the children (a leaf or an inner node)
  csg_bbox_node* second;
};

struct csg_bbox_tree {
  uint32_t inner_used;   // inner nodes in use; the root is inner[0]
  uint32_t leaf_count;
  csg_bbox_node* leaves; // one per triangle, in face order
  csg_bbox_node* inner;  // as many records as leaves
  uint32_t depth;        // inner nodes on the longest path from the root
};

csg_bbox_tree* csg_create_bbox_tree();
// Takes over `leaves` (a block of `count` leaf records from the tracked
// allocator). Nothing happens for a missing tree or leaves or count <= 0; when
// the inner nodes cannot be allocated the leaves are freed and the tree stays empty.
void csg_build_bbox_tree(csg_bbox_tree* tree, csg_bbox_node* leaves, int count);
void csg_destroy_bbox_tree(csg_bbox_tree* tree);
// The root record, or none for an empty tree.
const csg_bbox_node* csg_bbox_root(const csg_bbox_tree* tree);

// Makes one leaf per face (the box of its three vertices) and builds the tree
// over them. 0 with the tree stored in *tree, or 1 (nothing stays allocated).
int build_tree(const kelm3d_mesh* mesh, csg_bbox_tree** tree);
