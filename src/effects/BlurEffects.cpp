/*
 * Implements the pass loops of the box, radial and spiral blurs on top of a shared render frame.
 * init looks up both textures by name. render checks them, saves the viewport into the scratch
 * area, sets up a pixel-unit orthographic space the size of the destination at the viewport's
 * origin, and calls the subclass's passes with p, the largest power of two in Radius. Every pass
 * draws into the framebuffer, reading the source on the first pass and the destination afterwards.
 * copyIntoDestination then copies the drawn rectangle back, so each pass builds on the one before.
 */
#include "effects/BlurEffects.h"

#include <GL/glew.h>

#include <cmath>

#include "render/Renderer.h"
#include "render/TextureKinds.h"

namespace EFX {

int largestPowerOfTwo(float x) {
    // NaN fails this test too, so anything not at least 1 gives 0.
    if (!(x >= 1.0f)) return 0;
    int p = 1;
    while (p < (1 << 30) && static_cast<double>(p) * 2.0 <= static_cast<double>(x)) p *= 2;
    return p;
}

// ---- the shared frame ----

TextureBlurEffect::TextureBlurEffect(bool centred, bool twisted) {
    declare<Core::IntegerVariable>("Radius", "blur radius (in pixels)", 0, 8);
    if (twisted) declare<Core::FloatVariable>("Twist", "rotation angle", 0, 0.0f);
    if (centred) {
        declare<Core::Vector2Variable>("Center", "position", 0, 0.5f, 0.5f);
        declare<Core::Vector2Variable>("Origin", "position", 0, 0.49f, 0.49f);
    }
    declare<Core::StringVariable>("Source", "texture", kStatic | kReinit, std::string());
    declare<Core::StringVariable>("Destination", "internal texture", kStatic | kReinit, std::string());
}

void TextureBlurEffect::init() {
    Rend::TextureRegistry& textures = Rend::TextureRegistry::instance();
    source_ = textures.find(evalString("Source", 0.0f));
    destination_ = textures.find(evalString("Destination", 0.0f));
}

bool TextureBlurEffect::writesDestination(float t) const {
    // Follows the checks render makes on the textures and the radius before any pass runs.
    const auto* destination = dynamic_cast<const Rend::InternalTexture*>(destination_.get());
    return source_ && destination && destination->getWidth() > 0 && destination->getHeight() > 0 &&
           largestPowerOfTwo(static_cast<float>(evalInt("Radius", t))) >= 1;
}

void TextureBlurEffect::render(Rend::Renderer* renderer, float t) {
    if (!source_ || !destination_) return;
    const int64_t p = largestPowerOfTwo(static_cast<float>(evalInt("Radius", t)));
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    auto* destination = dynamic_cast<Rend::InternalTexture*>(destination_.get());
    if (!destination) return;
    const int width = destination->getWidth(), height = destination->getHeight();
    if (width <= 0 || height <= 0) return;
    // The saved viewport origin is where copyIntoDestination reads the framebuffer, so it must be
    // stored before any pass runs.
    for (int i = 0; i < 4; ++i) scratch_[i] = viewport[i];

    // The pushed enable bits cover lighting, depth test, culling, scissor test and the blending a
    // radial pass turns on. The depth mask is outside them and is set to true by hand at the end.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glViewport(viewport[0], viewport[1], width, height);
    glScissor(viewport[0], viewport[1], width, height);
    glEnable(GL_SCISSOR_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit per pixel with y up, matching the Frame's w × h space.
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    Frame f{t, p, static_cast<float>(width), static_cast<float>(height),
            renderer ? renderer : Rend::Renderer::current()};
    if (f.renderer && p >= 1) passes(f);

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // The scissor box ends equal to the viewport, whatever box was set before.
    glScissor(viewport[0], viewport[1], viewport[2], viewport[3]);
    glDepthMask(GL_TRUE);
    glPopAttrib();
}

void TextureBlurEffect::copyIntoDestination() const {
    // The static cast relies on render having checked with dynamic_cast that the destination is an
    // internal texture, so this must only be called from passes.
    auto* destination = static_cast<Rend::InternalTexture*>(destination_.get());
    // Copies the destination's full size from the saved viewport origin, the rectangle the passes
    // drew into.
    destination->copyFromFramebuffer(0, 0, scratch_[0], scratch_[1], destination->getWidth(),
                                     destination->getHeight());
}

// ---- box ----

BoxBlurEffect::BoxBlurEffect() : TextureBlurEffect(false, false) {}

namespace {

void clampWraps() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
}

// One box pass: unit 0 across the quad, unit 1 from d0 to d1 on each axis.
struct BoxCorner {
    float s0, t0, s1, t1, x, y;
};

// Every corner is drawn white, so unit 0's modulation leaves its texture sample unchanged.
void drawBoxQuad(const BoxCorner (&corners)[4]) {
    glBegin(GL_QUADS);
    glColor4f(1, 1, 1, 1);
    for (const BoxCorner& c : corners) {
        glMultiTexCoord2fARB(GL_TEXTURE0_ARB, c.s0, c.t0);
        glMultiTexCoord2fARB(GL_TEXTURE1_ARB, c.s1, c.t1);
        glVertex2f(c.x, c.y);
    }
    glEnd();
}

} // namespace

void BoxBlurEffect::bindAveragingUnits(const Core::Ref<Rend::Texture>& texture) {
    Rend::Renderer* r = Rend::Renderer::current();
    if (!r) return;
    r->bindTexture(0, texture);
    clampWraps();
    // Unit 0 gives RGB = primary colour × texture.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_PRIMARY_COLOR_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);

    r->bindTexture(1, texture);
    clampWraps();
    const GLfloat half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, half);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    // Unit 1 interpolates with the constant 0.5: previous × 0.5 + texture × (1 − 0.5), the mean of
    // the two samples. Only the RGB combine is configured.
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_INTERPOLATE_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_PREVIOUS_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB_ARB, GL_CONSTANT_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB_ARB, GL_SRC_COLOR);
}

