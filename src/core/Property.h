/*
 * Declares a named property base, integer, float and string kinds that each add one typed value,
 * and a list holding counted references to them. Every type derives virtually from Streamable, so
 * a class reaching it through several paths has one shared base.
 */
#pragma once
// Named constants (integer, float, string) attached to resources, and the
// ordered list that holds them.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Streamable.h"

namespace Core {

class Property : public virtual Streamable {
public:
    // The name is set only here or by read(); there is no setter.
    explicit Property(const std::string& name) : name_(name) {}
    const std::string& getName() const { return name_; }

    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    std::string name_;
};

class IntegerProperty : public Property {
public:
    // A default-made property is named after its kind until read() replaces the name with the
    // stored one.
    IntegerProperty() : Property("Integer") {}
    IntegerProperty(const std::string& name, int32_t value) : Property(name), value_(value) {}
    int32_t getValue() const { return value_; }
    void setValue(int32_t v) { value_ = v; }
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    int32_t value_ = 0;
};

class FloatProperty : public Property {
public:
    FloatProperty() : Property("Float") {}
    FloatProperty(const std::string& name, float value) : Property(name), value_(value) {}
    float getValue() const { return value_; }
    void setValue(float v) { value_ = v; }
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    float value_ = 0.0f;
};

class StringProperty : public Property {
public:
    StringProperty() : Property("String") {}
    StringProperty(const std::string& name, const std::string& value) : Property(name), value_(value) {}
    const std::string& getValue() const { return value_; }
    void setValue(const std::string& v) { value_ = v; }
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    std::string value_;
};

class PropertyList : public virtual Streamable {
public:
    // Appends the property unless that very object is already listed.
    void add(const Ref<Property>& p);
    // First property in list order with exactly this name; empty when none.
    Ref<Property> find(const std::string& name) const;
    const std::vector<Ref<Property>>& getProperties() const { return properties_; }

    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    // Counted references in insertion or read order; that order is the order in which they are
    // written and searched.
    std::vector<Ref<Property>> properties_;
};

} // namespace Core
