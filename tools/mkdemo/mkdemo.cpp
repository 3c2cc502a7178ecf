// mkdemo OUTDIR [options]: builds the bundled sample demo, "demo.kxc" and its
// gzip form "demo.kxz", from the project's own writers. The output is the same
// bytes on every run. The options (kOptions) make variants for tests. The
// command line is read as every tool reads it (arguments.h): a bad argument,
// a tune shorter than the track, or an OUTDIR it cannot write into, is
// refused before anything is made.

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "../arguments.h"
#include "../input_file.h"
#include "core/CreatorRegistry.h"
#include "core/Envelope.h"
#include "core/GzStream.h"
#include "core/KXCFormat.h"
#include "core/MathRegistration.h"
#include "core/Message.h"
#include "core/Registration.h"
#include "effect_content.h"
#include "effects/DeformerEffect.h"
#include "effects/EffectNode.h"
#include "effects/ImageEffect.h"
#include "effects/Registration.h"
#include "effects/SceneEffect.h"
#include "effects/SplineBrushEffect.h"
#include "effects/TentacleEffect.h"
#include "effects/TextEffect.h"
#include "effects/TrackResource.h"
#include "effects/TunnelEffect.h"
#include "fuzz_seeds.h"
#include "glsl_content.h"
#include "lwo_content.h"
#include "mesh_content.h"
#include "picture_content.h"
#include "render/FontResource.h"
#include "render/img/Image.h"
#include "render_content.h"
#include "scene/Scene.h"
#include "scene_content.h"
#include "state_content.h"
#include "synth.h"

