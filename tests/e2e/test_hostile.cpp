// Hostile containers, written here with the project's own writers, played by
// the real player: each ends in its stated outcome and message. The cases
// that would take much memory without the player's limits run under an
// address-space limit (`ulimit -v`), except in sanitizer builds, whose
// shadow memory cannot live under one.
#include <png.h>

#include <algorithm>
#include <cstring>

#include "core/CreatorRegistry.h"
#include "core/GzStream.h"
#include "core/KXCFormat.h"
#include "core/Registration.h"
#include "e2e/player_run.h"
#include "effects/EffectNode.h"
#include "effects/Registration.h"
#include "effects/TrackResource.h"
#include "render/GLSLResource.h"
#include "render/PBufferWIN32.h"
#include "render/Registration.h"
#include "render/RendResource.h"
#include "render/Shader.h"
#include "render/TextureKinds.h"
#include "render/img/ImageManager.h"
#include "render/img/ImageResource.h"
#include "render/img/test_codecs.h"
#include "sanitized.h"


using namespace e2e;
using namespace std::chrono_literals;
using Core::Ref;

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;

// The limit for a memory case: what the player took for a benign container on
// this machine (the driver's threads and the audio stack vary with it) plus
// what the case may add with the limits in force.
uint64_t addressSpace(uint64_t baseline, uint64_t extra) {
#ifdef KX_TEST_SANITIZED
    (void)baseline;
    (void)extra;
    return 0;
#else
    return baseline + extra;
#endif
}

struct Writers {
    Writers() {
        Core::registerCreators();
        EFX::registerCreators();
        Rend::registerCreators();
        Img::ImageManager::instance();  // registers "ImageResource"
    }
};

Ref<Core::Resource> trackEndingAt(float end) {
    Ref<EFX::Track> track(new EFX::Track);
    track->setName("Hostile");
    track->setInterval(EFX::TimeInterval(0.0f, end));
    Ref<EFX::TrackResource> r(new EFX::TrackResource);
    r->setTrack(track);
    return r;
}

// A renderer resource of pbuffer textures, one per size, named "p0", "p1", ...
Ref<Core::Resource> pbufferTextures(const std::vector<std::pair<int, int>>& sizes) {
    Rend::TextureRegistry::destroy();
    Rend::ShaderRegistry::destroy();
    Rend::TextureRegistry& textures = Rend::TextureRegistry::instance();
    for (size_t i = 0; i < sizes.size(); ++i) {
        Ref<Rend::PBuffer> p(new Rend::PBufferWIN32());
        p->setName("p" + std::to_string(i));
        p->setSize(sizes[i].first, sizes[i].second, false);
        textures.add(Ref<Rend::Texture>(new Rend::PBufferTexture(p)));
    }
    return Ref<Core::Resource>(new Rend::RendResource());
}

// A grey PNG of one flat value: large when decoded, small as a file.
std::vector<uint8_t> flatPNG(int side) {
    std::vector<uint8_t> grey(size_t(side) * side, 90);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = side;
    image.height = side;
    image.format = PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    std::vector<uint8_t> out;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, grey.data(), 0, nullptr)) return out;
    out.resize(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, grey.data(), 0, nullptr)) out.clear();
    out.resize(size);
    return out;
}

Ref<Core::Resource> imageResource(const std::string& name, const std::vector<uint8_t>& png) {
    Ref<Img::ImageResource> r(new Img::ImageResource());
    r->setName(name);
    r->setData(png.data(), static_cast<uint32_t>(png.size()));
    Core::dynamicRef<Core::IntegerProperty>(r->find("Format"))->setValue(Img::FORMAT_RGBA);
    return r;
}

Ref<Core::Resource> blob(const std::string& name, size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 131u + 7u);
    Ref<Core::Resource> r(new Core::Resource);
    r->setName(name);
    r->setData(data.data(), static_cast<uint32_t>(data.size()));
    return r;
}

