#pragma once
// Texture-processing effects that blur a source texture into an internal
// texture ("Destination") in passes, drawing each pass into the current
// framebuffer at the viewport's origin and copying it into the destination:
// the box blur (each picture averaged with a slightly shrunk copy of itself,
// horizontally then vertically), the radial blur (an enlarged copy blended
// over the picture, towards a centre) and the spiral blur (the radial blur
// with each pass turned as well). The scratch area keeps the last pass.

#include "effects/Effect.h"
#include "render/Texture.h"

namespace EFX {

// 2 to the power floor(log2(x)), exactly, at most 2^30; 0 below 1 (and for NaN).
int largestPowerOfTwo(float x);

// The part the three blurs share: the source and destination textures, found
// by "Source" and "Destination" at init, and the frame around the passes.
class TextureBlurEffect : public Effect {
public:
    void init() override;
    void cleanup() override {}
    // Nothing without both textures or unless the destination is an internal
    // texture with two positive sides; otherwise the passes for A = 1, 2, 4,
    // ... up to the largest power of two in "Radius", inside a viewport and
    // scissor of the destination's size at the viewport's origin, with
    // lighting, depth test, depth writes and culling off. The viewport and
    // the scissor box end as the viewport was.
    void render(Rend::Renderer* renderer, float t) override;
    // Whether render at t writes the whole destination: both textures held,
    // the destination internal with two positive sides, a radius of 1 or more.
    bool writesDestination(float t) const;

    const Core::Ref<Rend::Texture>& getSource() const { return source_; }
    const Core::Ref<Rend::Texture>& getDestination() const { return destination_; }

protected:
    // "Radius", then (radial and spiral) "Twist" for the spiral only,
    // "Center" and "Origin", then "Source" and "Destination".
    TextureBlurEffect(bool centred, bool twisted);

    // One frame's passes in a w x h space (one unit per pixel, y up); `copy`
    // moves the scratch area into the destination.
    struct Frame {
        float t;
        int64_t p;  // the largest power of two in the radius
        float w, h;
        Rend::Renderer* renderer;
    };
    virtual void passes(const Frame& f) = 0;
    void copyIntoDestination() const;
    // The source for the first pass, the destination afterwards.
    const Core::Ref<Rend::Texture>& passTexture(int64_t a) const { return a == 1 ? source_ : destination_; }

private:
    Core::Ref<Rend::Texture> source_, destination_;
    int scratch_[4] = {0, 0, 0, 0}; // the viewport saved by render
};

class BoxBlurEffect : public TextureBlurEffect {
public:
    BoxBlurEffect();
    // Unit 0 modulates the primary colour by the texture, unit 1 takes the
    // mean of that and its own sample of the same texture.
    static void bindAveragingUnits(const Core::Ref<Rend::Texture>& texture);
    static void unbindAveragingUnits(const Core::Ref<Rend::Texture>& texture);

protected:
    void passes(const Frame& f) override;
};

class RadialBlurEffect : public TextureBlurEffect {
public:
    RadialBlurEffect();
    // The quad centred on (x, y), grown by `grow` on every side, texture
    // inset by half a texel, its first row (t0) at the bottom.
    static void drawQuad(float x, float y, float grow, float alpha, float width, float height);

protected:
    RadialBlurEffect(bool twisted);
    void passes(const Frame& f) override;
    virtual void drawPassQuad(float x, float y, float grow, float alpha, float angle, float width, float height);
};

class SpiralBlurEffect : public RadialBlurEffect {
public:
    SpiralBlurEffect();
    // The radial quad turned by `angle` degrees about (x, y).
    static void drawQuad(float x, float y, float grow, float alpha, float angle, float width, float height);

protected:
    void drawPassQuad(float x, float y, float grow, float alpha, float angle, float width, float height) override;
};

} // namespace EFX
