#pragma once
// Paints the "Position" path with a soft brush into the destination alpha and
// blends a full-screen texture through that mask: the texture covers the
// screen except along the trail, where the earlier picture shows through.

#include <cmath>

#include "core/CreatorRegistry.h"
#include "effects/Effect.h"
#include "render/Texture.h"

namespace EFX {

class SplineBrushEffect : public Effect {
public:
    SplineBrushEffect();
    ~SplineBrushEffect() override;

    void init() override;
    void cleanup() override {}
    void render(Rend::Renderer* renderer, float t) override;

    // Most stamps one frame draws.
    static constexpr int kMaxStamps = 65536;

    // Calls stamp(u) for each stamp time u from `start` up to t, one every
    // 1 / segments seconds, u accumulated in single precision. Nothing while
    // segments is not finite and positive; the walk also ends when a step no
    // longer advances u and after kMaxStamps stamps. Returns the count.
    template <class Stamp>
    static int forEachStamp(float start, float t, float segments, Stamp&& stamp) {
        if (!(std::isfinite(segments) && segments > 0.0f)) return 0;
        float u = start;
        if (!(u <= t)) return 0;
        const float step = 1.0f / segments;
        int count = 0;
        do {
            stamp(u);
            ++count;
            const float next = u + step;
            if (!(next > u) || count >= kMaxStamps) break;
            u = next;
        } while (u <= t);
        return count;
    }
    static int stampCount(float start, float t, float segments) {
        return forEachStamp(start, t, segments, [](float) {});
    }

    const Core::Ref<Rend::Texture>& getBrush() const { return brush_; }
    const Core::Ref<Rend::Texture>& getTexture() const { return texture_; }

private:
    Core::Ref<Rend::Texture> brush_;
    Core::Ref<Rend::Texture> texture_;
};

using SplineBrushEffectCreator = Core::CreatorOf<SplineBrushEffect>;

} // namespace EFX
