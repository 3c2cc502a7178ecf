/*
 * Writes fuzz seed files for the track target: the sample track first, then one single-effect
 * track for each registered effect kind. Each file goes through writeEntry, which wraps a track in
 * a TrackResource and stores it with Core::writeObject. Writing stops at the first file that
 * fails, and files already written stay in place.
 */
#include "fuzz_seeds.h"

#include <fstream>

#include "core/CreatorRegistry.h"
#include "effects/TrackResource.h"

namespace mkdemo {

namespace {

// Every effect kind the track can store, in registration order; kinds not
// built yet are not registered and get no seed.
const char* const kEffectKinds[] = {
    "ImageEffect",         "TextEffect",         "RenderTargetEffect",   "BoxBlurEffect",
    "RadialBlurEffect",    "SpiralBlurEffect",   "DiffusionEffect",      "CreationRaysEffect",
    "CreationQuadsEffect", "BlocksEffect",       "DistortEffect",        "BitmapExplosionEffect",
    "KnifeExplosionEffect", "SplineBrushEffect", "DeformerEffect",       "TunnelEffect",
    "SceneEffect",         "TentacleEffect",     "BlurEffect",           "GlowEffect",
    "DisplacementEffect",  "TonemappingEffect",
};

bool writeEntry(const std::string& path, const Core::Ref<EFX::Track>& track) {
    Core::Ref<EFX::TrackResource> resource(new EFX::TrackResource);
    resource->setTrack(track);
    std::ofstream os(path, std::ios::binary);
    Core::writeObject(os, Core::Ref<Core::Resource>(resource));
    os.close();
    // The stream is checked after close, so a failure while flushing the last bytes also makes
    // this false.
    return static_cast<bool>(os);
}

} // namespace

bool writeTrackSeeds(const std::string& dir, const Core::Ref<EFX::Track>& sample) {
    if (!writeEntry(dir + "/track-sample.entry", sample)) return false;
    Core::CreatorRegistry& factory = Core::CreatorRegistry::instance();
    for (const char* kind : kEffectKinds) {
        // Kinds that are not registered, and kinds whose created object is not an EFX::Node (the
        // cast yields null), are skipped without failing the run.
        if (!factory.findCreator(kind)) continue;
        Core::Ref<EFX::Node> effect = Core::dynamicRef<EFX::Node>(factory.create(kind));
        if (!effect) continue;
        // The kind is both the effect name and the file name, e.g. "BlurEffect" gives
        // DIR/track-BlurEffect.entry.
        effect->setName(kind);
        effect->setInterval(EFX::TimeInterval(0.0f, 1.0f));
        Core::Ref<EFX::Track> track(new EFX::Track);
        track->setName("Seed");
        track->setInterval(EFX::TimeInterval(0.0f, 1.0f));
        track->addChild(effect);
        if (!writeEntry(dir + "/track-" + kind + ".entry", track)) return false;
    }
    return true;
}

} // namespace mkdemo
