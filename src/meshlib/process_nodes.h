#pragma once
#include "meshlib/mesh.h"
#include "meshlib/node.h"

// Evaluates the graph below root in dependency order and returns a mesh that
// shares nothing with the graph (reference count 1), or none when a node fails,
// memory runs out, a result passes the size limit or the links form a cycle.
kelm3d_mesh* kelm3d_process_graph(kelm3d_node* root);
void kelm3d_free_process_store();
