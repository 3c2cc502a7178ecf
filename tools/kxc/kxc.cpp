// kxc: lists the entries of a resource container and packs files into one.
//
//   kxc list FILE                      class, name, size, key and properties of each entry
//   kxc pack OUT [PROPS] [NAME=]FILE... plain resources, in the order given;
//                                      OUT is gzip-compressed when its name contains ".kxz"
//   PROPS before a file attach to it:  --int NAME=V  --float NAME=V  --string NAME=V
//   kxc --help (or -h)                 the usage on standard output
// An entry is named NAME, or FILE's name without its folder; an empty name
// is refused.

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "../input_file.h"
#include "core/CreatorRegistry.h"
#include "core/GzStream.h"
#include "core/KXCFormat.h"
#include "core/MathRegistration.h"
#include "core/Message.h"
#include "core/Registration.h"
#include "effects/Registration.h"
#include "render/Registration.h"
#include "render/img/ImageManager.h"
#include "scene/Registration.h"

namespace {

const char kUsage[] =
    "usage: kxc list FILE\n"
    "       kxc pack OUT [--int N=V | --float N=V | --string N=V]... [NAME=]FILE...\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

// A bad argument: one line, status 2, before any output file is made.
int badArgument(const std::string& line) {
    std::cerr << "kxc: " << line << "\n";
    return 2;
}

// Bytes that do not fit in memory: one line saying which, status 1.
int outOfMemory(const std::string& line) {
    std::cerr << "kxc: " << line << "\n";
    return 1;
}

std::string describe(const Core::Property& p) {
    std::ostringstream s;
    s << p.getName() << "=";
    if (auto* i = dynamic_cast<const Core::IntegerProperty*>(&p)) s << i->getValue();
    else if (auto* f = dynamic_cast<const Core::FloatProperty*>(&p)) s << f->getValue();
    else if (auto* t = dynamic_cast<const Core::StringProperty*>(&p)) s << '"' << t->getValue() << '"';
    return s.str();
}

int list(const std::string& file) {
    // A path that is no regular file, or cannot be opened, is refused with
    // the reason before the container is read.
    const std::string why = kxtool::InputFile().open(file).why;
    if (!why.empty()) return badArgument("cannot read " + file + ": " + why);
    Core::KXCFormat kxc;
    kxc.open(file);
    std::cout << "entries " << kxc.getEntries().size() << "\n";
    for (const auto& e : kxc.getEntries()) {
        const Core::Resource& r = *e.resource;
        std::cout << Core::CreatorRegistry::instance().className(r) << "\t" << e.name << "\t" << r.getSize() << "\t"
                  << r.getKey();
        for (const auto& p : r.getProperties()) std::cout << "\t" << describe(*p);
        std::cout << "\n";
    }
    return 0;
}

// The whole text as a 32-bit integer in decimal: no blank, sign or digit
// short of the end, nothing past it, and within the type's range.
bool parseInt(const std::string& text, int32_t& v) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || n < INT32_MIN || n > INT32_MAX) return false;
    v = static_cast<int32_t>(n);
    return true;
}

// The whole text as a finite float: infinities, NaNs and values beyond the
// type's range are refused, too large for it or so small that they round to
// zero. A value in the range of the subnormals is stored as the nearest one,
// whether it is written in decimal or in hexadecimal.
bool parseFloat(const std::string& text, float& v) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    const float f = std::strtof(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(f) || (errno == ERANGE && f == 0.0f)) return false;
    v = f;
    return true;
}

int pack(const std::string& out, int argc, char** argv) {
    Core::KXCFormat kxc;
    std::vector<Core::Ref<Core::Property>> pending;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--int" || a == "--float" || a == "--string") {
            if (i + 1 >= argc) return usage();
            std::string kv = argv[++i];
            size_t eq = kv.find('=');
            if (eq == std::string::npos) return usage();
            std::string name = kv.substr(0, eq), value = kv.substr(eq + 1);
            // What the arguments said is quoted as the messages quote stored text.
            const std::string given = a + " " + Core::quoted(kv), shown = "\"" + Core::quoted(value) + "\"";
            if (name.empty()) return badArgument(given + ": the property has no name");
            if (a == "--int") {
                int32_t v = 0;
                if (!parseInt(value, v)) return badArgument(given + ": " + shown + " is not a 32-bit integer");
                pending.push_back(Core::Ref<Core::Property>(new Core::IntegerProperty(name, v)));
            } else if (a == "--float") {
                float v = 0;
                if (!parseFloat(value, v)) return badArgument(given + ": " + shown + " is not a finite float");
                pending.push_back(Core::Ref<Core::Property>(new Core::FloatProperty(name, v)));
            } else {
                pending.push_back(Core::Ref<Core::Property>(new Core::StringProperty(name, value)));
            }
            continue;
        }
        std::string name, path = a;
        size_t eq = a.find('=');
        if (eq != std::string::npos) {
            name = a.substr(0, eq);
            path = a.substr(eq + 1);
        } else {
            size_t slash = a.find_last_of('/');
            name = slash == std::string::npos ? a : a.substr(slash + 1);
        }
        if (name.empty()) return badArgument(Core::quoted(a) + ": the entry has no name");
        // A resource holds at most 2^32 - 1 bytes. Bytes that do not fit in
        // memory, read or copied into the resource, end the run (status 1).
        std::string data;
        const kxtool::InputError error = kxtool::readInputFile(path, data, 0xFFFFFFFFull);
        if (error.memory) return outOfMemory("cannot read " + path + ": " + error.why);
        if (!error.empty()) return badArgument("cannot read " + path + ": " + error.why);
        Core::Ref<Core::Resource> r(new Core::Resource);
        r->setName(name);
        try {
            r->setData(data.data(), static_cast<uint32_t>(data.size()));
        } catch (const std::bad_alloc&) {
            return outOfMemory("cannot read " + path + ": " + kxtool::tooLargeForMemory(data.size()));
        }
        for (auto& p : pending) r->add(p);
        pending.clear();
        kxc.add(r);
    }
    if (out.find(".kxz") != std::string::npos) {
        Core::gzfilebuf buf;
        if (!buf.open(out.c_str(), std::ios::out | std::ios::binary)) {
            std::cerr << "kxc: cannot write " << out << "\n";
            return 1;
        }
        std::ostream os(&buf);
        kxc.write(os);
        if (!os.good() || !buf.close()) {
            std::cerr << "kxc: writing " << out << " failed\n";
            return 1;
        }
    } else {
        std::ofstream os(out, std::ios::binary);
        kxc.write(os);
        os.close();
        if (!os) {
            std::cerr << "kxc: writing " << out << " failed\n";
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << kUsage;
        return 0;
    }
    if (argc < 3) return usage();
    // Every resource kind must be known to read a container through.
    Core::registerCreators();
    Math::registerCreators();
    SG::registerCreators();
    EFX::registerCreators();
    Rend::registerCreators();
    Img::ImageManager::instance();  // registers the image resource
    std::string cmd = argv[1];
    try {
        if (cmd == "list" && argc == 3) return list(argv[2]);
        if (cmd == "pack") return pack(argv[2], argc - 3, argv + 3);
    } catch (const std::bad_alloc& e) {
        // The container read says which entry did not fit, when it was one;
        // else the file listed or written is what was too large.
        const std::string file = argv[2], said = Core::memoryText(e, "");
        return outOfMemory(said.empty() ? file + " is too large for memory" : file + ": " + said);
    } catch (const std::exception& e) {
        std::cerr << "kxc: " << e.what() << "\n";
        return 1;
    }
    return usage();
}
