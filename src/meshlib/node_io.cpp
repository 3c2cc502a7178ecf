/*
 * Reads a node graph from a stream: a two-byte header, then records that each hold a type byte,
 * one 32-bit link id per input and the parameter block. Every record is kept in the linker, and
 * its 1-based position becomes the node's id. After reading, link ids become input pointers, and
 * the graph is checked for missing links and cycles. Nodes the last record cannot reach are
 * destroyed, and the linker is cleared.
 */
#include "meshlib/node_io.h"

#include "meshlib/array.h"
#include "meshlib/error.h"
#include "meshlib/node_factory.h"

namespace {

// Link id n names g_linker.items[n - 1].
kelm3d_array<kelm3d_node*> g_linker;

enum class ReadStatus { Node, Truncated, End, Fail };

kelm3d_node* read_node(kelm3d_stream* stream, ReadStatus* status) {
  uint8_t type = KELM3D_END_OF_NODES;  // a failed read ends the list
  kelm3d_read_u8(&type, stream);
  if (type == KELM3D_END_OF_NODES) {
    *status = ReadStatus::End;
    return nullptr;
  }
  if (g_linker.count >= KELM3D_MAX_NODES) {
    kelm3d_set_error(KELM3D_ERROR_GRAPH);
    *status = ReadStatus::Fail;
    return nullptr;
  }
  unsigned long fatal = kelm3d_fatal_error_count();
  kelm3d_node* node = kelm3d_create_node(type);
  if (!node || kelm3d_fatal_error_count() != fatal) {
    // No creator ends the list (kelm3d_error = 2); running out of memory fails it.
    *status = kelm3d_fatal_error_count() != fatal ? ReadStatus::Fail : ReadStatus::End;
    kelm3d_destroy_node(node);
    return nullptr;
  }
  if (!add_node_to_linker(node)) {
    kelm3d_destroy_node(node);
    *status = ReadStatus::Fail;
    return nullptr;
  }
  bool truncated = false;
  // A short read marks the record as truncated but keeps the node; kelm3d_read_graph then stops
  // and uses that node as the root.
  for (uint32_t s = 0; s < node->input_count && s < 2; ++s) {
    uint32_t id = 0;
    if (!kelm3d_read_u32(&id, stream)) {
      truncated = true;
      break;
    }
    node->input_ids[s] = id;
  }
  // The parameter callback runs only when every link id was read, and a non-zero result from it
  // also marks the record as truncated.
  if (!truncated && node->read) truncated = node->read(stream, node) != 0;
  *status = truncated ? ReadStatus::Truncated : ReadStatus::Node;
  return node;
}

void destroy_recorded_nodes() {
  for (size_t i = 0; i < g_linker.count; ++i) kelm3d_destroy_node(g_linker.items[i]);
  g_linker.clear();
}

struct Frame {
  kelm3d_node* node;
  uint32_t slot;
};

// Depth-first walk over input links from `start`, without recursion. Marks
// 1 while a node is on the walk's stack and 2 once it is done; meeting a node
// marked 1 means the links form a cycle. Returns false on a cycle or when
// memory runs out.
bool walk_inputs(kelm3d_node* start, kelm3d_array<Frame>& stack) {
  // A node already marked by an earlier walk is skipped, so the loop over all records in
  // check_graph walks each node once.
  if (start->mark) return true;
  stack.clear();
  start->mark = 1;
  if (!stack.push({start, 0})) return false;
  while (stack.count) {
    Frame& f = stack.back();
    if (f.slot < f.node->input_count && f.slot < 2) {
      kelm3d_node* in = f.node->inputs[f.slot++];
      if (!in || in->mark == 2) continue;
      if (in->mark == 1) return false;
      in->mark = 1;
      if (!stack.push({in, 0})) return false;
    } else {
      f.node->mark = 2;
      stack.pop();
    }
  }
  return true;
}

// Checks the resolved links of every recorded node and destroys the nodes the
// root does not reach. False when a link names no record or the links form a cycle.
bool check_graph(kelm3d_node* root) {
  bool ok = true;
  // First pass: every input slot must have resolved, because an id of 0 or one above the record
  // count leaves a null pointer here.
  for (size_t i = 0; ok && i < g_linker.count; ++i) {
    kelm3d_node* n = g_linker.items[i];
    for (uint32_t s = 0; s < n->input_count && s < 2; ++s)
      if (!n->inputs[s]) ok = false;
  }
  kelm3d_array<Frame> stack;
  // Walking from every record finds cycles even among nodes the root never reaches.
  for (size_t i = 0; ok && i < g_linker.count; ++i) ok = walk_inputs(g_linker.items[i], stack);
  if (ok) {
    // Marks are reset so that the walk from the root alone leaves mark 2 on exactly the nodes it
    // reaches.
    for (size_t i = 0; i < g_linker.count; ++i) g_linker.items[i]->mark = 0;
    ok = walk_inputs(root, stack);
  }
  stack.release();
  if (!ok) {
    for (size_t i = 0; i < g_linker.count; ++i) g_linker.items[i]->mark = 0;
    return false;
  }
  // Marked 2: reached from the root.
  for (size_t i = 0; i < g_linker.count; ++i) {
    kelm3d_node* n = g_linker.items[i];
    if (n->mark == 2) {
      n->mark = 0;
    } else {
      kelm3d_destroy_node(n);
      // The emptied slot makes kelm3d_clear_linker and kelm3d_resolve_links skip the destroyed
      // node.
      g_linker.items[i] = nullptr;
    }
  }
  return true;
}

bool read_header(kelm3d_stream* stream) {
  uint8_t magic = 0, version = 0;
  if (!kelm3d_read_u8(&magic, stream) || !kelm3d_read_u8(&version, stream)) return false;
  return magic == KELM3D_MAGIC && version == KELM3D_VERSION;
}

}  // namespace

