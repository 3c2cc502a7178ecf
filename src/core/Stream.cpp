/*
 * Encodes and decodes the fixed-width little-endian fields and zero-terminated strings of the
 * stream format, and reads raw blocks of bounded size. Each writer pairs with a reader of the same
 * width. The integer, signed and float forms all pass through the two byte-order templates, so
 * byte order is decided in one place. readBlock asks remainingBytes first and grows in chunks only
 * when the stream cannot say how much is left.
 */
#include "core/Stream.h"

#include "core/FileStream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Core {

namespace {

// Emits the lowest byte first, whatever the host byte order: a uint16_t 0x0102 is written as 0x02
// then 0x01.
template <class U>
void putLE(std::ostream& os, U v) {
    char b[sizeof(U)];
    for (size_t i = 0; i < sizeof(U); ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    os.write(b, sizeof(U));
}

template <class U>
bool getLE(std::istream& is, U& v) {
    unsigned char b[sizeof(U)] = {};
    is.read(reinterpret_cast<char*>(b), sizeof(U));
    // A short read returns false before v is touched, so the caller's previous value survives.
    if (is.gcount() != static_cast<std::streamsize>(sizeof(U))) return false;
    U r = 0;
    // Each byte is widened to U before its shift, and the first byte lands in the low bits,
    // mirroring putLE.
    for (size_t i = 0; i < sizeof(U); ++i) r |= static_cast<U>(static_cast<U>(b[i]) << (8 * i));
    v = r;
    return true;
}

} // namespace

void writeU8(std::ostream& os, uint8_t v) { os.put(static_cast<char>(v)); }
void writeU16(std::ostream& os, uint16_t v) { putLE(os, v); }
void writeU32(std::ostream& os, uint32_t v) { putLE(os, v); }
// The signed value goes out as its unsigned bit pattern: -1 is written as four 0xFF bytes, and
// readI32 turns them back into -1.
void writeI32(std::ostream& os, int32_t v) { putLE(os, static_cast<uint32_t>(v)); }
void writeFloat(std::ostream& os, float v) {
    uint32_t u = 0;
    // memcpy copies the float's bit pattern unchanged, so negative zero and NaN payloads survive
    // the round trip.
    std::memcpy(&u, &v, sizeof u);
    putLE(os, u);
}
void writeString(std::ostream& os, const std::string& s) {
    os.write(s.data(), static_cast<std::streamsize>(s.size()));
    // readString stops at this terminating zero, so a zero byte inside s would end the string
    // early on reading.
    os.put('\0');
}

bool readU8(std::istream& is, uint8_t& v) {
    int c = is.get();
    if (c == std::char_traits<char>::eof()) return false;
    v = static_cast<uint8_t>(c);
    return true;
}
bool readU16(std::istream& is, uint16_t& v) { return getLE(is, v); }
bool readU32(std::istream& is, uint32_t& v) { return getLE(is, v); }
bool readI32(std::istream& is, int32_t& v) {
    uint32_t u = 0;
    if (!getLE(is, u)) return false;
    v = static_cast<int32_t>(u);
    return true;
}
bool readFloat(std::istream& is, float& v) {
    uint32_t u = 0;
    if (!getLE(is, u)) return false;
    std::memcpy(&v, &u, sizeof v);
    return true;
}

std::string readString(std::istream& is) {
    std::string s;
    // Reads straight from the buffer with sbumpc, one byte at a time, and copies any end of data
    // into the stream's state by hand.
    std::streambuf* sb = is.rdbuf();
    if (!sb || !is.good()) {
        is.setstate(std::ios::failbit);
        return s;
    }
    for (;;) {
        int c = sb->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            // Ending without a zero byte marks the stream failed, so later typed reads on it fail
            // too.
            is.setstate(std::ios::eofbit | std::ios::failbit);
            break;
        }
        if (c == 0) break;
        s.push_back(static_cast<char>(c));
    }
    return s;
}

int64_t remainingBytes(std::istream& is) {
    if (!is.good()) return -1;
    std::streambuf* sb = is.rdbuf();
    if (!sb) return -1;
    // A plain file knows its size from opening: no seeks, the buffer is kept.
    if (auto* file = dynamic_cast<FileInBuf*>(sb)) return file->remaining();
    // Finds the size by seeking to the end and then back to the saved position; a buffer that
    // cannot seek reports -1 here.
    auto cur = sb->pubseekoff(0, std::ios::cur, std::ios::in);
    if (cur == std::streampos(-1)) return -1;
    auto end = sb->pubseekoff(0, std::ios::end, std::ios::in);
    sb->pubseekpos(cur, std::ios::in);
    if (end == std::streampos(-1) || end < cur) return -1;
    return static_cast<int64_t>(end - cur);
}

std::unique_ptr<uint8_t[]> readBlock(std::istream& is, uint32_t size, uint32_t& got) {
    got = 0;
    if (size == 0) return nullptr;
    int64_t left = remainingBytes(is);
    if (left >= 0) {
        // With 10 bytes left and size 100, n is 10: the block is sized by what can still arrive,
        // not by the request.
        uint32_t n = static_cast<uint32_t>(std::min<int64_t>(left, size));
        if (n == 0) {
            is.setstate(std::ios::eofbit | std::ios::failbit);
            return nullptr;
        }
        // Only the `got` bytes that arrive are ever exposed, so no clearing is needed.
        std::unique_ptr<uint8_t[]> block(new uint8_t[n]);
        is.read(reinterpret_cast<char*>(block.get()), n);
        got = static_cast<uint32_t>(is.gcount());
        // Fewer bytes than asked for mark the stream failed, but the partial block is still
        // returned with its count.
        if (got < size) is.setstate(std::ios::eofbit | std::ios::failbit);
        return block;
    }
    // Unknown length: grow in chunks as bytes arrive, never ahead of them.
    const uint32_t kChunk = 1u << 20;
    std::vector<std::unique_ptr<uint8_t[]>> chunks;
    std::vector<uint32_t> lengths;
    while (got < size) {
        // A 2.5 MiB request reads 1 MiB, 1 MiB and then 0.5 MiB; a short read ends the loop after
        // keeping what came.
        uint32_t want = std::min(kChunk, size - got);
        std::unique_ptr<uint8_t[]> c(new uint8_t[want]);
        is.read(reinterpret_cast<char*>(c.get()), want);
        uint32_t n = static_cast<uint32_t>(is.gcount());
        // An empty chunk is dropped, so the copy below joins only chunks that hold data.
        if (n > 0) {
            chunks.push_back(std::move(c));
            lengths.push_back(n);
            got += n;
        }
        if (n < want) break;
    }
    if (got == 0) return nullptr;
    if (chunks.size() == 1 && lengths[0] == got) {
        // The one chunk may be larger than what arrived; that is fine, `got` says how much is valid.
        return std::move(chunks[0]);
    }
    // Several chunks are joined into one block of exactly got bytes.
    std::unique_ptr<uint8_t[]> block(new uint8_t[got]);
    uint32_t at = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        std::memcpy(block.get() + at, chunks[i].get(), lengths[i]);
        at += lengths[i];
    }
    return block;
}

} // namespace Core
