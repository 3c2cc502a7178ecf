#pragma once
// The four texture kinds: an empty 2D texture that framebuffer contents are
// copied into, a texture uploaded from an image of the image manager, a
// depth-component texture and a view of a pbuffer's colour buffer.

#include <cstdint>
#include <string>

#include "render/PBuffer.h"
#include "render/Texture.h"
#include "render/img/Image.h"

namespace Rend {

// Sizes a texture, depth texture or pbuffer may have: no side over 16384 and
// no more than 256 MiB at the given bytes per pixel.
bool textureSizeAllowed(int64_t width, int64_t height, int bytesPerPixel);

// The part that internal and depth textures share: their own name and a
// size that is read only while no OpenGL texture exists.
class NamedTexture : public Texture {
public:
    ~NamedTexture() override;

    bool hasName(const std::string& name) override { return name == name_; }
    std::string getName() override { return name_; }
    void deleteTexture() override;

    void setName(const std::string& name) { name_ = name; }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }

protected:
    NamedTexture() = default;
    NamedTexture(const std::string& name, int width, int height) : name_(name), width_(width), height_(height) {}
    // Filter code and name always; width and height (and the extra fields
    // given) only while no OpenGL texture exists.
    void readNamed(std::istream& is, int32_t* extra = nullptr);
    void writeNamed(std::ostream& os);

    std::string name_;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

class InternalTexture : public NamedTexture {
public:
    InternalTexture() = default;
    InternalTexture(const std::string& name, int width, int height, int format = Img::FORMAT_RGBA)
        : NamedTexture(name, width, height), format_(format) {}

    // The name always; width, height and format only while no OpenGL texture exists.
    void read(std::istream& is) override;
    void write(std::ostream& os) override;
    void bind() override;
    void unbind() override;
    // Storage of the size and format, no data; a size or format outside the
    // allowed range gives a texture object without storage.
    void createTexture() override;

    int getFormat() const { return format_; }

private:
    int32_t format_ = Img::FORMAT_RGBA;
};

class TextureImage : public Texture {
public:
    TextureImage() = default;
    explicit TextureImage(const Core::Ref<Img::Image>& image) : image_(image) {}
    ~TextureImage() override;

    // The image name, looked up in the image manager by name or alias.
    void read(std::istream& is) override;
    void write(std::ostream& os) override;
    // The image's name or alias; false without an image.
    bool hasName(const std::string& name) override;
    void bind() override;
    void unbind() override;
    // Uploads the image by its class (1D, 2D, 3D, cube map). Throws "3D
    // textures are not supported" / "Cubemap textures are not supported"
    // without the extensions.
    void createTexture() override;
    void deleteTexture() override;
    std::string getName() override { return image_ ? image_->getName() : std::string(); }

    const Core::Ref<Img::Image>& getImage() const { return image_; }
    void setImage(const Core::Ref<Img::Image>& image) { image_ = image; }

private:
    Core::Ref<Img::Image> image_;
};

class DepthTexture : public NamedTexture {
public:
    DepthTexture() = default;
    DepthTexture(const std::string& name, int width, int height) : NamedTexture(name, width, height) {}

    // As InternalTexture: the size is taken only while no OpenGL texture exists.
    void read(std::istream& is) override { readNamed(is); }
    void write(std::ostream& os) override { writeNamed(os); }
    // Binds, then intensity depth mode and compare-to-texture on the target.
    void bind() override;
    void unbind() override;
    void createTexture() override;
};

class PBufferTexture : public Texture {
public:
    PBufferTexture() = default;
    explicit PBufferTexture(const Core::Ref<PBuffer>& pbuffer) : pbuffer_(pbuffer) {}

    // Name, width, height and mipmap byte; a non-empty name makes the
    // pbuffer through the current renderer when there is one.
    void read(std::istream& is) override;
    // The held pbuffer's name, width, height and mipmap flag, or "", 0, 0, 0.
    void write(std::ostream& os) override;
    bool hasName(const std::string& name) override { return pbuffer_ && pbuffer_->getName() == name; }
    // Binds the pbuffer's colour buffer; the texture matrix flips vertically.
    void bind() override;
    // Releases it; the texture matrix becomes identity.
    void unbind() override;
    void createTexture() override {}
    void deleteTexture() override {}
    std::string getName() override { return pbuffer_ ? pbuffer_->getName() : std::string(); }
    // Holds the pbuffer unless the handle is empty.
    virtual void setPBuffer(const Core::Ref<PBuffer>& pbuffer) { pbuffer_ = pbuffer; }

    const Core::Ref<PBuffer>& getPBuffer() const { return pbuffer_; }

private:
    Core::Ref<PBuffer> pbuffer_;
};

} // namespace Rend
