#include "render/RendResource.h"

#include <GL/glew.h>

#include <cstring>
#include <stdexcept>

#include "core/Stream.h"
#include "render/Shader.h"
#include "render/Texture.h"

namespace Rend {

RendResource::RendResource() : Core::Resource(kKey) { setName("renderer.rend"); }

void RendResource::read(std::istream& is) {
    Core::Resource::read(is);
    char magic[4] = {0, 0, 0, 0};
    is.read(magic, sizeof magic);
    uint8_t version = 0, flags = 0;
    Core::readU8(is, version);
    Core::readU8(is, flags);
    if (std::memcmp(magic, "REND", 4) != 0) throw std::runtime_error("unable to read rend resource");
    if (version != kVersion) throw std::runtime_error("unsupported rend resource version");
    if (flags != 0) throw std::runtime_error("unsupported rend resource flags");
    TextureRegistry::instance().read(is);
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
