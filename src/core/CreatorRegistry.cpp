/*
 * Implements the single object registry and the writing and reading of class-named objects.
 * instance() builds the registry on first use and destroy() deletes it. registerCreator fills
 * three tables: the type-to-class-name map used for writing, the class-name-to-creator map used
 * for reading, and the ordered list of names. writeObject writes the class name and then lets the
 * object write itself. readObject reads a name, creates the object through its creator and lets it
 * read itself. It counts nesting depth in a global and unlinks a partly read node tree when
 * reading throws.
 */
#include "core/CreatorRegistry.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/Message.h"
#include "core/Node.h"
#include "core/Stream.h"

namespace Core {

namespace {

CreatorRegistry* g_registry = nullptr;
int g_nesting = 0;

struct NestingGuard {
    NestingGuard() {
        // The limit is checked before the increment. A throw here leaves the count unchanged, and
        // no destructor runs for a constructor that threw.
        if (g_nesting >= CreatorRegistry::kMaxNesting)
            throw std::runtime_error("objects nested too deeply (more than 1024 levels)");
        ++g_nesting;
    }
    ~NestingGuard() { --g_nesting; }
};

} // namespace

std::string typeName(const std::type_info& t) {
    int status = 0;
    // __cxa_demangle returns a buffer allocated with malloc, so it is freed with free. When
    // demangling fails, the mangled name is returned instead.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(t.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(t.name());
}

CreatorRegistry& CreatorRegistry::instance() {
    if (!g_registry) g_registry = new CreatorRegistry();
    return *g_registry;
}

void CreatorRegistry::destroy() {
    delete g_registry;
    g_registry = nullptr;
}

CreatorRegistry::~CreatorRegistry() {
    creators_.clear();
    types_.clear();
    names_.clear();
}

void CreatorRegistry::registerCreator(const std::type_info& type, const std::string& name, const Ref<Creator>& creator) {
    // This map is keyed by type_info::name(), which className looks up through typeid of the
    // object. Registering the same type again overwrites its class name.
    types_[type.name()] = name;
    Ref<Creator>& slot = creators_[name];
    // Ref assignment ignores an empty handle, so registering an empty creator under a name that
    // already has one keeps the old creator.
    slot = creator;
    // A name counts once it has a creator; it keeps its first place.
    if (slot && std::find(names_.begin(), names_.end(), name) == names_.end()) names_.push_back(name);
}

Ref<Creator> CreatorRegistry::findCreator(const std::string& name) const {
    auto it = creators_.find(name);
    return it == creators_.end() ? Ref<Creator>() : it->second;
}

Ref<Streamable> CreatorRegistry::create(const std::string& name) const {
    Ref<Creator> c = findCreator(name);
    return c ? c->create() : Ref<Streamable>();
}

std::string CreatorRegistry::className(const Streamable& obj) const {
    auto it = types_.find(typeid(obj).name());
    return it == types_.end() ? std::string() : it->second;
}

void CreatorRegistry::writeObject(std::ostream& os, const Ref<Streamable>& obj) const {
    if (!obj) throw std::bad_typeid();
    // An unregistered class writes an empty name. readObject turns that back into an empty handle
    // without reading any further.
    writeString(os, className(*obj));
    obj->write(os);
}

Ref<Streamable> CreatorRegistry::readObject(std::istream& is, std::string* nameRead) const {
    NestingGuard guard;
    std::string name = readString(is);
    if (nameRead) *nameRead = name;
    Ref<Streamable> obj = create(name);
    if (obj) {
        try {
            obj->read(is);
        } catch (...) {
            // Children read so far hold their parent: unlink them, or the
            // partial tree keeps itself alive.
            discardPartialObject(obj.get());
            throw;
        }
    }
    return obj;
}

void discardPartialObject(Streamable* obj) {
    if (Node* node = dynamic_cast<Node*>(obj)) node->releaseTree();
}

void throwTypedReadError(const std::type_info& expected, const Streamable* found, const std::string& nameRead) {
    // A name that made no object is the file's own text: quoted, so that it
    // keeps the message to one short line.
    std::string what = found ? typeName(typeid(*found)) : nameRead.empty() ? std::string("nothing") : quoted(nameRead);
    throw std::runtime_error("unable to read " + typeName(expected) + " but found " + what);
}

} // namespace Core
