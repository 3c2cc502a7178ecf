/*
 * Draws three passes inside beginOverlay and endOverlay. First, with only alpha writable, it
 * zeroes destination alpha over the 640 x 480 overlay. Next it adds brush quads into that alpha at
 * points sampled along the Position path. Last, it draws the texture over the whole overlay,
 * weighted by that alpha. render draws nothing unless init has resolved both textures.
 */
#include "effects/SplineBrushEffect.h"

#include <GL/glew.h>

#include "core/Registry.h"
#include "effects/TextureSampling.h"
#include "render/Renderer.h"

namespace EFX {

namespace {

// Only a successful registry lookup replaces the held texture, so a name the registry lacks keeps
// the texture from an earlier init.
void lookUp(const std::string& name, Core::Ref<Rend::Texture>& held) {
    Core::Ref<Rend::Texture> found = Rend::TextureRegistry::instance().find(name);
    if (found) held = found;
}

} // namespace

SplineBrushEffect::SplineBrushEffect() {
    declare<Core::StringVariable>("Texture", "texture", kStatic | kReinit);
    declare<Core::StringVariable>("Brush", "texture", kStatic | kReinit);
    declare<Core::FloatVariable>("BrushSize", "brush size", 0, 32.0f);
    declare<Core::FloatVariable>("Dissolve", "dissolve", 0, 0.5f);
    declare<Core::Vector4Variable>("Color", "RGBA Color", 0, 1.0f, 1.0f, 1.0f, 1.0f);
    declare<Core::Vector2Variable>("Position", "position", 0, 320.0f, 240.0f);
    declare<Core::FloatVariable>("Segments", "path segments per second", 0, 16.0f);
}

SplineBrushEffect::~SplineBrushEffect() = default;

void SplineBrushEffect::init() {
    initDrawMode();
    lookUp(evalString("Brush", 0.0f), brush_);
    lookUp(evalString("Texture", 0.0f), texture_);
}

void SplineBrushEffect::render(Rend::Renderer* renderer, float t) {
    if (!brush_ || !texture_) return;
    const float segments = evalFloat("Segments", t);
    const float s = evalFloat("BrushSize", t);
    const float d = evalFloat("Dissolve", t);
    const Math::Vector4 colour = evalVector4("Color", t);
    // Held as a variable so it can be evaluated at past stamp times, not only at t.
    const Core::Ref<Core::Variable> position = Core::VariableMap::find("Position");

    // The overlay space turns off culling too: its y-down projection turns
    // these quads clockwise, which the default cull state would drop.
    beginOverlay();

    // Clear the mask.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glColor4f(0.0f, 0.0f, 0.0f, 0.0f);
    glBegin(GL_QUADS);
    glVertex2i(640, 480);
    glVertex2i(0, 480);
    glVertex2i(0, 0);
    glVertex2i(640, 0);
    glEnd();

    // Stamp the trail into the alpha channel.
    renderer->bindTexture(0, brush_);
    setTextureSampling(GL_CLAMP);
    glEnable(GL_BLEND);
    // Adds source alpha times itself to destination alpha, so overlapping stamps build up the
    // mask; RGB is untouched because the colour mask still allows only alpha.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glBegin(GL_QUADS);
    glColor4f(0.0f, 0.0f, 0.0f, d);
    // With start 0, t 1 and 16 segments the step is exactly 0.0625, giving 17 stamps at u = 0,
    // 0.0625, ..., 1, all in one quad batch.
    forEachStamp(getInterval().getStart(), t, segments, [&](float u) {
        Core::Vector2Value p;
        if (position) position->evaluate(u, &p);
        const float x = p.value.x, y = p.value.y;
        glTexCoord2f(1, 1);
        // BrushSize is a half-width: the default 32 gives a 64 x 64 quad centred on the sample.
        glVertex2f(x + s, y + s);
        glTexCoord2f(0, 1);
        glVertex2f(x - s, y + s);
        glTexCoord2f(0, 0);
        glVertex2f(x - s, y - s);
        glTexCoord2f(1, 0);
        glVertex2f(x + s, y - s);
    });
    glEnd();
    renderer->unbindTexture(0, brush_);

    // The texture through the mask.
    renderer->bindTexture(0, texture_);
    setTextureSampling(GL_CLAMP);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA);
    glBegin(GL_QUADS);
    const float rgba[4] = {colour.x, colour.y, colour.z, colour.w};
    glColor4fv(rgba);
    glTexCoord2f(1, 1);
    glVertex2i(640, 480);
    glTexCoord2f(0, 1);
    glVertex2i(0, 480);
    glTexCoord2f(0, 0);
    glVertex2i(0, 0);
    glTexCoord2f(1, 0);
    glVertex2i(640, 0);
    glEnd();
    renderer->unbindTexture(0, texture_);

    endOverlay();
}

} // namespace EFX
