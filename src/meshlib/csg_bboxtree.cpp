/*
 * Builds and frees a binary tree of axis-aligned boxes over a mesh's triangles. build_tree makes
 * one leaf per face from its corners and hands the leaves to csg_build_bbox_tree. That function
 * splits them top-down with an explicit stack, writing inner nodes into one preallocated array
 * whose first record is the root. Boxes are kept as centre and half-extents. The tree owns its
 * leaf and inner arrays, and csg_destroy_bbox_tree releases both along with the tree.
 */
#include "meshlib/csg_bboxtree.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "meshlib/alloc.h"

void csg_box_empty(csg_box* box) {
  for (int k = 0; k < 3; ++k) {
    box->centre[k] = 0.0f;
    box->half[k] = -std::numeric_limits<float>::infinity();
  }
}

namespace {

// Works on min and max per axis, then converts back. An empty box yields min +inf and max -inf, so
// the first extent overwrites both. Example: a box with centre 1 and half 1 on X, extended to 5,
// gives min 0, max 5, half 2.5 and centre 2.5.
void box_extend(csg_box* box, const float* lo, const float* hi) {
  for (int k = 0; k < 3; ++k) {
    float mn = box->centre[k] - box->half[k];
    float mx = box->centre[k] + box->half[k];
    if (lo[k] < mn) mn = lo[k];
    if (hi[k] > mx) mx = hi[k];
    box->half[k] = (mx - mn) * 0.5f;
    box->centre[k] = mn + box->half[k];
  }
}

}  // namespace

void csg_box_add_point(csg_box* box, const float* p) { box_extend(box, p, p); }

void csg_box_add_box(csg_box* box, const csg_box* other) {
  float lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    lo[k] = other->centre[k] - other->half[k];
    hi[k] = other->centre[k] + other->half[k];
  }
  box_extend(box, lo, hi);
}

bool csg_box_overlap(const csg_box* a, const csg_box* b) {
  for (int k = 0; k < 3; ++k)
    if (!(std::fabs(a->centre[k] - b->centre[k]) <= a->half[k] + b->half[k])) return false;
  return true;
}

int csg_box_longest_axis(const csg_box* box) {
  // Ties keep the lower axis: equal X and Y pick X.
  int axis = box->half[0] < box->half[1] ? 1 : 0;
  if (box->half[axis] < box->half[2]) axis = 2;
  return axis;
}

float csg_box_largest_half(const csg_box* box) {
  float h = box->half[0];
  if (box->half[1] > h) h = box->half[1];
  if (box->half[2] > h) h = box->half[2];
  return h;
}

csg_bbox_tree* csg_create_bbox_tree() {
  // The tracked allocator zero-fills, so the tree starts with null arrays and zero counts, which
  // csg_bbox_root treats as empty.
  return static_cast<csg_bbox_tree*>(KELM3D_ALLOC(sizeof(csg_bbox_tree)));
}

