#pragma once
// The texture base: a persistent, named OpenGL texture object made lazily on
// its first bind. The texture kinds derive from it (TextureKinds.h).

#include <cstdint>
#include <string>

#include "core/Countable.h"
#include "core/Registry.h"
#include "core/Streamable.h"

namespace Rend {

class Texture : public virtual Core::Streamable {
public:
    // The base streams the filter code alone.
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    virtual bool hasName(const std::string& name) = 0;
    virtual void bind() = 0;
    virtual void unbind() = 0;
    virtual void createTexture() = 0;
    virtual void deleteTexture() = 0;
    virtual std::string getName() = 0;

    // Copies a rectangle of the current read buffer into level 0 at
    // (xoffset, yoffset), making the texture first when it has none.
    void copyFromFramebuffer(int xoffset, int yoffset, int x, int y, int width, int height);

    uint32_t getTextureName() const { return glName_; }
    int32_t getTarget() const { return target_; }
    int32_t getFilter() const { return filter_; }
    void setFilter(int32_t code) { filter_ = code; }
    // A texture object exists and OpenGL still knows it.
    bool hasValidTexture() const;

protected:
    uint32_t glName_ = 0;
    int32_t target_ = 0x0DE1; // GL_TEXTURE_2D
    int32_t filter_ = 1;
};

// Filter codes: 0 nearest, 1 linear, 2 to 5 mipmapped (see the table in
// Texture.cpp); other codes are linear, mipmapped when greater than 1.
bool filterUsesMipmaps(int code);
// The minification and magnification parameters of a filter code on the
// texture object bound to `target`.
void applyTextureFilter(int target, int code);

// The OpenGL format of a pixel-format code (0 RED ... 10 BGRA), 0 for codes
// outside the table.
int textureFormat(int code);
// How a pixel-format code is handed to OpenGL: the pixel format of the data
// and the internal format it is stored in. Formats that cannot be both (GREEN,
// BLUE, INTENSITY, BGR, BGRA) are stored in the nearest base format that
// keeps their bytes: RGB for GREEN, BLUE and BGR, RGBA for BGRA, and
// INTENSITY is given as LUMINANCE pixels. False for codes outside the table.
struct UploadFormat {
    int internalFormat = 0;
    int pixelFormat = 0;
};
bool uploadFormat(int code, UploadFormat& out);

// The texture a texture state names, as it is read: the texture registry's.
Core::Ref<Texture> findTexture(const std::string& name);

} // namespace Rend

namespace Core {

// The texture registry appends without a duplicate check, finds the first
// texture that answers to the name (a texture image also by its image's
// alias) and drops, while reading, a texture image whose image was not found.
template <>
struct RegistryTraits<Rend::Texture> {
    static constexpr bool kUniqueAdd = false;
    static bool matches(const Rend::Texture& t, const std::string& name) {
        // The name query is a plain look-up that the kinds declare non-const.
        return const_cast<Rend::Texture&>(t).hasName(name);
    }
    static bool keepOnRead(const Rend::Texture& t);
};

} // namespace Core

namespace Rend {
using TextureRegistry = Core::Registry<Texture>;
} // namespace Rend
