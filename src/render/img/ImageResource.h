#pragma once
// An image file carried in the resource container. Reading it decodes the
// bytes through the image manager by its "Type" ("1D", "2D", "3D", "CubeMap")
// into the pixel format "Format"; the image is also found under "Alias".

#include <string>

#include "core/Resource.h"

namespace Img {

class ImageResource : public Core::Resource {
public:
    // Key 0, with the properties "Type" = "2D", "Format" = 7, "Alias" = "alias-name".
    ImageResource();

    // The plain resource read, then the decode; "CubeMap" throws
    // "CubeMap loading is not implemented yet!", other types load nothing.
    // Like every persistent object it must be held by a counted handle: the
    // loaders take one.
    void read(std::istream& is) override;

    // Property values; a property missing from the list (or of another kind)
    // answers its default.
    std::string getType() const;
    int getFormat() const;
    std::string getAlias() const;

    static constexpr const char* kDefaultType = "2D";
    static constexpr int kDefaultFormat = 7;
    static constexpr const char* kDefaultAlias = "alias-name";
};

} // namespace Img
