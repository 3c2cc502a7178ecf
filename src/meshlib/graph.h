#pragma once
#include "meshlib/node.h"

// Destroys every node reachable from root, each once.
void kelm3d_destroy_graph(kelm3d_node* root);
