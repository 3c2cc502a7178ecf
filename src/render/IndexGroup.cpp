/*
 * Stores one group's indices in one of two places: a growable uint32_t array kept with count_ no
 * larger than capacity_, or, when bit 0 of inBuffer_ is set, a byte offset into the bound element
 * buffer. Copies allocate a fresh array of the same capacity. Moves hand over the array and the
 * shader and leave the source empty. draw() wraps the triangle call between the shader's apply and
 * restore.
 */
#include "render/IndexGroup.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace Rend {

IndexGroup::IndexGroup(const IndexGroup& o)
    : shader_(o.shader_), inBuffer_(o.inBuffer_), capacity_(o.capacity_), count_(o.count_), offset_(o.offset_) {
    if (capacity_ > 0) {
        // Entries past count_ stay zero, as reserve() leaves them.
        indices_.reset(new uint32_t[capacity_]());
        if (count_ > 0) std::memcpy(indices_.get(), o.indices_.get(), sizeof(uint32_t) * size_t(count_));
    }
}

IndexGroup& IndexGroup::operator=(const IndexGroup& o) {
    if (this != &o) {
        // Copy first, then move: if the allocation throws, *this is unchanged.
        IndexGroup copy(o);
        *this = std::move(copy);
    }
    return *this;
}

IndexGroup::IndexGroup(IndexGroup&& o) noexcept
    : inBuffer_(o.inBuffer_), capacity_(o.capacity_), count_(o.count_), offset_(o.offset_),
      indices_(std::move(o.indices_)) {
    shader_ = o.shader_;
    o.shader_.reset();
    // The source ends with no capacity or count, matching its null array; its flag and offset
    // stay.
    o.capacity_ = o.count_ = 0;
}

IndexGroup& IndexGroup::operator=(IndexGroup&& o) noexcept {
    if (this != &o) {
        // Assigning an empty handle keeps the old one: reset first.
        shader_.reset();
        shader_ = o.shader_;
        o.shader_.reset();
        inBuffer_ = o.inBuffer_;
        capacity_ = o.capacity_;
        count_ = o.count_;
        offset_ = o.offset_;
        indices_ = std::move(o.indices_);
        o.capacity_ = o.count_ = 0;
    }
    return *this;
}

void IndexGroup::reserve(int32_t n) {
    if (n <= capacity_) return;
    // Only the first count_ entries carry over; the rest start at zero.
    std::unique_ptr<uint32_t[]> grown(new uint32_t[size_t(n)]());
    if (count_ > 0) std::memcpy(grown.get(), indices_.get(), sizeof(uint32_t) * size_t(count_));
    indices_ = std::move(grown);
    capacity_ = n;
}

uint32_t* IndexGroup::allocate(int32_t n) {
    n = std::max<int32_t>(0, n);
    // A negative n counts as 0 and frees the array; unlike reserve(), the new entries are not
    // zeroed.
    indices_.reset(n > 0 ? new uint32_t[size_t(n)] : nullptr);
    capacity_ = n;
    count_ = 0;
    return indices_.get();
}

int32_t IndexGroup::push(uint32_t index) {
    // Capacity grows 0 to 1, then 2, 4, 8 as pushes fill it.
    if (count_ >= capacity_) reserve(std::max<int32_t>(1, capacity_ * 2));
    indices_[size_t(count_)] = index;
    return count_++;
}

// With capacity 8, setCount(10) gives 8 and setCount(-1) gives 0.
void IndexGroup::setCount(int32_t n) { count_ = std::max<int32_t>(0, std::min(n, capacity_)); }

void IndexGroup::draw(Renderer& renderer) const {
    if (shader_) shader_->apply(renderer);
    // The buffer path passes the offset as the pointer argument and draws even at a count of 0;
    // the array path draws only with a count.
    if (inBuffer_ & 1)
        glDrawElements(GL_TRIANGLES, count_, GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(static_cast<uintptr_t>(offset_)));
    else if (count_ > 0)
        glDrawElements(GL_TRIANGLES, count_, GL_UNSIGNED_INT, indices_.get());
    if (shader_) shader_->restore(renderer);
}

} // namespace Rend
