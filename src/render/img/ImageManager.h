#pragma once
// The process-wide image store: decodes image resources with the first loader
// whose extension list takes the resource's name, keeps every decoded image
// for the whole run and finds images by name or alias.

#include <memory>
#include <string>
#include <vector>

#include "core/Resource.h"
#include "render/img/Image.h"
#include "render/img/ImageLoader.h"

namespace Img {

class ImageManager {
public:
    // Creates the manager on first use: registers "ImageResource" with the
    // object factory and builds the JPEG, PNG, TARGA and TIFF loaders, in that order.
    static ImageManager& instance();
    // Deletes the loaders, empties the image list and deletes the manager.
    static void destroy();

    // First image in load order whose name or alias equals `name` exactly.
    Core::Ref<Image> findImage(const std::string& name) const;

    // Decode the resource with the first matching loader; a decoded image is
    // named after the resource, appended to the list and returned.
    Core::Ref<Image> load1D(const Core::Ref<Core::Resource>& resource, int format);
    Core::Ref<Image> load2D(const Core::Ref<Core::Resource>& resource, int format);
    Core::Ref<Image> load3D(const Core::Ref<Core::Resource>& resource, int format);

    const std::vector<Core::Ref<Image>>& getImages() const { return images_; }

    // Bytes of decoded pixels the manager holds. A load that would take them
    // past the total (kMaxImageBytesTotal) gives no image, as one over its
    // own cap does.
    int64_t getHeldBytes() const { return heldBytes_; }
    // For tests: a lower total, or kMaxImageBytesTotal again; holds for every
    // manager made afterwards too.
    static void setTotalLimit(int64_t bytes);
    static int64_t getTotalLimit();
    const std::vector<std::unique_ptr<ImageLoader>>& getLoaders() const { return loaders_; }

private:
    ImageManager();
    ~ImageManager();
    ImageManager(const ImageManager&) = delete;
    ImageManager& operator=(const ImageManager&) = delete;

    ImageLoader* loaderFor(const std::string& name) const;
    Core::Ref<Image> keep(const Core::Ref<Core::Resource>& resource, Core::Ref<Image> image);
    // Runs one load of `loader` with the byte budget the total leaves.
    template <class Load>
    Core::Ref<Image> loadWithin(const Core::Ref<Core::Resource>& resource, Load load);

    std::vector<Core::Ref<Image>> images_;
    std::vector<std::unique_ptr<ImageLoader>> loaders_;
    int64_t heldBytes_ = 0;
};

} // namespace Img
