#include <string>

#include "effects/GLSLEffects.h"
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

// The whole of an internal texture on the screen: a displacement that moves
// nothing, in draw mode 13 (the picture times its alpha, replacing what the
// passes left in the lower-left block).
Ref<EFX::DisplacementEffect> show(const std::string& texture, float start, float end) {
    Ref<EFX::DisplacementEffect> d = spanned<EFX::DisplacementEffect>("Show " + texture, start, end);
    setText(*d, "Displacement Map", "ripples");
    setText(*d, "Texture", texture);
    set<Core::Vector2Variable>(*d, "Displacement Scale", 0.0f, 0.0f);
    set<Core::IntegerVariable>(*d, "DrawMode", 13);
    return d;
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
    set<Core::FloatVariable>(*blur, "Factor", 1.5f);
    set<Core::IntegerVariable>(*blur, "Iterations", 2);
    blurSeq->addChild(blur);
    blurSeq->addChild(show("blur.target", a, b));
    glsl->addChild(blurSeq);

    partSpan(1, a, b);
    Ref<EFX::Sequence> glowSeq = spanned<EFX::Sequence>("Glow", a, b);
    Ref<EFX::GlowEffect> glow = spanned<EFX::GlowEffect>("Glow checker", a, b);
    setText(*glow, "Source", "sample.png");
    setText(*glow, "Destination", "glow.target");
    set<Core::FloatVariable>(*glow, "Multiply", 2.0f);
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
    set<Core::Vector2Variable>(*displace, "Displacement Scale", 40.0f, 40.0f);
    displaceSeq->addChild(displace);
    glsl->addChild(displaceSeq);

    partSpan(3, a, b);
    Ref<EFX::Sequence> toneSeq = spanned<EFX::Sequence>("Tonemapping", a, b);
    Ref<EFX::TonemappingEffect> tone = spanned<EFX::TonemappingEffect>("Expose gradient", a, b);
    setText(*tone, "Texture", "sample.jpg");
    set<Core::Vector4Variable>(*tone, "Color", 3.0f, 3.0f, 3.0f, 1.0f);
    toneSeq->addChild(tone);
    glsl->addChild(toneSeq);
    return glsl;
}

} // namespace mkdemo
