/*
 * Builds a resource keyed 0 with three default properties. On read, it runs the manager's load for
 * the resource's type on its bytes, then tags any loaded image with the alias.
 */
#include "render/img/ImageResource.h"

#include <stdexcept>

#include "render/img/ImageManager.h"

namespace Img {

ImageResource::ImageResource() : Core::Resource(0) {
    add(Core::Ref<Core::Property>(new Core::StringProperty("Type", kDefaultType)));
    add(Core::Ref<Core::Property>(new Core::IntegerProperty("Format", kDefaultFormat)));
    add(Core::Ref<Core::Property>(new Core::StringProperty("Alias", kDefaultAlias)));
}

std::string ImageResource::getType() const {
    auto p = Core::dynamicRef<Core::StringProperty>(find("Type"));
    return p ? p->getValue() : std::string(kDefaultType);
}

int ImageResource::getFormat() const {
    auto p = Core::dynamicRef<Core::IntegerProperty>(find("Format"));
    return p ? p->getValue() : kDefaultFormat;
}

std::string ImageResource::getAlias() const {
    auto p = Core::dynamicRef<Core::StringProperty>(find("Alias"));
    return p ? p->getValue() : std::string(kDefaultAlias);
}

void ImageResource::read(std::istream& is) {
    Core::Resource::read(is);
    const std::string type = getType();
    // A counted handle to this object is what the manager's load calls take.
    Core::Ref<Core::Resource> self(this);
    Core::Ref<Image> image;
    ImageManager& manager = ImageManager::instance();
    if (type == "1D")
        image = manager.load1D(self, getFormat());
    else if (type == "2D")
        image = manager.load2D(self, getFormat());
    else if (type == "3D")
        image = manager.load3D(self, getFormat());
    else if (type == "CubeMap")
        throw std::runtime_error("CubeMap loading is not implemented yet!");
    // A refused or failed load leaves image empty, so no alias is set.
    if (image) image->setAlias(getAlias());
}

} // namespace Img
