/*
 * Copies or reads a resource's byte block. The block is stored after the property list and name,
 * as a 32-bit size followed by the raw bytes.
 */
#include "core/Resource.h"

#include <cstring>

#include "core/Stream.h"

namespace Core {

void Resource::setData(const void* data, uint32_t size) {
    data_.reset();
    size_ = 0;
    // An empty block leaves the data pointer null and the size 0.
    if (size == 0) return;
    data_.reset(new uint8_t[size]);
    std::memcpy(data_.get(), data, size);
    size_ = size;
}

void Resource::read(std::istream& is) {
    PropertyList::read(is);
    name_ = readString(is);
    uint32_t size = 0;
    readU32(is, size);
    if (size != 0) {
        uint32_t got = 0;
        std::unique_ptr<uint8_t[]> block = readBlock(is, size, got);
        data_ = std::move(block);
        size_ = got;
        // When no byte arrived, the block is dropped, so the data stays null with size 0.
        if (got == 0) data_.reset();
    }
}

void Resource::write(std::ostream& os) {
    PropertyList::write(os);
    writeString(os, name_);
    writeU32(os, size_);
    if (size_ != 0) os.write(reinterpret_cast<const char*>(data_.get()), size_);
}

} // namespace Core
