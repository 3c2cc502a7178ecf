/*
 * GLSL effects: a separable blur and glow that feed their result back through an internal texture
 * by copying from the framebuffer after every pass, a displacement quad and a tone-mapping quad.
 * init resolves the textures and program by name. render checks every handle and sampler unit
 * before touching GL state, so an early return leaves the state as it was. Each render pushes the
 * enable bits and matrices and pops them in pairs, then sets the depth mask back to GL_TRUE,
 * because the enable-bit push does not cover depth writes.
 */
#include "effects/GLSLEffects.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "render/Renderer.h"
#include "render/TextureKinds.h"

namespace EFX {

namespace {

// A unit the program gave a sampler that the renderer can bind: 0 up to the
// renderer's unit count (at most 8).
bool usableUnit(const Rend::Renderer& renderer, int unit) {
    // For example, a renderer with 4 units accepts units 0 to 3 and rejects 4 and -1.
    return unit >= 0 && unit < std::min(Rend::Renderer::kMaxTextureUnits, renderer.getTextureUnitCount());
}

// Names resolve at init; a name that finds nothing keeps what was held
// (assigning an empty handle changes nothing).
Core::Ref<Rend::Texture> findTexture(const std::string& name) { return Rend::TextureRegistry::instance().find(name); }

Core::Ref<Rend::Program> findProgram(const char* name) {
    Rend::Renderer* r = Rend::Renderer::current();
    // Without a current renderer the handle stays empty, and render then returns early.
    return r ? r->findGLSLProgram(name) : Core::Ref<Rend::Program>();
}

// Lighting, depth test, depth writes and culling off, white; enable bits pushed.
void beginFlat() {
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glColor4f(1, 1, 1, 1);
}

void pushOrtho(double right, double bottom, double top) {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Passing bottom 0 and top h puts y upwards, while (480, 0) puts y downwards; this is why the
    // displacement and tone-mapping quads show texture row 0 at opposite edges.
    glOrtho(0, right, bottom, top, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void popOrtho() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// The quad every one of these effects draws: texture (0, 0) at (0, 0),
// (0, 1) at (0, h), (1, 1) at (w, h), (1, 0) at (w, 0).
void quad(float w, float h) {
    glBegin(GL_QUADS);
    glColor4f(1, 1, 1, 1);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(0, 1);
    glVertex2f(0, h);
    glTexCoord2f(1, 1);
    glVertex2f(w, h);
    glTexCoord2f(1, 0);
    glVertex2f(w, 0);
    glEnd();
}

// Modulate, and no texture-coordinate generation, on the selected unit.
void plainTexturing() {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_GEN_Q);
    glDisable(GL_TEXTURE_GEN_R);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
}

// The screen mode draws the quad twice, any other mode once.
void quadWithMode(int mode, float w, float h) {
    // The same screen-mode pattern as Effect::drawWithMode, used where the draw is a plain quad
    // call.
    if (mode == 6) {
        Effect::setScreenSubtractPass();
        quad(w, h);
        Effect::setScreenAddPass();
    }
    quad(w, h);
}

} // namespace

SeparableGLSLEffect::SeparableGLSLEffect(const char* programName) : programName_(programName) {
    // Static and re-initialising, so renaming either texture runs init again to resolve it.
    declare<Core::StringVariable>("Source", "texture", kStatic | kReinit);
    declare<Core::StringVariable>("Destination", "internal texture", kStatic | kReinit);
}

void SeparableGLSLEffect::init() {
    source_ = findTexture(evalString("Source", 0.0f));
    destination_ = findTexture(evalString("Destination", 0.0f));
    program_ = findProgram(programName_);
}

bool SeparableGLSLEffect::writesDestination(float t) const {
    const auto* destination = dynamic_cast<const Rend::InternalTexture*>(destination_.get());
    auto* program = dynamic_cast<Rend::GLSLProgram*>(program_.get());
    const Rend::Renderer* renderer = Rend::Renderer::current();
    // This mirrors render's early returns and has to be kept in step with them. An "Iterations" of
    // 0 or below gives false even when everything is held.
    return renderer && source_ && destination && program && destination->getWidth() > 0 &&
           destination->getHeight() > 0 && usableUnit(*renderer, program->getSamplerUnit("Texture0")) &&
           std::min(evalInt("Iterations", t), kMaxIterations) >= 1;
}

void SeparableGLSLEffect::render(Rend::Renderer* renderer, float t) {
    auto* destination = dynamic_cast<Rend::InternalTexture*>(destination_.get());
    auto* program = dynamic_cast<Rend::GLSLProgram*>(program_.get());
    if (!renderer || !source_ || !destination || !program) return;
    const int W = destination->getWidth(), H = destination->getHeight();
    if (W <= 0 || H <= 0) return;
    // Looked up before any state changes: without a usable unit nothing is drawn.
    const int unit = program->getSamplerUnit("Texture0");
    if (!usableUnit(*renderer, unit)) return;
    // When n is 0 or less, the state below is still changed and restored, but no pass runs and the
    // destination is not written.
    const int n = std::min(evalInt("Iterations", t), kMaxIterations);
    const float w = static_cast<float>(W), h = static_cast<float>(H);

    beginFlat();
    GLint vp[4] = {0, 0, 0, 0};
    // The current viewport is saved so it can be restored. The new one keeps its origin but takes
    // the destination's size, and the scissor confines drawing to that block.
    glGetIntegerv(GL_VIEWPORT, vp);
    glViewport(vp[0], vp[1], W, H);
    glScissor(vp[0], vp[1], W, H);
    // The scissor test is an enable bit, so glPopAttrib turns it off again; the scissor box itself
    // is set back by hand.
    glEnable(GL_SCISSOR_TEST);
    pushOrtho(w, 0, h);

    renderer->bindGLSLProgram(program_);
    afterBind(*program, t);
    // Only the first horizontal pass reads the source; every later pass reads the destination as
    // the last copy left it. For n = 2 that is four passes and four copies, and an "Iterations" of
    // 100 runs 64 iterations, or 128 copies.
    for (int i = 0; i < n; ++i) {
        // The step is one texel along the pass's axis: 1/256 across for a destination 256 wide.
        program->setUniform2f("scale", 1.0f / w, 0.0f);
        pass(*renderer, unit, i == 0 ? source_ : destination_, vp[0], vp[1], W, H);
        // Runs once per render, so the glow's brightening and tint apply only in the first pass.
        if (i == 0) afterFirstPass(*program, t);
        program->setUniform2f("scale", 0.0f, 1.0f / h);
        pass(*renderer, unit, destination_, vp[0], vp[1], W, H);
    }
    renderer->unbindGLSLProgram(program_);

    popOrtho();
    glViewport(vp[0], vp[1], vp[2], vp[3]);
    glScissor(vp[0], vp[1], vp[2], vp[3]);
    glDepthMask(GL_TRUE);
    glPopAttrib();
}

void SeparableGLSLEffect::pass(Rend::Renderer& renderer, int unit, const Core::Ref<Rend::Texture>& input, int x0,
                               int y0, int W, int H) {
    renderer.bindTexture(unit, input);
    // The clamp is set on the texture object just bound, and it stays set on that texture after
    // this pass.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    plainTexturing();
    quad(static_cast<float>(W), static_cast<float>(H));
    renderer.unbindTexture(unit, input);
    // The copy runs after the quad is drawn and the input is unbound. It takes the W x H block at
    // the viewport origin, which is the block the quad covered, so the next pass samples the
    // updated result.
    destination_->copyFromFramebuffer(0, 0, x0, y0, W, H);
}

BlurEffect::BlurEffect() : SeparableGLSLEffect("blur.glsl") {
    // "Factor" can be animated (no flags), while "Iterations" is static.
    declare<Core::FloatVariable>("Factor", "factor", 0, 1.0f);
    declare<Core::IntegerVariable>("Iterations", "iterations", kStatic, 1);
}

void BlurEffect::afterBind(Rend::GLSLProgram& program, float t) {
    program.setUniform1f("factor", evalFloat("Factor", t));
}

GlowEffect::GlowEffect() : SeparableGLSLEffect("glow.glsl") {
    declare<Core::FloatVariable>("Multiply", "multiply", 0, 1.0f);
    declare<Core::FloatVariable>("Factor", "factor", 0, 1.0f);
    declare<Core::IntegerVariable>("Iterations", "iterations", kStatic, 1);
    declare<Core::Vector4Variable>("Color", "color", kStatic, 0.0f, 0.0f, 0.0f, 0.0f);
}

void GlowEffect::afterBind(Rend::GLSLProgram& program, float t) {
    const Math::Vector4 c = evalVector4("Color", t);
    // The first pass uses "Multiply" and the tint; afterFirstPass swaps in "Factor" and black for
    // every pass after it.
    program.setUniform1f("factor", evalFloat("Multiply", t));
    program.setUniform3f("color", c.x, c.y, c.z);
}

void GlowEffect::afterFirstPass(Rend::GLSLProgram& program, float t) {
    program.setUniform1f("factor", evalFloat("Factor", t));
    program.setUniform3f("color", 0.0f, 0.0f, 0.0f);
}

// ---- displacement ----

DisplacementEffect::DisplacementEffect() {
    useDrawMode();
    declare<Core::StringVariable>("Displacement Map", "texture", kStatic | kReinit);
    declare<Core::StringVariable>("Texture", "texture", kStatic | kReinit);
    declare<Core::Vector2Variable>("Displacement Scale", "displacement scale", 0, 1.0f, 1.0f);
    declare<Core::Vector4Variable>("Color", "color", 0, 1.0f, 1.0f, 1.0f, 1.0f);
    declare<Core::FloatVariable>("Width", "width", 0, 640.0f);
    declare<Core::FloatVariable>("Height", "height", 0, 480.0f);
}

void DisplacementEffect::init() {
    map_ = findTexture(evalString("Displacement Map", 0.0f));
    texture_ = findTexture(evalString("Texture", 0.0f));
    program_ = findProgram("displacement.glsl");
    initDrawMode();
}

void DisplacementEffect::render(Rend::Renderer* renderer, float t) {
    auto* program = dynamic_cast<Rend::GLSLProgram*>(program_.get());
    if (!renderer || !map_ || !texture_ || !program) return;
    const Math::Vector2 scale = evalVector2("Displacement Scale", t);
    const Math::Vector4 c = evalVector4("Color", t);
    const float W = evalFloat("Width", t), H = evalFloat("Height", t);
    // Both values divide 1 in TexelSize, so NaN, infinite, zero and negative sizes are turned away
    // before any state changes.
    if (!std::isfinite(W) || !std::isfinite(H) || W <= 0.0f || H <= 0.0f) return;
    const int mapUnit = program->getSamplerUnit("DisplacementMap");
    const int texUnit = program->getSamplerUnit("Texture");
    if (!usableUnit(*renderer, mapUnit) || !usableUnit(*renderer, texUnit)) return;

    beginFlat();
    pushOrtho(W, 0, H);
    const int mode = getDrawMode();
    // The blend mode is set before the program is bound and reset only after it is unbound.
    beginDrawMode(mode);
    renderer->bindGLSLProgram(program_);
    program->setUniform2f("TexelSize", 1.0f / W, 1.0f / H);
    program->setUniform2f("DisplacementScale", scale.x, scale.y);
    program->setUniform4f("Color", c.x, c.y, c.z, c.w);
    renderer->bindTexture(mapUnit, map_);
    // plainTexturing acts on the unit selected at the time, so it is called after each bind. Only
    // the picture gets the repeat wrap.
    plainTexturing();
    renderer->bindTexture(texUnit, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    plainTexturing();
    quadWithMode(mode, W, H);
    renderer->unbindTexture(texUnit, texture_);
    renderer->unbindTexture(mapUnit, map_);
    renderer->unbindGLSLProgram(program_);
    endDrawMode(mode);
    popOrtho();
    glDepthMask(GL_TRUE);
    glPopAttrib();
}

// ---- tone mapping ----

TonemappingEffect::TonemappingEffect() {
    useDrawMode();
    declare<Core::StringVariable>("Texture", "texture", kStatic | kReinit);
    declare<Core::Vector4Variable>("Color", "color", 0, 1.0f, 1.0f, 1.0f, 1.0f);
}

void TonemappingEffect::init() {
    texture_ = findTexture(evalString("Texture", 0.0f));
    program_ = findProgram("tonemapping.glsl");
    initDrawMode();
}

void TonemappingEffect::render(Rend::Renderer* renderer, float t) {
    auto* program = dynamic_cast<Rend::GLSLProgram*>(program_.get());
    if (!renderer || !texture_ || !program) return;
    const int unit = program->getSamplerUnit("Texture");
    if (!usableUnit(*renderer, unit)) return;
    const Math::Vector4 c = evalVector4("Color", t);

    beginFlat();
    // This space is 640 x 480 with y downwards, so texture row 0 is drawn at the top, unlike the
    // displacement quad.
    pushOrtho(640, 480, 0);
    const int mode = getDrawMode();
    beginDrawMode(mode);
    renderer->bindGLSLProgram(program_);
    program->setUniform4f("Color", c.x, c.y, c.z, c.w);
    renderer->bindTexture(unit, texture_);
    plainTexturing();
    quadWithMode(mode, 640, 480);
    renderer->unbindTexture(unit, texture_);
    renderer->unbindGLSLProgram(program_);
    endDrawMode(mode);
    popOrtho();
    glDepthMask(GL_TRUE);
    glPopAttrib();
}

} // namespace EFX
