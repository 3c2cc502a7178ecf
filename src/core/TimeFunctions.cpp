/*
 * Implements time-driven signals that a variable can mix into its value: a noise signal, periodic
 * waves that share one phase computation, and a spectrum follower. The periodic forms take their
 * period, position and rest state from phaseAt. The envelope-based forms move the keys of a
 * private envelope on each call and then sample it. Each read restores its fields in exactly the
 * order write emits them, after the base Function fields.
 */
#include "core/TimeFunctions.h"

#include <algorithm>
#include <cmath>

#include "core/Music.h"
#include "core/Perlin.h"
#include "core/Stream.h"

namespace Math {

float wrap(float min, float max, float v) {
    float span = max - min;
    // Values move by whole spans: with min 0 and max 1, 2.3 gives 0.3 and -0.3 gives 0.7, while a
    // value equal to max is kept.
    if (v > max) return v - span * std::floor((v - min) / span);
    if (v < min) return v + span * std::floor((max - v) / span);
    return v;
}

// ---------------------------------------------------------------------------

float RandomFunction::evaluate(float time) {
    // Dividing time by scale stretches the noise, so a larger scale varies more slowly. The noise
    // is then spread over max - min, starting from min.
    return min + Perlin::instance().noise1(time / scale) * (max - min);
}

void RandomFunction::read(std::istream& is) {
    Core::Function::read(is);
    // Fields are read only as far as the stream delivers, and the rest keep their values.
    Core::readFloat(is, min);
    Core::readFloat(is, max);
    Core::readFloat(is, scale);
}

void RandomFunction::write(std::ostream& os) {
    Core::Function::write(os);
    Core::writeFloat(os, min);
    Core::writeFloat(os, max);
    Core::writeFloat(os, scale);
}

// ---------------------------------------------------------------------------

void PeriodicFunction::read(std::istream& is) {
    Core::Function::read(is);
    Core::readFloat(is, min);
    Core::readFloat(is, max);
    Core::readFloat(is, frequency);
    Core::readFloat(is, phase);
    Core::readFloat(is, gap);
}

void PeriodicFunction::write(std::ostream& os) {
    Core::Function::write(os);
    Core::writeFloat(os, min);
    Core::writeFloat(os, max);
    Core::writeFloat(os, frequency);
    Core::writeFloat(os, phase);
    Core::writeFloat(os, gap);
}

PeriodicFunction::Phase PeriodicFunction::phaseAt(float time) const {
    Phase ph;
    ph.period = 1.0f / frequency;
    // The phase offset is a fraction of the period. Example: frequency 2, phase 0.25, gap 0.5 and
    // time 0.3 give period 0.5, p = wrap(0, 0.5, 0.425) = 0.425 and active 0.25, so the wave is
    // resting.
    ph.p = wrap(0.0f, ph.period, ph.period * phase + time);
    ph.active = ph.period * (1.0f - gap);
    ph.resting = ph.p > ph.active;
    return ph;
}

float SinusFunction::evaluate(float time) {
    Phase ph = phaseAt(time);
    if (ph.resting) return min;
    // Over the active part the sine's argument runs from -π/2 to 3π/2, so the output climbs from
    // min to max at mid-way and falls back to min.
    return min + (std::sin(ph.p / ph.active * 6.2831855f - 1.5707964f) + 1.0f) * 0.5f * (max - min);
}

EnvelopeWaveFunction::EnvelopeWaveFunction(int32_t keyShape, int32_t behaviour, std::initializer_list<float> values)
    : shape_(new Envelope()) {
    shape_->setBehaviours(behaviour, behaviour);
    // Keys spread evenly over [0, 1]; evaluate moves them to the period.
    float step = 1.0f / static_cast<float>(values.size() - 1);
    int i = 0;
    for (float v : values) {
        shape_->insertKey(createKey(keyShape, v, step * static_cast<float>(i), 0, 0, 0, 0, 0, 0, 0));
        ++i;
    }
}

float EnvelopeWaveFunction::evaluate(float time) {
    Phase ph = phaseAt(time);
    if (ph.resting) return min;
    // Keys after the first one sit at even fractions of the period.
    int n = shape_->getKeyCount();
    int i = 1;
    // With three keys and period 0.5, the middle key moves to 0.25. The last key is set to the
    // period itself rather than to a product that could round. The first key stays at 0.
    for (EnvelopeKey* k = shape_->firstKey()->next; k; k = k->next, ++i)
        k->time = (i == n - 1) ? ph.period : ph.period * (static_cast<float>(i) / static_cast<float>(n - 1));
    // Dividing by 1 - gap stretches the active part over the full period: with period 0.5 and gap
    // 0.5, p from 0 to 0.25 samples the envelope from 0 to 0.5.
    float e = shape_->evaluate(ph.p / (1.0f - gap));
    return min + e * (max - min);
}

SawToothFunction::SawToothFunction() : EnvelopeWaveFunction(kShapeLinear, kBehaviourConstant, {0.0f, 1.0f}) {}
InvSawToothFunction::InvSawToothFunction() : EnvelopeWaveFunction(kShapeLinear, kBehaviourConstant, {1.0f, 0.0f}) {}
TriangleFunction::TriangleFunction() : EnvelopeWaveFunction(kShapeLinear, kBehaviourConstant, {0.0f, 1.0f, 0.0f}) {}
QuadFunction::QuadFunction() : EnvelopeWaveFunction(kShapeStepped, kBehaviourRepeat, {0.0f, 1.0f, 0.0f}) {}

// ---------------------------------------------------------------------------

void FFTFunction::setHistoryLength(int32_t length) {
    // A length of zero or below leaves no history, and evaluate then returns the raw level.
    historyLength_ = std::min(length, kMaxHistory);
    history_.reset();
    if (historyLength_ > 0) {
        history_.reset(new float[historyLength_]);
        // Entries not above -1 are left out of the mean until real levels arrive.
        std::fill(history_.get(), history_.get() + historyLength_, -1.0f);
    }
}

float FFTFunction::evaluate(float) {
    int32_t bin = std::clamp(bin_, 0, kBins - 1);
    float v = Music::getSpectrum()[bin] * scale + offset;
    if (historyLength_ <= 0 || !history_) return v;
    float* h = history_.get();
    // Every call shifts the history by one, so the mean covers the last historyLength_ calls, not
    // a span of time. With length 3, the first call leaves [-1, -1, v] and returns v.
    std::move(h + 1, h + historyLength_, h);
    h[historyLength_ - 1] = v;
    float sum = 0.0f;
    int used = 0;
    for (int32_t k = 0; k < historyLength_; ++k) {
        // A real level at or below -1 is also left out of the mean.
        if (h[k] > -1.0f) {
            sum += h[k];
            ++used;
        }
    }
    return used > 0 ? sum / static_cast<float>(used) : v;
}

void FFTFunction::read(std::istream& is) {
    Core::Function::read(is);
    Core::readI32(is, bin_);
    // Starting from the current length keeps that length when the stream ends before this field.
    int32_t length = historyLength_;
    Core::readI32(is, length);
    Core::readFloat(is, scale);
    Core::readFloat(is, offset);
    // The history is rebuilt after the other fields, even when the length is unchanged, so earlier
    // levels are dropped.
    setHistoryLength(length);
}

void FFTFunction::write(std::ostream& os) {
    Core::Function::write(os);
    Core::writeI32(os, bin_);
    Core::writeI32(os, historyLength_);
    Core::writeFloat(os, scale);
    Core::writeFloat(os, offset);
}

} // namespace Math
