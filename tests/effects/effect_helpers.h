#pragma once
// Setting an effect's parameters by name, and holding an effect that owns
// its variables (so that flagged ones re-initialise it) for one test.

#include <gtest/gtest.h>

#include <string>

#include "core/Variable.h"
#include "effects/EffectNode.h"

namespace kxtest {

template <class V, class... A>
void set(Core::VariableMap& m, const std::string& name, A... value) {
    Core::Ref<V> v = Core::dynamicRef<V>(m.find(name));
    ASSERT_TRUE(v) << name;
    v->setValue(value...);
}

// Effects hold themselves through their variables' owner links; the holder
// breaks the cycle when the test is done with them.
template <class T>
struct Held {
    Core::Ref<T> e;
    Held(float start, float end) : e(new T) {
        e->setInterval(EFX::TimeInterval(start, end));
        e->setOwner(Core::Ref<Core::Node>(e.get()));
    }
    ~Held() { e->clearOwners(); }
    T* operator->() const { return e.get(); }
};

} // namespace kxtest
