/*
 * init looks up the font and sets the draw mode. render measures the text, centres the block on
 * Position through placeInOverlay and draws it inside drawWithMode, between the font's begin and
 * end calls.
 */
#include "effects/TextEffect.h"

#include <GL/glew.h>

namespace EFX {

TextEffect::TextEffect() {
    useDrawMode();
    declare<Core::StringVariable>("Font", "font", kStatic | kReinit, std::string());
    declare<Core::StringVariable>("Text", "text", kStatic, std::string());
    declare<Core::Vector4Variable>("Color", "RGBA color", 0, 1.0f, 1.0f, 1.0f, 1.0f);
    declare<Core::Vector2Variable>("Position", "position", 0, 320.0f, 240.0f);
    declare<Core::Vector2Variable>("PivotPoint", "pivot point", 0, 0.0f, 0.0f);
    declare<Core::Vector2Variable>("Scale", "scale", 0, 1.0f, 1.0f);
    declare<Core::FloatVariable>("Angle", "rotation", 0, 0.0f);
}

void TextEffect::init() {
    // The lookup's result replaces the held font outright.
    font_ = Rend::FontRegistry::instance().find(evalString("Font", 0.0f));
    initDrawMode();
}

void TextEffect::render(Rend::Renderer*, float t) {
    if (!font_) return;
    const std::string text = evalString("Text", t);
    const Math::Vector2 position = evalVector2("Position", t);
    const Math::Vector2 pivot = evalVector2("PivotPoint", t);
    const Math::Vector2 scale = evalVector2("Scale", t);
    const float angle = evalFloat("Angle", t);
    const Math::Vector4 colour = evalVector4("Color", t);

    beginOverlay();
    int w = 0, h = 0;
    font_->measure(text, w, h);
    // The block is centred on Position; its pen starts at the top-left,
    // so glyphs hang above the line Position.y - h / 2.
    const float hw = static_cast<float>(w / 2), hh = static_cast<float>(h / 2);
    placeInOverlay(Math::Vector2(position.x - hw, position.y - hh), Math::Vector2(pivot.x + hw, pivot.y + hh), scale,
                   angle);
    font_->begin();
    const GLfloat rgba[4] = {colour.x, colour.y, colour.z, colour.w};
    // The colour is set inside the callback, so every pass drawWithMode makes uses it.
    drawWithMode([&] {
        glColor4fv(rgba);
        // Drawn at the origin because placeInOverlay has already applied position, scale and
        // rotation.
        font_->draw(0.0f, 0.0f, text);
    });
    font_->end();
    endOverlay();
}

} // namespace EFX
