#pragma once
// Reading ".kelm3d" graphs: 0xED, 0x10, then node records up to a type byte 0xFF.
#include <cstddef>
#include <cstdint>

#include "meshlib/io.h"
#include "meshlib/node.h"

constexpr uint8_t KELM3D_MAGIC = 0xED;
constexpr uint8_t KELM3D_VERSION = 0x10;
constexpr uint8_t KELM3D_END_OF_NODES = 0xFF;
// A file with more node records than this loads nothing.
constexpr uint32_t KELM3D_MAX_NODES = 65536;

// The root node (the last record), or none. A graph whose links form a cycle
// or name no record of the file gives none (kelm3d_error = 11); nodes that the
// root does not reach are destroyed.
kelm3d_node* kelm3d_read_graph_file(const char* path);
kelm3d_node* kelm3d_read_graph_memory(const void* start, size_t size);
// Reads the node records of an open stream (after the header) and resolves
// their links as above.
kelm3d_node* kelm3d_read_graph(kelm3d_stream* stream);
// One node record, recorded in the linker; none at the end of the list.
kelm3d_node* kelm3d_read_node(kelm3d_stream* stream);

uint32_t add_node_to_linker(kelm3d_node* node);
void kelm3d_resolve_links();
void kelm3d_clear_linker();
void kelm3d_free_node_io_store();
