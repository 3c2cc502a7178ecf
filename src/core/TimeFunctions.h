#pragma once
// The time functions: a smooth random signal, five periodic wave forms with a
// pulse gap, and the level of one band of the music spectrum.

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "core/Envelope.h"
#include "core/Function.h"

namespace Math {

// Periodic wrap of v into [min, max].
float wrap(float min, float max, float v);

class RandomFunction : public Core::Function {
public:
    float evaluate(float time) override;
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    float min = 0.0f, max = 1.0f, scale = 1.0f;
};

// Shared fields and phase handling of the periodic wave forms.
class PeriodicFunction : public Core::Function {
public:
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    float min = 0.0f, max = 1.0f, frequency = 1.0f, phase = 0.0f, gap = 0.0f;

protected:
    struct Phase {
        float period, p, active;
        bool resting;
    };
    Phase phaseAt(float time) const;
};

class SinusFunction : public PeriodicFunction {
public:
    float evaluate(float time) override;
};

// A periodic form drawn from a small inner envelope whose keys follow the period.
class EnvelopeWaveFunction : public PeriodicFunction {
public:
    float evaluate(float time) override;
    const Envelope& shape() const { return *shape_; }

protected:
    EnvelopeWaveFunction(int32_t keyShape, int32_t behaviour, std::initializer_list<float> values);

private:
    Core::Ref<Envelope> shape_;
};

class SawToothFunction : public EnvelopeWaveFunction {
public:
    SawToothFunction();
};

class InvSawToothFunction : public EnvelopeWaveFunction {
public:
    InvSawToothFunction();
};

class TriangleFunction : public EnvelopeWaveFunction {
public:
    TriangleFunction();
};

class QuadFunction : public EnvelopeWaveFunction {
public:
    QuadFunction();
};

// Follows one bin of the music spectrum, optionally averaged over the last
// frames.
class FFTFunction : public Core::Function {
public:
    static constexpr int32_t kBins = 512;
    static constexpr int32_t kMaxHistory = 4096;

    float evaluate(float time) override;
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    int32_t getBin() const { return bin_; }
    void setBin(int32_t bin) { bin_ = bin; }
    int32_t getHistoryLength() const { return historyLength_; }
    // Replaces the history by a new one of that length (at most kMaxHistory), none for 0 or less.
    void setHistoryLength(int32_t length);

    float scale = 1.0f, offset = 0.0f;

private:
    int32_t bin_ = 0;
    int32_t historyLength_ = 0;
    std::unique_ptr<float[]> history_;
};

} // namespace Math
