#pragma once
// Image decoders. Each loader has a ":"-separated list of file-name
// extensions; the image manager asks its loaders in order and the first whose
// list holds a resource's extension decodes it.

#include <string>

#include "core/Countable.h"
#include "core/Resource.h"
#include "render/img/Image.h"

namespace Img {

// Why a pixel array of that extent and format is refused: past the size caps
// (pixelArraySize) or a byte budget; null when it is accepted.
inline const char* budgetRefusal(int format, int64_t width, int64_t height, int64_t budget) {
    const int64_t size = pixelArraySize(format, width, height);
    if (size < 0) return "larger than an image may be";
    return size > budget ? "more pixels than the images' total leaves room for" : nullptr;
}

class ImageLoader {
public:
    explicit ImageLoader(std::string extensions) : extensions_(std::move(extensions)) {}
    virtual ~ImageLoader() = default;
    ImageLoader(const ImageLoader&) = delete;
    ImageLoader& operator=(const ImageLoader&) = delete;

    // Each gives an image of the requested format decoded from the
    // resource's bytes, or an empty handle when nothing was decoded.
    virtual Core::Ref<Image> load1D(Core::Ref<Core::Resource> resource, int format) = 0;
    virtual Core::Ref<Image> load2D(Core::Ref<Core::Resource> resource, int format) = 0;
    virtual Core::Ref<Image> load3D(Core::Ref<Core::Resource> resource, int format) = 0;

    // True when the text after the last "." of the name equals one entry of
    // the extension list exactly (case-sensitive); a name without "." never matches.
    bool matches(const std::string& resourceName) const;
    const std::string& getExtensions() const { return extensions_; }

    // The largest pixel array a load may make (at most kMaxBytes): the
    // image manager lowers it to what its total leaves.
    void setByteBudget(int64_t bytes) { budget_ = bytes < kMaxBytes ? bytes : kMaxBytes; }
    int64_t getByteBudget() const { return budget_; }

private:
    std::string extensions_;
    int64_t budget_ = kMaxBytes;
};

// A loader over a decoding library: 1D and 2D loads decode the resource's
// bytes in memory, 3D loads give nothing. Format codes outside 0 ... 10 and
// resources without data give no image without decoding. An image that does
// not decode is told on one line of standard error:
// Image "NAME" not loaded: WHY.
class ImageDecoder : public ImageLoader {
public:
    using ImageLoader::ImageLoader;
    Core::Ref<Image> load1D(Core::Ref<Core::Resource> resource, int format) final;
    Core::Ref<Image> load2D(Core::Ref<Core::Resource> resource, int format) final;
    Core::Ref<Image> load3D(Core::Ref<Core::Resource>, int) final { return Core::Ref<Image>(); }

protected:
    // A new Image2D (twoD) or Image1D of the whole image or its first row, or
    // null when nothing was decoded, `why` then saying why (the decoding
    // library's own words where it refused). The library's warnings are not
    // shown. Never throws.
    virtual Image* decode(const uint8_t* data, size_t size, int format, bool twoD, std::string& why) = 0;

private:
    Core::Ref<Image> load(const Core::Ref<Core::Resource>& resource, int format, bool twoD);
};

// JPEG files through libjpeg: 1D from the first scanline, 2D whole.
class ImageLoaderJPEG : public ImageDecoder {
public:
    ImageLoaderJPEG() : ImageDecoder("jpg:JPG:jpeg:JPEG") {}

protected:
    Image* decode(const uint8_t* data, size_t size, int format, bool twoD, std::string& why) override;
};

// PNG files through libpng: 1D from the first row, 2D whole.
class ImageLoaderPNG : public ImageDecoder {
public:
    ImageLoaderPNG() : ImageDecoder("png:PNG") {}

protected:
    Image* decode(const uint8_t* data, size_t size, int format, bool twoD, std::string& why) override;
};

// Registered for their extensions so that such files are claimed, but they
// decode nothing.
class ImageLoaderTARGA : public ImageLoader {
public:
    ImageLoaderTARGA() : ImageLoader("tga:TGA") {}
    Core::Ref<Image> load1D(Core::Ref<Core::Resource>, int) override { return Core::Ref<Image>(); }
    Core::Ref<Image> load2D(Core::Ref<Core::Resource>, int) override { return Core::Ref<Image>(); }
    Core::Ref<Image> load3D(Core::Ref<Core::Resource>, int) override { return Core::Ref<Image>(); }
};

class ImageLoaderTIFF : public ImageLoader {
public:
    ImageLoaderTIFF() : ImageLoader("tiff:TIFF") {}
    Core::Ref<Image> load1D(Core::Ref<Core::Resource>, int) override { return Core::Ref<Image>(); }
    Core::Ref<Image> load2D(Core::Ref<Core::Resource>, int) override { return Core::Ref<Image>(); }
    Core::Ref<Image> load3D(Core::Ref<Core::Resource>, int) override { return Core::Ref<Image>(); }
};

} // namespace Img
