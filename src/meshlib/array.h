#pragma once
// Growable array of plain records on the tracked allocator (library-internal).
#include <cstddef>
#include <cstring>

#include "meshlib/alloc.h"

template <class T>
struct kelm3d_array {
  T* items = nullptr;
  size_t count = 0;
  size_t capacity = 0;

  bool push(const T& item) {
    if (count == capacity) {
      size_t grown = capacity ? capacity * 2 : 16;
      T* bigger = static_cast<T*>(KELM3D_ALLOC(grown * sizeof(T)));
      if (!bigger) return false;
      if (count) std::memcpy(static_cast<void*>(bigger), items, count * sizeof(T));
      KELM3D_FREE(items);
      items = bigger;
      capacity = grown;
    }
    items[count++] = item;
    return true;
  }
  // Makes every slot up to n usable (zero-filled); false when out of memory.
  bool resize(size_t n) {
    while (capacity < n) {
      if (!push(T())) return false;
    }
    if (n > count) std::memset(static_cast<void*>(items + count), 0, (n - count) * sizeof(T));
    count = n;
    return true;
  }
  T& back() { return items[count - 1]; }
  void pop() { --count; }
  void clear() { count = 0; }
  void release() {
    KELM3D_FREE(items);
    items = nullptr;
    count = capacity = 0;
  }
};
