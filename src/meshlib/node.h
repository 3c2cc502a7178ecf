#pragma once
// A node of a procedural mesh graph.
#include <cstddef>
#include <cstdint>

#include "meshlib/io.h"
#include "meshlib/mesh.h"

struct kelm3d_node;

using kelm3d_process_fn = int (*)(kelm3d_node* node);
// Read and write callbacks return 0 when the whole parameter block moved,
// non-zero when the data ended (fields not read keep their defaults).
using kelm3d_param_io_fn = int (*)(kelm3d_stream* stream, kelm3d_node* node);

struct kelm3d_node {
  uint8_t type;
  uint8_t input_count;  // 0, 1 or 2
  kelm3d_node* inputs[2];
  kelm3d_mesh* input_meshes[2];
  kelm3d_mesh* output;
  void* params;
  kelm3d_process_fn process;
  kelm3d_param_io_fn read;
  kelm3d_param_io_fn write;
  // Bookkeeping of reading and evaluation.
  uint32_t input_ids[2];  // link ids from the file
  uint32_t id;            // the node's own link id (0 while not recorded)
  uint32_t mark;          // scratch for graph walks, 0 between walks
};

// Frees the parameter block, drops one count of the output mesh, frees the node.
void kelm3d_destroy_node(kelm3d_node* node);

// Replaces the node's output, dropping one count of the previous one.
void kelm3d_set_output(kelm3d_node* node, kelm3d_mesh* mesh);

// Node parameter blocks are described by a table of fields in file order.
enum kelm3d_field_kind : uint8_t { KELM3D_FIELD_U8, KELM3D_FIELD_F32, KELM3D_FIELD_NAME16 };
struct kelm3d_field {
  uint8_t kind;
  uint16_t offset;
};
int kelm3d_read_fields(kelm3d_stream* stream, void* block, const kelm3d_field* fields, size_t count);
int kelm3d_write_fields(kelm3d_stream* stream, const void* block, const kelm3d_field* fields, size_t count);

// Creator helper: sets the type, inputs and callbacks and gives the node a
// parameter block holding a copy of `defaults` (no block when size is 0).
void kelm3d_setup_node(kelm3d_node* node, uint8_t type, uint8_t inputs, kelm3d_process_fn process,
                       kelm3d_param_io_fn read, kelm3d_param_io_fn write, const void* defaults, size_t size);

#define KELM3D_FIELD(kind, type, member) {kind, uint16_t(offsetof(type, member))}

// Defines static read_params / write_params callbacks over a field table.
#define KELM3D_PARAM_CALLBACKS(FIELDS)                                                      \
  static int read_params(kelm3d_stream* stream, kelm3d_node* node) {                        \
    if (!node->params) return 1;                                                            \
    return kelm3d_read_fields(stream, node->params, FIELDS, sizeof(FIELDS) / sizeof(FIELDS[0])); \
  }                                                                                         \
  static int write_params(kelm3d_stream* stream, kelm3d_node* node) {                       \
    if (!node->params) return 1;                                                            \
    return kelm3d_write_fields(stream, node->params, FIELDS, sizeof(FIELDS) / sizeof(FIELDS[0])); \
  }
