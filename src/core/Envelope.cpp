/*
 * Evaluates key-framed float curves and streams them key by key. Each Envelope owns its keys,
 * which form a doubly linked list sorted by time. evaluate first handles a time outside the key
 * range through the pre or post behaviour. The behaviour either returns a value at once or moves
 * the time into the range and sets an additive offset. evaluate then walks from the head to the
 * span holding the time and interpolates by the shape of the span's ending key. The shapes are a
 * Hermite blend with tangents from neighbouring keys, a straight line, a step, or a
 * two-dimensional Bezier solved by bisection. Vector envelopes hold one Envelope per component and
 * evaluate each in turn.
 */
#include "core/Envelope.h"

#include <cmath>
#include <limits>

#include "core/CreatorRegistry.h"
#include "core/Stream.h"

namespace Math {

namespace {

// A key range no wider than this counts as empty. Repeat and wrapTime then pin the time to the
// first key instead of dividing by the span.
constexpr float kTinySpan = 1.1920929e-7f;
constexpr int kMaxBezierDepth = 256;

// Fields are read in the order writeKey writes them. The result is false at the first field the
// stream cannot deliver.
bool readKey(std::istream& is, EnvelopeKey& k) {
    return Core::readFloat(is, k.value) && Core::readFloat(is, k.time) && Core::readI32(is, k.shape) &&
           Core::readFloat(is, k.tension) && Core::readFloat(is, k.continuity) && Core::readFloat(is, k.bias) &&
           Core::readFloat(is, k.param[0]) && Core::readFloat(is, k.param[1]) && Core::readFloat(is, k.param[2]) &&
           Core::readFloat(is, k.param[3]);
}

void writeKey(std::ostream& os, const EnvelopeKey& k) {
    Core::writeFloat(os, k.value);
    Core::writeFloat(os, k.time);
    Core::writeI32(os, k.shape);
    Core::writeFloat(os, k.tension);
    Core::writeFloat(os, k.continuity);
    Core::writeFloat(os, k.bias);
    for (float p : k.param) Core::writeFloat(os, p);
}

// Cubic Bezier through the four control values at parameter u.
float bezier(float x0, float x1, float x2, float x3, float u) {
    // These are the power-basis coefficients of the cubic. For example, controls 0, 1, 2, 3 give c
    // = 3, b = 0 and a = 0, so the curve is simply 3u.
    float c = 3.0f * (x1 - x0);
    float b = 3.0f * (x2 - x1) - c;
    float a = x3 - x0 - c - b;
    return a * u * u * u + b * u * u + c * u + x0;
}

// Moves `time` into the key range by a behaviour code. Returns true with the
// value in `result` when the behaviour decides the value on its own.
bool applyBehaviour(int32_t code, bool pre, const EnvelopeKey& first, const EnvelopeKey& last, float& time,
                    float& offset, float& result) {
    switch (code) {
    case kBehaviourReset:
        result = 0.0f;
        return true;
    case kBehaviourConstant:
        result = pre ? first.value : last.value;
        return true;
    case kBehaviourRepeat: {
        // The time is moved back by whole spans. With keys at 1 and 3 and time 6.5, floor(5.5 / 2)
        // = 2, so the time becomes 2.5.
        float span = last.time - first.time;
        if (span <= kTinySpan)
            time = first.time;
        else
            time = time - span * std::floor((time - first.time) / span);
        return false;
    }
    case kBehaviourOscillate: {
        int cycles = 0;
        time = wrapTime(time, first.time, last.time, cycles);
        // On an odd cycle the time is mirrored within the range. With keys at 0 and 4 and time 5,
        // wrapTime gives 1 with cycles 1, and the mirror gives 3.
        if (cycles % 2 != 0) time = last.time - first.time - time;
        return false;
    }
    case kBehaviourOffsetRepeat: {
        int cycles = 0;
        time = wrapTime(time, first.time, last.time, cycles);
        // Each cycle adds the value change across the keys. With keys 0 and 10 at times 0 and 4
        // and time 9, wrapTime gives 1 with cycles 2, so the offset is 20.
        offset = static_cast<float>(cycles) * (last.value - first.value);
        return false;
    }
    case kBehaviourLinear:
        if (pre) {
            // The first span's slope is continued. first.next exists because evaluate returns
            // earlier when there are fewer than two keys.
            const EnvelopeKey& second = *first.next;
            result = first.value + (time - first.time) * outgoingTangent(first, second) / (second.time - first.time);
        } else {
            const EnvelopeKey& before = *last.prev;
            result = last.value + (time - last.time) * incomingTangent(before, last) / (last.time - before.time);
        }
        return true;
    // An unknown code leaves the time unchanged. Past the end, evaluate then holds the last key;
    // before the start, it interpolates the first span with a negative t.
    default:
        return false;
    }
}

} // namespace

int32_t floorToInt(float v) {
    if (std::isnan(v)) return 0;
    // Flooring in double keeps the comparisons with the integer limits exact, since every int32
    // fits in a double. For example, 3e9 clamps to the maximum instead of overflowing the cast.
    double f = std::floor(static_cast<double>(v));
    if (f <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (f >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(f);
}

EnvelopeKey* createKey(int32_t shape, float value, float time, float tension, float continuity, float bias,
                       float p0, float p1, float p2, float p3) {
    EnvelopeKey* k = new EnvelopeKey;
    k->shape = shape;
    k->value = value;
    k->time = time;
    k->tension = tension;
    k->continuity = continuity;
    k->bias = bias;
    k->param[0] = p0;
    k->param[1] = p1;
    k->param[2] = p2;
    k->param[3] = p3;
    return k;
}

EnvelopeKey* createLinearKey(float value, float time) {
    return createKey(kShapeLinear, value, time, 0, 0, 0, 0, 0, 0, 0);
}

EnvelopeKey* createStepKey(float value, float time) {
    return createKey(kShapeStepped, value, time, 0, 0, 0, 0, 0, 0, 0);
}

// ---------------------------------------------------------------------------
// Envelope

Envelope::~Envelope() {
    EnvelopeKey* k = head_;
    while (k) {
        EnvelopeKey* n = k->next;
        delete k;
        k = n;
    }
}

bool Envelope::insertKey(EnvelopeKey* key) {
    if (!key) return false;
    // Search from the tail: keys usually arrive in time order. A key before
    // the first one goes straight to the front, so reversed input is linear too.
    EnvelopeKey* after = tail_;
    if (head_ && head_->time > key->time)
        after = nullptr;
    else
        while (after && after->time > key->time) after = after->prev;
    // The key is spliced between after and its successor. A null after makes the key the head, and
    // a missing successor makes it the tail.
    key->prev = after;
    key->next = after ? after->next : head_;
    if (key->next)
        key->next->prev = key;
    else
        tail_ = key;
    if (after)
        after->next = key;
    else
        head_ = key;
    ++count_;
    return true;
}

EnvelopeKey* Envelope::getKey(int n) const {
    EnvelopeKey* k = head_;
    // Because the loop starts at 1, any n below 2 stops at the head. For example, n = 3 steps
    // forward twice.
    for (int i = 1; k && i < n; ++i) k = k->next;
    return k;
}

float Envelope::evaluate(float time) const {
    if (!head_) return 0.0f;
    // A single key gives its value at every time, whatever the behaviours are.
    if (head_ == tail_) return head_->value;
    const EnvelopeKey& first = *head_;
    const EnvelopeKey& last = *tail_;
    float offset = 0.0f;
    float result = 0.0f;
    if (time < first.time) {
        if (applyBehaviour(pre_, true, first, last, time, offset, result)) return result;
    } else if (time > last.time) {
        if (applyBehaviour(post_, false, first, last, time, offset, result)) return result;
    }

    const EnvelopeKey* key0 = head_;
    while (key0->next && time > key0->next->time) key0 = key0->next;
    const EnvelopeKey* key1 = key0->next;
    // Still beyond the last key (a behaviour that moved nothing, or a mirror
    // past the end): hold the last key.
    if (!key1) return key0->value + offset;

    if (time == key0->time) return key0->value + offset;
    if (time == key1->time) return key1->value + offset;

    // t is the fraction of the span covered: time 3 between keys at 2 and 6 gives 0.25.
    float t = (time - key0->time) / (key1->time - key0->time);
    switch (key1->shape) {
    case kShapeTCB:
    case kShapeHermite:
    case kShapeBezier:
    case kShapeHermiteAlt: {
        float h1, h2, h3, h4;
        hermiteBasis(t, h1, h2, h3, h4);
        return h1 * key0->value + h2 * key1->value + h3 * outgoingTangent(*key0, *key1) +
               h4 * incomingTangent(*key0, *key1) + offset;
    }
    case kShapeLinear:
        return key0->value + t * (key1->value - key0->value) + offset;
    case kShapeStepped:
        return key0->value + offset;
    case kShapeBezier2D:
        return evaluateBezier2D(*key0, *key1, time) + offset;
    default:
        return offset;
    }
}

void Envelope::shiftTimes(float offset) {
    for (EnvelopeKey* k = head_; k; k = k->next) k->time += offset;
}

// Each key moves to t0 + factor * (time - origin), with t0 the old first key's time. Keys at 2 and
// 4 with origin 2 and factor 2 go to 2 and 6. A positive factor keeps the list in time order.
void Envelope::scaleTimes(float origin, float factor) {
    if (!head_) return;
    float t0 = head_->time;
    for (EnvelopeKey* k = head_; k; k = k->next) k->time = t0 + factor * (k->time - origin);
}

void Envelope::read(std::istream& is) {
    Core::readI32(is, pre_);
    Core::readI32(is, post_);
    Core::readU32(is, reserved_);
    int32_t n = 0;
    Core::readI32(is, n);
    for (int32_t i = 0; i < n; ++i) {
        EnvelopeKey k;
        if (!readKey(is, k)) break;
        // insertKey sorts by time, so keys stored out of order come back in order. The count read
        // from the stream only bounds the loop.
        EnvelopeKey* key = new EnvelopeKey(k);
        key->prev = key->next = nullptr;
        insertKey(key);
    }
}

void Envelope::write(std::ostream& os) {
    Core::writeI32(os, pre_);
    Core::writeI32(os, post_);
    Core::writeU32(os, reserved_);
    int32_t n = 0;
    // The count written is taken by walking the list, so it matches the keys that follow it.
    for (EnvelopeKey* k = head_; k; k = k->next) ++n;
    Core::writeI32(os, n);
    for (EnvelopeKey* k = head_; k; k = k->next) writeKey(os, *k);
}

// ---------------------------------------------------------------------------
// Vector envelopes

template <int N>
void VectorEnvelope<N>::read(std::istream& is) {
    // Each component must be a class-named Envelope. An empty name or another class makes
    // Core::readObject throw, so no component becomes empty here.
    for (auto& c : comp_) c = Core::readObject<Envelope>(is);
}

template <int N>
void VectorEnvelope<N>::write(std::ostream& os) {
    for (auto& c : comp_) Core::writeObject<Envelope>(os, c);
}

// These are explicit instantiations, because the member definitions live in this file. The three
// sizes are the bases of the Vector2, Vector3 and Vector4 envelopes.
template class VectorEnvelope<2>;
template class VectorEnvelope<3>;
template class VectorEnvelope<4>;

Vector2 Vector2Envelope::evaluate(float time) const {
    float v[2];
    evaluateInto(time, v);
    return {v[0], v[1]};
}

Vector3 Vector3Envelope::evaluate(float time) const {
    float v[3];
    evaluateInto(time, v);
    return {v[0], v[1], v[2]};
}

Vector4 Vector4Envelope::evaluate(float time) const {
    float v[4];
    evaluateInto(time, v);
    return {v[0], v[1], v[2], v[3]};
}

// ---------------------------------------------------------------------------
// Evaluation helpers

float wrapTime(float v, float lo, float hi, int& cycles) {
    float r = hi - lo;
    if (r <= kTinySpan) {
        cycles = 0;
        return lo;
    }
    float inv = 1.0f / r;
    float w = v - r * std::floor((v - lo) * inv);
    // The half is added against the direction of the move so that trunc rounds the whole number of
    // ranges moved despite float error. With lo 0 and hi 4, v = 5 gives w = 1 and cycles 1, and v
    // = -1 gives w = 3 and cycles -1.
    float s = w > v ? 0.5f : -0.5f;
    // trunc is a whole number, so flooring its negation only clamps it.
    cycles = floorToInt(-std::trunc((w - v) * inv + s));
    return w;
}

void hermiteBasis(float t, float& h1, float& h2, float& h3, float& h4) {
    float t2 = t * t;
    float t3 = t * t2;
    // h1 to h4 weight the start value, the end value, the outgoing tangent and the incoming
    // tangent. At t = 0.5 they are 0.5, 0.5, 0.125 and -0.125.
    h2 = 3.0f * t2 - 2.0f * t3;
    h1 = 1.0f - h2;
    h3 = t3 - 2.0f * t2 + t;
    h4 = t3 - t2;
}

float outgoingTangent(const EnvelopeKey& key0, const EnvelopeKey& key1) {
    const EnvelopeKey* p = key0.prev;
    switch (key0.shape) {
    case kShapeTCB: {
        float omt = 1.0f - key0.tension;
        float a = omt * (1.0f + key0.continuity) * (1.0f + key0.bias);
        float b = omt * (1.0f - key0.continuity) * (1.0f - key0.bias);
        float d = key1.value - key0.value;
        // The tangent is scaled by the span's share of the time from the previous key to key1. For
        // example, previous key at 0, key0 at 1 and key1 at 3 give a factor of 2/3. Without a
        // previous key, only the forward difference counts.
        if (p) return ((key1.time - key0.time) / (key1.time - p->time)) * (a * (key0.value - p->value) + b * d);
        return b * d;
    }
    case kShapeHermite:
    case kShapeBezier:
    case kShapeHermiteAlt:
        if (p) return key0.param[1] * ((key1.time - key0.time) / (key1.time - p->time));
        return key0.param[1];
    case kShapeLinear: {
        float d = key1.value - key0.value;
        // This is the TCB case with tension, continuity and bias all zero, where a = b = 1.
        if (p) return ((key1.time - key0.time) / (key1.time - p->time)) * (key0.value - p->value + d);
        return d;
    }
    case kShapeBezier2D: {
        float o = (key1.time - key0.time) * key0.param[3];
        // The tangent is the value handle divided by the time handle, scaled to the span. A time
        // handle of 0.00001 or less is multiplied by 100000 instead of being divided by.
        if (std::fabs(key0.param[2]) > 0.00001f) return o / key0.param[2];
        return o * 100000.0f;
    }
    default:
        return 0.0f;
    }
}

float incomingTangent(const EnvelopeKey& key0, const EnvelopeKey& key1) {
    const EnvelopeKey* n = key1.next;
    switch (key1.shape) {
    case kShapeTCB: {
        float omt = 1.0f - key1.tension;
        float a = omt * (1.0f - key1.continuity) * (1.0f + key1.bias);
        float b = omt * (1.0f + key1.continuity) * (1.0f - key1.bias);
        float d = key1.value - key0.value;
        if (n) return ((key1.time - key0.time) / (n->time - key0.time)) * (b * (n->value - key1.value) + a * d);
        return a * d;
    }
    case kShapeHermite:
    case kShapeBezier:
    case kShapeHermiteAlt:
        if (n) return key1.param[0] * ((key1.time - key0.time) / (n->time - key0.time));
        return key1.param[0];
    case kShapeLinear: {
        float d = key1.value - key0.value;
        if (n) return ((key1.time - key0.time) / (n->time - key0.time)) * (n->value - key1.value + d);
        return d;
    }
    case kShapeBezier2D: {
        float i = (key1.time - key0.time) * key1.param[1];
        if (std::fabs(key1.param[0]) > 0.00001f) return i / key1.param[0];
        return i * 100000.0f;
    }
    default:
        return 0.0f;
    }
}

float solveBezierTime(float x0, float x1, float x2, float x3, float time, float t0, float t1) {
    // Bisection; the depth cap keeps a curve that never comes close enough
    // (or a not-a-number) from searching forever.
    for (int depth = 1;; ++depth) {
        float u = t0 + (t1 - t0) / 2.0f;
        if (depth >= kMaxBezierDepth) return u;
        float x = bezier(x0, x1, x2, x3, u);
        // The negated greater-than also ends the search when the difference is not a number.
        if (!(std::fabs(time - x) > 0.0001f)) return u;
        // Each step keeps the half where the time curve crosses the target, which assumes the
        // curve rises with u.
        if (x > time)
            t1 = u;
        else
            t0 = u;
    }
}

float evaluateBezier2D(const EnvelopeKey& key0, const EnvelopeKey& key1, float time) {
    float outTime, outValue;
    if (key0.shape == kShapeBezier2D) {
        // A Bezier2D key keeps its outgoing handle as time and value offsets in param[2] and
        // param[3]. For other shapes, the handle sits a third of the way along the span, with
        // slope param[1].
        outTime = key0.time + key0.param[2];
        outValue = key0.value + key0.param[3];
    } else {
        outTime = key0.time + (key1.time - key0.time) * 0.33333334f;
        outValue = key0.value + key0.param[1] * 0.33333334f;
    }
    float inTime = key1.time + key1.param[0];
    float inValue = key1.value + key1.param[1];
    // The parameter whose time curve reaches the requested time is found first. The value curve is
    // then evaluated at that same parameter.
    float u = solveBezierTime(key0.time, outTime, inTime, key1.time, time, 0.0f, 1.0f);
    return bezier(key0.value, outValue, inValue, key1.value, u);
}

} // namespace Math
