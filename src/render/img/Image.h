#pragma once
// In-memory pixel images: a name, an alias and a pixel-format code, with 1D,
// 2D, 3D and cube-map forms. Pixels are passed around as packed values: the
// pixel's stored bytes, most significant first, right-aligned to its size.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include "core/Countable.h"

namespace Img {

// Pixel-format codes; each is also the OpenGL format textures upload with.
enum Format : int32_t {
    FORMAT_RED = 0,
    FORMAT_GREEN = 1,
    FORMAT_BLUE = 2,
    FORMAT_ALPHA = 3,
    FORMAT_LUMINANCE = 4,
    FORMAT_INTENSITY = 5,
    FORMAT_LUMINANCE_ALPHA = 6,
    FORMAT_RGB = 7,
    FORMAT_RGBA = 8,
    FORMAT_BGR = 9,
    FORMAT_BGRA = 10,
};
constexpr int kFormatCount = 11;

// Largest image accepted: no side over 16384 pixels, no pixel array over 256 MiB.
constexpr int64_t kMaxSide = 16384;
constexpr int64_t kMaxBytes = int64_t(256) << 20;
// Decoded pixels the image manager holds at once, all images together.
constexpr int64_t kMaxImageBytesTotal = int64_t(1) << 30;

// Bytes per pixel of a format code; 0 for codes outside 0 ... 10.
int bytesPerPixel(int format);
inline bool validFormat(int format) { return format >= 0 && format < kFormatCount; }

// Size in bytes of a pixel array of the given extent and format, or -1 when
// the format is unknown, a side is negative or over kMaxSide, or the total is
// over kMaxBytes.
int64_t pixelArraySize(int format, int64_t width, int64_t height = 1, int64_t depth = 1);

// Splits a 32-bit value into its four bytes, most significant first.
void unpackRGBA(uint32_t value, uint8_t& b0, uint8_t& b1, uint8_t& b2, uint8_t& b3);

// Stores / loads a packed pixel of `bpp` bytes (1 to 4) at p.
inline void storePixel(uint8_t* p, int bpp, uint32_t v) {
    switch (bpp) {
    case 1: p[0] = uint8_t(v); break;
    case 2: p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); break;
    case 3: p[0] = uint8_t(v >> 16); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v); break;
    case 4: p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v); break;
    default: break;
    }
}
inline uint32_t loadPixel(const uint8_t* p, int bpp) {
    switch (bpp) {
    case 1: return p[0];
    case 2: return uint32_t(p[0]) << 8 | p[1];
    case 3: return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    case 4: return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    default: return 0;
    }
}

// A zero-filled block from calloc: large arrays cost no memory until written.
struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using PixelArray = std::unique_ptr<uint8_t, FreeDeleter>;

class Image : public Core::Countable {
public:
    ~Image() override = default;

    // Copies name, alias and format code; the sized classes also copy their
    // pixels into a target of exactly their own class.
    virtual void copyTo(Image& target) const;
    // A new image of the same class, filled by copyTo.
    virtual Core::Ref<Image> clone() const = 0;

    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    const std::string& getAlias() const { return alias_; }
    void setAlias(const std::string& alias) { alias_ = alias; }
    int getFormat() const { return format_; }
    void setFormat(int format) { format_ = format; }

protected:
    Image() = default;
    Image(const Image&) = default;

private:
    std::string name_;
    std::string alias_;
    int32_t format_ = 0;
};

// The pixel array of the sized image classes: extent, bytes per pixel and
// the zero-filled bytes, rows (and slices) following each other directly.
struct PixelBlock {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    int32_t bpp = 0;
    PixelArray pixels;

    // New zero-filled pixels; false, leaving the block empty, when the size
    // is refused (pixelArraySize) or memory runs out.
    bool allocate(int format, int w, int h, int d);
    // A copy of the other block; a block without pixels copies as empty.
    void copyFrom(const PixelBlock& other);
    // The pixel at (x, y), or null outside the block or without pixels.
    uint8_t* at(int x, int y) const;
};

class Image1D : public Image {
public:
    Image1D() = default;

    // New zero-filled pixels of the given width and format. False, leaving
    // the image without pixels, when the size is refused or memory runs out.
    bool allocate(int width, int format);

    void setPixel(int x, uint32_t value);
    uint32_t getPixel(int x) const;

    int getWidth() const { return block_.width; }
    int getBytesPerPixel() const { return block_.bpp; }
    uint8_t* getData() { return block_.pixels.get(); }
    const uint8_t* getData() const { return block_.pixels.get(); }

    void copyTo(Image& target) const override;
    Core::Ref<Image> clone() const override;

private:
    PixelBlock block_;
};

class Image2D : public Image {
public:
    Image2D() = default;

    // As Image1D::allocate; rows follow each other with no padding.
    bool allocate(int width, int height, int format);

    void setPixel(int x, int y, uint32_t value);
    uint32_t getPixel(int x, int y) const;

    int getWidth() const { return block_.width; }
    int getHeight() const { return block_.height; }
    int getBytesPerPixel() const { return block_.bpp; }
    uint8_t* getData() { return block_.pixels.get(); }
    const uint8_t* getData() const { return block_.pixels.get(); }

    void copyTo(Image& target) const override;
    Core::Ref<Image> clone() const override;

private:
    PixelBlock block_;
};

// Recognised by the texture upload; no decoder makes one.
class Image3D : public Image {
public:
    Image3D() = default;

    bool allocate(int width, int height, int depth, int format);

    int getWidth() const { return block_.width; }
    int getHeight() const { return block_.height; }
    int getDepth() const { return block_.depth; }
    int getBytesPerPixel() const { return block_.bpp; }
    uint8_t* getData() { return block_.pixels.get(); }
    const uint8_t* getData() const { return block_.pixels.get(); }

    Core::Ref<Image> clone() const override;

private:
    PixelBlock block_;
};

// Six 2D faces numbered 0 to 5 (+X, -X, +Y, -Y, +Z, -Z); the cube's own
// format code applies to every face.
class ImageCubeMap : public Image {
public:
    static constexpr int kFaces = 6;
    ImageCubeMap() = default;

    // Face i, empty outside 0 ... 5 or when never set.
    Core::Ref<Image2D> getFace(int i) const;
    void setFace(int i, const Core::Ref<Image2D>& face);

    Core::Ref<Image> clone() const override;

private:
    Core::Ref<Image2D> faces_[kFaces];
};

} // namespace Img
