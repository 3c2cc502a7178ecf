#include "effect_content.h"

#include <string>

#include "core/Envelope.h"
#include "core/MathRegistration.h"
#include "core/TimeFunctions.h"
#include "core/Variable.h"
#include "effects/BlurEffects.h"
#include "effects/ImageEffect.h"
#include "effects/RenderTargetEffect.h"

namespace mkdemo {

namespace {

using Core::Ref;

// Spans are fractions of the track's length.
struct Span {
    float from, to;
};

class Builder {
public:
    explicit Builder(float end) : end_(end) {}

    template <class E>
    Ref<E> add(EFX::Node& parent, const std::string& name, Span s) {
        Ref<E> e(new E);
        e->setName(name);
        e->setInterval(EFX::TimeInterval(s.from * end_, s.to * end_));
        parent.addChild(e);
        return e;
    }
    Ref<EFX::Sequence> sequence(EFX::Node& parent, const std::string& name, Span s) {
        return add<EFX::Sequence>(parent, name, s);
    }

    Ref<EFX::ImageEffect> image(EFX::Node& parent, const std::string& name, Span s, const std::string& texture,
                                float x, float y, int width, int height, int mode = 1) {
        Ref<EFX::ImageEffect> e = add<EFX::ImageEffect>(parent, name, s);
        string(*e, "Texture", texture);
        integer(*e, "Width", width);
        integer(*e, "Height", height);
        integer(*e, "DrawMode", mode);
        vector2(*e, "Position", x, y);
        return e;
    }
    void background(EFX::Node& parent, Span s, const std::string& texture) {
        parent.addChild(fullScreenPicture("background", texture, s.from * end_, s.to * end_));
    }
    void target(EFX::Node& parent, Span s, const std::string& name, int mask, float r = 0, float g = 0,
                float b = 0) {
        Ref<EFX::RenderTargetEffect> e = add<EFX::RenderTargetEffect>(parent, "to " + name, s);
        string(*e, "RenderTarget", name);
        integer(*e, "ClearMask", mask);
        Core::dynamicRef<Core::Vector4Variable>(e->Core::VariableMap::find("Color"))->setValue(r, g, b, 1);
    }
    template <class E>
    Ref<E> blur(EFX::Node& parent, const std::string& name, Span s, const std::string& source,
                const std::string& destination, int radius) {
        Ref<E> e = add<E>(parent, name, s);
        string(*e, "Source", source);
        string(*e, "Destination", destination);
        integer(*e, "Radius", radius);
        return e;
    }

