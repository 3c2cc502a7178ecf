#pragma once
// Entry points of the procedural mesh library.
#include <cstddef>

#include "meshlib/mesh.h"

// Clears kelm3d_error and registers every node type not registered yet.
void kelm3d_init();
// source 0: data is a zero-terminated file path; otherwise data is a memory
// block of size bytes. The evaluated mesh (release with kelm3d_destroy_mesh), or none.
kelm3d_mesh* kelm3d_load_mesh(int source, const void* data, size_t size);
// Unregisters the creators and frees every block of the library still alive;
// every mesh of the library is invalid afterwards.
void kelm3d_shutdown();
