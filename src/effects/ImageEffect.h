#pragma once
// One textured (or plain) rectangle in the 640 x 480 overlay space, placed by
// position, pivot point, scale and angle, drawn with the draw mode.

#include "effects/Effect.h"
#include "render/Texture.h"

namespace EFX {

class ImageEffect : public Effect {
public:
    // "Color", "Position", "PivotPoint", "Scale", "Angle", "Width", "Height",
    // "Texture", after "DrawMode" (which re-initialises here).
    ImageEffect();

    // Takes the texture named by "Texture" (a miss keeps the one held) and
    // the draw mode.
    void init() override;
    void cleanup() override {}
    // The rectangle of Width x Height centred on the placement's origin,
    // texture row 0 at the top, modulated by "Color".
    void render(Rend::Renderer* renderer, float t) override;

    const Core::Ref<Rend::Texture>& getTexture() const { return texture_; }

private:
    Core::Ref<Rend::Texture> texture_;
};

} // namespace EFX