void BoxBlurEffect::unbindAveragingUnits(const Core::Ref<Rend::Texture>& texture) {
    Rend::Renderer* r = Rend::Renderer::current();
    if (!r) return;
    r->unbindTexture(1, texture);
    r->unbindTexture(0, texture);
}

void BoxBlurEffect::passes(const Frame& f) {
    const float w = f.w, h = f.h;
    for (int64_t a = 1; a <= f.p; a *= 2) {
        // dx is a/2 texels as a texture coordinate. With w 256 and a 4 it is 0.0078125, two
        // texels, so unit 1 reads two texels inward at both edges and the same texel in the
        // middle.
        const float dx = static_cast<float>(a) / (2.0f * w);
        // Only the first horizontal pass reads the source; every later pass, and every vertical
        // pass, reads the destination written by the copy before it.
        bindAveragingUnits(passTexture(a));
        drawBoxQuad({{0, 0, dx, 0, 0, 0}, {0, 1, dx, 1, 0, h}, {1, 1, 1 - dx, 1, w, h}, {1, 0, 1 - dx, 0, w, 0}});
        unbindAveragingUnits(passTexture(a));
        copyIntoDestination();

        // The vertical pass repeats this along y with dy, reading the horizontally averaged result
        // just copied.
        const float dy = static_cast<float>(a) / (2.0f * h);
        bindAveragingUnits(getDestination());
        drawBoxQuad({{0, 0, 0, dy, 0, 0}, {0, 1, 0, 1 - dy, 0, h}, {1, 1, 1, 1 - dy, w, h}, {1, 0, 1, dy, w, 0}});
        unbindAveragingUnits(getDestination());
        copyIntoDestination();
    }
}

// ---- radial and spiral ----

RadialBlurEffect::RadialBlurEffect() : TextureBlurEffect(true, false) {}
RadialBlurEffect::RadialBlurEffect(bool twisted) : TextureBlurEffect(true, twisted) {}

