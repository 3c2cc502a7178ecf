#pragma once
// Helpers shared by the core tests.

#include <sstream>
#include <string>

#include "core/CreatorRegistry.h"
#include "core/Registration.h"

namespace kxtest {

inline std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(static_cast<char>(c));
    return s;
}

// Gives each test a freshly filled factory and empties it afterwards.
struct FreshRegistry {
    FreshRegistry() {
        Core::CreatorRegistry::destroy();
        Core::registerCreators();
    }
    ~FreshRegistry() { Core::CreatorRegistry::destroy(); }
};

} // namespace kxtest
