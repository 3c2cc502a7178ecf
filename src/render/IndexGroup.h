#pragma once
// One triangle index list of a mesh, drawn with one shader (the material of
// its faces). Held by value in the mesh's group list: copies copy the
// indices, moves move them.

#include <cstdint>
#include <memory>

#include "core/Countable.h"
#include "render/Shader.h"

namespace Rend {

class Renderer;

class IndexGroup {
public:
    IndexGroup() = default;
    ~IndexGroup() = default;
    IndexGroup(const IndexGroup& o);
    IndexGroup& operator=(const IndexGroup& o);
    IndexGroup(IndexGroup&& o) noexcept;
    IndexGroup& operator=(IndexGroup&& o) noexcept;

    // Grows the array to n entries (keeping the first count); never shrinks.
    void reserve(int32_t n);
    // Replaces the array with n entries left unset and a count of 0, for a
    // reader that writes all n itself; the entries.
    uint32_t* allocate(int32_t n);
    // Appends an index, doubling the capacity when full; its position.
    int32_t push(uint32_t index);
    // count = min(n, capacity).
    void setCount(int32_t n);
    int32_t getCount() const { return count_; }
    int32_t getCapacity() const { return capacity_; }
    uint32_t* getIndices() { return indices_.get(); }
    const uint32_t* getIndices() const { return indices_.get(); }

    // Bit 0: the indices live in the mesh's element buffer at the byte offset.
    void setInBuffer(uint16_t flag) { inBuffer_ = flag; }
    uint16_t getInBuffer() const { return inBuffer_; }
    void setByteOffset(int32_t offset) { offset_ = offset; }
    int32_t getByteOffset() const { return offset_; }

    // Takes the shader unless the handle is empty.
    void setShader(const Core::Ref<Shader>& shader) { shader_ = shader; }
    Core::Ref<Shader> getShader() const { return shader_; }

    // Applies the shader, draws the triangles (from the element buffer at the
    // offset, or from the own array), restores the shader.
    void draw(Renderer& renderer) const;

private:
    Core::Ref<Shader> shader_;
    uint16_t inBuffer_ = 0;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
    int32_t offset_ = 0;
    std::unique_ptr<uint32_t[]> indices_;
};

} // namespace Rend
