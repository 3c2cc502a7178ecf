#pragma once
// A named block of bytes with a property list and a load-order key: the unit
// stored in the resource container.

#include <cstdint>
#include <memory>
#include <string>

#include "core/Property.h"

namespace Core {

class Resource : public PropertyList {
public:
    Resource() = default;
    explicit Resource(int32_t key) : key_(key) {}

    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    int32_t getKey() const { return key_; }
    const uint8_t* getData() const { return data_.get(); }
    uint32_t getSize() const { return size_; }
    // Replaces the data block with a copy of the given bytes.
    void setData(const void* data, uint32_t size);

    // True when this resource loads strictly before the other (smaller key).
    bool precedes(const Resource& other) const { return key_ < other.key_; }

    // A data block cut short by the end of the stream keeps the bytes that
    // arrived; the size becomes their number.
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    int32_t key_ = 0;
    std::string name_;
    std::unique_ptr<uint8_t[]> data_;
    uint32_t size_ = 0;
};

} // namespace Core
