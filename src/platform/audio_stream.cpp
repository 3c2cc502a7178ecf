/*
 * Plays one decoded stream on a worker thread while the application thread asks for position and
 * spectrum. With a device, runDevice writes each chunk to ALSA and counts written_, and the
 * position is written_ minus the device delay; without one, runNoSound keeps decoding a little
 * ahead of the clock. decodeStep downmixes every chunk to mono into a ring indexed by frame
 * number, which spectrum() windows. Every play or seek bumps gen_ under m_, and chunks or queued
 * device audio from an older generation are thrown away.
 */
#include "platform/audio_stream.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace Audio {

namespace {

// A power of two, so frame & (kRingFrames - 1) wraps; 65536 frames are about 1.5 s at 44100 Hz.
constexpr size_t kRingFrames = size_t(1) << 16;  // power of two
constexpr size_t kChunkFrames = 1024;
// The largest int64, so min(pos, lengthFrames_) never caps a position while the length is unknown.
constexpr int64_t kUnknownLength = std::numeric_limits<int64_t>::max();

} // namespace

std::unique_ptr<Stream> Stream::create(const uint8_t* data, size_t size) {
    std::unique_ptr<Decoder> dec = openDecoder(data, size);
    if (!dec) return nullptr;
    std::unique_ptr<PcmOutput> pcm;
    // Without the Default device, or when ALSA will not open at the stream's format, pcm stays
    // null and the stream plays against the clock.
    if (currentDevice() == Device::Default) pcm = PcmOutput::open(dec->rate(), dec->channels());
    return std::unique_ptr<Stream>(new Stream(std::move(dec), std::move(pcm)));
}

Stream::Stream(std::unique_ptr<Decoder> decoder, std::unique_ptr<PcmOutput> pcm)
    : dec_(std::move(decoder)),
      pcm_(std::move(pcm)),
      rate_(dec_->rate()),
      channels_(dec_->channels()),
      spectrumScratch_(kChunkFrames * static_cast<size_t>(dec_->channels())),
      ring_(kRingFrames, 0.0f),
      lengthFrames_(dec_->length() >= 0 ? dec_->length() : kUnknownLength) {
    // The thread starts last, once every member it touches is initialised.
    startTime_ = now();
    if (pcm_)
        thread_ = std::thread(&Stream::runDevice, this);
    else
        thread_ = std::thread(&Stream::runNoSound, this);
}