std::string containerBytes(const std::vector<Ref<Core::Resource>>& entries) {
    Core::KXCFormat kxc;
    for (const auto& e : entries) kxc.add(e);
    std::ostringstream os;
    kxc.write(os);
    return os.str();
}

std::string gzip(const std::string& data) {
    const std::string path = runRoot() + "/hostile-gzip.kxz";
    {
        Core::gzfilebuf buf;
        EXPECT_TRUE(buf.open(path.c_str(), std::ios::out | std::ios::binary));
        std::ostream os(&buf);
        os.write(data.data(), static_cast<std::streamsize>(data.size()));
        os.flush();
        buf.close();
    }
    return readAll(path);
}

std::string flipped(std::string s, size_t at) {
    s[at] = static_cast<char>(s[at] ^ 0x5A);
    return s;
}

uint32_t entryCount(const std::string& container) {
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= uint32_t(uint8_t(container[6 + i])) << (8 * i);
    return n;
}

struct Case {
    Case(std::string n, std::string file, std::string data, int st, std::vector<std::string> msgs)
        : name(std::move(n)), fileName(std::move(file)), bytes(std::move(data)), status(st), messages(std::move(msgs)) {}
    std::string name;
    std::string fileName;  // "demo.kxc" or "demo.kxz"
    std::string bytes;
    int status;
    std::vector<std::string> messages;  // each must appear on stderr
    uint64_t extraAddressSpace = 0;     // not 0: a memory case, run under a limit
    std::string countLinesWith;         // when set, lines holding it number `lines`
    int lines = 0;
};

// A case of "demo.kxc" whose `message` is the only line holding `word`.
Case oneLine(std::string name, std::string data, int status, std::string message, std::string word,
             uint64_t extraAddressSpace = 0) {
    Case c{std::move(name), "demo.kxc", std::move(data), status, {std::move(message)}};
    c.countLinesWith = std::move(word);
    c.lines = 1;
    c.extraAddressSpace = extraAddressSpace;
    return c;
}

} // namespace

