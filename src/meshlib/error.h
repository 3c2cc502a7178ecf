#pragma once
// Process-wide last-error value of the mesh library. kelm3d_init clears it;
// only failures write it.

extern int kelm3d_error;

enum kelm3d_error_code {
  KELM3D_ERROR_NONE = 0,
  KELM3D_ERROR_ALLOC = 1,        // a tracked allocation failed
  KELM3D_ERROR_NO_CREATOR = 2,   // node type without a registered creator
  KELM3D_ERROR_OPEN = 4,         // a file could not be opened
  KELM3D_ERROR_WRITE = 5,        // a write failed
  KELM3D_ERROR_READ = 6,         // a read failed
  KELM3D_ERROR_END = 8,          // end of data
  KELM3D_ERROR_STREAM = 9,       // stream error
  KELM3D_ERROR_LIMIT = 10,       // a result would pass the vertex/face limit
  KELM3D_ERROR_GRAPH = 11,       // cycle, dangling link or too many nodes
};

// Sets kelm3d_error. Allocation and limit failures are also counted so that an
// evaluation can tell whether one happened while it ran.
void kelm3d_set_error(int code);
unsigned long kelm3d_fatal_error_count();
