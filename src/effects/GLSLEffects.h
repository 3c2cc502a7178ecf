#pragma once
// The effects that draw through GLSL programs of the container, found by
// their fixed names. The sampler units come from the program; a sampler
// whose unit the renderer does not have (below 0, or at or past its unit
// count, at most 8) makes render do nothing, before any state is touched.
//
// Separable image filters: BlurEffect
// ("blur.glsl") and GlowEffect ("glow.glsl"). Each iteration draws the input
// once with a horizontal and once with a vertical texel step into the W x H
// block at the lower left of the viewport (W x H: the destination's size) and
// copies that block into the destination, an internal texture, after every
// pass. The glow's first pass also brightens ("Multiply") and tints ("Color").
// Neither blends: "DrawMode" plays no part.

#include "effects/Effect.h"
#include "render/Program.h"
#include "render/Texture.h"

namespace EFX {

class SeparableGLSLEffect : public Effect {
public:
    void init() override;
    void cleanup() override {}
    // Nothing at all happens unless the source, an internal-texture
    // destination of positive size and the program are held and "Texture0"
    // has a usable unit. "Iterations" is capped at kMaxIterations.
    void render(Rend::Renderer* renderer, float t) override;
    // Whether render at t, on the current renderer, writes the whole
    // destination: everything render needs held, one iteration or more.
    bool writesDestination(float t) const;

    const Core::Ref<Rend::Texture>& getSource() const { return source_; }
    const Core::Ref<Rend::Texture>& getDestination() const { return destination_; }
    const Core::Ref<Rend::Program>& getProgram() const { return program_; }

    // At most this many iterations run per frame.
    static constexpr int kMaxIterations = 64;

protected:
    explicit SeparableGLSLEffect(const char* programName);

    // The uniforms set right after the program is bound, and after the
    // first (horizontal) pass.
    virtual void afterBind(Rend::GLSLProgram& program, float t) = 0;
    virtual void afterFirstPass(Rend::GLSLProgram& program, float t) { (void)program, (void)t; }

private:
    void pass(Rend::Renderer& renderer, int unit, const Core::Ref<Rend::Texture>& input, int x0, int y0, int w, int h);

    const char* programName_;
    Core::Ref<Rend::Texture> source_;
    Core::Ref<Rend::Texture> destination_;
    Core::Ref<Rend::Program> program_;
};

// "factor" = "Factor" in every pass; "scale" one texel along the pass's axis.
class BlurEffect : public SeparableGLSLEffect {
public:
    BlurEffect();

protected:
    void afterBind(Rend::GLSLProgram& program, float t) override;
};

// The first pass has "factor" = "Multiply" and "color" = the rgb of "Color";
// every later pass "factor" = "Factor" and "color" = black.
class GlowEffect : public SeparableGLSLEffect {
public:
    GlowEffect();

protected:
    void afterBind(Rend::GLSLProgram& program, float t) override;
    void afterFirstPass(Rend::GLSLProgram& program, float t) override;
};

// One full-screen quad through "displacement.glsl", blended by the draw
// mode: the picture ("Texture"), a displacement map, the texel size of a
// "Width" x "Height" space (which the quad always fills; texture row 0 at the
// bottom), a displacement scale and a colour.
class DisplacementEffect : public Effect {
public:
    DisplacementEffect();
    void init() override;
    void cleanup() override {}
    // Nothing happens unless the map, the picture and the program are held,
    // both samplers have usable units, and "Width" and "Height" are finite
    // and positive.
    void render(Rend::Renderer* renderer, float t) override;

    const Core::Ref<Rend::Texture>& getMap() const { return map_; }
    const Core::Ref<Rend::Texture>& getTexture() const { return texture_; }
    const Core::Ref<Rend::Program>& getProgram() const { return program_; }

private:
    Core::Ref<Rend::Texture> map_;
    Core::Ref<Rend::Texture> texture_;
    Core::Ref<Rend::Program> program_;
};

// One quad over the 640 x 480 overlay space through "tonemapping.glsl" (the
// picture and a colour), blended by the draw mode; texture row 0 at the top.
class TonemappingEffect : public Effect {
public:
    TonemappingEffect();
    void init() override;
    void cleanup() override {}
    // Nothing happens unless the picture and the program are held and
    // "Texture" has a usable unit.
    void render(Rend::Renderer* renderer, float t) override;

    const Core::Ref<Rend::Texture>& getTexture() const { return texture_; }
    const Core::Ref<Rend::Program>& getProgram() const { return program_; }

private:
    Core::Ref<Rend::Texture> texture_;
    Core::Ref<Rend::Program> program_;
};

} // namespace EFX
