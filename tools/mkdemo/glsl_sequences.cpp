#include <string>

#include "core/Envelope.h"
#include "core/TimeFunctions.h"
#include "effects/GLSLEffects.h"
#include "effects/ImageEffect.h"
#include "effects/RenderTargetEffect.h"
#include "glsl_content.h"

namespace mkdemo {

namespace {

using Core::Ref;

template <class V, class... A>
void set(EFX::Node& node, const char* name, A... value) {
    Core::dynamicRef<V>(node.Core::VariableMap::find(name))->setValue(value...);
}

void setText(EFX::Node& node, const char* name, const std::string& value) {
    set<Core::StringVariable>(node, name, value);
}

template <class N>
Ref<N> spanned(const std::string& name, float start, float end) {
    Ref<N> n(new N);
    n->setName(name);
    n->setInterval(EFX::TimeInterval(start, end));
    return n;
}

// The whole of a 256 x 256 internal texture on the screen: a displacement
// that moves nothing, in draw mode 13 (the picture times its alpha,
// replacing what the passes left in the lower-left block). Its "Width" and
// "Height" are the picture's, where the program stops its coordinates.
Ref<EFX::DisplacementEffect> show(const std::string& texture, float start, float end) {
    Ref<EFX::DisplacementEffect> d = spanned<EFX::DisplacementEffect>("Show " + texture, start, end);
    setText(*d, "Displacement Map", "ripples");
    setText(*d, "Texture", texture);
    set<Core::FloatVariable>(*d, "Width", 256.0f);
    set<Core::FloatVariable>(*d, "Height", 256.0f);
    set<Core::Vector2Variable>(*d, "Displacement Scale", 0.0f, 0.0f);
    set<Core::IntegerVariable>(*d, "DrawMode", 13);
    return d;
}

// `name` rising linearly from `from` at `a` to `to` at `b`.
void rising(EFX::Node& node, const char* name, float from, float to, float a, float b) {
    Ref<Math::Envelope> e(new Math::Envelope);
    e->insertKey(Math::createLinearKey(from, a));
    e->insertKey(Math::createLinearKey(to, b));
    Core::dynamicRef<Core::FloatVariable>(node.Core::VariableMap::find(name))->setEnvelope(e);
}

} // namespace

Ref<EFX::Sequence> glslSequences(float end) {
    const float start = end * 0.5f, part = end * 0.3f / 4.0f;
    Ref<EFX::Sequence> glsl = spanned<EFX::Sequence>("GLSL", start, start + 4 * part);
    auto partSpan = [&](int i, float& a, float& b) {
        a = start + i * part;
        b = a + part;
    };
    float a, b;

    partSpan(0, a, b);
    Ref<EFX::Sequence> blurSeq = spanned<EFX::Sequence>("Blur", a, b);
    Ref<EFX::BlurEffect> blur = spanned<EFX::BlurEffect>("Blur checker", a, b);
    setText(*blur, "Source", "sample.png");
    setText(*blur, "Destination", "blur.target");
    // The taps spread through the part: the checker goes out of focus.
    rising(*blur, "Factor", 0.25f, 4.0f, a, b);
    set<Core::IntegerVariable>(*blur, "Iterations", 2);
    blurSeq->addChild(blur);
    blurSeq->addChild(show("blur.target", a, b));
    glsl->addChild(blurSeq);

    partSpan(1, a, b);
    Ref<EFX::Sequence> glowSeq = spanned<EFX::Sequence>("Glow", a, b);
    Ref<EFX::GlowEffect> glow = spanned<EFX::GlowEffect>("Glow checker", a, b);
    setText(*glow, "Source", "sample.png");
    setText(*glow, "Destination", "glow.target");
    // Brightening through the part.
    rising(*glow, "Multiply", 1.0f, 2.5f, a, b);
    set<Core::FloatVariable>(*glow, "Factor", 1.0f);
    set<Core::IntegerVariable>(*glow, "Iterations", 2);
    set<Core::Vector4Variable>(*glow, "Color", 0.1f, 0.05f, 0.0f, 1.0f);
    glowSeq->addChild(glow);
    glowSeq->addChild(show("glow.target", a, b));
    glsl->addChild(glowSeq);

    partSpan(2, a, b);
    Ref<EFX::Sequence> displaceSeq = spanned<EFX::Sequence>("Displacement", a, b);
    Ref<EFX::DisplacementEffect> displace = spanned<EFX::DisplacementEffect>("Ripple checker", a, b);
    setText(*displace, "Displacement Map", "ripples");
    setText(*displace, "Texture", "sample.png");
    // In the checker's 64 x 64 texels: the ripples swing through the part
    // from one way to the other, as far as 20 units of the 640 x 480 overlay
    // each way at its ends.
    set<Core::FloatVariable>(*displace, "Width", 64.0f);
    set<Core::FloatVariable>(*displace, "Height", 64.0f);
    {
        Ref<Math::Vector2Envelope> swing(new Math::Vector2Envelope);
        const float reach[2] = {4.0f, 16.0f / 3.0f};
        for (int i = 0; i < 2; ++i) {
            swing->getComponent(i)->insertKey(Math::createLinearKey(-reach[i], a));
            swing->getComponent(i)->insertKey(Math::createLinearKey(reach[i], b));
        }
        Core::dynamicRef<Core::Vector2Variable>(displace->Core::VariableMap::find("Displacement Scale"))
            ->setEnvelope(swing);
    }
    displaceSeq->addChild(displace);
    glsl->addChild(displaceSeq);

    // The checker turning, drawn into the pbuffer over a dim violet, then
    // that picture tone-mapped over the whole screen at an exposure that
    // rises through the part.
    partSpan(3, a, b);
    Ref<EFX::Sequence> toneSeq = spanned<EFX::Sequence>("Tonemapping", a, b);
    Ref<EFX::RenderTargetEffect> into = spanned<EFX::RenderTargetEffect>("to offscreen", a, b);
    setText(*into, "RenderTarget", "offscreen");
    set<Core::IntegerVariable>(*into, "ClearMask", 3);
    set<Core::Vector4Variable>(*into, "Color", 0.2f, 0.08f, 0.3f, 1.0f);
    toneSeq->addChild(into);
    Ref<EFX::ImageEffect> checker = spanned<EFX::ImageEffect>("checker in the pbuffer", a, b);
    setText(*checker, "Texture", "sample.png");
    set<Core::IntegerVariable>(*checker, "Width", 360);
    set<Core::IntegerVariable>(*checker, "Height", 360);
    Ref<Math::SawToothFunction> turn(new Math::SawToothFunction);
    turn->min = 0;
    turn->max = 360;
    turn->frequency = 0.25f;
    Core::dynamicRef<Core::FloatVariable>(checker->Core::VariableMap::find("Angle"))->setFunction(turn);
    toneSeq->addChild(checker);
    Ref<EFX::RenderTargetEffect> back = spanned<EFX::RenderTargetEffect>("to screen", a, b);
    set<Core::IntegerVariable>(*back, "ClearMask", 0);
    toneSeq->addChild(back);
    Ref<EFX::TonemappingEffect> tone = spanned<EFX::TonemappingEffect>("Expose checker", a, b);
    setText(*tone, "Texture", "offscreen");
    set<Core::IntegerVariable>(*tone, "DrawMode", 0);
    Ref<Math::Vector4Envelope> exposure(new Math::Vector4Envelope);
    for (int i = 0; i < 3; ++i) {
        exposure->getComponent(i)->insertKey(Math::createLinearKey(2.0f, a));
        exposure->getComponent(i)->insertKey(Math::createLinearKey(6.0f, b));
    }
    exposure->getComponent(3)->insertKey(Math::createLinearKey(1.0f, a));
    Core::dynamicRef<Core::Vector4Variable>(tone->Core::VariableMap::find("Color"))->setEnvelope(exposure);
    toneSeq->addChild(tone);
    glsl->addChild(toneSeq);
    return glsl;
}

} // namespace mkdemo
