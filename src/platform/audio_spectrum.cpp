#include "platform/audio_spectrum.h"

#include <cmath>
#include <mutex>

#include <fftw3.h>

namespace Audio {

namespace {

// The planner is not re-entrant; plans are made one at a time.
std::mutex g_planMutex;

// A Hann window halves a sine's peak, and a real transform of n samples
// gives n / 2 for a unit sine: 4 / n brings a full-scale sine to 1.
constexpr float kScale = 4.0f / static_cast<float>(SpectrumAnalyzer::kSize);

// The per-frame loops, built for AVX2 too and picked at load time.
__attribute__((target_clones("avx2", "default"))) void multiply(float* dst, const float* a,
                                                                const float* __restrict b, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = a[i] * b[i];
}

__attribute__((target_clones("avx2", "default"))) void magnitudes(const float* __restrict c, float* __restrict out,
                                                                  size_t n, float scale) {
    for (size_t k = 0; k < n; ++k) {
        float re = c[2 * k], im = c[2 * k + 1];
        out[k] = std::sqrt(re * re + im * im) * scale;
    }
}

} // namespace

SpectrumAnalyzer::SpectrumAnalyzer() {
    std::lock_guard<std::mutex> lock(g_planMutex);
    in_ = fftwf_alloc_real(kSize);
    fftwf_complex* out = fftwf_alloc_complex(kBins + 1);
    out_ = out;
    // Planned by estimate, not by measurement: measuring costs well over a
    // hundred milliseconds of start-up, while one 1024-point real transform a
    // frame takes microseconds either way.
    plan_ = fftwf_plan_dft_r2c_1d(static_cast<int>(kSize), in_, out, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    for (size_t i = 0; i < kSize; ++i) {
        in_[i] = 0.0f;
        window_[i] = 0.5f - 0.5f * std::cos(6.283185307179586 * static_cast<double>(i) / static_cast<double>(kSize));
    }
}

SpectrumAnalyzer::~SpectrumAnalyzer() {
    std::lock_guard<std::mutex> lock(g_planMutex);
    fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
    fftwf_free(out_);
    fftwf_free(in_);
}

void SpectrumAnalyzer::compute(float* out) {
    multiply(in_, in_, window_, kSize);
    transform(out);
}

void SpectrumAnalyzer::loadWindowed(size_t at, const float* src, size_t n) { multiply(in_ + at, src, window_ + at, n); }

void SpectrumAnalyzer::transform(float* out) {
    fftwf_execute(static_cast<fftwf_plan>(plan_));
    magnitudes(reinterpret_cast<const float*>(out_), out, kBins, kScale);
}

void SpectrumAnalyzer::transformOnly() { fftwf_execute(static_cast<fftwf_plan>(plan_)); }

} // namespace Audio