namespace {

// A pending split: the inner node to fill, its range of the packed leaves and
// the extremes of the leaf boxes in that range.
struct SplitTask {
  csg_bbox_node* node;
  uint32_t first;
  uint32_t count;
  // Counts inner nodes from the root (depth 1) down to this one; the largest seen becomes
  // tree->depth.
  uint32_t depth;
  float lo[3];
  float hi[3];
};

// A leaf's box and index, packed for the partition passes.
struct Item {
  csg_box box;
  // Index into the leaf array, because items get reordered but leaves do not.
  uint32_t leaf;
};

// Kept in locals by the partition loop (no pointers into the caller's arrays,
// so the compiler can hold them in registers).
struct Extremes {
  float lo0, lo1, lo2, hi0, hi1, hi2;
  void reset() {
    lo0 = lo1 = lo2 = std::numeric_limits<float>::infinity();
    hi0 = hi1 = hi2 = -std::numeric_limits<float>::infinity();
  }
  void add(const csg_box& b) {
    const float l0 = b.centre[0] - b.half[0], l1 = b.centre[1] - b.half[1], l2 = b.centre[2] - b.half[2];
    const float h0 = b.centre[0] + b.half[0], h1 = b.centre[1] + b.half[1], h2 = b.centre[2] + b.half[2];
    lo0 = l0 < lo0 ? l0 : lo0;
    lo1 = l1 < lo1 ? l1 : lo1;
    lo2 = l2 < lo2 ? l2 : lo2;
    hi0 = h0 > hi0 ? h0 : hi0;
    hi1 = h1 > hi1 ? h1 : hi1;
    hi2 = h2 > hi2 ? h2 : hi2;
  }
  void store(float* lo, float* hi) const {
    lo[0] = lo0, lo[1] = lo1, lo[2] = lo2;
    hi[0] = hi0, hi[1] = hi1, hi[2] = hi2;
  }
};

// An empty range leaves lo at +inf and hi at -inf.
void range_extremes(const Item* items, uint32_t first, uint32_t count, float* lo, float* hi) {
  Extremes e;
  e.reset();
  for (uint32_t k = 0; k < count; ++k) e.add(items[first + k].box);
  e.store(lo, hi);
}

}  // namespace

void csg_build_bbox_tree(csg_bbox_tree* tree, csg_bbox_node* leaves, int count) {
  if (!tree || !leaves || count <= 0) return;
  const uint32_t n = uint32_t(count);
  // n records suffice, because each split of two or more leaves yields two non-empty parts, so n
  // leaves use n - 1 inner nodes.
  csg_bbox_node* inner = static_cast<csg_bbox_node*>(KELM3D_ALLOC(size_t(n) * sizeof(csg_bbox_node)));
  // The leaves stay in face order; the splits partition this packed copy.
  Item* items = static_cast<Item*>(KELM3D_ALLOC(size_t(n) * sizeof(Item)));
  // Every pending task owns a disjoint range of at least two leaves.
  SplitTask* stack = static_cast<SplitTask*>(KELM3D_ALLOC((size_t(n) / 2 + 1) * sizeof(SplitTask)));
  if (!inner || !items || !stack) {
    KELM3D_FREE(inner);
    KELM3D_FREE(items);
    KELM3D_FREE(stack);
    // The leaves are freed here because the caller handed them over. tree->inner stays null, which
    // build_tree checks for.
    KELM3D_FREE(leaves);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) {
    inner[i].kind = CSG_INNER;
    csg_box_empty(&inner[i].box);
    items[i] = Item{leaves[i].box, i};
  }
  tree->leaves = leaves;
  tree->leaf_count = n;
  tree->inner = inner;
  tree->inner_used = 1;
  tree->depth = 0;

  // Splits run from an explicit stack: the tree's depth follows the data and
  // may reach the leaf count.
  uint32_t top = 0;
  // The root task spans all packed leaves and fills inner[0], which inner_used = 1 has already
  // reserved.
  SplitTask root{&inner[0], 0, n, 1, {}, {}};
  range_extremes(items, 0, n, root.lo, root.hi);
  stack[top++] = root;
  while (top > 0) {
    const SplitTask task = stack[--top];
    csg_bbox_node* node = task.node;
    if (task.depth > tree->depth) tree->depth = task.depth;
    // The node box starts empty, so this sets it to exactly the task's extremes.
    box_extend(&node->box, task.lo, task.hi);

    // Leaves whose centre lies below the node's centre on the longest axis
    // move to the front; the extremes of both sides are gathered on the way.
    const int a = csg_box_longest_axis(&node->box);
    const float split = node->box.centre[a];
    Extremes below, above;
    below.reset();
    above.reset();
    uint32_t front = task.first, end = task.first + task.count;
    // Swapping an item to the back does not advance front, so the item brought forward is tested
    // next. When the loop ends, [first, front) holds the items below the split.
    while (front < end) {
      const csg_box& b = items[front].box;
      if (b.centre[a] < split) {
        below.add(b);
        ++front;
      } else {
        above.add(b);
        --end;
        const Item t = items[front];
        items[front] = items[end];
        items[end] = t;
      }
    }
    float below_lo[3], below_hi[3], above_lo[3], above_hi[3];
    below.store(below_lo, below_hi);
    above.store(above_lo, above_hi);
    uint32_t i = front - task.first;
    // If every centre falls on one side (for example, four leaves sharing one centre), the range
    // would never shrink. Halving by position instead gives 2 and 2, with both sides' extremes
    // recomputed.
    if (i == 0 || i == task.count) {
      i = task.count / 2;
      range_extremes(items, task.first, i, below_lo, below_hi);
      range_extremes(items, task.first + i, task.count - i, above_lo, above_hi);
    }
    const uint32_t rest = task.count - i;

    // A one-leaf part links its leaf directly. With a single leaf in the whole tree, i is 0 and
    // both children point at that one leaf.
    if (i < 2) {
      node->second = &leaves[items[task.first].leaf];
    } else {
      node->second = &inner[tree->inner_used++];
      SplitTask t{node->second, task.first, i, task.depth + 1, {}, {}};
      std::memcpy(t.lo, below_lo, sizeof t.lo);
      std::memcpy(t.hi, below_hi, sizeof t.hi);
      // The lower part becomes second and the upper part first; first is pushed last, so it is
      // split next.
      stack[top++] = t;
    }
    if (rest < 2) {
      node->first = &leaves[items[task.first + i].leaf];
    } else {
      node->first = &inner[tree->inner_used++];
      SplitTask t{node->first, task.first + i, rest, task.depth + 1, {}, {}};
      std::memcpy(t.lo, above_lo, sizeof t.lo);
      std::memcpy(t.hi, above_hi, sizeof t.hi);
      stack[top++] = t;
    }
  }
  // Only the scratch arrays are freed here; the leaves and inner nodes now belong to the tree.
  KELM3D_FREE(stack);
  KELM3D_FREE(items);
}

