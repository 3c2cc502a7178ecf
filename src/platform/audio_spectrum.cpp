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

} // namespace

SpectrumAnalyzer::SpectrumAnalyzer() {
    std::lock_guard<std::mutex> lock(g_planMutex);
    in_ = fftwf_alloc_real(kSize);
    fftwf_complex* out = fftwf_alloc_complex(kBins + 1);
    out_ = out;
    plan_ = fftwf_plan_dft_r2c_1d(static_cast<int>(kSize), in_, out, FFTW_MEASURE | FFTW_DESTROY_INPUT);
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
    for (size_t i = 0; i < kSize; ++i) in_[i] *= window_[i];
    fftwf_execute(static_cast<fftwf_plan>(plan_));
    const fftwf_complex* c = static_cast<const fftwf_complex*>(out_);
    for (size_t k = 0; k < kBins; ++k) out[k] = std::sqrt(c[k][0] * c[k][0] + c[k][1] * c[k][1]) * kScale;
}

void SpectrumAnalyzer::transformOnly() { fftwf_execute(static_cast<fftwf_plan>(plan_)); }

} // namespace Audio
