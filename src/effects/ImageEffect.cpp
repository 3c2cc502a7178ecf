/*
 * Draws a "Width" x "Height" quad centred on the origin in the 640 x 480 overlay. "Position",
 * "PivotPoint", "Scale" and "Angle" place it, "Color" tints it, and the draw mode blends it. The
 * texture is resolved by name in init. When there is no texture or no renderer, the quad is drawn
 * with its colour alone.
 */
#include "effects/ImageEffect.h"

#include <GL/glew.h>

#include "render/Renderer.h"

namespace EFX {

ImageEffect::ImageEffect() {
    useDrawMode();
    declare<Core::Vector4Variable>("Color", "RGBA Color", 0, 1.0f, 1.0f, 1.0f, 1.0f);
    declare<Core::Vector2Variable>("Position", "position", 0, 320.0f, 240.0f);
    declare<Core::Vector2Variable>("PivotPoint", "pivot point", 0, 0.0f, 0.0f);
    declare<Core::Vector2Variable>("Scale", "scale", 0, 1.0f, 1.0f);
    declare<Core::FloatVariable>("Angle", "rotation", 0, 0.0f);
    declare<Core::IntegerVariable>("Width", "width (in pixels)", kStatic, 320);
    declare<Core::IntegerVariable>("Height", "height (in pixels)", kStatic, 240);
    declare<Core::StringVariable>("Texture", "texture", kStatic | kReinit, std::string());
}

void ImageEffect::init() {
    texture_ = Rend::TextureRegistry::instance().find(evalString("Texture", 0.0f));
    initDrawMode();
}

void ImageEffect::render(Rend::Renderer* renderer, float t) {
    const Math::Vector4 colour = evalVector4("Color", t);
    const Math::Vector2 position = evalVector2("Position", t);
    const Math::Vector2 pivot = evalVector2("PivotPoint", t);
    const Math::Vector2 scale = evalVector2("Scale", t);
    const float angle = evalFloat("Angle", t);
    const int width = evalInt("Width", t);
    const int height = evalInt("Height", t);

    // When no renderer is passed, the current one is used. Texturing needs both the texture and a
    // renderer.
    Rend::Renderer* r = renderer ? renderer : Rend::Renderer::current();
    const bool textured = texture_ && r;
    beginOverlay();
    placeInOverlay(position, pivot, scale, angle);
    if (textured) {
        r->bindTexture(0, texture_);
        // Repeat wrap means texture coordinates outside [0, 1] tile the picture.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glDisable(GL_TEXTURE_GEN_Q);
        glDisable(GL_TEXTURE_GEN_R);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }
    // A width of 320 gives hw = 160, so the quad spans -160 to 160. With the default "Position" of
    // (320, 240) and pivot (0, 0), it is centred on the overlay.
    const float hw = static_cast<float>(width) * 0.5f, hh = static_cast<float>(height) * 0.5f;
    const GLfloat rgba[4] = {colour.x, colour.y, colour.z, colour.w};
    drawWithMode([&] {
        glBegin(GL_QUADS);
        glColor4fv(rgba);
        glTexCoord2f(0, 0);
        glVertex2f(-hw, -hh);
        glTexCoord2f(0, 1);
        glVertex2f(-hw, hh);
        glTexCoord2f(1, 1);
        glVertex2f(hw, hh);
        glTexCoord2f(1, 0);
        glVertex2f(hw, -hh);
        glEnd();
    });
    // Unbinds only if the texture was bound, and does so before endOverlay pops the enable bits
    // and matrices.
    if (textured) r->unbindTexture(0, texture_);
    endOverlay();
}

} // namespace EFX
