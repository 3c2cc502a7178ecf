#pragma once
#include <cstdint>

#include "meshlib/node.h"

using kelm3d_creator_fn = void (*)(kelm3d_node* node);

// Appends {type, creator} to the registry; 1, or 0 when out of memory.
int kelm3d_register_creator(uint8_t type, kelm3d_creator_fn creator);
int kelm3d_is_registered(uint8_t type);
void kelm3d_unregister_all_creators();
// A zero-filled node made by the first creator of that type, or none
// (kelm3d_error = 2 when no creator is registered).
kelm3d_node* kelm3d_create_node(uint8_t type);
