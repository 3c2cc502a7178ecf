/*
 * Keeps a map from every block handed out to its size, so frees can be checked, totals reported
 * and all blocks released at once. Each allocation is tested against a running byte total and an
 * adjustable limit. Failures set the global error code, and allocation or limit failures also
 * raise the fatal count.
 */
#include "meshlib/alloc.h"

#include <cstdlib>
#include <new>
#include <unordered_map>

#include "meshlib/error.h"

int kelm3d_error = 0;

namespace {

unsigned long g_fatal_errors = 0;

struct AllocState {
  // block address -> block size; lookup in constant time.
  std::unordered_map<void*, size_t> blocks;
  size_t live_bytes = 0;
  size_t limit = size_t(1) << 30;
};

AllocState& state() {
  static AllocState s;
  return s;
}

}  // namespace

void kelm3d_set_error(int code) {
  kelm3d_error = code;
  // Only these two codes count as fatal; any other code just replaces the current one.
  if (code == KELM3D_ERROR_ALLOC || code == KELM3D_ERROR_LIMIT) ++g_fatal_errors;
}

unsigned long kelm3d_fatal_error_count() { return g_fatal_errors; }

void* kelm3d_alloc(size_t size, const char*, const char*, const char*, int) {
  AllocState& s = state();
  // A zero request becomes one byte, so each call still gets its own trackable address.
  if (size == 0) size = 1;
  // The subtraction keeps the test from wrapping: with the default limit fully used, even a
  // one-byte request fails.
  if (size > s.limit || s.live_bytes > s.limit - size) {
    kelm3d_set_error(KELM3D_ERROR_ALLOC);
    return nullptr;
  }
  void* block = std::calloc(1, size);
  if (!block) {
    kelm3d_set_error(KELM3D_ERROR_ALLOC);
    return nullptr;
  }
  // If the map cannot record the block, the block is returned at once, so every live block stays
  // counted.
  try {
    s.blocks.emplace(block, size);
  } catch (const std::bad_alloc&) {
    std::free(block);
    kelm3d_set_error(KELM3D_ERROR_ALLOC);
    return nullptr;
  }
  s.live_bytes += size;
  return block;
}

void kelm3d_free(void* block, const char*, const char*, const char*, int) {
  if (!block) return;
  AllocState& s = state();
  auto it = s.blocks.find(block);
  // Blocks not in the map are ignored, so the byte total only ever drops by sizes it added.
  if (it == s.blocks.end()) return;
  s.live_bytes -= it->second;
  s.blocks.erase(it);
  std::free(block);
}

void kelm3d_free_all() {
  AllocState& s = state();
  for (auto& entry : s.blocks) std::free(entry.first);
  s.blocks.clear();
  s.live_bytes = 0;
}

size_t kelm3d_alloc_live_count() { return state().blocks.size(); }
size_t kelm3d_alloc_live_bytes() { return state().live_bytes; }

size_t kelm3d_set_alloc_limit(size_t bytes) {
  size_t previous = state().limit;
  state().limit = bytes;
  return previous;
}
