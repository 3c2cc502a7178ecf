/*
 * Implements the pixel-array helpers and the sized image classes. Each 1D, 2D and 3D image keeps
 * its pixels in a PixelBlock: allocate checks the size with pixelArraySize and gets zeroed bytes
 * from calloc. setPixel and getPixel find a pixel's address through PixelBlock::at, then pack or
 * unpack it with storePixel and loadPixel. clone builds a fresh object of the same class and fills
 * it through the virtual copyTo.
 */
#include "render/img/Image.h"

#include <cstring>

namespace Img {

namespace {

// Indexed by format code: 1 byte for codes 0 to 5, 2 for luminance-alpha, 3 for RGB and BGR, 4 for
// RGBA and BGRA.
const int kBytesPerPixel[kFormatCount] = {1, 1, 1, 1, 1, 1, 2, 3, 4, 3, 4};

PixelArray newPixels(int64_t size) {
    // calloc(0) may give a unique pointer; keep "no pixels" for empty arrays.
    if (size <= 0) return PixelArray();
    // A failed calloc gives an empty PixelArray, which callers test.
    return PixelArray(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1)));
}

PixelArray copyPixels(const uint8_t* src, int64_t size) {
    PixelArray p = newPixels(size);
    // Nothing is copied when the size is zero or allocation failed; the caller gets an empty
    // array.
    if (p) std::memcpy(p.get(), src, static_cast<size_t>(size));
    return p;
}

} // namespace

int bytesPerPixel(int format) { return validFormat(format) ? kBytesPerPixel[format] : 0; }

int64_t pixelArraySize(int format, int64_t width, int64_t height, int64_t depth) {
    if (!validFormat(format)) return -1;
    if (width < 0 || height < 0 || depth < 0) return -1;
    if (width > kMaxSide || height > kMaxSide || depth > kMaxSide) return -1;
    // Each side is at most 2^14, so the product of three and a pixel size fits.
    int64_t size = width * height * depth * bytesPerPixel(format);
    // Only a size strictly over the cap is refused. An 8192 x 8192 RGBA array is 2^26 * 4 = 256
    // MiB and is accepted. 16384 x 16384 RGBA is 1 GiB and gives -1.
    return size > kMaxBytes ? -1 : size;
}

void unpackRGBA(uint32_t value, uint8_t& b0, uint8_t& b1, uint8_t& b2, uint8_t& b3) {
    b0 = uint8_t(value >> 24);
    b1 = uint8_t(value >> 16);
    b2 = uint8_t(value >> 8);
    b3 = uint8_t(value);
}

void Image::copyTo(Image& target) const {
    target.name_ = name_;
    target.alias_ = alias_;
    target.format_ = format_;
}

// --- pixel blocks ---------------------------------------------------------------

bool PixelBlock::allocate(int format, int w, int h, int d) {
    *this = PixelBlock();
    int64_t size = pixelArraySize(format, w, h, d);
    if (size < 0) return false;
    PixelArray p = newPixels(size);
    // A zero side gives size 0 and no array, yet counts as success; only a failed calloc for a
    // positive size fails.
    if (size > 0 && !p) return false;
    width = w;
    height = h;
    depth = d;
    bpp = bytesPerPixel(format);
    pixels = std::move(p);
    return true;
}

void PixelBlock::copyFrom(const PixelBlock& other) {
    *this = PixelBlock();
    if (!other.pixels) return;
    // The size is recomputed in 64 bits from the source's extent, so the product cannot overflow
    // int.
    pixels = copyPixels(other.pixels.get(), int64_t(other.width) * other.height * other.depth * other.bpp);
    // On failure the block stays reset with a zero extent, so the extent never describes pixels
    // that are absent.
    if (!pixels) return;
    width = other.width;
    height = other.height;
    depth = other.depth;
    bpp = other.bpp;
}

uint8_t* PixelBlock::at(int x, int y) const {
    if (!pixels || x < 0 || x >= width || y < 0 || y >= height) return nullptr;
    // Rows are width * bpp bytes apart. For RGB (bpp 3), width 10, pixel (2, 1) lies at (1 * 10 +
    // 2) * 3 = 36. Only the first slice is reachable.
    return pixels.get() + (int64_t(y) * width + x) * bpp;
}

// --- 1D ----------------------------------------------------------------------

bool Image1D::allocate(int width, int format) {
    if (!block_.allocate(format, width, 1, 1)) return false;
    // The format changes only on success; after a refusal the block is already reset, but the old
    // format code remains.
    setFormat(format);
    return true;
}

void Image1D::setPixel(int x, uint32_t value) {
    // An x outside the width is ignored; getPixel then returns 0, the same as a zero pixel.
    if (uint8_t* p = block_.at(x, 0)) storePixel(p, block_.bpp, value);
}

uint32_t Image1D::getPixel(int x) const {
    const uint8_t* p = block_.at(x, 0);
    return p ? loadPixel(p, block_.bpp) : 0;
}

void Image1D::copyTo(Image& target) const {
    Image::copyTo(target);
    // A target of exactly this class takes the pixels; a source without
    // pixels leaves it without pixels, never with an old array that no
    // longer fits the copied format.
    if (typeid(target) == typeid(Image1D)) static_cast<Image1D&>(target).block_.copyFrom(block_);
}

Core::Ref<Image> Image1D::clone() const {
    Core::Ref<Image> c(new Image1D());
    copyTo(*c);
    return c;
}

// --- 2D ----------------------------------------------------------------------

bool Image2D::allocate(int width, int height, int format) {
    if (!block_.allocate(format, width, height, 1)) return false;
    setFormat(format);
    return true;
}

void Image2D::setPixel(int x, int y, uint32_t value) {
    if (uint8_t* p = block_.at(x, y)) storePixel(p, block_.bpp, value);
}

uint32_t Image2D::getPixel(int x, int y) const {
    const uint8_t* p = block_.at(x, y);
    return p ? loadPixel(p, block_.bpp) : 0;
}

void Image2D::copyTo(Image& target) const {
    Image::copyTo(target);
    // typeid must match exactly, so a target of a class derived from Image2D gets only the base
    // fields.
    if (typeid(target) == typeid(Image2D)) static_cast<Image2D&>(target).block_.copyFrom(block_);
}

Core::Ref<Image> Image2D::clone() const {
    Core::Ref<Image> c(new Image2D());
    copyTo(*c);
    return c;
}

// --- 3D and cube maps ----------------------------------------------------------

bool Image3D::allocate(int width, int height, int depth, int format) {
    if (!block_.allocate(format, width, height, depth)) return false;
    setFormat(format);
    return true;
}

Core::Ref<Image> Image3D::clone() const {
    Core::Ref<Image> c(new Image3D());
    copyTo(*c);
    return c;
}

Core::Ref<Image2D> ImageCubeMap::getFace(int i) const {
    // An index outside 0 to 5 gives an empty handle rather than reading past the array.
    return i >= 0 && i < kFaces ? faces_[i] : Core::Ref<Image2D>();
}

void ImageCubeMap::setFace(int i, const Core::Ref<Image2D>& face) {
    // An index outside 0 to 5 is ignored.
    if (i >= 0 && i < kFaces) faces_[i] = face;
}

Core::Ref<Image> ImageCubeMap::clone() const {
    Core::Ref<Image> c(new ImageCubeMap());
    copyTo(*c);
    return c;
}

} // namespace Img
