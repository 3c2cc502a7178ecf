/*
 * Keeps a registry of node creators keyed by type byte. Each registration is appended to a singly
 * linked list and, when it is the first for its type, is also stored in a 256-slot table that
 * kelm3d_create_node indexes directly. kelm3d_unregister_all_creators frees the list and empties
 * the table together, so the two stay in step.
 */
#include "meshlib/node_factory.h"

#include "meshlib/alloc.h"
#include "meshlib/error.h"

namespace {

struct Entry {
  uint8_t type;
  kelm3d_creator_fn creator;
  Entry* next;
};

Entry* g_first = nullptr;
Entry* g_last = nullptr;
// The first creator of each type, for constant-time creation.
kelm3d_creator_fn g_by_type[256];

}  // namespace

int kelm3d_register_creator(uint8_t type, kelm3d_creator_fn creator) {
  Entry* e = static_cast<Entry*>(KELM3D_ALLOC(sizeof(Entry)));
  if (!e) return 0;
  e->type = type;
  e->creator = creator;
  if (g_last) g_last->next = e;
  else g_first = e;
  g_last = e;
  // A second creator for the same type still joins the list, but it never replaces the first one
  // in the table.
  if (!g_by_type[type]) g_by_type[type] = creator;
  return 1;
}

int kelm3d_is_registered(uint8_t type) {
  for (Entry* e = g_first; e; e = e->next)
    if (e->type == type) return 1;
  return 0;
}

void kelm3d_unregister_all_creators() {
  for (Entry* e = g_first; e;) {
    Entry* next = e->next;
    KELM3D_FREE(e);
    e = next;
  }
  g_first = g_last = nullptr;
  for (auto& c : g_by_type) c = nullptr;
}

kelm3d_node* kelm3d_create_node(uint8_t type) {
  kelm3d_creator_fn creator = g_by_type[type];
  if (!creator) {
    kelm3d_set_error(KELM3D_ERROR_NO_CREATOR);
    return nullptr;
  }
  kelm3d_node* node = static_cast<kelm3d_node*>(KELM3D_ALLOC(sizeof(kelm3d_node)));
  if (!node) return nullptr;
  creator(node);
  return node;
}
