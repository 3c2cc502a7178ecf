#pragma once
// Helpers shared by the animation tests.

#include <sstream>
#include <string>

#include "core/CreatorRegistry.h"
#include "core/MathRegistration.h"
#include "core/Registration.h"

namespace kxanim {

// Gives each test a freshly filled factory and empties it afterwards.
struct Registered {
    Registered() {
        Core::CreatorRegistry::destroy();
        Core::registerCreators();
        Math::registerCreators();
    }
    ~Registered() { Core::CreatorRegistry::destroy(); }
};

template <class T>
std::string written(const Core::Ref<T>& obj) {
    std::ostringstream os;
    obj->write(os);
    return os.str();
}

template <class T>
std::string writtenObject(const Core::Ref<T>& obj) {
    std::ostringstream os;
    Core::writeObject<T>(os, obj);
    return os.str();
}

} // namespace kxanim