TEST(HostileContainers, EndInTheirStatedOutcome) {
    Writers writers;
    std::vector<Case> cases;

    // Pbuffers the limits refuse are told on one line for all of them.
    const std::string limits = "at most 32 pbuffers and 67108864 pixels in all";
    auto pbuffers = [](int count, int side) {
        return containerBytes({pbufferTextures(std::vector<std::pair<int, int>>(count, {side, side})),
                               trackEndingAt(0.3f)});
    };
    // 33 small pbuffers: the last one is not made, and named; 32 of about
    // 2.4 MiB each are.
    cases.push_back(oneLine("33 pbuffers", pbuffers(33, 16), 0, "1 pbuffer not made: " + limits + " (\"p32\", 16 x 16)",
                            "not made", 256 * kMiB));
    cases.push_back(oneLine("2000 pbuffers", pbuffers(2000, 16), 0,
                            "1968 pbuffers not made: " + limits + " (the first \"p32\", 16 x 16)", "not made",
                            256 * kMiB));
    // Eight of 4096 x 4096: four make 64 Mi pixels (about 180 MiB each; eight
    // would not fit), the other four are refused.
    cases.push_back(oneLine("pbuffers past 64 Mi pixels", pbuffers(8, 4096), 0,
                            "4 pbuffers not made: " + limits + " (the first \"p4\", 4096 x 4096)", "not made",
                            1024 * kMiB));
    {
        // Six flat 8192 x 8192 images decoded as RGBA, 256 MiB each: four
        // fill the total, the other two give no image and say so.
        const std::vector<uint8_t> png = flatPNG(8192);
        ASSERT_FALSE(png.empty());
        std::vector<Ref<Core::Resource>> entries;
        for (int i = 0; i < 6; ++i) entries.push_back(imageResource("flat" + std::to_string(i) + ".png", png));
        entries.push_back(trackEndingAt(0.3f));
        Case c{"images past 1 GiB", "demo.kxc", containerBytes(entries), 0,
               {"Image \"flat4.png\" not loaded: more pixels than the images' total leaves room for\n",
                "Image \"flat5.png\" not loaded: "}};
        c.countLinesWith = "not loaded";
        c.lines = 2;
        c.extraAddressSpace = 1280 * kMiB;  // 1 GiB of pixels; six images would not fit
        cases.push_back(c);
    }

    // Damaged gzip streams of a good container.
    const std::string good = containerBytes({blob("a.bin", 40000), blob("b.bin", 3000), trackEndingAt(0.3f)});
    const std::string gz = gzip(good);
    ASSERT_GT(gz.size(), 100u);
    cases.push_back({".kxz with a flipped check byte", "demo.kxz", flipped(gz, gz.size() - 7), 1,
                     {"std::runtime_error: Damaged KXZ file: ", "incorrect data check"}});
    cases.push_back({".kxz with a flipped deflate byte", "demo.kxz", flipped(gz, gz.size() / 2), 1,
                     {"std::runtime_error: Damaged KXZ file: "}});
    cases.push_back({".kxz cut in half", "demo.kxz", gz.substr(0, gz.size() / 2), 1,
                     {"std::runtime_error: Damaged KXZ file: ", "unexpected end of file"}});

    // Plain containers cut inside their last entry.
    const std::string noTrack = containerBytes({blob("a.bin", 100), blob("last.bin", 5000)});
    cases.push_back({".kxc cut inside its last entry's data", "demo.kxc", noTrack.substr(0, noTrack.size() - 2000), 1,
                     {"Truncated container: entry 2 of 2 (last.bin)"}});
    const size_t trackAt = good.find(std::string("track.efx\0", 10));
    ASSERT_NE(trackAt, std::string::npos);
    // After the name: the block size (0), the track's header, then its tree.
    const size_t treeAt = trackAt + 10 + 4 + 6;
    ASSERT_LT(treeAt + 8, good.size());
    const std::string inTree = good.substr(0, treeAt + (good.size() - treeAt) / 2);
    cases.push_back({".kxc cut inside the track's tree", "demo.kxc", inTree, 1,
                     {"Truncated container: entry " + std::to_string(entryCount(good)) + " of " +
                      std::to_string(entryCount(good)) + " (track.efx)"}});

    // An entry whose class name, 1 MiB long, holds line breaks: the message
    // quotes it as one short line.
    {
        std::string name = "Bad\nclass";
        while (name.size() < (1u << 20)) name += "\r\nline";
        cases.push_back(oneLine("an entry's class name of 1 MiB with line breaks",
                                std::string("KXFS\x10\0\x01\0\0\0", 10) + name + std::string(1, '\0'), 1,
                                "std::runtime_error: unable to read Core::Resource but found Bad\\nclass\\r\\nline\\r\\nline",
                                "unable to read"));
    }

    // A program that does not compile: one line naming it and its first
    // error (the whole log may come before it on stderr).
    {
        Ref<Rend::GLSLResource> glsl(new Rend::GLSLResource);
        glsl->setName("bad.glsl");
        const std::string text = "#vertexprogram\nvoid main() { gl_Position = ftransform(); }\n"
                                 "#fragmentprogram\nvoid main() { gl_FragColor = vec4(1.0) + ; }\n";
        glsl->setData(text.data(), static_cast<uint32_t>(text.size()));
        cases.push_back(oneLine("a GLSL program that does not compile", containerBytes({glsl, trackEndingAt(0.3f)}), 1,
                                "std::runtime_error: GLSL LOG: program \"bad.glsl\", Fragment Shader: 0:1(", "GLSL LOG"));
    }
    // A program text whose parts come in the wrong order: one line, naming it.
    {
        Ref<Rend::GLSLResource> glsl(new Rend::GLSLResource);
        glsl->setName("order.glsl");
        const std::string text = "#fragmentprogram\nvoid main() {}\n#vertexprogram\nvoid main() {}\n";
        glsl->setData(text.data(), static_cast<uint32_t>(text.size()));
        cases.push_back(oneLine("a malformed GLSL program text", containerBytes({glsl, trackEndingAt(0.3f)}), 1,
                                "std::runtime_error: Malformed GLSL shader. program \"order.glsl\", Fragment Shader "
                                "before Vertex Shader.",
                                "Shader"));
    }

    // Damaged images: the project's one line with the library's reason, and
    // none of the library's own, warnings included.
    {
        // A text chunk whose check value is wrong (a warning), then image
        // data cut short (an error).
        std::vector<uint8_t> png = flatPNG(64);
        ASSERT_GT(png.size(), 33u);
        const uint8_t text[] = {0, 0, 0, 4, 't', 'E', 'X', 't', 'a', 0, 'b', 'c', 0, 0, 0, 0};
        png.insert(png.begin() + 33, std::begin(text), std::end(text));
        const auto idat = std::search(png.begin(), png.end(), std::begin("IDAT"), std::end("IDAT") - 1);
        ASSERT_NE(idat, png.end());
        png.erase(idat + 10, png.end());
        cases.push_back(oneLine("a PNG with a warning and an error",
                                containerBytes({imageResource("bad.png", png), trackEndingAt(0.3f)}), 0,
                                "Image \"bad.png\" not loaded: PNG data ends early", "png"));
    }
    {
        // Bytes before the first marker after the start (a warning), then
        // the scan cut short (an error).
        ImgTest::Bytes noise(64 * 64 * 3);
        for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 131 + i / 7);
        std::vector<uint8_t> jpeg = ImgTest::encodeJPEG(64, 64, 3, noise, 90);
        ASSERT_GT(jpeg.size(), 2u);
        jpeg.insert(jpeg.begin() + 2, {0x01, 0x02, 0x03});
        const uint8_t scan[] = {0xFF, 0xDA};
        const auto sos = std::search(jpeg.begin(), jpeg.end(), std::begin(scan), std::end(scan));
        ASSERT_LT(sos + 100, jpeg.end());
        jpeg.erase(sos + 100, jpeg.end());
        cases.push_back(oneLine("a JPEG with a warning and an error",
                                containerBytes({imageResource("bad.jpg", jpeg), trackEndingAt(0.3f)}), 0,
                                "Image \"bad.jpg\" not loaded: Corrupt JPEG data: premature end of data segment",
                                "JPEG"));
    }

    // The benign baseline: one small pbuffer and the same track.
    uint64_t baseline = 0;
    {
        const std::string dir = freshDir("hostile-baseline");
        writeAll(dir + "/demo.kxc", containerBytes({pbufferTextures({{16, 16}}), trackEndingAt(0.3f)}));
        PlayerRun run(dir);
        ASSERT_EQ(run.wait(120s, "the end of the benign baseline's 0.3 s track"), 0) << run.stderrText();
        baseline = run.peakAddressSpace();
        ASSERT_GT(baseline, 0u);
    }

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string dir = freshDir("hostile-" + std::to_string(i));
        writeAll(dir + "/" + c.fileName, c.bytes);
        PlayerRun run(dir, {}, c.extraAddressSpace ? addressSpace(baseline, c.extraAddressSpace) : 0);
        const int status = run.wait(120s, "the end of \"" + c.name + "\"");
        const std::string err = run.stderrText();
        EXPECT_EQ(status, c.status) << err;
        for (const std::string& m : c.messages) EXPECT_NE(err.find(m), std::string::npos) << m << "\n" << err;
        if (!c.countLinesWith.empty()) {
            int lines = 0;
            std::istringstream in(err);
            std::string line;
            while (std::getline(in, line))
                if (line.find(c.countLinesWith) != std::string::npos) ++lines;
            EXPECT_EQ(lines, c.lines) << err;
        }
    }
}
