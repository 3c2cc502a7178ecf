#pragma once
// The object factory: persistent classes are registered under a class name,
// written under it and re-created by it when read back.

#include <map>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/Countable.h"
#include "core/Streamable.h"

namespace Core {

class Creator : public Countable {
public:
    virtual Ref<Streamable> create() = 0;
};

// Creator of a default-constructed T.
template <class T>
class CreatorOf : public Creator {
public:
    Ref<Streamable> create() override { return Ref<Streamable>(new T()); }
};

class CreatorRegistry {
public:
    static CreatorRegistry& instance();
    // Deletes the registry (creators first, then the type map); the next
    // instance() builds a new, empty one.
    static void destroy();

    void registerCreator(const std::type_info& type, const std::string& name, const Ref<Creator>& creator);
    Ref<Creator> findCreator(const std::string& name) const;
    Ref<Streamable> create(const std::string& name) const;

    // Class name registered for the object's most-derived class; empty when never registered.
    std::string className(const Streamable& obj) const;

    // Every registered class name, in the order of first registration (a
    // name registered again keeps its place).
    const std::vector<std::string>& names() const { return names_; }

    void writeObject(std::ostream& os, const Ref<Streamable>& obj) const;
    // Reads a class name, creates the object and lets it read itself. An empty
    // or unregistered name gives an empty handle and consumes nothing more.
    // `nameRead`, when given, receives the class name that was read.
    Ref<Streamable> readObject(std::istream& is, std::string* nameRead = nullptr) const;

    // How deep class-named objects may nest inside each other when read.
    static constexpr int kMaxNesting = 1024;

private:
    CreatorRegistry() = default;
    ~CreatorRegistry();

    std::map<std::string, std::string> types_;
    std::map<std::string, Ref<Creator>> creators_;
    std::vector<std::string> names_;
};

// Registers T under `name` with a creator of default-constructed objects.
template <class T>
void registerClass(const std::string& name) {
    CreatorRegistry::instance().registerCreator(typeid(T), name, Ref<Creator>(new CreatorOf<T>()));
}

// Qualified, demangled name of a type ("Core::Resource").
std::string typeName(const std::type_info& t);

template <class T>
void writeObject(std::ostream& os, const Ref<T>& obj) {
    CreatorRegistry::instance().writeObject(os, Ref<Streamable>(obj));
}

// Unlinks the tree of an object that was read in part or turned out to be of
// the wrong kind, so that its nodes, which hold their parents, are freed.
void discardPartialObject(Streamable* obj);

[[noreturn]] void throwTypedReadError(const std::type_info& expected, const Streamable* found,
                                      const std::string& nameRead);

// Reads a class-named object that must be a T (or derived from T).
template <class T>
Ref<T> readObject(std::istream& is) {
    std::string name;
    Ref<Streamable> obj = CreatorRegistry::instance().readObject(is, &name);
    Ref<T> typed = dynamicRef<T>(obj);
    if (!typed) {
        discardPartialObject(obj.get());
        throwTypedReadError(typeid(T), obj.get(), name);
    }
    return typed;
}

} // namespace Core
