/*
 * Opens MP3 or Ogg Vorbis music held in memory and decodes it to interleaved 32-bit floats.
 * openDecoder picks the format from the leading bytes, builds the matching Decoder subclass and
 * keeps it only when open() succeeds, which also fills rate_, channels_ and length_. Each decoder
 * owns a MemoryReader over the caller's bytes, and each library reads through callbacks that
 * forward to MemoryReader::read and seek.
 */
#include "platform/audio_decoder.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <mpg123.h>
#include <vorbis/vorbisfile.h>

namespace Audio {

namespace {

constexpr int kMinRate = 1000;
constexpr int kMaxRate = 384000;
constexpr int kMaxChannels = 8;

// Rejects a header reporting a rate outside 1000 to 384000 Hz or a channel count outside 1 to 8,
// so read() and callers never size buffers from a zero or huge channel count.
bool plausible(long rate, int channels) {
    return rate >= kMinRate && rate <= kMaxRate && channels >= 1 && channels <= kMaxChannels;
}

// ---------------------------------------------------------------------------
// MP3

mpg123_ssize_t mpgRead(void* handle, void* dst, size_t n) {
    // mpg123 reader callback; the handle is the decoder's MemoryReader, handed over in open().
    return static_cast<mpg123_ssize_t>(static_cast<MemoryReader*>(handle)->read(dst, n));
}

// A failed seek comes through as -1.
off_t mpgSeek(void* handle, off_t offset, int whence) {
    return static_cast<off_t>(static_cast<MemoryReader*>(handle)->seek(offset, whence));
}

class Mp3Decoder : public Decoder {
public:
    Mp3Decoder(const uint8_t* data, size_t size) { reader_ = MemoryReader{data, size, 0}; }
    ~Mp3Decoder() override {
        if (mh_) {
            mpg123_close(mh_);
            mpg123_delete(mh_);
        }
    }

    bool open() {
        static std::once_flag once;
        // mpg123_init runs once per process, even when decoders open on several threads.
        std::call_once(once, [] { mpg123_init(); });
        int err = MPG123_OK;
        mh_ = mpg123_new(nullptr, &err);
        if (!mh_) return false;
        mpg123_param(mh_, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        // Clears every format, then allows each supported rate in mono or stereo, only as 32-bit
        // float, so the output matches read()'s float buffer.
        mpg123_format_none(mh_);
        const long* rates = nullptr;
        size_t nrates = 0;
        mpg123_rates(&rates, &nrates);
        for (size_t i = 0; i < nrates; ++i)
            mpg123_format(mh_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        if (mpg123_replace_reader_handle(mh_, mpgRead, mpgSeek, nullptr) != MPG123_OK) return false;
        // The address of reader_ goes to the library, which reads through it on every later mpg123
        // call.
        if (mpg123_open_handle(mh_, &reader_) != MPG123_OK) return false;
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(mh_, &rate, &channels, &encoding) != MPG123_OK) return false;
        if (!plausible(rate, channels) || encoding != MPG123_ENC_FLOAT_32) return false;
        // Fix the format so that it cannot change while decoding.
        mpg123_format_none(mh_);
        mpg123_format(mh_, rate, channels, MPG123_ENC_FLOAT_32);
        rate_ = static_cast<int>(rate);
        channels_ = channels;
        // Scanning the whole stream first lets mpg123_length report an exact frame count; a
        // negative result is kept as -1, meaning unknown.
        mpg123_scan(mh_);
        off_t len = mpg123_length(mh_);
        length_ = len >= 0 ? static_cast<int64_t>(len) : -1;
        return true;
    }

    size_t read(float* out, size_t frames) override {
        // mpg123 counts bytes: 1024 stereo frames ask for 1024 * 2 * 4 = 8192.
        size_t want = frames * static_cast<size_t>(channels_) * sizeof(float);
        size_t total = 0;
        // A format-change message or a resync may return less than asked;
        // keep going while data comes.
        while (total < want) {
            size_t done = 0;
            int r = mpg123_read(mh_, reinterpret_cast<unsigned char*>(out) + total, want - total, &done);
            total += done;
            if (r == MPG123_NEW_FORMAT) continue;
            if (r != MPG123_OK || done == 0) break;
        }
        // Back to frames; the bytes of a trailing partial frame are not counted.
        return total / (static_cast<size_t>(channels_) * sizeof(float));
    }

    bool seek(int64_t frame) override { return mpg123_seek(mh_, static_cast<off_t>(frame), SEEK_SET) >= 0; }

private:
    MemoryReader reader_;
    mpg123_handle* mh_ = nullptr;
};

// ---------------------------------------------------------------------------
// Ogg Vorbis

size_t oggRead(void* dst, size_t size, size_t count, void* handle) {
    // Guards the division below; otherwise it returns whole elements read, as fread does.
    if (size == 0) return 0;
    return static_cast<MemoryReader*>(handle)->read(dst, size * count) / size;
}

int oggSeek(void* handle, ogg_int64_t offset, int whence) {
    // vorbisfile wants 0 or -1, not the new position.
    return static_cast<MemoryReader*>(handle)->seek(offset, whence) < 0 ? -1 : 0;
}

long oggTell(void* handle) { return static_cast<long>(static_cast<MemoryReader*>(handle)->pos); }

class VorbisDecoder : public Decoder {
public:
    VorbisDecoder(const uint8_t* data, size_t size) { reader_ = MemoryReader{data, size, 0}; }
    ~VorbisDecoder() override {
        if (opened_) ov_clear(&vf_);
    }

