#pragma once
// Compressed music decoded from a block of memory: MP3 through libmpg123 and
// Ogg Vorbis through libvorbisfile, the decoder chosen by the leading bytes.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Audio {

// Reads a block of memory that belongs to someone else; never past its end.
struct MemoryReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;

    size_t read(void* dst, size_t n);
    // Moves to an absolute position (whence as for lseek); -1 and no move
    // when the target lies outside the block.
    int64_t seek(int64_t offset, int whence);
};

enum class Format { None, Mp3, OggVorbis };

// The decoder the leading bytes call for: "OggS" for Ogg, an ID3 tag or an
// MPEG frame sync for MP3.
Format detectFormat(const uint8_t* data, size_t size);

class Decoder {
public:
    virtual ~Decoder() = default;

    int rate() const { return rate_; }
    int channels() const { return channels_; }
    // Length in frames; -1 when the stream does not tell.
    int64_t length() const { return length_; }

    // Decodes up to `frames` frames of interleaved float samples (channels()
    // per frame); 0 at the end of the music or on an error.
    virtual size_t read(float* out, size_t frames) = 0;
    // Continues decoding from the frame given; false when that fails.
    virtual bool seek(int64_t frame) = 0;

protected:
    int rate_ = 0;
    int channels_ = 0;
    int64_t length_ = -1;
};

// A decoder for the bytes, or none when they are not music it can play. The
// bytes must stay valid for as long as the decoder lives.
std::unique_ptr<Decoder> openDecoder(const uint8_t* data, size_t size);

} // namespace Audio
