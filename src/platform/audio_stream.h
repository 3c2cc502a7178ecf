#pragma once
// One music stream played from a block of memory: decoded in a thread of its
// own onto the output device (or against the no-sound device's clock), with
// its position as heard and the spectrum of what is playing.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio_decoder.h"
#include "platform/audio_device.h"
#include "platform/audio_spectrum.h"

namespace Audio {

class Stream {
public:
    static constexpr size_t kSpectrumBins = SpectrumAnalyzer::kBins;

    // A stream over the bytes, or none when they decode to nothing. The bytes
    // must stay valid while the stream lives. It plays on the output chosen by
    // init(): ALSA's default device when that opens at the stream's rate, the
    // no-sound device otherwise.
    static std::unique_ptr<Stream> create(const uint8_t* data, size_t size);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Starts playing from the beginning.
    void play();
    // Continues from `seconds` (clamped to the music), playing or not.
    void seek(double seconds);
    // Seconds from the start of the music as heard; the music's length once it has ended.
    double position() const;
    // Seconds; negative while not known.
    double length() const;
    int rate() const { return rate_; }
    bool onDevice() const { return pcm_ != nullptr; }

    // kSpectrumBins magnitudes of the kSpectrumBins * 2 mono samples at the
    // playing position.
    void spectrum(float* out);

private:
    Stream(std::unique_ptr<Decoder> decoder, std::unique_ptr<PcmOutput> pcm);

    int64_t positionFramesLocked() const;
    int64_t positionFrames() const;
    void restartAtLocked(int64_t frame);
    // Decodes one chunk at the ring's end into `buf`; pushes it to the ring
    // unless a seek came in between. Returns the frames kept and their generation.
    size_t decodeStep(std::vector<float>& buf, uint64_t& gen);
    // Decodes until the ring reaches `target` or the music ends (no-sound device).
    void fillTo(int64_t target, std::vector<float>& buf);
    void pushLocked(const float* interleaved, size_t frames);
    // Loads the analyser with the windowed samples from `pos` on (zeros where the ring has none).
    void copyWindowLocked(int64_t pos);
    void runNoSound();
    void runDevice();

    std::unique_ptr<Decoder> dec_;
    std::unique_ptr<PcmOutput> pcm_;
    const int rate_;
    const int channels_;
    SpectrumAnalyzer analyzer_;            // application thread only
    std::vector<float> spectrumScratch_;  // application thread only

    std::mutex decMutex_;  // the decoder and decGen_
    uint64_t decGen_ = ~uint64_t(0);

    mutable std::mutex m_;  // everything below
    std::condition_variable cv_;
    bool quit_ = false;
    bool playing_ = false;
    uint64_t gen_ = 0;  // bumped by every play and seek
    std::vector<float> ring_;  // mono samples by frame number modulo its size
    int64_t ringStart_ = 0, ringEnd_ = 0;
    bool eof_ = false;
    int64_t lengthFrames_;  // INT64_MAX while not known
    int64_t baseFrame_ = 0;  // where the last play or seek started
    double startTime_ = 0;   // no-sound clock at that moment
    int64_t written_ = 0;    // frames given to the device since then

    std::thread thread_;
};

} // namespace Audio