namespace {

using Core::Ref;

// The parts are made on a 20 s draft timeline and then laid out one after
// another on the sample's own timeline, each in a span of its own:
//   0-4 intro, 4-10 pbuffer and blurs, 10-16 draw modes, 16-22 the scene,
//   22-28 the GLSL programs, 28-38 the picture effects, 38-46 the tunnel,
//   deformer, spline brush and tentacle, 46-50 the outro.
constexpr float kDraftLength = 20.0f;
constexpr float kPicturesLength = 10.0f;
constexpr float kSampleLength = 50.0f;

template <class Map>
void mapKeys(const Math::Envelope* e, Map& map) {
    for (Math::EnvelopeKey* k = e ? e->firstKey() : nullptr; k; k = k->next) k->time = map(k->time);
}
template <class Env, class Map>
void mapVectorKeys(const Env* e, int n, Map& map) {
    for (int i = 0; e && i < n; ++i) mapKeys(e->getComponent(i).get(), map);
}

// Maps the span [a0, a1] of a subtree onto [b0, b1]: the nodes' spans and
// the key times of their parameters' envelopes.
void retime(EFX::Node& node, float a0, float a1, float b0, float b1) {
    const float factor = (b1 - b0) / (a1 - a0);
    auto map = [&](float t) { return b0 + (t - a0) * factor; };
    node.setInterval(EFX::TimeInterval(map(node.getInterval().getStart()), map(node.getInterval().getEnd())));
    for (const auto& entry : node.getVariables()) {
        Core::Variable* v = entry.second.get();
        if (auto* i = dynamic_cast<Core::IntegerVariable*>(v)) mapKeys(i->getEnvelope().get(), map);
        else if (auto* f = dynamic_cast<Core::FloatVariable*>(v)) mapKeys(f->getEnvelope().get(), map);
        else if (auto* v2 = dynamic_cast<Core::Vector2Variable*>(v)) mapVectorKeys(v2->getEnvelope().get(), 2, map);
        else if (auto* v3 = dynamic_cast<Core::Vector3Variable*>(v)) mapVectorKeys(v3->getEnvelope().get(), 3, map);
        else if (auto* v4 = dynamic_cast<Core::Vector4Variable*>(v)) mapVectorKeys(v4->getEnvelope().get(), 4, map);
    }
    for (const Ref<Core::Node>& c : node.getChildren())
        if (auto* child = dynamic_cast<EFX::Node*>(c.get())) retime(*child, a0, a1, b0, b1);
}

Ref<EFX::Sequence> sequence(const std::string& name, float start, float end);

EFX::Node& part(EFX::Node& parent, const char* name) { return dynamic_cast<EFX::Node&>(*parent.find(name)); }

// The gradient over the whole overlay, opaque.
Ref<EFX::ImageEffect> background(const std::string& name, float start, float end) {
    return mkdemo::fullScreenPicture(name, "sample.jpg", start, end);
}

// Lays the draft's parts out on the sample's timeline, then scales it to `end`.
void layOut(EFX::Track& track, float end) {
    // The scene over the gradient, on its own clock: scene time 5 at its start.
    Ref<EFX::Sequence> scene = sequence("Scene", 16, 22);
    scene->addChild(background("scene background", 16, 22));
    Ref<EFX::SceneEffect> main = mkdemo::mainSceneEffect(16, 22);
    Core::dynamicRef<Core::FloatVariable>(main->Core::VariableMap::find("Time Offset"))->setValue(5.0f - 16.0f);
    scene->addChild(main);
    track.addChild(scene);
    retime(part(track, "GLSL"), 10, 16, 22, 28);
    retime(part(track, "Pictures"), 0, kPicturesLength, 28, 38);
    retime(part(track, "Paths"), 0, 16, 38, 46);
    retime(part(track, "Outro"), 16, 20, 46, 50);
    track.setInterval(EFX::TimeInterval(0, kSampleLength));
    if (end != kSampleLength) retime(track, 0, kSampleLength, 0, end);
}

struct Options {
    float trackEnd = kSampleLength;
    double musicSeconds = kSampleLength + 4.0;
    bool music = true;
    bool track = true;
    std::string only;
    bool fuzzSeeds = false;
};

Ref<EFX::Sequence> sequence(const std::string& name, float start, float end) {
    Ref<EFX::Sequence> s(new EFX::Sequence);
    s->setName(name);
    s->setInterval(EFX::TimeInterval(start, end));
    return s;
}

// A text in the sample's font ("font.ttf"), centred, in a draw mode.
Ref<EFX::TextEffect> text(const std::string& name, const std::string& words, int mode, float start, float end) {
    Ref<EFX::TextEffect> e(new EFX::TextEffect);
    e->setName(name);
    e->setInterval(EFX::TimeInterval(start, end));
    Core::dynamicRef<Core::StringVariable>(e->Core::VariableMap::find("Font"))->setValue("font.ttf");
    Core::dynamicRef<Core::StringVariable>(e->Core::VariableMap::find("Text"))->setValue(words);
    Core::dynamicRef<Core::IntegerVariable>(e->Core::VariableMap::find("DrawMode"))->setValue(mode);
    return e;
}

// Its "Color": (r, g, b) throughout, alpha `a` until `start`, then down to 0
// at `end`.
void fadeOut(EFX::Node& e, float r, float g, float b, float a, float start, float end) {
    Ref<Math::Vector4Envelope> colour(new Math::Vector4Envelope);
    const float rgb[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) colour->getComponent(i)->insertKey(Math::createLinearKey(rgb[i], start));
    colour->getComponent(3)->insertKey(Math::createLinearKey(a, start));
    colour->getComponent(3)->insertKey(Math::createLinearKey(0.0f, end));
    Core::dynamicRef<Core::Vector4Variable>(e.Core::VariableMap::find("Color"))->setEnvelope(colour);
}

template <class V, class... A>
void setVar(Core::VariableMap& m, const std::string& name, A... value) {
    Core::dynamicRef<V>(m.find(name))->setValue(value...);
}

// A linear path through (time, x, y) keys.
Ref<Math::Vector2Envelope> path(std::initializer_list<std::array<float, 3>> keys) {
    Ref<Math::Vector2Envelope> e(new Math::Vector2Envelope);
    for (const auto& k : keys) {
        e->getComponent(0)->insertKey(Math::createLinearKey(k[1], k[0]));
        e->getComponent(1)->insertKey(Math::createLinearKey(k[2], k[0]));
    }
    return e;
}

template <class T>
Ref<T> effect(const std::string& name, float start, float end) {
    Ref<T> e(new T);
    e->setName(name);
    e->setInterval(EFX::TimeInterval(start, end));
    return e;
}

// One or two lines of text in a dark band across the middle of the screen,
// over [start, end]; from `fadeFrom`, when it comes before `end`, band and
// lines fade out by `end`. The lines, pale yellow and half as large again
// as the font, are centred across the screen, 26 units apart; the band, a
// plain rectangle 640 units wide, leaves 23 units above the first and below
// the last and darkens what is behind it to about a third. A line's glyphs
// hang above its block: at this scale its capitals, 44 units tall, centre
// 47.5 units above its Position. The band is "NAME band", the lines "NAME"
// and "NAME, second line".
void addCaption(EFX::Sequence& part, const std::string& name, const char* first, const char* second, float start,
                float end, float fadeFrom) {
    constexpr float kCapitals = 44, kGap = 26, kInside = 23, kHang = 47.5f;
    const int lines = second ? 2 : 1;
    const float height = lines * kCapitals + (lines - 1) * kGap + 2 * kInside;
    auto colour = [&](EFX::Node& e, float r, float g, float b, float a) {
        if (fadeFrom < end) fadeOut(e, r, g, b, a, fadeFrom, end);
        else setVar<Core::Vector4Variable>(e, "Color", r, g, b, a);
    };
    Ref<EFX::ImageEffect> band = effect<EFX::ImageEffect>(name + " band", start, end);
    setVar<Core::IntegerVariable>(*band, "Width", 640);
    setVar<Core::IntegerVariable>(*band, "Height", static_cast<int>(height));
    setVar<Core::IntegerVariable>(*band, "DrawMode", 0);
    colour(*band, 0.05f, 0.03f, 0.12f, 0.7f);
    part.addChild(band);
    const float top = 240 - height / 2 + kInside;
    for (int i = 0; i < lines; ++i) {
        Ref<EFX::TextEffect> line = text(i ? name + ", second line" : name, i ? second : first, 0, start, end);
        const float centre = top + kCapitals / 2 + i * (kCapitals + kGap);
        setVar<Core::Vector2Variable>(*line, "Position", 320.0f, centre + kHang);
        setVar<Core::Vector2Variable>(*line, "Scale", 1.5f, 1.5f);
        colour(*line, 1.0f, 0.95f, 0.7f, 1.0f);
        part.addChild(line);
    }
}

// "tunnel.png" (alias "bands"), the tunnel's wall: 1 x 64, four soft bands
// of the checker's two colours along the tube, the same all round it. The
// tube's closing column of quads runs its texture coordinate from the last
// column's back to 0, a whole texture width squeezed into one column: any
// pattern around the tube would draw a spiral of stripes there (the twist
// winds that column round), and on a wider picture, even one the same all
// round, that squeeze picks a coarser mipmap there than beside it, a sliver
// of the bands' mean colour along the tube. One texel across, the picture
// gives every column the same mipmap. Mipmapped (filter 5).
//
// "cover.jpg" (alias "cover"): the gradient of "sample.jpg" at 1024 x 1024,
// which the spline brush lays over the screen around its trail. The brush
// clamps its picture's coordinates to its edges, where the linear filter
// takes in the border colour for half a texel; with at least as many texels
// as the screen has pixels across and down, that half texel lies beyond the
// outermost pixels' centres. Filter 1.
void addPathContent(Core::KXCFormat& kxc) {
    constexpr int kSide = 64;
    constexpr double kTwoPi = 6.283185307179586;
    std::vector<uint8_t> px(size_t(kSide) * 4);
    const double yellow[3] = {240, 200, 60}, blue[3] = {30, 40, 90};
    for (int y = 0; y < kSide; ++y) {
        const double w = 0.5 + 0.5 * std::cos(kTwoPi * 2 * y / kSide);
        uint8_t* p = &px[size_t(y) * 4];
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::lround(blue[c] + w * (yellow[c] - blue[c])));
        p[3] = 255;
    }
    kxc.add(mkdemo::imageResource("tunnel.png", mkdemo::encodePNG(px, 1, kSide), Img::FORMAT_RGBA, "bands"));
    Rend::TextureRegistry::instance().add(Ref<Rend::Texture>(mkdemo::textureImage("tunnel.png", 5)));
    constexpr int kCover = 1024;
    kxc.add(mkdemo::imageResource("cover.jpg", mkdemo::encodeJPEG(mkdemo::gradientRGB(kCover), kCover, kCover),
                                  Img::FORMAT_RGB, "cover"));
    Rend::TextureRegistry::instance().add(Ref<Rend::Texture>(mkdemo::textureImage("cover.jpg", 1)));
}

