/*
 * Implements the variable kinds, their stream form, and the name-keyed map that holds them. A
 * variable writes its base part (name, description, three flags) first, then its value, then a
 * 16-bit presence mask followed by the envelope and the functions the mask announces. read mirrors
 * that order exactly. Evaluating samples the envelope into the stored value, combines any function
 * on top, and writes the result only into a Value of the matching kind. Setters on a variable with
 * the reinit flag make the owning node clean up and initialise again.
 */
#include "core/Variable.h"

#include <cmath>

#include "core/CreatorRegistry.h"
#include "core/Stream.h"

namespace Core {

namespace {

// Bit 0 of the mask marks the envelope. Bit 1 marks the scalar function, and vector component i
// uses bit i + 1.
constexpr uint16_t kEnvelopeBit = 1;

template <class V>
void setAndNotify(Variable& var, V& field, const V& v) {
    field = v;
    // The field is assigned before the owner is re-initialised, so the owner's init sees the new
    // value.
    if (var.getReinitOnChange()) var.notifyOwner();
}

// Reads the presence mask and the envelope and function it announces.
template <class Env>
uint16_t readMask(std::istream& is, Ref<Env>& envelope) {
    uint16_t mask = 0;
    // If the mask cannot be read it stays 0 and nothing more is read. An envelope already set is
    // kept whenever the bit is clear.
    readU16(is, mask);
    if (mask & kEnvelopeBit) envelope = readObject<Env>(is);
    return mask;
}

template <class Env>
void writeEnvelopeMask(std::ostream& os, const Ref<Env>& envelope, uint16_t functionBits) {
    uint16_t mask = functionBits;
    if (envelope) mask |= kEnvelopeBit;
    writeU16(os, mask);
    // The envelope object follows the mask directly, which is where readMask expects it.
    if (envelope) writeObject<Env>(os, envelope);
}

} // namespace

// ---------------------------------------------------------------------------
// Variable

void Variable::notifyOwner() {
    if (!owner_ || !reinit_) return;
    Ref<Node> owner = owner_;  // held across the calls, which may change the variable
    // Cleanup runs before init, so the owner rebuilds from the changed value rather than on top of
    // its old state.
    owner->cleanup();
    owner->init();
}

void Variable::read(std::istream& is) {
    // Field order matches write: both strings, then the static, reinit and hidden bytes.
    name_ = readString(is);
    description_ = readString(is);
    readU8(is, static_);
    readU8(is, reinit_);
    readU8(is, hidden_);
}

void Variable::write(std::ostream& os) {
    writeString(os, name_);
    writeString(os, description_);
    writeU8(os, static_);
    writeU8(os, reinit_);
    writeU8(os, hidden_);
}

// ---------------------------------------------------------------------------
// Integer and float kinds

namespace {

// The unused pointer argument only selects the overload for T. Integers go through
// Math::floorToInt.
inline int32_t fromFloat(float v, int32_t*) { return Math::floorToInt(v); }
inline float fromFloat(float v, float*) { return v; }
inline bool readValue(std::istream& is, int32_t& v) { return readI32(is, v); }
inline bool readValue(std::istream& is, float& v) { return readFloat(is, v); }
inline void writeValue(std::ostream& os, int32_t v) { writeI32(os, v); }
inline void writeValue(std::ostream& os, float v) { writeFloat(os, v); }

} // namespace

template <class T, class Val>
void ScalarVariable<T, Val>::setValue(T v) {
    setAndNotify(*this, value_, v);
}

template <class T, class Val>
void ScalarVariable<T, Val>::evaluate(float time, Value* out) {
    // The envelope's sample replaces the stored value, so getValue afterwards returns the last
    // sampled value.
    if (envelope_) value_ = fromFloat(envelope_->evaluate(time), static_cast<T*>(nullptr));
    float r = static_cast<float>(value_);
    // The function is mixed in on the float form. An integer variable is converted back only when
    // the result is stored in out.
    if (function_) r = function_->combine(r, function_->evaluate(time));
    // A Value of another kind is left untouched.
    if (auto* v = dynamic_cast<Val*>(out)) v->value = fromFloat(r, static_cast<T*>(nullptr));
}

template <class T, class Val>
void ScalarVariable<T, Val>::shiftTimes(float offset) {
    if (envelope_) envelope_->shiftTimes(offset);
}

template <class T, class Val>
void ScalarVariable<T, Val>::scaleTimes(float origin, float factor) {
    if (envelope_) envelope_->scaleTimes(origin, factor);
}

template <class T, class Val>
void ScalarVariable<T, Val>::read(std::istream& is) {
    Variable::read(is);
    readValue(is, value_);
    uint16_t mask = readMask(is, envelope_);
    // Bit 1 marks the function; without it, any function already set is kept.
    if (mask & 2) function_ = readObject<Function>(is);
}

template <class T, class Val>
void ScalarVariable<T, Val>::write(std::ostream& os) {
    Variable::write(os);
    writeValue(os, value_);
    // The function's flag goes into the mask, and the function object itself is written after the
    // envelope.
    writeEnvelopeMask(os, envelope_, function_ ? 2 : 0);
    if (function_) writeObject<Function>(os, function_);
}

// The member templates are defined only in this file, so every kind used elsewhere has to be
// instantiated here.
template class ScalarVariable<int32_t, IntegerValue>;
template class ScalarVariable<float, FloatValue>;

// ---------------------------------------------------------------------------
// Vector kinds

namespace {

inline void fromArray(const float* a, Math::Vector2& v) { v = {a[0], a[1]}; }
inline void fromArray(const float* a, Math::Vector3& v) { v = {a[0], a[1], a[2]}; }
inline void fromArray(const float* a, Math::Vector4& v) { v = {a[0], a[1], a[2], a[3]}; }

} // namespace

template <int N, class Vec, class Env, class Val>
Vec VectorVariable<N, Vec, Env, Val>::getValue() const {
    Vec v;
    fromArray(value_, v);
    return v;
}

template <int N, class Vec, class Env, class Val>
void VectorVariable<N, Vec, Env, Val>::store(const float* v) {
    for (int i = 0; i < N; ++i) value_[i] = v[i];
    // All components are copied before the owner is notified, so init never sees a half-updated
    // vector.
    if (getReinitOnChange()) notifyOwner();
}

template <int N, class Vec, class Env, class Val>
Vec VectorVariable<N, Vec, Env, Val>::evaluateVector(float time) {
    // As with the scalar kinds, the envelope writes into the stored components, and they keep the
    // sampled value.
    if (envelope_) envelope_->evaluateInto(time, value_);
    float r[N];
    for (int i = 0; i < N; ++i) {
        r[i] = value_[i];
        // Each component has its own optional function. A component without one keeps its stored
        // or sampled value.
        if (functions_[i]) r[i] = functions_[i]->combine(r[i], functions_[i]->evaluate(time));
    }
    Vec v;
    fromArray(r, v);
    return v;
}

template <int N, class Vec, class Env, class Val>
void VectorVariable<N, Vec, Env, Val>::evaluate(float time, Value* out) {
    const Vec v = evaluateVector(time);
    if (auto* vv = dynamic_cast<Val*>(out)) vv->value = v;
}

template <int N, class Vec, class Env, class Val>
void VectorVariable<N, Vec, Env, Val>::shiftTimes(float offset) {
    if (envelope_) envelope_->shiftTimes(offset);
}

template <int N, class Vec, class Env, class Val>
void VectorVariable<N, Vec, Env, Val>::scaleTimes(float origin, float factor) {
    if (envelope_) envelope_->scaleTimes(origin, factor);
}

template <int N, class Vec, class Env, class Val>
void VectorVariable<N, Vec, Env, Val>::read(std::istream& is) {
    Variable::read(is);
    for (float& c : value_) readFloat(is, c);
    uint16_t mask = readMask(is, envelope_);
    for (int i = 0; i < N; ++i)
        if (mask & (1u << (i + 1))) functions_[i] = readObject<Function>(is);
}

template <int N, class Vec, class Env, class Val>
void VectorVariable<N, Vec, Env, Val>::write(std::ostream& os) {
    Variable::write(os);
    for (float c : value_) writeFloat(os, c);
    uint16_t bits = 0;
    for (int i = 0; i < N; ++i)
        if (functions_[i]) bits |= static_cast<uint16_t>(1u << (i + 1));
    writeEnvelopeMask(os, envelope_, bits);
    for (int i = 0; i < N; ++i)
        if (functions_[i]) writeObject<Function>(os, functions_[i]);
}

template class VectorVariable<2, Math::Vector2, Math::Vector2Envelope, Vector2Value>;
template class VectorVariable<3, Math::Vector3, Math::Vector3Envelope, Vector3Value>;
template class VectorVariable<4, Math::Vector4, Math::Vector4Envelope, Vector4Value>;

void Vector2Variable::setValue(float x, float y) {
    const float v[2] = {x, y};
    store(v);
}

void Vector3Variable::setValue(float x, float y, float z) {
    const float v[3] = {x, y, z};
    store(v);
}

void Vector4Variable::setValue(float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    store(v);
}

// ---------------------------------------------------------------------------
// StringVariable

void StringVariable::setValue(const std::string& v) { setAndNotify(*this, value_, v); }

void StringVariable::evaluate(float, Value* out) {
    // The result does not depend on time.
    if (auto* sv = dynamic_cast<StringValue*>(out)) sv->value = value_;
}

void StringVariable::read(std::istream& is) {
    Variable::read(is);
    value_ = readString(is);
}

void StringVariable::write(std::ostream& os) {
    Variable::write(os);
    writeString(os, value_);
}

// ---------------------------------------------------------------------------
// VariableMap

void VariableMap::clearOwners() {
    owner_.reset();
    for (auto& entry : variables_) entry.second->clearOwner();
}

void VariableMap::add(const Ref<Variable>& v) {
    if (!v) return;
    // The variable takes the map's owner, so a later change can re-initialise that node.
    v->setOwner(owner_);
    // The revision grows on replacement as well as on insertion, because a cached Ref for that
    // name would otherwise point at the old variable.
    ++revision_;
    auto it = variables_.find(v->getName());
    if (it == variables_.end())
        variables_.emplace(v->getName(), v);
    else
        it->second = v;
}

void VariableMap::addVariable(const std::string& name, const Ref<Variable>& v, const std::string& description) {
    if (!v) return;
    v->setName(name);
    v->setDescription(description);
    add(v);
}

Ref<Variable> VariableMap::find(std::string_view name) const {
    auto it = variables_.find(name);
    return it == variables_.end() ? Ref<Variable>() : it->second;
}

void VariableMap::evaluate(std::string_view name, float time, Value* out) const {
    auto it = variables_.find(name);
    // An unknown name leaves out unchanged, so callers should preset it.
    if (it != variables_.end()) it->second->evaluate(time, out);
}

void VariableMap::read(std::istream& is) {
    uint32_t count = 0;
    // If the count cannot be read it stays 0, and the map keeps only its declared variables.
    readU32(is, count);
    // Each variable either arrives whole or ends the read with the typed-read
    // error, so a count larger than the stream cannot run on.
    for (uint32_t i = 0; i < count; ++i) add(readObject<Variable>(is));
}

void VariableMap::write(std::ostream& os) {
    writeU32(os, static_cast<uint32_t>(variables_.size()));
    // Variables go out in name order, each through writeObject, the counterpart of the readObject
    // calls in read.
    for (auto& entry : variables_) writeObject<Variable>(os, entry.second);
}

} // namespace Core
