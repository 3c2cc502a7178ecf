// kxc: lists the entries of a resource container and packs files into one.
//
//   kxc list FILE                      class, name, size, key and properties of each entry
//   kxc pack OUT [PROPS] [NAME=]FILE... plain resources, in the order given;
//                                      OUT is gzip-compressed when its name contains ".kxz"
//   PROPS before a file attach to it:  --int NAME=V  --float NAME=V  --string NAME=V
// An entry is named NAME, or FILE's name without its folder. The command
// line is read as every tool reads it (arguments.h); before any file is read
// or made, pack refuses an empty name, a name with a control character, a
// property with no FILE after it, and an OUT it cannot write.

#include <cfloat>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "../arguments.h"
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

const char kSynopsis[] = "kxc list FILE\n"
                         "       kxc pack OUT [--int N=V | --float N=V | --string N=V]... [NAME=]FILE...";
const std::vector<kxtool::Option> kOptions = {
    {"--int", "NAME=V", "pack: the next FILE's property NAME, a 32-bit integer in decimal"},
    {"--float", "NAME=V", "pack: the next FILE's property NAME, a finite float in decimal"},
    {"--string", "NAME=V", "pack: the next FILE's property NAME, the text V"},
};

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

// Stored text as the listing shows it: escaped as the player's messages
// quote it, but whole, so that each entry keeps to its line.
std::string listed(const std::string& text) { return Core::quoted(text, std::string::npos); }

std::string describe(const Core::Property& p) {
    std::ostringstream s;
    s << listed(p.getName()) << "=";
    if (auto* i = dynamic_cast<const Core::IntegerProperty*>(&p)) s << i->getValue();
    else if (auto* f = dynamic_cast<const Core::FloatProperty*>(&p)) s << f->getValue();
    else if (auto* t = dynamic_cast<const Core::StringProperty*>(&p)) s << '"' << listed(t->getValue()) << '"';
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
        std::cout << Core::CreatorRegistry::instance().className(r) << "\t" << listed(e.name) << "\t" << r.getSize()
                  << "\t" << r.getKey();
        for (const auto& p : r.getProperties()) std::cout << "\t" << describe(*p);
        std::cout << "\n";
    }
    return 0;
}