Stream::~Stream() {
    {
        std::lock_guard<std::mutex> lock(m_);
        // Set under m_ so a thread between its check and its wait cannot miss the notify.
        quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

// ---------------------------------------------------------------------------
// Control and position

void Stream::restartAtLocked(int64_t frame) {
    // The new generation makes decodeStep discard chunks of the old one and runDevice drop the
    // device queue.
    ++gen_;
    ringStart_ = ringEnd_ = frame;
    eof_ = false;
    baseFrame_ = frame;
    startTime_ = now();
    written_ = 0;
}

void Stream::play() {
    {
        std::lock_guard<std::mutex> lock(m_);
        restartAtLocked(0);
        playing_ = true;
    }
    cv_.notify_all();
}

void Stream::seek(double seconds) {
    {
        std::lock_guard<std::mutex> lock(m_);
        // Example: 2.5 s at 44100 Hz is frame 110250.
        double f = seconds * static_cast<double>(rate_);
        if (!(f > 0.0)) f = 0.0;  // negative or not a number
        // With an unknown length the 9e15 cap keeps the conversion to int64 in range.
        double limit = lengthFrames_ == kUnknownLength ? 9.0e15 : static_cast<double>(lengthFrames_);
        restartAtLocked(static_cast<int64_t>(std::min(f, limit)));
    }
    cv_.notify_all();
}

int64_t Stream::positionFramesLocked() const {
    if (!playing_) return baseFrame_;
    int64_t pos;
    if (pcm_) {
        // Frames written since the last play or seek, minus those still queued on the device.
        int64_t heard = written_ - pcm_->delay();
        pos = baseFrame_ + std::max<int64_t>(heard, 0);
    } else {
        double elapsed = (now() - startTime_) * static_cast<double>(rate_);
        if (!(elapsed > 0.0)) elapsed = 0.0;
        pos = baseFrame_ + static_cast<int64_t>(std::min(elapsed, 9.0e15));
    }
    // Capped at the length, so once the end is known and passed the position stays there.
    return std::min(pos, lengthFrames_);
}

int64_t Stream::positionFrames() const {
    std::lock_guard<std::mutex> lock(m_);
    return positionFramesLocked();
}

double Stream::position() const { return static_cast<double>(positionFrames()) / static_cast<double>(rate_); }

double Stream::length() const {
    std::lock_guard<std::mutex> lock(m_);
    return lengthFrames_ == kUnknownLength ? -1.0 : static_cast<double>(lengthFrames_) / static_cast<double>(rate_);
}

// ---------------------------------------------------------------------------
// Decoding into the ring

void Stream::pushLocked(const float* interleaved, size_t frames) {
    // Zero frames from the decoder means the end; an unknown length becomes the number of frames
    // decoded.
    if (frames == 0) {
        eof_ = true;
        if (lengthFrames_ == kUnknownLength) lengthFrames_ = ringEnd_;
        return;
    }
    // Averages the channels into one mono sample: stereo 0.5 and -0.1 give 0.2.
    const float inv = 1.0f / static_cast<float>(channels_);
    for (size_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (int c = 0; c < channels_; ++c) sum += interleaved[i * channels_ + c];
        ring_[static_cast<size_t>(ringEnd_ + static_cast<int64_t>(i)) & (kRingFrames - 1)] = sum * inv;
    }
    ringEnd_ += static_cast<int64_t>(frames);
    // Keeps at most kRingFrames frames; older ones are overwritten.
    ringStart_ = std::max(ringStart_, ringEnd_ - static_cast<int64_t>(kRingFrames));
}

size_t Stream::decodeStep(std::vector<float>& buf, uint64_t& gen) {
    // decMutex_ serialises the decoder between the worker and spectrum(); m_ is held only briefly,
    // so position queries do not wait on decoding.
    std::lock_guard<std::mutex> decLock(decMutex_);
    int64_t at;
    {
        std::lock_guard<std::mutex> lock(m_);
        gen = gen_;
        at = ringEnd_;
        if (eof_) return 0;
    }
    // After a play or seek the decoder continues from the ring's new start.
    if (decGen_ != gen) {
        decGen_ = gen;
        if (!dec_->seek(at)) {
            std::lock_guard<std::mutex> lock(m_);
            // A failed seek ends the music only if no newer play or seek came in.
            if (gen_ == gen) eof_ = true;
            return 0;
        }
    }
    size_t n = dec_->read(buf.data(), kChunkFrames);
    std::lock_guard<std::mutex> lock(m_);
    if (gen_ != gen) return 0;  // a seek came in: these samples are stale
    pushLocked(buf.data(), n);
    return n;
}

void Stream::fillTo(int64_t target, std::vector<float>& buf) {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_);
            if (quit_ || eof_ || ringEnd_ >= target) return;
        }
        uint64_t gen = 0;
        if (decodeStep(buf, gen) == 0) {
            std::lock_guard<std::mutex> lock(m_);
            // The same generation means the end or a failure, so stop; a changed one means a seek
            // interrupted this chunk, so loop against the new ring.
            if (gen_ == gen) return;  // the end, or a failure; a seek retries
        }
    }
}

void Stream::runNoSound() {
    std::vector<float> buf(kChunkFrames * static_cast<size_t>(channels_));
    // A quarter second ahead, at most a quarter of the ring: 11025 frames at 44100 Hz.
    const int64_t ahead = std::min<int64_t>(rate_ / 4, kRingFrames / 4);
    std::unique_lock<std::mutex> lock(m_);
    while (!quit_) {
        if (playing_) {
            int64_t pos = positionFramesLocked();
            // A clock that jumped far ahead restarts the decoding there.
            if (pos > ringEnd_ + static_cast<int64_t>(kRingFrames) / 2 || pos < ringStart_) {
                // Also taken when the position fell back before ringStart_.
                ++gen_;
                ringStart_ = ringEnd_ = pos;
                eof_ = false;
            }
            lock.unlock();
            fillTo(pos + ahead, buf);
            lock.lock();
        }
        // Wakes every 20 ms to follow the clock, sooner on play, seek or quit.
        cv_.wait_for(lock, std::chrono::milliseconds(20));
    }
}

