/*
 * Node lifetime and parameter handling. Setup stores the type, input count, callbacks and a heap
 * copy of the default parameter block; read and write then move that block through a stream field
 * by field, as a table of offsets and kinds describes. A node owns its parameter block and one
 * reference to its output mesh.
 */
#include "meshlib/node.h"

#include <cstring>

#include "meshlib/alloc.h"

void kelm3d_destroy_node(kelm3d_node* node) {
  if (!node) return;
  KELM3D_FREE(node->params);
  kelm3d_destroy_mesh(node->output);
  KELM3D_FREE(node);
}

// Takes over the caller's reference to mesh; setting the current output again does not drop it.
void kelm3d_set_output(kelm3d_node* node, kelm3d_mesh* mesh) {
  if (node->output && node->output != mesh) kelm3d_destroy_mesh(node->output);
  node->output = mesh;
}

// Fields are read in table order; the first short read returns 1, leaving earlier fields already
// overwritten and a short name field unchanged.
int kelm3d_read_fields(kelm3d_stream* stream, void* block, const kelm3d_field* fields, size_t count) {
  uint8_t* base = static_cast<uint8_t*>(block);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* at = base + fields[i].offset;
    size_t ok = 0;
    switch (fields[i].kind) {
      case KELM3D_FIELD_U8: ok = kelm3d_read_u8(at, stream); break;
      case KELM3D_FIELD_F32: ok = kelm3d_read_u32(at, stream); break;
      case KELM3D_FIELD_NAME16: {
        uint8_t name[16];
        ok = kelm3d_read_bytes(name, sizeof name, stream);
        if (ok) std::memcpy(at, name, sizeof name);
        break;
      }
    }
    if (!ok) return 1;  // the data ended inside the record
  }
  return 0;
}

int kelm3d_write_fields(kelm3d_stream* stream, const void* block, const kelm3d_field* fields, size_t count) {
  const uint8_t* base = static_cast<const uint8_t*>(block);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* at = base + fields[i].offset;
    size_t ok = 0;
    switch (fields[i].kind) {
      case KELM3D_FIELD_U8: ok = kelm3d_write_u8(at, stream); break;
      case KELM3D_FIELD_F32: ok = kelm3d_write_u32(at, stream); break;
      case KELM3D_FIELD_NAME16: ok = kelm3d_write_bytes(at, 16, stream); break;
    }
    if (!ok) return 1;
  }
  return 0;
}

void kelm3d_setup_node(kelm3d_node* node, uint8_t type, uint8_t inputs, kelm3d_process_fn process,
                       kelm3d_param_io_fn read, kelm3d_param_io_fn write, const void* defaults, size_t size) {
  node->type = type;
  node->input_count = inputs;
  node->process = process;
  node->read = read;
  node->write = write;
  if (size) {
    node->params = KELM3D_ALLOC(size);
    if (node->params) std::memcpy(node->params, defaults, size);
  }
}