void csg_destroy_bbox_tree(csg_bbox_tree* tree) {
  if (!tree) return;
  KELM3D_FREE(tree->inner);
  KELM3D_FREE(tree->leaves);
  KELM3D_FREE(tree);
}

const csg_bbox_node* csg_bbox_root(const csg_bbox_tree* tree) {
  return tree && tree->inner && tree->leaf_count ? &tree->inner[0] : nullptr;
}

int build_tree(const kelm3d_mesh* mesh, csg_bbox_tree** out) {
  if (!out) return 1;
  *out = nullptr;
  const uint32_t nf = kelm3d_face_count(mesh);
  const uint32_t nv = kelm3d_vertex_count(mesh);
  // The upper bound matches the int count that csg_build_bbox_tree takes.
  if (nf == 0 || nf > uint32_t(std::numeric_limits<int>::max())) return 1;
  csg_bbox_tree* tree = csg_create_bbox_tree();
  if (!tree) return 1;
  csg_bbox_node* leaves = static_cast<csg_bbox_node*>(KELM3D_ALLOC(size_t(nf) * sizeof(csg_bbox_node)));
  if (!leaves) {
    csg_destroy_bbox_tree(tree);
    return 1;
  }
  const kelm3d_vertex* v = mesh->vertices->items;
  for (uint32_t i = 0; i < nf; ++i) {
    const kelm3d_face& f = mesh->faces->items[i];
    csg_bbox_node& leaf = leaves[i];
    leaf.kind = CSG_LEAF;
    leaf.triangle = i;
    csg_box_empty(&leaf.box);
    for (int c = 0; c < 3; ++c)
      if (f.v[c] < nv) csg_box_add_point(&leaf.box, &v[f.v[c]].x);
  }
  csg_build_bbox_tree(tree, leaves, int(nf));
  // A null inner array is the only sign that csg_build_bbox_tree failed. That function has already
  // freed the leaves, and tree->leaves is still null, so destroy frees just the tree.
  if (!tree->inner) {
    csg_destroy_bbox_tree(tree);
    return 1;
  }
  *out = tree;
  return 0;
}
