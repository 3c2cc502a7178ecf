/*
 * Streams each property as its name followed by its value: the base handles the name before each
 * subclass adds its value, and reads follow that same order. PropertyList keeps properties in
 * insertion order and stores them as a count followed by each object.
 */
#include "core/Property.h"

#include "core/CreatorRegistry.h"
#include "core/Stream.h"

namespace Core {

void Property::read(std::istream& is) { name_ = readString(is); }
void Property::write(std::ostream& os) { writeString(os, name_); }

void IntegerProperty::read(std::istream& is) {
    Property::read(is);
    readI32(is, value_);
}
void IntegerProperty::write(std::ostream& os) {
    Property::write(os);
    writeI32(os, value_);
}

void FloatProperty::read(std::istream& is) {
    Property::read(is);
    readFloat(is, value_);
}
void FloatProperty::write(std::ostream& os) {
    Property::write(os);
    writeFloat(os, value_);
}

void StringProperty::read(std::istream& is) {
    Property::read(is);
    value_ = readString(is);
}
void StringProperty::write(std::ostream& os) {
    Property::write(os);
    writeString(os, value_);
}

void PropertyList::add(const Ref<Property>& p) {
    if (!p) return;
    // Only identity is checked, so two distinct properties with the same name can both be listed,
    // and find returns the earlier one.
    for (const Ref<Property>& q : properties_)
        if (q == p) return;
    properties_.push_back(p);
}

Ref<Property> PropertyList::find(const std::string& name) const {
    for (const Ref<Property>& p : properties_)
        if (p->getName() == name) return p;
    return Ref<Property>();
}

void PropertyList::read(std::istream& is) {
    // Reading replaces the list rather than appending to it.
    properties_.clear();
    uint32_t count = 0;
    readU32(is, count);
    // Each property read is a new object: append without add()'s identity scan.
    for (uint32_t i = 0; i < count; ++i) properties_.push_back(readObject<Property>(is));
}

void PropertyList::write(std::ostream& os) {
    writeU32(os, static_cast<uint32_t>(properties_.size()));
    for (const Ref<Property>& p : properties_) writeObject<Property>(os, p);
}

} // namespace Core