// The path and geometry effects: a tunnel walled with "tunnel.png", then a
// deformer over the tile with the spline brush revealing it along its trail
// through the gradient ("cover.jpg"), then a tentacle chasing its effector.
// Added after the other effects (addEffects registers the math classes the
// envelopes need).
void addPathEffects(EFX::Sequence& intro, EFX::Sequence& mainA, EFX::Sequence& mainB) {
    // Drawn over the other effects, each over the whole of its part.
    const float a0 = intro.getInterval().getStart(), a1 = intro.getInterval().getEnd();
    Ref<EFX::TunnelEffect> tunnel = effect<EFX::TunnelEffect>("Tunnel", a0, a1);
    setVar<Core::StringVariable>(*tunnel, "Texture", std::string("tunnel.png"));
    intro.addChild(tunnel);

    const float b0 = mainA.getInterval().getStart(), b1 = mainA.getInterval().getEnd();
    Ref<EFX::DeformerEffect> deformer = effect<EFX::DeformerEffect>("Deformer", b0, b1);
    // The deformer repeats its picture: the tile, which has no seam.
    setVar<Core::StringVariable>(*deformer, "Texture", std::string("tile"));
    setVar<Core::IntegerVariable>(*deformer, "Operator", 1);
    setVar<Core::FloatVariable>(*deformer, "Radius", 0.2f);
    setVar<Core::FloatVariable>(*deformer, "Pressure", 0.1f);
    Core::dynamicRef<Core::Vector2Variable>(deformer->Core::VariableMap::find("Position"))
        ->setEnvelope(path({{b0, 0.2f, 0.3f}, {(b0 + b1) / 2, 0.8f, 0.5f}, {b1, 0.3f, 0.7f}}));
    mainA.addChild(deformer);
    Ref<EFX::SplineBrushEffect> brush = effect<EFX::SplineBrushEffect>("Spline brush", b0, b1);
    setVar<Core::StringVariable>(*brush, "Texture", std::string("cover"));
    setVar<Core::StringVariable>(*brush, "Brush", std::string("brush.png"));
    setVar<Core::FloatVariable>(*brush, "Dissolve", 0.8f);
    setVar<Core::FloatVariable>(*brush, "BrushSize", 48.0f);
    Core::dynamicRef<Core::Vector2Variable>(brush->Core::VariableMap::find("Position"))
        ->setEnvelope(path({{b0, 60, 80}, {b0 + (b1 - b0) / 3, 580, 160}, {b0 + 2 * (b1 - b0) / 3, 80, 320},
                            {b1, 580, 420}}));
    mainA.addChild(brush);

    // The tentacle rises from the bottom's middle: 24 soft discs, shrinking
    // towards the tip and overlapping along it, that wave after an effector
    // swinging beyond their reach from side to side over the top. Its pose
    // carries over between frames. A joint turns at most 0.03 rad away from
    // the angle the joints before it last gave it, the root at most that far
    // from straight up: to lean over, the chain bends all along its length.
    // Where the effector lies further over than it can bend, below the
    // root's level, it arches over with its tip drooping; swinging back over
    // the top, its tip leads (a joint turns with every joint before it) and
    // an S-shaped wave runs along it. Each joint turns at most the default
    // 0.002 rad an iteration: a turn carries every joint after it, so one
    // iteration turns the last segment by up to 23 times that, and at 0.01
    // the chain swung past the effector and back from frame to frame.
    const float c0 = mainB.getInterval().getStart(), c1 = mainB.getInterval().getEnd();
    Ref<EFX::TentacleEffect> tentacle = effect<EFX::TentacleEffect>("Tentacle", c0, c1);
    setVar<Core::StringVariable>(*tentacle, "Texture", std::string("dot"));
    setVar<Core::IntegerVariable>(*tentacle, "Num. Joints", 24);
    setVar<Core::FloatVariable>(*tentacle, "Length", 340.0f);
    setVar<Core::FloatVariable>(*tentacle, "Start Size", 110.0f);
    setVar<Core::FloatVariable>(*tentacle, "End Size", 24.0f);
    setVar<Core::FloatVariable>(*tentacle, "Direction", 1.5707964f); // up the screen
    setVar<Core::FloatVariable>(*tentacle, "Min. Angle", -0.03f);
    setVar<Core::FloatVariable>(*tentacle, "Max. Angle", 0.03f);
    constexpr float kRootX = 320, kRootY = 470;
    setVar<Core::Vector2Variable>(*tentacle, "Position", kRootX, kRootY);
    setVar<Core::Vector4Variable>(*tentacle, "Color", 0.9f, 0.25f, 0.5f, 1.0f);
    // The effector on a circle of 450 units round the root, at 1.75 sin(3 pi
    // s) rad to the left of straight up at the fraction s of the part (left
    // at s = 1/6, right at 1/2, left at 5/6, up at the end), through keys
    // every 48th of the part.
    Ref<Math::Vector2Envelope> swing(new Math::Vector2Envelope);
    constexpr int kKeys = 48;
    constexpr double kPi = 3.141592653589793;
    for (int i = 0; i <= kKeys; ++i) {
        const double s = static_cast<double>(i) / kKeys, angle = 1.75 * std::sin(3 * kPi * s);
        const float t = c0 + (c1 - c0) * static_cast<float>(s);
        swing->getComponent(0)->insertKey(Math::createLinearKey(kRootX - static_cast<float>(450 * std::sin(angle)), t));
        swing->getComponent(1)->insertKey(Math::createLinearKey(kRootY - static_cast<float>(450 * std::cos(angle)), t));
    }
    Core::dynamicRef<Core::Vector2Variable>(tentacle->Core::VariableMap::find("Effector"))->setEnvelope(swing);
    mainB.addChild(tentacle);
}

