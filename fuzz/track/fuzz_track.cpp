// Feeds arbitrary bytes to the container's entry reader as the stored
// "track.efx" entry: a class-named resource. A track that reads is
// initialised once more, as the player does, and updated at 0 and at both
// ends of its span. Every persistent class is registered and no OpenGL
// context exists, so an init or update that touches OpenGL is a finding.
// Runtime errors are the reader's answer to damaged bytes, not findings.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include "core/CreatorRegistry.h"
#include "core/MathRegistration.h"
#include "core/Registration.h"
#include "effects/EffectNode.h"
#include "effects/Registration.h"
#include "effects/TrackResource.h"
#include "render/Registration.h"
#include "render/Shader.h"
#include "render/Texture.h"
#include "render/img/ImageManager.h"

namespace {

// Breaks the counted cycles of a track (each node holds itself through its
// parameters' owners, and parent and child hold each other), so that every
// input's tree is freed before the next.
void release(const Core::Ref<Core::Node>& node) {
    if (!node) return;
    for (const Core::Ref<Core::Node>& c : node->getChildren()) release(c);
    if (auto* map = dynamic_cast<Core::VariableMap*>(node.get())) map->clearOwners();
}

bool registerEverything() {
    Core::CreatorRegistry::instance();
    Core::registerCreators();
    Math::registerCreators();
    EFX::registerCreators();
    Rend::registerCreators();
    Img::ImageManager::instance(); // registers the image resource
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = registerEverything();
    (void)registered;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        Core::Ref<Core::Resource> entry = Core::readObject<Core::Resource>(in);
        Core::Ref<EFX::TrackResource> resource = Core::dynamicRef<EFX::TrackResource>(entry);
        if (resource && resource->getTrack()) {
            Core::Ref<EFX::Track> track = resource->getTrack();
            track->initTree();
            track->updateTree(0.0f);
            track->updateTree(track->getInterval().getStart());
            track->updateTree(track->getInterval().getEnd());
        }
        if (resource && resource->getTrack()) {
            release(resource->getTrack());
            resource->getTrack()->releaseTree();
        }
    } catch (const std::exception&) {
    }
    // What other resource kinds filed away goes with the input.
    Rend::ShaderRegistry::destroy();
    Rend::TextureRegistry::destroy();
    Img::ImageManager::destroy();
    Img::ImageManager::instance();
    return 0;
}
