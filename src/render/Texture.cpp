#include "render/Texture.h"

#include "core/Stream.h"

namespace Rend {

void Texture::read(std::istream& is) { Core::readI32(is, filter_); }

void Texture::write(std::ostream& os) { Core::writeI32(os, filter_); }

namespace {
TextureFinder& finder() {
    static TextureFinder f;
    return f;
}
} // namespace

void setTextureFinder(TextureFinder f) { finder() = std::move(f); }

Core::Ref<Texture> findTexture(const std::string& name) {
    return finder() ? finder()(name) : Core::Ref<Texture>();
}

} // namespace Rend
