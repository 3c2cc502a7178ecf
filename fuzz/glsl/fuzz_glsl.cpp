// Feeds arbitrary bytes as the text of a GLSL program resource, read with no
// context against a renderer holding one program ("base"): the text is
// parsed, named parts are looked up, and nothing is built. The only allowed
// failure is a "Malformed GLSL shader." error; a crash, a sanitizer report,
// another exception, or parts that are not pieces of the text are findings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/CreatorRegistry.h"
#include "render/ApplicationAdapter.h"
#include "render/GLSLResource.h"
#include "render/GLSLText.h"
#include "render/Registration.h"

namespace {

class Host : public Rend::ApplicationAdapter {
public:
    void update(float) override {}
};

bool pieceOf(const std::string& part, const std::string& text) {
    return part.size() <= text.size() && text.find(part) != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (Rend::registerCreators(), true);
    (void)registered;
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The parser alone.
    try {
        const Rend::GLSLText parts = Rend::parseGLSLText(text);
        if (!pieceOf(parts.vertex, text) || !pieceOf(parts.fragment, text)) std::abort();
    } catch (const std::runtime_error& e) {
        if (std::string(e.what()).rfind("Malformed GLSL shader.\n", 0) != 0) std::abort();
    }

    // The resource read, as the container reads it.
    Host host;
    Core::Ref<Rend::GLSLProgram> base(new Rend::GLSLProgram());
    base->setSources("void main() {}", "void main() {}");
    base->setName("base");
    host.addGLSLProgram(base);

    Core::Ref<Rend::GLSLResource> written(new Rend::GLSLResource());
    written->setName("fuzz.glsl");
    written->setData(data, static_cast<uint32_t>(size));
    std::stringstream stream;
    Core::writeObject(stream, written);
    try {
        Core::Ref<Rend::GLSLResource> back = Core::readObject<Rend::GLSLResource>(stream);
        if (!back || !back->getProgram()) std::abort();
        const Core::Ref<Rend::GLSLProgram>& p = back->getProgram();
        if (host.findGLSLProgram("fuzz.glsl").get() != p.get()) std::abort();
        if (p->getHandle() != 0) std::abort();
        if (!pieceOf(p->getVertexSource(), text) || !pieceOf(p->getFragmentSource(), text)) std::abort();
    } catch (const std::runtime_error& e) {
        // Its errors name the program.
        if (std::string(e.what()).rfind("Malformed GLSL shader.\nprogram \"fuzz.glsl\", ", 0) != 0) std::abort();
    }
    return 0;
}
