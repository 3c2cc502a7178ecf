/*
 * Builds a font from a font resource: after the plain resource read, the font is loaded at the
 * resource's "Height" and added to the font registry.
 */
#include "render/FontResource.h"

#include "render/Font.h"

namespace Rend {

FontResource::FontResource() : Core::Resource(0) {
    add(Core::Ref<Core::Property>(new Core::IntegerProperty("Height", kDefaultHeight)));
}

int FontResource::getHeight() const {
    auto p = Core::dynamicRef<Core::IntegerProperty>(find("Height"));
    return p ? p->getValue() : kDefaultHeight;
}

void FontResource::read(std::istream& is) {
    Core::Resource::read(is);
    Core::Ref<Font> font(new Font);
    font->load(*this, getHeight());
    FontRegistry::instance().add(font);
}

} // namespace Rend
