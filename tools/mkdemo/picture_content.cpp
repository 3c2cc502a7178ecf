/*
 * Builds the demo's picture content: a soft-dot sprite and a seamless tile, stored as PNG image
 * resources with matching textures in the registry; a "Pictures" sequence that runs each
 * picture-effect kind in turn over equal slices of a span; and fuzz seed tracks. Small helpers set
 * effect variables by name. set looks a variable up and assigns it, animate gives a float variable
 * a linear envelope, and effect names and times a new effect and points it at the checker.
 */
#include "picture_content.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/Envelope.h"
#include "effects/BitmapExplosionEffect.h"
#include "effects/BlocksEffect.h"
#include "effects/CreationQuadsEffect.h"
#include "effects/CreationRaysEffect.h"
#include "effects/DiffusionEffect.h"
#include "effects/DistortEffect.h"
#include "effects/KnifeExplosionEffect.h"
#include "render/img/Image.h"
#include "render_content.h"

namespace mkdemo {

namespace {

using Core::Ref;

// Side of the dot sprite in texels; addPictureContent passes it as both the width and the height
// to encodePNG, matching the kDot * kDot * 4 bytes allocated below.
constexpr int kDot = 16;

std::vector<uint8_t> softDotRGBA() {
    std::vector<uint8_t> px(size_t(kDot) * kDot * 4);
    for (int y = 0; y < kDot; ++y)
        for (int x = 0; x < kDot; ++x) {
            // Samples at texel centres, so x = 0 gives dx = 0.03125 - 0.5 = -0.46875, and no texel
            // lies exactly on the centre.
            const double dx = (x + 0.5) / kDot - 0.5, dy = (y + 0.5) / kDot - 0.5;
            const double r = std::sqrt(dx * dx + dy * dy) * 2.0;  // 0 at the centre, 1 at the edge
            // Quadratic falloff, zero from radius 1 outward, so the corner texels are fully
            // transparent; at r = 0.5 the alpha is 0.25.
            const double a = r >= 1.0 ? 0.0 : (1.0 - r) * (1.0 - r);
            // Premultiplied, for the default draw mode (source over).
            uint8_t* p = &px[(size_t(y) * kDot + x) * 4];
            // Colour equals alpha: white premultiplied by its alpha. For a = 0.25, lround(63.75)
            // stores 64 in all four channels.
            p[0] = p[1] = p[2] = p[3] = static_cast<uint8_t>(std::lround(a * 255.0));
        }
    return px;
}

// Finds the variable by name, casts it to V and forwards the arguments to setValue; the caller
// picks V to match the variable's stored type.
template <class V, class... Args>
void set(Core::VariableMap& node, const std::string& name, Args... value) {
    Core::dynamicRef<V>(node.find(name))->setValue(value...);
}

// Keys are (time, value) pairs, while createLinearKey takes the value first, hence k.second before
// k.first.
Ref<Math::Envelope> linear(std::initializer_list<std::pair<float, float>> keys) {
    Ref<Math::Envelope> env(new Math::Envelope());
    for (const auto& k : keys) env->insertKey(Math::createLinearKey(k.second, k.first));
    return env;
}

void animate(Core::VariableMap& node, const std::string& name, std::initializer_list<std::pair<float, float>> keys) {
    Core::dynamicRef<Core::FloatVariable>(node.find(name))->setEnvelope(linear(keys));
}

// Every effect starts on the "checker" texture; callers such as the distort overwrite Texture
// afterwards.
template <class E>
Ref<E> effect(const std::string& name, float start, float end) {
    Ref<E> e(new E);
    e->setName(name);
    e->setInterval(EFX::TimeInterval(start, end));
    set<Core::StringVariable>(*e, "Texture", std::string("checker"));
    return e;
}

} // namespace

void addPictureContent(Core::KXCFormat& kxc) {
    // The alias "dot" is the name the bitmap explosion's Particle variable refers to below.
    kxc.add(imageResource("dot.png", encodePNG(softDotRGBA(), kDot, kDot), Img::FORMAT_RGBA, "dot"));
    Rend::TextureRegistry::instance().add(Ref<Rend::Texture>(textureImage("dot.png", 1)));
    // A shift of 4 moves the square edges half a square in, and with ramp false the tile stays
    // opaque. checkerRGBA always makes 64 x 64 texels, so the size given here must stay 64.
    kxc.add(imageResource("tile.png", encodePNG(checkerRGBA(4, false), 64, 64), Img::FORMAT_RGBA, "tile"));
    Rend::TextureRegistry::instance().add(Ref<Rend::Texture>(textureImage("tile.png", 1)));
}

void addPictureSequences(EFX::Track& track, float end) {
    Ref<EFX::Sequence> pictures(new EFX::Sequence);
    pictures->setName("Pictures");
    pictures->setInterval(EFX::TimeInterval(0.0f, end));
    // Seven effects share the span equally. With end = 35, each slice is 5: the rays run over [5,
    // 10] and the knives over [30, 35].
    const float step = end / 7.0f;
    auto from = [&](int k) { return step * static_cast<float>(k); };

    Ref<EFX::DiffusionEffect> diffusion = effect<EFX::DiffusionEffect>("Swirl", from(0), from(1));
    set<Core::IntegerVariable>(*diffusion, "Type", 5);
    set<Core::IntegerVariable>(*diffusion, "DrawMode", 6);
    {
        // Both axes scale together from 0 to 2 across the swirl's slice.
        Ref<Math::Vector2Envelope> scale(new Math::Vector2Envelope());
        scale->setComponent(0, linear({{from(0), 0.0f}, {from(1), 2.0f}}));
        scale->setComponent(1, linear({{from(0), 0.0f}, {from(1), 2.0f}}));
        Core::dynamicRef<Core::Vector2Variable>(diffusion->Core::VariableMap::find("Scale"))->setEnvelope(scale);
    }
    pictures->addChild(diffusion);

    Ref<EFX::CreationRaysEffect> rays = effect<EFX::CreationRaysEffect>("Rays", from(1), from(2));
    {
        Ref<Math::Vector2Envelope> path(new Math::Vector2Envelope());
        path->setComponent(0, linear({{from(1), 0.2f}, {from(2), 0.8f}}));
        // y rises to 0.7 at mid-slice and falls back to 0.3 while x moves steadily from 0.2 to
        // 0.8, so the position traces an arch.
        path->setComponent(1, linear({{from(1), 0.3f}, {from(1) + step * 0.5f, 0.7f}, {from(2), 0.3f}}));
        Core::dynamicRef<Core::Vector2Variable>(rays->Core::VariableMap::find("Position"))->setEnvelope(path);
    }
    // Enough rays at once to show the picture from the start.
    set<Core::FloatVariable>(*rays, "Frequency", 200.0f);
    set<Core::FloatVariable>(*rays, "LineSize", 4.0f);
    set<Core::IntegerVariable>(*rays, "DrawMode", 9);
    pictures->addChild(rays);

    Ref<EFX::CreationQuadsEffect> quads = effect<EFX::CreationQuadsEffect>("Quads", from(2), from(3));
    set<Core::FloatVariable>(*quads, "Frequency", 30.0f);
    set<Core::FloatVariable>(*quads, "Size", 0.1f);
    pictures->addChild(quads);

    Ref<EFX::BlocksEffect> blocks = effect<EFX::BlocksEffect>("Blocks", from(3), from(4));
    // A third of the way out at the end: the blocks are still on the screen.
    animate(*blocks, "Closure", {{from(3), 0.0f}, {from(4), 0.35f}});
    pictures->addChild(blocks);

    // The distort repeats its picture and throws its coordinates past the
    // edges: the tile, which repeats without a seam.
    Ref<EFX::DistortEffect> distort = effect<EFX::DistortEffect>("Distort", from(4), from(5));
    set<Core::StringVariable>(*distort, "Texture", std::string("tile"));
    set<Core::FloatVariable>(*distort, "Distort", 0.02f);
    pictures->addChild(distort);

    Ref<EFX::BitmapExplosionEffect> bits = effect<EFX::BitmapExplosionEffect>("Dots", from(5), from(6));
    set<Core::StringVariable>(*bits, "Particle", std::string("dot"));
    animate(*bits, "Explode", {{from(5), 0.0f}, {from(6), 2.0f}});
    pictures->addChild(bits);

    // Ends at end itself rather than from(7), so the last slice reaches the sequence's end even if
    // step * 7 rounds differently.
    Ref<EFX::KnifeExplosionEffect> knife = effect<EFX::KnifeExplosionEffect>("Knives", from(6), end);
    // Explode peaks at 0.8 at 60% of the slice and returns to 0 by its end.
    animate(*knife, "Explode", {{from(6), 0.0f}, {from(6) + step * 0.6f, 0.8f}, {end, 0.0f}});
    pictures->addChild(knife);

    track.addChild(pictures);
}

std::vector<std::pair<std::string, Ref<EFX::Track>>> pictureSeedTracks() {
    // NaN, used as a hostile float value in the seeds below.
    const float nan = std::nanf("");
    std::vector<std::pair<std::string, Ref<EFX::Track>>> seeds;
    // Wraps each effect in its own one-child "Seed" track over [0, 1] on the texture "picture",
    // appends it under its name, and returns the effect so the caller can set more variables on
    // it.
    auto seed = [&](const std::string& name, const Ref<EFX::Effect>& e) {
        e->setName(name);
        e->setInterval(EFX::TimeInterval(0.0f, 1.0f));
        set<Core::StringVariable>(*e, "Texture", std::string("picture"));
        Ref<EFX::Track> track(new EFX::Track);
        track->setName("Seed");
        track->setInterval(EFX::TimeInterval(0.0f, 1.0f));
        track->addChild(e);
        seeds.emplace_back(name, track);
        return e;
    };
    // Turns any raw effect pointer into Ref<EFX::Effect>, so both branches of the conditional in
    // creation share one type.
    auto make = [](auto* raw) { return Ref<EFX::Effect>(raw); };

    Ref<EFX::Effect> e = seed("DiffusionEffect-stress", make(new EFX::DiffusionEffect));
    set<Core::IntegerVariable>(*e, "Resolution", 128);
    set<Core::IntegerVariable>(*e, "Type", 8);
    e = seed("DiffusionEffect-hostile", make(new EFX::DiffusionEffect));
    set<Core::IntegerVariable>(*e, "Resolution", 100000);
    set<Core::IntegerVariable>(*e, "Type", -7);

    // Rays and quads get the same settings, giving names such as "CreationQuadsEffect-hostile".
    for (bool quads : {false, true}) {
        const std::string kind = quads ? "CreationQuadsEffect" : "CreationRaysEffect";
        auto creation = [&] { return quads ? make(new EFX::CreationQuadsEffect) : make(new EFX::CreationRaysEffect); };
        e = seed(kind + "-stress", creation());
        set<Core::FloatVariable>(*e, "Frequency", 2000.0f);
        e = seed(kind + "-hostile", creation());
        set<Core::FloatVariable>(*e, "Frequency", 1e30f);
        set<Core::FloatVariable>(*e, "Duration", -1.0f);
        set<Core::FloatVariable>(*e, "Radius", nan);
    }

    e = seed("BlocksEffect-stress", make(new EFX::BlocksEffect));
    set<Core::IntegerVariable>(*e, "Rows", 64);
    set<Core::IntegerVariable>(*e, "Cols", 64);
    e = seed("BlocksEffect-hostile", make(new EFX::BlocksEffect));
    set<Core::IntegerVariable>(*e, "Rows", 100000);
    set<Core::IntegerVariable>(*e, "Cols", -5);
    set<Core::FloatVariable>(*e, "Distance", nan);

    e = seed("DistortEffect-stress", make(new EFX::DistortEffect));
    set<Core::IntegerVariable>(*e, "Rows", 128);
    set<Core::IntegerVariable>(*e, "Cols", 128);
    set<Core::FloatVariable>(*e, "Distort", 0.1f);
    e = seed("DistortEffect-hostile", make(new EFX::DistortEffect));
    set<Core::IntegerVariable>(*e, "Rows", 100000);
    set<Core::IntegerVariable>(*e, "Cols", 3);
    set<Core::FloatVariable>(*e, "Frequency", 1e30f);
    set<Core::FloatVariable>(*e, "Distort", nan);

    e = seed("BitmapExplosionEffect-stress", make(new EFX::BitmapExplosionEffect));
    set<Core::StringVariable>(*e, "Particle", std::string("picture"));
    e = seed("BitmapExplosionEffect-hostile", make(new EFX::BitmapExplosionEffect));
    set<Core::FloatVariable>(*e, "Width", nan);
    set<Core::FloatVariable>(*e, "Scale", -1e30f);

    e = seed("KnifeExplosionEffect-stress", make(new EFX::KnifeExplosionEffect));
    set<Core::IntegerVariable>(*e, "Knives", 64);
    e = seed("KnifeExplosionEffect-hostile", make(new EFX::KnifeExplosionEffect));
    set<Core::IntegerVariable>(*e, "Knives", 100000);
    set<Core::FloatVariable>(*e, "Randomness", nan);
    // Two seeds per kind in creation order: 14 entries in all.
    return seeds;
}

} // namespace mkdemo
