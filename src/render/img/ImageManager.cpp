/*
 * Keeps one process-wide manager that picks a loader by resource name and runs it under the byte
 * budget the global total leaves. loadWithin sets the loader's budget, calls it, restores
 * kMaxBytes and hands the result to keep. keep checks the total again, names the image after the
 * resource and appends it. heldBytes_ only grows until the manager is destroyed.
 */
#include "render/img/ImageManager.h"

#include "core/CreatorRegistry.h"
#include "render/img/ImageResource.h"

namespace Img {

namespace {
ImageManager* g_manager = nullptr;
int64_t g_totalLimit = kMaxImageBytesTotal;

// Bytes of an image's pixel array; a cube map counts its faces.
int64_t pixelBytes(const Image& image) {
    // Each known kind is tried in turn by dynamic_cast. A cube map recurses into its Image2D faces
    // and skips empty ones. Any other kind counts as 0 bytes.
    if (auto* i = dynamic_cast<const Image1D*>(&image)) return int64_t(i->getWidth()) * i->getBytesPerPixel();
    if (auto* i = dynamic_cast<const Image2D*>(&image))
        return int64_t(i->getWidth()) * i->getHeight() * i->getBytesPerPixel();
    if (auto* i = dynamic_cast<const Image3D*>(&image))
        return int64_t(i->getWidth()) * i->getHeight() * i->getDepth() * i->getBytesPerPixel();
    if (auto* c = dynamic_cast<const ImageCubeMap*>(&image)) {
        int64_t sum = 0;
        for (int f = 0; f < ImageCubeMap::kFaces; ++f)
            if (Core::Ref<Image2D> face = c->getFace(f)) sum += pixelBytes(*face);
        return sum;
    }
    return 0;
}
} // namespace

void ImageManager::setTotalLimit(int64_t bytes) { g_totalLimit = bytes; }
int64_t ImageManager::getTotalLimit() { return g_totalLimit; }

ImageManager& ImageManager::instance() {
    if (!g_manager) g_manager = new ImageManager();
    return *g_manager;
}

void ImageManager::destroy() {
    delete g_manager;
    g_manager = nullptr;
}

ImageManager::ImageManager() {
    Core::registerClass<ImageResource>("ImageResource");
    // Order matters: loaderFor returns the first loader whose matches() accepts the name, so an
    // earlier loader wins any name that two of them would take.
    loaders_.emplace_back(new ImageLoaderJPEG());
    loaders_.emplace_back(new ImageLoaderPNG());
    loaders_.emplace_back(new ImageLoaderTARGA());
    loaders_.emplace_back(new ImageLoaderTIFF());
}

ImageManager::~ImageManager() {
    loaders_.clear();
    images_.clear();
    heldBytes_ = 0;
}

Core::Ref<Image> ImageManager::findImage(const std::string& name) const {
    for (const Core::Ref<Image>& image : images_)
        if (image->getName() == name || image->getAlias() == name) return image;
    return Core::Ref<Image>();
}

ImageLoader* ImageManager::loaderFor(const std::string& name) const {
    for (const auto& loader : loaders_)
        if (loader->matches(name)) return loader.get();
    return nullptr;
}

Core::Ref<Image> ImageManager::keep(const Core::Ref<Core::Resource>& resource, Core::Ref<Image> image) {
    if (!image) return image;
    // Loaders that make pixels without asking the budget meet the total here.
    const int64_t bytes = pixelBytes(*image);
    // Written as a subtraction so held plus bytes is never formed. E.g. with limit 100 and held
    // 90, an image of 20 is refused: it returns empty and leaves heldBytes_ and the list
    // untouched. An image of 10 is kept.
    if (bytes > g_totalLimit - heldBytes_) return Core::Ref<Image>();
    heldBytes_ += bytes;
    image->setName(resource->getName());
    images_.push_back(image);
    return image;
}

template <class Load>
Core::Ref<Image> ImageManager::loadWithin(const Core::Ref<Core::Resource>& resource, Load load) {
    ImageLoader* loader = resource ? loaderFor(resource->getName()) : nullptr;
    if (!loader) return Core::Ref<Image>();
    // The decoder refuses what would pass the total before it allocates.
    const int64_t left = g_totalLimit - heldBytes_;
    // A total already lowered below what is held (setTotalLimit) gives a negative remainder; it is
    // passed as 0 instead.
    loader->setByteBudget(left > 0 ? left : 0);
    Core::Ref<Image> image = load(*loader);
    // Restored after the call so the loader does not keep this load's remainder as its budget.
    loader->setByteBudget(kMaxBytes);
    return keep(resource, image);
}

Core::Ref<Image> ImageManager::load1D(const Core::Ref<Core::Resource>& resource, int format) {
    return loadWithin(resource, [&](ImageLoader& l) { return l.load1D(resource, format); });
}

Core::Ref<Image> ImageManager::load2D(const Core::Ref<Core::Resource>& resource, int format) {
    return loadWithin(resource, [&](ImageLoader& l) { return l.load2D(resource, format); });
}

Core::Ref<Image> ImageManager::load3D(const Core::Ref<Core::Resource>& resource, int format) {
    return loadWithin(resource, [&](ImageLoader& l) { return l.load3D(resource, format); });
}

} // namespace Img