// The passes draw with y up and the copy back stores the bottom row first, so
// the texture's first row goes at the bottom of the quad: every pass then
// reads the picture the way the previous copy stored it and the result keeps
// the source's way up, as the box blur's passes do.
void RadialBlurEffect::drawQuad(float x, float y, float grow, float alpha, float width, float height) {
    // Insetting half a texel from each edge makes the border samples fall on texel centres.
    const float s0 = 0.5f / width, t0 = 0.5f / height, s1 = 1 - s0, t1 = 1 - t0;
    const float l = x - width / 2 - grow, r = x + width / 2 + grow;
    const float b = y - height / 2 - grow, t = y + height / 2 + grow;
    glBegin(GL_QUADS);
    glColor4f(1, 1, 1, alpha);
    glTexCoord2f(s0, t0);
    glVertex2f(l, b);
    glTexCoord2f(s0, t1);
    glVertex2f(l, t);
    glTexCoord2f(s1, t1);
    glVertex2f(r, t);
    glTexCoord2f(s1, t0);
    glVertex2f(r, b);
    glEnd();
}

// The radial blur ignores the angle; the spiral override uses it.
void RadialBlurEffect::drawPassQuad(float x, float y, float grow, float alpha, float, float width, float height) {
    drawQuad(x, y, grow, alpha, width, height);
}

void RadialBlurEffect::passes(const Frame& f) {
    const Math::Vector2 centre = evalVector2("Center", f.t), origin = evalVector2("Origin", f.t);
    const float twist = evalFloat("Twist", f.t);
    const float p = static_cast<float>(f.p);
    // The width divides both.
    const float kx = (origin.x - centre.x) * 2 * p / f.w;
    const float ky = (origin.y - centre.y) * 2 * p / f.w;
    for (int64_t a = 1; a <= f.p; a *= 2) {
        // r = a / p runs from 1/p up to 1 at the last pass, moving the quad's centre from near
        // Center towards the offset set by Origin and growing the spiral's turn to the full Twist.
        // Each quad is enlarged by a pixels per side, so with Radius 8 the growths are 1, 2, 4 and
        // 8.
        const float grow = static_cast<float>(a), r = grow / p;
        const float cx = centre.x + kx * r, cy = centre.y + ky * r;
        // The first pass draws the source at full alpha; later passes blend the enlarged previous
        // result half over the picture still in the framebuffer.
        const float alpha = a == 1 ? 1.0f : 0.5f;
        const Core::Ref<Rend::Texture>& texture = passTexture(a);
        f.renderer->bindTexture(0, texture);
        clampWraps();
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glDisable(GL_TEXTURE_GEN_Q);
        glDisable(GL_TEXTURE_GEN_R);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        // Blending stays on after the loop; render's attribute pop returns it to its earlier
        // state.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        drawPassQuad(cx * f.w, cy * f.h, grow, alpha, twist * r, f.w, f.h);
        f.renderer->unbindTexture(0, texture);
        copyIntoDestination();
    }
}

SpiralBlurEffect::SpiralBlurEffect() : RadialBlurEffect(true) {}

void SpiralBlurEffect::drawQuad(float x, float y, float grow, float alpha, float angle, float width, float height) {
    // Rotates about (x, y) by moving it to the origin, turning and moving back; the push and pop
    // keep the frame's modelview for the next pass.
    glPushMatrix();
    glTranslatef(x, y, 0);
    glRotatef(angle, 0, 0, 1);
    glTranslatef(-x, -y, 0);
    RadialBlurEffect::drawQuad(x, y, grow, alpha, width, height);
    glPopMatrix();
}

// drawQuad is static and cannot be overridden, so this virtual hook is what makes the radial pass
// loop draw turned quads.
void SpiralBlurEffect::drawPassQuad(float x, float y, float grow, float alpha, float angle, float width,
                                    float height) {
    drawQuad(x, y, grow, alpha, angle, width, height);
}

} // namespace EFX
