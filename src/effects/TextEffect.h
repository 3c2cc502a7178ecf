#pragma once
// One block of text in a font of the font registry, drawn in the 640 x 480
// overlay space with the draw modes, centred on its position and placed by
// pivot point, scale and angle. Without a font it draws nothing.

#include "core/Countable.h"
#include "effects/Effect.h"
#include "render/Font.h"

namespace EFX {

class TextEffect : public Effect {
public:
    // "DrawMode" (re-initialises, shown), then "Font", "Text", "Color",
    // "Position", "PivotPoint", "Scale", "Angle".
    TextEffect();

    // Takes the font named by "Font" when the registry has it (else keeps the
    // one held) and the draw mode.
    void init() override;
    void cleanup() override {}
    void render(Rend::Renderer* renderer, float t) override;

    const Core::Ref<Rend::Font>& getFont() const { return font_; }

private:
    Core::Ref<Rend::Font> font_;
};

} // namespace EFX
