#pragma once
// A font file carried in the resource container, with the integer property
// "Height" (pixels, default 12). Reading it builds a font of the resource's
// name and adds it to the font registry.

#include "core/Resource.h"

namespace Rend {

class FontResource : public Core::Resource {
public:
    static constexpr int kDefaultHeight = 12;

    // Key 0, with the property "Height" = 12.
    FontResource();

    // The plain resource read, then the font load; a load that fails throws
    // its message and adds nothing to the registry. Writing is the plain
    // resource write.
    void read(std::istream& is) override;

    // "Height"; a property missing from the list (or of another kind)
    // answers the default.
    int getHeight() const;
};

} // namespace Rend