// The timeline: an intro, a main part in two halves and an outro.
// The spans are fractions of the track's length.
Ref<EFX::Track> buildTrack(float end) {
    Ref<EFX::Track> track(new EFX::Track);
    track->setName("Sample");
    track->setInterval(EFX::TimeInterval(0.0f, end));
    Ref<EFX::Sequence> intro = sequence("Intro", 0.0f, end * 0.2f);
    Ref<EFX::Sequence> main = sequence("Main", end * 0.2f, end * 0.8f);
    Ref<EFX::Sequence> mainA = sequence("Main A", end * 0.2f, end * 0.5f);
    Ref<EFX::Sequence> mainB = sequence("Main B", end * 0.5f, end * 0.8f);
    main->addChild(mainA);
    main->addChild(mainB);
    Ref<EFX::Sequence> outro = sequence("Outro", end * 0.8f, end);
    track->addChild(intro);
    track->addChild(main);
    track->addChild(outro);
    track->addChild(mkdemo::glslSequences(end));
    mkdemo::addEffects(*track, end);
    // The title over the intro and the closing lines over the outro, each
    // added after its part's pictures: the closing lines fade out over the
    // outro's last 1.5 s.
    addCaption(*intro, "Title", "KX PLAYER", nullptr, 0.0f, end * 0.2f, end * 0.2f);
    addCaption(*outro, "Closing", "KX PLAYER", "THE END", end * 0.8f, end, end * 0.8f + end * 0.2f * 0.625f);
    // The path effects on the draft's first 16 s, in parts of their own.
    Ref<EFX::Sequence> paths = sequence("Paths", 0.0f, end * 0.8f);
    paths->addChild(background("paths background", 0.0f, end * 0.8f));
    Ref<EFX::Sequence> tunnelPart = sequence("Paths 1", 0.0f, end * 0.2f);
    Ref<EFX::Sequence> brushPart = sequence("Paths 2", end * 0.2f, end * 0.5f);
    Ref<EFX::Sequence> tentaclePart = sequence("Paths 3", end * 0.5f, end * 0.8f);
    paths->addChild(tunnelPart);
    paths->addChild(brushPart);
    paths->addChild(tentaclePart);
    addPathEffects(*tunnelPart, *brushPart, *tentaclePart);
    track->addChild(paths);
    return track;
}

