// mkdemo OUTDIR: builds the bundled sample demo, "demo.kxc" and its gzip form
// "demo.kxz", from the project's own writers. The output is the same bytes on
// every run.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "core/CreatorRegistry.h"
#include "core/GzStream.h"
#include "core/KXCFormat.h"
#include "core/Registration.h"
#include "effects/EffectNode.h"
#include "effects/Registration.h"
#include "effects/TrackResource.h"
#include "synth.h"

namespace {

using Core::Ref;

const float kTrackEnd = 20.0f;
const double kMusicSeconds = 24.0;

Ref<EFX::Sequence> sequence(const std::string& name, float start, float end) {
    Ref<EFX::Sequence> s(new EFX::Sequence);
    s->setName(name);
    s->setInterval(EFX::TimeInterval(start, end));
    return s;
}

// The timeline: an intro, a main part in two halves and an outro.
Ref<EFX::Track> buildTrack() {
    Ref<EFX::Track> track(new EFX::Track);
    track->setName("Sample");
    track->setInterval(EFX::TimeInterval(0.0f, kTrackEnd));
    Ref<EFX::Sequence> intro = sequence("Intro", 0.0f, 4.0f);
    Ref<EFX::Sequence> main = sequence("Main", 4.0f, 16.0f);
    main->addChild(sequence("Main A", 4.0f, 10.0f));
    main->addChild(sequence("Main B", 10.0f, 16.0f));
    Ref<EFX::Sequence> outro = sequence("Outro", 16.0f, kTrackEnd);
    track->addChild(intro);
    track->addChild(main);
    track->addChild(outro);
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

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: mkdemo OUTDIR\n";
        return 2;
    }
    const std::string dir = argv[1];
    Core::registerCreators();
    EFX::registerCreators();

    Core::KXCFormat kxc;

    const int rate = 44100;
    std::string ogg = mkdemo::encodeOggVorbis(mkdemo::synthesiseTune(rate, kMusicSeconds), rate);
    if (ogg.empty()) {
        std::cerr << "mkdemo: the music could not be encoded\n";
        return 1;
    }
    Ref<Core::Resource> music(new Core::Resource);
    music->setName("music.ogg");
    music->setData(ogg.data(), static_cast<uint32_t>(ogg.size()));

    Ref<EFX::TrackResource> track(new EFX::TrackResource);
    track->setTrack(buildTrack());

    kxc.add(Ref<Core::Resource>(track));
    kxc.add(music);

    for (const char* name : {"demo.kxc", "demo.kxz"}) {
        const std::string path = dir + "/" + name;
        if (!writeContainer(kxc, path)) {
            std::cerr << "mkdemo: cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
