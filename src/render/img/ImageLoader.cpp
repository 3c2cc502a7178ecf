/*
 * Implements extension matching and the shared load path of the decoders. load1D and load2D both
 * go through load. It refuses bad input silently, calls the subclass's decode and reports a failed
 * decode on standard error.
 */
#include "render/img/ImageLoader.h"

#include <cstdio>

#include "core/Message.h"

namespace Img {

namespace {

// The longest reason a message quotes.
constexpr size_t kReasonLength = 160;

} // namespace

bool ImageLoader::matches(const std::string& resourceName) const {
    // Only the text after the last "." counts: for "a.tar.png" it is "png".
    size_t dot = resourceName.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = resourceName.substr(dot + 1);
    size_t start = 0;
    for (;;) {
        size_t end = extensions_.find(':', start);
        size_t len = (end == std::string::npos ? extensions_.size() : end) - start;
        // Entries are compared one by one. For "jpg:JPG" and "JPG", the first entry fails, start
        // moves to 4, and the last entry "JPG" matches. An empty entry, as in "a::b", matches a
        // name ending in ".".
        if (extensions_.compare(start, len, ext) == 0) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

Core::Ref<Image> ImageDecoder::load(const Core::Ref<Core::Resource>& resource, int format, bool twoD) {
    if (!resource || !validFormat(format) || !resource->getData()) return Core::Ref<Image>();
    std::string why;
    Image* image = decode(resource->getData(), resource->getSize(), format, twoD, why);
    // An empty reason is replaced with a generic one; the reason is quoted with the kReasonLength
    // limit.
    if (!image)
        std::fprintf(stderr, "Image \"%s\" not loaded: %s\n", Core::quoted(resource->getName()).c_str(),
                     Core::quoted(why.empty() ? std::string("it does not decode") : why, kReasonLength).c_str());
    // A null image gives an empty handle.
    return Core::Ref<Image>(image);
}

Core::Ref<Image> ImageDecoder::load1D(Core::Ref<Core::Resource> resource, int format) {
    return load(resource, format, false);
}

Core::Ref<Image> ImageDecoder::load2D(Core::Ref<Core::Resource> resource, int format) {
    return load(resource, format, true);
}

} // namespace Img
