#include "meshlib/process_nodes.h"

#include "meshlib/array.h"
#include "meshlib/error.h"

namespace {

// One node of the processing order with the nodes that consume its output.
struct Record {
  kelm3d_node* node;
  kelm3d_array<kelm3d_node*> parents;
};

// Records are reused from one evaluation to the next; the first g_used are in
// the current order. A node in the order carries mark = its position + 2.
kelm3d_array<Record> g_pool;
size_t g_used = 0;

Record* insert_node(kelm3d_node* node) {
  if (g_used == g_pool.count && !g_pool.push(Record{nullptr, {}})) return nullptr;
  Record* r = &g_pool.items[g_used];
  r->node = node;
  r->parents.clear();
  node->mark = uint32_t(g_used + 2);
  ++g_used;
  return r;
}

struct Frame {
  kelm3d_node* node;
  uint32_t slot;
};

// Post-order walk from the root without recursion. False on a cycle or when
// memory runs out; marks of the stack are then cleared by the caller's walk
// over `stack`.
bool build_process_order(kelm3d_node* root, kelm3d_array<Frame>& stack) {
  root->mark = 1;
  if (!stack.push({root, 0})) return false;
  while (stack.count) {
    Frame& f = stack.back();
    kelm3d_node* node = f.node;
    if (f.slot < node->input_count && f.slot < 2) {
      kelm3d_node* in = node->inputs[f.slot++];
      if (!in || in->mark >= 2) continue;
      if (in->mark == 1) return false;
      in->mark = 1;
      if (!stack.push({in, 0})) return false;
      continue;
    }
    stack.pop();
    if (!insert_node(node)) return false;
    for (uint32_t s = 0; s < node->input_count && s < 2; ++s) {
      kelm3d_node* in = node->inputs[s];
      if (!in) continue;
      Record& r = g_pool.items[in->mark - 2];
      // Both slots naming one node list the parent once.
      if (r.parents.count && r.parents.back() == node) continue;
      if (!r.parents.push(node)) return false;
    }
  }
  return true;
}

void hand_output(Record& r) {
  kelm3d_mesh* out = r.node->output;
  if (!out) return;
  kelm3d_mesh* shared = nullptr;
  for (size_t p = 0; p < r.parents.count; ++p) {
    kelm3d_node* parent = r.parents.items[p];
    kelm3d_mesh* mesh = p == 0 ? (shared = kelm3d_copy_mesh(out, KELM3D_SHARE)) : kelm3d_copy_mesh(shared, KELM3D_COPY_ALL);
    bool stored = false;
    for (uint32_t s = 0; s < parent->input_count && s < 2 && !stored; ++s) {
      if (parent->inputs[s] == r.node && !parent->input_meshes[s]) {
        parent->input_meshes[s] = mesh;
        stored = true;
      }
    }
    if (!stored) kelm3d_destroy_mesh(mesh);
  }
}

bool within_limits(const kelm3d_mesh* mesh) {
  return kelm3d_vertex_count(mesh) <= KELM3D_MAX_ITEMS && kelm3d_face_count(mesh) <= KELM3D_MAX_ITEMS;
}

// Drops every mesh held by the nodes of the order and clears their marks.
void release_graph_meshes() {
  for (size_t i = 0; i < g_used; ++i) {
    kelm3d_node* n = g_pool.items[i].node;
    for (int s = 0; s < 2; ++s) {
      kelm3d_destroy_mesh(n->input_meshes[s]);
      n->input_meshes[s] = nullptr;
    }
    kelm3d_destroy_mesh(n->output);
    n->output = nullptr;
    n->mark = 0;
  }
  g_used = 0;
}

}  // namespace

kelm3d_mesh* kelm3d_process_graph(kelm3d_node* root) {
  if (!root) return nullptr;
  const unsigned long fatal = kelm3d_fatal_error_count();
  g_used = 0;
  kelm3d_array<Frame> stack;
  bool ok = build_process_order(root, stack);
  for (size_t i = 0; i < stack.count; ++i) stack.items[i].node->mark = 0;
  stack.release();
  if (!ok) {
    if (kelm3d_fatal_error_count() == fatal) kelm3d_set_error(KELM3D_ERROR_GRAPH);
    release_graph_meshes();
    return nullptr;
  }
  for (size_t i = 0; ok && i < g_used; ++i) {
    Record& r = g_pool.items[i];
    int result = r.node->process ? r.node->process(r.node) : 1;
    if (result != 0 || kelm3d_fatal_error_count() != fatal) {
      ok = false;
    } else if (!within_limits(r.node->output)) {
      kelm3d_set_error(KELM3D_ERROR_LIMIT);
      ok = false;
    } else {
      hand_output(r);
    }
  }
  kelm3d_mesh* result = nullptr;
  if (ok && root->output) result = kelm3d_copy_mesh(root->output, KELM3D_COPY_ALL);
  if (kelm3d_fatal_error_count() != fatal) {
    kelm3d_destroy_mesh(result);
    result = nullptr;
  }
  release_graph_meshes();
  return result;
}

void kelm3d_free_process_store() {
  for (size_t i = 0; i < g_pool.count; ++i) g_pool.items[i].parents.release();
  g_pool.release();
  g_used = 0;
}
