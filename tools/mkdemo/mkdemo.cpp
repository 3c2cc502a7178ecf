// mkdemo OUTDIR [options]: builds the bundled sample demo, "demo.kxc" and its
// gzip form "demo.kxz", from the project's own writers. The output is the same
// bytes on every run. The options make variants for tests:
//   --track-end S      the track ends at S seconds (default 20)
//   --music-seconds S  length of the tune (default 24)
//   --no-music         no music entry
//   --no-track         no "track.efx" entry
//   --only kxc|kxz     write one of the two files
//   --fuzz-seeds       write the track fuzz target's seeds instead

#include <array>
#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "core/CreatorRegistry.h"
#include "core/Envelope.h"
#include "core/GzStream.h"
#include "core/KXCFormat.h"
#include "core/Registration.h"
#include "effects/DeformerEffect.h"
#include "effects/EffectNode.h"
#include "effects/Registration.h"
#include "effects/SplineBrushEffect.h"
#include "effects/TentacleEffect.h"
#include "effects/TrackResource.h"
#include "effects/TunnelEffect.h"
#include "effect_content.h"
#include "fuzz_seeds.h"
#include "render_content.h"
#include "synth.h"

namespace {

using Core::Ref;

struct Options {
    float trackEnd = 20.0f;
    double musicSeconds = 24.0;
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

// The path and geometry effects: a tunnel over the checker, then a deformer
// over the checker with the spline brush revealing it along its trail through
// the gradient, then a tentacle chasing its effector. Added after the other
// effects (addEffects registers the math classes the envelopes need).
void addPathEffects(EFX::Sequence& intro, EFX::Sequence& mainA, EFX::Sequence& mainB) {
    // Drawn over the other effects, in the later part of the intro and of Main A.
    const float a1 = intro.getInterval().getEnd();
    const float a0 = (intro.getInterval().getStart() + a1) / 2;
    Ref<EFX::TunnelEffect> tunnel = effect<EFX::TunnelEffect>("Tunnel", a0, a1);
    setVar<Core::StringVariable>(*tunnel, "Texture", std::string("sample.png"));
    intro.addChild(tunnel);

    const float b1 = mainA.getInterval().getEnd();
    const float b0 = b1 - (b1 - mainA.getInterval().getStart()) * 0.25f;
    Ref<EFX::DeformerEffect> deformer = effect<EFX::DeformerEffect>("Deformer", b0, b1);
    setVar<Core::StringVariable>(*deformer, "Texture", std::string("sample.png"));
    setVar<Core::IntegerVariable>(*deformer, "Operator", 1);
    setVar<Core::FloatVariable>(*deformer, "Radius", 0.2f);
    setVar<Core::FloatVariable>(*deformer, "Pressure", 0.1f);
    Core::dynamicRef<Core::Vector2Variable>(deformer->Core::VariableMap::find("Position"))
        ->setEnvelope(path({{b0, 0.2f, 0.3f}, {(b0 + b1) / 2, 0.8f, 0.5f}, {b1, 0.3f, 0.7f}}));
    mainA.addChild(deformer);
    Ref<EFX::SplineBrushEffect> brush = effect<EFX::SplineBrushEffect>("Spline brush", b0, b1);
    setVar<Core::StringVariable>(*brush, "Texture", std::string("sample.jpg"));
    setVar<Core::StringVariable>(*brush, "Brush", std::string("brush.png"));
    setVar<Core::FloatVariable>(*brush, "Dissolve", 0.8f);
    setVar<Core::FloatVariable>(*brush, "BrushSize", 48.0f);
    Core::dynamicRef<Core::Vector2Variable>(brush->Core::VariableMap::find("Position"))
        ->setEnvelope(path({{b0, 60, 80}, {b0 + (b1 - b0) / 3, 580, 160}, {b0 + 2 * (b1 - b0) / 3, 80, 320},
                            {b1, 580, 420}}));
    mainA.addChild(brush);

    // The tentacle's pose carries over between frames; it ends before Main B so
    // that a frame at Main B's end does not bend it for a later grab.
    const float c0 = mainB.getInterval().getStart(), c1 = mainB.getInterval().getEnd() - 0.5f;
    Ref<EFX::TentacleEffect> tentacle = effect<EFX::TentacleEffect>("Tentacle", c0, c1);
    Core::dynamicRef<Core::Vector2Variable>(tentacle->Core::VariableMap::find("Effector"))
        ->setEnvelope(path({{c0, 320, 240}, {(c0 + c1) / 2, 400, 60}, {c1, 420, 420}}));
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
    mkdemo::addEffects(*track, end);
    addPathEffects(*intro, *mainA, *mainB);
    return track;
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

int usage() {
    std::cerr << "usage: mkdemo OUTDIR [--track-end S] [--music-seconds S] [--no-music] [--no-track] [--only kxc|kxz] [--fuzz-seeds]\n";
    return 2;
}

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string dir = argv[1];
    Options opt;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--track-end" && i + 1 < argc) opt.trackEnd = std::strtof(argv[++i], nullptr);
        else if (a == "--music-seconds" && i + 1 < argc) opt.musicSeconds = std::strtod(argv[++i], nullptr);
        else if (a == "--no-music") opt.music = false;
        else if (a == "--no-track") opt.track = false;
        else if (a == "--only" && i + 1 < argc) opt.only = argv[++i];
        else if (a == "--fuzz-seeds") opt.fuzzSeeds = true;
        else return usage();
    }
    Core::registerCreators();
    EFX::registerCreators();

    if (opt.fuzzSeeds) return mkdemo::writeTrackSeeds(dir, buildTrack(opt.trackEnd)) ? 0 : 1;

    Core::KXCFormat kxc;

    // Images, textures of each kind and named render-state sets.
    mkdemo::addRenderContent(kxc);

    if (opt.track) {
        Ref<EFX::TrackResource> track(new EFX::TrackResource);
        track->setTrack(buildTrack(opt.trackEnd));
        kxc.add(Ref<Core::Resource>(track));
    }
    if (opt.music) {
        const int rate = 44100;
        std::string ogg = mkdemo::encodeOggVorbis(mkdemo::synthesiseTune(rate, opt.musicSeconds), rate);
        if (ogg.empty()) {
            std::cerr << "mkdemo: the music could not be encoded\n";
            return 1;
        }
        Ref<Core::Resource> music(new Core::Resource);
        music->setName("music.ogg");
        music->setData(ogg.data(), static_cast<uint32_t>(ogg.size()));
        kxc.add(music);
    }

    for (const char* name : {"demo.kxc", "demo.kxz"}) {
        if (!opt.only.empty() && std::string(name) != "demo." + opt.only) continue;
        const std::string path = dir + "/" + name;
        if (!writeContainer(kxc, path)) {
            std::cerr << "mkdemo: cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
