#include "render/RendResource.h"

#include <GL/glew.h>

#include <cstring>
#include <stdexcept>

#include "core/Stream.h"
#include "render/Shader.h"
#include "render/Texture.h"

namespace Rend {

namespace {
void requireMore(std::istream& is) {
    if (is.peek() == std::istream::traits_type::eof()) throw std::runtime_error("unable to read rend resource");
}
} // namespace

RendResource::RendResource() : Core::Resource(kKey) { setName("renderer.rend"); }

void RendResource::read(std::istream& is) {
    Core::Resource::read(is);
    char magic[4] = {0, 0, 0, 0};
    is.read(magic, sizeof magic);
    uint8_t version = 0, flags = 0;
    // A byte that never arrived counts as a wrong one.
    const bool haveVersion = Core::readU8(is, version);
    const bool haveFlags = Core::readU8(is, flags);
    if (std::memcmp(magic, "REND", 4) != 0) throw std::runtime_error("unable to read rend resource");
    if (!haveVersion || version != kVersion) throw std::runtime_error("unsupported rend resource version");
    if (!haveFlags || flags != 0) throw std::runtime_error("unsupported rend resource flags");
    // Both lists must be there: a resource cut short after its header is not
    // an empty one.
    requireMore(is);
    TextureRegistry::instance().read(is);
    requireMore(is);
    ShaderRegistry::instance().read(is);
}

void RendResource::write(std::ostream& os) {
    Core::Resource::write(os);
    os.write("REND", 4);
    Core::writeU8(os, kVersion);
    Core::writeU8(os, 0);
    TextureRegistry::instance().write(os);
    ShaderRegistry::instance().write(os);
}

void setUnpackAlignment() { glPixelStorei(GL_UNPACK_ALIGNMENT, 1); }

} // namespace Rend
