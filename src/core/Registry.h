#pragma once
// Process-wide registries of named, counted objects: one singleton per element
// type, holding an ordered list of counted references. Nothing is locked.
//
// What "add", "find" and "read" mean differs per element type; the defaults
// below (no duplicates, exact name through getName(), keep everything read)
// are changed by specialising RegistryTraits<T> next to T's declaration.

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "core/Countable.h"
#include "core/CreatorRegistry.h"
#include "core/Stream.h"

namespace Core {

template <class T>
struct RegistryTraits {
    // add() appends only when the very object is not listed yet.
    static constexpr bool kUniqueAdd = true;
    // Whether find(name) takes this object: its name, exactly (same length,
    // same bytes, case-sensitive).
    static bool matches(const T& obj, const std::string& name) { return obj.getName() == name; }
    // Whether an object just read is appended.
    static bool keepOnRead(const T&) { return true; }
};

template <class T, class Traits = RegistryTraits<T>>
class Registry {
public:
    // The singleton, created empty on the first call.
    static Registry& instance() {
        if (!instance_) instance_ = new Registry();
        return *instance_;
    }
    // Releases every reference and deletes the singleton; the next instance()
    // makes a new, empty one.
    static void destroy() {
        delete instance_;
        instance_ = nullptr;
    }

    // Appends the object (an empty handle is ignored).
    void add(const Ref<T>& obj) {
        if (!obj) return;
        if (Traits::kUniqueAdd)
            for (const Ref<T>& o : list_)
                if (o == obj) return;
        list_.push_back(obj);
    }

    // The first object in list order that answers to the name; empty when none.
    Ref<T> find(const std::string& name) const {
        for (const Ref<T>& o : list_)
            if (Traits::matches(*o, name)) return o;
        return Ref<T>();
    }

    // Empties the list, then reads an int32 count and that many class-named
    // objects, each of which must be a T (else "unable to read ... but found
    // ..."). The count is only a loop bound: a stream that ends early stops
    // the read with that same error.
    void read(std::istream& is) {
        list_.clear();
        int32_t count = 0;
        readI32(is, count);
        for (int32_t i = 0; i < count; ++i) {
            Ref<T> obj = readObject<T>(is);
            if (Traits::keepOnRead(*obj)) list_.push_back(obj);
        }
    }

    // The count, then every object through the object writer, in list order.
    void write(std::ostream& os) const {
        writeI32(os, static_cast<int32_t>(list_.size()));
        for (const Ref<T>& o : list_) writeObject<T>(os, o);
    }

    const std::vector<Ref<T>>& getList() const { return list_; }
    size_t size() const { return list_.size(); }

private:
    Registry() = default;
    ~Registry() = default;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    inline static Registry* instance_ = nullptr;
    std::vector<Ref<T>> list_;
};

} // namespace Core
