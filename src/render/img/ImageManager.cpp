#include "render/img/ImageManager.h"

#include "core/CreatorRegistry.h"
#include "render/img/ImageResource.h"

namespace Img {

namespace {
ImageManager* g_manager = nullptr;
}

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
    loaders_.emplace_back(new ImageLoaderJPEG());
    loaders_.emplace_back(new ImageLoaderPNG());
    loaders_.emplace_back(new ImageLoaderTARGA());
    loaders_.emplace_back(new ImageLoaderTIFF());
}

ImageManager::~ImageManager() {
    loaders_.clear();
    images_.clear();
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
    image->setName(resource->getName());
    images_.push_back(image);
    return image;
}

Core::Ref<Image> ImageManager::load1D(const Core::Ref<Core::Resource>& resource, int format) {
    ImageLoader* loader = resource ? loaderFor(resource->getName()) : nullptr;
    return loader ? keep(resource, loader->load1D(resource, format)) : Core::Ref<Image>();
}

Core::Ref<Image> ImageManager::load2D(const Core::Ref<Core::Resource>& resource, int format) {
    ImageLoader* loader = resource ? loaderFor(resource->getName()) : nullptr;
    return loader ? keep(resource, loader->load2D(resource, format)) : Core::Ref<Image>();
}

Core::Ref<Image> ImageManager::load3D(const Core::Ref<Core::Resource>& resource, int format) {
    ImageLoader* loader = resource ? loaderFor(resource->getName()) : nullptr;
    return loader ? keep(resource, loader->load3D(resource, format)) : Core::Ref<Image>();
}

} // namespace Img
