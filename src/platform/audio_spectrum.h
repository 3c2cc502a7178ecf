#pragma once
// Magnitude spectrum of one block of mono samples: Hann window, real FFT,
// magnitudes scaled so that a full-scale sine reads about 1 in its bin.

#include <cstddef>

namespace Audio {

class SpectrumAnalyzer {
public:
    static constexpr size_t kSize = 1024;      // samples in
    static constexpr size_t kBins = kSize / 2;  // magnitudes out; bin k at k * rate / kSize

    SpectrumAnalyzer();
    ~SpectrumAnalyzer();
    SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
    SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

    // The block to analyse: kSize samples to be filled before compute().
    float* input() { return in_; }
    // Windows the input and writes kBins magnitudes.
    void compute(float* out);
    // Puts n samples, windowed, at input positions at ... at + n - 1 (the
    // caller fills the rest of the block with zeros).
    void loadWindowed(size_t at, const float* src, size_t n);
    // Writes kBins magnitudes of an input that is already windowed.
    void transform(float* out);
    // The transform alone, on whatever the input holds (for measurements).
    void transformOnly();

private:
    float* in_ = nullptr;
    void* out_ = nullptr;  // fftwf_complex[kBins + 1]
    void* plan_ = nullptr;
    float window_[kSize];
};

} // namespace Audio