    bool open() {
        ov_callbacks cb;
        cb.read_func = oggRead;
        cb.seek_func = oggSeek;
        cb.close_func = nullptr;
        cb.tell_func = oggTell;
        std::memset(&vf_, 0, sizeof vf_);
        if (ov_open_callbacks(&reader_, &vf_, nullptr, 0, cb) != 0) return false;
        // Set as soon as the file is open, so the destructor calls ov_clear even when the checks
        // below reject the stream.
        opened_ = true;
        vorbis_info* info = ov_info(&vf_, -1);
        if (!info || !plausible(info->rate, info->channels)) return false;
        rate_ = static_cast<int>(info->rate);
        channels_ = info->channels;
        // Frames per channel for the whole chain; a negative return is kept as -1.
        ogg_int64_t total = ov_pcm_total(&vf_, -1);
        length_ = total >= 0 ? static_cast<int64_t>(total) : -1;
        return true;
    }

    size_t read(float* out, size_t frames) override {
        size_t got = 0;
        int errors = 0;
        while (got < frames) {
            float** pcm = nullptr;
            int section = 0;
            // Returns frames per channel and points pcm at one array per channel, which the loop
            // below interleaves.
            long n = ov_read_float(&vf_, &pcm, static_cast<int>(frames - got), &section);
            // Up to 15 holes are skipped per call; the sixteenth, or any other negative return,
            // ends the read as the end of the music does.
            if (n == OV_HOLE && ++errors < 16) continue;  // a gap in the data: skip it
            if (n <= 0) break;
            // A chained stream may change its channel count: keep the layout
            // of the first one, repeating or dropping channels.
            vorbis_info* info = ov_info(&vf_, section);
            int have = info ? info->channels : channels_;
            if (have < 1) break;
            for (long i = 0; i < n; ++i)
                for (int c = 0; c < channels_; ++c) out[(got + i) * channels_ + c] = pcm[c < have ? c : have - 1][i];
            got += static_cast<size_t>(n);
        }
        return got;
    }

    bool seek(int64_t frame) override { return ov_pcm_seek(&vf_, frame) == 0; }

private:
    MemoryReader reader_;
    OggVorbis_File vf_;
    bool opened_ = false;
};

} // namespace

size_t MemoryReader::read(void* dst, size_t n) {
    // Clamps to what is left, so a position at or past the end reads 0 bytes instead of
    // underflowing.
    size_t left = pos < size ? size - pos : 0;
    if (n > left) n = left;
    if (n) std::memcpy(dst, data + pos, n);
    pos += n;
    return n;
}

int64_t MemoryReader::seek(int64_t offset, int whence) {
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<int64_t>(pos);
    else if (whence == SEEK_END)
        base = static_cast<int64_t>(size);
    else if (whence != SEEK_SET)
        return -1;
    // Checked before adding, so a wild offset cannot overflow.
    if ((offset > 0 && offset > static_cast<int64_t>(size) - base) || (offset < 0 && offset < -base)) return -1;
    // Example: with size 100 and pos 40, SEEK_CUR +70 fails because 70 > 60, while SEEK_END -100
    // lands at 0.
    pos = static_cast<size_t>(base + offset);
    return static_cast<int64_t>(pos);
}

Format detectFormat(const uint8_t* data, size_t size) {
    if (!data || size < 4) return Format::None;
    if (std::memcmp(data, "OggS", 4) == 0) return Format::OggVorbis;
    if (std::memcmp(data, "ID3", 3) == 0) return Format::Mp3;
    // MPEG frame sync: 0xFF followed by a byte whose top three bits are set.
    if (data[0] == 0xFF && (data[1] & 0xE0) == 0xE0) return Format::Mp3;
    return Format::None;
}

std::unique_ptr<Decoder> openDecoder(const uint8_t* data, size_t size) {
    switch (detectFormat(data, size)) {
    case Format::Mp3: {
        auto d = std::make_unique<Mp3Decoder>(data, size);
        // A decoder whose open() fails is destroyed on leaving the case, releasing any library
        // handle it opened, and nullptr is returned.
        if (d->open()) return d;
        break;
    }
    case Format::OggVorbis: {
        auto d = std::make_unique<VorbisDecoder>(data, size);
        if (d->open()) return d;
        break;
    }
    case Format::None:
        break;
    }
    return nullptr;
}

} // namespace Audio
