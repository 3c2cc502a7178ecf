#pragma once
// Short-lived textured line segments spawned at a fixed rate over the node's
// span, each sampled once at init from the variables at its spawn time; each
// travels along a short straight path in a random direction as it fades.

#include <vector>

#include "core/CreatorRegistry.h"
#include "effects/Effect.h"

namespace Rend {
class Texture;
}

namespace EFX {

class CreationRaysEffect : public Effect {
public:
    struct Ray {
        float x0, y0, x1, y1;  // the path
        float s0, t0, s1, t1;  // texture coordinates of the back and front ends
        float size;            // length of the drawn segment
        float start;           // spawn time, seconds
        float duration;        // life time, seconds
    };

    CreationRaysEffect();
    ~CreationRaysEffect() override;

    void init() override;
    void cleanup() override {}
    void render(Rend::Renderer* renderer, float t) override;

    // The segment ends (A, B) of a ray at t; false when it is not alive.
    static bool segmentAt(const Ray& ray, float t, Math::Vector2& a, Math::Vector2& b, float& progress);

    const std::vector<Ray>& getRays() const { return rays_; }
    const Core::Ref<Rend::Texture>& getTexture() const { return texture_; }

private:
    Core::Ref<Rend::Texture> texture_;
    std::vector<Ray> rays_;
    bool ordered_ = false;  // starts finite and non-decreasing
};

using CreationRaysEffectCreator = Core::CreatorOf<CreationRaysEffect>;

} // namespace EFX
