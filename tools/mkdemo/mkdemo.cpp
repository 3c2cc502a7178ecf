// mkdemo OUTDIR [options]: builds the bundled sample demo, "demo.kxc" and its
// gzip form "demo.kxz", from the project's own writers. The output is the same
// bytes on every run. The options make variants for tests:
//   --track-end S      the track ends at S seconds (default 20)
//   --music-seconds S  length of the tune (default 24)
//   --no-music         no music entry
//   --no-track         no "track.efx" entry
//   --only kxc|kxz     write one of the two files
//   --fuzz-seeds       write the track fuzz target's seeds instead

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "core/CreatorRegistry.h"
#include "core/GzStream.h"
#include "core/KXCFormat.h"
#include "core/MathRegistration.h"
#include "core/Registration.h"
#include "effects/EffectNode.h"
#include "effects/Registration.h"
#include "effects/TrackResource.h"
#include "effect_content.h"
#include "fuzz_seeds.h"
#include "picture_content.h"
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

// The timeline: an intro, a main part in two halves and an outro.
// The spans are fractions of the track's length.
Ref<EFX::Track> buildTrack(float end) {
    Ref<EFX::Track> track(new EFX::Track);
    track->setName("Sample");
    track->setInterval(EFX::TimeInterval(0.0f, end));
    Ref<EFX::Sequence> intro = sequence("Intro", 0.0f, end * 0.2f);
    Ref<EFX::Sequence> main = sequence("Main", end * 0.2f, end * 0.8f);
    main->addChild(sequence("Main A", end * 0.2f, end * 0.5f));
    main->addChild(sequence("Main B", end * 0.5f, end * 0.8f));
    Ref<EFX::Sequence> outro = sequence("Outro", end * 0.8f, end);
    track->addChild(intro);
    track->addChild(main);
    track->addChild(outro);
    mkdemo::addEffects(*track, end);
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
    Math::registerCreators();  // the envelopes of animated parameters
    EFX::registerCreators();

    Ref<EFX::Track> sample = buildTrack(opt.trackEnd);
    mkdemo::addPictureSequences(*sample, opt.trackEnd);
    if (opt.fuzzSeeds) return mkdemo::writeTrackSeeds(dir, sample) ? 0 : 1;

    Core::KXCFormat kxc;

    // Images, textures of each kind and named render-state sets.
    mkdemo::addRenderContent(kxc);
    mkdemo::addPictureContent(kxc);

    if (opt.track) {
        Ref<EFX::TrackResource> track(new EFX::TrackResource);
        track->setTrack(sample);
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
