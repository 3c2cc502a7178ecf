#pragma once
// Key-framed curves of one float over time, with per-key shapes and
// behaviours before the first and after the last key, and their vector forms.

#include <cstdint>

#include "core/Math.h"
#include "core/Streamable.h"

namespace Math {

// Key shapes: the shape of the key that ends a span decides how it is interpolated.
enum KeyShape : int32_t {
    kShapeTCB = 0,
    kShapeHermite = 1,
    kShapeBezier = 2,
    kShapeLinear = 3,
    kShapeStepped = 4,
    kShapeBezier2D = 5,
    kShapeHermiteAlt = 6,
};

// Behaviours before the first key (pre) and after the last key (post).
enum Behaviour : int32_t {
    kBehaviourReset = 0,
    kBehaviourConstant = 1,
    kBehaviourRepeat = 2,
    kBehaviourOscillate = 3,
    kBehaviourOffsetRepeat = 4,
    kBehaviourLinear = 5,
};

struct EnvelopeKey {
    float value = 0;
    float time = 0;
    int32_t shape = kShapeStepped;
    float tension = 0, continuity = 0, bias = 0;
    float param[4] = {0, 0, 0, 0};
    EnvelopeKey* prev = nullptr;
    EnvelopeKey* next = nullptr;
};

EnvelopeKey* createKey(int32_t shape, float value, float time, float tension, float continuity, float bias,
                       float p0, float p1, float p2, float p3);
EnvelopeKey* createLinearKey(float value, float time);
EnvelopeKey* createStepKey(float value, float time);

class Envelope : public Core::Streamable {
public:
    Envelope() = default;
    ~Envelope() override;
    Envelope(const Envelope&) = delete;
    Envelope& operator=(const Envelope&) = delete;

    // Takes the key and puts it after every key of equal or smaller time.
    // False (and nothing done) for no key.
    bool insertKey(EnvelopeKey* key);
    // The n-th key counting from 1 (n <= 1 gives the first); none past the end.
    EnvelopeKey* getKey(int n) const;
    EnvelopeKey* firstKey() const { return head_; }
    EnvelopeKey* lastKey() const { return tail_; }
    int32_t getKeyCount() const { return count_; }

    void setBehaviours(int32_t pre, int32_t post) { pre_ = pre; post_ = post; }
    int32_t getPreBehaviour() const { return pre_; }
    int32_t getPostBehaviour() const { return post_; }

    float evaluate(float time) const;
    void shiftTimes(float offset);
    void scaleTimes(float origin, float factor);

    // Keys read are added to those present; reading stops at the first key
    // that the stream cannot deliver whole.
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    int32_t pre_ = kBehaviourConstant;
    int32_t post_ = kBehaviourConstant;
    uint32_t reserved_ = 0;
    int32_t count_ = 0;
    EnvelopeKey* head_ = nullptr;
    EnvelopeKey* tail_ = nullptr;
};

// N envelopes, one per vector component.
template <int N>
class VectorEnvelope : public Core::Streamable {
public:
    VectorEnvelope() {
        for (auto& c : comp_) c = Core::Ref<Envelope>(new Envelope());
    }
    static constexpr int kComponents = N;

    const Core::Ref<Envelope>& getComponent(int i) const { return comp_[i]; }
    // Handle assignment: an empty handle keeps the component in place.
    void setComponent(int i, const Core::Ref<Envelope>& e) { comp_[i] = e; }

    void evaluateInto(float time, float* out) const {
        for (int i = 0; i < N; ++i) out[i] = comp_[i]->evaluate(time);
    }
    void shiftTimes(float offset) {
        for (auto& c : comp_) c->shiftTimes(offset);
    }
    void scaleTimes(float origin, float factor) {
        for (auto& c : comp_) c->scaleTimes(origin, factor);
    }
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    Core::Ref<Envelope> comp_[N];
};

class Vector2Envelope : public VectorEnvelope<2> {
public:
    Vector2 evaluate(float time) const;
};
class Vector3Envelope : public VectorEnvelope<3> {
public:
    Vector3 evaluate(float time) const;
};
class Vector4Envelope : public VectorEnvelope<4> {
public:
    Vector4 evaluate(float time) const;
};

// Helpers of the evaluation.
float wrapTime(float v, float lo, float hi, int& cycles);
void hermiteBasis(float t, float& h1, float& h2, float& h3, float& h4);
float outgoingTangent(const EnvelopeKey& key0, const EnvelopeKey& key1);
float incomingTangent(const EnvelopeKey& key0, const EnvelopeKey& key1);
float solveBezierTime(float x0, float x1, float x2, float x3, float time, float t0, float t1);
float evaluateBezier2D(const EnvelopeKey& key0, const EnvelopeKey& key1, float time);

// floor(v) as an integer, clamped to the integer range; 0 for not-a-number.
int32_t floorToInt(float v);

} // namespace Math