// "font.ttf": the Debian DejaVu Sans Mono Bold face at 32 pixels, read from
// where configure found it.
kxtool::InputError addFont(Core::KXCFormat& kxc) {
    std::string bytes;
    kxtool::InputError error = kxtool::readInputFile(KX_DEMO_FONT, bytes, 0xFFFFFFFFull);
    if (!error.empty()) return error;
    if (bytes.empty()) return {"is empty"};
    Ref<Rend::FontResource> font(new Rend::FontResource);
    font->setName("font.ttf");
    font->setData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    Core::dynamicRef<Core::IntegerProperty>(font->find("Height"))->setValue(32);
    kxc.add(Ref<Core::Resource>(font));
    return {};
}

bool writeContainer(Core::KXCFormat& kxc, const std::string& path) {
    if (path.find(".kxz") != std::string::npos) {
        Core::gzfilebuf buf;
        if (!buf.open(path.c_str(), std::ios::out | std::ios::binary)) return false;
        std::ostream os(&buf);
        kxc.write(os);
        return os.good() && buf.close();
    }
    std::ofstream os(path, std::ios::binary);
    kxc.write(os);
    os.close();
    return static_cast<bool>(os);
}

} // namespace

// At most three hours, for the track and for the tune: the tune's samples
// (two channels of 32-bit floats at 44.1 kHz) then take under 4 GiB, what
// one container entry holds, and a float time still tells milliseconds
// apart.
constexpr double kMostSeconds = 10800;
constexpr int kRate = 44100;