void Stream::runDevice() {
    std::vector<float> buf(kChunkFrames * static_cast<size_t>(channels_));
    // All ones never equals the first gen_ of 0, so the first chunk drops the device queue first.
    uint64_t writeGen = ~uint64_t(0);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_);
            // At the end of the music this sleeps until a play or seek brings a new generation,
            // which still needs its drop.
            cv_.wait(lock, [&] { return quit_ || (playing_ && (!eof_ || gen_ != writeGen)); });
            if (quit_) return;
        }
        uint64_t gen = 0;
        size_t n = decodeStep(buf, gen);
        if (gen != writeGen) {
            // Drops queued audio of the old generation, so a seek is heard at once.
            pcm_->drop();
            writeGen = gen;
        }
        if (n == 0) continue;
        bool ok = pcm_->write(buf.data(), n);
        std::lock_guard<std::mutex> lock(m_);
        // Counts frames only for the current generation; a seek during the write has already reset
        // written_.
        if (gen_ == gen) written_ += static_cast<int64_t>(n);
        if (!ok) eof_ = true;  // the device is gone; the clock stops where it is
    }
}

// ---------------------------------------------------------------------------
// Spectrum

void Stream::copyWindowLocked(int64_t pos) {
    const int64_t n = static_cast<int64_t>(SpectrumAnalyzer::kSize);
    float* in = analyzer_.input();
    // lo and hi bound the part of pos .. pos + 1024 that the ring holds. Example: pos 100 and ring
    // 0..600 give lo 100, hi 600: 500 samples copied, the last 524 zeroed.
    int64_t lo = std::clamp(ringStart_, pos, pos + n);
    int64_t hi = std::clamp(ringEnd_, lo, pos + n);
    std::fill(in, in + (lo - pos), 0.0f);
    for (int64_t f = lo; f < hi;) {
        size_t at = static_cast<size_t>(f) & (kRingFrames - 1);
        // Splits the copy where the ring wraps back to its start.
        size_t run = std::min(static_cast<size_t>(hi - f), kRingFrames - at);
        analyzer_.loadWindowed(static_cast<size_t>(f - pos), ring_.data() + at, run);
        f += static_cast<int64_t>(run);
    }
    std::fill(in + (hi - pos), in + n, 0.0f);
}

void Stream::spectrum(float* out) {
    const int64_t n = static_cast<int64_t>(SpectrumAnalyzer::kSize);
    int64_t pos;
    bool missing = false;
    {
        std::lock_guard<std::mutex> lock(m_);
        pos = positionFramesLocked();
        // On a device only runDevice fills the ring; missing stays false and gaps read as zeros.
        if (!pcm_) {
            // Normally the decoding thread is ahead; right after a seek (or on
            // a clock that jumps) the window is decoded here.
            bool behind = pos < ringStart_;
            missing = behind || (!eof_ && ringEnd_ < pos + n);
            if (behind || pos > ringEnd_ + static_cast<int64_t>(kRingFrames) / 2) {
                ++gen_;
                ringStart_ = ringEnd_ = pos;
                eof_ = false;
            }
        }
        if (!missing) copyWindowLocked(pos);
    }
    if (missing) {
        // Decodes without m_ held, into spectrumScratch_ so the worker's buffer is not shared; pos
        // stays the position read above.
        fillTo(pos + n, spectrumScratch_);
        std::lock_guard<std::mutex> lock(m_);
        copyWindowLocked(pos);
    }
    // loadWindowed has already applied the window, so transform() is used rather than compute().
    analyzer_.transform(out);
}

} // namespace Audio
