#pragma once
// Named, described parameters that envelopes animate and time functions
// modulate, and the map that holds them by name.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/Envelope.h"
#include "core/Function.h"
#include "core/Node.h"
#include "core/Streamable.h"
#include "core/Value.h"

namespace Core {

class Variable : public Streamable {
public:
    const std::string& getName() const { return name_; }
    const std::string& getDescription() const { return description_; }
    void setName(const std::string& name) { name_ = name; }
    void setDescription(const std::string& d) { description_ = d; }

    const Ref<Node>& getOwner() const { return owner_; }
    // Handle assignment: an empty handle keeps the current owner.
    void setOwner(const Ref<Node>& owner) { owner_ = owner; }
    // Forgets the owner (breaks the owner's hold on itself through its own map).
    void clearOwner() { owner_.reset(); }

    bool getStatic() const { return static_ != 0; }
    bool getReinitOnChange() const { return reinit_ != 0; }
    bool getHidden() const { return hidden_ != 0; }
    void setStatic(bool on) { static_ = on ? 1 : 0; }
    void setReinitOnChange(bool on) { reinit_ = on ? 1 : 0; }
    void setHidden(bool on) { hidden_ = on ? 1 : 0; }

    // With an owner and the reinit-on-change flag: the owner's cleanup, then its init.
    void notifyOwner();

    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    // Writes the value at `time` into `out` when it is a value of this kind.
    virtual void evaluate(float time, Value* out) = 0;
    virtual void shiftTimes(float offset) = 0;
    virtual void scaleTimes(float origin, float factor) = 0;

private:
    Ref<Node> owner_;
    std::string name_;
    std::string description_;
    uint8_t static_ = 0;
    uint8_t reinit_ = 0;
    uint8_t hidden_ = 0;
};

// Shared part of the integer and float kinds: one value, one envelope, one function.
template <class T, class Val>
class ScalarVariable : public Variable {
public:
    T getValue() const { return value_; }
    void setValue(T v);
    const Ref<Math::Envelope>& getEnvelope() const { return envelope_; }
    void setEnvelope(const Ref<Math::Envelope>& e) { envelope_ = e; }
    const Ref<Function>& getFunction() const { return function_; }
    void setFunction(const Ref<Function>& f) { function_ = f; }

    void evaluate(float time, Value* out) override;
    void shiftTimes(float offset) override;
    void scaleTimes(float origin, float factor) override;
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    T value_ = 0;
    Ref<Math::Envelope> envelope_;
    Ref<Function> function_;
};

// The envelope's value and the combined result are floored to integers.
class IntegerVariable : public ScalarVariable<int32_t, IntegerValue> {};

class FloatVariable : public ScalarVariable<float, FloatValue> {};

// Shared part of the vector kinds: N float components, one vector envelope
// and one function per component.
template <int N, class Vec, class Env, class Val>
class VectorVariable : public Variable {
public:
    Vec getValue() const;
    const Ref<Env>& getEnvelope() const { return envelope_; }
    void setEnvelope(const Ref<Env>& e) { envelope_ = e; }
    const Ref<Function>& getFunction(int component) const { return functions_[component]; }
    void setFunction(int component, const Ref<Function>& f) { functions_[component] = f; }

    void evaluate(float time, Value* out) override;
    // What evaluate writes into a value of this kind, without the value.
    Vec evaluateVector(float time);
    void shiftTimes(float offset) override;
    void scaleTimes(float origin, float factor) override;
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

protected:
    void store(const float* v);

private:
    float value_[N] = {};
    Ref<Env> envelope_;
    Ref<Function> functions_[N];
};

class Vector2Variable : public VectorVariable<2, Math::Vector2, Math::Vector2Envelope, Vector2Value> {
public:
    void setValue(float x, float y);
};

class Vector3Variable : public VectorVariable<3, Math::Vector3, Math::Vector3Envelope, Vector3Value> {
public:
    void setValue(float x, float y, float z);
};

class Vector4Variable : public VectorVariable<4, Math::Vector4, Math::Vector4Envelope, Vector4Value> {
public:
    void setValue(float x, float y, float z, float w);
};

class StringVariable : public Variable {
public:
    const std::string& getValue() const { return value_; }
    void setValue(const std::string& v);

    void evaluate(float time, Value* out) override;
    void shiftTimes(float) override {}
    void scaleTimes(float, float) override {}
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    std::string value_;
};

class VariableMap : public virtual Streamable {
public:
    // Ordered by byte-wise comparison of the names; looked up without copying the name.
    using Map = std::map<std::string, Ref<Variable>, std::less<>>;

    const Ref<Node>& getOwner() const { return owner_; }
    // Variables already in the map keep their owners; later ones get this one.
    void setOwner(const Ref<Node>& owner) { owner_ = owner; }
    // Forgets the map's owner and every variable's owner, so that a node that
    // holds itself through its own map can be freed.
    void clearOwners();

    void add(const Ref<Variable>& v);
    void addVariable(const std::string& name, const Ref<Variable>& v, const std::string& description);
    Ref<Variable> find(std::string_view name) const;
    void evaluate(std::string_view name, float time, Value* out) const;
    const Map& getVariables() const { return variables_; }
    // Changes whenever a variable is added or replaced (nothing is ever
    // removed), so a lookup cached under one revision stays valid while it holds.
    uint32_t getRevision() const { return revision_; }

    // Stored variables replace declared ones of the same name; the map is not cleared.
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    Ref<Node> owner_;
    Map variables_;
    uint32_t revision_ = 0;
};

} // namespace Core
