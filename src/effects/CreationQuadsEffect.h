#pragma once
// Short-lived textured squares spawned at a fixed rate over the node's span,
// each showing the piece of the texture under its start point while it
// travels along a short straight path and fades.

#include <vector>

#include "core/CreatorRegistry.h"
#include "effects/Effect.h"

namespace Rend {
class Texture;
}

namespace EFX {

class CreationQuadsEffect : public Effect {
public:
    struct Quad {
        float x0, y0, x1, y1;  // the path
        float corner[8];       // four (x, y) offsets of the corners from the centre
        float tex[8];          // four (s, t): start point plus the corner offset
        float size;            // side length
        float start;           // spawn time, seconds
        float duration;        // life time, seconds
    };

    CreationQuadsEffect();
    ~CreationQuadsEffect() override;

    void init() override;
    void cleanup() override {}
    void render(Rend::Renderer* renderer, float t) override;

    // Issues the quads alive at t as one batch, each with the colour's alpha
    // replaced by (1 - progress) * alpha.
    void drawQuads(float t, float alpha, const Math::Vector4& colour);
    // The centre of a quad at t; false when it is not alive.
    static bool centreAt(const Quad& quad, float t, Math::Vector2& centre, float& progress);

    const std::vector<Quad>& getQuads() const { return quads_; }
    const Core::Ref<Rend::Texture>& getTexture() const { return texture_; }

private:
    Core::Ref<Rend::Texture> texture_;
    std::vector<Quad> quads_;
    bool ordered_ = false;  // starts finite and non-decreasing
};

using CreationQuadsEffectCreator = Core::CreatorOf<CreationQuadsEffect>;

} // namespace EFX