// Whether a name holds a byte below 0x20 or 0x7f, which would break the
// line it is listed on or reach the terminal as a control sequence.
bool hasControl(const std::string& name) {
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// An entry to pack: its name, the file it is read from and its properties.
struct Entry {
    std::string name, path;
    std::vector<Core::Ref<Core::Property>> properties;
};

// The arguments after "pack OUT", each property into the next file's entry;
// 2 after a refusal, kGoOn when every one is good.
int readEntries(const std::vector<kxtool::Argument>& args, std::vector<Entry>& entries) {
    std::vector<Core::Ref<Core::Property>> pending;
    std::string lastProperty;
    for (const kxtool::Argument& arg : args) {
        if (arg.option) {
            const std::string& kv = arg.text;
            const size_t eq = kv.find('=');
            // What the arguments said is quoted as the messages quote stored text.
            const std::string given = std::string(arg.option->name) + " " + Core::quoted(kv);
            if (eq == std::string::npos) return badArgument(given + ": not NAME=V");
            const std::string name = kv.substr(0, eq), value = kv.substr(eq + 1), shown = kxtool::shown(value);
            if (name.empty()) return badArgument(given + ": the property has no name");
            if (hasControl(name)) return badArgument(given + ": the property's name holds a control character");
            if (arg.is("--int")) {
                int32_t v = 0;
                if (!kxtool::parseDecimal(value, INT32_MIN, INT32_MAX, v))
                    return badArgument(given + ": " + shown + " is not a 32-bit integer");
                pending.push_back(Core::Ref<Core::Property>(new Core::IntegerProperty(name, v)));
            } else if (arg.is("--float")) {
                float v = 0;
                if (!kxtool::parseDecimal(value, -FLT_MAX, FLT_MAX, v))
                    return badArgument(given + ": " + shown + " is not a finite float");
                pending.push_back(Core::Ref<Core::Property>(new Core::FloatProperty(name, v)));
            } else {
                pending.push_back(Core::Ref<Core::Property>(new Core::StringProperty(name, value)));
            }
            lastProperty = given;
            continue;
        }
        const std::string& a = arg.text;
        Entry entry;
        entry.path = a;
        const size_t eq = a.find('=');
        if (eq != std::string::npos) {
            entry.name = a.substr(0, eq);
            entry.path = a.substr(eq + 1);
        } else {
            const size_t slash = a.find_last_of('/');
            entry.name = slash == std::string::npos ? a : a.substr(slash + 1);
        }
        if (entry.name.empty()) return badArgument(Core::quoted(a) + ": the entry has no name");
        if (hasControl(entry.name)) return badArgument(Core::quoted(a) + ": the entry's name holds a control character");
        entry.properties.swap(pending);
        entries.push_back(std::move(entry));
    }
    if (!pending.empty()) return badArgument(lastProperty + ": the property has no FILE after it");
    return kxtool::CommandLine::kGoOn;
}

int pack(const std::string& out, const std::vector<Entry>& entries) {
    Core::KXCFormat kxc;
    for (const Entry& e : entries) {
        // A resource holds at most 2^32 - 1 bytes. Bytes that do not fit in
        // memory, read or copied into the resource, end the run (status 1).
        std::string data;
        const kxtool::InputError error = kxtool::readInputFile(e.path, data, 0xFFFFFFFFull);
        if (error.memory) return outOfMemory("cannot read " + e.path + ": " + error.why);
        if (!error.empty()) return badArgument("cannot read " + e.path + ": " + error.why);
        Core::Ref<Core::Resource> r(new Core::Resource);
        r->setName(e.name);
        try {
            r->setData(data.data(), static_cast<uint32_t>(data.size()));
        } catch (const std::bad_alloc&) {
            return outOfMemory("cannot read " + e.path + ": " + kxtool::tooLargeForMemory(data.size()));
        }
        for (const auto& p : e.properties) r->add(p);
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
    kxtool::CommandLine line("kxc", kSynopsis, kOptions);
    if (const int status = line.read(argc, argv); status != kxtool::CommandLine::kGoOn) return status;
    const std::vector<std::string> operands = line.operands();
    if (operands.empty()) return line.refuse("a command, list or pack, is missing");
    const std::string& cmd = operands[0];
    if (cmd != "list" && cmd != "pack") return line.refuse("unknown command " + kxtool::shown(cmd) + ": list or pack");
    if (operands.size() < 2) return line.refuse(cmd == "list" ? "FILE is missing" : "OUT is missing");
    const std::string& file = operands[1];
    std::vector<Entry> entries;
    if (cmd == "list") {
        for (const kxtool::Argument& a : line.arguments())
            if (a.option) return line.refuse(std::string(a.option->name) + " is an option of pack, not of list");
        if (operands.size() > 2) return line.refuse("one FILE only: " + kxtool::shown(operands[2]) + " is one too many");
    } else {
        // The arguments after the command and OUT, in order.
        std::vector<kxtool::Argument> rest;
        size_t seen = 0;
        for (const kxtool::Argument& a : line.arguments())
            if (a.option || ++seen > 2) rest.push_back(a);
        if (const int status = readEntries(rest, entries); status != kxtool::CommandLine::kGoOn) return status;
        if (const std::string why = kxtool::unwritableFile(file); !why.empty())
            return line.refuse("cannot write " + file + ": " + why);
    }
    // Every resource kind must be known to read a container through.
    Core::registerCreators();
    Math::registerCreators();
    SG::registerCreators();
    EFX::registerCreators();
    Rend::registerCreators();
    Img::ImageManager::instance();  // registers the image resource
    try {
        return cmd == "list" ? list(file) : pack(file, entries);
    } catch (const std::bad_alloc& e) {
        // The container read says which entry did not fit, when it was one;
        // else the file listed or written is what was too large.
        const std::string said = Core::memoryText(e, "");
        return outOfMemory(said.empty() ? file + " is too large for memory" : file + ": " + said);
    } catch (const std::exception& e) {
        std::cerr << "kxc: " << e.what() << "\n";
        return 1;
    }
}