uint32_t add_node_to_linker(kelm3d_node* node) {
  // A null node, or one that already has an id, is refused with 0. Ids start at 1, so a node's id
  // is the linker count right after its push.
  if (!node || node->id) return 0;
  if (!g_linker.push(node)) return 0;
  node->id = uint32_t(g_linker.count);
  return node->id;
}

void kelm3d_resolve_links() {
  for (size_t i = 0; i < g_linker.count; ++i) {
    kelm3d_node* n = g_linker.items[i];
    if (!n) continue;
    for (uint32_t s = 0; s < n->input_count && s < 2; ++s) {
      uint32_t id = n->input_ids[s];
      // For example, id 3 names items[2]; an id of 0 or one past the count gives no input.
      n->inputs[s] = (id >= 1 && id <= g_linker.count) ? g_linker.items[id - 1] : nullptr;
    }
  }
}

void kelm3d_clear_linker() {
  for (size_t i = 0; i < g_linker.count; ++i)
    if (g_linker.items[i]) g_linker.items[i]->id = 0;
  g_linker.clear();
}

void kelm3d_free_node_io_store() { g_linker.release(); }

kelm3d_node* kelm3d_read_node(kelm3d_stream* stream) {
  ReadStatus status;
  return read_node(stream, &status);
}

kelm3d_node* kelm3d_read_graph(kelm3d_stream* stream) {
  kelm3d_clear_linker();
  kelm3d_node* root = nullptr;
  for (;;) {
    ReadStatus status;
    kelm3d_node* node = read_node(stream, &status);
    // A failure destroys every node read so far, including earlier good records.
    if (status == ReadStatus::Fail) {
      destroy_recorded_nodes();
      return nullptr;
    }
    if (status == ReadStatus::End) break;
    // Each record read replaces the root, so the last one wins; a truncated record is still kept
    // as the root, but reading stops there.
    root = node;
    if (status == ReadStatus::Truncated) break;
  }
  if (!root) {
    kelm3d_clear_linker();
    return nullptr;
  }
  kelm3d_resolve_links();
  if (!check_graph(root)) {
    kelm3d_set_error(KELM3D_ERROR_GRAPH);
    destroy_recorded_nodes();
    return nullptr;
  }
  kelm3d_clear_linker();
  return root;
}

kelm3d_node* kelm3d_read_graph_file(const char* path) {
  kelm3d_stream* stream = kelm3d_open_file(path, KELM3D_STREAM_READ);
  if (!stream) return nullptr;
  // The header must match before any record is read, and the stream is closed on both paths.
  kelm3d_node* root = read_header(stream) ? kelm3d_read_graph(stream) : nullptr;
  kelm3d_close_file(stream);
  return root;
}

kelm3d_node* kelm3d_read_graph_memory(const void* start, size_t size) {
  kelm3d_stream* stream = kelm3d_open_memory(const_cast<void*>(start), size, KELM3D_STREAM_READ);
  if (!stream) return nullptr;
  kelm3d_node* root = read_header(stream) ? kelm3d_read_graph(stream) : nullptr;
  kelm3d_close_file(stream);
  return root;
}
