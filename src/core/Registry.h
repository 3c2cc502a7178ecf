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

// How a registry's stream stores its count: a signed 32-bit integer, unless
// the element type's format stores it unsigned (specialised next to T).
template <class T>
struct RegistryCount {
    static constexpr bool kUnsigned = false;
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

    // Empties the list, then reads the count and that many class-named
    // objects, each of which must be a T (else "unable to read ... but found
    // ..."). The count is only a loop bound. A signed count below 1 reads
    // nothing, and a stream that ends early stops the read with that same
    // error. An unsigned count larger than the stream holds stops at the
    // stream's end instead, with the stream failed, so that the caller ends
    // with its own read error.
    void read(std::istream& is) {
        list_.clear();
        if constexpr (RegistryCount<T>::kUnsigned) {
            uint32_t count = 0;
            readU32(is, count);
            for (uint32_t i = 0; i < count && is; ++i) {
                if (is.peek() == std::char_traits<char>::eof()) {
                    is.setstate(std::ios::failbit);
                    return;
                }
                readOne(is);
            }
        } else {
            int32_t count = 0;
            readI32(is, count);
            for (int32_t i = 0; i < count; ++i) readOne(is);
        }
    }

    // The count, then every object through the object writer, in list order.
    void write(std::ostream& os) const {
        if constexpr (RegistryCount<T>::kUnsigned) writeU32(os, static_cast<uint32_t>(list_.size()));
        else writeI32(os, static_cast<int32_t>(list_.size()));
        for (const Ref<T>& o : list_) writeObject<T>(os, o);
    }

    const std::vector<Ref<T>>& getList() const { return list_; }
    size_t size() const { return list_.size(); }

private:
    void readOne(std::istream& is) {
        Ref<T> obj = readObject<T>(is);
        if (Traits::keepOnRead(*obj)) list_.push_back(obj);
    }

    Registry() = default;
    ~Registry() = default;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    inline static Registry* instance_ = nullptr;
    std::vector<Ref<T>> list_;
};

} // namespace Core