const char kSynopsis[] =
    "mkdemo OUTDIR [--track-end S] [--music-seconds S] [--no-music] [--no-track] [--only kxc|kxz] [--fuzz-seeds]";
const std::vector<kxtool::Option> kOptions = {
    {"--track-end", "S", "the track ends at S seconds: above 0, at most 10800 (default 50)"},
    {"--music-seconds", "S", "the tune lasts S seconds: 0 to 10800, not less than the track (default 54)"},
    {"--no-music", nullptr, "no music entry"},
    {"--no-track", nullptr, "no \"track.efx\" entry"},
    {"--only", "kxc|kxz", "write demo.kxc alone or demo.kxz alone (default both)"},
    {"--fuzz-seeds", nullptr, "write the track fuzz target's seeds into OUTDIR instead"},
};

int build(int argc, char** argv) {
    kxtool::CommandLine line("mkdemo", kSynopsis, kOptions);
    if (const int status = line.read(argc, argv); status != kxtool::CommandLine::kGoOn) return status;
    Options opt;
    std::string trackEnd = "50", musicSeconds = "54"; // as given, for the lines that name them
    for (const kxtool::Argument& a : line.arguments()) {
        if (a.is("--track-end")) {
            double end = 0;
            if (!kxtool::parseDecimal(a.text, 0.0, kMostSeconds, end) || !(static_cast<float>(end) > 0))
                return line.refuse(a, "a number of seconds above 0 and at most 10800");
            opt.trackEnd = static_cast<float>(end);
            trackEnd = a.text;
        } else if (a.is("--music-seconds")) {
            if (!kxtool::parseDecimal(a.text, 0.0, kMostSeconds, opt.musicSeconds))
                return line.refuse(a, "a number of seconds from 0 to 10800");
            musicSeconds = a.text;
        } else if (a.is("--no-music")) {
            opt.music = false;
        } else if (a.is("--no-track")) {
            opt.track = false;
        } else if (a.is("--only")) {
            if (a.text != "kxc" && a.text != "kxz") return line.refuse(a, "kxc or kxz");
            opt.only = a.text;
        } else if (a.is("--fuzz-seeds")) {
            opt.fuzzSeeds = true;
        }
    }
    const std::vector<std::string> operands = line.operands();
    if (operands.empty()) return line.refuse("OUTDIR is missing");
    if (operands.size() > 1) return line.refuse("one OUTDIR only: " + kxtool::shown(operands[1]) + " is one too many");
    const std::string dir = operands[0];
    // The player's clock is the music's position, which stops at the tune's
    // end: a track that ends later would play until Escape.
    const double tuneEnd = static_cast<double>(mkdemo::tuneFrames(kRate, opt.musicSeconds)) / kRate;
    if (opt.music && opt.track && !opt.fuzzSeeds && static_cast<float>(tuneEnd) < opt.trackEnd)
        return line.refuse("--music-seconds " + kxtool::shown(musicSeconds) + " is shorter than --track-end " +
                           kxtool::shown(trackEnd) + ": the player would not reach the track's end");
    // Where it writes is checked before anything is made.
    std::vector<std::string> files;
    for (const char* name : {"demo.kxc", "demo.kxz"})
        if (!opt.fuzzSeeds && (opt.only.empty() || std::string(name) == "demo." + opt.only)) files.push_back(dir + "/" + name);
    if (const std::string why = kxtool::unwritableFolder(dir); !why.empty())
        return line.refuse("cannot write into " + dir + ": " + why);
    for (const std::string& path : files)
        if (const std::string why = kxtool::unwritableFile(path); !why.empty())
            return line.refuse("cannot write " + path + ": " + why);

    Core::registerCreators();
    Math::registerCreators();  // the envelopes of animated parameters
    EFX::registerCreators();


    Core::KXCFormat kxc;

    // Images, textures of each kind and named render-state sets.
    mkdemo::addRenderContent(kxc);
    mkdemo::addStateShaders();
    // Meshes, then the scene library "scenes.sg" that shows them.
    mkdemo::addMeshContent(kxc);
    mkdemo::addStateMeshes(kxc);
    mkdemo::addLWOContent(kxc);
    mkdemo::addSceneContent(kxc);
    mkdemo::addStateNodes(*SG::SceneRegistry::instance().find("main")->getRoot());
    const kxtool::InputError font = addFont(kxc);
    if (!font.empty()) {
        std::cerr << "mkdemo: cannot read the font " << KX_DEMO_FONT << ": " << font.why << "\n";
        return 1;
    }
    mkdemo::addGLSLContent(kxc);
    mkdemo::addPictureContent(kxc);
    addPathContent(kxc);

    // The track is made once the registries hold what its effects find.
    Ref<EFX::Track> sample = buildTrack(kDraftLength);
    mkdemo::addPictureSequences(*sample, kPicturesLength);
    layOut(*sample, opt.trackEnd);
    if (opt.fuzzSeeds) return mkdemo::writeTrackSeeds(dir, sample) ? 0 : 1;

    if (opt.track) {
        Ref<EFX::TrackResource> track(new EFX::TrackResource);
        track->setTrack(sample);
        kxc.add(Ref<Core::Resource>(track));
    }
    mkdemo::addPresetResource(kxc, opt.trackEnd);
    if (opt.music) {
        std::string ogg = mkdemo::encodeOggVorbis(mkdemo::synthesiseTune(kRate, opt.musicSeconds), kRate);
        if (ogg.empty()) {
            std::cerr << "mkdemo: the music could not be encoded\n";
            return 1;
        }
        Ref<Core::Resource> music(new Core::Resource);
        music->setName("music.ogg");
        music->setData(ogg.data(), static_cast<uint32_t>(ogg.size()));
        kxc.add(music);
    }

    for (const std::string& path : files) {
        if (!writeContainer(kxc, path)) {
            std::cerr << "mkdemo: cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}

// Whatever stops the build ends it with one line and status 1.
int main(int argc, char** argv) {
    try {
        return build(argc, argv);
    } catch (const std::bad_alloc& e) {
        std::cerr << "mkdemo: " << Core::memoryText(e, "the sample is too large for memory") << "\n";
    } catch (const std::exception& e) {
        std::cerr << "mkdemo: " << e.what() << "\n";
    }
    return 1;
}
