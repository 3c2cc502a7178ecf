#pragma once
#include <cstddef>

// Tracked allocator: every block of the mesh library comes from here, so that
// kelm3d_free_all can release whatever is left. Blocks are zero-filled.
void* kelm3d_alloc(size_t size, const char* file, const char* function, const char* date, int line);
// Frees a block obtained from kelm3d_alloc; a block that is not tracked is left alone.
void kelm3d_free(void* block, const char* file, const char* function, const char* date, int line);
// Frees every tracked block.
void kelm3d_free_all();

// Number of tracked blocks alive and their total size.
size_t kelm3d_alloc_live_count();
size_t kelm3d_alloc_live_bytes();
// Upper bound for the total size of live blocks (an allocation beyond it fails
// like an out-of-memory one). Returns the previous bound. Default: 1 GiB.
size_t kelm3d_set_alloc_limit(size_t bytes);

#define KELM3D_ALLOC(size) kelm3d_alloc((size), __FILE__, __func__, __DATE__, __LINE__)
#define KELM3D_FREE(block) kelm3d_free((block), __FILE__, __func__, __DATE__, __LINE__)
