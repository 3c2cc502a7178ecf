#pragma once
// A picture turned into one particle per pixel, each drawn as a small
// screen-aligned sprite tinted by its pixel, and blown apart along its own
// random direction as "Explode" grows. At Explode 0 the sprites rebuild the
// picture.

#include <vector>

#include "core/CreatorRegistry.h"
#include "effects/Effect.h"

namespace Rend {
class Texture;
}

namespace EFX {

class BitmapExplosionEffect : public Effect {
public:
    // A picture of more pixels than this makes no particles.
    static constexpr int64_t kMaxPixels = 1048576;

    struct Particle {
        float x, y, z;              // home position
        float cx, cy, cz;           // position of the last draw
        float dx, dy, dz;           // explosion direction
        float r, g, b, a;           // the pixel's colour
        float size;                 // sprite half-size: 2 / picture width
    };

    BitmapExplosionEffect();
    ~BitmapExplosionEffect() override;

    void init() override;
    void cleanup() override;
    void render(Rend::Renderer* renderer, float t) override;

    // Draws every particle as one quad spread by (sx, sy), pushed out by
    // `explode` along its direction and tinted by the colour.
    void drawParticles(float sx, float sy, float explode, const Math::Vector4& colour);

    const std::vector<Particle>& getParticles() const { return particles_; }
    const Core::Ref<Rend::Texture>& getTexture() const { return texture_; }
    const Core::Ref<Rend::Texture>& getParticleTexture() const { return particleTexture_; }

private:
    Core::Ref<Rend::Texture> texture_;
    Core::Ref<Rend::Texture> particleTexture_;
    std::vector<Particle> particles_;
};

using BitmapExplosionEffectCreator = Core::CreatorOf<BitmapExplosionEffect>;

} // namespace EFX