    static void string(EFX::Node& n, const char* name, const std::string& v) {
        Core::dynamicRef<Core::StringVariable>(n.Core::VariableMap::find(name))->setValue(v);
    }
    static void integer(EFX::Node& n, const char* name, int v) {
        Core::dynamicRef<Core::IntegerVariable>(n.Core::VariableMap::find(name))->setValue(v);
    }
    static void vector2(EFX::Node& n, const char* name, float x, float y) {
        Core::dynamicRef<Core::Vector2Variable>(n.Core::VariableMap::find(name))->setValue(x, y);
    }
    // A full turn every `seconds` of the float `angle` (an image's "Angle" turns
    // it clockwise).
    static void turning(EFX::Node& n, float seconds, const char* angle = "Angle") {
        Ref<Math::SawToothFunction> saw(new Math::SawToothFunction);
        saw->min = 0;
        saw->max = 360;
        saw->frequency = 1 / seconds;
        Core::dynamicRef<Core::FloatVariable>(n.Core::VariableMap::find(angle))->setFunction(saw);
    }
    // The scale breathing between lo and hi.
    static void breathing(EFX::Node& n, float lo, float hi, float frequency) {
        Ref<Core::Vector2Variable> scale = Core::dynamicRef<Core::Vector2Variable>(n.Core::VariableMap::find("Scale"));
        scale->setValue(0, 0);
        for (int c = 0; c < 2; ++c) {
            Ref<Math::SinusFunction> sine(new Math::SinusFunction);
            sine->min = lo;
            sine->max = hi;
            sine->frequency = frequency;
            scale->setFunction(c, sine);
        }
    }

private:
    float end_;
};

EFX::Node& child(EFX::Track& track, const char* name) {
    return dynamic_cast<EFX::Node&>(*track.find(name));
}

} // namespace

Ref<EFX::ImageEffect> fullScreenPicture(const std::string& name, const std::string& texture, float start, float end) {
    // The smallest whole sizes that put the half texel beyond the overlay:
    // at least 640 x 64/63 and 480 x 64/63.
    constexpr int kWidth = (640 * 64 + 62) / 63, kHeight = (480 * 64 + 62) / 63;
    static_assert(kWidth == 651 && kHeight == 488, "half a texel of a 64-texel picture beyond each edge");
    Ref<EFX::ImageEffect> e(new EFX::ImageEffect);
    e->setName(name);
    e->setInterval(EFX::TimeInterval(start, end));
    Builder::string(*e, "Texture", texture);
    Builder::integer(*e, "Width", kWidth);
    Builder::integer(*e, "Height", kHeight);
    Builder::integer(*e, "DrawMode", 0);
    Builder::vector2(*e, "Position", 320, 240);
    return e;
}

void addEffects(EFX::Track& track, float end) {
    Math::registerCreators();
    Builder b(end);

    // Intro: the checker turning over the gradient.
    EFX::Node& intro = child(track, "Intro");
    const Span introSpan{0.0f, 0.2f};
    b.background(intro, introSpan, "sample.jpg");
    b.turning(*b.image(intro, "checker turning", introSpan, "sample.png", 320, 240, 300, 300), 4);

    // Main A, first half: the checker drawn into the pbuffer, then the
    // pbuffer's picture shown breathing.
    EFX::Node& mainA = child(track, "Main A");
    const Span off{0.2f, 0.35f};
    Ref<EFX::Sequence> offscreen = b.sequence(mainA, "Offscreen", off);
    b.target(*offscreen, off, "offscreen", 3, 0.1f, 0.15f, 0.4f);
    b.turning(*b.image(*offscreen, "checker in the pbuffer", off, "sample.png", 320, 240, 480, 480), 3);
    b.image(*offscreen, "gradient in the pbuffer", off, "sample.jpg", 320, 240, 200, 150, 9);
    b.target(*offscreen, off, "screen", 0);
    b.background(*offscreen, off, "sample.png");
    b.breathing(*b.image(*offscreen, "the pbuffer shown", off, "offscreen", 320, 240, 400, 400), 0.8f, 1.1f, 0.5f);

    // Main A, second half: the tile turning, then the three blurs of it, all
    // in the pbuffer; then their results side by side. A spiral blur of one
    // pass draws its picture turned by its twist: it puts the tile, a full
    // turn every 6 s, into "screen.copy" (the corners it leaves keep the
    // pbuffer's black), where the three blurs read it. Their destinations
    // hold colour only (see addRenderContent), so the results show as
    // opaque as the tile.
    const Span blurs{0.35f, 0.5f};
    Ref<EFX::Sequence> blurring = b.sequence(mainA, "Blurs", blurs);
    b.target(*blurring, blurs, "offscreen", 1);
    b.turning(*b.blur<EFX::SpiralBlurEffect>(*blurring, "turning", blurs, "tile", "screen.copy", 1), 6, "Twist");
    b.blur<EFX::BoxBlurEffect>(*blurring, "box", blurs, "screen.copy", "blur.box", 32);
    b.blur<EFX::RadialBlurEffect>(*blurring, "radial", blurs, "screen.copy", "blur.radial", 32);
    Ref<EFX::SpiralBlurEffect> spiral =
        b.blur<EFX::SpiralBlurEffect>(*blurring, "spiral", blurs, "screen.copy", "blur.spiral", 32);
    Core::dynamicRef<Core::FloatVariable>(spiral->Core::VariableMap::find("Twist"))->setValue(40);
    b.target(*blurring, blurs, "screen", 0);
    b.background(*blurring, blurs, "sample.jpg");
    b.image(*blurring, "box result", blurs, "blur.box", 110, 240, 190, 190);
    b.image(*blurring, "radial result", blurs, "blur.radial", 320, 240, 190, 190);
    b.image(*blurring, "spiral result", blurs, "blur.spiral", 530, 240, 190, 190);

    // Main B: the draw modes screen, darken and subtractive over the gradient.
    EFX::Node& mainB = child(track, "Main B");
    const Span modes{0.5f, 0.8f};
    b.background(mainB, modes, "sample.jpg");
    b.turning(*b.image(mainB, "screen", modes, "sample.png", 110, 240, 190, 190, 6), 6);
    b.turning(*b.image(mainB, "darken", modes, "sample.png", 320, 240, 190, 190, 7), 6);
    b.turning(*b.image(mainB, "subtractive", modes, "sample.png", 530, 240, 190, 190, 10), 6);

    // Outro: a spiral blur whose twist grows, shown turning over the
    // gradient. Its destination, "screen.copy", keeps the alpha the passes
    // leave, so the gradient shows through the picture. The twist grows
    // from 0 to 120 degrees over the part through keys of its own, which
    // move with the part: a wave on the track's clock would not start with
    // the part, and a saw-tooth's drop back to 0 turns the swirl into the
    // plain radial blur from one frame to the next.
    EFX::Node& outro = child(track, "Outro");
    const Span out{0.8f, 1.0f};
    b.target(outro, out, "offscreen", 1);
    Ref<EFX::SpiralBlurEffect> twist =
        b.blur<EFX::SpiralBlurEffect>(outro, "growing spiral", out, "sample.png", "screen.copy", 64);
    Ref<Math::Envelope> growing(new Math::Envelope);
    growing->insertKey(Math::createLinearKey(0.0f, out.from * end));
    growing->insertKey(Math::createLinearKey(120.0f, out.to * end));
    Core::dynamicRef<Core::FloatVariable>(twist->Core::VariableMap::find("Twist"))->setEnvelope(growing);
    b.target(outro, out, "screen", 0);
    b.background(outro, out, "sample.jpg");
    b.turning(*b.image(outro, "spiral shown", out, "screen.copy", 320, 240, 360, 360), 8);
}

} // namespace mkdemo
