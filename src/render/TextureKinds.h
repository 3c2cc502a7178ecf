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

class InternalTexture : public Texture {
public:
    InternalTexture() = default;
    InternalTexture(const std::string& name, int width, int height, int format = Img::FORMAT_RGBA);
    ~InternalTexture() override;

    // The name always; width, height and format only while no OpenGL texture exists.
    void read(std::istream& is) override;
    void write(std::ostream& os) override;
    bool hasName(const std::string& name) override { return name == name_; }
    void bind() override;
    void unbind() override;
    // Storage of the size and format, no data; a size or format outside the
    // allowed range gives a texture object without storage.
    void createTexture() override;
    void deleteTexture() override;
    std::string getName() override { return name_; }

    void setName(const std::string& name) { name_ = name; }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    int getFormat() const { return format_; }

private:
    std::string name_;
    int32_t width_ = 0;
    int32_t height_ = 0;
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

class DepthTexture : public Texture {
public:
    DepthTexture() = default;
    DepthTexture(const std::string& name, int width, int height);
    ~DepthTexture() override;

    // As InternalTexture: the size is taken only while no OpenGL texture exists.
    void read(std::istream& is) override;
    void write(std::ostream& os) override;
    bool hasName(const std::string& name) override { return name == name_; }
    // Binds, then intensity depth mode and compare-to-texture on the target.
    void bind() override;
    void unbind() override;
    void createTexture() override;
    void deleteTexture() override;
    std::string getName() override { return name_; }

    void setName(const std::string& name) { name_ = name; }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }

private:
    std::string name_;
    int32_t width_ = 0;
    int32_t height_ = 0;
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
