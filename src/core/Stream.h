#pragma once
// The byte encoding shared by every persistent class: little-endian 4-byte
// integers and floats, 2-byte masks, 1-byte flags, strings as their bytes plus
// one zero byte.
//
// The read functions store into their destination only when every byte of the
// field arrived, so a stream that ends part-way leaves the remaining fields as
// they were; they return whether the field was read.

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace Core {

void writeU8(std::ostream& os, uint8_t v);
void writeU16(std::ostream& os, uint16_t v);
void writeU32(std::ostream& os, uint32_t v);
void writeI32(std::ostream& os, int32_t v);
void writeFloat(std::ostream& os, float v);
void writeString(std::ostream& os, const std::string& s);

bool readU8(std::istream& is, uint8_t& v);
bool readU16(std::istream& is, uint16_t& v);
bool readU32(std::istream& is, uint32_t& v);
bool readI32(std::istream& is, int32_t& v);
bool readFloat(std::istream& is, float& v);
// Reads bytes up to a zero byte, which is dropped; when the stream fails or
// ends first, the bytes read so far are the result.
std::string readString(std::istream& is);

// Bytes the stream can still deliver when that is known (a plain file read
// through FileInBuf, or a seekable stream), or -1 when it is not.
int64_t remainingBytes(std::istream& is);

// Reads up to `size` bytes into a new block. The block never grows beyond what
// has arrived: on a seekable stream it is sized by the bytes left, otherwise
// it grows in chunks as data comes. `got` is the number of bytes read.
std::unique_ptr<uint8_t[]> readBlock(std::istream& is, uint32_t size, uint32_t& got);

} // namespace Core
